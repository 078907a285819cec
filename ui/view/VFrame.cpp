// The view tree's frames: geometry, invalidation and immediate redrawing,
// routing of clicks and wheel turns, the notifications of focus and
// windows, and the requests only an ancestor answers.
#include "ui/view/VFrame.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/objects/EngineBinding.h"
#include "platform/raster/PixelMap.h"
#include "platform/toolbox/SystemLayer.h"
#include "platform/toolbox/WindowSystem.h"
#include "toolbox/strings/VUniString.h"
#include "ui/base/ToolkitStrings.h"
#include "ui/base/VClic.h"
#include "ui/base/VCommand.h"
#include "ui/graphics/PainterModule.h"
#include "ui/graphics/VDragDropProperties.h"
#include "ui/graphics/VPainter.h"
#include "ui/graphics/VRegion.h"
#include "ui/view/PopUpMenus.h"
#include "ui/view/VDragDropDragger.h"
#include "ui/view/VCursor.h"
#include "ui/view/VView.h"

namespace {

// GetHelpText takes string 1 of this list and GetHelpText2 string 2.
constexpr int16_t kHelpTextList = 9002;
constexpr int16_t kFrameLineLookColor = 10;
constexpr int16_t kFrameFillLookColor = 0;

}  // namespace

// Without bounds the frame fills its parent: it stays at (0, 0) and takes the parent's width and
// height. Without a parent as well, its size stays 0 by 0.
VFrame::VFrame(VView* parent, const VRect* bounds) : fParent(parent) {
    int32_t originX = 0, originY = 0;
    if (parent) parent->GetWindowOrigin(&originX, &originY);
    if (bounds) {
        fX = bounds->GetX();
        fY = bounds->GetY();
        fWidth = bounds->GetWidth();
        fHeight = bounds->GetHeight();
    } else if (parent) {
        fWidth = parent->GetWidth();
        fHeight = parent->GetHeight();
    }
    if (parent) {
        // The origin depends on fX and fY, so it is computed only after the geometry is set.
        // Virtual calls made here reach VFrame's own versions, because a derived class's overrides
        // take effect only once its own constructor runs.
        parent->AddChild(this);
        UpdateGlobalOrigin(parent->HasScrollOrigin());
    }
    if (GetNativeWindow()) Invalidate(kRedrawInvalidate);
}

VFrame::~VFrame() {
    // The base forms: this frame's own overrides are gone by now.
    if (fParent) fParent->Notify(this, kNotifyFrameGone, 0);
    VFrame::Close();
    fTitle.reset();
    // Counterpart of the constructor's AddChild. Siblings walk the parent's child list in
    // GetVisibleRegion, so a destroyed frame must not stay in it.
    if (fParent) fParent->RemoveChild(this);
}

// Geometry ------------------------------------------------------------------------

void VFrame::SetPosition(int32_t x, int32_t y, bool redraw) {
    if (x == fX && y == fY) return;
    if (fParent) {
        // The old area has to be marked before fX and fY change, since RefreshRect works from the
        // cached window origin. The second Invalidate below then marks the new place.
        if (redraw) Invalidate(kRedrawInvalidate);
        fX = x;
        fY = y;
        UpdateGlobalOrigin(fParent->HasScrollOrigin());
        Invalidate(redraw ? kRedrawInvalidate : kRedrawNone);
    } else {
        fX = x;
        fY = y;
        // A frame without a parent is the top of its tree, so its own corner is the window origin
        // and nothing is marked for redrawing.
        fWindowX = fWindowY = 0;
    }
}

void VFrame::SetSize(int32_t width, int32_t height, bool redraw) {
    if (width == fWidth && height == fHeight) return;
    const bool shown = IsVisible();
    // Both extents are marked: the old one covers what a shrinking frame leaves behind, the new
    // one what a growing frame gains.
    if (shown && redraw) Invalidate(kRedrawInvalidate);
    fWidth = width;
    fHeight = height;
    // With redraw off the mode is kRedrawNone, for which RefreshRect returns at once. The virtual
    // call is still made, so an override of Invalidate hears of the new size.
    if (shown) Invalidate(redraw ? kRedrawInvalidate : kRedrawNone);
}

// Refreshes the cached window origin from the parent's. With the parent at x 20 in the window, fX
// 30 and the parent scrolled by 12, fWindowX becomes 20 + 30 - 12 = 38. It must run after each
// change of fX, fY or parent, because drawing, invalidation and visibility all read the cached
// value.
void VFrame::UpdateGlobalOrigin(bool parentScrolled) {
    if (!fParent) return;
    int32_t px = 0, py = 0;
    fParent->GetWindowOrigin(&px, &py);
    int32_t sx = 0, sy = 0;
    if (parentScrolled) fParent->GetScrollPosition(&sx, &sy);
    fWindowX = px + fX - sx;
    fWindowY = py + fY - sy;
}

bool VFrame::ContainsLocalPoint(const VPoint& p) const {
    // The right and bottom edges are outside: a width of 100 accepts x from 0 to 99.
    return p.GetX() >= 0 && p.GetX() < fWidth && p.GetY() >= 0 && p.GetY() < fHeight;
}

bool VFrame::ContainsPoint(const VPoint& p) const {
    return p.GetX() >= fX && p.GetX() < fX + fWidth && p.GetY() >= fY && p.GetY() < fY + fHeight;
}

void VFrame::GetFramePosition(int32_t* x, int32_t* y) const {
    if (x) *x = fX;
    if (y) *y = fY;
}

void VFrame::GetFrameSize(int32_t* width, int32_t* height) const {
    if (width) *width = fWidth;
    if (height) *height = fHeight;
}

void VFrame::GetWindowOrigin(int32_t* x, int32_t* y) const {
    if (x) *x = fWindowX;
    if (y) *y = fWindowY;
}

void VFrame::GetScreenOrigin(int32_t* x, int32_t* y) {
    int32_t sx = fWindowX, sy = fWindowY;
    // Without a window the result stays in window coordinates. With one, the distance between the
    // content's corner on the screen and the port's corner is added: content left 200, port left 0
    // and fWindowX 30 give 230.
    if (const mac::WindowRef window = GetWindowRef()) {
        const mac::Rect content = mac::GetWindowBounds(window);
        const mac::Rect port = mac::GetWindowPortRect(window);
        sx += content.left - port.left;
        sy += content.top - port.top;
    }
    if (x) *x = sx;
    if (y) *y = sy;
}

// Goes by way of the screen, so the two frames may sit in different windows. Local x 5 in a frame
// at screen x 230 is 235 on the screen, and 35 in a frame whose origin is at 200.
void VFrame::ConvertPointTo(VFrame* other, VPoint& p) {
    int32_t x = 0, y = 0;
    GetScreenOrigin(&x, &y);
    p.Offset(x, y);
    if (other) {
        other->GetScreenOrigin(&x, &y);
        p.Offset(-x, -y);
    }
}

void VFrame::ConvertRectTo(VFrame* other, VRect& r) {
    // Only the corner is converted. Width and height stay as they are, since the coordinate
    // systems differ by an offset and not by scale.
    VPoint corner(r.GetX(), r.GetY());
    ConvertPointTo(other, corner);
    r.SetPosition(corner.GetX(), corner.GetY());
}

bool VFrame::Overlaps(const VFrame* other) const {
    if (!other) return false;
    // The comparisons include equality, so two rectangles that merely share an edge count as
    // overlapping. Both are in parent coordinates, which makes the answer meaningful only for
    // children of the same parent.
    return fX <= other->fX + other->fWidth && other->fX <= fX + fWidth && fY <= other->fY + other->fHeight &&
           other->fY <= fY + fHeight;
}

// A frame is not its own parent: the walk starts at frame's parent, so passing this frame itself
// answers false.
bool VFrame::IsParentOf(const VFrame* frame, bool directOnly) const {
    if (!frame) return false;
    if (frame->fParent == this) return true;
    if (directOnly) return false;
    for (const VFrame* up = frame->fParent; up; up = up->fParent)
        if (up == this) return true;
    return false;
}

void VFrame::GetMouseLocation(int32_t* x, int32_t* y) {
    int32_t mx = 0, my = 0, ox = 0, oy = 0;
    mac::GetMousePosition(&mx, &my);
    GetScreenOrigin(&ox, &oy);
    // The result is negative when the mouse is left of or above the frame; nothing is clamped to
    // its bounds.
    if (x) *x = mx - ox;
    if (y) *y = my - oy;
}

int16_t VFrame::GetEffectiveLook() const {
    // Climbs while the look is inherited and a parent exists. If even the top frame inherits, its
    // id is returned unresolved, so the caller can receive kParentLook.
    const VFrame* f = this;
    while (f->fLookId <= kParentLook && f->fParent) f = f->fParent;
    return f->fLookId;
}

VLookHandler* VFrame::GetEffectiveLookHandler() const { return GetPainterLook(GetEffectiveLook()); }

void VFrame::DrawThemeElement(VPainter* painter, int32_t kind, int32_t state, const VString* title, const VRect* area,
                              intptr_t flags) {
    if (!painter) return;
    const VRect r = area ? *area : VRect(0, 0, fWidth, fHeight);
    painter->DrawThemeElement(kind, state, r.GetX(), r.GetY(), r.GetWidth(), r.GetHeight(), title, flags);
}

void VFrame::SetCommandEnabled(int32_t id, bool enabled, int32_t redraw) {
    VCommand* command = FindCommand(id);
    // SetEnabled is called only on a real change, so repeating the current state causes no redraw.
    if (command && command->IsEnabled() != enabled) command->SetEnabled(enabled, redraw);
}

bool VFrame::IsCommandEnabled(int32_t id) {
    VCommand* command = FindCommand(id);
    return command && command->IsEnabled();
}

void VFrame::SetCommandName(int32_t id, const VString& name, int32_t redraw) {
    if (VCommand* command = FindCommand(id)) command->SetName(name, redraw);
}

void VFrame::GetCommandName(VString& out, int32_t id) {
    // Cleared first, so an unknown id yields an empty string and not the text the caller had in it
    // before.
    out.Clear();
    if (VCommand* command = FindCommand(id)) command->GetName(out);
}

void VFrame::SetCommandLong(int32_t id, int32_t value, int32_t redraw) {
    if (VCommand* command = FindCommand(id)) command->SetLong(nullptr, value, redraw);
}

int32_t VFrame::GetCommandLong(int32_t id) {
    VCommand* command = FindCommand(id);
    return command ? command->GetLong() : 0;
}

void VFrame::SetCommandText(int32_t id, const VString& text, int32_t redraw) {
    if (VCommand* command = FindCommand(id)) command->SetText(nullptr, text, redraw);
}

void VFrame::GetCommandValueText(VString& out, int32_t id) {
    out.Clear();
    if (VCommand* command = FindCommand(id)) command->GetText(out);
}

const VString* VFrame::GetCommandNameRef(int32_t id) {
    VCommand* command = FindCommand(id);
    // Null means there is no such command, which a caller can tell apart from a command with an
    // empty name.
    return command ? &command->GetNameRef() : nullptr;
}

// Takes pointers to pointers, the shape a qsort comparison over an array of frames needs.
// Comparing instead of subtracting keeps extreme coordinates from overflowing. The order is top to
// bottom, then left to right.
int32_t VFrame::CompareByPosition(const VFrame* const* a, const VFrame* const* b) {
    const VFrame& fa = **a;
    const VFrame& fb = **b;
    if (fb.fY > fa.fY) return -1;
    if (fb.fY < fa.fY) return 1;
    if (fb.fX > fa.fX) return -1;
    if (fb.fX < fa.fX) return 1;
    return 0;
}

// Drawing and invalidation --------------------------------------------------------

void VFrame::Draw(VPainter* painter) {
    if (!painter) return;
    painter->SetPenWidth(1.0);
    painter->SetPenLookColor(kFrameLineLookColor);
    painter->SetFillLookColor(kFrameFillLookColor);
    painter->FillFrameRect(0, 0, fWidth, fHeight);
}

void VFrame::Invalidate(int32_t mode) {
    // The request climbs through InvalidateChild, where any ancestor may override what happens. A
    // frame without a parent marks itself directly.
    if (mode == kRedrawByAncestor) {
        if (fParent)
            fParent->InvalidateChild(this);
        else
            Invalidate(kRedrawInvalidate);
        return;
    }
    RefreshRect(0, 0, fWidth, fHeight, mode);
}

// Takes a rectangle in local coordinates. kRedrawNow paints the frame whole, whatever rectangle
// was passed; the rectangle only limits the area marked valid afterwards. The other modes paint
// nothing here and mark the area invalid, so that it is drawn later.
void VFrame::RefreshRect(int32_t x, int32_t y, int32_t width, int32_t height, int32_t mode) {
    if (mode == kRedrawNone) return;
    const uint32_t native = GetNativeWindow();
    if (!native) return;
    if (mode == kRedrawNow) {
        VRegion visible;
        GetVisibleRegion(visible);
        // Nothing can be seen, so there is nothing to draw, and the native window's invalid area
        // is left alone.
        if (visible.IsEmpty()) return;
        VPainter* painter = GetPainter();
        if (!painter) {
            // Without a painter the request falls back to a later redraw. The changed mode also
            // makes the last argument of InvalidateNative below false, so the undrawn area is
            // marked invalid and not valid.
            mode = kRedrawInvalidate;
        } else {
            VRegion savedClip;
            painter->GetClipRegion(savedClip);
            painter->SetDeviceClipRegion(visible, false);
            if (fTransparent && fParent) {
                // The parent paints what shows through: draw it whole in a
                // buffer, and copy back this frame's part only.
                painter->PushOrigin(-fX, -fY);
                painter->BeginBuffering(fParent);
                painter->SetClipRect(VRect(fX, fY, fWidth, fHeight), true);
                fParent->Redraw(painter);
                const VRect mine(fX, fY, fWidth, fHeight);
                painter->FlushBufferRect(&mine, false);
                painter->EndBuffering();
                painter->PopOrigin();
            } else {
                // GetPainter has put the origin at the frame's corner. A scrolled view draws its
                // content shifted, so a scroll position of 30 moves the origin by -30.
                int32_t sx = 0, sy = 0;
                if (HasScrollOrigin()) GetScrollPosition(&sx, &sy);
                painter->PushOrigin(-sx, -sy);
                painter->BeginBuffering(this);
                Redraw(painter);
                painter->FlushBuffer(false);
                painter->EndBuffering();
                painter->PopOrigin();
            }
            painter->SetClipRegion(savedClip, false);
            // Balances the GetPainter above. The origins pushed in either branch are popped by
            // then, so this takes off the one GetPainter pushed.
            ReleasePainter();
        }
    }
    // Native areas are in window coordinates: with the frame at window x 40, a local x of 5
    // becomes 45.
    const VRect area(fWindowX + x, fWindowY + y, width, height);
    InvalidateNative(native, &area, mode == kRedrawNow);
}

void VFrame::InvalidateWindowRect(const VRect& r) {
    if (fParent) fParent->InvalidateWindowRect(r);
}

void VFrame::InvalidateChild(VFrame* child) {
    if (fParent)
        fParent->InvalidateChild(child);
    else if (child)
        child->Invalidate(kRedrawInvalidate);
}

void VFrame::InvalidateNative(uint32_t nativeWindow, const VRect* rect, bool validate) {
    if (fParent) fParent->InvalidateNative(nativeWindow, rect, validate);
}

// Starts from what the parent can show, which already leaves out whatever covers the parent, cuts
// it to this frame, and then takes away the siblings lying above it. A frame without a parent sees
// its whole rectangle.
void VFrame::GetVisibleRegion(VRegion& out) const {
    const VRect mine(fWindowX, fWindowY, fWidth, fHeight);
    if (!fParent) {
        out.CopyFrom(mine);
        return;
    }
    fParent->GetVisibleRegion(out);
    if (out.IsEmpty()) return;
    out.IntersectWith(mine);
    const auto& siblings = fParent->Children();
    auto it = std::find(siblings.begin(), siblings.end(), this);
    // A frame its parent does not list has no place in the stacking order, so only the parent's
    // clipping applies.
    if (it == siblings.end()) return;
    // The region's bounds only shrink: siblings outside them change nothing.
    int32_t left = out.GetX(), top = out.GetY(), right = left + out.GetWidth(), bottom = top + out.GetHeight();
    // Children later in the list lie above earlier ones, so the walk starts just after this frame.
    // It ends early once nothing is left to cover.
    for (++it; it != siblings.end() && !out.IsEmpty(); ++it) {
        const VFrame* above = *it;
        if (!above->IsVisible()) continue;
        if (above->fWindowX >= right || above->fWindowX + above->fWidth <= left || above->fWindowY >= bottom ||
            above->fWindowY + above->fHeight <= top)
            continue;
        out.Subtract(VRect(above->fWindowX, above->fWindowY, above->fWidth, above->fHeight));
        left = out.GetX();
        top = out.GetY();
        right = left + out.GetWidth();
        bottom = top + out.GetHeight();
    }
}

// Expects the painter's origin at this frame's corner already, as the clip rectangle starts at (0,
// 0). The caller's clip is saved and put back, so drawing one frame does not narrow the clip for
// the next.
void VFrame::Redraw(VPainter* painter) {
    if (!painter || !IsVisible() || !painter->IsFrameVisible(this)) return;
    VRegion saved;
    painter->GetClipRegion(saved);
    painter->SetClipRect(VRect(0, 0, fWidth, fHeight), true);
    // An inheriting frame leaves the painter's look alone and so draws in the one already set on
    // it.
    if (fLookId != kParentLook) painter->SetLook(fLookId);
    Draw(painter);
    painter->SetClipRegion(saved, false);
}

VPainter* VFrame::GetPainter() {
    if (!fParent) return nullptr;
    VPainter* painter = fParent->GetPainter();
    // Nothing has been pushed at this level when the parent has no painter, so a null answer must
    // not be followed by ReleasePainter.
    if (!painter) return nullptr;
    // Each level adds its own offset to its parent's, so after the recursion the origin is the sum
    // of the offsets down to this frame.
    painter->PushOrigin(fX, fY);
    if (fLookId != kParentLook) painter->SetLook(fLookId);
    return painter;
}

void VFrame::ReleasePainter() {
    if (!fParent) return;
    // Uses GetPainterInUse, as calling GetPainter again would push further origins. Pops run from
    // this frame upward, the reverse of the pushes in GetPainter.
    if (VPainter* painter = fParent->GetPainterInUse()) painter->PopOrigin();
    fParent->ReleasePainter();
}

VPainter* VFrame::GetPainterInUse() { return fParent ? fParent->GetPainterInUse() : nullptr; }

mac::WindowRef VFrame::GetWindowRef() { return fParent ? fParent->GetWindowRef() : 0; }
mac::GrafPort* VFrame::GetPort() {
    const mac::WindowRef window = GetWindowRef();
    return window ? mac::GetWindowPort(window) : nullptr;
}
uint32_t VFrame::GetNativeWindow() { return fParent ? fParent->GetNativeWindow() : 0; }

// Title and visibility ------------------------------------------------------------

void VFrame::EnsureTitle() {
    // The title is created on first use; until then GetTitle answers null, which differs from an
    // empty title.
    if (!fTitle) fTitle = std::make_unique<VStr<255>>();
}

void VFrame::TitleChanged() {
    if (IsVisible()) Invalidate(kRedrawInvalidate);
}

void VFrame::SetTitleC(const char* text) {
    EnsureTitle();
    fTitle->FromCString(text ? text : "", kCharSetAnsi);
    TitleChanged();
}

void VFrame::SetTitle(const VString& text) {
    EnsureTitle();
    fTitle->CopyFrom(text);
    TitleChanged();
}

void VFrame::SetTitleP(const uint8_t* text) {
    EnsureTitle();
    // A Pascal string starts with its length byte, so a single zero is an empty one and stands in
    // for null.
    const uint8_t empty[1] = {0};
    fTitle->FromPStringInCharSet(text ? text : empty, kCharSetAnsi);
    TitleChanged();
}

void VFrame::SetVisible(bool visible) {
    if (visible == fVisible) return;
    // IsVisible needs fVisible set and fHiddenByParent clear, so both flags change together;
    // showing a frame also lifts a hiding set by its parent.
    SetHiddenByParent(!visible);
    fVisible = visible;
    // Runs after hiding too: this mode does not test visibility, so the area the frame leaves gets
    // redrawn.
    Invalidate(kRedrawInvalidate);
}

bool VFrame::IsActive() const { return fParent ? fParent->IsActive() : false; }

// Input ---------------------------------------------------------------------------

bool VFrame::MouseDown(VClic*) { return false; }
bool VFrame::ContextualMouseDown(VClic*) { return false; }

void VFrame::MouseWheel(VClic* click) {
    if (!click || fHeight <= kWheelMinimumHeight) return;
    Notify(this, kNotifyWheelBegin, 0);
    // The sign turns a positive wheel delta into a negative distance: a delta of 2 gives -96
    // pixels. With Shift held the same distance is sent as horizontal. Begin and end notifications
    // bracket it, so receivers can rely on that order.
    const int32_t pixels = -kWheelStepPixels * click->GetWheelDelta();
    Notify(this, click->IsShiftKey() ? kNotifyWheelHorizontal : kNotifyWheelVertical, pixels);
    Notify(this, kNotifyWheelEnd, 0);
}

int32_t VFrame::KeyDown(VKeySwitch*) { return kKeyNotHandled; }

int32_t VFrame::HandleKeyChain(VKeySwitch* key) {
    int32_t answer = KeyDown(key);
    // The recursion stops at the first answer other than kKeyNotHandled or at a frame with no next
    // handler. The links must therefore not form a ring.
    if (answer == kKeyNotHandled && fNextKeyHandler) answer = fNextKeyHandler->HandleKeyChain(key);
    return answer;
}

bool VFrame::DispatchClick(VClic* click) {
    if (!click) return false;
    // Button state picks up or down, and the contextual flag picks the handler pair. The handler's
    // answer is passed back unchanged.
    if (click->IsReleased()) return click->IsContextual() ? ContextualMouseUp(click) : MouseUp(click);
    return click->IsContextual() ? ContextualMouseDown(click) : MouseDown(click);
}

// Focus ---------------------------------------------------------------------------

void VFrame::LoseFocus(VFrame* newFocus) {
    // Cleared before the notification, so whoever receives it already finds this frame unfocused.
    // The frame taking over travels as the parameter.
    fFocused = false;
    Notify(this, kNotifyLostFocus, reinterpret_cast<intptr_t>(newFocus));
}

void VFrame::Activate() {
    fFocused = true;
    Notify(this, kNotifyActivated, 0);
}

void VFrame::FocusChanged(VFrame*, VFrame*) {}

void VFrame::SetFocusListener(bool listening) { Notify(this, kNotifyFocusListener, listening ? 1 : 0); }

bool VFrame::TakeFocus() {
    if (fFocused) return true;
    // The flag takes the chain's answer: a refusal, or having no parent to ask, leaves the frame
    // unfocused. A frame that already has the focus sends nothing.
    fFocused = Notify(this, kNotifyTakeFocus, 0);
    return fFocused;
}

void VFrame::SetTabStop(bool tabStop) {
    if (tabStop == fTabStop) return;
    // Sent before the flag changes, so a receiver that calls IsTabStop still gets the old state
    // and has to go by the parameter.
    Notify(this, kNotifyTabStop, tabStop ? 1 : 0);
    fTabStop = tabStop;
}

void* VFrame::Query(int32_t code) {
    void* answer = nullptr;
    // Passes the address of a local variable, which whoever answers must fill before Notify
    // returns and must not keep. If nobody does, the result is null.
    Notify(this, code, reinterpret_cast<intptr_t>(&answer));
    return answer;
}

VFocusMgr* VFrame::GetFocusMgr() { return static_cast<VFocusMgr*>(Query(kNotifyGetFocusMgr)); }
void VFrame::MakeDefaultFocus() { Notify(this, kNotifyMakeDefaultFocus, 0); }
VFrame* VFrame::GetDefaultFocus() { return static_cast<VFrame*>(Query(kNotifyGetDefaultFocus)); }
VFrame* VFrame::GetFocusedFrame() { return static_cast<VFrame*>(Query(kNotifyGetFocusedFrame)); }

// The chain -----------------------------------------------------------------------

bool VFrame::Notify(VFrame* sender, int32_t code, intptr_t param) {
    return fParent ? fParent->Notify(sender, code, param) : false;
}

void VFrame::Idle(bool) {}
void VFrame::SetWindowActive(bool) {}

void VFrame::MouseOver(VClic* click, bool entering) {
    if (entering)
        MouseEnter(click);
    else
        MouseMove(click);
}

void VFrame::MouseEnter(VClic* click) {
    // The cast gives null when there is no layer cursor or it is of another type, and then nothing
    // changes. GetCursorAt is virtual, so a frame can choose a cursor by position.
    if (auto* cursor = dynamic_cast<VCursor*>(GetLayerCursor())) cursor->SetCursorId(GetCursorAt(click));
}

// Asks for the cursor again on each move, since it may differ from point to point within a frame.
void VFrame::MouseMove(VClic* click) { MouseEnter(click); }
int32_t VFrame::GetCursorAt(VClic*) { return fCursorId; }

namespace {

// The pixels of area (window coordinates, cut to the port's map) move by
// (dx, dy) within it; what moves out is lost, the rest stays as it was.
void MovePixels(mac::GrafPort* port, const VRect& area, int32_t dx, int32_t dy) {
    raster::PixelMap* map = mac::GetPortPixelMap(port);
    if (!map) return;
    const int32_t left = std::max(area.GetX(), 0), top = std::max(area.GetY(), 0);
    const int32_t right = std::min(area.GetX() + area.GetWidth(), map->Width());
    const int32_t bottom = std::min(area.GetY() + area.GetHeight(), map->Height());
    // Only pixels whose destination lies inside the area are copied: 100 columns moved by dx 30
    // leave 70. If no column or row remains, nothing is touched.
    const int32_t width = right - left - std::abs(dx);
    if (width <= 0 || bottom - top - std::abs(dy) <= 0) return;
    // For dx 30 the copy runs from left to left + 30; for dx -30 it runs from left + 30 to left.
    // Source and destination may overlap within a row, which is why memmove is used below.
    const int32_t from = dx >= 0 ? left : left - dx, to = dx >= 0 ? left + dx : left;
    // Rows in the order that reads each before it is written.
    for (int32_t i = 0; i < bottom - top - std::abs(dy); ++i) {
        // Moving down works from the bottom row up, moving up from the top row down. With rows 0
        // to 9 and dy 3, row 6 goes to 9 first and row 0 to 3 last.
        const int32_t y = dy > 0 ? bottom - 1 - dy - i : top - dy + i;
        std::memmove(map->Row(y + dy) + to, map->Row(y) + from, size_t(width) * sizeof(raster::Pixel));
    }
    mac::AddPortDamage(port, mac::Rect{int16_t(top), int16_t(left), int16_t(bottom), int16_t(right)});
}

}  // namespace

int16_t VFrame::ShowPopupMenu(VResourceFile* file, int16_t stringListId, int32_t x, int32_t y, bool smallFont) {
    const auto popUp = GetPopUpMenuHooks().popUpStringList;
    // Without a menu hook the answer is 0, the same as when no item was chosen.
    if (!popUp) return 0;
    int16_t look = GetEffectiveLook();
    if (VPainter* painter = GetPainter()) {
        // The painter may carry a look set further up the chain, so it takes precedence over the
        // effective look, which serves when there is no painter.
        look = painter->GetLook();
        ReleasePainter();
    }
    int32_t sx = 0, sy = 0;
    GetScreenOrigin(&sx, &sy);
    return popUp(this, file, stringListId, sx + x, sy + y, look, smallFont);
}

void VFrame::Scroll(int32_t dx, int32_t dy, VRegion* uncovered) {
    // Starts as the whole frame, so each path that moves no pixels reports everything as
    // uncovered.
    VRegion left(0, 0, fWidth, fHeight);
    int32_t wx = 0, wy = 0;
    GetWindowOrigin(&wx, &wy);
    const VRect area(wx, wy, fWidth, fHeight);
    VRegion visible;
    GetVisibleRegion(visible);
    // What is left after taking away the visible part is covered or clipped; if it is not empty,
    // the pixels are not moved.
    VRegion hidden(area);
    hidden.Subtract(visible);
    const mac::WindowRef window = GetWindowRef();
    mac::GrafPort* port = window ? mac::GetWindowPort(window) : nullptr;
    if (dx == 0 && dy == 0) {
        if (uncovered) uncovered->SetEmpty();
        return;
    }
    // Pixels moved under a frame above this one would spoil it.
    if (std::abs(dx) < fWidth && std::abs(dy) < fHeight && port && hidden.IsEmpty()) {
        MovePixels(port, area, dx, dy);
        VRegion kept(0, 0, fWidth, fHeight);
        // The moved copy of the frame still holds good pixels. In a frame 80 high scrolled by dy
        // -10 it covers rows -10 to 69, which leaves rows 70 to 79 to be drawn.
        kept.SetPosition(dx, dy);
        left.Subtract(kept);
    }
    if (uncovered) uncovered->CopyFrom(left);
}

void VFrame::SetImeComposition(const VString* face, int16_t, bool, bool, int32_t x, int32_t y) {
    // Clearing first means a null face leaves an empty name and not the previous one.
    std::memset(fCompositionFace, 0, sizeof fCompositionFace);
    if (face) face->ToCString(fCompositionFace, sizeof fCompositionFace, kCharSetAnsi);
    fCompositionFace[kCompositionFaceLength] = '\0';
    fCompositionX = x;
    fCompositionY = y;
}

VFrame* VFrame::HitTest(const VPoint& p) {
    if (!IsVisible()) return nullptr;
    return ContainsLocalPoint(p) ? this : nullptr;
}

// The point is not tested here; a visible frame answers itself, unless the caller wants only
// focusable frames and this one does not accept focus.
VFrame* VFrame::FindFrameAt(const VPoint&, bool focusableOnly) {
    if (!IsVisible()) return nullptr;
    return !focusableOnly || fAcceptsFocus ? this : nullptr;
}

VFrame* VFrame::FindDropTarget(VDragDropDragger* drag, const VPoint& p) {
    if (!IsVisible()) return nullptr;
    const VDragDropProperties* properties = GetDragDropProperties();
    if (!properties || properties->GetKinds() == 0) return nullptr;
    int32_t a = 0, b = 0, c = 0, d = 0;
    properties->GetMargins(&a, &b, &c, &d);
    // The margins are added in 64 bits, so large values cannot overflow. The third margin widens
    // the total width: with a width of 100, a first margin of 4 and a third of 8, x is accepted
    // from -4 to 103, which is 4 pixels on each side.
    const int64_t left = -int64_t(a), top = -int64_t(b);
    const int64_t right = left + GetWidth() + c, bottom = top + GetHeight() + d;
    if (p.GetX() < left || p.GetX() >= right || p.GetY() < top || p.GetY() >= bottom) return nullptr;
    return AcceptsDrop(drag, p) ? this : nullptr;
}

bool VFrame::AcceptsDrop(VDragDropDragger* drag, const VPoint&) {
    const VDragDropProperties* properties = GetDragDropProperties();
    return properties && drag && properties->AcceptsDragOf(drag->GetKinds(), drag->GetDragProperties());
}

VWindow* VFrame::GetWindow() { return fParent ? fParent->GetWindow() : nullptr; }

void VFrame::Close() { fClosing = true; }

VObject* VFrame::FindPanelById(int32_t id) { return fParent ? fParent->FindPanelById(id) : nullptr; }
VCommand* VFrame::FindCommand(int32_t commandId) { return fParent ? fParent->FindCommand(commandId) : nullptr; }

// The constructor already adds the copy to newParent, with the parent's size until the settings
// replace it. A derived class has to override this, or its clone is a plain VFrame.
VFrame* VFrame::Clone(VView* newParent, int32_t flags) {
    auto* copy = new VFrame(newParent, nullptr);
    if (copy) copy->CopySettingsFrom(newParent, this, flags);
    return copy;
}

void VFrame::CopySettingsFrom(VView* parent, VFrame* source, int32_t) {
    if (!source) return;
    fX = source->fX;
    fY = source->fY;
    fWidth = source->fWidth;
    fHeight = source->fHeight;
    fWindowX = source->fWindowX;
    fWindowY = source->fWindowY;
    fCursorId = source->fCursorId;
    fAcceptsFocus = source->fAcceptsFocus;
    // Goes through the setter so that the tab stop is also announced up the chain, which a plain
    // assignment would not do.
    SetTabStop(source->fTabStop);
    fUserValue = source->fUserValue;
    fLookId = source->fLookId;
    fVisible = source->fVisible;
    fDisplayed = source->fDisplayed;
    fHiddenByParent = source->fHiddenByParent;
    // Sets only the pointer and does not add the frame to the parent's children. In Clone the
    // constructor has done that beforehand.
    fParent = parent;
    if (source->fTitle) SetTitle(*source->fTitle);
}

void VFrame::GetHelpText(VString& out) { GetToolkitString(out, kHelpTextList, 1); }
void VFrame::GetHelpText2(VString& out) { GetToolkitString(out, kHelpTextList, 2); }

void VFrame::SetParent(VView* parent) {
    if (parent == fParent) return;
    if (fParent) {
        // The notification and the invalidation both need the old ancestors, so they come before
        // the frame is detached.
        fParent->Notify(this, kNotifyFrameGone, 0);
        Invalidate(kRedrawInvalidate);
        fParent->RemoveChild(this);
    }
    fParent = parent;
    if (parent) {
        parent->AddChild(this);
        UpdateGlobalOrigin(parent->HasScrollOrigin());
        Invalidate(kRedrawInvalidate);
    }
}

// The quiet form of SetParent: it moves the frame and refreshes its origin, but sends no
// kNotifyFrameGone and marks nothing for redrawing, leaving both to the caller.
void VFrame::AttachToParent(VView* parent) {
    if (parent == fParent) return;
    if (fParent) fParent->RemoveChild(this);
    fParent = parent;
    if (parent) {
        parent->AddChild(this);
        UpdateGlobalOrigin(parent->HasScrollOrigin());
    }
}
