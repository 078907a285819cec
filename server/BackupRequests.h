// The backup and log requests of a client: choose or stop the log file
// (111), start a backup and wait for its end (112, 113), hand data to the
// running backup (116), read the backup settings (197) and the date and
// time of the last log integration (198). The backup, its settings and
// scheduler are backup/'s; these only start, wait and relay.
#pragma once

#include <cstdint>

namespace clientserver {

inline constexpr int16_t kSetLogFileRequest = 111;
inline constexpr int16_t kFullBackupRequest = 112;
inline constexpr int16_t kIncrementalBackupRequest = 113;
inline constexpr int16_t kSendToBackupRequest = 116;
inline constexpr int16_t kGetBackupInfoRequest = 197;
inline constexpr int16_t kGetRestoreInfoRequest = 198;

inline constexpr int16_t kNotSuperUser = -9949;
inline constexpr int16_t kNoBackupRunning = -9961;
inline constexpr int16_t kServerShuttingDown = -9962;
inline constexpr int16_t kBadLogFileName = -5000;
// How long 112, 113 and 116 wait for the backup, by default.
inline constexpr uint32_t kDefaultBackupWaitTicks = 3600;

void HandleSetLogFile();
void HandleBackup();
void HandleSendToBackup();
void HandleGetBackupInfo();
void HandleGetRestoreInfo();

// The bound of the waits for the backup, in ticks.
void SetBackupWaitTicks(uint32_t ticks);

}  // namespace clientserver
