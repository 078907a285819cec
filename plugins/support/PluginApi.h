// The plug-in support library as a plug-in author sees it: the entry the
// engine calls, and the PA_ functions through which a plug-in reads its
// parameters, answers its result, serves its areas and reaches the engine
// with numbered requests. Include this one header and link libq7plugin.a.
//
// The plug-in supplies PluginMain; the library exports QSevenPack, which
// keeps the engine's callback at an initialise call and hands every call to
// PluginMain. Each PA_ function that sends a request stores the request's
// error word, read with PA_GetLastError.
//
// Handles are the engine's 32-bit handle ids. Strings the plug-in gives or
// takes are zero-terminated or length-prefixed, in the Mac or the ANSI
// (Windows-1252) set, as the two switches say; texts follow the set switch.
#pragma once

#include <cstdint>

#include "plugins/support/PluginTypes.h"

using PA_Handle = q7plugin::EngineHandle;
using PA_Variable = q7plugin::PA_Variable;
using PA_PointerRecord = q7plugin::PA_PointerRecord;
using PA_DragAndDropInfo = q7plugin::PA_DragAndDropInfo;
using PA_PluginProperties = q7plugin::PA_PluginProperties;
using PA_PluginParameters = q7plugin::PluginBlock*;

struct PA_Rect {
    int16_t top, left, bottom, right;
};
static_assert(sizeof(PA_Rect) == 8);

// The 6-byte information kept after a picture's bytes.
#pragma pack(push, 2)
struct PA_PictureInfo {
    uint32_t first;
    uint16_t second;
};
#pragma pack(pop)
static_assert(sizeof(PA_PictureInfo) == 6);

// String kinds and character sets of the switches.
inline constexpr int32_t kCString = 0, kPString = 1;
inline constexpr int32_t kMacCharSet = 0, kAnsiCharSet = 1;

// ---- entry and engine calls --------------------------------------------

// The entry the engine finds by name.
extern "C" void QSevenPack(int32_t selector, void* params, void** data, int32_t* result);
// Supplied by the plug-in: initialisation (-1, -200), teardown (-2), the
// other notices, and the plug-in's commands and area routines by number.
void PluginMain(int32_t selector, PA_PluginParameters params);

int32_t PA_GetLastError();

// ---- handles, strings and character sets -------------------------------

PA_Handle PA_NewHandle(int32_t size);
void PA_DisposeHandle(PA_Handle handle);
bool PA_SetHandleSize(PA_Handle handle, int32_t size);
int32_t PA_GetHandleSize(PA_Handle handle);
// The address of the handle's data while it stays locked; null for none.
char* PA_LockHandle(PA_Handle handle);
void PA_UnlockHandle(PA_Handle handle);
char PA_GetHandleState(PA_Handle handle);
void PA_SetHandleState(PA_Handle handle, char state);
void PA_MoveBlock(const void* source, void* destination, int32_t length);

void PA_UseMacCharacters();
void PA_UseAnsiCharacters();
int32_t PA_GetUserCharSet();
void PA_UsePStrings();
void PA_UseCStrings();
int32_t PA_GetUserStringKind();
void PA_ReturnNullTerminatedText(char flag);
char PA_IsReturningNullTerminatedText();

// One string from one kind and set into another buffer; the destination
// receives at most 255 characters and its length byte or terminator.
void PA_ConvertStrings(const char* source, int32_t sourceKind, int32_t sourceCharSet, char* destination,
                       int32_t destinationKind, int32_t destinationCharSet);

// ---- command parameters and results ------------------------------------

int16_t PA_GetShortParameter(PA_PluginParameters params, int16_t index);
int32_t PA_GetLongParameter(PA_PluginParameters params, int16_t index);
double PA_GetDoubleParameter(PA_PluginParameters params, int16_t index);
int32_t PA_GetTimeParameter(PA_PluginParameters params, int16_t index);
void PA_GetDateParameter(PA_PluginParameters params, int16_t index, int16_t* day, int16_t* month, int16_t* year);
// The string into buffer (256 bytes hold any), in the plug-in's form.
void PA_GetStringParameter(PA_PluginParameters params, int16_t index, char* buffer);
// The text's bytes into buffer; a null buffer asks for the count only.
int32_t PA_GetTextParameter(PA_PluginParameters params, int16_t index, char* buffer);
PA_Handle PA_GetBlobHandleParameter(PA_PluginParameters params, int16_t index);
int32_t PA_GetBlobParameter(PA_PluginParameters params, int16_t index, void* buffer);
int32_t PA_GetPictureParameter(PA_PluginParameters params, int16_t index, void* buffer, PA_PictureInfo* info);
PA_Handle PA_GetPictureHandleParameter(PA_PluginParameters params, int16_t index, PA_PictureInfo* info);
PA_Variable PA_GetVariableParameter(PA_PluginParameters params, int16_t index);
PA_PointerRecord* PA_GetPointerParameter(PA_PluginParameters params, int16_t index);

void PA_SetShortParameter(PA_PluginParameters params, int16_t index, int16_t value);
void PA_SetLongParameter(PA_PluginParameters params, int16_t index, int32_t value);
void PA_SetDoubleParameter(PA_PluginParameters params, int16_t index, double value);
void PA_SetTimeParameter(PA_PluginParameters params, int16_t index, int32_t seconds);
void PA_SetDateParameter(PA_PluginParameters params, int16_t index, int16_t day, int16_t month, int16_t year);
void PA_SetStringParameter(PA_PluginParameters params, int16_t index, const char* string);
void PA_SetTextParameter(PA_PluginParameters params, int16_t index, const char* text, int32_t length);
void PA_SetBlobHandleParameter(PA_PluginParameters params, int16_t index, PA_Handle handle);
void PA_SetBlobParameter(PA_PluginParameters params, int16_t index, const void* bytes, int32_t length);
void PA_SetPictureParameter(PA_PluginParameters params, int16_t index, const void* bytes, int32_t length,
                            PA_PictureInfo info);
void PA_SetPictureHandleParameter(PA_PluginParameters params, int16_t index, PA_Handle handle, PA_PictureInfo info);
void PA_SetVariableParameter(PA_PluginParameters params, int16_t index, PA_Variable variable, char clearFirst);

void PA_ReturnShort(PA_PluginParameters params, int16_t value);
void PA_ReturnLong(PA_PluginParameters params, int32_t value);
void PA_ReturnTime(PA_PluginParameters params, int32_t seconds);
// Declare a real result with the kind letter "8": its storage is a double.
void PA_ReturnDouble(PA_PluginParameters params, double value);
void PA_ReturnDate(PA_PluginParameters params, int16_t day, int16_t month, int16_t year);
void PA_ReturnString(PA_PluginParameters params, const char* string);
void PA_ReturnText(PA_PluginParameters params, const char* text, int32_t length);
void PA_ReturnBlobHandle(PA_PluginParameters params, PA_Handle handle);
void PA_ReturnBlob(PA_PluginParameters params, const void* bytes, int32_t length);
void PA_ReturnPicture(PA_PluginParameters params, const void* bytes, int32_t length, PA_PictureInfo info);
void PA_ReturnPictureHandle(PA_PluginParameters params, PA_Handle handle, PA_PictureInfo info);

// ---- plug-in area events -----------------------------------------------

enum PA_AreaEvent : int16_t {
    eAE_Idle = 0,
    eAE_MouseDown = 1,
    eAE_MouseUp = 2,
    eAE_KeyDown = 3,
    eAE_AutoKey = 5,
    eAE_Update = 6,
    eAE_Init = 16,
    eAE_Deinit = 17,
    eAE_Cursor = 18,
    eAE_IsFocusable = 20,
    eAE_Select = 21,
    eAE_Deselect = 22,
    eAE_DesignUpdate = 26,
    eAE_MouseWheel = 39,
    eAE_PageChange = 71,
    eAE_AllowRedraw = 72,
    eAE_AllowDrop = 80,
    eAE_DragOver = 81,
    eAE_Drop = 82,
    eAE_WebPublish = 128,
    eAE_WebPublishPicture = 129,
    eAE_WebDisposeData = 130,
    eAE_EngineMouse = 131,
    eAE_EditAdvancedProperties = 600,
    eAE_DisposeAdvancedProperties = 601,
    eAE_PropertiesRead = 602,
    eAE_AdvancedPropertiesEditable = 603,
    eAE_MenuIcon = 604,
};

int16_t PA_GetAreaEvent(PA_PluginParameters params);
PA_Rect PA_GetAreaRect(PA_PluginParameters params);
void PA_GetAreaName(PA_PluginParameters params, char* buffer);
int32_t PA_GetAreaReference(PA_PluginParameters params);
void PA_SetAreaReference(PA_PluginParameters params, int32_t value);
void PA_GetClick(PA_PluginParameters params, int16_t* x, int16_t* y);
int16_t PA_GetMouseWheelIncrement(PA_PluginParameters params);
bool PA_IsActivated(PA_PluginParameters params);
bool PA_IsDeActivated(PA_PluginParameters params);
void PA_GetPageChange(PA_PluginParameters params, int16_t* a, int16_t* b);
void PA_GetPluginProperties(PA_PluginParameters params, PA_PluginProperties* properties);
int32_t PA_GetAdvancedPropertiesToDispose(PA_PluginParameters params);
void PA_GetAdvancedProperties(const PA_PluginProperties* properties, int32_t* value, int32_t* size);
PA_DragAndDropInfo PA_GetDragAndDropInfo(PA_PluginParameters params);
void PA_GetDragPositions(PA_PluginParameters params, PA_Rect* rectangle, int16_t* x, int16_t* y);
int32_t PA_GetDragAndDropKind(PA_DragAndDropInfo information);
void PA_GetDragAndDropTableField(PA_DragAndDropInfo information, int16_t* table, int16_t* field);
PA_Variable PA_GetDragAndDropVariable(PA_DragAndDropInfo information, int32_t* index);
int32_t PA_GetWebDataToDispose(PA_PluginParameters params);

void PA_DontTakeEvent(PA_PluginParameters params);
void PA_CallPluginAreaMethod(PA_PluginParameters params);
void PA_GotoNextField(PA_PluginParameters params);
void PA_GotoPreviousField(PA_PluginParameters params);
void PA_SetAreaFocusable(PA_PluginParameters params, bool focusable);
void PA_AcceptSelect(PA_PluginParameters params, bool accept);
void PA_AcceptDeselect(PA_PluginParameters params, bool accept);
void PA_CustomizeDesignMode(PA_PluginParameters params);
void PA_SetAdvancedProperties(PA_PluginParameters params, int32_t value, int32_t size);
void PA_SetAdvancedPropertiesEditable(PA_PluginParameters params, bool editable);
void PA_SetMenuIcon(PA_PluginParameters params, int16_t icon);
void PA_AllowDrop(PA_PluginParameters params, bool allow);
void PA_CustomizeDragOver(PA_PluginParameters params);
void PA_RequestRedraw(PA_PluginParameters params);
void PA_PublishWebPicture(PA_PluginParameters params, bool asPicture);
void PA_SendHTML(PA_PluginParameters params, int32_t toDispose, int32_t data, int32_t length);
void PA_SendWebPicture(PA_PluginParameters params, int32_t toDispose, int32_t data, int32_t length, int16_t kind);

void PA_DragAndDrop(int16_t x, int16_t y, bool flag, PA_DragAndDropInfo information);
int32_t PA_GetUpdateHDC();
void PA_SetPluginAreaClipMode(int32_t reference, char flag);
void PA_GotoArea(const char* name);
void PA_DialQ7SetAreaHandler(int32_t dialog, const char* objectName, int32_t value, int32_t handler);
void PA_DialQ7RedrawExternalArea(int32_t dialog, const char* objectName);
void PA_DialQ7GetDragInfo(int32_t dialog, char* sourceName, int16_t* a, int16_t* b, int32_t* c, char* targetName,
                          int16_t* d, int16_t* e);

// ---- pictures ----------------------------------------------------------

int32_t PA_GetPictureField(int16_t table, int16_t field, void* buffer, PA_PictureInfo* info);
PA_Handle PA_GetPictureHandleField(int16_t table, int16_t field, PA_PictureInfo* info);
void PA_SetPictureField(int16_t table, int16_t field, const void* bytes, int32_t length, PA_PictureInfo info);
void PA_SetPictureHandleField(int16_t table, int16_t field, PA_Handle handle, PA_PictureInfo info);
PA_Handle PA_PictureToEMF(const void* bytes, int32_t length);
PA_Handle PA_PictureToGIF(const void* bytes, int32_t length);
PA_Handle PA_ConvertPicture(const void* bytes, int32_t length, uint32_t format);
int32_t PA_PictureEditor(const char* title, const void* bytes, int32_t length);
void PA_DialQ7SetPictureHandle(int32_t dialog, const char* object, PA_Handle handle, PA_PictureInfo info);
void PA_DialQ7SetArrayPictureHandle(int32_t dialog, const char* object, PA_Handle handle, PA_PictureInfo info,
                                    int32_t element);
void PA_DialQ7SetArrayPicture(int32_t dialog, const char* object, const void* bytes, int32_t length,
                              PA_PictureInfo info, int32_t element);
void PA_DialQ7NewArrayPicture(int32_t dialog, const char* object);
void PA_DialQ7SetArrayPictureFromResources(int32_t dialog, const char* object, int32_t a, int32_t b);

// ---- language variable records and arrays ------------------------------

int32_t PA_GetVariableKind(PA_Variable variable);
int32_t PA_GetLongintVariable(PA_Variable variable);
int32_t PA_GetTimeVariable(PA_Variable variable);
double PA_GetRealVariable(PA_Variable variable);
char PA_GetBooleanVariable(PA_Variable variable);
void PA_GetDateVariable(PA_Variable variable, int16_t* day, int16_t* month, int16_t* year);
int32_t PA_GetTextVariable(PA_Variable variable, char* buffer);
void PA_GetStringVariable(PA_Variable variable, char* buffer);
PA_Handle PA_GetBlobHandleVariable(PA_Variable variable);
int32_t PA_GetBlobVariable(PA_Variable variable, void* buffer);
int32_t PA_GetPictureVariable(PA_Variable variable, void* buffer, PA_PictureInfo* info);
PA_Handle PA_GetPictureHandleVariable(PA_Variable variable, PA_PictureInfo* info);

void PA_SetLongintVariable(PA_Variable* variable, int32_t value);
void PA_SetTimeVariable(PA_Variable* variable, int32_t seconds);
void PA_SetRealVariable(PA_Variable* variable, double value);
void PA_SetBooleanVariable(PA_Variable* variable, char value);
void PA_SetDateVariable(PA_Variable* variable, int16_t day, int16_t month, int16_t year);
void PA_SetStringVariable(PA_Variable* variable, const char* string);

int32_t PA_GetArrayNbElements(PA_Variable array);
int32_t PA_GetArrayCurrent(PA_Variable array);
void PA_SetArrayCurrent(PA_Variable* array, int16_t current);
int32_t PA_GetArrayStringSize(PA_Variable array);

int16_t PA_GetIntegerInArray(PA_Variable array, int32_t index);
void PA_SetIntegerInArray(PA_Variable array, int32_t index, int16_t value);
int32_t PA_GetLongintInArray(PA_Variable array, int32_t index);
void PA_SetLongintInArray(PA_Variable array, int32_t index, int32_t value);
double PA_GetRealInArray(PA_Variable array, int32_t index);
void PA_SetRealInArray(PA_Variable array, int32_t index, double value);
void PA_GetDateInArray(PA_Variable array, int32_t index, int16_t* day, int16_t* month, int16_t* year);
void PA_SetDateInArray(PA_Variable array, int32_t index, int16_t day, int16_t month, int16_t year);
char PA_GetBooleanInArray(PA_Variable array, int32_t index);
void PA_SetBooleanInArray(PA_Variable array, int32_t index, char value);
int32_t PA_GetTextInArray(PA_Variable array, int32_t index, char* buffer);
void PA_GetStringInArray(PA_Variable array, int32_t index, char* buffer);
void PA_SetStringInArray(PA_Variable array, int32_t index, const char* string);
int32_t PA_GetPictureInArray(PA_Variable array, int32_t index, void* buffer, PA_PictureInfo* info);
PA_Handle PA_GetPictureHandleInArray(PA_Variable array, int32_t index, PA_PictureInfo* info);
PA_PointerRecord PA_GetPointerInArray(PA_Variable array, int32_t index);
void PA_SetPointerInArray(PA_Variable array, int32_t index, PA_PointerRecord pointer);
PA_Variable PA_GetArrayInArray(PA_Variable array, int32_t index);

void PA_ClearVariable(PA_Variable* variable);

int32_t PA_GetPointerKind(const PA_PointerRecord* pointer);
void PA_GetPointerTableField(const PA_PointerRecord* pointer, int16_t* table, int16_t* field);
PA_PointerRecord* PA_GetPointer(const PA_PointerRecord* source, PA_PointerRecord* destination);
PA_Variable PA_GetPointerValue(const PA_PointerRecord* pointer);
void PA_SetPointerValue(const PA_PointerRecord* pointer, PA_Variable value);
int32_t PA_GetPointerValueKind(const PA_PointerRecord* pointer);
PA_Variable PA_GetPointerVariable(const PA_PointerRecord* pointer, int32_t* index);
void PA_SetPointerVariable(const PA_PointerRecord* pointer, PA_Variable value);

// ---- variables by name, creation and resizing --------------------------

// A copy of the variable's value, whose handles are the plug-in's to clear.
PA_Variable PA_GetVariable(const char* name);
// The variable takes a copy of the value; the record stays the plug-in's.
void PA_SetVariable(const char* name, PA_Variable variable, char clearFirst);
PA_Variable PA_CreateVariable(uint32_t kind, int16_t stringSize);
void PA_ResizeArray(PA_Variable* array, int32_t count);
void PA_SetTextVariable(PA_Variable* variable, const char* text, int32_t length);
void PA_SetBlobVariable(PA_Variable* variable, const void* bytes, int32_t length);
void PA_SetBlobHandleVariable(PA_Variable* variable, PA_Handle handle);
void PA_SetPictureVariable(PA_Variable* variable, const void* bytes, int32_t length, PA_PictureInfo info);
void PA_SetPictureHandleVariable(PA_Variable* variable, PA_Handle handle, PA_PictureInfo info);
void PA_SetTextInArray(PA_Variable array, int32_t index, const char* text, int32_t length);
void PA_SetPictureInArray(PA_Variable array, int32_t index, const void* bytes, int32_t length,
                          PA_PictureInfo info);
void PA_SetPictureHandleInArray(PA_Variable array, int32_t index, PA_Handle handle, PA_PictureInfo info);
void PA_SetArrayInArray(PA_Variable array, int32_t index, PA_Variable row);
void PA_UpdateProcessVariable(int32_t process);
void PA_UpdateVariables();

// ---- database structure ------------------------------------------------

// Field types as the engine numbers them.
enum PA_FieldKind : uint8_t {
    eFK_AlphaField = 0,
    eFK_RealField = 1,
    eFK_TextField = 2,
    eFK_PictureField = 3,
    eFK_DateField = 4,
    eFK_BooleanField = 6,
    eFK_SubfileField = 7,
    eFK_IntegerField = 8,
    eFK_LongintField = 9,
    eFK_TimeField = 11,
    eFK_BlobField = 30,
};

// The structure requests number tables and fields in the real structure
// (the default) or, after PA_UseVirtualStructure, in the virtual one.
void PA_UseVirtualStructure();
void PA_UseRealStructure();
int16_t PA_CountTables();
int16_t PA_CountFields(int16_t table);
char PA_IsTableVisible(int16_t table);
// Names come back in the plug-in's form, into 256 bytes; empty on failure.
void PA_GetTableName(int16_t table, char* name);
void PA_GetFieldName(int16_t table, int16_t field, char* name);
void PA_GetFieldProperties(int16_t table, int16_t field, int32_t* type, int16_t* length, char* indexed,
                           int32_t* attributes);
void PA_GetFieldRelation(int16_t table, int16_t field, int16_t* relatedTable, int16_t* relatedField);
void PA_GetFieldList(int16_t table, int16_t field, char* name);
void PA_GetTableAndFieldNumbers(const char* reference, int16_t* table, int16_t* field);
// The folder of the structure file, ending with "/".
void PA_GetStructureFullPath(char* path);
void PA_GetStructureName(char* name);
char PA_VirtualStructureDefined();
int16_t PA_GetTrueTableNumber(int16_t table);
void PA_GetTrueFieldNumber(int16_t table, int16_t field, int16_t* trueTable, int16_t* trueField);
int16_t PA_GetVirtualTableNumber(int16_t table);
void PA_GetVirtualFieldNumber(int16_t table, int16_t field, int16_t* virtualTable, int16_t* virtualField);
void PA_UpdateInternalCache(int16_t table);
void PA_TableAndFieldPopup(int16_t h, int16_t v, int16_t* table, int16_t* field);
void PA_FieldPopup(int16_t h, int16_t v, int16_t table, int16_t* field);
void PA_DialQ7SetArrayTextFromTableList(int32_t dialog, const char* object);
void PA_DialQ7SetArrayTextFromFieldList(int32_t dialog, const char* object, int16_t table);
void PA_DialQ7NewTableFieldHList(int32_t dialog, const char* object, int16_t table, char a, char b, char c, char d);
void PA_DialQ7SetTableFieldHListCurrent(int32_t dialog, const char* object, int16_t table, int16_t field);
void PA_DialQ7GetTableFieldHListCurrent(int32_t dialog, const char* object, int16_t* table, int16_t* field);
// A new table from field definitions: the handle holds a count and one
// 66-byte record a field (at most 511); PA_CreateTable frees it.
PA_Handle PA_CreateTableRef();
void PA_AddField(PA_Handle definitions, const char* name, PA_FieldKind type, int16_t length, uint16_t attributes);
void PA_CreateTable(PA_Handle definitions, const char* tableName, const char* secondName, const char* text);

// ---- records, selections and field values ------------------------------

// Whether a record made current brings its related records with it.
void PA_UseAutomaticRelations(char manyToOne, char oneToMany);
void PA_CreateRecord(int16_t table);
void PA_SaveRecord(int16_t table);
void PA_NextRecord(int16_t table);
void PA_PreviousRecord(int16_t table);
// Positions count from 1.
void PA_GotoSelectedRecord(int16_t table, int32_t position);
int32_t PA_RecordsInSelection(int16_t table);
void PA_DeleteSelection(int16_t table);
void PA_FirstRecord(int16_t table);
char PA_BeforeSelection(int16_t table);
char PA_EndSelection(int16_t table);
char PA_Locked(int16_t table);
void PA_ReadWrite(int16_t table);
void PA_ReadOnly(int16_t table);
void PA_LoadRecord(int16_t table);
void PA_RelateOne(int16_t table);
void PA_RelateMany(int16_t table);
// The engine's position, counted from 0.
int32_t PA_SelectedRecordNumber(int16_t table);
int32_t PA_RecordNumber(int16_t table);
void PA_GotoRecord(int16_t table, int32_t record);
void PA_RelateOneSelection(int16_t first, int16_t second);
void PA_RelateManySelection(int16_t first, int16_t second);

// Each getter answers its zero value on error.
int16_t PA_GetIntegerField(int16_t table, int16_t field);
int32_t PA_GetLongintField(int16_t table, int16_t field);
int32_t PA_GetTimeField(int16_t table, int16_t field);
double PA_GetRealField(int16_t table, int16_t field);
char PA_GetBooleanField(int16_t table, int16_t field);
void PA_GetDateField(int16_t table, int16_t field, int16_t* day, int16_t* month, int16_t* year);
void PA_GetStringField(int16_t table, int16_t field, char* string);
// The text into buffer; a null buffer asks for the count only.
int32_t PA_GetTextField(int16_t table, int16_t field, char* buffer);
int32_t PA_GetBlobField(int16_t table, int16_t field, void* buffer);
// The field's own handle: the engine's, not to be freed.
PA_Handle PA_GetBlobHandleField(int16_t table, int16_t field);
void PA_SetIntegerField(int16_t table, int16_t field, int16_t value);
void PA_SetBooleanField(int16_t table, int16_t field, char value);
void PA_SetLongintField(int16_t table, int16_t field, int32_t value);
void PA_SetTimeField(int16_t table, int16_t field, int32_t seconds);
void PA_SetRealField(int16_t table, int16_t field, double value);
void PA_SetDateField(int16_t table, int16_t field, int16_t day, int16_t month, int16_t year);
void PA_SetStringField(int16_t table, int16_t field, const char* string);
// At most 32,000 characters are stored.
void PA_SetTextField(int16_t table, int16_t field, const char* text, int32_t length);
void PA_SetBlobField(int16_t table, int16_t field, const void* bytes, int32_t length);
// The engine takes the handle over.
void PA_SetBlobHandleField(int16_t table, int16_t field, PA_Handle handle);

// ---- sets, named selections, queries, sort orders, packed records ------

void PA_CreateSet(int16_t table, const char* name);
void PA_CreateEmptySet(int16_t table, const char* name);
void PA_AddToSet(int16_t table, const char* name);
void PA_UseSet(const char* name);
void PA_DeleteSet(const char* name);
void PA_CopyNamedSelection(int16_t table, const char* name);
void PA_CutNamedSelection(int16_t table, const char* name);
void PA_UseNamedSelection(const char* name);
void PA_ClearNamedSelection(const char* name);

// A query or a sort order built line by line in a handle (at most 32,000
// lines) and run on the table's current selection by its close.
PA_Handle PA_OpenQuery(int16_t table);
void PA_QueryBoolean(PA_Handle query, int16_t table, int16_t field, char conjunction, char comparison, char value);
void PA_QueryInteger(PA_Handle query, int16_t table, int16_t field, char conjunction, char comparison,
                     int16_t value);
void PA_QueryLongint(PA_Handle query, int16_t table, int16_t field, char conjunction, char comparison,
                     int32_t value);
void PA_QueryTime(PA_Handle query, int16_t table, int16_t field, char conjunction, char comparison,
                  int32_t seconds);
void PA_QueryReal(PA_Handle query, int16_t table, int16_t field, char conjunction, char comparison, double value);
void PA_QueryDate(PA_Handle query, int16_t table, int16_t field, char conjunction, char comparison, int16_t day,
                  int16_t month, int16_t year);
// The value is cut to the 41 characters a line holds.
void PA_QueryString(PA_Handle query, int16_t table, int16_t field, char conjunction, char comparison,
                    const char* string);
void PA_CloseQuery(PA_Handle query);
void PA_QueryDialog(int16_t table);
PA_Handle PA_OpenOrderBy(int16_t table);
void PA_AddFieldToOrderBy(PA_Handle order, int16_t table, int16_t field, char ascending);
void PA_CloseOrderBy(PA_Handle order);
void PA_OrderBy(int16_t table, int16_t field, char ascending);
void PA_OrderByDialog(int16_t table);

// The current record's stored image into buffer (a null buffer asks for
// its size), and a record image into the current record.
int32_t PA_GetPackedRecord(int16_t table, void* buffer);
void PA_SetPackedRecord(int16_t table, const void* bytes, int32_t length);
// A field of a record image read from the log, through the log entry's
// reference the engine handed over.
int32_t PA_GetLogFieldKind(int32_t reference, int16_t field, const void* record, int32_t length);
void PA_GetLogField(int32_t reference, int16_t field, const void* record, int32_t length, char* string);
void PA_GetTextLogField(int32_t reference, int16_t field, const void* record, int32_t length, char* buffer);
int32_t PA_GetPictureLogField(int32_t reference, int16_t field, const void* record, int32_t length, void* buffer,
                              PA_PictureInfo* info);

// ---- alerts, requests and editors --------------------------------------

void PA_Alert(const char* message);
char PA_Confirm(const char* message);
// value holds 256 bytes: the edited value comes back into it.
char PA_Request(const char* message, char* value, const char* acceptTitle, const char* cancelTitle);
// The edited formula comes back into formula when it fits capacity bytes.
char PA_FormulaEditor(int16_t table, char* formula, int32_t* length, int32_t capacity);
void PA_MethodEditor(const char* method, int32_t line);

// ---- language execution, evaluation and formatting ---------------------

void PA_ExecuteMethod(const char* code, int32_t length);
PA_Variable PA_ExecuteFunction(const char* expression, int32_t length);
void PA_ExecuteTokens(const void* tokens, int32_t length);
PA_Variable PA_ExecuteTokensAsFunction(const void* tokens, int32_t length);
PA_Variable PA_ExecuteMethodByID(int32_t method, PA_Variable* parameters, int16_t count);
int32_t PA_GetMethodID(const char* name);
void PA_MethodNames(PA_Variable* names, PA_Variable* numbers);
void PA_CreateMethod(const char* name, int16_t attributes, const char* code, int32_t length, const char* folder);
// Tokens of the code into buffer of size bytes: the count, 0 when nothing
// was copied; a null buffer asks for the count only.
int32_t PA_Tokenize(const char* code, int32_t length, void* buffer, int32_t size);
// The text of tokens into buffer of size bytes, as PA_Tokenize.
int32_t PA_Detokenize(const void* tokens, int32_t length, char* buffer, int32_t size);
PA_Handle PA_DetokenizeInTEHandle(const void* tokens, int32_t length);
void PA_ByteSwapTokens(void* tokens, int32_t length);
int32_t PA_EvalLongint(const char* text);
double PA_EvalReal(const char* text);
int32_t PA_EvalTime(const char* text);
void PA_EvalDate(const char* text, int16_t* day, int16_t* month, int16_t* year);
// Formatted texts of at most 80 characters, into 256 bytes.
void PA_FormatLongint(int32_t value, const char* format, char* text);
void PA_FormatReal(double value, const char* format, char* text);
void PA_FormatString(const char* string, const char* format, char* text);
void PA_FormatDate(int16_t day, int16_t month, int16_t year, int16_t format, char* text);
void PA_FormatTime(int32_t seconds, int16_t format, char* text);
// 0 equal, 1 first before second, 2 first after.
char PA_CompareStrings(const char* first, int32_t* firstLength, const char* second, int32_t* secondLength,
                       char flag);

// ---- engine state, environment, names and paths ------------------------

int32_t PA_GetQ7Version();
char PA_IsCompiled();
char PA_IsQ7Client();
char PA_IsQ7Server();
char PA_IsQ7Mono();
char PA_IsWebProcess();
char PA_GetMessagesStatus();
char PA_IsDatabaseLocked();
void PA_GetDataName(char* name);
void PA_SetMessagesStatus(char on);
void PA_SetThermometerRect(PA_Rect rectangle);
int16_t PA_FindPackage(int16_t package);
void PA_PackageInfo(int16_t index, int16_t* package, int32_t* data, int32_t* value, int16_t* file, char* name);
void PA_QuitQ7();
void PA_LockDatabase();
void PA_UnlockDatabase();
char PA_GetBackupStatus();
uint32_t PA_GetExportFilter();
uint32_t PA_GetImportFilter();
int16_t PA_OpenQ7PreferencesMacResFile();
void PA_CloseQ7Preferences();
void PA_GetQ7PreferencesFolder(char* path);
void PA_GetQ7PreferencesFilename(char* name);
// An engine folder (selectors 0 to 5) as a path ending with "/", empty
// for a selector that names none.
void PA_GetQ7folder(char* path, int32_t selector, char create);
void PA_GetApplicationFullPath(char* path);
int32_t PA_GetPlatformInterface();
uint32_t PA_GetQ7WinMacOSGlobals();
// No module instance on this system: 0.
int32_t PA_GetQ7HInstance();
int32_t PA_CheckFreeStack(int32_t size);
void PA_GetCenturyInfo(int32_t* pivotYear, int32_t* century);
void PA_GetToolBarInfo(char* shown, int16_t* height);
void PA_ShowHideToolBar(char shown);
char PA_GetTipsEnabled();
void PA_SetTipsEnabled(char enabled);
void PA_CreateTip(const char* text, int16_t a, int16_t b, PA_Rect rectangle);
void PA_UpdateEditMenu(const char* text, char undo, char redo, char cut, char copy, char paste, char clear,
                       char selectAll);
// Routines travel as the 32-bit values the engine keeps for them.
void PA_InstallQ7ScribeSpeller(uint32_t procedure);
uint32_t PA_GetQ7ScribeSpellerProcPtr();
// Nothing is installed: the engine answers the address of its own routine,
// which is never written. Answers 0.
uint32_t PA_SetGrowZone(uint32_t procedure);
void PA_OpenURL(const char* url, int32_t length);
// A string array of the template names; left empty unless the engine
// answers one.
void PA_GetTemplateName(PA_Variable* names);

// ---- engine dialogs ----------------------------------------------------

int32_t PA_NewDialog();
int32_t PA_OpenDialog(int32_t dialog, const char* form, char closeBox);
// 0 go on, 1 accepted, 2 cancelled; the object hit into object (256 bytes).
int32_t PA_ModalDialog(int32_t dialog, char* object);
void PA_CloseDialog(int32_t dialog);
void PA_DialQ7DisposeEmptyDialog(int32_t dialog);
void PA_DialQ7CancelValidate(int32_t dialog, char cancel);
void PA_AboutDialog();
int32_t PA_DialQ7SaveVariables(int32_t dialog);
void PA_DialQ7RestoreVariables(int32_t dialog, int32_t token);
void PA_DialQ7BeginUpdateVariables(int32_t dialog);
void PA_DialQ7EndUpdateVariables(int32_t dialog);
PA_Variable PA_DialQ7GetVariable(int32_t dialog, const char* name);
void PA_DialQ7SetVariable(int32_t dialog, const char* name, PA_Variable value);
int32_t PA_DialQ7GetLong(int32_t dialog, const char* name);
void PA_DialQ7SetLong(int32_t dialog, const char* name, int32_t value);
double PA_DialQ7GetReal(int32_t dialog, const char* name);
void PA_DialQ7SetReal(int32_t dialog, const char* name, double value);
void PA_DialQ7GetString(int32_t dialog, const char* name, char* string);
void PA_DialQ7SetString(int32_t dialog, const char* name, const char* string);
void PA_DialQ7GetDate(int32_t dialog, const char* name, int16_t* day, int16_t* month, int16_t* year);
void PA_DialQ7SetDate(int32_t dialog, const char* name, int16_t day, int16_t month, int16_t year);
int32_t PA_DialQ7GetTime(int32_t dialog, const char* name);
void PA_DialQ7SetTime(int32_t dialog, const char* name, int32_t seconds);
// The text into buffer of size bytes; a null buffer asks for the count.
int32_t PA_DialQ7GetText(int32_t dialog, const char* name, char* buffer, int32_t size);
void PA_DialQ7SetText(int32_t dialog, const char* name, const char* text, int32_t length);
void PA_DialQ7GetVariableRect(int32_t dialog, const char* name, PA_Rect* rectangle);
void PA_DialQ7SetVariableRect(int32_t dialog, const char* name, PA_Rect rectangle);
void PA_DialQ7SetEnable(int32_t dialog, const char* name, char enabled);
void PA_DialQ7SetEnterable(int32_t dialog, const char* name, char enterable);
void PA_DialQ7ShowHideObject(int32_t dialog, const char* name, char visible);
void PA_DialQ7ShowHideVariable(int32_t dialog, const char* name, char visible);
void PA_DialQ7Set3StatesCheckBox(int32_t dialog, const char* name, char state);
void PA_DialQ7SetMin(int32_t dialog, const char* name, double value);
void PA_DialQ7SetMax(int32_t dialog, const char* name, double value);
void PA_DialQ7SetMinDate(int32_t dialog, const char* name, int16_t day, int16_t month, int16_t year);
void PA_DialQ7SetMaxDate(int32_t dialog, const char* name, int16_t day, int16_t month, int16_t year);
void PA_DialQ7SetDisplayFormat(int32_t dialog, const char* name, const char* format);
void PA_DialQ7SetEntryFilter(int32_t dialog, const char* name, const char* filter);
void PA_DialQ7SetObjectTitle(int32_t dialog, const char* name, const char* title);
void PA_DialQ7UpdateObjectTitle(int32_t dialog, const char* name);
void PA_DialQ7GotoVariable(int32_t dialog, const char* name);
void PA_DialQ7HighlightText(int32_t dialog, const char* name, int16_t start, int16_t end);
void PA_DialQ7GetLastObject(int32_t dialog, char* object);
void PA_DialQ7NewArrayLong(int32_t dialog, const char* name);
void PA_DialQ7NewArrayReal(int32_t dialog, const char* name);
void PA_DialQ7NewArrayString(int32_t dialog, const char* name);
void PA_DialQ7NewArrayText(int32_t dialog, const char* name);
int32_t PA_DialQ7GetArraySize(int32_t dialog, const char* name);
void PA_DialQ7DeleteArrayElements(int32_t dialog, const char* name, int32_t position, int32_t count);
int32_t PA_DialQ7GetArrayLong(int32_t dialog, const char* name, int32_t index);
void PA_DialQ7SetArrayLong(int32_t dialog, const char* name, int32_t value, int32_t index);
double PA_DialQ7GetArrayReal(int32_t dialog, const char* name, int32_t index);
void PA_DialQ7SetArrayReal(int32_t dialog, const char* name, double value, int32_t index);
void PA_DialQ7GetArrayString(int32_t dialog, const char* name, char* string, int32_t index);
void PA_DialQ7SetArrayString(int32_t dialog, const char* name, const char* string, int32_t index);
int32_t PA_DialQ7GetArrayText(int32_t dialog, const char* name, char* buffer, int32_t size, int32_t index);
void PA_DialQ7SetArrayText(int32_t dialog, const char* name, const char* text, int32_t length, int32_t index);
void PA_DialQ7SetArrayTextFromTTR(int32_t dialog, const char* name, const char* text, int32_t length);
void PA_DialQ7SetArrayTextFromResource(int32_t dialog, const char* name, int16_t resource);
int32_t PA_DialQ7FindArrayLong(int32_t dialog, const char* name, int32_t value, int32_t start);
int32_t PA_DialQ7FindArrayReal(int32_t dialog, const char* name, double value, int32_t start);
void PA_DialQ7DisposeHList(int32_t dialog, const char* name);
void PA_DialQ7GotoPage(int32_t dialog, int16_t page);
int16_t PA_DialQ7GetCurrentPage(int32_t dialog);
void PA_DialQ7SetUserData(int32_t dialog, int32_t value);
int32_t PA_DialQ7GetUserData(int32_t dialog);
int32_t PA_DialQ7DialQ7FromWindow(int32_t window);
int32_t PA_DialQ7WindowFromDialQ7(int32_t dialog);
void PA_DialQ7AllowXResize(int32_t dialog, char allowed);
void PA_DialQ7AllowYResize(int32_t dialog, char allowed);
void PA_DialQ7GetWindowMinMaxInfo(int32_t dialog, int32_t* minWidth, int32_t* maxWidth, int32_t* minHeight,
                                  int32_t* maxHeight);
void PA_DialQ7SetWindowSize(int32_t dialog, int32_t width, int32_t height);

// ---- processes and windows ---------------------------------------------

// The procedure travels as the routine id the engine starts it by.
int32_t PA_NewProcess(uint32_t procedure, int32_t stackSize, const char* name);
int32_t PA_GetCurrentProcessNumber();
int32_t PA_CountActiveProcess();
int32_t PA_CountTotalProcess();
void PA_GetProcessInfo(int32_t process, char* name, int32_t* state, int32_t* time);
void PA_FreezeProcess(int32_t process);
void PA_UnfreezeProcess(int32_t process);
void PA_PutProcessToSleep(int32_t process, int32_t ticks);
void PA_BringProcessToFront(int32_t process);
void PA_KillProcess();
char PA_IsProcessDying();
void PA_Yield();
void PA_YieldAbsolute();
// The platform's event record: a 16-bit event code, then a 32-bit message.
#pragma pack(push, 2)
struct PA_Event {
    uint16_t what;
    uint32_t message;
    uint32_t when;
    int16_t v, h;
    uint16_t modifiers;
};
#pragma pack(pop)
static_assert(sizeof(PA_Event) == 16);
char PA_WaitNextEvent(PA_Event* event);
// An event of the code and message for the frontmost process.
void PA_PostMacEvent(int32_t event, int32_t message);
int32_t PA_NewWindow(PA_Rect rectangle, int32_t kind, int16_t definition, const char* title, char closeBox);
void PA_CloseWindow(int32_t window);
int32_t PA_OpenPluginWindow(const char* areaName, const char* title, PA_Rect rectangle);
void PA_ClosePluginWindow(int32_t window);
void PA_SetPluginWindowTitle(int32_t window, const char* title);
int32_t PA_GetWindowProcess(int32_t window);
int32_t PA_GetFrontWindowProcess(char withPalettes);
void PA_SetWindowProcess(int32_t window, int32_t process);
// No system window behind a window on this system: 0.
int32_t PA_GetHWND(int32_t window);
int32_t PA_GetWindowPtr(int32_t window);
void PA_RedrawWindow();
int32_t PA_GetCurrentPage();
int32_t PA_GetCurrentTEHandle();
void PA_SetWindowFocusable(int32_t window, char focusable);
char PA_IsWindowFocusable(int32_t window);
int32_t PA_GetWindowFocused();
char PA_IsWindowFocused(int32_t window);
void PA_SetWindowFocused(int32_t window);
// The character of a key event of an area call; 0 with error 4005 for
// another event.
char PA_GetKey(PA_PluginParameters params);

// ---- resources ---------------------------------------------------------

int16_t PA_OpenResFile(const char* path);
int16_t PA_CreateResFile(const char* path);
void PA_UseResFile(int16_t file);
void PA_UpdateResFile(int16_t file);
void PA_CloseResFile(int16_t file);
int16_t PA_GetDatabaseResFile();
PA_Handle PA_GetResourceHandle(int16_t file, uint32_t type, int16_t number);
char PA_LockResource(int16_t file, uint32_t type, int16_t number);
void PA_UnlockResource(int16_t file, uint32_t type, int16_t number);
void PA_ReleaseResource(int16_t file, uint32_t type, int16_t number);
void PA_RemoveResourceByID(int16_t file, uint32_t type, int16_t number);
void PA_RemoveResourceByName(int16_t file, uint32_t type, const char* name);
// The resource's bytes into buffer of size bytes: the count, 0 when
// nothing was copied; a null buffer asks for the count only.
int32_t PA_GetResource(int16_t file, uint32_t type, int16_t number, void* buffer, int32_t size);
int32_t PA_GetIndexedResource(int16_t file, uint32_t type, int16_t index, void* buffer, int32_t size);
int32_t PA_GetResourceSize(int16_t file, uint32_t type, int16_t number);
void PA_GetResourceName(int16_t file, uint32_t type, int16_t number, char* name);
void PA_SetResourceName(int16_t file, uint32_t type, int16_t number, const char* name);
int32_t PA_GetResourceTimeStamp(int16_t file, uint32_t type, uint16_t number);
int16_t PA_GetUniqueResID(int16_t file, uint32_t type);
// Number 65535 asks the engine for a free one; the number used comes back.
int16_t PA_CreateResource(int16_t file, uint32_t type, uint16_t number, const char* name, const void* data,
                          int32_t length);
int16_t PA_CreateResourceFromHandle(int16_t file, uint32_t type, uint16_t number, const char* name,
                                    PA_Handle handle);
void PA_SetResource(int16_t file, uint32_t type, int16_t number, const void* data, int32_t length);
void PA_WriteResourceHandle(int16_t file, PA_Handle handle);
void PA_LockResourceHandle(int16_t file, PA_Handle handle);
void PA_UnlockResourceHandle(int16_t file, PA_Handle handle);
void PA_ReleaseResourceHandle(int16_t file, PA_Handle handle);
void PA_DetachResource(int16_t file, PA_Handle handle);
int32_t PA_CountResources(int16_t file, uint32_t type);
int32_t PA_CountResourceKinds(int16_t file);
uint32_t PA_GetIndexedResourceKind(int16_t file, int16_t index);
// The lists: the count of entries; at most capacity entries copied into a
// non-null destination (names as 32-byte slots).
int32_t PA_GetResourceIDList(int16_t file, uint32_t type, int16_t* numbers, int32_t capacity);
int32_t PA_GetResourceKindList(int16_t file, uint32_t* types, int32_t capacity);
int32_t PA_GetResourceNameList(int16_t file, uint32_t type, char* names, int32_t capacity);

// ---- users, web server, printing, server documents and log ------------

int32_t PA_GetCurrentUserID();
void PA_GetUserName(char* name);
// Flag 0: the first list, otherwise the second.
int32_t PA_CountUsers(int32_t list);
int32_t PA_CountUserGroups(int32_t list);
// Name of entry index (from 1) of the list the flag chooses.
void PA_GetIndUserName(int32_t index, char list, char* name);
void PA_GetIndGroupName(int32_t index, char list, char* name);
void PA_SetWebListeners(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f);
void PA_SetWebFilters(int32_t a, int32_t b, int32_t c, char flag);
void PA_StartWebServer();
void PA_StopWebServer();
void PA_SetWebTCPport(int32_t port);
// Minutes here; the engine keeps seconds.
int32_t PA_GetWebTimeOut();
void PA_SetWebTimeOut(int32_t minutes);
void PA_GetWebServerInfo(int32_t* state, int32_t* port);
void PA_GetWebContext(int32_t* first, int32_t* second, char* name);
char PA_OpenPrinterSession();
char PA_TryToOpenPrinterSession();
void PA_ClosePrinterSession();
// No platform print records on this system: 0.
int32_t PA_GetCarbonPageFormat();
int32_t PA_GetCarbonPrintSettings();
int32_t PA_GetWindowsPRINTDLG();
int32_t PA_GetWindowsPrintingDC();
void PA_SendDataToServer(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e);
int32_t PA_ReceiveDataFromServer(int32_t a, int32_t b, int32_t c, void* buffer, int32_t size);
void PA_SendDocumentToServer(const char* name, int32_t a, int32_t b, int32_t c, int32_t d);
int32_t PA_ReceiveDocumentFromServer(const char* name, void* buffer, int32_t size);
char PA_DocumentExistOnServer(const char* name, int32_t a, int32_t b);
void PA_GetLogInfo(int32_t* values);
void PA_GetLogName(char* name);
void PA_OpenLog(const char* path);
void PA_NewLog(const char* path);
// Replays one log entry: its 24-byte header as the log holds it, and its
// data (the engine takes a copy).
void PA_PerformLogAction(const void* entry, const void* data, int32_t length);
