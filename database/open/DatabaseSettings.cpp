// The database settings read at opening (see DatabaseSettings.h).
#include "database/open/DatabaseSettings.h"

#include <algorithm>

#include "database/open/SettingResources.h"
#include "platform/toolbox/FourCharCode.h"

namespace openfolders {

// Reads settings by resource type and id and puts a default in place of what is missing or too
// short. The publication name, the preferences and the log entries are also written back when that
// happens, so these reads can change the stored settings. The format number is read and judged in
// two separate steps.
int16_t ReadServerPort() { return ReadSettingWord(mac::FourCharCode("SEpo"), -1, kDefaultServerPort); }

std::string ReadPublicationName() {
    std::vector<uint8_t> bytes;
    std::string name;
    // The first byte is the count, clipped to what is there: a count of 12 in a 6-byte resource
    // gives 5 characters.
    if (ReadSetting(mac::FourCharCode("PBNM"), -1, &bytes) && !bytes.empty())
        name.assign(reinterpret_cast<const char*>(bytes.data() + 1), std::min<size_t>(bytes[0], bytes.size() - 1));
    if (name.empty()) {
        name = kDefaultPublicationName;
        std::vector<uint8_t> stored{uint8_t(name.size())};
        stored.insert(stored.end(), name.begin(), name.end());
        WriteSetting(mac::FourCharCode("PBNM"), -1, stored);
    }
    return name;
}

int32_t ReadPublishFlag() { return ReadSettingLong(mac::FourCharCode("PUBL"), -1, 1); }

uint16_t ReadStructureFormat() {
    std::vector<uint8_t> bytes;
    if (!ReadSetting(mac::FourCharCode("XXQ7"), 256, &bytes) || bytes.size() < 2) return 0;
    // Bytes 06 81 give 0x0681, which is 1665.
    return uint16_t(bytes[0] << 8 | bytes[1]);
}

bool StructureFormatAccepted(uint16_t format) { return format == 0 || format >= kLowestStructureFormat; }

std::vector<uint8_t> ReadDatabasePreferences() {
    std::vector<uint8_t> bytes;
    const bool found = ReadSetting(mac::FourCharCode("DBPR"), 0, &bytes);
    if (found && bytes.size() >= size_t(kDatabasePreferencesSize)) return bytes;
    // An odd last byte is half a word and is not kept: 7 bytes keep 6, and bytes 6 to 19 become
    // 0xFF.
    const size_t kept = bytes.size() & ~size_t(1);
    bytes.resize(kDatabasePreferencesSize, 0xFF);
    for (size_t i = kept; i < bytes.size(); ++i) bytes[i] = 0xFF;
    WriteSetting(mac::FourCharCode("DBPR"), 0, bytes);
    return bytes;
}

std::vector<uint8_t> ReadLogEntries() {
    std::vector<uint8_t> bytes;
    if (ReadSetting(mac::FourCharCode("LEQ7"), 0, &bytes) && bytes.size() >= 10) return bytes;
    bytes.assign(kLogEntriesSize, 0);
    WriteSetting(mac::FourCharCode("LEQ7"), 0, bytes);
    return bytes;
}

}  // namespace openfolders
