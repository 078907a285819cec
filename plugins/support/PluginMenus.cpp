// The plug-in's menu bar (see PluginToolbox.h).
#include <algorithm>
#include <string>
#include <vector>

#include "plugins/support/PluginToolbox.h"

namespace ptoolbox {

namespace {

// Byte offsets into the 'MENU' data: four bytes of flags from 10, then the title's length byte at
// 14. kItemTail is the four bytes that follow each item's text and are stepped over.
constexpr size_t kEnableFlagsAt = 10, kTitleAt = 14, kItemTail = 4;
// The flags are 32 bits with bit 0 for the menu as a whole, so items 1 to 31 have a bit of their
// own.
constexpr int16_t kFlaggedItems = 31;

struct MenuBar {
    std::vector<BarMenu> menus;
    int32_t redraws = 0;
};

MenuBar& TheMenuBar() {
    static MenuBar bar;
    return bar;
}

// Copies the handle's bytes out so that the readers below work without holding a lock; a null or
// empty handle gives an empty string.
std::string Bytes(PA_Handle menu) {
    if (menu == 0) return {};
    const int32_t n = PA_GetHandleSize(menu);
    const char* at = n > 0 ? PA_LockHandle(menu) : nullptr;
    std::string bytes = at ? std::string(at, size_t(n)) : std::string();
    if (n > 0) PA_UnlockHandle(menu);
    return bytes;
}

// Joins the four flag bytes most significant first: 00 00 00 05 gives 5, the menu and item 2
// enabled. Data too short to hold them gives 0, which reads as all disabled.
uint32_t EnableFlags(const std::string& b) {
    if (b.size() < kTitleAt) return 0;
    uint32_t flags = 0;
    for (size_t i = 0; i < 4; ++i) flags = flags << 8 | uint8_t(b[kEnableFlagsAt + i]);
    return flags;
}

// The texts of the menu's items, from item 1.
std::vector<std::string> Items(const std::string& b) {
    std::vector<std::string> items;
    if (b.size() <= kTitleAt) return items;
    // The title is a length byte and its characters, so with a title of 4 letters the first item's
    // length byte is at 19.
    size_t at = kTitleAt + 1 + uint8_t(b[kTitleAt]);
    // A zero length byte ends the list; a text that would run past the data ends it too, keeping
    // the items already read.
    while (at < b.size() && b[at] != 0) {
        const size_t n = uint8_t(b[at]);
        if (at + 1 + n > b.size()) break;
        items.push_back(b.substr(at + 1, n));
        at += 1 + n + kItemTail;
    }
    return items;
}

}  // namespace

int16_t MenuIdOf(PA_Handle menu) {
    const std::string b = Bytes(menu);
    return b.size() >= 2 ? int16_t(uint16_t(uint8_t(b[0])) << 8 | uint8_t(b[1])) : int16_t(0);
}

// The bar keeps the handle itself, not a copy, so the menu must stay allocated while it is listed.
// If the id is already there the call changes nothing and the first menu stays.
void InsertMenu(PA_Handle menu, bool hierarchical) {
    if (menu == 0) return;
    const int16_t id = MenuIdOf(menu);
    std::vector<BarMenu>& menus = TheMenuBar().menus;
    if (std::any_of(menus.begin(), menus.end(), [&](const BarMenu& m) { return m.id == id; })) return;
    menus.push_back({id, menu, hierarchical});
}

// Takes the entry out of the list but does not dispose the handle. An id that is not in the bar
// changes nothing.
void DeleteMenu(int16_t id) {
    std::vector<BarMenu>& menus = TheMenuBar().menus;
    menus.erase(std::remove_if(menus.begin(), menus.end(), [&](const BarMenu& m) { return m.id == id; }), menus.end());
}

void DrawMenuBar() { ++TheMenuBar().redraws; }
const std::vector<BarMenu>& MenuBarMenus() { return TheMenuBar().menus; }
int32_t MenuBarRedraws() { return TheMenuBar().redraws; }

// Clears the bit in the menu's own data, so MenuItemEnabled sees it at its next call. Item 0
// clears the menu's bit and with it disables every item.
void DisableMenuItem(PA_Handle menu, int16_t item) {
    if (menu == 0 || item < 0 || item > kFlaggedItems || PA_GetHandleSize(menu) < int32_t(kTitleAt)) return;
    char* at = PA_LockHandle(menu);
    if (at == nullptr) return;
    const uint32_t bit = uint32_t(1) << item;
    // The flags are big-endian, so low items are in the last byte: item 10 is in byte 10 + 3 - 1 =
    // 12, under the mask 0x400 >> 8 = 0x04.
    const size_t byte = kEnableFlagsAt + 3 - size_t(item / 8);
    at[byte] = char(uint8_t(at[byte]) & ~uint8_t(bit >> (8 * (item / 8))));
    PA_UnlockHandle(menu);
}

// An item counts as enabled only when both its own bit and the menu's bit 0 are set. A null menu
// has flags 0 and so answers false.
bool MenuItemEnabled(PA_Handle menu, int16_t item) {
    const uint32_t flags = EnableFlags(Bytes(menu));
    // Items past the flags follow the menu's own bit.
    if (item > kFlaggedItems) return (flags & 1) != 0;
    return item >= 0 && (flags & (uint32_t(1) << item)) != 0 && (flags & 1) != 0;
}

// Searches the menus in the order they were inserted and passes over disabled items of the same
// text. Item 3 of menu 128 gives 128 * 65536 + 3 = 8388611.
int32_t MenuChoiceOfItem(const std::string& text) {
    for (const BarMenu& m : TheMenuBar().menus) {
        const std::vector<std::string> items = Items(Bytes(m.menu));
        for (size_t i = 0; i < items.size(); ++i)
            if (items[i] == text && MenuItemEnabled(m.menu, int16_t(i + 1)))
                return int32_t(m.id) * 65536 + int32_t(i + 1);
    }
    return 0;
}

}  // namespace ptoolbox
