// The backup pages of the database properties dialog, run modally over the
// fake form engine on settings made in a temporary structure folder: the
// timeout and the retry shown in their units and kept by an acceptance
// without changes, the weekly schedule without a day refusing "Apply"
// until a day is chosen, the database's own files and folders refused from
// the included list and their namesakes elsewhere taken, and the
// scheduler's items following their radio buttons.
#include "backup/dialogs/BackupPages.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "backup/dialogs/BackupDialogs.h"
#include "backup/settings/BackupObjects.h"
#include "database/properties/DatabaseProperties.h"
#include "tests/support/FakeDialogEngine.h"
#include "tests/support/TempFolder.h"

namespace backup_pages_test {
namespace {

using fake_dialogs::Step;

// The hooks set in SetUp capture nothing and reach the test's state through this one object. SetUp
// assigns a fresh one, so no alert or choice passes from one test to the next.
struct Place {
    std::string folder;  // the structure's, ending with '/'
    std::string chosen;  // what the choosers answer
    std::vector<std::string> alerts;
};
Place& ThePlace() {
    static Place place;
    return place;
}
fake_dialogs::FormObjects& Objects() { return fake_dialogs::TheObjects(); }

class BackupPages : public fake_dialogs::FakeDialogEngineTest {
protected:
    // The order matters: the fake engine and its objects come first, then the folder with its
    // structure file, then the hooks that point to it, and the settings last, so that they are
    // made with the temporary folder in force.
    void SetUp() override {
        FakeDialogEngineTest::SetUp();
        fake_dialogs::InstallObjects(Recorder());
        ASSERT_TRUE(temp.Ok());
        std::filesystem::create_directories(temp.Join("db"));
        // The size is exactly 4096 bytes because the last test expects the shown size to begin
        // with "4".
        ASSERT_TRUE(WriteWholeFile(temp.Join("db/Clinic.Q7B"), std::string(4096, 's')));
        ThePlace() = Place{};
        ThePlace().folder = temp.Join("db") + "/";
        backup::BackupPlace place;
        place.structureFolder = [] { return ThePlace().folder; };
        place.dataFilePath = [] { return ThePlace().folder + "Clinic.Q7D"; };
        // A fixed date and time keep the pages independent of the real clock and of any data file;
        // the fixture writes none.
        place.dataFileCreated = [](VDateRecord* date, int32_t* time) {
            *date = VDateRecord{5, 3, 2026};
            *time = 0;
            return true;
        };
        place.storeSettingsPath = [](const std::string&) {};
        place.askForOtherFolder = [] { return false; };
        // An empty path stands for a chooser that was cancelled. The file chooser below reads the
        // same field, so a test sets it just before it presses a button.
        place.chooseFolder = [](std::string* path) {
            *path = ThePlace().chosen;
            return !path->empty();
        };
        // Alerts are collected instead of shown, which lets a test check their number, order and
        // text.
        place.alert = [](const std::string& text) { ThePlace().alerts.push_back(text); };
        backup::SetBackupPlace(place);
        backup::BackupPagesHooks hooks;
        hooks.structurePath = [] { return ThePlace().folder + "Clinic.Q7B"; };
        hooks.chooseFile = [](std::string* path) {
            *path = ThePlace().chosen;
            return !path->empty();
        };
        backup::SetBackupPagesHooks(hooks);
        // The properties dialog knows the backup pages only through these three hooks, so every
        // test here runs the whole dialog and not the pages alone.
        properties::PropertiesPageHooks pages;
        pages.open = backup::OpenBackupPages;
        pages.event = backup::HandleBackupPageEvent;
        pages.close = backup::CloseBackupPages;
        properties::SetPropertiesPageHooks(pages);
        backup::CreateBackupObjects(true);
        settings = backup::TheBackupSettings();
        ASSERT_NE(settings, nullptr);
    }
    // Undoes SetUp from the outside in: the dialog loses its hooks first, then the pages and the
    // settings objects go, and the place they were made with is cleared after them.
    void TearDown() override {
        properties::SetPropertiesPageHooks({});
        backup::ResetBackupPages();
        backup::DisposeBackupObjects();
        backup::SetBackupPlace({});
        FakeDialogEngineTest::TearDown();
    }
    // A step that hits the named item and leaves the dialog open. A step without a name and with
    // both flags true, as used below, leaves the dialog cancelled.
    static Step Hit(const char* name) { return Step{name, false, false}; }
    // A step that hits nothing and only runs the action while the dialog is open, to read or
    // change its objects between two hits.
    static Step Then(std::function<void()> action) {
        Step step{"", false, false};
        step.action = std::move(action);
        return step;
    }
    TempFolder temp{"backuppages"};
    // Borrowed from the backup objects: once these are created again or disposed of, the pointer
    // must not be used.
    backup::BackupSettings* settings = nullptr;
};

TEST_F(BackupPages, TimesAreShownInTheirUnitsAndAnAcceptanceWithoutChangesKeepsThem) {
    // The lines of the unit menu are 1 for seconds, 2 for minutes and 3 for hours, and hours are
    // offered only when the flag is set. The largest offered unit that divides the time evenly
    // wins: 90 seconds stay seconds, 3600 become 60 minutes without hours, 7200 become 2 hours,
    // and 5400 become 90 minutes because they are no whole number of hours.
    const struct {
        int32_t seconds;
        bool hours;
        int32_t number, line;
    } shown[] = {{90, false, 90, 1},  {180, false, 3, 2},  {3600, false, 60, 2},
                 {7200, true, 2, 3},  {5400, true, 90, 2}, {45, true, 45, 1}};
    for (const auto& c : shown) {
        int32_t number = 0, line = 0;
        backup::SecondsAsUnit(c.seconds, c.hours, &number, &line);
        EXPECT_EQ(number, c.number) << c.seconds;
        EXPECT_EQ(line, c.line) << c.seconds;
    }
    // With both automatic choices off, the timeout and the retry are in use, and the timeout's
    // field is expected to be enabled below.
    settings->waitForEndOfTransaction = false;
    settings->transactionTimeout = 180;
    settings->retryAtNextScheduledDate = false;
    settings->retryAfter = 5400;
    int32_t timeout = 0, timeoutUnit = 0, retry = 0, retryUnit = 0;
    // The shown values are copied in a step, while the dialog is open and before "Apply" can act
    // on them.
    TheFormsOf().steps = {Then([&] {
                              timeout = Objects().longs["txt_BkTimeOut"];
                              timeoutUnit = Objects().longs["pop_BkAbortUM"];
                              retry = Objects().longs["txt_BkRetry"];
                              retryUnit = Objects().longs["pop_BkRetryUM"];
                          }),
                          Hit("Apply")};
    EXPECT_TRUE(properties::RunDatabasePropertiesDialog(backup::kBackupPropertiesItem));
    EXPECT_EQ(Objects().longs["lst_Pages"], backup::kBackupPropertiesItem);
    EXPECT_EQ(timeout, 3);
    EXPECT_EQ(timeoutUnit, 2) << "minutes";
    EXPECT_EQ(retry, 90);
    EXPECT_EQ(retryUnit, 2) << "minutes";
    // The conversion loses nothing because the unit divides the time evenly: 180 seconds are shown
    // as 3 minutes and return as 3 * 60, and 5400 are shown as 90 minutes and return as 90 * 60.
    EXPECT_EQ(settings->transactionTimeout, 180);
    EXPECT_EQ(settings->retryAfter, 5400);
    EXPECT_TRUE(Objects().enabled["txt_BkTimeOut"]);
    // And read back from the file the acceptance wrote.
    backup::CreateBackupObjects(false);
    // The settings are asked for again because the call above made the objects anew; the fixture's
    // pointer belongs to the earlier ones.
    EXPECT_EQ(backup::TheBackupSettings()->transactionTimeout, 180);
    EXPECT_EQ(backup::TheBackupSettings()->retryAfter, 5400);
}

TEST_F(BackupPages, AWeeklyScheduleWithoutADayRefusesApplyUntilADayIsChosen) {
    settings->frequency = backup::kFrequencyWeekly;
    settings->weeklyEvery = 1;
    // Weekly with every day off is the state that "Apply" must refuse.
    settings->weekdaySave.fill(false);
    bool mondayHourEnabled = true;
    // The first "Apply" raises the alert and the dialog goes on. The box gets its value in a step
    // of its own, so the hit after it finds Monday chosen, and the second "Apply" is accepted.
    TheFormsOf().steps = {Hit("Apply"),
                          Then([] { Objects().longs["chk_Monday"] = 1; }),
                          Hit("chk_Monday"),
                          Then([&] { mondayHourEnabled = Objects().enabled["pop_MondaySaveHour"]; }),
                          Hit("Apply")};
    EXPECT_TRUE(properties::RunDatabasePropertiesDialog(backup::kBackupPropertiesItem));
    // Exactly one alert shows that only the first "Apply" was refused.
    ASSERT_EQ(ThePlace().alerts.size(), 1u);
    EXPECT_EQ(ThePlace().alerts[0], backup::kWeeklyDayMissing);
    EXPECT_TRUE(TheFormsOf().steps.empty()) << "the refused Apply left the dialog open";
    EXPECT_TRUE(mondayHourEnabled);
    EXPECT_FALSE(Objects().enabled["pop_TuesdaySaveHour"]);
    // Index 0 of the weekdays is Monday.
    EXPECT_TRUE(backup::TheBackupSettings()->weekdaySave[0]);
    EXPECT_EQ(backup::TheBackupSettings()->frequency, backup::kFrequencyWeekly);
}

TEST_F(BackupPages, TheDatabasesOwnFilesAndFoldersAreRefusedAndTheirNamesakesElsewhereTaken) {
    const std::string folder = ThePlace().folder;
    std::filesystem::create_directories(temp.Join("other"));
    // The path is copied into the step because the step runs later, inside the dialog, when the
    // temporary string passed here is gone.
    auto choose = [](std::string path) { return Then([path] { ThePlace().chosen = path; }); };
    // Five of the seven choices are refused: the database's two files, the second choice of the
    // same namesake, the structure's folder and the backup folder under its Preferences. The
    // namesake in "other" and the folder "other" are taken. "b_Remove" is hit with no line chosen
    // and must remove nothing.
    TheFormsOf().steps = {choose(folder + "Clinic.q7r"), Hit("b_Add"),
                          choose(folder + "Clinic.Q7B"), Hit("b_Add"),
                          choose(temp.Join("other/Clinic.q7r")), Hit("b_Add"),
                          choose(temp.Join("other/Clinic.q7r")), Hit("b_Add"),
                          choose(folder), Hit("b_AddFolder"),
                          choose(folder + "Preferences/Backup"), Hit("b_AddFolder"),
                          choose(temp.Join("other")), Hit("b_AddFolder"),
                          Hit("b_Remove"),
                          Step{"", true, true}};
    EXPECT_FALSE(properties::RunDatabasePropertiesDialog(backup::kBackupPropertiesItem));
    ASSERT_EQ(ThePlace().alerts.size(), 5u);
    EXPECT_EQ(ThePlace().alerts[0], std::string(backup::kFileRefused) + "\rFile : " + folder + "Clinic.q7r");
    EXPECT_EQ(ThePlace().alerts[1], std::string(backup::kFileRefused) + "\rFile : " + folder + "Clinic.Q7B");
    // Only the start is compared here, as the reason is what counts for the duplicate.
    EXPECT_EQ(ThePlace().alerts[2].find(backup::kFileRefused), 0u) << "a file listed already";
    // The folder was chosen without a final '/' and is stored with one, which tells folders from
    // files in the list.
    EXPECT_EQ(settings->includedFiles,
              (std::vector<std::string>{temp.Join("other/Clinic.q7r"), temp.Join("other") + "/"}))
        << "the included list changes in the settings, whether or not the dialog is accepted";
    const auto& list = Objects().arrays["lst_JointedFile"];
    ASSERT_EQ(list.size(), 2u);
    // Lines of the list count from 1, so 2 is the last of the two.
    EXPECT_EQ(list.at(2), temp.Join("other") + "/");
    // A chosen line is removed.
    Objects().longs["lst_JointedFile"] = 1;
    // The line is chosen again in a step, after the dialog has opened and filled its list, so that
    // the hit on "b_Remove" finds the choice in place.
    TheFormsOf().steps = {Then([] { Objects().longs["lst_JointedFile"] = 1; }), Hit("b_Remove"),
                          Step{"", true, true}};
    properties::RunDatabasePropertiesDialog(backup::kBackupPropertiesItem);
    // This run was cancelled too, and the removal still stands.
    EXPECT_EQ(settings->includedFiles, std::vector<std::string>{temp.Join("other") + "/"});
}

TEST_F(BackupPages, NeverBackingUpDisablesEveryIntervalDayAndTimeAndLeavesTheNextBackupAlone) {
    settings->frequency = backup::kFrequencyNever;
    settings->currentBackupSet = 0;
    backup::SetLastBackupStatus(1409);
    TheFormsOf().steps = {Step{"", true, true}};
    // The dialog is opened and cancelled at once, so the checks below see what opening the pages
    // alone did to the objects.
    properties::RunDatabasePropertiesDialog(backup::kBackupPropertiesItem);
    for (const char* item : {"txt_BkHours", "pop_StartingTime", "txt_BkDays", "pop_DailySaveHour", "txt_BkWeeks",
                             "chk_Monday", "chk_Sunday", "pop_MondaySaveHour", "txt_BkMonth", "pop_MonthlySaveDay",
                             "pop_MonthlySaveHour"})
        EXPECT_FALSE(Objects().enabled[item]) << item;
    EXPECT_EQ(Objects().longs["brd_NeverBackup"], 1);
    // Looked up with count because [] would create the entry: 0 means that no text was ever set
    // for the next backup.
    EXPECT_EQ(Objects().texts.count("txt_NextSaveDate"), 0u);
    EXPECT_EQ(Objects().texts.count("txt_NextSaveTime"), 0u);
    for (const char* item : {"txt_LastSaveDate", "txt_LastSaveTime", "txt_LastBkName", "txt_LastLogBkName"})
        EXPECT_EQ(Objects().texts[item], "N.A.") << item;
    EXPECT_EQ(Objects().texts["txt_StructFileName"], "Clinic.Q7B");
    EXPECT_EQ(Objects().texts["txt_StructFileSize"].find("4"), 0u) << "4 KB";
    // Switched to daily: its two items only.
    TheFormsOf().steps = {Then([] {
                              // The step switches both radio buttons itself, the old one off and
                              // the new one on, before the hit lets the pages enable the items
                              // that belong to the choice.
                              Objects().longs["brd_NeverBackup"] = 0;
                              Objects().longs["brd_EveryDayBackup"] = 1;
                          }),
                          Hit("brd_EveryDayBackup"), Step{"", true, true}};
    properties::RunDatabasePropertiesDialog(backup::kBackupPropertiesItem);
    EXPECT_TRUE(Objects().enabled["txt_BkDays"]);
    EXPECT_TRUE(Objects().enabled["pop_DailySaveHour"]);
    EXPECT_FALSE(Objects().enabled["txt_BkHours"]);
    EXPECT_EQ(settings->frequency, backup::kFrequencyNever) << "cancelled: the settings keep theirs";
}

}  // namespace
}  // namespace backup_pages_test
