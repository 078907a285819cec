// The per-process table entries, their array and the views the table
// contexts and the record locks take of them.
#include "engine/records/TableEntries.h"

#include <array>
#include <memory>

#include "engine/core/RecordLocks.h"
#include "engine/core/StructureEpoch.h"
#include "engine/core/TableContexts.h"
#include "engine/process/KernelState.h"
#include "engine/process/ProcessHooks.h"
#include "engine/process/ProcessRecords.h"
#include "engine/process/Scheduler.h"
#include "engine/records/RecordBuffers.h"
#include "platform/toolbox/ObjectRegistry.h"

namespace {

struct TableEntryArray {
    std::array<std::unique_ptr<TableSelectionEntry>, kTableEntryCount> entries;
    ProcessRecordLists lists;
};

struct TableEntryState {
    RecordStateHooks hooks;
    // The array of code that runs outside every process (the scheduler
    // fiber, start-up): it has no process record to hold it.
    uint32_t outsideProcesses = 0;
};
TableEntryState& EntriesState() {
    static TableEntryState state;
    return state;
}

int16_t EntriesDefaultTableCount() {
    const TableContextHooks& t = GetTableContextHooks();
    return t.tableCount ? t.tableCount() : 0;
}
Handle EntriesDefaultTableDefinitions(int16_t table) {
    const TableContextHooks& t = GetTableContextHooks();
    return t.tableDefinitions ? t.tableDefinitions(table) : 0;
}

void DisposeTableEntry(int16_t table, TableSelectionEntry& entry) {
    const RecordStateHooks& h = GetRecordStateHooks();
    if (h.releaseSelection) {
        h.releaseSelection(table, entry);
    } else {
        DisposeRecordBlock(entry.selection);
    }
    entry.selection = 0;
    ReleaseStandingRecordImage(entry.recordBuffer);
    if (entry.recordBuffer) DisposeRecord(StateTableDefinitions(table), entry.recordBuffer);
    entry.recordBuffer = 0;
    if (entry.sortList) mac::DisposeHandle(entry.sortList);
    if (entry.userSet && h.disposeUserSet) h.disposeUserSet(entry.userSet);
    entry.userSet = nullptr;
    if (entry.structureContext && h.releaseStructureContext) {
        h.releaseStructureContext(entry.structureContext);
        entry.structureContext = 0;
    }
}

TableEntryArray* EntryArrayOf(uint32_t id) { return id ? mac::PointerFromId<TableEntryArray>(id) : nullptr; }

// The running process's array, made on first use.
TableEntryArray* CurrentEntryArray(bool make) {
    uint32_t id = CurrentRecordContexts();
    if (TableEntryArray* a = EntryArrayOf(id)) return a;
    if (!make) return nullptr;
    taskuser* record = GetCurrentProcessNumber() != 0 ? CurrentProcessRecord() : nullptr;
    if (!record && EntriesState().outsideProcesses) {
        SetCurrentRecordContexts(EntriesState().outsideProcesses);
        return EntryArrayOf(EntriesState().outsideProcesses);
    }
    id = AllocateTableEntries();
    if (id == 0) return nullptr;
    if (record) {
        record->recordContexts = id;
    } else {
        EntriesState().outsideProcesses = id;
    }
    SetCurrentRecordContexts(id);
    return EntryArrayOf(id);
}

// --- the table contexts' and the record locks' views
bool EntryContextOfTable(int16_t table, TableContextFields* fields) {
    TableSelectionEntry* e = TableEntryOf(table);
    if (!e) return false;
    fields->structureContext = &e->structureContext;
    fields->sortList = &e->sortList;
    fields->sortCount = &e->sortCount;
    fields->sortStale = &e->sortStale;
    return true;
}
int32_t* EntryLockCountOf(int16_t process, int16_t table) {
    if (process != int16_t(GetCurrentProcessNumber())) return nullptr;
    TableSelectionEntry* e = TableEntryOf(table);
    return e ? &e->recordLockCount : nullptr;
}
int32_t EntryKeptRecordOf(int16_t table) {
    TableSelectionEntry* e = ExistingTableEntry(table);
    return e && e->loaded && e->currentRecord >= 0 && !e->lockedElsewhere ? e->currentRecord : -1;
}
int32_t EntryCurrentRecordOf(int16_t table) {
    TableSelectionEntry* e = ExistingTableEntry(table);
    return e ? e->currentRecord : -1;
}

}  // namespace

void SetRecordStateHooks(const RecordStateHooks& hooks) {
    RecordStateHooks h = hooks;
    if (!h.tableCount) h.tableCount = EntriesDefaultTableCount;
    if (!h.tableDefinitions) h.tableDefinitions = EntriesDefaultTableDefinitions;
    EntriesState().hooks = h;
    // Another look-up of the definitions may answer other blocks.
    StructureChanged();
}
const RecordStateHooks& GetRecordStateHooks() {
    if (!EntriesState().hooks.tableCount) SetRecordStateHooks(EntriesState().hooks);
    return EntriesState().hooks;
}

bool InTransaction() {
    const RecordStateHooks& h = GetRecordStateHooks();
    return h.inTransaction && h.inTransaction();
}
int16_t StateTableCount() { return GetRecordStateHooks().tableCount(); }

namespace {

// A table's definitions as last looked up, kept while the structure's epoch stays: a record's
// load, its fields' reads and its save ask for them again and again. The epoch is the one read
// before the look-up, so that a change the look-up itself made is never taken as seen.
struct KeptDefinitions {
    uint32_t epoch = 0;
    Handle definitions = 0;
};
std::array<KeptDefinitions, kTableEntryCount + 1> gKeptDefinitions;

Handle LookUpTableDefinitions(int16_t table) {
    const RecordStateHooks& h = GetRecordStateHooks();
    return h.tableDefinitions == EntriesDefaultTableDefinitions ? EntriesDefaultTableDefinitions(table)
                                                                : h.tableDefinitions(table);
}

}  // namespace

namespace {

// The look-up past the kept answer, out of line: the kept answer's path then saves no registers.
[[gnu::noinline]] Handle TableDefinitionsLookedUp(int16_t table) {
    if (table < 1 || table > kTableEntryCount) return LookUpTableDefinitions(table);
    const uint32_t epoch = StructureEpoch();
    const Handle definitions = LookUpTableDefinitions(table);
    // None is not kept: a table asked for before its definitions are in is asked again.
    if (definitions != 0) gKeptDefinitions[size_t(table)] = KeptDefinitions{epoch, definitions};
    return definitions;
}

}  // namespace

// Every record command asks this: the default hook is called directly, not through its pointer.
Handle StateTableDefinitions(int16_t table) {
    if (table >= 1 && table <= kTableEntryCount) {
        const KeptDefinitions& k = gKeptDefinitions[size_t(table)];
        if (k.epoch == StructureEpoch()) return k.definitions;
    }
    return TableDefinitionsLookedUp(table);
}

namespace {

// The group that may load a table's records, asked at every load: kept while the structure's
// epoch stays (the table list's and the hooks' replacements move it).
struct KeptLoadGroup {
    uint32_t epoch = 0;  // none: the epoch starts at 1
    int16_t group = 0;
};
std::array<KeptLoadGroup, kTableEntryCount + 1> gKeptLoadGroups;

// Out of line: the kept answer's path then saves no registers for it.
[[gnu::noinline]] int16_t LoadGroupAsked(int16_t table) {
    const uint32_t epoch = StructureEpoch();
    const RecordStateHooks& h = GetRecordStateHooks();
    const int16_t group = h.loadGroup ? h.loadGroup(table) : 0;
    if (table >= 1 && table <= kTableEntryCount) gKeptLoadGroups[size_t(table)] = KeptLoadGroup{epoch, group};
    return group;
}

}  // namespace

int16_t StateTableLoadGroup(int16_t table) {
    if (table >= 1 && table <= kTableEntryCount) {
        const KeptLoadGroup& k = gKeptLoadGroups[size_t(table)];
        if (k.epoch == StructureEpoch()) return k.group;
    }
    return LoadGroupAsked(table);
}

namespace table_entries_detail {
// Walks over a selection ask for the last entry at every position.
LastTableEntry gLastTableEntry;

TableSelectionEntry* LookUpExistingTableEntry(int16_t table) {
    if (table < 1 || table > kTableEntryCount) return nullptr;
    TableEntryArray* a = CurrentEntryArray(false);
    return a ? a->entries[size_t(table - 1)].get() : nullptr;
}

TableSelectionEntry* LookUpTableEntry(int16_t table) {
    if (table < 1 || table > kTableEntryCount || table > StateTableCount()) return nullptr;
    TableEntryArray* a = CurrentEntryArray(true);
    if (!a) return nullptr;
    std::unique_ptr<TableSelectionEntry>& slot = a->entries[size_t(table - 1)];
    if (!slot) {
        auto entry = std::make_unique<TableSelectionEntry>();
        entry->selection = NewRecordBlock(0, kSelectionBlockKind);
        if (entry->selection == 0) return nullptr;
        const RecordStateHooks& h = GetRecordStateHooks();
        if (h.newUserSet) entry->userSet = h.newUserSet(table);
        slot = std::move(entry);
    }
    gLastTableEntry = LastTableEntry{CurrentRecordContexts(), table, slot.get()};
    return slot.get();
}
}  // namespace table_entries_detail

using table_entries_detail::gLastTableEntry;
using table_entries_detail::LastTableEntry;

ProcessRecordLists* CurrentProcessLists() {
    TableEntryArray* a = CurrentEntryArray(true);
    return a ? &a->lists : nullptr;
}

uint32_t AllocateTableEntries() { return mac::RegisterPointer(new TableEntryArray); }

void DisposeTableEntries(uint32_t id) {
    TableEntryArray* a = EntryArrayOf(id);
    if (!a) return;
    gLastTableEntry = LastTableEntry{};
    // The entries' release may look the current array up: it stays this one
    // until every entry is gone.
    const uint32_t saved = CurrentRecordContexts();
    SetCurrentRecordContexts(id);
    for (int16_t t = 1; t <= kTableEntryCount; ++t) {
        if (a->entries[size_t(t - 1)]) DisposeTableEntry(t, *a->entries[size_t(t - 1)]);
    }
    if (GetRecordStateHooks().releaseProcessLists) GetRecordStateHooks().releaseProcessLists(a->lists);
    SetCurrentRecordContexts(saved == id ? 0 : saved);
    mac::UnregisterPointer(id);
    delete a;
    if (EntriesState().outsideProcesses == id) EntriesState().outsideProcesses = 0;
}

void StartTableEntries() {
    ProcessHooks p = GetProcessHooks();
    p.allocateRecordContexts = AllocateTableEntries;
    p.disposeRecordContexts = DisposeTableEntries;
    SetProcessHooks(p);
    TableContextHooks t = GetTableContextHooks();
    t.currentTableContext = EntryContextOfTable;
    SetTableContextHooks(t);
    RecordLockHooks locks;
    locks.lockCount = EntryLockCountOf;
    locks.keptRecord = EntryKeptRecordOf;
    locks.currentRecord = EntryCurrentRecordOf;
    SetRecordLockHooks(locks);
}

void ResetTableEntries() {
    if (EntriesState().outsideProcesses) {
        if (CurrentRecordContexts() == EntriesState().outsideProcesses) SetCurrentRecordContexts(0);
        DisposeTableEntries(EntriesState().outsideProcesses);
    }
    EntriesState() = TableEntryState{};
    gLastTableEntry = LastTableEntry{};
}
