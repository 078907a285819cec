// What the process kernel reads of the application shell: the server's
// profile integers and the stack size of a kind of process. Neutral
// defaults answer the default value and 524,288 bytes; the shell installs
// its own at start-up. The cache zone's memory comes from the shell too;
// without it, from the C heap, unlocked, with 4,096-byte pages and the
// physical memory unknown (0).
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint32_t kDefaultProcessStackSize = 524288;

struct ShellHooks {
    int32_t (*readServerProfileInt)(const char* key, int32_t defaultValue) = nullptr;
    uint32_t (*getProcessStackSize)(int16_t id) = nullptr;
    // Reserves and commits bytes, read and write, zeroed; *locked tells
    // whether they are also locked in physical memory. Null when none.
    void* (*allocateCacheMemory)(size_t bytes, bool* locked) = nullptr;
    void (*freeCacheMemory)(void* memory, size_t bytes, bool locked) = nullptr;
    int32_t (*systemPageSize)() = nullptr;
    int64_t (*physicalMemorySize)() = nullptr;
};

void SetShellHooks(const ShellHooks& hooks);
const ShellHooks& GetShellHooks();
int32_t ReadServerProfileInt(const char* key, int32_t defaultValue);
uint32_t GetProcessStackSize(int16_t id);
void* AllocateCacheMemory(size_t bytes, bool* locked);
void FreeCacheMemory(void* memory, size_t bytes, bool locked);
int32_t GetSystemPageSize();
int64_t GetSystemPhysicalMemory();
