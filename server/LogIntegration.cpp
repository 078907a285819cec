// The log integration (see LogIntegration.h).
#include "server/LogIntegration.h"

#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "backup/log/LogFormat.h"
#include "backup/log/LogParser.h"
#include "backup/log/LogWriter.h"
#include "backup/settings/BackupObjects.h"
#include "engine/cache/CachePurge.h"
#include "engine/cache/CacheSizing.h"
#include "engine/cache/RedoFile.h"
#include "engine/core/DataSegmentIO.h"
#include "engine/objects/EngineBlock.h"
#include "engine/process/ProcessRecords.h"
#include "engine/process/Scheduler.h"
#include "engine/records/RecordCaches.h"
#include "engine/records/RecordBuffers.h"
#include "language/enginecalls/EngineCallExecutor.h"
#include "language/enginecalls/LogRequests.h"
#include "platform/os/Files.h"
#include "platform/os/Threads.h"
#include "platform/toolbox/FileManager.h"
#include "platform/toolbox/Memory.h"
#include "server/StartupLog.h"

namespace shell {
namespace {

int64_t gEntriesLeft = -1;
constexpr int32_t kIntegrationStack = 512 * 1024;
// The cache is written in large flushes (each with the mark reached)
// rather than filling until every new record has to purge one: a flush
// once the changes replayed since the last would take this share of the
// cache. Each flush syncs the data file, so the fewer the better, but the
// changes must leave room for what the cache reads meanwhile.
constexpr int64_t kCacheShareOfChanges = 4;
// What an operation changes in the cache beside its entry's data: its
// block's head, its index entries, its slot in the address table.
constexpr int64_t kChangedBesideData = 64;
// The least between two flushes, as for a cache not yet sized.
constexpr int64_t kLeastChangedPerFlush = int64_t(1) << 20;

int64_t ChangedBytesPerFlush() {
    return std::max<int64_t>(int64_t(CurrentCacheSize()) / kCacheShareOfChanges, kLeastChangedPerFlush);
}
// Between two flushes the new records are written out this many times, so
// that the disk writes them while the replay goes on and the flush's sync
// finds them written.
constexpr int64_t kWritesAheadPerFlush = 8;

// The data file synced on a thread of its own after each write ahead, so
// that the next flush's sync finds most of it on disk. A sync more leaves
// a crash nothing it could not leave without it (the disk may write those
// pages at any time). Each segment is opened again for it: a failure one
// of these syncs meets is then still reported to the flush's own.
class SyncsAhead {
public:
    SyncsAhead() {
        for (const SegmentEntry& segment : TheDataFile().segments) {
            const int32_t fd = OpenAgain(segment);
            if (fd >= 0) fFds.push_back(fd);
        }
        if (fFds.empty()) return;
        fThread = os::StartSignalFreeThread([this] { Run(); });
    }
    ~SyncsAhead() {
        {
            std::lock_guard lock(fMutex);
            fStop = true;
        }
        fWake.notify_one();
        if (fThread.joinable()) fThread.join();
        for (const int32_t fd : fFds) os::CloseFile(fd);
    }
    SyncsAhead(const SyncsAhead&) = delete;
    SyncsAhead& operator=(const SyncsAhead&) = delete;

    // A sync of what was written so far, begun unless one is under way.
    void Begin() {
        if (!fThread.joinable()) return;
        {
            std::lock_guard lock(fMutex);
            fWanted = true;
        }
        fWake.notify_one();
    }

private:
    // The segment's file as another open description of the same file.
    static int32_t OpenAgain(const SegmentEntry& segment) {
        if (segment.path[0] == 0) return -1;
        const std::string path(reinterpret_cast<const char*>(segment.path + 1), segment.path[0]);
        int32_t fd = -1;
        if (os::OpenFile(path.c_str(), os::FileAccess::kRead, os::FileSharing::kAll, false, &fd) != 0) return -1;
        struct stat mine {};
        struct stat theirs {};
        if (::fstat(fd, &mine) != 0 || ::fstat(mac::GetRefNumHandle(segment.fileRef), &theirs) != 0 ||
            mine.st_dev != theirs.st_dev || mine.st_ino != theirs.st_ino) {
            os::CloseFile(fd);
            return -1;
        }
        return fd;
    }
    void Run() {
        std::unique_lock lock(fMutex);
        for (;;) {
            fWake.wait(lock, [&] { return fStop || fWanted; });
            if (fStop) return;
            fWanted = false;
            lock.unlock();
            // Whatever it meets, the flush's own sync meets as well.
            for (const int32_t fd : fFds) os::SyncFileData(fd);
            lock.lock();
        }
    }

    std::vector<int32_t> fFds;
    std::mutex fMutex;
    std::condition_variable fWake;
    bool fWanted = false;
    bool fStop = false;
    std::thread fThread;
};

// The integration's bracket: the writers held, the log closed when it was
// open (and opened again after).
class IntegrationBracket {
public:
    IntegrationBracket() : fReopen(backup::IsLogFileOpen()) {
        EngineBlock b{};
        b.param1 = fReopen ? int32_t(kIntegrationLogKey) : 0;
        b.param3 = 1;
        ExecuteEngineCall(kBeginIntegrationRequest, &b);
        fError = b.error;
    }
    ~IntegrationBracket() {
        if (fError != 0) return;
        EngineBlock b{};
        b.param1 = fReopen ? int32_t(kIntegrationLogKey) : 0;
        ExecuteEngineCall(kEndIntegrationRequest, &b);
    }
    IntegrationBracket(const IntegrationBracket&) = delete;
    IntegrationBracket& operator=(const IntegrationBracket&) = delete;
    int16_t Error() const { return fError; }

private:
    bool fReopen;
    int16_t fError = 0;
};

class EntriesLeftScope {
public:
    EntriesLeftScope() = default;
    ~EntriesLeftScope() { gEntriesLeft = -1; }
    EntriesLeftScope(const EntriesLeftScope&) = delete;
    EntriesLeftScope& operator=(const EntriesLeftScope&) = delete;
};

void HeaderBytes(const backup::LogEntryHeader& e, uint8_t (&out)[kLogActionHeaderSize]) {
    backup::EncodeLogEntryHeader(e, std::span<uint8_t, backup::kLogEntryHeaderSize>(out, sizeof out));
}

// The entry's header as the parser read it, which is its encoding but for
// the reserved byte (always written as zero): no decoding and encoding again.
void HeaderBytesAsRead(const backup::xBackupLogParser& parser, uint8_t (&out)[kLogActionHeaderSize]) {
    static_assert(kLogActionHeaderSize == backup::kLogEntryHeaderSize);
    std::memcpy(out, parser.EntryBytes(), sizeof out);
    out[9] = 0;
}

// The entry's data as a handle the replay takes (0 for none); false when
// it could not be made.
bool DataHandle(std::span<const uint8_t> data, Handle* out) {
    *out = 0;
    if (data.empty()) return true;
    return mac::PtrToHand(data.data(), out, int32_t(data.size())) == mac::noErr;
}

// Before the mark: what a transaction still open at the mark stacked is
// stacked again (it is not in the data file); everything else is.
void RestackOpenTransaction(const backup::LogEntryHeader& e, std::span<const uint8_t> data) {
    VLogStackManager& stacks = GetLogStackManager();
    const int16_t group = int16_t(e.processNumber);
    switch (e.kind) {
        case backup::kLogTransactionStarted: stacks.OpenGroup(group, false); return;
        case backup::kLogTransactionValidated:
        case backup::kLogTransactionCancelled: stacks.CloseGroup(group, false); return;
        case backup::kLogStructureAtStart: stacks.ClearLogStacks(); return;
        case backup::kLogNewRecord:
        case backup::kLogRecordDeleted:
        case backup::kLogModifiedRecord: {
            if (!stacks.IsOpen(group)) return;
            uint8_t header[kLogActionHeaderSize];
            HeaderBytes(e, header);
            Handle h = 0;
            if (!DataHandle(data, &h)) return;
            if (stacks.PushAction(group, header, h, 0) != 0 && h != 0) mac::DisposeHandle(h);
            return;
        }
        default: return;
    }
}

// The block a replayed entry's data is copied into where its replay needs
// one, kept for the next entry; made again only after a transaction's
// stack kept the last one.
class EntryDataBlock {
public:
    EntryDataBlock() = default;
    ~EntryDataBlock() {
        if (fBlock != 0) mac::DisposeHandle(fBlock);
    }
    EntryDataBlock(const EntryDataBlock&) = delete;
    EntryDataBlock& operator=(const EntryDataBlock&) = delete;
    Handle& Block() { return fBlock; }

private:
    Handle fBlock = 0;
};

int16_t ReplayOperation(const backup::xBackupLogParser& parser, int64_t mark, EntryDataBlock& block) {
    uint8_t header[kLogActionHeaderSize];
    HeaderBytesAsRead(parser, header);
    return PerformLogEntryKeeping(header, parser.DataBytes(), &block.Block(), false, mark);
}

int16_t IntegrateInThisProcess(const std::string& path, bool checkFirst, int64_t endMark) {
    const backup::SchedulerClock clock = backup::TheBackupClock();
    const VDateRecord startDate = clock.today();
    const int32_t startTime = clock.now();
    backup::xBackupLogParser parser(path);
    const backup::xBackupError opened = parser.Open();
    if (checkFirst && opened.Code() != 0) return int16_t(opened.Code());
    if (opened.Code() != 0 && opened.Code() != backup::kLogErrEndOfData) return int16_t(opened.Code());
    const backup::LogFileHeader header = parser.FileHeader();
    const int64_t start = backup::DatabaseIntegrationMark();
    int64_t last = header.LastMark();
    int64_t end = endMark > 0 ? std::min(endMark, last) : last;
    if (start >= end) return 0;
    // Operations between the log's start and the data file's mark are
    // missing from both: nothing can be replayed over that gap.
    if (start < header.StartMark()) return kErrLogNotIntegrable;
    IntegrationBracket bracket;
    if (bracket.Error() != 0) return bracket.Error();
    // The log is closed now: its next buffers are read while the replay
    // stores and waits on the data file's syncs.
    parser.ReadAhead();
    EntriesLeftScope left;
    GetLogStackManager().ClearLogStacks();
    int64_t operation = header.StartMark();
    int16_t error = 0;
    int64_t replayed = 0;
    // Each entry frees the record it replayed: its blocks serve the next one.
    const RecordBlockReuseScope reuse;
    const ReplayRunScope run;
    EntryDataBlock data;
    const int64_t perFlush = ChangedBytesPerFlush();
    // Flushes small enough to go whole to the redo file write nothing ahead.
    const int64_t perWriteAhead =
        perFlush > kRedoLargeFlushBytes ? perFlush / kWritesAheadPerFlush : std::numeric_limits<int64_t>::max();
    int64_t changed = 0;
    // The next point at which something is written: the flush's when no
    // new records are written ahead.
    int64_t aheadAt = std::min(perWriteAhead, perFlush);
    std::optional<SyncsAhead> syncs;
    // The opening's only reading of the log: on to the file's end, where an
    // operation past the entries the header counts is one more to replay,
    // as the opening counts it.
    const bool whole = backup::TakeWholeLogReadingExpected(path);
    int64_t entries = 0;
    while (error == 0 && (operation < end || whole)) {
        const backup::LogEntryHeader* e = parser.ReadNextEntry();
        if (e == nullptr) break;
        const bool isOperation = backup::IsLogOperation(e->kind);
        if (whole) {
            ++entries;
            if (isOperation && entries > int64_t(header.entryCount)) {
                ++last;
                end = endMark > 0 ? std::min(endMark, last) : last;
            }
            if (operation >= end) continue;
        }
        if (isOperation) ++operation;
        if (operation <= start) {
            RestackOpenTransaction(*e, parser.DataBytes());
            continue;
        }
        if (e->kind == backup::kLogStructureAtStart || e->kind == backup::kLogStructureChanged) {
            // The log began again: what was open then never ended.
            GetLogStackManager().CloseAllGroups(nullptr, false);
            continue;
        }
        if (!isOperation) continue;
        gEntriesLeft = end - operation;
        error = ReplayOperation(parser, operation, data);
        if (error != 0) break;
        ++replayed;
        changed += int64_t(parser.DataBytes().size()) + kChangedBesideData;
        if (changed < aheadAt || GetLogStackManager().OpenGroupCount() != 0) continue;
        if (changed >= perFlush) {
            // The last of them too: the flush then writes no new record
            // itself, and its sync waits only for what went out last.
            if (perWriteAhead < perFlush) WriteNewRecordImagesAhead();
            FlushDataCache(true);
            changed = 0;
            aheadAt = std::min(perWriteAhead, perFlush);
        } else {
            // A failure leaves them to the flush.
            if (WriteNewRecordImagesAhead() == mac::noErr) {
                if (!syncs) syncs.emplace();
                syncs->Begin();
            }
            aheadAt = std::min(changed + perWriteAhead, perFlush);
        }
    }
    if (whole && error == 0 && !parser.StoppedShort() && entries == int64_t(header.entryCount) &&
        parser.LastEntryStart() == int64_t(header.lastEntryOffset))
        backup::KeepWholeLogReading(path, header, parser.ValidEnd());
    if (error != 0)
        LogStartupLine(StartupLogLevel::kError, "the log integration stopped at operation " +
                                                    std::to_string(operation) + " (error " + std::to_string(error) +
                                                    ")");
    // Transactions the log never ended stay out of the data.
    GetLogStackManager().CloseAllGroups(nullptr, false);
    // The flush writes the header, and with it the mark, beside the data.
    FlushDataCache(true);
    LogStartupLine(StartupLogLevel::kNotice, "integrated " + std::to_string(replayed) + " operations of " + path);
    if (error == 0) {
        backup::SetLastIntegration(clock.today(), clock.now());
        if (backup::VBackupJournal* journal = backup::TheBackupJournal())
            journal->WriteAutoLogIntegrationEntry(path, startDate, startTime, clock.today(), clock.now());
    }
    return error;
}

// The main fiber holds no record locks: from there the integration runs
// in a process of its own, which the main fiber schedules until it ends.
struct IntegrationJob {
    std::string path;
    bool checkFirst = false;
    int64_t endMark = 0;
    int16_t result = 0;
    bool done = false;
};
IntegrationJob* gJob = nullptr;

void IntegrationProcessEntry() {
    IntegrationJob* job = gJob;
    job->result = IntegrateInThisProcess(job->path, job->checkFirst, job->endMark);
    job->done = true;
    EndCurrentProcess();
}

}  // namespace

int64_t IntegrationEntriesLeft() { return gEntriesLeft; }

int16_t IntegrateLogFile(const std::string& path, bool checkFirst, int64_t endMark) {
    int64_t size = 0;
    if (path.empty() || os::GetFileSizeOfPath(path.c_str(), &size) != 0) return 0;
    if (IntegrationRunning() || gJob != nullptr) return kErrLogNotIntegrable;
    if (GetCurrentProcessNumber() != 0) return IntegrateInThisProcess(path, checkFirst, endMark);
    IntegrationJob job{path, checkFirst, endMark};
    gJob = &job;
    static const uint8_t kName[] = "\x0fLog integration";
    const int16_t process = LaunchProcess(IntegrationProcessEntry, -1, kIntegrationStack, kName, false, 0);
    if (process == 0) {
        gJob = nullptr;
        return int16_t(mac::memFullErr);
    }
    while (!job.done) YieldAbsolute();
    gJob = nullptr;
    return job.result;
}

}  // namespace shell
