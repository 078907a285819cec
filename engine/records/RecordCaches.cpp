// The shared record cache (see RecordCaches.h).
#include "engine/records/RecordCaches.h"

#include <cstring>

#include "engine/cache/CacheZone.h"
#include "engine/core/DataSegmentIO.h"
#include "engine/process/Scheduler.h"
#include "engine/process/SchedulerControl.h"
#include "engine/records/RecordAddressTables.h"
#include "platform/toolbox/ByteOrder.h"

namespace {

constexpr int32_t kCacheLevelSlots = 256;
constexpr int32_t kCacheLevelBytes = kCacheLevelSlots * 4;

struct RecordCacheState {
    bool busy = false;
    uint16_t adder = 0;
};

constexpr int32_t kIndexLevelSlots = 512;
constexpr int32_t kIndexLevelBytes = kIndexLevelSlots * 4;

struct IndexPageCacheState {
    Handle perIndex = 0;  // one level-1 handle per index, 1-based at 4 x (index - 1)
    void (*release)(Handle) = nullptr;
};

IndexPageCacheState& IndexCacheState() {
    static IndexPageCacheState state;
    return state;
}

RecordCacheState& CacheState() {
    static RecordCacheState state;
    return state;
}

TableRuntimeEntry* CacheRuntime(int16_t table) {
    auto hook = GetRecordTableHooks().runtimeEntry;
    return hook ? hook(table) : nullptr;
}

Handle LevelSlot(Handle level, int32_t i) { return Handle(mac::LoadLE32(CacheHandleData(level) + 4 * i)); }
void SetLevelSlot(Handle level, int32_t i, Handle h) { mac::StoreLE32(CacheHandleData(level) + 4 * i, h); }

Handle NewCacheLevel() {
    const Handle h = NewCacheHandle(kCacheLevelBytes, kCacheKindRecordCacheLevel);
    if (h != 0) std::memset(CacheHandleData(h), 0, kCacheLevelBytes);
    return h;
}

bool LevelEmpty(Handle level) {
    for (int32_t i = 0; i < kCacheLevelSlots; ++i)
        if (LevelSlot(level, i) != 0) return false;
    return true;
}

// Calls visit(leaf) for every level-3 block under a three-level root; a
// false answer stops the walk, which then answers false.
template <typename Visit>
bool ForEachLeafLevel(Handle root, Visit visit) {
    for (int32_t a = 0; a < kCacheLevelSlots; ++a) {
        const Handle middle = LevelSlot(root, a);
        if (middle == 0) continue;
        for (int32_t b = 0; b < kCacheLevelSlots; ++b) {
            const Handle leaf = LevelSlot(middle, b);
            if (leaf != 0 && !visit(leaf)) return false;
        }
    }
    return true;
}

int32_t LevelIndex(int32_t number, int32_t depth) { return (number >> (16 - 8 * depth)) & 0xFF; }

// Levels 2 and 3 and the leaf's level-3 block; 0 where missing.
Handle LeafLevel(int16_t table, int32_t number) {
    TableRuntimeEntry* entry = CacheRuntime(table);
    if (entry == nullptr || entry->recordCacheRoot == 0) return 0;
    Handle level = entry->recordCacheRoot;
    for (int32_t depth = 0; depth < 2 && level != 0; ++depth) level = LevelSlot(level, LevelIndex(number, depth));
    return level;
}

bool ValidNumber(int32_t number) { return number >= 0 && number < kRecordCacheLimit; }

void CountRecordLookup(bool hit) {
    CacheStatistics& s = TheCacheStatistics();
    ++s.lookups;
    ++s.recordLookups;
    if (hit) {
        ++s.hits;
        ++s.recordHits;
    }
}

void SetModified() {
    if (auto hook = GetRecordTableHooks().setCacheModified) hook();
}

// The flush may be writing the old image: wait, yielding, while it does.
void WaitWhileBeingWritten(Handle image) {
    while (image != 0 && GetCurrentProcessNumber() != 0 && (CacheHandleData(image)[0] & kCachedImageBeingWritten) != 0)
        YieldAbsolute();
}

// Whether the other adder still holds the mark: not once its process ended.
bool AdderInside() {
    const RecordCacheState& s = CacheState();
    if (!s.busy) return false;
    if (s.adder == 0) return true;
    return IsProcessAlive(int16_t(s.adder));
}

class AdderMark {
public:
    AdderMark() {
        CacheState().busy = true;
        CacheState().adder = GetCurrentProcessNumber();
    }
    ~AdderMark() { CacheState() = RecordCacheState{}; }
    AdderMark(const AdderMark&) = delete;
    AdderMark& operator=(const AdderMark&) = delete;
};

}  // namespace

Handle FindCachedRecord(int32_t number, int16_t table) {
    if (!ValidNumber(number)) return 0;
    const Handle level = LeafLevel(table, number);
    const Handle image = level ? LevelSlot(level, number & 0xFF) : 0;
    CountRecordLookup(image != 0);
    if (image != 0 && GetCacheHandleSize(image) >= 2) {
        uint8_t* bytes = CacheHandleData(image);
        if (bytes[1] < kMaxRecordUseCount) ++bytes[1];
    }
    return image;
}

bool AddCachedRecord(int32_t number, int16_t table, Handle image) {
    if (!ValidNumber(number) || image == 0 || GetCacheHandleSize(image) < 2 || CacheRuntime(table) == nullptr)
        return false;
    const uint16_t self = GetCurrentProcessNumber();
    if (AdderInside() && CacheState().adder != self) {
        // Only a process can wait; the wait is bounded.
        if (self == 0) return false;
        const uint64_t start = SchedulerTicks();
        while (AdderInside() && SchedulerTicks() - start < kCacheAdderWaitTicks) YieldAbsolute();
        if (AdderInside()) return false;
    }
    AdderMark mark;
    TableRuntimeEntry* entry = CacheRuntime(table);
    if (entry->recordCacheRoot == 0) {
        const Handle root = NewCacheLevel();
        if (root == 0) return false;
        CacheRuntime(table)->recordCacheRoot = root;
    }
    Handle level = CacheRuntime(table)->recordCacheRoot;
    for (int32_t depth = 0; depth < 2; ++depth) {
        const int32_t i = LevelIndex(number, depth);
        Handle next = LevelSlot(level, i);
        if (next == 0) {
            next = NewCacheLevel();
            if (next == 0) return false;
            SetLevelSlot(level, i, next);
        }
        level = next;
    }
    Handle old = LevelSlot(level, number & 0xFF);
    WaitWhileBeingWritten(old);
    // The wait may have let another process replace or remove it.
    old = LevelSlot(level, number & 0xFF);
    uint8_t use = 1;
    if (old != 0) {
        const uint8_t oldUse = GetCacheHandleSize(old) >= 2 ? CacheHandleData(old)[1] : 0;
        use = uint8_t(oldUse < kMaxRecordUseCount ? oldUse + 1 : kMaxRecordUseCount);
        // The new image takes the old one's space when it fits.
        if (old != image) MoveCacheHandleInto(old, image);
    }
    CacheHandleData(image)[1] = use;
    SetLevelSlot(level, number & 0xFF, image);
    if (CacheHandleData(image)[0] & kCachedImageModified) SetModified();
    return true;
}

void RemoveCachedRecord(int32_t number, int16_t table) {
    if (!ValidNumber(number)) return;
    Handle level = LeafLevel(table, number);
    if (level == 0) return;
    Handle image = LevelSlot(level, number & 0xFF);
    WaitWhileBeingWritten(image);
    level = LeafLevel(table, number);
    if (level == 0) return;
    image = LevelSlot(level, number & 0xFF);
    if (image != 0) DisposeCacheHandle(image);
    SetLevelSlot(level, number & 0xFF, 0);
    SetModified();
    // Empty levels go at once, from the leaves up.
    TableRuntimeEntry* entry = CacheRuntime(table);
    const Handle root = entry->recordCacheRoot;
    const Handle middle = LevelSlot(root, LevelIndex(number, 0));
    if (LevelEmpty(level)) {
        DisposeCacheHandle(level);
        SetLevelSlot(middle, LevelIndex(number, 1), 0);
        if (LevelEmpty(middle)) {
            DisposeCacheHandle(middle);
            SetLevelSlot(root, LevelIndex(number, 0), 0);
            if (LevelEmpty(root)) {
                DisposeCacheHandle(root);
                CacheRuntime(table)->recordCacheRoot = 0;
            }
        }
    }
}

void DisposeRecordCache(int16_t table) {
    TableRuntimeEntry* entry = CacheRuntime(table);
    if (entry == nullptr || entry->recordCacheRoot == 0) return;
    const Handle root = entry->recordCacheRoot;
    ForEachLeafLevel(root, [](Handle leaf) {
        for (int32_t c = 0; c < kCacheLevelSlots; ++c)
            if (LevelSlot(leaf, c) != 0) DisposeCacheHandle(LevelSlot(leaf, c));
        DisposeCacheHandle(leaf);
        return true;
    });
    for (int32_t a = 0; a < kCacheLevelSlots; ++a)
        if (LevelSlot(root, a) != 0) DisposeCacheHandle(LevelSlot(root, a));
    DisposeCacheHandle(root);
    CacheRuntime(table)->recordCacheRoot = 0;
}

namespace {

int16_t CachedTableCount() {
    const Handle directory = GetDataFileHooks().tableDirectory();
    if (directory == 0 || GetCacheHandleSize(directory) < kTableDirectoryHeaderSize) return 0;
    return int16_t(mac::LoadLE16(CacheHandleData(directory)));
}

// Calls visit(level-3 block, slot) for every cached image of every table.
template <typename Visit>
void ForEachCachedImage(Visit visit) {
    for (int16_t t = 1; t <= CachedTableCount(); ++t) {
        TableRuntimeEntry* entry = CacheRuntime(t);
        if (entry == nullptr || entry->recordCacheRoot == 0) continue;
        const bool goOn = ForEachLeafLevel(entry->recordCacheRoot, [&](Handle leaf) {
            for (int32_t c = 0; c < kCacheLevelSlots; ++c)
                if (LevelSlot(leaf, c) != 0 && !visit(leaf, c)) return false;
            return true;
        });
        if (!goOn) return;
    }
}

}  // namespace

int32_t PurgeRecordCacheImages(int16_t bound, int32_t wanted) {
    int32_t released = 0;
    const Handle resizing = CacheBlockBeingResized();
    // Level blocks stay: an adder inside may hold them; RemoveCachedRecord
    // frees the empty ones later.
    ForEachCachedImage([&](Handle leaf, int32_t slot) {
        const Handle image = LevelSlot(leaf, slot);
        const uint8_t* bytes = CacheHandleData(image);
        if (image == resizing || IsCacheHandleLocked(image) || GetCacheHandleSize(image) < 2) return true;
        if ((bytes[0] & (kCachedImageModified | kCachedImageBeingWritten)) != 0 || bytes[1] > bound) return true;
        released += GetCacheBlockSpace(image);
        SetLevelSlot(leaf, slot, 0);
        DisposeCacheHandle(image);
        return released < wanted;
    });
    return released;
}

void AgeRecordCaches() {
    ForEachCachedImage([](Handle leaf, int32_t slot) {
        const Handle image = LevelSlot(leaf, slot);
        if (GetCacheHandleSize(image) >= 2 && CacheHandleData(image)[1] > 1) --CacheHandleData(image)[1];
        return true;
    });
}

namespace {

Handle NewIndexLevel(int16_t kind) {
    const Handle h = NewCacheHandle(kIndexLevelBytes, kind);
    if (h != 0) std::memset(CacheHandleData(h), 0, kIndexLevelBytes);
    return h;
}

bool IndexLevelEmpty(Handle level) {
    for (int32_t i = 0; i < kIndexLevelSlots; ++i)
        if (LevelSlot(level, i) != 0) return false;
    return true;
}

int32_t IndexSlots() {
    const Handle array = IndexCacheState().perIndex;
    return array == 0 ? 0 : GetCacheHandleSize(array) / 4;
}

Handle IndexRoot(int16_t index) {
    if (index < 1 || index > IndexSlots()) return 0;
    return LevelSlot(IndexCacheState().perIndex, index - 1);
}

bool ValidIndexPage(int32_t page, int16_t index) { return index >= 1 && page >= 0 && page < kMaxIndexPages; }

void RaiseIndexPageUse(Handle page) {
    if (GetCacheHandleSize(page) < 2) return;
    uint8_t* bytes = CacheHandleData(page);
    int16_t use = int16_t(mac::LoadLE16(bytes));
    use = use >= kIndexPageUseLimit ? kIndexPageUseReset : int16_t(use + 1);
    mac::StoreLE16(bytes, uint16_t(use));
}

void ReleaseIndexPage(Handle page) {
    if (IndexCacheState().release) {
        IndexCacheState().release(page);
    } else {
        DisposeCacheHandle(page);
    }
}

}  // namespace

Handle FindCachedIndexPage(int32_t page, int16_t index, bool countIt) {
    if (!ValidIndexPage(page, index)) return 0;
    const Handle root = IndexRoot(index);
    const Handle level = root ? LevelSlot(root, page / kIndexLevelSlots) : 0;
    const Handle found = level ? LevelSlot(level, page % kIndexLevelSlots) : 0;
    CacheStatistics& s = TheCacheStatistics();
    if (countIt) {
        ++s.lookups;
        ++s.indexPageLookups;
    }
    if (found != 0) {
        RaiseIndexPageUse(found);
        if (countIt) {
            ++s.hits;
            ++s.indexPageHits;
        }
    }
    return found;
}

bool AddCachedIndexPage(int32_t page, int16_t index, Handle pageHandle) {
    if (!ValidIndexPage(page, index) || pageHandle == 0) return false;
    IndexPageCacheState& state = IndexCacheState();
    if (state.perIndex == 0) {
        state.perIndex = NewCacheHandle(index * 4, kCacheKindIndexTableArray);
        if (state.perIndex == 0) return false;
        std::memset(CacheHandleData(state.perIndex), 0, size_t(index) * 4);
    } else if (IndexSlots() < index) {
        const int32_t had = IndexSlots();
        SetCacheHandleSize(state.perIndex, index * 4);
        if (GetCacheHandleSize(state.perIndex) != index * 4) return false;
        std::memset(CacheHandleData(state.perIndex) + had * 4, 0, size_t(index - had) * 4);
    }
    Handle root = IndexRoot(index);
    if (root == 0) {
        root = NewIndexLevel(kCacheKindIndexPageCache);
        if (root == 0) return false;
        SetLevelSlot(state.perIndex, index - 1, root);
    }
    Handle level = LevelSlot(root, page / kIndexLevelSlots);
    if (level == 0) {
        level = NewIndexLevel(kCacheKindIndexPageCache);
        if (level == 0) return false;
        SetLevelSlot(IndexRoot(index), page / kIndexLevelSlots, level);
    }
    const Handle old = LevelSlot(level, page % kIndexLevelSlots);
    if (old != 0 && old != pageHandle) ReleaseIndexPage(old);
    RaiseIndexPageUse(pageHandle);
    SetLevelSlot(level, page % kIndexLevelSlots, pageHandle);
    if (GetCacheHandleSize(pageHandle) > kIndexPageModifiedOffset &&
        CacheHandleData(pageHandle)[kIndexPageModifiedOffset] != 0)
        SetModified();
    return true;
}

void RemoveCachedIndexPage(int32_t page, int16_t index) {
    if (!ValidIndexPage(page, index)) return;
    const Handle root = IndexRoot(index);
    const Handle level = root ? LevelSlot(root, page / kIndexLevelSlots) : 0;
    if (level == 0) return;
    const Handle found = LevelSlot(level, page % kIndexLevelSlots);
    if (found != 0) ReleaseIndexPage(found);
    SetLevelSlot(level, page % kIndexLevelSlots, 0);
    SetModified();
    if (IndexLevelEmpty(level)) {
        DisposeCacheHandle(level);
        SetLevelSlot(IndexRoot(index), page / kIndexLevelSlots, 0);
        if (IndexLevelEmpty(IndexRoot(index))) {
            DisposeCacheHandle(IndexRoot(index));
            SetLevelSlot(IndexCacheState().perIndex, index - 1, 0);
        }
    }
}

void SetIndexPageRelease(void (*release)(Handle page)) { IndexCacheState().release = release; }

void DisposeIndexPageCache() {
    IndexPageCacheState& state = IndexCacheState();
    for (int16_t i = 1; i <= IndexSlots(); ++i) {
        const Handle root = IndexRoot(i);
        if (root == 0) continue;
        for (int32_t a = 0; a < kIndexLevelSlots; ++a) {
            const Handle level = LevelSlot(root, a);
            if (level == 0) continue;
            for (int32_t b = 0; b < kIndexLevelSlots; ++b)
                if (LevelSlot(level, b) != 0) ReleaseIndexPage(LevelSlot(level, b));
            DisposeCacheHandle(level);
        }
        DisposeCacheHandle(root);
    }
    if (state.perIndex != 0) DisposeCacheHandle(state.perIndex);
    state.perIndex = 0;
}

uint16_t RecordCacheAdder() { return CacheState().busy ? CacheState().adder : 0; }

void ResetRecordCaches() {
    CacheState() = RecordCacheState{};
    IndexCacheState() = IndexPageCacheState{};
}
