// The audiogram record's flag fields (see FlagFields.h).
#include "plugins/tonemap/FlagFields.h"

#include <cstring>

#include "plugins/tonemap/Errors.h"
#include "plugins/tonemap/Package.h"
#include "plugins/tonemap/RecordFields.h"

namespace tonemap {

namespace flag_fields {

constexpr int16_t kLinearBlock = 130;
constexpr int16_t kDownloadReport = 302, kUploadReport = 303;
constexpr int16_t kSizeUnreadable = -1, kWriteRefused = 2;
constexpr int16_t kPureToneBits = 240, kReflexBits = 12;

void SetMaskBits(uint8_t* mask, int16_t n, int16_t first, int16_t count) {
    mask[0] = 255;
    std::memset(mask + 1, 0, size_t(n > 1 ? n - 1 : 0));
    for (int16_t bit = first; bit < first + count && 1 + bit / 8 < n; ++bit)
        mask[1 + bit / 8] = uint8_t(mask[1 + bit / 8] | (0x80 >> (bit % 8)));
}

}  // namespace flag_fields

FlagFieldInfo GetNamedFlagFieldInfo_FromType(int16_t kind) {
    const int16_t f = Field(kFirstComment_NR_FldNum);
    switch (kind) {
        case eNoResponseFlags:
        case eReflexNoResponseFlags: return {32, 1, 2, int16_t(f + 1), Field(kNoResponse_BooleanFlag_FldNum)};
        case eCommentFlags: return {128, 4, 2, f, Field(kComments_BooleanFlag_FldNum)};
        case eBoneFlags: return {12, 2, 1, Field(kBoneInfoFlag_FldNum), Field(kUnspecifiedBone_BooleanFlag_FldNum)};
        default: return {};
    }
}

int16_t DownloadFlagField(int16_t table, int16_t field, uint8_t* block) {
    const int32_t capacity = block[0];
    std::vector<uint8_t> stored;
    if (!ReadRawField(table, field, &stored, [] { EntryError_TM_1(flag_fields::kDownloadReport,
                                                                   flag_fields::kSizeUnreadable); }))
        return 0;
    const size_t n = stored.size() < size_t(capacity) ? stored.size() : size_t(capacity);
    if (n > 0) std::memcpy(block + 1, stored.data(), n);
    std::memset(block + 1 + n, 0, size_t(capacity) - n);
    return 1;
}

void UploadFlagField_2(int16_t table, int16_t field, const uint8_t* block, int16_t kind) {
    const int32_t capacity = block[0];
    uint8_t stored[256] = {};
    stored[0] = block[0];
    if (DownloadFlagField(table, field, stored) == 1 && std::memcmp(stored, block, size_t(capacity) + 1) == 0) return;
    if (WriteRawField(table, field, block + 1, capacity) != 0) {
        EntryError_TM_1(flag_fields::kUploadReport, flag_fields::kWriteRefused);
        return;
    }
    if (kind == eNoFlagSummary) return;
    int16_t bits = 0;
    bool any = false;
    for (uint8_t byte : GetLinearizedFlagStrings(kind, &bits)) any = any || byte != 0;
    const FlagFieldInfo info = GetNamedFlagFieldInfo_FromType(kind);
    if (info.summaryField > 0) PA_SetBooleanField(table, info.summaryField, any ? 1 : 0);
}

void UploadFlagField_1(int16_t table, int16_t field, const uint8_t* block) {
    UploadFlagField_2(table, field, block, eNoFlagSummary);
}

std::vector<uint8_t> GetLinearizedFlagStrings(int16_t kind, int16_t* bitsPerValue) {
    const FlagFieldInfo info = GetNamedFlagFieldInfo_FromType(kind);
    if (bitsPerValue) *bitsPerValue = info.bitsPerValue;
    std::vector<uint8_t> all;
    for (int16_t side = 0; side < info.sides; ++side) {
        uint8_t block[1 + flag_fields::kLinearBlock] = {uint8_t(flag_fields::kLinearBlock)};
        DownloadFlagField(AudiogramTable(), int16_t(info.firstField + 2 * side), block);
        all.insert(all.end(), block + 1, block + 1 + info.bytesPerSide);
    }
    return all;
}

void CreateAnNR_Flag_PureToneMask(uint8_t* mask, int16_t n) {
    flag_fields::SetMaskBits(mask, n, 0, flag_fields::kPureToneBits);
}

void CreateAnNR_Flag_ReflexMask(uint8_t* mask, int16_t n) {
    flag_fields::SetMaskBits(mask, n, flag_fields::kPureToneBits, flag_fields::kReflexBits);
}

void UploadAllAudioAreaFlags(AudioAreaData& area, bool withBone) {
    constexpr int16_t kBlockBytes = 1 + kNoResponseBlockLength;
    uint8_t mask[kBlockBytes];
    CreateAnNR_Flag_PureToneMask(mask, kBlockBytes);
    const int16_t first = Field(kFirstComment_NR_FldNum);
    for (int16_t i = 0; i < 4; ++i) {
        uint8_t* block = area.flagBytes + area.flagBlockOffset[i];
        const bool noResponse = i % 2 == 1;
        if (noResponse)
            for (int16_t b = 0; b < kBlockBytes; ++b) block[b] = uint8_t(block[b] & mask[b]);
        UploadFlagField_2(AudiogramTable(), int16_t(first + i), block, noResponse ? eNoResponseFlags : eCommentFlags);
    }
    if (withBone) UploadFlagField_2(AudiogramTable(), Field(kBoneInfoFlag_FldNum), area.boneBlock, eBoneFlags);
}

}  // namespace tonemap
