// The choosing dialog and the editor of the choice lists (see
// ChoiceListDialogs.h).
#include "language/commands/lists/ChoiceListDialogs.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/process/ProcessTable.h"
#include "engine/process/Scheduler.h"
#include "forms/objects/HListOperations.h"
#include "language/commands/lists/ChoiceLists.h"
#include "language/values/DialogObjects.h"
#include "language/values/DialogVariables.h"
#include "language/values/FormDialogs.h"
#include "platform/toolbox/Events.h"

namespace lists {

namespace {

constexpr int16_t kModalDialogKind = 1;
constexpr int16_t kCenteredPosition = 5;
constexpr uint16_t kLongestItemText = 255;
// The same number as the Return key below but another kind of code: this one is compared with the
// form event, the keys with the character in a keyboard event.
constexpr uint8_t kDoubleClickFormEvent = 13;
constexpr uint8_t kReturnKey = 13;
constexpr uint8_t kEnterKey = 3;

// A name the dialogs bind, as the dialog operations take it.
struct Name {
    // Holds a length byte and up to 31 characters. A temporary Name lives until the end of the
    // full expression, so its p may be passed to a call but not kept.
    explicit Name(const char* text) { lang::DialogNameToPString(text, p); }
    uint8_t p[32] = {};
};

// An exact match, case included. A null name matches nothing, and a zeroed hit buffer has length 0
// and so equals no non-empty name.
bool IsName(const uint8_t* pascal, const char* name) {
    const size_t n = std::strlen(name);
    return pascal != nullptr && pascal[0] == n && std::memcmp(pascal + 1, name, n) == 0;
}

bool InTheList(const uint8_t* objectName) {
    return IsName(objectName, kListVariable) || IsName(objectName, kListObject);
}

// Both dialogs end accepted on a double-click in the list, and on Return
// (or Enter) while the list has the focus.
void ListEventFilter(uint32_t ref, const mac::EventRecord* event, const uint8_t* objectName, uint8_t formEvent,
                     uint32_t) {
    lang::FormDialogContext* dialog = lang::FormDialogFromRef(ref);
    if (dialog == nullptr || !InTheList(objectName)) return;
    if (formEvent == kDoubleClickFormEvent) {
        lang::EndFormDialog(dialog, true);
        return;
    }
    // A held key arrives as an auto-key event and counts like the first press. The low byte of the
    // message is the character code.
    if (event != nullptr && (event->what == mac::kKeyDown || event->what == mac::kAutoKey)) {
        const uint8_t key = uint8_t(event->message & 0xFF);
        if (key == kReturnKey || key == kEnterKey) lang::EndFormDialog(dialog, true);
    }
}

// A process without a table entry counts as not ending.
bool CallingProcessEnding() {
    const ProcessTableEntry* entry = GetProcessEntry(int16_t(GetCurrentProcessNumber()));
    return entry != nullptr && (entry->alive == 0 || entry->killRequested != 0);
}

// No item gives an empty text, so callers may pass the current item without testing it. Longer
// texts are cut to kChoiceValueLength.
std::string ItemText(Handle item) {
    if (item == 0) return {};
    uint8_t text[256];
    GetHListItemText(item, text);
    return std::string(reinterpret_cast<const char*>(text + 1), std::min<size_t>(text[0], kChoiceValueLength));
}

// The stored list read into a new list of the dialog's; null when it cannot
// be read.
HListRecord* LoadList(int16_t id) {
    // On success the caller owns the list and must release it with DeleteHList; on failure it is
    // released here.
    HListRecord* list = NewHList(kLongestItemText);
    if (list == nullptr) return nullptr;
    if (ReadChoiceList(id, list, true) != 0) {
        DeleteHList(list);
        return nullptr;
    }
    return list;
}

// A dialog context showing the list under its name; the buttons the
// dialog enables and disables exist as variables.
lang::FormDialogContext* NewListDialog(const std::string& name, HListRecord* list,
                                       std::initializer_list<const char*> buttons) {
    lang::FormDialogContext* dialog = lang::NewFormDialogContext(true);
    if (dialog == nullptr) return nullptr;
    uint8_t title[256];
    // The length must fit the Pascal string's single length byte: a name of 300 bytes shows its
    // first 255.
    title[0] = uint8_t(std::min<size_t>(name.size(), 255));
    std::memcpy(title + 1, name.data(), title[0]);
    lang::SetDialogTextVariable(dialog, Name(kNameVariable).p, title);
    // The dialog gets only a reference to the list. The list stays the caller's, which deletes it
    // after disposing of the context.
    lang::SetDialogLongVariable(dialog, Name(kListVariable).p, int32_t(HListReference(list)));
    for (const char* button : buttons) lang::SetDialogLongVariable(dialog, Name(button).p, 0);
    return dialog;
}

// The item made here is not yet placed in the list; the caller inserts it. The fields are read,
// changed and written back whole, so only the editable mark differs.
Handle NewEmptyItem(HListRecord* list) {
    const uint8_t empty[1] = {0};
    const Handle item = HListNewItem(list, empty, 0);
    if (item == 0) return 0;
    HListItem fields = ReadHListItem(item);
    fields.textEditable = 1;
    WriteHListItem(item, fields);
    return item;
}

// The new item becomes current, the list is redrawn and takes the focus,
// and the item is the one being edited.
void StartEditing(lang::FormDialogContext* dialog, HListRecord* list, Handle item) {
    // The item must already be inserted, since its row is asked for below and depends on its
    // place.
    HListSelectItem(list, item);
    HListRefresh(list, true);
    lang::GotoDialogObject(dialog, Name(kListVariable).p);
    list->pendingEdit = 1;
    list->editedRow = HListRowOf(list, item);
}

// What one step's button does to the list; true when the current item's
// text becomes the provisional value.
bool RunEditorButton(lang::FormDialogContext* dialog, HListRecord* list, const uint8_t* hit) {
    if (IsName(hit, kInsertButton)) {
        const Handle item = NewEmptyItem(list);
        if (item == 0) return false;
        const Handle current = HListGetCurrentItem(list);
        // The insertion is itself the last condition, so the block is skipped once it has
        // succeeded. With no current item, with the first one current, or when the insertion
        // fails, the new item goes to the top; in an empty list it is simply appended.
        if (current == 0 || current == list->firstItem || !HListInsertItemBefore(list, item, current)) {
            if (list->firstItem != 0)
                HListInsertItemBefore(list, item, list->firstItem);
            else
                HListAppendToTop(list, item);
        }
        StartEditing(dialog, list, item);
        return false;
    }
    if (IsName(hit, kAppendButton)) {
        const Handle item = NewEmptyItem(list);
        if (item == 0) return false;
        HListAppendToTop(list, item);
        StartEditing(dialog, list, item);
        return false;
    }
    if (IsName(hit, kSortButton)) {
        HListSortTop(list);
        HListRefresh(list, true);
        return true;
    }
    if (IsName(hit, kDeleteButton)) {
        // Without a current item nothing is deleted, but the result is still true and the value is
        // read again, empty if no item is current.
        if (const Handle current = HListGetCurrentItem(list)) HListDeleteItem(list, current, true);
        HListRefresh(list, true);
        return true;
    }
    // A hit on the list itself changes nothing in it but may have changed the current item, so the
    // value is taken again.
    return IsName(hit, kListObject);
}

}  // namespace

bool ChooseFromChoiceList(int16_t id, std::string* value) {
    value->clear();
    std::string name;
    int16_t found = id;
    std::vector<uint8_t> stored;
    if (!GetChoiceList(&name, &found, &stored)) return false;
    HListRecord* list = LoadList(id);
    if (list == nullptr) return false;
    // Kept from the loaded list; it decides both whether the Modify button is enabled and whether
    // a hit on it is obeyed.
    const bool modifiable = list->editable != 0;
    lang::FormDialogContext* dialog = NewListDialog(name, list, {kModifyButton});
    bool accepted = false;
    bool modify = false;
    if (dialog != nullptr) {
        if (lang::OpenFormDialogByName(kChooseForm, nullptr, nullptr, kModalDialogKind, kCenteredPosition, false,
                                       dialog, false)) {
            lang::SetDialogEnterable(dialog, Name(kListVariable).p, false);
            lang::SetDialogVariableEnabled(dialog, Name(kModifyButton).p, modifiable);
            uint8_t hit[32] = {};
            // Starts as true, so a dialog that finishes without setting it counts as cancelled.
            bool cancelled = true;
            for (;;) {
                const bool finished = lang::RunFormDialogStep(dialog, hit, &cancelled, &ListEventFilter);
                // Tested before the finished flag, so Modify wins if both come in one step, and
                // accepted then stays false.
                if (IsName(hit, kModifyButton) && modifiable) {
                    modify = true;
                    break;
                }
                if (finished) {
                    accepted = !cancelled;
                    break;
                }
            }
        }
        // The context goes first, as its variable still refers to the list deleted below.
        lang::DisposeFormDialogContext(dialog, false);
    }
    // Read before the list is deleted, since the item belongs to it.
    if (accepted) *value = ItemText(HListGetCurrentItem(list));
    DeleteHList(list);
    // The editor starts only after this dialog and its list are gone, and loads a list of its own
    // from the stored one. Its result becomes the result here.
    if (modify) {
        int16_t edited = id;
        return EditChoiceList(&edited, value);
    }
    return accepted;
}

// The id comes back as -1 when the list cannot be found or loaded. Cancelling, or a form that does
// not open, returns false but does not set it to -1.
bool EditChoiceList(int16_t* id, std::string* value) {
    value->clear();
    std::string name;
    std::vector<uint8_t> stored;
    // Ids below 0 name no list.
    if (*id < 0 || !GetChoiceList(&name, id, &stored)) {
        *id = -1;
        return false;
    }
    HListRecord* list = LoadList(*id);
    if (list == nullptr) {
        *id = -1;
        return false;
    }
    lang::FormDialogContext* dialog =
        NewListDialog(name, list, {kInsertButton, kAppendButton, kSortButton, kDeleteButton});
    bool accepted = false;
    if (dialog != nullptr) {
        // An empty list is given one blank editable item, already current, so that there is a row
        // to type in. It is stored only if the dialog is accepted.
        if (list->firstItem == 0) {
            if (const Handle item = NewEmptyItem(list)) {
                HListAppendToTop(list, item);
                HListSelectItem(list, item);
            }
        }
        // The mark covers just the time of the dialog. It is taken back below even when the form
        // does not open, so no return may be added in between.
        SetChoiceListInEditor(*id, true);
        if (lang::OpenFormDialogByName(kEditorForm, nullptr, nullptr, kModalDialogKind, kCenteredPosition, false,
                                       dialog, false)) {
            uint8_t hit[32] = {};
            bool cancelled = true;
            for (;;) {
                const bool finished = lang::RunFormDialogStep(dialog, hit, &cancelled, &ListEventFilter);
                lang::SetDialogVariableEnabled(dialog, Name(kAppendButton).p, true);
                // A process being ended leaves the loop without a finished step, which counts as
                // not accepted, so nothing is saved.
                if (finished || CallingProcessEnding()) {
                    accepted = finished && !cancelled;
                    break;
                }
                // This value is provisional: accepting reads the current item again, and any other
                // ending clears it.
                if (RunEditorButton(dialog, list, hit)) *value = ItemText(HListGetCurrentItem(list));
            }
        }
        SetChoiceListInEditor(*id, false);
        lang::DisposeFormDialogContext(dialog, false);
    }
    // Only here do the edits reach the stored list; until then they exist in the dialog's own
    // copy, which is dropped on cancel.
    if (accepted) {
        *value = ItemText(HListGetCurrentItem(list));
        // A failed save leaves the stored list as it was; the choice stands.
        SaveChoiceList(*id, list);
    } else {
        value->clear();
    }
    DeleteHList(list);
    return accepted;
}

}  // namespace lists
