// The standard menu bars over the layer's menu list (see StandardMenuBars.h).
#include "server/StandardMenuBars.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>

#include "engine/core/ResourceStrings.h"

namespace shell {

namespace {

// byId owns each menu ever asked for by id, so clearing bar does not destroy those menus. A menu
// from NewLayerMenu is not entered in byId and lives only as long as someone holds its reference.
struct LayerMenus {
    std::map<int16_t, LayerMenuRef> byId;
    std::vector<LayerMenuRef> bar;
};
LayerMenus& LayerMenuState() {
    static LayerMenus layer;
    return layer;
}

constexpr int32_t kMenuRecordPointers = 19;

struct MenuBarState {
    StandardMenuBarHooks hooks;
    std::array<LayerMenuRef, kMenuRecordPointers> record;
    std::vector<LayerMenuRef> kept;  // at most kMostKeptMenus
    std::array<LayerMenuRef, kDesignMenuCount> design;
    LayerMenuRef edit;
    VQ7MenuBar* mainBar = nullptr;
    VQ7MenuBar* shortBar = nullptr;
    uint16_t menuState[2][15] = {};
};
MenuBarState& MenuBars() {
    static MenuBarState state;
    return state;
}

// The first byte is the length (0 to 255) and the text follows it, with no terminating zero
// needed.
std::string MenuText(const uint8_t* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

// Takes the pointer by reference so that the stored one becomes null. The bar itself survives if
// another holder has added a reference.
void ReleaseBar(VQ7MenuBar*& bar) {
    if (bar) bar->Release();
    bar = nullptr;
}

// The edit menu goes in second, giving the order 400, 262, 401, 402, 403, 404.
void InsertStandardDesignMenus() {
    MenuBarState& s = MenuBars();
    KeepAndInsertMenu(s.design[0]);
    KeepAndInsertMenu(s.edit);
    for (int16_t i = 1; i < kDesignMenuCount; ++i) KeepAndInsertMenu(s.design[size_t(i)]);
}

}  // namespace

LayerMenuRef NewLayerMenu(int16_t id, const std::string& title) {
    auto menu = std::make_shared<LayerMenu>();
    menu->id = id;
    menu->title = title;
    return menu;
}

LayerMenuRef GetLayerMenu(int16_t id) {
    // The subscript creates a null entry for a new id, and the reference lets the next line fill
    // that entry in place.
    LayerMenuRef& menu = LayerMenuState().byId[id];
    if (!menu) menu = NewLayerMenu(id, "");
    return menu;
}

void AppendLayerMenuItem(LayerMenu& menu, const std::string& text, bool enabled) {
    menu.items.push_back(LayerMenuItem{text, enabled});
}

void ClearLayerMenuBar() { LayerMenuState().bar.clear(); }

void InsertLayerMenu(const LayerMenuRef& menu) {
    auto& bar = LayerMenuState().bar;
    // Duplicates are found by object, not by id: two separate menus with equal ids can both stand
    // in the bar.
    if (menu && std::find(bar.begin(), bar.end(), menu) == bar.end()) bar.push_back(menu);
}

const std::vector<LayerMenuRef>& LayerMenuBar() { return LayerMenuState().bar; }

VQ7MenuBar::VQ7MenuBar(int32_t kind) {
    // Copies the list but shares the menus: later insertions do not reach this bar, while an item
    // added to one of its menus does.
    if (kind == 1 || kind == 2) fMenus = LayerMenuState().bar;
}

void VQ7MenuBar::Install() const { LayerMenuState().bar = fMenus; }

// The count is taken into a local because the members are gone after the delete. The caller must
// not use the bar once 0 is returned.
int32_t VQ7MenuBar::Release() {
    const int32_t left = --fReferences;
    if (left <= 0) delete this;
    return left;
}

void SetStandardMenuBarHooks(const StandardMenuBarHooks& hooks) { MenuBars().hooks = hooks; }
const StandardMenuBarHooks& GetStandardMenuBarHooks() { return MenuBars().hooks; }

void KeepAndInsertMenu(const LayerMenuRef& menu) {
    MenuBarState& s = MenuBars();
    if (!menu) return;
    // With 13 already kept, a further menu still enters the bar but is lost at the next
    // TruncateMenuBar.
    if (int32_t(s.kept.size()) < kMostKeptMenus) s.kept.push_back(menu);
    InsertLayerMenu(menu);
}

void TruncateMenuBar(int16_t n) {
    MenuBarState& s = MenuBars();
    ClearLayerMenuBar();
    // n counts from 1 and names the first menu to drop: 2 keeps one menu, 1 or less keeps none,
    // and a large n keeps all.
    const size_t keep = size_t(std::clamp<int32_t>(n - 1, 0, int32_t(s.kept.size())));
    s.kept.resize(keep);
    for (const LayerMenuRef& menu : s.kept) InsertLayerMenu(menu);
}

void BuildStandardMenuBars() {
    MenuBarState& s = MenuBars();
    ReleaseBar(s.mainBar);
    ReleaseBar(s.shortBar);
    s.record.fill(nullptr);
    s.kept.clear();
    ClearLayerMenuBar();
    // The application menu: a one-character title and the text of 'STR#' 13.
    LayerMenuRef application = NewLayerMenu(kApplicationMenuId, std::string(1, '\x14'));
    uint8_t text[256];
    GetResourceString(text, kApplicationMenuTextList, 1);
    AppendLayerMenuItem(*application, MenuText(text));
    if (s.hooks.systemVersionAtLeast1000 && s.hooks.systemVersionAtLeast1000())
        AppendLayerMenuItem(*application, "(-", false);
    // Set before the hook runs, so that it can reach these menus through EditMenu and DesignMenu.
    s.edit = GetLayerMenu(kEditMenuId);
    for (int16_t i = 0; i < kDesignMenuCount; ++i) s.design[size_t(i)] = GetLayerMenu(int16_t(kFirstDesignMenuId + i));
    KeepAndInsertMenu(application);
    std::memset(s.menuState, 0, sizeof s.menuState);
    GetResourceString(text, kCustomMenuKindList, 1);
    if (text[0] != 0 && s.hooks.insertCustomMenus) {
        s.hooks.insertCustomMenus();
    } else {
        InsertStandardDesignMenus();
    }
    // The bar must be copied before the truncation empties it. In the standard order it holds 1,
    // 400, 262, 401, 402, 403, 404.
    s.mainBar = new VQ7MenuBar(1);
    // Leaves just the application menu, which was kept first. The kept list then ends as 1, 857,
    // 262.
    TruncateMenuBar(2);
    KeepAndInsertMenu(GetLayerMenu(kShortBarMenuId));
    KeepAndInsertMenu(s.edit);
    s.shortBar = new VQ7MenuBar(1);
    // Processes and windows install their own bars.
    ClearLayerMenuBar();
}

int16_t KeptMenuCount() { return int16_t(MenuBars().kept.size()); }

LayerMenuRef KeptMenu(int16_t index) {
    const auto& kept = MenuBars().kept;
    return index >= 1 && index <= int16_t(kept.size()) ? kept[size_t(index - 1)] : nullptr;
}

LayerMenuRef DesignMenu(int16_t index) {
    return index >= 0 && index < kDesignMenuCount ? MenuBars().design[size_t(index)] : nullptr;
}
LayerMenuRef EditMenu() { return MenuBars().edit; }
VQ7MenuBar* MainMenuBar() { return MenuBars().mainBar; }
VQ7MenuBar* ShortMenuBar() { return MenuBars().shortBar; }
const uint16_t* MenuStateTable(int32_t which) { return MenuBars().menuState[which == 0 ? 0 : 1]; }

void ResetStandardMenuBars() {
    MenuBarState& s = MenuBars();
    ReleaseBar(s.mainBar);
    ReleaseBar(s.shortBar);
    // Also drops the hooks, which must be set again before another build. The bars are released
    // first because this assignment would only overwrite their raw pointers.
    s = MenuBarState{};
    LayerMenuState() = LayerMenus{};
}

}  // namespace shell
