// The index phase of a query search: which lines an index can serve, the
// servable lines moved to the front where the connectors allow it, the
// index searches of the leading lines (a pair of range lines on one field
// as one search) and the found set narrowed by their results, so that the
// record-by-record test looks only at what is left, or is not needed.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/index/IndexSearch.h"
#include "engine/process/Scheduler.h"
#include "engine/query/QueryLines.h"

struct FieldDefinition;

// The query search's state the phase reads and narrows.
struct QuerySearchState {
    Handle found = 0;             // the candidate records of the query's table
    Handle foundTransaction = 0;  // inside a transaction: the candidates among its own records
    Handle selectionCopy = 0;     // the selection searched in, when the process searches in it
    bool indexUsed = false;       // an index search was combined into found
    bool allByIndex = false;      // every line was served by the index phase
    int16_t indexLines = 0;       // the leading lines the phase handled
    bool incomplete = false;      // a leading line's search could not run: found is not narrowed by it
    // found stands for every record of the table without being filled: the
    // first search narrowing it becomes it (found's handle changes). Standing
    // so, found may be 0, its block made once it is filled.
    bool foundIsAll = false;
    // No member of found lies outside [foundFirst, foundEnd).
    int32_t foundFirst = 0;
    int32_t foundEnd = INT32_MAX;
    QueryDescription* query = nullptr;
};

// The running process's query options the phase reads.
struct QueryProcessOptions {
    int32_t limit = 0;  // 0 or less: none
    bool inSelection = false;
    // Where the found records go (kQueryTo...), and the destination's
    // name (a Pascal string) for a named set or a named selection.
    int16_t destination = 0;
    uint8_t destinationName[82] = {};
    // A count goes into the variable of that name when countToVariable,
    // else into the field of the count table's current record (when set).
    bool countToVariable = false;
    uint8_t countVariable[82] = {};
    int16_t countTable = 0;
    int16_t countField = 0;
    int32_t lastCount = 0;
    // Locked records: waited for that many ticks, with the locking switch.
    uint32_t waitTicks = 0;
    bool locking = false;
    bool continueAfterErrors = false;
    bool noProgress = false;
    // The tables a formula query or a formula applied runs over, and
    // whether a formula runs for a selection.
    uint8_t tableMask[32] = {};
    bool inFormula = false;
    int32_t nesting = 0;
};
namespace query_phase_detail {
// The options of the process that asked last (the phase's map keeps its entries where they are
// until reset or the process's release): a query asks for them at every step.
struct LastQueryOptions {
    QueryProcessOptions* options = nullptr;
    uint16_t process = 0;
};
extern LastQueryOptions gLastOptions;
}  // namespace query_phase_detail
// The options of a process that did not ask last, made when first asked for.
QueryProcessOptions& FindCurrentQueryOptions();
// In line: a find in a loop asks for them at each run.
[[gnu::always_inline]] inline QueryProcessOptions& CurrentQueryOptions() {
    const query_phase_detail::LastQueryOptions& last = query_phase_detail::gLastOptions;
    if (last.options != nullptr && last.process == GetCurrentProcessNumber()) [[likely]]
        return *last.options;
    return FindCurrentQueryOptions();
}

// One index search the phase ran (for tests and tracing).
struct QueryIndexSearch {
    int16_t index = 0;
    IndexKeyRecord low, high;
    bool hasHigh = true;
    bool excludeLow = false, excludeHigh = false;
    int32_t limit = 0;
};
// The searches of the last query, kept only while a QueryIndexSearchTrace stands: a find
// copies no keys for a trace nobody reads. Empty otherwise.
const std::vector<QueryIndexSearch>& LastQueryIndexSearches();
// While it stands the phase keeps its searches (ResetQueryIndexPhase keeps the switch).
class QueryIndexSearchTrace {
public:
    QueryIndexSearchTrace();
    ~QueryIndexSearchTrace();
    QueryIndexSearchTrace(const QueryIndexSearchTrace&) = delete;
    QueryIndexSearchTrace& operator=(const QueryIndexSearchTrace&) = delete;

private:
    bool was_;
};

// True when an index can serve the line (the field looked up through the
// line's path).
bool QueryLineServable(const QueryDescription& q, int32_t line);
void AnalyseQueryLines(QuerySearchState& state, bool sequentialOnly);

// A query of one line, of equality, on a field of its own table an index
// serves, that a client may send as it stands (see CheckClientQueryLines):
// its field into d. Such a query over every record is answered by its one
// search, as the phase answers it.
// The line, or null. A caller that loaded the line's field from q.definitions already (a
// field of q's table, not through a path) gives it as known.
QueryLine* EqualityLineServed(const QueryDescription& q, FieldDefinition* d, const FieldDefinition* known = nullptr);
// EqualityLineServed of a line held elsewhere than q's blocks, d its field as loaded from
// q.definitions.
bool EqualityLineServedBy(const QueryDescription& q, const QueryLine& line, const FieldDefinition& d);
// Whether d's index serves an equality line on d of its own table, first or joined by "and",
// whatever its value: EqualityLineServedBy's answer for every such line. False for a field of
// texts, whose lines' values are judged too.
bool IndexServesEqualityOf(const FieldDefinition& d);
// That search: the found set it makes (the free slots left out) and the
// span of its members; false, nothing made, when the search could not run. The options are
// the running process's (CurrentQueryOptions), which the caller holds already. Given alone,
// an integer key met once in the index answers its one live record there instead, no set
// made (*found 0, the span that record's), in a table whose set of bits takes more than a
// selection's one position (as the selection of one record then lists it); *alone is -1
// otherwise. With it, *aloneSlot is where that record's slot lies for its look-up, its line
// asked of the memory ahead as soon as the index named it (PrefetchCachedRecordSlot), for the
// caller's later steps; 0 otherwise.
bool SearchEqualityLine(const QueryDescription& q, const QueryLine& line, const FieldDefinition& d,
                        const QueryProcessOptions& options, Handle* found, int32_t* first, int32_t* end,
                        int32_t* alone = nullptr, uint32_t* aloneSlot = nullptr);

// The slots of deleted records (the table's free chain) leave a set.
void ClearFreeRecordSlots(Handle found, int16_t table);

// At a process's end: its options forgotten, so that a later process of
// the same number starts with the defaults.
void ReleaseProcessQueryOptions(uint16_t process);
void ResetQueryIndexPhase();
