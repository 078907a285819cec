// Replacing or shortening the database log file: a fresh log started while
// the old one is kept under another name (or discarded), and a log cut after
// a chosen operation so that a later integration stops there.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "backup/log/LogParser.h"

namespace backup {

class xBackupLogCutter {
public:
    // The log at logPath (closed by the caller) is renamed to newName in its
    // folder, or without a name to its name + ".old" (kept until the next
    // backup deletes it), and an empty log is created under its name. With
    // a name the part number goes one up, without it restarts at 1. Any
    // failure gives the old file its name back and the part number its
    // value. 0 or an errno value.
    static int32_t CutLogFile(const std::string& logPath, const std::optional<std::string>& newName);
    // Shortens the log to end after the operation; the header then tells
    // the entries left and the operation as its last mark. The parser's
    // error (220 does not stop the cut).
    static int32_t CutLogAtOperation(const std::string& logPath, int64_t operation);
    // Where the copy beside the log of a rollback goes, and the rollback cut:
    // the copy first, and no cut when the copy failed.
    static int32_t CopyAndCutAtOperation(const std::string& logPath, int64_t operation, std::string* copyPath);
};

// ".old" kept by an unnamed cut.
std::string DiscardedLogName(const std::string& logPath);

// A backup's log switch. The closed log at logPath is moved to asidePath
// (the same volume) and an empty log made under its name, both marks the
// data file's, part 1. When the backup fails the aside log is put back
// with what was logged meanwhile: JoinAsideLog appends the entries of the
// log at logPath after the aside one's (its header counting both, its own
// start mark, part number and stamp), puts the whole under the log's name
// and answers the aside log's part number. Nothing is lost at any point:
// the join is written beside the two and renamed over the log only once
// synced, and the aside log goes last. 0 or an errno value.
int32_t SetLogAside(const std::string& logPath, const std::string& asidePath);
int32_t JoinAsideLog(const std::string& asidePath, const std::string& logPath, uint32_t* part);

}  // namespace backup
