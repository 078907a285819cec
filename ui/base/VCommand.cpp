// Commands: values, radio groups, choices and the things that show them.
#include "ui/base/VCommand.h"

#include <algorithm>

#include "toolbox/strings/VValue.h"
#include "toolbox/values/VValueMultiple.h"
#include "toolbox/values/VLong.h"

// Keeps a command's value, choices and name, and tells its observers when they change. Plain
// commands change their value in place, while groups and their members go through SetValue, which
// keeps the group's id and the members' on and off values in step through StoreLong. The command
// owns its value, and its choices unless told otherwise; observers, members and the parent group
// are only referred to. Notifications walk copies of the observer lists, so an observer may attach
// or detach during a call.
VCommand::VCommand(int32_t id, const VString& name, bool isGroup) : fId(id), fIsGroup(isGroup) {
    fName.CopyFrom(name);
}

VCommand::VCommand(int32_t id) : fId(id) {}

VCommand::~VCommand() {
    // Copies: an observer may detach itself while told.
    for (VCommandObserver* control : std::vector<VCommandObserver*>(fControls)) control->CommandGone(*this);
    for (VCommandObserver* menu : std::vector<VCommandObserver*>(fMenus)) menu->CommandGone(*this);
    delete fValue;
    if (!fChoicesNotOwned) delete fChoices;
}

// Null and repeated observers are ignored, so one observer is told once per list, in the order of
// attachment.
void VCommand::Attach(std::vector<VCommandObserver*>& list, VCommandObserver* o) {
    if (o && std::find(list.begin(), list.end(), o) == list.end()) list.push_back(o);
}

void VCommand::Detach(std::vector<VCommandObserver*>& list, VCommandObserver* o) {
    list.erase(std::remove(list.begin(), list.end(), o), list.end());
}

int32_t VCommand::GetLong() const { return fValue ? fValue->GetLong(-1) : 0; }

void VCommand::GetText(VString& out) const {
    out.Clear();
    if (fValue) fValue->GetText(out, nullptr, -1);
}

bool VCommand::IsNull() const { return !fValue || fValue->IsNull(-1); }

// Positions count from 1: with three members, 1 to 3 give entries 0 to 2, while 0 and 4 give null.
VCommand* VCommand::GetMember(int32_t position) const {
    return position >= 1 && position <= CountMembers() ? fMembers[size_t(position - 1)] : nullptr;
}

// Links one way only; the caller must also call SetParentGroup on the member, or SetValue will not
// treat it as part of the group. The group does not own the member.
void VCommand::AddMember(VCommand* member) {
    if (fIsGroup && member) fMembers.push_back(member);
}

// Only controls are checked against except; menus and menu items are told regardless.
void VCommand::NotifyChanged(VCommandObserver* except, int32_t redraw) {
    for (VCommandObserver* control : std::vector<VCommandObserver*>(fControls))
        if (control != except) control->CommandChanged(*this, redraw);
    for (VCommandObserver* menu : std::vector<VCommandObserver*>(fMenus)) menu->CommandChanged(*this, redraw);
    for (VCommandObserver* item : std::vector<VCommandObserver*>(fMenuItems)) item->CommandChanged(*this, redraw);
}

// Controls first get the new state through CommandEnabled, then every list gets the general
// change. An unchanged state tells no one.
void VCommand::SetEnabled(bool enabled, int32_t redraw) {
    if (enabled == fEnabled) return;
    fEnabled = enabled;
    for (VCommandObserver* control : std::vector<VCommandObserver*>(fControls)) control->CommandEnabled(*this, enabled);
    NotifyChanged(nullptr, redraw);
}

// Only menus and menu items are told of a new name, with redraw mode 0 whatever the caller passed.
void VCommand::SetName(const VString& name, int32_t) {
    if (fName.CompareStrings(name, true) == 0 && fName.GetLength() == name.GetLength()) return;
    fName.CopyFrom(name);
    for (VCommandObserver* menu : std::vector<VCommandObserver*>(fMenus)) menu->CommandChanged(*this, 0);
    for (VCommandObserver* item : std::vector<VCommandObserver*>(fMenuItems)) item->CommandChanged(*this, 0);
}

// Replacing a value of another kind drops its content and starts again from 0.
void VCommand::EnsureLongValue() {
    if (fValue && fValue->GetValueKind() == kValueKindLong) return;
    delete fValue;
    fValue = new VLong(0);
}

// Writes the number without telling any observer; callers that need a notification send it
// themselves.
void VCommand::StoreLong(int32_t n) {
    EnsureLongValue();
    if (fValue) fValue->FromLong(n, -1);
}

void VCommand::SetValue(VCommandObserver* except, VValue* value, bool adopt, int32_t redraw) {
    NotifyChanged(except, redraw);
    const int32_t n = value ? value->GetLong(-1) : 0;
    if (fIsGroup) {
        // With members 11, 12 and 13, a group value of 12 stores 0, 1, 0, and kGroupMixed stores 2
        // in each of them.
        for (VCommand* member : fMembers) member->StoreLong(n == kGroupMixed ? 2 : (n == member->fId ? 1 : 0));
    }
    bool normalised = false;
    // Any nonzero value counts as on and is stored as 1. If member 12 receives 5, it holds 1, its
    // siblings hold 0 and the group holds 12.
    if (fParentGroup && n != 0) {
        // A member turned on: the others go off, the group names it.
        StoreLong(1);
        normalised = true;
        for (VCommand* sibling : fParentGroup->fMembers) {
            if (sibling == this) continue;
            sibling->StoreLong(0);
            sibling->NotifyChanged(nullptr, 1);
        }
        fParentGroup->StoreLong(fId);
    }
    // StoreLong has already written this command's value, so the passed object is not kept and an
    // adopted one must be freed here.
    if (normalised) {
        if (adopt) delete value;
    } else if (value != fValue) {
        // The test against fValue above matters: deleting first would destroy an object handed
        // back to its own command. Without adopt the caller keeps its object and a clone is
        // stored.
        delete fValue;
        fValue = adopt ? value : (value ? value->Clone() : nullptr);
    }
    if (redraw != 0) NotifyChanged(except, redraw);
}

void VCommand::SetLong(VCommandObserver* except, int32_t n, int32_t redraw) {
    if (!fIsGroup && !fParentGroup) {
        if (fValue && fValue->GetValueKind() != kValueKindLong) {
            delete fValue;
            fValue = nullptr;
        }
        // A null value does not count as equal, so setting 0 over null is still a change that is
        // told.
        if (fValue && !fValue->IsNull(-1) && fValue->GetLong(-1) == n) return;
        if (!fValue) fValue = new VLong(n);
        if (fValue) fValue->FromLong(n, -1);
        NotifyChanged(except, redraw);
        return;
    }
    if (fValue && !fValue->IsNull(-1) && GetLong() == n) return;
    // The temporary lives on the stack, so it must be passed with adopt false.
    VLong temporary(n);
    SetValue(except, &temporary, false, redraw);
}

// Equal text of the string kind returns early without telling anyone; otherwise a new VText
// replaces the old value, whatever its kind.
void VCommand::SetText(VCommandObserver* except, const VString& text, int32_t redraw) {
    if (fValue && fValue->GetValueKind() == kValueKindString) {
        auto* current = dynamic_cast<VString*>(fValue);
        if (current && !current->IsNull(-1) && current->GetLength() == text.GetLength() &&
            current->CompareStrings(text, true) == 0)
            return;
    }
    delete fValue;
    auto* copy = new VText();
    if (copy) copy->CopyFrom(text);
    fValue = copy;
    NotifyChanged(except, redraw);
}

void VCommand::SetNull(VCommandObserver* except, int32_t redraw) {
    if (!fValue || fValue->IsNull(-1)) return;
    fValue->SetNull(true, -1);
    NotifyChanged(except, redraw);
}

namespace {

// The number of choices and the kind of one; 0 when the value holds none.
int32_t CountChoices(const VValue* choices, int32_t* elementKind) {
    auto* multiple = dynamic_cast<const VValueMultiple*>(choices);
    if (!multiple) return 0;
    *elementKind = VValue::GetElementKindOf(choices->GetValueKind());
    return *elementKind > 0 ? multiple->GetCount() : 0;
}

}  // namespace

// An index outside 1..count changes nothing. A valid one notifies even when that choice was
// already the value.
void VCommand::SelectChoice(VCommandObserver* except, int32_t index, int32_t redraw) {
    int32_t elementKind = 0;
    const int32_t count = CountChoices(fChoices, &elementKind);
    if (index < 1 || index > count) return;
    // The value must have the kind of a single choice before GetValue can fill it; a matching
    // object is reused.
    if (!fValue || fValue->GetValueKind() != elementKind) {
        delete fValue;
        fValue = VValue::NewValueOfKind(elementKind);
        if (!fValue) return;
    }
    fChoices->GetValue(*fValue, index);
    NotifyChanged(except, redraw);
}

void VCommand::SetChoices(VValue* choices, bool notOwned) {
    // Handing in the same list changes only who owns it; going on would delete the list about to
    // be stored.
    if (choices == fChoices) {
        fChoicesNotOwned = notOwned;
        return;
    }
    if (!fChoicesNotOwned) delete fChoices;
    fChoices = choices;
    fChoicesNotOwned = notOwned;
}

int32_t VCommand::FindChoice(const VValue* value) const {
    int32_t elementKind = 0;
    const int32_t count = CountChoices(fChoices, &elementKind);
    if (!value) value = fValue;
    if (count == 0 || !value) return 0;
    // One scratch element is refilled for each position, and the search stops at the first match,
    // so of equal choices the lowest position is returned.
    VValue* element = VValue::NewValueOfKind(elementKind);
    if (!element) return 0;
    int32_t found = 0;
    for (int32_t i = 1; i <= count && !found; ++i) {
        fChoices->GetValue(*element, i);
        if (element->CompareTo(*value, false, -1) == 0) found = i;
    }
    delete element;
    return found;
}
