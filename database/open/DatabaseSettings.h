// The database settings that opening reads from the structure, each with
// its default: the server port, the publication name and flag, the format
// number and the database preferences.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace openfolders {

inline constexpr int16_t kDefaultServerPort = 19813;
inline constexpr const char* kDefaultPublicationName = "Q7 Server";
inline constexpr int16_t kLowestStructureFormat = 1665;
inline constexpr int32_t kDatabasePreferencesSize = 20;
inline constexpr int32_t kLogEntriesSize = 50;

// 'SEpo' -1.
int16_t ReadServerPort();
// 'PBNM' -1, a Pascal string; an empty or missing one is written back as
// "Q7 Server".
std::string ReadPublicationName();
// 'PUBL' -1.
int32_t ReadPublishFlag();
// 'XXQ7' 256, its first word stored big-endian; 0 when missing.
uint16_t ReadStructureFormat();
// A format number of 0 or from 1665 on may be opened.
bool StructureFormatAccepted(uint16_t format);
// 'DBPR' 0, made of 0xFFFF words or grown to 20 bytes with 0xFFFF words;
// the bytes after that.
std::vector<uint8_t> ReadDatabasePreferences();
// 'LEQ7' 0: at least 10 bytes, else made as 50 zero bytes.
std::vector<uint8_t> ReadLogEntries();

}  // namespace openfolders
