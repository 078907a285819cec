// The query and sort commands: they decode their arguments into the
// criteria lines and sort levels the engine keeps for a table, run the
// query or the sort, and make the first record of the result current.
#include "language/commands/QueryCommands.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/cache/CacheZone.h"
#include "engine/core/StructureEpoch.h"
#include "engine/index/IndexOrder.h"
#include "engine/index/IndexSearch.h"
#include "engine/process/ProcessRecords.h"
#include "engine/process/ProcessTable.h"
#include "engine/query/AutomaticRelations.h"
#include "engine/records/CurrentRecord.h"
#include "engine/records/RecordBuffers.h"
#include "engine/records/TableDefinition.h"
#include "engine/records/TableEntries.h"
#include "engine/selection/BitTables.h"
#include "engine/selection/Selections.h"
#include "engine/sort/SortCore.h"
#include "engine/sort/SortSelections.h"
#include "language/commands/DataArguments.h"
#include "language/commands/TableStateCommands.h"
#include "language/values/CommandArguments.h"
#include "language/values/LangValueOps.h"
#include "language/values/RuntimeErrors.h"
#include "language/values/VQ7Variables.h"

// The query's header needs the record values declared first.
#include "engine/query/Queries.h"
#include "engine/query/QueryIndexPhase.h"

namespace lang {
namespace {

// The query by criteria that runs within the selection (277 runs over the whole table).
constexpr int16_t kQueryInSelectionCommand = 341;

// The lines a process has stored for a table, in the handles a query
// description points at.
struct PendingLines {
    QueryDescription query;
    PendingLines() = default;
    PendingLines(const PendingLines&) = delete;
    PendingLines& operator=(const PendingLines&) = delete;
    ~PendingLines() { Clear(); }
    void Clear() {
        if (query.lines) mac::DisposeHandle(query.lines);
        if (query.paths) mac::DisposeHandle(query.paths);
        query.lines = query.paths = 0;
        query.count = 0;
    }
    // The lines run: none waits, the blocks kept for the process's next query (freed with
    // its state at its end).
    void Ran() { query.count = 0; }
};

using PendingKey = std::pair<uint32_t, int16_t>;

std::map<PendingKey, PendingLines>& Pending() {
    static std::map<PendingKey, PendingLines> pending;
    return pending;
}

PendingKey KeyOf(int16_t table) {
    const taskuser* process = CurrentProcessRecord();
    return {process ? process->serial : 0u, table};
}

// The entry last asked for, kept until an entry is erased: a method querying
// in a loop asks for the same one every time.
struct LastPending {
    PendingKey key{0u, 0};
    PendingLines* lines = nullptr;
};
LastPending gLastPending;

void ForgetLastPending() { gLastPending = LastPending{}; }

// The lines of a key not asked for last, made when first asked for.
[[gnu::noinline]] PendingLines& FindPending(const PendingKey& key) {
    gLastPending = {key, &Pending()[key]};
    return *gLastPending.lines;
}

// The table's lines of the current process.
[[gnu::always_inline]] inline PendingLines& PendingOf(int16_t table) {
    const PendingKey key = KeyOf(table);
    if (gLastPending.lines != nullptr && gLastPending.key == key) [[likely]]
        return *gLastPending.lines;
    return FindPending(key);
}

// The table's definitions, none for no table.
Handle DefinitionsOfTable(int16_t table) { return table >= 1 ? StateTableDefinitions(table) : Handle(0); }

// A table's own field as a query line last found it, with the table's definitions: kept
// while the structure's epoch stays, so that a method querying in a loop does not look the
// field up again at every run. A few fields, by their number's low bits: a query of several
// lines names a few.
struct KeptLineField {
    uint32_t epoch = 0;
    int16_t table = 0;
    int16_t field = 0;
    Handle definitions = 0;
    FieldDefinition d{};
    // IndexServesEqualityOf(d): a find in a loop asks it of the same field at every run.
    bool servesEquality = false;
};
std::array<KeptLineField, 8> gKeptLineFields;

KeptLineField& KeptSlotOf(int16_t field) { return gKeptLineFields[size_t(uint16_t(field)) % gKeptLineFields.size()]; }

void ForgetKeptLineFields() { gKeptLineFields.fill(KeptLineField{}); }

// The field of the table's own (no path) into d and the table's definitions into
// *definitions, as kept or looked up and kept; false when the table or the field is not.
// servesEquality, when given: IndexServesEqualityOf(d).
[[gnu::noinline]] bool LookUpLineField(KeptLineField& k, uint32_t epoch, int16_t table, int16_t field,
                                       Handle* definitions, FieldDefinition& d, bool* servesEquality) {
    *definitions = DefinitionsOfTable(table);
    if (field < 1 || *definitions == 0 || !LoadRecordFieldDefinition(*definitions, field, &d)) return false;
    k = KeptLineField{epoch, table, field, *definitions, d, IndexServesEqualityOf(d)};
    if (servesEquality != nullptr) *servesEquality = k.servesEquality;
    return true;
}
// In line: a query in a loop finds its field kept.
[[gnu::always_inline]] inline bool OwnLineField(int16_t table, int16_t field, Handle* definitions,
                                                FieldDefinition& d, bool* servesEquality = nullptr) {
    KeptLineField& k = KeptSlotOf(field);
    const uint32_t epoch = StructureEpoch();
    if (k.epoch == epoch && k.table == table && k.field == field) [[likely]] {
        *definitions = k.definitions;
        d = k.d;
        if (servesEquality != nullptr) *servesEquality = k.servesEquality;
        return true;
    }
    return LookUpLineField(k, epoch, table, field, definitions, d, servesEquality);
}

// The line's field of a designator of a field inside a sub-table field (the table's
// definitions given): the negated sub-table field with the path through the sub-tables to
// it; false unless every step but the last is a sub-table field and the last one exists.
// The last one's definition into d.
bool SubtableLineFieldOf(const LangValue& designator, Handle definitions, QueryLine& line, SubfieldPath& path,
                         FieldDefinition& d) {
    const int16_t depth = DesignatorDepth(designator);
    const int16_t field = DesignatorField(designator);
    if (depth < 0 || depth > int16_t(std::size(path.fields))) return false;
    int16_t step = field;
    for (int16_t i = 0; i < depth; ++i) {
        if (!definitions || !LoadRecordFieldDefinition(definitions, step, &d) || d.type != uint8_t(FieldType::subtable))
            return false;
        definitions = SubtableDefinitionsOf(d);
        step = designator.I16(8 + 2 * i);
        path.fields[i] = step;
    }
    if (!definitions || !LoadRecordFieldDefinition(definitions, step, &d) || d.type == uint8_t(FieldType::subtable))
        return false;
    line.field = int16_t(-field);
    path.count = depth;
    return true;
}

// The block made at its size, or resized, and its data; null when memory runs out. A query
// of one line, the most common, is not made empty and grown.
[[gnu::noinline]] uint8_t* MakeLinesBlock(Handle* block, int32_t bytes) {
    if (*block == 0) {
        *block = mac::NewHandle(bytes);
        return *block != 0 ? mac::HandleData(*block) : nullptr;
    }
    mac::SetHandleSize(*block, bytes);
    return mac::MemError() == 0 ? mac::HandleData(*block) : nullptr;
}
[[gnu::always_inline]] inline uint8_t* SizeLinesBlock(Handle* block, int32_t bytes) {
    // A block kept from the process's last query of as many lines is already of the size.
    if (*block != 0)
        if (const mac::HandleBytes kept = mac::SizedBytesOfHandle(*block); kept.data != nullptr && kept.size == bytes)
            [[likely]] return kept.data;
    return MakeLinesBlock(block, bytes);
}

// Appends a line and its path; false when memory runs out. Each is written as soon as its
// block is sized: sizing the other block may move it. The count grows once both are in.
bool AppendLine(PendingLines& p, const QueryLine& line, const SubfieldPath& path) {
    const int32_t n = p.query.count + 1;
    uint8_t* lines = SizeLinesBlock(&p.query.lines, n * int32_t(sizeof(QueryLine)));
    if (lines == nullptr) return false;
    std::memcpy(lines + (n - 1) * sizeof(QueryLine), &line, sizeof line);
    uint8_t* paths = SizeLinesBlock(&p.query.paths, n * int32_t(sizeof(SubfieldPath)));
    if (paths == nullptr) return false;
    std::memcpy(paths + (n - 1) * sizeof(SubfieldPath), &path, sizeof path);
    p.query.count = int16_t(n);
    return true;
}

void FinishQueryOrSort(int16_t table) { MakeFirstRecordCurrent(table); }

// --- the lines' values

uint8_t ComparatorOfOperator(int32_t op) {
    switch (op) {
        case kArgOpLess: return kQueryLess;
        case kArgOpGreater: return kQueryGreater;
        case kArgOpNotEqual: return kQueryNotEqual;
        case kArgOpLessOrEqual: return kQueryLessOrEqual;
        case kArgOpGreaterOrEqual: return kQueryGreaterOrEqual;
        default: return kQueryEqual;
    }
}

// The value kind a field's type converts texts into; 0xFF for none.
uint8_t KindForFieldType(uint8_t type) {
    switch (type) {
        case uint8_t(FieldType::real): return kKindReal;
        case uint8_t(FieldType::date): return kKindDate;
        case uint8_t(FieldType::boolean): return kKindBoolean;
        case uint8_t(FieldType::integer): return kKindInteger;
        case uint8_t(FieldType::longInteger): return kKindLongint;
        case uint8_t(FieldType::time): return kKindTime;
        case uint8_t(FieldType::number8): return kKindInt64;
        default: return 0xFF;
    }
}

// A number rounded half away from zero into a longint, held at its bounds. A whole number in
// range, what a query in a loop most often looks for, is taken as it is: no rounding call.
int32_t LongOfNumber(double number) {
    if (number >= -2147483648.0 && number <= 2147483647.0) {
        const int32_t whole = int32_t(number);
        if (double(whole) == number) return whole;
    }
    return int32_t(std::clamp(std::round(number), -2147483648.0, 2147483647.0));
}

// A value already of a kind the field takes, stored in the field's type.
bool StoreValueOfKind(const LangValue& v, uint8_t type, QueryLine& line) {
    const uint8_t kind = v.Kind();
    double number = 0;
    if (kind == kKindReal)
        number = v.Real(kOffPayload);
    else if (kind == kKindLongint)
        number = v.I32(kOffPayload);
    else if (kind == kKindInteger)
        number = v.I16(kOffPayload);
    const bool numeric = kind == kKindReal || kind == kKindLongint;
    switch (type) {
        case uint8_t(FieldType::real):
            if (!numeric && kind != kKindInteger) return false;
            std::memcpy(line.value, &number, 8);
            return true;
        case uint8_t(FieldType::integer): {
            if (!numeric && kind != kKindInteger) return false;
            const int16_t w = int16_t(std::clamp(std::round(number), -32768.0, 32767.0));
            std::memcpy(line.value, &w, 2);
            return true;
        }
        case uint8_t(FieldType::longInteger): {
            if (!numeric && kind != kKindInteger) return false;
            const int32_t l = LongOfNumber(number);
            std::memcpy(line.value, &l, 4);
            return true;
        }
        case uint8_t(FieldType::time): {
            if (kind != kKindTime) return false;
            const int32_t l = v.I32(kOffPayload);
            std::memcpy(line.value, &l, 4);
            return true;
        }
        case uint8_t(FieldType::date):
            if (kind != kKindDate) return false;
            for (int i = 0; i < 3; ++i) {
                const int16_t w = v.I16(kOffDateDay + 2 * i);
                std::memcpy(line.value + 2 * i, &w, 2);
            }
            return true;
        case uint8_t(FieldType::boolean): {
            if (kind != kKindBoolean) return false;
            const int16_t w = v.U8(kOffPayload) != 0 ? 1 : 0;
            std::memcpy(line.value, &w, 2);
            return true;
        }
        case uint8_t(FieldType::number8): {
            if (kind != kKindInt64) return false;
            std::memcpy(line.value, v.bytes + kOffPayload, 8);
            return true;
        }
        default: return false;
    }
}

// The line's value from the argument, in the field's type; false for a
// value the field cannot take (error 54).
bool LineValueOf(const LangValue& v, uint8_t type, QueryLine& line) {
    line.type = type;
    if (type == uint8_t(FieldType::alpha) || type == uint8_t(FieldType::text)) {
        if (!IsTextKind(v.Kind())) return false;
        const std::string text = TextOfValue(v, 80);
        line.value[0] = uint8_t(text.size());
        std::memcpy(line.value + 1, text.data(), text.size());
        return true;
    }
    // A text's kind read in place: a number is the usual value of a line.
    const uint8_t valueKind = v.Kind();
    if (valueKind != kKindText && valueKind != kKindString) return StoreValueOfKind(v, type, line);
    const uint8_t kind = KindForFieldType(type);
    if (kind == 0xFF) return false;
    LangValue converted = UndefinedValue();
    if (!ConvertTextToKind(v, kind, converted)) return false;
    return StoreValueOfKind(converted, type, line);
}

// --- running the lines

// The engine leaves the lines to their owner and sets the status word, 0 or 1, at the
// query's end: the OK variable takes it as it is, not written again.
void OKFromStatusWord() { UpdateOKVariable(); }

// RunQueryThroughEngine of lines (at least one) described with their table's definitions, the
// process's options already at hand and the first line's field when the command loaded it.
void RunLinesThroughEngine(const QueryDescription& query, bool inSelection, QueryProcessOptions& options,
                           const FieldDefinition* firstField) {
    options.inSelection = inSelection;
    ::RunQueryLines(query, firstField, options);
    OKFromStatusWord();
}

void RunCriteria(int16_t table, const QueryDescription& q, bool inSelection, QueryProcessOptions& options,
                 const FieldDefinition* firstField) {
    const DataCommandHooks& hooks = GetDataCommandHooks();
    // The started system's hook is the engine's own run: taken here with the options at hand.
    if (hooks.runQuery != nullptr && hooks.runQuery != &RunQueryThroughEngine && hooks.runQuery(table, q, inSelection))
        return;
    RunLinesThroughEngine(q, inSelection, options, firstField);
}

// Whether RunCriteria runs every query through the engine, no other hook taking one.
bool EngineRunsCriteria() {
    const DataCommandHooks& hooks = GetDataCommandHooks();
    return hooks.runQuery == nullptr || hooks.runQuery == &RunQueryThroughEngine;
}

// A query into a set, a named selection or a count leaves the selection
// and the current record alone: the record is pushed around the query.
// The definitions are the table's; firstField, when not null, the only
// line's field as this command loaded it from them.
[[gnu::always_inline]] inline void RunStoredLines(PendingLines& p, int16_t table, bool inSelection, Handle definitions,
                                                  const FieldDefinition* firstField = nullptr) {
    p.query.table = table;
    p.query.definitions = definitions;
    if (p.query.count <= 0) {
        // No lines: the query editor would open; none runs here.
        SetOK(false);
        return;
    }
    // The process's options, looked up once for the destination and the run (the map's entry stays).
    QueryProcessOptions& options = CurrentQueryOptions();
    const bool toSelection = options.destination == kQueryToSelection;
    // The record the query unloads gives its blocks to the first one found.
    const RecordBlockReuseScope reuse;
    const bool pushed = !toSelection && PushRecord(table);
    RunCriteria(table, p.query, inSelection, options, p.query.count == 1 ? firstField : nullptr);
    p.Ran();
    if (pushed)
        PopRecord(table);
    else if (toSelection)
        FinishQueryOrSort(table);
}

// --- sort levels

void ClearSortList(TableSelectionEntry& e) {
    if (e.sortList) mac::DisposeHandle(e.sortList);
    e.sortList = 0;
    e.sortCount = 0;
}

bool SortableType(uint8_t type) {
    return type != uint8_t(FieldType::text) && type != uint8_t(FieldType::picture) &&
           type != uint8_t(FieldType::subtable) && type != uint8_t(FieldType::blob) &&
           type != uint8_t(FieldType::olderPicture);
}

// Appends a field level; false when the field cannot be sorted.
bool AddSortCriterion(int16_t table, int16_t field, int16_t fieldTable, bool ascending) {
    TableSelectionEntry* e = TableEntryOf(table);
    uint8_t type = 0;
    if (!e || !FieldDefinitionOf(fieldTable, field, &type, nullptr) || !SortableType(type)) return false;
    const int32_t n = std::abs(e->sortCount) + 1;
    if (!e->sortList) e->sortList = mac::NewHandle(0);
    if (!e->sortList) return false;
    mac::SetHandleSize(e->sortList, n * int32_t(sizeof(SortCriterion)));
    if (mac::MemError() != 0) return false;
    const SortCriterion c{uint8_t(ascending ? 1 : 0), 1, field, int16_t(fieldTable == table ? 0 : fieldTable)};
    std::memcpy(mac::HandleData(e->sortList) + (n - 1) * sizeof(SortCriterion), &c, sizeof c);
    e->sortCount = int16_t(n);
    e->sortStale = 0;
    return true;
}

void SetLastDirection(int16_t table, bool ascending) {
    TableSelectionEntry* e = TableEntryOf(table);
    if (!e || !e->sortList || e->sortCount == 0) return;
    const int32_t n = std::abs(e->sortCount);
    mac::HandleData(e->sortList)[(n - 1) * sizeof(SortCriterion)] = ascending ? 1 : 0;
}

int16_t FieldTableOf(const LangValue& designator) {
    const int16_t t = DesignatorTable(designator);
    return t != 0 ? t : StatementTable();
}

// --- formula arguments

// A formula copied out of the method's code, disposed with its owner.
struct FormulaHandle {
    Handle code = 0;
    explicit FormulaHandle(Handle h) : code(h) {}
    FormulaHandle(const FormulaHandle&) = delete;
    FormulaHandle& operator=(const FormulaHandle&) = delete;
    ~FormulaHandle() {
        if (code) mac::DisposeHandle(code);
    }
};

// The bits of the table's current selection (the transaction's own records
// in a set of their own), the candidates of a query within the selection.
struct SelectionBits {
    Handle records = 0;
    Handle transaction = 0;
    SelectionBits() = default;
    SelectionBits(const SelectionBits&) = delete;
    SelectionBits& operator=(const SelectionBits&) = delete;
    ~SelectionBits() {
        if (records) DisposeRecordBlock(records);
        if (transaction) DisposeRecordBlock(transaction);
    }
    static void SetBit(Handle bits, int32_t n) {
        if (n < 0 || n / 8 >= RecordBlockSize(bits)) return;
        CacheHandleData(bits)[n / 8] |= uint8_t(1u << (n % 8));
    }
    bool Build(int16_t table) {
        records = NewRecordBlock(0, kSelectionBlockKind);
        if (records == 0 || !ResizeSetForTable(records, table)) return false;
        ClearBitTable(records, table);
        if (InTransaction()) {
            transaction = NewRecordBlock(0, kSelectionBlockKind);
            if (transaction == 0 || !ResizeSetForTable(transaction, int16_t(-table))) return false;
            ClearBitTable(transaction, int16_t(-table));
        }
        const TableSelectionEntry* e = TableEntryOf(table);
        const int32_t count = e ? e->recordCount : 0;
        for (int32_t p = 0; p < count; ++p) {
            const int32_t record = GetSelectedRecordNumber(p, table);
            if (record >= kFirstTransactionNumber) {
                if (transaction) SetBit(transaction, record - kFirstTransactionNumber);
            } else {
                SetBit(records, record);
            }
        }
        return true;
    }
};

// The hooks' form of the formula commands, for formula engines of their own.
void QueryByFormulaThroughHooks(CommandCall& call, int16_t table) {
    const bool hasFormula = call.argumentCount >= 2;
    const DataCommandHooks& hooks = GetDataCommandHooks();
    if (call.commandNumber == 70) {
        if (hasFormula && hooks.applyFormula(table, CommandArgument(call, 2), call.argumentCount - 1)) SetOK(true);
        return;
    }
    if (!hasFormula) {
        SetOK(false);
        return;
    }
    const bool toSelection = CurrentQueryOptions().destination == kQueryToSelection;
    const bool pushed = !toSelection && PushRecord(table);
    const bool ran =
        hooks.queryByFormula(table, CommandArgument(call, 2), call.argumentCount - 1, call.commandNumber == 207);
    if (!ran) SetOK(false);
    if (pushed)
        PopRecord(table);
    else if (ran && toSelection)
        FinishQueryOrSort(table);
}

}  // namespace

const QueryDescription* PendingQueryLines(int16_t table) {
    const auto it = Pending().find(KeyOf(table));
    return it == Pending().end() || it->second.query.count <= 0 ? nullptr : &it->second.query;
}

bool RunQueryThroughEngine(int16_t table, const QueryDescription& query, bool inSelection) {
    CurrentQueryOptions().inSelection = inSelection;
    Handle lines = query.lines, paths = query.paths;
    int16_t count = query.count;
    ::RunQuery(table, false, &lines, &paths, &count, 1, 0);
    OKFromStatusWord();
    return true;
}

void ReleaseProcessQueryState(taskuser& record) {
    auto& pending = Pending();
    const auto first = pending.lower_bound({record.serial, INT16_MIN});
    const auto end = pending.lower_bound({record.serial + 1, INT16_MIN});
    pending.erase(first, end);
    ForgetLastPending();
    ReleaseProcessQuerySetting(record.serial);
    const uint16_t process = uint16_t(record.processNumber);
    ReleaseProcessQueryOptions(process);
    ReleaseProcessSearchState(process);
    ReleaseProcessRelationState(process);
}

void ResetQueryCommands() {
    ForgetLastPending();
    ForgetKeptLineFields();
    Pending().clear();
    ResetQuerySettings();
}

void QueryByFormulaCommand(CommandCall& call) {
    const LangValue* first = CommandArgument(call, 1);
    int16_t table = first && IsDesignatorArgument(call, 1) ? DesignatorTable(*first) : 0;
    if (table == 0) table = ProcessDefaultTable();
    if (table <= 0) return;
    const DataCommandHooks& hooks = GetDataCommandHooks();
    const bool hooked = call.commandNumber == 70 ? hooks.applyFormula != nullptr : hooks.queryByFormula != nullptr;
    if (hooked) {
        QueryByFormulaThroughHooks(call, table);
        return;
    }
    FormulaHandle formula(FormulaOfArgument(call, 2));
    if (call.commandNumber == 70) {
        if (formula.code == 0) return;
        ::ApplyFormulaToSelection(table, formula.code);
        const taskuser* process = CurrentProcessRecord();
        SetOK(process && process->statusWord == 1);
        return;
    }
    if (formula.code == 0) {
        // The query editor would open; without one it is as if cancelled.
        SetOK(false);
        return;
    }
    const bool inSelection = call.commandNumber == 207;
    const bool toSelection = CurrentQueryOptions().destination == kQueryToSelection;
    const bool pushed = !toSelection && PushRecord(table);
    if (inSelection) {
        SelectionBits candidates;
        if (candidates.Build(table)) ::QueryByFormula(table, candidates.records, candidates.transaction, formula.code);
    } else {
        ::QueryByFormula(table, 0, 0, formula.code);
    }
    const taskuser* process = CurrentProcessRecord();
    SetOK(process && process->statusWord == 1);
    if (pushed)
        PopRecord(table);
    else if (toSelection)
        FinishQueryOrSort(table);
}

void QueryLineCommand(CommandCall& call) {
    const bool inSelection = call.commandNumber == kQueryInSelectionCommand;
    int16_t table = ProcessDefaultTable();
    uint8_t conjunction = kQueryAnd;
    int32_t n = 1;
    PendingLines* pending = nullptr;  // the table's lines, once found
    Handle definitions = 0;           // the line's table's, once looked at
    int16_t definitionsTable = 0;
    FieldDefinition d{};              // the line's field
    bool ownField = false;            // d is a field of the query's table, not through a path
    const auto conjunctionOf = [](int32_t op) {
        return op == kArgOpAnd        ? kQueryAnd
               : op == kArgOpOr       ? kQueryOr
               : op == kArgOpNotEqual ? kQueryExcept
                                      : uint8_t(0);
    };
    if (const uint8_t c = conjunctionOf(OperatorArgument(call, 1)); c != 0) {
        conjunction = c;
        n = 2;
    } else if (IsTableArgument(call, 1)) {
        table = DesignatorTable(*CommandArgument(call, 1));
        if (table == 0) table = ProcessDefaultTable();
        n = 2;
        if (const uint8_t c2 = conjunctionOf(OperatorArgument(call, 2)); c2 != 0) {
            conjunction = c2;
            n = 3;
        }
    }
    if (n <= call.argumentCount) {
        if (!IsFieldArgument(call, n)) {
            RaiseDataError(kErrNotAField);
            return;
        }
        const LangValue& field = *CommandArgument(call, n);
        const int16_t lineTable = FieldTableOf(field);
        QueryLine line{};
        SubfieldPath path{};
        line.table = lineTable;
        line.connector = conjunction;
        // The comparator: an operator token or a text.
        const int32_t op = OperatorArgument(call, n + 1);
        if (op >= 0)
            line.op = ComparatorOfOperator(op);
        else if (const LangValue* c = CommandArgument(call, n + 1))
            line.op = QueryComparatorOfText(TextViewOf(c, 2));
        else
            line.op = kQueryEqual;
        const LangValue* value = CommandArgument(call, n + 2);
        definitionsTable = lineTable;
        bool found;
        if (DesignatorDepth(field) == 0) {
            line.field = DesignatorField(field);
            found = OwnLineField(lineTable, line.field, &definitions, d);
        } else {
            definitions = DefinitionsOfTable(lineTable);
            found = SubtableLineFieldOf(field, definitions, line, path, d);
        }
        if (!value || !found || !LineValueOf(*value, d.type, line)) {
            RaiseDataError(kErrWrongArrayKind);
            return;
        }
        if (PendingRuntimeError() != 0) return;
        if (table == 0) {
            RaiseDataError(kErrNoTableChosen);
            return;
        }
        pending = &PendingOf(table);
        PendingLines& p = *pending;
        if (p.query.count < 0) p.Clear();
        if (p.query.count >= kMaxQueryLines) {
            RaiseDataError(kErrTooManyLines);
            return;
        }
        if (!AppendLine(p, line, path)) return;
        // A further argument: the line waits for the next call.
        if (call.argumentCount > n + 2) return;
        ownField = lineTable == table && path.count == 0;
    }
    if (table == 0) {
        RaiseDataError(kErrNoTableChosen);
        return;
    }
    RunStoredLines(pending != nullptr ? *pending : PendingOf(table), table, inSelection,
                   definitionsTable == table ? definitions : StateTableDefinitions(table), ownField ? &d : nullptr);
}

bool QueryLineOfQuickLine(int16_t command, const LangValue& tableNode, const LangValue& fieldNode, uint8_t comparator,
                          const LangValue& value) {
    // The table and a field of its own, no path: any other table or field, or a line that would
    // raise an error, is left to the command's reading of its arguments.
    if (tableNode.Kind() != kKindReference || DesignatorField(tableNode) != 0 || fieldNode.Kind() != kKindReference ||
        DesignatorField(fieldNode) == 0 || DesignatorDepth(fieldNode) != 0)
        return false;
    const int16_t table = DesignatorTable(tableNode);
    if (table == 0 || DesignatorTable(fieldNode) != table) return false;
    assert(comparator >= kQueryEqual && comparator <= kQueryLessOrEqual);
    const int16_t field = DesignatorField(fieldNode);
    Handle definitions = 0;
    FieldDefinition d;  // written whole once the field is found
    bool servesEquality = false;
    if (!OwnLineField(table, field, &definitions, d, &servesEquality) || PendingErrorWord() != 0) return false;
    PendingLines& p = PendingOf(table);
    const int32_t n = p.query.count + 1;
    if (n < 1 || n > kMaxQueryLines) return false;
    // Cleared in two halves: each is a few vector stores, where the whole would be a string
    // instruction, slow to start, at every find.
    QueryLine line;
    static_assert(sizeof line % 2 == 0);
    std::memset(&line, 0, sizeof line / 2);
    std::memset(reinterpret_cast<uint8_t*>(&line) + sizeof line / 2, 0, sizeof line / 2);
    line.table = table;
    line.connector = kQueryAnd;
    line.op = comparator;
    line.field = field;
    // A quick line's value is a number, a date or a boolean, never a text: what LineValueOf
    // stores of it (nothing for a field of texts). A value the field does not take leaves the
    // lines as they were for the command.
    const uint8_t kind = value.Kind();
    assert(!IsTextKind(kind));
    line.type = d.type;
    // A number a loop computes into a field of longints, the usual find, stored in line: the same
    // bytes StoreValueOfKind stores.
    if (d.type == uint8_t(FieldType::longInteger) && (kind == kKindReal || kind == kKindLongint)) {
        const int32_t l = kind == kKindLongint ? value.I32(kOffPayload) : LongOfNumber(value.Real(kOffPayload));
        std::memcpy(line.value, &l, 4);
    } else if (!StoreValueOfKind(value, d.type, line)) {
        return false;
    }
    // The only line of a find over every record, which the engine's own run takes: run where it
    // lies, no block written, when the equality find serves it (RunStoredLines' steps for it).
    if (n == 1 && command != kQueryInSelectionCommand && EngineRunsCriteria()) {
        QueryProcessOptions& options = CurrentQueryOptions();
        if (options.destination == kQueryToSelection) {
            const RecordBlockReuseScope reuse;
            options.inSelection = false;
            // The line is of the table's own field, joined by "and": its index serves it as it
            // serves any equality on the field.
            const bool served = servesEquality && comparator == kQueryEqual;
            if (RunEqualityLine(QueryDescription{table, definitions, 0, 0, 1}, line, d, options, served)) {
                OKFromStatusWord();
                FinishQueryOrSort(table);
                return true;
            }
        }
    }
    // Memory running out leaves the lines as they were for the command.
    if (!AppendLine(p, line, SubfieldPath{})) return false;
    RunStoredLines(p, table, command == kQueryInSelectionCommand, definitions, &d);
    return true;
}

void QueryEditorCommand(CommandCall& call) {
    const DataCommandHooks& hooks = GetDataCommandHooks();
    if (!hooks.interactiveProcess || !hooks.interactiveProcess()) {
        RaiseDataError(kErrNotInteractive);
        return;
    }
    int16_t table = IsTableArgument(call, 1) ? DesignatorTable(*CommandArgument(call, 1)) : int16_t(0);
    if (table == 0) table = ProcessDefaultTable();
    if (table == 0) {
        RaiseDataError(kErrNoTableChosen);
        return;
    }
    // The editor belongs to the forms: it is as if cancelled.
    SetOK(false);
}

void SortByFormulasCommand(CommandCall& call) {
    int16_t table = IsDesignatorArgument(call, 1) ? DesignatorTable(*CommandArgument(call, 1)) : int16_t(0);
    if (table == 0) table = ProcessDefaultTable();
    TableSelectionEntry* e = table > 0 ? TableEntryOf(table) : nullptr;
    if (!e) {
        RaiseDataError(kErrNoTableChosen);
        return;
    }
    ClearSortList(*e);
    for (int32_t n = 2; n <= call.argumentCount; ++n) {
        const int32_t op = OperatorArgument(call, n);
        if (op == kArgOpLess || op == kArgOpGreater) {
            SetLastDirection(table, op == kArgOpGreater);
        } else if (IsFieldArgument(call, n)) {
            const LangValue& f = *CommandArgument(call, n);
            AddSortCriterion(table, DesignatorField(f), FieldTableOf(f), true);
        }
    }
    const bool disabled = call.commandNumber == 296;
    if (disabled) {
        const DataCommandHooks& hooks = GetDataCommandHooks();
        if (hooks.sortRefused) hooks.sortRefused(InTransaction());
        return;
    }
    SortSelection(table, false);
    FinishQueryOrSort(table);
}

void SortByFieldsCommand(CommandCall& call) {
    int16_t table = 0;
    bool incomplete = false;
    // The sorted table: a list set up but not applied goes on, any other is
    // replaced. False when the table has no entry.
    const auto takeTable = [&table](int16_t chosen) {
        table = chosen;
        TableSelectionEntry* e = table > 0 ? TableEntryOf(table) : nullptr;
        if (!e) return false;
        if (e->sortCount < 0)
            e->sortCount = int16_t(-e->sortCount);
        else
            ClearSortList(*e);
        return true;
    };
    // A table given before its fields names the sorted table; given alone
    // it sets up a list that waits for its fields.
    int32_t first = 1;
    bool anyField = false;
    if (IsTableArgument(call, 1)) {
        int16_t named = DesignatorTable(*CommandArgument(call, 1));
        if (named == 0) named = ProcessDefaultTable();
        if (named > 0) takeTable(named);
        first = 2;
    }
    for (int32_t n = first; n <= call.argumentCount; ++n) {
        if (!IsFieldArgument(call, n)) {
            incomplete = true;
            continue;
        }
        anyField = true;
        const LangValue& f = *CommandArgument(call, n);
        const int16_t fieldTable = FieldTableOf(f);
        bool ascending = true;
        const int32_t op = OperatorArgument(call, n + 1);
        if (op == kArgOpLess || op == kArgOpGreater) {
            ascending = op == kArgOpGreater;
            ++n;
        }
        if (table == 0 && !takeTable(fieldTable)) break;
        if (fieldTable != table) continue;
        const TableSelectionEntry* e = TableEntryOf(table);
        if (e && std::abs(e->sortCount) >= kMaxSortFields) {
            RaiseDataError(kErrTooManySortLevels);
            return;
        }
        if (!AddSortCriterion(table, DesignatorField(f), fieldTable, ascending)) {
            RaiseDataError(kErrFieldNotSortable);
            return;
        }
    }
    if (table == 0) table = ProcessDefaultTable();
    TableSelectionEntry* e = table > 0 ? TableEntryOf(table) : nullptr;
    if (!e) {
        RaiseDataError(kErrNoTableChosen);
        return;
    }
    if (first == 2 && !anyField) incomplete = true;
    if (incomplete) {
        // Kept for a later sort, not applied.
        e->sortCount = int16_t(-std::abs(e->sortCount));
        return;
    }
    SortSelection(table, false);
    FinishQueryOrSort(table);
}

void SortByIndexCommand(CommandCall& call) {
    SetOK(false);
    if (!IsFieldArgument(call, 1)) return;
    const LangValue& f = *CommandArgument(call, 1);
    const int16_t table = FieldTableOf(f);
    const int16_t field = DesignatorField(f);
    uint8_t type = 0;
    if (table <= 0 || !FieldDefinitionOf(table, field, &type, nullptr)) return;
    static constexpr std::array<uint8_t, 7> kIndexTypes{0, 1, 4, 6, 8, 9, 11};
    if (std::find(kIndexTypes.begin(), kIndexTypes.end(), type) == kIndexTypes.end()) return;
    if (!IsIndexedField(table, field)) return;
    const bool ascending = OperatorArgument(call, 2) != kArgOpLess;
    SetOK(true);
    const TableSelectionEntry* e = TableEntryOf(table);
    if (e && e->recordCount > 1) SortSelectionByIndex(StateTableDefinitions(table), field, table, ascending);
    FinishQueryOrSort(table);
}

std::span<const CommandBodyEntry> QueryCommandBodies() {
    static constexpr std::array<CommandBodyEntry, 10> kBodies{{
        {48, QueryByFormulaCommand},
        {70, QueryByFormulaCommand},
        {207, QueryByFormulaCommand},
        {277, QueryLineCommand},
        {341, QueryLineCommand},
        {292, QueryEditorCommand},
        {296, SortByFormulasCommand},
        {300, SortByFormulasCommand},
        {49, SortByFieldsCommand},
        {170, SortByIndexCommand},
    }};
    return kBodies;
}

}  // namespace lang
