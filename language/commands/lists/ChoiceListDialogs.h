// The two dialogs of the structure's choice lists: "GetEnumList", in which
// a value is chosen from a stored list, and "ModifyEnumList", the editor in
// which the list is changed and saved. Both show the list through the
// dialog variable "MyEnumList" (the list's reference) with the list's name
// in "mess0". Without anyone to answer, a dialog ends cancelled: the value
// is empty and the answer false.
#pragma once

#include <cstdint>
#include <string>

namespace lists {

// The longest value a dialog hands back.
inline constexpr size_t kChoiceValueLength = 80;

// Names the forms bind.
inline constexpr const char* kChooseForm = "GetEnumList";
inline constexpr const char* kEditorForm = "ModifyEnumList";
inline constexpr const char* kListVariable = "MyEnumList";
inline constexpr const char* kListObject = "EnumList";
inline constexpr const char* kNameVariable = "mess0";
inline constexpr const char* kModifyButton = "bModify";
inline constexpr const char* kInsertButton = "bInsert";
inline constexpr const char* kAppendButton = "bAppend";
inline constexpr const char* kSortButton = "bSort";
inline constexpr const char* kDeleteButton = "bDelete";

// Chooses a value from the stored list of that id: true with the text of
// the item chosen; false with an empty value when cancelled or when there
// is no such list. "bModify" is enabled only for a modifiable list; when it
// ends the dialog, the editor runs and its answer and value are returned.
bool ChooseFromChoiceList(int16_t id, std::string* value);

// Edits the stored list of that id (*id becomes -1, the value empty and
// the answer false when there is none): true unless cancelled, the list
// then saved; the value is the text of the item current at the end. An
// empty list is shown with one empty item. While it is open the list is
// marked as in the editor.
bool EditChoiceList(int16_t* id, std::string* value);

}  // namespace lists
