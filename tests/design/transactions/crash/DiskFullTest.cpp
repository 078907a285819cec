// Transactions on a data file whose disk fills: a child process runs
// transactions that create and change records, each validated and flushed,
// while its writes fail from a point drawn from a seeded generator (a
// file-size limit, the file layer failing every write from the n-th on with
// a full disk or an input/output error, a small tmpfs), and either stops at
// the first failure, closes under the fault, or has the fault lifted, goes
// on and closes. A fresh opening then finds every record and both indexes
// sound, every block of theirs allocated and none shared, every transaction
// acknowledged before the failure whole and no part of one that was
// refused. Trials run in a few child processes side by side.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "design/transactions/ProcessTransactions.h"
#include "engine/cache/RedoFile.h"
#include "engine/datafile/DataFileSpace.h"
#include "engine/index/IndexPages.h"
#include "platform/toolbox/FileManager.h"
#include "tests/design/transactions/crash/TransactionWorld.h"
#include "tests/support/ProcessHarness.h"
#include "tests/support/StoredTableWorld.h"
#include "tests/support/TempFolder.h"

namespace disk_full_test {
namespace {

using W = StoredTableWorld;
using Bytes = std::vector<uint8_t>;

constexpr int32_t kTransactions = 5;
constexpr int32_t kCreated = 16;
constexpr int32_t kChanged = 4;
// Values given to changed records are numbered from here; created ones
// below it.
constexpr int32_t kChangedBase = 50000;

// ---- the model: which values each record holds after the transactions
// that validated, in order. Both the child and the check build it.

int32_t CreatedValue(int32_t t, int32_t i) { return t * 100 + i; }
int32_t ChangedValue(int32_t t, int32_t j) { return kChangedBase + t * 100 + j; }
int32_t ChangedRecord(int32_t t, int32_t j, int32_t count) {
    return int32_t((t * 7919u + j * 104729u) % uint32_t(count));
}

// The text makes images of 0 to 1.5 KB, so that the file grows and a
// change moves a record to new space about every other time.
std::string TextOf(int32_t n) { return std::string(size_t(n * 37 % 3000), char('a' + n % 26)); }

void ApplyToModel(std::vector<int32_t>& values, int32_t t) {
    if (!values.empty())
        for (int32_t j = 0; j < kChanged; ++j)
            values[size_t(ChangedRecord(t, j, int32_t(values.size())))] = ChangedValue(t, j);
    for (int32_t i = 0; i < kCreated; ++i) values.push_back(CreatedValue(t, i));
}

// ---- the child's work

// Record r (kNewRecord: a new one) given the values of n: the long, real,
// 8-byte integer, alpha and text fields.
bool Give(int32_t r, int32_t n) {
    LoadRecordAsCurrent(r, W::kT, false, false, 0, 0, 0);
    TableSelectionEntry* e = TableEntryOf(W::kT);
    if (e == nullptr || !e->loaded || e->recordBuffer == 0 || (r != kNewRecord && e->currentRecord != r)) return false;
    const Handle d = W::Definitions();
    FieldValue v;
    v.number = W::LongOf(n);
    SetRecordFieldValue(d, e->recordBuffer, W::kLongField, v);
    v.real = n * 0.5;
    SetRecordFieldValue(d, e->recordBuffer, W::kRealField, v);
    v.number8 = int64_t(n) << 33;
    SetRecordFieldValue(d, e->recordBuffer, W::kNumber8Field, v);
    const std::string alpha = W::AlphaOf(n);
    FieldValue a;
    a.alpha[0] = uint8_t(alpha.size());
    std::memcpy(a.alpha + 1, alpha.data(), alpha.size());
    SetRecordFieldValue(d, e->recordBuffer, W::kAlphaField, a);
    const std::string text = TextOf(n);
    FieldValue none;
    if (text.empty())
        SetRecordFieldValue(d, e->recordBuffer, W::kTextField, none);
    else
        W::SetOutOfLine(e->recordBuffer, W::kTextField, text);
    e->modified = 1;
    SaveCurrentRecord(W::kT, false);
    return !StoreFailed();
}

// What the child tells: one byte an event.
constexpr char kValidated = 'V', kRefused = 'X', kFlushed = 'F', kFlushFailed = 'f', kClosed = 'C';

enum class Mode { kStop, kCloseUnderLimit, kLiftAndGoOn };

// How the disk fills: the file-size limit (writes past it are cut short,
// then fail with EFBIG), the file layer failing every write from the n-th
// on with a full disk or an input/output error, or a small tmpfs that is
// really full (ENOSPC).
enum class Fault { kFileSizeLimit, kWritesFailFull, kWritesFailIO, kSmallTmpfs };

void Tell(int fd, char what, int32_t t) {
    const char bytes[2] = {what, char(t)};
    if (::write(fd, bytes, 2) != 2) ::_exit(4);
}

// The soft limit only: lowering the hard one could not be undone.
void SetFileLimit(rlim_t limit) {
    rlimit r{};
    if (::getrlimit(RLIMIT_FSIZE, &r) != 0) ::_exit(7);
    r.rlim_cur = std::min(limit, r.rlim_max);
    if (::setrlimit(RLIMIT_FSIZE, &r) != 0) ::_exit(7);
}

bool SizeTmpfs(const std::string& folder, int64_t bytes) {
    const std::string options = "size=" + std::to_string(bytes);
    return ::mount("tmpfs", folder.c_str(), "tmpfs", MS_REMOUNT, options.c_str()) == 0;
}

constexpr int64_t kRoomyTmpfs = 64 << 20;

// A trial's fault, armed in the child that runs the transactions and
// lifted there.
struct Limit {
    Fault fault = Fault::kFileSizeLimit;
    int64_t at = 0;  // bytes, or the write that fails first
    std::string folder;

    void Arm() const {
        switch (fault) {
            case Fault::kFileSizeLimit: SetFileLimit(rlim_t(at)); break;
            case Fault::kWritesFailFull:
                mac::FailFileCallAfter(mac::FileCallKind::kWrite, int32_t(at), mac::dskFulErr, 1 << 30);
                break;
            case Fault::kWritesFailIO:
                mac::FailFileCallAfter(mac::FileCallKind::kWrite, int32_t(at), mac::ioErr, 1 << 30);
                break;
            case Fault::kSmallTmpfs:
                if (!SizeTmpfs(folder, at)) ::_exit(8);
                break;
        }
    }
    void Lift() const {
        switch (fault) {
            case Fault::kFileSizeLimit: SetFileLimit(RLIM_INFINITY); break;
            case Fault::kWritesFailFull:
            case Fault::kWritesFailIO: mac::ClearFileCallFailures(); break;
            case Fault::kSmallTmpfs:
                if (!SizeTmpfs(folder, kRoomyTmpfs)) ::_exit(8);
                break;
        }
    }
};

// The transactions in an engine process of a child (records are locked
// by a process), the file already open; no limit armed when limit is null.
void RunTransactionsInProcess(int fd, Mode mode, const Limit* limit) {
    if (limit != nullptr) limit->Arm();
    std::vector<int32_t> model;
    bool failed = false;
    const auto failure = [&] {
        if (failed) return;
        failed = true;
        if (mode == Mode::kStop) ::_exit(0);
        if (mode == Mode::kLiftAndGoOn && limit != nullptr) limit->Lift();
    };
    for (int32_t t = 1; t <= kTransactions; ++t) {
        transactions::StartTransaction(false, false);
        if (!transactions::InTransaction()) ::_exit(5);
        bool stored = true;
        const int32_t count = int32_t(model.size());
        for (int32_t j = 0; j < kChanged && count > 0 && stored; ++j)
            stored = Give(ChangedRecord(t, j, count), ChangedValue(t, j));
        for (int32_t i = 0; i < kCreated && stored; ++i) stored = Give(kNewRecord, CreatedValue(t, i));
        if (!stored) transactions::CancelTransaction(false);
        if (stored) transactions::ValidateTransaction(false);
        if (!stored || transactions::TransactionOK() != 1) {
            Tell(fd, kRefused, t);
            failure();
            if (mode == Mode::kCloseUnderLimit) break;
            continue;
        }
        ApplyToModel(model, t);
        Tell(fd, kValidated, t);
        FlushDataCache(true);
        if (LastCacheFlushError() == mac::noErr && !LastCacheFlushDeferred()) {
            Tell(fd, kFlushed, t);
        } else {
            Tell(fd, kFlushFailed, t);
            failure();
            if (mode == Mode::kCloseUnderLimit) break;
        }
    }
}

void RunTransactions(int fd, Mode mode, const Limit* limit) {
    ::signal(SIGXFSZ, SIG_IGN);
    ProcessHarness harness;
    bool done = false;
    harness.Launch([&] {
        RunTransactionsInProcess(fd, mode, limit);
        done = true;
    });
    if (!harness.RunUntil([&] { return done; }, 1 << 20)) ::_exit(6);
}

// ---- the check in a fresh process

struct Outcome {
    std::vector<int32_t> validated;  // in order
    size_t durable = 0;              // of them, flushed whole
    bool closed = false;
    bool failed = false;
};

Outcome ReadOutcome(int fd) {
    Outcome o;
    char bytes[2];
    while (::read(fd, bytes, 2) == 2) {
        switch (bytes[0]) {
            case kValidated: o.validated.push_back(bytes[1]); break;
            case kFlushed: o.durable = o.validated.size(); break;
            case kClosed: o.closed = true; break;
            default: o.failed = true; break;
        }
    }
    return o;
}

// A block on the file's map: allocated there and shared with no other.
struct Block {
    int64_t from = 0, to = 0;
    std::string what;
};

void ExpectBlocksAllocatedAndApart(std::vector<Block> blocks) {
    std::sort(blocks.begin(), blocks.end(), [](const Block& a, const Block& b) { return a.from < b.from; });
    for (size_t i = 1; i < blocks.size(); ++i)
        EXPECT_LE(blocks[i - 1].to, blocks[i].from) << blocks[i - 1].what << " and " << blocks[i].what << " share";
}

void AddBlock(std::vector<Block>& blocks, int32_t address, int32_t size, const std::string& what) {
    EXPECT_FALSE(IsDataFileSpaceFree(address, size)) << what << " lies in free space";
    // Segment in the low bits: one segment here, so the position orders.
    blocks.push_back(
        {int64_t(uint32_t(address) & ~63u), int64_t(uint32_t(address) & ~63u) + RoundToAllocationUnit(size), what});
}

// Every page of an index's tree on the map.
bool AddIndexPages(std::vector<Block>& blocks, int32_t page, int16_t index, int32_t depth) {
    if (page == kNoIndexPage) return true;
    if (depth > 40) return false;
    int32_t size = 0;
    const int32_t address = GetIndexPageAddress(page, index, &size);
    if (address <= 0 || size <= 0) return false;
    AddBlock(blocks, address, size, "index " + std::to_string(index) + " page " + std::to_string(page));
    Handle h = 0;
    LoadIndexPage(page, &h);
    if (h == 0) return false;
    IndexPageContents c;
    const bool decoded = DecodeIndexPage(h, &c);
    ReleaseIndexPage(&h);
    if (!decoded || !AddIndexPages(blocks, c.firstChild, index, depth + 1)) return false;
    for (const IndexKeyRecord& k : c.entries)
        if (!AddIndexPages(blocks, k.child, index, depth + 1)) return false;
    return true;
}

void ExpectSound(W& world, const Outcome& o, Mode mode) {
    ASSERT_EQ(world.Open(), 0);
    EXPECT_EQ(TheDataFile().header[kHeaderStateOffset], 0);
    const int32_t count = TableSlotCount(W::kT);
    EXPECT_EQ(TableFreeHead(W::kT), kEmptyFreeChain);
    // Whole transactions: those that validated, at least the ones flushed
    // (all of them once the close after lifting the limit ran).
    ASSERT_EQ(count % kCreated, 0) << count;
    const size_t held = size_t(count / kCreated);
    EXPECT_GE(held, o.durable);
    ASSERT_LE(held, o.validated.size());
    if (mode == Mode::kLiftAndGoOn && o.closed) {
        EXPECT_EQ(held, o.validated.size());
    }
    std::vector<int32_t> model;
    for (size_t k = 0; k < held; ++k) ApplyToModel(model, o.validated[k]);
    std::vector<Block> blocks;
    for (int32_t r = 0; r < count; ++r) {
        const int32_t n = model[size_t(r)];
        int32_t size = 0;
        const int32_t address = GetRecordAddress(r, W::kT, &size);
        ASSERT_GT(address, 0) << r;
        AddBlock(blocks, address, size, "record " + std::to_string(r));
        LoadRecordAsCurrent(r, W::kT, false, false, 0, 0, 0);
        TableSelectionEntry* e = TableEntryOf(W::kT);
        ASSERT_TRUE(e != nullptr && e->loaded && e->recordBuffer != 0 && e->currentRecord == r) << r;
        FieldValue v;
        GetRecordFieldValue(W::Definitions(), e->recordBuffer, W::kLongField, &v);
        EXPECT_EQ(v.number, W::LongOf(n)) << r;
        GetRecordFieldValue(W::Definitions(), e->recordBuffer, W::kRealField, &v);
        EXPECT_EQ(v.real, n * 0.5) << r;
        GetRecordFieldValue(W::Definitions(), e->recordBuffer, W::kNumber8Field, &v);
        EXPECT_EQ(v.number8, int64_t(n) << 33) << r;
        GetRecordFieldValue(W::Definitions(), e->recordBuffer, W::kAlphaField, &v);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(v.alpha + 1), v.alpha[0]), W::AlphaOf(n)) << r;
        EXPECT_EQ(W::OutOfLine(e->recordBuffer, W::kTextField), TextOf(n)) << r;
        UnloadCurrentRecord(W::kT);
    }
    // Each index holds one key a record, the record's.
    for (const int16_t index : {W::kLongIndex, W::kAlphaIndex}) {
        std::vector<W::Key> keys;
        ASSERT_TRUE(W::AllKeys(index, &keys)) << "index " << index;
        ASSERT_EQ(int32_t(keys.size()), count) << "index " << index;
        std::vector<bool> seen(size_t(count), false);
        for (const W::Key& k : keys) {
            ASSERT_TRUE(k.record >= 0 && k.record < count && !seen[size_t(k.record)]) << k.record;
            seen[size_t(k.record)] = true;
            const int32_t n = model[size_t(k.record)];
            if (index == W::kLongIndex)
                EXPECT_EQ(k.number, W::LongOf(n)) << k.record;
            else
                EXPECT_EQ(k.alpha, W::AlphaOf(n)) << k.record;
        }
        ASSERT_TRUE(BeginTableIndexAccess(index));
        EXPECT_TRUE(AddIndexPages(blocks, GetIndexEntry(index)->root, index, 0)) << "index " << index;
        // The tree in key order, page by page, holds as many keys.
        int32_t verified = 0;
        EXPECT_TRUE(VerifyIndexTree(GetIndexEntry(index)->root, &verified)) << "index " << index;
        EXPECT_EQ(verified, count) << "index " << index;
        EndTableIndexAccess();
    }
    ExpectBlocksAllocatedAndApart(blocks);
    world.Close();
}

const char* ModeName(Mode mode) {
    return mode == Mode::kStop              ? "stop"
           : mode == Mode::kCloseUnderLimit ? "close under the limit"
                                            : "lift, go on, close";
}

// Runs body(trial) for trials 0 to count - 1 in kLanes child processes side
// by side, each in a folder of its own (made by makeLane, which may refuse:
// the lane exits 77); the lanes' exit statuses.
constexpr int kLanes = 4;

std::vector<int> RunInLanes(int count, const std::function<bool(const std::string&)>& makeLane,
                            const std::function<void(int, const std::string&)>& body) {
    const std::string base = std::filesystem::exists("/dev/shm") ? "/dev/shm" : "/tmp";
    std::vector<std::string> folders;
    std::vector<int> statuses(kLanes, -1);
    for (int lane = 0; lane < kLanes; ++lane) {
        std::string pattern = base + "/q7-diskfull-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) return statuses;
        folders.push_back(pattern);
    }
    std::vector<pid_t> children;
    for (int lane = 0; lane < kLanes; ++lane) {
        const pid_t child = ::fork();
        if (child == 0) {
            if (!makeLane(folders[size_t(lane)])) ::_exit(77);
            for (int trial = lane; trial < count; trial += kLanes) {
                body(trial, folders[size_t(lane)]);
                if (::testing::Test::HasFatalFailure()) break;
            }
            std::fflush(stdout);
            std::fflush(stderr);
            ::_exit(::testing::Test::HasFailure() ? 1 : 0);
        }
        children.push_back(child);
    }
    for (size_t lane = 0; lane < children.size(); ++lane) {
        int status = 0;
        if (children[lane] > 0 && ::waitpid(children[lane], &status, 0) == children[lane] && WIFEXITED(status))
            statuses[lane] = WEXITSTATUS(status);
    }
    for (const std::string& folder : folders) {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    return statuses;
}

struct Case {
    Fault fault;
    Mode mode;
};

// A whole run makes some 32 writes (a flush's pieces go in a few long
// ones): the failing write is drawn up to a few past them.
constexpr int64_t kWritesOfARun = 40;

class DiskFull : public ::testing::TestWithParam<Case> {};

// Trials a case: the file-size limit 300 a mode; the others fewer, the file
// layer's and the tmpfs's paths being the same beyond the error they
// answer. The sanitizer build, where a trial's processes cost ten times as
// much, draws the first of the same limits: it looks for faults of memory,
// which the same paths show in fewer trials.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kTrialsDivisor = 6;
#else
constexpr int kTrialsDivisor = 1;
#endif
int TrialsOf(Fault fault) { return (fault == Fault::kFileSizeLimit ? 300 : 30) / kTrialsDivisor; }

TEST_P(DiskFull, EveryReopenedFileIsSoundAndHoldsWholeTransactions) {
    const Mode mode = GetParam().mode;
    const Fault fault = GetParam().fault;
    TransactionWorld world("diskfull");
    W& table = world.Table();
    table.CreateFile();
    const Bytes fresh = ReadWholeBytes(table.Path());
    // A whole run without a fault bounds the limits drawn: the largest
    // file it makes, the bytes of both files.
    int64_t largest = 0, both = 0;
    {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const int status = W::InChild([&] {
            ::close(fds[0]);
            if (table.Open() != 0) ::_exit(3);
            RunTransactions(fds[1], mode, nullptr);
            table.Close();
            ::_exit(0);
        });
        ::close(fds[1]);
        const Outcome whole = ReadOutcome(fds[0]);
        ::close(fds[0]);
        ASSERT_EQ(status, 0);
        ASSERT_EQ(whole.validated.size(), size_t(kTransactions));
        ASSERT_EQ(whole.durable, size_t(kTransactions));
        const int64_t data = int64_t(std::filesystem::file_size(table.Path()));
        const int64_t redo = int64_t(std::filesystem::file_size(RedoFilePathFor(table.Path())));
        largest = std::max(data, redo);
        both = data + redo;
    }
    std::mt19937 seeded(62 + 3 * int(fault) + int(mode));
    std::vector<int64_t> limits;
    for (int trial = 0; trial < TrialsOf(fault); ++trial) {
        switch (fault) {
            case Fault::kFileSizeLimit:
                limits.push_back(std::uniform_int_distribution<int64_t>(int64_t(fresh.size()) / 8, largest)(seeded));
                break;
            case Fault::kWritesFailFull:
            case Fault::kWritesFailIO:
                limits.push_back(std::uniform_int_distribution<int64_t>(1, kWritesOfARun)(seeded));
                break;
            case Fault::kSmallTmpfs:
                limits.push_back(std::uniform_int_distribution<int64_t>(int64_t(fresh.size()) + 4096, both)(seeded));
                break;
        }
    }
    const auto makeLane = [&](const std::string& folder) {
        transactions::SetTransactionFolder(folder);
        if (fault != Fault::kSmallTmpfs) return true;
        // A mount of the lane's own, gone with it.
        return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
               ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=67108864") == 0;
    };
    const auto trial = [&](int n, const std::string& folder) {
        Limit limit{fault, limits[size_t(n)], folder};
        SCOPED_TRACE(testing::Message() << ModeName(mode) << ", trial " << n << ", limit " << limit.at);
        table.UsePath(folder + "/Clinic.Q7D");
        for (const auto& entry : std::filesystem::directory_iterator(folder)) std::filesystem::remove_all(entry);
        WriteWholeFile(table.Path(), fresh);
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const int status = W::InChild([&] {
            ::close(fds[0]);
            if (table.Open() != 0) ::_exit(3);
            RunTransactions(fds[1], mode, &limit);
            table.Close();
            Tell(fds[1], kClosed, 0);
            ::_exit(0);
        });
        ::close(fds[1]);
        const Outcome o = ReadOutcome(fds[0]);
        ::close(fds[0]);
        ASSERT_EQ(status, 0);
        if (fault == Fault::kSmallTmpfs) {
            ASSERT_TRUE(SizeTmpfs(folder, kRoomyTmpfs));
        }
        const int checked = W::InChild([&] { ExpectSound(table, o, mode); });
        ASSERT_EQ(checked, 0) << o.validated.size() << " validated, " << o.durable << " flushed";
    };
    const std::vector<int> lanes = RunInLanes(TrialsOf(fault), makeLane, trial);
    if (fault == Fault::kSmallTmpfs && std::count(lanes.begin(), lanes.end(), 77) == kLanes)
        GTEST_SKIP() << "no tmpfs can be mounted here";
    for (int lane = 0; lane < kLanes; ++lane) EXPECT_EQ(lanes[size_t(lane)], 0) << "lane " << lane;
}

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
    static constexpr const char* kFaults[] = {"FileSizeLimit", "WritesFailFull", "WritesFailIO", "SmallTmpfs"};
    static constexpr const char* kModes[] = {"Stop", "CloseUnderLimit", "LiftAndGoOn"};
    return std::string(kFaults[int(info.param.fault)]) + kModes[int(info.param.mode)];
}

std::vector<Case> AllCases() {
    std::vector<Case> cases;
    for (const Fault fault : {Fault::kFileSizeLimit, Fault::kWritesFailFull, Fault::kWritesFailIO, Fault::kSmallTmpfs})
        for (const Mode mode : {Mode::kStop, Mode::kCloseUnderLimit, Mode::kLiftAndGoOn})
            cases.push_back({fault, mode});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Faults, DiskFull, ::testing::ValuesIn(AllCases()), CaseName);

}  // namespace
}  // namespace disk_full_test
