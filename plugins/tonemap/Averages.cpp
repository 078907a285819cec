// Pure-tone averages (see Averages.h).
#include "plugins/tonemap/Averages.h"

#include "plugins/tonemap/Errors.h"
#include "plugins/tonemap/Package.h"
#include "plugins/tonemap/RecordFields.h"
#include "plugins/tonemap/RecordLevels.h"

namespace tonemap {

namespace averages {

constexpr int16_t kReport = 304;
constexpr int16_t kCombinationUnreadable = 0, kMaskedUnreadable = 1, kUnmaskedUnreadable = 2, kWriteFailed = 3;
constexpr int16_t kAreaReport = 21;
// This stands for a place the combination does not use, which is skipped. It must stay distinct
// from kEmptyLevel, which means a used place holds no value and empties the whole average.
constexpr int16_t kUnusedPlace = -1000;
constexpr int16_t kPlaces = 5;
constexpr int16_t kHalfCode = 7;
// An area's selection holds this until ReadSelections loads it from the record; later calls keep
// the loaded value.
constexpr uint8_t kNotRead = 255;

// The slots of each combination code in its five places (-1: no slot).
constexpr int16_t kCombinations[8][kPlaces] = {
    {2, 4, 6, -1, -1}, {2, 4, -1, -1, -1}, {2, 6, -1, -1, -1}, {4, 6, -1, -1, -1},
    {2, 4, 6, 7, -1},  {4, 6, 7, 8, -1},   {4, 6, 7, -1, -1},  {2, 4, 6, -1, 8},
};

// The level of a position's field, and whether the read succeeded.
int16_t StoredLevel(int16_t position, bool* ok) {
    // A position without a field counts as a failed read, not as an empty level, so the caller
    // reports an error instead of emptying the average.
    const int16_t field = GetPureToneFieldNum_FromAudioPos(position);
    if (field == 0) {
        *ok = false;
        return kEmptyLevel;
    }
    const int16_t value = PA_GetIntegerField(AudiogramTable(), field);
    *ok = PA_GetLastError() == 0;
    return value;
}

// A value left out of the average: no response, or a comment of kind 2 or 3.
bool Marked(AudioAreaData& area, int16_t position) {
    // The argument -1 asks for the flag without changing it.
    const int16_t comment = Comment_AudioArea(&area, position, -1);
    return NoResponse_AudioArea(&area, position, -1) != 0 || comment == 2 || comment == 3;
}

bool Usable(int16_t v, bool marked) {
    return v != kEmptyLevel && v != kUnusedPlace && !marked && dBValue_IsInNormalRange(v);
}

void ReadSelections(AudioAreaData& area) {
    const int16_t table = AudiogramTable();
    if (area.sfAidedAvgType == kNotRead)
        area.sfAidedAvgType = uint8_t(PA_GetIntegerField(table, Field(kAudiogram_PTAvg_SfA_RelatedType_FldNum)) & 0xFF);
    if (area.sfUnaidedAvgType == kNotRead)
        area.sfUnaidedAvgType =
            uint8_t(PA_GetIntegerField(table, Field(kAudiogram_PTAvg_SfU_RelatedType_FldNum)) & 0xFF);
}

int16_t BaseTypeOf(AudioAreaData& area, int16_t k) {
    // The index order is air, bone and unaided sound field on one side, then air, bone and aided
    // sound field. For air and bone this gives the unmasked type; the masked type is the next
    // number. The sound-field types depend on the area's selection, so ReadSelections must run
    // first.
    switch (k) {
        case 0: return 0;
        case 1: return 2;
        case 2: return GetSfUnaided_TinnitusMenuSelection_AssociatedFieldType(area.sfUnaidedAvgType);
        case 3: return 20;
        case 4: return 22;
        default: return GetSfAidedMenuSelection_AssociatedFieldType(area.sfAidedAvgType);
    }
}

}  // namespace averages

int16_t GetPureToneAverage_1Type(int16_t position) {
    const int16_t type = TypeOfPosition(position);
    if (position < 0 || !IsAPTAvg_PureToneType(type)) return -1;
    // Masked and unmasked types of the same side and conduction share an average, such as 0 and 1.
    // Types that pass the test above and match no line here belong to index 5.
    if (type == 0 || type == 1) return 0;
    if (type == 20 || type == 21) return 3;
    if (type == 2 || type == 3) return 1;
    if (type == 22 || type == 23) return 4;
    if (type == 4 || type == 16 || type == 36) return 2;
    return 5;
}

int16_t GetSfUnaided_TinnitusMenuSelection_AssociatedFieldType(int16_t item) {
    // Items count from 1, and items 4 and 5 share a type. Anything outside 1 to 6, including 0 for
    // no selection, falls back to type 4.
    constexpr int16_t kTypes[] = {4, 16, 36, 19, 19, 38};
    return item >= 1 && item <= 6 ? kTypes[item - 1] : int16_t(4);
}

int16_t GetSfAidedMenuSelection_AssociatedFieldType(int16_t item) {
    // Items count from 1; anything outside 1 to 15, including 0, falls back to type 24.
    constexpr int16_t kTypes[] = {24, 27, 9, 7, 28, 10, 8, 29, 11, 12, 13, 30, 31, 32, 33};
    return item >= 1 && item <= 15 ? kTypes[item - 1] : int16_t(24);
}

void PureToneAverage_2(AudioAreaData& area, int16_t p, bool force) {
    using namespace averages;
    ReadSelections(area);
    const int16_t type = TypeOfPosition(p);
    if (p < 0 || p > kLastPureTonePosition || !IsAPTAvg_PureToneType(type)) return;
    // Cleared before any of the later exits, so a nonzero value afterwards means that this call
    // wrote an average.
    area.lastPTAverageModified = 0;
    const bool air = IsAnAir_PureToneType(type, eEitherMasking), bone = IsABone_PureToneType(type, eEitherMasking);
    const bool right = PureToneAudioPosition_Side_ByFieldType(type, true) == 0;
    int16_t k = 0, base = 0;
    if (air) {
        k = right ? 0 : 3;
        // The bases are first positions of unmasked types: 240 is 20 * 12, 24 is 2 * 12 and 264 is
        // 22 * 12. They must agree with BaseTypeOf.
        base = right ? 0 : 240;
    } else if (bone) {
        k = right ? 1 : 4;
        base = right ? 24 : 264;
    } else {
        const bool unaided = type == 4 || type == 16 || type == 36;
        k = unaided ? 2 : 5;
        const int16_t selected = BaseTypeOf(area, k);
        // Several sound-field types compete for one average, so a change to a type that is not
        // selected leaves it alone.
        if (!force && type != selected) return;
        base = int16_t(selected * kSlots);
    }
    const int16_t table = AudiogramTable();
    const int16_t code = PA_GetIntegerField(table, int16_t(Field(kFirstPTA_FreqCombo_FldNum) + k));
    if (PA_GetLastError() != 0) {
        EntryError_TM_1(kReport, kCombinationUnreadable);
        return;
    }
    int16_t slots[kPlaces] = {-1, -1, -1, -1, -1};
    // A code outside 0 to 7 leaves every place unused. An unforced call then ends at the slot
    // test, while a forced one writes an empty average.
    if (code >= 0 && code <= 7)
        for (int16_t i = 0; i < kPlaces; ++i) slots[i] = kCombinations[code][i];
    if (!force) {
        bool in = false;
        for (int16_t s : slots) in = in || s == SlotOfPosition(p);
        if (!in) return;
    }
    int16_t v[kPlaces], x[kPlaces];
    for (int16_t i = 0; i < kPlaces; ++i) {
        v[i] = kUnusedPlace;
        x[i] = 0;
        const int16_t s = slots[i];
        if (s < 0) continue;
        bool maskedMarked = false;
        if (air || bone) {
            bool ok = false;
            // The masked level is twelve positions after the unmasked one and takes precedence.
            // The unmasked level is consulted only when the masked one is empty or marked.
            const int16_t masked = int16_t(base + s + kSlots);
            v[i] = StoredLevel(masked, &ok);
            if (!ok) {
                EntryError_TM_1(kReport, kMaskedUnreadable);
                return;
            }
            maskedMarked = Marked(area, masked);
            if (v[i] != kEmptyLevel && !maskedMarked) continue;
            // A masked value left out still marks its place, whatever the
            // unmasked value beside it says.
            x[i] = maskedMarked ? 1 : 0;
        } else {
            v[i] = kEmptyLevel;
        }
        bool ok = false;
        const int16_t unmasked = int16_t(base + s);
        const int16_t value = StoredLevel(unmasked, &ok);
        if (!ok) {
            EntryError_TM_1(kReport, kUnmaskedUnreadable);
            return;
        }
        // An empty unmasked level does not overwrite a marked masked one: the place keeps that
        // value with its mark, so it is left out and flagged instead of emptying the average.
        if (value != kEmptyLevel) {
            v[i] = value;
            x[i] = int16_t(maskedMarked || Marked(area, unmasked) ? 1 : 0);
        }
    }
    // Code 7's fourth term, the mean of 2000 and 4000 Hz, enters only when
    // both values may be averaged.
    const bool halfUsable = code == kHalfCode && Usable(v[2], x[2] != 0) && Usable(v[4], x[4] != 0);
    // The sum is formed in 32 bits and the division drops a half: 45 and 50 give 47. The result is
    // used only when halfUsable holds.
    const int16_t half = int16_t((int32_t(v[2]) + v[4]) / 2);
    bool flagged = false;
    int32_t sum = 0, count = 0;
    int16_t result = 0;
    bool empty = false;
    for (int16_t i = 0; i < kPlaces && !empty; ++i) {
        // One empty place among those used empties the average, whatever the others hold. This
        // test comes before the code 7 branch, so an empty fifth place does the same.
        if (v[i] == kEmptyLevel) {
            empty = true;
            break;
        }
        if (v[i] == kUnusedPlace) continue;
        if (code == kHalfCode && i == 4) {
            if (!halfUsable) {
                flagged = true;
                continue;
            }
            // With code 7 and usable levels 20, 30, 40 and 60, this term is (40 + 60) / 2 = 50, so
            // the average is (20 + 30 + 40 + 50) / 4 = 35. The 60 is never added by itself.
            sum += half;
            ++count;
            continue;
        }
        if (x[i] != 0 || !dBValue_IsInNormalRange(v[i])) {
            flagged = true;
            continue;
        }
        sum += v[i];
        ++count;
    }
    if (empty || count == 0)
        result = kEmptyLevel;
    else
        result = int16_t(Round_me(double(sum) / double(count)));
    // A record that cannot be written ends the call with lastPTAverageModified still 0.
    if (!RecordIsWritable(table)) return;
    PA_SetIntegerField(table, int16_t(Field(kFirstPTA_FldNum) + k), EncodeOrDecode_NR_dBLevel(result, flagged ? 1 : 0));
    if (PA_GetLastError() != 0)
        EntryError_TM_1(kReport, kWriteFailed);
    else
        area.lastPTAverageModified = uint8_t(k + 1);
}

void PureToneAverage_1(AudioAreaData& area, int16_t position) { PureToneAverage_2(area, position, false); }

void RecalcPTAverage(AudioAreaData& area, int16_t k) {
    if (k < 0 || k >= kAverages) return;
    averages::ReadSelections(area);
    const uint8_t before = area.lastPTAverageModified;
    // Slot 2 merely makes a valid position of the right type; force skips the slot test. For k = 4
    // the position is 22 * 12 + 2 = 266.
    PureToneAverage_2(area, int16_t(averages::BaseTypeOf(area, k) * kSlots + 2), true);
    // The earlier value is put back, so a requested recalculation does not show up as the last
    // modified average.
    area.lastPTAverageModified = before;
}

namespace averages {

int16_t ChangeSelection(AudioAreaData& area, uint8_t AudioAreaData::*selection, int16_t k, int16_t item) {
    // Loading comes first, so that the new item is compared with the record's selection and not
    // with the 255 of an unread one.
    ReadSelections(area);
    if (area.*selection == uint8_t(item & 0xFF)) return 0;
    area.*selection = uint8_t(item & 0xFF);
    // The new selection must already be in the area here, because BaseTypeOf derives the position
    // from it. The recalculation is forced, as no level has changed.
    PureToneAverage_2(area, int16_t(BaseTypeOf(area, k) * kSlots + 2), true);
    return 1;
}

int16_t UpdateSelection(AudioAreaData& area, uint8_t AudioAreaData::*selection, int16_t k, HostName field,
                        int16_t item) {
    if (ChangeSelection(area, selection, k, item) == 0) return 0;
    // The average is recomputed before this field is written; that works because the selection is
    // taken from the area, not read again from the record.
    if (WritableOrNoted(AudiogramTable())) PA_SetIntegerField(AudiogramTable(), Field(field), item);
    return 1;
}

}  // namespace averages

int16_t ChangeAudioArea_PTAvg_SfUnaided_RelatedType(AudioAreaData& area, int16_t item) {
    return averages::ChangeSelection(area, &AudioAreaData::sfUnaidedAvgType, 2, item);
}
int16_t ChangeAudioArea_PTAvg_SfAided_RelatedType(AudioAreaData& area, int16_t item) {
    return averages::ChangeSelection(area, &AudioAreaData::sfAidedAvgType, 5, item);
}
int16_t Update_PTAvg_SfUnaided_RelatedType(AudioAreaData& area, int16_t item) {
    return averages::UpdateSelection(area, &AudioAreaData::sfUnaidedAvgType, 2, kAudiogram_PTAvg_SfU_RelatedType_FldNum,
                                     item);
}
int16_t Update_PTAvg_SfAided_RelatedType(AudioAreaData& area, int16_t item) {
    return averages::UpdateSelection(area, &AudioAreaData::sfAidedAvgType, 5, kAudiogram_PTAvg_SfA_RelatedType_FldNum,
                                     item);
}

void Entry_RecalcPTAverage(PA_PluginParameters params) {
    const int32_t n = PA_GetLongParameter(params, 2);
    // The host counts averages from 1 to 6, while RecalcPTAverage takes 0 to 5.
    if (n < 1 || n > kAverages || !WritableOrNoted(AudiogramTable())) return;
    AudioAreaLock area(PA_GetLongParameter(params, 1));
    if (area) {
        RecalcPTAverage(*area, int16_t(n - 1));
        return;
    }
    // Without an area a record of its own is used: its flag blocks are
    // empty, so only the stored levels decide what is left out.
    const PA_Handle temporary = NewAudioAreaRecord(true);
    {
        // The inner block ends the lock's life before the temporary record is handed to
        // DeinitAudioInternalData.
        AudioAreaLock own(temporary);
        if (own)
            RecalcPTAverage(*own, int16_t(n - 1));
        else
            EntryError_TM_1(averages::kAreaReport, 0);
    }
    DeinitAudioInternalData(temporary);
}

void Entry_GetLastPTAverageModified(PA_PluginParameters params) {
    AudioAreaLock area(PA_GetLongParameter(params, 1));
    if (!area) {
        EntryError_TM_1(averages::kAreaReport, 0);
        // The result is 0 here as well as when no average was written, so the reported error is
        // what tells the two apart.
        PA_ReturnLong(params, 0);
        return;
    }
    PA_ReturnLong(params, area->lastPTAverageModified);
}

void Entry_Update_PTAvg_SfUnaided_RelatedType(PA_PluginParameters params) {
    AudioAreaLock area(PA_GetLongParameter(params, 1));
    if (area) Update_PTAvg_SfUnaided_RelatedType(*area, PA_GetShortParameter(params, 2));
}

void Entry_Update_PTAvg_SfAided_RelatedType(PA_PluginParameters params) {
    AudioAreaLock area(PA_GetLongParameter(params, 1));
    if (area) Update_PTAvg_SfAided_RelatedType(*area, PA_GetShortParameter(params, 2));
}

}  // namespace tonemap
