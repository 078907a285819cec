// The numbers behind the audiogram's backgrounds: the patient's age on the
// audiogram's date, the age-related threshold band of ISO 7029 (median,
// lower and upper threshold per frequency for an age, a row set and a
// fractile), and the six hearing-loss bands an area keeps for the host
// with their defaults. The drawing of the backgrounds uses them.
#pragma once

#include <cstdint>

#include "plugins/support/PluginApi.h"
#include "plugins/tonemap/AudioArea.h"

namespace tonemap {

inline constexpr int16_t kBandFrequencies = 10;
inline constexpr int16_t kBandFractiles = 10;

// 125, 250, 500, 1000, 1500, 2000, 3000, 4000, 6000, 8000 Hz.
int16_t HTLA_Frequency_Value(int16_t index);
// The fractile multiplier k of band option 21 + b.
double Multiplier_k(int16_t band);

struct ThresholdBand {
    bool drawn = false;  // false below the age of 18
    double median = 0, lower = 0, upper = 0;
};
ThresholdBand AgeRelatedThresholdBand(int32_t age, int16_t rowSet, int16_t frequencyIndex, double k);

// The age in whole years on the date of the current audiogram record;
// negative without a birth date.
int32_t AudiogramAge(const AudioAreaData& area);
int32_t AgeOn(int16_t day, int16_t month, int16_t year, int16_t birthDay, int16_t birthMonth, int16_t birthYear);

void InitAudioAreaHTLA(AudioAreaData& area, int16_t sex, int16_t day, int16_t month, int16_t year);
// Levels, opacities in percent and titles for the six bands; false when
// the arrays are not of those kinds (nothing changed) or no level is given
// (the defaults restored).
bool LoadHearingLossLvls(AudioAreaData& area, const PA_Variable& levels, const PA_Variable& opacities,
                         const PA_Variable& titles);

void Entry_InitAudioAreaHTLA(PA_PluginParameters params);
void Entry_GetDefaultHearingLossLvls(PA_PluginParameters params);
void Entry_LoadHearingLossLvls(PA_PluginParameters params);

}  // namespace tonemap
