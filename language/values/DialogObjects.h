// The objects of a form dialog changed from outside the form: shown or
// hidden, enterable, titles, formats, bounds and entry filters, rectangles,
// the drag-and-drop and last-object records of the entry context, the text
// being typed, and the hierarchical lists that dialog variables hold.
// Objects are chosen by variable name (active objects showing it) or by
// object name, on every page; a missing object changes nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "language/values/FormDialogs.h"

namespace lang {

// rect: top, left, bottom, right; all 0 when no object matches.
void GetDialogVariableRect(FormDialogContext* dialog, const uint8_t* name, int16_t* rect);
void GetDialogObjectRect(FormDialogContext* dialog, const uint8_t* name, int16_t* rect);
void SetDialogObjectRect(FormDialogContext* dialog, const uint8_t* name, const int16_t* rect);
void SetDialogEnterable(FormDialogContext* dialog, const uint8_t* name, bool enterable);
void SetDialogDisplayFormat(FormDialogContext* dialog, const uint8_t* name, const uint8_t* format);
void ShowHideDialogVariable(FormDialogContext* dialog, const uint8_t* name, bool visible);
void ShowDialogObjects(FormDialogContext* dialog, const uint8_t* name, bool visible);
void UpdateDialogObjectTitle(FormDialogContext* dialog, const uint8_t* name);
void SetDialogObjectTitle(FormDialogContext* dialog, const uint8_t* name, bool byVariable, const uint8_t* title);
void SetDialogThreeStates(FormDialogContext* dialog, const uint8_t* name, bool threeStates);
void SetDialogObjectParameters(FormDialogContext* dialog, const uint8_t* name, int16_t first, int16_t second);
void SetDialogMinMax(FormDialogContext* dialog, const uint8_t* name, const DialogBound& bound, bool isMinimum);
void SetDialogEntryFilter(FormDialogContext* dialog, const uint8_t* name, const uint8_t* filter);
// The last match wins; false when none.
bool GetDialogObjectFont(FormDialogContext* dialog, const uint8_t* name, uint8_t* style, int16_t* font, int16_t* size,
                         uint8_t* attribute);
void SetDialogPageDisabled(FormDialogContext* dialog, int16_t page, bool disabled);
void HighlightDialogText(FormDialogContext* dialog, int16_t start, int16_t end);
// out: 32 bytes.
void GetDialogLastObject(FormDialogContext* dialog, uint8_t* out);
DialogDragInfo GetDialogDragInfo(FormDialogContext* dialog);
// A new handle sized to the text, or 0 when nothing is being typed.
Handle GetDialogCurrentText(FormDialogContext* dialog);
void SetDialogIdleRate(FormDialogContext* dialog, uint32_t ticks, uint32_t timeBase);
void RefreshDialogListBoxes(FormDialogContext* dialog, int32_t argument);
// The plug-in area object showing the variable, null when none.
DialogObject* FindDialogArea(FormDialogContext* dialog, const uint8_t* name);

// ---- Hierarchical lists ----

struct DialogHListItem {
    int32_t reference = 0;
    int16_t parameter = 0;
    uint8_t text[81] = {};  // Pascal, at most 80 characters
    bool selected = false;
    uint32_t sublist = 0;  // a list of this item's children, 0 when none
};

struct DialogHList {
    bool multiple = false;
    std::vector<DialogHListItem> items;
    int32_t selected = 0;  // 1-based, 0 when none
    uint32_t id = 0;
};

// A new empty list and its reference (0 when memory is out).
DialogHList* NewDialogHList();
DialogHList* DialogHListFromRef(uint32_t ref);
// Disposes of the list and its sublists.
void DisposeDialogHList(uint32_t ref);
// The list the long variable of that name refers to, null when none.
DialogHList* DialogVariableHList(FormDialogContext* dialog, const uint8_t* name);
bool GetDialogHListSelection(FormDialogContext* dialog, const uint8_t* name, int32_t* reference, int16_t* parameter,
                             uint8_t* text);
bool CountDialogHListSelection(FormDialogContext* dialog, const uint8_t* name, int32_t* count);
// texts: consecutive 81-byte Pascal strings; any output may be null.
int32_t GetDialogHListSelections(FormDialogContext* dialog, const uint8_t* name, int32_t* references,
                                 int16_t* parameters, uint8_t* texts);

// Frees every list left.
void ResetDialogHLists();

}  // namespace lang
