// The language's multi-array sort on a million elements: three arrays (a
// longint key with many ties, a real second key taken descending, and a
// text array carried along), beside std::stable_sort of a permutation by
// the same two keys followed by the same three rearrangements. Each run
// sorts the same unsorted arrays: their blocks are put back between runs,
// outside the timing. The sort's yields are switched off: outside a process
// a yield would wait for events.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <random>
#include <vector>

#include "engine/process/SchedulerControl.h"
#include "language/values/ArrayValueHelpers.h"
#include "language/values/LangValueOps.h"
#include "language/values/MultiArraySort.h"
#include "platform/toolbox/Memory.h"

namespace {

constexpr int32_t kSortCount = 1'000'000;

struct SortInput {
    std::vector<int32_t> first;
    std::vector<double> second;
    std::vector<uint8_t> texts;  // 6-byte elements: length and a handle number
};

const SortInput& MakeSortInput() {
    static SortInput in;
    if (!in.first.empty()) return in;
    std::mt19937 rng(5);
    in.first.resize(kSortCount);
    in.second.resize(kSortCount);
    in.texts.resize(size_t(kSortCount) * 6);
    for (int32_t i = 0; i < kSortCount; ++i) {
        in.first[size_t(i)] = int32_t(rng() % 1000);
        in.second[size_t(i)] = double(rng() % 100000) / 7.0;
        const uint32_t id = uint32_t(i) + 1;
        std::memcpy(&in.texts[size_t(i) * 6 + 2], &id, 4);
    }
    return in;
}

// The arrays as language values whose texts are placeholders (the sort
// moves text elements without reading them).
struct SortArrays3 {
    lang::LangValue first = lang::UndefinedValue(), second = lang::UndefinedValue(), texts = lang::UndefinedValue();
    std::vector<std::vector<uint8_t>> pristine;

    SortArrays3() {
        const SortInput& in = MakeSortInput();
        lang::NewLongArrayValue(first);
        lang::NewRealArrayValue(second);
        lang::NewTextArrayValue(texts);
        mac::SetHandleSize(first.HandleAt(lang::kOffArrayBlock), (kSortCount + 1) * 4);
        mac::SetHandleSize(second.HandleAt(lang::kOffArrayBlock), (kSortCount + 1) * 8);
        mac::SetHandleSize(texts.HandleAt(lang::kOffArrayBlock), (kSortCount + 1) * 6);
        std::memcpy(mac::HandleData(first.HandleAt(lang::kOffArrayBlock)) + 4, in.first.data(), in.first.size() * 4);
        std::memcpy(mac::HandleData(second.HandleAt(lang::kOffArrayBlock)) + 8, in.second.data(), in.second.size() * 8);
        std::memcpy(mac::HandleData(texts.HandleAt(lang::kOffArrayBlock)) + 6, in.texts.data(), in.texts.size());
        for (lang::LangValue* a : {&first, &second, &texts}) {
            a->SetI32(lang::kOffArrayCount, kSortCount);
            const Handle block = a->HandleAt(lang::kOffArrayBlock);
            const uint8_t* data = mac::HandleData(block);
            pristine.emplace_back(data, data + mac::GetHandleSize(block));
        }
    }
    ~SortArrays3() {
        // The placeholder texts own nothing.
        std::memset(mac::HandleData(texts.HandleAt(lang::kOffArrayBlock)), 0, size_t(kSortCount + 1) * 6);
        for (lang::LangValue* a : {&first, &second, &texts}) lang::ClearValue(*a);
    }
    void Restore() {
        size_t k = 0;
        for (lang::LangValue* a : {&first, &second, &texts}) {
            std::memcpy(mac::HandleData(a->HandleAt(lang::kOffArrayBlock)), pristine[k].data(), pristine[k].size());
            ++k;
        }
    }
};

void BM_SortArrays_3Arrays2Keys(benchmark::State& state) {
    SetNoYieldSwitch(true);
    SortArrays3 arrays;
    const Handle heads = mac::NewHandle(3 * lang::kValueHeadSize);
    const lang::SortKey keys[] = {{0, 1}, {1, 0}};
    for (auto _ : state) {
        state.PauseTiming();
        arrays.Restore();
        int32_t k = 0;
        for (const lang::LangValue* a : {&arrays.first, &arrays.second, &arrays.texts})
            std::memcpy(mac::HandleData(heads) + lang::kValueHeadSize * k++, a->bytes, lang::kValueHeadSize);
        state.ResumeTiming();
        lang::SortRequest request;
        request.arrayCount = 3;
        request.arrays = heads;
        request.keys = keys;
        benchmark::DoNotOptimize(lang::SortArrays(request));
    }
    mac::DisposeHandle(heads);
    SetNoYieldSwitch(false);
    state.SetItemsProcessed(state.iterations() * kSortCount);
}
BENCHMARK(BM_SortArrays_3Arrays2Keys)->Unit(benchmark::kMillisecond);

struct TextElement {
    uint8_t bytes[6];
};

void BM_StdStableSortPermutation_3Arrays2Keys(benchmark::State& state) {
    const SortInput& in = MakeSortInput();
    std::vector<int32_t> first(in.first);
    std::vector<double> second(in.second);
    std::vector<TextElement> texts(kSortCount);
    std::memcpy(texts.data(), in.texts.data(), in.texts.size());
    std::vector<int32_t> f2(kSortCount);
    std::vector<double> s2(kSortCount);
    std::vector<TextElement> t2(kSortCount);
    std::vector<uint32_t> order(kSortCount);
    for (auto _ : state) {
        state.PauseTiming();
        first = in.first;
        second = in.second;
        std::memcpy(texts.data(), in.texts.data(), in.texts.size());
        std::iota(order.begin(), order.end(), 0u);
        state.ResumeTiming();
        std::stable_sort(order.begin(), order.end(), [&](uint32_t x, uint32_t y) {
            if (first[x] != first[y]) return first[x] < first[y];
            return second[x] > second[y];
        });
        for (int32_t i = 0; i < kSortCount; ++i) {
            const uint32_t j = order[size_t(i)];
            f2[size_t(i)] = first[j];
            s2[size_t(i)] = second[j];
            t2[size_t(i)] = texts[j];
        }
        first.swap(f2);
        second.swap(s2);
        texts.swap(t2);
        benchmark::DoNotOptimize(first.data());
    }
    state.SetItemsProcessed(state.iterations() * kSortCount);
}
BENCHMARK(BM_StdStableSortPermutation_3Arrays2Keys)->Unit(benchmark::kMillisecond);

}  // namespace
