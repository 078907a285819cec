// A node of the toolkit's view tree: a rectangle inside a parent view, with
// its geometry in local, parent, window and screen coordinates, visibility
// and focus flags, a look, a cursor and a title. Drawing, invalidation, hit
// testing and the routing of clicks, wheel turns and keys travel through its
// virtual operations; requests only an ancestor can answer (a painter, the
// native window, the focus manager, a command) ask the parent, and what an
// ancestor may want to know goes up as a notification (Notify).
#pragma once

#include <cstdint>
#include <memory>

#include "platform/toolbox/Windows.h"
#include "ui/graphics/VFrameGeometry.h"
#include "ui/graphics/VShape.h"

class VClic;
class VCommand;
class VDragDropDragger;
class VDragDropProperties;
class VFocusMgr;
class VKeySwitch;
class VLookHandler;
class VPainter;
class VRegion;
class VResourceFile;
class VString;
class VView;
class VWindow;

// Redraw modes of the setters.
inline constexpr int32_t kRedrawNone = 0;
inline constexpr int32_t kRedrawInvalidate = 1;
inline constexpr int32_t kRedrawNow = 2;
inline constexpr int32_t kRedrawByAncestor = 3;

// Answers of key handling.
inline constexpr int32_t kKeyNotHandled = 1;

// Notification codes of the toolkit (Notify).
inline constexpr int32_t kNotifyGetFocusMgr = -2000;
inline constexpr int32_t kNotifyShareFocusMgr = -1999;
inline constexpr int32_t kNotifyAttachWindow = -1998;
inline constexpr int32_t kNotifyCountWindows = -1997;
inline constexpr int32_t kNotifyTabStop = -1996;
inline constexpr int32_t kNotifyFocusListener = -1995;
inline constexpr int32_t kNotifyMakeDefaultFocus = -1994;
inline constexpr int32_t kNotifyGetDefaultFocus = -1993;
inline constexpr int32_t kNotifyTakeFocus = -1992;
inline constexpr int32_t kNotifyGetFocusedFrame = -1991;
inline constexpr int32_t kNotifyActivated = -1990;
inline constexpr int32_t kNotifyLostFocus = -1989;
inline constexpr int32_t kNotifyFrameGone = -999;
inline constexpr int32_t kNotifyDeactivateForModal = -998;
inline constexpr int32_t kNotifyActivateAfterModal = -997;
inline constexpr int32_t kNotifyIsWindowActive = -995;
inline constexpr int32_t kNotifyFrameUnderMouse = -984;
inline constexpr int32_t kNotifyDrawSizeBox = -973;
inline constexpr int32_t kNotifyWheelBegin = -972;
inline constexpr int32_t kNotifyWheelVertical = -988;
inline constexpr int32_t kNotifyWheelHorizontal = -989;
inline constexpr int32_t kNotifyWheelEnd = -971;

// The look that means "the parent's".
inline constexpr int16_t kParentLook = -2;
// Pixels a wheel notch scrolls; frames this high or less ignore the wheel.
inline constexpr int32_t kWheelStepPixels = 48;
inline constexpr int32_t kWheelMinimumHeight = 5;
// The longest face name of an input-method composition, its NUL aside.
inline constexpr int32_t kCompositionFaceLength = 31;

class VFrame : public VFrameGeometry {
public:
    VFrame(VView* parent, const VRect* bounds);
    ~VFrame() override;
    VFrame(const VFrame&) = delete;
    VFrame& operator=(const VFrame&) = delete;

    // Geometry.
    virtual void SetPosition(int32_t x, int32_t y, bool redraw);
    virtual void SetSize(int32_t width, int32_t height, bool redraw);
    virtual void UpdateGlobalOrigin(bool parentScrolled);
    virtual bool ContainsLocalPoint(const VPoint& p) const;
    // p in the parent's coordinates.
    virtual bool ContainsPoint(const VPoint& p) const;
    virtual uint32_t GetFrameKind() const { return 0; }
    virtual bool IsView() const { return false; }

    // Drawing and invalidation.
    virtual void Draw(VPainter* painter);
    virtual void Invalidate(int32_t mode);
    virtual void RefreshRect(int32_t x, int32_t y, int32_t width, int32_t height, int32_t mode);
    virtual void InvalidateWindowRect(const VRect& r);
    virtual void InvalidateChild(VFrame* child);

    // Title, visibility, activity.
    virtual void SetTitleC(const char* text);
    virtual void SetTitle(const VString& text);
    virtual void SetTitleP(const uint8_t* text);
    virtual VString* GetTitle() const { return fTitle.get(); }
    virtual void SetVisible(bool visible);
    virtual bool IsVisible() const { return fVisible && !fHiddenByParent; }
    virtual void SetTransparent(bool transparent) { fTransparent = transparent; }
    virtual bool IsActive() const;

    // Input.
    virtual bool MouseDown(VClic* click);
    virtual bool ContextualMouseDown(VClic* click);
    virtual void MouseWheel(VClic* click);
    virtual int32_t KeyDown(VKeySwitch* key);
    virtual void FocusedEventHook() {}

    // Focus.
    virtual void LoseFocus(VFrame* newFocus);
    virtual void Activate();
    virtual void FocusChanged(VFrame* oldFocus, VFrame* newFocus);
    virtual void SetFocusListener(bool listening);
    virtual bool CanResignFocus() { return true; }
    virtual bool IsTabStop() const { return fVisible && fTabStop && !fHiddenByParent; }
    virtual bool TakeFocus();

    // Notifications go up the parent chain; false at the top.
    virtual bool Notify(VFrame* sender, int32_t code, intptr_t param);
    virtual void Idle(bool secondary);
    virtual void SetWindowActive(bool active);
    virtual void MouseOver(VClic* click, bool entering);
    virtual void MouseEnter(VClic* click);
    virtual void MouseMove(VClic* click);
    virtual void MouseLeave() {}
    virtual int32_t GetCursorAt(VClic* click);
    virtual int32_t GetCursorId() const { return fCursorId; }
    virtual void SetCursorId(int32_t id) { fCursorId = id; }
    // Headless there is no input context: the face is kept (at most 31
    // bytes) with the point, and nothing else happens.
    // Moves the frame's pixels by (dx, dy) in its window; uncovered becomes
    // what must be drawn again (local). A move of the whole width or height,
    // or a frame partly covered by others, moves nothing: all of it is
    // uncovered.
    virtual void Scroll(int32_t dx, int32_t dy, VRegion* uncovered);
    // A text menu of the string list popped up at (x, y) from the frame's
    // screen origin, in the look the frame's painter has; answers the item
    // chosen, 0 when none was (always so headless).
    virtual int16_t ShowPopupMenu(VResourceFile* file, int16_t stringListId, int32_t x, int32_t y, bool smallFont);
    virtual void SetImeComposition(const VString* face, int16_t pointSize, bool bold, bool italic, int32_t x,
                                   int32_t y);

    // Hit testing, in local coordinates.
    virtual VFrame* HitTest(const VPoint& p);
    virtual bool WantsDragMoves() const { return false; }
    virtual void MouseDragged(VClic*) {}
    virtual VFrame* FindFrameAt(const VPoint& p, bool focusableOnly);
    // Drop targets. A frame is one when it is shown, has drag-and-drop
    // properties of some kind and accepts the drag at a point of its
    // bounds widened by the properties' margins (x - first, y - second,
    // width + third, height + fourth); views ask their children first.
    virtual VFrame* FindDropTarget(VDragDropDragger* drag, const VPoint& p);
    virtual bool AcceptsDrop(VDragDropDragger* drag, const VPoint& p);
    // The drag entering, leaving or moving within (kDragEnter ...), and the
    // drop: nothing here, the targets that take drops fill them in.
    virtual void DragTrack(VDragDropDragger*, const VPoint&, int32_t /*phase*/, intptr_t /*param*/) {}
    virtual void DropHook(VDragDropDragger*, const VPoint&, intptr_t /*param*/) {}
    // Null: the frame takes part in no drag and drop.
    virtual VDragDropProperties* GetDragDropProperties() { return nullptr; }
    virtual VWindow* GetWindow();
    virtual void SetTabStop(bool tabStop);
    virtual VFocusMgr* GetFocusMgr();
    virtual void MakeDefaultFocus();
    virtual VFrame* GetDefaultFocus();
    virtual VFrame* GetFocusedFrame();
    virtual void Close();
    virtual void SetAcceptsFocus(bool accepts) { fAcceptsFocus = accepts; }
    virtual bool AcceptsFocus() const { return fAcceptsFocus; }
    virtual void PropagateWindowActive(bool active) { SetWindowActive(active); }
    virtual void Redraw(VPainter* painter);
    virtual void IdleTree(bool secondary) { Idle(secondary); }
    virtual bool DispatchClick(VClic* click);
    virtual void DispatchWheel(VClic* click) { MouseWheel(click); }
    virtual VObject* FindPanelById(int32_t id);
    virtual VCommand* FindCommand(int32_t commandId);
    virtual VFrame* Clone(VView* newParent, int32_t flags);
    virtual void CopySettingsFrom(VView* parent, VFrame* source, int32_t flags);
    virtual bool AcceptsScrapType(uint32_t) const { return false; }
    virtual int32_t GetEditState() const { return 0; }
    virtual bool CanCopy() const { return false; }
    virtual void GetHelpText(VString& out);
    virtual void GetHelpText2(VString& out);
    virtual bool MouseUp(VClic*) { return false; }
    virtual bool ContextualMouseUp(VClic*) { return false; }
    virtual void KeyUp() {}
    virtual void DispatchMouseDragged(VClic* click) { MouseDragged(click); }
    // In window coordinates; empty when nothing of the frame can be seen.
    void GetVisibleRegion(VRegion& out) const override;
    // The parent's painter with this frame's look and its origin moved to
    // the frame; null when none can be had. Each success is paired with
    // ReleasePainter.
    virtual VPainter* GetPainter();
    virtual void ReleasePainter();
    virtual mac::WindowRef GetWindowRef();
    // Its window's port.
    mac::GrafPort* GetPort() override;
    // The native window's system handle; 0 without one.
    virtual uint32_t GetNativeWindow();
    virtual void SetLook(int16_t lookId) { fLookId = lookId; }
    virtual void SetParent(VView* parent);
    virtual void AttachToParent(VView* parent);
    virtual void SetHiddenByParent(bool hidden) { fHiddenByParent = hidden; }
    virtual bool HasScrollOrigin() const { return false; }
    virtual bool IsControl() const { return false; }
    virtual bool IsWindow() const { return false; }
    virtual bool IsClosing() const { return fClosing; }
    virtual void SetDisplayed(bool displayed) { fDisplayed = displayed; }
    // At the top of the chain (the window) the area is marked invalid or
    // valid in the native window; rect null: the whole window.
    virtual void InvalidateNative(uint32_t nativeWindow, const VRect* rect, bool validate);

    // VFrameGeometry.
    void GetFramePosition(int32_t* x, int32_t* y) const override;
    void GetFrameSize(int32_t* width, int32_t* height) const override;
    void GetWindowOrigin(int32_t* x, int32_t* y) const override;
    bool IsScrolledView() const override { return HasScrollOrigin(); }

    // Non-virtual geometry.
    VView* GetParent() const { return fParent; }
    int32_t GetX() const { return fX; }
    int32_t GetY() const { return fY; }
    int32_t GetWidth() const { return fWidth; }
    int32_t GetHeight() const { return fHeight; }
    VRect GetBounds() const { return VRect(fX, fY, fWidth, fHeight); }
    // The frame's top-left corner on the screen.
    void GetScreenOrigin(int32_t* x, int32_t* y);
    // Local coordinates of this frame to those of other (null: the screen).
    void ConvertPointTo(VFrame* other, VPoint& p);
    void ConvertRectTo(VFrame* other, VRect& r);
    bool Overlaps(const VFrame* other) const;
    bool IsParentOf(const VFrame* frame, bool directOnly) const;
    void GetMouseLocation(int32_t* x, int32_t* y);
    // The first look set up the chain (the top frame's when none is).
    int16_t GetEffectiveLook() const;
    int16_t GetLook() const { return fLookId; }
    // The painter module's look of the effective id (ids 1 to 7 have their
    // own, any other the default); null before the module is set up.
    VLookHandler* GetEffectiveLookHandler() const;
    // A standard element over area (null: the whole frame).
    void DrawThemeElement(VPainter* painter, int32_t kind, int32_t state, const VString* title, const VRect* area,
                          intptr_t flags);

    // Commands found through FindCommand; nothing, or the neutral answer,
    // without one.
    void SetCommandEnabled(int32_t id, bool enabled, int32_t redraw);
    bool IsCommandEnabled(int32_t id);
    void SetCommandName(int32_t id, const VString& name, int32_t redraw);
    void GetCommandName(VString& out, int32_t id);
    void SetCommandLong(int32_t id, int32_t value, int32_t redraw);
    int32_t GetCommandLong(int32_t id);
    void SetCommandText(int32_t id, const VString& text, int32_t redraw);
    void GetCommandValueText(VString& out, int32_t id);
    const VString* GetCommandNameRef(int32_t id);
    // Keys: this frame's KeyDown, then the next handler's chain while unhandled.
    int32_t HandleKeyChain(VKeySwitch* key);
    void SetNextKeyHandler(VFrame* next) { fNextKeyHandler = next; }
    // -1 when b lies lower (or, level, further right), 1 the other way, 0 equal.
    static int32_t CompareByPosition(const VFrame* const* a, const VFrame* const* b);

    bool IsFocused() const { return fFocused; }
    void SetFocused(bool focused) { fFocused = focused; }
    bool IsHiddenByParent() const { return fHiddenByParent; }
    bool IsShown() const { return fVisible; }
    bool IsDisplayed() const { return fDisplayed; }
    bool IsTransparent() const { return fTransparent; }
    bool GetTabStopFlag() const { return fTabStop; }
    uint32_t GetUserValue() const { return fUserValue; }
    void SetUserValue(uint32_t value) { fUserValue = value; }
    bool GetRedrawMark() const { return fRedrawMark; }
    void SetRedrawMark(bool mark) { fRedrawMark = mark; }
    void GetCompositionPoint(int32_t* x, int32_t* y) const {
        if (x) *x = fCompositionX;
        if (y) *y = fCompositionY;
    }
    const char* GetCompositionFace() const { return fCompositionFace; }

protected:
    // The painter a GetPainter of this chain gave out; the window answers.
    virtual VPainter* GetPainterInUse();
    // The query codes (-2000, -1993, -1991): the answer comes back through
    // the parameter, which starts null.
    void* Query(int32_t code);
    void SetWindowOriginFields(int32_t x, int32_t y) {
        fWindowX = x;
        fWindowY = y;
    }

private:
    void EnsureTitle();
    void TitleChanged();

    int32_t fCompositionX = -1;
    int32_t fCompositionY = -1;
    VView* fParent;
    int32_t fX = 0;
    int32_t fY = 0;
    int32_t fWidth = 0;
    int32_t fHeight = 0;
    int32_t fWindowX = 0;
    int32_t fWindowY = 0;
    bool fVisible = true;
    bool fDisplayed = true;
    bool fHiddenByParent = false;
    bool fRedrawMark = false;
    bool fTransparent = false;
    bool fTabStop = false;
    bool fFocused = false;
    bool fAcceptsFocus = true;
    bool fClosing = false;
    int16_t fLookId = kParentLook;
    uint32_t fUserValue = 0;
    int32_t fCursorId = 0;
    std::unique_ptr<VString> fTitle;
    VFrame* fNextKeyHandler = nullptr;
    char fCompositionFace[kCompositionFaceLength + 1] = {};
};
