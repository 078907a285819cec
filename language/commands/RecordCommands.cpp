// The current record and selection commands over the engine's per-process
// record state: the body decides the table, the position and the order in
// which the engine is asked.
#include "language/commands/RecordCommands.h"

#include <array>

#include "engine/core/RecordLocks.h"
#include "engine/process/ProcessRecords.h"
#include "engine/records/CurrentRecord.h"
#include "engine/records/RecordBuffers.h"
#include "engine/records/RecordStore.h"
#include "engine/records/TableEntries.h"
#include "engine/selection/Selections.h"
#include "language/commands/DataArguments.h"
#include "language/values/CommandArguments.h"
#include "language/values/RuntimeErrors.h"

namespace lang {
namespace {

// What a command of the shared body does to its table. RecordModeCommand turns the command number
// into one of these through ModeOf, and RunMode switches on it; kNone stands for a number that has
// no mode, and RunMode does nothing for it.
enum class RecordMode : uint8_t {
    kNew,
    kSave,
    kLoadAgain,
    kNext,
    kFirst,
    kAll,
    kDelete,
    kDeleteSelection,
    kDisplay,
    kPrevious,
    kPush,
    kPop,
    kLast,
    kReadOnly,
    kReadWrite,
    kUnload,
    kOneRecord,
    kDuplicate,
    kNone,
};

// The commands of the shared body and their modes.
struct NumberedMode {
    int16_t command;
    RecordMode mode;
};
// A new command of the shared body needs its row here and its entry in RecordCommandBodies. A
// number above 225 also needs a longer array in kModeOfNumber: the table is filled at compile
// time, where an index past the end does not compile.
constexpr NumberedMode kNumberedModes[] = {
    {68, RecordMode::kNew},
    {53, RecordMode::kSave},
    {52, RecordMode::kLoadAgain},
    {51, RecordMode::kNext},
    {50, RecordMode::kFirst},
    {47, RecordMode::kAll},
    {58, RecordMode::kDelete},
    {66, RecordMode::kDeleteSelection},
    {105, RecordMode::kDisplay},
    {110, RecordMode::kPrevious},
    {176, RecordMode::kPush},
    {177, RecordMode::kPop},
    {200, RecordMode::kLast},
    {145, RecordMode::kReadOnly},
    {146, RecordMode::kReadWrite},
    {212, RecordMode::kUnload},
    {189, RecordMode::kOneRecord},
    {225, RecordMode::kDuplicate},
};

// Indexed by the command number: the mode is looked up, not searched for, at every call.
constexpr auto kModeOfNumber = [] {
    // 226 entries, so that the highest number, 225, is still a valid index.
    std::array<RecordMode, 226> modes{};
    // Value-initialized entries would read as kNew, the enumerator of value 0, and a number
    // without a row would then create a record.
    modes.fill(RecordMode::kNone);
    for (const NumberedMode& entry : kNumberedModes) modes[size_t(entry.command)] = entry.mode;
    return modes;
}();

RecordMode ModeOf(int16_t command) {
    return command >= 0 && size_t(command) < kModeOfNumber.size() ? kModeOfNumber[size_t(command)] : RecordMode::kNone;
}

// The table of the shared body: the first argument's, or with an operator
// (or more than one argument) every table; else the default table, and
// table 1 when every table is meant. 0 after raising error 5.
int16_t ChooseTable(const CommandCall& call, bool* allTables) {
    *allTables = false;
    // 0 means no table found yet, and the later steps fill it in. A call with table 5 and a second
    // argument gives table 5 with allTables set; a lone operator gives the default table with
    // allTables set.
    int16_t table = 0;
    if (call.argumentCount >= 1) {
        if (OperatorArgument(call, 1) >= 0) {
            *allTables = true;
        } else {
            if (IsDesignatorArgument(call, 1)) table = DesignatorTable(*CommandArgument(call, 1));
            if (call.argumentCount >= 2) *allTables = true;
        }
    }
    if (table == 0) table = ProcessDefaultTable();
    if (table == 0) {
        // RunMode needs a table that has an entry even when the work covers every table, so table
        // 1 stands in and no error is raised.
        if (*allTables) return 1;
        RaiseDataError(kErrNoTableChosen);
    }
    return table;
}

// The table of 242, 245 and 351: a leading table designator, else the
// default table; answers the index of the first own argument.
int16_t LeadingTable(const CommandCall& call, int32_t* next) {
    *next = 1;
    int16_t table = 0;
    if (IsTableArgument(call, 1)) {
        table = DesignatorTable(*CommandArgument(call, 1));
        *next = 2;
    }
    // May be 0, with no error raised here: the callers raise their own, and not the same one.
    return table != 0 ? table : ProcessDefaultTable();
}

// Loads the record at the entry's position, or none outside the selection.
void LoadAtPosition(int16_t table, TableSelectionEntry& e) { MakePositionCurrent(table, e.currentPosition); }

// Deletes the loaded record, or with none loaded the one at the current position of the selection.
// Both paths, and a position outside the selection, end in the unload.
void Delete(int16_t table) {
    TableSelectionEntry* e = TableEntryOf(table);
    if (!e) return;
    const DataCommandHooks& hooks = GetDataCommandHooks();
    if (e->loaded) {
        // A loaded record with a negative number is not passed to the hook; it is only dropped by
        // the unload below.
        if (e->currentRecord >= 0 && hooks.deleteRecord) hooks.deleteRecord(table, e->currentRecord, false, false);
    } else if (e->currentPosition >= 0 && e->currentPosition < e->recordCount) {
        const int32_t record = GetSelectedRecordNumber(e->currentPosition, table);
        // The selection is emptied only if the hook reports success; after a failure it keeps its
        // records and its position.
        if (hooks.deleteRecord && hooks.deleteRecord(table, record, false, false)) {
            ResizeSelection(table, 0);
            // The entry is looked up again after the resize, and may be null by then.
            if ((e = TableEntryOf(table)) != nullptr) e->currentPosition = 0;
        }
    }
    UnloadCurrentRecord(table);
}

// The hook's outcome is not consulted: the selection ends empty at position 0, with no record
// loaded, even when no hook is installed.
void DeleteSelection(int16_t table) {
    const DataCommandHooks& hooks = GetDataCommandHooks();
    if (hooks.deleteSelection) hooks.deleteSelection(table, false);
    UnloadCurrentRecord(table);
    ResizeSelection(table, 0);
    if (TableSelectionEntry* e = TableEntryOf(table)) e->currentPosition = 0;
}

// Every record of the table selected, by the installed service or from the
// slots, the first made current.
void SelectAll(int16_t table) {
    const DataCommandHooks& hooks = GetDataCommandHooks();
    if (hooks.selectAll) {
        hooks.selectAll(table);
    } else {
        const int32_t slots = TableSlots(table);
        // Sized first, so that every position written by the loop exists. Slot numbers serve as
        // record numbers: 3 slots give records 0, 1 and 2 at positions 0, 1 and 2.
        ResizeSelection(table, slots);
        for (int32_t r = 0; r < slots; ++r) SetSelectedRecordNumber(r, table, r);
    }
    MakeFirstRecordCurrent(table);
}

void SetReadOnly(int16_t table, bool allTables, bool readOnly) {
    const DataCommandHooks& hooks = GetDataCommandHooks();
    if (!hooks.setReadOnly) return;
    if (allTables) {
        // Tables are numbered from 1, so the count itself is the last one. The table passed in
        // plays no part here.
        for (int16_t t = 1; t <= StateTableCount(); ++t) hooks.setReadOnly(t, readOnly);
    } else {
        hooks.setReadOnly(table, readOnly);
    }
}

// Turns the loaded record into a new one in place: the buffer with its values stays, while the
// number, the lock and the stored location are dropped. Nothing is saved here, and without a
// loaded record nothing happens.
void Duplicate(int16_t table) {
    TableSelectionEntry* e = TableEntryOf(table);
    if (!e || !e->loaded) return;
    // Must come before the number is overwritten, since the unlock needs it. A record locked
    // elsewhere is skipped, as that lock is not this process's to release.
    if (e->currentRecord >= 0 && !e->lockedElsewhere) UnlockRecord(e->currentRecord, table);
    e->currentRecord = kNewRecord;
    e->lockedElsewhere = 0;
    e->storedAddress = -1;
    e->storedSize = 0;
    // No field has a stored value under the new record, so each one counts as changed, not just
    // those edited since the load.
    MarkAllFieldsChanged(StateTableDefinitions(table), e->recordBuffer);
    e->modified = 1;
}

// Runs one mode on one table; a table without an entry is passed over silently. Only kReadOnly and
// kReadWrite look at allTables, the other modes act on the given table alone.
void RunMode(RecordMode mode, int16_t table, bool allTables) {
    TableSelectionEntry* e = TableEntryOf(table);
    if (!e) return;
    switch (mode) {
        // The record unloaded gives its buffer to the new one (a method
        // creating records one after another frees one at each): the load
        // keeps its blocks for it.
        case RecordMode::kNew: LoadRecordAsCurrent(kNewRecord, table, false, false, 0, 0, 0); break;
        case RecordMode::kSave: SaveRecordOfEntry(table, e); break;
        case RecordMode::kLoadAgain:
            // Reloads by way of the selection, not from the loaded record's number; with the
            // position outside the selection the current record stays as it is.
            if (e->currentPosition >= 0 && e->currentPosition < e->recordCount)
                LoadRecordAsCurrent(GetSelectedRecordNumber(e->currentPosition, table), table, true, false, 0, 0, 0);
            break;
        case RecordMode::kNext:
            // The marker becomes -1 so that the increment below lands on position 0, the first
            // record.
            if (e->currentPosition == kBeforeFirst) e->currentPosition = -1;
            // Stops one past the last record: with 3 records the position goes 2, 3, then stays 3,
            // where no record is loaded. kPrevious from there comes back to 2.
            if (e->currentPosition < e->recordCount) ++e->currentPosition;
            LoadAtPosition(table, *e);
            break;
        case RecordMode::kPrevious:
            // From position 0 or less the position becomes the marker, and the marker itself is
            // never decremented, so repeated calls stay before the first record.
            if (e->currentPosition > 0 && e->currentPosition != kBeforeFirst)
                --e->currentPosition;
            else
                e->currentPosition = kBeforeFirst;
            LoadAtPosition(table, *e);
            break;
        case RecordMode::kFirst:
            e->currentPosition = 0;
            LoadAtPosition(table, *e);
            break;
        case RecordMode::kLast:
            // An empty selection gives position 0, not -1; that is outside the selection too, so
            // no record is loaded.
            e->currentPosition = e->recordCount > 0 ? e->recordCount - 1 : 0;
            LoadAtPosition(table, *e);
            break;
        case RecordMode::kAll: SelectAll(table); break;
        case RecordMode::kDelete: Delete(table); break;
        case RecordMode::kDeleteSelection: DeleteSelection(table); break;
        case RecordMode::kPush:
            if (!e->loaded)
                RaiseDataError(kErrNoRecordLoaded);
            else
                PushRecord(table);
            break;
        case RecordMode::kPop: PopRecord(table); break;
        case RecordMode::kReadOnly: SetReadOnly(table, allTables, true); break;
        case RecordMode::kReadWrite: SetReadOnly(table, allTables, false); break;
        case RecordMode::kUnload: UnloadCurrentRecord(table); break;
        case RecordMode::kOneRecord:
            e->currentPosition = 0;
            // Only a loaded record with a number of its own can be selected; with none loaded, or
            // a negative number, the selection becomes empty.
            if (e->loaded && e->currentRecord >= 0)
                SelectOneRecord(table, e->currentRecord);
            else
                ResizeSelection(table, 0);
            break;
        case RecordMode::kDuplicate: Duplicate(table); break;
        // A window to display the record in belongs to the forms: none here.
        case RecordMode::kDisplay:
        case RecordMode::kNone: break;
    }
}

}  // namespace

void RecordModeCommand(CommandCall& call) {
    bool allTables = false;
    const int16_t table = ChooseTable(call, &allTables);
    // ChooseTable has already raised the error.
    if (table == 0) return;
    RunMode(ModeOf(call.commandNumber), table, allTables);
}

namespace {

// 245: a position from 1; 0 leaves no current record.
void GotoPosition(int16_t table, TableSelectionEntry& e, int32_t number) {
    // Both callers have unloaded the record before, so setting the position is enough. From -1,
    // kNext goes to the first record.
    if (number == 0) {
        e.currentPosition = -1;
        return;
    }
    // A number out of range leaves the position alone, and the record there is loaded again: with
    // 3 records and position 1, number 3 gives position 2, while number 9 keeps position 1.
    if (number >= 1 && number <= e.recordCount) e.currentPosition = number - 1;
    if (e.currentPosition < e.recordCount)
        MakePositionCurrent(table, e.currentPosition);
    else
        UnloadCurrentRecord(table);
}

}  // namespace

// 242 takes a record number and reduces the selection to that record; 245 takes a position and
// leaves the selection's contents alone. In both, the current record is unloaded before the number
// is checked.
void GotoRecordCommand(CommandCall& call) {
    int32_t next = 1;
    const int16_t table = LeadingTable(call, &next);
    if (table == 0) {
        RaiseDataError(kErrNoTableChosen);
        return;
    }
    TableSelectionEntry* e = TableEntryOf(table);
    if (!e) return;
    const int32_t number = GetLongParameter(call, int16_t(next));
    UnloadCurrentRecord(table);
    if (call.commandNumber == 242) {
        // Set ahead of the check, so a number that is not valid leaves the selection's records as
        // they were, but at position 0 with nothing loaded.
        e->currentPosition = 0;
        if (!IsValidRecordNumber(table, number)) {
            ReportDataActionError(kActionGotoRecord, kErrRecordOutOfRange);
            return;
        }
        LoadRecordAsCurrent(number, table, true, false, 0, 0, 0);
        // The entry is fetched anew after the load, and its loaded flag is read from the fresh
        // one.
        if ((e = TableEntryOf(table)) == nullptr) return;
        if (!LoadFailed() && e->loaded) {
            SelectOneRecord(table, number);
            e->currentPosition = 0;
        } else {
            // A valid number whose record could not be loaded leaves an empty selection, unlike an
            // invalid number, which keeps it.
            ResizeSelection(table, 0);
            UnloadCurrentRecord(table);
        }
        return;
    }
    GotoPosition(table, *e, number);
}

// The work of 245 for callers that hold a table and a position instead of a call; a table without
// an entry is ignored without an error.
void GotoSelectedRecord(int16_t table, int32_t position) {
    TableSelectionEntry* e = TableEntryOf(table);
    if (!e) return;
    UnloadCurrentRecord(table);
    GotoPosition(table, *e, position);
}

void ReduceSelectionCommand(CommandCall& call) {
    int32_t next = 1;
    const int16_t table = LeadingTable(call, &next);
    if (table == 0) {
        RaiseDataError(kErrNoTableForSelection);
        return;
    }
    TableSelectionEntry* e = TableEntryOf(table);
    if (!e) return;
    const int32_t count = GetLongParameter(call, int16_t(next));
    e->currentPosition = 0;
    // Never grows the selection: of 10 records a count of 4 keeps 4, a count of 12 keeps all 10,
    // and 0 or -2 keeps none. In each case the first record is then made current.
    if (count < e->recordCount) TruncateSelection(table, count > 0 ? count : 0);
    MakeFirstRecordCurrent(table);
}

// The record entry for web browsers runs only in a web process, which this
// server has not yet: the checks before the loop, then error 67.
void WebRecordEntryCommand(CommandCall& call) {
    // The next argument to read. Each optional part, in the order table, mode, boolean, star,
    // star, moves it on only when present, so a part left out does not shift the others.
    int32_t n = 1;
    int16_t table = 0;
    bool badArgument = false;
    bool firstStar = false;
    if (IsTableArgument(call, n)) table = DesignatorTable(*CommandArgument(call, n++));
    if (const LangValue* a = CommandArgument(call, n);
        a && a->Flags() == 0 && (a->Kind() == kKindLongint || a->Kind() == kKindReal)) {
        // Compared as a real, so that 1.5 is refused instead of being cut to 1.
        const double mode = a->Kind() == kKindLongint ? a->I32(kOffPayload) : a->Real(kOffPayload);
        if (mode != 0 && mode != 1 && mode != 2) badArgument = true;
        ++n;
    }
    if (const LangValue* a = CommandArgument(call, n); a && a->Flags() == 0 && a->Kind() == kKindBoolean) ++n;
    if (OperatorArgument(call, n) == kArgOpStar) {
        firstStar = true;
        ++n;
    }
    if (OperatorArgument(call, n) == kArgOpStar) ++n;
    // Whatever no step recognized is an error: table, 1, true and two stars leave n at 6 for 5
    // arguments, which passes, while a sixth argument does not.
    if (n <= call.argumentCount) badArgument = true;
    if (table == 0) table = ProcessDefaultTable();
    if (table == 0 && firstStar) table = 1;
    if (badArgument || table == 0) {
        // A bad argument takes precedence over a missing table when both apply.
        RaiseDataError(badArgument ? kErrBadMode : kErrNoTableChosen);
        return;
    }
    RaiseDataError(kErrNotInteractive);
}

std::span<const CommandBodyEntry> RecordCommandBodies() {
    // Static, since the span returned refers to this array after the function ends. The numbers
    // bound to RecordModeCommand are the same 18 that kNumberedModes lists; one bound here without
    // a mode would do nothing.
    static constexpr std::array<CommandBodyEntry, 23> kBodies{{
        {47, RecordModeCommand},     {50, RecordModeCommand},      {51, RecordModeCommand},
        {52, RecordModeCommand},     {53, RecordModeCommand},      {58, RecordModeCommand},
        {66, RecordModeCommand},     {68, RecordModeCommand},      {105, RecordModeCommand},
        {110, RecordModeCommand},    {145, RecordModeCommand},     {146, RecordModeCommand},
        {176, RecordModeCommand},    {177, RecordModeCommand},     {189, RecordModeCommand},
        {200, RecordModeCommand},    {212, RecordModeCommand},     {225, RecordModeCommand},
        {242, GotoRecordCommand},    {245, GotoRecordCommand},     {351, ReduceSelectionCommand},
        {59, WebRecordEntryCommand}, {204, WebRecordEntryCommand},
    }};
    return kBodies;
}

}  // namespace lang
