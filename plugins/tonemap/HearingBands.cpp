// The backgrounds' numbers (see HearingBands.h).
#include "plugins/tonemap/HearingBands.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "plugins/tonemap/Package.h"

namespace tonemap {

namespace bands {

// Computes age-dependent hearing threshold curves and fills an audio area's hearing-loss bands.
// InitAudioAreaHTLA stores sex and birth date in the area, and AudiogramAge later sets that birth
// date against the current record's date. AgeRelatedThresholdBand works only from its arguments
// and the tables below, where one frequency index picks the same column in each. The Entry_
// functions unpack the host's parameters, lock the area where one is named, and pass the work on.
constexpr int16_t kFrequencies[kBandFrequencies] = {125, 250, 500, 1000, 1500, 2000, 3000, 4000, 6000, 8000};
// Row set 0 and row set 1 (ISO 7029's female column for a).
constexpr double kA[2][kBandFrequencies] = {
    {0.003, 0.003, 0.0035, 0.004, 0.0055, 0.007, 0.0115, 0.016, 0.018, 0.022},
    {0.0030, 0.0030, 0.0035, 0.0040, 0.0050, 0.0060, 0.0075, 0.0090, 0.0120, 0.0150},
};
constexpr double kBu[2][kBandFrequencies] = {
    {7.23, 6.67, 6.12, 6.12, 6.67, 7.23, 7.78, 8.34, 9.45, 10.56},
    {6.67, 6.12, 6.12, 6.12, 6.67, 6.67, 7.23, 7.78, 8.9, 10.56},
};
// b1 is 0.8 bu: 5.78 at 2000 Hz of row set 0.
constexpr double kB1[2][kBandFrequencies] = {
    {5.78, 5.34, 4.89, 4.89, 5.34, 5.78, 6.23, 6.67, 7.56, 8.45},
    {5.34, 4.89, 4.89, 4.89, 5.34, 5.34, 5.78, 6.23, 7.12, 8.45},
};
// The last multiplier, 0, makes the lower and upper curves coincide with the median.
constexpr double kK[kBandFractiles] = {1.645, 1.282, 1.036, 0.842, 0.675, 0.524, 0.385, 0.253, 0.126, 0};
constexpr int32_t kYoungestAge = 18;
constexpr int16_t kBlobTitleSlot = 64;

// Shifting the unsigned copy fixes the byte order whatever the machine's own: 0x0102 goes out as
// 01 02, or as 02 01 when the least significant byte leads.
void PutWord(std::vector<uint8_t>& out, int16_t value, bool mostSignificantFirst) {
    const uint16_t v = uint16_t(value);
    if (mostSignificantFirst)
        out.insert(out.end(), {uint8_t(v >> 8), uint8_t(v)});
    else
        out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8)});
}

bool IsNumberArray(const PA_Variable& v) {
    const int32_t kind = PA_GetVariableKind(v);
    return kind == q7plugin::eVK_ArrayInteger || kind == q7plugin::eVK_ArrayLongint;
}

// Call only after IsNumberArray has accepted the array, since every kind but the integer one is
// read as longint here.
int32_t ElementOf(const PA_Variable& array, int32_t i) {
    return PA_GetVariableKind(array) == q7plugin::eVK_ArrayInteger ? PA_GetIntegerInArray(array, i)
                                                                   : PA_GetLongintInArray(array, i);
}

}  // namespace bands

int16_t HTLA_Frequency_Value(int16_t index) {
    return index >= 0 && index < kBandFrequencies ? bands::kFrequencies[index] : int16_t(0);
}

double Multiplier_k(int16_t band) { return band >= 0 && band < kBandFractiles ? bands::kK[band] : 0.0; }

// Refused arguments return the band undrawn and all zero. Age 68, row set 0, 2000 Hz (index 5), k
// 1.282: 50 * 50 * 0.007 gives a median of 17.5, lower is 17.5 - 1.282 * 12.01 = 2.1, and upper is
// 17.5 + 1.282 * 15.02 = 36.8.
ThresholdBand AgeRelatedThresholdBand(int32_t age, int16_t rowSet, int16_t i, double k) {
    ThresholdBand band;
    if (age < bands::kYoungestAge || rowSet < 0 || rowSet > 1 || i < 0 || i >= kBandFrequencies) return band;
    const double years = double(age - bands::kYoungestAge);
    band.drawn = true;
    band.median = years * years * bands::kA[rowSet][i];
    band.lower = band.median - k * (bands::kB1[rowSet][i] + 0.356 * band.median);
    band.upper = band.median + k * (bands::kBu[rowSet][i] + 0.445 * band.median);
    return band;
}

// The year difference counts one too many until the birthday is reached: born 15 June 1950, the
// age is 49 on 14 June 2000 and 50 a day later.
int32_t AgeOn(int16_t day, int16_t month, int16_t year, int16_t birthDay, int16_t birthMonth, int16_t birthYear) {
    int32_t age = int32_t(year) - birthYear;
    if (month < birthMonth || (month == birthMonth && day < birthDay)) --age;
    return age;
}

int32_t AudiogramAge(const AudioAreaData& area) {
    int16_t day = 0, month = 0, year = 0;
    PA_GetDateField(AudiogramTable(), Field(kAudiogramDate_FldNum), &day, &month, &year);
    return AgeOn(day, month, year, area.birthDay, area.birthMonth, area.birthYear);
}

// Any sex other than 1 or 2 leaves the area's earlier choice in place.
void InitAudioAreaHTLA(AudioAreaData& area, int16_t sex, int16_t day, int16_t month, int16_t year) {
    if (sex == 1)
        area.htlaSex = 1;
    else if (sex == 2)
        area.htlaSex = 0;
    // An all-zero date means no birth date. Stored as year 0 it would give an age of about 2000,
    // which passes the lower age limit and would be drawn.
    const bool none = day == 0 && month == 0 && year == 0;
    area.birthDay = day;
    area.birthMonth = month;
    area.birthYear = none ? kNoBirthYear : year;
}

bool LoadHearingLossLvls(AudioAreaData& area, const PA_Variable& levels, const PA_Variable& opacities,
                         const PA_Variable& titles) {
    using namespace bands;
    if (!IsNumberArray(levels) || !IsNumberArray(opacities) || PA_GetVariableKind(titles) != q7plugin::eVK_ArrayText)
        return false;
    // An empty levels array restores the defaults, so false here does not mean the area is
    // unchanged.
    if (PA_GetArrayNbElements(levels) < 1) {
        SetDefaultHearingLossBands(area);
        return false;
    }
    AudioAreaData defaults{};
    SetDefaultHearingLossBands(defaults);
    // Reset every band first, so that arrays shorter than the band count leave maxDB, an empty
    // title and the default opacity rather than values of an earlier load.
    for (int16_t i = 0; i < kHearingLossBands; ++i) {
        area.hearingLossLevel[i] = area.maxDB;
        std::memset(area.hearingLossTitle[i], 0, sizeof area.hearingLossTitle[i]);
        area.hearingLossOpacity[i] = defaults.hearingLossOpacity[i];
    }
    for (int16_t i = 0; i < kHearingLossBands; ++i) {
        // Host array elements are read from 1, band indexes from 0.
        const int32_t e = i + 1;
        if (e <= PA_GetArrayNbElements(levels)) area.hearingLossLevel[i] = int16_t(ElementOf(levels, e));
        if (e <= PA_GetArrayNbElements(opacities))
            area.hearingLossOpacity[i] = std::clamp(double(ElementOf(opacities, e)) / 100.0, 0.0, 1.0);
        if (e <= PA_GetArrayNbElements(titles)) {
            // The call without a buffer supplies the length; the buffer adds one byte for the
            // terminator.
            const int32_t n = PA_GetTextInArray(titles, e, nullptr);
            std::vector<char> text(size_t(n > 0 ? n : 0) + 1, '\0');
            if (n > 0) PA_GetTextInArray(titles, e, text.data());
            // strncpy adds no terminator to a title that is cut; the last byte is still zero from
            // the memset above.
            std::strncpy(area.hearingLossTitle[i], text.data(), sizeof area.hearingLossTitle[i] - 1);
        }
    }
    return true;
}

void Entry_InitAudioAreaHTLA(PA_PluginParameters params) {
    AudioAreaLock area(PA_GetLongParameter(params, 1));
    if (!area) return;
    int16_t day = 0, month = 0, year = 0;
    PA_GetDateParameter(params, 3, &day, &month, &year);
    InitAudioAreaHTLA(*area, PA_GetShortParameter(params, 2), day, month, year);
}

// The blob holds the band count, the levels, the opacities in percent, then the titles in fixed
// slots. Six bands take 2 + 12 + 12 + 6 * 64 = 410 bytes.
void Entry_GetDefaultHearingLossLvls(PA_PluginParameters params) {
    using namespace bands;
    const bool msbFirst = PA_GetShortParameter(params, 1) == 1;
    AudioAreaData defaults{};
    SetDefaultHearingLossBands(defaults);
    std::vector<uint8_t> blob;
    PutWord(blob, kHearingLossBands, msbFirst);
    for (int16_t level : defaults.hearingLossLevel) PutWord(blob, level, msbFirst);
    // The cast truncates, so the small addend rescues products just under a whole number: 0.29 *
    // 100.0 is 28.999999999999996 and would otherwise become 28.
    for (double opacity : defaults.hearingLossOpacity) PutWord(blob, int16_t(opacity * 100.0 + 1e-9), msbFirst);
    for (const auto& title : defaults.hearingLossTitle) {
        // The zeroed slot pads short titles, and copying at most 63 bytes keeps a terminator.
        uint8_t slot[kBlobTitleSlot] = {};
        std::memcpy(slot, title, std::min(sizeof slot - 1, std::strlen(title)));
        blob.insert(blob.end(), slot, slot + kBlobTitleSlot);
    }
    PA_ReturnBlob(params, blob.data(), int32_t(blob.size()));
}

// Without an area the && stops before the arrays are fetched, and the host gets 0.
void Entry_LoadHearingLossLvls(PA_PluginParameters params) {
    AudioAreaLock area(PA_GetLongParameter(params, 1));
    const bool loaded =
        area && LoadHearingLossLvls(*area, PA_GetVariableParameter(params, 2), PA_GetVariableParameter(params, 3),
                                    PA_GetVariableParameter(params, 4));
    PA_ReturnLong(params, loaded ? 1 : 0);
}

}  // namespace tonemap
