// Window frames over the layer's headless windows.
#include "ui/view/VWindowFrame.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "toolbox/strings/VString.h"
#include "ui/graphics/VRegion.h"

namespace {

// Keeps a list pairing toolbox windows with their frames, and answers questions of title, size,
// position and activity by asking the toolbox on each call, so no bounds are stored that could go
// stale. The constructor adds the pair, FromWindow searches for it and the destructor takes it
// out. The event handlers at the end do nothing by default and are there to be overridden.
std::vector<std::pair<mac::WindowRef, VWindowFrame*>>& WindowFrames() {
    static std::vector<std::pair<mac::WindowRef, VWindowFrame*>> frames;
    return frames;
}

}  // namespace

// The shown flag starts from the window's state and then changes only through SetVisible. A null
// window gets no entry.
VWindowFrame::VWindowFrame(mac::WindowRef window) : fWindow(window), fVisible(mac::IsWindowVisible(window)) {
    if (window) WindowFrames().emplace_back(window, this);
}

VWindowFrame::~VWindowFrame() {
    auto& frames = WindowFrames();
    // Matches on the frame, not the window, so another frame registered for the same window keeps
    // its entry.
    frames.erase(std::remove_if(frames.begin(), frames.end(), [this](const auto& e) { return e.second == this; }),
                 frames.end());
}

VWindowFrame* VWindowFrame::FromWindow(mac::WindowRef window) {
    if (!window) return nullptr;
    // With two frames on one window, the one registered first is found.
    for (const auto& [w, frame] : WindowFrames())
        if (w == window) return frame;
    return nullptr;
}

void VWindowFrame::GetTitle(VString& out) const {
    // Room for a Pascal string: a length byte and up to 255 characters.
    uint8_t title[256] = {};
    mac::GetWTitle(fWindow, title);
    out.FromPStringInCharSet(title, kCharSetMac);
}

void VWindowFrame::GetFramePosition(int32_t* x, int32_t* y) const { GetScreenOrigin(x, y); }

void VWindowFrame::GetFrameSize(int32_t* width, int32_t* height) const {
    const mac::Rect bounds = mac::GetWindowBounds(fWindow);
    if (width) *width = bounds.right - bounds.left;
    if (height) *height = bounds.bottom - bounds.top;
}

void VWindowFrame::GetWindowOrigin(int32_t* x, int32_t* y) const {
    if (x) *x = 0;
    if (y) *y = 0;
}

void VWindowFrame::GetVisibleRegion(VRegion& out) const {
    int32_t width = 0, height = 0;
    GetFrameSize(&width, &height);
    // Asks the window itself, not fVisible, which may differ while the window is hidden for a
    // time.
    if (mac::IsWindowVisible(fWindow)) {
        out.CopyFrom(VRect(0, 0, width, height));
    } else {
        out.SetEmpty();
    }
}

void VWindowFrame::GetScreenOrigin(int32_t* x, int32_t* y) const {
    const mac::Rect bounds = mac::GetWindowBounds(fWindow);
    if (x) *x = bounds.left;
    if (y) *y = bounds.top;
}

bool VWindowFrame::IsActive() const { return mac::IsWindowHilited(fWindow); }

void VWindowFrame::IdleRefresh(bool) {}
VWindowFrame* VWindowFrame::CanFocus(const VMouseEvent&, bool) { return this; }
void VWindowFrame::MouseDrag(const VMouseEvent&) {}
void VWindowFrame::MouseMoveInWindow(const VMouseEvent&) {}
void VWindowFrame::HandleMouseEvent(const VMouseEvent&) {}
void VWindowFrame::Activate() { mac::SelectWindow(fWindow); }

void VWindowFrame::SetSize(int16_t width, int16_t height, bool redraw) { mac::SizeWindow(fWindow, width, height, redraw); }

void VWindowFrame::Notify(VObject*, int32_t, int32_t) {}
void VWindowFrame::Zoom() {}
bool VWindowFrame::HandleKey(const VKeyEvent&) { return false; }
void VWindowFrame::Redraw(VDrawingContext&) {}
