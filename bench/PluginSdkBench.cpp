// The plug-in support library's request path on the user's road: a field
// read (17) sent as a plug-in sends it, through the program's exported entry
// and the real executor with its registry lookup, on the started system's
// own database; beside the same read done by the language's own field
// access in a method, in one run. Both loops read the longint field of the
// current record 1,000,000 times; the loop's own cost (the same loop with a
// constant) is measured too, so the read's share shows.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "database/packages/PackageTable.h"
#include "plugins/support/EngineCall.h"
#include "plugins/support/PluginApi.h"
#include "tests/support/LanguageSuite.h"

// The benchmark's plug-in does nothing of its own.
void PluginMain(int32_t, PA_PluginParameters) {}

namespace plugin_sdk_bench {

constexpr int32_t kReads = 1000000;

double Seconds(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The lines run as one method in the world's process; its error.
int16_t RunLines(const std::vector<std::string>& lines) {
    std::vector<lang::CodeHandle> codes;
    for (const std::string& line : lines) {
        std::u16string source(line.begin(), line.end());
        CParser parser(1);
        parser.Tokenize(0, CSharedString(source.data(), int32_t(source.size())), 0, nullptr);
        codes.push_back(parser.TakeCode());
    }
    const Handle list = mac::NewHandle(int32_t(codes.size() * 4));
    for (size_t i = 0; i < codes.size(); ++i) {
        const uint32_t id = uint32_t(codes[i]);
        std::memcpy(mac::HandleData(list) + i * 4, &id, 4);
    }
    lang::CallMethodByNumber(list, int16_t(-int16_t(codes.size())), -1, 0, 0);
    const int16_t error = lang::PendingRuntimeError();
    lang::ClearPendingRuntimeError();
    for (lang::CodeHandle c : codes) mac::DisposeHandle(c);
    mac::DisposeHandle(list);
    return error;
}

void BM_PluginFieldReadBesideLanguage(benchmark::State& state) {
    language_suite::SuiteWorld world;
    if (!world.Failure().empty()) {
        state.SkipWithError(world.Failure().c_str());
        return;
    }
    // The plug-in initialised as the package table does it.
    q7plugin::PluginInitBlock init{packages::kEngineVersion, 20, 3, packages::EngineCallId(), 0};
    int32_t answer = -1;
    void* data = nullptr;
    QSevenPack(-1, &init, &data, &answer);
    double plugin = 0, language = 0, loop = 0;
    int32_t checked = 0;
    for (auto _ : state) {
        language_suite::SuiteWorld::Run([&] {
            RunLines({"Create record([Visits])", "[Visits]Count:=7"});
            plugin = Seconds([&] {
                for (int32_t i = 0; i < kReads; ++i) {
                    q7plugin::Block b;
                    b.table = 1;
                    b.field = 1;
                    q7plugin::Send(q7plugin::kReqGetFieldValue, b);
                    checked += b.longValue;
                }
            });
            const std::string passes = std::to_string(kReads);
            language = Seconds([&] { RunLines({"For ($i;1;" + passes + ")", "vX:=[Visits]Count", "End for"}); });
            loop = Seconds([&] { RunLines({"For ($i;1;" + passes + ")", "vX:=7", "End for"}); });
        });
    }
    if (checked != 7 * kReads * int32_t(state.iterations())) state.SkipWithError("the plug-in read another value");
    const double languageRead = language - loop;
    state.counters["plugin_reads_per_s"] = kReads / plugin;
    state.counters["language_loop_reads_per_s"] = kReads / language;
    state.counters["language_net_reads_per_s"] = languageRead > 0 ? kReads / languageRead : 0;
    state.counters["plugin_over_language_loop"] = language / plugin;
    state.counters["plugin_over_language_net"] = languageRead > 0 ? languageRead / plugin : 0;
}
BENCHMARK(BM_PluginFieldReadBesideLanguage)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace plugin_sdk_bench
