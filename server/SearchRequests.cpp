// The search, sort, index and array requests (see SearchRequests.h). A long
// operation runs inside the process's progress dial, which for a networked
// client sends the reply and the progress messages itself: its result then
// follows as raw data. A process without a dial answers with the reply.
#include "server/SearchRequests.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/cache/CacheProcess.h"
#include "engine/core/DateTimeText.h"
#include "engine/core/NumberText.h"
#include "engine/core/TableContexts.h"
#include "engine/index/IndexAccess.h"
#include "engine/index/IndexBuilding.h"
#include "engine/index/IndexChanges.h"
#include "engine/index/IndexKeys.h"
#include "engine/index/IndexOrder.h"
#include "engine/index/IndexSearch.h"
#include "engine/index/IndexingProcess.h"
#include "engine/process/Scheduler.h"
#include "engine/process/SchedulerControl.h"
#include "engine/query/AutomaticRelationsSelections.h"
#include "engine/query/DistinctValues.h"
#include "engine/query/Queries.h"
#include "engine/query/QueryLines.h"
#include "engine/records/CurrentRecord.h"
#include "engine/records/RecordAddressTables.h"
#include "engine/records/RecordStore.h"
#include "engine/records/TableEntries.h"
#include "engine/selection/ACVCritArray.h"
#include "engine/selection/EngineStop.h"
#include "engine/selection/RecordSets.h"
#include "engine/selection/Selections.h"
#include "engine/sort/SortCore.h"
#include "engine/sort/SortSelections.h"
#include "platform/toolbox/Memory.h"
#include "server/ClientTable.h"
#include "server/DataRequestSupport.h"
#include "server/ProgressDials.h"
#include "server/ArgumentReader.h"
#include "toolbox/streams/ExtendedReal.h"

namespace clientserver::searchrequests {

// Progress kinds whose default titles the dials show.
constexpr uint8_t kSearchProgressKind = 20;
constexpr uint8_t kSortProgressKind = 6;
constexpr uint8_t kRelationProgressKind = 23;
constexpr uint8_t kValuesProgressKind = 12;
// Code 36: a criterion line's table, field and operator (which sorts
// descending when it is 5) sit where clients put them, not where a query
// line has them.
constexpr size_t kCriterionTableAt = 4;
constexpr size_t kCriterionFieldAt = 6;
constexpr size_t kCriterionOperatorAt = 8;
constexpr uint8_t kDescendingOperator = 5;
// Code 79: the key record.
constexpr size_t kKeyRecordSize = 90;
// The key record's layout in bytes: the key text sits at 2 to 83 as a length byte followed by its
// characters, the table word at 86 and the field word at 88, which ends the record at 90.
constexpr size_t kKeyAt = 2;
constexpr size_t kKeyArea = 82;
constexpr size_t kKeyTableAt = 86;
constexpr size_t kKeyFieldAt = 88;
// Codes 47 and 48: a field below this stands for -10 minus it and asks
// for the wait.
constexpr int16_t kWaitingFieldBase = -10;
// Codes 91 and 92 give way to a connection this fresh after this long a run.
constexpr uint32_t kFreshConnectionTicks = 5;
constexpr uint32_t kRunBeforeGivingWay = 60;
// Both pauses are in scheduler ticks, the unit of the limits above, where 60 ticks make a second:
// 120 is two seconds and 60 is one.
constexpr uint32_t kSelectionToArraysPause = 120;
constexpr uint32_t kArraysToSelectionPause = 60;
// The kinds of the packed arrays that carry distinct values.
constexpr uint8_t kRealArrayKind = 14;
constexpr uint8_t kIntegerArrayKind = 15;
constexpr uint8_t kLongArrayKind = 16;
constexpr uint8_t kDateArrayKind = 17;
constexpr uint8_t kTextArrayKind = 18;

int16_t Self() { return int16_t(GetCurrentProcessNumber()); }

// The process's dial around a long operation. A networked client's dial
// sends the reply when it closes, carrying the error; the result then goes
// as raw data, and only when there was no error.
class ProgressReply {
public:
    // The constructor opens the dial, so a handler makes all its checks that refuse through
    // ReplyStatus first. Once a networked dial is open the reply goes out with its closing, and a
    // ReplyStatus after that would answer the request twice.
    explicit ProgressReply(uint8_t kind) {
        OpenProgress(nullptr, kind, 0);
        // The kind of dial is noted while it is open, because Answer needs it after Close. A
        // process without a dial gives a null pointer here, which the cast turns into false, so it
        // takes the plain reply path.
        fNetwork = dynamic_cast<ACadran_Reseau*>(CurrentProgressDial()) != nullptr;
    }
    // Covers a handler that leaves without calling Answer. After Answer the dial is already
    // closed, and fOpen turns this second Close into nothing.
    ~ProgressReply() { Close(); }
    ProgressReply(const ProgressReply&) = delete;
    ProgressReply& operator=(const ProgressReply&) = delete;

    // The answer: in API mode data is the reply's; over the network lead
    // goes first as a piece of its own, then data in pieces of at most
    // piece bytes (0: one piece).
    void Answer(const std::vector<uint8_t>& data, int16_t status, const std::vector<uint8_t>& lead = {},
                size_t piece = 0) {
        // The error must be in place before the dial closes: a networked dial takes it into the
        // reply it sends on closing. Set afterwards, the client would be told the outcome of some
        // earlier step.
        RecordErrors().lastError = status;
        Close();
        // Without a networked dial the lead is dropped: the reply carries its own data size, so a
        // length sent ahead has no use there.
        if (!fNetwork) {
            if (status != 0) return ReplyStatus(status);
            SendReply(data.data(), int32_t(data.size()), 0);
            return;
        }
        if (status != 0) return;
        if (!lead.empty()) SendReplyData(lead.data(), int32_t(lead.size()));
        // With no piece size the whole data is one step, raised to at least 1 so that the loop
        // always advances. Empty data sends nothing. For example, 2500 bytes in pieces of 1000 go
        // out as 1000, 1000 and 500.
        const size_t step = piece == 0 ? std::max<size_t>(data.size(), 1) : piece;
        for (size_t at = 0; at < data.size(); at += step)
            SendReplyData(data.data() + at, int32_t(std::min(step, data.size() - at)));
    }

private:
    void Close() {
        if (fOpen) CloseProgressDial();
        fOpen = false;
    }
    bool fNetwork = false;
    bool fOpen = true;
};

// Codes 91 and 92 give way, after a run of a second, to a client that has
// just connected.
class GivingWay {
public:
    explicit GivingWay(uint32_t pause) : fPause(pause), fLast(uint32_t(SchedulerTicks())) {}
    // Called after a record has been handled. It yields on each call, and sleeps for the pause
    // only when both limits are met: with the last pause at tick 1000, the clock at 1061 and a
    // connection at 1058, 61 is above 60 and 3 is below 5, so the process sleeps.
    void AfterRecord() {
        const uint32_t now = uint32_t(SchedulerTicks());
        // The differences are taken in unsigned arithmetic, so they stay right when the tick
        // counter wraps past its largest value.
        if (now - fLast > kRunBeforeGivingWay && now - Server().lastConnectionTick < kFreshConnectionTicks) {
            PutProcessToSleep(Self(), fPause);
            // The clock is read again after the sleep, so the time slept does not count towards
            // the next run.
            fLast = uint32_t(SchedulerTicks());
        }
        YieldAbsolute();
    }

private:
    uint32_t fPause;
    uint32_t fLast;
};

// --- queries

struct QueryHandles {
    Handle lines = 0;
    Handle paths = 0;
    // RunQuery receives the addresses of both handles, so what is freed here is whatever each
    // field holds at the end, on refusals as well as after a query. Zero marks a handle that was
    // not made.
    ~QueryHandles() {
        if (lines) mac::DisposeHandle(lines);
        if (paths) mac::DisposeHandle(paths);
    }
};

// Checks the request, copies its lines into handles, runs the query inside a dial and answers four
// long values: records found, records in the table, records in the selection and the selection's
// change counter. Zero lines are refused.
void SearchRequest(bool inSelection) {
    const ArgumentReader a = ArgumentReader::Current();
    if (!a.Has(4)) return ReplyStatus(kShortRequestData);
    const int16_t n = a.Word(0);
    const int16_t sentTable = a.Word(2);
    // The sign of the first word tells that argument entries may follow the lines; its size is the
    // number of lines. Thus -3 means three lines with a path entry for each, provided the length
    // agrees.
    const int32_t count = n < 0 ? -int32_t(n) : n;
    const size_t plain = 4 + size_t(count) * kQueryLineBytes;
    if (count == 0 || !a.Has(plain)) return ReplyStatus(kShortRequestData);
    const int16_t table = sentTable < 0 ? int16_t(-sentTable) : sentTable;
    if (!IsDataTable(table)) return ReplyStatus(kBadTableError);
    // Argument entries count only when they are exactly what came after
    // the lines; any other length is the plain form.
    const bool withPaths = n < 0 && a.Size() == plain + size_t(count) * kQueryPathBytes;
    QueryHandles h;
    h.lines = mac::NewHandle(count * kQueryLineBytes);
    // Cleared, because in the plain form nothing is copied into it and the query still receives
    // it: zeroed entries then stand for lines without arguments.
    h.paths = mac::NewHandleClear(count * kQueryPathBytes);
    if (h.lines == 0 || h.paths == 0) return ReplyStatus(kMemoryError);
    std::memcpy(mac::HandleData(h.lines), a.At(4, plain - 4), plain - 4);
    if (withPaths) std::memcpy(mac::HandleData(h.paths), a.At(plain, size_t(count) * 12), size_t(count) * 12);
    const QueryDescription q{table, StateTableDefinitions(table), h.lines, h.paths, int16_t(count)};
    // The lines come from the client, so they are checked as a whole before the query runs on
    // them, and before the dial opens, while a plain refusal can still be sent.
    if (CheckClientQueryLines(q) != 0) return ReplyStatus(kShortRequestData);
    QueryProcessOptions& o = CurrentQueryOptions();
    ProgressReply progress(kSearchProgressKind);
    o.inSelection = inSelection;
    RecordErrors().lastError = 0;
    int16_t lines = int16_t(count);
    RunQuery(table, false, &h.lines, &h.paths, &lines, 1, 0);
    // A status word of 1 means the query ran to its end. Otherwise the recorded error is answered,
    // or kNotServed when none was recorded, so that a query that stopped short is not reported as
    // a success.
    const int16_t status = StatusWord() == 1 ? int16_t(0) : (RecordErrors().lastError != 0 ? RecordErrors().lastError
                                                                                             : kNotServed);
    TableSelectionEntry* e = TableEntryOf(table);
    if (e == nullptr) return progress.Answer({}, kMemoryError);
    const QueryProcessOptions& after = CurrentQueryOptions();
    // A query may send its result elsewhere than to the selection. In that case the selection's
    // position is left alone, and the number found comes from the options' lastCount instead of
    // the selection's record count.
    if (after.destination == kQueryToSelection) e->currentPosition = 0;
    const int32_t found = after.destination == kQueryToSelection ? e->recordCount : after.lastCount;
    ReplyBytes out;
    out.Long(found).Long(CountTableRecords(table)).Long(e->recordCount).Long(int32_t(e->selectionChanges));
    progress.Answer(out.Vector(), status);
}

// --- sorts

bool WriteSortCriteria(TableSelectionEntry& e, int16_t table, const std::vector<SortCriterion>& criteria) {
    DisposeTableHandleList(table);
    if (e.sortList) mac::DisposeHandle(e.sortList);
    // The entry is emptied before the new block is asked for, so a failed allocation does not
    // leave it pointing at the list just disposed.
    e.sortList = 0;
    e.sortCount = 0;
    const Handle list = mac::NewHandleClear(int32_t(criteria.size() * sizeof(SortCriterion)));
    if (list == 0) return false;
    std::memcpy(mac::HandleData(list), criteria.data(), criteria.size() * sizeof(SortCriterion));
    e.sortList = list;
    e.sortCount = int16_t(criteria.size());
    return true;
}

// --- index keys

// The index of a plain field of the table, 0 when it has none.
int16_t IndexOf(int16_t table, int16_t field) {
    // An index that is still marked to be built counts as none, since searching it would miss
    // records. The callers use the result both as a yes or no and as the index number.
    FieldDefinition d{};
    if (!DataFieldOf(table, field, &d) || (d.attributes & kFieldIndexed) == 0 || (d.attributes & kFieldIndexToBuild))
        return 0;
    const int32_t index = FieldIndexNumber(StateTableDefinitions(table), field);
    const IndexEntry* entry = index > 0 ? GetIndexEntry(int16_t(index)) : nullptr;
    // A field can still be marked as indexed while its index entry is of the deleted type; such an
    // entry is refused too.
    return entry != nullptr && entry->keyType != kDeletedIndexType ? int16_t(index) : int16_t(0);
}

// A key given as text, in the value form of the field's type.
bool KeyValueOfText(uint8_t type, const uint8_t* text, FieldValue* out) {
    switch (FieldType(type)) {
        case FieldType::alpha:
        case FieldType::text:
            std::memcpy(out->alpha, text, size_t(std::min<uint8_t>(text[0], kMaxAlphaValueLength)) + 1);
            out->alpha[0] = std::min<uint8_t>(text[0], kMaxAlphaValueLength);
            return true;
        case FieldType::real: TextToReal(text, &out->real, true); return true;
        case FieldType::integer:
        case FieldType::boolean: {
            double d = 0;
            TextToReal(text, &d, true);
            out->word = int16_t(std::clamp(d, -32768.0, 32767.0));
            return true;
        }
        case FieldType::longInteger:
        case FieldType::time: {
            double d = 0;
            TextToReal(text, &d, true);
            out->number = int32_t(std::clamp(d, -2147483648.0, 2147483647.0));
            return true;
        }
        case FieldType::number8: {
            double d = 0;
            TextToReal(text, &d, true);
            // The limits lie just inside the 64-bit range, whose upper end of about 9.223e18 has
            // no exact double: clamping to the true maximum would round up to a value that no
            // longer fits.
            out->number8 = int64_t(std::clamp(d, -9.2e18, 9.2e18));
            return true;
        }
        case FieldType::date: return TextToDate(text, &out->date);
        default: return false;
    }
}

// --- distinct values

// The values as one packed array: kind, count, current element, then the
// elements from element 0 (empty) on.
std::vector<uint8_t> PackedArrayOf(uint8_t fieldType, const std::vector<IndexKeyRecord>& keys) {
    ReplyBytes out;
    uint8_t kind = kLongArrayKind;
    switch (FieldType(fieldType)) {
        case FieldType::alpha:
        case FieldType::text: kind = kTextArrayKind; break;
        case FieldType::real:
        // Packed arrays have no 64-bit kind here, so such values travel as reals. Above 2 to the
        // power 53 a double cannot hold each integer, and neighbouring values may become equal.
        case FieldType::number8: kind = kRealArrayKind; break;
        case FieldType::boolean:
        case FieldType::integer: kind = kIntegerArrayKind; break;
        case FieldType::date: kind = kDateArrayKind; break;
        default: kind = kLongArrayKind; break;
    }
    // The count leaves out element 0, although that element is written. For the long values 7 and
    // 9 the result is 9 header bytes with count 2, then 0, 7 and 9 as four bytes each, 21 bytes in
    // all.
    out.Byte(kind).Long(int32_t(keys.size())).Long(0);
    // Writes one element in the form of the chosen kind; a null key gives the empty element, which
    // is an empty text, a zero number or a date of three zero words.
    auto element = [&](const IndexKeyRecord* k) {
        switch (kind) {
            case kTextArrayKind: {
                const uint8_t n = k ? k->alpha[0] : 0;
                out.Word(int16_t(n));
                if (n > 0) out.Bytes(k->alpha + 1, n);
                break;
            }
            case kRealArrayKind: {
                // A 64-bit field has its key in the integer member and a real field in the real
                // member, so the field's type, not the array kind, decides which one is read.
                double d = k ? (fieldType == uint8_t(FieldType::number8) ? double(k->integer) : k->real) : 0.0;
                uint8_t ext[10];
                DoubleToExtended80(&d, ext);
                out.Bytes(ext, 10);
                break;
            }
            case kIntegerArrayKind: out.Word(k ? int16_t(k->integer) : int16_t(0)); break;
            case kDateArrayKind:
                for (int i = 0; i < 3; ++i) out.Word(k ? k->date[i] : int16_t(0));
                break;
            default: out.Long(k ? int32_t(k->integer) : 0); break;
        }
    };
    // Element 0 is written even when there are no values, so an empty result is still a complete
    // array.
    element(nullptr);
    for (const IndexKeyRecord& k : keys) element(&k);
    return std::move(out.Vector());
}

// The distinct values of the field over the selection; 0, or the error.
int16_t CollectDistinct(int16_t table, int16_t field, bool fromIndex, std::vector<uint8_t>* out) {
    FieldDefinition d{};
    DataFieldOf(table, field, &d);
    std::vector<IndexKeyRecord> keys;
    int16_t result = 0;
    if (fromIndex) {
        const int16_t index = IndexOf(table, field);
        if (index == 0 || !DistinctSelectionKeys(table, index, &keys)) result = kNoIndexError;
    } else {
        result = DistinctSelectionValues(table, field, &keys);
    }
    // A stop can end the collection early without an error, leaving only part of the values. They
    // are refused here, which is why the handlers clear the stop mark before they call: one left
    // from earlier work would spoil a good result.
    if (result == 0 && EngineStopRaised()) result = kNotServed;
    if (result != 0) return result;
    *out = PackedArrayOf(WireType(d.type), keys);
    return 0;
}

struct DistinctArguments {
    int16_t table = 0;
    int16_t field = 0;
    bool fromIndex = false;
};
// The arguments of codes 94 and 166: 0, or the status that refuses them.
int16_t ReadDistinctArguments(const ArgumentReader& a, DistinctArguments* out) {
    if (!a.Has(8)) return kShortRequestData;
    const int16_t sent = a.Word(0);
    out->table = sent < 0 ? int16_t(-sent) : sent;
    out->fromIndex = sent < 0;
    out->field = a.Word(2);
    if (!IsDataTable(out->table)) return kBadTableError;
    FieldDefinition d{};
    if (!DataFieldOf(out->table, out->field, &d)) return kBadFieldError;
    if (out->fromIndex && IndexOf(out->table, out->field) == 0) return kNoIndexError;
    return 0;
}

// --- arrays into records

// Converts a value of one wire type into a field's; false when no
// conversion leads from one to the other.
bool ConvertValue(FieldValue& v, uint8_t from, uint8_t to) {
    if (from == to) return true;
    auto isNumber = [](uint8_t t) {
        return t == uint8_t(FieldType::real) || t == uint8_t(FieldType::integer) ||
               t == uint8_t(FieldType::longInteger) || t == uint8_t(FieldType::time) ||
               t == uint8_t(FieldType::number8) || t == uint8_t(FieldType::boolean);
    };
    if (isNumber(from) && isNumber(to)) {
        // The source is read completely into d before the target member is written, so the result
        // does not depend on whether the members share storage.
        double d = 0;
        switch (FieldType(from)) {
            case FieldType::real: d = v.real; break;
            case FieldType::integer:
            case FieldType::boolean: d = v.word; break;
            case FieldType::number8: d = double(v.number8); break;
            default: d = v.number; break;
        }
        switch (FieldType(to)) {
            case FieldType::real: v.real = d; break;
            case FieldType::integer: v.word = int16_t(std::clamp(d, -32768.0, 32767.0)); break;
            // A boolean is not clamped like an integer: a value other than zero, 0.4 included,
            // becomes 1 where a cut to an integer would give 0.
            case FieldType::boolean: v.word = d != 0 ? 1 : 0; break;
            case FieldType::number8: v.number8 = int64_t(std::clamp(d, -9.2e18, 9.2e18)); break;
            default: v.number = int32_t(std::clamp(d, -2147483648.0, 2147483647.0)); break;
        }
        return true;
    }
    return false;
}

// One column of code 92's request: the type its values have on the wire, the type of the field
// they go to, and the length needed to read an alpha value.
struct ArrayColumn {
    int16_t field = 0;
    uint8_t valueType = 0;
    uint8_t fieldType = 0;
    int16_t alphaLength = 0;
};


void HandleSearch() { SearchRequest(false); }
void HandleSearchInSelection() { SearchRequest(true); }

// Looks up one key in the index of a field. A negative field word asks for the key as well: the
// reply is then the record number followed by the 82 bytes of the key area, 86 bytes in all,
// instead of the number alone.
void HandleFindKey() {
    const ArgumentReader a = ArgumentReader::Current();
    if (!a.Has(kKeyRecordSize)) return ReplyStatus(kShortRequestData);
    const int16_t table = a.Word(kKeyTableAt);
    const int16_t sentField = a.Word(kKeyFieldAt);
    const int16_t field = sentField < 0 ? int16_t(-sentField) : sentField;
    if (!IsDataTable(table)) return ReplyStatus(kBadTableError);
    FieldDefinition d{};
    if (!DataFieldOf(table, field, &d)) return ReplyStatus(kBadFieldError);
    // The length byte comes from the client and is checked before the key is used, so that a
    // length beyond what an alpha value can hold is refused instead of being cut short.
    if (a.Byte(kKeyAt) > kMaxAlphaValueLength) return ReplyStatus(kShortRequestData);
    const int16_t index = IndexOf(table, field);
    if (index == 0) return ReplyStatus(kNoIndexError);
    FieldValue value;
    if (!KeyValueOfText(WireType(d.type), a.At(kKeyAt, kKeyArea), &value)) return ReplyStatus(kFieldTypeError);
    if (!BeginTableIndexAccess(index)) return ReplyStatus(kNoIndexError);
    // The key must be built while the index access is open, as its type is taken from the index
    // being accessed. No return may be put between the beginning and the end of the access, or it
    // would stay open.
    SearchValue key = ScalarSearchValue(FieldIndexKey(value, CurrentIndexAccess().keyType));
    const int32_t record = SearchFieldIndex(&key, table, sentField < 0);
    EndTableIndexAccess();
    ReplyBytes out;
    out.Long(record);
    if (sentField < 0) {
        uint8_t area[kKeyArea] = {};
        std::memcpy(area, a.At(kKeyAt, kKeyArea), kKeyArea);
        // The area starts as the client's own key and is overwritten only when a record was found
        // through an alpha key. Otherwise the client gets back what it sent.
        if (record >= 0 && key.key.type == uint8_t(FieldType::alpha))
            std::memcpy(area, key.key.alpha, std::min<size_t>(size_t(key.key.alpha[0]) + 1, kKeyArea));
        out.Bytes(area, kKeyArea);
    }
    out.Send(0);
}

// Turns the lines into sort criteria, stores them with the table and sorts its selection by them.
// A bad line refuses the request before the criteria stored earlier are touched.
void HandleSort() {
    const ArgumentReader a = ArgumentReader::Current();
    if (!a.Has(4)) return ReplyStatus(kShortRequestData);
    const int16_t n = a.Word(0);
    const int16_t table = a.Word(2);
    if (n < 1 || !a.Has(4 + size_t(n) * kQueryLineBytes)) return ReplyStatus(kShortRequestData);
    if (!IsDataTable(table)) return ReplyStatus(kBadTableError);
    std::vector<SortCriterion> criteria;
    for (int16_t i = 0; i < n; ++i) {
        const size_t at = 4 + size_t(i) * kQueryLineBytes;
        SortCriterion c{};
        c.field = a.Word(at + kCriterionFieldAt);
        const int16_t lineTable = a.Word(at + kCriterionTableAt);
        // Within the criteria 0 stands for the table being sorted, so its own number is replaced
        // by 0 while another table's number is kept and checked.
        c.table = lineTable == table ? int16_t(0) : lineTable;
        c.ascending = a.Byte(at + kCriterionOperatorAt) == kDescendingOperator ? 0 : 1;
        c.isField = 1;
        FieldDefinition d{};
        if (c.table != 0 && !IsDataTable(c.table)) return ReplyStatus(kBadTableError);
        if (!DataFieldOf(c.table != 0 ? c.table : table, c.field, &d)) return ReplyStatus(kBadFieldError);
        criteria.push_back(c);
    }
    TableSelectionEntry* e = TableEntryOf(table);
    if (e == nullptr || !WriteSortCriteria(*e, table, criteria)) return ReplyStatus(kMemoryError);
    ProgressReply progress(kSortProgressKind);
    RecordErrors().lastError = 0;
    const bool sorted = SortSelection(table, false);
    // The entry is looked up again after the sort instead of trusting the earlier pointer, and the
    // position returns to the first record because the old one means nothing in the new order.
    if ((e = TableEntryOf(table)) != nullptr) e->currentPosition = 0;
    const int16_t status = sorted ? int16_t(0) : (RecordErrors().lastError != 0 ? RecordErrors().lastError : kNotServed);
    progress.Answer({}, status);
}

// Builds a selection in the second table from the first one's. The counts in the answer describe
// the second table, and they reach the client only when the relation succeeded; a failure without
// a recorded error is answered as a missing relation.
void HandleJoin() {
    const ArgumentReader a = ArgumentReader::Current();
    if (!a.Has(4)) return ReplyStatus(kShortRequestData);
    const int16_t from = a.Word(0);
    const int16_t to = a.Word(2);
    if (!IsDataTable(from) || !IsDataTable(to)) return ReplyStatus(kBadTableError);
    ProgressReply progress(kRelationProgressKind);
    RecordErrors().lastError = 0;
    const bool joined = RelateOneSelection(from, to);
    const int16_t status = joined ? int16_t(0) : (RecordErrors().lastError != 0 ? RecordErrors().lastError
                                                                                : kNoRelationError);
    const TableSelectionEntry* e = TableEntryOf(to);
    ReplyBytes out;
    out.Long(e ? e->recordCount : 0).Long(CountTableRecords(to)).Long(e ? int32_t(e->selectionChanges) : 0);
    progress.Answer(out.Vector(), status);
}

// This request opens no dial, so its result goes out as a plain status. The checks use the table
// number without its sign.
void HandleScanIndex() {
    const ArgumentReader a = ArgumentReader::Current();
    if (!a.Has(8)) return ReplyStatus(kShortRequestData);
    const int32_t count = a.Long(0);
    const int16_t sent = a.Word(4);
    const int16_t field = a.Word(6);
    const int16_t table = sent < 0 ? int16_t(-sent) : sent;
    if (!IsDataTable(table)) return ReplyStatus(kBadTableError);
    FieldDefinition d{};
    if (!DataFieldOf(table, field, &d)) return ReplyStatus(kBadFieldError);
    if (IndexOf(table, field) == 0) return ReplyStatus(kNoIndexError);
    if (count < 0) return ReplyStatus(kShortRequestData);
    RecordErrors().lastError = 0;
    // The table word is passed with its sign, which the scan interprets; the selection entry
    // belongs to the unsigned number.
    if (ScanIndex(sent, field, count)) {
        if (TableSelectionEntry* e = TableEntryOf(table)) e->currentPosition = 0;
        return ReplyStatus(0);
    }
    ReplyStatus(RecordErrors().lastError != 0 ? RecordErrors().lastError : kNoIndexError);
}

// The first word of the request is not read: the field is the second word and the table the third.
// The answer is a status without data.
void HandleRelatedSelection() {
    const ArgumentReader a = ArgumentReader::Current();
    if (!a.Has(6)) return ReplyStatus(kShortRequestData);
    const int16_t field = a.Word(2);
    const int16_t table = a.Word(4);
    if (!IsDataTable(table)) return ReplyStatus(kBadTableError);
    FieldDefinition d{};
    if (!DataFieldOf(table, field, &d)) return ReplyStatus(kBadFieldError);
    ProgressReply progress(kRelationProgressKind);
    RecordErrors().lastError = 0;
    progress.Answer({}, RelateManySelection(table, field));
}

void HandleDistinctValuesOld() {
    const ArgumentReader a = ArgumentReader::Current();
    DistinctArguments d;
    if (const int16_t refused = ReadDistinctArguments(a, &d); refused != 0) return ReplyStatus(refused);
    ProgressReply progress(kValuesProgressKind);
    ClearEngineStop();
    std::vector<uint8_t> values;
    // The index is used whatever the sign of the table word. The argument check looks for an index
    // only when the sign is negative, so for a positive table the missing index is found out here
    // and becomes an ordinary collection error.
    const int16_t error = CollectDistinct(d.table, d.field, true, &values);
    // Over the network a failed collection answers its error in place of
    // the length.
    const ClientProcessState* p = CurrentClientState();
    if (error != 0 && p != nullptr && p->apiMode) return progress.Answer({}, error);
    ReplyBytes lead;
    lead.Long(error != 0 ? int32_t(error) : int32_t(values.size()));
    progress.Answer(values, 0, lead.Vector(), size_t(kStreamPieceBytes));
}

void HandleDistinctValues() {
    const ArgumentReader a = ArgumentReader::Current();
    DistinctArguments d;
    if (const int16_t refused = ReadDistinctArguments(a, &d); refused != 0) return ReplyStatus(refused);
    ProgressReply progress(kValuesProgressKind);
    ClearEngineStop();
    std::vector<uint8_t> values;
    const int16_t error = CollectDistinct(d.table, d.field, d.fromIndex, &values);
    // Here a failure travels as the status of the reply, and over the network no length and no
    // data follow it. On success the length goes first, then the array in pieces.
    if (error != 0) return progress.Answer({}, error);
    ReplyBytes lead;
    lead.Long(int32_t(values.size()));
    progress.Answer(values, 0, lead.Vector(), size_t(kStreamPieceBytes));
}

// Reads field values from the selected records and sends the number of records, then the values
// record by record, the columns in the order requested. A negative table word adds a first and a
// last position behind the column pairs.
void HandleSelectionToArrays() {
    const ArgumentReader a = ArgumentReader::Current();
    if (!a.Has(4)) return ReplyStatus(kShortRequestData);
    const int16_t n = a.Word(0);
    const int16_t sent = a.Word(2);
    const int16_t table = sent < 0 ? int16_t(-sent) : sent;
    // A negative count is taken as 0 here so that the size does not wrap before the next line
    // refuses it. With three columns the pairs end at 16; a range needs 8 more bytes, so 24 in
    // all.
    const size_t pairsEnd = 4 + size_t(std::max<int16_t>(n, 0)) * 4;
    if (n < 0 || !a.Has(pairsEnd + (sent < 0 ? 8 : 0))) return ReplyStatus(kShortRequestData);
    if (!IsDataTable(table)) return ReplyStatus(kBadTableError);
    struct Column {
        int16_t table, field;
    };
    std::vector<Column> columns;
    for (int16_t i = 0; i < n; ++i) {
        Column c{a.Word(4 + size_t(i) * 4), a.Word(6 + size_t(i) * 4)};
        if (c.table == 0) c.table = table;
        if (!IsDataTable(c.table)) return ReplyStatus(kBadTableError);
        FieldDefinition d{};
        if (!DataFieldOf(c.table, c.field, &d)) return ReplyStatus(kBadFieldError);
        columns.push_back(c);
    }
    TableSelectionEntry* e = TableEntryOf(table);
    if (e == nullptr) return ReplyStatus(kMemoryError);
    int32_t first = 0, last = e->recordCount - 1;
    if (sent < 0) {
        // The range is cut to the selection: positions 10 to 500 of 200 records become 10 to 199.
        // A range that is empty after this sends a count of 0 and no values.
        first = std::max(first, a.Long(pairsEnd));
        last = std::min(last, a.Long(pairsEnd + 4));
    }
    // Tells the record load whether a column belongs to another table, whose record must then be
    // current too.
    const bool others = std::any_of(columns.begin(), columns.end(), [&](const Column& c) { return c.table != table; });
    ReplyBytes values;
    int32_t records = 0;
    GivingWay giving(kSelectionToArraysPause);
    const uint8_t savedReadOnly = e->readOnlyLoad;
    for (int32_t position = first; position <= last; ++position) {
        const int32_t record = GetSelectedRecordNumber(position, table);
        if (record < 0) break;
        // The records are only read, so they are loaded with the read-only mark. The entry is
        // looked up anew on each round, and the value found before the loop is put back after it.
        if ((e = TableEntryOf(table)) != nullptr) e->readOnlyLoad = 1;
        LoadRecordAsCurrent(record, table, others, false, 0, 0, 0);
        e = TableEntryOf(table);
        // A record that could not be loaded is left out whole, count included. Adding some of its
        // values would shift the rows that follow.
        if (e == nullptr || !e->loaded || e->currentRecord != record) continue;
        for (const Column& c : columns) {
            // A column of another table reads that table's current record. When none is loaded a
            // zero handle is passed, so that the column still takes its turn in the row.
            const TableSelectionEntry* owner = TableEntryOf(c.table);
            AppendFieldValue(values, StateTableDefinitions(c.table),
                             owner != nullptr && owner->loaded ? owner->recordBuffer : Handle(0), c.field, false);
        }
        ++records;
        giving.AfterRecord();
    }
    if ((e = TableEntryOf(table)) != nullptr) {
        e->readOnlyLoad = savedReadOnly;
        UnloadCurrentRecord(table);
    }
    // The count has to come before the values, yet it is known only when the loop is done. That is
    // why the values are gathered in memory first and sent in pieces afterwards.
    ReplyLongValue(records, 0);
    const std::vector<uint8_t>& bytes = values.Vector();
    for (size_t at = 0; at < bytes.size(); at += size_t(kStreamPieceBytes))
        SendReplyData(bytes.data() + at, int32_t(std::min(size_t(kStreamPieceBytes), bytes.size() - at)));
}

// Writes rows of values into the selection: row r goes to the record at position r, and rows
// beyond the end become new records added to the selection. The status is the first store error;
// locked records are skipped and end up in the locked set instead.
void HandleArraysToSelection() {
    const ArgumentReader a = ArgumentReader::Current();
    if (!a.Has(4)) return ReplyStatus(kShortRequestData);
    const int16_t n = a.Word(0);
    const int16_t table = a.Word(2);
    const size_t rowsAt = 4 + size_t(std::max<int16_t>(n, 0)) * 6;
    if (n < 1 || !a.Has(rowsAt + 4)) return ReplyStatus(kShortRequestData);
    if (WritesRefused()) return ReplyStatus(kReadOnlyDataError);
    if (!IsDataTable(table)) return ReplyStatus(kBadTableError);
    std::vector<ArrayColumn> columns;
    for (int16_t i = 0; i < n; ++i) {
        const size_t at = 4 + size_t(i) * 6;
        const int16_t columnTable = a.Word(at);
        if (columnTable != 0 && columnTable != table) return ReplyStatus(kBadTableError);
        ArrayColumn c;
        c.field = a.Word(at + 2);
        c.valueType = uint8_t(a.Word(at + 4));
        FieldDefinition d{};
        if (!DataFieldOf(table, c.field, &d)) return ReplyStatus(kBadFieldError);
        c.fieldType = WireType(d.type);
        c.alphaLength = d.alphaLength;
        FieldValue probe;
        // The probe tries the pair of types without a real value, so an impossible conversion is
        // refused before any row is read. Subtables need a test of their own, since equal types
        // count as convertible.
        if (c.fieldType == uint8_t(FieldType::subtable) || !ConvertValue(probe, c.valueType, c.fieldType))
            return ReplyStatus(kFieldTypeError);
        columns.push_back(c);
    }
    const int32_t rows = a.Long(rowsAt);
    if (rows < 0) return ReplyStatus(kShortRequestData);
    // Every row is read (and so checked) before a record changes.
    std::vector<FieldAssignments> values(size_t(std::min<int64_t>(rows, int64_t(a.Size()))));
    size_t at = rowsAt + 4;
    for (int32_t r = 0; r < rows; ++r) {
        // The slots are limited by the request's size, so a wrong row count cannot claim a huge
        // block: a request of 200 bytes announcing a million rows gets 200 slots and is refused at
        // row 201 at the latest.
        if (size_t(r) >= values.size()) return ReplyStatus(kShortRequestData);
        for (const ArrayColumn& c : columns) {
            FieldAssignment f;
            f.field = c.field;
            f.type = c.fieldType;
            size_t used = 0;
            int16_t error = 0;
            const int16_t length = c.valueType == uint8_t(FieldType::alpha) ? c.alphaLength : int16_t(0);
            if (!ReadWireValue(a, at, c.valueType, length, &f.value, &used, &error)) return ReplyStatus(error);
            at += used;
            f.hasValue = true;
            // The result needs no test, because the same pair of types was accepted with the probe
            // above.
            ConvertValue(f.value, c.valueType, c.fieldType);
            values[size_t(r)].entries.push_back(f);
        }
    }
    const Handle definitions = StateTableDefinitions(table);
    std::vector<int32_t> locked;
    int16_t firstError = 0;
    GivingWay giving(kArraysToSelectionPause);
    for (int32_t r = 0; r < rows; ++r) {
        TableSelectionEntry* e = TableEntryOf(table);
        if (e == nullptr) return ReplyStatus(kMemoryError);
        // The count is read afresh for each row because new records make it grow. With 3 selected
        // records and 5 rows, rows 0 to 2 rewrite records, row 3 adds one and makes the count 4,
        // and row 4 again lies past the end.
        const bool existing = r < e->recordCount;
        const int32_t record = existing ? GetSelectedRecordNumber(r, table) : kNewRecord;
        LoadRecordAsCurrent(record, table, false, false, 0, 0, 0);
        e = TableEntryOf(table);
        if (e == nullptr || !e->loaded || e->recordBuffer == 0) continue;
        if (existing && e->lockedElsewhere) {
            locked.push_back(record);
            continue;
        }
        values[size_t(r)].ApplyTo(definitions, e->recordBuffer);
        e->modified = 1;
        // An error left by an earlier row would otherwise be taken for a failure of this one.
        ClearStoreError();
        SaveCurrentRecord(table, false);
        e = TableEntryOf(table);
        if (StoreFailed()) {
            // The first error is kept and the remaining rows are still tried, so an error status
            // does not mean that nothing was written.
            if (firstError == 0) firstError = LastStoreError() != 0 ? LastStoreError() : kNotServed;
            // A negative number means a new record that got no place in the store; it is dropped
            // so that it does not stay behind as the current record.
            if (e != nullptr && e->loaded && e->currentRecord < 0) UnloadCurrentRecord(table);
        } else if (!existing && e != nullptr && e->currentRecord >= 0) {
            const int32_t count = e->recordCount;
            // The record number is copied before the selection is resized, as the entry may not be
            // relied on after that. The new record takes the position just freed at the end, whose
            // index is the old count.
            const int32_t stored = e->currentRecord;
            ResizeSelection(table, count + 1);
            SetSelectedRecordNumber(count, table, stored);
        }
        giving.AfterRecord();
    }
    UnloadCurrentRecord(table);
    // Called also when no record was locked, with a null list and a count of 0, so the set
    // reflects this request and not an earlier one.
    UpdateLockedSet(table, locked.empty() ? nullptr : locked.data(), int32_t(locked.size()));
    ReplyStatus(firstError);
}

// --- the array requests of a process in API mode

// The request's data as a block the transfer list reads.
class RequestBlock {
public:
    // Copies the request's data into a block of its own, so the transfer list does not work on the
    // process's buffer. Get returns 0 when there was no memory, which the handlers test before
    // they read.
    RequestBlock() {
        const ClientProcessState* p = CurrentClientState();
        const std::vector<uint8_t> none;
        const std::vector<uint8_t>& data = p != nullptr ? p->requestData : none;
        fHandle = mac::NewHandle(int32_t(data.size()));
        if (fHandle != 0 && !data.empty()) std::memcpy(mac::HandleData(fHandle), data.data(), data.size());
    }
    ~RequestBlock() {
        if (fHandle != 0) mac::DisposeHandle(fHandle);
    }
    RequestBlock(const RequestBlock&) = delete;
    RequestBlock& operator=(const RequestBlock&) = delete;
    Handle Get() const { return fHandle; }

private:
    Handle fHandle = 0;
};

// The list's values freed whatever way the request ends.
class TransferList {
public:
    explicit TransferList(int16_t table) : fList(table) {}
    // In both handlers the list is declared after the request block, so its values are freed
    // before the block they were read from.
    ~TransferList() { fList.FreeValues(); }
    TransferList(const TransferList&) = delete;
    TransferList& operator=(const TransferList&) = delete;
    ACVCritArray& operator*() { return fList; }
    ACVCritArray* operator->() { return &fList; }

private:
    ACVCritArray fList;
};

// A column's table (0: the request's) and field, checked.
int16_t CheckColumn(int16_t table, int16_t columnTable, int16_t field, bool recordNumberAllowed) {
    if (columnTable != 0 && !IsDataTable(columnTable)) return kBadTableError;
    FieldDefinition d{};
    if (field == 0 && recordNumberAllowed) return 0;
    if (!DataFieldOf(columnTable != 0 ? columnTable : table, field, &d)) return kBadFieldError;
    return 0;
}

// Differs from the plain test of the other handlers in that a process inside a transaction is let
// through.
bool ReadOnlyOutsideTransaction() { return WritesRefused() && !InTransaction(); }

// 91: the description message: first and last position, the table, the
// columns (table, field, array kind, string length).
void HandleSelectionToArraysApi() {
    if (ReadOnlyOutsideTransaction()) return ReplyStatus(kReadOnlyDataError);
    const ArgumentReader a = ArgumentReader::Current();
    if (!a.Has(size_t(kDescriptionRequestMinimum))) return ReplyStatus(kShortRequestData);
    const int16_t table = a.Word(8);
    const int16_t n = a.Word(10);
    if (n < 0 || !a.Has(12 + size_t(n) * kDescriptionEntryBytes)) return ReplyStatus(kShortRequestData);
    if (!IsDataTable(table)) return ReplyStatus(kBadTableError);
    // The columns are checked here in the raw request, before the list is built from it: the
    // entries start at byte 12, after the two positions, the table and the count.
    for (int16_t i = 0; i < n; ++i) {
        const size_t at = 12 + size_t(i) * kDescriptionEntryBytes;
        if (const int16_t refused = CheckColumn(table, a.Word(at), a.Word(at + 2), true); refused != 0)
            return ReplyStatus(refused);
        const int16_t kind = a.Word(at + 4);
        if (kind != kNoArrayElementType && !lang::IsArrayKind(uint8_t(kind))) return ReplyStatus(kFieldTypeError);
    }
    RequestBlock request;
    if (request.Get() == 0) return ReplyStatus(kMemoryError);
    TransferList list(table);
    // An empty range until the request has been read: with the last position below the first, no
    // record is covered.
    int32_t first = 0, last = -1;
    RecordErrors().lastError = 0;
    list->ReadDescriptionRequest(request.Get(), &first, &last);
    if (RecordErrors().lastError != 0) return ReplyStatus(RecordErrors().lastError);
    list->ApplyRange(first, last, true);
    // The error is noted before the reply is built, so that it is the outcome of reading the
    // records. It goes out together with the values and does not replace them.
    const int16_t error = RecordErrors().lastError;
    const Handle reply = list->WriteValuesReply(true);
    if (reply == 0) return ReplyStatus(kMemoryError);
    SendReply(mac::HandleData(reply), mac::GetHandleSize(reply), error);
    mac::DisposeHandle(reply);
}

// 92: the values message: the column count, the table, a word, the
// columns (table, field), then one array value a column.
void HandleArraysToSelectionApi() {
    if (ReadOnlyOutsideTransaction()) return ReplyStatus(kReadOnlyDataError);
    const ArgumentReader a = ArgumentReader::Current();
    if (!a.Has(size_t(kValuesRequestMinimum))) return ReplyStatus(kShortRequestData);
    const int16_t n = a.Word(0);
    const int16_t table = a.Word(2);
    // The header takes 6 bytes and a column 4, so with two columns the pairs start at 6 and 10 and
    // the array values at 14.
    if (n < 0 || !a.Has(6 + size_t(n) * 4)) return ReplyStatus(kShortRequestData);
    if (!IsDataTable(table)) return ReplyStatus(kBadTableError);
    for (int16_t i = 0; i < n; ++i) {
        const int16_t columnTable = a.Word(6 + size_t(i) * 4);
        // Arrays are written into the records of the request's table only.
        if (columnTable != 0 && columnTable != table) return ReplyStatus(kBadTableError);
        if (const int16_t refused = CheckColumn(table, columnTable, a.Word(8 + size_t(i) * 4), false); refused != 0)
            return ReplyStatus(refused);
    }
    RequestBlock request;
    if (request.Get() == 0) return ReplyStatus(kMemoryError);
    TransferList list(table);
    int16_t word = 0;
    RecordErrors().lastError = 0;
    list->ReadValuesRequest(request.Get(), &word);
    // A value that could not be read leaves its column and the rest
    // unbound: nothing is written.
    for (int32_t i = 0; i < list->Count(); ++i)
        if (!list->Entry(i).bound)
            return ReplyStatus(RecordErrors().lastError != 0 ? RecordErrors().lastError : kShortRequestData);
    // A list shorter than the announced columns would pass the test above, as it looks only at
    // entries that exist. Writing it would leave columns out without telling the client.
    if (list->Count() != n) return ReplyStatus(kMemoryError);
    list->ArraysToSelection(true);
    ReplyStatus(RecordErrors().lastError);
}

// The flush is marked as due before the cache process is woken, so that it finds the work when it
// runs. The answer does not wait for the flush to end, and it is 0 also when writes are refused
// and nothing was asked for.
void HandleFlushCache() {
    if (!WritesRefused()) {
        MakeCacheFlushDue();
        WakeCacheProcess();
        YieldAbsolute();
    }
    ReplyStatus(0);
}


struct IndexFieldArgument {
    int16_t table = 0;
    int16_t field = 0;
    bool wait = false;
};
// The table and field of codes 47, 48 and 115; 0, or the refusal.
int16_t ReadIndexField(const ArgumentReader& a, size_t need, IndexFieldArgument* out) {
    if (!a.Has(need)) return kShortRequestData;
    out->table = a.Word(0);
    int16_t field = a.Word(2);
    // For example, -13 gives -10 + 13 = 3: field 3 with the wait. Values from -10 to 0 are not
    // decoded and go to the field check as they are.
    if (field < kWaitingFieldBase) {
        field = int16_t(kWaitingFieldBase - field);
        out->wait = true;
    }
    out->field = field;
    if (!IsDataTable(out->table)) return kBadTableError;
    FieldDefinition d{};
    if (!DataFieldOf(out->table, out->field, &d)) return kBadFieldError;
    return 0;
}

// The field comes first in the path and the table second, the reverse of the order in the
// requests.
IndexFieldPath PathOf(int16_t table, int16_t field) {
    IndexFieldPath path;
    path.words[0] = field;
    path.words[1] = table;
    return path;
}

// A field below -10 asks the handler to let the server window run once
// before it answers: the window process takes the refresh mark when it
// runs. (The build itself goes on after the answer: it waits for the
// records the client may still lock.)
void WaitForServerWindow(bool wait) {
    if (!wait) return;
    ServerGlobals& server = Server();
    // The mark is set before the window process is woken; in the other order it could run, find
    // nothing to do and leave this process waiting.
    server.windowRefresh[0] = 1;
    if (server.windowProcess > 0) PutProcessToSleep(server.windowProcess, 0);
    YieldAbsolute();
    // Besides the mark, the loop watches that the server runs and that the window process exists
    // and lives. Without these tests the client would wait for ever for a window that is gone.
    while (server.windowRefresh[0] != 0 && server.running && server.windowProcess > 0 &&
           IsProcessAlive(server.windowProcess))
        YieldAbsolute();
}

// Compares the path alone, so a request of another kind for the same field counts as waiting too.
bool IndexRequestWaiting(const IndexFieldPath& path) {
    for (const IndexRequest& r : IndexRequests())
        if (SameFieldPath(r.path, path)) return true;
    return false;
}


// Queues the building of an index and answers without waiting for it to be built: 0 means
// accepted, or that the field already has an index. A field whose type cannot be indexed is
// refused.
void HandleCreateIndex() {
    const ArgumentReader a = ArgumentReader::Current();
    IndexFieldArgument f;
    if (const int16_t refused = ReadIndexField(a, 8, &f); refused != 0) return ReplyStatus(refused);
    FieldDefinition d{};
    DataFieldOf(f.table, f.field, &d);
    if (!IndexableFieldType(d.type)) return ReplyStatus(kFieldTypeError);
    if (IndexOf(f.table, f.field) != 0) return ReplyStatus(0);
    const IndexFieldPath path = PathOf(f.table, f.field);
    // An index still to be built is not reported by IndexOf, so a repeated request gets this far;
    // the look at the queue keeps it from being added twice. The indexing process is started
    // either way.
    if (!IndexRequestWaiting(path)) {
        IndexRequest request;
        request.path = path;
        request.kind = kCreateIndexRequest;
        QueueIndexRequest(request);
    }
    StartIndexingProcess();
    WaitForServerWindow(f.wait);
    ReplyStatus(0);
}

// Dropping an index that does not exist answers 0 like a real removal, so a client may repeat the
// request.
void HandleDropIndex() {
    const ArgumentReader a = ArgumentReader::Current();
    IndexFieldArgument f;
    if (const int16_t refused = ReadIndexField(a, 4, &f); refused != 0) return ReplyStatus(refused);
    if (IndexOf(f.table, f.field) != 0) RemoveIndexesOfField(PathOf(f.table, f.field));
    WaitForServerWindow(f.wait);
    ReplyStatus(0);
}

void HandleRemoveIndexBeingBuilt() {
    const ArgumentReader a = ArgumentReader::Current();
    IndexFieldArgument f;
    if (const int16_t refused = ReadIndexField(a, 4, &f); refused != 0) return ReplyStatus(refused);
    const std::vector<IndexRequest>& queue = IndexRequests();
    // Only the front of the queue can be the build in progress, and it must be running and for
    // this very field. Otherwise indexing goes on, since stopping it would end the build of
    // another field, and the answer is still 0.
    if (!queue.empty() && queue.front().kind == kCreateRunning && SameFieldPath(queue.front().path, PathOf(f.table, f.field)))
        StopIndexing();
    ReplyStatus(0);
}

}  // namespace clientserver::searchrequests
