// The list commands (see ListCommands.h). A list argument is read as a long
// integer and must name a live list, else run-time error 68; an item is
// designated by "*" (the current item), 0 (the last top-level item) or its
// reference anywhere in the tree.
#include "language/commands/lists/ListCommands.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "forms/objects/HListOperations.h"
#include "language/commands/BlobCommands.h"
#include "language/commands/ValueArguments.h"
#include "language/commands/VariableArguments.h"
#include "language/commands/lists/ChoiceLists.h"
#include "language/values/ActionErrors.h"
#include "language/values/ArrayValueHelpers.h"
#include "language/values/CommandArguments.h"
#include "language/values/LangValueOps.h"
#include "language/values/RuntimeErrors.h"
#include "language/values/RuntimeState.h"
#include "language/values/ValueHelpers.h"
#include "platform/toolbox/Memory.h"
#include "toolbox/values/CBufferTemp.h"

namespace lang {

namespace {

// Carries out the language's list commands, each a function that takes its arguments from the call
// and leaves its answer in the result, in output arguments or in the OK variable. The commands
// work on live hierarchical lists, which the language knows only as a long-integer reference that
// is turned back into a list on each call. Small helpers settle how missing arguments, "*" and
// arrays are read. Commands that load or save by name go through the choice-list functions, and
// the blob commands use the same stored form behind a four-byte tag. The table at the end ties
// command numbers to functions.
constexpr int16_t kErrNotAList = 68;
constexpr int16_t kErrWrongArray = 61;
constexpr int16_t kActionStoreChoiceList = 77;
constexpr int16_t kActionLoadChoiceList = 62;
constexpr int16_t kErrListInEditor = -9957;
constexpr uint16_t kLongestItemText = 255;
constexpr int32_t kChoiceListNameCut = 30;
constexpr uint32_t kListInBlobTag = 0x424C4C53;  // 'BLLS'
constexpr int32_t kListValueWithAppearance = 140;
constexpr int32_t kListValueWithoutAppearance = 138;

// Optional arguments are tested with this before use, because commands tell an omitted argument
// from one passed as 0.
bool Has(const CommandCall& call, int32_t n) { return n <= call.argumentCount && CommandArgument(call, n); }

// An omitted number reads as 0, so a caller that must tell the two apart has to ask Has first.
int32_t Long(const CommandCall& call, int32_t n) { return Has(call, n) ? GetLongParameter(call, int16_t(n)) : 0; }

// A missing argument is false, a boolean gives its own value, and any other kind counts as true
// when its number is not 0.
bool Boolean(const CommandCall& call, int32_t n) {
    const LangValue* a = CommandArgument(call, n);
    if (!a) return false;
    if (a->Kind() == kKindBoolean) return a->U8(kOffPayload) != 0;
    return GetValueAsLong(*a) != 0;
}

void PascalOf(const std::string& text, uint8_t* out) {
    // The output must have room for 256 bytes: the length byte and up to 255 characters.
    out[0] = uint8_t(std::min<size_t>(text.size(), 255));
    std::memcpy(out + 1, text.data(), out[0]);
}

// The live list of argument n; error 68 and null for any other number.
HListRecord* ListArgument(const CommandCall& call, int32_t n) {
    HListRecord* list = Has(call, n) ? HListFromReference(GetLongParameter(call, int16_t(n))) : nullptr;
    // The error is raised here, so a command that gets null only has to return, setting a result
    // of 0 first where it has one.
    if (list == nullptr) RaiseBodyError(kErrNotAList);
    return list;
}

Handle DesignatedItem(const CommandCall& call, HListRecord* list, int32_t n) {
    // The marker is tested before the argument is read as a number. As 0 is taken for the last
    // top-level item, an item whose own reference is 0 cannot be designated by it. An empty list
    // or an unknown reference gives 0.
    if (IsMarkerArgument(call, int16_t(n))) return HListGetCurrentItem(list);
    const int32_t reference = Long(call, n);
    if (reference == 0) return list->lastItem;
    return HListFindItem(list, uint32_t(reference));
}

// An item of the text, reference and item flag set, for 376 and 625.
Handle NewFlaggedItem(const CommandCall& call, HListRecord* list, int32_t textArgument) {
    uint8_t text[256];
    PascalOf(TextArgument(call, textArgument, kLongestItemText), text);
    // The reference is taken from the argument right after the text. The new item belongs to no
    // list yet, so the caller must link it or dispose of it.
    const Handle item = HListNewItem(list, text, uint32_t(Long(call, textArgument + 1)));
    if (item == 0) return 0;
    HListItem fields = ReadHListItem(item);
    fields.textEditable = 1;
    WriteHListItem(item, fields);
    return item;
}

void AttachFromArguments(const CommandCall& call, HListRecord* list, Handle item, int32_t subArgument) {
    if (!Has(call, subArgument)) return;
    // A number that names no live list is passed over without error 68, and the item simply gets
    // no sub-list. The argument after the sub-list says whether it is shown expanded.
    HListRecord* sub = HListFromReference(Long(call, subArgument));
    if (sub != nullptr) HListAttachSubList(list, item, sub, Boolean(call, subArgument + 1));
}

// The elements of a long-integer or integer array argument; false for any
// other argument.
bool LongArrayArgument(const CommandCall& call, int32_t n, std::vector<int32_t>& out) {
    // The output is emptied first, so an answer of false leaves no elements from an earlier use.
    out.clear();
    const LangValue* a = CommandArgument(call, n);
    if (!a || !IsVariableDesignator(*a)) return false;
    VariableArgument v(*a);
    const LangValue& array = v.Value();
    // A real array is accepted as well; its elements are read as numbers like the others.
    if (array.Kind() != kKindLongintArray && array.Kind() != kKindIntegerArray && array.Kind() != kKindRealArray)
        return false;
    const int32_t count = GetArrayValueSize(array);
    for (int32_t i = 1; i <= count; ++i) out.push_back(GetArrayElementNumber(array, i));
    return true;
}

// Writes numbers into an array argument: a numeric array keeps its kind, an
// undefined variable becomes a longint array.
void SetLongArrayArgument(const CommandCall& call, int32_t n, const std::vector<int32_t>& numbers) {
    const LangValue* a = CommandArgument(call, n);
    if (!a || !IsVariableDesignator(*a)) return;
    VariableArgument v(*a);
    LangValue& array = v.Value();
    // The kind is noted before the value is cleared, because the new array is made from it. A
    // wrong kind is refused before the clearing, so that variable keeps its contents.
    const uint8_t kind = array.Kind();
    if (kind != kKindLongintArray && kind != kKindIntegerArray && kind != kKindRealArray) {
        if (kind != kKindUndefined) {
            RaiseBodyError(kErrWrongArray);
            return;
        }
    }
    ClearValue(array);
    const bool made = kind == kKindIntegerArray ? NewIntegerArrayValue(array)
                      : kind == kKindRealArray  ? NewRealArrayValue(array)
                                                : NewLongArrayValue(array);
    if (made) {
        for (const int32_t number : numbers) {
            // An integer array holds 16 bits an element, so 70000 goes in as 4464, while a longint
            // array keeps the full number.
            const bool added = kind == kKindIntegerArray ? AppendIntegerToArray(array, int16_t(number))
                               : kind == kKindRealArray  ? AppendRealToArray(array, number)
                                                         : AppendNumberToArray(array, number);
            // A failed append ends the loop, but the elements added so far are still written to
            // the variable.
            if (!added) break;
        }
    }
    v.Write();
}

void ReturnShort(const CommandCall& call, int32_t value) {
    if (call.result) SetValueToShort(value, *call.result);
}

// A temporary list loaded from the choice list of that name when it exists;
// its load error in error.
HListRecord* ListOfChoiceList(const std::string& name, int16_t& error, int16_t& id) {
    HListRecord* list = NewHList(kLongestItemText);
    error = 0;
    id = lists::ChoiceListIdByName(name);
    // An unknown name is no error here: the caller gets an empty list and an id of -1. Null means
    // only that no list could be made. The caller owns the list and must delete it.
    if (list != nullptr && id != -1) {
        error = lists::ReadChoiceList(id, list, true);
        if (error != 0) HListClear(list);
    }
    return list;
}

// Stores the list as the choice list of that name (made when missing); the
// action error reported. OK 1 on success.
bool StoreAsChoiceList(HListRecord* list, const std::string& name) {
    int16_t id = lists::ChoiceListIdByName(name);
    if (id == -1) {
        // An id of 0 makes AddChoiceList pick a free one. The new entry starts with the stored
        // form of an empty list; the real contents are written by the save below, so new and
        // existing lists take the same path and the same change notice.
        id = 0;
        int16_t entry = 0;
        HListRecord* empty = NewHList(kLongestItemText);
        std::vector<uint8_t> bytes;
        if (empty != nullptr) lists::StoredFormOf(empty, &bytes);
        DeleteHList(empty);
        if (const int16_t error = lists::AddChoiceList(bytes, name, &id, &entry); error != 0) {
            ReportActionError(kActionStoreChoiceList, error);
            return false;
        }
    }
    // A list open in the editor is refused, since its stored form would change under the editor,
    // which saves its own version when it ends.
    if (lists::IsChoiceListInEditor(id)) {
        ReportActionError(kActionStoreChoiceList, kErrListInEditor);
        return false;
    }
    if (const int16_t error = lists::SaveChoiceList(id, list); error != 0) {
        ReportActionError(kActionStoreChoiceList, error);
        return false;
    }
    return true;
}

// Where a command takes either a list or a choice list's name, this test decides: a number is a
// list reference, anything else is read as a name.
bool IsNumberArgument(const LangValue& a) {
    return a.Kind() == kKindLongint || a.Kind() == kKindReal || a.Kind() == kKindInteger;
}

}  // namespace

void NewListCommand(CommandCall& call) {
    HListRecord* list = NewHList(kLongestItemText);
    // The result is 0 when no list could be made. Otherwise the list stays alive under its
    // reference until it is cleared.
    ReturnLongResult(call, list ? int32_t(HListReference(list)) : 0);
}

void AppendToListCommand(CommandCall& call) {
    HListRecord* list = ListArgument(call, 1);
    if (!list) return;
    const Handle item = NewFlaggedItem(call, list, 2);
    if (item == 0) return;
    // The item joins the list before its sub-list is attached, so the attaching step finds it
    // already in the tree.
    HListAppendToTop(list, item);
    AttachFromArguments(call, list, item, 4);
}

void InsertInListCommand(CommandCall& call) {
    HListRecord* list = ListArgument(call, 1);
    if (!list) return;
    // The place is looked up before the new item is made, so an unknown place needs no cleaning
    // up.
    const Handle before = DesignatedItem(call, list, 2);
    if (before == 0) return;
    const Handle item = NewFlaggedItem(call, list, 3);
    if (item == 0) return;
    if (!HListInsertItemBefore(list, item, before)) {
        // An item that could not be linked belongs to nobody, so it has to be disposed of here.
        DisposeHListItems(item);
        return;
    }
    AttachFromArguments(call, list, item, 5);
    HListMarkDirty(list);
}

void DeleteFromListCommand(CommandCall& call) {
    HListRecord* list = ListArgument(call, 1);
    if (!list) return;
    HListUpdate(list);
    const Handle item = DesignatedItem(call, list, 2);
    // Only the presence of the third argument counts, not its value.
    if (item != 0) HListDeleteItem(list, item, Has(call, 3));
}

void ClearListCommand(CommandCall& call) {
    HListRecord* list = ListArgument(call, 1);
    if (!list) return;
    // The flag must be set before the list is deleted, since nothing of the record may be used
    // afterwards. The mere presence of the second argument sets it.
    if (Has(call, 2)) list->subListsNotOwned = 1;
    DeleteHList(list);
}

void CopyListCommand(CommandCall& call) {
    HListRecord* list = ListArgument(call, 1);
    HListRecord* copy = list ? HListCopy(list) : nullptr;
    ReturnLongResult(call, copy ? int32_t(HListReference(copy)) : 0);
}

void LoadListCommand(CommandCall& call) {
    // Up to 80 characters are read, but the lookup compares only the first 31.
    const std::string name = TextArgument(call, 1, 80);
    const int16_t id = lists::ChoiceListIdByName(name);
    if (id == -1 || id == 0) {
        ReturnLongResult(call, 0);
        return;
    }
    HListRecord* list = NewHList(kLongestItemText);
    if (!list) {
        ReturnLongResult(call, 0);
        return;
    }
    // A failed read is reported, yet the list is still returned. It is live but has no items,
    // because the reader adds none when it fails, and the language code must clear it as usual.
    if (const int16_t error = lists::ReadChoiceList(id, list, true); error != 0)
        ReportActionError(kActionLoadChoiceList, error);
    ReturnLongResult(call, int32_t(HListReference(list)));
}

void CountListItemsCommand(CommandCall& call) {
    HListRecord* list = ListArgument(call, 1);
    if (!list) {
        ReturnLongResult(call, 0);
        return;
    }
    // "*" counts the items of the whole tree; without it the answer is the number of rows.
    ReturnLongResult(call, Has(call, 2) && IsMarkerArgument(call, 2) ? HListCountAllItems(list) : HListRowCount(list));
}

void GetListItemCommand(CommandCall& call) {
    HListRecord* list = ListArgument(call, 1);
    if (!list) return;
    // The list is brought up to date before rows are used, as a row number depends on the list's
    // present state.
    HListUpdate(list);
    const int32_t row = IsMarkerArgument(call, 2) ? HListGetCurrentRow(list) : Long(call, 2);
    const Handle item = HListItemAtRow(list, row);
    // A row with no item still sets the outputs: reference 0, empty text, sub-list 0 and not
    // expanded. The variables therefore never keep values from an earlier call.
    const HListItem fields = item ? ReadHListItem(item) : HListItem{};
    SetOutputArgumentToLong(call, 3, item ? int32_t(fields.reference) : 0);
    if (Has(call, 4)) {
        uint8_t text[256] = {};
        if (item) GetHListItemText(item, text);
        SetOutputArgumentToText(call, 4, text);
    }
    if (Has(call, 5)) {
        // The sub-list handed out is made from the item's children, and only when the argument is
        // there to receive it.
        HListRecord* sub = item ? HListMakeSubListOfChildren(list, item) : nullptr;
        SetOutputArgumentToLong(call, 5, sub ? int32_t(HListReference(sub)) : 0);
    }
    if (Has(call, 6)) SetOutputArgumentToBoolean(call, 6, item && HListIsItemExpanded(item) ? 1 : 0);
}

void SelectListRowsCommand(CommandCall& call) {
    HListRecord* list = ListArgument(call, 1);
    if (!list) return;
    HListUpdate(list);
    // The second argument sets the selected row first. The array, when there is one and the list
    // allows several rows, then replaces that selection. An argument that is not a numeric array
    // leaves the single row standing.
    HListSelectRow(list, Long(call, 2));
    std::vector<int32_t> rows;
    if (Has(call, 3) && HListAllowsMultiSelect(list) && LongArrayArgument(call, 3, rows)) {
        HListClearSelection(list);
        // Row numbers that have no item are skipped.
        for (const int32_t row : rows)
            if (const Handle item = HListItemAtRow(list, row)) HListMarkSelected(item, true);
        HListSetMultiSelect(list, true);
    }
    list->redrawPending = 1;
}

void SelectedListItemsCommand(CommandCall& call) {
    HListRecord* list = ListArgument(call, 1);
    if (!list) {
        ReturnLongResult(call, 0);
        return;
    }
    HListUpdate(list);
    // A row without an item, such as 0 when nothing is current, gives reference 0.
    const auto referenceAt = [&](int32_t row) {
        const Handle item = HListItemAtRow(list, row);
        return item ? int32_t(ReadHListItem(item).reference) : 0;
    };
    const int32_t current = HListGetCurrentRow(list);
    // With "*" in second place the call asks only for the current item's reference, and no array
    // is filled.
    if (Has(call, 2) && IsMarkerArgument(call, 2)) {
        ReturnLongResult(call, referenceAt(current));
        return;
    }
    const bool references = Has(call, 3) && IsMarkerArgument(call, 3);
    if (Has(call, 2) && IsVariableDesignator(*CommandArgument(call, 2))) {
        std::vector<int32_t> rows;
        // Without an active multiple selection the array gets the current row alone, or becomes
        // empty when there is none.
        if (HListAllowsMultiSelect(list) && list->multiSelectActive)
            rows = HListSelectedRows(list);
        else if (current > 0)
            rows.push_back(current);
        if (references)
            for (int32_t& row : rows) row = referenceAt(row);
        SetLongArrayArgument(call, 2, rows);
    }
    ReturnLongResult(call, references ? referenceAt(current) : current);
}

void UpdateListVariableCommand(CommandCall& call) {
    // The command needs the variable itself and not just its value, because the variable is
    // written back at the end.
    const LangValue* a = CommandArgument(call, 1);
    if (!a || !IsVariableDesignator(*a)) {
        RaiseBodyError(kErrNotAList);
        return;
    }
    VariableArgument v(*a);
    HListRecord* list = HListFromReference(GetValueAsLong(v.Value()));
    if (!list) {
        RaiseBodyError(kErrNotAList);
        return;
    }
    // The list is marked before the update, so that the update finds it changed.
    HListMarkDirty(list);
    HListUpdate(list);
    list->redrawPending = 1;
    // Written back as it was: whatever shows the variable is redrawn.
    v.Write();
}

void ArrayToListCommand(CommandCall& call) {
    // OK starts out false, so the early returns below count as failures without setting it again.
    SetOK(false);
    const LangValue* first = CommandArgument(call, 1);
    const LangValue* second = CommandArgument(call, 2);
    if (!first || !second || !IsVariableDesignator(*first)) return;
    HListRecord* target = nullptr;
    HListRecord* temporary = nullptr;
    std::string name;
    // A number fills a live list directly. A name fills a temporary list, which is stored under
    // that name at the end and then deleted.
    if (IsNumberArgument(*second)) {
        target = HListFromReference(GetValueAsLong(*second));
        if (!target) return;
    } else {
        name = TextArgument(call, 2, kChoiceListNameCut);
        int16_t error = 0;
        int16_t id = 0;
        temporary = ListOfChoiceList(name, error, id);
        if (!temporary) return;
        target = temporary;
    }
    std::vector<int32_t> references;
    // The references are read before the target is emptied and filled.
    const bool withReferences = Has(call, 3) && LongArrayArgument(call, 3, references);
    HListClear(target);
    {
        VariableArgument texts(*first);
        const LangValue& array = texts.Value();
        const int32_t count = std::max(GetArrayValueSize(array), 0);
        for (int32_t i = 1; i <= count; ++i) {
            uint8_t text[256] = {};
            GetArrayElementText(array, i, text, kLongestItemText);
            // Items beyond the end of the reference array get their own position: three texts with
            // references 10 and 20 give items 10, 20 and 3.
            const int32_t reference = withReferences && size_t(i) <= references.size() ? references[size_t(i - 1)] : i;
            const Handle item = HListNewItem(target, text, uint32_t(reference));
            if (item == 0) break;
            HListItem fields = ReadHListItem(item);
            fields.textEditable = 1;
            WriteHListItem(item, fields);
            HListAppendToTop(target, item);
        }
    }
    SetOK(true);
    // Only the named form has a store to fail. OK is then taken back, and the temporary list is
    // deleted either way.
    if (temporary) {
        if (!StoreAsChoiceList(temporary, name)) SetOK(false);
        DeleteHList(temporary);
    }
}

void ListToArrayCommand(CommandCall& call) {
    const LangValue* first = CommandArgument(call, 1);
    const LangValue* textsArgument = CommandArgument(call, 2);
    if (!first || !textsArgument || !IsVariableDesignator(*textsArgument)) return;
    HListRecord* source = nullptr;
    HListRecord* temporary = nullptr;
    int16_t loadError = 0;
    if (IsNumberArgument(*first)) {
        // A number that names no live list leaves the source null. No error is raised, and the
        // arrays come out empty.
        source = HListFromReference(GetValueAsLong(*first));
    } else {
        int16_t id = 0;
        temporary = ListOfChoiceList(TextArgument(call, 1, kChoiceListNameCut), loadError, id);
        source = temporary;
    }
    std::vector<int32_t> references;
    {
        VariableArgument texts(*textsArgument);
        LangValue& array = texts.Value();
        const uint8_t kind = array.Kind();
        // With compiled code loaded the variable must already be a text or string array; another
        // kind is refused before its value is touched. The temporary list must be deleted on this
        // way out too.
        if (CompiledCodeLoaded() && kind != kKindTextArray && kind != kKindStringArray) {
            RaiseBodyError(kErrWrongArray);
            if (temporary) DeleteHList(temporary);
            return;
        }
        // The element size is read before the value is cleared, since the new string array has to
        // be made with the same size.
        const int16_t elementSize = kind == kKindStringArray ? int16_t(array.I16(kOffStringCapacity)) : 0;
        ClearValue(array);
        const bool made = kind == kKindStringArray && elementSize > 0 ? NewStringArrayValue(array, elementSize)
                                                                     : NewTextArrayValue(array);
        // Only the top level is copied; sub-lists are not entered.
        for (Handle item = source ? source->firstItem : 0; made && item != 0; item = ReadHListItem(item).next) {
            uint8_t text[256];
            GetHListItemText(item, text);
            if (!AppendTextToArray(array, text)) break;
            // A reference is added only after its text went in, so both arrays end with the same
            // length.
            references.push_back(int32_t(ReadHListItem(item).reference));
        }
        texts.Write();
    }
    if (Has(call, 3)) SetLongArrayArgument(call, 3, references);
    if (temporary) DeleteHList(temporary);
    // The load error is reported last, when the arrays are written and the temporary list is gone.
    // The arrays are then empty, because a failed load clears the list.
    if (loadError != 0) ReportActionError(kActionLoadChoiceList, loadError);
}

void SaveListCommand(CommandCall& call) {
    HListRecord* list = ListArgument(call, 1);
    if (!list) return;
    // The name is cut to 30 characters before it is looked up or used for a new list.
    StoreAsChoiceList(list, TextArgument(call, 2, kChoiceListNameCut));
}

void SetListItemCommand(CommandCall& call) {
    HListRecord* list = ListArgument(call, 1);
    if (!list) return;
    const Handle item = DesignatedItem(call, list, 2);
    if (item == 0) return;
    uint8_t text[256];
    PascalOf(TextArgument(call, 3, kLongestItemText), text);
    HListSetItemText(list, item, text);
    // The fields are read after the text is set. WriteHListItem puts back the whole copy, so one
    // taken earlier could undo what setting the text changed.
    HListItem fields = ReadHListItem(item);
    fields.reference = uint32_t(Long(call, 4));
    WriteHListItem(item, fields);
    // With four arguments the sub-list is left alone. A fifth of 0 detaches it, a live list takes
    // its place, and a number that names no live list changes nothing.
    if (call.argumentCount > 4) {
        HListMarkDirty(list);
        const int32_t sub = Long(call, 5);
        if (sub == 0) {
            HListDetachSubList(list, item);
        } else if (HListRecord* attached = HListFromReference(sub)) {
            // When the list given is already this item's sub-list, it is not attached again; only
            // its expanded state is set.
            if (attached == HListSubList(item))
                HListSetItemExpanded(list, item, Boolean(call, 6));
            else
                HListAttachSubList(list, item, attached, Boolean(call, 6));
        }
    }
    HListMarkDirty(list);
}

void SetListItemPropertiesCommand(CommandCall& call) {
    HListRecord* list = ListArgument(call, 1);
    if (!list) return;
    const Handle item = DesignatedItem(call, list, 2);
    if (item == 0) return;
    HListItem fields = ReadHListItem(item);
    fields.textEditable = Boolean(call, 3) ? 1 : 0;
    // Only the low byte of the number is kept, so 257 is stored as 1.
    fields.style = uint8_t(Long(call, 4));
    fields.value = uint32_t(Long(call, 5));
    WriteHListItem(item, fields);
    // The icon is set after the fields are written, as writing the copy afterwards could put the
    // old state back. Without a sixth argument the icon stays as it is.
    if (call.argumentCount >= 6) HListSetItemIcon(item, Long(call, 6));
    HListMarkDirty(list);
}

void GetListItemPropertiesCommand(CommandCall& call) {
    HListRecord* list = ListArgument(call, 1);
    if (!list) return;
    const Handle item = DesignatedItem(call, list, 2);
    if (item == 0) return;
    const HListItem fields = ReadHListItem(item);
    // The third argument is written without a test, while the later ones are filled only when
    // passed.
    SetOutputArgumentToBoolean(call, 3, fields.textEditable ? 1 : 0);
    if (Has(call, 4)) SetOutputArgumentToLong(call, 4, fields.style);
    if (Has(call, 5)) SetOutputArgumentToLong(call, 5, int32_t(fields.value));
    if (Has(call, 6)) SetOutputArgumentToLong(call, 6, HListGetItemIcon(item));
}

void SetListPropertiesCommand(CommandCall& call) {
    HListRecord* list = ListArgument(call, 1);
    if (!list) return;
    // 1 and 2 choose between the two appearances, stored as 1 and 0. A 0 changes nothing, and any
    // other number only marks the appearance as set.
    const int32_t appearance = Long(call, 2);
    if (appearance != 0) list->appearanceSet = 1;
    if (appearance == 1) list->appearance = 1;
    if (appearance == 2) list->appearance = 0;
    // With no third argument the value follows the appearance, so this must come after the lines
    // above: appearance 1 gives 140, appearance 2 gives 138. A third argument of 0 keeps the
    // present value.
    if (call.argumentCount < 3)
        list->listValue = list->appearance ? kListValueWithAppearance : kListValueWithoutAppearance;
    else if (const int32_t value = Long(call, 3); value != 0)
        list->listValue = value;
    if (Has(call, 4)) {
        const int16_t value = int16_t(Long(call, 4));
        // The comparison has to come before the assignment, or the change would go unnoticed.
        if (value != list->listShortValue) list->listShortValueChanged = 1;
        list->listShortValue = value;
    }
    // The field is kept inverted: passing true stores 0. GetListPropertiesCommand inverts it
    // again, so the language reads back what it set.
    if (Has(call, 5)) list->listBooleanInverted = Boolean(call, 5) ? 0 : 1;
    if (Has(call, 6)) {
        list->multiSelectByte = uint8_t(Long(call, 6));
        // The permission follows from the byte and is set with it, so the two cannot disagree
        // after this command.
        list->multiSelectAllowed = list->multiSelectByte != 0 ? 1 : 0;
    }
    if (Has(call, 7)) list->extraByte = uint8_t(Long(call, 7));
}

void GetListPropertiesCommand(CommandCall& call) {
    HListRecord* list = ListArgument(call, 1);
    if (!list) return;
    // The stored 1 and 0 go back to the 1 and 2 that SetListPropertiesCommand takes.
    SetOutputArgumentToLong(call, 2, list->appearance ? 1 : 2);
    if (Has(call, 3)) SetOutputArgumentToLong(call, 3, list->listValue);
    if (Has(call, 4)) SetOutputArgumentToLong(call, 4, list->listShortValue);
    if (Has(call, 5)) SetOutputArgumentToBoolean(call, 5, list->listBooleanInverted ? 0 : 1);
    if (Has(call, 6)) SetOutputArgumentToLong(call, 6, list->multiSelectByte);
    if (Has(call, 7)) SetOutputArgumentToLong(call, 7, list->extraByte);
}

void RedrawListCommand(CommandCall& call) {
    HListRecord* list = ListArgument(call, 1);
    if (!list) return;
    // The flag passed on is true unless the second argument is the "less than" operator.
    const bool keep = !(Has(call, 2) && OperatorCodeOf(*CommandArgument(call, 2)) == kOperatorLess);
    HListRefresh(list, keep);
}

void ListItemPositionCommand(CommandCall& call) {
    HListRecord* list = ListArgument(call, 1);
    if (!list) {
        ReturnShort(call, 0);
        return;
    }
    HListUpdate(list);
    // The argument is looked up purely as a reference, so "*" and 0 have none of the special
    // meanings DesignatedItem gives them. An unknown reference gives 0.
    const Handle item = HListFindItem(list, uint32_t(Long(call, 2)));
    if (item == 0) {
        ReturnShort(call, 0);
        return;
    }
    int32_t row = HListRowOf(list, item);
    if (row == 0) {
        // Shown once its parents are expanded; the selection goes back.
        const Handle current = HListGetCurrentItem(list);
        HListSelectItem(list, item);
        row = HListRowOf(list, item);
        HListSelectItem(list, current);
    }
    ReturnShort(call, row);
}

void SelectListItemsCommand(CommandCall& call) {
    HListRecord* list = ListArgument(call, 1);
    if (!list) return;
    HListUpdate(list);
    const auto select = [&](Handle item) {
        HListSelectItem(list, item);
        // An item with hidden children is also opened, and the list is updated at once so that the
        // next selection works on current rows.
        if (HListChildren(item) != 0 && !HListIsItemExpanded(item)) {
            HListSetItemExpanded(list, item, true);
            HListUpdate(list);
        }
    };
    if (const Handle item = HListFindItem(list, uint32_t(Long(call, 2)))) select(item);
    std::vector<int32_t> references;
    if (Has(call, 3)) {
        if (HListAllowsMultiSelect(list) && LongArrayArgument(call, 3, references)) {
            // Multiple selection is switched off while the items are selected one at a time, and
            // on again before they are marked. The marks come last, in a pass of their own, so the
            // selecting steps cannot disturb them.
            HListSetMultiSelect(list, false);
            HListClearSelection(list);
            std::vector<Handle> chosen;
            for (const int32_t reference : references)
                if (const Handle item = HListFindItem(list, uint32_t(reference))) {
                    select(item);
                    // References that are not in the list are skipped, so only found items are
                    // marked.
                    chosen.push_back(item);
                }
            HListSetMultiSelect(list, true);
            for (const Handle item : chosen) HListMarkSelected(item, true);
        }
    } else if (HListAllowsMultiSelect(list)) {
        // A call without the third argument returns a list that allows several rows to a single
        // selection.
        HListSetMultiSelect(list, false);
    }
}

void ListItemParentCommand(CommandCall& call) {
    HListRecord* list = ListArgument(call, 1);
    if (!list) {
        ReturnShort(call, 0);
        return;
    }
    const Handle item = DesignatedItem(call, list, 2);
    const Handle parent = item ? HListParentOf(list, item) : Handle(0);
    // 0 stands both for an item at the top level and for an item that was not found.
    ReturnShort(call, parent ? int32_t(ReadHListItem(parent).reference) : 0);
}

void ListToBlobCommand(CommandCall& call) {
    // Unlike most commands here, a number that names no live list ends the call quietly, without
    // error 68.
    HListRecord* list = Has(call, 1) ? HListFromReference(Long(call, 1)) : nullptr;
    if (!list) return;
    BufferTempRec writer{};
    BufferTempInit(&writer, 0, false);
    // The tag goes first, so a reader can recognise the data and tell the byte order it was
    // written in. The header and items follow as in a stored choice list.
    BufferTempPutLong(&writer, kListInBlobTag);
    uint16_t error = lists::WriteChoiceListHeader(&writer, list);
    if (error == 0) error = lists::WriteChoiceListItems(&writer, list);
    if (error == 0) {
        const uint8_t* data = BufferTempLock(&writer);
        const int32_t length = BufferTempGetLength(&writer);
        if (data) {
            // The bytes are copied out of the buffer, which is disposed of below whether or not
            // the writing worked.
            const std::vector<uint8_t> bytes(data, data + length);
            WriteBytesToBlobArgument(call, bytes);
        }
    } else {
        ReportActionError(kActionWriteBlob, int16_t(error));
    }
    BufferTempDispose(&writer);
}

void BlobToListCommand(CommandCall& call) {
    // The result is set to 0 at the start, so the returns below need not set it.
    ReturnLongResult(call, 0);
    std::vector<uint8_t> bytes;
    if (!ReadBlobArgument(call, 1, bytes)) return;
    int32_t offset = 0;
    // The offset is used only when it comes in a variable, because the position after the list is
    // written back to it. With any other argument the reading starts at 0.
    const bool atOffset = Has(call, 2) && IsVariableDesignator(*CommandArgument(call, 2));
    if (atOffset) GetOutputArgumentAsLong(call, 2, offset);
    if (offset < 0 || int64_t(offset) > int64_t(bytes.size()) + 10) return;
    // An offset leaving fewer than the tag's four bytes reads no tag.
    if (int64_t(offset) + 4 > int64_t(bytes.size())) return;
    const Handle block = mac::NewHandle(int32_t(bytes.size()));
    if (block == 0) return;
    std::memcpy(mac::HandleData(block), bytes.data(), bytes.size());
    BufferTempRec reader{};
    BufferTempInitOnHandleAt(&reader, 0, block, offset);
    uint16_t error = 0;
    const uint32_t tag = BufferTempGetLong(&reader, &error);
    HListRecord* list = nullptr;
    // The tag read as 0x534C4C42 is the same tag in the other byte order, and the rest of the data
    // is then read swapped.
    if (error == 0 && (tag == kListInBlobTag || tag == __builtin_bswap32(kListInBlobTag))) {
        BufferTempSetSwap(&reader, tag == kListInBlobTag ? 0 : 1);
        list = NewHList(kLongestItemText);
        if (list) {
            error = lists::ReadChoiceListHeader(&reader, list, true);
            if (error == 0) error = lists::ReadChoiceListItems(&reader, list);
            if (error != 0) {
                // A list that could not be read to its end is deleted, so the language never gets
                // a reference to a partly read one.
                DeleteHList(list);
                list = nullptr;
            }
        }
    }
    // The position is taken before the block the reader stands on is disposed of.
    const int32_t end = BufferTempGetReadPos(&reader);
    mac::DisposeHandle(block);
    if (!list) return;
    // The variable moves on to the byte after the list, so lists written one after another can be
    // read by repeated calls. On a failure it keeps its value.
    if (atOffset) SetOutputArgumentToLong(call, 2, end);
    ReturnLongResult(call, int32_t(HListReference(list)));
    SetOK(true);
}

std::span<const CommandBodyEntry> ListCommandBodies() {
    // The table is static, so the span returned stays valid after the call.
    static constexpr CommandBodyEntry kBodies[] = {
        {287, ArrayToListCommand},         {288, ListToArrayCommand},
        {375, NewListCommand},             {376, AppendToListCommand},
        {377, ClearListCommand},           {378, GetListItemCommand},
        {379, SelectedListItemsCommand},   {380, CountListItemsCommand},
        {381, SelectListRowsCommand},      {382, UpdateListVariableCommand},
        {383, LoadListCommand},            {384, SaveListCommand},
        {385, SetListItemCommand},         {386, SetListItemPropertiesCommand},
        {387, SetListPropertiesCommand},   {391, RedrawListCommand},
        {556, ListToBlobCommand},          {557, BlobToListCommand},
        {624, DeleteFromListCommand},      {625, InsertInListCommand},
        {626, CopyListCommand},            {629, ListItemPositionCommand},
        {630, SelectListItemsCommand},     {631, GetListItemPropertiesCommand},
        {632, GetListPropertiesCommand},   {633, ListItemParentCommand},
    };
    return kBodies;
}

}  // namespace lang
