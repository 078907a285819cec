// The window system under the layer's windows. The layer's window list stays
// the authority: each change is told to the window system through the hook
// table below (installed at start-up; none means headless), and what the
// window system reports (moves and sizes by its window manager, exposure,
// focus, a close request) comes back through the Apply... calls. Each
// window's port draws into a colour pixel map; what is drawn is kept as
// damage until a flush sends it.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/toolbox/Windows.h"

namespace raster {
class PixelMap;
}

namespace mac {

// What changed of a window, as bits of windowChanged's `changes`.
inline constexpr uint32_t kWindowCreated = 1u << 0;
inline constexpr uint32_t kWindowVisibility = 1u << 1;
inline constexpr uint32_t kWindowBounds = 1u << 2;
inline constexpr uint32_t kWindowOrder = 1u << 3;
inline constexpr uint32_t kWindowTitle = 1u << 4;
inline constexpr uint32_t kWindowActivation = 1u << 5;

struct WindowSystemHooks {
    // The window's state is read back through Windows.h.
    void (*windowChanged)(WindowRef window, uint32_t changes) = nullptr;
    // The window is still in the list while this runs.
    void (*windowDisposed)(WindowRef window) = nullptr;
    // Rectangles (local) of the window's pixel map to show.
    void (*windowFlushed)(WindowRef window, std::span<const Rect> damage) = nullptr;
    // The cursor (a 'CURS' record; null: the arrow) and the window that
    // takes the mouse's input wherever it is (0: none).
    void (*cursorChanged)(const uint8_t* record) = nullptr;
    void (*captureChanged)(WindowRef window) = nullptr;
    // The window system's clipboard text, UTF-8: false when it was refused,
    // or when no text is on it.
    bool (*putClipboardText)(const std::string& utf8) = nullptr;
    bool (*getClipboardText)(std::string* utf8) = nullptr;
    // The window manager's frame around the window's content; false (and
    // nothing written) when it tells none.
    bool (*frameExtents)(WindowRef window, int16_t* left, int16_t* top, int16_t* right, int16_t* bottom) = nullptr;
    // The layer committed the input method's pre-edit text itself: the
    // window system drops what it still composes.
    void (*compositionCompleted)() = nullptr;
};
void SetWindowSystemHooks(const WindowSystemHooks& hooks);
const WindowSystemHooks& GetWindowSystemHooks();

// The window's pixel map (null for no window or one whose map could not be
// made: such a window draws nothing).
raster::PixelMap* GetWindowPixelMap(WindowRef window);
raster::PixelMap* GetPortPixelMap(const GrafPort* port);

// The window's pixels moved into memory the window system owns (its window
// surface, of the map's size), so that a flush copies nothing; and back
// into the layer's own before that memory goes. False when refused.
bool BorrowWindowPixels(WindowRef window, uint8_t* data, int32_t rowBytes);
void ReturnWindowPixels(WindowRef window);

// Damage: drawing on a window's port adds its rectangle (local); a flush
// sends the damage to the window system and empties it. EndUpdate flushes.
void AddPortDamage(GrafPort* port, const Rect& local);
void FlushWindow(WindowRef window);
void FlushAllWindows();

// The 'CURS' layout: 16 rows of 16 bits of image, as many of mask (bit 15
// of the first word is the top-left pixel), then the hot spot's v and h,
// all big-endian. A set image bit is black, a set mask bit opaque; image
// without mask inverts.
inline constexpr size_t kCursorRecordSize = 68;
// Null puts the arrow back. The record is read during the call only.
void SetCursor(const uint8_t* record);
// Mouse input goes to the window wherever the mouse is, until released;
// the window going away releases it.
void SetMouseCapture(WindowRef window);
void ReleaseMouseCapture();
WindowRef GetMouseCapture();

// What the window system reports. A move or resize changes the bounds and
// invalidates the newly shown area; exposure invalidates; activation
// selects (posting activate events through the list's own calls); a close
// request posts a click in the close box, which the tracking answers.
void ApplySystemMove(WindowRef window, int32_t h, int32_t v);
void ApplySystemSize(WindowRef window, int32_t width, int32_t height);
void ApplySystemExpose(WindowRef window, const Rect& local);
void ApplySystemActivate(WindowRef window);
void ApplySystemCloseRequest(WindowRef window);

}  // namespace mac
