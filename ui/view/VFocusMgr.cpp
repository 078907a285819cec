// Focus, tab chains, focus listeners and key routing.
#include "ui/view/VFocusMgr.h"

#include <algorithm>

#include "platform/toolbox/QuickDrawText.h"
#include "platform/toolbox/Windows.h"
#include "ui/base/VKeySwitch.h"
#include "ui/view/VFrame.h"

namespace {

VFocusMgr*& CurrentManager() {
    static VFocusMgr* current = nullptr;
    return current;
}

bool Contains(const std::vector<VFrame*>& list, const VFrame* frame) {
    return std::find(list.begin(), list.end(), frame) != list.end();
}

void AddOnce(std::vector<VFrame*>& list, VFrame* frame) {
    if (frame && !Contains(list, frame)) list.push_back(frame);
}

void Remove(std::vector<VFrame*>& list, const VFrame* frame) {
    list.erase(std::remove(list.begin(), list.end(), frame), list.end());
}

// Makes the frame's window port current while it lives.
class FramePort {
public:
    explicit FramePort(VFrame* frame) : fSaved(mac::GetPort()) {
        if (const mac::WindowRef window = frame->GetWindowRef())
            if (mac::GrafPort* port = mac::GetWindowPort(window)) mac::SetPort(port);
    }
    ~FramePort() { mac::SetPort(fSaved); }
    FramePort(const FramePort&) = delete;
    FramePort& operator=(const FramePort&) = delete;

private:
    mac::GrafPort* fSaved;
};

}  // namespace

VFocusMgr::VFocusMgr(VWindow* window) : fWindow(window) {}

VFocusMgr::~VFocusMgr() {
    if (CurrentManager() == this) CurrentManager() = nullptr;
}

VFocusMgr* VFocusMgr::GetCurrent() { return CurrentManager(); }

void VFocusMgr::RemoveListener(VFrame* frame) {
    if (fBroadcastDepth > 0)
        AddOnce(fPendingRemovals, frame);
    else
        Remove(fListeners, frame);
}

bool VFocusMgr::TakeOver(VFocusMgr* sender) {
    if (!sender || sender == this) return true;
    for (VFrame* frame : sender->fTabChain) AddOnce(fTabChain, frame);
    for (VFrame* frame : sender->fListeners) AddOnce(fListeners, frame);
    sender->fTabChain.clear();
    sender->fListeners.clear();
    return true;
}

bool VFocusMgr::HandleNotification(VFrame* sender, int32_t code, intptr_t param) {
    switch (code) {
        case kNotifyGetFocusMgr:
            if (param) *reinterpret_cast<void**>(param) = this;
            return true;
        case kNotifyShareFocusMgr:
            // The sender of a takeover is a manager, not a frame: the window
            // that shares managers calls TakeOver with it.
            return true;
        case kNotifyAttachWindow:
            fAttachCount += param ? 1 : -1;
            return true;
        case kNotifyCountWindows:
            if (param) *reinterpret_cast<int32_t*>(param) = fAttachCount;
            return true;
        case kNotifyTabStop:
            if (param)
                AddOnce(fTabChain, sender);
            else
                Remove(fTabChain, sender);
            return true;
        case kNotifyFocusListener:
            if (param)
                AddOnce(fListeners, sender);
            else
                RemoveListener(sender);
            return true;
        case kNotifyMakeDefaultFocus:
            fDefaultFocus = sender;
            return true;
        case kNotifyGetDefaultFocus:
            if (param) *reinterpret_cast<void**>(param) = fDefaultFocus;
            return true;
        case kNotifyTakeFocus: {
            if (sender == fFocused) return false;
            if (fFocused && !fFocused->CanResignFocus()) return false;
            MoveFocus(sender);
            return true;
        }
        case kNotifyGetFocusedFrame:
            if (param) *reinterpret_cast<void**>(param) = fFocused;
            return true;
        case kNotifyActivated:
            if (fFocused && fFocused != sender) {
                VFrame* old = fFocused;
                BroadcastFocusChange(old, sender);
                fFocused = sender;
                old->LoseFocus(sender);
            }
            CurrentManager() = this;
            fFocused = sender;
            return true;
        case kNotifyLostFocus:
            if (sender && sender == fFocused) {
                BroadcastFocusChange(sender, nullptr);
                fFocused = nullptr;
            }
            return true;
        case kNotifyFrameGone:
            if (sender && sender == fFocused) {
                BroadcastFocusChange(sender, nullptr);
                fFocused = nullptr;
            }
            if (sender == fDefaultFocus) fDefaultFocus = nullptr;
            Remove(fTabChain, sender);
            RemoveListener(sender);
            return true;
        default:
            return false;
    }
}

void VFocusMgr::BroadcastFocusChange(VFrame* oldFocus, VFrame* newFocus) {
    if (!fListeners.empty()) {
        ++fBroadcastDepth;
        // By index: a listener may join while told; one that left is skipped.
        for (size_t i = 0; i < fListeners.size(); ++i) {
            VFrame* listener = fListeners[i];
            if (!Contains(fPendingRemovals, listener)) listener->FocusChanged(oldFocus, newFocus);
        }
        --fBroadcastDepth;
    }
    if (fBroadcastDepth == 0 && !fPendingRemovals.empty()) {
        for (VFrame* frame : fPendingRemovals) Remove(fListeners, frame);
        fPendingRemovals.clear();
    }
}

void VFocusMgr::MoveFocus(VFrame* to) {
    if (to == fFocused) return;
    VFrame* old = fFocused;
    BroadcastFocusChange(old, to);
    // Moved first, so that the -1989 the old frame sends finds it no longer
    // focused and tells the listeners nothing more.
    fFocused = to;
    if (old) old->LoseFocus(to);
    if (to) to->Activate();
}

void VFocusMgr::Activate() {
    CurrentManager() = this;
    if (!fFocused && fDefaultFocus) {
        BroadcastFocusChange(nullptr, fDefaultFocus);
        fDefaultFocus->Activate();
    }
}

void VFocusMgr::Deactivate() {
    if (CurrentManager() == this) CurrentManager() = nullptr;
    if (VFrame* focused = fFocused) {
        BroadcastFocusChange(focused, nullptr);
        fFocused = nullptr;
        focused->LoseFocus(nullptr);
    }
}

void VFocusMgr::EnsureFocus() {
    if (fFocused) return;
    if (fDefaultFocus) {
        BroadcastFocusChange(nullptr, fDefaultFocus);
        fDefaultFocus->Activate();
    } else {
        TabToNext(false);
    }
}

void VFocusMgr::TabToNext(bool backward) {
    if (fFocused) {
        if (!fFocused->CanResignFocus()) return;
        void* answer = nullptr;
        fFocused->Notify(fFocused, kNotifyGetFocusMgr, reinterpret_cast<intptr_t>(&answer));
        auto* nested = static_cast<VFocusMgr*>(answer);
        if (nested && nested != this) {
            nested->TabToNext(backward);
            return;
        }
    }
    const int32_t count = int32_t(fTabChain.size());
    VFrame* result = nullptr;
    if (count > 0) {
        const auto at = std::find(fTabChain.begin(), fTabChain.end(), fFocused);
        const int32_t start = at == fTabChain.end() ? (backward ? count : -1) : int32_t(at - fTabChain.begin());
        const int32_t step = backward ? -1 : 1;
        for (int32_t i = start + step; i >= 0 && i < count && !result; i += step)
            if (fTabChain[size_t(i)]->IsTabStop()) result = fTabChain[size_t(i)];
        // Wrap: from the other end of the chain, the focused frame included.
        for (int32_t i = backward ? count - 1 : 0; i >= 0 && i < count && !result; i += step)
            if (fTabChain[size_t(i)]->IsTabStop()) result = fTabChain[size_t(i)];
    }
    MoveFocus(result);
}

int32_t VFocusMgr::HandleKey(VKeySwitch* key, bool allowTab) {
    if (!key) return kKeyNotHandled;
    if (VFrame* focused = fFocused) {
        FramePort port(focused);
        const int32_t answer = focused->HandleKeyChain(key);
        if (answer != kKeyNotHandled) return answer;
    }
    if (key->GetKeyCode() != kTabKeyCode) return kKeyNotHandled;
    const bool shift = key->IsShift();
    if (allowTab) {
        VFrame* before = fFocused;
        TabToNext(shift);
        return fFocused != before ? kKeyHandled : kKeyNotHandled;
    }
    if (!CanFocusLeave()) return kKeyNotHandled;
    Deactivate();
    return shift ? kKeyLeaveBackward : kKeyLeaveForward;
}

void VFocusMgr::KeyUpFocused() {
    VFrame* focused = fFocused;
    if (!focused || !focused->GetWindowRef()) return;
    FramePort port(focused);
    focused->KeyUp();
}

void VFocusMgr::EventHookFocused() {
    if (fFocused) fFocused->FocusedEventHook();
}

bool VFocusMgr::CanFocusLeave() const { return !fFocused || fFocused->CanResignFocus(); }
