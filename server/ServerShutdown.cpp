// The server's shutdown, run by the server-window process: the quit
// dialog (or the quit time-out word), connections refused, the countdown
// announced to every client, the "Shutting Down Server" dialog that can
// cancel it all, and the final steps that stop the indexing process, run
// the shutdown method, freeze the processes, write the cache and raise the
// server quit flag. Each wait of the final steps is bounded, so a method
// that never returns cannot hold the server up.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "backup/dialogs/BackupProgress.h"
#include "database/opening/OpenDatabase.h"
#include "engine/cache/CachePurge.h"
#include "engine/cache/CacheProcess.h"
#include "engine/core/Alerts.h"
#include "engine/core/NumberText.h"
#include "engine/index/IndexingProcess.h"
#include "engine/process/ProcessRecords.h"
#include "engine/process/Scheduler.h"
#include "engine/process/SchedulerControl.h"
#include "language/values/DialogVariables.h"
#include "language/values/FormDialogs.h"
#include "server/ClientTable.h"
#include "server/DialogAvailability.h"
#include "server/NetworkHost.h"
#include "server/ServerForms.h"
#include "server/ServerHooks.h"
#include "server/ServerMain.h"
#include "server/ServerWindow.h"
#include "server/ServerWindowState.h"
#include "server/ServiceMode.h"
#include "server/StartupLog.h"

namespace clientserver {

namespace {

constexpr uint32_t kCountdownTicks = 300;
constexpr uint32_t kNoticeTicks = 1200;
constexpr uint64_t kTicksPerMinute = 3600;
constexpr int32_t kAskOperator = -2;
constexpr int32_t kWaitForClients = -1;
constexpr int32_t kMostMinutes = 65534;
constexpr int16_t kQuitAlertList = 209;
constexpr int16_t kQuitAlertBackupRunning = 4;
constexpr int16_t kQuitDialogKind = 5;
constexpr int16_t kWaitDialogKind = 2;
constexpr int32_t kShutdownMethodProcessKind = -10;
constexpr uint32_t kShutdownMethodStack = 524288;
// The first process a client or a method may have: 1 to 3 are the
// server's own.
constexpr int16_t kFirstOtherProcess = 4;

struct ShutdownState {
    lang::FormDialogContext* dialog = nullptr;
    int32_t minutes = 0;
    bool inProgress = false;
    bool delayMode = false;
    uint8_t shutdownFlag = 0;
    uint64_t delay = 0;
    uint64_t start = 0;
    uint64_t lastNotice = 0;
    bool noticeDue = false;
    uint64_t lastCountdown = 0;
    bool countdownDue = false;
    int32_t setting = 0;
    bool forced = false;
    // The processes the final steps ended by force: the server's stop
    // gives them no second grace.
    std::vector<int16_t> forcedProcesses;
    uint64_t quitTick = 0;
    // The shutdown method's process and whether it came to its end.
    int16_t methodProcess = 0;
    bool methodDone = false;
};

ShutdownState& Shutdown() {
    static ShutdownState state;
    return state;
}


bool BackupProcessRunning() {
    const int16_t backup = BackupProcessNumber();
    return backup > 0 && IsProcessAlive(backup);
}

bool IndexingRunning() {
    const int16_t indexing = IndexingProcessNumber();
    return indexing > 0 && IsProcessAlive(indexing);
}

void RefuseConnections(bool refuse) {
    for (int16_t i = 1; i <= CountNetworkComponents(); ++i) NetRefuseConnections(i, refuse);
}

// Every live process of a client or a method hears the value before its
// next reply: seconds left, or -1 when the shutdown is withdrawn.
void GiveNotice(int32_t value) {
    for (auto& [number, state] : Server().processes) {
        if (number < kFirstOtherProcess || !IsProcessAlive(number)) continue;
        state.shortNoticePending = 1;
        state.shortNoticeValue = value;
        CopyClientStateToRecord(number, state);
    }
}

int32_t ProcessesToShow() {
    int32_t live = 0;
    for (int16_t n = 1; n <= GetProcessCount(); ++n)
        if (IsProcessAlive(n)) ++live;
    live -= 3;
    if (IndexingRunning()) --live;
    if (BackupProcessRunning()) --live;
    return live;
}

bool ShutdownDialogEvent(uint32_t reference, const mac::EventRecord* event) {
    ShutdownState& st = Shutdown();
    lang::FormDialogContext* dialog = lang::FormDialogFromRef(reference);
    if (dialog == nullptr || dialog != st.dialog) return false;
    uint8_t hit[32] = {};
    bool ended = false;
    const bool taken = lang::DispatchFormDialogEvent(dialog, event, hit, &ended, nullptr);
    if (HitNamed(hit, serverforms::kCancel)) CancelShutdown();
    return taken;
}

void OpenShutdownDialog(int16_t kind) {
    ShutdownState& st = Shutdown();
    if (!shell::CanShowDialogs()) return;
    lang::FormDialogContext* dialog = lang::NewFormDialogContext(true);
    if (dialog == nullptr) return;
    if (!lang::OpenFormDialogByName(serverforms::kShuttingDownForm, nullptr, nullptr, kind, 0, false, dialog, false)) {
        lang::DisposeFormDialogContext(dialog, false);
        return;
    }
    lang::RegisterModelessDialog(dialog, &ShutdownDialogEvent);
    st.dialog = dialog;
}

// The word's choice: minutes (delay mode) or waiting for the clients.
void TakeTimeoutWord(int32_t word) {
    ShutdownState& st = Shutdown();
    st.inProgress = true;
    st.shutdownFlag = 1;
    if (word >= 0) {
        st.delayMode = true;
        st.minutes = std::min(word, kMostMinutes);
    } else {
        st.delayMode = false;
    }
}

// "ServerQuit": the operator chooses; false when the form cannot be
// shown (the setting decides then).
bool AskOperator() {
    ShutdownState& st = Shutdown();
    if (!shell::CanShowDialogs()) return false;
    lang::FormDialogContext* dialog = lang::NewFormDialogContext(true);
    if (dialog == nullptr) return false;
    const uint8_t ten[] = {2, '1', '0'};
    lang::SetDialogTextVariable(dialog, FormVariable(serverforms::kQuitMinutes), ten);
    if (!lang::OpenFormDialogByName(serverforms::kServerQuitForm, nullptr, nullptr, kQuitDialogKind, 0, false, dialog, false)) {
        lang::DisposeFormDialogContext(dialog, false);
        return false;
    }
    lang::SetDialogLongVariable(dialog, FormVariable(serverforms::kDisconnect), 1);
    uint8_t hit[32] = {};
    bool cancelled = true;
    for (;;) {
        const bool finished = lang::RunFormDialogStep(dialog, hit, &cancelled, nullptr);
        if (HitNamed(hit, serverforms::kDisconnect) || HitNamed(hit, serverforms::kWaitForClients)) {
            const bool disconnect = HitNamed(hit, serverforms::kDisconnect);
            lang::SetDialogLongVariable(dialog, FormVariable(serverforms::kDisconnect), disconnect ? 1 : 0);
            lang::SetDialogLongVariable(dialog, FormVariable(serverforms::kWaitForClients), disconnect ? 0 : 1);
        }
        if (finished) break;
        hit[0] = 0;
    }
    if (cancelled) {
        st.inProgress = false;
    } else {
        uint8_t time[256] = {};
        lang::GetDialogTextVariable(dialog, FormVariable(serverforms::kQuitMinutes), time);
        // Every digit counts, other characters are skipped.
        const int32_t minutes = PStringToLong(time);
        const bool disconnect = lang::GetDialogLongVariable(dialog, FormVariable(serverforms::kDisconnect)) == 1;
        TakeTimeoutWord(disconnect ? std::clamp(minutes, 0, kMostMinutes) : kWaitForClients);
    }
    lang::CloseFormDialog(dialog);
    lang::DisposeFormDialogContext(dialog, false);
    return true;
}

// Waits, yielding, while busy() holds, at most the bound; false when the
// bound ran out.
template <typename Busy>
bool WaitWhileBusy(Busy busy) {
    const uint64_t since = WindowNow();
    while (busy()) {
        if (WindowNow() - since >= kShutdownWaitTicks) return false;
        PutProcessToSleep(WindowSelf(), 1);
        YieldAbsolute();
    }
    return true;
}

void ShutdownMethodProcess() {
    const ServerHooks& hooks = GetServerHooks();
    if (hooks.runDatabaseMethod) hooks.runDatabaseMethod(kServerShutdownMethod, {});
    Shutdown().methodDone = true;
    EndCurrentProcess();
}

void RunShutdownMethod() {
    ShutdownState& st = Shutdown();
    const ServerHooks& hooks = GetServerHooks();
    if (!hooks.hasDatabaseMethod || !hooks.hasDatabaseMethod(kServerShutdownMethod)) return;
    st.methodDone = false;
    const uint8_t name[] = "\x0fShutdown method";
    const int16_t slot =
        LaunchProcess(&ShutdownMethodProcess, -1, kShutdownMethodStack, name, false, kShutdownMethodProcessKind);
    const TaskUserBasic* record = slot > 0 ? GetProcessRecordBySlot(slot) : nullptr;
    st.methodProcess = record ? int16_t(record->processNumber) : 0;
    if (st.methodProcess <= 0) return;
    if (!WaitWhileBusy([&] { return !st.methodDone && IsProcessAlive(st.methodProcess); })) {
        st.forced = true;
        shell::LogStartupLine(shell::StartupLogLevel::kWarning,
                              "the shutdown method did not end within 600 ticks and was ended by force");
        ForceEndProcess(st.methodProcess);
        st.forcedProcesses.push_back(st.methodProcess);
    }
}

void StopIndexingProcess() {
    ShutdownState& st = Shutdown();
    if (!IndexingRunning()) return;
    const int16_t indexing = IndexingProcessNumber();
    StopIndexing();
    if (taskuser* record = GetProcessRecordByNumber(indexing)) record->stopRequested = 1;
    PutProcessToSleep(indexing, 0);
    if (!WaitWhileBusy([] { return IndexingRunning(); })) {
        st.forced = true;
        shell::LogStartupLine(shell::StartupLogLevel::kWarning,
                              "the indexing process did not stop within 600 ticks and was ended by force");
        ForceEndProcess(indexing);
        st.forcedProcesses.push_back(indexing);
    }
}

void WriteCache() {
    ServerGlobals& s = Server();
    if (BackupProcessRunning()) {
        while (BackupProcessRunning()) {
            PutProcessToSleep(WindowSelf(), 6);
            YieldAbsolute();
        }
        return;
    }
    const int16_t flush = s.flushProcess;
    if (flush > 0) FreezeProcess(flush);
    s.flushProcess = WindowSelf();
    FlushDataCache(true);
    s.flushProcess = flush;
    if (flush > 0) UnfreezeProcess(flush);
}

void RunFinalSteps() {
    ShutdownState& st = Shutdown();
    ServerGlobals& s = Server();
    if (s.connectionProcess > 0) FreezeProcess(s.connectionProcess);
    StopIndexingProcess();
    RunShutdownMethod();
    // A running backup is waited for below, so it goes on running.
    const int16_t backup = BackupProcessNumber();
    for (int16_t n = kFirstOtherProcess; n <= GetProcessCount(); ++n)
        if (n != WindowSelf() && n != backup && IsProcessAlive(n)) FreezeProcess(n);
    WriteCache();
    st.inProgress = false;
    st.quitTick = WindowNow();
    s.quit = 1;
}

}  // namespace

void CloseShutdownDialog() {
    ShutdownState& st = Shutdown();
    if (st.dialog == nullptr) return;
    lang::UnregisterModelessDialog(st.dialog);
    lang::CloseFormDialog(st.dialog);
    lang::DisposeFormDialogContext(st.dialog, false);
    st.dialog = nullptr;
}

int32_t QuitTimeoutWord() { return Server().quitTimeout; }
void SetQuitTimeoutWord(int32_t word) { Server().quitTimeout = word; }
void SetQuitTimeoutSetting(int32_t minutes) { Shutdown().setting = std::clamp(minutes, kWaitForClients, kMostMinutes); }
int32_t QuitTimeoutSetting() { return Shutdown().setting; }
bool ShutdownInProgress() { return Shutdown().inProgress; }
bool ShutdownDelayMode() { return Shutdown().delayMode; }
int32_t ShutdownMinutes() { return Shutdown().minutes; }
lang::FormDialogContext* ShutdownDialogContext() { return Shutdown().dialog; }
bool ShutdownEndedByForce() { return Shutdown().forced; }
bool ShutdownEndedProcessByForce(int16_t process) {
    const std::vector<int16_t>& forced = Shutdown().forcedProcesses;
    return std::find(forced.begin(), forced.end(), process) != forced.end();
}
uint64_t ShutdownQuitTick() { return Shutdown().quitTick; }

void ShowQuitDialog() {
    ShutdownState& st = Shutdown();
    ServerGlobals& s = Server();
    // Without a database there is nothing to wait for.
    if (!opening::IsDatabaseOpen() && !s.databaseReady) s.quitTimeout = 0;
    CloseShutdownDialog();
    if (BackupProcessRunning()) {
        // A quit that can be asked again once the backup has ended (the
        // operator's, a method's, the system's quit event) is refused with
        // the alert, which headless is logged.
        if (shell::CanShowDialogs() || !shell::ServiceQuitAsked()) {
            ShowAlertStrings(kQuitAlertList, kQuitAlertBackupRunning, 0, 0);
            s.quitTimeout = kAskOperator;
            return;
        }
        // A stop signal headless is never refused (a service manager's stop
        // must stop): the backup is cancelled at its next report, its
        // archives go and its log is put back, and the final steps wait for
        // its end.
        shell::LogStartupLine(shell::StartupLogLevel::kWarning, "the running backup is cancelled for the quit");
        backup::ShowServerBackupProgress(nullptr, backup::kProgressCancelClicked, 0, 0);
    }
    if (s.quitTimeout != kAskOperator) {
        TakeTimeoutWord(s.quitTimeout);
    } else if (!AskOperator()) {
        // Nobody to ask: the setting stands for the operator's answer.
        TakeTimeoutWord(st.setting);
    }
    if (st.inProgress) {
        RefuseConnections(true);
        const bool clients = CountLiveClients() > 1;
        const uint64_t now = WindowNow();
        st.start = now;
        st.lastCountdown = 0;
        st.countdownDue = true;
        if (st.delayMode) {
            if (clients) OpenShutdownDialog(kQuitDialogKind);
            if (st.minutes < 1) {
                st.delay = 0;
                st.lastNotice = now;
                st.noticeDue = false;
                // The clients hear that the server quits now.
                GiveNotice(0);
            } else {
                st.delay = uint64_t(st.minutes) * kTicksPerMinute;
                st.lastNotice = 0;
                st.noticeDue = true;
            }
        } else if (clients) {
            OpenShutdownDialog(kWaitDialogKind);
        }
        RequestServerWindowRefresh(0);
    }
    s.quitTimeout = kAskOperator;
}

void RunShutdownCountdown() {
    ShutdownState& st = Shutdown();
    if (!st.inProgress) return;
    const uint64_t now = WindowNow();
    if (!st.countdownDue && now - st.lastCountdown <= kCountdownTicks) return;
    st.countdownDue = false;
    if (st.dialog) lang::BeginFormDialogUpdate(st.dialog);
    if (st.delayMode) {
        const uint64_t gone = now - st.start;
        const int32_t secondsLeft = gone >= st.delay ? 0 : int32_t((st.delay - gone) / 60);
        if (st.noticeDue || now - st.lastNotice > kNoticeTicks) {
            st.noticeDue = false;
            st.lastNotice = now;
            GiveNotice(secondsLeft);
        }
        if (st.dialog) {
            lang::SetDialogLongVariable(st.dialog, FormVariable(serverforms::kMinutesLeft), secondsLeft / 60);
            lang::SetDialogLongVariable(st.dialog, FormVariable(serverforms::kSecondsLeft), secondsLeft % 60);
        }
    }
    if (st.dialog) {
        lang::SetDialogLongVariable(st.dialog, FormVariable(serverforms::kUsersLeft), int32_t(Server().clients.size()) - 1);
        lang::SetDialogLongVariable(st.dialog, FormVariable(serverforms::kProcessesLeft), ProcessesToShow());
    }
    st.lastCountdown = now;
    if (st.dialog) lang::EndFormDialogUpdate(st.dialog);
}

bool ShutdownFinalStepsDue() {
    const ShutdownState& st = Shutdown();
    if (!st.inProgress) return false;
    const bool delayOver = st.delayMode && WindowNow() - st.start > st.delay;
    return delayOver || CountLiveClients() <= 1;
}

bool RunShutdownFinalStepsIfDue() {
    if (!ShutdownFinalStepsDue()) return false;
    CloseShutdownDialog();
    RunFinalSteps();
    return true;
}

void CancelShutdown() {
    ShutdownState& st = Shutdown();
    if (!st.inProgress) return;
    st.shutdownFlag = 0;
    st.inProgress = false;
    GiveNotice(-1);
    CloseShutdownDialog();
    RefuseConnections(false);
}

void ResetShutdown() { Shutdown() = ShutdownState{}; }

void BeginShutdownRun() {
    const int32_t setting = Shutdown().setting;
    CloseShutdownDialog();
    Shutdown() = ShutdownState{};
    Shutdown().setting = setting;
}

}  // namespace clientserver
