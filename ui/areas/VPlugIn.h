// The plug-in area object, least form: an area that lives inside an engine
// dialog. Its constructor registers it with the dialog and stores its id in
// the engine's per-area slot, so that the dialog's area handler finds it on
// later events; its event operation handles one area event; deleting it
// ends the area. Docking and drawing come with the toolkit's panels.
#pragma once

#include <cstdint>

#include "engine/objects/DialogToolkit.h"
#include "platform/toolbox/ObjectRegistry.h"
#include "toolbox/objects/VObject.h"

class VPlugIn : public VObject {
public:
    explicit VPlugIn(AreaCallRecord& call);
    ~VPlugIn() override;
    VPlugIn(const VPlugIn&) = delete;
    VPlugIn& operator=(const VPlugIn&) = delete;

    // One event of the area (its code is the event block's first word).
    virtual void HandleAreaEvent(AreaCallRecord& call);

    VDialQ7* GetDialog() const { return fDialog; }
    int16_t GetLastEventCode() const { return fLastEventCode; }
    int32_t GetEventCount() const { return fEventCount; }

private:
    VDialQ7* fDialog;
    mac::PointerId fId = 0;
    int16_t fLastEventCode = 0;
    int32_t fEventCount = 0;
};

// Gives the engine dialogs the areas' event operation, the key events, the
// shortcuts' commands and the clipboard. Once, at start-up; the engine
// object layer's reset takes it out again.
void InstallDialogToolkit();
