// The clocks: ticks from milliseconds, monotonic reads, the file time and
// the local time.
#include <gtest/gtest.h>

#include <ctime>
#include <random>

#include "platform/os/Clock.h"

// Checks that the clock calls agree with one another and with the C library. The conversion from
// milliseconds to ticks is tested alone against fixed and random input, then used to relate the
// two monotonic readings. The wall-clock calls are only held to plausible ranges, as their exact
// values cannot be known.
TEST(ClockTest, TicksFromMilliseconds) {
    const struct {
        uint64_t ms, ticks;
    } cases[] = {{0, 0},
                 {16, 0},
                 {17, 1},
                 {1000, 60},
                 {60000, 3600},
                 // Far beyond the 32-bit millisecond count: no wrap.
                 {10ull * 24 * 3600 * 1000, 10ull * 24 * 3600 * 60}};
    for (const auto& c : cases) EXPECT_EQ(os::TicksFromMilliseconds(c.ms), c.ticks) << c.ms;
    // The multiplication stands for ms * 6 / 100 everywhere.
    std::mt19937_64 random(3);
    // The first half million values run without gaps; the rest are random numbers shifted right by
    // 0 to 63 bits, so small and huge values both occur. Where ms * 6 passes 64 bits, the expected
    // value wraps, and the result must match that too.
    for (int i = 0; i < 1000000; ++i) {
        const uint64_t ms = i < 500000 ? uint64_t(i) : random() >> (random() % 64);
        ASSERT_EQ(os::TicksFromMilliseconds(ms), ms * 6 / 100) << ms;
    }
}

TEST(ClockTest, ReadsAreSane) {
    const uint64_t a = os::MonotonicMilliseconds();
    const uint64_t b = os::MonotonicMilliseconds();
    EXPECT_LE(a, b);
    // The milliseconds were read before the ticks, so their conversion may lag behind but never
    // lead.
    EXPECT_LE(os::TicksFromMilliseconds(a), os::MonotonicTicks());

    const uint64_t fileTime = os::UniversalFileTime();
    // Ten million file time units make one second; the integer division drops the fraction, well
    // inside the five seconds allowed below.
    const double seconds = double(fileTime / 10000000ull) - 11644473600.0;
    EXPECT_NEAR(seconds, double(std::time(nullptr)), 5.0);

    const os::LocalTime now = os::CurrentLocalTime();
    EXPECT_GE(now.year, 2020);
    EXPECT_TRUE(now.month >= 1 && now.month <= 12);
    EXPECT_TRUE(now.day >= 1 && now.day <= 31);
    EXPECT_TRUE(now.dayOfWeek >= 0 && now.dayOfWeek <= 6);
    EXPECT_TRUE(now.millisecond >= 0 && now.millisecond <= 999);
    const int32_t offset = os::LocalOffsetFromUniversal();
    EXPECT_TRUE(offset >= -14 * 3600 && offset <= 14 * 3600);
}
