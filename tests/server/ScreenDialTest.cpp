// The on-screen progress dial of a process that may show dialogs: none
// headless, a window that the first step shows, the Stop button, delayed
// display, the thermometer hook taking the window, and the hook library
// looked for in the program's folder only.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "engine/selection/EngineStop.h"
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
    });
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
    });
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
    });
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
