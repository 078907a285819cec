// The debug log's gate inside a plug-in's form-dialog context: while the
// process runs there nothing is written, not even the file's opening;
// outside it the same trace writes its line. What the file holds while a
// command runs, after its end, and when the program hangs, is killed or
// crashes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "database/opening/OpenDatabase.h"
#include "design/debugger/MethodFrames.h"
#include "engine/process/Scheduler.h"
#include "language/values/CommandLookups.h"
#include "platform/toolbox/Memory.h"
#include "server/DebugLog.h"
#include "server/SystemStart.h"
#include "tests/support/MethodRunner.h"
#include "tests/support/ServedClinic.h"
#include "tests/support/TempFolder.h"

namespace debug_log_test {
namespace {

using namespace method_runner;

size_t CountOf(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// A served clinic opened by the real start-up, processes to run in and the
// debug log's path beside the structure; closed with the test.
class OpenedClinic {
public:
    explicit OpenedClinic(const char* folder) : fFolder{folder} {}
    ~OpenedClinic() {
        if (!fProcesses) return;
        opening::CloseOpenedDatabase();
        ResetSystem();
    }
    OpenedClinic(const OpenedClinic&) = delete;
    OpenedClinic& operator=(const OpenedClinic&) = delete;

    // False when the clinic could not be made or opened.
    bool Open() {
        const std::string database = served_clinic::MakeServedClinic(fFolder.Path());
        if (database.empty()) return false;
        fHarness.emplace();
        fProcesses.emplace(*fHarness);
        if (!StartSystem() || opening::OpenDatabase(database) != 0) return false;
        fLogPath = (std::filesystem::path(database).parent_path() / shell::kDebugLogName).string();
        return true;
    }
    Processes& processes() { return *fProcesses; }
    const std::string& LogPath() const { return fLogPath; }

private:
    TempFolder fFolder;
    std::optional<ProcessHarness> fHarness;
    std::optional<Processes> fProcesses;
    std::string fLogPath;
};

TEST(DebugLogGate, NothingIsLoggedInsideAPluginsFormDialogContext) {
    OpenedClinic clinic("debuglog");
    ASSERT_TRUE(clinic.Open());
    const std::string& path = clinic.LogPath();
    Processes& processes = clinic.processes();
    processes.Run([&path] {
        taskuser* record = CurrentProcessRecord();
        ASSERT_NE(record, nullptr);
        // As entering a plug-in's form-dialog context sets it.
        record->savedRunFlags[1] = 1;
        shell::DebugLogSetLevel(1);
        EXPECT_FALSE(shell::DebugLogEnsureOpen());
        shell::TraceCommandBegin(1);
        shell::TraceEngineCallEnd();
        shell::TraceOnErrCallBegin();
        shell::TraceOnErrCallEnd();
        EXPECT_FALSE(std::filesystem::exists(path));
        record->savedRunFlags[1] = 0;
        EXPECT_TRUE(shell::DebugLogEnsureOpen());
        shell::TraceCommandBegin(1);
        shell::TraceEngineCallEnd();
        shell::DebugLogStop();
    });
    std::ifstream in(path, std::ios::binary);
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(CountOf(log, "-- Startup on "), 1u) << log;
    EXPECT_EQ(CountOf(log, "\tcmd: "), 1u) << log;
    EXPECT_EQ(CountOf(log, "onErrCall"), 0u) << log;
}

std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The file once it ends with `end`, or as it is after five seconds.
std::string AwaitFileEnd(const std::string& path, const std::string& end) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::string log = FileText(path);
    while (!EndsWith(log, end) && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        log = FileText(path);
    }
    return log;
}

std::string CommandName(int16_t command) {
    uint8_t name[256] = {};
    lang::GetCommandName(command, name);
    return std::string(reinterpret_cast<const char*>(name + 1), name[0]);
}

// What a crash would find: each trace call returns with the line it began
// in the file, a command's line while the command runs, and a line begun
// while another was open with that one's end. An entry's end follows with
// the next line, or on its own once no line has come for a moment.
TEST(DebugLogEntries, EveryTraceLeavesItsLinesInTheFile) {
    OpenedClinic clinic("debuglogflush");
    ASSERT_TRUE(clinic.Open());
    const std::string& path = clinic.LogPath();
    Processes& processes = clinic.processes();
    processes.Run([&path] {
        shell::DebugLogSetLevel(1);
        std::string log = FileText(path);
        EXPECT_EQ(CountOf(log, "-- Startup on "), 1u) << log;
        EXPECT_TRUE(EndsWith(log, "] Log level: 1\r\n")) << log;
        shell::TraceCommandBegin(1);
        log = FileText(path);
        const size_t command = log.rfind("\tcmd: ");
        ASSERT_NE(command, std::string::npos) << log;
        EXPECT_EQ(log.find("\r\n", command), std::string::npos) << log;
        shell::TraceTriggerBegin(served_clinic::kPatients, 1);
        log = FileText(path);
        const size_t ended = log.find("\r\n", command);
        ASSERT_NE(ended, std::string::npos) << log;
        const size_t trigger = log.find("trigger: ", ended);
        ASSERT_NE(trigger, std::string::npos) << log;
        EXPECT_TRUE(EndsWith(log, ";1\r\n")) << log;
        EXPECT_EQ(log.find("\r\n", ended + 2), log.size() - 2) << log;
        shell::TraceTriggerEnd();
        log = AwaitFileEnd(path, "] end_trigger\r\n");
        EXPECT_TRUE(EndsWith(log, "] end_trigger\r\n")) << log;
        // A command's "." goes out with the next command's line.
        const std::string name = CommandName(1);
        shell::TraceCommandBegin(1);
        shell::TraceEngineCallEnd();
        shell::TraceCommandBegin(1);
        log = FileText(path);
        const size_t first = log.rfind("\tcmd: " + name + ".\r\n");
        ASSERT_NE(first, std::string::npos) << log;
        EXPECT_TRUE(EndsWith(log, "\tcmd: " + name)) << log;
        EXPECT_EQ(log.find("\tcmd: ", first + 1), log.size() - name.size() - 6) << log;
        shell::TraceEngineCallEnd();
        shell::DebugLogStop();
        EXPECT_TRUE(EndsWith(FileText(path), "\tcmd: " + name + ".\r\n")) << FileText(path);
    });
}

// The logger's own storage can run out when the log is first opened:
// nothing is written then, nothing fails, and a later trace opens it.
TEST(DebugLogEntries, ALoggerThatCannotBeMadeLogsNothingUntilItCanBe) {
    OpenedClinic clinic("debuglognomemory");
    ASSERT_TRUE(clinic.Open());
    const std::string& path = clinic.LogPath();
    clinic.processes().Run([&path] {
        {
            mac::FailAllAllocations(true);
            shell::DebugLogSetLevel(1);
            shell::TraceCommandBegin(1);
            shell::TraceEngineCallEnd();
            mac::FailAllAllocations(false);
        }
        EXPECT_FALSE(std::filesystem::exists(path) && !FileText(path).empty()) << FileText(path);
        shell::TraceCommandBegin(1);
        shell::TraceEngineCallEnd();
        shell::DebugLogStop();
        EXPECT_EQ(CountOf(FileText(path), "-- Startup on "), 1u) << FileText(path);
        EXPECT_NE(FileText(path).find("\tcmd: " + CommandName(1) + ".\r\n"), std::string::npos) << FileText(path);
    });
}

// A child process logs a command and then hangs (and is killed with
// SIGKILL), aborts or faults, with the command still running or ended: the
// command's line is in the file from its start, its "." once it ended, and
// nothing else follows (no zeros, no second copy).
TEST(DebugLogEntries, ACommandsLineOutlivesAHangAKillAndACrash) {
    enum class Last { kHangAndKill, kAbort, kFault };
    struct Case {
        const char* what;
        bool ended;
        Last last;
    };
    const Case cases[] = {
        {"running, killed", false, Last::kHangAndKill}, {"ended, killed while hanging", true, Last::kHangAndKill},
        {"running, aborted", false, Last::kAbort},      {"ended, aborted", true, Last::kAbort},
        {"ended, faulted", true, Last::kFault},
    };
    OpenedClinic clinic("debuglogkill");
    ASSERT_TRUE(clinic.Open());
    const std::string& path = clinic.LogPath();
    const std::string line = "\tcmd: " + CommandName(1);
    clinic.processes().Run([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            int ready[2];
            ASSERT_EQ(::pipe(ready), 0);
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                ::close(ready[0]);
                shell::DebugLogSetLevel(1);
                shell::TraceCommandBegin(1);
                if (c.ended) shell::TraceEngineCallEnd();
                const char byte = 1;
                if (::write(ready[1], &byte, 1) != 1) ::_exit(3);
                if (c.last == Last::kAbort) std::abort();
                // An illegal instruction: a sanitizer build leaves it to us.
                if (c.last == Last::kFault) ::raise(SIGILL);
                for (;;) ::pause();
            }
            ::close(ready[1]);
            char byte = 0;
            EXPECT_EQ(::read(ready[0], &byte, 1), 1);
            ::close(ready[0]);
            const std::string tail = c.ended ? line + ".\r\n" : line;
            if (c.last == Last::kHangAndKill) {
                // A hang after the end: the end reaches the file meanwhile.
                if (c.ended) {
                    EXPECT_TRUE(EndsWith(AwaitFileEnd(path, tail), tail));
                }
                ::kill(child, SIGKILL);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
            const std::string log = FileText(path);
            EXPECT_EQ(log.find('\0'), std::string::npos);
            EXPECT_TRUE(EndsWith(log, tail)) << log;
            EXPECT_EQ(log.find(line), log.rfind(line)) << log;
            EXPECT_NE(log.find("] Log level: 1\r\n"), std::string::npos) << log;
        }
    });
}

// The lines after the level line, each without its elapsed milliseconds,
// which must be a number.
std::vector<std::string> LinesAfterTheLevel(const std::string& log) {
    std::vector<std::string> lines;
    const size_t level = log.find("] Log level: 1\r\n");
    if (level == std::string::npos) return lines;
    std::istringstream in(log.substr(log.find('\n', level) + 1));
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t digits = line.find_first_not_of("0123456789");
        lines.push_back(digits == 0 || digits == std::string::npos || line[digits] != ' ' ? "no time: " + line
                                                                                          : line.substr(digits + 1));
    }
    return lines;
}

std::string ProcessMark() { return "[" + std::to_string(GetCurrentProcessNumber()) + "] "; }

void LogCommand(int16_t command = 1) {
    shell::TraceCommandBegin(command);
    shell::TraceEngineCallEnd();
}

// The descriptors a thread of this process holds, by what they name.
std::vector<std::string> DescriptorsOfThread(const std::string& tid) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/task/" + tid + "/fd", error))
        names.push_back(std::filesystem::read_symlink(fd.path(), error).string());
    return names;
}

// The threads of this process other than the caller whose descriptors are
// the log's alone.
int ThreadsHoldingOnly(const std::string& path) {
    const std::string self = std::to_string(::gettid());
    int threads = 0;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        const std::string tid = task.path().filename().string();
        if (tid == self) continue;
        const std::vector<std::string> names = DescriptorsOfThread(tid);
        if (names.size() == 1 && std::filesystem::equivalent(names[0], path, error)) ++threads;
    }
    return threads;
}

// The thread that writes waiting ends shares no descriptor table with the
// engine's (whose writes then count no references) and keeps nothing the
// program closes open: a pipe closed here reads as ended at once.
TEST(DebugLogEntries, TheEndsWatcherHoldsTheLogAlone) {
    OpenedClinic clinic("debuglogwatcher");
    ASSERT_TRUE(clinic.Open());
    const std::string& path = clinic.LogPath();
    clinic.processes().Run([&path] {
        int pipe[2];
        ASSERT_EQ(::pipe2(pipe, O_NONBLOCK | O_CLOEXEC), 0);
        shell::DebugLogSetLevel(1);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (ThreadsHoldingOnly(path) == 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(ThreadsHoldingOnly(path), 1);
        EXPECT_GT(DescriptorsOfThread(std::to_string(::gettid())).size(), 3u);
        ::close(pipe[1]);
        char byte = 0;
        EXPECT_EQ(::read(pipe[0], &byte, 1), 0);
        ::close(pipe[0]);
        LogCommand();
        shell::DebugLogStop();
    });
    EXPECT_NE(FileText(path).find("\tcmd: "), std::string::npos);
}

// Commands logged back to back while the watcher wakes again and again to
// write the end that waits: each line whole, once, in its place.
TEST(DebugLogEntries, LinesMadeWhileTheWatcherWritesStayWhole) {
    OpenedClinic clinic("debuglograce");
    ASSERT_TRUE(clinic.Open());
    const std::string& path = clinic.LogPath();
    constexpr int kCommands = 200000;
    std::string line;
    clinic.processes().Run([&] {
        line = ProcessMark() + "\tcmd: " + CommandName(1) + ".";
        shell::DebugLogSetLevel(1);
        for (int i = 0; i < kCommands; ++i) LogCommand();
        shell::DebugLogStop();
    });
    const std::vector<std::string> lines = LinesAfterTheLevel(FileText(path));
    ASSERT_EQ(lines.size(), size_t(kCommands));
    for (size_t i = 0; i < lines.size(); ++i) ASSERT_EQ(lines[i], line) << "line " << i;
}

// The monotonic clock's milliseconds, as the log reads them.
uint32_t ClockTick() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint32_t(uint64_t(now.tv_sec) * 1000u + uint64_t(now.tv_nsec) / 1000000u);
}

// Each line's time is the clock's when it was made, whether it follows the
// line before within the same millisecond or after a pause of a fraction of
// one or of several: between the clock read before and after its making.
TEST(DebugLogEntries, EachLineIsTimedByTheClock) {
    OpenedClinic clinic("debuglogtimes");
    ASSERT_TRUE(clinic.Open());
    const std::string& path = clinic.LogPath();
    // Microseconds before each line, in turn.
    constexpr int kPauses[] = {0, 0, 6000, 0, 150, 0, 400, 0, 0, 700, 950, 0, 1300, 0, 2500, 300, 0, 550};
    struct Bounds {
        int64_t least, most;
    };
    std::vector<Bounds> bounds;
    clinic.processes().Run([&] {
        const uint32_t before = ClockTick();
        shell::DebugLogSetLevel(1);
        const uint32_t after = ClockTick();
        for (int round = 0; round < 12; ++round)
            for (const int pause : kPauses) {
                if (pause > 0) std::this_thread::sleep_for(std::chrono::microseconds(pause));
                const uint32_t least = ClockTick();
                LogCommand();
                bounds.push_back({int64_t(least) - after, int64_t(ClockTick()) - before});
            }
        shell::DebugLogStop();
    });
    const std::string log = FileText(path);
    std::istringstream in(log.substr(log.find('\n', log.find("] Log level: 1\r\n")) + 1));
    size_t i = 0;
    for (std::string line; std::getline(in, line) && i < bounds.size(); ++i) {
        const int64_t elapsed = std::stoll(line);
        EXPECT_GE(elapsed, bounds[i].least) << "line " << i << ": " << line;
        EXPECT_LE(elapsed, bounds[i].most) << "line " << i << ": " << line;
    }
    EXPECT_EQ(i, bounds.size());
}

// A second process logging one command one frame deep while the first waits.
struct OtherProcess {
    static inline std::string mark;
    static inline bool done = false;
    static void Entry() {
        YieldAbsolute();
        mark = ProcessMark();
        debugger::PushProjectMethodFrame(1, 0);
        LogCommand();
        debugger::PopMethodFrame();
        done = true;
        EndCurrentProcess();
    }
};

// Lines made one after another, most within one millisecond, each begin
// with their own process, their own depth in the call chain and a tab only
// for a tab entry.
TEST(DebugLogEntries, EachLineShowsItsOwnProcessAndDepth) {
    OpenedClinic clinic("debuglogheads");
    ASSERT_TRUE(clinic.Open());
    const std::string& path = clinic.LogPath();
    const std::string command = "cmd: " + CommandName(1) + ".";
    std::vector<std::string> expected;
    clinic.processes().Run([&] {
        ASSERT_EQ(CurrentProcessRecord()->callChain, 0u);
        shell::DebugLogSetLevel(1);
        const std::string p = ProcessMark();
        LogCommand();
        debugger::PushProjectMethodFrame(1, 0);
        LogCommand();
        debugger::PushProjectMethodFrame(1, 0);
        LogCommand();
        OtherProcess::done = false;
        const uint8_t name[] = "\x05other";
        ASSERT_NE(LaunchProcess(&OtherProcess::Entry, -1, 1 << 20, name, false, kOrdinaryProcessKind), 0);
        while (!OtherProcess::done) YieldAbsolute();
        shell::TraceTriggerBegin(served_clinic::kPatients, 1);
        shell::TraceTriggerEnd();
        debugger::PopMethodFrame();
        LogCommand();
        debugger::PopMethodFrame();
        LogCommand();
        shell::DebugLogStop();
        ASSERT_NE(OtherProcess::mark, p);
        expected = {p + "\t" + command,
                    p + "\t(1) " + command,
                    p + "\t(2) " + command,
                    OtherProcess::mark + "\t(1) " + command,
                    p + "trigger: ",
                    p + "end_trigger",
                    p + "\t(1) " + command,
                    p + "\t" + command};
    });
    const std::string log = FileText(path);
    std::vector<std::string> lines = LinesAfterTheLevel(log);
    // The trigger's line ends with its table's name and event.
    if (lines.size() > 4 && lines[4].rfind(expected[4], 0) == 0) lines[4] = expected[4];
    EXPECT_EQ(lines, expected) << log;
}

// Each command's line names its own command, whether the line before named
// the same one or another, and by the list the engine names commands with
// when the line is made, though it was changed since the line before (here
// to one the program lacks, which names nothing).
TEST(DebugLogEntries, EachCommandLineNamesItsCommandByTheCurrentList) {
    OpenedClinic clinic("debuglognames");
    ASSERT_TRUE(clinic.Open());
    const std::string& path = clinic.LogPath();
    struct Step {
        int16_t command;
        int16_t list;
    };
    constexpr int16_t kMain = lang::kCommandNameList, kNone = 29999;
    const Step steps[] = {{1, kMain}, {1, kMain}, {2, kMain}, {1, kMain}, {1, kNone}, {2, kNone}, {1, kMain}};
    std::vector<std::string> expected;
    clinic.processes().Run([&] {
        const int16_t before = lang::CommandNameListId();
        lang::SetCommandNameListId(kNone);
        ASSERT_EQ(CommandName(1), "");
        lang::SetCommandNameListId(kMain);
        ASSERT_NE(CommandName(1), CommandName(2));
        shell::DebugLogSetLevel(1);
        for (const Step& step : steps) {
            lang::SetCommandNameListId(step.list);
            LogCommand(step.command);
            expected.push_back(ProcessMark() + "\tcmd: " + CommandName(step.command) + ".");
        }
        shell::DebugLogStop();
        lang::SetCommandNameListId(before);
    });
    EXPECT_EQ(LinesAfterTheLevel(FileText(path)), expected) << FileText(path);
}

// A URL is what a browser sent: its entry holds at most 4 KB of it, on a
// line of its own, and its end on the next.
TEST(DebugLogEntries, AWebEntryIsBoundedAndEndsOnItsLine) {
    OpenedClinic clinic("debuglogweb");
    ASSERT_TRUE(clinic.Open());
    const std::string& path = clinic.LogPath();
    Processes& processes = clinic.processes();
    processes.Run([] {
        shell::DebugLogSetLevel(1);
        shell::TraceWebUrlBegin("/" + std::string(10000, 'u'));
        shell::TraceWebUrlEnd();
        shell::DebugLogStop();
    });
    std::ifstream in(path, std::ios::binary);
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t at = log.find("webUrl: /");
    ASSERT_NE(at, std::string::npos) << log;
    const size_t end = log.find("\r\n", at);
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(end - at, std::string("webUrl: ").size() + 4096) << log.substr(at, 80);
    EXPECT_EQ(log.find("] end_webUrl\r\n", end), log.find("] ", end + 2)) << log.substr(end, 80);
}

}  // namespace
}  // namespace debug_log_test
