// The upgrade and check steps of opening a structure (see
// StructureUpgrade.h).
#include "database/open/StructureUpgrade.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "database/open/SettingResources.h"
#include "database/structure/StructureSettings.h"
#include "engine/resources/PseudoResManager.h"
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
const UpgradeHooks& GetUpgradeHooks() { return gUpgrade; }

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
    return ScrambleLargePasswordRecords();
}

// ---- menu bars

namespace {

constexpr mac::ResType kBarList = mac::FourCharCode("LIBA");
constexpr mac::ResType kBar = mac::FourCharCode("BAQ7");
constexpr mac::ResType kOldMenus = mac::FourCharCode("MEQ7");
constexpr mac::ResType kOldWindowList = mac::FourCharCode("WLQ7");
constexpr int32_t kBarHeader = 12, kBarMenu = 6;
constexpr int32_t kMeqBarHeader = 10, kMeqMenuHeader = 18, kMeqItemsLead = 18, kMeqItem = 70;
constexpr int32_t kMenuTitleSize = 16, kItemTitleSize = 32, kOldMethodNameSize = 16;

std::vector<MenuBarEntry>& Bars() {
    static std::vector<MenuBarEntry> bars;
    return bars;
}

// Reads an old resource front to back; any read past its end fails it.
class OldReader {
public:
    explicit OldReader(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
    bool Word(int16_t* v) { return Take(v, 2); }
    bool Bytes(uint8_t* out, size_t n) { return Take(out, n); }
    bool Skip(size_t n) {
        if (failed_ || at_ + n > bytes_.size()) return !(failed_ = true);
        at_ += n;
        return true;
    }
    int16_t PeekWord() const {
        int16_t v = 0;
        if (at_ + 2 <= bytes_.size()) std::memcpy(&v, bytes_.data() + at_, 2);
        return v;
    }
    bool Failed() const { return failed_; }

private:
    bool Take(void* out, size_t n) {
        if (failed_ || at_ + n > bytes_.size()) return !(failed_ = true);
        std::memcpy(out, bytes_.data() + at_, n);
        at_ += n;
        return true;
    }
    const std::vector<uint8_t>& bytes_;
    size_t at_ = 0;
    bool failed_ = false;
};

void CopyPascal(uint8_t* to, size_t size, const uint8_t* from, size_t fromSize) {
    const uint8_t n = std::min<uint8_t>(from[0], uint8_t(std::min(size, fromSize) - 1));
    to[0] = n;
    std::memcpy(to + 1, from + 1, n);
}

// One old menu into a new 'MENQ' record; false when the old one is cut.
bool ConvertMenu(OldReader& in, std::vector<uint8_t>* menu) {
    int16_t items = 0;
    uint8_t title[kMenuTitleSize] = {};
    if (!in.Word(&items) || !in.Bytes(title, sizeof title) || items < 0) return false;
    menu->assign(size_t(kMenuHeader + kMenuItem * (items + 1)), 0);
    std::memcpy(menu->data(), &items, 2);
    CopyPascal(menu->data() + 2, kMenuTitleSize, title, sizeof title);
    if (items == 0) return true;
    if (!in.Skip(kMeqItemsLead)) return false;
    for (int16_t k = 0; k < items; ++k) {
        uint8_t old[kMeqItem];
        if (!in.Bytes(old, sizeof old)) return false;
        uint8_t* item = menu->data() + kMenuHeader + kMenuItem * k;
        CopyPascal(item, kItemTitleSize, old, kItemTitleSize);
        CopyPascal(item + 32, kItemTitleSize, old + 32, kOldMethodNameSize);
        uint32_t flags = 0;
        std::memcpy(&flags, old + 48, 4);
        flags &= ~uint32_t(1);
        std::memcpy(item + kItemFlags, &flags, 4);
        std::memcpy(item + 68, old + 52, 6);  // the three words
        std::memcpy(item + 78, old + 58, 8);
        std::memset(item + 70, 0, 2);
        std::memset(item + 82, 0, 4);
    }
    return in.Skip(kMeqItem);
}

int16_t ConvertOldMenus(int16_t headerBars) {
    std::vector<uint8_t> old;
    ReadSetting(kOldMenus, 0, &old);
    if (HasSetting(kOldWindowList, 0)) RemoveSetting(kOldWindowList, 0);
    OldReader in(old);
    int16_t bars = headerBars;
    if (const int16_t lead = in.PeekWord(); lead < 0) {
        in.Skip(2);
        bars = int16_t(-lead - 1000);
    }
    if (bars < 0) return mac::resNotFound;
    std::vector<uint8_t> list(2 + 2 * size_t(bars), 0);
    std::memcpy(list.data(), &bars, 2);
    for (int16_t b = 0; b < bars; ++b) {
        int16_t menus = 0;
        if (!in.Word(&menus) || !in.Skip(kMeqBarHeader - 2) || menus < 0) return mac::eofErr;
        std::vector<uint8_t> bar(size_t(kBarMenu) * (menus + 3), 0);
        std::memcpy(bar.data(), &menus, 2);
        for (int16_t m = 0; m < menus; ++m) {
            std::vector<uint8_t> menu;
            if (!ConvertMenu(in, &menu)) return mac::eofErr;
            const int16_t id = UniqueSettingId(kMenu);
            if (const int16_t error = WriteSetting(kMenu, id, menu); error != 0) return error;
            std::memcpy(bar.data() + kBarHeader + kBarMenu * m, &id, 2);
        }
        const int16_t barId = UniqueSettingId(kBar);
        if (const int16_t error = WriteSetting(kBar, barId, bar); error != 0) return error;
        std::memcpy(list.data() + 2 + 2 * b, &barId, 2);
    }
    if (const int16_t error = WriteSetting(kBarList, 0, list); error != 0) return error;
    RemoveSetting(kOldMenus, 0);
    return 0;
}

void ActionError(int16_t code, int16_t error) {
    if (gUpgrade.actionError) gUpgrade.actionError(code, error);
}

}  // namespace

void AbortMenuBarConversion(int16_t error) {
    ActionError(kMenuBarsActionCode, error);
    for (const mac::ResType type : {kBar, kMenu})
        for (const int16_t id : SettingIds(type))
            if (id >= 1) RemoveSetting(type, id);
    RemoveSetting(kBarList, 0);
}

int16_t LoadOrConvertMenuBars(int16_t headerBars) {
    ClearMenuBarTable();
    if (HasSetting(kOldMenus, 0)) {
        if (const int16_t error = ConvertOldMenus(headerBars); error != 0) {
            AbortMenuBarConversion(error);
            return error;
        }
    }
    std::vector<uint8_t> list;
    if (!ReadSetting(kBarList, 0, &list) || list.size() < 2) {
        const int16_t error = PseudoResError != 0 ? PseudoResError : int16_t(mac::resNotFound);
        ActionError(kMenuBarsActionCode, error);
        return error;
    }
    const int16_t count = std::max<int16_t>(Word(list, 0), 0);
    for (int16_t b = 0; b < count && size_t(2 + 2 * b + 2) <= list.size(); ++b) {
        MenuBarEntry entry;
        entry.id = uint16_t(Word(list, size_t(2 + 2 * b)));
        if (entry.id < 65535) entry.loaded = ReadSetting(kBar, int16_t(entry.id), &entry.bar);
        Bars().push_back(std::move(entry));
    }
    return 0;
}

const std::vector<MenuBarEntry>& MenuBarTable() { return Bars(); }
void ClearMenuBarTable() { Bars().clear(); }

// ---- choice lists

int16_t ConvertChoiceListResources() {
    constexpr mac::ResType kChoiceList = mac::FourCharCode("ENQ7");
    constexpr mac::ResType kLayoutChoices = mac::FourCharCode("LAYC");
    for (const int16_t id : SettingIds(kLayoutChoices)) RemoveSetting(kLayoutChoices, id);
    if (!gUpgrade.storeChoiceList || !gUpgrade.readChoiceList) return 0;
    for (const int16_t id : SettingIds(kChoiceList)) {
        std::vector<uint8_t> content, stored;
        std::string name;
        if (!ReadSetting(kChoiceList, id, &content)) continue;
        SettingName(kChoiceList, id, &name);
        if (name.size() > 81) name.resize(81);
        // The list leaves the structure only once it is safe elsewhere.
        if (!gUpgrade.storeChoiceList(id, name, content) || !gUpgrade.readChoiceList(id, &stored) || stored != content)
            return mac::ioErr;
        RemoveSetting(kChoiceList, id);
    }
    return 0;
}

// ---- passwords

int16_t ScrambleLargePasswordRecords() {
    constexpr mac::ResType kPasswords = mac::FourCharCode("PAQ7");
    constexpr mac::ResType kDone = mac::FourCharCode("PWFG");
    constexpr size_t kLargeRecord = 32767;
    std::vector<uint8_t> done;
    if (ReadSetting(kDone, -2, &done) && !done.empty() && done[0] == 1) return 0;
    for (const int16_t id : {int16_t(0), int16_t(1)}) {
        std::vector<uint8_t> record;
        if (!ReadSetting(kPasswords, id, &record) || record.size() <= kLargeRecord) continue;
        structure::ScramblePasswordList(record);
        if (const int16_t error = WriteSetting(kPasswords, id, record); error != 0) return error;
    }
    return WriteSetting(kDone, -2, {1});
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
