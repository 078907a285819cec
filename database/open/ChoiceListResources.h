// The structure's choice lists as resources: the directory made at opening
// from every 'List' resource of the structure (its name cut to 31
// characters, its id), and the name of one written back.
#pragma once

#include <cstdint>
#include <string>

#include "platform/toolbox/Resources.h"

namespace openfolders {

inline constexpr mac::ResType kChoiceListType = 0x4C697374;  // 'List'

// Makes the directory of the open structure's choice lists (an empty one
// without lists); 0, or memFullErr with no directory.
int16_t LoadChoiceListDirectory();
// Gives the resource its name; 0 or the resource layer's error.
int16_t WriteSettingName(mac::ResType type, int16_t id, const std::string& name);

}  // namespace openfolders
