// The pure-tone value writer: one audio value package stored into the
// current records with everything that hangs on it: its field, its flags in
// the area and the flag fields, the other ear's bone value when the bone
// value is not ear-specific, the tinnitus level and frequency pair, the
// masking markers, the pure-tone average and the bone summary. A level
// that cannot be stored is refused and nothing stored is touched.
#pragma once

#include <cstdint>

#include "plugins/support/PluginApi.h"
#include "plugins/tonemap/AudioArea.h"

namespace tonemap {

int16_t Contralateral_AudioPos(int16_t position);
void UpdateAudioRecordValue(AudioAreaData& area, int32_t package);
void ContralateralUnmaskedBone_SynchFlags(AudioAreaData& area, int16_t position, int16_t bone, int16_t oldBone);
void ContralateralUnmaskedBone_SynchFields(AudioAreaData& area, int16_t position, int16_t stored, int16_t bone,
                                           int16_t oldBone);
int32_t GetLastErased_MaskedPureToneFieldNum_RelativePos(AudioAreaData& area);

// The masking marker of an unmasked air or bone field f, kept under f + 12,
// or under -(f + 12) when f + 12 holds a real masking level already.
bool HasMaskingMarker(int16_t key);
void SetMaskingMarker(int16_t key);
void RemoveMaskingMarker(int16_t key);

void Entry_GetLastErased_PureToneMaskFieldNumPos(PA_PluginParameters params);
void Entry_GetLastUpdatedPTFieldNums(PA_PluginParameters params);

}  // namespace tonemap
