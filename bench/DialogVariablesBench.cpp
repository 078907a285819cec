// An engine dialog's variables: SetLong/GetLong and a 1 KB SetText/GetText
// through the dialog requests (VDialQ7 to the executor to the form
// dialog's own table), beside the same work done directly on a
// VQ7Variables table.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "engine/core/EngineStart.h"
#include "engine/selection/SelectionStart.h"
#include "engine/objects/EngineBinding.h"
#include "engine/objects/VDialQ7.h"
#include "language/enginecalls/EngineCallsStart.h"
#include "language/parser/LanguageStart.h"
#include "language/values/LangValueOps.h"
#include "language/values/VQ7Variables.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/ToolboxLayerStart.h"
#include "toolbox/strings/VUniString.h"
#include "toolbox/system/ToolboxStart.h"
#include "toolbox/values/LangValueLayout.h"

namespace {

void StartDialogBenchSystem() {
    StartToolbox();
    StartEngine();
    lang::StartLanguage();
    StartEngineCalls();
    BindEngineLayerToExecutor(1033);
}

void EndDialogBenchSystem() {
    // The record state goes first, while the handles it holds still exist:
    // left behind, the worlds of later benchmarks would find its entries
    // under the numbers the reset toolbox hands out again.
    ResetSelectionState();
    ResetEngineCalls();
    lang::ResetLanguage();
    ResetEngine();
    ResetToolbox();
    mac::ResetToolboxLayer();
}

const uint8_t kBenchLongName[] = "\x06vCount";
const uint8_t kBenchTextName[] = "\x06vNotes";

void BM_DialogSetGetLongThroughRequests(benchmark::State& state) {
    StartDialogBenchSystem();
    {
        VDialQ7 dialog(nullptr, "Bench", true);
        int32_t n = 0;
        for (auto _ : state) {
            dialog.SetLong("vCount", ++n);
            if (dialog.GetLong("vCount") != n) {
                state.SkipWithError("the value did not come back");
                break;
            }
        }
    }
    EndDialogBenchSystem();
}
BENCHMARK(BM_DialogSetGetLongThroughRequests);

void BM_DialogSetGetLongDirect(benchmark::State& state) {
    StartDialogBenchSystem();
    lang::VQ7Variables* table = lang::VQ7Variables::Create();
    int32_t n = 0;
    for (auto _ : state) {
        lang::LangValue value = lang::UndefinedValue();
        lang::SetValueToLongint(value, ++n);
        lang::WriteTableVariable(table, kBenchLongName, &value, nullptr, nullptr);
        lang::LangValue back;
        if (!lang::ReadTableVariable(table, kBenchLongName, &back, nullptr, nullptr, nullptr) ||
            back.I32(lang::kOffPayload) != n) {
            state.SkipWithError("the value did not come back");
            break;
        }
    }
    table->Release();
    EndDialogBenchSystem();
}
BENCHMARK(BM_DialogSetGetLongDirect);

void BM_DialogSetGetTextThroughRequests(benchmark::State& state) {
    StartDialogBenchSystem();
    {
        VDialQ7 dialog(nullptr, "Bench", true);
        const std::string kilobyte(1024, 't');
        VText text;
        text.FromCString(kilobyte.c_str(), kCharSetMac);
        VText back;
        for (auto _ : state) {
            dialog.SetText("vNotes", text);
            dialog.GetText("vNotes", back);
            if (back.GetLength() != 1024) {
                state.SkipWithError("the text did not come back");
                break;
            }
        }
    }
    EndDialogBenchSystem();
}
BENCHMARK(BM_DialogSetGetTextThroughRequests);

// The same work by hand: a handle made from the text, stored in place of
// the old one, and a copy of it read back into a text.
void BM_DialogSetGetTextDirect(benchmark::State& state) {
    StartDialogBenchSystem();
    lang::VQ7Variables* table = lang::VQ7Variables::Create();
    const std::string kilobyte(1024, 't');
    VText text;
    text.FromCString(kilobyte.c_str(), kCharSetMac);
    VText back;
    char converted[2 * 1024 + 1];
    for (auto _ : state) {
        text.ToCString(converted, sizeof converted, kCharSetMac);
        const int32_t length = int32_t(std::strlen(converted));
        Handle h = mac::NewHandle(length);
        std::memcpy(mac::HandleData(h), converted, size_t(length));
        lang::LangValue old;
        const bool had = lang::ReadTableVariable(table, kBenchTextName, &old, nullptr, nullptr, nullptr);
        lang::LangValue value = lang::UndefinedValue();
        value.SetKind(lang::kKindText);
        value.SetU16(lang::kOffTextLength, uint16_t(length));
        value.SetHandleAt(lang::kOffTextHandle, h);
        lang::WriteTableVariable(table, kBenchTextName, &value, nullptr, nullptr);
        if (had) lang::ClearValue(old);
        lang::LangValue stored;
        lang::ReadTableVariable(table, kBenchTextName, &stored, nullptr, nullptr, nullptr);
        Handle copy = stored.HandleAt(lang::kOffTextHandle);
        if (mac::HandToHand(&copy) != mac::noErr) {
            state.SkipWithError("no memory for the copy");
            break;
        }
        back.FromHandle(copy, kCharSetMac);
        mac::DisposeHandle(copy);
        if (back.GetLength() != 1024) {
            state.SkipWithError("the text did not come back");
            break;
        }
    }
    table->Release();
    EndDialogBenchSystem();
}
BENCHMARK(BM_DialogSetGetTextDirect);

}  // namespace
