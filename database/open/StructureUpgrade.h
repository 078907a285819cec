// The small steps that check a structure at opening and bring settings of
// older structures into their current resources, each run once per
// structure: the menu title references, the menu item flag clean-ups, the
// moved settings and the memory settings kept within their bounds, the
// version range, the compiled-code check and the last data file path.
#pragma once

#include <cstdint>
#include <string>

namespace openfolders {

inline constexpr int16_t kMemoryLow = -2;  // 'mem!' ids
inline constexpr int16_t kMemoryCache = -3;
inline constexpr int32_t kMinMemory = 16777216, kMaxMemory = 2097152000;
inline constexpr int32_t kMinCache = 4194304, kMaxCache = 1073741824;
inline constexpr int16_t kOutOfRangeError = 4;

// A menu title's reference ":list,item" after the renumbering of list 131
// (items 19 to 24 move by one, 25 and above by two); other titles as given.
std::string RenumberTextReference(const std::string& title);
// Over every 'MENQ' of the structure; changed menus are written.
void RenumberMenuTextReferences();
// Guarded by 'VLFG' -2 and 'MNFG' -2: each runs once per structure.
void ClearMenuItemFlagA();
void ClearMenuItemFlagB();
// Moves the settings of an older structure; the resource error.
int16_t UpgradeStructureSettings();
// 4 (and the version alert) when 'VEQ7' 128 names a range without this
// engine; 0 otherwise.
int16_t CheckStructureVersionRange(uint16_t engineVersion);
// 4 when the structure holds 'VART' 0 without 'MX86' 0.
int16_t CheckCompiledCodeKind();
// 'DTPT' -1, the data file last used, as UTF-16 in the structure.
int16_t GetStructureDataPath(std::string* path);
int16_t SetStructureDataPath(const std::string& path);

// What the steps show; missing: nothing is shown.
struct UpgradeHooks {
    void (*alert)(int16_t list, int16_t item) = nullptr;
};
void SetUpgradeHooks(const UpgradeHooks& hooks);

}  // namespace openfolders
