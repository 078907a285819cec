// Resource manager benchmarks: lookups by id in a large type, with the
// loading switch off and on, and opening and reading a large resource file.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/toolbox/Resources.h"
#include "tests/support/TempFolder.h"

namespace {

constexpr mac::ResType kType = 0x42454E43;  // 'BENC'

int16_t NewFileWith(const std::string& path, int count, int32_t size) {
    mac::CreateResourceFile(path);
    const int16_t ref = mac::OpenResourceFile(path);
    std::vector<uint8_t> bytes(size_t(size), 0x5A);
    for (int i = 0; i < count; ++i) {
        Handle h = 0;
        mac::PtrToHand(bytes.data(), &h, size);
        mac::AddResourceToFile(h, kType, int16_t(i + 1), nullptr);
    }
    return ref;
}

// Lookups among 10,000 resources of one type whose map is in memory (a map
// that large cannot be written: its offsets are 16-bit).
void BM_GetByIdAmong10000InMemory(benchmark::State& state) {
    TempFolder folder("resbench");
    const int16_t ref = NewFileWith(folder.Path() + "/mem.RSR", 10000, 16);
    mac::SetResourceLoading(state.range(0) != 0);
    uint32_t x = 1;
    for (auto _ : state) {
        x = x * 1103515245u + 12345u;
        benchmark::DoNotOptimize(mac::GetResourceFromCurrentFile(kType, int16_t(1 + (x >> 8) % 10000)));
    }
    mac::SetResourceLoading(true);
    mac::CloseResourceFile(ref);  // the map cannot be written: the file stays empty
}
BENCHMARK(BM_GetByIdAmong10000InMemory)->ArgName("loading")->Arg(0)->Arg(1);

// Lookups in a written file of n resources: loading off answers the
// resource's handle; loading on reads the 16 bytes from the file each time.
void BM_GetByIdFromFile(benchmark::State& state) {
    TempFolder folder("resbench");
    const std::string path = folder.Path() + "/disk.RSR";
    const int count = int(state.range(0));
    mac::CloseResourceFile(NewFileWith(path, count, 16));
    const int16_t ref = mac::OpenResourceFile(path);
    const bool loading = state.range(1) != 0;
    mac::SetResourceLoading(loading);
    uint32_t x = 1;
    for (auto _ : state) {
        x = x * 1103515245u + 12345u;
        Handle h = mac::GetResourceFromCurrentFile(kType, int16_t(1 + (x >> 8) % uint32_t(count)));
        benchmark::DoNotOptimize(h);
        if (loading) mac::ReleaseResource(h);
    }
    mac::SetResourceLoading(true);
    mac::CloseResourceFile(ref);
}
BENCHMARK(BM_GetByIdFromFile)
    ->ArgNames({"n", "loading"})
    ->Args({1000, 0})
    ->Args({5000, 0})
    ->Args({1000, 1})
    ->Args({5000, 1});

// Opens a 16 MB file (1,600 resources of 10 KB: data offsets are 24-bit, so
// the data area ends near 16 MiB) and reads every resource.
void BM_OpenAndReadAll(benchmark::State& state) {
    TempFolder folder("resbench");
    const std::string path = folder.Path() + "/big.RSR";
    constexpr int kCount = 1600;
    constexpr int32_t kSize = 10 * 1024;
    mac::CloseResourceFile(NewFileWith(path, kCount, kSize));
    for (auto _ : state) {
        const int16_t ref = mac::OpenResourceFile(path);
        for (int16_t i = 1; i <= kCount; ++i)
            benchmark::DoNotOptimize(mac::GetIndexedResourceFromCurrentFile(kType, i));
        mac::CloseResourceFile(ref);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kCount * kSize);
}
BENCHMARK(BM_OpenAndReadAll)->Unit(benchmark::kMillisecond);

}  // namespace
