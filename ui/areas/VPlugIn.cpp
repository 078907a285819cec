// The plug-in area object and the table that routes area events to it.
#include "ui/areas/VPlugIn.h"

#include <cstring>

#include "engine/objects/VDialQ7.h"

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

}  // namespace

void InstallDialogAreas() {
    DialogAreaHooks hooks;
    hooks.areaEvent = &PlugInAreaEvent;
    SetDialogAreaHooks(hooks);
}
