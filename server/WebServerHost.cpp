// The web server's hooks over the network host and the engine (see
// WebServerHost.h).
#include "server/WebServerHost.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/sendfile.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <unordered_map>

#include "backup/log/LogWriter.h"
#include "database/security/Login.h"
#include "database/structure/DatabaseParameters.h"
#include "engine/core/CheckedMemory.h"
#include "engine/query/Queries.h"
#include "engine/process/Scheduler.h"
#include "engine/process/SchedulerControl.h"
#include "engine/resources/PseudoResFile.h"
#include "engine/resources/PseudoResManager.h"
#include "platform/toolbox/FileManager.h"
#include "server/ClientIdentification.h"
#include "server/ClientTable.h"
#include "server/NetworkCallBlock.h"
#include "server/NetworkHost.h"
#include "server/SecurityLibrary.h"
#include "server/StartupLog.h"
#include "server/tcp/TcpComponent.h"
#include "language/enginecalls/EngineCallExecutor.h"
#include "web/PageCache.h"
#include "web/WebServer.h"
#include "web/soap/HttpClient.h"
#include "web/soap/HttpProxy.h"

namespace shell {

namespace {

// The database parameter of the structure's web port word.
constexpr int16_t kWebPortParameter = 15;

// The port of Q7_WEB_PORT; -1 when unset or not a port.
int32_t EnvironmentWebPort() {
    const char* text = std::getenv("Q7_WEB_PORT");
    if (text == nullptr || *text == 0) return -1;
    char* end = nullptr;
    errno = 0;
    const long port = std::strtol(text, &end, 10);
    if (errno != 0 || *end != 0 || port < 0 || port > 65535) return -1;
    return int32_t(port);
}

// Set once a plug-in changed the structure's web port in this run: from
// then on the structure's port holds over the environment's.
bool& WebPortChangedInRun() {
    static bool changed = false;
    return changed;
}

// The structure's web port word; 0 (or no structure) listens on 80.
int32_t StructureWebPort() {
    const int32_t port = structure::GetOrSetDatabaseParameter(0, kWebPortParameter, false, 0, nullptr, nullptr);
    return port <= 0 ? 80 : port;
}

int32_t WebPort() {
    const int32_t port = EnvironmentWebPort();
    return port < 0 || WebPortChangedInRun() ? StructureWebPort() : port;
}

// 175: the new port goes into the structure and is listened on at the
// next start of the web server.
void SetStructureWebPort(int16_t port) {
    bool changed = false;
    structure::GetOrSetDatabaseParameter(0, kWebPortParameter, true, uint16_t(port), &changed, nullptr);
    WebPortChangedInRun() = true;
}

// What the engine's lower layers ask of the web server: room from its
// cache, its idle processes ended when memory runs short, and whether the
// running process serves web requests.
void InstallWebServerServices() {
    GrowZoneHooks zone = GetGrowZoneHooks();
    zone.webCache = &web::ReleaseWebCache;
    zone.endIdleWebProcesses = &web::AbortIdleWebProcesses;
    SetGrowZoneHooks(zone);
    QueryHooks queries = GetQueryHooks();
    queries.isWebProcess = &web::IsWebProcess;
    SetQueryHooks(queries);
    EngineCallHooks calls = GetEngineCallHooks();
    calls.isWebProcess = &web::IsWebProcess;
    calls.setWebPort = &SetStructureWebPort;
    SetEngineCallHooks(calls);
}

std::string StructureFolderPath() {
    const CPseudoResFile* file = StructureFile();
    if (!file) return std::filesystem::current_path().string();
    const mac::FSSpec& location = file->GetFileSpec();
    std::string path;
    if (mac::GetDirectoryPath(location.vRefNum, location.parID, &path) != mac::noErr) return {};
    return path;
}

std::string StructureName() {
    const CPseudoResFile* file = StructureFile();
    if (!file) return {};
    const mac::FSSpec& location = file->GetFileSpec();
    std::string name(reinterpret_cast<const char*>(location.name + 1), location.name[0]);
    const size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// The secure web listener needs the secure-socket library and the
// database's certificate and key files; without them the web server serves
// plain HTTP only.
bool CanListenSecurely(const std::string& folder) {
    SecurityManager* security = GetSecurityManager();
    if (security == nullptr || folder.empty()) return false;
    std::error_code e;
    const std::filesystem::path base(folder);
    if (!std::filesystem::is_regular_file(base / kCertificateFileName, e) ||
        !std::filesystem::is_regular_file(base / kPrivateKeyFileName, e))
        return false;
    InitSecurityPaths(folder, security->IsServerSslEnabled());
    return true;
}

int32_t OpenListener(int16_t component, int32_t port, int32_t securePort, uint32_t address, int32_t* chosen,
                     int32_t* secureChosen) {
    NetSetOption(component, FourChar("altp"), port);
    NetSetOption(component, FourChar("alta"), int32_t(address));
    const bool secure = securePort >= 0 && CanListenSecurely(StructureFolderPath());
    SetWebSslEnabled(secure);
    if (secure) NetSetOption(component, FourChar("sslp"), securePort);
    const int32_t r = NetOpenWebListener(component);
    int32_t got = 0;
    NetGetOption(component, FourChar("altp"), &got);
    *chosen = got;
    got = 0;
    if (secure) NetGetOption(component, FourChar("sslp"), &got);
    *secureChosen = got;
    return r;
}

int32_t Accept(int16_t component, uint32_t* connection, uint32_t* peer, uint32_t* local) {
    return NetAcceptRaw(connection, component, peer, local);
}

void WaitForConnections(int16_t component) {
    constexpr uint32_t kMostWaitTicks = 6;
    const uint32_t context = BuiltInComponentContext(component);
    const int fd = context != 0 ? TcpComponentWakeDescriptor(context) : -1;
    if (fd < 0) {
        PutProcessToSleep(int16_t(GetCurrentProcessNumber()), 1);
        YieldAbsolute();
        return;
    }
    TcpComponentWaiting(context, 1);
    WaitForKeptDescriptor(fd, false, kMostWaitTicks);
    TcpComponentWaiting(context, -1);
}

// The web server moves the bytes of its plain connections itself: a read or
// a send waits on that connection's socket alone, instead of every waiting
// process polling every stream of the component. Secure ones go through the
// component, which holds their TLS state.
//
// The sockets are kept by connection from the first look until the web
// process closes the connection, which it alone does while it holds it.
struct PlainSocket {
    int fd = -1;
    // The scheduler's mark of the socket's registration when a read last
    // left it empty (0: not known empty). While the mark stands no byte has
    // come since, and the next read waits first: the answer's sender would
    // otherwise try a read that can only fail before every wait for the
    // next request.
    uint64_t emptyAt = 0;
};

std::unordered_map<uint32_t, PlainSocket>& PlainSockets() {
    static std::unordered_map<uint32_t, PlainSocket> sockets;
    return sockets;
}

PlainSocket* FindPlainSocket(int16_t component, uint32_t connection) {
    auto& sockets = PlainSockets();
    if (const auto it = sockets.find(connection); it != sockets.end()) return &it->second;
    const uint32_t context = BuiltInComponentContext(component);
    const int fd = context != 0 ? TcpComponentPlainRawDescriptor(context, connection) : -1;
    if (fd < 0) return nullptr;
    // An answer's last short segment goes out at once, not after the
    // peer's acknowledgement of the ones before it.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return &sockets.emplace(connection, PlainSocket{fd}).first->second;
}

int PlainDescriptor(int16_t component, uint32_t connection) {
    const PlainSocket* s = FindPlainSocket(component, connection);
    return s ? s->fd : -1;
}

constexpr uint32_t kTicksPerSecond = 60;
constexpr int32_t kSendTimeoutSeconds = 15;

uint64_t NowTicks() { return SchedulerTicks(); }

// Waits until fd is ready or the deadline (in scheduler ticks) passed. The
// deadline is set at the first wait, timeoutTicks on (0: not set yet), so
// that a read or send that never waits reads no clock.
bool WaitUntilReady(int fd, bool forWriting, uint64_t* deadline, uint64_t timeoutTicks) {
    const uint64_t now = NowTicks();
    if (*deadline == 0) *deadline = now + timeoutTicks;
    if (now >= *deadline) return false;
    const uint64_t until = *deadline;
    // Every caller has just met EAGAIN on fd, or knows it has no bytes.
    return WaitForKeptSocket(fd, forWriting, uint32_t(std::min<uint64_t>(until - now, UINT32_MAX))) == 0;
}

int32_t Receive(int16_t component, uint32_t connection, uint8_t* buffer, int32_t* length, int32_t timeoutSeconds) {
    PlainSocket* plain = FindPlainSocket(component, connection);
    if (!plain) {
        NetSetRawTimeout(connection, timeoutSeconds);
        return NetReceiveRaw(connection, buffer, length, component);
    }
    const int fd = plain->fd;
    // Below 0: what has arrived; else exactly that many bytes.
    const bool exact = *length > 0;
    const int32_t want = exact ? std::min(*length, web::kReceiveBlock) : web::kReceiveBlock;
    const uint64_t timeout = uint64_t(std::max(timeoutSeconds, 1)) * kTicksPerSecond;
    uint64_t deadline = 0;
    int32_t got = 0;
    *length = 0;
    if (plain->emptyAt != 0 && KeptSocketStamp(fd) == plain->emptyAt &&
        !WaitUntilReady(fd, false, &deadline, timeout))
        return kNetFailed;
    while (got == 0 || (exact && got < want)) {
        const ssize_t n = ::recv(fd, buffer + got, size_t(want - got), MSG_DONTWAIT);
        if (n > 0) {
            // Fewer bytes than asked: the socket had no more.
            plain->emptyAt = n < want - got ? KeptSocketStamp(fd) : 0;
            got += int32_t(n);
            continue;
        }
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return kNetFailed;
        if (errno == EINTR) continue;
        if (!WaitUntilReady(fd, false, &deadline, timeout)) return kNetFailed;
    }
    *length = got;
    return 0;
}

int32_t Send(int16_t component, uint32_t connection, const uint8_t* data, int32_t length) {
    PlainSocket* plain = FindPlainSocket(component, connection);
    if (!plain) return NetSendRaw(connection, data, length, component);
    const int fd = plain->fd;
    int32_t sent = 0;
    constexpr uint64_t kTimeout = kSendTimeoutSeconds * kTicksPerSecond;
    uint64_t deadline = 0;
    while (sent < length) {
        const ssize_t n = ::send(fd, data + sent, size_t(length - sent), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) {
            sent += int32_t(n);
            // A peer that takes bytes keeps the send alive.
            deadline = 0;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return kNetFailed;
        if (!WaitUntilReady(fd, true, &deadline, kTimeout)) return kNetFailed;
    }
    return 0;
}

int32_t SendFile(int16_t component, uint32_t connection, int file, int64_t offset, int64_t length) {
    const int fd = PlainDescriptor(component, connection);
    if (fd < 0) return web::kCannotSendFile;
    off_t at = off_t(offset);
    const off_t end = off_t(offset + length);
    constexpr uint64_t kTimeout = kSendTimeoutSeconds * kTicksPerSecond;
    uint64_t deadline = 0;
    while (at < end) {
        const ssize_t n = ::sendfile(fd, file, &at, size_t(end - at));
        if (n > 0) {
            deadline = 0;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // The file ended early (cut meanwhile): the answer cannot be whole.
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return kNetFailed;
        if (!WaitUntilReady(fd, true, &deadline, kTimeout)) return kNetFailed;
    }
    return 0;
}

int32_t Close(int16_t component, uint32_t connection) {
    const auto it = PlainSockets().find(connection);
    if (it != PlainSockets().end()) {
        ReleaseKeptDescriptor(it->second.fd);
        PlainSockets().erase(it);
    }
    return NetCloseRaw(connection, component);
}

bool IsSecure(int16_t component, uint32_t connection);

int32_t ResolveForClient(int16_t component, const std::string& address, uint32_t* out) {
    return NetResolveAddress(address, out, component);
}

int32_t OpenForClient(int16_t component, uint32_t address, bool secure, const std::string& peerName,
                      int32_t timeoutSeconds, uint32_t* connection) {
    const int32_t r = NetOpenRaw(address, connection, component, secure, peerName);
    if (r == 0 && *connection != 0) {
        NetSetRawTimeout(*connection, timeoutSeconds);
        // A stream that should be secure and is not is never used.
        if (secure && !IsSecure(component, *connection)) {
            Close(component, *connection);
            *connection = 0;
            return kNetFailed;
        }
    }
    return r;
}

int32_t StartSecureForClient(int16_t component, uint32_t connection, const std::string& peerName) {
    // From here on the stream's bytes go through the component's TLS, never
    // straight to the socket.
    if (const auto it = PlainSockets().find(connection); it != PlainSockets().end()) {
        ReleaseKeptDescriptor(it->second.fd);
        PlainSockets().erase(it);
    }
    const int32_t r = NetStartSecure(connection, component, peerName);
    if (r != 0) return r;
    return IsSecure(component, connection) ? 0 : kNetFailed;
}

bool IsSecure(int16_t component, uint32_t connection) {
    int32_t flag = 0;
    return NetIsSecure(connection, component, &flag) == 0 && flag == 1;
}

}  // namespace

void InstallWebServerHost() {
    web::WebServerHooks h = web::GetWebServerHooks();
    h.startAtLaunch = [] { return EnvironmentWebPort() >= 0; };
    h.now = [] { return uint32_t(std::time(nullptr)); };
    h.webPort = &WebPort;
    h.databaseName = &StructureName;
    h.databaseFolder = &StructureFolderPath;
    h.findComponent = [] { return FindNetworkComponent(int16_t(kTcpKind)); };
    h.openListener = &OpenListener;
    h.closeListener = [](int16_t component) { NetCloseWebListener(component); };
    h.accept = &Accept;
    h.waitForConnections = &WaitForConnections;
    h.receive = &Receive;
    // What a page acknowledges is in the log for good before it leaves (the
    // log's entries wait in memory for a sync).
    h.send = [](int16_t component, uint32_t connection, const uint8_t* data, int32_t length) {
        backup::SyncLogFile();
        return Send(component, connection, data, length);
    };
    h.close = &Close;
    h.sendFile = [](int16_t component, uint32_t connection, int file, int64_t offset, int64_t length) {
        backup::SyncLogFile();
        return SendFile(component, connection, file, offset, length);
    };
    h.isSecure = &IsSecure;
    h.logLine = [](const std::string& line) { LogStartupLine(StartupLogLevel::kInfo, line); };
    h.quitting = [] { return clientserver::Server().quit != 0; };
    h.passwordsNeeded = [] { return clientserver::PasswordsOn(); };
    h.checkUser = [](const std::string& name, const std::string& password) { return CheckUserPassword(name, password); };
    web::SetWebServerHooks(h);
    InstallWebServerServices();
}

void InstallHttpClientHost() {
    web::HttpClientHooks h;
    h.findComponent = [] { return FindNetworkComponent(int16_t(kTcpKind)); };
    h.resolve = &ResolveForClient;
    h.freeAddress = [](int16_t component, uint32_t address) { NetFreeAddress(address, component); };
    h.open = &OpenForClient;
    h.startSecure = &StartSecureForClient;
    h.receive = &Receive;
    h.send = &Send;
    h.close = &Close;
    web::SetHttpClientHooks(h);
    // The proxy of the environment the server was started in, once.
    web::LoadProxySettings();
}

void StartWebServerAtLaunch() { web::StartWebServer(true); }

}  // namespace shell
