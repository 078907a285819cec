// Archive names: the set and part numbers in their brackets, segment names
// of main and log archives, and the deletion of one set that never touches
// another database's files or another kind of file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "backup/names/ArchiveNames.h"
#include "tests/support/TempFolder.h"

namespace {

using backup::BackupSettings;

TEST(ArchiveNamesTest, NamesOfSetsPartsAndLogFiles) {
    BackupSettings s;
    s.destinationFolder = "/d/";
    const std::string data = "/x/Base.Q7D";
    EXPECT_EQ(backup::MakeArchiveName(s, data), "/d/Base[0001].QBK");
    EXPECT_EQ(backup::MakeLogArchiveName(s, data, 1, false), "/d/Base[0000].QBL");
    s.currentBackupSet = 7;
    EXPECT_EQ(backup::MakeLogArchiveName(s, data, 2, false), "/d/Base[0007-0002].QBL");
    EXPECT_EQ(backup::MakeLogArchiveName(s, data, 3, true), "Base[0007-0003].Q7L");
    s.currentBackupSet = 12345;
    EXPECT_EQ(backup::MakeArchiveName(s, data), "/d/Base[12346].QBK");
    EXPECT_EQ(backup::ArchiveBaseName("/x/a.b.Q7D"), "a.b");
    EXPECT_EQ(backup::ArchiveBaseName("/x/plain"), "plain");
    EXPECT_TRUE(backup::IsArchiveName("/d/Base[0001].QBK"));
    EXPECT_FALSE(backup::IsArchiveName("/d/Base[0001].QBL"));
}

TEST(ArchiveNamesTest, SegmentNamesAndStripping) {
    std::string out;
    std::string first = "/d/Base[0012]";
    backup::MakeSegmentName(first, first, ".QBK", out, 2, true);
    EXPECT_EQ(out, "/d/Base[0012-0002].QBK");
    backup::MakeSegmentName(first, first, ".QBK", out, 1, true);
    EXPECT_EQ(out, "/d/Base[0012-0001].QBK");
    backup::MakeSegmentName(first, first, ".QBK", out, 1, false);
    EXPECT_EQ(out, "/d/Base[0012].QBK");
    std::string log = "/d/Base[0007-0002]";
    backup::MakeSegmentName(log, log, ".QBL", out, 3, true);
    EXPECT_EQ(out, "/d/Base[0007-0002-S0003].QBL");

    struct StripCase {
        std::string name, tail, stripped;
    };
    const StripCase strips[] = {
        {"/d/Base[0012-0002]", ".QBK", "/d/Base[0012]"},
        {"/d/Base[0012]", ".QBK", "/d/Base[0012]"},
        {"/d/Base[0007-0002-S0003]", ".QBL", "/d/Base[0007-0002]"},
        {"/d/Base[0007-0002]", ".QBL", "/d/Base[0007-0002]"},  // a log part stays whole
        {"/d[1-2]/Base", ".QBK", "/d[1-2]/Base"},              // brackets of a folder are not a suffix
    };
    for (const StripCase& c : strips) {
        std::string name = c.name;
        backup::MakeSegmentName(name, name, c.tail, out, 0, false);
        EXPECT_EQ(name, c.stripped) << c.name;
    }
}

TEST(ArchiveNamesTest, DeletingASetTakesItsArchivesAndLogArchivesOnly) {
    TempFolder folder("archive-names");
    ASSERT_TRUE(folder.Ok());
    const char* files[] = {"Base[0005].QBK",      "Base[0005-0002].QBK", "Base[0004].QBL",  "Base[0004-0002].QBL",
                           "Base[0005].Q7L",      "MyBase[0005].QBK",    "Base[00050].QBK", "Base[0006].QBK",
                           "base[0004-0002-S0002].qbl"};
    for (const char* name : files) std::ofstream(folder.Join(name)) << "x";
    std::filesystem::create_directory(folder.Join("Base[0005]-folder.QBK"));
    BackupSettings s;
    s.destinationFolder = folder.Path() + "/";
    std::vector<std::string> archives, logs;
    EXPECT_EQ(backup::DeleteArchiveSet(s, "/x/Base.Q7D", 5, &archives, &logs), 0);
    std::sort(archives.begin(), archives.end());
    std::sort(logs.begin(), logs.end());
    EXPECT_EQ(archives, (std::vector<std::string>{"base[0005-0002].qbk", "base[0005].qbk"}));
    EXPECT_EQ(logs, (std::vector<std::string>{"base[0004-0002-s0002].qbl", "base[0004-0002].qbl", "base[0004].qbl"}));
    for (const char* kept : {"Base[0005].Q7L", "MyBase[0005].QBK", "Base[00050].QBK", "Base[0006].QBK"})
        EXPECT_TRUE(std::filesystem::exists(folder.Join(kept))) << kept;
    EXPECT_TRUE(std::filesystem::exists(folder.Join("Base[0005]-folder.QBK")));

    // With 3 sets kept and set 2 the last, the oldest is set 0: nothing.
    s.currentBackupSet = 2;
    s.setNumber = 3;
    EXPECT_EQ(backup::DeleteOldestKeptSet(s, "/x/Base.Q7D", &archives, &logs), 0);
    EXPECT_TRUE(archives.empty());
}

}  // namespace
