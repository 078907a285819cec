// The web server's start and stop without a network component: a start fails, telling
// the user unless silent; a silent start the structure does not ask for
// does nothing and succeeds; a stop of a stopped server does nothing.
#include "web/WebServer.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

std::vector<std::pair<int16_t, int16_t>> gAlerts;
bool gAtLaunch = false;

class WebServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        web::ResetWebServer();
        gAlerts.clear();
        gAtLaunch = false;
        web::WebServerHooks hooks;
        hooks.alert = [](int16_t list, int16_t item) { gAlerts.emplace_back(list, item); };
        hooks.startAtLaunch = [] { return gAtLaunch; };
        hooks.now = [] { return uint32_t(1234); };
        web::SetWebServerHooks(hooks);
    }
    void TearDown() override { web::ResetWebServer(); }
};

TEST_F(WebServerTest, AStartFailsAndTellsTheUserUnlessSilent) {
    EXPECT_FALSE(web::StartWebServer(false));
    EXPECT_FALSE(web::WebServerRunning());
    ASSERT_EQ(gAlerts.size(), 1u);
    EXPECT_EQ(gAlerts[0], std::make_pair(web::kWebServerAlertList, web::kWebServerNoNetworkItem));
    EXPECT_EQ(web::TheWebServerState().startTime, 1234u);
    gAtLaunch = true;
    EXPECT_FALSE(web::StartWebServer(true));
    EXPECT_EQ(gAlerts.size(), 1u);  // silent: nothing shown
}

TEST_F(WebServerTest, ASilentStartNotAskedForAndAStopOfAStoppedServerDoNothing) {
    EXPECT_TRUE(web::StartWebServer(true));
    EXPECT_TRUE(gAlerts.empty());
    EXPECT_FALSE(web::WebServerRunning());
    web::StopWebProcesses();
    EXPECT_FALSE(web::WebServerRunning());
    EXPECT_EQ(web::TheWebServerState().listenerProcess, 0);
}

}  // namespace
