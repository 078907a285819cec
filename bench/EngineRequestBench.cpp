// One engine request through the object layer (GetCurrentProcessNumber:
// a zeroed frame, the stored callback, the answer read back) beside a
// memcpy of the 452-byte frame: through the engine-call executor, and
// through a bare callback that answers -91 alone (the layer's own share).
#include <benchmark/benchmark.h>

#include <cstring>

#include "engine/objects/EngineBinding.h"
#include "engine/objects/VEngine.h"
#include "engine/process/Scheduler.h"
#include "language/enginecalls/EngineCallExecutor.h"

namespace {

void AnswerCurrentProcess(int16_t request, EngineBlock* block) {
    block->error = 0;
    if (request == -91 || request == 91)
        block->param1 = GetCurrentProcessNumber();
    else
        block->error = -1;
}

void RunCurrentProcessNumber(benchmark::State& state, EngineCallback callback) {
    BindEngineLayer(callback, 1033);
    VEngine* engine = GetLayerEngine();
    if (!engine) {
        state.SkipWithError("no engine object");
        UnbindEngineLayer();
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(engine->GetCurrentProcessNumber());
    UnbindEngineLayer();
}

void BM_RequestThroughExecutor(benchmark::State& state) { RunCurrentProcessNumber(state, &ExecuteEngineCall); }
BENCHMARK(BM_RequestThroughExecutor);

void BM_RequestThroughBareCallback(benchmark::State& state) { RunCurrentProcessNumber(state, &AnswerCurrentProcess); }
BENCHMARK(BM_RequestThroughBareCallback);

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
