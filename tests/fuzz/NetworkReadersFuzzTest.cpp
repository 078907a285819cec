// Random and mutated peer bytes through the network readers: link streams
// with near-valid headers, datagrams of every length, access patterns.
#include <gtest/gtest.h>

#include <random>

#include "tests/fuzz/NetworkReadersFuzz.h"

namespace {

// Publishes one server and sends it three groups of input through FeedNetworkReaders: 300 seeded
// random ones, ten datagrams of neighbouring lengths, and one access pattern full of stars. Every
// third random input is rebuilt as a stream, so that bytes also arrive behind a valid open. Beyond
// the port check nothing is asserted; the run passes if every call returns.
TEST(NetworkReadersFuzzTest, RandomPeerBytesNeverCrashTheReaders) {
    network_fuzz::Server server;
    ASSERT_NE(server.port, 0);
    std::mt19937 random(2026);
    const std::vector<uint8_t> open = {1, 0, 0, 1, 0, 0, 0, 0, 1, 2, 3, 4};
    for (int i = 0; i < 300; ++i) {
        std::vector<uint8_t> input(1 + random() % 200);
        for (uint8_t& b : input) b = uint8_t(random());
        if (i % 3 == 0) {
            // A valid open, then headers with mutated fields.
            input.resize(1);
            input[0] = 3;
            input.insert(input.end(), open.begin(), open.end());
            for (int h = 0; h < 4; ++h) {
                // The last four bytes repeat the 1, 2, 3, 4 that end the open, except that about
                // one header in eight has 9 for the 4. A braced list evaluates its elements left
                // to right, so the random draws keep their order.
                std::vector<uint8_t> header = {uint8_t(random() % 4 == 0 ? 0xF9 : 1 + random() % 3),
                                               0,
                                               0,
                                               uint8_t(random() % 3),
                                               0,
                                               0,
                                               uint8_t(random() % 4),
                                               uint8_t(random()),
                                               1,
                                               2,
                                               3,
                                               uint8_t(random() % 8 == 0 ? 9 : 4)};
                input.insert(input.end(), header.begin(), header.end());
                for (int d = 0; d < int(random() % 40); ++d) input.push_back(uint8_t(random()));
            }
        }
        network_fuzz::FeedNetworkReaders(input.data(), input.size(), &server);
    }
    // Datagrams of every length around 96.
    for (size_t n = 90; n < 100; ++n) {
        // The extra byte is the mode, so the reader itself sees n bytes, from 90 to 99.
        std::vector<uint8_t> d(n + 1, 'a');
        d[0] = 1;
        network_fuzz::FeedNetworkReaders(d.data(), d.size(), &server);
    }
    // Patterns with many stars stay cheap.
    std::vector<uint8_t> stars(1, 2);
    // No zero byte comes before the peer, so this is a single pattern of 3001 characters, 1500 of
    // them stars. A matcher that tried every split at each star would not finish.
    stars.push_back('+');
    for (int i = 0; i < 3000; ++i) stars.push_back(i % 2 ? '*' : '1');
    stars.insert(stars.end(), {127, 0, 0, 1});
    network_fuzz::FeedNetworkReaders(stars.data(), stars.size(), &server);
}

}  // namespace
