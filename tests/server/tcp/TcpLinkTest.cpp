// Links end to end: the component's client side (selector 8) talking to its
// own server side over 127.0.0.1, the resume rule, a listener that keeps
// listening when descriptors run out, the raw time-out on a test clock, the
// component files of the host, and what 50 idle links cost.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "engine/process/SchedulerControl.h"
#include "platform/os/Sanitizers.h"
#include "platform/toolbox/FileManager.h"
#include "server/NetworkHost.h"
#include "server/SecurityLibrary.h"
#include "server/tcp/TcpComponent.h"
#include "tests/server/tcp/TcpTestPeer.h"
#include "tests/support/BuildTree.h"
#include "tests/support/TempFolder.h"

using tcp_test::DriveUntil;
using tcp_test::Header;
using tcp_test::Peer;

namespace {

class TcpLinkTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(LoadNetworkComponentsFrom("")); }

    uint16_t Publish() {
        NetSetOption(1, FourChar("port"), 0);
        NetSetOption(1, FourChar("brst"), 0);
        EXPECT_EQ(NetPublish("Clinic", 1), 0);
        int32_t port = 0;
        NetGetOption(1, FourChar("port"), &port);
        return uint16_t(port);
    }

    // Opens a client link to the server side and accepts it there.
    bool OpenPair(uint16_t port, uint32_t* client, uint32_t* server, uint32_t security = 0) {
        uint32_t address = 0;
        if (NetResolveAddress("127.0.0.1:" + std::to_string(port), &address, 1) != 0) return false;
        NetworkCallBlock open{};
        open.selector = 8;
        open.address = address;
        open.security = security;
        CallNetworkComponent(&open, 1);
        uint32_t connection = 0;
        *server = 0;
        DriveUntil([&] {
            if (*server == 0) NetAcceptLink(server, &connection, 1);
            return *server != 0 && open.result < 1;
        });
        NetFreeAddress(address, 1);
        *client = open.link;
        return open.result == 0 && *server != 0;
    }

    uint32_t AcceptFrom(Peer& peer, uint8_t kind) {
        std::vector<uint8_t> open = Header(kind, 1, 0);
        if (kind == 0x42) open[4] = 0x57, open[5] = 0x04, open[6] = 0, open[7] = 0;
        EXPECT_TRUE(peer.Write(open));
        uint32_t link = 0;
        DriveUntil([&] { return NetAcceptLink(&link, &fConnection, 1) == 0 && link != 0; });
        EXPECT_EQ(peer.Read(72).size(), 72u);
        return link;
    }

    uint32_t fConnection = 0;
};

TEST_F(TcpLinkTest, TheClientSideTalksToTheServerSideOverLoopback) {
    const uint16_t port = Publish();
    uint32_t client = 0;
    uint32_t server = 0;
    ASSERT_TRUE(OpenPair(port, &client, &server));
    const std::vector<uint8_t> request = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(NetSend(client, request.data(), 6, 1), 0);
    std::vector<uint8_t> got(6);
    EXPECT_EQ(NetReceive(server, got.data(), 6, 1), 0);
    EXPECT_EQ(got, request);
    std::vector<uint8_t> big(100000);
    for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i);
    EXPECT_EQ(NetSend(server, big.data(), int32_t(big.size()), 1), 0);
    std::vector<uint8_t> back(big.size());
    EXPECT_EQ(NetReceive(client, back.data(), int32_t(back.size()), 1), 0);
    EXPECT_EQ(back, big);
    int32_t peer = 0;
    EXPECT_EQ(NetGetOption(1, FourChar("ipcl"), &peer, server), 0);
    EXPECT_EQ(uint32_t(peer), htonl(INADDR_LOOPBACK));
    // A plain link is never reported encrypted.
    EXPECT_FALSE(NetHasEncryption(1, client));
    EXPECT_FALSE(NetHasEncryption(1, server));
    // The client's close reaches the server's link.
    EXPECT_EQ(NetCloseLink(client, 1), 0);
    NetworkCallBlock pending{};
    pending.selector = 19;
    pending.link = server;
    DriveUntil([&] {
        CallNetworkComponent(&pending, 1);
        return pending.result == -1;
    });
    EXPECT_EQ(pending.result, -1);
}

TEST_F(TcpLinkTest, ALinkOverTlsIsReportedEncrypted) {
    ASSERT_TRUE(LoadSecurityLibraryFrom(test_support::InBuild(Q7_TEST_SLI_FOLDER)));
    TempFolder folder("tlslink");
    const std::string dir = folder.Path();
    ASSERT_EQ(std::system(("openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
                           "-addext subjectAltName=IP:127.0.0.1 -keyout '" +
                           dir + "/key.pem' -out '" + dir + "/cert.pem' >/dev/null 2>&1")
                              .c_str()),
              0);
    chmod((dir + "/key.pem").c_str(), 0600);
    InitSecurityPaths(dir, true);
    SetClientSslRequested(1);
    SetSecurityTrustFile(dir + "/cert.pem");
    const uint16_t port = Publish();
    const mac::PointerId security = mac::RegisterPointer(static_cast<Security*>(GetSecurityManager()));
    uint32_t client = 0;
    uint32_t server = 0;
    ASSERT_TRUE(OpenPair(port, &client, &server, security));
    mac::UnregisterPointer(security);
    EXPECT_TRUE(NetHasEncryption(1, client));
    EXPECT_TRUE(NetHasEncryption(1, server));
    const std::vector<uint8_t> request = {9, 8, 7};
    EXPECT_EQ(NetSend(client, request.data(), 3, 1), 0);
    std::vector<uint8_t> got(3);
    EXPECT_EQ(NetReceive(server, got.data(), 3, 1), 0);
    EXPECT_EQ(got, request);
    // A plain peer of an encrypting server gets no link.
    Peer plain(port, 500);
    plain.Write({1, 0, 0, 1, 0, 0, 0, 0, 1, 2, 3, 4});
    uint32_t link = 0;
    uint32_t connection = 0;
    DriveUntil([&] { return NetAcceptLink(&link, &connection, 1) == 0 && link != 0; }, 50, 300);
    EXPECT_EQ(link, 0u);
}

TEST_F(TcpLinkTest, AResumeTakesOverOnlyALostConnectionFromTheSameAddress) {
    NetSetOption(1, FourChar("reco"), 1);
    const uint16_t port = Publish();
    auto first = std::make_unique<Peer>(port);
    const uint32_t kept = AcceptFrom(*first, 1);
    ASSERT_NE(kept, 0u);
    // While the first connection lives, a resume takes nothing over.
    Peer second(port);
    const uint32_t secondLink = AcceptFrom(second, 0x42);
    ASSERT_NE(secondLink, 0u);
    EXPECT_FALSE(NetRefuseCheck(secondLink, fConnection, 1));
    // Once its transport failed, a resume from the same address takes it.
    first.reset();
    DriveUntil([] { return false; }, 30, 100);
    Peer third(port);
    const uint32_t thirdLink = AcceptFrom(third, 0x42);
    ASSERT_NE(thirdLink, 0u);
    EXPECT_TRUE(NetRefuseCheck(thirdLink, fConnection, 1));
    // The old link goes on over the new socket.
    std::vector<uint8_t> message = Header(3, 1, 2);
    message.insert(message.end(), {0x55, 0xAA});
    ASSERT_TRUE(third.Write(message));
    uint8_t got[2] = {};
    EXPECT_EQ(NetReceive(kept, got, 2, 1), 0);
    EXPECT_EQ(got[0], 0x55);
    EXPECT_EQ(got[1], 0xAA);
}

TEST_F(TcpLinkTest, ACallGivenUpLeavesItsBlockAndBufferAlone) {
    const uint16_t port = Publish();
    Peer peer(port);
    const uint32_t link = AcceptFrom(peer, 1);
    ASSERT_NE(link, 0u);
    // A receive given up: the message that comes later waits for the next one.
    NetworkCallBlock receive{};
    {
        auto buffer = std::make_unique<std::vector<uint8_t>>(4);
        receive.selector = 10;
        receive.link = link;
        receive.buffer = mac::RegisterPointer(buffer->data());
        receive.length = 4;
        CallNetworkComponent(&receive, 1);
        ASSERT_EQ(receive.result, 1);
        TcpComponentCancel(receive.context, &receive);
        mac::UnregisterPointer(receive.buffer);
    }
    std::vector<uint8_t> message = Header(3, 1, 4);
    message.insert(message.end(), {1, 2, 3, 4});
    ASSERT_TRUE(peer.Write(message));
    DriveUntil([] { return false; }, 20, 100);
    EXPECT_EQ(receive.result, 1);  // never answered after the cancel
    NetworkCallBlock pending{};
    pending.selector = 19;
    pending.link = link;
    CallNetworkComponent(&pending, 1);
    EXPECT_EQ(pending.result, 4);
    // A send given up mid-way still sends its whole message, from a copy.
    std::vector<uint8_t> expected(200000);
    for (size_t i = 0; i < expected.size(); ++i) expected[i] = uint8_t(i * 13);
    NetworkCallBlock send{};
    {
        auto data = std::make_unique<std::vector<uint8_t>>(expected);
        send.selector = 11;
        send.link = link;
        send.buffer = mac::RegisterPointer(data->data());
        send.length = int32_t(data->size());
        CallNetworkComponent(&send, 1);
        TcpComponentCancel(send.context, &send);
        mac::UnregisterPointer(send.buffer);
    }
    std::thread reader([&] {
        const std::vector<uint8_t> got = peer.Read(12 + expected.size());
        ASSERT_EQ(got.size(), 12 + expected.size());
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), got.begin() + 12));
    });
    DriveUntil([] { return false; }, 200, 1000);
    reader.join();
}

TEST_F(TcpLinkTest, RunningOutOfDescriptorsKeepsTheListener) {
    const uint16_t port = Publish();
    Peer peer(port);
    ASSERT_TRUE(peer.Write({1, 0, 0, 1, 0, 0, 0, 0, 1, 2, 3, 4}));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    const int lowest = dup(0);
    ASSERT_GE(lowest, 0);
    close(lowest);
    rlimit tight = saved;
    tight.rlim_cur = rlim_t(lowest);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    uint32_t link = 0;
    uint32_t connection = 0;
    NetAcceptLink(&link, &connection, 1);  // accept fails with EMFILE
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
    EXPECT_EQ(link, 0u);
    DriveUntil([&] { return NetAcceptLink(&link, &connection, 1) == 0 && link != 0; });
    EXPECT_NE(link, 0u);
}

TEST_F(TcpLinkTest, ARawSendMovingNothingFailsAfterItsTimeOut) {
    static uint64_t clockMs = 5000000;
    SetSchedulerClock([] { return clockMs; });
    NetSetOption(1, FourChar("altp"), 0);
    ASSERT_EQ(NetOpenWebListener(1), 0);
    int32_t port = 0;
    NetGetOption(1, FourChar("altp"), &port);
    Peer peer(static_cast<uint16_t>(port));
    uint32_t raw = 0;
    DriveUntil([&] { return NetAcceptRaw(&raw, 1, nullptr, nullptr) == 0 && raw != 0; });
    ASSERT_NE(raw, 0u);
    EXPECT_EQ(NetSetRawTimeout(raw, 2), 0);
    std::vector<uint8_t> data(64u << 20, 'x');
    NetworkCallBlock send{};
    send.selector = 18;
    send.link = raw;
    send.buffer = mac::RegisterPointer(data.data());
    send.length = int32_t(data.size());
    CallNetworkComponent(&send, 1);
    for (int i = 0; i < 5; ++i) NetPollRaw(1);  // fills the kernel's buffers
    EXPECT_EQ(send.result, 1);
    clockMs += 1000;
    NetPollRaw(1);
    NetPollRaw(1);
    EXPECT_EQ(send.result, 1);
    clockMs += 1500;
    NetPollRaw(1);
    NetPollRaw(1);
    EXPECT_EQ(send.result, kNetLost);
    mac::UnregisterPointer(send.buffer);
    SetSchedulerClock(nullptr);
}

TEST_F(TcpLinkTest, FiftyIdleLinksCostUnderOnePercentOfACore) {
    const uint16_t port = Publish();
    std::vector<std::unique_ptr<Peer>> peers;
    std::vector<uint32_t> links;
    for (int i = 0; i < 50; ++i) {
        peers.push_back(std::make_unique<Peer>(port));
        links.push_back(AcceptFrom(*peers.back(), 1));
        ASSERT_NE(links.back(), 0u);
    }
    // One waits for a message the last peer sends after 1.5 s.
    std::thread late([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        std::vector<uint8_t> m = Header(3, 1, 1);
        m.push_back(42);
        peers.back()->Write(m);
    });
    // Only the waiting thread's own work is counted: the rest of the
    // process (the peers, the late writer, other tests' workers) is not
    // what fifty idle links cost, and a loaded machine inflates it.
    rusage before{};
    getrusage(RUSAGE_THREAD, &before);
    const auto start = std::chrono::steady_clock::now();
    uint8_t got = 0;
    EXPECT_EQ(NetReceive(links.back(), &got, 1, 1), 0);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rusage after{};
    getrusage(RUSAGE_THREAD, &after);
    late.join();
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    const double cpu =
        seconds(after.ru_utime) - seconds(before.ru_utime) + seconds(after.ru_stime) - seconds(before.ru_stime);
    EXPECT_EQ(got, 42);
    EXPECT_GE(wall, 1.4);
    // The sanitizer's checks make every instruction several times dearer;
    // what is measured is the waiting's work, not its price per instruction.
#if defined(Q7_ADDRESS_SANITIZER)
    const double share = 0.04;
#else
    const double share = 0.01;
#endif
    EXPECT_LT(cpu / wall, share) << cpu << " s of CPU in " << wall << " s";
}

TEST_F(TcpLinkTest, AComponentFileOfTheTcpKindReplacesTheBuiltInOne) {
    ResetNetworkHost();
    ASSERT_TRUE(LoadNetworkComponentsFrom(test_support::InBuild(Q7_TEST_NETWORK_FOLDER "2")));
    EXPECT_EQ(CountNetworkComponents(), 1);
    EXPECT_EQ(GetComponentKind(1), 2);
    EXPECT_EQ(GetComponentName(1), "  (Q7 Extensions)");  // the file's empty name and the folder's
    ResetNetworkHost();
    ASSERT_TRUE(LoadNetworkComponentsFrom(test_support::InBuild(Q7_TEST_NETWORK_FOLDER "3")));
    ASSERT_EQ(CountNetworkComponents(), 2);
    EXPECT_EQ(GetComponentKind(1), 3);
    EXPECT_EQ(GetComponentKind(2), 2);
    EXPECT_EQ(GetComponentName(2), "TCP/IP v2004");
    ResetNetworkHost();
    // An empty folder gives the built-in component alone.
    TempFolder empty("network");
    ASSERT_TRUE(LoadNetworkComponentsFrom(empty.Path()));
    EXPECT_EQ(CountNetworkComponents(), 1);
    EXPECT_EQ(GetComponentName(1), "TCP/IP v2004");
}

TEST_F(TcpLinkTest, IncomingLinksAreHandedOutNewestFirst) {
    const uint16_t port = Publish();
    Peer peer(port);
    uint32_t link = 0;
    uint32_t connection = 0;
    // The connection is taken and greeted; no link is open yet.
    DriveUntil([&] { return NetAcceptLink(&link, &connection, 1) != 0 && false; }, 50, 200);
    ASSERT_EQ(peer.Read(72).size(), 72u);
    std::vector<uint8_t> opens = Header(1, 1, 0);
    const std::vector<uint8_t> second = Header(1, 2, 0);
    opens.insert(opens.end(), second.begin(), second.end());
    ASSERT_TRUE(peer.Write(opens));
    // Idling reads both openings without handing either out.
    DriveUntil([] { return false; }, 100, 200);
    DriveUntil([&] { return NetAcceptLink(&link, &connection, 1) == 0 && link != 0; }, 200, 2000);
    ASSERT_NE(link, 0u);
    // Data on link 2 reaches the link handed out first.
    std::vector<uint8_t> data = Header(3, 2, 3);
    data.insert(data.end(), {7, 8, 9});
    ASSERT_TRUE(peer.Write(data));
    std::vector<uint8_t> got(3);
    EXPECT_EQ(NetReceive(link, got.data(), 3, 1, 2), 0);
    EXPECT_EQ(got, (std::vector<uint8_t>{7, 8, 9}));
}

TEST_F(TcpLinkTest, ComponentsAreTheFilesOfTypeNcq7) {
    TempFolder folder("typed");
    const std::string library = test_support::InBuild(Q7_TEST_NETWORK_FOLDER "3/TestComponent.so");
    const std::string typed = folder.Path() + "/Component.bin";
    const std::string other = folder.Path() + "/Other.so";
    std::filesystem::copy_file(library, typed);
    std::filesystem::copy_file(library, other);
    bool written = false;
    ASSERT_EQ(mac::SetFileTypeAndCreator(typed.c_str(), kNetworkComponentFileType, 0, &written), mac::noErr);
    if (!written) GTEST_SKIP() << "the temporary folder keeps no file types";
    ASSERT_EQ(mac::SetFileTypeAndCreator(other.c_str(), FourChar("TEXT"), 0, &written), mac::noErr);
    std::filesystem::create_directory(folder.Path() + "/Folder.so");
    ResetNetworkHost();
    ASSERT_TRUE(LoadNetworkComponentsFrom(folder.Path()));
    // The typed file without the suffix is the one component; the library
    // of another type and the folder are not loaded.
    ASSERT_EQ(CountNetworkComponents(), 2);
    EXPECT_EQ(GetComponentKind(1), 3);
    EXPECT_EQ(GetComponentKind(2), 2);
}

// A component of the TCP/IP kind that notes whether TLS was asked for
// when a link was opened.
int32_t gRequestedAtOpen = -1;
void NotingComponent(NetworkCallBlock* b) {
    b->result = 0;
    if (b->selector == 0) b->value = kTcpKind;
    if (b->selector == 7 && b->option == 0) b->address = 77;
    if (b->selector == 8) gRequestedAtOpen = GetClientSslRequested();
}

TEST_F(TcpLinkTest, ANameWithACaretOpensItsLinkOverTls) {
    ResetNetworkHost();
    ASSERT_EQ(RegisterNetworkComponent(&NotingComponent, 2, nullptr, true), 0);
    uint32_t plain = 0;
    uint32_t secure = 0;
    ASSERT_EQ(NetResolveAddress("clinic", &plain, 1), 0);
    uint32_t link = 0;
    uint32_t connection = 0;
    NetOpenLink(plain, &link, &connection, 1, false);
    EXPECT_EQ(gRequestedAtOpen, 0);
    NetFreeAddress(plain, 1);
    ASSERT_EQ(NetResolveAddress("^clinic", &secure, 1), 0);
    NetOpenLink(secure, &link, &connection, 1, false);
    EXPECT_EQ(gRequestedAtOpen, 1);
    EXPECT_EQ(GetClientSslRequested(), 0);  // for that opening only
    NetFreeAddress(secure, 1);
    NetOpenLink(secure, &link, &connection, 1, false);
    EXPECT_EQ(gRequestedAtOpen, 0);  // a freed address forgets its caret
    SetNetworkServerName("^Clinic");
    NetOpenLink(plain, &link, &connection, 1, false);
    EXPECT_EQ(gRequestedAtOpen, 1);
    SetNetworkServerName("");
}

}  // namespace
