// A menu of text items, in the least form the engine object layer builds
// and reads: a title, items that carry a value or open a sub-menu, and the
// width the widest item needs, measured with the painter the menu is made
// with; and the menu of a string list's texts that a frame pops up.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "toolbox/objects/VObject.h"
#include "toolbox/strings/VUniString.h"
#include "ui/menus/VMenu.h"

class VComputingPainter;
class VPainter;
class VResourceFile;
class VTextMenu;

class VMenuItem : public VObject {
public:
    explicit VMenuItem(const VString& title) { fTitle.CopyFrom(title); }
    ~VMenuItem() override = default;
    VMenuItem(const VMenuItem&) = delete;
    VMenuItem& operator=(const VMenuItem&) = delete;
    const VString& GetTitle() const { return fTitle; }
    virtual VTextMenu* GetSubMenu() const { return nullptr; }

private:
    VStr<255> fTitle;
};

// An item that answers a value when chosen.
class VMenuItemText : public VMenuItem {
public:
    VMenuItemText(const VString& title, int32_t value) : VMenuItem(title), fValue(value) {}
    int32_t GetValue() const { return fValue; }

private:
    int32_t fValue;
};

// An item that opens a sub-menu, which it owns.
class VMenuItemSubText : public VMenuItem {
public:
    VMenuItemSubText(const VString& title, VTextMenu* sub);
    ~VMenuItemSubText() override;
    VTextMenu* GetSubMenu() const override { return fSub; }

private:
    VTextMenu* fSub;
};

class VTextMenu : public VMenu {
public:
    // painter may be null (nothing measured); the menu does not own it.
    VTextMenu(int16_t menuId, VComputingPainter* painter, int32_t options);
    // The texts of 'STR#' stringListId of file, each item's value its
    // position; a missing list leaves the menu empty. The painter is not
    // kept.
    VTextMenu(VFrame* owner, VPainter* painter, int32_t commandId, VResourceFile* file, int16_t stringListId);
    ~VTextMenu() override;
    VTextMenu(const VTextMenu&) = delete;
    VTextMenu& operator=(const VTextMenu&) = delete;

    int16_t GetMenuId() const { return fMenuId; }
    int32_t GetOptions() const { return fOptions; }
    void SetTitle(const VString& title) { fTitle.CopyFrom(title); }
    const VString& GetTitle() const { return fTitle; }

    // Takes the item over; false (item deleted) when it cannot be kept.
    bool AddItem(VMenuItem* item);
    int32_t CountItems() const override { return int32_t(fItems.size()); }
    void GetItemText(int32_t index, VString& out) const override;
    // The item's value goes to the owner under the menu's command id;
    // nothing for a sub-menu item or an index out of range.
    void SelectItem(int16_t index) override;
    // 1-based; null outside 1..count.
    VMenuItem* GetItem(int32_t index) const;
    // The width of the widest item's title, as the painter measured it.
    int32_t GetWidth() const { return fWidth; }

private:
    int16_t fMenuId;
    VComputingPainter* fPainter;
    int32_t fOptions;
    VStr<255> fTitle;
    std::vector<VMenuItem*> fItems;
    int32_t fWidth = 0;
};
