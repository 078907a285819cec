// The toolbox layer's system calls: the application record, the environment
// query, the double-click interval, the layer's random numbers, the state of
// keys, mouse buttons and mouse, the screen and its devices, and a few
// values the layer answers. The layer is headless: nothing is pressed, the
// mouse rests at (0, 0) and the screen is a setting (1024 x 768 by default).
// Tests and the interface toolkit change that state through the setters.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/toolbox/Memory.h"

namespace mac {

// The layer's record of the application.
struct ApplicationRecord {
    uint32_t moduleInstance = 0;
    uint32_t frameWindow = 0;  // window id, 0 = none
};

// Option calls of the layer. (0, 158, 0) answers the application record;
// other options answer null.
// Every other option keeps its value, which GetLayerOptionValue reads (0
// for one never set).
ApplicationRecord* SetLayerOption(int32_t first, int32_t selector, int32_t value);
int32_t GetLayerOptionValue(int32_t first, int32_t selector);

// Environment query by four-character selector; 'sysv' answers the system
// version code (8). Unknown selectors answer -5551 and leave *answer alone.
inline constexpr uint32_t kEnvironmentSystemVersion = 0x73797376;  // 'sysv'
inline constexpr int32_t kLayerSystemVersionCode = 8;
inline constexpr OSErr kEnvironmentUnknownSelector = -5551;
OSErr QueryEnvironment(uint32_t selector, int32_t* answer);

// Longest interval between the clicks of a double click, in ticks.
int32_t DoubleClickTicks();
void SetDoubleClickTicks(int32_t ticks);

// The layer's pseudo-random numbers: a signed 16-bit value other than
// -32768, from a seed that a multiplicative generator modulo 2^31 - 1 moves.
int16_t Random();
void SetRandomSeed(int32_t seed);
int32_t RandomSeed();

// Key and button state by virtual key (1 left button, 2 right button, 0x10
// Shift, 0x11 Control, 0x12 Alt, 0x14 Caps Lock, 0x90 Num Lock ...).
// AsyncKeyState has its high bit set while the key is down. KeyboardState
// fills 256 bytes: bit 7 down, bit 0 toggled (Caps Lock, Num Lock).
int16_t AsyncKeyState(uint8_t virtualKey);
void GetKeyboardState(uint8_t state[256]);
void SetKeyDown(uint8_t virtualKey, bool down);
void SetKeyToggled(uint8_t virtualKey, bool toggled);
// Releases every key and button and clears every toggle.
void ResetKeyboardState();
// Back to the state at load: keys, mouse, screen, double-click interval,
// random seed and application record.
void ResetSystemLayer();

// The cursor position in screen coordinates.
void GetMousePosition(int32_t* x, int32_t* y);
void SetMousePosition(int32_t x, int32_t y);
// How many times a mouse button went up since load, and where the mouse
// was the last time (screen coordinates): a tracking loop that polls can
// see a click that came and went between two looks.
uint32_t ButtonReleaseCount(int32_t* x, int32_t* y);

// The screen in pixels and the height of a menu bar.
void GetScreenSize(int32_t* width, int32_t* height);
void SetScreenSize(int32_t width, int32_t height);
int32_t MenuBarHeight();

// Windows in the operating system's terms (system handles of Windows.h).
// The foreground window is the layer's front window (the first visible
// one), 0 when none. Headless windows are all top-level: ParentWindow
// answers 0 for every window. A window's client area is its content
// rectangle in screen coordinates (window 0: the whole screen); false for
// a handle that names no window.
uint32_t ForegroundWindow();
uint32_t ParentWindow(uint32_t window);
bool GetWindowClientArea(uint32_t window, int32_t* x, int32_t* y, int32_t* width, int32_t* height);
// The frame the window manager draws around a window's content (the
// window's insets): 0 on every side headless or when it tells none.
void GetWindowFrameInsets(uint32_t window, int16_t* left, int16_t* top, int16_t* right, int16_t* bottom);

// Active screen devices (1-based index). The headless layer has one, the
// main device, with id 1 and the bounds of the screen; a window system
// reports its screens (the first is the main device and gives the screen
// size), an empty list goes back to the headless one.
struct ScreenDevice {
    uint32_t id = 0;
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};
int32_t CountScreenDevices();
bool GetScreenDevice(int32_t index, ScreenDevice* out);
uint32_t MainScreenDevice();
void SetScreenDevices(std::span<const ScreenDevice> devices);

// The full path of the program's own executable; false when it cannot be
// read whole.
bool GetApplicationPath(std::string* path);

// The interval in ticks between the periodic idle calls of the engine's
// tasks (0 here: at every pass), and the media layer's version (0: not
// available), which the start-up sets when the layer is linked in.
int32_t PeriodicIdleTicks();
int32_t MediaLayerVersion();
void SetMediaLayerVersion(int32_t version);

}  // namespace mac
