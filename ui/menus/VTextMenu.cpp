// The text menu and its items.
#include "ui/menus/VTextMenu.h"

#include <algorithm>
#include <climits>
#include <new>

#include <cmath>

#include "toolbox/resources/VResourceFile.h"
#include "toolbox/values/LangArrays.h"
#include "ui/graphics/VPainterKinds.h"

// Builds a menu empty or from a string list, measures titles as items are added, and turns a
// choice into a notification to the owner. Items enter through AddItem, and from then on the menu
// owns them; its destructor deletes them, and a sub-menu item in turn deletes its menu. GetItem
// turns the 1-based index of the interface into a vector position.
VMenuItemSubText::VMenuItemSubText(const VString& title, VTextMenu* sub) : VMenuItem(title), fSub(sub) {}

VMenuItemSubText::~VMenuItemSubText() { delete fSub; }

VTextMenu::VTextMenu(int16_t menuId, VComputingPainter* painter, int32_t options)
    : fMenuId(menuId), fPainter(painter), fOptions(options) {}

VTextMenu::VTextMenu(VFrame* owner, VPainter*, int32_t commandId, VResourceFile* file, int16_t stringListId)
    : VMenu(owner, commandId), fMenuId(0), fPainter(nullptr), fOptions(0) {
    if (!file) return;
    const std::unique_ptr<LangTextArray> list = file->NewStringList(stringListId);
    if (!list) return;
    // SelectItem takes a 16-bit index, so items past 32767 could not be chosen.
    const int32_t count = std::min<int32_t>(list->GetCount(), INT16_MAX);
    for (int32_t i = 1; i <= count; ++i) {
        const VString* text = list->GetElementPointer(i);
        // Stopping at the first failure keeps each value equal to its item's position.
        if (!text || !AddItem(new (std::nothrow) VMenuItemText(*text, i))) break;
    }
}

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

void VTextMenu::GetItemText(int32_t index, VString& out) const {
    if (const VMenuItem* item = GetItem(index))
        out.CopyFrom(item->GetTitle());
    else
        out.Clear();
}

void VTextMenu::SelectItem(int16_t index) {
    // dynamic_cast passes a null on, so the one test below also covers a bad index.
    const auto* item = dynamic_cast<const VMenuItemText*>(GetItem(index));
    if (item) NotifyOwner(GetCommandId(), item->GetValue());
}
