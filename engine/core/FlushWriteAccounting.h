// The counted write of the cache flush: how many bytes this flush has
// written and whether the current pass wrote anything, for the flush's
// progress display and its loop.
#pragma once

#include <cstdint>

// Bytes asked for by counted writes since the flush set the counter to 0.
uint32_t FlushByteCounter();
void SetFlushByteCounter(uint32_t bytes);
// 1 once a counted write happened; the flush clears it at each pass.
int16_t FlushDataWritten();
void SetFlushDataWritten(int16_t value);

// Writes with one retry after an I/O error (the outcome in the
// last-toolbox-error word); counts the bytes whatever the outcome.
void WriteFlushData(const void* buffer, int32_t count, int16_t fileRef);

// The display's rate: bytes x 60 / elapsed ticks; 0 when no tick has passed.
uint32_t FlushBytesPerSecond(uint32_t bytes, uint32_t elapsedTicks);
