// Key switches from events and from shortcut flags.
#include "ui/base/VKeySwitch.h"

VKeySwitch::VKeySwitch(const UiEventRecord& event, bool flag)
    : fCharCode(uint8_t(event.message)),
      fKeyCode(uint8_t(uint32_t(event.message) >> 8)),
      fModifiers(event.modifiers),
      fFlag(flag) {}

VKeySwitch::VKeySwitch(bool command, bool shift, bool option)
    : fModifiers(
          uint16_t((command ? kModifierCommand : 0) | (shift ? kModifierShift : 0) | (option ? kModifierOption : 0))) {}
