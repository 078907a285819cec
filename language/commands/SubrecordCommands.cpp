// The sub-record commands over the chains of a sub-table field: the chain
// of all sub-records through each sub-record's first link word, the
// sub-selection through its second, and the field's current sub-record.
#include "language/commands/SubrecordCommands.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "engine/cache/CacheZone.h"
#include "engine/core/TextComparison.h"
#include "engine/records/RecordBuffers.h"
#include "engine/records/TableDefinition.h"
#include "engine/records/TableEntries.h"
#include "language/commands/DataArguments.h"
#include "language/values/ActionErrors.h"
#include "language/values/LangValueOps.h"

namespace lang {
namespace {

// Raised by ReadSubtableField alone; SubrecordListCommand tells its caller about a field of
// another type through its result.
constexpr int16_t kErrNotSubtableField = 6;
constexpr int16_t kErrNotDirectSubfield = 22;
constexpr int16_t kActionNewSubrecord = 64;

// A sub-table field of the table's current record.
struct SubtableField {
    // Filled by LookUpSubtableField. The table and field may be set even when the lookup fails, so
    // the handles are to be used only after it has answered kSubtable.
    int16_t table = 0;
    int16_t field = 0;
    Handle definitions = 0;     // the table's
    Handle subDefinitions = 0;  // the sub-table's
    Handle buffer = 0;          // the owning record
};

RecordBufferHeader HeaderOf(Handle subrecord) {
    // A copy of the header as it stands now: later link changes do not show in it, so the code
    // below calls this again whenever it needs a current link. The handle must not be null.
    RecordBufferHeader h{};
    std::memcpy(&h, CacheHandleData(subrecord), sizeof h);
    return h;
}

void SetLinks(Handle subrecord, Handle next, Handle selectionNext) {
    // Writes both links at once. A caller that means to change one passes the other's present
    // value, read with HeaderOf, or it would cut that chain.
    std::memcpy(CacheHandleData(subrecord) + offsetof(RecordBufferHeader, next), &next, sizeof next);
    std::memcpy(CacheHandleData(subrecord) + offsetof(RecordBufferHeader, selectionNext), &selectionNext,
                sizeof selectionNext);
}

// What the first argument names: no field (or a sub-table field without a
// loaded record), a field of another type, or a sub-table field of a
// loaded record.
enum class FieldLookup { kNone, kOtherType, kSubtable };

FieldLookup LookUpSubtableField(const CommandCall& call, SubtableField* out) {
    // The sub-table field itself has depth 0; a field inside a sub-table is refused here. This
    // lookup raises no error, so that its callers can choose what to do.
    if (!IsFieldArgument(call, 1) || DesignatorDepth(*CommandArgument(call, 1)) != 0) return FieldLookup::kNone;
    const LangValue& d = *CommandArgument(call, 1);
    // A designator without a table number takes the statement's table.
    out->table = DesignatorTable(d) != 0 ? DesignatorTable(d) : StatementTable();
    out->field = DesignatorField(d);
    out->definitions = out->table > 0 ? StateTableDefinitions(out->table) : Handle(0);
    FieldDefinition f{};
    if (!out->definitions || !LoadRecordFieldDefinition(out->definitions, out->field, &f)) return FieldLookup::kNone;
    if (f.type != uint8_t(FieldType::subtable)) return FieldLookup::kOtherType;
    out->subDefinitions = SubtableDefinitionsOf(f);
    const TableSelectionEntry* e = TableEntryOf(out->table);
    // The record's buffer is taken from the table's entry only while a record is loaded; otherwise
    // the lookup ends as kNone.
    out->buffer = e && e->loaded ? e->recordBuffer : Handle(0);
    return out->buffer != 0 && out->subDefinitions != 0 ? FieldLookup::kSubtable : FieldLookup::kNone;
}

// Resolves the first argument; false (error 6 raised for a field of another
// type) when it names no sub-table field of a loaded record.
bool ReadSubtableField(const CommandCall& call, SubtableField* out) {
    const FieldLookup found = LookUpSubtableField(call, out);
    if (found == FieldLookup::kOtherType) RaiseDataError(kErrNotSubtableField);
    return found == FieldLookup::kSubtable;
}

Handle AllHead(const SubtableField& s) {
    // The value of the sub-table field in the owning record is the head of the chain of all
    // sub-records, 0 when there are none.
    FieldValue v;
    GetRecordFieldValue(s.definitions, s.buffer, s.field, &v);
    return v.handle;
}

void SetAllHead(const SubtableField& s, Handle head) {
    FieldValue v;
    v.handle = head;
    SetRecordFieldValue(s.definitions, s.buffer, s.field, v);
}

// The sub-selection in order, bounded by the number of sub-records.
std::vector<Handle> SubSelection(const SubtableField& s) {
    // The full chain is walked first just for its length, which then bounds the second walk.
    // Together with the fixed limit on the first, this ends both loops even if the links form a
    // ring.
    std::vector<Handle> all;
    for (Handle h = AllHead(s); h && all.size() < (1u << 24); h = HeaderOf(h).next) all.push_back(h);
    std::vector<Handle> out;
    for (Handle h = GetSubrecordList(s.definitions, s.buffer, s.field); h && out.size() <= all.size();
         h = HeaderOf(h).selectionNext)
        out.push_back(h);
    return out;
}

void RebuildSubSelection(const SubtableField& s, const std::vector<Handle>& order) {
    // Gives each listed sub-record its successor in order as selection link and keeps its place in
    // the chain of all. Sub-records not listed are not relinked, so order must hold the whole new
    // sub-selection. An empty order clears both the list and the current sub-record.
    for (size_t i = 0; i < order.size(); ++i)
        SetLinks(order[i], HeaderOf(order[i]).next, i + 1 < order.size() ? order[i + 1] : Handle(0));
    SetSubrecordList(s.definitions, s.buffer, s.field, order.empty() ? Handle(0) : order[0]);
    SetCurrentSubrecord(s.table, s.field, order.empty() ? Handle(0) : order[0]);
}

// x belongs after y by the levels.
struct SortLevel {
    // The field's number within the sub-table's definitions, not the owning table's.
    int16_t field;
    bool ascending;
};

bool BelongsAfter(Handle definitions, Handle x, Handle y, const std::vector<SortLevel>& levels) {
    // The first level on which x and y differ decides. When all are equal, the direction of the
    // last level does, so with a descending last level equal sub-records a, b, c come out as c, b,
    // a. The answer for equal elements is thus not a strict ordering, and std::sort must not be
    // given this function.
    bool after = true;
    for (const SortLevel& level : levels) {
        FieldDefinition d{};
        // Without a definition x counts as belonging after y, so this pair does not move x
        // forward.
        if (!LoadRecordFieldDefinition(definitions, level.field, &d)) return true;
        FieldValue a, b;
        GetRecordFieldValue(definitions, x, level.field, &a);
        GetRecordFieldValue(definitions, y, level.field, &b);
        int order = 0;
        switch (d.type) {
            case uint8_t(FieldType::alpha): {
                // Alpha values are counted strings: length in element 0, text from element 1.
                const int16_t o = CompareTexts(a.alpha + 1, b.alpha + 1, a.alpha[0], b.alpha[0], false);
                order = o == kOrderEqual ? 0 : o == kOrderLess ? -1 : 1;
                break;
            }
            case uint8_t(FieldType::real): order = a.real < b.real ? -1 : a.real > b.real ? 1 : 0; break;
            case uint8_t(FieldType::date): {
                // Packs a date into one number that sorts by year, month, day: 16 exceeds any
                // month and 32 any day. Within a year, 31 January adds 16 * 32 * 0 + 63 and 1
                // February adds 65, so the order holds across the month's end.
                const auto key = [](const DateRecord& r) { return (int32_t(r.year) * 16 + r.month) * 32 + r.day; };
                order = key(a.date) < key(b.date) ? -1 : key(a.date) > key(b.date) ? 1 : 0;
                break;
            }
            case uint8_t(FieldType::boolean):
            case uint8_t(FieldType::integer): order = a.word < b.word ? -1 : a.word > b.word ? 1 : 0; break;
            case uint8_t(FieldType::longInteger):
            case uint8_t(FieldType::time): order = a.number < b.number ? -1 : a.number > b.number ? 1 : 0; break;
            // Types without an order here leave x where it is, and later levels are not consulted.
            default: return true;
        }
        if (order != 0) return level.ascending ? order > 0 : order < 0;
        // Equal on every level: the earlier stays first when ascending.
        after = level.ascending;
    }
    return after;
}

}  // namespace

void SubrecordEndCommand(CommandCall& call) {
    // True unless a current sub-record is found, so a loop that runs until the end also stops when
    // the argument names no usable field.
    bool end = true;
    SubtableField s;
    if (ReadSubtableField(call, &s)) end = GetCurrentSubrecord(s.table, s.field) == 0;
    if (call.result) SetValueToBoolean(*call.result, end);
}

void SubrecordWalkCommand(CommandCall& call) {
    SubtableField s;
    if (!ReadSubtableField(call, &s)) return;
    switch (call.commandNumber) {
        // Command 61 goes to the head of the sub-selection; an empty one gives 0, which
        // SubrecordEndCommand reports as the end.
        case 61: SetCurrentSubrecord(s.table, s.field, GetSubrecordList(s.definitions, s.buffer, s.field)); break;
        case 62: {
            const Handle current = GetCurrentSubrecord(s.table, s.field);
            // After the last selected sub-record the link is 0, so the current one becomes 0 and
            // the end is reached. With no current sub-record the command does nothing.
            if (current) SetCurrentSubrecord(s.table, s.field, HeaderOf(current).selectionNext);
            break;
        }
        case 109: {
            // Command 109 selects all sub-records in chain order, which also undoes the order of
            // an earlier sort.
            std::vector<Handle> all;
            for (Handle h = AllHead(s); h && all.size() < (1u << 24); h = HeaderOf(h).next) all.push_back(h);
            RebuildSubSelection(s, all);
            break;
        }
        case 72: {
            Handle added = 0;
            // Created before any link is touched, so a failure leaves both chains as they were.
            NewRecordBuffer(s.subDefinitions, &added, true);
            if (!added) {
                ReportActionError(kActionNewSubrecord, -108);
                return;
            }
            SetLinks(added, 0, 0);
            std::vector<Handle> all;
            for (Handle h = AllHead(s); h && all.size() < (1u << 24); h = HeaderOf(h).next) all.push_back(h);
            // The new sub-record goes to the end of the chain of all: A, B becomes A, B, N. In an
            // empty chain it becomes the head, stored in the owning record's field.
            if (all.empty())
                SetAllHead(s, added);
            else
                SetLinks(all.back(), added, HeaderOf(all.back()).selectionNext);
            // It also joins the end of the sub-selection. The last selected sub-record may be the
            // one just linked to N, so its header is read again below; an older copy would write
            // back a next of 0 and cut N off.
            std::vector<Handle> selection = SubSelection(s);
            if (selection.empty())
                SetSubrecordList(s.definitions, s.buffer, s.field, added);
            else
                SetLinks(selection.back(), HeaderOf(selection.back()).next, added);
            SetCurrentSubrecord(s.table, s.field, added);
            // The sub-record belongs to the owning record, so that record is the one marked as
            // changed.
            if (TableSelectionEntry* e = TableEntryOf(s.table)) e->modified = 1;
            break;
        }
        default: break;
    }
}

// The formula of each sub-record runs in the interpreter, which this layer
// cannot reach yet: the sub-selection is kept and its first sub-record
// made current, as after a run.
void SubrecordFormulaCommand(CommandCall& call) {
    SubtableField s;
    if (!ReadSubtableField(call, &s)) return;
    SetCurrentSubrecord(s.table, s.field, GetSubrecordList(s.definitions, s.buffer, s.field));
}

void SubrecordSortCommand(CommandCall& call) {
    if (call.argumentCount < 2) return;
    SubtableField s;
    if (!ReadSubtableField(call, &s)) return;
    // The levels of one call in a growing list: no fixed room to overrun.
    std::vector<SortLevel> levels;
    for (int32_t n = 2; n <= call.argumentCount; ++n) {
        const LangValue* a = CommandArgument(call, n);
        // A level must be a field directly inside this same sub-table: the same field number,
        // depth 1, and the same table or none given.
        const bool direct = IsFieldArgument(call, n) && DesignatorField(*a) == s.field && DesignatorDepth(*a) == 1 &&
                            (DesignatorTable(*a) == s.table || DesignatorTable(*a) == 0);
        if (!direct) {
            RaiseDataError(kErrNotDirectSubfield);
            continue;
        }
        bool ascending = true;
        // The direction is an optional operator after the subfield: kArgOpGreater sorts ascending,
        // another operator descending, none ascending. The extra ++n steps over it, so for
        // arguments field, a, >, b the loop visits positions 2 and 4.
        const int32_t op = OperatorArgument(call, n + 1);
        if (op >= 0) {
            ascending = op == kArgOpGreater;
            ++n;
        }
        levels.push_back({a->I16(8), ascending});
    }
    // With no valid level the sub-selection and the current sub-record stay as they are.
    if (levels.empty()) return;
    std::vector<Handle> order = SubSelection(s);
    // Insertion before the first element after which it does not belong.
    for (size_t i = 1; i < order.size(); ++i) {
        // The elements before i are in order already. Sorting 5, 3, 4 ascending, 3 goes before 5,
        // giving 3, 5, 4; then 4 belongs after 3 but not after 5, giving 3, 4, 5. Since j is below
        // i, erasing x first does not shift the place it is inserted at.
        const Handle x = order[i];
        for (size_t j = 0; j < i; ++j) {
            if (!BelongsAfter(s.subDefinitions, x, order[j], levels)) {
                order.erase(order.begin() + ptrdiff_t(i));
                order.insert(order.begin() + ptrdiff_t(j), x);
                break;
            }
        }
    }
    // Only the selection links take the new order; the chain of all keeps its own. The first
    // sorted sub-record becomes the current one.
    RebuildSubSelection(s, order);
}

bool SubrecordListCommand(int16_t command, CommandCall& call) {
    SubtableField s;
    // Uses the lookup that raises nothing. The result false means that the field is no sub-table
    // field and nothing was done; true covers a completed command and also the case without a
    // loaded record.
    const FieldLookup found = LookUpSubtableField(call, &s);
    if (found == FieldLookup::kOtherType) return false;
    if (found == FieldLookup::kNone) return true;
    const Handle current = GetCurrentSubrecord(s.table, s.field);
    switch (command) {
        case 96:
            // RemoveSubrecord is given the field and not a sub-record, so the check for a current
            // one has to be made here.
            if (current == 0) break;
            RemoveSubrecord(s.definitions, s.buffer, s.field, false);
            if (TableSelectionEntry* e = TableEntryOf(s.table)) e->modified = 1;
            break;
        case 111: {
            if (current == 0) break;
            // The links run forward only, so going back means listing the sub-selection and
            // searching it. In A, B, C, going back from C gives B and from A gives 0; a current
            // sub-record outside the sub-selection leads to its last one.
            const std::vector<Handle> selection = SubSelection(s);
            const auto at = std::find(selection.begin(), selection.end(), current);
            Handle previous = 0;
            if (at == selection.end())
                previous = selection.empty() ? Handle(0) : selection.back();
            else if (at != selection.begin())
                previous = *(at - 1);
            SetCurrentSubrecord(s.table, s.field, previous);
            break;
        }
        case 201: {
            const std::vector<Handle> selection = SubSelection(s);
            SetCurrentSubrecord(s.table, s.field, selection.empty() ? Handle(0) : selection.back());
            break;
        }
        default: break;
    }
    return true;
}

std::span<const CommandBodyEntry> SubrecordCommandBodies() {
    // Commands 96, 111 and 201 are not listed: they are served by SubrecordListCommand, whose
    // result and parameters do not fit this table.
    static constexpr std::array<CommandBodyEntry, 9> kBodies{{
        {37, SubrecordEndCommand},
        {199, SubrecordEndCommand},
        {61, SubrecordWalkCommand},
        {62, SubrecordWalkCommand},
        {72, SubrecordWalkCommand},
        {109, SubrecordWalkCommand},
        {73, SubrecordFormulaCommand},
        {108, SubrecordFormulaCommand},
        {107, SubrecordSortCommand},
    }};
    return kBodies;
}

}  // namespace lang
