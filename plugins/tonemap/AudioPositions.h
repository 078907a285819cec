// Audio positions and pure-tone types: the one small number (0..491) by
// which every audiogram value is addressed, the 39 pure-tone types and the
// two acoustic-reflex groups it names, and the pure functions that classify
// them. Nothing here touches an area or the record; the field numbers come
// from the package's tables.
#pragma once

#include <cstdint>

namespace tonemap {

inline constexpr int16_t kPureToneTypes = 39;
inline constexpr int16_t kSlots = 12;
inline constexpr int16_t kLastPureTonePosition = 467;
inline constexpr int16_t kFirstReflexPosition = 468;
inline constexpr int16_t kLastAudioPosition = 491;
inline constexpr int16_t kAudioPositions = 492;
inline constexpr int16_t kRightReflexGroup = 39, kLeftReflexGroup = 40;
inline constexpr int16_t kRightTinnitusType = 19, kLeftTinnitusType = 38;
// The area marks the absence of a position with -1 (65535 as a word).
inline constexpr int16_t kNoPosition = -1;

// Masking selectors of the predicates.
enum Masking : int16_t { eEitherMasking = 0, eUnmaskedOnly = 1, eMaskedOnly = 2 };
// Sound-field kinds of IsASndFld_PureToneType_2.
enum SoundFieldKind : int16_t { eEitherSoundField = 0, eUnaided = 1, eAided = 2 };
// Reflex selectors of IsAReflex_AudioPosition.
enum ReflexKind : int16_t { eAnyReflex = 0, eContralateral = 1, eIpsilateral = 2 };

// Type and slot of a position, by the signed division that rounds toward
// zero (a negative position counts as type 0).
inline int16_t TypeOfPosition(int16_t position) { return int16_t(position / kSlots); }
inline int16_t SlotOfPosition(int16_t position) { return int16_t(position % kSlots); }

// The first field's name of each type (the tinnitus types name their level
// field) and each type's contralateral type.
const char* PureToneTypeFirstFieldName(int16_t type);
int16_t ContralateralPureToneType(int16_t type);

bool IsAnAir_PureToneType(int16_t type, int16_t masking);
bool IsAnAir_PureToneAudioPosition(int16_t position, int16_t masking);
bool IsABone_PureToneType(int16_t type, int16_t masking);
bool IsABone_PureToneAudioPosition(int16_t position, int16_t masking);
bool IsAMCorUC_PureToneType(int16_t type, int16_t masking);
bool IsAMCorUC_PureToneAudioPosition(int16_t position, int16_t masking);
bool IsATinnitus_PureToneType(int16_t type, int16_t masking);
bool IsATinnitus_PureToneAudioPosition(int16_t position, int16_t masking);
bool IsASndFld_PureToneType_1(int16_t type, int16_t masking);
bool IsASndFld_PureToneType_2(int16_t type, int16_t masking, int16_t kind);
bool IsASndFld_PureToneAudioPosition(int16_t position, int16_t masking);
bool IsASpecFreq_PureToneType(int16_t type, int16_t masking);
bool IsASpecFreq_PureToneAudioPosition(int16_t position, int16_t masking);
bool IsADualFreqRange_PureToneType(int16_t type, int16_t masking);
bool IsADualFreqRange_PureToneAudioPosition(int16_t position, int16_t masking);
bool IsAPTAvg_PureToneType(int16_t type);
bool IsAPTAvg_PureToneAudioPosition(int16_t position);
bool IsAPureToneAudioPosition(int16_t position, int16_t masking);
bool IsAReflex_AudioPosition(int16_t position, int16_t which);

// Side: for storage 0 (types 0..19) or 1 (20..38); for display 0 right,
// 1 left, 2 both (sound field and tinnitus).
int16_t PureToneAudioPosition_Side_ByFieldType(int16_t type, bool forStorage);
int16_t PureToneAudioPosition_Side(int16_t position, bool forStorage);
// Index inside its ear's bone block (slot, or slot + 12 when masked); -1
// for a position that is no bone value.
int16_t BoneAudioPosition_RelativeToUnilateralBone(int16_t position);
// Direction 1: standard type to its special-frequency twin; otherwise back.
int16_t ConvertBetweenSpecFreqOrStandardFreqType(int16_t type, int16_t direction);
int16_t GetIconDisplayGroup_PureToneOrReflex(int16_t position);

// Field numbers through the package's first-field table.
int16_t GetPureToneFieldNum_FromAudioPos(int16_t position);
int16_t GetExternalStructureRelativePureToneFieldPos_FromAudioPos(int16_t position);
int16_t GetAudioPos_FromExternalStructureRelativePureToneFieldPos(int16_t relative);

// The one-byte plotted level of the area: 0..150 pass; encoding moves a
// negative value to value + 255 and drops one above 150 to 0, decoding
// undoes it.
int16_t EncodeOrDecode_Y_dBPosition(int16_t value, bool encode);

}  // namespace tonemap
