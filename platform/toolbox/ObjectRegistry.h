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

PointerId RegisterPointerOfType(void* p, PointerTypeTag type);  // 0 for a null pointer
void* PointerOfTypeFromId(PointerId id, PointerTypeTag type);   // null for 0, an unknown id or another type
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
