// Acoustic reflexes and reflex decay in the "Tympanogram" table: the 24
// reflex levels (audio positions 468..491; an absent reflex stored as a
// no-response level), their absent bits, their re-initialisation, and the
// ten decay results per side with the info text of the tests done.
#pragma once

#include <cstdint>
#include <string>

#include "plugins/support/PluginApi.h"
#include "plugins/tonemap/AudioArea.h"

namespace tonemap {

inline constexpr int16_t kReflexes = 24;
inline constexpr int16_t kDecayStimuli = 10;

// Mode not 0: value is a level; mode 0: value is the absent flag (0/1).
void UpdateReflexRecordValue(int16_t k, int16_t value, int16_t mode);
// The absent bits of the current tympanogram record, bit k the k-th from
// the most significant bit of the first byte; all clear without a record.
// The audio value package of reflex index k (position 468 + k), -1 for an
// index outside 0..23, a field that cannot be read or a level the record
// cannot hold. Mode not 0: value is the level, its absent mark the area's
// bit for the position (the stored field's without an area); mode 0: the
// stored level with value as the absent flag. A level outside -20..120 and
// 300 carries no absent mark. The position goes to *position when given.
int32_t ConvertReflexSelection(AudioAreaData* area, int16_t k, int16_t value, int16_t mode, int16_t* position);
void GetAllReflex_NR_StatusBits(uint8_t* bits, int16_t bytes);
void Reinit_AllReflexAssocFields(int32_t area);
// The decay marker of a stimulus and side ("Stim_R_1000Hz_Test:Contra;").
std::string ReflexDecayMarker(int16_t stimulus, bool ipsilateral);
void UpdateReflexDecayRecordValue(int16_t stimulus, int16_t code, int16_t ipsilateral, int16_t mode);

void Entry_Get_a_ReflexAbsent_Flag(PA_PluginParameters params);
void Entry_GetReflexAbsent_Flags(PA_PluginParameters params);
void Entry_Reinit_AllReflexAssocFields(PA_PluginParameters params);
void Entry_Set_ReflexDecay_Value(PA_PluginParameters params);
// Commands 38 and 40: (area, reflex 1..24, value), the absent flag or the level.
void Entry_Set_a_ReflexAbsent_Flag(PA_PluginParameters params);
void Entry_Set_a_Reflex_dB(PA_PluginParameters params);

}  // namespace tonemap
