// The data handle of an array record, locked for the span of one access:
// its address and size, and the element guard every element operation
// shares (the array's kind, a data handle, 0 <= index <= count, and the
// element lying inside the data).
#pragma once

#include <cstdint>
#include <cstring>

#include "plugins/support/Internal.h"

namespace q7plugin {

inline int32_t VarI32(const PA_Variable& v, int32_t offset) {
    int32_t n = 0;
    std::memcpy(&n, reinterpret_cast<const uint8_t*>(&v) + offset, 4);
    return n;
}
inline int16_t VarI16(const PA_Variable& v, int32_t offset) {
    int16_t n = 0;
    std::memcpy(&n, reinterpret_cast<const uint8_t*>(&v) + offset, 2);
    return n;
}
inline void SetVarI32(PA_Variable& v, int32_t offset, int32_t n) {
    std::memcpy(reinterpret_cast<uint8_t*>(&v) + offset, &n, 4);
}
inline void SetVarI16(PA_Variable& v, int32_t offset, int16_t n) {
    std::memcpy(reinterpret_cast<uint8_t*>(&v) + offset, &n, 2);
}
inline uint8_t* VarBytes(PA_Variable& v) { return reinterpret_cast<uint8_t*>(&v); }
inline const uint8_t* VarBytes(const PA_Variable& v) { return reinterpret_cast<const uint8_t*>(&v); }

inline bool IsArrayKind(uint8_t kind) { return kind >= eVK_ArrayOfArray && kind <= eVK_ArrayBoolean; }

// The fixed element sizes (0 for strings, which carry theirs, and booleans).
inline int32_t ElementSize(uint8_t kind) {
    switch (kind) {
        case eVK_ArrayOfArray: return kArrayRowSize;
        case eVK_ArrayReal: return 8;
        case eVK_ArrayInteger: return 2;
        case eVK_ArrayLongint: return 4;
        case eVK_ArrayDate: return 6;
        case eVK_ArrayText: return 6;
        case eVK_ArrayPicture: return 4;
        case eVK_ArrayPointer: return 42;
        default: return 0;
    }
}

class LockedArray {
public:
    // Locks the data when the record is an array of the kind with a data
    // handle; Element() then answers null for an index the guard refuses.
    LockedArray(const PA_Variable& array, uint8_t kind) {
        if (array.kind != kind) return;
        handle_ = uint32_t(VarI32(array, kVarArrayData));
        count_ = VarI32(array, kVarArrayCount);
        if (handle_ == 0) return;
        size_ = PA_GetHandleSize(handle_);
        data_ = reinterpret_cast<uint8_t*>(PA_LockHandle(handle_));
        kind_ = kind;
    }
    ~LockedArray() {
        if (data_ != nullptr) PA_UnlockHandle(handle_);
    }
    LockedArray(const LockedArray&) = delete;
    LockedArray& operator=(const LockedArray&) = delete;

    uint8_t* Data() const { return data_; }
    int32_t Size() const { return size_; }
    int32_t Count() const { return count_; }

    // The element's address, or null.
    uint8_t* Element(int32_t index) const {
        if (data_ == nullptr || index < 0 || index > count_) return nullptr;
        int64_t at = 0, width = 0;
        if (kind_ == eVK_ArrayString) {
            if (size_ < 2) return nullptr;
            int16_t element = 0;
            std::memcpy(&element, data_, 2);
            if (element < 1) return nullptr;
            at = 2 + int64_t(index) * element;
            width = element;
        } else if (kind_ == eVK_ArrayBoolean) {
            at = index / 8;
            width = 1;
        } else {
            width = ElementSize(kind_);
            at = int64_t(index) * width;
        }
        return at + width <= size_ ? data_ + at : nullptr;
    }
    int16_t StringElementSize() const {
        int16_t element = 0;
        if (data_ != nullptr && size_ >= 2) std::memcpy(&element, data_, 2);
        return element;
    }

private:
    PA_Handle handle_ = 0;
    uint8_t* data_ = nullptr;
    int32_t size_ = 0;
    int32_t count_ = 0;
    uint8_t kind_ = 0;
};

// The value record's address given to the engine's clear (410).
void ClearValueRecord(PA_Variable& record);

}  // namespace q7plugin
