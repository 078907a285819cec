// The network-component host: the table of components (files of the
// "Network" folder, ELF libraries exporting "net_c32", and the built-in
// TCP/IP component), the routing of call blocks to their entries, the
// cooperative wait for calls that answer later, and the typed wrappers the
// client/server layer calls.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "server/NetworkCallBlock.h"

inline constexpr const char* kNetworkComponentEntryName = "net_c32";
// The file type of a component file ('NCQ7'), and the engine folder kind
// of the "Network" folder, the one folder components load from.
inline constexpr uint32_t kNetworkComponentFileType = 0x4E435137;
inline constexpr int16_t kNetworkFolderKind = 14;

// Loads the components of folder (a '/' path; empty: none) and adds the
// built-in TCP/IP component when no component of its kind came; true when
// the table is not empty. Runs once: later calls answer the count.
bool LoadNetworkComponentsFrom(const std::string& folder);
// The same with the folder set by SetNetworkFolderPath, else the engine's
// "Network" folder. A component file is one of type 'NCQ7' (on a file
// system that keeps no types: a library, ".so").
bool LoadNetworkComponents();
void SetNetworkFolderPath(const std::string& folder);

// 0, the component's error, or -2 for a duplicate kind.
int16_t RegisterNetworkComponent(NetworkComponentEntryPoint entry, int16_t kindWord, void* library,
                                 bool builtIn = false);
void CallNetworkComponent(NetworkCallBlock* block, int16_t index);
void CloseNetworkComponents();
int16_t FindNetworkComponent(int16_t kind);
int16_t CountNetworkComponents();
int16_t GetComponentKind(int16_t index);
// True for the built-in TCP/IP component (see tcp/TcpComponent.h for what
// it offers beyond the call blocks); its context id, 0 for another.
bool IsBuiltInComponent(int16_t index);
uint32_t BuiltInComponentContext(int16_t index);
std::string GetComponentName(int16_t index);

// 0 untouched, 1 idled, 2 idled with activity.
int32_t IdleNetworkComponent(int16_t index);
int32_t IdleNetworkComponents();
// Waits until the block's result drops below 1: inside a process the wait
// is the component's descriptor (or a yield for a component without one),
// on the main fiber the host drives the components and sleeps in poll.
// Interruptible calls end when the process is asked to stop.
// maxWaitTicks above 0 bounds each sleep on the component's descriptor, for
// an answer that may come without a wake-up of its own.
void WaitForNetworkCall(NetworkCallBlock* block, int16_t index, bool uninterruptible, uint32_t maxWaitTicks = 0);

// Wrappers; each answers the block's result word.
int32_t NetPublish(const std::string& name, int16_t index);
// A network error word read out: "error -10002 (connection lost or not
// made)", with the system's reason of the built-in component's last socket
// call beside it when there is one ("Address already in use").
std::string DescribeNetworkError(int32_t result, int16_t index);
int32_t NetUnpublish(int16_t index);
int32_t NetAcceptLink(uint32_t* link, uint32_t* connection, int16_t index, uint32_t* peer = nullptr);
bool NetRefuseCheck(uint32_t link, uint32_t connection, int16_t index);
int32_t NetResolveAddress(const std::string& name, uint32_t* address, int16_t index);
int32_t NetFreeAddress(uint32_t address, int16_t index);
// An address resolved from a name with a leading '^', or a server name
// starting with '^', opens the link over TLS (TCP/IP kind only).
int32_t NetOpenLink(uint32_t address, uint32_t* link, uint32_t* connection, int16_t index, bool reconnect);
// The name of the server the client works with (a leading '^' asks TLS).
void SetNetworkServerName(const std::string& name);
int32_t NetCloseLink(uint32_t link, int16_t index);
int32_t NetReceive(uint32_t link, uint8_t* buffer, int32_t length, int16_t index, int32_t timeoutSeconds = 0);
int32_t NetSend(uint32_t link, const uint8_t* buffer, int32_t length, int16_t index);
int32_t NetSendMore(uint32_t link, const uint8_t* buffer, int32_t length, int16_t index);
int32_t NetSetOption(int16_t index, uint32_t option, int32_t value, uint32_t link = 0);
int32_t NetGetOption(int16_t index, uint32_t option, int32_t* value, uint32_t link = 0);
bool NetHasEncryption(int16_t index, uint32_t link);
int32_t NetSetAccessFilter(const std::vector<std::string>& patterns);
int32_t NetSetTimeout(int32_t seconds);
int32_t NetOpenWebListener(int16_t index);
int32_t NetCloseWebListener(int16_t index);
int32_t NetAcceptRaw(uint32_t* connection, int16_t index, uint32_t* peer, uint32_t* local);
// A secure stream checks the peer's certificate against peerName (the
// address when empty); it fails without the secure-socket library.
int32_t NetOpenRaw(uint32_t address, uint32_t* connection, int16_t index, bool secure,
                   const std::string& peerName = {});
// *length 0 reads a line (with its CR LF), below 0 what has arrived, above
// 0 exactly that many bytes; for the first two the buffer holds 30,000 bytes.
int32_t NetReceiveRaw(uint32_t connection, uint8_t* buffer, int32_t* length, int16_t index);
int32_t NetSendRaw(uint32_t connection, const uint8_t* buffer, int32_t length, int16_t index);
int32_t NetCloseRaw(uint32_t connection, int16_t index);
// 2 when the poll saw activity, 1 when it ran, 0 when untouched.
int32_t NetPollRaw(int16_t index);
int32_t NetSetRawTimeout(uint32_t connection, int32_t seconds);
// TLS on an open stream: the server side, or with a peer name the client
// side checking the peer's certificate against it.
int32_t NetStartSecure(uint32_t connection, int16_t index, const std::string& peerName = {});

// Browsing for servers: the answers are Pascal strings, three a server
// (database name, computer name, address), count of this gathering.
int32_t NetBrowseOpen(int16_t index, uint32_t* handle);
int32_t NetBrowseClose(int16_t index, uint32_t handle);
int32_t NetBrowseSend(int16_t index, uint32_t handle);
int32_t NetBrowseReceive(int16_t index, uint32_t handle, const uint8_t** answers, int32_t* count);
// The machine's IPv4 addresses in host order; answers the count.
int32_t NetGetLocalAddresses(uint32_t* addresses, int32_t maximum);
void NetRefuseConnections(int16_t index, bool refuse);
// 1 in flag for a secure stream.
int32_t NetIsSecure(uint32_t connection, int16_t index, int32_t* flag);
// The server holds no connection dialog: -1.
int32_t NetConnectDialog(int16_t index);

// The bytes the host moved (received, sent) since the reset.
uint64_t NetworkBytesIn();
uint64_t NetworkBytesOut();

// Idling while waiting is throttled to one idle per interval
// (microseconds; negative: no throttling, the default).
void SetNetworkIdleInterval(int32_t microseconds);
int32_t GetNetworkIdleInterval();
// 0 when skipped by the throttle, else as IdleNetworkComponent.
int32_t IdleNetworkComponentThrottled(int16_t index);

// Per-selector call counts and durations (microseconds) of the current and
// the previous 3-second window, kept while the timing switch is on.
struct NetworkCallStatistics {
    uint32_t counts[35] = {};
    uint32_t micros[35] = {};
    uint32_t previousCounts[35] = {};
    uint32_t previousMicros[35] = {};
};
void SetNetworkTimingSwitch(bool on);
const NetworkCallStatistics& GetNetworkCallStatistics();
// The interface statistics record (eight 8-byte counters): the host keeps
// none, so it is cleared. Answers 0.
int32_t GetNetworkStatistics(uint8_t out[64]);
// Probes answered with activity over the last second (a ring of 60
// ticks), and its clearing by the scheduler's network poll.
uint32_t NetworkActivityCount();
void ClearNetworkActivity();

// Empties the table (the system's reset).
void ResetNetworkHost();
