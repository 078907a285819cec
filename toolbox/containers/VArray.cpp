// The growable array's block management, searching and sorting.
#include "toolbox/containers/VArray.h"

#include <cassert>
#include <cstring>

#include "toolbox/system/memory/VMemoryMgr.h"

namespace {

// Byte size of n items, or -1 when it does not fit a block.
int32_t BytesFor(int64_t n, int16_t itemSize) {
    if (n < 0 || itemSize <= 0) return -1;
    // The product is formed in 64 bits, so the limit is tested on the true size before it is
    // narrowed.
    int64_t bytes = n * itemSize;
    return bytes > mac::kMaxBlockSize ? -1 : int32_t(bytes);
}

}  // namespace

// ---------------------------------------------------------------------------
// VStableSource

VStableSource::VStableSource(const void* source, int32_t n, Handle block) {
    // Nothing will be read for an empty request, so the pointer is kept as given, even null, and
    // the block is not looked at.
    if (n <= 0) {
        fSource = source;
        fEmpty = true;
        return;
    }
    if (!source) return;
    fSource = source;
    if (!block) return;
    const uint8_t* data = mac::HandleData(block);
    int32_t size = mac::GetHandleSize(block);
    auto s = reinterpret_cast<uintptr_t>(source);
    auto d = reinterpret_cast<uintptr_t>(data);
    // True when the n source bytes overlap the block. For a block at 1000 with 40 bytes and n of
    // 8, a source at 1016 overlaps, while 992 and 1040 only touch the edges. Such a source would
    // go stale when the block moves or its items shift, so it is copied out first.
    if (data && s < d + uint32_t(size) && s + uint32_t(n) > d) {
        fScratch = mac::NewPtr(n);
        if (!fScratch) {
            // Without the scratch copy the source is dropped, so callers see null and give up
            // before changing anything.
            fSource = nullptr;
            return;
        }
        std::memcpy(fScratch, source, size_t(n));
        fSource = fScratch;
    }
}

VStableSource::~VStableSource() {
    if (fScratch) mac::DisposePtr(fScratch);
}

// ---------------------------------------------------------------------------
// VArray

VArray::VArray(int16_t itemSize, int16_t growthStep, uint16_t flags)
    : fGrowthStep(growthStep), fItemSize(itemSize), fFlags(flags) {
    // Even an empty array gets a block, because ResizeRoom refuses to work without one.
    fBlock = mac::NewHandle(0);
}

// VObject's copy constructor only warns, so the base is built afresh.
VArray::VArray(const VArray& source)
    : VStreamableObject(), fGrowthStep(source.fGrowthStep), fItemSize(source.fItemSize), fFlags(source.fFlags) {
    fBlock = mac::NewHandle(0);
    VArray::CopyFrom(source);
}

VArray::~VArray() {
    if (fBlock) mac::DisposeHandle(fBlock);
}

bool VArray::ResizeRoom(int32_t items) {
    int32_t bytes = BytesFor(items, fItemSize);
    if (bytes < 0 || !fBlock) return false;
    // fAllocated changes only after the memory manager reports success, so a failed resize leaves
    // the recorded room as it was.
    mac::SetHandleSize(fBlock, bytes);
    if (mac::MemError() != mac::noErr) return false;
    fAllocated = items;
    return true;
}

bool VArray::MakeRoomForOne() {
    if (fAllocated > fCount) return true;
    // Without a positive step the array does not grow by itself; room must come from Reserve. With
    // 10 of 10 places used and a step of 4, it grows to 14.
    if (fGrowthStep <= 0) return false;
    int64_t items = int64_t(fAllocated) + fGrowthStep;
    if (items > INT32_MAX || !ResizeRoom(int32_t(items))) return false;
    return fAllocated > fCount;
}

void VArray::CopyItemTo(uint8_t* destination, const void* item) const { MoveBytes(item, destination, fItemSize); }

// The copy is built in a new block first, so a shortage leaves this array as
// it was; only then is the old content cleared (owners dispose their items).
bool VArray::CopyFrom(const VArray& source) {
    int32_t n = source.fCount;
    int32_t bytes = BytesFor(n, fItemSize);
    if (bytes < 0) return false;
    Handle fresh = mac::NewHandle(bytes);
    if (!fresh) return false;
    uint8_t* to = mac::HandleData(fresh);
    // Item sizes may differ: never read past what the source block holds.
    int32_t available = source.GetDataSize();
    // If this array needs 24 bytes and the source block holds 12, those 12 are copied and the
    // remaining 12 cleared.
    int32_t copied = bytes < available ? bytes : available;
    if (copied > 0) MoveBytes(source.GetData(), to, copied);
    if (bytes > copied) FillBytes(to + copied, uint32_t(bytes - copied), 0);
    Clear();
    if (fBlock) mac::DisposeHandle(fBlock);
    fBlock = fresh;
    fCount = n;
    fAllocated = n;
    return true;
}

int32_t VArray::Add(const void* item) {
    if (!item) return -1;
    if (!IsSorted()) return AppendItem(item);
    int32_t index = 0;
    // The index is that of an equal item if one is found, else the place that keeps the order. A
    // new item therefore goes directly before the equal one that the search met.
    BinarySearch(item, &index);
    return InsertAt(item, index) ? index : -1;
}

int32_t VArray::AddEmpty(int32_t n, bool clear) {
    if (n < 0) return -1;
    // Reserve returns nothing, so its success is judged by the free room on the next line.
    Reserve(n, false);
    if (fAllocated - fCount < n) return -1;
    int32_t first = fCount;
    // Without clear, the new items keep whatever bytes the block holds there.
    if (clear && n > 0) FillBytes(GetItemPtr(first), uint32_t(BytesFor(n, fItemSize)), 0);
    fCount += n;
    assert(fCount <= fAllocated);
    return first;
}

bool VArray::InsertAt(const void* item, int32_t index) {
    if (index >= fCount) return AppendItem(item) >= 0;
    // The item may lie inside this array's own block, which growing can move and the shift below
    // overwrites.
    VStableSource source(item, fItemSize, fBlock);
    if (!source.IsValid() || !source.Get() || !MakeRoomForOne()) return false;
    if (index < 0) index = 0;
    // Taken only after room was made, since a resize can move the block.
    uint8_t* at = GetItemPtr(index);
    // Opens a gap of one item. With 5 items of 8 bytes and index 2, 24 bytes move from offset 16
    // to 24, so the two ranges overlap.
    MoveBytes(at, at + fItemSize, BytesFor(fCount - index, fItemSize));
    CopyItemTo(at, source.Get());
    ++fCount;
    assert(fCount <= fAllocated);
    return true;
}

void VArray::SetItem(int32_t index, const void* item) {
    if (index < 0 || index >= fCount || !item) return;
    CopyItemTo(GetItemPtr(index), item);
}

void VArray::DeleteAt(int32_t index) {
    if (index < 0 || index >= fCount) return;
    uint8_t* at = GetItemPtr(index);
    // Closes the gap; for the last item the length is 0. The block keeps its size, so the freed
    // place serves a later insertion.
    MoveBytes(at + fItemSize, at, BytesFor(fCount - index - 1, fItemSize));
    --fCount;
}

void VArray::DeleteRange(int32_t first, int32_t n) {
    if (first < 0 || first >= fCount || n <= 0) return;
    // Cuts the range at the end: with 10 items, first 7 and n 5, only 3 go. Subtracting avoids the
    // overflow that first + n could cause.
    if (n > fCount - first) n = fCount - first;
    uint8_t* at = GetItemPtr(first);
    MoveBytes(at + BytesFor(n, fItemSize), at, BytesFor(fCount - first - n, fItemSize));
    fCount -= n;
}

void VArray::DeleteLast() {
    if (GetCount() > 0) DeleteAt(GetCount() - 1);
}

void VArray::Clear() {
    if (fBlock) {
        // The lock is dropped together with its count, so an Unlock still owed by an outer caller
        // then does nothing.
        if (fLockCount > 0) mac::HUnlock(fBlock);
        mac::SetHandleSize(fBlock, 0);
    }
    fCount = 0;
    fAllocated = 0;
    fLockCount = 0;
}

int32_t VArray::Find(const void* item) {
    if (!item) return -1;
    if (IsSorted()) {
        int32_t index = 0;
        // In a run of equal items this is whichever one the halving meets, not necessarily the
        // first.
        return BinarySearch(item, &index) ? index : -1;
    }
    int32_t found = -1;
    // The comparison gets raw pointers into the block, which must not move meanwhile.
    Lock();
    for (int32_t i = 0; i < fCount; ++i) {
        if (CompareItems(GetItemPtr(i), item) == 0) {
            found = i;
            break;
        }
    }
    Unlock();
    return found;
}

void VArray::Reserve(int32_t n, bool slack) {
    // Summed in 64 bits, so a request beyond the 32-bit range is dropped, not wrapped. Callers
    // learn of a refusal only from the room they find.
    int64_t needed = int64_t(fCount) + n;
    if (fAllocated >= needed) return;
    if (slack && fGrowthStep > 0) needed += fGrowthStep;
    if (needed > INT32_MAX) return;
    ResizeRoom(int32_t(needed));
}

int32_t VArray::GetCount() const { return fCount; }

void VArray::Lock() {
    if (!fBlock) return;
    // Locks nest: only the first one locks the block, and only the matching last Unlock releases
    // it.
    if (fLockCount++ == 0) mac::HLock(fBlock);
}

void VArray::Unlock() {
    if (!fBlock || fLockCount <= 0) return;
    if (--fLockCount == 0) mac::HUnlock(fBlock);
}

void VArray::Sort(bool ascending) {
    // The sort holds raw item pointers across comparisons and swaps, so the block stays locked
    // throughout.
    Lock();
    if (GetCount() > 0) {
        if (ascending)
            QuickSortUp(0, fCount);
        else
            QuickSortDown(0, fCount);
    }
    Unlock();
}

int32_t VArray::GetDataSize() const { return fBlock ? mac::GetHandleSize(fBlock) : 0; }

// Orders items by address, not by content. With this comparison, an unsorted Find matches only a
// pointer to an item inside the array itself.
int32_t VArray::CompareItems(const void* a, const void* b) const {
    auto x = reinterpret_cast<uintptr_t>(a);
    auto y = reinterpret_cast<uintptr_t>(b);
    return x < y ? -1 : (x > y ? 1 : 0);
}

int32_t VArray::AppendItem(const void* item) {
    // Set up before growing, so an item taken from this same array is still readable after the
    // block moves.
    VStableSource source(item, fItemSize, fBlock);
    if (!source.IsValid() || !source.Get()) return -1;
    if (fCount >= fAllocated && !MakeRoomForOne()) return -1;
    assert(fCount < fAllocated);
    CopyItemTo(GetItemPtr(fCount), source.Get());
    return fCount++;
}

// Partitions around the first item and loops on the larger side, recursing only
// into the smaller one, so the depth stays logarithmic. direction is 1 for
// ascending and -1 for descending order.
void VArray::QuickSortBy(int32_t first, int32_t end, int32_t direction) {
    // The range is half-open: end is one past the last item to sort.
    if (first < 0) first = 0;
    if (end > fCount) end = fCount;
    auto order = [&](const void* a, const void* b) {
        int32_t c = CompareItems(a, b);
        return c < 0 ? -direction : c > 0 ? direction : 0;
    };
    while (end - first > 1) {
        // The pivot stays at first during the partition, since swaps touch only later places.
        // Ascending, 3 1 4 2 becomes 3 1 2 4, and the final swap gives 2 1 3 4 with the 3 in
        // place.
        uint8_t* pivot = GetItemPtr(first);
        int32_t i = first + 1;
        int32_t j = end - 1;
        while (i < end && order(GetItemPtr(i), pivot) <= 0) ++i;
        while (j > first && order(GetItemPtr(j), pivot) >= 0) --j;
        while (i < j) {
            SwapItems(GetItemPtr(i), GetItemPtr(j));
            while (i < end && order(GetItemPtr(i), pivot) <= 0) ++i;
            while (j > first && order(GetItemPtr(j), pivot) >= 0) --j;
        }
        // Nothing sorts before the pivot, so it is already in place and the range shrinks by one
        // without recursion.
        if (j == first) {
            ++first;
            continue;
        }
        SwapItems(GetItemPtr(j), pivot);
        if (j - first < end - j - 1) {
            QuickSortBy(first, j, direction);
            first = j + 1;
        } else {
            QuickSortBy(j + 1, end, direction);
            end = j;
        }
    }
}

void VArray::QuickSortUp(int32_t first, int32_t end) { QuickSortBy(first, end, 1); }

void VArray::QuickSortDown(int32_t first, int32_t end) { QuickSortBy(first, end, -1); }

uint8_t* VArray::GetData() const { return fBlock ? mac::HandleData(fBlock) : nullptr; }

uint8_t* VArray::GetItemPtr(int32_t index) const {
    uint8_t* data = GetData();
    // An index equal to fAllocated is allowed and gives the address just past the room, which
    // moves at the end of a full array use.
    if (!data || index < 0 || index > fAllocated || fItemSize <= 0) return nullptr;
    return data + size_t(index) * size_t(fItemSize);
}

bool VArray::BinarySearch(const void* item, int32_t* index) {
    int32_t low = 0;
    int32_t high = fCount;
    bool found = false;
    Lock();
    while (high > low) {
        // Halving the distance avoids the overflow that low + high could cause.
        int32_t middle = low + (high - low) / 2;
        int32_t compare = CompareItems(item, GetItemPtr(middle));
        if (compare < 0) {
            high = middle;
        } else if (compare > 0) {
            low = middle + 1;
        } else {
            low = middle;
            found = true;
            break;
        }
    }
    Unlock();
    // Without a match, low is the number of items that sort before the one sought. Among 10 20 30,
    // a search for 25 ends with low at 2, where it would be inserted.
    if (index) *index = low;
    return found;
}

void VArray::SwapItems(void* a, void* b) {
    if (a == b || !a || !b) return;
    auto* x = static_cast<uint8_t*>(a);
    auto* y = static_cast<uint8_t*>(b);
    for (int16_t k = 0; k < fItemSize; ++k) {
        uint8_t t = x[k];
        x[k] = y[k];
        y[k] = t;
    }
}

void VArray::Reverse() {
    Lock();
    // With an odd count the middle item stays where it is.
    for (int32_t i = 0, j = fCount - 1; i < j; ++i, --j) SwapItems(GetItemPtr(i), GetItemPtr(j));
    Unlock();
}

// The caller gets an unlocked block holding exactly the content.
Handle VArray::DetachHandle() {
    Handle h = fBlock;
    if (h) {
        if (fLockCount > 0) mac::HUnlock(h);
        int32_t content = BytesFor(fCount, fItemSize);
        // Trims the spare room, so the handle's size alone tells how many items it holds.
        if (content >= 0 && mac::GetHandleSize(h) > content) mac::SetHandleSize(h, content);
    }
    // A new empty block keeps the array usable; the old one now belongs to the caller.
    fBlock = mac::NewHandle(0);
    fCount = 0;
    fAllocated = 0;
    fLockCount = 0;
    return h;
}

void VArray::AttachHandle(Handle h) {
    // The array takes ownership of the handle; attaching the block it already holds must not free
    // it.
    if (fBlock && fBlock != h) mac::DisposeHandle(fBlock);
    fBlock = h;
    fLockCount = 0;
    // The count comes from the size, rounded down: 50 bytes with 8-byte items give 6. A null
    // handle gives an empty array.
    int32_t items = h && fItemSize > 0 ? mac::GetHandleSize(h) / fItemSize : 0;
    fCount = items;
    fAllocated = items;
}
