// Installs the services of the upper-layer routines (toolbox/upper): the
// forms' record-entry contexts, the records and their definitions, the
// structure's resources, the users and groups, the language's variables, the
// automatic transactions and their validation and cancel, the log file and
// the cache.
#pragma once

namespace forms {
struct RecordEntryContext;
}

namespace shell {

void InstallUpperLayerServices();
void ResetUpperLayerServices();

// Until the data file's header record carries it, the flag that the header's
// stamp is to be renewed at the next flush.
bool RenewStampRequested();

}  // namespace shell
