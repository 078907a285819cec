// The shortcut's options.
#include "ui/base/VShortcut.h"

void VShortcut::SetOptions(bool a, bool b, bool c) {
    uint8_t options = fOptions & uint8_t(~(kShortcutOptionA | kShortcutOptionB | kShortcutOptionC));
    if (a) options |= kShortcutOptionA;
    if (b) options |= kShortcutOptionB;
    if (c) options |= kShortcutOptionC;
    fOptions = options;
}
