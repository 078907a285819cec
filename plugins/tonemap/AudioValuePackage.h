// The audio value package: one audiogram value as a non-negative 32-bit
// integer (position in bits 24..16, level code in 15..7, then the info
// byte's comment, no-response, bone and tinnitus-both marks), as the
// host's commands, the device interpreters and the audiogram area pass it.
#pragma once

#include <cstdint>

#include "plugins/support/PluginApi.h"
#include "plugins/tonemap/AudioArea.h"

namespace tonemap {

inline constexpr int32_t kNoPackage = -1;

struct AudioValue {
    int32_t position = 0, level = 0, comment = 0, noResponse = 0, bone = 0, tinnitusBoth = 0;
};

// Mode 0 reads the package into the values; any other mode writes it from
// them (a value outside its field's range gives 0 there).
void Pack_UnpackAudioValuePkg(int32_t mode, int32_t* package, int32_t* position, int32_t* level, int32_t* comment,
                              int32_t* noResponse, int32_t* bone, int32_t* tinnitusBoth);
AudioValue UnpackAudioValue(int32_t package);
// The package of a value; kNoPackage when its level is no storable level,
// so that no bad level ever travels as an erasure.
int32_t PackAudioValue(const AudioValue& value);

int16_t AudioValuePkg_IconFilterAction(AudioAreaData& area, int32_t package);
// Stores and shows one package on the area; a negative package does nothing.
void Process_DisplayAudioValuePkg(AudioAreaData& area, int32_t package);

void Entry_CreateAudioValuePkg(PA_PluginParameters params);
void Entry_ReceiveAudioValuePkg(PA_PluginParameters params);

}  // namespace tonemap
