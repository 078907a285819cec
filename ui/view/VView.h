// A frame that owns child frames, kept in drawing order: later children lie
// above earlier ones. Drawing and idle work walk the children first to last;
// hit testing and the routing of clicks and wheel turns last to first.
#pragma once

#include <vector>

#include "ui/view/VFrame.h"

class VView : public VFrame {
public:
    explicit VView(VView* parent);
    // With bounds (the base form takes the parent's size).
    VView(VView* parent, const VRect* bounds);
    ~VView() override;

    // A frame already present is not added twice; removal does not delete.
    virtual void AddChild(VFrame* child);
    virtual void RemoveChild(VFrame* child);
    int32_t CountChildren() const { return int32_t(fChildren.size()); }
    // From 1; null outside the list.
    VFrame* GetChild(int32_t position) const;
    // The children after child, in order (those drawn above it).
    const std::vector<VFrame*>& Children() const { return fChildren; }

    bool IsView() const override { return true; }
    void UpdateGlobalOrigin(bool parentScrolled) override;
    void Redraw(VPainter* painter) override;
    void IdleTree(bool secondary) override;
    void PropagateWindowActive(bool active) override;
    void SetHiddenByParent(bool hidden) override;
    void SetDisplayed(bool displayed) override;
    void Close() override;
    VFrame* HitTest(const VPoint& p) override;
    VFrame* FindFrameAt(const VPoint& p, bool focusableOnly) override;
    VFrame* FindDropTarget(VDragDropDragger* drag, const VPoint& p) override;
    bool DispatchClick(VClic* click) override;
    void DispatchWheel(VClic* click) override;
    VFrame* Clone(VView* newParent, int32_t flags) override;
    void CopySettingsFrom(VView* parent, VFrame* source, int32_t flags) override;

protected:
    // The wheel to the topmost visible child under it, in the child's
    // coordinates; false when no child is there.
    bool WheelToChild(VClic* click);

private:
    std::vector<VFrame*> fChildren;
};
