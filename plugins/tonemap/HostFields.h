// The host database's structure as the audiogram plug-in needs it: three
// tables, found by name, and 77 field names, each opening a group of
// consecutive fields that belong to it by count, not by name. The binding
// walks the structure once, at package initialisation, and keeps every
// number found.
#pragma once

#include <cstdint>

namespace tonemap {

// The three groups (subpackages), in the order they are bound.
enum HostGroup : int16_t { eAudiogramGroup = 0, eTympanogramGroup = 1, eSpeechGroup = 2 };
inline constexpr int16_t kHostGroups = 3;
inline constexpr int16_t kHostNames = 77;

// Every name of the list by its place (the numbers the package keeps are
// indexed by these); each is named after the global that holds its field.
enum HostName : int16_t {
    kDisplayPrefs_FldNum = 0,
    kAudiogramDate_FldNum,
    kNotes_FldNum,
    kFirstPureTone_AUR_00125,  // the first of the 37 pure-tone series (3..39)
    kFirstComment_NR_FldNum = 40,
    kFirstPTA_FldNum,
    kFirstPTA_FreqCombo_FldNum,
    kAudiogram_MaskInfoBlobFldNum,
    kAudiogram_MaskInfoTextFldNum,
    kBoneInfoFlag_FldNum,
    kBoneInfoTextFldNum,
    kAudiogram_TypeDisplayedFldNum,
    kAudiogram_SpecFreqTypeFldNum,
    kSpecFrequencyAudiogram_FldNum,
    kNoResponse_BooleanFlag_FldNum,
    kComments_BooleanFlag_FldNum,
    kUnspecifiedBone_BooleanFlag_FldNum,
    kAudiogram_PTAvg_SfA_RelatedType_FldNum,
    kAudiogram_PTAvg_SfU_RelatedType_FldNum,
    kHearingLevelStandard_FldNum,
    kFirstPureTone_TR_00125pseudo,
    kFirstPureTone_TL_00125pseudo,
    kHearingLevelSpecFreq_FldNum,
    kTympanogramRecordInfoBlobFldNum,  // 59: the tympanogram group
    kTympanogram_TypesSavedFldNum,
    kProbeToneTymp_R_FldNum,
    kFirstReflex_FldNum,
    kFirstReflexDecayContra_FldNum,
    kReflexDecay_InfoText_FldNum,
    kTympanogram_DisplayPrefs_FldNum,
    kGradient_R_FldNum,
    kFirstReflexDecayIpsi_FldNum,
    kWR1_FldNum,  // 68: the speech group
    kWR1p_FldNum,
    kWR5_FldNum,
    kWR5p_FldNum,
    kFirstSRT_FldNum,
    kFirstSAT_FldNum,
    kSRT_SAT_WR_MaskInfoBlobFldNum,
    kSRT_SAT_WR_MaskInfoTextFldNum,
    kSRT_SAT_WR_PackedDisplay_selector,
};
static_assert(kHostGroups == 3 && kSRT_SAT_WR_PackedDisplay_selector == kHostNames - 1);
static_assert(kTympanogramRecordInfoBlobFldNum == 59 && kWR1_FldNum == 68);

inline constexpr int16_t kPureToneSeries = 37;

struct HostFieldName {
    const char* name;
    int16_t taken;  // the named field and the fields after it that belong to it
};
const HostFieldName& HostNameAt(int16_t index);
// The group's slice of the list: its first index and its count.
int16_t FirstNameOfGroup(int16_t group);
int16_t NamesOfGroup(int16_t group);
const char* TableNameOfGroup(int16_t group);

// Binds the three groups against the structure the engine serves: each
// group's table number and the field number of each name are stored where
// they are still 0; a group is valid when every one of its names was found.
void BindHostStructure();

}  // namespace tonemap
