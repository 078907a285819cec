// The screen under the toolbox layer's windows: one backend at a time
// mirrors the window list (Windows.h) and feeds the layer's input. The
// headless backend shows nothing and is what a service and most tests run
// on; the X11 backend (SDL2) gives each layer window a native window with
// its pixel map and turns real keys, buttons and the wheel into the
// layer's native messages. When the X server goes away, the windows go
// on headless with their pixel maps and one error is logged.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/toolbox/Windows.h"

namespace display {

// Values of the `display` setting.
inline constexpr std::string_view kDisplayX11 = "x11";
inline constexpr std::string_view kDisplayHeadless = "headless";

enum class BackendKind { kHeadless, kX11 };

// Chooses and starts the backend and installs it under the toolbox layer.
// A service, or the setting "headless", runs headless and opens no
// connection; otherwise ("x11" or empty) X11 when DISPLAY is set and SDL
// starts on it, else headless. Windows already in the list are mirrored.
BackendKind StartDisplay(std::string_view setting, bool serviceMode);
// Back to headless; the windows keep their pixel maps.
void StopDisplay();
BackendKind CurrentBackend();

// The X window of a layer window under the X11 backend, 0 otherwise.
uint32_t NativeWindowId(mac::WindowRef window);

// Reads the window system's input into the layer's queues and flushes
// every window's damage; the toolbox's event calls run it.
void PumpDisplay();

// Where the display's messages go (the loss of the X server); null
// restores standard error.
using DisplayLogHook = std::function<void(std::string_view)>;
void SetDisplayLogHook(DisplayLogHook hook);

}  // namespace display
