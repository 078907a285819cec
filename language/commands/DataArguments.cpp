// The arguments, tables and current records the data commands share.
#include "language/commands/DataArguments.h"

#include <algorithm>
#include <cassert>
#include <cctype>
#include <compare>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "engine/cache/CacheZone.h"
#include "engine/process/ProcessRecords.h"
#include "engine/records/CurrentRecord.h"
#include "engine/records/RecordAddressTables.h"
#include "engine/records/RecordBuffers.h"
#include "engine/records/RecordStore.h"
#include "engine/records/TableDefinition.h"
#include "engine/records/TableEntries.h"
#include "engine/selection/Selections.h"
#include "language/commands/DateTimeCommands.h"
#include "language/commands/TextCommands.h"
#include "language/commands/ValueArguments.h"
#include "language/commands/VariableArguments.h"
#include "language/tokens/TokenizedCode.h"
#include "language/values/ActionErrors.h"
#include "language/values/LangValueOps.h"

namespace lang {
namespace {

// Works out which table, record or formula a data command means, and moves, saves and checks
// records through the engine's per-table selection entries. The record that counts as current
// lives in those entries, and installing the record hooks makes the engine's record code use the
// same ones, so both sides see one current record. The language side supplies the statement's
// table through a second set of hooks, held in one static built on first use; until they are set,
// the process's default table is used. Text conversion and formula extraction stand apart from
// this state.
DataCommandHooks& Hooks() {
    static DataCommandHooks hooks;
    return hooks;
}

}  // namespace

// Returns 0 when no process record is current, so callers have to accept 0 as no table.
int16_t ProcessDefaultTable() {
    const taskuser* process = CurrentProcessRecord();
    return process ? process->defaultTable : int16_t(0);
}

int16_t StatementTable() {
    // The hook is optional, and a 0 from it means that the statement names no table. Both cases
    // fall back to the process's default table.
    const int16_t t = Hooks().statementTable ? Hooks().statementTable() : int16_t(0);
    return t != 0 ? t : ProcessDefaultTable();
}

void RaiseDataError(int16_t code) { RaiseBodyError(code); }

void ReportDataActionError(int16_t action, int16_t code) { ReportActionError(action, code); }

// A negative record number stands for no record, so passing one unloads whatever the table had
// loaded.
void SetTableCurrentRecord(int16_t table, int32_t record) {
    if (record < 0)
        UnloadCurrentRecord(table);
    else
        LoadRecordAsCurrent(record, table, true, false, 0, 0, 0);
}

void MakePositionCurrent(int16_t table, int32_t position) {
    TableSelectionEntry* e = TableEntryOf(table);
    if (!e) return;
    // Positions count from 0: in a selection of five records, 4 is the last, and 5 leaves the
    // table without a current record, as -1 does.
    if (position >= 0 && position < e->recordCount)
        SetTableCurrentRecord(table, GetSelectedRecordNumber(position, table));
    else
        UnloadCurrentRecord(table);
}

void MakeFirstRecordCurrent(int16_t table) {
    TableSelectionEntry* e = TableEntryOf(table);
    if (!e) return;
    e->currentPosition = 0;
    // MakePositionCurrent of position 0 with the entry found once for it, its record and its load.
    const int32_t record = e->recordCount > 0 ? SelectedRecordNumberInline(*e, table, 0) : -1;
    if (record < 0)
        UnloadCurrentRecord(table);
    else
        LoadEntryRecordAsCurrent(*e, record, table, true, false);
}

void SaveRecordOfTable(int16_t table) {
    if (TableSelectionEntry* e = TableEntryOf(table)) SaveRecordOfEntry(table, e);
}

void SaveRecordOfEntry(int16_t table, TableSelectionEntry* e) {
    assert(e != nullptr);
    if (!e->loaded) return;
    // Noted before saving, since a new record has a negative number only until the save gives it a
    // real one.
    const bool isNew = e->currentRecord < 0;
    SaveCurrentRecord(table, true);
    if (!isNew) return;
    // The entry is looked up again after the save, and the old pointer is not used past it.
    e = TableEntryOf(table);
    if (!e) return;
    if (e->loaded && e->currentRecord >= 0) {
        e->currentPosition = 0;
        // A new record that was saved becomes the whole selection, at position 0. If the save left
        // no numbered record loaded, the selection is emptied instead.
        SelectOneRecord(table, e->currentRecord);
    } else {
        ResizeSelection(table, 0);
    }
}

int32_t TableSlots(int16_t table) { return TableSlotCount(table); }

bool IsValidRecordNumber(int16_t table, int32_t record) {
    if (record >= 0 && record < TableSlots(table)) return true;
    // Outside the table's slots only records created in an open transaction are valid. They are
    // numbered from kFirstTransactionNumber: with three of them, that number plus 2 is valid and
    // plus 3 is not.
    if (!InTransaction() || record < kFirstTransactionNumber) return false;
    const TableSelectionEntry* e = TableEntryOf(table);
    return e != nullptr && record - kFirstTransactionNumber < e->transactionRecordCount;
}

// Either output may be null when the caller does not need it. Both are left untouched when the
// result is false.
bool FieldDefinitionOf(int16_t table, int16_t field, uint8_t* type, uint16_t* attributes) {
    if (table < 1 || field < 1) return false;
    const Handle definitions = StateTableDefinitions(table);
    FieldDefinition d{};
    if (definitions == 0 || !LoadRecordFieldDefinition(definitions, field, &d)) return false;
    if (type) *type = d.type;
    if (attributes) *attributes = d.attributes;
    return true;
}

bool IsIndexedField(int16_t table, int16_t field) {
    uint16_t attributes = 0;
    uint8_t type = 0;
    if (!FieldDefinitionOf(table, field, &type, &attributes)) return false;
    if (type == uint8_t(FieldType::subtable)) return false;  // the word holds the sub-table's id
    // A field whose index is still to be built counts as not indexed, so callers do not rely on an
    // index that is not there yet.
    return (attributes & kFieldIndexed) != 0 && (attributes & kFieldIndexToBuild) == 0;
}

// A text read as the language's text-to-number, -date, -time and
// -boolean conversions read it, into a value of the kind.
bool ConvertTextToKind(const LangValue& text, uint8_t kind, LangValue& out) {
    // The conversion commands are called directly, with a call record built by hand around a copy
    // of the text, so that the rules are the same as for the language's own commands.
    LangValue argument = text;
    LangValue* arguments[1] = {&argument};
    LangValue result = UndefinedValue();
    result.SetKind(kKindReal);
    CommandCall call;
    call.result = &result;
    call.arguments = arguments;
    call.argumentCount = 1;
    switch (kind) {
        case kKindDate:
            call.commandNumber = 102;
            TextToDateCommand(call);
            break;
        case kKindTime:
            call.commandNumber = 179;
            TextToTimeCommand(call);
            break;
        case kKindBoolean: {
            const std::string t = TextOfValue(text, 80);
            std::string lower;
            for (const char c : t) lower.push_back(char(std::tolower(uint8_t(c))));
            // Text is true when it reads "true" in either case or starts with a number other than
            // 0: "TRUE" and "3 items" are true, "0" and "yes" are false.
            SetValueToBoolean(out, lower == "true" || (std::atof(t.c_str()) != 0));
            return true;
        }
        default:
            call.commandNumber = 11;
            TextToNumberCommand(call);
            break;
    }
    // The result must be a real or the kind asked for. Another kind is cleared, and out is left as
    // it was.
    if (result.Kind() != kKindReal && result.Kind() != kind) {
        ClearValue(result);
        return false;
    }
    if (kind == kKindReal || kind == kKindInteger || kind == kKindLongint || kind == kKindInt64) {
        const double number = result.Kind() == kKindReal ? result.Real(kOffPayload) : result.I32(kOffPayload);
        out = UndefinedValue();
        if (kind == kKindReal) {
            SetValueToReal(out, number);
        } else if (kind == kKindInt64) {
            out.SetKind(kKindInt64);
            // Converting a double outside the 64-bit range to an integer is undefined in C++, so
            // the number is limited first. 9.2e18 lies just below the largest value, about
            // 9.223e18.
            const int64_t n = int64_t(std::clamp(number, -9.2e18, 9.2e18));
            std::memcpy(out.bytes + kOffPayload, &n, 8);
        } else {
            SetValueToReal(out, number);  // rounded into the field's type when stored
        }
        return true;
    }
    out = result;
    return true;
}

void SetDataCommandHooks(const DataCommandHooks& hooks) { Hooks() = hooks; }

// The state lives in the table's field states, which the record's load
// resets and which go with the process's table entries.
Handle GetCurrentSubrecord(int16_t table, int16_t field) { return TableCurrentSubrecord(table, field); }

void SetCurrentSubrecord(int16_t table, int16_t field, Handle subrecord) {
    SetTableCurrentSubrecord(table, field, subrecord);
}

void ResetCurrentSubrecords() {}

void InstallTableEntryRecordHooks() {
    // Starts from the hooks in force and replaces only those set below, so the others stay
    // installed.
    CurrentRecordHooks hooks = GetCurrentRecordHooks();
    hooks.definitions = StateTableDefinitions;
    hooks.tableCount = StateTableCount;
    hooks.currentRecord = [](int16_t table, CurrentRecordState* out) {
        const TableSelectionEntry* e = ExistingTableEntry(table);
        // A record counts as current only when the entry is loaded and has a buffer; otherwise out
        // is left untouched.
        if (!e || !e->loaded || !e->recordBuffer) return false;
        out->buffer = e->recordBuffer;
        out->record = e->currentRecord;
        out->changeCounter = int32_t(e->recordChanges);
        out->storedSize = e->storedSize;
        out->modified = e->modified;
        out->storedAddress = e->storedAddress;
        // The sense is turned round: locked is 1 when the record is not locked elsewhere.
        out->locked = e->lockedElsewhere ? 0 : 1;
        return true;
    };
    // The buffer is handed over: it becomes the loaded record.
    hooks.setCurrentRecord = [](int16_t table, const CurrentRecordState& state) {
        // The old record is unloaded before its fields are overwritten, since the entry holds the
        // only reference used here to the old buffer.
        UnloadCurrentRecord(table);
        TableSelectionEntry* e = TableEntryOf(table);
        if (!e) return;
        e->recordBuffer = state.buffer;
        e->currentRecord = state.record;
        // A state without a buffer leaves the table with no record loaded.
        e->loaded = state.buffer != 0;
        e->modified = state.modified;
        e->storedSize = state.storedSize;
        e->storedAddress = state.storedAddress;
        e->lockedElsewhere = 0;
    };
    hooks.unloadCurrentRecord = [](int16_t table) { UnloadCurrentRecord(table); };
    hooks.setKeepLocked = [](int16_t, bool) {};
    hooks.reloadCurrentRecord = [](int16_t) {};
    hooks.countRecordChange = [](int16_t table) {
        if (TableSelectionEntry* e = ExistingTableEntry(table)) ++e->recordChanges;
    };
    hooks.currentSubrecord = [](int16_t table, int32_t field) { return GetCurrentSubrecord(table, int16_t(field)); };
    hooks.takeCurrentSubrecord = [](int16_t table, int32_t field) {
        return TakeTableCurrentSubrecord(table, int16_t(field));
    };
    hooks.setCurrentSubrecord = [](int16_t table, int32_t field, Handle subrecord) {
        SetCurrentSubrecord(table, int16_t(field), subrecord);
    };
    SetCurrentRecordHooks(hooks);
}
const DataCommandHooks& GetDataCommandHooks() { return Hooks(); }

// Copies one formula out of tokenized code. Argument n carries the code handle as a longint and
// argument n + 1 the offset where the formula starts. The caller owns the new handle; 0 means that
// there was no formula or no memory for it.
Handle FormulaOfArgument(const CommandCall& call, int32_t n) {
    const LangValue* code = CommandArgument(call, n);
    const LangValue* position = CommandArgument(call, n + 1);
    if (!code || !position || code->Kind() != kKindLongint || code->U8(kOffFlags) == 0 ||
        position->Kind() != kKindLongint)
        return 0;
    const Handle source = Handle(code->U32(kOffPayload));
    const int32_t start = position->I32(kOffPayload);
    if (source == 0 || start < 0 || start > kMaxCodeBytes) return 0;
    Handle formula = NewCodeHandle();
    if (formula == 0) return 0;
    int16_t offset = int16_t(start);
    int32_t depth = 0;
    int32_t copied = 0;
    for (;;) {
        CodeToken token;
        const int16_t before = offset;
        ReadCodeToken(source, token, offset);
        const uint8_t kind = token.Kind();
        // An offset that did not move means that the reader got no further, and without this test
        // the loop would not end.
        if (kind == tkEnd || offset == before) break;
        // A separator ends the formula only outside brackets. From "a(b;c);d" the copy is
        // "a(b;c)", because the first semicolon is met at depth 1.
        if (kind == tkSeparator && depth == 0) break;
        if (kind == tkOpenParen || kind == tkOpenElement || kind == tkOpenCharRef) ++depth;
        if (kind == tkCloseParen || kind == tkCloseElement || kind == tkCloseCharRef) {
            // A closing token at depth 0 belongs to the call around the formula, so it ends the
            // formula and is not copied.
            if (depth == 0) break;
            --depth;
        }
        if (AppendCodeToken(formula, token) != 0) {
            mac::DisposeHandle(formula);
            return 0;
        }
        ++copied;
    }
    // A start directly at a separator, a closing token or the end copies nothing. The empty handle
    // is disposed of, so callers see 0 rather than an empty formula.
    if (copied == 0) {
        mac::DisposeHandle(formula);
        return 0;
    }
    return formula;
}

}  // namespace lang
