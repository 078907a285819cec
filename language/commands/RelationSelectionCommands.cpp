// Selections along relations and indexes. Until the engine's operations
// over a whole selection are in, these bodies build them from its parts:
// the source selection's keys searched one by one in the target field's
// index, the index order of a sort, the field read record by record.
#include "language/commands/RelationSelectionCommands.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "engine/index/IndexAccess.h"
#include "engine/index/IndexKeys.h"
#include "engine/index/IndexOrder.h"
#include "engine/index/IndexSearch.h"
#include "engine/index/IndexTrees.h"
#include "engine/query/DistinctValues.h"
#include "engine/records/CurrentRecord.h"
#include "engine/records/RecordAddressTables.h"
#include "engine/records/RecordBuffers.h"
#include "engine/records/TableDefinition.h"
#include "engine/records/TableEntries.h"
#include "engine/selection/Selections.h"
#include "language/commands/DataArguments.h"
#include "language/commands/VariableArguments.h"
#include "language/values/ArrayValueHelpers.h"
#include "language/values/ArrayValues.h"
#include "language/values/CommandArguments.h"
#include "language/values/LangValueOps.h"
#include "language/values/RuntimeErrors.h"

namespace lang {
namespace {

// Builds whole selections from other selections or from an index, copies a field's distinct values
// into an array, and checks an index. Relating one selection to another takes two steps: the key
// values are collected from the source table's selection, then each is searched in the target
// field's index and the hits gathered in the shared search results. Those results become the
// target's selection, after which the calling command makes its first record current. The commands
// report through OK, which all but the index check set to false at the start.
constexpr int16_t kErrSubfieldDesignation = 62;
constexpr int16_t kErrNoRelationOfField = 63;
constexpr int16_t kErrPictureOrBlob = 59;

// The values of a field over a table's selection, in selection order.
std::vector<FieldValue> SelectionValues(int16_t table, int16_t field) {
    std::vector<FieldValue> values;
    TableSelectionEntry* e = TableEntryOf(table);
    const Handle definitions = StateTableDefinitions(table);
    if (!e || !definitions) return values;
    // A negative count is raised to 0, as it would turn into a huge size when made unsigned.
    std::vector<int32_t> records(size_t(std::max(e->recordCount, 0)));
    // Cut to the number of entries really read, so the loop does not visit unfilled ones.
    if (!records.empty()) records.resize(size_t(ReadSelectedRecordNumbers(table, 0, records)));
    // Kept because fetching other records below may change these two marks, which describe the
    // table's current record.
    const uint8_t lockedElsewhere = e->lockedElsewhere, missing = e->missing;
    for (const int32_t r : records) {
        // The current record counts with what it holds in memory.
        if (e->loaded && e->recordBuffer && e->currentRecord == r) {
            // A change not yet saved therefore counts, and the record is not fetched a second
            // time.
            values.emplace_back();
            GetRecordFieldValue(definitions, e->recordBuffer, field, &values.back());
            continue;
        }
        Handle buffer = 0;
        FetchRecordBuffer(definitions, &buffer, r, table, false);
        // A record that fails to load adds no value, so the result can be shorter than the
        // selection. Equal values are kept, once for each record.
        if (buffer && !LoadFailed()) {
            values.emplace_back();
            GetRecordFieldValue(definitions, buffer, field, &values.back());
        }
        // Released on each turn, also when the load failed but left a buffer behind.
        if (buffer) DisposeRecord(definitions, buffer);
    }
    // The entry is looked up again after the fetches before the saved marks are put back.
    if ((e = TableEntryOf(table)) != nullptr) {
        e->lockedElsewhere = lockedElsewhere;
        e->missing = missing;
    }
    return values;
}

// The target's selection becomes its records whose field holds one of the
// keys; nothing changes when the field has no index of the keys' type.
void SelectByKeys(int16_t target, int16_t field, uint8_t type, const std::vector<FieldValue>& keys) {
    uint8_t own = 0;
    // The key type must equal the field's own type, as the keys are converted for this one index.
    // These returns come before anything is changed, so the old selection stays.
    if (!FieldDefinitionOf(target, field, &own, nullptr) || own != type || !IsIndexedField(target, field)) return;
    const int32_t index = FieldIndexNumber(StateTableDefinitions(target), field);
    if (index < 1 || !BeginTableIndexAccess(int16_t(index))) return;
    // Clears the results of an earlier search. With an empty list of keys no search follows, and
    // old results would otherwise become the selection.
    DisposeSearchResults();
    bool first = true;
    // A negative table number asks for adding. For target 5 and three keys the searches run with
    // 5, -5 and -5; with 5 each time, the later ones would not add to the first.
    for (const FieldValue& key : keys) {
        SearchValue value = ScalarSearchValue(FieldIndexKey(key, CurrentIndexAccess().keyType));
        // Every search after the first adds to the sets.
        SearchIndex(StateTableDefinitions(target), field, int16_t(first ? target : -target), &value, nullptr, false,
                    false, false);
        first = false;
    }
    EndTableIndexAccess();
    SearchResults& results = CurrentSearchResults();
    UnloadCurrentRecord(target);
    if (results.records)
        SelectionFromSet(results.records, int16_t(target + kTransactionTableOffset));
    else
        ResizeSelection(target, 0);
    // Has to follow the rebuilding or emptying above, which sets the selection these records are
    // added to.
    if (results.transaction) AppendTransactionRecords(results.transaction, target);
    DisposeSearchResults();
}

}  // namespace

void RelateManySelectionCommand(CommandCall& call) {
    // Set first so that each early return leaves OK false.
    SetOK(false);
    if (!IsFieldArgument(call, 1)) return;
    const LangValue& d = *CommandArgument(call, 1);
    if (DesignatorDepth(d) > 0) {
        RaiseDataError(kErrSubfieldDesignation);
        return;
    }
    // A designator without a table means the table of the statement.
    const int16_t table = DesignatorTable(d) != 0 ? DesignatorTable(d) : StatementTable();
    FieldDefinition f{};
    const Handle definitions = StateTableDefinitions(table);
    if (!definitions || !LoadRecordFieldDefinition(definitions, DesignatorField(d), &f)) return;
    // Only a plain relation will do: a sub-table field, a field without a relation and a relation
    // into a sub-table all raise the error.
    if (f.type == uint8_t(FieldType::subtable) || f.relatedTable == 0 || f.relatedField == 0 || f.relationDepth != 0) {
        RaiseDataError(kErrNoRelationOfField);
        return;
    }
    // The many records of the one table's selection.
    SelectByKeys(table, DesignatorField(d), f.type, SelectionValues(f.relatedTable, f.relatedField));
    // SelectByKeys leaves no current record after a rebuild, so the command chooses one.
    MakeFirstRecordCurrent(table);
    SetOK(true);
}

void RelateOneSelectionCommand(CommandCall& call) {
    SetOK(false);
    if (!IsTableArgument(call, 1) || !IsTableArgument(call, 2)) return;
    const int16_t many = DesignatorTable(*CommandArgument(call, 1));
    const int16_t one = DesignatorTable(*CommandArgument(call, 2));
    const Handle definitions = many > 0 ? StateTableDefinitions(many) : Handle(0);
    FieldDefinition f{};
    bool related = false;
    // Declared outside the loop, like the definition, because both are used after it: they then
    // describe the field that was found.
    int16_t g = 1;
    for (; definitions && LoadRecordFieldDefinition(definitions, g, &f); ++g) {
        // The first matching field decides. If fields 4 and 7 both relate to the one table, the
        // keys come from field 4.
        if (f.type != uint8_t(FieldType::subtable) && f.relatedTable == one && f.relatedField != 0 &&
            f.relationDepth == 0) {
            related = true;
            break;
        }
    }
    if (related) {
        SelectByKeys(one, f.relatedField, f.type, SelectionValues(many, g));
        SetOK(true);
    } else if (one > 0) {
        // Without a relation the target is emptied and OK stays false, so a caller can tell this
        // from a relation that found no records.
        UnloadCurrentRecord(one);
        ResizeSelection(one, 0);
    }
    if (one > 0) MakeFirstRecordCurrent(one);
}

void SelectThroughIndexCommand(CommandCall& call) {
    SetOK(false);
    if (!IsFieldArgument(call, 1)) return;
    const LangValue& d = *CommandArgument(call, 1);
    if (DesignatorDepth(d) > 0) {
        RaiseDataError(kErrSubfieldDesignation);
        return;
    }
    const int16_t table = DesignatorTable(d) != 0 ? DesignatorTable(d) : StatementTable();
    const int16_t field = DesignatorField(d);
    const int32_t count = GetLongParameter(call, 2);
    const bool fromEnd = OperatorArgument(call, 3) == kArgOpLess;
    // Tested before the selection is touched, so a field without an index leaves it as it was.
    if (table <= 0 || !IsIndexedField(table, field)) {
        RaiseDataError(kErrNotIndexed);
        return;
    }
    // Every record in index order, the first (or last) count kept.
    const DataCommandHooks& hooks = GetDataCommandHooks();
    if (hooks.selectAll) {
        hooks.selectAll(table);
    } else {
        // Without a hook the selection is filled by hand, with record r at position r; the sort
        // below replaces that order.
        const int32_t slots = TableSlots(table);
        ResizeSelection(table, slots);
        for (int32_t r = 0; r < slots; ++r) SetSelectedRecordNumber(r, table, r);
    }
    const TableSelectionEntry* e = TableEntryOf(table);
    // Truncating keeps the front of the selection, so to keep the last records the order is
    // reversed first. With keys 10, 20, 30, 40 and a count of 2, the result is 10, 20 from the
    // start and 40, 30 from the end. A selection of one record or none needs no sort.
    if (e && e->recordCount > 1) SortSelectionByIndex(StateTableDefinitions(table), field, table, !fromEnd);
    // The entry is read again after the sort. A count at or above the selection's size keeps
    // everything, and a negative one, such as -3, becomes 0 and empties it.
    if ((e = TableEntryOf(table)) != nullptr && count < e->recordCount) TruncateSelection(table, std::max(count, 0));
    MakeFirstRecordCurrent(table);
    SetOK(true);
}

void FieldValuesToArrayCommand(CommandCall& call) {
    SetOK(false);
    const LangValue* array = CommandArgument(call, 2);
    // The second argument must be a variable, because the finished array is written back to it.
    if (!IsFieldArgument(call, 1) || !array || !IsVariableDesignator(*array)) return;
    const LangValue& d = *CommandArgument(call, 1);
    const int16_t table = DesignatorTable(d) != 0 ? DesignatorTable(d) : StatementTable();
    const int16_t field = DesignatorField(d);
    uint8_t type = 0;
    if (table <= 0 || DesignatorDepth(d) > 0 || !FieldDefinitionOf(table, field, &type, nullptr)) return;
    if (type == uint8_t(FieldType::picture) || type == uint8_t(FieldType::blob) ||
        type == uint8_t(FieldType::olderPicture)) {
        RaiseDataError(kErrPictureOrBlob);
        return;
    }
    // The array's kind follows the field's type, not what the variable held before. Alpha and text
    // share one kind, as do longInteger and time; a type without a case, such as a sub-table,
    // raises the error before the variable is touched.
    uint8_t kind = 0;
    switch (type) {
        case uint8_t(FieldType::alpha):
        case uint8_t(FieldType::text): kind = kKindTextArray; break;
        case uint8_t(FieldType::real): kind = kKindRealArray; break;
        case uint8_t(FieldType::date): kind = kKindDateArray; break;
        case uint8_t(FieldType::boolean): kind = kKindBooleanArray; break;
        case uint8_t(FieldType::integer): kind = kKindIntegerArray; break;
        case uint8_t(FieldType::longInteger):
        case uint8_t(FieldType::time): kind = kKindLongintArray; break;
        default: RaiseDataError(kErrWrongArrayKind); return;
    }
    // The distinct values, ascending, as the engine lists them.
    std::vector<IndexKeyRecord> values;
    // Collected before the target variable is cleared.
    DistinctSelectionValues(table, field, &values);
    VariableArgument target(*array);
    LangValue& v = target.Value();
    ClearValue(v);
    // A failure here returns before Write is reached.
    if (!NewArrayValueOfKind(v, kind, 0)) return;
    bool ok = true;
    for (const IndexKeyRecord& x : values) {
        switch (type) {
            // The append stands before the test of ok, so a failure is remembered while the
            // remaining values are still tried.
            case uint8_t(FieldType::alpha):
            case uint8_t(FieldType::text): ok = AppendTextToArray(v, x.alpha) && ok; break;
            case uint8_t(FieldType::real): ok = AppendRealToArray(v, x.real) && ok; break;
            case uint8_t(FieldType::date):
                ok = AppendDateToArray(v, DateRecord{x.date[0], x.date[1], x.date[2]}) && ok;
                break;
            case uint8_t(FieldType::boolean): ok = AppendBooleanToArray(v, x.integer != 0) && ok; break;
            case uint8_t(FieldType::integer): ok = AppendIntegerToArray(v, int16_t(x.integer)) && ok; break;
            // Takes longInteger and time, the two types left over after the kinds were chosen
            // above.
            default: ok = AppendNumberToArray(v, int32_t(x.integer)) && ok; break;
        }
    }
    // Written whatever ok says, so after a failed append the variable still receives the values
    // that went in.
    target.Write();
    if (ok)
        SetOK(true);
    else
        ReportDataActionError(62, -108);
}

// A sound index is a tree whose every page decodes, whose keys run in order,
// and which holds one key for each record of its table.
bool CheckIndex(int16_t index, int16_t table) {
    // An index that cannot be opened counts as unsound.
    if (!BeginTableIndexAccess(index)) return false;
    int32_t keys = 0;
    const bool verified = VerifyIndexTree(GetIndexEntry(index)->root, &keys);
    // Ended on both outcomes of the check, before the result is looked at.
    EndTableIndexAccess();
    // Sound pages alone are not enough: 99 keys in good order for a table of 100 records still
    // give false.
    return verified && keys == CountTableRecords(table);
}

void CheckIndexCommand(CommandCall& call) {
    // OK starts as true here and takes the outcome of CheckIndex at the last line.
    SetOK(true);
    if (!IsFieldArgument(call, 1)) return;
    const LangValue& d = *CommandArgument(call, 1);
    const int16_t table = DesignatorTable(d) != 0 ? DesignatorTable(d) : StatementTable();
    const int16_t field = DesignatorField(d);
    if (table <= 0 || DesignatorDepth(d) > 0 || !FieldDefinitionOf(table, field, nullptr, nullptr)) return;
    // A field without an index gives 0, which the range test below turns into the error. That test
    // also comes before the number is narrowed to 16 bits.
    const int32_t index = IsIndexedField(table, field) ? FieldIndexNumber(StateTableDefinitions(table), field) : 0;
    if (index < 1 || index > IndexCount()) {
        RaiseDataError(kErrNotIndexed);
        return;
    }
    SetOK(CheckIndex(int16_t(index), table));
}

std::span<const CommandBodyEntry> RelationSelectionCommandBodies() {
    // Static storage, so the returned span stays valid after the call.
    static constexpr std::array<CommandBodyEntry, 5> kBodies{{
        {340, RelateManySelectionCommand},
        {349, RelateOneSelectionCommand},
        {350, SelectThroughIndexCommand},
        {339, FieldValuesToArrayCommand},
        {701, CheckIndexCommand},
    }};
    return kBodies;
}

}  // namespace lang
