// Tests of the resource strings: the walk cache over real resource files
// (one walk for increasing items, reloads after a purge, a release or a
// change of the current file), the built-in lists, the double-byte date
// pattern, damaged lists, the checked calls, the table-changed mark and the
// screen-sized dialog variants.
#include "engine/core/ResourceStrings.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/CheckedMemory.h"
#include "engine/core/NumberText.h"
#include "engine/resources/PseudoResManager.h"
#include "platform/toolbox/Resources.h"
#include "tests/support/PascalStrings.h"
#include "tests/support/StringLists.h"
#include "tests/support/TempFolder.h"

namespace {

using test_support::PascalText;
using test_support::StringListBytes;

using Bytes = std::vector<uint8_t>;

// Every test starts with one empty resource file, open and current, and with a fresh list cache.
// The cache, the hooks and the double-byte flag are global state, so TearDown puts each of them
// back; otherwise one test's hooks or language mode would change the answers of the next.
class ResourceStrings : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fFolder.Ok());
        fFile = Open("first.RSR");
        // The tests compare loads and itemSteps with exact numbers, so counting has to start again
        // here.
        ResetStringListCache();
    }
    void TearDown() override {
        for (int16_t ref : fOpened) mac::CloseResourceFile(ref);
        ResetStringListCache();
        SetResourceStringHooks(ResourceStringHooks{});
        SetDialogScreenHooks(DialogScreenHooks{});
        NumberTextState().doubleByteSystem = false;
    }
    // Creates the file, opens it and thereby makes it the current one, which is where Add puts its
    // resources. The reference is kept so that TearDown can close it; a test needs no close of its
    // own.
    int16_t Open(const std::string& name) {
        const std::string path = fFolder.Join(name);
        mac::CreateResourceFile(path);
        const int16_t ref = mac::OpenResourceFile(path);
        EXPECT_GT(ref, 0);
        fOpened.push_back(ref);
        return ref;
    }
    // Copies the bytes into a new handle and adds it to the current file, so call Open or
    // UseResFile first when another file is meant. After the add the handle belongs to the
    // resource file and must not be disposed by the test.
    Handle Add(mac::ResType type, int16_t id, const Bytes& data, const char* name = "") {
        Handle h = 0;
        EXPECT_EQ(mac::PtrToHand(data.data(), &h, int32_t(data.size())), mac::noErr);
        // The toolbox wants a Pascal name: "greeting" becomes the length 8 followed by its
        // letters. The length is one byte, so names must stay within 255 characters.
        uint8_t pascal[256] = {uint8_t(std::strlen(name))};
        std::memcpy(pascal + 1, name, pascal[0]);
        mac::AddResourceToFile(h, type, id, pascal);
        EXPECT_EQ(mac::ResError(), mac::noErr);
        return h;
    }
    // 256 bytes hold the length byte and the longest Pascal string of 255 characters.
    std::string Fetch(int16_t list, int16_t index) {
        uint8_t out[256];
        GetResourceString(out, list, index);
        return PascalText(out);
    }

    TempFolder fFolder{"resstrings"};
    std::vector<int16_t> fOpened;
    int16_t fFile = 0;
};

// The cache remembers the item it stopped at, so a fetch further on walks from there. The counters
// prove this, since the strings alone would be right with a full walk each time too.
TEST_F(ResourceStrings, IncreasingItemsCostOneWalk) {
    Add(kStringListType, 300, StringListBytes({"one", "two", "three", "four"}));
    EXPECT_EQ(Fetch(300, 1), "one");
    EXPECT_EQ(Fetch(300, 2), "two");
    EXPECT_EQ(Fetch(300, 3), "three");
    EXPECT_EQ(StringListCacheState().loads, 1u);
    EXPECT_EQ(StringListCacheState().itemSteps, 2u);  // one step each after the first
    // Going back restarts from the first item.
    EXPECT_EQ(Fetch(300, 2), "two");
    // The cache stood at item 3. Lengths can only be followed forwards, so item 2 costs one step
    // from item 1 and the total goes from 2 to 3.
    EXPECT_EQ(StringListCacheState().itemSteps, 3u);
    // Index 0 answers the first item, and the walk stays consistent after it.
    EXPECT_EQ(Fetch(300, 0), "one");
    EXPECT_EQ(Fetch(300, 1), "one");
    EXPECT_EQ(Fetch(300, 2), "two");
    // The list has four items, so item 5 runs off its end and answers empty.
    EXPECT_EQ(Fetch(300, 5), "");
    // Neither going back, nor index 0, nor the miss loads the list again.
    EXPECT_EQ(StringListCacheState().loads, 1u);
}

TEST_F(ResourceStrings, CacheRevalidatesAfterPurgeReleaseAndFileChange) {
    Add(kStringListType, 300, StringListBytes({"one", "two", "three"}));
    // Written to disk first, because the purge and the release below drop the copy in memory and
    // the reload needs the bytes from the file.
    mac::FlushResourceFile(fFile);
    EXPECT_EQ(Fetch(300, 3), "three");
    // Purged: emptied, so the cache loads the list again.
    mac::EmptyHandle(StringListCacheState().handle);
    mac::CompactMemory();
    EXPECT_EQ(Fetch(300, 2), "two");
    EXPECT_EQ(StringListCacheState().loads, 2u);
    // Released: the handle is gone; the next fetch loads afresh.
    mac::ReleaseResource(StringListCacheState().handle);
    // The released handle must not be read again, so the cache has to notice that it is no longer
    // valid before it uses its remembered position.
    EXPECT_EQ(Fetch(300, 3), "three");
    EXPECT_EQ(StringListCacheState().loads, 3u);
    // Another current file with the same list: loaded from the new chain.
    Open("second.RSR");
    // Open made second.RSR current, so this list 300 lands there and hides the one of first.RSR.
    Add(kStringListType, 300, StringListBytes({"uno", "dos"}));
    EXPECT_EQ(Fetch(300, 2), "dos");
    EXPECT_EQ(StringListCacheState().loads, 4u);
    mac::UseResFile(fFile);
    // Getting "two" rather than "dos" shows that the answer follows the current file, not the list
    // that was loaded last.
    EXPECT_EQ(Fetch(300, 2), "two");
}

TEST_F(ResourceStrings, DamagedListsAnswerEmptyWithoutOverrun) {
    // Count 5, first item fine, second claims 200 bytes.
    Bytes damaged = {5, 0, 1, 'x', 200, 'y'};
    Add(kStringListType, 302, damaged);
    EXPECT_EQ(Fetch(302, 1), "x");
    EXPECT_EQ(Fetch(302, 2), "");
    // Item 3 lies behind item 2, whose length already leaves the data, so the walk cannot reach it
    // although the count of 5 promises it.
    EXPECT_EQ(Fetch(302, 3), "");
    // The count takes two bytes and this resource has one, so even the count cannot be read.
    Add(kStringListType, 303, {7});  // shorter than its count
    EXPECT_EQ(Fetch(303, 1), "");
}

TEST_F(ResourceStrings, BuiltInListsServeWhenNoFileHoldsThem) {
    EXPECT_EQ(Fetch(149, 7), ":");
    EXPECT_EQ(Fetch(149, 1), " hour");
    EXPECT_EQ(Fetch(149, 10), "P");
    // Item 10 is answered above and item 11 is past the end: a built-in list answers empty there,
    // just as a file's list does.
    EXPECT_EQ(Fetch(149, 11), "");
    EXPECT_EQ(Fetch(kEngineNoticesList, kUnknownUserNameItem), "Unknown");
    EXPECT_FALSE(BuiltInString(kEngineNoticesList, kDamagedAlternateFileItem).empty());
    // A list of the resource files wins over the built-in one.
    Add(kStringListType, 149, StringListBytes({" h", " m"}));
    EXPECT_EQ(Fetch(149, 1), " h");
    // Item 7 was ":" before. A list found in a file replaces the built-in one as a whole; its
    // missing items are not filled from the built-in list.
    EXPECT_EQ(Fetch(149, 7), "");
    EXPECT_EQ(Fetch(4321, 1), "");
}

// With the double-byte flag set, one list is answered from three sources: item 2 from the
// double-byte list, item 4 built from the system's date order and separator, and item 5 still from
// the plain list.
TEST_F(ResourceStrings, DoubleByteDateWords) {
    Add(kStringListType, kDateWordsList, StringListBytes({"a", "b", "c", "d", "e"}));
    Add(kStringListType, kDoubleByteDateWordsList, StringListBytes({"A", "B", "C"}));
    // Static, so that the lambda below can read it without a capture and the test can change the
    // order between fetches.
    static uint8_t order = 1;
    ResourceStringHooks hooks;
    hooks.dateFormat = [](uint8_t* o, uint8_t* sep) {
        *o = order;
        *sep = '.';
        return true;
    };
    SetResourceStringHooks(hooks);
    EXPECT_EQ(Fetch(kDateWordsList, 4), "d");  // single-byte system
    NumberTextState().doubleByteSystem = true;
    EXPECT_EQ(Fetch(kDateWordsList, 2), "B");
    EXPECT_EQ(Fetch(kDateWordsList, 4), "DD.MM.YY");
    EXPECT_EQ(Fetch(kDateWordsList, 5), "e");
    order = 5;
    // No cache is reset between these fetches, so the pattern has to be built from the order the
    // hook reports now: 1 gave "DD.MM.YY" and 5 gives "YY.DD.MM".
    EXPECT_EQ(Fetch(kDateWordsList, 4), "YY.DD.MM");
    order = 6;
    // An order without a pattern gives an empty string, not the previous pattern or the plain
    // list's "d".
    EXPECT_EQ(Fetch(kDateWordsList, 4), "");
}

TEST_F(ResourceStrings, ReferencesAndCheckedCalls) {
    Add(kStringListType, 20, StringListBytes({"first", "second"}));
    Add(kStringType, 77, {5, 'h', 'e', 'l', 'l', 'o'}, "greeting");
    Add(kStringType, 78, {9, 'a', 'b'});  // length beyond the data
    uint8_t out[256];
    // The list id is in the high byte and the item in the low byte: 20 * 256 + 2 is 5122, item 2
    // of list 20.
    GetStringByReference(out, 20 * 256 + 2);
    EXPECT_EQ(PascalText(out), "second");
    // 77 has a zero high byte, so it names a single string resource instead of a list item.
    GetStringByReference(out, 77);
    EXPECT_EQ(PascalText(out), "hello");
    GetStringByReference(out, 78);
    // The length byte says 9 but two characters follow it, so the string is cut to those two.
    EXPECT_EQ(PascalText(out), "ab");
    GetStringByReference(out, 79);
    EXPECT_EQ(PascalText(out), "");

    EXPECT_NE(GetResourceChecked(kStringType, 77), 0u);
    EXPECT_EQ(LastToolboxError(), 0);
    EXPECT_EQ(GetResourceChecked(kStringType, 79), 0u);
    // The cast restores the sign: resNotFound is -192, which reads as 65344 in an unsigned word.
    EXPECT_EQ(int16_t(LastToolboxError()), mac::resNotFound);
    GetResourceNameChecked(kStringType, 77, out);
    EXPECT_EQ(PascalText(out), "greeting");
    // A successful call clears the error that the failed lookup of 79 left behind.
    EXPECT_EQ(LastToolboxError(), 0);
    GetResourceNameChecked(kStringType, 79, out);
    // The buffer still held "greeting", so a failed lookup has to empty it.
    EXPECT_EQ(PascalText(out), "");
    EXPECT_EQ(int16_t(LastToolboxError()), mac::resNotFound);

    Handle h = 0;
    // Once added below, this handle belongs to the resource file, which is why the test does not
    // dispose it.
    ASSERT_EQ(mac::PtrToHand("x", &h, 1), mac::noErr);
    const uint8_t name[] = {3, 'n', 'e', 'w'};
    EXPECT_EQ(AddResourceChecked(h, kStringType, 90, name), mac::noErr);
    GetResourceNameChecked(kStringType, 90, out);
    EXPECT_EQ(PascalText(out), "new");
}

TEST_F(ResourceStrings, PackageThemeStrings) {
    // The second item is 100 characters long on purpose, to go beyond the 80 that a theme string
    // may have.
    Add(kThemeListType, 40, StringListBytes({"Plain", std::string(100, 't')}));
    static int16_t file = 0;
    file = fFile;
    Open("other.RSR");  // the package's file need not be current
    ResourceStringHooks hooks;
    // The list and file are filled in for any package, but the answer is true for package 1 only,
    // so the caller must go by the result and not by the outputs.
    hooks.packageThemeList = [](int16_t package, int16_t* list, int16_t* resFile) {
        *list = 40;
        *resFile = file;
        return package == 1;
    };
    SetResourceStringHooks(hooks);
    uint8_t out[256];
    GetPackageThmString(out, 1, 1);
    EXPECT_EQ(PascalText(out), "Plain");
    GetPackageThmString(out, 1, 2);
    EXPECT_EQ(PascalText(out), std::string(80, 't'));
    // The list has items 1 and 2. Index 0 is refused here, unlike in GetResourceString, where it
    // answers the first item.
    for (int16_t index : {0, 3}) {
        GetPackageThmString(out, 1, index);
        EXPECT_EQ(out[0], 0);
    }
    GetPackageThmString(out, 2, 1);
    EXPECT_EQ(out[0], 0);
    // Whatever file the lookup used, the file that was current before the calls is current after
    // them.
    EXPECT_EQ(mac::CurResFile(), fOpened.back());
}

TEST_F(ResourceStrings, MarkTableModifiedSetsTheTableByte) {
    static Handle list = 0;
    static int marks = 0;
    // The byte of table n is at 32 * n + 34. These 130 bytes therefore hold tables 0 to 2: table 2
    // has its byte at 98, while that of table 3 would be at 130, just past the end.
    list = NewHandleChecked(32 * 3 + 34);
    // Cleared so that the 1 found below can only come from the call.
    std::memset(mac::HandleData(list), 0, 32 * 3 + 34);
    marks = 0;
    ResourceStringHooks hooks;
    hooks.tableList = [] { return list; };
    hooks.markStructureChanged = [] { ++marks; };
    SetResourceStringHooks(hooks);
    MarkTableModified(2);
    EXPECT_EQ(mac::HandleData(list)[32 * 2 + 34], 1);
    EXPECT_EQ(marks, 1);
    MarkTableModified(3);  // beyond the list
    MarkTableModified(-1);
    // Refused table numbers must not mark the structure as changed either, so the count stays at
    // 1.
    EXPECT_EQ(marks, 1);
    DisposeHandleAndClear(&list);
}

// What the fake dialog hooks were asked to do. It is global because the hooks are lambdas without
// captures; a test assigns a new DialogLog before each call it wants to look at.
struct DialogLog {
    int16_t createdId = 0;
    int32_t h = 0, v = 0;
    bool shown = false, selected = false;
    uint32_t port = 0;
};
DialogLog gDialog;
mac::Rect gContent;

// Stands in for the window system: every dialog gets the reference 42 and a size of 300 by 200,
// and the current port is 7. The main window's size comes from gContent, which the test sets
// beforehand.
DialogScreenHooks RecordingDialogHooks() {
    DialogScreenHooks hooks;
    hooks.mainWindowContent = [](mac::Rect* r) {
        *r = gContent;
        return true;
    };
    hooks.newDialog = [](int16_t id, void*, uint32_t) -> uint32_t {
        gDialog.createdId = id;
        return 42;
    };
    hooks.dialogSize = [](uint32_t, int32_t* w, int32_t* h) {
        *w = 300;
        *h = 200;
        return true;
    };
    hooks.moveDialog = [](uint32_t, int32_t h, int32_t v) {
        gDialog.h = h;
        gDialog.v = v;
    };
    hooks.showProcessWindow = [](uint32_t) { gDialog.shown = true; };
    hooks.selectProcessWindow = [](uint32_t) { gDialog.selected = true; };
    hooks.currentPort = [] { return uint32_t(7); };
    // Nothing else sets the recorded port, so finding 7 there proves that the port read earlier
    // was set again.
    hooks.setPort = [](uint32_t port) { gDialog.port = port; };
    return hooks;
}

// A variant has the dialog's id plus 5000 or 6000. It is chosen when the main window is large
// enough and the resource exists, with the larger variant first.
TEST_F(ResourceStrings, DialogVariantSuitsTheMainWindow) {
    SetDialogScreenHooks(RecordingDialogHooks());
    // The order is top, left, bottom, right, so this window is 1024 wide and 768 high.
    gContent = mac::Rect{0, 0, 768, 1024};
    EXPECT_EQ(DialogVariantForScreen(200), 200);
    Add(kDialogType, 5200, {0});
    // The window would suit 6200 too, but that resource does not exist yet, so the choice falls
    // back to 5200.
    EXPECT_EQ(DialogVariantForScreen(200), 5200);
    Add(kDialogType, 6200, {0});
    EXPECT_EQ(DialogVariantForScreen(200), 6200);
    gContent = mac::Rect{0, 0, 500, 700};
    // 6200 exists now, but a 700 by 500 window is too small for it.
    EXPECT_EQ(DialogVariantForScreen(200), 5200);
    gContent = mac::Rect{0, 0, 400, 600};
    EXPECT_EQ(DialogVariantForScreen(200), 200);
    // 30000 + 5000 is 35000, above the 32767 that an int16_t holds; the sum must not wrap to a
    // negative id.
    EXPECT_EQ(DialogVariantForScreen(30000), 30000);  // no variant beyond the id range

    gContent = mac::Rect{0, 0, 768, 1024};
    // An error from before the call, which has to survive it, as checked at the end of this block.
    SetLastToolboxError(uint16_t(-43));
    gDialog = DialogLog();
    EXPECT_EQ(NewDialogForScreen(200, nullptr, 0), 42u);
    EXPECT_EQ(gDialog.createdId, 6200);
    EXPECT_EQ(gDialog.h, (1024 - 300) / 2);
    // Whole-number division: 548 / 3 is 182, plus 20 gives 202. The horizontal position above is
    // 362.
    EXPECT_EQ(gDialog.v, (768 - 200 - 20) / 3 + 20);
    EXPECT_TRUE(gDialog.shown);
    EXPECT_TRUE(gDialog.selected);
    EXPECT_EQ(gDialog.port, 7u);
    EXPECT_EQ(int16_t(LastToolboxError()), -43);

    gDialog = DialogLog();
    // The mark counts for one dialog: the next call leaves that dialog hidden but still selects
    // it, and then clears the mark.
    SetKeepNextDialogHidden(true);
    NewDialogForScreen(200, nullptr, 0);
    EXPECT_FALSE(gDialog.shown);
    EXPECT_TRUE(gDialog.selected);
    EXPECT_FALSE(KeepNextDialogHidden());
}

// Runs without the fixture, because it needs the structure file's own resource manager, which it
// starts and shuts down itself.
TEST(StructureResources, WriteAndSaveReachTheStructureFile) {
    TempFolder folder("structres");
    ASSERT_TRUE(folder.Ok());
    InitPseudoResManager();
    const std::string path = folder.Join("Base.Q7B");
    const int16_t ref = PseudoCreateResFileAt(path.c_str(), 0x51374253, 0x51373737);
    ASSERT_GT(ref, 0);
    SetStructureFile(FindPseudoFileByRef(ref));
    const uint32_t kData = 0x44415441;  // 'DATA'
    ASSERT_TRUE(PseudoAddResourceData("abc", 3, kData, 5, 0));
    Handle h = PseudoGetResource(kData, 5, true);
    ASSERT_NE(h, 0u);
    // This changes the memory copy only; WriteResourceAndUpdate has to bring it to the file.
    mac::HandleData(h)[0] = 'X';
    // Set to a nonzero value so that the 0 below shows that the write itself reported success.
    SetLastToolboxError(1);
    WriteResourceAndUpdate(h, true);
    EXPECT_EQ(LastToolboxError(), 0);

    // No 'PRQ7' 1 yet: a one-byte marker is added and written.
    SaveProceduresResource();
    EXPECT_EQ(LastToolboxError(), 0);
    EXPECT_EQ(PseudoCurResFile(), ref);
    EXPECT_EQ(PseudoGetResourceSize(kProceduresType, 1), 1);
    const int16_t first = UniqueResourceID(kData);
    // Id 5 of this type is taken by the resource added above.
    EXPECT_NE(first, 5);

    // Closed without an update, so the 'X' and the marker found after reopening must have been
    // written by the calls above.
    PseudoCloseResFile(ref, false);
    const int16_t again = PseudoOpenResFileAt(path.c_str());
    ASSERT_GT(again, 0);
    Handle back = PseudoGetResource(kData, 5, true);
    ASSERT_NE(back, 0u);
    EXPECT_EQ(mac::HandleData(back)[0], 'X');
    EXPECT_EQ(PseudoGetResourceSize(kProceduresType, 1), 1);
    ShutdownPseudoResManager();
}

}  // namespace
