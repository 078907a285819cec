// The log file as the started system wires it: a log header compared with
// the data file's header answers the six cases, and a log in a sub-folder
// of the database's folder is remembered relative to it ("rLOG") and found
// again after the whole folder moved.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "backup/log/LogLife.h"
#include "backup/log/LogWriter.h"
#include "engine/core/DataSegmentIO.h"
#include "engine/core/TableContexts.h"
#include "engine/resources/PseudoResManager.h"
#include "database/datafile/DataFileLink.h"
#include "server/SystemStart.h"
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

}  // namespace
}  // namespace log_install_test
