// A window frame in least form: the frame of one headless window of the
// layer, with the operations the engine's task loop calls on the frames a
// task listens to. Each is virtual so that a panel or tool window can take
// it over; the base answers as a plain window does. A frame registers as
// its window's frame while it lives (VWindowFrame::FromWindow).
#pragma once

#include <cstdint>

#include "platform/toolbox/Windows.h"
#include "ui/graphics/VFrameGeometry.h"

class VDrawingContext;
class VKeyEvent;
class VMouseEvent;
class VString;

class VWindowFrame : public VFrameGeometry {
public:
    explicit VWindowFrame(mac::WindowRef window);
    ~VWindowFrame() override;
    VWindowFrame(const VWindowFrame&) = delete;
    VWindowFrame& operator=(const VWindowFrame&) = delete;

    // The frame of a window, null when none.
    static VWindowFrame* FromWindow(mac::WindowRef window);

    mac::WindowRef GetToolboxWindow() const { return fWindow; }
    // Whether the frame is meant to be shown (its window may be hidden for a
    // while, as floating windows are while the application is behind).
    bool IsVisible() const { return fVisible; }
    void SetVisible(bool visible) { fVisible = visible; }
    void GetTitle(VString& out) const;
    // The frame of a window is its whole content: at (0, 0) of the window,
    // its bounds those of the content on the screen.
    void GetFramePosition(int32_t* x, int32_t* y) const override;
    void GetFrameSize(int32_t* width, int32_t* height) const override;
    void GetWindowOrigin(int32_t* x, int32_t* y) const override;
    // The content's visible area, empty while the window is hidden.
    void GetVisibleRegion(VRegion& out) const override;
    // The frame's top-left corner on the screen.
    void GetScreenOrigin(int32_t* x, int32_t* y) const;
    bool IsActive() const;

    virtual void IdleRefresh(bool full);
    // The frame that takes the event: this one.
    virtual VWindowFrame* CanFocus(const VMouseEvent& event, bool flag);
    virtual bool TracksMouse() const { return false; }
    virtual void MouseDrag(const VMouseEvent& event);
    virtual void MouseMoveInWindow(const VMouseEvent& event);
    virtual void HandleMouseEvent(const VMouseEvent& event);
    // Brings the window to the front, focused.
    virtual void Activate();
    virtual void SetSize(int16_t width, int16_t height, bool redraw);
    // code kCloseBoxClicked (-994): the close box was clicked; the base
    // leaves the window open.
    virtual void Notify(VObject* sender, int32_t code, int32_t value);
    virtual void Zoom();
    virtual bool HandleKey(const VKeyEvent& event);
    virtual void Redraw(VDrawingContext& context);

    // The context a redraw goes to, while it lasts.
    void AttachContext(VDrawingContext* context) { fContext = context; }
    void DetachContext() { fContext = nullptr; }
    VDrawingContext* GetContext() const { return fContext; }

private:
    mac::WindowRef fWindow;
    bool fVisible;
    VDrawingContext* fContext = nullptr;
};
