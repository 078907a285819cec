// Resource files of the toolbox layer on real temporary files: the ".RSR"
// naming, additions and replacements, releasing, the current-file bracket,
// BeginUse/EndUse, names, persistence through the converter, failures.
#include "toolbox/resources/VMacResFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/toolbox/FourCharCode.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"
#include "tests/support/TempFolder.h"
#include "tests/support/ToolboxTexts.h"
#include "toolbox/files/VFile.h"
#include "toolbox/strings/VUniString.h"
#include "toolbox/values/LangArrays.h"

namespace {

using test_support::Utf8Of;

constexpr uint32_t kTest = mac::FourCharCode("TEST");
constexpr uint32_t kOther = mac::FourCharCode("OTHR");

void SetUtf8(VString& s, const std::string& text) {
    s.SetFromChars(text.data(), 0, int32_t(text.size()), kCharSetUTF8, nullptr);
}

// The text is copied while the handle is locked, because an unlocked block may move and leave the
// pointer stale. A lock that gives null reads as empty text. The handle is not released here, so
// callers do that themselves.
std::string DataOf(VResourceFile& file, ResHandle h) {
    const char* p = static_cast<const char*>(file.Lock(h));
    std::string s = p ? std::string(p, file.GetSize(h)) : std::string();
    file.Unlock(h);
    return s;
}

// Stores the characters without the closing zero, so 'kept' becomes a resource of 4 bytes. Without
// a name AddData gets a null pointer, not an empty text. The result is that of AddData: the id, or
// kNoResID on failure.
int16_t AddText(VResourceFile& file, uint32_t type, int16_t id, const char* text, const char* name = nullptr) {
    VStr<255> n(name ? name : "");
    return file.AddData(type, id, name ? &n : nullptr, text, uint32_t(std::strlen(text)));
}

class MacResFileTest : public ::testing::Test {
protected:
    std::string PathIn(const char* name) const { return fDir.Path() + "/" + name; }
    TempFolder fDir{"macresfile"};
};

}  // namespace

TEST(MacResFilePath, ResourceFileBesideDataFile) {
    struct Case {
        std::string in, out;
        bool own = true;  // a name of its own, which OpenByPath opens
    };
    // The 6 is the length of '/data/', so the whole paths have 251 and 252 characters. With the 4
    // of '.RSR' added, 251 gives 255, which still fits, and 252 gives 256, which does not. Then
    // the answer is false and the path comes back without the new ending, cut to 255 characters if
    // it was longer: 6 + 249 in the last case.
    const std::string name251(251 - 6, 'n');
    const std::string name252(252 - 6, 'n');
    // An ending of up to three characters is replaced, even an empty one after a bare dot; a
    // longer one such as '.html' is kept and '.RSR' goes behind it. A dot in a folder name does
    // not count, with either kind of separator.
    const Case cases[] = {
        {"/data/Base.dat", "/data/Base.RSR"},
        {"/data/Base", "/data/Base.RSR"},
        {"/data/Data.dir/Base", "/data/Data.dir/Base.RSR"},
        {"C:\\Data.dir\\Base", "C:\\Data.dir\\Base.RSR"},
        {"C:\\Data\\Base.dat", "C:\\Data\\Base.RSR"},
        {"/data/Base.c", "/data/Base.RSR"},
        {"/data/Base.", "/data/Base.RSR"},
        {"/data/Base.html", "/data/Base.html.RSR"},
        {"/data/.d", "/data/.RSR"},
        {"/data/" + name251, "/data/" + name251 + ".RSR"},
        {"/data/" + name251 + ".dat", "/data/" + name251 + ".RSR"},
        {"/data/" + name252, "/data/" + name252, false},
        {"/data/" + std::string(300, 'x'), "/data/" + std::string(249, 'x'), false},
    };
    for (const Case& c : cases) {
        VText in, out;
        SetUtf8(in, c.in);
        EXPECT_EQ(VMacResFile::ResourcePathOf(in, out), c.own) << c.in;
        EXPECT_EQ(Utf8Of(out), c.out) << c.in;
    }
}

TEST_F(MacResFileTest, OpensOrCreatesTheFileBesideTheDataFile) {
    std::filesystem::create_directory(PathIn("Data.dir"));
    VText keeperPath;
    SetUtf8(keeperPath, PathIn("keeper"));
    VMacResFile keeper(keeperPath, true);
    // A known file is made current first, so that the check after the next opening can show that
    // opening a resource file leaves the current file as it was.
    mac::UseResFile(keeper.GetFileRef());
    const int16_t before = mac::CurResFile();
    {
        VText path;
        SetUtf8(path, PathIn("Data.dir/Base"));
        VMacResFile missing(path, false);
        EXPECT_FALSE(missing.IsOpen());
        EXPECT_EQ(missing.Update(), kResFileNotOpen);

        VMacResFile created(path, true);
        ASSERT_TRUE(created.IsOpen());
        EXPECT_EQ(mac::CurResFile(), before);
        EXPECT_EQ(std::string(mac::ResourceFilePath(created.GetFileRef())), PathIn("Data.dir/Base.RSR"));
        // No Update follows: the destructor at the end of the block has to write the data, which
        // is read back at the end of the test.
        EXPECT_EQ(AddText(created, kTest, 200, "kept"), 200);
    }
    EXPECT_TRUE(std::filesystem::exists(PathIn("Data.dir/Base.RSR")));
    // Too long to have a resource file of its own: the data file itself is
    // never opened in its place.
    const std::string longName = PathIn(std::string(252 - fDir.Path().size() - 1, 'd').c_str());
    { std::ofstream(longName) << "data"; }
    VText longPath;
    SetUtf8(longPath, longName);
    // The path has 252 characters, for example a folder path of 20, the slash and 231 letters, and
    // '.RSR' would make it 256. The data file exists, so the object stays closed because of the
    // name and not because nothing is there.
    VMacResFile refused(longPath, true);
    EXPECT_FALSE(refused.IsOpen());
    // Reopened by the data file's name: the data came back.
    VText dataFile;
    SetUtf8(dataFile, PathIn("Data.dir/Base.dat"));
    // Base.dat itself was never made; its path alone is used, and it leads to the same Base.RSR as
    // the path without an ending.
    VMacResFile again(dataFile, false);
    ASSERT_TRUE(again.IsOpen());
    ResHandle h = again.GetByID(kTest, 200, nullptr);
    EXPECT_EQ(DataOf(again, h), "kept");
    again.Release(h);
}

TEST_F(MacResFileTest, AddDataReplacesAndChoosesFreeIds) {
    VText path;
    SetUtf8(path, PathIn("a"));
    VMacResFile file(path, true);
    ASSERT_TRUE(file.IsOpen());
    const int32_t handles = mac::LiveHandleCount();
    EXPECT_EQ(AddText(file, kTest, 300, "one", "first"), 300);
    EXPECT_EQ(AddText(file, kTest, 300, "two", "second"), 300);
    EXPECT_EQ(file.Count(kTest), 1);
    bool isCopy = true;
    ResHandle h = file.GetByID(kTest, 300, &isCopy);
    EXPECT_FALSE(isCopy);
    // Compacting may move blocks, so the data is fetched through the handle afterwards and not
    // through a pointer taken before.
    mac::CompactMemory();
    EXPECT_EQ(DataOf(file, h), "two");
    VStr<255> name;
    file.GetName(name, h);
    EXPECT_EQ(Utf8Of(name), "second");

    const int16_t fresh = AddText(file, kTest, kNoResID, "three");
    EXPECT_NE(fresh, kNoResID);
    EXPECT_NE(fresh, 300);
    EXPECT_TRUE(file.Exists(kTest, fresh));
    EXPECT_EQ(file.Count(kTest), 2);
    // Null data gives a resource of that size, name null an empty name.
    EXPECT_EQ(file.AddData(kOther, 5, nullptr, nullptr, 7), 5);
    EXPECT_EQ(file.GetSizeByID(kOther, 5), 7u);
    file.GetNameByID(name, kOther, 5);
    EXPECT_TRUE(name.IsEmpty());
    // The replaced resource's handle was not left behind.
    file.Release(h);
    // The three handles belong to 300, the resource with the chosen id, and OTHR 5. Releasing h
    // does not lower the count, since the resource is changed and not yet written. A handle left
    // from the first version of 300 would make it 4.
    EXPECT_EQ(mac::LiveHandleCount(), handles + 3);
}

TEST_F(MacResFileTest, ReleaseKeepsChangedResources) {
    VText path;
    SetUtf8(path, PathIn("r"));
    VMacResFile file(path, true);
    AddText(file, kTest, 128, "changed");
    ResHandle h = file.GetByID(kTest, 128, nullptr);
    // Until Update writes a new resource, its data exists in memory alone, so neither form of
    // release may free the handle. After Update the file has the data, and the same call does free
    // it.
    file.Release(h);
    EXPECT_TRUE(mac::IsValidHandle(h));
    EXPECT_EQ(DataOf(file, h), "changed");
    file.ReleaseByID(kTest, 128);
    EXPECT_TRUE(mac::IsValidHandle(h));

    ASSERT_EQ(file.Update(), 0);
    h = file.GetByID(kTest, 128, nullptr);
    file.Release(h);
    EXPECT_FALSE(mac::IsValidHandle(h));
    // The data is read again on the next lookup.
    h = file.GetByID(kTest, 128, nullptr);
    EXPECT_EQ(DataOf(file, h), "changed");
    file.Release(h);
}

// Each BeginUse has to remember the file that was current before it, and EndUse goes back in
// reverse order: outer, a, b, a, then b, a, outer. Since a is entered twice, it must keep two
// files to return to, outer and b; a single saved value would lose the first.
TEST_F(MacResFileTest, BeginUseAndEndUseNest) {
    VText pa, pb;
    SetUtf8(pa, PathIn("ua"));
    SetUtf8(pb, PathIn("ub"));
    VMacResFile a(pa, true), b(pb, true);
    const int16_t outer = mac::CurResFile();
    a.EndUse();  // without a BeginUse: nothing
    EXPECT_EQ(mac::CurResFile(), outer);
    a.BeginUse();
    EXPECT_EQ(mac::CurResFile(), a.GetFileRef());
    b.BeginUse();
    EXPECT_EQ(mac::CurResFile(), b.GetFileRef());
    a.BeginUse();
    EXPECT_EQ(mac::CurResFile(), a.GetFileRef());
    a.EndUse();
    EXPECT_EQ(mac::CurResFile(), b.GetFileRef());
    b.EndUse();
    EXPECT_EQ(mac::CurResFile(), a.GetFileRef());
    a.EndUse();
    EXPECT_EQ(mac::CurResFile(), outer);
    a.EndUse();
    EXPECT_EQ(mac::CurResFile(), outer);
}

TEST_F(MacResFileTest, NotOpenAnswersNeutrally) {
    VMacResFile file(mac::kNoResFile);
    VStr<255> name("x");
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.Update(), kResFileNotOpen);
    EXPECT_EQ(AddText(file, kTest, 1, "x"), kNoResID);
    EXPECT_EQ(file.GetByID(kTest, 1, nullptr), kNoResHandle);
    EXPECT_EQ(file.GetAt(kTest, 1, nullptr), kNoResHandle);
    EXPECT_EQ(file.GetIDByName(kTest, name), kNoResID);
    EXPECT_EQ(file.GetIDAt(kTest, 1), kNoResID);
    EXPECT_EQ(file.Count(kTest), 0);
    EXPECT_FALSE(file.Exists(kTest, 1));
    EXPECT_FALSE(file.RemoveByID(kTest, 1));
    EXPECT_FALSE(file.RemoveType(kTest));
    EXPECT_EQ(file.GetTypes(), nullptr);
    EXPECT_EQ(file.GetNames(kTest), nullptr);
    EXPECT_EQ(file.GetIDs(kTest), nullptr);
    EXPECT_EQ(file.GetSizeByID(kTest, 1), 0u);
    // The name held 'x' before; a failed lookup empties it, so old text cannot be taken for an
    // answer.
    file.GetNameByID(name, kTest, 1);
    EXPECT_TRUE(name.IsEmpty());
    Handle block = mac::NewHandle(4);
    // The caller's variable is set to 0 although nothing was added, so even after a failure the
    // caller no longer holds the block.
    EXPECT_EQ(file.AddHandle(&block, kTest, 1, nullptr), kNoResID);
    EXPECT_EQ(block, 0u);
    // A reference the layer does not know is not open either.
    VMacResFile stale(int16_t(9999));
    EXPECT_FALSE(stale.IsOpen());
    EXPECT_EQ(stale.Update(), kResFileNotOpen);
}

TEST_F(MacResFileTest, ListsNamesAndLookupsKeepTheCurrentFile) {
    VText path;
    SetUtf8(path, PathIn("n"));
    VMacResFile file(path, true);
    VText otherPath;
    SetUtf8(otherPath, PathIn("other"));
    VMacResFile other(otherPath, true);
    mac::UseResFile(other.GetFileRef());
    const int16_t current = mac::CurResFile();
    // The calls below work on file while other is current, and the current file is compared again
    // after the additions and at the end. Were file the current one, those checks would prove
    // nothing.
    ASSERT_EQ(current, other.GetFileRef());

    // A non-ASCII name comes back as it went in.
    VText cafe;
    SetUtf8(cafe, "Caf\xC3\xA9 \xE2\x80\x94 menu");
    ASSERT_EQ(file.AddData(kTest, 130, &cafe, "c", 1), 130);
    AddText(file, kTest, 131, "d", "plain");
    AddText(file, kOther, 7, "e");
    EXPECT_EQ(mac::CurResFile(), current);

    VStr<255> name;
    file.GetNameByID(name, kTest, 130);
    EXPECT_EQ(Utf8Of(name), Utf8Of(cafe));
    ResHandle h = file.GetByID(kTest, 130, nullptr);
    file.GetName(name, h);
    EXPECT_EQ(Utf8Of(name), Utf8Of(cafe));
    EXPECT_EQ(file.GetID(h), 130);
    file.Release(h);
    std::unique_ptr<LangTextArray> names = file.GetNames(kTest);
    ASSERT_TRUE(names);
    ASSERT_EQ(names->GetCount(), 2);
    EXPECT_EQ(Utf8Of(*names->GetElementPointer(1)), Utf8Of(cafe));
    EXPECT_EQ(Utf8Of(*names->GetElementPointer(2)), "plain");

    std::unique_ptr<LangWordArray> ids = file.GetIDs(kTest);
    ASSERT_TRUE(ids);
    ASSERT_EQ(ids->GetCount(), 2);
    EXPECT_EQ(ids->GetWord(1), 130);
    EXPECT_EQ(ids->GetWord(2), 131);
    std::unique_ptr<LangLongArray> types = file.GetTypes();
    ASSERT_TRUE(types);
    ASSERT_EQ(types->GetCount(), 2);
    EXPECT_TRUE((types->GetLong(1) == int32_t(kTest) && types->GetLong(2) == int32_t(kOther)) ||
                (types->GetLong(2) == int32_t(kTest) && types->GetLong(1) == int32_t(kOther)));

    EXPECT_EQ(file.GetIDByName(kTest, cafe), 130);
    EXPECT_EQ(file.GetIDByCName(kTest, "plain"), 131);
    EXPECT_EQ(file.GetIDByCName(kTest, "none"), kNoResID);
    EXPECT_EQ(file.GetIDAt(kTest, 2), 131);
    EXPECT_EQ(file.GetIDAt(kTest, 3), kNoResID);
    // A number text is the id; any other text is a name.
    VStr<255> text("131");
    h = file.GetByText(kTest, text, nullptr);
    EXPECT_EQ(DataOf(file, h), "d");
    file.Release(h);
    text.FromCString("plain", kCharSetAnsi);
    h = file.GetByText(kTest, text, nullptr);
    EXPECT_EQ(DataOf(file, h), "d");
    file.Release(h);
    // A Pascal string: the first byte, 5, is the length of 'plain'.
    h = file.GetByPName(kTest, reinterpret_cast<const uint8_t*>("\x05plain"), nullptr);
    EXPECT_EQ(file.GetID(h), 131);
    file.Release(h);
    h = file.GetAt(kTest, 1, nullptr);
    EXPECT_EQ(DataOf(file, h), "c");
    file.Release(h);

    // The other file sees none of it unless asked to search all files.
    EXPECT_FALSE(other.Exists(kTest, 130));
    // The object other has no TEST resources, so the 2 counted below are 130 and 131 of file.
    // Searching all files widens lookups and counts but not removal, which stays with the object's
    // own file.
    other.SetSearchAll(1);
    EXPECT_TRUE(other.Exists(kTest, 130));
    EXPECT_EQ(other.Count(kTest), 2);
    // Removing through the other file never reaches this file's resources.
    EXPECT_FALSE(other.RemoveByID(kTest, 130));
    EXPECT_TRUE(file.Exists(kTest, 130));
    other.SetSearchAll(0);

    VStr<255> renamed("renamed");
    // The name changes and the id stays 131. Removing by the new name therefore takes out the same
    // resource, and RemoveType is left with 130.
    file.SetName(kTest, 131, renamed);
    file.GetNameByID(name, kTest, 131);
    EXPECT_EQ(Utf8Of(name), "renamed");
    EXPECT_TRUE(file.RemoveByName(kTest, renamed));
    EXPECT_FALSE(file.Exists(kTest, 131));
    EXPECT_TRUE(file.RemoveType(kTest));
    EXPECT_EQ(file.Count(kTest), 0);
    EXPECT_EQ(file.Count(kOther), 1);
    EXPECT_EQ(mac::CurResFile(), current);
}

TEST_F(MacResFileTest, PicturesAreFoundInEveryOpenFile) {
    VText pa, pb;
    SetUtf8(pa, PathIn("pa"));
    SetUtf8(pb, PathIn("pb"));
    VMacResFile older(pa, true);
    VMacResFile newer(pb, true);
    AddText(older, kResTypePicture, 129, "picture");
    // Both resources have the id 129 and neither is in newer, so the type alone decides: TEST is
    // looked up in the object's own file, while a picture is found in older without SetSearchAll.
    AddText(older, kTest, 129, "plain");
    EXPECT_EQ(newer.GetByID(kTest, 129, nullptr), kNoResHandle);
    ResHandle h = newer.GetByID(kResTypePicture, 129, nullptr);
    EXPECT_EQ(DataOf(newer, h), "picture");
    newer.Release(h);
}

TEST_F(MacResFileTest, SizesDetachAndSave) {
    VText path;
    SetUtf8(path, PathIn("s"));
    {
        VMacResFile file(path, true);
        AddText(file, kTest, 140, "abcdef");
        AddText(file, kTest, 141, "detached");
        // Writing first puts both resources on disk at full size, so the 3 bytes found after
        // reopening must come from the calls that follow.
        ASSERT_EQ(file.Update(), 0);
        ResHandle h = file.GetByID(kTest, 140, nullptr);
        EXPECT_EQ(file.GetSize(h), 6u);
        EXPECT_TRUE(file.SetSize(h, 3));
        EXPECT_EQ(DataOf(file, h), "abc");
        file.Save(h);

        ResHandle d = file.GetByID(kTest, 141, nullptr);
        // Detach gives the data as a plain block that now belongs to the caller, who has to
        // dispose of it. The resource itself keeps its place in the file and still has all 8 bytes
        // after reopening.
        Handle block = file.Detach(d);
        ASSERT_NE(block, 0u);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(mac::HandleData(block)), 8), "detached");
        mac::DisposeHandle(block);
        // The resource stays in the file.
        EXPECT_TRUE(file.Exists(kTest, 141));
    }
    VMacResFile file(path, false);
    EXPECT_EQ(file.GetSizeByID(kTest, 140), 3u);
    EXPECT_EQ(file.GetSizeByID(kTest, 141), 8u);
    EXPECT_EQ(file.GetSizeByID(kTest, 142), 0u);
}

// The system's own types reach the disk in the file's byte order and come
// back in the host's.
TEST_F(MacResFileTest, ConvertsOwnTypesThroughTheLayer) {
    VText path;
    SetUtf8(path, PathIn("k"));
    const uint8_t hostKeys[8] = {1, 0, 4, 3, 2, 1, 'k', 0};  // count 1, command 0x01020304
    {
        VMacResFile file(path, true);
        ASSERT_EQ(file.AddData(mac::FourCharCode("XKEY"), 128, nullptr, hostKeys, 8), 128);
    }
    std::ifstream in(PathIn("k.RSR"), std::ios::binary);
    const std::string disk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The length 8 is passed because the text starts with a zero byte and would otherwise be taken
    // as empty.
    EXPECT_NE(disk.find(std::string("\x00\x01\x01\x02\x03\x04k\x00", 8)), std::string::npos);

    VMacResFile file(path, false);
    ResHandle h = file.GetByID(mac::FourCharCode("XKEY"), 128, nullptr);
    ASSERT_NE(h, kNoResHandle);
    EXPECT_EQ(DataOf(file, h), std::string(reinterpret_cast<const char*>(hostKeys), 8));
    file.Release(h);
}

TEST_F(MacResFileTest, AttachedFilesAreUpdatedNotClosed) {
    const std::string p = PathIn("att.RSR");
    mac::CreateResourceFile(p);
    const int16_t ref = mac::OpenResourceFile(p);
    ASSERT_NE(ref, mac::kNoResFile);
    {
        // An object made from a reference does not own the file: its destructor writes the
        // addition but leaves the file open, and the test closes it itself.
        VMacResFile file(ref);
        AddText(file, kTest, 150, "attached");
    }
    EXPECT_FALSE(mac::ResourceFilePath(ref).empty());
    mac::CloseResourceFile(ref);
    VText path;
    SetUtf8(path, PathIn("att"));
    VMacResFile again(path, false);
    EXPECT_TRUE(again.Exists(kTest, 150));

    // Attaching to another reference leaves the owned one closed.
    const int16_t owned = again.GetFileRef();
    VText second;
    SetUtf8(second, PathIn("second"));
    VMacResFile holder(second, true);
    // The object again opened its file by path and therefore owns it, so switching to another
    // reference has to close that file. Afterwards lookups go to second.RSR, which has no resource
    // 150.
    again.SetFileRef(holder.GetFileRef());
    EXPECT_TRUE(mac::ResourceFilePath(owned).empty());
    EXPECT_FALSE(again.Exists(kTest, 150));
}

TEST_F(MacResFileTest, AdditionThatCannotAllocateChangesNothing) {
    VText path;
    SetUtf8(path, PathIn("f"));
    VMacResFile file(path, true);
    const int16_t current = mac::CurResFile();
    AddText(file, kTest, 161, "old");
    // The ids take three ways through AddData: a new id, one whose resource would be replaced, and
    // one to be chosen. The failure object is made inside the loop, so it is armed afresh for each
    // round and destroyed before the checks that follow.
    for (int16_t id : {int16_t(160), int16_t(161), kNoResID}) {
        mac::ScopedAllocationFailure fail(1);
        EXPECT_EQ(AddText(file, kTest, id, "lost"), kNoResID);
    }
    EXPECT_FALSE(file.Exists(kTest, 160));
    EXPECT_EQ(file.Count(kTest), 1);
    // A replacement that could not be made leaves the old resource.
    ResHandle h = file.GetByID(kTest, 161, nullptr);
    EXPECT_EQ(DataOf(file, h), "old");
    file.Release(h);
    EXPECT_EQ(mac::CurResFile(), current);
}

TEST_F(MacResFileTest, OpensBesideAFileObject) {
    VText text;
    SetUtf8(text, PathIn("Base.dat"));
    VFile dataFile(text);
    {
        // The path of the VFile is enough, as the test never creates Base.dat. The resource file
        // stays on disk even though nothing was added to it.
        VMacResFile file(dataFile, true);
        ASSERT_TRUE(file.IsOpen());
        EXPECT_EQ(std::string(mac::ResourceFilePath(file.GetFileRef())), PathIn("Base.RSR"));
    }
    EXPECT_TRUE(std::filesystem::exists(PathIn("Base.RSR")));
}
