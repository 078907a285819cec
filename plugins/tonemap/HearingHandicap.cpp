// The AMA hearing-handicap calculation (see HearingHandicap.h).
#include "plugins/tonemap/HearingHandicap.h"

#include <algorithm>
#include <string>

#include "plugins/tonemap/Errors.h"
#include "plugins/tonemap/Package.h"
#include "plugins/tonemap/RecordFields.h"

namespace tonemap {

namespace handicap {

// Reads eight thresholds from the current audiogram record, turns them into one binaural
// percentage and appends it to the notes. AMA_HH_Calculation gathers the levels through LevelAt,
// preferring the masked one, and hands them to AMA_HandicapPercent, which weighs the two results
// of EarPercent. Every refusal returns before the notes are written, so a partial set of values
// leaves no trace in the record.
constexpr int16_t kSlotsTaken[4] = {2, 4, 6, 7};
constexpr int16_t kReport = 304, kMaskedUnreadable = 1, kUnmaskedUnreadable = 2;
constexpr const char* kMissingAlert = "Need air conduction values at 500/1000/2000/3000Hz for both ears.";
constexpr double kFence = 25.0, kCeiling = 66.67, kPercentPerDb = 1.5;

// The ear's percentage: 1.5 % for each dB of the average over 25 dB.
double EarPercent(const int16_t* values) {
    double sum = 0;
    // Each value is limited before averaging, so a level of -10 counts as 0 and cannot offset a
    // loss at another frequency.
    for (int i = 0; i < 4; ++i) sum += std::clamp<int16_t>(values[i], 0, 100);
    const double x = std::clamp(sum / 4.0 - kFence, 0.0, kCeiling);
    // Levels 30, 40, 50 and 60 average 45, 20 over the fence, giving 30 %. At the ceiling 1.5 *
    // 66.67 is 100.005, hence the cap.
    return std::min(kPercentPerDb * x, 100.0);
}

// eMissing lets the caller try another position or alert the user; eUnreadable ends the
// calculation with an error report.
enum class Reading { eValue, eMissing, eUnreadable };

// A position's level: no response and values outside -20..120 are missing.
Reading LevelAt(AudioAreaData& area, int16_t position, int16_t* level) {
    const int16_t field = GetPureToneFieldNum_FromAudioPos(position);
    if (field == 0) return Reading::eUnreadable;
    const int16_t stored = PA_GetIntegerField(AudiogramTable(), field);
    if (PA_GetLastError() != 0) return Reading::eUnreadable;
    if (NoResponse_AudioArea(&area, position, -1) != 0 || dBValue_IsIn_NR_Range(stored)) return Reading::eMissing;
    *level = stored;
    // An out-of-range level has already been stored in *level, so callers must go by the returned
    // Reading.
    return dBValue_IsInNormalRange(stored) ? Reading::eValue : Reading::eMissing;
}

}  // namespace handicap

// The better ear counts five times: 30 % and 60 % give (150 + 60) / 6 = 35 %.
int16_t AMA_HandicapPercent(const EarThresholds& t) {
    const double right = handicap::EarPercent(t.right), left = handicap::EarPercent(t.left);
    return int16_t(Round_me((5.0 * std::min(right, left) + std::max(right, left)) / 6.0));
}

bool AMA_HH_Calculation(AudioAreaData& area) {
    using namespace handicap;
    EarThresholds t{};
    for (int ear = 0; ear < 2; ++ear) {
        for (int i = 0; i < 4; ++i) {
            // At 2000 Hz (slot 6) the masked positions are 18 right and 258 left; the unmasked
            // ones lie 12 lower, at 6 and 246.
            const int16_t masked = int16_t(kSlotsTaken[i] + (ear == 0 ? 12 : 252));
            int16_t level = 0;
            const Reading m = LevelAt(area, masked, &level);
            if (m == Reading::eUnreadable) {
                EntryError_TM_1(kReport, kMaskedUnreadable);
                return false;
            }
            // A masked value without a response is a result: the unmasked
            // value beside it cannot stand in for it.
            const int16_t maskedField = GetPureToneFieldNum_FromAudioPos(masked);
            // eMissing also covers out-of-range levels, so the no-response test is repeated: only
            // without a response is the unmasked value barred.
            const bool maskedNoResponse = NoResponse_AudioArea(&area, masked, -1) != 0 ||
                                          dBValue_IsIn_NR_Range(PA_GetIntegerField(AudiogramTable(), maskedField));
            if (m == Reading::eMissing && maskedNoResponse) {
                PA_Alert(kMissingAlert);
                return false;
            }
            if (m == Reading::eMissing) {
                const Reading u = LevelAt(area, int16_t(masked - 12), &level);
                if (u == Reading::eUnreadable) {
                    EntryError_TM_1(kReport, kUnmaskedUnreadable);
                    return false;
                }
                if (u == Reading::eMissing) {
                    PA_Alert(kMissingAlert);
                    return false;
                }
            }
            (ear == 0 ? t.right : t.left)[i] = level;
        }
    }
    const int16_t n = AMA_HandicapPercent(t);
    const int16_t table = AudiogramTable(), notes = Field(kNotes_FldNum);
    if (!WritableOrNoted(table)) return false;
    // Trial read: if the notes cannot be read, stop before WriteText replaces the field.
    PA_GetTextField(table, notes, nullptr);
    if (PA_GetLastError() != 0) return false;
    const std::string added = "[Calculated AMA hearing handicap: " + std::to_string(n) + "%]\r";
    // The old text is put in front of the new line, so a repeated calculation adds another line.
    WriteText(table, notes, ReadText(table, notes) + added);
    if (PA_GetLastError() != 0) return false;
    PA_Alert(("The AMA handicap is:  " + std::to_string(n) + "%. The value has been placed in the comments.").c_str());
    return true;
}

}  // namespace tonemap
