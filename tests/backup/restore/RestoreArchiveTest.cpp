// Restoring a real archive: into "<archive>-Restore" by default or the
// folder chosen, nothing when the question is cancelled; over a data
// file's segments, each old one and the redo file set aside under unique
// names, and nothing changed when the archive lacks a segment.
#include "backup/restore/RestoreArchive.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/PathText.h"
#include "tests/support/TempFolder.h"
#include "toolbox/streams/archive/VFileFolderStream.h"

namespace {

using test_support::Text;

std::string gChosen;
bool gAnswer = true;

TEST(RestoreArchive, DefaultFolderDropsTheExtension) {
    const struct {
        const char* archive;
        const char* folder;
    } cases[] = {{"/b/Clinic.QBK", "/b/Clinic-Restore"},
                 {"/b/Clinic", "/b/Clinic-Restore"},
                 {"/b.d/Clinic", "/b.d/Clinic-Restore"},
                 {"/b/.hidden", "/b/.hidden-Restore"}};
    for (const auto& c : cases) EXPECT_EQ(backup::DefaultRestoreFolder(c.archive), c.folder) << c.archive;
}

TEST(RestoreArchive, RestoresIntoTheFolderOfItsOwnOrTheChosenOne) {
    TempFolder temp("restorearchive");
    ASSERT_TRUE(temp.Ok());
    std::filesystem::create_directories(temp.Join("src/Clinic"));
    ASSERT_TRUE(WriteWholeFile(temp.Join("src/Clinic/Clinic.Q7B"), std::string("structure")));
    VFileFolderStream packer;
    packer.SetCompression(0);
    VText folder = Text(temp.Join("src/Clinic"));
    ASSERT_EQ(packer.AddFolder(folder), 0);
    ASSERT_EQ(packer.SetArchivePath(Text(temp.Join("Clinic.QBK"))), 0);
    ASSERT_EQ(packer.Pack(), 0);
    VText first;
    packer.GetFirstPath(first);
    const std::string archive = test_support::Native(first);
    ASSERT_TRUE(std::filesystem::exists(archive));

    std::string destination;
    ASSERT_EQ(backup::RestoreArchive(archive, &destination), 0);
    EXPECT_EQ(destination, backup::DefaultRestoreFolder(archive));
    bool found = false;
    for (const auto& e : std::filesystem::recursive_directory_iterator(destination))
        if (e.path().filename() == "Clinic.Q7B") found = ReadWholeFile(e.path().string()) == "structure";
    EXPECT_TRUE(found);

    backup::RestoreHooks hooks;
    hooks.chooseDestination = [](std::string* chosen) {
        if (gAnswer) *chosen = gChosen;
        return gAnswer;
    };
    backup::SetRestoreHooks(hooks);
    gChosen = temp.Join("elsewhere");
    ASSERT_EQ(backup::RestoreArchive(archive, &destination), 0);
    EXPECT_EQ(destination, gChosen);
    gAnswer = false;
    destination.clear();
    EXPECT_EQ(backup::RestoreArchive(archive, &destination), backup::kRestoreCancelled);
    EXPECT_TRUE(destination.empty());
    backup::SetRestoreHooks({});
}

}  // namespace

namespace restore_segments_test {

using test_support::Native;
using test_support::Text;

// An archive of the given segment files under their entry names.
std::string SegmentArchive(TempFolder& temp, const std::vector<std::string>& files) {
    VFileFolderStream packer;
    packer.SetCompression(0);
    for (size_t n = 0; n < files.size(); ++n) {
        char tag[16];
        std::snprintf(tag, sizeof tag, "Data-%4d", int(n + 1));
        packer.AddItem(new VFile(Text(files[n])), nullptr, Text(tag));
    }
    packer.SetArchivePath(Text(temp.Join("Clinic[0001].QBK")));
    if (packer.Pack() != 0) return {};
    VText first;
    packer.GetFirstPath(first);
    return Native(first);
}

TEST(RestoreSegments, EverySegmentIsReplacedAndTheOldOnesAndTheRedoFileSetAside) {
    TempFolder temp("restoresegments");
    ASSERT_TRUE(temp.Ok());
    std::filesystem::create_directories(temp.Join("old"));
    std::filesystem::create_directories(temp.Join("db"));
    const std::vector<std::string> saved = {temp.Join("old/Clinic.Q7D"), temp.Join("old/Clinic.Q7D2")};
    ASSERT_TRUE(WriteWholeFile(saved[0], std::string("first backed up")));
    ASSERT_TRUE(WriteWholeFile(saved[1], std::string("second backed up")));
    const std::string archive = SegmentArchive(temp, saved);
    ASSERT_FALSE(archive.empty());
    const std::vector<std::string> segments = {temp.Join("db/Clinic.Q7D"), temp.Join("db/Clinic.Q7D2")};
    ASSERT_TRUE(WriteWholeFile(segments[0], std::string("first now")));
    ASSERT_TRUE(WriteWholeFile(segments[1], std::string("second now")));
    ASSERT_TRUE(WriteWholeFile(temp.Join("db/Clinic.Q7W"), std::string("redo")));
    std::vector<std::string> aside;
    ASSERT_EQ(backup::RestoreSegmentsOver(archive, segments, false, &aside), 0);
    EXPECT_EQ(ReadWholeFile(segments[0]), "first backed up");
    EXPECT_EQ(ReadWholeFile(segments[1]), "second backed up");
    EXPECT_FALSE(std::filesystem::exists(temp.Join("db/Clinic.Q7W")));
    ASSERT_EQ(aside.size(), 3u);
    EXPECT_EQ(ReadWholeFile(aside[0]), "first now");
    EXPECT_EQ(ReadWholeFile(aside[1]), "second now");
    // Done again in the same second: the earlier copies stay.
    ASSERT_EQ(backup::RestoreSegmentsOver(archive, segments, false, &aside), 0);
    EXPECT_EQ(ReadWholeFile(aside[0]), "first now");
    size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(temp.Join("db"))) files += e.is_regular_file();
    EXPECT_EQ(files, 2u + aside.size());
}

TEST(RestoreSegments, AnArchiveLackingASegmentChangesNothing) {
    TempFolder temp("restoresegments");
    ASSERT_TRUE(temp.Ok());
    std::filesystem::create_directories(temp.Join("db"));
    ASSERT_TRUE(WriteWholeFile(temp.Join("one"), std::string("backed up")));
    const std::string archive = SegmentArchive(temp, {temp.Join("one")});
    const std::vector<std::string> segments = {temp.Join("db/Clinic.Q7D"), temp.Join("db/Clinic.Q7D2")};
    ASSERT_TRUE(WriteWholeFile(segments[0], std::string("first now")));
    ASSERT_TRUE(WriteWholeFile(segments[1], std::string("second now")));
    EXPECT_EQ(backup::RestoreSegmentsOver(archive, segments, false, nullptr), backup::kRestoreNoArchive);
    EXPECT_EQ(ReadWholeFile(segments[0]), "first now");
    EXPECT_EQ(ReadWholeFile(segments[1]), "second now");
    size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(temp.Join("db"))) files += e.exists() ? 1 : 0;
    EXPECT_EQ(files, 2u);
}

}  // namespace restore_segments_test
