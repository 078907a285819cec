// The conversion of an older structure (header version 9, or an older file
// of version 3 or 5 with the long header) to the current layouts, once, when
// it is opened: after the user's confirmation and a check pass whose log is
// kept, the header (rebuilt from the long one), table definitions (30-byte
// header, 66-byte fields, the editor's box widened by half), form lists,
// methods (tokens rewritten in the current form), the procedure list, the
// table names, the menu bars and the header's settings, the version byte
// last. The work is done
// on a copy renamed over the original at the end, so a failure or a kill
// leaves the structure as it was; write-protected and compiled structures
// are refused unchanged.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/toolbox/Memory.h"

namespace openfolders {

inline constexpr int16_t kConversionRefused = 4;
inline constexpr int32_t kMaxOldTokenBytes = 16000;

enum class FirstUserLogin { kNoToken, kSuperUser, kOtherUser };

// The flags the conversion shares with the open procedure, cleared before
// each open.
struct ConversionFlags {
    bool convertingOlderFile = false;
    bool version3File = false;
    bool firstUserLoggedIn = false;
    bool structureConverted = false;
};
ConversionFlags& TheConversionFlags();
void ResetConversionFlags();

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
    // The "ConvertConfirm" dialog with its message; missing: declined.
    bool (*confirmConversion)(const std::string& message) = nullptr;
    bool (*runningAsService)() = nullptr;
    // The login as user 1 for old password resources; missing: no token.
    FirstUserLogin (*loginAsFirstUser)() = nullptr;
    // Appends the check's lines (each ended by "\r\n") to the maintenance
    // log file of the structure's folder.
    void (*appendMaintenanceLog)(const std::string& structureFolder, std::string_view text) = nullptr;
    // The check pass's progress; false when the user cancelled.
    bool (*advanceProgress)(int32_t value, int32_t maximum) = nullptr;
};
void SetConversionHooks(const ConversionHooks& hooks);
const ConversionHooks& GetConversionHooks();

// The layouts, old bytes in, current bytes out; nothing is read past the end
// of the old bytes (a part cut short is left out).
std::vector<uint8_t> ConvertTableDefinition(std::span<const uint8_t> old);
std::vector<uint8_t> ConvertFormList(std::span<const uint8_t> old);
std::vector<uint8_t> ConvertProcedureList(std::span<const uint8_t> old);
std::vector<uint8_t> ConvertTableNames(std::span<const uint8_t> old);
std::vector<uint8_t> ConvertMenuBar(std::span<const uint8_t> old);
// The header's settings of a converted structure and its version 15.
void ConvertHeaderSettings(std::vector<uint8_t>& header);
// A version-3 header made a version-5 one: unscrambled with user 1's stored
// password when one is given (noSecondHeader: no 'PRQ7' id 1), grown to
// 1,366 bytes, its signature set.
void PrepareVersion3Header(std::vector<uint8_t>& header, std::span<const uint8_t> password, bool noSecondHeader);
// The long header of versions 3 and 5 in the current layout, 78 bytes and
// 14 per table (what lies past its end reads as zero).
std::vector<uint8_t> RebuildOldHeader(std::span<const uint8_t> old);
// In the current resource file: 'INQ7' id 1 holding 6 replaces id 0 holding
// 5. True when it moved.
bool PromoteVersionResource();
// The check pass with its log (to the maintenance log, and kept in the
// structure as 'CvV6' id 0 when the user converts despite problems); false
// when the conversion must stop.
bool CheckStructureBeforeConversion(bool olderFile, const std::string& structureFolder);
// True without a dialog for a service whose structure holds 'TRUC' 128.
bool ConfirmConversion(const std::string& message);

// One method's lines in place: each line's tokens read in the old form and
// appended in the current one. A line of more than 16,000 token bytes, or
// one that cannot be appended, makes the whole method one empty line with
// count -1. The handles of the list are replaced (the old ones freed).
void ConvertMethodLines(std::vector<Handle>& lines, int16_t* lineCount);

// Converts the structure file in place; 0 converted, 4 refused or
// cancelled, else the file error.
int16_t ConvertStructure(const std::string& structurePath);
// The same for a file the resource layer refused as older (its long header
// rebuilt, 'BAS3' and 'FIL3' files taken for version 3).
int16_t ConvertOlderStructure(const std::string& structurePath);
// Writing to the file is refused (tested by opening it for writing).
bool IsFileWriteProtected(const std::string& path);

}  // namespace openfolders
