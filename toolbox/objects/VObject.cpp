// The object root: the copy warnings, allocation through the memory layer
// without exceptions, and the handle and memory-block forms of the
// persistence protocol through the installed table.
#include "toolbox/objects/VObject.h"

#include <cstring>
#include <string_view>

#include "platform/toolbox/DebugMessage.h"

namespace {

void Warn(std::string_view text) {
    uint8_t pascal[256];
    size_t n = text.size() < 255 ? text.size() : 255;
    pascal[0] = uint8_t(n);
    std::memcpy(pascal + 1, text.data(), n);
    mac::ShowDebugMessage(pascal);
}

ObjectMemoryForms& MemoryForms() {
    static ObjectMemoryForms forms;
    return forms;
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

void* VObject::operator new(std::size_t size, const std::nothrow_t&) noexcept { return mac::NewObjectStorage(size); }

void VObject::operator delete(void* p) noexcept { mac::DisposeObjectStorage(p); }

int32_t VObject::LoadFromStream(VStream&, int32_t) { return kErrNotSupported; }

int32_t VObject::SaveToStream(VStream&, int32_t) { return kErrNotSupported; }

void SetObjectMemoryForms(const ObjectMemoryForms& forms) { MemoryForms() = forms; }

int32_t VObject::LoadFromHandle(Handle h, int32_t tag) {
    const ObjectMemoryForms& forms = MemoryForms();
    return forms.loadFromHandle ? forms.loadFromHandle(*this, h, tag) : kErrNotSupported;
}

int32_t VObject::SaveToHandle(Handle* ioHandle, int32_t tag) {
    const ObjectMemoryForms& forms = MemoryForms();
    return forms.saveToHandle ? forms.saveToHandle(*this, ioHandle, tag) : kErrNotSupported;
}

int32_t VObject::LoadFromPtr(const void* data, int32_t size, int32_t tag) {
    const ObjectMemoryForms& forms = MemoryForms();
    return forms.loadFromPtr ? forms.loadFromPtr(*this, data, size, tag) : kErrNotSupported;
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
