// The application's menu bars as the structure holds them: a menu bar
// ('BAQ7', listed by number in the structure's table of bars that the
// opening read from 'LIBA' 0) lists its
// menus ('MENQ'); acquiring a bar loads a reference-counted copy of it and
// of each of its menus (a menu shared by two bars is loaded once), with the
// layer's menu built from the menu's items under an id from 2500 up;
// releasing them frees what nobody holds any more. Also the standard items
// (menu 262 and the design menus 400 to 404) enabled, renamed and asked,
// and the default text font preference.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/toolbox/Memory.h"
#include "server/StandardMenuBars.h"

namespace shell {

inline constexpr uint32_t kMenuBarResourceType = 0x42415137;   // 'BAQ7'
inline constexpr uint32_t kMenuResourceType = 0x4D454E51;      // 'MENQ'
inline constexpr int32_t kMenuBarEntriesOffset = 12;
inline constexpr int32_t kMenuBarEntrySize = 6;
inline constexpr int32_t kMenuItemsOffset = 24;
inline constexpr int32_t kMenuItemRecordSize = 86;
inline constexpr int32_t kMenuItemActionOffset = 74;
inline constexpr int16_t kFirstLayerMenuId = 2500;
inline constexpr int16_t kStandardActionCount = 33;

// A loaded menu: its 'MENQ' id, a copy of its resource, its holders and
// the layer's menu built from it.
struct LoadedMenu {
    int16_t id = 0;
    Handle data = 0;
    uint16_t references = 0;
    LayerMenuRef layerMenu;
};
// A loaded bar: its number, a copy of its resource, its holders, and the
// loaded menus of its entries (a menu that could not be fetched is left out).
struct LoadedMenuBar {
    int16_t number = 0;
    Handle data = 0;
    uint16_t references = 0;
    std::vector<LoadedMenu*> menus;
};

// What the menus ask of the database engine. Missing: an action has no
// standard item; an item is appended with the Pascal title at the start
// of its record.
struct MenuItemServices {
    // The code (menu << 16 | item) of an action's standard item, 0 none.
    int32_t (*standardItemOfAction)(int16_t action) = nullptr;
    // Appends the item of an 86-byte record to a layer menu.
    void (*appendMenuItem)(const uint8_t* record, LayerMenu* menu) = nullptr;
};
void SetMenuItemServices(const MenuItemServices& services);
const MenuItemServices& GetMenuItemServices();

// Null for a number outside 1..the structure's bars, or a bar without a
// resource. build: the layer's menus are (re)built.
LoadedMenuBar* AcquireMenuBar(int16_t barNumber, bool build);
void ReleaseMenuBar(int16_t barNumber);
LoadedMenu* AcquireMenuRecord(int16_t menuId, int16_t barNumber, int16_t entryIndex, bool build);
void ReleaseMenuRecord(int16_t menuId);
void BuildLayerMenu(LoadedMenu& menu);
// The loaded menus, in load order (for the web's rendering and the tests).
const std::vector<LoadedMenu*>& LoadedMenus();
bool LayerMenuIdInUse(int16_t id);

// Standard items, by code.
LayerMenuRef GetStandardMenuItem(uint32_t code, int16_t* itemOut);
void EnableStandardMenuItem(uint32_t code, bool enable);
void SetStandardMenuItemText(uint32_t code, const std::string& text);
// flags[a - 1] for action a: -1 leaves it, 1 enables it, any other value
// disables it.
void EnableStandardActions(const int16_t* flags);
// states[a - 1] not 0 and below 255: 1 when the action's item exists and
// is enabled, else 0.
void GetStandardActionStates(int16_t* states);
// (400, 8) and (262, 11): the code, or 0 when test is set and the item is
// missing or disabled.
uint32_t GetStandardItemIfEnabled(uint32_t code, bool test);

// The default text font: 'Styl' 805, then the preference ('fnum', 'fsiz',
// 'fnam' 128) once it changed.
void SetDefaultFontPreference(const std::string& name, int32_t fontNumber, int32_t size);
void GetDefaultFont(int16_t* fontNumber, int16_t* size);
// The language's menu commands: nothing was chosen.
void GetNoMenuChoice(int16_t* choice, int16_t* item, int16_t* menu, bool* flag);

void ResetApplicationMenuBars();

}  // namespace shell
