// The plug-ins' runtime services (see PluginRuntimeServices.h).
#include "server/PluginRuntimeServices.h"

#include <cstring>

#include "design/debugger/MethodFrames.h"
#include "design/environment/MethodTokens.h"
#include "design/environment/ModuleTipsManager.h"
#include "engine/process/ProcessRecords.h"
#include "language/commands/support/errors/ErrorReporters.h"
#include "language/enginecalls/CodeRequests.h"
#include "language/enginecalls/EngineCallExecutor.h"
#include "language/enginecalls/PluginNotifiers.h"
#include "language/enginecalls/WebSlots.h"
#include "language/interpreter/Fields.h"
#include "language/interpreter/Interpreter.h"
#include "language/parser/CParser.h"
#include "language/values/RuntimeErrors.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/ObjectRegistry.h"
#include "server/ApplicationMain.h"
#include "toolbox/strings/CSharedString.h"

namespace shell {

namespace {

// Mode 1: every project method may be named, not only compiled ones.
constexpr uint8_t kPluginCodeMode = 1;
// A text run for a plug-in is a line's: longer texts are refused, not cut.
constexpr int32_t kMaxCodeText = 32000;

int16_t DefaultTable() {
    const taskuser* record = CurrentProcessRecord();
    return record ? record->defaultTable : int16_t(0);
}

// The units of the last text tokenised, their block kept for the next: a
// parse runs no code, so no text is tokenised while another is.
CSharedString& KeptSource() {
    static CSharedString* kept = new CSharedString;
    return *kept;
}

// Names the parser cannot resolve stay in the code and fail when run; a
// code that could not hold every token never runs.
Handle TokenizePluginCode(Handle text, Handle into) {
    const int32_t size = mac::GetHandleSize(text);
    if (size <= 0 || size > kMaxCodeText) return 0;
    CSharedString& source = KeptSource();
    if (!source.AssignChars(mac::HandleData(text), size, CSharedString::kCharsetMac)) return 0;
    CParser parser(kPluginCodeMode);
    parser.SetCodeOnly(true);
    parser.SetCodeBlock(into);
    const int16_t error = parser.Tokenize(0, source, 0, nullptr);
    const Handle code = parser.TakeCode();
    if (error == kParseCodeFull && code != 0) {
        if (code != into) mac::DisposeHandle(code);
        return 0;
    }
    return code;
}

int16_t RunPluginStatements(Handle tokens) {
    lang::RunCode(0, 0, tokens, true, nullptr, DefaultTable(), 0, 0, 0, 0, nullptr);
    return lang::PendingRuntimeError();
}

// A plug-in runs a method for the user of its process: a method kept to an
// access group the user is not in is refused as a call from code is.
void CallPluginMethod(int16_t method, int16_t count, Handle values) {
    if (method > 0 && !lang::CurrentUserMayRunMethod(method)) {
        lang::ReportMethodAccessRefused();
        return;
    }
    int16_t lineCount = 0;
    const Handle lines = method > 0 ? design::LoadMethodTokens(method, &lineCount) : Handle(0);
    if (lines == 0 && lineCount == 0) return;
    debugger::PushProjectMethodFrame(method, 0);
    lang::ExecuteMethodChecked(lines, lineCount, 0, 0, DefaultTable(), 0, 0, count, values, method);
    debugger::PopMethodFrame();
}

// The pointer record's field part is the field node's layout.
lang::LangValue FieldNodeOf(const uint8_t* record) {
    int16_t field = 0, table = 0;
    std::memcpy(&field, record + lang::kOffPtrField, 2);
    std::memcpy(&table, record + lang::kOffPtrTable, 2);
    lang::LangValue node = lang::MakeFieldNode(table, field);
    std::memcpy(node.bytes + lang::kOffNodeDepth, record + lang::kOffPtrDepth,
                size_t(lang::kPointerRecordSize - lang::kOffPtrDepth));
    return node;
}

void ReadFieldByPointer(const uint8_t* record, lang::LangValue& value) {
    lang::ReadFieldByReference(FieldNodeOf(record), value, 0);
}

void WriteFieldByPointer(const uint8_t* record, lang::LangValue& value) {
    lang::AssignValueToField(FieldNodeOf(record), value, 0);
}

bool ToolBarShown() {
    const design::ToolBarQ7* bar = ToolBar();
    return bar != nullptr && bar->Shown();
}

int16_t ToolBarKind() {
    const design::ToolBarQ7* bar = ToolBar();
    return bar ? bar->Kind() : int16_t(-1);
}

void ShowToolBar(bool show) {
    if (design::ToolBarQ7* bar = ToolBar()) bar->SetShown(show);
}

}  // namespace

void InstallPluginRuntimeServices() {
    PluginRuntime runtime;
    runtime.tokenizeCode = TokenizePluginCode;
    runtime.runAsStatements = RunPluginStatements;
    runtime.callMethod = CallPluginMethod;
    runtime.readFieldByPointer = ReadFieldByPointer;
    runtime.writeFieldByPointer = WriteFieldByPointer;
    runtime.toolBarShown = ToolBarShown;
    runtime.toolBarKind = ToolBarKind;
    runtime.showToolBar = ShowToolBar;
    SetPluginRuntime(runtime);
    // Code run for a plug-in's call shows no error dialog, and the engine
    // answers a plug-in inside it as a plug-in call (164).
    EngineCallHooks calls = GetEngineCallHooks();
    calls.inPluginCall = InPluginCall;
    SetEngineCallHooks(calls);
    ErrorReportHooks errors = GetErrorReportHooks();
    errors.silentErrors = InPluginCall;
    SetErrorReportHooks(errors);
}

void ResetPluginRuntimeServices() {
    SetPluginRuntime(PluginRuntime());
    KeptSource() = CSharedString();
    ResetPluginNotifiers();
    EngineCallHooks calls = GetEngineCallHooks();
    calls.inPluginCall = nullptr;
    SetEngineCallHooks(calls);
    ErrorReportHooks errors = GetErrorReportHooks();
    errors.silentErrors = nullptr;
    SetErrorReportHooks(errors);
}

}  // namespace shell

extern "C" __attribute__((visibility("default"))) uint32_t Q7RegisterPluginAddress(void* address, uint32_t kind) {
    if (address == nullptr) return 0;
    switch (kind) {
        case kPluginAddressBytes: return mac::RegisterPointer(static_cast<uint8_t*>(address));
        case kPluginAddressValue: return mac::RegisterPointer(static_cast<lang::LangValue*>(address));
        case kPluginAddressEvent: return mac::RegisterPointer(static_cast<mac::EventRecord*>(address));
        case kPluginAddressNotification:
            return mac::RegisterPointer(reinterpret_cast<PluginNotificationRoutine*>(address));
        case kPluginAddressWebFilter: return mac::RegisterPointer(reinterpret_cast<WebFilterRoutine*>(address));
        case kPluginAddressWebRelease: return mac::RegisterPointer(reinterpret_cast<WebReleaseRoutine*>(address));
        case kPluginAddressWebAccept: return mac::RegisterPointer(reinterpret_cast<WebAcceptRoutine*>(address));
        case kPluginAddressWebClose: return mac::RegisterPointer(reinterpret_cast<WebCloseRoutine*>(address));
        case kPluginAddressWebReceive: return mac::RegisterPointer(reinterpret_cast<WebReceiveRoutine*>(address));
        case kPluginAddressWebSend: return mac::RegisterPointer(reinterpret_cast<WebSendRoutine*>(address));
        case kPluginAddressWebIdle: return mac::RegisterPointer(reinterpret_cast<WebIdleRoutine*>(address));
        case kPluginAddressWebNotify: return mac::RegisterPointer(reinterpret_cast<WebNotifyRoutine*>(address));
        default: return 0;
    }
}

extern "C" __attribute__((visibility("default"))) void Q7ReleasePluginAddress(uint32_t id) {
    if (id != 0) mac::UnregisterPointer(id);
}
