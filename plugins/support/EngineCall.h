// The library's side of the request call: the engine entry the program
// exports, the callback id and the last-error store, the request numbers
// the library sends, and the registration of the plug-in's addresses that
// a request carries in a 32-bit field.
#pragma once

#include <cstdint>
#include <cstring>

#include "plugins/support/PluginTypes.h"

// What the program exports to plug-ins. Bound strongly: a plug-in loaded
// into a program without them fails to load, with the loader's message.
extern "C" void Q7ExecuteEngineCall(uint32_t callId, int16_t request, void* block);
extern "C" uint32_t Q7RegisterPluginAddress(void* address, uint32_t kind);
extern "C" void Q7ReleasePluginAddress(uint32_t id);

namespace q7plugin {

// What a registered address holds, as the program names the kinds.
inline constexpr uint32_t kAddressBytes = 0;  // bytes, a text, a string or a pointer record
inline constexpr uint32_t kAddressValue = 1;  // a 260-byte language value
inline constexpr uint32_t kAddressEvent = 3;  // a 16-byte event record

// The interface version the entry answers and the initialise selectors.
inline constexpr uint32_t kInterfaceVersion = 1632;
inline constexpr int32_t kSelectorInit = -1;
inline constexpr int32_t kSelectorInitAgain = -200;

// The library's own error codes.
inline constexpr int16_t kErrWrongAreaEvent = 4005;
inline constexpr int16_t kErrNullPointer = 4012;

// The requests the library sends, by name (sent negated), as the engine's
// executor names and defines them.
enum Request : int16_t {
    kReqCreateRecord = 1,
    kReqSaveRecord = 2,
    kReqNextRecord = 3,
    kReqPreviousRecord = 4,
    kReqGotoSelectedRecord = 5,
    kReqRecordsInSelection = 6,
    kReqDeleteSelection = 7,
    kReqFirstRecord = 8,
    kReqCountTables = 9,
    kReqCountFields = 10,
    kReqGetTableInfo = 11,
    kReqGetFieldInfo = 12,
    kReqOrderBy = 13,
    kReqQuery = 14,
    kReqBeforeSelection = 15,
    kReqEndSelection = 16,
    kReqGetFieldValue = 17,
    kReqSetFieldValue = 18,
    kReqGetVariable = 19,
    kReqSetVariable = 20,
    kReqGetExportFilter = 24,
    kReqGetImportFilter = 25,
    kReqGetPackedRecord = 26,
    kReqSetPackedRecord = 27,
    kReqCreateSet = 28,
    kReqUseSet = 29,
    kReqExecuteMethod = 30,
    kReqExecuteFunction = 31,
    kReqCreateMethod = 32,
    kReqLocked = 40,
    kReqSetTableReadOnly = 41,
    kReqLoadRecord = 42,
    kReqRelateOne = 43,
    kReqRelateMany = 44,
    kReqRedrawWindow = 46,
    kReqFormatValue = 47,
    kReqFieldPopup = 48,
    kReqTableAndFieldPopup = 49,
    kReqGetTableAndFieldNumbers = 50,
    kReqSelectedRecordNumber = 51,
    kReqGetEngineInfo = 56,
    kReqSetMessagesStatus = 57,
    kReqCompareStrings = 60,
    kReqEvalFormula = 61,
    kReqFindPackage = 64,
    kReqUpdateVariables = 65,
    kReqSetPluginWindowTitle = 66,
    kReqOpenPluginWindow = 67,
    kReqClosePluginWindow = 68,
    kReqSetGrowZone = 69,
    kReqRecordNumber = 73,
    kReqAddToSet = 74,
    kReqCreateEmptySet = 75,
    kReqDeleteSet = 76,
    kReqGetCurrentPage = 80,
    kReqGetCurrentTEHandle = 81,
    kReqTokenize = 82,
    kReqExecuteTokens = 83,
    kReqExecuteTokensAsFunction = 84,
    kReqKillProcess = 86,
    kReqFreezeProcess = 87,
    kReqUnfreezeProcess = 88,
    kReqPutProcessToSleep = 89,
    kReqGetWindowProcess = 90,
    kReqGetCurrentProcessNumber = 91,
    kReqSetWindowProcess = 92,
    kReqYield = 93,
    kReqGetProcessInfo = 94,
    kReqCountProcesses = 95,
    kReqGotoRecord = 96,
    kReqBringProcessToFront = 97,
    kReqReceiveDocumentFromServer = 100,
    kReqSendDocumentToServer = 101,
    kReqReceiveDataFromServer = 102,
    kReqSendDataToServer = 103,
    kReqPerformLogAction = 106,
    kReqLockDatabase = 107,
    kReqUnlockDatabase = 108,
    kReqGetUserList = 112,
    kReqGetQ7PreferencesFolder = 115,
    kReqDetokenizeInTEHandle = 116,
    kReqGetMethodID = 117,
    kReqExecuteMethodByID = 118,
    kReqSetThermometerRect = 121,
    kReqYieldAbsolute = 122,
    kReqGetInterprocessVariable = 125,
    kReqSetInterprocessVariable = 126,
    kReqDocumentExistOnServer = 127,
    kReqGetPrintSettings = 130,
    kReqGetFieldRelations = 131,
    kReqUpdateProcessVariable = 135,
    kReqQuitQ7 = 136,
    kReqGetLogInfo = 137,
    kReqOpenLog = 142,
    kReqGetGroupList = 145,
    kReqUpdateInternalCache = 146,
    kReqGetBackupStatus = 149,
    kReqGetLogFieldKind = 150,
    kReqGetLogFieldValue = 151,
    kReqNewLog = 152,
    kReqNewProcess = 158,
    kReqGetQ7WinMacOSGlobals = 159,
    kReqGetWindowHandles = 161,
    kReqByteSwapTokens = 162,
    kReqGetPlatformInterface = 164,
    kReqPostMacEvent = 165,
    kReqCreateTable = 167,
    kReqPackageInfo = 169,
    kReqSetWebListeners = 170,
    kReqSetWebFilters = 171,
    kReqStartWebServer = 172,
    kReqStopWebServer = 173,
    kReqGetWebServerInfo = 174,
    kReqSetWebTCPport = 175,
    kReqGetWebContext = 176,
    kReqWebTimeOut = 177,
    kReqGetToolBarInfo = 178,
    kReqShowHideToolBar = 179,
    kReqDragAndDrop = 180,
    kReqInstallQ7WriteSpeller = 183,
    kReqGetQ7WriteSpellerProcPtr = 184,
    kReqDetokenize = 185,
    kReqNewDialog = 200,
    kReqOpenDialog = 201,
    kReqCloseDialog = 202,
    kReqModalDialog = 203,
    kReqDialogSetEnable = 204,
    kReqDialogGetVariable = 205,
    kReqDialogSetVariable = 206,
    kReqDialogGetLong = 207,
    kReqDialogSetLong = 208,
    kReqDialogGetReal = 209,
    kReqDialogSetReal = 210,
    kReqDialogGetString = 211,
    kReqDialogSetString = 212,
    kReqDialogSetPictureHandle = 213,
    kReqDialogSaveVariables = 215,
    kReqDialogRestoreVariables = 216,
    kReqDialogGetArrayReal = 217,
    kReqDialogGetArrayString = 218,
    kReqDialogGetArrayLong = 219,
    kReqAboutDialog = 220,
    kReqDialogSetAreaHandler = 221,
    kReqDialogGetVariableRect = 222,
    kReqDialogSetArrayTextFromResource = 223,
    kReqDialogSetArrayTextFromTableList = 224,
    kReqDialogSetArrayTextFromFieldList = 225,
    kReqDialogBeginUpdateVariables = 226,
    kReqDialogEndUpdateVariables = 227,
    kReqDialogNewArrayString = 228,
    kReqDialogSetArrayString = 229,
    kReqDialogSetDate = 230,
    kReqDialogGetDate = 231,
    kReqDialogShowHideVariable = 232,
    kReqDialogGotoPage = 233,
    kReqDialogGetCurrentPage = 234,
    kReqDialogNewTableFieldHList = 235,
    kReqDialogDisposeHList = 236,
    kReqDialogGetDragInfo = 237,
    kReqDialogGetTableFieldHListCurrent = 238,
    kReqDialogNewArrayLong = 239,
    kReqDialogSetArrayLong = 240,
    kReqDialogSetArrayTextFromTTR = 241,
    kReqDialogGetArraySize = 242,
    kReqDialogDeleteArrayElements = 243,
    kReqDialogRedrawExternalArea = 244,
    kReqDialogNewArrayPicture = 245,
    kReqDialogSetArrayPicture = 246,
    kReqDialogSetArrayPictureFromResources = 247,
    kReqFormulaEditor = 248,
    kReqAlert = 249,
    kReqConfirm = 250,
    kReqDialogSetEnterable = 251,
    kReqDialogSetMin = 252,
    kReqDialogSetMax = 253,
    kReqConvertPicture = 254,
    kReqCheckFreeStack = 255,
    kReqGetTipsEnabled = 256,
    kReqSetTipsEnabled = 257,
    kReqDialogSetUserData = 258,
    kReqDialogGetUserData = 259,
    kReqDialogSet3StatesCheckBox = 260,
    kReqDialogFromWindow = 261,
    kReqWindowFromDialog = 262,
    kReqDialogSetTableFieldHListCurrent = 263,
    kReqOpenURL = 264,
    kReqVirtualStructureDefined = 301,
    kReqGetTrueTableNumber = 302,
    kReqGetTrueFieldNumber = 303,
    kReqCreateTip = 305,
    kReqGotoArea = 306,
    kReqUpdateEditMenu = 307,
    kReqDialogSetText = 308,
    kReqDialogGetText = 309,
    kReqCreateResource = 310,
    kReqRemoveResource = 311,
    kReqGetResource = 312,
    kReqGetIndexedResource = 313,
    kReqReleaseResource = 314,
    kReqDetachResource = 315,
    kReqWriteResource = 316,
    kReqCountResources = 317,
    kReqGetResourceInfo = 318,
    kReqSetResourceName = 319,
    kReqCountResourceKinds = 320,
    kReqGetIndexedResourceKind = 321,
    kReqLockResourceHandle = 322,
    kReqGetResourceIDList = 324,
    kReqGetResourceNameList = 325,
    kReqGetResourceKindList = 326,
    kReqDialogNewArrayReal = 327,
    kReqDialogSetArrayReal = 328,
    kReqDialogSetEntryFilter = 329,
    kReqDialogSetDisplayFormat = 330,
    kReqDialogNewArrayText = 331,
    kReqDialogSetArrayText = 332,
    kReqDialogGetArrayText = 333,
    kReqOpenQ7Preferences = 334,
    kReqGetApplicationFullPath = 335,
    kReqDialogDisposeEmptyDialog = 336,
    kReqDialogShowHideObject = 337,
    kReqDialogSetTime = 338,
    kReqDialogGetTime = 339,
    kReqDialogSetObjectTitle = 340,
    kReqDialogUpdateObjectTitle = 341,
    kReqOpenResFile = 342,
    kReqCloseResFile = 343,
    kReqCreateResFile = 346,
    kReqGetDatabaseResFile = 347,
    kReqUpdateResFile = 348,
    kReqCopyNamedSelection = 354,
    kReqUseNamedSelection = 355,
    kReqClearNamedSelection = 356,
    kReqNewWindowOp = 357,
    kReqWaitNextEvent = 361,
    kReqNewWindow = 379,
    kReqCloseWindow = 380,
    kReqGetVirtualTableNumber = 382,
    kReqGetVirtualFieldNumber = 383,
    kReqUseResFile = 384,
    kReqGetUniqueResID = 392,
    kReqDialogSetVariableRect = 393,
    kReqDialogAllowXResize = 394,
    kReqDialogAllowYResize = 395,
    kReqDialogGetWindowMinMaxInfo = 396,
    kReqDialogSetWindowSize = 397,
    kReqDialogFindArrayLong = 398,
    kReqDialogFindArrayReal = 399,
    kReqGetCurrentUserID = 400,
    kReqPictureEditor = 402,
    kReqGetUserName = 403,
    kReqDialogGetLastObject = 405,
    kReqRequest = 407,
    kReqClearVariable = 410,
    kReqGetStructureFullPath = 411,
    kReqRelateOneSelection = 412,
    kReqRelateManySelection = 413,
    kReqIsProcessDying = 414,
    kReqDialogGotoVariable = 416,
    kReqGetResourceTimeStamp = 417,
    kReqSetWindowFocusable = 418,
    kReqIsWindowFocusable = 419,
    kReqGetWindowFocused = 420,
    kReqSetWindowFocused = 421,
    kReqMethodEditor = 423,
    kReqConvertText = 424,
    kReqDialogCancelValidate = 425,
    kReqGetQ7folder = 427,
    kReqDialogHighlightText = 428,
    kReqGetQ7HInstance = 432,
    kReqHandleManager = 434,
    kReqUnlockResource = 439,
    kReqMethodNames = 442,
    kReqGetCenturyInfo = 531,
    kReqOpenPrinterSession = 556,
    kReqClosePrinterSession = 557,
    kReqTryToOpenPrinterSession = 558,
    kReqGetPointerValue = 585,
    kReqSetPointerValue = 586,
    kReqGetTemplateName = 593,
    kReqSetPluginAreaClipMode = 597,
};

// Four-character codes as the blocks carry them: the first character in
// the high byte.
constexpr int32_t FourChars(const char (&code)[5]) {
    return int32_t((uint32_t(uint8_t(code[0])) << 24) | (uint32_t(uint8_t(code[1])) << 16) |
                   (uint32_t(uint8_t(code[2])) << 8) | uint32_t(uint8_t(code[3])));
}

// Sub-selectors of the handle service (434) and of the text service (424).
enum HandleOperation : int32_t {
    kHandleNew = 1,
    kHandleDispose = 2,
    kHandleSetSize = 3,
    kHandleSize = 4,
    kHandleLock = 5,
    kHandleUnlock = 6,
    kHandleGetState = 7,
    kHandleSetState = 8,
};
enum TextOperation : int32_t {
    kTextMacToAnsi = 2,
    kTextAnsiToMac = 3,
    kTextCopyOut = 4,
    kTextCopyIn = 5,
};

// The last error of a reporting function; the one copy for the plug-in.
int16_t& LastError();
inline void SetLastError(int16_t code) { LastError() = code; }

// A request block zeroed whole, so the engine never reads stale bytes; the
// engine flag says the real at 288 and in value records is a double.
struct Block : EngineBlock {
    Block() {
        std::memset(static_cast<EngineBlock*>(this), 0, sizeof(EngineBlock));
        engineFlag = 1;
    }
};

// Sends the request (its number negated) and answers the block's error
// word, which it also stores as the last error.
int16_t Send(Request request, EngineBlock& block);
// The same, leaving the last error alone.
int16_t SendQuietly(Request request, EngineBlock& block);

// A plug-in address registered with the program for the span of one
// request; 0 stands for a null address.
class AddressId {
public:
    AddressId(const void* address, uint32_t kind)
        : id_(address ? Q7RegisterPluginAddress(const_cast<void*>(address), kind) : 0) {}
    ~AddressId() {
        if (id_ != 0) Q7ReleasePluginAddress(id_);
    }
    AddressId(const AddressId&) = delete;
    AddressId& operator=(const AddressId&) = delete;
    int32_t Field() const { return int32_t(id_); }
    uint32_t Id() const { return id_; }

private:
    uint32_t id_;
};

// A length-prefixed string's length byte and characters into a block
// field of the given capacity (characters), cut to it.
inline void PutPascal(uint8_t* field, const uint8_t* pascal, uint8_t capacity) {
    const uint8_t n = pascal[0] < capacity ? pascal[0] : capacity;
    field[0] = n;
    std::memcpy(field + 1, pascal + 1, n);
}

}  // namespace q7plugin
