// A keyboard shortcut: a key switch that sends a command, with an option
// byte of which three bits are the shortcut's options.
#pragma once

#include <cstdint>

#include "ui/base/VKeySwitch.h"

inline constexpr uint8_t kShortcutOptionA = 0x02;
inline constexpr uint8_t kShortcutOptionB = 0x08;
inline constexpr uint8_t kShortcutOptionC = 0x20;

class VShortcut : public VKeySwitch {
public:
    // f1..f3 go to the key switch; the shortcut keeps the key, the command
    // and f4.
    VShortcut(uint32_t command, uint16_t key, bool f1, bool f2, bool f3, bool f4)
        : VKeySwitch(f1, f2, f3), fCommand(command), fKey(key), fFlag4(f4) {}

    // Sets or clears the bits 0x02 (a), 0x08 (b) and 0x20 (c) of the option
    // byte; its other bits stay.
    void SetOptions(bool a, bool b, bool c);

    uint32_t GetCommand() const { return fCommand; }
    uint16_t GetKey() const { return fKey; }
    bool GetFlag4() const { return fFlag4; }
    uint8_t GetOptions() const { return fOptions; }
    void SetOptionByte(uint8_t options) { fOptions = options; }

private:
    uint32_t fCommand;
    uint16_t fKey;
    bool fFlag4;
    uint8_t fOptions = 0;
};
