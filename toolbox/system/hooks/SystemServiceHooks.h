// What the folders below the system services take from them besides the
// file-kind table: their random numbers. VSystem installs its own when it is
// made and removes them when it goes; until then a missing entry leaves the
// caller to the toolbox layer's numbers.
#pragma once

#include <cstdint>

struct SystemServiceHooks {
    // a .. a + |b - a| - 1, as VSystem::Random.
    int32_t (*random)(int32_t a, int32_t b) = nullptr;
};

// Installs a table (a copy is kept); a default-constructed one removes it.
void SetSystemServiceHooks(const SystemServiceHooks& hooks);
const SystemServiceHooks& GetSystemServiceHooks();
