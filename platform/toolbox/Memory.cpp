// The master-pointer table behind Handle ids, and the pointer-block heap.
#include "platform/toolbox/Memory.h"

#include <sys/mman.h>

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "platform/os/Sanitizers.h"
#include "platform/toolbox/BlockChanges.h"

namespace mac {
namespace {

using detail::gHandleTable;
using detail::kIndexBits;
using detail::kIndexMask;
using detail::kLiveTag;
using detail::Lookup;
using detail::MasterPointer;

constexpr uint32_t kGenerationMask = 0x7F;

// Storage of small blocks is kept for reuse when they are freed, in classes
// of 16 bytes: most blocks are short texts and values made and freed at
// once, and the C heap's own path costs more than the rest of such a call.
// Sanitised builds keep none, so that a freed block stays poisoned.
constexpr int32_t kClassBytes = 16;
constexpr int32_t kClassCount = 16;  // storage of up to 256 bytes
#if defined(Q7_ADDRESS_SANITIZER)
constexpr int32_t kKeptPerClass = 0;
#else
constexpr int32_t kKeptPerClass = 32;
#endif

// The class of a storage size, 0 for none (too large, or not a class size).
int32_t ClassOfStored(int32_t stored) {
    if (stored <= 0 || stored > kClassBytes * kClassCount || stored % kClassBytes != 0) return 0;
    return stored / kClassBytes;
}

struct KeptStorage {
    uint8_t* blocks[kClassCount + 1][kKeptPerClass > 0 ? kKeptPerClass : 1] = {};
    int32_t counts[kClassCount + 1] = {};
};

// The ids of free slots, a stack. Its room grows with the table (a slot
// is freed at most once before it is taken again), so that freeing a block
// never has to grow it: the room is made when a slot is added.
struct FreeSlotList {
    uint32_t* ids = nullptr;
    uint32_t count = 0;
    uint32_t room = 0;

    bool empty() const { return count == 0; }
    uint32_t Pop() { return ids[--count]; }
    void Push(uint32_t id) {
        assert(count < room);
        ids[count++] = id;
    }
    // Room for one id per slot of a table of that many slots.
    bool Reserve(uint32_t slots) {
        if (slots <= room) return true;
        const uint32_t grown = slots < 64 ? 64 : slots + slots / 2;
        void* more = std::realloc(ids, size_t(grown) * sizeof(uint32_t));
        if (!more) return false;
        ids = static_cast<uint32_t*>(more);
        room = grown;
        return true;
    }
};

struct Heap {
    // Slot 0, made with the first block, is never used: Handle 0 is none.
    std::vector<MasterPointer> table;
    FreeSlotList freeSlots;
    int32_t liveHandles = 0;
    int32_t livePtrs = 0;
    int64_t bytesInUse = 0;
    int32_t failCountdown = 0;
    bool failAll = false;
    int64_t budget = -1;  // negative: no budget
    GrowZoneProc growZone = nullptr;
    bool inGrowZone = false;
    KeptStorage kept;
    // Look-ups made while statics are torn down answer none.
    ~Heap() {
        gHandleTable = {nullptr, 0, noErr};
        std::free(freeSlots.ids);
        for (int32_t c = 1; c <= kClassCount; ++c)
            for (int32_t i = 0; i < kept.counts[c]; ++i) std::free(kept.blocks[c][i]);
    }
};

// Constant-initialised, so that it needs no guard on each call and outlives
// every object built at start-up.
constinit Heap gHeap;

Heap& TheHeap() { return gHeap; }

// The inlined look-ups read the table through the view: it follows every
// move of the table's storage.
void PublishTable(Heap& heap) {
    gHandleTable.slots = heap.table.data();
    gHandleTable.count = uint32_t(heap.table.size());
}

OSErr SetError(OSErr e) { return gHandleTable.lastError = e; }

// True when this allocation should be refused by fault injection.
bool InjectedFailure() {
    Heap& heap = TheHeap();
    if (heap.failAll) return true;
    if (heap.failCountdown > 0 && --heap.failCountdown == 0) return true;
    return false;
}

bool FitsBudget(int64_t extra) {
    const Heap& heap = TheHeap();
    return heap.budget < 0 || extra <= 0 || heap.bytesInUse + extra <= heap.budget;
}

// True when `extra` more bytes may be handed out, after asking the grow zone
// once when the budget is short. The grow zone may allocate and free blocks,
// so callers look their master pointers up again afterwards.
bool Admit(int64_t extra) {
    if (FitsBudget(extra)) return true;
    Heap& heap = TheHeap();
    if (!heap.growZone || heap.inGrowZone) return false;
    heap.inGrowZone = true;
    int64_t wanted = extra > kMaxBlockSize ? kMaxBlockSize : extra;
    int32_t freed = heap.growZone(int32_t(wanted));
    heap.inGrowZone = false;
    return freed > 0 && FitsBudget(extra);
}

// Room for at least `needed` bytes; grows geometrically so small steps stay linear.
int32_t CapacityFor(int32_t needed, int32_t current) {
    int64_t grown = int64_t(current) + current / 2;
    int64_t cap = needed > grown ? needed : grown;
    if (cap < 16) cap = 16;
    if (cap > kMaxBlockSize) cap = kMaxBlockSize;
    return int32_t(cap);
}

// Blocks this large are advised onto huge pages where they hold whole ones:
// a walk across a large picture touches a new 4 KB page every row, and
// with small pages the page tables' lines that costs made a scan of 100 MB
// take 2.5 times one of 50 MB. Advice only: the memory is as good without.
constexpr size_t kHugePage = size_t(2) << 20;
constexpr size_t kHugePageBlock = size_t(8) << 20;

void AdviseHugePages(uint8_t* data, size_t bytes) {
    if (!data || bytes < kHugePageBlock) return;
    const uintptr_t first = (reinterpret_cast<uintptr_t>(data) + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(kHugePage - 1);
    if (end > first) ::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

// Fresh storage from the C heap, large blocks advised as above.
uint8_t* HeapStorage(size_t bytes) {
    auto* data = static_cast<uint8_t*>(std::malloc(bytes));
    AdviseHugePages(data, bytes);
    return data;
}

// Storage for a block of size bytes: kept storage of its class when there
// is some, else the C heap's (a small block gets its whole class, so that
// it can be kept when freed). stored receives the storage's size.
uint8_t* TakeStorage(Heap& heap, int32_t size, int32_t* stored) {
    const int32_t bytes = size > 0 ? size : 1;
    if (kKeptPerClass > 0 && bytes <= kClassBytes * kClassCount) {
        const int32_t c = (bytes + kClassBytes - 1) / kClassBytes;
        *stored = c * kClassBytes;
        if (heap.kept.counts[c] > 0) return heap.kept.blocks[c][--heap.kept.counts[c]];
        return static_cast<uint8_t*>(std::malloc(size_t(*stored)));
    }
    *stored = bytes;
    return HeapStorage(size_t(bytes));
}

// Storage no block uses any more: kept when its class has room, else freed.
void GiveBackStorage(Heap& heap, uint8_t* data, int32_t stored) {
    const int32_t c = kKeptPerClass > 0 ? ClassOfStored(stored) : 0;
    if (c != 0 && heap.kept.counts[c] < kKeptPerClass) {
        heap.kept.blocks[c][heap.kept.counts[c]++] = data;
        return;
    }
    std::free(data);
}

// The short path of a small block: kept storage of its class into a free
// slot, while no budget or failure is armed (nothing then to admit or
// refuse). Answers 0 when it does not apply; the full path then runs.
inline Handle NewSmallHandle(Heap& heap, int32_t size) {
    if (size <= 0 || size > kClassBytes * kClassCount || heap.budget >= 0 || heap.failAll || heap.failCountdown != 0)
        return 0;
    const int32_t c = (size + kClassBytes - 1) / kClassBytes;
    if (heap.kept.counts[c] == 0 || heap.freeSlots.empty()) return 0;
    const uint32_t index = heap.freeSlots.Pop();
    MasterPointer& mp = heap.table[index];
    assert(!mp.Live() && mp.data == nullptr);
    mp.data = heap.kept.blocks[c][--heap.kept.counts[c]];
    mp.size = size;
    mp.capacity = size;
    mp.stored = c * kClassBytes;
    mp.flags = 0;
    mp.tag = uint16_t(mp.tag | kLiveTag);
    ++heap.liveHandles;
    heap.bytesInUse += size;
    SetError(noErr);
    return (uint32_t(mp.Generation()) << kIndexBits) | index;
}

// Out of line, so that the short path above needs no frame of its own.
[[gnu::noinline]] Handle NewHandleImpl(int32_t size, bool clear) {
    if (size < 0 || size > kMaxBlockSize || InjectedFailure() || !Admit(size)) {
        SetError(memFullErr);
        return 0;
    }
    int32_t capacity = size;
    Heap& heap = TheHeap();
    int32_t stored = 0;
    uint8_t* data = TakeStorage(heap, size, &stored);
    if (!data) {
        SetError(memFullErr);
        return 0;
    }
    if (clear && size > 0) std::memset(data, 0, size_t(size));
    uint32_t index;
    if (!heap.freeSlots.empty()) {
        index = heap.freeSlots.Pop();
    } else {
        if (heap.table.empty()) heap.table.emplace_back();
        if (heap.table.size() > kIndexMask || !heap.freeSlots.Reserve(uint32_t(heap.table.size()) + 1)) {
            GiveBackStorage(heap, data, stored);
            SetError(memFullErr);
            return 0;
        }
        index = uint32_t(heap.table.size());
        heap.table.emplace_back();
        PublishTable(heap);
    }
    MasterPointer& mp = heap.table[index];
    assert(!mp.Live() && mp.data == nullptr);  // a free slot holds nothing
    mp.data = data;
    mp.size = size;
    mp.capacity = capacity;
    mp.stored = stored;
    mp.flags = 0;
    mp.tag = uint16_t(mp.tag | kLiveTag);
    ++heap.liveHandles;
    heap.bytesInUse += capacity;
    SetError(noErr);
    return (uint32_t(mp.Generation()) << kIndexBits) | index;
}

// Moves a block to fresh storage of the given capacity; false when out of memory.
bool Relocate(MasterPointer& mp, int32_t capacity) {
    uint8_t* fresh = HeapStorage(size_t(capacity > 0 ? capacity : 1));
    if (!fresh) return false;
    int32_t keep = mp.size < capacity ? mp.size : capacity;
    if (keep > 0) std::memcpy(fresh, mp.data, size_t(keep));
    std::free(mp.data);
    TheHeap().bytesInUse += int64_t(capacity) - mp.capacity;
    mp.data = fresh;
    mp.capacity = capacity;
    mp.stored = capacity > 0 ? capacity : 1;
    return true;
}

// Resizes a block's storage, letting the C library grow it in place or remap
// it, which keeps large growing blocks from being copied over and over.
bool Resize(MasterPointer& mp, int32_t capacity) {
    void* fresh = std::realloc(mp.data, size_t(capacity > 0 ? capacity : 1));
    if (!fresh) return false;
    // Only growth past the size asks: advice on the same pages again is no news.
    if (capacity > mp.capacity) AdviseHugePages(static_cast<uint8_t*>(fresh), size_t(capacity));
    TheHeap().bytesInUse += int64_t(capacity) - mp.capacity;
    mp.data = static_cast<uint8_t*>(fresh);
    mp.capacity = capacity;
    mp.stored = capacity > 0 ? capacity : 1;
    return true;
}

// A block grown within the storage it has (a small block holds its whole
// class): nothing moves, as joining short texts grows them every time.
void GrowInStorage(MasterPointer& mp, int32_t capacity) {
    TheHeap().bytesInUse += int64_t(capacity) - mp.capacity;
    mp.capacity = capacity;
}

struct PtrHeader {
    int64_t size;  // keeps the payload 16-byte aligned on x86-64
    int64_t magic;
};
constexpr int64_t kPtrMagic = 0x51375074724D656DLL;

Ptr NewPtrImpl(int32_t size, bool clear) {
    if (size < 0 || size > kMaxBlockSize || InjectedFailure() || !Admit(size)) {
        SetError(memFullErr);
        return nullptr;
    }
    auto* header = static_cast<PtrHeader*>(std::malloc(sizeof(PtrHeader) + size_t(size)));
    if (!header) {
        SetError(memFullErr);
        return nullptr;
    }
    header->size = size;
    header->magic = kPtrMagic;
    Ptr p = header + 1;
    if (clear && size > 0) std::memset(p, 0, size_t(size));
    ++TheHeap().livePtrs;
    TheHeap().bytesInUse += size;
    SetError(noErr);
    return p;
}

PtrHeader* HeaderOf(Ptr p) {
    if (!p) return nullptr;
    auto* header = static_cast<PtrHeader*>(p) - 1;
    return header->magic == kPtrMagic ? header : nullptr;
}

}  // namespace

namespace detail {
constinit HandleTableView gHandleTable{nullptr, 0, noErr};
uint8_t* MissingHandleData() { return nullptr; }
}  // namespace detail

Handle NewHandle(int32_t size) {
    if (const Handle h = NewSmallHandle(TheHeap(), size)) return h;
    return NewHandleImpl(size, false);
}
Handle NewHandleClear(int32_t size) { return NewHandleImpl(size, true); }

void DisposeHandle(Handle h) {
    NoteBlockChange();
    MasterPointer* mp = Lookup(h);
    if (!mp) {
        SetError(h == 0 ? nilHandleErr : memWZErr);
        return;
    }
    Heap& heap = TheHeap();
    assert(heap.liveHandles > 0 && heap.bytesInUse >= mp->capacity);
    if (mp->data) GiveBackStorage(heap, mp->data, mp->stored);
    heap.bytesInUse -= mp->capacity;
    // Stale ids of the slot now answer none. The generation keeps to 7 bits:
    // a handle's top bit is the cache zone's mark of its own handles.
    uint8_t generation = uint8_t((mp->Generation() + 1) & kGenerationMask);
    *mp = MasterPointer{};
    mp->tag = generation ? generation : 1;
    heap.freeSlots.Push(h & kIndexMask);
    --heap.liveHandles;
    SetError(noErr);
}

void SetHandleSize(Handle h, int32_t size) {
    NoteBlockChange();
    MasterPointer* mp = Lookup(h);
    if (!mp) {
        SetError(nilHandleErr);
        return;
    }
    if (size < 0 || size > kMaxBlockSize) {
        SetError(memFullErr);
        return;
    }
    if (size > mp->capacity) {
        // A locked block must not move, and growing past its room would move it.
        if ((mp->flags & kHandleLocked) || InjectedFailure()) {
            SetError(memFullErr);
            return;
        }
        if (!FitsBudget(int64_t(size) - mp->capacity)) {
            if (!Admit(int64_t(size) - mp->capacity) || !(mp = Lookup(h))) {
                SetError(mp ? memFullErr : nilHandleErr);
                return;
            }
        }
        // Room to spare when the budget allows it, else exactly the size asked.
        int32_t capacity = CapacityFor(size, mp->capacity);
        if (!FitsBudget(int64_t(capacity) - mp->capacity)) capacity = size;
        if (size > mp->capacity && size <= mp->stored) {
            GrowInStorage(*mp, std::min(capacity, mp->stored));
        } else if (size > mp->capacity && !Resize(*mp, capacity)) {
            SetError(memFullErr);
            return;
        }
    } else if (size > mp->size && InjectedFailure()) {
        SetError(memFullErr);
        return;
    } else if (!(mp->flags & kHandleLocked) && mp->capacity > 64 && size < mp->capacity / 4) {
        Resize(*mp, size);  // give back most of a block that shrank a lot
    }
    mp->size = size;
    assert(mp->size <= mp->capacity);
    SetError(noErr);
}

int32_t BytesInHandleFrom(const void* address) {
    const auto* p = static_cast<const uint8_t*>(address);
    if (!p) return -1;
    for (const MasterPointer& mp : TheHeap().table) {
        if (!mp.Live() || !mp.data || mp.size <= 0) continue;
        if (std::less_equal<const uint8_t*>()(mp.data, p) && std::less<const uint8_t*>()(p, mp.data + mp.size))
            return int32_t(mp.data + mp.size - p);
    }
    return -1;
}

Handle NewEmptyHandle() {
    Handle h = NewHandleImpl(0, false);
    if (h) EmptyHandle(h);
    return h;
}

void EmptyHandle(Handle h) {
    NoteBlockChange();
    MasterPointer* mp = Lookup(h);
    if (!mp) {
        SetError(nilHandleErr);
        return;
    }
    if (mp->flags & kHandleLocked) {
        SetError(memLockedErr);
        return;
    }
    std::free(mp->data);
    TheHeap().bytesInUse -= mp->capacity;
    mp->data = nullptr;
    mp->size = 0;
    mp->capacity = 0;
    mp->stored = 0;
    SetError(noErr);
}

void ReallocateHandle(Handle h, int32_t size) {
    NoteBlockChange();
    MasterPointer* mp = Lookup(h);
    if (!mp) {
        SetError(nilHandleErr);
        return;
    }
    if (mp->flags & kHandleLocked) {
        SetError(memLockedErr);
        return;
    }
    if (size < 0 || size > kMaxBlockSize || InjectedFailure()) {
        SetError(memFullErr);
        return;
    }
    if (!FitsBudget(int64_t(size) - mp->capacity)) {
        if (!Admit(int64_t(size) - mp->capacity) || !(mp = Lookup(h))) {
            SetError(mp ? memFullErr : nilHandleErr);
            return;
        }
    }
    uint8_t* fresh = HeapStorage(size_t(size > 0 ? size : 1));
    if (!fresh) {
        SetError(memFullErr);
        return;
    }
    std::free(mp->data);
    TheHeap().bytesInUse += int64_t(size) - mp->capacity;
    mp->data = fresh;
    mp->size = size;
    mp->capacity = size;
    mp->stored = size > 0 ? size : 1;
    SetError(noErr);
}

OSErr HandToHand(Handle* h) {
    if (!h) return SetError(nilHandleErr);
    MasterPointer* mp = Lookup(*h);
    if (!mp) return SetError(nilHandleErr);
    int32_t size = mp->size;
    Handle copy = NewHandle(size);
    if (!copy) return SetError(memFullErr);
    // The table may have grown: look the source up again.
    if (size > 0) std::memcpy(HandleData(copy), HandleData(*h), size_t(size));
    *h = copy;
    return SetError(noErr);
}

OSErr PtrToHand(const void* src, Handle* out, int32_t size) {
    if (!out) return SetError(nilHandleErr);
    *out = NewHandle(size);
    if (!*out) return SetError(memFullErr);
    if (size > 0) std::memcpy(HandleData(*out), src, size_t(size));
    return SetError(noErr);
}

OSErr PtrAndHand(const void* src, Handle h, int32_t size) {
    MasterPointer* mp = Lookup(h);
    if (!mp) return SetError(nilHandleErr);
    if (size < 0) return SetError(memFullErr);
    int32_t old = mp->size;
    if (int64_t(old) + size > kMaxBlockSize) return SetError(memFullErr);
    SetHandleSize(h, old + size);
    if (MemError() != noErr) return MemError();
    if (size > 0) std::memmove(HandleData(h) + old, src, size_t(size));
    return SetError(noErr);
}

void BlockMove(const void* src, void* dst, int32_t count) {
    if (count > 0 && src != dst) std::memmove(dst, src, size_t(count));
    SetError(noErr);
}

Ptr NewPtr(int32_t size) { return NewPtrImpl(size, false); }
Ptr NewPtrClear(int32_t size) { return NewPtrImpl(size, true); }

void DisposePtr(Ptr p) {
    PtrHeader* header = HeaderOf(p);
    if (!header) {
        SetError(p ? memWZErr : nilHandleErr);
        return;
    }
    assert(TheHeap().livePtrs > 0 && TheHeap().bytesInUse >= header->size);
    TheHeap().bytesInUse -= header->size;
    --TheHeap().livePtrs;
    header->magic = 0;
    std::free(header);
    SetError(noErr);
}

int32_t GetPtrSize(Ptr p) {
    PtrHeader* header = HeaderOf(p);
    if (!header) {
        SetError(nilHandleErr);
        return 0;
    }
    SetError(noErr);
    return int32_t(header->size);
}

uint32_t FreeMem() {
    const Heap& heap = TheHeap();
    int64_t limit = heap.budget >= 0 ? heap.budget : int64_t(kMaxBlockSize);
    int64_t free = limit - heap.bytesInUse;
    if (free > int64_t(UINT32_MAX)) free = int64_t(UINT32_MAX);
    return free > 0 ? uint32_t(free) : 0;
}

void SetMemoryBudget(int64_t bytes) { TheHeap().budget = bytes < 0 ? -1 : bytes; }

void SetGrowZone(GrowZoneProc routine) { TheHeap().growZone = routine; }
GrowZoneProc GetGrowZone() { return TheHeap().growZone; }

void ResetMemoryControls() {
    Heap& heap = TheHeap();
    gHandleTable.lastError = noErr;
    heap.failCountdown = 0;
    heap.failAll = false;
    heap.budget = -1;
    heap.growZone = nullptr;
    heap.inGrowZone = false;
}

void CompactMemory() {
    NoteBlockChange();
    for (MasterPointer& mp : TheHeap().table)
        if (mp.Live() && mp.data && !(mp.flags & kHandleLocked)) Relocate(mp, mp.capacity);
    SetError(noErr);
}

void* NewObjectStorage(size_t size) {
    if (InjectedFailure()) return nullptr;
    return std::malloc(size ? size : 1);
}

void DisposeObjectStorage(void* p) { std::free(p); }

int32_t LiveHandleCount() { return TheHeap().liveHandles; }
int32_t LivePtrCount() { return TheHeap().livePtrs; }

void FailAllocationAfter(int32_t n) { TheHeap().failCountdown = n > 0 ? n : 0; }
void FailAllAllocations(bool on) { TheHeap().failAll = on; }

}  // namespace mac
