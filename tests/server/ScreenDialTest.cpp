// The on-screen progress dial of a process that may show dialogs: none
// headless, a window that the first step shows, the Stop button, what it
// draws (title, button, bar or number) into its pixel map, delayed display,
// the thermometer hook taking the window, the hook library looked for in
// the program's folder only, and the dial as the engine's progress opens it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "engine/process/ShellHooks.h"
#include "engine/selection/EngineStop.h"
#include "platform/toolbox/QuickDrawPorts.h"
#include "server/DialogAvailability.h"
#include "server/ProgressDials.h"
#include "server/ShellServices.h"
#include "tests/support/ProcessHarness.h"
#include "tests/support/TempFolder.h"

namespace {

using clientserver::ACadran_Ecran;

struct OnScreen {
    OnScreen() {
        shell::SetInteractiveDesktop(true);
        shell::SetRunningAsService(false, false);
    }
    ~OnScreen() {
        shell::ResetDialogAvailability();
        clientserver::ResetProgressDials();
        ClearEngineStop();
    }
};

// A dial draws text: its process gets the stack a real process has.
constexpr int32_t kDialStack = int32_t(kDefaultProcessStackSize);

ACadran_Ecran* ScreenDial() { return dynamic_cast<ACadran_Ecran*>(clientserver::CurrentProgressDial()); }

TEST(ScreenDialTest, HeadlessProcessesGetNoDialAndOthersAWindowWithAStopButton) {
    ProcessHarness harness;
    bool done = false;
    harness.Launch([&] {
        clientserver::OpenProgress(nullptr, 9, 0);
        EXPECT_EQ(clientserver::CurrentProgressDial(), nullptr);
        OnScreen screen;
        const uint8_t title[] = {4, 'S', 'o', 'r', 't'};
        clientserver::OpenProgress(title, 9, 0);
        ACadran_Ecran* dial = ScreenDial();
        ASSERT_NE(dial, nullptr);
        ASSERT_NE(dial->Window(), nullptr);
        EXPECT_FALSE(dial->Window()->visible);  // made hidden
        ProcessHarness::AdvanceTicks(31);
        clientserver::UpdateProgress(3, 10, false);
        EXPECT_TRUE(dial->Window()->visible);
        EXPECT_EQ(dial->Window()->value, 3);
        EXPECT_EQ(dial->Window()->maximum, 10);
        EXPECT_EQ(dial->Window()->title[0], 4);
        EXPECT_FALSE(EngineStopRaised());
        dial->PressStop();
        EXPECT_TRUE(EngineStopRaised());
        ClearEngineStop();
        // A nested opening without Stop restarts the dial.
        clientserver::OpenProgress(title, 9, clientserver::kDialNoStop);
        EXPECT_EQ(ScreenDial(), dial);
        EXPECT_FALSE(dial->Window()->stopEnabled);
        dial->PressStop();
        EXPECT_FALSE(EngineStopRaised());
        clientserver::CloseProgressDial();
        clientserver::CloseProgressDial();
        EXPECT_EQ(clientserver::CurrentProgressDial(), nullptr);
        done = true;
    }, "dial", kDialStack);
    ASSERT_TRUE(harness.RunUntil([&] { return done; }));
}

// Through the engine's progress, as a query opens it: headless, nothing opens and an update
// only yields; on screen, the dial shows and its Stop ends the query's walk; a nested opening
// nests even when dialogs went away meanwhile, so that only the outer close ends the dial.
TEST(ScreenDialTest, TheEnginesProgressOpensNestsAndStopsTheDialAsAQueryDoes) {
    const ProgressHooks saved = GetProgressHooks();
    clientserver::InstallProgressDials();
    ProcessHarness harness;
    bool done = false;
    harness.Launch([&] {
        bool walkYield = true;
        OpenProgress(0, 0);
        EXPECT_EQ(clientserver::CurrentProgressDial(), nullptr);
        EXPECT_TRUE(ProgressOnlyYields(&walkYield));
        EXPECT_FALSE(UpdateProgress(1, 10));
        CloseProgress();
        OnScreen screen;
        OpenProgress(0, 0);
        ACadran_Ecran* dial = ScreenDial();
        ASSERT_NE(dial, nullptr);
        EXPECT_FALSE(ProgressOnlyYields(&walkYield));
        ProcessHarness::AdvanceTicks(31);
        EXPECT_FALSE(UpdateProgress(4, 10));
        ASSERT_NE(dial->Window(), nullptr);
        EXPECT_TRUE(dial->Window()->visible);
        EXPECT_EQ(dial->Window()->value, 4);
        dial->PressStop();
        EXPECT_TRUE(UpdateProgress(5, 10));
        ClearEngineStop();
        shell::ResetDialogAvailability();
        OpenProgress(0, 8);
        EXPECT_EQ(ScreenDial(), dial);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(dial->Title() + 1), dial->Title()[0]),
                  "Building an index...");
        CloseProgress();
        EXPECT_EQ(ScreenDial(), dial);
        CloseProgress();
        EXPECT_EQ(clientserver::CurrentProgressDial(), nullptr);
        done = true;
    }, "dial", kDialStack);
    ASSERT_TRUE(harness.RunUntil([&] { return done; }));
    SetProgressHooks(saved);
}

bool Pixel(const clientserver::ProgressWindow& w, int x, int y) {
    return (w.pixels[size_t(y * (clientserver::kDialWidth / 8) + x / 8)] & (0x80 >> (x % 8))) != 0;
}

// The left end of a text centred on h in the system font, as the dial
// places it.
int CentredOn(const uint8_t* pascal, int h) {
    mac::GrafPort* saved = mac::GetPort();
    mac::GrafPort probe;
    mac::SetPort(&probe);
    const int width = mac::TextWidth(pascal, 1, pascal[0]);
    mac::SetPort(saved);
    return h - width / 2;
}

// Pixels set along a row, from left to right (exclusive).
int SetPixels(const clientserver::ProgressWindow& w, int y, int left, int right) {
    int n = 0;
    for (int x = left; x < right; ++x) n += Pixel(w, x, y) ? 1 : 0;
    return n;
}

TEST(ScreenDialTest, TheWindowDrawsItsTitleButtonAndBarIntoItsPixels) {
    ProcessHarness harness;
    bool done = false;
    harness.Launch([&] {
        OnScreen screen;
        const uint8_t title[] = {4, 'S', 'o', 'r', 't'};
        ACadran_Ecran bar(title, 9, clientserver::kDialEveryUpdate, 255);
        bar.Update(5, 10, false);
        const clientserver::ProgressWindow& w = *bar.Window();
        ASSERT_EQ(w.pixels.size(), size_t(40 * 110));
        // The bar (10, 35, 310, 51) framed and filled to half its inside.
        EXPECT_EQ(w.bar.left, 10);
        EXPECT_EQ(w.bar.right, 310);
        EXPECT_EQ(SetPixels(w, 35, 10, 310), 300);
        EXPECT_EQ(SetPixels(w, 43, 11, 309), 149);
        EXPECT_TRUE(Pixel(w, 11, 43));
        EXPECT_TRUE(Pixel(w, 159, 43));
        EXPECT_FALSE(Pixel(w, 160, 43));
        EXPECT_TRUE(Pixel(w, 309, 43));  // the frame's right side
        // The Stop button 115 pixels in from either side, 40 to 20 above the bottom.
        EXPECT_EQ(SetPixels(w, 70, 115, 205), 90);
        EXPECT_EQ(SetPixels(w, 89, 115, 205), 90);
        EXPECT_EQ(SetPixels(w, 80, 116, 204), 0);
        // The title centred on its baseline, black; red while one is pushed.
        EXPECT_EQ(w.titleLeft, CentredOn(title, 160));
        EXPECT_EQ(w.titleColor.red, 0);
        const uint8_t pushed[] = {2, 'o', 'n'};
        bar.PushTitle(pushed);
        bar.Update(10, 10, false);
        EXPECT_EQ(w.titleColor.red, 0xFFFF);
        EXPECT_EQ(w.titleLeft, CentredOn(pushed, 160));
        EXPECT_EQ(SetPixels(w, 43, 11, 309), 298);  // full
        // Bar style 0: the value as a number on an erased box.
        ACadran_Ecran number(title, 9, clientserver::kDialEveryUpdate, 0);
        number.Update(1234, 10000, false);
        const clientserver::ProgressWindow& n = *number.Window();
        EXPECT_EQ(n.number, "1234");
        const uint8_t digits[] = {4, '1', '2', '3', '4'};
        EXPECT_EQ(n.numberLeft, CentredOn(digits, 160));
        EXPECT_EQ(SetPixels(n, 40, 5, 315), 0);
        done = true;
    }, "dial", kDialStack);
    ASSERT_TRUE(harness.RunUntil([&] { return done; }));
}

TEST(ScreenDialTest, ADelayedWindowOpensOnlyAfterASecond) {
    ProcessHarness harness;
    bool done = false;
    harness.Launch([&] {
        OnScreen screen;
        clientserver::OpenProgress(nullptr, 9, clientserver::kDialDelayed | clientserver::kDialEveryUpdate);
        ACadran_Ecran* dial = ScreenDial();
        ASSERT_NE(dial, nullptr);
        ProcessHarness::AdvanceTicks(30);
        clientserver::UpdateProgress(1, 5, false);
        EXPECT_EQ(dial->Window(), nullptr);
        ProcessHarness::AdvanceTicks(40);
        clientserver::UpdateProgress(2, 5, false);
        ASSERT_NE(dial->Window(), nullptr);
        EXPECT_TRUE(dial->Window()->visible);
        clientserver::CloseProgressDial();
        done = true;
    }, "dial", kDialStack);
    ASSERT_TRUE(harness.RunUntil([&] { return done; }));
}

std::vector<int32_t> gHookCodes;

TEST(ScreenDialTest, TheThermometerHookTakesTheWindowAndItsSteps) {
    gHookCodes.clear();
    clientserver::SetThermometerHook([](clientserver::ThermometerCall* call) {
        gHookCodes.push_back(call->code);
        return int32_t(1);
    });
    ProcessHarness harness;
    bool done = false;
    harness.Launch([&] {
        OnScreen screen;
        clientserver::OpenProgress(nullptr, 9, clientserver::kDialEveryUpdate);
        ACadran_Ecran* dial = ScreenDial();
        ASSERT_NE(dial, nullptr);
        ASSERT_NE(dial->Window(), nullptr);
        EXPECT_TRUE(dial->Window()->byHook);
        EXPECT_EQ(dial->Window()->referenceValue, clientserver::kHookWindowReference);
        clientserver::UpdateProgress(1, 2, false);
        EXPECT_EQ(dial->Window()->draws, 0);
        clientserver::CloseProgressDial();
        done = true;
    }, "dial", kDialStack);
    ASSERT_TRUE(harness.RunUntil([&] { return done; }));
    EXPECT_EQ(gHookCodes, (std::vector<int32_t>{clientserver::kThermometerCreate, clientserver::kThermometerUpdate}));
    clientserver::SetThermometerHook(nullptr);
}

TEST(ScreenDialTest, TheHookLibraryIsLookedForInTheProgramsFolderOnly) {
    TempFolder folder("thermo");
    ASSERT_TRUE(folder.Ok());
    ASSERT_TRUE(WriteWholeFile(folder.Join(clientserver::kThermometerLibrary), "not a library"));
    char saved[4096];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(chdir(folder.Path().c_str()), 0);
    EXPECT_EQ(clientserver::ThermometerLibraryPath(), shell::ProgramFolderPath() + "/Thermo.QHK");
    EXPECT_EQ(clientserver::LoadedThermometerHook(), nullptr);
    ASSERT_EQ(chdir(saved), 0);
    clientserver::ResetProgressDials();
}

}  // namespace
