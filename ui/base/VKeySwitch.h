// A key stroke: the character, the engine's key code, the modifier keys
// (each with a bit saying whether it matters when strokes are compared) and
// the event it was decoded from. Double-byte characters are assembled from
// two key events.
#pragma once

#include <cstdint>

#include "platform/toolbox/Events.h"
#include "toolbox/objects/VObject.h"
#include "toolbox/system/hooks/UiHooks.h"

// Modifier bits of the toolbox layer's event records.
inline constexpr uint16_t kModifierCommand = 0x0100;
inline constexpr uint16_t kModifierShift = 0x0200;
inline constexpr uint16_t kModifierOption = 0x0800;
inline constexpr uint16_t kModifierControl = 0x1000;

// The key switch's own modifier set.
inline constexpr uint8_t kKeyCommand = 0x01;
inline constexpr uint8_t kKeyCommandMatters = 0x02;
inline constexpr uint8_t kKeyOption = 0x04;
inline constexpr uint8_t kKeyOptionMatters = 0x08;
inline constexpr uint8_t kKeyShift = 0x10;
inline constexpr uint8_t kKeyShiftMatters = 0x20;
inline constexpr uint8_t kKeyUntouchedBits = 0xC0;

class VKeySwitch : public VObject {
public:
    VKeySwitch() = default;
    // Modifiers from a toolbox modifier word (command 0x100, shift 0x200,
    // option 0x800). The modifiers given matter when strokes are compared.
    VKeySwitch(char16_t character, int16_t keyCode, uint16_t toolboxModifiers);
    VKeySwitch(char16_t character, int16_t keyCode, bool command, bool option, bool shift);
    VKeySwitch(const mac::EventRecord* event, bool repeat);
    // The toolbox's form of the event record.
    VKeySwitch(const UiEventRecord& event, bool repeat);
    VKeySwitch(const VKeySwitch&) = default;
    VKeySwitch& operator=(const VKeySwitch&) = default;

    // Decodes a key event; false while a double-byte character waits for its
    // second byte.
    virtual bool SetFromEvent(const mac::EventRecord* event, bool repeat);
    // The event's character byte, else the character in Mac Roman.
    virtual uint8_t GetMacChar() const;
    virtual bool IsFromEvent() const { return fFromEvent; }

    void GetEvent(mac::EventRecord* out) const {
        if (out && fFromEvent) *out = fEvent;
    }
    char16_t GetCharacter() const { return fCharacter; }
    uint16_t GetKeyCode() const { return fKeyCode; }
    uint8_t GetModifierSet() const { return fModifiers; }
    void SetModifierSet(uint8_t modifiers) { fModifiers = modifiers; }
    // The modifiers as a toolbox modifier word.
    uint16_t GetModifiers() const;
    bool IsCommand() const { return (fModifiers & kKeyCommand) != 0; }
    bool IsOption() const { return (fModifiers & kKeyOption) != 0; }
    bool IsShift() const { return (fModifiers & kKeyShift) != 0; }
    bool IsRepeat() const { return fRepeat; }
    // The character byte of the event (low byte of the message).
    uint8_t GetCharCode() const { return uint8_t(fEvent.message); }

    // Key codes equal, and each modifier equal where it matters to either.
    static bool Matches(const VKeySwitch& a, const VKeySwitch& b);
    bool operator==(const VKeySwitch& other) const { return Matches(*this, other); }
    bool operator!=(const VKeySwitch& other) const { return !Matches(*this, other); }

private:
    mac::EventRecord fEvent{};
    bool fFromEvent = false;
    mac::EventRecord fLeadEvent{};
    uint8_t fPending[3] = {};  // Pascal string of at most 2 bytes
    bool fRepeat = false;
    char16_t fCharacter = 0;
    uint16_t fKeyCode = 0;
    uint8_t fModifiers = 0;
};
