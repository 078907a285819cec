// Tasks without their process: what their methods send to the engine, the
// stack and name they start with, their listeners and messages.
#include "engine/objects/VTask.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/objects/TaskFrames.h"
#include "engine/objects/VEngineTaskRunner.h"
#include "engine/objects/VMessage.h"
#include "tests/support/RecordingEngine.h"
#include "toolbox/strings/VUniString.h"

namespace {

using namespace recording_engine;

// Stand-ins for the toolkit's frames: an object with a window and a title.
struct TaskTestFrame : VObject {
    mac::WindowRef window = 0;
    bool visible = true;
    int32_t refreshes = 0;
};

// Reads a name back as plain text. The buffer starts zeroed and has room for 255 characters and
// the terminator.
std::string TaskNameText(const VString& s) {
    char text[256] = {};
    s.ToCString(text, 256, kCharSetAnsi);
    return text;
}

// Gives null for a null pointer and for an object of another type, so the window and visibility
// hooks answer 0 and false for those.
TaskTestFrame* AsTaskTestFrame(VObject* f) { return dynamic_cast<TaskTestFrame*>(f); }

// The hooks are shared by every task, not held per task, so they stay in force until TearDown puts
// the default set back.
void InstallTaskTestFrames() {
    TaskFrameOps ops;
    ops.toolboxWindow = [](VObject* f) { return AsTaskTestFrame(f) ? AsTaskTestFrame(f)->window : 0u; };
    ops.isVisible = [](VObject* f) { return AsTaskTestFrame(f) && AsTaskTestFrame(f)->visible; };
    ops.getTitle = [](VObject*, VString& out) { out.FromCString("Palette", kCharSetAnsi); };
    ops.idleRefresh = [](VObject* f, bool) { ++AsTaskTestFrame(f)->refreshes; };
    SetTaskFrameOps(ops);
}

class TaskMethods : public RecordingEngineTest {
protected:
    // Runs after each test, also after those that installed no hooks, so that no later test sees
    // these frames.
    void TearDown() override {
        SetTaskFrameOps(TaskFrameOps());
        RecordingEngineTest::TearDown();
    }
    // Returns copies in the order sent, so a result stays valid when the recorder's list is
    // cleared or grows.
    std::vector<Sent> SentAs(int16_t request) {
        std::vector<Sent> out;
        for (const Sent& s : TheState().sent)
            if (s.request == request) out.push_back(s);
        return out;
    }
};

TEST_F(TaskMethods, SleepAsksTicksOfSixtiethsTruncated) {
    VTask task(nullptr, "sleeper", 0, false);
    struct SleepCase {
        int32_t milliseconds;
        int32_t ticks;
    };
    // Ticks are milliseconds * 60 / 1000, cut toward zero: 10 gives 0.6 and so 0, 17 gives 1.02
    // and so 1. The negative case tells truncation from rounding down: -1.02 becomes -1, not -2.
    for (const SleepCase c : {SleepCase{1000, 60}, SleepCase{10, 0}, SleepCase{17, 1}, SleepCase{-17, -1}}) {
        // Without this the requests of earlier cases would add up and the count of one below would
        // fail.
        TheState().sent.clear();
        task.Sleep(c.milliseconds);
        const auto sleeps = SentAs(-89);
        ASSERT_EQ(sleeps.size(), 1u) << c.milliseconds;
        EXPECT_EQ(sleeps[0].block.param2, c.ticks) << c.milliseconds;
    }
    // The product 1,000,000,000 * 60 does not fit in 32 bits, so the conversion has to multiply in
    // a wider type.
    EXPECT_EQ(TaskSleepTicks(1000000000), 60000000);
}

TEST_F(TaskMethods, ConstructionGivesStackNameAndState) {
    // A stack size of 0 selects the default; the 64000 given further down is kept as it is.
    VTask plain(nullptr, "worker", 0, true);
    EXPECT_EQ(plain.GetStackSize(), kDefaultTaskStackSize);
    EXPECT_EQ(plain.GetStackSize(), 16000);
    EXPECT_EQ(plain.GetState(), 0);
    EXPECT_EQ(plain.GetProcess(), 0);
    EXPECT_EQ(plain.GetSleepTicks(), 0);
    EXPECT_TRUE(plain.RunsEventLoop());
    EXPECT_FALSE(plain.GetDeleteWhenDone());
    EXPECT_TRUE(plain.IsLocalProcess());
    EXPECT_EQ(TaskNameText(plain.GetName()), "worker");

    VTask sized(nullptr, VStr<255>("big"), 64000, false);
    EXPECT_EQ(sized.GetStackSize(), 64000);

    // Must come before the floater is built, because its name is the title that the getTitle hook
    // returns for the owner.
    InstallTaskTestFrames();
    TaskTestFrame owner;
    VFloaterTask floater(&owner);
    EXPECT_EQ(floater.GetSleepTicks(), 10);
    EXPECT_EQ(floater.GetStackSize(), 16000);
    EXPECT_EQ(floater.GetOwner(), &owner);
    EXPECT_EQ(TaskNameText(floater.GetName()), "Palette");
}

TEST_F(TaskMethods, MessagesComeOutOldestFirstAndBelongToTheReceiver) {
    VTask task(nullptr, "mailbox", 0, false);
    EXPECT_EQ(task.PopMessage(), nullptr);
    auto* first = new VMessage(3, 100, 7, true);
    auto* second = new VMessage(4, 200, 8, false);
    // Posting hands the message over, and popping hands it back: the test deletes both messages
    // itself, and only after they have left the queue.
    task.PostMessage(first);
    task.PostMessage(second);
    VMessage* popped = task.PopMessage();
    ASSERT_EQ(popped, first);
    int32_t sender = 0, code = 0, value = 0;
    popped->GetAll(&sender, &code, &value);
    EXPECT_EQ(sender, 3);
    EXPECT_EQ(code, 100);
    EXPECT_EQ(value, 7);
    EXPECT_TRUE(popped->GetFlag());
    // A message counts as done only once a result has been set, so a waiting sender can tell "no
    // answer yet" from an answer of false.
    EXPECT_FALSE(popped->IsDone());
    popped->SetResult(true);
    EXPECT_TRUE(popped->IsDone());
    EXPECT_TRUE(popped->GetResult());
    delete popped;
    EXPECT_EQ(task.PopMessage(), second);
    EXPECT_EQ(task.PopMessage(), nullptr);
    delete second;
    EXPECT_FALSE(task.SendMessage(nullptr, 1, 2, 3));
    EXPECT_EQ(task.HandleMessage(nullptr), 0);
}

TEST_F(TaskMethods, ListenersAreBoundToTheTasksProcessAndRefreshedWhenVisible) {
    InstallTaskTestFrames();
    VTask task(nullptr, "listening", 0, false);
    TaskTestFrame shown, hidden;
    shown.window = 41;
    hidden.window = 42;
    hidden.visible = false;
    // Drops whatever was recorded so far, so that the two binds expected below come from
    // AddListener alone.
    TheState().sent.clear();
    task.AddListener(&shown);
    task.AddListener(&hidden);
    EXPECT_EQ(task.CountListeners(), 2);
    const auto binds = SentAs(-92);
    ASSERT_EQ(binds.size(), 2u);
    // Each bind carries the window that the toolboxWindow hook gave for the frame, and in param1
    // the task's process number, still 0 because the task was never started.
    EXPECT_EQ(uint32_t(binds[0].block.handle), 41u);
    EXPECT_EQ(binds[0].block.param1, 0);
    EXPECT_EQ(task.FindListener(&hidden), &hidden);
    // The isVisible hook is asked for each listener, and idleRefresh reaches only those that
    // answer true.
    task.RefreshListeners();
    EXPECT_EQ(shown.refreshes, 1);
    EXPECT_EQ(hidden.refreshes, 0);
    task.RemoveListener(&hidden);
    EXPECT_EQ(task.FindListener(&hidden), nullptr);
    EXPECT_EQ(task.CountListeners(), 1);
}

TEST_F(TaskMethods, KillInsideItsOwnProcessOnlyAsksTheEnd) {
    VTask task(nullptr, "self", 0, false);
    task.Kill();  // no process: nothing to wait for
    EXPECT_EQ(task.GetState(), kTaskEndRequested);
    // Neither request may go out for a task without a process: the end is recorded in the state
    // alone.
    EXPECT_TRUE(SentAs(-122).empty());
    EXPECT_TRUE(SentAs(-88).empty());
}

TEST_F(TaskMethods, TheRunnerHandshakeRegistersOneRunnerAtATime) {
    VTask task(nullptr, "runner", 0, false);
    {
        // The constructor registers the runner and the destructor takes it out again, hence the
        // inner block: after it the registration must be null.
        VEngineTaskRunner runner(&task);
        EXPECT_EQ(VEngineTaskRunner::GetRegistered(), &runner);
        EXPECT_EQ(runner.GetTask(), &task);
        // No such process: the wait gives up instead of waiting forever.
        EXPECT_FALSE(runner.WaitStarted(0));
    }
    EXPECT_EQ(VEngineTaskRunner::GetRegistered(), nullptr);
}

// Works on the root class with empty overrides and no recording engine, so the only effect left to
// observe is the idle count.
TEST(TaskRoot, PeriodicIdleRunsOncePerInterval) {
    struct CountingTask : VTask_Root {
        int32_t idles = 0;
        void Sleep(int32_t) override {}
        void Wake() override {}
        void Run() override {}
        void Freeze() override {}
        void Idle() override { ++idles; }
    } task;
    EXPECT_EQ(task.GetState(), 2);
    EXPECT_EQ(task.GetStackSize(), 0);
    // The layer's interval is 0: every call after a tick has passed idles.
    const bool first = task.PeriodicIdle();
    // Whether a tick has passed since construction depends on timing, so the test does not fix the
    // answer. It checks that the return value agrees with the count: true with one idle, false
    // with none.
    EXPECT_EQ(task.idles, first ? 1 : 0);
    task.Kill();
    EXPECT_EQ(task.GetState(), kTaskEndRequested);
}

}  // namespace
