// The commands on single fields over the engine's selections, record
// buffers and indexes.
#include "language/commands/FieldCommands.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/cache/CacheZone.h"
#include "engine/index/IndexAccess.h"
#include "engine/index/IndexKeys.h"
#include "engine/index/IndexPages.h"
#include "engine/index/IndexSearch.h"
#include "engine/index/IndexTrees.h"
#include "engine/query/AutomaticRelations.h"
#include "engine/query/QueryIndexPhase.h"
#include "engine/records/RecordAddressTables.h"
#include "engine/records/RecordBuffers.h"
#include "engine/records/TableDefinition.h"
#include "engine/records/TableEntries.h"
#include "engine/selection/Aggregates.h"
#include "engine/selection/BitTables.h"
#include "engine/selection/Selections.h"
#include "language/commands/DataArguments.h"
#include "language/commands/VariableArguments.h"
#include "language/values/ArrayValueHelpers.h"
#include "language/values/ArrayValues.h"
#include "language/values/CommandArguments.h"
#include "language/values/LangValueOps.h"
#include "language/values/RuntimeErrors.h"
#include "language/values/ValueHelpers.h"

// The query's header needs the record values declared first.
#include "engine/query/Queries.h"

namespace lang {
namespace {

// The four aggregate commands take these kinds. IsSpreadType below is narrower: times and number8
// values can be summed, but get no variance.
bool IsAggregateType(uint8_t type) {
    return type == uint8_t(FieldType::real) || type == uint8_t(FieldType::integer) ||
           type == uint8_t(FieldType::longInteger) || type == uint8_t(FieldType::time) ||
           type == uint8_t(FieldType::number8);
}

bool IsSpreadType(uint8_t type) {
    return type == uint8_t(FieldType::real) || type == uint8_t(FieldType::integer) ||
           type == uint8_t(FieldType::longInteger);
}

// Integer fields lie in word, while long integers and times share number. A number8 above 2^53
// loses its lowest digits in a double, and a kind without a case counts as 0.
double FieldValueAsReal(const FieldValue& v, uint8_t type) {
    switch (type) {
        case uint8_t(FieldType::real): return v.real;
        case uint8_t(FieldType::integer): return v.word;
        case uint8_t(FieldType::longInteger):
        case uint8_t(FieldType::time): return v.number;
        case uint8_t(FieldType::number8): return double(v.number8);
        default: return 0;
    }
}

// A real result, or a time (rounded) for a time field.
void ReturnFieldResult(const CommandCall& call, double value, bool time) {
    // Commands may be called without a place for the result; then nothing is computed or stored
    // here.
    if (!call.result) return;
    if (time) {
        ClearValue(*call.result);
        call.result->SetKind(kKindTime);
        // The clamp comes before the cast because converting a double outside the int32 range is
        // undefined. Halves round away from zero: times 10 and 15 average 12.5, which is returned
        // as 13.
        call.result->SetI32(kOffPayload, int32_t(std::clamp(std::round(value), -2147483648.0, 2147483647.0)));
        return;
    }
    ReturnRealResult(call, value);
}

// A designator's table: its own, else the statement's.
int16_t TableOfDesignator(const LangValue& d) {
    // Table number 0 in a designator means that it names none, so callers must still be ready for
    // a 0 from the statement.
    const int16_t t = DesignatorTable(d);
    return t != 0 ? t : StatementTable();
}

// The sub-records of the current record's sub-table field, with the
// sub-table's definitions (held in the field's definition while open).
struct SubrecordList {
    Handle definitions = 0;
    // Stays 0 when no record is loaded or the record has no sub-records.
    Handle first = 0;
};

// True means that the field is a sub-table whose definitions are open, not that there are
// sub-records: with no record loaded it still succeeds, with first at 0, and the sums then count
// nothing.
bool SubrecordsOf(int16_t table, int16_t field, SubrecordList* out) {
    const Handle definitions = StateTableDefinitions(table);
    FieldDefinition d{};
    if (!definitions || !LoadRecordFieldDefinition(definitions, field, &d) || d.type != uint8_t(FieldType::subtable))
        return false;
    // While the sub-table is open, the four bytes of relatedTable hold a handle to its
    // definitions. They are copied as raw bytes at offset 40, so the assertion stops the build if
    // the structure's layout shifts.
    static_assert(offsetof(FieldDefinition, relatedTable) == 40);
    uint32_t held = 0;
    std::memcpy(&held, reinterpret_cast<const uint8_t*>(&d) + 40, 4);
    out->definitions = Handle(held);
    const TableSelectionEntry* e = TableEntryOf(table);
    out->first = e && e->loaded && e->recordBuffer ? GetSubrecordList(definitions, e->recordBuffer, field) : Handle(0);
    return out->definitions != 0;
}

// The header is copied out of the cache block, so no pointer into the cache outlives this call. A
// next of 0 ends the chain.
Handle NextSubrecord(Handle subrecord) {
    RecordBufferHeader h{};
    std::memcpy(&h, CacheHandleData(subrecord), sizeof h);
    return h.next;
}

struct SubrecordSums {
    // The extremes start far outside ordinary values, so that the first sub-record replaces both.
    // With count at 0 they are only start values and must not be reported.
    double sum = 0, squares = 0, maximum = -1e50, minimum = 1e50;
    int32_t count = 0;
    uint8_t type = 0;
};

// Sums over the sub-field of every sub-record; false (error raised) for a
// sub-field of another kind.
bool SumSubrecords(const LangValue& designator, bool spread, SubrecordSums* out) {
    const int16_t table = TableOfDesignator(designator);
    SubrecordList list;
    // Only designators exactly one level deep are handled. This way out raises no error, unlike
    // the wrong sub-field kind below; callers return without a result in both cases.
    if (DesignatorDepth(designator) != 1 || !SubrecordsOf(table, DesignatorField(designator), &list)) return false;
    const int16_t subField = designator.I16(8);
    FieldDefinition d{};
    if (!LoadRecordFieldDefinition(list.definitions, subField, &d) ||
        !(spread ? IsSpreadType(d.type) : IsAggregateType(d.type))) {
        RaiseDataError(kErrSubfieldKind);
        return false;
    }
    out->type = d.type;
    // Bounds the walk at 16,777,216 sub-records, so a chain that links back to itself still ends.
    int32_t guard = 0;
    for (Handle s = list.first; s && guard < 1 << 24; s = NextSubrecord(s), ++guard) {
        FieldValue v;
        GetRecordFieldValue(list.definitions, s, subField, &v);
        const double x = FieldValueAsReal(v, d.type);
        // One pass gathers what all seven aggregate and spread commands need. Values 2, 5 and 3
        // give sum 10, squares 38, maximum 5, minimum 2 and count 3.
        out->sum += x;
        out->squares += x * x;
        if (x >= out->maximum) out->maximum = x;
        if (x <= out->minimum) out->minimum = x;
        ++out->count;
    }
    return true;
}

}  // namespace

namespace {

// The largest (or smallest) key of a long or integer field's index, read
// down its last (or first) branch; false when the index cannot answer.
bool ExtremeIndexKey(int16_t table, int16_t field, bool largest, double* out) {
    // The range check keeps GetIndexEntry from being asked for an entry that does not exist. Once
    // access has begun, the loop leaves only by break or by its condition, so EndTableIndexAccess
    // is reached on each path.
    const int32_t index = FieldIndexNumber(StateTableDefinitions(table), field);
    if (index < 1 || index > IndexCount() || !BeginTableIndexAccess(int16_t(index))) return false;
    bool found = false;
    int32_t page = GetIndexEntry(int16_t(index))->root;
    // Each level overwrites the answer of the one above, since a deeper key on the outer branch is
    // more extreme. The depth limit ends the walk if damaged pages link in a circle.
    for (int32_t depth = 0; page != kNoIndexPage && depth <= kMaxIndexDepth; ++depth) {
        Handle block = 0;
        LoadIndexPage(page, &block);
        // A page that did not load or is malformed counts as having no keys. The loop then breaks
        // with page still set, which the final test turns into false.
        const int16_t count = block != 0 && IndexPageWellFormed(block) ? IndexPageKeyCount(block) : 0;
        IndexKeyRecord key;
        const bool read = count > 0 && PeekIndexEntry(block, largest ? count : 1, &key);
        // The first child must be read before the page is released. Going down for the smallest
        // key follows it; for the largest, the child stored with the last key is followed.
        const int32_t first = read ? IndexPageFirstChild(block) : kNoIndexPage;
        ReleaseIndexPage(&block);
        if (!read) break;
        *out = double(key.integer);
        found = true;
        page = largest ? key.child : first;
    }
    EndTableIndexAccess();
    // Both tests are needed: found rejects an empty tree, and the page test rejects a walk that
    // stopped before the bottom, whose last key need not be the extreme one.
    return found && page == kNoIndexPage;
}

// Every key of the index summed and counted, page by page: the keys are
// whole numbers, so the sum does not depend on the order they are met in.
// False when a page cannot be read or the tree holds more keys than records.
bool SumIndexKeys(int16_t index, int32_t records, int64_t* sum, int64_t* keys) {
    *sum = 0;
    *keys = 0;
    // A stack of pages and their depths takes the place of recursion. Pages come off in last-in,
    // first-out order, not in key order, which is enough for a sum.
    std::vector<std::pair<int32_t, int32_t>> pages{{GetIndexEntry(index)->root, 0}};
    IndexKeyRecord key;
    while (!pages.empty()) {
        const auto [page, depth] = pages.back();
        pages.pop_back();
        if (page == kNoIndexPage) continue;
        if (depth > kMaxIndexDepth) return false;
        Handle block = 0;
        LoadIndexPage(page, &block);
        if (block == 0 || !IndexPageWellFormed(block)) {
            ReleaseIndexPage(&block);
            return false;
        }
        const int16_t count = IndexPageKeyCount(block);
        // A page with n keys has up to n + 1 children: this first one and one stored with each
        // key. It is pushed even if absent, and dropped when it comes off the stack.
        pages.emplace_back(IndexPageFirstChild(block), depth + 1);
        bool read = true;
        for (int16_t i = 1; i <= count && read; ++i) {
            // After a failed read, key may still hold the entry before it and spoil the sum. That
            // does no harm, because the loop stops and the function returns false once the page is
            // released.
            read = PeekIndexEntry(block, i, &key);
            *sum += key.integer;
            if (key.child != kNoIndexPage) pages.emplace_back(key.child, depth + 1);
        }
        ReleaseIndexPage(&block);
        *keys += count;
        // Comparing with the record count after each page gives up early on a tree that repeats
        // its pages, instead of summing on until the stack runs dry.
        if (!read || *keys > records) return false;
    }
    return true;
}

// The aggregates of a whole number field over every record of its table,
// answered by the field's index: the selection is known to be the whole
// table, and no record in memory differs from its key. Max and Min read
// down the tree's last or first branch; Sum and Average read every key,
// and answer only when the index holds one key a record.
bool AggregateThroughIndex(int16_t table, int16_t field, uint8_t type, int16_t command, double* out) {
    // The index walks read the key's integer member, so real and number8 fields go to the scan of
    // the selection instead.
    if (type != uint8_t(FieldType::longInteger) && type != uint8_t(FieldType::integer) &&
        type != uint8_t(FieldType::time))
        return false;
    const TableSelectionEntry* e = TableEntryOf(table);
    if (!e || !SelectionIsWholeTable(table) || !IsIndexedField(table, field)) return false;
    // A changed record in memory may hold a value that its key does not have yet. The caller's
    // scan takes that value from the record buffer.
    if (e->loaded && e->modified) return false;
    // An index known to be damaged answers nothing; the records do.
    const int32_t index = FieldIndexNumber(StateTableDefinitions(table), field);
    if (index < 1 || index > IndexCount() || GetIndexEntry(int16_t(index))->damaged) return false;
    // Command 3 asks for the largest key, 4 for the smallest. These need only one branch, so the
    // count of keys is not compared with the records here.
    if (command == 3 || command == 4) return ExtremeIndexKey(table, field, command == 3, out);
    if (!BeginTableIndexAccess(int16_t(index))) return false;
    int64_t sum = 0, keys = 0;
    const bool summed = SumIndexKeys(int16_t(index), e->recordCount, &sum, &keys);
    EndTableIndexAccess();
    // With 10 records and 9 keys, the sum would miss a record and the average would divide by 9.
    // Any mismatch therefore sends the caller to the records.
    if (!summed || keys != e->recordCount) return false;
    *out = command == 1 ? double(sum) : double(sum) / double(keys);
    return true;
}

}  // namespace

// Sample variance (divisor n - 1) from the count n, the sum s and the sum of squares q, without a
// second pass over the values. For 2, 5 and 3: (3 * 38 - 10 * 10) / (2 * 3) = 14 / 6, about 2.33.
// Below two values the divisor would be 0, so the answer is 0.
double VarianceOf(double n, double s, double q) {
    if (n < 2) return 0;
    return (n * q - s * s) / ((n - 1) * n);
}

// Commands 1 to 4 are sum, average, maximum and minimum. Sub-fields are summed over the current
// record's sub-records; other fields are answered by their index if it can, else by a scan of the
// selection. A wrong argument or field kind returns with the result left as it was.
void FieldAggregateCommand(CommandCall& call) {
    const int16_t command = call.commandNumber;
    const LangValue* a = CommandArgument(call, 1);
    if (!a) return;
    if (IsVariableDesignator(*a)) {
        // Accumulators of a print run with breaks: none run here.
        ReturnRealResult(call, 0);
        return;
    }
    if (!IsFieldArgument(call, 1)) return;
    if (DesignatorDepth(*a) > 0) {
        SubrecordSums sums;
        if (!SumSubrecords(*a, false, &sums)) return;
        // No sub-records: every answer is 0, not a start value.
        double r = 0;
        if (sums.count > 0) {
            r = command == 1   ? sums.sum
                : command == 2 ? sums.sum / sums.count
                : command == 3 ? sums.maximum
                               : sums.minimum;
        }
        ReturnFieldResult(call, r, sums.type == uint8_t(FieldType::time));
        return;
    }
    const int16_t table = TableOfDesignator(*a);
    const int16_t field = DesignatorField(*a);
    uint8_t type = 0;
    // The order matters: FieldDefinitionOf fills in type, which IsAggregateType then reads.
    if (table == 0 || !FieldDefinitionOf(table, field, &type, nullptr) || !IsAggregateType(type)) return;
    const TableSelectionEntry* e = TableEntryOf(table);
    if (!e) return;
    // A failed index walk may already have written to answer. It is scoped to this statement, so a
    // partial value cannot reach the scan below.
    if (double answer = 0; AggregateThroughIndex(table, field, type, command, &answer)) {
        ReturnFieldResult(call, answer, type == uint8_t(FieldType::time));
        return;
    }
    // The current record takes part with the value it holds in memory.
    int32_t excluded = -1;
    double start = 0;
    // A record without a number yet (currentRecord below 0) is not passed on: excluded stays -1
    // and start 0. Otherwise both go together, so that the record's stored value is not counted
    // beside the one in memory.
    if (e->loaded && e->recordBuffer && e->currentRecord >= 0) {
        FieldValue v;
        GetRecordFieldValue(StateTableDefinitions(table), e->recordBuffer, field, &v);
        excluded = e->currentRecord;
        start = FieldValueAsReal(v, type);
    }
    SelectionAggregates all;
    ComputeSelectionAggregates(table, field, excluded, start, all);
    double r = 0;
    // With no value combined the answer is 0, as for an empty list of sub-records.
    if (all.combined > 0) {
        r = command == 1 ? all.sum : command == 2 ? all.average : command == 3 ? all.maximum : all.minimum;
    }
    ReturnFieldResult(call, r, type == uint8_t(FieldType::time));
}

// Command 26 is the standard deviation, 27 the variance and 28 the sum of squares. All three come
// from the same n, s and q; for values 2, 5 and 3 they are about 1.53, 2.33 and 38.
void FieldSpreadCommand(CommandCall& call) {
    const LangValue* a = CommandArgument(call, 1);
    double n = 0, s = 0, q = 0;
    if (a && IsFieldArgument(call, 1) && DesignatorDepth(*a) > 0) {
        SubrecordSums sums;
        if (!SumSubrecords(*a, true, &sums)) return;
        n = sums.count;
        s = sums.sum;
        q = sums.squares;
    }
    // Fields outside sub-records and variables are read from the
    // accumulators of a print run with breaks: none run here, all are 0.
    double r = q;
    if (call.commandNumber == 27) r = VarianceOf(n, s, q);
    // Rounding can bring the variance of nearly equal values slightly below 0, and the power 0.5
    // of a negative number is not a number. The floor at 0 prevents that.
    if (call.commandNumber == 26) r = std::pow(std::max(VarianceOf(n, s, q), 0.0), 0.5);
    ReturnRealResult(call, r);
}

void OldFieldValueCommand(CommandCall& call) {
    if (!IsFieldArgument(call, 1) || !call.result) return;
    const LangValue& d = *CommandArgument(call, 1);
    const int16_t table = TableOfDesignator(d);
    const int16_t field = DesignatorField(d);
    uint8_t type = 0;
    const TableSelectionEntry* e = table > 0 ? TableEntryOf(table) : nullptr;
    // Sub-fields and unknown fields return before the result is touched, so it keeps what it held.
    if (!e || DesignatorDepth(d) > 0 || !FieldDefinitionOf(table, field, &type, nullptr)) return;
    FieldValue v;
    // A new record had no value before.
    if (e->loaded && e->recordBuffer && e->currentRecord >= 0)
        GetOldRecordFieldValue(StateTableDefinitions(table), e->recordBuffer, field, &v);
    LangValue& r = *call.result;
    // Whatever the result held is released before a new value is written over it.
    ClearValue(r);
    switch (type) {
        case uint8_t(FieldType::alpha): SetValueToString(r, 80, v.alpha); break;
        case uint8_t(FieldType::real): SetValueToReal(r, v.real); break;
        case uint8_t(FieldType::date):
            r = UndefinedValue();
            r.SetKind(kKindDate);
            r.SetI16(kOffDateDay, v.date.day);
            r.SetI16(kOffDateMonth, v.date.month);
            r.SetI16(kOffDateYear, v.date.year);
            break;
        case uint8_t(FieldType::boolean): SetValueToBoolean(r, v.word != 0); break;
        case uint8_t(FieldType::integer): SetValueToLongint(r, v.word); break;
        case uint8_t(FieldType::longInteger): SetValueToLongint(r, v.number); break;
        case uint8_t(FieldType::time):
            // Times share the payload of long integers, so the value is stored as one and only its
            // kind is changed afterwards.
            SetValueToLongint(r, v.number);
            r.SetKind(kKindTime);
            break;
        // Kinds without a case, number8 and sub-tables among them, answer an undefined value.
        default: r = UndefinedValue(); break;
    }
}

namespace {

// A value in the field's type as the record layer holds it; false when it
// does not convert.
bool FieldValueFromLang(const LangValue& value, uint8_t type, FieldValue* out) {
    // Alpha fields take only texts; numbers are not turned into text. The characters are cut at
    // kMaxAlphaValueLength and stored behind a length byte.
    if (type == uint8_t(FieldType::alpha)) {
        if (!IsTextKind(value.Kind())) return false;
        const std::string text = TextOfValue(value, kMaxAlphaValueLength);
        out->alpha[0] = uint8_t(text.size());
        std::memcpy(out->alpha + 1, text.data(), text.size());
        return true;
    }
    LangValue target = UndefinedValue();
    uint8_t kind = 0;
    switch (type) {
        case uint8_t(FieldType::real): kind = kKindReal; break;
        case uint8_t(FieldType::date): kind = kKindDate; break;
        case uint8_t(FieldType::boolean): kind = kKindBoolean; break;
        case uint8_t(FieldType::integer): kind = kKindInteger; break;
        case uint8_t(FieldType::longInteger): kind = kKindLongint; break;
        case uint8_t(FieldType::time): kind = kKindTime; break;
        case uint8_t(FieldType::number8): kind = kKindInt64; break;
        default: return false;
    }
    // The target carries the wanted kind before any conversion, because ConvertValueToType is told
    // the destination type only through it.
    target.SetKind(kind);
    if (value.Kind() == kind) {
        target = value;
    } else if (IsTextKind(value.Kind())) {
        if (!ConvertTextToKind(value, kind, target)) return false;
        // Numbers come back as reals: into the field's type.
        if (target.Kind() == kKindReal && kind != kKindReal) {
            // The text "2.5" becomes 3 in a whole number field, and "40000" becomes 32767 in an
            // integer field: values are rounded, then held to the field's range rather than
            // refused.
            const double x = std::round(target.Real(kOffPayload));
            // The payload still holds a real, so the target is reset before the whole number is
            // written.
            target = UndefinedValue();
            target.SetKind(kind);
            if (kind == kKindInteger) target.SetI16(kOffPayload, int16_t(std::clamp(x, -32768.0, 32767.0)));
            if (kind == kKindLongint || kind == kKindTime)
                target.SetI32(kOffPayload, int32_t(std::clamp(x, -2147483648.0, 2147483647.0)));
            if (kind == kKindInt64) {
                // The largest int64 has no exact double, and the nearest one lies just outside the
                // range. The bound 9.2e18 stays inside it, so the cast is defined.
                const int64_t n = int64_t(std::clamp(x, -9.2e18, 9.2e18));
                std::memcpy(target.bytes + kOffPayload, &n, 8);
            }
        }
    } else if (ConvertValueToType(value, target, true) != 1) {
        return false;
    }
    // Only the member that belongs to the field's type is written. The caller must therefore read
    // the value by that same type.
    switch (type) {
        case uint8_t(FieldType::real): out->real = target.Real(kOffPayload); break;
        case uint8_t(FieldType::date):
            out->date.day = target.I16(kOffDateDay);
            out->date.month = target.I16(kOffDateMonth);
            out->date.year = target.I16(kOffDateYear);
            break;
        case uint8_t(FieldType::boolean): out->word = target.U8(kOffPayload) != 0 ? 1 : 0; break;
        case uint8_t(FieldType::integer): out->word = target.I16(kOffPayload); break;
        case uint8_t(FieldType::longInteger):
        case uint8_t(FieldType::time): out->number = target.I32(kOffPayload); break;
        case uint8_t(FieldType::number8): std::memcpy(&out->number8, target.bytes + kOffPayload, 8); break;
        default: break;
    }
    return true;
}

// The value of argument 2 of the key search: a field's, or a variable's.
bool KeyArgumentValue(const CommandCall& call, LangValue* out) {
    // Gives the caller a value of its own, which it must clear. Fields are tried first, then
    // variables, and what remains is taken as a plain value. Here false means no argument, no
    // record in memory or a field kind that cannot serve as a key.
    const LangValue* a = CommandArgument(call, 2);
    if (!a) return false;
    if (IsFieldArgument(call, 2)) {
        const int16_t table = TableOfDesignator(*a);
        const int16_t field = DesignatorField(*a);
        uint8_t type = 0;
        const TableSelectionEntry* e = table > 0 ? TableEntryOf(table) : nullptr;
        if (!e || !e->recordBuffer || !FieldDefinitionOf(table, field, &type, nullptr)) return false;
        FieldValue v;
        GetRecordFieldValue(StateTableDefinitions(table), e->recordBuffer, field, &v);
        *out = UndefinedValue();
        switch (type) {
            case uint8_t(FieldType::alpha): SetValueToString(*out, 80, v.alpha); return true;
            case uint8_t(FieldType::real): SetValueToReal(*out, v.real); return true;
            case uint8_t(FieldType::integer): SetValueToLongint(*out, v.word); return true;
            case uint8_t(FieldType::longInteger):
            case uint8_t(FieldType::time): SetValueToLongint(*out, v.number); return true;
            case uint8_t(FieldType::boolean): SetValueToBoolean(*out, v.word != 0); return true;
            case uint8_t(FieldType::date):
                out->SetKind(kKindDate);
                out->SetI16(kOffDateDay, v.date.day);
                out->SetI16(kOffDateMonth, v.date.month);
                out->SetI16(kOffDateYear, v.date.year);
                return true;
            default: return false;
        }
    }
    if (IsVariableDesignator(*a)) {
        VariableArgument v(*a);
        // The variable's value is duplicated because the caller clears its key, which must not
        // free what the variable holds.
        DuplicateValue(v.Value(), *out);
        return true;
    }
    DuplicateValue(*a, *out);
    return true;
}

// The key as the index search left it written back into argument 2.
void WriteKeyBack(const CommandCall& call, const uint8_t* alpha) {
    // Called only after an alpha search has found a record. A key given as a plain value has
    // nowhere to go and is left alone.
    const LangValue* a = CommandArgument(call, 2);
    if (!a) return;
    if (IsFieldArgument(call, 2)) {
        const int16_t table = TableOfDesignator(*a);
        TableSelectionEntry* e = table > 0 ? TableEntryOf(table) : nullptr;
        uint8_t type = 0;
        if (!e || !e->recordBuffer || !FieldDefinitionOf(table, DesignatorField(*a), &type, nullptr) ||
            type != uint8_t(FieldType::alpha))
            return;
        FieldValue v;
        // The first byte is the length, so one byte more than the length is copied.
        std::memcpy(v.alpha, alpha, size_t(alpha[0]) + 1);
        SetRecordFieldValue(StateTableDefinitions(table), e->recordBuffer, DesignatorField(*a), v);
        // Marks the record in memory as changed. From then on AggregateThroughIndex declines for
        // this table while the record stays loaded and modified, since the index no longer matches
        // it.
        e->modified = 1;
        return;
    }
    if (IsVariableDesignator(*a)) {
        VariableArgument v(*a);
        // A variable of another kind keeps its value: the key is written back only over a text.
        if (!IsTextKind(v.Value().Kind())) return;
        ClearValue(v.Value());
        SetValueToText(alpha, v.Value());
        v.Write();
    }
}

}  // namespace

void FindInFieldCommand(CommandCall& call) {
    // An absent field or key answers -1, never a record that exists.
    int32_t result = -1;
    // Captures result by reference, so it reports the value at the moment of the return: -1 on the
    // early ways out, else the search's answer.
    const auto finish = [&] { ReturnLongResult(call, result); };
    LangValue key = UndefinedValue();
    // The key is fetched before argument 1 is checked, so each way out below has to clear it.
    const bool haveKey = KeyArgumentValue(call, &key);
    if (!IsFieldArgument(call, 1)) {
        ClearValue(key);
        return finish();
    }
    const LangValue& d = *CommandArgument(call, 1);
    const int16_t table = TableOfDesignator(d);
    const int16_t field = DesignatorField(d);
    uint8_t type = 0;
    if (table <= 0 || !FieldDefinitionOf(table, field, &type, nullptr)) {
        ClearValue(key);
        return finish();
    }
    const Handle definitions = StateTableDefinitions(table);
    const int32_t index = FieldIndexNumber(definitions, field);
    if (!IsIndexedField(table, field) || index < 0) {
        ClearValue(key);
        RaiseDataError(kErrNotIndexed);
        return finish();
    }
    FieldValue value;
    if (!haveKey || !FieldValueFromLang(key, type, &value)) {
        ClearValue(key);
        RaiseDataError(kErrKeyKind);
        return finish();
    }
    // FieldValue has its own copy of the key by now, so the language value can go before the
    // search starts.
    ClearValue(key);
    SearchValue search;
    // Keys of alpha fields are built under type 0, other fields under their own type. KeyOfValue
    // follows the same rule, and the two must agree for searches to compare alike keys.
    search.key = FieldIndexKey(value, type == uint8_t(FieldType::alpha) ? 0 : type);
    search.type = search.key.type;
    // If access to the index is refused, the command answers -1 without raising an error.
    if (BeginTableIndexAccess(int16_t(index))) {
        result = SearchFieldIndex(&search, table, type == uint8_t(FieldType::alpha));
        EndTableIndexAccess();
        if (type == uint8_t(FieldType::alpha) && result >= 0) WriteKeyBack(call, search.key.alpha);
    }
    finish();
}

namespace {

// A value a field's index search takes: the field's own kind, a text for an
// alpha field, a real or long integer for a numeric field.
bool ValueFitsField(const LangValue& v, uint8_t type) {
    // Stricter than FieldValueFromLang, which would also convert texts: the text "12" is refused
    // here for a long integer field, though it could be converted. The three numeric kinds can
    // stand in for one another.
    const uint8_t k = v.Kind();
    switch (type) {
        case uint8_t(FieldType::alpha): return IsTextKind(k);
        case uint8_t(FieldType::real):
        case uint8_t(FieldType::integer):
        case uint8_t(FieldType::longInteger): return k == kKindReal || k == kKindLongint || k == kKindInteger;
        case uint8_t(FieldType::date): return k == kKindDate;
        case uint8_t(FieldType::boolean): return k == kKindBoolean;
        case uint8_t(FieldType::time): return k == kKindTime;
        case uint8_t(FieldType::number8): return k == kKindInt64;
        default: return false;
    }
}

// The value stays the caller's to clear. When it does not convert, out is left untouched.
bool KeyOfValue(const LangValue& v, uint8_t type, SearchValue* out) {
    FieldValue value;
    if (!FieldValueFromLang(v, type, &value)) return false;
    out->key = FieldIndexKey(value, type == uint8_t(FieldType::alpha) ? 0 : type);
    out->type = out->key.type;
    return true;
}

// The records of one search group as a new bit table (0 when the index
// was refused or memory ran out). `#` takes every record but the equal ones.
Handle SearchGroup(int16_t table, int16_t field, int32_t op, SearchValue& from, SearchValue& to) {
    const Handle definitions = StateTableDefinitions(table);
    const int32_t index = FieldIndexNumber(definitions, field);
    if (index < 1 || !BeginTableIndexAccess(int16_t(index))) return 0;
    // One-sided searches put this open bound on the side without a limit.
    SearchValue open = OpenSearchBound();
    switch (op) {
        // Of the three flags, the first leaves out the lower bound itself and the second the upper
        // one. "Less than 10" thus runs from the open bound to 10 with 10 left out, and "less or
        // equal" differs only in that flag.
        case kArgOpLess: SearchIndex(definitions, field, table, &open, &from, false, true, false); break;
        case kArgOpLessOrEqual: SearchIndex(definitions, field, table, &open, &from, false, false, false); break;
        case kArgOpGreater: SearchIndex(definitions, field, table, &from, &open, true, false, false); break;
        case kArgOpGreaterOrEqual: SearchIndex(definitions, field, table, &from, &open, false, false, false); break;
        case kArgOpRange: SearchIndex(definitions, field, table, &from, &to, false, false, false); break;
        default: SearchIndex(definitions, field, table, &from, nullptr, false, false, false); break;
    }
    EndTableIndexAccess();
    SearchResults& r = CurrentSearchResults();
    Handle found = r.records;
    // The bit table is taken out of the shared search results and now belongs to the caller, who
    // must dispose of it.
    r.records = 0;
    if (found == 0) return 0;
    if (op == kArgOpNotEqual) {
        // Inverting also sets the bits of free slots, so these must be cleared afterwards, not
        // before. With slots 0 to 4, slot 3 free and record 1 equal, the bits go from {1} to {0,
        // 2, 3, 4} and end as {0, 2, 4}.
        InvertBitTable(found, table);
        ClearFreeRecordSlots(found, table);
    }
    return found;
}

// The table's record bits, every record in.
struct QuerySet {
    Handle bits = 0;
    QuerySet() = default;
    // The destructor disposes of the block, so a copy would dispose of it twice.
    QuerySet(const QuerySet&) = delete;
    QuerySet& operator=(const QuerySet&) = delete;
    ~QuerySet() {
        if (bits) DisposeRecordBlock(bits);
    }
    bool Fill(int16_t table) {
        bits = NewRecordBlock(0, kSelectionBlockKind);
        // A block that could not be resized stays in bits and is disposed of by the destructor, so
        // the caller can simply return.
        if (bits == 0 || !ResizeSetForTable(bits, table)) return false;
        FillBitTable(bits, table);
        ClearFreeRecordSlots(bits, table);
        return true;
    }
};

}  // namespace

// Arguments come in groups of field, operator and value, with a second value for a range. Each
// group's records are intersected with the set, so the groups are joined by "and". The selection
// changes only after all groups have succeeded; an error on the way leaves it as it was.
void QueryThroughIndexesCommand(CommandCall& call) {
    int16_t table = 0;
    QuerySet set;
    int32_t n = 1;
    while (n <= call.argumentCount) {
        // Arguments that do not start a group are passed over one at a time until the next field.
        if (!IsFieldArgument(call, n)) {
            ++n;
            continue;
        }
        const LangValue& d = *CommandArgument(call, n);
        const int16_t fieldTable = TableOfDesignator(d);
        const int16_t field = DesignatorField(d);
        const int32_t op = OperatorArgument(call, n + 1);
        const LangValue* from = CommandArgument(call, n + 2);
        const LangValue* to = op == kArgOpRange ? CommandArgument(call, n + 3) : nullptr;
        // Moves to the next group before any check, so that the continue below cannot loop
        // forever. A group of three at 1 followed by a range at 4 takes n from 1 to 4 and then to
        // 8.
        n += op == kArgOpRange ? 4 : 3;
        // The first field's table becomes the table of the query, and the set starts with all its
        // records. Later groups on other tables are skipped.
        if (table == 0) {
            table = fieldTable;
            if (table <= 0 || !set.Fill(table)) return;
        }
        if (fieldTable != table) continue;
        uint8_t type = 0;
        if (!FieldDefinitionOf(table, field, &type, nullptr) || !from || !ValueFitsField(*from, type) ||
            (op == kArgOpRange && (!to || !ValueFitsField(*to, type)))) {
            RaiseDataError(kErrKeyKind);
            return;
        }
        if (!IsIndexedField(table, field)) {
            RaiseDataError(kErrNotIndexed);
            return;
        }
        SearchValue low, high;
        if (!KeyOfValue(*from, type, &low) || (to && !KeyOfValue(*to, type, &high))) {
            RaiseDataError(kErrKeyKind);
            return;
        }
        // SearchGroup takes both bounds by reference but uses the upper one only for a range;
        // otherwise it just repeats the lower.
        if (!to) high = low;
        const Handle found = SearchGroup(table, field, op, low, high);
        if (found == 0) return;
        IntersectBitTables(set.bits, found, table);
        DisposeRecordBlock(found);
    }
    if (table <= 0 || set.bits == 0 || PendingRuntimeError() != 0) return;
    // The old record is unloaded while the old selection still stands, then the selection is
    // replaced, and only then is a record of the new one made current. The set keeps ownership of
    // its bits and disposes of them on return.
    UnloadCurrentRecord(table);
    SelectionFromSet(set.bits, table);
    MakeFirstRecordCurrent(table);
}

// Returns an error number for the caller to raise, or 0. The array's kind must match the field's
// exactly: an integer field refuses a long integer array, although its elements could be
// converted.
int16_t QueryFieldWithArray(int16_t table, int16_t field, const LangValue& array) {
    uint8_t type = 0;
    if (table <= 0 || !FieldDefinitionOf(table, field, &type, nullptr)) return kErrNoTableOfPath;
    if (!IsIndexedField(table, field)) return kErrNotIndexed;
    const uint8_t kind = array.Kind();
    uint8_t expected = 0;
    switch (type) {
        case uint8_t(FieldType::real): expected = kKindRealArray; break;
        case uint8_t(FieldType::integer): expected = kKindIntegerArray; break;
        case uint8_t(FieldType::longInteger):
        case uint8_t(FieldType::time): expected = kKindLongintArray; break;
        case uint8_t(FieldType::date): expected = kKindDateArray; break;
        case uint8_t(FieldType::boolean): expected = kKindBooleanArray; break;
        case uint8_t(FieldType::number8): expected = kKindInt64Array; break;
        // Alpha fields take either of two array kinds: a string array matches itself, and anything
        // else is measured against the text array.
        case uint8_t(FieldType::alpha): expected = kind == kKindStringArray ? kKindStringArray : kKindTextArray; break;
        default: break;
    }
    if (expected == 0 || kind != expected) return kErrWrongArrayKind;
    IndexQueryDescription q;
    q.table = table;
    q.field = field;
    q.hasHigh = false;
    q.low.type = kind;
    const int32_t count = GetArrayValueSize(array);
    // Elements are numbered from 1; element 0 is not used as a key.
    for (int32_t i = 1; i <= count; ++i) {
        LangValue element = UndefinedValue();
        GetArrayElement(array, i, 0, true, element);
        // Time elements of a long integer array are the field's seconds.
        if (type == uint8_t(FieldType::time) && element.Kind() == kKindLongint) element.SetKind(kKindTime);
        SearchValue key;
        const bool ok = KeyOfValue(element, type, &key);
        ClearValue(element);
        // An element that does not convert is left out of the search without an error.
        if (ok) q.low.elements.push_back(key.key);
    }
    // The search walks the keys in the index's order.
    const int32_t index = FieldIndexNumber(StateTableDefinitions(table), field);
    // A refused index also returns 0: no query runs, no error is reported and the selection is not
    // touched here.
    if (index < 1 || !BeginTableIndexAccess(int16_t(index))) return 0;
    std::sort(q.low.elements.begin(), q.low.elements.end(), [](const IndexKeyRecord& x, const IndexKeyRecord& y) {
        // std::sort needs a strict order, but ValueNotAfter is also true for equal keys. Asking
        // both ways makes two equal keys, such as 5 and 5, compare false in either direction.
        return ValueNotAfter(x, y) && !ValueNotAfter(y, x);
    });
    EndTableIndexAccess();
    int32_t ran = 0;
    QueryByIndexToDestination(q, &ran);
    return 0;
}

void QueryByKeyListCommand(CommandCall& call) {
    if (!IsFieldArgument(call, 1)) return;
    const LangValue& d = *CommandArgument(call, 1);
    int16_t table = DesignatorTable(d);
    // A field without a table falls back to the process's default table, not to the statement's as
    // TableOfDesignator does.
    if (table == 0) table = ProcessDefaultTable();
    const int16_t field = DesignatorField(d);
    uint8_t type = 0;
    if (table <= 0 || !FieldDefinitionOf(table, field, &type, nullptr)) return;
    if (!IsIndexedField(table, field)) {
        RaiseDataError(kErrNotIndexed);
        return;
    }
    const LangValue* a = CommandArgument(call, 2);
    if (!a || !IsVariableDesignator(*a)) {
        RaiseDataError(kErrWrongArrayKind);
        return;
    }
    VariableArgument array(*a);
    if (const int16_t error = QueryFieldWithArray(table, field, array.Value()); error != 0) RaiseDataError(error);
}

void RelationModesCommand(CommandCall& call) {
    const int32_t many = GetLongParameter(call, 2);
    const int32_t one = GetLongParameter(call, 3);
    // Both modes are checked first, so a bad number raises its error even if the table is wrong
    // too.
    if (many < 0 || many > 3 || one < 0 || one > 3) {
        RaiseDataError(kErrBadMode);
        return;
    }
    // Two zeros ask for no change: the command returns before checking the table and leaves OK
    // alone.
    if (many == 0 && one == 0) return;
    const int16_t table = IsDesignatorArgument(call, 1) ? TableOfDesignator(*CommandArgument(call, 1)) : int16_t(0);
    if (table <= 0 || table > StateTableCount()) {
        RaiseDataError(kErrNoTableOfPath);
        return;
    }
    const int16_t field = DesignatorField(*CommandArgument(call, 1));
    // A designator without a field stands for the whole table.
    if (field == 0) {
        // Every field of the table that has a relation.
        uint8_t type = 0;
        // Field numbers run from 1 without gaps as far as this loop goes: it stops at the first
        // number without a definition. Fields that refuse the modes are passed over, whereas
        // naming such a field directly raises kErrNoRelation.
        for (int16_t f = 1; FieldDefinitionOf(table, f, &type, nullptr); ++f)
            SetFieldRelationModes(table, f, uint8_t(many), uint8_t(one));
    } else if (!SetFieldRelationModes(table, field, uint8_t(many), uint8_t(one))) {
        RaiseDataError(kErrNoRelation);
        return;
    }
    SetOK(true);
}

void AutomaticRelationsCommand(CommandCall& call) {
    const LangValue* first = CommandArgument(call, 1);
    if (!first) return;
    // A switch is on for a number other than 0 or for a true boolean, whose payload is tested on
    // its own.
    const bool manyToOne =
        GetValueAsLong(*first) != 0 || (first->Kind() == kKindBoolean && first->U8(kOffPayload) != 0);
    // Table 0 has no fields: the answer is the process's switch itself.
    bool oneToMany = IsOneToManyAutomatic(0, 0, 0);
    if (const LangValue* second = CommandArgument(call, 2))
        oneToMany = GetValueAsLong(*second) != 0 || (second->Kind() == kKindBoolean && second->U8(kOffPayload) != 0);
    // Both switches are set together, which is why a missing second argument has to be filled with
    // the current setting first.
    SetAllRelationsAutomatic(manyToOne, oneToMany);
}

std::span<const CommandBodyEntry> FieldCommandBodies() {
    // The table is static because the returned span only points at it. Commands that share a body
    // are told apart inside it by commandNumber, so a new number added for a shared body needs its
    // own case there.
    static constexpr std::array<CommandBodyEntry, 13> kBodies{{
        {1, FieldAggregateCommand},
        {2, FieldAggregateCommand},
        {3, FieldAggregateCommand},
        {4, FieldAggregateCommand},
        {26, FieldSpreadCommand},
        {27, FieldSpreadCommand},
        {28, FieldSpreadCommand},
        {35, OldFieldValueCommand},
        {653, FindInFieldCommand},
        {64, QueryThroughIndexesCommand},
        {644, QueryByKeyListCommand},
        {919, RelationModesCommand},
        {310, AutomaticRelationsCommand},
    }};
    return kBodies;
}

}  // namespace lang
