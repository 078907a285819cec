// What the engine dialogs need of the interface toolkit, which sits above
// the engine: the plug-in areas' event operation, the key events of the
// key hooks, the command of a shortcut, the clipboard's data and the
// dialog's command manager. The toolkit installs the table at start-up;
// without it an area receives no events, the key hooks get no key event,
// no shortcut is found, the clipboard is empty and a dialog has no
// commands. The routines the engine calls back through 32-bit
// slots are named here so that both sides register and look them up with
// the same types.
#pragma once

#include <cstdint>

#include "platform/toolbox/Events.h"
#include "platform/toolbox/Memory.h"

class VDialQ7;
class VObject;
class VResourceFile;
class VString;

// The routines the form-dialog requests carry as object registry ids.
// The event filter of ModalDialog and of the modeless dialog's dispatch:
// the dialog reference, the event, the hit object's Pascal name, the form
// event and its detail word (not read). The engine's form dialogs call it
// by this very type.
using DialogEventFilterProc = void(uint32_t dialogRef, const mac::EventRecord* event, const uint8_t* objectName,
                                   uint8_t formEvent, uint32_t detail);
// The modeless dialog's event callback: true when the event was the dialog's.
using ModelessEventProc = bool(uint32_t dialogRef, const mac::EventRecord* event);
// A plug-in area's handler: the engine's per-area storage slot, the area's
// Pascal name, the reference value and the event block (its first 16-bit
// word is the event code).
using DialogAreaHandlerProc = void(uint32_t* areaSlot, const uint8_t* objectName, int32_t refCon, uint8_t* eventBlock);

// Area event codes: creation (two forms) and deletion.
inline constexpr int16_t kAreaEventCreate = 16;
inline constexpr int16_t kAreaEventCreatePlugIn = 602;
inline constexpr int16_t kAreaEventDelete = 17;

// What the default area handler gives the dialog's NewArea and the area's
// event operation.
struct AreaCallRecord {
    uint8_t* eventBlock = nullptr;
    int32_t refCon = 0;
    uint8_t objectName[32] = {};   // Pascal string, at most 31 characters
    uint32_t* areaSlot = nullptr;  // holds the area's registry id (type VObject)
    VDialQ7* dialog = nullptr;     // the dialog that owns the area
};

struct DialogToolkitHooks {
    // The area's event operation for one event.
    void (*areaEvent)(VObject& area, AreaCallRecord& call) = nullptr;
    // A new key event made from the event record, owned by the caller.
    VObject* (*newKeyEvent)(const mac::EventRecord& event) = nullptr;
    // The command number of a shortcut the resource reader made.
    uint32_t (*shortcutCommand)(const VObject& shortcut) = nullptr;
    // A new handle with a copy of the clipboard's data of that type, 0 when
    // it holds none.
    Handle (*clipboardData)(VObject& clipboard, uint32_t type) = nullptr;
    // The dialog's command manager (made with no file and id -1) and the
    // operations forwarded to it; commands are numbered from 1.
    VObject* (*newCommandMgr)() = nullptr;
    void (*loadCommands)(VObject& commands, VResourceFile& file, int16_t id) = nullptr;
    VObject* (*newCommand)(VObject& commands, int32_t number, const VString& name) = nullptr;
    void (*deleteCommand)(VObject& commands, int32_t number) = nullptr;
    VObject* (*getCommand)(VObject& commands, int32_t number) = nullptr;
};
// Installs the table (an empty one uninstalls); answers the previous one.
DialogToolkitHooks SetDialogToolkitHooks(const DialogToolkitHooks& hooks);
const DialogToolkitHooks& GetDialogToolkitHooks();
