// The toolbox layer's memory manager: relocatable blocks addressed by 32-bit
// handle ids, non-relocatable pointer blocks, the memory error of the last
// call, and fault injection so error paths can be tested for real.
//
// A Handle is an id into a master-pointer table, never a machine address, so
// it fits the 32-bit slots of every stored or exchanged record. Sizes are exact
// as callers see them; the layer over-allocates underneath so that growing a
// block by small steps stays linear. An unlocked block may move on any resize
// (and on CompactMemory), so code must take the data address afresh after each
// call that can move it.
#pragma once

#include <cstddef>
#include <cstdint>

using Handle = uint32_t;  // 0 = none
using OSErr = int16_t;
using Ptr = void*;

namespace mac {

inline constexpr OSErr noErr = 0;
inline constexpr OSErr memFullErr = -108;    // not enough memory
inline constexpr OSErr nilHandleErr = -109;  // no such handle / null master pointer
inline constexpr OSErr memWZErr = -111;      // block already freed or never allocated
inline constexpr OSErr memLockedErr = -117;  // a locked block cannot move

// Handle state flags as HGetState reports them.
inline constexpr int8_t kHandleLocked = int8_t(0x80);
inline constexpr int8_t kHandlePurgeable = 0x40;
inline constexpr int8_t kHandleResource = 0x20;

// Largest block the layer hands out; larger requests fail with memFullErr.
inline constexpr int32_t kMaxBlockSize = 0x7FFFFFF0;

namespace detail {
// A slot of the master-pointer table. It lives here so that the calls every
// token and variable access makes are inlined: a call into the layer and its
// guard check cost more than the look-up itself.
struct MasterPointer {
    uint8_t* data = nullptr;
    int32_t size = 0;
    int32_t capacity = 0;  // the bytes the budget counts
    int32_t stored = 0;    // the bytes of the storage itself (0 when none)
    int8_t flags = 0;
    // The generation in the low byte, and kLiveTag while the slot holds a
    // block: a look-up then tests both with one comparison.
    uint16_t tag = 1;

    bool Live() const;
    uint8_t Generation() const { return uint8_t(tag); }
};
static_assert(sizeof(MasterPointer) == 24, "a slot stays three words");

inline constexpr uint32_t kIndexBits = 24;
inline constexpr uint32_t kIndexMask = (1u << kIndexBits) - 1;
inline constexpr uint16_t kLiveTag = 0x100;
inline bool MasterPointer::Live() const { return (tag & kLiveTag) != 0; }

// The heap's own view of its table and of its last error, kept up to date by
// the heap whenever the table moves. Zero before the first block, so that it
// needs no start-up of its own: every look-up then answers none.
struct HandleTableView {
    MasterPointer* slots;
    uint32_t count;
    OSErr lastError;
};
extern constinit HandleTableView gHandleTable;

// Slot 0 is never live, so that handle 0 needs no test of its own.
[[gnu::always_inline]] inline MasterPointer* Lookup(Handle h) {
    const uint32_t index = h & kIndexMask;
    if (index >= gHandleTable.count) return nullptr;
    MasterPointer& mp = gHandleTable.slots[index];
    if (mp.tag != (kLiveTag | (h >> kIndexBits))) return nullptr;
    return &mp;
}

// The data address of a bad handle (nullptr), out of line so that the
// optimiser does not take every caller's arithmetic on it for a fault.
uint8_t* MissingHandleData();
}  // namespace detail

// Result of the last memory call of this layer (0 when it succeeded).
inline OSErr MemError() { return detail::gHandleTable.lastError; }

Handle NewHandle(int32_t size);
Handle NewHandleClear(int32_t size);
void DisposeHandle(Handle h);
// 0 and nilHandleErr for a bad handle
inline int32_t GetHandleSize(Handle h) {
    detail::MasterPointer* mp = detail::Lookup(h);
    detail::gHandleTable.lastError = mp ? noErr : nilHandleErr;
    return mp ? mp->size : 0;
}
void SetHandleSize(Handle h, int32_t size);
// Data address (the master pointer); nullptr for a bad handle. Valid only
// until the next call that can move an unlocked block.
inline uint8_t* HandleData(Handle h) {
    detail::MasterPointer* mp = detail::Lookup(h);
    return mp ? mp->data : detail::MissingHandleData();
}
inline bool IsValidHandle(Handle h) { return detail::Lookup(h) != nullptr; }
// A live block's data and size in one look-up; null and 0 for a bad handle
// (the memory error is left alone). Valid as HandleData's address is.
struct HandleBytes {
    uint8_t* data = nullptr;
    int32_t size = 0;
};
[[gnu::always_inline]] inline HandleBytes BytesOfHandle(Handle h) {
    const detail::MasterPointer* mp = detail::Lookup(h);
    return mp ? HandleBytes{mp->data, mp->size} : HandleBytes{};
}
// BytesOfHandle with the memory error left as GetHandleSize leaves it: for
// a caller that reads a block's size and bytes with one look-up.
[[gnu::always_inline]] inline HandleBytes SizedBytesOfHandle(Handle h) {
    const detail::MasterPointer* mp = detail::Lookup(h);
    detail::gHandleTable.lastError = mp ? noErr : nilHandleErr;
    return mp ? HandleBytes{mp->data, mp->size} : HandleBytes{};
}
// The bytes from an address to the end of the live handle whose data holds
// it; -1 when no handle's data holds it. A linear walk: for the rare
// request that must bound what a caller placed after its own record.
int32_t BytesInHandleFrom(const void* address);

// Empty handles: a live handle whose data is not in memory (master pointer
// null), as the resource manager hands out while resource loading is off or
// after a resource's data was released. HandleData answers nullptr for them.
Handle NewEmptyHandle();
// Frees the data of an unlocked handle and leaves it empty (size 0).
void EmptyHandle(Handle h);
// Gives an empty (or any unlocked) handle fresh storage of the given size.
void ReallocateHandle(Handle h, int32_t size);
inline bool IsEmptyHandle(Handle h) {
    detail::MasterPointer* mp = detail::Lookup(h);
    return mp && mp->data == nullptr;
}

namespace detail {
// The state flags of a live block changed in place; nilHandleErr for a bad
// handle. Inlined: every locked use of a block makes these calls.
inline MasterPointer* StateOf(Handle h) {
    MasterPointer* mp = Lookup(h);
    gHandleTable.lastError = mp ? noErr : nilHandleErr;
    return mp;
}
}  // namespace detail

inline void HLock(Handle h) {
    if (detail::MasterPointer* mp = detail::StateOf(h)) mp->flags = int8_t(mp->flags | kHandleLocked);
}
inline void HUnlock(Handle h) {
    if (detail::MasterPointer* mp = detail::StateOf(h)) mp->flags = int8_t(mp->flags & ~kHandleLocked);
}
// Purgeable marks a block the layer may empty when memory runs short; the
// layer itself never purges, the mark only travels with the handle's state.
inline void HPurge(Handle h) {
    if (detail::MasterPointer* mp = detail::StateOf(h)) mp->flags = int8_t(mp->flags | kHandlePurgeable);
}
inline void HNoPurge(Handle h) {
    if (detail::MasterPointer* mp = detail::StateOf(h)) mp->flags = int8_t(mp->flags & ~kHandlePurgeable);
}
inline int8_t HGetState(Handle h) {
    const detail::MasterPointer* mp = detail::StateOf(h);
    return mp ? mp->flags : int8_t(0);
}
inline void HSetState(Handle h, int8_t flags) {
    if (detail::MasterPointer* mp = detail::StateOf(h)) mp->flags = flags;
}

// Replaces *h by a new handle holding a copy of its bytes.
OSErr HandToHand(Handle* h);
// A new handle holding the given bytes, or 0 with memFullErr.
OSErr PtrToHand(const void* src, Handle* out, int32_t size);
// Appends bytes to a handle's data.
OSErr PtrAndHand(const void* src, Handle h, int32_t size);

// Overlap-safe byte copy.
void BlockMove(const void* src, void* dst, int32_t count);

Ptr NewPtr(int32_t size);
Ptr NewPtrClear(int32_t size);
void DisposePtr(Ptr p);
int32_t GetPtrSize(Ptr p);

// Bytes the layer still lets callers allocate: what is left of the budget.
uint32_t FreeMem();

// Budget: the most bytes of blocks (handles and pointers) the layer hands out
// at once; an allocation beyond it fails as if memory were full. Tests use a
// small budget to run out of memory for real. A negative value removes it.
void SetMemoryBudget(int64_t bytes);

// Grow zone: called with the bytes wanted when an allocation cannot be had
// within the budget; it answers the bytes it freed, and the allocation is
// tried once more when it freed any. It is not called again while it runs,
// nor for failures that fault injection forces. Null removes it.
using GrowZoneProc = int32_t (*)(int32_t bytesNeeded);
void SetGrowZone(GrowZoneProc routine);
GrowZoneProc GetGrowZone();

// Back to the state at load for everything but the blocks themselves: no
// budget, no grow zone, no failure armed, no memory error. Live blocks stay.
void ResetMemoryControls();

// Moves every unlocked block; tests use it to flush out stale data addresses.
void CompactMemory();

// Counts of live blocks, for leak checks in tests.
int32_t LiveHandleCount();
int32_t LivePtrCount();

// Storage of the objects of the layers above (the object root's operator
// new): null when fault injection refuses it or the C heap has no room. It
// leaves the memory error, the budget and the live counts alone.
void* NewObjectStorage(size_t size);
void DisposeObjectStorage(void* p);

// Fault injection: the n-th allocation from now (1 = the next one) fails with
// memFullErr; n <= 0 disarms. Allocations are NewHandle*, growing
// SetHandleSize, HandToHand, PtrToHand, PtrAndHand, NewPtr* and
// NewObjectStorage.
void FailAllocationAfter(int32_t n);
// Every allocation fails from now until disarmed.
void FailAllAllocations(bool on);

class ScopedAllocationFailure {
public:
    explicit ScopedAllocationFailure(int32_t n) { FailAllocationAfter(n); }
    ~ScopedAllocationFailure() {
        FailAllocationAfter(0);
        FailAllAllocations(false);
    }
    ScopedAllocationFailure(const ScopedAllocationFailure&) = delete;
    ScopedAllocationFailure& operator=(const ScopedAllocationFailure&) = delete;
};

}  // namespace mac
