// Key strokes decoded from key events and compared as shortcuts are.
#include "ui/base/VKeySwitch.h"

#include "platform/toolbox/MacRoman.h"
#include "platform/toolbox/ScriptManager.h"
#include "toolbox/intl/registry/VIntlRegistry.h"
#include "toolbox/intl/VIntlMgr.h"
#include "toolbox/resources/KeyCodes.h"
#include "toolbox/strings/VUniString.h"

namespace {

// Turns key events into a character, a key code and a modifier set, and compares such key strokes.
// SetFromEvent gathers bytes in fPending, whose entry 0 is the count, until they form a whole
// character; a two-byte character therefore needs two calls on the same object. Key strokes built
// from values skip the decoding and mark all three modifiers as mattering.
constexpr uint8_t kBackspaceKey = 0x33;
constexpr uint8_t kDeleteCharacter = 0x7F;
constexpr uint8_t kBackspaceCharacter = 0x08;

uint8_t ModifierSetOf(uint16_t toolbox) {
    return uint8_t(((toolbox & kModifierCommand) ? kKeyCommand : 0) | ((toolbox & kModifierOption) ? kKeyOption : 0) |
                   ((toolbox & kModifierShift) ? kKeyShift : 0));
}

constexpr uint8_t kAllMatter = kKeyCommandMatters | kKeyOptionMatters | kKeyShiftMatters;

// The bytes of one character in the system's ANSI code page, as UTF-16.
char16_t DecodeAnsi(const uint8_t* bytes, int32_t count) {
    VIntlMgr* intl = GetCurrentIntlMgr();
    VStr<7> text;
    text.SetFromChars(reinterpret_cast<const char*>(bytes), 0, count, kCharSetAnsi, intl);
    if (intl) intl->Release();
    return text.GetLength() >= 1 ? char16_t(text.GetUniCharAt(1)) : char16_t(0);
}

}  // namespace

VKeySwitch::VKeySwitch(char16_t character, int16_t keyCode, uint16_t toolboxModifiers)
    : fCharacter(character), fKeyCode(uint16_t(keyCode)), fModifiers(uint8_t(ModifierSetOf(toolboxModifiers) | kAllMatter)) {}

VKeySwitch::VKeySwitch(char16_t character, int16_t keyCode, bool command, bool option, bool shift)
    : fCharacter(character),
      fKeyCode(uint16_t(keyCode)),
      fModifiers(uint8_t((command ? kKeyCommand : 0) | (option ? kKeyOption : 0) | (shift ? kKeyShift : 0) |
                         kAllMatter)) {}

VKeySwitch::VKeySwitch(const mac::EventRecord* event, bool repeat) { SetFromEvent(event, repeat); }

// Copies the fields into a toolbox record, narrowing the type and position to 16 bits, so that
// both kinds of event share one decoding.
VKeySwitch::VKeySwitch(const UiEventRecord& e, bool repeat) {
    mac::EventRecord record;
    record.what = uint16_t(e.what);
    record.message = uint32_t(e.message);
    record.when = e.when;
    record.whereV = int16_t(e.whereV);
    record.whereH = int16_t(e.whereH);
    record.modifiers = e.modifiers;
    SetFromEvent(&record, repeat);
}

// Returns true only when a whole character was decoded; false means a null event or a lead byte
// still waiting for its second byte.
bool VKeySwitch::SetFromEvent(const mac::EventRecord* event, bool repeat) {
    if (!event) return false;
    fRepeat = repeat;
    mac::EventRecord e = *event;
    uint8_t character = uint8_t(e.message);
    const uint8_t virtualKey = uint8_t(e.message >> 8);
    // Both the local character and the event copy are changed, so that GetMacChar, which reads the
    // event, agrees with the decoded key and its command modifier.
    if (virtualKey == kBackspaceKey && character == kDeleteCharacter) {
        character = kBackspaceCharacter;
        e.message = (e.message & ~0xFFu) | kBackspaceCharacter;
        e.modifiers |= kModifierCommand;
    }
    if (fPending[0] >= 2) fPending[0] = 0;
    // The count is raised first and then used as the index: the first byte goes to entry 1, the
    // second to entry 2.
    fPending[++fPending[0]] = character;
    const mac::LeadByteTest isLead = mac::CurrentScriptLeadByteTest();
    // Only a first byte is tested; once a lead byte is held, the next byte completes the character
    // whatever its value.
    if (fPending[0] == 1 && isLead && isLead(&fPending[1])) {
        fLeadEvent = e;
        fCharacter = 0;
        fKeyCode = 0;
        fModifiers &= kKeyUntouchedBits;
        fFromEvent = false;
        return false;
    }
    const char16_t decoded = DecodeAnsi(&fPending[1], fPending[0]);
    fPending[0] = 0;
    // Control characters are stored as 0, so a backspace is known by its key code rather than its
    // character.
    fCharacter = decoded < 32 ? char16_t(0) : decoded;
    fKeyCode = MacKeyCodeToKeyChar(uint8_t(virtualKey & 0x7F));
    fModifiers = uint8_t((fModifiers & kKeyUntouchedBits) | ModifierSetOf(e.modifiers));
    fEvent = e;
    fFromEvent = true;
    return true;
}

// A stroke from an event returns the event's own byte, even where fCharacter is 0; a built one is
// converted, with a question mark when Mac Roman lacks the character.
uint8_t VKeySwitch::GetMacChar() const {
    if (fFromEvent) return uint8_t(fEvent.message);
    const int16_t mac = mac::UnicodeToMacRoman(char32_t(fCharacter));
    return mac < 0 ? uint8_t('?') : uint8_t(mac);
}

uint16_t VKeySwitch::GetModifiers() const {
    return uint16_t(((fModifiers & kKeyCommand) ? kModifierCommand : 0) |
                    ((fModifiers & kKeyOption) ? kModifierOption : 0) | ((fModifiers & kKeyShift) ? kModifierShift : 0));
}

// Characters are not compared, only key codes and modifiers. A modifier counts as soon as either
// side marks it as mattering: if only one side marks shift and only one has it down, the two
// differ; if neither marks it, shift is ignored.
bool VKeySwitch::Matches(const VKeySwitch& a, const VKeySwitch& b) {
    const auto agrees = [&](uint8_t bit, uint8_t matters) {
        if (((a.fModifiers | b.fModifiers) & matters) == 0) return true;
        return (a.fModifiers & bit) == (b.fModifiers & bit);
    };
    return agrees(kKeyCommand, kKeyCommandMatters) && agrees(kKeyOption, kKeyOptionMatters) &&
           agrees(kKeyShift, kKeyShiftMatters) && a.fKeyCode == b.fKeyCode;
}
