// What the record, selection, set, query and field commands share: telling
// table and field designators and operators apart, choosing the table a
// command works on, making a record of the selection current, and the
// services above this layer (record deletion, selecting all records, the
// query engine) that reach the bodies through DataCommandHooks.
#pragma once

#include <cstdint>

#include "engine/query/QueryLines.h"
#include "language/commands/VariableArguments.h"
#include "language/values/CommandCall.h"
#include "language/values/LangValue.h"
#include "platform/toolbox/Memory.h"

struct TableSelectionEntry;

namespace lang {

// The language's operator codes an argument may carry.
inline constexpr int32_t kArgOpStar = 3, kArgOpLess = 4, kArgOpGreater = 5, kArgOpEqual = 6, kArgOpNotEqual = 7;
inline constexpr int32_t kArgOpAnd = 8, kArgOpOr = 9, kArgOpLessOrEqual = 11, kArgOpGreaterOrEqual = 12,
                         kArgOpRange = 13;

// Run-time errors of the data commands.
inline constexpr int16_t kErrNoTableChosen = 5;
inline constexpr int16_t kErrNoTableForSelection = 1;
inline constexpr int16_t kErrNoRecordLoaded = 42;
inline constexpr int16_t kErrSetMissing = 39;
inline constexpr int16_t kErrSetsOfTwoTables = 35;
inline constexpr int16_t kErrWrongArrayKind = 54;
inline constexpr int16_t kErrNotAField = 56;
inline constexpr int16_t kErrTooManyLines = 80;
inline constexpr int16_t kErrTooManySortLevels = 25;
inline constexpr int16_t kErrFieldNotSortable = 10;
inline constexpr int16_t kErrNotIndexed = 19;
inline constexpr int16_t kErrKeyKind = 18;
inline constexpr int16_t kErrSubfieldKind = 3;
inline constexpr int16_t kErrNotInteractive = 67;
inline constexpr int16_t kErrBadMode = 48;
inline constexpr int16_t kErrNoTableOfPath = 2;
inline constexpr int16_t kErrNoRelation = 16;
// A record number outside the table, and the actions it is reported for.
inline constexpr int16_t kErrRecordOutOfRange = -10503;
inline constexpr int16_t kActionGotoRecord = 22;
inline constexpr int16_t kActionRecordList = 86;
inline constexpr int16_t kActionSelectionToArray = 87;
inline constexpr int16_t kActionClearNamedSelection = 117;
inline constexpr int16_t kActionLoadSet = 31;
inline constexpr int16_t kActionSaveSet = 32;
// The before-first position that only next and previous produce.
inline constexpr int32_t kBeforeFirst = 17000000;
inline constexpr int32_t kFirstTransactionNumber = 18000000;

// A designator's table, field and depth. Inlined, as the argument checks
// below: every data command reads its arguments through them.
inline int16_t DesignatorTable(const LangValue& designator) { return designator.I16(4); }
inline int16_t DesignatorField(const LangValue& designator) { return designator.I16(2); }
inline int16_t DesignatorDepth(const LangValue& designator) { return designator.I16(6); }
// Argument n is a table or field designator (reference flag, kind 3).
inline bool IsDesignatorArgument(const CommandCall& call, int32_t n) {
    const LangValue* a = CommandArgument(call, n);
    return a != nullptr && a->Flags() != 0 && a->Kind() == kKindReference;
}
inline bool IsTableArgument(const CommandCall& call, int32_t n) {
    return IsDesignatorArgument(call, n) && DesignatorField(*CommandArgument(call, n)) == 0;
}
inline bool IsFieldArgument(const CommandCall& call, int32_t n) {
    return IsDesignatorArgument(call, n) && DesignatorField(*CommandArgument(call, n)) != 0;
}
// The operator code of argument n, -1 when it is no operator.
inline int32_t OperatorArgument(const CommandCall& call, int32_t n) {
    const LangValue* a = CommandArgument(call, n);
    return a ? OperatorCodeOf(*a) : -1;
}

// The running process's default table (0 none).
int16_t ProcessDefaultTable();
// The table of the current statement context: the default table unless
// the installed hook knows better.
int16_t StatementTable();
// A run-time error of a data command.
void RaiseDataError(int16_t code);
// Reports a failed action through the engine's reporter.
void ReportDataActionError(int16_t action, int16_t code);

// The record at a 0-based position made the table's current record (the
// selection left as it is); outside the selection no record is current.
void MakePositionCurrent(int16_t table, int32_t position);
// Loads a record (-1: none) as the table's current record.
void SetTableCurrentRecord(int16_t table, int32_t record);
// After a query or a sort: position 0 and its record current, or none.
void MakeFirstRecordCurrent(int16_t table);
// Saves the table's current record; a new one saved becomes the only
// record of the selection (none when it got no number).
void SaveRecordOfTable(int16_t table);
// The same, the table's entry (TableEntryOf's answer, not null) already looked up.
void SaveRecordOfEntry(int16_t table, TableSelectionEntry* e);
// Records in the table (its slot count) and, in a transaction, its own.
int32_t TableSlots(int16_t table);
bool IsValidRecordNumber(int16_t table, int32_t record);

// The table's field definitions, and one field's definition; false when the
// table or field does not exist.
bool FieldDefinitionOf(int16_t table, int16_t field, uint8_t* type, uint16_t* attributes);
bool IsIndexedField(int16_t table, int16_t field);

// A text read as the language's text-to-number, -date, -time and -boolean
// conversions read it, into a value of the kind; false when it does not read.
bool ConvertTextToKind(const LangValue& text, uint8_t kind, LangValue& out);

// The unevaluated formula the parser hands over from argument n on: the
// code of the running line (a long integer marked as a reference) and the
// position the formula starts at. Its tokens up to the end of the argument
// become a formula of their own (the caller disposes it); 0 when argument n
// is no such formula or holds no token.
Handle FormulaOfArgument(const CommandCall& call, int32_t n);

// Services above the command layer. Each has a least form here when not
// installed: no deletion, selecting all from the slots, no query engine.
struct DataCommandHooks {
    bool (*deleteRecord)(int16_t table, int32_t record, bool reportLocked, bool checkReadOnly) = nullptr;
    // The records left locked become "LockedSet"; answers their count.
    int32_t (*deleteSelection)(int16_t table, bool reportLocked) = nullptr;
    int32_t (*selectAll)(int16_t table) = nullptr;
    // The process's read-only use of a table.
    void (*setReadOnly)(int16_t table, bool readOnly) = nullptr;
    // Runs the criteria lines over the table (or its selection) into the
    // table's current selection; false when it could not run.
    bool (*runQuery)(int16_t table, const QueryDescription& query, bool inSelection) = nullptr;
    // Queries by a formula and formulas applied to the selection: the
    // formula is the unevaluated argument (its code and token position).
    // False when no formula engine runs them.
    bool (*queryByFormula)(int16_t table, const LangValue* formula, int32_t count, bool inSelection) = nullptr;
    bool (*applyFormula)(int16_t table, const LangValue* formula, int32_t count) = nullptr;
    // The alert of a sort that is not available (inside a transaction or not).
    void (*sortRefused)(bool inTransaction) = nullptr;
    // The table of the running statement's context (0: the default table).
    int16_t (*statementTable)() = nullptr;
    // The process runs interactively (with a user at its windows).
    bool (*interactiveProcess)() = nullptr;
    // The database event the process serves (0 none), and level n (from 1)
    // of its nested events; false outside the levels.
    int16_t (*databaseEvent)() = nullptr;
    bool (*databaseEventLevel)(int32_t level, int16_t* event, int16_t* table, int32_t* record) = nullptr;
    // The name of the method being run (a Pascal string); false for none.
    bool (*runningMethodName)(uint8_t* name) = nullptr;
    // The table is left out of the lists of tables offered.
    bool (*tableInvisible)(int16_t table) = nullptr;
};
void SetDataCommandHooks(const DataCommandHooks& hooks);
// The record layer's view of the current records (pushing and popping
// them) over the per-process table entries; installed with the commands,
// the defaults knowing no current record.
void InstallTableEntryRecordHooks();

// The current sub-record of a sub-table field of the table's current record
// (0 none; one no longer in the record's chain counts as none).
Handle GetCurrentSubrecord(int16_t table, int16_t field);
void SetCurrentSubrecord(int16_t table, int16_t field, Handle subrecord);
// Nothing to forget: the states go with each process's table entries.
void ResetCurrentSubrecords();
const DataCommandHooks& GetDataCommandHooks();

}  // namespace lang
