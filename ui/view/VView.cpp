// Views and their child lists.
#include "ui/view/VView.h"

#include <algorithm>

#include "ui/base/VClic.h"
#include "ui/graphics/VPainter.h"
#include "ui/graphics/VRegion.h"

// Holds a list of child frames and hands requests down it, turning the view's coordinates into the
// child's on the way. Painting, idle work and clicks run over a copy of the list and look each
// child up in the live one before using it, because a child's code may add or delete frames. The
// destructor and Close loop until the list is empty, so a child must take itself out with
// RemoveChild when it is deleted.
VView::VView(VView* parent) : VFrame(parent, nullptr) {}
VView::VView(VView* parent, const VRect* bounds) : VFrame(parent, bounds) {}

VView::~VView() {
    // Each child leaves the list from its own destructor.
    while (!fChildren.empty()) delete fChildren.front();
}

void VView::AddChild(VFrame* child) {
    if (child && std::find(fChildren.begin(), fChildren.end(), child) == fChildren.end()) fChildren.push_back(child);
}

void VView::RemoveChild(VFrame* child) {
    const auto it = std::find(fChildren.begin(), fChildren.end(), child);
    if (it != fChildren.end()) fChildren.erase(it);
}

VFrame* VView::GetChild(int32_t position) const {
    return position >= 1 && position <= CountChildren() ? fChildren[size_t(position - 1)] : nullptr;
}

void VView::UpdateGlobalOrigin(bool parentScrolled) {
    VFrame::UpdateGlobalOrigin(parentScrolled);
    // The children get this view's own answer, read after the base call, rather than the flag that
    // came in.
    const bool scrolled = HasScrollOrigin();
    for (VFrame* child : fChildren) child->UpdateGlobalOrigin(scrolled);
}

void VView::Redraw(VPainter* painter) {
    if (!painter || !IsVisible()) return;
    if (!painter->IsFrameVisible(this)) return;
    // A view without a look of its own draws with the one the painter carries at this moment, that
    // is, its parent's.
    const int16_t look = GetLook() == kParentLook ? painter->GetLook() : GetLook();
    VRegion saved;
    painter->GetClipRegion(saved);
    painter->SetClipRect(VRect(0, 0, GetWidth(), GetHeight()), true);
    painter->SetLook(look);
    Draw(painter);
    // A copy: a child's drawing may add or remove frames.
    const std::vector<VFrame*> children = fChildren;
    for (VFrame* child : children) {
        // The list is searched before the child is touched: one deleted while a sibling drew is
        // still in the copy, and even asking whether it is visible would read freed memory.
        if (std::find(fChildren.begin(), fChildren.end(), child) == fChildren.end() || !child->IsVisible()) continue;
        painter->PushOrigin(child->GetX(), child->GetY());
        // Set again for each child, because a child view leaves its own look on the painter when
        // it returns.
        painter->SetLook(look);
        child->Redraw(painter);
        painter->PopOrigin();
    }
    painter->SetLook(look);
    painter->SetClipRegion(saved, false);
}

void VView::IdleTree(bool secondary) {
    if (!IsVisible()) return;
    Idle(secondary);
    // Copied after Idle has run, so the walk starts from the list as Idle left it.
    const std::vector<VFrame*> children = fChildren;
    for (VFrame* child : children)
        if (std::find(fChildren.begin(), fChildren.end(), child) != fChildren.end()) child->IdleTree(secondary);
}

void VView::PropagateWindowActive(bool active) {
    SetWindowActive(active);
    for (VFrame* child : fChildren) child->PropagateWindowActive(active);
}

void VView::SetHiddenByParent(bool hidden) {
    VFrame::SetHiddenByParent(hidden);
    for (VFrame* child : fChildren) child->SetHiddenByParent(hidden);
}

void VView::SetDisplayed(bool displayed) {
    VFrame::SetDisplayed(displayed);
    Invalidate(kRedrawInvalidate);
    for (VFrame* child : fChildren) child->SetDisplayed(displayed);
}

// Deletes the children but not the view itself. A second call finds the list empty and goes
// straight on to the base class.
void VView::Close() {
    while (!fChildren.empty()) {
        VFrame* first = fChildren.front();
        first->Close();
        delete first;
    }
    VFrame::Close();
}

VFrame* VView::HitTest(const VPoint& p) {
    if (!IsVisible()) return nullptr;
    for (auto it = fChildren.rbegin(); it != fChildren.rend(); ++it) {
        VFrame* child = *it;
        if (!child->IsVisible()) continue;
        // A point at 50, 40 in the view is 20, 30 for a child at 30, 10. The child gets it even
        // when it lies outside its rectangle and decides for itself.
        VPoint local(p.GetX() - child->GetX(), p.GetY() - child->GetY());
        if (VFrame* hit = child->HitTest(local)) return hit;
    }
    return VFrame::HitTest(p);
}

VFrame* VView::FindFrameAt(const VPoint& p, bool focusableOnly) {
    if (!IsVisible()) return nullptr;
    for (auto it = fChildren.rbegin(); it != fChildren.rend(); ++it) {
        VFrame* child = *it;
        if (!child->IsVisible() || !child->ContainsPoint(p)) continue;
        VPoint local(p.GetX() - child->GetX(), p.GetY() - child->GetY());
        // A child that contains the point but finds nothing, say because nothing in it takes the
        // focus, does not end the search; the siblings below it are asked next.
        if (VFrame* found = child->FindFrameAt(local, focusableOnly)) return found;
    }
    // Reads as (not focusableOnly, or AcceptsFocus) ? this : null. The point is not checked
    // against this view's own bounds; the caller has to do that, as the loop above does for the
    // children.
    return !focusableOnly || AcceptsFocus() ? this : nullptr;
}

VFrame* VView::FindDropTarget(VDragDropDragger* drag, const VPoint& p) {
    if (!IsVisible()) return nullptr;
    // Not only inside the child: its margins may reach beyond it.
    for (auto it = fChildren.rbegin(); it != fChildren.rend(); ++it) {
        VFrame* child = *it;
        if (!child->IsVisible()) continue;
        const VPoint local(p.GetX() - child->GetX(), p.GetY() - child->GetY());
        if (VFrame* found = child->FindDropTarget(drag, local)) return found;
    }
    return VFrame::FindDropTarget(drag, p);
}

bool VView::DispatchClick(VClic* click) {
    if (!click) return false;
    // A copy: a child's handler may close frames of the list.
    const std::vector<VFrame*> children = fChildren;
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        VFrame* child = *it;
        if (std::find(fChildren.begin(), fChildren.end(), child) == fChildren.end()) continue;
        if (!child->AcceptsFocus() || !child->IsVisible() || !child->ContainsPoint(*click)) continue;
        // Read before the call, because the child may be deleted by its own handler and could not
        // be asked afterwards.
        const int32_t dx = child->GetX(), dy = child->GetY();
        click->Offset(-dx, -dy);
        const bool handled = child->DispatchClick(click);
        // The click is moved in place, so it must be moved back before a lower sibling or the base
        // class sees it.
        click->Offset(dx, dy);
        if (handled) return true;
    }
    return VFrame::DispatchClick(click);
}

bool VView::WheelToChild(VClic* click) {
    for (auto it = fChildren.rbegin(); it != fChildren.rend(); ++it) {
        VFrame* child = *it;
        if (!child->IsVisible() || !child->ContainsPoint(*click)) continue;
        const int32_t dx = child->GetX(), dy = child->GetY();
        click->Offset(-dx, -dy);
        child->DispatchWheel(click);
        click->Offset(dx, dy);
        // True whether or not the child did anything with the wheel, so siblings below it get no
        // turn. The loop ends here, which is why it can walk the live list without a copy.
        return true;
    }
    return false;
}

void VView::DispatchWheel(VClic* click) {
    if (!click || WheelToChild(click)) return;
    MouseWheel(click);
}

VFrame* VView::Clone(VView* newParent, int32_t flags) {
    auto* copy = new VView(newParent);
    if (copy) copy->CopySettingsFrom(newParent, this, flags);
    return copy;
}

void VView::CopySettingsFrom(VView* parent, VFrame* source, int32_t flags) {
    VFrame::CopySettingsFrom(parent, source, flags);
    auto* view = dynamic_cast<VView*>(source);
    if (!view) return;
    const std::vector<VFrame*> children = view->Children();
    // The clones get this view as their parent and are made in the source's drawing order. A
    // source that is not a view gives only its frame settings.
    for (VFrame* child : children) child->Clone(this, flags);
}
