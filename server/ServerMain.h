// The server's main loop and its processes: RunServer repeats ServerMain
// while a restart is asked for; ServerMain starts the three standing
// processes (server window, connection process, cache writer) and
// supervises the engine until the quit flag is raised; the connection
// process publishes the server and starts one client process per accepted
// link; a client process admits its client and serves its requests in order.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "server/ClientTable.h"

namespace clientserver {

// Serves until the quit flag is raised (and again after each restart),
// then closes the network components. The database chooser runs on the
// main fiber before each run (see ServerHooks); structurePath is what the
// caller names for its least form.
void RunServer(const std::string& structurePath);
// One run; answers the count of network components when none is loaded.
int16_t ServerMain();

// Process entries.
void ServerConnectionProcess();
void ClientProcessMain();
// Takes over the pending connection (component, link, connection, peer).
void StartClientProcess();

// The request reader apart from the network: a header the server takes
// (its code and length stored; false ends the connection), and the data
// that came for it, unscrambled with the link key.
bool TakeRequestHeader(ClientProcessState& p, std::span<const uint8_t, kRequestHeaderSize> header);
void TakeRequestData(ClientProcessState& p, std::vector<uint8_t> data);

// The quit flag (the shutdown's and the engine's quit steps raise it).
void RequestServerQuit();
bool ServerQuitRequested();
// The tick of the supervising loop's last pass (long scans give way
// while the server is busy); 0 before the first.
uint64_t ServerLoopTick();
// Asks ServerMain to run again once the current run has ended.
void RequestServerRestart();
bool IsServerServing();
// Why the last run ended without listening on any component (empty when
// it listened): the run never served, and the program fails with it.
const std::string& ServerListenFailure();

// The rule that keeps peers of other machines out: it holds while the
// database has no password system, unless the server was told where to
// listen (addressGiven). tell hears the rule when serving begins and
// whenever a change of the password system turns it (may be null).
void SetLoopbackRule(bool addressGiven, void (*tell)(bool loopbackOnly));

// The request log's file number to start serving with (0: not written
// until asked), and the database parameter that reads (0 when closed) and
// sets it (0 stops it, n above 0 starts file n).
void SetStartingRequestLog(int32_t fileNumber);
int32_t RequestLogParameter(bool set, int32_t value);

// Stack-size ids of the server's processes.
inline constexpr int16_t kClientProcessStackId = 5;
inline constexpr int16_t kStandingProcessStackId = 9;
inline constexpr int16_t kServerWindowProcessKind = -8;
inline constexpr int16_t kServerProcessKind = -10;
inline constexpr int16_t kCacheWriterProcessKind = -4;
// Ticks before a refused link is closed, and the stop's grace period.
inline constexpr uint32_t kRefusedLinkTicks = 300;
inline constexpr uint32_t kStopGraceTicks = 600;

}  // namespace clientserver
