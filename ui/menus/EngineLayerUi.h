// Installs the toolkit's objects the engine object layer makes: its cursor,
// tips and clipboard at binding, and the menus and measuring painter of the
// table-and-field menu, and the pop-up menus of frames. Called once at
// start-up, before the layer is bound;
// the engine's reset takes them out again.
#pragma once

class VTextMenu;
class VObject;

void InstallEngineLayerUi();

// The root menu NewTableFieldMenu answers, as the text menu it is.
VTextMenu* AsTextMenu(VObject* menu);
