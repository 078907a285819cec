// The audiogram record's flag fields (see FlagFields.h).
#include "plugins/tonemap/FlagFields.h"

#include <cstring>

#include "plugins/support/Utilities.h"
#include "plugins/tonemap/Errors.h"
#include "plugins/tonemap/Package.h"
#include "plugins/tonemap/RecordFields.h"
#include "plugins/tonemap/Reflexes.h"

namespace tonemap {

namespace flag_fields {

// Moves flag bits between an area's blocks and the audiogram record and looks up single flags by
// position. A block holds its capacity n in byte 0 and data in bytes 1 to n, bit 0 being the top
// bit of byte 1. Uploads compare with the stored bytes first, and a changed field also refreshes
// the boolean summary of its kind. Lookups join the stored sides, turn a position into an index
// and unpack the value there, so the sizes in GetNamedFlagFieldInfo_FromType and the arithmetic in
// ConvertBilateralFlagPosition must stay in step.
constexpr int16_t kLinearBlock = 130;
constexpr int16_t kDownloadReport = 302, kUploadReport = 303;
constexpr int16_t kSizeUnreadable = -1, kWriteRefused = 2;
constexpr int16_t kPureToneBits = 240, kReflexBits = 12;

// Byte 0 becomes 255 so that ANDing a block with the mask leaves its capacity intact; it is
// written unconditionally, so n must be at least 1. Bit 249, for example, is 0x40 in byte 32, and
// bits beyond n bytes are dropped.
void SetMaskBits(uint8_t* mask, int16_t n, int16_t first, int16_t count) {
    mask[0] = 255;
    std::memset(mask + 1, 0, size_t(n > 1 ? n - 1 : 0));
    for (int16_t bit = first; bit < first + count && 1 + bit / 8 < n; ++bit)
        mask[1 + bit / 8] = uint8_t(mask[1 + bit / 8] | (0x80 >> (bit % 8)));
}

}  // namespace flag_fields

// Comment and no-response fields alternate: f and f + 2 hold comments, f + 1 and f + 3 no-response
// marks, one of each per side. A side has 256 values in both, as 128 bytes of 4 bits or 32 bytes
// of 1 bit. Bone marks keep both sides in one field, 12 bytes of 2 bits making 48 values. An
// unknown kind gets zeros, so it has no sides.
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
    // The caller sets byte 0 beforehand and provides capacity + 1 bytes; a longer field is cut at
    // the capacity. When the read fails the data bytes stay as they were, so a caller that goes on
    // regardless needs a cleared block.
    const int32_t capacity = block[0];
    std::vector<uint8_t> stored;
    if (!ReadRawField(table, field, &stored,
                      [] { EntryError_TM_1(flag_fields::kDownloadReport, flag_fields::kSizeUnreadable); }))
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
    // Equal data ends the work here, the summary field included. A failed read goes on to the
    // write.
    if (DownloadFlagField(table, field, stored) == 1 && std::memcmp(stored, block, size_t(capacity) + 1) == 0) return;
    if (WriteRawField(table, field, block + 1, capacity) != 0) {
        EntryError_TM_1(flag_fields::kUploadReport, flag_fields::kWriteRefused);
        return;
    }
    if (kind == eNoFlagSummary) return;
    int16_t bits = 0;
    bool any = false;
    // The summary covers all sides of the kind, so it is worked out from the record after the
    // write: clearing the last mark of one side leaves it true while the other side still has one.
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
    // The step of 2 passes over the other family's field between the sides. The block is zeroed
    // anew for each side, so a side that cannot be read still adds its bytesPerSide zeros and the
    // index arithmetic holds.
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
        // The mask is applied to the area's own block, so after the upload the area holds no
        // reflex bits either.
        if (noResponse)
            for (int16_t b = 0; b < kBlockBytes; ++b) block[b] = uint8_t(block[b] & mask[b]);
        UploadFlagField_2(AudiogramTable(), int16_t(first + i), block, noResponse ? eNoResponseFlags : eCommentFlags);
    }
    if (withBone) UploadFlagField_2(AudiogramTable(), Field(kBoneInfoFlag_FldNum), area.boneBlock, eBoneFlags);
}

bool DownloadAllAudioAreaFlags(AudioAreaData& area) {
    uint8_t reflexBits[4] = {};
    GetAllReflex_NR_StatusBits(reflexBits, 4);
    constexpr int16_t kBlockBytes = 1 + kNoResponseBlockLength;
    uint8_t mask[kBlockBytes];
    CreateAnNR_Flag_PureToneMask(mask, kBlockBytes);
    const int16_t first = Field(kFirstComment_NR_FldNum);
    int32_t read = 0;
    for (int16_t i = 0; i < 4; ++i) {
        uint8_t* block = area.flagBytes + area.flagBlockOffset[i];
        read += DownloadFlagField(AudiogramTable(), int16_t(first + i), block);
        if (i % 2 == 0) continue;
        // Reflex bits held by the field are cleared first, so those set below come from
        // GetAllReflex_NR_StatusBits alone.
        for (int16_t b = 0; b < kBlockBytes; ++b) block[b] = uint8_t(block[b] & mask[b]);
        for (int16_t j = 0; j < kSlots; ++j) {
            // Blocks 1 and 3 give i / 2 = 0 and 1, the side. Slot j = 9 of either side lands on
            // bit 249 of that side's block.
            const int16_t reflex = int16_t((i / 2) * kSlots + j);
            if ((reflexBits[reflex / 8] & (0x80 >> (reflex % 8))) == 0) continue;
            const int16_t bit = int16_t(240 + j);
            block[1 + bit / 8] = uint8_t(block[1 + bit / 8] | (0x80 >> (bit % 8)));
        }
    }
    read += DownloadFlagField(AudiogramTable(), Field(kBoneInfoFlag_FldNum), area.boneBlock);
    return read > 0;
}

void UploadDisplayPrefs(AudioAreaData& area) {
    UploadFlagField_1(AudiogramTable(), Field(kDisplayPrefs_FldNum), area.displayOptions);
}

int32_t ConvertBilateralFlagPosition(int16_t position, int32_t totalBits, int16_t bitsPerValue, int16_t kind) {
    if (bitsPerValue <= 0) return -1;
    // The guard above keeps this from dividing by zero for an unknown kind. 512 bits of 1 or 2048
    // bits of 4 give 256 places a side, the 96 bone bits give 24. Pure tones use only the first
    // 240 places, so position 264 on side 1 becomes 256 + 24 = 280, and reflex slots start at
    // place 240.
    const int32_t perSide = totalBits / (2 * bitsPerValue);
    switch (kind) {
        case eNoResponseFlags:
        case eCommentFlags:
            if (position < 0 || position > kLastPureTonePosition) return -1;
            return PureToneAudioPosition_Side(position, true) * perSide + position % 240;
        case eReflexNoResponseFlags:
            if (position < 0 || position > 23) return -1;
            return (position / kSlots) * perSide + 240 + position % kSlots;
        case eBoneFlags: {
            const int16_t bone = BoneAudioPosition_RelativeToUnilateralBone(position);
            if (position < 0 || bone < 0) return -1;
            return PureToneAudioPosition_Side(position, true) * perSide + bone;
        }
        default: return -1;
    }
}

namespace flag_fields {

bool IsNumberArray(const PA_Variable& v) {
    const int32_t kind = PA_GetVariableKind(v);
    return kind == q7plugin::eVK_ArrayInteger || kind == q7plugin::eVK_ArrayLongint;
}

int32_t ElementOf(const PA_Variable& array, int32_t i) {
    return PA_GetVariableKind(array) == q7plugin::eVK_ArrayInteger ? PA_GetIntegerInArray(array, i)
                                                                   : PA_GetLongintInArray(array, i);
}

void SetElement(const PA_Variable& array, int32_t i, int32_t value) {
    if (PA_GetVariableKind(array) == q7plugin::eVK_ArrayInteger)
        PA_SetIntegerInArray(array, i, int16_t(value));
    else
        PA_SetLongintInArray(array, i, value);
}

// A command's flags for a list of relative pure-tone positions.
void FlagsOfList(PA_PluginParameters params, int16_t kind) {
    const PA_Variable relative = PA_GetVariableParameter(params, 1);
    PA_Variable values = PA_GetVariableParameter(params, 2);
    if (!IsNumberArray(relative)) return;
    PA_Variable positions = PA_CreateVariable(q7plugin::eVK_ArrayInteger, 0);
    const int32_t count = PA_GetArrayNbElements(relative);
    PA_ResizeArray(&positions, count);
    for (int32_t i = 1; i <= count && i <= PA_GetArrayNbElements(positions); ++i)
        PA_SetIntegerInArray(
            positions, i, GetAudioPos_FromExternalStructureRelativePureToneFieldPos(int16_t(ElementOf(relative, i))));
    // The parameter is set again only when values was resized. The early return above comes before
    // positions is created, so this is the one place that has to clear it.
    if (GetMultiplePackedValues(positions, &values, kind)) PA_SetVariableParameter(params, 2, values, 0);
    PA_ClearVariable(&positions);
}

}  // namespace flag_fields

bool GetMultiplePackedValues(const PA_Variable& positions, PA_Variable* values, int16_t kind) {
    using namespace flag_fields;
    int16_t bits = 0;
    std::vector<uint8_t> all = GetLinearizedFlagStrings(kind, &bits);
    // False here means that nothing was written, while false at the end means that the values were
    // written and the size already fitted.
    if (all.empty() || !IsNumberArray(positions) || !IsNumberArray(*values)) return false;
    const int32_t count = PA_GetArrayNbElements(positions);
    bool resized = false;
    if (PA_GetArrayNbElements(*values) != count) {
        PA_ResizeArray(values, count);
        resized = true;
    }
    const int32_t totalBits = int32_t(all.size()) * 8;
    for (int32_t i = 1; i <= count && i <= PA_GetArrayNbElements(*values); ++i) {
        const int32_t index = ConvertBilateralFlagPosition(int16_t(ElementOf(positions, i)), totalBits, bits, kind);
        // A position outside the kind's range yields 0, so the result keeps one element per
        // position.
        SetElement(*values, i, index < 0 ? 0 : GetPackedValue(all.data(), totalBits, bits, index));
    }
    return resized;
}

int32_t GetNamedFlagField(int16_t field, int16_t capacityPlusOne, int32_t index, int16_t bitsPerValue) {
    // The capacity must be 1 to 130 to fit the block. A refused size, a failed read and a stored 0
    // all answer 0.
    if (capacityPlusOne < 2 || capacityPlusOne > 131) return 0;
    uint8_t block[131] = {uint8_t(capacityPlusOne - 1)};
    if (DownloadFlagField(AudiogramTable(), field, block) != 1) return 0;
    return GetPackedValue(block + 1, block[0] * 8, bitsPerValue, index);
}

int32_t SetNamedFlagField(int16_t field, int16_t capacityPlusOne, int32_t index, int16_t bitsPerValue, int32_t value) {
    if (capacityPlusOne < 2 || capacityPlusOne > 131) return 0;
    uint8_t block[131] = {uint8_t(capacityPlusOne - 1)};
    if (DownloadFlagField(AudiogramTable(), field, block) != 1) return 0;
    const int32_t before = GetPackedValue(block + 1, block[0] * 8, bitsPerValue, index);
    SetPackedValue(block + 1, block[0] * 8, bitsPerValue, index, value);
    // The whole block is written back, so a capacity below the field's size would leave its tail
    // out of the write. The boolean summary is not refreshed on this path.
    UploadFlagField_1(AudiogramTable(), field, block);
    return before;
}

std::string CreateBoneTextInfo() {
    constexpr int16_t kEntries = 48, kHalf = 24;
    int16_t positions[kEntries], codes[kEntries], inSide[kEntries];
    for (int16_t i = 0; i < kEntries; ++i) {
        // Bone positions are 24 to 47 on one side and 264 to 287 on the other; equal inSide
        // values, 0 to 23, mark the same entry on the two sides.
        positions[i] = i < kHalf ? int16_t(24 + i) : int16_t(264 + (i - kHalf));
        inSide[i] = int16_t(i % kHalf);
    }
    int16_t bits = 0;
    const std::vector<uint8_t> stored = GetLinearizedFlagStrings(eBoneFlags, &bits);
    const int32_t totalBits = int32_t(stored.size()) * 8;
    for (int16_t i = 0; i < kEntries; ++i) {
        const int32_t index = ConvertBilateralFlagPosition(positions[i], totalBits, bits, eBoneFlags);
        codes[i] = int16_t(stored.empty() || index < 0 ? 0 : GetPackedValue(stored.data(), totalBits, bits, index));
    }
    // The loop below needs equal codes next to each other for its sections and, within a code, the
    // two sides of an entry next to each other for its pairs. The three arrays must move together.
    SortTheArrays_3(3, '>', kEntries, codes, inSide, positions);
    const int16_t table = AudiogramTable();
    const int16_t fields = PA_CountFields(table);
    std::string text;
    int32_t section = -1;
    for (int16_t i = 0; i < kEntries; ++i) {
        if (codes[i] == 0) continue;
        const int16_t field = GetPureToneFieldNum_FromAudioPos(positions[i]);
        if (field < 1 || field > fields) continue;
        char name[256] = {};
        PA_GetFieldName(table, field, name);
        if (PA_GetLastError() != 0 || name[0] == '\0') continue;
        const bool unmasked = inSide[i] < kSlots;
        // Sections: mastoid, unmasked forehead, masked forehead; code 3 has none.
        const int32_t kind = codes[i] == 2 && !unmasked ? 4 : codes[i];
        if (kind != section) {
            section = kind;
            const char* header = codes[i] == 1   ? "[Unspecified Unmasked Mastoid Bone entries]: "
                                 : codes[i] == 2 ? (unmasked ? "[Unspecified Unmasked Forehead Bone entries]: "
                                                             : "[Masked Forehead Bone entries]: ")
                                                 : nullptr;
            if (header) {
                if (!text.empty()) text += "\r\r";
                text += header;
                text += '\r';
            }
        }
        const bool pairNext = unmasked && i + 1 < kEntries && inSide[i + 1] == inSide[i];
        text += std::string(name) + " " + (pairNext ? " / " : "; ");
    }
    return text;
}

void Entry_GetPureToneNR_Flags(PA_PluginParameters params) { flag_fields::FlagsOfList(params, eNoResponseFlags); }
void Entry_GetPureToneComment_Flags(PA_PluginParameters params) { flag_fields::FlagsOfList(params, eCommentFlags); }
void Entry_GetPureToneBone_Flags(PA_PluginParameters params) { flag_fields::FlagsOfList(params, eBoneFlags); }

void Entry_GetBoneTextInfo(PA_PluginParameters params) {
    const std::string text = CreateBoneTextInfo();
    PA_ReturnText(params, text.data(), int32_t(text.size()));
}

}  // namespace tonemap
