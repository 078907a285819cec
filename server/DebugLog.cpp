// The debug log (see DebugLog.h). The file is made private to its owner
// and never opened through a link: it lies in the database's folder, which
// others may write.
#include "server/DebugLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <locale.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

#include "database/opening/OpenDatabase.h"
#include "database/packages/PackageTable.h"
#include "database/structure/DatabaseParameters.h"
#include "database/structure/StructureState.h"
#include "design/debugger/MethodFrames.h"
#include "engine/process/ProcessRecords.h"
#include "engine/process/Scheduler.h"
#include "forms/plugins/PackageCalls.h"
#include "language/compiled/CompiledProcesses.h"
#include "language/dispatch/CommandDispatcher.h"
#include "language/enginecalls/EngineCallExecutor.h"
#include "language/interpreter/Interpreter.h"
#include "language/values/CommandLookups.h"
#include "platform/toolbox/Resources.h"
#include "server/DatabaseServices.h"
#include "server/PluginServices.h"
#include "server/StructureNames.h"
#include "web/IndexedStrings.h"
#include "web/WebLanguage.h"

namespace shell {

namespace {

// Level 2 adds the plug-ins' event routines, package messages and engine calls.
constexpr uint32_t kPluginDetailLevel = 2;
constexpr int32_t kMaxFolderPath = 3745;
// A URL is a peer's text: a line holds no more of it than this.
constexpr size_t kMaxWebEntryBytes = 4096;

struct DebugLogState {
    std::unique_ptr<VDebugLogger> logger;
    uint32_t level = 0;
    uint32_t startTick = 0;
    bool lineOpen = false;
    bool openedOnce = false;
    bool installed = false;
    structure::DatabaseParameterHooks previousParameters;
};

DebugLogState& Log() {
    static DebugLogState state;
    return state;
}

uint32_t MillisecondTick() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint32_t(uint64_t(now.tv_sec) * 1000u + uint64_t(now.tv_nsec) / 1000000u);
}

// The second run flag: the process has entered a plug-in's form dialog.
bool InPluginDialog() {
    const taskuser* record = CurrentProcessRecord();
    return record != nullptr && record->savedRunFlags[1] != 0;
}

std::string StructureFolder() {
    const std::string path = OpenStructurePath();
    if (path.empty()) return {};
    std::string folder = std::filesystem::path(path).parent_path().string();
    if (folder.size() > size_t(kMaxFolderPath)) return {};
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

std::string PascalText(const uint8_t* pascal) { return std::string(reinterpret_cast<const char*>(pascal + 1), pascal[0]); }

VDebugLogger* Writer() {
    VDebugLogger* logger = Log().logger.get();
    return logger != nullptr && logger->IsOpen() ? logger : nullptr;
}

// The project method's name, empty when no method has that number.
std::string MethodName(int16_t method) {
    const lang::MethodSource& source = lang::GetMethodSource();
    const Handle list = source.methodList ? source.methodList() : Handle(0);
    const int16_t count = source.methodCount ? source.methodCount() : int16_t(0);
    if (list == 0 || method < 1 || method > count) return {};
    const int32_t offset = (int32_t(method) - 1) * lang::kMethodEntrySize;
    if (offset + lang::kMethodEntrySize > mac::GetHandleSize(list)) return {};
    const uint8_t* entry = mac::HandleData(list) + offset + lang::kMethodOffName;
    uint8_t name[32];
    name[0] = std::min<uint8_t>(entry[0], 31);
    std::memcpy(name + 1, entry + 1, name[0]);
    return PascalText(name);
}

const char* PackageMessageName(int32_t selector) {
    switch (selector) {
        case -1: return "PackMsgClientInit";
        case -2: return "PackMsgClientDeInit";
        case -3: return "PackMsgProcessInit";
        case -4: return "PackMsgProcessDeInit";
        case -200: return "PackMsgServerInit";
        case -201: return "PackMsgServerNewClient";
        case -202: return "PackMsgServerKillClient";
        case -205: return "PackMsgServerReadData";
        case -206: return "PackMsgServerWriteData";
        case -207: return "PackMsgServerDisposeData";
        case -220: return "PackMsgServerDeInit";
        default: return "Unknown";
    }
}

// The command's name in the package's list: the text before its "(".
std::string PackageCommandName(const packages::PackageEntry& entry, int32_t selector) {
    uint8_t text[256] = {};
    const int16_t saved = mac::CurResFile();
    if (entry.resourceFile != mac::kNoResFile) mac::UseResFile(entry.resourceFile);
    web::GetIndexedResourceString(web::kStringListType, int16_t(entry.commandListId), int16_t(selector), text);
    mac::UseResFile(saved);
    std::string name = PascalText(text);
    if (const size_t paren = name.find('('); paren != std::string::npos && paren > 0) name.resize(paren);
    return name;
}

bool ParameterGet(int16_t table, int16_t selector, int32_t* value) {
    if (selector == kDebugLogParameter) {
        *value = DebugLogIsOn() ? 1 : 0;
        return true;
    }
    const auto& previous = Log().previousParameters;
    return previous.get && previous.get(table, selector, value);
}

bool ParameterSet(int16_t table, int16_t selector, int32_t value) {
    if (selector == kDebugLogParameter) {
        if (value != 0) DebugLogSetLevel(uint32_t(value));
        else DebugLogStop();
        return true;
    }
    const auto& previous = Log().previousParameters;
    return previous.set && previous.set(table, selector, value);
}

// The trace calls are in place only while the log is on: with the log off
// the interpreter's calls, the commands, the engine calls and the package
// calls need not stop to ask.
void SetTraceHooks(bool on);
// A web entry: its text and the URL's bytes, on a plain line of its own.
void WebEntry(const char* text, const std::string& url) {
    if (!DebugLogEnsureOpen()) return;
    VDebugLogger* w = Writer();
    if (!w) return;
    w->BeginLine(true);
    w->Write(std::string(text) + url.substr(0, kMaxWebEntryBytes));
    w->CloseLine();
}

void WebEntryEnd(const char* endName) {
    if (!DebugLogEnsureOpen()) return;
    if (VDebugLogger* w = Writer()) w->EndEntry(endName);
}

void TraceWebBegin(web::WebTrace what, const std::string& url) {
    switch (what) {
        case web::WebTrace::kUrl: TraceWebUrlBegin(url); break;
        case web::WebTrace::kConnectionMethod: TraceWebConnectionBegin(url); break;
        case web::WebTrace::kAuthenticationMethod: TraceWebAuthenticationBegin(url); break;
    }
}

void TraceWebEnd(web::WebTrace what) {
    switch (what) {
        case web::WebTrace::kUrl: TraceWebUrlEnd(); break;
        case web::WebTrace::kConnectionMethod: TraceWebConnectionEnd(); break;
        case web::WebTrace::kAuthenticationMethod: TraceWebAuthenticationEnd(); break;
    }
}

}  // namespace

// ---- the logger ---------------------------------------------------------------

VDebugLogger::~VDebugLogger() { Close(); }

void VDebugLogger::Open(const std::string& folder, bool again, uint32_t startTick) {
    fPath = folder + kDebugLogName;
    const int flags = O_CREAT | O_NOFOLLOW | O_CLOEXEC | (again ? (O_RDWR | O_APPEND) : (O_WRONLY | O_TRUNC));
    const int fd = ::open(fPath.c_str(), flags, 0600);
    if (fd < 0) return;
    // A file an earlier run or someone else left is made private too.
    (void)::fchmod(fd, 0600);
    fFile = ::fdopen(fd, again ? "a+" : "w");
    if (fFile == nullptr) {
        ::close(fd);
        return;
    }
    if (again) Write("\r\n");
    // The date in the C locale, whatever the program's.
    char date[128] = {};
    const time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    if (locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0))) {
        strftime_l(date, sizeof date, "%A, %B %d, %Y %I:%M:%S %p", &local, c);
        freelocale(c);
    }
    Write(std::string("-- Startup on ") + date + " (" + std::to_string(int32_t(startTick)) + ") --");
    Flush();
}

void VDebugLogger::Close() {
    if (fFile) std::fclose(fFile);
    fFile = nullptr;
}

void VDebugLogger::Write(const std::string& text) {
    if (fFile) std::fwrite(text.data(), 1, text.size(), fFile);
}

void VDebugLogger::Flush() {
    if (fFile) std::fflush(fFile);
}

void VDebugLogger::BeginLine(bool plain) {
    DebugLogState& s = Log();
    // No flush of its own: nothing but this line's making runs before the
    // caller's flush, so both go in one write.
    if (s.lineOpen) Write("\r\n");
    s.lineOpen = true;
    Write(std::to_string(int32_t(MillisecondTick() - s.startTick)));
    Write(" [" + std::to_string(GetCurrentProcessNumber()) + "] ");
    if (plain) return;
    Write("\t");
    const taskuser* record = CurrentProcessRecord();
    if (record != nullptr && record->callChain != 0 && !compiled::CompiledCodeRunning())
        Write("(" + std::to_string(debugger::CallChainDepth(record->callChain)) + ") ");
}

void VDebugLogger::CloseLine() {
    Write("\r\n");
    Log().lineOpen = false;
    Flush();
}

void VDebugLogger::EndEntry(const char* endName) {
    if (Log().lineOpen) {
        Write(".");
        CloseLine();
        return;
    }
    if (endName == nullptr) return;
    BeginLine(true);
    Write(std::string("end_") + endName);
    CloseLine();
}

// ---- control ------------------------------------------------------------------

void DebugLogSetLevel(uint32_t level) {
    DebugLogState& s = Log();
    s.level = level;
    s.startTick = MillisecondTick();
    SetTraceHooks(true);
    const bool wasOpen = Writer() != nullptr;
    const bool writes = DebugLogEnsureOpen();
    // Elapsed times count from the level line, not from before the file's
    // opening.
    if (!wasOpen) s.startTick = MillisecondTick();
    if (VDebugLogger* w = Writer()) {
        if (writes) {
            // The open line's end goes out with the level line.
            w->Write("\r\n");
            s.lineOpen = false;
            w->BeginLine(true);
            w->Write("Log level: " + std::to_string(int32_t(level)));
            w->CloseLine();
        } else {
            w->CloseLine();
        }
    }
}

void DebugLogStop() {
    DebugLogState& s = Log();
    // A line left open (the command that stops the log) is ended, so that
    // the next start begins after an empty line.
    if (s.level != 0 && s.logger && s.logger->IsOpen()) {
        if (s.lineOpen) s.logger->CloseLine();
        s.logger->Close();
    }
    s.level = 0;
    s.lineOpen = false;
    SetTraceHooks(false);
}

bool DebugLogIsOn() { return Log().level != 0; }

bool DebugLogEnsureOpen() {
    if (InPluginDialog()) return false;
    DebugLogState& s = Log();
    if (s.level == 0 || !opening::IsDatabaseOpen()) return false;
    if (!s.logger) s.logger = std::make_unique<VDebugLogger>();
    if (!s.logger->IsOpen()) {
        const std::string folder = StructureFolder();
        if (!folder.empty()) {
            s.logger->Open(folder, s.openedOnce, s.startTick);
            s.openedOnce = true;
            s.lineOpen = s.logger->IsOpen();
        }
    }
    return true;
}

// ---- trace functions -----------------------------------------------------------

void TraceMethodBegin(int16_t method) {
    if (!DebugLogEnsureOpen()) return;
    const std::string name = MethodName(method);
    VDebugLogger* w = Writer();
    if (name.empty() || !w) return;
    w->BeginLine(true);
    w->Write("meth: " + name);
    w->CloseLine();
}

void TraceMethodEnd(int16_t method) {
    if (!DebugLogEnsureOpen() || MethodName(method).empty()) return;
    if (VDebugLogger* w = Writer()) w->EndEntry("meth");
}

void TraceOnErrCallBegin() {
    if (!DebugLogEnsureOpen()) return;
    VDebugLogger* w = Writer();
    if (!w) return;
    w->BeginLine(true);
    w->Write("onErrCall");
    w->CloseLine();
}

void TraceOnErrCallEnd() {
    if (!DebugLogEnsureOpen()) return;
    if (VDebugLogger* w = Writer()) w->EndEntry("onErrCall");
}

void TraceCommandBegin(int16_t command) {
    if (!DebugLogEnsureOpen()) return;
    VDebugLogger* w = Writer();
    if (!w) return;
    uint8_t name[256] = {};
    lang::GetCommandName(command, name);
    w->BeginLine(false);
    w->Write("cmd: " + PascalText(name));
    w->Flush();
}

void TraceTriggerBegin(int16_t table, uint8_t event) {
    if (!DebugLogEnsureOpen()) return;
    VDebugLogger* w = Writer();
    if (!w || table < 1 || table > structure::TableCount()) return;
    uint8_t name[32] = {};
    shell::StructureTableName(table, name);
    if (name[0] == 0) return;
    w->BeginLine(true);
    w->Write("trigger: " + PascalText(name) + ";" + std::to_string(int32_t(event)));
    w->CloseLine();
}

void TraceTriggerEnd() {
    if (!DebugLogEnsureOpen()) return;
    if (VDebugLogger* w = Writer()) w->EndEntry("trigger");
}

void TraceWebUrlBegin(const std::string& url) { WebEntry("webUrl: ", url); }
void TraceWebUrlEnd() { WebEntryEnd("webUrl"); }
void TraceWebConnectionBegin(const std::string& url) { WebEntry("onWebConnectionCall: ", url); }
void TraceWebConnectionEnd() { WebEntryEnd("onWebConnectionCall"); }
void TraceWebAuthenticationBegin(const std::string& url) { WebEntry("onWebAuthentificationCall: ", url); }
void TraceWebAuthenticationEnd() { WebEntryEnd("onWebAuthentificationCall"); }

void TracePackageCall(int16_t package, int32_t selector, void* params) {
    if (!DebugLogEnsureOpen()) return;
    VDebugLogger* w = Writer();
    const packages::PackageEntry* entry = packages::GetPackage(package);
    if (!w || package < 1 || package > packages::PackageCount() || !entry || !entry->enabled) return;
    const std::string plugin = PascalText(entry->name);
    const bool detail = Log().level == kPluginDetailLevel;
    if (selector >= 1) {
        const std::string command = PackageCommandName(*entry, selector);
        if (command.empty()) return;
        if (command[0] != '_') {
            w->BeginLine(false);
            w->Write("plugInName: " + plugin + "; cmd: " + command);
        } else {
            // An area or event routine: its event code is the first word of
            // its first parameter.
            int16_t event = 0;
            void* const* parameters = static_cast<void* const*>(params);
            if (!detail || parameters == nullptr || parameters[0] == nullptr) return;
            std::memcpy(&event, parameters[0], 2);
            if (event == 0) return;
            w->BeginLine(false);
            w->Write("plugInName: " + plugin + "; cmd: " + command + "; eventCode: " + std::to_string(event));
        }
    } else {
        if (!detail) return;
        w->BeginLine(false);
        w->Write("plugInName: " + plugin + "; packMsg: " + PackageMessageName(selector) + "\r\n");
    }
    w->Flush();
}

void TraceEngineCallBegin(int16_t selector) {
    if (!DebugLogEnsureOpen() || Log().level != kPluginDetailLevel) return;
    const int16_t package = CurrentPackageNumber();
    VDebugLogger* w = Writer();
    if (!w || package < 1 || package > packages::PackageCount()) return;
    const packages::PackageEntry* entry = packages::GetPackage(package);
    if (!entry) return;
    w->BeginLine(false);
    w->Write("plugInName: " + PascalText(entry->name) + "; externCall: " + std::to_string(selector));
    w->Flush();
}

void TraceEngineCallEnd() {
    if (!DebugLogEnsureOpen()) return;
    if (VDebugLogger* w = Writer()) w->EndEntry(nullptr);
}

// ---- installation --------------------------------------------------------------

bool DebugLogInstalled() { return Log().installed; }


namespace {

void SetTraceHooks(bool on) {
    lang::InterpreterHooks hooks = lang::GetInterpreterHooks();
    hooks.logMethodStart = on ? TraceMethodBegin : nullptr;
    hooks.logMethodEnd = on ? TraceMethodEnd : nullptr;
    hooks.logErrorMethodStart = on ? TraceOnErrCallBegin : nullptr;
    hooks.logErrorMethodEnd = on ? TraceOnErrCallEnd : nullptr;
    hooks.logTriggerStart = on ? TraceTriggerBegin : nullptr;
    hooks.logTriggerEnd = on ? TraceTriggerEnd : nullptr;
    lang::SetInterpreterHooks(hooks);
    lang::DispatcherServices services = lang::GetDispatcherServices();
    services.traceCommandBegin = on ? TraceCommandBegin : nullptr;
    services.traceCommandEnd = on ? +[](int16_t) { TraceEngineCallEnd(); } : nullptr;
    lang::SetDispatcherServices(services);
    EngineCallHooks calls = GetEngineCallHooks();
    calls.traceBegin = on ? TraceEngineCallBegin : nullptr;
    calls.traceEnd = on ? +[](int16_t) { TraceEngineCallEnd(); } : nullptr;
    SetEngineCallHooks(calls);
    forms::PackageCallHooks packages = forms::GetPackageCallHooks();
    packages.traceCall = on ? TracePackageCall : nullptr;
    packages.traceCallEnd = on ? TraceEngineCallEnd : nullptr;
    forms::SetPackageCallHooks(packages);
    web::WebDynamicHooks webCalls = web::GetWebDynamicHooks();
    webCalls.traceBegin = on ? TraceWebBegin : nullptr;
    webCalls.traceEnd = on ? TraceWebEnd : nullptr;
    web::SetWebDynamicHooks(webCalls);
}

}  // namespace

void InstallDebugLog() {
    DebugLogState& s = Log();
    s.installed = true;
    s.previousParameters = structure::GetDatabaseParameterHooks();
    structure::DatabaseParameterHooks parameters = s.previousParameters;
    parameters.get = ParameterGet;
    parameters.set = ParameterSet;
    structure::SetDatabaseParameterHooks(parameters);
}

void ResetDebugLog() {
    DebugLogState& s = Log();
    if (s.level != 0) DebugLogStop();
    if (s.installed) structure::SetDatabaseParameterHooks(s.previousParameters);
    SetTraceHooks(false);
    // The logger outlives a reset only as the program's end would leave it.
    s.logger.reset();
    s.openedOnce = false;
    s.lineOpen = false;
    s.installed = false;
    s.previousParameters = {};
}

}  // namespace shell
