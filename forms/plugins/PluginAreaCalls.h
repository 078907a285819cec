// Sending the current area event to a plug-in area: the event, the area's
// rectangle, its name and its private long, each by address, to the
// area's command; the activation pairs (21/22, 40/41) reach the package
// once per change, actions 0, 2 and 3 become events 16, 17 and 18, and
// what the package wrote into the event goes back to the engine's current
// area event.
#pragma once

#include <cstdint>

#include "platform/toolbox/Memory.h"

namespace forms {

inline constexpr uint8_t kMarkedCommand = 254;    // the record names its command by number
inline constexpr uint8_t kChartAreaKind = 10;     // the built-in chart package's area
inline constexpr uint32_t kNoAreaCommand = 4444;  // the event's message when no command is found
inline constexpr int32_t kAreaNotCalled = -2;

// record: the engine's PluginAreaRecord; areaName: a Pascal string (null
// for none). The package's answer (-1 when it gave none, or when it was
// not called).
int32_t CallPluginArea(Handle record, int16_t action, const uint8_t* areaName = nullptr);

}  // namespace forms
