// The plug-in walk: bundles with an ELF library and a resource file, the
// order and the rules of the folders (database folders only when allowed,
// links that lead out refused), duplicates and conflicts, libraries that
// are not plug-ins, and what initialisation makes of the loaded ones.
#include "database/packages/PluginLoader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "database/packages/PackageTable.h"
#include "engine/resources/PseudoResManager.h"
#include "platform/toolbox/FourCharCode.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"
#include "tests/support/BuildTree.h"
#include "tests/support/PascalStrings.h"
#include "tests/support/StringLists.h"
#include "tests/support/TempFolder.h"
#include "toolbox/system/VLibrary.h"

using namespace packages;
namespace fs = std::filesystem;

namespace {

std::string gApp, gDatabase;
std::vector<std::pair<int16_t, int32_t>> gAlerts;  // item, error

std::string Folder(int16_t kind) {
    if (kind == kApplicationPluginsKind) return gApp;
    if (kind == kDatabasePluginsKind) return gDatabase;
    return {};
}

void AddResource(mac::ResType type, int16_t id, const std::vector<uint8_t>& bytes, const std::string& name = "") {
    Handle h = 0;
    mac::PtrToHand(bytes.data(), &h, int32_t(bytes.size()));
    const auto pname = test_support::Pascal(name);
    mac::AddResourceToFile(h, type, id, name.empty() ? nullptr : pname.data());
}

// A plug-in's resource file: 'QBNX' id with its name and command list.
void WritePluginResources(const std::string& path, int16_t id, const std::string& name,
                          const std::vector<std::string>& commands) {
    mac::CreateResourceFile(path);
    const int16_t saved = mac::CurResFile();
    const int16_t ref = mac::OpenResourceFile(path);
    ASSERT_NE(ref, -1);
    mac::UseResFile(ref);
    std::vector<uint8_t> qbnx(10, 0);
    const uint16_t list = uint16_t(id);
    std::memcpy(qbnx.data() + 8, &list, 2);
    AddResource(mac::FourCharCode("QBNX"), id, qbnx, name);
    AddResource(mac::FourCharCode("STR#"), id, test_support::StringListBytes(commands));
    mac::CloseResourceFile(ref);
    mac::UseResFile(saved);
}

// A bundle folder/<name>.bundle with Contents/Linux/<name>.q7x (a copy of
// library, named from the build folder) and .rsr.
std::string MakeBundle(const std::string& folder, const std::string& name, const char* library, int16_t id,
                       const std::vector<std::string>& commands = {"Cmd(&L)"}) {
    const std::string bundle = folder + "/" + name + ".bundle";
    const std::string contents = bundle + "/Contents/Linux";
    fs::create_directories(contents);
    fs::copy_file(test_support::InBuild(library), contents + "/" + name + ".q7x", fs::copy_options::overwrite_existing);
    WritePluginResources(contents + "/" + name + ".rsr", id, name, commands);
    return bundle;
}

class PluginLoaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fRoot.Ok());
        gApp = fRoot.Join("App/Plugins");
        gDatabase = fRoot.Join("Base/Plugins");
        fs::create_directories(gApp);
        fs::create_directories(gDatabase);
        gAlerts.clear();
        ResetPackageTable();
        ResetPluginLoader();
        PackageHooks hooks;
        hooks.databaseOpen = [] { return true; };
        hooks.alertsOn = [] { return true; };
        hooks.alert = [](int16_t, int16_t item, const std::string&, int32_t error) {
            gAlerts.emplace_back(item, error);
        };
        SetPackageHooks(hooks);
        PluginLoaderHooks loader;
        loader.pluginFolder = Folder;
        SetPluginLoaderHooks(loader);
    }
    void TearDown() override {
        ResetPackageTable();
        ResetPluginLoader();
        VLibrary::SetLoadFromDatabaseFolders(false);
    }

    static std::vector<int16_t> PluginIds() {
        std::vector<int16_t> ids;
        for (int16_t i = 1; i <= PackageCount(); ++i)
            if (GetPackage(i)->module != 0xFFFFFFFF) ids.push_back(GetPackage(i)->packageId);
        return ids;
    }
    static const PackageEntry* Plugin(int16_t id) {
        for (int16_t i = 1; i <= PackageCount(); ++i)
            if (GetPackage(i)->packageId == id) return GetPackage(i);
        return nullptr;
    }

    TempFolder fRoot{"plugins"};
};

TEST_F(PluginLoaderTest, ABundleLoadsWithItsCommands) {
    MakeBundle(gApp, "Alpha", Q7_TEST_PACK660, 12000, {"AlphaOne(&L)", "AlphaTwo(&S):L"});
    ASSERT_TRUE(LoadAllPackages());
    ASSERT_EQ(PluginIds(), std::vector<int16_t>{12000});
    const PackageEntry* alpha = Plugin(12000);
    EXPECT_EQ(test_support::PascalText(alpha->name), "Alpha");
    EXPECT_EQ(alpha->folderKind, kApplicationPluginsKind);
    EXPECT_NE(alpha->resourceFile, -1);
    EXPECT_EQ(PluginCommandCount(), 3 + 2);  // the built-ins' areas, then the plug-in's
    EXPECT_EQ(test_support::PascalText(GetPluginCommand(5)->name), "AlphaTwo");
    EXPECT_TRUE(gAlerts.empty());
}

TEST_F(PluginLoaderTest, TheAccessGroupIsTheStructuresNeverThePluginsOwn) {
    const std::string bundle = MakeBundle(gApp, "Guarded", Q7_TEST_PACK660, 12002);
    const std::string rsr = bundle + "/Contents/Linux/Guarded.rsr";
    const int16_t saved = mac::CurResFile();
    const int16_t ref = mac::OpenResourceFile(rsr);
    ASSERT_NE(ref, -1);
    mac::UseResFile(ref);
    AddResource(mac::FourCharCode("grac"), 12002, {9, 0, 0, 0});  // the plug-in naming its own group
    mac::CloseResourceFile(ref);
    mac::UseResFile(saved);
    InitPseudoResManager();
    const int16_t structure = PseudoCreateResFileAt(fRoot.Join("Base/Base.Q7B").c_str(), mac::FourCharCode("BAS5"),
                                                    mac::FourCharCode("Q7>6"));
    ASSERT_GT(structure, 0);
    SetStructureFile(FindPseudoFileByRef(structure));

    ASSERT_TRUE(LoadAllPackages());
    ASSERT_NE(Plugin(12002), nullptr);
    EXPECT_EQ(uint32_t(Plugin(12002)->accessGroup), 0u);

    ResetPackageTable();
    const uint8_t group[4] = {7, 0, 0, 0};
    ASSERT_TRUE(PseudoAddResourceData(group, 4, mac::FourCharCode("grac"), 12002, 0));
    ASSERT_TRUE(LoadAllPackages());
    ASSERT_NE(Plugin(12002), nullptr);
    EXPECT_EQ(uint32_t(Plugin(12002)->accessGroup), 7u);
    SetStructureFile(nullptr);
    PseudoCloseResFile(structure, false);
    ShutdownPseudoResManager();
}

TEST_F(PluginLoaderTest, TheDatabasesFoldersAreReadOnlyWhenAllowed) {
    MakeBundle(gDatabase, "Local", Q7_TEST_PACK660, 12001);
    ASSERT_TRUE(LoadAllPackages());
    EXPECT_TRUE(PluginIds().empty());

    ResetPackageTable();
    VLibrary::SetLoadFromDatabaseFolders(true);
    ASSERT_TRUE(LoadAllPackages());
    EXPECT_EQ(PluginIds(), std::vector<int16_t>{12001});
}

TEST_F(PluginLoaderTest, ThePluginOfTheDatabaseComesFirstAndTheOtherIsSkippedQuietly) {
    VLibrary::SetLoadFromDatabaseFolders(true);
    MakeBundle(gDatabase, "Mine", Q7_TEST_PACK660, 12002);
    MakeBundle(gApp, "Mine", Q7_TEST_PACK640, 12002);
    ASSERT_TRUE(LoadAllPackages());
    ASSERT_EQ(PluginIds(), std::vector<int16_t>{12002});
    EXPECT_EQ(Plugin(12002)->folderKind, kDatabasePluginsKind);
    EXPECT_TRUE(gAlerts.empty());
}

TEST_F(PluginLoaderTest, TwoOfOneNumberInOneFolderIsAConflict) {
    MakeBundle(gApp, "First", Q7_TEST_PACK660, 12003);
    MakeBundle(gApp, "Second", Q7_TEST_PACK660, 12003);
    ASSERT_TRUE(LoadAllPackages());
    EXPECT_EQ(PluginIds(), std::vector<int16_t>{12003});
    ASSERT_EQ(gAlerts.size(), 1u);
    EXPECT_EQ(gAlerts[0].first, kPluginConflictItem);
    EXPECT_EQ(gAlerts[0].second, kPluginConflictError);

    // From 15000 on packages are told apart by name.
    ResetPackageTable();
    fs::remove_all(gApp);
    MakeBundle(gApp, "Named", Q7_TEST_PACK660, 15001);
    MakeBundle(gApp, "Other", Q7_TEST_PACK660, 15001);
    ASSERT_TRUE(LoadAllPackages());
    EXPECT_EQ(PluginIds().size(), 2u);
}

TEST_F(PluginLoaderTest, ALibraryWithoutTheEntryIsReportedAndTheWalkGoesOn) {
    MakeBundle(gApp, "A-Broken", Q7_TEST_NOPACK, 12004);
    MakeBundle(gApp, "B-Good", Q7_TEST_PACK660, 12005);
    ASSERT_TRUE(LoadAllPackages());
    EXPECT_EQ(PluginIds(), std::vector<int16_t>{12005});
    ASSERT_EQ(gAlerts.size(), 1u);
    EXPECT_EQ(gAlerts[0].first, kPluginLibraryItem);
    EXPECT_EQ(gAlerts[0].second, -1);
}

TEST_F(PluginLoaderTest, ALinkThatLeadsOutOfThePluginFoldersIsNotFollowed) {
    const std::string outside = fRoot.Join("Elsewhere");
    fs::create_directories(outside);
    const std::string bundle = MakeBundle(outside, "Far", Q7_TEST_PACK660, 12006);
    fs::create_directory_symlink(bundle, gApp + "/Far.bundle");
    // A link inside the bundle that leads out is refused as well.
    const std::string contents = MakeBundle(gApp, "Near", Q7_TEST_PACK660, 12007) + "/Contents/Linux";
    fs::remove(contents + "/Near.q7x");
    fs::create_symlink(bundle + "/Contents/Linux/Far.q7x", contents + "/Near.q7x");
    ASSERT_TRUE(LoadAllPackages());
    EXPECT_TRUE(PluginIds().empty());
}

TEST_F(PluginLoaderTest, InitialisationGivesEachPluginItsInterfaceFlags) {
    MakeBundle(gApp, "A660", Q7_TEST_PACK660, 12010);
    MakeBundle(gApp, "B640", Q7_TEST_PACK640, 12011);
    MakeBundle(gApp, "C1022", Q7_TEST_PACK1022, 12012);
    ASSERT_TRUE(LoadAllPackages());
    ASSERT_EQ(PluginIds().size(), 3u);
    CallPackages(kSelectorInit, 0);
    EXPECT_EQ(Plugin(12010)->api660, 1);
    EXPECT_EQ(Plugin(12011)->api650, 0);
    EXPECT_EQ(Plugin(12011)->api600, 1);
    EXPECT_EQ(Plugin(12012)->normalInit, 0);
    EXPECT_EQ(Plugin(12010)->normalInit, 1);
}

}  // namespace
