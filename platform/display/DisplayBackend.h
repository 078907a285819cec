// The interface each display backend gives (see Display.h); the layer's
// window list is read back through Windows.h.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/display/Display.h"
#include "platform/display/KeyboardLayout.h"
#include "platform/toolbox/Windows.h"

namespace display {

class DisplayBackend {
public:
    virtual ~DisplayBackend() = default;
    virtual BackendKind Kind() const = 0;
    virtual void WindowChanged(mac::WindowRef window, uint32_t changes) = 0;
    virtual void WindowDisposed(mac::WindowRef window) = 0;
    virtual void WindowFlushed(mac::WindowRef window, std::span<const mac::Rect> damage) = 0;
    virtual void CursorChanged(const uint8_t* record) = 0;
    virtual void CaptureChanged(mac::WindowRef window) = 0;
    // The layer committed the pre-edit text: the input method drops its own.
    virtual void CompositionCompleted() = 0;
    // Reads pending input; false when the connection is gone.
    virtual bool Pump() = 0;
    // The connection's descriptor, -1 for none.
    virtual int Descriptor() const = 0;
    virtual uint32_t NativeWindowId(mac::WindowRef window) const = 0;
    // The connection is gone: nothing more may be sent, not even at the end.
    virtual void Abandon() = 0;
    // The names of the window system's keymap.
    virtual KeymapNames Keymap() const = 0;
    // The clipboard's text, UTF-8; false when refused or when none.
    virtual bool PutClipboardText(const std::string&) { return false; }
    virtual bool GetClipboardText(std::string*) { return false; }
    // The window manager's frame around the window: left, top, right,
    // bottom; false when it tells none.
    virtual bool FrameExtents(mac::WindowRef, int16_t[4]) const { return false; }
};

// Null when no X server can be reached or SDL does not start on it.
std::unique_ptr<DisplayBackend> StartSdlBackend();

// Writes one message of the display.
void LogDisplayMessage(std::string_view message);

}  // namespace display
