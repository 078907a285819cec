// The headless window model of the toolbox layer: windows with their
// toolbox kind, definition id, visibility, hilite, bounds, port, reference
// value and title; the window list from front to back and its layering;
// the part of a window under a point; update regions with BeginUpdate and
// EndUpdate; and each window's handle in the operating system's terms,
// with the keyboard focus of that system. Nothing is drawn on a screen.
#pragma once

#include <cstdint>

#include "platform/toolbox/Memory.h"
#include "platform/toolbox/QuickDrawText.h"
#include "platform/toolbox/Regions.h"

namespace mac {

// A window id of the layer; 0 = none. Ids are not reused while the
// program runs, so a stale id names no window.
using WindowRef = uint32_t;

// `behind` of NewWindow and the layering calls: in front of all windows;
// 0 puts the window at the back of the list.
inline constexpr WindowRef kWindowInFront = 0xFFFFFFFFu;

// Toolbox kinds a new window starts with, and the dialog kind.
inline constexpr int16_t kUserWindowKind = 8;
inline constexpr int16_t kDialogWindowKind = 2;

// Part codes of FindWindow.
inline constexpr int16_t kInDesk = 0;
inline constexpr int16_t kInMenuBar = 1;
inline constexpr int16_t kInSysWindow = 2;
inline constexpr int16_t kInContent = 3;
inline constexpr int16_t kInDrag = 4;
inline constexpr int16_t kInGrow = 5;
inline constexpr int16_t kInGoAway = 6;
inline constexpr int16_t kInZoomIn = 7;
inline constexpr int16_t kInZoomOut = 8;

// Height of the title bar above the content of a window that has one, and
// the side of the grow box inside the content's bottom-right corner.
inline constexpr int16_t kTitleBarHeight = 20;
inline constexpr int16_t kGrowBoxSize = 15;

// Window style options given to the next window created (the tool-window
// and top-level styles of the system's window manager).
inline constexpr uint32_t kWindowStyleTool = 1;
inline constexpr uint32_t kWindowStyleTopLevel = 2;
// Windows the window manager does not place or decorate: pop-up menus and
// tool tips.
inline constexpr uint32_t kWindowStylePopUpMenu = 4;
inline constexpr uint32_t kWindowStyleToolTip = 8;
void SetNewWindowStyle(uint32_t style);
uint32_t GetWindowStyle(WindowRef window);

// The calls NewWindow, NewCWindow, ShowWindow, HideWindow, SelectWindow,
// CloseWindow (and so DisposeWindow) and FrontWindow go through the
// layer's routine table (Events.h), where the engine may replace them; the
// Layer... forms below are the layer's own routines, whatever the table
// holds, and are what a replacement calls to reach the layer.
using NewWindowRoutine = WindowRef (*)(const Rect& bounds, const uint8_t* title, bool visible, int16_t definitionId,
                                       WindowRef behind, bool goAway, int32_t refCon);
using WindowRoutine = void (*)(WindowRef window);
using FrontWindowRoutine = WindowRef (*)();

// bounds: the content rectangle in global coordinates. title: a Pascal
// string (null = empty). Answers 0 with MemError set when no memory is
// left. An unknown `behind` counts as the back of the list.
WindowRef NewWindow(const Rect& bounds, const uint8_t* title, bool visible, int16_t definitionId, WindowRef behind,
                    bool goAway, int32_t refCon);
WindowRef NewCWindow(const Rect& bounds, const uint8_t* title, bool visible, int16_t definitionId, WindowRef behind,
                     bool goAway, int32_t refCon);
// Both take the window out of the list and free it; the current port
// returns to the process-wide port when it was the window's.
void DisposeWindow(WindowRef window);
void CloseWindow(WindowRef window);
bool IsWindow(WindowRef window);
// Back to the state at load: every window is freed (none of the routine
// table's routines is called), the ids start again, no focus.
void ResetWindowList();

// Showing a window makes all its content need updating.
void ShowWindow(WindowRef window);
void HideWindow(WindowRef window);
// Brings the window to the front, hilites it and unhilites the window that
// was the front window.
void SelectWindow(WindowRef window);

WindowRef LayerNewWindow(const Rect& bounds, const uint8_t* title, bool visible, int16_t definitionId, WindowRef behind,
                         bool goAway, int32_t refCon);
WindowRef LayerNewCWindow(const Rect& bounds, const uint8_t* title, bool visible, int16_t definitionId,
                          WindowRef behind, bool goAway, int32_t refCon);
void LayerShowWindow(WindowRef window);
void LayerHideWindow(WindowRef window);
void LayerSelectWindow(WindowRef window);
void LayerCloseWindow(WindowRef window);
WindowRef LayerFrontWindow();
void BringToFront(WindowRef window);
// behind 0: to the back of the list; kWindowInFront: as BringToFront.
void SendBehind(WindowRef window, WindowRef behind);
void HiliteWindow(WindowRef window, bool hilite);

// The first visible window, 0 when none (LayerFrontWindow; FrontWindow
// answers what the routine table's routine answers).
WindowRef FrontWindow();
// The whole list, visible or not, from front to back; 0 ends it.
WindowRef FirstWindow();
WindowRef NextWindow(WindowRef window);
// The window just in front of this one, 0 when it is the first.
WindowRef PreviousWindow(WindowRef window);
int32_t CountWindows();

bool IsWindowVisible(WindowRef window);
bool IsWindowHilited(WindowRef window);
bool HasGoAwayBox(WindowRef window);
int16_t GetWindowKind(WindowRef window);  // 0 for no window
void SetWindowKind(WindowRef window, int16_t kind);
int16_t GetWindowDefinitionId(WindowRef window);

// Content rectangle in global coordinates, and the port rectangle in the
// window's own (local) coordinates: (0, 0) is the content's top-left.
Rect GetWindowBounds(WindowRef window);
Rect GetWindowPortRect(WindowRef window);
// Moves the content's top-left to (h, v) global; front also selects it.
void MoveWindow(WindowRef window, int16_t h, int16_t v, bool front);
// update: the new content needs updating.
void SizeWindow(WindowRef window, int16_t width, int16_t height, bool update);
Point LocalToGlobalInWindow(WindowRef window, Point local);
Point GlobalToLocalInWindow(WindowRef window, Point global);

// The window's drawing port (null for no window), and back.
GrafPort* GetWindowPort(WindowRef window);
WindowRef GetWindowFromPort(const GrafPort* port);

// The window longs by system handle: the procedure (a 32-bit id), the
// control id and the user data; 0 for another index or no such window.
inline constexpr int32_t kWindowLongProcedure = -4;
inline constexpr int32_t kWindowLongId = -12;
inline constexpr int32_t kWindowLongUserData = -21;
int32_t GetWindowLong(uint32_t systemHandle, int32_t index);
// Answers the previous value.
int32_t SetWindowLong(uint32_t systemHandle, int32_t index, int32_t value);

void SetWRefCon(WindowRef window, int32_t refCon);
int32_t GetWRefCon(WindowRef window);
// Pascal strings of at most 255 characters.
void SetWTitle(WindowRef window, const uint8_t* title);
void GetWTitle(WindowRef window, uint8_t title[256]);

// Update regions. The window's update region is in global coordinates and
// belongs to the window (do not dispose of it). The rectangle and region
// calls take local coordinates; only the part inside the content counts.
RgnHandle GetWindowUpdateRgn(WindowRef window);
void InvalRect(WindowRef window, const Rect& local);
void InvalRgn(WindowRef window, RgnHandle local);
void ValidRect(WindowRef window, const Rect& local);
void ValidRgn(WindowRef window, RgnHandle local);
// BeginUpdate takes the update region as the area being drawn (see
// GetWindowUpdateArea) and empties the update region; EndUpdate ends it.
void BeginUpdate(WindowRef window);
void EndUpdate(WindowRef window);
bool IsWindowInUpdate(WindowRef window);
// The area being drawn between BeginUpdate and EndUpdate (global), else 0.
RgnHandle GetWindowUpdateArea(WindowRef window);
// Front to back, the first visible window whose update region is not
// empty; 0 when none (the layer's update events come from it).
WindowRef FindUpdateWindow();

// The window and part under a global point. Above the menu bar's height:
// kInMenuBar and no window. Hidden windows are passed over.
int16_t FindWindow(Point global, WindowRef* window);

// The window's handle in the operating system's terms (not 0 for a
// window), and back; 0 for none.
uint32_t GetWindowSystemHandle(WindowRef window);
WindowRef GetWindowFromSystemHandle(uint32_t handle);
// The system's keyboard focus by system handle; 0 = none. Disposing of the
// focused window clears it. The headless system has no child windows:
// IsSystemChild answers false.
uint32_t GetSystemFocus();
void SetSystemFocus(uint32_t handle);
bool IsSystemChild(uint32_t parent, uint32_t child);

// Disposes of every window (through the layer's own routine) and clears
// the focus and the style; for tests.
void DisposeAllWindows();

}  // namespace mac
