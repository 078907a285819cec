// The cache zone beside the C heap: the same mix of allocations, frees and
// resizes of record-sized blocks, touching each block's bytes, on both.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "engine/cache/CacheZone.h"

namespace {

// Replays one script of 65,536 operations over 4,096 slots, on the cache zone and on malloc. Both
// loops branch alike, so they do the same work as long as allocations succeed. Slots keep their
// blocks from one pass to the next and are emptied only after the timing.
inline constexpr int kZoneBenchSlots = 4096;
inline constexpr int kZoneBenchOps = 1 << 16;

struct ZoneBenchOp {
    int kind;  // 0 allocate, 1 free, 2 resize
    int slot;
    int32_t size;
};

// One fixed script for both sides.
std::vector<ZoneBenchOp> ZoneBenchScript() {
    std::mt19937 gen(7);
    std::vector<ZoneBenchOp> ops(kZoneBenchOps);
    for (auto& op : ops) {
        op.kind = int(gen() % 3);
        op.slot = int(gen() % kZoneBenchSlots);
        // About one size in sixteen lies between 16 and 16,015 bytes, the others between 16 and
        // 615. No block is empty, so writing its first byte is in range.
        op.size = int32_t(16 + gen() % (gen() % 16 == 0 ? 16000 : 600));
    }
    return ops;
}

void BM_CacheZoneMix(benchmark::State& state) {
    const auto script = ZoneBenchScript();
    // Even 4,096 blocks of 16,015 bytes, 65,597,440 in all, stay below these 67,108,864 bytes
    // before any overhead. The vector must outlive the zone laid over it.
    std::vector<uint8_t> memory(64 << 20);
    SetUpCacheZone(memory);
    std::vector<Handle> slots(kZoneBenchSlots, 0);
    for (auto _ : state) {
        for (const ZoneBenchOp& op : script) {
            Handle& h = slots[size_t(op.slot)];
            // Allocating into a full slot frees it instead, and resizing an empty one allocates,
            // so every operation has a valid meaning.
            if (op.kind == 1 || (op.kind == 0 && h)) {
                if (h) DisposeCacheHandle(h);
                h = 0;
            } else if (op.kind == 0 || !h) {
                h = NewCacheHandleWithFallback(op.size, false, kCacheKindRecordImage);
                if (h) std::memset(CacheHandleData(h), 1, size_t(op.size));
            } else {
                SetCacheHandleSize(h, op.size);
                // The data address is asked for after the resize, as the block may have moved.
                CacheHandleData(h)[0] = 2;
            }
        }
        benchmark::ClobberMemory();
    }
    // Handles belong to the zone and must go before it is torn down.
    for (Handle& h : slots)
        if (h) DisposeCacheHandle(h);
    TearDownCacheZone();
    state.SetItemsProcessed(int64_t(state.iterations()) * kZoneBenchOps);
}
BENCHMARK(BM_CacheZoneMix);

void BM_MallocMix(benchmark::State& state) {
    const auto script = ZoneBenchScript();
    std::vector<void*> slots(kZoneBenchSlots, nullptr);
    for (auto _ : state) {
        for (const ZoneBenchOp& op : script) {
            void*& p = slots[size_t(op.slot)];
            if (op.kind == 1 || (op.kind == 0 && p)) {
                std::free(p);
                p = nullptr;
            } else if (op.kind == 0 || !p) {
                p = std::malloc(size_t(op.size));
                if (p) std::memset(p, 1, size_t(op.size));
            } else {
                void* q = std::realloc(p, size_t(op.size));
                // A failed realloc leaves the old block valid, so p changes only on success.
                if (q) {
                    p = q;
                    static_cast<uint8_t*>(p)[0] = 2;
                }
            }
        }
        benchmark::ClobberMemory();
    }
    for (void* p : slots) std::free(p);
    state.SetItemsProcessed(int64_t(state.iterations()) * kZoneBenchOps);
}
BENCHMARK(BM_MallocMix);

}  // namespace
