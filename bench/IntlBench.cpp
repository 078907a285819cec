// Collation of Latin text: the language manager's CompareStrings against
// ICU's Collator::compare on the same million pairs of mixed-case words, both
// ignoring case. Arg 0 is plain ASCII; arg 1 puts an accented Latin-1 letter
// in about one character of ten.
#include <benchmark/benchmark.h>
#include <unicode/coll.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "toolbox/intl/VIntlMgr.h"
#include "toolbox/intl/registry/VIntlRegistry.h"

namespace {

constexpr int32_t kPairCount = 1'000'000;

// All text in one block, as a sorted column's keys would be, so the run
// measures the comparison rather than the walk over a million heap blocks.
struct CollationPairs {
    std::u16string pool;
    std::vector<uint32_t> a, b;  // offsets of the texts in the pool
    std::vector<int32_t> aLength, bLength;
    const char16_t* A(int32_t i) const { return pool.data() + a[size_t(i)]; }
    const char16_t* B(int32_t i) const { return pool.data() + b[size_t(i)]; }
};

// CollationPairs of words of 3 to 16 letters; b is a with its case changed here and
// there and, for half the pairs, one letter changed, so comparisons run past
// a common prefix as they do in sorted data.
const CollationPairs& MakePairs(bool accents) {
    static CollationPairs cache[2];
    CollationPairs& p = cache[accents ? 1 : 0];
    if (!p.a.empty()) return p;
    p.pool.reserve(size_t(kPairCount) * 20);
    std::mt19937 rng(accents ? 7 : 3);
    auto pick = [&](int n) { return int(rng() % uint32_t(n)); };
    auto letter = [&]() -> char16_t {
        if (accents && pick(10) == 0) return char16_t(0xE0 + pick(30));  // à to ÿ
        return char16_t((pick(2) ? 'a' : 'A') + pick(26));
    };
    for (auto* v : {&p.a, &p.b}) v->reserve(kPairCount);
    for (auto* v : {&p.aLength, &p.bLength}) v->reserve(kPairCount);
    for (int32_t i = 0; i < kPairCount; ++i) {
        std::u16string w(size_t(3 + pick(14)), u'a');
        for (char16_t& c : w) c = letter();
        std::u16string v = w;
        for (char16_t& c : v)
            if (c < 128 && pick(3) == 0) c ^= 0x20;
        if (pick(2)) v[size_t(pick(int(v.size())))] = letter();
        p.a.push_back(uint32_t(p.pool.size()));
        p.aLength.push_back(int32_t(w.size()));
        p.pool += w;
        p.b.push_back(uint32_t(p.pool.size()));
        p.bLength.push_back(int32_t(v.size()));
        p.pool += v;
    }
    return p;
}

void BM_IntlMgr_CompareStrings(benchmark::State& state) {
    const CollationPairs& p = MakePairs(state.range(0) != 0);
    VIntlMgr* m = CreateIntlRegistry(1033);
    if (!m) {
        state.SkipWithError("no language manager");
        return;
    }
    m->SetWildcardEnabled(false);
    for (auto _ : state) {
        int64_t sum = 0;
        for (int32_t i = 0; i < kPairCount; ++i)
            sum += m->CompareStrings(p.A(i), p.aLength[size_t(i)], 2, p.B(i), p.bLength[size_t(i)], 2, false);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kPairCount);
    DisposeIntlRegistry();
}
BENCHMARK(BM_IntlMgr_CompareStrings)->ArgName("accents")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ICU_Collator_compare(benchmark::State& state) {
    const CollationPairs& p = MakePairs(state.range(0) != 0);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> c(icu::Collator::createInstance(icu::Locale("en_US"), status));
    if (U_FAILURE(status)) {
        state.SkipWithError("no collator");
        return;
    }
    c->setStrength(icu::Collator::SECONDARY);  // case ignored, as above
    for (auto _ : state) {
        int64_t sum = 0;
        for (int32_t i = 0; i < kPairCount; ++i)
            sum += c->compare(p.A(i), p.aLength[size_t(i)], p.B(i), p.bLength[size_t(i)], status);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kPairCount);
}
BENCHMARK(BM_ICU_Collator_compare)->ArgName("accents")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
