// What the storage layers of the engine ask of the subsystems above them
// once the whole system is built: the transaction's validation and the
// error reports for the data file's space, the indexes, the record tables
// and the record reads; the structure's write-back of a table's changed
// definitions after an index was dropped; the backup's log and freeze for
// the record store; the language's variables, compiled mode, typed-value
// stream and the relation paths for the field and array transfer lists;
// the formulas of sort levels and the alert of a refused sort.
#pragma once

namespace shell {

void InstallStorageServices();
void ResetStorageServices();

}  // namespace shell
