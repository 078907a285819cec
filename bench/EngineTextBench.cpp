// The engine's text services on a million items: CompareTexts in its plain
// form (the collation), its wildcard form without a wildcard (the manager's
// order of single bytes: case ignored) and with "@" patterns, beside ICU's collator
// on the same pairs; RealToText and TextToReal beside std::to_chars and
// std::from_chars on the same reals.
#include <benchmark/benchmark.h>
#include <unicode/coll.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/core/NumberText.h"
#include "engine/core/TextComparison.h"
#include "toolbox/intl/VCharsetTable.h"
#include "toolbox/intl/VIntlMgr.h"
#include "toolbox/intl/registry/VIntlRegistry.h"

namespace {

constexpr int32_t kCount = 1'000'000;

// Mac-set words of 3 to 16 letters, one in ten accented; b is a with case
// changed here and there and, for half the pairs, one letter changed. The
// patterns put "@" at the start, the end or the middle of a piece of a.
struct Pairs {
    std::vector<std::string> a, b, pattern;
    std::vector<std::u16string> ua, ub;  // the same pairs for ICU
};

const Pairs& MakePairs() {
    static Pairs p;
    if (!p.a.empty()) return p;
    std::mt19937 rng(11);
    auto pick = [&](int n) { return int(rng() % uint32_t(n)); };
    static const uint8_t kAccented[] = {0x87, 0x88, 0x8E, 0x8F, 0x92, 0x96, 0x97, 0x9A, 0x9F, 0x8D};
    auto letter = [&]() -> char {
        if (pick(10) == 0) return char(kAccented[pick(int(sizeof kAccented))]);
        return char((pick(2) ? 'a' : 'A') + pick(26));
    };
    const VCharsetTable* mac = BuiltInCharset(0, false);
    auto unicode = [&](const std::string& s) {
        std::u16string u;
        for (char c : s) u.push_back(char16_t(uint8_t(c) < 0x80 || !mac ? uint8_t(c) : mac->DecodeByte(uint8_t(c))));
        return u;
    };
    for (int32_t i = 0; i < kCount; ++i) {
        std::string w(size_t(3 + pick(14)), 'a');
        for (char& c : w) c = letter();
        std::string v = w;
        for (char& c : v)
            if (uint8_t(c) < 128 && pick(3) == 0) c ^= 0x20;
        if (pick(2)) v[size_t(pick(int(v.size())))] = letter();
        std::string pattern;
        switch (pick(3)) {
            case 0: pattern = w.substr(0, 2) + "@"; break;
            case 1: pattern = std::string(1, '@').append(w, w.size() - 2); break;
            default: pattern = w.substr(0, 1) + "@" + w.substr(w.size() - 1); break;
        }
        p.ua.push_back(unicode(w));
        p.ub.push_back(unicode(v));
        p.a.push_back(std::move(w));
        p.b.push_back(std::move(v));
        p.pattern.push_back(std::move(pattern));
    }
    return p;
}

const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

void RunCompare(benchmark::State& state, bool wildcard, bool patterns) {
    const Pairs& p = MakePairs();
    if (!CreateIntlRegistry(1033)) {
        state.SkipWithError("no language manager");
        return;
    }
    TextComparisonState();  // the tables are built before timing
    const std::vector<std::string>& second = patterns ? p.pattern : p.b;
    for (auto _ : state) {
        int64_t sum = 0;
        for (int32_t i = 0; i < kCount; ++i) {
            const std::string& x = p.a[size_t(i)];
            const std::string& y = second[size_t(i)];
            sum += CompareTexts(Bytes(x), Bytes(y), int16_t(x.size()), int16_t(y.size()), wildcard);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kCount);
    DisposeIntlRegistry();
}

void BM_CompareTexts_Plain(benchmark::State& state) { RunCompare(state, false, false); }
void BM_CompareTexts_Folded(benchmark::State& state) { RunCompare(state, true, false); }
void BM_CompareTexts_Wildcard(benchmark::State& state) { RunCompare(state, true, true); }
BENCHMARK(BM_CompareTexts_Plain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompareTexts_Folded)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompareTexts_Wildcard)->Unit(benchmark::kMillisecond);

// ICU at the second level (case ignored, accents kept) and the first level
// (both ignored), on the same pairs in UTF-16.
void RunCollator(benchmark::State& state, icu::Collator::ECollationStrength strength) {
    const Pairs& p = MakePairs();
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> c(icu::Collator::createInstance(icu::Locale("en_US"), status));
    if (U_FAILURE(status)) {
        state.SkipWithError("no collator");
        return;
    }
    c->setStrength(strength);
    for (auto _ : state) {
        int64_t sum = 0;
        for (int32_t i = 0; i < kCount; ++i) {
            const std::u16string& x = p.ua[size_t(i)];
            const std::u16string& y = p.ub[size_t(i)];
            sum += c->compare(x.data(), int32_t(x.size()), y.data(), int32_t(y.size()), status);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kCount);
}

void BM_ICU_Compare_Secondary(benchmark::State& state) { RunCollator(state, icu::Collator::SECONDARY); }
void BM_ICU_Compare_Primary(benchmark::State& state) { RunCollator(state, icu::Collator::PRIMARY); }
BENCHMARK(BM_ICU_Compare_Secondary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ICU_Compare_Primary)->Unit(benchmark::kMillisecond);

// Reals of every size: mantissas in [1, 10) times 10^-12 to 10^12, and a
// tenth of them short decimals such as 0.1 or 12.25.
const std::vector<double>& Reals() {
    static std::vector<double> reals;
    if (!reals.empty()) return reals;
    std::mt19937_64 rng(5);
    std::uniform_real_distribution<double> mantissa(1.0, 10.0);
    std::uniform_int_distribution<int> exponent(-12, 12);
    reals.reserve(kCount);
    for (int32_t i = 0; i < kCount; ++i) {
        if (i % 10 == 0)
            reals.push_back(double(int64_t(rng() % 100000)) / 100.0);
        else
            reals.push_back(mantissa(rng) * std::pow(10.0, exponent(rng)));
    }
    return reals;
}

void BM_RealToText(benchmark::State& state) {
    const std::vector<double>& reals = Reals();
    uint8_t out[256];
    for (auto _ : state) {
        int64_t sum = 0;
        for (double r : reals) {
            RealToText(&r, out, true);
            sum += out[0];
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kCount);
}
BENCHMARK(BM_RealToText)->Unit(benchmark::kMillisecond);

void BM_StdToChars(benchmark::State& state) {
    const std::vector<double>& reals = Reals();
    char out[64];
    for (auto _ : state) {
        int64_t sum = 0;
        for (double r : reals) sum += std::to_chars(out, out + sizeof out, r).ptr - out;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kCount);
}
BENCHMARK(BM_StdToChars)->Unit(benchmark::kMillisecond);

// The texts RealToText writes, as Pascal strings and as plain text.
const std::vector<std::basic_string<uint8_t>>& RealTexts() {
    static std::vector<std::basic_string<uint8_t>> texts;
    if (!texts.empty()) return texts;
    uint8_t out[256];
    texts.reserve(kCount);
    for (double r : Reals()) {
        RealToText(&r, out, true);
        texts.emplace_back(out, size_t(out[0]) + 1);
    }
    return texts;
}

void BM_TextToReal(benchmark::State& state) {
    const auto& texts = RealTexts();
    for (auto _ : state) {
        double sum = 0;
        for (const auto& t : texts) {
            double v = 0;
            TextToReal(t.data(), &v, true);
            sum += v;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kCount);
}
BENCHMARK(BM_TextToReal)->Unit(benchmark::kMillisecond);

void BM_StdFromChars(benchmark::State& state) {
    const auto& texts = RealTexts();
    for (auto _ : state) {
        double sum = 0;
        for (const auto& t : texts) {
            double v = 0;
            const char* text = reinterpret_cast<const char*>(t.data() + 1);
            std::from_chars(text, text + t[0], v);
            sum += v;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kCount);
}
BENCHMARK(BM_StdFromChars)->Unit(benchmark::kMillisecond);

}  // namespace
