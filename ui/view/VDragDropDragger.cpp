// The drag of drag and drop, least form.
#include "ui/view/VDragDropDragger.h"

#include "ui/graphics/VDragDropProperties.h"
#include "ui/graphics/VShape.h"
#include "ui/view/VFrame.h"

VDragDropDragger::VDragDropDragger(VFrame* owner, uint32_t kinds, VDragDropProperties* properties)
    : fOwner(owner), fKinds(kinds), fProperties(properties) {}

VDragDropDragger::~VDragDropDragger() { delete fProperties; }

const VDragDropProperties* VDragDropDragger::GetDragProperties() const {
    if (fProperties) return fProperties;
    return fOwner ? fOwner->GetDragDropProperties() : nullptr;
}

void VDragDropDragger::NotifyFrame(VFrame* frame, int32_t screenX, int32_t screenY, int32_t phase, intptr_t param) {
    if (!frame) return;
    int32_t x = 0, y = 0;
    frame->GetScreenOrigin(&x, &y);
    frame->DragTrack(this, VPoint(screenX - x, screenY - y), phase, param);
}
