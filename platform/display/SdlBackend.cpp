// The X11 backend over SDL2: one native window per layer window, its
// window surface (an XShm image) filled from the window's pixel map and
// sent by damaged rectangles, and SDL's input turned into the layer's
// native messages. SDL is only pumped and polled; the X connection's
// descriptor joins the event waits. A lost connection is noticed through
// Xlib's I/O error handlers, which here return instead of ending the
// process.
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/display/DisplayBackend.h"
#include "platform/display/InputTranslator.h"
#include "platform/raster/PixelMap.h"
#include "platform/toolbox/MacRoman.h"
#include "platform/toolbox/SystemLayer.h"
#include "platform/toolbox/WindowSystem.h"

namespace display {

namespace {

std::atomic<bool> gConnectionLost{false};

int OnIoError(Display*) {
    gConnectionLost = true;
    return 0;
}

void OnIoErrorExit(Display*, void*) { gConnectionLost = true; }

// The layer's title (Mac Roman) as UTF-8.
std::string TitleOf(mac::WindowRef window) {
    uint8_t title[256] = {};
    mac::GetWTitle(window, title);
    std::string utf8;
    for (int i = 1; i <= title[0]; ++i) {
        const char32_t c = mac::MacRomanToUnicode(title[i]);
        if (c < 0x80) {
            utf8.push_back(char(c));
        } else if (c < 0x800) {
            utf8.push_back(char(0xC0 | (c >> 6)));
            utf8.push_back(char(0x80 | (c & 0x3F)));
        } else {
            utf8.push_back(char(0xE0 | (c >> 12)));
            utf8.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            utf8.push_back(char(0x80 | (c & 0x3F)));
        }
    }
    return utf8;
}

// Above this many damaged pixels a flush goes through the shared image.
constexpr int64_t kSmallDamagePixels = 256 * 256;

bool HasTitleBar(int16_t definitionId) { return definitionId != 1 && definitionId != 2 && definitionId != 3; }

Uint32 FlagsOf(mac::WindowRef window) {
    Uint32 flags = SDL_WINDOW_HIDDEN;
    const uint32_t style = mac::GetWindowStyle(window);
    if (style & mac::kWindowStylePopUpMenu) return flags | SDL_WINDOW_POPUP_MENU | SDL_WINDOW_BORDERLESS;
    if (style & mac::kWindowStyleToolTip) return flags | SDL_WINDOW_TOOLTIP | SDL_WINDOW_BORDERLESS;
    if (style & mac::kWindowStyleTool) flags |= SDL_WINDOW_UTILITY;
    if (!HasTitleBar(mac::GetWindowDefinitionId(window))) flags |= SDL_WINDOW_BORDERLESS;
    return flags;
}

InputModifiers ModifiersOf(Uint16 m) {
    InputModifiers mods;
    mods.shift = (m & KMOD_SHIFT) != 0;
    mods.control = (m & KMOD_CTRL) != 0;
    mods.alt = (m & KMOD_ALT) != 0;
    mods.capsLock = (m & KMOD_CAPS) != 0;
    mods.numLock = (m & KMOD_NUM) != 0;
    return mods;
}

// The window system's screens become the layer's devices, the first the
// main one; none readable keeps the headless device.
void ReportScreens() {
    std::vector<mac::ScreenDevice> devices;
    const int count = SDL_GetNumVideoDisplays();
    for (int i = 0; i < count; ++i) {
        SDL_Rect r{};
        if (SDL_GetDisplayBounds(i, &r) != 0 || r.w <= 0 || r.h <= 0) continue;
        devices.push_back(mac::ScreenDevice{uint32_t(devices.size() + 1), r.x, r.y, r.x + r.w, r.y + r.h});
    }
    mac::SetScreenDevices(devices);
}

class SdlBackend final : public DisplayBackend {
public:
    SdlBackend(SDL_Window* probe, Display* display) : probe_(probe), display_(display) {}
    ~SdlBackend() override {
        if (abandoned_) return;
        if (cursor_) SDL_FreeCursor(cursor_);
        // The windows stay in the layer, headless, with their pixels.
        for (auto& [ref, w] : windows_) {
            TakeBack(ref, w);
            if (w.gc) XFreeGC(display_, w.gc);
            SDL_DestroyWindow(w.window);
        }
        windows_.clear();
        SDL_DestroyWindow(probe_);
        SDL_StopTextInput();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    BackendKind Kind() const override { return BackendKind::kX11; }
    int Descriptor() const override { return abandoned_ ? -1 : ConnectionNumber(display_); }
    void Abandon() override {
        // The surfaces' memory is still this process's; the server is not
        // asked for anything.
        for (auto& [ref, w] : windows_) TakeBack(ref, w);
        abandoned_ = true;
        windows_.clear();
    }

    // The names the X server publishes for its keymap.
    KeymapNames Keymap() const override {
        KeymapNames names;
        if (abandoned_) return names;
        const Atom property = XInternAtom(display_, "_XKB_RULES_NAMES", True);
        if (property == None) return names;
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display_, DefaultRootWindow(display_), property, 0, 1024, False, XA_STRING, &type,
                               &format, &count, &after, &data) != Success || !data) {
            return names;
        }
        std::vector<std::string> parts(1);
        for (unsigned long i = 0; i < count; ++i) {
            if (data[i] == 0) {
                parts.emplace_back();
            } else {
                parts.back().push_back(char(data[i]));
            }
        }
        XFree(data);
        parts.resize(5);
        if (!parts[0].empty()) names.rules = parts[0];
        if (!parts[1].empty()) names.model = parts[1];
        if (!parts[2].empty()) names.layout = parts[2];
        names.variant = parts[3];
        names.options = parts[4];
        return names;
    }

    bool PutClipboardText(const std::string& utf8) override {
        return !abandoned_ && SDL_SetClipboardText(utf8.c_str()) == 0;
    }

    bool GetClipboardText(std::string* utf8) override {
        if (abandoned_ || !SDL_HasClipboardText()) return false;
        char* text = SDL_GetClipboardText();
        if (!text) return false;
        *utf8 = text;
        SDL_free(text);
        return true;
    }

    // _NET_FRAME_EXTENTS: four cardinals, left, right, top, bottom.
    bool FrameExtents(mac::WindowRef window, int16_t extents[4]) const override {
        const uint32_t xid = NativeWindowId(window);
        if (abandoned_ || xid == 0) return false;
        const Atom property = XInternAtom(display_, "_NET_FRAME_EXTENTS", True);
        if (property == None) return false;
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        const bool read = XGetWindowProperty(display_, Window(xid), property, 0, 4, False, XA_CARDINAL, &type, &format,
                                             &count, &after, &data) == Success;
        bool found = false;
        if (read && data && type == XA_CARDINAL && format == 32 && count == 4) {
            const auto* v = reinterpret_cast<const unsigned long*>(data);
            auto clamp = [](unsigned long n) { return int16_t(std::min<unsigned long>(n, 32767)); };
            extents[0] = clamp(v[0]);
            extents[2] = clamp(v[1]);
            extents[1] = clamp(v[2]);
            extents[3] = clamp(v[3]);
            found = true;
        }
        if (data) XFree(data);
        return found;
    }

    uint32_t NativeWindowId(mac::WindowRef window) const override {
        auto found = windows_.find(window);
        return found == windows_.end() ? 0 : found->second.xid;
    }

    void WindowChanged(mac::WindowRef window, uint32_t changes) override {
        if (abandoned_ || !mac::IsWindow(window)) return;
        auto found = windows_.find(window);
        if (found == windows_.end()) {
            if (!Create(window)) return;
            found = windows_.find(window);
            changes |= mac::kWindowVisibility;
        }
        NativeWindow& w = found->second;
        const mac::Rect bounds = mac::GetWindowBounds(window);
        if (changes & mac::kWindowBounds) {
            const int width = bounds.right - bounds.left;
            const int height = bounds.bottom - bounds.top;
            if (bounds.left != w.x || bounds.top != w.y) {
                w.x = bounds.left;
                w.y = bounds.top;
                // A hidden window is placed when it shows, with no report.
                w.movePending = w.visible;
                SDL_SetWindowPosition(w.window, w.x, w.y);
            }
            if (width != w.width || height != w.height) {
                w.width = width;
                w.height = height;
                w.sizePending = true;
                SDL_SetWindowSize(w.window, std::max(width, 1), std::max(height, 1));
            }
        }
        if (changes & mac::kWindowTitle) SDL_SetWindowTitle(w.window, TitleOf(window).c_str());
        if (changes & mac::kWindowVisibility) {
            const bool visible = mac::IsWindowVisible(window);
            if (visible && !w.visible) {
                SDL_ShowWindow(w.window);
                SendWhole(window, w);
            } else if (!visible && w.visible) {
                SDL_HideWindow(w.window);
            }
            w.visible = visible;
        }
        if (changes & mac::kWindowOrder) Restack();
        // Only the layer's front window asks the window manager for the focus.
        if ((changes & mac::kWindowActivation) && w.visible && mac::FrontWindow() == window) SDL_RaiseWindow(w.window);
    }

    // A 'CURS' record as an SDL cursor, whose image and mask bits mean what
    // the record's do.
    void CursorChanged(const uint8_t* record) override {
        if (abandoned_) return;
        SDL_Cursor* next = nullptr;
        if (record) {
            const auto word = [&](size_t at) { return uint16_t(record[at] << 8 | record[at + 1]); };
            const int hotV = std::clamp<int>(int16_t(word(64)), 0, 15);
            const int hotH = std::clamp<int>(int16_t(word(66)), 0, 15);
            next = SDL_CreateCursor(record, record + 32, 16, 16, hotH, hotV);
        } else {
            next = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);
        }
        if (!next) return;
        SDL_SetCursor(next);
        if (cursor_) SDL_FreeCursor(cursor_);
        cursor_ = next;
    }

    // SDL captures for the window that has the keyboard focus and the
    // mouse in it: the focus is asked for, and the capture taken once both
    // are there.
    void CompositionCompleted() override {
        if (!abandoned_) SDL_ClearComposition();
    }

    void CaptureChanged(mac::WindowRef window) override {
        if (abandoned_) return;
        auto found = windows_.find(window);
        captureWindow_ = found != windows_.end() ? window : 0;
        if (!captureWindow_) {
            ReleaseCapture();
            return;
        }
        if (SDL_GetKeyboardFocus() == found->second.window) {
            TakeCapture();
        } else {
            SDL_SetWindowInputFocus(found->second.window);
        }
    }

    // SDL marks the window as capturing, so that its events keep to it;
    // the pointer grab is ours, as SDL leaves it to XInput 2, which grabs
    // only while a button is down.
    void TakeCapture() {
        auto found = windows_.find(captureWindow_);
        if (found == windows_.end() || SDL_CaptureMouse(SDL_TRUE) != 0) return;
        constexpr unsigned kMask = ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
        XGrabPointer(display_, Window(found->second.xid), False, kMask, GrabModeAsync, GrabModeAsync, None, None,
                     CurrentTime);
        XFlush(display_);
    }

    void ReleaseCapture() {
        SDL_CaptureMouse(SDL_FALSE);
        XUngrabPointer(display_, CurrentTime);
        XFlush(display_);
    }

    void WindowDisposed(mac::WindowRef window) override {
        if (abandoned_) return;
        auto found = windows_.find(window);
        if (found == windows_.end()) return;
        if (captureWindow_ == window) {
            captureWindow_ = 0;
            ReleaseCapture();
        }
        // The layer frees the window's record right after; its map forgets
        // the borrowed pixels without touching them.
        byId_.erase(SDL_GetWindowID(found->second.window));
        if (found->second.gc) XFreeGC(display_, found->second.gc);
        SDL_DestroyWindow(found->second.window);
        windows_.erase(found);
    }

    void WindowFlushed(mac::WindowRef window, std::span<const mac::Rect> damage) override {
        if (abandoned_) return;
        auto found = windows_.find(window);
        if (found == windows_.end() || !found->second.visible) return;
        Send(window, found->second, damage);
    }

    bool Pump() override {
        if (abandoned_ || gConnectionLost) return false;
        SDL_PumpEvents();
        SDL_Event e;
        while (!gConnectionLost && SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) Handle(e);
        return !gConnectionLost;
    }

private:
    struct NativeWindow {
        SDL_Window* window = nullptr;
        uint32_t xid = 0;
        bool visible = false;
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
        // Our own move or resize not yet confirmed: reports until then are
        // of the way there and are not taken back into the layer.
        bool movePending = false;
        bool sizePending = false;
        // The layer's pixel map lives in this window's surface.
        bool borrowed = false;
        // The X window's visual, for small damage sent as plain images.
        Visual* visual = nullptr;
        int depth = 0;
        GC gc = nullptr;
    };

    bool Create(mac::WindowRef window) {
        const mac::Rect b = mac::GetWindowBounds(window);
        NativeWindow w;
        w.x = b.left;
        w.y = b.top;
        w.width = b.right - b.left;
        w.height = b.bottom - b.top;
        w.window = SDL_CreateWindow(TitleOf(window).c_str(), w.x, w.y, std::max(w.width, 1), std::max(w.height, 1),
                                    FlagsOf(window));
        if (!w.window) {
            LogDisplayMessage(std::string("a window could not be made: ") + SDL_GetError());
            return false;
        }
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (SDL_GetWindowWMInfo(w.window, &info) && info.subsystem == SDL_SYSWM_X11) {
            w.xid = uint32_t(info.info.x11.window);
            XWindowAttributes a{};
            // The pixel values go as they are, as through SDL's surface.
            if (XGetWindowAttributes(display_, Window(w.xid), &a) && a.visual && a.visual->red_mask == 0x00FF0000u &&
                a.visual->green_mask == 0x0000FF00u && a.visual->blue_mask == 0x000000FFu) {
                w.visual = a.visual;
                w.depth = a.depth;
            }
        }
        byId_[SDL_GetWindowID(w.window)] = window;
        windows_[window] = w;
        return true;
    }

    // Raises the shown windows from the back of the layer's list to its
    // front; a raise alone asks for no focus, which would come back as
    // activations of the windows behind.
    void Restack() {
        std::vector<mac::WindowRef> order;
        for (mac::WindowRef r = mac::FirstWindow(); r != 0; r = mac::NextWindow(r)) order.push_back(r);
        for (auto it = order.rbegin(); it != order.rend(); ++it) {
            auto found = windows_.find(*it);
            if (found != windows_.end() && found->second.visible && found->second.xid != 0)
                XRaiseWindow(display_, Window(found->second.xid));
        }
        XFlush(display_);
    }

    void SendWhole(mac::WindowRef window, NativeWindow& w) {
        const mac::Rect all{0, 0, int16_t(std::min(w.height, 32767)), int16_t(std::min(w.width, 32767))};
        Send(window, w, std::span<const mac::Rect>(&all, 1));
    }

    // The window's pixels back in the layer's memory while SDL's surface
    // still holds them: before SDL makes a new surface (its size changed)
    // or the window goes.
    void TakeBack(mac::WindowRef window, NativeWindow& w) {
        if (w.borrowed) mac::ReturnWindowPixels(window);
        w.borrowed = false;
    }

    // Sends the damaged rectangles of the pixel map. The map is the window
    // surface itself once it could be lent (the same size and pixel order),
    // so that nothing is copied; else the rectangles are copied into it.
    void Send(mac::WindowRef window, NativeWindow& w, std::span<const mac::Rect> damage) {
        raster::PixelMap* map = mac::GetWindowPixelMap(window);
        int width = 0, height = 0;
        SDL_GetWindowSize(w.window, &width, &height);
        // A size SDL has changed ends its surface at the next request for it.
        if (w.borrowed && (!map || !map->IsBorrowed() || width != map->Width() || height != map->Height()))
            TakeBack(window, w);
        map = mac::GetWindowPixelMap(window);
        if (!map) return;
        SDL_Surface* surface = SDL_GetWindowSurface(w.window);
        if (!surface || surface->format->BytesPerPixel != 4) return;
        const bool sameOrder = surface->format->Rmask == 0x00FF0000u && surface->format->Gmask == 0x0000FF00u &&
                               surface->format->Bmask == 0x000000FFu;
        if (!w.borrowed && sameOrder && !SDL_MUSTLOCK(surface) && surface->w == map->Width() &&
            surface->h == map->Height() &&
            mac::BorrowWindowPixels(window, static_cast<uint8_t*>(surface->pixels), surface->pitch)) {
            w.borrowed = true;
        }
        if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
        std::vector<SDL_Rect> rects;
        rects.reserve(damage.size());
        const raster::Box limit = raster::Intersect(map->Bounds(), raster::Box{0, 0, surface->w, surface->h});
        for (const mac::Rect& d : damage) {
            const raster::Box b = raster::Intersect(limit, raster::Box{d.left, d.top, d.right, d.bottom});
            if (b.IsEmpty()) continue;
            for (int32_t y = b.top; y < b.bottom && !w.borrowed; ++y) {
                auto* to = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(surface->pixels) +
                                                       size_t(y) * size_t(surface->pitch)) +
                           b.left;
                const raster::Pixel* from = map->Row(y) + b.left;
                if (sameOrder) {
                    std::memcpy(to, from, size_t(b.right - b.left) * 4);
                } else {
                    for (int32_t x = 0; x < b.right - b.left; ++x)
                        to[x] = SDL_MapRGB(surface->format, raster::RedOf(from[x]), raster::GreenOf(from[x]),
                                           raster::BlueOf(from[x]));
                }
            }
            rects.push_back(SDL_Rect{b.left, b.top, b.right - b.left, b.bottom - b.top});
        }
        if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
        if (rects.empty()) return;
        if (!SendSmall(w, *map, rects)) SDL_UpdateWindowSurfaceRects(w.window, rects.data(), int(rects.size()));
    }

    // Small damage goes as plain images in the requests themselves: the
    // server copies nothing from shared memory later, so no round trip
    // waits for it (a shared image must be read before it changes again).
    bool SendSmall(NativeWindow& w, const raster::PixelMap& map, std::span<const SDL_Rect> rects) {
        int64_t pixels = 0;
        for (const SDL_Rect& r : rects) pixels += int64_t(r.w) * r.h;
        if (pixels > kSmallDamagePixels || !w.visual || w.xid == 0) return false;
        if (!w.gc) w.gc = XCreateGC(display_, Window(w.xid), 0, nullptr);
        if (!w.gc) return false;
        XImage* image = XCreateImage(display_, w.visual, unsigned(w.depth), ZPixmap, 0,
                                     reinterpret_cast<char*>(const_cast<raster::Pixel*>(map.Row(0))),
                                     unsigned(map.Width()), unsigned(map.Height()), 32, int(map.RowBytes()));
        if (!image) return false;
        for (const SDL_Rect& r : rects)
            XPutImage(display_, Window(w.xid), w.gc, image, r.x, r.y, r.x, r.y, unsigned(r.w), unsigned(r.h));
        // The pixels are the map's: the image only points at them.
        image->data = nullptr;
        XDestroyImage(image);
        XFlush(display_);
        return true;
    }

    mac::WindowRef LayerWindowOf(Uint32 id) const {
        auto found = byId_.find(id);
        return found == byId_.end() ? 0 : found->second;
    }

    void HandleWindowEvent(const SDL_WindowEvent& e) {
        const mac::WindowRef window = LayerWindowOf(e.windowID);
        auto found = windows_.find(window);
        if (window == 0 || found == windows_.end()) return;
        NativeWindow& w = found->second;
        switch (e.event) {
            case SDL_WINDOWEVENT_MOVED:
                // One report on the way to our own move is passed over; the
                // next is the window system's again, so a move it makes
                // later is never lost to a flag that stayed set.
                if (w.movePending) {
                    w.movePending = false;
                    break;
                }
                w.x = e.data1;
                w.y = e.data2;
                mac::ApplySystemMove(window, e.data1, e.data2);
                break;
            case SDL_WINDOWEVENT_SIZE_CHANGED:
                TakeBack(window, w);
                if (w.sizePending) {
                    if (e.data1 == w.width && e.data2 == w.height) {
                        w.sizePending = false;
                        SendWhole(window, w);
                    }
                    break;
                }
                w.width = e.data1;
                w.height = e.data2;
                mac::ApplySystemSize(window, e.data1, e.data2);
                if (!mac::GetWindowPixelMap(window))
                    LogDisplayMessage("a window's new size has no pixel map; it shows nothing");
                SendWhole(window, w);
                break;
            case SDL_WINDOWEVENT_EXPOSED: {
                mac::ApplySystemExpose(window, mac::GetWindowPortRect(window));
                SendWhole(window, w);
                break;
            }
            case SDL_WINDOWEVENT_ENTER:
                if (window == captureWindow_) TakeCapture();
                break;
            case SDL_WINDOWEVENT_FOCUS_GAINED:
                if (window == captureWindow_) TakeCapture();
                mac::ApplySystemActivate(window);
                break;
            case SDL_WINDOWEVENT_CLOSE:
                mac::ApplySystemCloseRequest(window);
                break;
            default:
                break;
        }
    }

    void Handle(const SDL_Event& e) {
        switch (e.type) {
            case SDL_WINDOWEVENT:
                HandleWindowEvent(e.window);
                break;
            case SDL_DISPLAYEVENT:
                ReportScreens();
                break;
            case SDL_SYSWMEVENT:
                // The X server's time of a press, which double clicks go by.
                if (e.syswm.msg && e.syswm.msg->subsystem == SDL_SYSWM_X11 &&
                    e.syswm.msg->msg.x11.event.type == ButtonPress)
                    pressServerMs_ = e.syswm.msg->msg.x11.event.xbutton.time;
                break;
            case SDL_KEYDOWN:
                mods_ = ModifiersOf(e.key.keysym.mod);
                input_.KeyDown(SystemHandle(e.key.windowID), e.key.keysym.scancode, e.key.repeat != 0, mods_);
                break;
            case SDL_KEYUP:
                mods_ = ModifiersOf(e.key.keysym.mod);
                input_.KeyUp(SystemHandle(e.key.windowID), e.key.keysym.scancode, mods_);
                break;
            case SDL_TEXTINPUT:
                input_.Text(SystemHandle(e.text.windowID), e.text.text, mods_);
                break;
            case SDL_TEXTEDITING:
                input_.Editing(SystemHandle(e.edit.windowID), e.edit.text, e.edit.start, e.edit.length);
                break;
            case SDL_TEXTEDITING_EXT:
                // Pre-edit text longer than the short event holds.
                input_.Editing(SystemHandle(e.editExt.windowID), e.editExt.text ? e.editExt.text : "",
                               e.editExt.start, e.editExt.length);
                SDL_free(e.editExt.text);
                break;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP: {
                const mac::WindowRef window = LayerWindowOf(e.button.windowID);
                const mac::Rect b = mac::GetWindowBounds(window);
                const int64_t gx = int64_t(b.left) + e.button.x;
                const int64_t gy = int64_t(b.top) + e.button.y;
                if (e.type == SDL_MOUSEBUTTONDOWN) {
                    input_.ButtonDown(mac::GetWindowSystemHandle(window), e.button.button, gx, gy, e.button.x,
                                      e.button.y, pressServerMs_ ? pressServerMs_ : e.button.timestamp,
                                      mods_);
                } else {
                    input_.ButtonUp(mac::GetWindowSystemHandle(window), e.button.button, gx, gy, e.button.x,
                                    e.button.y, mods_);
                }
                break;
            }
            case SDL_MOUSEWHEEL: {
                const mac::WindowRef window = LayerWindowOf(e.wheel.windowID);
                int gx = 0, gy = 0;
                SDL_GetGlobalMouseState(&gx, &gy);
                const int32_t steps = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
                input_.Wheel(mac::GetWindowSystemHandle(window), steps, gx, gy, mods_);
                break;
            }
            case SDL_MOUSEMOTION: {
                const mac::WindowRef window = LayerWindowOf(e.motion.windowID);
                const mac::Rect b = mac::GetWindowBounds(window);
                input_.Motion(mac::GetWindowSystemHandle(window), int64_t(b.left) + e.motion.x,
                              int64_t(b.top) + e.motion.y, e.motion.x, e.motion.y, mods_);
                break;
            }
            default:
                break;
        }
    }

    uint32_t SystemHandle(Uint32 sdlId) const { return mac::GetWindowSystemHandle(LayerWindowOf(sdlId)); }

    SDL_Window* probe_ = nullptr;
    Display* display_ = nullptr;
    bool abandoned_ = false;
    std::map<mac::WindowRef, NativeWindow> windows_;
    std::map<Uint32, mac::WindowRef> byId_;
    InputTranslator input_;
    SDL_Cursor* cursor_ = nullptr;
    mac::WindowRef captureWindow_ = 0;
    uint64_t pressServerMs_ = 0;
    // The modifiers as of the last key event: the events are handled after
    // SDL read them all, when its own state is already the latest.
    InputModifiers mods_;
};

}  // namespace

std::unique_ptr<DisplayBackend> StartSdlBackend() {
    // A server whose X server went away does not start SDL on it again.
    if (gConnectionLost) return nullptr;
    // Software window surfaces (an XShm image, not a GL texture redrawn at
    // the refresh rate), the server's own signal handlers, and a first
    // click on an inactive window delivered.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    SDL_SetHint(SDL_HINT_IME_SUPPORT_EXTENDED_TEXT, "1");
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    // A busy X server can refuse a connection for a moment: a few tries
    // before the program goes on headless.
    constexpr int kConnectTries = 5;
    for (int tries = 1; SDL_InitSubSystem(SDL_INIT_VIDEO) != 0; ++tries) {
        if (tries == kConnectTries) {
            LogDisplayMessage(std::string("no window system: ") + SDL_GetError());
            return nullptr;
        }
        SDL_Delay(50);
    }
    // A window never shown gives the connection SDL opened.
    SDL_Window* probe = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS);
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!probe || !SDL_GetWindowWMInfo(probe, &info) || info.subsystem != SDL_SYSWM_X11) {
        if (probe) SDL_DestroyWindow(probe);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    Display* display = info.info.x11.display;
    XSetIOErrorHandler(&OnIoError);
    XSetIOErrorExitHandler(display, &OnIoErrorExit, nullptr);
    SDL_StartTextInput();
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    ReportScreens();
    return std::make_unique<SdlBackend>(probe, display);
}

}  // namespace display
