// The backup run on a database with a log, through the backup process's
// body: set 8 of three kept sets is written beside set 7's log archive,
// sets 5 and 4 go, the archive holds the data, its resources and the
// structure under their entry names and reads back whole, the set and the
// last backup's minute advance, and the log begins afresh with the old one
// kept; an archive name already on disk is never written over; the backup
// command inside a transaction refuses at once.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "backup/journal/BackupProcess.h"
#include "backup/log/LogCutter.h"
#include "backup/log/LogLife.h"
#include "backup/log/LogWriter.h"
#include "backup/settings/BackupObjects.h"
#include "design/transactions/ProcessTransactions.h"
#include "engine/process/ProcessRecords.h"
#include "language/values/VQ7Variables.h"
#include "server/BackupCommands.h"
#include "server/BackupRun.h"
#include "tests/support/PathText.h"
#include "tests/support/ServedClinic.h"
#include "tests/support/TempFolder.h"
#include "toolbox/streams/archive/VFileFolderUnStream.h"

namespace backup_run_test {
namespace {

using test_support::Native;
using test_support::Text;

std::vector<std::string> CatalogueOf(const std::string& archive, int16_t* check) {
    VFileFolderUnStream reader;
    reader.SetArchivePath(Text(archive));
    std::vector<std::string> names;
    if (reader.ReadCatalogue() != 0) return names;
    for (int32_t i = 1; i <= reader.GetAllNames().GetCount(); ++i)
        names.push_back(Native(*reader.GetAllNames().GetElementPointer(i)));
    *check = reader.Unpack();
    return names;
}

bool Holds(const std::vector<std::string>& names, const std::string& tag) {
    return std::any_of(names.begin(), names.end(),
                       [&](const std::string& n) { return n.find("::" + tag + "::") != std::string::npos; });
}

void Touch(const std::string& path) { std::ofstream(path) << "old"; }

class BackupRun : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.Ok());
        std::filesystem::create_directories(folder.Join("db"));
        const std::string structure = served_clinic::MakeServedClinic(folder.Join("db"));
        ASSERT_TRUE(served_clinic::OpenServedClinic(structure));
        backup::SetDatabaseLogReady(true);
        ASSERT_EQ(backup::SelectLogFileByName(backup::kNewLogMarker), 0);
        log = backup::OpenLogPath();
        settings = backup::TheBackupSettings();
        ASSERT_NE(settings, nullptr);
        settings->destinationFolder = folder.Join("backups/");
        settings->includeDataFile = true;
        settings->includeStructureFile = true;
        settings->setNumberEnabled = true;
        settings->setNumber = 3;
        settings->currentBackupSet = 7;
        settings->checkArchiveFile = true;
        if (backup::VBackupPref* pref = backup::TheBackupPref()) pref->WriteSettings();
    }
    void TearDown() override { served_clinic::CloseServedClinic(); }
    std::string Backups(const std::string& name) { return folder.Join("backups/" + name); }
    TempFolder folder{"backuprun"};
    std::string log;
    backup::BackupSettings* settings = nullptr;
};

TEST_F(BackupRun, SetEightIsWrittenAndTheOldestSetsGo) {
    std::filesystem::create_directories(folder.Join("backups"));
    Touch(Backups("Clinic[0005].QBK"));
    Touch(Backups("Clinic[0004].QBL"));
    Touch(Backups("Clinic[0006].QBK"));
    backup::BackupProcessMain();
    ASSERT_EQ(backup::LastBackupError(), 0);
    EXPECT_TRUE(std::filesystem::exists(Backups("Clinic[0008].QBK")));
    EXPECT_TRUE(std::filesystem::exists(Backups("Clinic[0007].QBL")));
    EXPECT_FALSE(std::filesystem::exists(Backups("Clinic[0005].QBK")));
    EXPECT_FALSE(std::filesystem::exists(Backups("Clinic[0004].QBL")));
    EXPECT_TRUE(std::filesystem::exists(Backups("Clinic[0006].QBK")));
    struct stat st{};
    ASSERT_EQ(::stat(Backups("Clinic[0008].QBK").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    int16_t check = -1;
    const auto names = CatalogueOf(Backups("Clinic[0008].QBK"), &check);
    EXPECT_EQ(check, 0);
    for (const char* tag : {"Data-   1", "StructFile"}) EXPECT_TRUE(Holds(names, tag)) << tag;
    EXPECT_EQ(Holds(names, "RezData"), std::filesystem::exists(folder.Join("db/Clinic.Q7R")));
    EXPECT_EQ(settings->currentBackupSet, 8);
    EXPECT_EQ(settings->lastBackupTime % 60, 0);
    EXPECT_EQ(settings->lastBackupPath, Backups("Clinic[0008].QBK"));
    // The log goes on afresh; the archived one stays beside it.
    EXPECT_TRUE(backup::IsLogFileOpen());
    EXPECT_TRUE(std::filesystem::exists(backup::DiscardedLogName(log)));
    EXPECT_TRUE(backup::DatabaseLogReady());
}

TEST_F(BackupRun, AnArchiveAlreadyOnDiskIsNeverWrittenOver) {
    std::filesystem::create_directories(folder.Join("backups"));
    Touch(Backups("Clinic[0008].QBK"));
    backup::BackupProcessMain();
    ASSERT_EQ(backup::LastBackupError(), 0);
    std::ifstream kept(Backups("Clinic[0008].QBK"));
    std::string text;
    kept >> text;
    EXPECT_EQ(text, "old");
    EXPECT_TRUE(std::filesystem::exists(Backups("Clinic[0009].QBK")));
    EXPECT_EQ(settings->currentBackupSet, 9);
}

TEST_F(BackupRun, TheBackupCommandInATransactionRefusesAtOnce) {
    transactions::StartTransaction(false, false);
    ASSERT_TRUE(transactions::InTransaction());
    for (const lang::CommandBodyEntry& entry : shell::BackupCommandBodies()) {
        if (entry.number != shell::kBackupCommand) continue;
        lang::CommandCall call;
        lang::LangValue* none[1] = {nullptr};
        call.arguments = none;
        entry.body(call);
    }
    EXPECT_EQ(backup::LastBackupStatus(), shell::kBackupInTransaction);
    if (const taskuser* record = CurrentProcessRecord()) {
        EXPECT_EQ(lang::ProcessStatusWord(record), 0);
    }
    transactions::CancelTransaction(false);
    EXPECT_FALSE(std::filesystem::exists(Backups("Clinic[0008].QBK")));
}

}  // namespace
}  // namespace backup_run_test
