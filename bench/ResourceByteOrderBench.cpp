// The shell's converter by type on 1 MB of registrations ('RegS': a 48-byte
// header whose count says how many 268-byte records follow, each with three
// 32-bit values to convert), beside a __builtin_bswap32 loop over the same
// values and beside one over every 32-bit word of the megabyte.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/toolbox/ByteOrder.h"
#include "platform/toolbox/FourCharCode.h"
#include "server/ResourceByteOrderByType.h"

namespace {

constexpr size_t kMegabyte = 1 << 20;
constexpr size_t kHeader = 48, kRecord = 268;
constexpr uint32_t kRegistrations = mac::FourCharCode("RegS");

std::vector<uint8_t> StoredRegistrations() {
    std::vector<uint8_t> data(kMegabyte);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 131);
    mac::StoreBE32(data.data() + 40, uint32_t((kMegabyte - kHeader) / kRecord));
    return data;
}

void BM_SwapResourceDataRegS(benchmark::State& state) {
    std::vector<uint8_t> data = StoredRegistrations();
    int32_t direction = 1;
    for (auto _ : state) {
        shell::SwapResourceData(direction, kRegistrations, int32_t(data.size()), data.data());
        direction ^= 1;  // back and forth, so each pass reads a sound count
        benchmark::DoNotOptimize(data.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kMegabyte));
}
BENCHMARK(BM_SwapResourceDataRegS);

inline void Bswap32At(uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    v = __builtin_bswap32(v);
    std::memcpy(p, &v, 4);
}

// The same values, with the layout known at compile time.
void BM_Bswap32SameValues(benchmark::State& state) {
    std::vector<uint8_t> data = StoredRegistrations();
    for (auto _ : state) {
        uint8_t* p = data.data();
        for (size_t at = 0; at < kHeader; at += 4) Bswap32At(p + at);
        for (size_t record = kHeader; record + 12 <= data.size(); record += kRecord) {
            Bswap32At(p + record);
            Bswap32At(p + record + 4);
            Bswap32At(p + record + 8);
        }
        benchmark::DoNotOptimize(data.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kMegabyte));
}
BENCHMARK(BM_Bswap32SameValues);

void BM_Bswap32WholeMegabyte(benchmark::State& state) {
    std::vector<uint8_t> data = StoredRegistrations();
    for (auto _ : state) {
        uint8_t* p = data.data();
        for (size_t at = 0; at + 4 <= data.size(); at += 4) Bswap32At(p + at);
        benchmark::DoNotOptimize(data.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kMegabyte));
}
BENCHMARK(BM_Bswap32WholeMegabyte);

}  // namespace
