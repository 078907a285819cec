// The audio value package (see AudioValuePackage.h).
#include "plugins/tonemap/AudioValuePackage.h"

#include "plugins/tonemap/LeastForms.h"
#include "plugins/tonemap/Package.h"
#include "plugins/tonemap/PureToneWriter.h"

namespace tonemap {

namespace value_package {

// Ordinary levels take codes 0 to 140, so 150 is free to mean an empty level.
constexpr int32_t kEmptyCode = 150, kCodeOffset = 20;

int32_t CodeOfLevel(int32_t level) {
    if (level >= -20 && level <= 120) return level + kCodeOffset;
    if (level == 300) return 320;
    if (level == 400) return 420;
    // Kept without the offset because 520 would not fit the nine bits of the level field, whose
    // largest value is 511.
    if (level == 500) return 500;
    return kEmptyCode;
}

int32_t LevelOfCode(int32_t code) {
    // Must be tested before the offset is taken off, or an empty level would read as 130.
    if (code == kEmptyCode) return kEmptyLevel;
    if (code == 500) return 500;
    return code - kCodeOffset;
}

// A value out of range becomes 0, not the nearest limit. This keeps it from spilling into the
// neighbouring bits when the fields are joined.
int32_t Within(int32_t value, int32_t low, int32_t high) { return value >= low && value <= high ? value : 0; }

bool KeepsCommentSix(int16_t type) {
    return type == 0 || type == 2 || type == 14 || type == 20 || type == 22 || type == 34;
}

bool KeepsCommentSeven(int16_t type) {
    return IsASndFld_PureToneType_1(type, eEitherMasking) || IsAMCorUC_PureToneType(type, eEitherMasking);
}

}  // namespace value_package

// Mode 0 reads the package and writes the six values; any other mode does the reverse, so every
// pointer must be valid in both. From the top: position in bits 16 to 24, level code 7 to 15,
// comment 4 to 6, no-response 3, bone 1 to 2, tinnitus 0. Position 27, level 40 (code 60), comment
// 2, no-response 1, bone 1 and tinnitus 0 pack to 1777194. A packed number is never negative,
// since bit 31 stays clear.
void Pack_UnpackAudioValuePkg(int32_t mode, int32_t* package, int32_t* position, int32_t* level, int32_t* comment,
                              int32_t* noResponse, int32_t* bone, int32_t* tinnitusBoth) {
    using namespace value_package;
    if (mode == 0) {
        const uint32_t p = uint32_t(*package);
        *position = int32_t((p >> 16) & 0x1FF);
        *level = LevelOfCode(int32_t((p >> 7) & 0x1FF));
        *comment = int32_t((p >> 4) & 0x7);
        *noResponse = int32_t((p >> 3) & 0x1);
        *bone = int32_t((p >> 1) & 0x3);
        *tinnitusBoth = int32_t(p & 0x1);
        return;
    }
    *package = Within(*position, 0, kLastAudioPosition) << 16 | CodeOfLevel(*level) << 7 | Within(*comment, 0, 7) << 4 |
               Within(*noResponse, 0, 1) << 3 | Within(*bone, 0, 2) << 1 | Within(*tinnitusBoth, 0, 1);
}

AudioValue UnpackAudioValue(int32_t package) {
    AudioValue v;
    Pack_UnpackAudioValuePkg(0, &package, &v.position, &v.level, &v.comment, &v.noResponse, &v.bone, &v.tinnitusBoth);
    return v;
}

int32_t PackAudioValue(const AudioValue& value) {
    // The range is tested before the cast, which would otherwise turn 65576 into a valid-looking
    // 40.
    if (value.level < INT16_MIN || value.level > INT16_MAX || !dBValue_IsValid(int16_t(value.level))) return kNoPackage;
    AudioValue v = value;
    int32_t package = 0;
    Pack_UnpackAudioValuePkg(1, &package, &v.position, &v.level, &v.comment, &v.noResponse, &v.bone, &v.tinnitusBoth);
    return package;
}

int16_t AudioValuePkg_IconFilterAction(AudioAreaData& area, int32_t package) {
    const AudioValue v = UnpackAudioValue(package);
    const int16_t type = TypeOfPosition(int16_t(v.position));
    // Unmasked bone only: the action is 2 when the package carries bone information or the area
    // holds some for the opposite ear, else 1. The area is asked only when the package has none.
    if (type == 2 || type == 22)
        return v.bone != 0 || BoneInfo_AudioArea(&area, Contralateral_AudioPos(int16_t(v.position)), 65535) != 0 ? 2
                                                                                                                 : 1;
    if (type == kRightTinnitusType || type == kLeftTinnitusType) return 4;
    return 1;
}

void Process_DisplayAudioValuePkg(AudioAreaData& area, int32_t package) {
    using namespace value_package;
    if (package < 0 || area.signature != eAudiogramArea) return;
    AudioValue v = UnpackAudioValue(package);
    if (!dBValue_IsValid(int16_t(v.level))) return;
    const int16_t type = TypeOfPosition(int16_t(v.position));
    if ((v.comment == 6 && !KeepsCommentSix(type)) || (v.comment == 7 && !KeepsCommentSeven(type))) {
        // The package is rebuilt as well, because the record is updated from it and not from v.
        v.comment = 0;
        package = PackAudioValue(v);
    }
    area.pendingPosition = uint16_t(v.position);
    // Chosen before the record takes the new value, so it rests on the bone information held until
    // now.
    area.pendingAction = uint8_t(AudioValuePkg_IconFilterAction(area, package));
    area.singleIconPending = 1;
    area.redrawReason = 0;
    UpdateAudioRecordValue(area, package);
    UpdateAudioAreaDrawing(area);
}

void Entry_CreateAudioValuePkg(PA_PluginParameters params) {
    const int32_t field = PA_GetLongParameter(params, 1);
    AudioValue v;
    v.level = PA_GetLongParameter(params, 2);
    v.comment = PA_GetLongParameter(params, 3);
    v.noResponse = PA_GetLongParameter(params, 4);
    v.bone = PA_GetLongParameter(params, 5);
    v.tinnitusBoth = PA_GetLongParameter(params, 6);
    // The caller names a field, not a position. If type 2 starts at field 124, field 127 gives 2 x
    // 12 + 3 = 27. Types with no known field are skipped, and a field in no block leaves the
    // position at its initial value.
    const int16_t* firsts = Package().gPureTone_Types_FirstFieldNums;
    for (int16_t t = 0; t < kPureToneTypes; ++t)
        if (firsts[t] > 0 && field >= firsts[t] && field <= firsts[t] + kSlots - 1) {
            v.position = t * kSlots + (field - firsts[t]);
            break;
        }
    PA_ReturnLong(params, PackAudioValue(v));
}

// The operator's icon selection would adjust the package first; it needs
// an audiometer-options record and a linked icon-select area, which no
// area of this build has yet.
void Entry_ReceiveAudioValuePkg(PA_PluginParameters params) {
    AudioAreaLock area(PA_GetLongParameter(params, 1));
    if (!area) return;
    Process_DisplayAudioValuePkg(*area, PA_GetLongParameter(params, 2));
}

}  // namespace tonemap
