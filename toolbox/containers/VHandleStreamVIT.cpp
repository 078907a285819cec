// Byte transfers of the handle record stream and the handle helpers.
#include "toolbox/containers/VHandleStreamVIT.h"

#include "toolbox/containers/VObjectPtrArray.h"
#include "toolbox/system/memory/VMemoryMgr.h"

// Keeps one position beside the byte buffer: reads advance it, writes demand that it sits at the
// end, and passing a handle in or out sets it back to 0. ReadStreamableFromHandle lends the
// caller's handle to a local stream, while WriteStreamableToHandle fills an empty stream and takes
// the result out.
int32_t VHandleStreamVIT::ReadBytes(void* destination, int32_t n) {
    if (n < 0) n = 0;
    int32_t available = GetAvailable();
    // With 10 bytes left and 25 asked for, 10 are copied, fLastCount becomes 10 and the
    // end-of-data error is set.
    int32_t copied = n < available ? n : available;
    if (copied > 0) fData.GetBytes(destination, fPosition, copied);
    fError = copied < n ? kArrayErrEndOfData : 0;
    fLastCount = copied;
    fPosition += copied;
    return fError;
}

int32_t VHandleStreamVIT::WriteBytes(const void* data, int32_t n) {
    // This refusal leaves fError and fLastCount as the last transfer set them.
    if (fPosition != fData.GetCount() || n < 0) return kArrayErrRefused;
    if (fData.AppendBytes(data, n) < 0) {
        fError = kArrayErrMemory;
        fLastCount = 0;
        return fError;
    }
    fError = 0;
    fLastCount = n;
    fPosition = fData.GetCount();
    return fError;
}

int32_t VHandleStreamVIT::SetHandle(Handle h) {
    fData.AttachHandle(h);
    fPosition = 0;
    return 0;
}

int32_t VHandleStreamVIT::TakeHandle(Handle* out) {
    Handle h = fData.DetachHandle();
    if (out)
        *out = h;
    else if (h)
        mac::DisposeHandle(h);
    fPosition = 0;
    return 0;
}

void VHandleStreamVIT::ReleaseHandle() {
    fData.DetachHandle();
    fPosition = 0;
}

void VHandleStreamVIT::SetPosition(int32_t position) {
    if (position < 0) position = 0;
    if (position > fData.GetCount()) position = fData.GetCount();
    fPosition = position;
}

int32_t ReadStreamableFromHandle(VStreamableObject* object, Handle source) {
    if (!object) return kArrayErrRefused;
    VHandleStreamVIT stream;
    stream.SetHandle(source);
    int32_t err = stream.BeginReading();
    if (err == 0) {
        err = object->ReadFromVIT(stream, 0);
        stream.EndReading();
    }
    // The local stream must let go before it is destroyed, also after an error, since the handle
    // belongs to the caller.
    stream.ReleaseHandle();
    return err;
}

int32_t WriteStreamableToHandle(VStreamableObject* object, Handle* out) {
    if (out) *out = 0;
    if (!object || !out) return kArrayErrRefused;
    VHandleStreamVIT stream;
    int32_t err = stream.BeginWriting();
    if (err == 0) {
        err = object->WriteToVIT(stream);
        stream.EndWriting();
    }
    // On an error the bytes stay with the local stream and *out stays 0.
    if (err == 0) stream.TakeHandle(out);
    return err;
}
