// The structure library's part of the start-up and reset sequences: it
// gives the engine utilities the table list and the tables' definitions,
// the resource values their table-list installer, and the scheduler its
// settings in the structure.
#pragma once

namespace structure {

void StartDatabaseStructure();
// Frees the in-memory structure and takes back what the start installed.
void ResetDatabaseStructure();

}  // namespace structure
