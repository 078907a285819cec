// Every live process's record structure context following a field added to
// a table: 200 processes (real fibers) with contexts of a 100-field table,
// one field added and synchronised per iteration (removed again untimed).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "engine/core/TableContexts.h"
#include "engine/process/ProcessHooks.h"
#include "engine/process/ProcessRecords.h"
#include "engine/process/ProcessTable.h"
#include "engine/process/Scheduler.h"
#include "platform/toolbox/ByteOrder.h"
#include "platform/toolbox/Memory.h"

namespace {

// The hooks installed by the benchmark are plain functions that carry no data of their own, so the
// table definition and the contexts they work on live here and are reached through Bench().
struct BenchTables {
    Handle defs = 0;
    std::vector<Handle> contexts;  // by contexts id - 1
};
BenchTables& Bench() {
    static BenchTables b;
    return b;
}

// Resizes the definition to count fields, clears and types the last of them, then stores count at
// the start of the block. The data pointer is taken after the resize, which may move the block.
// count must be at least 1, since the last field is found at count - 1.
void SetBenchFieldCount(int32_t count) {
    mac::SetHandleSize(Bench().defs, kDefsFieldsOffset + kFieldDefinitionSize * count);
    uint8_t* p = mac::HandleData(Bench().defs);
    std::memset(p + kDefsFieldsOffset + kFieldDefinitionSize * (count - 1), 0, kFieldDefinitionSize);
    p[kDefsFieldsOffset + kFieldDefinitionSize * (count - 1) + kFieldTypeOffset] = 9;
    mac::StoreLE16(p, uint16_t(count));
}

// Ids start at 1: the size is read after the push, so the first context gets id 1, and 0 stays
// free for BenchTableContext to refuse.
uint32_t BenchAllocateContexts() {
    const Handle context = mac::NewHandleClear(StructureContextSize(100));
    Bench().contexts.push_back(context);
    return uint32_t(Bench().contexts.size());
}

bool BenchTableContext(int16_t table, TableContextFields* fields) {
    const uint32_t id = CurrentRecordContexts();
    if (table != 1 || id < 1 || id > Bench().contexts.size()) return false;
    fields->structureContext = &Bench().contexts[id - 1];
    return true;
}

void BenchIdles() {
    for (;;) YieldAbsolute();
}

void BM_SyncTableContextsInAllProcesses(benchmark::State& state) {
    const auto processes = int32_t(state.range(0));
    Bench().defs = mac::NewHandleClear(kDefsFieldsOffset);
    mac::StoreLE16(mac::HandleData(Bench().defs) + kDefsTableNumberOffset, 1);
    // One call sets up one field, so the count climbs from 1 to 100; a single call with 100 would
    // leave the first 99 without their type.
    for (int32_t f = 1; f <= 100; ++f) SetBenchFieldCount(f);
    SetTableContextHooks({[] { return int16_t(1); }, [](int16_t t) { return t == 1 ? Bench().defs : 0; },
                          BenchTableContext, nullptr, nullptr});
    ProcessHooks hooks;
    hooks.databaseOpen = [] { return true; };
    hooks.allocateRecordContexts = BenchAllocateContexts;
    SetProcessHooks(hooks);
    InitScheduler();
    // The name starts with its length byte, 5. The literal is in two pieces because B and e are
    // hex digits and would otherwise be read as part of the \x escape.
    const uint8_t name[] =
        "\x05"
        "Bench";
    for (int32_t i = 0; i < processes; ++i)
        if (LaunchProcess(BenchIdles, -1, 65536, name, false, kOrdinaryProcessKind) == 0) {
            state.SkipWithError("cannot create the processes");
            break;
        }
    RunSchedulerRound(false);
    for (auto _ : state) {
        SetBenchFieldCount(101);
        SyncTableContextsInAllProcesses(Bench().defs);
        state.PauseTiming();
        // Just the count goes back to 100. The block keeps its room for 101 fields, so later
        // iterations ask for a size it already has.
        mac::StoreLE16(mac::HandleData(Bench().defs), 100);
        SyncTableContextsInAllProcesses(Bench().defs);
        state.ResumeTiming();
    }
    if (mac::GetHandleSize(Bench().contexts.front()) != StructureContextSize(100))
        state.SkipWithError("the contexts did not follow");
    // The inverted rate is time divided by processes and iterations: with 200 processes, an
    // iteration of 1 ms shows as 5 microseconds.
    state.counters["per_process"] = benchmark::Counter(
        double(processes), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    DisposeSchedulerTables();
    DisposeProcessRecords();
    SetProcessHooks(ProcessHooks{});
    ResetTableContextHooks();
    for (const Handle h : Bench().contexts) mac::DisposeHandle(h);
    mac::DisposeHandle(Bench().defs);
    // The library may call this function several times while it looks for an iteration count, so
    // the ids must start at 1 again and no disposed handle may stay in the list.
    Bench() = BenchTables{};
}
BENCHMARK(BM_SyncTableContextsInAllProcesses)->Arg(200);

}  // namespace
