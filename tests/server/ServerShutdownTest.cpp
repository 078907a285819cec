// The server's shutdown over a real server on 127.0.0.1, run by the
// server-window process: the engine's 'QUIT' command with its minutes,
// the countdown notices (the clock moved on where its rules would make the
// test slow), connections refused during the countdown and accepted again
// after a cancel, the shutdown method run once and bounded; and the quit
// dialog's choice between disconnecting after a delay and waiting.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/cache/CacheProcess.h"
#include "engine/process/ProcessEvents.h"
#include "engine/process/SchedulerControl.h"
#include "engine/resources/PseudoResManager.h"
#include "language/values/FormDialogs.h"
#include "language/values/DialogVariables.h"
#include "server/ClientTable.h"
#include "server/DialogAvailability.h"
#include "server/ServerMain.h"
#include "platform/toolbox/DebugMessage.h"
#include "server/ServerWindow.h"
#include "server/ServerWindowState.h"
#include "tests/server/ServerDriver.h"
#include "tests/support/ClientLink.h"
#include "tests/support/DialogFixtures.h"

namespace {

using namespace test_client;
using spine_test::ServerDriver;

constexpr uint32_t kQuit = 0x51554954;  // 'QUIT'
constexpr const char* kBackupAlertText = "cannot quit while a backup is running";

// The scheduler's clock (milliseconds): real time, plus the ticks the test
// moved it on by.
// A slowed clock runs a hundred times slower than real time, so that only
// the test's moves make the server's own waits run out.
std::atomic<uint64_t> gClockShift{0};
std::atomic<bool> gClockSlowed{false};
uint64_t gClockBase = 0;
uint64_t RealMs() {
    return uint64_t(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}
uint64_t ShiftedClock() {
    const uint64_t ms = RealMs();
    const uint64_t base = gClockSlowed.load() ? gClockBase + (ms - gClockBase) / 100 : ms;
    return base + gClockShift.load() * 1000 / 60;
}

std::atomic<int32_t> gShutdownMethodRuns{0};
std::atomic<bool> gShutdownMethodHangs{false};

// A client admitted and logged in on a connection of its own.
struct ShutdownClient {
    explicit ShutdownClient(uint16_t port) : connection(port, 5000), session(connection, 1) {
        if (!connection.ok || !session.Open() || session.ReadAdmission() != std::optional<int16_t>(-1)) return;
        const auto login = session.Identify(PlaceholderUser(), Pascal(""));
        ok = login && login->status == 0;
    }
    // The shutdown notices (kind 4) ahead of one answered request; none
    // when the connection failed.
    std::optional<std::vector<int32_t>> Ask() {
        const auto reply = session.Request(78);
        if (!reply) return std::nullopt;
        std::vector<int32_t> seconds;
        for (const Notice& n : reply->notices)
            if (n.kind == 4) seconds.push_back(n.value);
        return seconds;
    }
    // Asks until a notice comes; its value.
    std::optional<int32_t> NextNotice() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < until) {
            const auto seconds = Ask();
            if (!seconds) return std::nullopt;
            if (!seconds->empty()) return seconds->back();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return std::nullopt;
    }
    TransportConnection connection;
    ClientSession session;
    bool ok = false;
};

class ServerShutdown : public ::testing::Test {
protected:
    void SetUp() override {
        gClockShift = 0;
        gClockSlowed = false;
        gClockBase = RealMs();
        gShutdownMethodRuns = 0;
        gShutdownMethodHangs = false;
        SetSchedulerClock(&ShiftedClock);
        fDriver.hooks.hasDatabaseMethod = [](int16_t kind) {
            return kind == clientserver::kServerStartupMethod || kind == clientserver::kServerShutdownMethod;
        };
        fStartup = fDriver.hooks.runDatabaseMethod;
        fDriver.hooks.runDatabaseMethod = [](int16_t kind, std::span<const int32_t> parameters) -> int32_t {
            if (kind != clientserver::kServerShutdownMethod) return Startup()(kind, parameters);
            ++gShutdownMethodRuns;
            // A method that never returns: asleep until the server ends it.
            while (gShutdownMethodHangs.load()) {
                PutProcessToSleep(int16_t(GetCurrentProcessNumber()), 30);
                YieldAbsolute();
                const taskuser* self = CurrentProcessRecord();
                if (self && self->stopRequested) break;
            }
            return 0;
        };
        Startup() = fStartup;
    }
    void TearDown() override { SetSchedulerClock(nullptr); }

    static int32_t (*&Startup())(int16_t, std::span<const int32_t>) {
        static int32_t (*startup)(int16_t, std::span<const int32_t>) = nullptr;
        return startup;
    }

    // The engine's quit command reaches the server-window process.
    void PostQuit(uint16_t minutes) {
        fDriver.OnServer([&] {
            PostProcessMessage(uint16_t(clientserver::Server().windowProcess), kQuit, minutes);
            PutProcessToSleep(clientserver::Server().windowProcess, 0);
        });
    }

    ServerDriver fDriver;
    int32_t (*fStartup)(int16_t, std::span<const int32_t>) = nullptr;
};

TEST_F(ServerShutdown, AQuitOfNoMinutesWithoutClientsEndsTheServerAtTheEndOfThePass) {
    bool ended = false;
    fDriver.Run([&](uint16_t) {
        PostQuit(0);
        ended = true;
    });
    // RunServer came back: the server quit flag was raised by the final steps.
    EXPECT_TRUE(ended);
    EXPECT_NE(clientserver::ShutdownQuitTick(), 0u);
    EXPECT_EQ(gShutdownMethodRuns.load(), 1);
    EXPECT_FALSE(clientserver::ShutdownEndedByForce());
}

TEST_F(ServerShutdown, AQuitOfNoMinutesTellsEveryClientZeroSecondsThenQuits) {
    // The final steps come a tick after the quit: not before the test moves
    // the clock on.
    gClockSlowed = true;
    std::vector<std::optional<int32_t>> heard;
    fDriver.Run([&](uint16_t port) {
        ShutdownClient first(port);
        ShutdownClient second(port);
        ASSERT_TRUE(first.ok && second.ok);
        PostQuit(0);
        heard.push_back(first.NextNotice());
        heard.push_back(second.NextNotice());
        gClockShift += 200;
        // The server ends the clients' connections as it quits.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (first.Ask().has_value() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    });
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0], std::optional<int32_t>(0));
    EXPECT_EQ(heard[1], std::optional<int32_t>(0));
    EXPECT_NE(clientserver::ShutdownQuitTick(), 0u);
    EXPECT_EQ(gShutdownMethodRuns.load(), 1);
}

// Ten minutes: 600 seconds at once, then every 1,200 ticks the seconds
// left; the client is served meanwhile, new connections are refused, and
// a cancel withdraws it all.
TEST_F(ServerShutdown, ADelayCountsDownToTheClientsAndACancelWithdrawsIt) {
    std::vector<int32_t> notices;
    bool refusedDuring = false, acceptedAfter = false, stillRunning = false;
    fDriver.Run([&](uint16_t port) {
        ShutdownClient client(port);
        ASSERT_TRUE(client.ok);
        PostQuit(10);
        const auto first = client.NextNotice();
        ASSERT_TRUE(first.has_value());
        notices.push_back(*first);
        // Two moves of 1,300 ticks: a notice after each.
        for (int i = 0; i < 2; ++i) {
            gClockShift += 1300;
            const auto next = client.NextNotice();
            ASSERT_TRUE(next.has_value());
            notices.push_back(*next);
        }
        TransportConnection late(port, 3000);
        refusedDuring = !late.ok;
        fDriver.OnServer([] { clientserver::CancelShutdown(); });
        const auto withdrawn = client.NextNotice();
        ASSERT_TRUE(withdrawn.has_value());
        notices.push_back(*withdrawn);
        ShutdownClient after(port);
        acceptedAfter = after.ok;
        fDriver.OnServer([&] { stillRunning = !clientserver::ShutdownInProgress() && !clientserver::Server().quit; });
    });
    ASSERT_EQ(notices.size(), 4u);
    EXPECT_EQ(notices[0], 600);
    EXPECT_NEAR(notices[1], 600 - 1300 / 60, 2);
    EXPECT_NEAR(notices[2], 600 - 2600 / 60, 2);
    EXPECT_EQ(notices[3], -1);
    EXPECT_TRUE(refusedDuring);
    EXPECT_TRUE(acceptedAfter);
    EXPECT_TRUE(stillRunning);
    EXPECT_EQ(gShutdownMethodRuns.load(), 0);
}

// A form dialog whose every event, once armed, is a hit on the button named.
class HittingPresenter : public lang::FormDialogPresenter {
public:
    HittingPresenter() { lang::SetFormDialogPresenter(this); }
    ~HittingPresenter() override { lang::SetFormDialogPresenter(nullptr); }
    bool LoadForm(lang::FormDialogContext&, int16_t, Handle) override { return true; }
    void RunEntryEvent(lang::FormDialogContext& d, int16_t code, const mac::EventRecord*) override {
        if (code == lang::kEntryOpen || code == lang::kEntryClose) return;
        const std::string name = button.load() ? button.load() : "";
        d.entry.hitName[0] = uint8_t(name.size());
        std::memcpy(d.entry.hitName + 1, name.data(), name.size());
    }
    std::atomic<const char*> button{nullptr};
};

// At a desktop, two clients and a delay open "Shutting Down Server"; its
// "bCancel" tells every client -1 and lets new clients in again.
TEST_F(ServerShutdown, TheCancelButtonOfTheShutdownDialogWithdrawsTheQuit) {
    shell::SetInteractiveDesktop(true);
    const char form[] = "form";
    ASSERT_TRUE(PseudoAddResourceData(form, sizeof form, lang::kFormResourceType, 2003, 0));
    ASSERT_TRUE(PseudoSetResName(lang::kFormResourceType, 2003, reinterpret_cast<const uint8_t*>("\x14Shutting Down Server")));
    HittingPresenter presenter;
    std::vector<std::optional<int32_t>> first, withdrawn;
    bool opened = false, closed = false, stillRunning = false, refusedDuring = false, acceptedAfter = false;
    fDriver.Run([&](uint16_t port) {
        ShutdownClient a(port), b(port);
        ASSERT_TRUE(a.ok && b.ok);
        PostQuit(10);
        first = {a.NextNotice(), b.NextNotice()};
        TransportConnection late(port, 3000);
        refusedDuring = !late.ok;
        fDriver.OnServer([&] {
            lang::FormDialogContext* dialog = clientserver::ShutdownDialogContext();
            opened = dialog != nullptr;
            if (!opened) return;
            presenter.button = "bCancel";
            mac::EventRecord update{};
            update.what = mac::kUpdateEvent;
            update.message = dialog->entry.window;
            lang::FilterFormDialogEvent(&update, 0);
            presenter.button = nullptr;
            closed = clientserver::ShutdownDialogContext() == nullptr;
            stillRunning = !clientserver::ShutdownInProgress() && !clientserver::Server().quit;
        });
        withdrawn = {a.NextNotice(), b.NextNotice()};
        ShutdownClient after(port);
        acceptedAfter = after.ok;
    });
    shell::ResetDialogAvailability();
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0], std::optional<int32_t>(600));
    EXPECT_EQ(first[1], std::optional<int32_t>(600));
    EXPECT_TRUE(refusedDuring);
    EXPECT_TRUE(opened);
    EXPECT_TRUE(closed);
    EXPECT_TRUE(stillRunning);
    ASSERT_EQ(withdrawn.size(), 2u);
    EXPECT_EQ(withdrawn[0], std::optional<int32_t>(-1));
    EXPECT_EQ(withdrawn[1], std::optional<int32_t>(-1));
    EXPECT_TRUE(acceptedAfter);
    EXPECT_EQ(gShutdownMethodRuns.load(), 0);
}

// A shutdown method that never returns holds the final steps 600 ticks,
// then it is ended by force and the server quits.
TEST_F(ServerShutdown, AShutdownMethodThatNeverReturnsIsEndedAfterTheBound) {
    gShutdownMethodHangs = true;
    fDriver.Run([&](uint16_t) {
        PostQuit(0);
        // The bound passes at once on the moved clock.
        for (int i = 0; i < 2000 && gShutdownMethodRuns.load() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        gClockShift += 700;
        // Until the server quits by itself (the agent, frozen by the final
        // steps, runs nothing more).
        for (;;) {
            bool ran = false, quitting = false;
            fDriver.OnServer([&] {
                ran = true;
                quitting = clientserver::Server().quit != 0;
            });
            if (!ran || quitting) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    EXPECT_EQ(gShutdownMethodRuns.load(), 1);
    EXPECT_TRUE(clientserver::ShutdownEndedByForce());
    EXPECT_NE(clientserver::ShutdownQuitTick(), 0u);
}

// A backup running while an operator is at the screen: the quit is
// refused with the alert and the server goes on serving (without one, the
// quit cancels the backup: the program's backup test).
std::atomic<bool> gBackupHolds{false};
std::atomic<int32_t> gBackupsDue{0};

TEST_F(ServerShutdown, AQuitWhileABackupRunsIsRefusedWithTheAlert) {
    shell::SetInteractiveDesktop(true);
    gBackupHolds = true;
    gBackupsDue = 1;
    CacheProcessHooks cache = GetCacheProcessHooks();
    cache.databaseOpen = [] { return true; };
    cache.flushInterval = [] { return int32_t(1000000); };
    cache.backupDue = [] { return gBackupsDue.fetch_sub(1) > 0; };
    cache.backupProcess = [] {
        while (gBackupHolds.load()) {
            PutProcessToSleep(int16_t(GetCurrentProcessNumber()), 2);
            YieldAbsolute();
            const taskuser* self = CurrentProcessRecord();
            if (self && self->stopRequested) break;
        }
        EndCurrentProcess();
    };
    SetCacheProcessHooks(cache);
    std::vector<std::string> log;
    std::mutex logMutex;
    mac::DebugMessageHook old = mac::SetDebugMessageHook([&](std::string_view t) {
        std::lock_guard<std::mutex> lock(logMutex);
        log.emplace_back(t);
    });
    bool backupRan = false, refused = false;
    fDriver.Run([&](uint16_t port) {
        for (int i = 0; i < 2000 && !backupRan; ++i) {
            fDriver.OnServer([&] { backupRan = BackupProcessNumber() > 0 && IsProcessAlive(BackupProcessNumber()); });
            if (!backupRan) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_TRUE(backupRan);
        uint32_t passes = 0;
        fDriver.OnServer([&] { passes = clientserver::TheWindowState().passes; });
        PostQuit(0);
        // Two passes later the server still serves, no shutdown under way.
        for (int i = 0; i < 2000; ++i) {
            uint32_t now = 0;
            fDriver.OnServer([&] { now = clientserver::TheWindowState().passes; });
            if (now >= passes + 2) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        fDriver.OnServer([&] { refused = !clientserver::ShutdownInProgress() && !clientserver::Server().quit; });
        ShutdownClient client(port);
        EXPECT_TRUE(client.ok);
        gBackupHolds = false;
    });
    mac::SetDebugMessageHook(old);
    shell::ResetDialogAvailability();
    EXPECT_TRUE(refused);
    EXPECT_EQ(gShutdownMethodRuns.load(), 0);
    const std::string text(kBackupAlertText);
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const std::string& line) {
        return line.find(text) != std::string::npos;
    })) << (log.empty() ? std::string("nothing logged") : log.back());
}

// "ServerQuit" asks the operator: "rWaitForDisc" chooses waiting for the
// clients, "rDisconnect" with a "vTime" of digits and other characters
// the minutes; a cancel starts nothing.
TEST(ServerQuitDialog, TheOperatorChoosesBetweenWaitingAndADelay) {
    test_support::StructureWithForms forms;
    ASSERT_TRUE(forms.Ok());
    ASSERT_TRUE(forms.AddForm("ServerQuit", 2001));
    shell::SetInteractiveDesktop(true);
    test_support::ScriptedDialogPresenter presenter;
    auto hit = [](const char* name, bool finish, bool cancel) {
        return [name, finish, cancel](lang::FormDialogContext& d, const mac::EventRecord*) {
            d.entry.hitName[0] = uint8_t(std::strlen(name));
            std::memcpy(d.entry.hitName + 1, name, d.entry.hitName[0]);
            if (finish) {
                d.entry.finished = true;
                d.entry.cancelled = cancel;
                d.entry.accepted = !cancel;
            }
        };
    };
    struct Seen {
        bool inProgress = false;
        bool delayMode = false;
        int32_t minutes = 0;
    };
    std::vector<Seen> seen;
    clientserver::Server().databaseReady = 1;
    ASSERT_TRUE(test_support::RunInDialogProcess([&] {
        auto choose = [&] {
            clientserver::SetQuitTimeoutWord(-2);
            clientserver::ShowQuitDialog();
            seen.push_back({clientserver::ShutdownInProgress(), clientserver::ShutdownDelayMode(),
                            clientserver::ShutdownMinutes()});
            clientserver::CancelShutdown();
        };
        // Waiting for the clients.
        presenter.Play(mac::kMouseDown, hit("rWaitForDisc", false, false));
        presenter.Play(mac::kKeyDown, hit("bOK", true, false));
        choose();
        // A delay typed as "1 0": ten minutes.
        presenter.Play(mac::kMouseDown, hit("rWaitForDisc", false, false));
        presenter.Play(mac::kMouseDown, hit("rDisconnect", false, false));
        presenter.Play(mac::kKeyDown, [&](lang::FormDialogContext& d, const mac::EventRecord* e) {
            const uint8_t typed[] = {3, '1', ' ', '0'};
            lang::SetDialogTextVariable(&d, reinterpret_cast<const uint8_t*>("\x05vTime"), typed);
            hit("bOK", true, false)(d, e);
        });
        choose();
        // Cancelled.
        presenter.Play(mac::kKeyDown, hit("bCancel", true, true));
        choose();
    }));
    shell::SetInteractiveDesktop(false);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_TRUE(seen[0].inProgress);
    EXPECT_FALSE(seen[0].delayMode);
    EXPECT_TRUE(seen[1].inProgress);
    EXPECT_TRUE(seen[1].delayMode);
    EXPECT_EQ(seen[1].minutes, 10);
    EXPECT_FALSE(seen[2].inProgress);
}

}  // namespace
