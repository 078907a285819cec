// The AMA binaural hearing handicap from the air-conduction thresholds at
// 500, 1000, 2000 and 3000 Hz of both ears (the masked value where there is
// one), appended to the record's "Notes" and shown to the user. Ear
// averages and percentages are reals; only the binaural result is rounded.
#pragma once

#include <cstdint>

#include "plugins/tonemap/AudioArea.h"

namespace tonemap {

struct EarThresholds {
    int16_t right[4], left[4];  // dB HL at 500, 1000, 2000 and 3000 Hz
};

// The binaural percentage of eight thresholds.
int16_t AMA_HandicapPercent(const EarThresholds& thresholds);
// The calculation on the current record with the area's flags; false when
// it was refused (a value missing or unusable) or the notes could not be
// written.
bool AMA_HH_Calculation(AudioAreaData& area);

}  // namespace tonemap
