// The task loop's frame operations over the toolkit's windows: a task's
// listeners are the roots of view trees, and the loop's clicks, keys,
// updates and idle time go down their trees.
#include "ui/tasks/TaskFramesUi.h"

#include "engine/objects/EngineBinding.h"
#include "engine/objects/TaskFrames.h"
#include "platform/toolbox/SystemLayer.h"
#include "platform/toolbox/WindowTracking.h"
#include "toolbox/strings/VString.h"
#include "ui/base/VClic.h"
#include "ui/base/VKeySwitch.h"
#include "ui/graphics/VPainter.h"
#include "ui/view/VTip.h"
#include "ui/view/VWindow.h"

namespace {

VWindow* AsWindow(VObject* object) { return dynamic_cast<VWindow*>(object); }

VObject* TaskFrameOfWindow(mac::WindowRef window) {
    return window ? VWindow::FindWindowFor(mac::GetWindowSystemHandle(window)) : nullptr;
}

mac::WindowRef TaskFrameWindow(VObject* frame) {
    VWindow* w = AsWindow(frame);
    return w ? w->GetWindowRef() : 0;
}

bool TaskFrameVisible(VObject* frame) {
    VWindow* w = AsWindow(frame);
    return w && w->IsShown();
}

void TaskFrameTitle(VObject* frame, VString& out) {
    if (VWindow* w = AsWindow(frame)) w->GetNativeTitle(out);
}

// After clicks and updates the whole tree idles; on null events its
// secondary idle only.
void TaskFrameIdleRefresh(VObject* frame, bool full) {
    if (VWindow* w = AsWindow(frame)) w->IdleTree(!full);
}

// The window follows the mouse itself (its hover frame and drags).
VObject* TaskFrameCanFocus(VObject* frame, const mac::EventRecord&) { return AsWindow(frame); }

bool TaskFrameTracksMouse(VObject* frame) {
    VWindow* w = AsWindow(frame);
    return w && w->TracksMouse();
}

// The loop has made the point local to the window already; the button is
// down.
void TaskFrameMouseDrag(VObject* frame, const mac::EventRecord& event) {
    VWindow* w = AsWindow(frame);
    if (!w) return;
    VClic click(&event, w->GetWindowRef());
    click.Set(event.whereH, event.whereV);
    click.SetDown(true);
    w->MouseMoved(&click);
}

void TaskFrameOrigin(VObject* frame, int32_t* x, int32_t* y) {
    if (VWindow* w = AsWindow(frame)) w->GetFramePosition(x, y);
}

void TaskFrameMouseMove(VObject* frame, const mac::EventRecord& event) {
    VWindow* w = AsWindow(frame);
    if (!w) return;
    VClic click(&event, w->GetWindowRef());
    w->MouseMoved(&click);
}

void TaskFrameMouse(VObject* frame, const mac::EventRecord& event) {
    VWindow* w = AsWindow(frame);
    if (!w) return;
    VClic click(&event, w->GetWindowRef());
    if (event.what == mac::kMouseDown) click.ComputeClickCount();
    w->DispatchClick(&click);
}

bool TaskFrameActive(VObject* frame) {
    VWindow* w = AsWindow(frame);
    return w && w->IsActive();
}

void TaskFrameActivate(VObject* frame) {
    VWindow* w = AsWindow(frame);
    if (!w) return;
    if (w->GetWindowRef()) mac::SelectWindow(w->GetWindowRef());
    w->Activate();
}

void TaskFrameSetSize(VObject* frame, int16_t width, int16_t height, bool redraw) {
    VWindow* w = AsWindow(frame);
    if (!w) return;
    // A wrapped window is sized by its owner and re-read by the view.
    if (w->WrapsExisting() && w->GetWindowRef()) mac::SizeWindow(w->GetWindowRef(), width, height, redraw);
    w->SetSize(width, height, redraw);
}

void TaskFrameNotify(VObject* frame, VObject*, int32_t code, int32_t value) {
    if (VWindow* w = AsWindow(frame)) w->Notify(nullptr, code, value);
}

void TaskFrameZoom(VObject* frame) {
    if (VWindow* w = AsWindow(frame)) w->ToggleZoom();
}

// Keys go to the window's focus manager: the focused frame's key chain,
// then Tab and Shift-Tab between the stops.
void TaskFrameKey(VObject* frame, const mac::EventRecord& event) {
    VWindow* w = AsWindow(frame);
    if (!w) return;
    VKeySwitch key(&event, event.what == mac::kAutoKey);
    w->KeyDown(&key);
}

void TaskFrameWheel(VObject* frame, const mac::EventRecord& event) {
    VWindow* w = AsWindow(frame);
    if (!w) return;
    VClic click(&event, w->GetWindowRef());
    w->DispatchWheel(&click);
}

void TaskFrameRedraw(VObject* frame, int32_t) {
    VWindow* w = AsWindow(frame);
    if (!w) return;
    VPainter* painter = w->GetPainter();
    if (!painter) return;
    w->Redraw(painter);
    w->ReleasePainter();
}

// The outline follows the mouse from the press while the button is down;
// the window then moves by the drag, its title bar's grip kept under the
// pointer, and its view re-reads it.
void TaskWindowDrag(mac::WindowRef window, const mac::EventRecord& event) {
    if (!mac::IsWindow(window)) return;
    const int32_t offset = DragWindowOutlineFrom(window, mac::Point{event.whereV, event.whereH});
    if (offset == 0 || offset == mac::kDragOutsideOffset || !mac::IsWindow(window)) return;
    const mac::Rect bounds = mac::GetWindowBounds(window);
    mac::MoveWindow(window, int16_t(bounds.left + int16_t(offset & 0xFFFF)),
                    int16_t(bounds.top + int16_t(uint32_t(offset) >> 16)), false);
    if (VWindow* w = VWindow::FindWindowFor(mac::GetWindowSystemHandle(window))) w->UpdateGlobalOrigin(false);
}

void TaskHideTip() {
    if (auto* tip = dynamic_cast<VTip*>(GetLayerTip())) tip->Hide();
}

}  // namespace

void InstallTaskFrames() {
    TaskFrameOps ops;
    ops.frameOfWindow = &TaskFrameOfWindow;
    ops.toolboxWindow = &TaskFrameWindow;
    ops.isVisible = &TaskFrameVisible;
    ops.getTitle = &TaskFrameTitle;
    ops.idleRefresh = &TaskFrameIdleRefresh;
    ops.canFocus = &TaskFrameCanFocus;
    ops.tracksMouse = &TaskFrameTracksMouse;
    ops.getWindowOrigin = &TaskFrameOrigin;
    ops.mouseDrag = &TaskFrameMouseDrag;
    ops.mouseMoveInWindow = &TaskFrameMouseMove;
    ops.handleMouseEvent = &TaskFrameMouse;
    ops.isActive = &TaskFrameActive;
    ops.activate = &TaskFrameActivate;
    ops.setSize = &TaskFrameSetSize;
    ops.notify = &TaskFrameNotify;
    ops.zoom = &TaskFrameZoom;
    ops.handleKey = &TaskFrameKey;
    ops.wheel = &TaskFrameWheel;
    ops.redraw = &TaskFrameRedraw;
    ops.dragWindow = &TaskWindowDrag;
    ops.hideTip = &TaskHideTip;
    SetTaskFrameOps(ops);
}
