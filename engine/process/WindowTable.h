// The engine's window table: beside the layer's window list, for each
// window its owner process, its engine kind (layering, activation and
// hiliting), its focus state and the routines that draw and click it in its
// owner's context; the update-region list that turns the layer's updates
// into per-process updates; the replaced window calls; and the operations
// on all windows of a process.
#pragma once

#include <cstdint>

#include "platform/toolbox/Events.h"
#include "platform/toolbox/Windows.h"

#pragma pack(push, 2)
struct WindowTableEntry {
    uint32_t window = 0;
    uint32_t reserved1 = 0;
    uint16_t owner = 0;
    int32_t kind = 0;
    int16_t sizeRanges[4] = {};
    uint32_t data = 0;
    uint8_t reserved2[3] = {};
    uint8_t reserved3 = 0;
    uint8_t reserved4 = 0;
    uint8_t toolboxOwned = 0;
    uint8_t reserved5[12] = {};
    int32_t busyCount = 0;
    uint32_t updateRoutine = 0;  // object-registry id of a WindowUpdateRoutine
    uint32_t updateData = 0;
    uint32_t clickRoutine = 0;  // object-registry id of a WindowClickRoutine
    uint32_t clickData = 0;
    uint16_t updateCount = 0;
    uint8_t active = 0;
    uint8_t canActivate = 0;
    uint8_t keepHidden = 0;
};
#pragma pack(pop)
static_assert(sizeof(WindowTableEntry) == 70);

using WindowUpdateRoutine = void (*)(mac::WindowRef window, uint32_t data);
using WindowClickRoutine = void (*)(const mac::EventRecord* event, uint32_t data);

// Engine window kinds.
inline constexpr int32_t kDocumentWindowKind = 1;
inline constexpr int32_t kFloatingWindowKind = 2;
inline constexpr int32_t kPaletteWindowKind = 3;
inline constexpr int32_t kModalWindowKind = 4;
inline constexpr int32_t kPassiveWindowKind = 8;
// Toolbox kinds the engine gives: floating windows and windows it leaves
// to the layer.
inline constexpr int16_t kFloatingToolboxKind = 14;
inline constexpr int16_t kUnmanagedToolboxKind = 26;
// HideProcess's error when the process owns a dialog window.
inline constexpr int16_t kProcessOwnsDialogError = -9948;
// Kind-38 events carry focus changes to the owner.
inline constexpr uint16_t kWindowFocusEvent = 38;

// What the window table asks of the event side and of the subsystems above
// the kernel. Every member may stay null: no main window, nothing queued,
// not in the background, no menu shortcut, no tool bar.
struct WindowTableServices {
    mac::WindowRef (*mainWindow)() = nullptr;
    mac::WindowRef (*specialWindow)() = nullptr;
    mac::WindowRef (*auxiliaryWindow)() = nullptr;  // the engine's invisible window
    mac::WindowRef (*frontDocumentWindow)() = nullptr;
    // Queues an event for a process.
    void (*postEvent)(int16_t process, const mac::EventRecord& event) = nullptr;
    // The application shell's window-activation routine (direct focus).
    void (*handleActivation)(const mac::EventRecord& event) = nullptr;
    // Takes the window's update, activate and focus events out of every queue.
    void (*purgeWindowEvents)(mac::WindowRef window) = nullptr;
    bool (*inBackground)() = nullptr;
    void (*updateMenuBarProcess)() = nullptr;
    bool (*isMenuShortcutKey)(const mac::EventRecord& event) = nullptr;
    // The forms runtime's current dialog window, cleared when it goes.
    mac::WindowRef (*currentDialogWindow)() = nullptr;
    void (*clearCurrentDialogWindow)() = nullptr;
    // Height of the main window's tool bar while it is shown, else 0.
    int16_t (*toolBarHeight)() = nullptr;
};
void SetWindowTableServices(const WindowTableServices& services);
const WindowTableServices& GetWindowTableServices();

// Builds the empty table (capacity 10) and registers the windows that exist
// already, as toolbox-owned windows of process 1; false without memory.
bool InitWindowTable();
// Frees the table and the update list.
void DisposeWindowTable();
int16_t GetWindowEntryCount();

// Entries.
int16_t GetWindowEntry(uint32_t window, WindowTableEntry** entry, bool create);
void AddWindowEntry(int32_t kind, uint32_t window, int16_t process, bool toolboxOwned);
bool CopyWindowEntry(uint32_t window, WindowTableEntry* out);
int32_t GetWindowKind(uint32_t window);
// The engine kind a definition id gives (the one-shot floating flag aside).
int32_t WindowKindOfDefinition(int16_t definitionId);
void SetNextWindowKind(int32_t kind);
int32_t GetNextWindowKind();
// One shot: the next window is floating (toolbox kind 14).
void SetNextWindowFloating(bool on);
int16_t GetWindowOwnerProcess(uint32_t window);
void SetWindowProcess(uint32_t window, int16_t process);
void RemoveWindowEntry(uint32_t window);
void PurgeStaleWindowEntries();
bool IsWindowKind14(uint32_t window);

// Focus.
void SetFocusOverrideWindow(uint32_t window);
uint32_t GetFocusOverrideWindow();
uint32_t GetWindowFocused();
bool SetWindowFocused(uint32_t window, bool direct, bool force);
bool IsWindowActive(uint32_t window);
uint32_t GetKeyTargetWindow(const mac::EventRecord* event);
void SetWindowCanActivate(uint32_t window, bool flag);
uint8_t GetWindowCanActivate(uint32_t window);
void SetWindowKeepHidden(uint32_t window, bool flag);
uint8_t GetWindowKeepHidden(uint32_t window);

// Routines, counters and data.
void SetWindowUpdateHandler(uint32_t window, WindowUpdateRoutine routine, uint32_t data,
                            WindowUpdateRoutine* oldRoutine, uint32_t* oldData);
void SetWindowClickHandler(uint32_t window, WindowClickRoutine routine, uint32_t data, WindowClickRoutine* oldRoutine,
                           uint32_t* oldData);
// Draws the window through its update routine; false without one or while
// the window is busy.
bool CallWindowUpdateRoutine(uint32_t window);
int32_t AdjustWindowBusyCount(uint32_t window, bool decrement);
int32_t SetWindowBusyCount(uint32_t window, int32_t count);
uint32_t SetWindowEntryData(uint32_t window, uint32_t data);
uint32_t GetWindowEntryData(uint32_t window);
// The owner process is alive and not busy with the window.
bool CanWindowProcessRespond(uint32_t window);

// Layering and hiliting.
uint32_t FindFrontActivatableWindow();
int32_t GetFrontWindowKind(uint32_t* window);
uint32_t FirstVisibleWindow();
void UpdateWindowHilites();
bool ActivateFrontWindow(bool activatableOnly);
bool NoModalInFront(uint32_t window);
// The window to place a window of the kind behind: mac::kWindowInFront for
// the front, 0 when no window of that kind or less is found (the back).
uint32_t FindLayerInsertionPoint(uint32_t window, uint32_t behind, int32_t kind);

// Update regions.
void BeginWindowUpdate(uint32_t window);
void EndWindowUpdate(uint32_t window);
void InvalWindowRect(uint32_t window, const mac::Rect* rect);
void AddToWindowUpdateRegion(uint32_t window, mac::RgnHandle region);
// The layer's update of the window goes into its node and is cleared.
void TakeSystemUpdate(uint32_t window);
void ClearWindowUpdate(uint32_t window);
bool WindowNeedsUpdate(uint32_t window);
mac::RgnHandle GetUpdateNodeRegion(uint32_t window);
// Front of the update list: the first window owned by the process (0 any).
uint32_t FirstUpdateWindowOf(int16_t process);

// Process windows.
void ShowProcessWindow(uint32_t window);
void SelectProcessWindow(uint32_t window);
void DisposeWindowSafe(uint32_t window);
void BringProcessToFront(int16_t process);
void DisposeProcessWindows(int16_t process);
// Answers false (and leaves every window) when the process owns a dialog
// window (toolbox kind 2).
bool CanHideProcessWindows(int16_t process);
void HideProcessWindows(int16_t process);
void ShowProcessWindows(int16_t process);

// The replaced window calls, and their installation in the layer's routine
// table.
mac::WindowRef PatchedNewWindow(const mac::Rect& bounds, const uint8_t* title, bool visible, int16_t definitionId,
                                mac::WindowRef behind, bool goAway, int32_t refCon);
mac::WindowRef PatchedNewCWindow(const mac::Rect& bounds, const uint8_t* title, bool visible, int16_t definitionId,
                                 mac::WindowRef behind, bool goAway, int32_t refCon);
void PatchedShowWindow(mac::WindowRef window);
void PatchedHideWindow(mac::WindowRef window);
void PatchedSelectWindow(mac::WindowRef window);
void PatchedCloseWindow(mac::WindowRef window);
mac::WindowRef PatchedFrontWindow();
void InstallWindowPatches();
void RemoveWindowPatches();
