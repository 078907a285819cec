// Toolkit windows over the layer's windows.
#include "ui/view/VWindow.h"

#include <algorithm>
#include <vector>

#include "engine/objects/EngineBinding.h"
#include "engine/objects/VEngine.h"
#include "engine/objects/VTask.h"
#include "platform/gdi/Gdi.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/QuickDrawText.h"
#include "platform/toolbox/SystemLayer.h"
#include "platform/toolbox/WindowTracking.h"
#include "toolbox/strings/VUniString.h"
#include "toolbox/system/VSystem.h"
#include "toolbox/system/hooks/EngineCallbacks.h"
#include "toolbox/system/hooks/UiHooks.h"
#include "ui/base/VClic.h"
#include "ui/base/VKeySwitch.h"
#include "ui/base/VirtualKeys.h"
#include "ui/graphics/VPainterKinds.h"
#include "ui/graphics/VRegion.h"
#include "ui/view/VFocusMgr.h"

namespace {

// Off screen until the window is placed.
constexpr mac::Rect kCreationBounds{-500, -500, -400, -400};
// Gap that ToggleZoom leaves on all four sides between a zoomed window and the area it fills.
constexpr int32_t kZoomMargin = 10;
constexpr int32_t kZoomTitleBar = 20;
// Kinds told to the engine just before a window is created; CreateNativeWindow sets the kind back
// to 0 afterwards.
constexpr int32_t kNextKindTitledResizable = 2;
constexpr int32_t kNextKindFloating = 8;
constexpr gdi::COLORREF kSizeBoxColor = 0x000000;
// Indices into fInsets. The stored order is left, right, top, bottom, while GetFrameInsets takes
// left, top, right, bottom, so go through these names.
constexpr int16_t kInsetLeft = 0, kInsetRight = 1, kInsetTop = 2, kInsetBottom = 3;

// Holds only the newest wrapper of a native window; older ones hang behind it through
// fOlderWrapper. Being a local static, the list exists as soon as the first window registers,
// however early that is.
std::vector<VWindow*>& LiveWindows() {
    static std::vector<VWindow*> windows;
    return windows;
}

VEngine* Engine() { return GetLayerEngine(); }

void TellFocusable(uint32_t nativeWindow, bool focusable) {
    if (VEngine* engine = Engine()) engine->SetWindowFocusable(nativeWindow, focusable);
}

void SetNextWindowKind(int32_t kind) {
    if (VEngine* engine = Engine()) engine->NewWindowOp(kind);
}

}  // namespace

// Picks the window definition for a type and tells through boxes what the window really gets,
// which can be less than was asked for: a movable modal window ignores sizeBox and zoomBox, and a
// plain one ignores all three flags.
int16_t VWindow::DefinitionOfType(int32_t type, bool sizeBox, bool zoomBox, bool closeBox, WindowBoxes* boxes) {
    WindowBoxes b;
    int16_t definition = 0;
    switch (type) {
        case kWindowTypeModal: definition = 1; break;
        case kWindowTypeMovableModal:
            definition = 5;
            b.closeBox = closeBox;
            b.titleBar = true;
            break;
        case kWindowTypePlain:
        case 7:
        case 8: definition = 2; break;
        case kWindowTypeShadowed: definition = 3; break;
        case kWindowTypeDocument:
            // Size and zoom box give 8, size box alone 0, zoom box alone 12, neither 4.
            // ReadBoxesFromWindow undoes this mapping, so the two must change together.
            definition = sizeBox ? (zoomBox ? 8 : 0) : (zoomBox ? 12 : 4);
            b = WindowBoxes{closeBox, sizeBox, zoomBox, true};
            break;
        case kWindowTypeTitledResizable:
            definition = kTitledResizableDefinition;
            b = WindowBoxes{closeBox, sizeBox, zoomBox, true};
            break;
        default: definition = int16_t(zoomBox); break;
    }
    if (boxes) *boxes = b;
    return definition;
}

// Wraps a window that somebody else made: position, size, boxes, visibility and title are read
// from it, and the destructor does not dispose of it.
VWindow::VWindow(VFrame* owner, mac::WindowRef window) : VView(nullptr, nullptr), fOwner(owner) {
    fWrapsExisting = true;
    fWindowRef = window;
    fNativeWindow = window ? mac::GetWindowSystemHandle(window) : 0;
    fFocusMgr = new VFocusMgr(this);
    ReadBoxesFromWindow();
    UpdateGlobalOrigin(false);
    if (window) {
        uint8_t title[256] = {};
        mac::GetWTitle(window, title);
        // The base version, since VWindow::SetTitle would write the title just read back to the
        // window.
        VFrame::SetTitleP(title);
    }
    Register();
}

VWindow::VWindow(VTask_Root* task, int32_t type, bool sizeBox, bool zoomBox, bool closeBox)
    : VView(nullptr, nullptr) {
    fFocusMgr = new VFocusMgr(this);
    CreateNativeWindow(type, sizeBox, zoomBox, closeBox);
    Register();
    // This form sets no owner but joins the task as a listener; the destructor leaves it again
    // with SetTask(nullptr).
    SetTask(task);
}

VWindow::VWindow(VFrame* owner, int32_t type, bool sizeBox, bool zoomBox, bool closeBox)
    : VView(nullptr, nullptr), fOwner(owner) {
    fFocusMgr = new VFocusMgr(this);
    CreateNativeWindow(type, sizeBox, zoomBox, closeBox);
    Register();
}

// A focus manager can serve several windows. The manager reports its number of users through the
// pointer: at 1 this window is the last and deletes it, at 2 or more it only detaches itself.
// Either way fFocusMgr is stale afterwards, so the caller must replace or clear it at once.
void VWindow::ReleaseFocusMgr() {
    int32_t users = 1;
    fFocusMgr->HandleNotification(this, kNotifyCountWindows, reinterpret_cast<intptr_t>(&users));
    if (users <= 1)
        delete fFocusMgr;
    else
        fFocusMgr->HandleNotification(this, kNotifyAttachWindow, 0);
}

VWindow::~VWindow() {
    // The children go now, while the focus manager and the native window still exist. Left to the
    // base destructor, they would be deleted after both were gone.
    VWindow::Close();
    delete fPainter;
    fPainter = nullptr;
    ReleaseFocusMgr();
    // From here on Notify answers false to focus codes instead of calling a manager this window
    // has given up.
    fFocusMgr = nullptr;
    Unregister();
    if (!fWrapsExisting) {
        SetTask(nullptr);
        if (fWindowRef) mac::DisposeWindow(fWindowRef);
        fWindowRef = 0;
        fNativeWindow = 0;
    }
}

void VWindow::CreateNativeWindow(int32_t type, bool sizeBox, bool zoomBox, bool closeBox) {
    fWindowType = type;
    const int16_t definition = DefinitionOfType(type, sizeBox, zoomBox, closeBox, &fBoxes);
    const bool kindSet = type == kWindowTypeTitledResizable || type == 7 || type == 8;
    // The kind applies to the next window made, so nothing else may create one between this call
    // and the reset to 0 below.
    if (kindSet) SetNextWindowKind(type == kWindowTypeTitledResizable ? kNextKindTitledResizable : kNextKindFloating);
    const uint8_t noTitle[1] = {0};
    // The object travels as a registered number in the window's 32-bit reference value. The window
    // is created visible and hidden again further down.
    fWindowRef = mac::NewCWindow(kCreationBounds, noTitle, true, definition, mac::kWindowInFront, fBoxes.closeBox,
                                 int32_t(mac::RegisterPointer(this)));
    if (kindSet) SetNextWindowKind(0);
    fNativeWindow = fWindowRef ? mac::GetWindowSystemHandle(fWindowRef) : 0;
    // When creation fails the object lives on as a frame without a window; the other methods test
    // fWindowRef before they use it.
    if (!fWindowRef) return;
    TellFocusable(fNativeWindow, GetTabStopFlag());
    UpdateGlobalOrigin(false);
    mac::HideWindow(fWindowRef);
    // UpdateGlobalOrigin has just copied the visible state of the new window. If it stayed, the
    // first SetVisible(true) would see no change and return without showing anything. The base
    // version is used because VWindow's own would also deal with focus.
    VFrame::SetVisible(false);
    if (mac::GrafPort* port = mac::GetWindowPort(fWindowRef)) mac::SetPort(port);
}

// Works type and boxes back from the definition number: 12 means a document window with a zoom box
// but no size box. Types 7 and 8 come back as plain, because they share definition 2.
void VWindow::ReadBoxesFromWindow() {
    if (!fWindowRef) return;
    const int16_t definition = mac::GetWindowDefinitionId(fWindowRef);
    fBoxes.closeBox = mac::HasGoAwayBox(fWindowRef);
    fBoxes.zoomBox = definition == 8 || definition == 12;
    fBoxes.sizeBox = definition == 0 || definition == 8 || definition == kTitledResizableDefinition;
    switch (definition) {
        case 0:
        case 4:
        case 8:
        case 12: fWindowType = kWindowTypeDocument; break;
        case 1: fWindowType = kWindowTypeModal; break;
        case 2: fWindowType = kWindowTypePlain; break;
        case 3: fWindowType = kWindowTypeShadowed; break;
        case 5: fWindowType = kWindowTypeMovableModal; break;
        default: fWindowType = 0; break;
    }
    fBoxes.titleBar = !(definition == 1 || definition == 2 || definition == 3);
}

// Wrappers -----------------------------------------------------------------------

void VWindow::Register() {
    auto& windows = LiveWindows();
    if (fNativeWindow) {
        // When B wraps the window that A already wraps, A leaves the list and the two are linked:
        // B's older wrapper is A, A's newer wrapper is B. Lookups then find B.
        const auto older = std::find_if(windows.begin(), windows.end(),
                                        [&](VWindow* w) { return w->fNativeWindow == fNativeWindow; });
        if (older != windows.end()) {
            fOlderWrapper = *older;
            (*older)->fNewerWrapper = this;
            windows.erase(older);
        }
    }
    windows.push_back(this);
}

// Takes this wrapper out of the chain as from a doubly linked list. With C over B over A, removing
// B joins C to A and leaves C listed; removing C instead puts B back into the list.
void VWindow::Unregister() {
    auto& windows = LiveWindows();
    const bool listed = std::find(windows.begin(), windows.end(), this) != windows.end();
    windows.erase(std::remove(windows.begin(), windows.end(), this), windows.end());
    if (fNewerWrapper) fNewerWrapper->fOlderWrapper = fOlderWrapper;
    if (fOlderWrapper) {
        fOlderWrapper->fNewerWrapper = fNewerWrapper;
        // Only if this was the listed wrapper; otherwise a newer one still stands for the window
        // and it would be listed twice.
        if (listed) windows.push_back(fOlderWrapper);
    }
    fNewerWrapper = fOlderWrapper = nullptr;
}

// Gives the newest wrapper of the native window. Zero matches nothing, so wrappers whose window
// could not be made are not found by it.
VWindow* VWindow::FindWindowFor(uint32_t nativeWindow) {
    for (VWindow* w : LiveWindows())
        if (nativeWindow && w->GetNativeWindow() == nativeWindow) return w;
    return nullptr;
}

// Routes mouse events to the window under the pointer and keys to the front window. The result
// only tells whether a wrapped window was there to get the event, not whether it did anything with
// it.
bool VWindow::DispatchLayerEvent(const mac::EventRecord& event) {
    switch (event.what) {
        case mac::kMouseDown:
        case mac::kMouseUp:
        case kWheelEvent: {
            mac::WindowRef ref = 0;
            mac::FindWindow(mac::Point{event.whereV, event.whereH}, &ref);
            VWindow* window = ref ? FindWindowFor(mac::GetWindowSystemHandle(ref)) : nullptr;
            if (!window) return false;
            VClic click(&event, ref);
            if (event.what == kWheelEvent) {
                window->DispatchWheel(&click);
                return true;
            }
            click.ComputeClickCount();
            // Activated before the click is handed on, so its handler already finds the window
            // active. The click that activates is not used up by that.
            if (event.what == mac::kMouseDown && !window->IsActive()) window->Activate();
            window->DispatchClick(&click);
            return true;
        }
        case mac::kKeyDown:
        case mac::kAutoKey: {
            const mac::WindowRef front = mac::FrontWindow();
            VWindow* window = front ? FindWindowFor(mac::GetWindowSystemHandle(front)) : nullptr;
            if (!window) return false;
            VKeySwitch key(&event, event.what == mac::kAutoKey);
            window->KeyDown(&key);
            return true;
        }
        default: return false;
    }
}

// Geometry -----------------------------------------------------------------------

void VWindow::UpdateGlobalOrigin(bool) {
    if (!fWindowRef) return;
    const mac::Rect content = mac::GetWindowBounds(fWindowRef);
    int32_t x = content.left, y = content.top, width = content.right - content.left,
            height = content.bottom - content.top;
    // The content bounds are the starting values; for a native window the call gets to replace
    // them with its client area.
    if (fNativeWindow) mac::GetWindowClientArea(fNativeWindow, &x, &y, &width, &height);
    // These must be the base versions. VWindow::SetPosition would move the native window again or,
    // for a wrapped one, call back into this method without end.
    VFrame::SetPosition(x, y, false);
    VFrame::SetSize(width, height, false);
    // The window manager's frame, as it tells it now.
    mac::GetWindowFrameInsets(fNativeWindow, &fInsets[kInsetLeft], &fInsets[kInsetTop], &fInsets[kInsetRight],
                              &fInsets[kInsetBottom]);
    // Children count from the window's own corner, so the origin starts again at 0, 0 here.
    SetWindowOriginFields(0, 0);
    if (mac::IsWindowVisible(fWindowRef) != IsShown()) VFrame::SetVisible(mac::IsWindowVisible(fWindowRef));
    for (VFrame* child : Children()) child->UpdateGlobalOrigin(false);
}

void VWindow::GetFrameInsets(int16_t* left, int16_t* top, int16_t* right, int16_t* bottom) const {
    if (left) *left = fInsets[kInsetLeft];
    if (top) *top = fInsets[kInsetTop];
    if (right) *right = fInsets[kInsetRight];
    if (bottom) *bottom = fInsets[kInsetBottom];
}

void VWindow::SetPosition(int32_t x, int32_t y, bool redraw) {
    if (!fWrapsExisting && fWindowRef) mac::MoveWindow(fWindowRef, int16_t(x), int16_t(y), false);
    // A wrapped window is not moved from here: the numbers passed in are ignored and the real
    // place is read again.
    if (fWrapsExisting) {
        UpdateGlobalOrigin(false);
        return;
    }
    VFrame::SetPosition(x, y, redraw);
}

void VWindow::SetSize(int32_t width, int32_t height, bool redraw) {
    if (fWrapsExisting) {
        UpdateGlobalOrigin(false);
        // For a wrapped window the requested size is replaced by the real one, so that an only
        // child below is fitted to what is there.
        width = GetWidth();
        height = GetHeight();
    } else {
        if (fWindowRef) mac::SizeWindow(fWindowRef, int16_t(width), int16_t(height), false);
        VFrame::SetSize(width, height, redraw);
    }
    // An only child fills the whole window. With two or more, their places are left alone.
    if (CountChildren() == 1) {
        VFrame* only = GetChild(1);
        only->SetPosition(0, 0, true);
        only->SetSize(width, height, true);
    }
}

void VWindow::SetTitle(const VString& text) {
    VFrame::SetTitle(text);
    if (!fWindowRef) return;
    // One length byte and at most 255 bytes of text, the most a Pascal string can hold.
    uint8_t title[256] = {};
    text.ToPString(title, 255, kCharSetAnsi);
    mac::SetWTitle(fWindowRef, title);
}

void VWindow::GetNativeTitle(VString& out) const {
    out.Clear();
    if (!fWindowRef) return;
    uint8_t title[256] = {};
    mac::GetWTitle(fWindowRef, title);
    out.FromPStringInCharSet(title, kCharSetAnsi);
}

void VWindow::SetVisible(bool visible) {
    if (visible == IsShown()) return;
    if (visible) {
        VFrame::SetVisible(true);
        if (fWindowRef) mac::ShowWindow(fWindowRef);
        Activate();
    } else {
        // Focus is given up while the window still counts as shown; the children hear of it before
        // anything is hidden.
        if (IsActive() || IsFocused()) LoseFocus(nullptr);
        VFrame::SetVisible(false);
        if (fWindowRef) mac::HideWindow(fWindowRef);
    }
}

// Activity and focus ------------------------------------------------------------

bool VWindow::IsActive() const { return fWindowRef ? mac::IsWindowHilited(fWindowRef) : IsFocused(); }

void VWindow::Activate() {
    if (IsFocused()) return;
    // Set first, so that a call back into Activate from the focus manager or a child returns at
    // once.
    SetFocused(true);
    if (fWindowRef) mac::HiliteWindow(fWindowRef, true);
    fFocusMgr->Activate();
    PropagateWindowActive(true);
}

// Undoes Activate in the opposite order: children, focus manager, flag, highlight. The frame
// passed in is not used.
void VWindow::LoseFocus(VFrame*) {
    if (!IsFocused()) return;
    PropagateWindowActive(false);
    fFocusMgr->Deactivate();
    SetFocused(false);
    if (fWindowRef) mac::HiliteWindow(fWindowRef, false);
}

int32_t VWindow::KeyDown(VKeySwitch* key) { return fFocusMgr->HandleKey(key, true); }

void VWindow::SetTabStop(bool tabStop) {
    if (tabStop == GetTabStopFlag()) return;
    VFrame::SetTabStop(tabStop);
    TellFocusable(fNativeWindow, tabStop);
}

void VWindow::SetFocusMgr(VFocusMgr* manager) {
    // The same manager must be turned away here, or ReleaseFocusMgr could delete the one about to
    // be kept.
    if (!manager || manager == fFocusMgr) return;
    // The new manager takes over the old one's chains (not the reverse,
    // which would empty the host's tab order).
    manager->TakeOver(fFocusMgr);
    // Only after TakeOver, because this may delete the old manager along with its chains.
    ReleaseFocusMgr();
    fFocusMgr = manager;
    fFocusMgr->HandleNotification(this, kNotifyAttachWindow, 1);
}

void VWindow::Close() {
    // Before the children are deleted, so that the manager lets go of the focused frame while it
    // still exists.
    if (fFocusMgr) fFocusMgr->Deactivate();
    VView::Close();
}

void VWindow::IdleTree(bool secondary) {
    // The window system may have moved or sized the window meanwhile.
    if (fWindowRef) {
        const mac::Rect b = mac::GetWindowBounds(fWindowRef);
        if (b.left != GetX() || b.top != GetY() || b.right - b.left != GetWidth() || b.bottom - b.top != GetHeight())
            UpdateGlobalOrigin(false);
    }
    // The secondary pass, which MouseMoved runs during a drag, leaves the focus alone.
    if (!secondary && IsActive()) fFocusMgr->EnsureFocus();
    VView::IdleTree(secondary);
}

// Notifications ------------------------------------------------------------------

bool VWindow::Notify(VFrame* sender, int32_t code, intptr_t param) {
    // Codes in this range go to the focus manager without reaching the switch, so a code added
    // between the two ends becomes the manager's as well.
    if (code >= kNotifyGetFocusMgr && code <= kNotifyLostFocus)
        return fFocusMgr ? fFocusMgr->HandleNotification(sender, code, param) : false;
    switch (code) {
        case kNotifyFrameGone:
            // The frame is going away; a pointer kept here would be used at the next mouse move.
            if (sender == fHoverFrame) fHoverFrame = nullptr;
            return fFocusMgr ? fFocusMgr->HandleNotification(sender, code, param) : false;
        case kNotifyDeactivateForModal:
            LoseFocus(nullptr);
            // LoseFocus returns early when the window has no focus, so the children are told
            // separately to make sure they all draw as inactive.
            PropagateWindowActive(false);
            VFrame::Invalidate(kRedrawNow);
            // Only the low byte of param counts: 0x0101 gives true, 0x0100 false.
            return (param & 0xFF) != 0;
        case kNotifyActivateAfterModal:
            PropagateWindowActive(true);
            Activate();
            VFrame::Invalidate(kRedrawNow);
            return (param & 0xFF) != 0;
        case kNotifyIsWindowActive: return IsActive();
        case kNotifyFrameUnderMouse:
            if (param) *reinterpret_cast<void**>(param) = fHoverFrame;
            return true;
        case kNotifyDrawSizeBox:
            if (IsResizable()) DrawSizeBox(reinterpret_cast<VPainter*>(param));
            return true;
        default:
            // Codes the window does not know climb to the owner with the original sender; without
            // an owner the answer is false.
            if (fOwner) return fOwner->Notify(sender, code, param);
            return false;
    }
}

void VWindow::DrawSizeBox(VPainter* painter) {
    // A painter is borrowed only when the caller brought none, and only then given back below. If
    // the window's painter is already in use, GetPainter gives null and nothing is drawn.
    VPainter* own = painter ? nullptr : GetPainter();
    VPainter* p = painter ? painter : own;
    if (!p) return;
    VRegion saved;
    p->GetClipRegion(saved);
    int32_t ox = 0, oy = 0;
    p->GetOrigin(&ox, &oy);
    // Cancels the origin in force, for example 30, 20 by pushing -30, -20, so that the box is
    // placed from the window's corner whichever frame asked for it.
    p->PushOrigin(-ox, -oy);
    p->SetClipRect(VRect(0, 0, GetWidth(), GetHeight()), true);
    // An outline only: the look handlers draw the grip itself.
    p->SetPenColor(kSizeBoxColor);
    p->FrameRect(GetWidth() - kSizeBoxSize, GetHeight() - kSizeBoxSize, kSizeBoxSize, kSizeBoxSize);
    p->PopOrigin();
    p->SetClipRegion(saved, false);
    if (own) ReleasePainter();
}

// Input --------------------------------------------------------------------------

VFrame* VWindow::HitTest(const VPoint& p) {
    if (!IsVisible()) return nullptr;
    const auto& children = Children();
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        VFrame* child = *it;
        if (!child->IsVisible()) continue;
        // UpdateGlobalOrigin sets a window's own origin to 0, 0, so a child window is placed by
        // its frame position and other children by their origin in this window.
        int32_t x = 0, y = 0;
        if (child->IsWindow())
            child->GetFramePosition(&x, &y);
        else
            child->GetWindowOrigin(&x, &y);
        if (VFrame* hit = child->HitTest(VPoint(p.GetX() - x, p.GetY() - y))) return hit;
    }
    return VFrame::HitTest(p);
}

bool VWindow::DispatchClick(VClic* click) {
    // Only a press is checked; the release that follows goes through to the children.
    if (click && fClickGuardsFocus && !click->IsReleased()) {
        if (VFrame* focused = fFocusMgr->GetFocused()) {
            int32_t fx = 0, fy = 0;
            focused->GetWindowOrigin(&fx, &fy);
            // The far edges are outside: a focused frame at 10 with a width of 50 covers 10 to 59.
            // A frame in another native window never counts as inside.
            const bool inside = focused->GetNativeWindow() == fNativeWindow && click->GetX() >= fx &&
                                click->GetX() < fx + focused->GetWidth() && click->GetY() >= fy &&
                                click->GetY() < fy + focused->GetHeight();
            // The click is swallowed, as if handled, when the focused frame refuses to give up the
            // focus.
            if (!inside && !focused->CanResignFocus()) return true;
        }
    }
    return VView::DispatchClick(click);
}

void VWindow::DispatchWheel(VClic* click) {
    // Only a child takes the wheel; the window itself does not.
    if (click) WheelToChild(click);
}

void VWindow::MouseMoved(VClic* click) {
    if (!click) return;
    // While the button is down, the frame last hovered over gets the drag even if the pointer has
    // left it, provided it asks for such moves.
    if (!click->IsReleased() && fHoverFrame && fHoverFrame->WantsDragMoves()) {
        VClic moved(*click);
        VPoint last(fLastMouseX, fLastMouseY);
        int32_t hx = 0, hy = 0;
        fHoverFrame->GetWindowOrigin(&hx, &hy);
        // The drag carries the position stored by the previous call, turned into the frame's
        // coordinates, not the one that has just come in.
        moved.Set(last.GetX() - hx, last.GetY() - hy);
        IdleTree(true);
        // Tested again, because the idle pass may have destroyed the frame; Notify then clears
        // fHoverFrame.
        if (fHoverFrame) fHoverFrame->DispatchMouseDragged(&moved);
        int32_t mx = 0, my = 0;
        // Idle work and the drag handler may have taken a while, so the pointer is read afresh
        // before looking for the frame under it.
        GetMouseLocation(&mx, &my);
        click->Set(mx, my);
    }
    fLastMouseX = click->GetX();
    fLastMouseY = click->GetY();
    VFrame* found = nullptr;
    if (click->GetX() >= 0 && click->GetX() <= GetWidth() && click->GetY() >= 0 && click->GetY() <= GetHeight())
        found = FindFrameAt(*click, false);
    if (!found) {
        if (fHoverFrame) fHoverFrame->MouseLeave();
        fHoverFrame = nullptr;
        return;
    }
    int32_t fx = 0, fy = 0;
    found->GetWindowOrigin(&fx, &fy);
    VClic local(*click);
    local.Set(click->GetX() - fx, click->GetY() - fy);
    if (found == fHoverFrame) {
        found->MouseOver(&local, false);
        return;
    }
    if (fHoverFrame) fHoverFrame->MouseLeave();
    // Stored before MouseOver runs: if the handler destroys the frame, Notify can clear the
    // pointer, and nothing here sets it again. The true below marks the first call after entering.
    fHoverFrame = found;
    found->MouseOver(&local, true);
}

VCommand* VWindow::FindCommand(int32_t commandId) { return fOwner ? fOwner->FindCommand(commandId) : nullptr; }

// Leaves the old task before joining the new one, so SetTask keeps the window listening to one
// task at most; null just detaches it.
void VWindow::SetTask(VTask_Root* task) {
    if (task == fTask) return;
    if (fTask) fTask->RemoveListener(this);
    fTask = task;
    if (fTask) fTask->AddListener(this);
}

// Painting -----------------------------------------------------------------------

VPainter* VWindow::GetPainter() {
    // One painter at a time: a nested request gets null, which callers must expect. A painter
    // received must be given back with ReleasePainter, or the window gives out no more.
    if (fPainterUses > 0 || !fWindowRef) return nullptr;
    mac::GrafPort* saved = mac::GetPort();
    // The device context is taken from the current port, so the window's port is made current for
    // the moment and the caller's put back.
    if (mac::GrafPort* port = mac::GetWindowPort(fWindowRef)) mac::SetPort(port);
    // A painter per use, over the port's context as it is now.
    fPainter = new VScreenPainter(gdi::GetPortDeviceContext());
    mac::SetPort(saved);
    if (!fPainter) return nullptr;
    if (GetLook() != kParentLook) fPainter->SetLook(GetLook());
    ++fPainterUses;
    return fPainter;
}

void VWindow::ReleasePainter() {
    if (fPainterUses <= 0 || !fPainter) return;
    // The order matters: end buffering while the painter exists, delete the painter, then release
    // the context it drew on.
    fPainter->EndBuffering();
    delete fPainter;
    fPainter = nullptr;
    mac::GrafPort* saved = mac::GetPort();
    // The release works on the current port as well, so it must be the same one as in GetPainter.
    if (mac::GrafPort* port = mac::GetWindowPort(fWindowRef)) mac::SetPort(port);
    gdi::ReleasePortDeviceContext();
    mac::SetPort(saved);
    --fPainterUses;
}

void VWindow::InvalidateNative(uint32_t, const VRect* rect, bool validate) {
    if (!fWindowRef) return;
    // Used as it stands when no rectangle is given. Otherwise note the order top, left, bottom,
    // right: x 10, y 20, width 30, height 40 becomes 20, 10, 60, 40.
    const mac::Rect whole = mac::GetWindowPortRect(fWindowRef);
    mac::Rect r = whole;
    if (rect)
        r = mac::Rect{int16_t(rect->GetY()), int16_t(rect->GetX()), int16_t(rect->GetY() + rect->GetHeight()),
                      int16_t(rect->GetX() + rect->GetWidth())};
    if (validate)
        mac::ValidRect(fWindowRef, r);
    else
        mac::InvalRect(fWindowRef, r);
}

void VWindow::InvalidateNativeRegion(uint32_t nativeWindow, const VRegion* region, bool validate) {
    if (!region) {
        InvalidateNative(nativeWindow, nullptr, validate);
        return;
    }
    // The layer takes rectangles: the region's bounds stand for it.
    const VRect bounds(region->GetX(), region->GetY(), region->GetWidth(), region->GetHeight());
    InvalidateNative(nativeWindow, &bounds, validate);
}

// Zoom and drag ------------------------------------------------------------------

void VWindow::ToggleZoom() {
    if (fZoomed) {
        const mac::Rect b = fUserBounds;
        const bool shown = IsShown();
        // The native window is hidden directly, so that moving and sizing do not show as two
        // steps. SetVisible would also drop the focus and activate the window again.
        if (fWindowRef) mac::HideWindow(fWindowRef);
        SetPosition(b.left, b.top, true);
        SetSize(b.right - b.left, b.bottom - b.top, true);
        if (shown && fWindowRef) mac::ShowWindow(fWindowRef);
        fZoomed = false;
        return;
    }
    // Kept before anything moves, as the place to return to at the next toggle.
    fUserBounds = mac::Rect{int16_t(GetY()), int16_t(GetX()), int16_t(GetY() + GetHeight()),
                            int16_t(GetX() + GetWidth())};
    VRect area(0, 0, 0, 0);
    if (VSystem* system = VSystem::Get()) system->GetMainClientRect(area);
    // Without a system object, or with an empty client area, the whole screen is filled instead.
    if (area.GetWidth() <= 0 || area.GetHeight() <= 0) {
        int32_t width = 0, height = 0;
        mac::GetScreenSize(&width, &height);
        area = VRect(0, 0, width, height);
    }
    const int32_t left = area.GetX() + kZoomMargin;
    // Positions mean the content, so the title bar needs room above it. With a menu bar of 20 and
    // an area of 1000 by 700 at 0, 0, a titled window gets top 20 + 0 + 10 + 20 = 50, left 10,
    // right 990 and bottom 690, a size of 980 by 640.
    const int32_t top = mac::MenuBarHeight() + area.GetY() + kZoomMargin + (HasTitleBar() ? kZoomTitleBar : 0);
    const int32_t right = area.GetX() + area.GetWidth() - kZoomMargin;
    const int32_t bottom = area.GetY() + area.GetHeight() - kZoomMargin;
    const bool shown = IsShown();
    if (fWindowRef) mac::HideWindow(fWindowRef);
    SetPosition(left, top, true);
    SetSize(right - left, bottom - top, true);
    if (shown && fWindowRef) mac::ShowWindow(fWindowRef);
    fZoomed = true;
}

int32_t DragWindowOutlineFrom(mac::WindowRef window, mac::Point start) {
    int32_t width = 0, height = 0;
    mac::GetScreenSize(&width, &height);
    // The desktop below the menu bar.
    const mac::Rect desk{int16_t(mac::MenuBarHeight()), 0, int16_t(height), int16_t(width)};
    return mac::DragWindowOutline(window, start, desk, GetEngineCallbacks().yield);
}

void VWindow::DragWindow() {
    // With Control held, the window is dragged without being activated.
    if (!IsVirtualKeyDown(kVkControl)) Activate();
    if (!fWindowRef) return;
    int32_t x = 0, y = 0;
    mac::GetMousePosition(&x, &y);
    const int32_t offset = DragWindowOutlineFrom(fWindowRef, mac::Point{int16_t(y), int16_t(x)});
    // Zero means the window was not moved, and the special value that it was dropped outside. The
    // window is checked again because it may have gone during the drag.
    if (offset == 0 || offset == mac::kDragOutsideOffset || !mac::IsWindow(fWindowRef)) return;
    // The offset packs the horizontal move in the low 16 bits and the vertical in the high 16,
    // both signed: 0xFFFB000A means 10 to the right and 5 up.
    SetPosition(GetX() + int16_t(offset & 0xFFFF), GetY() + int16_t(uint32_t(offset) >> 16), true);
}

// The toolbox's frame-border hook ------------------------------------------------

namespace {

void FrameBordersOf(const VWindow& window, int32_t* left, int32_t* top, int32_t* right, int32_t* bottom) {
    // The hook passes 32-bit pointers and the window fills 16-bit ones, so the values go through
    // locals. Null pointers are skipped.
    int16_t l = 0, t = 0, r = 0, b = 0;
    window.GetFrameInsets(&l, &t, &r, &b);
    if (left) *left = l;
    if (top) *top = t;
    if (right) *right = r;
    if (bottom) *bottom = b;
}

}  // namespace

void InstallWindowObjects() {
    // Static, so that the table whose address is handed over outlives this call.
    static UiHooks hooks;
    // Starts from the hooks in force, so that only the frame-border entry changes and those
    // installed earlier stay.
    hooks = GetUiHooks();
    hooks.getFrameBorders = &FrameBordersOf;
    InstallUiHooks(&hooks);
}
