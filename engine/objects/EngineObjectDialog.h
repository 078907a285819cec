// The dialog that edits an engine object, run for the object layer's callers.
// The dialog itself belongs to the interface toolkit above the engine, which
// installs how it is made.
#pragma once

class IDialogOwner;
class VDialQ7;
class VEngineObject;

// A new dialog on the object (null when it cannot be made); the caller
// deletes it.
using EngineObjectDialogFactory = VDialQ7* (*)(IDialogOwner* owner, VEngineObject& object);
// Null removes it.
void SetEngineObjectDialogFactory(EngineObjectDialogFactory factory);
EngineObjectDialogFactory GetEngineObjectDialogFactory();

// Runs the dialog modally (no window tag, placement 1), deletes it and
// answers whether it was validated. False, with nothing shown, when the
// toolkit installed no dialog or it cannot be made.
bool RunEngineObjectDialog(VEngineObject& object);
