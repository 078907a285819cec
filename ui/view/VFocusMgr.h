// The keyboard focus of a window (or of windows that share it): which frame
// holds it, the tab chain, the frames told of every change, and the routing
// of key strokes to the focused frame. Frames reach it only through their
// focus notifications (-2000 to -1989, -999), which the window hands over.
#pragma once

#include <cstdint>
#include <vector>

#include "toolbox/objects/VObject.h"

class VFrame;
class VKeySwitch;
class VWindow;

// Answers of key handling.
inline constexpr int32_t kKeyHandled = 0;
inline constexpr int32_t kKeyLeaveForward = 2;
inline constexpr int32_t kKeyLeaveBackward = 3;
inline constexpr uint16_t kTabKeyCode = 9;

class VFocusMgr : public VObject {
public:
    explicit VFocusMgr(VWindow* window);
    ~VFocusMgr() override;
    VFocusMgr(const VFocusMgr&) = delete;
    VFocusMgr& operator=(const VFocusMgr&) = delete;

    // False for a code it does not know.
    bool HandleNotification(VFrame* sender, int32_t code, intptr_t param);
    // Sharing: the manager whose chains this one takes over (-1999).
    bool TakeOver(VFocusMgr* sender);
    void Activate();
    void Deactivate();
    void EnsureFocus();
    // Shift-Tab walks the chain backward.
    void TabToNext(bool backward);
    int32_t HandleKey(VKeySwitch* key, bool allowTab);
    void KeyUpFocused();
    void EventHookFocused();
    bool CanFocusLeave() const;
    void BroadcastFocusChange(VFrame* oldFocus, VFrame* newFocus);
    static VFocusMgr* GetCurrent();

    VWindow* GetWindow() const { return fWindow; }
    VFrame* GetFocused() const { return fFocused; }
    VFrame* GetDefaultFocus() const { return fDefaultFocus; }
    int32_t GetAttachCount() const { return fAttachCount; }
    const std::vector<VFrame*>& GetTabChain() const { return fTabChain; }
    const std::vector<VFrame*>& GetListeners() const { return fListeners; }

private:
    void MoveFocus(VFrame* to);
    void RemoveListener(VFrame* frame);

    VWindow* fWindow;
    int32_t fAttachCount = 1;
    int32_t fBroadcastDepth = 0;
    VFrame* fFocused = nullptr;
    VFrame* fDefaultFocus = nullptr;
    std::vector<VFrame*> fTabChain;
    std::vector<VFrame*> fListeners;
    std::vector<VFrame*> fPendingRemovals;
};
