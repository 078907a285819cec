// The log requests: the replay of one database log entry on the data (106,
// how a log is integrated into a restored database, entry by entry), the
// log file's own requests (a new part 124, its name 137, another log 142, a
// new log 152) and the integration's bracket (443, 444), which holds every
// ordinary process while the caller integrates alone.
//
// The transactions, the deletion, the log file and the integration mark
// live above this folder and come through LogRequestHooks; an empty member
// answers neutrally (no transaction, nothing deleted, no log).
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "engine/objects/EngineBlock.h"
#include "language/enginecalls/LogActionStacks.h"
#include "platform/toolbox/Memory.h"

inline constexpr int16_t kPerformLogActionRequest = 106;
inline constexpr int16_t kNewLogPartRequest = 124;
inline constexpr int16_t kGetLogInfoRequest = 137;
inline constexpr int16_t kOpenLogRequest = 142;
inline constexpr int16_t kNewLogRequest = 152;
inline constexpr int16_t kLogFieldKindRequest = 150;
inline constexpr int16_t kLogFieldValueRequest = 151;
inline constexpr int16_t kBeginIntegrationRequest = 443;
inline constexpr int16_t kEndIntegrationRequest = 444;
// The key of 443 and 444 that closes the log for the integration and
// opens it again after.
inline constexpr uint32_t kIntegrationLogKey = 0xFEEDC0DE;
// 137's key for the full path.
inline constexpr uint32_t kLogPathKey = 0x4D4D4D4D;  // 'MMMM'

// Results of the replay.
inline constexpr int16_t kErrReplayNumber = -9000;
inline constexpr int16_t kErrReplayPastLog = -50;
inline constexpr int16_t kErrLogCheckFailed = 1405;
inline constexpr int16_t kErrLogCheckCancelled = 1406;

// The entry kinds the replay knows.
inline constexpr uint8_t kReplayCreate = 1;
inline constexpr uint8_t kReplayDelete = 2;
inline constexpr uint8_t kReplayModify = 3;
inline constexpr uint8_t kReplayStart = 4;
inline constexpr uint8_t kReplayValidate = 5;
inline constexpr uint8_t kReplayCancel = 6;
inline constexpr uint8_t kReplayFlush = 9;

// What 150 and 151 are given with a logged record image (the block's
// handle): its table, by registry id in Param1.
struct LogRecordDescriptor {
    int16_t table = 0;
    int16_t reserved = 0;
    uint32_t extra = 0;
};
static_assert(sizeof(LogRecordDescriptor) == 8);

// The 24-byte entry header as the log holds it (big-endian).
struct ReplayEntry {
    uint8_t kind = 0;
    uint16_t process = 0;
    int32_t record = 0;
    int16_t table = 0;
};
ReplayEntry DecodeReplayEntry(const uint8_t header[kLogActionHeaderSize]);

struct LogRequestHooks {
    // The running process's transaction: open, begun, ended (validated
    // answers its error, 0 when it reached the data).
    bool (*inTransaction)() = nullptr;
    void (*startTransaction)(bool exclusive) = nullptr;
    int16_t (*validateTransaction)() = nullptr;
    void (*cancelTransaction)(bool renewStamp) = nullptr;
    // A record deleted as the language deletes it (triggers, index keys,
    // relations); its error.
    int16_t (*deleteRecord)(int16_t table, int32_t record) = nullptr;
    // The data file's mark of the last integrated operation.
    void (*setIntegrationMark)(int64_t mark) = nullptr;
    // The entries of the log being integrated after the current one
    // (negative: not known, the record-number limit bounds creations).
    int64_t (*entriesLeft)() = nullptr;
    // The log file: in use, its path, its entries made durable.
    bool (*logOpen)() = nullptr;
    std::string (*logPath)() = nullptr;
    void (*syncLog)() = nullptr;
    bool (*syncPending)() = nullptr;
    // 124: the log kept under name, a new part begun (0 or the file error).
    int16_t (*newLogPart)(const std::string& keptName) = nullptr;
    // 142, 152: a bare ".Q7L" name in the data file's folder opened as the
    // log, or made a new log (0 or the file error).
    int16_t (*openLogByName)(const std::string& name) = nullptr;
    int16_t (*newLogByName)(const std::string& name) = nullptr;
    // 443 and 444: the log checked for an integration (0, 1405 or 1406),
    // closed, and opened again as the database's opening does.
    int16_t (*checkLog)() = nullptr;
    void (*closeLog)() = nullptr;
    void (*reopenLog)() = nullptr;
    // The validations under way, which end before 443 holds the ordinary
    // processes.
    int32_t (*workInProgress)() = nullptr;
};
void SetLogRequestHooks(const LogRequestHooks& hooks);
const LogRequestHooks& GetLogRequestHooks();

// The request body of 106 on one entry: data is taken (kept in a stack or
// disposed of); mark > 0 becomes the integration mark on success unless
// quiet. The result.
int16_t PerformLogEntry(const uint8_t header[kLogActionHeaderSize], Handle data, bool quiet, int64_t mark);
// The same over the entry's bytes as the log holds them (valid for the
// call) and a block the caller keeps: the bytes are copied into *block
// (made or resized to them) only where a stack keeps them or the record's
// buffers unpack them; *block is left to the caller, or 0 when a stack took
// it. The integration replays entry after entry so, most of them stored as
// the log holds them without a block.
int16_t PerformLogEntryKeeping(const uint8_t header[kLogActionHeaderSize], std::span<const uint8_t> bytes,
                               Handle* block, bool quiet, int64_t mark);
bool RunLogRequest(int16_t request, EngineBlock& block);

// A loop replaying a log's entries one after another, running nothing of
// its own between them but reading the log and flushing the cache (the
// integration). While it lasts, an entry that follows one its table's
// image stored alone under the same judgement, no other process having run
// since, takes the table's definitions as the same bytes without comparing
// them: only the store of that image and the loop ran in between, and
// neither writes them. What was judged before the loop began is compared.
class ReplayRunScope {
public:
    ReplayRunScope();
    ~ReplayRunScope();
    ReplayRunScope(const ReplayRunScope&) = delete;
    ReplayRunScope& operator=(const ReplayRunScope&) = delete;

private:
    bool fOuter;
};

// The engine's one manager (made on first use) and its end.
VLogStackManager& GetLogStackManager();
bool HasLogStackManager();
// The integration switches of 443 (the second: an integration runs).
bool IntegrationRunning();
void ResetLogRequests();
