// The audiogram plug-in's serial capture (command 33) on GSI 61 long
// records of 1,634 characters fed 1, 64 and 1,634 bytes per call, against
// the fake engine, beside the yardstick: the same bytes copied into a
// buffer with memcpy and searched for the line feed with memchr from where
// the last search stopped. Both report bytes per second; the capture's
// cost per byte should stay within 3x of the yardstick at every feed size.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "plugins/support/PluginApi.h"
#include "plugins/support/PluginToolbox.h"
#include "plugins/tonemap/Package.h"
#include "tests/plugins/support/FakeEngine.h"
#include "tests/plugins/tonemap/HostStructure.h"
#include "tests/support/BuildTree.h"

// A namespace of its own: the benchmarks compile in batches.
namespace serial_capture_bench {

using fake_engine::FakeEngine;

constexpr int16_t kAreaRoutine = 1, kMenuRoutine = 15, kInitMenu = 16, kInterpret = 33, kSelect = 92;

// A command call's parameter slots and result, as the engine lays them out.
struct Call {
    uint8_t storage[12][16] = {};
    void* slots[12] = {};
    alignas(8) uint8_t result[256] = {};
    void* data = nullptr;
    q7plugin::PluginBlock block{slots, result, &data};
    int count = 0;
    Call() {
        for (int i = 0; i < 12; ++i) slots[i] = storage[i];
    }
    Call& Long(int32_t v) { return Put(&v, 4); }
    Call& Short(int16_t v) { return Put(&v, 2); }
    Call& Handle(uint32_t h) { return Put(&h, 4); }
    Call& Text(uint32_t handle, uint16_t length) {
        uint8_t slot[6];
        std::memcpy(slot, &length, 2);
        std::memcpy(slot + 2, &handle, 4);
        return Put(slot, 6);
    }
    Call& Put(const void* bytes, size_t n) {
        std::memcpy(storage[count++], bytes, n);
        return *this;
    }
    int32_t LongResult() const {
        int32_t v = 0;
        std::memcpy(&v, result, 4);
        return v;
    }
};

struct AreaCall {
    q7plugin::AreaEventRecord event{};
    int16_t rect[4] = {0, 0, 400, 440};
    uint8_t name[32] = {1, 'A'};
    int32_t reference = 0;
    void* pointers[4] = {&event, rect, name, &reference};
    q7plugin::PluginBlock block{pointers, nullptr, nullptr};
};

uint32_t TextHandle(const std::string& text) {
    return FakeEngine::Get().NewHandle(std::vector<uint8_t>(text.begin(), text.end()));
}

// The plug-in loaded into a database of the host tables, with an audiogram
// and an audio menu area bound to each other and the GSI 61 chosen.
int32_t LoadedMenu() {
    FakeEngine& e = FakeEngine::Get();
    // What an earlier run loaded is let go as the engine's -2 lets it go.
    tonemap::DeinitTonemapPackage();
    e.Reset();
    e.Tables().clear();
    for (const tonemap_host::HostTable& t : tonemap_host::AllTables()) {
        fake_engine::FakeTable table;
        table.name = t.name;
        for (const tonemap_host::HostField& f : t.fields) {
            fake_engine::FakeField field;
            field.name = f.name;
            field.type = f.type;
            table.fields.push_back(field);
        }
        e.Tables().push_back(table);
    }
    ptoolbox::UseResourceFile(test_support::InBuild(Q7_TONEMAP_RSR));
    e.Initialise(-1);
    static AreaCall audio, menu;
    audio.event = {};
    audio.event.event = eAE_Init;
    PluginMain(kAreaRoutine, &audio.block);
    menu.event = {};
    menu.event.event = eAE_Init;
    PluginMain(kMenuRoutine, &menu.block);
    Call init;
    init.Long(menu.reference).Handle(e.NewHandle({})).Text(TextHandle("GSI 16 \\GSI 61"), 14).Short(1).Long(
        audio.reference);
    PluginMain(kInitMenu, &init.block);
    return menu.reference;
}

// With values, every level is 40 dB; without, every level is "no value",
// so that only the frame and the reading are measured.
std::string LongRecord(bool values) {
    std::string r = ":6";
    for (int ear = 0; ear < 2; ++ear) {
        std::string block;
        while (block.size() < 814) block += values ? "0050" : "8000";
        block.resize(814);
        r += block;
    }
    unsigned sum = 0;
    for (const unsigned char c : r) sum += c;
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", sum & 0xFF);
    return r + hex + "\r\n";
}

void Capture(benchmark::State& state, bool values) {
    const int32_t menu = LoadedMenu();
    const std::string record = LongRecord(values);
    const size_t chunk = size_t(state.range(0));
    std::vector<uint32_t> chunks;
    for (size_t at = 0; at < record.size(); at += chunk) chunks.push_back(TextHandle(record.substr(at, chunk)));
    int32_t answered = 0;
    for (auto _ : state) {
        // The fake engine logs every request; its log is not the plug-in's cost.
        FakeEngine::Get().ClearLog();
        for (size_t i = 0; i < chunks.size(); ++i) {
            Call c;
            const size_t n = std::min(chunk, record.size() - i * chunk);
            c.Long(menu).Text(chunks[i], uint16_t(n));
            PluginMain(kInterpret, &c.block);
            answered = c.LongResult();
        }
        if (answered != 2) state.SkipWithError("the record was not stored");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(record.size()));
}

void BM_CaptureCommand_GSI61Long(benchmark::State& state) { Capture(state, true); }
void BM_CaptureCommand_GSI61LongNoValues(benchmark::State& state) { Capture(state, false); }

void BM_MemchrScan_GSI61Long(benchmark::State& state) {
    const std::string record = LongRecord(true);
    const size_t chunk = size_t(state.range(0));
    std::vector<char> buffer(record.size() + 16);
    for (auto _ : state) {
        size_t count = 0, scanned = 0;
        const void* found = nullptr;
        for (size_t at = 0; at < record.size(); at += chunk) {
            const size_t n = std::min(chunk, record.size() - at);
            std::memcpy(buffer.data() + count, record.data() + at, n);
            count += n;
            found = std::memchr(buffer.data() + scanned, '\n', count - scanned);
            scanned = count;
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(record.size()));
}

}  // namespace serial_capture_bench

BENCHMARK(serial_capture_bench::BM_CaptureCommand_GSI61Long)->Arg(1)->Arg(64)->Arg(1634);
BENCHMARK(serial_capture_bench::BM_CaptureCommand_GSI61LongNoValues)->Arg(1)->Arg(64)->Arg(1634);
BENCHMARK(serial_capture_bench::BM_MemchrScan_GSI61Long)->Arg(1)->Arg(64)->Arg(1634);
