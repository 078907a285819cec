// The device bridge call: the bridge library (ZRN_TonTools_IacExt.so, found
// beside the plug-in) loaded at the first call for a valid area and freed
// at teardown, one bridge instance per audiogram area kept in the area's
// record, and the command that drives it.
#pragma once

#include <cstdint>

#include "plugins/support/PluginApi.h"

namespace tonemap {

void Entry_ExtDevice_WSIcallOption(PA_PluginParameters params);
// An area's bridge instance ended and its slot emptied.
void ReleaseBridgeInstance(uint32_t* slot);
void ReleaseDeviceBridge();

}  // namespace tonemap
