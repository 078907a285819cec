// The log requests (see LogRequests.h).
#include "language/enginecalls/LogRequests.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "database/structure/StructureState.h"
#include "engine/cache/CacheProcess.h"
#include "engine/cache/CachePurge.h"
#include "engine/cache/CacheZone.h"
#include "engine/core/DateTimeText.h"
#include "engine/core/EngineSecurityHooks.h"
#include "engine/core/NumberText.h"
#include "engine/core/TableContexts.h"
#include "engine/index/IndexAccess.h"
#include "engine/process/ProcessEvents.h"
#include "engine/process/ProcessRecords.h"
#include "engine/process/Scheduler.h"
#include "engine/records/CurrentRecord.h"
#include "engine/records/RecordAddressTables.h"
#include "engine/records/RecordBuffers.h"
#include "engine/records/RecordCaches.h"
#include "engine/records/RecordImages.h"
#include "engine/records/RecordStore.h"
#include "engine/records/TableDefinition.h"
#include "engine/records/TableEntries.h"
#include "language/enginecalls/EngineCallExecutor.h"
#include "platform/toolbox/ByteOrder.h"
#include "platform/toolbox/HandleLock.h"
#include "platform/toolbox/ObjectRegistry.h"

namespace {

constexpr int32_t kLogNameLimit = 40;
constexpr int32_t kPathBufferLimit = 4096;
constexpr int16_t kNoProcess = 0;

// The last image judged to store alone (StoresImageAlone), or the last
// table refused whatever its image (StoresImagesAlone), and what the
// judgement rested on: a log replays record after record of a table whose
// definitions and indexes stay as they were.
struct AloneJudgement {
    int16_t table = 0;
    bool tableRefused = false;
    Handle definitions = 0;
    std::vector<uint8_t> definitionBytes;
    KeptImageLayout image;
    uint64_t slices = 0;
    int16_t indexes = 0;
    int16_t (*indexedFieldCount)(int16_t) = nullptr;
    // The replay (its count) whose image was last stored alone under this
    // judgement inside a replay run; 0 for none.
    uint32_t storedAloneAt = 0;
};

struct LogRequestState {
    LogRequestHooks hooks;
    AloneJudgement alone;
    std::unique_ptr<VLogStackManager> manager;
    uint8_t switches[3] = {};
    uint16_t savedFrontmost = 0;
    // Ascending, each once: filled by one pass over the process numbers.
    std::vector<int16_t> pausedBefore;
    uint32_t replays = 0;
    bool replayRun = false;
    // The block a logged image is unpacked from, kept between entries: out
    // of the cache, where one made and freed each entry left a hole.
    Handle unpackImage = 0;
};
// Asked several times an entry: constant-initialized, so no guard is tested
// at each, and never destroyed, so nothing run at exit finds it gone.
union LogRequestStorage {
    constexpr LogRequestStorage() : state() {}
    ~LogRequestStorage() {}
    LogRequestState state;
};
constinit LogRequestStorage gLogRequests;
[[gnu::always_inline]] inline LogRequestState& LogState() { return gLogRequests.state; }
[[gnu::always_inline]] inline const LogRequestHooks& Hooks() { return LogState().hooks; }

bool ReplayInTransaction() { return Hooks().inTransaction && Hooks().inTransaction(); }

// ---- records

// A number past the table's end becomes a free slot of its chain, as a
// deleted record's would.
void RegisterFreeSlot(int16_t table, int32_t number) {
    SetTableSlotCount(table, number + 1);
    FitRecordLockDirectory(table);
    SetRecordAddress(number, table, ~TableFreeHead(table), 0);
    SetTableFreeHead(table, number);
    if (auto runtime = GetRecordTableHooks().runtimeEntry)
        if (TableRuntimeEntry* r = runtime(table)) r->cachedRecordCount = -1;
}

// The logged image (no cache prefix) unpacked into a new record buffer,
// every field marked changed; 0 when it does not unpack.
Handle UnpackLoggedImage(Handle definitions, Handle data, int32_t record, int16_t table) {
    const int32_t length = data != 0 ? mac::GetHandleSize(data) : 0;
    const int32_t needed = kRecordImagePrefix + length;
    Handle& image = LogState().unpackImage;
    if (image == 0 || !mac::IsValidHandle(image))
        image = mac::NewHandle(needed);
    else if (mac::GetHandleSize(image) < needed)
        mac::SetHandleSize(image, needed);
    if (image == 0 || mac::GetHandleSize(image) < needed) return 0;
    std::memset(mac::HandleData(image), 0, kRecordImagePrefix);
    if (length > 0) std::memcpy(mac::HandleData(image) + kRecordImagePrefix, mac::HandleData(data), size_t(length));
    const RecordImageCursor saved = CurrentRecordImage();
    SetCurrentRecordImage(image, needed);
    Handle buffer = 0;
    UnpackRecordImage(definitions, &buffer, record, table);
    CurrentRecordImage() = saved;
    if (buffer != 0) MarkAllFieldsChanged(definitions, buffer);
    return buffer;
}

// The logged values stored as a new record (under wanted) or as the
// table's loaded current record, then released; the store's error, the
// number stored.
int16_t StoreLoggedValues(int16_t table, Handle data, int32_t record, bool created, int32_t wanted,
                          int32_t* stored) {
    const Handle definitions = StateTableDefinitions(table);
    TableSelectionEntry* e = TableEntryOf(table);
    Handle buffer = 0;
    std::optional<GivenStoredValues> loaded;
    if (created) {
        // The new record is the logged one from the start: no empty
        // record made only to be replaced.
        buffer = UnpackLoggedImage(definitions, data, record, table);
        if (buffer == 0) return kErrReplayNumber;
        if (!AdoptNewCurrentRecord(table, buffer)) return int16_t(mac::memFullErr);
    } else {
        if (e == nullptr || !e->loaded || e->recordBuffer == 0) {
            UnloadCurrentRecord(table);
            return LastLoadError() != 0 ? LastLoadError() : kErrReplayNumber;
        }
        const uint32_t additions = RecordCacheAdditions();
        buffer = UnpackLoggedImage(definitions, data, record, table);
        if (buffer == 0) {
            UnloadCurrentRecord(table);
            return kErrReplayNumber;
        }
        // The record loaded unchanged is the stored one: the store takes
        // its values as the old ones rather than unpack them again.
        if (!e->modified && !e->missing && RecordLoadsAsStored(definitions))
            loaded.emplace(table, record, definitions, e->recordBuffer, additions);
        else
            DisposeRecord(definitions, e->recordBuffer);
        e->recordBuffer = buffer;
        e->lockedElsewhere = 0;
        e->modified = 1;
    }
    ClearStoreError();
    {
        // The logged image is the one packing would give: stored as it
        // stands rather than packed again.
        const std::span<const uint8_t> logged =
            data != 0 ? std::span<const uint8_t>(mac::HandleData(data), size_t(mac::GetHandleSize(data)))
                      : std::span<const uint8_t>();
        std::optional<GivenStoreImage> given;
        if (!logged.empty() && PacksAsItStands(definitions, logged)) given.emplace(buffer, logged);
        if (created)
            StoreNewRecord(table, wanted);
        else
            StoreModifiedRecord(table);
    }
    const int16_t error = StoreFailed() ? (LastStoreError() != 0 ? LastStoreError() : kErrReplayNumber) : 0;
    e = TableEntryOf(table);
    *stored = e != nullptr ? e->currentRecord : -1;
    UnloadCurrentRecord(table);
    return error;
}

// The logged bytes of an entry's data.
std::span<const uint8_t> LoggedBytes(Handle data) {
    if (data == 0) return {};
    return std::span<const uint8_t>(mac::HandleData(data), size_t(mac::GetHandleSize(data)));
}

// An entry's data: its bytes, and the block that holds them or is to hold
// them once a step needs a block (a stack keeps it, the buffers unpack it).
// An image stored as the log holds it needs none: it is not copied then.
class LoggedData {
public:
    // block: one that holds the bytes already (held), or one to copy them into.
    LoggedData(std::span<const uint8_t> bytes, Handle* block, bool held)
        : fBytes(bytes), fBlock(block), fHeld(held) {}
    std::span<const uint8_t> Bytes() const { return fBytes; }
    // The block holding the bytes (0 for no data); false when it could not
    // be had. Entries mostly have one length: the block is resized only when not.
    bool Block(Handle* out) {
        if (!fHeld && !fBytes.empty()) {
            const int32_t length = int32_t(fBytes.size());
            Handle& block = *fBlock;
            if (block == 0) {
                if (mac::PtrToHand(fBytes.data(), &block, length) != mac::noErr) {
                    block = 0;
                    return false;
                }
            } else {
                if (mac::GetHandleSize(block) != length) {
                    mac::SetHandleSize(block, length);
                    if (mac::MemError() != mac::noErr) return false;
                }
                std::memcpy(mac::HandleData(block), fBytes.data(), fBytes.size());
            }
            fHeld = true;
        }
        *out = fHeld ? *fBlock : Handle(0);
        return true;
    }
    // A stack took the block handed out: the caller's is gone.
    void Taken() {
        if (fHeld) *fBlock = 0;
    }

private:
    std::span<const uint8_t> fBytes;
    Handle* fBlock;
    bool fHeld;
};

std::span<const uint8_t> DefinitionBytes(Handle definitions) {
    const std::span<uint8_t> block = definitions != 0 ? CheckedCacheBlock(definitions) : std::span<uint8_t>();
    return {block.data(), block.size()};
}

// The last judgement of the table holds for its next image while no other
// process has run, the definitions are the same block holding the same
// bytes (fields, triggers, indexed marks), the indexes and the index side's
// count are those it was made under and no transaction is open; an image
// judged to store alone holds for the next laid out as it was.
bool JudgedTableAlready(const AloneJudgement& last, int16_t table, Handle definitions, uint64_t slices,
                        bool inTransaction) {
    if (last.table != table || last.definitions != definitions || last.slices != slices ||
        last.indexes != IndexCount() || last.indexedFieldCount != GetRecordStoreHooks().countIndexedFields ||
        inTransaction)
        return false;
    // In a replay run right after an image this judgement stored alone
    // (ReplayRunScope): nothing in between wrote the definitions.
    const LogRequestState& s = LogState();
    if (s.replayRun && last.storedAloneAt != 0 && last.storedAloneAt + 1 == s.replays) return true;
    const std::span<const uint8_t> bytes = DefinitionBytes(definitions);
    return bytes.size() == last.definitionBytes.size() && !bytes.empty() &&
           std::memcmp(bytes.data(), last.definitionBytes.data(), bytes.size()) == 0;
}

void RememberJudgement(AloneJudgement& last, int16_t table, Handle definitions, bool tableRefused,
                       std::span<const uint8_t> image) {
    const std::span<const uint8_t> bytes = DefinitionBytes(definitions);
    last.definitionBytes.assign(bytes.begin(), bytes.end());
    KeepImageLayout(&last.image, image);
    last.definitions = definitions;
    last.slices = SlicesOpened();
    last.indexes = IndexCount();
    last.indexedFieldCount = GetRecordStoreHooks().countIndexedFields;
    last.tableRefused = tableRefused;
    last.table = table;
    last.storedAloneAt = 0;
}

// The entry under way stored its image alone under the last judgement.
void NoteStoredAlone() {
    LogRequestState& s = LogState();
    if (s.replayRun) s.alone.storedAloneAt = s.replays;
}

// An entry whose store is its image alone (StoresImageAlone) goes without
// the record's buffers: its table's entry is left as the buffer's load or
// adoption, store and unload would leave it. slices: SlicesOpened() as the
// caller has just read it; inTransaction: the running process has a
// transaction open, as the replay asked it once for the entry (the log's
// hook answers what the store's would).
bool ImageStoresAlone(int16_t table, std::span<const uint8_t> image, uint64_t slices, bool inTransaction) {
    const Handle definitions = StateTableDefinitions(table);
    AloneJudgement& last = LogState().alone;
    if (JudgedTableAlready(last, table, definitions, slices, inTransaction)) {
        if (last.tableRefused) return false;
        if (LaidOutLike(image, last.image)) return true;
    }
    last.table = 0;
    // An indexed table is refused whatever its image: remembered so, its
    // next entries go to the buffers without the index side counting its
    // fields again.
    if (!inTransaction && !StoresImagesAlone(table, definitions)) {
        RememberJudgement(last, table, definitions, true, {});
        return false;
    }
    if (!StoresImageAlone(table, definitions, image)) return false;
    RememberJudgement(last, table, definitions, false, image);
    return true;
}

// The creation as an image alone; false when it has to go through the
// record's buffer (nothing done then).
bool CreateFromImageAlone(int16_t table, std::span<const uint8_t> image, int32_t wanted, bool inTransaction,
                          int16_t* error, int32_t* stored) {
    const uint64_t checkedAt = SlicesOpened();
    if (!ImageStoresAlone(table, image, checkedAt, inTransaction)) return false;
    UnloadCurrentRecord(table);
    ClearStoreError();
    const ImageStoreResult r = StoreImageAsNewRecord(table, wanted, image, checkedAt);
    if (r.outcome == ImageStoreOutcome::kNotTaken) return false;
    const bool ok = r.outcome == ImageStoreOutcome::kStored;
    if (ok) NoteStoredAlone();
    if (TableSelectionEntry* e = TableEntryOf(table)) {
        e->missing = 0;
        e->sequenceReset = 1;
        e->sequenceTaken = 0;
        if (ok) {
            e->storedSize = r.size;
            e->storedAddress = r.address;
        }
        // The adoption, the store when it took, the unload.
        e->recordChanges += ok ? 3 : 2;
    }
    *error = StoreFailed() ? (LastStoreError() != 0 ? LastStoreError() : kErrReplayNumber) : int16_t(0);
    *stored = ok ? r.record : kNewRecord;
    return true;
}

// The change as an image alone, over a record whose load would only unpack
// its cached image; false when it has to be loaded and stored through its
// buffers (nothing done then but the unload; a store that finds the table
// changed meanwhile leaves the load and unload counted before the buffer's).
bool ChangeFromImageAlone(const ReplayEntry& entry, std::span<const uint8_t> image, bool inTransaction,
                          int16_t* error) {
    const RecordStateHooks& hooks = GetRecordStateHooks();
    // A user who may not load the table's records has his load refused.
    if (!SecurityIsCurrentUserInGroup(hooks.loadGroup ? hooks.loadGroup(entry.table) : 0)) return false;
    RecordInPlace read;
    const uint64_t checkedAt = SlicesOpened();
    if (!ImageStoresAlone(entry.table, image, checkedAt, inTransaction) ||
        !OpenRecordInPlaceLike(entry.table, entry.record, image, &read))
        return false;
    TableSelectionEntry* e = TableEntryOf(entry.table);
    if (e == nullptr) return false;
    LeaveRecordReadInPlace(*e, entry.table, read);
    ClearStoreError();
    const ImageStoreResult r = StoreImageOverRecord(entry.table, entry.record, image, checkedAt);
    if (r.outcome == ImageStoreOutcome::kNotTaken) return false;
    if (r.outcome == ImageStoreOutcome::kStored) {
        e = TableEntryOf(entry.table);
        e->storedSize = r.size;
        e->storedAddress = r.address;
        ++e->recordChanges;
        NoteStoredAlone();
    }
    *error = StoreFailed() ? (LastStoreError() != 0 ? LastStoreError() : kErrReplayNumber) : int16_t(0);
    return true;
}

int16_t ReplayCreate(const ReplayEntry& entry, LoggedData& data, bool inTransaction) {
    const int16_t table = entry.table;
    if (!inTransaction) {
        if (entry.record < 0 || entry.record >= kRecordNumberLimit) return kErrReplayPastLog;
        const int32_t count = TableSlotCount(table);
        if (entry.record >= count) {
            // A damaged log must not make millions of empty slots: the
            // numbers skipped can only have been used by the entries left.
            const int64_t left = Hooks().entriesLeft ? Hooks().entriesLeft() : -1;
            if (left >= 0 && int64_t(entry.record) - count > left) return kErrReplayPastLog;
            for (int32_t n = count; n < entry.record; ++n) RegisterFreeSlot(table, n);
        } else {
            int32_t size = 0;
            // A number in use is no free slot: storing would renumber.
            if (GetRecordAddress(entry.record, table, &size) >= 0) return kErrReplayNumber;
        }
    }
    int32_t stored = -1;
    int16_t error = 0;
    const int32_t wanted = inTransaction ? -1 : entry.record;
    if (!CreateFromImageAlone(table, data.Bytes(), wanted, inTransaction || CurrentProcessInTransaction(), &error,
                              &stored)) {
        Handle block = 0;
        if (!data.Block(&block)) return int16_t(mac::memFullErr);
        error = StoreLoggedValues(table, block, entry.record, true, wanted, &stored);
    }
    if (error != 0) return error;
    return stored == entry.record ? int16_t(0) : kErrReplayNumber;
}

int16_t ReplayModify(const ReplayEntry& entry, LoggedData& data, bool inTransaction) {
    UnloadCurrentRecord(entry.table);
    if (int16_t error = 0; ChangeFromImageAlone(entry, data.Bytes(), inTransaction, &error)) return error;
    Handle block = 0;
    if (!data.Block(&block)) return int16_t(mac::memFullErr);
    LoadRecordAsCurrent(entry.record, entry.table, false, false, 0, 0, 0);
    const TableSelectionEntry* e = TableEntryOf(entry.table);
    if (e == nullptr || e->currentRecord != entry.record) {
        UnloadCurrentRecord(entry.table);
        return LastLoadError() != 0 ? LastLoadError() : kRecordMissing;
    }
    int32_t stored = -1;
    return StoreLoggedValues(entry.table, block, entry.record, false, -1, &stored);
}

int16_t ReplayDelete(const ReplayEntry& entry) {
    UnloadCurrentRecord(entry.table);
    return Hooks().deleteRecord ? Hooks().deleteRecord(entry.table, entry.record) : int16_t(0);
}

// The validation's items (after the writer's number): the numbers other
// processes had reserved, each given its place in its table and held for
// the replay, so the transaction's records take the numbers they took.
std::vector<std::pair<int16_t, int32_t>> ReserveValidatedNumbers(Handle data) {
    std::vector<std::pair<int16_t, int32_t>> held;
    const int32_t size = data != 0 ? mac::GetHandleSize(data) : 0;
    if (size < 2) return held;
    const uint8_t* bytes = mac::HandleData(data);
    const auto& store = GetRecordStoreHooks();
    for (int32_t at = 2; at + 6 <= size; at += 6) {
        const int32_t number = int32_t(mac::LoadBE32(bytes + at));
        const int16_t table = int16_t(mac::LoadBE16(bytes + at + 4) + 1);
        if (table < 1 || table > structure::TableCount() || number < 0 || number >= kRecordNumberLimit) continue;
        const int64_t left = Hooks().entriesLeft ? Hooks().entriesLeft() : -1;
        const int32_t count = TableSlotCount(table);
        if (number >= count && left >= 0 && int64_t(number) - count > left) continue;
        for (int32_t n = count; n <= number; ++n) RegisterFreeSlot(table, n);
        if (store.addPending && store.addPending(table, number, nullptr)) held.emplace_back(table, number);
        bytes = mac::HandleData(data);
    }
    return held;
}

// ---- the stacks

void StartReplayTransaction(bool exclusive) {
    if (Hooks().startTransaction) Hooks().startTransaction(exclusive);
}

int16_t FinishReplayTransaction(bool validate) {
    if (validate) return Hooks().validateTransaction ? Hooks().validateTransaction() : int16_t(0);
    if (Hooks().cancelTransaction) Hooks().cancelTransaction(false);
    return 0;
}

int16_t ReplayStackedAction(const uint8_t* header, Handle data, uint8_t flag) {
    return PerformLogEntry(header, data, flag != 0, 0);
}

// Entries of a transaction the log has not ended yet wait on its stack.
bool BelongsToOpenGroup(const VLogStackManager& stacks, const ReplayEntry& entry, bool inTransaction) {
    if (inTransaction) return false;
    return entry.record >= kTransactionRecordBase || stacks.IsOpen(int16_t(entry.process));
}

// Inlined where an entry is performed, and that kept apart: one body for
// both ways an entry comes.
[[gnu::always_inline]] inline int16_t ReplayEntryOfKind(const ReplayEntry& entry, const uint8_t* header,
                                                        LoggedData& data) {
    VLogStackManager& stacks = GetLogStackManager();
    const int16_t group = int16_t(entry.process);
    const bool recordKind =
        entry.kind == kReplayCreate || entry.kind == kReplayDelete || entry.kind == kReplayModify;
    if (recordKind && (entry.table < 1 || entry.table > structure::TableCount())) return kEngineCallBadTable;
    const bool inTransaction = recordKind && ReplayInTransaction();
    if (recordKind && BelongsToOpenGroup(stacks, entry, inTransaction)) {
        Handle block = 0;
        if (!data.Block(&block)) return int16_t(mac::memFullErr);
        const int16_t pushed = stacks.PushAction(group, header, block, 0);
        if (pushed == 0) data.Taken();  // the stack keeps it
        return pushed;
    }
    switch (entry.kind) {
        case kReplayCreate: return ReplayCreate(entry, data, inTransaction);
        case kReplayDelete: return ReplayDelete(entry);
        case kReplayModify: return ReplayModify(entry, data, inTransaction || CurrentProcessInTransaction());
        case kReplayStart: return stacks.OpenGroup(group, false);
        case kReplayValidate: {
            if (!stacks.IsOpen(group)) return kErrLogGroupMissing;
            Handle block = 0;
            if (!data.Block(&block)) return int16_t(mac::memFullErr);
            const auto held = ReserveValidatedNumbers(block);
            const int16_t error = stacks.CloseGroupValidated(group);
            const auto& store = GetRecordStoreHooks();
            for (const auto& [table, number] : held)
                if (store.removePending) store.removePending(table, number);
            return error;
        }
        case kReplayCancel: return int16_t(stacks.CloseGroup(group, false));
        case kReplayFlush:
            if (Hooks().logOpen && Hooks().logOpen() && Hooks().syncLog) Hooks().syncLog();
            return 0;
        default: return 0;
    }
}

// ---- the log file's requests

std::string BlockName(const EngineBlock& b) {
    return std::string(reinterpret_cast<const char*>(b.name + 1), b.name[0]);
}

std::string LogFileName() {
    const std::string path = Hooks().logPath ? Hooks().logPath() : std::string();
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool LogInUse() { return Hooks().logOpen && Hooks().logOpen(); }

void AnswerNewLogPart(EngineBlock& b) {
    b.param4 = 0;
    if (!LogInUse()) return;
    const auto& h = GetEngineCallHooks();
    b.param4 = h.logFileReference ? h.logFileReference() : 1;
    b.error = Hooks().newLogPart ? Hooks().newLogPart(LogFileName() + ".2") : kEngineCallUnknown;
}

void AnswerLogInfo(EngineBlock& b) {
    // No address of ours is handed out: the name and path say it all.
    b.handle = 0;
    b.param1 = 0;
    const std::string name = LogInUse() ? LogFileName() : std::string();
    const size_t length = std::min<size_t>(name.size(), kLogNameLimit);
    b.name[0] = uint8_t(length);
    std::memcpy(b.name + 1, name.data(), length);
    if (uint32_t(b.param2) != kLogPathKey) return;
    uint8_t* out = mac::PointerFromId<uint8_t>(uint32_t(b.param3));
    const int32_t capacity = std::min(b.param4, kPathBufferLimit);
    if (out == nullptr || capacity <= 0) return;
    const std::string path = LogInUse() && Hooks().logPath ? Hooks().logPath() : std::string();
    const size_t copied = std::min<size_t>(path.size(), size_t(capacity - 1));
    std::memcpy(out, path.data(), copied);
    out[copied] = 0;
}

void YieldWhileSyncPending() {
    if (GetCurrentProcessNumber() == kNoProcess) {
        if (Hooks().syncPending && Hooks().syncPending() && Hooks().syncLog) Hooks().syncLog();
        return;
    }
    while (Hooks().syncPending && Hooks().syncPending()) {
        if (Hooks().syncLog) Hooks().syncLog();
        if (Hooks().syncPending()) YieldAbsolute();
    }
}

bool EngineServiceProcess(int16_t process) {
    return process == CacheProcessNumber() || process == BackupProcessNumber();
}

// The processes that run users' work: those of kinds 1, 3 and 4 (methods
// launched for a client or by a method), and the processes serving the
// clients, which keep the kind they were made with.
bool PausedForIntegration(int16_t process) {
    constexpr int32_t kLaunchedKind = 1, kThirdKind = 3, kMethodProcessKind = 4;
    const taskuser* record = GetProcessRecordByNumber(process);
    if (record == nullptr) return false;
    const int32_t kind = record->kind;
    return kind == kLaunchedKind || kind == kThirdKind || kind == kMethodProcessKind || kind == kOrdinaryProcessKind;
}

void BeginIntegration(EngineBlock& b) {
    LogRequestState& s = LogState();
    b.error = 0;
    if (s.switches[1] != 0) return;
    s.savedFrontmost = GetFrontmostProcessNumber();
    SetFrontmostProcessNumber(0);
    s.switches[0] = uint8_t(b.param2);
    s.switches[1] = uint8_t(b.param3);
    s.switches[2] = uint8_t(b.param4);
    // An integration runs from here, whatever the low bytes said.
    if (s.switches[1] == 0) s.switches[1] = 1;
    YieldWhileSyncPending();
    const int16_t check = Hooks().checkLog ? Hooks().checkLog() : int16_t(0);
    if (check != 0) {
        std::memset(s.switches, 0, sizeof s.switches);
        SetFrontmostProcessNumber(s.savedFrontmost);
        b.error = check == kErrLogCheckCancelled ? kErrLogCheckCancelled : kErrLogCheckFailed;
        return;
    }
    const int16_t self = int16_t(GetCurrentProcessNumber());
    s.pausedBefore.clear();
    for (int16_t p = 1; p <= GetProcessCount(); ++p)
        if (IsProcessAlive(p) && GetProcessState(p) == kProcessPaused) s.pausedBefore.push_back(p);
    // Validations under way end before the others are held: a paused one
    // is let go for that time.
    if (self != kNoProcess && Hooks().workInProgress) {
        while (Hooks().workInProgress() > 0) {
            for (const int16_t p : s.pausedBefore) UnfreezeProcess(int16_t(-p));
            YieldAbsolute();
        }
        for (const int16_t p : s.pausedBefore)
            if (IsProcessAlive(p) && GetProcessState(p) != kProcessPaused) FreezeProcess(p);
    }
    YieldWhileSyncPending();
    for (int16_t p = 1; p <= GetProcessCount(); ++p)
        if (p != self && IsProcessAlive(p) && !EngineServiceProcess(p) && PausedForIntegration(p)) FreezeProcess(p);
    FlushDataCache(true);
    if (uint32_t(b.param1) == kIntegrationLogKey && LogInUse() && Hooks().closeLog) Hooks().closeLog();
}

bool Paused(const std::vector<int16_t>& paused, int16_t process) {
    return std::binary_search(paused.begin(), paused.end(), process);
}

void EndIntegration(EngineBlock& b) {
    LogRequestState& s = LogState();
    for (int16_t p = 1; p <= GetProcessCount(); ++p)
        if (IsProcessAlive(p) && !Paused(s.pausedBefore, p) && GetProcessState(p) == kProcessPaused)
            UnfreezeProcess(int16_t(-p));
    s.pausedBefore.clear();
    SetFrontmostProcessNumber(s.savedFrontmost);
    if (uint32_t(b.param1) == kIntegrationLogKey && Hooks().reopenLog) Hooks().reopenLog();
    std::memset(s.switches, 0, sizeof s.switches);
}

// ---- a field of a logged record image (150, 151)

constexpr uint8_t kFieldReal = 1, kFieldText = 2, kFieldPicture = 3, kFieldDate = 4, kFieldBoolean = 6,
                  kFieldInteger = 8, kFieldLong = 9, kFieldTime = 11, kFieldLong8 = 25, kFieldBlob = 30;
constexpr int16_t kLogDateFormat = 4;
constexpr int16_t kLogTimeFormat = 1;
constexpr size_t kLogFieldTextChars = 80;

void PutLogFieldText(EngineBlock& b, const std::string& text) {
    const size_t n = std::min(text.size(), kLogFieldTextChars);
    b.stringValue[0] = uint8_t(n);
    std::memcpy(b.stringValue + 1, text.data(), n);
}

std::string PascalOf(const uint8_t* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

// The descriptor's table and the field's definition; false when either is
// not one of the open structure's.
bool LoggedField(const EngineBlock& b, int16_t* table, FieldDefinition* field) {
    const auto* d = mac::PointerFromId<LogRecordDescriptor>(uint32_t(b.param1));
    if (d == nullptr) return false;
    *table = d->table;
    const Handle definitions = *table >= 1 ? StateTableDefinitions(*table) : Handle(0);
    return definitions != 0 && LoadRecordFieldDefinition(definitions, b.param2, field);
}

void AnswerLogFieldKind(EngineBlock& b) {
    int16_t table = 0;
    FieldDefinition field{};
    if (!LoggedField(b, &table, &field)) {
        b.error = kEngineCallUnknown;
        return;
    }
    b.param3 = field.type;
    b.error = 0;
}

void AnswerLogFieldValue(EngineBlock& b) {
    b.stringValue[0] = 0;
    b.valueLength = 0;
    b.valueHandle = 0;
    int16_t table = 0;
    FieldDefinition field{};
    const Handle image = Handle(b.handle);
    if (!LoggedField(b, &table, &field) || image == 0) {
        b.error = kEngineCallUnknown;
        return;
    }
    const Handle definitions = StateTableDefinitions(table);
    mac::HandleLock lock(image);
    const Handle buffer = UnpackLoggedImage(definitions, image, 0, table);
    if (buffer == 0) {
        b.error = kErrReplayNumber;
        return;
    }
    b.error = 0;
    FieldValue v;
    GetRecordFieldValue(definitions, buffer, b.param2, &v);
    uint8_t text[256] = {};
    switch (field.type) {
        case kFieldReal: RealToText(&v.real, text, false); PutLogFieldText(b, PascalOf(text)); break;
        case kFieldText:
        case kFieldPicture: {
            Handle copy = v.handle;
            if (copy != 0 && mac::HandToHand(&copy) == mac::noErr) {
                b.valueHandle = uint32_t(copy);
                b.valueLength = int16_t(std::min<int32_t>(mac::GetHandleSize(copy), INT16_MAX));
            }
            b.error = int16_t(mac::MemError());
            break;
        }
        case kFieldDate: DateToText(&v.date, text, kLogDateFormat); PutLogFieldText(b, PascalOf(text)); break;
        case kFieldBoolean:
        case kFieldInteger: PutLogFieldText(b, std::to_string(v.word)); break;
        case kFieldLong: PutLogFieldText(b, std::to_string(v.number)); break;
        case kFieldTime: TimeToText(v.number, text, kLogTimeFormat); PutLogFieldText(b, PascalOf(text)); break;
        case kFieldLong8: PutLogFieldText(b, std::to_string(v.number8)); break;
        case kFieldBlob: break;
        default: PutLogFieldText(b, PascalOf(v.alpha)); break;
    }
    DisposeRecord(definitions, buffer);
}

void AnswerPerformLogAction(EngineBlock& b) {
    const uint8_t* header = mac::PointerFromId<uint8_t>(uint32_t(b.param1));
    Handle data = Handle(b.handle);
    if (header == nullptr) {
        if (data != 0) mac::DisposeHandle(data);
        b.error = kEngineCallUnknown;
        return;
    }
    const int64_t mark = (int64_t(uint32_t(b.param3)) << 32) | uint32_t(b.param4);
    b.error = PerformLogEntry(header, data, (b.param2 & 0xFF) != 0, mark);
}

}  // namespace

ReplayEntry DecodeReplayEntry(const uint8_t header[kLogActionHeaderSize]) {
    ReplayEntry e;
    e.kind = header[8];
    e.process = mac::LoadBE16(header + 10);
    e.record = int32_t(mac::LoadBE32(header + 14));
    e.table = int16_t(mac::LoadBE16(header + 18));
    return e;
}

void SetLogRequestHooks(const LogRequestHooks& hooks) { LogState().hooks = hooks; }
const LogRequestHooks& GetLogRequestHooks() { return LogState().hooks; }

namespace {
[[gnu::noinline]] void MakeLogStackManager() {
    LogGroupReplay replay;
    replay.start = StartReplayTransaction;
    replay.replayAction = ReplayStackedAction;
    replay.finish = FinishReplayTransaction;
    replay.renewStamp = RenewStructureStamp;
    LogState().manager = std::make_unique<VLogStackManager>(replay);
}
}  // namespace

// Asked at every entry replayed: made apart, the first time.
VLogStackManager& GetLogStackManager() {
    LogRequestState& s = LogState();
    if (!s.manager) [[unlikely]]
        MakeLogStackManager();
    return *s.manager;
}

bool HasLogStackManager() { return LogState().manager != nullptr; }

namespace {

[[gnu::noinline]] int16_t PerformLoggedEntry(const uint8_t header[kLogActionHeaderSize], LoggedData& data, bool quiet,
                                             int64_t mark) {
    LogRequestState& s = LogState();
    ++s.replays;
    ClearStoreError();
    const ReplayEntry entry = DecodeReplayEntry(header);
    const int16_t result = ReplayEntryOfKind(entry, header, data);
    if (result == 0 && !quiet && mark > 0 && s.hooks.setIntegrationMark) s.hooks.setIntegrationMark(mark);
    return result;
}

}  // namespace

int16_t PerformLogEntryKeeping(const uint8_t header[kLogActionHeaderSize], std::span<const uint8_t> bytes,
                               Handle* block, bool quiet, int64_t mark) {
    LoggedData data(bytes, block, false);
    return PerformLoggedEntry(header, data, quiet, mark);
}

int16_t PerformLogEntry(const uint8_t header[kLogActionHeaderSize], Handle data, bool quiet, int64_t mark) {
    LoggedData logged(LoggedBytes(data), &data, true);
    const int16_t result = PerformLoggedEntry(header, logged, quiet, mark);
    if (data != 0) mac::DisposeHandle(data);
    return result;
}

bool IntegrationRunning() { return LogState().switches[1] != 0; }

// What was judged before the run (or an outer one) began is compared again.
ReplayRunScope::ReplayRunScope() : fOuter(LogState().replayRun) {
    LogState().replayRun = true;
    LogState().alone.storedAloneAt = 0;
}
ReplayRunScope::~ReplayRunScope() {
    LogState().replayRun = fOuter;
    LogState().alone.storedAloneAt = 0;
}

bool RunLogRequest(int16_t request, EngineBlock& b) {
    switch (request) {
        case kPerformLogActionRequest: AnswerPerformLogAction(b); return true;
        case kNewLogPartRequest: AnswerNewLogPart(b); return true;
        case kGetLogInfoRequest: AnswerLogInfo(b); return true;
        case kOpenLogRequest:
            b.error = Hooks().openLogByName ? Hooks().openLogByName(BlockName(b)) : kEngineCallUnknown;
            return true;
        case kNewLogRequest:
            b.error = Hooks().newLogByName ? Hooks().newLogByName(BlockName(b)) : kEngineCallUnknown;
            return true;
        case kLogFieldKindRequest: AnswerLogFieldKind(b); return true;
        case kLogFieldValueRequest: AnswerLogFieldValue(b); return true;
        case kBeginIntegrationRequest: BeginIntegration(b); return true;
        case kEndIntegrationRequest: EndIntegration(b); return true;
        default: return false;
    }
}

void ResetLogRequests() {
    LogRequestState& s = LogState();
    s.manager.reset();
    s.hooks = LogRequestHooks{};
    std::memset(s.switches, 0, sizeof s.switches);
    s.pausedBefore.clear();
    s.savedFrontmost = 0;
    s.replays = 0;
    s.alone = AloneJudgement{};
    if (s.unpackImage != 0) mac::DisposeHandle(s.unpackImage);
    s.unpackImage = 0;
}
