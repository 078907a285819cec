// Audiogram types, special frequencies and hearing-level labels. Besides
// the standard graph, an audiogram can be drawn as another type whose
// twelve slots carry other frequencies; the record remembers the type its
// special-frequency values belong to and the slot frequencies as text, and
// a change of type erases the values that no longer mean anything. The
// hearing-level label stored in the record names the picture the
// audiogram shows.
#pragma once

#include <cstdint>
#include <string>

#include "plugins/support/PluginApi.h"
#include "plugins/tonemap/AudioArea.h"

namespace tonemap {

inline constexpr int16_t kAudiogramTypesResource = 20000;
inline constexpr int16_t kHearingLevelLabelsResource = 20025;
inline constexpr int16_t kDefaultHearingLevelLabel = 20190;

// The number of audiogram types (type 0 is the standard graph); 0 when the
// types resource cannot be read.
int16_t AudiogramTypeCount();
// The columns and frequencies (12 each, zeroed first; either may be null)
// of special-frequency type 1..N - 1; 1 when read.
int16_t GetAudiogramType_SpecFrequencies(int16_t type, int16_t* columns, int16_t* frequencies);
// The slot-frequency text ("SpF" for type 1, "F" for the others): the given
// arrays when both are, else the type's own (type 0..N - 1).
std::string CreateAudiogramType_FreqTextInfo_2(int16_t type, const int16_t* columns, const int16_t* frequencies);
std::string CreateAudiogramType_FreqTextInfo_1(int16_t type);
// Stores the type and its text in the record; 1 when a stored, different
// text was replaced. area may be null.
int16_t Update_AudiogramSpecFreqInfoFields(AudioAreaData* area, int16_t type, int16_t* columns,
                                           const int16_t* frequencies);
void EraseAllSpecFreqFieldData(AudioAreaData& area);
// The hearing-level label types as the host lists them.
std::string GetAllHearLevelLabelTypes();
int16_t Get_CurrentHearingLevelLabelPictResourceID(bool specialFrequencyGraph);

void Entry_GetAudiogramType_FreqTextInfo(PA_PluginParameters params);
void Entry_SetAudiogramSpecFreqType(PA_PluginParameters params);

}  // namespace tonemap
