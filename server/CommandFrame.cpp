// The command frame's ties to the engine (see CommandFrame.h), and the
// compiled runtime's registration in the dispatcher and the process ends.
#include "server/CommandFrame.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "design/environment/AboutDialog.h"
#include "engine/core/Alerts.h"
#include "engine/process/ProcessHooks.h"
#include "engine/process/ProcessRecords.h"
#include "engine/records/RecordStore.h"
#include "engine/records/TableEntries.h"
#include "engine/resources/PseudoResManager.h"
#include "language/compiled/CompiledProcesses.h"
#include "language/compiled/RuntimeRoutines.h"
#include "language/dispatch/CommandDispatcher.h"
#include "language/enginecalls/EngineCallExecutor.h"
#include "language/enginecalls/RecordRequests.h"
#include "language/interpreter/Fields.h"
#include "language/interpreter/RecordDeletion.h"
#include "language/values/RuntimeErrors.h"
#include "platform/toolbox/FileManager.h"
#include "server/ServiceMode.h"
#include "ui/pictures/PictureConversion.h"
#include "web/WebServer.h"

namespace shell {
namespace {

void SetMessagesOff(bool off) { lang::CurrentLanguageState().progressOff = off ? 1 : 0; }

// A record the interpreter could not delete answers its error, or -1 when
// it raised none, so a refused deletion never reads as success.
int16_t DeleteRecordForRequest(int16_t table, int32_t record) {
    if (lang::DeleteRecordOfTable(table, record, true, true)) return 0;
    const int16_t code = lang::PendingRuntimeError();
    return code != 0 ? code : int16_t(-1);
}

// Saving the current record through the write path: a refused store
// answers its code, or -1 when it gave none, never success.
int16_t SaveRecordForRequest(int16_t table) {
    ClearStoreError();
    SaveCurrentRecord(table, false);
    if (!StoreFailed()) return 0;
    const int16_t code = LastStoreError();
    return code != 0 ? code : int16_t(-1);
}

// The current record in its stored form, in a new handle the caller owns.
Handle PackRecordForRequest(int16_t table, int16_t* error) {
    *error = 0;
    const TableSelectionEntry* e = TableEntryOf(table);
    if (e == nullptr || !e->loaded || e->recordBuffer == 0) return 0;
    std::vector<uint8_t> image;
    if (!PackRecordImage(StateTableDefinitions(table), e->recordBuffer, &image)) {
        *error = -1;
        return 0;
    }
    const Handle h = mac::NewHandle(int32_t(image.size()));
    if (h == 0) {
        *error = mac::memFullErr;
        return 0;
    }
    if (!image.empty()) std::memcpy(mac::HandleData(h), image.data(), image.size());
    return h;
}

// A process's end frees its compiled variables, then hands the slot to
// the clean-up installed before (the indexes' release) or ends it as the
// process kernel's own end would.
void (*gCleanupBefore)(int16_t slot) = nullptr;

void EndProcessWithCompiledCode(int16_t slot) {
    compiled::CompiledProcessEnded();
    if (gCleanupBefore != nullptr) {
        gCleanupBefore(slot);
        return;
    }
    ReleaseProcessRecord(slot);
    if (TaskUserBasic* record = GetProcessRecordBySlot(slot)) record->inUse = 0;
    RetireProcessRecord(slot);
}

// A command that compiled code's routines run, with the call globals of
// the running command put back after it.
void DispatchForCompiled(int16_t command, lang::LangValue* const* arguments, int16_t count, lang::LangValue* result) {
    const int16_t savedNumber = lang::CurrentCommandNumber();
    lang::LangValue* const savedResult = lang::CurrentCommandResult();
    lang::SetCurrentCommandResult(result);
    lang::SetCurrentCommandNumber(command);
    lang::DispatchCommand(arguments, count);
    lang::SetCurrentCommandNumber(savedNumber);
    lang::SetCurrentCommandResult(savedResult);
}

// A field that a compiled field pointer names, by the language's field
// reading and assignment.
bool FieldValueForCompiled(bool write, const lang::LangValue& node, lang::LangValue& value) {
    uint32_t descriptor = 0, record = 0;
    int16_t field = 0;
    if (lang::ResolveFieldReference(node, &descriptor, &record, &field, 0) == 0) return false;
    if (write) return lang::AssignValueToField(node, value, 0);
    return lang::ReadFieldByReference(node, value, 0) == 0;
}

}  // namespace

bool StructureFolder(lang::FolderRef* out) {
    const CPseudoResFile* file = StructureFile();
    if (!file || !out) return false;
    const mac::FSSpec& location = file->GetFileSpec();
    std::string path;
    if (mac::GetDirectoryPath(location.vRefNum, location.parID, &path) != mac::noErr) return false;
    std::error_code error;
    if (!std::filesystem::is_directory(path, error)) return false;
    *out = lang::FolderRef{location.vRefNum, location.parID};
    return true;
}

void EnterStructureFolder(lang::FolderRef& saved) {
    saved = lang::ProcessDefaultFolder();
    lang::FolderRef folder;
    if (StructureFolder(&folder)) lang::SetProcessDefaultFolder(folder);
}

void LeaveStructureFolder(const lang::FolderRef& saved) { lang::SetProcessDefaultFolder(saved); }

void InstallCommandFrame() {
    lang::DispatcherServices services = lang::GetDispatcherServices();
    services.databaseFolder = &StructureFolder;
    services.compiledCodeRunning = &compiled::CompiledCodeRunning;
    services.compiledRequest = &compiled::SendCompiledRequest;
    lang::SetDispatcherServices(services);
    EngineCallHooks hooks = GetEngineCallHooks();
    hooks.setMessagesOff = &SetMessagesOff;
    // A plug-in's quit goes the way of a stop signal, so the server ends its
    // processes and closes the database in its own order.
    hooks.quitProgram = [] { PostServiceRequest(kServiceRequestStop); };
    // The web server, the About box and the pictures answer their requests
    // in their own folders.
    hooks.startWebServer = [] { return web::StartWebServer(false); };
    hooks.stopWebServer = &web::StopWebProcesses;
    hooks.webServerInfo = [](int32_t* port, int32_t* listener) {
        const web::WebServerState& web = web::TheWebServerState();
        *port = web.listeningPort;
        *listener = web.listenerProcess;
    };
    hooks.showAbout = &design::ShowAbout;
    hooks.convertPicture = &ConvertPictToFormat;
    hooks.repairPicture = [](uint32_t picture, bool* changed) {
        bool ok = false;
        *changed = LimitPictComponentSize(picture, &ok);
        return ok;
    };
    SetEngineCallHooks(hooks);
    web::WebServerHooks webHooks = web::GetWebServerHooks();
    webHooks.alert = [](int16_t list, int16_t item) { ShowAlertStrings(list, item, 0, 0); };
    web::SetWebServerHooks(webHooks);
    RecordRequestHooks records = GetRecordRequestHooks();
    records.deleteRecord = &DeleteRecordForRequest;
    records.saveRecord = &SaveRecordForRequest;
    records.packRecord = &PackRecordForRequest;
    SetRecordRequestHooks(records);
    compiled::RoutineHooks routines = compiled::GetRoutineHooks();
    routines.dispatchCommand = &DispatchForCompiled;
    routines.fieldValue = &FieldValueForCompiled;
    compiled::SetRoutineHooks(routines);
    // Chained, not replacing: the indexes' release installs itself first.
    ProcessHooks process = GetProcessHooks();
    if (process.endProcessCleanup != &EndProcessWithCompiledCode) {
        gCleanupBefore = process.endProcessCleanup;
        process.endProcessCleanup = &EndProcessWithCompiledCode;
        SetProcessHooks(process);
    }
}

void ResetCommandFrame() {
    web::ResetWebServer();
    ProcessHooks process = GetProcessHooks();
    if (process.endProcessCleanup == &EndProcessWithCompiledCode) {
        process.endProcessCleanup = gCleanupBefore;
        SetProcessHooks(process);
    }
    gCleanupBefore = nullptr;
}

}  // namespace shell
