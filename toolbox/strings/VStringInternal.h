// Private helpers of the string classes: scratch memory taken on the stack
// below a threshold and from the memory manager above it, a buffer lock
// released on every path, and a UTF-16 view of a string of any storage.
#pragma once

#include <cstddef>
#include <cstdint>

#include "toolbox/strings/VString.h"
#include "toolbox/system/memory/VMemoryMgr.h"

namespace vstring_detail {

// count elements of T, on the stack while they fit StackCount.
template <typename T, size_t StackCount>
class Scratch {
public:
    explicit Scratch(size_t count) {
        if (count <= StackCount) {
            fData = fStack;
        } else if (count <= 0x7FFFFFFF / sizeof(T)) {
            fHeap = DefaultMemoryMgr()->NewPointer(uint32_t(count * sizeof(T)));
            fData = static_cast<T*>(fHeap);
        }
    }
    ~Scratch() {
        if (fHeap) DefaultMemoryMgr()->DisposePointer(fHeap);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    T* Get() const { return fData; }  // null when memory is exhausted

private:
    T fStack[StackCount];
    void* fHeap = nullptr;
    T* fData = nullptr;
};

// A string's buffer, locked for the span of a use (strings count their
// locks themselves, so this is not a handle lock).
class BufferLock {
public:
    explicit BufferLock(const VString& s) : fString(s), fData(s.LockBuffer()) {}
    ~BufferLock() { fString.UnlockBuffer(); }
    BufferLock(const BufferLock&) = delete;
    BufferLock& operator=(const BufferLock&) = delete;

    const uint16_t* Units() const { return static_cast<const uint16_t*>(fData); }
    uint16_t* MutableUnits() const { return static_cast<uint16_t*>(fData); }
    const uint8_t* Bytes() const { return static_cast<const uint8_t*>(fData); }
    uint8_t* MutableBytes() const { return static_cast<uint8_t*>(fData); }

private:
    const VString& fString;
    void* fData;
};

// The text of any string as UTF-16 units: the buffer itself (locked) for
// UTF-16 storage, a converted copy for 8-bit storage. Ok() is false when the
// copy could not be had.
class UniView {
public:
    explicit UniView(const VString& s);
    ~UniView();
    UniView(const UniView&) = delete;
    UniView& operator=(const UniView&) = delete;

    bool Ok() const { return fUnits != nullptr; }
    const uint16_t* Units() const { return fUnits; }
    int32_t Length() const { return fLength; }

private:
    const VString& fString;
    bool fLocked = false;
    const uint16_t* fUnits = nullptr;
    int32_t fLength = 0;
    Scratch<uint16_t, 256> fCopy;
};

// Position (0-based) of the first occurrence of pat in text, -1 when none.
// Units match one by one under the character comparison; with wildcard
// set, a last pattern unit equal to it matches any unit.
int32_t SearchUnits(const uint16_t* text, int32_t n, const uint16_t* pat, int32_t m, bool strict, uint16_t wildcard);

inline uint32_t UnitsBeforeNul(const uint16_t* s) {
    uint32_t n = 0;
    while (s[n] != 0) ++n;
    return n;
}

// A C string's length as a character count, cut at the largest one.
inline int32_t CountBelowLimit(uint32_t n) { return n > 0x7FFFFFFFu ? 0x7FFFFFFF : int32_t(n); }

}  // namespace vstring_detail
