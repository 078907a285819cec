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

// ---- tokens (what the utility commands run) ----------------------------

// Tokens of the code into buffer; a null buffer asks for the count only.
int32_t PA_Tokenize(const char* code, int32_t length, void* buffer);
void PA_ExecuteTokens(const void* tokens, int32_t length);
