// File lengths and marks through the toolbox layer's file calls.
#include "toolbox/intl/FileMarks.h"

#include <climits>

#include "platform/toolbox/FileManager.h"

// Narrows the toolbox layer's 64-bit lengths and marks to 32 bits, turning values too large into
// errors, and hands changes straight on to the layer.
int16_t GetFileEOF(int16_t refNum, int32_t* length) {
    int64_t size = 0;
    OSErr err = mac::GetEOF(refNum, &size);
    if (err == mac::noErr && size > INT32_MAX) err = -1;  // never a cut length
    // The result is written on failure too, as 0, so callers must check the error to tell that
    // from an empty file.
    if (length) *length = err == mac::noErr ? int32_t(size) : 0;
    return err;
}

int16_t SetFileLength(int16_t refNum, int32_t length) { return mac::SetEOF(refNum, length); }

int16_t GetFileMark(int16_t refNum, int32_t* position) {
    int64_t mark = 0;
    OSErr err = mac::GetFPos(refNum, &mark);
    if (err == mac::noErr && mark > INT32_MAX) err = -1;
    if (position) *position = err == mac::noErr ? int32_t(mark) : 0;
    return err;
}

int16_t SetFileMark(int16_t refNum, int16_t mode, int32_t offset) { return mac::SetFPos(refNum, mode, offset); }
