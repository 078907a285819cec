// A text parameter read into a buffer the caller already owns, for the
// commands that take texts often and in pieces (a serial port's chunks):
// one engine request where the text fits instead of a count and a copy.
#pragma once

#include <cstdint>
#include <string>

#include "plugins/support/PluginApi.h"

namespace q7plugin {

// The length the parameter's slot states, read without asking the engine:
// a hint for the room to make, not a bound (it is 16 bits wide).
int32_t StatedTextParameterLength(PA_PluginParameters params, int16_t index);

// The text's bytes, in the plug-in's set and never terminated, into buffer
// (room bytes). Answers the text's length; when that is more than room only
// room bytes were written and the caller makes room and asks again.
int32_t CopyTextParameter(PA_PluginParameters params, int16_t index, char* buffer, int32_t room);

// The whole text parameter, as the plug-in reads it; empty when there is
// none or the engine answers an impossible length.
std::string TextParameterString(PA_PluginParameters params, int16_t index);

}  // namespace q7plugin
