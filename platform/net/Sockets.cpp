// The socket table over BSD sockets (see Sockets.h).
#include "platform/net/Sockets.h"

#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cassert>
#include <cerrno>

#include "platform/net/NetErrors.h"

namespace net {

namespace {

struct Slot {
    int fd = -1;
    int32_t protocol = 0;
};

struct SocketTableState {
    std::array<Slot, kSocketSlots> slots;
    int32_t used = 0;
    int32_t lastError = 0;
};

SocketTableState& Table() {
    static SocketTableState table;
    return table;
}

int32_t Fail() {
    Table().lastError = WinSockErrorOf(errno);
    return -1;
}

int32_t Succeed() {
    Table().lastError = 0;
    return 0;
}

int32_t TakeSlot(int fd, int32_t protocol) {
    SocketTableState& t = Table();
    for (int32_t i = 1; i < kSocketSlots; ++i) {
        if (t.slots[size_t(i)].fd >= 0) continue;
        t.slots[size_t(i)] = Slot{fd, protocol};
        ++t.used;
        return i;
    }
    return -1;
}

bool FreeSlotAvailable() { return Table().used < kSocketSlots - 1; }

int FdOf(int32_t slot) {
    if (slot < 1 || slot >= kSocketSlots) return -1;
    return Table().slots[size_t(slot)].fd;
}

}  // namespace

int32_t LastSocketError() { return Table().lastError; }
void SetLastSocketError(int32_t code) { Table().lastError = code; }

int32_t CreateSocket(int32_t type, int32_t protocol) {
    if (!FreeSlotAvailable()) {
        Table().lastError = kNoBuffers;
        return -1;
    }
    const int kind = type == 2 ? SOCK_DGRAM : SOCK_STREAM;
    const int fd = socket(AF_INET, kind | SOCK_NONBLOCK | SOCK_CLOEXEC, kind == SOCK_DGRAM ? IPPROTO_UDP : IPPROTO_TCP);
    if (fd < 0) return Fail();
    Succeed();
    return TakeSlot(fd, protocol);
}

int32_t AdoptDescriptor(int fd, int32_t protocol) {
    if (fd < 0) return -1;
    if (!FreeSlotAvailable()) {
        close(fd);
        Table().lastError = kNoBuffers;
        return -1;
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
        Fail();
        close(fd);
        return -1;
    }
    Succeed();
    return TakeSlot(fd, protocol);
}

int DescriptorOf(int32_t slot) { return FdOf(slot); }

int32_t ProtocolOf(int32_t slot) { return FdOf(slot) < 0 ? 0 : Table().slots[size_t(slot)].protocol; }

int32_t OpenSocketCount() { return Table().used; }

int DetachSocket(int32_t slot) {
    const int fd = FdOf(slot);
    if (fd < 0) return -1;
    Table().slots[size_t(slot)] = Slot{};
    --Table().used;
    assert(Table().used >= 0);
    return fd;
}

void CloseSocket(int32_t slot) {
    const int fd = DetachSocket(slot);
    if (fd < 0) return;
    shutdown(fd, SHUT_WR);
    uint8_t discard[512];
    for (int i = 0; i < 128; ++i) {
        const ssize_t n = recv(fd, discard, sizeof discard, MSG_DONTWAIT);
        if (n <= 0) break;
    }
    close(fd);
}

int32_t BindSocket(int32_t slot, uint32_t addressNetworkOrder, uint16_t portNetworkOrder) {
    // A listener's port stays held by the connections of a stopped server
    // (TIME_WAIT) for a minute: the option must be set before bind() for a
    // restart to listen at once. Datagram sockets keep the port to
    // themselves.
    int type = 0;
    socklen_t typeLength = sizeof type;
    if (getsockopt(FdOf(slot), SOL_SOCKET, SO_TYPE, &type, &typeLength) == 0 && type == SOCK_STREAM) {
        const int one = 1;
        setsockopt(FdOf(slot), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = addressNetworkOrder;
    a.sin_port = portNetworkOrder;
    if (bind(FdOf(slot), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return Fail();
    return Succeed();
}

int32_t ListenSocket(int32_t slot, int32_t backlog) {
    if (listen(FdOf(slot), backlog) != 0) return Fail();
    return Succeed();
}

int32_t AcceptSocket(int32_t slot, sockaddr_in* peer, sockaddr_in* local) {
    sockaddr_in from{};
    socklen_t length = sizeof from;
    if (!FreeSlotAvailable()) {
        Table().lastError = kNoBuffers;
        return 0;
    }
    const int fd = accept4(FdOf(slot), reinterpret_cast<sockaddr*>(&from), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
        if (errno == EAGAIN || errno == EINTR) {
            Table().lastError = kWouldBlock;
            return 0;
        }
        return Fail();
    }
    if (peer) *peer = from;
    if (local) {
        socklen_t localLength = sizeof *local;
        *local = sockaddr_in{};
        getsockname(fd, reinterpret_cast<sockaddr*>(local), &localLength);
    }
    Succeed();
    return TakeSlot(fd, ProtocolOf(slot));
}

int32_t ConnectSocket(int32_t slot, const sockaddr_in& to) {
    if (connect(FdOf(slot), reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0 || errno == EISCONN) {
        return Succeed();
    }
    if (errno == EINPROGRESS || errno == EALREADY) {
        // A connect under way reports its outcome through SO_ERROR once
        // the socket is writable.
        Table().lastError = WinSockErrorOf(errno);
        return -1;
    }
    return Fail();
}

int64_t SendSocket(int32_t slot, std::span<const uint8_t> data) {
    const ssize_t n = send(FdOf(slot), data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) return Fail();
    Succeed();
    return n;
}

int64_t ReceiveSocket(int32_t slot, std::span<uint8_t> into) {
    const ssize_t n = recv(FdOf(slot), into.data(), into.size(), MSG_DONTWAIT);
    if (n < 0) return Fail();
    Succeed();
    return n;
}

int64_t SendDatagram(int32_t slot, std::span<const uint8_t> data, const sockaddr_in& to) {
    const ssize_t n = sendto(FdOf(slot), data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT,
                             reinterpret_cast<const sockaddr*>(&to), sizeof to);
    if (n < 0) return Fail();
    Succeed();
    return n;
}

int64_t ReceiveDatagram(int32_t slot, std::span<uint8_t> into, sockaddr_in* from) {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    const ssize_t n = recvfrom(FdOf(slot), into.data(), into.size(), MSG_DONTWAIT | MSG_TRUNC,
                               reinterpret_cast<sockaddr*>(&peer), &length);
    if (n < 0) return Fail();
    if (from) *from = peer;
    Succeed();
    return n;
}

int32_t SetNoDelay(int32_t slot, bool on) {
    const int value = on ? 1 : 0;
    if (setsockopt(FdOf(slot), IPPROTO_TCP, TCP_NODELAY, &value, sizeof value) != 0) return Fail();
    return Succeed();
}

int32_t GetNoDelay(int32_t slot, bool* on) {
    int value = 0;
    socklen_t length = sizeof value;
    if (getsockopt(FdOf(slot), IPPROTO_TCP, TCP_NODELAY, &value, &length) != 0) return Fail();
    *on = value != 0;
    return Succeed();
}

int32_t SetBroadcast(int32_t slot, bool on) {
    const int value = on ? 1 : 0;
    if (setsockopt(FdOf(slot), SOL_SOCKET, SO_BROADCAST, &value, sizeof value) != 0) return Fail();
    return Succeed();
}

bool LocalAddressOf(int32_t slot, uint32_t* address, uint16_t* port) {
    sockaddr_in a{};
    socklen_t length = sizeof a;
    if (getsockname(FdOf(slot), reinterpret_cast<sockaddr*>(&a), &length) != 0) return Fail(), false;
    if (address) *address = a.sin_addr.s_addr;
    if (port) *port = a.sin_port;
    Succeed();
    return true;
}

int32_t LocalAddresses(std::span<uint32_t> out) {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return 0;
    int32_t count = 0;
    for (int pass = 0; pass < 2; ++pass) {
        for (ifaddrs* i = list; i && size_t(count) < out.size(); i = i->ifa_next) {
            if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !(i->ifa_flags & IFF_UP)) continue;
            const bool loopback = (i->ifa_flags & IFF_LOOPBACK) != 0;
            if (loopback != (pass == 1)) continue;
            out[size_t(count++)] = reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr;
        }
    }
    freeifaddrs(list);
    return count;
}

void ResetSockets() {
    SocketTableState& t = Table();
    for (Slot& s : t.slots) {
        if (s.fd >= 0) close(s.fd);
        s = Slot{};
    }
    t.used = 0;
    t.lastError = 0;
}

}  // namespace net
