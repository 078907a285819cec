// What a peer that has not logged in can make the server side hold: a few
// bytes and links, a message whole within its deadline, and a bounded
// number of connections, in all and from one address.
#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/process/SchedulerControl.h"
#include "server/NetworkHost.h"
#include "server/tcp/TcpComponent.h"
#include "tests/server/tcp/TcpTestPeer.h"

using tcp_test::DriveUntil;
using tcp_test::Header;
using tcp_test::Peer;

namespace tcp_bounds_test {

std::vector<std::string>& RefusalLines() {
    static std::vector<std::string> lines;
    return lines;
}

void KeepRefusal(const std::string& line) { RefusalLines().push_back(line); }

class TcpBoundsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(LoadNetworkComponentsFrom(""));
        RefusalLines().clear();
        SetTcpRefusalLog(&KeepRefusal);
        NetSetOption(1, FourChar("port"), 0);
        NetSetOption(1, FourChar("brst"), 0);
        ASSERT_EQ(NetPublish("Clinic", 1), 0);
        int32_t port = 0;
        NetGetOption(1, FourChar("port"), &port);
        fPort = uint16_t(port);
    }
    void TearDown() override {
        SetTcpRefusalLog(nullptr);
        SetSchedulerClock(nullptr);
    }

    // The peer's link 1, opened and accepted.
    uint32_t OpenLink(Peer& peer) {
        EXPECT_TRUE(peer.Write(Header(1, 1, 0)));
        uint32_t link = 0;
        uint32_t connection = 0;
        DriveUntil([&] { return NetAcceptLink(&link, &connection, 1) == 0 && link != 0; });
        EXPECT_EQ(peer.Read(72).size(), 72u);
        return link;
    }

    // The component refused the peer's connection: it sent eight zeros
    // and closed it.
    static bool Refused(Peer& peer) {
        DriveUntilReadable(peer);
        return peer.Read(8) == std::vector<uint8_t>(8, 0) && peer.Closed();
    }

    // Drives the component (taking what comes) until the peer has
    // something to read or sees the end.
    static void DriveUntilReadable(Peer& peer) {
        uint32_t link = 0;
        uint32_t connection = 0;
        DriveUntil([&] {
            NetAcceptLink(&link, &connection, 1);
            pollfd p{peer.fd, POLLIN, 0};
            return poll(&p, 1, 0) == 1;
        });
    }

    // The server side ended the link's connection (the link is gone).
    static bool Gone(uint32_t link) { return TcpComponentWatchLink(link, 0) < 0; }

    uint16_t fPort = 0;
};

TEST_F(TcpBoundsTest, BeforeALoginAPeerHoldsAFewBytesWhateverItAnnounces) {
    Peer small(fPort);
    const uint32_t smallLink = OpenLink(small);
    ASSERT_NE(smallLink, 0u);
    std::vector<uint8_t> message = Header(3, 1, 4096);
    message.resize(message.size() + 4096, 7);
    ASSERT_TRUE(small.Write(message));
    ASSERT_TRUE(DriveUntil([&] { return TcpComponentWatchLink(smallLink, 0) == 4096; }));

    Peer big(fPort);
    const uint32_t bigLink = OpenLink(big);
    ASSERT_NE(bigLink, 0u);
    std::vector<uint8_t> announced = Header(3, 1, 256u << 20);
    announced.resize(announced.size() + 5000, 7);
    ASSERT_TRUE(big.Write(announced));
    EXPECT_TRUE(DriveUntil([&] { return Gone(bigLink); }));
    EXPECT_TRUE(big.Closed());

    // Nor many links.
    Peer links(fPort);
    ASSERT_NE(OpenLink(links), 0u);
    std::vector<uint8_t> opens;
    for (uint16_t id = 2; id <= 9; ++id) {
        const std::vector<uint8_t> open = Header(1, id, 0);
        opens.insert(opens.end(), open.begin(), open.end());
    }
    ASSERT_TRUE(links.Write(opens));
    DriveUntilReadable(links);
    EXPECT_TRUE(links.Closed());
    EXPECT_EQ(TcpComponentWatchLink(smallLink, 0), 4096) << "the other peer's message stays";
}

TEST_F(TcpBoundsTest, ALoggedInPeersMessageComesWholeInPieces) {
    Peer peer(fPort);
    const uint32_t link = OpenLink(peer);
    ASSERT_NE(link, 0u);
    ASSERT_EQ(NetSetOption(1, kOptionLoggedIn, 1, link), 0);
    int32_t loggedIn = 0;
    ASSERT_EQ(NetGetOption(1, kOptionLoggedIn, &loggedIn, link), 0);
    EXPECT_EQ(loggedIn, 1);
    constexpr uint32_t kSize = 1u << 20;
    std::vector<uint8_t> message = Header(3, 1, kSize);
    for (uint32_t i = 0; i < kSize; ++i) message.push_back(uint8_t(i * 7));
    ASSERT_TRUE(peer.Write(message));
    ASSERT_TRUE(DriveUntil([&] { return TcpComponentWatchLink(link, 0) == int32_t(kSize); }));
    std::vector<uint8_t> got(kSize);
    ASSERT_EQ(NetReceive(link, got.data(), int32_t(kSize), 1), 0);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), message.begin() + 12));
}

TEST_F(TcpBoundsTest, AStrangersMessageNotWholeByItsDeadlineEndsTheConnection) {
    static uint64_t clockMs = 7000000;
    SetSchedulerClock([] { return clockMs; });
    Peer stranger(fPort);
    const uint32_t link = OpenLink(stranger);
    ASSERT_NE(link, 0u);
    Peer known(fPort);
    known.Write(Header(1, 1, 0));
    uint32_t knownLink = 0;
    uint32_t connection = 0;
    DriveUntil([&] { return NetAcceptLink(&knownLink, &connection, 1) == 0 && knownLink != 0; });
    ASSERT_EQ(known.Read(72).size(), 72u);
    ASSERT_EQ(NetSetOption(1, kOptionLoggedIn, 1, knownLink), 0);
    std::vector<uint8_t> begun = Header(3, 1, 100);
    begun.resize(begun.size() + 10, 1);
    ASSERT_TRUE(stranger.Write(begun));
    ASSERT_TRUE(known.Write(begun));
    DriveUntil([] { return false; }, 50, 100);
    // A byte now and then keeps no stranger's message alive past its deadline.
    for (int second = 0; second < 29; ++second) {
        clockMs += 1000;
        ASSERT_TRUE(stranger.Write({1}));
        ASSERT_TRUE(known.Write({1}));
        DriveUntil([] { return false; }, 5, 20);
    }
    EXPECT_EQ(TcpComponentWatchLink(link, 0), 0);
    clockMs += 2000;
    EXPECT_TRUE(DriveUntil([&] { return Gone(link); }));
    EXPECT_TRUE(stranger.Closed());
    // A logged-in client on a slow line is left its time.
    EXPECT_EQ(TcpComponentWatchLink(knownLink, 0), 0);
}

TEST_F(TcpBoundsTest, PastTheBoundsNewConnectionsAreRefusedAndLogged) {
    NetSetOption(1, kOptionMaxUnidentified, 2);
    Peer first(fPort);
    const uint32_t firstLink = OpenLink(first);
    Peer second(fPort);
    ASSERT_NE(OpenLink(second), 0u);
    Peer third(fPort);
    EXPECT_TRUE(Refused(third));
    ASSERT_EQ(RefusalLines().size(), 1u);
    EXPECT_EQ(RefusalLines()[0],
              "refused a connection from 127.0.0.1: 2 connections not logged in, the most served at once");
    // A refusal soon after is counted, not told at once.
    Peer fourth(fPort);
    EXPECT_TRUE(Refused(fourth));
    EXPECT_EQ(RefusalLines().size(), 1u) << RefusalLines().back();
    // A login frees its place.
    ASSERT_EQ(NetSetOption(1, kOptionLoggedIn, 1, firstLink), 0);
    Peer fifth(fPort);
    EXPECT_NE(OpenLink(fifth), 0u);

    // From one address: another address still comes in.
    NetSetOption(1, kOptionMaxUnidentified, 0);
    NetSetOption(1, kOptionMaxPerAddress, 2);
    Peer sixth(fPort);
    EXPECT_TRUE(Refused(sixth));
    Peer other(fPort, 3000, "127.0.0.2");
    ASSERT_TRUE(other.connected);
    EXPECT_NE(OpenLink(other), 0u);
}

TEST_F(TcpBoundsTest, TheLoopbackRuleLetsThisMachineIn) {
    ASSERT_EQ(NetSetOption(1, kOptionLoopbackOnly, 1), 0);
    int32_t on = 0;
    ASSERT_EQ(NetGetOption(1, kOptionLoopbackOnly, &on), 0);
    EXPECT_EQ(on, 1);
    Peer peer(fPort);
    EXPECT_NE(OpenLink(peer), 0u);
    EXPECT_TRUE(RefusalLines().empty());
}

}  // namespace tcp_bounds_test
