// Commands loaded from 'XCOM' with radio groups, their values and the
// observers told of changes, and the bounds a damaged resource is held to.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/toolbox/Memory.h"
#include "toolbox/resources/CommandResources.h"
#include "toolbox/resources/VMemResFile.h"
#include "toolbox/strings/VUniString.h"
#include "toolbox/values/VLong.h"
#include "ui/base/VCommand.h"
#include "ui/base/VCommandMgr.h"

namespace {

// Builds command resources in memory, loads them through a command manager and checks the
// commands, group links, values and observer calls that result. Xcom turns a list of records into
// resource bytes, the fixture's Add stores them in a resource file kept in a handle, and the
// manager then reads them by resource id. A negative id makes a group, whose members come from the
// resource that carries the group's name. Tests that need no resource give the manager a null file
// and add commands by hand.
struct Record {
    int32_t id;
    std::string name;
};

// With the default count the header holds the real number of records; any count from 0 up is
// written as given, so the header can claim more than the data holds. A name may take at most 31
// bytes: 36 per record, less 4 for the id and 1 for the length.
std::vector<uint8_t> Xcom(const std::vector<Record>& records, int16_t count = -1) {
    std::vector<uint8_t> data(2 + 36 * records.size());
    const int16_t n = count >= 0 ? count : int16_t(records.size());
    std::memcpy(data.data(), &n, 2);
    for (size_t i = 0; i < records.size(); ++i) {
        uint8_t* record = data.data() + 2 + 36 * i;
        // Copied bytewise because a record starts at 2 + 36 * i, which is never a multiple of 4.
        std::memcpy(record, &records[i].id, 4);
        record[4] = uint8_t(records[i].name.size());
        std::memcpy(record + 5, records[i].name.data(), records[i].name.size());
    }
    return data;
}

// Counts what it is told.
struct Observer : VCommandObserver {
    void CommandChanged(VCommand&, int32_t) override { ++changes; }
    void CommandGone(VCommand&) override { ++gone; }
    void CommandEnabled(VCommand&, bool on) override { enabled = on; }
    int changes = 0;
    int gone = 0;
    // Starts true, so a false seen later can only have come from a call.
    bool enabled = true;
};

class Commands : public ::testing::Test {
protected:
    void SetUp() override {
        fStore = mac::NewHandle(0);
        fFile = new VMemResFile(fStore, true);
        ASSERT_TRUE(fFile->IsOpen());
    }
    // The file is deleted before the handle it was opened on, so it never outlives its store.
    void TearDown() override {
        delete fFile;
        mac::DisposeHandle(fStore);
    }
    // Without a name a null pointer is passed, not an empty name. A failed assertion here leaves
    // this helper but not the calling test.
    void Add(int16_t id, const std::vector<uint8_t>& data, const char* name = nullptr) {
        VStr<31> n(name ? name : "");
        ASSERT_EQ(fFile->AddData(kResTypeCommands, id, name ? &n : nullptr, data.data(), uint32_t(data.size())), id);
    }
    Handle fStore = 0;
    VMemResFile* fFile = nullptr;
};

TEST_F(Commands, RadioGroupFromItsMembersResource) {
    Add(1, Xcom({{3, "Open"}, {-5, "Views"}, {40, "Last"}}));
    Add(2, Xcom({{6, "List"}, {-7, "Detail"}}), "Views");
    VCommandMgr commands(fFile, 1);
    // The count is the highest number in use, not how many commands exist: 3, 5, 6, 7 and 40 give
    // 40.
    EXPECT_EQ(commands.CountCommands(), 40);
    VCommand* group = commands.GetCommand(5);
    ASSERT_NE(group, nullptr);
    ASSERT_TRUE(group->IsGroup());
    ASSERT_EQ(group->CountMembers(), 2);
    VCommand* list = commands.GetCommand(6);
    VCommand* detail = commands.GetCommand(7);
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(detail->GetParentGroup(), group);

    // A group's value is the number of the member that is on, so 7 sets command 6 to 0 and command
    // 7 to 1. The mixed value below puts 2 in both.
    group->SetLong(nullptr, 7, 1);
    EXPECT_EQ(list->GetLong(), 0);
    EXPECT_EQ(detail->GetLong(), 1);
    group->SetLong(nullptr, kGroupMixed, 1);
    EXPECT_EQ(list->GetLong(), 2);
    EXPECT_EQ(detail->GetLong(), 2);

    // Turning a member on turns the others off, tells them, and names it
    // in the group.
    Observer onDetail;
    detail->AttachControl(&onDetail);
    list->SetLong(nullptr, 1, 1);
    EXPECT_EQ(list->GetLong(), 1);
    EXPECT_EQ(detail->GetLong(), 0);
    EXPECT_GE(onDetail.changes, 1);
    EXPECT_EQ(group->GetLong(), 6);
    // A member "on" with any value other than 0 is stored as 1.
    VLong five(5);
    detail->SetValue(nullptr, &five, false, 0);
    EXPECT_EQ(detail->GetLong(), 1);
    EXPECT_EQ(group->GetLong(), 7);
    // The observer is declared after the manager and so destroyed before it; detaching keeps the
    // command from holding a pointer to a dead object.
    detail->DetachControl(&onDetail);
}

TEST_F(Commands, UnchangedValuesTellNobody) {
    VCommandMgr commands(nullptr, -1);
    VCommand* command = commands.AddCommand(4, VStr<31>("Print"));
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(commands.AddCommand(4, VStr<31>("Again")), nullptr);
    EXPECT_EQ(command->GetNameRef().CompareToCString("Print", kCharSetAnsi, true), 0);
    Observer control, other;
    command->AttachControl(&control);
    command->AttachControl(&control);  // once only
    command->AttachMenu(&other);

    // The first argument names the sender, which is skipped when the change is passed on. Setting
    // 3 again, or enabling what is already enabled, is no change and reaches neither observer.
    command->SetLong(&control, 3, 1);
    EXPECT_EQ(control.changes, 0);  // the control the change came from
    EXPECT_EQ(other.changes, 1);
    command->SetLong(nullptr, 3, 1);
    command->SetEnabled(true, 1);
    EXPECT_EQ(control.changes, 0);
    EXPECT_EQ(other.changes, 1);

    command->SetEnabled(false, 1);
    EXPECT_FALSE(control.enabled);
    // Disabling also counts as a change, so the count goes from 0 to 1. The repeated text and the
    // repeated null below add one each, giving 2 and then 3.
    EXPECT_EQ(control.changes, 1);
    command->SetText(nullptr, VStr<31>("abc"), 1);
    command->SetText(nullptr, VStr<31>("abc"), 1);
    EXPECT_EQ(control.changes, 2);
    VStr<31> text;
    command->GetText(text);
    EXPECT_EQ(text.CompareToCString("abc", kCharSetAnsi, true), 0);
    command->SetNull(nullptr, 1);
    command->SetNull(nullptr, 1);
    EXPECT_EQ(control.changes, 3);
    EXPECT_TRUE(command->IsNull());

    // Deleting tells both observers while they are still alive. The one attached twice is told
    // once.
    commands.DeleteCommand(4);
    EXPECT_EQ(control.gone, 1);
    EXPECT_EQ(other.gone, 1);
}

TEST_F(Commands, DamagedResourcesAreHeldToTheirData) {
    // A count beyond the data, an id past 32767 and a group whose members'
    // resource is missing.
    Add(1, Xcom({{2, "Two"}, {70000, "Huge"}, {-9, "Nowhere"}, {12, "Twelve"}}, 500));
    // The header claims 500 records but the data ends after four. 70000 is skipped, so 12 is the
    // highest number, while -9 still makes command 9, with no members.
    VCommandMgr commands(fFile, 1);
    EXPECT_EQ(commands.CountCommands(), 12);
    EXPECT_NE(commands.GetCommand(2), nullptr);
    EXPECT_NE(commands.GetCommand(12), nullptr);
    ASSERT_NE(commands.GetCommand(9), nullptr);
    EXPECT_EQ(commands.GetCommand(9)->CountMembers(), 0);
    // A resource shorter than its count field holds nothing.
    Add(3, {0x05});
    commands.LoadFromResource(*fFile, 3);
    EXPECT_EQ(commands.CountCommands(), 0);
    // Loading a missing resource leaves none.
    commands.LoadFromResource(*fFile, 1);
    // Resource 1 is loaded just before, so the count of 0 comes from the missing id and not from a
    // table that was already empty.
    commands.LoadFromResource(*fFile, 77);
    EXPECT_EQ(commands.CountCommands(), 0);
}

TEST_F(Commands, StyleCommands) {
    VCommandMgr commands(nullptr, -1);
    for (int32_t n = 1; n <= 7; ++n) ASSERT_NE(commands.AddCommand(n, VStr<31>("Style")), nullptr);
    // All enabled: style 127 already.
    EXPECT_FALSE(commands.SetStyleCommands(127, nullptr, nullptr, 0));
    // Style bit n - 1 belongs to command n: 1 | 4 enables commands 1 and 3 and disables the
    // others. The result tells whether anything changed, which is why 127 gave false above.
    EXPECT_TRUE(commands.SetStyleCommands(1 | 4, nullptr, nullptr, 0));
    EXPECT_TRUE(commands.IsStyleCommandEnabled(1));
    EXPECT_FALSE(commands.IsStyleCommandEnabled(2));
    EXPECT_TRUE(commands.IsStyleCommandEnabled(3));
    EXPECT_FALSE(commands.IsStyleCommandEnabled(8));
    const VStr<31> bold("Bold");
    // The style is 5 already, so the new name alone makes this a change.
    EXPECT_TRUE(commands.SetStyleCommands(5, &bold, nullptr, 1));
    EXPECT_EQ(commands.GetStyleCommand(1)->GetNameRef().CompareToCString("Bold", kCharSetAnsi, true), 0);
}

}  // namespace
