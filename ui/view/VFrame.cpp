// Window frames over the layer's headless windows.
#include "ui/view/VFrame.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "toolbox/strings/VString.h"
#include "ui/graphics/VRegion.h"

namespace {

std::vector<std::pair<mac::WindowRef, VFrame*>>& WindowFrames() {
    static std::vector<std::pair<mac::WindowRef, VFrame*>> frames;
    return frames;
}

}  // namespace

VFrame::VFrame(mac::WindowRef window) : fWindow(window), fVisible(mac::IsWindowVisible(window)) {
    if (window) WindowFrames().emplace_back(window, this);
}

VFrame::~VFrame() {
    auto& frames = WindowFrames();
    frames.erase(std::remove_if(frames.begin(), frames.end(), [this](const auto& e) { return e.second == this; }),
                 frames.end());
}

VFrame* VFrame::FromWindow(mac::WindowRef window) {
    if (!window) return nullptr;
    for (const auto& [w, frame] : WindowFrames())
        if (w == window) return frame;
    return nullptr;
}

void VFrame::GetTitle(VString& out) const {
    uint8_t title[256] = {};
    mac::GetWTitle(fWindow, title);
    out.FromPStringInCharSet(title, kCharSetMac);
}

void VFrame::GetFramePosition(int32_t* x, int32_t* y) const { GetScreenOrigin(x, y); }

void VFrame::GetFrameSize(int32_t* width, int32_t* height) const {
    const mac::Rect bounds = mac::GetWindowBounds(fWindow);
    if (width) *width = bounds.right - bounds.left;
    if (height) *height = bounds.bottom - bounds.top;
}

void VFrame::GetWindowOrigin(int32_t* x, int32_t* y) const {
    if (x) *x = 0;
    if (y) *y = 0;
}

void VFrame::GetVisibleRegion(VRegion& out) const {
    int32_t width = 0, height = 0;
    GetFrameSize(&width, &height);
    if (mac::IsWindowVisible(fWindow)) {
        out.CopyFrom(VRect(0, 0, width, height));
    } else {
        out.SetEmpty();
    }
}

void VFrame::GetScreenOrigin(int32_t* x, int32_t* y) const {
    const mac::Rect bounds = mac::GetWindowBounds(fWindow);
    if (x) *x = bounds.left;
    if (y) *y = bounds.top;
}

bool VFrame::IsActive() const { return mac::IsWindowHilited(fWindow); }

void VFrame::IdleRefresh(bool) {}
VFrame* VFrame::CanFocus(const VMouseEvent&, bool) { return this; }
void VFrame::MouseDrag(const VMouseEvent&) {}
void VFrame::MouseMoveInWindow(const VMouseEvent&) {}
void VFrame::HandleMouseEvent(const VMouseEvent&) {}
void VFrame::Activate() { mac::SelectWindow(fWindow); }

void VFrame::SetSize(int16_t width, int16_t height, bool redraw) { mac::SizeWindow(fWindow, width, height, redraw); }

void VFrame::Notify(VObject*, int32_t, int32_t) {}
void VFrame::Zoom() {}
bool VFrame::HandleKey(const VKeyEvent&) { return false; }
void VFrame::Redraw(VDrawingContext&) {}
