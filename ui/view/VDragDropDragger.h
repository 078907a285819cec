// A drag of drag and drop between frames, in the least form the drop
// targets need: the frame it started from, its kind bits and its own
// properties (none: the owner frame's stand for it). The frames under the
// mouse hear of it as it enters, moves within and leaves them.
#pragma once

#include <cstdint>

#include "toolbox/objects/VObject.h"

class VDragDropProperties;
class VFrame;

// Phases of VFrame::DragTrack.
inline constexpr int32_t kDragEnter = 0;
inline constexpr int32_t kDragLeave = 1;
inline constexpr int32_t kDragWithin = 2;

class VDragDropDragger : public VObject {
public:
    // Takes properties over (null: none of its own).
    VDragDropDragger(VFrame* owner, uint32_t kinds, VDragDropProperties* properties);
    ~VDragDropDragger() override;
    VDragDropDragger(const VDragDropDragger&) = delete;
    VDragDropDragger& operator=(const VDragDropDragger&) = delete;

    VFrame* GetOwner() const { return fOwner; }
    uint32_t GetKinds() const { return fKinds; }
    VDragDropProperties* GetProperties() const { return fProperties; }
    // The drag's own properties, or else its owner frame's; null for none.
    const VDragDropProperties* GetDragProperties() const;
    // The screen point made local to frame and told to it with the phase.
    void NotifyFrame(VFrame* frame, int32_t screenX, int32_t screenY, int32_t phase, intptr_t param);

private:
    VFrame* fOwner;
    uint32_t fKinds;
    VDragDropProperties* fProperties;
};
