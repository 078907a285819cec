// GSI instrument records: cutting them out of the capture buffer, their
// checksum, each family's loop, the GSI 16 and GSI 61 short records and
// the GSI 61 and GSI Arrow long records, the GSI 38/39 records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "plugins/tonemap/AudioMenu.h"

namespace tonemap {

inline constexpr uint8_t kGsiStart = ':';
inline constexpr uint8_t kTympStarStart = '|';
inline constexpr uint8_t kAck = 6, kNak = 15;

// 1 when a line stands at the start of the buffer, with its length up to
// the line feed in n (the carriage return included, when it came; the
// check tells a line without one).
int16_t GSI_CheckForCompleteRecord(AudioMenuData& menu, uint8_t start, size_t* n);
// 0 too short, -1 no carriage return at n - 1, -2 checksum wrong, 1 valid.
int16_t GSI_VerifyCompleteRecord(AudioMenuData& menu, size_t n);
// The sum of the bytes modulo 256.
uint8_t GSI_Checksum(const uint8_t* bytes, size_t n);

uint8_t GSI_16_61_CheckAndDispatchRecord(AudioMenuData& menu);
uint8_t GSI_Arrow_CheckAndDispatchRecord(AudioMenuData& menu);
uint8_t GSI_38_39_CheckAndDispatchRecord(AudioMenuData& menu);
// Device '3' (the GSI 33, records start with ":") or 'T' (the TympStar,
// "|"): 3 when a test's record set was stored.
uint8_t GSI_33_TympStar_CheckAndDispatchRecord(AudioMenuData& menu, char device);
// The GSI 33 record types by index, the unused ones empty.
std::vector<std::string> Gsi33RecordTypeNames();

uint8_t GSI_16_61_ShortRecord_Dispatch(AudioMenuData& menu, size_t n);
uint8_t GSI_61_LongRecord_Dispatch(AudioMenuData& menu, size_t n);
// GSI 38/39: 2 audiogram stored, 0 refused, kNoAreaToReceive when no
// linked area could take the record.
inline constexpr uint8_t kNoAreaToReceive = 100;
uint8_t GSI_38_39_Audiometer_Dispatch(AudioMenuData& menu, size_t n);
uint8_t GSI_38_39_Tympanometer_Dispatch(AudioMenuData& menu, size_t n);
uint8_t GSI_Arrow_LongRecord_Dispatch(AudioMenuData& menu, size_t n);

// The slot of a frequency in the area's lists: mode 1 the standard list,
// 2 the special-frequency list, 3 both (the index then is the standard
// one); -1 when it is not there.
struct AudioAreaData;
int16_t FrequencyIsValid_ForCurrentAudiogram_2(const AudioAreaData& area, int32_t frequency, int16_t mode);
int16_t StandardFrequencySlot(int32_t frequency);

}  // namespace tonemap
