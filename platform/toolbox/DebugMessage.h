// The layer's debugging message: a short text shown to the developer. Here it
// goes to standard error; tests can observe it through a hook.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace mac {

// Takes a Pascal string (length byte, then at most 255 bytes).
void ShowDebugMessage(const uint8_t* pascalText);

// Replaces the output (nullptr restores standard error); answers the old hook.
using DebugMessageHook = std::function<void(std::string_view)>;
DebugMessageHook SetDebugMessageHook(DebugMessageHook hook);
const DebugMessageHook& GetDebugMessageHook();

}  // namespace mac
