// What plug-ins reach through the engine calls and the package calls once
// the database, the backup and the server are built: the engine's file
// references and names, its compiled-code and message switches, the
// structure's version, the shell's own requests, the aggregate commands,
// the package being called, whether a backup or a progress indicator runs,
// and the access groups and error reports of the package calls.
#pragma once

#include <cstdint>

namespace shell {

// Runs aggregate command 1 to 4 (sum, average, maximum, minimum) on the
// field through the command dispatcher; false when the result is no number.
bool RunAggregateCommand(int16_t command, int16_t table, int16_t field, double* result);
// The number of the package the engine is calling (the last whose id is
// the current package id), 0 when none.
int16_t CurrentPackageNumber();

void InstallPluginServices();
void ResetPluginServices();

}  // namespace shell
