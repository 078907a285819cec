// Discovery, resolution and the address book: the server answers whole
// 96-byte queries only, find-by-name waits for its answers (the discovery
// target set to 127.0.0.1, nothing is sent anywhere else), address texts
// with ports, and the client's address book under XDG_CONFIG_HOME.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include "platform/net/NetAddress.h"
#include "server/NetworkHost.h"
#include "server/tcp/TcpComponent.h"
#include "server/tcp/TcpContext.h"
#include "tests/server/tcp/TcpTestPeer.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempFolder.h"

using tcp_test::DriveUntil;

namespace {

// Binds a datagram socket to loopback. The zeroed sin_port lets the kernel pick a free port, which
// getsockname then reads back into *port in host order. The caller owns the descriptor and closes
// it.
int UdpSocket(uint16_t* port, int timeoutMs) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    *port = ntohs(a.sin_port);
    // Splits milliseconds into seconds and microseconds: 200 gives {0, 200000} and 3000 gives {3,
    // 0}. With this time-out set, a receive that gets no datagram returns -1 instead of hanging
    // the test.
    timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return fd;
}

// Builds a packet of three zero-padded 32-byte fields at offsets 0, 32 and 64. A field is copied
// only if it fits whole, so size 95 leaves out the third and size 97 adds one zero byte after all
// three. Lengths are not checked: a text needs 31 bytes or fewer to keep its terminating zero.
std::vector<uint8_t> Query(const char* f0, const char* f1, const char* f2, size_t size = 96) {
    std::vector<uint8_t> q(size, 0);
    const char* fields[3] = {f0, f1, f2};
    for (int f = 0; f < 3; ++f)
        if (size >= size_t(32 * f + 32)) std::memcpy(q.data() + 32 * f, fields[f], std::strlen(fields[f]));
    return q;
}

class TcpDiscoveryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(LoadNetworkComponentsFrom(""));
        tcp::SetDiscoveryTarget(htonl(INADDR_LOOPBACK));
    }
};

TEST_F(TcpDiscoveryTest, TheServerAnswersWholeMatchingQueriesOnly) {
    // Port 0 leaves the choice of port to the system, so the real number has to be read back after
    // NetPublish.
    NetSetOption(1, FourChar("port"), 0);
    ASSERT_EQ(NetPublish("Clinic", 1), 0);
    int32_t port = 0;
    NetGetOption(1, FourChar("port"), &port);
    uint16_t own = 0;
    const int peer = UdpSocket(&own, 200);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(uint16_t(port));
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Sends one query, then polls NetAcceptLink, because nothing else in this test runs the server
    // between the send and the receive. An empty vector means that no answer came within 200 ms.
    // The buffer is larger than 96 bytes, so an overlong answer shows up as a wrong size instead
    // of being cut to fit.
    auto ask = [&](const std::vector<uint8_t>& q) {
        sendto(peer, q.data(), q.size(), 0, reinterpret_cast<sockaddr*>(&server), sizeof server);
        uint32_t link = 0;
        uint32_t connection = 0;
        for (int i = 0; i < 5; ++i) NetAcceptLink(&link, &connection, 1);
        uint8_t answer[200];
        const ssize_t n = recv(peer, answer, sizeof answer, 0);
        return n < 0 ? std::vector<uint8_t>() : std::vector<uint8_t>(answer, answer + n);
    };
    const std::vector<uint8_t> answer = ask(Query("", "Q7 Server", ""));
    ASSERT_EQ(answer.size(), 96u);
    EXPECT_STREQ(reinterpret_cast<const char*>(answer.data() + 32), "Q7 Server");
    EXPECT_STREQ(reinterpret_cast<const char*>(answer.data() + 64), "Clinic");
    // A tab opens the queries of find-by-name, as the responder further down checks; an answer
    // must not contain one anywhere.
    EXPECT_EQ(std::count(answer.begin(), answer.end(), '\t'), 0);
    // An empty third field matches whatever name is published, while a filled one has to equal it.
    EXPECT_EQ(ask(Query("", "Q7 Server", "Clinic")).size(), 96u);
    EXPECT_TRUE(ask(Query("", "Q7 Server", "Other")).empty());
    EXPECT_TRUE(ask(Query("", "Another", "")).empty());
    // At 95 bytes the third field is left out, but it was empty anyway, so only the length can
    // cause the silence.
    EXPECT_TRUE(ask(Query("", "Q7 Server", "", 95)).empty());
    EXPECT_TRUE(ask(Query("", "Q7 Server", "", 97)).empty());
    // The refuse switch keeps the server quiet.
    NetworkCallBlock refuse{};
    // This comes last because the switch stays on and would silence any later query.
    refuse.selector = 32;
    refuse.value = 1;
    CallNetworkComponent(&refuse, 1);
    EXPECT_TRUE(ask(Query("", "Q7 Server", "")).empty());
    close(peer);
}

TEST_F(TcpDiscoveryTest, ASenderOutsideTheAddressRangesGetsTheRefusedAnswer) {
    NetSetOption(1, FourChar("port"), 0);
    ASSERT_EQ(NetPublish("Clinic", 1), 0);
    int32_t port = 0;
    NetGetOption(1, FourChar("port"), &port);
    uint16_t own = 0;
    const int peer = UdpSocket(&own, 200);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(uint16_t(port));
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Returns the text at offset 64 of a 96-byte answer. The marker "(no answer)" keeps silence,
    // or an answer of another size, apart from an empty field.
    auto thirdField = [&] {
        const std::vector<uint8_t> q = Query("", "Q7 Server", "");
        sendto(peer, q.data(), q.size(), 0, reinterpret_cast<sockaddr*>(&server), sizeof server);
        uint32_t link = 0;
        uint32_t connection = 0;
        for (int i = 0; i < 5; ++i) NetAcceptLink(&link, &connection, 1);
        char answer[200] = {};
        const ssize_t n = recv(peer, answer, sizeof answer, 0);
        return n == 96 ? std::string(answer + 64) : std::string("(no answer)");
    };
    const struct {
        std::vector<tcp::DiscoveryRange> ranges;
        const char* third;
    } cases[] = {
        {{}, "Clinic"},
        {{{0x0A000000u, 0x0AFFFFFFu}}, "!!! ACCES DENIED BY :"},
        {{{0x0A000000u, 0x0AFFFFFFu}, {0x7F000000u, 0x7FFFFFFFu}}, "Clinic"},
        {{{0x7F000002u, 0x7F000001u}}, "Clinic"},  // an empty range is dropped
    };
    for (const auto& c : cases) {
        tcp::SetDiscoveryRanges(c.ranges);
        EXPECT_EQ(thirdField(), c.third) << c.ranges.size();
    }
    // Empties the list so that no restriction is left behind for the tests that follow.
    tcp::SetDiscoveryRanges({});
    close(peer);
}

TEST_F(TcpDiscoveryTest, FindByNamePrefersTheNamedComputerAndGivesUpAfterTwoSeconds) {
    uint16_t port = 0;
    const int responder = UdpSocket(&port, 3000);
    NetSetOption(1, FourChar("port"), port);
    // NetResolveAddress blocks while it waits, so the answers have to come from another thread. It
    // serves a single query, and stays silent if that query is not the expected one, which makes
    // the lookup fail.
    std::thread answering([responder] {
        uint8_t q[200];
        sockaddr_in from{};
        socklen_t n = sizeof from;
        const ssize_t got = recvfrom(responder, q, sizeof q, 0, reinterpret_cast<sockaddr*>(&from), &n);
        if (got != 96 || q[0] != '\t' || std::strcmp(reinterpret_cast<char*>(q + 32), "Q7 Server") != 0 ||
            std::strcmp(reinterpret_cast<char*>(q + 64), "Clinic") != 0) {
            return;
        }
        for (const char* computer : {"other", "box"}) {
            const std::vector<uint8_t> a = Query(computer, "Q7 Server", "Clinic");
            sendto(responder, a.data(), a.size(), 0, reinterpret_cast<sockaddr*>(&from), n);
        }
    });
    uint32_t address = 0;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(NetResolveAddress("Clinic\tbox", &address, 1), 0);
    // The limit lies below the two-second wait, so the call has to end on an answer and not by
    // running out of time.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
    answering.join();
    // The result is an id that stands for a NetAddress until NetFreeAddress. Both address and port
    // are stored in network order.
    const auto* a = mac::PointerFromId<net::NetAddress>(address);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->address, htonl(INADDR_LOOPBACK));
    EXPECT_EQ(ntohs(a->port), port);
    NetFreeAddress(address, 1);
    // Nobody answers: nothing after about two seconds.
    const auto again = std::chrono::steady_clock::now();
    // The responder's thread has ended but its socket is still open, so this query arrives and is
    // never read.
    EXPECT_EQ(NetResolveAddress("Clinic\tbox", &address, 1), kNetUnresolved);
    const auto waited = std::chrono::steady_clock::now() - again;
    EXPECT_GE(waited, std::chrono::milliseconds(1900));
    EXPECT_LT(waited, std::chrono::milliseconds(4000));
    close(responder);
}

TEST_F(TcpDiscoveryTest, BrowsingGathersTheAnswersOfTheBrowseName) {
    uint16_t port = 0;
    const int responder = UdpSocket(&port, 3000);
    NetSetOption(1, FourChar("port"), port);
    uint32_t handle = 0;
    ASSERT_EQ(NetBrowseOpen(1, &handle), 0);
    ASSERT_EQ(NetBrowseSend(1, handle), 0);
    uint8_t q[200];
    sockaddr_in from{};
    socklen_t n = sizeof from;
    // No thread is needed here: NetBrowseSend returns without waiting for answers, and the query
    // stays queued in the socket until it is read.
    ASSERT_EQ(recvfrom(responder, q, sizeof q, 0, reinterpret_cast<sockaddr*>(&from), &n), 96);
    // A browse query leaves the first field empty, where find-by-name puts a tab.
    EXPECT_EQ(q[0], 0);
    EXPECT_STREQ(reinterpret_cast<char*>(q + 32), "Q7 Server");
    // The second answer carries another name in its middle field and is left out. The third has no
    // server name but still counts, hence two entries.
    for (const auto& a : {Query("box", "Q7 Server", "Clinic"), Query("x", "Other", "Lab"), Query("y", "Q7 Server", "")})
        sendto(responder, a.data(), a.size(), 0, reinterpret_cast<sockaddr*>(&from), n);
    const uint8_t* answers = nullptr;
    int32_t count = 0;
    DriveUntil(
        [&] {
            NetBrowseReceive(1, handle, &answers, &count);
            return count > 0;
        },
        100, 1000);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(count, 2);
    ASSERT_NE(answers, nullptr);
    auto text = [&](size_t* at) {
        const std::string t(reinterpret_cast<const char*>(answers + *at + 1), answers[*at]);
        *at += 1 + answers[*at];
        return t;
    };
    size_t at = 0;
    EXPECT_EQ(text(&at), "Clinic");
    EXPECT_EQ(text(&at), "box");
    EXPECT_EQ(text(&at), "127.0.0.1");
    EXPECT_EQ(text(&at), "");
    EXPECT_EQ(text(&at), "y");
    EXPECT_EQ(NetBrowseClose(1, handle), 0);
    close(responder);
}

TEST_F(TcpDiscoveryTest, AddressTextsCarryTheirPort) {
    // This port fills in for texts that name none; the comma and colon forms override it with
    // 20000.
    NetSetOption(1, FourChar("port"), 19813);
    NetSetOption(1, FourChar("brst"), 0);
    const struct {
        const char* text;
        uint16_t port;
    } cases[] = {{"127.0.0.1,20000", 20000}, {"127.0.0.1:20000", 20000}, {"127.0.0.1", 19813}, {"localhost", 19813}};
    for (const auto& c : cases) {
        uint32_t address = 0;
        ASSERT_EQ(NetResolveAddress(c.text, &address, 1), 0) << c.text;
        const auto* a = mac::PointerFromId<net::NetAddress>(address);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->address, htonl(INADDR_LOOPBACK)) << c.text;
        EXPECT_EQ(ntohs(a->port), c.port) << c.text;
        EXPECT_EQ(a->protocol, 6);
        NetFreeAddress(address, 1);
    }
    uint32_t address = 0;
    // A port above 65535 or one that is not a number makes the whole text fail; it neither wraps
    // round nor falls back to 19813. "a\tb" has the name and computer form of "Clinic\tbox", and
    // nobody answers for it.
    for (const char* bad : {"", "a\tb", "127.0.0.1:70000", "127.0.0.1:x"})
        EXPECT_EQ(NetResolveAddress(bad, &address, 1), kNetUnresolved) << bad;
}

TEST_F(TcpDiscoveryTest, TheAddressBookLivesInTheUsersConfigFolder) {
    TempFolder config("xdg");
    ScopedEnvironment xdg("XDG_CONFIG_HOME", config.Path().c_str());
    EXPECT_EQ(AddressBookPath(), config.Path() + "/Q7/Q7NCTCP.INI");
    ASSERT_TRUE(EnsureAddressBook());
    {
        std::ifstream in(AddressBookPath(), std::ios::binary);
        // The extra parentheses round the first argument keep this from being parsed as a function
        // declaration.
        std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(all, "\n\n");
    }
    {
        // Append mode keeps the two line breaks already there. The block closes the stream, so the
        // entry is written out before the lookup reads the file.
        std::ofstream out(AddressBookPath(), std::ios::app | std::ios::binary);
        out << "192.168.0.10 Clinic\tbox\n";
    }
    // The key joins name and computer with @ where the file has a tab. A name not in the book
    // gives an empty string.
    EXPECT_EQ(AddressBookLookup("Clinic@box"), "192.168.0.10");
    EXPECT_EQ(AddressBookLookup("Nowhere"), "");
}

}  // namespace
