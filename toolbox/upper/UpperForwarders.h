// Small accessors and forwarders the forms, transactions, printing and the
// log file share: each one call or one field, kept here so that it is built
// once.
#pragma once

#include <cstdint>

#include "platform/toolbox/Windows.h"

namespace upper {

// The window kind of floating windows, which never count as editable.
inline constexpr int16_t kFloatingWindowKind = 14;

void GetVariableScope2(const uint8_t* name, void* value);
void SetReportBuilderFlag(bool on);
bool ReportBuilderFlag();
// The window when it is a floating one; else the first visible window from
// the front that is not floating; 0 when none.
mac::WindowRef FrontEditableWindow(mac::WindowRef window);
void EndPrintJobUnlessFlag(const void* object);
void ValidateAutoTransaction(const void* context);
void CancelAutoTransaction(const void* context);
bool SetObjectFlag(void* object, bool flag);
void CopyObjectField(void* object);
// 7 for a text object (an external control of kind 8, or none with a text
// whose first character, or length byte, is 7 or 15), else 4.
int16_t TextKindOfObject(const void* object, const uint8_t* text);
int32_t ObjectFourthLong(const void* object);
bool ConfirmStopLogFile();
void StopLogFile();
// Closes the log file (if one is open), marks the header's stamp to be
// renewed and the cache changed, and flushes the data cache.
void CloseLogFileAndFlushCache();

void ResetUpperForwarders();

}  // namespace upper
