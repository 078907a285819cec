// A keyboard shortcut: a key stroke bound to a command id, with an option
// byte of which three bits are the shortcut resource's options. It can
// describe itself as the text menus and tips show.
#pragma once

#include <cstdint>

#include "ui/base/VKeySwitch.h"

class VString;

inline constexpr uint8_t kShortcutOptionA = 0x02;
inline constexpr uint8_t kShortcutOptionB = 0x08;
inline constexpr uint8_t kShortcutOptionC = 0x20;

// The toolkit's list of modifier and key names.
inline constexpr int16_t kKeyNamesList = 9000;

class VShortcut : public VKeySwitch {
public:
    VShortcut(uint32_t commandId, int16_t keyCode, bool command, bool option, bool shift, bool flag)
        : VKeySwitch(0, keyCode, command, option, shift), fCommand(commandId), fFlag(flag) {}

    // "Ctrl+Shift+S": the modifiers' names, then the key's.
    virtual void GetDisplayText(VString& out) const;
    // The key's own name: its item of the key names, else its character
    // (keypad digits as digits).
    void GetKeyName(VString& out) const;
    // Two shortcuts are the same when their commands are.
    bool IsSameShortcut(const VShortcut& other) const { return fCommand == other.fCommand; }

    // Sets or clears the bits 0x02 (a), 0x08 (b) and 0x20 (c) of the option
    // byte; its other bits stay.
    void SetOptions(bool a, bool b, bool c);

    uint32_t GetCommand() const { return fCommand; }
    uint16_t GetKey() const { return GetKeyCode(); }
    bool GetFlag4() const { return fFlag; }
    uint8_t GetOptions() const { return fOptions; }
    void SetOptionByte(uint8_t options) { fOptions = options; }

private:
    uint32_t fCommand;
    bool fFlag;
    uint8_t fOptions = 0;
};
