// The lock directories and pages, and the lock, unlock, count and release
// operations over them.
#include "engine/core/RecordLocks.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <utility>
#include <vector>

#include "engine/core/CheckedMemory.h"
#include "engine/process/ProcessRecords.h"
#include "engine/process/Scheduler.h"

namespace {

constexpr int32_t kNoLoneLock = -1;

struct TableLocks {
    Handle directory = 0;  // 32-bit page handles, one slot per page
    // The directory's slots as its size last stood: every lock and unlock
    // asks, and only GrowDirectory changes the size.
    int32_t slots = 0;
    int32_t lastUnlockPage = -1;
    // The page in lastUnlockPage's slot while that is not -1 (every change of
    // a slot clears lastUnlockPage or sets both): a find after a find locks
    // in the page its unlock left, with no directory to read again.
    Handle lastUnlockHandle = 0;
    // An emptied page kept for the next one the table needs, all entries 0:
    // a find after a find empties one page and makes another each time.
    Handle sparePage = 0;
    // The slots holding a page.
    int32_t pagesInUse = 0;
    // A table's one lock while it has no page, held here instead (a find
    // after a find locks and unlocks its one record with no page to look
    // up): its record (kNoLoneLock: none) and owner entry. While it stands
    // the table has no page, the last unlock's page is -1 and the spare is
    // at hand, so that the page it goes to when anything needs one is
    // never short of memory.
    int32_t loneRecord = kNoLoneLock;
    int16_t loneOwner = 0;
};
// A power of two: every lock and unlock indexes the tables.
static_assert(sizeof(TableLocks) == 32);

struct LockState {
    std::vector<TableLocks> tables;  // index = table number; 0 unused
    uint16_t lockBlocker = 0;
    RecordLockHooks hooks;
};

// Made before any code runs, with no guard to test: every lock and unlock reads it.
constinit LockState gLockState;
[[gnu::always_inline]] inline LockState& TheLockState() { return gLockState; }

TableLocks* TableIn(LockState& state, int16_t table) {
    if (table < 1 || size_t(table) >= state.tables.size()) return nullptr;
    return &state.tables[size_t(table)];
}

TableLocks* TableOf(int16_t table) { return TableIn(TheLockState(), table); }

// The toolbox's look-up inlined (a block's data, null for a bad handle, as
// HandleData answers): every lock and unlock reads its directory and page.
[[gnu::always_inline]] inline uint8_t* DataOf(Handle h) { return mac::BytesOfHandle(h).data; }

int32_t SlotCount(const TableLocks* t) { return t && t->directory ? t->slots : 0; }

void KeepSlotCount(TableLocks* t) { t->slots = mac::GetHandleSize(t->directory) / int32_t(sizeof(Handle)); }

// Inlined: every lock and unlock reads its page's slot.
[[gnu::always_inline]] inline Handle PageAt(const TableLocks* t, int32_t page) {
    if (page < 0 || page >= SlotCount(t)) return 0;
    Handle h = 0;
    std::memcpy(&h, DataOf(t->directory) + size_t(page) * sizeof(Handle), sizeof h);
    return h;
}

void SetPageAt(TableLocks* t, int32_t page, Handle h) {
    t->pagesInUse += int32_t(h != 0) - int32_t(PageAt(t, page) != 0);
    std::memcpy(DataOf(t->directory) + size_t(page) * sizeof(Handle), &h, sizeof h);
}

int16_t* Entries(Handle page) { return reinterpret_cast<int16_t*>(DataOf(page)); }

// After its entries a page holds how many of them name an owner: every lock
// in another page than the last unlock's asks whether that page emptied (a
// find after a find, each loading a record of its own), which reading the
// whole page answered at a cost.
constexpr int32_t kLockPageBlockBytes = kLockPageBytes + 4;

int32_t OwnersOf(Handle page) {
    int32_t owners;
    std::memcpy(&owners, DataOf(page) + kLockPageBytes, 4);
    return owners;
}

// The count of a page whose bytes are at hand (a lock or unlock reads its
// entry there too).
void AddOwnersAt(uint8_t* page, int32_t delta) {
    int32_t owners;
    std::memcpy(&owners, page + kLockPageBytes, 4);
    owners += delta;
    std::memcpy(page + kLockPageBytes, &owners, 4);
}

void AddOwners(Handle page, int32_t delta) { AddOwnersAt(DataOf(page), delta); }

bool PageIsEmpty(Handle page) {
    assert((OwnersOf(page) == 0) == std::all_of(Entries(page), Entries(page) + kRecordsPerLockPage,
                                                 [](int16_t e) { return e == 0; }) &&
           "a lock page's count of owners astray");
    return OwnersOf(page) == 0;
}

// Takes page h, found empty, out of the directory, kept as the table's
// spare when it has none.
void FreeEmptyPage(TableLocks* t, int32_t page, Handle h) {
    assert(PageIsEmpty(h) && "a lock page freed holding an owner");
    SetPageAt(t, page, 0);
    if (t->sparePage == 0) {
        t->sparePage = h;
        return;
    }
    mac::DisposeHandle(h);
}

void FreePage(TableLocks* t, int32_t page) {
    if (const Handle h = PageAt(t, page)) FreeEmptyPage(t, page, h);
}

// A page with no owner: the spare, or a new one (0 without memory).
Handle NewPage(TableLocks* t) {
    if (const Handle spare = std::exchange(t->sparePage, Handle(0))) {
        assert(PageIsEmpty(spare) && "a spare lock page holding an owner");
        return spare;
    }
    const Handle h = NewHandleNoReserve(kLockPageBlockBytes);
    if (h) std::memset(DataOf(h), 0, kLockPageBlockBytes);
    return h;
}

bool LoneLockStands(const TableLocks* t) {
    assert((t->loneRecord == kNoLoneLock ||
            (t->pagesInUse == 0 && t->lastUnlockPage == -1 && t->sparePage != 0 && t->loneOwner != 0)) &&
           "a lone lock beside a page");
    return t->loneRecord != kNoLoneLock;
}

// The lone lock written to its page, made of the spare: whatever reads or
// makes pages then finds it where every other lock lies.
void PageLoneLock(TableLocks* t) {
    if (!LoneLockStands(t)) return;
    const Handle h = std::exchange(t->sparePage, Handle(0));
    Entries(h)[t->loneRecord % kRecordsPerLockPage] = t->loneOwner;
    AddOwners(h, 1);
    SetPageAt(t, t->loneRecord / kRecordsPerLockPage, h);
    t->loneRecord = kNoLoneLock;
    t->loneOwner = 0;
}

// Grows the directory to `slots` slots, the new ones empty.
bool GrowDirectory(TableLocks* t, int32_t slots) {
    if (slots <= SlotCount(t)) return true;
    if (int64_t(slots) * int64_t(sizeof(Handle)) > mac::kMaxBlockSize) return false;
    SetHandleSizeFilled(t->directory, slots * int32_t(sizeof(Handle)), 0);
    const bool grown = LastToolboxError() == 0;
    KeepSlotCount(t);
    return grown;
}

// count: the process's count at hand, else null (the hook's).
void AdjustLockCount(const LockState& state, int16_t process, int16_t table, int32_t delta, int32_t* count = nullptr) {
    if (count != nullptr) {
        *count += delta;
        return;
    }
    const RecordLockHooks& hooks = state.hooks;
    if (!hooks.lockCount) return;
    if (int32_t* count = hooks.lockCount(process, table)) *count += delta;
}

bool TransactionKeeps(int16_t table, int32_t record) {
    const RecordLockHooks& hooks = TheLockState().hooks;
    return CurrentProcessInTransaction() && hooks.transactionHoldsRecord && hooks.transactionHoldsRecord(table, record);
}

// A process entry that is out of range or whose record has ended.
bool IsDeadProcess(int16_t process) {
    if (process < 1 || process > GetProcessCount()) return true;
    taskuser* record = GetProcessRecordByNumber(process);
    return !record || record->ended;
}

// Owner value and record number of a request in either mode.
void DecodeRequest(int32_t* record, int16_t* owner) {
    *owner = int16_t(GetCurrentProcessNumber());
    if (*record < 0) {
        *owner = int16_t(-*owner);
        *record = ~*record;
    }
}

}  // namespace

void SetRecordLockHooks(const RecordLockHooks& hooks) { TheLockState().hooks = hooks; }
const RecordLockHooks& GetRecordLockHooks() { return TheLockState().hooks; }

bool LockDirectory(int16_t table, int32_t recordCount) {
    if (table < 1 || recordCount < 0) return false;
    LockState& state = TheLockState();
    if (size_t(table) >= state.tables.size()) state.tables.resize(size_t(table) + 1);
    TableLocks* t = &state.tables[size_t(table)];
    int32_t slots = recordCount / kRecordsPerLockPage + (recordCount % kRecordsPerLockPage ? 1 : 0);
    if (!t->directory) {
        t->directory = NewHandleNoReserve(0);
        if (!t->directory) return false;
        KeepSlotCount(t);
    }
    return GrowDirectory(t, slots);
}

int32_t LockDirectorySlots(int16_t table) { return SlotCount(TableOf(table)); }

Handle LockPageOf(int16_t table, int32_t page) {
    TableLocks* t = TableOf(table);
    if (t != nullptr && LoneLockStands(t) && t->loneRecord / kRecordsPerLockPage == page) PageLoneLock(t);
    return PageAt(t, page);
}

void DropLockDirectories() {
    LockState& state = TheLockState();
    for (TableLocks& t : state.tables) {
        for (int32_t p = 0; p < SlotCount(&t); ++p)
            if (const Handle h = PageAt(&t, p)) mac::DisposeHandle(h);
        if (t.sparePage) mac::DisposeHandle(t.sparePage);
        if (t.directory) mac::DisposeHandle(t.directory);
    }
    state.tables.clear();
    state.lockBlocker = 0;
}

uint16_t LockBlocker() { return TheLockState().lockBlocker; }

namespace {

bool TakeLoneLock(LockState& state, TableLocks* t, int16_t table, int32_t record, int16_t me, int32_t* count) {
    assert(t->lastUnlockPage == -1 && "the last unlock's page gone uncleared");
    t->loneRecord = record;
    t->loneOwner = me;
    AdjustLockCount(state, int16_t(me < 0 ? -me : me), table, 1, count);
    return true;
}

// LockRecord past its lone lock's path, kept out of line so that path saves
// no registers.
[[gnu::noinline]] bool LockInPages(LockState& state, TableLocks* t, int16_t table, int32_t record, int16_t me,
                                   int32_t* count) {
    int32_t page = record / kRecordsPerLockPage;
    int32_t slot = record % kRecordsPerLockPage;

    if (LoneLockStands(t)) {
        if (t->loneRecord == record) {
            if (t->loneOwner == me) return true;
            state.lockBlocker = uint16_t(t->loneOwner);
            return false;
        }
        PageLoneLock(t);
    } else if (t->lastUnlockPage != -1 && t->pagesInUse == 1 && page < SlotCount(t) &&
               PageIsEmpty(t->lastUnlockHandle)) {
        // A find after a find: the unlock emptied the table's only page, and
        // the lock stands alone without one.
        FreeEmptyPage(t, t->lastUnlockPage, t->lastUnlockHandle);
        t->lastUnlockPage = -1;
    }
    if (t->pagesInUse == 0 && t->sparePage != 0 && page < SlotCount(t))
        return TakeLoneLock(state, t, table, record, me, count);
    Handle h = 0;
    assert((t->lastUnlockPage == -1 || PageAt(t, t->lastUnlockPage) == t->lastUnlockHandle) &&
           "the last unlock's lock page astray");
    if (t->lastUnlockPage == page) {
        h = t->lastUnlockHandle;
    } else if (t->lastUnlockPage != -1) {
        int32_t emptied = t->lastUnlockPage;
        t->lastUnlockPage = -1;
        const Handle freed = t->lastUnlockHandle;
        if (PageIsEmpty(freed)) {
            // The page its unlock emptied goes straight to the lock's slot
            // when that holds none, the directory read once.
            if (page < SlotCount(t) && PageAt(t, page) == 0) {
                uint8_t* slots = DataOf(t->directory);
                std::memset(slots + size_t(emptied) * sizeof(Handle), 0, sizeof(Handle));
                std::memcpy(slots + size_t(page) * sizeof(Handle), &freed, sizeof freed);
                h = freed;
            } else {
                FreeEmptyPage(t, emptied, freed);
            }
        }
    }
    if (h == 0) {
        // A record beyond the directory grows it rather than going unlocked.
        if (!GrowDirectory(t, page + 1)) {
            state.lockBlocker = 0;
            return false;
        }
        h = PageAt(t, page);
    }
    if (!h) {
        h = NewPage(t);
        if (!h) {
            state.lockBlocker = 0;
            return false;
        }
        SetPageAt(t, page, h);
    }
    uint8_t* bytes = DataOf(h);
    int16_t* entry = reinterpret_cast<int16_t*>(bytes) + slot;
    if (*entry == me) return true;
    if (*entry != 0) {
        state.lockBlocker = uint16_t(*entry);
        return false;
    }
    *entry = me;
    AddOwnersAt(bytes, 1);
    AdjustLockCount(state, int16_t(me < 0 ? -me : me), table, 1, count);
    return true;
}

// LockRecord, the count null for the hook's.
[[gnu::always_inline]] inline bool LockCounting(int16_t table, int32_t record, int32_t* count) {
    int16_t me = 0;
    DecodeRequest(&record, &me);
    if (record >= kFirstTransactionRecord) return true;
    LockState& state = TheLockState();
    TableLocks* t = TableIn(state, table);
    if (!t || !t->directory) return true;  // the table takes no locks
    // A lock needs an owner: the scheduler fiber cannot hold one.
    if (me == 0) {
        state.lockBlocker = 0;
        return false;
    }
    // A find after a find, its record given back: the lock stands alone.
    if (t->pagesInUse == 0 && t->loneRecord == kNoLoneLock && t->sparePage != 0 &&
        record / kRecordsPerLockPage < t->slots)
        return TakeLoneLock(state, t, table, record, me, count);
    return LockInPages(state, t, table, record, me, count);
}

// UnlockRecord of a lock in a page, out of line for the lone lock's path.
[[gnu::noinline]] void UnlockInPage(LockState& state, TableLocks* t, int16_t table, int32_t record, int16_t me,
                                    int32_t* count) {
    int32_t page = record / kRecordsPerLockPage;
    Handle h = PageAt(t, page);
    if (!h) return;
    const int32_t slot = record % kRecordsPerLockPage;
    uint8_t* bytes = DataOf(h);
    if (reinterpret_cast<const int16_t*>(bytes)[slot] != me) return;
    if (CurrentProcessInTransaction()) {
        if (TransactionKeeps(table, record)) return;
        // The transaction's look may have moved the page's bytes.
        bytes = DataOf(h);
    }
    reinterpret_cast<int16_t*>(bytes)[slot] = 0;
    AddOwnersAt(bytes, -1);
    AdjustLockCount(state, int16_t(me < 0 ? -me : me), table, -1, count);
    t->lastUnlockPage = page;
    t->lastUnlockHandle = h;
}

// UnlockRecord, the count null for the hook's.
[[gnu::always_inline]] inline void UnlockCounting(int32_t record, int16_t table, int32_t* count) {
    int16_t me = 0;
    DecodeRequest(&record, &me);
    if (record >= kFirstTransactionRecord || me == 0) return;
    LockState& state = TheLockState();
    TableLocks* t = TableIn(state, table);
    if (t == nullptr) return;
    if (t->loneRecord != record) {
        UnlockInPage(state, t, table, record, me, count);
        return;
    }
    if (t->loneOwner != me || TransactionKeeps(table, record)) return;
    t->loneRecord = kNoLoneLock;
    t->loneOwner = 0;
    AdjustLockCount(state, int16_t(me < 0 ? -me : me), table, -1, count);
}

}  // namespace

bool LockRecord(int16_t table, int32_t record) { return LockCounting(table, record, nullptr); }
bool LockRecord(int16_t table, int32_t record, int32_t& lockCount) { return LockCounting(table, record, &lockCount); }
void UnlockRecord(int32_t record, int16_t table) { UnlockCounting(record, table, nullptr); }
void UnlockRecord(int32_t record, int16_t table, int32_t& lockCount) { UnlockCounting(record, table, &lockCount); }

namespace {

// The page and its entries of from and to when MoveRecordLock may move the one's lock to the other.
TableLocks* MovableLock(int16_t table, int32_t from, int32_t to, Handle* page, int16_t** held, int16_t** wanted) {
    const int16_t me = int16_t(GetCurrentProcessNumber());
    if (me == 0 || from < 0 || to < 0 || from >= kFirstTransactionRecord || to >= kFirstTransactionRecord ||
        CurrentProcessInTransaction())
        return nullptr;
    const int32_t pageNumber = from / kRecordsPerLockPage;
    if (to / kRecordsPerLockPage != pageNumber) return nullptr;
    TableLocks* t = TableOf(table);
    if (t == nullptr || !t->directory) return nullptr;
    PageLoneLock(t);
    const Handle h = PageAt(t, pageNumber);
    if (!h) return nullptr;
    *page = h;
    int16_t* entries = Entries(h);
    *held = entries + from % kRecordsPerLockPage;
    *wanted = entries + to % kRecordsPerLockPage;
    return **held == me && **wanted == 0 ? t : nullptr;
}

}  // namespace

bool MoveRecordLock(int16_t table, int32_t from, int32_t to) {
    Handle page = 0;
    int16_t *held = nullptr, *wanted = nullptr;
    TableLocks* t = MovableLock(table, from, to, &page, &held, &wanted);
    if (t == nullptr) return false;
    // The unlock's marks, the lock's count back where the unlock took it.
    *wanted = *held;
    *held = 0;
    t->lastUnlockPage = from / kRecordsPerLockPage;
    t->lastUnlockHandle = page;
    return true;
}

int16_t GetRecordLockOwner(int16_t table, int32_t record) {
    if (record < 0) return 0;
    const TableLocks* t = TableOf(table);
    int16_t e = 0;
    if (t != nullptr && t->loneRecord == record) {
        e = t->loneOwner;
    } else if (const Handle h = PageAt(t, record / kRecordsPerLockPage)) {
        e = Entries(h)[record % kRecordsPerLockPage];
    }
    return int16_t(e < 0 ? -e : e);
}

bool LockUnheldRecord(int16_t table, int32_t record, int32_t& lockCount) {
    if (record < 0) return false;
    LockState& state = TheLockState();
    TableLocks* t = TableIn(state, table);
    if (t == nullptr || !t->directory) return true;  // the table takes no locks
    if (t->pagesInUse != 0 || t->loneRecord != kNoLoneLock) {
        if (GetRecordLockOwner(table, record) != 0) return false;
        return LockCounting(table, record, &lockCount);
    }
    // No page and no lone lock: the table holds no lock at all, no owner to look up. LockCounting
    // with the table at hand: a find after a find comes here.
    if (record >= kFirstTransactionRecord) return true;
    const int16_t me = int16_t(GetCurrentProcessNumber());
    if (me == 0) {
        state.lockBlocker = 0;
        return false;
    }
    if (t->sparePage != 0 && record / kRecordsPerLockPage < t->slots)
        return TakeLoneLock(state, t, table, record, me, &lockCount);
    return LockInPages(state, t, table, record, me, &lockCount);
}

int32_t CountLockedRecords(int16_t table, int16_t process, bool own) {
    if (process < 0 || process > GetProcessCount()) return 0;
    if (process > 0 && IsDeadProcess(process)) return 0;
    TableLocks* t = TableOf(table);
    const auto counted = [process, own](int16_t e) {
        const bool mine = e == process || e == -process;
        return e != 0 && (process == 0 || mine == own);
    };
    int32_t count = t != nullptr && LoneLockStands(t) && counted(t->loneOwner) ? 1 : 0;
    for (int32_t p = SlotCount(t) - 1; p >= 0; --p) {
        Handle h = PageAt(t, p);
        if (!h) continue;
        const int16_t* e = Entries(h);
        for (int32_t s = 0; s < kRecordsPerLockPage; ++s)
            if (counted(e[s])) ++count;
    }
    return count;
}

void ReleaseProcessLocks(int16_t table, int16_t process) {
    if (IsDeadProcess(process)) return;
    TableLocks* t = TableOf(table);
    if (!t) return;
    PageLoneLock(t);
    // The running process's own current record and transaction keep their
    // locks; another process's locks are not judged by them.
    bool running = process == int16_t(GetCurrentProcessNumber());
    const RecordLockHooks& hooks = TheLockState().hooks;
    int32_t kept = running && hooks.keptRecord ? hooks.keptRecord(table) : -1;
    for (int32_t p = SlotCount(t) - 1; p >= 0; --p) {
        Handle h = PageAt(t, p);
        if (!h) continue;
        int16_t* e = Entries(h);
        for (int32_t s = kRecordsPerLockPage - 1; s >= 0; --s) {
            if (e[s] != process) continue;
            int32_t record = p * kRecordsPerLockPage + s;
            if (record == kept || (running && TransactionKeeps(table, record))) continue;
            e[s] = 0;
            AddOwners(h, -1);
            AdjustLockCount(TheLockState(), process, table, -1);
        }
        if (PageIsEmpty(h)) FreePage(t, p);
    }
    t->lastUnlockPage = -1;
}

void RecountProcessLocks(int16_t table, int16_t process) {
    if (process <= 0 || IsDeadProcess(process) || !TableOf(table)) return;
    const RecordLockHooks& hooks = TheLockState().hooks;
    if (!hooks.lockCount) return;
    if (int32_t* count = hooks.lockCount(process, table)) *count = CountLockedRecords(table, process, true);
}

void ClearLockOwnerEntries(int16_t table, int16_t process) {
    TableLocks* t = TableOf(table);
    if (!t || process <= 0) return;
    PageLoneLock(t);
    for (int32_t p = SlotCount(t) - 1; p >= 0; --p) {
        Handle h = PageAt(t, p);
        if (!h) continue;
        int16_t* e = Entries(h);
        for (int32_t s = 0; s < kRecordsPerLockPage; ++s) {
            if (e[s] == process || e[s] == -process) {
                e[s] = 0;
                AddOwners(h, -1);
            }
        }
        if (PageIsEmpty(h)) FreePage(t, p);
    }
    t->lastUnlockPage = -1;
}

void ReleaseProcessLocksAll(int16_t table, int16_t process) {
    if (table != 0) {
        ReleaseProcessLocks(table, process);
        return;
    }
    const RecordLockHooks& hooks = TheLockState().hooks;
    int16_t count = hooks.tableCount ? hooks.tableCount()
                                     : int16_t(TheLockState().tables.empty() ? 0 : TheLockState().tables.size() - 1);
    for (int16_t i = 1; i <= count; ++i) ReleaseProcessLocks(i, process);
}

void ReportRecordBusy(int16_t table) {
    const RecordLockHooks& hooks = TheLockState().hooks;
    if (hooks.tableReadOnly && hooks.tableReadOnly(table)) {
        if (hooks.alert) hooks.alert(kRecordBusyStrings, kRecordBusyReadOnlyItem);
        return;
    }
    int32_t current = hooks.currentRecord ? hooks.currentRecord(table) : -1;
    int16_t owner = GetRecordLockOwner(table, current);
    if (owner != 0) {
        taskuser* record = GetProcessRecordByNumber(owner);
        if (hooks.recordBusyDialog)
            hooks.recordBusyDialog(kRecordBusyStrings, kRecordBusyLockedItem, record ? record->name : nullptr);
    } else if (hooks.recordReadable && hooks.recordReadable(table, current)) {
        if (hooks.recordBusyDialog) hooks.recordBusyDialog(kRecordBusyStrings, kRecordBusyLockedItem, nullptr);
    } else if (hooks.alert) {
        hooks.alert(kRecordBusyStrings, kRecordBusyGoneItem);
    }
}
