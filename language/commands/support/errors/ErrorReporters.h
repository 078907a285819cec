// The engine's error reporting: the one error dialog a failed action shows
// (RunErrorDialog), the text that explains an error code (ErrorCodeToText),
// the reporters through which the database, the runtime, plug-in areas,
// lists, the log, ODBC, XSLT and the HTTP client report, and the simple
// alert. Each reporter composes its texts from the engine's string lists,
// shows the dialog while error dialogs are on, and records the code for the
// running method.
//
// What the reporters need of the process kernel, the structure and the
// database comes through ErrorReportHooks, installed from above; an empty
// member answers neutrally (no table name, nothing marked, not silent).
#pragma once

#include <cstdint>

#include "platform/toolbox/Memory.h"

// String lists of the texts.
inline constexpr int16_t kOdbcErrorList = 49;
inline constexpr int16_t kErrorTextList = 90;
inline constexpr int16_t kActionNameList = 91;
inline constexpr int16_t kConnectingPhraseList = 92;
inline constexpr int16_t kListOperationList = 93;
inline constexpr int16_t kHttpClientList = 94;
inline constexpr int16_t kRecordDamageList = 144;
inline constexpr int16_t kCompiledTitleList = 158;
inline constexpr int16_t kCompiledErrorList = 159;
inline constexpr int16_t kFurtherErrorList = 196;
inline constexpr int16_t kOtherErrorList = 600;
inline constexpr int16_t kReportErrorList = 14903;

// The code that shows the dialog variant with the suffix "1".
inline constexpr int16_t kAddSegmentCode = 9999;
inline constexpr int16_t kXsltErrorCode = 9980;
inline constexpr int16_t kOdbcDriverDiagnostic = 9900;

struct ErrorReportHooks {
    // The current process keeps its errors silent (its plug-in-call flag set
    // and the override clear), or a browser's request suppresses dialogs.
    bool (*silentErrors)() = nullptr;
    bool (*dialogsSuppressed)() = nullptr;
    // The process's error-handling method, and its last-error field.
    bool (*errorHandlerInstalled)() = nullptr;
    void (*setLastError)(int32_t code) = nullptr;
    // The name of a table (Pascal, 32 bytes); false when none.
    bool (*tableName)(int16_t table, uint8_t* out) = nullptr;
    // The record-image redirection of the record engine is on.
    bool (*recordImageRedirection)() = nullptr;
    // The locked-record state of the process in the table after a lock
    // error, and a record marked damaged.
    void (*updateLockedState)(int16_t code, int16_t table) = nullptr;
    void (*markRecordDamaged)(int16_t table, int32_t record) = nullptr;
    // The record's slot freed after the user accepted removing a damaged
    // record inside a transaction. The record count stays: no other record
    // is renumbered.
    bool (*inTransaction)() = nullptr;
    void (*freeDamagedRecordSlot)(int16_t table, int32_t record) = nullptr;
    // The current index entry's table and field path (Pascal, 256 bytes),
    // and whether the caller is the indexing process.
    void (*indexEntryNames)(uint8_t* out) = nullptr;
    bool (*isIndexingProcess)() = nullptr;
    // The calling process is ending.
    bool (*processDying)() = nullptr;
    // The add-segment dialog of the "bAdd" button, and the work after a
    // segment was added (free space given back, buffers flushed, the
    // flushing process woken, the next flush set).
    bool (*addSegment)() = nullptr;
    void (*afterSegmentAdded)() = nullptr;
};
void SetErrorReportHooks(const ErrorReportHooks& hooks);
const ErrorReportHooks& GetErrorReportHooks();

// The engine-wide switch; 0 suppresses every error dialog (codes are still
// recorded).
int16_t ErrorDialogsOn();
void SetErrorDialogsOn(int16_t on);

// Back to the start: dialogs on, no re-entrancy word set, no hooks.
void ResetErrorReporters();
// Installs the dialog reporter as the language's action-error reporter.
void InstallErrorReporters();

// --- texts and the dialog (Pascal texts of at most 255 characters)
void ErrorCodeToText(int32_t code, uint8_t* out /* 256 bytes */);
// The form the dialog opens: "ErrorRuntime" with a third text, else
// "ErrorAction"; the suffix "1" for 9999 and -9999.
const char* ErrorDialogFormName(const uint8_t* text3, int32_t code);
// True when the user closed the dialog without cancelling; false when the
// process is silent, the dialog was suppressed, could not be shown or
// "bAdd" was used.
bool RunErrorDialog(const uint8_t* text0, const uint8_t* text1, const uint8_t* text3, int32_t code);

// --- the reporters (texts Pascal, null for none)
void ShowActionErrorDialog(int16_t action, int32_t code);
void ReportActionError(int16_t action, int32_t code);
void ShowActionErrorSetCode(int16_t action, int32_t code);
void ReportActionErrorWithText(int16_t action, int32_t code, const uint8_t* text);
void ShowActionErrorWithText(int16_t action, int32_t code, const uint8_t* text);
void ShowActionErrorWithNumber(int16_t action, int32_t code, int32_t number);
void ReportDatabaseError(int16_t action, int32_t code, int16_t table, int32_t record, bool quiet);
void ReportStructureError(int16_t action, int32_t code, int16_t table, int32_t record, const uint8_t* fieldName);
void ReportPluginAreaError(int16_t action, int32_t code, const uint8_t* text);
void ReportListError(int16_t operation, int32_t code, const uint8_t* text);
void ReportIndexError(int16_t action, int32_t code, bool withTable);
void ReportRecordReadError(int16_t action, int32_t code, int16_t table, int32_t record);
// Answers the dialog's answer (true: the user accepted removing it).
bool ReportDamagedRecordError(int16_t action, int32_t code, int16_t table, int32_t record);
void ReportWithText(int32_t code, const uint8_t* text);
void ReportCodeOnly(int32_t code);
void ReportWithTextOrEmpty(int32_t code, const uint8_t* text);

// --- compiled code, ODBC, XSLT, the HTTP client and the simple alert
void ReportCompiledCodeError(int32_t code, const uint8_t* methodName, int32_t line);
// The compiled-code message dialog ("MessageComp") with the method's name
// and number (or the list's title when unnamed) and the message, written to
// the program's log too; nothing while the calling process is ending.
void ShowCompiledCodeMessage(const uint8_t* methodName, int32_t number, const uint8_t* message);
void ReportOdbcError(int32_t code, Handle message, const char* sqlState, int32_t nativeError);
void ReportXsltError(bool failed, Handle message, int32_t line, int32_t column);
void ReportHttpClientError(int16_t messageNumber, int32_t code, const uint8_t* text, int32_t textLength, Handle work);
void ShowSimpleAlert(const uint8_t* text);
void ShowListAlert(int16_t list, bool show, bool alternate);
