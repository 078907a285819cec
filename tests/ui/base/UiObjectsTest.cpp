// Tests of the toolkit's least objects and of the hook table they install.
#include "ui/base/UiObjects.h"

#include <gtest/gtest.h>

#include "toolbox/strings/VUniString.h"
#include "toolbox/system/hooks/UiHooks.h"
#include "ui/base/VClic.h"
#include "ui/base/VCommand.h"
#include "ui/base/VKeySwitch.h"
#include "ui/graphics/VShape.h"
#include "ui/base/VShortcut.h"

namespace {

// Checks how shortcuts store their flags, how commands are linked into groups, and that the
// installed hook table reaches the real objects. A group link has two halves set by separate
// calls, the member list of the parent and the parent pointer of the child. The hook table is
// global, so the last test empties it, installs the objects, works through the table and then puts
// the earlier table back. Objects made through a hook belong to the caller, who deletes them.
TEST(VShortcut, ConstructorSplitsFlagsAndOptionsKeepOtherBits) {
    // command, option, shift, flag
    VShortcut s(1234, 'K', true, true, false, true);
    EXPECT_EQ(s.GetCommand(), 1234u);
    EXPECT_EQ(s.GetKey(), 'K');
    EXPECT_TRUE(s.GetFlag4());
    EXPECT_EQ(s.GetModifiers(), kModifierCommand | kModifierOption);
    EXPECT_EQ(s.GetOptions(), 0);

    s.SetOptionByte(0xFF);
    // Rewrites three bits, 0x02, 0x08 and 0x20, and keeps the other five: 0xFF becomes 0xDD here,
    // and 0x55 becomes 0x7F below.
    s.SetOptions(false, true, false);
    EXPECT_EQ(s.GetOptions(), 0xFF & ~0x02 & ~0x20);
    s.SetOptionByte(0x55);
    s.SetOptions(true, true, true);
    EXPECT_EQ(s.GetOptions(), 0x55 | 0x02 | 0x08 | 0x20);
}

TEST(VCommand, SubCommandsOnlyWhenMadeWithThem) {
    VStr<31> text("Edit");
    // The third argument decides for good whether the command can hold members.
    VCommand parent(5, text, true);
    VCommand plain(6, text, false);
    VCommand child(7, text, false);
    EXPECT_EQ(parent.GetNameRef().CompareToCString("Edit", kCharSetAnsi, true), 0);

    parent.AddMember(&child);
    child.SetParentGroup(&parent);
    // Ignored, since this command was made without a member list; the child keeps its parent.
    plain.AddMember(&child);
    ASSERT_EQ(parent.CountMembers(), 1);
    // Members are numbered from 1, and a number past the end gives null.
    EXPECT_EQ(parent.GetMember(1), &child);
    EXPECT_EQ(parent.GetMember(2), nullptr);
    EXPECT_EQ(child.GetParentGroup(), &parent);
    EXPECT_EQ(plain.CountMembers(), 0);
    EXPECT_FALSE(plain.IsGroup());
}

TEST(UiObjects, InstalledHooksReachTheObjects) {
    // Returns the table in force until now, which is kept for the end of the test. With null
    // installed the hooks read as null.
    const UiHooks* previous = InstallUiHooks(nullptr);
    EXPECT_EQ(GetUiHooks().newShortcut, nullptr);
    InstallUiObjects();
    const UiHooks& hooks = GetUiHooks();

    VClic click(10, -20, 600, true, false, false, false, false, 0, 0);
    int32_t x = 0, y = 0;
    uint32_t ticks = 0;
    bool up = false;
    hooks.getClick(click, &x, &y, &ticks, &up);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, -20);
    EXPECT_EQ(ticks, 600u);
    EXPECT_TRUE(up);

    VRect r;
    hooks.setRectPosition(r, 3, 4);
    hooks.setRectSize(r, 30, 40);
    EXPECT_EQ(r.GetX(), 3);
    EXPECT_EQ(r.GetY(), 4);
    EXPECT_EQ(r.GetWidth(), 30);
    EXPECT_EQ(r.GetHeight(), 40);

    // The frame borders are the windows' own (tests/ui/view).
    EXPECT_EQ(hooks.getFrameBorders, nullptr);

    // The message holds the character in its low byte, 0x41, and the key above it, 0x7A.
    const UiEventRecord event{3, 0x7A41, 99, 0, 0, kModifierShift};
    VKeySwitch* key = hooks.newKeySwitch(event, true);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->GetCharCode(), 0x41);
    EXPECT_EQ(key->GetKeyCode(), 158);  // the F1 key (0x7A) in the engine's codes
    EXPECT_EQ(key->GetModifiers(), kModifierShift);
    EXPECT_TRUE(key->IsRepeat());
    delete key;

    // The hook takes its modifiers in another order than the constructor: the second flag is shift
    // here but option there.
    VObject* made = hooks.newShortcut(9, 'Q', false, true, false, false, 0x02 | 0x20 | 0x01);
    // The hook returns the general object type, so the cast proves that a shortcut was really
    // made.
    auto* shortcut = dynamic_cast<VShortcut*>(made);
    ASSERT_NE(shortcut, nullptr);
    EXPECT_EQ(shortcut->GetOptions(), 0x22);  // only the three option bits are taken
    EXPECT_EQ(shortcut->GetModifiers(), kModifierShift);
    delete made;

    VStr<31> text("File");
    VObject* parent = hooks.newCommand(1, text, true);
    VObject* child = hooks.newCommand(2, text, false);
    // Both calls are needed, because one sets the child's parent and the other enters the child in
    // the parent's list.
    hooks.setCommandParent(child, parent);
    hooks.addSubCommand(parent, child);
    EXPECT_EQ(static_cast<VCommand*>(child)->GetParentGroup(), parent);
    EXPECT_EQ(static_cast<VCommand*>(parent)->GetMember(1), child);
    // Objects that are no commands are left alone.
    VRect notACommand;
    hooks.addSubCommand(parent, &notACommand);
    EXPECT_EQ(static_cast<VCommand*>(parent)->CountMembers(), 1);
    delete child;
    delete parent;

    // Later tests would otherwise run with the hooks installed here.
    InstallUiHooks(previous);
}

}  // namespace
