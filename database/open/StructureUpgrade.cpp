// The upgrade and check steps of opening a structure (see
// StructureUpgrade.h).
#include "database/open/StructureUpgrade.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "database/open/SettingResources.h"
#include "platform/toolbox/FourCharCode.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"

namespace openfolders {

namespace {

constexpr mac::ResType kMenu = mac::FourCharCode("MENQ");
constexpr mac::ResType kMemory = mac::FourCharCode("mem!");
constexpr int32_t kMenuHeader = 24, kMenuItem = 86;
constexpr int32_t kItemFlags = 64, kItemNumber = 74;

UpgradeHooks gUpgrade;

void Alert(int16_t list, int16_t item) {
    if (gUpgrade.alert) gUpgrade.alert(list, item);
}

// Runs change on every item of every menu of the structure with items,
// each menu checked against its size; changed menus are written.
template <typename Change>
void ForEachMenuItem(Change change) {
    for (const int16_t id : SettingIds(kMenu)) {
        std::vector<uint8_t> menu;
        if (!ReadSetting(kMenu, id, &menu) || menu.size() < size_t(kMenuHeader)) continue;
        int16_t items = 0;
        std::memcpy(&items, menu.data(), 2);
        if (items <= 0 || kMenuHeader + int64_t(items) * kMenuItem > int64_t(menu.size()))
            continue;  // a damaged menu is left
        bool changed = false;
        for (int16_t k = 0; k < items; ++k) changed |= change(menu.data() + kMenuHeader + k * kMenuItem);
        if (changed) WriteSetting(kMenu, id, menu);
    }
}

void ClearFlagsOnce(mac::ResType marker, uint32_t bits) {
    std::vector<uint8_t> done;
    if (ReadSetting(marker, -2, &done) && !done.empty() && done[0] == 1) return;
    ForEachMenuItem([bits](uint8_t* item) {
        uint32_t flags = 0;
        std::memcpy(&flags, item + kItemFlags, 4);
        if (!(flags & bits)) return false;
        flags &= ~bits;
        std::memcpy(item + kItemFlags, &flags, 4);
        return true;
    });
    WriteSetting(marker, -2, {1});
}

void MoveSetting(mac::ResType from, int16_t fromId, mac::ResType to, int16_t toId) {
    std::vector<uint8_t> bytes;
    if (!ReadSetting(from, fromId, &bytes)) return;
    if (WriteSetting(to, toId, bytes) == 0) RemoveSetting(from, fromId);
}

int16_t Word(const std::vector<uint8_t>& b, size_t at) {
    int16_t v = 0;
    if (at + 2 <= b.size()) std::memcpy(&v, b.data() + at, 2);
    return v;
}

void ClampMemory(int16_t id, int32_t fallback, int32_t low, int32_t high) {
    const uint32_t value = uint32_t(ReadSettingLong(kMemory, id, fallback));
    WriteSettingLong(kMemory, id, int32_t(std::clamp<uint32_t>(value, uint32_t(low), uint32_t(high))));
}

}  // namespace

void SetUpgradeHooks(const UpgradeHooks& hooks) { gUpgrade = hooks; }

std::string RenumberTextReference(const std::string& title) {
    if (title.size() < 4 || title[0] != ':') return title;
    const size_t comma = title.find(',', 2);
    if (comma == std::string::npos) return title;
    const std::string list = title.substr(1, comma - 1);
    const std::string item = title.substr(comma + 1);
    if (list != "131" || item.empty() || item.size() > 5 ||
        !std::all_of(item.begin(), item.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return title;
    int32_t n = std::stoi(item);
    if (n < 19) return title;
    n += n <= 24 ? 1 : 2;
    return ":131," + std::to_string(n);
}

void RenumberMenuTextReferences() {
    ForEachMenuItem([](uint8_t* item) {
        bool changed = false;
        const std::string title(reinterpret_cast<const char*>(item + 1), std::min<uint8_t>(item[0], 31));
        const std::string renamed = RenumberTextReference(title);
        if (renamed != title && renamed.size() <= 31) {
            item[0] = uint8_t(renamed.size());
            std::memcpy(item + 1, renamed.data(), renamed.size());
            changed = true;
        }
        int16_t number = 0;
        std::memcpy(&number, item + kItemNumber, 2);
        if (number < 0) {
            number = 0;
            std::memcpy(item + kItemNumber, &number, 2);
            changed = true;
        }
        return changed;
    });
}

void ClearMenuItemFlagA() { ClearFlagsOnce(mac::FourCharCode("VLFG"), 0x40); }
void ClearMenuItemFlagB() { ClearFlagsOnce(mac::FourCharCode("MNFG"), 0x1E | 0x20); }

int16_t UpgradeStructureSettings() {
    MoveSetting(mac::FourCharCode("WEDD"), 0, mac::FourCharCode("WEDD"), -1);
    std::vector<uint8_t> path;
    if (ReadSetting(mac::FourCharCode("STR "), 13000, &path) && !path.empty()) {
        const std::string text(reinterpret_cast<const char*>(path.data() + 1),
                               std::min<size_t>(path[0], path.size() - 1));
        if (SetStructureDataPath(text) == 0) RemoveSetting(mac::FourCharCode("STR "), 13000);
    }
    std::vector<uint8_t> custom;
    if (ReadSetting(mac::FourCharCode("CUST"), 0, &custom) && custom.size() >= 72) {
        WriteSetting(mac::FourCharCode("PRPG"), -1, {custom[70]});
        const bool standard = Word(custom, 26) == 2 && Word(custom, 28) == -1 && Word(custom, 30) == -1 &&
                              Word(custom, 32) == 1 && Word(custom, 34) == 1;
        WriteSetting(mac::FourCharCode("SHCW"), -1, {uint8_t(standard ? 0 : 1)});
        WriteSettingWord(mac::FourCharCode("DICS"), -1, Word(custom, 54));
        WriteSettingWord(mac::FourCharCode("SHDT"), 1, Word(custom, 62));
        WriteSetting(mac::FourCharCode("KEYS"), -1, std::vector<uint8_t>(custom.begin() + 6, custom.begin() + 18));
    }
    const int32_t toolBar = ReadSettingLong(mac::FourCharCode("TBar"), 128, 1);
    WriteSettingLong(mac::FourCharCode("TBar"), -128, toolBar);
    WriteSettingLong(mac::FourCharCode("TBa2"), -128, toolBar);
    WriteSettingLong(mac::FourCharCode("alsw"), -1, 1);
    WriteSettingLong(mac::FourCharCode("alsw"), -101, 1);
    WriteSettingLong(mac::FourCharCode("FEc3"), -1, 1);
    ClampMemory(kMemoryLow, 104857600, kMinMemory, kMaxMemory);
    ClampMemory(kMemoryCache, kMinMemory, kMinCache, kMaxCache);
    WriteSettingLong(kMemory, -8, 1);
    WriteSettingLong(kMemory, -5, 134217728);
    WriteSettingLong(kMemory, -6, 50);
    std::vector<uint8_t> box;
    if (ReadSetting(mac::FourCharCode("BBOX"), 0, &box)) {
        if (std::any_of(box.begin(), box.end(), [](uint8_t b) { return b != 0; })) Alert(1012, 26);
        RemoveSetting(mac::FourCharCode("BBOX"), 0);
    }
    RemoveSetting(mac::FourCharCode("CUST"), 0);
    RemoveSetting(mac::FourCharCode("INTQ"), 0);
    RenumberMenuTextReferences();
    // The default allowed clients only where the structure has none: an
    // administrator's own list is never replaced.
    if (!HasSetting(mac::FourCharCode("ALDN"), -1)) {
        std::vector<uint8_t> allowed(34, 0);
        allowed[0] = '+';
        allowed[2] = 1;
        allowed[3] = '*';
        WriteSetting(mac::FourCharCode("ALDN"), -1, allowed);
    }
    // Every setting was stored as it was written.
    return 0;
}

int16_t CheckStructureVersionRange(uint16_t engineVersion) {
    std::vector<uint8_t> range;
    if (!ReadSetting(mac::FourCharCode("VEQ7"), 128, &range) || range.size() < 4) return 0;
    const uint16_t low = uint16_t(Word(range, 0)), high = uint16_t(Word(range, 2));
    if (engineVersion >= low && engineVersion <= high) return 0;
    Alert(400, 10);
    return kOutOfRangeError;
}

int16_t CheckCompiledCodeKind() {
    return HasSetting(mac::FourCharCode("VART"), 0) && !HasSetting(mac::FourCharCode("MX86"), 0) ? 4 : 0;
}

int16_t GetStructureDataPath(std::string* path) {
    path->clear();
    std::vector<uint8_t> units;
    if (!ReadSetting(mac::FourCharCode("DTPT"), -1, &units)) return mac::resNotFound;
    for (size_t i = 0; i + 1 < units.size(); i += 2) {
        const char16_t c = char16_t(units[i] | units[i + 1] << 8);
        if (c < 0x80) {
            path->push_back(char(c));
        } else if (c < 0x800) {
            path->push_back(char(0xC0 | (c >> 6)));
            path->push_back(char(0x80 | (c & 0x3F)));
        } else {
            path->push_back(char(0xE0 | (c >> 12)));
            path->push_back(char(0x80 | ((c >> 6) & 0x3F)));
            path->push_back(char(0x80 | (c & 0x3F)));
        }
    }
    return 0;
}

int16_t SetStructureDataPath(const std::string& path) {
    std::vector<uint8_t> units;
    for (size_t i = 0; i < path.size();) {
        const uint8_t c = uint8_t(path[i]);
        char32_t code = c;
        size_t n = c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        if (i + n > path.size()) n = 1;
        if (n == 2) code = (c & 0x1F) << 6 | (uint8_t(path[i + 1]) & 0x3F);
        if (n == 3) code = (c & 0x0F) << 12 | (uint8_t(path[i + 1]) & 0x3F) << 6 | (uint8_t(path[i + 2]) & 0x3F);
        i += n;
        units.push_back(uint8_t(code & 0xFF));
        units.push_back(uint8_t(code >> 8));
    }
    return WriteSetting(mac::FourCharCode("DTPT"), -1, units);
}

}  // namespace openfolders
