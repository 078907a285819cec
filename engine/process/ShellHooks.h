// What the process kernel reads of the application shell: the server's
// profile integers and the stack size of a kind of process. Neutral
// defaults answer the default value and 524,288 bytes; the shell installs
// its own at start-up.
#pragma once

#include <cstdint>

inline constexpr uint32_t kDefaultProcessStackSize = 524288;

struct ShellHooks {
    int32_t (*readServerProfileInt)(const char* key, int32_t defaultValue) = nullptr;
    uint32_t (*getProcessStackSize)(int16_t id) = nullptr;
};

void SetShellHooks(const ShellHooks& hooks);
int32_t ReadServerProfileInt(const char* key, int32_t defaultValue);
uint32_t GetProcessStackSize(int16_t id);
