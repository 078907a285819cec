// What the engine's own layers ask of the subsystems above them once the
// whole system is built: the alerts' form dialogs, focus, splash and error,
// the open structure's counts and appearance setting for the toolbox, the
// plug-in scan's resource file and the decimal separator for the constant
// lists, the grow zone's stages (the pseudo resources, compiled code, the
// packages, the warning's modal state and its dialog), the cache purge when
// the small-block pool runs short, the record locks' questions
// (transactions, read-only tables, readable records, the busy notices), the
// packages' themes, the table list and the structure's procedures, the
// process kernel's packages, database and resource file, the pseudo
// resources' processes, confirmations and alternate files, and the process
// events' service mode and quit.
#pragma once

namespace shell {

void InstallEngineServices();
void ResetEngineServices();

}  // namespace shell
