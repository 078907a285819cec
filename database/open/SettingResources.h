// Small setting resources of the structure, read with a default and
// written back in place: the structure is the pseudo resource file the
// opening made the layer's structure file (the current pseudo file when
// there is none), and only its own resources count. Ids as the structure
// keeps them (the settings of the database have negative ids). Values are
// in machine order, as the resource layer hands them out. Each write
// reaches the disk before the call answers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/toolbox/Resources.h"

namespace openfolders {

// The resource's bytes; false (bytes empty) when it is missing.
bool ReadSetting(mac::ResType type, int16_t id, std::vector<uint8_t>* bytes);
int32_t ReadSettingLong(mac::ResType type, int16_t id, int32_t fallback);
int16_t ReadSettingWord(mac::ResType type, int16_t id, int16_t fallback);
// 0, or the resource layer's error (-1 without a structure).
int16_t WriteSetting(mac::ResType type, int16_t id, const std::vector<uint8_t>& bytes);
int16_t WriteSettingLong(mac::ResType type, int16_t id, int32_t value);
int16_t WriteSettingWord(mac::ResType type, int16_t id, int16_t value);
// Removes the resource from its file when it exists.
void RemoveSetting(mac::ResType type, int16_t id);
bool HasSetting(mac::ResType type, int16_t id);
// The ids of every resource of the type in the structure, in file order.
std::vector<int16_t> SettingIds(mac::ResType type);
// An id no resource of the type has yet (0 without a structure).
int16_t UniqueSettingId(mac::ResType type);
// The resource's name; false when it is missing.
bool SettingName(mac::ResType type, int16_t id, std::string* name);

}  // namespace openfolders
