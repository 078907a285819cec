// The installed hook tables of the process kernel and their neutral defaults.
#include "engine/process/ProcessHooks.h"

#include "engine/process/ShellHooks.h"

namespace process_hooks_detail {
ProcessHooks gInstalled;
}  // namespace process_hooks_detail

namespace {

ShellHooks gShellHooks;

}  // namespace

void SetProcessHooks(const ProcessHooks& hooks) { process_hooks_detail::gInstalled = hooks; }

void SetShellHooks(const ShellHooks& hooks) { gShellHooks = hooks; }

int32_t ReadServerProfileInt(const char* key, int32_t defaultValue) {
    return gShellHooks.readServerProfileInt ? gShellHooks.readServerProfileInt(key, defaultValue) : defaultValue;
}

uint32_t GetProcessStackSize(int16_t id) {
    return gShellHooks.getProcessStackSize ? gShellHooks.getProcessStackSize(id) : kDefaultProcessStackSize;
}
