// Acoustic reflexes and reflex decay (see Reflexes.h).
#include "plugins/tonemap/Reflexes.h"

#include <cstring>

#include "plugins/support/Utilities.h"
#include "plugins/tonemap/AudioPositions.h"
#include "plugins/tonemap/AudioValuePackage.h"
#include "plugins/tonemap/Errors.h"
#include "plugins/tonemap/FlagFields.h"
#include "plugins/tonemap/Package.h"
#include "plugins/tonemap/RecordFields.h"
#include "plugins/tonemap/RecordLevels.h"

namespace tonemap {

namespace reflexes {

constexpr int16_t kReport = 300;
// Added to the position when a write fails, so that its report differs from a failed read:
// position 470 is reported as 1470.
constexpr int16_t kWriteDetail = 1000;
// Indexed by stimulus modulo 5, as the decay stimuli run through the same five for R and then for
// L.
constexpr const char* kStimuli[5] = {"500Hz", "1000Hz", "2000Hz", "4000Hz", "Noise"};

// The reflex fields must be numbered consecutively, in the order of k.
int16_t ReflexField(int16_t k) { return int16_t(Field(kFirstReflex_FldNum) + k); }
int16_t DecayField(int16_t s, bool ipsilateral) {
    return int16_t(Field(ipsilateral ? kFirstReflexDecayIpsi_FldNum : kFirstReflexDecayContra_FldNum) + s);
}

// Levels that can take the absent mark; for others both the writer and the package builder leave
// the mark off.
bool Carries(int16_t level) { return dBValue_IsInNormalRange(level) || level == 300; }

bool IsNumberArray(const PA_Variable& v) {
    const int32_t kind = PA_GetVariableKind(v);
    return kind == q7plugin::eVK_ArrayInteger || kind == q7plugin::eVK_ArrayLongint;
}

// Bit 10, for example, is in byte 1 under mask 0x20. The range test lets callers pass a number
// minus one unchecked, and an outside index counts as not absent.
bool Absent(const uint8_t* bits, int32_t k) {
    return k >= 0 && k < kReflexes && (bits[k / 8] & (0x80 >> (k % 8))) != 0;
}

}  // namespace reflexes

// Changes one half of the stored pair and keeps the other: with -90 stored, a new level of 95 is
// written as -95, while clearing the flag in mode 0 writes 90.
void UpdateReflexRecordValue(int16_t k, int16_t value, int16_t mode) {
    using namespace reflexes;
    const int16_t table = TympanogramTable();
    if (k < 0 || k >= kReflexes || !WritableOrNoted(table)) return;
    const int16_t position = int16_t(kFirstReflexPosition + k);
    const int16_t stored = PA_GetIntegerField(table, ReflexField(k));
    if (PA_GetLastError() != 0) {
        EntryError_TM_1(kReport, position);
        return;
    }
    int16_t level = 0, absent = 0;
    if (mode != 0) {
        level = value;
        absent = Carries(level) && dBValue_IsIn_NR_Range(stored) ? 1 : 0;
    } else {
        level = EncodeOrDecode_NR_dBLevel(stored, eDecodeNR);
        absent = Carries(level) && value != 0 ? 1 : 0;
    }
    // As for pure tones, a level the record cannot hold never erases a
    // stored reflex.
    if (!dBValue_IsValid(level)) {
        EntryError_TM_1(kReport, position);
        char text[12];
        LongToString(level, text);
        const std::string message = std::string("Error 300 at audio position ") + std::to_string(position) +
                                    ": the level " + text + " cannot be stored; nothing was written.";
        AccumulatedErrorList_AddError(message.c_str(), false);
        return;
    }
    // An emptied reflex has no response to be absent, so the mark goes with the level.
    if (level == kEmptyLevel) absent = 0;
    // The flag doubles as the conversion mode: 1 encodes the level, 0 leaves or makes it plain.
    PA_SetIntegerField(table, ReflexField(k), EncodeOrDecode_NR_dBLevel(level, uint8_t(absent)));
    if (PA_GetLastError() != 0) EntryError_TM_1(kReport, int16_t(position + kWriteDetail));
}

// Builds the same level and mark pair as the record writer, but writes nothing to the record.
int32_t ConvertReflexSelection(AudioAreaData* area, int16_t k, int16_t value, int16_t mode, int16_t* position) {
    using namespace reflexes;
    if (k < 0 || k >= kReflexes) return kNoPackage;
    AudioValue v;
    v.position = kFirstReflexPosition + k;
    if (position != nullptr) *position = int16_t(v.position);
    const int16_t table = TympanogramTable();
    // Fails only when an existing field cannot be read; with no table or no field number it
    // supplies the empty level and succeeds.
    const auto stored = [&](int16_t* level) {
        *level = table != 0 && Field(kFirstReflex_FldNum) > 0 ? PA_GetIntegerField(table, ReflexField(k)) : kEmptyLevel;
        return table == 0 || Field(kFirstReflex_FldNum) <= 0 || PA_GetLastError() == 0;
    };
    int16_t level = 0;
    if (mode != 0) {
        v.level = value;
        // The signature is checked before the area's bits are used; any other record falls back to
        // the mark in the stored field.
        if (area != nullptr && area->signature == eAudiogramArea) {
            v.noResponse = NoResponse_AudioArea(area, int16_t(v.position), -1);
        } else {
            if (!stored(&level)) return kNoPackage;
            v.noResponse = dBValue_IsIn_NR_Range(level) ? 1 : 0;
        }
    } else {
        if (!stored(&level)) return kNoPackage;
        v.level = EncodeOrDecode_NR_dBLevel(level, eDecodeNR);
        v.noResponse = value != 0 ? 1 : 0;
    }
    if (!Carries(int16_t(v.level))) v.noResponse = 0;
    return PackAudioValue(v);
}

void GetAllReflex_NR_StatusBits(uint8_t* bits, int16_t bytes) {
    if (bits == nullptr || bytes <= 0) return;
    // Cleared before the early return below, so a caller with a valid buffer can test the bits
    // even when there is no record.
    std::memset(bits, 0, size_t(bytes));
    const int16_t table = TympanogramTable();
    if (table == 0 || Field(kFirstReflex_FldNum) == 0 || PA_RecordNumber(table) == -1) return;
    // A short buffer limits the loop: 2 bytes take reflexes 0 to 15. With 4 bytes the last one
    // stays zero.
    for (int16_t k = 0; k < kReflexes && k / 8 < bytes; ++k)
        if (dBValue_IsIn_NR_Range(PA_GetIntegerField(table, reflexes::ReflexField(k))))
            bits[k / 8] = uint8_t(bits[k / 8] | (0x80 >> (k % 8)));
}

void Reinit_AllReflexAssocFields(int32_t areaId) {
    const int16_t table = TympanogramTable();
    if (!WritableOrNoted(table)) return;
    for (int16_t k = 0; k < kReflexes; ++k) PA_SetIntegerField(table, reflexes::ReflexField(k), kEmptyLevel);
    AudioAreaLock area(areaId);
    // The fields are already emptied here, so a call without a usable area still resets the
    // record.
    if (!area) return;
    constexpr int16_t kBlockBytes = 1 + kNoResponseBlockLength;
    uint8_t mask[kBlockBytes];
    CreateAnNR_Flag_PureToneMask(mask, kBlockBytes);
    for (int16_t i : {1, 3}) {
        uint8_t* block = area->flagBytes + area->flagBlockOffset[i];
        block[0] = uint8_t(kNoResponseBlockLength);
        // Byte 0 holds the block length and is set apart; in the rest, only bits that are also set
        // in the mask survive, which keeps flags outside the reflexes.
        for (int16_t b = 1; b < kBlockBytes; ++b) block[b] = uint8_t(block[b] & mask[b]);
    }
}

// Stimuli 0 to 4 are R and 5 to 9 are L, so 6 without ipsilateral gives
// "Stim_L_1000Hz_Test:Contra;". The closing semicolon separates the markers when they are joined.
std::string ReflexDecayMarker(int16_t s, bool ipsilateral) {
    if (s < 0 || s >= kDecayStimuli) return {};
    return std::string("Stim_") + (s < 5 ? "R" : "L") + "_" + reflexes::kStimuli[s % 5] +
           (ipsilateral ? "_Test:Ipsi;" : "_Test:Contra;");
}

// Mode 0 stores the code and updates the info text, mode 1 stores only the code, and mode 2
// updates only the text.
void UpdateReflexDecayRecordValue(int16_t s, int16_t code, int16_t ipsilateral, int16_t mode) {
    using namespace reflexes;
    const int16_t table = TympanogramTable();
    if (s < 0 || s >= kDecayStimuli || !WritableOrNoted(table)) return;
    const bool ipsi = ipsilateral != 0;
    // The code goes in first because the text below is built from the stored results. A code
    // outside 0..4 is not stored, yet mode 0 still goes on to the text.
    if ((mode == 0 || mode == 1) && code >= 0 && code <= 4) PA_SetIntegerField(table, DecayField(s, ipsi), code);
    if (mode != 0 && mode != 2) return;
    const int16_t infoField = Field(kReflexDecay_InfoText_FldNum);
    const std::string old = ReadText(table, infoField);
    std::string text;
    if (old.empty()) {
        if (PA_GetIntegerField(table, DecayField(s, ipsi)) != 0) text = ReflexDecayMarker(s, ipsi);
    } else {
        // The text is built anew from the results, so markers of tests whose result is now 0 drop
        // out.
        for (int16_t other = 0; other < kDecayStimuli; ++other) {
            for (bool side : {false, true}) {
                if (PA_GetIntegerField(table, DecayField(other, side)) == 0) continue;
                // The stimulus being updated gets its marker from its results alone, whether or
                // not the old text had one.
                if (other == s) {
                    text += ReflexDecayMarker(other, side);
                    continue;
                }
                // The marker this side had, else the other side's.
                for (bool candidate : {side, !side})
                    if (const std::string m = ReflexDecayMarker(other, candidate); old.find(m) != std::string::npos) {
                        text += m;
                        break;
                    }
            }
        }
    }
    WriteText(table, infoField, text);
}

void Entry_Get_a_ReflexAbsent_Flag(PA_PluginParameters params) {
    uint8_t bits[4];
    // Four bytes hold all 24 bits with one byte to spare.
    GetAllReflex_NR_StatusBits(bits, 4);
    PA_ReturnLong(params, reflexes::Absent(bits, int32_t(PA_GetShortParameter(params, 1)) - 1) ? 1 : 0);
}

void Entry_GetReflexAbsent_Flags(PA_PluginParameters params) {
    using namespace reflexes;
    const PA_Variable numbers = PA_GetVariableParameter(params, 1);
    PA_Variable flags = PA_GetVariableParameter(params, 2);
    // Arrays of another kind are left untouched, and no error is reported.
    if (!IsNumberArray(numbers) || !IsNumberArray(flags)) return;
    const int32_t count = PA_GetArrayNbElements(numbers);
    const bool resize = PA_GetArrayNbElements(flags) != count;
    if (resize) PA_ResizeArray(&flags, count);
    uint8_t bits[4];
    // Read once for the whole call, so a long array costs one pass over the fields.
    GetAllReflex_NR_StatusBits(bits, 4);
    const bool integers = PA_GetVariableKind(numbers) == q7plugin::eVK_ArrayInteger;
    const bool integerFlags = PA_GetVariableKind(flags) == q7plugin::eVK_ArrayInteger;
    // The size of the flag array is asked again, so a resize that fell short cannot lead to
    // writing past its end.
    for (int32_t i = 1; i <= count && i <= PA_GetArrayNbElements(flags); ++i) {
        const int32_t n = integers ? PA_GetIntegerInArray(numbers, i) : PA_GetLongintInArray(numbers, i);
        const int16_t flag = Absent(bits, n - 1) ? 1 : 0;
        if (integerFlags)
            PA_SetIntegerInArray(flags, i, flag);
        else
            PA_SetLongintInArray(flags, i, flag);
    }
    if (resize) PA_SetVariableParameter(params, 2, flags, 0);
}

void Entry_Reinit_AllReflexAssocFields(PA_PluginParameters params) {
    Reinit_AllReflexAssocFields(PA_GetLongParameter(params, 1));
}

void Entry_Set_ReflexDecay_Value(PA_PluginParameters params) {
    // The caller's stimulus is counted from 1; a 0 becomes -1 and is refused by the update.
    UpdateReflexDecayRecordValue(int16_t(PA_GetShortParameter(params, 1) - 1), PA_GetShortParameter(params, 2),
                                 PA_GetShortParameter(params, 3), 0);
}

}  // namespace tonemap
