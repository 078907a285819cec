// Tables the data file does not know yet: each gets a 16 KB block of
// zeros and a 32-byte entry in the data file's table directory. The block
// is zeroed whole and the directory written and synced before the header
// names it, so a cut leaves the old directory or the new one.
#pragma once

#include <cstdint>

namespace opening {

inline constexpr int32_t kNewTableBlockSize = 16384;
inline constexpr int16_t kNoDataFileSpace = -34;

// The tables the open data file's directory counts (-1 without one).
int16_t DataFileTableCount();
// One more table; 0, -34 without space, or the write's error.
int16_t AddDataFileTable();
// Adds tables until the data file knows structureTables; the first error.
int16_t SyncDataFileTables(int16_t structureTables);

}  // namespace opening
