// The text menu and its items.
#include "ui/menus/VTextMenu.h"

#include <new>

#include <cmath>

#include "ui/graphics/VPainterKinds.h"

VMenuItemSubText::VMenuItemSubText(const VString& title, VTextMenu* sub) : VMenuItem(title), fSub(sub) {}

VMenuItemSubText::~VMenuItemSubText() { delete fSub; }

VTextMenu::VTextMenu(int16_t menuId, VComputingPainter* painter, int32_t options)
    : fMenuId(menuId), fPainter(painter), fOptions(options) {}

VTextMenu::~VTextMenu() {
    for (VMenuItem* item : fItems) delete item;
}

bool VTextMenu::AddItem(VMenuItem* item) {
    if (!item) return false;
    try {
        fItems.push_back(item);
    } catch (const std::bad_alloc&) {
        delete item;
        return false;
    }
    if (fPainter) {
        const int32_t width = int32_t(std::ceil(fPainter->GetStringWidth(item->GetTitle())));
        if (width > fWidth) fWidth = width;
    }
    return true;
}

VMenuItem* VTextMenu::GetItem(int32_t index) const {
    return index >= 1 && index <= CountItems() ? fItems[size_t(index - 1)] : nullptr;
}
