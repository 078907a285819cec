// The web's dynamic hooks (see WebDynamicHost.h).
#include "server/WebDynamicHost.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "database/opening/OpenDatabase.h"
#include "database/opening/StructureLoading.h"
#include "database/security/Login.h"
#include "database/security/SecurityManager.h"
#include "database/security/UsersAndGroups.h"
#include "design/debugger/MethodFrames.h"
#include "design/environment/MethodTokens.h"
#include "engine/process/ProcessRecords.h"
#include "engine/process/Scheduler.h"
#include "language/interpreter/Interpreter.h"
#include "language/values/CommandLookups.h"
#include "language/values/LangValueOps.h"
#include "language/values/RuntimeErrors.h"
#include "server/ClientIdentification.h"
#include "server/StartupLog.h"
#include "web/Gateways.h"
#include "web/WebMethods.h"
#include "web/WebLanguage.h"

namespace shell {

namespace {

// A project method's entry: its attribute byte after the name and the id.
constexpr int32_t kMethodAttributeOffset = lang::kMethodOffId + 2;
// A user number no user has: the unidentified visitor's.
constexpr int16_t kGuestToken = -1;
// MethodAttributes copies two bytes at this offset from an entry, so the build stops if an entry
// becomes too small to hold them.
static_assert(lang::kMethodOffAccessGroup + 2 <= opening::kMethodNameEntrySize);

// The token each web process had before a request made it another user's.
std::map<int16_t, uint32_t>& SavedTokens() {
    // Keyed by process number. A saved non-zero id normally stands for a reference taken by
    // BecomeUser, which DropUser hands back to the process record.
    static std::map<int16_t, uint32_t> saved;
    return saved;
}

int16_t RunWebDatabaseMethod(int16_t kind, const std::vector<std::string>& parameters, bool* result) {
    const int16_t id = opening::DatabaseMethodId(kind);
    int16_t lineCount = 0;
    const Handle lines = id != 0 ? design::LoadMethodTokensById(id, &lineCount) : Handle(0);
    // No such method, or one without lines, counts as success, and *result is left as the caller
    // set it.
    if (lines == 0 || lineCount == 0) return 0;
    const Handle values = lang::NewParameterArrayFor(int32_t(parameters.size()));
    if (values == 0) return int16_t(mac::memFullErr);
    if (result) {
        // Slot 0 of the array is the method's result and the parameters follow from slot 1. The
        // result is preset to True, so a method that never sets it accepts.
        lang::LangValue yes;
        yes.MakeUndefined();
        lang::SetValueToBoolean(yes, true);
        lang::PlaceParameter(values, 0, yes);
    }
    for (size_t i = 0; i < parameters.size(); ++i) {
        lang::LangValue v;
        v.MakeUndefined();
        std::vector<uint8_t> text(parameters[i].begin(), parameters[i].end());
        const Handle h = mac::NewHandle(int32_t(text.size()));
        v.SetKind(lang::kKindText);
        if (h != 0) {
            if (!text.empty()) std::memcpy(mac::HandleData(h), text.data(), text.size());
            // The length field is capped at 32767 although the handle holds the full text: a
            // parameter of 40000 bytes counts as 32767 long.
            v.SetU16(lang::kOffTextLength, uint16_t(std::min<size_t>(text.size(), 32767)));
            v.SetHandleAt(lang::kOffTextHandle, h);
        }
        lang::PlaceParameter(values, int32_t(i + 1), v);
    }
    // An error left over from earlier code would otherwise be taken for this method's when it is
    // read after the call.
    lang::ClearPendingRuntimeError();
    {
        // The inner block ends the debugger's frame as soon as the method returns, before its
        // parameters are released.
        debugger::ScopedDatabaseMethodFrame frame(kind);
        lang::CallMethodByNumber(lines, lineCount, int16_t(parameters.size()), values, 0);
    }
    lang::LangValue answer;
    answer.MakeUndefined();
    lang::FinishParameterArray(values, int16_t(parameters.size()), &answer);
    // Only a Boolean True counts as acceptance. A method that returns a value of another kind is
    // taken as having answered False.
    if (result) *result = answer.Kind() == lang::kKindBoolean && answer.U8(lang::kOffPayload) != 0;
    lang::ClearValue(answer);
    const int16_t error = lang::PendingRuntimeError();
    lang::ClearPendingRuntimeError();
    // A process killed while the method ran is treated as a normal end, not as an error of the
    // method.
    return error == lang::kErrProcessKilled ? int16_t(0) : error;
}

// Method numbers count from 1, so method 3 uses the entry at 2 * kMethodNameEntrySize. An unknown
// number, or a list too short for it, gives attributes 0 and group 0.
void MethodAttributes(int16_t number, uint8_t* attributes, int16_t* group) {
    *attributes = 0;
    *group = 0;
    const Handle list = opening::ProjectMethodNames();
    if (list == 0 || number < 1 || number > opening::ProjectMethodCount()) return;
    if (mac::GetHandleSize(list) < number * opening::kMethodNameEntrySize) return;
    const uint8_t* entry = mac::HandleData(list) + (number - 1) * opening::kMethodNameEntrySize;
    *attributes = entry[kMethodAttributeOffset];
    std::memcpy(group, entry + lang::kMethodOffAccessGroup, 2);
}

bool BecomeUser(int16_t user) {
    taskuser* record = CurrentProcessRecord();
    if (record == nullptr) return false;
    // The guest's token names no user: a structure with users puts it in
    // none of their groups (the token of no user at all is in every group).
    VSecurityToken* token = VSecurityManager::GetToken(user == web::kGuestUser ? kGuestToken : user, nullptr, false);
    if (token == nullptr) return false;
    const int16_t process = int16_t(GetCurrentProcessNumber());
    // Saved only at the first change. If a request changes user twice, the second call must not
    // overwrite the process's own token with the first visitor's, or DropUser would restore the
    // wrong one.
    if (SavedTokens().find(process) == SavedTokens().end()) {
        // The process's own rights come back after the request.
        if (VSecurityToken* own = ProcessToken(record)) own->Retain();
        SavedTokens()[process] = record->securityToken;
    }
    const bool made = VSecurityManager::SetCurrentToken(token);
    // Gives back the reference obtained from GetToken, whether or not the change succeeded.
    token->Release();
    return made;
}

// Does nothing when no token was saved, so it may be called after a request that never changed
// user.
void DropUser() {
    const int16_t process = int16_t(GetCurrentProcessNumber());
    const auto it = SavedTokens().find(process);
    if (it == SavedTokens().end()) return;
    taskuser* record = CurrentProcessRecord();
    const uint32_t own = it->second;
    SavedTokens().erase(it);
    if (record == nullptr) return;
    // The visitor's token has to be released while the record still names it; once the field is
    // overwritten, that reference could no longer be found.
    VSecurityManager::ReleaseProcessToken(*record);
    // The reference taken when it was saved passes back to the record.
    record->securityToken = own;
}

}  // namespace

void InstallWebDynamicHost() {
    web::WebDynamicHooks h;
    h.hasDatabaseMethod = [](int16_t kind) { return opening::DatabaseMethodId(kind) != 0; };
    h.runDatabaseMethod = RunWebDatabaseMethod;
    h.methodAttributes = MethodAttributes;
    // Group 0 means no restriction, which is also the value MethodAttributes gives for a method it
    // cannot find.
    h.userInGroup = [](int16_t group) { return group == 0 || IsCurrentUserInGroup(group); };
    h.passwordsApply = [] { return clientserver::PasswordsOn(); };
    // Answers 1 for a good password, 0 for a wrong one and -1 for any other outcome. *user is
    // looked up only in the first case.
    h.checkUser = [](const std::string& name, const std::string& password, int16_t* user) {
        const int32_t check = CheckUserPassword(name, password);
        if (check == kPasswordGood) {
            std::vector<uint8_t> pname(name.size() + 1);
            // FindUserByName takes a Pascal string, whose length byte can count no more than 255
            // characters; a longer name is cut.
            pname[0] = uint8_t(std::min<size_t>(name.size(), 255));
            std::memcpy(pname.data() + 1, name.data(), pname[0]);
            VSecurityManager::FindUserByName(pname.data(), user);
            return int32_t(1);
        }
        return check == kWrongPassword ? int32_t(0) : int32_t(-1);
    };
    h.isSuperUserNumber = [](int16_t user) { return user == kFirstUser || user == kSecondSuperUser; };
    h.becomeUser = BecomeUser;
    h.dropUser = DropUser;
    h.logLine = [](const std::string& line) { LogStartupLine(StartupLogLevel::kNotice, line); };
    web::SetWebDynamicHooks(h);
    // Q7_GATEWAY_TIMEOUT: the seconds a CGI program or an ISAPI extension
    // may run (30 when unset).
    const char* timeout = std::getenv("Q7_GATEWAY_TIMEOUT");
    web::SetGatewayTimeout(timeout ? int32_t(std::strtol(timeout, nullptr, 10)) : 30);
}

// Puts an empty set of hooks in place of the installed ones and returns the gateway timeout to its
// default of 30 seconds, whatever the environment variable had set.
void ResetWebDynamicHost() {
    web::SetWebDynamicHooks(web::WebDynamicHooks());
    web::SetGatewayTimeout(30);
    web::FreeIsapiCache();
    web::ForgetRefusedLogins();
    SavedTokens().clear();
}

}  // namespace shell
