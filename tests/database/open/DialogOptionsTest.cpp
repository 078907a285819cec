// The open dialog's two options kept as one-byte 'bprf' resources of the
// preferences resource file, and the older recent list moved from it into
// the open-database preference file once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database/open/OpenDatabaseForm.h"
#include "engine/core/ResourceValues.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"
#include "tests/support/TempFolder.h"

namespace {

using namespace openfolders;

std::vector<std::vector<uint8_t>> gImported;
bool gListFileExists = false;
bool gKeep = true;

class DialogOptionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        mac::CreateResourceFile(path);
        SetPrefsFile(path, [](std::string_view p) { return mac::OpenResourceFile(p); });
        gImported.clear();
        gListFileExists = false;
        gKeep = true;
        OpenDialogHooks hooks;
        hooks.recentListFileExists = [] { return gListFileExists; };
        hooks.importRecentList = [](std::span<const uint8_t> bytes) {
            gImported.emplace_back(bytes.begin(), bytes.end());
            return gKeep;
        };
        SetOpenDialogHooks(hooks);
    }
    void TearDown() override {
        SetOpenDialogHooks({});
        ResetResourceValues();
    }

    // The resource's bytes and name as a fresh opening of the file finds them.
    bool Stored(uint32_t type, int16_t id, std::vector<uint8_t>* bytes, std::string* name = nullptr) {
        const int16_t ref = mac::OpenResourceFile(path);
        if (ref == mac::kNoResFile) return false;
        const int16_t former = mac::CurResFile();
        mac::UseResFile(ref);
        const Handle h = mac::GetResourceFromCurrentFile(type, id);
        if (h != 0) {
            bytes->assign(mac::HandleData(h), mac::HandleData(h) + mac::GetHandleSize(h));
            uint8_t pname[256] = {};
            int16_t found = 0;
            mac::ResType kind = 0;
            mac::GetResourceInfo(h, &found, &kind, pname);
            if (name) name->assign(reinterpret_cast<const char*>(pname + 1), pname[0]);
        }
        mac::UseResFile(former);
        mac::CloseResourceFile(ref);
        return h != 0;
    }
    void AddOldList(const std::vector<uint8_t>& bytes) {
        const int16_t ref = mac::OpenResourceFile(path);
        ASSERT_NE(ref, mac::kNoResFile);
        const int16_t former = mac::CurResFile();
        mac::UseResFile(ref);
        Handle h = 0;
        mac::PtrToHand(bytes.data(), &h, int32_t(bytes.size()));
        mac::AddResourceToFile(h, kOldRecentListType, kOldRecentListId, nullptr);
        mac::UseResFile(former);
        mac::CloseResourceFile(ref);
    }

    TempFolder folder{"dialogoptions"};
    std::string path = folder.Join("prefs.rsrc");
};

// A missing option is added with its name and the default; a written one is
// what a later reading (in a later run) answers.
TEST_F(DialogOptionsTest, OptionsAreKeptInThePreferencesFile) {
    EXPECT_EQ(ReadDialogOption(kCreateFolderOption, 1), 1);
    std::vector<uint8_t> bytes;
    std::string name;
    ASSERT_TRUE(Stored(kOptionType, kCreateFolderOption, &bytes, &name));
    EXPECT_EQ(bytes, std::vector<uint8_t>{1});
    EXPECT_EQ(name, "CreateFolder");
    WriteDialogOption(kDefaultBackupOption, 0);
    ASSERT_TRUE(Stored(kOptionType, kDefaultBackupOption, &bytes, &name));
    EXPECT_EQ(bytes, std::vector<uint8_t>{0});
    EXPECT_EQ(name, "SetDefaultBackupPolicy");
    ResetResourceValues();
    SetPrefsFile(path, [](std::string_view p) { return mac::OpenResourceFile(p); });
    EXPECT_EQ(ReadDialogOption(kDefaultBackupOption, 1), 0);
    EXPECT_EQ(ReadDialogOption(kCreateFolderOption, 0), 1);
    EXPECT_EQ(PrefsFileUseCount(), 0);
}

TEST_F(DialogOptionsTest, WithoutAPreferencesFileTheDefaultHolds) {
    SetPrefsFile("", nullptr);
    EXPECT_EQ(ReadDialogOption(kCreateFolderOption, 1), 1);
    WriteDialogOption(kCreateFolderOption, 0);
    EXPECT_EQ(ReadDialogOption(kCreateFolderOption, 1), 1);
}

// The older list is handed over once, then gone; it stays while the new
// file could not be made, and nothing is read once that file exists.
TEST_F(DialogOptionsTest, TheOlderRecentListMovesOnce) {
    const std::vector<uint8_t> old = {0, 2, 3, '/', 'a', 'b', 2, '/', 'c'};
    AddOldList(old);
    gKeep = false;
    ImportOldRecentList();
    ASSERT_EQ(gImported.size(), 1u);
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(Stored(kOldRecentListType, kOldRecentListId, &bytes)) << "kept while the new file is not made";
    gKeep = true;
    ImportOldRecentList();
    ASSERT_EQ(gImported.size(), 2u);
    EXPECT_EQ(gImported[1], old);
    EXPECT_FALSE(Stored(kOldRecentListType, kOldRecentListId, &bytes));
    AddOldList(old);
    gListFileExists = true;
    ImportOldRecentList();
    EXPECT_EQ(gImported.size(), 2u);
    EXPECT_TRUE(Stored(kOldRecentListType, kOldRecentListId, &bytes));
    EXPECT_EQ(PrefsFileUseCount(), 0);
}

}  // namespace
