// Requests 13 and 14 bound to the engine: the sort writes the table's sort
// list and runs the engine's sort of the selection; the query hands its
// lines to the engine's query, which serves what it can by the indexes and
// follows related tables and sub-table fields.
#include "language/enginecalls/RequestSearches.h"

#include <algorithm>
#include <cstring>

#include "database/structure/StructureState.h"
#include "engine/core/TableContexts.h"
#include "engine/query/Queries.h"
#include "engine/query/QueryLines.h"
#include "engine/records/CurrentRecord.h"
#include "engine/records/RecordBuffers.h"
#include "engine/records/TableDefinition.h"
#include "engine/records/TableEntries.h"
#include "engine/selection/EngineStop.h"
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

// Lines the query runs: on the table itself, on a table related to it
// either way, or on a field inside one of its sub-table fields; a line on
// an unrelated table would be read by the wrong definitions.
bool LinesRunnable(int16_t table, std::span<const RequestQueryLine> lines) {
    for (const RequestQueryLine& l : lines) {
        if (l.table == table) continue;
        if (l.subfield != 0) return false;
        QueryLine probe{};
        probe.table = l.table;
        if (GetLineRelationKind(table, probe) == kLineOwnTable) return false;
    }
    return true;
}

// The lines and their sub-table paths in the engine's exchanged form.
bool WriteQueryLines(int16_t table, std::span<const RequestQueryLine> lines, Handle* out, Handle* paths) {
    const int32_t count = int32_t(lines.size());
    *out = mac::NewHandleClear(count * int32_t(sizeof(QueryLine)));
    *paths = mac::NewHandleClear(count * int32_t(sizeof(SubfieldPath)));
    if (!*out || !*paths) return false;
    for (int32_t i = 0; i < count; ++i) {
        const RequestQueryLine& r = lines[size_t(i)];
        QueryLine l{};
        SubfieldPath path{};
        l.field = r.subfield != 0 ? int16_t(-r.field) : r.field;
        l.table = r.table == table ? int16_t(0) : r.table;
        l.op = r.comparison;
        l.type = r.type;
        l.connector = i == 0 ? kQueryFirst : r.lineOperator;
        if (r.subfield != 0) {
            path.count = 1;
            path.fields[0] = r.subfield;
        }
        switch (FieldType(r.type)) {
            case FieldType::alpha:
            case FieldType::text: std::memcpy(l.value, r.text, size_t(std::min<uint8_t>(r.text[0], 41)) + 1); break;
            case FieldType::real: std::memcpy(l.value, &r.real, 8); break;
            case FieldType::number8: std::memcpy(l.value, &r.number8, 8); break;
            case FieldType::date: std::memcpy(l.value, r.date, 6); break;
            case FieldType::boolean:
            case FieldType::integer: std::memcpy(l.value, &r.word, 2); break;
            case FieldType::longInteger:
            case FieldType::time: std::memcpy(l.value, &r.number, 4); break;
            default: break;
        }
        std::memcpy(mac::HandleData(*out) + i * int32_t(sizeof(QueryLine)), &l, sizeof l);
        std::memcpy(mac::HandleData(*paths) + i * int32_t(sizeof(SubfieldPath)), &path, sizeof path);
    }
    return true;
}

// The handles of one query, freed however it ends.
struct QueryHandles {
    Handle lines = 0;
    Handle paths = 0;
    ~QueryHandles() {
        if (lines) mac::DisposeHandle(lines);
        if (paths) mac::DisposeHandle(paths);
    }
};

// What the query answers: 0 when it ran to its end, else the engine's
// error, or -1 when it gave none.
int16_t QueryAnswer() {
    if (StatusWord() == 1) return 0;
    const int16_t error = RecordErrors().lastError;
    return error != 0 ? error : kSearchRefused;
}

// A query into the selection makes its first record current, as the
// language's query commands do.
void LoadFirstFound(int16_t table) {
    const QueryProcessOptions& o = CurrentQueryOptions();
    if (o.destination == kQueryToSet || o.destination == kQueryToCount) return;
    TableSelectionEntry* e = TableEntryOf(table);
    if (!e) return;
    e->currentPosition = 0;
    const int32_t first = e->recordCount > 0 ? GetSelectedRecordNumber(0, table) : -1;
    if (first >= 0) LoadRecordAsCurrent(first, table, false, false, 0, 0, 0);
}

}  // namespace

int16_t SortSelectionForRequest(int16_t table, std::span<const RequestSortCriterion> criteria) {
    TableSelectionEntry* e = TableEntryOf(table);
    if (!e || criteria.empty()) return kSearchRefused;
    if (!WriteSortList(*e, table, criteria)) return int16_t(mac::memFullErr);
    return SortSelection(table, false) ? int16_t(0) : kSearchRefused;
}

int16_t QueryTableForRequest(int16_t table, std::span<const RequestQueryLine> lines) {
    if (!TableEntryOf(table) || !StateTableDefinitions(table)) return kSearchRefused;
    if (lines.empty()) {
        // No lines: the query editor supplies them; headless it is cancelled.
        int16_t none = 0;
        Handle noLines = 0, noPaths = 0;
        RunQuery(table, true, &noLines, &noPaths, &none, 1, 0);
        return QueryAnswer();
    }
    if (!LinesRunnable(table, lines)) return kSearchRefused;
    QueryHandles h;
    if (!WriteQueryLines(table, lines, &h.lines, &h.paths)) return int16_t(mac::memFullErr);
    int16_t count = int16_t(lines.size());
    RecordErrors().lastError = 0;
    RunQuery(table, false, &h.lines, &h.paths, &count, 1, 0);
    const int16_t answer = QueryAnswer();
    if (answer == 0) LoadFirstFound(table);
    return answer;
}

FieldRequestHooks EngineSearchRequestHooks() {
    FieldRequestHooks hooks;
    hooks.orderBy = &SortSelectionForRequest;
    hooks.query = &QueryTableForRequest;
    // The directory the open structure keeps of its choice lists.
    hooks.choiceListDirectory = &structure::ChoiceListDirectory;
    return hooks;
}
