// The engine-object dialog run through the factory the toolkit installs.
#include "engine/objects/EngineObjectDialog.h"

#include "engine/objects/VDialQ7.h"

namespace {

EngineObjectDialogFactory& InstalledEngineObjectDialog() {
    static EngineObjectDialogFactory factory = nullptr;
    return factory;
}

}  // namespace

void SetEngineObjectDialogFactory(EngineObjectDialogFactory factory) { InstalledEngineObjectDialog() = factory; }
EngineObjectDialogFactory GetEngineObjectDialogFactory() { return InstalledEngineObjectDialog(); }

bool RunEngineObjectDialog(VEngineObject& object) {
    const EngineObjectDialogFactory factory = InstalledEngineObjectDialog();
    if (!factory) return false;
    VDialQ7* dialog = factory(nullptr, object);
    if (!dialog) return false;
    const bool validated = dialog->RunModal(0, 1);
    delete dialog;
    return validated;
}
