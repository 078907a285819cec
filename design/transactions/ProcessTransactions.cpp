// Process transactions (see ProcessTransactions.h).
#include "design/transactions/ProcessTransactions.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <vector>

#include "engine/cache/CacheFlush.h"
#include "engine/cache/CachePurge.h"
#include "engine/cache/ChangeJournal.h"
#include "engine/cache/CacheZone.h"
#include "engine/core/DataSegmentIO.h"
#include "engine/core/RecordLocks.h"
#include "engine/core/Semaphores.h"
#include "engine/core/TableContexts.h"
#include "engine/datafile/DataFileSpace.h"
#include "engine/index/IndexAccess.h"
#include "engine/index/IndexPages.h"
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
#include "engine/selection/Selections.h"
#include "platform/toolbox/ByteOrder.h"
#include "platform/toolbox/FileManager.h"
#include "toolbox/system/memory/CheckedMemory.h"

namespace transactions {

namespace {

constexpr int16_t kJournalStart = 4;
constexpr int16_t kJournalValidated = 5;
constexpr int16_t kJournalCancelled = 6;
constexpr int32_t kImagePrefix = 6;

struct ProcessTransaction {
    bool open = false;
    bool bad = false;
    bool ending = false;
    // Inside ValidateTransaction: its count of validations under way.
    bool validating = false;
    // A validation's replay: the record operations act on the data file.
    bool replaying = false;
    int32_t fileEnd = -1;
    std::string folder;
    int16_t ok = 1;
    int16_t currentError = 0;
    // -1: the replay's own record operations write no log entries.
    int32_t journalParticipation = 0;
    // One entry of three words (0, -1, -1) an index, for the index code.
    Handle indexTable = 0;
    // The current records pushed around a validation, per table.
    struct SavedRecord {
        int32_t number = kNoRecord;
        uint8_t readOnly = 0;
        bool withBuffer = false;
        Handle buffer = 0;
        uint32_t changes = 0;
        int32_t storedSize = 0;
        int32_t storedAddress = -1;
        uint8_t modified = 0;
    };
    std::map<int16_t, std::vector<SavedRecord>> savedRecords;
    // Images the purge wrote to the file, by table and record: their place
    // and room, so that one set aside again goes back there when it fits.
    std::map<std::pair<int16_t, int32_t>, std::pair<int32_t, int32_t>> blockRooms;
};

struct TransactionsState {
    TransactionReplayHooks hooks;
    std::map<uint16_t, ProcessTransaction> processes;
    uint16_t exclusiveOwner = 0;
    int32_t validations = 0;
    uint16_t fileOwner = 0;
    int16_t fileRef = 0;
    std::string folder;
};
TransactionsState& Transactions() {
    static TransactionsState state;
    return state;
}

uint16_t Self() { return GetCurrentProcessNumber(); }
ProcessTransaction& Mine() { return Transactions().processes[Self()]; }

// The storage core reads the process record's transaction word.
void SetProcessFlag(bool open) {
    if (taskuser* record = CurrentProcessRecord()) record->transactionId = open ? int32_t(Self()) : -1;
}

// Only a process can wait for another: the main fiber goes on.
template <typename Condition>
void YieldWhile(Condition condition) {
    while (Self() != 0 && condition()) YieldAbsolute();
}

void Journal(int16_t kind, std::span<const uint8_t> data) {
    if (Mine().journalParticipation == -1) return;
    if (auto write = Transactions().hooks.writeJournalEntry) write(kind, data);
}

void JournalProcess(int16_t kind) {
    uint8_t data[2];
    mac::StoreBE16(data, Self());
    Journal(kind, data);
}

bool Frozen() {
    auto frozen = Transactions().hooks.databaseFrozen;
    return frozen != nullptr && frozen();
}

bool FreezeOverride() {
    auto override = Transactions().hooks.freezeOverride;
    return override != nullptr && override();
}

int16_t Tables() {
    if (auto count = Transactions().hooks.tableCount) return count();
    const Handle directory = GetDataFileHooks().tableDirectory ? GetDataFileHooks().tableDirectory() : Handle(0);
    if (directory == 0 || GetCacheHandleSize(directory) < 2) return 0;
    return int16_t(mac::LoadLE16(CacheHandleData(directory)));
}

// The validation's entry: the process number, then every record reserved
// in a table's list of records being created (not the transaction's own
// numbers): its number and its table number - 1.
void JournalValidated() {
    std::vector<uint8_t> data(2);
    mac::StoreBE16(data.data(), Self());
    for (int16_t t = 1; t <= Tables(); ++t)
        for (const int32_t number : ReservedRecordNumbers(t)) {
            if (number < 0 || number >= kTransactionRecordBase) continue;
            uint8_t entry[6];
            mac::StoreBE32(entry, uint32_t(number));
            mac::StoreBE16(entry + 4, uint16_t(t - 1));
            data.insert(data.end(), entry, entry + 6);
        }
    Journal(kJournalValidated, data);
}

std::string FolderOrTemporary() {
    const std::string& folder = Transactions().folder;
    return folder.empty() ? std::filesystem::temp_directory_path().string() : folder;
}

std::string FileIn(const std::string& folder, uint16_t process) {
    std::string path = folder;
    if (!path.empty() && path.back() != '/') path += '/';
    return path + "$" + std::to_string(process) + "$.trs";
}

void CloseOpenFile() {
    TransactionsState& s = Transactions();
    if (s.fileRef != 0) mac::FSClose(s.fileRef);
    s.fileRef = 0;
    s.fileOwner = 0;
}

bool ReadTransactionBytes(int32_t position, void* bytes, int32_t count) {
    if (OpenTransactionFile() != 0) return false;
    const int16_t ref = Transactions().fileRef;
    if (mac::SetFPos(ref, mac::fsFromStart, position) != mac::noErr) return false;
    int32_t moved = count;
    return mac::FSRead(ref, &moved, bytes) == mac::noErr && moved == count;
}

// The one open transaction file made process's (made when it has none).
int16_t OpenTransactionFileOf(uint16_t process) {
    TransactionsState& s = Transactions();
    if (s.fileOwner == process && s.fileRef != 0) return 0;
    CloseOpenFile();
    const uint16_t remembered = LastToolboxError();
    ProcessTransaction& theirs = s.processes[process];
    OSErr err = mac::noErr;
    if (theirs.fileEnd == -1) {
        // A file of the same name from an earlier run is replaced.
        if (!theirs.folder.empty()) ::unlink(FileIn(theirs.folder, process).c_str());
        theirs.folder = FolderOrTemporary();
        theirs.blockRooms.clear();
        const std::string path = FileIn(theirs.folder, process);
        ::unlink(path.c_str());
        const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
        if (fd < 0) err = mac::ErrorFromErrno(errno);
        if (fd >= 0) ::close(fd);
        if (err == mac::noErr) theirs.fileEnd = 0;
    }
    if (err == mac::noErr) {
        int16_t ref = 0;
        err = mac::OpenFileByPath(FileIn(theirs.folder, process).c_str(), mac::fsRdWrPerm, &ref);
        if (err == mac::noErr) {
            s.fileRef = ref;
            s.fileOwner = process;
        }
    }
    SetLastToolboxError(remembered);
    return err;
}

// A block (32-bit length, then the bytes) written at position of the open
// file; false when it could not be.
bool WriteBlockAt(int32_t position, std::span<const uint8_t> bytes) {
    uint8_t length[4];
    mac::StoreLE32(length, uint32_t(bytes.size()));
    const int16_t ref = Transactions().fileRef;
    int32_t count = 4;
    if (mac::SetFPos(ref, mac::fsFromStart, position) != mac::noErr || mac::FSWrite(ref, &count, length) != mac::noErr)
        return false;
    count = int32_t(bytes.size());
    return count == 0 || (mac::FSWrite(ref, &count, bytes.data()) == mac::noErr && count == int32_t(bytes.size()));
}

// The purge's placer: a kept image or page written to its process's file,
// at the place the same record's image (or page) had before when it still
// fits there, else at the even end.
int32_t PlaceKeptBlock(uint16_t process, std::pair<int16_t, int32_t> key, Handle block) {
    const uint16_t remembered = LastToolboxError();
    if (OpenTransactionFileOf(process) != 0) return -1;
    ProcessTransaction& theirs = Transactions().processes[process];
    const int32_t length = GetCacheHandleSize(block);
    const auto before = theirs.blockRooms.find(key);
    const bool fits = before != theirs.blockRooms.end() && before->second.second >= length;
    const int32_t at = fits ? before->second.first : theirs.fileEnd;
    LockCacheHandle(block);
    const bool written = WriteBlockAt(at, {CacheHandleData(block), size_t(length)});
    UnlockCacheHandle(block);
    SetLastToolboxError(remembered);
    if (!written) return -1;
    if (!fits) {
        theirs.blockRooms[key] = {at, length};
        theirs.fileEnd = (at + 4 + length + 1) & ~1;
    }
    return at;
}

int32_t PlaceKeptImage(uint16_t process, int16_t table, int32_t number, Handle block) {
    return PlaceKeptBlock(process, {table, number}, block);
}
// Private index pages are kept under the index's number negated.
int32_t PlaceKeptPage(uint16_t process, int16_t index, int32_t page, Handle block) {
    return PlaceKeptBlock(process, {int16_t(-index), page}, block);
}

// Purge step: the open transactions' private index pages go to their files.
int32_t SwapTransactionIndexPages(int32_t wanted) {
    int64_t released = 0;
    for (const auto& [process, transaction] : Transactions().processes) {
        if (!transaction.open || transaction.replaying || released >= wanted) continue;
        released += SetAsideTransactionIndexPages(process, PlaceKeptPage, int32_t(wanted - released));
    }
    return released > 0x7FFFFFFF ? 0x7FFFFFFF : int32_t(released);
}

// Purge step: the open transactions' kept images go to their files.
int32_t SwapTransactionImages(int32_t wanted) {
    int64_t released = 0;
    for (const auto& [process, transaction] : Transactions().processes) {
        if (!transaction.open || transaction.replaying || released >= wanted) continue;
        released += SetAsideTransactionImages(process, PlaceKeptImage, int32_t(wanted - released));
    }
    return released > 0x7FFFFFFF ? 0x7FFFFFFF : int32_t(released);
}

// ---- the least forms of the replay: the storage core's own writes

bool ReplayableAddress(int32_t address) { return address > 0 && uint32_t(address) != kUnsetDataAddress1; }

// The image into new space (or its old block when it still fits), its
// address, and a modified copy in the record cache for the flush.
int16_t PlaceImage(int16_t table, int32_t number, Handle image) {
    const int32_t length = GetCacheHandleSize(image) - kImagePrefix;
    if (length < 0) return kValidationFailed;
    const int32_t size = kRecordBlockHeaderBytes + length;
    int32_t oldSize = 0;
    const int32_t old = number < TableSlotCount(table) ? GetRecordAddress(number, table, &oldSize) : -1;
    int32_t address = old;
    if (!ReplayableAddress(old) || RoundToAllocationUnit(oldSize) != RoundToAllocationUnit(size)) {
        address = AllocateDataFileSpace(size, 0, kAnySegment);
        if (address == -1) return mac::dskFulErr;
        if (ReplayableAddress(old)) FreeDataFileSpace(old, oldSize);
    }
    if (TableSlotCount(table) <= number) SetTableSlotCount(table, number + 1);
    SetRecordAddress(number, table, address, size);
    if (RecordTableIOError()) return RecordTableLastError();
    const Handle cached = NewCacheHandle(kImagePrefix + length, kCacheKindRecordImage);
    if (cached == 0) return mac::memFullErr;
    uint8_t* p = CacheHandleData(cached);
    std::memcpy(p, CacheHandleData(image), size_t(kImagePrefix + length));
    p[0] = kCachedImageModified;
    p[1] = 1;
    mac::StoreLE32(p + 2, uint32_t(address));
    if (!AddCachedRecord(number, table, cached)) {
        DisposeCacheHandle(cached);
        return mac::memFullErr;
    }
    return mac::noErr;
}

int16_t LeastReplayModified(int16_t table, int32_t number, Handle image) { return PlaceImage(table, number, image); }

int16_t LeastReplayNew(int16_t table, Handle image, int32_t* assigned) {
    *assigned = TableSlotCount(table);
    return PlaceImage(table, *assigned, image);
}

int16_t LeastReplayDelete(int16_t table, int32_t number) {
    int32_t size = 0;
    const int32_t address = GetRecordAddress(number, table, &size);
    if (!ReplayableAddress(address)) return kRecordOutsideTableErr;
    RemoveCachedRecord(number, table);
    FreeDataFileSpace(address, size);
    SetRecordAddress(number, table, ~TableFreeHead(table), 0);
    if (RecordTableIOError()) return RecordTableLastError();
    SetTableFreeHead(table, number);
    return mac::noErr;
}

// A kept image (the cache's prefix, then the packed image) unpacked into
// a new record buffer, every field marked changed; 0 when it is damaged.
Handle UnpackKeptImage(Handle definitions, Handle image, int32_t number, int16_t table) {
    const RecordImageCursor saved = CurrentRecordImage();
    SetCurrentRecordImage(image, GetCacheHandleSize(image));
    Handle buffer = 0;
    UnpackRecordImage(definitions, &buffer, number, table);
    CurrentRecordImage() = saved;
    if (buffer != 0) MarkAllFieldsChanged(definitions, buffer);
    return buffer;
}

// The table's current record given the kept values and saved through the
// store (triggers, groups, unique values, index keys); the store's error.
int16_t SaveKeptValues(int16_t table, Handle image, int32_t number, bool created) {
    const Handle definitions = StateTableDefinitions(table);
    TableSelectionEntry* e = TableEntryOf(table);
    if (e == nullptr || !e->loaded || e->recordBuffer == 0) {
        UnloadCurrentRecord(table);
        return LastLoadError() != 0 ? LastLoadError() : kValidationFailed;
    }
    const Handle buffer = UnpackKeptImage(definitions, image, number, table);
    if (buffer == 0) {
        UnloadCurrentRecord(table);
        return kValidationFailed;
    }
    DisposeRecord(definitions, e->recordBuffer);
    e->recordBuffer = buffer;
    e->lockedElsewhere = 0;
    e->modified = 1;
    ClearStoreError();
    if (created)
        StoreNewRecord(table, -1);
    else
        StoreModifiedRecord(table);
    const int16_t err = StoreFailed() ? (LastStoreError() != 0 ? LastStoreError() : kValidationFailed) : 0;
    return err;
}

const TransactionReplayHooks& Replay() {
    TransactionReplayHooks& h = Transactions().hooks;
    if (!h.replayModified) h.replayModified = LeastReplayModified;
    if (!h.replayNew) h.replayNew = LeastReplayNew;
    if (!h.replayDelete) h.replayDelete = LeastReplayDelete;
    return h;
}

// One replayed record's outcome into the validation's account.
void Note(int16_t err, bool* failed, int16_t* firstError) {
    if (err == 0) return;
    *failed = true;
    if (*firstError == 0) *firstError = err;
}

// A record created in the transaction and the number it was stored under.
struct Renumbered {
    int16_t table;
    int32_t from;
    int32_t to;
};

// The replay stops at the first failure: the validation puts back what it
// replayed.
void ReplayTable(int16_t table, bool* failed, int16_t* firstError, std::vector<Renumbered>* renumbered) {
    const TransactionReplayHooks& hooks = Replay();
    for (const int32_t number : TransactionRecordNumbers(table, false)) {
        if (*failed) return;
        if (GetTransactionRecord(number, true, table) == kTransactionDeleted) {
            Note(hooks.replayDelete(table, number), failed, firstError);
        } else {
            // An image that cannot be read back fails the validation.
            const Handle image = GetTransactionRecord(number, false, table);
            Note(image == 0 || image == kTransactionDeleted ? kValidationFailed
                                                            : hooks.replayModified(table, number, image),
                 failed, firstError);
        }
        if (Self() != 0) YieldAbsolute();
    }
    for (const int32_t number : TransactionRecordNumbers(table, true)) {
        if (*failed) return;
        // A number reserved without an image was never stored.
        if (GetTransactionRecord(number, true, table) == kTransactionDeleted) continue;
        const Handle image = GetTransactionRecord(number, false, table);
        int32_t assigned = -1;
        Note(image == 0 ? kValidationFailed : hooks.replayNew(table, image, &assigned), failed, firstError);
        if (assigned >= 0) renumbered->push_back({table, number, assigned});
        if (Self() != 0) YieldAbsolute();
    }
}

// The table's records are replayed loaded read-write; its change counter
// and read-only state come back after.
void ReplayTableLoadedReadWrite(int16_t table, bool* failed, int16_t* firstError,
                                std::vector<Renumbered>* renumbered) {
    TableSelectionEntry* e = ExistingTableEntry(table);
    const uint8_t readOnly = e ? e->readOnlyLoad : 0;
    const uint32_t changes = e ? e->recordChanges : 0;
    if (e) e->readOnlyLoad = 0;
    ReplayTable(table, failed, firstError, renumbered);
    if ((e = ExistingTableEntry(table)) != nullptr) {
        e->readOnlyLoad = readOnly;
        e->recordChanges = changes;
    }
}

// A cancel makes a current record created in the transaction an unsaved
// new record again, its values kept.
void RenewCreatedCurrentRecords() {
    for (int16_t t = 1; t <= Tables(); ++t) {
        TableSelectionEntry* e = ExistingTableEntry(t);
        if (e == nullptr) continue;
        const bool created = e->currentRecord >= kTransactionRecordBase;
        e->transactionRecordCount = 0;
        e->transactionCountChange = 0;
        if (!created) continue;
        e->currentRecord = kNewRecord;
        e->lockedElsewhere = 0;
        e->modified = 1;
    }
}

// A selection that held the transaction's own numbers holds nothing of
// them after its end.
void EmptySelection(int16_t table) {
    if (auto empty = Transactions().hooks.emptySelection) return empty(table);
    if (ExistingTableEntry(table) == nullptr) return;
    ResizeSelection(table, 0);
    if (TableSelectionEntry* e = ExistingTableEntry(table)) e->currentPosition = 0;
}

// The end of a cancel and of a validation: locks, images and the file go.
void EndTransaction(bool renewStamp, bool quiet) {
    ProcessTransaction& mine = Mine();
    TransactionsState& s = Transactions();
    YieldWhile([&] { return s.exclusiveOwner != 0 && s.exclusiveOwner != Self(); });
    if (s.exclusiveOwner == Self()) s.exclusiveOwner = 0;
    if (!quiet) {
        if (renewStamp) RenewStructureStamp();
        JournalProcess(kJournalCancelled);
    }
    ReleaseTransactionData();
    mine.open = false;
    SetProcessFlag(false);
    RenewCreatedCurrentRecords();
    for (int16_t t = 1; t <= Tables(); ++t) {
        for (const int32_t number : TransactionRecordNumbers(t, false)) UnlockRecord(number, t);
        if (!TransactionRecordNumbers(t, true).empty()) EmptySelection(t);
    }
    DisposeTransactionStore();
    if (mine.fileEnd != -1) {
        if (s.fileOwner == Self()) CloseOpenFile();
        mine.fileEnd = -1;
        const std::string path = FileIn(mine.folder, Self());
        if (::unlink(path.c_str()) != 0) SetLastToolboxError(uint16_t(mac::ErrorFromErrno(errno)));
    }
}

}  // namespace

void SetTransactionReplayHooks(const TransactionReplayHooks& hooks) { Transactions().hooks = hooks; }
const TransactionReplayHooks& GetTransactionReplayHooks() { return Transactions().hooks; }

int16_t ReplayModifiedThroughStore(int16_t table, int32_t number, Handle image) {
    LoadRecordAsCurrent(number, table, false, false, 0, 0, 0);
    const TableSelectionEntry* e = TableEntryOf(table);
    if (e == nullptr || e->currentRecord != number) {
        UnloadCurrentRecord(table);
        return LastLoadError() != 0 ? LastLoadError() : kValidationFailed;
    }
    const int16_t err = SaveKeptValues(table, image, number, false);
    UnloadCurrentRecord(table);
    return err;
}

int16_t ReplayNewThroughStore(int16_t table, Handle image, int32_t* assigned) {
    UnloadCurrentRecord(table);
    LoadRecordAsCurrent(kNewRecord, table, false, false, 0, 0, 0);
    int16_t err = SaveKeptValues(table, image, kNewRecord, true);
    const TableSelectionEntry* e = TableEntryOf(table);
    *assigned = e != nullptr ? e->currentRecord : -1;
    if (err == 0 && *assigned < 0) err = kValidationFailed;
    UnloadCurrentRecord(table);
    return err;
}

void StartTransaction(bool exclusive, bool renewStamp) {
    ProcessTransaction& mine = Mine();
    if (mine.open) {
        SetLastToolboxError(0);
        return;
    }
    TransactionsState& s = Transactions();
    YieldWhile([] { return Frozen(); });
    YieldWhile([&] { return s.exclusiveOwner != 0 && s.exclusiveOwner != Self(); });
    const bool tookLock = exclusive && s.exclusiveOwner == 0;
    if (exclusive) s.exclusiveOwner = Self();
    if (renewStamp && mine.journalParticipation != -1) RenewStructureStamp();
    JournalProcess(kJournalStart);
    mine.fileEnd = -1;
    mine.bad = false;
    const int32_t indexes = std::max<int32_t>(IndexCount(), 1);
    if (mine.indexTable != 0) mac::DisposeHandle(mine.indexTable);
    mine.indexTable = mac::NewHandle(indexes * 12);
    SetLastToolboxError(mine.indexTable == 0 ? uint16_t(mac::memFullErr) : 0);
    if (mine.indexTable != 0)
        for (int32_t i = 0; i < indexes; ++i) {
            uint8_t* entry = mac::HandleData(mine.indexTable) + 12 * i;
            mac::StoreLE32(entry, 0);
            mac::StoreLE32(entry + 4, 0xFFFFFFFF);
            mac::StoreLE32(entry + 8, 0xFFFFFFFF);
        }
    if (LastToolboxError() != 0) {
        // A start that fails gives back the lock it took.
        if (tookLock) s.exclusiveOwner = 0;
        return;
    }
    // Numbers of the records it creates start again from 18,000,000.
    for (int16_t t = 1; t <= Tables(); ++t)
        if (TableSelectionEntry* e = ExistingTableEntry(t)) {
            e->transactionRecordCount = 0;
            e->transactionCountChange = 0;
        }
    mine.open = true;
    SetProcessFlag(true);
}

void MarkTransactionBad() {
    ProcessTransaction& mine = Mine();
    if (mine.currentError == 0 && LastToolboxError() == 0) {
        if (auto report = Transactions().hooks.reportActionError) report(kMemoryFullAction, mac::memFullErr);
        SetLastToolboxError(uint16_t(mac::memFullErr));
    }
    mine.bad = true;
}

int16_t OpenTransactionFile() { return OpenTransactionFileOf(Self()); }

int32_t AppendTransactionBlock(std::span<const uint8_t> bytes) {
    if (OpenTransactionFile() != 0) return -1;
    ProcessTransaction& mine = Mine();
    const int32_t at = mine.fileEnd;
    if (!WriteBlockAt(at, bytes)) return -1;
    mine.fileEnd = (at + 4 + int32_t(bytes.size()) + 1) & ~1;
    return at;
}

void CancelTransaction(bool renewStamp) {
    ProcessTransaction& mine = Mine();
    mine.ending = true;
    if (mine.open) EndTransaction(renewStamp, false);
    mine.ending = false;
}

void ValidateTransaction(bool withBuffers) {
    ProcessTransaction& mine = Mine();
    TransactionsState& s = Transactions();
    mine.ending = true;
    mine.validating = true;
    ++s.validations;
    mine.currentError = 0;
    if (mine.open && mine.bad) {
        CancelTransaction(true);
        mine.ok = 0;
        mine.currentError = kTransactionWasBad;
    } else if (mine.open) {
        YieldWhile([&] { return s.exclusiveOwner != 0 && s.exclusiveOwner != Self(); });
        YieldWhile([] { return Frozen() && !FreezeOverride(); });
        bool failed = false;
        int16_t firstError = 0;
        std::vector<Renumbered> renumbered;
        {
            // The flush waits until the whole transaction is in the cache,
            // which keeps room for its blocks to grow meanwhile.
            WriteInProgressScope replaying;
            CacheGrowthRoomScope room;
            // The section is between processes; the main fiber has none.
            if (Self() != 0) EnterProcessExclusive();
            SetProcessFlag(false);
            mine.replaying = true;
            SaveCurrentRecords(withBuffers);
            mine.journalParticipation = -1;
            {
                // The transaction reaches the database whole or not at all:
                // a replay that failed part way is put back.
                ChangeScope change;
                for (int16_t t = 1; t <= Tables() && !failed; ++t)
                    ReplayTableLoadedReadWrite(t, &failed, &firstError, &renumbered);
                if (change.Failed()) failed = true;
                if (failed) change.Fail();
            }
            // A process whose current record was created in the transaction
            // finds it under its real number.
            for (const Renumbered& r : renumbered) {
                auto& saved = Mine().savedRecords[r.table];
                if (!failed && !saved.empty() && saved.back().number == r.from) saved.back().number = r.to;
            }
            mine.replaying = false;
            ReleaseTransactionData();
            mine.journalParticipation = 0;
            // The section was entered as a process in a transaction, and
            // is left as one: else it would stay held for ever.
            if (Self() != 0) {
                SetProcessFlag(true);
                LeaveProcessExclusive();
                SetProcessFlag(false);
            }
        }
        if (!failed) {
            RenewStructureStamp();
            JournalValidated();
            mine.journalParticipation = -1;
        }
        EndTransaction(true, !failed);
        RestoreCurrentRecords(withBuffers);
        if (s.exclusiveOwner == Self()) s.exclusiveOwner = 0;
        mine.journalParticipation = 0;
        mine.ok = failed ? 0 : 1;
        mine.currentError = firstError != 0 ? firstError : (failed ? kValidationFailed : 0);
    }
    --s.validations;
    mine.validating = false;
    mine.ending = false;
}

void CancelEndedProcessTransaction(uint16_t process) {
    TransactionsState& s = Transactions();
    if (s.exclusiveOwner == process) s.exclusiveOwner = 0;
    if (taskuser* record = GetProcessRecordByNumber(int16_t(process))) record->transactionId = -1;
    const auto it = s.processes.find(process);
    if (it == s.processes.end()) return;
    ProcessTransaction& theirs = it->second;
    if (theirs.open && theirs.journalParticipation != -1 && s.hooks.writeJournalEntry) {
        uint8_t data[2];
        mac::StoreBE16(data, process);
        s.hooks.writeJournalEntry(kJournalCancelled, std::span<const uint8_t>(data));
    }
    // A process that ended inside its validation no longer holds a backup
    // off.
    if (theirs.validating) --s.validations;
    DisposeTransactionStoreOf(process);
    ReleaseProcessIndexAccess(process);
    if (theirs.indexTable != 0) mac::DisposeHandle(theirs.indexTable);
    for (auto& [table, stack] : theirs.savedRecords)
        for (const ProcessTransaction::SavedRecord& saved : stack)
            if (saved.buffer != 0) DisposeRecord(StateTableDefinitions(table), saved.buffer);
    if (s.fileOwner == process) CloseOpenFile();
    if (theirs.fileEnd != -1) ::unlink(FileIn(theirs.folder, process).c_str());
    s.processes.erase(it);
}

void ForgetEndedProcess(int16_t process) {
    if (process > 0) CancelEndedProcessTransaction(uint16_t(process));
}

void CancelEndingProcessTransaction() {
    if (const taskuser* record = CurrentProcessRecord()) CancelEndedProcessTransaction(record->processNumber);
}

void SaveCurrentRecords(bool withBuffers) {
    if (auto save = Transactions().hooks.saveCurrentRecords) return save(withBuffers);
    for (int16_t t = 1; t <= Tables(); ++t) {
        TableSelectionEntry* e = ExistingTableEntry(t);
        if (e == nullptr) continue;
        ProcessTransaction::SavedRecord saved;
        saved.number = e->currentRecord;
        saved.readOnly = e->lockedElsewhere;
        e->currentRecord = kNoRecord;
        if (withBuffers) {
            saved.withBuffer = true;
            saved.buffer = e->loaded ? e->recordBuffer : 0;
            saved.changes = e->recordChanges++;
            saved.storedSize = e->storedSize;
            saved.storedAddress = e->storedAddress;
            saved.modified = e->modified;
            // The pushed buffer is the stack's now; one not loaded stays
            // with the entry, which frees it.
            if (e->loaded) e->recordBuffer = 0;
            e->loaded = 0;
        }
        Mine().savedRecords[t].push_back(saved);
    }
}

void RestoreCurrentRecords(bool withBuffers) {
    if (auto restore = Transactions().hooks.restoreCurrentRecords) return restore(withBuffers);
    auto& all = Mine().savedRecords;
    for (auto& [table, stack] : all) {
        if (stack.empty()) continue;
        const ProcessTransaction::SavedRecord saved = stack.back();
        stack.pop_back();
        TableSelectionEntry* e = ExistingTableEntry(table);
        if (e == nullptr) {
            if (saved.buffer != 0) DisposeRecord(StateTableDefinitions(table), saved.buffer);
            continue;
        }
        if (withBuffers && saved.withBuffer) {
            // What the replay left loaded goes; the pushed record comes back.
            if (e->recordBuffer != 0) UnloadCurrentRecord(table);
            e = ExistingTableEntry(table);
            e->recordBuffer = saved.buffer;
            e->loaded = saved.buffer != 0 ? 1 : 0;
            e->recordChanges = saved.changes;
            e->storedSize = saved.storedSize;
            e->storedAddress = saved.storedAddress;
            e->modified = saved.modified;
        }
        e->currentRecord = saved.number >= kTransactionRecordBase ? kNewRecord : saved.number;
        e->lockedElsewhere = saved.readOnly;
    }
    std::erase_if(all, [](const auto& entry) { return entry.second.empty(); });
}

void ReleaseTransactionData() {
    // The private index pages and trees go: the next transaction starts
    // from none.
    DisposeTransactionIndexPages();
    ProcessTransaction& mine = Mine();
    if (mine.indexTable != 0) mac::DisposeHandle(mine.indexTable);
    mine.indexTable = 0;
}

bool InTransaction() {
    // Every read asks: a process whose record says none has none, and no
    // state is made for the ones that never open a transaction.
    if (const taskuser* record = CurrentProcessRecord(); record != nullptr && record->transactionId == -1) return false;
    const auto& processes = Transactions().processes;
    const auto it = processes.find(Self());
    return it != processes.end() && it->second.open && !it->second.replaying;
}
bool TransactionEnding() { return Mine().ending; }
bool ProcessTakesPartInJournal() {
    const auto& processes = Transactions().processes;
    const auto it = processes.find(Self());
    return it == processes.end() || it->second.journalParticipation != -1;
}

bool TransactionValidating() { return Mine().validating; }
int16_t TransactionOK() { return Mine().ok; }
int16_t TransactionCurrentError() { return Mine().currentError; }
uint16_t ExclusiveTransactionOwner() { return Transactions().exclusiveOwner; }

int32_t ValidationsInProgress() { return Transactions().validations; }
int32_t TransactionFileEnd() { return Mine().fileEnd; }

std::string TransactionFilePath() {
    const ProcessTransaction& mine = Mine();
    return mine.fileEnd == -1 ? std::string() : FileIn(mine.folder, Self());
}

void SetTransactionFolder(const std::string& folder) { Transactions().folder = folder; }

void StartProcessTransactions() {
    TransactionStoreHooks store;
    store.readTransactionFile = ReadTransactionBytes;
    SetTransactionStoreHooks(store);
    // A store that failed half way through leaves the transaction's own
    // image or keys half made: the validation refuses the transaction.
    RecordStoreHooks records;
    records.transactionStoreFailed = [] { Mine().bad = true; };
    SetRecordStoreHooks(records);
    CachePurgeHooks purge = GetCachePurgeHooks();
    purge.swapTransactionImages = SwapTransactionImages;
    purge.swapTransactionIndexPages = SwapTransactionIndexPages;
    SetCachePurgeHooks(purge);
    CacheFlushHooks flush = GetCacheFlushHooks();
    flush.transactionOpen = [] {
        for (const auto& [process, transaction] : Transactions().processes)
            if (transaction.open) return true;
        return false;
    };
    SetCacheFlushHooks(flush);
}

void InstallTransactionReads() {
    RecordStateHooks state = GetRecordStateHooks();
    state.inTransaction = transactions::InTransaction;
    state.transactionRecord = [](int16_t table, int32_t record) { return GetTransactionRecord(record, false, table); };
    SetRecordStateHooks(state);
    IndexHooks index;
    index.inTransaction = transactions::InTransaction;
    SetIndexHooks(index);
    RecordTableHooks tables = GetRecordTableHooks();
    tables.transactionRecordCount = [](int16_t table) {
        const TableSelectionEntry* e = ExistingTableEntry(table);
        return e != nullptr ? e->transactionRecordCount : 0;
    };
    SetRecordTableHooks(tables);
}

void ResetProcessTransactions() {
    CloseOpenFile();
    for (auto& [process, transaction] : Transactions().processes)
        if (transaction.indexTable != 0) mac::DisposeHandle(transaction.indexTable);
    Transactions() = TransactionsState{};
    SetTransactionStoreHooks(TransactionStoreHooks{});
    CachePurgeHooks purge = GetCachePurgeHooks();
    purge.swapTransactionImages = nullptr;
    purge.swapTransactionIndexPages = nullptr;
    SetCachePurgeHooks(purge);
    CacheFlushHooks flush = GetCacheFlushHooks();
    flush.transactionOpen = nullptr;
    SetCacheFlushHooks(flush);
}

}  // namespace transactions
