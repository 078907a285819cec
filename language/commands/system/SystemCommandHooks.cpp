// The server's services for the user, process and maintenance commands.
#include "language/commands/system/SystemCommandHooks.h"

namespace lang {
namespace {

SystemCommandHooks& Hooks() {
    static SystemCommandHooks hooks;
    return hooks;
}

}  // namespace

void ReturnBooleanResult(const CommandCall& call, bool value) {
    if (!call.result) return;
    call.result->SetKind(kKindBoolean);
    call.result->SetU8(kOffPayload, value ? 1 : 0);
}

void SetSystemCommandHooks(const SystemCommandHooks& hooks) { Hooks() = hooks; }
const SystemCommandHooks& GetSystemCommandHooks() { return Hooks(); }

}  // namespace lang
