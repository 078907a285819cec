// What the language's commands, its interpreter, its error reporters and
// its form dialogs ask of the engine, the database and the server once all
// are built: the sort alert and the statement's table, the data segments'
// state, the process's error state, table and index names for the error
// texts, the compiled-code message, the sub-record and security commands of
// the dispatcher, group membership, the stack-full alert, and whether a
// process runs its dialogs without windows of its own. Installed after the
// tables the commands' own installers set from scratch.
#pragma once

#include <cstdint>

namespace shell {

// The current index entry's table and field path as "[Table]Field" (with
// "'Subfield" for each sub-table level) into out (256 bytes); empty when no
// index is being used.
void CurrentIndexEntryNames(uint8_t* out);

void InstallLanguageServices();
void ResetLanguageServices();

}  // namespace shell
