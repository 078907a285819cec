// The backend's IPP client (see QueueOptions.h).
#include "plugins/papyrel/backend/QueueOptions.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace q7pyr {

namespace {

// Asks the scheduler for one queue's attributes in a single IPP exchange over HTTP and keeps the
// plug-in's own as a map from key to value. ReadQueueOptions runs the steps in order: build the
// body, connect, send, read until the other end closes, check the status line, then pass what
// follows the blank line to ParseQueueOptions. The parser touches no socket, and nothing is kept
// between calls. On false the map may be untouched or hold part of the options, so it counts only
// after true.
constexpr uint16_t kGetPrinterAttributes = 0x000B;
constexpr uint8_t kOperationGroup = 0x01, kEndOfAttributes = 0x03;
constexpr uint8_t kCharset = 0x47, kLanguage = 0x48, kUri = 0x45, kKeyword = 0x44;
constexpr uint8_t kFirstStringTag = 0x41, kLastStringTag = 0x49;  // text, name, keyword, uri, ...
// 1 MiB, with the HTTP head counted in.
constexpr size_t kMaxAnswer = 1 << 20;
// Milliseconds for one wait; ReceiveAll starts a new one for each piece.
constexpr int kWaitMs = 10000;
constexpr uint16_t kDefaultPort = 631;

// High byte first, as IPP wants: 0x000B goes out as 00 0B.
void Put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

// Appends tag, name length, name, value length, value. "attributes-charset" with "utf-8" gives 47,
// 00 12, the 18 letters, 00 05, the 5 letters. The lengths are cast to 16 bits, so neither string
// may reach 65536 bytes.
void PutAttribute(std::vector<uint8_t>& out, uint8_t tag, const std::string& name, const std::string& value) {
    out.push_back(tag);
    Put16(out, uint16_t(name.size()));
    out.insert(out.end(), name.begin(), name.end());
    Put16(out, uint16_t(value.size()));
    out.insert(out.end(), value.begin(), value.end());
}

// The caller checks first that at + 1 is inside the span; there is no check here.
uint16_t Get16(std::span<const uint8_t> b, size_t at) { return uint16_t(b[at] << 8 | b[at + 1]); }

// A connection to the scheduler: its socket when the address is a path,
// else localhost's port; never another host.
int Connect(const std::string& server) {
    if (!server.empty() && server.front() == '/') {
        sockaddr_un addr{};
        // Equal length is refused too, since the path needs its closing zero, which the zeroed
        // addr supplies.
        if (server.size() >= sizeof addr.sun_path) return -1;
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path, server.data(), server.size());
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd >= 0 && connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) return fd;
        if (fd >= 0) close(fd);
        return -1;
    }
    // "localhost:8631" gives port 8631; without a colon substr keeps the whole string and the
    // default port applies.
    const size_t colon = server.rfind(':');
    const std::string host = server.empty() ? "localhost" : server.substr(0, colon);
    if (host != "localhost" && host != "127.0.0.1") return -1;
    int port = colon == std::string::npos ? kDefaultPort : std::atoi(server.c_str() + colon + 1);
    // atoi gives 0 for text that is not a number, so that is refused here as well.
    if (port <= 0 || port > 65535) return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) return fd;
    if (fd >= 0) close(fd);
    return -1;
}

bool SendAll(int fd, const std::string& bytes) {
    for (size_t at = 0; at < bytes.size();) {
        // MSG_NOSIGNAL turns a connection closed by the other end into an error return instead of
        // a SIGPIPE that would end the process.
        const ssize_t n = send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (n <= 0) return false;
        at += size_t(n);
    }
    return true;
}

// The whole answer, until the scheduler closes (an HTTP/1.0 request asks it
// to), within the wait and the size cap.
bool ReceiveAll(int fd, std::string* bytes) {
    char buffer[16384];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, kWaitMs) <= 0) return false;
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n < 0) return false;
        if (n == 0) return true;
        bytes->append(buffer, size_t(n));
        if (bytes->size() > kMaxAnswer) return false;
    }
}

}  // namespace

std::vector<uint8_t> PrinterAttributesRequest(const std::string& queue) {
    std::vector<uint8_t> out = {2, 0};  // IPP 2.0
    Put16(out, kGetPrinterAttributes);
    out.insert(out.end(), {0, 0, 0, 1});  // request id
    out.push_back(kOperationGroup);
    // IPP requires the charset and then the language as the first two attributes of the operation
    // group.
    PutAttribute(out, kCharset, "attributes-charset", "utf-8");
    PutAttribute(out, kLanguage, "attributes-natural-language", "en");
    PutAttribute(out, kUri, "printer-uri", "ipp://localhost/printers/" + queue);
    PutAttribute(out, kKeyword, "requested-attributes", "all");
    out.push_back(kEndOfAttributes);
    return out;
}

bool ParseQueueOptions(std::span<const uint8_t> answer, OptionMap* options) {
    options->clear();
    // Version, a status of the successful class, the request id.
    if (answer.size() < 9 || Get16(answer, 2) > 0x00FF) return false;
    const std::string prefix = "q7pyr-", suffix = "-default";
    std::string name;  // an additional value has no name of its own
    // Each bounds check comes before the read it covers; the first 8 bytes are the header.
    for (size_t at = 8; at < answer.size();) {
        const uint8_t tag = answer[at++];
        if (tag == kEndOfAttributes) return true;
        if (tag < 0x10) continue;  // the start of a group
        if (at + 2 > answer.size()) return false;
        const size_t nameLength = Get16(answer, at);
        at += 2;
        // The 2 covers the value length that follows the name.
        if (at + nameLength + 2 > answer.size()) return false;
        if (nameLength > 0) name.assign(reinterpret_cast<const char*>(answer.data() + at), nameLength);
        at += nameLength;
        const size_t valueLength = Get16(answer, at);
        at += 2;
        if (at + valueLength > answer.size()) return false;
        // Only the first value of an attribute counts, as further ones have no name.
        // "q7pyr-folder-default" is 20 long, less 6 and 8 leaves the key "folder"; the strict
        // comparison rules out an empty key.
        const bool ours = nameLength > 0 && tag >= kFirstStringTag && tag <= kLastStringTag &&
                          name.size() > prefix.size() + suffix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
                          name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
        if (ours)
            (*options)[name.substr(prefix.size(), name.size() - prefix.size() - suffix.size())] =
                std::string(reinterpret_cast<const char*>(answer.data() + at), valueLength);
        at += valueLength;
    }
    return false;  // no end of the attributes: cut short
}

bool ReadQueueOptions(const std::string& server, const std::string& queue, OptionMap* options) {
    const std::vector<uint8_t> body = PrinterAttributesRequest(queue);
    std::string request = "POST / HTTP/1.0\r\nHost: localhost\r\nContent-Type: application/ipp\r\nContent-Length: " +
                          std::to_string(body.size()) + "\r\n\r\n";
    request.append(body.begin(), body.end());
    const int fd = Connect(server);
    if (fd < 0) return false;
    std::string answer;
    const bool ok = SendAll(fd, request) && ReceiveAll(fd, &answer);
    close(fd);
    if (!ok || (answer.compare(0, 9, "HTTP/1.1 ") != 0 && answer.compare(0, 9, "HTTP/1.0 ") != 0)) return false;
    // The test above proves at least 9 characters, without which this compare would throw.
    if (answer.compare(9, 3, "200") != 0) return false;
    const size_t head = answer.find("\r\n\r\n");
    if (head == std::string::npos) return false;
    const auto* data = reinterpret_cast<const uint8_t*>(answer.data()) + head + 4;
    return ParseQueueOptions(std::span<const uint8_t>(data, answer.size() - head - 4), options);
}

}  // namespace q7pyr
