// The root view of a tree, bound to one window of the toolbox layer: it
// turns the tree's requests into window operations (move, size, show, hide,
// title, invalidation), owns the window's one painter, tracks the frame
// under the mouse, answers the window-level notifications and holds the
// window's focus manager. It either creates its window (from an engine
// window type) or wraps an existing one, which it then never moves, sizes or
// disposes but re-reads.
#pragma once

#include <cstdint>

#include "platform/toolbox/Windows.h"
#include "ui/view/VView.h"

class VFocusMgr;
class VTask_Root;

// Engine window types.
inline constexpr int32_t kWindowTypeModal = 1;
inline constexpr int32_t kWindowTypeMovableModal = 2;
inline constexpr int32_t kWindowTypePlain = 3;
inline constexpr int32_t kWindowTypeShadowed = 4;
inline constexpr int32_t kWindowTypeDocument = 5;
inline constexpr int32_t kWindowTypeTitledResizable = 6;
// The layer's definition of type 6: a titled, resizable window.
inline constexpr int16_t kTitledResizableDefinition = 720;
// The size box's corner, from the window's bottom-right.
inline constexpr int32_t kSizeBoxSize = 16;

struct WindowBoxes {
    bool closeBox = false;
    bool sizeBox = false;
    bool zoomBox = false;
    bool titleBar = false;
};

class VWindow : public VView {
public:
    // Wraps an existing toolbox window.
    VWindow(VFrame* owner, mac::WindowRef window);
    // Creates a hidden window of the type, for a task or for an owner frame.
    VWindow(VTask_Root* task, int32_t type, bool sizeBox, bool zoomBox, bool closeBox);
    VWindow(VFrame* owner, int32_t type, bool sizeBox, bool zoomBox, bool closeBox);
    ~VWindow() override;

    // The definition id of a type and the boxes it gets.
    static int16_t DefinitionOfType(int32_t type, bool sizeBox, bool zoomBox, bool closeBox, WindowBoxes* boxes);
    // The first live window wrapping the native window (the newest wrapper).
    static VWindow* FindWindowFor(uint32_t nativeWindow);
    // Gives a layer event to the window it concerns: presses, releases and
    // wheel turns to the window under the point, with the point made local;
    // keys to the front window's focused frame (Tab moving the focus).
    // False when no toolkit window took it.
    static bool DispatchLayerEvent(const mac::EventRecord& event);

    void SetPosition(int32_t x, int32_t y, bool redraw) override;
    void SetSize(int32_t width, int32_t height, bool redraw) override;
    void UpdateGlobalOrigin(bool parentScrolled) override;
    void Draw(VPainter*) override {}
    void RefreshRect(int32_t, int32_t, int32_t, int32_t, int32_t) override {}
    void SetTitle(const VString& text) override;
    void SetVisible(bool visible) override;
    bool IsActive() const override;
    int32_t KeyDown(VKeySwitch* key) override;
    void LoseFocus(VFrame* newFocus) override;
    void Activate() override;
    bool Notify(VFrame* sender, int32_t code, intptr_t param) override;
    VFrame* HitTest(const VPoint& p) override;
    VWindow* GetWindow() override { return this; }
    void SetTabStop(bool tabStop) override;
    VFocusMgr* GetFocusMgr() override { return fFocusMgr; }
    void Close() override;
    void IdleTree(bool secondary) override;
    bool DispatchClick(VClic* click) override;
    void DispatchWheel(VClic* click) override;
    VCommand* FindCommand(int32_t commandId) override;
    VPainter* GetPainter() override;
    void ReleasePainter() override;
    mac::WindowRef GetWindowRef() override { return fWindowRef; }
    uint32_t GetNativeWindow() override { return fNativeWindow; }
    bool IsWindow() const override { return true; }
    void InvalidateNative(uint32_t nativeWindow, const VRect* rect, bool validate) override;

    virtual void ToggleZoom();
    virtual bool CanZoom() const { return true; }
    // click in window coordinates.
    virtual void MouseMoved(VClic* click);
    // Whether moves with the button down go to the frame under the mouse
    // as drags.
    virtual bool TracksMouse() const { return fHoverFrame && fHoverFrame->WantsDragMoves(); }
    // Shares another manager: it takes over this one's chains.
    virtual void SetFocusMgr(VFocusMgr* manager);

    void SetTask(VTask_Root* task);
    VTask_Root* GetTask() const { return fTask; }
    void ForgetOwner(VFrame* owner) {
        if (fOwner == owner) fOwner = nullptr;
    }
    // The window's title as the native window has it.
    void GetNativeTitle(VString& out) const;
    void GetFrameInsets(int16_t* left, int16_t* top, int16_t* right, int16_t* bottom) const;
    bool HasCloseBox() const { return fBoxes.closeBox; }
    bool IsResizable() const { return fBoxes.sizeBox; }
    bool HasZoomBox() const { return fBoxes.zoomBox; }
    bool HasTitleBar() const { return fBoxes.titleBar; }
    bool IsZoomed() const { return fZoomed; }
    bool WrapsExisting() const { return fWrapsExisting; }
    int32_t GetWindowType() const { return fWindowType; }
    VFrame* GetHoverFrame() const { return fHoverFrame; }
    void SetClickGuardsFocus(bool on) { fClickGuardsFocus = on; }
    // Drags the window's outline while the button is down, yielding to the
    // other processes on each pass; ends on the release (the window moves by
    // the drag) or a lost capture (it stays).
    void DragWindow();
    void InvalidateNativeRegion(uint32_t nativeWindow, const VRegion* region, bool validate);

protected:
    VPainter* GetPainterInUse() override { return fPainterUses > 0 ? fPainter : nullptr; }

private:
    // The window's hold on its focus manager ends: the last window using it
    // deletes it, another detaches from it.
    void ReleaseFocusMgr();
    void CreateNativeWindow(int32_t type, bool sizeBox, bool zoomBox, bool closeBox);
    void ReadBoxesFromWindow();
    void Register();
    void Unregister();
    // Draws the size box with painter (null: the window's own); -973.
    void DrawSizeBox(VPainter* painter);

    VTask_Root* fTask = nullptr;
    VFrame* fOwner = nullptr;
    VPainter* fPainter = nullptr;
    int16_t fPainterUses = 0;
    WindowBoxes fBoxes;
    bool fZoomed = false;
    bool fClickGuardsFocus = true;
    bool fWrapsExisting = false;
    mac::WindowRef fWindowRef = 0;
    uint32_t fNativeWindow = 0;
    int32_t fWindowType = 0;
    mac::Rect fUserBounds{};
    int16_t fInsets[4] = {};  // left, right, top, bottom
    VFrame* fHoverFrame = nullptr;
    int32_t fLastMouseX = 0;
    int32_t fLastMouseY = 0;
    VFocusMgr* fFocusMgr = nullptr;
    VWindow* fNewerWrapper = nullptr;
    VWindow* fOlderWrapper = nullptr;
};

// The layer's outline drag of a window from start (global), within the
// desktop below the menu bar, yielding to the scheduler (see
// mac::DragWindowOutline).
int32_t DragWindowOutlineFrom(mac::WindowRef window, mac::Point start);

// Puts the windows' frame borders behind the toolbox's hook table (after
// InstallUiObjects, whose table it extends).
void InstallWindowObjects();
