// The engine's input helpers: mouse-button and key tests, clicks in the menu
// bar, the cursor over windows and the switch to a process's menu bar.
#pragma once

#include <cstdint>

#include "platform/toolbox/Events.h"
#include "platform/toolbox/Windows.h"

bool MouseButtonDown();
bool ControlKeyDown();
bool CapsLockOn();
// A mouse-down with the control-key modifier (bit 12).
bool IsControlClick(const mac::EventRecord& event);

// The button test; a port given becomes the current port, and a point given
// receives the mouse location in that port's coordinates.
bool MouseButtonIsDownAt(mac::GrafPort* port, mac::Point* where);
inline bool MouseButtonIsDown(mac::GrafPort* port, mac::Point* where) { return MouseButtonIsDownAt(port, where); }

// What the menu and cursor helpers ask of the interface layer. Missing
// entries answer 0 or do nothing.
struct MenuCursorHooks {
    // The menu choice of a mouse-down in the menu bar: the one a toolbar
    // event ('Tool') carries, otherwise the menu tracking at its location.
    int32_t (*menuChoice)(const mac::EventRecord& event) = nullptr;
    // Sets the cursor (68-byte record; null: the engine's standard arrow).
    void (*setCursor)(const uint8_t* cursor) = nullptr;
    // Installs the menu bar recorded for the process, when there is one.
    void (*installProcessMenuBar)(int16_t process) = nullptr;
    // Lets the engine re-evaluate the current menu bar.
    void (*reevaluateMenuBar)() = nullptr;
};
void SetMenuCursorHooks(const MenuCursorHooks& hooks);
const MenuCursorHooks& GetMenuCursorHooks();
// A mouse-down in the menu bar; *choice the menu choice (0 otherwise).
bool IsMenuBarClick(const mac::EventRecord& event, int32_t* choice);
// Leaves the cursor alone when window is given and the mouse is over another,
// active window; otherwise sets it.
void SetCursorForWindow(const uint8_t* cursor, mac::WindowRef window);

// Tells the plug-in windows of the switch (area events 41, then 40) around
// the installation of the process's menu bar.
void SwitchToProcessMenuBar(int16_t process);
