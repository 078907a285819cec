// The structure's remembered backup paths (see BackupPaths.h).
#include "database/open/BackupPaths.h"

#include <algorithm>
#include <vector>

#include "database/open/SettingResources.h"
#include "platform/toolbox/FourCharCode.h"

namespace openfolders {

namespace {

constexpr int16_t kPathId = 1;
constexpr int16_t kResourceMissing = -192;

int16_t StorePath(mac::ResType type, const std::string& path) {
    if (path.size() > 255) return -1;
    std::vector<uint8_t> bytes(1 + path.size());
    bytes[0] = uint8_t(path.size());
    for (size_t i = 0; i < path.size(); ++i) bytes[1 + i] = uint8_t(path[i]);
    return WriteSetting(type, kPathId, bytes);
}

int16_t ReadPath(mac::ResType type, std::string* out) {
    out->clear();
    std::vector<uint8_t> bytes;
    if (!ReadSetting(type, kPathId, &bytes) || bytes.empty()) return kResourceMissing;
    const size_t n = std::min<size_t>(bytes[0], bytes.size() - 1);
    out->assign(reinterpret_cast<const char*>(bytes.data() + 1), n);
    return 0;
}

}  // namespace

int16_t StoreBackupSettingsPath(const std::string& path) { return StorePath(mac::FourCharCode("BXPP"), path); }
int16_t ReadBackupSettingsPath(std::string* out) { return ReadPath(mac::FourCharCode("BXPP"), out); }
int16_t StoreLastBackupPath(const std::string& path) { return StorePath(mac::FourCharCode("LBKP"), path); }
int16_t ReadLastBackupPath(std::string* out) { return ReadPath(mac::FourCharCode("LBKP"), out); }

}  // namespace openfolders
