// The server's side of the user, process and maintenance commands (see
// SystemCommandServices.h). A method's quit goes the way the operator's
// does: the server window's shutdown sequence, with the method's time-out.
#include "server/SystemCommandServices.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/security/SecurityManager.h"
#include "database/structure/TableForms.h"
#include "engine/process/ProcessRecords.h"
#include "engine/process/Scheduler.h"
#include "language/commands/system/MaintenanceCommands.h"
#include "language/commands/system/ProcessCommands.h"
#include "language/commands/system/SystemCommandHooks.h"
#include "language/commands/system/UserCommands.h"
#include "server/ClientTable.h"
#include "server/ProcessKinds.h"
#include "server/RegisteredClients.h"
#include "server/ServerMain.h"
#include "server/ServerProcessRequests.h"
#include "server/ServerWindow.h"
#include "server/ServiceMode.h"
#include "server/ShellServices.h"
#include "server/StartupLog.h"
#include "server/TrayNotify.h"
#include "server/UserRequests.h"

namespace shell {
namespace {

// The interpreter needs more than the 16,000 bytes a method may ask for:
// a method process never gets less than the language's own stack size.
int16_t LaunchForCommand(const uint8_t* method, int32_t stack, const uint8_t* name, const lang::LangValue* const* values,
                         int16_t count) {
    constexpr int16_t kLanguageStackId = 3;
    const int32_t least = int32_t(std::min<uint32_t>(GetProcessStackSize(kLanguageStackId), INT32_MAX));
    return clientserver::serverprocess::LaunchMethodProcess(method, std::max(stack, least), name, values, count,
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

bool ServerQuitting() {
    return clientserver::ServerQuitRequested() || ServiceQuitAsked() || clientserver::ServerQuitRequestPending() ||
           clientserver::ShutdownInProgress();
}

// Minutes before the clients are cut off; none given: as the operator
// would be asked.
void QuitFromMethod(int32_t minutes) {
    constexpr int32_t kAskOperatorWord = -2;
    LogStartupLine(StartupLogLevel::kNotice, "quitting (asked by a method)");
    clientserver::SetQuitTimeoutWord(minutes == lang::kQuitWithoutTimeout ? kAskOperatorWord : minutes);
    clientserver::RaiseServerQuitRequest();
}

bool ShowNotice(const uint8_t* title, const uint8_t* message, int32_t seconds) {
    if (gTrayNotify == nullptr) StartTrayNotice();
    if (gTrayNotify == nullptr) return false;
    ShowTrayNotice(std::string_view(reinterpret_cast<const char*>(title + 1), title[0]),
                   std::string_view(reinterpret_cast<const char*>(message + 1), message[0]), seconds);
    return true;
}

// A table's form by name (the first of that name): missing, closed to the
// current user's groups, or without a layout that reads.
int16_t CheckTableForm(int16_t table, const uint8_t* name) {
    constexpr int16_t kFormMissing = -9753, kFormClosed = -9751, kFormUnreadable = -9750;
    const std::optional<structure::TableForm> found =
        structure::TableFormAt(table, structure::FindTableFormByName(table, name));
    if (!found) return kFormMissing;
    if (!IsCurrentUserInGroup(found->accessGroup)) return kFormClosed;
    return structure::FormLayoutReadable(found->formId) ? int16_t(0) : kFormUnreadable;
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
    hooks.checkTableForm = CheckTableForm;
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
