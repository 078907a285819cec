// A frame's pop-up menu on an X display of the test's own: the menu is a
// pop-up window over the frame, and xdotool's click on an item (or beside
// the menu) ends it with that item (or none) while the tracking yields.
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/display/Display.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/NativeMessages.h"
#include "platform/toolbox/SystemLayer.h"
#include "platform/toolbox/Windows.h"
#include "tests/support/XvfbDisplay.h"
#include "toolbox/resources/VMemResFile.h"
#include "toolbox/strings/VUniString.h"
#include "toolbox/system/hooks/EngineCallbacks.h"
#include "toolbox/values/LangArrays.h"
#include "ui/events/VNativeEvent.h"
#include "ui/menus/EngineLayerUi.h"
#include "ui/menus/VMenu.h"
#include "ui/view/PopUpMenus.h"
#include "ui/view/VWindow.h"

namespace {

// What the test's scheduler does while a pop-up tracks: on the first pass
// (the pop-up is up) it starts xdotool's input; it reads the display; past
// a deadline it closes the pop-up so that a lost click fails the test
// rather than hanging it.
struct Driver {
    std::string input;
    std::thread xdotool;
    std::chrono::steady_clock::time_point deadline;
    bool started = false;
};
Driver* gDriver = nullptr;

void DriverYield() {
    Driver& d = *gDriver;
    if (!d.started) {
        d.started = true;
        d.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        d.xdotool = std::thread([line = "timeout 10 xdotool " + d.input] { test_support::CommandOutput(line); });
    }
    display::PumpDisplay();
    if (std::chrono::steady_clock::now() > d.deadline)
        for (mac::WindowRef w = mac::FirstWindow(); w; w = mac::NextWindow(w))
            if (mac::GetWindowStyle(w) & mac::kWindowStylePopUpMenu) {
                mac::LayerCloseWindow(w);
                break;
            }
    pollfd p{mac::EventWakeDescriptor(), POLLIN, 0};
    ::poll(&p, 1, 5);
}

class Heard : public VView {
public:
    Heard(VView* parent, const VRect& bounds) : VView(parent, &bounds) {}
    bool Notify(VFrame* sender, int32_t code, intptr_t param) override {
        if (code == 0) heard.push_back(int32_t(param));
        return VView::Notify(sender, code, param);
    }
    std::vector<int32_t> heard;
};

class PopUpMenuDisplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        test_support::XvfbDisplay& x = test_support::ProgramDisplay();
        if (!x.Available()) GTEST_SKIP() << "no X server: " << x.Why();
        ASSERT_EQ(display::StartDisplay(display::kDisplayX11, false), display::BackendKind::kX11);
        InstallNativeEventConverter();
        InstallEngineLayerUi();
        fSaved = GetEngineCallbacks();
        EngineCallbacks callbacks = fSaved;
        callbacks.yield = &DriverYield;
        SetEngineCallbacks(callbacks);
        fStore = mac::NewHandle(0);
        fFile = new VMemResFile(fStore, true);
        std::unique_ptr<LangTextArray> texts = NewLangTextArray();
        for (const char* t : {"Hide", "Dock", "Customise"}) texts->AppendText(new VStr<255>(t), false);
        ASSERT_EQ(fFile->AddStringList(*texts, 9000, nullptr, kResTypeStringList), 9000);
        fWindow = new VWindow(static_cast<VFrame*>(nullptr), kWindowTypeDocument, true, true, true);
        fWindow->SetPosition(200, 100, false);
        fWindow->SetSize(300, 200, false);
        fPanel = new Heard(fWindow, VRect(0, 0, 300, 200));
        const VRect place(20, 20, 100, 40);
        fFrame = new VFrame(fPanel, &place);
        fWindow->SetVisible(true);
        ASSERT_TRUE(test_support::CommandOutput("timeout 10 xdotool windowfocus --sync " +
                                                std::to_string(display::NativeWindowId(fWindow->GetWindowRef())))
                        .has_value());
        // Input still in flight from before (a test's last release) is read
        // before the pointer's move onto the window, which is waited for.
        ASSERT_TRUE(test_support::CommandOutput("timeout 10 xdotool mousemove --sync 450 250").has_value());
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (int32_t x = 0, y = 0; x != 450 || y != 250;) {
            ASSERT_LT(std::chrono::steady_clock::now(), until);
            display::PumpDisplay();
            mac::GetMousePosition(&x, &y);
            pollfd p{mac::EventWakeDescriptor(), POLLIN, 0};
            ::poll(&p, 1, 5);
        }
        mac::FlushEvents(mac::kEveryEvent, 0);
        while (mac::PeekNativeMessage(nullptr, true)) {
        }
    }
    void TearDown() override {
        delete fWindow;
        delete fFile;
        if (fStore) mac::DisposeHandle(fStore);
        SetEngineCallbacks(fSaved);
        SetPopUpMenuHooks({});
        mac::SetNativeEventConverter(nullptr);
        mac::DisposeAllWindows();
        display::StopDisplay();
    }

    // Pops the menu up at (10, 10) of the frame while xdotool moves to the
    // screen point and clicks; answers the item chosen.
    int16_t PopUpAndClick(int32_t x, int32_t y) {
        Driver driver;
        driver.input = "mousemove --sync " + std::to_string(x) + " " + std::to_string(y) + " click 1";
        gDriver = &driver;
        const int16_t chosen = fFrame->ShowPopupMenu(fFile, 9000, 10, 10, false);
        if (driver.xdotool.joinable()) driver.xdotool.join();
        gDriver = nullptr;
        return chosen;
    }

    EngineCallbacks fSaved;
    Handle fStore = 0;
    VMemResFile* fFile = nullptr;
    VWindow* fWindow = nullptr;
    Heard* fPanel = nullptr;
    VFrame* fFrame = nullptr;
};

TEST_F(PopUpMenuDisplayTest, AClickOnAnItemChoosesItAndOneBesideTheMenuChoosesNothing) {
    int32_t sx = 0, sy = 0;
    fFrame->GetScreenOrigin(&sx, &sy);
    const int32_t left = sx + 10, top = sy + 10;
    struct Case {
        int32_t x, y;
        int16_t chosen;
    };
    const Case cases[] = {
        {left + 20, top + kPopUpRowHeight + kPopUpRowHeight / 2, 2},  // on "Dock"
        {left + 20, top + 3 * kPopUpRowHeight - 3, 3},               // on "Customise"
        {left - 15, top + kPopUpRowHeight / 2, 0},                    // beside the menu
    };
    std::vector<int32_t> expected;
    for (const Case& c : cases) {
        EXPECT_EQ(PopUpAndClick(c.x, c.y), c.chosen) << c.x << "," << c.y;
        if (c.chosen) expected.push_back(c.chosen);
        // The pop-up is gone and its click was not left for the window.
        for (mac::WindowRef w = mac::FirstWindow(); w; w = mac::NextWindow(w))
            EXPECT_EQ(mac::GetWindowStyle(w) & mac::kWindowStylePopUpMenu, 0u);
        mac::EventRecord e;
        EXPECT_FALSE(mac::EventAvail(0x0006, &e)) << e.what;
    }
    EXPECT_EQ(fPanel->heard, expected);
}

}  // namespace
