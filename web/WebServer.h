// The web server's start, its listener process and the dispatch of each
// connection to an idle or a new web process (or the fixed 503 answer when
// none may take it), the pool of web processes and the stop. The network
// host and the rest of the engine are reached through the hooks the
// start-up installs.
#pragma once

#include <cstdint>
#include <string>

namespace web {

inline constexpr int16_t kWebServerAlertList = 406;
inline constexpr int16_t kWebServerNoNetworkItem = 1;
inline constexpr int16_t kListenAlertList = 90;
inline constexpr int16_t kListenFailedItem = 67;
inline constexpr int16_t kListenNetworkItem = 69;
// Kind codes of the listener and the web processes, and the start kind.
inline constexpr int32_t kWebProcessKind = -3;
inline constexpr int32_t kStartingProcessKind = -10;
// The stack size id of web processes.
inline constexpr int16_t kWebProcessStackId = 8;
inline constexpr int32_t kListenerStack = 22000;

// A connection as the component answered its accept.
struct PendingWebConnection {
    int16_t component = 0;
    uint32_t word = 0;
    uint32_t connection = 0;
    uint32_t peerAddress = 0;
    uint32_t localAddress = 0;
};

struct WebServerState {
    // The listener's process number; 0 stopped, -1 while setting up.
    int16_t listenerProcess = 0;
    bool stopRequested = false;
    bool stopping = false;
    int32_t startError = 0;
    int32_t networkError = 0;
    int16_t componentIndex = 0;
    bool listenerBusy = false;
    PendingWebConnection pending;
    uint32_t requestCount = 0;
    uint32_t startTime = 0;
    uint32_t counters[3] = {};
    int32_t peakWebProcesses = 0;
    bool bucketResource = false;
    // The ports the listener got (the kernel's choice when asked for 0);
    // listeningSecurePort 0: no secure web listener.
    int32_t listeningPort = 0;
    int32_t listeningSecurePort = 0;
    // This run takes its connections from a plug-in's provider.
    bool provider = false;
};
const WebServerState& TheWebServerState();
WebServerState& MutableWebServerState();

// What the web server needs of the engine and the network host; empty
// members: nothing of it (no component, no start at launch, nothing shown).
struct WebServerHooks {
    bool (*startAtLaunch)() = nullptr;
    void (*alert)(int16_t list, int16_t item) = nullptr;
    uint32_t (*now)() = nullptr;
    // The port to listen on (0: the system's choice; empty hook: 80) and the open database's name and folder.
    int32_t (*webPort)() = nullptr;
    std::string (*databaseName)() = nullptr;
    std::string (*databaseFolder)() = nullptr;
    // The TCP/IP component's index, 0 when none.
    int16_t (*findComponent)() = nullptr;
    // Listens on port (0: the system's choice) and address, and, when
    // securePort is not negative and the host can (its secure-socket library,
    // the database's certificate and key), on securePort with TLS; chosen and
    // secureChosen receive the ports listened on (secureChosen 0: none).
    int32_t (*openListener)(int16_t component, int32_t port, int32_t securePort, uint32_t address, int32_t* chosen,
                            int32_t* secureChosen) = nullptr;
    void (*closeListener)(int16_t component) = nullptr;
    // 0 and a connection other than 0: a new one; addresses in host order.
    int32_t (*accept)(int16_t component, uint32_t* connection, uint32_t* peer, uint32_t* local) = nullptr;
    // Sleeps the calling process until the component may have a connection.
    void (*waitForConnections)(int16_t component) = nullptr;
    // *length below 0: what has arrived, at most kReceiveBlock bytes; the
    // read fails when nothing came for timeoutSeconds.
    int32_t (*receive)(int16_t component, uint32_t connection, uint8_t* buffer, int32_t* length,
                       int32_t timeoutSeconds) = nullptr;
    int32_t (*send)(int16_t component, uint32_t connection, const uint8_t* data, int32_t length) = nullptr;
    int32_t (*close)(int16_t component, uint32_t connection) = nullptr;
    // Sends length bytes of the open file fd from offset in one call of the
    // system's file-sending path; kCannotSendFile when the connection cannot
    // (a secure one): the caller sends the bytes itself.
    int32_t (*sendFile)(int16_t component, uint32_t connection, int fd, int64_t offset, int64_t length) = nullptr;
    bool (*isSecure)(int16_t component, uint32_t connection) = nullptr;
    // A line for the program's log (the listener's port, a failed listen).
    void (*logLine)(const std::string& line) = nullptr;
    // The program quits or the server shuts down.
    bool (*quitting)() = nullptr;
    // Whether the database asks for passwords, and a user's check:
    // -1 no such user, 0 wrong password, 1 good.
    bool (*passwordsNeeded)() = nullptr;
    int32_t (*checkUser)(const std::string& name, const std::string& password) = nullptr;
};
inline constexpr int32_t kCannotSendFile = 1;
// The receive block of the network host.
inline constexpr int32_t kReceiveBlock = 30000;
void SetWebServerHooks(const WebServerHooks& hooks);
const WebServerHooks& GetWebServerHooks();

// True when the web server runs afterwards, or, silent, when nothing had to
// be done (the structure does not ask for a start at launch).
bool StartWebServer(bool silent);
// Asks every web process to end and waits for them; nothing while stopped.
void StopWebProcesses();
// The program's quit: new connections get the 503 answer, and the
// listener, every web process and every session are asked to end; the
// quit waits for them itself (and aborts those that do not end in time).
void AskWebProcessesToEnd();
bool WebServerRunning();

// The pool.
int32_t CountWebProcesses(bool excludeIdle);
int32_t CountIdleWebProcesses();
int16_t FindIdleWebProcess();
bool MayCreateWebProcess();
void AbortIdleWebProcesses();
// The running process serves web requests: a web process or a session
// process, never the listener.
bool IsWebProcess();
void GetWebProcessCounts(int32_t* current, int32_t* peak);

// A connection's transfer, through the provider for its connections and
// through the network host for the others.
int32_t ReceiveOn(const PendingWebConnection& c, uint8_t* buffer, int32_t* length, int32_t timeoutSeconds);
int32_t SendOn(const PendingWebConnection& c, const uint8_t* data, int32_t length);
int32_t CloseOn(const PendingWebConnection& c);
int32_t SendFileOn(const PendingWebConnection& c, int fd, int64_t offset, int64_t length);
bool IsSecureConnection(const PendingWebConnection& c);

// Starts a process of the web server running entry, of that kind; its
// number, 0 when none could be made.
int16_t LaunchWebProcess(void (*entry)(), const char* name, int32_t kind);
// The listener's handing of one connection.
void DispatchWebConnection(const PendingWebConnection& connection);
// The fixed answer on a connection no process serves.
int32_t SendServiceUnavailable(const PendingWebConnection& connection);
std::string ServiceUnavailableAnswer();

// Seconds and requests since the start (0 and 0 while stopped).
void WebServerUptime(uint32_t* hits, uint32_t* seconds);

// Back to a stopped server without hooks.
void ResetWebServer();

}  // namespace web
