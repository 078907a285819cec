// The engine requests the shell answers itself, as a table of handlers by
// request number: the keyboard mapping's 591 (the older settings object),
// 592 (write the file) and 598 (the settings record). The command frame's
// own shell table takes these entries when it comes.
#pragma once

#include <cstdint>
#include <span>

struct EngineBlock;

namespace shell {

using ShellRequestHandler = void (*)(EngineBlock& block);
struct ShellRequestEntry {
    int16_t request;
    ShellRequestHandler handler;
};

std::span<const ShellRequestEntry> ShellRequestTable();
// Runs the handler of request; false when the shell has none.
bool HandleShellRequest(int16_t request, EngineBlock& block);

}  // namespace shell
