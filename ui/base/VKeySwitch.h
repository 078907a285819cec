// A key switch: a key with its modifier keys, taken from a key event or
// given by a shortcut.
#pragma once

#include <cstdint>

#include "toolbox/objects/VObject.h"
#include "toolbox/system/hooks/UiHooks.h"

// Modifier bits of the toolbox layer's event records.
inline constexpr uint16_t kModifierCommand = 0x0100;
inline constexpr uint16_t kModifierShift = 0x0200;
inline constexpr uint16_t kModifierOption = 0x0800;
inline constexpr uint16_t kModifierControl = 0x1000;

class VKeySwitch : public VObject {
public:
    // The event's character (low byte of the message), key code (next byte)
    // and modifiers.
    VKeySwitch(const UiEventRecord& event, bool flag);
    // Three modifiers, in the order shortcut records give them: command,
    // shift, option.
    VKeySwitch(bool command, bool shift, bool option);

    uint8_t GetCharCode() const { return fCharCode; }
    uint8_t GetKeyCode() const { return fKeyCode; }
    uint16_t GetModifiers() const { return fModifiers; }
    bool GetFlag() const { return fFlag; }

private:
    uint8_t fCharCode = 0;
    uint8_t fKeyCode = 0;
    uint16_t fModifiers = 0;
    bool fFlag = false;
};
