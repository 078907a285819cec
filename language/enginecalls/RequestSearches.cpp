// Requests 13 and 14 bound to the engine: the sort writes the table's sort
// list and runs the engine's sort of the selection; the query reads each
// record of the table into a buffer of its own (the current record is left
// alone) and keeps those that its lines, joined left to right, accept.
#include "language/enginecalls/RequestSearches.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/core/TableContexts.h"
#include "engine/core/TextComparison.h"
#include "engine/query/QueryLines.h"
#include "engine/records/CurrentRecord.h"
#include "engine/records/RecordAddressTables.h"
#include "engine/records/RecordBuffers.h"
#include "engine/records/TableDefinition.h"
#include "engine/records/TableEntries.h"
#include "engine/selection/Selections.h"
#include "engine/sort/SortCore.h"
#include "engine/sort/SortSelections.h"
#include "platform/toolbox/Memory.h"

namespace {

constexpr int16_t kSearchRefused = -1;

// --- the sort

bool WriteSortList(TableSelectionEntry& e, int16_t table, std::span<const RequestSortCriterion> criteria) {
    DisposeTableHandleList(table);
    if (e.sortList) mac::DisposeHandle(e.sortList);  // no contexts installed: the list is ours alone
    e.sortList = 0;
    e.sortCount = 0;
    const Handle list = mac::NewHandleClear(int32_t(criteria.size() * sizeof(SortCriterion)));
    if (!list) return false;
    auto* out = reinterpret_cast<SortCriterion*>(mac::HandleData(list));
    for (size_t i = 0; i < criteria.size(); ++i) {
        out[i].ascending = criteria[i].ascending ? 1 : 0;
        out[i].isField = 1;
        out[i].field = criteria[i].field;
        out[i].table = criteria[i].table == table ? int16_t(0) : criteria[i].table;
    }
    e.sortList = list;
    e.sortCount = int16_t(criteria.size());
    return true;
}

// --- the query

struct Outcome {
    bool known = true;
    bool match = false;
};

int Order(auto a, auto b) { return a < b ? -1 : (a > b ? 1 : 0); }

int OrderOfTexts(const uint8_t* a, int32_t lengthA, const uint8_t* b, int32_t lengthB, bool wildcard) {
    const int16_t r = CompareTexts(a, b, int16_t(std::min<int32_t>(lengthA, INT16_MAX)),
                                   int16_t(std::min<int32_t>(lengthB, INT16_MAX)), wildcard);
    return r == kTextsEqual ? 0 : (r == kTextBefore ? -1 : 1);
}

// The operator on an order (value against the line's value).
Outcome ByOrder(uint8_t comparison, int order) {
    switch (comparison) {
        case kQueryEqual: return {true, order == 0};
        case kQueryNotEqual: return {true, order != 0};
        case kQueryGreater: return {true, order > 0};
        case kQueryGreaterOrEqual: return {true, order >= 0};
        case kQueryLess: return {true, order < 0};
        case kQueryLessOrEqual: return {true, order <= 0};
        default: return {false, false};
    }
}

Outcome TextLine(const RequestQueryLine& line, const uint8_t* text, int32_t length) {
    const uint8_t* pattern = line.text + 1;
    const int32_t patternLength = line.text[0];
    if (line.comparison == kQueryContains || line.comparison == kQueryNotContains) {
        const bool found = patternLength == 0 || PositionIntl(pattern, text, int16_t(patternLength),
                                                              int16_t(std::min<int32_t>(length, INT16_MAX))) > 0;
        return {true, line.comparison == kQueryContains ? found : !found};
    }
    const bool wildcard = line.comparison == kQueryEqual || line.comparison == kQueryNotEqual;
    return ByOrder(line.comparison, OrderOfTexts(text, length, pattern, patternLength, wildcard));
}

Outcome LineOutcome(const RequestQueryLine& line, const FieldValue& v) {
    switch (FieldType(line.type)) {
        case FieldType::alpha: return TextLine(line, v.alpha + 1, v.alpha[0]);
        case FieldType::text: {
            const uint8_t* data = v.handle && v.length > 0 ? mac::HandleData(v.handle) : nullptr;
            const int32_t length = data ? std::min<int32_t>(v.length, mac::GetHandleSize(v.handle)) : 0;
            return TextLine(line, data ? data : line.text, length);
        }
        case FieldType::real: return ByOrder(line.comparison, Order(v.real, line.real));
        case FieldType::number8: return ByOrder(line.comparison, Order(v.number8, line.number8));
        case FieldType::longInteger:
        case FieldType::time: return ByOrder(line.comparison, Order(v.number, line.number));
        case FieldType::boolean: return ByOrder(line.comparison, Order(v.word != 0, line.word != 0));
        case FieldType::integer: return ByOrder(line.comparison, Order(v.word, line.word));
        case FieldType::date: {
            const int32_t value = int32_t(v.date.year) * 10000 + v.date.month * 100 + v.date.day;
            const int32_t wanted = int32_t(line.date[2]) * 10000 + line.date[1] * 100 + line.date[0];
            return ByOrder(line.comparison, Order(value, wanted));
        }
        default: return {false, false};
    }
}

bool LinesRunnable(int16_t table, std::span<const RequestQueryLine> lines) {
    if (lines.empty()) return false;
    for (size_t i = 0; i < lines.size(); ++i) {
        const RequestQueryLine& l = lines[i];
        if (l.table != table || l.comparison < kQueryEqual || l.comparison > kQueryNotContains) return false;
        if (i > 0 && (l.lineOperator < kQueryAnd || l.lineOperator > kQueryExcept)) return false;
        if (!LineOutcome(l, FieldValue{}).known) return false;
    }
    return true;
}

bool RecordMatches(Handle definitions, Handle buffer, std::span<const RequestQueryLine> lines) {
    bool match = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        FieldValue v;
        GetRecordFieldValue(definitions, buffer, lines[i].field, &v);
        const bool here = LineOutcome(lines[i], v).match;
        if (i == 0)
            match = here;
        else if (lines[i].lineOperator == kQueryAnd)
            match = match && here;
        else if (lines[i].lineOperator == kQueryOr)
            match = match || here;
        else
            match = match && !here;
    }
    return match;
}

// A slot holds a record unless it is on the free chain (negative address).
bool SlotHoldsRecord(int32_t record, int16_t table) {
    int32_t size = 0;
    return GetRecordAddress(record, table, &size) >= 0;
}

}  // namespace

int16_t SortSelectionForRequest(int16_t table, std::span<const RequestSortCriterion> criteria) {
    TableSelectionEntry* e = TableEntryOf(table);
    if (!e || criteria.empty()) return kSearchRefused;
    if (!WriteSortList(*e, table, criteria)) return int16_t(mac::memFullErr);
    return SortSelection(table, false) ? int16_t(0) : kSearchRefused;
}

int16_t QueryTableForRequest(int16_t table, std::span<const RequestQueryLine> lines) {
    TableSelectionEntry* e = TableEntryOf(table);
    const Handle definitions = StateTableDefinitions(table);
    if (!e || !definitions || !LinesRunnable(table, lines)) return kSearchRefused;
    std::vector<int32_t> found;
    const int32_t slots = TableSlotCount(table);
    for (int32_t record = 0; record < slots; ++record) {
        if (!SlotHoldsRecord(record, table)) continue;
        Handle buffer = 0;
        const auto missing = e->missing;
        const auto lockedElsewhere = e->lockedElsewhere;
        FetchRecordBuffer(definitions, &buffer, record, table, false);
        const bool readable = !LoadFailed() && !e->missing && buffer;
        e->missing = missing;
        e->lockedElsewhere = lockedElsewhere;
        if (readable && RecordMatches(definitions, buffer, lines)) found.push_back(record);
        if (buffer) DisposeRecord(definitions, buffer);
    }
    ResizeSelection(table, int32_t(found.size()));
    if (e->recordCount != int32_t(found.size())) return int16_t(mac::memFullErr);
    for (size_t i = 0; i < found.size(); ++i) SetSelectedRecordNumber(int32_t(i), table, found[i]);
    e->currentPosition = 0;
    if (found.empty())
        UnloadCurrentRecord(table);
    else
        LoadRecordAsCurrent(found.front(), table, false, false, 0, 0, 0);
    return 0;
}

FieldRequestHooks EngineSearchRequestHooks() {
    FieldRequestHooks hooks;
    hooks.orderBy = &SortSelectionForRequest;
    hooks.query = &QueryTableForRequest;
    return hooks;
}
