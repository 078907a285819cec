// One engine request through the object layer (GetCurrentProcessNumber:
// a zeroed frame, the stored callback, the answer read back) beside a
// memcpy of the 452-byte frame. The callback here answers -91 as the
// executor's forwarder does; with the executor in the tree it is measured
// through ExecuteEngineCall instead.
#include <benchmark/benchmark.h>

#include <cstring>

#include "engine/objects/EngineBinding.h"
#include "engine/objects/VEngine.h"
#include "engine/process/Scheduler.h"

namespace {

void AnswerCurrentProcess(int16_t request, EngineBlock* block) {
    block->error = 0;
    if (request == -91 || request == 91)
        block->param1 = GetCurrentProcessNumber();
    else
        block->error = -1;
}

void BM_RequestCurrentProcessNumber(benchmark::State& state) {
    BindEngineLayer(&AnswerCurrentProcess, 1033);
    VEngine* engine = GetLayerEngine();
    if (!engine) {
        state.SkipWithError("no engine object");
        UnbindEngineLayer();
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(engine->GetCurrentProcessNumber());
    UnbindEngineLayer();
}
BENCHMARK(BM_RequestCurrentProcessNumber);

void BM_CopyRequestFrame(benchmark::State& state) {
    EngineFrame source;
    source.block.param1 = 1;
    EngineFrame target;
    for (auto _ : state) {
        benchmark::DoNotOptimize(&source);
        std::memcpy(static_cast<void*>(&target), &source, sizeof target);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CopyRequestFrame);

}  // namespace
