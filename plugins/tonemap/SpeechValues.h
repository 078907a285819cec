// Speech results in "SAT_SRT_WordRecognition": speech-awareness (8) and
// speech-reception (18) thresholds, stored no-response encoded, and the
// word-recognition presentation levels and scores; the commands on single
// thresholds and their no-response marks, and the writer a device's speech
// values go through, which picks the field from the transducer, the
// audiometer's options and the speech display selector.
#pragma once

#include <cstdint>

#include "plugins/support/PluginApi.h"

namespace tonemap {

inline constexpr int16_t kSATFields = 8, kSRTFields = 18;

// What the audiometer-options record tells the speech writer.
struct SpeechEntryOptions {
    bool wordRecognitionEntry = false;     // word-recognition values are entered
    bool soundFieldWordRecOption = false;  // the sound-field/word-recognition entry option
    bool nextWordRecPosition = false;      // a new value takes the next open sub-position
};

// One threshold field written: a level keeps the field's no-response
// state, a flag (1/0) sets or clears it.
void UpdateSAT_SRT_RecordValue(int16_t field, int16_t value, bool isLevel);
// 1 when the value was taken (or dropped for want of a place), 0 when
// ignored.
int16_t Update_A_SAT_SRTorWordRec_RecordValue(const SpeechEntryOptions& options, int16_t level, int16_t masking,
                                              int16_t score, int16_t type);
void UpdateWordRec_RecordValue(int16_t w, int16_t level, int16_t masking, int16_t score);
int16_t FindNextOpen_WordRecSubPosition(int16_t w, int16_t level, int16_t masking, bool compareMasking);
// The speech display selector's word-recognition base (0 or 60) and
// threshold group offset (0, 12 or 18); both 0 when the record is locked.
int16_t WordRecGroupBase();
int16_t ThresholdGroupOffset();

void Entry_Set_a_SAT_dB(PA_PluginParameters params);
void Entry_Set_a_SAT_NR_Flag(PA_PluginParameters params);
void Entry_Set_a_SRT_dB(PA_PluginParameters params);
void Entry_Set_a_SRT_NR_Flag(PA_PluginParameters params);
void Entry_Get_a_SAT_NR_Flag(PA_PluginParameters params);
void Entry_Get_a_SRT_NR_Flag(PA_PluginParameters params);
void Entry_GetSAT_NR_Flags(PA_PluginParameters params);
void Entry_GetSRT_NR_Flags(PA_PluginParameters params);

}  // namespace tonemap
