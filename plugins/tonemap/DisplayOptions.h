// The audiogram area's display options and filters: two strings of a
// length byte (7) and 56 bits, bit 0 the most significant bit of the first
// data byte. An option counts when both its option bit and its filter bit
// are set. The commands take and give the 7 data bytes as a blob; none of
// them redraws.
#pragma once

#include <cstdint>

#include "plugins/support/PluginApi.h"
#include "plugins/tonemap/AudioArea.h"

namespace tonemap {

inline constexpr int16_t kDisplayOptionBits = 56;
inline constexpr int16_t kDisplayOptionBytes = 7;
inline constexpr int16_t kFirstBandOption = 21, kLastBandOption = 30;

void GetDefaultAudioDisplayOptions(uint8_t* options);        // 8 bytes
void GetDefaultAudioDisplayOptionFilters(uint8_t* filters);  // 8 bytes
// 1 when the option and its filter are set; 0 for an invalid area or bit.
int16_t DrawingBitIsSet(int32_t area, int16_t bit);
bool DrawingBitIsSet(const AudioAreaData& area, int16_t bit);
// The option bit alone; -1 for no area or a bit above 55.
int16_t GetAudioDisplayOption(int32_t area, int16_t bit);
// Sets or clears the bit of a length-prefixed option string and answers
// the redraw reason it records; the ten band bits exclude each other.
int16_t SetAudioDisplayOption_InAnyPString(uint8_t* options, int16_t bit, bool on);
void SetAudioDisplayOption(int32_t area, int16_t bit, bool on);
bool GetAllAudioDisplayOptions(int32_t area, uint8_t* options);
void SetAllAudioDisplayOptions(int32_t area, const uint8_t* options);
void ClearAudioDisplayFilters(int32_t area);

void Entry_SetAudioDisplayOption(PA_PluginParameters params);
void Entry_GetAudioDisplayOption(PA_PluginParameters params);
void Entry_SetAllAudioDisplayOptions(PA_PluginParameters params);
void Entry_GetAllAudioDisplayOptions(PA_PluginParameters params);
void Entry_GetDefaultAudioDisplayOptions(PA_PluginParameters params);
void Entry_SetAudioDisplayOption_InBlob(PA_PluginParameters params);
void Entry_SetAudioDisplayFilter(PA_PluginParameters params);
void Entry_ClearAudioDisplayFilters(PA_PluginParameters params);

}  // namespace tonemap
