// Shared libraries: loading the test plug-in and calling it, missing
// symbols and files, relative paths, and database folders.
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/BuildTree.h"
#include "tests/support/TempFolder.h"
#include "tests/support/ToolboxTexts.h"
#include "toolbox/files/VFile.h"
#include "toolbox/strings/VString.h"
#include "toolbox/strings/VUniString.h"
#include "toolbox/system/VLibrary.h"

namespace {

using test_support::AnsiText;
using AddFunction = int32_t (*)(int32_t, int32_t);

class LibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes the framework skip the test body, so no test runs without
        // its folder.
        ASSERT_TRUE(fTemp.Ok());
        fDir = fTemp.Path();
    }
    void TearDown() override {
        // The folder list and the switch are static and would carry over into later tests.
        // TearDown puts them back even when an assertion ends a test early.
        VLibrary::ClearDatabaseFolders();
        VLibrary::SetLoadFromDatabaseFolders(false);
    }
    TempFolder fTemp{"library"};
    std::string fDir;
};

}  // namespace

TEST_F(LibraryTest, LoadsThePluginAndFindsItsFunctions) {
    VFile file(AnsiText(test_support::InBuild(Q7_TEST_PLUGIN_PATH)));
    VLibrary library(file);
    ASSERT_TRUE(library.IsLoaded());
    // The lookup gives an untyped pointer. The cast must match the plug-in's own signature, two
    // int32_t in and one out, as nothing checks it at run time.
    auto add = reinterpret_cast<AddFunction>(library.GetFunction("q7_test_plugin_add"));
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add(2, 3), 5);
    EXPECT_EQ(library.GetSymbol("q7_test_plugin_add"), library.GetFunction("q7_test_plugin_add"));
    EXPECT_EQ(library.GetFunction("q7_no_such_function"), nullptr);
    EXPECT_EQ(library.GetFunction(nullptr), nullptr);

    std::string upper = test_support::InBuild(Q7_TEST_PLUGIN_PATH);
    // Only the text of the path changes here. The match further down shows that the comparison
    // ignores case and does not need a file with the upper-case name.
    for (char& c : upper) c = char(toupper(c));
    EXPECT_TRUE(library.IsLibraryFile(file));
    EXPECT_TRUE(library.IsLibraryFile(VFile(AnsiText(upper))));
    EXPECT_FALSE(library.IsLibraryFile(VFile(AnsiText(fDir + "/other.so"))));
    // The path is right but the second argument makes the answer false, so a matching path alone
    // is not enough.
    EXPECT_FALSE(library.IsLibraryFile(VFile(AnsiText(test_support::InBuild(Q7_TEST_PLUGIN_PATH)), 0x54455854)));

    // Loading again unloads first and loads anew.
    library.Load(file);
    EXPECT_TRUE(library.IsLoaded());
    library.Unload();
    EXPECT_FALSE(library.IsLoaded());
    // Unloading also forgets the file, so the library no longer answers to the path it was loaded
    // from.
    EXPECT_FALSE(library.IsLibraryFile(file));
    EXPECT_EQ(library.GetFunction("q7_test_plugin_add"), nullptr);
    EXPECT_EQ(library.GetSymbol("q7_test_plugin_add"), nullptr);
    // A second unload does nothing.
    library.Unload();
    EXPECT_FALSE(library.IsLoaded());
}

TEST_F(LibraryTest, MissingFilesOtherFilesAndRelativePathsLoadNothing) {
    VLibrary empty;
    EXPECT_FALSE(empty.IsLoaded());
    EXPECT_EQ(empty.GetFunction("q7_test_plugin_add"), nullptr);

    VLibrary missing(VFile(AnsiText(fDir + "/none.so")));
    EXPECT_FALSE(missing.IsLoaded());

    std::string text = fDir + "/text.so";
    // The unnamed stream is closed at the end of this statement, so the text is on disk before the
    // load is tried.
    std::ofstream(text) << "not a library";
    VLibrary notLibrary(VFile(AnsiText(text)));
    EXPECT_FALSE(notLibrary.IsLoaded());
    // A failed load leaves no remembered path, even though the file exists.
    EXPECT_FALSE(notLibrary.IsLibraryFile(VFile(AnsiText(text))));

    std::filesystem::path plugin(test_support::InBuild(Q7_TEST_PLUGIN_PATH));
    char saved[PATH_MAX];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    // From inside the plug-in's folder the bare file name does lead to a real library. The refusal
    // below is therefore due to the relative path and not to a missing file.
    ASSERT_EQ(chdir(plugin.parent_path().c_str()), 0);
    VLibrary relative(VFile(AnsiText(plugin.filename().string())));
    EXPECT_FALSE(relative.IsLoaded());
    // The working folder belongs to the whole process, so later tests need the old one back.
    ASSERT_EQ(chdir(saved), 0);
}

TEST_F(LibraryTest, DatabaseFoldersAreRefusedUnlessAllowed) {
    std::string copy = fDir + "/plugin.so";
    std::filesystem::copy_file(test_support::InBuild(Q7_TEST_PLUGIN_PATH), copy);
    // Folders are registered by path, here with a closing slash, and the check happens when a
    // library is loaded.
    VLibrary::RegisterDatabaseFolder(AnsiText(fDir + "/"));
    VFile file(AnsiText(copy));
    VLibrary refused(file);
    EXPECT_FALSE(refused.IsLoaded());
    // A path that only reaches the folder through ".." is refused too.
    VLibrary roundabout(
        VFile(AnsiText(fDir + "/../" + std::filesystem::path(fDir).filename().string() + "/plugin.so")));
    // For a folder /t/lib the path is /t/lib/../lib/plugin.so. It does not start with the plain
    // file path, so comparing the unresolved text of the full path would let it through.
    EXPECT_FALSE(roundabout.IsLoaded());

    VLibrary::SetLoadFromDatabaseFolders(true);
    VLibrary allowed(file);
    EXPECT_TRUE(allowed.IsLoaded());
    // Refusal needs both a registered folder and the switch turned off. With the switch off again,
    // clearing the folders is enough for the same file to load.
    VLibrary::SetLoadFromDatabaseFolders(false);
    VLibrary::ClearDatabaseFolders();
    VLibrary again(file);
    EXPECT_TRUE(again.IsLoaded());
}
