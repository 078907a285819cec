// Client-local names, the growing reply buffer, the checks of what a
// request names and its bounded reads.
#include "server/SharedRequestRoutines.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "database/structure/StructureState.h"
#include "engine/process/Scheduler.h"
#include "engine/records/RecordAddressTables.h"
#include "engine/records/RecordBuffers.h"
#include "engine/records/TableDefinition.h"
#include "engine/records/TableEntries.h"
#include "engine/selection/NamedSelections.h"
#include "engine/selection/RecordSets.h"
#include "language/values/ActionErrors.h"
#include "server/ClientTable.h"
#include "server/ReplyPath.h"
#include "server/ServerHooks.h"

namespace clientserver {

namespace shared_routines {

// Copies the length byte and the text only, so bytes of the target past the text keep their old
// values.
void CopyPascal(const uint8_t* from, uint8_t* to) { std::memcpy(to, from, size_t(from[0]) + 1); }

// An empty tail matches nothing. DropClientSharedNames leans on this: a process that serves no
// client has an empty suffix, and with a plain comparison every name in the list would count as
// its own.
bool EndsWith(const uint8_t* name, const std::string& tail) {
    return !tail.empty() && name[0] >= tail.size() &&
           std::memcmp(name + 1 + name[0] - tail.size(), tail.data(), tail.size()) == 0;
}

// The names of a list that end with the suffix (collected before any goes,
// since a deletion relinks the list).
template <typename First, typename Next, typename NameOf>
std::vector<std::vector<uint8_t>> NamesEndingWith(First first, Next next, NameOf nameOf, const std::string& suffix) {
    std::vector<std::vector<uint8_t>> names;
    for (Handle h = first(); h; h = next(h)) {
        const uint8_t* name = nameOf(h);
        // Keeps the length byte with the text, so data() of each copy is again a Pascal string
        // that the delete routines can take.
        if (EndsWith(name, suffix)) names.emplace_back(name, name + name[0] + 1);
    }
    return names;
}

// The first action error of each process inside its scopes; reports of
// processes without a scope go to the reporter that was there before.
struct ErrorCapture {
    // The reporter in force before the first scope of any process opened; it is put back when the
    // last one closes.
    lang::ActionErrorReporter previous = nullptr;
    int32_t scopes = 0;
};
ErrorCapture& Capture() {
    static ErrorCapture capture;
    return capture;
}

// Finds the current process's entry without creating one; null when it has none.
ClientProcessState* ExistingCurrentState() {
    const int16_t process = int16_t(GetCurrentProcessNumber());
    auto& processes = Server().processes;
    const auto it = processes.find(process);
    return it == processes.end() ? nullptr : &it->second;
}

void CaptureActionError(int16_t action, int16_t error) {
    ClientProcessState* p = ExistingCurrentState();
    if (p != nullptr && p->errorScopes > 0) {
        // Later errors are dropped: reports of 9 and then 12 leave 9. A reported 0 leaves the slot
        // open for the next.
        if (p->actionError == 0) p->actionError = error;
        return;
    }
    if (Capture().previous) Capture().previous(action, error);
}

}  // namespace shared_routines

using namespace shared_routines;

// --- client-local names

std::string ClientSetSuffix(const ClientProcessState* client) {
    // Client 12 with component 3 gets "_12.3", and in local mode "_12.L".
    if (client == nullptr) return {};
    if (client->localMode) return "_" + std::to_string(client->clientId) + ".L";
    return "_" + std::to_string(client->clientId) + "." + std::to_string(client->component);
}

// The name is read whole into a local buffer before out is written, so both may be the same
// buffer. It is cut before the expansion and again after it, because expanding can lengthen it
// past 80.
void MakeClientSetNameFor(const ClientProcessState* client, const uint8_t* name, uint8_t* out) {
    uint8_t cut[256];
    cut[0] = uint8_t(std::min<int32_t>(name[0], kMaxClientSetName));
    std::memcpy(cut + 1, name + 1, cut[0]);
    uint8_t expanded[256];
    ExpandSetName(cut, expanded);
    expanded[0] = uint8_t(std::min<int32_t>(expanded[0], kMaxClientSetName));
    if (!IsInterprocessName(expanded)) return CopyPascal(expanded, out);
    const std::string suffix = ClientSetSuffix(client);
    // The suffix has first claim on the 80 bytes: with "_12.3" an 80-character name keeps its
    // first 75 characters. Without a client the suffix is empty and the name stays as it is.
    const int32_t own = std::min<int32_t>(expanded[0], kMaxClientSetName - int32_t(suffix.size()));
    out[0] = uint8_t(own + int32_t(suffix.size()));
    std::memcpy(out + 1, expanded + 1, size_t(own));
    std::memcpy(out + 1 + own, suffix.data(), suffix.size());
}

void MakeClientSetName(const uint8_t* name, uint8_t* out) { MakeClientSetNameFor(CurrentClientState(), name, out); }

// Undoes the naming for a client: a kept name of 12 bytes ending in "_12.3" comes out with 7. When
// the answer is false, out is untouched.
bool HasClientSetSuffix(const uint8_t* kept, const std::string& suffix, uint8_t* out) {
    if (!EndsWith(kept, suffix)) return false;
    if (out != nullptr) {
        out[0] = uint8_t(kept[0] - suffix.size());
        std::memcpy(out + 1, kept + 1, out[0]);
    }
    return true;
}

void DropClientSharedNames(const ClientProcessState& client) {
    const std::string suffix = ClientSetSuffix(&client);
    const auto sets = NamesEndingWith([] { return FirstNamedSetOfList(true); }, NextNamedSet,
                                      [](Handle h) { return mac::HandleData(h) + offsetof(NamedSetHeader, name); },
                                      suffix);
    for (const auto& name : sets) DeleteNamedSet(name.data());
    const auto selections = NamesEndingWith(
        [] { return FirstNamedSelectionOfList(true); }, [](Handle h) { return Handle(ReadNamedSelection(h).next); },
        [](Handle h) { return mac::HandleData(h) + offsetof(NamedSelectionRecord, name); }, suffix);
    // Clearing a selection may change the record layer's last error, which EngineErrorScope::Error
    // can return, so the value from before the loop is put back.
    const int16_t saved = RecordErrors().lastError;
    for (const auto& name : selections) ClearNamedSelection(name.data());
    RecordErrors().lastError = saved;
}

// --- the growing reply buffer

GrowingBuffer::GrowingBuffer() {
    fHandle = mac::NewHandle(kGrowingBufferStep);
    if (fHandle == 0) {
        // MemError can be 0 even though no block came, hence the fallback. The error must not be 0
        // here, since it is what keeps the append routine away from the null handle.
        fError = int16_t(mac::MemError() != 0 ? mac::MemError() : mac::memFullErr);
        return;
    }
    fCapacity = kGrowingBufferStep;
}

GrowingBuffer::~GrowingBuffer() {
    if (fHandle != 0) mac::DisposeHandle(fHandle);
}

// The pointer holds only until the next append, which may move the block.
const uint8_t* GrowingBuffer::Data() const { return fHandle != 0 ? mac::HandleData(fHandle) : nullptr; }

// The bytes must not lie in this buffer's own block, because growing can move it before they are
// copied. A count of 0 or less does nothing and sets no error.
void AppendToGrowingBuffer(GrowingBuffer& b, const void* bytes, int32_t count) {
    if (b.fError != 0 || count <= 0) return;
    const int64_t needed = int64_t(b.fUsed) + count;
    // Leaves room for the rounding below: the largest size let through still fits under the
    // highest whole step an int32_t can hold.
    if (needed > INT32_MAX - kGrowingBufferStep) {
        b.fError = mac::memFullErr;
        return;
    }
    if (needed > b.fCapacity) {
        // With 2,000 bytes used and a capacity of 2,048, adding 100 doubles it to 4,096; adding
        // 9,000 needs 11,000, more than the double, and rounds up to 12,288.
        int64_t capacity = std::max<int64_t>(int64_t(b.fCapacity) * 2, needed);
        capacity = std::min<int64_t>((capacity + kGrowingBufferStep - 1) / kGrowingBufferStep * kGrowingBufferStep,
                                     INT32_MAX / kGrowingBufferStep * kGrowingBufferStep);
        mac::SetHandleSize(b.fHandle, int32_t(capacity));
        // On failure the used count and the capacity stay as they were.
        if (mac::MemError() != 0 || mac::GetHandleSize(b.fHandle) != capacity) {
            b.fError = int16_t(mac::MemError() != 0 ? mac::MemError() : mac::memFullErr);
            return;
        }
        b.fCapacity = int32_t(capacity);
    }
    std::memcpy(mac::HandleData(b.fHandle) + b.fUsed, bytes, size_t(count));
    b.fUsed += count;
}

void AppendWord(GrowingBuffer& b, uint16_t value) {
    const uint8_t bytes[2] = {uint8_t(value), uint8_t(value >> 8)};
    AppendToGrowingBuffer(b, bytes, 2);
}

void AppendLong(GrowingBuffer& b, uint32_t value) {
    const uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    AppendToGrowingBuffer(b, bytes, 4);
}

// --- tables, fields and records

int16_t RequestTableCount() {
    const ServerHooks& h = GetServerHooks();
    return h.countTables ? h.countTables() : structure::TableCount();
}

// Tables count from 1. The second limit keeps the number within the state's own tables, which
// RequestFieldDefinition reads next.
bool IsRequestTable(int16_t table) { return table >= 1 && table <= RequestTableCount() && table <= StateTableCount(); }

// Fields count from 1. The block's size is tested twice, first for the header and then up to the
// wanted field, so a short block gives false instead of a read past its end; out is written only
// on success.
bool RequestFieldDefinition(int16_t table, int16_t field, FieldDefinition* out) {
    if (!IsRequestTable(table) || field < 1) return false;
    const Handle definitions = StateTableDefinitions(table);
    if (definitions == 0 || mac::GetHandleSize(definitions) < kTableDefinitionHeaderSize) return false;
    TableDefinition header;
    std::memcpy(&header, mac::HandleData(definitions), sizeof header);
    if (field > header.fieldCount || mac::GetHandleSize(definitions) < TableDefinitionSize(field)) return false;
    if (out != nullptr) std::memcpy(out, mac::HandleData(definitions) + FieldDefinitionOffset(field), sizeof *out);
    return true;
}

// An empty list passes.
bool ValidateFieldList(std::span<const FieldPair> list) {
    return std::all_of(list.begin(), list.end(),
                       [](const FieldPair& p) { return RequestFieldDefinition(p.table, p.field, nullptr); });
}

// Tests the number's range only. Records count from 0: a table of 100 slots accepts 0 to 99. In a
// transaction that numbered 3 records, kTransactionRecordBase + 2 is the last one accepted.
int16_t CheckRequestRecord(int16_t table, int32_t record) {
    if (!IsRequestTable(table)) return kBadTableError;
    if (record >= 0 && record < TableSlotCount(table)) return 0;
    if (record >= kTransactionRecordBase && InTransaction()) {
        const TableSelectionEntry* e = ExistingTableEntry(table);
        if (e != nullptr && record - kTransactionRecordBase < e->transactionRecordCount) return 0;
    }
    return kBadRecordError;
}

// --- answers

void AnswerStatus(int16_t status) { SendReply(nullptr, 0, status); }

// Low byte first whatever the host's order: -2 goes out as FE FF.
void AnswerWord(int16_t value, int16_t status) {
    const uint8_t b[2] = {uint8_t(uint16_t(value)), uint8_t(uint16_t(value) >> 8)};
    SendReply(b, 2, status);
}

void AnswerLong(int32_t value, int16_t status) {
    const uint8_t b[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    SendReply(b, 4, status);
}

// --- request data

RequestData::RequestData() {
    // A view, not a copy: it is good only while the state's requestData stays unchanged. Without a
    // client it is empty, so Holds fails for any length above 0.
    if (const ClientProcessState* p = CurrentClientState()) fData = std::span<const uint8_t>(p->requestData);
}

int16_t RequestData::Word(size_t at) const { return int16_t(uint16_t(fData[at] | fData[at + 1] << 8)); }

int32_t RequestData::Long(size_t at) const {
    // Each byte is widened to unsigned before its shift, so a top byte of 0x80 or more does not
    // run into the sign of an int.
    return int32_t(uint32_t(fData[at]) | uint32_t(fData[at + 1]) << 8 | uint32_t(fData[at + 2]) << 16 |
                   uint32_t(fData[at + 3]) << 24);
}

// The whole 81-byte field must be present even for a short name: at offset 4 the data needs 85
// bytes.
bool RequestData::Name(size_t at, uint8_t* out) const {
    if (fData.size() < at + kMaxClientSetName + 1 || fData[at] > kMaxClientSetName) return false;
    std::memcpy(out, fData.data() + at, size_t(fData[at]) + 1);
    return true;
}

// --- the engine error

EngineErrorScope::EngineErrorScope() {
    // Two counts are kept: one over all processes, which decides when the reporter is swapped, and
    // one per process, which decides whose errors are caught.
    ErrorCapture& c = Capture();
    if (c.scopes++ == 0) c.previous = lang::SetActionErrorReporter(&CaptureActionError);
    if (ClientProcessState* p = CurrentClientState()) {
        // Only the outermost scope clears the error, so a nested one does not lose what was
        // already caught.
        if (p->errorScopes++ == 0) p->actionError = 0;
    }
}

// Must run in the process that opened the scope, since the count it lowers is the current
// process's. The entry is looked up anew because there may be none.
EngineErrorScope::~EngineErrorScope() {
    if (ClientProcessState* p = ExistingCurrentState(); p != nullptr && p->errorScopes > 0) --p->errorScopes;
    ErrorCapture& c = Capture();
    if (--c.scopes == 0) lang::SetActionErrorReporter(c.previous);
}

// The scope does not clear lastError, so the fallback gives whatever the record layer holds at the
// time of the call.
int16_t EngineErrorScope::Error() const {
    const ClientProcessState* p = ExistingCurrentState();
    if (p != nullptr && p->actionError != 0) return p->actionError;
    return RecordErrors().lastError;
}

}  // namespace clientserver
