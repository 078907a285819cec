// Record and index-page address tables (see RecordAddressTables.h). Both kinds
// share one engine: a directory of page addresses in the file, pages of
// 8-byte entries, an in-memory copy of each that is made when memory allows
// and a direct file path when it does not.
#include "engine/records/RecordAddressTables.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>
#include <optional>
#include <vector>

#include "engine/cache/CacheFlush.h"
#include "engine/cache/CachePurge.h"
#include "engine/cache/CacheSizing.h"
#include "engine/cache/CacheZone.h"
#include "engine/cache/ChangeJournal.h"
#include "engine/cache/RedoFile.h"
#include "engine/core/DataSegmentIO.h"
#include "engine/core/RecordLocks.h"
#include "engine/datafile/DataFileWrites.h"
#include "engine/process/ProcessRecords.h"
#include "engine/process/Scheduler.h"
#include "engine/records/RecordBuffers.h"
#include "engine/records/RecordCaches.h"
#include "engine/records/RecordImages.h"
#include "platform/toolbox/BlockChanges.h"
#include "platform/toolbox/ByteOrder.h"
#include "platform/toolbox/FileManager.h"
#include "toolbox/system/memory/CheckedMemory.h"

namespace {

// Internal result: a block could not be had on a run that may not write
// directly.
constexpr OSErr kNeedMemoryResult = 1;
constexpr int32_t kLockBitBytes = 4096;  // one bit a table (index) number
constexpr int16_t kReadAction = 20;
constexpr int16_t kWriteAction = 21;

struct RecordTablesState {
    RecordTableHooks hooks;
    CacheStatistics stats;
    uint8_t tableBitsA[kLockBitBytes] = {};
    uint8_t tableBitsB[kLockBitBytes] = {};
    uint8_t indexBitsA[kLockBitBytes] = {};
    uint8_t indexBitsB[kLockBitBytes] = {};
    bool ioError = false;
    int16_t lastError = 0;
};

// Made before any code runs, with no guard to test: every record look-up
// counts itself here.
constinit RecordTablesState gTablesState;
[[gnu::always_inline]] inline RecordTablesState& TablesState() { return gTablesState; }

// Moves whenever a page array, page block or directory copy is made, set,
// resized or let go, a table's page count is set or put back, and whenever
// an operation takes a table's bits: a slot found in memory and kept from
// before serves again only while it has not moved. Never reset, so a slot
// kept before a reset cannot meet its stamp again.
constinit uint32_t gShapeChanges = 0;
void NoteShapeChange() { ++gShapeChanges; }

// The two bits of a table (an index) for a whole operation, always in the
// same order. Held, they are a change under way: a flush asked for meanwhile
// (a purge's, when the table's memory grows in a full cache) would meet the
// table busy after gathering everything else, so it is put off at once.
class AddressTableBitLocks {
public:
    AddressTableBitLocks(uint8_t* first, uint8_t* second, int16_t number)
        : fFirst(first), fSecond(second), fNumber(number) {
        LockBitWaiting(fFirst, fNumber);
        LockBitWaiting(fSecond, fNumber);
        fWriting.emplace();
        NoteShapeChange();
    }
    ~AddressTableBitLocks() {
        ClearBitUnlessOwner(fSecond, fNumber);
        ClearBitUnlessOwner(fFirst, fNumber);
    }
    AddressTableBitLocks(const AddressTableBitLocks&) = delete;
    AddressTableBitLocks& operator=(const AddressTableBitLocks&) = delete;

private:
    uint8_t* fFirst;
    uint8_t* fSecond;
    int16_t fNumber;
    std::optional<WriteInProgressScope> fWriting;
};

// The table whose directory entry was last found, and where: a store asks
// for its table's entry at several steps, and a replay or a method stores
// record after record of one table. It serves while the hook answers the
// same directory and that block lies where it lay, as large as it was: no
// block changed since, or its own block is seen there at that size (a store
// frees other blocks at every record, which moves none of the others); the
// count it states is read again, as a look-up would.
struct KeptTableEntry {
    Handle directory = 0;
    uint64_t changes = 0;
    uint8_t* bytes = nullptr;
    int32_t size = 0;
    int16_t table = 0;
    bool inZone = false;
};
constinit KeptTableEntry gKeptTableEntry;

// The directory looked up, past the kept entry, out of line.
[[gnu::noinline]] uint8_t* TableEntryLookedUp(int16_t table, Handle directory) {
    if (directory == 0 || table < 1) return nullptr;
    const int32_t at = kTableDirectoryHeaderSize + kTableDirectoryEntrySize * (table - 1);
    KeptTableEntry& kept = gKeptTableEntry;
    const mac::HandleBytes block = SizedCacheBlock(directory);
    uint8_t* bytes = block.data;
    const int32_t held = block.size;
    if (bytes == nullptr || held < kTableDirectoryHeaderSize) return nullptr;
    const int32_t count = int16_t(mac::LoadLE16(bytes));
    if (table > count || at + kTableDirectoryEntrySize > held) return nullptr;
    kept = KeptTableEntry{directory, mac::BlockChanges(), bytes, held, table, IsCacheZoneHandle(directory)};
    return bytes + at;
}

// Whether the kept directory's block still lies where it was found, as large
// as it was: asked of the block itself once blocks changed, and the changes
// it has seen noted then.
[[gnu::always_inline]] inline bool KeptDirectoryStands(KeptTableEntry& kept) {
    const uint64_t changes = mac::BlockChanges();
    if (kept.changes == changes) return true;
    const std::span<uint8_t> block = CheckedCacheBlock(kept.directory);
    if (block.data() != kept.bytes || int32_t(block.size()) != kept.size) return false;
    kept.changes = changes;
    return true;
}

// Asked several times for every record stored and found. A kept table is one of 1 and up, its
// directory never 0.
uint8_t* TableEntryBytes(int16_t table) {
    const Handle directory = GetDataFileHooks().tableDirectory();
    KeptTableEntry& kept = gKeptTableEntry;
    if (kept.table == table && kept.directory == directory && directory != 0 && KeptDirectoryStands(kept) &&
        table <= int16_t(mac::LoadLE16(kept.bytes))) {
        // The error word as the size query leaves it.
        if (kept.inZone)
            SetLastToolboxError(uint16_t(mac::noErr));
        else
            mac::detail::gHandleTable.lastError = mac::noErr;
        return kept.bytes + kTableDirectoryHeaderSize + kTableDirectoryEntrySize * (table - 1);
    }
    return TableEntryLookedUp(table, directory);
}

int32_t TableField(int16_t table, int32_t offset) {
    const uint8_t* entry = TableEntryBytes(table);
    return entry == nullptr ? 0 : int32_t(mac::LoadLE32(entry + offset));
}

// The tables a change under way has noted: their first change in it keeps
// what they held. A bit a table number, the ones set listed so that the
// next change clears only them: every record stored notes its table once,
// as the first step of its change, and a validation may note hundreds.
class NotedTableMarks {
public:
    constexpr NotedTableMarks() = default;
    // True the first time the running change notes the table (1 and up).
    bool Insert(int16_t table) {
        if (fGeneration != ChangeGeneration()) Renew();
        const size_t at = size_t(uint16_t(table));
        const uint8_t bit = uint8_t(1u << (at & 7));
        if ((fBits[at >> 3] & bit) != 0) return false;
        fSet.push_back(table);
        fBits[at >> 3] = uint8_t(fBits[at >> 3] | bit);
        return true;
    }

private:
    void Renew() {
        fGeneration = ChangeGeneration();
        for (const int16_t t : fSet) fBits[size_t(uint16_t(t)) >> 3] = 0;
        fSet.clear();
    }
    uint32_t fGeneration = 0;
    std::array<uint8_t, 8192> fBits{};
    std::vector<int16_t> fSet;
};

// Constant-initialized and never destroyed: no guard at each record's look,
// and nothing run at exit finds the marks gone.
union NotedTablesStorage {
    constexpr NotedTablesStorage() : marks() {}
    ~NotedTablesStorage() {}
    NotedTableMarks marks;
};
constinit NotedTablesStorage gNotedTables;

// A table's entry of the directory, kept by a change under way at its
// first change in it and put back when the change fails; its count of
// records is then counted again.
void KeepTableEntryForChange(int16_t table, const uint8_t* entry) {
    if (!ChangeJournalActive() || !gNotedTables.marks.Insert(table)) return;
    std::array<uint8_t, kTableDirectoryEntrySize> before;
    std::memcpy(before.data(), entry, before.size());
    NoteUndo([table, before] {
        if (uint8_t* now = TableEntryBytes(table)) std::memcpy(now, before.data(), before.size());
        NoteShapeChange();
        auto runtime = TablesState().hooks.runtimeEntry;
        if (TableRuntimeEntry* r = runtime ? runtime(table) : nullptr) r->cachedRecordCount = -1;
    });
}

// The free head a store's unlink moves off its number, put back when the
// change fails: the number heads the chain again. Only the head is kept, and
// the table is not marked as noted, so that a later change of its entry in
// the same change keeps the entry as it stands then (put back before this).
// Its count of records is counted again, as for the whole entry.
void PutBackFreeHead(int16_t table, int32_t head) {
    if (uint8_t* now = TableEntryBytes(table)) mac::StoreLE32(now + kTableFreeHeadOffset, uint32_t(head));
    NoteShapeChange();
    auto runtime = TablesState().hooks.runtimeEntry;
    if (TableRuntimeEntry* r = runtime ? runtime(table) : nullptr) r->cachedRecordCount = -1;
}

void SetTableField(int16_t table, int32_t offset, int32_t value) {
    if (uint8_t* entry = TableEntryBytes(table)) {
        KeepTableEntryForChange(table, entry);
        mac::StoreLE32(entry + offset, uint32_t(value));
    }
}

bool FileIsNative() { return TheDataFile().native; }

void ToMachineOrder(uint8_t* data, int32_t words) {
    if (!FileIsNative()) mac::SwapU32Array(data, words);
}

bool UsableAddress(uint32_t address) {
    return int32_t(address) > 0 && address != kUnsetDataAddress1 && address != kUnsetDataAddress2;
}

// Keeps a cache block in place while a file call reads into or writes from it.
class CacheBlockLock {
public:
    explicit CacheBlockLock(Handle h) : fHandle(h), fWasLocked(IsCacheHandleLocked(h)) { LockCacheHandle(h); }
    ~CacheBlockLock() {
        if (!fWasLocked) UnlockCacheHandle(fHandle);
    }
    CacheBlockLock(const CacheBlockLock&) = delete;
    CacheBlockLock& operator=(const CacheBlockLock&) = delete;
    uint8_t* Data() const { return CacheHandleData(fHandle); }

private:
    Handle fHandle;
    bool fWasLocked;
};

// Resizes a cache block; false (block unchanged) when it cannot.
bool ResizeCacheBlock(Handle h, int32_t size) {
    NoteShapeChange();
    SetCacheHandleSize(h, size);
    return GetCacheHandleSize(h) == size;
}

// A new zeroed cache block, or 0.
Handle NewClearedCacheBlock(int32_t size, int16_t kind) {
    const Handle h = NewCacheHandle(size, kind);
    if (h != 0 && size > 0) std::memset(CacheHandleData(h), 0, size_t(size));
    return h;
}

OSErr LastError() { return OSErr(int16_t(LastToolboxError())); }

// Writes count words (machine order) at address + offset in the file's order.
OSErr WriteWordsAt(uint32_t address, int32_t offset, const uint8_t* words, int32_t count) {
    const int32_t bytes = count * 4;
    uint8_t small[kAddressEntrySize];
    std::vector<uint8_t> large;
    uint8_t* out = small;
    if (bytes > int32_t(sizeof small)) {
        large.resize(size_t(bytes));
        out = large.data();
    }
    std::memcpy(out, words, size_t(bytes));
    if (!FileIsNative()) mac::SwapU32Array(out, count);
    SeekDataSegment(address, offset);
    if (LastError() != mac::noErr) return LastError();
    WriteFileChecked(out, bytes, TheDataFile().currentDataFile);
    return LastError();
}

OSErr ReadWordsAt(uint32_t address, int32_t offset, uint8_t* words, int32_t count) {
    OSErr err = ReadStoredData(words, address, offset, count * 4);
    if (err == mac::noErr) ToMachineOrder(words, count);
    return err;
}

// The file stops claiming to be clean before its tables get ahead of the
// blocks they name; when it cannot, nothing is written.
// Its effects are in no redo file: a note there first tells an opening after
// a cut to rebuild the indexes.
OSErr BeforeDirectWrite() {
    if (const OSErr noted = LeaveRedoNote(); noted != mac::noErr) return noted;
    return MarkDataFileDirty();
}

// One address table as the shared code sees it: the counts in the file's
// records and the in-memory copies, read afresh on each call since the
// records they live in may move.
class AddressTableView {
public:
    virtual ~AddressTableView() = default;
    virtual int32_t PerPage() const = 0;
    virtual int32_t MaxPages() const = 0;
    virtual int16_t OutsideError() const = 0;
    virtual int16_t PageKind() const = 0;
    virtual int32_t EntryCount() const = 0;
    virtual int32_t PageCount() const = 0;
    virtual void SetPageCount(int32_t count) = 0;
    virtual uint32_t DirectoryAddress() const = 0;
    virtual void SetDirectoryAddress(uint32_t address) = 0;
    virtual Handle Directory() const = 0;
    virtual void SetDirectory(Handle h) = 0;
    virtual Handle Pages() const = 0;
    virtual void SetPages(Handle h) = 0;
    virtual void SetDirectoryChanged(bool changed) = 0;
    virtual bool DirectoryChanged() const = 0;
    virtual void CountPageLookup(bool hit) = 0;
    // Which table (or index) the view is of, for a change to find it again.
    virtual bool OfIndex() const = 0;
    virtual int16_t Number() const = 0;

    int32_t PageBytes() const { return PerPage() * kAddressEntrySize; }
    // Entries of page p that the count reaches (all of them but on the last).
    int32_t EntriesInPage(int32_t page) const {
        const int32_t count = EntryCount();
        if (count <= 0) return 0;
        const int32_t last = (count - 1) / PerPage();
        if (page < last) return PerPage();
        if (page > last) return 0;
        return (count - 1) % PerPage() + 1;
    }
};

class RecordTableView final : public AddressTableView {
public:
    explicit RecordTableView(int16_t table) : fTable(table) {}
    int32_t PerPage() const override { return kRecordPageEntries; }
    int32_t MaxPages() const override { return kRecordDirectoryPages; }
    int16_t OutsideError() const override { return kRecordOutsideTableErr; }
    int16_t PageKind() const override { return kCacheKindAddressTablePage; }
    int32_t EntryCount() const override { return TableField(fTable, kTableSlotCountOffset); }
    // Read once a view: while an operation holds the table's bits only its
    // own SetPageCount changes the count, and each write and read asks for
    // it several times.
    int32_t PageCount() const override {
        if (fPageCount < 0) fPageCount = TableField(fTable, kTablePageCountOffset);
        return fPageCount;
    }
    void SetPageCount(int32_t count) override {
        NoteShapeChange();
        SetTableField(fTable, kTablePageCountOffset, count);
        fPageCount = -1;
    }
    uint32_t DirectoryAddress() const override { return uint32_t(TableField(fTable, kTableDirectoryAddressOffset)); }
    void SetDirectoryAddress(uint32_t a) override { SetTableField(fTable, kTableDirectoryAddressOffset, int32_t(a)); }
    Handle Directory() const override { return Runtime() ? Runtime()->directoryCopy : 0; }
    void SetDirectory(Handle h) override {
        NoteShapeChange();
        if (TableRuntimeEntry* r = Runtime()) r->directoryCopy = h;
    }
    Handle Pages() const override { return Runtime() ? Runtime()->loadedPages : 0; }
    void SetPages(Handle h) override {
        NoteShapeChange();
        if (TableRuntimeEntry* r = Runtime()) r->loadedPages = h;
    }
    void SetDirectoryChanged(bool changed) override {
        if (TableRuntimeEntry* r = Runtime()) r->directoryChanged = changed ? 1 : 0;
    }
    bool DirectoryChanged() const override { return Runtime() && Runtime()->directoryChanged != 0; }
    void CountPageLookup(bool hit) override {
        CacheStatistics& s = TablesState().stats;
        ++s.lookups;
        ++s.addressPageLookups;
        if (hit) {
            ++s.hits;
            ++s.addressPageHits;
        }
    }
    bool OfIndex() const override { return false; }
    int16_t Number() const override { return fTable; }
    // Many lookups that found their page, counted at once.
    void CountPageHits(uint32_t n) {
        CacheStatistics& s = TablesState().stats;
        s.lookups += n;
        s.addressPageLookups += n;
        s.hits += n;
        s.addressPageHits += n;
    }

private:
    // Asked once a view: an operation reads the page array many times, and
    // nothing it runs makes or drops the table's runtime entry.
    TableRuntimeEntry* Runtime() const {
        if (!fRuntimeKnown) {
            auto hook = TablesState().hooks.runtimeEntry;
            fRuntime = hook ? hook(fTable) : nullptr;
            fRuntimeKnown = true;
        }
        return fRuntime;
    }
    int16_t fTable;
    mutable bool fRuntimeKnown = false;
    mutable TableRuntimeEntry* fRuntime = nullptr;
    mutable int32_t fPageCount = -1;  // below 0: not read yet
};

class IndexTableView final : public AddressTableView {
public:
    explicit IndexTableView(int16_t index) : fIndex(index) {}
    int32_t PerPage() const override { return kIndexBlockEntries; }
    int32_t MaxPages() const override { return kMaxIndexPages / kIndexBlockEntries; }
    int16_t OutsideError() const override { return kIndexPageDamagedErr; }
    int16_t PageKind() const override { return kCacheKindIndexTableBlock; }
    int32_t EntryCount() const override { return Entry() ? Entry()->pageCount : 0; }
    int32_t PageCount() const override { return Entry() ? Entry()->blockCount : 0; }
    void SetPageCount(int32_t count) override {
        if (IndexAddressEntry* e = Entry()) e->blockCount = count;
    }
    uint32_t DirectoryAddress() const override { return Entry() ? Entry()->directoryAddress : 0; }
    void SetDirectoryAddress(uint32_t a) override {
        if (IndexAddressEntry* e = Entry()) e->directoryAddress = a;
    }
    Handle Directory() const override { return Entry() ? Entry()->directoryCopy : 0; }
    void SetDirectory(Handle h) override {
        if (IndexAddressEntry* e = Entry()) e->directoryCopy = h;
    }
    Handle Pages() const override { return Entry() ? Entry()->loadedBlocks : 0; }
    void SetPages(Handle h) override {
        if (IndexAddressEntry* e = Entry()) e->loadedBlocks = h;
    }
    void SetDirectoryChanged(bool changed) override {
        if (IndexAddressEntry* e = Entry()) e->directoryChanged = changed ? 1 : 0;
    }
    bool DirectoryChanged() const override { return Entry() && Entry()->directoryChanged != 0; }
    void CountPageLookup(bool hit) override {
        CacheStatistics& s = TablesState().stats;
        ++s.lookups;
        ++s.indexBlockLookups;
        if (hit) {
            ++s.hits;
            ++s.indexBlockHits;
        }
    }
    bool OfIndex() const override { return true; }
    int16_t Number() const override { return fIndex; }

private:
    IndexAddressEntry* Entry() const {
        auto hook = TablesState().hooks.indexEntry;
        return hook ? hook(fIndex) : nullptr;
    }
    int16_t fIndex;
};

int32_t HandleCount(Handle h) { return h == 0 ? 0 : GetCacheHandleSize(h) / 4; }

// A page block: the page's own word (its address while changed, else 0),
// the entries, and in its last word how many of those bytes the page holds
// (own word included), which is what goes to the file. The block may have
// room between the two to grow into without moving: a full cache would
// otherwise move (and purge for) the whole page at every step of growth,
// while the file keeps taking the page in its 512-byte steps.
constexpr int32_t kPageTrailerBytes = 4;

[[gnu::always_inline]] inline int32_t StoredBytesOf(const mac::HandleBytes& block) {
    if (block.data == nullptr || block.size < 4 + kPageTrailerBytes) return 0;
    return int32_t(mac::LoadLE32(block.data + block.size - kPageTrailerBytes));
}
[[gnu::always_inline]] inline int32_t PageStoredBytes(Handle block) { return StoredBytesOf(SizedCacheBlock(block)); }
void SetPageStoredBytes(Handle block, int32_t stored) {
    const int32_t size = GetCacheHandleSize(block);
    assert(stored >= 4 && stored <= size - kPageTrailerBytes);
    mac::StoreLE32(CacheHandleData(block) + size - kPageTrailerBytes, uint32_t(stored));
}
// The entries of a page block the page holds, at most a page's.
int32_t StoredEntries(const AddressTableView& view, Handle block) {
    return std::min((PageStoredBytes(block) - 4) / kAddressEntrySize, view.PerPage());
}
// A page block holding stored bytes, or 0.
Handle NewPageBlock(int32_t stored, int16_t kind) {
    const Handle block = NewCacheHandle(stored + kPageTrailerBytes, kind);
    if (block != 0) SetPageStoredBytes(block, stored);
    return block;
}
// The bytes a page's block holds once it reaches entry: the 512-byte steps
// of the page as it is stored.
constexpr int32_t StepGrownBytes(int32_t pageBytes, int32_t entry) {
    const int32_t needed = 4 + (entry + 1) * kAddressEntrySize;
    return std::max(needed, std::min((entry * kAddressEntrySize + 528) / 512 * 512, 4 + pageBytes));
}
int32_t StepGrownBytes(const AddressTableView& view, int32_t entry) { return StepGrownBytes(view.PageBytes(), entry); }
// Makes the page block hold grown bytes (the new ones 0xFF), its room
// doubling, up to a whole page, when it has none left; false (the block
// unchanged) when memory is out.
bool GrowPageBlock(const AddressTableView& view, Handle block, int32_t grown) {
    const int32_t have = PageStoredBytes(block);
    assert(grown > have);
    const int32_t room = GetCacheHandleSize(block) - kPageTrailerBytes;
    if (room < grown) {
        // The last step of less than 512 bytes takes the whole page at once.
        const int32_t whole = 4 + view.PageBytes();
        int32_t wanted = std::min(std::max(grown, 2 * room), whole);
        if (whole - wanted < 512) wanted = whole;
        if (!ResizeCacheBlock(block, wanted + kPageTrailerBytes)) return false;
    }
    std::memset(CacheHandleData(block) + have, 0xFF, size_t(grown - have));
    SetPageStoredBytes(block, grown);
    return true;
}

Handle PageAt(const AddressTableView& view, int32_t page) {
    const Handle pages = view.Pages();
    if (page < 0 || pages == 0) return 0;
    // One look at the array: every address read and written comes here.
    const mac::HandleBytes array = SizedCacheBlock(pages);
    if (page >= array.size / 4) return 0;
    return Handle(mac::LoadLE32(array.data + 4 * page));
}

void SetPageAt(AddressTableView& view, int32_t page, Handle h) {
    NoteShapeChange();
    const Handle pages = view.Pages();
    assert(page >= 0 && page < HandleCount(pages));
    mac::StoreLE32(CacheHandleData(pages) + 4 * page, h);
}

// Runs body on the view of a table (an index) found again.
template <typename Body>
void WithView(bool ofIndex, int16_t number, Body body) {
    if (ofIndex) {
        IndexTableView view(number);
        body(view);
    } else {
        RecordTableView view(number);
        body(view);
    }
}

// An entry about to be written in its page's block, kept by a change under
// way: its eight bytes and the page's own word go back when it fails.
using KeptAddressEntry = std::array<uint8_t, 4 + kAddressEntrySize>;

KeptAddressEntry AddressEntryAsItIs(const AddressTableView& view, int32_t number, const uint8_t* block) {
    const int32_t entry = number % view.PerPage();
    KeptAddressEntry before;
    std::memcpy(before.data(), block, 4);
    std::memcpy(before.data() + 4, block + 4 + entry * kAddressEntrySize, kAddressEntrySize);
    return before;
}

void PutBackAddressEntry(AddressTableView& v, int32_t number, const KeptAddressEntry& before) {
    const int32_t at = number % v.PerPage();
    const Handle h = PageAt(v, number / v.PerPage());
    if (h == 0 || PageStoredBytes(h) < 4 + (at + 1) * kAddressEntrySize) return;
    uint8_t* p = CacheHandleData(h);
    std::memcpy(p, before.data(), 4);
    std::memcpy(p + 4 + at * kAddressEntrySize, before.data() + 4, kAddressEntrySize);
}

void KeepAddressEntryForChange(const AddressTableView& view, int32_t number, const uint8_t* block) {
    if (!ChangeJournalActive()) return;
    NoteUndo([ofIndex = view.OfIndex(), id = view.Number(), number, before = AddressEntryAsItIs(view, number, block)] {
        WithView(ofIndex, id, [&](AddressTableView& v) { PutBackAddressEntry(v, number, before); });
    });
}

// A page made by a change under way goes again when it fails, and the
// directory is as long (and as changed) as before. Its count and space are
// put back by their own notes.
void KeepCreatedPageForChange(const AddressTableView& view, int32_t page, int32_t directoryBytes,
                              bool directoryChanged) {
    if (!ChangeJournalActive()) return;
    NoteUndo([ofIndex = view.OfIndex(), id = view.Number(), page, directoryBytes, directoryChanged] {
        WithView(ofIndex, id, [&](AddressTableView& v) {
            if (page < HandleCount(v.Pages())) {
                if (const Handle h = PageAt(v, page); h != 0) {
                    SetPageAt(v, page, 0);
                    DisposeCacheHandle(h);
                }
            }
            if (const Handle d = v.Directory(); d != 0) {
                if (GetCacheHandleSize(d) > directoryBytes) ResizeCacheBlock(d, directoryBytes);
                v.SetDirectoryChanged(directoryChanged);
            }
        });
    });
}

// The loaded-page array, made or grown (zeroed) to cover the page count;
// false when memory is out (the old array stays).
bool EnsurePageArray(AddressTableView& view, int32_t pages) {
    Handle array = view.Pages();
    const int32_t have = HandleCount(array);
    if (array != 0 && have >= pages) return true;
    const int32_t bytes = std::max(pages, 1) * 4;
    if (array == 0) {
        array = NewClearedCacheBlock(bytes, kCacheKindAddressTableDirectory);
        if (array == 0) return false;
        view.SetPages(array);
        if (view.Pages() == array) return true;
        DisposeCacheHandle(array);  // no entry to hold it
        return false;
    }
    if (!ResizeCacheBlock(array, bytes)) return false;
    std::memset(CacheHandleData(array) + have * 4, 0, size_t(bytes - have * 4));
    return true;
}

// Loads the directory when missing; *out 0 when no block can be had.
OSErr LoadDirectory(AddressTableView& view, Handle* out) {
    *out = view.Directory();
    if (*out != 0) return mac::noErr;
    const int32_t pages = view.PageCount();
    const Handle directory = NewCacheHandle(std::max(pages, 0) * 4, kCacheKindAddressTableDirectory);
    if (directory == 0) return mac::noErr;
    OSErr err = mac::noErr;
    if (pages > 0) {
        CacheBlockLock lock(directory);
        err = ReadWordsAt(view.DirectoryAddress(), 0, lock.Data(), pages);
    }
    if (err != mac::noErr) {
        DisposeCacheHandle(directory);
        return err;
    }
    view.SetDirectory(directory);
    if (view.Directory() != directory) {
        DisposeCacheHandle(directory);  // no entry to hold it
        return mac::noErr;
    }
    *out = directory;
    return mac::noErr;
}

// The data address of page p: from the directory in memory, loading it when
// memory allows, else read from the file's directory.
OSErr PageAddress(AddressTableView& view, int32_t page, uint32_t* address) {
    if (page < 0 || page >= view.PageCount()) return view.OutsideError();
    Handle directory = 0;
    OSErr err = LoadDirectory(view, &directory);
    if (err != mac::noErr) return err;
    if (directory != 0) {
        if (page >= HandleCount(directory)) return view.OutsideError();
        *address = mac::LoadLE32(CacheHandleData(directory) + 4 * page);
        return mac::noErr;
    }
    uint8_t word[4];
    err = ReadWordsAt(view.DirectoryAddress(), 4 * page, word, 1);
    if (err == mac::noErr) *address = mac::LoadLE32(word);
    return err;
}

// Reads a page into a new block; *out 0 when no block can be had. A read
// that meets the end of the file is tried once more from the segment's
// recorded end when retryAtEnd is set.
OSErr LoadPage(AddressTableView& view, int32_t page, Handle* out, bool retryAtEnd) {
    *out = 0;
    uint32_t address = 0;
    OSErr err = PageAddress(view, page, &address);
    if (err != mac::noErr) return err;
    if (!UsableAddress(address)) return view.OutsideError();
    const int32_t entries = view.EntriesInPage(page);
    const Handle block = NewPageBlock(4 + entries * kAddressEntrySize, view.PageKind());
    if (block == 0) return mac::noErr;
    {
        CacheBlockLock lock(block);
        mac::StoreLE32(lock.Data(), 0);
        err = ReadWordsAt(address, 0, lock.Data() + 4, entries * 2);
        if (err == mac::eofErr && retryAtEnd) {
            DataFileContext& data = TheDataFile();
            const int32_t segment = int32_t(address & 63);
            if (size_t(segment) < data.segments.size()) {
                SetFilePositionChecked(data.segments[size_t(segment)].size, data.segments[size_t(segment)].fileRef);
                err = ReadWordsAt(address, 0, lock.Data() + 4, entries * 2);
            }
        }
    }
    if (err != mac::noErr) {
        DisposeCacheHandle(block);
        return err;
    }
    *out = block;
    return mac::noErr;
}

// Entry e of a page block, when the block reaches it.
bool ReadBlockEntry(Handle block, int32_t entry, int32_t* address, int32_t* size) {
    if (4 + (entry + 1) * kAddressEntrySize > PageStoredBytes(block)) return false;
    const uint8_t* p = CacheHandleData(block) + 4 + entry * kAddressEntrySize;
    *address = int32_t(mac::LoadLE32(p));
    *size = int32_t(mac::LoadLE32(p + 4));
    return true;
}

OSErr ReadAddressEntry(AddressTableView& view, int32_t number, int32_t* address, int32_t* size) {
    const int32_t page = number / view.PerPage();
    const int32_t entry = number % view.PerPage();
    if (page >= view.PageCount()) return view.OutsideError();
    const bool haveArray = EnsurePageArray(view, view.PageCount());
    Handle block = haveArray ? PageAt(view, page) : 0;
    view.CountPageLookup(block != 0);
    if (block == 0 && haveArray) {
        const OSErr err = LoadPage(view, page, &block, false);
        if (err != mac::noErr) return err;
        if (block != 0) SetPageAt(view, page, block);
    }
    if (block != 0) {
        if (!ReadBlockEntry(block, entry, address, size)) {
            // A slot given out after the page was read and not yet written.
            *address = -1;
            *size = 0;
        }
        return mac::noErr;
    }
    uint32_t pageAddress = 0;
    OSErr err = PageAddress(view, page, &pageAddress);
    if (err != mac::noErr) return err;
    uint8_t words[kAddressEntrySize];
    err = ReadWordsAt(pageAddress, entry * kAddressEntrySize, words, 2);
    if (err != mac::noErr) return err;
    *address = int32_t(mac::LoadLE32(words));
    *size = int32_t(mac::LoadLE32(words + 4));
    return mac::noErr;
}

// Writes the whole in-memory directory to the file and lets it go.
OSErr SpillDirectory(AddressTableView& view) {
    const Handle directory = view.Directory();
    if (directory == 0) return mac::noErr;
    OSErr err = mac::noErr;
    if (view.DirectoryChanged()) {
        if (const OSErr mark = BeforeDirectWrite(); mark != mac::noErr) return mark;
        CacheBlockLock lock(directory);
        err = WriteWordsAt(view.DirectoryAddress(), 0, lock.Data(), HandleCount(directory));
        if (err != mac::noErr) return err;
        view.SetDirectoryChanged(false);
    }
    view.SetDirectory(0);
    DisposeCacheHandle(directory);
    return err;
}

// Writes a changed page block whole to its address and drops it.
OSErr SpillPage(AddressTableView& view, int32_t page) {
    const Handle block = PageAt(view, page);
    if (block == 0) return mac::noErr;
    const uint32_t own = mac::LoadLE32(CacheHandleData(block));
    if (own != 0) {
        const int32_t entries = StoredEntries(view, block);
        if (const OSErr mark = BeforeDirectWrite(); mark != mac::noErr) return mark;
        CacheBlockLock lock(block);
        const OSErr err = WriteWordsAt(own, 0, lock.Data() + 4, entries * 2);
        if (err != mac::noErr) return err;
    }
    SetPageAt(view, page, 0);
    DisposeCacheHandle(block);
    return mac::noErr;
}

// Makes page `page` (= the page count): file space, the directory entry and
// a first block when memory allows.
OSErr CreatePage(AddressTableView& view, int32_t page, bool direct, bool* wroteDirect) {
    assert(page == view.PageCount());
    // Memory first, so that a run that must give up has taken no file space.
    Handle directory = 0;
    OSErr err = LoadDirectory(view, &directory);
    if (err != mac::noErr) return err;
    if (directory == 0 && !direct) return kNeedMemoryResult;
    const int32_t oldDirectoryBytes = directory ? GetCacheHandleSize(directory) : 0;
    const bool directoryWasChanged = view.DirectoryChanged();
    if (directory != 0) {
        if (!ResizeCacheBlock(directory, (page + 1) * 4)) {
            if (!direct) return kNeedMemoryResult;
            err = SpillDirectory(view);
            if (err != mac::noErr) return err;
            directory = 0;
        }
    }
    const bool haveArray = EnsurePageArray(view, page + 1);
    if (!haveArray && !direct) {
        if (directory) ResizeCacheBlock(directory, oldDirectoryBytes);
        return kNeedMemoryResult;
    }
    Handle block = haveArray ? NewPageBlock(4 + kAddressEntrySize, view.PageKind()) : 0;
    if (block == 0 && !direct) {
        if (directory) ResizeCacheBlock(directory, oldDirectoryBytes);
        return kNeedMemoryResult;
    }
    auto giveBack = [&] {
        if (block) DisposeCacheHandle(block);
        if (directory) ResizeCacheBlock(directory, oldDirectoryBytes);
    };
    const DataFileHooks& file = GetDataFileHooks();
    if (!UsableAddress(view.DirectoryAddress())) {
        uint32_t at = 0;
        if (!file.allocateSpace(view.MaxPages() * 4, &at)) {
            giveBack();
            return mac::dskFulErr;
        }
        view.SetDirectoryAddress(at);
    }
    uint32_t address = 0;
    if (!file.allocateSpace(view.PageBytes(), &address) || !UsableAddress(address)) {
        giveBack();
        return mac::dskFulErr;
    }
    if (directory != 0) {
        mac::StoreLE32(CacheHandleData(directory) + 4 * page, address);
        view.SetDirectoryChanged(true);
    } else {
        if (const OSErr mark = BeforeDirectWrite(); mark != mac::noErr) {
            giveBack();
            return mark;
        }
        uint8_t word[4];
        mac::StoreLE32(word, address);
        err = WriteWordsAt(view.DirectoryAddress(), 4 * page, word, 1);
        if (err != mac::noErr) {
            giveBack();
            return err;
        }
        *wroteDirect = true;
    }
    view.SetPageCount(page + 1);
    if (block != 0) {
        uint8_t* p = CacheHandleData(block);
        mac::StoreLE32(p, address);
        std::memset(p + 4, 0xFF, kAddressEntrySize);
        SetPageAt(view, page, block);
    }
    KeepCreatedPageForChange(view, page, oldDirectoryBytes, directoryWasChanged);
    return mac::noErr;
}

OSErr WriteAddressEntry(AddressTableView& view, int32_t number, int32_t address, int32_t size, bool direct,
                        bool* wroteDirect) {
    const int32_t page = number / view.PerPage();
    const int32_t entry = number % view.PerPage();
    // The directory holds MaxPages pages: nothing is ever written past it.
    if (page >= view.MaxPages()) return view.OutsideError();
    if (!EnsurePageArray(view, view.PageCount()) && !direct) return kNeedMemoryResult;
    while (view.PageCount() <= page) {
        const int32_t before = view.PageCount();
        const OSErr err = CreatePage(view, before, direct, wroteDirect);
        if (err != mac::noErr) return err;
        if (view.PageCount() <= before) return view.OutsideError();
    }
    Handle block = PageAt(view, page);
    const bool arrayCovers = page < HandleCount(view.Pages());
    if (block == 0 && arrayCovers) {
        const OSErr err = LoadPage(view, page, &block, true);
        if (err != mac::noErr) return err;
        if (block != 0) SetPageAt(view, page, block);
    }
    if (block != 0) {
        const int32_t needed = 4 + (entry + 1) * kAddressEntrySize;
        if (PageStoredBytes(block) < needed && !GrowPageBlock(view, block, StepGrownBytes(view, entry))) {
            if (!direct) return kNeedMemoryResult;
            const OSErr err = SpillPage(view, page);
            if (err != mac::noErr) return err;
            block = 0;
        }
    }
    uint32_t pageAddress = 0;
    OSErr err = PageAddress(view, page, &pageAddress);
    if (err != mac::noErr) return err;
    if (block != 0) {
        KeepAddressEntryForChange(view, number, CacheHandleData(block));
        uint8_t* p = CacheHandleData(block);
        mac::StoreLE32(p + 4 + entry * kAddressEntrySize, uint32_t(address));
        mac::StoreLE32(p + 8 + entry * kAddressEntrySize, uint32_t(size));
        mac::StoreLE32(p, pageAddress);
        return mac::noErr;
    }
    if (!direct) return kNeedMemoryResult;
    // One 8-byte write: entries are 8-byte aligned in a 128-byte aligned
    // page, so it never straddles a sector.
    if (const OSErr mark = BeforeDirectWrite(); mark != mac::noErr) return mark;
    uint8_t words[kAddressEntrySize];
    mac::StoreLE32(words, uint32_t(address));
    mac::StoreLE32(words + 4, uint32_t(size));
    err = WriteWordsAt(pageAddress, entry * kAddressEntrySize, words, 2);
    if (err == mac::noErr) *wroteDirect = true;
    return err;
}

// The purge-and-retry of a write: a first run in memory only, then one that
// writes directly where memory is still missing.
OSErr WriteWithRetry(AddressTableView& view, int32_t number, int32_t address, int32_t size) {
    const RecordTableHooks& hooks = TablesState().hooks;
    bool wroteDirect = false;
    OSErr err = WriteAddressEntry(view, number, address, size, false, &wroteDirect);
    if (err == kNeedMemoryResult) {
        if (hooks.purgeCache) {
            hooks.purgeCache(0);
        } else {
            PurgeCache(CurrentMinimumPurgeAmount());
        }
        // Inside a change the entry goes to memory or the write fails: one
        // made in the file could not be put back.
        err = WriteAddressEntry(view, number, address, size, !ChangeJournalActive(), &wroteDirect);
        if (wroteDirect) {
            if (hooks.flushDataCache) {
                hooks.flushDataCache(0);
            } else {
                FlushDataCache(false);
            }
        }
    }
    return err;
}

void ReportError(int16_t action, OSErr err, int16_t table, int32_t number, bool databaseError) {
    RecordTablesState& s = TablesState();
    s.ioError = true;
    s.lastError = err;
    if (databaseError) {
        if (s.hooks.reportDatabaseError) s.hooks.reportDatabaseError(action, err, table, number);
    } else if (s.hooks.reportRecordIOError) {
        s.hooks.reportRecordIOError(action, err);
    }
}

void StartOperation() {
    TablesState().ioError = false;
    TablesState().lastError = 0;
}

void FinishWrite(OSErr err, int16_t number, int32_t entry) {
    RecordTablesState& s = TablesState();
    if (s.hooks.setCacheModified) s.hooks.setCacheModified();
    if (err == mac::noErr) return;
    if (err == kNeedMemoryResult) {
        s.ioError = true;
        s.lastError = kUnreportedTableErr;
        return;
    }
    ReportError(kWriteAction, err, number, entry, true);
}

// A lookup that made the cache purge tops the purge up when it ends.
class RecordPurgeScope {
public:
    RecordPurgeScope() : fCounter(CachePurgeCounter()) {}
    ~RecordPurgeScope() { EndCachePurgeScope(fCounter); }
    RecordPurgeScope(const RecordPurgeScope&) = delete;
    RecordPurgeScope& operator=(const RecordPurgeScope&) = delete;

private:
    uint16_t fCounter;
};

void FreePageArray(AddressTableView& view) {
    NoteShapeChange();
    const Handle pages = view.Pages();
    for (int32_t p = 0; p < HandleCount(pages); ++p) {
        const Handle block = PageAt(view, p);
        if (block != 0) DisposeCacheHandle(block);
    }
    if (pages != 0) DisposeCacheHandle(pages);
    view.SetPages(0);
    if (view.Directory() != 0) DisposeCacheHandle(view.Directory());
    view.SetDirectory(0);
    view.SetDirectoryChanged(false);
}

bool BitHeld(const uint8_t* bits, int16_t number) {
    return number >= 0 && number < kLockBitBytes * 8 && (bits[number >> 3] & (0x80 >> (number & 7))) != 0;
}

// Drops a view's clean pages and, when unchanged, its directory; answers
// the bytes released.
int32_t PurgeCleanPages(AddressTableView& view, int32_t wanted, int32_t released) {
    const Handle pages = view.Pages();
    const Handle resizing = CacheBlockBeingResized();
    for (int32_t p = 0; p < HandleCount(pages) && released < wanted; ++p) {
        const Handle block = PageAt(view, p);
        if (block == 0 || block == resizing || IsCacheHandleLocked(block)) continue;
        if (mac::LoadLE32(CacheHandleData(block)) != 0) continue;  // waits for the flush
        released += GetCacheBlockSpace(block);
        SetPageAt(view, p, 0);
        DisposeCacheHandle(block);
    }
    const Handle directory = view.Directory();
    if (released < wanted && directory != 0 && directory != resizing && !view.DirectoryChanged() &&
        !IsCacheHandleLocked(directory)) {
        released += GetCacheBlockSpace(directory);
        view.SetDirectory(0);
        DisposeCacheHandle(directory);
    }
    return released;
}

int16_t DirectoryTableCount() {
    const Handle directory = GetDataFileHooks().tableDirectory();
    if (directory == 0 || GetCacheHandleSize(directory) < kTableDirectoryHeaderSize) return 0;
    return int16_t(mac::LoadLE16(CacheHandleData(directory)));
}

// The purge's address-table step. Tables (indexes) whose bits are held are
// in the middle of an operation that holds their blocks: they are skipped.
int32_t PurgeAddressTablesStep(int32_t wanted) {
    RecordTablesState& s = TablesState();
    int32_t released = 0;
    for (int16_t t = 1; t <= DirectoryTableCount() && released < wanted; ++t) {
        if (BitHeld(s.tableBitsA, t) || BitHeld(s.tableBitsB, t)) continue;
        RecordTableView view(t);
        released = PurgeCleanPages(view, wanted, released);
    }
    if (s.hooks.indexEntry == nullptr) return released;
    for (int16_t i = 1; i < kLockBitBytes * 8 - 1 && released < wanted; ++i) {
        if (s.hooks.indexEntry(i) == nullptr) break;
        if (BitHeld(s.indexBitsA, i) || BitHeld(s.indexBitsB, i)) continue;
        IndexTableView view(i);
        released = PurgeCleanPages(view, wanted, released);
    }
    return released;
}

// The flush's pieces of one view: every changed page (its entries in the
// file's order at the address its first word holds) and a changed directory.
template <typename MakeView>
void GatherView(FlushPieces& pieces, MakeView makeView) {
    auto view = makeView();
    const Handle pages = view.Pages();
    for (int32_t p = 0; p < HandleCount(pages); ++p) {
        const Handle block = PageAt(view, p);
        if (block == 0 || PageStoredBytes(block) < 4) continue;
        const uint32_t own = mac::LoadLE32(CacheHandleData(block));
        if (own == 0) continue;
        const int32_t entries = StoredEntries(view, block);
        const std::span<const uint8_t> stored(CacheHandleData(block) + 4, size_t(entries) * kAddressEntrySize);
        if (FileIsNative()) {
            // Lent: the flush holds the block unchanged until it is written.
            pieces.AddLent(own, 0, stored, block);
        } else {
            std::vector<uint8_t> bytes(stored.begin(), stored.end());
            mac::SwapU32Array(bytes.data(), entries * 2);
            pieces.Add(own, 0, bytes);
        }
        pieces.OnInPlace([makeView, p, block, own] {
            auto again = makeView();
            if (p < HandleCount(again.Pages()) && PageAt(again, p) == block &&
                mac::LoadLE32(CacheHandleData(block)) == own)
                mac::StoreLE32(CacheHandleData(block), 0);
        });
    }
    const Handle directory = view.Directory();
    if (directory != 0 && view.DirectoryChanged() && UsableAddress(view.DirectoryAddress())) {
        std::vector<uint8_t> bytes(CacheHandleData(directory), CacheHandleData(directory) + 4 * HandleCount(directory));
        if (!FileIsNative()) mac::SwapU32Array(bytes.data(), HandleCount(directory));
        pieces.Add(view.DirectoryAddress(), 0, bytes);
        pieces.OnInPlace([makeView, directory] {
            auto again = makeView();
            if (again.Directory() == directory) again.SetDirectoryChanged(false);
        });
    }
}

}  // namespace

OSErr GatherRecordAddressTables(FlushPieces& pieces) {
    RecordTablesState& s = TablesState();
    for (int16_t t = 1; t <= DirectoryTableCount(); ++t) {
        if (BitHeld(s.tableBitsA, t) || BitHeld(s.tableBitsB, t)) return kFlushItemBusy;
        GatherView(pieces, [t] { return RecordTableView(t); });
    }
    return mac::noErr;
}

OSErr GatherIndexAddressTables(FlushPieces& pieces) {
    RecordTablesState& s = TablesState();
    if (s.hooks.indexEntry == nullptr) return mac::noErr;
    for (int16_t i = 1; i < kLockBitBytes * 8 - 1; ++i) {
        if (s.hooks.indexEntry(i) == nullptr) break;
        if (BitHeld(s.indexBitsA, i) || BitHeld(s.indexBitsB, i)) return kFlushItemBusy;
        GatherView(pieces, [i] { return IndexTableView(i); });
    }
    return mac::noErr;
}

CacheStatistics& TheCacheStatistics() { return TablesState().stats; }

void SetRecordTableHooks(const RecordTableHooks& hooks) { TablesState().hooks = hooks; }
const RecordTableHooks& GetRecordTableHooks() { return TablesState().hooks; }

namespace {

// The addresses of count records, number(i) the i-th, each answer handed
// to store(i, address, size) as GetRecordAddress gives it.
template <typename Number, typename Store>
void LookUpRecordAddresses(int16_t table, size_t count, Number number, Store store) {
    RecordPurgeScope scope;
    StartOperation();
    const int32_t slots = TableSlotCount(table);
    const bool known = TableEntryBytes(table) != nullptr;
    RecordTablesState& s = TablesState();
    AddressTableBitLocks locks(s.tableBitsA, s.tableBitsB, table);
    RecordTableView view(table);
    // The page block the last lookup went through: nothing is allocated
    // between two lookups that reach it, so it stays in place.
    int32_t heldPage = -1;
    Handle held = 0;
    const uint8_t* heldEntries = nullptr;
    int32_t heldEntryCount = 0;
    uint32_t heldHits = 0;
    for (size_t i = 0; i < count; ++i) {
        const int32_t n = number(i);
        int32_t address = -2, size = 0;
        if (known && n >= 0 && n < slots && n / kRecordPageEntries == heldPage && heldEntries != nullptr) {
            // The page of the lookup before: its entries read in place.
            ++heldHits;
            const int32_t entry = n % kRecordPageEntries;
            if (entry < heldEntryCount) {
                address = int32_t(mac::LoadLE32(heldEntries + entry * kAddressEntrySize));
                size = int32_t(mac::LoadLE32(heldEntries + entry * kAddressEntrySize + 4));
            } else {
                address = -1;
            }
        } else if (!known || n < 0 || n >= slots) {
            if (CurrentProcessInTransaction() && n >= kTransactionRecordBase) {
                auto records = s.hooks.transactionRecordCount;
                if (int64_t(n) <= int64_t(kTransactionRecordBase) + (records ? records(table) : 0)) address = 0;
            }
            if (address != 0) ReportError(kReadAction, kRecordOutsideTableErr, table, n, true);
        } else if (const int32_t page = n / kRecordPageEntries; page == heldPage && held != 0) {
            view.CountPageLookup(true);
            if (!ReadBlockEntry(held, n % kRecordPageEntries, &address, &size)) {
                address = -1;
                size = 0;
            }
        } else if (const OSErr err = ReadAddressEntry(view, n, &address, &size); err != mac::noErr) {
            ReportError(kReadAction, err, table, n, err == kRecordOutsideTableErr);
            address = -2;
            size = 0;
            heldPage = -1;
            heldEntries = nullptr;
        } else {
            heldPage = page;
            held = PageAt(view, page);
            heldEntries = held != 0 ? CacheHandleData(held) + 4 : nullptr;
            heldEntryCount = held != 0 ? (PageStoredBytes(held) - 4) / kAddressEntrySize : 0;
        }
        store(i, address, size);
    }
    view.CountPageHits(heldHits);
}

}  // namespace

void StartRecordTables() {
    CachePurgeHooks purge = GetCachePurgeHooks();
    purge.purgeAddressTables = PurgeAddressTablesStep;
    purge.purgeRecordCaches = PurgeRecordCacheImages;
    purge.ageRecordCaches = AgeRecordCaches;
    purge.writeRecordImagesAhead = [](int32_t wanted, int32_t least) {
        // A purge's shortfall (least 0) goes in batches of a large flush's
        // bytes, each batch's copies let go before the next is made, rather
        // than the whole shortfall copied at once beside the zone.
        const bool batched = least == 0 && wanted > kRedoLargeFlushBytes;
        int64_t written = 0;
        for (int64_t left = wanted; left > 0;) {
            AheadWritten done;
            const int64_t batch = batched ? std::min<int64_t>(left, kRedoLargeFlushBytes) : left;
            if (WriteNewRecordImagesAhead(batch, least, &done) != mac::noErr) return int32_t(0);
            written += done.written;
            left -= batch;
            if (!batched || done.passed == 0 || done.written == 0) break;
        }
        return int32_t(std::min<int64_t>(written, INT32_MAX));
    };
    SetCachePurgeHooks(purge);
    SetCacheFlushStep(kFlushRecordImages, GatherModifiedRecordImages);
    SetCacheFlushStep(kFlushRecordAddressTables, GatherRecordAddressTables);
    SetCacheFlushStep(kFlushIndexAddressTables, GatherIndexAddressTables);
    // The record reads find a record's image through the table and the cache.
    RecordStorageHooks storage = GetRecordStorageHooks();
    storage.recordAddress = [](int16_t table, int32_t record, uint32_t* address, int32_t* size) {
        // 0 is a record of the running transaction, below 0 an error or a
        // deleted slot's free chain: nothing to read from the file.
        const int32_t found = GetRecordAddress(record, table, size);
        if (found <= 0) return false;
        *address = uint32_t(found);
        return true;
    };
    storage.placeRecords = [](int16_t table, StoredRecordPlace* places, size_t count) {
        // Nothing to read from the file where the answer is not above 0.
        LookUpRecordAddresses(
            table, count, [places](size_t i) { return places[i].record; },
            [places](size_t i, int32_t address, int32_t size) {
                places[i].address = address > 0 ? uint32_t(address) : 0;
                places[i].size = size;
            });
    };
    storage.cachedRecordImage = [](int16_t table, int32_t record) { return FindCachedRecord(record, table); };
    storage.cachedRecordImageNear = [](int16_t table, int32_t record, CachedLeafHint& hint) {
        return FindCachedRecord(record, table, hint);
    };
    storage.recordImageCachedNear = [](int16_t table, int32_t record, CachedLeafHint& hint) {
        return RecordImageCached(record, table, hint);
    };
    storage.recordImagesCachedInLeaf = [](int16_t table, int32_t first, CachedLeafHint& hint, uint64_t* held) {
        RecordImagesCachedInLeaf(first, table, hint, held);
    };
    storage.cacheAdditions = RecordCacheAdditions;
    storage.tableHasCachedImages = TableHasCachedRecords;
    storage.offerRecordImage = [](int16_t table, int32_t record, Handle image) {
        return AddCachedRecord(record, table, image);
    };
    SetRecordStorageHooks(storage);
}

bool RecordTableIOError() { return TablesState().ioError; }
int16_t RecordTableLastError() { return TablesState().lastError; }

int32_t TableSlotCount(int16_t table) { return TableField(table, kTableSlotCountOffset); }
void SetTableSlotCount(int16_t table, int32_t count) { SetTableField(table, kTableSlotCountOffset, count); }
int32_t TableFreeHead(int16_t table) { return TableField(table, kTableFreeHeadOffset); }
TableSlotsAndHead TableSlotsAndFreeHead(int16_t table) {
    const uint8_t* entry = TableEntryBytes(table);
    if (entry == nullptr) return {};
    return {int32_t(mac::LoadLE32(entry + kTableSlotCountOffset)), int32_t(mac::LoadLE32(entry + kTableFreeHeadOffset))};
}
void SetTableFreeHead(int16_t table, int32_t head) { SetTableField(table, kTableFreeHeadOffset, head); }
uint32_t TableAddressDirectory(int16_t table) { return uint32_t(TableField(table, kTableDirectoryAddressOffset)); }
void SetTableAddressDirectory(int16_t table, uint32_t address) {
    SetTableField(table, kTableDirectoryAddressOffset, int32_t(address));
}
int32_t TableAddressPageCount(int16_t table) { return TableField(table, kTablePageCountOffset); }
int32_t TableSequenceCounter(int16_t table) { return TableField(table, kTableSequenceOffset); }
void SetTableSequenceCounter(int16_t table, int32_t value) { SetTableField(table, kTableSequenceOffset, value); }

namespace {

// Whether the table's directory entry is there and number is one of its
// slots (or, when asked, the next one): one look at the entry for both.
bool HoldsSlot(const uint8_t* entry, int32_t number, bool orNext) {
    if (entry == nullptr || number < 0) return false;
    const int32_t slots = int32_t(mac::LoadLE32(entry + kTableSlotCountOffset));
    return orNext ? number <= slots : number < slots;
}

// A record's entry where its page lies in memory, for an operation that
// could then neither wait, load, grow nor make anything: the table's bits
// free, its page array covering its pages, the page's block there and
// reaching the entry, and (for a write) the directory in memory with the
// page. Null otherwise: the general path runs. Every record stored reads
// and writes its entry through here.
struct LoadedEntry {
    uint8_t* block = nullptr;  // the page block's data: its own address, then the entries
    uint8_t* entry = nullptr;
    uint32_t pageAddress = 0;  // (a write's) the page's address in the directory
    TableRuntimeEntry* runtime = nullptr;
    Handle pageBlock = 0;
};
LoadedEntry FindLoadedEntry(int16_t table, const uint8_t* tableEntry, int32_t number, bool forWrite) {
    const RecordTablesState& s = TablesState();
    if (BitHeld(s.tableBitsA, table) || BitHeld(s.tableBitsB, table) || s.hooks.runtimeEntry == nullptr) return {};
    TableRuntimeEntry* runtime = s.hooks.runtimeEntry(table);
    if (runtime == nullptr) return {};
    const int32_t pageCount = int32_t(mac::LoadLE32(tableEntry + kTablePageCountOffset));
    const int32_t page = number / kRecordPageEntries;
    const int32_t entry = number % kRecordPageEntries;
    if (page >= pageCount || page >= kRecordDirectoryPages) return {};
    const Handle pages = runtime->loadedPages;
    if (pages == 0) return {};
    const mac::HandleBytes array = SizedCacheBlock(pages);
    if (array.size / 4 < pageCount) return {};
    const Handle block = Handle(mac::LoadLE32(array.data + 4 * page));
    if (block == 0) return {};
    const mac::HandleBytes held = SizedCacheBlock(block);
    if (StoredBytesOf(held) < 4 + (entry + 1) * kAddressEntrySize) return {};
    LoadedEntry found{held.data, held.data + 4 + entry * kAddressEntrySize, 0, runtime, block};
    if (forWrite) {
        const Handle directory = runtime->directoryCopy;
        if (directory == 0) return {};
        const mac::HandleBytes words = SizedCacheBlock(directory);
        if (page >= words.size / 4) return {};
        found.pageAddress = mac::LoadLE32(words.data + 4 * page);
    }
    return found;
}

// The page a new number's slot was last found in for a write, kept for the
// next look at a slot of it: a record's number is reserved before its block
// is made and its slot written after, and the next record's number lies in
// the same page. What runs between may wait, grow the file or purge the
// cache, so the page serves only while nothing can have moved it: the shape
// stamp and the zone's layout as they were, the page block's data where it
// was (compaction moves blocks without the tables knowing), the runtime
// entry the same, the page within the table's count and its block reaching
// the slot; FindLoadedEntry would answer the same then.
struct KeptPage {
    int16_t table = 0;
    int32_t page = -1;
    uint32_t shape = 0;
    uint32_t layout = 0;
    LoadedEntry loaded;  // as found for one of its slots
};
constinit KeptPage gKeptPage;

// Kept only where the page, the page array and the directory are the zone's,
// whose look-ups all leave the error word as the use below leaves it.
void KeepPage(int16_t table, int32_t page, const LoadedEntry& loaded) {
    if (!IsCacheZoneHandle(loaded.pageBlock) || !IsCacheZoneHandle(loaded.runtime->loadedPages) ||
        !IsCacheZoneHandle(loaded.runtime->directoryCopy)) {
        gKeptPage.table = 0;
        return;
    }
    gKeptPage = KeptPage{table, page, gShapeChanges, CacheZoneLayout(), loaded};
}

// A record page's block made to hold entry where its room already does: the
// page's next step, as the general write grows it when no resize is needed
// (the new entries 0xFF, nothing a failed change must put back): every
// 64th record added reaches past a step, and the general path costs twenty
// times the store's own look at its slot.
bool GrownInRoom(const mac::HandleBytes& held, int32_t entry) {
    constexpr int32_t kRecordPageBytes = kRecordPageEntries * kAddressEntrySize;
    const int32_t have = StoredBytesOf(held);
    const int32_t grown = StepGrownBytes(kRecordPageBytes, entry);
    if (have < 4 || grown > held.size - kPageTrailerBytes) return false;
    std::memset(held.data + have, 0xFF, size_t(grown - have));
    mac::StoreLE32(held.data + held.size - kPageTrailerBytes, uint32_t(grown));
    return true;
}

// FindLoadedEntry's answer for a write at a new number's slot (number 0 and
// up), through the kept page while it is good; newSlot: number is the
// table's next, which the page may grow in its room to hold. Inline: out of
// line, its call and its answer's copy cost as much as the checks.
// known: the table's runtime entry, where the caller has just looked it up.
[[gnu::always_inline]] inline LoadedEntry KeptOrLoadedEntry(int16_t table, const uint8_t* tableEntry, int32_t number,
                                                            const TableRuntimeEntry* known = nullptr,
                                                            bool newSlot = false) {
    const int32_t page = number / kRecordPageEntries;
    const KeptPage& kept = gKeptPage;
    if (kept.table == table && kept.page == page && kept.shape == gShapeChanges && kept.layout == CacheZoneLayout() &&
        page < int32_t(mac::LoadLE32(tableEntry + kTablePageCountOffset))) {
        auto runtime = TablesState().hooks.runtimeEntry;
        const mac::HandleBytes held = SizedCacheBlock(kept.loaded.pageBlock);
        const int32_t entry = number % kRecordPageEntries;
        assert(known == nullptr || (runtime != nullptr && runtime(table) == known));
        if (held.data == kept.loaded.block && runtime != nullptr &&
            (known != nullptr ? known : runtime(table)) == kept.loaded.runtime &&
            (StoredBytesOf(held) >= 4 + (entry + 1) * kAddressEntrySize || (newSlot && GrownInRoom(held, entry)))) {
            LoadedEntry found = kept.loaded;
            found.entry = found.block + 4 + entry * kAddressEntrySize;
            return found;
        }
    }
    const LoadedEntry found = FindLoadedEntry(table, tableEntry, number, true);
    if (found.entry) KeepPage(table, page, found);
    return found;
}

}  // namespace

void ResetRecordTables() {
    TablesState() = RecordTablesState{};
    gKeptPage = KeptPage{};
    gKeptTableEntry = KeptTableEntry{};
}

int32_t GetRecordAddress(int32_t number, int16_t table, int32_t* size) {
    RecordPurgeScope scope;
    StartOperation();
    *size = 0;
    const uint8_t* tableEntry = TableEntryBytes(table);
    if (!HoldsSlot(tableEntry, number, false)) {
        if (CurrentProcessInTransaction() && number >= kTransactionRecordBase) {
            auto count = TablesState().hooks.transactionRecordCount;
            if (int64_t(number) <= int64_t(kTransactionRecordBase) + (count ? count(table) : 0)) return 0;
        }
        ReportError(kReadAction, kRecordOutsideTableErr, table, number, true);
        return -2;
    }
    RecordTablesState& s = TablesState();
    if (const LoadedEntry loaded = FindLoadedEntry(table, tableEntry, number, false); loaded.entry) {
        RecordTableView(table).CountPageLookup(true);
        *size = int32_t(mac::LoadLE32(loaded.entry + 4));
        return int32_t(mac::LoadLE32(loaded.entry));
    }
    AddressTableBitLocks locks(s.tableBitsA, s.tableBitsB, table);
    RecordTableView view(table);
    int32_t address = 0;
    int32_t entrySize = 0;
    const OSErr err = ReadAddressEntry(view, number, &address, &entrySize);
    if (err != mac::noErr) {
        ReportError(kReadAction, err, table, number, err == kRecordOutsideTableErr);
        return -2;
    }
    *size = entrySize;
    return address;
}

void PrefetchRecordAddressEntry(int32_t number, int16_t table) {
    using namespace cache_zone_detail;
    const RecordTablesState& s = TablesState();
    if (number < 0 || s.hooks.runtimeEntry == nullptr) return;
    const TableRuntimeEntry* runtime = s.hooks.runtimeEntry(table);
    // The page array and the page's block read where their master pointers say they lie,
    // through no look-up that sets the error words.
    if (runtime == nullptr || !IsCacheZoneHandle(runtime->loadedPages)) return;
    const uint32_t arrayAt = CacheBlockDataAt(runtime->loadedPages);
    const uint32_t page = uint32_t(number / kRecordPageEntries);
    if (arrayAt < sizeof(CacheBlockHeader) || arrayAt >= gBounds.used ||
        HeaderAt(arrayAt - uint32_t(sizeof(CacheBlockHeader))).size / 4 <= page ||
        (gBounds.used - arrayAt) / 4 <= page)
        return;
    const Handle block = Handle(WordAt(arrayAt + 4 * page));
    if (!IsCacheZoneHandle(block)) return;
    const uint32_t dataAt = CacheBlockDataAt(block);
    const uint32_t at = dataAt + 4 + uint32_t(number % kRecordPageEntries) * kAddressEntrySize;
    if (dataAt != 0 && at < gBounds.used && gBounds.used - at >= uint32_t(kAddressEntrySize))
        __builtin_prefetch(gBounds.base + at);
}

void GetRecordAddresses(int16_t table, std::span<const int32_t> numbers, std::span<int32_t> addresses,
                        std::span<int32_t> sizes) {
    assert(addresses.size() >= numbers.size() && sizes.size() >= numbers.size());
    LookUpRecordAddresses(
        table, numbers.size(), [&](size_t i) { return numbers[i]; },
        [&](size_t i, int32_t address, int32_t size) {
            addresses[i] = address;
            sizes[i] = size;
        });
}

void SetRecordAddress(int32_t number, int16_t table, int32_t address, int32_t size) {
    if (CurrentProcessInTransaction()) return;
    StartOperation();
    const uint8_t* tableEntry = TableEntryBytes(table);
    if (!HoldsSlot(tableEntry, number, true)) {
        ReportError(kWriteAction, kRecordOutsideTableErr, table, number, true);
        return;
    }
    RecordTablesState& s = TablesState();
    if (const LoadedEntry loaded = FindLoadedEntry(table, tableEntry, number, true); loaded.entry) {
        KeepAddressEntryForChange(RecordTableView(table), number, loaded.block);
        mac::StoreLE32(loaded.entry, uint32_t(address));
        mac::StoreLE32(loaded.entry + 4, uint32_t(size));
        mac::StoreLE32(loaded.block, loaded.pageAddress);
        FinishWrite(mac::noErr, table, number);
        return;
    }
    OSErr err;
    {
        AddressTableBitLocks locks(s.tableBitsA, s.tableBitsB, table);
        RecordTableView view(table);
        err = WriteWithRetry(view, number, address, size);
    }
    FinishWrite(err, table, number);
}

// The pairs below read and write the table's directory entry through one
// look-up: between them nothing waits, loads, allocates or calls out (the
// cache's modified mark comes last), so the directory cannot move or grow.
// Otherwise each part looks it up again.

int32_t AddTableSlot(int16_t table, int32_t limit) {
    uint8_t* entry = TableEntryBytes(table);
    if (entry == nullptr) return 0;
    const int32_t slots = int32_t(mac::LoadLE32(entry + kTableSlotCountOffset));
    if (slots < limit) {
        KeepTableEntryForChange(table, entry);
        mac::StoreLE32(entry + kTableSlotCountOffset, uint32_t(slots + 1));
    }
    return slots;
}

void LinkAtFreeHead(int16_t table, int32_t number) {
    if (!CurrentProcessInTransaction()) {
        StartOperation();
        uint8_t* tableEntry = TableEntryBytes(table);
        const LoadedEntry loaded =
            HoldsSlot(tableEntry, number, true) ? FindLoadedEntry(table, tableEntry, number, true) : LoadedEntry{};
        if (loaded.entry) {
            const uint32_t head = mac::LoadLE32(tableEntry + kTableFreeHeadOffset);
            KeepAddressEntryForChange(RecordTableView(table), number, loaded.block);
            mac::StoreLE32(loaded.entry, ~head);
            mac::StoreLE32(loaded.entry + 4, 0);
            mac::StoreLE32(loaded.block, loaded.pageAddress);
            KeepTableEntryForChange(table, tableEntry);
            mac::StoreLE32(tableEntry + kTableFreeHeadOffset, uint32_t(number));
            FinishWrite(mac::noErr, table, number);
            return;
        }
    }
    SetRecordAddress(number, table, ~TableFreeHead(table), 0);
    SetTableFreeHead(table, number);
}

int32_t AddSlotAtFreeHead(int16_t table, int32_t limit, FoundTableEntries* found) {
    if (CurrentProcessInTransaction()) return -1;
    const uint64_t changes = mac::BlockChanges();
    uint8_t* tableEntry = TableEntryBytes(table);
    if (tableEntry == nullptr) return -1;
    const int32_t head = int32_t(mac::LoadLE32(tableEntry + kTableFreeHeadOffset));
    if (head >= 0 && head < kEmptyFreeChain) return -1;
    const int32_t number = int32_t(mac::LoadLE32(tableEntry + kTableSlotCountOffset));
    if (number < 0 || number >= limit) return -1;
    const LoadedEntry loaded = KeptOrLoadedEntry(table, tableEntry, number, nullptr, true);
    if (!loaded.entry) return -1;
    StartOperation();
    KeepTableEntryForChange(table, tableEntry);
    mac::StoreLE32(tableEntry + kTableSlotCountOffset, uint32_t(number + 1));
    KeepAddressEntryForChange(RecordTableView(table), number, loaded.block);
    mac::StoreLE32(loaded.entry, ~uint32_t(head));
    mac::StoreLE32(loaded.entry + 4, 0);
    mac::StoreLE32(loaded.block, loaded.pageAddress);
    mac::StoreLE32(tableEntry + kTableFreeHeadOffset, uint32_t(number));
    loaded.runtime->cachedRecordCount = -1;
    FinishWrite(mac::noErr, table, number);
    if (found != nullptr)
        *found = FoundTableEntries{tableEntry,   loaded.runtime,     changes,       number,           loaded.entry,
                                   loaded.block, loaded.pageAddress, gShapeChanges, CacheZoneLayout()};
    return number;
}

bool UnlinkFreeHead(int16_t table, int32_t number) {
    uint8_t* tableEntry = TableEntryBytes(table);
    if (tableEntry == nullptr || int32_t(mac::LoadLE32(tableEntry + kTableFreeHeadOffset)) != number) return false;
    if (!HoldsSlot(tableEntry, number, false)) return false;
    const LoadedEntry loaded = FindLoadedEntry(table, tableEntry, number, false);
    if (!loaded.entry) return false;
    StartOperation();
    RecordTableView(table).CountPageLookup(true);
    const int32_t link = int32_t(mac::LoadLE32(loaded.entry));
    if (link >= 0) return true;
    KeepTableEntryForChange(table, tableEntry);
    mac::StoreLE32(tableEntry + kTableFreeHeadOffset, uint32_t(-link - 1));
    return true;
}

bool UnlinkFreeHeadAndSet(int16_t table, int32_t number, int32_t address, int32_t size, TableRuntimeEntry* runtime,
                          uint8_t* tableEntry, const FoundTableEntries* added) {
    if (CurrentProcessInTransaction()) return false;
    assert(tableEntry == nullptr || tableEntry == TableEntryBytes(table));
    if (tableEntry == nullptr) tableEntry = TableEntryBytes(table);
    if (tableEntry == nullptr || int32_t(mac::LoadLE32(tableEntry + kTableFreeHeadOffset)) != number) return false;
    if (!HoldsSlot(tableEntry, number, false)) return false;
    // The slot the number's reservation wrote, where no block has changed
    // since (the caller's word), nor the tables' shape or the zone's layout:
    // the page lies where it lay, as the kept page's checks would find it.
    const bool inHand = added != nullptr && added->number == number && added->shape == gShapeChanges &&
                        added->layout == CacheZoneLayout();
    assert(!inHand || (added->StillThere() && added->runtime == runtime && added->directoryEntry == tableEntry));
    const LoadedEntry loaded = inHand ? LoadedEntry{added->pageData, added->slot, added->pageAddress, added->runtime}
                                      : KeptOrLoadedEntry(table, tableEntry, number, runtime);
    if (!loaded.entry) return false;
    StartOperation();
    RecordTableView view(table);
    view.CountPageLookup(true);
    if (const int32_t link = int32_t(mac::LoadLE32(loaded.entry)); link < 0) {
        // The head and the slot kept in one step, put back slot first as two
        // steps would be: every record stored comes here.
        if (ChangeJournalActive())
            NoteUndo([table, number, before = AddressEntryAsItIs(view, number, loaded.block)] {
                RecordTableView again(table);
                PutBackAddressEntry(again, number, before);
                PutBackFreeHead(table, number);
            });
        mac::StoreLE32(tableEntry + kTableFreeHeadOffset, uint32_t(-link - 1));
    } else {
        KeepAddressEntryForChange(view, number, loaded.block);
    }
    mac::StoreLE32(loaded.entry, uint32_t(address));
    mac::StoreLE32(loaded.entry + 4, uint32_t(size));
    mac::StoreLE32(loaded.block, loaded.pageAddress);
    if (loaded.runtime->cachedRecordCount >= 0) ++loaded.runtime->cachedRecordCount;
    FinishWrite(mac::noErr, table, number);
    return true;
}

int32_t CountTableRecords(int16_t table) {
    auto runtime = TablesState().hooks.runtimeEntry;
    TableRuntimeEntry* entry = runtime ? runtime(table) : nullptr;
    if (entry != nullptr && entry->cachedRecordCount != -1) return entry->cachedRecordCount;
    const int32_t slots = TableSlotCount(table);
    int32_t count = slots;
    int32_t next = TableFreeHead(table);
    while (next >= 0 && next < kEmptyFreeChain && count > 0) {
        --count;
        int32_t size = 0;
        SetLastToolboxError(0);
        int32_t value = GetRecordAddress(next, table, &size);
        if (RecordTableIOError()) break;
        if (value < 1) value = -value;
        next = value - 1;
    }
    // A walk cut short by an error is not kept as the table's count.
    entry = runtime ? runtime(table) : nullptr;
    if (entry != nullptr && !RecordTableIOError()) entry->cachedRecordCount = count;
    return count;
}

int32_t GetIndexPageAddress(int32_t page, int16_t index, int32_t* size) {
    RecordPurgeScope scope;
    StartOperation();
    *size = 0;
    IndexTableView view(index);
    if (page < 0 || page >= view.EntryCount()) {
        ReportError(kReadAction, mac::eofErr, index, page, false);
        return -2;
    }
    RecordTablesState& s = TablesState();
    AddressTableBitLocks locks(s.indexBitsA, s.indexBitsB, index);
    int32_t address = 0;
    int32_t entrySize = 0;
    const OSErr err = ReadAddressEntry(view, page, &address, &entrySize);
    if (err != mac::noErr) {
        ReportError(kReadAction, err, index, page, err == kIndexPageDamagedErr);
        return -2;
    }
    *size = entrySize;
    return address;
}

void SetIndexPageAddress(int32_t page, int16_t index, int32_t address, int32_t size) {
    if (CurrentProcessInTransaction()) return;
    StartOperation();
    auto hook = TablesState().hooks.indexEntry;
    if (page < 0 || page >= kMaxIndexPages || hook == nullptr || hook(index) == nullptr) {
        ReportError(kWriteAction, mac::eofErr, index, page, true);
        return;
    }
    RecordTablesState& s = TablesState();
    OSErr err;
    {
        AddressTableBitLocks locks(s.indexBitsA, s.indexBitsB, index);
        IndexTableView view(index);
        const int32_t before = hook(index)->pageCount;
        if (before <= page) hook(index)->pageCount = page + 1;
        err = WriteWithRetry(view, page, address, size);
        // A page that could not be addressed is not counted.
        if (err != mac::noErr && before <= page) hook(index)->pageCount = before;
    }
    FinishWrite(err, index, page);
}

bool PrepareRecordLockTables() {
    bool ok = true;
    for (int16_t t = 1; t <= DirectoryTableCount(); ++t) ok = LockDirectory(t, TableSlotCount(t)) && ok;
    return ok;
}

bool FitRecordLockDirectory(int16_t table) {
    const int32_t slots = TableSlotCount(table);
    if (slots % kRecordsPerLockPage != 1) return true;
    return LockDirectory(table, slots);
}

void DropAddressTableMemory(int16_t table) {
    RecordTableView view(table);
    FreePageArray(view);
}

void DropIndexAddressMemory(int16_t index) {
    IndexTableView view(index);
    FreePageArray(view);
}
