// The language value bridge on a real array of 1,000,000 elements, in both
// directions, beside a memcpy of its 8 MB: a language value made into a new
// array value, and an array value written into a language value's block.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "engine/objects/LangValueBridge.h"
#include "engine/objects/VArrayNumbers.h"
#include "platform/toolbox/Memory.h"
#include "toolbox/values/LangValueLayout.h"

namespace {

constexpr int32_t kBridgeElements = 1'000'000;
constexpr size_t kBridgeBytes = size_t(kBridgeElements) * 8;

void BM_Bridge_Memcpy8MB(benchmark::State& state) {
    std::vector<double> from(kBridgeElements, 1.5);
    std::vector<double> to(kBridgeElements);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), kBridgeBytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBridgeBytes));
}
BENCHMARK(BM_Bridge_Memcpy8MB)->Unit(benchmark::kMicrosecond);

// A real-array language value of the elements 1.0, 2.0, ...
lang::LangValue RealArrayValue() {
    lang::LangValue lv;
    lv.MakeUndefined();
    lv.SetKind(lang::kKindRealArray);
    lv.SetI32(lang::kOffArrayCount, kBridgeElements);
    const Handle block = mac::NewHandleClear(int32_t(kBridgeBytes + 8));
    auto* data = reinterpret_cast<double*>(mac::HandleData(block));
    for (int32_t i = 1; i <= kBridgeElements; ++i) data[i] = i;
    lv.SetHandleAt(lang::kOffArrayBlock, block);
    return lv;
}

void BM_Bridge_LangValueToArray(benchmark::State& state) {
    lang::LangValue lv = RealArrayValue();
    for (auto _ : state) {
        std::unique_ptr<VValue> value(NewValueFromLangValue(lv, false, false));
        if (!value) {
            state.SkipWithError("no value");
            break;
        }
        benchmark::DoNotOptimize(value.get());
    }
    mac::DisposeHandle(lv.HandleAt(lang::kOffArrayBlock));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBridgeBytes));
}
BENCHMARK(BM_Bridge_LangValueToArray)->Unit(benchmark::kMicrosecond);

void BM_Bridge_ArrayToLangValue(benchmark::State& state) {
    lang::LangValue source = RealArrayValue();
    std::unique_ptr<VValue> array(NewValueFromLangValue(source, false, false));
    // The target is a variable that already holds an array of that size.
    lang::LangValue lv = RealArrayValue();
    for (auto _ : state) {
        CopyValueToLangValue(*array, lv);
        benchmark::DoNotOptimize(mac::HandleData(lv.HandleAt(lang::kOffArrayBlock)));
        benchmark::ClobberMemory();
    }
    if (lv.I32(lang::kOffArrayCount) != kBridgeElements) state.SkipWithError("not copied");
    mac::DisposeHandle(lv.HandleAt(lang::kOffArrayBlock));
    mac::DisposeHandle(source.HandleAt(lang::kOffArrayBlock));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBridgeBytes));
}
BENCHMARK(BM_Bridge_ArrayToLangValue)->Unit(benchmark::kMicrosecond);

}  // namespace
