// Sorting a million Mac-set names by CompareTexts on the character tables
// of the start-up (collation rank and comparison key, no language manager
// installed) beside the same names sorted by ICU's ucol_strcoll.
#include <benchmark/benchmark.h>
#include <unicode/ucol.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "database/structure/CharAndNameTables.h"
#include "engine/core/TextComparison.h"
#include "toolbox/intl/VCharsetTable.h"

namespace {

constexpr int32_t kNames = 1'000'000;

// Names of 3 to 16 letters, mixed case, one letter in ten accented, and one
// name in four sharing a longer prefix with another, as lists of patients do.
struct Names {
    // The two lists run in parallel: the same index is the same name in both encodings.
    std::vector<std::string> mac;
    std::vector<std::u16string> unicode;
};

// Filled on the first call and returned as it is afterwards, so both benchmarks, and each repeated
// run of them, sort the same names. The fixed seed keeps the list the same from one run of the
// program to the next.
const Names& MakeNames() {
    static Names n;
    if (!n.mac.empty()) return n;
    std::mt19937 rng(2026);
    auto pick = [&](int k) { return int(rng() % uint32_t(k)); };
    static const uint8_t kAccented[] = {0x87, 0x88, 0x8E, 0x8F, 0x92, 0x96, 0x97, 0x9A, 0x9F, 0x8D, 0x80, 0x83};
    const VCharsetTable* table = BuiltInCharset(0, false);
    for (int32_t i = 0; i < kNames; ++i) {
        std::string name;
        // Takes the first 2 to 5 letters of a name already made. The test on i comes first because
        // pick(0) would divide by zero.
        if (i > 0 && pick(4) == 0) name = n.mac[size_t(pick(i))].substr(0, size_t(2 + pick(4)));
        // The prefix counts towards this length. With a prefix of 5 and a length of 3 the loop
        // adds nothing and the name is the prefix itself.
        const size_t length = size_t(3 + pick(14));
        while (name.size() < length) {
            if (pick(10) == 0)
                name.push_back(char(kAccented[pick(int(sizeof kAccented))]));
            else
                name.push_back(char((name.empty() || pick(8) == 0 ? 'A' : 'a') + pick(26)));
        }
        std::u16string u;
        for (const char c : name) {
            const uint8_t b = uint8_t(c);
            // Bytes below 0x80 are the same in Unicode. The others go through the table, or keep
            // their byte value if there is none.
            u.push_back(char16_t(b < 0x80 || !table ? b : table->DecodeByte(b)));
        }
        n.mac.push_back(std::move(name));
        n.unicode.push_back(std::move(u));
    }
    return n;
}

void BM_SortNames_CompareTexts(benchmark::State& state) {
    const Names& n = MakeNames();
    structure::InitCharAndNameTables();  // the tables, built before timing
    std::vector<uint32_t> order(n.mac.size());
    for (auto _ : state) {
        // Put back to the unsorted order each time, or every iteration after the first would sort
        // a sorted list. This small cost is timed in both benchmarks alike.
        std::iota(order.begin(), order.end(), 0u);
        // Indexes are moved and the names stay in place, so the time goes mostly to comparing.
        // Only kTextBefore counts as less: equal names must give false both ways, as std::sort
        // requires.
        std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
            const std::string& x = n.mac[a];
            const std::string& y = n.mac[b];
            return CompareTexts(reinterpret_cast<const uint8_t*>(x.data()), reinterpret_cast<const uint8_t*>(y.data()),
                                int16_t(x.size()), int16_t(y.size()), false) == kTextBefore;
        });
        benchmark::DoNotOptimize(order.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kNames);
}

void BM_SortNames_IcuStrcoll(benchmark::State& state) {
    const Names& n = MakeNames();
    // ICU functions return at once if the status they are given already holds an error, so it has
    // to start at zero.
    UErrorCode status = U_ZERO_ERROR;
    UCollator* collator = ucol_open("en_US", &status);
    // U_FAILURE is true for errors only; a warning, such as a fall back to another locale's rules,
    // still lets the benchmark run.
    if (U_FAILURE(status) || !collator) {
        state.SkipWithError("no ICU collator");
        return;
    }
    std::vector<uint32_t> order(n.unicode.size());
    for (auto _ : state) {
        std::iota(order.begin(), order.end(), 0u);
        std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
            const std::u16string& x = n.unicode[a];
            const std::u16string& y = n.unicode[b];
            // Lengths are passed, so ICU does not search for terminators, just as CompareTexts
            // does not.
            return ucol_strcoll(collator, x.data(), int32_t(x.size()), y.data(), int32_t(y.size())) == UCOL_LESS;
        });
        benchmark::DoNotOptimize(order.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kNames);
    ucol_close(collator);
}

BENCHMARK(BM_SortNames_CompareTexts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortNames_IcuStrcoll)->Unit(benchmark::kMillisecond);

}  // namespace
