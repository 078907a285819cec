// The application's menu bars over the structure's resources (see
// ApplicationMenuBars.h).
#include "server/ApplicationMenuBars.h"

#include <algorithm>
#include <bitset>
#include <cstring>

#include "engine/process/Scheduler.h"
#include "engine/resources/PseudoResManager.h"
#include "platform/toolbox/QuickDrawText.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/SystemLayer.h"
#include "database/open/StructureUpgrade.h"

namespace shell {

namespace {

constexpr int16_t kMostLayerMenus = 2048;
constexpr uint32_t kStyleType = 0x5374796C;        // 'Styl'
constexpr int16_t kDefaultStyleId = 805;
constexpr uint32_t kFontNumberType = 0x666E756D;  // 'fnum'
constexpr uint32_t kFontSizeType = 0x6673697A;    // 'fsiz'
constexpr uint32_t kFontNameType = 0x666E616D;    // 'fnam'
constexpr int16_t kFontPreferenceId = 128;
constexpr int16_t kFallbackFont = 1;
constexpr int16_t kFallbackSize = 9;

struct MenuBarState {
    std::vector<LoadedMenuBar*> bars;  // by number - 1; null when not loaded
    std::vector<LoadedMenu*> menus;
    std::bitset<kMostLayerMenus> usedIds;
    bool locked = false;
    MenuItemServices services;
    int16_t fontNumber = 0;
    int16_t fontSize = 0;  // 0: not read yet
    bool fontChanged = true;
};

MenuBarState& Bars() {
    static MenuBarState state;
    return state;
}

int16_t MenuBarWordAt(Handle h, int32_t offset) {
    if (h == 0 || offset < 0 || mac::GetHandleSize(h) < offset + 2) return 0;
    int16_t v;
    std::memcpy(&v, mac::HandleData(h) + offset, 2);
    return v;
}

// The entries a bar's copy can hold, whatever its count says.
int16_t BarEntryCount(Handle bar) {
    const int32_t size = bar ? mac::GetHandleSize(bar) : 0;
    const int32_t room = size > kMenuBarEntriesOffset ? (size - kMenuBarEntriesOffset) / kMenuBarEntrySize : 0;
    return int16_t(std::clamp<int32_t>(MenuBarWordAt(bar, 0), 0, room));
}

int16_t MenuItemCount(Handle menu) {
    const int32_t size = menu ? mac::GetHandleSize(menu) : 0;
    const int32_t room = size > kMenuItemsOffset ? (size - kMenuItemsOffset) / kMenuItemRecordSize : 0;
    return int16_t(std::clamp<int32_t>(MenuBarWordAt(menu, 0), 0, room));
}

// The lock keeps one process from loading while another is between steps.
class MenuBarLock {
public:
    MenuBarLock() {
        while (Bars().locked && GetCurrentProcessNumber() != 0) YieldAbsolute();
        Bars().locked = true;
    }
    ~MenuBarLock() { Bars().locked = false; }
    MenuBarLock(const MenuBarLock&) = delete;
    MenuBarLock& operator=(const MenuBarLock&) = delete;
};

int16_t TakeLayerMenuId() {
    MenuBarState& st = Bars();
    for (int16_t i = 0; i < kMostLayerMenus; ++i) {
        if (!st.usedIds.test(size_t(i))) {
            st.usedIds.set(size_t(i));
            return int16_t(kFirstLayerMenuId + i);
        }
    }
    return 0;
}

void GiveLayerMenuIdBack(int16_t id) {
    if (id >= kFirstLayerMenuId && id < kFirstLayerMenuId + kMostLayerMenus)
        Bars().usedIds.reset(size_t(id - kFirstLayerMenuId));
}

void AppendItemOfRecord(const uint8_t* record, LayerMenu* menu) {
    const MenuItemServices& s = Bars().services;
    if (s.appendMenuItem) {
        s.appendMenuItem(record, menu);
        return;
    }
    const uint8_t length = std::min<uint8_t>(record[0], kMenuItemActionOffset - 1);
    AppendLayerMenuItem(*menu, std::string(reinterpret_cast<const char*>(record + 1), length));
}

LoadedMenu* FindLoadedMenu(int16_t id) {
    for (LoadedMenu* m : Bars().menus)
        if (m->id == id) return m;
    return nullptr;
}

// Menus 262 and 400 to 404 by number.
LayerMenuRef StandardMenu(int16_t menu) {
    if (menu == kEditMenuId) return EditMenu();
    if (menu >= kFirstDesignMenuId && menu < kFirstDesignMenuId + kDesignMenuCount)
        return DesignMenu(int16_t(menu - kFirstDesignMenuId));
    return nullptr;
}

}  // namespace

void SetMenuItemServices(const MenuItemServices& services) { Bars().services = services; }
const MenuItemServices& GetMenuItemServices() { return Bars().services; }

const std::vector<LoadedMenu*>& LoadedMenus() { return Bars().menus; }

bool LayerMenuIdInUse(int16_t id) {
    return id >= kFirstLayerMenuId && id < kFirstLayerMenuId + kMostLayerMenus &&
           Bars().usedIds.test(size_t(id - kFirstLayerMenuId));
}

void BuildLayerMenu(LoadedMenu& menu) {
    if (!menu.layerMenu) return;
    menu.layerMenu->items.clear();
    const int16_t count = MenuItemCount(menu.data);
    for (int16_t i = 0; i < count; ++i) {
        uint8_t record[kMenuItemRecordSize];
        std::memcpy(record, mac::HandleData(menu.data) + kMenuItemsOffset + i * kMenuItemRecordSize, sizeof record);
        AppendItemOfRecord(record, menu.layerMenu.get());
    }
}

LoadedMenu* AcquireMenuRecord(int16_t menuId, int16_t, int16_t, bool build) {
    MenuBarState& st = Bars();
    if (LoadedMenu* found = FindLoadedMenu(menuId)) {
        if (build) BuildLayerMenu(*found);
        ++found->references;
        return found;
    }
    Handle data = PseudoGetResourceCopy(kMenuResourceType, menuId, nullptr);
    if (data == 0) return nullptr;
    auto* menu = new LoadedMenu;
    menu->id = menuId;
    menu->data = data;
    const int16_t layerId = TakeLayerMenuId();
    if (layerId != 0) menu->layerMenu = NewLayerMenu(layerId, "");
    BuildLayerMenu(*menu);
    st.menus.push_back(menu);
    menu->references = 1;
    return menu;
}

void ReleaseMenuRecord(int16_t menuId) {
    MenuBarState& st = Bars();
    const auto it = std::find_if(st.menus.begin(), st.menus.end(), [&](LoadedMenu* m) { return m->id == menuId; });
    if (it == st.menus.end()) return;
    LoadedMenu* menu = *it;
    if (menu->references > 0) --menu->references;
    if (menu->references != 0) return;
    if (menu->layerMenu) GiveLayerMenuIdBack(menu->layerMenu->id);
    if (menu->data) mac::DisposeHandle(menu->data);
    delete menu;
    st.menus.erase(it);
}

LoadedMenuBar* AcquireMenuBar(int16_t barNumber, bool build) {
    MenuBarLock lock;
    MenuBarState& st = Bars();
    const std::vector<openfolders::MenuBarEntry>& table = openfolders::MenuBarTable();
    const int16_t bars = int16_t(std::min<size_t>(table.size(), 32767));
    if (barNumber < 1 || barNumber > bars) return nullptr;
    if (st.bars.size() < size_t(bars)) st.bars.resize(size_t(bars), nullptr);
    if (LoadedMenuBar* loaded = st.bars[size_t(barNumber - 1)]) {
        ++loaded->references;
        for (LoadedMenu* menu : loaded->menus) {
            ++menu->references;
            if (build) BuildLayerMenu(*menu);
        }
        return loaded;
    }
    const uint16_t id = table[size_t(barNumber - 1)].id;
    if (id == 0xFFFF) return nullptr;
    Handle data = PseudoGetResourceCopy(kMenuBarResourceType, int16_t(id), nullptr);
    if (data == 0) return nullptr;
    auto* bar = new LoadedMenuBar;
    bar->number = barNumber;
    bar->data = data;
    bar->references = 1;
    const int16_t entries = BarEntryCount(data);
    for (int16_t k = 0; k < entries; ++k) {
        const int16_t menuId = MenuBarWordAt(data, kMenuBarEntriesOffset + k * kMenuBarEntrySize);
        if (LoadedMenu* menu = AcquireMenuRecord(menuId, barNumber, k, build)) bar->menus.push_back(menu);
    }
    st.bars[size_t(barNumber - 1)] = bar;
    return bar;
}

void ReleaseMenuBar(int16_t barNumber) {
    MenuBarLock lock;
    MenuBarState& st = Bars();
    if (barNumber < 1 || size_t(barNumber) > st.bars.size()) return;
    LoadedMenuBar*& bar = st.bars[size_t(barNumber - 1)];
    if (bar == nullptr) return;
    for (LoadedMenu* menu : std::vector<LoadedMenu*>(bar->menus)) ReleaseMenuRecord(menu->id);
    if (bar->references > 0) --bar->references;
    if (bar->references != 0) return;
    if (bar->data) mac::DisposeHandle(bar->data);
    delete bar;
    bar = nullptr;
}

LayerMenuRef GetStandardMenuItem(uint32_t code, int16_t* itemOut) {
    const int16_t item = int16_t(code & 0xFFFF);
    LayerMenuRef menu = StandardMenu(int16_t(code >> 16));
    if (!menu || item < 1 || item > int16_t(menu->items.size())) menu = nullptr;
    if (itemOut) *itemOut = menu ? item : 0;
    return menu;
}

void EnableStandardMenuItem(uint32_t code, bool enable) {
    int16_t item = 0;
    if (LayerMenuRef menu = GetStandardMenuItem(code, &item)) menu->items[size_t(item - 1)].enabled = enable;
}

void SetStandardMenuItemText(uint32_t code, const std::string& text) {
    int16_t item = 0;
    if (LayerMenuRef menu = GetStandardMenuItem(code, &item)) menu->items[size_t(item - 1)].text = text;
}

void EnableStandardActions(const int16_t* flags) {
    const MenuItemServices& s = Bars().services;
    if (flags == nullptr || s.standardItemOfAction == nullptr) return;
    for (int16_t action = 1; action <= kStandardActionCount; ++action) {
        const int16_t flag = flags[action - 1];
        if (flag == -1) continue;
        const int32_t code = s.standardItemOfAction(action);
        if (code != 0) EnableStandardMenuItem(uint32_t(code), flag == 1);
    }
}

void GetStandardActionStates(int16_t* states) {
    const MenuItemServices& s = Bars().services;
    if (states == nullptr) return;
    for (int16_t action = 1; action <= kStandardActionCount; ++action) {
        int16_t& state = states[action - 1];
        if (state == 0 || state >= 255) continue;
        const int32_t code = s.standardItemOfAction ? s.standardItemOfAction(action) : 0;
        int16_t item = 0;
        const LayerMenuRef menu = code != 0 ? GetStandardMenuItem(uint32_t(code), &item) : nullptr;
        state = menu && menu->items[size_t(item - 1)].enabled ? 1 : 0;
    }
}

uint32_t GetStandardItemIfEnabled(uint32_t code, bool test) {
    if (!test) return code;
    int16_t item = 0;
    const LayerMenuRef menu = GetStandardMenuItem(code, &item);
    return menu && menu->items[size_t(item - 1)].enabled ? code : 0;
}

void SetDefaultFontPreference(const std::string& name, int32_t fontNumber, int32_t size) {
    auto put = [](uint32_t type, const void* bytes, int32_t length) {
        if (Handle old = mac::GetResourceFromCurrentFile(type, kFontPreferenceId)) {
            mac::RemoveResourceFromFile(old);
            mac::DisposeHandle(old);
        }
        Handle h = mac::NewHandle(length);
        if (h == 0) return;
        std::memcpy(mac::HandleData(h), bytes, size_t(length));
        mac::AddResourceToFile(h, type, kFontPreferenceId, nullptr);
        mac::WriteResourceData(h);
    };
    put(kFontNumberType, &fontNumber, 4);
    put(kFontSizeType, &size, 4);
    uint8_t pascal[256] = {};
    pascal[0] = uint8_t(std::min<size_t>(name.size(), 255));
    std::memcpy(pascal + 1, name.data(), pascal[0]);
    put(kFontNameType, pascal, pascal[0] + 1);
    Bars().fontChanged = true;
}

void GetDefaultFont(int16_t* fontNumber, int16_t* size) {
    MenuBarState& st = Bars();
    if (st.fontSize == 0) {
        st.fontNumber = kFallbackFont;
        st.fontSize = kFallbackSize;
        if (Handle style = mac::GetResource(kStyleType, kDefaultStyleId)) {
            int32_t version = 0;
            mac::QueryEnvironment(mac::kEnvironmentSystemVersion, &version);
            const int32_t record = version == 7 || version == 8 ? 272 : 136;
            const int32_t length = mac::GetHandleSize(style);
            const uint8_t* p = mac::HandleData(style);
            if (length > record + 102 && p[record + 36] != 0 && record + 37 + p[record + 36] <= length) {
                const std::string name(reinterpret_cast<const char*>(p + record + 37), p[record + 36]);
                st.fontNumber = mac::GetFontNumberByName(name);
                st.fontSize = std::max<int16_t>(p[record + 102], 1);
            }
        }
    }
    if (st.fontChanged) {
        // Only a preference that exists replaces what is kept.
        int32_t number = 0, points = 0;
        Handle fnum = mac::GetResource(kFontNumberType, kFontPreferenceId);
        Handle fsiz = mac::GetResource(kFontSizeType, kFontPreferenceId);
        if (fnum && mac::GetHandleSize(fnum) >= 4) {
            std::memcpy(&number, mac::HandleData(fnum), 4);
            st.fontNumber = int16_t(number);
        }
        if (fsiz && mac::GetHandleSize(fsiz) >= 4) {
            std::memcpy(&points, mac::HandleData(fsiz), 4);
            if (points > 0) st.fontSize = int16_t(points);
        }
        if (Handle fnam = mac::GetResource(kFontNameType, kFontPreferenceId)) {
            const uint8_t* p = mac::HandleData(fnam);
            if (mac::GetHandleSize(fnam) >= 1 && p[0] != 0 && p[0] < mac::GetHandleSize(fnam))
                st.fontNumber = mac::GetFontNumberByName(std::string(reinterpret_cast<const char*>(p + 1), p[0]));
        }
        st.fontChanged = false;
    }
    if (fontNumber) *fontNumber = st.fontNumber;
    if (size) *size = st.fontSize;
}

void GetNoMenuChoice(int16_t* choice, int16_t* item, int16_t* menu, bool* flag) {
    if (choice) *choice = 255;
    if (item) *item = 0;
    if (menu) *menu = 0;
    if (flag) *flag = false;
}

void ResetApplicationMenuBars() {
    MenuBarState& st = Bars();
    for (LoadedMenuBar* bar : st.bars) {
        if (bar == nullptr) continue;
        if (bar->data) mac::DisposeHandle(bar->data);
        delete bar;
    }
    for (LoadedMenu* menu : st.menus) {
        if (menu->data) mac::DisposeHandle(menu->data);
        delete menu;
    }
    st = MenuBarState{};
}

}  // namespace shell
