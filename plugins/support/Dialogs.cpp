// Engine dialogs driven by a plug-in: a dialog form of the structure run
// turn by turn in a context of its own, its objects and variables read and
// written by name, its arrays, pages and window. The engine's errors of
// this family are not passed on.
#include <cstring>

#include "plugins/support/Internal.h"

namespace q7plugin {

namespace {

// Kinds of the bound requests (param2) and the open request's fixed values.
constexpr int32_t kBoundReal = 1, kBoundDate = 4;
constexpr int32_t kOpenWindowKind = 5;
constexpr int16_t kOpenPlacement = 1;
// '5656' in memory order: the second flag of the open request counts.
constexpr int32_t kOpenSecondFlagTag = 0x36353635;
constexpr int32_t kStringListType = FourChars("STR#");
constexpr int32_t kResultCancelled = 2, kResultAccepted = 1;

// The family's block: the dialog in param1, the object's name in the
// string field.
Block DialogBlock(int32_t dialog, const char* name = nullptr) {
    Block b;
    b.param1 = dialog;
    if (name) PutObjectName(b, name);
    return b;
}

Block Run(Request request, Block b) {
    Send(request, b);
    SetLastError(0);
    return b;
}

void Named(Request request, int32_t dialog, const char* name) { Run(request, DialogBlock(dialog, name)); }

// An engine text handle into a buffer of size bytes, then freed: the count,
// 0 when it did not fit; a null buffer asks for the count.
int32_t TextOut(PA_Handle text, char* buffer, int32_t size) {
    if (text == 0) return 0;
    int32_t count = ToUserText(text, nullptr);
    if (buffer != nullptr) count = count <= size ? ToUserText(text, buffer) : 0;
    PA_DisposeHandle(text);
    SetLastError(0);
    return count;
}

}  // namespace

}  // namespace q7plugin

using namespace q7plugin;

int32_t PA_NewDialog() { return Run(kReqNewDialog, Block()).param1; }

int32_t PA_OpenDialog(int32_t dialog, const char* form, char closeBox) {
    Block b;
    b.param4 = dialog;
    StringToEngine(form, b.name);
    const uint8_t rectangle[8] = {};
    const AddressId place(rectangle, kAddressBytes);
    b.param2 = place.Field();
    b.param3 = kOpenWindowKind;
    b.shortValue = kOpenPlacement;
    b.manyToOne = uint8_t(closeBox);
    b.oneToMany = 0;
    b.longValue = kOpenSecondFlagTag;
    b.param1 = 0;
    return Run(kReqOpenDialog, b).param1;
}

int32_t PA_ModalDialog(int32_t dialog, char* object) {
    Block b = DialogBlock(dialog);
    b.param2 = 0;
    b.param3 = kMachineTag;
    const int16_t saved = LastError();
    Send(kReqModalDialog, b);
    SetLastError(saved);
    if (object) StringFromEngine(b.string, object);
    if (b.manyToOne) return kResultCancelled;
    return b.oneToMany ? kResultAccepted : 0;
}

void PA_CloseDialog(int32_t dialog) { Run(kReqCloseDialog, DialogBlock(dialog)); }
void PA_DialQ7DisposeEmptyDialog(int32_t dialog) { Run(kReqDialogDisposeEmptyDialog, DialogBlock(dialog)); }

// The engine ends the dialog accepted when param1 is not 0.
void PA_DialQ7CancelValidate(int32_t dialog, char cancel) {
    Block b;
    b.handle = uint32_t(dialog);
    b.param1 = cancel ? 0 : 1;
    Run(kReqDialogCancelValidate, b);
}

void PA_AboutDialog() {
    Block b;
    const int16_t saved = LastError();
    Send(kReqAboutDialog, b);
    SetLastError(saved);
}

int32_t PA_DialQ7SaveVariables(int32_t dialog) {
    Block b = DialogBlock(dialog);
    b.param2 = 0;
    return Run(kReqDialogSaveVariables, b).param2;
}

void PA_DialQ7RestoreVariables(int32_t dialog, int32_t token) {
    Block b = DialogBlock(dialog);
    b.param2 = token;
    Run(kReqDialogRestoreVariables, b);
}

void PA_DialQ7BeginUpdateVariables(int32_t dialog) { Run(kReqDialogBeginUpdateVariables, DialogBlock(dialog)); }
void PA_DialQ7EndUpdateVariables(int32_t dialog) { Run(kReqDialogEndUpdateVariables, DialogBlock(dialog)); }

PA_Variable PA_DialQ7GetVariable(int32_t dialog, const char* name) {
    PA_Variable value{};
    value.kind = eVK_Undefined;
    Block b = DialogBlock(dialog, name);
    const AddressId id(&value, kAddressValue);
    b.handle = id.Id();
    Run(kReqDialogGetVariable, b);
    return value;
}

void PA_DialQ7SetVariable(int32_t dialog, const char* name, PA_Variable value) {
    Block b = DialogBlock(dialog, name);
    const AddressId id(&value, kAddressValue);
    b.handle = id.Id();
    Run(kReqDialogSetVariable, b);
}

int32_t PA_DialQ7GetLong(int32_t dialog, const char* name) {
    return Run(kReqDialogGetLong, DialogBlock(dialog, name)).longValue;
}

void PA_DialQ7SetLong(int32_t dialog, const char* name, int32_t value) {
    Block b = DialogBlock(dialog, name);
    b.longValue = value;
    Run(kReqDialogSetLong, b);
}

double PA_DialQ7GetReal(int32_t dialog, const char* name) {
    return Run(kReqDialogGetReal, DialogBlock(dialog, name)).real;
}

void PA_DialQ7SetReal(int32_t dialog, const char* name, double value) {
    Block b = DialogBlock(dialog, name);
    b.real = value;
    Run(kReqDialogSetReal, b);
}

void PA_DialQ7GetString(int32_t dialog, const char* name, char* string) {
    NameFieldOut(Run(kReqDialogGetString, DialogBlock(dialog, name)), string);
}

void PA_DialQ7SetString(int32_t dialog, const char* name, const char* string) {
    Block b = DialogBlock(dialog, name);
    StringToEngine(string, b.name);
    Run(kReqDialogSetString, b);
}

void PA_DialQ7GetDate(int32_t dialog, const char* name, int16_t* day, int16_t* month, int16_t* year) {
    const Block b = Run(kReqDialogGetDate, DialogBlock(dialog, name));
    if (day) *day = b.day;
    if (month) *month = b.month;
    if (year) *year = b.year;
}

void PA_DialQ7SetDate(int32_t dialog, const char* name, int16_t day, int16_t month, int16_t year) {
    Block b = DialogBlock(dialog, name);
    b.day = day;
    b.month = month;
    b.year = year;
    Run(kReqDialogSetDate, b);
}

int32_t PA_DialQ7GetTime(int32_t dialog, const char* name) {
    return Run(kReqDialogGetTime, DialogBlock(dialog, name)).longValue;
}

void PA_DialQ7SetTime(int32_t dialog, const char* name, int32_t seconds) {
    Block b = DialogBlock(dialog, name);
    b.longValue = seconds;
    Run(kReqDialogSetTime, b);
}

int32_t PA_DialQ7GetText(int32_t dialog, const char* name, char* buffer, int32_t size) {
    return TextOut(Run(kReqDialogGetText, DialogBlock(dialog, name)).handle, buffer, size);
}

void PA_DialQ7SetText(int32_t dialog, const char* name, const char* text, int32_t length) {
    int32_t n = length;
    Block b = DialogBlock(dialog, name);
    b.handle = FromUserText(text, &n);
    Run(kReqDialogSetText, b);
}

void PA_DialQ7GetVariableRect(int32_t dialog, const char* name, PA_Rect* rectangle) {
    Block b = DialogBlock(dialog, name);
    const AddressId id(rectangle, kAddressBytes);
    b.param2 = id.Field();
    Run(kReqDialogGetVariableRect, b);
}

void PA_DialQ7SetVariableRect(int32_t dialog, const char* name, PA_Rect rectangle) {
    Block b = DialogBlock(dialog, name);
    const AddressId id(&rectangle, kAddressBytes);
    b.param2 = id.Field();
    Run(kReqDialogSetVariableRect, b);
}

void PA_DialQ7SetEnable(int32_t dialog, const char* name, char enabled) {
    Block b = DialogBlock(dialog, name);
    b.manyToOne = uint8_t(enabled);
    Run(kReqDialogSetEnable, b);
}

void PA_DialQ7SetEnterable(int32_t dialog, const char* name, char enterable) {
    Block b = DialogBlock(dialog, name);
    b.manyToOne = uint8_t(enterable);
    Run(kReqDialogSetEnterable, b);
}

void PA_DialQ7ShowHideObject(int32_t dialog, const char* name, char visible) {
    Block b = DialogBlock(dialog, name);
    b.param2 = int8_t(visible);
    Run(kReqDialogShowHideObject, b);
}

void PA_DialQ7ShowHideVariable(int32_t dialog, const char* name, char visible) {
    Block b = DialogBlock(dialog, name);
    b.param2 = int8_t(visible);
    Run(kReqDialogShowHideVariable, b);
}

void PA_DialQ7Set3StatesCheckBox(int32_t dialog, const char* name, char state) {
    Block b = DialogBlock(dialog, name);
    b.param2 = int8_t(state);
    Run(kReqDialogSet3StatesCheckBox, b);
}

void PA_DialQ7SetMin(int32_t dialog, const char* name, double value) {
    Block b = DialogBlock(dialog, name);
    b.param2 = kBoundReal;
    b.real = value;
    Run(kReqDialogSetMin, b);
}

void PA_DialQ7SetMax(int32_t dialog, const char* name, double value) {
    Block b = DialogBlock(dialog, name);
    b.param2 = kBoundReal;
    b.real = value;
    Run(kReqDialogSetMax, b);
}

void PA_DialQ7SetMinDate(int32_t dialog, const char* name, int16_t day, int16_t month, int16_t year) {
    Block b = DialogBlock(dialog, name);
    b.param2 = kBoundDate;
    b.day = day;
    b.month = month;
    b.year = year;
    Run(kReqDialogSetMin, b);
}

void PA_DialQ7SetMaxDate(int32_t dialog, const char* name, int16_t day, int16_t month, int16_t year) {
    Block b = DialogBlock(dialog, name);
    b.param2 = kBoundDate;
    b.day = day;
    b.month = month;
    b.year = year;
    Run(kReqDialogSetMax, b);
}

void PA_DialQ7SetDisplayFormat(int32_t dialog, const char* name, const char* format) {
    Block b = DialogBlock(dialog, name);
    StringToEngine(format, b.name);
    Run(kReqDialogSetDisplayFormat, b);
}

void PA_DialQ7SetEntryFilter(int32_t dialog, const char* name, const char* filter) {
    Block b = DialogBlock(dialog, name);
    StringToEngine(filter, b.name);
    Run(kReqDialogSetEntryFilter, b);
}

void PA_DialQ7SetObjectTitle(int32_t dialog, const char* name, const char* title) {
    Block b = DialogBlock(dialog, name);
    b.manyToOne = 0;
    StringToEngine(title, b.name);
    Run(kReqDialogSetObjectTitle, b);
}

void PA_DialQ7UpdateObjectTitle(int32_t dialog, const char* name) {
    Named(kReqDialogUpdateObjectTitle, dialog, name);
}
void PA_DialQ7GotoVariable(int32_t dialog, const char* name) { Named(kReqDialogGotoVariable, dialog, name); }

// The focus first, then the selection, with the one block.
void PA_DialQ7HighlightText(int32_t dialog, const char* name, int16_t start, int16_t end) {
    Block b = DialogBlock(dialog, name);
    b.param2 = start;
    b.param3 = end;
    Send(kReqDialogGotoVariable, b);
    Send(kReqDialogHighlightText, b);
    SetLastError(0);
}

void PA_DialQ7GetLastObject(int32_t dialog, char* object) {
    NameFieldOut(Run(kReqDialogGetLastObject, DialogBlock(dialog)), object);
}

void PA_DialQ7NewArrayLong(int32_t dialog, const char* name) { Named(kReqDialogNewArrayLong, dialog, name); }
void PA_DialQ7NewArrayReal(int32_t dialog, const char* name) { Named(kReqDialogNewArrayReal, dialog, name); }
void PA_DialQ7NewArrayString(int32_t dialog, const char* name) { Named(kReqDialogNewArrayString, dialog, name); }
void PA_DialQ7NewArrayText(int32_t dialog, const char* name) { Named(kReqDialogNewArrayText, dialog, name); }

int32_t PA_DialQ7GetArraySize(int32_t dialog, const char* name) {
    return Run(kReqDialogGetArraySize, DialogBlock(dialog, name)).param2;
}

void PA_DialQ7DeleteArrayElements(int32_t dialog, const char* name, int32_t position, int32_t count) {
    Block b = DialogBlock(dialog, name);
    b.param2 = position;
    b.param3 = count;
    Run(kReqDialogDeleteArrayElements, b);
}

int32_t PA_DialQ7GetArrayLong(int32_t dialog, const char* name, int32_t index) {
    Block b = DialogBlock(dialog, name);
    b.param2 = index;
    return Run(kReqDialogGetArrayLong, b).param3;
}

void PA_DialQ7SetArrayLong(int32_t dialog, const char* name, int32_t value, int32_t index) {
    Block b = DialogBlock(dialog, name);
    b.param2 = index;
    b.param3 = value;
    Run(kReqDialogSetArrayLong, b);
}

double PA_DialQ7GetArrayReal(int32_t dialog, const char* name, int32_t index) {
    Block b = DialogBlock(dialog, name);
    b.param2 = index;
    return Run(kReqDialogGetArrayReal, b).real;
}

void PA_DialQ7SetArrayReal(int32_t dialog, const char* name, double value, int32_t index) {
    Block b = DialogBlock(dialog, name);
    b.real = value;
    b.param2 = index;
    Run(kReqDialogSetArrayReal, b);
}

void PA_DialQ7GetArrayString(int32_t dialog, const char* name, char* string, int32_t index) {
    Block b = DialogBlock(dialog, name);
    b.param2 = index;
    NameFieldOut(Run(kReqDialogGetArrayString, b), string);
}

void PA_DialQ7SetArrayString(int32_t dialog, const char* name, const char* string, int32_t index) {
    Block b = DialogBlock(dialog, name);
    StringToEngine(string, b.name);
    b.param2 = index;
    Run(kReqDialogSetArrayString, b);
}

int32_t PA_DialQ7GetArrayText(int32_t dialog, const char* name, char* buffer, int32_t size, int32_t index) {
    Block b = DialogBlock(dialog, name);
    b.handle = PA_NewHandle(0);
    b.param2 = index;
    const PA_Handle text = b.handle;
    b = Run(kReqDialogGetArrayText, b);
    if (b.handle != text && text != 0) PA_DisposeHandle(text);
    return TextOut(b.handle, buffer, size);
}

void PA_DialQ7SetArrayText(int32_t dialog, const char* name, const char* text, int32_t length, int32_t index) {
    int32_t n = length;
    Block b = DialogBlock(dialog, name);
    b.handle = FromUserText(text, &n);
    b.param2 = index;
    const PA_Handle handle = b.handle;
    Run(kReqDialogSetArrayText, b);
    if (handle != 0) PA_DisposeHandle(handle);
    SetLastError(0);
}

void PA_DialQ7SetArrayTextFromTTR(int32_t dialog, const char* name, const char* text, int32_t length) {
    int32_t n = length;
    Block b = DialogBlock(dialog, name);
    b.handle = FromUserText(text, &n);
    b.param2 = 0;
    const PA_Handle handle = b.handle;
    Run(kReqDialogSetArrayTextFromTTR, b);
    if (handle != 0) PA_DisposeHandle(handle);
    SetLastError(0);
}

void PA_DialQ7SetArrayTextFromResource(int32_t dialog, const char* name, int16_t resource) {
    Block b = DialogBlock(dialog, name);
    b.param2 = kStringListType;
    b.param3 = resource;
    Run(kReqDialogSetArrayTextFromResource, b);
}

int32_t PA_DialQ7FindArrayLong(int32_t dialog, const char* name, int32_t value, int32_t start) {
    Block b = DialogBlock(dialog, name);
    b.longValue = value;
    b.param2 = start;
    return Run(kReqDialogFindArrayLong, b).param2;
}

int32_t PA_DialQ7FindArrayReal(int32_t dialog, const char* name, double value, int32_t start) {
    Block b = DialogBlock(dialog, name);
    b.real = value;
    b.param2 = start;
    return Run(kReqDialogFindArrayReal, b).param2;
}

void PA_DialQ7DisposeHList(int32_t dialog, const char* name) { Named(kReqDialogDisposeHList, dialog, name); }

void PA_DialQ7GotoPage(int32_t dialog, int16_t page) {
    Block b = DialogBlock(dialog);
    b.param2 = page;
    Run(kReqDialogGotoPage, b);
}

int16_t PA_DialQ7GetCurrentPage(int32_t dialog) {
    return int16_t(Run(kReqDialogGetCurrentPage, DialogBlock(dialog)).param2);
}

void PA_DialQ7SetUserData(int32_t dialog, int32_t value) {
    Block b = DialogBlock(dialog);
    b.param2 = value;
    Run(kReqDialogSetUserData, b);
}

int32_t PA_DialQ7GetUserData(int32_t dialog) { return Run(kReqDialogGetUserData, DialogBlock(dialog)).param2; }

int32_t PA_DialQ7DialQ7FromWindow(int32_t window) {
    Block b;
    b.param2 = window;
    return Run(kReqDialogFromWindow, b).param1;
}

int32_t PA_DialQ7WindowFromDialQ7(int32_t dialog) { return Run(kReqWindowFromDialog, DialogBlock(dialog)).param2; }

void PA_DialQ7AllowXResize(int32_t dialog, char allowed) {
    Block b = DialogBlock(dialog);
    b.param2 = int8_t(allowed);
    Run(kReqDialogAllowXResize, b);
}

void PA_DialQ7AllowYResize(int32_t dialog, char allowed) {
    Block b = DialogBlock(dialog);
    b.param2 = int8_t(allowed);
    Run(kReqDialogAllowYResize, b);
}

void PA_DialQ7GetWindowMinMaxInfo(int32_t dialog, int32_t* minWidth, int32_t* maxWidth, int32_t* minHeight,
                                  int32_t* maxHeight) {
    const Block b = Run(kReqDialogGetWindowMinMaxInfo, DialogBlock(dialog));
    if (minWidth) *minWidth = b.param1;
    if (maxWidth) *maxWidth = b.param2;
    if (minHeight) *minHeight = b.param3;
    if (maxHeight) *maxHeight = b.param4;
}

void PA_DialQ7SetWindowSize(int32_t dialog, int32_t width, int32_t height) {
    Block b = DialogBlock(dialog);
    b.param2 = width;
    b.param3 = height;
    Run(kReqDialogSetWindowSize, b);
}
