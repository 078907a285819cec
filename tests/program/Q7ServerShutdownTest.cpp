// How the q7server program quits under connected clients: a stop signal
// raises the quit request; with Q7_QUIT_TIMEOUT minutes the clients hear
// the countdown ahead of their next replies and are still served (a backup
// they ask for is refused and none starts), a new connection is refused, a
// second signal changes nothing, and the program ends cleanly once the last
// client has left; a delay of ten minutes counts down every 1,200 ticks of
// the program's clock (set ahead through Q7_TICK_CLOCK) and ends when it is
// over; waiting (-1) announces nothing and ends with the last client too.
// A quit of no minutes under connected clients tells them 0 seconds, runs
// the shutdown method once and leaves the data file closed with every stored record; a
// shutdown method that never returns is ended after 600 ticks and the
// program's exit status says so.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/program/ProgramDatabase.h"
#include "tests/program/ProgramRunner.h"
#include "tests/program/ServedProgram.h"
#include "tests/support/ClientLink.h"
#include "tests/support/ClientRecordRequests.h"

// A namespace of its own: the tests of this folder compile in one batch.
namespace q7server_shutdown {

using namespace program_test;
using namespace test_client;

constexpr Ms kWithin{20000};
constexpr int16_t kFullBackupRequestCode = 112;
constexpr int16_t kShuttingDownStatus = -9962;

// The header's flags word of a structure file: bit 0 while a writer has it open.
uint32_t OpenMarkOf(const std::string& structure) {
    std::ifstream in(structure, std::ios::binary);
    uint8_t b[24] = {};
    if (!in.read(reinterpret_cast<char*>(b), sizeof b)) return 0xFFFFFFFF;
    return uint32_t(b[20]) | uint32_t(b[21]) << 8 | uint32_t(b[22]) << 16 | uint32_t(b[23]) << 24;
}

// Sets the clock of a program started with Q7_TICK_CLOCK=file that many
// ticks ahead of the system's (written whole, then put in place, so the
// program never reads half of it).
void SetClockAhead(const std::string& file, uint64_t ticks) {
    const std::string next = file + ".next";
    std::ofstream(next) << ticks << "\n";
    std::filesystem::rename(next, file);
}

// A client logged in on its own connection.
struct Client {
    explicit Client(uint16_t port) : connection(port, 5000), session(connection, 1) {
        if (!connection.ok || !session.Open() || session.ReadAdmission() != std::optional<int16_t>(-1)) return;
        const auto login = session.Identify(PlaceholderUser(), Pascal(""));
        ok = login && login->status == 0;
    }
    // The shutdown notices (kind 4) ahead of one answered request.
    std::optional<std::vector<int32_t>> AskTableCount() {
        const auto reply = session.Request(51);
        if (!reply || reply->status != 0) return std::nullopt;
        std::vector<int32_t> seconds;
        for (const Notice& n : reply->notices)
            if (n.kind == 4) seconds.push_back(n.value);
        return seconds;
    }
    TransportConnection connection;
    ClientSession session;
    bool ok = false;
};

class ServerUnderClients : public ::testing::Test {
protected:
    void Start(const std::string& quitTimeout) {
        ASSERT_TRUE(InstallProgram(fFolder.Join("bin")));
        std::filesystem::create_directories(fFolder.Join("var"));
        MoveClock(0);
        fServer = std::make_unique<RunningProgram>(
            fFolder.Join("bin"), std::vector<std::string>{fFolder.Join("var/Shutdown.Q7B")},
            std::vector<std::string>{"Q7_SERVER_ADDRESS=127.0.0.1", "Q7_SERVER_PORT=0",
                                     "Q7_QUIT_TIMEOUT=" + quitTimeout, "Q7_TICK_CLOCK=" + fClock});
        ASSERT_TRUE(fServer->WaitForLine("ready:", kWithin)) << fServer->Output();
        fPort = ReadyPortIn(fServer->Output());
        ASSERT_NE(fPort, 0);
    }

    // Sets the program's clock ahead by that many ticks more.
    void MoveClock(uint64_t ticks) { SetClockAhead(fClock, fClockTicks += ticks); }

    ScratchFolder fFolder{"q7server-shutdown"};
    std::string fClock = fFolder.Join("ticks");
    uint64_t fClockTicks = 0;
    std::unique_ptr<RunningProgram> fServer;
    uint16_t fPort = 0;
};

// The files under a folder, by their paths within it.
std::set<std::string> FilesUnder(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
        names.insert(std::filesystem::relative(e.path(), folder).string());
    return names;
}

// The first notice a client's requests carry after the stop, asking until
// one comes (the quit is taken at the server's next pass).
std::optional<int32_t> FirstNotice(Client& client) {
    const auto until = std::chrono::steady_clock::now() + kWithin;
    while (std::chrono::steady_clock::now() < until) {
        const auto seconds = client.AskTableCount();
        if (!seconds) return std::nullopt;
        if (!seconds->empty()) return seconds->front();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
}

TEST_F(ServerUnderClients, ACountdownIsAnnouncedAndTheProgramEndsWhenTheLastClientLeaves) {
    Start("1");
    auto first = std::make_unique<Client>(fPort);
    auto second = std::make_unique<Client>(fPort);
    ASSERT_TRUE(first->ok && second->ok);
    fServer->Signal(SIGTERM);
    // A minute announced: 60 seconds or just under, to each client.
    for (Client* client : {first.get(), second.get()}) {
        const std::optional<int32_t> seconds = FirstNotice(*client);
        ASSERT_TRUE(seconds.has_value()) << fServer->Output();
        EXPECT_GT(*seconds, 50);
        EXPECT_LE(*seconds, 60);
        // Served during the countdown; the notice came once.
        const auto again = client->AskTableCount();
        ASSERT_TRUE(again.has_value());
        EXPECT_TRUE(again->empty());
    }
    // A backup asked for during the countdown is refused, and none starts
    // (a backup answers only once it has run).
    const std::set<std::string> files = FilesUnder(fFolder.Join("var"));
    const auto backup = first->session.Request(kFullBackupRequestCode);
    ASSERT_TRUE(backup.has_value()) << fServer->Output();
    EXPECT_EQ(backup->status, kShuttingDownStatus);
    EXPECT_TRUE(backup->data.empty());
    EXPECT_EQ(FilesUnder(fFolder.Join("var")), files);
    // Nobody new gets in, and a second signal changes nothing.
    TransportConnection late(fPort, 5000);
    EXPECT_FALSE(late.ok);
    fServer->Signal(SIGINT);
    first.reset();
    EXPECT_TRUE(second->AskTableCount().has_value()) << fServer->Output();
    EXPECT_FALSE(fServer->WaitForExit(Ms(300)).has_value());
    second.reset();
    EXPECT_EQ(fServer->WaitForExit(kWithin), std::optional<int>(0)) << fServer->Output();
    EXPECT_NE(fServer->Output().find("stopped"), std::string::npos) << fServer->Output();
    // Closed cleanly: the next start opens it as it is.
    EXPECT_EQ(OpenMarkOf(fFolder.Join("var/Shutdown.Q7B")), 0u);
}

// Ten minutes: 600 seconds at once, then a notice every 1,200 ticks of the
// program's clock with the seconds left; the client is served and nobody
// new gets in meanwhile, and the program ends once the delay is over,
// though the client is still connected.
TEST_F(ServerUnderClients, ADelayOfTenMinutesCountsDownEvery1200TicksAndEndsWhenItIsOver) {
    Start("10");
    Client client(fPort);
    ASSERT_TRUE(client.ok);
    fServer->Signal(SIGTERM);
    const auto signalled = std::chrono::steady_clock::now();
    const std::optional<int32_t> first = FirstNotice(client);
    ASSERT_TRUE(first.has_value()) << fServer->Output();
    EXPECT_GE(*first, 599);  // the tick the countdown came in may have begun
    EXPECT_LE(*first, 600);
    // Less than 1,200 ticks on: served, nothing more told.
    MoveClock(1100);
    for (int i = 0; i < 3; ++i) {
        const auto none = client.AskTableCount();
        ASSERT_TRUE(none.has_value()) << fServer->Output();
        EXPECT_TRUE(none->empty());
    }
    for (const int32_t moved : {1300, 2600}) {
        MoveClock(moved - (moved == 1300 ? 1100 : 1300));
        const std::optional<int32_t> next = FirstNotice(client);
        ASSERT_TRUE(next.has_value()) << fServer->Output();
        // The seconds left when it was told: the moves, the real time gone
        // by and at most one countdown's 300 ticks later.
        const int32_t gone = int32_t(std::chrono::duration_cast<std::chrono::seconds>(
                                         std::chrono::steady_clock::now() - signalled).count());
        EXPECT_LE(*next, 600 - moved / 60);
        EXPECT_GE(*next, 600 - moved / 60 - gone - 6);
    }
    TransportConnection late(fPort, 5000);
    EXPECT_FALSE(late.ok);
    EXPECT_FALSE(fServer->WaitForExit(Ms(100)).has_value());
    // Past the delay: the program quits with the client still there.
    MoveClock(10 * 3600);
    EXPECT_EQ(fServer->WaitForExit(kWithin), std::optional<int>(0)) << fServer->Output();
    EXPECT_FALSE(client.AskTableCount().has_value());
    EXPECT_EQ(OpenMarkOf(fFolder.Join("var/Shutdown.Q7B")), 0u);
}

TEST_F(ServerUnderClients, WaitingForTheClientsAnnouncesNothingAndEndsWithTheLast) {
    Start("-1");
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(std::make_unique<Client>(fPort));
        ASSERT_TRUE(clients.back()->ok);
    }
    fServer->Signal(SIGTERM);
    while (!clients.empty()) {
        // Each one still served, with no countdown, while others remain.
        for (auto& client : clients) {
            const auto seconds = client->AskTableCount();
            ASSERT_TRUE(seconds.has_value()) << fServer->Output();
            EXPECT_TRUE(seconds->empty());
        }
        EXPECT_FALSE(fServer->WaitForExit(Ms(200)).has_value()) << fServer->Output();
        clients.pop_back();
    }
    EXPECT_EQ(fServer->WaitForExit(kWithin), std::optional<int>(0)) << fServer->Output();
}

// The served clinic with a shutdown method; the file it appends to.
class ServedWithShutdownMethod : public ::testing::Test {
protected:
    void Make(const std::string& method) {
        ASSERT_TRUE(fProgram.Made());
        ASSERT_TRUE(served_clinic::OpenServedClinic(fProgram.Database()));
        DatabaseLayout layout;
        layout.databaseMethods = {{kShutdownMethodKind, method}};
        database_detail::StoreDatabaseMethods(layout);
        served_clinic::CloseServedClinic();
        std::ofstream(fRuns).flush();
        SetClockAhead(fClock, 0);
    }
    // What the shutdown method wrote: one "ran" a run.
    std::string Runs() const {
        std::ifstream in(fRuns);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // The data file's closing state (0: closed cleanly).
    int ClosingState() const {
        const std::vector<uint8_t> bytes = FileBytes(fProgram.DataFile());
        return bytes.size() > 4 ? bytes[4] : -1;
    }

    static constexpr int16_t kShutdownMethodKind = 4;
    ServedProgram fProgram{"q7server-shutdown-method"};
    std::string fRuns = fProgram.Folder().Join("runs.txt");
    std::string fClock = fProgram.Folder().Join("ticks");
    std::string fAppendRun = "vDoc:=Append document(\"" + fRuns + "\")\nSend packet(vDoc;\"ran\")\nClose document(vDoc)\n";
};

TEST_F(ServedWithShutdownMethod, AQuitOfNoMinutesUnderClientsRunsTheMethodOnceAndClosesTheDataWhole) {
    Make(fAppendRun);
    const uint16_t port = fProgram.Start({"Q7_QUIT_TIMEOUT=0"});
    ASSERT_NE(port, 0) << fProgram.Output();
    Client first(port), second(port);
    ASSERT_TRUE(first.ok && second.ok);
    int32_t stored = 0;
    for (int32_t i = 0; i < 40; ++i) {
        Client& c = i % 2 ? second : first;
        const auto r = c.session.Request(kNewRecordCode, FieldValues(served_clinic::kPatients)
                                                             .Alpha(served_clinic::kName, "Q" + std::to_string(i))
                                                             .LongInteger(served_clinic::kNumber, i));
        ASSERT_TRUE(r && r->status == 0) << fProgram.Output();
        ++stored;
    }
    // Both hear that the server quits in 0 seconds (the final steps wait
    // for the end of the pass), and stay connected: no minutes means the
    // server does not wait for them.
    fProgram.Signal(SIGTERM);
    EXPECT_EQ(FirstNotice(first), std::optional<int32_t>(0)) << fProgram.Output();
    EXPECT_EQ(FirstNotice(second), std::optional<int32_t>(0)) << fProgram.Output();
    const std::optional<int> status = fProgram.Stop();
    EXPECT_EQ(status, std::optional<int>(0)) << fProgram.Output();
    EXPECT_EQ(Runs(), "ran");
    EXPECT_EQ(ClosingState(), 0);
    // The next start opens it as it is, every record there.
    const uint16_t again = fProgram.Start();
    ASSERT_NE(again, 0) << fProgram.Output();
    LoggedInClient reader(again);
    ASSERT_TRUE(reader.ok);
    const auto count = reader.Request(kRecordCountCode, TableOnly(served_clinic::kPatients));
    ASSERT_TRUE(count && count->status == 0);
    EXPECT_EQ(ReadLongAnswer(*count), std::optional<int32_t>(stored));
}

// A shutdown method that never returns holds the quit 600 ticks of the
// program's clock (set ahead by the test), then it is ended, the data file
// is still closed cleanly and the exit status is not 0.
TEST_F(ServedWithShutdownMethod, AMethodThatNeverReturnsIsEndedAfter600TicksAndTheStatusSaysSo) {
    Make(fAppendRun + "While (1=1)\nDelay process(Current process;6)\nEnd while\n");
    const uint16_t port = fProgram.Start({"Q7_QUIT_TIMEOUT=0", "Q7_TICK_CLOCK=" + fClock});
    ASSERT_NE(port, 0) << fProgram.Output();
    // The index the first start builds is done, so only the method holds
    // the final steps.
    ASSERT_TRUE(fProgram.WaitForLine("is built", kWithin)) << fProgram.Output();
    fProgram.Signal(SIGTERM);
    const auto until = std::chrono::steady_clock::now() + kWithin;
    while (Runs().empty() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(Runs(), "ran") << fProgram.Output();
    // 400 ticks into the method's run: still waited for.
    SetClockAhead(fClock, 400);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(fProgram.Output().find("ended by force"), std::string::npos) << fProgram.Output();
    // Past 600: ended, and the program with it.
    SetClockAhead(fClock, 700);
    const std::optional<int> status = fProgram.Stop();
    ASSERT_TRUE(status.has_value()) << fProgram.Output();
    EXPECT_NE(*status, 0);
    EXPECT_EQ(Runs(), "ran");
    EXPECT_NE(fProgram.Output().find("the shutdown method did not end within 600 ticks and was ended by force"),
              std::string::npos)
        << fProgram.Output();
    // Ended once: the server's stop gives it no second grace.
    EXPECT_EQ(fProgram.Output().find("still running"), std::string::npos) << fProgram.Output();
    EXPECT_EQ(ClosingState(), 0);
}

}  // namespace q7server_shutdown
