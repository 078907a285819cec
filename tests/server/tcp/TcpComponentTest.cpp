// The TCP/IP component through its host: the entry and options, the link
// protocol against a raw-socket peer on 127.0.0.1, keep-alive on a test
// clock, the access filter and the wire readers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/process/SchedulerControl.h"
#include "server/NetworkHost.h"
#include "server/tcp/TcpComponent.h"
#include "server/tcp/TcpContext.h"
#include "tests/server/tcp/TcpTestPeer.h"

using tcp_test::Call;
using tcp_test::DriveUntil;
using tcp_test::Header;
using tcp_test::Peer;

namespace {

// Plays both sides on one thread: a raw-socket Peer writes and reads wire bytes, while the tests
// call the component through the host to let it take connections, move data and keep time.
class TcpComponentTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(LoadNetworkComponentsFrom("")); }

    // Opens the server on a port of the kernel's choice; answers it.
    uint16_t Publish(const std::string& name = "Clinic") {
        // The options must be set before publishing. Port 0 lets the kernel pick a free one, and
        // reading the option back afterwards gives the number a peer has to connect to.
        EXPECT_EQ(NetSetOption(1, FourChar("port"), 0), 0);
        EXPECT_EQ(NetSetOption(1, FourChar("brst"), 0), 0);
        EXPECT_EQ(NetPublish(name, 1), 0);
        int32_t port = 0;
        NetGetOption(1, FourChar("port"), &port);
        return uint16_t(port);
    }

    // Drives selector 5 until a link is handed out.
    uint32_t AcceptOne() {
        uint32_t link = 0;
        uint32_t connection = 0;
        // A result of 0 is not enough, since it can come with link 0 when none is ready. If no
        // link turns up, the answer is 0, which callers assert against.
        DriveUntil([&] { return NetAcceptLink(&link, &connection, 1) == 0 && link != 0; });
        fConnection = connection;
        return link;
    }

    uint32_t fConnection = 0;
};

TEST_F(TcpComponentTest, TheBuiltInComponentAnswersItsNameKindAndOptions) {
    EXPECT_EQ(CountNetworkComponents(), 1);
    EXPECT_EQ(GetComponentKind(1), 2);
    EXPECT_EQ(GetComponentName(1), "TCP/IP v2004");
    EXPECT_EQ(NetSetOption(1, FourChar("time"), 100), 0);
    int32_t value = 0;
    EXPECT_EQ(NetGetOption(1, FourChar("time"), &value), 0);
    // The time-out is kept as a multiple of three: 100 / 3 is 33, and 33 × 3 = 99. The keep-alive
    // test uses 120, which divides evenly into 40.
    EXPECT_EQ(value, 99);
    EXPECT_EQ(NetSetOption(1, FourChar("zzzz"), 1), kNetUnknownOption);
    EXPECT_EQ(NetGetOption(1, FourChar("zzzz"), &value), kNetUnknownOption);
    // No link over TLS: never reported encrypted.
    EXPECT_FALSE(NetHasEncryption(1, 0));
    for (int32_t selector : {31, 6, 20, 26, 35}) {
        NetworkCallBlock b{};
        b.selector = selector;
        CallNetworkComponent(&b, 1);
        // The conditional binds weaker than ||, so this reads as (31 or 6) ? -1 : 0; selectors 20,
        // 26 and 35 are expected to give 0.
        EXPECT_EQ(b.result, selector == 31 || selector == 6 ? -1 : 0) << selector;
    }
    NetworkCallBlock none{};
    none.selector = 9;
    TcpComponentEntry(&none);  // a null context changes nothing
    EXPECT_EQ(none.result, 0);
}

TEST_F(TcpComponentTest, AnAcceptedPeerGetsTheHelloAndItsMessagesArriveWhole) {
    const uint16_t port = Publish("Clinic");
    Peer peer(port);
    ASSERT_TRUE(peer.connected);
    uint32_t link = 0;
    uint32_t connection = 0;
    // The predicate is true whatever NetAcceptLink answers, so this does not wait for a link. The
    // peer has not opened one yet, and the hello must come without it.
    DriveUntil([&] { return NetAcceptLink(&link, &connection, 1) != 0 || true; }, 5);
    const std::vector<uint8_t> hello = peer.Read(72);
    ASSERT_EQ(hello.size(), 72u);
    // The first four bytes are the hello's whole size, high byte first: 0x48 = 72. The name starts
    // at byte 8 with its length 6, so its characters end at byte 14 and the rest, from 15 on, is
    // zero.
    const std::vector<uint8_t> start = {0, 0, 0, 0x48, 0, 0, 0, 2, 6, 'C', 'l', 'i', 'n', 'i', 'c', 0};
    EXPECT_TRUE(std::equal(start.begin(), start.end(), hello.begin()));
    EXPECT_TRUE(std::all_of(hello.begin() + 15, hello.end(), [](uint8_t b) { return b == 0; }));

    // The 12-byte header written out: kind 1 opens a link, the peer's number for it is 1, the
    // length is 0 and the signature is 01 02 03 04.
    ASSERT_TRUE(peer.Write({1, 0, 0, 1, 0, 0, 0, 0, 1, 2, 3, 4}));
    link = AcceptOne();
    ASSERT_NE(link, 0u);

    // With the 12-byte header these make 3,000 and 3,001 bytes on the wire.
    for (int32_t size : {2988, 2989}) {
        std::vector<uint8_t> message = Header(3, 1, uint32_t(size));
        // Multiples of 7 taken modulo 256 repeat only after 256 bytes, so a piece that is lost,
        // doubled or out of place shows up in the comparison.
        for (int32_t i = 0; i < size; ++i) message.push_back(uint8_t(i * 7));
        ASSERT_TRUE(peer.Write(message));
        std::vector<uint8_t> got(static_cast<size_t>(size));
        EXPECT_EQ(NetReceive(link, got.data(), size, 1), 0);
        EXPECT_TRUE(std::equal(got.begin(), got.end(), message.begin() + 12)) << size;

        // The fill byte is the size modulo 256, 172 and then 173, so a reply left from the first
        // round cannot pass for the second.
        std::vector<uint8_t> reply(static_cast<size_t>(size), static_cast<uint8_t>(size));
        EXPECT_EQ(NetSend(link, reply.data(), size, 1), 0);
        const std::vector<uint8_t> back = peer.Read(size_t(12 + size));
        ASSERT_EQ(back.size(), size_t(12 + size));
        // The reply carries link number 1, the one the peer chose, and not the link value that the
        // host hands out.
        EXPECT_EQ(std::vector<uint8_t>(back.begin(), back.begin() + 12), Header(3, 1, uint32_t(size)));
        EXPECT_TRUE(std::equal(reply.begin(), reply.end(), back.begin() + 12));
    }
    // A message of another size than asked fails, and a short message is
    // at most 127 bytes.
    std::vector<uint8_t> four = Header(3, 1, 4);
    four.insert(four.end(), {1, 2, 3, 4});
    ASSERT_TRUE(peer.Write(four));
    // Four bytes have come and eight are asked for.
    uint8_t eight[8];
    EXPECT_EQ(NetReceive(link, eight, 8, 1), kNetSizeMismatch);
    std::vector<uint8_t> big(128, 1);
    EXPECT_EQ(NetSendMore(link, big.data(), 128, 1), kNetFailed);
    EXPECT_EQ(NetSendMore(link, big.data(), 127, 1), 0);
}

TEST_F(TcpComponentTest, HeadersNeedAllFourSignatureBytesAndALengthWithinTheCap) {
    tcp::SetMessageCap(1000);
    const uint16_t port = Publish();
    // Each rejected row spoils one field of the kept one: 0x01FFFFFF has just its first signature
    // byte right, and 1001 is one past the cap of 1000.
    struct Case {
        uint32_t signature;
        uint32_t length;
        bool kept;
    } cases[] = {{0x01020304, 10, true}, {0x01FFFFFF, 10, false}, {0xFFFFFFFF, 10, false}, {0x01020304, 1001, false}};
    for (const Case& c : cases) {
        // A rejected header costs the whole connection, so each case starts with a new peer, a new
        // link and its hello already read.
        Peer peer(port);
        ASSERT_TRUE(peer.connected);
        ASSERT_TRUE(peer.Write({1, 0, 0, 1, 0, 0, 0, 0, 1, 2, 3, 4}));
        ASSERT_NE(AcceptOne(), 0u);
        ASSERT_EQ(peer.Read(72).size(), 72u);
        // The header goes out without the bytes it announces, so the decision has to come from the
        // header alone.
        ASSERT_TRUE(peer.Write(Header(3, 1, c.length, c.signature)));
        bool closed = false;
        DriveUntil(
            [&] {
                NetworkCallBlock b{};
                b.selector = 1;
                CallNetworkComponent(&b, 1);
                // A receive time-out of 20 ms keeps a read on the peer's socket from blocking for
                // long, so that selector 1 gets its next turn. In the kept case the loop runs to
                // its limit.
                timeval tv{0, 20000};
                setsockopt(peer.fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
                closed = peer.Closed();
                return closed;
            },
            40, 1500);
        EXPECT_EQ(closed, !c.kept) << std::hex << c.signature << " " << std::dec << c.length;
    }
}

TEST_F(TcpComponentTest, APeerCannotHoardLinksOrUnreadMessages) {
    tcp::SetMessageCap(1000);
    const uint16_t port = Publish();
    // Opens link 1 on a new connection, reads the hello off, sends the given bytes and tells
    // whether the component closed the connection in answer.
    auto closedAfter = [&](const std::vector<uint8_t>& bytes) {
        Peer peer(port, 20);
        peer.Write(Header(1, 1, 0));
        if (AcceptOne() == 0 || peer.Read(72).size() != 72) return false;
        peer.Write(bytes);
        bool closed = false;
        DriveUntil(
            [&] {
                IdleNetworkComponents();
                closed = peer.Closed();
                return closed;
            },
            60, 1500);
        return closed;
    };
    // Each message of 600 bytes is within the cap of 1000; it is their unread sum, 1,200, that
    // goes over.
    std::vector<uint8_t> two;
    for (int i = 0; i < 2; ++i) {
        std::vector<uint8_t> m = Header(3, 1, 600);
        m.resize(12 + 600, 1);
        two.insert(two.end(), m.begin(), m.end());
    }
    EXPECT_TRUE(closedAfter(two));  // 1,200 unread bytes on one link
    // The first 612 bytes are one header and its 600 bytes, which may wait unread.
    EXPECT_FALSE(closedAfter(std::vector<uint8_t>(two.begin(), two.begin() + 612)));
    std::vector<uint8_t> opens;
    // Numbers 2 to 1030 are 1,029 more links beside link 1, all asked for on one connection.
    for (uint16_t id = 2; id <= 1030; ++id) {
        const std::vector<uint8_t> h = Header(1, id, 0);
        opens.insert(opens.end(), h.begin(), h.end());
    }
    EXPECT_TRUE(closedAfter(opens));
}

TEST_F(TcpComponentTest, KeepAliveLeavesAfterAThirdOfTheTimeOutAndAMutePeerIsDropped) {
    // Static, so that the lambda can read it without a capture and still serve as a plain function
    // pointer.
    static uint64_t clockMs = 1000000;
    // The clock is in place before the peer connects, so the connection's times are taken from it
    // and not from real time.
    SetSchedulerClock([] { return clockMs; });
    NetSetOption(1, FourChar("time"), 120);
    const uint16_t port = Publish();
    Peer peer(port, 500);
    ASSERT_TRUE(peer.Write({1, 0, 0, 1, 0, 0, 0, 0, 1, 2, 3, 4}));
    ASSERT_NE(AcceptOne(), 0u);
    ASSERT_EQ(peer.Read(72).size(), 72u);
    // Time passes for the component when it is called, so each step of the clock is followed by
    // one call of selector 1.
    auto idle = [] {
        NetworkCallBlock b{};
        b.selector = 1;
        CallNetworkComponent(&b, 1);
    };
    clockMs += 39000;
    idle();
    EXPECT_TRUE(peer.Read(12).empty());  // nothing before 40 s
    clockMs += 2000;
    idle();
    // At 41 s the first third of 120 s is over. The message names link 0, not the peer's link 1,
    // and its third field is 40 × 60 = 2400.
    EXPECT_EQ(peer.Read(12), Header(0xF9, 0, 2400));
    // The peer never answers. The clock now goes to 82 s, 112 s and at last 123 s, the first of
    // these past the full 120 s.
    clockMs += 41000;
    idle();
    clockMs += 30000;
    idle();
    EXPECT_FALSE(peer.Closed());  // about 112 s: still there
    clockMs += 11000;
    idle();
    EXPECT_TRUE(peer.Closed());  // dropped about 120 s after the last activity
    SetSchedulerClock(nullptr);
}

TEST_F(TcpComponentTest, TheAccessFilterDecidesByTheFirstMatchingPattern) {
    auto address = [](const char* dotted) {
        in_addr a{};
        inet_pton(AF_INET, dotted, &a);
        // The address stays in network byte order, as inet_pton leaves it, and CheckAccess takes
        // it that way.
        return a.s_addr;
    };
    const std::vector<std::string> patterns = {"-192.168.1.*", "+*"};
    EXPECT_FALSE(tcp::CheckAccess(patterns, address("192.168.1.5")));
    EXPECT_TRUE(tcp::CheckAccess(patterns, address("10.0.0.1")));
    // When patterns are given and none matches, the address is refused; an empty list lets it in.
    EXPECT_FALSE(tcp::CheckAccess({"+10.*"}, address("192.168.1.5")));
    EXPECT_TRUE(tcp::CheckAccess({}, address("192.168.1.5")));
    EXPECT_FALSE(tcp::CheckAccess({"x", "-1?.0.0.1"}, address("10.0.0.1")));

    // A refused peer reads eight zero bytes, then the close.
    NetSetAccessFilter({"-127.*"});
    const uint16_t port = Publish();
    Peer peer(port);
    uint32_t link = 0;
    uint32_t connection = 0;
    std::vector<uint8_t> got;
    DriveUntil(
        [&] {
            NetAcceptLink(&link, &connection, 1);
            return link != 0 || true;
        },
        50, 200);
    // One byte more than the eight zeros is asked for, so a reply that ran on would fail the
    // comparison.
    got = peer.Read(9);
    EXPECT_EQ(got, std::vector<uint8_t>(8, 0));
}

TEST_F(TcpComponentTest, OnlyWholeNinetySixByteDatagramsAreRead) {
    std::vector<uint8_t> d(96, 0);
    // The 96 bytes are three fields of 32, so the second begins at byte 32; the zero fill ends
    // both names.
    std::memcpy(d.data(), "host", 4);
    std::memcpy(d.data() + 32, "Q7 Server", 9);
    tcp::Datagram out;
    EXPECT_TRUE(tcp::ReadDatagram(d, &out));
    EXPECT_EQ(out.fields[0], "host");
    EXPECT_EQ(out.fields[1], "Q7 Server");
    // One byte short and, below, one byte over are both refused.
    EXPECT_FALSE(tcp::ReadDatagram(std::span<const uint8_t>(d.data(), 95), &out));
    d.push_back(0);
    EXPECT_FALSE(tcp::ReadDatagram(d, &out));
    // Fields without their NUL end at 31 characters.
    std::vector<uint8_t> full(96, 'a');
    EXPECT_TRUE(tcp::ReadDatagram(full, &out));
    EXPECT_EQ(out.fields[2].size(), 31u);
}

TEST_F(TcpComponentTest, ARawLineSplitOverTwoArrivalsCompletesWithItsLineEnd) {
    EXPECT_EQ(NetSetOption(1, FourChar("altp"), 0), 0);
    ASSERT_EQ(NetOpenWebListener(1), 0);
    int32_t port = 0;
    NetGetOption(1, FourChar("altp"), &port);
    Peer peer(static_cast<uint16_t>(port));
    ASSERT_TRUE(peer.connected);
    uint32_t raw = 0;
    // A connection on this port is handed out as a raw one, without a link being opened by the
    // peer first.
    DriveUntil([&] { return NetAcceptRaw(&raw, 1, nullptr, nullptr) == 0 && raw != 0; });
    ASSERT_NE(raw, 0u);
    std::vector<uint8_t> line(30000);
    // This request stays open after the call returns: later NetPollRaw calls fill in result and
    // length. The block and the line buffer must therefore outlive it.
    NetworkCallBlock b{};
    b.selector = 17;
    b.link = raw;
    // The block carries a registered id in place of an address. It is unregistered at the end,
    // once the request has finished with the buffer.
    mac::PointerId bufferId = mac::RegisterPointer(line.data());
    b.buffer = bufferId;
    b.length = 0;
    CallNetworkComponent(&b, 1);
    ASSERT_TRUE(peer.Write({'G', 'E', 'T', ' ', '/', '\r'}));
    // The predicate never holds, so all the turns are used up; a carriage return alone must leave
    // the result at 1, still waiting.
    DriveUntil(
        [&] {
            NetPollRaw(1);
            return false;
        },
        20, 100);
    EXPECT_EQ(b.result, 1);
    ASSERT_TRUE(peer.Write({'\n', 'X'}));
    DriveUntil([&] {
        NetPollRaw(1);
        return b.result < 1;
    });
    EXPECT_EQ(b.result, 0);
    // Five characters of "GET /" plus the carriage return and line feed make 7; the X that came in
    // the same arrival is not counted.
    EXPECT_EQ(b.length, 7);
    EXPECT_EQ(std::string(line.begin(), line.begin() + 7), "GET /\r\n");
    mac::UnregisterPointer(bufferId);
}

}  // namespace
