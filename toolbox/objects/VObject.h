// The object root: a virtual destructor, allocation that answers null instead
// of throwing, and the small persistence protocol (stream, handle, memory block
// under a 32-bit tag). Copying, assigning or comparing a plain VObject is a
// mistake; those operations exist only to warn the developer.
//
// The handle and memory-block forms run through streams over the block,
// which sit above the object root: the stream layer installs them at
// start-up (InstallObjectMemoryForms, toolbox/streams/ObjectMemoryForms.h).
// Until then those forms answer kErrNotSupported.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "platform/toolbox/Memory.h"

class VStream;
class VStreamVIT;

// Tag asking for the data preceded by the value's kind.
inline constexpr int32_t kTagVVAL = 0x5656414C;  // 'VVAL'

// Answer of a persistence operation a class does not support.
inline constexpr int32_t kErrNotSupported = -2;

class VObject {
public:
    VObject() = default;
    VObject(const VObject&);
    VObject& operator=(const VObject&);
    bool operator==(const VObject&) const;
    virtual ~VObject();

    virtual int32_t LoadFromStream(VStream& stream, int32_t tag);
    virtual int32_t SaveToStream(VStream& stream, int32_t tag);
    virtual int32_t LoadFromHandle(Handle h, int32_t tag);
    virtual int32_t SaveToHandle(Handle* ioHandle, int32_t tag);
    virtual int32_t LoadFromPtr(const void* data, int32_t size, int32_t tag);
    virtual int32_t GetExtraData(int32_t selector, int32_t* out);

    static void* operator new(std::size_t size) noexcept;
    static void* operator new(std::size_t size, const std::nothrow_t&) noexcept;
    static void operator delete(void* p) noexcept;
};

// The handle and memory-block forms of the persistence protocol, as the
// stream layer installs them. A missing entry answers kErrNotSupported.
struct ObjectMemoryForms {
    int32_t (*loadFromHandle)(VObject& object, Handle h, int32_t tag) = nullptr;
    int32_t (*saveToHandle)(VObject& object, Handle* ioHandle, int32_t tag) = nullptr;
    int32_t (*loadFromPtr)(VObject& object, const void* data, int32_t size, int32_t tag) = nullptr;
};

// Installs the forms (a copy is kept); a default-constructed table removes them.
void SetObjectMemoryForms(const ObjectMemoryForms& forms);

// Adds the structure-record stream form of design and debugging descriptors.
class VStreamableObject : public VObject {
public:
    virtual int32_t ReadFromVIT(VStreamVIT& stream, int32_t version);
    virtual int32_t WriteToVIT(VStreamVIT& stream);
};

// Reference-count mix-in: the creator holds the first reference; the Release
// that drops the last one destroys the object. Plain integers suffice because
// all users are fibers of one thread.
class IRefCountable {
public:
    IRefCountable() = default;
    IRefCountable(const IRefCountable&) : fRefCount(1) {}
    IRefCountable& operator=(const IRefCountable&) { return *this; }
    virtual ~IRefCountable() = default;

    void Retain() { ++fRefCount; }
    void Release();
    int32_t GetRefCount() const { return fRefCount; }

private:
    int32_t fRefCount = 1;
};
