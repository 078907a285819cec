// The small steps that check a structure at opening and bring settings of
// older structures into their current resources, each run once per
// structure: the menu title references, the menu item flag clean-ups, the
// moved settings and the memory settings kept within their bounds, the
// version range, the compiled-code check and the last data file path.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

// The menu bars of the structure: 'LIBA' 0 lists the 'BAQ7' ids; an old
// structure's 'MEQ7' 0 is converted into them first (and removed). The
// table keeps each bar's id and its bytes (none for an id of 65535 or more).
struct MenuBarEntry {
    uint16_t id = 0;
    bool loaded = false;
    std::vector<uint8_t> bar;
};
// 0, or the error after the action error 5 (the open stops). headerBars:
// the bar count of the structure header, for a 'MEQ7' that does not say.
int16_t LoadOrConvertMenuBars(int16_t headerBars);
const std::vector<MenuBarEntry>& MenuBarTable();
void ClearMenuBarTable();
// A conversion that failed: the action error 5, then every 'BAQ7' and
// 'MENQ' it may have made and 'LIBA' 0 removed.
void AbortMenuBarConversion(int16_t error);
inline constexpr int16_t kMenuBarsActionCode = 5;

// Every 'ENQ7' choice list moved into the engine's list storage: removed
// only once the storage holds it and gives it back unchanged. 0, or the
// first error (that list and the following ones stay).
int16_t ConvertChoiceListResources();

// Records of 'PAQ7' 0 and 1 larger than 32,767 bytes pass once through the
// password scramble ('PWFG' -2 marks it done). 0 or the resource error.
int16_t ScrambleLargePasswordRecords();

// What the steps show and where the lists go; missing: nothing is shown,
// and choice lists stay where they are.
struct UpgradeHooks {
    void (*alert)(int16_t list, int16_t item) = nullptr;
    void (*actionError)(int16_t code, int16_t error) = nullptr;
    bool (*storeChoiceList)(int16_t id, const std::string& name, const std::vector<uint8_t>& content) = nullptr;
    bool (*readChoiceList)(int16_t id, std::vector<uint8_t>* content) = nullptr;
};
void SetUpgradeHooks(const UpgradeHooks& hooks);
const UpgradeHooks& GetUpgradeHooks();

}  // namespace openfolders
