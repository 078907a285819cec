// Masking levels: kept apart from the thresholds, one BLOB per table keyed
// by the number of the threshold's field (n keys, then n levels, 16-bit
// most significant byte first, keys unique and ascending), with a readable
// copy in a text field beside it. Pure tone in the "Audiogram" table,
// speech (SAT, SRT, word recognition) in "SAT_SRT_WordRecognition".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "plugins/support/PluginApi.h"

namespace tonemap {

// The masking marker an unmasked value with comment 6 leaves.
inline constexpr int16_t kMaskingMarker = 400;

struct MaskEntries {
    std::vector<int16_t> keys, levels;
};
// The blob's entries (a size that is not a multiple of 4 counts its whole
// entries); false when it cannot be read.
bool ReadMaskEntries(int16_t table, int16_t blobField, MaskEntries* entries);

// The level of the key, -32767 when it has none or the blob is unreadable.
int16_t GetInfoBlobFieldLevel(int16_t key, int16_t table, int16_t blobField);
// Adds, replaces or (with -32767) removes the key's entry, then refreshes
// the text when its table and field are both given.
void SetInfoBlobFieldLevel(int16_t key, int16_t level, int16_t table, int16_t blobField, int16_t textTable,
                           int16_t textField);
// Removes every entry whose key is in low..high, and refreshes the text.
void EraseInfoBlobFieldLevel(int16_t low, int16_t high, int16_t table, int16_t blobField, int16_t textTable,
                             int16_t textField);
// The readable form of the table's blob.
std::string CreateMaskingTextInfo(int16_t table, int16_t blobField);
// The level of the key of each element of an integer or longint array into
// another (resized to it when needed: then true); -32767 where none.
bool GetMultipleInfoBlobField_Levels(const PA_Variable& indexes, PA_Variable* levels, int16_t table,
                                     int16_t (*keyOf)(int32_t index), int16_t blobField);

// The keys of the commands' indexes, 0 for an index outside its family:
// SAT 1..8, SRT 1..18, word recognition 1..64 (33 on in the second block)
// and relative pure-tone positions 1..468.
int16_t SATMaskKey(int32_t n);
int16_t SRTMaskKey(int32_t n);
int16_t WRMaskKey(int32_t n);
int16_t PureToneMaskKey(int32_t relative);
// The pure-tone masking of fields low..high removed, markers kept under
// their negated keys with them.
void ErasePureToneMasking(int16_t low, int16_t high);

void Entry_Get_a_SATMask_dB(PA_PluginParameters params);
void Entry_Get_a_SRTMask_dB(PA_PluginParameters params);
void Entry_Get_a_WRMask_dB(PA_PluginParameters params);
void Entry_Get_a_PureToneMask_dB(PA_PluginParameters params);
void Entry_Set_a_SATMask_dB(PA_PluginParameters params);
void Entry_Set_a_SRTMask_dB(PA_PluginParameters params);
void Entry_Set_a_WRMask_dB(PA_PluginParameters params);
void Entry_Set_a_PureToneMask_dB(PA_PluginParameters params);
void Entry_EraseSATMask_dBs();
void Entry_EraseSRTMask_dBs();
void Entry_EraseWRMask_dBs();
void Entry_ErasePureToneMask_dBs();
void Entry_GetSATMask_dBs(PA_PluginParameters params);
void Entry_GetSRTMask_dBs(PA_PluginParameters params);
void Entry_GetWRMask_dBs(PA_PluginParameters params);
void Entry_GetPureToneMask_dBs(PA_PluginParameters params);
void Entry_GetMaskingTextInfo_Speech(PA_PluginParameters params);
void Entry_GetMaskingTextInfo_PureTone(PA_PluginParameters params);

}  // namespace tonemap
