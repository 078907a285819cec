// The record and selection requests (see RecordRequests.h). Every handler
// reads the fixed part of its data first (-50 when it is cut short), then
// checks the table, the fields and the record numbers it names, so that a
// refused request changes no record, selection or lock.
#include "server/RecordRequests.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/cache/CacheZone.h"
#include "engine/core/DateTimeText.h"
#include "engine/core/NumberText.h"
#include "engine/core/RecordLocks.h"
#include "engine/process/Scheduler.h"
#include "engine/records/CurrentRecord.h"
#include "engine/records/RecordAddressTables.h"
#include "engine/records/RecordBuffers.h"
#include "engine/records/RecordImages.h"
#include "engine/records/RecordStore.h"
#include "engine/records/TableEntries.h"
#include "engine/selection/BitTables.h"
#include "engine/selection/RecordSets.h"
#include "engine/selection/Selections.h"
#include "language/interpreter/RecordDeletion.h"
#include "language/values/DisplayFormats.h"
#include "language/values/RuntimeErrors.h"
#include "platform/toolbox/Memory.h"
#include "server/DataRequestSupport.h"
#include "server/ArgumentReader.h"

namespace clientserver::recordrequests {

// Code 89: the load options after the record, table and two option bytes.
constexpr size_t kLoadOptionsAt = 8;
// With the fixed part before it, a code 89 request must hold at least 8 + 32 = 40 bytes;
// HandleLoadRecordWithOptions checks that sum once before it reads any of them.
constexpr size_t kLoadOptionsSize = 32;
// Code 141: a display format holds at most this many characters.
constexpr uint8_t kMaxFormatLength = 80;
// A bit-table table number with this added passes an option on.
constexpr int16_t kBitTableOption = 1024;
// Bit tables travel one bit a record, record 0 the lowest bit of byte 0,
// with two bytes more.
constexpr int32_t kBitTableExtra = 2;

// The process number cut to 16 bits, the width of the owner words in the lock pages and of the
// owners they are compared with below.
int16_t Self() { return int16_t(GetCurrentProcessNumber()); }

// --- reading records for the client

// The image of a stored record, as the data file holds it.
bool StoredImage(int16_t table, int32_t record, std::vector<uint8_t>* out) {
    int32_t size = 0;
    bool notKept = false;
    // FetchRecordImage says through notKept whether the block is the caller's to dispose of. Both
    // ways out of this function honour that, so a new early return must do the same.
    const Handle image = FetchRecordImage(StateTableDefinitions(table), record, table, &size, &notKept);
    // The image lies behind a prefix of kRecordImagePrefix bytes. A block shorter than prefix plus
    // size is refused, so the copy below cannot read past its end.
    if (image == 0 || size <= 0 || RecordBlockSize(image) < size + kRecordImagePrefix) {
        if (image != 0 && notKept) DisposeRecordBlock(image);
        return false;
    }
    const uint8_t* bytes = CacheHandleData(image) + kRecordImagePrefix;
    // The bytes are copied out first, because the pointer leads into the block that the next line
    // may dispose of.
    out->assign(bytes, bytes + size);
    if (notKept) DisposeRecordBlock(image);
    return true;
}

// The current record's packed image.
bool CurrentImage(int16_t table, std::vector<uint8_t>* out) {
    const TableSelectionEntry* e = TableEntryOf(table);
    // Without a loaded record there is no buffer to pack. Otherwise the image is made from the
    // buffer, so it shows the fields as they stand in memory and not as the data file holds them.
    if (e == nullptr || !e->loaded || e->recordBuffer == 0) return false;
    return PackRecordImage(StateTableDefinitions(table), e->recordBuffer, out);
}

// The record in its packed form, behind the flag that another process
// holds its lock (and, for code 89, a 32-bit word); locked for the process
// unless read-only. A table with sub-tables, and a record of the running
// transaction, are loaded as the current record and packed from it.
int16_t ReadRecordForClient(int32_t record, int16_t table, bool withWord, bool readOnly, bool asCurrent,
                            ReplyBytes* out) {
    if (const int16_t check = CheckRecordNumber(table, record); check != 0) return check;
    TableSelectionEntry* e = TableEntryOf(table);
    if (e == nullptr) return kMemoryError;
    // Either side can ask for read-only: the request, or the table's own mode as set by
    // MarkTablesReadOnly. A request can therefore not take a lock on a table that is marked
    // read-only.
    readOnly = readOnly || e->readOnlyLoad != 0;
    std::vector<uint8_t> image;
    bool lockedElsewhere = false;
    if (asCurrent || record >= kTransactionRecordBase || TableHasSubtables(table)) {
        const uint8_t savedReadOnly = e->readOnlyLoad;
        // LoadRecordAsCurrent takes no read-only argument here, so the wish goes through the table
        // entry for the length of the call. The old mode must be put back before the error checks,
        // or this one request would change the mode of later loads.
        e->readOnlyLoad = readOnly ? 1 : 0;
        LoadRecordAsCurrent(record, table, false, false, 0, 0, 0);
        // The entry is looked up again after the load rather than relying on the pointer from
        // before it. The same pattern follows the other loads and saves in these handlers.
        e = TableEntryOf(table);
        if (e == nullptr) return kMemoryError;
        e->readOnlyLoad = savedReadOnly;
        // Success means that the very record asked for is now current. A failure without a code,
        // or with kRecordMissing, is answered as kRecordNotFoundError; other load errors pass
        // through unchanged.
        if (LoadFailed() || !e->loaded || e->currentRecord != record)
            return LastLoadError() != 0 && LastLoadError() != kRecordMissing ? LastLoadError() : kRecordNotFoundError;
        if (!CurrentImage(table, &image)) return kMemoryError;
        // On a read-only load the lock owner is also looked up directly, so that a record held by
        // another process is still reported as locked. An owner equal to the running process does
        // not count.
        lockedElsewhere = e->lockedElsewhere != 0 ||
                          (readOnly && GetRecordLockOwner(table, record) != 0 &&
                           GetRecordLockOwner(table, record) != Self());
    } else {
        // A plain stored record is read straight from its image, which leaves the table's current
        // record and its buffer as they were.
        if (!RecordStored(table, record) || !StoredImage(table, record, &image)) return kRecordNotFoundError;
        const int16_t owner = GetRecordLockOwner(table, record);
        // A read-only request just looks at the owner. Otherwise the lock is tried, and a refusal
        // is no error: the record is still sent, with the flag telling the client that it is held
        // elsewhere.
        if (readOnly)
            lockedElsewhere = owner != 0 && owner != Self();
        else
            lockedElsewhere = !LockRecord(table, record);
    }
    out->Word(lockedElsewhere ? 1 : 0);
    if (withWord) out->Long(0);
    out->Bytes(image.data(), image.size());
    return 0;
}

void LoadRecordRequest(bool asSelection) {
    const ArgumentReader a = ArgumentReader::Current();
    if (!a.Has(6)) return ReplyStatus(kShortRequestData);
    const int32_t record = a.Long(0);
    const int16_t sent = a.Word(4);
    // The sign carries the read-only wish: -5 loads record data of table 5 without locking, 5
    // loads it with a lock.
    const int16_t table = sent < 0 ? int16_t(-sent) : sent;
    if (!IsDataTable(table)) return ReplyStatus(kBadTableError);
    ReplyBytes out;
    if (const int16_t error = ReadRecordForClient(record, table, false, sent < 0, false, &out); error != 0)
        return ReplyStatus(error);
    // The selection is replaced once the record has been read, so a failed read leaves the old
    // selection in place. Position 0 is then the single entry of the new one.
    if (asSelection) {
        SelectOneRecord(table, record);
        if (TableSelectionEntry* e = TableEntryOf(table)) e->currentPosition = 0;
    }
    out.Send(0);
}

// --- locks

// The running process holds the record's lock, in the first mode or the second.
int16_t OwnLockMode(int16_t table, int32_t record) {
    // Numbers from kFirstTransactionRecord on are not looked up in the lock pages, so they answer
    // 0, as does a negative number.
    if (record < 0 || record >= kFirstTransactionRecord) return 0;
    // A lock page holds one 16-bit owner word a record: the quotient picks the page and the
    // remainder, times two, the byte offset in it. A page that is absent or too short counts as no
    // lock.
    const Handle page = LockPageOf(table, record / kRecordsPerLockPage);
    if (page == 0 || mac::GetHandleSize(page) < kLockPageBytes) return 0;
    int16_t owner = 0;
    std::memcpy(&owner, mac::HandleData(page) + (record % kRecordsPerLockPage) * 2, 2);
    // The sign of the word is the mode. For process 7 a word of 7 answers 1, a word of -7 answers
    // 2, and another process's number in either sign answers 0.
    if (owner == Self()) return 1;
    if (owner == -Self()) return 2;
    return 0;
}

// Unlocks a record the process holds; the loaded current record is
// released with it.
void ReleaseOwnRecord(int16_t table, int32_t record) {
    TableSelectionEntry* e = TableEntryOf(table);
    // Unloading is the whole job for the current record, hence the return before the lock modes
    // are looked at.
    if (e != nullptr && e->loaded && e->currentRecord == record) {
        UnloadCurrentRecord(table);
        return;
    }
    switch (OwnLockMode(table, record)) {
        case 1: UnlockRecord(record, table); break;
        // A lock of the second mode is named by -(record + 1). The added one gives record 0 a
        // negative form too: record 0 becomes -1 and record 9 becomes -10.
        case 2: UnlockRecord(-(record + 1), table); break;
        default: break;
    }
}

void SwapLockMode(bool toSecond) {
    const ArgumentReader a = ArgumentReader::Current();
    if (!a.Has(6)) return ReplyStatus(kShortRequestData);
    const int32_t record = a.Long(0);
    const int16_t table = a.Word(4);
    if (!IsDataTable(table)) return ReplyStatus(kBadTableError);
    if (CheckRecordNumber(table, record) != 0) return ReplyStatus(kBadRecordError);
    // The mode decides everything below: a process that holds no lock on the record, or already
    // holds it in the wanted mode, changes no lock and still gets status 0.
    const int16_t mode = OwnLockMode(table, record);
    // The current record reads as loaded whatever lock it is held by.
    if (const TableSelectionEntry* e = ExistingTableEntry(table); e != nullptr && e->currentRecord == record)
        MakeCurrentRecordBuffer(table);
    if (toSecond && mode == 1) {
        // The old lock has to go before the new mode is asked for. If the new mode is refused, the
        // old one is requested again, so that the process does not end up without a lock because
        // of a failed change. The reply does not say which of the two it now holds.
        UnlockRecord(record, table);
        if (!LockRecord(table, -(record + 1))) LockRecord(table, record);
    } else if (!toSecond && mode == 2) {
        UnlockRecord(-(record + 1), table);
        if (!LockRecord(table, record)) LockRecord(table, -(record + 1));
    }
    ReplyStatus(0);
}

// --- deletion

int16_t DeleteOneRecord(int16_t table, int32_t record) {
    // The checks run from cheap to specific, and each has its own answer: a bad number, a number
    // without a record, and a record locked by another process. Negative numbers, such as a failed
    // position lookup may hand in, stop here.
    if (record < 0 || CheckRecordNumber(table, record) != 0) return kBadRecordError;
    if (!RecordStored(table, record)) return kRecordNotFoundError;
    const int16_t owner = GetRecordLockOwner(table, record);
    if (owner != 0 && owner != Self()) return kRecordLockedError;
    // The deletion reports through the pending runtime error. Clearing it first makes sure that
    // the code read below belongs to this deletion, and clearing it afterwards keeps it from
    // reaching whatever runs next.
    lang::ClearPendingRuntimeError();
    if (lang::DeleteRecordOfTable(table, record, false, true)) return 0;
    const int16_t code = lang::PendingRuntimeError();
    lang::ClearPendingRuntimeError();
    // A deletion that fails without a code must not answer 0, which callers take for success, so
    // kNotServed stands in.
    return code != 0 ? code : kNotServed;
}

// --- selections

int32_t SelectionSize(int16_t table) {
    const TableSelectionEntry* e = TableEntryOf(table);
    return e != nullptr ? e->recordCount : 0;
}

// The records of the whole selection, in order.
std::vector<int32_t> SelectionRecords(int16_t table) {
    // The size is held at 0 or more before it becomes a size_t, where a negative count would turn
    // into a huge one. The vector is then cut to the number of entries really read.
    std::vector<int32_t> records(size_t(std::max<int32_t>(SelectionSize(table), 0)));
    const int32_t read = ReadSelectedRecordNumbers(table, 0, records);
    records.resize(size_t(std::max<int32_t>(read, 0)));
    return records;
}

int32_t PositionOf(int16_t table, int32_t record) {
    // This copies the whole selection and searches it from the front, so the cost grows with the
    // selection. A record that is in it twice answers its first position.
    const std::vector<int32_t> records = SelectionRecords(table);
    const auto at = std::find(records.begin(), records.end(), record);
    return at == records.end() ? -1 : int32_t(at - records.begin());
}

// The entry at position goes; the records after it move up.
void RemoveSelectionEntry(int16_t table, int32_t position) {
    const int32_t count = SelectionSize(table);
    if (position < 0 || position >= count) return;
    // With 5 entries and position 1, the 5 - 1 - 1 = 3 entries at 2 to 4 are read and written back
    // at 1 to 3, and the selection shrinks to 4. The move must come before the resize, which would
    // otherwise cut off the last entry. Removing the last entry moves nothing.
    std::vector<int32_t> after(size_t(count - position - 1));
    if (!after.empty()) {
        ReadSelectedRecordNumbers(table, position + 1, after);
        WriteSelectedRecordNumbers(table, position, after);
    }
    ResizeSelection(table, count - 1);
    // A current position behind the gap follows its record down by one. One that stood on the
    // removed entry is left alone here, so it now names the next record, or lies past the end if
    // the entry was the last.
    if (TableSelectionEntry* e = TableEntryOf(table); e != nullptr && e->currentPosition > position)
        --e->currentPosition;
}

// The bits a bit table of the table covers: its records, or (transaction)
// the records the running transaction numbered.
int32_t BitsOfTable(int16_t table, bool transaction) {
    // Stored records are counted by slots, not by records in use, since a bit's place is the
    // record number itself. Outside a transaction the other count is 0, which gives an empty bit
    // table.
    if (!transaction) return TableSlotCount(table);
    const TableSelectionEntry* e = TableEntryOf(table);
    return InTransaction() && e != nullptr ? e->transactionRecordCount : 0;
}

// The bit table of the records, in the clients' form.
std::vector<uint8_t> BitTableOf(const std::vector<int32_t>& records, int32_t bits, bool transaction) {
    // For 10 bits this makes (10 + 7) / 8 = 2 bytes plus the 2 extra, so 4. The sum is done in 64
    // bits, so that adding 7 to a large count cannot overflow.
    std::vector<uint8_t> out(size_t((int64_t(bits) + 7) / 8 + kBitTableExtra), 0);
    for (int32_t r : records) {
        // Transaction records are counted from kTransactionRecordBase, so base + 3 sets bit 3, the
        // value 8 in byte 0. Numbers that fall outside the wanted range are left out, which is how
        // one selection can yield either kind of table. Order and duplicates are lost.
        const int64_t bit = transaction ? int64_t(r) - kTransactionRecordBase : r;
        if (bit >= 0 && bit < bits) out[size_t(bit / 8)] |= uint8_t(1u << (bit % 8));
    }
    return out;
}

// A table number of the bit-table requests: its sign asks for the
// transaction's records, 1024 added passes an option on.
struct BitTableTable {
    int16_t table = 0;
    bool transaction = false;
    bool option = false;
};
BitTableTable DecodeBitTableTable(int16_t sent) {
    BitTableTable t;
    t.transaction = sent < 0;
    // The number is widened before its sign is dropped, because -32768 has no positive 16-bit
    // form. For example -1029 becomes 1029, which is over 1024, so it decodes to table 5 with both
    // transaction and option set. The table still has to pass IsDataTable in the caller.
    int32_t n = sent < 0 ? -int32_t(sent) : sent;
    if (n > kBitTableOption) {
        t.option = true;
        n -= kBitTableOption;
    }
    t.table = int16_t(n);
    return t;
}

// --- fields of the current record

// The record at the selection's current position made current; -9982 past
// the selection's end.
int16_t LoadPositionRecord(int16_t table) {
    TableSelectionEntry* e = TableEntryOf(table);
    if (e == nullptr) return kMemoryError;
    // The position may lie past the end, for instance after the last entry was removed, or in an
    // empty selection, where even 0 is refused.
    if (e->currentPosition < 0 || e->currentPosition >= e->recordCount) return kNoCurrentRecordError;
    const int32_t record = GetSelectedRecordNumber(e->currentPosition, table);
    if (record < 0) return kNoCurrentRecordError;
    // A record that is already current is not loaded again, so its buffer stays as it is,
    // including changes not yet saved.
    if (!(e->loaded && e->currentRecord == record)) LoadRecordAsCurrent(record, table, false, false, 0, 0, 0);
    e = TableEntryOf(table);
    if (e == nullptr || !e->loaded) return LastLoadError() != 0 ? LastLoadError() : kRecordNotFoundError;
    return 0;
}

struct TableField {
    int16_t table = 0;
    int16_t field = 0;
};

// Reads the values of the fields (each of its table's current record) into
// the answer: their offsets first, then the values; formatted: as texts.
void AnswerFields(const std::vector<TableField>& fields, const std::vector<std::vector<uint8_t>>* formats) {
    ReplyBytes out;
    const size_t headers = fields.size() * 4;
    // One 4-byte slot a field is written as a placeholder and patched once the value's place is
    // known. With two fields the first offset is 8; if that value takes 5 bytes, the second offset
    // is 13. Offsets count from the start of the answer.
    for (size_t i = 0; i < fields.size(); ++i) out.Long(0);
    for (size_t i = 0; i < fields.size(); ++i) {
        out.PatchLong(i * 4, int32_t(out.Size()));
        const TableField& f = fields[i];
        const TableSelectionEntry* e = TableEntryOf(f.table);
        // A table without a loaded record, such as a related one for which nothing was found, goes
        // on with buffer 0 rather than ending the request, so the answer keeps one value for each
        // field asked for.
        const Handle buffer = e != nullptr && e->loaded ? e->recordBuffer : Handle(0);
        const Handle definitions = StateTableDefinitions(f.table);
        if (formats == nullptr) {
            AppendFieldValue(out, definitions, buffer, f.field, true);
            continue;
        }
        FieldDefinition d{};
        DataFieldOf(f.table, f.field, &d);
        FieldValue v;
        GetRecordFieldValue(definitions, buffer, f.field, &v);
        // These texts carry their length in byte 0, so 256 bytes hold up to 255 characters. The
        // format has the same form; RelatedFieldsRequest has cut it to kMaxFormatLength, so it
        // fits.
        uint8_t text[256] = {};
        uint8_t format[256] = {};
        const std::vector<uint8_t>& given = (*formats)[i];
        format[0] = uint8_t(given.size());
        if (!given.empty()) std::memcpy(format + 1, given.data(), given.size());
        switch (FieldType(WireType(d.type))) {
            case FieldType::alpha:
                std::memcpy(text, v.alpha, size_t(v.alpha[0]) + 1);
                if (format[0] > 0) lang::ApplyTextFormat(text, format);
                break;
            case FieldType::text: {
                // A text field's characters are in a block of their own. An absent or invalid
                // handle gives an empty text, and a longer one is cut to 255 characters, the most
                // the length byte can tell.
                const int32_t size = v.handle != 0 && IsValidCacheHandle(v.handle) ? GetCacheHandleSize(v.handle) : 0;
                text[0] = uint8_t(std::min<int32_t>(size, 255));
                if (text[0] > 0) std::memcpy(text + 1, CacheHandleData(v.handle), text[0]);
                if (format[0] > 0) lang::ApplyTextFormat(text, format);
                break;
            }
            case FieldType::real:
            case FieldType::integer:
            case FieldType::longInteger:
            case FieldType::number8: {
                // Each numeric type sits in its own member of the value, so the one that matches
                // the type is widened to double. The plain text is made first and stays the answer
                // when no format was given.
                double number = v.real;
                if (d.type == uint8_t(FieldType::integer)) number = v.word;
                if (d.type == uint8_t(FieldType::longInteger)) number = v.number;
                if (d.type == uint8_t(FieldType::number8)) number = double(v.number8);
                RealToText(&number, text, false);
                if (format[0] > 0) lang::ApplyNumberFormat(text, format, &number);
                break;
            }
            // For dates and times the first byte of the format is taken as a format number, not as
            // a character pattern; without a format it is 0.
            case FieldType::date: DateToText(&v.date, text, format[0] > 0 ? format[1] : int16_t(0)); break;
            case FieldType::time: TimeToText(v.number, text, format[0] > 0 ? format[1] : int16_t(0)); break;
            case FieldType::boolean: GetYesNoText(v.word != 0, text); break;
            default: break;
        }
        // The length byte is sent too, so a text of 3 characters takes 4 bytes and an empty one
        // still takes 1.
        out.Bytes(text, size_t(text[0]) + 1);
    }
    (void)headers;
    out.Send(0);
}

// Code 64 and 141: the record at the position, then the related records of
// the pairs' tables along the automatic relations.
void RelatedFieldsRequest(bool formatted) {
    const ArgumentReader a = ArgumentReader::Current();
    if (!a.Has(4)) return ReplyStatus(kShortRequestData);
    const int16_t n = a.Word(0);
    const int16_t table = a.Word(2);
    // The fixed part is the pair count and the main table, then 4 bytes a pair: 3 pairs need 4 +
    // 12 = 16 bytes. The sign of the count is tested first, since a negative one would become a
    // huge size.
    if (n < 0 || !a.Has(4 + size_t(n) * 4)) return ReplyStatus(kShortRequestData);
    if (!IsDataTable(table)) return ReplyStatus(kBadTableError);
    std::vector<TableField> fields;
    for (int16_t i = 0; i < n; ++i) {
        TableField f{a.Word(4 + size_t(i) * 4), a.Word(6 + size_t(i) * 4)};
        if (!IsDataTable(f.table)) return ReplyStatus(kBadTableError);
        FieldDefinition d{};
        if (!DataFieldOf(f.table, f.field, &d)) return ReplyStatus(kBadFieldError);
        fields.push_back(f);
    }
    std::vector<std::vector<uint8_t>> formats;
    if (formatted) {
        size_t at = 4 + size_t(n) * 4;
        for (int16_t i = 0; i < n; ++i) {
            // The formats follow the pairs, one for each pair, each a length byte and its
            // characters. The length byte must be known to be there before it is read, so the
            // order of the two tests matters.
            if (!a.Has(at, 1) || !a.Has(at + 1, a.Byte(at))) return ReplyStatus(kShortRequestData);
            const uint8_t length = std::min(a.Byte(at), kMaxFormatLength);
            formats.emplace_back(a.At(at + 1, length), a.At(at + 1, length) + length);
            // The step uses the length as sent, not the cut one. Of a format of 100 characters 80
            // are kept, but the next format begins 101 bytes further on.
            at += 1 + size_t(a.Byte(at));
        }
    }
    // From here on records are loaded, so the tables, fields and formats have all been checked by
    // now and a refused request leaves the current records alone.
    if (const int16_t error = LoadPositionRecord(table); error != 0) return ReplyStatus(error);
    const bool others = std::any_of(fields.begin(), fields.end(), [&](const TableField& f) { return f.table != table; });
    // Following the relations loads records in other tables, so it is left out when every field
    // asked for belongs to the main table.
    if (others) LoadRecordAsCurrent(kKeepCurrentRecord, table, true, false, 0, 0, 0);
    AnswerFields(fields, formatted ? &formats : nullptr);
}

// A table number of codes 95 and 96: one table, or -1 for all.
void MarkTablesReadOnly(bool readOnly) {
    const ArgumentReader a = ArgumentReader::Current();
    if (!a.Has(2)) return ReplyStatus(kShortRequestData);
    const int16_t table = a.Word(0);
    if (table != -1 && !IsDataTable(table)) return ReplyStatus(kBadTableError);
    const int16_t first = table == -1 ? int16_t(1) : table;
    const int16_t last = table == -1 ? DataTableCount() : table;
    // The mode stays in the table's entry, where ReadRecordForClient and the loads find it later.
    // Tables without an entry are passed over.
    for (int16_t t = first; t <= last; ++t)
        if (TableSelectionEntry* e = TableEntryOf(t)) e->readOnlyLoad = readOnly ? 1 : 0;
    ReplyStatus(0);
}


void HandleLoadRecord() { LoadRecordRequest(false); }
void HandleLoadRecordAsSelection() { LoadRecordRequest(true); }

void HandleLoadRecordWithOptions() {
    const ArgumentReader a = ArgumentReader::Current();
    if (!a.Has(kLoadOptionsAt + kLoadOptionsSize)) return ReplyStatus(kShortRequestData);
    const int32_t record = a.Long(0);
    const int16_t sent = a.Word(4);
    const int16_t table = sent < 0 ? int16_t(-sent) : sent;
    if (!IsDataTable(table)) return ReplyStatus(kBadTableError);
    if (const int16_t check = CheckRecordNumber(table, record); check != 0) return ReplyStatus(check);
    // The stored check is for ordinary record numbers. Those of a running transaction are left to
    // the load below, whose result is checked.
    if (record < kTransactionRecordBase && !RecordStored(table, record)) return ReplyStatus(kRecordNotFoundError);
    TableSelectionEntry* e = TableEntryOf(table);
    if (e == nullptr) return ReplyStatus(kMemoryError);
    const uint8_t savedReadOnly = e->readOnlyLoad;
    // The sign can switch read-only on but not off: a positive table number keeps whatever mode
    // the table already has. The saved mode is put back right after the load, before any failure
    // is answered.
    if (sent < 0) e->readOnlyLoad = 1;
    LoadRecordOptions options;
    // The options are taken over byte for byte, with no check of their contents. Bytes 6 and 7 go
    // separately, as flags where anything but 0 means yes.
    std::memcpy(options.visitedTables, a.At(kLoadOptionsAt, kLoadOptionsSize), kLoadOptionsSize);
    MakeRecordCurrent(record, table, a.Byte(6) != 0, a.Byte(7) != 0, options);
    if ((e = TableEntryOf(table)) != nullptr) e->readOnlyLoad = savedReadOnly;
    if (e == nullptr || LoadFailed() || !e->loaded || e->currentRecord != record)
        return ReplyStatus(LastLoadError() != 0 && LastLoadError() != kRecordMissing ? LastLoadError()
                                                                                     : kRecordNotFoundError);
    std::vector<uint8_t> image;
    if (!CurrentImage(table, &image)) return ReplyStatus(kMemoryError);
    // The list of entries the load produced follows the record; this load
    // keeps none, so its length (at offset 2) is 0.
    ReplyBytes out;
    out.Word(e->lockedElsewhere ? 1 : 0).Long(0).Bytes(image.data(), image.size());
    out.Send(0);
}

void HandleSaveRecord() {
    const ArgumentReader a = ArgumentReader::Current();
    if (!a.Has(6)) return ReplyStatus(kShortRequestData);
    if (WritesRefused()) return ReplyStatus(kReadOnlyDataError);
    const int32_t record = a.Long(0);
    const int16_t table = a.Word(4);
    if (!IsDataTable(table)) return ReplyStatus(kBadTableError);
    // A negative number asks for a new record. There is nothing stored and no lock to check in
    // that case; the record gets its number from the save.
    const bool isNew = record < 0;
    if (!isNew) {
        if (const int16_t check = CheckRecordNumber(table, record); check != 0) return ReplyStatus(kBadRecordError);
        if (!RecordStored(table, record)) return ReplyStatus(kRecordNotFoundError);
        const int16_t owner = GetRecordLockOwner(table, record);
        if (owner != 0 && owner != Self()) return ReplyStatus(kRecordLockedError);
    }
    // The image is unpacked (and so checked whole) before anything changes.
    const std::span<const uint8_t> image = a.Rest(6);
    if (image.empty()) return ReplyStatus(kShortRequestData);
    const Handle definitions = StateTableDefinitions(table);
    // The client sends the bare image, while the unpacker reads one that lies behind a prefix, as
    // StoredImage finds it. So the block is made longer by the prefix, which stays zero, and the
    // image is copied in after it.
    const Handle block = mac::NewHandleClear(int32_t(image.size()) + kRecordImagePrefix);
    if (block == 0) return ReplyStatus(kMemoryError);
    std::memcpy(mac::HandleData(block) + kRecordImagePrefix, image.data(), image.size());
    // The unpacker takes its input from a shared cursor. Its former state is put back before the
    // block is disposed of, so that the cursor never points at a freed block and reading that was
    // under way elsewhere can go on.
    const RecordImageCursor saved = CurrentRecordImage();
    SetCurrentRecordImage(block, int32_t(image.size()) + kRecordImagePrefix);
    Handle unpacked = 0;
    RecordErrors().failed = 0;
    UnpackRecordImage(definitions, &unpacked, isNew ? kNewRecord : record, table);
    CurrentRecordImage() = saved;
    mac::DisposeHandle(block);
    if (unpacked == 0) return ReplyStatus(kDamagedRecord);
    // Until it is put into the table entry, the unpacked record belongs to this function. Each
    // failure from here to that point has to dispose of it.
    TableSelectionEntry* e = TableEntryOf(table);
    if (e == nullptr) {
        DisposeRecord(definitions, unpacked);
        return ReplyStatus(kMemoryError);
    }
    if (isNew) {
        LoadRecordAsCurrent(kNewRecord, table, false, false, 0, 0, 0);
    } else if (!(e->loaded && e->currentRecord == record)) {
        LoadRecordAsCurrent(record, table, false, false, 0, 0, 0);
    }
    e = TableEntryOf(table);
    // The lock is judged again after the load, which may have found the record held by another
    // process. For a new record there is no number to compare yet.
    if (e == nullptr || !e->loaded || (!isNew && (e->currentRecord != record || e->lockedElsewhere))) {
        DisposeRecord(definitions, unpacked);
        return ReplyStatus(e != nullptr && e->lockedElsewhere ? kRecordLockedError : kRecordNotFoundError);
    }
    // The old buffer is disposed of and the unpacked record takes its place; from then on the
    // entry owns it, and it must not be disposed of here any more.
    if (e->recordBuffer != 0) DisposeRecord(definitions, e->recordBuffer);
    e->recordBuffer = unpacked;
    // A whole image does not say which fields differ from the stored record, so all of them are
    // marked as changed.
    MarkAllFieldsChanged(definitions, unpacked);
    e->modified = 1;
    // The store error is cleared before the save, so that a failure seen afterwards comes from
    // this save and not from an earlier one.
    ClearStoreError();
    SaveCurrentRecord(table, false);
    e = TableEntryOf(table);
    if (StoreFailed() || e == nullptr) {
        const int16_t code = LastStoreError();
        return ReplyStatus(code != 0 ? code : kNotServed);
    }
    ++e->recordChanges;
    TableDefinition header{};
    std::memcpy(&header, mac::HandleData(definitions), sizeof header);
    const bool trigger = isNew ? header.triggerOnSaveNew != 0 : header.triggerOnSaveExisting != 0;
    ReplyBytes out;
    // The record number comes first in the answer: for a new record this is how the client learns
    // the number it was given.
    out.Long(e->currentRecord);
    if (!trigger) return out.Send(0);
    // A trigger that runs at the save may alter fields, so the record is packed again from the
    // buffer and sent back. The status kSavedByTrigger, rather than 0, tells the client that an
    // image can follow the number.
    std::vector<uint8_t> stored;
    if (CurrentImage(table, &stored)) out.Bytes(stored.data(), stored.size());
    out.Send(kSavedByTrigger);
}

namespace {

// The table (its sign dropped) and the whole field value list of a request
// that writes a record, read and checked before anything changes; 0 or the
// status to answer.
int16_t ReadTableAndFieldValues(int16_t* table, FieldAssignments* values) {
    const ArgumentReader a = ArgumentReader::Current();
    if (!a.Has(2)) return kShortRequestData;
    if (WritesRefused()) return kReadOnlyDataError;
    const int16_t sent = a.Word(0);
    *table = sent < 0 ? int16_t(-sent) : sent;
    if (!IsDataTable(*table)) return kBadTableError;
    // The values begin right after the table word, at offset 2. They are gathered but not yet
    // applied, so a bad field or a short list stops the request while no record has been touched.
    return ReadFieldValueList(a, 2, *table, values);
}

}  // namespace

void HandleModifyRecord() {
    int16_t table = 0;
    FieldAssignments values;
    if (const int16_t error = ReadTableAndFieldValues(&table, &values); error != 0) return ReplyStatus(error);
    TableSelectionEntry* e = nullptr;
    // The record to change is not named in the request: it is the one MakeChangeableCurrent makes
    // ready for the table, and a refusal there ends the request before any value is applied.
    if (const int16_t error = MakeChangeableCurrent(table, &e); error != 0) return ReplyStatus(error);
    values.ApplyTo(StateTableDefinitions(table), e->recordBuffer);
    e->modified = 1;
    ClearStoreError();
    SaveCurrentRecord(table, false);
    if (StoreFailed()) {
        const int16_t code = LastStoreError();
        return ReplyStatus(code != 0 ? code : kNotServed);
    }
    // The change counter moves after a successful save, so a failed one is not counted.
    if ((e = TableEntryOf(table)) != nullptr) ++e->recordChanges;
    ReplyStatus(0);
}

void HandleNewRecord() {
    int16_t table = 0;
    FieldAssignments values;
    if (const int16_t error = ReadTableAndFieldValues(&table, &values); error != 0) return ReplyStatus(error);
    // The table's current record is replaced by an empty new one at this point, which is why the
    // whole value list was read beforehand.
    LoadRecordAsCurrent(kNewRecord, table, false, false, 0, 0, 0);
    TableSelectionEntry* e = TableEntryOf(table);
    if (e == nullptr || !e->loaded || e->recordBuffer == 0) return ReplyStatus(kMemoryError);
    values.ApplyTo(StateTableDefinitions(table), e->recordBuffer);
    e->modified = 1;
    ClearStoreError();
    SaveCurrentRecord(table, false);
    e = TableEntryOf(table);
    // A number still below 0 means the record has not been stored, even if no error was reported,
    // so that counts as a failure as well.
    if (StoreFailed() || e == nullptr || !e->loaded || e->currentRecord < 0) {
        const int16_t code = LastStoreError();
        // The unsaved new record is unloaded, so that a later request does not find it as the
        // table's current record. The error code was read before, in case unloading changes it.
        if (e != nullptr && e->loaded && e->currentRecord < 0) UnloadCurrentRecord(table);
        return ReplyStatus(code != 0 ? code : kNotServed);
    }
    // As a saved new record does, it becomes the selection.
    const int32_t record = e->currentRecord;
    e->currentPosition = 0;
    SelectOneRecord(table, record);
    ReplyLongValue(record, 0);
}

void HandleDeleteRecord() {
    const ArgumentReader a = ArgumentReader::Current();
    if (!a.Has(6)) return ReplyStatus(kShortRequestData);
    if (WritesRefused()) return ReplyStatus(kReadOnlyDataError);
    const int16_t table = a.Word(4);
    if (!IsDataTable(table)) return ReplyStatus(kBadTableError);
    // The record number is checked in DeleteOneRecord, whose status is the answer as it stands: 0
    // when the record is gone.
    ReplyStatus(DeleteOneRecord(table, a.Long(0)));
}

void HandleDeleteRecordAtPosition() {
    const ArgumentReader a = ArgumentReader::Current();
    if (!a.Has(6)) return ReplyStatus(kShortRequestData);
    if (WritesRefused()) return ReplyStatus(kReadOnlyDataError);
    const int32_t position = a.Long(0);
    const int16_t table = a.Word(4);
    if (!IsDataTable(table)) return ReplyStatus(kBadTableError);
    // The position is turned into a record number through the selection, so it has to lie inside
    // it. From there on the request works like a deletion by number.
    if (position < 0 || position >= SelectionSize(table)) return ReplyStatus(kBadRecordError);
    ReplyStatus(DeleteOneRecord(table, GetSelectedRecordNumber(position, table)));
}

void HandleReleaseRecord() {
    const ArgumentReader a = ArgumentReader::Current();
    if (!a.Has(6)) return ReplyStatus(kShortRequestData);
    const int32_t record = a.Long(0);
    const int16_t sent = a.Word(4);
    const int16_t table = sent < 0 ? int16_t(-sent) : sent;
    if (!IsDataTable(table)) return ReplyStatus(kBadTableError);
    // A negative table number unloads the table's current record whichever it is, and the record
    // number sent is ignored. A positive one releases just the record named, and does nothing to
    // its lock if the process does not hold it.
    if (sent < 0)
        UnloadCurrentRecord(table);
    else
        ReleaseOwnRecord(table, record);
    ReplyStatus(0);
}

void HandleUnlockAtPosition() {
    const ArgumentReader a = ArgumentReader::Current();
    if (!a.Has(2)) return ReplyStatus(kShortRequestData);
    const int16_t table = a.Word(0);
    if (!IsDataTable(table)) return ReplyStatus(kBadTableError);
    const TableSelectionEntry* e = TableEntryOf(table);
    // A position outside the selection names no record, so nothing is unlocked and the answer is
    // still 0.
    if (e != nullptr && e->currentPosition >= 0 && e->currentPosition < e->recordCount)
        ReleaseOwnRecord(table, GetSelectedRecordNumber(e->currentPosition, table));
    ReplyStatus(0);
}

void HandleLockToSecondMode() { SwapLockMode(true); }
void HandleLockToFirstMode() { SwapLockMode(false); }

void HandleRecordLocker() {
    const ArgumentReader a = ArgumentReader::Current();
    if (!a.Has(6)) return ReplyStatus(kShortRequestData);
    const int32_t record = a.Long(0);
    const int16_t table = a.Word(4);
    if (!IsDataTable(table)) return ReplyStatus(kBadTableError);
    // The answer is a word with three meanings: the owner as the lock table gives it, 0 for an
    // existing record that nobody holds, and -1 for a number that names no record. The status is 0
    // in all of these cases.
    if (CheckRecordNumber(table, record) != 0) return ReplyWordValue(-1, 0);
    // The lock pages do not cover the transaction's records, the same limit as in OwnLockMode, so
    // these count as not locked.
    const int16_t owner = record < kFirstTransactionRecord ? GetRecordLockOwner(table, record) : int16_t(0);
    if (owner != 0) return ReplyWordValue(owner, 0);
    ReplyWordValue(RecordStored(table, record) ? int16_t(0) : int16_t(-1), 0);
}

void HandleRecordAtPosition() {
    const ArgumentReader a = ArgumentReader::Current();
    if (!a.Has(6)) return ReplyStatus(kShortRequestData);
    const int32_t position = a.Long(0);
    const int16_t table = a.Word(4);
    if (!IsDataTable(table)) return ReplyStatus(kBadTableError);
    // The position is not checked here; the lookup's own error serves as the status. It is cleared
    // first so that an older error is not sent with a good record number.
    RecordErrors().lastError = 0;
    const int32_t record = GetSelectedRecordNumber(position, table);
    ReplyLongValue(record, RecordErrors().lastError);
}

void HandlePutRecordAtPosition() {
    const ArgumentReader a = ArgumentReader::Current();
    if (!a.Has(10)) return ReplyStatus(kShortRequestData);
    const int32_t position = a.Long(0);
    const int16_t table = a.Word(4);
    const int32_t record = a.Long(6);
    if (!IsDataTable(table)) return ReplyStatus(kBadTableError);
    // This replaces an existing entry and never lengthens the selection; HandleAppendToSelection
    // or HandleSetSelectionSize does that.
    if (position < 0 || position >= SelectionSize(table)) return ReplyStatus(kBadPositionError);
    if (!RecordStored(table, record)) return ReplyStatus(kBadRecordError);
    RecordErrors().lastError = 0;
    SetSelectedRecordNumber(position, table, record);
    ReplyStatus(RecordErrors().lastError);
}

void HandleSetSelectionSize() {
    const ArgumentReader a = ArgumentReader::Current();
    if (!a.Has(6)) return ReplyStatus(kShortRequestData);
    const int16_t table = a.Word(0);
    const int32_t size = a.Long(2);
    // Table 0 is not a data table, so it has to be dealt with before the table check; whatever
    // size was sent, it is resized to 0.
    if (table == 0) {
        ResizeSelection(0, 0);
        return ReplyStatus(0);
    }
    if (!IsDataTable(table)) return ReplyStatus(kBadTableError);
    // A selection holds at most every record once.
    if (size < 0 || int64_t(size) > int64_t(TableSlotCount(table)) + BitsOfTable(table, true))
        return ReplyStatus(kShortRequestData);
    ResizeSelection(table, size);
    TableSelectionEntry* e = TableEntryOf(table);
    // Resizing gives no result to look at, so the entry's count shows whether it worked.
    if (e == nullptr || e->recordCount != size) return ReplyStatus(kMemoryError);
    ReplyStatus(0);
}

void HandleSelectOneRecord() {
    const ArgumentReader a = ArgumentReader::Current();
    // The first four bytes count toward the length but are not used; the table is at offset 4 and
    // the record at 6.
    if (!a.Has(10)) return ReplyStatus(kShortRequestData);
    const int16_t table = a.Word(4);
    const int32_t record = a.Long(6);
    if (!IsDataTable(table)) return ReplyStatus(kBadTableError);
    if (!RecordStored(table, record)) return ReplyStatus(kBadRecordError);
    SelectOneRecord(table, record);
    TableSelectionEntry* e = TableEntryOf(table);
    if (e == nullptr || e->recordCount != 1) return ReplyStatus(kMemoryError);
    e->currentPosition = 0;
    ReplyStatus(0);
}

void HandleSelectAll() {
    const ArgumentReader a = ArgumentReader::Current();
    if (!a.Has(2)) return ReplyStatus(kShortRequestData);
    const int16_t table = a.Word(0);
    if (!IsDataTable(table)) return ReplyStatus(kBadTableError);
    const int32_t count = lang::SelectAllRecords(table);
    if (TableSelectionEntry* e = TableEntryOf(table)) e->currentPosition = 0;
    ReplyLongValue(count, 0);
}

void HandleRecordCount() {
    const ArgumentReader a = ArgumentReader::Current();
    if (!a.Has(2)) return ReplyStatus(kShortRequestData);
    const int16_t table = a.Word(0);
    if (!IsDataTable(table)) return ReplyStatus(kBadTableError);
    int32_t count = CountTableRecords(table);
    const TableSelectionEntry* e = TableEntryOf(table);
    // The count of the stored records does not include what the transaction has added or removed
    // so far. With 100 stored and a change of -2 the answer is 98.
    if (InTransaction() && e != nullptr) count += e->transactionCountChange;
    ReplyLongValue(count, 0);
}

void HandleGotoPosition() {
    const ArgumentReader a = ArgumentReader::Current();
    if (!a.Has(6)) return ReplyStatus(kShortRequestData);
    const int32_t position = a.Long(0);
    const int16_t table = a.Word(4);
    if (!IsDataTable(table)) return ReplyStatus(kBadTableError);
    TableSelectionEntry* e = TableEntryOf(table);
    if (e == nullptr) return ReplyStatus(kMemoryError);
    if (position < 0 || position >= e->recordCount) return ReplyStatus(kBadPositionError);
    e->currentPosition = position;
    ReplyStatus(0);
}

void HandlePositionOfRecord() {
    const ArgumentReader a = ArgumentReader::Current();
    if (!a.Has(6)) return ReplyStatus(kShortRequestData);
    const int16_t table = a.Word(0);
    const int32_t record = a.Long(2);
    if (!IsDataTable(table)) return ReplyStatus(kBadTableError);
    TableSelectionEntry* e = TableEntryOf(table);
    if (e == nullptr) return ReplyStatus(kMemoryError);
    // A record that is not in the selection leaves the position at 0, and 0 is then also the
    // answer.
    e->currentPosition = 0;
    const int32_t at = PositionOf(table, record);
    if ((e = TableEntryOf(table)) != nullptr && at >= 0) e->currentPosition = at;
    ReplyLongValue(e != nullptr ? e->currentPosition : 0, 0);
}

void HandleCounters() {
    const ArgumentReader a = ArgumentReader::Current();
    if (!a.Has(2)) return ReplyStatus(kShortRequestData);
    const int16_t table = a.Word(0);
    ReplyBytes out;
    // For all tables the answer goes by kind, not by table: first every record count, then every
    // selection size, then every change counter. Two tables give 6 numbers, 24 bytes. A table
    // without an entry sends 0, so the places of the others do not shift.
    if (table == -1) {
        const int16_t tables = DataTableCount();
        std::vector<const TableSelectionEntry*> entries;
        for (int16_t t = 1; t <= tables; ++t) entries.push_back(TableEntryOf(t));
        for (int16_t t = 1; t <= tables; ++t) out.Long(CountTableRecords(t));
        for (const TableSelectionEntry* e : entries) out.Long(e ? e->recordCount : 0);
        for (const TableSelectionEntry* e : entries) out.Long(e ? int32_t(e->selectionChanges) : 0);
        return out.Send(0);
    }
    if (!IsDataTable(table)) return ReplyStatus(kBadTableError);
    const TableSelectionEntry* e = TableEntryOf(table);
    if (e == nullptr) return ReplyStatus(kMemoryError);
    // One table answers five numbers, 20 bytes; unlike the form for all tables it adds the current
    // position and the record there.
    out.Long(CountTableRecords(table)).Long(e->recordCount).Long(e->currentPosition);
    out.Long(GetSelectedRecordNumber(e->currentPosition, table)).Long(int32_t(e->selectionChanges));
    out.Send(0);
}

void HandleRecordNumbers() {
    const ArgumentReader a = ArgumentReader::Current();
    if (!a.Has(10)) return ReplyStatus(kShortRequestData);
    const int32_t start = a.Long(0);
    const int16_t table = a.Word(4);
    const int32_t count = a.Long(6);
    if (!IsDataTable(table)) return ReplyStatus(kBadTableError);
    const int32_t size = SelectionSize(table);
    if (start < 0 || count < 0) return ReplyStatus(kShortRequestData);
    // The count is cut to what the selection holds, so a large one cannot make a large buffer:
    // with size 10, start 7 and count 100, 3 numbers are sent. Subtracting avoids the overflow
    // that start + count could have. A start past the end gives an empty answer with status 0.
    const int32_t available = start < size ? std::min(count, size - start) : 0;
    std::vector<int32_t> records(static_cast<size_t>(available));
    const int32_t read = available > 0 ? ReadSelectedRecordNumbers(table, start, records) : 0;
    ReplyBytes out;
    for (int32_t i = 0; i < read; ++i) out.Long(records[size_t(i)]);
    out.Send(0);
}

void HandleBitsToSelection() {
    const ArgumentReader a = ArgumentReader::Current();
    if (!a.Has(6)) return ReplyStatus(kShortRequestData);
    // The bit table comes first and has no length of its own; what remains before the 6 bytes at
    // the end is the table. There the table word precedes the bit count, the reverse of
    // HandleDeleteMarked.
    const size_t bytes = a.Size() - 6;
    const BitTableTable t = DecodeBitTableTable(a.Word(bytes));
    const int32_t sentBits = a.Long(bytes + 2);
    if (!IsDataTable(t.table)) return ReplyStatus(kBadTableError);
    if (t.transaction && !InTransaction()) return ReplyStatus(kBadRecordError);
    // The smallest of three limits holds: the records there are, the bits the client says it sent,
    // and the bits that really arrived. With 100 slots, 200 bits claimed and 8 bytes sent, 64 bits
    // are read.
    const int32_t bits = std::min<int64_t>({int64_t(BitsOfTable(t.table, t.transaction)),
                                            int64_t(std::max<int32_t>(sentBits, 0)), int64_t(bytes) * 8});
    std::vector<int32_t> records;
    const uint8_t* marks = a.At(0, bytes);
    for (int32_t r = 0; r < bits; ++r) {
        if (!(marks[r / 8] & (1u << (r % 8)))) continue;
        const int32_t record = t.transaction ? kTransactionRecordBase + r : r;
        // A mark for a slot without a record is dropped, so the selection names existing records
        // even when the client's bit table is out of date.
        if (RecordStored(t.table, record)) records.push_back(record);
    }
    // For a transaction's bit table the set stays all zero, since its record numbers are no bit
    // places in it; those records are added after SelectionFromSet has run.
    const Handle set = mac::NewHandleClear(BitTableBytes(TableBitCount(t.table)));
    if (set == 0) return ReplyStatus(kMemoryError);
    if (!t.transaction)
        for (int32_t r : records) mac::HandleData(set)[r / 8] |= uint8_t(1u << (r % 8));
    SelectionFromSet(set, t.option ? int16_t(t.table + kTransactionTableOffset) : t.table);
    mac::DisposeHandle(set);
    if (t.transaction) {
        // The transaction's records go after the stored ones, in order.
        const int32_t count = SelectionSize(t.table);
        ResizeSelection(t.table, count + int32_t(records.size()));
        WriteSelectedRecordNumbers(t.table, count, records);
    }
    if (TableSelectionEntry* e = TableEntryOf(t.table)) e->currentPosition = 0;
    ReplyStatus(0);
}

void HandleSelectionToBits() {
    const ArgumentReader a = ArgumentReader::Current();
    if (!a.Has(2)) return ReplyStatus(kShortRequestData);
    const BitTableTable t = DecodeBitTableTable(a.Word(0));
    if (!IsDataTable(t.table)) return ReplyStatus(kBadTableError);
    // The bits cover either the stored or the transaction's records, so a client that wants both
    // kinds has to ask twice. The option part of the table number has no effect here.
    const std::vector<uint8_t> bits =
        BitTableOf(SelectionRecords(t.table), BitsOfTable(t.table, t.transaction), t.transaction);
    SendReply(bits.data(), int32_t(bits.size()), 0);
}

void HandleAppendToSelection() {
    const ArgumentReader a = ArgumentReader::Current();
    if (!a.Has(6)) return ReplyStatus(kShortRequestData);
    const int32_t record = a.Long(0);
    const int16_t table = a.Word(4);
    if (!IsDataTable(table)) return ReplyStatus(kBadTableError);
    if (!RecordStored(table, record)) return ReplyStatus(kBadRecordError);
    const int32_t count = SelectionSize(table);
    // The selection grows first and the number then goes into the new last entry: with 3 entries
    // it is written at position 3. A record that is already selected is added once more.
    ResizeSelection(table, count + 1);
    TableSelectionEntry* e = TableEntryOf(table);
    if (e == nullptr || e->recordCount != count + 1) return ReplyStatus(kMemoryError);
    SetSelectedRecordNumber(count, table, record);
    ReplyStatus(0);
}

void HandleDeleteMarked() {
    const ArgumentReader a = ArgumentReader::Current();
    if (!a.Has(6)) return ReplyStatus(kShortRequestData);
    if (WritesRefused()) return ReplyStatus(kReadOnlyDataError);
    const size_t bytes = a.Size() - 6;
    // The bit count comes before the table word here, so the offsets differ from those in
    // HandleBitsToSelection.
    const int32_t sentBits = a.Long(bytes);
    const int16_t table = a.Word(bytes + 4);
    if (!IsDataTable(table)) return ReplyStatus(kBadTableError);
    const int32_t bits = std::min<int64_t>(std::max<int32_t>(sentBits, 0), int64_t(bytes) * 8);
    const uint8_t* marks = a.At(0, bytes);
    // The walk goes from the end to the front, because a removed entry moves just the ones behind
    // it, which have been visited. Going forward would skip the record that moves into the gap.
    for (int32_t position = SelectionSize(table) - 1; position >= 0; --position) {
        const int32_t record = GetSelectedRecordNumber(position, table);
        // Records beyond the bits sent count as not marked. The test of the range must come before
        // the byte is read.
        if (record < 0 || record >= bits || !(marks[record / 8] & (1u << (record % 8)))) continue;
        // A record that cannot be deleted, such as one locked by another process, stays in the
        // selection and the walk goes on. The answer is 0 all the same.
        if (DeleteOneRecord(table, record) != 0) continue;
        // The deletion takes the record out of the selection; an entry left
        // behind goes now.
        if (GetSelectedRecordNumber(position, table) == record) RemoveSelectionEntry(table, position);
        YieldAbsolute();
    }
    ReplyStatus(0);
}

void HandleRemoveFromSelection() {
    const ArgumentReader a = ArgumentReader::Current();
    if (!a.Has(6)) return ReplyStatus(kShortRequestData);
    // Only the selection entry goes and the record itself stays, but the request is refused like
    // the deletions when writing is refused.
    if (WritesRefused()) return ReplyStatus(kReadOnlyDataError);
    const int32_t position = a.Long(0);
    const int16_t table = a.Word(4);
    if (!IsDataTable(table)) return ReplyStatus(kBadTableError);
    if (position < 0 || position >= SelectionSize(table)) return ReplyStatus(kBadPositionError);
    RemoveSelectionEntry(table, position);
    ReplyStatus(0);
}

void HandleDeleteSelection() {
    const ArgumentReader a = ArgumentReader::Current();
    if (!a.Has(2)) return ReplyStatus(kShortRequestData);
    if (WritesRefused()) return ReplyStatus(kReadOnlyDataError);
    const int16_t table = a.Word(0);
    if (!IsDataTable(table)) return ReplyStatus(kBadTableError);
    // Two places can report a failure, so both are cleared first. Afterwards the pending runtime
    // error comes before the record error.
    RecordErrors().lastError = 0;
    lang::ClearPendingRuntimeError();
    lang::DeleteSelectionOfTable(table, false);
    const int16_t error = lang::PendingRuntimeError() != 0 ? lang::PendingRuntimeError() : RecordErrors().lastError;
    lang::ClearPendingRuntimeError();
    // The selection ends up empty even if some records could not be deleted.
    ResizeSelection(table, 0);
    if (TableSelectionEntry* e = TableEntryOf(table)) e->currentPosition = 0;
    // Records left over because of a lock are not treated as a failure of the request, so that
    // code is answered as 0; other errors pass through.
    ReplyStatus(error == kRecordLockedError ? int16_t(0) : error);
}

void HandleSelectionRangeBits() {
    const ArgumentReader a = ArgumentReader::Current();
    if (!a.Has(10)) return ReplyStatus(kShortRequestData);
    const BitTableTable t = DecodeBitTableTable(a.Word(0));
    const int32_t record = a.Long(2);
    const int32_t position = a.Long(6);
    if (!IsDataTable(t.table)) return ReplyStatus(kBadTableError);
    const std::vector<int32_t> records = SelectionRecords(t.table);
    const auto found = std::find(records.begin(), records.end(), record);
    // A record that is not selected counts as position 0, so the range then starts at the front of
    // the selection.
    const int64_t from = found == records.end() ? 0 : found - records.begin();
    // The two ends may come in either order and both belong to the range: a record at 7 and
    // position 3 give 3 to 7. The ends are held inside the selection, so position 9 of 5 entries
    // stops at 4. In an empty selection last is -1 and the loop does not run.
    const int64_t first = std::max<int64_t>(std::min<int64_t>(from, position), 0);
    const int64_t last = std::min<int64_t>(std::max<int64_t>(from, position), int64_t(records.size()) - 1);
    std::vector<int32_t> range;
    for (int64_t p = first; p <= last; ++p) range.push_back(records[size_t(p)]);
    const std::vector<uint8_t> bits = BitTableOf(range, BitsOfTable(t.table, t.transaction), t.transaction);
    SendReply(bits.data(), int32_t(bits.size()), 0);
}

void HandleNewRecordsCount() {
    const ArgumentReader a = ArgumentReader::Current();
    if (!a.Has(2)) return ReplyStatus(kShortRequestData);
    const int16_t table = a.Word(0);
    if (!IsDataTable(table)) return ReplyStatus(kBadTableError);
    // Outside a transaction this is 0. Inside, it is the number of bits that a transaction bit
    // table of this table covers.
    ReplyLongValue(BitsOfTable(table, true), 0);
}

void HandleGetFields() {
    const ArgumentReader a = ArgumentReader::Current();
    if (!a.Has(4)) return ReplyStatus(kShortRequestData);
    const int16_t n = a.Word(0);
    const int16_t table = a.Word(2);
    // Here a field takes 2 bytes, not the 4 of a table and field pair, as all fields belong to the
    // one table: 3 fields need 4 + 6 = 10 bytes.
    if (n < 0 || !a.Has(4 + size_t(n) * 2)) return ReplyStatus(kShortRequestData);
    if (!IsDataTable(table)) return ReplyStatus(kBadTableError);
    std::vector<TableField> fields;
    for (int16_t i = 0; i < n; ++i) {
        const int16_t field = a.Word(4 + size_t(i) * 2);
        FieldDefinition d{};
        if (!DataFieldOf(table, field, &d)) return ReplyStatus(kBadFieldError);
        fields.push_back({table, field});
    }
    // With one table there are no relations to follow, so loading the record at the position is
    // enough. All fields have been checked before it.
    if (const int16_t error = LoadPositionRecord(table); error != 0) return ReplyStatus(error);
    AnswerFields(fields, nullptr);
}

void HandleRelatedFields() { RelatedFieldsRequest(false); }
void HandleRelatedFieldsFormatted() { RelatedFieldsRequest(true); }
void HandleReadOnlyTables() { MarkTablesReadOnly(true); }
void HandleReadWriteTables() { MarkTablesReadOnly(false); }

}  // namespace clientserver::recordrequests
