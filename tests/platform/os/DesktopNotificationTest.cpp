// Desktop notifications without a desktop: nothing is loaded, nothing shown.
#include "platform/os/DesktopNotification.h"

#include <gtest/gtest.h>

#include "tests/support/ScopedEnvironment.h"

namespace {

TEST(DesktopNotificationTest, WithoutASessionNothingIsLoadedOrShown) {
    ScopedEnvironment bus("DBUS_SESSION_BUS_ADDRESS", nullptr);
    ScopedEnvironment display("DISPLAY", ":0");
    EXPECT_FALSE(os::HasDesktopSession());
    EXPECT_FALSE(os::OpenDesktopNotifications("q7server"));
    EXPECT_FALSE(os::DesktopNotificationsOpen());
    EXPECT_EQ(os::ShowDesktopNotice("title", "text", 1000), nullptr);
    EXPECT_FALSE(os::UpdateDesktopNotice(nullptr, "title", "text"));
    os::CloseDesktopNotice(nullptr);
    os::CloseDesktopNotifications();
}

TEST(DesktopNotificationTest, ASessionNeedsABusAndADisplay) {
    ScopedEnvironment bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    ScopedEnvironment display("DISPLAY", nullptr);
    ScopedEnvironment wayland("WAYLAND_DISPLAY", nullptr);
    EXPECT_FALSE(os::HasDesktopSession());
    ScopedEnvironment wayland2("WAYLAND_DISPLAY", "wayland-0");
    EXPECT_TRUE(os::HasDesktopSession());
}

}  // namespace

namespace {

TEST(DesktopNotificationTest, ASessionWhoseBusIsGoneShowsNothingAndStaysUsable) {
    ScopedEnvironment bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/q7-test-bus");
    ScopedEnvironment display("DISPLAY", ":99");
    os::CloseDesktopNotifications();
    // The library may be absent; when it is there, its entries bind and a
    // notice that cannot reach the bus is simply not shown.
    if (!os::OpenDesktopNotifications("q7server")) GTEST_SKIP() << "libnotify is not installed";
    EXPECT_TRUE(os::DesktopNotificationsOpen());
    EXPECT_EQ(os::ShowDesktopNotice("title", "text", 1000), nullptr);
    os::CloseDesktopNotifications();
    EXPECT_FALSE(os::DesktopNotificationsOpen());
}

}  // namespace
