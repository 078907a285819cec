// The language's programs beside Lua 5.4 (tests/support/LanguageSuite.h):
// array element reads and writes, loops of longints and reals, nested
// control structures, built-in functions of numbers, texts and dates,
// recursive and many-parameter calls, pointers, two-dimensional arrays,
// the array commands and fields of the current record. Each program runs
// as project methods in a process of the started system, three times
// beside three runs of its Lua twin in the same program run, and its
// answer is compared with Lua's; the counters give the medians and their
// ratio, and BM_LanguageSuiteSummary the ratios of the whole suite.
// Q7_SUITE_DIVISOR=k runs every program at a k-th of its size, and
// Q7_SUITE_SIDE=q7 (or lua) runs one side only, once, for a profiler, and
// Q7_SUITE_CLOCK=cpu times the runs by the processor time used.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <time.h>

#include "tests/support/LanguageSuite.h"

namespace language_suite_bench {
namespace {

using namespace language_suite;

int32_t Divisor() {
    const char* d = std::getenv("Q7_SUITE_DIVISOR");
    return d != nullptr && std::atoi(d) > 0 ? std::atoi(d) : 1;
}

std::string Side() {
    const char* s = std::getenv("Q7_SUITE_SIDE");
    return s != nullptr ? s : "";
}

struct Row {
    std::string name;
    double ours = 0;
    double lua = 0;
};
std::vector<Row>& Rows() {
    static std::vector<Row> rows;
    return rows;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Q7_SUITE_CLOCK=cpu times each run by the processor time the process used
// instead of the wall clock: on a machine other work shares, the time the
// program waited for the core is left out.
bool ProcessorClock() {
    const char* c = std::getenv("Q7_SUITE_CLOCK");
    return c != nullptr && std::string(c) == "cpu";
}

double ProcessorMillis() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

template <typename F>
double Millis(F&& f) {
    if (ProcessorClock()) {
        const double start = ProcessorMillis();
        f();
        return ProcessorMillis() - start;
    }
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void BM_LanguageSuite(benchmark::State& state, const SuiteProgram* program) {
    const int32_t n = std::max(1, program->fullSize / Divisor());
    const std::string side = Side();
    const int32_t repetitions = side.empty() ? 3 : 1;
    SuiteWorld world;
    if (!world.Failure().empty()) {
        state.SkipWithError(world.Failure().c_str());
        return;
    }
    LuaProgram lua(*program);
    for (auto _ : state) {
        std::vector<double> ours, theirs;
        Answer mine, yours;
        for (int32_t r = 0; r < repetitions; ++r) {
            if (side != "lua") ours.push_back(Millis([&] { mine = world.Run(*program, n); }));
            if (side != "q7") theirs.push_back(Millis([&] { yours = lua.Run(n); }));
        }
        if (side.empty() && !SameAnswer(mine, yours)) {
            const std::string why = "the answers differ: " + std::to_string(mine.number) + " " + mine.failure +
                                    " against Lua's " + std::to_string(yours.number);
            state.SkipWithError(why.c_str());
            return;
        }
        const double q7 = Median(ours), other = Median(theirs);
        state.counters["q7_ms"] = q7;
        state.counters["lua_ms"] = other;
        if (side.empty()) {
            state.counters["ratio"] = other > 0 ? q7 / other : 0;
            Rows().push_back({program->name, q7, other});
        }
    }
}

// The table of ratios of the programs run before it.
void BM_LanguageSuiteSummary(benchmark::State& state) {
    for (auto _ : state) {
    }
    std::vector<Row>& rows = Rows();
    if (rows.empty()) return;
    std::vector<double> ratios;
    std::printf("\n%-44s %10s %10s %7s\n", "program", "q7 ms", "lua ms", "ratio");
    for (const Row& row : rows) {
        const double ratio = row.lua > 0 ? row.ours / row.lua : 0;
        ratios.push_back(ratio);
        std::printf("%-44s %10.2f %10.2f %7.2f\n", row.name.c_str(), row.ours, row.lua, ratio);
    }
    const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
    std::printf("ratios %.2f to %.2f, median %.2f\n\n", *low, *high, Median(ratios));
    state.counters["median_ratio"] = Median(ratios);
    state.counters["worst_ratio"] = *high;
    rows.clear();
}

const bool gRegistered = [] {
    for (const SuiteProgram& program : Programs())
        benchmark::RegisterBenchmark((std::string("BM_LanguageSuite/") + program.name).c_str(), BM_LanguageSuite,
                                     &program)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_LanguageSuiteSummary", BM_LanguageSuiteSummary)->Iterations(1);
    return true;
}();

}  // namespace
}  // namespace language_suite_bench
