// The record stream writing and reading 10 MB in 64 KB and in 100-byte
// pieces, over an engine that answers the field's type and data and takes
// the written data, beside memcpy of the same pieces.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/objects/EngineBinding.h"
#include "engine/objects/VRecordStream.h"
#include "platform/toolbox/Memory.h"

namespace {

// The loops all cover this total and clamp the last piece to what is left: 65536 divides it into
// 160 pieces, while 100 gives 104,857 full pieces and a last one of 60 bytes.
constexpr int32_t kStreamBenchBytes = 10 * 1024 * 1024;

// Set and cleared by StreamBenchBinding, so it is 0 outside a binding's lifetime.
Handle gStreamBenchRecord = 0;  // the field's data, kept by the "record"

// A text field 1 of table 1 whose data is gStreamBenchRecord; a store
// takes the written block and frees it.
void StreamBenchEngine(int16_t request, EngineBlock* b) {
    // Clearing the error first makes every request report success, including those the switch
    // leaves to default.
    b->error = 0;
    // The sign is dropped, so -17 and 17 take the same case.
    switch (request < 0 ? -request : request) {
        case 12: b->param1 = 2; break;
        case 17:
            b->param1 = 2;
            // The kept handle itself is answered, not a copy, so every iteration gets the same
            // one; it must stay valid until the binding's destructor disposes of it.
            b->valueHandle = gStreamBenchRecord;
            b->valueLength = -1;
            break;
        // Only the block handed in is freed; gStreamBenchRecord stays as it was, so written bytes
        // are never read back.
        case 18: mac::DisposeHandle(b->valueHandle); break;
        default: break;
    }
}

class StreamBenchBinding {
public:
    StreamBenchBinding() {
        BindEngineLayer(&StreamBenchEngine, 1033);
        gStreamBenchRecord = mac::NewHandleClear(kStreamBenchBytes);
    }
    ~StreamBenchBinding() {
        mac::DisposeHandle(gStreamBenchRecord);
        gStreamBenchRecord = 0;
        UnbindEngineLayer();
    }
};

void BM_RecordStream_Memcpy(benchmark::State& state) {
    const int32_t piece = int32_t(state.range(0));
    std::vector<uint8_t> from(static_cast<size_t>(kStreamBenchBytes), 7);
    std::vector<uint8_t> to(static_cast<size_t>(kStreamBenchBytes));
    for (auto _ : state) {
        for (int32_t at = 0; at < kStreamBenchBytes; at += piece) {
            const int32_t n = std::min(piece, kStreamBenchBytes - at);
            std::memcpy(to.data() + at, from.data() + at, size_t(n));
        }
        // These two calls keep the optimizer from dropping copies whose result nothing else reads.
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kStreamBenchBytes);
}
BENCHMARK(BM_RecordStream_Memcpy)->ArgName("piece")->Arg(65536)->Arg(100)->Unit(benchmark::kMillisecond);

void BM_RecordStream_Write(benchmark::State& state) {
    const int32_t piece = int32_t(state.range(0));
    StreamBenchBinding binding;
    std::vector<uint8_t> from(static_cast<size_t>(kStreamBenchBytes), 7);
    for (auto _ : state) {
        // Made anew each iteration, so its construction and destruction are timed too. It is
        // destroyed before the binding, even on a break, so the engine is still bound then.
        VRecordStream stream(1, 1, false);
        if (stream.OpenWriting() != 0) {
            state.SkipWithError("OpenWriting failed");
            break;
        }
        for (int32_t at = 0; at < kStreamBenchBytes; at += piece)
            stream.PutData(from.data() + at, std::min(piece, kStreamBenchBytes - at));
        // PutData's outcome is not looked at piece by piece; a run fails on what closing returns.
        if (stream.CloseWriting(true) != 0) {
            state.SkipWithError("writing failed");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kStreamBenchBytes);
}
BENCHMARK(BM_RecordStream_Write)->ArgName("piece")->Arg(65536)->Arg(100)->Unit(benchmark::kMillisecond);

void BM_RecordStream_Read(benchmark::State& state) {
    const int32_t piece = int32_t(state.range(0));
    StreamBenchBinding binding;
    std::vector<uint8_t> to(static_cast<size_t>(kStreamBenchBytes));
    for (auto _ : state) {
        VRecordStream stream(1, 1, false);
        if (stream.OpenReading() != 0) {
            state.SkipWithError("OpenReading failed");
            break;
        }
        for (int32_t at = 0; at < kStreamBenchBytes; at += piece) {
            // GetData takes the count by address, so each piece gets a fresh one and the loop
            // advances by piece, whatever n holds afterwards.
            int32_t n = std::min(piece, kStreamBenchBytes - at);
            stream.GetData(to.data() + at, &n);
        }
        if (stream.CloseReading() != 0) {
            state.SkipWithError("reading failed");
            break;
        }
        benchmark::DoNotOptimize(to.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kStreamBenchBytes);
}
BENCHMARK(BM_RecordStream_Read)->ArgName("piece")->Arg(65536)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace
