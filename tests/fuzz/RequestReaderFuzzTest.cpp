// Random requests never crash the server's request reader and dispatcher:
// every code, lengths around the message cap and below 0, short data, with
// and without a login and a link key.
#include <gtest/gtest.h>

#include <random>

#include "tests/fuzz/RequestReaderFuzz.h"
#include "tests/support/ProcessHarness.h"

namespace {

TEST(RequestReaderFuzzTest, RandomRequestsNeverCrashTheReaderOrTheDispatcher) {
    request_fuzz::EntriesEndWithProcesses entries;
    ProcessHarness harness;
    bool done = false;
    harness.Launch([&] {
        std::mt19937 random(20261216);
        for (int i = 0; i < 20000; ++i) {
            std::vector<uint8_t> input(7 + random() % 200);
            for (uint8_t& b : input) b = uint8_t(random());
            // Mostly real codes and lengths that fit what came.
            const int16_t code = int16_t(random() % 4 == 0 ? int16_t(random()) : int16_t(random() % 205));
            input[1] = uint8_t(code);
            input[2] = uint8_t(uint16_t(code) >> 8);
            if (random() % 4 != 0) {
                const uint32_t length = uint32_t(random() % 260);
                for (int k = 0; k < 4; ++k) input[size_t(3 + k)] = uint8_t(length >> (8 * k));
            }
            request_fuzz::FeedRequest(input.data(), input.size());
        }
        request_fuzz::CancelOpenTransaction();
        done = true;
    });
    ASSERT_TRUE(harness.RunUntil([&] { return done; }, 100000));
}

}  // namespace
