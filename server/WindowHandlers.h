// Engine windows and their handlers: windows the engine creates inside the
// main frame (fitted below its title strip), the front windows of each
// sort, the handler procedures tied to a window by a four-character code
// (the table the engine's start registers: 'RtEx', 'TBQ7', 'DLQ7', 'USER',
// 'TABL'), the messages routed to them (update 4, activate 1, deactivate
// 18), and the floating palettes shown only while the window they belong
// to is in front, after a delay.
//
// What a window's handler needs beside the engine's window table (its code,
// reference value, palette group) is kept here by window.
#pragma once

#include <cstdint>

#include "platform/toolbox/Events.h"
#include "platform/toolbox/QuickDrawText.h"
#include "platform/toolbox/Windows.h"

namespace shell {

inline constexpr uint32_t kRuntimeExplorerCode = 0x52744578;  // 'RtEx'
inline constexpr uint32_t kToolBarCode = 0x54425137;          // 'TBQ7'
inline constexpr uint32_t kDialogWindowCode = 0x444C5137;     // 'DLQ7'
inline constexpr uint32_t kUserWindowCode = 0x55534552;       // 'USER'
inline constexpr uint32_t kTableWindowCode = 0x5441424C;      // 'TABL'
inline constexpr uint32_t kFormWindowCode = 0x464F524D;       // 'FORM'
inline constexpr int16_t kUpdateMessage = 4;
inline constexpr int16_t kActivateMessage = 1;
inline constexpr int16_t kDeactivateMessage = 18;
inline constexpr int16_t kDefaultWindowIcon = 205;
// The table-window kind of a floating window and the layer kind of the
// engine's palette-like windows.
inline constexpr int32_t kFloatingEntryKind = 3;
inline constexpr int16_t kPaletteLayerKind = 14;
// Events for windows whose reference value is this count as document windows.
inline constexpr int32_t kEventWindowReference = -1111;

// (window, reference value, message, text (Pascal, empty when none), data).
using WindowHandlerProc = int32_t (*)(mac::WindowRef window, int32_t reference, int16_t message, const uint8_t* text,
                                      uintptr_t data);

struct WindowHandlerEntry {
    uint32_t code = 0;
    WindowHandlerProc procedure = nullptr;
    mac::Rect rect;
    uint8_t flag = 0;
};
static_assert(sizeof(mac::Rect) == 8);

// Adds a handler at the end of the table (a known code gets the new
// procedure); the engine's start registers its five first.
void RegisterWindowHandler(uint32_t code, WindowHandlerProc handler);
WindowHandlerProc FindWindowHandler(uint32_t code);
// The table's index of a code, 0 for a code it does not hold.
int16_t WindowHandlerIndex(uint32_t code);
const WindowHandlerEntry* WindowHandlerAt(int16_t index);
int16_t WindowHandlerCount();
bool RegisterWindowHandlers();
bool WindowHandlersRegistered();

// ---- Creation

void SetNextWindowIcon(int16_t id);
int16_t GetNextWindowIcon();
void SetWindowIconFromGlobal(mac::WindowRef window);
mac::WindowRef NewEngineWindow(const mac::Rect& bounds, bool fitInFrame, const uint8_t* title, bool visible,
                               int16_t definitionId, int32_t windowKind, mac::WindowRef behind, bool closeBox,
                               int32_t referenceValue);
// The main frame's content area the windows are fitted into (the display
// sets it; headless a 1024 x 768 screen whose client area starts at 20).
void SetMainFrameContentRect(const mac::Rect& rect);
mac::Rect MainFrameContentRect();

// ---- Front windows

mac::WindowRef FindFrontVisibleWindow();
mac::WindowRef FindFrontDocumentWindow();
mac::WindowRef FindFrontWindowOfCurrentProcess();
mac::WindowRef FindFrontNonPaletteWindowOfCurrentProcess();
mac::WindowRef FindFrontWindowForEvents();

// ---- Handlers and messages

void AttachWindowHandler(mac::WindowRef window, uint32_t code, int32_t referenceValue = 0);
uint32_t WindowHandlerCode(mac::WindowRef window);
bool IsDesignWindow(mac::WindowRef window);
bool SendWindowMessage(int16_t message, const uint8_t* text, mac::WindowRef window, uintptr_t data);
void DispatchWindowEvent(mac::WindowRef window, const mac::EventRecord* event);
int32_t DialogWindowHandler(mac::WindowRef window, int32_t reference, int16_t message, const uint8_t* text,
                            uintptr_t data);
using WindowEntryVisitor = bool (*)(mac::WindowRef window, uintptr_t parameter);
bool ForEachWindowEntry(WindowEntryVisitor visit, uintptr_t parameter);
void InvalidateWholeWindow(mac::WindowRef window);
// The window is gone: what was kept for it goes too.
void ForgetEngineWindow(mac::WindowRef window);

// ---- Floating palettes

// A palette belongs to the windows of a handler code (0: no palette).
void SetPaletteGroup(mac::WindowRef window, uint32_t groupCode);
uint32_t PaletteGroup(mac::WindowRef window);
bool PaletteHiddenByRule(mac::WindowRef window);
void SetPaletteDelay(uint16_t ticks);
void UpdateFloatingPalettes(bool resetFront);
void HideAllFloatingPalettes();
void ReassignPaletteGroup(uint32_t groupCode, uint32_t newCode, bool restore);

void ResetWindowHandlers();

}  // namespace shell
