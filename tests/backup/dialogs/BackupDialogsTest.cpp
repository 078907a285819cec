// The backup and restore dialogs run modally over the fake form engine,
// their processes under the real scheduler: the backup dialog starts the
// backup, shows its running form and the progress, passes a second
// "b_Save" on as the backup's stop and closes validated when the backup
// process ends; the restore into a folder restores a real archive into the
// folder typed or chosen and gives 218 when cancelled; the manual restore
// waits for "b_next" unless a rollback asks for it, and gives back the
// process's result; the two questions answer as their forms are left.
#include "backup/dialogs/BackupDialogs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "backup/dialogs/BackupProgress.h"
#include "backup/dialogs/RestoreProcesses.h"
#include "backup/journal/BackupProcess.h"
#include "backup/restore/RestoreArchive.h"
#include "engine/cache/CacheProcess.h"
#include "tests/support/FakeDialogEngine.h"
#include "tests/support/PathText.h"
#include "tests/support/ProcessHarness.h"
#include "tests/support/TempFolder.h"
#include "toolbox/streams/archive/VFileFolderStream.h"

namespace {

using fake_dialogs::Step;
using test_support::Text;

constexpr int16_t kTimerEvent = 27;

using fake_dialogs::FormObjects;
FormObjects& Objects() { return fake_dialogs::TheObjects(); }

struct BodyState {
    bool cancelSeen = false;
    bool release = false;
    int32_t reports = 0;
};
BodyState& Body() {
    static BodyState state;
    return state;
}

// A backup that reports the main archive until it is stopped or released.
void FakeBackupBody() {
    bool cancel = false;
    backup::ReportBackupProgress(backup::kStageMainArchive, backup::kProgressStart, 0, 100, &cancel);
    while (!cancel && !Body().release) {
        ++Body().reports;
        backup::ReportBackupProgress(backup::kStageMainArchive, backup::kProgressReport, 40, 100, &cancel);
    }
    Body().cancelSeen = cancel;
    backup::ReportBackupProgress(backup::kStageMainArchive, backup::kProgressEnd, 100, 100, &cancel);
    backup::CountBackupEnded();
}

class BackupDialogs : public fake_dialogs::FakeDialogEngineTest {
protected:
    void SetUp() override {
        FakeDialogEngineTest::SetUp();
        harness = std::make_unique<ProcessHarness>();
        Body() = BodyState();
        backup::ResetBackupDialogs();
        backup::ResetRestoreProcesses();
        backup::ResetBackupProgress();
        backup::BackupDialogHooks hooks;
        hooks.canShowDialogs = [] { return true; };
        backup::SetBackupDialogHooks(hooks);
        fake_dialogs::InstallObjects(Recorder());
    }
    void TearDown() override {
        harness.reset();
        backup::SetBackupDialogHooks({});
        backup::SetBackupHooks({});
        SetCacheProcessHooks({});
        backup::ResetBackupDialogs();
        backup::ResetRestoreProcesses();
        backup::ResetBackupProgress();
        FakeDialogEngineTest::TearDown();
    }
    // A turn of the form: the processes run until done, then the timer fires.
    Step RunThenTimer(std::function<bool()> done) {
        Step run{"", false, false};
        run.action = [this, done] { EXPECT_TRUE(harness->RunUntil(done, 2000)); };
        return run;
    }
    static Step Timer() { return Step{"", false, false, kTimerEvent, mac::EventRecord{}, ""}; }
    static Step Hit(const char* name) { return Step{name, false, false}; }
    static Step Leave(bool validated) { return Step{"", true, !validated}; }

    std::unique_ptr<ProcessHarness> harness;
};

TEST_F(BackupDialogs, TheBackupDialogRunsTheBackupAndASecondSaveStopsIt) {
    backup::BackupHooks hooks;
    hooks.processBody = FakeBackupBody;
    backup::SetBackupHooks(hooks);
    CacheProcessHooks cache = GetCacheProcessHooks();
    cache.backupProcess = backup::BackupProcessEntry;
    SetCacheProcessHooks(cache);
    static int16_t propertiesItem = 0;
    backup::BackupDialogHooks dialogHooks = backup::GetBackupDialogHooks();
    dialogHooks.runPropertiesDialog = [](int16_t item) { propertiesItem = item; };
    backup::SetBackupDialogHooks(dialogHooks);

    backup::VBackupDialog dialog;
    bool runningForm = false;
    Step save = Hit("b_Save");
    Step reported = RunThenTimer([] { return Body().reports >= 3; });
    Step shown = Timer();
    shown.action = [&] {
        runningForm = !Objects().enabled["b_Cancel"] && !Objects().enabled["b_Prefs"] &&
                      Objects().timerTicks == backup::kDialogTimerTicks;
        EXPECT_EQ(Objects().longs["thermo_Save"], 40);
        EXPECT_TRUE(dialog.IsRunning());
    };
    TheFormsOf().steps = {Hit("b_Prefs"), save, reported, shown, Hit("b_Save"),
                          RunThenTimer([] { return BackupProcessNumber() == 0 ||
                                                   !IsProcessAlive(BackupProcessNumber()); }),
                          Timer(), Leave(false)};
    EXPECT_TRUE(dialog.RunModal(0, 0));
    EXPECT_EQ(propertiesItem, backup::kBackupPropertiesItem);
    EXPECT_TRUE(runningForm);
    EXPECT_TRUE(Body().cancelSeen) << "the second b_Save stops the backup at its next report";
    EXPECT_TRUE(dialog.StopRequested());
    EXPECT_TRUE(Objects().enabled["b_Cancel"]);
    EXPECT_TRUE(Objects().enabled["b_Prefs"]);
    EXPECT_EQ(Objects().texts["txt_Message"], "");
    EXPECT_EQ(TheFormsOf().steps.size(), 1u) << "the dialog closed at the timer after the backup's end";
}

TEST_F(BackupDialogs, TheRestoreIntoAFolderRestoresTheChosenFolderOrGives218) {
    TempFolder temp("restoredialog");
    ASSERT_TRUE(temp.Ok());
    std::filesystem::create_directories(temp.Join("src/Clinic"));
    ASSERT_TRUE(WriteWholeFile(temp.Join("src/Clinic/Clinic.Q7B"), std::string("structure")));
    VFileFolderStream packer;
    packer.SetCompression(0);
    VText source = Text(temp.Join("src/Clinic"));
    ASSERT_EQ(packer.AddFolder(source), 0);
    ASSERT_EQ(packer.SetArchivePath(Text(temp.Join("Clinic.QBK"))), 0);
    ASSERT_EQ(packer.Pack(), 0);
    VText first;
    packer.GetFirstPath(first);
    const std::string archive = test_support::Native(first);

    static std::string chosen;
    chosen = temp.Join("chosen");
    backup::BackupDialogHooks hooks = backup::GetBackupDialogHooks();
    hooks.chooseFolder = [](const std::string&, std::string* path) {
        *path = chosen;
        return true;
    };
    backup::SetBackupDialogHooks(hooks);

    // The proposed folder shown, another one chosen, then OK.
    TheFormsOf().steps = {
        Hit("b_Choose"), Hit("b_ok"),
        RunThenTimer([] { return backup::DialogProcessNumber() == 0; }), Timer(), Leave(false)};
    std::string destination;
    EXPECT_EQ(backup::RunRestorePathDialog(archive, &destination), 0);
    EXPECT_EQ(destination, chosen);
    bool restored = false;
    for (const auto& e : std::filesystem::recursive_directory_iterator(chosen))
        if (e.path().filename() == "Clinic.Q7B") restored = ReadWholeFile(e.path().string()) == "structure";
    EXPECT_TRUE(restored);
    EXPECT_FALSE(std::filesystem::exists(backup::DefaultRestoreFolder(archive)));

    // "b_Cancel": 218, nothing restored.
    Objects() = FormObjects();
    TheFormsOf().steps = {Hit("b_Cancel"), Leave(false)};
    EXPECT_EQ(backup::RunRestorePathDialog(archive, &destination), backup::kRestoreCancelledResult);
    EXPECT_EQ(Objects().texts["var_DestinationFolder"], backup::DefaultRestoreFolder(archive));
    EXPECT_FALSE(std::filesystem::exists(backup::DefaultRestoreFolder(archive)));
}

TEST_F(BackupDialogs, TheManualRestoreWaitsForNextUnlessARollbackAsksAndGivesTheProcessesResult) {
    // Nothing happens before "b_next"; then the restore finds no last backup.
    TheFormsOf().steps = {Hit("rd_Delete"), Hit("rd_Rename"), Hit("b_next"),
                          RunThenTimer([] { return backup::DialogProcessNumber() == 0; }), Timer(), Leave(false)};
    EXPECT_EQ(backup::RunRestoreManualDialog(), backup::kNoLastBackup);
    EXPECT_EQ(Objects().longs["rd_Rename"], 1);
    EXPECT_TRUE(Objects().enabled["var_DataFileName"]);
    EXPECT_EQ(TheFormsOf().steps.size(), 1u);
    // Left at once: cancelled.
    TheFormsOf().steps = {Leave(false)};
    EXPECT_EQ(backup::RunRestoreManualDialog(), backup::kRestoreCancelledResult);
    // A rollback starts the restore by itself, with the choices disabled.
    Objects() = FormObjects();
    backup::SetRollbackMark(12);
    TheFormsOf().steps = {RunThenTimer([] { return backup::DialogProcessNumber() == 0; }), Timer(), Leave(false)};
    EXPECT_EQ(backup::RunRestoreManualDialog(), backup::kNoLastBackup);
    for (const char* item : {"rd_Rename", "rd_Delete", "b_cancel", "b_next"})
        EXPECT_FALSE(Objects().enabled[item]) << item;
    EXPECT_EQ(TheFormsOf().steps.size(), 1u);
}

TEST_F(BackupDialogs, TheQuestionsAnswerAsTheirFormsAreLeft) {
    TheFormsOf().steps = {Leave(true)};
    EXPECT_TRUE(backup::RunDataDamagedDialog());
    TheFormsOf().steps = {Leave(false)};
    EXPECT_FALSE(backup::RunDataDamagedDialog());

    TheFormsOf().steps = {Leave(true)};
    EXPECT_EQ(backup::RunIntegrateDialog(), 1);
    EXPECT_EQ(Objects().longs["br_Integrate"], 1);
    Step discard = Leave(true);
    discard.action = [] { Objects().longs["br_Integrate"] = 0; };
    TheFormsOf().steps = {discard};
    EXPECT_EQ(backup::RunIntegrateDialog(), 2);
    TheFormsOf().steps = {Leave(false)};
    EXPECT_EQ(backup::RunIntegrateDialog(), 0);
    // Nobody to ask: the log is left as it is.
    backup::SetBackupDialogHooks({});
    EXPECT_EQ(backup::RunIntegrateDialog(), 0);
    EXPECT_EQ(CountSent(-201), 5);
}

}  // namespace
