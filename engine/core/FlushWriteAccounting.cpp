// Flush write accounting: two process-wide figures and the counted write.
#include "engine/core/FlushWriteAccounting.h"

#include "engine/core/DataSegmentIO.h"

namespace {

uint32_t gFlushByteCounter = 0;
int16_t gFlushDataWritten = 0;

}  // namespace

uint32_t FlushByteCounter() { return gFlushByteCounter; }
void SetFlushByteCounter(uint32_t bytes) { gFlushByteCounter = bytes; }
int16_t FlushDataWritten() { return gFlushDataWritten; }
void SetFlushDataWritten(int16_t value) { gFlushDataWritten = value; }

void WriteFlushData(const void* buffer, int32_t count, int16_t fileRef) {
    WriteFileChecked(buffer, count, fileRef);
    gFlushDataWritten = 1;
    // A failed write is still counted: the caller reads the error word.
    gFlushByteCounter += uint32_t(count > 0 ? count : 0);
}

uint32_t FlushBytesPerSecond(uint32_t bytes, uint32_t elapsedTicks) {
    if (elapsedTicks == 0) return 0;
    return uint32_t(uint64_t(bytes) * 60 / elapsedTicks);
}
