// Creating a new database: the structure file with its first resources and
// settings and the empty data file beside it, both made in a hidden folder
// of their own and moved into place once whole (the structure last), so
// that a failure or a kill leaves no database behind; then the database is
// remembered in the recent list and opened through the main open procedure.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace openfolders {

inline constexpr uint32_t kStructureFileType = 0x42415335;  // 'BAS5'
inline constexpr uint32_t kStructureCreator = 0x51373E36;   // 'Q7>6'
inline constexpr int16_t kNewStructureNameLength = 26;
inline constexpr int16_t kStructureFileErrorKind = 8;

// The structure file's name for a chosen name: the extension (a '.' among
// its last four characters) dropped, cut to 26 characters, ".Q7B" added.
std::string NewStructureFileName(std::string_view chosen);
// The data file beside a structure: a final ".Q7B" becomes ".Q7D", any other
// name gets ".Q7D" added.
std::string DataFileNameFromStructure(std::string_view structurePath);

// With create set, makes the structure for the chosen path (its folder must
// exist) and its data file, then opens the database; 0 when it is open (or
// made when no open procedure is installed). With create clear, only forgets
// the structure of a creation. Existing files are never replaced: a
// structure or data file of the same name answers -48.
int16_t CreateNewDatabase(const std::string& dataFile, bool create, const std::string& structurePath, int16_t flag);
// The full path of the structure the last creation made; empty when none.
const std::string& CreatedStructurePath();
// Deletes the files of a creation in progress and their folder.
void DeleteNewStructureFiles();
void ResetNewDatabase();

}  // namespace openfolders
