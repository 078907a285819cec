// A client of the Q7 server for the tests and the benchmarks, written from
// the protocol as the client sees it: one TCP connection (72-byte hello,
// 12-byte link headers, big-endian) carrying any number of links, and on
// each link the requests and replies (6-byte little-endian block headers,
// notices ahead of a reply, data scrambled with the session key after the
// connection block). Blocking sockets with time-outs; one thread per
// connection.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "server/RequestLogs.h"

namespace test_client {

inline constexpr uint8_t kLinkOpen = 1;
inline constexpr uint8_t kLinkClose = 2;
inline constexpr uint8_t kLinkData = 3;
inline constexpr uint8_t kLinkKeepAlive = 0xF9;
inline constexpr uint8_t kLinkSignature[4] = {1, 2, 3, 4};

inline void PutBig32(uint8_t* out, uint32_t v) {
    out[0] = uint8_t(v >> 24);
    out[1] = uint8_t(v >> 16);
    out[2] = uint8_t(v >> 8);
    out[3] = uint8_t(v);
}
inline uint32_t Big32(const uint8_t* in) {
    return uint32_t(in[0]) << 24 | uint32_t(in[1]) << 16 | uint32_t(in[2]) << 8 | in[3];
}
inline void PutLittle32(uint8_t* out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[i] = uint8_t(v >> (8 * i));
}
inline uint32_t Little32(const uint8_t* in) {
    return uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24;
}
inline uint16_t Little16(const uint8_t* in) { return uint16_t(in[0] | in[1] << 8); }

// The link header of a message.
inline std::vector<uint8_t> LinkHeader(uint8_t kind, uint16_t link, uint32_t length) {
    std::vector<uint8_t> h(12, 0);
    h[0] = kind;
    h[2] = uint8_t(link >> 8);
    h[3] = uint8_t(link);
    PutBig32(h.data() + 4, length);
    std::memcpy(h.data() + 8, kLinkSignature, 4);
    return h;
}

// The 6-byte block header of a request or reply.
inline std::vector<uint8_t> BlockHeader(int16_t code, int32_t length) {
    std::vector<uint8_t> h(6);
    h[0] = uint8_t(uint16_t(code));
    h[1] = uint8_t(uint16_t(code) >> 8);
    PutLittle32(h.data() + 2, uint32_t(length));
    return h;
}

// A request sent in half on link 1, for a client that vanishes mid-request:
// its header and the first sent bytes of its data (unscrambled).
inline std::vector<uint8_t> HalfSentRequest(int16_t code, const std::vector<uint8_t>& data, size_t sent) {
    std::vector<uint8_t> out = LinkHeader(kLinkData, 1, 6);
    const std::vector<uint8_t> header = BlockHeader(code, int32_t(data.size()));
    out.insert(out.end(), header.begin(), header.end());
    const std::vector<uint8_t> message = LinkHeader(kLinkData, 1, uint32_t(data.size()));
    out.insert(out.end(), message.begin(), message.end());
    out.insert(out.end(), data.begin(), data.begin() + std::ptrdiff_t(std::min(sent, data.size())));
    return out;
}

inline void Scramble(std::span<uint8_t> data, uint32_t key) {
    for (size_t i = 0; i + 4 <= data.size(); i += 4) PutLittle32(data.data() + i, Little32(data.data() + i) ^ key);
}

class TransportConnection {
public:
    // address: the server's (dotted IPv4); from: the address to connect
    // from (any when null).
    explicit TransportConnection(uint16_t port, int timeoutMs = 15000, const char* address = "127.0.0.1",
                                 const char* from = nullptr) {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (from != nullptr) {
            sockaddr_in own{};
            own.sin_family = AF_INET;
            inet_pton(AF_INET, from, &own.sin_addr);
            if (bind(fd, reinterpret_cast<sockaddr*>(&own), sizeof own) != 0) {
                failure = "bind: " + std::to_string(errno);
                return;
            }
        }
        timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        const int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        inet_pton(AF_INET, address, &a.sin_addr);
        if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            failure = "connect: " + std::to_string(errno);
            return;
        }
        const std::vector<uint8_t> hello = ReadExact(72);
        if (hello.size() != 72 || Big32(hello.data()) != 72 || Big32(hello.data() + 4) != 2) {
            failure = "hello: " + std::to_string(hello.size()) + " bytes";
            return;
        }
        databaseName.assign(reinterpret_cast<const char*>(hello.data() + 9), std::min<size_t>(hello[8], 63));
        ok = true;
    }
    ~TransportConnection() { Close(); }
    TransportConnection(const TransportConnection&) = delete;
    TransportConnection& operator=(const TransportConnection&) = delete;

    void Close() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    // Drops the connection at once (a reset, not an orderly close).
    void Abort() {
        if (fd < 0) return;
        linger l{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        Close();
    }

    bool Write(const std::vector<uint8_t>& bytes) {
        size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t r = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (r <= 0) return false;
            sent += size_t(r);
        }
        return true;
    }
    bool OpenLink(uint16_t link) { return Write(LinkHeader(kLinkOpen, link, 0)); }
    bool CloseLink(uint16_t link) { return Write(LinkHeader(kLinkClose, link, 0)); }
    // Messages of one link, written together.
    bool SendMessages(uint16_t link, const std::vector<std::vector<uint8_t>>& messages) {
        std::vector<uint8_t> out;
        for (const auto& m : messages) {
            const std::vector<uint8_t> h = LinkHeader(kLinkData, link, uint32_t(m.size()));
            out.insert(out.end(), h.begin(), h.end());
            out.insert(out.end(), m.begin(), m.end());
        }
        return Write(out);
    }

    // The next message of link; messages of other links wait in their
    // queues; keep-alives are answered. Empty when the connection failed or
    // the server closed the link.
    std::optional<std::vector<uint8_t>> ReadMessage(uint16_t link) {
        for (;;) {
            auto& q = fQueues[link];
            if (!q.empty()) {
                std::vector<uint8_t> m = std::move(q.front());
                q.pop_front();
                return m;
            }
            if (fClosed[link]) return std::nullopt;
            const std::vector<uint8_t> h = ReadExact(12);
            if (h.size() != 12) return std::nullopt;
            const uint8_t kind = h[0];
            const uint16_t id = uint16_t(h[2] << 8 | h[3]);
            const uint32_t length = Big32(h.data() + 4);
            if (kind == kLinkKeepAlive || kind == 7) {
                if (!Write(LinkHeader(kLinkKeepAlive, 0, length))) return std::nullopt;
                continue;
            }
            if (kind == kLinkClose) {
                fClosed[id] = true;
                continue;
            }
            if (kind != kLinkData) continue;
            std::vector<uint8_t> data = ReadExact(length);
            if (data.size() != length) return std::nullopt;
            fQueues[id].push_back(std::move(data));
        }
    }

    // n bytes of the stream (fewer when it ended), read ahead in large
    // pieces as any client does, so that a reply costs one receive.
    std::vector<uint8_t> ReadExact(size_t n) {
        std::vector<uint8_t> out;
        out.reserve(n);
        while (out.size() < n) {
            if (fInAt == fInEnd) {
                if (fIn.empty()) fIn.resize(kReadAhead);
                fInAt = fInEnd = 0;
                const ssize_t r = recv(fd, fIn.data(), fIn.size(), 0);
                if (r <= 0) break;
                fInEnd = size_t(r);
            }
            const size_t take = std::min(n - out.size(), fInEnd - fInAt);
            out.insert(out.end(), fIn.begin() + std::ptrdiff_t(fInAt), fIn.begin() + std::ptrdiff_t(fInAt + take));
            fInAt += take;
        }
        return out;
    }
    // Whether bytes came (read ahead already, or arriving within ms).
    bool DataWithin(int ms) {
        if (fInAt < fInEnd) return true;
        pollfd p{fd, POLLIN, 0};
        return poll(&p, 1, ms) > 0;
    }

    int fd = -1;
    bool ok = false;
    std::string databaseName;
    std::string failure;  // why the connection did not open

private:
    static constexpr size_t kReadAhead = 65536;
    std::vector<uint8_t> fIn;  // read ahead: [fInAt, fInEnd) not yet taken
    size_t fInAt = 0;
    size_t fInEnd = 0;
    std::map<uint16_t, std::deque<std::vector<uint8_t>>> fQueues;
    std::map<uint16_t, bool> fClosed;
};

struct Notice {
    int16_t kind = 0;
    int32_t value = 0;  // the header's length field
    std::vector<uint8_t> data;
};

struct Reply {
    int16_t status = 0;
    std::vector<uint8_t> header;  // the 6 bytes as they came
    std::vector<uint8_t> data;    // unscrambled
    std::vector<Notice> notices;  // the blocks ahead of it
};

// The identification block of codes 44 and 196.
inline std::vector<uint8_t> IdentificationBlock(const std::vector<uint8_t>& machine, const std::vector<uint8_t>& user,
                                                const std::vector<uint8_t>& password, const std::vector<uint8_t>& task,
                                                bool localMode = false) {
    std::vector<uint8_t> out(129, 0);
    auto put = [&](size_t at, const std::vector<uint8_t>& pascal) {
        std::memcpy(out.data() + at, pascal.data(), std::min<size_t>(pascal.size(), 32));
    };
    put(0, machine);
    put(32, user);
    put(64, password);
    put(96, task);
    out[128] = localMode ? 1 : 0;
    return out;
}

inline std::vector<uint8_t> Pascal(const std::string& text) {
    const size_t n = std::min<size_t>(text.size(), 255);
    std::vector<uint8_t> out(n + 1);
    out[0] = uint8_t(n);
    if (n > 0) std::memcpy(out.data() + 1, text.data(), n);
    return out;
}

// The user name sent before anybody logged in.
inline std::vector<uint8_t> PlaceholderUser() { return {3, 0xA5, 0xA5, 0xA5}; }

class ClientSession {
public:
    ClientSession(TransportConnection& connection, uint16_t link, VRequestClientLogger* logger = nullptr)
        : fConnection(connection), fLink(link), fLogger(logger) {}

    bool Open() { return fConnection.OpenLink(fLink); }
    // The admission word: -1 admitted, -12 refused by the server's method.
    std::optional<int16_t> ReadAdmission() {
        const auto m = fConnection.ReadMessage(fLink);
        if (!m || m->size() != 2) return std::nullopt;
        return int16_t(Little16(m->data()));
    }

    bool Send(int16_t code, std::vector<uint8_t> data = {}) {
        if (fLogger) fLogger->LogTraffic("send", 0, code, int32_t(data.size()), 0, data.data(), {});
        fLastCode = code;
        fSentAt = std::chrono::steady_clock::now();
        Scramble(data, key);
        std::vector<std::vector<uint8_t>> messages{BlockHeader(code, int32_t(data.size()))};
        if (!data.empty()) messages.push_back(std::move(data));
        return fConnection.SendMessages(fLink, messages);
    }

    std::optional<Reply> ReadReply() {
        Reply reply;
        for (;;) {
            auto header = fConnection.ReadMessage(fLink);
            if (!header || header->size() != 6) return std::nullopt;
            const int16_t code = int16_t(Little16(header->data()));
            const int32_t length = int32_t(Little32(header->data() + 2));
            const bool notice = (code == 3 || code == 5) && length > 0;
            if (code == 4) {
                reply.notices.push_back({code, length, {}});
                continue;
            }
            std::vector<uint8_t> data;
            if (length > 0) {
                auto m = fConnection.ReadMessage(fLink);
                if (!m || m->size() != size_t(length)) return std::nullopt;
                data = std::move(*m);
            }
            if (notice) {
                reply.notices.push_back({code, length, std::move(data)});
                continue;
            }
            Scramble(data, key);
            reply.status = code;
            reply.header = std::move(*header);
            reply.data = std::move(data);
            if (fLogger) {
                const auto us =
                    std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - fSentAt)
                        .count();
                fLogger->LogTraffic("reply", 1, fLastCode, reply.header.size() + reply.data.size(), int32_t(us),
                                    reply.header.data(), reply.data);
            }
            return reply;
        }
    }

    std::optional<Reply> Request(int16_t code, std::vector<uint8_t> data = {}) {
        if (!Send(code, std::move(data))) return std::nullopt;
        return ReadReply();
    }

    // Logs in with code 44 (or 196); a connection block's key scrambles
    // everything after it.
    std::optional<Reply> Identify(const std::vector<uint8_t>& user, const std::vector<uint8_t>& password,
                                  int16_t code = 44) {
        auto reply = Request(code, IdentificationBlock(Pascal("ward-3"), user, password, Pascal("front desk")));
        if (reply && reply->status == 0 && reply->data.size() >= 16) key = Little32(reply->data.data() + 10);
        return reply;
    }

    uint32_t key = 0;

private:
    TransportConnection& fConnection;
    uint16_t fLink;
    VRequestClientLogger* fLogger;
    int16_t fLastCode = 0;
    std::chrono::steady_clock::time_point fSentAt{};
};

}  // namespace test_client
