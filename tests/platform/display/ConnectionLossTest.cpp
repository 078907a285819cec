// When the X server goes away under shown windows, one error is logged, the
// windows go on headless with their pixel maps, and new windows work.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/raster/PixelMap.h"
#include "platform/toolbox/QuickDrawPorts.h"
#include "platform/toolbox/WindowSystem.h"
#include "tests/support/DisplayLeakSuppressions.h"
#include "tests/platform/display/DisplayTestSupport.h"

namespace {

using test_support::PumpDisplayUntil;

TEST(ConnectionLossTest, KillingTheServerLogsOnceAndTheWindowsGoOnHeadless) {
    test_support::XvfbDisplay& x = test_support::ProgramDisplay();
    if (!x.Available()) GTEST_SKIP() << "no X server: " << x.Why();
    std::vector<std::string> logged;
    display::SetDisplayLogHook([&](std::string_view line) { logged.emplace_back(line); });
    ASSERT_EQ(display::StartDisplay(display::kDisplayX11, false), display::BackendKind::kX11);
    const uint8_t title[] = {3, 'O', 'n', 'e'};
    const mac::WindowRef one = mac::NewWindow({50, 50, 150, 250}, title, true, 0, mac::kWindowInFront, true, 0);
    const mac::WindowRef two = mac::NewWindow({80, 80, 180, 280}, title, true, 0, mac::kWindowInFront, true, 0);
    mac::SetPort(mac::GetWindowPort(one));
    mac::RGBForeColor({0, 0xFFFF, 0});
    mac::PaintRect({0, 0, 10, 10});
    ASSERT_TRUE(PumpDisplayUntil([] { return true; }));

    x.Kill();
    ASSERT_TRUE(PumpDisplayUntil([] { return display::CurrentBackend() == display::BackendKind::kHeadless; }));
    EXPECT_EQ(logged.size(), 1u);
    // The windows and their pixels stay; drawing and pumping go on.
    ASSERT_NE(mac::GetWindowPixelMap(one), nullptr);
    EXPECT_EQ(mac::GetWindowPixelMap(one)->PixelAt(5, 5), raster::MakePixel(0, 255, 0));
    mac::PaintRect({10, 10, 20, 20});
    mac::FlushAllWindows();
    display::PumpDisplay();
    mac::EventRecord e;
    mac::GetNextEvent(mac::kEveryEvent, &e);
    EXPECT_EQ(display::NativeWindowId(two), 0u);
    const mac::WindowRef later = mac::NewWindow({0, 0, 50, 50}, title, true, 0, mac::kWindowInFront, true, 0);
    ASSERT_NE(later, 0u);
    mac::SetPort(mac::GetWindowPort(later));
    mac::RGBForeColor({0, 0xFFFF, 0});
    mac::PaintRect({0, 0, 5, 5});
    EXPECT_EQ(mac::GetWindowPixelMap(later)->PixelAt(2, 2), raster::MakePixel(0, 255, 0));
    mac::SizeWindow(later, 80, 60, true);
    mac::DisposeWindow(two);
    display::PumpDisplay();
    EXPECT_EQ(logged.size(), 1u);
    // No X11 backend can start again on a server that went away.
    EXPECT_EQ(display::StartDisplay(display::kDisplayX11, false), display::BackendKind::kHeadless);
    mac::DisposeAllWindows();
    display::StopDisplay();
    display::SetDisplayLogHook(nullptr);
}

}  // namespace
