// Input of the window system as toolbox events: the table of virtual keys,
// the conversion of key and button messages into event records, the event
// made from a message that keeps the messages it came from, and the
// layer's converter, which pairs each key-down with the character message
// that follows it.
#pragma once

#include <array>
#include <cstdint>

#include "engine/process/ProcessEvents.h"
#include "platform/toolbox/NativeMessages.h"

// Virtual key -> default character and toolbox key code (Apple extended
// keyboard); 0, 0 for keys not listed.
struct VirtualKeyEntry {
    uint8_t character;
    uint8_t keyCode;
};
extern const std::array<VirtualKeyEntry, 128> VirtualKeyTable;

// The toolbox key code of a virtual key; 127 from 128 on.
uint8_t GetToolboxKeyCode(uint32_t virtualKey);
// The character a key gives with the keyboard state (Control, and Alt with
// it, taken as released when the modifiers hold command, or command and
// option), else the table's default character.
char16_t TranslateVirtualKey(uint16_t modifiers, uint32_t virtualKey, int32_t keyFlags);
// A character in the toolbox's set (Mac Roman) with its key code; a
// character of 128 and up adds option to modifiers. The keypad's "." is
// the locale's decimal separator.
void ConvertKeyCharacter(char16_t character, uint32_t virtualKey, uint8_t* outCharacter, uint8_t* outKeyCode,
                         uint16_t* modifiers);
// The record of a key or left-button message, given the message that
// follows it; false (out zeroed but for the time, point and modifiers) for
// another message.
bool ConvertNativeEvent(mac::EventRecord& out, const mac::NativeMessage& message, const mac::NativeMessage& next);

// An event made from a window-system message and the one after it.
class VNativeEvent : public VQ7Event {
public:
    VNativeEvent(const mac::NativeMessage& message, const mac::NativeMessage& next);

    mac::NativeMessage& GetKeyDownMessage(mac::NativeMessage& out) const { return out = fKeyDown; }
    mac::NativeMessage& GetKeyUpMessage(mac::NativeMessage& out) const { return out = fKeyUp; }
    mac::NativeMessage& GetCharMessage(mac::NativeMessage& out) const { return out = fChar; }
    mac::NativeMessage& GetButtonDownMessage(mac::NativeMessage& out) const { return out = fButtonDown; }
    mac::NativeMessage& GetButtonUpMessage(mac::NativeMessage& out) const { return out = fButtonUp; }
    mac::NativeMessage& GetDoubleClickMessage(mac::NativeMessage& out) const { return out = fDoubleClick; }

private:
    mac::NativeMessage fKeyDown{};
    mac::NativeMessage fKeyUp{};
    mac::NativeMessage fChar{};
    mac::NativeMessage fButtonDown{};
    mac::NativeMessage fButtonUp{};
    mac::NativeMessage fDoubleClick{};
};

// The layer's converter (mac::SetNativeEventConverter). A key-down whose
// key gives text waits for its character message; a wheel turn is event
// kind 39 with its signed notches in the message's low 16 bits; the
// secondary button's presses and releases carry the control modifier.
bool ConvertLayerNativeMessage(const mac::NativeMessage& message, mac::EventRecord* event);
// Installs it, and forgets a key-down left waiting.
void InstallNativeEventConverter();
