// The open modes the archive layers (segment cutter, compression, redundancy
// and interlacing filters) share, the errors of a call made in the wrong
// mode, and the common end of closing a filter.
#pragma once

#include <cstdint>

#include "toolbox/streams/StreamErrors.h"
#include "toolbox/streams/VStream.h"

namespace archive_modes {

constexpr uint32_t kModeClosed = 0;
constexpr uint32_t kModeReading = 1;
constexpr uint32_t kModeWriting = 2;

// Error of a writing call made while the layer is not open for writing.
inline int16_t NotWritingError(uint32_t mode) {
    return mode == kModeReading ? kStreamErrNotWriting : kStreamErrNotOpen;
}

// Error of a reading call made while the layer is not open for reading.
inline int16_t NotReadingError(uint32_t mode) {
    return mode == kModeWriting ? kStreamErrOpenForWriting : kStreamErrNotOpen;
}

// Ends a filter whose buffers are released: the filter's own first error
// wins, and the stream underneath is closed only after a clean end, so a
// damaged or failed archive is never finished as if it were whole.
inline int16_t FinishClose(VStream* underlying, int16_t& error, uint32_t& mode, bool writing) {
    mode = kModeClosed;
    int16_t held = error;
    if (held == kStreamNoErr) held = writing ? underlying->CloseWriting(true) : underlying->CloseReading();
    error = kStreamErrNotOpen;
    return held;
}

}  // namespace archive_modes
