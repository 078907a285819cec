// Index searches: the records whose key lies in a range, equals one of an
// ascending array of values or matches an alpha pattern, collected as bits
// in the running process's two result sets (the data file's records, and
// the records the running transaction created, at number - 18,000,000);
// the one record of a key; the distinct keys over a set of records; and
// the comparisons of typed values the computations over a selection use.
// Every call runs inside the caller's index access.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/index/IndexPages.h"
#include "engine/process/Scheduler.h"
#include "platform/toolbox/Memory.h"

// The array kinds of a search value.
inline constexpr uint8_t kRealArraySearch = 14;
inline constexpr uint8_t kIntegerArraySearch = 15;
inline constexpr uint8_t kLongArraySearch = 16;
inline constexpr uint8_t kDateArraySearch = 17;
inline constexpr uint8_t kTextArraySearch = 18;
inline constexpr uint8_t kPictureArraySearch = 19;
inline constexpr uint8_t kPointerArraySearch = 20;
inline constexpr uint8_t kStringArraySearch = 21;
inline constexpr uint8_t kBooleanArraySearch = 22;

// The type of a bound that does not limit the range.
inline constexpr uint8_t kOpenSearchBound = 0xFF;

// A search value: a field type and the value in key form, or an array kind
// whose elements (in key form, ascending) are the values.
struct SearchValue {
    uint8_t type = 0;
    IndexKeyRecord key;
    std::vector<IndexKeyRecord> elements;
    bool IsArray() const { return type >= kRealArraySearch && type <= kBooleanArraySearch; }
};
SearchValue ScalarSearchValue(const IndexKeyRecord& key);
SearchValue OpenSearchBound();

// The running process's result sets, match limit and progress switch.
struct SearchResults {
    Handle records = 0;      // bit table of the table's records
    Handle transaction = 0;  // bit table of the transaction's records
    int32_t matchLimit = 0;  // 0 or less: none
    bool showProgress = false;
    // No member of records lies outside [firstSet, endSet): a search's
    // sets start empty and widen it at each bit the search sets.
    int32_t firstSet = 0;
    int32_t endSet = INT32_MAX;
};
// The results of the process that asked last, read in place: a find asks for them several
// times. The map they lie in keeps its entries where they are until the state is reset.
namespace index_search {
extern SearchResults* gLastResults;  // null until asked, and when they go
extern uint16_t gLastResultsProcess;
SearchResults& FindSearchResults(uint16_t process);
}  // namespace index_search
inline SearchResults& CurrentSearchResults() {
    const uint16_t process = GetCurrentProcessNumber();
    if (index_search::gLastResults == nullptr || index_search::gLastResultsProcess != process) [[unlikely]]
        return index_search::FindSearchResults(process);
    return *index_search::gLastResults;
}
// Frees both sets (a process's end, a search's consumer).
void DisposeSearchResults();
// A set its consumer is done with, none of whose members lies outside
// [first, end): cleared over that span it serves the next search's records
// (of any table) rather than a table's worth of bits made and cleared
// again; freed instead when one is kept already or the span is unknown.
void KeepClearedSearchSet(Handle set, int32_t first, int32_t end);

// One search on the index under access into the result sets. A negative
// table adds to the sets already there. high null: low is an array, a
// pattern, or (equality) the high bound too.
void SearchIndex(Handle definitions, int16_t field, int16_t table, SearchValue* low, const SearchValue* high,
                 bool excludeLow, bool excludeHigh, bool findOne);
// SearchIndex of new sets for the table's records whose key is key (both bounds, taken),
// without the bounds' values made for it: a find's search.
void SearchIndexKey(int16_t table, const IndexKeyRecord& key);
// SearchIndexKey of an integer key met once in the tree: its record, without any set made
// (the process's sets let go, the error word cleared, as such a search leaves them but for
// the set holding that one record). Otherwise -1, the search made as SearchIndexKey makes
// it, on from the page where its key's entries begin.
int32_t SearchIndexKeyAlone(int16_t table, const IndexKeyRecord& key);

// The bound variables of the query layer, per key kind, and the current
// query value.
struct QueryBounds {
    IndexKeyRecord low[6];
    IndexKeyRecord high[6];
    SearchValue value;
};
QueryBounds& CurrentQueryBounds();
// Kind slot of a key type: alpha, real, date, integer (boolean, integer),
// long (long, time), 8-byte.
int32_t BoundKindOf(uint8_t keyType);
void SearchIndexWithBounds(Handle definitions, int16_t field, int16_t table);

// The record of one entry whose key equals value, -1 when none; with
// copyKey an alpha value receives the stored key.
int32_t SearchFieldIndex(SearchValue* value, int16_t table, bool copyKey);

// Element index (from 1) of the search array against an entry's key.
int16_t CompareSearchValue(const SearchValue& value, const IndexKeyRecord& key, int32_t element);
// a <= b and a >= b for two values of the key type under access.
bool ValueNotAfter(const IndexKeyRecord& a, const IndexKeyRecord& b);
bool ValueNotBefore(const IndexKeyRecord& a, const IndexKeyRecord& b);

// The distinct keys of the index over the records whose bit is set in
// records (and in transaction, for the transaction's records), ascending;
// count is the number of those records (the walk ends when all are met).
void CollectDistinctKeys(Handle records, Handle transaction, int32_t count, std::vector<IndexKeyRecord>* out);

// The name comparison the pattern scan uses (installed from above; by
// default the engine's wildcard comparison): 0 when key matches pattern.
using NameComparison = int16_t (*)(const uint8_t* key, const uint8_t* pattern);
void SetIndexNameComparison(NameComparison compare);

// At a process's end: its result sets freed and its results and bounds
// forgotten, so that a later process of the same number starts with none.
void ReleaseProcessSearchState(uint16_t process);
void ResetIndexSearch();
