// The plug-in area object, and the toolkit's side of the engine dialogs'
// table: area events to the area, key events, shortcut commands and the
// clipboard's data.
#include "ui/areas/VPlugIn.h"

#include <cstring>

#include "engine/objects/VDialQ7.h"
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

}  // namespace

void InstallDialogToolkit() {
    DialogToolkitHooks hooks;
    hooks.areaEvent = &PlugInAreaEvent;
    hooks.newKeyEvent = &DialogKeyEvent;
    hooks.shortcutCommand = &DialogShortcutCommand;
    hooks.clipboardData = &DialogClipboardData;
    SetDialogToolkitHooks(hooks);
}
