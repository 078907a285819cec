// Transactions, sequence numbers, aggregates, the list display and the
// process settings of a client, and the server's small answers.
#include "server/TransactionRequests.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "backup/journal/BackupProcess.h"
#include "backup/log/LogFile.h"
#include "backup/log/LogWriter.h"
#include "database/datafile/DataSegments.h"
#include "design/transactions/ProcessTransactions.h"
#include "engine/cache/CacheProcess.h"
#include "engine/cache/CacheZone.h"
#include "engine/core/DataSegmentIO.h"
#include "engine/core/RecordLocks.h"
#include "engine/index/IndexKeys.h"
#include "engine/index/IndexingProcess.h"
#include "engine/process/Scheduler.h"
#include "engine/query/AutomaticRelations.h"
#include "engine/query/AutomaticRelationsSelections.h"
#include "engine/query/QueryIndexPhase.h"
#include "engine/records/CurrentRecord.h"
#include "engine/records/RecordAddressTables.h"
#include "engine/records/RecordBuffers.h"
#include "engine/records/TableDefinition.h"
#include "engine/records/TableEntries.h"
#include "engine/resources/PseudoResManager.h"
#include "engine/selection/Aggregates.h"
#include "engine/selection/BitTables.h"
#include "engine/selection/Selections.h"
#include "engine/selection/UserSets.h"
#include "platform/toolbox/Calendar.h"
#include "platform/toolbox/FourCharCode.h"
#include "server/ClientTable.h"
#include "server/ReplyPath.h"
#include "server/SharedRequestRoutines.h"
#include "toolbox/streams/ExtendedReal.h"

namespace clientserver {

namespace transaction_requests {

// The standing processes of the server that the process count leaves out.
constexpr int32_t kServerOwnProcesses = 3;
// The request data of an aggregate: field, table, start value, record.
constexpr size_t kAggregateRequestSize = 18;
// Of the list display: column count, table, first position, count.
constexpr size_t kDisplayRequestHeader = 12;
// Of the 20-byte automatic-relation request.
constexpr size_t kRelationFlagsSize = 2;
constexpr size_t kRelationPathSize = 20;
constexpr size_t kQueryDestinationSize = 132;
// The value kind of a picture column of the display.
constexpr uint8_t kPictureColumnKind = 10;

// Reals travel in the 10-byte extended form, the same in which an aggregate's start value arrives.
void ReplyExtended(double value) {
    uint8_t ext[10] = {};
    DoubleToExtended80(&value, ext);
    SendReply(ext, 10, 0);
}

// A table named by its number or its negative (the sequence requests).
int16_t TableOfSigned(int16_t table) { return int16_t(table < 0 ? -table : table); }

// The value a validation gives a table's current record: none, a new
// record, or one of its records.
bool IsCurrentRecordValue(int16_t table, int32_t value) {
    // The two special values are settled first, so only what should be a real record number
    // reaches CheckRequestRecord.
    return value == kNoRecord || value == kNewRecord || CheckRequestRecord(table, value) == 0;
}

// The record an aggregate leaves out: none, a new record, or one of its own.
bool IsExcludedRecordValue(int16_t table, int32_t value) { return IsCurrentRecordValue(table, value); }

// Time counts as a number here; date, boolean, text and the rest do not, and an aggregate over
// them is refused.
bool IsNumericFieldType(uint8_t type) {
    switch (FieldType(type)) {
        case FieldType::real:
        case FieldType::integer:
        case FieldType::longInteger:
        case FieldType::time:
        case FieldType::number8: return true;
        default: return false;
    }
}

// An index still waiting to be built does not count, even if the field is marked as indexed.
bool IsIndexedForAggregate(const FieldDefinition& field) {
    return (field.attributes & kFieldIndexed) != 0 && (field.attributes & kFieldIndexToBuild) == 0 &&
           field.indexNumber != kNoIndexNumber;
}

// Sets the table's current record to the value a validation sent,
// releasing a record loaded that is not that one.
void SetCurrentRecordNumber(int16_t table, int32_t value, bool keepLocked, bool setFlag) {
    // Unloading takes the table's number negated. If the record already loaded is the one sent, it
    // stays loaded.
    TableSelectionEntry* e = TableEntryOf(table);
    if (e == nullptr) return;
    if (e->loaded && e->currentRecord != value) UnloadCurrentRecord(int16_t(-table));
    // The entry is looked up again because the pointer is not relied on across the unload.
    e = TableEntryOf(table);
    if (e == nullptr) return;
    e->currentRecord = value;
    // Without the mark in the request the client said nothing about locks, so the flag keeps its
    // value.
    if (setFlag) e->keepLocked = keepLocked ? 1 : 0;
}

// --- the list display

struct DisplayColumn {
    // kind is what the client was told at the start of the reply; each row compares it with the
    // field's present kind, as the field may change while rows are being gathered.
    int16_t table = 0;
    int16_t field = 0;
    uint8_t kind = 0;
};

// Only pictures get a number of their own for the display; the other types go out under their type
// number.
uint8_t ColumnKind(uint8_t type) {
    return type == uint8_t(FieldType::picture) ? kPictureColumnKind : type;
}

// Writes a 4-byte length and then the bytes. A missing handle or an unusable size is written as
// length 0, so the client can still find the next value.
void AppendOutsideData(GrowingBuffer& out, Handle handle, bool text) {
    int32_t size = 0;
    const uint8_t* bytes = nullptr;
    if (handle != 0) {
        // Text is measured as a record block, pictures and blobs as cache handles.
        size = text ? RecordBlockSize(handle) : GetCacheHandleSize(handle);
        bytes = CacheHandleData(handle);
    }
    if (bytes == nullptr || size < 0) size = 0;
    AppendLong(out, uint32_t(size));
    if (size > 0) AppendToGrowingBuffer(out, bytes, size);
}

// One column's value of the current record of its table; false when the
// field changed its kind since the display started.
bool AppendColumnValue(GrowingBuffer& out, const DisplayColumn& column) {
    FieldDefinition d;
    if (!RequestFieldDefinition(column.table, column.field, &d) || ColumnKind(d.type) != column.kind) return false;
    TableSelectionEntry* e = TableEntryOf(column.table);
    FieldValue v;
    // A column without a loaded record is not skipped: the value as declared is written below, so
    // the columns of the row stay in step.
    if (e != nullptr && e->loaded && e->recordBuffer != 0)
        GetRecordFieldValue(StateTableDefinitions(column.table), e->recordBuffer, column.field, &v);
    switch (FieldType(d.type)) {
        // The length byte goes along: "abc" takes 4 bytes.
        case FieldType::alpha: AppendToGrowingBuffer(out, v.alpha, int32_t(v.alpha[0]) + 1); break;
        case FieldType::real: AppendToGrowingBuffer(out, &v.real, 8); break;
        case FieldType::text: AppendOutsideData(out, v.handle, true); break;
        case FieldType::picture:
        case FieldType::olderPicture:
        case FieldType::blob: AppendOutsideData(out, v.handle, false); break;
        case FieldType::date: AppendToGrowingBuffer(out, &v.date, 6); break;
        case FieldType::boolean: {
            // The field's word is reduced to a single byte of 0 or 1.
            const uint8_t b = v.word != 0 ? 1 : 0;
            AppendToGrowingBuffer(out, &b, 1);
            break;
        }
        case FieldType::integer: AppendToGrowingBuffer(out, &v.word, 2); break;
        case FieldType::longInteger:
        case FieldType::time: AppendToGrowingBuffer(out, &v.number, 4); break;
        case FieldType::number8: AppendToGrowingBuffer(out, &v.number8, 8); break;
        default: break;
    }
    return true;
}

// Loads the record at a position of the table's selection without taking
// its lock, nor those of the records its relations make current.
void LoadForDisplay(int16_t table, int32_t position, const std::vector<int16_t>& tables) {
    // Holds the old flags in the order of tables. A table without an entry adds a 0 as well,
    // otherwise the indexes of the restoring loop would no longer match.
    std::vector<uint8_t> saved;
    for (const int16_t t : tables) {
        TableSelectionEntry* e = TableEntryOf(t);
        saved.push_back(e != nullptr ? e->readOnlyLoad : 0);
        if (e != nullptr) e->readOnlyLoad = 1;
    }
    // Positions count from 0 here, while the client's count from 1. A negative record number means
    // nothing to load, but the flags are still put back below.
    const int32_t record = GetSelectedRecordNumber(position, table);
    if (record >= 0) LoadRecordAsCurrent(record, table, true, false, 0, 0, 0);
    for (size_t i = 0; i < tables.size(); ++i)
        if (TableSelectionEntry* e = TableEntryOf(tables[i])) e->readOnlyLoad = saved[i];
}

}  // namespace transaction_requests

using namespace transaction_requests;

// --- transactions

void HandleStartTransaction() {
    const RequestData d;
    if (!d.Holds(1)) return AnswerStatus(kShortRequestData);
    const bool exclusive = d.Byte(0) != 0;
    while (backup::IsDatabaseFrozen()) YieldAbsolute();
    // The loop above gives way to other processes for as long as the database is frozen, so the
    // transaction begins, and the client gets its answer, only after that.
    transactions::StartTransaction(exclusive, true);
    AnswerStatus(0);
}

void HandleValidateTransaction() {
    const RequestData d;
    const int16_t tables = RequestTableCount();
    // An empty request is allowed and sends no table values; one to three bytes are too few for
    // the leading long.
    if (d.Size() > 0 && !d.Holds(4)) return AnswerStatus(kShortRequestData);
    // The table values that came, checked whole before any is used.
    const bool marked = d.Holds(4) && uint32_t(d.Long(0)) == kKeepLockedMark;
    // The first long is not a table value, so table t's stands at byte 4 * t. A request of 16
    // bytes holds 4 longs and so 3 values; with only 2 tables the third is ignored.
    const int16_t sent = int16_t(std::min<size_t>(size_t(tables), d.Size() / 4 > 0 ? d.Size() / 4 - 1 : 0));
    std::vector<int32_t> values(size_t(sent) + 1, 0);
    std::vector<uint8_t> keep(size_t(sent) + 1, 0);
    for (int16_t t = 1; t <= sent; ++t) {
        int32_t v = d.Long(size_t(4 * t));
        // In a marked request the lock wish is carried in the number itself: a value above the
        // offset means "keep locked", and taking the offset away gives the record.
        if (marked && v > kKeepLockedOffset) {
            v -= kKeepLockedOffset;
            keep[size_t(t)] = 1;
        }
        if (!IsCurrentRecordValue(t, v)) return AnswerStatus(kBadRecordError);
        values[size_t(t)] = v;
    }
    // A second pass, so that one bad value refuses the request before any table has been touched.
    for (int16_t t = 1; t <= sent; ++t) SetCurrentRecordNumber(t, values[size_t(t)], keep[size_t(t)] != 0, marked);
    EngineErrorScope scope;
    transactions::ValidateTransaction(false);
    // The transaction's own error takes precedence; the one the scope caught is reported only when
    // there is none.
    int16_t error = transactions::TransactionCurrentError();
    if (error == 0) error = scope.Error();
    // A record the client keeps locked stays locked past the validation,
    // which gives up the locks the transaction held.
    for (int16_t t = 1; t <= tables; ++t) {
        // Only a real record is locked: not one of the special negative values, nor a number from
        // kTransactionRecordBase upwards. An owner of 0 means the lock is free, so a lock held by
        // somebody is left alone.
        const TableSelectionEntry* e = ExistingTableEntry(t);
        if (e != nullptr && e->keepLocked && e->currentRecord >= 0 && e->currentRecord < kTransactionRecordBase &&
            GetRecordLockOwner(t, e->currentRecord) == 0)
            LockRecord(t, e->currentRecord);
    }
    // The reply is the error followed by the current record of each table, all as longs with the
    // lowest byte first. Two tables give 12 bytes, and an error of 1 starts them with 01 00 00 00.
    std::vector<uint8_t> out(4 * (size_t(tables) + 1), 0);
    auto put = [&](size_t at, int32_t v) {
        for (int i = 0; i < 4; ++i) out[at + size_t(i)] = uint8_t(uint32_t(v) >> (8 * i));
    };
    put(0, error);
    for (int16_t t = 1; t <= tables; ++t) {
        // Read after the validation, so the client learns the record numbers as they stand now.
        const TableSelectionEntry* e = ExistingTableEntry(t);
        put(4 * size_t(t), e != nullptr ? e->currentRecord : kNoRecord);
    }
    SendReply(out.data(), int32_t(out.size()), 0);
}

// --- sequence numbers

void HandleAutoSequence() {
    const RequestData d;
    if (!d.Holds(2)) return AnswerStatus(kShortRequestData);
    // The sign chooses the request: a positive table number asks for a sequence number, a negative
    // one just sets a flag on that table and leaves the counter alone.
    const int16_t table = d.Word(0);
    if (!IsRequestTable(TableOfSigned(table))) return AnswerStatus(kBadTableError);
    TableSelectionEntry* e = TableEntryOf(TableOfSigned(table));
    if (e == nullptr) return AnswerStatus(int16_t(mac::memFullErr));
    if (table < 0) {
        e->sequenceNoCount = 1;
        return AnswerStatus(0);
    }
    // A number is taken once and then repeated until HandleClearSequence lets it go. With the
    // counter at 41, the first request answers 41 and moves the counter to 42; a second one
    // answers 41 again and does not use up 42.
    if (!e->sequenceTaken) {
        e->sequenceTaken = 1;
        e->sequenceNumber = TableSequenceCounter(table);
        SetTableSequenceCounter(table, e->sequenceNumber + 1);
    }
    AnswerLong(uint32_t(e->sequenceNumber));
}

void HandleClearSequence() {
    const RequestData d;
    if (!d.Holds(2)) return AnswerStatus(kShortRequestData);
    const int16_t table = d.Word(0);
    if (!IsRequestTable(TableOfSigned(table))) return AnswerStatus(kBadTableError);
    TableSelectionEntry* e = TableEntryOf(TableOfSigned(table));
    if (e == nullptr) return AnswerStatus(int16_t(mac::memFullErr));
    // Clearing a positive table forgets the number taken, but does not put the counter back: the
    // next request gets a new number, and an unused one leaves a gap.
    if (table < 1) {
        e->sequenceReset = 1;
    } else {
        e->sequenceTaken = 0;
    }
    AnswerStatus(0);
}

// --- counts

void HandleCountClients() { AnswerWord(int16_t(std::max<size_t>(Server().clients.size(), 1) - 1)); }

void HandleCountUserProcesses() {
    int32_t live = 0;
    for (int16_t n = 1; n <= GetProcessCount(); ++n)
        if (IsProcessAlive(n)) ++live;
    // The standing processes are assumed to be among the live ones, while the indexing and backup
    // processes are taken off only when alive, since only then were they counted. Eight live
    // processes including both leave 8 - 3 - 2 = 3.
    live -= kServerOwnProcesses;
    if (IndexingProcessNumber() > 0 && IsProcessAlive(IndexingProcessNumber())) --live;
    if (BackupProcessNumber() > 0 && IsProcessAlive(BackupProcessNumber())) --live;
    // While the server has fewer live processes than are taken off, the answer is 0 and not a
    // negative number.
    AnswerWord(int16_t(std::max(live, 0)));
}

// --- aggregates

void HandleAggregate(int16_t kind) {
    const RequestData d;
    // The 18 bytes are the field at 0, the table at 2, the 10-byte start value at 4 and the record
    // to leave out at 14.
    if (!d.Holds(kAggregateRequestSize)) return AnswerStatus(kShortRequestData);
    const int16_t field = d.Word(0);
    const int16_t table = d.Word(2);
    double start = 0;
    Extended80ToDouble(d.Bytes().data() + 4, &start);
    const int32_t excluded = d.Long(14);
    // The table is checked before the field, because the field is looked up in that table's
    // definition.
    if (!IsRequestTable(table)) return AnswerStatus(kBadTableError);
    FieldDefinition f;
    if (!RequestFieldDefinition(table, field, &f)) return AnswerStatus(kBadFieldError);
    if (!IsNumericFieldType(f.type)) return AnswerStatus(kNotNumericField);
    if (!IsExcludedRecordValue(table, excluded)) return AnswerStatus(kBadRecordError);
    ClientProcessState* p = CurrentClientState();
    // Must be matched by the decrement below; a return added between the two would leave the
    // process marked as busy.
    if (p != nullptr) ++p->busy;
    const int32_t total = CountTableRecords(table);
    const TableSelectionEntry* e = TableEntryOf(table);
    const int32_t selected = e != nullptr ? e->recordCount : 0;
    // A table without records takes the scan, which answers at once.
    const int32_t index = FieldIndexNumber(StateTableDefinitions(table), field);
    double result = 0;
    // The division is of whole numbers, so the index is used only when the selection has at least
    // as many records as the table: 1000 of 1000 gives 1, 999 of 1000 gives 0 and takes the scan.
    // Testing total first keeps the division from meeting a zero.
    if (IsIndexedForAggregate(f) && index >= 1 && index < kNoIndexNumber && total > 0 && selected / total >= 1) {
        result = ComputeOverSelectionByIndex(int16_t(index), IndexComputation(kind), table, excluded, start);
    } else {
        // Takes the same start value and excluded record as the index path, so the choice of path
        // is one of speed.
        result = ComputeSelectionAggregate(kind, table, field, excluded, start);
    }
    if (p != nullptr) --p->busy;
    ReplyExtended(result);
}

// --- date and time

void HandleCurrentDate() {
    const mac::DateTimeRecord now = mac::SecondsToDate(mac::CurrentSeconds());
    // Day, month and year go out as three words with the low byte first; the year 2000 is D0 07.
    const uint16_t words[3] = {uint16_t(now.day), uint16_t(now.month), uint16_t(now.year)};
    uint8_t out[6];
    for (int i = 0; i < 3; ++i) {
        out[2 * i] = uint8_t(words[i]);
        out[2 * i + 1] = uint8_t(words[i] >> 8);
    }
    SendReply(out, 6, 0);
}

void HandleCurrentTime() {
    const int64_t seconds = mac::CurrentSeconds();
    // Any data in the request, whatever it says, asks for the plain count of seconds; an empty
    // request gets the seconds since midnight, so 13:05:09 is 47109.
    if (RequestData().Size() > 0) return AnswerLong(uint32_t(seconds));
    const mac::DateTimeRecord now = mac::SecondsToDate(seconds);
    AnswerLong(uint32_t(now.hour * 3600 + now.minute * 60 + now.second));
}

// --- automatic relations

void HandleAutoRelations() {
    const RequestData d;
    // The size alone tells the two requests apart: 2 bytes switch all relations at once, 20 bytes
    // set the modes of one table's fields. Any other size is answered with 0 and changes nothing.
    if (d.Size() == kRelationFlagsSize) {
        SetAllRelationsAutomatic(d.Byte(0) != 0, d.Byte(1) != 0);
        return AnswerStatus(0);
    }
    if (d.Size() != kRelationPathSize) return AnswerStatus(0);
    // The modes of a field's relation, as the language passes them: 0
    // leaves the mode, 1 as the structure says, 2 manual, 3 automatic.
    const uint8_t manyToOne = d.Byte(0), oneToMany = d.Byte(1);
    if (manyToOne > 3 || oneToMany > 3) return AnswerStatus(kShortRequestData);
    const int16_t table = d.Word(4);
    const int16_t field = d.Word(6);
    const int16_t depth = d.Word(8);
    if (!IsRequestTable(table)) return AnswerStatus(kBadTableError);
    // Relations into sub-tables are the structure's own.
    if (depth != 0) return AnswerStatus(kBadFieldError);
    // Field 0 stands for all fields of the table. Fields are numbered without gaps from 1 as far
    // as this loop is concerned: it ends at the first number without a definition.
    if (field == 0) {
        for (int16_t f = 1; RequestFieldDefinition(table, f, nullptr); ++f)
            SetFieldRelationModes(table, f, manyToOne, oneToMany);
        return AnswerStatus(0);
    }
    // The null argument asks only whether the field exists.
    if (!RequestFieldDefinition(table, field, nullptr)) return AnswerStatus(kBadFieldError);
    SetFieldRelationModes(table, field, manyToOne, oneToMany);
    AnswerStatus(0);
}

// --- the pending set

void HandleSelectionFromSet() {
    const RequestData d;
    if (!d.Holds(2)) return AnswerStatus(kShortRequestData);
    const int16_t table = d.Word(0);
    if (!IsRequestTable(table)) return AnswerStatus(kBadTableError);
    TableSelectionEntry* e = TableEntryOf(table);
    // With no set or an empty one the selection stays as it is, and the client still gets a plain
    // 0.
    if (e == nullptr || e->userSet == nullptr || e->userSet->Count() == 0) return AnswerStatus(0);
    int32_t count = 0;
    // The bits now belong to this function, so every way out from here has to free them or hand
    // them back.
    const Handle taken = e->userSet->TakeBits(&count);
    if (taken == 0) return AnswerStatus(0);
    // The selection is made from a record block of the table's size.
    Handle bits = NewRecordBlock(std::max<int32_t>((TableBitCount(table) + 7) / 8, 1), kSelectionBlockKind);
    if (bits == 0) {
        // Handing the bits back leaves the pending set as it was, so the client can ask again.
        e->userSet->AdoptBits(taken, count);
        return AnswerStatus(int16_t(mac::memFullErr));
    }
    // The two blocks can differ in size. Clearing first means that records beyond the end of the
    // set's bits count as not selected, and copying the smaller size keeps within both blocks.
    std::memset(mac::HandleData(bits), 0, size_t(RecordBlockSize(bits)));
    std::memcpy(mac::HandleData(bits), mac::HandleData(taken),
                size_t(std::min(RecordBlockSize(bits), mac::GetHandleSize(taken))));
    mac::DisposeHandle(taken);
    // The old selection is emptied before the new one is built from the bits.
    ResizeSelection(table, 0);
    SelectionFromSet(bits, table);
    DisposeRecordBlock(bits);
    AnswerStatus(0);
}

// --- the process's settings

void HandleSetLoadableTables() {
    const RequestData d;
    ClientProcessState* p = CurrentClientState();
    if (!d.Holds(sizeof p->loadableTables)) return AnswerStatus(kShortRequestData);
    // The block is replaced as a whole; a longer request's remaining bytes are ignored.
    std::memcpy(p->loadableTables, d.Bytes().data(), sizeof p->loadableTables);
    AnswerStatus(0);
}

void HandleSetQueryLimit() {
    const RequestData d;
    if (!d.Holds(4)) return AnswerStatus(kShortRequestData);
    CurrentQueryOptions().limit = d.Long(0);
    AnswerStatus(0);
}

// --- names

void HandleDataName() {
    const auto& segments = TheDataFile().segments;
    if (segments.empty()) return AnswerStatus(0);
    // The path of the first segment is a Pascal string: its first byte is the length and the
    // characters follow.
    const uint8_t* name = segments.front().path;
    SendReply(name + 1, name[0], 0);
}

void HandleLogName() {
    if (!backup::IsLogFileUsed() || !backup::IsLogFileOpen()) return AnswerStatus(0);
    // The file's name only: where the server keeps it is not the client's.
    const std::string& path = backup::OpenLogPath();
    const size_t slash = path.rfind('/');
    // "/srv/base/store.log" is answered as "store.log"; a path without a slash is already just the
    // name.
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    SendReply(reinterpret_cast<const uint8_t*>(name.data()), int32_t(name.size()), 0);
}

// --- the list display

void HandleCachedDisplay() {
    const RequestData d;
    // The header holds the column count at 0, the table at 2, the first position at 4 and the
    // number of rows at 8; a table and field word for each column follow.
    if (!d.Holds(kDisplayRequestHeader)) return AnswerStatus(kShortRequestData);
    const int16_t columns = d.Word(0);
    const int16_t table = d.Word(2);
    const int32_t first = d.Long(4);
    const int32_t count = d.Long(8);
    // A request that names what is not there is answered without data.
    if (columns < 0) return AnswerStatus(0);
    // Negative counts are gone by now, so the conversion to an unsigned size is exact. Three
    // columns need 12 + 12 = 24 bytes.
    if (!d.Holds(kDisplayRequestHeader + 4 * size_t(columns))) return AnswerStatus(kShortRequestData);
    if (!IsRequestTable(table) || count < 0 || first < 1) return AnswerStatus(0);
    std::vector<FieldPair> pairs(static_cast<size_t>(columns));
    for (int16_t c = 0; c < columns; ++c) {
        pairs[size_t(c)].table = d.Word(kDisplayRequestHeader + 4 * size_t(c));
        pairs[size_t(c)].field = d.Word(kDisplayRequestHeader + 4 * size_t(c) + 2);
    }
    // All columns are checked before a record is unloaded or loaded, so a refused request leaves
    // the current records alone.
    if (!ValidateFieldList(pairs)) return AnswerStatus(0);
    const int16_t tableCount = RequestTableCount();
    // Each table's change count before the rows are read; the end of the reply reports the tables
    // whose count has moved since.
    std::vector<uint32_t> stamps(size_t(tableCount) + 1, 0);
    for (int16_t t = 1; t <= tableCount; ++t)
        if (const TableSelectionEntry* e = TableEntryOf(t)) stamps[size_t(t)] = e->selectionChanges;
    GrowingBuffer out;
    if (out.Error() != 0) return AnswerStatus(out.Error());
    std::vector<int16_t> tables{table};
    std::vector<DisplayColumn> columnList;
    for (const FieldPair& pair : pairs) {
        // The listed table comes first, the others once each in the order they first appear: table
        // 2 with columns from 3, 5 and 3 gives 2, 3, 5. The record numbers of every row follow
        // this order.
        if (std::find(tables.begin(), tables.end(), pair.table) == tables.end()) tables.push_back(pair.table);
        FieldDefinition f;
        RequestFieldDefinition(pair.table, pair.field, &f);
        columnList.push_back({pair.table, pair.field, ColumnKind(f.type)});
    }
    // The kinds are sent once ahead of the rows, one byte a column, and tell the client how to
    // read the values.
    for (const DisplayColumn& c : columnList) AppendToGrowingBuffer(out, &c.kind, 1);
    UnloadCurrentRecord(int16_t(-table));
    bool stopped = false;
    const TableSelectionEntry* e = TableEntryOf(table);
    // The sum is made in 64 bits, as first + count could exceed 32. From position 11, a request
    // for 10 rows of a 15-record selection ends at 15 and gives 5 rows; a count of 0 gives none.
    const int32_t last = e != nullptr ? std::min<int64_t>(int64_t(first) + count - 1, e->recordCount) : 0;
    for (int32_t position = first; position <= last && !stopped && out.Error() == 0; ++position) {
        LoadForDisplay(table, position - 1, tables);
        for (const int16_t t : tables) {
            const TableSelectionEntry* te = TableEntryOf(t);
            // A table without an entry still writes a number, so each row starts with the same
            // number of longs.
            AppendLong(out, uint32_t(te != nullptr ? te->currentRecord : kNoRecord));
        }
        for (const DisplayColumn& c : columnList) {
            if (!AppendColumnValue(out, c)) {
                stopped = true;
                break;
            }
        }
        // Other processes get a turn after every row. That is why table entries are looked up
        // afresh for each row and a column's kind is checked each time.
        Yield();
    }
    UnloadCurrentRecord(int16_t(-table));
    // The display leaves the listed table without a current record, whichever row was read last.
    if (TableSelectionEntry* te = TableEntryOf(table)) te->currentRecord = kNoRecord;
    // The rows already gathered no longer fit the kinds sent ahead of them, so the whole reply is
    // dropped.
    if (stopped) return AnswerStatus(0);
    for (int16_t t = 1; t <= tableCount; ++t) {
        const TableSelectionEntry* te = TableEntryOf(t);
        // Each changed table adds 14 bytes: its number, its record count, the size of its
        // selection and the new change count.
        if (te == nullptr || te->selectionChanges == stamps[size_t(t)]) continue;
        AppendWord(out, uint16_t(t));
        AppendLong(out, uint32_t(CountTableRecords(t)));
        AppendLong(out, uint32_t(te->recordCount));
        AppendLong(out, te->selectionChanges);
    }
    // Table numbers start at 1, so a 0 ends the list.
    AppendWord(out, 0);
    // The appends are not checked one by one; an error in the buffer is picked up here, before
    // anything is sent.
    if (out.Error() != 0) return AnswerStatus(out.Error());
    SendReply(out.Data(), out.Used(), 0);
}

// --- questions

void HandleIsDatabaseLocked() {
    bool locked = datafile::TheOpenDataFile().readOnly;
    // One segment that cannot be written is enough to make the whole database count as locked.
    for (const SegmentEntry& s : TheDataFile().segments) locked = locked || s.notWritable != 0;
    const uint8_t answer = locked ? 1 : 0;
    SendReply(&answer, 1, 0);
}

void HandleStructureKind() {
    uint32_t kind = 0;
    // The first test that holds decides, so the order matters. A structure that has VART and CCQ7
    // resources but no MX86 passes all three and keeps the 0 set at the start.
    if (PseudoGet1Resource(mac::FourCharCode("VART"), 0) == 0) {
        kind = 0;
    } else if (PseudoCount1Resources(mac::FourCharCode("CCQ7"), true) == 0) {
        kind = 1;
    } else if (PseudoCount1Resources(mac::FourCharCode("MX86"), true) > 0) {
        kind = 2;
    }
    AnswerLong(kind);
}

void HandleLastOpeningMode() {
    // The server opens its database in one mode only.
    AnswerLong(0);
}

}  // namespace clientserver
