// Plug-in windows as toolkit windows: each window a plug-in area opens gets
// a view tree (the window wrapped, one area view filling it) and a task of
// its own whose loop takes the window's events, so a click or a key in a
// plug-in window goes down the tree to the area.
#pragma once

#include "platform/toolbox/Windows.h"

namespace shell {

// Puts the opening and closing of plug-in windows behind the plug-in
// window services (after the process services).
void InstallPluginWindowViews();
void ResetPluginWindowViews();

// The tree of a plug-in window: true while it has one.
bool PluginWindowHasView(mac::WindowRef window);

}  // namespace shell
