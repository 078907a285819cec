// The selection scan and the print and break accumulators.
#include "engine/selection/Aggregates.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "engine/cache/CacheZone.h"
#include "engine/process/Scheduler.h"
#include "engine/process/SchedulerControl.h"
#include "engine/records/CurrentRecord.h"
#include "engine/records/RecordAddressTables.h"
#include "engine/records/RecordBuffers.h"
#include "engine/records/RecordCaches.h"
#include "engine/records/RecordImages.h"
#include "engine/records/RecordLanguageHooks.h"
#include "engine/records/TableDefinition.h"
#include "engine/records/TableEntries.h"
#include "engine/selection/Selections.h"
#include "toolbox/streams/ExtendedReal.h"

namespace {

// Replaced as a whole by SetAggregateHooks and emptied by ResetAggregates. The scan tests
// mainLoopTick for null before calling it, so an empty set of hooks is valid.
AggregateHooks gAggregateHooks;

// These three are scheduler ticks. A scan running for more than 60 lowers its process's priority;
// if the main loop then reports a tick less than 5 old, the scan sleeps for 120.
constexpr uint32_t kScanLowPriorityTicks = 60;
constexpr uint32_t kScanBusyServerTicks = 5;
constexpr uint32_t kScanGiveWayTicks = 120;
// Upper bound of 1,048,576 steps on the token walk, besides the end token and the check that the
// offset moves on.
constexpr int32_t kScanMaxCodeTokens = 1 << 20;

// The accepted types must agree with the cases of AggregateAsDouble, which turns another type into
// 0, and with the widths in FieldFromImageBytes, whose default branch reads a four-byte integer. A
// type added here needs its case in both.
bool AggregateIsNumeric(FieldType type) {
    return type == FieldType::real || type == FieldType::integer || type == FieldType::longInteger ||
           type == FieldType::time || type == FieldType::number8;
}

// Field numbers start at 1, so field 3 lies behind the table header and two field definitions. The
// type 0xFF stands for a missing table or field; AggregateIsNumeric refuses it, so callers need no
// separate test.
FieldType AggregateFieldType(int16_t table, int16_t field) {
    const Handle definitions = StateTableDefinitions(table);
    if (!definitions || field < 1) return FieldType(0xFF);
    const int32_t at = int32_t(sizeof(TableDefinition)) + (field - 1) * int32_t(sizeof(FieldDefinition));
    // The block's size is tested before its bytes are read, and the field count in its first two
    // bytes is tested as well, because the block may be longer than the fields it declares.
    if (GetCacheHandleSize(definitions) < at + int32_t(sizeof(FieldDefinition))) return FieldType(0xFF);
    int16_t count = 0;
    std::memcpy(&count, CacheHandleData(definitions), 2);
    if (field > count) return FieldType(0xFF);
    FieldDefinition d;
    std::memcpy(&d, CacheHandleData(definitions) + at, sizeof d);
    return FieldType(d.type);
}

double AggregateAsDouble(FieldType type, const FieldValue& v) {
    switch (type) {
        case FieldType::real: return v.real;
        case FieldType::integer: return v.word;
        case FieldType::longInteger:
        case FieldType::time: return v.number;
        case FieldType::number8: return double(v.number8);
        default: return 0;
    }
}

// A numeric field straight from a packed image in machine order (the
// cache's and a fresh read's), when the image holds it with the type the
// definitions give; false sends the caller to the full unpack.
bool FieldFromImageBytes(const uint8_t* image, int32_t size, int16_t field, FieldType type, double* out) {
    if (image == nullptr || size < kImageHeaderSize) return false;
    uint16_t fixed, count;
    std::memcpy(&fixed, image + 2, 2);
    std::memcpy(&count, image + 4, 2);
    // The image is a header, then count entries, then fixed bytes of data. An entry holds its type
    // in byte 0 and its data offset at byte 2, counted from the start of the data area. The field
    // must be 1 or more, which AggregateFieldType has ensured for the scan.
    const int32_t entry = kImageHeaderSize + (field - 1) * kImageEntrySize;
    const int32_t data = kImageHeaderSize + count * kImageEntrySize;
    // The order matters: once the field is within count and the data area ends within size, the
    // entry before that area can be read without leaving the image.
    if (field > count || data + fixed > size || image[entry] != uint8_t(type)) return false;
    int16_t offset;
    std::memcpy(&offset, image + entry + 2, 2);
    const int32_t width = type == FieldType::real      ? 10
                          : type == FieldType::number8 ? 8
                          : type == FieldType::integer ? 2
                                                       : 4;
    // The whole value must lie in the fixed area. With fixed at 12, a ten-byte real at offset 2
    // ends at 12 and is taken; at offset 4 it would end at 14 and goes to the full unpack.
    if (offset < 0 || offset + width > fixed) return false;
    const uint8_t* p = image + data + offset;
    switch (type) {
        case FieldType::real: ReadNormalExtended(p, out); return true;
        case FieldType::integer: {
            int16_t v;
            std::memcpy(&v, p, 2);
            *out = v;
            return true;
        }
        case FieldType::number8: {
            int64_t v;
            std::memcpy(&v, p, 8);
            *out = double(v);
            return true;
        }
        default: {
            int32_t v;
            std::memcpy(&v, p, 4);
            *out = v;
            return true;
        }
    }
}

bool FieldFromImage(Handle block, int16_t field, FieldType type, double* out) {
    const uint8_t* bytes = CacheHandleData(block);
    if (!bytes) return false;
    // The prefix is taken off both the pointer and the size. Taking it off the pointer alone would
    // let the bounds tests accept bytes behind the block's end.
    return FieldFromImageBytes(bytes + kRecordImagePrefix, RecordBlockSize(block) - kRecordImagePrefix, field, type,
                               out);
}

// The field of a record for the scan: from its image when the image can
// be read directly, else through a read-only record buffer. False when the
// record cannot be read.
bool ScanFieldValue(Handle definitions, int32_t record, int16_t table, int16_t field, FieldType type,
                    TableSelectionEntry& e, double* out) {
    // Inside a transaction, and for record numbers from kTransactionRecordBase up, the stored
    // image is not consulted and the value comes through the record buffer.
    if (!InTransaction() && record < kTransactionRecordBase) {
        Handle image = FindCachedRecord(record, table);
        bool notKept = false;
        if (!image && record < TableSlotCount(table)) {
            int32_t size = 0;
            const int32_t address = GetRecordAddress(record, table, &size);
            if (address < 0) return false;  // deleted, or the table gives no address
            RecordErrors().databaseError = 0;
            // A failed read goes the full way, which tries once more.
            image = ReadRecordImage(definitions, record, table, uint32_t(address), &size, &notKept);
        }
        // An image that lacks the field in the expected form is no failure: control goes on to the
        // record buffer below, which unpacks the record.
        if (image) {
            const bool direct = FieldFromImage(image, field, type, out);
            // An image the cache did not keep belongs to this call and is freed once the number
            // has been copied out, whether or not the direct read worked. A kept one stays with
            // the cache.
            if (notKept) DisposeRecordBlock(image);
            if (direct) return true;
        }
    }
    Handle buffer = 0;
    FetchRecordBuffer(definitions, &buffer, record, table, false);
    // Each of these conditions must hold before the buffer is read. The buffer is disposed below
    // even when they do not, since a failed load may still have left one.
    const bool readable = !LoadFailed() && LastLoadError() == 0 && !e.missing && buffer;
    if (readable) {
        FieldValue v;
        GetRecordFieldValue(definitions, buffer, field, &v);
        *out = AggregateAsDouble(type, v);
    }
    if (buffer) DisposeRecord(definitions, buffer);
    return readable;
}

// The scan's yield rule, every record; the clock is read every few records
// (a tick is thousands of them).
struct AggregateScanYield {
    static constexpr uint32_t kStepsPerClockReading = 64;
    uint64_t start = SchedulerTicks();
    bool lowered = false;
    uint32_t steps = 0;
    void Step() {
        const int16_t me = int16_t(GetCurrentProcessNumber());
        if (me == 0) return;  // outside every process there is no one to give way to
        // The clock is read at steps 64, 128 and so on. Until the scan sleeps, start stays as it
        // was, so after the first 60 ticks each reading asks the main loop again, while the
        // priority is lowered just once.
        if (++steps % kStepsPerClockReading == 0 && SchedulerTicks() - start > kScanLowPriorityTicks) {
            if (me != 0 && !lowered) SetProcessLowPriority(me, 1);
            lowered = true;
            // Without a hook the main loop counts as last seen at tick 0. The clock is already
            // past 60 here, so the difference is over 5 and the scan does not sleep.
            const uint64_t mainLoop = gAggregateHooks.mainLoopTick ? gAggregateHooks.mainLoopTick() : 0;
            if (me != 0 && SchedulerTicks() - mainLoop < kScanBusyServerTicks) {
                // The sleep is set first and YieldAbsolute then gives up the processor. Restarting
                // the clock afterwards gives the scan another 60 ticks before it can be put to
                // sleep again.
                PutProcessToSleep(me, kScanGiveWayTicks);
                YieldAbsolute();
                start = SchedulerTicks();
                return;
            }
        }
        Yield();
    }
    // Puts the priority back on whatever way the scan's scope is left, including the early break
    // when the table's entry is gone.
    ~AggregateScanYield() {
        const int16_t me = int16_t(GetCurrentProcessNumber());
        if (lowered && me != 0) SetProcessLowPriority(me, 0);
    }
};

// One slice of a selection's positions whose fields were read from their
// stored images in data-file order.
struct AggregateSlice {
    // Bounds the memory of a slice. A selection of 40,000 records is read in slices starting at 0,
    // 16,384 and 32,768, the last one holding 7,232 positions.
    static constexpr int32_t kPositions = 16384;
    static constexpr int32_t kJoinedGap = 4096;
    // Both zero at first, so the scan's test of position against end calls for the first slice at
    // position 0.
    int32_t begin = 0;
    int32_t end = 0;
    // Runs parallel to read, both indexed by position minus begin. A value counts only where its
    // flag is 1; a 0 here may also be a field's real content.
    std::vector<double> values;
    std::vector<uint8_t> read;  // 1: values holds the position's field

    // Reads positions [from, from + kPositions) of count: those the cache
    // holds from it, the others from the file, each file read a step of the
    // scan's yield.
    template <typename RecordAt>
    void Read(Handle definitions, int16_t table, int16_t field, FieldType type, int32_t from, int32_t count,
              int32_t excluded, RecordAt&& recordAt, AggregateScanYield& yield) {
        begin = from;
        end = from + std::min(kPositions, count - from);
        const size_t n = size_t(end - begin);
        // Clears what the slice before left. Positions that stay unread are refused by Take, which
        // sends the caller to ScanFieldValue for them.
        values.assign(n, 0);
        read.assign(n, 0);
        // The record of each position, sorted, to find a read record's positions again.
        std::vector<std::pair<int32_t, int32_t>> byRecord;
        byRecord.reserve(n);
        const int32_t slots = TableSlotCount(table);
        CachedLeafHint hint;
        for (int32_t position = begin; position < end; ++position) {
            const int32_t record = recordAt(position);
            // The excluded record and numbers outside the table's slots are left unread. The
            // caller tests for the excluded and negative ones again before it reads singly.
            if (record == excluded || record < 0 || record >= slots) continue;
            // A record the cache holds is taken from it, as the single way takes it.
            if (const Handle cached = FindCachedRecord(record, table, hint); cached != 0) {
                double x = 0;
                if (FieldFromImage(cached, field, type, &x)) {
                    values[size_t(position - begin)] = x;
                    read[size_t(position - begin)] = 1;
                }
                // Also taken when the cached image could not give the field: the record is then
                // not read from the file, and its position goes the single way.
                continue;
            }
            byRecord.emplace_back(record, position - begin);
        }
        if (byRecord.empty()) return;
        // A selection in record order (every record's, most often) needs no sort.
        if (!std::is_sorted(byRecord.begin(), byRecord.end())) std::sort(byRecord.begin(), byRecord.end());
        std::vector<StoredRecordPlace> places;
        places.reserve(byRecord.size());
        // A record selected more than once gets one place. The sorted pairs (5,2), (5,7), (9,0)
        // give places for records 5 and 9, and the one read of record 5 later fills positions 2
        // and 7.
        for (size_t i = 0; i < byRecord.size(); ++i)
            if (i == 0 || byRecord[i].first != byRecord[i - 1].first)
                places.push_back(StoredRecordPlace{byRecord[i].first, 0, 0});
        PlaceRecordsInFileOrder(table, places);
        StoredImageReader reader(definitions, table, places);
        // The blocks of cached records between them are read and passed over.
        reader.JoinAcrossGaps(kJoinedGap);
        RecordErrorWords& errors = RecordErrors();
        // The file most often holds the records in their order: a record's
        // positions are looked for first where the last one's ended.
        auto after = byRecord.begin();
        for (;;) {
            const uint8_t* image = nullptr;
            int32_t size = 0;
            // The error words are put back after each read ahead, so a failure here leaves no
            // trace. The record just stays unread, and the single read that follows reports its
            // own errors.
            const RecordErrorWords saved = errors;
            const int32_t record = reader.Next(&image, &size);
            errors = saved;
            if (record < 0) break;
            double x = 0;
            if (FieldFromImageBytes(image, size, field, type, &x)) {
                // Positions within the slice are 0 or more, so searching for the record paired
                // with -1 finds the first of its pairs.
                auto at = after != byRecord.end() && after->first == record
                              ? after
                              : std::lower_bound(byRecord.begin(), byRecord.end(), std::make_pair(record, int32_t(-1)));
                for (; at != byRecord.end() && at->first == record; ++at) {
                    values[size_t(at->second)] = x;
                    read[size_t(at->second)] = 1;
                }
                after = at;
            }
            yield.Step();
        }
    }
    bool Take(int32_t position, double* x) const {
        if (position < begin || position >= end || !read[size_t(position - begin)]) return false;
        *x = values[size_t(position - begin)];
        return true;
    }
};

ProcessRecordLists* AggregateLists() { return CurrentProcessLists(); }

// Entries are copied out and in byte by byte, so no pointer into the list's movable block is held.
// A changed copy has to go back through PutAccumulator, and the index is the caller's to keep in
// range.
template <typename T>
T AccumulatorAt(Handle list, int32_t i) {
    T e;
    std::memcpy(&e, CacheHandleData(list) + i * int32_t(sizeof(T)), sizeof e);
    return e;
}
template <typename T>
void PutAccumulator(Handle list, int32_t i, const T& e) {
    std::memcpy(CacheHandleData(list) + i * int32_t(sizeof(T)), &e, sizeof e);
}
// The count goes up only after the block has grown and the entry is written, so when memory runs
// out the list and its count still agree and the accumulator is simply not added.
template <typename T>
bool AppendAccumulator(Handle* list, int16_t* count, const T& e) {
    if (!*list) *list = mac::NewHandle(0);
    if (!*list) return false;
    mac::SetHandleSize(*list, (*count + 1) * int32_t(sizeof(T)));
    if (mac::MemError() != 0) return false;
    PutAccumulator(*list, *count, e);
    ++*count;
    return true;
}

// A null or empty wanted name asks for a field; otherwise only variables are compared, by name.
// The isField test keeps a variable's zero field and table from matching a field search.
bool SameAccumulatorSource(bool isField, int16_t field, int16_t table, const uint8_t* name, const uint8_t* wantName,
                           int16_t wantField, int16_t wantTable) {
    if (!wantName || wantName[0] == 0) return isField && field == wantField && table == wantTable;
    return !isField && CompareRecordNames(name, wantName) == 0;
}

// The value an accumulator is fed: a field of its table's current record,
// or a numeric variable; missing is the caller's.
bool AccumulatorSourceValue(bool isField, int16_t field, int16_t table, const uint8_t* name, double* out) {
    if (isField) {
        TableSelectionEntry* e = ExistingTableEntry(table);
        // Without a loaded current record there is no value, and the caller puts in one that suits
        // its kind of accumulator.
        if (!e || !e->loaded || !e->recordBuffer) return false;
        FieldValue v;
        const FieldType type = AggregateFieldType(table, field);
        GetRecordFieldValue(StateTableDefinitions(table), e->recordBuffer, field, &v);
        *out = AggregateAsDouble(type, v);
        return true;
    }
    RecordVariableValue v;
    if (!GetRecordLanguageHooks().getVariable(name, false, &v)) return false;
    // A text handle that came with the variable is freed before the type is looked at, because the
    // non-numeric types leave through the default branch.
    if (v.textHandle) mac::DisposeHandle(v.textHandle);
    switch (v.type) {
        case 1: *out = v.real; return true;
        case 8:
        case 9:
        case 11: *out = v.number; return true;
        case 25: *out = double(v.number8); return true;
        default: return false;
    }
}

struct AccumulatorSource {
    bool isField = false;
    int16_t field = 0;
    int16_t table = 0;
    uint8_t name[32] = {};
};

// Walks tokenised code: a registering function, "(", then a field or a
// variable.
template <typename Register>
void ScanAccumulatorCode(Handle code, int16_t defaultTable, Register&& add) {
    const RecordLanguageHooks& h = GetRecordLanguageHooks();
    int16_t offset = 0;
    RecordCodeToken previous2, previous1, token;
    // Clearing the two kinds keeps the pattern from matching before a third token has been read.
    previous2.kind = previous1.kind = 0;
    for (int32_t n = 0; n < kScanMaxCodeTokens; ++n) {
        const int16_t before = offset;
        h.readCodeToken(code, &token, &offset);
        if (token.kind == 8) break;
        // A window of three tokens slides over the code: kind 1 is the function, kind 4 the
        // parenthesis, kind 3 a field and kind 9 a variable. The kinds 1, 4, 3 with function 26
        // therefore register function 26 for that field.
        if (previous2.kind == 1 && previous1.kind == 4 && (token.kind == 3 || token.kind == 9)) {
            AccumulatorSource s;
            s.isField = token.kind == 3;
            if (s.isField) {
                s.field = token.field;
                s.table = token.table ? token.table : defaultTable;
            } else {
                // The name is a length byte and up to 31 characters. A length of 40 copies 32
                // bytes, and the length is then cut to 31 to match what was stored.
                std::memcpy(s.name, token.name, std::min<size_t>(size_t(token.name[0]) + 1, 32));
                s.name[0] = std::min<uint8_t>(s.name[0], 31);
            }
            add(previous2.function, s);
        }
        previous2 = previous1;
        previous1 = token;
        if (offset <= before) break;  // code that does not move on ends here
    }
}

void RegisterPrintFunction(int16_t function, const AccumulatorSource& s) {
    if (s.isField && !AggregateIsNumeric(AggregateFieldType(s.table, s.field))) return;
    std::vector<uint8_t> kinds;
    // Kind 0 sums values, 1 sums squares, 3 keeps the minimum and 4 the maximum. Functions 26 and
    // 27 need both sums, and several functions can draw on the same accumulator.
    switch (function) {
        case 1:
        case 2: kinds = {0}; break;
        case 3: kinds = {4}; break;
        case 4: kinds = {3}; break;
        case 26:
        case 27: kinds = {0, 1}; break;
        case 28: kinds = {1}; break;
        default: return;
    }
    ProcessRecordLists* l = AggregateLists();
    if (!l) return;
    for (uint8_t kind : kinds) {
        // One accumulator per kind and source: functions 1 and 26 on the same field share its kind
        // 0 entry. A second entry would only be fed the same values.
        if (FindPrintAccumulator(kind, s.field, s.table, 0, s.isField ? nullptr : s.name) != 0) continue;
        PrintAccumulator a{};
        a.kind = kind;
        a.value = kind == 3 ? kPrintMinimumStart : kind == 4 ? kPrintMaximumStart : 0;
        a.isField = s.isField;
        a.field = s.field;
        a.table = s.table;
        std::memcpy(a.name, s.name, sizeof a.name);
        AppendAccumulator(&l->printAccumulators, &l->printCount, a);
    }
}

void RegisterBreakFunction(int16_t function, const AccumulatorSource& s) {
    if (s.isField && !AggregateIsNumeric(AggregateFieldType(s.table, s.field))) return;
    uint8_t kind;
    switch (function) {
        case 97: kind = 0; break;
        case 6: kind = 1; break;
        case 5: kind = 2; break;
        default: return;
    }
    ProcessRecordLists* l = AggregateLists();
    if (!l || FindBreakAccumulator(kind, s.field, s.table, s.isField ? nullptr : s.name) != 0) return;
    BreakAccumulator a{};
    a.kind = kind;
    for (int32_t level = 0; level < kBreakLevels; ++level) a.values[level] = kind == 1 ? kPrintMinimumStart : 0;
    a.isField = s.isField;
    a.field = s.field;
    a.table = s.table;
    std::memcpy(a.name, s.name, sizeof a.name);
    AppendAccumulator(&l->breakAccumulators, &l->breakCount, a);
}

void RegisterAccumulatorTableCode(int16_t table, bool withObjects, bool print) {
    Handle codes[64] = {};
    // The count is held to the array's 64 places whatever the hook returns. The code handles are
    // this function's to free, which it can do right after the scan because registering copies the
    // names and numbers it needs.
    const int32_t n = std::clamp(GetRecordLanguageHooks().tableFormCode(table, withObjects, codes, 64), 0, 64);
    if (print) {
        RegisterPrintAccumulators(codes, n, table);
    } else {
        RegisterBreakAccumulators(codes, n, table);
    }
    for (int32_t i = 0; i < n; ++i) {
        if (codes[i]) mac::DisposeHandle(codes[i]);
    }
}

}  // namespace

void SetAggregateHooks(const AggregateHooks& hooks) { gAggregateHooks = hooks; }
const AggregateHooks& GetAggregateHooks() { return gAggregateHooks; }

bool ComputeSelectionAggregates(int16_t table, int16_t field, int32_t excluded, double start,
                                SelectionAggregates& out) {
    out = SelectionAggregates{};
    if (table == 0 || field == 0) return false;
    const FieldType type = AggregateFieldType(table, field);
    if (!AggregateIsNumeric(type)) {
        out.sum = out.average = out.maximum = out.minimum = start;
        return false;
    }
    TableSelectionEntry* e = TableEntryOf(table);
    if (!e || e->recordCount == 0) return false;
    double sum = 0, maximum = -1e200, minimum = 1e200;
    int64_t combined = 0;
    // An excluded record takes part through start instead of being read. With start 10 and other
    // values 4 and 6, the sum is 20, the count 3, the maximum 10 and the minimum 4. With -1
    // nothing is excluded and start is not used.
    if (excluded != -1) {
        sum = maximum = minimum = start;
        combined = 1;  // the excluded record's own value, passed as the start
    }
    // The scan reads read-only; the current record's bookkeeping is put back.
    const uint8_t savedReadOnly = e->readOnlyLoad, savedElsewhere = e->lockedElsewhere, savedMissing = e->missing;
    const int32_t savedSize = e->storedSize, savedAddress = e->storedAddress;
    // Set for the whole scan, so that its loads take no lock. This flag and the words saved above
    // describe the current record, so they must be put back before returning.
    e->readOnlyLoad = 1;
    const Handle definitions = StateTableDefinitions(table);
    {
        AggregateScanYield yield;
        // The other forms are read a run at a time: one by one, a bit table
        // costs a call and a search a position.
        std::array<int32_t, 256> run;
        int32_t runStart = 0, runLength = 0;
        auto recordAt = [&](int32_t position) {
            // A plain selection is read in place (its block may move between
            // records, so it is looked up each time).
            int32_t record;
            if (!e->paged && !e->bitTable) {
                std::memcpy(&record, CacheHandleData(e->selection) + int64_t(position) * 4, 4);
            } else {
                // A slice reads ahead: a position it could not serve comes back behind the run.
                if (position < runStart || position - runStart >= runLength) {
                    // A position outside the run loads a new run starting there: after positions 0
                    // to 255, position 300 loads from 300, and going back to 10 loads from 10. A
                    // position the run cannot supply gives -1 and is skipped.
                    runStart = position;
                    runLength = ReadSelectedRecordNumbers(table, position, run);
                }
                record = position - runStart < runLength ? run[size_t(position - runStart)] : -1;
            }
            return record;
        };
        auto combine = [&](double x) {
            ++combined;
            sum += x;
            if (x > maximum) maximum = x;
            if (x < minimum) minimum = x;
        };
        // Outside a transaction the stored images are read a slice at a
        // time in data-file order (one read per run of blocks, not one per
        // record), then combined in the selection's order, so that a sum
        // adds as it always did; a record the read cannot serve goes the
        // single way.
        const bool sliced = !InTransaction();
        AggregateSlice slice;
        for (int32_t position = 0; position < e->recordCount; ++position) {
            if (sliced && position == slice.end) {
                slice.Read(definitions, table, field, type, position, e->recordCount, excluded, recordAt, yield);
                // The slice yields while it reads, so the table's entry is looked up again before
                // further use. The lambda holds e by reference and sees the new pointer; a null
                // ends the scan.
                e = TableEntryOf(table);
                if (e == nullptr) break;
            }
            yield.Step();
            double x = 0;
            if (sliced && slice.Take(position, &x)) {
                combine(x);
                continue;
            }
            const int32_t record = recordAt(position);
            if (record == excluded || record < 0) continue;
            if (ScanFieldValue(definitions, record, table, field, type, *e, &x)) combine(x);
        }
        if (e == nullptr) e = TableEntryOf(table);
    }
    // With no entry there is nothing to restore, and out keeps its zeros.
    if (e == nullptr) return false;
    e->readOnlyLoad = savedReadOnly;
    e->lockedElsewhere = savedElsewhere;
    e->missing = savedMissing;
    e->storedSize = savedSize;
    e->storedAddress = savedAddress;
    out.sum = sum;
    // When no record could be read the average is 0 and combined is 0, while maximum and minimum
    // hold their starting limits of -1e200 and 1e200. Callers can tell this case by combined.
    out.average = combined > 0 ? sum / double(combined) : 0;
    out.maximum = maximum;
    out.minimum = minimum;
    out.combined = combined;
    return true;
}

double ComputeSelectionAggregate(int16_t operation, int16_t table, int16_t field, int32_t excluded, double start) {
    SelectionAggregates all;
    // On failure the sum is returned whatever the operation: start for a field that is not
    // numeric, 0 for a missing table, field or entry or an empty selection.
    if (!ComputeSelectionAggregates(table, field, excluded, start, all)) return all.sum;
    switch (operation) {
        case kAggregateAverage: return all.average;
        case kAggregateMaximum: return all.maximum;
        case kAggregateMinimum: return all.minimum;
        default: return all.sum;
    }
}

void ResetPrintAccumulators() {
    ProcessRecordLists* l = AggregateLists();
    if (!l) return;
    if (l->printAccumulators) mac::DisposeHandle(l->printAccumulators);
    l->printAccumulators = 0;
    l->printCount = 0;
}

void RegisterPrintAccumulators(const Handle* codes, int32_t count, int16_t defaultTable) {
    // A negative count is taken by its size, so -3 scans three handles; null handles are passed
    // over.
    for (int32_t i = 0, n = count < 0 ? -count : count; i < n; ++i) {
        if (codes[i]) ScanAccumulatorCode(codes[i], defaultTable, RegisterPrintFunction);
    }
}
void RegisterPrintAccumulatorsForTable(int16_t table) { RegisterAccumulatorTableCode(table, false, true); }

void AccumulatePrintRecord() {
    ProcessRecordLists* l = AggregateLists();
    if (!l) return;
    for (int32_t i = 0; i < l->printCount; ++i) {
        PrintAccumulator a = AccumulatorAt<PrintAccumulator>(l->printAccumulators, i);
        double v;
        if (!AccumulatorSourceValue(a.isField, a.field, a.table, a.name, &v)) {
            // A missing source must change nothing: 0 adds nothing to the sums, and an extreme's
            // own starting value cannot move one that has since gone below or above it.
            v = a.kind == 3 ? kPrintMinimumStart : a.kind == 4 ? kPrintMaximumStart : 0;
        }
        switch (a.kind) {
            case 0: a.value += v; break;
            case 1: a.value += v * v; break;
            case 3:
                if (v <= a.value) a.value = v;
                break;
            case 4:
                if (v >= a.value) a.value = v;
                break;
            default: break;
        }
        PutAccumulator(l->printAccumulators, i, a);
    }
}

// Returns the entry's index plus one, so that 0 can mean none; users take the one off again. The
// fields and names are compared by SameAccumulatorSource.
int32_t FindPrintAccumulator(uint8_t kind, int16_t field, int16_t table, int16_t level, const uint8_t* name) {
    ProcessRecordLists* l = AggregateLists();
    if (!l) return 0;
    int32_t found = 0;
    for (int32_t i = 0; i < l->printCount; ++i) {
        const PrintAccumulator a = AccumulatorAt<PrintAccumulator>(l->printAccumulators, i);
        if (a.kind == kind && a.level == level &&
            SameAccumulatorSource(a.isField, a.field, a.table, a.name, name, field, table)) {
            found = i + 1;
        }
    }
    return found;
}

double GetPrintAccumulator(uint8_t kind, int16_t field, int16_t table, const uint8_t* name) {
    const int32_t i = FindPrintAccumulator(kind, field, table, 0, name);
    return i ? AccumulatorAt<PrintAccumulator>(AggregateLists()->printAccumulators, i - 1).value : 0;
}

int16_t PrintAccumulatorCount() {
    ProcessRecordLists* l = AggregateLists();
    return l ? l->printCount : 0;
}

// The level sets the size of the block made by ResetBreakAccumulators, so it has to be set before
// that call. It is clamped to the levels an accumulator has room for.
void SetHighestBreakLevel(int16_t level) {
    if (ProcessRecordLists* l = AggregateLists())
        l->highestBreakLevel = std::clamp<int16_t>(level, 0, kBreakLevels - 1);
}

void ResetBreakAccumulators() {
    ProcessRecordLists* l = AggregateLists();
    if (!l) return;
    if (l->breakAccumulators) mac::DisposeHandle(l->breakAccumulators);
    l->breakAccumulators = 0;
    l->breakCount = 0;
    // Levels count from 0, so a highest level of 2 needs room for three. A new block starts
    // cleared; an existing one is resized and keeps its contents.
    const int32_t bytes = (l->highestBreakLevel + 1) * kBreakLevelWords * 2;
    if (!l->breakLevelBlock)
        l->breakLevelBlock = mac::NewHandleClear(bytes);
    else
        mac::SetHandleSize(l->breakLevelBlock, bytes);
    l->breakResetMark = 1;
}

void RegisterBreakAccumulators(const Handle* codes, int32_t count, int16_t defaultTable) {
    for (int32_t i = 0, n = count < 0 ? -count : count; i < n; ++i) {
        if (codes[i]) ScanAccumulatorCode(codes[i], defaultTable, RegisterBreakFunction);
    }
}
void RegisterBreakAccumulatorsForTable(int16_t table) { RegisterAccumulatorTableCode(table, true, false); }

void AccumulateBreakLevels(int16_t firstLevel) {
    ProcessRecordLists* l = AggregateLists();
    if (!l) return;
    l->breakResetMark = 0;
    const int16_t top = std::clamp<int16_t>(l->highestBreakLevel, 0, kBreakLevels - 1);
    for (int32_t i = 0; i < l->breakCount; ++i) {
        BreakAccumulator a = AccumulatorAt<BreakAccumulator>(l->breakAccumulators, i);
        // For a kind 0 accumulator with highest level 3, first level 2 and a new value of 5,
        // totals of 10, 8, 6, 4 become 10, 8, 0, 0 and then 15, 13, 5, 5. A first level above the
        // highest clears nothing.
        for (int32_t level = std::max<int16_t>(firstLevel, 0); level <= top; ++level) a.values[level] = 0;
        double v = 0;
        if (!AccumulatorSourceValue(a.isField, a.field, a.table, a.name, &v)) v = 0;
        if (a.kind == 0) {
            for (int32_t level = 0; level <= top; ++level) a.values[level] += v;
        }
        PutAccumulator(l->breakAccumulators, i, a);
    }
}

int32_t FindBreakAccumulator(uint8_t kind, int16_t field, int16_t table, const uint8_t* name) {
    ProcessRecordLists* l = AggregateLists();
    if (!l) return 0;
    int32_t found = 0;
    for (int32_t i = 0; i < l->breakCount; ++i) {
        const BreakAccumulator a = AccumulatorAt<BreakAccumulator>(l->breakAccumulators, i);
        if (a.kind == kind && SameAccumulatorSource(a.isField, a.field, a.table, a.name, name, field, table))
            found = i + 1;
    }
    return found;
}

double GetBreakAccumulator(uint8_t kind, int16_t field, int16_t table, int16_t level, const uint8_t* name) {
    // The level indexes the accumulator's fixed array, so it is tested before the lookup. The 0
    // returned for a bad level or an unknown accumulator cannot be told from a total of 0.
    if (level < 0 || level >= kBreakLevels) return 0;
    const int32_t i = FindBreakAccumulator(kind, field, table, name);
    return i ? AccumulatorAt<BreakAccumulator>(AggregateLists()->breakAccumulators, i - 1).values[level] : 0;
}

// Frees the lists and the level block of the current process and zeroes their handles, so a
// repeated call does nothing and a later registration starts a new list.
void DisposeAccumulators() {
    ProcessRecordLists* l = AggregateLists();
    if (!l) return;
    ResetPrintAccumulators();
    if (l->breakAccumulators) mac::DisposeHandle(l->breakAccumulators);
    if (l->breakLevelBlock) mac::DisposeHandle(l->breakLevelBlock);
    l->breakAccumulators = l->breakLevelBlock = 0;
    l->breakCount = 0;
}

// Drops the hooks only; the accumulators of the processes are left to DisposeAccumulators.
void ResetAggregates() { gAggregateHooks = AggregateHooks{}; }
