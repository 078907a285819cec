// Pure-tone averages: six averages in the audiogram record (air, bone and
// sound field of each side), each over the frequency combination its
// combination field names. A value with a no-response mark or a comment of
// kind 2 or 3 is left out and marks the average as incomplete; an empty
// place empties it.
#pragma once

#include <cstdint>

#include "plugins/support/PluginApi.h"
#include "plugins/tonemap/AudioArea.h"

namespace tonemap {

inline constexpr int16_t kAverages = 6;

// The average index of a position's type, -1 for a type without one.
int16_t GetPureToneAverage_1Type(int16_t position);
int16_t GetSfUnaided_TinnitusMenuSelection_AssociatedFieldType(int16_t item);
int16_t GetSfAidedMenuSelection_AssociatedFieldType(int16_t item);

// Recomputes the average the position belongs to; with force 0 only when
// the position's slot enters it (and, for sound field, its type is the one
// selected).
void PureToneAverage_2(AudioAreaData& area, int16_t position, bool force);
void PureToneAverage_1(AudioAreaData& area, int16_t position);
// Average k (0..5) recomputed whatever changed.
void RecalcPTAverage(AudioAreaData& area, int16_t k);

int16_t ChangeAudioArea_PTAvg_SfUnaided_RelatedType(AudioAreaData& area, int16_t item);
int16_t ChangeAudioArea_PTAvg_SfAided_RelatedType(AudioAreaData& area, int16_t item);
int16_t Update_PTAvg_SfUnaided_RelatedType(AudioAreaData& area, int16_t item);
int16_t Update_PTAvg_SfAided_RelatedType(AudioAreaData& area, int16_t item);

void Entry_RecalcPTAverage(PA_PluginParameters params);
void Entry_GetLastPTAverageModified(PA_PluginParameters params);
void Entry_Update_PTAvg_SfUnaided_RelatedType(PA_PluginParameters params);
void Entry_Update_PTAvg_SfAided_RelatedType(PA_PluginParameters params);

}  // namespace tonemap
