// The server's side of the user, process and maintenance commands (see
// SystemCommandServices.h). A method's quit goes the way a stop signal
// goes: the service request the supervising loop serves.
#include "server/SystemCommandServices.h"

#include <string>
#include <string_view>
#include <vector>

#include "engine/process/ProcessRecords.h"
#include "engine/process/Scheduler.h"
#include "engine/process/ServiceRequests.h"
#include "language/commands/system/MaintenanceCommands.h"
#include "language/commands/system/ProcessCommands.h"
#include "language/commands/system/SystemCommandHooks.h"
#include "language/commands/system/UserCommands.h"
#include "server/ClientTable.h"
#include "server/ProcessKinds.h"
#include "server/RegisteredClients.h"
#include "server/ServerMain.h"
#include "server/ServerProcessRequests.h"
#include "server/ServiceMode.h"
#include "server/StartupLog.h"
#include "server/TrayNotify.h"
#include "server/UserRequests.h"

namespace shell {
namespace {

int16_t LaunchForCommand(const uint8_t* method, int32_t stack, const uint8_t* name, const lang::LangValue* const* values,
                         int16_t count) {
    return clientserver::serverprocess::LaunchMethodProcess(method, stack, name, values, count,
                                                            kOrdinaryProcessKind);
}

const clientserver::ClientProcessState* RemoteClientState() {
    const clientserver::ClientProcessState* p = clientserver::CurrentClientState();
    return p != nullptr && p->apiMode == 0 && p->clientId != 0 ? p : nullptr;
}

bool StandingClientProcess() {
    const int16_t process = clientserver::Server().connectionProcess;
    return process > 0 && IsProcessAlive(process);
}

// The clients connected over a link (the server's own entries have none).
int32_t LinkedClientCount() {
    int32_t count = 0;
    for (const auto& entry : clientserver::Server().clients) {
        if (entry->processes.empty() || !IsProcessAlive(entry->processes.front())) continue;
        const clientserver::ClientProcessState* p = clientserver::ClientStateOf(entry->processes.front());
        if (p != nullptr && p->link != 0 && p->apiMode == 0 && p->component != clientserver::kLostLinkComponent) ++count;
    }
    return count;
}

bool ServerQuitting() { return clientserver::ServerQuitRequested() || ServiceQuitAsked(); }

void QuitFromMethod(int32_t) {
    LogStartupLine(StartupLogLevel::kNotice, "stopping (asked by a method)");
    PostServiceRequest(kServiceRequestStop);
}

bool ShowNotice(const uint8_t* title, const uint8_t* message, int32_t seconds) {
    if (gTrayNotify == nullptr) StartTrayNotice();
    if (gTrayNotify == nullptr) return false;
    ShowTrayNotice(std::string_view(reinterpret_cast<const char*>(title + 1), title[0]),
                   std::string_view(reinterpret_cast<const char*>(message + 1), message[0]), seconds);
    return true;
}

}  // namespace

void InstallSystemCommandServices() {
    lang::SystemCommandHooks hooks;
    hooks.launchMethodProcess = LaunchForCommand;
    hooks.findProcessByName = FindProcessByName;
    hooks.setProcessKind = SetProcessKind;
    hooks.registeredClients = clientserver::BuildRegisteredClientList;
    hooks.postClientProcedure = clientserver::PostProcedure;
    hooks.clientConnectionCount = LinkedClientCount;
    hooks.servesRemoteClient = [] { return RemoteClientState() != nullptr; };
    hooks.standingClientProcess = StandingClientProcess;
    hooks.clientAddress = [] {
        const clientserver::ClientProcessState* p = RemoteClientState();
        return p != nullptr ? p->peerAddress : 0u;
    };
    hooks.usersChanged = clientserver::NoteUsersChanged;
    hooks.quitting = ServerQuitting;
    hooks.requestQuit = QuitFromMethod;
    hooks.trayNotice = ShowNotice;
    // The server's tables have no forms: no name finds one.
    hooks.checkTableForm = [](int16_t, const uint8_t*) { return int16_t(-9753); };
    lang::SetSystemCommandHooks(hooks);
}

void ResetSystemCommandServices() {
    lang::SetSystemCommandHooks({});
    lang::ResetPasswordThrottle();
}

std::span<const lang::CommandBodyEntry> SystemCommandBodies() {
    static const std::vector<lang::CommandBodyEntry> bodies = [] {
        std::vector<lang::CommandBodyEntry> all;
        for (const auto list : {lang::UserCommandBodies(), lang::ProcessCommandBodies(), lang::MaintenanceCommandBodies()})
            all.insert(all.end(), list.begin(), list.end());
        return all;
    }();
    return bodies;
}

}  // namespace shell
