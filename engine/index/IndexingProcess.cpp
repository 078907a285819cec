// The indexing process (see IndexingProcess.h).
#include "engine/index/IndexingProcess.h"

#include <algorithm>
#include <cstdint>

#include "engine/cache/CacheFlush.h"
#include "engine/cache/CachePurge.h"
#include "engine/core/RecordLocks.h"
#include "engine/index/IndexBuilding.h"
#include "engine/index/IndexChanges.h"
#include "engine/index/IndexCreation.h"
#include "engine/index/IndexKeys.h"
#include "engine/index/IndexTrees.h"
#include "engine/process/ProcessRecords.h"
#include "engine/process/Scheduler.h"
#include "engine/process/SchedulerControl.h"
#include "engine/records/CurrentRecord.h"
#include "engine/records/RecordAddressTables.h"
#include "engine/records/RecordBuffers.h"
#include "engine/records/TableEntries.h"
#include "platform/os/HeapMemory.h"
#include "platform/toolbox/Memory.h"

namespace {

constexpr uint32_t kPausedSleepTicks = 60;
constexpr uint32_t kLockRetryTicks = 10;
// The build position of a walk that has passed every record.
constexpr int32_t kEveryRecordKeyed = INT32_MAX;
constexpr uint8_t kIndexingProcessName[] = "\x08Indexing";
// The fill of the pages a build at once lays out: room left for later keys.
constexpr int32_t kAtOnceFillPercent = 50;

struct IndexingState {
    std::vector<IndexRequest> queue;
    IndexingHooks hooks;
    bool hooksSet = false;
    bool stop = false;
    int16_t process = 0;
    // Processes asleep in WaitForIndexingStep, woken at the next step.
    std::vector<int16_t> waiting;
};

IndexingState& Indexing() {
    static IndexingState state;
    return state;
}

void NoStructureSave() {}
void NoClientNotice(int16_t) {}
void NoWindowRefresh() {}
bool NeverPaused() { return false; }
constexpr int32_t kFlushAttempts = 50;

void PauseIndexing(uint32_t ticks);

// The whole cache, the index table with it; a flush put off by a change
// half done elsewhere is asked for again once the others have run.
bool FlushCacheAndIndexTable() {
    for (int32_t attempt = 0; attempt < kFlushAttempts; ++attempt) {
        FlushDataCache(true);
        if (!LastCacheFlushDeferred()) return LastCacheFlushError() == 0;
        if (GetCurrentProcessNumber() == 0) return false;
        PauseIndexing(kLockRetryTicks);
    }
    return false;
}

const IndexingHooks& Installed() {
    IndexingState& s = Indexing();
    if (!s.hooksSet) {
        s.hooks = DefaultIndexingHooks();
        s.hooksSet = true;
    }
    return s.hooks;
}

void PauseIndexing(uint32_t ticks) {
    const uint16_t me = GetCurrentProcessNumber();
    if (me == 0) return;
    PutProcessToSleep(int16_t(me), ticks);
    YieldAbsolute();
}

// Locks the record, waiting while another process holds it; false when the
// wait is given up (stop) or no process runs to hold a lock.
bool LockForBuild(int16_t table, int32_t record) {
    if (GetCurrentProcessNumber() == 0) return true;
    while (!LockRecord(table, record)) {
        if (Indexing().stop || LockBlocker() == 0) return false;
        PauseIndexing(kLockRetryTicks);
    }
    return true;
}

// Nothing another process began can still store into the table or take a
// record out of it: no store under way, no record being created or saved,
// none locked by another process (a change or a deletion). A field of the
// table itself, with the sort that serves builds installed.
bool NothingElseStoresInto(const IndexRequest& request) {
    const int16_t table = request.path.Table();
    const auto runtime = GetRecordTableHooks().runtimeEntry;
    const TableRuntimeEntry* entry = runtime ? runtime(table) : nullptr;
    return request.path.Depth() == 0 && IndexBuildSorterInstalled() && entry != nullptr &&
           entry->pending.count == 0 && WritesInProgress() == 0 &&
           CountLockedRecords(table, int16_t(GetCurrentProcessNumber()), false) == 0;
}

// The index built at once from the records sorted on the field, with no
// yield on the way, so that no other process stores meanwhile; then every
// store keys its record. False when it failed (the sort short of memory, a
// record unreadable) or another process ran all the same (a wait inside
// gave way), so that what it stored may have gone unkeyed.
bool IndexRecordsAtOnce(const IndexRequest& request, int16_t index) {
    const uint64_t slices = SlicesOpened();
    const bool noYield = GetNoYieldSwitch();
    SetNoYieldSwitch(true);
    IndexWork work;
    work.kind = kFieldPathKind;
    work.path = request.path;
    BuildIndex(work, index, kAtOnceFillPercent);
    // The sort's buffers, a few times the records' count in bytes, are let go.
    os::GiveBackFreeHeapPages();
    const bool whole = !IndexIOError() && SlicesOpened() == slices;
    SetIndexBuildPosition(whole ? index : int16_t(0), whole ? kEveryRecordKeyed : -1);
    SetNoYieldSwitch(noYield);
    return whole;
}

// Wakes the processes waiting for a step; each that still waits asks again.
void WakeStepWaiters() {
    std::vector<int16_t> waiting;
    waiting.swap(Indexing().waiting);
    for (const int16_t process : waiting)
        if (IsProcessAlive(process)) PutProcessToSleep(process, 0);
}

void ProcessEntryPoint() {
    IndexingProcessMain();
    EndCurrentProcess();
}

}  // namespace

void SetIndexingHooks(const IndexingHooks& hooks) {
    Installed();
    IndexingHooks& h = Indexing().hooks;
    if (hooks.readField) h.readField = hooks.readField;
    if (hooks.writeField) h.writeField = hooks.writeField;
    if (hooks.saveStructure) h.saveStructure = hooks.saveStructure;
    if (hooks.notifyClients) h.notifyClients = hooks.notifyClients;
    if (hooks.refreshServerWindow) h.refreshServerWindow = hooks.refreshServerWindow;
    if (hooks.flush) h.flush = hooks.flush;
    if (hooks.paused) h.paused = hooks.paused;
}
const IndexingHooks& GetIndexingHooks() { return Installed(); }
const IndexingHooks& DefaultIndexingHooks() {
    static const IndexingHooks defaults{ReadPathField,   WritePathField,          NoStructureSave, NoClientNotice,
                                        NoWindowRefresh, FlushCacheAndIndexTable, NeverPaused};
    return defaults;
}

void QueueIndexRequest(const IndexRequest& request) { Indexing().queue.push_back(request); }
const std::vector<IndexRequest>& IndexRequests() { return Indexing().queue; }
void CancelWaitingIndexBuilds(const IndexFieldPath& path) {
    std::vector<IndexRequest>& queue = Indexing().queue;
    std::erase_if(queue, [&](const IndexRequest& r) { return r.kind == kCreateIndexRequest && SameFieldPath(r.path, path); });
}
bool IndexBuildRunningFor(int16_t table) {
    const std::vector<IndexRequest>& queue = Indexing().queue;
    return !queue.empty() && queue.front().kind == kCreateRunning && queue.front().path.Table() == table;
}
void StopIndexing() { Indexing().stop = true; }
bool IndexingStopRequested() { return Indexing().stop; }

void IndexRecordsOneByOne(const IndexRequest& request, int16_t index) {
    const int16_t table = request.path.Table();
    const Handle definitions = StateTableDefinitions(table);
    if (!BeginTableIndexAccess(index)) return;
    IndexEntry* entry = GetIndexEntry(index);
    entry->root = kNoIndexPage;
    SetIndexBuildPosition(index, -1);
    EndTableIndexAccess();
    TableSelectionEntry* context = TableEntryOf(table);
    const uint8_t readOnly = context ? context->readOnlyLoad : 0;
    if (context) context->readOnlyLoad = 1;
    for (int32_t n = 0; n < TableSlotCount(table); ++n) {
        Yield();
        if (Indexing().stop || IndexIOError()) break;
        int32_t size = 0;
        const int32_t address = GetRecordAddress(n, table, &size);
        if (address <= 0 || RecordTableIOError()) {
            SetIndexBuildPosition(index, n);  // nothing to key: deleted or unreadable
            continue;
        }
        if (!LockForBuild(table, n)) {
            // Short of memory for the lock (a stop is no failure): the
            // records after it would go unkeyed, so the build fails.
            if (!Indexing().stop && BeginTableIndexAccess(index)) {
                ReportIndexError(int16_t(mac::memFullErr));
                EndTableIndexAccess();
            }
            break;
        }
        SetIndexBuildPosition(index, n);
        // The wait for the lock lets others run: a record deleted meanwhile
        // has nothing to key (it would load as an empty record).
        if (GetRecordAddress(n, table, &size) <= 0 || RecordTableIOError()) {
            if (GetCurrentProcessNumber() != 0) UnlockRecord(n, table);
            continue;
        }
        Handle buffer = 0;
        FetchRecordBuffer(definitions, &buffer, n, table, false);
        if (LoadFailed() || LastLoadError() != 0) {
            // A record that cannot be read fails the build rather than
            // leave the index with a wrong key or none.
            const int16_t error = LastLoadError() != 0 ? LastLoadError() : kRecordMissing;
            if (buffer != 0) DisposeRecord(definitions, buffer);
            if (GetCurrentProcessNumber() != 0) UnlockRecord(n, table);
            if (BeginTableIndexAccess(index)) {
                ReportIndexError(error);
                EndTableIndexAccess();
            }
            break;
        }
        if (buffer != 0) {
            if (BeginTableIndexAccess(index)) {
                AddRecordIndexKeys(definitions, buffer, request.path, n);
                EndTableIndexAccess();
            }
            DisposeRecord(definitions, buffer);
        }
        if (GetCurrentProcessNumber() != 0) UnlockRecord(n, table);
    }
    if ((context = TableEntryOf(table)) != nullptr) context->readOnlyLoad = readOnly;
    // A whole walk has passed every record: until the field is marked
    // built, every store keys its record as after the build (a field still
    // to build takes keys only while its build is the running one).
    const bool whole = !Indexing().stop && !IndexIOError();
    SetIndexBuildPosition(whole ? index : int16_t(0), whole ? kEveryRecordKeyed : -1);
}

int16_t RunIndexRequest(const IndexRequest& request) {
    const IndexingHooks& hooks = Installed();
    FieldDefinition field{};
    if (!hooks.readField(request.path, &field)) {
        GetIndexHooks().reportError(kIndexErrorCategory, kMissingFieldError, 0);
        return kMissingFieldError;
    }
    auto save = [&] {
        hooks.writeField(request.path, field);
        hooks.saveStructure();
        hooks.notifyClients(request.path.Table());
    };
    if (Indexing().stop) {
        field.indexNumber = kNoIndexNumber;
        save();
        return 0;
    }
    // Only these types can be indexed (not text, picture, blob, sub-table).
    const bool indexable = field.type == 0 || field.type == 1 || field.type == 4 || field.type == 6 ||
                           field.type == 8 || field.type == 9 || field.type == 11 || field.type == 25;
    int16_t index = indexable ? CreateIndexEntry(field.type, request.path) : int16_t(-1);
    if (index < 1) {
        field.indexNumber = kNoIndexNumber;
        field.attributes &= uint16_t(~(kFieldIndexed | kFieldIndexToBuild));
        save();
        return indexable ? kMissingFieldError : 0;
    }
    field.indexNumber = uint16_t(index);
    field.attributes |= kFieldIndexed | kFieldIndexToBuild;
    hooks.writeField(request.path, field);
    ClearIndexIOError();
    bool built = false;
    if (NothingElseStoresInto(request)) {
        built = IndexRecordsAtOnce(request, index);
        if (!built) {
            // That index goes, and a new one is built record by record.
            SetIndexBuildPosition(0, -1);
            DeleteIndex(index);
            ClearIndexIOError();
            index = CreateIndexEntry(field.type, request.path);
            if (index < 1) {
                field.indexNumber = kNoIndexNumber;
                field.attributes &= uint16_t(~(kFieldIndexed | kFieldIndexToBuild));
                save();
                return kMissingFieldError;
            }
            field.indexNumber = uint16_t(index);
            hooks.writeField(request.path, field);
        }
    }
    if (!built) IndexRecordsOneByOne(request, index);
    const bool stopped = Indexing().stop;
    if (stopped || IndexIOError()) {
        SetIndexBuildPosition(0, -1);
        const int16_t error = IndexIOError() ? IndexLastError() : int16_t(0);
        field.indexNumber = kNoIndexNumber;
        if (!stopped) field.attributes &= uint16_t(~(kFieldIndexed | kFieldIndexToBuild));
        DeleteIndex(index);
        save();
        return error;
    }
    // The keys reach the file before the field says they are there: a
    // flush that was put off or failed leaves the build pending. The flush
    // may let others run; their stores are keyed until the field says which.
    if (hooks.flush()) field.attributes &= uint16_t(~kFieldIndexToBuild);
    hooks.writeField(request.path, field);
    SetIndexBuildPosition(0, -1);
    hooks.saveStructure();
    hooks.notifyClients(request.path.Table());
    return 0;
}

void IndexingProcessMain() {
    IndexingState& s = Indexing();
    s.stop = false;
    s.process = int16_t(GetCurrentProcessNumber());
    if (s.process != 0)
        for (int32_t i = 0; i < 4; ++i) YieldAbsolute();
    while (!s.queue.empty() && !s.stop) {
        if (Installed().paused()) {
            if (s.process == 0) break;  // no one to wait for on the scheduler's fiber
            PauseIndexing(kPausedSleepTicks);
            continue;
        }
        IndexRequest request = s.queue.front();
        if (request.kind == kCreateIndexRequest) {
            s.queue.front().kind = kCreateRunning;
            RemoveIndexesOfField(request.path);
            RunIndexRequest(request);
        } else if (request.kind == kDeleteIndexRequest) {
            s.queue.front().kind = kDeleteRunning;
            DeleteIndex(request.index);
        }
        if (!s.queue.empty()) s.queue.erase(s.queue.begin());
        WakeStepWaiters();
    }
    Installed().saveStructure();
    if (s.stop) s.queue.clear();
    s.stop = false;
    s.process = 0;
    Installed().refreshServerWindow();
    WakeStepWaiters();
}

int16_t StartIndexingProcess() {
    IndexingState& s = Indexing();
    // A process ended by force never cleared its number.
    if (s.process != 0 && !IsProcessAlive(s.process)) s.process = 0;
    if (s.queue.empty() || s.process != 0) return 0;
    const int16_t record =
        LaunchProcess(ProcessEntryPoint, -1, kIndexingStackBytes, kIndexingProcessName, false, kOrdinaryProcessKind);
    // Known at once, so that a caller that looks again before the process
    // has run starts no second one.
    if (record > 0) s.process = record;
    return record;
}

int16_t IndexingProcessNumber() { return Indexing().process; }

void WaitForIndexingStep(uint32_t ticks) {
    const int16_t self = int16_t(GetCurrentProcessNumber());
    if (self == 0) return;
    std::vector<int16_t>& waiting = Indexing().waiting;
    if (std::find(waiting.begin(), waiting.end(), self) == waiting.end()) waiting.push_back(self);
    PutProcessToSleep(self, ticks);
    YieldAbsolute();
    std::erase(Indexing().waiting, self);
}

void ResetIndexing() { Indexing() = IndexingState{}; }
