// The log file's writer (see LogWriter.h).
#include "backup/log/LogWriter.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include <pthread.h>
#include <sys/stat.h>
#include <time.h>

#include "backup/log/LogParser.h"
#include "engine/core/DataSegmentIO.h"
#include "engine/core/TableContexts.h"
#include "engine/process/Scheduler.h"
#include "platform/os/Files.h"
#include "platform/os/Threads.h"
#include "platform/toolbox/Calendar.h"
#include "platform/toolbox/Events.h"

namespace backup {
namespace {

// Where the data file's header keeps what the log needs (bytes that were
// reserved, zero in older files; converted with the header's longs).
constexpr int32_t kHeaderMarkHigh = 32;
constexpr int32_t kHeaderMarkLow = 36;
constexpr int32_t kHeaderLogPart = 40;
constexpr int32_t kHeaderLogFlags = 44;
constexpr uint8_t kLogReadyFlag = 0x01;
constexpr uint8_t kUsesLogFlag = 0x02;
static_assert(kHeaderLogFlags < kDataFileHeaderSize);

struct OpenLog {
    int32_t fd = -1;
    std::string path;
    // The file itself, whatever its name becomes (FileIdentity).
    uint64_t identity = 0;
    LogFileHeader header;
    // Where the next entry goes; the file itself ends at end - buffered -
    // unwritten.
    int64_t end = 0;
    // Whole entries not yet written to the file, in order.
    std::vector<uint8_t> buffered;
    // Bytes before this are durable: synced in the file, or carried by a
    // synced record of the redo file.
    int64_t durableEnd = 0;
    // With commits carrying entries: the bytes from durableEnd, not yet
    // durable (in the file but for the last unwritten ones), and the header
    // as last carried.
    std::vector<uint8_t> written;
    // The buffer written was before the last commit, kept while the
    // background writes queued up to spareUntil (a count of jobs) may still
    // read it: a commit does not wait for its own writes.
    std::vector<uint8_t> spare;
    uint64_t spareUntil = 0;
    // With commits carrying entries they wait at the end of written rather
    // than in buffered (one copy, not two): its last bytes not yet in the
    // file.
    size_t unwritten = 0;
    // Of the entries not yet durable, the data that lies in the data file
    // too, in order: where in the log, how long, where in the data file.
    struct DataHint {
        int64_t at = 0;
        size_t length = 0;
        LogDataPlace place;
    };
    std::vector<DataHint> hints;
    uint8_t carriedHeader[kLogFileHeaderSize] = {};
    int64_t gatheredEnd = 0;
    // Entries are durable only in the redo file's records so far.
    bool carriedUnsynced = false;
    // The redo file's records carry entries of this log.
    bool carriedInRecords = false;
    // A sync begun on the writer's thread covers the entries carried before
    // this (0: none begun).
    int64_t syncBegunEnd = 0;
    // Entries since the last durable point.
    bool syncPending = false;
    // Entries were written since the header at offset 0 last was.
    bool headerPending = false;
    // The integration mark was set from outside since the last entry: the
    // next entry's header goes out with it (see UseLogFile's repair).
    bool markMoved = false;
    // The file's bytes before this were asked to be written out.
    int64_t writingOutEnd = 0;
    // The file's cached pages from the second on, before this, were given
    // back (the first holds the header, written again at every commit).
    int64_t droppedEnd = 0;
    // The log's folder, to sync for the disk's cache flush alone.
    int32_t folderFd = -1;
    bool broken = false;
    bool backupAsked = false;
    uint32_t lastFlushTick = 0;
    // The local time of the clock's last second seen, for the entries'
    // times (-1: none yet).
    int64_t stampedSecond = -1;
    uint32_t stamp = 0;
};

// Made before anything runs, so that each look at it (several a logged
// save) is no guarded first use.
constinit OpenLog gOpenLog;
OpenLog& Log() { return gOpenLog; }

// The file as it stands on disk: a write, a resize or another file under
// the name changes it.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    int64_t changed = 0;  // the status change time, in nanoseconds

    bool operator==(const FileStamp&) const = default;
};
FileStamp StampOf(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return {};
    return {st.st_dev, st.st_ino, st.st_size, int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
}

// What the last use of a log read of it, while the file stands as that use
// left it: the opening drops the log it found holding changes the data file
// lacks, integrates it, then uses it again, and reading the whole file once
// more would find the same header and end.
struct KeptScan {
    std::string path;
    LogFileHeader header;
    int64_t validEnd = 0;
    FileStamp stamp;  // set once the log is closed as it was used
};
KeptScan& LastScan() {
    static KeptScan kept;
    return kept;
}

bool SameHeader(const LogFileHeader& a, const LogFileHeader& b) {
    uint8_t x[kLogFileHeaderSize];
    uint8_t y[kLogFileHeaderSize];
    EncodeLogFileHeader(a, x);
    EncodeLogFileHeader(b, y);
    return std::memcmp(x, y, sizeof x) == 0;
}

// At the close: the use's reading stays good only for a log closed with
// nothing added to it and its header as read.
void KeepScanIfUnchanged(const OpenLog& log) {
    KeptScan& kept = LastScan();
    if (kept.path.empty() || kept.path != log.path || log.broken || log.end != kept.validEnd ||
        !log.buffered.empty() || !SameHeader(log.header, kept.header)) {
        kept = KeptScan{};
        return;
    }
    kept.stamp = StampOf(log.path);
}

// The header on disk; false when it cannot be read whole.
bool ReadHeaderOnDisk(const std::string& path, LogFileHeader* out) {
    int32_t fd = -1;
    if (os::OpenFile(path.c_str(), os::FileAccess::kRead, os::FileSharing::kAll, false, &fd) != 0) return false;
    uint8_t bytes[kLogFileHeaderSize];
    size_t got = 0;
    const bool read = os::ReadFileAt(fd, bytes, sizeof bytes, 0, &got) == 0 && got == sizeof bytes;
    os::CloseFile(fd);
    if (read) *out = DecodeLogFileHeader(bytes);
    return read;
}

// The kept reading when the file is the one it was closed as, ending where
// the reading found its last whole entry end, under the same header (taken
// once).
bool TakeKeptScan(const std::string& path, LogFileHeader* header, int64_t* validEnd) {
    const KeptScan kept = std::move(LastScan());
    LastScan() = KeptScan{};
    LogFileHeader onDisk;
    if (kept.path.empty() || kept.path != path || kept.stamp.size != kept.validEnd ||
        !(kept.stamp == StampOf(path)) || !ReadHeaderOnDisk(path, &onDisk) || !SameHeader(onDisk, kept.header))
        return false;
    *header = onDisk;
    *validEnd = kept.validEnd;
    return true;
}

// A reading of the whole log that the opening's integration makes in place
// of the opening's own: the file as it stood when expected.
struct ExpectedReading {
    std::string path;
    FileStamp stamp;
    bool taken = false;
};
ExpectedReading& Expected() {
    static ExpectedReading expected;
    return expected;
}

LogWriterHooks& WriterHooks() {
    static LogWriterHooks hooks;
    return hooks;
}

uint32_t HeaderU32(int32_t offset) {
    uint32_t v;
    std::memcpy(&v, TheDataFile().header + offset, 4);
    return v;
}
void SetHeaderU32(int32_t offset, uint32_t v) { std::memcpy(TheDataFile().header + offset, &v, 4); }

// Never cleared: the log is broken until a backup starts a new one, and a
// backup is asked for.
void Failed(int32_t error) {
    OpenLog& log = Log();
    const bool first = !log.broken;
    log.broken = true;
    if (!first) return;
    if (WriterHooks().logFailed) WriterHooks().logFailed(error, log.path);
    if (WriterHooks().requestBackup) WriterHooks().requestBackup();
}

// A time-stamped name beside path that no file has yet: "-2", "-3", ...
// follow it when one was made within the same second.
std::string UnusedTimeStampedName(const std::string& path) {
    std::string name = TimeStampedName(path);
    int64_t size = 0;
    for (int n = 2; os::GetFileSizeOfPath(name.c_str(), &size) == 0 && n < 100; ++n)
        name = TimeStampedName(path) + "-" + std::to_string(n);
    return name;
}

// A whole copy of the file at path beside it, under its name with the date
// and time; 0 or an errno value.
int32_t CopyAside(const std::string& path) {
    const std::string copy = UnusedTimeStampedName(path);
    int32_t in = -1;
    int32_t out = -1;
    int32_t e = os::OpenFile(path.c_str(), os::FileAccess::kRead, os::FileSharing::kAll, false, &in);
    if (e == 0) e = os::OpenFile(copy.c_str(), os::FileAccess::kWrite, os::FileSharing::kAll, true, &out);
    std::vector<uint8_t> buffer(size_t(1) << 20);
    for (int64_t at = 0; e == 0;) {
        size_t got = 0;
        if ((e = os::ReadFileAt(in, buffer.data(), buffer.size(), at, &got)) != 0 || got == 0) break;
        size_t done = 0;
        e = os::WriteFileAt(out, buffer.data(), got, at, &done);
        at += int64_t(got);
    }
    if (e == 0 && out >= 0) e = os::SyncFile(out);
    if (in >= 0) os::CloseFile(in);
    if (out >= 0) os::CloseFile(out);
    if (e != 0 && out >= 0) os::DeleteFile(copy.c_str());
    return e;
}

bool CarriedByCommits() { return WriterHooks().carriedByCommits; }

// Its device and inode: a log renamed aside and another made under its
// name are told apart. 0 when unknown.
uint64_t FileIdentity(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return 0;
    return (uint64_t(st.st_dev) * 0x9E3779B97F4A7C15ull) ^ uint64_t(st.st_ino);
}

// One write at an offset, tried once more at once on an I/O error: no
// yield in between, so no other process's entry can come between.
int32_t WriteAt(int32_t fd, const uint8_t* data, size_t size, int64_t offset) {
    size_t done = 0;
    int32_t e = os::WriteFileAt(fd, data, size, offset, &done);
    if (e == EIO || e == EINTR || e == EAGAIN) e = os::WriteFileAt(fd, data, size, offset, &done);
    return e;
}

// Carried entries' write-outs as they pile up, and the disk's write-out
// begun after a commit, are done by a thread of their own: the kernel's
// copying them into its cache then holds up no save. Whatever moves or
// frees the bytes a write points at waits for the jobs queued up to that
// write (a commit, whose own go on behind it, leaves the bytes where they
// are), and whatever syncs, reads, writes whole or closes the file settles
// them all first. After a failed write the ones queued behind it are
// dropped: the log is broken at the next look.
class BackgroundWrites;
BackgroundWrites& Background();
class BackgroundWrites {
public:
    void Write(int32_t fd, const uint8_t* data, size_t size, int64_t offset) {
        Queue({fd, data, size, offset, JobKind::kWrite});
    }
    void StartWritingOut(int32_t fd, int64_t offset, int64_t count) {
        Queue({fd, nullptr, size_t(count), offset, JobKind::kWriteOut});
    }
    // Written out and waited for, then the disk's cache flushed alone (a
    // sync of the folder).
    void WriteOutToDisk(int32_t fd, int32_t folder, int64_t offset, int64_t count) {
        Queue({fd, nullptr, size_t(count), offset, JobKind::kWriteOutToDisk, folder});
    }
    void DropCached(int32_t fd, int64_t offset, int64_t count) {
        Queue({fd, nullptr, size_t(count), offset, JobKind::kDropCached});
    }
    // The file's data synced, with every write queued before.
    void Sync(int32_t fd) { Queue({fd, nullptr, 0, 0, JobKind::kSync}); }
    // A header's bytes, copied: what holds them may change at once.
    void WriteHeader(int32_t fd, std::span<const uint8_t, kLogFileHeaderSize> bytes) {
        Job job{fd, nullptr, bytes.size(), 0, JobKind::kWrite};
        std::memcpy(job.header, bytes.data(), bytes.size());
        Queue(job);
    }
    // The count of jobs queued so far: the last one's ticket.
    uint64_t Queued() {
        std::unique_lock lock(fMutex);
        return fQueued;
    }
    // The jobs up to ticket done: the bytes they point at may move.
    bool DoneWith(uint64_t ticket) {
        std::unique_lock lock(fMutex);
        return fDone >= ticket;
    }
    void WaitFor(uint64_t ticket) {
        std::unique_lock lock(fMutex);
        fIdle.wait(lock, [&] { return fDone >= ticket; });
    }
    // Every job done; the failure met since the last look (an errno), or 0.
    int32_t Settle() {
        std::unique_lock lock(fMutex);
        fIdle.wait(lock, [&] { return fJobs.empty() && !fBusy; });
        return TakeFailure(lock);
    }
    // The failure met so far, without waiting.
    int32_t Failure() {
        std::unique_lock lock(fMutex);
        return TakeFailure(lock);
    }

private:
    enum class JobKind : uint8_t { kWrite, kWriteOut, kWriteOutToDisk, kDropCached, kSync };
    struct Job {
        int32_t fd;
        const uint8_t* data;  // kWrite only: null for header's
        size_t size;
        int64_t offset;
        JobKind kind;
        int32_t folder = -1;  // kWriteOutToDisk only
        uint8_t header[kLogFileHeaderSize] = {};
    };
    void Queue(const Job& job) {
        std::unique_lock lock(fMutex);
        ++fQueued;
        if (!fStarted && !Start()) {
            // No thread to be had: the job is done here.
            if (const int32_t e = Do(job, fError != 0); e != 0 && fError == 0) fError = e;
            ++fDone;
            return;
        }
        fJobs.push_back(job);
        fWake.notify_one();
    }
    // The thread, unless none can be had.
    bool Start() {
        std::thread thread = os::StartSignalFreeThread([this] { Run(); });
        if (!thread.joinable()) return false;
        thread.detach();
        fStarted = true;
        // Once a process and its children (which inherit both).
        static const bool registered = [] {
            pthread_atfork(BeforeFork, AfterForkInParent, AfterForkInChild);
            // Before the open log's statics go at exit.
            std::atexit([] { Background().Settle(); });
            return true;
        }();
        (void)registered;
        return true;
    }
    static int32_t Do(const Job& job, bool skip) {
        if (skip) return 0;
        switch (job.kind) {
            case JobKind::kWrite:
                return WriteAt(job.fd, job.data != nullptr ? job.data : job.header, job.size, job.offset);
            case JobKind::kWriteOut: os::StartWritingOut(job.fd, job.offset, int64_t(job.size)); break;
            case JobKind::kWriteOutToDisk:
                // A failure here shows at the log's next sync.
                if (os::WriteOutAndWait(job.fd, job.offset, int64_t(job.size)) == 0) os::SyncFileData(job.folder);
                break;
            case JobKind::kDropCached: os::DropCachedPages(job.fd, job.offset, int64_t(job.size)); break;
            case JobKind::kSync: return os::SyncFileData(job.fd);
        }
        return 0;
    }
    int32_t TakeFailure(std::unique_lock<std::mutex>&) { return std::exchange(fError, 0); }
    // A forked child has no thread: the writes are done before the fork,
    // which holds the lock, and the child starts its own thread afresh.
    static void BeforeFork() {
        BackgroundWrites& b = Background();
        std::unique_lock lock(b.fMutex);
        b.fIdle.wait(lock, [&] { return b.fJobs.empty() && !b.fBusy; });
        lock.release();
    }
    static void AfterForkInParent() { Background().fMutex.unlock(); }
    static void AfterForkInChild() {
        BackgroundWrites& b = Background();
        new (&b.fMutex) std::mutex;
        new (&b.fWake) std::condition_variable;
        new (&b.fIdle) std::condition_variable;
        b.fStarted = false;
    }
    void Run() {
        std::unique_lock lock(fMutex);
        for (;;) {
            fWake.wait(lock, [&] { return !fJobs.empty(); });
            const Job job = fJobs.front();
            fJobs.pop_front();
            const bool skip = fError != 0;
            fBusy = true;
            lock.unlock();
            const int32_t e = Do(job, skip);
            lock.lock();
            fBusy = false;
            ++fDone;
            if (e != 0 && fError == 0) fError = e;
            fIdle.notify_all();
        }
    }

    std::mutex fMutex;
    std::condition_variable fWake, fIdle;
    std::deque<Job> fJobs;
    bool fBusy = false;
    bool fStarted = false;
    int32_t fError = 0;
    uint64_t fQueued = 0;
    uint64_t fDone = 0;
};

// Never destroyed: its thread lives to the program's end.
BackgroundWrites& Background() {
    static BackgroundWrites* writes = new BackgroundWrites;
    return *writes;
}

// The background writes done; false when one failed (the log is broken).
bool Settled(OpenLog& log) {
    if (const int32_t e = Background().Settle(); e != 0) {
        log.unwritten = 0;
        Failed(e);
        return false;
    }
    return !log.broken;
}

// No background write has failed so far (those still going are not
// waited for); false when one did (the log is broken).
bool NoneFailed(OpenLog& log) {
    if (const int32_t e = Background().Failure(); e != 0) {
        log.unwritten = 0;
        Failed(e);
        return false;
    }
    return !log.broken;
}

// The carried entries not yet in the file written, all of them in one
// write of ours, or (not whole) those before the last multiple of
// kLogWriteOutAlign by the background thread.
bool WriteUnwritten(OpenLog& log, bool whole) {
    const int64_t from = log.end - int64_t(log.unwritten);
    const int64_t to = whole ? log.end : std::max(from, log.end & ~(kLogWriteOutAlign - 1));
    const uint8_t* bytes = log.written.data() + (log.written.size() - log.unwritten);
    if (!whole) {
        if (const int32_t e = Background().Failure(); e != 0) {
            log.unwritten = 0;
            Failed(e);
            return false;
        }
        if (to > from) Background().Write(log.fd, bytes, size_t(to - from), from);
        log.unwritten -= size_t(to - from);
        return true;
    }
    if (!Settled(log)) return false;
    const int32_t e = WriteAt(log.fd, bytes, size_t(to - from), from);
    log.unwritten = 0;
    if (e != 0) {
        Failed(e);
        return false;
    }
    return true;
}

// Room for size more bytes of carried entries without moving those a
// background write may still read.
void MakeRoomInWritten(OpenLog& log, size_t size) {
    if (log.written.capacity() - log.written.size() < size) Settled(log);
}

// The first carried bytes of written let go of, without moving any that a
// background write may still read: erased when no job is left, else the
// rest moved to the spare buffer, which becomes written (its own writes
// waited for if they still go on, a commit's worth of saves later).
void DropCarried(OpenLog& log, size_t carried) {
    BackgroundWrites& background = Background();
    const uint64_t queued = background.Queued();
    if (background.DoneWith(queued)) {
        log.written.erase(log.written.begin(), log.written.begin() + ptrdiff_t(carried));
        return;
    }
    background.WaitFor(log.spareUntil);
    log.spare.assign(log.written.begin() + ptrdiff_t(carried), log.written.end());
    std::swap(log.written, log.spare);
    log.spareUntil = queued;
}

// The buffered entries written to the file in one write (not synced);
// carried ones (not whole) only up to an aligned end.
bool WriteBuffered(OpenLog& log, bool whole = true) {
    if (log.buffered.empty() && log.unwritten == 0) return !log.broken;
    if (log.broken) return false;
    assert(log.buffered.empty() || log.unwritten == 0);
    if (log.unwritten > 0) return WriteUnwritten(log, whole);
    const int64_t at = log.end - int64_t(log.buffered.size());
    const int32_t e = WriteAt(log.fd, log.buffered.data(), log.buffered.size(), at);
    if (CarriedByCommits()) {
        MakeRoomInWritten(log, log.buffered.size());
        log.written.insert(log.written.end(), log.buffered.begin(), log.buffered.end());
    }
    log.buffered.clear();
    // A large entry's room is not kept.
    if (log.buffered.capacity() > kLogBufferBytes) std::vector<uint8_t>().swap(log.buffered);
    if (e != 0) {
        Failed(e);
        return false;
    }
    return true;
}

// Entries a commit carried are synced in the log only when the redo
// file's records are given up, tens of megabytes at once: their write-out
// is done now, so that the disk takes them while the saves go on. The
// writer's thread waits for it and has the disk's cache flushed alone:
// the next commit's flush, which takes every byte the disk was given
// before it, then finds only that commit's. Whole pages only, so that
// none goes out twice as the next entries fill it.
constexpr int64_t kWriteOutPage = 4096;

// The log is written once and read seldom: its pages on disk are given
// back as it grows, so that its next ones are taken from memory just used
// rather than from memory the system has to find (and clear) afresh. Whole
// pages below the end only: the last one is written again by the next entry.
// In steps of kDropCachedStep at least: each is a job of the writer's
// thread that the next sync waits for, and after a small sync that switch
// of threads costs more than the few pages given back.
constexpr int64_t kDropCachedStep = int64_t(256) << 10;
void DropCachedBefore(OpenLog& log, int64_t to) {
    to &= ~(kWriteOutPage - 1);
    if (log.broken || to - log.droppedEnd < kDropCachedStep) return;
    Background().DropCached(log.fd, log.droppedEnd, to - log.droppedEnd);
    log.droppedEnd = to;
}

void StartWritingOut(OpenLog& log) {
    const int64_t fileEnd =
        (log.end - int64_t(log.buffered.size()) - int64_t(log.unwritten)) & ~(kWriteOutPage - 1);
    // A few pages wait in the cache until more join them: a write-out of
    // their own and the flush of the disk's cache after it would cost each
    // small commit more than they spare the next one's flush.
    if (log.broken || fileEnd - log.writingOutEnd < int64_t(kLogCarriedWriteBytes)) return;
    // What the earlier commits wrote out is on the disk (the writer waited
    // for it).
    DropCachedBefore(log, log.writingOutEnd);
    if (log.folderFd >= 0)
        Background().WriteOutToDisk(log.fd, log.folderFd, log.writingOutEnd, fileEnd - log.writingOutEnd);
    else
        Background().StartWritingOut(log.fd, log.writingOutEnd, fileEnd - log.writingOutEnd);
    log.writingOutEnd = fileEnd;
}

// The header never counts an entry the file does not hold yet.
bool WriteHeader(OpenLog& log) {
    if (!WriteBuffered(log) || !Settled(log)) return false;
    uint8_t bytes[kLogFileHeaderSize];
    EncodeLogFileHeader(log.header, bytes);
    if (const int32_t e = WriteAt(log.fd, bytes, sizeof bytes, 0); e != 0) {
        Failed(e);
        return false;
    }
    log.headerPending = false;
    return true;
}

// For a commit, whose record carries them: what waits, then the header
// (from carriedHeader, left as it is until they are settled), go out in
// the background, behind the writes still going, which the commit does not
// wait for: its record, not the file, makes the entries durable.
// A commit's few entries, when nothing is queued before them, are written
// here instead: two jobs for the writer's thread would cost the commit
// more in switches between threads than the kernel's copying of them does.
constexpr size_t kLogWrittenHereBytes = size_t(64) << 10;

bool WriteCarriedHeader(OpenLog& log) {
    if (!log.buffered.empty() && !WriteBuffered(log)) return false;
    if (!NoneFailed(log)) return false;
    EncodeLogFileHeader(log.header, log.carriedHeader);
    BackgroundWrites& background = Background();
    if (log.unwritten <= kLogWrittenHereBytes && background.DoneWith(background.Queued())) {
        // In order, as the thread would: the header never counts an entry
        // the file does not hold yet.
        if (log.unwritten > 0 && !WriteUnwritten(log, true)) return false;
        if (const int32_t e = WriteAt(log.fd, log.carriedHeader, sizeof log.carriedHeader, 0); e != 0) {
            Failed(e);
            return false;
        }
        log.headerPending = false;
        return true;
    }
    if (log.unwritten > 0) {
        const uint8_t* bytes = log.written.data() + (log.written.size() - log.unwritten);
        Background().Write(log.fd, bytes, log.unwritten, log.end - int64_t(log.unwritten));
        log.unwritten = 0;
    }
    // Its own copy: the next commit's header is made while this one may
    // still wait behind the write-out to the disk.
    Background().WriteHeader(log.fd, log.carriedHeader);
    log.headerPending = false;
    return true;
}

void StoreIntegrationMark(int64_t mark) {
    SetHeaderU32(kHeaderMarkHigh, uint32_t(MarkHigh(mark)));
    SetHeaderU32(kHeaderMarkLow, MarkLow(mark));
}

// Every entry written so far synced in the file, with its header.
bool SyncNow(OpenLog& log) {
    if (!Settled(log)) return false;
    if ((log.headerPending || log.unwritten > 0) && !WriteHeader(log)) return false;
    if (const int32_t e = os::SyncFileData(log.fd); e != 0) {
        Failed(e);
        return false;
    }
    log.syncPending = false;
    log.carriedUnsynced = false;
    log.syncBegunEnd = 0;
    log.durableEnd = log.end;
    DropCachedBefore(log, log.end);
    log.writingOutEnd = std::max(log.writingOutEnd, log.end & ~(kWriteOutPage - 1));
    log.written.clear();
    log.hints.clear();
    if (log.written.capacity() > kLogCarryBytes) std::vector<uint8_t>().swap(log.written);
    if (log.spare.capacity() > kLogCarryBytes) std::vector<uint8_t>().swap(log.spare);
    return true;
}

bool TakesPart() { return WriterHooks().processTakesPart == nullptr || WriterHooks().processTakesPart(); }

// An entry's time, the local clock's seconds: converted once for each
// second of the clock, not for every entry. Kept only when the conversion
// read that same second.
uint32_t EntryTime(OpenLog& log) {
    timespec before{};
    if (clock_gettime(CLOCK_REALTIME, &before) != 0) return uint32_t(mac::CurrentSeconds());
    if (int64_t(before.tv_sec) == log.stampedSecond) return log.stamp;
    const uint32_t now = uint32_t(mac::CurrentSeconds());
    timespec after{};
    if (clock_gettime(CLOCK_REALTIME, &after) == 0 && after.tv_sec == before.tv_sec) {
        log.stampedSecond = int64_t(before.tv_sec);
        log.stamp = now;
    }
    return now;
}

// Appends header + data at the end, through the buffer. The file header at
// offset 0 is rewritten only when the entries are made durable
// (SyncLogFile), read, or the log closed: an entry past what it counts is
// found again at the next opening, where each operation among such entries
// moved the mark by one.
bool Append(uint8_t kind, std::span<const uint8_t> data, uint32_t dataLength, uint16_t table, uint32_t record,
            LogDataPlace place = {}) {
    OpenLog& log = Log();
    if (log.broken) return false;
    const int64_t at = log.end;
    if (at + kLogEntryHeaderSize + int64_t(data.size()) > kLogRefuseOffset) return false;
    LogEntryHeader e;
    e.time = EntryTime(log);
    e.kind = kind;
    e.processNumber = GetCurrentProcessNumber();
    e.userNumber = e.processNumber != 0 && WriterHooks().currentUser ? WriterHooks().currentUser() : 0;
    e.recordNumber = record;
    e.tableNumber = table;
    e.dataLength = dataLength;
    const size_t size = size_t(kLogEntryHeaderSize) + data.size();
    // Entries wait one way at a time, so that the file has them in order.
    const bool carry = CarriedByCommits();
    if ((carry ? !log.buffered.empty() : log.unwritten > 0) && !WriteBuffered(log)) return false;
    const size_t waitLimit = carry ? kLogCarriedWriteBytes : kLogBufferBytes;
    if ((carry ? log.unwritten : log.buffered.size()) + size > waitLimit && !WriteBuffered(log, false)) return false;
    if (!carry && log.buffered.capacity() < kLogBufferBytes) log.buffered.reserve(kLogBufferBytes);
    if (carry) MakeRoomInWritten(log, size);
    std::vector<uint8_t>& waiting = carry ? log.written : log.buffered;
    uint8_t head[kLogEntryHeaderSize];
    EncodeLogEntryHeader(e, head);
    waiting.insert(waiting.end(), head, head + kLogEntryHeaderSize);
    waiting.insert(waiting.end(), data.begin(), data.end());
    if (carry) log.unwritten += size;
    log.end = at + int64_t(size);
    if (place.segment != 0 && !data.empty() && CarriedByCommits())
        log.hints.push_back({at + kLogEntryHeaderSize, data.size(), place});
    if (size > waitLimit && !WriteBuffered(log, false)) return false;
    log.header.lastEntryOffset = uint32_t(at);
    ++log.header.entryCount;
    // The data file holds every operation logged so far: an integration
    // after a restore starts from the mark the restored file carries.
    if (IsLogOperation(kind)) StoreIntegrationMark(DatabaseIntegrationMark() + 1);
    log.header.SetLastMark(DatabaseIntegrationMark());
    log.syncPending = true;
    log.headerPending = true;
    // What waits for a commit to carry it is bounded.
    if (log.written.size() + log.buffered.size() > kLogCarryBytes && !SyncNow(log)) return false;
    if (log.markMoved) {
        log.markMoved = false;
        if (!WriteHeader(log)) return false;
    }
    const uint32_t now = mac::TickCount();
    const uint32_t since = now > log.lastFlushTick ? now - log.lastFlushTick : log.lastFlushTick - now;
    if (since > kLogFlushTicks) {
        log.lastFlushTick = now;
        SyncLogFile();
    }
    if (log.end >= kLogBackupRequestSize && !log.backupAsked) {
        log.backupAsked = true;
        const bool pending = WriterHooks().backupPending != nullptr && WriterHooks().backupPending();
        if (!pending) {
            log.lastFlushTick = now;
            SyncLogFile();
            if (WriterHooks().requestBackup) WriterHooks().requestBackup();
        }
    }
    return !log.broken;
}

void Forget() {
    OpenLog& log = Log();
    if (log.fd >= 0) {
        // The redo file's records outlive this log's being open: once it is
        // closed it may be cut or replaced, and they must not be written
        // back into it (a frozen data file keeps them; the log's file
        // identity still guards a log renamed aside).
        if (log.carriedUnsynced) SyncNow(log);
        WriteBuffered(log);
        Settled(log);
        const bool carried = log.carriedInRecords && !log.broken;
        os::CloseFile(log.fd);
        log.fd = -1;
        if (log.folderFd >= 0) os::CloseFile(log.folderFd);
        KeepScanIfUnchanged(log);
        if (carried) CheckpointRedoFile();
    }
    log = OpenLog{};
}

}  // namespace

void SetLogWriterHooks(const LogWriterHooks& hooks) { WriterHooks() = hooks; }
const LogWriterHooks& GetLogWriterHooks() { return WriterHooks(); }
void ResetLogWriterHooks() { WriterHooks() = LogWriterHooks{}; }

int64_t DatabaseIntegrationMark() {
    return JoinMark(int32_t(HeaderU32(kHeaderMarkHigh)), HeaderU32(kHeaderMarkLow));
}
void SetDatabaseIntegrationMark(int64_t mark) {
    StoreIntegrationMark(mark);
    // The entries counted so far keep the mark they were written under;
    // the next one starts from the new one.
    OpenLog& log = Log();
    if (log.fd >= 0 && !log.broken) {
        if (log.headerPending) WriteHeader(log);
        log.markMoved = true;
    }
}
uint32_t DatabaseLogPartNumber() {
    const uint32_t part = HeaderU32(kHeaderLogPart);
    return part == 0 ? 1 : part;
}
void SetDatabaseLogPartNumber(uint32_t part) { SetHeaderU32(kHeaderLogPart, part); }
bool DatabaseLogReady() { return (TheDataFile().header[kHeaderLogFlags] & kLogReadyFlag) != 0; }
void SetDatabaseLogReady(bool ready) {
    uint8_t& flags = TheDataFile().header[kHeaderLogFlags];
    flags = ready ? uint8_t(flags | kLogReadyFlag) : uint8_t(flags & ~kLogReadyFlag);
}

bool DatabaseUsesLog() { return (TheDataFile().header[kHeaderLogFlags] & kUsesLogFlag) != 0; }
void SetDatabaseUsesLog(bool uses) {
    uint8_t& flags = TheDataFile().header[kHeaderLogFlags];
    flags = uses ? uint8_t(flags | kUsesLogFlag) : uint8_t(flags & ~kUsesLogFlag);
}

LogFileHeader FreshLogHeader(uint32_t part) {
    LogFileHeader h;
    h.SetLastMark(DatabaseIntegrationMark());
    h.SetStartMark(DatabaseIntegrationMark());
    h.logPartNumber = part;
    h.dataStamp = DataFileStamp();
    return h;
}

int32_t ReadLogHeader(const std::string& path, LogFileHeader* out) {
    WritePendingLogHeader();
    int32_t fd = -1;
    if (const int32_t e = os::OpenFile(path.c_str(), os::FileAccess::kRead, os::FileSharing::kAll, false, &fd); e != 0)
        return e;
    uint8_t bytes[kLogFileHeaderSize];
    size_t got = 0;
    int32_t e = os::ReadFileAt(fd, bytes, sizeof bytes, 0, &got);
    os::CloseFile(fd);
    if (e == 0 && got != sizeof bytes) e = EIO;
    if (e == 0) *out = DecodeLogFileHeader(bytes);
    return e;
}

std::string TimeStampedName(const std::string& path) {
    const mac::DateTimeRecord d = mac::SecondsToDate(mac::CurrentSeconds());
    char stamp[48];
    std::snprintf(stamp, sizeof stamp, " %4d-%02d-%02d %02dh%02dm%02d", d.year, d.month, d.day, d.hour, d.minute,
                  d.second);
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    const size_t at = dot != std::string::npos && (slash == std::string::npos || dot > slash) ? dot : path.size();
    return path.substr(0, at) + stamp + path.substr(at);
}

int32_t CreateLogFileAt(const std::string& path, const LogFileHeader& header) {
    int64_t size = 0;
    if (os::GetFileSizeOfPath(path.c_str(), &size) == 0) {
        // Never deleted: an unintegrated log may be all that holds a change.
        const std::string aside = UnusedTimeStampedName(path);
        if (const int32_t e = os::RenameFileNoReplace(path.c_str(), aside.c_str()); e != 0) return e;
    }
    return WriteLogHeaderAt(path, header, true);
}

int32_t WriteLogHeaderAt(const std::string& path, const LogFileHeader& header, bool create) {
    int32_t fd = -1;
    if (const int32_t e = os::OpenFile(path.c_str(), os::FileAccess::kReadWrite, os::FileSharing::kAll, create, &fd);
        e != 0)
        return e;
    uint8_t bytes[kLogFileHeaderSize];
    EncodeLogFileHeader(header, bytes);
    size_t done = 0;
    int32_t e = os::WriteFileAt(fd, bytes, sizeof bytes, 0, &done);
    if (e == 0) e = os::SyncFile(fd);
    os::CloseFile(fd);
    return e;
}

namespace {

// Entries a recovery found carried for this log and could not put back.
void PutBackKeptCarriedEntries(const std::string& path) {
    for (CarriedFile& carried : TakeKeptCarriedFiles())
        if (!WriteBackCarriedLogEntries(carried, path)) KeepCarriedFile(std::move(carried));
}

}  // namespace

bool ReadLogHeaderEndingFile(const std::string& path, LogFileHeader* out) {
    PutBackKeptCarriedEntries(path);
    xBackupLogParser parser(path);
    if (parser.Open().Code() != 0 || !parser.LastCountedEntryEndsFile()) return false;
    *out = parser.FileHeader();
    return true;
}

void ExpectWholeLogReading(const std::string& path) { Expected() = ExpectedReading{path, StampOf(path), false}; }

bool TakeWholeLogReadingExpected(const std::string& path) {
    ExpectedReading& expected = Expected();
    if (expected.path.empty() || expected.path != path || expected.taken) return false;
    expected.taken = true;
    return true;
}

void KeepWholeLogReading(const std::string& path, const LogFileHeader& header, int64_t validEnd) {
    const ExpectedReading expected = std::move(Expected());
    Expected() = ExpectedReading{};
    // Only the file as it was expected, untouched while it was read.
    if (!expected.taken || expected.path != path || expected.stamp.size != validEnd ||
        !(expected.stamp == StampOf(path)))
        return;
    LastScan() = KeptScan{path, header, validEnd, expected.stamp};
}

void ForgetWholeLogReading() { Expected() = ExpectedReading{}; }

int32_t UseLogFile(const std::string& path) {
    PutBackKeptCarriedEntries(path);
    LogFileHeader header;
    int64_t validEnd = 0;
    int64_t lastEntry = 0;
    uint32_t entries = 0;
    int64_t uncountedOperations = 0;
    bool damaged = false;
    if (TakeKeptScan(path, &header, &validEnd)) {
        // As the last use left it: its header counts every entry.
        lastEntry = header.lastEntryOffset;
        entries = header.entryCount;
    } else {
        xBackupLogParser parser(path);
        const xBackupError opened = parser.Open();
        if (opened.Code() == kLogErrNoFile) return ENOENT;
        if (opened.Code() != 0) return EIO;
        parser.Scan(false);
        header = parser.FileHeader();
        validEnd = parser.ValidEnd();
        lastEntry = parser.LastEntryStart();
        damaged = parser.StoppedShort();
        entries = uint32_t(parser.EntriesOfLastScan());
        if (entries > header.entryCount) uncountedOperations = parser.OperationsRead() - parser.OperationsCounted();
    }
    int32_t fd = -1;
    if (const int32_t e = os::OpenFile(path.c_str(), os::FileAccess::kReadWrite, os::FileSharing::kAll, false, &fd);
        e != 0)
        return e;
    Forget();
    OpenLog& log = Log();
    log.fd = fd;
    log.path = path;
    log.identity = FileIdentity(path);
    log.header = header;
    log.end = validEnd;
    log.durableEnd = validEnd;
    log.writingOutEnd = validEnd & ~(kWriteOutPage - 1);
    log.droppedEnd = std::max(kWriteOutPage, log.writingOutEnd);
    const size_t slash = path.rfind('/');
    os::OpenFolderToSync(slash == std::string::npos ? "." : path.substr(0, slash + 1).c_str(), &log.folderFd);
    log.lastFlushTick = mac::TickCount();
    if (damaged) {
        // What follows the last whole entry cannot be read: it is reported,
        // the file as it was is kept beside it, and the rest is cut so that
        // new entries are not hidden behind it.
        if (WriterHooks().logFailed) WriterHooks().logFailed(EIO, path);
        if (const int32_t e = CopyAside(path); e != 0) {
            Forget();
            return e;
        }
        if (const int32_t e = os::SetFileSize(fd, validEnd); e != 0) {
            Failed(e);
            return e;
        }
    }
    if (log.header.entryCount != entries || (entries > 0 && log.header.lastEntryOffset != uint32_t(lastEntry))) {
        // Whole entries the header does not count yet (the program ended
        // before their sync): each operation among them is one more.
        if (entries > log.header.entryCount) log.header.SetLastMark(log.header.LastMark() + uncountedOperations);
        log.header.entryCount = entries;
        log.header.lastEntryOffset = uint32_t(lastEntry);
        if (!WriteHeader(log)) return EIO;
    }
    LastScan() = KeptScan{path, log.header, validEnd, {}};
    return 0;
}

bool IsLogFileOpen() { return Log().fd >= 0; }
const std::string& OpenLogPath() { return Log().path; }
const LogFileHeader& OpenLogHeader() { return Log().header; }
int64_t OpenLogSize() { return Log().end; }
bool LogBroken() { return Log().fd >= 0 && Log().broken; }
int64_t LogRoomLeft() {
    const OpenLog& log = Log();
    if (log.fd < 0) return kLogRefuseOffset;
    return log.end >= kLogRefuseOffset ? 0 : kLogRefuseOffset - log.end;
}

bool WriteJournalEntry(uint8_t kind, std::span<const uint8_t> data, uint16_t table, uint32_t record,
                       LogDataPlace place) {
    if (Log().fd < 0 || !TakesPart()) return true;
    const bool ok = Append(kind, data, uint32_t(data.size()), table, record, place);
    // A validation, and the flush that writes the data file, wait for the
    // entries before them. The flush's end needs no sync of its own: the
    // data file's mark, not that entry, tells what an opening replays, and
    // the next sync (a reply, a validation, the next flush, the minute's
    // floor or the close) takes it along.
    // Where commits carry the entries, the flush's record does it in its
    // own sync.
    if (ok && (kind == kLogTransactionValidated || (kind == kLogFlushStarted && !CarriedByCommits())))
        return SyncLogFile();
    return ok;
}

bool WriteStructureToJournal(bool atLogStart) {
    if (Log().fd < 0) return true;
    std::vector<uint8_t> snapshot;
    if (WriterHooks().structureSnapshot == nullptr || !WriterHooks().structureSnapshot(&snapshot)) {
        snapshot.assign(2, 0);  // no structure: no table
    }
    // Rare, and every later entry is read against it: durable at once.
    return Append(atLogStart ? kLogStructureAtStart : kLogStructureChanged, snapshot, 0, 0, 0) && SyncLogFile();
}

bool LogSyncPending() { return Log().fd >= 0 && Log().syncPending; }

bool WritePendingLogHeader() {
    OpenLog& log = Log();
    // What the background writes still lay down too.
    if (log.fd >= 0 && !Settled(log)) return false;
    if (log.fd < 0 || (!log.headerPending && log.buffered.empty() && log.unwritten == 0)) return !log.broken;
    if (log.broken) return false;
    return WriteHeader(log);
}

bool SyncLogFile() {
    OpenLog& log = Log();
    if (log.fd < 0 || !log.syncPending) return !log.broken;
    // The header goes with the entries it counts, in the same sync.
    return SyncNow(log);
}

void BeginSyncCarriedLogEntries() {
    OpenLog& log = Log();
    if (log.fd < 0 || log.broken || !log.carriedUnsynced) return;
    // Every carried byte is queued to the file already (the commit's
    // gathering wrote the rest and the header): the sync follows them.
    Background().Sync(log.fd);
    log.syncBegunEnd = log.durableEnd;
}

bool SyncCarriedLogEntries() {
    OpenLog& log = Log();
    if (log.fd < 0 || !log.carriedUnsynced) return !log.broken;
    // The sync begun covers them unless more were carried since.
    if (std::exchange(log.syncBegunEnd, 0) != log.durableEnd) return SyncNow(log);
    if (!Settled(log)) return false;
    log.carriedUnsynced = false;
    return true;
}

// The records are given up: none carries this log's entries any more.
void RecordsDropped() {
    if (SyncCarriedLogEntries()) Log().carriedInRecords = false;
}

namespace {

// The entries written and not yet durable as pieces to carry: the data
// that lies in the data file too as pieces of its own, naming where.
void AddWrittenPieces(const OpenLog& log, std::vector<CarriedPiece>* pieces) {
    const std::span<const uint8_t> written = log.written;
    const int64_t end = log.durableEnd + int64_t(written.size());
    int64_t at = log.durableEnd;
    const auto literal = [&](int64_t to) {
        if (to > at) pieces->push_back({at, written.subspan(size_t(at - log.durableEnd), size_t(to - at))});
        at = to;
    };
    for (const OpenLog::DataHint& hint : log.hints) {
        if (hint.at < at || hint.at + int64_t(hint.length) > end) continue;
        literal(hint.at);
        pieces->push_back({hint.at, written.subspan(size_t(hint.at - log.durableEnd), hint.length),
                           hint.place.segment, hint.place.position});
        at = hint.at + int64_t(hint.length);
    }
    literal(end);
}

}  // namespace

bool GatherCarriedLogEntries(std::string* path, uint64_t* identity, std::vector<CarriedPiece>* pieces) {
    OpenLog& log = Log();
    if (log.fd < 0 || log.broken || !CarriedByCommits() || (!log.syncPending && !log.headerPending)) return false;
    if (!WriteCarriedHeader(log)) return false;
    *path = log.path;
    *identity = log.identity;
    pieces->push_back({0, log.carriedHeader});
    assert(log.durableEnd + int64_t(log.written.size()) == log.end);
    if (log.durableEnd + int64_t(log.written.size()) != log.end) return false;
    AddWrittenPieces(log, pieces);
    log.gatheredEnd = log.end;
    return true;
}

void LogEntriesCarried() {
    OpenLog& log = Log();
    if (log.fd < 0 || log.gatheredEnd <= log.durableEnd) return;
    // Not waited for: the gathering's writes (and the last commit's
    // write-out before them) go on behind the saves.
    DropCarried(log, size_t(log.gatheredEnd - log.durableEnd));
    const auto carried = std::find_if(log.hints.begin(), log.hints.end(),
                                      [&](const OpenLog::DataHint& hint) { return hint.at >= log.gatheredEnd; });
    log.hints.erase(log.hints.begin(), carried);
    log.durableEnd = log.gatheredEnd;
    log.syncPending = log.end > log.durableEnd;
    log.carriedUnsynced = true;
    log.carriedInRecords = true;
    StartWritingOut(log);
}

bool WriteBackCarriedLogEntries(const CarriedFile& carried, const std::string& path) {
    const uint8_t* header = nullptr;
    for (const auto& [position, bytes] : carried.pieces)
        if (position == 0 && bytes.size() == size_t(kLogFileHeaderSize)) header = bytes.data();
    if (header == nullptr) return true;
    if (carried.identity == 0 || FileIdentity(path) != carried.identity) return false;
    const LogFileHeader wanted =
        DecodeLogFileHeader(std::span<const uint8_t, kLogFileHeaderSize>(header, kLogFileHeaderSize));
    int32_t fd = -1;
    if (os::OpenFile(path.c_str(), os::FileAccess::kReadWrite, os::FileSharing::kAll, false, &fd) != 0) return false;
    uint8_t bytes[kLogFileHeaderSize];
    size_t got = 0;
    int32_t e = os::ReadFileAt(fd, bytes, sizeof bytes, 0, &got);
    if (e == 0 && got != sizeof bytes) e = EIO;
    const LogFileHeader held = DecodeLogFileHeader(bytes);
    // Only the log the entries were written to. Its header may have
    // reached the disk without the entries it counts (no sync orders
    // them), so they are written again unless the log counts more than
    // was carried (synced since); the header only when it counts fewer.
    const bool same = e == 0 && held.StartMark() == wanted.StartMark() && held.logPartNumber == wanted.logPartNumber &&
                      held.dataStamp == wanted.dataStamp;
    if (!same || held.entryCount > wanted.entryCount) {
        os::CloseFile(fd);
        return same;
    }
    for (const auto& [position, piece] : carried.pieces)
        if (position != 0 && e == 0) e = WriteAt(fd, piece.data(), piece.size(), position);
    if (e == 0 && held.entryCount < wanted.entryCount) e = WriteAt(fd, header, kLogFileHeaderSize, 0);
    if (e == 0) e = os::SyncFileData(fd);
    os::CloseFile(fd);
    return e == 0;
}

void CarryLogEntriesInCommits() {
    RedoCarryHooks hooks;
    hooks.gather = GatherCarriedLogEntries;
    hooks.carried = LogEntriesCarried;
    hooks.beforeRecordsDropped = RecordsDropped;
    hooks.recordsDropping = BeginSyncCarriedLogEntries;
    hooks.writeBack = [](const CarriedFile& carried) { return WriteBackCarriedLogEntries(carried, carried.path); };
    SetRedoCarryHooks(hooks);
}

void CloseLogFile() {
    OpenLog& log = Log();
    if (log.fd < 0) return;
    if (!log.broken) {
        Append(kLogFileClosed, {}, 0, 0, 0);
        log.header.SetLastMark(DatabaseIntegrationMark());
        WriteHeader(log);
        if (!log.broken && os::SyncFile(log.fd) != 0) Failed(EIO);
        if (!log.broken) log.carriedUnsynced = false;
    }
    Forget();
}

void DropLogFile() {
    SyncLogFile();
    Forget();
}

}  // namespace backup
