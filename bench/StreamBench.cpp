// Typed stream writes: ten million PutLong into a handle stream that grows
// its block as it goes, in the default (little-endian) order and byte-swapped.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "toolbox/streams/VHandleStream.h"

namespace {

constexpr int32_t kLongCount = 10'000'000;

void BM_HandleStream_PutLong(benchmark::State& state) {
    const bool swapped = state.range(0) != 0;
    for (auto _ : state) {
        VHandleStream stream(nullptr);  // the stream owns and frees its block
        if (swapped) stream.SetByteOrder(kByteOrderBig, kByteOrderLittle);
        if (stream.OpenWriting() != 0) {
            state.SkipWithError("OpenWriting failed");
            break;
        }
        for (int32_t i = 0; i < kLongCount; ++i) stream.PutLong(i);
        const int16_t error = stream.CloseWriting(true);
        if (error != 0) {
            state.SkipWithError("writing failed");
            break;
        }
        benchmark::DoNotOptimize(stream.GetBlock());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kLongCount);
    state.SetBytesProcessed(int64_t(state.iterations()) * kLongCount * 4);
}
BENCHMARK(BM_HandleStream_PutLong)->ArgName("swapped")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
