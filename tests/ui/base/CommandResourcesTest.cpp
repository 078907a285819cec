// Tests of the 'XKEY' and 'XCOM' readers over an in-memory resource file,
// with the toolkit's objects installed.
#include "toolbox/resources/CommandResources.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/toolbox/Memory.h"
#include "tests/support/ToolboxTexts.h"
#include "toolbox/containers/VArrayListOf.h"
#include "toolbox/resources/VMemResFile.h"
#include "toolbox/strings/VUniString.h"
#include "toolbox/system/hooks/UiHooks.h"
#include "ui/base/UiObjects.h"
#include "ui/base/VCommand.h"
#include "ui/base/VShortcut.h"

namespace {

using test_support::Narrow;

// An owning list that deletes what it holds when the test ends.
struct OwnedList {
    VArrayListPtrOf<VObject*> list;
    ~OwnedList() { list.RemoveAll(false); }
};

// One shortcut as the tests state it. In the resource a record takes exactly six bytes, while the
// compiler may pad this struct, so the fields are copied one at a time and never as a whole.
struct ShortcutRecord {
    uint32_t command;
    uint8_t key;
    uint8_t flags;
};

// Builds the resource's bytes: a two-byte count in host order, then the records. The count is
// separate from the records so that a test can state one that does not match the data. Record i
// starts at 2 + 6 * i; for i = 1 that is 8, with the key at 12 and the flags at 13.
std::vector<uint8_t> ShortcutData(int16_t count, const std::vector<ShortcutRecord>& records) {
    std::vector<uint8_t> data(2 + 6 * records.size());
    std::memcpy(data.data(), &count, 2);
    for (size_t i = 0; i < records.size(); ++i) {
        std::memcpy(data.data() + 2 + 6 * i, &records[i].command, 4);
        data[6 + 6 * i] = records[i].key;
        data[7 + 6 * i] = records[i].flags;
    }
    return data;
}

struct CommandEntry {
    int32_t number;
    std::string text;
};

// A command record is 36 bytes: the number in four, a length byte, and 31 bytes of text. The
// length byte keeps the full size even when the text is cut: 40 characters give a length of 40
// with only 31 bytes behind it, which the reader has to cope with.
std::vector<uint8_t> CommandData(int16_t count, const std::vector<CommandEntry>& entries) {
    std::vector<uint8_t> data(2 + 36 * entries.size());
    std::memcpy(data.data(), &count, 2);
    for (size_t i = 0; i < entries.size(); ++i) {
        uint8_t* record = data.data() + 2 + 36 * i;
        std::memcpy(record, &entries[i].number, 4);
        record[4] = uint8_t(entries[i].text.size());
        std::memcpy(record + 5, entries[i].text.data(), std::min<size_t>(entries[i].text.size(), 31));
    }
    return data;
}

class CommandResourcesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Takes out the hooks in force and keeps them, so that TearDown can put them back for the
        // tests that run afterwards.
        fPrevious = InstallUiHooks(nullptr);
        InstallUiObjects();
        fStore = mac::NewHandle(0);
        fFile = new VMemResFile(fStore, true);
        ASSERT_TRUE(fFile->IsOpen());
    }
    void TearDown() override {
        // The file works on the handle, so it goes first and the handle after it.
        delete fFile;
        mac::DisposeHandle(fStore);
        InstallUiHooks(fPrevious);
    }

    // Adds a resource and checks that it got the id asked for. Without a name a null pointer is
    // passed, not an empty string. The assertion leaves only this helper, so a failure here does
    // not stop the test that called it.
    void Add(uint32_t type, int16_t id, const std::vector<uint8_t>& data, const char* name = nullptr) {
        VStr<31> n(name ? name : "");
        ASSERT_EQ(fFile->AddData(type, id, name ? &n : nullptr, data.data(), uint32_t(data.size())), id);
    }

    // Positions count from 1. An object of another class comes back as null, which the tests check
    // before using it.
    VShortcut* ShortcutAt(OwnedList& l, int32_t position) { return dynamic_cast<VShortcut*>(l.list.GetAt(position)); }
    VCommand* CommandAt(OwnedList& l, int32_t position) { return dynamic_cast<VCommand*>(l.list.GetAt(position)); }

    const UiHooks* fPrevious = nullptr;
    Handle fStore = 0;
    VMemResFile* fFile = nullptr;
};

TEST_F(CommandResourcesTest, ShortcutFlagsAndOptions) {
    // The first command has four different bytes, so a wrong byte order would show, and 70000 does
    // not fit in 16 bits. The flags separate the two halves of the byte: 0x0E sets only options,
    // 0xF0 only the three modifiers and the fourth flag, and 0x91 mixes bits 7, 4 and 0.
    Add(kResTypeShortcuts, 128, ShortcutData(3, {{0x01020304, 'S', 0x0E}, {70000, 'P', 0xF0}, {2, 'X', 0x91}}));
    OwnedList shortcuts;
    ReadShortcuts(*fFile, 128, shortcuts.list);
    ASSERT_EQ(shortcuts.list.GetCount(), 3);

    VShortcut* options = ShortcutAt(shortcuts, 1);
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(options->GetCommand(), 0x01020304u);
    EXPECT_EQ(options->GetKey(), 'S');
    EXPECT_EQ(options->GetOptions(), 0x02 | 0x08 | 0x20);
    EXPECT_EQ(options->GetModifiers(), 0);
    EXPECT_FALSE(options->GetFlag4());

    VShortcut* flags = ShortcutAt(shortcuts, 2);
    ASSERT_NE(flags, nullptr);
    EXPECT_EQ(flags->GetCommand(), 70000u);
    EXPECT_EQ(flags->GetOptions(), 0);
    EXPECT_EQ(flags->GetModifiers(), kModifierCommand | kModifierShift | kModifierOption);
    EXPECT_TRUE(flags->GetFlag4());

    // Bit 7 is the first flag, bit 4 the fourth; bit 0 is not used.
    VShortcut* mixed = ShortcutAt(shortcuts, 3);
    ASSERT_NE(mixed, nullptr);
    EXPECT_EQ(mixed->GetModifiers(), kModifierCommand);
    EXPECT_TRUE(mixed->GetFlag4());
    EXPECT_EQ(mixed->GetOptions(), 0);
}

TEST_F(CommandResourcesTest, ShortcutListsEmptiedOnlyByAPresentResource) {
    Add(kResTypeShortcuts, 1, ShortcutData(2, {{1, 'A', 0}, {2, 'B', 0}}));
    Add(kResTypeShortcuts, 2, ShortcutData(0, {}));
    // A count beyond the data stops at the data's end; a negative one reads nothing.
    Add(kResTypeShortcuts, 3, ShortcutData(500, {{7, 'C', 0}}));
    Add(kResTypeShortcuts, 4, ShortcutData(-3, {{8, 'D', 0}}));
    // A single byte cannot even hold the count.
    Add(kResTypeShortcuts, 5, {0x01});

    OwnedList l;
    ReadShortcuts(*fFile, 1, l.list);
    EXPECT_EQ(l.list.GetCount(), 2);
    ReadShortcuts(*fFile, 99, l.list);  // absent
    EXPECT_EQ(l.list.GetCount(), 2);
    ReadShortcuts(*fFile, 2, l.list);
    EXPECT_EQ(l.list.GetCount(), 0);
    ReadShortcuts(*fFile, 3, l.list);
    // The count claims 500 records but only one is there, and that one is kept.
    ASSERT_EQ(l.list.GetCount(), 1);
    EXPECT_EQ(ShortcutAt(l, 1)->GetCommand(), 7u);
    ReadShortcuts(*fFile, 4, l.list);
    EXPECT_EQ(l.list.GetCount(), 0);
    // Fills the list again, since otherwise it would be empty already and the next read would
    // prove nothing.
    ReadShortcuts(*fFile, 1, l.list);
    ReadShortcuts(*fFile, 5, l.list);  // shorter than its count
    EXPECT_EQ(l.list.GetCount(), 0);

    // Without the toolkit nothing can be made: the list is emptied and stays so.
    ReadShortcuts(*fFile, 1, l.list);
    // Returns the toolkit's hooks while leaving none installed; they are put back below once the
    // read is done.
    const UiHooks* toolkit = InstallUiHooks(nullptr);
    ReadShortcuts(*fFile, 1, l.list);
    EXPECT_EQ(l.list.GetCount(), 0);
    InstallUiHooks(toolkit);
}

TEST_F(CommandResourcesTest, FailedAllocationsLoseNothingAndLeakNothing) {
    Add(kResTypeShortcuts, 1, ShortcutData(3, {{1, 'A', 0}, {2, 'B', 0}, {3, 'C', 0}}));
    // Counted after the resource is added, so the resource's own handles do not look like a leak.
    const int32_t liveBefore = mac::LiveHandleCount();
    // Each round fails a different allocation, the first to the eighth, to reach the separate
    // steps of the read.
    for (int32_t n = 1; n <= 8; ++n) {
        {
            OwnedList l;
            mac::ScopedAllocationFailure fail(n);
            ReadShortcuts(*fFile, 1, l.list);
            EXPECT_LE(l.list.GetCount(), 3);
            // A shortened list is acceptable, but each entry it does hold must be a real shortcut:
            // a failed one leaves no null behind.
            for (int32_t i = 1; i <= l.list.GetCount(); ++i) EXPECT_NE(ShortcutAt(l, i), nullptr);
        }
        // Compared after the inner block, when the list has already deleted its shortcuts and
        // freed its storage.
        EXPECT_EQ(mac::LiveHandleCount(), liveBefore) << n;
    }
}

TEST_F(CommandResourcesTest, CommandWithAnAbsentSubListHasNoChildren) {
    // A negative number marks a group whose text names its sub-list; the command's id is the
    // number without its sign, here 5. When no such list exists the command is still made as a
    // group and keeps the text as its name.
    Add(kResTypeCommands, 1, CommandData(1, {{-5, "Nowhere"}}));
    OwnedList l;
    ReadCommands(l.list, *fFile, 1);
    ASSERT_EQ(l.list.GetCount(), 1);
    VCommand* c = CommandAt(l, 1);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(uint32_t(c->GetId()), 5u);
    EXPECT_TRUE(c->IsGroup());
    EXPECT_EQ(c->CountMembers(), 0);
    EXPECT_EQ(Narrow(c->GetNameRef()), "Nowhere");
}

TEST_F(CommandResourcesTest, TextsResolveThroughStringResources) {
    // A string list: a two-byte count, then strings that each start with their length. The first
    // two bytes are overwritten below with the count in host order.
    const uint8_t list[] = {0, 3, 3, 'o', 'n', 'e', 3, 't', 'w', 'o', 5, 't', 'h', 'r', 'e', 'e'};
    std::vector<uint8_t> strings(list, list + sizeof list);
    const int16_t count = 3;
    std::memcpy(strings.data(), &count, 2);  // host order once loaded
    Add(kResTypeStringList, 1000, strings);
    std::string longText(40, 'L');
    // A text of this form is looked up, not shown: string 3 of list 1000, counting from 1, is
    // "three".
    Add(kResTypeCommands, 1, CommandData(2, {{10, ":1000,3"}, {11, longText}}));

    OwnedList l;
    ReadCommands(l.list, *fFile, 1);
    ASSERT_EQ(l.list.GetCount(), 2);
    EXPECT_EQ(Narrow(CommandAt(l, 1)->GetNameRef()), "three");
    EXPECT_FALSE(CommandAt(l, 1)->IsGroup());
    // A length byte beyond the 32-byte field is cut to the field.
    EXPECT_EQ(Narrow(CommandAt(l, 2)->GetNameRef()), std::string(31, 'L'));
}

TEST_F(CommandResourcesTest, SubCommandsFollowTheirParentOneLevelDeep) {
    // The text of a negative entry finds its sub-list in two ways: "Edit" by resource name, which
    // is list 200, and "300" by resource id.
    Add(kResTypeCommands, 1, CommandData(3, {{1, "Open"}, {-2, "Edit"}, {-3, "300"}}));
    Add(kResTypeCommands, 200, CommandData(2, {{21, "Cut"}, {-22, "Deeper"}}), "Edit");
    Add(kResTypeCommands, 300, CommandData(1, {{31, "Only"}}));
    // This list does exist under the name used in list 200. Command 41 is therefore missing from
    // the result because of the depth limit and not because its list could not be found.
    Add(kResTypeCommands, 400, CommandData(1, {{41, "Never"}}), "Deeper");

    OwnedList l;
    ReadCommands(l.list, *fFile, 1);
    // Children come directly after their parent in one flat list: 1, then 2 with 21 and 22, then 3
    // with 31.
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {{1, 0},  {2, 0}, {21, 2},
                                                                 {22, 2}, {3, 0}, {31, 3}};  // number, parent number
    ASSERT_EQ(l.list.GetCount(), int32_t(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) {
        VCommand* c = CommandAt(l, int32_t(i + 1));
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(uint32_t(c->GetId()), expected[i].first) << i;
        // No command here has the number 0, so 0 can stand for a command without a parent.
        EXPECT_EQ(c->GetParentGroup() ? uint32_t(c->GetParentGroup()->GetId()) : 0u, expected[i].second) << i;
    }
    VCommand* edit = CommandAt(l, 2);
    ASSERT_EQ(edit->CountMembers(), 2);
    // The group's members are the very objects in the list, not copies. The list deletes them, so
    // a member must not be used once the list has been emptied.
    EXPECT_EQ(edit->GetMember(1), CommandAt(l, 3));
    EXPECT_EQ(edit->GetMember(2), CommandAt(l, 4));
    // A negative number inside a sub-list opens nothing.
    EXPECT_FALSE(CommandAt(l, 4)->IsGroup());
    EXPECT_EQ(CommandAt(l, 5)->CountMembers(), 1);

    // A list naming itself gives its own records as children, once.
    Add(kResTypeCommands, 500, CommandData(2, {{-7, "500"}, {8, "Eight"}}));
    // The six commands from before are replaced and not added to.
    ReadCommands(l.list, *fFile, 500);
    const std::vector<uint32_t> self = {7, 7, 8, 8};
    ASSERT_EQ(l.list.GetCount(), int32_t(self.size()));
    for (size_t i = 0; i < self.size(); ++i) EXPECT_EQ(uint32_t(CommandAt(l, int32_t(i + 1))->GetId()), self[i]);

    // Absent: the list stays; a count beyond the data stops at its end.
    ReadCommands(l.list, *fFile, 999);
    EXPECT_EQ(l.list.GetCount(), 4);
    Add(kResTypeCommands, 600, CommandData(9, {{60, "Sixty"}}));
    ReadCommands(l.list, *fFile, 600);
    // Nine records are claimed and one is present.
    ASSERT_EQ(l.list.GetCount(), 1);
    EXPECT_EQ(uint32_t(CommandAt(l, 1)->GetId()), 60u);
}

}  // namespace
