// The audiogram record's flag fields: the no-response, comment and bone
// marks of every pure-tone value in the same byte form as the area's flag
// blocks, stored raw in text or BLOB fields of the "Audiogram" table, and
// the boolean summary fields kept beside them. The copies between an area's
// blocks and the record, and the masks that keep the pure-tone bits apart
// from the reflex bits.
#pragma once

#include <cstdint>
#include <vector>

#include "plugins/tonemap/AudioArea.h"

namespace tonemap {

// The flag field families.
enum FlagKind : int16_t { eNoFlagSummary = 0, eNoResponseFlags = 1, eCommentFlags = 2, eReflexNoResponseFlags = 3,
                          eBoneFlags = 4 };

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

}  // namespace tonemap
