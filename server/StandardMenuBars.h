// The engine's standard menu bars: the application menu, the design menus
// (400 to 404) and menu 262 kept in globals, the list of kept menus (at most
// 13, 1-based), and two reference-counted bars made from the layer's menu
// list after the build: the main bar and the short bar (the application
// menu, 857 and 262).
//
// Least forms: the layer's menus and its menu bar (a menu is its id, its
// title and its items; the bar is the list of inserted menus), with menus
// taken by id made empty when no description of them is at hand, and
// VQ7MenuBar, which holds a copy of the layer's list and installs it again.
// A custom order of the design menus ('STR#' 220 not empty) is asked of a
// hook; without one the standard order is used.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace shell {

// --- the layer's menus and menu bar (least form)
struct LayerMenuItem {
    std::string text;
    bool enabled = true;
};
struct LayerMenu {
    int16_t id = 0;
    std::string title;
    std::vector<LayerMenuItem> items;
};
using LayerMenuRef = std::shared_ptr<LayerMenu>;

// A new menu, not inserted.
LayerMenuRef NewLayerMenu(int16_t id, const std::string& title);
// The menu of that id, the same one each time (made empty at first ask).
LayerMenuRef GetLayerMenu(int16_t id);
void AppendLayerMenuItem(LayerMenu& menu, const std::string& text, bool enabled = true);
// The bar: cleared, a menu inserted at the end (once), the menus in order.
void ClearLayerMenuBar();
void InsertLayerMenu(const LayerMenuRef& menu);
const std::vector<LayerMenuRef>& LayerMenuBar();

// --- the reference-counted bar of a process
class VQ7MenuBar {
public:
    // kind 0: an empty bar; 1 or 2: the layer's current menu list.
    explicit VQ7MenuBar(int32_t kind);
    void Install() const;  // its list becomes the layer's bar
    // Each answers the new count; Release deletes the bar at 0.
    int32_t AddRef() { return ++fReferences; }
    int32_t Release();
    void Retain() { AddRef(); }
    int32_t References() const { return fReferences; }
    const std::vector<LayerMenuRef>& Menus() const { return fMenus; }

private:
    ~VQ7MenuBar() = default;
    std::vector<LayerMenuRef> fMenus;
    int32_t fReferences = 1;
};

// --- the standard bars
inline constexpr int32_t kMostKeptMenus = 13;
inline constexpr int16_t kApplicationMenuId = 1;
inline constexpr int16_t kEditMenuId = 262;
inline constexpr int16_t kShortBarMenuId = 857;
inline constexpr int16_t kFirstDesignMenuId = 400;
inline constexpr int16_t kDesignMenuCount = 5;
inline constexpr int16_t kApplicationMenuTextList = 13;
inline constexpr int16_t kCustomMenuKindList = 220;

struct StandardMenuBarHooks {
    // The layer's system version is 0x1000 or later (missing: false).
    bool (*systemVersionAtLeast1000)() = nullptr;
    // Keeps and inserts the design menus and menu 262 in the custom order
    // of 'STR#' 220 and 230 (missing: the standard order).
    void (*insertCustomMenus)() = nullptr;
};
void SetStandardMenuBarHooks(const StandardMenuBarHooks& hooks);
const StandardMenuBarHooks& GetStandardMenuBarHooks();

// Keeps a menu (at most 13) and inserts it in the layer's bar.
void KeepAndInsertMenu(const LayerMenuRef& menu);
// Clears the layer's bar and inserts the first n - 1 kept menus again,
// which become the kept list.
void TruncateMenuBar(int16_t n);
void BuildStandardMenuBars();

int16_t KeptMenuCount();
LayerMenuRef KeptMenu(int16_t index);    // 1-based; null outside
LayerMenuRef DesignMenu(int16_t index);  // 0 to 4: menus 400 to 404
LayerMenuRef EditMenu();
VQ7MenuBar* MainMenuBar();
VQ7MenuBar* ShortMenuBar();
// The engine's two 15-word menu-state tables.
const uint16_t* MenuStateTable(int32_t which);

// Releases the bars and forgets every menu.
void ResetStandardMenuBars();

}  // namespace shell
