// The two backup paths the structure remembers: where its backup settings
// file was last read or written ('BXPP' 1) and the last backup archive
// ('LBKP' 1), each a Pascal string of at most 255 bytes.
#pragma once

#include <cstdint>
#include <string>

namespace openfolders {

// 0, or the resource layer's error; a path longer than 255 bytes is -1 and
// nothing is written (a cut path would name another file).
int16_t StoreBackupSettingsPath(const std::string& path);
// 0 with out set, or -192 (resource missing) with out empty.
int16_t ReadBackupSettingsPath(std::string* out);
int16_t StoreLastBackupPath(const std::string& path);
int16_t ReadLastBackupPath(std::string* out);

}  // namespace openfolders
