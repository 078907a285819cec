// Desktop notifications through libnotify, loaded at run time: a machine
// without the library or without a desktop session runs on, and the caller
// takes another way (the tray notice writes to the event log instead).
//
// The library is looked for only when a session is there to show the
// notice, so a headless server never loads the desktop's libraries.
#pragma once

#include <cstdint>

namespace os {

// A session that shows notifications: a session bus to reach the
// notification server, and a display (X11 or Wayland) to show them on.
bool HasDesktopSession();

// Loads libnotify and names the application once; false when there is no
// session or no library (later calls answer the first result).
bool OpenDesktopNotifications(const char* applicationName);
bool DesktopNotificationsOpen();
// Lets the library go (its notices first).
void CloseDesktopNotifications();

struct DesktopNotice;

// Shows a notice with a title and a text, closed by the notification server
// after timeoutMs (negative: the server's default). Null when it cannot be
// shown.
DesktopNotice* ShowDesktopNotice(const char* title, const char* text, int32_t timeoutMs);
// Replaces the texts of a notice in place (the server shows the same one
// with the new texts); false when it cannot.
bool UpdateDesktopNotice(DesktopNotice* notice, const char* title, const char* text);
// Takes the notice off the screen and frees it; null does nothing.
void CloseDesktopNotice(DesktopNotice* notice);

}  // namespace os
