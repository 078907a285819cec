// The user, process and maintenance commands joined to the server: their
// hooks (method processes, registered clients, connections, the quit, the
// tray notice) installed and their bodies given to the command table.
#pragma once

#include <span>

#include "language/commands/ValueArguments.h"

namespace shell {

void InstallSystemCommandServices();
void ResetSystemCommandServices();
// The bodies, for the command table.
std::span<const lang::CommandBodyEntry> SystemCommandBodies();

}  // namespace shell
