// Stored levels and the no-response encoding: a level at which the patient
// gave no response is stored negated, so one 16-bit integer carries both
// the level and the mark (21..120 as -21..-120, -20..20 as -220..-180, 300
// as -300); every writer of the record uses it. Also the record's lock
// test that every writer asks first.
#pragma once

#include <cstdint>

#include "plugins/support/PluginApi.h"

namespace tonemap {

enum NRMode : uint8_t { eDecodeNR = 0, eEncodeNR = 1 };

// Mode 1 encodes a plain level, 0 decodes a stored one; a value already in
// the asked form, or one that cannot carry the mark, comes back unchanged.
int16_t EncodeOrDecode_NR_dBLevel(int16_t level, uint8_t mode);
// The value, taken as signed, is in -120..-21 or -220..-180 (-300 is not).
bool Is_NR_dBLevel(uint16_t value);

// A table's current record may be written: it exists in the structure
// and no other process holds it locked.
bool RecordIsWritable(int16_t table);

void Entry_Encode_NR_dBLevel(PA_PluginParameters params);
void Entry_Decode_NR_dBLevel(PA_PluginParameters params);
void Entry_Is_NR_dBLevel(PA_PluginParameters params);
void Entry_Decode_a_PureTone_ReflexdB(PA_PluginParameters params);

}  // namespace tonemap
