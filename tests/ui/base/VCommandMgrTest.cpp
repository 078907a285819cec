// The command table filled from 'XCOM' resources, and its own additions.
#include "ui/base/VCommandMgr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/toolbox/Memory.h"
#include "toolbox/resources/CommandResources.h"
#include "toolbox/resources/VMemResFile.h"
#include "toolbox/strings/VUniString.h"
#include "toolbox/system/hooks/UiHooks.h"
#include "ui/base/UiObjects.h"
#include "ui/base/VCommand.h"

namespace {

// Fills a command table from resources built in memory and checks lookup by number, group
// membership and the rules for adding and deleting. CommandMgrData turns entries into resource
// bytes, Add stores them under an id, and the manager loads them from the file. The fixture
// installs the real objects in the global hook table before a test and restores the earlier table
// after it. The second test uses no file and starts from an empty table.
struct CommandMgrEntry {
    int32_t number;
    std::string text;
};

// The buffer starts zeroed, so the bytes after a short name are 0. A text may take at most 31
// bytes, as the next record begins 36 bytes after this one.
std::vector<uint8_t> CommandMgrData(const std::vector<CommandMgrEntry>& entries) {
    std::vector<uint8_t> data(2 + 36 * entries.size());
    const int16_t count = int16_t(entries.size());
    std::memcpy(data.data(), &count, 2);
    for (size_t i = 0; i < entries.size(); ++i) {
        uint8_t* record = data.data() + 2 + 36 * i;
        std::memcpy(record, &entries[i].number, 4);
        record[4] = uint8_t(entries[i].text.size());
        std::memcpy(record + 5, entries[i].text.data(), entries[i].text.size());
    }
    return data;
}

std::string CommandMgrText(const VString& s) {
    char text[256] = {};
    s.ToCString(text, 256, kCharSetAnsi);
    return text;
}

class CommandMgr : public ::testing::Test {
protected:
    void SetUp() override {
        // Keeps the table found here for TearDown and starts from an empty one, so just the hooks
        // of InstallUiObjects are in force.
        fPrevious = InstallUiHooks(nullptr);
        InstallUiObjects();
        fStore = mac::NewHandle(0);
        fFile = new VMemResFile(fStore, true);
        ASSERT_TRUE(fFile->IsOpen());
    }
    void TearDown() override {
        // The file goes first, since it works on the handle disposed next.
        delete fFile;
        mac::DisposeHandle(fStore);
        InstallUiHooks(fPrevious);
    }
    // The name matters for the members of a group: the group finds their resource by its own text,
    // as "Styles" does below.
    void Add(int16_t id, const std::vector<CommandMgrEntry>& entries, const char* name = nullptr) {
        VStr<31> n(name ? name : "");
        const std::vector<uint8_t> data = CommandMgrData(entries);
        ASSERT_EQ(fFile->AddData(kResTypeCommands, id, name ? &n : nullptr, data.data(), uint32_t(data.size())), id);
    }
    const UiHooks* fPrevious = nullptr;
    Handle fStore = 0;
    VMemResFile* fFile = nullptr;
};

TEST_F(CommandMgr, LoadsCommandsByNumberWithGroupMembersAndEndsAtTheLargest) {
    Add(1, {{3, "Open"}, {0, "empty"}, {-40, "Styles"}, {7, "Close"}});
    Add(2, {{12, "Bold"}, {-13, "Italic"}}, "Styles");
    VCommandMgr commands(fFile, 1);
    // The largest number is that of the group, -40 without its sign. Number 0 marks an empty
    // record and makes no command.
    EXPECT_EQ(commands.CountCommands(), 40);
    ASSERT_NE(commands.GetCommand(3), nullptr);
    EXPECT_EQ(CommandMgrText(commands.GetCommand(3)->GetNameRef()), "Open");
    // Numbers that no record used give null, so callers must test the result even below the count.
    EXPECT_EQ(commands.GetCommand(1), nullptr);
    VCommand* group = commands.GetCommand(40);
    ASSERT_NE(group, nullptr);
    EXPECT_TRUE(group->IsGroup());
    ASSERT_EQ(group->CountMembers(), 2);
    // Members keep the order of their records. The second is -13, which becomes command 13 in the
    // same table as the rest.
    EXPECT_EQ(group->GetMember(2), commands.GetCommand(13));
    EXPECT_EQ(commands.GetCommand(13)->GetParentGroup(), group);
    EXPECT_NE(commands.GetCommand(7), nullptr);
    EXPECT_EQ(commands.GetCommand(41), nullptr);
    EXPECT_EQ(commands.GetCommand(0), nullptr);
    // Loading again replaces; an absent resource leaves none.
    commands.LoadCommands(*fFile, 99);
    EXPECT_EQ(commands.CountCommands(), 0);
    EXPECT_EQ(commands.GetCommand(3), nullptr);
}

TEST_F(CommandMgr, AddNewAndDeleteKeepOneCommandPerNumber) {
    VCommandMgr commands(nullptr, -1);
    EXPECT_EQ(commands.CountCommands(), 0);
    VCommand* made = commands.AddCommand(5, VStr<31>("Copy"));
    ASSERT_NE(made, nullptr);
    // One command gives a count of 5, because the table reaches up to the number used.
    EXPECT_EQ(commands.CountCommands(), 5);
    // AddCommand refuses a number already taken and leaves the old text, whereas NewCommand below
    // returns the command already there.
    EXPECT_EQ(commands.AddCommand(5, VStr<31>("Again")), nullptr);
    EXPECT_EQ(CommandMgrText(commands.GetCommand(5)->GetNameRef()), "Copy");
    EXPECT_EQ(commands.NewCommand(5, VStr<31>("Again")), made);
    // Numbers start at 1, so 0 and negative ones make nothing.
    EXPECT_EQ(commands.AddCommand(0, VStr<31>("None")), nullptr);
    EXPECT_EQ(commands.NewCommand(-2, VStr<31>("None")), nullptr);
    // A free number below the count fills its gap and gets a new command.
    VCommand* fresh = commands.NewCommand(2, VStr<31>("Paste"));
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(commands.GetCommand(2), fresh);
    commands.DeleteCommand(5);
    EXPECT_EQ(commands.GetCommand(5), nullptr);
    commands.DeleteCommand(77);  // nothing there
    commands.SetCapacity(3);     // never shrinks
    // Still 5, although command 5 is gone and a capacity of 3 was asked for: neither deleting nor
    // a smaller capacity lowers the count.
    EXPECT_EQ(commands.CountCommands(), 5);
}

}  // namespace
