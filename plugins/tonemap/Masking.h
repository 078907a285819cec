// Masking levels: kept apart from the thresholds, one BLOB per table keyed
// by the number of the threshold's field (n keys, then n levels, 16-bit
// most significant byte first, keys unique and ascending), with a readable
// copy in a text field beside it. Pure tone in the "Audiogram" table,
// speech (SAT, SRT, word recognition) in "SAT_SRT_WordRecognition".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

}  // namespace tonemap
