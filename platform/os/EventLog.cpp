// The event log over a local datagram socket (see EventLog.h).
#include "platform/os/EventLog.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

namespace os {

// Formats events as syslog lines and sends each as one datagram over a Unix socket. The socket
// path and the facility are process-wide settings copied into a source when it is registered, so a
// later change reaches only later sources. The caller holds the source until it is deregistered,
// which closes the descriptor and frees the memory. The lookup by name hands out the same
// functions as untyped pointers, so the caller must cast them back to their exact signatures.
struct EventSource {
    int fd = -1;
    std::string tag;
    std::string socketPath;
    int32_t facility = kEventLogUserFacility;
};

namespace {

// A static inside the function is made at first use, so code that runs during static
// initialization finds the default already set.
std::string& SocketSetting() {
    static std::string path = kDefaultEventLogSocket;
    return path;
}

int32_t& FacilitySetting() {
    static int32_t facility = kEventLogUserFacility;
    return facility;
}

int SeverityOfEventType(uint16_t type) {
    // The type is compared as a whole value, not bit by bit: information, and a mix such as
    // 0x0003, both get 6.
    switch (type) {
        case kEventLogError: return 3;
        case kEventLogWarning: return 4;
        case kEventLogAuditFailure: return 4;
        case kEventLogAuditSuccess: return 5;
        case kEventLogSuccess: return 5;
        default: return 6;
    }
}

std::string CleanEventLogTag(const char* name) {
    std::string tag;
    // Null or empty input skips the loop and takes the fallback tag; "My App!" becomes "My_App_".
    for (const char* p = name; p != nullptr && *p != 0 && tag.size() < 32; ++p) {
        const char c = *p;
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                           c == '_' || c == '-';
        tag.push_back(plain ? c : '_');
    }
    if (tag.empty()) tag = "q7";
    return tag;
}

bool ConnectEventLogSocket(EventSource& source) {
    sockaddr_un address{};
    // A path as long as sun_path is refused too, because the copy below includes the terminating
    // zero.
    if (source.socketPath.size() >= sizeof(address.sun_path)) return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, source.socketPath.c_str(), source.socketPath.size() + 1);
    // Connecting a datagram socket only sets its peer, so it can be repeated on the same
    // descriptor, as ReportEvent does.
    return ::connect(source.fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
}

}  // namespace

void SetEventLogSocketPath(const char* path) {
    SocketSetting() = (path != nullptr && path[0] != 0) ? path : kDefaultEventLogSocket;
}

const std::string& EventLogSocketPath() { return SocketSetting(); }

void SetEventLogFacility(int32_t facility) {
    // Anything outside the range falls back to user level: 24 becomes 1.
    FacilitySetting() = (facility >= 0 && facility <= 23) ? facility : kEventLogUserFacility;
}

int32_t EventLogFacility() { return FacilitySetting(); }

std::string FormatEventLogDatagram(const std::string& tag, uint16_t type, uint16_t category, uint32_t eventId,
                                   uint16_t count, const char* const* texts) {
    return FormatEventLogDatagram(kEventLogUserFacility, tag, type, category, eventId, count, texts);
}

std::string FormatEventLogDatagram(int32_t facility, const std::string& tag, uint16_t type, uint16_t category,
                                   uint32_t eventId, uint16_t count, const char* const* texts) {
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const time_t now = ::time(nullptr);
    struct tm local {};
    ::localtime_r(&now, &local);
    // The length passed is one short of the buffer, so the last byte stays zero even if a long
    // name is cut without a terminator.
    char host[256] = {};
    if (::gethostname(host, sizeof(host) - 1) != 0 || host[0] == 0) std::strcpy(host, "localhost");
    // A host name holds no blank in the header.
    for (char* p = host; *p != 0; ++p)
        if (*p == ' ') *p = '_';
    // Room for a host of 255 characters and a cleaned tag of 32; snprintf cuts a longer tag passed
    // in directly.
    char header[400];
    // The priority is the facility times 8 plus the severity: a daemon (3) reporting an error (3)
    // gives 27.
    std::snprintf(header, sizeof(header),
                  "<%d>%s %2d %02d:%02d:%02d %s %s[%ld]: ", facility * 8 + SeverityOfEventType(type),
                  kMonths[local.tm_mon % 12], local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, host,
                  tag.c_str(), long(::getpid()));
    std::string out = header;
    (void)category;
    (void)eventId;
    // A null array leaves the header alone. The cast to uint8_t below matters: where char is
    // signed, UTF-8 bytes are negative and would be taken for controls.
    for (uint16_t i = 0; i < count && texts != nullptr; ++i) {
        if (texts[i] == nullptr) continue;
        if (i > 0) out.push_back(' ');
        // Texts come from anywhere: no line breaks or other controls may
        // forge a second record in the log.
        for (const char* p = texts[i]; *p != 0; ++p) out.push_back(uint8_t(*p) < 0x20 || *p == 0x7F ? ' ' : *p);
    }
    // The limit counts bytes, header included.
    if (out.size() > size_t(kEventLogMaxDatagram)) out.resize(size_t(kEventLogMaxDatagram));
    return out;
}

EventSource* RegisterEventSource(const char* server, const char* sourceName) {
    if (server != nullptr && server[0] != 0) return nullptr;
    EventSource* source = new (std::nothrow) EventSource;
    if (source == nullptr) return nullptr;
    source->tag = CleanEventLogTag(sourceName);
    source->socketPath = SocketSetting();
    source->facility = FacilitySetting();
    // Non-blocking, so that a full log cannot hold up the caller; close-on-exec keeps the
    // descriptor out of programs started later.
    source->fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (source->fd < 0) {
        delete source;
        return nullptr;
    }
    // A log that is not there yet is looked for again at each event.
    ConnectEventLogSocket(*source);
    return source;
}

bool ReportEvent(EventSource* source, uint16_t type, uint16_t category, uint32_t eventId, uint16_t count,
                 const char* const* texts) {
    if (source == nullptr || source->fd < 0) return false;
    const std::string datagram =
        FormatEventLogDatagram(source->facility, source->tag, type, category, eventId, count, texts);
    // The second round is reached only after a successful new connection. Other errors, such as
    // EAGAIN from a full queue, drop the event at once.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const ssize_t sent = ::send(source->fd, datagram.data(), datagram.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent == ssize_t(datagram.size())) return true;
        if (sent >= 0) return false;
        // The log was restarted or came late: connect again once.
        if (attempt == 0 && (errno == ENOTCONN || errno == ECONNREFUSED || errno == EDESTADDRREQ)) {
            if (!ConnectEventLogSocket(*source)) return false;
            continue;
        }
        return false;
    }
    return false;
}

// The pointer is dead after a true answer and must not be passed in again.
bool DeregisterEventSource(EventSource* source) {
    if (source == nullptr) return false;
    if (source->fd >= 0) ::close(source->fd);
    delete source;
    return true;
}

namespace {

// The module's identity: any unique address serves.
const char kEventLogModuleToken = 0;

}  // namespace

// The name must match exactly, case included.
const void* OpenEventLogModule(const char* moduleName) {
    if (moduleName == nullptr || std::strcmp(moduleName, kEventLogModuleName) != 0) return nullptr;
    return &kEventLogModuleToken;
}

void* FindEventLogEntry(const void* module, const char* entryName) {
    // Only the address of the token identifies the module; its value is never read.
    if (module != &kEventLogModuleToken || entryName == nullptr) return nullptr;
    if (std::strcmp(entryName, "ReportEventA") == 0) return reinterpret_cast<void*>(&ReportEvent);
    if (std::strcmp(entryName, "RegisterEventSourceA") == 0) return reinterpret_cast<void*>(&RegisterEventSource);
    if (std::strcmp(entryName, "DeregisterEventSource") == 0) return reinterpret_cast<void*>(&DeregisterEventSource);
    return nullptr;
}

// Sources already registered keep their own copies and are not affected.
void ResetEventLog() {
    SetEventLogSocketPath(nullptr);
    SetEventLogFacility(kEventLogUserFacility);
}

}  // namespace os
