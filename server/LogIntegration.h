// Integrating a database log file into the data file: every operation the
// log holds after the data file's integration mark is replayed through the
// engine's log-entry replay request, the transactions through the log
// stack manager (a validated one lands whole, a cancelled or unfinished one
// not at all). The writers are held for the whole run and nothing is
// logged while the log is replayed.
#pragma once

#include <cstdint>
#include <string>

namespace shell {

inline constexpr int16_t kErrLogNotIntegrable = 1405;

// Replays the log at path from the data file's integration mark up to
// endMark (0: the log's last mark). checkFirst: a log that does not open
// cleanly is not replayed. 0, the parser's error or the first replay
// error (the mark then stays on the last operation replayed).
int16_t IntegrateLogFile(const std::string& path, bool checkFirst, int64_t endMark = 0);
// The operations left to replay in the running integration (-1 when none
// runs): numbers skipped by a creation cannot exceed them.
int64_t IntegrationEntriesLeft();

}  // namespace shell
