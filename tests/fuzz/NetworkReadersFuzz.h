// Feeds outside bytes to the network component's readers: link headers and
// the hello, discovery datagrams, access patterns, and a whole byte stream
// a peer sends on a transport connection. Shared by the randomized test and
// the libFuzzer target.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "server/NetworkHost.h"
#include "server/tcp/TcpContext.h"

namespace network_fuzz {

// The published server of the stream and datagram modes, made once.
struct Server {
    // Stays 0 until the constructor has read the port back, and the randomized test takes 0 for a
    // failed start.
    uint16_t port = 0;
    // The options go in before NetPublish. The port is asked for as 0 and read back after
    // publishing, since only then is the number known that the sockets must connect to.
    Server() {
        LoadNetworkComponentsFrom("");
        NetSetOption(1, FourChar("port"), 0);
        NetSetOption(1, FourChar("brst"), 1);
        tcp::SetMessageCap(1u << 16);
        NetPublish("Fuzz", 1);
        int32_t p = 0;
        NetGetOption(1, FourChar("port"), &p);
        port = uint16_t(p);
    }
};

// Gives a descriptor the caller must close, or -1. A failed socket() needs no check of its own
// when connectIt is set: connect() then fails on the bad descriptor too.
inline int LoopbackSocket(int type, uint16_t port, bool connectIt) {
    const int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connectIt && connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Closes an accepted link at once, so links do not pile up over many inputs. A link still 0 after
// the call means there is nothing to close.
inline void DriveServer(int rounds) {
    for (int i = 0; i < rounds; ++i) {
        uint32_t link = 0;
        uint32_t connection = 0;
        NetAcceptLink(&link, &connection, 1);
        if (link != 0) NetCloseLink(link, 1);
    }
}

// The first byte modulo 4 picks the mode, so 0xFB, which is 251, gives 3, the stream. Without a
// server, mode 1 still parses the datagram and mode 3 does nothing.
inline void FeedNetworkReaders(const uint8_t* data, size_t size, Server* server) {
    if (size == 0) return;
    const uint8_t mode = data[0] % 4;
    std::span<const uint8_t> rest(data + 1, size - 1);
    switch (mode) {
        case 0: {
            tcp::LinkHeader h;
            tcp::ReadHeader(rest, &h);
            std::string name;
            tcp::ReadHello(rest, &name);
            break;
        }
        case 1: {
            tcp::Datagram d;
            tcp::ReadDatagram(rest, &d);
            if (!server) break;
            // Connecting a datagram socket sends nothing; it sets the destination, so send() needs
            // no address.
            const int fd = LoopbackSocket(SOCK_DGRAM, server->port, true);
            if (fd < 0) break;
            send(fd, rest.data(), rest.size(), MSG_DONTWAIT);
            DriveServer(2);
            close(fd);
            break;
        }
        case 2: {
            // Patterns separated by NUL, the last four bytes the peer.
            std::vector<std::string> patterns;
            uint32_t peer = 0;
            // The peer keeps its byte order from the input. With fewer than four bytes it stays 0,
            // and the loop below does not run.
            if (rest.size() >= 4) std::memcpy(&peer, rest.data() + rest.size() - 4, 4);
            std::string current;
            // Stops ahead of the peer bytes: '+', '1', 0, '*', 127, 0, 0, 1 gives the patterns
            // "+1" and "*".
            for (size_t i = 0; i + 4 < rest.size() && patterns.size() < 64; ++i) {
                if (rest[i] == 0) {
                    patterns.push_back(current);
                    current.clear();
                } else {
                    current.push_back(char(rest[i]));
                }
            }
            // The last pattern has no NUL behind it. If the loop stopped at 64 patterns, this adds
            // an empty 65th.
            patterns.push_back(current);
            tcp::CheckAccess(patterns, peer);
            break;
        }
        default: {
            if (!server) break;
            const int fd = LoopbackSocket(SOCK_STREAM, server->port, true);
            if (fd < 0) break;
            DriveServer(1);
            // MSG_NOSIGNAL matters because the server may already have closed the link, and
            // SIGPIPE would end the whole process.
            send(fd, rest.data(), rest.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
            DriveServer(4);
            close(fd);
            DriveServer(2);
            break;
        }
    }
}

}  // namespace network_fuzz
