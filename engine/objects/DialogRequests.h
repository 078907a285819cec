// The numbers of the form-dialog requests the engine dialogs send, as they
// send them (negative and positive name the same request).
#pragma once

#include <cstdint>

namespace dialog_request {

// Lifecycle.
inline constexpr int16_t kNewDialog = -200;
// Names the 16-bit selectors of the form-dialog requests and, outside the namespace, the values
// that travel in those requests' slots. Nothing runs here: a selector fits the request argument of
// SendEngineRequest, which hands it unchanged, sign included, to the stored callback together with
// an EngineBlock. The magnitudes in this list all differ, and because the sign carries no meaning,
// a new number has to differ from the others by magnitude and not merely by value.
inline constexpr int16_t kOpenDialog = -201;
inline constexpr int16_t kCloseDialog = -202;
inline constexpr int16_t kModalDialog = -203;
// The groups below follow use and not number, so neighbours may lie far apart, as -203 and -449 do
// here. Search the whole list before adding a number.
inline constexpr int16_t kNewDialogSharedVariables = -449;
inline constexpr int16_t kDisposeEmptyDialog = -336;
inline constexpr int16_t kRegisterModeless = -358;
inline constexpr int16_t kCloseModeless = -359;
inline constexpr int16_t kCloseWindow = -363;
inline constexpr int16_t kDispatchModelessEvent = -385;
inline constexpr int16_t kReassignWindowOwners = -408;
inline constexpr int16_t kCancelValidate = -425;
inline constexpr int16_t kDetachModeless = -448;
inline constexpr int16_t kDialogFromWindow = -261;
inline constexpr int16_t kWindowFromDialog = -262;
inline constexpr int16_t kSetUserData = -258;
inline constexpr int16_t kGetUserData = -259;
inline constexpr int16_t kBeginUpdateVariables = -226;
inline constexpr int16_t kEndUpdateVariables = -227;
inline constexpr int16_t kSaveVariables = -215;
inline constexpr int16_t kRestoreVariables = -216;
inline constexpr int16_t kSetTimer = -409;

// Pages, objects, geometry.
inline constexpr int16_t kGotoPage = -233;
inline constexpr int16_t kGetCurrentPage = -234;
inline constexpr int16_t kRedrawArea = -244;
inline constexpr int16_t kShowHideVariable = -232;
inline constexpr int16_t kShowHideObject = -337;
// This group spans -204 to -515 and interleaves with the others: -205 belongs to the variables and
// -203 to the lifecycle. A range test on the number therefore cannot tell which group a request is
// in.
inline constexpr int16_t kSetEnable = -204;
inline constexpr int16_t kSetEnterable = -251;
inline constexpr int16_t kTestObject = -447;
inline constexpr int16_t kHighlightText = -428;
inline constexpr int16_t kGotoVariable = -416;
inline constexpr int16_t kAllowHorizontalResize = -394;
inline constexpr int16_t kSetWindowSize = -397;
inline constexpr int16_t kGetVariableRect = -222;
// The setter is not next to its getter: reading the rectangle is -222, writing it -393. Neither
// number can be computed from the other.
inline constexpr int16_t kSetVariableRect = -393;
inline constexpr int16_t kGetDragInfo = -237;
inline constexpr int16_t kSetAreaHandler = -221;
inline constexpr int16_t kSetObjectRange = -406;
inline constexpr int16_t kGetLastObject = -405;
inline constexpr int16_t kGetEditedText = -515;
inline constexpr int16_t kSetEntryFilter = -329;
inline constexpr int16_t kSetDisplayFormat = -330;
inline constexpr int16_t kSetObjectTitle = -340;
inline constexpr int16_t kUpdateObjectTitle = -341;

// Variables.
inline constexpr int16_t kGetVariable = -205;
inline constexpr int16_t kGetLong = -207;
// For long, real and string variables the setter's magnitude is one above the getter's, 207 and
// 208 here. Time and text turn this round, with the setter first (338 then 339, 308 then 309).
inline constexpr int16_t kSetLong = -208;
inline constexpr int16_t kGetReal = -209;
inline constexpr int16_t kSetReal = -210;
inline constexpr int16_t kGetString = -211;
inline constexpr int16_t kSetString = -212;
inline constexpr int16_t kSetPictureHandle = -213;
inline constexpr int16_t kSetText = -308;
inline constexpr int16_t kGetText = -309;
inline constexpr int16_t kSetMinimum = -252;
inline constexpr int16_t kSetMaximum = -253;
inline constexpr int16_t kSetDate = -230;
inline constexpr int16_t kSetTime = -338;
inline constexpr int16_t kGetTime = -339;
inline constexpr int16_t kSet3StatesCheckBox = -260;
// The one positive number of the list. It names the same request as -553, so code that compares
// selectors has to bring both to one sign first.
inline constexpr int16_t kSortArrays = 553;

// Arrays.
inline constexpr int16_t kNewArrayString = -228;
inline constexpr int16_t kNewArrayLong = -239;
inline constexpr int16_t kNewArrayReal = -327;
inline constexpr int16_t kNewArrayText = -331;
inline constexpr int16_t kNewArrayPicture = -245;
inline constexpr int16_t kNewArrayDate = -587;
inline constexpr int16_t kNewArrayBoolean = -589;
inline constexpr int16_t kSetArrayString = -229;
inline constexpr int16_t kGetArrayString = -218;
inline constexpr int16_t kSetArrayLong = -240;
inline constexpr int16_t kGetArrayLong = -219;
inline constexpr int16_t kSetArrayReal = -328;
inline constexpr int16_t kGetArrayReal = -217;
inline constexpr int16_t kSetArrayText = -332;
inline constexpr int16_t kGetArrayText = -333;
inline constexpr int16_t kSetArrayDate = -588;
inline constexpr int16_t kSetArrayBoolean = -590;
// Four away from its setter at -590, unlike the text pair -332 and -333.
inline constexpr int16_t kGetArrayBoolean = -594;
inline constexpr int16_t kSetArrayPicture = -246;
inline constexpr int16_t kSetArrayPictureFromResources = -247;
inline constexpr int16_t kSetArrayTextFromResource = -223;
inline constexpr int16_t kSetArrayTextFromTableList = -224;
inline constexpr int16_t kSetArrayTextFromFieldList = -225;
inline constexpr int16_t kSetArrayTextFromTTR = -241;
inline constexpr int16_t kGetArraySize = -242;
inline constexpr int16_t kDeleteArrayElements = -243;
inline constexpr int16_t kFindArrayString = -516;
// Searching has one request per element type, and the three numbers are not consecutive: 516 for
// strings, 398 for longs, 399 for reals.
inline constexpr int16_t kFindArrayLong = -398;
inline constexpr int16_t kFindArrayReal = -399;

// Hierarchical lists.
inline constexpr int16_t kNewTableFieldHList = -235;
inline constexpr int16_t kDisposeHList = -236;
inline constexpr int16_t kGetTableFieldHListCurrent = -238;
inline constexpr int16_t kSetTableFieldHListCurrent = -263;
inline constexpr int16_t kGetHListRowCount = -517;
inline constexpr int16_t kGetHListSelectedRow = -528;
inline constexpr int16_t kSetHListSelectedRow = -529;

}  // namespace dialog_request

// Slot values of the requests.
inline constexpr int32_t kAreaHandlerMarker = 6642;  // param2 of SetAreaHandler
// The bound kinds are 1, 4 and 5, with gaps, so they suit comparison and not direct use as a table
// index. Like the area marker they are 32 bits wide, while the selectors are 16.
inline constexpr int32_t kBoundKindReal = 1;         // param2 of SetMinimum/SetMaximum
inline constexpr int32_t kBoundKindDate = 4;
inline constexpr int32_t kBoundKindNone = 5;
// The largest uint16_t. Stored in an int16_t it becomes -1, which no longer compares equal to this
// constant, so keep it unsigned until it is written to its slot.
inline constexpr uint16_t kMultiSortResultScope = 65535;
