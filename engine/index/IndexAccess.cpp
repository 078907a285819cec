// The index table and index access (see IndexAccess.h).
#include "engine/index/IndexAccess.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "engine/cache/CacheFlush.h"
#include "engine/cache/CachePurge.h"
#include "engine/cache/CacheZone.h"
#include "engine/cache/ChangeJournal.h"
#include "engine/datafile/DataFileSpace.h"
#include "engine/index/IndexBuilding.h"
#include "engine/index/IndexChanges.h"
#include "engine/index/IndexCreation.h"
#include "engine/index/IndexKeys.h"
#include "engine/index/IndexPages.h"
#include "engine/index/IndexSearch.h"
#include "engine/index/IndexingProcess.h"
#include "engine/process/ProcessHooks.h"
#include "engine/process/ProcessRecords.h"
#include "engine/process/Scheduler.h"
#include "engine/records/RecordCaches.h"
#include "platform/toolbox/ByteOrder.h"

// Constant-initialized: read in place by the inline accessors.
constinit std::vector<IndexEntry> index_access::gEntries;
constinit uint16_t index_access::gLastProcess = 0;
constinit IndexAccessState* index_access::gLastAccess = nullptr;
constinit bool index_access::gIoError = false;
constinit int16_t index_access::gLastError = 0;

namespace {

struct IndexState {
    std::map<uint16_t, IndexAccessState> accesses;  // by process number
    IndexHooks hooks;
    bool hooksSet = false;
    // The kernel's end-of-process clean-up this layer's runs before.
    void (*previousCleanup)(int16_t slot) = nullptr;
};

// Inlined: the access and the index table are asked for many times a key.
[[gnu::always_inline]] inline IndexState& State() {
    static IndexState state;
    return state;
}

bool DefaultInTransaction() { return CurrentProcessInTransaction(); }
int32_t DefaultAllocate(int32_t size) { return AllocateDataFileSpace(size, 1, kAnySegment); }
void DefaultFree(int32_t address, int32_t size) { FreeDataFileSpace(address, size); }
void DefaultReport(int16_t category, int16_t error, int16_t index) {
    std::fprintf(stderr, "index %d: error %d (category %d)\n", index, error, category);
}
// A damaged index is rebuilt: its deletion is queued with the structure's
// pending changes.
void DefaultDamaged(int16_t index) { QueueIndexDeletion(index); }

constexpr IndexHooks kDefaultIndexHooks{DefaultInTransaction, DefaultAllocate, DefaultFree, DefaultReport,
                                        DefaultDamaged};

[[gnu::noinline]] void SetDefaultHooks(IndexState& s) {
    s.hooks = kDefaultIndexHooks;
    s.hooksSet = true;
}

// Inlined: every index access asks it.
[[gnu::always_inline]] inline const IndexHooks& Hooks() {
    IndexState& s = State();
    if (!s.hooksSet) [[unlikely]]
        SetDefaultHooks(s);
    return s.hooks;
}

IndexAddressEntry* AddressEntryOf(int16_t index) {
    IndexEntry* e = GetIndexEntry(index);
    return e ? &e->address : nullptr;
}

void ReleasePageBlock(Handle page) {
    // A pinned page stays with its users and goes when they release it.
    if (GetCacheHandleSize(page) >= kIndexPageHeaderSize && mac::LoadLE16(CacheHandleData(page) + kPageUseCount) > 0) {
        mac::StoreLE16(CacheHandleData(page) + kPagePriority, kUnlistedPagePriority);
        return;
    }
    DisposeCacheHandle(page);
}

// An ending process gives back the index it holds before its record goes,
// so that no other process waits for it for ever.
void EndProcessIndexCleanup(int16_t slot) {
    if (const TaskUserBasic* record = GetProcessRecordBySlot(slot)) ReleaseProcessIndexAccess(record->processNumber);
    if (auto previous = State().previousCleanup) {
        previous(slot);
        return;
    }
    ReleaseProcessRecord(slot);
    if (TaskUserBasic* record = GetProcessRecordBySlot(slot)) record->inUse = 0;
    RetireProcessRecord(slot);
}

}  // namespace

int16_t IndexPageCapacity(uint8_t fieldType, int16_t alphaLength) {
    int32_t key;
    switch (fieldType) {
        case 0: key = (alphaLength + 10) & ~1; break;
        case 1: key = 18; break;
        case 4: key = 14; break;
        case 6:
        case 8: key = 10; break;
        case 9:
        case 11: key = 12; break;
        case 25: key = 16; break;
        default: return 128;
    }
    int32_t capacity = std::clamp(4088 / (key + 4), 128, 256);
    if (capacity % 2 != 0) --capacity;
    return int16_t(capacity);
}

bool IndexableFieldType(uint8_t t) {
    return t == 0 || t == 1 || t == 4 || t == 6 || t == 8 || t == 9 || t == 11 || t == 24 || t == 25;
}

void ClearIndexTable() {
    for (int16_t i = 1; i <= IndexCount(); ++i) DropIndexAddressMemory(i);
    DisposeIndexPageCache();
    index_access::gEntries.clear();
}

int16_t AddIndexEntry(uint8_t keyType, int16_t alphaLength, const IndexFieldPath& path) {
    std::vector<IndexEntry>& entries = index_access::gEntries;
    IndexEntry entry;
    entry.address.directoryAddress = 0xFFFFFFFFu;
    entry.keyType = keyType;
    entry.half = uint8_t(IndexPageCapacity(keyType, alphaLength) / 2);
    entry.flags = kIndexHeaderChanged | kIndexToBeWritten;
    entry.path = path;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].keyType == kDeletedIndexType) {
            entries[i] = entry;
            return int16_t(i + 1);
        }
    }
    if (entries.size() >= 32767) return -1;
    entries.push_back(entry);
    return int16_t(entries.size());
}

// Out of line, so that the last process's answer costs no saved registers.
// Map entries stay where they are until erased.
[[gnu::noinline]] IndexAccessState& index_access::FindIndexAccess(uint16_t process) {
    gLastAccess = &State().accesses[process];
    gLastProcess = process;
    return *gLastAccess;
}

void SetIndexHooks(const IndexHooks& hooks) {
    Hooks();
    IndexHooks& h = State().hooks;
    if (hooks.inTransaction) h.inTransaction = hooks.inTransaction;
    if (hooks.allocateSpace) h.allocateSpace = hooks.allocateSpace;
    if (hooks.freeSpace) h.freeSpace = hooks.freeSpace;
    if (hooks.reportError) h.reportError = hooks.reportError;
    if (hooks.indexDamaged) h.indexDamaged = hooks.indexDamaged;
}

const IndexHooks& GetIndexHooks() { return Hooks(); }
const IndexHooks& DefaultIndexHooks() { return kDefaultIndexHooks; }

namespace {

// An index's entry as a change under way first finds it, put back when the
// change fails (its pages and addresses are put back by their own notes).
// Out of line: an access with no change under way saves no registers for it.
[[gnu::noinline]] void KeepIndexEntryForChange(int16_t index) {
    static ChangeMarks<int16_t> noted;
    if (!noted.Insert(index)) return;
    const IndexEntry& e = *GetIndexEntry(index);
    struct Kept {
        int32_t pageCount, blockCount;
        uint32_t directoryAddress;
        int16_t directoryChanged;
        int32_t root, firstFree;
        uint8_t flags;
        size_t dirtyPages;
    };
    const Kept kept{e.address.pageCount, e.address.blockCount, e.address.directoryAddress, e.address.directoryChanged,
                    e.root,         e.firstFree,           e.flags,                    e.dirtyPages.size()};
    NoteUndo([index, kept] {
        IndexEntry* now = GetIndexEntry(index);
        if (now == nullptr) return;
        now->address.pageCount = kept.pageCount;
        now->address.blockCount = kept.blockCount;
        now->address.directoryAddress = kept.directoryAddress;
        now->address.directoryChanged = kept.directoryChanged;
        now->root = kept.root;
        now->firstFree = kept.firstFree;
        now->flags = kept.flags;
        if (now->dirtyPages.size() > kept.dirtyPages) now->dirtyPages.resize(kept.dirtyPages);
    });
}

// Out of line, as the growth below: the wait.
[[gnu::noinline]] IndexEntry* WaitForIndex(int16_t index) {
    IndexEntry* entry;
    while ((entry = GetIndexEntry(index))->useMark >= kIndexInUse) YieldAbsolute();
    return entry;
}

// Out of line: an access outside a transaction saves no registers for the growth.
[[gnu::noinline]] void GrowTransactionTrees() {
    IndexAccessState& a = CurrentIndexAccess();
    const size_t words = size_t(IndexCount()) * 3;
    while (a.transactionTrees.size() < words) {
        a.transactionTrees.push_back(0);
        a.transactionTrees.push_back(kNoIndexPage);
        a.transactionTrees.push_back(kNoIndexPage);
    }
}

// Out of line: an access to a sound index saves no registers for the report.
[[gnu::noinline]] void ReportIndexDamaged(int16_t index) { Hooks().indexDamaged(index); }

}  // namespace

bool BeginTableIndexAccess(int16_t index) {
    IndexEntry* entry = GetIndexEntry(index);
    if (entry == nullptr || entry->keyType == kDeletedIndexType) return false;
    AdjustProcessBusyCount(int16_t(GetCurrentProcessNumber()), false);
    const bool transaction = Hooks().inTransaction();
    if (transaction) [[unlikely]]
        GrowTransactionTrees();
    // Nothing yields between the test and the mark, and nothing since the
    // look-up above adds an index: the entry the last test found is the one
    // to mark (a wait can let another process grow the table, so it looks
    // the entry up again).
    if (entry->useMark >= kIndexInUse) [[unlikely]]
        entry = WaitForIndex(index);
    entry->useMark = kIndexInUse;
    entry->holder = GetCurrentProcessNumber();
    if (ChangeJournalActive()) [[unlikely]]
        KeepIndexEntryForChange(index);
    IndexAccessState& a = CurrentIndexAccess();
    a.index = index;
    a.capacity = uint16_t(2 * entry->half);
    a.keyType = entry->keyType;
    a.stampPages = entry->address.pageCount;
    a.stampRoot = entry->root;
    a.stampFree = entry->firstFree;
    a.backwardReadAhead = 0;
    a.noPriority = 0;
    a.inTransaction = transaction;
    return true;
}

void EndTableIndexAccess() {
    IndexAccessState& a = CurrentIndexAccess();
    const int16_t index = int16_t(a.index < 0 ? -a.index : a.index);
    IndexEntry* entry = GetIndexEntry(index);
    if (entry == nullptr) return;
    if (entry->address.pageCount != a.stampPages || entry->root != a.stampRoot || entry->firstFree != a.stampFree)
        entry->flags |= kIndexHeaderChanged;
    entry->useMark = 0;
    entry->holder = 0;
    const bool damaged = entry->damaged != 0;
    a.index = 0;
    a.privateSwitch = 0;
    if (damaged) [[unlikely]]
        ReportIndexDamaged(index);
    AdjustProcessBusyCount(int16_t(GetCurrentProcessNumber()), true);
}

void ReleaseProcessIndexAccess(uint16_t process) {
    IndexState& s = State();
    for (IndexEntry& e : index_access::gEntries) {
        if (e.useMark >= kIndexInUse && e.holder == process) {
            e.useMark = 0;
            e.holder = 0;
        }
    }
    DisposeProcessIndexPages(process);
    s.accesses.erase(process);
    if (index_access::gLastProcess == process) index_access::gLastAccess = nullptr;
}

void ReportIndexError(int16_t error) {
    index_access::gIoError = true;
    index_access::gLastError = error;
    const int16_t index = CurrentIndexAccess().index;
    if (error == kIndexPageDamagedErr || error == kIndexPageCountErr || error == kIndexPageMissingErr) {
        if (IndexEntry* e = GetIndexEntry(index)) e->damaged = 1;
    }
    Hooks().reportError(kIndexErrorCategory, error, index);
}

void StartIndexes() {
    RecordTableHooks hooks = GetRecordTableHooks();
    hooks.indexEntry = AddressEntryOf;
    SetRecordTableHooks(hooks);
    SetIndexPageRelease(ReleasePageBlock);
    CachePurgeHooks purge = GetCachePurgeHooks();
    purge.purgeIndexPages = PurgeIndexPages;
    purge.ageIndexPages = AgeIndexPages;
    SetCachePurgeHooks(purge);
    InstallRecordStoreIndexing();
    SetCacheFlushStep(kFlushTableRecords, GatherIndexTable);
    ProcessHooks process = GetProcessHooks();
    if (process.endProcessCleanup != EndProcessIndexCleanup) {
        State().previousCleanup = process.endProcessCleanup;
        process.endProcessCleanup = EndProcessIndexCleanup;
        SetProcessHooks(process);
    }
}

void ResetIndexes() {
    ResetIndexSearch();
    ResetIndexBuilding();
    ResetIndexPages();
    ResetIndexChanges();
    ResetIndexing();
    if (GetCacheFlushStep(kFlushTableRecords) == GatherIndexTable) SetCacheFlushStep(kFlushTableRecords, nullptr);
    CachePurgeHooks purge = GetCachePurgeHooks();
    if (purge.purgeIndexPages == PurgeIndexPages) purge.purgeIndexPages = nullptr;
    if (purge.ageIndexPages == AgeIndexPages) purge.ageIndexPages = nullptr;
    SetCachePurgeHooks(purge);
    ProcessHooks process = GetProcessHooks();
    if (process.endProcessCleanup == EndProcessIndexCleanup) {
        process.endProcessCleanup = State().previousCleanup;
        SetProcessHooks(process);
    }
    State() = IndexState{};
    index_access::gEntries = {};
    index_access::gLastProcess = 0;
    index_access::gLastAccess = nullptr;
    ClearIndexIOError();
}
