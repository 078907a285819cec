// The server under load and under clients that vanish: many concurrent
// clients on 127.0.0.1 get every answer right and in order, and clients
// that go mid-header, mid-data or mid-reply, or send lengths no message can
// have, end only their own connection.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "server/ClientIdentification.h"
#include "tests/server/ServerDriver.h"
#include "tests/support/ClientLink.h"

namespace {

using namespace test_client;
using spine_test::ServerDriver;

// A request code no Part assigns: answered -1 with no data.
constexpr int16_t kUnservedCode = 145;

// A client that logged in: its answers to the mixed requests, or why not.
std::string RunClient(uint16_t port, int32_t requests) {
    TransportConnection c(port, 60000);
    if (!c.ok) return "no connection: " + c.failure;
    ClientSession s(c, 1);
    if (!s.Open() || s.ReadAdmission() != std::optional<int16_t>(-1)) return "not admitted";
    auto login = s.Identify(Pascal("Dan"), Pascal(""));
    if (!login || login->status != 0) return "no login";
    for (int32_t i = 0; i < requests; ++i) {
        const int16_t code = std::array<int16_t, 3>{51, 195, kUnservedCode}[size_t(i % 3)];
        auto r = s.Request(code);
        if (!r) return "lost at " + std::to_string(i);
        const bool right = (code == 51 && r->status == 0 && r->data == std::vector<uint8_t>{7, 0}) ||
                           (code == 195 && r->status == 0 && (r->data.empty() || r->data.size() == 268)) ||
                           (code == kUnservedCode && r->status == -1 && r->data.empty());
        if (!right) return "wrong answer to " + std::to_string(code) + " at " + std::to_string(i);
    }
    auto bye = s.Request(1);
    if (!bye || bye->status != 0) return "no close";
    return "";
}

TEST(ServerReliabilityTest, TwoHundredClientsGetEveryAnswerWithinAMinute) {
    ServerDriver driver;
    constexpr int kClients = 200;
    constexpr int kRequests = 500;
    std::vector<std::string> outcomes(size_t(kClients), "");
    double seconds = 0;
    driver.Run([&](uint16_t port) {
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::thread> threads;
        for (int i = 0; i < kClients; ++i)
            threads.emplace_back([&, i] { outcomes[size_t(i)] = RunClient(port, kRequests); });
        for (auto& t : threads) t.join();
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    });
    for (int i = 0; i < kClients; ++i) EXPECT_EQ(outcomes[size_t(i)], "") << "client " << i;
    EXPECT_LT(seconds, 60.0);
}

TEST(ServerReliabilityTest, ClientsThatVanishOrSendImpossibleLengthsEndOnlyTheirOwnConnection) {
    ServerDriver driver;
    driver.closeMethod = true;
    size_t entriesLeft = 0;
    driver.Run([&](uint16_t port) {
        const uint32_t words[3] = {1, 2, 3};
        const uint8_t text[] = {4, 'w', 'a', 'r', 'd'};
        driver.OnServer([&] { clientserver::SetServerSignature(words, text); });
        struct Vanish {
            const char* what;
            std::vector<uint8_t> bytes;  // written after the login, on link 1
            bool abort;                  // reset instead of waiting for the server's close
        };
        auto message = [](const std::vector<uint8_t>& data) {
            std::vector<uint8_t> out = LinkHeader(kLinkData, 1, uint32_t(data.size()));
            out.insert(out.end(), data.begin(), data.end());
            return out;
        };
        auto join = [](std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
            a.insert(a.end(), b.begin(), b.end());
            return a;
        };
        std::vector<uint8_t> partHeader = LinkHeader(kLinkData, 1, 6);
        partHeader.insert(partHeader.end(), {51, 0, 0});
        std::vector<uint8_t> partData = join(message(BlockHeader(108, 100)), LinkHeader(kLinkData, 1, 100));
        partData.insert(partData.end(), 40, uint8_t(7));
        const std::vector<Vanish> cases = {
            {"mid-header", partHeader, true},
            {"mid-data", partData, true},
            {"mid-reply", message(BlockHeader(195, 0)), true},
            {"negative length", message(BlockHeader(108, -5)), false},
            {"length above the cap", message(BlockHeader(108, 0x7FFFFFFF)), false},
            {"data of another size", join(message(BlockHeader(108, 10)), message(std::vector<uint8_t>(5, 1))), false},
        };
        for (const Vanish& v : cases) {
            TransportConnection c(port);
            ClientSession s(c, 1);
            ASSERT_TRUE(s.Open()) << v.what;
            ASSERT_EQ(s.ReadAdmission(), std::optional<int16_t>(-1)) << v.what;
            ASSERT_EQ(s.Identify(Pascal("Dan"), Pascal(""))->status, 0) << v.what;
            ASSERT_TRUE(c.Write(v.bytes)) << v.what;
            if (v.abort) {
                c.Abort();
            } else {
                EXPECT_FALSE(s.ReadReply()) << v.what;  // the server closed the link
            }
            // Another client is served all the same.
            EXPECT_EQ(RunClient(port, 6), "") << v.what;
        }
        // Every vanished client's process has ended and left the table.
        for (int i = 0; i < 200; ++i) {
            driver.OnServer([&] { entriesLeft = clientserver::Server().clients.size(); });
            if (entriesLeft == 1) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    EXPECT_EQ(entriesLeft, 1u);
    EXPECT_EQ(driver.closeMethodRuns.load(), 12);
}

}  // namespace
