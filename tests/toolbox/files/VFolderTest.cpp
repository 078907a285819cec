// Tests of folders and the folder iterator on a scratch tree: creation and
// removal codes, CreatePath, the iterator's options and filter, the listings,
// the current folder, and that no walk passes through a symbolic link.
#include "toolbox/files/VFolder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "tests/support/FileKinds.h"
#include "tests/support/TempFolder.h"
#include "tests/support/ToolboxTexts.h"
#include "toolbox/files/VFile.h"
#include "toolbox/files/VFileFilter.h"
#include "toolbox/streams/StreamErrors.h"
#include "toolbox/values/LangArrays.h"

namespace fs = std::filesystem;

namespace {

using test_support::kExtTxt;
using test_support::kTypeText;
using test_support::Narrow;
using test_support::Utf8Text;

// Runs VFolder and VFileIterator over small trees built with std::filesystem, so that the expected
// state does not depend on the classes under test. The fixture offers P, Touch and Dir to build a
// tree below fRoot, and Names to drain an iterator into a set. Listings pass through Strings,
// which gives an empty vector for a null list, so tests that must tell null from empty compare the
// pointer itself. Since folder objects cache what they found on disk, some tests call Invalidate
// after changing the tree behind an object's back.
std::vector<std::string> Strings(const LangTextArray* a) {
    std::vector<std::string> out;
    if (!a) return out;
    // Toolbox lists count from 1, so the loop includes GetCount itself.
    for (int32_t i = 1; i <= a->GetCount(); ++i) out.push_back(Narrow(*a->GetElementPointer(i)));
    return out;
}

constexpr uint32_t kTypeJpeg = 0x4A504547;  // 'JPEG'
constexpr uint32_t kExtJpg = 0x4A504700;    // "JPG"

class VFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fTemp.Ok());
        // Links are resolved here because results are compared as text, and the current folder is
        // reported by the system in resolved form.
        fRoot = fs::canonical(fTemp.Path()).string();
        // The current folder belongs to the whole process, so it is kept for TearDown.
        fOldCwd = fs::current_path();
        fKinds.Table().RegisterFileKind(kTypeText, kTypeText, kExtTxt);
        fKinds.Table().RegisterFileKind(kTypeJpeg, kTypeJpeg, kExtJpg);
    }
    // Fixture members are destroyed after TearDown, so the process has left the scratch tree
    // before fTemp goes away.
    void TearDown() override { fs::current_path(fOldCwd); }

    std::string P(const std::string& rel) const { return fRoot + "/" + rel; }
    void Touch(const std::string& rel) const { std::ofstream(P(rel)) << "x"; }
    void Dir(const std::string& rel) const { fs::create_directories(P(rel)); }

    // Walks the iterator from First to its null end and frees each entry, which belongs to the
    // caller. A folder gets a trailing slash, so sub/ cannot be taken for a file named sub. A set
    // is used because the system promises no order of entries.
    std::set<std::string> Names(VFileIterator& it) const {
        std::set<std::string> names;
        for (VPath* e = it.First(); e; e = it.Next()) {
            VText name;
            e->GetFileName(name);
            names.insert(Narrow(name) + (e->IsFolder() ? "/" : ""));
            delete e;
        }
        return names;
    }

    InstalledFileKinds fKinds;
    TempFolder fTemp{"vfolder"};
    std::string fRoot;
    fs::path fOldCwd;
};

TEST_F(VFolderTest, PathTextEndsWithSeparator) {
    VFolder folder(Utf8Text(P("data")));
    EXPECT_EQ(Narrow(folder.GetPathText()), P("data/"));
    VText part;
    folder.GetPathPart(part);
    // The separator that ends the path text is not part of the name.
    EXPECT_EQ(Narrow(part), "data");
    // A folder made without a path stands for the root, which is why operations on empty paths
    // need the checks made further below.
    EXPECT_EQ(Narrow(VFolder().GetPathText()), "/");
    VFolder sub(folder, Utf8Text("inner"));
    EXPECT_EQ(Narrow(sub.GetPathText()), P("data/inner/"));
    std::unique_ptr<VFolder> parent(sub.GetParentFolder());
    ASSERT_NE(parent, nullptr);
    EXPECT_EQ(Narrow(parent->GetPathText()), P("data/"));
    folder.SetPath(Utf8Text(P("other")));
    EXPECT_EQ(Narrow(folder.GetPathText()), P("other/"));
}

TEST_F(VFolderTest, CreateAndDeleteCodes) {
    VFolder folder(Utf8Text(P("a")));
    EXPECT_EQ(folder.Delete(), kFileErrNotFound);
    EXPECT_EQ(folder.Create(false), kFileNoErr);
    EXPECT_EQ(folder.GetState(), kPathExists);
    EXPECT_EQ(folder.Create(false), kFileErrAlreadyExists);
    EXPECT_EQ(folder.Create(true), kFileNoErr);  // empty: removed and made again
    EXPECT_TRUE(fs::is_directory(P("a")));
    Touch("a/f");
    // Permission to replace covers an empty folder alone; one with content is refused, and its
    // file survives.
    EXPECT_EQ(folder.Create(true), kFileErrFolderNotEmpty);
    EXPECT_FALSE(folder.IsEmpty());
    EXPECT_EQ(folder.Delete(), kFileErrFolderNotEmpty);
    EXPECT_TRUE(fs::exists(P("a/f")));
    // Create makes one level and needs the parent to exist; CreatePath is the call that fills in
    // parents.
    EXPECT_EQ(VFolder(Utf8Text(P("missing/b"))).Create(false), kFileErrCreateFolder);
    fs::remove(P("a/f"));
    // The file was removed without the object's knowledge, so its cached state is dropped before
    // it is asked again.
    folder.Invalidate();
    EXPECT_TRUE(folder.IsEmpty());
    EXPECT_EQ(folder.Delete(), kFileNoErr);
    EXPECT_EQ(folder.GetState(), kPathMissing);
    // False is also the answer for a folder that is gone, so it does not prove that there are
    // entries inside.
    EXPECT_FALSE(folder.IsEmpty());
}

TEST_F(VFolderTest, DeleteAllRemovesNestedTreeWithHiddenFiles) {
    Dir("t/x/y");
    // Hidden files must be found by the deletion too, since a folder that still holds one cannot
    // be removed.
    Touch("t/.hidden");
    Touch("t/x/.profile");
    Touch("t/x/y/z.txt");
    VFolder tree(Utf8Text(P("t")));
    // With true the contents go and the folder itself stays; with false, as below, the folder goes
    // as well.
    EXPECT_EQ(tree.DeleteAll(true), kFileNoErr);
    EXPECT_TRUE(fs::is_directory(P("t")));
    EXPECT_TRUE(fs::is_empty(P("t")));
    Dir("t/x/y");
    Touch("t/x/y/z");
    // The tree was filled again from outside, so the object starts from a fresh look at the disk.
    tree.Invalidate();
    EXPECT_EQ(tree.DeleteAll(false), kFileNoErr);
    EXPECT_FALSE(fs::exists(P("t")));
    EXPECT_EQ(tree.DeleteAll(false), kFileErrNotFound);
}

TEST_F(VFolderTest, DeleteContentsWithoutRecursionStopsAtNonEmptySubFolder) {
    Dir("t/sub");
    Touch("t/sub/f");
    VFolder tree(Utf8Text(P("t")));
    // An empty sub-folder could be removed without recursion, but this one holds a file, so the
    // call stops and the file remains.
    EXPECT_EQ(tree.DeleteContents(false), kFileErrFolderNotEmpty);
    EXPECT_TRUE(fs::exists(P("t/sub/f")));
}

TEST_F(VFolderTest, DeletingThroughLinksLeavesTheirTargetsIntact) {
    Dir("outside/deep");
    Touch("outside/keep");
    Touch("outside/deep/keep2");
    Dir("t/inner");
    // The links cover a folder at the top level, the same folder one level down, a single file,
    // and a name that leads nowhere. A walk that followed the first two would delete outside/keep
    // and outside/deep.
    fs::create_directory_symlink(P("outside"), P("t/tooutside"));
    fs::create_directory_symlink(P("outside"), P("t/inner/again"));
    fs::create_symlink(P("outside/keep"), P("t/tofile"));
    fs::create_symlink(P("nowhere"), P("t/dangling"));
    fs::create_directory_symlink(P("outside"), P("rootlink"));

    EXPECT_EQ(VFolder(Utf8Text(P("t"))).DeleteAll(false), kFileNoErr);
    // symlink_status looks at the entry itself, so a link left in this place would count as
    // existing even if its target were gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(P("t"))));
    EXPECT_TRUE(fs::exists(P("outside/keep")));
    EXPECT_TRUE(fs::exists(P("outside/deep/keep2")));

    // A folder path that is itself a link: deleting it removes the link only.
    VFolder link(Utf8Text(P("rootlink")));
    EXPECT_EQ(link.DeleteAll(false), kFileNoErr);
    EXPECT_FALSE(fs::exists(fs::symlink_status(P("rootlink"))));
    EXPECT_TRUE(fs::exists(P("outside/deep/keep2")));
}

TEST_F(VFolderTest, CreatePathMakesEveryMissingFolder) {
    Dir("a");
    // The deepest folder is returned and belongs to the caller. Here a is already present, and
    // only b and c have to be made.
    std::unique_ptr<VFolder> deepest(VFolder::CreatePath(Utf8Text(P("a/b/c"))));
    ASSERT_NE(deepest, nullptr);
    EXPECT_EQ(Narrow(deepest->GetPathText()), P("a/b/c/"));
    EXPECT_TRUE(fs::is_directory(P("a/b/c")));

    // Already there: the same folder again.
    deepest.reset(VFolder::CreatePath(Utf8Text(P("a/b/c/"))));
    ASSERT_NE(deepest, nullptr);

    Touch("f");
    // A file stands where a folder is needed, so nothing can be made below it and the result is
    // null.
    EXPECT_EQ(VFolder::CreatePath(Utf8Text(P("f/g"))), nullptr);
    EXPECT_FALSE(fs::exists(P("f/g")));

    // Too long for the system: refused whole, nothing made.
    std::string longPath = P("long");
    while (longPath.size() < 5000) longPath += "/abcdefghij";
    EXPECT_EQ(VFolder::CreatePath(Utf8Text(longPath)), nullptr);
    // The length has to be checked before the first folder is made, or the front part of the path
    // would be left on disk.
    EXPECT_FALSE(fs::exists(P("long")));
    // Here the whole path is short enough, but one name of 300 bytes exceeds the usual limit of
    // 255.
    EXPECT_EQ(VFolder::CreatePath(Utf8Text(P(std::string(300, 'n')))), nullptr);
}

TEST_F(VFolderTest, IteratorOptionsSelectEntries) {
    Dir("d/sub");
    Touch("d/a.txt");
    Touch("d/b.jpg");
    Touch("d/.hidden");
    Touch("d/.profile");
    VFolder folder(Utf8Text(P("d")));

    VFileIterator files(folder, kIterateFiles, 0);
    EXPECT_EQ(files.Next(), nullptr);  // before First
    EXPECT_EQ(Names(files), (std::set<std::string>{"a.txt", "b.jpg"}));
    EXPECT_TRUE(files.IsEnded());
    // The index counts the entries handed out, here the two visible files, and not the folder or
    // hidden entries passed over.
    EXPECT_EQ(files.GetIndex(), 2);
    EXPECT_EQ(files.Next(), nullptr);

    VFileIterator folders(folder, kIterateFolders, 0);
    // Without the hidden option a folders-only search yields the one sub-folder.
    EXPECT_EQ(Names(folders), (std::set<std::string>{"sub/"}));

    VFileIterator all(folder, kIterateFolders | kIterateFiles | kIterateHidden, 0);
    EXPECT_EQ(Names(all), (std::set<std::string>{"a.txt", "b.jpg", ".hidden", ".profile", "sub/"}));

    // Restarting begins a new search.
    VFileIterator again(folder, kIterateFiles, 0);
    EXPECT_EQ(Names(again).size(), 2u);
    EXPECT_EQ(Names(again).size(), 2u);

    VFileIterator missing(VFolder(Utf8Text(P("nothing"))), kIterateFiles, 0);
    // A folder that does not exist gives an empty search that has ended at once.
    EXPECT_EQ(missing.First(), nullptr);
    EXPECT_TRUE(missing.IsEnded());
}

TEST_F(VFolderTest, TypeFilterKeepsFilesOfItsType) {
    Touch("a.txt");
    Touch("b.jpg");
    Touch("c.unknown");
    Dir("sub");
    VFolder folder(Utf8Text(fRoot));
    VFileIterator text(folder, kIterateFiles | kIterateFolders, kTypeText);
    // The type applies to files: b.jpg and c.unknown drop out, while the folder passes because
    // folders were asked for.
    EXPECT_EQ(Names(text), (std::set<std::string>{"a.txt", "sub/"}));

    // A filter without types takes every file.
    VFileIterator open(folder, kIterateFiles, 0);
    open.SetFilter(new VFileFilter());
    EXPECT_EQ(Names(open), (std::set<std::string>{"a.txt", "b.jpg", "c.unknown"}));
}

TEST_F(VFolderTest, LinksAreEntriesAndResolveToTheirTargets) {
    Dir("d");
    Dir("target");
    Touch("target/t.txt");
    fs::create_directory_symlink(P("target"), P("d/tofolder"));
    fs::create_symlink(P("target/t.txt"), P("d/tofile"));
    fs::create_symlink(P("nowhere"), P("d/dangling"));
    VFolder folder(Utf8Text(P("d")));

    VFileIterator plain(folder, kIterateFiles | kIterateFolders, 0);
    for (VPath* e = plain.First(); e; e = plain.Next()) {
        EXPECT_TRUE(plain.LastEntryWasLink());
        // Unresolved links are not folders even when they point to one, so code that descends into
        // folder entries does not pass through them.
        EXPECT_FALSE(e->IsFolder());
        delete e;
    }

    VFileIterator resolved(folder, kIterateFiles | kIterateFolders | kIterateResolveShortcuts, 0);
    int folders = 0, files = 0;
    for (VPath* e = resolved.First(); e; e = resolved.Next()) {
        // With resolving on, the entry returned is the target, so its kind is that of the target
        // and tofolder now counts as a folder.
        EXPECT_TRUE(resolved.LastEntryWasShortcutTarget());
        (e->IsFolder() ? folders : files)++;
        delete e;
    }
    EXPECT_EQ(folders, 1);
    EXPECT_EQ(files, 1);  // the dangling link is skipped
}

TEST_F(VFolderTest, ListFilePathsAppendsSubListsFromLastToFirst) {
    Dir("r/sub");
    Touch("r/sub/p");
    Touch("r/sub/q");
    Touch("r/sub/s");
    VFolder sub(Utf8Text(P("r/sub")));
    // The system's order is unknown in advance, so a plain listing of the sub-folder serves as the
    // reference for the recursive one.
    std::vector<std::string> inner = Strings(sub.ListFilePaths(false, nullptr).get());
    ASSERT_EQ(inner.size(), 3u);

    VFolder root(Utf8Text(P("r")));
    std::vector<std::string> all = Strings(root.ListFilePaths(true, nullptr).get());
    std::vector<std::string> reversed(inner.rbegin(), inner.rend());
    // The root holds no files of its own, so the result is the sub-list alone, taken from its end:
    // a sub-list p, q, s comes out as s, q, p.
    EXPECT_EQ(all, reversed);
    // Without recursion the folder entry is neither listed nor entered.
    EXPECT_TRUE(Strings(root.ListFilePaths(false, nullptr).get()).empty());

    // The base may be given, with one trailing separator.
    VText base = Utf8Text(P("r/sub/"));
    // The base takes the place of the folder's own path. Equality with the earlier listing also
    // shows that its trailing separator is not doubled in the results.
    EXPECT_EQ(Strings(root.ListFilePaths(false, &base).get()), inner);
    // An empty base names no folder (it would otherwise be the root).
    VText empty;
    EXPECT_EQ(root.ListFilePaths(true, &empty), nullptr);
}

TEST_F(VFolderTest, ListFilePathsNeverEntersLinkedFolders) {
    Dir("r/a");
    Touch("r/a/f");
    // A walk that entered this link would come back to r and list the same file again at every
    // round.
    fs::create_directory_symlink(P("r"), P("r/a/loop"));  // a cycle
    Dir("outside");
    Touch("outside/o");
    fs::create_directory_symlink(P("outside"), P("r/out"));
    fs::create_symlink(P("outside/o"), P("r/link"));
    VFolder root(Utf8Text(P("r")));
    std::vector<std::string> all = Strings(root.ListFilePaths(true, nullptr).get());
    std::sort(all.begin(), all.end());
    // The file link contributes its target; no folder link is walked.
    EXPECT_EQ(all, (std::vector<std::string>{P("outside/o"), P("r/a/f")}));
}

TEST_F(VFolderTest, ListEntriesByModeAndKind) {
    Dir("d/sub");
    Touch("d/a.txt");
    Touch("d/b.jpg");
    Touch("d/noext");
    Touch("d/.hidden.txt");
    VFolder folder(Utf8Text(P("d")));
    // Takes over the list, which is freed when the lambda returns, and sorts copies of its texts
    // because the order of entries is not fixed.
    auto sorted = [](std::unique_ptr<LangTextArray> a) {
        std::vector<std::string> v = Strings(a.get());
        std::sort(v.begin(), v.end());
        return v;
    };
    // Entries are listed as full paths, and the hidden file is left out in all three modes.
    EXPECT_EQ(sorted(folder.ListEntries(kListFilesAndFolders, nullptr)),
              (std::vector<std::string>{P("d/a.txt"), P("d/b.jpg"), P("d/noext"), P("d/sub")}));
    EXPECT_EQ(sorted(folder.ListEntries(kListFilesOnly, nullptr)),
              (std::vector<std::string>{P("d/a.txt"), P("d/b.jpg"), P("d/noext")}));
    EXPECT_EQ(sorted(folder.ListEntries(kListFoldersOnly, nullptr)), (std::vector<std::string>{P("d/sub")}));

    std::unique_ptr<LangLongArray> kinds = NewLangLongArray();
    kinds->AppendLong(int32_t(kTypeJpeg), false);
    // The list holds types, not extensions: b.jpg is kept because its extension is registered for
    // this type, while noext has none to look up.
    EXPECT_EQ(sorted(folder.ListEntries(kListFilesOnly, kinds.get())), (std::vector<std::string>{P("d/b.jpg")}));

    // A folder without entries gives null rather than an empty list, so callers must test the
    // pointer before counting.
    EXPECT_EQ(VFolder(Utf8Text(P("d/sub"))).ListEntries(kListFilesAndFolders, nullptr), nullptr);
}

TEST_F(VFolderTest, RenameCodes) {
    Dir("old");
    Dir("taken");
    VFolder folder(Utf8Text(P("old")));
    for (const char* bad : {"a/b", "a\\b", "", ".", ".."})
        EXPECT_EQ(folder.Rename(Utf8Text(bad)), kFileErrBadName) << bad;
    // A folder already has this name. The code differs from the one VFile::Rename gives for a
    // taken name, so callers cannot treat the two alike.
    EXPECT_EQ(folder.Rename(Utf8Text("taken")), kFileErrNotFound);
    EXPECT_TRUE(fs::is_directory(P("old")));
    EXPECT_EQ(folder.Rename(Utf8Text("new")), kFileNoErr);
    // The object follows its folder to the new name, so it can be used on without setting the path
    // again.
    EXPECT_EQ(Narrow(folder.GetPathText()), P("new/"));
    EXPECT_TRUE(fs::is_directory(P("new")));
    EXPECT_EQ(VFolder(Utf8Text(P("gone"))).Rename(Utf8Text("x")), kFileErrNotFound);
}

TEST_F(VFolderTest, CurrentFolderAndFullPath) {
    Dir("here");
    VFolder here(Utf8Text(P("here")));
    EXPECT_EQ(VFolder(Utf8Text(P("nothing"))).MakeCurrent(), -1);
    // MakeCurrentRemembering has not run on this object yet, so there is no folder to return to.
    EXPECT_EQ(here.RestoreCurrent(), -1);
    ASSERT_EQ(here.MakeCurrentRemembering(), 0);
    EXPECT_EQ(fs::current_path().string(), P("here"));

    VFolder current;
    // Reads the process's current folder, set through the other object just before.
    EXPECT_EQ(current.SetToCurrentFolder(), 0);
    EXPECT_EQ(Narrow(current.GetPathText()), P("here/"));

    // A relative path normalises against the current folder; a missing one
    // normalises to the current folder itself.
    Dir("here/rel");
    VText full;
    // The text is resolved from here and the step up is folded away: here/rel, back to here, then
    // here/rel again.
    VFolder(Utf8Text("rel/../rel")).GetFullPath(full);
    EXPECT_EQ(Narrow(full), P("here/rel/"));
    VFolder(Utf8Text(P("nothing"))).GetFullPath(full);
    EXPECT_EQ(Narrow(full), P("here/"));

    // Returns to the folder that was current when it was remembered, not to the parent of this
    // one.
    EXPECT_EQ(here.RestoreCurrent(), 0);
    EXPECT_EQ(fs::current_path(), fOldCwd);

    int32_t directory = 0;
    int16_t volume = 0;
    EXPECT_EQ(here.GetToolboxLocation(&directory, &volume, 0), kFileNoErr);
    EXPECT_NE(directory, 0);
    EXPECT_EQ(VFolder(Utf8Text(P("nothing"))).GetToolboxLocation(&directory, &volume, 0), kFileErrNoToolboxLocation);
    // The earlier call left a non-zero value here, so the 0 shows that a failure clears the
    // output.
    EXPECT_EQ(directory, 0);
    EXPECT_FALSE(here.SetPlatformInfo(1, 2));
}

TEST_F(VFolderTest, SpecialFoldersFallBackToApplicationData) {
    const char* oldHome = std::getenv("HOME");
    // Copied at once, because the pointer from getenv may stop being valid when the variable is
    // changed.
    std::string savedHome = oldHome ? oldHome : "";
    const char* oldData = std::getenv("XDG_DATA_HOME");
    std::string savedData = oldData ? oldData : "";
    ::setenv("HOME", fRoot.c_str(), 1);
    ::unsetenv("XDG_DATA_HOME");
    // Makes the last fallback recognisable: whenever nothing better exists, the answer is fRoot.
    fs::current_path(fRoot);

    // Nothing to name: the current folder.
    EXPECT_EQ(Narrow(VFolder(kSpecialFolderDocuments).GetPathText()), fRoot + "/");
    // With XDG_DATA_HOME unset, this is the standard data folder below HOME. Once it exists it is
    // preferred to the current folder, and Documents in turn is preferred to it.
    Dir(".local/share");
    EXPECT_EQ(Narrow(VFolder(kSpecialFolderDocuments).GetPathText()), P(".local/share/"));
    EXPECT_EQ(Narrow(VFolder(5).GetPathText()), P(".local/share/"));
    Dir("Documents");
    EXPECT_EQ(Narrow(VFolder(kSpecialFolderDocuments).GetPathText()), P("Documents/"));

    if (oldHome)
        ::setenv("HOME", savedHome.c_str(), 1);
    else
        ::unsetenv("HOME");
    // It was unset above, so there is nothing to undo if it had no value before.
    if (oldData) ::setenv("XDG_DATA_HOME", savedData.c_str(), 1);
}

TEST_F(VFolderTest, OutOfMemoryNeverRetargetsAFolder) {
    Dir("m");
    const VText path = Utf8Text(P("m"));
    // Allocation 1 is the folder object itself.
    for (int32_t n = 2; n <= 5; ++n) {
        // Declared outside the inner block, so the object outlives the injected failure and is
        // examined with allocation working again.
        std::unique_ptr<VFolder> folder;
        {
            mac::ScopedAllocationFailure fail(n);
            folder.reset(new VFolder(path));
        }
        // Two outcomes are allowed, the whole path or no valid path. A half-built path would let
        // later calls work on some other folder.
        if (folder->HasValidPath()) {
            EXPECT_EQ(Narrow(folder->GetPathText()), P("m/")) << n;
        } else {
            // An object without a valid path must refuse every kind of use tried here instead of
            // acting on the root or the current folder.
            EXPECT_FALSE(folder->Resolve());
            EXPECT_EQ(folder->ListEntries(kListFilesAndFolders, nullptr), nullptr);
            EXPECT_EQ(folder->MakeCurrent(), -1);
            EXPECT_EQ(folder->ToHandle(), 0u);
        }
    }

    // A listing that runs out of memory lists nothing outside its tree.
    Dir("l/x/y");
    Touch("l/x/y/f");
    const VText listed = Utf8Text(P("l"));
    // Each round lets a later allocation fail, so the failure moves step by step through the
    // listing.
    for (int32_t n = 1; n <= 40; ++n) {
        std::unique_ptr<LangTextArray> paths;
        {
            mac::ScopedAllocationFailure fail(n);
            paths = VFolder(listed).ListFilePaths(true, nullptr);
        }
        // A null or shortened list passes, since running out of memory may lose entries; a path
        // from anywhere else does not.
        for (const std::string& p : Strings(paths.get())) EXPECT_EQ(p, P("l/x/y/f")) << n;
    }

    // A deletion that runs out of memory at any point removes nothing beside
    // the tree and reports success only when the tree is gone.
    Touch("keep");
    const VText tree = Utf8Text(P("t"));
    for (int32_t n = 1; n <= 60; ++n) {
        // Built again in each round, because the round before may have removed all of the tree or
        // part of it.
        Dir("t/b/c");
        Touch("t/a");
        Touch("t/b/c/d");
        int16_t result;
        {
            mac::ScopedAllocationFailure fail(n);
            result = VFolder(tree).DeleteAll(false);
        }
        EXPECT_TRUE(fs::exists(P("keep"))) << n;
        EXPECT_TRUE(fs::exists(P("m"))) << n;
        // The check runs one way: a failed deletion may leave the tree partly removed, but success
        // must mean that it is gone.
        if (result == kFileNoErr) {
            EXPECT_FALSE(fs::exists(P("t"))) << n;
        }
    }
}

TEST_F(VFolderTest, FlatFormRoundTrips) {
    Dir("flat");
    VFolder folder(Utf8Text(P("flat")));
    Handle h = folder.ToHandle();
    ASSERT_NE(h, 0u);
    // The handle records that it came from a folder, so the call made through VFile still returns
    // a folder object.
    std::unique_ptr<VPath> back(VFile::FromHandle(h));
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->IsFolder());
    EXPECT_EQ(Narrow(back->GetPathText()), P("flat/"));
    // Reading the flat form does not use up the handle; the caller still disposes of it.
    mac::DisposeHandle(h);

    // A folder that cannot be reached keeps its own text.
    VFolder missing(Utf8Text(P("absent")));
    h = missing.ToHandle();
    back.reset(VFile::FromHandle(h));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(Narrow(back->GetPathText()), P("absent/"));
    mac::DisposeHandle(h);
}

}  // namespace
