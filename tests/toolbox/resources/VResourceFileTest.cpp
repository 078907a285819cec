// The operations every resource file shares: string items and their cache,
// resource string references, string lists in and out of text arrays, adding
// a block; and the string setters that read string resources.
#include "toolbox/resources/VResourceFile.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/toolbox/FourCharCode.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"
#include "tests/support/TempFolder.h"
#include "tests/support/ToolboxTexts.h"
#include "toolbox/resources/VMacResFile.h"
#include "toolbox/strings/CSharedString.h"
#include "toolbox/strings/VUniString.h"
#include "toolbox/system/memory/VMemoryMgr.h"
#include "toolbox/values/LangArrays.h"

namespace {

using test_support::Utf8Of;

// A 'STR#' image as held in memory: host-order count, then Pascal strings.
std::vector<uint8_t> ListImage(int16_t count, const std::vector<std::string>& items) {
    // The count is copied in as given and need not match the items, which lets tests build lists
    // that promise too much or too little.
    std::vector<uint8_t> v(2);
    std::memcpy(v.data(), &count, 2);
    for (const std::string& s : items) {
        v.push_back(uint8_t(s.size()));
        v.insert(v.end(), s.begin(), s.end());
    }
    return v;
}

// One length byte and the characters, so s may have at most 255 of them.
std::vector<uint8_t> PString(const std::string& s) {
    std::vector<uint8_t> v{uint8_t(s.size())};
    v.insert(v.end(), s.begin(), s.end());
    return v;
}

// Counts the fetches of string lists the shared operations make.
class CountingFile : public VMacResFile {
public:
    using VMacResFile::VMacResFile;
    // Counts a fetch whether or not the list exists, then passes the call on unchanged. Lookups of
    // other types are not counted.
    ResHandle GetByID(uint32_t type, int16_t id, bool* isCopy) override {
        if (type == kResTypeStringList) ++listFetches;
        return VMacResFile::GetByID(type, id, isCopy);
    }
    int listFetches = 0;
};

// Starts each test with a new file holding a list and a single string. Both have id 12 but
// different names, so a test can tell by the answer which of the two was read.
class ResourceFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        VText path;
        const std::string p = fDir.Path() + "/strings";
        path.SetFromChars(p.data(), 0, int32_t(p.size()), kCharSetUTF8, nullptr);
        fFile = std::make_unique<CountingFile>(path, true);
        ASSERT_TRUE(fFile->IsOpen());
        Add(kResTypeStringList, 12, ListImage(3, {"one", "two", "three"}), "Numbers");
        Add(kResTypeString, 12, PString("twelve"), "Twelve");
    }
    // The name is passed on only when one was given; otherwise the resource is added with a null
    // name. The check also requires that the file used the id asked for.
    void Add(uint32_t type, int16_t id, const std::vector<uint8_t>& data, const char* name = nullptr) {
        VStr<255> n(name ? name : "");
        ASSERT_EQ(fFile->AddData(type, id, name ? &n : nullptr, data.data(), uint32_t(data.size())), id);
    }
    std::string Item(int16_t id, int16_t index) {
        // Starts from "stale" so that an empty result proves the output was cleared and not merely
        // left alone.
        VStr<255> out("stale");
        fFile->GetIndString(out, id, index);
        return Utf8Of(out);
    }

    // Declared before the file, so that the file is destroyed first, while the folder object still
    // exists.
    TempFolder fDir{"resourcefile"};
    std::unique_ptr<CountingFile> fFile;
};

// Shows a missing element as "<null>" so that it cannot pass for an empty string.
std::vector<std::string> Items(const LangTextArray& list) {
    std::vector<std::string> v;
    for (int32_t i = 1; i <= list.GetCount(); ++i) {
        const VString* s = list.GetElementPointer(i);
        v.push_back(s ? Utf8Of(*s) : std::string("<null>"));
    }
    return v;
}

}  // namespace

TEST_F(ResourceFileTest, IndStringReadsItemsAndSingleStrings) {
    EXPECT_EQ(Item(12, 1), "one");
    EXPECT_EQ(Item(12, 3), "three");
    // One past the three items gives an empty string, as does an id with no resource.
    EXPECT_EQ(Item(12, 4), "");
    // An index of zero or less does not look into the list at all but reads the single string with
    // the same id.
    EXPECT_EQ(Item(12, 0), "twelve");
    EXPECT_EQ(Item(12, -2), "twelve");
    EXPECT_EQ(Item(99, 1), "");
    EXPECT_EQ(Item(99, 0), "");

    VStr<255> out;
    VStr<255> name("Numbers");
    // The index picks the type here too: 2 looks for a list named "Numbers", while 0 below looks
    // for a single string named "Twelve".
    fFile->GetIndStringByName(out, name, 2);
    EXPECT_EQ(Utf8Of(out), "two");
    name.FromCString("Twelve", kCharSetAnsi);
    fFile->GetIndStringByName(out, name, 0);
    EXPECT_EQ(Utf8Of(out), "twelve");
}

TEST_F(ResourceFileTest, StringListIsFetchedOnceUntilTheCacheIsReset) {
    EXPECT_EQ(Item(12, 1), "one");
    // Lets blocks move between the two reads. The kept list must still be readable without a
    // second fetch.
    mac::CompactMemory();
    EXPECT_EQ(Item(12, 2), "two");
    EXPECT_EQ(fFile->listFetches, 1);

    // A missing list stays missing for the same id...
    EXPECT_EQ(Item(50, 1), "");
    EXPECT_EQ(Item(50, 1), "");
    // Two different ids have been asked for, and two fetches were made: the second request for
    // list 50 was answered from the remembered miss.
    EXPECT_EQ(fFile->listFetches, 2);
    // ...until the file changes.
    Add(kResTypeStringList, 50, ListImage(1, {"fifty"}));
    EXPECT_EQ(Item(50, 1), "fifty");
    EXPECT_EQ(fFile->listFetches, 3);

    // Copying a list resets the cache.
    std::unique_ptr<LangTextArray> list = NewLangTextArray();
    fFile->AppendStringList(50, *list);
    // Taken after the copy, because AppendStringList may fetch the list itself. What matters is
    // the one further fetch by the read that follows.
    const int fetches = fFile->listFetches;
    EXPECT_EQ(Item(50, 1), "fifty");
    EXPECT_EQ(fFile->listFetches, fetches + 1);
}

// The kept handle never outlives the resource: every change, release or
// re-attachment makes the next read fetch the list again.
TEST_F(ResourceFileTest, CachedListFollowsChangesOfTheFile) {
    EXPECT_EQ(Item(12, 2), "two");
    ASSERT_TRUE(fFile->RemoveByID(kResTypeStringList, 12));
    // Makes a handle kept past the removal more likely to show up as wrong text.
    mac::CompactMemory();
    EXPECT_EQ(Item(12, 2), "");

    Add(kResTypeStringList, 12, ListImage(2, {"uno", "dos"}));
    EXPECT_EQ(Item(12, 2), "dos");
    fFile->ReleaseByID(kResTypeStringList, 12);  // changed: kept
    // Writing changes what the next release does: the list is no longer marked as changed, so
    // releasing it gives up the block, and the read after that has to load it again.
    ASSERT_EQ(fFile->Update(), 0);
    EXPECT_EQ(Item(12, 2), "dos");
    fFile->ReleaseByID(kResTypeStringList, 12);  // written: its handle is gone
    EXPECT_EQ(Item(12, 1), "uno");

    ResHandle h = fFile->GetByID(kResTypeStringList, 12, nullptr);
    // Four bytes hold the count, the length byte 3 and one character. The first string now claims
    // more than is left, so it reads as empty, and nothing can follow it.
    ASSERT_TRUE(fFile->SetSize(h, 4));  // count and "u" only
    EXPECT_EQ(Item(12, 1), "");
    EXPECT_EQ(Item(12, 2), "");
    ASSERT_TRUE(fFile->RemoveType(kResTypeStringList));
    EXPECT_EQ(Item(12, 1), "");

    // Another file attached: its lists, not the old ones.
    Add(kResTypeStringList, 13, ListImage(1, {"old"}));
    EXPECT_EQ(Item(13, 1), "old");
    const std::string p = fDir.Path() + "/second.RSR";
    mac::CreateResourceFile(p);
    const int16_t second = mac::OpenResourceFile(p);
    ASSERT_NE(second, mac::kNoResFile);
    fFile->SetFileRef(second);
    // The second file has no list 13 yet, so "old" here would mean that the list of the first file
    // was still in use.
    EXPECT_EQ(Item(13, 1), "");
    Add(kResTypeStringList, 13, ListImage(1, {"new"}));
    EXPECT_EQ(Item(13, 1), "new");
    // The file object goes before the resource file it is attached to is closed. The other order
    // would leave it holding a closed reference.
    fFile.reset();
    mac::CloseResourceFile(second);
}

TEST_F(ResourceFileTest, ListWalksStopAtTheEndOfTheData) {
    struct Case {
        int16_t id;
        std::vector<uint8_t> data;
        std::vector<std::string> items;  // what a copy of the list gives
    };
    // The length byte promises more than there is.
    const std::vector<uint8_t> cut{uint8_t(ListImage(1, {})[0]), uint8_t(ListImage(1, {})[1]), 6, 'a', 'b', 'c', 'd'};
    // In order: a count of 5 with two strings present, a string cut short, a negative count, a
    // single byte that cannot hold a count, and a count of zero with a string behind it. Just the
    // first gives any items, and the zero count hides its string.
    const Case cases[] = {
        {20, ListImage(5, {"a", "b"}), {"a", "b"}}, {21, cut, {}}, {22, ListImage(-3, {"a"}), {}}, {23, {7}, {}},
        {24, ListImage(0, {"hidden"}), {}},
    };
    for (const Case& c : cases) Add(kResTypeStringList, c.id, c.data);
    for (const Case& c : cases) {
        for (int16_t i = 1; i <= 5; ++i) {
            // Reads five items from each list, so indexes beyond the good ones are tried too and
            // must come back empty.
            const std::string expected = size_t(i) <= c.items.size() ? c.items[size_t(i - 1)] : "";
            EXPECT_EQ(Item(c.id, i), expected) << c.id << " item " << i;
        }
        std::unique_ptr<LangTextArray> list = NewLangTextArray();
        // Copying the whole list must stop at the same place as reading item by item.
        fFile->GetStringList(c.id, *list);
        EXPECT_EQ(Items(*list), c.items) << c.id;
    }
    // A 'STR ' whose length byte runs past its data reads as empty.
    Add(kResTypeString, 30, {9, 'a', 'b'});
    EXPECT_EQ(Item(30, 0), "");
}

TEST_F(ResourceFileTest, ResolvesResourceStringReferences) {
    struct Case {
        std::string text, expected;
    };
    // A reference is a colon in first place, an id and perhaps an index. ":12,3" reads item 3 of
    // list 12, while ":12" and ":12," read the single string 12. A reference that finds nothing
    // gives an empty string, and text with the colon further in, such as "a:12,1", is kept as it
    // is.
    const Case cases[] = {
        {":12,3", "three"}, {":12", "twelve"}, {":12,", "twelve"},   {":12,9", ""}, {":99,1", ""},
        {"plain", "plain"}, {"", ""},          {"a:12,1", "a:12,1"}, {":", ""},
    };
    for (const Case& c : cases) {
        VStr<255> out("stale");
        const std::vector<uint8_t> p = PString(c.text);
        fFile->ResolveString(out, p.data());
        EXPECT_EQ(Utf8Of(out), c.expected) << c.text;
    }
    // Literal text is read in the file's character set (Mac here).
    VStr<255> out;
    // The byte 0x8E is an e with acute accent in Mac Roman, which is C3 A9 in UTF-8. Read as ANSI
    // it would be a different character.
    const uint8_t macE[] = {1, 0x8E};
    fFile->ResolveString(out, macE);
    EXPECT_EQ(Utf8Of(out), "\xC3\xA9");
}

TEST_F(ResourceFileTest, StringListsToAndFromArrays) {
    std::unique_ptr<LangTextArray> list = NewLangTextArray();
    list->AppendText(new VStr<255>("before"), false);
    fFile->AppendStringList(12, *list);
    EXPECT_EQ(Items(*list), (std::vector<std::string>{"before", "one", "two", "three"}));
    // Appending keeps what the array held, while getting replaces it: "before" is gone.
    fFile->GetStringList(12, *list);
    EXPECT_EQ(Items(*list), (std::vector<std::string>{"one", "two", "three"}));
    VStr<255> name("Numbers");
    // Makes the array four long, so a count of 3 afterwards shows that the lookup by name replaced
    // the contents as well.
    list->AppendText(new VStr<255>("x"), false);
    fFile->GetStringListByName(name, *list);
    EXPECT_EQ(list->GetCount(), 3);
    VStr<255> missing("Missing");
    fFile->GetStringListByName(missing, *list);
    // A list that is not found still empties the array, so no strings from the call before remain.
    EXPECT_EQ(list->GetCount(), 0);

    EXPECT_EQ(fFile->NewStringList(99), nullptr);
    Add(kResTypeStringList, 40, ListImage(0, {}));
    // A list that exists but holds no strings gives null, just as a missing one does.
    EXPECT_EQ(fFile->NewStringList(40), nullptr);
    EXPECT_EQ(fFile->NewStringListByName(missing), nullptr);
    std::unique_ptr<LangTextArray> made = fFile->NewStringListByName(name);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->GetCount(), 3);

    // Written back as a list under a new id and name, replacing one there.
    std::unique_ptr<LangTextArray> strings = NewLangTextArray();
    strings->AppendText(new VStr<255>("Caf\xE9"), false);  // ANSI literal
    VText longText;
    const std::string long300(300, 'L');
    // Longer than the 255 characters a length byte can describe. The list keeps the first 255.
    longText.FromCString(long300.c_str(), kCharSetAnsi);
    strings->AppendValue(longText, false);
    strings->AppendText(new VStr<255>(""), false);
    Add(kResTypeStringList, 41, ListImage(1, {"replaced"}));
    VStr<255> listName("Written");
    EXPECT_EQ(fFile->AddStringList(*strings, 41, &listName, kResTypeStringList), 41);
    // Lists 12, 40 and 41. The one already at 41 was replaced and not added beside the new one.
    EXPECT_EQ(fFile->Count(kResTypeStringList), 3);
    fFile->GetStringListByName(listName, *list);
    EXPECT_EQ(Items(*list), (std::vector<std::string>{"Caf\xC3\xA9", std::string(255, 'L'), ""}));
    ResHandle h = fFile->GetByID(kResTypeStringList, 41, nullptr);
    // Two bytes of count, then 1 + 4 for the accented word, 1 + 255 for the long string and 1 for
    // the empty one. The accented letter takes one byte in the file.
    EXPECT_EQ(fFile->GetSize(h), 2u + 5 + 256 + 1);
    fFile->Release(h);
    // An empty array writes a list of no strings; id -1 lets the file choose.
    std::unique_ptr<LangTextArray> none = NewLangTextArray();
    const int16_t chosen = fFile->AddStringList(*none, kNoResID, nullptr, kResTypeStringList);
    EXPECT_NE(chosen, kNoResID);
    // Just the count, which is zero.
    EXPECT_EQ(fFile->GetSizeByID(kResTypeStringList, chosen), 2u);
}

TEST_F(ResourceFileTest, AddingABlockConsumesIt) {
    // Taken after SetUp, so the handles of the fixture's own file and resources are already
    // included.
    const int32_t handles = mac::LiveHandleCount();
    Handle block = DefaultMemoryMgr()->NewBlockFromData("block", 5);
    ASSERT_NE(block, 0u);
    EXPECT_EQ(fFile->AddHandle(&block, mac::FourCharCode("BLOK"), 7, nullptr), 7);
    // The caller's variable is cleared, so the block cannot be used or disposed a second time by
    // mistake.
    EXPECT_EQ(block, 0u);
    EXPECT_EQ(fFile->GetSizeByID(mac::FourCharCode("BLOK"), 7), 5u);
    // The resource's own handle is the only one left.
    EXPECT_EQ(mac::LiveHandleCount(), handles + 1);

    // Consumed on failure too.
    block = DefaultMemoryMgr()->NewBlockFromData("x", 1);
    {
        mac::ScopedAllocationFailure fail(1);
        // The caller loses the block even though nothing was added. The count of live handles
        // below shows that it was freed and not leaked.
        EXPECT_EQ(fFile->AddHandle(&block, mac::FourCharCode("BLOK"), 8, nullptr), kNoResID);
    }
    EXPECT_EQ(block, 0u);
    EXPECT_FALSE(fFile->Exists(mac::FourCharCode("BLOK"), 8));
    EXPECT_EQ(mac::LiveHandleCount(), handles + 1);
    Handle none = 0;
    // A null block is refused without adding an empty resource.
    EXPECT_EQ(fFile->AddHandle(&none, mac::FourCharCode("BLOK"), 9, nullptr), kNoResID);
}

TEST_F(ResourceFileTest, StringListThatCannotBeBuiltAddsNothing) {
    std::unique_ptr<LangTextArray> strings = NewLangTextArray();
    for (int i = 0; i < 3; ++i) strings->AppendText(new VStr<255>("item"), false);
    // Fails the first, second and third allocation in turn, so the building is interrupted at
    // different stages.
    for (int32_t n = 1; n <= 3; ++n) {
        mac::ScopedAllocationFailure fail(n);
        EXPECT_EQ(fFile->AddStringList(*strings, 12, nullptr, kResTypeStringList), kNoResID) << n;
    }
    // Id 12 was the target of each attempt, so the old list must stay in place until the new one
    // is complete.
    EXPECT_EQ(Item(12, 1), "one");
}

TEST_F(ResourceFileTest, StringsFromResources) {
    VStr<255> s("stale");
    s.FromResourceString(*fFile, 12, 2, nullptr);
    EXPECT_EQ(Utf8Of(s), "two");
    // With a name given, the list is looked up by it and the id of 0 plays no part.
    s.FromResourceString(*fFile, 0, 3, reinterpret_cast<const uint8_t*>("\x07Numbers"));
    EXPECT_EQ(Utf8Of(s), "three");
    s.FromResourceString(*fFile, 12, 1, reinterpret_cast<const uint8_t*>("\x04None"));
    // A name that is not found gives an empty string. There is no falling back to the id, although
    // list 12 exists.
    EXPECT_EQ(Utf8Of(s), "");
    s.FromStrResource(*fFile, 12, nullptr);
    EXPECT_EQ(Utf8Of(s), "twelve");
    s.FromStrResource(*fFile, 0, reinterpret_cast<const uint8_t*>("\x06Twelve"));
    EXPECT_EQ(Utf8Of(s), "twelve");
    // Starts from a null string to show that a missing resource sets an empty one, which is no
    // longer null.
    s.SetNull(true, -1);
    s.FromStrResource(*fFile, 77, nullptr);
    EXPECT_EQ(Utf8Of(s), "");
    EXPECT_FALSE(s.IsNull(-1));

    // Through the layer's chain from the current file.
    mac::UseResFile(fFile->GetFileRef());
    CSharedString shared;
    shared.AssignFromStringList(12, 3);
    EXPECT_EQ(shared.GetLength(), 5);
    EXPECT_EQ(std::u16string(shared.GetChars()), u"three");
    shared.AssignFromStringList(12, 4);
    // An index past the end clears the text left by the call before.
    EXPECT_EQ(shared.GetLength(), 0);
}
