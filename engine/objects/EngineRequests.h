// The numbers of the requests the engine object layer sends, as it sends
// them (negative and positive name the same request), and the small helpers
// that move texts in and out of the block's fields within their sizes.
#pragma once

#include <cstdint>

#include "engine/objects/EngineBlock.h"

class VString;

namespace engine_request {

// Tables, fields and records.
inline constexpr int16_t kCreateRecord = -1;
inline constexpr int16_t kSaveRecord = -2;
inline constexpr int16_t kNextRecord = -3;
inline constexpr int16_t kPreviousRecord = -4;
inline constexpr int16_t kGotoSelectedRecord = -5;
inline constexpr int16_t kRecordsInSelection = -6;
inline constexpr int16_t kCountTables = -9;
inline constexpr int16_t kCountFields = -10;
inline constexpr int16_t kGetTableInfo = -11;
inline constexpr int16_t kGetFieldInfo = -12;
inline constexpr int16_t kOrderBy = -13;
inline constexpr int16_t kQuery = -14;
inline constexpr int16_t kGetFieldValue = -17;
inline constexpr int16_t kSetFieldValue = -18;
inline constexpr int16_t kGetVariableValue = -19;
inline constexpr int16_t kSetVariableValue = -20;
inline constexpr int16_t kExecuteFunction = -31;
inline constexpr int16_t kCountSubRecords = -36;
inline constexpr int16_t kLocked = -40;
inline constexpr int16_t kRelateOne = -43;
inline constexpr int16_t kRelateMany = -44;
inline constexpr int16_t kFormatValue = -47;
inline constexpr int16_t kFieldPopup = 48;
inline constexpr int16_t kTableAndFieldPopup = 49;
inline constexpr int16_t kGetTableAndFieldNumbers = -50;
inline constexpr int16_t kSelectedRecordNumber = -51;
inline constexpr int16_t kGetEngineInfo = -56;
inline constexpr int16_t kCompareStrings = -60;
inline constexpr int16_t kEvalFormula = 61;
inline constexpr int16_t kUpdateVariables = -65;
inline constexpr int16_t kRecordNumber = -73;
inline constexpr int16_t kGetCurrentPage = -80;
inline constexpr int16_t kTokenize = -82;
inline constexpr int16_t kExecuteTokensAsFunction = -84;
inline constexpr int16_t kKillProcess = -86;
inline constexpr int16_t kFreezeProcess = -87;
inline constexpr int16_t kUnfreezeProcess = -88;
inline constexpr int16_t kPutProcessToSleep = -89;
inline constexpr int16_t kGetWindowProcess = -90;
inline constexpr int16_t kGetCurrentProcessNumber = -91;
inline constexpr int16_t kSetWindowProcess = -92;
inline constexpr int16_t kYield = -93;
inline constexpr int16_t kBringProcessToFront = -97;
inline constexpr int16_t kReceiveDocumentFromServer = -100;
inline constexpr int16_t kSendDocumentToServer = -101;
inline constexpr int16_t kPerformLogAction = -106;
inline constexpr int16_t kLockDatabase = -107;
inline constexpr int16_t kUnlockDatabase = -108;
inline constexpr int16_t kGetUserList = -112;
inline constexpr int16_t kGetQ7PreferencesFolder = -115;
inline constexpr int16_t kGetMethodID = -117;
inline constexpr int16_t kExecuteMethodByID = -118;
inline constexpr int16_t kYieldAbsolute = -122;
inline constexpr int16_t kGetInterprocessVariable = -125;
inline constexpr int16_t kSetInterprocessVariable = -126;
inline constexpr int16_t kDocumentExistOnServer = -127;
inline constexpr int16_t kGetFieldRelations = -131;
inline constexpr int16_t kGetLogInfo = -137;
inline constexpr int16_t kOpenLog = -142;
inline constexpr int16_t kBeginEventPatches = -143;
inline constexpr int16_t kEndEventPatches = -144;
inline constexpr int16_t kRestoreTrapPatches = -147;
inline constexpr int16_t kInstallTrapPatches = -148;
inline constexpr int16_t kGetBackupStatus = -149;
inline constexpr int16_t kGetLogFieldValue = -151;
inline constexpr int16_t kNewLog = -152;
inline constexpr int16_t kNewProcess = -158;
inline constexpr int16_t kGetPlatformInterface = -164;
inline constexpr int16_t kPostMacEvent = 165;
inline constexpr int16_t kGetToolBarInfo = -178;
inline constexpr int16_t kShowHideToolBar = -179;
inline constexpr int16_t kDragAndDrop = 180;
inline constexpr int16_t kEngineCall181 = -181;
inline constexpr int16_t kInstallSpeller = -183;
inline constexpr int16_t kGetSpellerProc = 184;
inline constexpr int16_t kFormulaEditor = -248;
inline constexpr int16_t kAlert = -249;
inline constexpr int16_t kConfirm = -250;
inline constexpr int16_t kConvertPicture = 254;
inline constexpr int16_t kCheckFreeStack = -255;
inline constexpr int16_t kOpenURL = -264;
inline constexpr int16_t kVirtualStructureDefined = -301;
inline constexpr int16_t kGetTrueTableNumber = -302;
inline constexpr int16_t kGetTrueFieldNumber = -303;
inline constexpr int16_t kCreateTip = -305;
inline constexpr int16_t kGotoArea = -306;
inline constexpr int16_t kUpdateEditMenu = -307;
inline constexpr int16_t kOpenQ7Preferences = -334;
inline constexpr int16_t kGetApplicationFullPath = -335;
inline constexpr int16_t kEngineCall344 = -344;
inline constexpr int16_t kEngineCall345 = -345;
inline constexpr int16_t kCopyNamedSelection = -354;
inline constexpr int16_t kUseNamedSelection = -355;
inline constexpr int16_t kClearNamedSelection = -356;
inline constexpr int16_t kNewWindowOp = -357;
inline constexpr int16_t kWaitNextEvent = 361;
inline constexpr int16_t kGetNextProcessEvent = 362;
inline constexpr int16_t kGetVirtualTableNumber = -382;
inline constexpr int16_t kGetVirtualFieldNumber = -383;
inline constexpr int16_t kGetCurrentUserID = -400;
inline constexpr int16_t kPictureEditor = -402;
inline constexpr int16_t kGetUserName = -403;
inline constexpr int16_t kRequest = -407;
inline constexpr int16_t kClearVariable = 410;
inline constexpr int16_t kGetStructureFullPath = -411;
inline constexpr int16_t kRelateOneSelection = -412;
inline constexpr int16_t kRelateManySelection = -413;
inline constexpr int16_t kSetWindowFocusable = -418;
inline constexpr int16_t kSetWindowFocused = -421;
inline constexpr int16_t kIsWindowFocused = -422;
inline constexpr int16_t kGetPrinterResourceFile = -426;
inline constexpr int16_t kGetQ7HInstance = -432;
inline constexpr int16_t kCompressBlock = 441;
inline constexpr int16_t kBeginExclusiveAccess = -443;
inline constexpr int16_t kEndExclusiveAccess = -444;
inline constexpr int16_t kInstallVariableChangeNotifier = 500;
inline constexpr int16_t kInstallFieldChangeNotifier = 501;
inline constexpr int16_t kInstallSelectionChangeNotifier = 502;
inline constexpr int16_t kChangeNotifierCall = 503;
inline constexpr int16_t kGetEngineText = -505;
inline constexpr int16_t kGetCommandNumber = -506;
inline constexpr int16_t kGetCommandName = -507;
inline constexpr int16_t kGetMethodNumber = -508;
inline constexpr int16_t kGetMethodName = -509;
inline constexpr int16_t kGetFieldAggregate = -510;
inline constexpr int16_t kRedrawField = -512;
inline constexpr int16_t kEngineCall514 = -514;
inline constexpr int16_t kGetProcessTable = -523;
inline constexpr int16_t kDragDropCall524 = 524;
inline constexpr int16_t kDragDropCall525 = 525;
inline constexpr int16_t kGetCenturyInfo = 531;
inline constexpr int16_t kCheckVariableName = 532;
inline constexpr int16_t kGetTableMode = -533;
inline constexpr int16_t kDrawTextInRect = 534;
inline constexpr int16_t kEngineCall535 = 535;
inline constexpr int16_t kDragDropCall536 = 536;
inline constexpr int16_t kIsTableFlagClear = -537;
inline constexpr int16_t kMeasureText = 538;
inline constexpr int16_t kChangeNotifierCall539 = 539;
inline constexpr int16_t kGetApplicationFolderPath = -551;
inline constexpr int16_t kOpenPrinterSession = -556;
inline constexpr int16_t kClosePrinterSession = -557;
inline constexpr int16_t kTryToOpenPrinterSession = -558;
inline constexpr int16_t kGetSubFieldValue = -559;
inline constexpr int16_t kEngineCall560 = -560;
inline constexpr int16_t kGetPendingProcessEvent = -561;
inline constexpr int16_t kEngineCall563 = 563;
inline constexpr int16_t kEngineCall564 = 564;
inline constexpr int16_t kGetSpellerSettings = -565;
inline constexpr int16_t kGetFrontmostProcessNumber = -567;
inline constexpr int16_t kGetKeyboardLayouts = -591;
inline constexpr int16_t kLoadKeyboardMapping = -592;
inline constexpr int16_t kEngineCall598 = -598;
inline constexpr int16_t kEngineCall599 = -599;
inline constexpr int16_t kEngineCall607 = -607;

}  // namespace engine_request

// A text as a Pascal string of at most maxLength characters in the Mac
// character set, into a field of the block.
void PutBlockText(uint8_t* field, const VString& text, int32_t maxLength);
// out = the Pascal string of a field of fieldSize bytes, its length byte
// trusted only within the field.
void GetBlockText(VString& out, const uint8_t* field, int32_t fieldSize);
