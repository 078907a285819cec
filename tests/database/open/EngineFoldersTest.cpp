// The engine's folders on disk: the program's folder and its sub-folders,
// the data folder in a scratch XDG_DATA_HOME with a real "_alias.lnk"
// shortcut, the structure's folder and the per-user resources of a real
// structure file.
#include "database/open/EngineFolders.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "engine/core/EngineSecurityHooks.h"
#include "engine/core/EngineUtilities.h"
#include "engine/resources/PseudoResManager.h"
#include "platform/toolbox/FourCharCode.h"
#include "platform/toolbox/Resources.h"
#include "tests/support/FreshEachTest.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/StringLists.h"
#include "tests/support/TempFolder.h"
#include "toolbox/files/VFolder.h"

namespace {

// The data folder, once chosen, is remembered for the whole process. Without this reset a test
// would get the folder that an earlier one chose under other environment variables.
const bool kFreshFolders = test_support::ResetBeforeEachTest({&ResetEngineFolders});

// Answers an empty string for a null folder or a path that cannot be had. Trailing slashes are cut
// so that the result compares equal to joined paths, but a lone "/" is kept.
std::string FolderPath(VFolder* folder) {
    char native[4096] = {};
    if (folder == nullptr || !folder->GetNativePath(native, sizeof native)) return std::string();
    std::string path = native;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// Answers the folder's path and frees it; empty for none.
std::string TakeFolderPath(VFolder* folder) {
    // The path is copied out before the folder is deleted. A null folder passes through both steps
    // and gives an empty string.
    std::string path = FolderPath(folder);
    delete folder;
    return path;
}

std::string ProgramFolderPath() {
    char self[PATH_MAX] = {};
    // readlink writes no terminator, so the string is built from the count it returns. On failure
    // the count is negative and the answer is empty.
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    std::string program(self, n > 0 ? size_t(n) : 0);
    return program.substr(0, program.rfind('/'));
}

bool IsFolder(const std::string& path) { return std::filesystem::is_directory(path); }

TEST(EngineFoldersTest, PluginsBesideTheProgramAreMadeOnlyWhenAsked) {
    const std::string plugins = ProgramFolderPath() + "/Plugins";
    // This folder lies beside the test program and not in a scratch folder, so one left by an
    // earlier run would break the checks for null below.
    std::filesystem::remove_all(plugins);
    EXPECT_EQ(GetEngineFolder(21, false), nullptr);
    EXPECT_EQ(GetEngineFolder(23, false), nullptr);
    EXPECT_FALSE(IsFolder(plugins));

    // Kind 21 is the Plugins folder and kind 23 its Cache. Kind 22 answers the same path as 21,
    // here without asking for creation since the folder now exists.
    EXPECT_EQ(TakeFolderPath(GetEngineFolder(21, true)), plugins);
    EXPECT_TRUE(IsFolder(plugins));
    EXPECT_EQ(TakeFolderPath(GetEngineFolder(22, false)), plugins);
    EXPECT_EQ(TakeFolderPath(GetEngineFolder(23, true)), plugins + "/Cache");
    std::filesystem::remove_all(plugins);

    EXPECT_EQ(TakeFolderPath(GetEngineFolder(0, false)), ProgramFolderPath());
    EXPECT_EQ(TakeFolderPath(GetEngineFolder(1, false)), ProgramFolderPath());
    // Creation is asked for here, so null means that the kind has no folder at all, not that the
    // folder is merely absent.
    for (int16_t none : {4, 7, 8, 11, 12, 17, 28, -1}) EXPECT_EQ(GetEngineFolder(none, true), nullptr) << none;
    // Without a structure or a log file, their folders and all below are none.
    for (int16_t kind : {2, 3, 9, 10, 18, 19, 20, 24, 25}) EXPECT_EQ(GetEngineFolder(kind, true), nullptr) << kind;
}

TEST(EngineFoldersTest, TheExtensionsFolderIsTheOneTheEngineUtilitiesName) {
    const std::string extensions = ProgramFolderPath() + "/Q7 Extensions";
    // Remembered so that the clean-up at the end removes the folder only if this test made it.
    const bool existed = IsFolder(extensions);
    std::string fromUtilities;
    ASSERT_TRUE(GetExtensionsFolderPath(&fromUtilities));
    // The utilities answer the path with a closing slash, while TakeFolderPath has cut it off.
    EXPECT_EQ(fromUtilities, extensions + "/");
    VFolder* folder = GetEngineFolder(6, true);
    EXPECT_EQ(TakeFolderPath(folder), extensions);
    EXPECT_EQ(TakeFolderPath(GetEngineFolder(13, true)), extensions + "/Components");
    if (!existed) std::filesystem::remove_all(extensions);
}

// Points both XDG variables at scratch folders, so the user's real data folders are neither read
// nor changed. The folders are declared before the variables: they exist when the variables are
// set and are destroyed after them.
class EngineDataFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fUserBase.Ok());
        ASSERT_TRUE(fSharedBase.Ok());
    }
    std::string User(const std::string& name) const { return fUserBase.Join(name); }
    TempFolder fUserBase{"xdgdata"};
    TempFolder fSharedBase{"xdgshared"};
    ScopedEnvironment fData{"XDG_DATA_HOME", fUserBase.Path().c_str()};
    ScopedEnvironment fDirs{"XDG_DATA_DIRS", fSharedBase.Path().c_str()};
};

TEST_F(EngineDataFolderTest, TheAliasShortcutRedirectsTheDataFolderAndItsSubFolders) {
    TempFolder elsewhere("q7target");
    ASSERT_TRUE(elsewhere.Ok());
    // A symbolic link stands for the shortcut. It lies in the base folder, beside the place where
    // Q7 itself would be.
    ASSERT_EQ(::symlink(elsewhere.Path().c_str(), User("Q7_alias.lnk").c_str()), 0);

    EXPECT_EQ(TakeFolderPath(GetEngineFolder(5, false)), elsewhere.Path());
    EXPECT_FALSE(IsUsingSharedDataFolder());
    EXPECT_EQ(TakeFolderPath(GetEngineFolder(14, true)), elsewhere.Join("Network"));
    EXPECT_EQ(TakeFolderPath(GetEngineFolder(15, true)), elsewhere.Join("Favorite Servers"));
    EXPECT_EQ(TakeFolderPath(GetEngineFolder(27, true)), elsewhere.Join("Licenses"));
    EXPECT_TRUE(IsFolder(elsewhere.Join("Network")));
    EXPECT_FALSE(IsFolder(User("Q7")));  // nothing was made in the base
}

TEST_F(EngineDataFolderTest, WithoutAShortcutTheEngineFolderIsMadeInTheUsersBase) {
    // With neither a shortcut nor a folder there is nothing to answer unless the second argument
    // allows creation.
    EXPECT_EQ(ResolveEngineDataFolder(false, false), nullptr);
    EXPECT_EQ(TakeFolderPath(ResolveEngineDataFolder(false, true)), User("Q7"));
    // A dangling shortcut leads to its target only when creation was asked.
    ASSERT_EQ(::symlink("moved/away", User("Q7_alias.lnk").c_str()), 0);
    // The Q7 folder made a few lines above is the fallback while the link's target is missing. The
    // target is relative, so it counts from the folder holding the link, the user's base.
    EXPECT_EQ(TakeFolderPath(ResolveEngineDataFolder(false, false)), User("Q7"));
    EXPECT_EQ(TakeFolderPath(ResolveEngineDataFolder(false, true)), User("moved/away"));

    // The choice is remembered for the run, whatever changes afterwards.
    EXPECT_EQ(TakeFolderPath(GetEngineFolder(5, true)), User("moved/away"));
    std::filesystem::remove(User("Q7_alias.lnk"));
    EXPECT_EQ(TakeFolderPath(GetEngineFolder(5, true)), User("moved/away"));
    // Forgetting the choice makes the next call look at the disk again, where the shortcut is now
    // gone and Q7 remains.
    ResetEngineFolders();
    EXPECT_EQ(TakeFolderPath(GetEngineFolder(5, true)), User("Q7"));
}

TEST_F(EngineDataFolderTest, TheChoiceWithoutRequiredItemsFallsBackToTheSharedFolder) {
    // The user's folder lacks the licences sub-folder; the shared one has it.
    ASSERT_TRUE(std::filesystem::create_directories(User("Q7")));
    ASSERT_TRUE(std::filesystem::create_directories(fSharedBase.Join("Q7/Licenses")));
    // Resolving alone still answers the user's folder. The check for required items is a separate
    // step, and true as its second argument lets the missing Licenses folder pass.
    VFolder* user = ResolveEngineDataFolder(false, false);
    EXPECT_FALSE(IsUsableEngineDataFolder(user, false));
    EXPECT_TRUE(IsUsableEngineDataFolder(user, true));
    delete user;
    EXPECT_EQ(TakeFolderPath(ChooseEngineDataFolder(false, false)), fSharedBase.Join("Q7"));
    EXPECT_TRUE(IsUsingSharedDataFolder());

    // Once the user's folder holds it too, a new run takes the user's.
    ResetEngineFolders();
    ASSERT_TRUE(std::filesystem::create_directories(User("Q7/Licenses")));
    EXPECT_EQ(TakeFolderPath(ChooseEngineDataFolder(false, false)), User("Q7"));
    EXPECT_FALSE(IsUsingSharedDataFolder());
}

TEST_F(EngineDataFolderTest, AReadOnlyUserFolderIsMadeWritableWhenChosen) {
    ASSERT_TRUE(std::filesystem::create_directories(User("Q7")));
    // Mode 0500 lets the owner read and enter the folder but not write to it.
    ASSERT_EQ(::chmod(User("Q7").c_str(), 0500), 0);
    EXPECT_EQ(TakeFolderPath(ChooseEngineDataFolder(true, false)), User("Q7"));
    struct stat info {};
    ASSERT_EQ(::stat(User("Q7").c_str(), &info), 0);
    // The mode bit is checked instead of a trial write, which would succeed for root even on a
    // folder without write permission.
    EXPECT_NE(info.st_mode & S_IWUSR, 0u);
}

// Gives the engine a real structure file in a scratch folder. The manager must be running before
// the file is created, and the file must be found by its reference before it can be set as the
// structure.
class StructureFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fFolder.Ok());
        InitPseudoResManager();
        fRef = PseudoCreateResFileAt(fFolder.Join("Base.Q7B").c_str(), mac::FourCharCode("BAS5"),
                                     mac::FourCharCode("Q7>6"));
        ASSERT_GT(fRef, 0);
        SetStructureFile(FindPseudoFileByRef(fRef));
    }
    void TearDown() override {
        // Cleared before the shutdown, so the engine never holds a pointer to a file object of a
        // manager that has ended.
        SetStructureFile(nullptr);
        ShutdownPseudoResManager();
    }
    TempFolder fFolder{"structfolder"};
    int16_t fRef = 0;
};

TEST_F(StructureFolderTest, KindsBelowTheStructureFolderAndTheDefaultFolderForNames) {
    EXPECT_EQ(TakeFolderPath(GetEngineFolder(3, false)), fFolder.Path());
    EXPECT_EQ(GetEngineFolder(18, false), nullptr);
    // One call makes both missing levels, Plugins and the Cache inside it.
    EXPECT_EQ(TakeFolderPath(GetEngineFolder(20, true)), fFolder.Join("Plugins/Cache"));
    EXPECT_EQ(TakeFolderPath(GetEngineFolder(9, true)), fFolder.Join("WinQ7X"));
    EXPECT_EQ(TakeFolderPath(GetEngineFolder(10, true)), fFolder.Join("MacQ7X"));
    EXPECT_EQ(TakeFolderPath(GetEngineFolder(25, true)), fFolder.Join("Extras/Cache"));

    const mac::FSSpec& fileSpec = FindPseudoFileByRef(fRef)->GetFileSpec();
    const struct {
        const char* name;
        bool structure;
    } cases[] = {{"", true}, {"notes.txt", true}, {"sub/notes.txt", true}, {"a:b", true}, {"/tmp/notes.txt", false}};
    for (const auto& c : cases) {
        // A Pascal string: the first byte is the length and the text follows, so "notes.txt" is
        // stored as 9 and then its nine characters.
        uint8_t name[256] = {uint8_t(std::strlen(c.name))};
        std::memcpy(name + 1, c.name, name[0]);
        // Neither result starts at 0, so the zeros expected for the absolute path must really have
        // been written by the call.
        int16_t volume = 99;
        int32_t directory = 99;
        GetDefaultFolderForName(name, &volume, &directory);
        // Only the name starting with a slash gets 0 for both. The empty, the relative and the
        // colon names get the volume and directory of the structure file.
        EXPECT_EQ(volume, c.structure ? fileSpec.vRefNum : 0) << c.name;
        EXPECT_EQ(directory, c.structure ? fileSpec.parID : 0) << c.name;
    }
}

// The hook is a plain function pointer that can carry no state, so the user's number is passed
// through this global.
int16_t gTestUser = 0;
int16_t TestCurrentUser() { return gTestUser; }

TEST_F(StructureFolderTest, PerUserResourcesAreKeptUnderTheUsersNumber) {
    const uint32_t type = mac::FourCharCode("UPos");
    EXPECT_EQ(GetCurrentUserResource(type), 0u);
    ASSERT_EQ(SetCurrentUserPair(type, 10, -20), 0);  // no user: id 1
    EngineSecurityHooks security;
    security.currentUserId = &TestCurrentUser;
    SetEngineSecurityHooks(security);
    gTestUser = 5;
    ASSERT_EQ(SetCurrentUserPair(type, 7, 8), 0);
    ASSERT_EQ(SetCurrentUserPair(type, 70, 80), 0);  // written over, not added

    Handle five = GetCurrentUserResource(type);
    ASSERT_NE(five, 0u);
    // Two 32-bit numbers make the eight bytes, copied out with memcpy below.
    ASSERT_EQ(mac::GetHandleSize(five), 8);
    int32_t pair[2];
    std::memcpy(pair, mac::HandleData(five), 8);
    EXPECT_EQ(pair[0], 70);
    EXPECT_EQ(pair[1], 80);
    // Back to user 0, which finds the pair stored before any hook was set: user 5's writes went to
    // another resource.
    gTestUser = 0;
    Handle one = GetCurrentUserResource(type);
    ASSERT_NE(one, 0u);
    std::memcpy(pair, mac::HandleData(one), 8);
    EXPECT_EQ(pair[0], 10);
    EXPECT_EQ(pair[1], -20);
    // One resource for user 5 and one for id 1. Had the pair 70, 80 been added instead of written
    // over, there would be three.
    EXPECT_EQ(PseudoCount1Resources(type, true), 2);
    // The hooks outlive the test, so the defaults are put back for those that follow.
    SetEngineSecurityHooks(EngineSecurityHooks());
}

TEST(EngineFolderNamesTest, AnItemOfTheNameListRenamesTheFolder) {
    TempFolder folder("foldernames");
    ASSERT_TRUE(folder.Ok());
    const std::string path = folder.Join("names.RSR");
    mac::CreateResourceFile(path);
    const int16_t ref = mac::OpenResourceFile(path);
    ASSERT_GT(ref, 0);
    // Items of a string list count from 1: "My Extensions" is the fifth and "../Q7" the tenth. The
    // empty strings only hold the places between them.
    const auto body = test_support::StringListBytes({"", "", "", "", "My Extensions", "", "", "", "", "../Q7"});
    Handle h = 0;
    ASSERT_EQ(mac::PtrToHand(body.data(), &h, int32_t(body.size())), mac::noErr);
    // A length byte of 0 is an empty Pascal string, so the resource is added without a name.
    uint8_t noName[1] = {0};
    mac::AddResourceToFile(h, mac::FourCharCode("STR#"), kEngineFolderNameList, noName);
    EXPECT_EQ(EngineFolderName(kExtensionsFolderNameItem, kExtensionsFolderName), "My Extensions");
    // A name that is not a plain name is not taken.
    EXPECT_EQ(EngineFolderName(kEngineDataFolderItem, "Q7"), "Q7");
    EXPECT_EQ(EngineFolderName(kNetworkFolderItem, "Network"), "Network");
    std::string extensions;
    ASSERT_TRUE(GetExtensionsFolderPath(&extensions));
    // The renamed folder also shows in the full path, so the utilities take the name from the same
    // list.
    EXPECT_EQ(extensions, ProgramFolderPath() + "/My Extensions/");
    mac::CloseResourceFile(ref);
}

}  // namespace
