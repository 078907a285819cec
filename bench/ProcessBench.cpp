// Process switching: a yield round trip through the scheduler with 2 to
// 1,000 processes, beside a bare Boost.Context switch and a mutex and
// condition-variable ping-pong between two threads.
#include <benchmark/benchmark.h>

#include <boost/context/fiber.hpp>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "engine/process/ProcessRecords.h"
#include "engine/process/ProcessTable.h"
#include "engine/process/Scheduler.h"

namespace {

void YieldsForever() {
    for (;;) Yield();
}

bool LaunchYielders(benchmark::State& state) {
    const uint8_t name[] =
        "\x05"
        "Bench";
    for (int64_t i = 0; i < state.range(0); ++i)
        if (LaunchProcess(YieldsForever, 0, 65536, name, false, kOrdinaryProcessKind) == 0) {
            state.SkipWithError("cannot create the processes");
            return false;
        }
    return true;
}

void CountPerYield(benchmark::State& state) {
    // Seconds per yield (printed with an SI prefix: "20n" is 20 ns).
    state.counters["per_yield"] = benchmark::Counter(
        double(state.range(0)), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// One iteration is one scheduling round: every process yields once. The
// rounds run back to back, as a caller that asks for many runs them.
void BM_ProcessYield(benchmark::State& state) {
    InitScheduler();
    constexpr uint32_t kRoundsACall = 64;
    if (LaunchYielders(state))
        while (state.KeepRunningBatch(kRoundsACall)) RunSchedulerRounds(true, kRoundsACall);
    CountPerYield(state);
    DisposeSchedulerTables();
    DisposeProcessRecords();
}
BENCHMARK(BM_ProcessYield)->Arg(2)->Arg(10)->Arg(100)->Arg(1000);

// The same with one round a call, each started from the scheduler fiber.
void BM_SchedulerRoundACall(benchmark::State& state) {
    InitScheduler();
    if (LaunchYielders(state))
        for (auto _ : state) RunSchedulerRound(true);
    CountPerYield(state);
    DisposeSchedulerTables();
    DisposeProcessRecords();
}
BENCHMARK(BM_SchedulerRoundACall)->Arg(2)->Arg(1000);

// A round trip into a fiber and back.
void BM_BareContextSwitch(benchmark::State& state) {
    namespace ctx = boost::context;
    ctx::fiber f{[](ctx::fiber&& caller) {
        for (;;) caller = std::move(caller).resume();
        return std::move(caller);
    }};
    for (auto _ : state) f = std::move(f).resume();
}
BENCHMARK(BM_BareContextSwitch);

// A round trip to another thread and back.
void BM_ThreadPingPong(benchmark::State& state) {
    std::mutex mutex;
    std::condition_variable cv;
    int turn = 0;  // 0: main thread's, 1: the other's, 2: stop
    std::thread other([&] {
        std::unique_lock lock(mutex);
        for (;;) {
            cv.wait(lock, [&] { return turn != 0; });
            if (turn == 2) return;
            turn = 0;
            cv.notify_one();
        }
    });
    for (auto _ : state) {
        std::unique_lock lock(mutex);
        turn = 1;
        cv.notify_one();
        cv.wait(lock, [&] { return turn == 0; });
    }
    {
        std::lock_guard lock(mutex);
        turn = 2;
    }
    cv.notify_one();
    other.join();
}
BENCHMARK(BM_ThreadPingPong);

}  // namespace
