// The progress of backups and restores (see BackupProgress.h).
#include "backup/dialogs/BackupProgress.h"

#include <string>

#include "backup/dialogs/BackupDialogs.h"
#include "backup/journal/BackupProcess.h"
#include "backup/settings/BackupPref.h"
#include "engine/core/ResourceStrings.h"
#include "engine/process/Scheduler.h"
#include "platform/toolbox/Events.h"

namespace backup {
namespace {

// Reports from the archive code are turned into something a person can see, and a wish to stop is
// carried back. With a backup dialog open, ReportBackupProgress drives it directly; otherwise it
// records phase and numbers in the shared ProgressState, which the server window draws when it
// calls ShowServerBackupProgress with its form. A cancel travels the other way through the same
// state and is picked up at a later report. Restores report through ShowRecoveringProgress
// instead, to a restore dialog or to a flag behind a text.
constexpr uint32_t kServerRedrawTicks = 15;
constexpr int32_t kYieldsAtStartAndEnd = 4;
constexpr const char* kRecoveringText = "Recovering...";

struct ProgressState {
    ServerBackupProgressState server;
    int16_t dialogProcess = 0;
    bool recoveringShown = false;
};
ProgressState& BpProgress() {
    static ProgressState state;
    return state;
}

// The resource text is a Pascal string: byte 0 holds the length, so 256 bytes take the longest
// one, and the characters start at text + 1.
std::string BpListText(int16_t list, int16_t item) {
    uint8_t text[256] = {};
    GetResourceString(text, list, item);
    return std::string(reinterpret_cast<const char*>(text + 1), text[0]);
}

void BpGiveUpProcessor(int32_t times) {
    for (int32_t i = 0; i < times; ++i) YieldAbsolute();
}

}  // namespace

int32_t ProgressPercent(uint64_t current, uint64_t total, int32_t scale) {
    if (total == 0) return 0;
    // A count past the total is held at scale, which also keeps current below total for the
    // division.
    if (current >= total) return scale;
    // Both halved together until the product cannot overflow.
    while (total > (uint64_t(1) << 31)) {
        // With current 3 GiB, total 12 GiB and scale 200, three halvings leave 0.375 and 1.5 GiB,
        // and the result is 50.
        current >>= 1;
        total >>= 1;
    }
    return int32_t(current * uint64_t(scale) / total);
}

void ReportBackupProgress(int16_t stage, int32_t phase, uint64_t current, uint64_t total, bool* cancel) {
    ProgressState& p = BpProgress();
    p.server.stage = stage;
    if (VBackupDialog* dialog = OpenBackupDialog()) {
        if (phase == kProgressStart) {
            dialog->ShowRunning();
            dialog->SetMessage(BpListText(kBackupStringsList, int16_t(kStageCaptionItem + stage)));
        } else if (phase == kProgressReport) {
            // The flag is only raised, never lowered, so a stop already asked for survives later
            // reports.
            if (cancel != nullptr && dialog->StopRequested()) *cancel = true;
            dialog->SetThermometer(ProgressPercent(current, total, 100));
            BpGiveUpProcessor(1);
        }
        return;
    }
    if (ShowServerBackupProgress(nullptr, phase, current, total) && cancel != nullptr) *cancel = true;
    if (p.dialogProcess != 0) UnfreezeProcess(p.dialogProcess);
    BpGiveUpProcessor(phase == kProgressReport ? 1 : kYieldsAtStartAndEnd);
}

const ServerBackupProgressState& ServerBackupProgress() { return BpProgress().server; }

void ClearServerBackupCancel() { BpProgress().server.cancel = false; }

bool ShowServerBackupProgress(ServerProgressForm* form, int32_t phase, uint64_t current, uint64_t total) {
    ServerBackupProgressState& s = BpProgress().server;
    if (form == nullptr) {
        if (phase == kProgressCancelClicked) {
            s.cancel = true;
            return s.cancel;
        }
        // The phase waits here until the form's next call acts on it; a newer phase recorded
        // before that replaces it.
        s.phase = phase;
        if (phase == kProgressReport && IsBackupRunning()) {
            s.current = current;
            s.total = total;
        }
        return s.cancel;
    }
    if (phase == kProgressCancelClicked) s.cancel = true;
    if (s.phase == kProgressStart) {
        s.cancel = false;
        form->ShowProgress(true);
    } else if (s.phase == kProgressEnd) {
        form->ShowProgress(false);
    }
    const uint32_t now = mac::TickCount();
    // Unsigned subtraction keeps the interval right when the tick count wraps: from 0xFFFFFFFA to
    // 0x0000000A it gives 16, which is enough to redraw.
    if (IsBackupRunning() && now - s.lastRedraw > kServerRedrawTicks) {
        s.lastRedraw = now;
        form->SetThermometer(ProgressPercent(s.current, s.total, kServerThermometerMax));
    }
    // Marks the recorded phase as handled, so the form is shown or hidden once per recorded start
    // or end and not at each call.
    s.phase = kProgressReport;
    return s.cancel;
}

void ShowRecoveringProgress(int32_t phase, uint64_t current, uint64_t total, bool*) {
    ProgressState& p = BpProgress();
    VBackupDialogRestorePath* path = OpenRestorePathDialog();
    VBackupDialogRestoreManual* manual = OpenRestoreManualDialog();
    if (path == nullptr && manual == nullptr) {
        // The engine's progress window, headless only its text.
        p.recoveringShown = phase != kProgressEnd;
    } else if (phase == kProgressReport) {
        const int32_t value = ProgressPercent(current, total, 100);
        if (path != nullptr)
            path->SetThermometer(value);
        else
            manual->SetThermometer(value);
    } else {
        VDialQ7& dialog = path != nullptr ? static_cast<VDialQ7&>(*path) : static_cast<VDialQ7&>(*manual);
        dialog.ShowHideObject("thermo_Restore", phase == kProgressStart);
    }
    Yield();
}

const char* RecoveringWindowText() { return BpProgress().recoveringShown ? kRecoveringText : ""; }

int16_t DialogProcessNumber() {
    ProgressState& p = BpProgress();
    // A process that died without clearing its number is forgotten here, so a caller looping until
    // the number is 0 cannot wait for it forever.
    if (p.dialogProcess != 0 && !IsProcessAlive(p.dialogProcess)) p.dialogProcess = 0;
    return p.dialogProcess;
}
void SetDialogProcessNumber(int16_t process) { BpProgress().dialogProcess = process; }

void ResetBackupProgress() { BpProgress() = ProgressState{}; }

}  // namespace backup
