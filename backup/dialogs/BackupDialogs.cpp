// The backup and restore dialogs (see BackupDialogs.h).
#include "backup/dialogs/BackupDialogs.h"

#include "backup/dialogs/BackupProgress.h"
#include "backup/dialogs/RestoreProcesses.h"
#include "backup/settings/BackupObjects.h"
#include "engine/cache/CacheProcess.h"
#include "engine/core/DateTimeText.h"
#include "engine/core/ResourceStrings.h"
#include "engine/process/ProcessRecords.h"
#include "engine/process/Scheduler.h"
#include "toolbox/strings/VUniString.h"

namespace backup {
namespace {

// Shared state that links the dialogs to the code outside them. A constructor stores its dialog
// here and the destructor takes it out, so the Open...Dialog accessors give null once the run is
// over. The pointers own nothing; whoever made a dialog also destroys it.
struct OpenDialogs {
    BackupDialogHooks hooks;
    VBackupDialog* backup = nullptr;
    VBackupDialogRestoreManual* manual = nullptr;
    VBackupDialogRestorePath* path = nullptr;
};
// The record is built on the first call, so hooks can be set during static initialization whatever
// order the files initialize in.
OpenDialogs& BdDialogs() {
    static OpenDialogs dialogs;
    return dialogs;
}

bool BdSameName(const VString& name, const char* text) { return name.CompareToCString(text, kCharSetAnsi, true) == 0; }

// The first byte is the length and the text follows without a terminator: the bytes 3, 'a', 'b',
// 'c' give "abc". A length of 0 gives an empty string.
std::string BdPascalText(const uint8_t* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

std::string BdDateText(const VDateRecord& date) {
    // 256 bytes hold the length byte and the longest Pascal text, 255. The zero fill makes the
    // result empty if nothing is written.
    uint8_t text[256] = {};
    DateToText(&date, text, 0);
    return BdPascalText(text);
}

std::string BdTimeText(int32_t seconds) {
    uint8_t text[256] = {};
    TimeToText(seconds, text, 0);
    return BdPascalText(text);
}

std::string BdListText(int16_t list, int16_t item) {
    uint8_t text[256] = {};
    GetResourceString(text, list, item);
    return BdPascalText(text);
}

// Process number 0 means none was recorded. A number that is still recorded does not prove the
// process lives, so the scheduler is asked too.
bool BdBackupProcessRuns() {
    const int16_t process = BackupProcessNumber();
    return process != 0 && IsProcessAlive(process);
}

void BdTodayAndNow(VDateRecord* date, int32_t* time) {
    const SchedulerClock clock = TheBackupClock();
    *date = clock.today();
    *time = clock.now();
}

}  // namespace

void SetBackupDialogHooks(const BackupDialogHooks& hooks) { BdDialogs().hooks = hooks; }
const BackupDialogHooks& GetBackupDialogHooks() { return BdDialogs().hooks; }
bool CanShowBackupDialogs() { return BdDialogs().hooks.canShowDialogs != nullptr && BdDialogs().hooks.canShowDialogs(); }

VBackupDialog* OpenBackupDialog() { return BdDialogs().backup; }
VBackupDialogRestoreManual* OpenRestoreManualDialog() { return BdDialogs().manual; }
VBackupDialogRestorePath* OpenRestorePathDialog() { return BdDialogs().path; }

void SetDialogText(VDialQ7& dialog, const char* item, const std::string& text) {
    VText value;
    value.SetFromChars(text.data(), 0, int32_t(text.size()), kCharSetUTF8, nullptr);
    dialog.SetText(item, value);
}

std::string DialogText(VDialQ7& dialog, const char* item) {
    VText value;
    dialog.GetText(item, value);
    // Four bytes for each character is room enough for UTF-8, and one more holds the terminator: a
    // length of 10 reserves 41 bytes. The resize below then cuts the string at the first zero
    // byte.
    std::string out(size_t(value.GetLength()) * 4 + 1, '\0');
    value.ToCString(out.data(), int32_t(out.size()), kCharSetUTF8);
    out.resize(std::char_traits<char>::length(out.c_str()));
    return out;
}

// ---- the backup dialog

VBackupDialog::VBackupDialog() : VDialQ7(nullptr, "BackupPreferences", true) {
    SetWindowType(5, false, false, true);
    BdDialogs().backup = this;
}

VBackupDialog::~VBackupDialog() {
    // Clears the slot only if it still holds this dialog. If a second one was opened meanwhile, it
    // has taken the slot and must stay reachable when the first is destroyed.
    if (BdDialogs().backup == this) BdDialogs().backup = nullptr;
}

bool VBackupDialog::InitDialog() {
    if (const BackupSettings* s = TheBackupSettings()) {
        SetDialogText(*this, "txt_BackupFullName", s->destinationFolder);
        // The date and time of the last backup are filled in only once a backup set has been
        // counted; until then the items keep what the form gives them.
        if (s->currentBackupSet > 0) {
            SetDialogText(*this, "txt_LastSaveDate", BdDateText(s->lastBackupDate));
            SetDialogText(*this, "txt_LastSaveTime", BdTimeText(s->lastBackupTime));
        }
    }
    SetLong("thermo_Save", fThermometer);
    return true;
}

// Puts the dialog in its running state: no way out except the stop button, which is "b_Save" under
// another title. From here OnTimer decides when the dialog closes.
void VBackupDialog::ShowRunning() {
    SetEnable("b_Cancel", false);
    SetEnable("b_Prefs", false);
    SetDialogText(*this, "b_Save", BdListText(kBackupDialogList, kStopButtonItem));
    SetTimer(kDialogTimerTicks, 0);
}

void VBackupDialog::DoObjectEvent(const VString& name, int16_t) {
    // One button both starts and stops. Which of the two a click means depends on whether the
    // process is alive, not on the button's title.
    if (BdSameName(name, "b_Save")) {
        // The second click stops the backup at its next report.
        if (BdBackupProcessRuns()) {
            // This only raises the flag that StopRequested returns. The dialog stays open until
            // OnTimer sees that the process has ended.
            fStop = true;
            return;
        }
        // Cleared before the launch, since a stop left from an earlier run would otherwise be seen
        // by the new process. If the launch returns 0, the dialog stays idle and can be tried
        // again.
        fStop = false;
        if (LaunchBackupProcess() != 0) ShowRunning();
    } else if (BdSameName(name, "b_Prefs")) {
        if (BdDialogs().hooks.runPropertiesDialog) BdDialogs().hooks.runPropertiesDialog(kBackupPropertiesItem);
    }
}

void VBackupDialog::OnTimer(int16_t) {
    // The progress setters only store values; this is where they reach the screen. It comes before
    // the process check so that the last report is still drawn.
    SetDialogText(*this, "txt_Message", fMessage);
    SetLong("thermo_Save", fThermometer);
    if (BdBackupProcessRuns()) return;
    fMessage.clear();
    SetDialogText(*this, "txt_Message", fMessage);
    // The timer is stopped before the dialog is validated, so no further turn can validate it
    // again.
    StopTimer();
    SetEnable("b_Cancel", true);
    SetEnable("b_Prefs", true);
    Validate();
}

// ---- the restore progress

VBackupDialogBackupRestoreProgress::VBackupDialogBackupRestoreProgress()
    : VDialQ7(nullptr, "BackupRestoreProgress", true) {
    SetWindowType(5, false, false, true);
}

bool VBackupDialogBackupRestoreProgress::InitDialog() {
    SetLong("thermo_Restore", fThermometer);
    return true;
}

void VBackupDialogBackupRestoreProgress::OnTimer(int16_t) { SetLong("thermo_Restore", fThermometer); }

// ---- the manual restore

VBackupDialogRestoreManual::VBackupDialogRestoreManual() : VDialQ7(nullptr, "BackupRestoreManual", true) {
    BdDialogs().manual = this;
}

VBackupDialogRestoreManual::~VBackupDialogRestoreManual() {
    if (BdDialogs().manual == this) BdDialogs().manual = nullptr;
}

void VBackupDialogRestoreManual::StartRestore() {
    // The choice and the start time are taken before the process starts, because the process may
    // ask DeleteOldSegments at once and the journal entry needs the true start.
    fDeleteOld = GetLong("rd_Delete") != 0;
    BdTodayAndNow(&fStartDate, &fStartTime);
    // Must come before the start: the process reports through SetResult, and a later reset would
    // wipe out its result.
    fResult = 0;
    // A process that could not start ends the dialog at the timer's first
    // turn, as its end would (the opening may be what started it).
    if (StartRestoreProcess() == 0) fResult = kNoLastBackup;
    SetTimer(kDialogTimerTicks, 0);
}

bool VBackupDialogRestoreManual::InitDialog() {
    // The radio buttons are set before the automatic branch because StartRestore reads
    // "rd_Delete". A restore that starts by itself therefore sets the old segments aside and does
    // not delete them.
    SetLong("rd_Rename", 1);
    SetLong("rd_Delete", 0);
    const BackupSettings* s = TheBackupSettings();
    if ((s != nullptr && s->automaticRestore) || RollbackMark() != 0) {
        // Nobody is to answer in this case, so the choices and both buttons are locked while the
        // restore runs.
        for (const char* item : {"rd_Rename", "rd_Delete", "b_cancel", "b_next"}) SetEnable(item, false);
        StartRestore();
    }
    return true;
}

void VBackupDialogRestoreManual::DoObjectEvent(const VString& name, int16_t) {
    // The file name matters only when the old data file is renamed, so its field follows the radio
    // buttons.
    if (BdSameName(name, "rd_Rename")) {
        SetEnable("var_DataFileName", true);
    } else if (BdSameName(name, "rd_Delete")) {
        SetEnable("var_DataFileName", false);
    } else if (BdSameName(name, "b_next")) {
        StartRestore();
    }
}

void VBackupDialogRestoreManual::OnTimer(int16_t) {
    SetLong("thermo_Restore", fThermometer);
    // A number other than 0 means the restore is still running; the steps below run once, on the
    // first turn after it has ended.
    if (DialogProcessNumber() != 0) return;
    const BackupSettings* s = TheBackupSettings();
    // Only a successful restore under the automatic setting is journaled. One started by the
    // rollback mark alone, or one with a result other than 0, closes without an entry.
    if (fResult == 0 && s != nullptr && s->automaticRestore) {
        // The journal may not exist yet at this point, so it is created on demand and tested again
        // below, as it can still be null.
        if (TheBackupJournal() == nullptr) CreateBackupObjects(false);
        VDateRecord endDate;
        int32_t endTime = 0;
        BdTodayAndNow(&endDate, &endTime);
        if (VBackupJournal* journal = TheBackupJournal())
            journal->WriteAutoRestoreEntry(s->lastBackupPath, fStartDate, fStartTime, endDate, endTime);
    }
    StopTimer();
    Validate();
}

// ---- the restore into a folder

VBackupDialogRestorePath::VBackupDialogRestorePath(const std::string& archive, const std::string& destination)
    : VDialQ7(nullptr, "BackupRestoreP", true), fArchive(archive), fDestination(destination) {
    BdDialogs().path = this;
}

VBackupDialogRestorePath::~VBackupDialogRestorePath() {
    if (BdDialogs().path == this) BdDialogs().path = nullptr;
}

bool VBackupDialogRestorePath::InitDialog() {
    SetDialogText(*this, "var_DestinationFolder", fDestination);
    return true;
}

void VBackupDialogRestorePath::DoObjectEvent(const VString& name, int16_t) {
    if (BdSameName(name, "b_ok")) {
        // Read back from the field, since the user may have typed over the proposed folder. It is
        // stored before the start so that Destination() is already right for the process.
        fDestination = DialogText(*this, "var_DestinationFolder");
        fResult = 0;
        // A failed start closes the dialog here, without the timer, unlike the manual restore,
        // which waits for the timer's first turn.
        if (StartRestoreArchiveProcess() == 0) {
            fResult = kNoLastBackup;
            Validate();
            return;
        }
        SetTimer(kDialogTimerTicks, 0);
    } else if (BdSameName(name, "b_Choose")) {
        std::string chosen;
        const auto choose = BdDialogs().hooks.chooseFolder;
        // Without a chooser, after a cancel or with an empty path, the field keeps its text. A
        // chosen folder goes only into the field; fDestination changes on "b_ok".
        if (choose != nullptr && choose(BdListText(kBackupStringsList, 1), &chosen) && !chosen.empty())
            SetDialogText(*this, "var_DestinationFolder", chosen);
    } else if (BdSameName(name, "b_Cancel")) {
        // Gives the caller a result that differs from both success and a failed start.
        fResult = kRestoreCancelledResult;
    }
}

void VBackupDialogRestorePath::OnTimer(int16_t) {
    SetLong("thermo_Restore", fThermometer);
    if (DialogProcessNumber() != 0) return;
    StopTimer();
    Validate();
}

// ---- the questions

VBackupDialogDataDamaged::VBackupDialogDataDamaged(uint8_t* answer)
    : VDialQ7(nullptr, "BackupDataDamaged", true), fAnswer(answer) {}

// The answer goes straight into the caller's variable, which must outlive the dialog. It starts at
// 0 and becomes 1 only in SaveValues, so a dialog that is never accepted means no restore.
bool VBackupDialogDataDamaged::InitDialog() {
    *fAnswer = 0;
    return true;
}

bool VBackupDialogDataDamaged::SaveValues() {
    *fAnswer = 1;
    return true;
}

VBackupDialogIntegrate::VBackupDialogIntegrate(int16_t* answer)
    : VDialQ7(nullptr, "BackupIntegrat", true), fAnswer(answer) {}

bool VBackupDialogIntegrate::InitDialog() {
    *fAnswer = 1;
    SetLong("br_Integrate", 1);
    return true;
}

// Only "br_Integrate" is read: set gives 1, and anything else counts as discard, 2.
bool VBackupDialogIntegrate::SaveValues() {
    *fAnswer = GetLong("br_Integrate") != 0 ? 1 : 2;
    return true;
}

// Drops the hooks along with the pointers but destroys no dialog. One that is still open just
// becomes unreachable, and its destructor then finds the slot empty and leaves it alone.
void ResetBackupDialogs() { BdDialogs() = OpenDialogs{}; }

}  // namespace backup
