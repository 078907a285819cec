// The backup settings file: made with the creation defaults and read by an
// outside reader (xmllint) in the writer's key order, read back with its
// value forms and bounds, shared by two databases, never rewritten when it
// does not parse, and its destination stored relative to the structure.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "backup/settings/BackupPref.h"
#include "tests/support/TempFolder.h"
#include "xml/VXmlPrefsFile.h"

namespace {

using backup::BackupSettings;
using backup::VBackupPref;

// What the BackupPlace lambdas answer from and report to. They capture nothing and reach this
// state through TheWorld(), so a test that changes dataFile in the middle of its run is asked
// about another database from then on.
struct World {
    std::string structure;  // ends with '/'
    std::string dataFile;
    // The path last handed to storeSettingsPath; empty until that happens.
    std::string stored;
    std::vector<std::string> alerts;
};
World& TheWorld() {
    static World world;
    return world;
}

// Takes the bytes as they are on disk, so that a comparison shows whether a file was rewritten. A
// file that cannot be opened gives an empty string.
std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs the command through the shell and collects its standard output. The exit status is dropped:
// callers add 2>&1, so an error of xmllint lands in the text and fails the comparison there.
std::string Output(const std::string& command) {
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return "?";
    std::string out;
    char buffer[512];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

class BackupPrefTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fFolder.Ok());
        // The whole state is replaced, so no alert or stored path of an earlier test is left when
        // this one counts or compares them.
        TheWorld() = World{fFolder.Path() + "/", fFolder.Join("Base.Q7D"), "", {}};
        backup::BackupPlace place;
        place.structureFolder = [] { return TheWorld().structure; };
        place.dataFilePath = [] { return TheWorld().dataFile; };
        // The record's order is day, month, year: {5, 3, 2026} with time 0 is expected in the file
        // as 2026-03-05T00:00:00.
        place.dataFileCreated = [](VDateRecord* date, int32_t* time) {
            *date = VDateRecord{5, 3, 2026};
            *time = 0;
            return true;
        };
        place.storeSettingsPath = [](const std::string& path) { TheWorld().stored = path; };
        // Both questions about another folder are answered no, so a destination that is missing
        // has to be settled without a choice by the user.
        place.askForOtherFolder = [] { return false; };
        place.chooseFolder = [](std::string*) { return false; };
        place.alert = [](const std::string& text) { TheWorld().alerts.push_back(text); };
        backup::SetBackupPlace(place);
    }
    // The place is held outside the fixture and would otherwise keep answering from TheWorld()
    // after the test.
    void TearDown() override { backup::SetBackupPlace({}); }
    std::string File() const { return fFolder.Join("Preferences/Backup/Backup.xml"); }
    // Makes the folders itself, since a test may call it before any settings were created. A
    // second call replaces the earlier text, and the stream closes at the end of the statement, so
    // the text is in the file before the next read.
    void WriteFile(const std::string& text) {
        std::filesystem::create_directories(fFolder.Join("Preferences/Backup"));
        std::ofstream(File()) << text;
    }

    TempFolder fFolder{"backup-pref"};
};

TEST_F(BackupPrefTest, CreatedWithTheCreationDefaultsAndReadFromOutside) {
    BackupSettings s;
    VBackupPref pref(&s, nullptr);
    EXPECT_EQ(pref.LoadSettings(true), 0);
    ASSERT_TRUE(std::filesystem::exists(File()));
    struct stat info {};
    ASSERT_EQ(::stat(File().c_str(), &info), 0);
    // The mask drops the file type bits; what remains must be read and write for the owner, with
    // nothing for group or others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(TheWorld().stored, File());
    // XPath's string() gives an empty text for a node that does not exist, so a missing key shows
    // as "" against the expected value. The newline xmllint ends its output with is taken off
    // first.
    auto xpath = [this](const std::string& key) {
        std::string text = Output("xmllint --xpath 'string(/PreferencesQ7/Backup" + key + ")' '" + File() + "' 2>&1");
        while (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    };
    EXPECT_EQ(xpath("/Settings/Scheduler/Frequency"), "Weekly");
    // A creation default: the same field is 1 when the file is missing and creation was not asked
    // for, as the next test shows.
    EXPECT_EQ(xpath("/Settings/Scheduler/Daily/Every"), "7");
    EXPECT_EQ(xpath("/Settings/Scheduler/Weekly/Sunday/Save"), "True");
    EXPECT_EQ(xpath("/Settings/Scheduler/Weekly/Monday/Save"), "False");
    EXPECT_EQ(xpath("/DataBase/LastBackupDate/Item1"), "2026-03-05T00:00:00");
    // A time of day is stored behind a date of zeros; midnight is therefore zeros throughout.
    EXPECT_EQ(xpath("/Settings/Scheduler/Daily/Hour"), "0000-00-00T00:00:00");
    EXPECT_EQ(xpath("/DataBase/DatabaseName/Item1"), TheWorld().dataFile);
    // The structure folder itself is stored as "/", not by its full path.
    EXPECT_EQ(xpath("/Settings/General/DestinationFolder"), "/");

    // Every key of the table, in the writer's order.
    std::vector<std::string> keys = {
        "/DataBase/DatabaseName/ItemsCount", "/DataBase/LastBackupPath/Item1", "/DataBase/LastBackupLogPath/Item1",
        "/DataBase/CurrentBackupSet/Item1", "/DataBase/LastBackupDate/Item1", "/DataBase/LastBackupTime/Item1",
        "/Settings/Advanced/Transaction/WaitForEndOfTransaction", "/Settings/Advanced/Transaction/Timeout",
        "/Settings/Advanced/BackupFailure/TryBackupAtTheNextScheduledDate",
        "/Settings/Advanced/BackupFailure/TryToBackupAfter", "/Settings/Advanced/AutomaticRestore",
        "/Settings/Advanced/AutomaticLogIntegration", "/Settings/Advanced/AutomaticRestart",
        "/Settings/General/IncludeStructureFile", "/Settings/General/IncludeDataFile",
        "/Settings/General/IncludeAltStructFile", "/Settings/Advanced/BackupIfDataChange",
        "/Settings/Advanced/SetNumber/Enable", "/Settings/Advanced/SetNumber/Value",
        "/Settings/General/DestinationFolder", "/Settings/General/IncludesFiles/ItemsCount",
        "/Settings/Advanced/CompressionRate", "/Settings/Advanced/Redundancy", "/Settings/Advanced/Interlacing",
        "/Settings/Advanced/FileSegmentation/DefaultSize", "/Settings/Advanced/EraseOldBackupBefore",
        "/Settings/Scheduler/Frequency", "/Settings/Scheduler/Hourly/Every", "/Settings/Scheduler/Hourly/StartingAt",
        "/Settings/Scheduler/Daily/Every", "/Settings/Scheduler/Daily/Hour", "/Settings/Scheduler/Weekly/Every"};
    // Two keys for each day add 14 to the 32 above; the 7 below bring the table to 53.
    for (const char* day : {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"}) {
        keys.push_back(std::string("/Settings/Scheduler/Weekly/") + day + "/Save");
        keys.push_back(std::string("/Settings/Scheduler/Weekly/") + day + "/Hour");
    }
    for (const char* key : {"/Settings/Scheduler/Monthly/Every", "/Settings/Scheduler/Monthly/Hour",
                            "/Settings/Scheduler/Monthly/Day", "/Settings/Advanced/BackupFailure/AbortIfBackupFail",
                            "/Settings/Advanced/BackupFailure/RetryCountBeforeAbort",
                            "/Settings/Advanced/CheckArchiveFileDuringBackup",
                            "/Settings/Advanced/BackupJournalVerboseMode"})
        keys.push_back(key);
    // Builds one expression that joins the count of each key, so xmllint runs once. With every key
    // there exactly once the answer is 53 ones; a 0 or a 2 tells by its position which key is
    // missing or doubled. The empty first argument lets each key be added with a leading comma.
    // Counts say nothing of order, which is checked below.
    std::string expression = "concat(''";
    for (const std::string& key : keys) expression += ",count(/PreferencesQ7/Backup" + key + ")";
    expression += ")";
    EXPECT_EQ(Output("xmllint --xpath \"" + expression + "\" '" + File() + "' 2>&1"),
              std::string(keys.size(), '1') + "\n");
    // Within one parent, elements come in the writer's order.
    const std::string whole = Read(File());
    size_t at = 0;
    for (const char* day : {"<Monday>", "<Tuesday>", "<Wednesday>", "<Thursday>", "<Friday>", "<Saturday>",
                            "<Sunday>"}) {
        // The search begins at the previous day's tag, so a day written before its predecessor is
        // not found and the test stops there.
        const size_t found = whole.find(day, at);
        ASSERT_NE(found, std::string::npos) << day;
        at = found;
    }
    EXPECT_LT(whole.find("<Save>", whole.find("<Monday>")), whole.find("<Hour>", whole.find("<Monday>")));
}

TEST_F(BackupPrefTest, MissingFileWithoutCreationGivesPlainDefaultsAndNoFile) {
    BackupSettings s;
    VBackupPref pref(&s, nullptr);
    EXPECT_EQ(pref.LoadSettings(false), 0);
    EXPECT_FALSE(std::filesystem::exists(File()));
    EXPECT_EQ(s.frequency, 0);
    EXPECT_EQ(s.dailyEvery, 1);
    EXPECT_EQ(s.destinationFolder, TheWorld().structure);
    // LoadSettings takes the missing file as a normal start and answers 0, while ReadSettings
    // called directly reports it.
    EXPECT_EQ(pref.ReadSettings(File()), backup::kSettingsFileMissing);
}

TEST_F(BackupPrefTest, ValueFormsAndBoundsOnReading) {
    // The destination named below must exist: a missing one is given up for the structure folder
    // on loading, as the last test shows.
    std::filesystem::create_directories(fFolder.Join("Saves"));
    WriteFile(
        "<PreferencesQ7><Backup><Settings>"
        "<General><IncludeStructureFile>TRUE</IncludeStructureFile><IncludeDataFile>yes</IncludeDataFile>"
        "<DestinationFolder>/Saves/</DestinationFolder></General>"
        "<Advanced><Redondancy>High</Redondancy><Interlacing>medium</Interlacing>"
        "<CompressionRate>Compact</CompressionRate></Advanced>"
        "<Scheduler><Frequency>hourly</Frequency><Hourly><Every>0</Every><StartingAt>0000-00-00T99:00:00</StartingAt>"
        "</Hourly><Monthly><Day>LAST DAY OF MONTH</Day></Monthly></Scheduler>"
        "</Settings></Backup></PreferencesQ7>");
    BackupSettings s;
    VBackupPref pref(&s, nullptr);
    EXPECT_EQ(pref.ReadSettings(File()), 0);
    EXPECT_TRUE(s.includeStructureFile);
    // "TRUE" is taken whatever its case, but "yes" is not a form of true and reads as false.
    EXPECT_FALSE(s.includeDataFile);
    // The text above spells this element Redondancy, while the key table of the first test has
    // Redundancy; the value must still arrive. Named levels become numbers: High gives 8 here, and
    // medium gives 32 for the interlacing.
    EXPECT_EQ(s.redundancy, 8);
    EXPECT_EQ(s.interlacing, 32);
    EXPECT_EQ(s.compressionRate, 2);
    EXPECT_EQ(s.frequency, backup::kFrequencyHourly);
    // An interval of 0 is raised to 1, and the hour 99 in StartingAt, being out of range, becomes
    // 0.
    EXPECT_EQ(s.hourlyEvery, 1);
    EXPECT_EQ(s.hourlyStartingAt, 0);
    // The words for the last day of the month are held as 29. A plain 0 is kept as 0, as the
    // second file below shows, so the day is not raised to 1 like the interval.
    EXPECT_EQ(s.monthlyDay, 29);
    // The four late keys missing.
    EXPECT_FALSE(s.abortIfBackupFail);
    EXPECT_EQ(s.retryCountBeforeAbort, 5);
    EXPECT_TRUE(s.checkArchiveFile);
    EXPECT_TRUE(s.journalVerbose);
    EXPECT_EQ(s.destinationFolder, fFolder.Join("Saves/"));
    EXPECT_EQ(s.currentBackupSet, 0) << "not listed";

    std::string stored;
    // The way back from the full path: the structure folder is cut from the front and one leading
    // slash kept, so <structure>/Saves/ is stored as /Saves/.
    pref.EncodeDestinationFolder(stored);
    EXPECT_EQ(stored, "/Saves/");

    // Read into the same settings object, so the day 29 and the Saves folder of the first file
    // must be replaced, not merely left at a default.
    WriteFile("<PreferencesQ7><Backup><Settings><Scheduler><Monthly><Day>0</Day></Monthly></Scheduler>"
              "<General><DestinationFolder></DestinationFolder></General></Settings></Backup></PreferencesQ7>");
    EXPECT_EQ(pref.ReadSettings(File()), 0);
    EXPECT_EQ(s.monthlyDay, 0);
    EXPECT_EQ(s.destinationFolder, TheWorld().structure) << "never the root";
}

TEST_F(BackupPrefTest, TwoDatabasesShareOneFile) {
    BackupSettings a;
    VBackupPref prefA(&a, nullptr);
    prefA.LoadSettings(true);
    a.currentBackupSet = 4;
    a.lastBackupPath = "/d/A[0004].QBK";
    prefA.WriteSettings();

    // Copied before dataFile changes, as the name is needed again both to check the list and to
    // return to the first database.
    const std::string dataA = TheWorld().dataFile;
    TheWorld().dataFile = fFolder.Join("Other.Q7D");
    BackupSettings b;
    VBackupPref prefB(&b, nullptr);
    EXPECT_EQ(prefB.LoadSettings(false), 0);
    // The file already holds set 4, but under the first database's name; the values are looked up
    // by data file path, and this one is not listed yet.
    EXPECT_EQ(b.currentBackupSet, 0) << "B starts cleared";
    b.currentBackupSet = 9;
    prefB.WriteSettings();

    // Read without VBackupPref to see the lists themselves. They run in parallel: the first name
    // goes with set 4, the second with 9, so B's write must add an item and leave A's in place.
    xml::VXmlPrefsFile file(File(), nullptr);
    ASSERT_TRUE(file.Load());
    std::vector<std::string> names;
    std::vector<int32_t> sets;
    ASSERT_TRUE(file.GetTextList("/PreferencesQ7/Backup/DataBase/DatabaseName", &names));
    ASSERT_TRUE(file.GetLongList("/PreferencesQ7/Backup/DataBase/CurrentBackupSet", &sets));
    EXPECT_EQ(names, (std::vector<std::string>{dataA, TheWorld().dataFile}));
    EXPECT_EQ(sets, (std::vector<int32_t>{4, 9}));

    TheWorld().dataFile = dataA;
    // A new object, so that 4 and the path can come from the file alone and not from what is still
    // in memory.
    BackupSettings again;
    VBackupPref prefAgain(&again, nullptr);
    prefAgain.LoadSettings(false);
    EXPECT_EQ(again.currentBackupSet, 4);
    EXPECT_EQ(again.lastBackupPath, "/d/A[0004].QBK");
}

TEST_F(BackupPrefTest, AFileThatDoesNotParseIsKeptAndTheSettingsStay) {
    const std::string broken = "<PreferencesQ7><Backup>";
    WriteFile(broken);
    BackupSettings s;
    s.frequency = backup::kFrequencyDaily;
    // Not the 0 a cleared object would hold, so keeping the settings can be told from resetting
    // them.
    s.currentBackupSet = 6;
    VBackupPref pref(&s, nullptr);
    // The answer is 0 even though nothing was read; the user learns of it through the alert, which
    // begins with the file's path and a carriage return.
    EXPECT_EQ(pref.ReadSettings(File()), 0);
    EXPECT_EQ(s.frequency, backup::kFrequencyDaily);
    EXPECT_EQ(s.currentBackupSet, 6);
    ASSERT_EQ(TheWorld().alerts.size(), 1u);
    EXPECT_EQ(TheWorld().alerts[0].rfind(File() + "\r", 0), 0u);
    // A write after the failed read must leave the file alone, or the user's damaged but perhaps
    // mendable settings would be replaced.
    pref.WriteSettings();
    EXPECT_EQ(Read(File()), broken) << "not rewritten";
}

TEST_F(BackupPrefTest, AMissingDestinationFallsBackToTheStructureFolder) {
    WriteFile("<PreferencesQ7><Backup><Settings><General><DestinationFolder>/gone/</DestinationFolder>"
              "</General></Settings></Backup></PreferencesQ7>");
    BackupSettings s;
    VBackupPref pref(&s, nullptr);
    // False forbids making a missing file, not updating one that exists: the corrected destination
    // is written back as "/", the stored form of the structure folder.
    EXPECT_EQ(pref.LoadSettings(false), 0);
    EXPECT_EQ(s.destinationFolder, TheWorld().structure);
    EXPECT_NE(Read(File()).find("<DestinationFolder>/</DestinationFolder>"), std::string::npos) << "written back";
}

}  // namespace
