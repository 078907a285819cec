// The task loop's frame operations over the toolkit's window frames.
#include "ui/tasks/TaskFramesUi.h"

#include "engine/objects/EngineBinding.h"
#include "engine/objects/TaskFrames.h"
#include "platform/toolbox/SystemLayer.h"
#include "toolbox/strings/VString.h"
#include "ui/events/VKeyEvent.h"
#include "ui/graphics/VDrawingContext.h"
#include "ui/view/VWindowFrame.h"
#include "ui/view/VTip.h"

namespace {

VWindowFrame* AsTaskFrame(VObject* object) { return dynamic_cast<VWindowFrame*>(object); }

VObject* TaskFrameOfWindow(mac::WindowRef window) { return VWindowFrame::FromWindow(window); }

mac::WindowRef TaskFrameWindow(VObject* frame) {
    VWindowFrame* f = AsTaskFrame(frame);
    return f ? f->GetToolboxWindow() : 0;
}

bool TaskFrameVisible(VObject* frame) {
    VWindowFrame* f = AsTaskFrame(frame);
    return f && f->IsVisible();
}

void TaskFrameTitle(VObject* frame, VString& out) {
    if (VWindowFrame* f = AsTaskFrame(frame)) f->GetTitle(out);
}

void TaskFrameIdleRefresh(VObject* frame, bool full) {
    if (VWindowFrame* f = AsTaskFrame(frame)) f->IdleRefresh(full);
}

VObject* TaskFrameCanFocus(VObject* frame, const mac::EventRecord& event) {
    VWindowFrame* f = AsTaskFrame(frame);
    if (!f) return nullptr;
    const VMouseEvent mouse(event, f->GetToolboxWindow());
    return f->CanFocus(mouse, false);
}

bool TaskFrameTracksMouse(VObject* frame) {
    VWindowFrame* f = AsTaskFrame(frame);
    return f && f->TracksMouse();
}

void TaskFrameOrigin(VObject* frame, int32_t* x, int32_t* y) {
    if (VWindowFrame* f = AsTaskFrame(frame)) f->GetScreenOrigin(x, y);
}

void TaskFrameMouseDrag(VObject* frame, const mac::EventRecord& event) {
    // The loop has made the point local to the window already.
    if (VWindowFrame* f = AsTaskFrame(frame)) f->MouseDrag(VMouseEvent(event, 0));
}

void TaskFrameMouseMove(VObject* frame, const mac::EventRecord& event) {
    if (VWindowFrame* f = AsTaskFrame(frame)) f->MouseMoveInWindow(VMouseEvent(event, f->GetToolboxWindow()));
}

void TaskFrameMouse(VObject* frame, const mac::EventRecord& event) {
    if (VWindowFrame* f = AsTaskFrame(frame)) f->HandleMouseEvent(VMouseEvent(event, f->GetToolboxWindow()));
}

bool TaskFrameActive(VObject* frame) {
    VWindowFrame* f = AsTaskFrame(frame);
    return f && f->IsActive();
}

void TaskFrameActivate(VObject* frame) {
    if (VWindowFrame* f = AsTaskFrame(frame)) f->Activate();
}

void TaskFrameSetSize(VObject* frame, int16_t width, int16_t height, bool redraw) {
    if (VWindowFrame* f = AsTaskFrame(frame)) f->SetSize(width, height, redraw);
}

void TaskFrameNotify(VObject* frame, VObject* sender, int32_t code, int32_t value) {
    if (VWindowFrame* f = AsTaskFrame(frame)) f->Notify(sender, code, value);
}

void TaskFrameZoom(VObject* frame) {
    if (VWindowFrame* f = AsTaskFrame(frame)) f->Zoom();
}

void TaskFrameKey(VObject* frame, const mac::EventRecord& event) {
    VWindowFrame* f = AsTaskFrame(frame);
    if (!f) return;
    VKeyEvent* key = KeyEventFromRecord(event, false);
    if (!key) return;
    f->HandleKey(*key);
    delete key;
}

void TaskFrameRedraw(VObject* frame, int32_t platformInterface) {
    VWindowFrame* f = AsTaskFrame(frame);
    if (!f) return;
    VDrawingContext context(mac::GetWindowPort(f->GetToolboxWindow()), platformInterface);
    f->AttachContext(&context);
    f->Redraw(context);
    f->DetachContext();
}

// Headless, the button is up at once: the window goes where the mouse is
// now, its title bar's grip kept under the pointer.
void TaskWindowDrag(mac::WindowRef window, const mac::EventRecord& event) {
    if (!mac::IsWindow(window)) return;
    int32_t x = 0, y = 0;
    mac::GetMousePosition(&x, &y);
    const mac::Rect bounds = mac::GetWindowBounds(window);
    const int32_t h = bounds.left + (x - event.whereH);
    const int32_t v = bounds.top + (y - event.whereV);
    mac::MoveWindow(window, int16_t(h), int16_t(v), false);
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
    ops.redraw = &TaskFrameRedraw;
    ops.dragWindow = &TaskWindowDrag;
    ops.hideTip = &TaskHideTip;
    SetTaskFrameOps(ops);
}
