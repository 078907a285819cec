// Structure paths: file references to paths, sibling extensions, and the two
// stored backup paths in a real structure file.
#include "database/structure/StructurePaths.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "engine/resources/PseudoResManager.h"
#include "platform/toolbox/FourCharCode.h"
#include "tests/support/TempFolder.h"
#include "toolbox/strings/VUniString.h"

namespace {

// Builds file references and backup paths, passes them through the structure's path functions and
// compares the results as plain text. The first fixture needs just a folder, as its references may
// name files that do not exist. The second also creates a structure file, because the backup paths
// are kept as resources in it. Failures are checked for their result and for what they leave in
// the output.
std::string TextOf(const VString& s) {
    char out[1024] = {};
    s.ToCString(out, sizeof out, kCharSetMac);
    return out;
}

class StructurePathsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(fFolder.Ok()); }
    mac::FSSpec FileRef(const std::string& name) const {
        mac::FSSpec fileSpec;
        mac::GetToolboxSpecFromPath(fFolder.Join(name).c_str(), &fileSpec);
        return fileSpec;
    }
    std::string PathOf(const mac::FSSpec& fileSpec) const {
        char out[kFileSpecPathSize];
        FileSpecToPath(fileSpec, out);
        return out;
    }
    TempFolder fFolder{"structpaths"};
};

// A dot counts as the start of an extension when it is among the last four characters of the name.
// In "base.Q7B" it is the fourth from the end and the extension is replaced; in "base.long" it is
// the fifth, so the new one is appended.
TEST_F(StructurePathsTest, ExtensionsAreReplacedWithinTheirLastFourCharacters) {
    const struct {
        const char* name;
        const char* extension;
        const char* expected;
    } cases[] = {
        {"base.Q7B", "Q7D", "base.Q7D"}, {"base", "Q7D", "base.Q7D"},  {"base.long", "Q7D", "base.long.Q7D"},
        {"a.b.Q7B", "Q7R", "a.b.Q7R"},   {"base.", "Q7D", "base.Q7D"}, {"x.Q7D", "2", "x.2"},
    };
    for (const auto& c : cases) {
        mac::FSSpec out;
        ASSERT_EQ(ReplaceFileExtension(FileRef(c.name), c.extension, &out), 0) << c.name;
        EXPECT_EQ(PathOf(out), fFolder.Join(c.expected)) << c.name;
    }
    // The dot of a folder name is not an extension of the file.
    ASSERT_TRUE(std::filesystem::create_directories(fFolder.Join("d.ir")));
    mac::FSSpec out;
    ASSERT_EQ(ReplaceFileExtension(FileRef("d.ir/ab"), "Q7D", &out), 0);
    EXPECT_EQ(PathOf(out), fFolder.Join("d.ir/ab.Q7D"));
}

TEST_F(StructurePathsTest, APathThatCannotBeBuiltWholeIsEmpty) {
    EXPECT_EQ(PathOf(FileRef("base.Q7B")), fFolder.Join("base.Q7B"));
    mac::FSSpec unknown;
    unknown.vRefNum = -1;
    // No directory was registered under this id, so the folder part cannot be found. The answer is
    // an empty path, not the bare name "x".
    unknown.parID = 0x7FFFFFF0;
    unknown.name[0] = 1;
    unknown.name[1] = 'x';
    EXPECT_EQ(PathOf(unknown), "");
    // A path longer than the buffer is not cut.
    std::string deep;
    while (fFolder.Path().size() + deep.size() < 300) deep += "/" + std::string(40, 'd');
    ASSERT_TRUE(std::filesystem::create_directories(fFolder.Path() + deep));
    // FileRef joins the name to the folder with a slash of its own, so the leading one is dropped
    // here.
    EXPECT_EQ(PathOf(FileRef(deep.substr(1) + "/file")), "");
    mac::FSSpec out;
    EXPECT_NE(ReplaceFileExtension(unknown, "Q7D", &out), 0);
}

class StoredPathsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fFolder.Ok());
        InitPseudoResManager();
        ASSERT_GT(PseudoCreateResFileAt(fFolder.Join("Base.Q7B").c_str(), mac::FourCharCode("BAS5"),
                                        mac::FourCharCode("Q7>6")),
                  0);
    }
    void TearDown() override { ShutdownPseudoResManager(); }
    TempFolder fFolder{"storedpaths"};
};

TEST_F(StoredPathsTest, MissingShortAndStoredPaths) {
    VText out;
    // Filled beforehand, so that the empty text below shows that a failed read clears its output.
    // The -2 stands for a missing resource.
    out.FromCString("left over", kCharSetMac);
    EXPECT_EQ(GetLastBackupPath(out), -2);
    EXPECT_TRUE(out.IsEmpty());
    EXPECT_EQ(GetBackupSettingsPath(out), -2);

    // A length byte of 3 and three letters, far less than a full block, which gives -3 instead of
    // -2. The literal is split because the hex escape would otherwise take in "abc" as further
    // digits.
    ASSERT_TRUE(
        PseudoAddResourceData("\x03"
                              "abc",
                              4, mac::FourCharCode("LBKP"), 1, 0));
    out.FromCString("left over", kCharSetMac);
    EXPECT_EQ(GetLastBackupPath(out), -3);
    EXPECT_TRUE(out.IsEmpty());

    VText path;
    path.FromCString("/srv/backups/base[0001].q7k", kCharSetMac);
    ASSERT_EQ(SetLastBackupPath(path), 0);
    // The 4-byte resource from above has been replaced by a block of the full size, however short
    // the path is.
    EXPECT_EQ(PseudoGetResourceSize(mac::FourCharCode("LBKP"), 1), kStoredPathBlockSize);
    ASSERT_EQ(GetLastBackupPath(out), 0);
    EXPECT_EQ(TextOf(out), "/srv/backups/base[0001].q7k");

    // A path of an older structure, written with '\', reads as a '/' path;
    // a text too long for the block keeps its first 254 characters.
    path.FromCString("C:\\Backups\\settings.xml", kCharSetMac);
    ASSERT_EQ(SetBackupSettingsPath(path), 0);
    ASSERT_EQ(GetBackupSettingsPath(out), 0);
    // The drive "C:" is dropped as well as the backslashes being turned.
    EXPECT_EQ(TextOf(out), "/Backups/settings.xml");
    path.FromCString(("/" + std::string(300, 'p')).c_str(), kCharSetMac);
    ASSERT_EQ(SetBackupSettingsPath(path), 0);
    ASSERT_EQ(GetBackupSettingsPath(out), 0);
    // 301 characters went in; the slash and 253 letters make the 254 that are kept. The cut is no
    // error, as the setter still returns 0.
    EXPECT_EQ(TextOf(out), "/" + std::string(253, 'p'));
    EXPECT_EQ(GetLastBackupPath(out), 0);  // the other path stays
}

}  // namespace
