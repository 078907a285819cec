// Named selections, sets and the query destination of a client's process.
#include "server/SetRequests.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/query/QueryIndexPhase.h"
#include "engine/query/Queries.h"
#include "engine/records/RecordBuffers.h"
#include "engine/records/TableDefinition.h"
#include "engine/records/TableEntries.h"
#include "engine/selection/BitTables.h"
#include "engine/selection/NamedSelections.h"
#include "engine/selection/RecordSets.h"
#include "language/commands/FieldCommands.h"
#include "language/values/LangValueOps.h"
#include "platform/toolbox/Memory.h"
#include "server/ClientTable.h"
#include "server/ReplyPath.h"
#include "server/SharedRequestRoutines.h"
#include "toolbox/system/memory/CheckedMemory.h"
#include "toolbox/values/PackedValues.h"

namespace clientserver {

namespace set_requests {

// Where the fields of the fixed requests lie (a name is an 81-byte field).
constexpr size_t kNameField = 81;
// The name fills bytes 2 to 82, so byte 83 lies unused before the position; 84 + 4 makes 88.
constexpr size_t kSelectionRequestSize = 88;  // table, name at 2, position at 84
constexpr size_t kNamedRequestSize = 2 + kNameField;
constexpr size_t kSetTableAt = 82;
constexpr size_t kSetPositionAt = 86;
constexpr size_t kAddToSetFlagAt = 90;
// The record numbers follow from byte 92 on, four bytes apiece.
constexpr size_t kNumbersHeader = 92;  // name, table at 84, kind at 86, count at 88
constexpr size_t kDestinationName = 8;
constexpr size_t kDestinationVariable = 90;
constexpr size_t kDestinationSize = 132;
// With its length byte a name of 31 takes 32 bytes, so from byte 90 it ends before byte 122,
// inside the 132 bytes of the request.
constexpr uint8_t kMaxVariableName = 31;
constexpr int16_t kBadParameter = -50;
// The kinds of a list of record numbers.
constexpr int16_t kNumbersToSelection = 0;
// The kind between the two, 1, is accepted as well and needs a name as this one does.
constexpr int16_t kNumbersToSet = 2;
// Combinations of sets: intersection, union, difference.
constexpr int16_t kFirstCombination = 1;
constexpr int16_t kLastCombination = 3;

// Sends six bytes, low byte first whatever the machine: table 5 and position 300 go out as 05 00
// 2C 01 00 00. The casts to unsigned keep the shifts well defined for negative values.
void ReplyTableAndPosition(int16_t table, int32_t position, int16_t status) {
    uint8_t b[6];
    b[0] = uint8_t(uint16_t(table));
    b[1] = uint8_t(uint16_t(table) >> 8);
    for (int i = 0; i < 4; ++i) b[2 + i] = uint8_t(uint32_t(position) >> (8 * i));
    SendReply(b, 6, status);
}

// A name field of the request, as the server keeps it; false when it is
// not whole or too long.
bool MappedName(const RequestData& d, size_t at, uint8_t* out) {
    uint8_t name[256];
    // On false, out has not been written, so a caller must leave without using it.
    if (!d.Name(at, name)) return false;
    MakeClientSetName(name, out);
    return true;
}

// A position inside the table's selection (or just past its end).
bool IsSelectionPosition(int16_t table, int32_t position) {
    const TableSelectionEntry* e = TableEntryOf(table);
    // With 10 records the positions 0 to 10 pass and 11 fails. A table without an entry refuses
    // even 0, and CopySelectionRequest relies on that when it uses the entry without a test of its
    // own.
    return e != nullptr && position >= 0 && position <= e->recordCount;
}

// The strings and words of a typed buffer, read within what came.
class TypedReader {
public:
    // The reader keeps a view and no copy, so the RequestData it was made from must outlive it.
    explicit TypedReader(std::span<const uint8_t> data) : fData(data) {}
    bool Word(int16_t* out) {
        // Nothing is written to out on failure; a caller must test the result before it uses the
        // value.
        if (fAt + 2 > fData.size()) return fail();
        *out = int16_t(uint16_t(fData[fAt] | fData[fAt + 1] << 8));
        fAt += 2;
        return true;
    }
    // Copies a string with its length byte in front. The length can be 255, so out needs room for
    // 256 bytes. An empty string is one zero byte and moves the reader on by one.
    bool String(uint8_t* out) {
        // The first test must come first, since the second reads the length byte. With 03 'a' 'b'
        // left, 1 + 3 is more than the 3 bytes there, and the read fails.
        if (fAt >= fData.size() || fAt + 1 + fData[fAt] > fData.size()) return fail();
        std::memcpy(out, fData.data() + fAt, size_t(fData[fAt]) + 1);
        fAt += size_t(fData[fAt]) + 1;
        return true;
    }
    // What has not been read yet; HandleQueryWithArray unpacks its value from here. After a failed
    // read it is empty.
    std::span<const uint8_t> Rest() const { return fData.subspan(fAt); }

private:
    bool fail() {
        // Moving to the end makes a failure last: later reads fail too, so a chain of reads can't
        // pick up again in the middle of a broken request.
        fAt = fData.size();
        return false;
    }
    std::span<const uint8_t> fData;
    size_t fAt = 0;
};

// A set's or named selection's entry of a list: name, table, records.
void AppendListEntry(GrowingBuffer& out, const uint8_t* name, int16_t table, int32_t count) {
    // The name goes out as its length byte and characters without padding, so entries differ in
    // length. Errors are not looked at here; the list handlers ask the buffer once, after the last
    // entry.
    AppendToGrowingBuffer(out, name, int32_t(name[0]) + 1);
    AppendWord(out, uint16_t(table));
    AppendLong(out, uint32_t(count));
}

// The pointer leads into the set's own block and is no copy, so it must not be used once the set
// is disposed of.
const uint8_t* SetNameOf(Handle set) { return mac::HandleData(set) + offsetof(NamedSetHeader, name); }

// Does the work of both copy and cut. The whole request is checked before the table's entry is
// touched, so a refused request leaves the server's selection as it was.
void CopySelectionRequest(bool cut) {
    const RequestData d;
    if (!d.Holds(kSelectionRequestSize)) return AnswerStatus(kShortRequestData);
    const int16_t table = d.Word(0);
    uint8_t name[256];
    if (!MappedName(d, 2, name)) return AnswerStatus(kBadParameter);
    const int32_t position = d.Long(84);
    if (!IsRequestTable(table)) return AnswerStatus(kBadTableError);
    if (!IsSelectionPosition(table, position)) return AnswerStatus(kBadParameter);
    EngineErrorScope scope;
    // The table takes over the client's position before the selection is copied or cut, and it is
    // not put back afterwards.
    TableEntryOf(table)->currentPosition = position;
    if (cut) {
        CutToNamedSelection(name, table);
    } else {
        CopyToNamedSelection(name, table);
    }
    // Neither selection call returns a result here, so what went wrong is learned from the scope,
    // which must be opened before them.
    AnswerStatus(scope.Error());
}

}  // namespace set_requests

using namespace set_requests;

// Turns a positive set error into a status counted down from kSetErrorBase: error 3 becomes
// kSetErrorBase - 3. Zero and negative system errors such as -50 pass unchanged.
int16_t SetServiceStatus(int16_t error) { return error > 0 ? int16_t(kSetErrorBase - error) : error; }

// --- named selections

void HandleCopyNamedSelection() { CopySelectionRequest(false); }
void HandleCutNamedSelection() { CopySelectionRequest(true); }

void HandleUseNamedSelection() {
    const RequestData d;
    if (!d.Holds(kNamedRequestSize)) return AnswerStatus(kShortRequestData);
    uint8_t name[256];
    if (!MappedName(d, 2, name)) return AnswerStatus(kBadParameter);
    EngineErrorScope scope;
    const int16_t table = UseNamedSelection(name);
    // No table means failure. An engine error is passed on if there was one, else the name is
    // reported as unknown. The client still gets the six bytes here, with zeros, unlike after the
    // checks above.
    if (table <= 0) {
        const int16_t error = scope.Error();
        return ReplyTableAndPosition(0, 0, error != 0 ? error : kNoSuchNamedSelection);
    }
    const TableSelectionEntry* e = TableEntryOf(table);
    // The position is read after the named selection was put to use. The status can still carry an
    // engine error beside a valid table.
    ReplyTableAndPosition(table, e != nullptr ? e->currentPosition : 0, scope.Error());
}

void HandleClearNamedSelection() {
    const RequestData d;
    if (!d.Holds(kNamedRequestSize)) return AnswerStatus(kShortRequestData);
    uint8_t name[256];
    if (!MappedName(d, 2, name)) return AnswerStatus(kBadParameter);
    EngineErrorScope scope;
    ClearNamedSelection(name);
    AnswerStatus(scope.Error());
}

void HandleSelectionToRecordNumbers() {
    const RequestData d;
    if (!d.Holds(kNamedRequestSize)) return AnswerStatus(kShortRequestData);
    const int16_t table = d.Word(0);
    uint8_t name[256];
    if (!MappedName(d, 2, name)) return AnswerStatus(kBadParameter);
    // Without a name the table's current selection is meant.
    if (name[0] == 0 && !IsRequestTable(table)) return AnswerStatus(kBadTableError);
    // Clears what an earlier call may have left, so that the error read below belongs to this one.
    SetLastToolboxError(0);
    const Handle numbers = GetSelectionRecordNumbers(table, name);
    if (numbers == 0) {
        const int16_t error = int16_t(LastToolboxError());
        // A missing result must not be answered with status 0, so a failure without an error code
        // is told as lack of memory.
        return AnswerStatus(error != 0 ? error : int16_t(mac::memFullErr));
    }
    // The reply is sent from the handle's own memory, so the handle may be disposed of only after
    // this.
    SendReply(mac::HandleData(numbers), mac::GetHandleSize(numbers), 0);
    mac::DisposeHandle(numbers);
}

void HandleRecordNumbersToSelection() {
    const RequestData d;
    if (!d.Holds(kNumbersHeader)) return AnswerStatus(kShortRequestData);
    const int16_t table = d.Word(84);
    const int16_t kind = d.Word(86);
    const int32_t count = d.Long(88);
    // A negative count is refused before the cast would make it huge. Dividing the bytes that
    // came, instead of multiplying the count, can't overflow: of 100 bytes, 8 follow the header,
    // so a count of 3 is refused and 2 passes. Holds above keeps the subtraction from going below
    // zero.
    if (count < 0 || (d.Size() - kNumbersHeader) / 4 < size_t(count)) return AnswerStatus(kShortRequestData);
    if (kind < kNumbersToSelection || kind > kNumbersToSet) return AnswerStatus(kBadParameter);
    uint8_t name[256] = {0};
    // For the current selection the name field is not looked at and the name stays empty.
    if (kind != kNumbersToSelection && !MappedName(d, 0, name)) return AnswerStatus(kBadParameter);
    if (!IsRequestTable(table)) return AnswerStatus(kBadTableError);
    std::vector<int32_t> numbers(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        numbers[size_t(i)] = d.Long(kNumbersHeader + 4 * size_t(i));
        // The numbers are checked before the engine gets the list, so one bad number refuses the
        // whole request with nothing changed.
        if (const int16_t refusal = CheckRequestRecord(table, numbers[size_t(i)]); refusal != 0) return AnswerStatus(refusal);
    }
    EngineErrorScope scope;
    RecordNumbersToSelection(table, name, kind, count, numbers.data());
    AnswerStatus(scope.Error());
}

void HandleQueryWithArray() {
    const RequestData d;
    TypedReader r(d.Bytes());
    int16_t table = 0, field = 0;
    if (!r.Word(&table) || !r.Word(&field)) return AnswerStatus(kShortRequestData);
    if (!IsRequestTable(table)) return AnswerStatus(kBadTableError);
    if (!RequestFieldDefinition(table, field, nullptr)) return AnswerStatus(kBadFieldError);
    // The packed array starts right behind the two words, at byte 4.
    PackedMemoryChannel channel(r.Rest(), false);
    lang::LangValue array = lang::UndefinedValue();
    if (BufferTempGetValue(channel, array) != kPackedNoError) return AnswerStatus(kShortRequestData);
    ClientProcessState* p = CurrentClientState();
    // Marks the process as querying by array for the span of the call. There is no return between
    // here and the line that clears the mark, so a refused query clears it too. The count stays -1
    // unless the query was one that counts.
    p->queryByArray = 1;
    p->queryByArrayCount = -1;
    EngineErrorScope scope;
    const int16_t refusal = lang::QueryFieldWithArray(table, field, array);
    lang::ClearValue(array);
    p->queryByArray = 0;
    const QueryProcessOptions& o = CurrentQueryOptions();
    if (o.destination == kQueryToCount) p->queryByArrayCount = o.lastCount;
    // A refusal by the query goes before an error caught by the scope. The number is -1 when the
    // destination is not a count, so the client can tell that from a count of 0.
    AnswerLong(o.destination == kQueryToCount ? o.lastCount : -1, refusal != 0 ? refusal : scope.Error());
}

// Stores where the process's later queries put their result. Every check stands before the first
// store, so a refused request leaves the earlier destination in force.
void HandleSetQueryDestination() {
    const RequestData d;
    if (!d.Holds(kDestinationSize)) return AnswerStatus(kShortRequestData);
    const int16_t kind = d.Word(0);
    if (kind < kQueryToSelection || kind > kQueryToCount) return AnswerStatus(kBadParameter);
    uint8_t name[256] = {0};
    // Just these two destinations have a name; for the others the name field is ignored and an
    // empty name is stored.
    if ((kind == kQueryToSet || kind == kQueryToNamedSelection) && !MappedName(d, kDestinationName, name))
        return AnswerStatus(kBadParameter);
    if (d.Byte(kDestinationVariable) > kMaxVariableName) return AnswerStatus(kBadParameter);
    ClientProcessState* p = CurrentClientState();
    // The process keeps the request as it came, with the client's own name; the query options
    // below get the name as the server keeps it.
    std::memcpy(p->queryDestination, d.Bytes().data(), kDestinationSize);
    QueryProcessOptions& o = CurrentQueryOptions();
    o.destination = kind;
    // Clearing first leaves no end of a longer earlier name behind a shorter new one.
    std::memset(o.destinationName, 0, sizeof o.destinationName);
    std::memcpy(o.destinationName, name, size_t(name[0]) + 1);
    // A count stays in the process for the client to fetch.
    o.countToVariable = false;
    std::memset(o.countVariable, 0, sizeof o.countVariable);
    std::memcpy(o.countVariable, d.Bytes().data() + kDestinationVariable, size_t(d.Byte(kDestinationVariable)) + 1);
    if (kind == kQueryToCount) p->variableFilled = 0;
    AnswerStatus(0);
}

// --- sets

void HandleIsInSet() {
    const RequestData d;
    if (!d.Holds(4 + kNameField)) return AnswerStatus(kShortRequestData);
    const int32_t record = d.Long(0);
    uint8_t name[256];
    if (!MappedName(d, 4, name)) return AnswerStatus(kBadParameter);
    // This must come before the record check, which needs the set's table.
    if (FindNamedSet(name) == 0) return AnswerWord(0, SetServiceStatus(kNoSuchSet));
    // The mark for no record would not stand for a record of the table, so it skips the check and
    // goes on to the set as it is.
    if (record != kNoRecord) {
        if (const int16_t refusal = CheckRequestRecord(GetNamedSetTable(name), record); refusal != 0)
            return AnswerStatus(refusal);
    }
    // The membership test returns just yes or no, so its error comes through the toolbox error,
    // which must be clear beforehand.
    SetLastToolboxError(0);
    const bool in = IsRecordInNamedSet(name, record);
    AnswerWord(in ? 1 : 0, SetServiceStatus(int16_t(LastToolboxError())));
}

void HandleRecordsInSet() {
    const RequestData d;
    if (!d.Holds(kNameField)) return AnswerStatus(kShortRequestData);
    uint8_t name[256];
    if (!MappedName(d, 0, name)) return AnswerStatus(kBadParameter);
    // The status is 0 whatever the count, so it does not tell the client whether the set exists.
    AnswerLong(CountNamedSet(name), 0);
}

void HandleCreateSet() {
    const RequestData d;
    // The position is the last field: 86 + 4 makes 90 bytes.
    if (!d.Holds(kSetPositionAt + 4)) return AnswerStatus(kShortRequestData);
    uint8_t name[256];
    if (!MappedName(d, 0, name)) return AnswerStatus(kBadParameter);
    const int16_t table = d.Word(kSetTableAt);
    if (!IsRequestTable(table)) return AnswerStatus(kBadTableError);
    AnswerStatus(SetServiceStatus(CreateSetFromSelection(name, table, d.Long(kSetPositionAt))));
}

void HandleCreateEmptySet() {
    const RequestData d;
    if (!d.Holds(kSetTableAt + 2)) return AnswerStatus(kShortRequestData);
    uint8_t name[256];
    if (!MappedName(d, 0, name)) return AnswerStatus(kBadParameter);
    const int16_t table = d.Word(kSetTableAt);
    if (!IsRequestTable(table)) return AnswerStatus(kBadTableError);
    AnswerStatus(SetServiceStatus(CreateEmptySet(name, table)));
}

void HandleAddToSet() {
    const RequestData d;
    if (!d.Holds(kAddToSetFlagAt + 1)) return AnswerStatus(kShortRequestData);
    uint8_t name[256];
    if (!MappedName(d, 0, name)) return AnswerStatus(kBadParameter);
    const int16_t table = d.Word(kSetTableAt);
    const int32_t record = d.Long(kSetPositionAt);
    if (const int16_t refusal = CheckRequestRecord(table, record); refusal != 0) return AnswerStatus(refusal);
    TableSelectionEntry* e = TableEntryOf(table);
    if (e == nullptr) return AnswerStatus(int16_t(mac::memFullErr));
    // The record is the table's current one for the span of the call.
    const int32_t savedRecord = e->currentRecord;
    // ChangeSetMembership is given no record and works on the table's current one, so the record
    // is lent to the entry, marked as loaded. Both fields are put back whether or not the call
    // succeeds; a return added in between would leave the client's record as the current one.
    const uint8_t savedLoaded = e->loaded;
    e->currentRecord = record;
    e->loaded = 1;
    const int16_t error = ChangeSetMembership(name, table, true);
    e->currentRecord = savedRecord;
    e->loaded = savedLoaded;
    AnswerStatus(SetServiceStatus(error));
}

// Takes a whole set from the client, a header followed by its bits, and hands it to the engine as
// a new block. The header is the client's, so its count, name and table are checked and its link
// replaced before use.
void HandlePutSet() {
    const RequestData d;
    if (!d.Holds(kNamedSetHeaderSize)) return AnswerStatus(kShortRequestData);
    NamedSetHeader h;
    std::memcpy(&h, d.Bytes().data(), sizeof h);
    // Bits are rounded up to whole bytes: 10 bits need 2 bytes behind the header. The test for a
    // negative count must come before the cast.
    if (h.bitCount < 0 || d.Size() - kNamedSetHeaderSize < (size_t(h.bitCount) + 7) / 8)
        return AnswerStatus(kShortRequestData);
    if (h.name[0] > kMaxSetNameLength) return AnswerStatus(kBadParameter);
    // A negative table asks for the set of the running transaction: -5 means table 5 there. It is
    // refused when no transaction runs.
    const bool transaction = h.table < 0;
    const int16_t table = int16_t(transaction ? -h.table : h.table);
    if (!IsRequestTable(table)) return AnswerStatus(kBadTableError);
    if (transaction && !InTransaction()) return AnswerStatus(kBadParameter);
    uint8_t name[256];
    MakeClientSetName(h.name, name);
    const int32_t bytes = (h.bitCount + 7) / 8;
    // The block takes the larger of the engine's size and the bytes sent, so the copy below fits
    // either way. It starts cleared, so bits beyond those sent are 0.
    Handle set = mac::NewHandleClear(kNamedSetHeaderSize + std::max(BitTableBytes(h.bitCount), bytes));
    if (set == 0) return AnswerStatus(int16_t(mac::memFullErr));
    // The link in the client's header means nothing here and must not get into the server's list.
    h.next = 0;
    h.table = table;
    std::memset(h.name, 0, sizeof h.name);
    std::memcpy(h.name, name, size_t(name[0]) + 1);
    WriteSetHeader(set, h);
    std::memcpy(SetBits(set), d.Bytes().data() + kNamedSetHeaderSize, size_t(bytes));
    int16_t error = 0;
    if (transaction) {
        // The companion scope covers just the accept call and ends with this block; HandleGetSet
        // looks up a transaction's set under the same scope.
        CompanionScope companion;
        error = AcceptClientNamedSet(set);
    } else {
        error = AcceptClientNamedSet(set);
    }
    // Once accepted, the set belongs to the engine and must not be disposed of here; a refused one
    // is still ours to free.
    if (error != 0) mac::DisposeHandle(set);
    AnswerStatus(error);
}

void HandleGetSet() {
    const RequestData d;
    if (!d.Holds(kNameField)) return AnswerStatus(kShortRequestData);
    // A negated length byte asks for the set of the running transaction.
    uint8_t given[256];
    // Read as signed, a length byte of FB is -5: a name of five characters, in the transaction.
    // This is why the name is taken apart here and not by MappedName.
    const int8_t length = int8_t(d.Byte(0));
    const bool transaction = length < 0;
    given[0] = uint8_t(transaction ? -length : length);
    // The length must be checked before the copy, which takes as many bytes as it says.
    if (given[0] > kMaxSetNameLength) return AnswerStatus(kBadParameter);
    std::memcpy(given + 1, d.Bytes().data() + 1, given[0]);
    uint8_t name[256];
    MakeClientSetName(given, name);
    Handle set = 0;
    if (transaction) {
        CompanionScope companion;
        set = FindNamedSet(name);
    } else {
        set = FindNamedSet(name);
    }
    if (set == 0) return AnswerStatus(SetServiceStatus(kNoSuchSet));
    // The copy holds what the set holds, under the name the client gave,
    // and no link of the server's list.
    NamedSetHeader h = ReadSetHeader(set);
    const int32_t held = std::max(mac::GetHandleSize(set) - kNamedSetHeaderSize, 0);
    // The packed header's fields are read by value.
    const int32_t bits = std::max<int32_t>(int32_t{h.bitCount}, 0);
    // A block may hold fewer bytes than its bit count claims, and the copy must not read past it.
    // With 100 bits and 8 bytes held, 13 are needed, 8 are sent and the count becomes 64. With 10
    // bits and 4 bytes held, 2 are sent and the count stays 10.
    const int32_t bytes = std::min(held, (bits + 7) / 8);
    h.bitCount = std::min(bits, bytes * 8);
    h.next = 0;
    std::memset(h.name, 0, sizeof h.name);
    std::memcpy(h.name, given, size_t(given[0]) + 1);
    std::vector<uint8_t> out(size_t(kNamedSetHeaderSize) + size_t(bytes));
    std::memcpy(out.data(), &h, sizeof h);
    std::memcpy(out.data() + kNamedSetHeaderSize, SetBits(set), size_t(bytes));
    SendReply(out.data(), int32_t(out.size()), 0);
}

void HandleClearSet() {
    const RequestData d;
    if (!d.Holds(kNameField)) return AnswerStatus(kShortRequestData);
    uint8_t name[256];
    if (!MappedName(d, 0, name)) return AnswerStatus(kBadParameter);
    ClearNamedSet(name);
    AnswerStatus(0);
}

void HandleUseSet() {
    const RequestData d;
    if (!d.Holds(kNameField)) return AnswerStatus(kShortRequestData);
    uint8_t name[256];
    if (!MappedName(d, 0, name)) return AnswerStatus(kBadParameter);
    int16_t table = 0;
    int32_t position = 0;
    const int16_t error = UseNamedSet(name, &table, &position);
    // On failure the client gets a bare status, without the table and position.
    if (error != 0) return AnswerStatus(SetServiceStatus(error));
    ReplyTableAndPosition(table, position, 0);
}

void HandleCombineSets() {
    const RequestData d;
    TypedReader r(d.Bytes());
    int16_t operation = 0;
    uint8_t given[3][256];
    // The operands are tested from left to right, which is the order of the fields in the request;
    // changing it would change what is read.
    if (!r.Word(&operation) || !r.String(given[0]) || !r.String(given[1]) || !r.String(given[2]))
        return AnswerStatus(kShortRequestData);
    if (operation < kFirstCombination || operation > kLastCombination) return AnswerStatus(kBadParameter);
    uint8_t names[3][256];
    for (int i = 0; i < 3; ++i) MakeClientSetName(given[i], names[i]);
    AnswerStatus(SetServiceStatus(CombineNamedSets(operation, names[0], names[1], names[2])));
}

void HandleCopySet() {
    const RequestData d;
    TypedReader r(d.Bytes());
    uint8_t source[256], destination[256];
    // The two strings lie back to back: "AB" and "C" come as 02 'A' 'B' 01 'C'. Both are read
    // before either is used.
    if (!r.String(source) || !r.String(destination)) return AnswerStatus(kShortRequestData);
    uint8_t from[256], to[256];
    MakeClientSetName(source, from);
    MakeClientSetName(destination, to);
    AnswerStatus(SetServiceStatus(CopyNamedSet(from, to)));
}

void HandleSetTable() {
    const RequestData d;
    if (!d.Holds(kNameField)) return AnswerStatus(kShortRequestData);
    uint8_t name[256];
    if (!MappedName(d, 0, name)) return AnswerStatus(kBadParameter);
    AnswerWord(GetNamedSetTable(name), 0);
}

// --- lists

void HandleListSets() {
    GrowingBuffer out;
    if (out.Error() != 0) return AnswerStatus(out.Error());
    // Sets of this first list go out under the names they have; those of the second are picked by
    // suffix.
    for (Handle s = FirstNamedSetOfList(false); s; s = NextNamedSet(s))
        AppendListEntry(out, SetNameOf(s), ReadSetHeader(s).table, CountNamedSet(SetNameOf(s)));
    const std::string suffix = ClientSetSuffix(CurrentClientState());
    for (Handle s = FirstNamedSetOfList(true); s; s = NextNamedSet(s)) {
        uint8_t given[256];
        // Sets without this client's suffix are passed over, so other clients' sets stay out of
        // the reply.
        if (!HasClientSetSuffix(SetNameOf(s), suffix, given)) continue;
        // The client sees the name in given, but the count must be asked for under the name the
        // server keeps.
        AppendListEntry(out, given, ReadSetHeader(s).table, CountNamedSet(SetNameOf(s)));
    }
    // A zero stands where the next name's length byte would be and ends the list; with no sets the
    // reply is this single byte.
    const uint8_t end = 0;
    AppendToGrowingBuffer(out, &end, 1);
    if (out.Error() != 0) return AnswerStatus(out.Error());
    SendReply(out.Data(), out.Used(), 0);
}

void HandleListNamedSelections() {
    GrowingBuffer out;
    if (out.Error() != 0) return AnswerStatus(out.Error());
    // The lists are chained through the record's next field. Unlike for sets, the count comes from
    // the record itself and needs no lookup by name.
    for (Handle h = FirstNamedSelectionOfList(false); h; h = Handle(ReadNamedSelection(h).next)) {
        const NamedSelectionRecord r = ReadNamedSelection(h);
        AppendListEntry(out, r.name, r.table, r.count);
    }
    const std::string suffix = ClientSetSuffix(CurrentClientState());
    for (Handle h = FirstNamedSelectionOfList(true); h; h = Handle(ReadNamedSelection(h).next)) {
        const NamedSelectionRecord r = ReadNamedSelection(h);
        uint8_t given[256];
        if (HasClientSetSuffix(r.name, suffix, given)) AppendListEntry(out, given, r.table, r.count);
    }
    const uint8_t end = 0;
    AppendToGrowingBuffer(out, &end, 1);
    // Checked after the end byte too, so a list that could not be built whole is answered with the
    // error and not sent in part.
    if (out.Error() != 0) return AnswerStatus(out.Error());
    SendReply(out.Data(), out.Used(), 0);
}

}  // namespace clientserver
