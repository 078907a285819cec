// The progress of backups and restores as the archive container reports it:
// the four stages of a backup shown in the backup dialog when it is open,
// else recorded for the server window (whose cancel button stops the
// backup at its next report); the restores' progress in the restore dialogs
// or the "Recovering..." window. Every report gives the processor up, so
// the dialogs, the server window and the clients' processes run while an
// archive is written or read.
#pragma once

#include <cstdint>

namespace backup {

// The stages of a backup and the caption each shows (list 3100).
inline constexpr int16_t kStageMainArchive = 1;
inline constexpr int16_t kStageLogArchive = 2;
inline constexpr int16_t kStageCheckMainArchive = 3;
inline constexpr int16_t kStageCheckLogArchive = 4;
inline constexpr int16_t kStageCaptionItem = 90;  // + the stage
// The phases of a report; phase 3 is the server window's cancel.
inline constexpr int32_t kProgressStart = 0;
inline constexpr int32_t kProgressReport = 1;
inline constexpr int32_t kProgressEnd = 2;
inline constexpr int32_t kProgressCancelClicked = 3;
// The server window's thermometer runs to this.
inline constexpr int32_t kServerThermometerMax = 200;

// A report of the archive container for one stage: the cancel byte set
// asks the container to stop (it then answers 218).
void ReportBackupProgress(int16_t stage, int32_t phase, uint64_t current, uint64_t total, bool* cancel);

// What the server window shows of a running backup when no backup dialog
// is open.
struct ServerBackupProgressState {
    int32_t phase = kProgressEnd;  // 0 to show, 1 showing, 2 to hide
    bool cancel = false;
    uint64_t current = 0;
    uint64_t total = 0;
    uint32_t lastRedraw = 0;
    int16_t stage = 0;
};
const ServerBackupProgressState& ServerBackupProgress();
// A new backup begins: a cancel asked for an earlier one is forgotten.
void ClearServerBackupCancel();

// The server window's progress objects ("vThermoBackup",
// "Lbl_BkProgression", "bCancelBackup").
class ServerProgressForm {
public:
    virtual ~ServerProgressForm() = default;
    virtual void ShowProgress(bool shown) = 0;
    virtual void SetThermometer(int32_t value) = 0;
};
// Without a form the phase is recorded (and in a backup the numbers);
// with the server window's form, phase 3 (its cancel clicked) sets the
// cancel flag and the recorded phase is shown. The cancel flag.
bool ShowServerBackupProgress(ServerProgressForm* form, int32_t phase, uint64_t current, uint64_t total);

// The restores' report (and the put-back of a backup's log); never asks
// to stop.
void ShowRecoveringProgress(int32_t phase, uint64_t current, uint64_t total, bool* cancel);
// The "Recovering..." window's text while it is open (empty: closed).
const char* RecoveringWindowText();

// The running "BackupDialProcess" or "RestoreProcess" (one number serves
// both), 0 when none.
int16_t DialogProcessNumber();
void SetDialogProcessNumber(int16_t process);

// A percentage of current against total that never divides by zero.
int32_t ProgressPercent(uint64_t current, uint64_t total, int32_t scale);

void ResetBackupProgress();

}  // namespace backup
