// The socket layer over loopback: WinSock words for errno values, dotted
// addresses, the table's limit, and the wake set's reports, deadline and
// pokes.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include "platform/net/NameLookup.h"
#include "platform/net/NetAddress.h"
#include "platform/net/NetErrors.h"
#include "platform/net/Sockets.h"
#include "platform/net/WakeSet.h"

namespace {

// Drives the socket layer with real descriptors on the loopback interface, checking both return
// values and the error that LastSocketError holds afterwards. Sockets are named by small slot
// numbers from a table that outlives a single test, so the fixture resets it after each one. Calls
// don't block, so the tests poll or retry a bounded number of times until the kernel has caught
// up. The wake set and name lookups are checked through the descriptors they expose for polling.
class SocketLayerTest : public ::testing::Test {
protected:
    // Runs after a failed ASSERT or a skip as well, so tests may leave slots open. Descriptors
    // made with plain system calls are closed by the tests themselves.
    void TearDown() override { net::ResetSockets(); }
};

TEST_F(SocketLayerTest, ErrnoValuesBecomeTheirWinSockWords) {
    const struct {
        int posix;
        int32_t winsock;
    } cases[] = {{0, 0},
                 {EAGAIN, 10035},
                 {EINPROGRESS, 10036},
                 {EALREADY, 10037},
                 {EINVAL, 10022},
                 {EMFILE, 10024},
                 {ENFILE, 10024},
                 {EADDRINUSE, 10048},
                 {ECONNABORTED, 10053},
                 {ECONNRESET, 10054},
                 {EPIPE, 10054},
                 {ENOBUFS, 10055},
                 {EISCONN, 10056},
                 {ENOTCONN, 10057},
                 {ETIMEDOUT, 10060},
                 {ECONNREFUSED, 10061}};
    for (const auto& c : cases) EXPECT_EQ(net::WinSockErrorOf(c.posix), c.winsock) << c.posix;
    // An errno without a WinSock word of its own is offset by 10000, which lets the text lookup
    // below find its way back to the errno.
    EXPECT_EQ(net::WinSockErrorOf(EDOM), 10000 + EDOM);
    // And back to what the system says, for the messages.
    EXPECT_EQ(net::SocketErrorText(net::kAddressInUse), std::strerror(EADDRINUSE));
    EXPECT_EQ(net::SocketErrorText(10000 + EDOM), std::strerror(EDOM));
    EXPECT_EQ(net::SocketErrorText(0), "");
}

TEST_F(SocketLayerTest, DottedTextsOfDigitsAndDotsOnly) {
    EXPECT_EQ(net::DottedAddress(net::ParseDottedAddress("192.168.1.5")), "192.168.1.5");
    // Each text breaks one rule: empty, too few or too many parts, a part over 255, an empty part,
    // letters, a trailing space, four digits. All ones is the failure value.
    for (const char* bad : {"", "1.2.3", "1.2.3.4.5", "256.1.1.1", "1..2.3", "a.b.c.d", "1.2.3.4 ", "1234.1.1.1"})
        EXPECT_EQ(net::ParseDottedAddress(bad), 0xFFFFFFFFu) << bad;
}

TEST_F(SocketLayerTest, TheTableHoldsAtMost511Sockets) {
    std::vector<int32_t> slots;
    for (int i = 0; i < 511; ++i) {
        const int32_t s = net::CreateSocket(2, net::kProtocolUdp);
        // The process needs descriptors beyond the 511 sockets, for its standard streams among
        // others, so a low limit would fail before the table is full.
        if (s < 0) GTEST_SKIP() << "the descriptor limit is below 512";
        slots.push_back(s);
    }
    // Slots count from 1, which leaves 0 free for AcceptSocket to mean that no connection waits.
    EXPECT_EQ(slots.front(), 1);
    EXPECT_EQ(net::CreateSocket(2, net::kProtocolUdp), -1);
    EXPECT_EQ(net::LastSocketError(), net::kNoBuffers);
    net::CloseSocket(slots[10]);
    EXPECT_EQ(net::CreateSocket(2, net::kProtocolUdp), slots[10]);  // the lowest free slot
}

TEST_F(SocketLayerTest, NonBlockingCallsAnswerAtOnce) {
    const int32_t listener = net::CreateSocket(3, net::kProtocolTcp);
    // Port 0 lets the kernel choose a free port, and LocalAddressOf reads it back. It comes in
    // network order, so it goes into sin_port without htons.
    ASSERT_EQ(net::BindSocket(listener, htonl(INADDR_LOOPBACK), 0), 0);
    ASSERT_EQ(net::ListenSocket(listener, 5), 0);
    uint16_t port = 0;
    ASSERT_TRUE(net::LocalAddressOf(listener, nullptr, &port));
    EXPECT_EQ(net::AcceptSocket(listener, nullptr, nullptr), 0);  // nothing waits
    EXPECT_EQ(net::LastSocketError(), net::kWouldBlock);
    const int32_t client = net::CreateSocket(1, net::kProtocolTcp);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = port;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int32_t connected = net::ConnectSocket(client, to);
    // The first connect may only start the handshake. Each round waits up to 10 ms for the socket
    // to become writable and asks again, about a second in all.
    for (int i = 0; i < 100 && connected != 0; ++i) {
        pollfd p{net::DescriptorOf(client), POLLOUT, 0};
        poll(&p, 1, 10);
        connected = net::ConnectSocket(client, to);  // EISCONN counts as connected
    }
    ASSERT_EQ(connected, 0);
    int32_t served = 0;
    for (int i = 0; i < 100 && served == 0; ++i) {
        served = net::AcceptSocket(listener, nullptr, nullptr);
        if (served == 0) usleep(1000);
    }
    ASSERT_GT(served, 0);
    uint8_t buffer[8];
    // Connected but with nothing sent gives -1 and would-block; 0 is kept for the peer's close,
    // which the loop below waits for.
    EXPECT_EQ(net::ReceiveSocket(served, buffer), -1);
    EXPECT_EQ(net::LastSocketError(), net::kWouldBlock);
    net::CloseSocket(client);
    for (int i = 0; i < 100; ++i) {
        if (net::ReceiveSocket(served, buffer) == 0) break;  // the peer's close
        usleep(1000);
    }
    // The receive that returned 0 must also have cleared the earlier would-block. If the loop ran
    // out instead, that error would still stand and fail here.
    EXPECT_EQ(net::LastSocketError(), 0);
}

// A listener that closed its connection first leaves it in TIME_WAIT on the
// port: a new listener binds the port at once, a second live one does not.
TEST_F(SocketLayerTest, APortHeldOnlyByClosedConnectionsListensAgain) {
    const int32_t listener = net::CreateSocket(3, net::kProtocolTcp);
    ASSERT_EQ(net::BindSocket(listener, htonl(INADDR_LOOPBACK), 0), 0);
    ASSERT_EQ(net::ListenSocket(listener, 5), 0);
    uint16_t port = 0;
    ASSERT_TRUE(net::LocalAddressOf(listener, nullptr, &port));
    // A plain blocking socket: connect returns once the kernel has queued the connection, before
    // the listener accepts it.
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = port;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    int32_t served = 0;
    for (int i = 0; i < 1000 && served == 0; ++i) {
        pollfd p{net::DescriptorOf(listener), POLLIN, 0};
        poll(&p, 1, 10);
        served = net::AcceptSocket(listener, nullptr, nullptr);
    }
    ASSERT_GT(served, 0);
    // The server's side closes first, so its end waits in TIME_WAIT.
    ::close(net::DetachSocket(served));
    char byte = 0;
    // Reading 0 proves the server's close has arrived before the client closes, which fixes the
    // side that ends in TIME_WAIT.
    EXPECT_EQ(::recv(client, &byte, 1, 0), 0);
    ::close(client);
    net::CloseSocket(listener);
    const int32_t again = net::CreateSocket(3, net::kProtocolTcp);
    EXPECT_EQ(net::BindSocket(again, htonl(INADDR_LOOPBACK), port), 0) << net::LastSocketError();
    ASSERT_EQ(net::ListenSocket(again, 5), 0);
    const int32_t second = net::CreateSocket(3, net::kProtocolTcp);
    const bool bound = net::BindSocket(second, htonl(INADDR_LOOPBACK), port) == 0;
    // The refusal may come from bind or from listen. Listen is tried only after a successful bind,
    // so the error checked next belongs to the call that failed.
    EXPECT_FALSE(bound && net::ListenSocket(second, 5) == 0);
    EXPECT_EQ(net::LastSocketError(), net::kAddressInUse);
}

TEST_F(SocketLayerTest, TheWakeSetReportsReadinessOnceADeadlineAndPokes) {
    net::WakeSet wake;
    ASSERT_TRUE(wake.Valid());
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, pair), 0);
    wake.Arm(pair[0], net::kWantRead, 7);
    // Polls the wake set's own descriptor, as an outer event loop would; 0 ms asks only whether it
    // is ready now.
    auto readable = [&](int ms) {
        pollfd p{wake.Descriptor(), POLLIN, 0};
        return poll(&p, 1, ms) == 1;
    };
    EXPECT_FALSE(readable(0));
    ASSERT_EQ(write(pair[1], "x", 1), 1);
    EXPECT_TRUE(readable(100));
    std::vector<uint64_t> keys;
    // Drain hands back the key given to Arm, here 7, along with the readiness bits.
    wake.Drain([&](uint64_t key, uint32_t ready) {
        keys.push_back(key);
        EXPECT_TRUE(ready & net::kWantRead);
    });
    EXPECT_EQ(keys, std::vector<uint64_t>{7});
    // The byte is still unread in the pair, so a descriptor that stayed armed would report again.
    EXPECT_FALSE(readable(0));  // one-shot: quiet until armed again
    wake.Poke();
    EXPECT_TRUE(readable(0));
    // The poke stays readable until drained; the callback ignores whatever it is given.
    wake.Drain([](uint64_t, uint32_t) {});
    EXPECT_FALSE(readable(0));
    const auto start = std::chrono::steady_clock::now();
    wake.ArmDeadlineIn(30);
    EXPECT_TRUE(readable(1000));
    // The lower bound sits 5 ms under the 30 ms deadline to allow for timer rounding.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(25));
    close(pair[0]);
    close(pair[1]);
}

TEST_F(SocketLayerTest, LookupsFinishOnTheirThreadAndSignalTheirDescriptor) {
    net::NameLookup local("localhost");
    pollfd p{local.Descriptor(), POLLIN, 0};
    // The descriptor turns readable when the lookup ends, so Done and Addresses are read only
    // after it.
    ASSERT_EQ(poll(&p, 1, 5000), 1);
    EXPECT_TRUE(local.Done());
    const std::vector<uint32_t> found = local.Addresses();
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found.front(), htonl(INADDR_LOOPBACK));
    net::NameLookup tab("a\tb");  // never resolves, finishes at once
    // Read with no poll before it, so the lookup must already be finished when the constructor
    // returns.
    EXPECT_TRUE(tab.Done());
    EXPECT_TRUE(tab.Addresses().empty());
}

}  // namespace
