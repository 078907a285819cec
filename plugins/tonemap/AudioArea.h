// The audiogram area (%TM_AudioArea): its record, kept in an engine handle
// and reached through the area registry's id; the record's initial state,
// the area events, the commands that set its entry modes, the per-position
// flag stores (no response, comment, bone information) that mirror the
// audiogram record's flag fields, and the info byte that packs a value's
// marks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "plugins/support/PluginApi.h"
#include "plugins/tonemap/AreaRegistry.h"
#include "plugins/tonemap/AudioPositions.h"

namespace tonemap {

inline constexpr int16_t kAudioGraphResource = 20010;
inline constexpr int16_t kAudioAreaPicture = 20000;
inline constexpr int16_t kIconPictures = 55;
inline constexpr int16_t kHearingLossBands = 6;
inline constexpr int16_t kNoBirthYear = 32767;
inline constexpr uint16_t kNoPendingPosition = 65535;
inline constexpr uint8_t kNoPlotLevel = 150;
// The four flag blocks' offsets into flagBytes: right comment, right no
// response, left comment, left no response.
inline constexpr int16_t kRightCommentBlock = 0, kRightNoResponseBlock = 129, kLeftCommentBlock = 162,
                         kLeftNoResponseBlock = 291;
inline constexpr int16_t kCommentBlockLength = 128, kNoResponseBlockLength = 32, kBoneBlockLength = 12;
inline constexpr int16_t kFlagBytes = 324;

struct BananaColours {
    int16_t pattern;
    uint16_t red, green, blue;
};

// The audiogram area's record, one block in an engine handle; every field
// as the plug-in names it. Pictures, cursors and lists are engine handles.
struct AudioAreaData {
    uint32_t signature;
    PA_Rect areaRect;
    PA_Handle cachedPicture;
    uint8_t htlaSex;
    int16_t birthDay, birthMonth, birthYear;
    uint8_t specFreqAudiogramType;
    int16_t specFrequencies[kSlots];
    int16_t graphResID;
    int16_t backgroundPictID;
    uint8_t displayedAudiogramType;
    uint8_t requestedAudiogramType;
    int16_t xOrigin, yOrigin, xStep;
    double pixelsPerDB;
    int8_t dBStep, minDB, maxDB;
    double xScale, yScale;
    int16_t isScaled;
    double yOriginInArea, xOriginInArea, xStepInArea, pixelsPerDBInArea;
    int16_t slotColumn[kSlots];
    int16_t slotFrequency[kSlots];
    int16_t cursorID;
    PA_Handle colourCursor;
    int16_t loadedIconSetID, wantedIconSetID;
    int16_t iconSetID1, iconSetID2;
    int16_t iconGeometry[203];
    int16_t specialPicture[9];
    int16_t tinnitusBothPicture;
    int16_t typePicture[kPureToneTypes];
    int16_t markGeometry[5];
    int16_t typeGeometry[kPureToneTypes];
    int16_t redrawReason;
    uint8_t displayOptions[8];
    uint8_t displayFilters[8];
    PA_Handle iconPicture[kIconPictures];
    int16_t pictureGroupBase[4];
    uint8_t clickEventsTaken;
    uint8_t manualEntryEnabled;
    uint8_t clickErases;
    int16_t iconAlertCounter;
    uint8_t pendingAction;
    uint16_t pendingPosition;
    uint8_t singleIconPending;
    uint8_t plotColumn[kAudioPositions];
    uint8_t plotLevel[kAudioPositions];
    int8_t plotInfo[kAudioPositions];
    uint8_t plotShown[kAudioPositions];
    int16_t flagBlockOffset[4];
    uint8_t flagBytes[kFlagBytes];
    uint8_t boneBlock[1 + kBoneBlockLength];
    uint8_t lastPTAverageModified;
    uint8_t sfAidedAvgType, sfUnaidedAvgType;
    int32_t lastErasedMaskedField;
    int32_t lastUpdatedField;
    int32_t iconSelectArea;  // the linked icon-select area's registry id, 0 for none
    uint8_t iconGroupsEnabled[2];
    uint8_t groupsEnabled[6];
    uint8_t bananaColoursUsed;
    BananaColours bananaColours[2];
    int16_t bananaAgeCount, bananaPointCount;
    PA_Handle bananaAges, bananaLevels, bananaFrequencies;
    int16_t hearingLossLevel[kHearingLossBands];
    char hearingLossTitle[kHearingLossBands][32];
    double hearingLossOpacity[kHearingLossBands];
    int16_t tinnitusPartnerPosition;
    uint8_t pictureOnly;
    uint8_t graphFinished;
    uint32_t bridgeWrapper;  // the device bridge's instance for this area, 0 for none
    // The picture no longer shows the record: the next redraw rebuilds it.
    uint8_t pictureStale;
};
// The kind is read from the first 32 bits of every record.
static_assert(offsetof(AudioAreaData, signature) == 0);
static_assert(std::is_trivially_copyable_v<AudioAreaData>);

// A live audiogram record, locked for the span of one use. Empty (false)
// for an id that names no live audiogram area, or one whose record was
// marked invalid.
class AudioAreaLock {
public:
    explicit AudioAreaLock(int32_t area);
    explicit AudioAreaLock(PA_Handle record);
    ~AudioAreaLock();
    AudioAreaLock(const AudioAreaLock&) = delete;
    AudioAreaLock& operator=(const AudioAreaLock&) = delete;
    explicit operator bool() const { return data_ != nullptr; }
    AudioAreaData* operator->() const { return data_; }
    AudioAreaData& operator*() const { return *data_; }
    PA_Handle Record() const { return record_; }

private:
    void Lock(PA_Handle record);
    PA_Handle record_ = 0;
    AudioAreaData* data_ = nullptr;
};

// A new record (not registered) in its initial state; 0 without memory.
PA_Handle NewAudioAreaRecord(bool noPicture);
void InitAudioInternalData(AudioAreaData& area, bool noPicture);
// Everything the record holds freed, then the record.
void DeinitAudioInternalData(PA_Handle record);
void ClearAudiogramHandles_AudioInternalData(AudioAreaData& area);
// Every live audiogram record freed and out of the registry.
void ReleaseLiveAudioAreas();
// Every plotted value, flag and bone mark emptied.
void EmptyPlottedValues(AudioAreaData& area);
void SetDefaultHearingLossBands(AudioAreaData& area);

// The area routine (command 1) and the commands of the area's entry modes.
void Entry_HandleAudioEvent(PA_PluginParameters params);
void Entry_InitAudioArea(PA_PluginParameters params);
void Entry_AudioArea_SetClickErase(PA_PluginParameters params);
void Entry_AudioArea_EnableClickEvent(PA_PluginParameters params);
void Entry_AudioArea_SetIcnDispAlert(PA_PluginParameters params);

// The current audiogram type's frequency of a slot (of position mod 12):
// the standard frequencies on the standard graph, the special ones
// otherwise; 0 for a slot above 11.
int16_t GetCurrentAudiogramFrequency_FromFreqPosition(const AudioAreaData& area, int16_t slot);
int16_t GetCurrentAudiogramFrequency_FromAudioPos(const AudioAreaData& area, int16_t position);

// Flag blocks: the side and index of a position's flags; false for a
// position that has none.
bool FlagIndexOfPosition(int16_t position, int16_t* side, int16_t* index);
// Each answers the value stored before the call (0 for an invalid area or
// a position above 491); a value of -1 (65535 for bone) only reads.
int16_t NoResponse_AudioArea(AudioAreaData* area, int16_t position, int16_t value);
int16_t SetNoResponse_AudioArea(int32_t area, int16_t position, int16_t value);
int16_t GetNoResponse_AudioArea(int32_t area, int16_t position);
int16_t Comment_AudioArea(AudioAreaData* area, int16_t position, int16_t value);
int16_t SetComment_AudioArea(int32_t area, int16_t position, int16_t value);
int16_t GetComment_AudioArea(int32_t area, int16_t position);
int16_t BoneInfo_AudioArea(AudioAreaData* area, int16_t position, uint16_t value);
int16_t SetBoneInfo_AudioArea(int32_t area, int16_t position, uint16_t value);
int16_t GetBoneInfo_AudioArea(int32_t area, int16_t position);

// The info byte: comment 0..7 (bits 6..4), no response (3), bone 0..2
// (2..1), tinnitus in both ears (0). Packing skips a field out of range.
struct AudioValueInfo {
    int16_t comment = 0, noResponse = 0, bone = 0, tinnitusBoth = 0;
};
int8_t PackNRCommentBoneTinnitusInfoValue(const AudioValueInfo& info);
AudioValueInfo UnpackNRCommentBoneTinnitusInfoValue(int8_t value);

}  // namespace tonemap
