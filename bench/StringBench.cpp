// Searching text: VString::Find of a 10-character pattern in 1 MB of UTF-16
// text against std::u16string_view::find on the same text, in one run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>

#include "toolbox/strings/VUniString.h"

namespace {

constexpr int32_t kUnits = 512 * 1024;  // 1 MB of UTF-16

// Words of lower-case letters and spaces; the pattern occurs once, at the end,
// so both searches walk the whole text.
const std::u16string& Text() {
    static std::u16string text;
    if (!text.empty()) return text;
    std::mt19937 rng(11);
    text.reserve(kUnits);
    while (int32_t(text.size()) < kUnits - 20) {
        int length = 2 + int(rng() % 9);
        for (int i = 0; i < length; ++i) text.push_back(char16_t(u'a' + rng() % 26));
        text.push_back(u' ');
    }
    text += u"qzxjvkwpfy";
    return text;
}

const std::u16string kPattern = u"qzxjvkwpfy";

void BM_Find_VString(benchmark::State& state) {
    const std::u16string& text = Text();
    VText haystack;
    haystack.SetFromUniChars(reinterpret_cast<const uint16_t*>(text.data()), 0, int32_t(text.size()), nullptr);
    VText pattern;
    pattern.SetFromUniChars(reinterpret_cast<const uint16_t*>(kPattern.data()), 0, int32_t(kPattern.size()), nullptr);
    for (auto _ : state) benchmark::DoNotOptimize(haystack.Find(pattern, 1, true));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()) * 2);
}
BENCHMARK(BM_Find_VString)->Unit(benchmark::kMicrosecond);

void BM_Find_U16StringView(benchmark::State& state) {
    std::u16string_view text = Text();
    std::u16string_view pattern = kPattern;
    for (auto _ : state) benchmark::DoNotOptimize(text.find(pattern));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()) * 2);
}
BENCHMARK(BM_Find_U16StringView)->Unit(benchmark::kMicrosecond);

}  // namespace
