// Tasks on the whole system: each runs in a real fiber process started
// through the executor (request 158), its start-up handshake runs on the
// real scheduler and its loop waits in the process kernel's event wait.
// The tests post clicks, keys and updates into the layer's headless window
// model, and the window table routes them to the task's process.
#include <gtest/gtest.h>

#include <time.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/objects/EngineBinding.h"
#include "engine/objects/TaskFrames.h"
#include "engine/objects/VEngine.h"
#include "engine/objects/VEngineTaskRunner.h"
#include "engine/objects/VTask.h"
#include "engine/process/ProcessEvents.h"
#include "engine/process/ProcessRecords.h"
#include "engine/process/Scheduler.h"
#include "engine/process/SchedulerControl.h"
#include "engine/process/WindowTable.h"
#include "language/enginecalls/EngineCallsStart.h"
#include "platform/os/Sanitizers.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/SystemLayer.h"
#include "platform/toolbox/Windows.h"
#include "server/SystemStart.h"
#include "toolbox/strings/VUniString.h"
#include "ui/base/VClic.h"
#include "ui/base/VKeySwitch.h"
#include "ui/view/VFocusMgr.h"
#include "ui/view/VWindow.h"
#include "ui/view/VTip.h"

namespace {

// A toolkit window over a layer window that records what the loop gives it.
struct RecordingFrame : VWindow {
    explicit RecordingFrame(mac::WindowRef window) : VWindow(static_cast<VFrame*>(nullptr), window) {}
    std::vector<int32_t> notices;
    std::vector<uint8_t> keys;
    int32_t redraws = 0;
    int32_t clicks = 0;
    int32_t refreshes = 0;
    bool Notify(VFrame* sender, int32_t code, intptr_t param) override {
        if (code != kCloseBoxClicked) return VWindow::Notify(sender, code, param);
        notices.push_back(code);
        return true;
    }
    int32_t KeyDown(VKeySwitch* key) override {
        keys.push_back(key->GetCharCode());
        return kKeyHandled;
    }
    void Redraw(VPainter*) override { ++redraws; }
    bool DispatchClick(VClic*) override {
        ++clicks;
        return true;
    }
    void IdleTree(bool) override { ++refreshes; }
    void ToggleZoom() override { ++zooms; }
    void MouseMoved(VClic* click) override {
        ++(click->IsReleased() ? moves : drags);
        lastLocal = mac::Point{int16_t(click->GetY()), int16_t(click->GetX())};
    }
    bool TracksMouse() const override { return tracks; }
    int32_t zooms = 0;
    int32_t moves = 0;
    int32_t drags = 0;
    bool tracks = false;
    mac::Point lastLocal;
};

// A task whose listeners are given before it runs and bound when it starts.
struct ListeningTask : VTask {
    ListeningTask(std::vector<VWindow*> frames, int32_t sleepTicks)
        : VTask(nullptr, "listening", 0, false), fFrames(std::move(frames)) {
        SetSleepTicks(sleepTicks);
    }
    void OnStart() override {
        startedIn = GetLayerEngine()->GetCurrentProcessNumber();
        for (VWindow* frame : fFrames) AddListener(frame);
    }
    void OnEnd() override { ++ended; }
    int32_t startedIn = -1;
    int32_t ended = 0;

private:
    std::vector<VWindow*> fFrames;
};

class TaskLoop : public ::testing::Test {
protected:
    void SetUp() override {
        StartSystem();
        BindEngineLayerToExecutor(1033);
        ASSERT_NE(GetLayerEngine(), nullptr);
    }
    // Whatever the tasks left goes with the system, also after the last test.
    void TearDown() override {
        mac::DisposeAllWindows();
        ResetSystem();
    }

    // Scheduler rounds on the main fiber until done holds (false when it
    // never did).
    static bool RunRoundsUntil(const std::function<bool()>& done, int32_t rounds = 400) {
        for (int32_t i = 0; i < rounds; ++i) {
            if (done()) return true;
            RunSchedulerRound(true);
        }
        return done();
    }
    static mac::WindowRef NewTitledWindow(int16_t top, int16_t left) {
        const uint8_t title[] = "\x04Tool";
        return mac::NewWindow(mac::Rect{top, left, int16_t(top + 100), int16_t(left + 200)}, title, true, 0,
                              mac::kWindowInFront, true, 0);
    }
    static void PostAt(uint16_t what, int16_t v, int16_t h, uint32_t message = 0) {
        mac::EventRecord event;
        event.what = what;
        event.message = message;
        event.whereV = v;
        event.whereH = h;
        event.when = mac::TickCount();
        mac::PostEventRecord(event);
    }
};

TEST_F(TaskLoop, StartSystemInstallsTheFramesOfTheTaskLoop) {
    EXPECT_NE(GetTaskFrameOps().frameOfWindow, nullptr);
    EXPECT_NE(GetTaskFrameOps().handleKey, nullptr);
    ResetSystem();
    EXPECT_EQ(GetTaskFrameOps().frameOfWindow, nullptr);
}

TEST_F(TaskLoop, RunReturnsOnceTheTaskStartedInItsOwnProcess) {
    ListeningTask task({}, 10);
    task.Run();
    ASSERT_GT(task.GetProcess(), 0);
    EXPECT_EQ(task.startedIn, task.GetProcess());
    EXPECT_EQ(VEngineTaskRunner::GetRegistered(), nullptr);
    EXPECT_TRUE(IsProcessAlive(int16_t(task.GetProcess())));
    const int16_t process = int16_t(task.GetProcess());
    task.Kill();
    EXPECT_EQ(task.GetProcess(), 0);
    EXPECT_EQ(task.ended, 1);
    EXPECT_TRUE(RunRoundsUntil([&] { return !IsProcessAlive(process); }));
}

TEST_F(TaskLoop, ShowWindowsHidesAndShowsTheWindowsOfVisibleListeners) {
    const mac::WindowRef shown = NewTitledWindow(100, 100);
    const mac::WindowRef away = NewTitledWindow(300, 100);
    RecordingFrame palette(shown), closed(away);
    closed.SetVisible(false);
    mac::HideWindow(away);
    VTask task(nullptr, "windows", 0, false);
    task.AddListener(&palette);
    task.AddListener(&closed);
    task.ShowWindows(false);
    EXPECT_FALSE(mac::IsWindowVisible(shown));
    task.ShowWindows(true);
    EXPECT_TRUE(mac::IsWindowVisible(shown));
    EXPECT_FALSE(mac::IsWindowVisible(away));  // not meant to be shown
}

TEST_F(TaskLoop, AFailedProcessMakesRunFailAtOnce) {
    ListeningTask task({}, 10);
    {
        mac::ScopedAllocationFailure noMemory(1);
        mac::FailAllAllocations(true);
        task.Run();
    }
    EXPECT_EQ(task.GetProcess(), 0);
    EXPECT_EQ(task.startedIn, -1);
    EXPECT_EQ(VEngineTaskRunner::GetRegistered(), nullptr);
    // The next start is not held back by a runner left behind.
    task.Run();
    EXPECT_GT(task.GetProcess(), 0);
    task.Kill();
}

TEST_F(TaskLoop, ACloseBoxClickNotifiesTheFrameAndTheTaskRunsOn) {
    const mac::WindowRef window = NewTitledWindow(100, 100);
    ASSERT_NE(window, 0u);
    RecordingFrame frame(window);
    ListeningTask task({&frame}, 10);
    task.Run();
    ASSERT_GT(task.GetProcess(), 0);
    EXPECT_EQ(GetWindowOwnerProcess(window), task.GetProcess());
    auto* tip = dynamic_cast<VTip*>(GetLayerTip());
    ASSERT_NE(tip, nullptr);
    tip->Show(VStr<31>("hint"), VTip::Area{});
    // The close box sits at the left of the title bar above the content.
    mac::SetMousePosition(105, 90);
    PostAt(mac::kMouseDown, 90, 105);
    ASSERT_TRUE(RunRoundsUntil([&] { return !frame.notices.empty(); }));
    EXPECT_EQ(frame.notices, std::vector<int32_t>{kCloseBoxClicked});
    EXPECT_EQ(frame.notices[0], -994);
    EXPECT_FALSE(tip->IsShown());  // a click hides the tip
    // Not an end by itself.
    RunRoundsUntil([] { return false; }, 5);
    EXPECT_LT(task.GetState(), kTaskEndRequested);
    EXPECT_TRUE(IsProcessAlive(int16_t(task.GetProcess())));
    EXPECT_EQ(task.ended, 0);
    task.Kill();
    EXPECT_EQ(task.ended, 1);
}

TEST_F(TaskLoop, TheGrowAndZoomBoxesReachTheFrameAndItsWindow) {
    const uint8_t title[] = "\x04Zoom";
    // Definition 8: title bar, close, zoom and grow boxes.
    const mac::WindowRef window =
        mac::NewWindow(mac::Rect{100, 100, 200, 300}, title, true, 8, mac::kWindowInFront, true, 0);
    RecordingFrame frame(window);
    ListeningTask task({&frame}, 10);
    task.Run();
    ASSERT_GT(task.GetProcess(), 0);
    // Grow: pressed in the box, let go 50 right and 60 down.
    mac::SetMousePosition(350, 260);
    PostAt(mac::kMouseDown, 195, 295);
    ASSERT_TRUE(RunRoundsUntil([&] { return mac::GetWindowBounds(window).right == 350; }));
    EXPECT_EQ(mac::GetWindowBounds(window).bottom, 260);
    // Zoom: the box at the right of the title bar.
    mac::SetMousePosition(345, 90);
    PostAt(mac::kMouseDown, 90, 345);
    ASSERT_TRUE(RunRoundsUntil([&] { return frame.zooms == 1; }));
    task.Kill();
}

TEST_F(TaskLoop, APressOnTheTitleBarMovesTheWindowByTheDragAndItsViewFollows) {
    const mac::WindowRef window = NewTitledWindow(100, 100);
    RecordingFrame frame(window);
    ListeningTask task({&frame}, 10);
    task.Run();
    ASSERT_GT(task.GetProcess(), 0);
    // Headless the button is up at once, 30 right and 60 down. The press
    // goes to the task's queue itself: the scheduler keeps title-bar presses.
    mac::SetMousePosition(180, 150);
    mac::EventRecord press;
    press.what = mac::kMouseDown;
    press.whereV = 90;
    press.whereH = 150;
    PostMacEvent(&press, uint16_t(task.GetProcess()));
    ASSERT_TRUE(RunRoundsUntil([&] { return mac::GetWindowBounds(window).left == 130; }, 50));
    EXPECT_EQ(mac::GetWindowBounds(window).top, 160);
    EXPECT_EQ(frame.GetX(), 130);
    EXPECT_EQ(frame.GetY(), 160);
    task.Kill();
}

TEST_F(TaskLoop, TheMouseMovesOverAListenerAndDragsWhereItIsTracked) {
    const mac::WindowRef window = NewTitledWindow(100, 100);
    RecordingFrame frame(window);
    frame.tracks = true;
    ListeningTask task({&frame}, 1);
    task.Run();
    ASSERT_GT(task.GetProcess(), 0);
    mac::SetMousePosition(130, 120);
    ASSERT_TRUE(RunRoundsUntil([&] { return frame.moves > 0; }));
    EXPECT_EQ(frame.lastLocal.h, 30);
    EXPECT_EQ(frame.lastLocal.v, 20);
    const int32_t moves = frame.moves;
    RunRoundsUntil([] { return false; }, 3);
    EXPECT_EQ(frame.moves, moves);  // the mouse rests: nothing more
    // Moved while pressed: a drag of the tracking frame, in the window's
    // coordinates.
    mac::SelectWindow(window);
    PostAt(mac::kMouseDown, 120, 130);
    mac::SetMousePosition(150, 160);
    ASSERT_TRUE(RunRoundsUntil([&] { return frame.drags > 0 || frame.moves > moves; }));
    EXPECT_EQ(frame.clicks, 1);
    EXPECT_EQ(frame.drags, 1);
    EXPECT_EQ(frame.lastLocal.h, 50);
    EXPECT_EQ(frame.lastLocal.v, 60);
    task.Kill();
}

TEST_F(TaskLoop, AKeyGoesOnlyToAFocusedListener) {
    const mac::WindowRef first = NewTitledWindow(100, 100);
    const mac::WindowRef second = NewTitledWindow(300, 400);
    RecordingFrame a(first), b(second);
    ListeningTask task({&a, &b}, 10);
    task.Run();
    const int16_t process = int16_t(task.GetProcess());
    ASSERT_GT(process, 0);
    for (const mac::WindowRef w : {first, second}) {
        WindowTableEntry* entry = nullptr;
        ASSERT_GT(GetWindowEntry(w, &entry, false), 0);
        entry->active = 0;
    }
    mac::EventRecord key;
    key.what = mac::kKeyDown;
    key.message = 'x';
    PostMacEvent(&key, uint16_t(process));
    key.message = 'y';
    PostMacEvent(&key, uint16_t(process));
    ASSERT_TRUE(RunRoundsUntil([&] { return GetProcessEventQueue(process)->Count() == 0; }));
    RunRoundsUntil([] { return false; }, 5);
    EXPECT_TRUE(a.keys.empty());
    EXPECT_TRUE(b.keys.empty());
    // With the second window focused, a key typed goes from the layer's
    // queue to the focused window's owner, and the loop gives it to that
    // listener.
    SetWindowFocused(second, false, true);
    ASSERT_EQ(GetWindowFocused(), second);
    key.message = 'z';
    mac::PostEventRecord(key);
    ASSERT_TRUE(RunRoundsUntil([&] { return !b.keys.empty(); }));
    EXPECT_EQ(b.keys, std::vector<uint8_t>{'z'});
    EXPECT_TRUE(a.keys.empty());
    task.Kill();
}

TEST_F(TaskLoop, AnUpdateRedrawsTheListenerAndAClickReachesItsContent) {
    const mac::WindowRef window = NewTitledWindow(100, 100);
    RecordingFrame frame(window);
    ListeningTask task({&frame}, 10);
    task.Run();
    ASSERT_GT(task.GetProcess(), 0);
    mac::InvalRect(window, mac::Rect{0, 0, 50, 50});
    PostAt(mac::kUpdateEvent, 0, 0, window);
    ASSERT_TRUE(RunRoundsUntil([&] { return frame.redraws > 0; }));
    EXPECT_FALSE(mac::IsWindowInUpdate(window));
    // The update's begin in the wait is ended when the task waits again:
    // the scheduler polls events again and the click comes through.
    mac::SelectWindow(window);
    PostAt(mac::kMouseDown, 150, 150);
    ASSERT_TRUE(RunRoundsUntil([&] { return frame.clicks > 0; }));
    EXPECT_EQ(GetUpdateDepth(), 0);
    task.Kill();
}

// A task whose process ends on the spot (as a handler that ends its
// process does), never reaching the end of its loop.
struct DyingTask : VTask {
    explicit DyingTask(bool inStart) : VTask(nullptr, "dying", 0, false), fInStart(inStart) { SetSleepTicks(1); }
    void OnStart() override {
        if (fInStart) GetLayerEngine()->KillCurrentProcess();
    }
    void Idle() override {
        if (dieNow) GetLayerEngine()->KillCurrentProcess();
    }
    bool dieNow = false;

private:
    bool fInStart;
};

TEST_F(TaskLoop, KillStopsWaitingWhenTheProcessHasDied) {
    DyingTask task(false);
    task.Run();
    const int16_t process = int16_t(task.GetProcess());
    ASSERT_GT(process, 0);
    task.dieNow = true;
    ASSERT_TRUE(RunRoundsUntil([&] { return !IsProcessAlive(process); }));
    EXPECT_EQ(task.GetProcess(), process);  // never cleared by the loop's end
    task.Kill();
    EXPECT_EQ(task.GetProcess(), 0);
}

TEST_F(TaskLoop, AStopRequestEndsTheEventLoopOfBothKindsOfTask) {
    // The server's stop only asks: no quit event ever comes to the task.
    struct Standing : ListeningTask {
        explicit Standing(bool eventLoop) : ListeningTask({}, 1) { fEventLoop = eventLoop ? 1 : 0; }
        bool Step() override { return true; }  // the idle loop's task has always more to do
    };
    for (const bool eventLoop : {true, false}) {
        Standing task(eventLoop);
        task.Run();
        const int16_t process = int16_t(task.GetProcess());
        ASSERT_GT(process, 0) << eventLoop;
        RunRoundsUntil([] { return false; }, 5);
        ASSERT_EQ(task.ended, 0) << eventLoop;
        taskuser* record = GetProcessRecordByNumber(process);
        ASSERT_NE(record, nullptr);
        record->stopRequested = 1;
        EXPECT_TRUE(RunRoundsUntil([&] { return task.ended == 1; })) << eventLoop;
        EXPECT_TRUE(RunRoundsUntil([&] { return !IsProcessAlive(process); })) << eventLoop;
    }
}

TEST_F(TaskLoop, RunStopsWaitingForAProcessThatDiedBeforeItsSignal) {
    DyingTask task(true);
    task.Run();
    EXPECT_EQ(task.GetProcess(), 0);
    EXPECT_EQ(VEngineTaskRunner::GetRegistered(), nullptr);
}

TEST_F(TaskLoop, TheIdleLoopStepsUntilAStepAnswersFalse) {
    struct SteppingTask : VTask {
        SteppingTask() : VTask(nullptr, "stepping", 0, false) { fEventLoop = 0; }
        bool Step() override { return ++steps < 3; }
        void OnEnd() override { ended = true; }
        int32_t steps = 0;
        bool ended = false;
    } task;
    task.Run();
    ASSERT_TRUE(RunRoundsUntil([&] { return task.ended; }));
    EXPECT_EQ(task.steps, 3);
    EXPECT_EQ(task.GetProcess(), 0);
}

TEST_F(TaskLoop, ATaskThatDeletesItselfWhenDoneIsGoneAfterItsLoop) {
    static int32_t sDeleted;
    sDeleted = 0;
    struct SelfDeleting : VTask {
        SelfDeleting() : VTask(nullptr, "self-deleting", 0, false) {
            SetDeleteWhenDone(true);
            SetSleepTicks(1);
        }
        ~SelfDeleting() override { ++sDeleted; }
    };
    auto* task = new SelfDeleting;
    task->Run();
    ASSERT_GT(task->GetProcess(), 0);
    task->Kill();  // returns without touching the deleted task
    EXPECT_EQ(sDeleted, 1);
}

// The address sanitizer's checks cost several times the plain code: the
// share of the plain build is the one measured against its bound.
#if defined(Q7_ADDRESS_SANITIZER)
constexpr double kTaskTestCostFactor = 4;
#else
constexpr double kTaskTestCostFactor = 1;
#endif

// A floating palette's task: its owner frame is its one listener.
struct PaletteTask : VFloaterTask {
    explicit PaletteTask(VWindow* owner) : VFloaterTask(owner), fOwnerFrame(owner) {}
    void OnStart() override { AddListener(fOwnerFrame); }
    void Idle() override { ++idles; }
    int32_t idles = 0;

private:
    VWindow* fOwnerFrame;
};

TEST_F(TaskLoop, AHundredIdleFloatingTasksUseUnderTwoPercentOfACore) {
    std::vector<std::unique_ptr<RecordingFrame>> frames;
    std::vector<std::unique_ptr<PaletteTask>> tasks;
    for (int i = 0; i < 100; ++i) {
        const mac::WindowRef window = NewTitledWindow(int16_t(100 + i), int16_t(10 + i));
        frames.push_back(std::make_unique<RecordingFrame>(window));
        tasks.push_back(std::make_unique<PaletteTask>(frames.back().get()));
        tasks.back()->Run();
        ASSERT_GT(tasks.back()->GetProcess(), 0);
    }
    auto cpuSeconds = [] {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
    };
    // Settle, then measure a stretch of plain scheduling.
    RunRoundsUntil([] { return false; }, 20);
    const auto wallStart = std::chrono::steady_clock::now();
    const double cpuStart = cpuSeconds();
    while (std::chrono::steady_clock::now() - wallStart < std::chrono::milliseconds(1500)) RunSchedulerRound(true);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    const double share = (cpuSeconds() - cpuStart) / wall;
    EXPECT_LT(share, 0.02 * kTaskTestCostFactor) << "cpu share " << share;
    RecordProperty("cpuShare", std::to_string(share));
    // Each woke for its idle time meanwhile.
    EXPECT_GT(tasks.front()->idles, 2);
    EXPECT_GT(frames.back()->refreshes, 2);
    EXPECT_EQ(tasks.front()->GetSleepTicks(), 10);
    for (auto& task : tasks) task->Kill();
}

}  // namespace
