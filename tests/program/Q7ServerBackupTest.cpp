// Backups of the real q7server while its clients write: on a database of
// three tables and many records, with a log, two clients save records in a
// bounded loop while a scheduled backup (on a clock the test moves), a
// backup of the command from a method and one of the remote request run.
// Every record acknowledged before a backup began is in its archive, which
// restores into a new folder and opens in a new server; the writers were
// held only for a moment while the archive was written. Then the server is
// killed in the middle of the writes, the last backup is restored over its
// data file and the next start integrates the log: every acknowledged
// record is there, and integrating that log again replays nothing. A data
// file found damaged at the start is replaced by its last backup and its
// log integrated; a stop signal during a backup cancels it. The backup
// command's refusals reach the method that ran it, and a scheduled backup
// that keeps failing is tried again on the injected clock until its count
// runs out, and an uncreatable destination ends a backup with its folder
// named.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "backup/log/LogLife.h"
#include "backup/log/LogWriter.h"
#include "backup/names/ArchiveNames.h"
#include "backup/restore/RestoreArchive.h"
#include "backup/settings/BackupObjects.h"
#include "engine/records/CurrentRecord.h"
#include "engine/records/RecordAddressTables.h"
#include "engine/records/RecordBuffers.h"
#include "engine/records/RecordStore.h"
#include "engine/records/TableEntries.h"
#include "server/LogIntegration.h"
#include "server/SystemStart.h"
#include "tests/program/ProgramDatabase.h"
#include "tests/program/ServedProgram.h"
#include "tests/support/ClientDesignRequests.h"
#include "tests/support/ClientRecordRequests.h"
#include "tests/support/ClientSetRequests.h"
#include "toolbox/files/VPath.h"
#include "toolbox/streams/archive/VFileFolderUnStream.h"

namespace q7server_backup_load {

using namespace program_test;
using namespace test_client;

constexpr int16_t kPatients = served_clinic::kPatients;
constexpr int32_t kInitialPatients = 100000;
constexpr int16_t kFullBackupCode = 112;
constexpr int16_t kBackupInfoCode = 197;
constexpr int16_t kMethodId = 31001;
constexpr int16_t kBackupStartMethodKind = 9;
constexpr int16_t kBackupEndMethodKind = 10;
// The method that runs the backup command, tells how it ended and stays
// until told to go (its variables are read through its process).
constexpr const char* kBackupMethod =
    "<>vStop:=0\nBackup\n<>vBackupOK:=OK\n<>vBackupDone:=1\nWhile (<>vStop=0)\nDelay process(Current process;6)\nEnd "
    "while\n";
// Before any backup: the last backup's date is empty and its time 0.
constexpr int16_t kInfoMethodId = 31002;
constexpr const char* kInfoMethod =
    "<>vStop:=0\n<>vNoDate:=0\n<>vNoTime:=0\nBackup info(0;vD;vT)\nIf (vD=!00/00/00!)\n<>vNoDate:=1\nEnd if\n"
    "If (vT=?00:00:00?)\n<>vNoTime:=1\nEnd if\n"
    "<>vInfoDone:=1\nWhile (<>vStop=0)\nDelay process(Current process;6)\nEnd while\n";

int32_t AddPatient(LoggedInClient& c, int32_t number) {
    const auto r = c.Request(kNewRecordCode, FieldValues(kPatients)
                                                 .Alpha(served_clinic::kName, "W" + std::to_string(number))
                                                 .LongInteger(served_clinic::kNumber, number));
    if (!r || r->status != 0) return -1;
    return ReadLongAnswer(*r).value_or(-1);
}

// The [Patients]Number of every record of the database open in this process.
std::set<int32_t> NumbersOfOpenDatabase() {
    std::set<int32_t> numbers;
    for (int32_t n = 0; n < TableSlotCount(kPatients); ++n) {
        int32_t size = 0;
        if (GetRecordAddress(n, kPatients, &size) < 0) continue;
        LoadRecordAsCurrent(n, kPatients, false, false, 0, 0, 0);
        const TableSelectionEntry* e = TableEntryOf(kPatients);
        if (e != nullptr && e->currentRecord == n && e->recordBuffer != 0) {
            FieldValue v;
            GetRecordFieldValue(StateTableDefinitions(kPatients), e->recordBuffer, served_clinic::kNumber, &v);
            numbers.insert(v.number);
        }
        UnloadCurrentRecord(kPatients);
    }
    return numbers;
}

std::set<int32_t> NumbersOf(const std::string& structure) {
    if (!served_clinic::OpenServedClinic(structure)) return {};
    std::set<int32_t> numbers = NumbersOfOpenDatabase();
    served_clinic::CloseServedClinic();
    return numbers;
}

// The patients of the records stored in this process, numbered from 0.
void AddInitialPatients(int32_t count) {
    LoadRecordAsCurrent(kNewRecord, kPatients, false, false, 0, 0, 0);
    TableSelectionEntry* e = TableEntryOf(kPatients);
    ASSERT_TRUE(e != nullptr && e->recordBuffer != 0);
    const Handle definitions = StateTableDefinitions(kPatients);
    std::vector<uint8_t> image;
    for (int32_t n = 0; n < count; ++n) {
        FieldValue v;
        v.number = n;
        SetRecordFieldValue(definitions, e->recordBuffer, served_clinic::kNumber, v);
        ASSERT_TRUE(PackRecordImage(definitions, e->recordBuffer, &image));
        ASSERT_GE(StoreRecordImageAsNew(kPatients, image, true), 0);
    }
    UnloadCurrentRecord(kPatients);
}

int32_t CurrentSet(LoggedInClient& c) {
    const auto r = c.Request(kBackupInfoCode);
    if (!r || r->status != 0) return -1;
    // Two texts, a date and a time before the set.
    ReplyData d(r->data);
    for (int i = 0; i < 2; ++i) {
        const int32_t length = d.Long();
        if (length > 0) {
            d.Long();
            d.Skip(size_t(length + 1) * 2);
        }
    }
    d.Skip(6);
    d.Skip(4);
    return d.ok ? d.Long() : -1;
}

bool AwaitInterprocess(LoggedInClient& c, int16_t process, const std::string& name, int32_t want, int seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < until) {
        const auto r = c.Request(kGetVariablesCode, GetVariables(process, {{name, kScopeInterprocess}}));
        if (!r) return false;
        if (r->status == 0 && ReadLongValues(*r) == std::vector<std::optional<int32_t>>{want}) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// The text of the backup journal's first file beside the data file.
std::string JournalText(const std::filesystem::path& folder) {
    std::string journal;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (e.path().filename().string().find("[001]") != std::string::npos) {
            std::ifstream in(e.path(), std::ios::binary);
            journal.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    return journal;
}

void WriteClock(const std::string& path, const VDateRecord& date, int32_t seconds) {
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d\n", date.year, date.month, date.day, seconds / 3600,
                  seconds / 60 % 60, seconds % 60);
    const std::string temporary = path + ".tmp";
    std::ofstream(temporary) << text;
    std::filesystem::rename(temporary, path);
}

// What the writers were told: every acknowledged number, in order.
class Writers {
public:
    void Start(uint16_t port, int count) {
        for (int w = 0; w < count; ++w)
            fThreads.emplace_back([this, port, w] {
                LoggedInClient c(port);
                if (!c.ok) return;
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
                for (int32_t i = 0; !fStop && std::chrono::steady_clock::now() < until; ++i) {
                    const int32_t number = kInitialPatients + (w + 1) * 10000000 + i;
                    if (AddPatient(c, number) < 0) break;
                    std::lock_guard<std::mutex> lock(fMutex);
                    fAcknowledged.insert(number);
                }
            });
    }
    std::set<int32_t> Acknowledged() {
        std::lock_guard<std::mutex> lock(fMutex);
        return fAcknowledged;
    }
    size_t Count() {
        std::lock_guard<std::mutex> lock(fMutex);
        return fAcknowledged.size();
    }
    void WaitForMore(size_t more) {
        const size_t target = Count() + more;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (Count() < target && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    void Stop() {
        fStop = true;
        for (std::thread& t : fThreads) t.join();
        fThreads.clear();
    }
    ~Writers() { Stop(); }

private:
    std::vector<std::thread> fThreads;
    std::mutex fMutex;
    std::set<int32_t> fAcknowledged;
    std::atomic<bool> fStop{false};
};

std::vector<int32_t> Missing(const std::set<int32_t>& wanted, const std::set<int32_t>& found) {
    std::vector<int32_t> missing;
    for (const int32_t n : wanted)
        if (found.count(n) == 0) missing.push_back(n);
    return missing;
}

// The container's verifying read (catalogue, then every entry read and
// checked) in a child process: its exit status, 0 when the archive reads
// whole.
int VerifyInAnotherProcess(const std::string& archive) {
    const pid_t child = ::fork();
    if (child == 0) {
        int code = 2;
        if (StartSystem()) {
            VFileFolderUnStream reader;
            VText path;
            NativeToPathText(archive.c_str(), path);
            int16_t error = reader.SetArchivePath(path);
            reader.SetNamingHook(backup::ArchiveSegmentNamingHook);
            if (error == 0) error = reader.ReadCatalogue();
            if (error == 0) error = reader.Unpack();
            code = error == 0 ? 0 : 1;
        }
        ::_exit(code);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

class Q7ServerBackup : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(program.Made());
        folder = std::filesystem::path(program.Database()).parent_path();
        backups = folder.parent_path() / "backups";
        clock = (folder.parent_path() / "clock").string();
        std::filesystem::create_directories(backups);
        ASSERT_TRUE(served_clinic::OpenServedClinic(program.Database()));
        AddInitialPatients(kInitialPatients);
        database_detail::StoreMethod(kMethodId, kBackupMethod);
        database_detail::StoreMethod(kInfoMethodId, kInfoMethod);
        std::vector<uint8_t> entry(88, 0);
        entry[0] = 8;
        std::memcpy(entry.data() + 1, "DoBackup", 8);
        std::memcpy(entry.data() + 32, &kMethodId, 2);
        entry[44] = 10;
        std::memcpy(entry.data() + 45, "BackupInfo", 10);
        std::memcpy(entry.data() + 44 + 32, &kInfoMethodId, 2);
        ASSERT_EQ(openfolders::WriteSetting(mac::FourCharCode("TPQ7"), 0, entry), 0);
        backup::SetDatabaseLogReady(true);
        ASSERT_EQ(backup::SelectLogFileByName(backup::kNewLogMarker), 0);
        log = backup::OpenLogPath();
        backup::BackupSettings* s = backup::TheBackupSettings();
        ASSERT_NE(s, nullptr);
        s->destinationFolder = backups.string() + "/";
        s->includeDataFile = s->includeStructureFile = true;
        s->setNumberEnabled = true;
        s->setNumber = 5;
        s->checkArchiveFile = true;
        // Archives compressed (every block carries its digests) in
        // segments of 1 MB.
        s->compressionRate = 1;
        s->segmentSize = 1;
        s->automaticLogIntegration = true;
        s->frequency = backup::kFrequencyDaily;
        s->dailyEvery = 1;
        s->dailyHour = 12 * 3600;
        s->lastBackupDate = VDateRecord{17, 12, 2026};
        s->lastBackupTime = 12 * 3600;
        ASSERT_EQ(backup::TheBackupPref()->WriteSettings(), 0);
        served_clinic::CloseServedClinic();
        // The next backup falls on 18 December at noon; the clock stands
        // before it.
        WriteClock(clock, VDateRecord{18, 12, 2026}, 11 * 3600);
    }
    // The files of a set's archive, in segment order.
    std::vector<std::string> PartsOfSet(int32_t set) {
        char prefix[32];
        std::snprintf(prefix, sizeof prefix, "Clinic[%04d-", set);
        std::vector<std::string> parts;
        for (const auto& e : std::filesystem::directory_iterator(backups))
            if (e.path().filename().string().rfind(prefix, 0) == 0 && e.path().extension() == ".QBK")
                parts.push_back(e.path().string());
        std::sort(parts.begin(), parts.end());
        return parts;
    }
    // The first file of a set's archive (written in segments).
    std::string ArchiveOfSet(int32_t set) {
        char name[32];
        std::snprintf(name, sizeof name, "Clinic[%04d-0001].QBK", set);
        return (backups / name).string();
    }
    // Stores the layout's methods, starts the program on the test's clock,
    // logs an administrator in and launches "Watch", the process through
    // which the test reads and sets interprocess variables.
    void StartWatched(const DatabaseLayout& layout) {
        database_detail::StoreProjectMethods(layout);
        database_detail::StoreDatabaseMethods(layout);
        served_clinic::CloseServedClinic();
        ASSERT_NE(program.Start({"Q7_BACKUP_CLOCK=" + clock}), 0) << program.Output();
        admin.emplace(program.Port());
        ASSERT_TRUE(admin->ok) << admin->loginStatus;
        watcher = Launch("Watch");
        ASSERT_GT(watcher, 0) << program.Output();
    }
    int16_t Launch(const std::string& method) {
        const auto r = admin->Request(kExecuteOnServerCode, LaunchBlock(method, method, {}));
        return r ? int16_t(ReadLongAnswer(*r).value_or(0)) : int16_t(0);
    }
    bool Value(const std::string& name, int32_t want) { return AwaitInterprocess(*admin, watcher, name, want, 60); }
    bool Set(const std::string& name, int32_t v) {
        const auto r = admin->Request(kSetVariablesCode, SetLongVariable(watcher, name, kScopeInterprocess, v));
        return r && r->status == 0;
    }
    ServedProgram program{"q7server-backupload"};
    std::optional<LoggedInClient> admin;
    int16_t watcher = 0;
    std::filesystem::path folder, backups;
    std::string clock, log;
};

TEST_F(Q7ServerBackup, EveryBackupUnderWritersHoldsWhatWasAcknowledgedBeforeItAndTheLogTheRest) {
    ASSERT_NE(program.Start({"Q7_BACKUP_CLOCK=" + clock}), 0) << program.Output();
    Writers writers;
    writers.Start(program.Port(), 2);
    LoggedInClient admin(program.Port());
    ASSERT_TRUE(admin.ok) << admin.loginStatus;
    std::vector<std::set<int32_t>> before;

    // Before any backup the last one has no date and no time.
    const auto info = admin.Request(kExecuteOnServerCode, LaunchBlock("BackupInfo", "Backup info", {}));
    ASSERT_TRUE(info);
    const int16_t infoProcess = int16_t(ReadLongAnswer(*info).value_or(0));
    ASSERT_GT(infoProcess, 0);
    ASSERT_TRUE(AwaitInterprocess(admin, infoProcess, "vInfoDone", 1, 30)) << program.Output();
    EXPECT_TRUE(AwaitInterprocess(admin, infoProcess, "vNoDate", 1, 1));
    EXPECT_TRUE(AwaitInterprocess(admin, infoProcess, "vNoTime", 1, 1));
    EXPECT_EQ(admin.Request(kSetVariablesCode, SetLongVariable(infoProcess, "vStop", kScopeInterprocess, 1))->status,
              0);

    // The scheduled backup, once the clock passes noon.
    writers.WaitForMore(200);
    before.push_back(writers.Acknowledged());
    WriteClock(clock, VDateRecord{18, 12, 2026}, 12 * 3600 + 5);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (CurrentSet(admin) < 1 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(CurrentSet(admin), 1) << program.Output();

    // The backup command from a method launched on the server.
    writers.WaitForMore(200);
    before.push_back(writers.Acknowledged());
    const auto launched = admin.Request(kExecuteOnServerCode, LaunchBlock("DoBackup", "Backing up", {}));
    ASSERT_TRUE(launched);
    const int16_t process = int16_t(ReadLongAnswer(*launched).value_or(0));
    ASSERT_GT(process, 0);
    ASSERT_TRUE(AwaitInterprocess(admin, process, "vBackupDone", 1, 60)) << program.Output();
    EXPECT_TRUE(AwaitInterprocess(admin, process, "vBackupOK", 1, 1));
    EXPECT_EQ(admin.Request(kSetVariablesCode, SetLongVariable(process, "vStop", kScopeInterprocess, 1))->status, 0);
    EXPECT_EQ(CurrentSet(admin), 2);

    // The remote backup request.
    writers.WaitForMore(200);
    before.push_back(writers.Acknowledged());
    const auto remote = admin.Request(kFullBackupCode, RequestData().Byte(0));
    ASSERT_TRUE(remote);
    EXPECT_EQ(remote->status, 0) << program.Output();
    EXPECT_EQ(CurrentSet(admin), 3);

    // Killed while they write.
    writers.WaitForMore(200);
    program.Kill();
    writers.Stop();
    const std::set<int32_t> all = writers.Acknowledged();
    ASSERT_GT(all.size(), before.back().size());

    // Each archive restored into a folder of its own holds every record
    // acknowledged before it began.
    for (int32_t set = 1; set <= 3; ++set) {
        SCOPED_TRACE(set);
        std::string restored;
        ASSERT_TRUE(StartSystem());
        ASSERT_EQ(backup::RestoreArchive(ArchiveOfSet(set), &restored), 0);
        ResetSystem();
        const std::string structure = restored + "/Clinic.Q7B";
        ASSERT_TRUE(std::filesystem::exists(structure));
        const std::set<int32_t> numbers = NumbersOf(structure);
        EXPECT_GE(numbers.size(), size_t(kInitialPatients) + before[size_t(set - 1)].size());
        EXPECT_TRUE(Missing(before[size_t(set - 1)], numbers).empty());
        EXPECT_EQ(numbers.count(0) + numbers.count(kInitialPatients - 1), 2u);
    }

    // The container's verifying read, in a process of its own, takes the
    // archive whole and refuses it with a segment damaged or cut short.
    const std::vector<std::string> parts = PartsOfSet(1);
    ASSERT_GE(parts.size(), 3u);
    EXPECT_EQ(VerifyInAnotherProcess(ArchiveOfSet(1)), 0);
    for (const bool truncate : {false, true}) {
        SCOPED_TRACE(truncate ? "cut short" : "damaged");
        const std::filesystem::path copies = folder.parent_path() / (truncate ? "cut" : "damaged");
        std::filesystem::create_directories(copies);
        for (const std::string& part : parts)
            std::filesystem::copy_file(part, copies / std::filesystem::path(part).filename(),
                                       std::filesystem::copy_options::overwrite_existing);
        const std::string victim = (copies / std::filesystem::path(parts[truncate ? parts.size() - 1 : 1]).filename());
        const std::string command = truncate ? "truncate -s -4096 '" + victim + "'"
                                             : "dd if=/dev/urandom of='" + victim +
                                                   "' bs=1 seek=70000 count=64 conv=notrunc status=none";
        ASSERT_EQ(std::system(command.c_str()), 0);
        const std::string copied = (copies / std::filesystem::path(parts[0]).filename()).string();
        EXPECT_NE(VerifyInAnotherProcess(copied), 0);
        // Restoring it over a data file changes nothing.
        const std::filesystem::path target = copies / "target.Q7D";
        std::ofstream(target) << "kept";
        std::vector<std::string> aside;
        ASSERT_TRUE(StartSystem());
        EXPECT_NE(backup::RestoreSegmentsOver(copied, {target.string()}, false, &aside), 0);
        ResetSystem();
        EXPECT_TRUE(aside.empty());
        std::ifstream kept(target);
        std::string text;
        kept >> text;
        EXPECT_EQ(text, "kept");
    }

    // The last backup over the killed server's data file: the next start
    // integrates the log and every acknowledged record is back.
    std::vector<std::string> aside;
    ASSERT_TRUE(StartSystem());
    ASSERT_EQ(backup::RestoreSegmentsOver(ArchiveOfSet(3), {program.DataFile()}, false, &aside), 0);
    ResetSystem();
    ASSERT_NE(program.Start({"Q7_BACKUP_CLOCK=" + clock}), 0) << program.Output();
    ASSERT_TRUE(program.Stop().has_value()) << program.Output();
    ASSERT_TRUE(served_clinic::OpenServedClinic(program.Database()));
    const std::set<int32_t> numbers = NumbersOfOpenDatabase();
    const int32_t slots = TableSlotCount(kPatients);
    // The log matches the data file now: integrating it replays nothing.
    const std::string logPath = backup::IsLogFileOpen() ? backup::OpenLogPath() : log;
    backup::CloseLogFile();
    EXPECT_EQ(shell::IntegrateLogFile(logPath, true), 0);
    EXPECT_EQ(TableSlotCount(kPatients), slots);
    served_clinic::CloseServedClinic();
    EXPECT_TRUE(Missing(all, numbers).empty()) << Missing(all, numbers).size() << " of " << all.size();
}

// A data file found damaged at the start (left in a state the opening
// cannot take) is replaced by its last backup when the settings restore
// automatically, and the log then brings back every acknowledged record.
TEST_F(Q7ServerBackup, ADamagedDataFileIsRestoredFromItsLastBackupAndTheLogIntegrated) {
    ASSERT_TRUE(served_clinic::OpenServedClinic(program.Database()));
    backup::TheBackupSettings()->automaticRestore = true;
    ASSERT_EQ(backup::TheBackupPref()->WriteSettings(), 0);
    served_clinic::CloseServedClinic();
    ASSERT_NE(program.Start({"Q7_BACKUP_CLOCK=" + clock}), 0) << program.Output();
    std::set<int32_t> saved;
    {
        LoggedInClient c(program.Port());
        ASSERT_TRUE(c.ok) << c.loginStatus;
        for (int32_t n = 1; n <= 50; ++n) {
            ASSERT_GE(AddPatient(c, -n), 0);
            saved.insert(-n);
        }
        ASSERT_EQ(c.Request(kFullBackupCode, RequestData().Byte(0))->status, 0) << program.Output();
        for (int32_t n = 51; n <= 100; ++n) {
            ASSERT_GE(AddPatient(c, -n), 0);
            saved.insert(-n);
        }
    }
    program.Kill();
    // The state byte of the header says the file cannot be used.
    {
        std::fstream data(program.DataFile(), std::ios::in | std::ios::out | std::ios::binary);
        data.seekp(4);
        data.put(char(1));
    }
    ASSERT_NE(program.Start({"Q7_BACKUP_CLOCK=" + clock}), 0) << program.Output();
    ASSERT_TRUE(program.Stop().has_value()) << program.Output();
    EXPECT_NE(program.Output().find("the damaged data file was replaced by its last backup"), std::string::npos)
        << program.Output();
    const std::set<int32_t> numbers = NumbersOf(program.Database());
    EXPECT_TRUE(Missing(saved, numbers).empty()) << Missing(saved, numbers).size();
    EXPECT_EQ(numbers.size(), size_t(kInitialPatients) + saved.size());
}

// A stop signal while a backup runs and nobody can be asked: the backup is
// cancelled (no file of its set stays, the log is put back whole) and the
// server stops cleanly.
TEST_F(Q7ServerBackup, AStopSignalDuringABackupCancelsItAndTheServerStops) {
    // The backup is due at the start; its start method says it runs, then
    // holds the backup until the test has seen the stop reach it, so the stop
    // always comes mid-backup however slow the machine.
    const std::string running = (folder.parent_path() / "running").string();
    const std::string gate = (folder.parent_path() / "gate").string();
    ASSERT_TRUE(served_clinic::OpenServedClinic(program.Database()));
    DatabaseLayout layout;
    layout.databaseMethods = {{kBackupStartMethodKind, "Create folder(\"" + running +
                                                           "\")\n$n:=0\nRepeat\nDelay process(Current process;2)\n"
                                                           "$n:=$n+1\nUntil ((Test path name(\"" +
                                                           gate + "\")=1) | ($n>1500))\n$0:=0\n"}};
    database_detail::StoreDatabaseMethods(layout);
    const uint32_t part = backup::DatabaseLogPartNumber();
    served_clinic::CloseServedClinic();
    WriteClock(clock, VDateRecord{18, 12, 2026}, 12 * 3600 + 5);
    ASSERT_NE(program.Start({"Q7_BACKUP_CLOCK=" + clock}), 0) << program.Output();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!std::filesystem::exists(running) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(std::filesystem::exists(running)) << program.Output();
    program.Signal(SIGTERM);
    EXPECT_TRUE(program.WaitForLine("the running backup is cancelled for the quit", Ms(30000))) << program.Output();
    std::ofstream(gate) << "go";
    const auto stopped = program.Stop();
    ASSERT_TRUE(stopped.has_value()) << program.Output();
    EXPECT_EQ(*stopped, 0) << program.Output();
    EXPECT_NE(program.Output().find("the running backup is cancelled for the quit"), std::string::npos)
        << program.Output();
    EXPECT_FALSE(std::filesystem::exists(ArchiveOfSet(1)));
    backup::LogFileHeader header;
    ASSERT_EQ(backup::ReadLogHeader(log, &header), 0);
    EXPECT_EQ(header.logPartNumber, part);
    EXPECT_FALSE(std::filesystem::exists(folder / ".q7backup" / "Clinic.Q7L"));
}

// A method's quit while a backup runs, headless, is refused: the alert's
// text ('STR#' 209 item 4) is logged, the backup ends whole and the server
// goes on serving; only a stop signal stops it (above).
TEST_F(Q7ServerBackup, AMethodsQuitDuringABackupIsRefusedWithTheAlertAndTheServerServesOn) {
    const std::string running = (folder.parent_path() / "running").string();
    const std::string gate = (folder.parent_path() / "gate").string();
    const std::string ended = (folder.parent_path() / "ended").string();
    ASSERT_TRUE(served_clinic::OpenServedClinic(program.Database()));
    DatabaseLayout layout;
    // The backup's start method asks the server to quit, then holds the
    // backup until the test has seen the refusal; the end method tells a
    // backup that ended whole.
    layout.databaseMethods = {{kBackupStartMethodKind, "Create folder(\"" + running +
                                                           "\")\nQuit server(0)\n$n:=0\nRepeat\n"
                                                           "Delay process(Current process;2)\n$n:=$n+1\n"
                                                           "Until ((Test path name(\"" +
                                                           gate + "\")=1) | ($n>1500))\n$0:=0\n"},
                              {kBackupEndMethodKind, "If ($1=0)\nCreate folder(\"" + ended + "\")\nEnd if\n"}};
    database_detail::StoreDatabaseMethods(layout);
    served_clinic::CloseServedClinic();
    WriteClock(clock, VDateRecord{18, 12, 2026}, 12 * 3600 + 5);
    ASSERT_NE(program.Start({"Q7_BACKUP_CLOCK=" + clock}), 0) << program.Output();
    EXPECT_TRUE(program.WaitForLine("quitting (asked by a method)", Ms(30000))) << program.Output();
    EXPECT_TRUE(program.WaitForLine("The server cannot quit while a backup is running.", Ms(30000)))
        << program.Output();
    std::ofstream(gate) << "go";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!std::filesystem::exists(ended) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(std::filesystem::exists(ended)) << program.Output();
    EXPECT_TRUE(std::filesystem::exists(ArchiveOfSet(1))) << program.Output();
    // Still serving: a new client gets in, which a quit in progress refuses.
    LoggedInClient client(program.Port());
    EXPECT_TRUE(client.ok) << client.loginStatus << program.Output();
    const auto stopped = program.Stop();
    ASSERT_TRUE(stopped.has_value()) << program.Output();
    EXPECT_EQ(*stopped, 0) << program.Output();
}

// The backup command's refusals reach the method that ran it on the real
// program: inside a transaction it gives 1404 and OK 0; a start method
// answering 5 cancels the backup (1406, "Backup canceled by user." in the
// journal) and the end method receives 5; a second command while a backup
// runs gives -1 and OK 0, and the first goes on to its end.
TEST_F(Q7ServerBackup, TheBackupCommandsRefusalsReachTheMethodThatRanIt) {
    const std::string running = (folder.parent_path() / "running").string();
    ASSERT_TRUE(served_clinic::OpenServedClinic(program.Database()));
    DatabaseLayout layout;
    // The start method answers what the test set; answering 0 it says it
    // runs and holds the backup until the test opens the gate.
    layout.databaseMethods = {
        {kBackupStartMethodKind, "$0:=<>vStartAnswer\nIf ($0=0)\nCreate folder(\"" + running +
                                     "\")\n$n:=0\nRepeat\nDelay process(Current process;2)\n$n:=$n+1\n"
                                     "Until ((<>vGate=1) | ($n>1500))\nEnd if\n"},
        {kBackupEndMethodKind, "<>vEndHeard:=$1\n"}};
    // Each method tells OK (plus 10, so that 0 is not taken for unset) and
    // the last backup's status; the watcher stays so that the variables can
    // be read through it.
    auto backupThen = [](const std::string& name, const std::string& before, const std::string& after) {
        return before + "Backup\n<>v" + name + "OK:=OK+10\nBackup info(2;vS;vT)\n<>v" + name + "Status:=vS\n" + after +
               "<>v" + name + "Done:=1\n";
    };
    layout.projectMethods = {
        {"Watch", "<>vWatch:=0\n<>vStartAnswer:=0\n<>vGate:=0\n<>vEndHeard:=-1\nWhile (<>vWatch=0)\nDelay process(Current "
                  "process;6)\nEnd while\n"},
        {"InTransaction", backupThen("Tx", "Start transaction\n", "Cancel transaction\n")},
        {"Refused", backupThen("Refused", "", "")},
        {"First", backupThen("First", "", "")},
        {"Second", backupThen("Second", "", "")},
    };
    StartWatched(layout);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Value("vEndHeard", -1));

    ASSERT_GT(Launch("InTransaction"), 0);
    ASSERT_TRUE(Value("vTxDone", 1)) << program.Output();
    EXPECT_TRUE(Value("vTxOK", 10));
    EXPECT_TRUE(Value("vTxStatus", 1404));

    ASSERT_TRUE(Set("vStartAnswer", 5));
    ASSERT_GT(Launch("Refused"), 0);
    ASSERT_TRUE(Value("vRefusedDone", 1)) << program.Output();
    EXPECT_TRUE(Value("vRefusedOK", 10));
    EXPECT_TRUE(Value("vRefusedStatus", 1406));
    EXPECT_TRUE(Value("vEndHeard", 5));
    const std::string journal = JournalText(folder);
    EXPECT_NE(journal.find("Backup canceled by user."), std::string::npos) << journal;
    EXPECT_FALSE(std::filesystem::exists(ArchiveOfSet(1)));

    ASSERT_TRUE(Set("vStartAnswer", 0));
    ASSERT_GT(Launch("First"), 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!std::filesystem::exists(running) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(std::filesystem::exists(running)) << program.Output();
    ASSERT_GT(Launch("Second"), 0);
    ASSERT_TRUE(Value("vSecondDone", 1)) << program.Output();
    EXPECT_TRUE(Value("vSecondOK", 10));
    EXPECT_TRUE(Value("vSecondStatus", -1));
    ASSERT_TRUE(Set("vGate", 1));
    ASSERT_TRUE(Value("vFirstDone", 1)) << program.Output();
    EXPECT_TRUE(Value("vFirstOK", 11));
    EXPECT_TRUE(Value("vFirstStatus", 0));
    EXPECT_TRUE(Value("vEndHeard", 0));
    EXPECT_EQ(CurrentSet(*admin), 1);
    EXPECT_TRUE(std::filesystem::exists(ArchiveOfSet(1)));
    EXPECT_TRUE(Set("vWatch", 1));
}

// A destination that cannot be made (the start method puts a document where
// its folder was, after the settings were checked): the command gives 1407
// and OK 0, the journal names the folder, the set stays and the end method
// hears 1407.
TEST_F(Q7ServerBackup, AnUncreatableDestinationEndsTheBackupWith1407AndNamesTheFolder) {
    const std::string gone = (folder.parent_path() / "gone").string();
    const std::string destination = gone + "/backups/";
    std::filesystem::create_directories(destination);
    ASSERT_TRUE(served_clinic::OpenServedClinic(program.Database()));
    backup::BackupSettings* s = backup::TheBackupSettings();
    ASSERT_NE(s, nullptr);
    s->destinationFolder = destination;
    ASSERT_EQ(backup::TheBackupPref()->WriteSettings(), 0);
    DatabaseLayout layout;
    layout.databaseMethods = {
        {kBackupStartMethodKind, "Delete folder(\"" + gone + "/backups\")\nDelete folder(\"" + gone +
                                     "\")\nvDoc:=Create document(\"" + gone + "\")\nClose document(vDoc)\n$0:=0\n"},
        {kBackupEndMethodKind, "<>vEndHeard:=$1\n"}};
    layout.projectMethods = {
        {"Watch", "<>vWatch:=0\n<>vEndHeard:=-1\nWhile (<>vWatch=0)\nDelay process(Current process;6)\nEnd while\n"},
        {"Run", "Backup\n<>vRunOK:=OK+10\nBackup info(2;vS;vT)\n<>vRunStatus:=vS\n<>vRunDone:=1\n"},
    };
    StartWatched(layout);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Value("vEndHeard", -1));
    ASSERT_GT(Launch("Run"), 0);
    ASSERT_TRUE(Value("vRunDone", 1)) << program.Output();
    EXPECT_TRUE(Value("vRunOK", 10));
    EXPECT_TRUE(Value("vRunStatus", 1407));
    EXPECT_TRUE(Value("vEndHeard", 1407));
    EXPECT_TRUE(std::filesystem::is_regular_file(gone));
    const std::string journal = JournalText(folder);
    EXPECT_NE(journal.find("Destination folder can not be created : " + destination), std::string::npos) << journal;
    EXPECT_EQ(CurrentSet(*admin), 0);
    EXPECT_TRUE(Set("vWatch", 1));
}

// A scheduled backup that keeps failing (a transaction stays open and none
// is waited for) is tried again after 60 s of the injected clock, three
// times in all; then it ends with 1401, the scheduler stopped and the
// journal telling why.
TEST_F(Q7ServerBackup, AScheduledBackupThatKeepsFailingIsTriedThreeTimesThenTheSchedulerStops) {
    ASSERT_TRUE(served_clinic::OpenServedClinic(program.Database()));
    backup::BackupSettings* s = backup::TheBackupSettings();
    ASSERT_NE(s, nullptr);
    s->retryAfter = 60;
    s->abortIfBackupFail = true;
    s->retryCountBeforeAbort = 3;
    s->retryAtNextScheduledDate = false;
    s->waitForEndOfTransaction = false;
    s->transactionTimeout = 0;
    ASSERT_EQ(backup::TheBackupPref()->WriteSettings(), 0);
    DatabaseLayout layout;
    layout.databaseMethods = {{kBackupStartMethodKind, "<>vStarts:=<>vStarts+1\n$0:=0\n"}};
    layout.projectMethods = {
        {"Watch", "<>vWatch:=0\n<>vStarts:=0\n<>vTxGo:=0\nWhile (<>vWatch=0)\nDelay process(Current process;6)\nEnd "
                  "while\n"},
        {"HoldTransaction", "Start transaction\n<>vInTx:=1\nWhile (<>vTxGo=0)\nDelay process(Current process;6)\nEnd "
                            "while\nCancel transaction\n"},
        // The status once the last attempt has ended (it is told after the
        // start method ran).
        {"Status", "$n:=0\nRepeat\nBackup info(2;vS;vT)\nDelay process(Current process;2)\n$n:=$n+1\nUntil ((vS=1401) | "
                   "($n>1500))\n<>vStatus:=vS\n"},
    };
    StartWatched(layout);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Value("vStarts", 0));
    ASSERT_GT(Launch("HoldTransaction"), 0);
    ASSERT_TRUE(Value("vInTx", 1)) << program.Output();

    const int32_t noon = 12 * 3600;
    WriteClock(clock, VDateRecord{18, 12, 2026}, noon + 5);
    ASSERT_TRUE(Value("vStarts", 1)) << program.Output();
    WriteClock(clock, VDateRecord{18, 12, 2026}, noon + 5 + 60);
    ASSERT_TRUE(Value("vStarts", 2)) << program.Output();
    WriteClock(clock, VDateRecord{18, 12, 2026}, noon + 5 + 120);
    ASSERT_TRUE(Value("vStarts", 3)) << program.Output();
    ASSERT_GT(Launch("Status"), 0);
    EXPECT_TRUE(Value("vStatus", 1401));
    const std::string journal = JournalText(folder);
    EXPECT_NE(journal.find("*** The number of backup try is reached, the backup scheduler is stopped."),
              std::string::npos)
        << journal;
    EXPECT_NE(journal.find("Process with transactions are running. The backup can not be started."), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(ArchiveOfSet(1)));
    EXPECT_TRUE(Set("vTxGo", 1));
    EXPECT_TRUE(Set("vWatch", 1));
}

}  // namespace q7server_backup_load
