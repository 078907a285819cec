// The task loop's requests: the wait for the running process's next event
// (361) and a window's focus flag (422).
#include <gtest/gtest.h>

#include "engine/objects/EngineBinding.h"
#include "engine/process/ProcessEvents.h"
#include "engine/process/SchedulerControl.h"
#include "engine/process/WindowTable.h"
#include "language/enginecalls/EngineCallExecutor.h"
#include "language/enginecalls/EngineCallsStart.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/Windows.h"
#include "tests/support/ProcessHarness.h"

namespace {

// Sends requests 361 and 422 and compares their answers with the window table and the update
// depth. The focus test sets the flag straight in the window's entry and reads it back through the
// request. The wait has to run inside a launched process, so that test leaves its results in
// statics and drives the scheduler until the process says it is done.
EngineBlock SendTaskLoopRequest(int16_t request, uint32_t handle, int32_t param1 = 0, int32_t param2 = 0) {
    EngineFrame frame;
    frame.block.handle = handle;
    frame.block.param1 = param1;
    frame.block.param2 = param2;
    ExecuteEngineCall(request, &frame.block);
    return frame.block;
}

TEST(TaskLoopRequests, TheFocusFlagIsTheWindowEntrysAndAnUnknownWindowIsAnError) {
    ASSERT_TRUE(InitWindowTable());
    const mac::WindowRef window =
        mac::NewWindow(mac::Rect{50, 50, 150, 250}, nullptr, true, 0, mac::kWindowInFront, true, 0);
    AddWindowEntry(kDocumentWindowKind, window, 1, false);
    WindowTableEntry* entry = nullptr;
    ASSERT_GT(GetWindowEntry(window, &entry, false), 0);
    // Written straight into the table's entry, so the answer can only follow the entry and not
    // what the toolbox thinks is in front.
    entry->active = 0;
    EngineBlock b = SendTaskLoopRequest(-422, window);
    EXPECT_EQ(b.error, 0);
    EXPECT_EQ(b.manyToOne, 0);
    entry->active = 1;
    EXPECT_EQ(SendTaskLoopRequest(-422, window).manyToOne, 1);
    // A reference that no entry has.
    b = SendTaskLoopRequest(-422, window + 1000);
    EXPECT_EQ(b.error, -1);
    EXPECT_EQ(b.manyToOne, 0);
    mac::DisposeWindow(window);
    DisposeWindowTable();
}

TEST(TaskLoopRequests, TheWaitAnswersAnEventAndEndsTheUpdateItBeganAtTheNextWait) {
    ProcessHarness harness;
    SetProcessEventServices(WindowTableEventServices(GetProcessEventServices()));
    InitProcessEvents();
    // Statics, because the process body captures nothing; they are set again before the launch as
    // they outlive the test.
    static mac::WindowRef sWindow;
    sWindow = mac::NewWindow(mac::Rect{50, 50, 150, 250}, nullptr, true, 0, mac::kWindowInFront, true, 0);
    static int16_t sFirst, sSecond;
    static uint16_t sWhat;
    static int32_t sDepthBetween;
    static bool sDone;
    // -1 differs from the 0 expected of the second wait, so a wait that never answered is noticed.
    sFirst = sSecond = -1;
    sDone = false;
    const int16_t process = harness.Launch([] {
        SetWindowProcess(sWindow, int16_t(GetCurrentProcessNumber()));
        const mac::Rect area{0, 0, 10, 10};
        // Gives the window an area to redraw, from which the first wait gets its update event.
        InvalWindowRect(sWindow, &area);
        mac::EventRecord event;
        ScopedPointerId<mac::EventRecord> id(&event);
        EngineFrame f;
        f.block.handle = id.Id();
        f.block.param1 = mac::kEveryEvent;
        f.block.param2 = 1;
        ExecuteEngineCall(361, &f.block);
        sFirst = int16_t(f.block.param4);
        sWhat = event.what;
        // Read before EndUpdate: a depth above 0 shows that the request itself began the update.
        sDepthBetween = GetUpdateDepth();
        mac::EndUpdate(sWindow);  // as the caller ends it: through the layer
        EngineFrame g;
        g.block.handle = id.Id();
        // Only key presses are asked for and none is sent, so this wait ends without an event.
        g.block.param1 = mac::EventMaskOf(mac::kKeyDown);
        g.block.param2 = 1;
        ExecuteEngineCall(361, &g.block);
        sSecond = int16_t(g.block.param4);
        sDone = true;
    });
    ASSERT_GT(process, 0);
    ASSERT_TRUE(harness.RunUntil([] {
        // Time is moved on by hand at each check.
        ProcessHarness::AdvanceTicks(2);
        return sDone;
    }));
    EXPECT_EQ(sFirst, kToolboxTrue);
    EXPECT_EQ(sWhat, mac::kUpdateEvent);
    EXPECT_GT(sDepthBetween, 0);
    EXPECT_EQ(sSecond, 0);  // nothing of that mask came
    EXPECT_EQ(GetUpdateDepth(), 0);
    mac::DisposeWindow(sWindow);
    DisposeProcessEvents();
}

}  // namespace
