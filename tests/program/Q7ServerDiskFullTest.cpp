// A full disk and memory gone under the real q7server: a client stores
// records and runs transactions that create and change records, each
// validated and the cache asked to flush, while the program's files may
// not grow past a file-size limit, or its data past a memory limit, drawn
// from a seeded generator and set on the running program. At the first
// request refused (a message the memory left cannot hold ends its
// connection, and the client connects again) the program is killed, or
// stopped under the limit, or the limit is lifted, the client goes on and
// the program is stopped (lifted before the stop also when no request was
// refused: the cache process's flushes fail without telling a client). The
// program never ends by a signal of its own. A fresh opening then finds
// the records and both indexes sound, every block of theirs allocated and
// none shared, every change acknowledged before the failure whole (all of
// them once the limit was lifted: the program stops cleanly then) and no
// part of one refused; a stop whose last flush failed says so and ends
// with a failure.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "engine/cache/CacheZone.h"
#include "engine/datafile/DataFileSpace.h"
#include "engine/index/IndexPages.h"
#include "engine/index/IndexTrees.h"
#include "engine/records/RecordAddressTables.h"
#include "tests/program/ProgramRunner.h"
#include "tests/support/ClientSearchRequests.h"
#include "tests/support/ClientSetRequests.h"
#include "tests/support/DataRequestsDatabase.h"

namespace q7server_disk_full {

using namespace program_test;
using namespace test_client;
using namespace data_requests_db;

constexpr Ms kWithin{30000};
constexpr int32_t kPatientsAtStart = 4;
// A round: one record stored on its own, then one transaction.
constexpr int32_t kRounds = 5;
constexpr int32_t kCreated = 6;
constexpr int32_t kChanged = 2;

// ---- the values: record numbers follow the order the records were made in

struct Values {
    int32_t number = 0;
    std::string name;
    std::string notes;
};

// What runs short: the disk, under a file-size limit, or memory, under a
// limit of the program's data (the trials of a test run one after another,
// and the check's child inherits it).
enum class Fault { kFileSize, kMemory };
Fault gFault = Fault::kFileSize;

// The notes make records of up to 3 KB, so that the data file grows; short
// of memory, a record stored on its own holds notes of 64 KB to 4 MB.
Values ValuesOf(int32_t n) {
    const bool bulky = gFault == Fault::kMemory && n % 1000 == 0;
    const size_t length = bulky ? size_t(1) << (16 + n / 1000 % 7) : size_t(n * 37 % 3000);
    return {n, "N" + std::to_string(n), std::string(length, char('a' + n % 26))};
}
Values StartingValues(int32_t r) { return {NumberOf(r), NameOf(r), {}}; }

int32_t StoredNumber(int32_t round) { return round * 1000; }
int32_t CreatedNumber(int32_t round, int32_t i) { return round * 1000 + 1 + i; }
int32_t ChangedNumber(int32_t round, int32_t j) { return 500000 + round * 100 + j; }
int32_t ChangedRecord(int32_t round, int32_t j, int32_t count) {
    return int32_t((uint32_t(round) * 7919u + uint32_t(j) * 104729u) % uint32_t(count));
}

// What a request acknowledged: a record stored on its own, or a round's
// transaction.
struct Acknowledged {
    bool transaction = false;
    int32_t round = 0;
};

void Apply(std::vector<Values>& model, const Acknowledged& a) {
    if (!a.transaction) {
        model.push_back(ValuesOf(StoredNumber(a.round)));
        return;
    }
    const int32_t count = int32_t(model.size());
    for (int32_t j = 0; j < kChanged; ++j)
        model[size_t(ChangedRecord(a.round, j, count))] = ValuesOf(ChangedNumber(a.round, j));
    for (int32_t i = 0; i < kCreated; ++i) model.push_back(ValuesOf(CreatedNumber(a.round, i)));
}

std::vector<Values> ModelOf(const std::vector<Acknowledged>& done, size_t held) {
    std::vector<Values> model;
    for (int32_t r = 0; r < kPatientsAtStart; ++r) model.push_back(StartingValues(r));
    for (size_t k = 0; k < held; ++k) Apply(model, done[k]);
    return model;
}

// ---- the client's work

struct Client {
    explicit Client(uint16_t port) : connection(port, 15000), session(connection, 1) {
        if (!connection.ok || !session.Open() || session.ReadAdmission() != std::optional<int16_t>(-1)) return;
        const auto login = session.Identify(PlaceholderUser(), Pascal(""));
        ok = login && login->status == 0;
    }
    // The reply's status; a lost connection answers as refused.
    int16_t Ask(int16_t code, const std::vector<uint8_t>& data = {}, Reply* reply = nullptr) {
        if (lost) return int16_t(-32768);
        const auto r = session.Request(code, data);
        if (!r) {
            lost = true;
            return int16_t(-32768);
        }
        if (reply) *reply = *r;
        return r->status;
    }
    TransportConnection connection;
    ClientSession session;
    bool ok = false;
    bool lost = false;  // a request went unanswered: the program dropped the connection
};

std::vector<uint8_t> FieldsOf(const Values& v) {
    return FieldValues(kPatients).LongInteger(kNumber, v.number).Alpha(kName, v.name).Text(kNotes, v.notes);
}

bool Store(Client& c, int32_t round) { return c.Ask(kNewRecordCode, FieldsOf(ValuesOf(StoredNumber(round)))) == 0; }

// The round's transaction, changing records of the count acknowledged so
// far and creating new ones; true when its validation was acknowledged.
bool Transact(Client& c, int32_t round, int32_t count) {
    if (c.Ask(sets::kStartTransaction, sets::StartTransaction(false)) != 0) return false;
    bool stored = true;
    for (int32_t j = 0; j < kChanged && stored; ++j) {
        stored = c.Ask(kLoadRecordAsSelectionCode, NumberAndTable(ChangedRecord(round, j, count), kPatients)) == 0 &&
                 c.Ask(kModifyRecordCode, FieldsOf(ValuesOf(ChangedNumber(round, j)))) == 0;
    }
    for (int32_t i = 0; i < kCreated && stored; ++i)
        stored = c.Ask(kNewRecordCode, FieldsOf(ValuesOf(CreatedNumber(round, i)))) == 0;
    if (!stored) {
        c.Ask(sets::kCancelTransaction);
        return false;
    }
    Reply validated;
    if (c.Ask(sets::kValidateTransaction, sets::ValidateTransaction({-1, -1}, false), &validated) != 0) return false;
    const std::vector<int32_t> answer = sets::ValidationOf(validated);
    return !answer.empty() && answer[0] == 0;
}

enum class Mode { kKill, kStopUnderLimit, kLiftAndGoOn };

// The soft limit only, which the test may raise again.
bool Limit(pid_t pid, __rlimit_resource resource, rlim_t bytes) {
    rlimit old{};
    if (::prlimit(pid, resource, nullptr, &old) != 0) return false;
    rlimit limit = old;
    limit.rlim_cur = std::min(bytes, old.rlim_max);
    return ::prlimit(pid, resource, &limit, nullptr) == 0;
}

// The program's data (heap and private mappings) now, in bytes.
rlim_t DataOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmData:", 0) == 0) return rlim_t(std::stol(line.substr(7))) * 1024;
    return 0;
}

// The fault's limit: limit bytes for the files; for memory, limit bytes
// more than the program holds once it serves. RLIM_INFINITY lifts it.
bool LimitFault(pid_t pid, rlim_t limit) {
    if (gFault == Fault::kFileSize) return Limit(pid, RLIMIT_FSIZE, limit);
    return Limit(pid, RLIMIT_DATA, limit == RLIM_INFINITY ? limit : DataOf(pid) + limit);
}

struct Outcome {
    std::vector<Acknowledged> acknowledged;
    bool failed = false;
    std::optional<int> exit;  // the program's exit status (-1: a signal)
    std::string output;
};

uint16_t ReadyPort(const std::string& text) {
    std::smatch m;
    static const std::regex ready("ready: .* on 127\\.0\\.0\\.1:([0-9]+)");
    return std::regex_search(text, m, ready) ? uint16_t(std::stoi(m[1].str())) : 0;
}

// The program on the structure, limited to limit bytes once it is ready (none
// when 0), the rounds run as the mode says.
Outcome RunRounds(const std::string& bin, const std::string& structure, Mode mode, rlim_t limit) {
    Outcome run;
    RunningProgram server(bin, {structure}, {"Q7_SERVER_ADDRESS=127.0.0.1", "Q7_SERVER_PORT=0"});
    if (!server.WaitForLine("ready:", kWithin)) {
        ADD_FAILURE() << "the program did not start\n" << server.Output();
        return run;
    }
    const uint16_t port = ReadyPort(server.Output());
    auto client = std::make_unique<Client>(port);
    if (!client->ok) {
        ADD_FAILURE() << "no login\n" << server.Output();
        return run;
    }
    if (limit > 0 && !LimitFault(server.Pid(), limit)) {
        ADD_FAILURE() << "the file-size limit cannot be set";
        return run;
    }
    int32_t count = kPatientsAtStart;
    for (int32_t round = 1; round <= kRounds; ++round) {
        for (const bool transaction : {false, true}) {
            // A connection dropped for a message the memory left could not
            // hold is made again: the program serves on.
            if (client->lost) client = std::make_unique<Client>(port);
            Client& c = *client;
            const bool done = c.ok && (transaction ? Transact(c, round, count) : Store(c, round));
            if (done) {
                run.acknowledged.push_back({transaction, round});
                count += transaction ? kCreated : 1;
                continue;
            }
            if (run.failed) continue;
            run.failed = true;
            if (mode == Mode::kKill) {
                server.Signal(SIGKILL);
                run.exit = server.WaitForExit(kWithin);
                run.output = server.Output();
                return run;
            }
            if (mode == Mode::kStopUnderLimit) round = kRounds + 1;
            if (mode == Mode::kLiftAndGoOn) {
                EXPECT_TRUE(LimitFault(server.Pid(), RLIM_INFINITY));
            }
            break;
        }
        if (!client->lost) client->Ask(kFlushCacheCode);
    }
    // Lifted before the stop also when no request was refused: the flushes
    // may have failed without one, and the last must write what they could not.
    if (mode == Mode::kLiftAndGoOn && limit > 0) {
        EXPECT_TRUE(LimitFault(server.Pid(), RLIM_INFINITY));
    }
    // Gone before the stop, which would wait for a client still there.
    client.reset();
    server.Signal(SIGTERM);
    run.exit = server.WaitForExit(kWithin);
    run.output = server.Output();
    return run;
}

// ---- the check of a fresh opening, in a child process of the test

struct Block {
    int64_t from = 0, to = 0;
    std::string what;
};

void AddBlock(std::vector<Block>& blocks, int32_t address, int32_t size, const std::string& what) {
    EXPECT_FALSE(IsDataFileSpaceFree(address, size)) << what << " lies in free space";
    const int64_t at = int64_t(uint32_t(address) & ~63u);  // one segment: the position orders
    blocks.push_back({at, at + RoundToAllocationUnit(size), what});
}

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

// Every key of an index in key order, with its record.
bool CollectKeys(int32_t page, std::vector<IndexKeyRecord>& out, int32_t depth) {
    if (page == kNoIndexPage) return true;
    if (depth > 40) return false;
    Handle h = 0;
    LoadIndexPage(page, &h);
    if (h == 0) return false;
    IndexPageContents c;
    const bool decoded = DecodeIndexPage(h, &c);
    ReleaseIndexPage(&h);
    if (!decoded || !CollectKeys(c.firstChild, out, depth + 1)) return false;
    for (const IndexKeyRecord& k : c.entries) {
        out.push_back(k);
        if (!CollectKeys(k.child, out, depth + 1)) return false;
    }
    return true;
}

int16_t IndexOfField(int16_t field) {
    FieldDefinition d{};
    std::memcpy(&d, mac::HandleData(StateTableDefinitions(kPatients)) + FieldDefinitionOffset(field), sizeof d);
    return int16_t(d.indexNumber);
}

// The opening's records and indexes against the acknowledged changes; run
// in a process of the engine.
void ExpectSound(const Outcome& run) {
    const int32_t count = TableSlotCount(kPatients);
    EXPECT_EQ(TableFreeHead(kPatients), kEmptyFreeChain);
    // A prefix of what was acknowledged, whole: each change adds records.
    size_t held = 0;
    while (held < run.acknowledged.size() && int32_t(ModelOf(run.acknowledged, held).size()) < count) ++held;
    const std::vector<Values> model = ModelOf(run.acknowledged, held);
    ASSERT_EQ(int32_t(model.size()), count) << "the records are no whole prefix of the acknowledged changes";
    // A stop that ended well wrote everything acknowledged before it.
    if (run.exit == std::optional<int>(0)) {
        EXPECT_EQ(held, run.acknowledged.size()) << "a change acknowledged before a clean stop is missing";
    }
    std::vector<Block> blocks;
    const Handle definitions = StateTableDefinitions(kPatients);
    for (int32_t r = 0; r < count; ++r) {
        int32_t size = 0;
        const int32_t address = GetRecordAddress(r, kPatients, &size);
        ASSERT_GT(address, 0) << r;
        AddBlock(blocks, address, size, "record " + std::to_string(r));
        LoadRecordAsCurrent(r, kPatients, false, false, 0, 0, 0);
        TableSelectionEntry* e = TableEntryOf(kPatients);
        ASSERT_TRUE(e != nullptr && e->loaded && e->recordBuffer != 0 && e->currentRecord == r) << r;
        FieldValue v;
        GetRecordFieldValue(definitions, e->recordBuffer, kNumber, &v);
        EXPECT_EQ(v.number, model[size_t(r)].number) << r;
        GetRecordFieldValue(definitions, e->recordBuffer, kName, &v);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(v.alpha + 1), v.alpha[0]), model[size_t(r)].name) << r;
        FieldValue text;
        GetRecordFieldValue(definitions, e->recordBuffer, kNotes, &text);
        // A text above 32,767 bytes is as long as its block.
        const int32_t length = text.handle == 0 ? 0 : text.length >= 0 ? text.length : GetCacheHandleSize(text.handle);
        const std::string notes =
            length <= 0 ? std::string()
                        : std::string(reinterpret_cast<const char*>(CacheHandleData(text.handle)), size_t(length));
        // Compared whole, told by their lengths: notes run to megabytes.
        EXPECT_EQ(notes.size(), model[size_t(r)].notes.size()) << r;
        EXPECT_TRUE(notes == model[size_t(r)].notes) << r;
        UnloadCurrentRecord(kPatients);
    }
    // Each index holds one key a record, the record's, in key order.
    for (const int16_t field : {kNumber, kName}) {
        const int16_t index = IndexOfField(field);
        ASSERT_GT(index, 0) << field;
        ASSERT_TRUE(BeginTableIndexAccess(index)) << index;
        int32_t verified = 0;
        EXPECT_TRUE(VerifyIndexTree(GetIndexEntry(index)->root, &verified)) << "index " << index;
        EXPECT_EQ(verified, count) << "index " << index;
        std::vector<IndexKeyRecord> keys;
        EXPECT_TRUE(CollectKeys(GetIndexEntry(index)->root, keys, 0)) << "index " << index;
        std::vector<bool> seen(size_t(count), false);
        for (const IndexKeyRecord& k : keys) {
            ASSERT_TRUE(k.record >= 0 && k.record < count && !seen[size_t(k.record)]) << k.record;
            seen[size_t(k.record)] = true;
            const Values& want = model[size_t(k.record)];
            if (field == kNumber)
                EXPECT_EQ(k.integer, want.number) << k.record;
            else
                EXPECT_EQ(std::string(reinterpret_cast<const char*>(k.alpha + 1), k.alpha[0]), want.name) << k.record;
        }
        EXPECT_EQ(int32_t(keys.size()), count) << "index " << index;
        EXPECT_TRUE(AddIndexPages(blocks, GetIndexEntry(index)->root, index, 0)) << "index " << index;
        EndTableIndexAccess();
    }
    std::sort(blocks.begin(), blocks.end(), [](const Block& a, const Block& b) { return a.from < b.from; });
    for (size_t i = 1; i < blocks.size(); ++i)
        EXPECT_LE(blocks[i - 1].to, blocks[i].from) << blocks[i - 1].what << " and " << blocks[i].what << " share";
}

// The database opened afresh in a child process and checked; its exit
// status (0: every expectation held).
int CheckOpening(const std::string& structure, const Outcome& run) {
    const pid_t child = ::fork();
    if (child == 0) {
        [&] {
            ASSERT_TRUE(StartSystem());
            ProcessHarness harness;
            ASSERT_EQ(opening::OpenDatabase(structure), 0);
            bool done = false;
            ASSERT_GT(harness.Launch([&] {
                ExpectSound(run);
                done = true;
            }),
                      0);
            ASSERT_TRUE(harness.RunUntil([&] { return done; }, 100000));
            opening::CloseOpenedDatabase();
        }();
        std::fflush(stdout);
        std::fflush(stderr);
        ::_exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// ---- the trials

const char* ModeName(Mode mode) {
    return mode == Mode::kKill ? "killed" : mode == Mode::kStopUnderLimit ? "stopped under the limit" : "lifted, stopped";
}

// Few a mode: the paths of a full disk and of memory gone are those the
// engine's own trials take by the hundred; these show them in the
// program, each trial a start and a stop.
#ifdef Q7_SANITIZED
constexpr int kTrials = 2;
#else
constexpr int kTrials = 5;
#endif

struct Case {
    Fault fault;
    Mode mode;
};

class Q7ServerDiskFull : public ::testing::TestWithParam<Case> {};

TEST_P(Q7ServerDiskFull, EveryReopenedDatabaseIsSoundAndHoldsWholeAcknowledgedChanges) {
    namespace fs = std::filesystem;
    const Mode mode = GetParam().mode;
    gFault = GetParam().fault;
#ifdef Q7_SANITIZED
    // The sanitizer's own allocator ends the program on a failed allocation.
    if (gFault == Fault::kMemory) GTEST_SKIP() << "memory limits are not tried under the sanitizers";
#endif
    ScratchFolder folder("disk-full");
    ASSERT_TRUE(InstallProgram(folder.Join("bin")));
    const std::string fresh = folder.Join("fresh"), db = folder.Join("db");
    fs::create_directories(fresh);
    MakeDatabase(fresh + "/Clinic.Q7B", kPatientsAtStart);
    ASSERT_FALSE(HasFatalFailure());
    const auto restore = [&] {
        fs::remove_all(db);
        fs::copy(fresh, db, fs::copy_options::recursive);
    };
    const std::string structure = db + "/Clinic.Q7B";
    // A whole run without a limit bounds the limits drawn.
    restore();
    const Outcome whole = RunRounds(folder.Join("bin"), structure, mode, 0);
    ASSERT_EQ(whole.exit, std::optional<int>(0)) << whole.output;
    ASSERT_EQ(whole.acknowledged.size(), size_t(2 * kRounds)) << whole.output;
    ASSERT_EQ(CheckOpening(structure, whole), 0);
    int64_t smallest = INT64_MAX, largest = 0;
    for (const auto& e : fs::directory_iterator(fresh))
        if (e.is_regular_file() && e.file_size() > 0) smallest = std::min<int64_t>(smallest, e.file_size());
    const int64_t dataEnd = int64_t(fs::file_size(fresh + "/Clinic.Q7D"));
    for (const auto& e : fs::directory_iterator(db))
        if (e.is_regular_file()) largest = std::max<int64_t>(largest, e.file_size());
    // Every other file-size limit lies below the data file's end, which
    // every flush writes past (its record in the redo file may still go
    // whole); the others cut its growth part way (three quarters of the
    // largest file: the data file keeps room at its end no write reaches).
    // Memory: half a megabyte to 12 MB more than the program holds when it
    // serves, where the bulky notes' requests, records and flushes run short.
    ASSERT_LT(smallest, dataEnd);
    ASSERT_LT(dataEnd, largest * 3 / 4);
    std::mt19937 seeded(6200 + 3 * int(gFault) + int(mode));
    for (int trial = 0; trial < kTrials; ++trial) {
        const bool below = trial % 2 == 0;
        const rlim_t limit =
            gFault == Fault::kMemory
                ? rlim_t(std::uniform_int_distribution<int64_t>(1 << 19, 12 << 20)(seeded))
                : rlim_t(std::uniform_int_distribution<int64_t>(below ? smallest : dataEnd,
                                                                below ? dataEnd - 1 : largest * 3 / 4)(seeded));
        SCOPED_TRACE(testing::Message() << (gFault == Fault::kMemory ? "memory, " : "file size, ") << ModeName(mode)
                                        << ", trial " << trial << ", limit " << limit);
        restore();
        const Outcome run = RunRounds(folder.Join("bin"), structure, mode, limit);
        ASSERT_FALSE(HasFatalFailure());
        // Stopped, the program ends by itself, never by a signal of its own:
        // cleanly once the limit was lifted, else with a failure that says
        // why when its last changes could not be written. (Fatal: the check
        // below runs in a child, which counts the failures before it.)
        if (mode != Mode::kKill || !run.failed) {
            ASSERT_TRUE(run.exit.has_value()) << run.output;
            ASSERT_NE(*run.exit, -1) << run.output;
            if (mode == Mode::kLiftAndGoOn) {
                ASSERT_EQ(*run.exit, 0) << run.output;
            }
            if (*run.exit != 0) {
                ASSERT_NE(run.output.find("could not be written"), std::string::npos) << run.output;
            }
        }
        ASSERT_EQ(CheckOpening(structure, run), 0)
            << run.acknowledged.size() << " acknowledged\n" << run.output;
    }
}

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
    static constexpr const char* kFaults[] = {"FileSize", "Memory"};
    static constexpr const char* kModes[] = {"Kill", "StopUnderLimit", "LiftAndGoOn"};
    return std::string(kFaults[int(info.param.fault)]) + kModes[int(info.param.mode)];
}

std::vector<Case> AllCases() {
    std::vector<Case> cases;
    for (const Fault fault : {Fault::kFileSize, Fault::kMemory})
        for (const Mode mode : {Mode::kKill, Mode::kStopUnderLimit, Mode::kLiftAndGoOn}) cases.push_back({fault, mode});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Limits, Q7ServerDiskFull, ::testing::ValuesIn(AllCases()), CaseName);

}  // namespace q7server_disk_full
