// Audio positions and pure-tone types (see AudioPositions.h).
#include "plugins/tonemap/AudioPositions.h"

#include <initializer_list>

#include "plugins/support/Utilities.h"
#include "plugins/tonemap/Package.h"

namespace tonemap {

namespace audio_positions {

// A row belongs to the type whose number is its index in kTypes. The predicates below test these
// numbers as literals, so rows must not be reordered or inserted without changing them too.
struct TypeRow {
    const char* firstField;
    int16_t contralateral;
};

// The contralateral column is its own inverse: row 0 holds 20 and row 20 holds 0. A type with no
// opposite twin, such as 4 or 9 to 13, holds its own number. The distance within a pair varies (7
// goes with 28, 24 with 27), so the partner has to be looked up, not computed.
constexpr TypeRow kTypes[kPureToneTypes] = {
    {"PureTone_AUR_00125", 20},     {"PureTone_AMR_00125", 21},     {"PureTone_BUR_00125", 22},
    {"PureTone_BMR_00125", 23},     {"PureTone_SfU_00125", 4},      {"PureTone_MCR_00125", 25},
    {"PureTone_UCR_00125", 26},     {"PureTone_SfCIR_00125", 28},   {"PureTone_SfHR_00125", 29},
    {"PureTone_SfAB_00125", 9},     {"PureTone_SfCIB_00125", 10},   {"PureTone_SfHB_00125", 11},
    {"PureTone_SfARCIL_00125", 12}, {"PureTone_SfARHL_00125", 13},  {"PureTone_AUR_SpF01", 34},
    {"PureTone_AMR_SpF01", 35},     {"PureTone_SfR_00125", 36},     {"PureTone_SfU_SpF01", 17},
    {"PureTone_SfR_SpF01", 37},     {"PureTone_Tinnitus_R_dB", 38}, {"PureTone_AUL_00125", 0},
    {"PureTone_AML_00125", 1},      {"PureTone_BUL_00125", 2},      {"PureTone_BML_00125", 3},
    {"PureTone_SfAR_00125", 27},    {"PureTone_MCL_00125", 5},      {"PureTone_UCL_00125", 6},
    {"PureTone_SfAL_00125", 24},    {"PureTone_SfCIL_00125", 7},    {"PureTone_SfHL_00125", 8},
    {"PureTone_SfCIRAL_00125", 30}, {"PureTone_SfCIRHL_00125", 31}, {"PureTone_SfHRAL_00125", 32},
    {"PureTone_SfHRCIL_00125", 33}, {"PureTone_AUL_SpF01", 14},     {"PureTone_AML_SpF01", 15},
    {"PureTone_SfL_00125", 16},     {"PureTone_SfL_SpF01", 18},     {"PureTone_Tinnitus_L_dB", 19},
};

bool IsType(int16_t type) { return type >= 0 && type < kPureToneTypes; }

bool OneOf(int16_t type, std::initializer_list<int16_t> types) {
    for (int16_t t : types)
        if (t == type) return true;
    return false;
}

bool IsMaskedType(int16_t type) { return OneOf(type, {1, 3, 15, 21, 23, 35}); }

// Unmasked and unmaskable types pass 0 and 1, masked ones 0 and 2.
bool PassesMasking(int16_t type, int16_t masking) {
    if (masking == eEitherMasking) return true;
    // A type outside the table counts as unmasked here, and a selector other than the three
    // Masking values matches no type.
    return IsMaskedType(type) ? masking == eMaskedOnly : masking == eUnmaskedOnly;
}

bool IsUnaidedSoundField(int16_t type) { return OneOf(type, {4, 16, 17, 18, 36, 37}); }
bool IsAidedSoundField(int16_t type) { return (type >= 7 && type <= 13) || type == 24 || (type >= 27 && type <= 33); }

}  // namespace audio_positions

const char* PureToneTypeFirstFieldName(int16_t type) {
    return audio_positions::IsType(type) ? audio_positions::kTypes[type].firstField : "";
}

int16_t ContralateralPureToneType(int16_t type) {
    return audio_positions::IsType(type) ? audio_positions::kTypes[type].contralateral : int16_t(-1);
}

using audio_positions::OneOf;
using audio_positions::PassesMasking;

bool IsAnAir_PureToneType(int16_t type, int16_t masking) {
    return OneOf(type, {0, 14, 20, 34, 1, 15, 21, 35}) && PassesMasking(type, masking);
}
bool IsABone_PureToneType(int16_t type, int16_t masking) {
    return OneOf(type, {2, 22, 3, 23}) && PassesMasking(type, masking);
}
bool IsAMCorUC_PureToneType(int16_t type, int16_t masking) {
    return OneOf(type, {5, 6, 25, 26}) && PassesMasking(type, masking);
}
bool IsATinnitus_PureToneType(int16_t type, int16_t masking) {
    return (type == kRightTinnitusType || type == kLeftTinnitusType) && PassesMasking(type, masking);
}
bool IsASndFld_PureToneType_1(int16_t type, int16_t masking) {
    return IsASndFld_PureToneType_2(type, masking, eEitherSoundField);
}
bool IsASndFld_PureToneType_2(int16_t type, int16_t masking, int16_t kind) {
    using namespace audio_positions;
    bool member = false;
    switch (kind) {
        case eEitherSoundField: member = IsUnaidedSoundField(type) || IsAidedSoundField(type); break;
        case eUnaided: member = IsUnaidedSoundField(type); break;
        case eAided: member = IsAidedSoundField(type); break;
        // An unknown kind is refused for every type, before masking is looked at.
        default: return false;
    }
    return member && PassesMasking(type, masking);
}
bool IsASpecFreq_PureToneType(int16_t type, int16_t masking) {
    return OneOf(type, {14, 15, 17, 18, 34, 35, 37}) && PassesMasking(type, masking);
}
bool IsADualFreqRange_PureToneType(int16_t type, int16_t masking) {
    // The seven standard types, then their special-frequency twins: together the two columns of
    // kPairs in ConvertBetweenSpecFreqOrStandardFreqType. A pair added there has to be added here,
    // and its twin to IsASpecFreq_PureToneType.
    return OneOf(type, {0, 1, 4, 16, 20, 21, 36, 14, 15, 17, 18, 34, 35, 37}) && PassesMasking(type, masking);
}
bool IsAPTAvg_PureToneType(int16_t type) {
    // What remains of 0..38 once the MC/UC types (5, 6, 25, 26), the special-frequency types and
    // the two tinnitus types are taken out.
    return (type >= 0 && type <= 4) || (type >= 7 && type <= 13) || type == 16 || (type >= 20 && type <= 24) ||
           (type >= 27 && type <= 33) || type == 36;
}

// The position forms test only the type, not the range. kNoPosition divides to type 0 and so
// answers as an air position; a caller that may hold it must test for it first.
bool IsAnAir_PureToneAudioPosition(int16_t p, int16_t masking) {
    return IsAnAir_PureToneType(TypeOfPosition(p), masking);
}
bool IsABone_PureToneAudioPosition(int16_t p, int16_t masking) {
    return IsABone_PureToneType(TypeOfPosition(p), masking);
}
bool IsAMCorUC_PureToneAudioPosition(int16_t p, int16_t masking) {
    return IsAMCorUC_PureToneType(TypeOfPosition(p), masking);
}
bool IsATinnitus_PureToneAudioPosition(int16_t p, int16_t masking) {
    return IsATinnitus_PureToneType(TypeOfPosition(p), masking);
}
bool IsASndFld_PureToneAudioPosition(int16_t p, int16_t masking) {
    return IsASndFld_PureToneType_1(TypeOfPosition(p), masking);
}
bool IsASpecFreq_PureToneAudioPosition(int16_t p, int16_t masking) {
    return IsASpecFreq_PureToneType(TypeOfPosition(p), masking);
}
bool IsADualFreqRange_PureToneAudioPosition(int16_t p, int16_t masking) {
    return IsADualFreqRange_PureToneType(TypeOfPosition(p), masking);
}
bool IsAPTAvg_PureToneAudioPosition(int16_t p) { return IsAPTAvg_PureToneType(TypeOfPosition(p)); }

bool IsAPureToneAudioPosition(int16_t p, int16_t masking) {
    // The range is tested here because the masking test alone would accept a reflex position as
    // unmasked.
    return p >= 0 && p <= kLastPureTonePosition && PassesMasking(TypeOfPosition(p), masking);
}

bool IsAReflex_AudioPosition(int16_t p, int16_t which) {
    if (p < kFirstReflexPosition || p > kLastAudioPosition) return false;
    // Both reflex groups have the same layout, so the remainder drops the ear: 468 and 480 both
    // give 0 (contralateral), 474 and 486 both give 6 (ipsilateral).
    const int16_t k = int16_t((p - kFirstReflexPosition) % kSlots);
    switch (which) {
        case eAnyReflex: return true;
        case eContralateral: return k < 6;
        case eIpsilateral: return k >= 6;
        default: return false;
    }
}

int16_t PureToneAudioPosition_Side_ByFieldType(int16_t type, bool forStorage) {
    // Storage splits the types by number alone, so it can differ from the display side: type 24 is
    // stored on side 1 but displayed as 2.
    if (forStorage) return type >= 0 && type <= 19 ? 0 : 1;
    // Must come before the list below, which would report sound field and tinnitus types as side
    // 1.
    if (IsASndFld_PureToneType_1(type, eEitherMasking) || IsATinnitus_PureToneType(type, eEitherMasking)) return 2;
    return OneOf(type, {0, 1, 2, 3, 5, 6, 14, 15}) ? 0 : 1;
}

int16_t PureToneAudioPosition_Side(int16_t position, bool forStorage) {
    return PureToneAudioPosition_Side_ByFieldType(TypeOfPosition(position), forStorage);
}

int16_t BoneAudioPosition_RelativeToUnilateralBone(int16_t position) {
    const int16_t type = TypeOfPosition(position), slot = SlotOfPosition(position);
    // The ear is dropped: positions 27 (type 2) and 267 (type 22) both give 3, while masked
    // position 39 (type 3, slot 3) gives 15. The caller has to know the ear already.
    if (type == 2 || type == 22) return slot;
    if (type == 3 || type == 23) return int16_t(slot + kSlots);
    return -1;
}

int16_t ConvertBetweenSpecFreqOrStandardFreqType(int16_t type, int16_t direction) {
    constexpr int16_t kPairs[][2] = {{0, 14}, {1, 15}, {4, 17}, {16, 18}, {20, 34}, {21, 35}, {36, 37}};
    for (const auto& pair : kPairs) {
        if (direction == 1 && type == pair[0]) return pair[1];
        if (direction != 1 && type == pair[1]) return pair[0];
    }
    // A type without a twin, or one already on the wanted side, comes back unchanged: 17 stays 17
    // in direction 1 and becomes 4 otherwise.
    return type;
}

int16_t GetIconDisplayGroup_PureToneOrReflex(int16_t position) {
    const int16_t group = TypeOfPosition(position);
    // A pure-tone position gives its type and a reflex position its group, 39 or 40; a position
    // past the last one is held at 40.
    return group < kLeftReflexGroup ? group : kLeftReflexGroup;
}

int16_t GetPureToneFieldNum_FromAudioPos(int16_t position) {
    const int16_t type = TypeOfPosition(position);
    // A negative position names no field: nothing is read or written for it.
    if (position < 0 || type >= kPureToneTypes) return 0;
    const int16_t first = Package().gPureTone_Types_FirstFieldNums[type];
    // 0 in the table means the type has no known field, and the slot must not be added to it.
    if (first == 0) return 0;
    // A tinnitus type has a single level field, so its twelve positions share one field number.
    if (IsATinnitus_PureToneType(type, eEitherMasking)) return first;
    return int16_t(first + SlotOfPosition(position));
}

int16_t GetExternalStructureRelativePureToneFieldPos_FromAudioPos(int16_t position) {
    const int16_t field = GetPureToneFieldNum_FromAudioPos(position);
    if (field == 0) return 0;
    // Counted from 1, which leaves 0 free for "no field": with the first pure-tone field at 100,
    // field 127 gives 28.
    const int32_t relative = int32_t(field) - Package().gFirstPureTone_FldNum + 1;
    return relative < 0 ? int16_t(0) : int16_t(relative);
}

int16_t GetAudioPos_FromExternalStructureRelativePureToneFieldPos(int16_t relative) {
    const TonemapPackage& p = Package();
    if (relative < 1 || p.gFirstPureTone_FldNum == 0) return kNoPosition;
    // The start of the twelve-field block that holds the field. With the first pure-tone field at
    // 100, relative 28 gives g = 24, so the type whose first field is 124 is sought; if that is
    // type 2, the result is 2 x 12 + 3 = 27. A type is found only when its first field lies a
    // multiple of 12 from the first pure-tone field.
    const int32_t g = kSlots * ((relative - 1) / kSlots);
    const int32_t type =
        FindInArray_2(p.gPureTone_Types_FirstFieldNums, kPureToneTypes, 0, int16_t(p.gFirstPureTone_FldNum + g));
    if (type < 0) return kNoPosition;
    return int16_t(type * kSlots + (relative - 1 - g));
}

int16_t EncodeOrDecode_Y_dBPosition(int16_t value, bool encode) {
    if (value >= 0 && value <= 150) return value;
    // -1 becomes 254 and decodes to -1 again. Only -104..-1 survive the round trip, as 151..254;
    // -105 would become 150, which decoding passes as a plain level.
    if (encode) return value < 0 ? int16_t(value + 255) : int16_t(0);
    return value > 150 ? int16_t(value - 255) : int16_t(0);
}

}  // namespace tonemap
