// Restoring a real archive: into "<archive>-Restore" by default or the
// folder chosen, nothing when the question is cancelled.
#include "backup/restore/RestoreArchive.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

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
