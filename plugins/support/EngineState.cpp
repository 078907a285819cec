// The engine a plug-in runs in: its version and mode bits, the data file's
// name and the application's folders, the preferences, the packages, the
// database lock, the tool bar, tips and Edit menu, the thermometer, the
// century of two-digit years, and the few platform values, which have no
// meaning on this system and answer 0.
#include <cstring>

#include "plugins/support/Internal.h"

namespace q7plugin {

namespace {

// Bits of the engine's information (56).
constexpr uint32_t kWebProcessBit = 1u << 24;
constexpr uint32_t kServerBit = 1u << 25;
constexpr uint32_t kClientBit = 1u << 26;
constexpr uint32_t kMessagesBit = 1u << 28;
constexpr uint32_t kDatabaseLockedBit = 1u << 30;

constexpr int32_t kPathTag = FourChars("PATH");
constexpr int32_t kFolderTag = FourChars("GQ7F");
constexpr int32_t kTipsTag = FourChars("TIPS");
constexpr int32_t kWhereTag = FourChars("WHER");
constexpr int32_t kPathCapacity = 255;

// The engine's information, the last error 0.
Block EngineInfo() {
    Block b;
    Send(kReqGetEngineInfo, b);
    SetLastError(0);
    return b;
}

char ModeBit(uint32_t bit) { return char((uint32_t(EngineInfo().param1) & bit) != 0 ? 1 : 0); }

// A request whose engine error is not reported.
}  // namespace

}  // namespace q7plugin

using namespace q7plugin;

int32_t PA_GetQ7Version() { return EngineInfo().param2; }
char PA_IsCompiled() { return ModeBit(kCompiledCodeBit); }
char PA_IsQ7Client() { return ModeBit(kClientBit); }
char PA_IsQ7Server() { return ModeBit(kServerBit); }

char PA_IsQ7Mono() {
    const uint32_t mode = uint32_t(EngineInfo().param1);
    return char((mode & (kServerBit | kClientBit)) == 0 ? 1 : 0);
}

char PA_IsWebProcess() { return ModeBit(kWebProcessBit); }
char PA_GetMessagesStatus() { return ModeBit(kMessagesBit); }
char PA_IsDatabaseLocked() { return char((EngineInfo().handle & kDatabaseLockedBit) != 0 ? 1 : 0); }

// The engine's information names the open database in its name field.
void PA_GetDataName(char* name) {
    const Block b = EngineInfo();
    if (name) StringFromEngine(b.name, name);
}

void PA_SetMessagesStatus(char on) {
    Block b;
    b.param1 = int8_t(on);
    SendUnreported(kReqSetMessagesStatus, b);
}

void PA_SetThermometerRect(PA_Rect rectangle) {
    Block b;
    b.param1 = rectangle.left;
    b.param2 = rectangle.top;
    b.param3 = rectangle.right;
    b.param4 = rectangle.bottom;
    Send(kReqSetThermometerRect, b);
}

int16_t PA_FindPackage(int16_t package) {
    Block b;
    b.param1 = package;
    b.param2 = 0;
    return int16_t(SendUnreported(kReqFindPackage, b).param2);
}

void PA_PackageInfo(int16_t index, int16_t* package, int32_t* data, int32_t* value, int16_t* file, char* name) {
    Block b;
    b.param1 = index;
    b = SendUnreported(kReqPackageInfo, b);
    if (package) *package = int16_t(b.param1);
    if (data) *data = b.param2;
    if (value) *value = int32_t(b.handle);
    if (file) *file = int16_t(b.param4);
    NameFieldOut(b, name);
}

void PA_QuitQ7() { SendUnreported(kReqQuitQ7); }
void PA_LockDatabase() { SendUnreported(kReqLockDatabase); }
void PA_UnlockDatabase() { SendUnreported(kReqUnlockDatabase); }
char PA_GetBackupStatus() { return char(int8_t(SendUnreported(kReqGetBackupStatus).param1 & 0xFF)); }
uint32_t PA_GetExportFilter() { return SendUnreported(kReqGetExportFilter).handle; }
uint32_t PA_GetImportFilter() { return SendUnreported(kReqGetImportFilter).handle; }

int16_t PA_OpenQ7PreferencesMacResFile() {
    Block b;
    b.manyToOne = 1;
    return int16_t(SendUnreported(kReqOpenQ7Preferences, b).param1);
}

void PA_CloseQ7Preferences() {
    Block b;
    b.manyToOne = 0;
    SendUnreported(kReqOpenQ7Preferences, b);
}

// The engine writes a zero-terminated Mac path of at most 255 bytes.
void PA_GetQ7PreferencesFolder(char* path) {
    char buffer[kPathCapacity + 1] = {};
    Block b;
    {
        const AddressId to(buffer, kAddressBytes);
        b.param2 = kPathTag;
        b.param3 = to.Field();
        b.param4 = kPathCapacity;
        Send(kReqGetQ7PreferencesFolder, b);
    }
    buffer[kPathCapacity] = 0;
    const Switches& s = CurrentSwitches();
    if (path) ConvertBounded(buffer, kCString, kMacCharSet, path, s.stringKind, s.charSet, kPathCapacity + 1);
    SetLastError(0);
}

void PA_GetQ7PreferencesFilename(char* name) { NameFieldOut(SendUnreported(kReqGetQ7PreferencesFolder), name); }

void PA_GetQ7folder(char* path, int32_t selector, char create) {
    Block b;
    b.param1 = selector;
    b.param2 = int8_t(create);
    b.param3 = kFolderTag;
    NameFieldOut(SendUnreported(kReqGetQ7folder, b), path);
}

void PA_GetApplicationFullPath(char* path) { NameFieldOut(SendUnreported(kReqGetApplicationFullPath), path); }
int32_t PA_GetPlatformInterface() { return SendUnreported(kReqGetPlatformInterface).param1; }

uint32_t PA_GetQ7WinMacOSGlobals() {
    Block b;
    Send(kReqGetQ7WinMacOSGlobals, b);
    return b.handle;
}

int32_t PA_GetQ7HInstance() { return SendUnreported(kReqGetQ7HInstance).param1; }

int32_t PA_CheckFreeStack(int32_t size) {
    Block b;
    b.param1 = size;
    Send(kReqCheckFreeStack, b);
    return b.param2;
}

void PA_GetCenturyInfo(int32_t* pivotYear, int32_t* century) {
    const Block b = SendUnreported(kReqGetCenturyInfo);
    if (pivotYear) *pivotYear = b.param1;
    if (century) *century = b.param2;
}

void PA_GetToolBarInfo(char* shown, int16_t* height) {
    const Block b = SendUnreported(kReqGetToolBarInfo);
    if (shown) *shown = char(int8_t(b.param1 & 0xFF));
    if (height) *height = int16_t(b.param2);
}

void PA_ShowHideToolBar(char shown) {
    Block b;
    b.param1 = int8_t(shown);
    SendUnreported(kReqShowHideToolBar, b);
}

char PA_GetTipsEnabled() { return char(int8_t(SendUnreported(kReqGetTipsEnabled).param1 & 0xFF)); }

void PA_SetTipsEnabled(char enabled) {
    Block b;
    b.param1 = int8_t(enabled);
    SendUnreported(kReqSetTipsEnabled, b);
}

// A place is sent only when the two values are equal, the first for both
// coordinates, as the engine's callers have always sent it.
void PA_CreateTip(const char* text, int16_t a, int16_t b, PA_Rect rectangle) {
    Block block;
    StringToEngine(text, block.name);
    const AddressId id(&rectangle, kAddressBytes);
    block.param1 = id.Field();
    block.longValue = kTipsTag;
    if (a == b) {
        block.param2 = kWhereTag;
        block.param3 = a;
        block.param4 = a;
    }
    SendUnreported(kReqCreateTip, block);
}

void PA_UpdateEditMenu(const char* text, char undo, char redo, char cut, char copy, char paste, char clear,
                       char selectAll) {
    Block b;
    StringToEngine(text, b.name);
    const char flags[7] = {undo, redo, cut, copy, paste, clear, selectAll};
    for (int bit = 0; bit < 7; ++bit)
        if (flags[bit]) b.param1 |= 1 << bit;
    SendUnreported(kReqUpdateEditMenu, b);
}

void PA_InstallQ7ScribeSpeller(uint32_t procedure) {
    Block b;
    b.handle = procedure;
    b.param1 = kMachineTag;
    SendUnreported(kReqInstallQ7WriteSpeller, b);
}

uint32_t PA_GetQ7ScribeSpellerProcPtr() {
    Block b;
    b.param1 = kMachineTag;
    return SendUnreported(kReqGetQ7WriteSpellerProcPtr, b).handle;
}

uint32_t PA_SetGrowZone(uint32_t) {
    Block b;
    b.param1 = kMachineTag;
    SendUnreported(kReqSetGrowZone, b);
    return 0;
}

void PA_OpenURL(const char* url, int32_t length) {
    int32_t n = length;
    Block b;
    b.handle = FromUserText(url, &n);
    Send(kReqOpenURL, b);
    if (b.handle != 0) PA_DisposeHandle(b.handle);
    else SetLastError(0);
}

void PA_GetTemplateName(PA_Variable* names) {
    Block b;
    const int16_t error = Send(kReqGetTemplateName, b);
    ArrayFromAnswer(names, eVK_ArrayString, error, b.handle, b.param1);
    SetLastError(error);
}
