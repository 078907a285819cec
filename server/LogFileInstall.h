// The database log file reached from everything that changes data: the
// record store's saves, deletions, the transactions, the cache flush and the
// structure's changes write their entries through the backup's writer; the
// log is opened when a database opens and closed with its data file; the
// location is kept in the data file's resource file; the shell's header
// check compares with the data file's header.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace shell {

void InstallLogFile();
void ResetLogFile();

// The database that opened requires a log file and none could be used: it
// is not to be served.
bool RequiredLogMissing();

// The structure snapshot of a kind 7 or 12 entry: the table count, then
// each table's 32-byte name slot and its field lists in the stored order.
bool BuildStructureSnapshot(std::vector<uint8_t>* out);

}  // namespace shell
