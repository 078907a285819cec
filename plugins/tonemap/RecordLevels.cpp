// Stored levels and the no-response encoding (see RecordLevels.h).
#include "plugins/tonemap/RecordLevels.h"

namespace tonemap {

namespace record_levels {

// Plain levels from -20 to -1 are negative too, so a simple sign test cannot tell a mark; the
// bands leave those values free.
bool IsEncoded(int16_t v) { return (v >= -120 && v <= -21) || (v >= -220 && v <= -180) || v == -300; }

}  // namespace record_levels

// Encoding turns 40 into -40 and -10 into -190; decoding -190 gives -200 + 190 = -10. Encoding an
// encoded value again changes nothing, so callers need not know which form they hold.
int16_t EncodeOrDecode_NR_dBLevel(int16_t v, uint8_t mode) {
    if (record_levels::IsEncoded(v)) {
        if (mode != eDecodeNR) return v;
        if (v == -300) return 300;
        return v >= -120 ? int16_t(-v) : int16_t(-200 - v);
    }
    if (mode != eEncodeNR) return v;
    if (v >= 21 && v <= 120) return int16_t(-v);
    if (v >= -20 && v <= 20) return int16_t(-200 - v);
    if (v == 300) return -300;
    return v;
}

// The cast brings back the sign of a value passed as unsigned: 65496 becomes -40, which is in
// range.
bool Is_NR_dBLevel(uint16_t value) {
    const int16_t v = int16_t(value);
    return (v >= -120 && v <= -21) || (v >= -220 && v <= -180);
}

// The table number is tested first, so the lock is never asked for table 0.
bool RecordIsWritable(int16_t table) { return table > 0 && PA_Locked(table) == 0; }

void Entry_Encode_NR_dBLevel(PA_PluginParameters params) {
    PA_ReturnLong(params, EncodeOrDecode_NR_dBLevel(int16_t(PA_GetLongParameter(params, 1)), eEncodeNR));
}

void Entry_Decode_NR_dBLevel(PA_PluginParameters params) {
    PA_ReturnLong(params, EncodeOrDecode_NR_dBLevel(int16_t(PA_GetLongParameter(params, 1)), eDecodeNR));
}

void Entry_Is_NR_dBLevel(PA_PluginParameters params) {
    PA_ReturnLong(params, Is_NR_dBLevel(uint16_t(PA_GetLongParameter(params, 1))) ? 1 : 0);
}

void Entry_Decode_a_PureTone_ReflexdB(PA_PluginParameters params) {
    PA_ReturnLong(params, EncodeOrDecode_NR_dBLevel(PA_GetShortParameter(params, 1), eDecodeNR));
}

}  // namespace tonemap
