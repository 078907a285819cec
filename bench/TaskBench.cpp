// Tasks: starting one (VTask::Run until its OnStart has run in the new
// process), and a VMessage answered by a task in its process, beside the
// threaded forms of the same work: pthread_create with join here, and the
// condition-variable round trip between two threads of ProcessBench.cpp
// (BM_ThreadPingPong).
#include <benchmark/benchmark.h>

#include <pthread.h>

#include <chrono>

#include "engine/core/EngineStart.h"
#include "engine/objects/EngineBinding.h"
#include "engine/objects/VEngine.h"
#include "engine/objects/VMessage.h"
#include "engine/objects/VTask.h"
#include "engine/process/Scheduler.h"
#include "language/enginecalls/EngineCallsStart.h"
#include "platform/toolbox/ToolboxLayerStart.h"
#include "toolbox/system/ToolboxStart.h"

namespace {

void StartTaskBenchSystem() {
    StartToolbox();
    StartEngine();
    StartEngineCalls();
    BindEngineLayerToExecutor(1033);
}

void EndTaskBenchSystem() {
    ResetEngineCalls();
    ResetEngine();
    ResetToolbox();
    mac::ResetToolboxLayer();
}

struct StartedTask : VTask {
    StartedTask() : VTask(nullptr, "bench", 0, false) { SetSleepTicks(1); }
    void OnStart() override { ++starts; }
    int32_t starts = 0;
};

// Run is timed alone; the task's end comes after the clock stops.
void BM_TaskRunUntilOnStart(benchmark::State& state) {
    StartTaskBenchSystem();
    for (auto _ : state) {
        StartedTask task;
        const auto begin = std::chrono::steady_clock::now();
        task.Run();
        const auto end = std::chrono::steady_clock::now();
        if (task.starts != 1 || task.GetProcess() == 0) {
            state.SkipWithError("the task did not start");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(end - begin).count());
        task.Kill();
    }
    EndTaskBenchSystem();
}
BENCHMARK(BM_TaskRunUntilOnStart)->UseManualTime();

void* TaskBenchThreadBody(void*) { return nullptr; }

void BM_PthreadCreateJoin(benchmark::State& state) {
    for (auto _ : state) {
        pthread_t thread;
        if (pthread_create(&thread, nullptr, &TaskBenchThreadBody, nullptr) != 0) {
            state.SkipWithError("pthread_create failed");
            break;
        }
        pthread_join(thread, nullptr);
    }
}
BENCHMARK(BM_PthreadCreateJoin);

// A task that answers every message posted to it, in its own process.
struct AnsweringTask : VTask {
    AnsweringTask() : VTask(nullptr, "answering", 0, false) { fEventLoop = 0; }
    bool Step() override {
        if (VMessage* message = PopMessage())
            message->SetResult(message->GetCode() == 7);
        else
            YieldTaskProcessNow();
        return true;
    }
    static void YieldTaskProcessNow() { GetLayerEngine()->Yield(0); }
};

void BM_TaskMessageAnswered(benchmark::State& state) {
    StartTaskBenchSystem();
    AnsweringTask task;
    task.Run();
    if (task.GetProcess() == 0) state.SkipWithError("the task did not start");
    for (auto _ : state) {
        auto* message = new VMessage(0, 7, 1, false);
        task.PostMessage(message);
        while (!message->IsDone()) RunSchedulerRound(false);
        benchmark::DoNotOptimize(message->GetResult());
        delete message;
    }
    task.Kill();
    EndTaskBenchSystem();
}
BENCHMARK(BM_TaskMessageAnswered);

}  // namespace
