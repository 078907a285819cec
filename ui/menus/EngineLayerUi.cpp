// The factories behind the engine object layer's toolkit objects.
#include "ui/menus/EngineLayerUi.h"

#include "engine/objects/EngineBinding.h"
#include "engine/objects/VEngine.h"
#include "ui/events/VClipScrap.h"
#include "ui/graphics/VPainterKinds.h"
#include "ui/menus/VTextMenu.h"
#include "ui/view/PopUpMenus.h"
#include "ui/view/VCursor.h"
#include "ui/view/VTip.h"

namespace {

// Gives the engine's object layer functions that make and drive toolkit objects, which the layer
// handles as plain VObject pointers. InstallEngineLayerUi registers them in three sets: frame
// pop-ups, single objects, and the steps that build a table-and-field menu from a painter, menus,
// sub menus and items. The building steps cast their arguments back without a check, so they must
// be given objects of the classes made here.
VObject* NewLayerCursor() { return new VCursor; }
VObject* NewLayerTip() { return new VTip; }
VObject* NewLayerClipScrap() { return new VClipScrap; }

VObject* NewMeasuringPainter() { return new VComputingPainter; }

VObject* NewMenuOfTableFields(int16_t menuId, VObject* painter, int32_t options, const VString& title) {
    VTextMenu* menu = new VTextMenu(menuId, static_cast<VComputingPainter*>(painter), options);
    if (menu) menu->SetTitle(title);
    return menu;
}

// The sub menu is attached through an item that carries the title and refers to it. Both pointers
// must really be text menus.
bool AddTableSubMenu(VObject* root, VObject* sub, const VString& title) {
    auto* menu = static_cast<VTextMenu*>(sub);
    auto* item = new VMenuItemSubText(title, menu);
    if (!item) {
        delete menu;
        return false;
    }
    return static_cast<VTextMenu*>(root)->AddItem(item);
}

void AddFieldItem(VObject* menu, const VString& title, int32_t value) {
    static_cast<VTextMenu*>(menu)->AddItem(new VMenuItemText(title, value));
}

// The menu lives on the stack and ends with this call, so showing, tracking and choosing all
// happen inside PopUp. Look and font size must be set before it.
int16_t PopUpStringListMenu(VFrame* owner, VResourceFile* file, int16_t stringListId, int32_t x, int32_t y,
                            int16_t lookId, bool smallFont) {
    VTextMenu menu(owner, nullptr, 0, file, stringListId);
    menu.SetLook(int8_t(lookId));
    menu.SetSmallFont(smallFont);
    return menu.PopUp(x, y, 0);
}

}  // namespace

void InstallEngineLayerUi() {
    PopUpMenuHooks popUps;
    popUps.popUpStringList = &PopUpStringListMenu;
    SetPopUpMenuHooks(popUps);
    EngineLayerObjectFactories factories;
    factories.newCursor = &NewLayerCursor;
    factories.newTip = &NewLayerTip;
    factories.newClipScrap = &NewLayerClipScrap;
    SetEngineLayerObjectFactories(factories);
    TableFieldMenuBuilder builder;
    builder.newPainter = &NewMeasuringPainter;
    builder.newMenu = &NewMenuOfTableFields;
    builder.addSubMenu = &AddTableSubMenu;
    builder.addTextItem = &AddFieldItem;
    SetTableFieldMenuBuilder(builder);
}

// An unchecked cast: the object must really be a VTextMenu. Null stays null.
VTextMenu* AsTextMenu(VObject* menu) { return static_cast<VTextMenu*>(menu); }
