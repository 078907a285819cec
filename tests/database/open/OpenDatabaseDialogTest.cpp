// The open-database dialog's decisions: the new database's folder and name,
// data paths, backup choices paired newest first and acceptance by choice.
#include "database/open/OpenDatabaseDialog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "tests/support/TempFolder.h"

namespace {

using namespace openfolders;

TEST(OpenDatabaseDialog, NewDatabaseFolderTakesTheFirstFreeName) {
    TempFolder temp("opendialog");
    ASSERT_TRUE(temp.Ok());
    std::filesystem::create_directory(temp.Join("Sales"));
    std::filesystem::create_directory(temp.Join("Sales1"));
    EXPECT_EQ(MakeDatabaseFolder(temp.Join("Sales.Q7B")), temp.Join("Sales2/Sales.Q7B"));
    EXPECT_TRUE(std::filesystem::is_directory(temp.Join("Sales2")));
    for (int n = 3; n <= 99; ++n) std::filesystem::create_directory(temp.Join("Sales" + std::to_string(n)));
    EXPECT_EQ(MakeDatabaseFolder(temp.Join("Sales.Q7B")), "");
}

TEST(OpenDatabaseDialog, NamesAndDataPaths) {
    const std::string thirty(30, 'x');
    EXPECT_EQ(ShortenDatabaseName("/d/" + thirty + ".Q7B"), "/d/" + thirty.substr(0, 26) + ".Q7B");
    EXPECT_EQ(ShortenDatabaseName("/d/" + thirty), "/d/" + thirty.substr(0, 26));
    EXPECT_EQ(ShortenDatabaseName("/d/Short.Q7B"), "/d/Short.Q7B");
    const struct {
        const char* data;
        const char* absolute;
    } paths[] = {{"/x/Data.Q7D", "/x/Data.Q7D"},
                 {":Data.Q7D", "/d/Data.Q7D"},
                 {"\\Data.Q7D", "/d/Data.Q7D"},
                 {"sub/Data.Q7D", "/d/sub/Data.Q7D"},
                 {"", ""}};
    for (const auto& p : paths) EXPECT_EQ(AbsoluteDataPath("/d/Base.Q7B", p.data), p.absolute) << p.data;
}

TEST(OpenDatabaseDialog, BackupChoicesPairNewestFirstSkippingDeletedArchives) {
    const std::vector<std::string> archives = {"/b/1.QBK", "/b/2.QBK", "/b/3.QBK"};
    const std::vector<std::string> structures = {"/s/A.Q7B", "/s/B.Q7B", "/s/C.Q7B"};
    const std::vector<std::string> datas = {"/s/A.Q7D", "/s/B.Q7D", "/s/C.Q7D"};
    const std::set<std::string> present = {"/b/1.QBK", "/b/3.QBK"};  // the second-newest is gone
    const auto choices =
        PairBackupChoices(archives, structures, datas, [&](const std::string& p) { return present.count(p) > 0; });
    ASSERT_EQ(choices.size(), 2u);
    EXPECT_EQ(choices[0].archivePath, "/b/3.QBK");
    EXPECT_EQ(choices[0].structurePath, "/s/C.Q7B");
    EXPECT_EQ(choices[0].dataPath, "/s/C.Q7D");
    EXPECT_EQ(choices[1].archivePath, "/b/1.QBK");
    EXPECT_EQ(choices[1].structurePath, "/s/B.Q7B");
    EXPECT_EQ(choices[1].archiveName, "1.QBK");
    const auto fewer = PairBackupChoices(archives, {"/s/A.Q7B"}, {}, [](const std::string&) { return true; });
    ASSERT_EQ(fewer.size(), 3u);
    EXPECT_EQ(fewer[0].structurePath, "/s/A.Q7B");
    EXPECT_TRUE(fewer[0].dataPath.empty());
    EXPECT_TRUE(fewer[2].structurePath.empty());
}

TEST(OpenDatabaseDialog, AcceptanceByChoice) {
    TempFolder temp("opendialogaccept");
    ASSERT_TRUE(temp.Ok());
    const std::string existing = temp.Join("Base.Q7B");
    ASSERT_TRUE(WriteWholeFile(existing, std::string("x")));
    const struct {
        int32_t choice;
        std::string structure, chosen, typed;
        bool accepted;
        std::string result;
        uint8_t mode;
    } cases[] = {
        {0, "", "", "", false, "", 9},
        {0, temp.Join("missing.Q7B"), "", "", false, "", 9},
        {0, existing, "", "", true, existing, 0},
        {1, "", "/d/" + std::string(30, 'n') + ".Q7B", "", true, "/d/" + std::string(26, 'n') + ".Q7B", 1},
        {1, "", "", "", false, "", 9},
        {2, "", "", "/typed/Base.Q7B", true, "/typed/Base.Q7B", 0},
        {7, existing, "", "", false, "", 9},
    };
    for (const auto& c : cases) {
        std::string result;
        uint8_t mode = 9;
        EXPECT_EQ(AcceptDatabaseChoice(c.choice, c.structure, c.chosen, c.typed, &result, &mode), c.accepted)
            << c.choice << " " << c.structure;
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(mode, c.mode);
    }
}

}  // namespace
