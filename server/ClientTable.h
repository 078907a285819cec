// The server's globals, the client table (one entry per connected client
// application, holding its process numbers and its queued notices) and the
// client/server state of each server process that serves a link.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "server/RequestWire.h"

class VRequestLogger;

namespace clientserver {

// A component index that marks a process which lost its link.
inline constexpr int16_t kLostLinkComponent = -5;
// The client id of a process whose entry the connection's end removed.
inline constexpr uint32_t kClientEntryRemoved = uint32_t(-4444);
// A process in API mode serves the engine's programming interface: an
// entry whose first process is one takes at most this many processes.
inline constexpr int16_t kApiModeEntryCapacity = 6;

struct ClientEntry {
    std::vector<int16_t> processes;  // in the order they joined
    uint8_t expanded = 0;
    uint8_t acceptsNotices = 1;
    std::vector<NoticeRecord> notices;   // kind 3 queue
    std::vector<uint8_t> structureInfo;  // kind 5 queue, 50-byte records
    uint8_t notificationsEnabled = 0;    // set by request code 34
    // The processes its requests launched on the server (number and serial,
    // so that a number taken again by another process is not theirs).
    std::vector<std::pair<int16_t, uint32_t>> launched;
};

// The reply of a request served in API mode, kept for the code that ran
// it instead of being sent: the first one the request gave.
struct ApiReply {
    bool answered = false;
    int16_t status = 0;
    std::vector<uint8_t> data;
};

// The link and request state of a server process (fields of its process
// record in the original layout, kept here by process number).
struct ClientProcessState {
    int16_t component = 0;
    uint32_t link = 0;
    uint32_t clientId = 0;
    uint32_t clientIdCopy = 0;
    uint32_t peerAddress = 0;
    int16_t requestCode = 0;
    int32_t requestLength = 0;
    std::vector<uint8_t> requestData;
    uint32_t connectionTick = 0;
    uint8_t inRequest = 0;
    uint8_t endOfConnection = 0;
    uint8_t secondEnd = 0;
    uint8_t accepted = 0;
    uint8_t apiMode = 0;
    uint8_t shortNoticePending = 0;
    int32_t shortNoticeValue = 0;
    uint32_t scrambleKey = 0;
    uint64_t requestCounter = 0;
    uint32_t bytesSentForRequest = 0;
    uint32_t requestTimeout = 0;
    uint8_t localMode = 0;
    uint8_t loggedIn = 0;  // a user is attached: every request is served
    uint8_t machineName[32] = {};
    int32_t failedLogins = 0;
    // Asleep until the connection process sees a message on its link.
    uint8_t parked = 0;
    // Set while a progress dial of the process reports to its client.
    uint8_t noProgressReports = 0;
    // The client's settings of its process: the tables its records may be
    // loaded from (a bit a table), the query destination block as sent,
    // and the query by array's state (running, its count, whether a
    // variable's count waits to be fetched).
    uint8_t loadableTables[32] = {};
    uint8_t queryDestination[132] = {};
    uint8_t queryByArray = 0;
    int32_t queryByArrayCount = -1;
    uint8_t variableFilled = 0;
    // Raised while an aggregate runs.
    int16_t busy = 0;
    // The first action error the engine reported inside the process's
    // request scopes (their depth beside it).
    int16_t actionError = 0;
    int16_t errorScopes = 0;
    ApiReply apiReply;
};

struct ServerGlobals {
    int16_t quit = 0;
    int16_t restart = 0;
    // The server is on its way down: no backup starts any more.
    uint8_t shuttingDown = 0;
    uint8_t databaseReady = 0;
    uint8_t running = 0;
    uint32_t startDateTime = 0;
    uint8_t stopFlush = 0;
    int16_t windowProcess = 0;
    int16_t connectionProcess = 0;
    int16_t flushProcess = 0;
    int16_t pendingComponent = 0;
    uint32_t pendingLink = 0;
    uint32_t pendingLinkData = 0;
    uint32_t pendingPeer = 0;  // IPv4 address, network order
    int16_t startingClients = 0;
    uint8_t busy = 0;
    uint32_t lastConnectionTick = 0;
    uint64_t loopTick = 0;  // the supervising loop's last pass (scheduler ticks)
    VRequestLogger* requestLogger = nullptr;
    int32_t lastNetworkError = 0;
    int32_t lastCloseError = 0;
    uint8_t serving = 0;
    // Why the last run could not listen on any component (empty: it could).
    std::string listenFailure;
    uint8_t connectionProcessAlive = 0;
    int32_t quitTimeout = -2;
    uint8_t windowRefresh[2] = {};
    int16_t clientCount = 1;
    int16_t serverProcessCount = 3;
    // Dispatcher counters.
    uint64_t totalRequests = 0;
    uint8_t statistics = 0;
    uint32_t windowRequests = 0;
    uint32_t windowStart = 0;
    uint32_t lastWindowRequests = 0;
    uint32_t windowBytesIn = 0;
    uint32_t windowBytesOut = 0;
    uint32_t lastWindowBytesIn = 0;
    uint32_t lastWindowBytesOut = 0;
    uint64_t bytesIn = 0;
    uint64_t bytesOut = 0;
    // The resource error the last question of who holds a resource met.
    int16_t lastLockError = 0;
    // Failed logins by peer address.
    std::map<uint32_t, int32_t> failedLoginsByAddress;
    // The server signature: three words and a Pascal string.
    uint8_t signature[kServerSignatureSize] = {};
    // The resource caches of folder kinds 5, 3 and 8 brought up to date.
    uint8_t cacheSynchronised[3] = {};

    std::vector<std::unique_ptr<ClientEntry>> clients;
    std::map<int16_t, ClientProcessState> processes;
    // The state last asked for (a map's elements stay where they are until
    // erased), so that the requests of one process do not search each time.
    int16_t lastStateProcess = 0;
    ClientProcessState* lastState = nullptr;
    // By process number: the entry that listed it when last looked for (a
    // process is listed in one entry), so that every reply does not scan.
    std::vector<int16_t> entryHints;
};

ServerGlobals& Server();
// Back to the state at load (the system's reset).
void ResetClientServer();

// The state of a process, created on first use; nullptr for number 0.
ClientProcessState* ClientStateOf(int16_t process);
// The state of the running process, nullptr on the main fiber. A running
// process without a link is in API mode.
ClientProcessState* CurrentClientState();
void ForgetClientState(int16_t process);
// Copies the state into the fields of the process's record that other
// layers read (its link, its client, its request); nothing for a process
// without a record.
void CopyClientStateToRecord(int16_t process, const ClientProcessState& state);

// The start of each server run.
void ResetServerGlobals();
// The client table with its one entry for the server's processes 1 to 3.
void CreateClientTable();
// 1-based entry that lists the process, 0 when none.
int16_t FindClientOfProcess(int16_t process);
ClientEntry* ClientAt(int16_t index);
int16_t CountLiveClients();
// Removes a process (0: the running one) from its entry; true when that removed the
// entry (its queues with it).
bool LeaveClientEntry(int16_t process = 0);
// Ends a process by force: its link closed, cleaned up, its entry freed.
void ForceEndProcess(int16_t process);

}  // namespace clientserver
