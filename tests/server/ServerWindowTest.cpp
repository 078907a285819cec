// The server window's pages over a "Server Window" form run as a form
// dialog in real processes: the monitor page's counts, its tree of clients
// and processes with their share of the interval, the cache counters'
// rescaling, headless nothing; and the chores of the server-window process
// over a real server: users reloaded after a change of 'PAQ7', the
// structure written back, the indexing process started with kind -5.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>

#include "database/security/UsersAndGroups.h"
#include "engine/index/IndexingProcess.h"
#include "engine/process/ProcessRecords.h"
#include "engine/process/Scheduler.h"
#include "engine/resources/PseudoResManager.h"
#include "forms/objects/HListOperations.h"
#include "language/values/DialogVariables.h"
#include "language/values/FormDialogs.h"
#include "server/ClientTable.h"
#include "server/DialogAvailability.h"
#include "server/ServerMain.h"
#include "server/ServerWindow.h"
#include "server/ServerWindowState.h"
#include "tests/server/ServerDriver.h"
#include "tests/support/DialogFixtures.h"

namespace {

using clientserver::FormVariable;

class ServerWindowPages : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fForms.Ok());
        ASSERT_TRUE(fForms.AddForm("Server Window", 2101));
        shell::SetInteractiveDesktop(true);
        lang::InstallProcessVariableHooks();
    }
    void TearDown() override { shell::SetInteractiveDesktop(false); }

    test_support::StructureWithForms fForms;
    test_support::ScriptedDialogPresenter fPresenter;
    ProcessHarness fHarness;
};

TEST_F(ServerWindowPages, TheMonitorShowsTheClientsTheirProcessesAndTheirShareOfTheInterval) {
    clientserver::CreateClientTable();
    std::atomic<bool> done{false};
    // A client's process that runs 100 ticks in one slice.
    const int16_t busy = fHarness.Launch([&] {
        ProcessHarness::AdvanceTicks(100);
        YieldAbsolute();
        while (!done.load()) {
            PutProcessToSleep(int16_t(GetCurrentProcessNumber()), 1);
            YieldAbsolute();
        }
    });
    ASSERT_GT(busy, 0);
    ASSERT_TRUE(fHarness.RunUntil([&] { return GetProcessTimes(busy, nullptr) >= 100; }, 20));
    struct Seen {
        int32_t countUser = -1;
        size_t rows = 0;
        std::string serverRow;
        int32_t percent = -1;
        double cacheHit = -1;
        int32_t tasks = 0;
    } headless, alone, withClient;
    double halved = -1, cleared = -1;
    clientserver::CacheHitCounters afterHalving, afterClearing;
    bool finished = false;
    fHarness.Launch([&] {
        auto look = [&](Seen& seen) {
            lang::FormDialogContext* w = clientserver::ServerWindowContext();
            if (w == nullptr) return;
            seen.countUser = lang::GetDialogLongVariable(w, FormVariable("countuser"));
            seen.cacheHit = lang::GetDialogRealVariable(w, FormVariable("cachehit"));
            seen.tasks = lang::GetDialogLongVariable(w, FormVariable("tasks"));
            const auto rows = clientserver::MonitorRows();
            seen.rows = rows.size();
            if (!rows.empty()) seen.serverRow = rows.front().text;
            for (const auto& r : rows)
                if (r.process == busy && r.row != 0) seen.percent = r.percent;
        };
        // Headless: nothing opens and the pages do nothing.
        shell::SetInteractiveDesktop(false);
        EXPECT_EQ(clientserver::OpenServerWindow(), nullptr);
        clientserver::UpdateMonitorPage();
        EXPECT_TRUE(clientserver::MonitorRows().empty());
        shell::SetInteractiveDesktop(true);
        ASSERT_NE(clientserver::OpenServerWindow(), nullptr);
        clientserver::WindowState& state = clientserver::TheWindowState();
        // An interval of 10 ticks, much less than the busy process ran.
        state.lastRefresh = 5000;
        state.currentRefresh = 5010;
        clientserver::UpdateMonitorPage();
        look(alone);
        // A client with the busy process.
        auto entry = std::make_unique<clientserver::ClientEntry>();
        entry->processes = {busy};
        clientserver::Server().clients.push_back(std::move(entry));
        clientserver::UpdateMonitorPage();
        look(withClient);
        // Past 0x40000000 lookups every counter halves; a negative one clears them.
        clientserver::CacheHitCounters& c = clientserver::ServerCacheCounters();
        c.hits = 0x30000000;
        c.lookups = 0x40000002;
        for (int i = 0; i < 5; ++i) c.kindHits[i] = c.kindLookups[i] = 10 + i;
        clientserver::UpdateMonitorPage();
        afterHalving = c;
        halved = lang::GetDialogRealVariable(clientserver::ServerWindowContext(), FormVariable("cachehit"));
        c.lookups = -1;
        clientserver::UpdateMonitorPage();
        afterClearing = c;
        cleared = lang::GetDialogRealVariable(clientserver::ServerWindowContext(), FormVariable("cachehit"));
        finished = true;
        done = true;
    });
    ASSERT_TRUE(fHarness.RunUntil([&] { return finished; }, 50));
    // No client: none counted, the tree holds the server's row.
    EXPECT_EQ(alone.countUser, 0);
    EXPECT_EQ(alone.serverRow, "Server");
    EXPECT_NE(alone.tasks, 0);
    EXPECT_EQ(alone.cacheHit, 0.0);  // no lookups yet
    EXPECT_EQ(HListFromReference(alone.tasks), clientserver::ServerTasksList());
    // With the client: counted, its process at 100 %, never more.
    EXPECT_EQ(withClient.countUser, 1);
    EXPECT_EQ(withClient.percent, 100);
    EXPECT_EQ(afterHalving.lookups, 0x40000002 / 2);
    EXPECT_EQ(afterHalving.hits, 0x30000000 / 2);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(afterHalving.kindHits[i], (10 + i) / 2);
        EXPECT_EQ(afterHalving.kindLookups[i], (10 + i) / 2);
        EXPECT_EQ(afterClearing.kindHits[i], 0);
        EXPECT_EQ(afterClearing.kindLookups[i], 0);
    }
    EXPECT_NEAR(halved, 0x18000000 * 100.0 / 0x20000001, 1e-6);
    EXPECT_EQ(afterClearing.hits, 0);
    EXPECT_EQ(afterClearing.lookups, 0);
    EXPECT_EQ(cleared, 0.0);
    clientserver::ResetServerWindow();
}

// The chores over a real server: each one raised, then seen done.
TEST(ServerWindowChores, UsersAreReloadedTheStructureWrittenAndTheIndexingStarted) {
    spine_test::ServerDriver driver;
    static std::atomic<bool> paused{true};
    paused = true;
    IndexingHooks indexing;
    indexing.paused = [] { return paused.load(); };
    SetIndexingHooks(indexing);
    clientserver::WindowState before, afterUsers, afterStructure, afterPasswords;
    int32_t indexingKind = 0;
    // What the process has done once it took each chore.
    auto waitFor = [&](auto done) {
        bool seen = false;
        for (int i = 0; i < 2000 && !seen; ++i) {
            driver.OnServer([&] { seen = done(); });
            if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return seen;
    };
    driver.Run([&](uint16_t) {
        driver.OnServer([&] {
            before.userReloads = clientserver::TheWindowState().userReloads;
            before.structureWrites = clientserver::TheWindowState().structureWrites;
            // No 'PAQ7' yet: nothing to reload.
            clientserver::MarkServerUsersChanged();
        });
        ASSERT_TRUE(waitFor([] { return clientserver::TheWindowState().usersChanged == 0; }));
        driver.OnServer([&] { afterUsers.userReloads = clientserver::TheWindowState().userReloads; });
        // A structure write is written back.
        driver.OnServer([] { clientserver::MarkServerStructureChanged(); });
        ASSERT_TRUE(waitFor([] { return clientserver::TheWindowState().structureChanged == 0; }));
        driver.OnServer([&] { afterStructure.structureWrites = clientserver::TheWindowState().structureWrites; });
        // A changed 'PAQ7': the users are read again and the structure written.
        driver.OnServer([] {
            ASSERT_EQ(SaveUsersAndGroups(true), 0);
            clientserver::MarkServerUsersChanged();
        });
        ASSERT_TRUE(waitFor([] { return clientserver::TheWindowState().usersChanged == 0; }));
        ASSERT_TRUE(waitFor([] { return clientserver::TheWindowState().structureChanged == 0; }));
        driver.OnServer([&] {
            afterPasswords.userReloads = clientserver::TheWindowState().userReloads;
            afterPasswords.structureWrites = clientserver::TheWindowState().structureWrites;
        });
        // A pending index job gets the indexing process, of kind -5.
        driver.OnServer([] {
            IndexRequest request;
            request.kind = kDeleteIndexRequest;
            request.index = 1;
            QueueIndexRequest(request);
            clientserver::RequestServerWindowRefresh(0);
        });
        ASSERT_TRUE(waitFor([] { return IndexingProcessNumber() > 0 && IsProcessAlive(IndexingProcessNumber()); }));
        driver.OnServer([&] {
            if (const taskuser* record = GetProcessRecordByNumber(IndexingProcessNumber())) indexingKind = record->kind;
        });
        paused = false;
        ASSERT_TRUE(waitFor([] { return IndexRequests().empty(); }));
    });
    EXPECT_EQ(afterUsers.userReloads, before.userReloads);
    EXPECT_EQ(afterStructure.structureWrites, before.structureWrites + 1);
    EXPECT_EQ(afterPasswords.userReloads, before.userReloads + 1);
    EXPECT_EQ(afterPasswords.structureWrites, before.structureWrites + 2);
    EXPECT_EQ(indexingKind, -5);
    // The lists the reload read go with the test.
    ResetUsersAndGroups();
}

}  // namespace
