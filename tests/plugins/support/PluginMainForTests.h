// The PluginMain of the library's test program: it keeps what the entry
// handed it, so the tests see the block the entry built.
#pragma once

#include <cstdint>

#include "plugins/support/PluginApi.h"

namespace plugin_tests {

struct MainCall {
    int32_t selector = 0;
    q7plugin::PluginBlock block{};
    int calls = 0;
};
MainCall& LastMainCall();

// A parameter array and result storage of a command call.
struct CommandCall {
    void* slots[8] = {};
    alignas(8) uint8_t result[256] = {};
    void* data = nullptr;
    q7plugin::PluginBlock block{slots, result, &data};
    PA_PluginParameters Params() { return &block; }
};

}  // namespace plugin_tests
