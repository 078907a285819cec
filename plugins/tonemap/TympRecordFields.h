// The auto-entry fields of a "Tympanogram" record: emptied, and written
// from the summaries of the GSI 33 and TympStar record sets (probe tone,
// ear-canal volume, peak compliance and pressure, gradient, screening
// reflexes, reflex thresholds and reflex decay), and of the GSI 38/39 ones.
#pragma once

#include <cstdint>
#include <string>

namespace tonemap {

inline constexpr int16_t kProbeToneRun = 8, kGradientRun = 4;

void ResetAll_Auto_entry_TympRecFields();
// One set's fields; the reflexes go through the audiogram area when one is
// given. Nothing is read past the summary's end.
void GSI_33_TympStar_Update_AssociatedTympRecordFields(int32_t accumulator, const std::string& name,
                                                       int32_t reflexTarget);
void GSI_38_39_Update_AssociatedTympRecordFields(int32_t accumulator, const std::string& name, int32_t reflexTarget);
// Every field emptied and rewritten from every stored set of the area's
// group.
void UpdateAll_TympRecFields(int32_t area);
// One reflex value (level flag set: a level; else the absent flag).
void ProcessReflex_dBorAbsentValue(int32_t target, int16_t index, int16_t value, int16_t levelFlag);

}  // namespace tonemap
