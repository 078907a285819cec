// Process events: the queue rules, purging a closed window's events, the
// artificial activate of the replaced GetNextEvent, routing (frontmost
// process, the debugging keys, the quit event), the pump feeding a waiting
// process and waking an idle scheduler, the engine's event requests and the
// busy-wait rule of the replaced calls.
#include "engine/process/ProcessEvents.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>
#include <vector>

#include "engine/process/ProcessHooks.h"
#include "engine/process/ProcessRecords.h"
#include "engine/process/ProcessTable.h"
#include "engine/process/Scheduler.h"
#include "engine/process/SchedulerControl.h"
#include "engine/process/WindowTable.h"
#include "platform/toolbox/Windows.h"
#include "toolbox/system/hooks/EngineCallbacks.h"

namespace {

// A small window model for the routing rules.
struct FakeWindow {
    // Owner 0 stands for no process; window 103 of the click test uses it to reach process 1.
    int16_t owner = 0;
    int32_t kind = 1;
    bool visible = true;
};
// Keyed by the window number that events carry in their message. Erasing an entry makes a window
// vanish without any purge, which the closing test relies on.
std::map<uint32_t, FakeWindow> gWindows;
// Answers all three front-window queries at once, so no test here can have them differ.
uint32_t gFront = 0;
uint32_t gKeyTarget = 0;
uint32_t gModal = 0;
int16_t gRegion = 0;  // what the window search answers
uint32_t gUnderMouse = 0;
bool gRight = false;
bool gServiceMode = false;
int gToolsOpened = 0;
int gQuits = 0;

// The lambdas capture nothing and read the globals at each call, so a test can change a window or
// a flag after the services are installed and the next event sees it. dragWindow stays at its
// default; the click test adds it where it counts drags.
ProcessEventServices FakeServices() {
    ProcessEventServices s;
    // Looks up with find, because operator[] would insert the window and make windowExists answer
    // true for it from then on.
    s.windowOwner = [](uint32_t w) {
        auto it = gWindows.find(w);
        return it == gWindows.end() ? int16_t(0) : it->second.owner;
    };
    s.windowExists = [](uint32_t w) { return gWindows.count(w) != 0; };
    // The count test comes first so that operator[] is reached just for windows that are present
    // and inserts nothing.
    s.windowVisible = [](uint32_t w) { return gWindows.count(w) && gWindows[w].visible; };
    s.windowKind = [](uint32_t w) { return gWindows.count(w) ? gWindows[w].kind : 0; };
    s.frontDocumentWindow = [] { return gFront; };
    s.frontVisibleWindow = [] { return gFront; };
    s.frontWindow = [] { return gFront; };
    s.keyTargetWindow = [](const mac::EventRecord&) { return gKeyTarget; };
    s.modalWindow = [] { return gModal; };
    // Ignores the point: the region and the window come from the globals, so a test need not place
    // its clicks.
    s.findWindow = [](int16_t, int16_t, uint32_t* w) {
        *w = gUnderMouse;
        return gRegion;
    };
    s.hasProcessMenuRight = [] { return gRight; };
    s.serviceMode = [] { return gServiceMode; };
    s.openDebuggingTools = [] { ++gToolsOpened; };
    s.quitApplication = [] { ++gQuits; };
    return s;
}

// A Pascal string: the length byte 4, then four characters. The hex escape ends at T, which is no
// hex digit; a name starting with A to F would be read into the escape and spoil the length.
const uint8_t kName[] = "\x04Test";

// Processes that wait for events and keep what they get.
std::map<int, std::vector<mac::EventRecord>> gReceived;
// Taken inside the process as soon as it has the event, so the pump test can measure the delay
// from post to delivery without the rest of the round.
std::chrono::steady_clock::time_point gReceivedAt;

// Never returns. A wait of 600 ticks is 10 s, so a quick delivery in the pump test can't come from
// the wait running out.
void WaitsForEvents() {
    for (;;) {
        mac::EventRecord e;
        // A wait that ends without an event is not recorded, so the size of gReceived counts real
        // deliveries.
        if (WaitNextProcessEvent(0xFFFF, &e, 600, 0) == kToolboxTrue) {
            gReceived[GetCurrentProcessNumber()].push_back(e);
            gReceivedAt = std::chrono::steady_clock::now();
        }
    }
}

// A process that never looks at its queue, so the queue changes through the test's own calls.
// 100000 ticks are about 28 minutes, longer than any test lasts.
void Sleeps() {
    for (;;) {
        PutProcessToSleep(int16_t(GetCurrentProcessNumber()), 100000);
        YieldAbsolute();
    }
}

// Returns the new process's number, which is above 0 on success. The process runs its first slice
// before this returns, up to its first yield or wait.
int16_t Launch(ProcessEntry entry) { return LaunchProcess(entry, -1, 65536, kName, false, kOrdinaryProcessKind); }

// The caller owns the returned reference and must release it.
VQ7Event* Make(uint16_t what, uint32_t message, uint16_t modifiers = 0) {
    mac::EventRecord r;
    r.what = what;
    r.message = message;
    r.modifiers = modifiers;
    return VQ7Event::New(r);
}

// Puts the event straight into one process's queue and bypasses routing. The queue keeps a
// reference of its own: the tests still read the event after the Release here.
void Post(int16_t process, uint16_t what, uint32_t message, uint16_t modifiers = 0) {
    VQ7Event* e = Make(what, message, modifiers);
    PostEventToProcess(e, process);
    e->Release();
}

// Returns the number of the process chosen, or 0 when the event goes nowhere. For a high-level
// event v and h carry the two halves of its ID instead of a point: 'quit' is 0x7175 and 0x6974.
uint16_t Route(uint16_t what, uint32_t message, uint16_t modifiers = 0, int16_t v = 0, int16_t h = 0) {
    VQ7Event* e = Make(what, message, modifiers);
    e->Record().whereV = v;
    e->Record().whereH = h;
    // The router gets the address of the pointer and may leave another event in it, so the Release
    // below must act on e as it is after the call.
    const uint16_t n = RouteEventToProcess(&e);
    e->Release();
    return n;
}

// Lists the queue in order without taking anything out. The pointers are borrowed and hold just
// until the queue next changes.
std::vector<VQ7Event*> Queued(int16_t process) {
    std::vector<VQ7Event*> out;
    for (VQ7EventIterator it(*GetProcessEventQueue(process), 0xFFFF); it.Current(); it.Next())
        out.push_back(it.Current());
    return out;
}

class ProcessEventsTest : public ::testing::Test {
protected:
    // The tests share their state through globals, so each one must start from cleared windows,
    // flags and counters and an empty toolbox event queue. The fake services go in before the
    // event module is initialised.
    void SetUp() override {
        gWindows.clear();
        gReceived.clear();
        gFront = gKeyTarget = gModal = gUnderMouse = 0;
        gRegion = 0;
        gRight = gServiceMode = false;
        gToolsOpened = gQuits = 0;
        mac::ResetEvents();
        InitScheduler();
        SetProcessEventServices(FakeServices());
        InitProcessEvents();
    }
    // The processes and their records go first, then the event state and the services. The clock
    // is put back because the busy-wait test installs a frozen one that would otherwise reach the
    // next test.
    void TearDown() override {
        DisposeSchedulerTables();
        DisposeProcessRecords();
        DisposeProcessEvents();
        SetProcessEventServices(ProcessEventServices{});
        mac::ResetEvents();
        SetSchedulerClock(nullptr);
    }
};

TEST_F(ProcessEventsTest, QueueRulesHoldBackPairsAndDuplicates) {
    const int16_t n = Launch(Sleeps);
    ASSERT_GT(n, 0);
    gWindows[101] = {n, 1, true};
    gFront = 101;

    // An activate then a deactivate of one window: neither is delivered.
    Post(n, mac::kActivateEvent, 101, 1);
    // The window leaves the front before its deactivate is posted, as when another window is
    // selected.
    gFront = 0;
    Post(n, mac::kActivateEvent, 101, 0);
    EXPECT_EQ(TakeProcessEvent(n, 0xFFFF, true), nullptr);
    // An activate alone is delivered when the process looks.
    gFront = 101;
    Post(n, mac::kActivateEvent, 101, 1);
    VQ7Event* a = TakeProcessEvent(n, 0xFFFF, true);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->What(), mac::kActivateEvent);
    // Posted with modifiers 1, the activate bit, and delivered as 0x81: bit 0x80 is added on the
    // way.
    EXPECT_EQ(a->Record().modifiers, 0x81);
    a->Release();
    EXPECT_EQ(TakeProcessEvent(n, 0xFFFF, true), nullptr);
    // Activations of windows of other kinds or hidden ones are dropped.
    gWindows[102] = {n, 2, true};
    // Window 102 is visible and of kind 2, so this covers the rule on kinds.
    Post(n, mac::kActivateEvent, 102, 1);
    EXPECT_EQ(TakeProcessEvent(n, 0xFFFF, true), nullptr);

    // Two auto-keys leave one; opposite focus events cancel each other.
    Post(n, mac::kAutoKey, 'a');
    Post(n, mac::kAutoKey, 'a');
    EXPECT_EQ(GetProcessEventQueue(n)->Count(), 1);
    Post(n, kProcessActivationEvent, 101, 1);
    EXPECT_EQ(GetProcessEventQueue(n)->Count(), 2);
    Post(n, kProcessActivationEvent, 101, 0);
    // The auto-key and the first focus event made two. The opposite one is not queued and takes
    // its partner out, which leaves the auto-key.
    EXPECT_EQ(GetProcessEventQueue(n)->Count(), 1);
}

TEST_F(ProcessEventsTest, The201stEventEvictsTheOldestInputEventNeverAnUpdate) {
    const int16_t n = Launch(Sleeps);
    gWindows[101] = {n, 1, true};
    // The test needs the update as an entry of the queue, where it can be counted and could be
    // evicted.
    SetCollectUpdateRegions(false);
    Post(n, mac::kUpdateEvent, 101);
    // With the update these are 201 events for a queue of 200. The last post pushes out key 0, so
    // the update stays first and keys 1 to 199 follow.
    for (uint32_t i = 0; i < 200; ++i) Post(n, mac::kKeyDown, i);
    const std::vector<VQ7Event*> q = Queued(n);
    ASSERT_EQ(q.size(), 200u);
    EXPECT_EQ(q[0]->What(), mac::kUpdateEvent);
    EXPECT_EQ(uint32_t(q[1]->Record().message), 1u);
    EXPECT_EQ(uint32_t(q[199]->Record().message), 199u);
    // Key-ups are not evicted either: the next key-down goes.
    Post(n, mac::kKeyUp, 7);
    EXPECT_EQ(uint32_t(Queued(n)[1]->Record().message), 2u);
    EXPECT_EQ(Queued(n).back()->What(), mac::kKeyUp);
}

TEST_F(ProcessEventsTest, ClosingAWindowPurgesItsEventsFromEveryQueue) {
    const int16_t n1 = Launch(Sleeps);
    const int16_t n2 = Launch(Sleeps);
    gWindows[101] = {n1, 1, true};
    gWindows[102] = {n2, 1, true};
    SetCollectUpdateRegions(false);
    // Both queues get the same four events whoever owns the windows, so a purge that searched just
    // the owner's queue would fail for the other.
    for (int16_t n : {n1, n2}) {
        Post(n, mac::kUpdateEvent, 101);
        Post(n, kProcessActivationEvent, 101, 1);
        Post(n, mac::kKeyDown, 'k');
        Post(n, mac::kUpdateEvent, 102);
    }
    PurgeWindowEvents(101);
    for (int16_t n : {n1, n2}) {
        const std::vector<VQ7Event*> q = Queued(n);
        ASSERT_EQ(q.size(), 2u);
        EXPECT_EQ(q[0]->What(), mac::kKeyDown);
        EXPECT_EQ(uint32_t(q[1]->Record().message), 102u);
    }
    // An event of a window gone without a purge is dropped when taken.
    gWindows.erase(102);
    VQ7Event* e = TakeProcessEvent(n1, mac::EventMaskOf(mac::kUpdateEvent), true);
    EXPECT_EQ(e, nullptr);
    // Two events were queued, and the update for the missing window is removed, not merely passed
    // over. The key-down lies outside the mask and stays.
    EXPECT_EQ(GetProcessEventQueue(n1)->Count(), 1);
}

TEST_F(ProcessEventsTest, TheWindowTableRemovingAWindowPurgesItsEvents) {
    SetProcessEventServices(WindowTableEventServices(FakeServices()));
    // Initialised again because SetUp did it with the plain fakes; here the window table's
    // services wrap them.
    InitProcessEvents();
    ASSERT_TRUE(InitWindowTable());
    const int16_t n = Launch(Sleeps);
    const mac::WindowRef w =
        mac::NewWindow(mac::Rect{50, 50, 150, 250}, nullptr, true, 0, mac::kWindowInFront, true, 0);
    ASSERT_NE(w, 0u);
    AddWindowEntry(kDocumentWindowKind, w, n, false);
    Post(n, kProcessActivationEvent, w, 1);
    Post(n, mac::kKeyDown, 'k');
    EXPECT_EQ(GetProcessEventQueue(n)->Count(), 2);
    // The test never calls PurgeWindowEvents itself: removing the entry has to do it.
    RemoveWindowEntry(w);
    ASSERT_EQ(GetProcessEventQueue(n)->Count(), 1);
    EXPECT_EQ(Queued(n)[0]->What(), mac::kKeyDown);
    mac::DisposeWindow(w);
    // TearDown does not dispose the window table, so the test that made it must.
    DisposeWindowTable();
}

TEST_F(ProcessEventsTest, FiveHundredActivateOnlyCallsMakeOneActivate) {
    gFront = 555;
    mac::EventRecord e;
    int produced = 0;
    for (int i = 0; i < 500; ++i) {
        // Mask 0x0100 is bit 8, the activate event alone. The first 499 calls return false and the
        // 500th, i = 499, makes up an activate for the front window 555.
        if (mac::GetNextEvent(0x0100, &e)) {
            ++produced;
            EXPECT_EQ(i, 499);
            EXPECT_EQ(e.what, mac::kActivateEvent);
            EXPECT_EQ(uint32_t(e.message), 555u);
            EXPECT_EQ(e.modifiers, 1);
        }
    }
    EXPECT_EQ(produced, 1);
    // Any other mask starts the count again.
    for (int i = 0; i < 499; ++i) EXPECT_FALSE(mac::GetNextEvent(0x0100, &e));
    EXPECT_FALSE(mac::GetNextEvent(0xFFFF, &e));
    // Without the restart, the first call of this second run would be the 500th and would return
    // an event.
    for (int i = 0; i < 499; ++i) EXPECT_FALSE(mac::GetNextEvent(0x0100, &e));
}

TEST_F(ProcessEventsTest, KeysFollowTheFrontmostProcessAndHighLevelEventsGoToProcessOne) {
    const int16_t n1 = Launch(Sleeps);
    const int16_t n2 = Launch(Sleeps);
    gWindows[101] = {n2, 1, true};
    gKeyTarget = 101;
    EXPECT_EQ(Route(mac::kKeyDown, 'a'), uint16_t(n2));
    gKeyTarget = 0;
    EXPECT_EQ(Route(mac::kKeyDown, 'a'), uint16_t(n1));  // no key window: process 1

    gKeyTarget = 101;
    // A frontmost process overrides the window rules: keys and clicks now go to n1 although the
    // key window belongs to n2.
    SetFrontmostProcessNumber(uint16_t(n1));
    EXPECT_EQ(Route(mac::kKeyDown, 'a'), uint16_t(n1));
    EXPECT_EQ(Route(mac::kAutoKey, 'a'), uint16_t(n1));
    EXPECT_EQ(Route(mac::kMouseDown, 0), uint16_t(n1));
    // Command-Shift with 8 or 40 releases it and goes nowhere.
    EXPECT_EQ(Route(mac::kKeyDown, 40, mac::kCommandKey | mac::kShiftKey), 0);
    EXPECT_EQ(GetFrontmostProcessNumber(), 0);
    EXPECT_EQ(Route(mac::kKeyDown, 'a'), uint16_t(n2));
    // Control-Escape is dropped.
    EXPECT_EQ(Route(mac::kKeyDown, 27, mac::kControlKey), 0);

    // 'aevt' 'quit' runs the quit routine and goes to process 1, as every
    // high-level event does.
    EXPECT_EQ(Route(mac::kHighLevelEvent, 0x61657674, 0, 0x7175, 0x6974), uint16_t(n1));
    EXPECT_EQ(gQuits, 1);
    // The same class with ID 0x6F64 0x6F63, 'odoc', takes the same route but leaves the quit count
    // at 1.
    EXPECT_EQ(Route(mac::kHighLevelEvent, 0x61657674, 0, 0x6F64, 0x6F63), uint16_t(n1));
    EXPECT_EQ(gQuits, 1);
}

TEST_F(ProcessEventsTest, ClicksGoByRegionAndAModalWindowTakesThoseOutsideIt) {
    const int16_t n1 = Launch(Sleeps);
    const int16_t n2 = Launch(Sleeps);
    const int16_t n3 = Launch(Sleeps);
    gWindows[101] = {n2, 1, true};
    gWindows[102] = {n3, 1, true};
    gWindows[103] = {0, 1, true};
    struct Case {
        uint32_t front, modal, under;
        int16_t region;
        uint16_t routedTo;
    };
    // Window 101 belongs to n2, 102 to n3 and 103 to nobody. With 102 modal, clicks on 101, on 102
    // and on the desk all end at n3, while a press on the desk without a modal window goes
    // nowhere.
    const Case cases[] = {
        {101, 0, 0, kInDesk, 0},
        {101, 0, 0, kInMenuBar, uint16_t(n2)},
        {103, 0, 0, kInMenuBar, uint16_t(n1)},  // an ownerless front window: the main process
        {0, 0, 0, kInMenuBar, uint16_t(n1)},
        {101, 0, 102, kInContent, uint16_t(n3)},
        {101, 0, 101, kInDrag, 0},
        {101, 102, 101, kInContent, uint16_t(n3)},  // outside the modal window
        {101, 102, 102, kInContent, uint16_t(n3)},
        {101, 102, 0, kInDesk, uint16_t(n3)},
    };
    for (const Case& c : cases) {
        gFront = c.front;
        gModal = c.modal;
        gUnderMouse = c.under;
        gRegion = c.region;
        EXPECT_EQ(Route(mac::kMouseDown, 0), c.routedTo) << c.front << " " << c.region;
    }
    gModal = 0;
    gUnderMouse = 101;
    // The region is still kInDesk from the last case, where a press with no modal window is
    // dropped; the release reaches the owner of 101 all the same.
    EXPECT_EQ(Route(mac::kMouseUp, 0), uint16_t(n2));
    // A wheel turn (kind 39) over a title bar drags nothing: it goes to the
    // window's owner; over the content as a press does.
    int drags = 0;
    // The lambda captures nothing, so it reaches the local counter through a static pointer. That
    // pointer must not be used once the test has returned, which is why the plain services are put
    // back below.
    static int* sDrags;
    sDrags = &drags;
    ProcessEventServices withDrag = FakeServices();
    withDrag.dragWindow = [](uint32_t, const mac::EventRecord&) { ++*sDrags; };
    SetProcessEventServices(withDrag);
    gRegion = kInDrag;
    EXPECT_EQ(Route(kEngineMouseDown, 0xFFFD), uint16_t(n2));
    EXPECT_EQ(drags, 0);
    // The same region with an ordinary press starts the drag, and the event is used up by it.
    EXPECT_EQ(Route(mac::kMouseDown, 0), 0);
    EXPECT_EQ(drags, 1);
    gRegion = kInContent;
    gUnderMouse = 102;
    EXPECT_EQ(Route(kEngineMouseDown, 1), uint16_t(n3));
    SetProcessEventServices(FakeServices());

    // Going to the background turns the suspend into a deactivate of the
    // front document window for its owner.
    gFront = 101;
    // The high byte 1 marks a suspend or resume event; bit 0 tells them apart, clear for suspend
    // and set for resume.
    VQ7Event* e = Make(mac::kOsEvent, 0x01000000);
    EXPECT_EQ(RouteEventToProcess(&e), uint16_t(n2));
    EXPECT_EQ(e->What(), mac::kActivateEvent);
    // Bit 0 is clear, so this is a deactivate; an activate would carry 0x81.
    EXPECT_EQ(e->Record().modifiers, 0x80);
    e->Release();
    EXPECT_TRUE(IsApplicationInBackground());
    e = Make(mac::kOsEvent, 0x01000001);
    EXPECT_EQ(RouteEventToProcess(&e), 0);  // resumed with that window in front
    e->Release();
    EXPECT_FALSE(IsApplicationInBackground());
}

TEST_F(ProcessEventsTest, TheDebuggingKeysNeedTheAccessRightOutsideServiceMode) {
    const int16_t n = Launch(Sleeps);
    gWindows[101] = {n, 1, true};
    gKeyTarget = 101;
    // The message holds the character in its low byte and a key code in the byte above.
    const uint32_t key = 0x6500 | 'd';
    struct Case {
        bool right, service;
        uint16_t modifiers;
        int opened;
        uint16_t routedTo;
    };
    // The tools open with the right, outside service mode, with Shift plus Command or Control. A
    // key that opens them is used up and routed to 0; otherwise it reaches the process as normal
    // typing.
    const Case cases[] = {
        {false, false, mac::kCommandKey | mac::kShiftKey, 0, uint16_t(n)},
        {true, true, mac::kCommandKey | mac::kShiftKey, 0, uint16_t(n)},
        {true, false, mac::kCommandKey | mac::kShiftKey, 1, 0},
        {true, false, mac::kControlKey | mac::kShiftKey, 1, 0},
        {true, false, mac::kCommandKey, 0, uint16_t(n)},
    };
    for (const Case& c : cases) {
        gRight = c.right;
        gServiceMode = c.service;
        gToolsOpened = 0;
        EXPECT_EQ(Route(mac::kKeyDown, key, c.modifiers), c.routedTo);
        EXPECT_EQ(gToolsOpened, c.opened);
    }
}

TEST_F(ProcessEventsTest, ThePumpFeedsAWaitingProcessAndPostedEventsWakeAnIdleScheduler) {
    const int16_t n = Launch(WaitsForEvents);
    ASSERT_GT(n, 0);
    gWindows[101] = {n, 1, true};
    gKeyTarget = 101;
    // Brings the process into its wait before any event exists, so the next round has to feed a
    // waiter.
    RunSchedulerRound(false);
    EXPECT_EQ(GetProcessState(n), kProcessWaitingForEvent);

    // An event already waiting in the layer.
    mac::PostEvent(mac::kKeyDown, 'a');
    RunSchedulerRound(true);
    ASSERT_EQ(gReceived[n].size(), 1u);
    EXPECT_EQ(uint32_t(gReceived[n][0].message), uint32_t('a'));
    // The event has moved out of the toolbox layer and is not left there for a second delivery.
    EXPECT_EQ(mac::QueuedEventCount(), 0);

    // A post from another thread while the scheduler sleeps (the process
    // sleeps for 10 s) ends the sleep at once.
    std::chrono::steady_clock::time_point postedAt;
    std::thread poster([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // Written before the post and read after the join, so the two threads never touch it at
        // the same time.
        postedAt = std::chrono::steady_clock::now();
        mac::PostEvent(mac::kKeyDown, 'b');
    });
    const auto start = std::chrono::steady_clock::now();
    int rounds = 0;
    // The limit of 50 turns a lost wake-up into a failed check instead of an endless loop.
    while (gReceived[n].size() < 2 && rounds < 50) {
        RunSchedulerRound(true);
        ++rounds;
    }
    poster.join();
    ASSERT_EQ(gReceived[n].size(), 2u);
    EXPECT_EQ(uint32_t(gReceived[n][1].message), uint32_t('b'));
    // A few rounds in at least 150 ms show that the scheduler slept instead of spinning. The bound
    // is below the poster's 200 ms because start is taken after that thread was created.
    EXPECT_LE(rounds, 3);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
    EXPECT_LT(gReceivedAt - postedAt, std::chrono::milliseconds(50));
}

// A process that reads its queue through the engine requests of the toolbox.
std::vector<int> gSteps;
// Runs in two slices: up to the yield at launch, then to its end in the test's round. Each step
// notes what it got, or 0 for nothing.
void UsesTheEngineRequests() {
    YieldAbsolute();  // the test posts meanwhile
    UiEventRecord e{};
    // Mask 0x0008 is bit 3, key-down. This request leaves the event queued, so both calls see 'x';
    // the first WaitNextEvent takes it and the second finds none.
    gSteps.push_back(EngineCall362(0x0008, &e) ? int(e.message) : 0);
    gSteps.push_back(EngineCall362(0x0008, &e) ? int(e.message) : 0);
    gSteps.push_back(WaitNextEvent(0x0008, &e) ? int(e.message) : 0);
    gSteps.push_back(WaitNextEvent(0x0008, &e) ? int(e.message) : 0);
    mac::EventRecord r;
    // 0x0400 is the mask of high-level events. The key-down requests above must have left this
    // event alone.
    gSteps.push_back(mac::EventAvail(0x0400, &r) ? int(r.what) : 0);
    EndCurrentProcess();
}

TEST_F(ProcessEventsTest, TheEngineRequestsPeekAndTakeTheRunningProcessesQueue) {
    gSteps.clear();
    const int16_t n = Launch(UsesTheEngineRequests);
    ASSERT_GT(n, 0);
    EXPECT_EQ(gSteps.size(), 0u);
    Post(n, mac::kKeyDown, 'x');
    Post(n, mac::kHighLevelEvent, 1);
    RunSchedulerRound(false);
    EXPECT_FALSE(IsProcessAlive(n));
    const std::vector<int> expected = {'x', 'x', 'x', 0, mac::kHighLevelEvent};
    EXPECT_EQ(gSteps, expected);
}

// A plug-in that busy-waits on GetNextEvent.
int gCalls = 0;
// Gives up by itself after every 1000 calls, so a broken busy-wait rule shows as a wrong count and
// not as a hang.
void BusyWaits() {
    mac::EventRecord e;
    for (;;) {
        ++gCalls;
        mac::GetNextEvent(0xFFFF, &e);
        if (gCalls % 1000 == 0) YieldAbsolute();
    }
}
uint64_t gFakeMs = 0;
uint64_t FakeClock() { return gFakeMs; }

TEST_F(ProcessEventsTest, BusyWaitingOnTheEventCallsGivesTheProcessorUp) {
    gFakeMs = 10000000;
    SetSchedulerClock(&FakeClock);
    gCalls = 0;
    const int16_t n = Launch(BusyWaits);
    ASSERT_GT(n, 0);
    // The counter goes up before the call, so 60 calls returned at once and the 61st gave the
    // processor up. The clock stands still, so the number of calls decides this, not the time
    // spent.
    EXPECT_EQ(gCalls, 61);  // its first slice ran at its creation
    // Until a real event comes, every call gives the processor up.
    RunSchedulerRound(false);
    // The round resumes inside call 61, which returns, and call 62 yields again: one call a slice.
    EXPECT_EQ(gCalls, 62);
}

}  // namespace
