// The engine's memory wrappers, the grow zone's stages and the emergency
// reserve, run against a real memory budget of the toolbox layer.
#include "engine/core/CheckedMemory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// What the stages were asked, in order.
struct Recorder {
    std::vector<std::string> calls;
    // What the design stage claims to have freed. The default 0 sends GrowZone on to its next
    // stage.
    int32_t designAnswer = 0;
    int32_t packagesAnswer = 0;
    bool compiledCode = false;
    bool inEventWait = false;
    int32_t dialogs = 0;
    // -1 makes the design stage call GrowZone once from inside itself and store the answer here;
    // another value turns that off.
    int32_t reentryAnswer = -1;
    // The clock that GrowZone and the reserve's upkeep read through the ticks hook. Tests move it
    // by hand, so no real time passes.
    uint32_t now = 1000;
};
Recorder gRec;

void Note(const std::string& s) { gRec.calls.push_back(s); }

GrowZoneHooks RecordingHooks() {
    GrowZoneHooks h;
    h.designCache = [](int32_t target) {
        Note("design " + std::to_string(target));
        // The field is still -1 while the inner call runs. If GrowZone didn't refuse re-entry,
        // this stage would call itself without end.
        if (gRec.reentryAnswer == -1) gRec.reentryAnswer = GrowZone(5000);
        return gRec.designAnswer;
    };
    h.iconCache = [] {
        Note("icons");
        return 0;
    };
    h.pseudoResources = [](int32_t bytes) {
        Note("pseudo " + std::to_string(bytes));
        return 0;
    };
    h.compiledCodeInUse = [] { return gRec.compiledCode; };
    h.callCompiledCode = [](int32_t request) { Note("compiled " + std::to_string(request)); };
    h.webCache = [] {
        Note("web");
        return 0;
    };
    h.endIdleWebProcesses = [] { Note("idle web"); };
    h.callPackages = [](int32_t selector) {
        Note("packages " + std::to_string(selector));
        return gRec.packagesAnswer;
    };
    h.debuggerCaches = [](int32_t, int32_t) {
        Note("debugger");
        return 0;
    };
    h.insideEventWait = [] { return gRec.inEventWait; };
    h.enterWarningModal = [](uint16_t) { Note("modal"); };
    h.leaveWarningModal = [] { Note("unmodal"); };
    h.lowMemoryDialog = [] {
        ++gRec.dialogs;
        Note("dialog 900");
        return true;
    };
    h.ticks = [] { return gRec.now; };
    return h;
}

class GrowZoneTest : public ::testing::Test {
protected:
    void SetUp() override {
        gRec = Recorder{};
        ReserveState() = MemoryReserveState{};
        SetGrowZoneHooks(RecordingHooks());
        InstallGrowZone();
        // Without the marker GrowZone answers 0 and runs no stage, so the tests of the stages
        // depend on this call.
        MarkEngineReady();
        AllocateEmergencyReserve();
        ASSERT_NE(ReserveState().emergencyReserve, 0u);
        gRec.reentryAnswer = 0;  // set to -1 by a test that re-enters
    }
    void TearDown() override {
        // Lifts the limit a test may have set, before the clean-up and before later tests
        // allocate.
        mac::SetMemoryBudget(-1);
        ShutDownGrowZone();
        SetGrowZoneHooks(GrowZoneHooks{});
        ReserveState() = MemoryReserveState{};
    }
    // A budget of `room` bytes above what is in use now.
    static void Budget(int64_t room) {
        // The old limit has to go first, because FreeMem would otherwise be measured against it.
        // With no limit, kMaxBlockSize minus FreeMem is what is in use: with 64,000 bytes in use
        // and a room of 50,000, the new budget is 114,000.
        mac::SetMemoryBudget(-1);
        mac::SetMemoryBudget(int64_t(mac::kMaxBlockSize) - mac::FreeMem() + room);
    }
};

TEST(CheckedMemory, FilledResizeDisposeAndClear) {
    Handle h = NewHandleChecked(4);
    ASSERT_NE(h, 0u);
    std::memset(mac::HandleData(h), 7, 4);
    // A stale error is planted, so the 0 expected below proves that the call cleared it even
    // though it had nothing to resize.
    SetLastToolboxError(uint16_t(mac::memFullErr));
    SetHandleSizeFilled(h, 4, 0xEE);  // same size: no error, nothing touched
    EXPECT_EQ(LastToolboxError(), 0);
    SetHandleSizeFilled(h, 8, 0xEE);
    // Fetched again after the resize, since growing a block may move it. Bytes 0 to 3 keep their 7
    // and bytes 4 to 7 get the fill.
    const uint8_t* d = mac::HandleData(h);
    EXPECT_EQ(d[3], 7);
    EXPECT_EQ(d[4], 0xEE);
    EXPECT_EQ(d[7], 0xEE);
    // Shrinking adds no bytes, so the fill value 0xAA must not appear anywhere.
    SetHandleSizeFilled(h, 2, 0xAA);
    EXPECT_EQ(mac::GetHandleSize(h), 2);
    EXPECT_EQ(mac::HandleData(h)[1], 7);
    {
        // Makes the next allocation fail until the end of this block. The handle must then keep
        // its old size and stay usable.
        mac::ScopedAllocationFailure fail(1);
        SetHandleSizeFilled(h, 100, 0);
        EXPECT_EQ(LastToolboxError(), uint16_t(mac::memFullErr));
        EXPECT_EQ(mac::GetHandleSize(h), 2);
    }
    DisposeHandleAndClear(&h);
    EXPECT_EQ(h, 0u);
    DisposeHandleAndClear(&h);  // none: nothing happens
    DisposeHandleAndClear(nullptr);
    EXPECT_EQ(NewHandleNoReserve(-1), 0u);
}

TEST(CheckedMemory, NoReserveCallsPutTheSwitchBack) {
    // Both starting values are tried, because a wrapper that always set the switch to 1 afterwards
    // would pass with 1 alone.
    for (uint8_t before : {uint8_t(0), uint8_t(1)}) {
        ReserveState().emergencyReserveSwitch = before;
        Handle h = NewHandleNoReserve(10);
        SetHandleSizeNoReserve(h, 20);
        EXPECT_EQ(mac::GetHandleSize(h), 20);
        DrawPictureSafe(0, mac::Rect{});
        EXPECT_EQ(ReserveState().emergencyReserveSwitch, before);
        DisposeHandleAndClear(&h);
    }
    // Starts at 9, which is neither switch value, so a 0 afterwards also proves that the drawer
    // was called.
    static uint8_t seen = 9;
    SetPictureDrawer([](Handle, const mac::Rect&) { seen = ReserveState().emergencyReserveSwitch; });
    ReserveState().emergencyReserveSwitch = 1;
    DrawPictureSafe(0, mac::Rect{});
    EXPECT_EQ(seen, 0);
    EXPECT_EQ(ReserveState().emergencyReserveSwitch, 1);
    SetPictureDrawer(nullptr);
}

TEST_F(GrowZoneTest, SmallRequestsAimAtTheLeastAndReentryOrNoMarkerAnswerZero) {
    // More than the 65536 bytes aimed at, so the first stage is enough and no other one is asked.
    gRec.designAnswer = 70000;
    gRec.reentryAnswer = -1;
    EXPECT_EQ(GrowZone(1000), 70000);
    EXPECT_EQ(gRec.reentryAnswer, 0);  // entered again from inside a stage
    // The request of 1000 is raised to 65536. The inner call with 5000 would have left a second
    // "design" entry had it reached the stages.
    EXPECT_EQ(gRec.calls, std::vector<std::string>{"design 65536"});
    EXPECT_EQ(ReserveState().growZoneActive, 0);

    gRec.calls.clear();
    ReserveState().engineReadyMarker = 0;
    EXPECT_EQ(GrowZone(1000), 0);
    EXPECT_TRUE(gRec.calls.empty());
}

TEST_F(GrowZoneTest, StagesRunInOrderAndTheReserveGoesOnceWithOneWarning) {
    gRec.compiledCode = true;
    gRec.now = 5000;
    // No stage freed anything, so the answer is the size of the reserve, given up last.
    EXPECT_EQ(GrowZone(100000), kEmergencyReserveSize);
    // The pseudo stage is asked twice: first for 2,500 bytes more than the request, then, after
    // the compiled code was called, for the request itself.
    const std::vector<std::string> order{"design 100000", "icons", "pseudo 102500", "compiled 6",
                                         "pseudo 100000", "web",   "idle web",      "packages -10",
                                         "debugger",      "modal", "dialog 900",    "unmodal"};
    EXPECT_EQ(gRec.calls, order);
    EXPECT_EQ(ReserveState().emergencyReserve, 0u);
    EXPECT_EQ(ReserveState().lastGrowZoneTick, 5000u);

    gRec.calls.clear();
    EXPECT_EQ(GrowZone(100000), 0);  // no reserve left: no warning
    EXPECT_EQ(gRec.dialogs, 1);
    // The list ends before "modal": with the reserve gone there is nothing to give up and nothing
    // to warn about.
    EXPECT_EQ(gRec.calls.back(), "debugger");
}

TEST_F(GrowZoneTest, ReserveIsKeptWhenPackagesFreeEnoughOrInsideTheEventWait) {
    gRec.packagesAnswer = 1;
    // A non-zero answer from the packages ends the search. GrowZone reports its minimum plus 10
    // and not the 1 the packages returned.
    EXPECT_EQ(GrowZone(1000), kMinimumGrowZoneRequest + 10);
    gRec.packagesAnswer = 0;
    // Inside the event wait neither the reserve nor the warning may be used, so with all stages at
    // 0 the request fails.
    gRec.inEventWait = true;
    EXPECT_EQ(GrowZone(1000), 0);
    EXPECT_NE(ReserveState().emergencyReserve, 0u);
    EXPECT_EQ(gRec.dialogs, 0);
}

TEST_F(GrowZoneTest, FailedAllocationSpendsTheReserveButANoReserveOneNever) {
    Budget(50000);
    EXPECT_EQ(NewHandleNoReserve(100000), 0u);  // every stage fails, the reserve stays
    EXPECT_NE(ReserveState().emergencyReserve, 0u);
    // The switch is back at 1 after the failure, so the next ordinary allocation may use the
    // reserve again.
    EXPECT_EQ(ReserveState().emergencyReserveSwitch, 1);
    EXPECT_EQ(gRec.dialogs, 0);

    // The budget had 50,000 bytes of room; with the reserve's 64,000 that makes 114,000, enough
    // for this block.
    Handle h = NewHandleChecked(100000);  // the reserve's 64,000 bytes make room
    EXPECT_NE(h, 0u);
    EXPECT_EQ(LastToolboxError(), 0);
    EXPECT_EQ(ReserveState().emergencyReserve, 0u);
    EXPECT_EQ(gRec.dialogs, 1);
    DisposeHandleAndClear(&h);
}

TEST_F(GrowZoneTest, ReserveComesBackAfterCalmTicksWhenTheProbeFits) {
    gRec.now = 2000;
    // Spends the reserve and stamps tick 2000, from which the wait below is counted.
    GrowZone(100000);
    ASSERT_EQ(ReserveState().emergencyReserve, 0u);

    gRec.now = 2600;  // not more than 600 ticks yet
    MaintainEmergencyReserve();
    EXPECT_EQ(ReserveState().emergencyReserve, 0u);

    Budget(kEmergencyReserveProbeSize - 1);  // the reserve would fit, the probe does not
    // 601 ticks after the stamp, so the wait is over and the probe is tried. It is one byte short,
    // and its failure moves the stamp to 2601.
    gRec.now = 2601;
    MaintainEmergencyReserve();
    EXPECT_EQ(ReserveState().emergencyReserve, 0u);
    EXPECT_EQ(ReserveState().lastGrowZoneTick, 2601u);

    Budget(kEmergencyReserveProbeSize);
    // 399 ticks after the failed probe: too early, although the probe would now fit.
    gRec.now = 3000;  // the failed probe restarted the wait
    MaintainEmergencyReserve();
    EXPECT_EQ(ReserveState().emergencyReserve, 0u);
    // 601 ticks after 2601, the first moment tested at which both the wait and the room are
    // sufficient.
    gRec.now = 3202;
    MaintainEmergencyReserve();
    ASSERT_NE(ReserveState().emergencyReserve, 0u);
    EXPECT_EQ(mac::GetHandleSize(ReserveState().emergencyReserve), kEmergencyReserveSize);
    // The probe's block has been released again and the reserve alone is taken from the room.
    EXPECT_EQ(mac::FreeMem(), uint32_t(kEmergencyReserveProbeSize - kEmergencyReserveSize));

    mac::SetMemoryBudget(-1);
    // Clears the handle in the state itself, so the call below finds no reserve and has to
    // allocate one.
    DisposeHandleAndClear(&ReserveState().emergencyReserve);
    ReallocateEmergencyReserve();  // a database closed: no probe, no wait
    EXPECT_NE(ReserveState().emergencyReserve, 0u);
}

}  // namespace
