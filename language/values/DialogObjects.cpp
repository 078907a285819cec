// The objects of a form dialog and the hierarchical lists of its variables.
#include "language/values/DialogObjects.h"

#include <algorithm>
#include <cstring>

#include "language/values/DialogVariables.h"
#include "language/values/NameComparison.h"
#include "platform/toolbox/ObjectRegistry.h"

namespace lang {

namespace {

// Every live list, so that a reset frees them.
std::vector<DialogHList*>* gDialogHLists = nullptr;

// A null or empty name matches nothing, not even another empty one, so an object without a name
// can't be picked up by a blank request.
bool SameObjectName(const uint8_t* a, const uint8_t* b) {
    return a && b && a[0] > 0 && b[0] > 0 && CompareNames(a, b) == kOrderEqual;
}

// Only objects of the active kind count here, while ObjectNamed accepts an object of whatever
// kind.
bool ObjectShowsVariable(const DialogObject& object, const uint8_t* name) {
    return object.kind == kObjectActive && SameObjectName(object.variableName, name);
}

bool ObjectNamed(const DialogObject& object, const uint8_t* name) { return SameObjectName(object.objectName, name); }

// Pages from the highest down to 0, each page's objects in order.
template <typename Select, typename Change>
void WalkDialogObjects(FormDialogContext* dialog, Select select, Change change) {
    // With no dialog or no loaded form neither callback runs, so callers that only walk need no
    // test of their own.
    if (!dialog || !dialog->entry.formLoaded) return;
    std::vector<DialogObject>& objects = dialog->entry.objects;
    // The stored highest page is raised to the highest page an object really has, so none above it
    // is missed: with highestPage 1 and an object on page 3 the walk goes 3, 2, 1, 0. Objects on a
    // negative page are not visited.
    int16_t highest = dialog->entry.highestPage;
    for (const DialogObject& object : objects) highest = std::max(highest, object.page);
    for (int16_t page = highest; page >= 0; --page)
        for (DialogObject& object : objects)
            if (object.page == page && select(object)) change(object);
}

// Copies a length-prefixed string cut to maximum characters; out needs maximum + 1 bytes. A
// 40-character source with maximum 31 gives length 31 and the first 31 characters. A null source
// gives the empty string, and bytes past the copied text keep their old content.
void CopyObjectPString(const uint8_t* source, uint8_t* out, uint8_t maximum) {
    const uint8_t n = source ? std::min(source[0], maximum) : uint8_t(0);
    out[0] = n;
    if (n) std::memcpy(out + 1, source + 1, n);
}

void ReadObjectRect(const DialogObject& object, int16_t* rect) { std::memcpy(rect, object.rect, sizeof object.rect); }

// Zero or negative extent on either axis counts as empty: {10, 10, 10, 50} is empty because
// rect[2] equals rect[0].
bool EmptyObjectRect(const int16_t* rect) { return rect[2] <= rect[0] || rect[3] <= rect[1]; }

}  // namespace

// The found flag set by the change step stops the select step from matching again, so the first
// match of the walk wins: with the variable on pages 1 and 2, page 2 gives the rectangle. Without
// a match rect stays all zero.
void GetDialogVariableRect(FormDialogContext* dialog, const uint8_t* name, int16_t* rect) {
    std::memset(rect, 0, 8);
    bool found = false;
    WalkDialogObjects(
        dialog, [&](const DialogObject& o) { return !found && ObjectShowsVariable(o, name); },
        [&](DialogObject& o) {
            ReadObjectRect(o, rect);
            found = true;
        });
}

void GetDialogObjectRect(FormDialogContext* dialog, const uint8_t* name, int16_t* rect) {
    std::memset(rect, 0, 8);
    bool found = false;
    WalkDialogObjects(
        dialog, [&](const DialogObject& o) { return !found && ObjectNamed(o, name); },
        [&](DialogObject& o) {
            ReadObjectRect(o, rect);
            found = true;
        });
    // The fallback runs both when no object has the name and when the one found has an empty
    // rectangle. The name is then tried as a variable's, and the rectangle is cleared again first.
    if (EmptyObjectRect(rect)) GetDialogVariableRect(dialog, name, rect);
}

// Unlike the rectangle getters, which stop at the first match, this changes every object with the
// name, on all pages. The closed test comes before the dialog is entered.
void SetDialogObjectRect(FormDialogContext* dialog, const uint8_t* name, const int16_t* rect) {
    if (!dialog || dialog->closed) return;
    EnteredDialog entered(dialog);
    WalkDialogObjects(
        dialog, [&](const DialogObject& o) { return ObjectNamed(o, name); },
        [&](DialogObject& o) {
            std::memcpy(o.rect, rect, sizeof o.rect);
            // A counter rather than a flag, so each change is told apart from the one before.
            ++o.invalidations;
        });
}

void SetDialogEnterable(FormDialogContext* dialog, const uint8_t* name, bool enterable) {
    WalkDialogObjects(
        dialog, [&](const DialogObject& o) { return ObjectShowsVariable(o, name); },
        [&](DialogObject& o) { o.enterable = enterable; });
}

// The format is kept in the same field as the title: for an object showing the variable, this and
// SetDialogObjectTitle overwrite each other and the later call stands. A null format empties it.
void SetDialogDisplayFormat(FormDialogContext* dialog, const uint8_t* name, const uint8_t* format) {
    WalkDialogObjects(
        dialog, [&](const DialogObject& o) { return ObjectShowsVariable(o, name); },
        [&](DialogObject& o) { CopyObjectPString(format, o.title, 255); });
}

void ShowHideDialogVariable(FormDialogContext* dialog, const uint8_t* name, bool visible) {
    WalkDialogObjects(
        dialog, [&](const DialogObject& o) { return ObjectShowsVariable(o, name); },
        [&](DialogObject& o) { o.hidden = !visible; });
}

void ShowDialogObjects(FormDialogContext* dialog, const uint8_t* name, bool visible) {
    WalkDialogObjects(
        dialog, [&](const DialogObject& o) { return ObjectNamed(o, name); },
        [&](DialogObject& o) { o.hidden = !visible; });
}

void UpdateDialogObjectTitle(FormDialogContext*, const uint8_t*) {}

// With byVariable the name is compared with the variable shown, and only active objects qualify;
// otherwise it is compared with the object's own name.
void SetDialogObjectTitle(FormDialogContext* dialog, const uint8_t* name, bool byVariable, const uint8_t* title) {
    if (!dialog || dialog->closed) return;
    EnteredDialog entered(dialog);
    WalkDialogObjects(
        dialog,
        [&](const DialogObject& o) {
            if (byVariable) return ObjectShowsVariable(o, name);
            return ObjectNamed(o, name);
        },
        [&](DialogObject& o) {
            CopyObjectPString(title, o.title, 255);
            ++o.invalidations;
        });
}

void SetDialogThreeStates(FormDialogContext* dialog, const uint8_t* name, bool threeStates) {
    WalkDialogObjects(
        dialog, [&](const DialogObject& o) { return ObjectShowsVariable(o, name); },
        [&](DialogObject& o) {
            o.threeStates = threeStates ? 1 : 0;
            ++o.invalidations;
        });
}

// The pair is written twice, as the object's parameters and as its selection, so a call also
// replaces the selection held before.
void SetDialogObjectParameters(FormDialogContext* dialog, const uint8_t* name, int16_t first, int16_t second) {
    WalkDialogObjects(
        dialog, [&](const DialogObject& o) { return ObjectShowsVariable(o, name); },
        [&](DialogObject& o) {
            o.parameters[0] = first;
            o.parameters[1] = second;
            o.selection[0] = first;
            o.selection[1] = second;
        });
}

// Only objects whose data source is a variable take a bound. SetDialogPageDisabled turns that
// source into a field while a page is disabled, so such an object is passed over until its page is
// enabled again.
void SetDialogMinMax(FormDialogContext* dialog, const uint8_t* name, const DialogBound& bound, bool isMinimum) {
    WalkDialogObjects(
        dialog, [&](const DialogObject& o) { return ObjectShowsVariable(o, name) && o.dataSource == kSourceVariable; },
        [&](DialogObject& o) {
            o.hasEntryRecord = true;
            (isMinimum ? o.minimum : o.maximum) = bound;
        });
}

void SetDialogEntryFilter(FormDialogContext* dialog, const uint8_t* name, const uint8_t* filter) {
    WalkDialogObjects(
        dialog, [&](const DialogObject& o) { return ObjectShowsVariable(o, name) && o.dataSource == kSourceVariable; },
        [&](DialogObject& o) {
            o.hasEntryRecord = true;
            CopyObjectPString(filter, o.entryFilter, 255);
        });
}

// There is no stop at the first match, so the last one visited gives the results: with the
// variable on pages 2 and 1, page 1's font is returned. Null outputs are skipped, and nothing is
// written when the function returns false.
bool GetDialogObjectFont(FormDialogContext* dialog, const uint8_t* name, uint8_t* style, int16_t* font, int16_t* size,
                         uint8_t* attribute) {
    bool found = false;
    WalkDialogObjects(
        dialog, [&](const DialogObject& o) { return ObjectShowsVariable(o, name); },
        [&](DialogObject& o) {
            if (style) *style = o.style;
            if (font) *font = o.font;
            if (size) *size = o.size;
            if (attribute) *attribute = o.attribute;
            found = true;
        });
    return found;
}

// Negative pages and pages beyond the highest in use are ignored before the dialog is entered.
void SetDialogPageDisabled(FormDialogContext* dialog, int16_t page, bool disabled) {
    if (!dialog || dialog->closed || page < 0) return;
    int16_t highest = dialog->entry.highestPage;
    for (const DialogObject& object : dialog->entry.objects) highest = std::max(highest, object.page);
    if (page > highest) return;
    EnteredDialog entered(dialog);
    for (DialogObject& o : dialog->entry.objects) {
        if (o.page != page || o.kind != kObjectActive) continue;
        // The source and the entry record together remember what was switched. Disabling turns a
        // variable into a field with an entry record; enabling recognises that pair and turns it
        // back. A field without an entry record was not switched here, so it goes to the last
        // branch, which works through the variable's name.
        if (o.dataSource == kSourceVariable || (o.dataSource == kSourceField && o.hasEntryRecord)) {
            o.hasEntryRecord = true;
            // The flag follows the page: enabling sets it to true whatever SetDialogEnterable had
            // stored earlier.
            o.enterable = !disabled;
            o.dataSource = disabled ? kSourceField : kSourceVariable;
            o.marker = disabled ? -2 : 16777215;
        } else if (o.dataSource == kSourcePluginArea2) {
            o.active = !disabled;
        } else {
            SetDialogVariableEnabled(dialog, o.variableName, !disabled);
        }
        ++o.invalidations;
    }
}

// A negative currentObject means no object is current, and the selection is then left alone.
void HighlightDialogText(FormDialogContext* dialog, int16_t start, int16_t end) {
    if (!dialog || dialog->entry.currentObject < 0) return;
    dialog->entry.textSelection[0] = start;
    dialog->entry.textSelection[1] = end;
}

// out needs 32 bytes, the length and up to 31 characters; it is emptied first, so a null dialog
// gives the empty string.
void GetDialogLastObject(FormDialogContext* dialog, uint8_t* out) {
    out[0] = 0;
    if (dialog) CopyObjectPString(dialog->entry.lastObject, out, 31);
}

DialogDragInfo GetDialogDragInfo(FormDialogContext* dialog) { return dialog ? dialog->entry.drag : DialogDragInfo(); }

// The result is a new handle holding the bare bytes, without length or terminator, and it is
// independent of the edited text. 0 stands for no current object, empty text or a failed
// allocation alike.
Handle GetDialogCurrentText(FormDialogContext* dialog) {
    if (!dialog || dialog->entry.currentObject < 0 || dialog->entry.editedText.empty()) return 0;
    const std::vector<uint8_t>& text = dialog->entry.editedText;
    Handle copy = mac::NewHandle(int32_t(text.size()));
    if (copy) std::memcpy(mac::HandleData(copy), text.data(), text.size());
    return copy;
}

// A rate of 0 leaves the time base as it was; only a nonzero rate starts counting from timeBase.
void SetDialogIdleRate(FormDialogContext* dialog, uint32_t ticks, uint32_t timeBase) {
    if (!dialog) return;
    dialog->entry.idleTicks = ticks;
    if (ticks != 0) dialog->entry.idleBase = timeBase;
}

// The integer argument is not read: each object with a data source from 18 to 20 is invalidated,
// whatever its name or page.
void RefreshDialogListBoxes(FormDialogContext* dialog, int32_t) {
    if (!dialog || dialog->closed) return;
    EnteredDialog entered(dialog);
    for (DialogObject& o : dialog->entry.objects)
        if (o.dataSource >= 18 && o.dataSource <= 20) ++o.invalidations;
}

// Searches in the order of the objects, not by page, and accepts either the variable's or the
// object's name. The pointer leads into the dialog's vector, so it must not be kept across a
// change that adds or removes objects.
DialogObject* FindDialogArea(FormDialogContext* dialog, const uint8_t* name) {
    if (!dialog) return nullptr;
    for (DialogObject& o : dialog->entry.objects) {
        const bool area =
            o.kind == kObjectPluginArea || o.dataSource == kSourcePluginArea || o.dataSource == kSourcePluginArea2;
        if (area && (SameObjectName(o.variableName, name) || SameObjectName(o.objectName, name))) return &o;
    }
    return nullptr;
}

// ---- Hierarchical lists ----

DialogHList* NewDialogHList() {
    // The vector is made on first use and again after ResetDialogHLists. The id from the pointer
    // registry is the reference that variables and parent items hold in place of a pointer.
    if (!gDialogHLists) gDialogHLists = new std::vector<DialogHList*>;
    auto* list = new DialogHList;
    list->id = mac::RegisterPointer(list);
    gDialogHLists->push_back(list);
    return list;
}

DialogHList* DialogHListFromRef(uint32_t ref) { return mac::PointerFromId<DialogHList>(ref); }

// Frees the list and, through recursion, the sublists its items refer to; a reference that
// resolves to no list is ignored.
void DisposeDialogHList(uint32_t ref) {
    DialogHList* list = DialogHListFromRef(ref);
    if (!list) return;
    // The list leaves the registry and the vector before its sublists are followed, and is deleted
    // last because the loop still reads its items.
    mac::UnregisterPointer(list->id);
    if (gDialogHLists) std::erase(*gDialogHLists, list);
    for (const DialogHListItem& item : list->items)
        if (item.sublist) DisposeDialogHList(item.sublist);
    delete list;
}

// A variable stands for a list by holding its id as a longint, read back unsigned. A value of
// another kind gives null.
DialogHList* DialogVariableHList(FormDialogContext* dialog, const uint8_t* name) {
    if (!dialog) return nullptr;
    LangValue value;
    GetDialogVariableValue(dialog, name, &value);
    if (value.Kind() != kKindLongint) return nullptr;
    return DialogHListFromRef(value.U32(kOffPayload));
}

// Outputs are cleared before the lookup, so they hold zeros and an empty text whenever the result
// is false. text needs 81 bytes.
bool GetDialogHListSelection(FormDialogContext* dialog, const uint8_t* name, int32_t* reference, int16_t* parameter,
                             uint8_t* text) {
    if (reference) *reference = 0;
    if (parameter) *parameter = 0;
    if (text) text[0] = 0;
    DialogHList* list = DialogVariableHList(dialog, name);
    // selected is 1-based and anything outside 1 to the item count means no selection: with 3
    // items, 3 reads items[2], while 0 and 4 return false.
    if (!list || list->selected < 1 || list->selected > int32_t(list->items.size())) return false;
    const DialogHListItem& item = list->items[size_t(list->selected - 1)];
    if (reference) *reference = item.reference;
    if (parameter) *parameter = item.parameter;
    if (text) CopyObjectPString(item.text, text, 80);
    return true;
}

// The result tells whether the list allows multiple selection, not whether something is selected.
// A single-selection list returns false even when count is 1.
bool CountDialogHListSelection(FormDialogContext* dialog, const uint8_t* name, int32_t* count) {
    if (count) *count = 0;
    DialogHList* list = DialogVariableHList(dialog, name);
    if (!list) return false;
    if (list->multiple) {
        if (count)
            *count = int32_t(std::count_if(list->items.begin(), list->items.end(),
                                           [](const DialogHListItem& i) { return i.selected; }));
        return true;
    }
    if (count) *count = list->selected >= 1 && list->selected <= int32_t(list->items.size()) ? 1 : 0;
    return false;
}

// Works for multiple-selection lists only; others give 0. The arrays must have room for every
// selected item, which CountDialogHListSelection tells beforehand; a null array is skipped.
int32_t GetDialogHListSelections(FormDialogContext* dialog, const uint8_t* name, int32_t* references,
                                 int16_t* parameters, uint8_t* texts) {
    DialogHList* list = DialogVariableHList(dialog, name);
    if (!list || !list->multiple) return 0;
    int32_t n = 0;
    for (const DialogHListItem& item : list->items) {
        if (!item.selected) continue;
        if (references) references[n] = item.reference;
        if (parameters) parameters[n] = item.parameter;
        // Texts lie 81 bytes apart, a length byte and 80 characters each, so the third selected
        // item starts at byte 162.
        if (texts) CopyObjectPString(item.text, texts + size_t(n) * 81, 80);
        ++n;
    }
    return n;
}

// Sublists made by NewDialogHList have their own entries in the vector, so each list is deleted
// directly. Calling DisposeDialogHList here would erase from the vector during the loop and free
// sublists that the loop has yet to reach.
void ResetDialogHLists() {
    if (!gDialogHLists) return;
    for (DialogHList* list : *gDialogHLists) {
        mac::UnregisterPointer(list->id);
        delete list;
    }
    delete gDialogHLists;
    gDialogHLists = nullptr;
}

}  // namespace lang
