// The packed form of language values: packing and unpacking a million mixed
// scalars and a 100,000-element real array, with and without byte swapping,
// beside a plain memcpy of the same bytes as the physical limit.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "platform/toolbox/Memory.h"
#include "toolbox/values/LangValueLayout.h"
#include "toolbox/values/PackedValues.h"

namespace pack_bench {
namespace {

using namespace lang;

constexpr int32_t kScalarCount = 1'000'000;
constexpr int32_t kRealCount = 100'000;

const std::vector<LangValue>& Scalars() {
    static std::vector<LangValue> values;
    if (!values.empty()) return values;
    values.resize(kScalarCount);
    for (int32_t i = 0; i < kScalarCount; ++i) {
        LangValue& v = values[size_t(i)];
        v.MakeUndefined();
        switch (i % 4) {
            case 0:
                v.SetKind(kKindLongint);
                v.SetI32(kOffPayload, i);
                break;
            case 1:
                v.SetKind(kKindReal);
                v.SetReal(kOffPayload, i * 0.5);
                break;
            case 2:
                v.SetKind(kKindInteger);
                v.SetI16(kOffPayload, int16_t(i));
                break;
            default:
                v.SetKind(kKindDate);
                v.SetI16(kOffDateDay, int16_t(1 + i % 28));
                v.SetI16(kOffDateMonth, int16_t(1 + i % 12));
                v.SetI16(kOffDateYear, int16_t(1900 + i % 200));
        }
    }
    return values;
}

PackedBytes PackAll(const std::vector<LangValue>& values, bool swapped) {
    PackedMemoryChannel out(swapped);
    for (const LangValue& v : values) BufferTempPutValue(out, v);
    return out.TakeOutput();
}

void BM_Pack_Scalars(benchmark::State& state) {
    bool swapped = state.range(0) != 0;
    const auto& values = Scalars();
    size_t bytes = 0;
    for (auto _ : state) {
        auto packed = PackAll(values, swapped);
        bytes = packed.size();
        benchmark::DoNotOptimize(packed.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_Pack_Scalars)->Arg(0)->Arg(1)->ArgName("swapped")->Unit(benchmark::kMillisecond);

// The same into one channel kept from round to round, so that the memory
// layer's fresh pages (a page fault each) are not counted.
void BM_Pack_Scalars_KeptChannel(benchmark::State& state) {
    bool swapped = state.range(0) != 0;
    const auto& values = Scalars();
    PackedMemoryChannel out(swapped);
    for (auto _ : state) {
        out.ClearOutput();
        for (const LangValue& v : values) BufferTempPutValue(out, v);
        benchmark::DoNotOptimize(out.Output().data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.Output().size()));
}
BENCHMARK(BM_Pack_Scalars_KeptChannel)->Arg(0)->Arg(1)->ArgName("swapped")->Unit(benchmark::kMillisecond);

// The floor of both: reading the kind and payload of each 260-byte value.
void BM_Read_Scalars(benchmark::State& state) {
    const auto& values = Scalars();
    for (auto _ : state) {
        uint64_t sum = 0;
        for (const LangValue& v : values) sum += v.Kind() + v.U32(kOffPayload);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kScalarCount);
}
BENCHMARK(BM_Read_Scalars)->Unit(benchmark::kMillisecond);

void BM_Unpack_Scalars(benchmark::State& state) {
    bool swapped = state.range(0) != 0;
    auto packed = PackAll(Scalars(), swapped);
    LangValue v;
    for (auto _ : state) {
        PackedMemoryChannel in(packed, swapped);
        for (int32_t i = 0; i < kScalarCount; ++i) BufferTempGetValue(in, v);
        benchmark::DoNotOptimize(v.bytes);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(packed.size()));
}
BENCHMARK(BM_Unpack_Scalars)->Arg(0)->Arg(1)->ArgName("swapped")->Unit(benchmark::kMillisecond);

// Element 0 always exists, so the block holds count + 1 reals.
LangValue RealArray() {
    LangValue v;
    v.MakeUndefined();
    v.SetKind(kKindRealArray);
    v.SetI32(kOffArrayCount, kRealCount);
    ::Handle block = mac::NewHandle((kRealCount + 1) * 8);
    for (int32_t i = 0; i <= kRealCount; ++i) {
        double d = i * 0.25;
        std::memcpy(mac::HandleData(block) + 8 * i, &d, 8);
    }
    v.SetHandleAt(kOffArrayBlock, block);
    v.SetI16(kOffArrayCurrent, 0);
    return v;
}

void BM_Pack_RealArray(benchmark::State& state) {
    bool swapped = state.range(0) != 0;
    LangValue v = RealArray();
    size_t bytes = 0;
    for (auto _ : state) {
        PackedMemoryChannel out(swapped);
        BufferTempPutValue(out, v);
        bytes = out.Output().size();
        benchmark::DoNotOptimize(out.Output().data());
    }
    mac::DisposeHandle(v.HandleAt(kOffArrayBlock));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_Pack_RealArray)->Arg(0)->Arg(1)->ArgName("swapped")->Unit(benchmark::kMicrosecond);

void BM_Unpack_RealArray(benchmark::State& state) {
    bool swapped = state.range(0) != 0;
    LangValue source = RealArray();
    PackedMemoryChannel out(swapped);
    BufferTempPutValue(out, source);
    mac::DisposeHandle(source.HandleAt(kOffArrayBlock));
    const std::vector<uint8_t> packed = out.Output();
    for (auto _ : state) {
        PackedMemoryChannel in(packed, swapped);
        LangValue v;
        v.MakeUndefined();
        BufferTempGetValue(in, v);
        mac::DisposeHandle(v.HandleAt(kOffArrayBlock));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(packed.size()));
}
BENCHMARK(BM_Unpack_RealArray)->Arg(0)->Arg(1)->ArgName("swapped")->Unit(benchmark::kMicrosecond);

// The physical limit: copying the packed bytes of each case once. The
// scalars' size is asked for as 0 and worked out here, so that packing a
// million values is not paid at every start of the benchmark program.
constexpr int64_t kScalarsPackedSize = 0;
void BM_Memcpy(benchmark::State& state) {
    const int64_t bytes = state.range(0) == kScalarsPackedSize ? int64_t(PackAll(Scalars(), false).size()) : state.range(0);
    std::vector<uint8_t> from(static_cast<size_t>(bytes)), to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
}
BENCHMARK(BM_Memcpy)->Arg(kScalarsPackedSize)->Arg((kRealCount + 1) * 8 + 10);

}  // namespace
}  // namespace pack_bench
