// The menu base and its pop-up window.
#include "ui/menus/VMenu.h"

#include <algorithm>

#include "platform/toolbox/QuickDrawPorts.h"
#include "platform/toolbox/QuickDrawText.h"
#include "platform/toolbox/WindowSystem.h"
#include "platform/toolbox/Windows.h"
#include "toolbox/strings/VUniString.h"
#include "ui/base/VCommand.h"
#include "ui/view/PopUpMenus.h"
#include "ui/view/VFrame.h"

namespace {

// A plain box: no title bar, no frame of the window manager.
constexpr int16_t kPlainBoxDefinition = 2;

// The current port is global state, so it is saved first and restored before returning. Rows are
// numbered from 1, so a marked value of 0 highlights none.
void DrawPopUp(mac::WindowRef window, const VMenu& menu, int16_t width, int16_t marked) {
    mac::GrafPort* const saved = mac::GetPort();
    mac::SetPort(mac::GetWindowPort(window));
    mac::SetPortTextSize(menu.IsSmallFont() ? 10 : 12);
    const int32_t count = menu.CountItems();
    const mac::Rect all{0, 0, int16_t(count * kPopUpRowHeight), width};
    mac::EraseRect(all);
    mac::FrameRect(all);
    for (int32_t i = 1; i <= count; ++i) {
        VStr<255> text;
        menu.GetItemText(i, text);
        // A Pascal string: one length byte and up to 255 characters.
        uint8_t pascal[256];
        text.ToPString(pascal, 255, kCharSetMac);
        const int16_t top = int16_t((i - 1) * kPopUpRowHeight);
        mac::MoveTo(kPopUpMargin, int16_t(top + kPopUpRowHeight - 5));
        mac::DrawString(pascal);
        // Inset by one pixel left and right, which keeps the frame's sides out of the inversion.
        if (i == marked) mac::InvertRect(mac::Rect{top, 1, int16_t(top + kPopUpRowHeight), int16_t(width - 1)});
    }
    mac::SetPort(saved);
    mac::FlushWindow(window);
}

int16_t PopUpWidth(const VMenu& menu) {
    int32_t widest = 0;
    for (int32_t i = 1; i <= menu.CountItems(); ++i) {
        VStr<255> text;
        menu.GetItemText(i, text);
        uint8_t pascal[256];
        text.ToPString(pascal, 255, kCharSetMac);
        widest = std::max<int32_t>(widest, mac::StringWidth(pascal));
    }
    // The upper limit keeps the width within 16 bits.
    return int16_t(std::clamp<int32_t>(widest + 2 * kPopUpMargin, kPopUpMinWidth, 32000));
}

}  // namespace

// Takes window coordinates and answers a 1-based row, 0 for outside. The right and bottom edges
// are outside: y = kPopUpRowHeight - 1 is row 1, y = kPopUpRowHeight row 2.
int16_t PopUpItemAt(int32_t x, int32_t y, int32_t width, int32_t count) {
    if (x < 0 || x >= width || y < 0 || y >= count * kPopUpRowHeight) return 0;
    return int16_t(y / kPopUpRowHeight + 1);
}

// FindCommand reads fOwner, so fOwner must be declared before fCommand in the class. Without an
// owner, or with id 0, the menu has no command.
VMenu::VMenu(VFrame* owner, int32_t commandId) : fOwner(owner), fCommand(FindCommand(commandId)) {}

int32_t VMenu::GetCommandId() const { return fCommand ? fCommand->GetId() : 0; }

VCommand* VMenu::FindCommand(int32_t id) const { return fOwner && id ? fOwner->FindCommand(id) : nullptr; }

void VMenu::GetItemText(int32_t, VString& out) const { out.Clear(); }

// The index is stored in the command before the owner is notified, so a handler that reads the
// command finds the new choice.
void VMenu::SelectItem(int16_t index) {
    if (!fCommand) return;
    fCommand->SetLong(nullptr, index, 1);
    NotifyOwner(fCommand->GetId(), 0);
}

bool VMenu::NotifyOwner(int32_t commandId, int32_t value) const {
    return fOwner && fOwner->Notify(nullptr, commandId, value);
}

int16_t VMenu::PopUp(int32_t x, int32_t y, int16_t item) {
    // Limits the rows so that the menu's height stays within a 16-bit rectangle.
    const int32_t count = std::min<int32_t>(CountItems(), 32000 / kPopUpRowHeight);
    // Headless nobody can choose: nothing is shown and nothing chosen.
    if (count <= 0 || !mac::GetWindowSystemHooks().windowChanged) return 0;
    const int16_t width = PopUpWidth(*this);
    const mac::Rect bounds{int16_t(y), int16_t(x), int16_t(y + count * kPopUpRowHeight), int16_t(x + width)};
    // The style is a setting that outlasts the call, so it is put back to 0 right after the
    // creation, before the failure test, and later windows do not inherit it.
    mac::SetNewWindowStyle(mac::kWindowStylePopUpMenu);
    // The layer's own window: a pop-up belongs to no process and activates
    // nothing.
    const mac::WindowRef window =
        mac::LayerNewCWindow(bounds, nullptr, true, kPlainBoxDefinition, mac::kWindowInFront, false, 0);
    mac::SetNewWindowStyle(0);
    if (!window) return 0;
    DrawPopUp(window, *this, width, item);
    int32_t upX = 0, upY = 0;
    int16_t chosen = 0;
    // The window may be gone after tracking, so it is tested before its bounds are read and again
    // before it is closed.
    if (TrackPopUpClick(window, &upX, &upY) && mac::IsWindow(window)) {
        const mac::Rect at = mac::GetWindowBounds(window);
        // Turns the release point into window coordinates: with the left edge at 100, an upX of
        // 130 is 30.
        chosen = PopUpItemAt(upX - at.left, upY - at.top, width, count);
    }
    if (mac::IsWindow(window)) mac::LayerCloseWindow(window);
    // Runs after the window is closed, so the owner's handler does not work under an open pop-up.
    if (chosen) SelectItem(chosen);
    return chosen;
}
