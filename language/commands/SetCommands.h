// The set and named-selection commands: sets made from the selection, from
// records one by one, from arrays and from set files; combined, copied,
// tested, counted and made the selection; named selections copied, cut,
// used and cleared; selections to and from arrays of record numbers.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "language/commands/ValueArguments.h"
#include "language/values/CommandCall.h"

namespace lang {

// The application's creator code written into set files.
inline constexpr uint32_t kSetFileCreator = 0x51375356;  // 'Q7SV'

void SetBodyCommand(CommandCall& call);              // 116, 119, 140, 185, 561
void SaveSetCommand(CommandCall& call);              // 184
void ClearOrUseSetCommand(CommandCall& call);        // 117, 118
void CombineSetsCommand(CommandCall& call);          // 120, 121, 122
void CopySetCommand(CommandCall& call);              // 600
void IsInSetCommand(CommandCall& call);              // 273
void RecordsInSetCommand(CommandCall& call);         // 195
void HighlightedRecordsCommand(CommandCall& call);   // 902
void ArrayToSetCommand(CommandCall& call);           // 640, 641
void SetToArrayCommand(CommandCall& call);           // 646
void SelectionToArrayCommand(CommandCall& call);     // 647
void NamedSelectionCommand(CommandCall& call);       // 331, 334
void ClearNamedSelectionCommand(CommandCall& call);  // 333
void UseNamedSelectionCommand(CommandCall& call);    // 332

// A set's file: the saved record and the bit count big-endian, then
// count / 8 + 2 bytes of bits. Loading checks the stored count against the
// file's size and keeps only the bits the table has; false (the set left
// empty) for a short or damaged file.
std::string SetFileBytes(int32_t savedRecord, int32_t bitCount, const uint8_t* bits);
bool ReadSetFileBytes(const std::string& bytes, int32_t* savedRecord, int32_t* bitCount, const uint8_t** bits);

std::span<const CommandBodyEntry> SetCommandBodies();

}  // namespace lang
