// The plug-in area object, and the toolkit's side of the engine dialogs'
// table: area events to the area, key events, shortcut commands and the
// clipboard's data.
#include "ui/areas/VPlugIn.h"

#include <cstring>

#include "engine/objects/VDialQ7.h"
#include "ui/base/VCommand.h"
#include "ui/base/VCommandMgr.h"
#include "ui/base/VKeySwitch.h"
#include "ui/base/VShortcut.h"
#include "ui/events/VClipScrap.h"

VPlugIn::VPlugIn(AreaCallRecord& call) : fDialog(call.dialog) {
    // Registered as a VObject: that is the type the area handler looks up.
    fId = mac::RegisterPointer<VObject>(this);
    if (call.areaSlot) *call.areaSlot = fId;
    if (fDialog) fDialog->AddArea(this);
}

VPlugIn::~VPlugIn() {
    // The slot may already be gone with the engine's area; a stale id in it
    // names nothing once unregistered.
    if (fId) mac::UnregisterPointer(fId);
}

void VPlugIn::HandleAreaEvent(AreaCallRecord& call) {
    int16_t code = 0;
    if (call.eventBlock) std::memcpy(&code, call.eventBlock, 2);
    fLastEventCode = code;
    ++fEventCount;
}

namespace {

void PlugInAreaEvent(VObject& area, AreaCallRecord& call) {
    if (auto* plugIn = dynamic_cast<VPlugIn*>(&area)) plugIn->HandleAreaEvent(call);
}

VObject* DialogKeyEvent(const mac::EventRecord& e) {
    UiEventRecord record{int16_t(e.what), int32_t(e.message), e.when, e.whereV, e.whereH, e.modifiers};
    return new VKeySwitch(record, false);
}

uint32_t DialogShortcutCommand(const VObject& shortcut) {
    auto* s = dynamic_cast<const VShortcut*>(&shortcut);
    return s ? s->GetCommand() : 0;
}

Handle DialogClipboardData(VObject& clipboard, uint32_t type) {
    auto* scrap = dynamic_cast<VClipScrap*>(&clipboard);
    return scrap ? scrap->Get(type) : 0;
}

VObject* DialogNewCommandMgr() { return new VCommandMgr(nullptr, -1); }

// The manager the dialog holds is always one the table made above.
VCommandMgr& DialogCommandsOf(VObject& commands) { return dynamic_cast<VCommandMgr&>(commands); }

void DialogLoadCommands(VObject& commands, VResourceFile& file, int16_t id) {
    DialogCommandsOf(commands).LoadCommands(file, id);
}

VObject* DialogNewCommand(VObject& commands, int32_t number, const VString& name) {
    return DialogCommandsOf(commands).NewCommand(number, name);
}

void DialogDeleteCommand(VObject& commands, int32_t number) { DialogCommandsOf(commands).DeleteCommand(number); }

VObject* DialogGetCommand(VObject& commands, int32_t number) { return DialogCommandsOf(commands).GetCommand(number); }

}  // namespace

void InstallDialogToolkit() {
    DialogToolkitHooks hooks;
    hooks.areaEvent = &PlugInAreaEvent;
    hooks.newKeyEvent = &DialogKeyEvent;
    hooks.shortcutCommand = &DialogShortcutCommand;
    hooks.clipboardData = &DialogClipboardData;
    hooks.newCommandMgr = &DialogNewCommandMgr;
    hooks.loadCommands = &DialogLoadCommands;
    hooks.newCommand = &DialogNewCommand;
    hooks.deleteCommand = &DialogDeleteCommand;
    hooks.getCommand = &DialogGetCommand;
    SetDialogToolkitHooks(hooks);
}
