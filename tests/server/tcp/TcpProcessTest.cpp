// Calls made from engine processes: a pending receive gives the processor
// up and waits on the component's descriptor through the scheduler, so idle
// links cost no rounds and a message wakes its process; a process asleep
// while it watches a link is woken by the link's message or its end.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <memory>

#include "platform/os/Sanitizers.h"
#include "server/NetworkHost.h"
#include "server/tcp/TcpComponent.h"
#include "tests/server/tcp/TcpTestPeer.h"
#include "tests/support/ProcessHarness.h"

using tcp_test::DriveUntil;
using tcp_test::Header;
using tcp_test::Peer;

namespace {

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);  // the scheduler's own thread, not the peers'
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

TEST(TcpProcessTest, WaitingProcessesSleepOnTheDescriptorUntilTheirMessageComes) {
    ProcessHarness harness;
    ASSERT_TRUE(LoadNetworkComponentsFrom(""));
    NetSetOption(1, FourChar("port"), 0);
    NetSetOption(1, FourChar("brst"), 0);
    ASSERT_EQ(NetPublish("Clinic", 1), 0);
    int32_t port = 0;
    NetGetOption(1, FourChar("port"), &port);
    constexpr int kLinks = 20;
    std::vector<std::unique_ptr<Peer>> peers;
    std::vector<uint32_t> links;
    for (int i = 0; i < kLinks; ++i) {
        peers.push_back(std::make_unique<Peer>(uint16_t(port)));
        peers.back()->Write(Header(1, 1, 0));
        uint32_t link = 0;
        uint32_t connection = 0;
        DriveUntil([&] { return NetAcceptLink(&link, &connection, 1) == 0 && link != 0; });
        ASSERT_NE(link, 0u);
        ASSERT_EQ(peers.back()->Read(72).size(), 72u);
        links.push_back(link);
    }
    std::vector<int32_t> results(kLinks, 99);
    std::vector<uint8_t> got(kLinks, 0);
    for (int i = 0; i < kLinks; ++i) {
        ASSERT_NE(harness.Launch([&, i] { results[size_t(i)] = NetReceive(links[size_t(i)], &got[size_t(i)], 1, 1); }),
                  0);
    }
    for (int i = 0; i < 3; ++i) RunSchedulerRound(true);  // all reach their wait
    // Idle: each round sleeps in the kernel.
    const double cpuBefore = CpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    RunSchedulerRound(true);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = CpuSeconds() - cpuBefore;
    EXPECT_GE(wall, 0.5);
    // Under the sanitizer each instruction costs several times more.
#if defined(Q7_ADDRESS_SANITIZER)
    const double share = 0.04;
#else
    const double share = 0.01;
#endif
    EXPECT_LT(cpu, share * wall + 0.002);
    for (int32_t r : results) EXPECT_EQ(r, 99);
    // Each message wakes its process.
    for (int i = 0; i < kLinks; ++i) {
        std::vector<uint8_t> m = Header(3, 1, 1);
        m.push_back(uint8_t(i + 1));
        peers[size_t(i)]->Write(m);
    }
    for (int round = 0; round < 50; ++round) {
        if (std::all_of(results.begin(), results.end(), [](int32_t r) { return r != 99; })) break;
        RunSchedulerRound(true);
    }
    for (int i = 0; i < kLinks; ++i) {
        EXPECT_EQ(results[size_t(i)], 0) << i;
        EXPECT_EQ(got[size_t(i)], uint8_t(i + 1)) << i;
    }
}

TEST(TcpProcessTest, AWatchingProcessWakesForItsLinksMessageOnly) {
    ProcessHarness harness;
    ASSERT_TRUE(LoadNetworkComponentsFrom(""));
    NetSetOption(1, FourChar("port"), 0);
    NetSetOption(1, FourChar("brst"), 0);
    ASSERT_EQ(NetPublish("Clinic", 1), 0);
    int32_t port = 0;
    NetGetOption(1, FourChar("port"), &port);
    std::vector<std::unique_ptr<Peer>> peers;
    std::vector<uint32_t> links;
    for (int i = 0; i < 2; ++i) {
        peers.push_back(std::make_unique<Peer>(uint16_t(port)));
        peers.back()->Write(Header(1, 1, 0));
        uint32_t link = 0;
        uint32_t connection = 0;
        DriveUntil([&] { return NetAcceptLink(&link, &connection, 1) == 0 && link != 0; });
        ASSERT_NE(link, 0u);
        ASSERT_EQ(peers.back()->Read(72).size(), 72u);
        links.push_back(link);
    }
    // Each process sleeps for a minute while it watches its link.
    std::vector<int32_t> woken(2, 0);
    std::vector<int32_t> pending(2, 99);
    for (int i = 0; i < 2; ++i) {
        ASSERT_NE(harness.Launch([&, i] {
            const int16_t me = int16_t(GetCurrentProcessNumber());
            ASSERT_EQ(TcpComponentWatchLink(links[size_t(i)], me), 0);
            PutProcessToSleep(me, 3600);
            YieldAbsolute();
            woken[size_t(i)] = 1;
            pending[size_t(i)] = TcpComponentWatchLink(links[size_t(i)], 0);
        }),
                  0);
    }
    for (int i = 0; i < 3; ++i) RunSchedulerRound(false);
    std::vector<uint8_t> m = Header(3, 1, 2);
    m.push_back(7);
    m.push_back(8);
    peers[1]->Write(m);
    for (int round = 0; round < 50 && !woken[1]; ++round) {
        uint32_t link = 0;
        uint32_t connection = 0;
        NetAcceptLink(&link, &connection, 1);  // the connection process's look
        RunSchedulerRound(false);
    }
    EXPECT_EQ(woken[1], 1);
    EXPECT_EQ(pending[1], 2);  // the message's size
    EXPECT_EQ(woken[0], 0);    // the other sleeps on
    // A link that ends wakes its watcher too.
    peers[0]->Write(Header(2, 1, 0));
    for (int round = 0; round < 50 && !woken[0]; ++round) {
        uint32_t link = 0;
        uint32_t connection = 0;
        NetAcceptLink(&link, &connection, 1);
        RunSchedulerRound(false);
    }
    EXPECT_EQ(woken[0], 1);
    EXPECT_EQ(pending[0], -1);
}

}  // namespace
