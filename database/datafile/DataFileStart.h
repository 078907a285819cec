// Start-up and reset of the data file's code: the segment layer of the space
// allocator, the block converter and the hooks back to their defaults.
#pragma once

namespace datafile {

void StartDataFile();
void ResetDataFile();

}  // namespace datafile
