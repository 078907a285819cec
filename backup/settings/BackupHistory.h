// The recently used paths the open and restore dialogs offer: archives
// (kind 0), data files (1) and structure files (2), each a list kept
// compressed in a database preference stream ('BKBP', 'BKDP', 'BKSP').
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace backup {

inline constexpr int32_t kHistoryArchives = 0;
inline constexpr int32_t kHistoryDataFiles = 1;
inline constexpr int32_t kHistoryStructures = 2;
// A list stops growing here: its oldest path goes.
inline constexpr size_t kHistoryLength = 50;

// The list of a kind, oldest first; false when it cannot be read (none
// saved yet reads as an empty list).
bool ReadBackupHistory(int32_t kind, std::vector<std::string>* paths);
// The path appended (once: an earlier mention goes) or removed; the
// stream's error (0, -1 when the stream cannot be made). Nothing is saved
// when the list cannot be read.
int16_t RememberBackupPath(const std::string& path, int32_t kind);
int16_t ForgetBackupPath(const std::string& path, int32_t kind);

}  // namespace backup
