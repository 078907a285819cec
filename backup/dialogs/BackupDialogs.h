// The backup and restore dialogs, engine dialogs on VDialQ7: the backup
// dialog ("BackupPreferences"), the restore progress, the manual restore
// ("BackupRestoreManual"), the restore into a folder ("BackupRestoreP"),
// the damaged data file ("BackupDataDamaged") and the integration question
// ("BackupIntegrat"). They never do the work: they start its process, show
// its progress from a 15-tick timer and close when the process number
// falls back to 0. Each is open for the length of its run only; the
// processes and progress reports reach it through the Open...Dialog
// accessors.
#pragma once

#include <cstdint>
#include <string>

#include "engine/objects/VDialQ7.h"
#include "toolbox/strings/VValue.h"

namespace backup {

inline constexpr int16_t kDialogTimerTicks = 15;
// The properties dialog's page of the backup settings.
inline constexpr int16_t kBackupPropertiesItem = 13;
// The backup dialog's texts (list 1065) and the running "b_Save" title.
inline constexpr int16_t kBackupDialogList = 1065;
inline constexpr int16_t kStopButtonItem = 4;

// What the dialogs ask of the rest of the system; a missing entry is the
// headless answer.
struct BackupDialogHooks {
    // A person can answer a dialog (missing: nobody, every dialog gives its
    // default without being shown).
    bool (*canShowDialogs)() = nullptr;
    // The database properties dialog, on an item of its page list.
    void (*runPropertiesDialog)(int16_t item) = nullptr;
    // The folder chooser with a title; false when cancelled.
    bool (*chooseFolder)(const std::string& title, std::string* path) = nullptr;
};
void SetBackupDialogHooks(const BackupDialogHooks& hooks);
const BackupDialogHooks& GetBackupDialogHooks();
bool CanShowBackupDialogs();

// Starts and follows a backup; "b_Save" a second time stops it.
class VBackupDialog : public VDialQ7 {
public:
    VBackupDialog();
    ~VBackupDialog() override;
    bool InitDialog() override;
    void DoObjectEvent(const VString& name, int16_t page) override;
    void OnTimer(int16_t page) override;

    // The backup's progress reports.
    void ShowRunning();
    void SetMessage(const std::string& message) { fMessage = message; }
    void SetThermometer(int32_t value) { fThermometer = value; }
    bool StopRequested() const { return fStop; }
    const std::string& Message() const { return fMessage; }
    int32_t Thermometer() const { return fThermometer; }

private:
    std::string fMessage;
    int32_t fThermometer = 0;
    bool fStop = false;
};

// Shows the value of a restore; nothing in the system opens it.
class VBackupDialogBackupRestoreProgress : public VDialQ7 {
public:
    VBackupDialogBackupRestoreProgress();
    bool InitDialog() override;
    void OnTimer(int16_t page) override;
    void SetThermometer(int32_t value) { fThermometer = value; }

private:
    int32_t fThermometer = 0;
};

// The last backup restored over the data file, by the user's "b_next" or
// at once when the settings restore automatically or a rollback is asked.
class VBackupDialogRestoreManual : public VDialQ7 {
public:
    VBackupDialogRestoreManual();
    ~VBackupDialogRestoreManual() override;
    bool InitDialog() override;
    void DoObjectEvent(const VString& name, int16_t page) override;
    void OnTimer(int16_t page) override;

    void SetThermometer(int32_t value) { fThermometer = value; }
    void SetResult(int32_t result) { fResult = result; }
    int32_t Result() const { return fResult; }
    // The old segments are deleted rather than set aside ("rd_Delete").
    bool DeleteOldSegments() const { return fDeleteOld; }

private:
    void StartRestore();
    int32_t fThermometer = 0;
    int32_t fResult = 0;
    bool fDeleteOld = false;
    VDateRecord fStartDate;
    int32_t fStartTime = 0;
};

// A chosen archive restored into a folder of its own.
class VBackupDialogRestorePath : public VDialQ7 {
public:
    VBackupDialogRestorePath(const std::string& archive, const std::string& destination);
    ~VBackupDialogRestorePath() override;
    bool InitDialog() override;
    void DoObjectEvent(const VString& name, int16_t page) override;
    void OnTimer(int16_t page) override;

    void SetThermometer(int32_t value) { fThermometer = value; }
    void SetResult(int32_t result) { fResult = result; }
    int32_t Result() const { return fResult; }
    const std::string& Archive() const { return fArchive; }
    const std::string& Destination() const { return fDestination; }

private:
    std::string fArchive;
    std::string fDestination;
    int32_t fThermometer = 0;
    int32_t fResult = 0;
};

// The data file was found damaged: restore (1) or not (0).
class VBackupDialogDataDamaged : public VDialQ7 {
public:
    explicit VBackupDialogDataDamaged(uint8_t* answer);
    bool InitDialog() override;
    bool SaveValues() override;

private:
    uint8_t* fAnswer;
};

// A log to integrate: 1 integrate ("br_Integrate"), 2 discard; the caller
// keeps its own value when the dialog is cancelled.
class VBackupDialogIntegrate : public VDialQ7 {
public:
    explicit VBackupDialogIntegrate(int16_t* answer);
    bool InitDialog() override;
    bool SaveValues() override;

private:
    int16_t* fAnswer;
};

// The dialogs open now (null when none).
VBackupDialog* OpenBackupDialog();
VBackupDialogRestoreManual* OpenRestoreManualDialog();
VBackupDialogRestorePath* OpenRestorePathDialog();

// Sets a text item from UTF-8.
void SetDialogText(VDialQ7& dialog, const char* item, const std::string& text);
std::string DialogText(VDialQ7& dialog, const char* item);

void ResetBackupDialogs();

}  // namespace backup
