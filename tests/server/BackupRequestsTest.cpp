// The backup requests on a served connection: while the server shuts down
// 112 answers -9962 and asks for no backup; a backup that nothing starts
// ends the wait on its bound with -9961, the request withdrawn.
#include <gtest/gtest.h>

#include "backup/settings/BackupObjects.h"
#include "engine/cache/CacheProcess.h"
#include "server/BackupRequests.h"
#include "server/ClientTable.h"
#include "tests/server/ServerDriver.h"
#include "tests/support/ClientLink.h"

// A namespace of its own: the tests of this folder compile in batches.
namespace backup_requests_test {

TEST(BackupRequestsTest, NoBackupStartsWhileTheServerShutsDownAndAnUnstartedOneEndsTheWait) {
    spine_test::ServerDriver driver;
    backup::DisposeBackupObjects();
    clientserver::SetBackupWaitTicks(6);
    driver.Run([&](uint16_t port) {
        test_client::TransportConnection c(port);
        test_client::ClientSession s(c, 1);
        ASSERT_TRUE(s.Open());
        ASSERT_EQ(s.ReadAdmission(), std::optional<int16_t>(-1));
        ASSERT_EQ(s.Identify(test_client::PlaceholderUser(), test_client::Pascal(""))->status, 0);

        // Without backup objects nothing could start a backup.
        const auto none = s.Request(clientserver::kFullBackupRequest);
        ASSERT_TRUE(none);
        EXPECT_EQ(none->status, clientserver::kNoBackupRunning);

        bool requested = true;
        driver.OnServer([&] {
            backup::CreateBackupObjects(false);
            clientserver::Server().shuttingDown = 1;
        });
        const auto down = s.Request(clientserver::kFullBackupRequest);
        ASSERT_TRUE(down);
        EXPECT_EQ(down->status, clientserver::kServerShuttingDown);
        driver.OnServer([&] {
            requested = backup::TheBackupScheduler()->IsBackupRequested();
            clientserver::Server().shuttingDown = 0;
        });
        EXPECT_FALSE(requested) << "starts nothing";
        EXPECT_EQ(BackupProcessNumber(), 0);

        // This cache process never asks the scheduler: the wait ends on
        // its bound and the request is withdrawn.
        const auto unstarted = s.Request(clientserver::kIncrementalBackupRequest);
        ASSERT_TRUE(unstarted);
        EXPECT_EQ(unstarted->status, clientserver::kNoBackupRunning);
        requested = true;
        driver.OnServer([&] { requested = backup::TheBackupScheduler()->IsBackupRequested(); });
        EXPECT_FALSE(requested) << "withdrawn";
    });
    clientserver::SetBackupWaitTicks(clientserver::kDefaultBackupWaitTicks);
    backup::DisposeBackupObjects();
}

}  // namespace backup_requests_test
