// The shortcut's options and its text.
#include "ui/base/VShortcut.h"

#include "toolbox/resources/KeyCodes.h"
#include "toolbox/strings/VUniString.h"
#include "ui/base/ToolkitStrings.h"

namespace {

// Builds the text of a shortcut from the toolkit's name list and keeps its option bits.
// GetDisplayText joins the modifier names and then the key's name from GetKeyName, with "+"
// between the parts.
constexpr int16_t kCommandName = 2;
constexpr int16_t kOptionName = 3;
constexpr int16_t kShiftName = 4;
constexpr uint16_t kFirstKeypadDigit = 128;
constexpr uint16_t kLastKeypadDigit = 137;

void AppendName(VString& out, int16_t item) {
    VStr<63> name;
    GetToolkitString(name, kKeyNamesList, item);
    // The separator goes in only after earlier text, so the first name has no leading "+".
    if (!out.IsEmpty()) out.AppendString(VStr<1>("+"));
    out.AppendString(name);
}

}  // namespace

void VShortcut::SetOptions(bool a, bool b, bool c) {
    // Clears the three bits first so that a false argument switches its bit off: 0x83 with only b
    // true becomes 0x81, then 0x89.
    uint8_t options = fOptions & uint8_t(~(kShortcutOptionA | kShortcutOptionB | kShortcutOptionC));
    if (a) options |= kShortcutOptionA;
    if (b) options |= kShortcutOptionB;
    if (c) options |= kShortcutOptionC;
    fOptions = options;
}

void VShortcut::GetDisplayText(VString& out) const {
    out.Clear();
    if (IsCommand()) AppendName(out, kCommandName);
    if (IsOption()) AppendName(out, kOptionName);
    if (IsShift()) AppendName(out, kShiftName);
    if (!out.IsEmpty()) out.AppendString(VStr<1>("+"));
    VStr<63> key;
    GetKeyName(key);
    out.AppendString(key);
}

void VShortcut::GetKeyName(VString& out) const {
    out.Clear();
    const uint16_t code = GetKeyCode();
    if (const int16_t item = KeyCharToKeyID(int32_t(code)); item != kKeyIDNone) {
        GetToolkitString(out, kKeyNamesList, item);
        return;
    }
    // Tested before the Mac Roman case, which would also accept these codes; 130 gives '0' + 2,
    // the text "2".
    if (code >= kFirstKeypadDigit && code <= kLastKeypadDigit) {
        out.FromUniChar(uint16_t('0' + (code - kFirstKeypadDigit)));
        return;
    }
    // Key codes below 256 are the key's character in Mac Roman.
    if (code < 256) {
        // A Pascal string: the length byte 1, then the character.
        const uint8_t text[2] = {1, uint8_t(code)};
        out.FromPString(text);
    }
}
