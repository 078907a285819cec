// The installed hook tables of the process kernel and their neutral defaults.
#include "engine/process/ProcessHooks.h"

#include "engine/process/ShellHooks.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace process_hooks_detail {
ProcessHooks gInstalled;
bool gSwitchHooked = false;
}  // namespace process_hooks_detail

namespace {

ShellHooks gShellHooks;

}  // namespace

// Copies the whole table, so changing the caller's struct afterwards has no effect until it is
// installed again.
void SetProcessHooks(const ProcessHooks& hooks) {
    process_hooks_detail::gInstalled = hooks;
    // Derived from the table just stored, so a write straight to gInstalled would leave it stale.
    // A table with only pumpEvent set gives false; adding saveContext gives true.
    process_hooks_detail::gSwitchHooked = hooks.saveContext || hooks.restoreContext || hooks.processResourceFile;
}

void SetShellHooks(const ShellHooks& hooks) { gShellHooks = hooks; }
const ShellHooks& GetShellHooks() { return gShellHooks; }

int32_t ReadServerProfileInt(const char* key, int32_t defaultValue) {
    return gShellHooks.readServerProfileInt ? gShellHooks.readServerProfileInt(key, defaultValue) : defaultValue;
}

uint32_t GetProcessStackSize(int16_t id) {
    return gShellHooks.getProcessStackSize ? gShellHooks.getProcessStackSize(id) : kDefaultProcessStackSize;
}

// Null when the fallback finds memory short; only a hook can set locked to true.
void* AllocateCacheMemory(size_t bytes, bool* locked) {
    *locked = false;
    if (gShellHooks.allocateCacheMemory) return gShellHooks.allocateCacheMemory(bytes, locked);
    void* memory = ::operator new(bytes, std::align_val_t(4096), std::nothrow);
    // The fallback block comes zeroed, and operator new does not do that itself.
    if (memory) std::memset(memory, 0, bytes);
    return memory;
}

// The hook installed now decides how the block is freed, so both cache hooks must be set or unset
// together and stay unchanged while blocks are live.
void FreeCacheMemory(void* memory, size_t bytes, bool locked) {
    if (!memory) return;
    if (gShellHooks.freeCacheMemory) return gShellHooks.freeCacheMemory(memory, bytes, locked);
    ::operator delete(memory, std::align_val_t(4096));
}

int32_t GetSystemPageSize() { return gShellHooks.systemPageSize ? gShellHooks.systemPageSize() : 4096; }

// Without a hook, 0 means the size is unknown.
int64_t GetSystemPhysicalMemory() { return gShellHooks.physicalMemorySize ? gShellHooks.physicalMemorySize() : 0; }
