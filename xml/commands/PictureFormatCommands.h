// The command that lists the picture export formats (681): their codes
// and, given a second array, their names; "PICT" alone when no exporter is
// registered.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "language/commands/ValueArguments.h"
#include "toolbox/upper/PictureExporters.h"

namespace xmlcmd {

inline constexpr int32_t kCommandPictureExportFormats = 681;

// The texts the two arrays receive: codes (four characters, first first)
// and names (at most 255 characters).
struct ExportFormatTexts {
    std::vector<std::string> codes;
    std::vector<std::string> names;
};
ExportFormatTexts TextsOfExportFormats(const std::vector<PictureExportFormat>& formats);

std::span<const lang::CommandBodyEntry> PictureFormatCommandBodies();

}  // namespace xmlcmd
