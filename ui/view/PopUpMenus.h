// Pop-up menus shown from the view tree. The menus sit above the views, so
// a frame reaches them through a table the start-up installs; the menus in
// turn follow the mouse over their pop-up window with the tracking here.
#pragma once

#include <cstdint>

#include "platform/toolbox/Windows.h"

class VFrame;
class VResourceFile;

struct PopUpMenuHooks {
    // A text menu of the string list for owner, given the look and the
    // small-font flag, popped up at the screen point with no item marked,
    // then deleted: answers the chosen item, 0 when nothing was chosen.
    int16_t (*popUpStringList)(VFrame* owner, VResourceFile* file, int16_t stringListId, int32_t x, int32_t y,
                               int16_t lookId, bool smallFont) = nullptr;
};
void SetPopUpMenuHooks(const PopUpMenuHooks& hooks);
const PopUpMenuHooks& GetPopUpMenuHooks();

// Waits, yielding, for the click that closes a shown pop-up window: true
// with the screen point where a button was let go (a press already held
// when the pop-up came does not count). False when no one can choose: no
// window system (headless), no scheduler to yield to, the window went, or
// the process was asked to end.
// The presses and releases that reached the queues meanwhile were the
// pop-up's and are taken out.
bool TrackPopUpClick(mac::WindowRef popup, int32_t* x, int32_t* y);
