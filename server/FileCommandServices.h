// The file, environment, resource and web commands joined to the server:
// the event log and the program's own resource files they need, the list
// of resource files methods open (made when a database opens, its files
// closed when it closes), and the state they keep, forgotten at the reset.
#pragma once

namespace shell {

void InstallFileCommandServices();
void ResetFileCommandServices();

}  // namespace shell
