// Window-system input to native messages (see InputTranslator.h).
#include "platform/display/InputTranslator.h"

#include <algorithm>
#include <string>

#include "platform/display/KeyMap.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/NativeMessages.h"
#include "platform/toolbox/SystemLayer.h"

namespace display {

namespace {

// The characters a key gives without text from the input method.
int32_t CharacterOfKey(uint8_t virtualKey) {
    // The answer -1 leaves the character to the control-letter case in KeyDown or to the input
    // method's text, which arrives through Text.
    switch (virtualKey) {
        case kVkReturn: return 0x0D;
        case kVkBack: return 0x08;
        case kVkTab: return 0x09;
        case kVkEscape: return 0x1B;
        default: return -1;
    }
}

// Decodes one UTF-8 sequence at `at`; malformed bytes give U+FFFD.
char32_t NextCodePoint(std::string_view text, size_t* at) {
    // Plain char may be signed; the cast keeps bytes from 0x80 up positive for the comparisons and
    // shifts below.
    const auto byte = [&](size_t i) { return uint8_t(text[i]); };
    const uint8_t lead = byte(*at);
    // The leading one bits give the length: 0x41 is 1, 0xC3 is 2, 0xE2 is 3, 0xF0 is 4. A stray
    // continuation byte such as 0x80, or a lead such as 0xF8, gives 0.
    size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0) {
        // Even a bad byte is consumed; the loops in Text and Editing end only because each call
        // moves forward.
        ++*at;
        return 0xFFFD;
    }
    if (*at + length > text.size()) {
        // A cut sequence: its lead and what follows of it are one character.
        ++*at;
        while (*at < text.size() && (byte(*at) & 0xC0) == 0x80) ++*at;
        return 0xFFFD;
    }
    // The mask drops the length bits of the lead. For E2 82 AC it keeps 0x2; the loop then makes
    // 0x82 and at last 0x20AC, the euro sign.
    char32_t c = length == 1 ? lead : char32_t(lead & (0x7F >> length));
    for (size_t i = 1; i < length; ++i) {
        const uint8_t next = byte(*at + i);
        // The misfit itself is not consumed but decoded by the next call: E2 41 42 gives U+FFFD,
        // then A, then B.
        if ((next & 0xC0) != 0x80) {
            *at += i;
            return 0xFFFD;
        }
        c = (c << 6) | (next & 0x3F);
    }
    *at += length;
    // Four bytes can encode values past the end of Unicode: F4 90 80 80 makes 0x110000 and becomes
    // U+FFFD.
    return c > 0x10FFFF ? char32_t(0xFFFD) : c;
}

// The time is the layer's tick count at posting, not the window system's event time; that one
// serves only to find double clicks.
void Post(uint32_t window, uint32_t message, uint32_t wParam, int32_t lParam, int64_t globalX, int64_t globalY) {
    mac::NativeMessage m;
    m.window = window;
    m.message = message;
    m.wParam = wParam;
    m.lParam = lParam;
    m.time = mac::TickCount();
    m.h = ClampCoordinate(globalX);
    m.v = ClampCoordinate(globalY);
    mac::PostNativeMessage(m);
}

// Whatever is neither left nor right counts as middle, so callers must have refused the side
// buttons already.
uint32_t ButtonBit(int button) {
    return button == kButtonLeft ? mac::kMkLButton : button == kButtonRight ? mac::kMkRButton : mac::kMkMButton;
}

uint8_t ButtonKey(int button) {
    return button == kButtonLeft ? kVkLeftButton : button == kButtonRight ? kVkRightButton : kVkMiddleButton;
}

}  // namespace

// Saturates where a bare cast would wrap: 40000 becomes 32767, not -25536.
int16_t ClampCoordinate(int64_t value) { return int16_t(std::clamp<int64_t>(value, -32768, 32767)); }

// Copies the event's snapshot over the layer's key state, so a modifier let go without a KeyUp
// here is put right by the next event that carries modifiers.
void InputTranslator::SetModifierState(const InputModifiers& mods) {
    mac::SetKeyDown(kVkShift, mods.shift);
    mac::SetKeyDown(kVkControl, mods.control);
    mac::SetKeyDown(kVkAlt, mods.alt);
    mac::SetKeyToggled(kVkCapsLock, mods.capsLock);
    mac::SetKeyToggled(kVkNumLock, mods.numLock);
}

// Held buttons come from the presses tracked here, Shift and Control from the event itself. Alt
// has no flag in this word.
uint32_t InputTranslator::ButtonFlags(const InputModifiers& mods) const {
    return buttons_ | (mods.shift ? mac::kMkShift : 0) | (mods.control ? mac::kMkControl : 0);
}

void InputTranslator::KeyDown(uint32_t window, int32_t scancode, bool repeat, const InputModifiers& mods) {
    const KeyCodes codes = KeyCodesOfScancode(scancode);
    // Must be read before SetModifierState: that call may already mark a Shift, Control or Alt
    // being pressed as down, and its first press would then look like a repeat.
    const bool wasDown = codes.virtualKey != 0 && (repeat || (mac::AsyncKeyState(codes.virtualKey) & 0x8000) != 0);
    SetModifierState(mods);
    // Kept even for an unmapped key, because Text is told of no key and builds its lParam from the
    // last press.
    lastScanCode_ = codes.scanCode;
    if (codes.virtualKey == 0) return;
    // Follows SetModifierState so that a modifier's own press counts as down even if the snapshot
    // does not show it yet.
    mac::SetKeyDown(codes.virtualKey, true);
    // The repeat count is 1 even for an automatic repeat, which shows only in the previous-state
    // flag.
    const int32_t lParam = 1 | (int32_t(codes.scanCode) << mac::kKeyScanCodeShift) |
                           (codes.extended ? mac::kKeyExtendedFlag : 0) | (wasDown ? mac::kKeyPreviousStateFlag : 0);
    // Alt without Control makes the system's forms.
    const bool system = mods.alt && !mods.control;
    int32_t x = 0, y = 0;
    mac::GetMousePosition(&x, &y);
    Post(window, system ? mac::kWmSysKeyDown : mac::kWmKeyDown, codes.virtualKey, lParam, x, y);
    int32_t character = CharacterOfKey(codes.virtualKey);
    // Control with a letter gives its control character, as no text comes.
    if (character < 0 && mods.control && !mods.alt && codes.virtualKey >= 'A' && codes.virtualKey <= 'Z')
        character = codes.virtualKey - 'A' + 1;
    // Control with C posts 3 ('C' - 'A' + 1). A plain C still has -1 here and posts nothing, as
    // its character comes through Text.
    if (character >= 0) Post(window, system ? mac::kWmSysChar : mac::kWmChar, uint32_t(character), lParam, x, y);
}

void InputTranslator::KeyUp(uint32_t window, int32_t scancode, const InputModifiers& mods) {
    SetModifierState(mods);
    const KeyCodes codes = KeyCodesOfScancode(scancode);
    if (codes.virtualKey == 0) return;
    mac::SetKeyDown(codes.virtualKey, false);
    // Put together unsigned because the top bit, the mark of a release, lies outside the positive
    // range of int32_t. A release carries the previous-state flag whatever the tracked state was.
    const int32_t lParam = int32_t(1u | (uint32_t(codes.scanCode) << mac::kKeyScanCodeShift) |
                                   (codes.extended ? uint32_t(mac::kKeyExtendedFlag) : 0u) |
                                   uint32_t(mac::kKeyPreviousStateFlag) | 0x80000000u);
    int32_t x = 0, y = 0;
    mac::GetMousePosition(&x, &y);
    // The form follows the modifiers at the release: a key pressed with Alt but let go after it
    // gets a system key down and a plain key up.
    Post(window, mods.alt && !mods.control ? mac::kWmSysKeyUp : mac::kWmKeyUp, codes.virtualKey, lParam, x, y);
}

void InputTranslator::Text(uint32_t window, std::string_view utf8, const InputModifiers& mods) {
    SetModifierState(mods);
    const int32_t lParam = 1 | (int32_t(lastScanCode_) << mac::kKeyScanCodeShift);
    const bool system = mods.alt && !mods.control;
    int32_t x = 0, y = 0;
    mac::GetMousePosition(&x, &y);
    // The answer decides whether EndCompositionResult is due; the characters are posted between
    // the two calls.
    const bool composed = mac::BeginCompositionResult(window);
    for (size_t at = 0; at < utf8.size();) {
        const char32_t c = NextCodePoint(utf8, &at);
        // One message carries a whole code point, also above U+FFFF, and no surrogate pair.
        Post(window, system ? mac::kWmSysChar : mac::kWmChar, uint32_t(c), lParam, x, y);
    }
    if (composed) mac::EndCompositionResult(window);
}

void InputTranslator::Editing(uint32_t window, std::string_view utf8, int32_t cursor, int32_t length) {
    std::u32string text;
    // Decoded first because cursor and length count characters, not bytes. Empty text is passed on
    // as well, since it means that the pre-edit text is gone.
    for (size_t at = 0; at < utf8.size();) text.push_back(NextCodePoint(utf8, &at));
    mac::UpdateComposition(window, text, cursor, length);
}

void InputTranslator::ButtonDown(uint32_t window, int button, int64_t globalX, int64_t globalY, int64_t clientX,
                                 int64_t clientY, uint64_t timeMs, const InputModifiers& mods) {
    // The side buttons have no messages here.
    if (button < kButtonLeft || button > kButtonRight) return;
    SetModifierState(mods);
    mac::SetMousePosition(ClampCoordinate(globalX), ClampCoordinate(globalY));
    mac::SetKeyDown(ButtonKey(button), true);
    // Set before ButtonFlags is read, so the press message shows its own button as held; ButtonUp
    // clears the bit first, so the release does not.
    buttons_ |= ButtonBit(button);
    // Sixtieths of a second to milliseconds: 30 ticks give 500. A negative setting is raised to 0
    // before the unsigned cast could make it huge.
    const uint64_t intervalMs = uint64_t(std::max(mac::DoubleClickTicks(), 0)) * 1000 / 60;
    // A press that completed a double click cannot begin another, so four quick clicks give down,
    // double, down, double. The test timeMs >= lastPressMs_ keeps the unsigned difference from
    // wrapping if time runs backwards.
    const bool twice = !lastPressWasDouble_ && lastPressButton_ == button && timeMs >= lastPressMs_ &&
                       timeMs - lastPressMs_ <= intervalMs && std::abs(globalX - lastPressX_) <= kDoubleClickSlop &&
                       std::abs(globalY - lastPressY_) <= kDoubleClickSlop;
    lastPressButton_ = button;
    lastPressMs_ = timeMs;
    lastPressX_ = globalX;
    lastPressY_ = globalY;
    lastPressWasDouble_ = twice;
    const uint32_t message = button == kButtonLeft    ? (twice ? mac::kWmLButtonDblClk : mac::kWmLButtonDown)
                             : button == kButtonRight ? (twice ? mac::kWmRButtonDblClk : mac::kWmRButtonDown)
                                                      : (twice ? mac::kWmMButtonDblClk : mac::kWmMButtonDown);
    Post(window, message, ButtonFlags(mods),
         mac::PackClientPoint(ClampCoordinate(clientX), ClampCoordinate(clientY)), globalX, globalY);
}

void InputTranslator::ButtonUp(uint32_t window, int button, int64_t globalX, int64_t globalY, int64_t clientX,
                               int64_t clientY, const InputModifiers& mods) {
    // The side buttons have no messages here.
    if (button < kButtonLeft || button > kButtonRight) return;
    SetModifierState(mods);
    mac::SetMousePosition(ClampCoordinate(globalX), ClampCoordinate(globalY));
    mac::SetKeyDown(ButtonKey(button), false);
    buttons_ &= ~ButtonBit(button);
    const uint32_t message = button == kButtonLeft    ? mac::kWmLButtonUp
                             : button == kButtonRight ? mac::kWmRButtonUp
                                                      : mac::kWmMButtonUp;
    Post(window, message, ButtonFlags(mods),
         mac::PackClientPoint(ClampCoordinate(clientX), ClampCoordinate(clientY)), globalX, globalY);
}

void InputTranslator::Wheel(uint32_t window, int32_t steps, int64_t globalX, int64_t globalY,
                            const InputModifiers& mods) {
    SetModifierState(mods);
    if (steps == 0) return;
    // Multiplied in 64 bits and then clamped, so a huge step count saturates instead of
    // overflowing or turning its direction.
    const int64_t delta = std::clamp<int64_t>(int64_t(steps) * mac::kWheelDelta, -32768, 32767);
    // The high word is the signed delta, so -120 is stored as 0xFF88; the low word holds the
    // buttons and modifier keys.
    const uint32_t wParam = (uint32_t(uint16_t(int16_t(delta))) << 16) | ButtonFlags(mods);
    // Unlike the button and motion messages, the wheel packs the global point, as Windows does.
    Post(window, mac::kWmMouseWheel, wParam, mac::PackClientPoint(ClampCoordinate(globalX), ClampCoordinate(globalY)),
         globalX, globalY);
}

void InputTranslator::Motion(uint32_t window, int64_t globalX, int64_t globalY, int64_t clientX, int64_t clientY,
                             const InputModifiers& mods) {
    SetModifierState(mods);
    // Stored as well as posted, because key and text messages carry no point of their own and read
    // this one back.
    mac::SetMousePosition(ClampCoordinate(globalX), ClampCoordinate(globalY));
    Post(window, mac::kWmMouseMove, ButtonFlags(mods),
         mac::PackClientPoint(ClampCoordinate(clientX), ClampCoordinate(clientY)), globalX, globalY);
}

}  // namespace display
