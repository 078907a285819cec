// The window and event requests forward to the window table and the
// process event queues.
#include <gtest/gtest.h>

#include "engine/objects/EngineBinding.h"
#include "engine/process/ProcessEvents.h"
#include "engine/process/WindowTable.h"
#include "language/enginecalls/EngineCallExecutor.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/Windows.h"
#include "tests/support/ProcessHarness.h"

namespace {

// Runs one request on a fresh frame and returns a copy of its block, so a test reads the answer
// from the returned value: param1, handle or error, depending on the request. The argument block
// does not carry over from one call to the next.
EngineBlock SendWindowRequest(int16_t request, uint32_t window, int32_t param1 = 0, uint8_t flag = 0) {
    EngineFrame frame;
    frame.block.handle = window;
    frame.block.param1 = param1;
    frame.block.manyToOne = flag;
    ExecuteEngineCall(request, &frame.block);
    return frame.block;
}

TEST(WindowRequests, OwnersFocusAndClosingGoToTheWindowTable) {
    ProcessHarness harness;
    static bool sDone;
    // The captureless lambdas below can reach sDone because it is static; being static, it also
    // keeps its value between runs of the test and must be cleared here.
    sDone = false;
    const int16_t first = harness.Launch([] { ProcessHarness::WaitUntil([] { return sDone; }); });
    const int16_t second = harness.Launch([] { ProcessHarness::WaitUntil([] { return sDone; }); });
    ASSERT_GT(second, first);
    ASSERT_TRUE(InitWindowTable());
    const mac::WindowRef a =
        mac::NewWindow(mac::Rect{50, 50, 150, 250}, nullptr, true, 0, mac::kWindowInFront, true, 0);
    const mac::WindowRef b =
        mac::NewWindow(mac::Rect{60, 60, 160, 260}, nullptr, true, 0, mac::kWindowInFront, true, 0);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    // Both windows start with the first process as owner, so the owner read after -92 differs from
    // the one read before it.
    AddWindowEntry(kDocumentWindowKind, a, first, false);
    AddWindowEntry(kDocumentWindowKind, b, first, false);
    EXPECT_EQ(int32_t(SendWindowRequest(-90, a).param1), first);
    SendWindowRequest(-92, a, second);
    EXPECT_EQ(int32_t(SendWindowRequest(-90, a).param1), second);
    EXPECT_EQ(GetWindowOwnerProcess(a), second);

    // The flag travels in manyToOne. Clearing and then setting it makes at least one of the two
    // calls change it, whatever value the entry began with.
    SendWindowRequest(-418, a, 0, 0);
    EXPECT_EQ(GetWindowCanActivate(a), 0);
    SendWindowRequest(-418, a, 0, 1);
    EXPECT_EQ(GetWindowCanActivate(a), 1);

    SendWindowRequest(-421, a);
    EXPECT_EQ(uint32_t(SendWindowRequest(-420, 0).handle), GetWindowFocused());

    // This request destroys b itself, which is why only a is disposed of by hand below.
    SendWindowRequest(-380, b);
    EXPECT_FALSE(mac::IsWindow(b));
    mac::DisposeWindow(a);
    DisposeWindowTable();
    sDone = true;
}

TEST(EventRequests, AnEventPostedToAProcessIsTakenByItsMask) {
    ProcessHarness harness;
    InitProcessEvents();
    static int sStep;
    static uint8_t sTaken, sTakenAgain;
    static uint32_t sMessage;
    sStep = 0;
    harness.Launch([] {
        mac::EventRecord posted;
        posted.what = mac::kKeyDown;
        posted.message = 'q';
        // The block's handle carries an id standing for the record, not its address; 165 takes the
        // receiving process in param1, here the running process itself.
        ScopedPointerId<mac::EventRecord> postedId(&posted);
        EngineFrame f;
        f.block.handle = postedId.Id();
        f.block.param1 = int32_t(GetCurrentProcessNumber());
        ExecuteEngineCall(165, &f.block);
        // A record separate from the posted one, so the message 'q' can reach it only through the
        // queue.
        mac::EventRecord taken;
        ScopedPointerId<mac::EventRecord> takenId(&taken);
        EngineFrame g;
        g.block.handle = takenId.Id();
        g.block.param1 = mac::EventMaskOf(mac::kKeyDown);
        ExecuteEngineCall(362, &g.block);
        sTaken = g.block.manyToOne;
        sMessage = taken.message;
        // The same block goes in again with manyToOne still 1 from the first take, so reading 0
        // afterwards shows that the request wrote its answer for an empty queue.
        ExecuteEngineCall(362, &g.block);
        sTakenAgain = g.block.manyToOne;
        // Set last: RunUntil waits for this step, so the results above are complete when the
        // checks read them.
        sStep = 1;
    });
    ASSERT_TRUE(harness.RunUntil([] { return sStep == 1; }));
    EXPECT_EQ(sTaken, 1);
    EXPECT_EQ(sMessage, uint32_t('q'));
    EXPECT_EQ(sTakenAgain, 0);
    DisposeProcessEvents();
}

// 561 hands out the pending event by the registry id of its record; the id
// answers none once the event is released by the next event taken, and the
// main fiber has no pending event.
TEST(EventRequests, ThePendingEventGoesOutByAnIdThatGoesStaleWithIt) {
    ProcessHarness harness;
    InitProcessEvents();
    // The 77 placed in handle must be overwritten for this to read 0.
    EXPECT_EQ(+SendWindowRequest(-561, 77).handle, 0u);
    static int sStep;
    static uint32_t sId, sMessage;
    static bool sStale;
    sStep = 0;
    harness.Launch([] {
        mac::EventRecord posted;
        posted.what = mac::kKeyDown;
        posted.message = 'z';
        ScopedPointerId<mac::EventRecord> postedId(&posted);
        EngineFrame post;
        post.block.handle = postedId.Id();
        post.block.param1 = int32_t(GetCurrentProcessNumber());
        ExecuteEngineCall(165, &post.block);
        EngineFrame take;
        take.block.param1 = mac::EventMaskOf(mac::kKeyDown);
        ExecuteEngineCall(362, &take.block);  // the event becomes the pending one
        EngineFrame pending;
        ExecuteEngineCall(-561, &pending.block);
        sId = pending.block.handle;
        const mac::EventRecord* record = mac::PointerFromId<mac::EventRecord>(sId);
        // The message is copied now because the next take releases the record; an id that resolves
        // to nothing gives 0, which fails the comparison with 'z'.
        sMessage = record ? record->message : 0;
        ExecuteEngineCall(362, &take.block);  // nothing queued: the pending one is let go
        sStale = mac::PointerFromId<mac::EventRecord>(sId) == nullptr;
        sStep = 1;
    });
    ASSERT_TRUE(harness.RunUntil([] { return sStep == 1; }));
    // The stale check means something only if the id once named a record, hence this check and the
    // one on the message.
    EXPECT_NE(sId, 0u);
    EXPECT_EQ(sMessage, uint32_t('z'));
    EXPECT_TRUE(sStale);
    DisposeProcessEvents();
}

// 600 sets the keep-hidden flag of a window's entry, making the entry when
// the window has none; a handle that names no window answers -1.
TEST(WindowRequests, AWindowEntrysFlagIsSetAndAnUnknownWindowRefused) {
    ProcessHarness harness;
    ASSERT_TRUE(InitWindowTable());
    const mac::WindowRef w = mac::NewWindow(mac::Rect{50, 50, 150, 250}, nullptr, true, 0, mac::kWindowInFront, true, 0);
    ASSERT_NE(w, 0u);
    // Any entry the window already has is removed before counting, so the rise by one comes from
    // the request.
    RemoveWindowEntry(w);
    const int16_t entries = GetWindowEntryCount();
    EXPECT_EQ(+SendWindowRequest(-600, w, 1).error, 0);
    EXPECT_EQ(GetWindowEntryCount(), entries + 1);
    EXPECT_EQ(GetWindowKeepHidden(w), 1);
    // Sent with the positive number this time, and to a window that now has an entry: the flag
    // goes from 1 back to 0.
    EXPECT_EQ(+SendWindowRequest(600, w, 0).error, 0);
    EXPECT_EQ(GetWindowKeepHidden(w), 0);
    const int16_t before = GetWindowEntryCount();
    // The refusal must also leave the table alone, so the entry count is compared around it.
    EXPECT_EQ(+SendWindowRequest(-600, 0x7654321, 1).error, -1);
    EXPECT_EQ(GetWindowEntryCount(), before);
    mac::DisposeWindow(w);
    DisposeWindowTable();
}

}  // namespace
