// Variables documents (file type 'VAR1'): the values of a list of variables
// saved (75) as entries of a 2-byte header (the value's kind, a spare byte)
// and a big-endian payload, closed by an entry of kind 5, and loaded back
// (74) into a list of variables in the same order. Every size read is
// bounded by the document's bytes left and the limit on a received value.
#pragma once

#include <cstdint>

#include "language/values/CommandCall.h"

namespace lang {

inline constexpr uint32_t kVariablesDocumentType = 0x56415231;  // 'VAR1'
inline constexpr uint8_t kEndEntryKind = 5;
inline constexpr int16_t kActionSaveVariables = 28;
inline constexpr int16_t kActionWriteVariables = 29;
inline constexpr int16_t kActionLoadVariables = 30;

void SaveVariablesCommand(CommandCall& call);  // 75
void LoadVariablesCommand(CommandCall& call);  // 74

}  // namespace lang
