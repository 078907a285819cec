// The picture data classes (see VImageData.h).
#include "ui/pictures/VImageData.h"

#include <cstring>

#include "platform/toolbox/ByteOrder.h"
#include "platform/toolbox/HandleLock.h"
#include "toolbox/streams/StreamErrors.h"
#include "toolbox/streams/VStream.h"

namespace {

// The PICT header's five 16-bit numbers turned between host and big-endian
// order (the turn is its own inverse).
void SwapPictHeader(uint8_t* header) {
    for (int32_t i = 0; i < kPictHeaderSize; i += 2) {
        uint16_t v;
        std::memcpy(&v, header + i, 2);
        v = mac::SwapU16(v);
        std::memcpy(header + i, &v, 2);
    }
}

// A new handle holding a copy of the bytes; 0 for none or without memory.
Handle CopyOfBytes(const void* bytes, int32_t size) {
    Handle h = 0;
    if (bytes && size > 0 && mac::PtrToHand(bytes, &h, size) != mac::noErr) return 0;
    return h;
}

Handle CopyOfHandle(Handle h) {
    if (!h || mac::HandToHand(&h) != mac::noErr) return 0;
    return h;
}

}  // namespace

// ---- the family

void VImageData::SetError(int32_t code) {
    if (code == 0) return;
    if (fFirstError == 0) fFirstError = code;
    fLastError = code;
}

void VImageData::GetSize(int32_t* width, int32_t* height) const {
    *width = HasData() ? GetWidth() : 0;
    *height = HasData() ? GetHeight() : 0;
}

Handle VImageData::DetachData() {
    const Handle data = fData;
    fData = 0;
    fOwnsData = false;
    return data;
}

void VImageData::AttachData(Handle data, bool owns) {
    Release();
    fData = data;
    fOwnsData = data != 0 && owns;
}

void VImageData::Release() {
    if (fData && fOwnsData) mac::DisposeHandle(fData);
    fData = 0;
    fOwnsData = false;
}

int32_t VImageData::SaveToStream(VStream& stream, int32_t tag) {
    PutKindForTag(stream, tag);
    if (tag == kTagVVAL) stream.PutLong(GetFormat());
    const int32_t size = HasData() ? GetDataSize() : 0;
    stream.PutLong(size);
    if (size > 0) WriteDataBytes(stream);
    return stream.GetError();
}

int32_t VImageData::LoadFromStream(VStream& stream, int32_t) {
    int32_t size = 0;
    if (stream.ReadLong(&size) != 0) return stream.GetError();
    // A size the stream cannot hold is refused before anything is allocated.
    if (size < 0 || !stream.IsCountAvailable(size, 1)) return kStreamErrEndOfData;
    return ReadDataBytes(stream, size);
}

// ---- PICT

VPictData::VPictData(const void* bytes, int32_t size) { SetFromBytes(bytes, size); }
VPictData::VPictData(Handle pict, bool owns) { AttachData(pict, owns); }
VPictData::VPictData(const VImageData* source) { SetFromImage(source); }
VPictData::~VPictData() { Release(); }

VValue* VPictData::Clone() const {
    VPictData* copy = new VPictData;
    if (!copy || !fData) return copy;
    copy->AttachData(CopyOfHandle(fData), true);
    if (!copy->HasData()) {
        delete copy;
        return nullptr;
    }
    return copy;
}

void VPictData::Release() {
    SetCachedEmf(nullptr);
    VImageData::Release();
}

Handle VPictData::DetachData() {
    SetCachedEmf(nullptr);
    return VImageData::DetachData();
}

void VPictData::SetCachedEmf(VEmfData* emf) {
    if (emf == fCachedEmf) return;
    delete fCachedEmf;
    fCachedEmf = emf;
}

int16_t VPictData::FrameAt(int32_t offset) const {
    if (mac::GetHandleSize(fData) < kPictHeaderSize) return 0;
    return int16_t(mac::LoadLE16(mac::HandleData(fData) + offset));
}

int32_t VPictData::GetWidth() const { return fData ? FrameAt(8) - FrameAt(4) : 0; }
int32_t VPictData::GetHeight() const { return fData ? FrameAt(6) - FrameAt(2) : 0; }

void VPictData::SetFromBytes(const void* bytes, int32_t size) {
    Release();
    AttachData(CopyOfBytes(bytes, size), true);
}

void VPictData::SetFromImage(const VImageData* source) {
    Release();
    // Another format's data needs the engine's conversion, which this build
    // does not have: the picture stays empty.
    if (!source || !source->HasData() || source->GetFormat() != kImageFormatPict) return;
    AttachData(CopyOfHandle(source->GetData()), true);
}

int32_t VPictData::WriteDataBytes(VStream& stream) {
    mac::HandleLock lock(fData);
    const int32_t size = mac::GetHandleSize(fData);
    const uint8_t* data = lock.Data();
    if (!data) return stream.GetError();
    int32_t done = 0;
    if (size >= kPictHeaderSize) {
        // The header goes big-endian; the handle keeps its host order.
        uint8_t header[kPictHeaderSize];
        std::memcpy(header, data, kPictHeaderSize);
        SwapPictHeader(header);
        stream.PutData(header, kPictHeaderSize);
        done = kPictHeaderSize;
    }
    stream.PutData(data + done, size - done);
    return stream.GetError();
}

int32_t VPictData::WriteData(VStream& stream) { return fData ? WriteDataBytes(stream) : stream.GetError(); }

int32_t VPictData::ReadDataBytes(VStream& stream, int32_t size) {
    SetCachedEmf(nullptr);
    if (fData && !fOwnsData) {
        fData = 0;  // borrowed: dropped, never freed
    }
    if (size == 0) {
        // No bytes: an empty picture, not an empty handle.
        Release();
        return stream.GetError();
    }
    if (fData) {
        mac::SetHandleSize(fData, size);
        if (mac::GetHandleSize(fData) != size) return kStreamErrMemory;
    } else {
        fData = mac::NewHandle(size);
        if (!fData) return kStreamErrMemory;
    }
    fOwnsData = true;
    mac::HandleLock lock(fData);
    int32_t count = size;
    stream.GetData(lock.Data(), &count);
    if (count >= kPictHeaderSize) SwapPictHeader(lock.Data());
    return stream.GetError();
}

// ---- EMF

VEmfData::VEmfData(const void* bytes, int32_t size) { SetFromBytes(bytes, size); }
VEmfData::VEmfData(Handle emf, bool owns) { AttachData(emf, owns); }
VEmfData::VEmfData(const VImageData* source) { SetFromImage(source); }
VEmfData::~VEmfData() { Release(); }

VValue* VEmfData::Clone() const {
    VEmfData* copy = new VEmfData;
    if (!copy || !fData) return copy;
    copy->AttachData(CopyOfHandle(fData), true);
    if (!copy->HasData()) {
        delete copy;
        return nullptr;
    }
    return copy;
}

void VEmfData::SetFromBytes(const void* bytes, int32_t size) {
    Release();
    AttachData(CopyOfBytes(bytes, size), true);
}

void VEmfData::SetFromImage(const VImageData* source) {
    Release();
    if (!source || !source->HasData() || source->GetFormat() != kImageFormatEmf) return;
    AttachData(CopyOfHandle(source->GetData()), true);
}

int32_t VEmfData::WriteDataBytes(VStream& stream) {
    mac::HandleLock lock(fData);
    if (lock.Data()) stream.PutData(lock.Data(), mac::GetHandleSize(fData));
    return stream.GetError();
}

int32_t VEmfData::WriteData(VStream& stream) { return fData ? WriteDataBytes(stream) : stream.GetError(); }

int32_t VEmfData::ReadDataBytes(VStream& stream, int32_t size) {
    Release();
    if (size == 0) return stream.GetError();
    const Handle data = mac::NewHandle(size);
    if (!data) return kStreamErrMemory;
    int32_t count = size;
    {
        mac::HandleLock lock(data);
        stream.GetData(lock.Data(), &count);
    }
    if (stream.GetError() != 0 || count != size) {
        mac::DisposeHandle(data);
        return stream.GetError();
    }
    AttachData(data, true);
    return 0;
}

VValue* NewImageData(int32_t format) {
    switch (format) {
        case kImageFormatPict: return new VPictData;
        case kImageFormatEmf: return new VEmfData;
        default: return nullptr;
    }
}
