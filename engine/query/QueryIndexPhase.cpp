// The index phase of a query search (see QueryIndexPhase.h). Bounds are
// made so that every answer is right: reals honour the tolerance of
// equality through excluded bounds, the open ends of a range are open
// rather than a largest value, and the smallest integers are not left out.
#include "engine/query/QueryIndexPhase.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <map>
#include <memory>

#include "engine/cache/CacheZone.h"
#include "engine/core/TextComparison.h"
#include "engine/index/IndexAccess.h"
#include "engine/process/Scheduler.h"
#include "engine/records/RecordAddressTables.h"
#include "engine/records/RecordBuffers.h"
#include "engine/records/RecordCaches.h"
#include "engine/records/TableDefinition.h"
#include "engine/records/TableEntries.h"
#include "engine/selection/BitTables.h"

namespace {

struct QueryPhaseGlobals {
    std::map<uint16_t, QueryProcessOptions> options;
    std::vector<QueryIndexSearch> searches;  // while traced
    bool traced = false;
};

// In line: a find asks for them at each of its steps.
[[gnu::always_inline]] inline QueryPhaseGlobals& PhaseGlobals() {
    static QueryPhaseGlobals globals;
    return globals;
}

Handle LineDefinitions(const QueryDescription& q, const QueryLine& l) {
    return l.table == 0 || l.table == q.table ? q.definitions : StateTableDefinitions(l.table);
}

// The field of line i, l, through the sub-tables of its path.
bool LineFieldOf(const QueryDescription& q, const QueryLine* l, int32_t i, FieldDefinition* out) {
    if (l == nullptr) return false;
    Handle definitions = LineDefinitions(q, *l);
    if (l->field >= 0) return LoadRecordFieldDefinition(definitions, l->field, out);
    const SubfieldPath* path = QueryPathAt(q, i);
    if (path == nullptr || path->count < 1 || path->count > 5) return false;
    FieldDefinition d;
    if (!LoadRecordFieldDefinition(definitions, -l->field, &d) || d.type != uint8_t(FieldType::subtable)) return false;
    definitions = SubtableDefinitionsOf(d);
    for (int32_t e = 0; e + 1 < path->count; ++e) {
        if (!LoadRecordFieldDefinition(definitions, path->fields[e], &d) || d.type != uint8_t(FieldType::subtable))
            return false;
        definitions = SubtableDefinitionsOf(d);
    }
    return LoadRecordFieldDefinition(definitions, path->fields[path->count - 1], out);
}

bool LineField(const QueryDescription& q, int32_t i, FieldDefinition* out) {
    return LineFieldOf(q, QueryLineAt(q, i), i, out);
}

bool ServedType(uint8_t t) { return t == 0 || t == 1 || t == 4 || t == 6 || t == 8 || t == 9 || t == 11 || t == 25; }

bool WildcardAllows(const QueryLine& l) {
    const TextComparisonSettings& s = TextComparisonState();
    if (s.wildcardOnlyAtEnds) return true;
    const uint8_t w = uint8_t(s.wildcardChar);
    const int32_t n = std::min<int32_t>(l.value[0], 80);
    int32_t p = 0;
    for (int32_t c = 1; c <= n && p == 0; ++c)
        if (l.value[c] == w) p = c;
    if (p == 0) return true;
    if (p == 1) {
        if (l.op != kQueryEqual) return false;
        if (n == 1) return true;
        int32_t next = 0;
        for (int32_t c = 2; c <= n && next == 0; ++c)
            if (l.value[c] == w) next = c;
        return next == n;
    }
    return p == n && l.op != kQueryContains && l.op != kQueryNotContains;
}

bool SameLineField(const QueryDescription& q, int32_t a, int32_t b) {
    const QueryLine* x = QueryLineAt(q, a);
    const QueryLine* y = QueryLineAt(q, b);
    if (x->field != y->field || (x->table == 0 ? q.table : x->table) != (y->table == 0 ? q.table : y->table))
        return false;
    if (x->field >= 0) return true;
    const SubfieldPath* pa = QueryPathAt(q, a);
    const SubfieldPath* pb = QueryPathAt(q, b);
    return pa && pb && std::memcmp(pa, pb, sizeof *pa) == 0;
}

void ExchangeLines(const QueryDescription& q, bool* marks, int32_t a, int32_t b) {
    std::swap(*QueryLineAt(q, a), *QueryLineAt(q, b));
    SubfieldPath* pa = QueryPathAt(q, a);
    SubfieldPath* pb = QueryPathAt(q, b);
    if (pa && pb) std::swap(*pa, *pb);
    const bool m = marks[size_t(a)];
    marks[size_t(a)] = marks[size_t(b)];
    marks[size_t(b)] = m;
}

bool RangeOp(uint8_t op) { return op >= kQueryGreater && op <= kQueryLessOrEqual; }
bool LowerOp(uint8_t op) { return op == kQueryGreater || op == kQueryGreaterOrEqual; }
bool UpperOp(uint8_t op) { return op == kQueryLess || op == kQueryLessOrEqual; }
bool NegatedOp(uint8_t op) { return op == kQueryNotEqual || op == kQueryNotContains; }

uint8_t KeyTypeOf(uint8_t fieldType) { return fieldType == uint8_t(FieldType::alpha) ? 0 : fieldType; }

IndexKeyRecord LineKey(const QueryLine& l, uint8_t type) {
    IndexKeyRecord k;
    k.type = type;
    switch (type) {
        case 0:
            k.alpha[0] = std::min<uint8_t>(l.value[0], kMaxAlphaKey);
            std::memcpy(k.alpha + 1, l.value + 1, k.alpha[0]);
            break;
        case 1: k.real = QueryLineReal(l); break;
        case 4:
            for (int i = 0; i < 3; ++i) std::memcpy(&k.date[i], l.value + 2 * i, 2);
            break;
        case 6: k.integer = QueryLineWord(l) != 0 ? 1 : 0; break;
        case 8: k.integer = QueryLineWord(l); break;
        case 9:
        case 11: k.integer = QueryLineLong(l); break;
        case 25: k.integer = QueryLineLong8(l); break;
        default: break;
    }
    return k;
}

// One step past the value, when the type moves bounds and there is room;
// false leaves the bound to be excluded instead.
bool MoveBound(IndexKeyRecord& k, int32_t step) {
    switch (k.type) {
        case 4: {
            const int32_t day = k.date[0] + step;
            if (day < -32768 || day > 32767) return false;
            k.date[0] = int16_t(day);
            return true;
        }
        case 6:
        case 8:
            if ((step > 0 && k.integer >= 32767) || (step < 0 && k.integer <= -32768)) return false;
            k.integer += step;
            return true;
        case 9:
        case 11:
            if ((step > 0 && k.integer >= std::numeric_limits<int32_t>::max()) ||
                (step < 0 && k.integer <= std::numeric_limits<int32_t>::min()))
                return false;
            k.integer += step;
            return true;
        case 25:
            if ((step > 0 && k.integer == std::numeric_limits<int64_t>::max()) ||
                (step < 0 && k.integer == std::numeric_limits<int64_t>::min()))
                return false;
            k.integer += step;
            return true;
        default: return false;  // alpha and reals: excluded bounds
    }
}

struct LineBounds {
    SearchValue low, high;
    bool hasHigh = true;
    bool excludeLow = false, excludeHigh = false;
    bool served = true;
};

// Searches the line's field's index between the bounds, the search kept in the
// phase's trace when traced (the low bound as the search left it).
void SearchLineBounds(const QueryDescription& q, const QueryLine& line, const FieldDefinition& d, const LineBounds& b,
                      int32_t limit) {
    SearchValue low = b.low;
    SearchIndex(q.definitions, line.field, q.table, &low, b.hasHigh ? &b.high : nullptr, b.excludeLow, b.excludeHigh,
                false);
    if (QueryPhaseGlobals& g = PhaseGlobals(); g.traced)
        g.searches.emplace_back(int16_t(d.indexNumber), low.key, b.high.key, b.hasHigh, b.excludeLow, b.excludeHigh,
                                limit);
}

void SetLower(LineBounds& b, const QueryLine& l, uint8_t type) {
    b.low = ScalarSearchValue(LineKey(l, type));
    if (l.op == kQueryGreater && !MoveBound(b.low.key, 1)) b.excludeLow = true;
}

void SetUpper(LineBounds& b, const QueryLine& l, uint8_t type) {
    b.high = ScalarSearchValue(LineKey(l, type));
    if (l.op == kQueryLess && !MoveBound(b.high.key, -1)) b.excludeHigh = true;
}

// A value that begins with the wildcard is a pattern over the index.
bool EqualityPattern(const IndexKeyRecord& key) {
    return key.type == 0 && key.alpha[0] > 1 && key.alpha[1] == uint8_t(TextComparisonState().wildcardChar);
}

void SetEquality(LineBounds& b, const QueryLine& l, uint8_t type) {
    b.low = ScalarSearchValue(LineKey(l, type));
    b.high = b.low;
    if (EqualityPattern(b.low.key)) b.hasHigh = false;
}

// SearchLineBounds of the bounds of an equality that is no pattern, key both: the search
// and its trace made from the key alone. With alone, a key met once answers its record
// (SearchIndexKeyAlone); -1 otherwise. In line: a find runs it at once.
[[gnu::always_inline]] inline int32_t SearchLineKey(int16_t table, const FieldDefinition& d, const IndexKeyRecord& key,
                                                    int32_t limit, bool alone) {
    int32_t record = -1;
    if (alone)
        record = SearchIndexKeyAlone(table, key);
    else
        SearchIndexKey(table, key);
    if (QueryPhaseGlobals& g = PhaseGlobals(); g.traced)
        g.searches.emplace_back(int16_t(d.indexNumber), key, key, true, false, false, limit);
    return record;
}

// Whether a record an index gave is one the found set would keep: within the table's
// slots (*slots), and not on its free chain (as ClearFreeSlotsAmongFound tells it). False
// too when the table's addresses could not be read, for the set's way to meet that as it
// does.
bool LiveFoundRecord(int32_t record, int16_t table, int32_t* slots) {
    const TableSlotsAndHead counts = TableSlotsAndFreeHead(table);
    *slots = counts.slots;
    if (record < 0 || record >= counts.slots) return false;
    if (counts.freeHead < 0 || counts.freeHead >= kEmptyFreeChain) return true;
    int32_t size = 0;
    const int32_t address = GetRecordAddress(record, table, &size);
    return !RecordTableIOError() && address >= 0;
}

// The bounds of line i, with a partner line i + 1 consumed into them.
LineBounds BoundsOf(const QueryDescription& q, int32_t i, int32_t k, uint8_t type, bool* consumed) {
    const QueryLine& l = *QueryLineAt(q, i);
    LineBounds b;
    *consumed = false;
    const QueryLine* next = i < k ? QueryLineAt(q, i + 1) : nullptr;
    const bool partner = next != nullptr && next->connector == kQueryAnd && SameLineField(q, i, i + 1);
    if (LowerOp(l.op)) {
        SetLower(b, l, type);
        b.high = OpenSearchBound();
        if (partner && UpperOp(next->op)) {
            SetUpper(b, *next, type);
            *consumed = true;
        }
    } else if (UpperOp(l.op)) {
        SetUpper(b, l, type);
        b.low = OpenSearchBound();
        if (partner && LowerOp(next->op)) {
            SetLower(b, *next, type);
            *consumed = true;
        }
    } else if (l.op == kQueryContains || l.op == kQueryNotContains) {
        if (type != 0) {
            b.served = false;
            return b;
        }
        // The wildcard, the value and the wildcard: a pattern over the index.
        const uint8_t w = uint8_t(TextComparisonState().wildcardChar);
        IndexKeyRecord p;
        p.type = 0;
        const int32_t n = std::min<int32_t>(l.value[0], 78);
        p.alpha[0] = uint8_t(n + 2);
        p.alpha[1] = w;
        std::memcpy(p.alpha + 2, l.value + 1, size_t(n));
        p.alpha[n + 2] = w;
        b.low = ScalarSearchValue(p);
        b.hasHigh = false;
    } else {
        SetEquality(b, l, type);
    }
    return b;
}

void CombineSet(Handle found, Handle result, uint8_t connector, int16_t table) {
    switch (connector) {
        case kQueryOr: UniteBitTables(found, result, table); break;
        case kQueryExcept: SubtractBitTables(found, result, table); break;
        default: IntersectBitTables(found, result, table); break;
    }
}

// The search's two result sets into the found sets; inside a transaction
// its own records are narrowed as the data file's are.
void CombineFound(QuerySearchState& s, uint8_t connector, int16_t table, bool inSelection) {
    const SearchResults& r = CurrentSearchResults();
    CombineSet(s.found, r.records, connector, table);
    if (connector == kQueryOr) {
        s.foundFirst = std::min(s.foundFirst, r.firstSet);
        s.foundEnd = std::max(s.foundEnd, r.endSet);
    } else if (connector != kQueryExcept) {
        s.foundFirst = std::max(s.foundFirst, r.firstSet);
        s.foundEnd = std::min(s.foundEnd, r.endSet);
    }
    if (connector == kQueryOr && inSelection && s.selectionCopy) IntersectBitTables(s.found, s.selectionCopy, table);
    if (s.foundTransaction == 0) return;
    if (r.transaction != 0) {
        CombineSet(s.foundTransaction, r.transaction, connector, int16_t(-table));
    } else if (connector != kQueryOr && connector != kQueryExcept) {
        ClearBitTable(s.foundTransaction, int16_t(-table));
    }
}

// Every record of the table into a found set that stood for them unfilled.
bool FillWithEveryRecord(QuerySearchState& s, int16_t table) {
    s.foundIsAll = false;
    s.foundFirst = 0;
    s.foundEnd = INT32_MAX;
    if (s.found == 0) s.found = NewRecordBlock(0, kSelectionBlockKind);
    if (s.found == 0 || !ResizeSetForTable(s.found, table)) return false;
    FillBitTable(s.found, table);
    ClearFreeRecordSlots(s.found, table);
    return true;
}

// The free slots among the found records cleared. Across a narrow span the
// found records are looked at one by one (a slot on the free chain holds
// its negative link there); walking the chain instead costs a look-up per
// deleted record at every find.
void ClearFreeSlotsAmongFound(Handle found, int16_t table, int32_t first, int32_t end, const TableSlotsAndHead& counts) {
    const int32_t head = counts.freeHead;
    if (head < 0 || head >= kEmptyFreeChain) return;
    constexpr int32_t kNarrowSpan = 8192;
    if (first < 0 || end < first || int64_t(end) - first > kNarrowSpan) {
        ClearFreeRecordSlots(found, table);
        return;
    }
    const int32_t bits = int32_t(std::min<int64_t>({int64_t(RecordBlockSize(found)) * 8, end, counts.slots}));
    for (int32_t r = bittable::NextMember(CacheHandleData(found), first, bits); r >= 0;
         r = bittable::NextMember(CacheHandleData(found), r + 1, bits)) {
        int32_t size = 0;
        const int32_t address = GetRecordAddress(r, table, &size);
        if (RecordTableIOError()) return;
        if (address < 0) ClearBit(CacheHandleData(found), r);
    }
}

// A search narrowing every record becomes the found set, less the free
// slots: what filling every record and intersecting leaves, without a pass
// over the table's bits for either (a find among a million made both).
bool TakeResultAsFound(QuerySearchState& s, uint8_t connector, int16_t table) {
    SearchResults& r = CurrentSearchResults();
    if (!s.foundIsAll || s.foundTransaction != 0 || r.transaction != 0 || connector == kQueryOr ||
        connector == kQueryExcept)
        return false;
    // Nothing below moves the directory: its entry is read once for the size and the free slots.
    const TableSlotsAndHead counts = TableSlotsAndFreeHead(table);
    if (RecordBlockSize(r.records) != BitTableBytes(std::max(0, counts.slots))) return false;
    std::swap(s.found, r.records);
    s.foundIsAll = false;
    s.foundFirst = r.firstSet;
    s.foundEnd = r.endSet;
    ClearFreeSlotsAmongFound(s.found, table, s.foundFirst, s.foundEnd, counts);
    return true;
}

}  // namespace

void ClearFreeRecordSlots(Handle found, int16_t table) {
    const int32_t slots = TableSlotCount(table);
    int32_t next = TableFreeHead(table);
    for (int32_t walked = 0; next >= 0 && next < kEmptyFreeChain && walked <= slots; ++walked) {
        if (next / 8 < RecordBlockSize(found)) ClearBit(CacheHandleData(found), next);
        int32_t size = 0;
        int32_t value = GetRecordAddress(next, table, &size);
        if (RecordTableIOError()) break;
        if (value < 1) value = -value;
        next = value - 1;
    }
}

namespace {

int16_t IndexLineCount(const QueryDescription& q, const bool* servable) {
    const int32_t n = q.count;
    int32_t k = 0;
    for (int32_t i = 1; i <= n;) {
        const uint8_t c = QueryLineAt(q, i)->connector;
        if (!servable[size_t(i)]) {
            for (int32_t j = k + 1; j <= n; ++j)
                if (QueryLineAt(q, j)->connector == kQueryOr) k = 0;
            break;
        }
        if (c != kQueryOr) {
            k = i++;
            continue;
        }
        int32_t j = i;
        bool ended = false;
        for (; j <= n; ++j) {
            if (!servable[size_t(j)]) {
                k = 0;
                ended = true;
                break;
            }
            if (QueryLineAt(q, j)->connector == kQueryAnd) break;
        }
        if (ended) break;
        if (j > n) {
            k = n + 1;
            break;
        }
        k = j;
        i = j;
    }
    return int16_t(std::min(k, n));
}

}  // namespace

QueryLine* QueryLineAt(const QueryDescription& q, int32_t i) {
    if (q.lines == 0 || i < 1) return nullptr;
    // One look-up of the handle for its size and bytes: a find asks for its line several times.
    const mac::HandleBytes lines = mac::SizedBytesOfHandle(q.lines);
    if (int64_t(i) * int64_t(sizeof(QueryLine)) > lines.size) return nullptr;
    return reinterpret_cast<QueryLine*>(lines.data + (i - 1) * int32_t(sizeof(QueryLine)));
}

SubfieldPath* QueryPathAt(const QueryDescription& q, int32_t i) {
    if (q.paths == 0 || i < 1 || int64_t(i) * int64_t(sizeof(SubfieldPath)) > mac::GetHandleSize(q.paths))
        return nullptr;
    return reinterpret_cast<SubfieldPath*>(mac::HandleData(q.paths) + (i - 1) * int32_t(sizeof(SubfieldPath)));
}

int16_t CheckClientQueryLines(const QueryDescription& q) {
    if (q.count < 1 || q.lines == 0 || q.paths == 0) return kBadQueryLines;
    if (int64_t(q.count) * int64_t(sizeof(QueryLine)) > mac::GetHandleSize(q.lines) ||
        int64_t(q.count) * int64_t(sizeof(SubfieldPath)) > mac::GetHandleSize(q.paths))
        return kBadQueryLines;
    for (int32_t i = 1; i <= q.count; ++i) {
        const QueryLine& l = *QueryLineAt(q, i);
        if (l.op < kQueryEqual || l.op > kQueryNotContains || l.connector > kQueryExcept) return kBadQueryLines;
        if (l.table < 0 || (l.table != 0 && StateTableDefinitions(l.table) == 0)) return kBadQueryLines;
        FieldDefinition d;
        if (!LineField(q, i, &d)) return kBadQueryLines;
        const bool alpha = d.type == uint8_t(FieldType::alpha) || d.type == uint8_t(FieldType::text);
        if (alpha && l.value[0] > 80) return kBadQueryLines;
    }
    return 0;
}

// Made before any code runs: a query at start-up finds it cleared.
constinit query_phase_detail::LastQueryOptions query_phase_detail::gLastOptions;

QueryProcessOptions& FindCurrentQueryOptions() {
    const uint16_t process = GetCurrentProcessNumber();
    query_phase_detail::gLastOptions = {&PhaseGlobals().options[process], process};
    return *query_phase_detail::gLastOptions.options;
}

const std::vector<QueryIndexSearch>& LastQueryIndexSearches() { return PhaseGlobals().searches; }

QueryIndexSearchTrace::QueryIndexSearchTrace() : was_(PhaseGlobals().traced) { PhaseGlobals().traced = true; }

QueryIndexSearchTrace::~QueryIndexSearchTrace() {
    QueryPhaseGlobals& g = PhaseGlobals();
    g.traced = was_;
    if (!was_) g.searches.clear();
}

namespace {

// Whether an index serves line l of field d.
inline bool FieldServes(const QueryDescription& q, const QueryLine* l, const FieldDefinition& d) {
    if (!ServedType(d.type) || (d.attributes & kFieldIndexed) == 0 || (d.attributes & kFieldIndexToBuild) != 0)
        return false;
    if (l->table != 0 && l->table != q.table) return false;
    return d.type != uint8_t(FieldType::alpha) || WildcardAllows(*l);
}

bool LineServableBy(const QueryDescription& q, const QueryLine* l, int32_t i, FieldDefinition& d) {
    return l != nullptr && LineFieldOf(q, l, i, &d) && FieldServes(q, l, d);
}

}  // namespace

bool QueryLineServable(const QueryDescription& q, int32_t i) {
    FieldDefinition d;
    return LineServableBy(q, QueryLineAt(q, i), i, d);
}

namespace {

// The line's own shape for the equality find: an equality on a field of its own, first or
// joined by "and".
bool EqualityShape(const QueryLine& l) {
    return l.op == kQueryEqual && l.field > 0 && (l.connector == kQueryFirst || l.connector == kQueryAnd);
}

// Whether the index of d, l's field, serves l (EqualityShape), l within the lengths a client's
// line may have.
bool EqualityFieldServes(const QueryDescription& q, const QueryLine& l, const FieldDefinition& d) {
    if (!FieldServes(q, &l, d)) return false;
    const bool alpha = d.type == uint8_t(FieldType::alpha) || d.type == uint8_t(FieldType::text);
    return !alpha || l.value[0] <= 80;
}

}  // namespace

QueryLine* EqualityLineServed(const QueryDescription& q, FieldDefinition* d, const FieldDefinition* known) {
    QueryLine* l = QueryLineAt(q, 1);
    if (q.count != 1 || l == nullptr || !EqualityShape(*l)) return nullptr;
    if (known != nullptr && (l->table == 0 || l->table == q.table))
        *d = *known;
    else if (!LineFieldOf(q, l, 1, d))
        return nullptr;
    return EqualityFieldServes(q, *l, *d) ? l : nullptr;
}

bool EqualityLineServedBy(const QueryDescription& q, const QueryLine& line, const FieldDefinition& d) {
    return EqualityShape(line) && EqualityFieldServes(q, line, d);
}

bool IndexServesEqualityOf(const FieldDefinition& d) {
    // FieldServes of a line of the table's own, what it asks of the line being for texts only.
    return d.type != uint8_t(FieldType::alpha) && d.type != uint8_t(FieldType::text) && ServedType(d.type) &&
           (d.attributes & kFieldIndexed) != 0 && (d.attributes & kFieldIndexToBuild) == 0;
}

bool SearchEqualityLine(const QueryDescription& q, const QueryLine& line, const FieldDefinition& d,
                        const QueryProcessOptions& options, Handle* found, int32_t* first, int32_t* end,
                        int32_t* alone, uint32_t* aloneSlot) {
    PhaseGlobals().searches.clear();
    int32_t record = -1;
    uint32_t slot = 0;
    if (alone) *alone = -1;
    if (aloneSlot) *aloneSlot = 0;
    QuerySearchState state;
    state.foundIsAll = true;
    const int16_t table = q.table;
    const IndexKeyRecord key = LineKey(line, KeyTypeOf(d.type));
    const bool pattern = EqualityPattern(key);
    SearchResults& results = CurrentSearchResults();
    if (BeginTableIndexAccess(int16_t(d.indexNumber))) {
        // One line over every record: the limit is the search's.
        results.matchLimit = options.inSelection ? 0 : options.limit;
        if (pattern) {
            LineBounds b;
            SetEquality(b, line, key.type);
            SearchLineBounds(q, line, d, b, results.matchLimit);
        } else {
            record = SearchLineKey(table, d, key, results.matchLimit, alone != nullptr);
            // Its image is looked up once the selection is made: its slot asked for meanwhile.
            if (record >= 0) slot = PrefetchCachedRecordSlot(record, table);
            int32_t slots = 0;
            if (record >= 0 && !LiveFoundRecord(record, table, &slots)) {
                // The sets' way drops it from what it finds, or meets the error.
                PhaseGlobals().searches.clear();
                record = SearchLineKey(table, d, key, results.matchLimit, false);
            } else if (record >= 0 && BitTableBytes(slots) <= 4) {
                // A table whose bits fit in a selection's one position has them become its
                // selection: the record goes as its set.
                state.indexUsed = true;
                state.found = NewRecordBlock(0, kSelectionBlockKind);
                if (state.found == 0 || !ResizeSetForTable(state.found, table)) {
                    state.incomplete = true;
                } else {
                    SetBit(CacheHandleData(state.found), record);
                    state.foundIsAll = false;
                    state.foundFirst = record;
                    state.foundEnd = record + 1;
                }
                record = -1;
            }
        }
        if (record >= 0 || state.indexUsed) {
            state.indexUsed = true;
        } else if (RecordErrors().lastError == 0 && results.records != 0) {
            state.indexUsed = true;
            if (!TakeResultAsFound(state, line.connector, table)) {
                if (FillWithEveryRecord(state, table))
                    CombineFound(state, line.connector, table, false);
                else
                    state.incomplete = true;
            }
        } else {
            state.incomplete = true;
        }
        results.matchLimit = 0;
        DisposeSearchResults();
        EndTableIndexAccess();
    } else {
        state.incomplete = true;
    }
    results.matchLimit = 0;
    if (state.incomplete || !state.indexUsed) {
        if (state.found) DisposeRecordBlock(state.found);
        return false;
    }
    if (record >= 0) {
        *alone = record;
        if (aloneSlot) *aloneSlot = slot;
        *found = 0;
        *first = record;
        *end = record + 1;
        return true;
    }
    *found = state.found;
    *first = state.foundFirst;
    *end = state.foundEnd;
    return true;
}

void AnalyseQueryLines(QuerySearchState& state, bool sequentialOnly) {
    PhaseGlobals().searches.clear();
    QueryDescription& q = *state.query;
    const int32_t n = q.count;
    // Which lines an index serves, in place for the few lines most queries have.
    constexpr int32_t kFewLines = 16;
    bool few[kFewLines + 1] = {};
    const std::unique_ptr<bool[]> many(n > kFewLines ? new bool[size_t(n) + 1]() : nullptr);
    bool* const servable = many ? many.get() : few;
    for (int32_t i = 1; i <= n; ++i) servable[size_t(i)] = !sequentialOnly && QueryLineServable(q, i);
    // Servable lines first, where only "and" joins them.
    bool onlyAnd = n >= 2;
    for (int32_t i = 1; i <= n && onlyAnd; ++i) onlyAnd = QueryLineAt(q, i)->connector <= kQueryAnd;
    if (onlyAnd) {
        for (bool moved = true; moved;) {
            moved = false;
            for (int32_t i = 1; i < n; ++i) {
                if (!servable[size_t(i)] && servable[size_t(i + 1)]) {
                    ExchangeLines(q, servable, i, i + 1);
                    moved = true;
                }
            }
        }
        for (int32_t i = 1; i <= n; ++i) QueryLineAt(q, i)->connector = i == 1 ? kQueryFirst : kQueryAnd;
    }
    const int16_t k = n == 0 ? 0 : IndexLineCount(q, servable);
    state.indexLines = k;
    state.allByIndex = k == n;
    // The range lines of one field side by side.
    for (int32_t i = 1; i <= k;) {
        int32_t grouped = 0;
        if (RangeOp(QueryLineAt(q, i)->op)) {
            for (int32_t j = i + 1; j <= k && QueryLineAt(q, j)->connector == kQueryAnd; ++j) {
                if (!SameLineField(q, i, j) || !RangeOp(QueryLineAt(q, j)->op)) continue;
                ++grouped;
                if (j != i + grouped) ExchangeLines(q, servable, j, i + grouped);
            }
        }
        i += grouped + 1;
    }
    QueryProcessOptions& options = CurrentQueryOptions();
    const int32_t savedLimit = options.limit;
    bool allServable = true;
    for (int32_t i = 1; i <= n; ++i) allServable = allServable && servable[size_t(i)];
    const int16_t table = q.table;
    // The process's results stay where they are for the whole phase.
    SearchResults& results = CurrentSearchResults();
    for (int32_t i = 1; i <= k; ++i) {
        const QueryLine line = *QueryLineAt(q, i);
        FieldDefinition d;
        if (!LineField(q, i, &d)) {
            state.incomplete = true;
            continue;
        }
        bool consumed = false;
        const LineBounds b = BoundsOf(q, i, k, KeyTypeOf(d.type), &consumed);
        if (!b.served) {
            state.incomplete = true;
            continue;
        }
        if (!state.foundIsAll && !ResizeSetForTable(state.found, table)) {
            state.incomplete = true;
            break;
        }
        if (!BeginTableIndexAccess(int16_t(d.indexNumber))) {
            state.incomplete = true;
            if (consumed) ++i;
            continue;
        }
        const bool keepLimit = allServable && !options.inSelection && n == 1 && !NegatedOp(line.op);
        results.matchLimit = keepLimit ? savedLimit : 0;
        SearchLineBounds(q, line, d, b, results.matchLimit);
        if (RecordErrors().lastError == 0 && results.records != 0) {
            if (NegatedOp(line.op)) {
                InvertBitTable(results.records, table);
                results.firstSet = 0;
                results.endSet = INT32_MAX;
                if (results.transaction != 0)
                    InvertBitTable(results.transaction, int16_t(-table));
            }
            state.indexUsed = true;
            if (!TakeResultAsFound(state, line.connector, table)) {
                if (state.foundIsAll && !FillWithEveryRecord(state, table)) {
                    state.incomplete = true;
                    DisposeSearchResults();
                    EndTableIndexAccess();
                    break;
                }
                CombineFound(state, line.connector, table, options.inSelection);
            }
        } else {
            state.incomplete = true;
        }
        results.matchLimit = 0;
        DisposeSearchResults();
        EndTableIndexAccess();
        if (consumed) ++i;
    }
    results.matchLimit = 0;
    options.limit = savedLimit;
    if (state.foundIsAll && !FillWithEveryRecord(state, table)) state.incomplete = true;
    if (k < 1) return;
    bool narrowing = false, negatedOr = false;
    for (int32_t i = 1; i <= k; ++i) {
        const QueryLine* l = QueryLineAt(q, i);
        if (!NegatedOp(l->op) && l->connector != kQueryOr) narrowing = true;
        if (NegatedOp(l->op) && l->connector == kQueryOr) negatedOr = true;
    }
    const bool exceptOnly = k == 1 && QueryLineAt(q, 1)->connector == kQueryExcept;
    if (!narrowing || negatedOr || exceptOnly) ClearFreeRecordSlots(state.found, table);
}

void ReleaseProcessQueryOptions(uint16_t process) {
    QueryPhaseGlobals& g = PhaseGlobals();
    g.options.erase(process);
    if (query_phase_detail::gLastOptions.process == process) query_phase_detail::gLastOptions = {};
}

void ResetQueryIndexPhase() {
    QueryPhaseGlobals& g = PhaseGlobals();
    const bool traced = g.traced;
    g = QueryPhaseGlobals{};
    g.traced = traced;
    query_phase_detail::gLastOptions = {};
}
