// A dialog variable written and read back through the dialog requests
// (208 and 207, a long; 308 and 309, a 1 KB text), each through the
// engine-call executor and an entry of the dialog, beside the same work
// done directly on a variables table.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "engine/objects/EngineBlock.h"
#include "engine/process/ProcessRecords.h"
#include "language/enginecalls/EngineCallExecutor.h"
#include "language/values/FormDialogs.h"
#include "language/values/LangValueOps.h"
#include "language/values/VQ7Variables.h"
#include "platform/toolbox/Memory.h"

namespace {

constexpr int32_t kTextBytes = 1024;
const uint8_t kBenchName[] = {6, 'v', 'V', 'a', 'l', 'u', 'e'};

// A process record with a table of its own, current for the benchmark, and
// a dialog with its own variables.
class DialogBenchProcess {
public:
    DialogBenchProcess() : fRecord(std::make_unique<taskuser>()) {
        fTable = lang::VQ7Variables::Create();
        fRecord->processVariables = fTable ? fTable->Id() : 0;
        SetCurrentProcessRecord(fRecord.get());
        fDialog = lang::NewFormDialogContext(true);
    }
    ~DialogBenchProcess() {
        lang::DisposeFormDialogContext(fDialog, false);
        SetCurrentProcessRecord(nullptr);
        if (fTable) fTable->Release();
    }
    DialogBenchProcess(const DialogBenchProcess&) = delete;
    DialogBenchProcess& operator=(const DialogBenchProcess&) = delete;

    uint32_t Dialog() const { return fDialog ? fDialog->id : 0; }
    lang::VQ7Variables* Table() const { return fTable; }

private:
    std::unique_ptr<taskuser> fRecord;
    lang::VQ7Variables* fTable = nullptr;
    lang::FormDialogContext* fDialog = nullptr;
};

void NameTheVariable(EngineBlock& b, uint32_t dialog) {
    b.param1 = int32_t(dialog);
    std::memset(b.stringValue, 0, sizeof b.stringValue);
    std::memcpy(b.stringValue, kBenchName + 1, kBenchName[0]);
}

Handle NewKilobyteText() {
    Handle h = mac::NewHandle(kTextBytes);
    if (h) std::memset(mac::HandleData(h), 'k', kTextBytes);
    return h;
}

void BM_DialogLongThroughRequests(benchmark::State& state) {
    DialogBenchProcess process;
    EngineFrame frame;
    NameTheVariable(frame.block, process.Dialog());
    int32_t n = 0;
    for (auto _ : state) {
        frame.block.longValue = ++n;
        ExecuteEngineCall(-208, &frame.block);
        ExecuteEngineCall(-207, &frame.block);
        benchmark::DoNotOptimize(frame.block.longValue);
    }
}
BENCHMARK(BM_DialogLongThroughRequests);

void BM_DialogLongOnTheTable(benchmark::State& state) {
    DialogBenchProcess process;
    int32_t n = 0;
    for (auto _ : state) {
        lang::LangValue value = lang::UndefinedValue();
        lang::SetValueToLongint(value, ++n);
        lang::WriteTableVariable(process.Table(), kBenchName, &value, nullptr, nullptr);
        lang::LangValue back;
        lang::ReadTableVariable(process.Table(), kBenchName, &back, nullptr, nullptr, nullptr);
        benchmark::DoNotOptimize(back.I32(lang::kOffPayload));
    }
}
BENCHMARK(BM_DialogLongOnTheTable);

void BM_DialogTextThroughRequests(benchmark::State& state) {
    DialogBenchProcess process;
    EngineFrame frame;
    NameTheVariable(frame.block, process.Dialog());
    for (auto _ : state) {
        frame.block.handle = NewKilobyteText();
        ExecuteEngineCall(-308, &frame.block);
        ExecuteEngineCall(-309, &frame.block);
        benchmark::DoNotOptimize(frame.block.handle);
        mac::DisposeHandle(frame.block.handle);
    }
}
BENCHMARK(BM_DialogTextThroughRequests);

// The same work on the table: the new text replaces the old one (whose
// block is freed), then a copy sized to the text is read out.
void BM_DialogTextOnTheTable(benchmark::State& state) {
    DialogBenchProcess process;
    for (auto _ : state) {
        lang::LangValue old;
        const bool had = lang::ReadTableVariable(process.Table(), kBenchName, &old, nullptr, nullptr, nullptr);
        if (had) lang::ClearValue(old);
        lang::LangValue value = lang::UndefinedValue();
        value.SetKind(lang::kKindText);
        value.SetU16(lang::kOffTextLength, kTextBytes);
        value.SetHandleAt(lang::kOffTextHandle, NewKilobyteText());
        lang::WriteTableVariable(process.Table(), kBenchName, &value, nullptr, nullptr);
        lang::LangValue back;
        lang::ReadTableVariable(process.Table(), kBenchName, &back, nullptr, nullptr, nullptr);
        Handle copy = mac::NewHandle(back.U16(lang::kOffTextLength));
        std::memcpy(mac::HandleData(copy), mac::HandleData(back.HandleAt(lang::kOffTextHandle)), kTextBytes);
        benchmark::DoNotOptimize(copy);
        mac::DisposeHandle(copy);
    }
}
BENCHMARK(BM_DialogTextOnTheTable);

}  // namespace
