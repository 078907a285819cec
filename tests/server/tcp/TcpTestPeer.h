// A raw-socket peer for the component's tests: a blocking loopback socket
// with short time-outs that writes exact bytes and reads what comes back,
// and helpers that drive the component from the test's main fiber with
// every loop bounded in count and time.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "server/NetworkCallBlock.h"
#include "server/NetworkHost.h"

namespace tcp_test {

class Peer {
public:
    // from: the loopback address the peer connects from (any when null).
    explicit Peer(uint16_t port, int timeoutMs = 3000, const char* from = nullptr) {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (from != nullptr) {
            sockaddr_in own{};
            own.sin_family = AF_INET;
            inet_pton(AF_INET, from, &own.sin_addr);
            if (bind(fd, reinterpret_cast<sockaddr*>(&own), sizeof own) != 0) return;
        }
        timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        const int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~Peer() {
        if (fd >= 0) close(fd);
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    bool Write(const std::vector<uint8_t>& bytes) {
        return send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
    }
    // Exactly n bytes, or fewer when the peer closed or the time ran out.
    std::vector<uint8_t> Read(size_t n) {
        std::vector<uint8_t> out(n);
        size_t got = 0;
        while (got < n) {
            const ssize_t r = recv(fd, out.data() + got, n - got, 0);
            if (r <= 0) break;
            got += size_t(r);
        }
        out.resize(got);
        return out;
    }
    // True when the other side closed (a read answers 0).
    bool Closed() {
        uint8_t b;
        return recv(fd, &b, 1, 0) == 0;
    }

    int fd = -1;
    bool connected = false;
};

inline std::vector<uint8_t> Header(uint8_t kind, uint16_t link, uint32_t length, uint32_t signature = 0x01020304) {
    return {kind,
            0,
            uint8_t(link >> 8),
            uint8_t(link),
            uint8_t(length >> 24),
            uint8_t(length >> 16),
            uint8_t(length >> 8),
            uint8_t(length),
            uint8_t(signature >> 24),
            uint8_t(signature >> 16),
            uint8_t(signature >> 8),
            uint8_t(signature)};
}

// Repeats step (idling the component between) until done, at most
// maxRounds rounds and maxMs milliseconds.
inline bool DriveUntil(const std::function<bool()>& done, int maxRounds = 2000, int maxMs = 5000) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < maxRounds; ++i) {
        if (done()) return true;
        IdleNetworkComponents();
        if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(maxMs)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

// Calls the component with the block and drives it until it answers.
inline int32_t Call(NetworkCallBlock* b, int16_t index = 1) {
    CallNetworkComponent(b, index);
    DriveUntil([b] { return b->result < 1; });
    return b->result;
}

}  // namespace tcp_test
