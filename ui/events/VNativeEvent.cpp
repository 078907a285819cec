// Window-system messages to toolbox event records (see VNativeEvent.h).
#include "ui/events/VNativeEvent.h"

#include <mutex>
#include <optional>

#include "platform/toolbox/KeyTranslation.h"
#include "platform/toolbox/MacRoman.h"
#include "platform/toolbox/Profile.h"
#include "platform/toolbox/SystemLayer.h"
#include "platform/toolbox/Windows.h"
#include "ui/base/VClic.h"
#include "ui/base/VirtualKeys.h"

namespace {

// Turns window-system messages into toolbox event records. A key press arrives as a key-down and
// often a separate character message, so ConvertLayerNativeMessage holds the key-down back until
// its character comes and passes both to ConvertNativeEvent, which picks the conversion for the
// pair. Key codes come from a table indexed by virtual key, characters from the message, the
// keyboard layout or that same table. The one waiting key-down is shared state under a lock, and
// it is posted by itself when another message other than a mouse move comes first.
constexpr uint8_t kVkKeypadDecimal = 110;
constexpr uint8_t kKeypadEnterCharacter = 3;
constexpr uint8_t kKeypadEnterKeyCode = 0x4C;

// Each entry is a character and a toolbox key code, indexed by virtual key. Indexes not set here
// stay {0, 0}, so key code 0 alone does not tell an empty entry from the letter A, which is {'A',
// 0x00}.
constexpr std::array<VirtualKeyEntry, 128> MakeVirtualKeyTable() {
    std::array<VirtualKeyEntry, 128> t{};
    t[8] = {8, 0x33};
    t[9] = {9, 0x30};
    t[12] = {0, 0x47};
    t[13] = {13, 0x24};
    t[16] = {0, 0x38};
    t[17] = {0, 0x37};
    t[18] = {0, 0x3A};
    t[19] = {0, 0x71};
    t[20] = {0, 0x39};
    t[27] = {27, 0x35};
    t[32] = {32, 0x31};
    t[33] = {11, 0x74};
    t[34] = {12, 0x79};
    t[35] = {4, 0x77};
    t[36] = {1, 0x73};
    t[37] = {28, 0x7B};
    t[38] = {30, 0x7E};
    t[39] = {29, 0x7C};
    t[40] = {31, 0x7D};
    t[44] = {0, 0x69};
    t[45] = {5, 0x72};
    t[46] = {127, 0x75};
    t[47] = {5, 0x72};
    // Ordered by the digit, not by the key code: index 49 is '1' with 0x12.
    constexpr uint8_t digits[10] = {0x1D, 0x12, 0x13, 0x14, 0x15, 0x17, 0x16, 0x1A, 0x1C, 0x19};
    for (int i = 0; i < 10; ++i) t[size_t(48 + i)] = {uint8_t('0' + i), digits[i]};
    constexpr uint8_t letters[26] = {0x00, 0x0B, 0x08, 0x02, 0x0E, 0x03, 0x05, 0x04, 0x22, 0x26, 0x28, 0x25, 0x2E,
                                     0x2D, 0x1F, 0x23, 0x0C, 0x0F, 0x01, 0x11, 0x20, 0x09, 0x0D, 0x07, 0x10, 0x06};
    for (int i = 0; i < 26; ++i) t[size_t(65 + i)] = {uint8_t('A' + i), letters[i]};
    t[91] = {0, 0x3B};
    t[92] = {0, 0x3C};
    constexpr uint8_t keypad[10] = {0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5B, 0x5C};
    for (int i = 0; i < 10; ++i) t[size_t(96 + i)] = {uint8_t('0' + i), keypad[i]};
    t[106] = {42, 0x43};
    t[107] = {43, 0x45};
    t[108] = {3, 0x4C};
    t[109] = {45, 0x4E};
    t[110] = {46, 0x41};
    t[111] = {47, 0x4B};
    constexpr uint8_t functions[15] = {0x7A, 0x78, 0x63, 0x76, 0x60, 0x61, 0x62, 0x64,
                                       0x65, 0x6D, 0x67, 0x6F, 0x69, 0x6B, 0x71};
    // These keys share the character 16, so only the key code tells them apart: index 112 is {16,
    // 0x7A}.
    for (int i = 0; i < 15; ++i) t[size_t(112 + i)] = {16, functions[i]};
    return t;
}

// Reads the keyboard as it is at the time of conversion. Control becomes the command key and Alt
// the option key.
uint16_t CurrentKeyModifiers() {
    uint8_t state[256] = {};
    mac::GetKeyboardState(state);
    uint16_t m = 0;
    if (IsVirtualKeyDown(kVkShift)) m |= mac::kShiftKey;
    if (IsVirtualKeyDown(kVkAlt)) m |= mac::kOptionKey;
    if (IsVirtualKeyDown(kVkControl)) m |= mac::kCommandKey;
    // Caps Lock counts by its toggle bit, not by whether the key is held down.
    if (state[kVkCapsLock] & 0x01) m |= mac::kCapsLockKey;
    return m;
}

bool IsKeyDown(uint32_t message) { return message == mac::kWmKeyDown || message == mac::kWmSysKeyDown; }
bool IsKeyUp(uint32_t message) { return message == mac::kWmKeyUp || message == mac::kWmSysKeyUp; }
bool IsChar(uint32_t message) { return message == mac::kWmChar || message == mac::kWmSysChar; }
bool IsExtended(const mac::NativeMessage& m) { return (m.lParam & mac::kKeyExtendedFlag) != 0; }

// Key code in the second byte, character in the low byte: 0x24 and 13 give 0x240D.
uint32_t KeyMessage(uint8_t keyCode, uint8_t character) { return uint32_t(keyCode) << 8 | character; }

// Sets what, message, when and where of a key record.
void FillKey(mac::EventRecord& out, uint16_t what, uint8_t character, uint8_t keyCode, const mac::NativeMessage& at,
             uint16_t modifiers) {
    out.what = what;
    out.message = KeyMessage(keyCode, character);
    out.when = mac::TickCount();
    out.whereV = at.v;
    out.whereH = at.h;
    out.modifiers = modifiers;
}

// The previous-state flag says the key was already down before this message, which makes it a
// repeat.
uint16_t KeyDownKind(const mac::NativeMessage& m) {
    return (m.lParam & mac::kKeyPreviousStateFlag) ? mac::kAutoKey : mac::kKeyDown;
}

// Step for a key-down with its character, a key-down alone (next is the
// following key-down or the key itself), and a character alone.
void ConvertKeyWithCharacter(mac::EventRecord& out, const mac::NativeMessage& m, const mac::NativeMessage& next,
                             uint16_t modifiers) {
    // Control and Alt together is how AltGr appears, so the stroke counts as an option character
    // and not as a command.
    if ((modifiers & mac::kOptionKey) && (modifiers & mac::kCommandKey)) modifiers &= uint16_t(~mac::kCommandKey);
    uint8_t character = 0, keyCode = 0;
    // The extended flag tells the keypad's Enter from the main Return key, which sends the same
    // character.
    if ((next.wParam == 13 || next.wParam == 10) && IsExtended(next)) {
        character = kKeypadEnterCharacter;
        keyCode = kKeypadEnterKeyCode;
    } else if (m.wParam >= 32 && (modifiers & mac::kCommandKey)) {
        character = uint8_t(m.wParam & 0xFFFF);
        keyCode = GetToolboxKeyCode(m.wParam);
    } else {
        ConvertKeyCharacter(char16_t(next.wParam), m.wParam, &character, &keyCode, &modifiers);
    }
    FillKey(out, KeyDownKind(m), character, keyCode, next, modifiers);
}

// No character message is at hand, so the character is worked out from the virtual key. The
// position comes from next, which may be the same message as m.
void ConvertKeyAlone(mac::EventRecord& out, const mac::NativeMessage& m, const mac::NativeMessage& next,
                     uint16_t modifiers) {
    uint8_t character = 0, keyCode = 0;
    ConvertKeyCharacter(TranslateVirtualKey(modifiers, m.wParam, m.lParam), m.wParam, &character, &keyCode, &modifiers);
    FillKey(out, KeyDownKind(m), character, keyCode, next, modifiers);
}

void ConvertButton(mac::EventRecord& out, const mac::NativeMessage& m, uint16_t modifiers) {
    // The low half of lParam is x and the high half y, both signed, so that points left of or
    // above the client area stay negative. With 0x0014000A and a client area at left 100, top 50,
    // x 10 and y 20 become h 110, v 70.
    const int16_t x = int16_t(uint16_t(uint32_t(m.lParam)));
    const int16_t y = int16_t(uint16_t(uint32_t(m.lParam) >> 16));
    mac::Point where{y, x};
    if (m.window) {
        int32_t left = 0, top = 0, width = 0, height = 0;
        if (mac::GetWindowClientArea(m.window, &left, &top, &width, &height))
            where = mac::Point{int16_t(top + y), int16_t(left + x)};
    } else {
        where = mac::Point{m.v, m.h};
    }
    // Shift and Control are taken from the message, which holds their state at the click. Alt has
    // no flag there and is read from the keyboard.
    modifiers &= uint16_t(~(mac::kShiftKey | mac::kCommandKey | mac::kOptionKey));
    if (m.wParam & mac::kMkShift) modifiers |= mac::kShiftKey;
    if (m.wParam & mac::kMkControl) modifiers |= mac::kCommandKey;
    if (IsVirtualKeyDown(kVkAlt)) modifiers |= mac::kOptionKey;
    const bool up = m.message == mac::kWmLButtonUp || m.message == mac::kWmRButtonUp;
    // A double click is also recorded as a mouse-down.
    out.what = up ? mac::kMouseUp : mac::kMouseDown;
    out.message = 0;
    out.when = mac::TickCount();
    out.whereV = where.v;
    out.whereH = where.h;
    out.modifiers = modifiers;
}

}  // namespace

const std::array<VirtualKeyEntry, 128> VirtualKeyTable = MakeVirtualKeyTable();

// Virtual keys beyond the table share the key code 127.
uint8_t GetToolboxKeyCode(uint32_t virtualKey) { return virtualKey >= 128 ? 127 : VirtualKeyTable[virtualKey].keyCode; }

char16_t TranslateVirtualKey(uint16_t modifiers, uint32_t virtualKey, int32_t keyFlags) {
    uint8_t state[256] = {};
    mac::GetKeyboardState(state);
    if (modifiers & mac::kCommandKey) {
        // Clears only the "down" bit. With Control still down the layout would give a control code
        // in place of the key's character.
        state[kVkControl] &= 0x7F;
        if (modifiers & mac::kOptionKey) state[kVkAlt] &= 0x7F;
    }
    const uint32_t scanCode = (uint32_t(keyFlags) >> mac::kKeyScanCodeShift) & 0xFF;
    uint16_t chars[2] = {0, 0};
    int32_t n = mac::ToAscii(virtualKey, scanCode, state, chars, 0);
    // A dead key: the second call clears the state it left for the next key.
    if (n == -1) n = mac::ToAscii(virtualKey, scanCode, state, chars, 0);
    // The layout's result is one Windows-1252 byte. With no single character, the table's own is
    // used below, such as 28 for virtual key 37.
    if (n == 1) return mac::Windows1252ToUnicode(uint8_t(chars[0]));
    return virtualKey < 128 ? char16_t(VirtualKeyTable[virtualKey].character) : char16_t(0);
}

// Brings a Unicode character to its Mac Roman byte and finds the key code separately from the
// virtual key. The modifiers are read and written in place, and any of the three pointers may be
// null.
void ConvertKeyCharacter(char16_t character, uint32_t virtualKey, uint8_t* outCharacter, uint8_t* outKeyCode,
                         uint16_t* modifiers) {
    int16_t mac = (character == 0x2028 || character == 0x2029) ? int16_t(13) : mac::UnicodeToMacRoman(char32_t(character));
    // A negative result means Mac Roman has no such character.
    if (mac < 0) mac = '?';
    uint8_t c = uint8_t(mac);
    const uint8_t keyCode = GetToolboxKeyCode(virtualKey);
    if (c >= 128) {
        // A character outside ASCII is reported with the option key whether or not Alt was held: é
        // becomes 0x8E plus option.
        if (modifiers) *modifiers |= mac::kOptionKey;
    } else {
        if (c == 10) c = 13;
        // The keypad's decimal key types the user's decimal separator, for instance ',' where that
        // is set; the main keyboard's '.' is left alone. The buffer has room for one character and
        // its terminator.
        if (c == '.' && virtualKey == kVkKeypadDecimal) {
            char separator[2] = {};
            mac::GetProfileString("intl", "sDecimal", "", separator, sizeof separator);
            if (separator[0] != '\0') c = uint8_t(separator[0]);
        }
    }
    if (outCharacter) *outCharacter = c;
    if (outKeyCode) *outKeyCode = keyCode;
}

// The order of the tests matters: pairs starting with a key-down come first, then a lone
// character, key-up and the left button. The modifiers, time and place are filled in before the
// tests, so they are set even when the result is false.
bool ConvertNativeEvent(mac::EventRecord& out, const mac::NativeMessage& m, const mac::NativeMessage& next) {
    out = mac::EventRecord{};
    const uint16_t modifiers = CurrentKeyModifiers();
    out.modifiers = modifiers;
    out.when = mac::TickCount();
    out.whereV = m.v;
    out.whereH = m.h;
    if (IsKeyDown(m.message) && IsChar(next.message)) {
        ConvertKeyWithCharacter(out, m, next, modifiers);
        return true;
    }
    // A caller with a single key-down passes it as both messages to get here.
    if (IsKeyDown(m.message) && IsKeyDown(next.message)) {
        ConvertKeyAlone(out, m, next, modifiers);
        return true;
    }
    if (next.message == mac::kWmSysChar) {
        uint8_t character = 0, keyCode = 0;
        uint16_t mods = modifiers;
        // A lone character has no key, so virtual key 0 is passed and its empty entry gives key
        // code 0.
        ConvertKeyCharacter(char16_t(next.wParam), 0, &character, &keyCode, &mods);
        FillKey(out, mac::kKeyDown, character, keyCode, next, mods);
        return true;
    }
    if (IsKeyUp(m.message)) {
        uint8_t character = 0, keyCode = 0;
        uint16_t mods = modifiers;
        if ((m.wParam == 13 || next.wParam == 10) && IsExtended(m)) {
            character = kKeypadEnterCharacter;
            keyCode = kKeypadEnterKeyCode;
        } else {
            ConvertKeyCharacter(TranslateVirtualKey(mods, m.wParam, m.lParam), m.wParam, &character, &keyCode, &mods);
        }
        FillKey(out, mac::kKeyUp, character, keyCode, m, mods);
        return true;
    }
    if (m.message == mac::kWmLButtonDown || m.message == mac::kWmLButtonDblClk || m.message == mac::kWmLButtonUp) {
        ConvertButton(out, m, modifiers);
        return true;
    }
    return false;
}

// Keeps the native messages beside the converted record, each in the member for its kind. The
// character message is kept only when it directly follows its key-down.
VNativeEvent::VNativeEvent(const mac::NativeMessage& message, const mac::NativeMessage& next) {
    ConvertNativeEvent(Record(), message, next);
    const uint32_t kind = message.message;
    if (kind == mac::kWmKeyDown && next.message == mac::kWmChar) {
        fChar = next;
        fKeyDown = message;
    } else if (kind == mac::kWmKeyDown && next.message == mac::kWmKeyDown) {
        fKeyDown = message;
    } else if (kind == mac::kWmKeyUp) {
        fKeyUp = message;
    } else if (kind == mac::kWmLButtonDown || kind == mac::kWmRButtonDown) {
        fButtonDown = message;
    } else if (kind == mac::kWmLButtonUp || kind == mac::kWmRButtonUp) {
        fButtonUp = message;
    } else if (kind == mac::kWmLButtonDblClk || kind == mac::kWmRButtonDblClk) {
        fDoubleClick = message;
    }
}

// The layer's converter ---------------------------------------------------------

namespace {

// The lock guards waitingKeyDown, which holds at most one key-down whose character is still
// expected.
struct ConverterState {
    std::mutex lock;
    std::optional<mac::NativeMessage> waitingKeyDown;
};

ConverterState& Converter() {
    static ConverterState state;
    return state;
}

// Whether the display sends a character message after this key-down: the
// keys with a control character, Control with a letter, and (Control off,
// or with Alt as AltGr) the keys whose translation is one printable
// character.
bool CharacterFollows(const mac::NativeMessage& m) {
    const uint32_t vk = m.wParam;
    const bool control = IsVirtualKeyDown(kVkControl), alt = IsVirtualKeyDown(kVkAlt);
    if (vk == 0x0D || vk == 0x08 || vk == 0x09 || vk == 0x1B) return true;
    // Control with anything but a letter, such as Control+1, is converted at once as a key alone.
    if (control && !alt) return vk >= 'A' && vk <= 'Z';
    uint8_t state[256] = {};
    mac::GetKeyboardState(state);
    uint16_t chars[2] = {0, 0};
    const uint32_t scanCode = (uint32_t(m.lParam) >> mac::kKeyScanCodeShift) & 0xFF;
    const int32_t n = mac::ToAscii(vk, scanCode, state, chars, 0);
    if (n == -1) {
        // The probe itself would leave the dead key's accent pending; this second call takes it
        // out again, so the next key is not changed by it.
        mac::ToAscii(vk, scanCode, state, chars, 0);
        return false;
    }
    return n == 1 && chars[0] >= 32;
}

void WheelRecord(const mac::NativeMessage& m, mac::EventRecord* event) {
    // The high half of wParam is a signed distance, so turning the other way is negative.
    const int16_t delta = int16_t(uint16_t(m.wParam >> 16));
    const int16_t notches = int16_t(delta / mac::kWheelDelta);
    *event = mac::EventRecord{};
    event->what = kWheelEvent;
    // A movement smaller than one notch still counts as one in its direction. The cast keeps the
    // count in the low 16 bits, so -1 is stored as 0xFFFF.
    event->message = uint16_t(notches != 0 ? notches : (delta > 0 ? 1 : -1));
    event->when = mac::TickCount();
    event->whereV = m.v;
    event->whereH = m.h;
    event->modifiers = CurrentKeyModifiers();
    if (m.wParam & mac::kMkShift) event->modifiers |= mac::kShiftKey;
    if (m.wParam & mac::kMkControl) event->modifiers |= mac::kCommandKey;
}

// A key-down that waited for a character in vain is posted as a key alone.
void FlushWaitingKeyDown(ConverterState& state) {
    if (!state.waitingKeyDown) return;
    const mac::NativeMessage waiting = *state.waitingKeyDown;
    state.waitingKeyDown.reset();
    mac::EventRecord record;
    ConvertNativeEvent(record, waiting, waiting);
    mac::PostEventRecord(record);
}

}  // namespace

bool ConvertLayerNativeMessage(const mac::NativeMessage& m, mac::EventRecord* event) {
    if (!event) return false;
    ConverterState& state = Converter();
    // Held until return, also while a waiting key is posted. The mutex is not recursive, so
    // nothing called from here may come back into this function.
    std::lock_guard guard(state.lock);
    if (IsChar(m.message)) {
        if (state.waitingKeyDown) {
            const mac::NativeMessage keyDown = *state.waitingKeyDown;
            state.waitingKeyDown.reset();
            // The held key-down and its character become one event.
            return ConvertNativeEvent(*event, keyDown, m);
        }
        // Text without a key (an input method's): each character alone.
        mac::NativeMessage asSystem = m;
        // The system character type selects the branch of ConvertNativeEvent that ignores the
        // first message.
        asSystem.message = mac::kWmSysChar;
        return ConvertNativeEvent(*event, mac::NativeMessage{}, asSystem);
    }
    // Tested before the flush, so moving the mouse between a key-down and its character does not
    // split the pair.
    if (m.message == mac::kWmMouseMove) return false;
    // Posts the older key before the new message is handled; without this the next character could
    // be joined to the wrong key-down.
    FlushWaitingKeyDown(state);
    if (IsKeyDown(m.message)) {
        if (CharacterFollows(m)) {
            state.waitingKeyDown = m;
            // No event yet: the key is reported when its character or another message arrives.
            return false;
        }
        return ConvertNativeEvent(*event, m, m);
    }
    if (m.message == mac::kWmMouseWheel) {
        WheelRecord(m, event);
        return true;
    }
    if (m.message == mac::kWmRButtonDown || m.message == mac::kWmRButtonUp || m.message == mac::kWmRButtonDblClk) {
        mac::NativeMessage left = m;
        // ConvertNativeEvent accepts only left-button messages, so the right button is passed as
        // the left and marked with the control key below. A right double click becomes a plain
        // press.
        left.message = m.message == mac::kWmRButtonUp ? mac::kWmLButtonUp : mac::kWmLButtonDown;
        if (!ConvertNativeEvent(*event, left, mac::NativeMessage{})) return false;
        event->modifiers |= mac::kControlKey;
        return true;
    }
    return ConvertNativeEvent(*event, m, mac::NativeMessage{});
}

void InstallNativeEventConverter() {
    {
        // Drops a key-down left over from earlier use. The block ends the lock before the
        // converter is registered, so that call runs without it.
        ConverterState& state = Converter();
        std::lock_guard guard(state.lock);
        state.waitingKeyDown.reset();
    }
    mac::SetNativeEventConverter(&ConvertLayerNativeMessage);
}
