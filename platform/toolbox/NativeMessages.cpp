// The native message queue and its least converter (see NativeMessages.h).
#include "platform/toolbox/NativeMessages.h"

#include <algorithm>
#include <deque>
#include <mutex>

#include "platform/toolbox/MacRoman.h"
#include "platform/toolbox/WindowSystem.h"

namespace mac {

namespace {

// Keeps one mutex-guarded state: a bounded message queue, an optional converter and the text being
// composed. A posted message is queued and also run through the converter, whose event record, if
// it makes one, goes on to PostEventRecord. Composition changes are written to the state first and
// then announced as IME messages along the same posting path. The lock is released before
// converters, event posting and hooks run, since the mutex is not recursive and they may call back
// in.
struct NativeState {
    std::mutex lock;
    std::deque<NativeMessage> queue;
    NativeEventConverter converter = nullptr;
    bool composing = false;
    Composition composition;
};

NativeState& Native() {
    static NativeState state;
    return state;
}

// The characters the keys without one give in a key-down event record.
int16_t CharacterOfKey(uint32_t virtualKey) {
    switch (virtualKey) {
        case 0x21: return 0x0B;  // page up
        case 0x22: return 0x0C;  // page down
        case 0x23: return 0x04;  // end
        case 0x24: return 0x01;  // home
        case 0x25: return 0x1C;  // left
        case 0x26: return 0x1E;  // up
        case 0x27: return 0x1D;  // right
        case 0x28: return 0x1F;  // down
        case 0x2E: return 0x7F;  // delete
        default: return -1;
    }
}

}  // namespace

// The casts through uint16_t keep a negative x from spreading its sign over y: (-1, 2) packs to
// 0x0002FFFF.
int32_t PackClientPoint(int16_t x, int16_t y) { return int32_t(uint32_t(uint16_t(x)) | (uint32_t(uint16_t(y)) << 16)); }

bool LeastNativeEventConverter(const NativeMessage& m, EventRecord* event) {
    *event = EventRecord{};
    event->when = m.time;
    event->whereH = m.h;
    event->whereV = m.v;
    event->modifiers = CurrentModifiers();
    switch (m.message) {
        case kWmLButtonDown:
        case kWmLButtonDblClk:
            event->what = kMouseDown;
            event->modifiers = uint16_t(event->modifiers & ~kButtonUp);
            return true;
        case kWmRButtonDown:
        case kWmRButtonDblClk:
            // The second button is a control-click.
            event->what = kMouseDown;
            event->modifiers = uint16_t((event->modifiers & ~kButtonUp) | kControlKey);
            return true;
        case kWmLButtonUp:
        case kWmRButtonUp:
            event->what = kMouseUp;
            if (m.message == kWmRButtonUp) event->modifiers |= kControlKey;
            return true;
        case kWmChar:
        case kWmSysChar: {
            const int16_t c = UnicodeToMacRoman(char32_t(m.wParam));
            if (c < 0) return false;
            event->what = kKeyDown;
            // The character goes in the low byte and the scan code in the next: character 0x41
            // with scan code 0x1E gives 0x1E41.
            event->message = uint32_t(uint8_t(c)) | ((uint32_t(m.lParam >> kKeyScanCodeShift) & 0xFF) << 8);
            return true;
        }
        case kWmKeyDown:
        case kWmSysKeyDown: {
            const int16_t c = CharacterOfKey(m.wParam);
            // A key outside the table makes no event here; its text arrives as a separate
            // character message, and converting both would type it twice.
            if (c < 0) return false;
            // The flag says the key was already down, so this message is a repeat.
            event->what = (m.lParam & kKeyPreviousStateFlag) ? kAutoKey : kKeyDown;
            event->message = uint32_t(c) | ((uint32_t(m.lParam >> kKeyScanCodeShift) & 0xFF) << 8);
            return true;
        }
        case kWmKeyUp:
        case kWmSysKeyUp:
            event->what = kKeyUp;
            event->message = (uint32_t(m.lParam >> kKeyScanCodeShift) & 0xFF) << 8;
            return true;
        default:
            return false;
    }
}

void PostNativeMessage(const NativeMessage& message) {
    NativeEventConverter converter = nullptr;
    {
        NativeState& s = Native();
        std::lock_guard guard(s.lock);
        // A full queue loses its oldest message, so the newest is always kept. The event made from
        // a dropped message was posted earlier and is unaffected.
        if (s.queue.size() >= kNativeQueueCapacity) s.queue.pop_front();
        s.queue.push_back(message);
        converter = s.converter ? s.converter : &LeastNativeEventConverter;
    }
    EventRecord event;
    if (converter(message, &event)) PostEventRecord(event);
}

bool PeekNativeMessage(NativeMessage* message, bool remove) {
    NativeState& s = Native();
    std::lock_guard guard(s.lock);
    if (s.queue.empty()) return false;
    // A null message with remove set just discards the front entry.
    if (message) *message = s.queue.front();
    if (remove) s.queue.pop_front();
    return true;
}

void SetNativeEventConverter(NativeEventConverter converter) {
    NativeState& s = Native();
    std::lock_guard guard(s.lock);
    s.converter = converter;
}

NativeEventConverter GetNativeEventConverter() {
    NativeState& s = Native();
    std::lock_guard guard(s.lock);
    return s.converter;
}

namespace {

void PostImeMessage(uint32_t window, uint32_t message, int32_t lParam) {
    NativeMessage m;
    m.window = window;
    m.message = message;
    m.lParam = lParam;
    m.time = TickCount();
    PostNativeMessage(m);
}

}  // namespace

bool GetComposition(Composition* out) {
    NativeState& s = Native();
    std::lock_guard guard(s.lock);
    if (!s.composing) return false;
    if (out) *out = s.composition;
    return true;
}

void UpdateComposition(uint32_t window, std::u32string_view text, int32_t cursor, int32_t selectionLength) {
    bool started = false;
    bool ended = false;
    {
        NativeState& s = Native();
        std::lock_guard guard(s.lock);
        if (text.empty()) {
            if (!s.composing) return;
            // The ending goes to the window that was composing, whatever the caller passed, so it
            // must be read before the reset below.
            window = s.composition.window;
            s.composing = false;
            s.composition = Composition{};
            ended = true;
        } else {
            started = !s.composing;
            s.composing = true;
            const auto length = int32_t(std::min<size_t>(text.size(), 0x7FFFFFFF));
            s.composition.window = window;
            s.composition.text.assign(text);
            // The cursor is clamped first because the selection's limit depends on it: with 5
            // characters, cursor 9 and selection 3 become 5 and 0.
            s.composition.cursor = std::clamp(cursor, 0, length);
            s.composition.selectionLength = std::clamp(selectionLength, 0, length - s.composition.cursor);
        }
    }
    if (ended) {
        PostImeMessage(window, kWmImeComposition, 0);
        PostImeMessage(window, kWmImeEndComposition, 0);
        return;
    }
    if (started) PostImeMessage(window, kWmImeStartComposition, 0);
    PostImeMessage(window, kWmImeComposition, kGcsCompStr | kGcsCursorPos);
}

// Clears the composition before announcing the result, so a converter that asks GetComposition
// during that message is told there is none. Answers false and posts nothing when no text is being
// composed.
bool BeginCompositionResult(uint32_t window) {
    {
        NativeState& s = Native();
        std::lock_guard guard(s.lock);
        if (!s.composing) return false;
        s.composing = false;
        s.composition = Composition{};
    }
    PostImeMessage(window, kWmImeComposition, kGcsResultStr);
    return true;
}

void EndCompositionResult(uint32_t window) { PostImeMessage(window, kWmImeEndComposition, 0); }

// Works from a copy, because BeginCompositionResult wipes the stored text. For "ab" the queue
// receives the result message, a, b, then the end message, and the hook runs last.
void CompleteComposition() {
    Composition composed;
    if (!GetComposition(&composed)) return;
    BeginCompositionResult(composed.window);
    for (const char32_t c : composed.text) {
        NativeMessage m;
        m.window = composed.window;
        m.message = kWmChar;
        m.wParam = uint32_t(c);
        m.lParam = 1;
        m.time = TickCount();
        PostNativeMessage(m);
    }
    EndCompositionResult(composed.window);
    if (GetWindowSystemHooks().compositionCompleted) GetWindowSystemHooks().compositionCompleted();
}

// Drops a running composition silently: no end message is posted. Later messages go through
// LeastNativeEventConverter until another converter is set.
void ResetNativeMessages() {
    NativeState& s = Native();
    std::lock_guard guard(s.lock);
    s.queue.clear();
    s.converter = nullptr;
    s.composing = false;
    s.composition = Composition{};
}

}  // namespace mac
