// The audiogram area's record and life cycle (see AudioArea.h).
#include "plugins/tonemap/AudioArea.h"

#include <cstring>
#include <new>

#include "plugins/support/Utilities.h"
#include "plugins/tonemap/AudioMenu.h"
#include "plugins/tonemap/DeviceBridge.h"
#include "plugins/tonemap/AudiogramTypes.h"
#include "plugins/tonemap/DisplayOptions.h"
#include "plugins/tonemap/Errors.h"
#include "plugins/tonemap/LeastForms.h"

namespace tonemap {

namespace audio_area {

constexpr const char* kKindName = "AudioArea";
constexpr const char* kOutOfRangeAlert = "NoResponse_AudioArea: out of range";
constexpr int16_t kInitAudioAreaCommand = 2;
constexpr int16_t kNotAnArea = 0, kNotAnIconSelect = 3;
constexpr int16_t kFirstReflexIndex = 240;
constexpr int16_t kBoneWidth = 2, kCommentWidth = 4;
constexpr uint16_t kReadOnlyBone = 65535;
constexpr const char* kHearingLossTitles[kHearingLossBands] = {"Normal", "Mild",    "Moderate", "Moderately-Severe",
                                                               "Severe", "Profound"};
constexpr int16_t kHearingLossLevels[kHearingLossBands] = {-10, 25, 40, 55, 70, 90};
constexpr double kHearingLossOpacities[kHearingLossBands] = {0.3, 0.6, 0.3, 0.6, 0.3, 0.6};
constexpr int16_t kBananaPattern = 23;
constexpr uint16_t kBananaGrey = 55000;

// The block that holds a side's flags of one kind.
uint8_t* NoResponseBlock(AudioAreaData& a, int16_t side) { return a.flagBytes + a.flagBlockOffset[side == 0 ? 1 : 3]; }
uint8_t* CommentBlock(AudioAreaData& a, int16_t side) { return a.flagBytes + a.flagBlockOffset[side == 0 ? 0 : 2]; }

// The index of a bone position in the bone block, -1 for another type.
int16_t BoneIndex(int16_t position) {
    const int16_t type = TypeOfPosition(position);
    if (position < 0 || position > kLastPureTonePosition) return -1;
    if (type == 2 || type == 3) return int16_t(position - 24);
    if (type == 22 || type == 23) return int16_t(position - 240);
    return -1;
}

}  // namespace audio_area

// ---- the lock ---------------------------------------------------------------

AudioAreaLock::AudioAreaLock(int32_t area) { Lock(AreaRecord(area, eAudiogramArea)); }
AudioAreaLock::AudioAreaLock(PA_Handle record) { Lock(record); }

void AudioAreaLock::Lock(PA_Handle record) {
    if (record == 0 || PA_GetHandleSize(record) < int32_t(sizeof(AudioAreaData))) return;
    char* at = PA_LockHandle(record);
    record_ = record;
    if (at == nullptr || reinterpret_cast<uintptr_t>(at) % alignof(AudioAreaData) != 0) return;
    auto* data = reinterpret_cast<AudioAreaData*>(at);
    if (data->signature == eAudiogramArea) data_ = data;
}

AudioAreaLock::~AudioAreaLock() {
    if (record_ != 0) PA_UnlockHandle(record_);
}

// ---- initialisation and teardown --------------------------------------------

void EmptyPlottedValues(AudioAreaData& a) {
    std::memset(a.plotColumn, 0, sizeof a.plotColumn);
    const int16_t offsets[4] = {kRightCommentBlock, kRightNoResponseBlock, kLeftCommentBlock, kLeftNoResponseBlock};
    std::memcpy(a.flagBlockOffset, offsets, sizeof offsets);
    std::memset(a.flagBytes, 0, sizeof a.flagBytes);
    a.flagBytes[kRightCommentBlock] = uint8_t(kCommentBlockLength);
    a.flagBytes[kRightNoResponseBlock] = uint8_t(kNoResponseBlockLength);
    a.flagBytes[kLeftCommentBlock] = uint8_t(kCommentBlockLength);
    a.flagBytes[kLeftNoResponseBlock] = uint8_t(kNoResponseBlockLength);
    std::memset(a.boneBlock, 0, sizeof a.boneBlock);
    a.boneBlock[0] = uint8_t(kBoneBlockLength);
}

void SetDefaultHearingLossBands(AudioAreaData& a) {
    using namespace audio_area;
    for (int16_t i = 0; i < kHearingLossBands; ++i) {
        a.hearingLossLevel[i] = kHearingLossLevels[i];
        std::memset(a.hearingLossTitle[i], 0, sizeof a.hearingLossTitle[i]);
        std::strncpy(a.hearingLossTitle[i], kHearingLossTitles[i], sizeof a.hearingLossTitle[i] - 1);
        a.hearingLossOpacity[i] = kHearingLossOpacities[i];
    }
}

void InitAudioInternalData(AudioAreaData& a, bool noPicture) {
    using namespace audio_area;
    std::memset(&a, 0, sizeof a);
    a.graphResID = kAudioGraphResource;
    a.displayedAudiogramType = a.requestedAudiogramType = 0;
    a.clickEventsTaken = 1;
    a.iconAlertCounter = 1;
    a.signature = 0;
    a.birthYear = kNoBirthYear;
    a.specFreqAudiogramType = 1;
    GetAudiogramType_SpecFrequencies(1, nullptr, a.specFrequencies);
    GetDefaultAudioDisplayOptions(a.displayOptions);
    GetDefaultAudioDisplayOptionFilters(a.displayFilters);
    a.lastPTAverageModified = 0;
    a.sfAidedAvgType = a.sfUnaidedAvgType = 255;
    a.lastErasedMaskedField = -1;
    a.lastUpdatedField = 0;
    a.pendingPosition = kNoPendingPosition;
    a.bananaColoursUsed = 1;
    for (BananaColours& c : a.bananaColours) c = BananaColours{kBananaPattern, kBananaGrey, kBananaGrey, kBananaGrey};
    SetDefaultHearingLossBands(a);
    InitAudio_GraphAssocItems(a, true, noPicture);
    a.pictureOnly = 0;
    a.signature = eAudiogramArea;
}

PA_Handle NewAudioAreaRecord(bool noPicture) {
    const PA_Handle record = PA_NewHandle(int32_t(sizeof(AudioAreaData)));
    if (record == 0) return 0;
    char* at = PA_LockHandle(record);
    if (at == nullptr || reinterpret_cast<uintptr_t>(at) % alignof(AudioAreaData) != 0) {
        PA_UnlockHandle(record);
        PA_DisposeHandle(record);
        return 0;
    }
    InitAudioInternalData(*new (at) AudioAreaData, noPicture);
    PA_UnlockHandle(record);
    return record;
}

void ClearAudiogramHandles_AudioInternalData(AudioAreaData& a) {
    auto drop = [](PA_Handle& h) {
        if (h != 0) PA_DisposeHandle(h);
        h = 0;
    };
    drop(a.cachedPicture);
    drop(a.colourCursor);
    ReleaseBridgeInstance(&a.bridgeWrapper);
    for (PA_Handle& h : a.iconPicture) drop(h);
    std::memset(a.pictureGroupBase, 0, sizeof a.pictureGroupBase);
}

void ReleaseLiveAudioAreas() {
    for (const int32_t id : LiveAreasOfKind(eAudiogramArea)) {
        const PA_Handle record = AreaRecord(id, eAudiogramArea);
        UnregisterArea(id);
        UnlinkAreaFromMenus(id);
        DeinitAudioInternalData(record);
    }
}

void DeinitAudioInternalData(PA_Handle record) {
    if (record == 0) return;
    if (PA_GetHandleSize(record) >= int32_t(sizeof(AudioAreaData))) {
        if (char* at = PA_LockHandle(record)) {
            auto& a = *reinterpret_cast<AudioAreaData*>(at);
            ClearAudiogramHandles_AudioInternalData(a);
            ClearAudiogram_SpeechBananaData(a);
            a.signature = 0;
        }
        PA_UnlockHandle(record);
    }
    PA_DisposeHandle(record);
}

// ---- events -------------------------------------------------------------------

namespace audio_area {

void CreateArea(PA_PluginParameters params) {
    const PA_Handle record = NewAudioAreaRecord(false);
    int32_t id = record != 0 ? RegisterArea(eAudiogramArea, record) : 0;
    if (record != 0 && id == 0) DeinitAudioInternalData(record);
    PA_SetAreaReference(params, id);
}

// The area leaves the registry (and every link to it) before its block is
// freed, so its old reference names nothing.
void DestroyArea(PA_PluginParameters params) {
    const int32_t id = PA_GetAreaReference(params);
    const PA_Handle record = AreaRecord(id, eAudiogramArea);
    if (record == 0) return;
    UnregisterArea(id);
    UnlinkAreaFromMenus(id);
    DeinitAudioInternalData(record);
}

void UpdateArea(PA_PluginParameters params) {
    AudioAreaLock area(PA_GetAreaReference(params));
    if (!area) return;
    const PA_Rect rect = PA_GetAreaRect(params);
    UpdateRect1_IfNeeded(&area->areaRect, &rect);
    if (area->graphFinished == 0) FinishAudioInitialization(*area);
    DrawAudioAreaPicture(*area);
}

void MouseDown(PA_PluginParameters params) {
    AudioAreaLock area(PA_GetAreaReference(params));
    if (!area) return;
    if (area->clickEventsTaken != 1) {
        PA_DontTakeEvent(params);
        return;
    }
    int16_t x = 0, y = 0;
    PA_GetClick(params, &x, &y);
    DoAudioMouseDown(*area, x, y);
}

}  // namespace audio_area

void Entry_HandleAudioEvent(PA_PluginParameters params) {
    using namespace audio_area;
    switch (PA_GetAreaEvent(params)) {
        case eAE_Idle: break;
        case eAE_MouseDown: MouseDown(params); break;
        case eAE_Update: UpdateArea(params); break;
        case eAE_Init: CreateArea(params); break;
        case eAE_Deinit: DestroyArea(params); break;
        case eAE_Cursor: {
            AudioAreaLock area(PA_GetAreaReference(params));
            if (area) DoAudioCursorEvent(*area);
            break;
        }
        case eAE_DesignUpdate: HandleDesignEvent(params, kKindName, kAudioAreaPicture); break;
        default: PA_DontTakeEvent(params); break;
    }
}

// ---- entry modes ----------------------------------------------------------------

void Entry_InitAudioArea(PA_PluginParameters params) {
    using namespace audio_area;
    AudioAreaLock area(PA_GetLongParameter(params, 1));
    if (!area) {
        EntryError_TM_1(kInitAudioAreaCommand, kNotAnArea);
        return;
    }
    area->manualEntryEnabled = uint8_t(PA_GetLongParameter(params, 2) != 0);
    area->clickErases = uint8_t(PA_GetLongParameter(params, 3) != 0);
    const int32_t iconSelect = PA_GetLongParameter(params, 4);
    if (iconSelect == 0) return;
    if (AreaRecord(iconSelect, eIconSelectArea) != 0)
        area->iconSelectArea = iconSelect;
    else
        EntryError_TM_1(kInitAudioAreaCommand, kNotAnIconSelect);
}

void Entry_AudioArea_SetClickErase(PA_PluginParameters params) {
    using namespace audio_area;
    AudioAreaLock area(PA_GetLongParameter(params, 1));
    if (!area) {
        EntryError_TM_1(kInitAudioAreaCommand, kNotAnArea);
        return;
    }
    area->manualEntryEnabled = uint8_t(PA_GetLongParameter(params, 2) != 0);
    area->clickErases = uint8_t(PA_GetLongParameter(params, 3) != 0);
}

void Entry_AudioArea_EnableClickEvent(PA_PluginParameters params) {
    AudioAreaLock area(PA_GetLongParameter(params, 1));
    const int32_t flag = PA_GetLongParameter(params, 2);
    if (area && (flag == 0 || flag == 1)) area->clickEventsTaken = uint8_t(flag);
}

void Entry_AudioArea_SetIcnDispAlert(PA_PluginParameters params) {
    AudioAreaLock area(PA_GetLongParameter(params, 1));
    if (area) area->iconAlertCounter = int16_t(PA_GetLongParameter(params, 2) & 0xFFFF);
}

// ---- frequencies of the current type --------------------------------------------

int16_t GetCurrentAudiogramFrequency_FromFreqPosition(const AudioAreaData& area, int16_t slot) {
    constexpr int16_t kStandard[kSlots] = {125, 250, 500, 750, 1000, 1500, 2000, 3000, 4000, 6000, 8000, 12000};
    if (slot < 0 || slot >= kSlots) return 0;
    return area.displayedAudiogramType == 0 ? kStandard[slot] : area.specFrequencies[slot];
}

int16_t GetCurrentAudiogramFrequency_FromAudioPos(const AudioAreaData& area, int16_t position) {
    return position < 0 ? int16_t(0) : GetCurrentAudiogramFrequency_FromFreqPosition(area, SlotOfPosition(position));
}

// ---- flag stores ------------------------------------------------------------------

bool FlagIndexOfPosition(int16_t position, int16_t* side, int16_t* index) {
    if (position >= 0 && position <= kLastPureTonePosition) {
        *side = PureToneAudioPosition_Side(position, true);
        *index = int16_t(position % 240);
        return true;
    }
    if (position >= kFirstReflexPosition && position <= kLastAudioPosition) {
        *side = int16_t((position - kFirstReflexPosition) / kSlots);
        *index = int16_t((position - kFirstReflexPosition) % kSlots + audio_area::kFirstReflexIndex);
        return true;
    }
    return false;
}

int16_t NoResponse_AudioArea(AudioAreaData* area, int16_t position, int16_t value) {
    int16_t side = 0, index = 0;
    if (area == nullptr || !FlagIndexOfPosition(position, &side, &index)) return 0;
    uint8_t* block = audio_area::NoResponseBlock(*area, side);
    // The length byte bounds the block: an index past it is refused.
    if (index / 8 >= block[0]) {
        PA_Alert(audio_area::kOutOfRangeAlert);
        return 0;
    }
    uint8_t& byte = block[1 + index / 8];
    const uint8_t bit = uint8_t(0x80 >> (index % 8));
    const int16_t before = (byte & bit) != 0 ? 1 : 0;
    if (value == 0)
        byte = uint8_t(byte & ~bit);
    else if (value > 0)
        byte = uint8_t(byte | bit);
    return before;
}

int16_t Comment_AudioArea(AudioAreaData* area, int16_t position, int16_t value) {
    int16_t side = 0, index = 0;
    if (area == nullptr || !FlagIndexOfPosition(position, &side, &index)) return 0;
    uint8_t* block = audio_area::CommentBlock(*area, side);
    const int32_t bits = int32_t(block[0]) * 8;
    const int16_t before = int16_t(GetPackedValue(block + 1, bits, audio_area::kCommentWidth, index));
    if (value >= 0) SetPackedValue(block + 1, bits, audio_area::kCommentWidth, index, value);
    return before;
}

int16_t BoneInfo_AudioArea(AudioAreaData* area, int16_t position, uint16_t value) {
    const int16_t index = audio_area::BoneIndex(position);
    if (area == nullptr || index < 0) return 0;
    uint8_t* block = area->boneBlock;
    const int32_t bits = int32_t(block[0]) * 8;
    const int16_t before = int16_t(GetPackedValue(block + 1, bits, audio_area::kBoneWidth, index));
    const int16_t type = TypeOfPosition(position);
    if (value != audio_area::kReadOnlyBone) {
        // Masked bone has no unspecified mastoid form: 1 is stored as 0.
        const int32_t stored = (type == 3 || type == 23) && value == 1 ? 0 : value;
        SetPackedValue(block + 1, bits, audio_area::kBoneWidth, index, stored);
    }
    return before;
}

int16_t SetNoResponse_AudioArea(int32_t area, int16_t position, int16_t value) {
    AudioAreaLock a(area);
    return a ? NoResponse_AudioArea(&*a, position, value) : int16_t(0);
}
int16_t GetNoResponse_AudioArea(int32_t area, int16_t position) { return SetNoResponse_AudioArea(area, position, -1); }
int16_t SetComment_AudioArea(int32_t area, int16_t position, int16_t value) {
    AudioAreaLock a(area);
    return a ? Comment_AudioArea(&*a, position, value) : int16_t(0);
}
int16_t GetComment_AudioArea(int32_t area, int16_t position) { return SetComment_AudioArea(area, position, -1); }
int16_t SetBoneInfo_AudioArea(int32_t area, int16_t position, uint16_t value) {
    AudioAreaLock a(area);
    return a ? BoneInfo_AudioArea(&*a, position, value) : int16_t(0);
}
int16_t GetBoneInfo_AudioArea(int32_t area, int16_t position) {
    return SetBoneInfo_AudioArea(area, position, audio_area::kReadOnlyBone);
}

// ---- the info byte ------------------------------------------------------------------

int8_t PackNRCommentBoneTinnitusInfoValue(const AudioValueInfo& info) {
    int32_t byte = 0;
    if (info.comment >= 0 && info.comment <= 7) byte += info.comment * 16;
    if (info.noResponse >= 0 && info.noResponse <= 1) byte += info.noResponse * 8;
    if (info.bone >= 0 && info.bone <= 2) byte += info.bone * 2;
    if (info.tinnitusBoth >= 0 && info.tinnitusBoth <= 1) byte += info.tinnitusBoth;
    return int8_t(byte);
}

AudioValueInfo UnpackNRCommentBoneTinnitusInfoValue(int8_t value) {
    const int32_t b = uint8_t(value);
    return AudioValueInfo{int16_t((b % 128) / 16), int16_t((b % 16) / 8), int16_t((b % 8) / 2), int16_t(b % 2)};
}

}  // namespace tonemap
