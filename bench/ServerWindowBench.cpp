// One pass of the server-window process with 200 clients connected, each
// served by a process of its own: the countdown step, the monitor page's
// refresh (the clients' and processes' rows of the "tasks" list, their
// shares of the interval and the cache counters) and the menus, with a
// "Server Window" form open as on a desktop; and the same pass headless,
// where the pages do nothing. The processor time is the figure.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "engine/process/ProcessRecords.h"
#include "engine/process/ProcessTable.h"
#include "engine/process/Scheduler.h"
#include "engine/process/SchedulerControl.h"
#include "engine/resources/PseudoResManager.h"
#include "language/values/FormDialogs.h"
#include "language/values/VQ7Variables.h"
#include "server/ClientTable.h"
#include "server/DialogAvailability.h"
#include "server/ServerMain.h"
#include "server/ServerWindow.h"
#include "server/ServerWindowState.h"
#include "tests/support/TempFolder.h"

namespace {

constexpr int32_t kClients = 200;
constexpr int16_t kServerWindowFormId = 2101;

uint64_t gBenchClockMs = 1000000;
uint64_t BenchClock() { return gBenchClockMs; }

// A client's server process: asleep between its requests.
void WaitsForRequests() {
    for (;;) {
        PutProcessToSleep(int16_t(GetCurrentProcessNumber()), 1000000);
        YieldAbsolute();
    }
}

benchmark::State* gState = nullptr;
bool gWindowShown = false;
bool gPassesDone = false;

void RunPasses() {
    benchmark::State& state = *gState;
    if (gWindowShown && clientserver::OpenServerWindow() == nullptr) {
        state.SkipWithError("the server window did not open");
    } else {
        clientserver::WindowState& w = clientserver::TheWindowState();
        w.lastRefresh = 5000;
        for (auto _ : state) {
            // A refresh every pass: the pass at its dearest.
            w.currentRefresh = w.lastRefresh + 600;
            clientserver::RunShutdownCountdown();
            clientserver::UpdateMonitorPage();
            clientserver::UpdateServerMenus();
            benchmark::DoNotOptimize(clientserver::ShutdownFinalStepsDue());
        }
        state.counters["rows"] = double(clientserver::MonitorRows().size());
    }
    gPassesDone = true;
    for (;;) {
        PutProcessToSleep(int16_t(GetCurrentProcessNumber()), 1000000);
        YieldAbsolute();
    }
}

void BM_ServerWindowPass200Clients(benchmark::State& state) {
    gWindowShown = state.range(0) != 0;
    TempFolder folder("server-window-bench");
    InitPseudoResManager();
    const int16_t structure = PseudoCreateResFileAt(folder.Join("Bench.Q7B").c_str(), 0x42415335, 0x51373E36);
    if (structure <= 0) {
        state.SkipWithError("no structure file");
        ShutdownPseudoResManager();
        return;
    }
    SetStructureFile(FindPseudoFileByRef(structure));
    const char form[] = "form";
    const uint8_t name[] = "\x0dServer Window";
    PseudoAddResourceData(form, sizeof form, lang::kFormResourceType, kServerWindowFormId, 0);
    PseudoSetResName(lang::kFormResourceType, kServerWindowFormId, name);
    shell::SetInteractiveDesktop(gWindowShown);
    lang::InstallProcessVariableHooks();
    SetSchedulerClock(&BenchClock);
    InitScheduler();
    clientserver::CreateClientTable();
    const uint8_t clientName[] =
        "\x06"
        "Client";
    for (int32_t i = 0; i < kClients; ++i) {
        const int16_t slot = LaunchProcess(&WaitsForRequests, -1, 65536, clientName, false, kOrdinaryProcessKind);
        const TaskUserBasic* record = slot > 0 ? GetProcessRecordBySlot(slot) : nullptr;
        if (record == nullptr) {
            state.SkipWithError("cannot create the clients' processes");
            break;
        }
        auto entry = std::make_unique<clientserver::ClientEntry>();
        entry->processes = {int16_t(record->processNumber)};
        clientserver::Server().clients.push_back(std::move(entry));
    }
    gState = &state;
    gPassesDone = false;
    const uint8_t windowName[] =
        "\x0d"
        "Server window";
    if (LaunchProcess(&RunPasses, -1, 524288, windowName, false, kOrdinaryProcessKind) == 0)
        state.SkipWithError("cannot create the window process");
    while (!gPassesDone && !state.error_occurred()) RunSchedulerRound(false);
    clientserver::ResetServerWindow();
    clientserver::Server().clients.clear();
    SetSchedulerQuitFlag(true);
    for (int i = 0; i < 20; ++i) RunSchedulerRound(false);
    SetSchedulerQuitFlag(false);
    DisposeSchedulerTables();
    DisposeProcessRecords();
    SetSchedulerClock(nullptr);
    shell::ResetDialogAvailability();
    ShutdownPseudoResManager();
}
// 1: the form open as on a desktop; 0: headless.
BENCHMARK(BM_ServerWindowPass200Clients)->Arg(1)->Arg(0);

}  // namespace
