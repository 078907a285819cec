// Queries by lines and by formula, formulas applied to a selection, and the
// delivery of found records (see Queries.h).
#include "engine/query/Queries.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstring>

#include "engine/cache/CacheZone.h"
#include "engine/core/DateTimeText.h"
#include "engine/core/EngineSecurityHooks.h"
#include "engine/core/NumberText.h"
#include "engine/core/RecordLocks.h"
#include "engine/core/ResourceStrings.h"
#include "engine/core/TextComparison.h"
#include "engine/index/IndexAccess.h"
#include "engine/index/IndexKeys.h"
#include "engine/process/Scheduler.h"
#include "engine/query/AutomaticRelations.h"
#include "engine/query/QueryByExample.h"
#include "engine/query/RecordScan.h"
#include "engine/records/CurrentRecord.h"
#include "engine/records/RecordAddressTables.h"
#include "engine/records/RecordBuffers.h"
#include "engine/records/RecordCaches.h"
#include "engine/records/RecordImages.h"
#include "engine/records/RecordStore.h"
#include "engine/records/TableDefinition.h"
#include "engine/records/TableEntries.h"
#include "engine/selection/BitTables.h"
#include "engine/selection/EngineStop.h"
#include "engine/selection/NamedSelections.h"
#include "engine/selection/RecordSets.h"
#include "engine/selection/Selections.h"
#include "platform/toolbox/Events.h"
#include "toolbox/system/memory/CheckedMemory.h"

namespace {

QueryHooks& QueryHookTable() {
    static QueryHooks hooks;
    return hooks;
}

constexpr int16_t kMemoryFull = -108;
constexpr int16_t kQueryProgressMessage = 7;
constexpr uint32_t kQueryLockRetryTicks = 2;

// A found set and its companion of transaction records, freed on leaving.
struct FoundSets {
    Handle records = 0;
    Handle transaction = 0;
    // No member of records lies outside [firstMember, endMember).
    int32_t firstMember = 0;
    int32_t endMember = INT32_MAX;
    FoundSets() = default;
    FoundSets(const FoundSets&) = delete;
    FoundSets& operator=(const FoundSets&) = delete;
    ~FoundSets() {
        // None after a find of one record.
        if (records) KeepClearedSearchSet(records, firstMember, endMember);
        if (transaction) DisposeRecordBlock(transaction);
    }
    // Unsized, the records' set is left for its first use to make, size and fill (a search
    // narrowing every record most often becomes it).
    bool Prepare(int16_t table, bool sized = true) {
        if (!sized && !InTransaction()) return true;
        // Grown from nothing, a set is cleared by its growth.
        records = NewRecordBlock(0, kSelectionBlockKind);
        if (records == 0) return false;
        const bool recordsEmpty = RecordBlockSize(records) == 0;
        if (sized && !ResizeSetForTable(records, table)) return false;
        if (sized && !recordsEmpty) ClearBitTable(records, table);
        if (!InTransaction()) return true;
        transaction = NewRecordBlock(0, kSelectionBlockKind);
        if (transaction == 0) return false;
        const bool transactionEmpty = RecordBlockSize(transaction) == 0;
        if (!ResizeSetForTable(transaction, int16_t(-table))) return false;
        if (!transactionEmpty) ClearBitTable(transaction, int16_t(-table));
        return true;
    }
};

Handle CopyBlock(Handle source) {
    if (source == 0) return 0;
    const int32_t size = RecordBlockSize(source);
    Handle copy = NewRecordBlock(size, kSelectionBlockKind);
    if (copy != 0 && size > 0) std::memcpy(CacheHandleData(copy), CacheHandleData(source), size_t(size));
    return copy;
}

bool TransactionRecordGone(int16_t table, int32_t record) {
    const RecordStateHooks& h = GetRecordStateHooks();
    if (!h.transactionRecord) return false;
    const Handle copy = h.transactionRecord(table, record);
    return copy == 0 || copy == kDeletedTransactionRecord;
}

// Every record of the table (and the transaction's that still exist), or
// the members of the current selection.
void FillCandidates(FoundSets& sets, int16_t table, bool inSelection) {
    if (!inSelection) {
        FillBitTable(sets.records, table);
        ClearFreeRecordSlots(sets.records, table);
        if (sets.transaction) {
            const int16_t t = int16_t(-table);
            FillBitTable(sets.transaction, t);
            for (int32_t i = NextSetBit(sets.transaction, 0, t); i >= 0; i = NextSetBit(sets.transaction, i + 1, t))
                if (TransactionRecordGone(table, kTransactionRecordBase + i))
                    ClearBit(CacheHandleData(sets.transaction), i);
            // The data file's records the transaction deleted are gone too.
            const RecordStateHooks& h = GetRecordStateHooks();
            const int32_t bits = TableBitCount(table);
            for (const int32_t r : TransactionRecordNumbers(table, false))
                if (r < bits && h.transactionRecord && h.transactionRecord(table, r) == kDeletedTransactionRecord)
                    ClearBit(CacheHandleData(sets.records), r);
        }
        return;
    }
    const TableSelectionEntry* e = TableEntryOf(table);
    const int32_t count = e ? e->recordCount : 0;
    const int32_t bits = TableBitCount(table);
    const int32_t transactionBits = sets.transaction ? TableBitCount(int16_t(-table)) : 0;
    int32_t numbers[256];
    for (int32_t from = 0; from < count;) {
        const int32_t n = ReadSelectedRecordNumbers(table, from, numbers);
        if (n <= 0) break;
        for (int32_t i = 0; i < n; ++i) {
            const int32_t r = numbers[i];
            if (r >= 0 && r < bits) {
                SetBit(CacheHandleData(sets.records), r);
            } else if (r >= kTransactionRecordBase && r - kTransactionRecordBase < transactionBits) {
                SetBit(CacheHandleData(sets.transaction), r - kTransactionRecordBase);
            }
        }
        from += n;
    }
}

// An image block (the prefix, then size bytes of image) unpacked into a
// new buffer; 0 when it is damaged.
Handle UnpackImage(Handle definitions, Handle image, int32_t size, int32_t record, int16_t table) {
    Handle buffer = 0;
    // A cached image may be held locked already (a current record standing on it).
    const bool wasLocked = IsCacheHandleLocked(image);
    LockCacheHandle(image);
    SetCurrentRecordImage(image, size + kRecordImagePrefix);
    UnpackRecordImage(definitions, &buffer, record, table);
    if (!wasLocked) UnlockCacheHandle(image);
    CurrentRecordImage() = RecordImageCursor{};
    return buffer;
}

// A record read into a buffer of its own, the table's current record left
// alone; 0 when it cannot be read (the error words as they were).
Handle ReadRecordApart(int16_t table, int32_t record) {
    const Handle definitions = StateTableDefinitions(table);
    const RecordErrorWords saved = RecordErrors();
    Handle image = 0;
    bool dispose = false;
    int32_t size = 0;
    if (InTransaction() && GetRecordStateHooks().transactionRecord) {
        image = GetRecordStateHooks().transactionRecord(table, record);
        if (image == kDeletedTransactionRecord) image = 0;
        if (image != 0) size = RecordBlockSize(image) - kRecordImagePrefix;
    }
    if (image == 0 && record >= 0 && record < TableSlotCount(table))
        image = FetchRecordImage(definitions, record, table, &size, &dispose);
    const Handle buffer = image != 0 ? UnpackImage(definitions, image, size, record, table) : 0;
    if (image != 0 && dispose) DisposeRecordBlock(image);
    RecordErrors() = saved;
    return buffer;
}

struct OwnedBuffer {
    int16_t table;
    Handle buffer;
    ~OwnedBuffer() {
        if (buffer) DisposeRecord(StateTableDefinitions(table), buffer);
    }
};

bool QueryFieldOf(Handle definitions, int16_t field, FieldDefinition* out) {
    return field > 0 && LoadRecordFieldDefinition(definitions, field, out);
}

int16_t CompareAlpha(const uint8_t* text, int32_t length, const uint8_t* pattern, int32_t patternLength) {
    const int16_t a = int16_t(std::min<int32_t>(length, 32767));
    return CompareTexts(text, pattern, a, int16_t(patternLength), true);
}

bool Ordered(uint8_t op, int16_t comparison) {
    switch (op) {
        case kQueryEqual: return comparison == kTextsEqual;
        case kQueryNotEqual: return comparison != kTextsEqual;
        case kQueryGreater: return comparison == kTextAfter;
        case kQueryGreaterOrEqual: return comparison != kTextBefore;
        case kQueryLess: return comparison == kTextBefore;
        case kQueryLessOrEqual: return comparison != kTextAfter;
        default: return false;
    }
}

template <typename T>
int16_t Compare3(T a, T b) {
    return a == b ? kTextsEqual : (a > b ? kTextAfter : kTextBefore);
}

bool CompareText(const QueryLine& line, const uint8_t* text, int32_t length) {
    const int32_t n = std::min<int32_t>(line.value[0], kMaxAlphaValueLength);
    if (line.op == kQueryContains || line.op == kQueryNotContains) {
        uint8_t pattern[kMaxAlphaValueLength + 2];
        const uint8_t w = uint8_t(TextComparisonState().wildcardChar);
        pattern[0] = w;
        std::memcpy(pattern + 1, line.value + 1, size_t(n));
        pattern[n + 1] = w;
        const bool contained = CompareAlpha(text, length, pattern, n + 2) == kTextsEqual;
        return line.op == kQueryContains ? contained : !contained;
    }
    return Ordered(line.op, CompareAlpha(text, length, line.value + 1, n));
}

// The field a line names through its path inside the sub-tables of a
// record of definitions: the definitions of each level and the fields.
bool CompareSubrecords(Handle definitions, Handle buffer, const QueryLine& line, const int16_t* path, int32_t steps,
                       int32_t depth);

bool CompareInSubrecordList(Handle subDefinitions, Handle first, const QueryLine& line, const int16_t* path,
                            int32_t steps, int32_t depth) {
    int32_t walked = 0;
    for (Handle sub = first; sub != 0 && walked < 1000000; ++walked) {
        if (CompareSubrecords(subDefinitions, sub, line, path, steps, depth + 1)) return true;
        if (GetCacheHandleSize(sub) < kRecordHeaderSize) break;
        uint32_t next = 0;
        std::memcpy(&next, CacheHandleData(sub), 4);
        sub = Handle(next);
    }
    return false;
}

bool CompareSubrecords(Handle definitions, Handle buffer, const QueryLine& line, const int16_t* path, int32_t steps,
                       int32_t depth) {
    if (depth > kMaxSubrecordDepth || steps < 1) return false;
    FieldDefinition d;
    if (!QueryFieldOf(definitions, path[0], &d)) return false;
    if (steps == 1) {
        if (d.type == uint8_t(FieldType::subtable) || d.type != line.type) return false;
        FieldValue v;
        GetRecordFieldValue(definitions, buffer, path[0], &v);
        return CompareQueryLine(line, v);
    }
    if (d.type != uint8_t(FieldType::subtable)) return false;
    return CompareInSubrecordList(SubtableDefinitionsOf(d), GetSubrecordList(definitions, buffer, path[0]), line,
                                  path + 1, steps - 1, depth);
}

// A line on a field inside the sub-table field -line.field: true when any
// sub-record along the path matches.
bool CompareSubRecordLine(Handle definitions, Handle buffer, const QueryLine& line, const SubfieldPath* path) {
    if (path == nullptr || path->count < 1 || path->count > 5) return false;
    int16_t steps[6];
    steps[0] = int16_t(-line.field);
    for (int32_t i = 0; i < path->count; ++i) steps[i + 1] = path->fields[i];
    return CompareSubrecords(definitions, buffer, line, steps, path->count + 1, 0);
}

// An equality line on a value, to look for related records.
QueryLine EqualityLine(uint8_t type, const FieldValue& v) {
    QueryLine l{};
    l.op = kQueryEqual;
    l.type = type;
    switch (FieldType(type)) {
        case FieldType::alpha:
        case FieldType::text: std::memcpy(l.value, v.alpha, size_t(std::min<int32_t>(v.alpha[0], 80)) + 1); break;
        case FieldType::real: std::memcpy(l.value, &v.real, 8); break;
        case FieldType::date: std::memcpy(l.value, &v.date, 6); break;
        case FieldType::boolean:
        case FieldType::integer: std::memcpy(l.value, &v.word, 2); break;
        case FieldType::longInteger:
        case FieldType::time: std::memcpy(l.value, &v.number, 4); break;
        case FieldType::number8: std::memcpy(l.value, &v.number8, 8); break;
        default: break;
    }
    return l;
}

// The records of table whose field equals value: through the field's index
// when it has one that is free, else by reading every record.
std::vector<int32_t> RecordsWithValue(int16_t table, int16_t field, const FieldValue& value, bool one) {
    std::vector<int32_t> out;
    const Handle definitions = StateTableDefinitions(table);
    FieldDefinition d;
    if (!QueryFieldOf(definitions, field, &d)) return out;
    const int32_t index = FieldIndexNumber(definitions, field);
    const IndexEntry* entry = index > 0 ? GetIndexEntry(int16_t(index)) : nullptr;
    if (entry != nullptr && entry->useMark < kIndexInUse && BeginTableIndexAccess(int16_t(index))) {
        SearchValue v = ScalarSearchValue(FieldIndexKey(value, CurrentIndexAccess().keyType));
        const int16_t savedError = RecordErrors().lastError;
        SearchIndex(definitions, field, table, &v, nullptr, false, false, false);
        EndTableIndexAccess();
        const SearchResults& r = CurrentSearchResults();
        if (RecordErrors().lastError == 0 && r.records) {
            for (int32_t i = NextSetBit(r.records, 0, table); i >= 0 && !(one && !out.empty());
                 i = NextSetBit(r.records, i + 1, table))
                out.push_back(i);
            if (r.transaction)
                for (int32_t i = NextSetBit(r.transaction, 0, int16_t(-table)); i >= 0 && !(one && !out.empty());
                     i = NextSetBit(r.transaction, i + 1, int16_t(-table)))
                    out.push_back(kTransactionRecordBase + i);
        }
        DisposeSearchResults();
        RecordErrors().lastError = savedError;
        return out;
    }
    const QueryLine equal = EqualityLine(d.type, value);
    const int32_t slots = TableSlotCount(table);
    for (int32_t r = 0; r < slots && !(one && !out.empty()); ++r) {
        OwnedBuffer b{table, ReadRecordApart(table, r)};
        if (b.buffer == 0) continue;
        FieldValue v;
        GetRecordFieldValue(definitions, b.buffer, field, &v);
        if (CompareQueryLine(equal, v)) out.push_back(r);
    }
    return out;
}

// The field of the query's table that relates it to table (many-to-one),
// or of table that relates to the query's table (one-to-many); 0 when none.
int16_t RelationFieldTo(int16_t from, int16_t to) {
    const Handle definitions = StateTableDefinitions(from);
    if (definitions == 0 || GetCacheHandleSize(definitions) < kTableDefinitionHeaderSize) return 0;
    TableDefinition t;
    std::memcpy(&t, CacheHandleData(definitions), sizeof t);
    for (int16_t f = 1; f <= t.fieldCount; ++f) {
        FieldDefinition d;
        if (QueryFieldOf(definitions, f, &d) && d.relatedTable == to && d.relatedField > 0 &&
            d.type != uint8_t(FieldType::subtable) && d.type != uint8_t(FieldType::picture))
            return f;
    }
    return 0;
}

bool CompareLineOnRecord(Handle definitions, Handle buffer, const QueryLine& line) {
    FieldDefinition d;
    if (!QueryFieldOf(definitions, line.field, &d) || d.type != line.type) return false;
    FieldValue v;
    GetRecordFieldValue(definitions, buffer, line.field, &v);
    return CompareQueryLine(line, v);
}

// The line's table is related many-to-one: its record is the one whose
// related field holds the value of the query record's relation field.
bool CompareRelatedOneLine(int16_t table, Handle buffer, const QueryLine& line) {
    const int16_t via = RelationFieldTo(table, line.table);
    FieldDefinition d;
    const Handle definitions = StateTableDefinitions(table);
    if (via == 0 || !QueryFieldOf(definitions, via, &d)) return false;
    FieldValue key;
    GetRecordFieldValue(definitions, buffer, via, &key);
    const std::vector<int32_t> found = RecordsWithValue(line.table, d.relatedField, key, true);
    const Handle lineDefinitions = StateTableDefinitions(line.table);
    if (found.empty()) {
        // No related record: the line sees an empty record.
        Handle empty = 0;
        NewRecordBuffer(lineDefinitions, &empty, false);
        OwnedBuffer b{line.table, empty};
        return empty != 0 && CompareLineOnRecord(lineDefinitions, empty, line);
    }
    OwnedBuffer b{line.table, ReadRecordApart(line.table, found.front())};
    return b.buffer != 0 && CompareLineOnRecord(lineDefinitions, b.buffer, line);
}

// The line's table relates to the query's table: true when any of the
// related records matches.
bool CompareRelatedManyLine(int16_t table, Handle buffer, const QueryLine& line) {
    const int16_t via = RelationFieldTo(line.table, table);
    FieldDefinition d;
    const Handle lineDefinitions = StateTableDefinitions(line.table);
    if (via == 0 || !QueryFieldOf(lineDefinitions, via, &d)) return false;
    FieldValue key;
    GetRecordFieldValue(StateTableDefinitions(table), buffer, d.relatedField, &key);
    for (int32_t r : RecordsWithValue(line.table, via, key, false)) {
        OwnedBuffer b{line.table, ReadRecordApart(line.table, r)};
        if (b.buffer != 0 && CompareLineOnRecord(lineDefinitions, b.buffer, line)) return true;
    }
    return false;
}

bool EvaluateLine(const QueryContext& c, Handle buffer, int32_t i, uint8_t kind) {
    const QueryDescription q{c.table, StateTableDefinitions(c.table), c.lines, c.paths, c.count};
    const QueryLine* l = QueryLineAt(q, i);
    if (l == nullptr) return false;
    if (l->field < 0) return CompareSubRecordLine(q.definitions, buffer, *l, QueryPathAt(q, i));
    switch (kind) {
        case kLineManyToOne: return CompareRelatedOneLine(c.table, buffer, *l);
        case kLineOneToMany: return CompareRelatedManyLine(c.table, buffer, *l);
        default: return CompareLineOnRecord(q.definitions, buffer, *l);
    }
}

// The lines from first on, strictly left to right; test(i) answers line i.
template <typename Test>
bool EvaluateLinesWith(const QueryContext& c, int32_t first, Test test) {
    const QueryDescription q{c.table, 0, c.lines, c.paths, c.count};
    bool running = true;
    for (int32_t i = std::max(first, 1); i <= c.count; ++i) {
        const QueryLine* l = QueryLineAt(q, i);
        if (l == nullptr) return false;
        // The line is only tested when it can change the running result.
        switch (l->connector) {
            case kQueryOr:
                if (!running) running = test(i);
                break;
            case kQueryExcept:
                if (running) running = !test(i);
                break;
            default:
                if (running) running = test(i);
                break;
        }
    }
    return running;
}

// Each line's relation to the query's table into kinds (by line number,
// when given), the lines of a one-to-many relation marked so.
void MarkLineKinds(const QueryContext& c, std::vector<uint8_t>* kinds) {
    const QueryDescription q{c.table, 0, c.lines, c.paths, c.count};
    for (int32_t i = 1; i <= c.count; ++i) {
        QueryLine* l = QueryLineAt(q, i);
        if (l == nullptr) break;
        const uint8_t kind = GetLineRelationKind(c.table, *l);
        if (kinds) (*kinds)[size_t(i)] = kind;
        l->relatedMany = kind == kLineOneToMany ? 1 : 0;
    }
}

std::vector<uint8_t> LineKinds(const QueryContext& c) {
    std::vector<uint8_t> kinds(size_t(std::max<int16_t>(c.count, 0)) + 1, kLineOwnTable);
    MarkLineKinds(c, &kinds);
    return kinds;
}

// The members of a set's bits in turn, from a copy of the word last read: the set's block may
// move between records, but nothing changes its bits while the walk runs, and the next member
// is most often in the same word.
class MemberWalk {
public:
    MemberWalk(Handle bits, int32_t count) : bits_(bits), count_(count) {}

    // The first member at or after from; -1 past the last.
    int32_t Next(int32_t from) {
        if (from >= 0 && (from >> 6) == word_) {
            if (const uint64_t rest = held_ >> (from & 63); rest != 0) return from + std::countr_zero(rest);
            from = (from | 63) + 1;
        }
        const uint8_t* bytes = CacheHandleData(bits_);
        const int32_t member = bittable::NextMember(bytes, from, count_);
        // Only a word wholly within the count is held: the bits past it are no members.
        word_ = member >= 0 && (member | 63) < count_ ? member >> 6 : -1;
        if (word_ >= 0) std::memcpy(&held_, bytes + size_t(word_) * 8, 8);
        return member;
    }

private:
    Handle bits_;
    int32_t count_;
    int32_t word_ = -1;  // the word held, -1: none
    uint64_t held_ = 0;
};

// The state of one scan over the candidates.
struct ScanState {
    Handle hits = 0;
    Handle transactionHits = 0;
    int32_t found = 0;
    int32_t seen = 0;
    int32_t total = 0;
    bool stopped = false;
    std::vector<int32_t> locked;
    RecordErrorWords& errors = RecordErrors();
    // A scan that runs no code between its candidates: only another slice may open a progress
    // dial, so whether its update would only yield is asked again only once one has opened.
    bool runsNoCode = false;
    bool progressYields = false, walkYield = false;
    uint64_t progressAsked = UINT64_MAX;  // the slices opened when it was asked
};

// Whether the progress update after a candidate of a scan that runs no code would only yield.
bool ProgressOnlyYieldsInScan(ScanState& s) {
    if (!s.runsNoCode) return false;
    if (const uint64_t slices = SlicesOpened(); slices != s.progressAsked) {
        s.progressYields = ProgressOnlyYields(&s.walkYield);
        s.progressAsked = slices;
    }
    return s.progressYields;
}

// After each candidate: progress or a yield, and the reasons to stop.
bool AfterCandidate(ScanState& s, const QueryProcessOptions& o, bool limitStops) {
    ++s.seen;
    if (o.noProgress) {
        YieldInWalk();
    } else if (ProgressOnlyYieldsInScan(s)) {
        // The update's own yield, the stop it answers looked at below.
        if (s.walkYield)
            YieldInWalk();
        else
            Yield();
    } else if (UpdateProgress(s.seen, s.total)) {
        s.stopped = true;
        return false;
    }
    if (EngineStopRaised()) {
        s.stopped = true;
        return false;
    }
    if (limitStops && o.limit > 0 && s.found >= o.limit) return false;
    if (s.errors.lastError != 0 && !o.continueAfterErrors) {
        s.stopped = true;
        return false;
    }
    return true;
}

void MarkHit(ScanState& s, int32_t record) {
    if (record >= kTransactionRecordBase) {
        if (s.transactionHits) SetBit(CacheHandleData(s.transactionHits), record - kTransactionRecordBase);
    } else {
        SetBit(CacheHandleData(s.hits), record);
    }
    ++s.found;
}

// A record's image copied into a block of its own and unpacked; 0 when
// it is damaged or memory runs out.
Handle UnpackStoredImage(Handle definitions, const uint8_t* image, int32_t size, int32_t record, int16_t table) {
    const Handle block = NewRecordBlock(size + kRecordImagePrefix, kRecordImageBlockKind);
    if (block == 0) return 0;
    std::memcpy(CacheHandleData(block) + kRecordImagePrefix, image, size_t(size));
    const Handle buffer = UnpackImage(definitions, block, size, record, table);
    DisposeRecordBlock(block);
    return buffer;
}

constexpr int32_t kScanSlice = 65536;
// What a scan places at once while the file lies in record order, and what it places again at
// once of the records left after another slice opened.
constexpr size_t kPlacedAgain = 1024;
constexpr int32_t kJoinedGap = 4096;

// The simple lines tested on stored images without making any record
// current: each field is read straight from the image, and only an image
// that needs converting is unpacked into a buffer.
class ImageLineTest {
public:
    ImageLineTest(const QueryContext& c, const std::vector<uint8_t>& kinds, int32_t first)
        : c_(c), kinds_(kinds), first_(first), definitions_(StateTableDefinitions(c.table)) {
        // The lines are copied: the walk reads them at every record, and
        // nothing changes them while it runs. One whose type is not its
        // field's never matches.
        const QueryDescription q{c.table, definitions_, c.lines, c.paths, c.count};
        const double epsilon = NumberTextState().realEpsilon;
        for (int32_t i = std::max(first, 1); i <= c.count; ++i) {
            const QueryLine* l = QueryLineAt(q, i);
            if (l == nullptr) break;
            FieldDefinition d;
            Line line{*l, QueryFieldOf(definitions_, l->field, &d) && d.type == l->type, false, 0, 0, 0, 0, 0};
            const bool ordered = l->op >= kQueryEqual && l->op <= kQueryLessOrEqual;
            if (ordered)
                for (const int16_t c : {kTextsEqual, kTextAfter, kTextBefore})
                    if (Ordered(l->op, c)) line.accepts = uint8_t(line.accepts | (1u << c));
            if (l->type == uint8_t(FieldType::real) && ordered) {
                // A real line compares within the tolerance of equality,
                // as CompareQueryLine does, without a call a record.
                line.real = true;
                line.value = QueryLineReal(*l);
                line.epsilon = epsilon;
            }
            // So do the whole numbers and the booleans, read where the image holds them.
            if (ordered) {
                switch (FieldType(l->type)) {
                    case FieldType::boolean:
                        line.width = 2;
                        line.whole = QueryLineWord(*l) != 0 ? 1 : 0;
                        break;
                    case FieldType::integer:
                        line.width = 2;
                        line.whole = QueryLineWord(*l);
                        break;
                    case FieldType::longInteger:
                    case FieldType::time:
                        line.width = 4;
                        line.whole = QueryLineLong(*l);
                        break;
                    case FieldType::number8:
                        line.width = 8;
                        line.whole = QueryLineLong8(*l);
                        break;
                    default: break;
                }
            }
            lines_.push_back(line);
        }
        whole_ = int32_t(lines_.size()) == c.count - std::max(first, 1) + 1;
    }

    // Tests one image (machine order) and marks the record when it matches;
    // saved are the error words from before its read.
    void Test(const uint8_t* image, int32_t size, int32_t record, const RecordErrorWords& saved, ScanState& s) {
        PlainStoredImage plain;
        bool unpack = !opener_.Open(image, size, &plain);
        const auto test = [&](const Line& l) {
            if (unpack || !l.typeMatches) return false;
            if (l.real) {
                double v = 0;
                if (!ReadPlainReal(plain, l.line.field, &v)) {
                    unpack = true;
                    return false;
                }
                // The formulas of EqualReals and RealAboveBeyondEpsilon.
                const int16_t c = std::fabs(l.value - v) <= l.epsilon
                                      ? kTextsEqual
                                      : (v - l.value > l.epsilon ? kTextAfter : kTextBefore);
                return ((l.accepts >> c) & 1) != 0;
            }
            if (l.width != 0) {
                int64_t v = 0;
                if (!PlainWhole(plain, l, &v)) {
                    unpack = true;
                    return false;
                }
                return ((l.accepts >> Compare3(v, l.whole)) & 1) != 0;
            }
            if (!ReadPlainFieldValue(plain, l.line.field, l.line.type, &value_)) {
                unpack = true;
                return false;
            }
            return CompareQueryLine(l.line, value_);
        };
        // Left to right as EvaluateLinesWith goes, a line tested only when
        // it can change the running result.
        bool hit = whole_ && !unpack;
        for (size_t i = 0; whole_ && !unpack && i < lines_.size(); ++i) {
            const Line& l = lines_[i];
            switch (l.line.connector) {
                case kQueryOr:
                    if (!hit) hit = test(l);
                    break;
                case kQueryExcept:
                    if (hit) hit = !test(l);
                    break;
                default:
                    if (hit) hit = test(l);
                    break;
            }
        }
        hit = hit && !unpack;
        if (!unpack) {
            // As after an unpack that succeeded.
            errors_.failed = 0;
            if (hit) MarkHit(s, record);
        } else if (const Handle buffer = UnpackStoredImage(definitions_, image, size, record, c_.table)) {
            if (EvaluateQueryLines(c_, buffer, kinds_, first_)) MarkHit(s, record);
            DisposeRecord(definitions_, buffer);
        } else {
            RecordErrors() = saved;
        }
    }

    // A record of the transaction (its own, or its copy of a data-file
    // record): false when the transaction deleted it.
    bool TestTransactionRecord(int32_t record, ScanState& s) {
        const RecordErrorWords saved = RecordErrors();
        const Handle copy = GetRecordStateHooks().transactionRecord(c_.table, record);
        if (copy == kDeletedTransactionRecord) return false;
        if (copy == 0) {
            // Nothing kept for it after all: the data file's record.
            if (record >= kTransactionRecordBase) return false;
            if (const Handle buffer = ReadRecordApart(c_.table, record)) {
                if (EvaluateQueryLines(c_, buffer, kinds_, first_)) MarkHit(s, record);
                DisposeRecord(definitions_, buffer);
            }
            return true;
        }
        const int32_t size = RecordBlockSize(copy) - kRecordImagePrefix;
        if (size <= 0) return false;
        Test(CacheHandleData(copy) + kRecordImagePrefix, size, record, saved, s);
        return true;
    }

private:
    struct Line {
        QueryLine line;
        bool typeMatches;
        bool real;
        double value, epsilon;  // a real line's value and the tolerance of equality
        int32_t width;          // a whole number's or a boolean's bytes (0: neither)
        int64_t whole;          // its value (a boolean's 0 or 1)
        uint8_t accepts;        // an ordered line's: bit c set when Ordered(op, c)
    };
    // The whole number or boolean a plain image holds for the line's field (0 when it holds
    // none); false when it holds the field in another type.
    static bool PlainWhole(const PlainStoredImage& plain, const Line& l, int64_t* out) {
        const int32_t field = l.line.field;
        *out = 0;
        if (field > plain.count) return true;
        const uint8_t* entry = plain.image + kImageHeaderSize + kImageEntrySize * (field - 1);
        if (entry[0] != l.line.type) return false;
        int16_t offset;
        std::memcpy(&offset, entry + 2, 2);
        const uint8_t* at = plain.data + offset;
        if (l.width == 2) {
            int16_t v;
            std::memcpy(&v, at, 2);
            *out = l.line.type == uint8_t(FieldType::boolean) ? (v != 0 ? 1 : 0) : v;
        } else if (l.width == 4) {
            int32_t v;
            std::memcpy(&v, at, 4);
            *out = v;
        } else {
            std::memcpy(out, at, 8);
        }
        return true;
    }
    const QueryContext& c_;
    const std::vector<uint8_t>& kinds_;
    int32_t first_;
    Handle definitions_;
    std::vector<Line> lines_;
    bool whole_ = false;
    FieldValue value_;
    RecordErrorWords& errors_ = RecordErrors();
    PlainImageOpener opener_;
};

// Whether the places read from the file (after those read on their own) ascend by record
// number as by address: placing more of them at once would then join no more into runs.
bool PlacedInRecordOrder(const std::vector<StoredRecordPlace>& places) {
    int32_t last = -1;
    for (const StoredRecordPlace& p : places) {
        if (p.address == 0) continue;
        if (p.record < last) return false;
        last = p.record;
    }
    return true;
}

// The simple lines on the stored images of the candidates, in data-file
// order. Inside a transaction the records it keeps a copy of are taken
// from its copies (those it deleted passed over), then its own records.
void ScanImages(const QueryContext& c, Handle candidates, Handle transactionCandidates,
                const std::vector<uint8_t>& kinds, int32_t first, ScanState& s, const QueryProcessOptions& o) {
    const int16_t table = c.table;
    const Handle definitions = StateTableDefinitions(table);
    const bool transaction = InTransaction() && GetRecordStateHooks().transactionRecord != nullptr;
    const std::vector<int32_t> kept = transaction ? TransactionRecordNumbers(table, false) : std::vector<int32_t>{};
    size_t nextKept = 0;
    // The candidates go in slices of record numbers, each read in data-file
    // order: a file about in record order is still read in runs, and the
    // walk needs no memory for every record at once. While the file lies in
    // record order a slice is a window: a walk that gives way places again
    // only what is left of one, never the most of a large slice it placed
    // before.
    std::vector<StoredRecordPlace> places;
    places.reserve(size_t(std::min(s.total, kScanSlice)));
    int32_t nextCandidate = NextSetBit(candidates, 0, table);
    int32_t sliceSize = int32_t(kPlacedAgain);
    uint64_t slices = 0;  // when the places being read were made
    const auto placeSlice = [&] {
        places.clear();
        // The bits are found again for each slice: the walk yields.
        const int32_t covered =
            int32_t(std::min<int64_t>(TableBitCount(table), int64_t(RecordBlockSize(candidates)) * 8));
        MemberWalk members(candidates, covered);
        for (; nextCandidate >= 0 && int32_t(places.size()) < sliceSize;
             nextCandidate = members.Next(nextCandidate + 1)) {
            while (nextKept < kept.size() && kept[nextKept] < nextCandidate) ++nextKept;
            if (nextKept < kept.size() && kept[nextKept] == nextCandidate) continue;
            places.push_back(StoredRecordPlace{nextCandidate, 0, 0});
        }
        PlaceRecordsInFileOrder(table, places);
        slices = SlicesOpened();
        // A slice out of record order reads in runs only placed whole: the next one is.
        sliceSize = PlacedInRecordOrder(places) ? int32_t(kPlacedAgain) : kScanSlice;
        return !places.empty();
    };
    placeSlice();
    s.runsNoCode = true;
    ImageLineTest lines(c, kinds, first);
    StoredImageReader reader(definitions, table, places);
    // The blocks of cached records between them are read and passed over.
    reader.JoinAcrossGaps(kJoinedGap);
    // Once another slice has opened, a record not yet tested may have been changed, moved or
    // deleted: the rest of the slice is placed again, a window at a time as the walk reaches it,
    // and its images read afresh; a walk that gives way often places again a window at most.
    std::vector<StoredRecordPlace> window;
    bool windowed = false;  // the reader walks the window, places[rest, end) come after it
    size_t rest = 0;
    const auto placeWindow = [&] {
        const size_t end = std::min(places.size(), rest + kPlacedAgain);
        window.assign(places.begin() + ptrdiff_t(rest), places.begin() + ptrdiff_t(end));
        rest = end;
        windowed = true;
        PlaceRecordsInFileOrder(table, window);
        slices = SlicesOpened();
        reader.Restart(window);
    };
    const auto moveOn = [&] {
        if (windowed && rest < places.size()) {
            placeWindow();
            return true;
        }
        windowed = false;
        if (!placeSlice()) return false;
        reader.Restart(places);
        return true;
    };
    bool going = true;
    RecordErrorWords& errors = RecordErrors();
    while (going) {
        const uint8_t* image = nullptr;
        int32_t size = 0;
        const RecordErrorWords saved = errors;
        int32_t record = reader.Next(&image, &size);
        while (record < 0 && moveOn()) record = reader.Next(&image, &size);
        errors = saved;
        if (record < 0) break;
        lines.Test(image, size, record, saved, s);
        // With a limit every candidate is tested, so that the lowest
        // record numbers are the ones kept.
        going = AfterCandidate(s, o, false);
        if (going && SlicesOpened() != slices) {
            if (windowed) {
                window.erase(window.begin(), window.begin() + ptrdiff_t(reader.PlacesTaken()));
                PlaceRecordsInFileOrder(table, window);
                slices = SlicesOpened();
                reader.Restart(window);
            } else {
                rest = reader.PlacesTaken();
                placeWindow();
            }
        }
    }
    if (!transaction) return;
    for (size_t i = 0; going && i < kept.size(); ++i) {
        const int32_t r = kept[i];
        const int32_t covered =
            int32_t(std::min<int64_t>(TableBitCount(table), int64_t(RecordBlockSize(candidates)) * 8));
        if (r >= covered || !TestBit(CacheHandleData(candidates), r)) continue;
        if (lines.TestTransactionRecord(r, s)) going = AfterCandidate(s, o, false);
    }
    if (transactionCandidates == 0) return;
    const int16_t t = int16_t(-table);
    for (int32_t i = NextSetBit(transactionCandidates, 0, t); going && i >= 0;
         i = NextSetBit(transactionCandidates, i + 1, t)) {
        if (lines.TestTransactionRecord(kTransactionRecordBase + i, s)) going = AfterCandidate(s, o, false);
    }
}

// Waits for a record another process holds, up to the wait time; true
// when it was freed and is now loaded with its lock.
bool WaitForLockedRecord(int16_t table, int32_t record, const QueryProcessOptions& o) {
    if (o.waitTicks == 0) return false;
    uint8_t text[256];
    GetResourceString(text, kQueryWaitStrings, kQueryWaitItem);
    if (QueryHookTable().showWaitMessage) QueryHookTable().showWaitMessage(text);
    const uint32_t start = mac::TickCount();
    while (mac::TickCount() - start < o.waitTicks) {
        const int16_t me = int16_t(GetCurrentProcessNumber());
        if (me != 0) PutProcessToSleep(me, kQueryLockRetryTicks);
        YieldAbsolute();
        LoadRecordAsCurrent(record, table, false, false, 0, 0, 0);
        const TableSelectionEntry* e = ExistingTableEntry(table);
        if (e != nullptr && !LoadFailed() && !e->lockedElsewhere) return true;
    }
    return false;
}

// Every candidate made current in record-number order and tested.
void ScanLoading(const QueryContext& c, Handle candidates, Handle transactionCandidates,
                 const std::vector<uint8_t>& kinds, int32_t first, ScanState& s, const QueryProcessOptions& o) {
    const int16_t table = c.table;
    TableSelectionEntry* e = TableEntryOf(table);
    if (e == nullptr) return;
    const uint8_t savedReadOnly = e->readOnlyLoad;
    e->readOnlyLoad = o.locking ? 0 : 1;
    auto visit = [&](int32_t record) {
        LoadRecordAsCurrent(record, table, false, false, 0, 0, 0);
        TableSelectionEntry* entry = TableEntryOf(table);
        if (entry != nullptr && !LoadFailed() && entry->loaded && entry->recordBuffer != 0) {
            if (EvaluateQueryLines(c, entry->recordBuffer, kinds, first)) {
                MarkHit(s, record);
                if (o.locking && entry->lockedElsewhere && !WaitForLockedRecord(table, record, o))
                    s.locked.push_back(record);
            }
        } else if (LoadFailed()) {
            // A record that cannot be read is passed over.
            RecordErrors().lastError = 0;
        }
        return AfterCandidate(s, o, true);
    };
    bool going = true;
    for (int32_t r = NextSetBit(candidates, 0, table); going && r >= 0; r = NextSetBit(candidates, r + 1, table))
        going = visit(r);
    if (transactionCandidates) {
        const int16_t t = int16_t(-table);
        for (int32_t i = NextSetBit(transactionCandidates, 0, t); going && i >= 0;
             i = NextSetBit(transactionCandidates, i + 1, t)) {
            if (TransactionRecordGone(table, kTransactionRecordBase + i)) continue;
            going = visit(kTransactionRecordBase + i);
        }
    }
    if (TableSelectionEntry* after = TableEntryOf(table)) after->readOnlyLoad = savedReadOnly;
}

// Found bits beyond the limit-th (record-number order, then the companion).
void ApplyLimit(Handle records, Handle transaction, int16_t table, int32_t limit) {
    if (limit <= 0) return;
    int32_t kept = 0;
    for (int32_t r = NextSetBit(records, 0, table); r >= 0; r = NextSetBit(records, r + 1, table))
        if (++kept > limit) ClearBit(CacheHandleData(records), r);
    if (transaction == 0) return;
    const int16_t t = int16_t(-table);
    for (int32_t r = NextSetBit(transaction, 0, t); r >= 0; r = NextSetBit(transaction, r + 1, t))
        if (++kept > limit) ClearBit(CacheHandleData(transaction), r);
}

int32_t CountFound(Handle records, Handle transaction, int16_t table) {
    return CountBitTable(records, table) + (transaction ? CountBitTable(transaction, int16_t(-table)) : 0);
}

void StoreCount(int32_t count, QueryProcessOptions& o) {
    o.lastCount = count;
    if (o.countToVariable) {
        if (QueryHookTable().storeCountInVariable) QueryHookTable().storeCountInVariable(o.countVariable, count);
        return;
    }
    if (o.countTable < 1 || o.countField < 1) return;
    TableSelectionEntry* e = TableEntryOf(o.countTable);
    if (e == nullptr || e->recordBuffer == 0) return;
    const Handle definitions = StateTableDefinitions(o.countTable);
    FieldDefinition d;
    if (!QueryFieldOf(definitions, o.countField, &d)) return;
    FieldValue v;
    switch (FieldType(d.type)) {
        case FieldType::real: v.real = count; break;
        case FieldType::integer: v.word = int16_t(std::min<int32_t>(count, 32767)); break;
        case FieldType::longInteger:
        case FieldType::time: v.number = count; break;
        case FieldType::number8: v.number8 = count; break;
        default: return;
    }
    SetRecordFieldValue(definitions, e->recordBuffer, o.countField, v);
    e->modified = 1;
}

// Inside a transaction the records it deleted stay out of a selection
// made from found bits.
int16_t SelectionTableOf(int16_t table) { return InTransaction() ? int16_t(table + kTransactionTableOffset) : table; }

// The found records to the process's destination (the current selection
// saved away for a named selection is put back by the caller).
void Deliver(FoundSets& sets, int16_t table, QueryProcessOptions& o) {
    const Handle records = sets.records, transaction = sets.transaction;
    switch (o.destination) {
        case kQueryToSet: StoreBitsInResultSet(records, transaction, table); break;
        case kQueryToCount: StoreCount(CountFound(records, transaction, table), o); break;
        case kQueryToNamedSelection:
        default:
            // A set of unknown span is freed after, not kept for the next search: dense, it is
            // the selection itself rather than copied into a block the cache may lack a hole for.
            if (transaction != 0 || InTransaction() || sets.firstMember > 0 || sets.endMember != INT32_MAX ||
                !SelectionTakesFoundSet(sets.records, table))
                SelectionFromSet(records, SelectionTableOf(table), sets.firstMember, sets.endMember);
            if (transaction) AppendTransactionRecords(transaction, table);
            if (TableSelectionEntry* e = TableEntryOf(table)) e->currentPosition = 0;
            if (o.destination == kQueryToNamedSelection) CutToNamedSelection(o.destinationName, table);
            break;
    }
}

bool DeliversToSelection(const QueryProcessOptions& o) {
    return o.destination != kQueryToSet && o.destination != kQueryToCount;
}

// Runs the scan of a query or a formula over prepared candidates and
// delivers; false when interrupted.
template <typename Scan>
bool RunAndDeliver(int16_t table, FoundSets& sets, Scan scan) {
    QueryProcessOptions& o = CurrentQueryOptions();
    const int32_t saved = o.destination == kQueryToNamedSelection ? SaveSelectionTemporarily(table) : -1;
    ++o.nesting;
    if (!o.noProgress) OpenProgress(kQueryProgressMessage, 0);
    ClearEngineStop();
    const bool completed = scan();
    ApplyLimit(sets.records, sets.transaction, table, o.limit);
    Deliver(sets, table, o);
    if (saved >= 0) RestoreTemporarySelection(saved);
    if (DeliversToSelection(o)) UnloadCurrentRecord(table);
    --o.nesting;
    if (!o.noProgress) CloseProgress();
    ClearEngineStop();
    return completed;
}

}  // namespace

void SetQueryHooks(const QueryHooks& hooks) { QueryHookTable() = hooks; }
const QueryHooks& GetQueryHooks() { return QueryHookTable(); }
bool QueryFormulasAvailable() {
    return QueryHookTable().evaluateFormula != nullptr && QueryHookTable().runFormula != nullptr;
}

uint8_t GetLineRelationKind(int16_t queryTable, const QueryLine& line) {
    if (line.table == 0 || line.table == queryTable) return kLineOwnTable;
    if (RelationFieldTo(queryTable, line.table) != 0) return kLineManyToOne;
    if (RelationFieldTo(line.table, queryTable) != 0) return kLineOneToMany;
    return kLineOwnTable;
}

bool AllQueryLinesSimple(const QueryContext& c) {
    const QueryDescription q{c.table, 0, c.lines, c.paths, c.count};
    for (int32_t i = 1; i <= c.count; ++i) {
        const QueryLine* l = QueryLineAt(q, i);
        if (l == nullptr || l->field <= 0 || (l->table != 0 && l->table != c.table)) return false;
    }
    return true;
}

bool CompareQueryLine(const QueryLine& line, const FieldValue& v) {
    const bool contains = line.op == kQueryContains || line.op == kQueryNotContains;
    switch (FieldType(line.type)) {
        case FieldType::alpha: return CompareText(line, v.alpha + 1, v.alpha[0]);
        case FieldType::text: {
            if (v.handle == 0 || v.length <= 0) return CompareText(line, v.alpha + 1, 0);
            const int32_t n = std::min<int32_t>(GetCacheHandleSize(v.handle), v.length < 0 ? 32767 : v.length);
            return CompareText(line, CacheHandleData(v.handle), n);
        }
        default: break;
    }
    if (contains || line.op < kQueryEqual || line.op > kQueryLessOrEqual) return false;
    switch (FieldType(line.type)) {
        case FieldType::real: {
            const double value = QueryLineReal(line);
            // Ordering honours the tolerance of equality, so a value is
            // never both equal and greater.
            const int16_t c = EqualReals(&v.real, &value)
                                  ? kTextsEqual
                                  : (RealAboveBeyondEpsilon(&v.real, &value) ? kTextAfter : kTextBefore);
            return Ordered(line.op, c);
        }
        case FieldType::date: {
            int16_t d[3];
            std::memcpy(d, line.value, 6);
            int16_t c = Compare3(v.date.year, d[2]);
            if (c == kTextsEqual) c = Compare3(v.date.month, d[1]);
            if (c == kTextsEqual) c = Compare3(v.date.day, d[0]);
            return Ordered(line.op, c);
        }
        case FieldType::boolean: return Ordered(line.op, Compare3<int16_t>(v.word != 0, QueryLineWord(line) != 0));
        case FieldType::integer: return Ordered(line.op, Compare3(v.word, QueryLineWord(line)));
        case FieldType::longInteger:
        case FieldType::time: return Ordered(line.op, Compare3(v.number, QueryLineLong(line)));
        case FieldType::number8: return Ordered(line.op, Compare3(v.number8, QueryLineLong8(line)));
        default: return false;
    }
}

bool EvaluateQueryLines(const QueryContext& c, Handle buffer, const std::vector<uint8_t>& kinds, int32_t first) {
    return EvaluateLinesWith(c, first, [&](int32_t i) { return EvaluateLine(c, buffer, i, kinds[size_t(i)]); });
}

bool ExecuteQuery(QueryContext& c) {
    QueryProcessOptions& o = CurrentQueryOptions();
    const int16_t table = c.table;
    const Handle definitions = StateTableDefinitions(table);
    // Every record outside a transaction is filled again when needed rather
    // than kept in a copy: a find among a million would copy 125 KB. The
    // index phase fills them only when its first search does not replace them.
    const bool refill = !o.inSelection && !InTransaction();
    FoundSets sets;
    if (definitions == 0 || c.count < 1 || !sets.Prepare(table, !refill)) {
        if (definitions != 0 && c.count >= 1) SetLastToolboxError(uint16_t(kMemoryFull));
        return false;
    }
    if (!refill) FillCandidates(sets, table, o.inSelection);
    const Handle candidates = refill ? 0 : CopyBlock(sets.records);
    if (candidates == 0 && !refill) {
        SetLastToolboxError(uint16_t(kMemoryFull));
        return false;
    }
    const Handle transactionCandidates = CopyBlock(sets.transaction);
    if (sets.transaction != 0 && transactionCandidates == 0) {
        DisposeRecordBlock(candidates);
        SetLastToolboxError(uint16_t(kMemoryFull));
        return false;
    }
    QueryDescription q{table, definitions, c.lines, c.paths, c.count};
    QuerySearchState state;
    state.found = sets.records;
    state.foundTransaction = sets.transaction;
    state.query = &q;
    state.selectionCopy = o.inSelection ? candidates : 0;
    state.foundIsAll = refill;
    const bool completed = RunAndDeliver(table, sets, [&] {
        AnalyseQueryLines(state, false);
        sets.records = state.found;
        sets.firstMember = state.foundFirst;
        sets.endMember = state.foundEnd;
        // The phase may have moved lines: the kinds follow them. A query the
        // index answers whole tests no record: its lines are only marked.
        const bool answered = !state.incomplete && state.indexUsed && state.allByIndex && !o.locking;
        std::vector<uint8_t> moved;
        if (answered)
            MarkLineKinds(c, nullptr);
        else
            moved = LineKinds(c);
        int32_t first = 1;
        if (state.incomplete) {
            // A search that could not run leaves found unnarrowed by it
            // (an OR line then misses its records): every candidate again.
            sets.firstMember = 0;
            sets.endMember = INT32_MAX;
            if (refill) {
                if (sets.records == 0) sets.records = NewRecordBlock(0, kSelectionBlockKind);
                if (sets.records == 0 || !ResizeSetForTable(sets.records, table)) {
                    SetLastToolboxError(uint16_t(kMemoryFull));
                    return false;
                }
                FillCandidates(sets, table, false);
            } else {
                std::memcpy(CacheHandleData(sets.records), CacheHandleData(candidates),
                            size_t(std::min(RecordBlockSize(sets.records), RecordBlockSize(candidates))));
            }
            if (transactionCandidates)
                std::memcpy(
                    CacheHandleData(sets.transaction), CacheHandleData(transactionCandidates),
                    size_t(std::min(RecordBlockSize(sets.transaction), RecordBlockSize(transactionCandidates))));
        } else {
            if (state.indexUsed && transactionCandidates) {
                // A negated or joined search reaches records that are not
                // candidates: those the transaction deleted or never made.
                IntersectBitTables(sets.records, candidates, table);
                IntersectBitTables(sets.transaction, transactionCandidates, int16_t(-table));
            }
            // Answered whole by the index, the records need no test; a
            // locking query still makes each one current, for its lock.
            if (state.indexUsed && state.allByIndex) {
                if (!o.locking) return true;
                first = c.count + 1;
            } else if (state.indexUsed && state.indexLines > 0 && state.indexLines < c.count &&
                QueryLineAt(q, state.indexLines + 1)->connector != kQueryOr)
                first = state.indexLines + 1;
        }
        ScanState s;
        FoundSets hits;
        if (!hits.Prepare(table)) {
            SetLastToolboxError(uint16_t(kMemoryFull));
            return false;
        }
        s.hits = hits.records;
        s.transactionHits = hits.transaction;
        s.total = CountFound(sets.records, sets.transaction, table);
        c.runningLine = int16_t(first);
        const bool imagesServe = !InTransaction() || GetRecordStateHooks().transactionRecord != nullptr;
        if (imagesServe && AllQueryLinesSimple(c) && !o.locking) {
            ScanImages(c, sets.records, sets.transaction, moved, first, s, o);
        } else {
            ScanLoading(c, sets.records, sets.transaction, moved, first, s, o);
        }
        std::swap(sets.records, hits.records);
        std::swap(sets.transaction, hits.transaction);
        if (o.locking) UpdateLockedSet(table, s.locked.data(), int32_t(s.locked.size()));
        return !s.stopped;
    });
    if (candidates) DisposeRecordBlock(candidates);
    if (transactionCandidates) DisposeRecordBlock(transactionCandidates);
    return completed;
}

namespace {

// Whether the process's options let the equality find run: over every record into the
// selection, no record locked, outside a transaction.
bool EqualityFindServes(const QueryProcessOptions& o) {
    return o.destination == kQueryToSelection && !o.inSelection && !o.locking && !InTransaction();
}

// The equality find of line, served by its field d's index: the found set is the index's
// answer, delivered as the general way delivers it, without the copies, kinds and scans that
// way prepares; a key the index holds once, its record, selected alone as a set of it would
// select it. False when the search could not run. In line: a quick line's find runs it
// alone.
[[gnu::always_inline]] inline bool FindByEqualityLine(const QueryDescription& q, QueryLine& line,
                                                     const FieldDefinition& d, QueryProcessOptions& o) {
    const int16_t table = q.table;
    ++o.nesting;
    if (!o.noProgress) OpenProgress(kQueryProgressMessage, 0);
    ClearEngineStop();
    FoundSets sets;
    int32_t alone = -1;
    uint32_t aloneSlot = 0;
    const bool searched =
        SearchEqualityLine(q, line, d, o, &sets.records, &sets.firstMember, &sets.endMember, &alone, &aloneSlot);
    if (searched) {
        line.relatedMany = 0;
        // One record passes any limit; its entry, looked up once the selection is made, serves
        // the position and the unload.
        if (alone >= 0) {
            // The record is made current next: what its look-up reads asked for meanwhile, a
            // step before the selection is made and the next after the unload.
            // A record the cache holds no image of is read next: its address entry asked for.
            if (!PrefetchRecordMasterPointer(aloneSlot)) PrefetchRecordAddressEntry(alone, table);
            SelectOneRecord(table, alone);
            if (TableSelectionEntry* e = TableEntryOf(table)) {
                e->currentPosition = 0;
                UnloadEntryCurrentRecord(*e, table);
            }
            PrefetchRecordImage(aloneSlot);
        } else {
            ApplyLimit(sets.records, 0, table, o.limit);
            Deliver(sets, table, o);
            UnloadCurrentRecord(table);
        }
    }
    --o.nesting;
    if (!o.noProgress) CloseProgress();
    ClearEngineStop();
    return searched;
}

// ExecuteQuery of a query of one line of equality on an indexed field, when the equality find
// serves it (FindByEqualityLine). False, nothing done, for another query or when the search
// could not run.
bool ExecuteEqualityFind(const QueryDescription& q, QueryProcessOptions& o, const FieldDefinition* firstField) {
    FieldDefinition d;
    if (!EqualityFindServes(o)) return false;
    QueryLine* line = EqualityLineServed(q, &d, firstField);
    return line != nullptr && FindByEqualityLine(q, *line, d, o);
}

// A boolean line's value made 0 or 1.
void MakeBooleanValue(QueryLine& l) {
    if (l.type != uint8_t(FieldType::boolean)) return;
    const int16_t b = QueryLineWord(l) != 0 ? 1 : 0;
    std::memcpy(l.value, &b, 2);
}

// The lines of c, described by q: the booleans' values made 0 or 1, then the equality find
// when it serves, else the general way. False when they did not run to their end.
bool RunLinesOf(QueryContext& c, const QueryDescription& q, const FieldDefinition* firstField,
                QueryProcessOptions& o) {
    for (int32_t i = 1; i <= c.count; ++i)
        if (QueryLine* l = QueryLineAt(q, i)) MakeBooleanValue(*l);
    if (q.definitions != 0 && ExecuteEqualityFind(q, o, firstField)) return true;
    if (CheckClientQueryLines(q) == 0) return ExecuteQuery(c);
    RecordErrors().lastError = kBadQueryLines;
    return false;
}

// The general way of a line made in place that the equality find could not search, as
// RunLinesOf takes it after that find: in blocks of its own, freed after the run.
bool RunLineInBlocks(const QueryDescription& q, const QueryLine& line) {
    QueryContext c;
    c.table = q.table;
    c.lines = mac::NewHandle(int32_t(sizeof line));
    c.paths = mac::NewHandleClear(int32_t(sizeof(SubfieldPath)));
    c.count = 1;
    c.hasLinesToRun = true;
    bool ran = false;
    if (c.lines != 0 && c.paths != 0) {
        std::memcpy(mac::HandleData(c.lines), &line, sizeof line);
        if (CheckClientQueryLines(QueryDescription{q.table, q.definitions, c.lines, c.paths, 1}) == 0)
            ran = ExecuteQuery(c);
        else
            RecordErrors().lastError = kBadQueryLines;
    } else {
        SetLastToolboxError(uint16_t(kMemoryFull));
    }
    if (c.lines != 0) mac::DisposeHandle(c.lines);
    if (c.paths != 0) mac::DisposeHandle(c.paths);
    return ran;
}

bool IsWebQuery() { return QueryHookTable().isWebProcess && QueryHookTable().isWebProcess(); }

// What a query leaves once it ran: the status word, and outside a web process the options
// that last for one query.
void EndQuery(bool ran, bool web, QueryProcessOptions& o) {
    SetStatusWord(ran ? 1 : 0);
    if (!web) {
        o.inSelection = false;
        o.locking = false;
    }
}

}  // namespace

void RunQueryLines(const QueryDescription& q, const FieldDefinition* firstField, QueryProcessOptions& o) {
    QueryContext c;
    c.table = q.table;
    c.lines = q.lines;
    c.paths = q.paths;
    c.count = q.count;
    c.hasLinesToRun = true;
    const bool web = IsWebQuery();
    EndQuery(c.count >= 1 && RunLinesOf(c, q, firstField, o), web, o);
}

bool RunEqualityLine(const QueryDescription& q, QueryLine& line, const FieldDefinition& d, QueryProcessOptions& o,
                     bool served) {
    assert(q.count == 1 && q.lines == 0 && q.paths == 0);
    assert(!served || EqualityLineServedBy(q, line, d));
    if (q.definitions == 0 || !EqualityFindServes(o) || (!served && !EqualityLineServedBy(q, line, d))) return false;
    MakeBooleanValue(line);
    const bool web = IsWebQuery();
    EndQuery(FindByEqualityLine(q, line, d, o) || RunLineInBlocks(q, line), web, o);
    return true;
}

void RunQuery(int16_t table, bool byExample, Handle* lines, Handle* paths, int16_t* count, int16_t option1,
              int16_t option2) {
    QueryProcessOptions& o = CurrentQueryOptions();
    QueryContext c;
    c.table = table;
    bool ran = false;
    const bool web = IsWebQuery();
    Handle ownLines = 0, ownPaths = 0;
    if (lines && paths && count && *count >= 1) {
        c.lines = *lines;
        c.paths = *paths;
        c.count = *count;
        c.hasLinesToRun = true;
    } else if (!byExample) {
        // A web process takes its lines from the web query page.
        if (web) {
            RunWebQueryPage(c);
            ownLines = c.lines;
            ownPaths = c.paths;
        }
    } else {
        if (count && *count < 0 && lines && paths) {
            if (*lines) mac::DisposeHandle(*lines);
            if (*paths) mac::DisposeHandle(*paths);
            *lines = *paths = 0;
            *count = 0;
        }
        RunQueryByExample(c, option1, option2);
        ownLines = c.lines;
        ownPaths = c.paths;
    }
    if (c.count >= 1 && c.hasLinesToRun) {
        const QueryDescription q{table, StateTableDefinitions(table), c.lines, c.paths, c.count};
        ran = RunLinesOf(c, q, nullptr, o);
    }
    if (ownLines) mac::DisposeHandle(ownLines);
    if (ownPaths) mac::DisposeHandle(ownPaths);
    EndQuery(ran, web, o);
}

namespace {

bool TableMarked(const QueryProcessOptions& o, int16_t table) {
    return table >= 0 && table < 256 && (o.tableMask[table / 8] & (1u << (table % 8))) != 0;
}
void MarkTable(QueryProcessOptions& o, int16_t table, bool on) {
    if (table < 0 || table >= 256) return;
    if (on)
        o.tableMask[table / 8] = uint8_t(o.tableMask[table / 8] | (1u << (table % 8)));
    else
        o.tableMask[table / 8] = uint8_t(o.tableMask[table / 8] & ~(1u << (table % 8)));
}

// The formula's value on the current record; prepared, the walk's own run of it (which runs
// it as the hook does) takes the hook's place.
bool FormulaValueOf(int16_t table, Handle formula, bool* error, PreparedFormula* prepared = nullptr) {
    bool value = false;
    if (prepared != nullptr ? !prepared->Value(&value) : !QueryHookTable().evaluateFormula(table, formula, &value)) {
        *error = true;
        return false;
    }
    return value;
}

// The formula on the current record and, when it is false, on every
// sub-record of each sub-table field, made the field's current sub-record
// in turn (the one before is put back).
bool FormulaMatches(int16_t table, Handle formula, bool* error, PreparedFormula* prepared = nullptr) {
    if (FormulaValueOf(table, formula, error, prepared)) return true;
    const TableSelectionEntry* e = ExistingTableEntry(table);
    const Handle definitions = StateTableDefinitions(table);
    const CurrentRecordHooks& h = GetCurrentRecordHooks();
    if (*error || e == nullptr || e->recordBuffer == 0 || !h.currentSubrecord || !h.setCurrentSubrecord ||
        GetCacheHandleSize(definitions) < kTableDefinitionHeaderSize)
        return false;
    TableDefinition t;
    std::memcpy(&t, CacheHandleData(definitions), sizeof t);
    if (!t.hasSubtables) return false;
    for (int16_t f = 1; f <= t.fieldCount; ++f) {
        FieldDefinition d;
        if (!QueryFieldOf(definitions, f, &d) || d.type != uint8_t(FieldType::subtable)) continue;
        const Handle saved = h.currentSubrecord(table, f);
        bool matched = false;
        int32_t walked = 0;
        for (Handle sub = GetSubrecordList(definitions, e->recordBuffer, f);
             sub != 0 && !matched && !*error && walked < 1000000; ++walked) {
            h.setCurrentSubrecord(table, f, sub);
            matched = FormulaValueOf(table, formula, error, prepared);
            if (GetCacheHandleSize(sub) < kRecordHeaderSize) break;
            uint32_t next = 0;
            std::memcpy(&next, CacheHandleData(sub), 4);
            sub = Handle(next);
        }
        h.setCurrentSubrecord(table, f, saved);
        if (matched || *error) return matched;
    }
    return false;
}

}  // namespace

namespace {

// Whether the formula's records may be tested read in place (RecordsInPlaceAsCurrent): a load
// would make no relation, the user may load them, and the formula reads nothing but their number
// fields with no trigger to run.
std::unique_ptr<PreparedFormula> FormulaTestsInPlace(int16_t table, Handle formula) {
    const QueryHooks& q = QueryHookTable();
    const RecordStateHooks& h = GetRecordStateHooks();
    if (q.formulaReadsInPlace == nullptr || (h.relateOne != nullptr && h.relateOne != RelateOneAutomatic) ||
        (h.relateMany != nullptr && h.relateMany != RelateManyAutomatic) || AnyTableMayRelate())
        return nullptr;
    if (!SecurityIsCurrentUserInGroup(h.loadGroup ? h.loadGroup(table) : int16_t(0))) return nullptr;
    return q.formulaReadsInPlace(table, formula);
}

// The stored images of the next records of a walk in record order that the cache does not
// hold, read ahead a window at a time in data-file order (a run of adjacent blocks one read),
// without taking them into the cache. An image is served only while nothing else has run and
// the cache has taken no image since the window's places were made: otherwise what is left of
// the window is placed and read again, and a record the cache holds by then is the walk's own. The images are served where the
// reads put them; a window whose blocks outgrow the read buffer ends there when the records
// left lie after those read (a file in record order), and is otherwise copied aside.
class StoredReadAhead {
public:
    StoredReadAhead(int16_t table, Handle definitions) : table_(table), definitions_(definitions) {}

    // Whether ImageOf(r) would answer from the window as it stands, nothing read: its image is then
    // one of a record the cache did not hold and has not taken since.
    bool Covers(int32_t r) const { return !records_.empty() && r <= records_.back() && Unchanged(); }

    // ImageOf(r) where Covers(r), in one step: false where the window as it stands holds no
    // image of r (the cache held it, or it lies beyond), nothing read. nothingRan: nothing but
    // reads in place has run since the last call, whose finding that nothing changed then holds.
    bool InWindow(int32_t r, bool nothingRan, const uint8_t** image, int32_t* size, uint32_t* address) {
        if (records_.empty() || r > records_.back()) return false;
        if (!nothingRan || !unchangedFound_) unchangedFound_ = Unchanged();
        if (!unchangedFound_) return false;
        while (cursor_ < records_.size() && records_[cursor_] < r) ++cursor_;
        if (cursor_ >= records_.size() || records_[cursor_] != r || entries_[cursor_].image == nullptr) return false;
        const Entry& e = entries_[cursor_];
        *image = e.image;
        *size = e.size;
        *address = e.address;
        return true;
    }

    // Record r's image read ahead, r at or after the last one asked for; next(from) gives the walk's
    // next member at or after from (-1 past the last).
    template <typename Next>
    bool ImageOf(int32_t r, Next next, const uint8_t** image, int32_t* size, uint32_t* address) {
        if (records_.empty() || r > records_.back()) Fill(r, next, kWindow);
        while (cursor_ < records_.size() && records_[cursor_] < r) ++cursor_;
        // Once something else has run, the rest of the window is placed and read again; a few
        // records into it, only twice as many as it has walked: a walk that gives way at every
        // record reads each about twice in short runs, never a window for each, and loads none
        // into the cache.
        if (!Unchanged()) {
            Fill(r, next, cursor_ >= kRefillAfter ? kWindow : int32_t(2 * cursor_ + 2));
            while (cursor_ < records_.size() && records_[cursor_] < r) ++cursor_;
        }
        if (cursor_ >= records_.size() || records_[cursor_] != r || entries_[cursor_].image == nullptr || !Unchanged())
            return false;
        const Entry& e = entries_[cursor_];
        *image = e.image;
        *size = e.size;
        *address = e.address;
        return true;
    }

private:
    static constexpr int32_t kWindow = 1024;
    static constexpr int32_t kJoinedGap = 4096;
    static constexpr size_t kRefillAfter = 64;
    struct Entry {
        const uint8_t* image;  // null: not read ahead (or, while filling, copied to the arena)
        int32_t offset;        // in the arena, -1: not copied there
        int32_t size;
        uint32_t address;
    };

    bool Unchanged() const {
        const auto additions = GetRecordStorageHooks().cacheAdditions;
        return SlicesOpened() == slices_ && (additions == nullptr ? false : additions() == additions_);
    }

    // Where record lies in the window of n records (or would), looked for from the one after the
    // last found: a file in record order gives the records in the window's order, a few cached ones
    // passed over. The caller holds the window for its loop.
    static size_t WindowIndexOf(const int32_t* window, size_t n, int32_t record, size_t from) {
        constexpr size_t kSteps = 8;
        if (from < n && window[from] <= record)
            for (size_t k = from, end = std::min(n, from + kSteps); k < end; ++k)
                if (window[k] >= record) return k;
        return size_t(std::lower_bound(window, window + n, record) - window);
    }

    // An image copied to the arena's end, for an entry to find once the window is filled.
    void Keep(Entry& e, const uint8_t* image) {
        if (arenaUsed_ + size_t(e.size) > arena_.size())
            arena_.resize(std::max(2 * arena_.size(), arenaUsed_ + size_t(e.size)));
        std::memcpy(arena_.data() + arenaUsed_, image, size_t(e.size));
        e.image = nullptr;
        e.offset = int32_t(arenaUsed_);
        arenaUsed_ += size_t(e.size);
    }

    // The reader's buffer is full: the window ends before the first record it has not read where
    // none it read lies after that one; else the images it holds are copied aside and it goes on.
    bool EndWindowAtFullBuffer(std::span<const StoredRecordPlace> placed, int32_t lastServed) {
        int32_t firstLeft = INT32_MAX;
        for (size_t i = reader_->PlacesTaken(); i < placed.size(); ++i)
            firstLeft = std::min(firstLeft, placed[i].record);
        if (firstLeft > lastServed) {
            const size_t end = size_t(std::lower_bound(records_.begin(), records_.end(), firstLeft) - records_.begin());
            records_.resize(end);
            entries_.resize(end);
            return true;
        }
        for (Entry& e : entries_)
            if (e.image != nullptr) Keep(e, e.image);
        reader_->ReuseBuffer();
        return false;
    }

    // The window from r: up to count of the walk's records.
    template <typename Next>
    void Fill(int32_t r, Next next, int32_t count) {
        unchangedFound_ = false;
        records_.clear();
        places_.clear();
        // Written through a pointer held in the loop, then cut to the members found.
        const size_t most = size_t(std::max(count, int32_t(0)));
        records_.resize(most);
        int32_t* const members = records_.data();
        size_t found = 0;
        for (int32_t m = r; m >= 0 && found < most; m = next(m + 1)) members[found++] = m;
        records_.resize(found);
        entries_.assign(records_.size(), Entry{nullptr, -1, 0, 0});
        cursor_ = 0;
        arenaUsed_ = 0;
        const auto additions = GetRecordStorageHooks().cacheAdditions;
        if (additions == nullptr) return;
        slices_ = SlicesOpened();
        additions_ = additions();
        // The records the cache holds (or with no address) are the walk's own.
        PlaceUncachedRecordsInFileOrder(table_, records_, places_);
        if (places_.empty()) return;
        const std::span<const StoredRecordPlace> placed(places_);
        if (reader_ == nullptr) {
            reader_ = std::make_unique<StoredImageReader>(definitions_, table_, placed);
            // The blocks of cached records between them are read and passed over.
            reader_->JoinAcrossGaps(kJoinedGap);
            reader_->KeepBatchesUntilRestart();
        } else {
            reader_->Restart(placed);
        }
        // The window's arrays held in locals for the loop, which runs for every record read: only
        // a full buffer's end (which then ends the loop) shortens them, and nothing moves them.
        StoredImageReader& reader = *reader_;
        const int32_t* const window = records_.data();
        const size_t windowSize = records_.size();
        Entry* const entries = entries_.data();
        size_t at = 0, k = 0;
        const uint8_t* image = nullptr;
        int32_t size = 0;
        int32_t lastServed = -1;
        bool copied = false;
        for (;;) {
            const int32_t record = reader.Next(&image, &size);
            if (record < 0) {
                if (!reader.Full() || EndWindowAtFullBuffer(placed, lastServed)) break;
                copied = true;
                continue;
            }
            // Each place is given out once, in the places' order (some passed over): the look for
            // the next goes on after this one, and so does the look in the window, which a file in
            // record order gives in the same order.
            while (at < placed.size() && placed[at].record != record) ++at;
            if (at == placed.size()) break;
            const uint32_t address = placed[at++].address;
            k = WindowIndexOf(window, windowSize, record, k);
            if (k == windowSize || window[k] != record || size <= 0) continue;
            lastServed = std::max(lastServed, record);
            Entry& e = entries[k++];
            e = Entry{image, -1, size, address};
            // A single read's block goes with the next read.
            if (!reader.Holds(image)) {
                Keep(e, image);
                copied = true;
            }
        }
        if (copied)
            for (Entry& e : entries_)
                if (e.offset >= 0) e.image = arena_.data() + e.offset;
    }

    int16_t table_;
    Handle definitions_;
    std::vector<int32_t> records_;  // the window, ascending
    std::vector<Entry> entries_;
    std::vector<StoredRecordPlace> places_;
    std::vector<uint8_t> arena_;  // only grows: arenaUsed_ of it hold the window's images
    size_t arenaUsed_ = 0;
    std::unique_ptr<StoredImageReader> reader_;
    size_t cursor_ = 0;
    uint64_t slices_ = 0;
    uint32_t additions_ = 0;
    bool unchangedFound_ = false;  // what InWindow's last look at Unchanged found
};

}  // namespace

void QueryByFormula(int16_t table, Handle candidates, Handle companion, Handle formula) {
    QueryProcessOptions& o = CurrentQueryOptions();
    if (!QueryFormulasAvailable() || formula == 0 || StateTableDefinitions(table) == 0) {
        SetStatusWord(0);
        return;
    }
    const bool wasMarked = TableMarked(o, table);
    MarkTable(o, table, true);
    FoundSets sets;
    if (!sets.Prepare(table)) {
        SetLastToolboxError(uint16_t(kMemoryFull));
        if (!wasMarked) MarkTable(o, table, false);
        SetStatusWord(0);
        return;
    }
    // The records to visit: the candidates, or every slot and every
    // transaction record.
    FoundSets visit;
    if (!visit.Prepare(table)) {
        SetLastToolboxError(uint16_t(kMemoryFull));
        if (!wasMarked) MarkTable(o, table, false);
        SetStatusWord(0);
        return;
    }
    if (candidates == 0) {
        FillBitTable(visit.records, table);
        ClearFreeRecordSlots(visit.records, table);
        if (visit.transaction) FillBitTable(visit.transaction, int16_t(-table));
    } else {
        const int32_t n = std::min(RecordBlockSize(candidates), RecordBlockSize(visit.records));
        std::memcpy(CacheHandleData(visit.records), CacheHandleData(candidates), size_t(std::max(n, 0)));
        if (visit.transaction) {
            ClearBitTable(visit.transaction, int16_t(-table));
            if (companion) {
                const int32_t m = std::min(RecordBlockSize(companion), RecordBlockSize(visit.transaction));
                std::memcpy(CacheHandleData(visit.transaction), CacheHandleData(companion), size_t(std::max(m, 0)));
            }
        }
    }
    std::unique_ptr<PreparedFormula> inPlace = FormulaTestsInPlace(table, formula);
    const bool completed = RunAndDeliver(table, sets, [&] {
        ScanState s;
        s.hits = sets.records;
        s.transactionHits = sets.transaction;
        s.total = CountFound(visit.records, visit.transaction, table);
        RecordsInPlaceAsCurrent walk(table);
        // The record standing in place: the formula's value on it.
        auto testOpened = [&](int32_t record) {
            bool hit = false;
            const bool error = !inPlace->TestImage(walk.Image(), &hit) && !inPlace->Value(&hit);
            walk.Close();
            if (hit && !error) MarkHit(s, record);
            if (error) {
                // The pending error refuses the loads after it: they are made.
                inPlace.reset();
                if (!o.continueAfterErrors) {
                    s.stopped = true;
                    return false;
                }
            }
            return AfterCandidate(s, o, true);
        };
        auto test = [&](int32_t record) {
            if (inPlace != nullptr && walk.Open(record)) return testOpened(record);
            walk.Release();
            LoadRecordAsCurrent(record, table, true, true, 0, 0, 0);
            const TableSelectionEntry* e = ExistingTableEntry(table);
            if (e != nullptr && !LoadFailed() && e->loaded) {
                bool error = false;
                // A record the cache did not hold is loaded, and its formula run as the walk's.
                if (FormulaMatches(table, formula, &error, inPlace.get())) MarkHit(s, record);
                if (error && !o.continueAfterErrors) {
                    s.stopped = true;
                    return false;
                }
            } else {
                RecordErrors().lastError = 0;
            }
            return AfterCandidate(s, o, true);
        };
        bool going = true;
        if (inPlace != nullptr) {
            // A formula read in place runs no code that could add slots to the table: the bits
            // the set covers are counted once (its block may still move between records).
            const int32_t bits = std::min<int64_t>(TableBitCount(table), int64_t(RecordBlockSize(visit.records)) * 8);
            MemberWalk members(visit.records, bits);
            const auto next = [&](int32_t from) { return members.Next(from); };
            // Outside a transaction the records the cache does not hold are read ahead.
            StoredReadAhead ahead(table, StateTableDefinitions(table));
            const bool readAhead = !InTransaction();
            // Between two yields that give way to no one nothing else runs: a record the cache
            // holds is then tested from its image looked at, nothing taken or left, and only the
            // next one opened stands as if each before it had (the walk's last is opened, and the
            // one before a yield that may give way). Asked again after each record opened.
            bool quiet = false, walkYield = false, ask = true;
            // Whether the last record was tested so: the formula's checks then hold for this one.
            bool running = false;
            const auto yieldsToNoOne = [&] {
                if (YieldOnlyCounts()) {
                    if (walkYield)
                        YieldInWalk();
                    else
                        Yield();
                    return true;
                }
                // The yield's reading of the clock made now: the slice goes on, its yield made.
                return ReadClockGoingOn();
            };
            for (int32_t r = next(0); going && r >= 0;) {
                const int32_t after = next(r + 1);
                if (ask) {
                    // A formula that met an error is the evaluator's from then on.
                    quiet = readAhead && inPlace != nullptr &&
                            (o.noProgress ? (walkYield = true) : ProgressOnlyYields(&walkYield));
                    ask = false;
                }
                const PlainStoredImage* looked = nullptr;
                const uint8_t* image = nullptr;
                int32_t size = 0;
                uint32_t address = 0;
                bool hit = false;
                if (quiet && after >= 0 && (o.limit <= 0 || s.found + 1 < o.limit) && s.errors.lastError == 0 &&
                    !EngineStopRaised() &&
                    (ahead.InWindow(r, running, &image, &size, &address) ? walk.LookStored(r, image, size, &looked)
                                                                : walk.Look(r, &looked)) &&
                    (running ? inPlace->TestImageAgain(*looked, &hit) : inPlace->TestImage(*looked, &hit)) &&
                    yieldsToNoOne()) {
                    running = true;
                    walk.Passed();
                    if (hit) MarkHit(s, r);
                    ++s.seen;
                    r = after;
                    continue;
                }
                ask = true;
                running = false;
                // A record the window holds read ahead is one the cache does not hold: its opening
                // from the cache would only give up the one standing, which the stored one's does.
                bool opened = false;
                if (readAhead && inPlace != nullptr && ahead.Covers(r) &&
                    ahead.ImageOf(r, next, &image, &size, &address))
                    opened = walk.OpenStored(r, image, size, address);
                else
                    opened = (inPlace != nullptr && walk.Open(r)) ||
                             (readAhead && inPlace != nullptr && ahead.ImageOf(r, next, &image, &size, &address) &&
                              walk.OpenStored(r, image, size, address));
                going = opened ? testOpened(r) : test(r);
                r = after;
            }
        } else {
            for (int32_t r = NextSetBit(visit.records, 0, table); going && r >= 0;
                 r = NextSetBit(visit.records, r + 1, table))
                going = test(r);
        }
        if (visit.transaction) {
            const int16_t t = int16_t(-table);
            for (int32_t i = NextSetBit(visit.transaction, 0, t); going && i >= 0;
                 i = NextSetBit(visit.transaction, i + 1, t)) {
                if (TransactionRecordGone(table, kTransactionRecordBase + i)) continue;
                going = test(kTransactionRecordBase + i);
            }
        }
        walk.Finish();
        return !s.stopped;
    });
    if (!wasMarked) MarkTable(o, table, false);
    SetStatusWord(completed ? 1 : 0);
}

void ApplyFormulaToSelection(int16_t table, Handle formula) {
    QueryProcessOptions& o = CurrentQueryOptions();
    TableSelectionEntry* e = TableEntryOf(table);
    if (!QueryFormulasAvailable() || formula == 0 || e == nullptr) {
        SetStatusWord(0);
        return;
    }
    const bool wasMarked = TableMarked(o, table);
    MarkTable(o, table, true);
    OpenProgress(kApplyFormulaItem, 0);
    RecordErrors().lastError = 0;
    ClearEngineStop();
    std::vector<int32_t> locked;
    bool interrupted = false;
    const int32_t count = e->recordCount;
    const Handle definitions = StateTableDefinitions(table);
    const uint8_t savedReadOnly = e->readOnlyLoad;
    for (int32_t p = 0; p < count; ++p) {
        const int32_t record = GetSelectedRecordNumber(p, table);
        if (record < 0) continue;
        if (TableSelectionEntry* t = TableEntryOf(table)) t->readOnlyLoad = 0;
        LoadRecordAsCurrent(record, table, true, false, 0, 0, 0);
        TableSelectionEntry* entry = TableEntryOf(table);
        if (entry != nullptr && !LoadFailed() && entry->loaded && entry->recordBuffer != 0) {
            if (entry->lockedElsewhere) {
                // Another process holds it: left unchanged, reported.
                locked.push_back(record);
            } else {
                o.inFormula = true;
                entry->modified = 0;
                const bool ran = QueryHookTable().runFormula(table, formula);
                o.inFormula = false;
                entry = TableEntryOf(table);
                const bool same = entry != nullptr && entry->loaded && entry->currentRecord == record;
                if (ran && same && RecordErrors().lastError == 0 &&
                    (entry->modified || IsRecordChanged(definitions, entry->recordBuffer)))
                    SaveCurrentRecord(table, true);
                if (!ran && !o.continueAfterErrors) {
                    interrupted = true;
                    break;
                }
            }
        } else {
            RecordErrors().lastError = 0;
        }
        if (UpdateProgress(p + 1, count) || EngineStopRaised()) {
            interrupted = true;
            break;
        }
        if (RecordErrors().lastError != 0 && !o.continueAfterErrors) {
            interrupted = true;
            break;
        }
    }
    if (TableSelectionEntry* t = TableEntryOf(table)) t->readOnlyLoad = savedReadOnly;
    UpdateLockedSet(table, locked.data(), int32_t(locked.size()));
    UnloadCurrentRecord(table);
    CloseProgress();
    ClearEngineStop();
    if (!wasMarked) MarkTable(o, table, false);
    SetStatusWord(interrupted ? 0 : 1);
}

void StoreBitsInResultSet(Handle bits, Handle companionBits, int16_t table) {
    const QueryProcessOptions& o = CurrentQueryOptions();
    auto fill = [](Handle set, Handle source, int16_t bitTable, int16_t ownerTable) {
        const int32_t count = TableBitCount(bitTable);
        if (set == 0 || !SizeNamedSet(set, count)) return;
        NamedSetHeader h = ReadSetHeader(set);
        h.savedRecord = -1;
        h.table = ownerTable;
        h.bitCount = count;
        WriteSetHeader(set, h);
        const int32_t room = GetCacheHandleSize(set) - kNamedSetHeaderSize;
        uint8_t* p = SetBits(set);
        std::memset(p, 0, size_t(std::max(room, 0)));
        if (source == 0) return;
        const int32_t n = std::min({room, RecordBlockSize(source), (count + 7) / 8});
        if (n > 0) std::memcpy(p, CacheHandleData(source), size_t(n));
        if (count % 8 && count / 8 < room) p[count / 8] &= uint8_t((1u << (count % 8)) - 1);
    };
    fill(FindOrCreateNamedSet(o.destinationName), bits, table, table);
    if (InTransaction()) {
        CompanionScope companion;
        fill(FindOrCreateNamedSet(o.destinationName), companionBits, int16_t(-table), table);
    }
}

int16_t QueryByIndexToDestination(const IndexQueryDescription& d, int32_t* result) {
    QueryProcessOptions& o = CurrentQueryOptions();
    if (result) *result = 1;
    const Handle definitions = StateTableDefinitions(d.table);
    const int32_t index = FieldIndexNumber(definitions, d.field);
    if (definitions == 0 || index < 1 || !BeginTableIndexAccess(int16_t(index))) {
        if (result) *result = 0;
        return 0;
    }
    SearchValue low = d.low;
    SearchIndex(definitions, d.field, d.table, &low, d.hasHigh ? &d.high : nullptr, d.excludeLow, d.excludeHigh, false);
    EndTableIndexAccess();
    SearchResults& r = CurrentSearchResults();
    const Handle records = r.records;
    const Handle transaction = InTransaction() ? r.transaction : 0;
    switch (o.destination) {
        case kQueryToSet: StoreBitsInResultSet(records, transaction, d.table); break;
        case kQueryToCount: StoreCount(records ? CountFound(records, transaction, d.table) : 0, o); break;
        case kQueryToNamedSelection: {
            std::vector<int32_t> numbers;
            if (records)
                for (int32_t i = NextSetBit(records, 0, d.table); i >= 0; i = NextSetBit(records, i + 1, d.table))
                    numbers.push_back(i);
            if (transaction)
                for (int32_t i = NextSetBit(transaction, 0, int16_t(-d.table)); i >= 0;
                     i = NextSetBit(transaction, i + 1, int16_t(-d.table)))
                    numbers.push_back(kTransactionRecordBase + i);
            RecordNumbersToSelection(d.table, o.destinationName, 1, int32_t(numbers.size()), numbers.data());
            break;
        }
        default: {
            if (records) {
                SelectionFromSet(records, SelectionTableOf(d.table));
            } else {
                ResizeSelection(d.table, 0);
            }
            if (transaction) AppendTransactionRecords(transaction, d.table);
            TableSelectionEntry* e = TableEntryOf(d.table);
            if (e) e->currentPosition = 0;
            const int32_t first = GetSelectedRecordNumber(0, d.table);
            if (first >= 0) {
                LoadRecordAsCurrent(first, d.table, true, true, 0, 0, 0);
            } else {
                UnloadCurrentRecord(d.table);
            }
            break;
        }
    }
    DisposeSearchResults();
    return 0;
}

void ResetQueries() {
    QueryHookTable() = QueryHooks{};
    ResetQueryByExample();
}
