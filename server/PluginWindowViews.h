// Plug-in windows as toolkit windows: each window a plug-in area opens gets
// a view tree (the window wrapped, one area view filling it) and a task of
// its own. While the process that opened the window lives, its events stay
// that process's (a plug-in may run a loop of its own for it); once it has
// ended, or when it is one of the server's standing processes (which run no
// plug-in's loop), the task's loop takes them, so a click, a wheel turn or a key in
// the window goes down the tree to the area.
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
