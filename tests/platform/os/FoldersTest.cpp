// Tests of the folder calls: entry kinds without following links, no-replace
// renames, emptiness, and removal of a link instead of its target.
#include "platform/os/Folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempFolder.h"

namespace {

// Runs the folder calls against a fresh temporary folder per test, with paths built from its root.
// The first tests cover entries on disk: reading, creating, renaming and removing them, mostly
// with links or trailing slashes in play. The later ones change environment variables and check
// which folder names are derived from them, so they affect the whole process while they run.
class FoldersTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fTemp.Ok());
        fRoot = fTemp.Path();
    }

    std::string P(const std::string& rel) const { return fRoot + "/" + rel; }
    // Makes an empty file. The assertion inside returns from this helper only; the calling test
    // goes on, already marked as failed.
    void Touch(const std::string& rel) const {
        FILE* f = std::fopen(P(rel).c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }

    TempFolder fTemp{"folders"};
    std::string fRoot;
};

TEST_F(FoldersTest, ReaderReportsKindsAndLinksWithoutDotEntries) {
    ASSERT_EQ(os::MakeFolder(P("sub").c_str()), 0);
    Touch("file");
    ASSERT_EQ(::symlink(P("sub").c_str(), P("tosub").c_str()), 0);
    ASSERT_EQ(::symlink(P("file").c_str(), P("tofile").c_str()), 0);
    ASSERT_EQ(::symlink(P("nowhere").c_str(), P("dangling").c_str()), 0);

    os::FolderReader reader;
    ASSERT_EQ(reader.Open(fRoot.c_str()), 0);
    std::map<std::string, std::pair<bool, bool>> seen;  // name -> (folder, link)
    os::FolderEntry e;
    while (reader.Next(e)) seen[e.name] = {e.isFolder, e.isLink};
    // Next returns false at the end and on a failure alike, so only this call tells a complete
    // listing from a broken one.
    EXPECT_EQ(reader.Error(), 0);
    // The folder flag follows a link, the link flag does not: a link to a folder has both set, and
    // a dangling link counts as no folder. Comparing whole maps also shows that "." and ".." were
    // left out.
    std::map<std::string, std::pair<bool, bool>> expected = {
        {"sub", {true, false}},    {"file", {false, false}},    {"tosub", {true, true}},
        {"tofile", {false, true}}, {"dangling", {false, true}},
    };
    EXPECT_EQ(seen, expected);

    // The reader can be opened again after a full pass, and a failing Open returns the error
    // directly.
    EXPECT_NE(reader.Open(P("missing").c_str()), 0);
    EXPECT_EQ(reader.Open(P("file").c_str()), ENOTDIR);
}

TEST_F(FoldersTest, MakeRemoveAndEmptiness) {
    EXPECT_EQ(os::MakeFolder(P("a").c_str()), 0);
    EXPECT_EQ(os::MakeFolder(P("a").c_str()), EEXIST);
    EXPECT_TRUE(os::IsFolderEmpty(P("a").c_str()));
    Touch("a/.hidden");
    // A hidden file is enough to make the folder not empty, in agreement with the refusal to
    // remove it.
    EXPECT_FALSE(os::IsFolderEmpty(P("a").c_str()));
    EXPECT_EQ(os::RemoveFolder(P("a").c_str()), ENOTEMPTY);
    // False means "not known to be an empty folder": a missing path and a plain file give it too,
    // so it must not be read as proof of content.
    EXPECT_FALSE(os::IsFolderEmpty(P("missing").c_str()));
    EXPECT_FALSE(os::IsFolderEmpty(P("a/.hidden").c_str()));
    EXPECT_EQ(os::RemoveEntry(P("a/.hidden").c_str()), 0);
    EXPECT_EQ(os::RemoveFolder(P("a").c_str()), 0);
    // Only the last folder is made; a missing parent is an error.
    EXPECT_EQ(os::MakeFolder(P("missing/x").c_str()), ENOENT);
}

TEST_F(FoldersTest, RemovingALinkKeepsItsTarget) {
    ASSERT_EQ(os::MakeFolder(P("target").c_str()), 0);
    Touch("target/keep");
    ASSERT_EQ(::symlink(P("target").c_str(), P("link").c_str()), 0);
    // With a trailing slash the system would resolve the link and look at the folder behind it, so
    // the slash has to be dropped before the check.
    EXPECT_TRUE(os::EntryIsSymbolicLink(P("link/").c_str()));
    EXPECT_FALSE(os::EntryIsSymbolicLink(P("target/").c_str()));
    // The folder form of the name (with '/') still names the link itself.
    EXPECT_EQ(os::RemoveEntry(P("link/").c_str()), 0);
    EXPECT_EQ(::access(P("target/keep").c_str(), F_OK), 0);
    // access follows links, but the target was just shown to exist, so a failure here can only
    // mean that the link is gone.
    EXPECT_NE(::access(P("link").c_str(), F_OK), 0);
}

TEST_F(FoldersTest, RenameNeverReplaces) {
    ASSERT_EQ(os::MakeFolder(P("a").c_str()), 0);
    ASSERT_EQ(os::MakeFolder(P("b").c_str()), 0);
    // Both folders are empty. A plain POSIX rename would replace an empty folder without
    // complaint, so this needs a rename that refuses existing targets.
    EXPECT_EQ(os::RenameEntry(P("a/").c_str(), P("b/").c_str()), EEXIST);
    EXPECT_EQ(os::RenameEntry(P("a/").c_str(), P("c/").c_str()), 0);
    struct stat st;
    EXPECT_EQ(::stat(P("c").c_str(), &st), 0);
    EXPECT_NE(::stat(P("a").c_str(), &st), 0);
}

TEST_F(FoldersTest, LongPathsAreRefused) {
    // A single name may have 255 bytes on the usual Linux file systems; 300 exceeds that while the
    // whole path is still short.
    std::string longName(300, 'x');
    EXPECT_EQ(os::MakeFolder(P(longName).c_str()), ENAMETOOLONG);
    // The opposite case: names of eight letters, but a total beyond the 4096 bytes Linux allows
    // for a path.
    std::string deep = fRoot;
    while (deep.size() < 5000) deep += "/abcdefgh";
    EXPECT_EQ(os::MakeFolder(deep.c_str()), ENAMETOOLONG);
    os::FolderReader reader;
    EXPECT_EQ(reader.Open(deep.c_str()), ENAMETOOLONG);
    EXPECT_EQ(os::ChangeDirectory(deep.c_str()), ENAMETOOLONG);
}

TEST_F(FoldersTest, SpecialFoldersFollowTheEnvironment) {
    // The values are copied because setenv may invalidate what getenv returned. After the changes
    // the old pointers serve only to tell "was set" from "was not set".
    const char* oldHome = std::getenv("HOME");
    std::string saved = oldHome ? oldHome : "";
    const char* oldData = std::getenv("XDG_DATA_HOME");
    std::string savedData = oldData ? oldData : "";
    ::setenv("HOME", fRoot.c_str(), 1);
    ::unsetenv("XDG_DATA_HOME");
    char out[4096];
    EXPECT_EQ(os::GetSpecialFolder(0, out, sizeof out), ENOENT);
    // On failure the buffer holds an empty string, so a caller that ignores the error does not
    // read leftover text.
    EXPECT_STREQ(out, "");
    ASSERT_EQ(os::MakeFolder(P("Documents").c_str()), 0);
    EXPECT_EQ(os::GetSpecialFolder(0, out, sizeof out), 0);
    EXPECT_EQ(std::string(out), P("Documents"));
    ::setenv("XDG_DATA_HOME", P("Documents").c_str(), 1);
    // Number 7 follows XDG_DATA_HOME, while number 0 was the Documents folder under HOME. Both
    // must exist to be reported.
    EXPECT_EQ(os::GetSpecialFolder(7, out, sizeof out), 0);
    EXPECT_EQ(std::string(out), P("Documents"));
    // A relative setting is not taken.
    ::setenv("XDG_DATA_HOME", "relative", 1);
    EXPECT_EQ(os::GetSpecialFolder(7, out, sizeof out), ENOENT);
    // Put back by hand: an unset variable is unset again rather than left as an empty string. A
    // fatal assertion above would return before this point.
    if (oldHome)
        ::setenv("HOME", saved.c_str(), 1);
    else
        ::unsetenv("HOME");
    if (oldData)
        ::setenv("XDG_DATA_HOME", savedData.c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
}

TEST_F(FoldersTest, DataFoldersAreNamedWhetherTheyExistOrNot) {
    std::string path;
    {
        ScopedEnvironment data("XDG_DATA_HOME", P("missing/").c_str());
        // The folder does not exist and the call still succeeds, so a caller has to create it
        // before use. The trailing slash is removed.
        EXPECT_EQ(os::GetDataFolderPath(false, &path), 0);
        EXPECT_EQ(path, P("missing"));
    }
    {
        ScopedEnvironment dirs("XDG_DATA_DIRS", "relative::/srv/q7/share/:/usr/share");
        // The list is searched from the left: the relative entry and the empty one are passed
        // over, and the first absolute path wins, without its trailing slash.
        EXPECT_EQ(os::GetDataFolderPath(true, &path), 0);
        EXPECT_EQ(path, "/srv/q7/share");
    }
    ScopedEnvironment none("XDG_DATA_DIRS", nullptr);
    // With the variable unset, the first of the standard's default folders is the answer.
    EXPECT_EQ(os::GetDataFolderPath(true, &path), 0);
    EXPECT_EQ(path, "/usr/local/share");
}

TEST_F(FoldersTest, TheStateFolderIsXdgStateHomeElseUnderHome) {
    std::string path;
    {
        ScopedEnvironment state("XDG_STATE_HOME", P("state/").c_str());
        EXPECT_EQ(os::GetStateFolderPath(&path), 0);
        EXPECT_EQ(path, P("state"));
    }
    ScopedEnvironment relative("XDG_STATE_HOME", "relative");
    ScopedEnvironment home("HOME", P("home").c_str());
    // A relative setting is treated as if there were none, so the path is built from HOME. Nothing
    // under that HOME exists, and the name is returned all the same.
    EXPECT_EQ(os::GetStateFolderPath(&path), 0);
    EXPECT_EQ(path, P("home") + "/.local/state");
}

}  // namespace
