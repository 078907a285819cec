// Tests of the descriptor-relative calls: walks below a folder that refuse
// every symbolic link and ".." on the way, the search for links on a path,
// entry kinds, and exclusive creation (under a given or a new random name),
// renames and removals within a folder.
#include "platform/os/FolderDescriptors.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

// Builds a small tree of folders, files and links and holds an open descriptor on its "root"
// folder, from which the tests call by relative name. One linked folder lies outside that root, so
// a walk that followed a link would leave visible traces there. The tests therefore check the
// returned error and afterwards what the file system holds, using paths that do not go through the
// descriptor.
class FolderDescriptorsTest : public ::testing::Test {
protected:
    // root/a/ (a folder), root/a/lnk -> outside/, root/file, root/flink ->
    // root/file, root/dangling -> nowhere.
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so the tests can take the
        // tree and the open root for granted.
        ASSERT_TRUE(fTemp.Ok());
        fs::create_directories(P("root/a"));
        fs::create_directories(P("outside"));
        ASSERT_TRUE(WriteWholeFile(P("root/file"), "file"));
        fs::create_directory_symlink(P("outside"), P("root/a/lnk"));
        fs::create_symlink(P("root/file"), P("root/flink"));
        fs::create_symlink(P("nowhere"), P("root/dangling"));
        ASSERT_EQ(os::OpenFolder(P("root").c_str(), &fRoot), 0);
    }

    std::string P(const std::string& rel) const { return fTemp.Join(rel); }

    // Members are destroyed in reverse order: the descriptor goes first, then the temporary folder
    // that contains what it refers to.
    TempFolder fTemp{"folderfds"};
    os::Descriptor fRoot;
};

TEST_F(FolderDescriptorsTest, WalksBelowNeverPassALink) {
    // A link is refused as the last name as well as on the way, and asking for creation does not
    // change that. "a/../a" would end inside the root and is still refused, because ".." is
    // rejected as such. The empty path stands for the root itself.
    const struct {
        const char* relative;
        bool create;
        int32_t error;
    } cases[] = {
        {"", false, 0},
        {"a", false, 0},
        {"a/./", false, 0},
        {"a/lnk", false, ELOOP},
        {"a/lnk/x", true, ELOOP},
        {"flink/x", true, ELOOP},
        {"dangling/x", true, ELOOP},
        {"file", false, ENOTDIR},
        {"file/x", true, ENOTDIR},
        {"../x", true, EINVAL},
        {"a/../a", false, EINVAL},
        {"/tmp", false, EINVAL},
        {"new/deeper", false, ENOENT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.relative);
        os::Descriptor folder;
        EXPECT_EQ(os::OpenFolderBelow(fRoot.Get(), c.relative, c.create, &folder), c.error);
        // The descriptor is open exactly on success, so a walk that fails halfway must not hand
        // out the folder it had reached.
        EXPECT_EQ(folder.IsOpen(), c.error == 0);
    }
    // Several cases above asked for creation behind a link. Nothing may have appeared in the
    // linked folder, nor at the place the dangling link names.
    EXPECT_TRUE(fs::is_empty(P("outside")));
    EXPECT_FALSE(fs::exists(P("nowhere")));
    // Without the request to create, a missing folder is only reported.
    EXPECT_FALSE(fs::exists(P("root/new")));

    // Missing folders are made, for their owner only; the answer is the last.
    os::Descriptor deeper;
    ASSERT_EQ(os::OpenFolderBelow(fRoot.Get(), "new/deeper", true, &deeper), 0);
    EXPECT_EQ(fs::status(P("root/new/deeper")).permissions() & fs::perms::all, fs::perms::owner_all);
    os::Descriptor file;
    // The file is made through the returned descriptor and then looked up by its full path, which
    // proves that the descriptor is the deepest folder and not a parent.
    ASSERT_EQ(os::CreateFileAt(deeper.Get(), "made", &file), 0);
    EXPECT_TRUE(fs::exists(P("root/new/deeper/made")));
}

TEST_F(FolderDescriptorsTest, LinksOnAPathAreFound) {
    // A link counts wherever it stands on the path, and the names after it need not exist. The
    // search yields no error: missing names, a file used as a folder and a path with ".." simply
    // give false.
    const struct {
        const char* relative;
        bool link;
    } cases[] = {
        {"a/lnk", true},        {"a/lnk/x/y", true}, {"flink", true}, {"./dangling", true},     {"a", false},
        {"a/missing/x", false}, {"file/x", false},   {"new", false},  {"../root/a/lnk", false},  // not a path below
    };
    for (const auto& c : cases) EXPECT_EQ(os::HasLinkBelow(fRoot.Get(), c.relative), c.link) << c.relative;
}

TEST_F(FolderDescriptorsTest, EntriesAreSeenAndChangedAsThemselves) {
    const struct {
        const char* name;
        os::EntryKind kind;
    } cases[] = {{"a", os::EntryKind::kFolder},
                 {"file", os::EntryKind::kFile},
                 {"flink", os::EntryKind::kLink},
                 {"dangling", os::EntryKind::kLink},
                 {"none", os::EntryKind::kMissing}};
    for (const auto& c : cases) {
        // Starts with a kind that none of the cases expects, so a call that succeeds without
        // writing an answer is noticed. A missing entry is such an answer, not an error.
        os::EntryKind kind = os::EntryKind::kOther;
        EXPECT_EQ(os::GetEntryKindAt(fRoot.Get(), c.name, &kind), 0) << c.name;
        EXPECT_EQ(kind, c.kind) << c.name;
    }

    // Creation never opens what is there, a link above all.
    os::Descriptor file;
    for (const char* taken : {"file", "flink", "dangling", "a"})
        EXPECT_EQ(os::CreateFileAt(fRoot.Get(), taken, &file), EEXIST) << taken;
    // The same descriptor went through the four refusals and must still be closed.
    EXPECT_FALSE(file.IsOpen());
    // Creating through the dangling link would have made its target.
    EXPECT_FALSE(fs::exists(P("nowhere")));
    ASSERT_EQ(os::CreateFileAt(fRoot.Get(), "new.txt", &file), 0);
    EXPECT_EQ(fs::status(P("root/new.txt")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(file.Close(), 0);
    // Closing again is harmless and also returns 0; the number must not be closed twice, as it may
    // belong to another file by then.
    EXPECT_EQ(file.Close(), 0);

    // A rename over a link replaces the link; its target stays.
    ASSERT_EQ(os::RenameAt(fRoot.Get(), "new.txt", "flink"), 0);
    EXPECT_FALSE(fs::is_symlink(P("root/flink")));
    EXPECT_EQ(ReadWholeFile(P("root/file")), "file");
    EXPECT_EQ(os::RemoveFileAt(fRoot.Get(), "dangling"), 0);
    // is_symlink looks at the entry itself. A plain existence check would follow the dangling link
    // and say "missing" even if it were still there.
    EXPECT_FALSE(fs::is_symlink(P("root/dangling")));
    EXPECT_EQ(os::RemoveFileAt(fRoot.Get(), "dangling"), ENOENT);
}

TEST_F(FolderDescriptorsTest, UniqueFilesAreNewEachTime) {
    std::string first, second;
    os::Descriptor a, b;
    ASSERT_EQ(os::CreateUniqueFileAt(fRoot.Get(), ".part-", &first, &a), 0);
    ASSERT_EQ(os::CreateUniqueFileAt(fRoot.Get(), ".part-", &second, &b), 0);
    EXPECT_NE(first, second);
    // Each name must begin with the prefix and have something added to it, and the file is open to
    // its owner only.
    for (const std::string& name : {first, second}) {
        EXPECT_EQ(name.rfind(".part-", 0), 0u) << name;
        EXPECT_GT(name.size(), std::string(".part-").size());
        EXPECT_EQ(fs::symlink_status(P("root/" + name)).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write);
    }
    EXPECT_TRUE(a.IsOpen() && b.IsOpen());
    std::string name = "kept";
    os::Descriptor none;
    // A prefix with a slash could place the file in another folder, so it is refused. Neither the
    // name nor the descriptor is touched then.
    EXPECT_EQ(os::CreateUniqueFileAt(fRoot.Get(), "a/", &name, &none), EINVAL);
    EXPECT_EQ(name, "kept");
    EXPECT_FALSE(none.IsOpen());
}

}  // namespace
