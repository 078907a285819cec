// Emptying pure-tone values together with everything that hangs on them
// (flags, masking levels, averages, bone summary): the whole audiogram, or
// some slots of one type. Without an area of the caller's, a record of
// its own keeps the flag bookkeeping for the span of the call.
#pragma once

#include <cstdint>

#include "plugins/support/PluginApi.h"

namespace tonemap {

int16_t Reinit_AllPureToneAssocFields(int32_t area);
void Reinit_GroupedPureToneFields(int32_t area, int16_t type, int16_t firstSlot, int16_t lastSlot);

void Entry_Reinit_AllPureToneAssocFields(PA_PluginParameters params);

}  // namespace tonemap
