// The toolkit's table of hooks for the toolbox.
#include "ui/base/UiObjects.h"

#include "toolbox/system/hooks/UiHooks.h"
#include "ui/base/VClic.h"
#include "ui/base/VCommand.h"
#include "ui/base/VKeySwitch.h"
#include "ui/graphics/VShape.h"
#include "ui/base/VShortcut.h"

namespace {

// The click tracker compares the positions the clicks were made at.
void GetClick(const VClic& click, int32_t* x, int32_t* y, uint32_t* ticks, bool* buttonsUp) {
    click.GetOrigin(x, y);
    // ticks and buttonsUp may be null when the caller does not want them; x and y are handed on
    // without a test.
    if (ticks) *ticks = click.GetTicks();
    if (buttonsUp) *buttonsUp = click.IsReleased();
}

void SetRectPosition(VRect& r, int32_t x, int32_t y) { r.SetPosition(x, y); }
void SetRectSize(VRect& r, int32_t width, int32_t height) { r.SetSize(width, height); }

VKeySwitch* NewKeySwitch(const UiEventRecord& event, bool flag) { return new VKeySwitch(event, flag); }

VObject* NewShortcut(uint32_t command, uint16_t key, bool f1, bool f2, bool f3, bool f4, uint8_t options) {
    // The record's flags are command, shift, option in that order.
    VShortcut* shortcut = new VShortcut(command, int16_t(key), f1, f3, f2, f4);
    // The option bits are split into three separate flags, one for each mask.
    if (shortcut)
        shortcut->SetOptions((options & kShortcutOptionA) != 0, (options & kShortcutOptionB) != 0,
                             (options & kShortcutOptionC) != 0);
    return shortcut;
}

VObject* NewCommand(uint32_t number, const VString& text, bool hasSubCommands) {
    return new VCommand(int32_t(number), text, hasSubCommands);
}

void SetCommandParent(VObject* command, VObject* parent) {
    // A null parent, or one that is not a VCommand, reaches SetParentGroup as null; a command of
    // another type is left alone.
    if (auto* c = dynamic_cast<VCommand*>(command)) c->SetParentGroup(dynamic_cast<VCommand*>(parent));
}

void AddSubCommand(VObject* command, VObject* child) {
    // The same casts as for the parent: a child of another type is passed on as null.
    if (auto* c = dynamic_cast<VCommand*>(command)) c->AddMember(dynamic_cast<VCommand*>(child));
}

// The entries are matched to the fields of UiHooks by position, so their order must follow that
// struct. The null holds the place of a hook that is set elsewhere.
const UiHooks kToolkitHooks{
    GetClick,    SetRectPosition, SetRectSize, nullptr /* the windows' own, InstallWindowObjects */, NewKeySwitch,
    NewShortcut, NewCommand,      SetCommandParent, AddSubCommand,
};

}  // namespace

// The table's address is passed, which stays valid because kToolkitHooks has static storage.
void InstallUiObjects() { InstallUiHooks(&kToolkitHooks); }
