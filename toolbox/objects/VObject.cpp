// The object root: the copy warnings, allocation through the memory layer
// without exceptions, and the handle and memory-block wrappers of the
// persistence protocol, which always close the stream they opened.
#include "toolbox/objects/VObject.h"

#include <cstring>
#include <string_view>

#include "platform/toolbox/DebugMessage.h"
#include "toolbox/streams/VHandleStream.h"
#include "toolbox/streams/VPtrStream.h"

namespace {

void Warn(std::string_view text) {
    uint8_t pascal[256];
    size_t n = text.size() < 255 ? text.size() : 255;
    pascal[0] = uint8_t(n);
    std::memcpy(pascal + 1, text.data(), n);
    mac::ShowDebugMessage(pascal);
}

// Open, load, close; the first error wins and the close always runs.
int32_t LoadThrough(VStream& stream, VObject& object, int32_t tag) {
    int32_t err = stream.OpenReading();
    if (err != 0) return err;
    int32_t loadErr = object.LoadFromStream(stream, tag);
    int32_t closeErr = stream.CloseReading();
    return loadErr != 0 ? loadErr : closeErr;
}

}  // namespace

VObject::VObject(const VObject&) {
    Warn("Warning !!!\nUse of default copy construcutor\nPlease fix this situation as soon as possible");
}

VObject& VObject::operator=(const VObject&) {
    Warn("Warning !!!\nUse of default = operator\nPlease fix this situation as soon as possible");
    return *this;
}

bool VObject::operator==(const VObject&) const {
    Warn("Warning !!!\nUse of default == operator\nPlease fix this situation as soon as possible");
    return false;
}

VObject::~VObject() = default;

// Through the memory layer, so that tests can make any object's allocation fail.
void* VObject::operator new(std::size_t size) noexcept { return mac::NewObjectStorage(size); }

void* VObject::operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return mac::NewObjectStorage(size);
}

void VObject::operator delete(void* p) noexcept { mac::DisposeObjectStorage(p); }

int32_t VObject::LoadFromStream(VStream&, int32_t) { return kErrNotSupported; }

int32_t VObject::SaveToStream(VStream&, int32_t) { return kErrNotSupported; }

int32_t VObject::LoadFromHandle(Handle h, int32_t tag) {
    // The stream works on a copy of the handle variable; with no handle at
    // all it makes (and later disposes of) an empty block of its own.
    Handle copy = h;
    VHandleStream stream(h ? &copy : nullptr);
    return LoadThrough(stream, *this, tag);
}

int32_t VObject::SaveToHandle(Handle* ioHandle, int32_t tag) {
    VHandleStream stream(ioHandle);
    int32_t err = stream.OpenWriting();
    if (err != 0) return err;
    int32_t saveErr = SaveToStream(stream, tag);
    int32_t closeErr = stream.CloseWriting(true);
    return saveErr != 0 ? saveErr : closeErr;
}

int32_t VObject::LoadFromPtr(const void* data, int32_t size, int32_t tag) {
    VPtrStream stream(data, size);
    return LoadThrough(stream, *this, tag);
}

int32_t VObject::GetExtraData(int32_t, int32_t* out) {
    if (out) *out = 0;
    return 1;
}

int32_t VStreamableObject::ReadFromVIT(VStreamVIT&, int32_t) { return 0; }

int32_t VStreamableObject::WriteToVIT(VStreamVIT&) { return 0; }

void IRefCountable::Release() {
    if (--fRefCount > 0) return;
    ++fRefCount;  // destruction sees the count the caller saw
    delete this;
}
