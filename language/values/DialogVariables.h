// The variables of a form dialog read and written by name from outside the
// form: typed scalars (through an entry of the dialog, so the dialog's table
// is the process table meanwhile), whole values, the enabled state, array
// elements and arrays filled from resources, the structure's names or a
// text (directly on the dialog's table). Names are Pascal strings of at
// most 31 characters; unknown variables read as undefined.
#pragma once

#include <cstdint>

#include "engine/core/DateTimeText.h"
#include "language/values/FormDialogs.h"

namespace lang {

// ---- Whole values (direct access) ----
void GetDialogVariableValue(FormDialogContext* dialog, const uint8_t* name, LangValue* value);
void SetDialogVariableValue(FormDialogContext* dialog, const uint8_t* name, LangValue* value, bool clearOld);
// name: Pascal; other: zero-terminated.
bool IsVariableName(const uint8_t* name, const char* other);
void SetDialogVariableEnabled(FormDialogContext* dialog, const uint8_t* name, bool enabled);
bool IsDialogVariableEnabled(FormDialogContext* dialog, const uint8_t* name);

// ---- Scalars (entered access) ----
int32_t GetDialogLongVariable(FormDialogContext* dialog, const uint8_t* name);
void SetDialogLongVariable(FormDialogContext* dialog, const uint8_t* name, int32_t number);
double GetDialogRealVariable(FormDialogContext* dialog, const uint8_t* name);
void SetDialogRealVariable(FormDialogContext* dialog, const uint8_t* name, double number);
DateRecord GetDialogDateVariable(FormDialogContext* dialog, const uint8_t* name);
void SetDialogDateVariable(FormDialogContext* dialog, const uint8_t* name, const DateRecord& date);
int32_t GetDialogTimeVariable(FormDialogContext* dialog, const uint8_t* name);
void SetDialogTimeVariable(FormDialogContext* dialog, const uint8_t* name, int32_t seconds);
// out: 256 bytes.
void GetDialogTextVariable(FormDialogContext* dialog, const uint8_t* name, uint8_t* out);
void SetDialogTextVariable(FormDialogContext* dialog, const uint8_t* name, const uint8_t* text);
// A new handle sized to the characters, or 0; the caller owns it.
Handle GetDialogTextHandle(FormDialogContext* dialog, const uint8_t* name);
// The variable takes over the handle (0: an empty text).
void SetDialogTextHandle(FormDialogContext* dialog, const uint8_t* name, Handle text);
void SetDialogPictureVariable(FormDialogContext* dialog, const uint8_t* name, Handle picture);

// ---- Arrays (direct access) ----
// kind 14 to 22; elementSize for string arrays, length byte included.
void NewDialogArray(FormDialogContext* dialog, const uint8_t* name, uint8_t kind, int16_t elementSize);
// Index 0..count replaces that element; any other appends.
void SetDialogArrayText(FormDialogContext* dialog, const uint8_t* name, int16_t index, const uint8_t* text);
void SetDialogArrayTextHandle(FormDialogContext* dialog, const uint8_t* name, int16_t index, Handle text);
void SetDialogArrayReal(FormDialogContext* dialog, const uint8_t* name, int16_t index, double number);
void SetDialogArrayLong(FormDialogContext* dialog, const uint8_t* name, int16_t index, int32_t number);
void SetDialogArrayDate(FormDialogContext* dialog, const uint8_t* name, int16_t index, const DateRecord& date);
void SetDialogArrayBoolean(FormDialogContext* dialog, const uint8_t* name, int16_t index, bool on);
void SetDialogArrayPicture(FormDialogContext* dialog, const uint8_t* name, int16_t index, Handle picture);
// ids: count 16-bit picture resource ids.
void AppendDialogArrayPictures(FormDialogContext* dialog, const uint8_t* name, int16_t count, const int16_t* ids);
void DeleteDialogArrayElements(FormDialogContext* dialog, const uint8_t* name, int32_t from, int32_t count);
void SortDialogArray(FormDialogContext* dialog, const uint8_t* name, uint8_t direction);
// name: at most 30 characters (the "#" is added). True when area data was
// stored in the plug-in area that shows the variable.
bool SetDialogAreaHandler(FormDialogContext* dialog, const uint8_t* name, int32_t number, uint32_t areaData);

// ---- Fillers: a new text array written over the variable ----
void FillDialogArrayFromStringList(FormDialogContext* dialog, const uint8_t* name, int16_t listId);
void FillDialogArrayFromTextList(FormDialogContext* dialog, const uint8_t* name, int16_t resourceId);
// Nothing is written when there is no such menu.
void FillDialogArrayFromMenu(FormDialogContext* dialog, const uint8_t* name, int16_t menuId);
// The structure's names, through the installed lists (none: no tables).
void FillDialogArrayFromTables(FormDialogContext* dialog, const uint8_t* name, bool visibleOnly, bool virtualOrder);
void FillDialogArrayFromFields(FormDialogContext* dialog, const uint8_t* name, int16_t table, bool visibleOnly,
                               const char* acceptedTypes, bool virtualOrder);
void FillDialogArrayFromText(FormDialogContext* dialog, const uint8_t* name, Handle text, int32_t mode);

// The structure's table and field names as the fillers see them; the
// structure layer installs them once a database is open.
struct DialogStructureLists {
    // A virtual structure is defined.
    bool (*virtualStructure)() = nullptr;
    // Table names in order (virtual order when asked); false when none.
    int16_t (*tableCount)(bool virtualOrder) = nullptr;
    void (*tableName)(int16_t position, bool virtualOrder, uint8_t* out) = nullptr;
    bool (*tableVisible)(int16_t position, bool virtualOrder) = nullptr;
    int16_t (*fieldCount)(int16_t table, bool virtualOrder) = nullptr;
    // The field's name and type character; false when it is to be left out.
    bool (*field)(int16_t table, int16_t position, bool visibleOnly, bool virtualOrder, uint8_t* name,
                  char* type) = nullptr;
};
void SetDialogStructureLists(const DialogStructureLists& lists);
const DialogStructureLists& GetDialogStructureLists();

// The elements of a text cut as FillDialogArrayFromText does, into a new
// text array value; false (the array cleared by the caller) when memory ran
// out. A filler that runs out of memory leaves the variable as it was.
bool CutTextIntoArray(const uint8_t* text, int32_t length, int32_t mode, LangValue& array);

}  // namespace lang
