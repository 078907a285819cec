// The audiogram record's flag fields: the no-response, comment and bone
// marks of every pure-tone value in the same byte form as the area's flag
// blocks, stored raw in text or BLOB fields of the "Audiogram" table, and
// the boolean summary fields kept beside them. The copies between an area's
// blocks and the record, and the masks that keep the pure-tone bits apart
// from the reflex bits.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "plugins/support/PluginApi.h"
#include "plugins/tonemap/AudioArea.h"

namespace tonemap {

// The flag field families.
enum FlagKind : int16_t {
    eNoFlagSummary = 0,
    eNoResponseFlags = 1,
    eCommentFlags = 2,
    eReflexNoResponseFlags = 3,
    eBoneFlags = 4
};

struct FlagFieldInfo {
    int16_t bytesPerSide = 0, bitsPerValue = 0, sides = 0, firstField = 0, summaryField = 0;
};
FlagFieldInfo GetNamedFlagFieldInfo_FromType(int16_t kind);

// A field into a block whose byte 0 is its capacity n: bytes 1..n get the
// field's bytes, then zeros. 1 when read.
int16_t DownloadFlagField(int16_t table, int16_t field, uint8_t* block);
// The block's bytes into the field when they differ from what is stored;
// then the kind's summary field (none for kind 0).
void UploadFlagField_2(int16_t table, int16_t field, const uint8_t* block, int16_t kind);
void UploadFlagField_1(int16_t table, int16_t field, const uint8_t* block);
// The stored sides of a kind, side after side.
std::vector<uint8_t> GetLinearizedFlagStrings(int16_t kind, int16_t* bitsPerValue);

// Masks of n bytes (a length byte, then n - 1 data bytes) that keep the
// length and the pure-tone bits 0..239, or the reflex bits 240..251.
void CreateAnNR_Flag_PureToneMask(uint8_t* mask, int16_t n);
void CreateAnNR_Flag_ReflexMask(uint8_t* mask, int16_t n);

// The area's four flag blocks into the record (a no-response block
// without its reflex bits); the bone block too unless told not to.
void UploadAllAudioAreaFlags(AudioAreaData& area, bool withBone = true);
// The record's flag fields into the area, the reflex bits from the current
// tympanogram record; true when any field was read.
bool DownloadAllAudioAreaFlags(AudioAreaData& area);
void UploadDisplayPrefs(AudioAreaData& area);

// A position's index into the concatenated sides of a kind, -1 for none.
int32_t ConvertBilateralFlagPosition(int16_t position, int32_t totalBits, int16_t bitsPerValue, int16_t kind);
// The stored flags of the positions of one integer or longint array into
// another, resized to it when needed (then true).
bool GetMultiplePackedValues(const PA_Variable& positions, PA_Variable* values, int16_t kind);
// One value of a flag field of "Audiogram" of capacity + 1 bytes (at most
// 131); the set answers the value it replaced.
int32_t GetNamedFlagField(int16_t field, int16_t capacityPlusOne, int32_t index, int16_t bitsPerValue);
int32_t SetNamedFlagField(int16_t field, int16_t capacityPlusOne, int32_t index, int16_t bitsPerValue, int32_t value);

// The readable summary of the record's bone marks.
std::string CreateBoneTextInfo();

void Entry_GetPureToneNR_Flags(PA_PluginParameters params);
void Entry_GetPureToneComment_Flags(PA_PluginParameters params);
void Entry_GetPureToneBone_Flags(PA_PluginParameters params);
void Entry_GetBoneTextInfo(PA_PluginParameters params);

}  // namespace tonemap
