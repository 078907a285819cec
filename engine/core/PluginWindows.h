// Plug-in windows: a plug-in shows one of its form areas in a window of its
// own. The table of these windows, their creation and closing, and the
// turning of the layer's events, menu commands and idle time into area
// events for the plug-in, sent only from the process that opened the window.
#pragma once

#include <cstdint>

#include "platform/toolbox/Events.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Windows.h"

// An object a plug-in window owns, as its owner names it (0 = none).
using PluginOwnedObject = uint32_t;

#pragma pack(push, 2)
struct PluginWindowEntry {
    uint32_t window = 0;
    uint8_t areaName[32] = {};  // Pascal string
    int16_t areaNumber = 0;
    uint32_t privateReference = 0;
    int16_t contentRect[4] = {};  // top, left, bottom, right
    uint8_t cursorOverlay = 0;
    uint8_t activationState = 0;
    uint8_t secondState = 0;
    PluginOwnedObject firstOwnedObject = 0;
    PluginOwnedObject secondOwnedObject = 0;
    Handle formObjectRecord = 0;
    int32_t closingState = 0;  // 0 open, 1 asked to close, 2 closing
};

// The fields of the area's form-object record that the window code fills
// and exchanges around each call.
struct PluginAreaRecord {
    uint32_t formObject = 0;
    uint8_t objectKind = 0;  // 9: active object
    uint8_t subKind = 0;     // 11: plug-in area
    uint8_t marker = 0;      // 254
    uint8_t zero = 0;
    int16_t areaNumber = 0;
    uint32_t privateReference = 0;
    uint8_t states[2] = {};
    int16_t portRect[4] = {};
};
#pragma pack(pop)
static_assert(sizeof(PluginWindowEntry) == 70);
static_assert(sizeof(PluginAreaRecord) == 24);

// The engine's current area event: written before each call, read back after.
extern mac::EventRecord gAreaEvent;

// Area event codes (the what field).
inline constexpr uint16_t kAreaIdle = 0;
inline constexpr uint16_t kAreaUpdate = 6;
inline constexpr uint16_t kAreaOpening = 16;
inline constexpr uint16_t kAreaOpened = 20;
inline constexpr uint16_t kAreaActivate = 21;
inline constexpr uint16_t kAreaDeactivate = 22;
inline constexpr uint16_t kAreaResized = 24;
inline constexpr uint16_t kAreaResizing = 25;
inline constexpr uint16_t kAreaClosingRefused = 40;
inline constexpr uint16_t kAreaClosing = 41;
inline constexpr uint16_t kAreaMenuItem = 42;
inline constexpr uint16_t kAreaSizeLimits = 50;
// Answers of the plug-in.
inline constexpr uint32_t kAreaRefusesClosing = 122;
inline constexpr uint16_t kAreaGivesLimits = 121;
inline constexpr uint32_t kAreaClosedByUser = 130;
inline constexpr uint32_t kAreaKeyNotHandled = 112;
// Size limits when the plug-in gives none.
inline constexpr int16_t kDefaultMinimumWidth = 100;
inline constexpr int16_t kDefaultMinimumHeight = 70;

// What plug-in windows ask of the plug-in support, the forms runtime and the
// application shell. Null members: no area is known, the area call does
// nothing, windows are made by the layer, the window is not resized.
struct PluginWindowServices {
    // The area's number in the package table, 0 or less when none.
    int16_t (*findAreaByName)(const uint8_t* name) = nullptr;
    // The plug-in's 'WNVS' resource asks for the window to open hidden.
    bool (*opensHidden)(int16_t area) = nullptr;
    // Calls the area with the record and the action (0 first call, 1, 2 closing).
    void (*callPluginArea)(Handle record, int16_t action) = nullptr;
    // The record's form object over a new form context; false without memory.
    bool (*newFormObject)(Handle record) = nullptr;
    void (*deleteFormObject)(Handle record) = nullptr;
    void (*deleteOwnedObject)(PluginOwnedObject object) = nullptr;
    // The engine's default window title (Pascal string).
    const uint8_t* (*defaultWindowTitle)() = nullptr;
    void (*mainContentRect)(mac::Rect* out) = nullptr;
    // Resizes the window within the limits (left, top: minimum width and
    // height; right, bottom: maximum); true when it was resized.
    bool (*resizeWindowWithin)(mac::WindowRef window, const mac::Rect& limits) = nullptr;
    void (*beginCursorOverlay)(mac::WindowRef window) = nullptr;
    void (*endCursorOverlay)(mac::WindowRef window) = nullptr;
    // The engine asked for the idle pass; cleared by IdlePluginWindows.
    void (*clearIdleRequest)() = nullptr;
    // The window the area took is open; it is about to go.
    void (*windowOpened)(mac::WindowRef window) = nullptr;
    void (*windowClosing)(mac::WindowRef window) = nullptr;
};
void SetPluginWindowServices(const PluginWindowServices& services);
const PluginWindowServices& GetPluginWindowServices();

// placement: the window is placed by the engine (1) or at the rectangle (0).
uint32_t OpenPluginAreaWindow(const uint8_t* areaName, const mac::Rect& rect, const uint8_t* title,
                              int16_t definitionId, int16_t placement);
bool ClosePluginAreaWindow(uint32_t window, bool askedByUser);
// The engine requests: the new entry's private reference (0 on failure),
// and closing by private reference.
uint32_t OpenPluginWindowRequest(const mac::Rect& rect, const uint8_t* areaName, const uint8_t* title);
bool ClosePluginWindowRequest(uint32_t privateReference);

int16_t GetPluginWindowCount();
// A copy of entry n (1-based); false outside 1..count.
bool GetPluginWindowEntry(int16_t n, PluginWindowEntry* out);
int16_t FindEntryIndexByKey(uint32_t window);
int16_t FindEntryIndexByReference(uint32_t privateReference);
bool IsPluginWindow(uint32_t window);

void SendPluginWindowEvent(int16_t n, int16_t action);
bool DrawPluginWindow(uint32_t window);
void PluginWindowUpdateProc(uint32_t window, uint32_t data);
// limits null: the size already changed.
void PluginWindowResizeProc(uint32_t window, const mac::Rect* limits);
bool HandlePluginWindowEvent(const mac::EventRecord* event);
bool SendMenuToPluginWindow(int32_t menuResult);
void IdlePluginWindows();
void CloseAllPluginWindows();
// Back to the state at load: the table and its area records are freed
// without a call to any plug-in, and no services are installed.
void ResetPluginWindows();
