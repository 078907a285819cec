// 32-bit ids for machine pointers that records keep in 32-bit slots (engine
// blocks, array elements, plug-in records). An id stays valid until it is
// unregistered; a freed id is not reused until the 24-bit slot space wraps its
// generation, so a stale id answers null instead of another object.
//
// Each entry keeps the type it was registered as, and a lookup names the
// type it expects: an id of another type answers null, never a pointer to
// be read as the wrong thing. Register and look up with the same type (the
// base class when several kinds share a slot); untyped bytes go as void.
#pragma once

#include <cstdint>
#include <type_traits>

namespace mac {

// An id of the registry; 0 = none.
using PointerId = uint32_t;

// Tells the registered types apart: one address per type.
using PointerTypeTag = const void*;
template <typename T>
inline constexpr char kPointerTypeTag = 0;
template <typename T>
constexpr PointerTypeTag TypeTagOf() {
    return &kPointerTypeTag<std::remove_cv_t<T>>;
}

namespace registry_detail {
inline constexpr uint32_t kIdIndexBits = 24;
inline constexpr uint32_t kIdIndexMask = (1u << kIdIndexBits) - 1;

// A filled slot keeps the whole id it answers to; a free one the type
// none, which no look-up names.
struct Slot {
    void* pointer = nullptr;
    PointerTypeTag type = nullptr;
    uint32_t id = 0;
    uint8_t generation = 1;
};

// The registry's slots as it last placed them, kept up to date whenever
// they move, so that a look-up is made where it is asked. Empty before the
// first entry: every look-up then answers none.
struct SlotView {
    const Slot* slots;
    uint32_t count;
};
extern constinit SlotView gSlots;
}  // namespace registry_detail

PointerId RegisterPointerOfType(void* p, PointerTypeTag type);  // 0 for a null pointer
// Null for 0, an unknown id or another type.
inline void* PointerOfTypeFromId(PointerId id, PointerTypeTag type) {
    using namespace registry_detail;
    const uint32_t index = id & kIdIndexMask;
    // Slot 0 is never filled, so id 0 needs no test of its own.
    if (index >= gSlots.count) return nullptr;
    const Slot& slot = gSlots.slots[index];
    if (slot.id != id || slot.type != type) return nullptr;
    // A slot of a type holds a pointer: a null one is given no id, so that
    // a caller's test of the answer is made once.
    if (slot.pointer == nullptr) __builtin_unreachable();
    return slot.pointer;
}
void UnregisterPointer(PointerId id);
int32_t RegisteredPointerCount();

template <typename T>
PointerId RegisterPointer(T* p) {
    if constexpr (std::is_function_v<T>) {
        return RegisterPointerOfType(reinterpret_cast<void*>(p), TypeTagOf<T>());
    } else {
        return RegisterPointerOfType(const_cast<void*>(static_cast<const volatile void*>(p)), TypeTagOf<T>());
    }
}

template <typename T>
T* PointerFromId(PointerId id) {
    void* p = PointerOfTypeFromId(id, TypeTagOf<T>());
    if constexpr (std::is_function_v<T>) {
        return reinterpret_cast<T*>(p);
    } else {
        return static_cast<T*>(p);
    }
}

}  // namespace mac
