// What the engine and the database layers ask of the open database and the
// server once both are built: the structure's exclusive hold and the index
// builds a structure change asks for, the volumes flushed after an index is
// removed, the server loop's last pass for long scans, the structure's path
// for the data segments and the runtime routines, the switch that finds
// moved segments, the messages of the structure upgrade, and whether any
// process is inside a transaction.
#pragma once

#include <cstdint>
#include <string>

namespace shell {

// The open structure's '/' path, "" without one.
std::string OpenStructurePath();
// The open data file's path (its first segment), "" without one.
std::string OpenDataFilePath();
// A build of the field's index queued for the indexing process, unless one
// waits already for the same field.
void QueueFieldIndexBuild(int16_t table, int16_t field);
// Another process holds the database for itself.
bool DatabaseHeldByAnotherProcess();
// Some live process is inside a transaction.
bool AnyProcessInTransaction();

void InstallDatabaseServices();
void ResetDatabaseServices();

}  // namespace shell
