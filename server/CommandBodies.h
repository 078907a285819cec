// Installs the built-in command bodies built so far into the dispatcher's
// command table.
#pragma once

namespace shell {

// False when a body's number names no body of the table.
bool InstallCommandBodies();

}  // namespace shell
