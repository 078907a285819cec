// The log file as the started system wires it: a log header compared with
// the data file's header answers the six cases, and a log in a sub-folder
// of the database's folder is remembered relative to it ("rLOG") and found
// again after the whole folder moved; the log viewer reads the logged
// field values through the engine's request and names the users.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "backup/log/LogLife.h"
#include "backup/log/LogViewer.h"
#include "backup/log/LogWriter.h"
#include "engine/core/DataSegmentIO.h"
#include "engine/process/ProcessRecords.h"
#include "engine/process/Scheduler.h"
#include "engine/process/SchedulerControl.h"
#include "engine/records/CurrentRecord.h"
#include "engine/records/RecordBuffers.h"
#include "engine/records/RecordStore.h"
#include "engine/records/TableEntries.h"
#include "language/interpreter/RecordDeletion.h"
#include "engine/core/TableContexts.h"
#include "engine/resources/PseudoResManager.h"
#include "database/datafile/DataFileLink.h"
#include "server/SystemStart.h"
#include "tests/support/PasswordSystem.h"
#include "tests/support/ServedClinic.h"
#include "tests/support/TempFolder.h"

namespace log_install_test {
namespace {

TEST(LogFileInstall, ALogHeaderIsComparedWithTheDataFilesHeader) {
    ASSERT_TRUE(StartSystem());
    std::memset(TheDataFile().header + 32, 0, 16);
    backup::SetDatabaseIntegrationMark(100);
    backup::SetDatabaseLogPartNumber(3);
    const uint32_t stamp = DataFileStamp();
    const struct {
        const char* what;
        uint32_t stamp;
        uint32_t part;
        int64_t last;
        int64_t start;
        int16_t result;
    } cases[] = {
        {"the same", stamp, 3, 100, 90, backup::kLogMatches},
        {"the next part", stamp, 4, 100, 100, backup::kLogMatches},
        {"another data file", stamp + 1, 3, 100, 90, backup::kLogOtherDatabase},
        {"two parts ahead", stamp, 5, 100, 90, backup::kLogPartAhead},
        {"operations missing", stamp, 3, 120, 110, backup::kLogMissingOperations},
        {"to integrate", stamp, 3, 120, 90, backup::kLogToIntegrate},
        {"older than the data", stamp, 3, 80, 70, backup::kLogOlderThanData},
    };
    const auto compare = backup::GetLogLifeHooks().compareHeader;
    ASSERT_NE(compare, nullptr);
    for (const auto& c : cases) {
        backup::LogFileHeader h;
        h.dataStamp = c.stamp;
        h.logPartNumber = c.part;
        h.SetLastMark(c.last);
        h.SetStartMark(c.start);
        EXPECT_EQ(compare(h), c.result) << c.what;
    }
    std::memset(TheDataFile().header + 32, 0, 16);
    ResetSystem();
}

TEST(LogFileInstall, ALogInASubFolderIsFoundAfterTheDatabaseMoved) {
    TempFolder root("logplace");
    ASSERT_TRUE(root.Ok());
    std::filesystem::create_directories(root.Join("db/Logs"));
    const std::string structure = served_clinic::MakeServedClinic(root.Join("db"));
    ASSERT_FALSE(structure.empty());
    ASSERT_TRUE(served_clinic::OpenServedClinic(structure));
    backup::SetDatabaseLogReady(true);
    ASSERT_EQ(backup::StartNewLogFile(root.Join("db/Logs/Clinic.Q7L"), 1), 0);
    std::string stored;
    ASSERT_TRUE(backup::GetLogLifeHooks().readLocation(&stored));
    EXPECT_EQ(stored, "/Logs/Clinic.Q7L");
    {
        // Kept as the 'STR ' resource named "rLOG" of the data file's
        // resource file.
        const int16_t previous = PseudoCurResFile();
        const int16_t ref = datafile::OpenDataResFileCreating(true);
        ASSERT_GT(ref, 0);
        PseudoUseResFile(ref);
        uint8_t name[256] = {};
        EXPECT_TRUE(PseudoGetResName(0x53545220, 13007, name));
        EXPECT_EQ(std::string(reinterpret_cast<char*>(name + 1), name[0]), "rLOG");
        PseudoCloseResFile(ref, false);
        if (previous > 0) PseudoUseResFile(previous);
    }
    served_clinic::CloseServedClinic();
    std::filesystem::rename(root.Join("db"), root.Join("moved"));
    ASSERT_TRUE(served_clinic::OpenServedClinic(root.Join("moved/Clinic.Q7B")));
    EXPECT_TRUE(backup::IsLogFileOpen());
    EXPECT_EQ(backup::OpenLogPath(), root.Join("moved/Logs/Clinic.Q7L"));
    served_clinic::CloseServedClinic();
}

// Saves of [Visits] and of [Patients] and a deletion, made by a process
// (whose user the log names); the viewer reads the logged field values
// through the engine's request and the user's name from the users.
std::function<void()>& ViewerBody() {
    static std::function<void()> body;
    return body;
}
bool& ViewerBodyDone() {
    static bool done = false;
    return done;
}

int32_t SaveNew(int16_t table, int16_t field, int32_t value) {
    UnloadCurrentRecord(table);
    LoadRecordAsCurrent(kNewRecord, table, false, false, 0, 0, 0);
    TableSelectionEntry* e = TableEntryOf(table);
    if (e == nullptr || e->recordBuffer == 0) return -1;
    FieldValue v;
    v.number = value;
    SetRecordFieldValue(StateTableDefinitions(table), e->recordBuffer, field, v);
    SaveCurrentRecord(table, false);
    const int32_t record = TableEntryOf(table)->currentRecord;
    UnloadCurrentRecord(table);
    return record;
}

TEST(LogFileInstall, TheViewerReadsLoggedFieldsAndUsersThroughTheEngine) {
    TempFolder root("logviewer");
    ASSERT_TRUE(root.Ok());
    std::filesystem::create_directories(root.Join("db"));
    const std::string structure = served_clinic::MakeServedClinic(root.Join("db"));
    ASSERT_TRUE(password_system::GivePasswordSystem(structure, {{"Designer", ""}, {"Clerk", "clerk"}}));
    ASSERT_TRUE(served_clinic::OpenServedClinic(structure));
    backup::SetDatabaseLogReady(true);
    ASSERT_EQ(backup::SelectLogFileByName(backup::kNewLogMarker), 0);
    const std::string log = backup::OpenLogPath();
    ViewerBody() = [] {
        for (int32_t i = 0; i < 100; ++i) {
            SaveNew(served_clinic::kVisits, served_clinic::kVisitPatient, 700 + i);
            SaveNew(served_clinic::kPatients, served_clinic::kNumber, 900 + i);
        }
        for (int32_t i = 0; i < 100; ++i) lang::DeleteRecordOfTable(served_clinic::kVisits, i, false, false);
    };
    ViewerBodyDone() = false;
    ASSERT_NE(LaunchProcess(
                  [] {
                      ViewerBody()();
                      ViewerBodyDone() = true;
                      EndCurrentProcess();
                  },
                  -1, 512 * 1024, reinterpret_cast<const uint8_t*>("\x06viewer"), false, kOrdinaryProcessKind),
              0);
    while (!ViewerBodyDone()) RunSchedulerRound(false);
    backup::SyncLogFile();
    backup::LogViewerModel viewer(false);
    ASSERT_EQ(viewer.Open(log).Code(), 0);
    ASSERT_EQ(viewer.RowCount(), 300);
    EXPECT_FALSE(viewer.IntegrateEnabled());
    viewer.SelectRow(1);
    EXPECT_FALSE(viewer.IntegrateEnabled()) << "no last backup";
    viewer.AppendFieldColumn();
    viewer.SetColumnField(5, served_clinic::kVisits, served_clinic::kVisitPatient);
    for (int64_t row = 1; row <= 300; ++row) {
        const std::string expected = row <= 200 && row % 2 == 1 ? std::to_string(700 + (row - 1) / 2) : std::string();
        EXPECT_EQ(viewer.CellText(5, row), expected) << row;
    }
    // The user column names the process's user, as the users' lists
    // (read as a login reads them) hold it.
    ASSERT_EQ(ReadUsersAndGroups(), 0);
    EXPECT_EQ(viewer.CellText(2, 1), "Designer");
    served_clinic::CloseServedClinic();
}

}  // namespace
}  // namespace log_install_test
