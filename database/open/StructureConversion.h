// The conversion of an older structure (header version 9) to the current
// layouts, once, when it is opened: table definitions (30-byte header,
// 66-byte fields, the editor's box widened by half), form lists, methods
// (tokens rewritten in the current form), the procedure list, the table
// names and the header's settings, the version byte last. The work is done
// on a copy renamed over the original at the end, so a failure or a kill
// leaves the structure as it was; write-protected and compiled structures
// are refused unchanged.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/toolbox/Memory.h"

namespace openfolders {

inline constexpr int16_t kConversionRefused = 4;
inline constexpr int32_t kMaxOldTokenBytes = 16000;

// What the conversion asks of the layers above; missing entries: the dialog
// accepted, no compiled code, methods left as they are.
struct ConversionHooks {
    // The "ConvertDatabase" dialog; false when cancelled.
    bool (*runConvertDialog)(bool dataFile) = nullptr;
    void (*alert)(int16_t list, int16_t item) = nullptr;
    // The language runs compiled code (the structure then is compiled).
    bool (*compiledCodeInstalled)() = nullptr;
    // A method resource's lines (one code handle each, the count signed)
    // and their writing back under a resource id.
    Handle (*methodLines)(std::span<const uint8_t> bytes, int16_t* lineCount) = nullptr;
    int16_t (*saveMethodLines)(int16_t resourceId, std::span<const Handle> lines, int16_t lineCount) = nullptr;
};
void SetConversionHooks(const ConversionHooks& hooks);

// The layouts, old bytes in, current bytes out; nothing is read past the end
// of the old bytes (a part cut short is left out).
std::vector<uint8_t> ConvertTableDefinition(std::span<const uint8_t> old);
std::vector<uint8_t> ConvertFormList(std::span<const uint8_t> old);
std::vector<uint8_t> ConvertProcedureList(std::span<const uint8_t> old);
std::vector<uint8_t> ConvertTableNames(std::span<const uint8_t> old);
// The header's settings of a converted structure and its version 15.
void ConvertHeaderSettings(std::vector<uint8_t>& header);

// One method's lines in place: each line's tokens read in the old form and
// appended in the current one. A line of more than 16,000 token bytes, or
// one that cannot be appended, makes the whole method one empty line with
// count -1. The handles of the list are replaced (the old ones freed).
void ConvertMethodLines(std::vector<Handle>& lines, int16_t* lineCount);

// Converts the structure file in place; 0 converted, 4 refused or
// cancelled, else the file error.
int16_t ConvertStructure(const std::string& structurePath);
// Writing to the file is refused (tested by opening it for writing).
bool IsFileWriteProtected(const std::string& path);

}  // namespace openfolders
