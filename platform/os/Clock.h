// Time for the layers above: a monotonic clock in milliseconds and in ticks
// of 1/60 s that never wraps while a server runs, the local broken-down
// time, the universal time as a file time, and the offset of local time
// from universal time.
#pragma once

#include <cstdint>

namespace os {

// Milliseconds of the monotonic clock (CLOCK_MONOTONIC); never goes back.
uint64_t MonotonicMilliseconds();

// Ticks of 1/60 s for a count of milliseconds: 1000 ms are 60 ticks. The
// division by 100 is spelt as the multiplication compilers make of it, for
// code they take for cold too (the scheduler's switch among it).
constexpr uint64_t TicksFromMilliseconds(uint64_t ms) {
    const uint64_t x = ms * 6;
    return uint64_t((static_cast<unsigned __int128>(x >> 2) * 0x28F5C28F5C28F5C3u) >> 64) >> 2;
}
static_assert(TicksFromMilliseconds(1000) == 60 && TicksFromMilliseconds(16) == 0 && TicksFromMilliseconds(17) == 1 &&
              TicksFromMilliseconds(~uint64_t(0)) == ~uint64_t(0) * 6 / 100);

// Ticks of the monotonic clock.
uint64_t MonotonicTicks();

// The local time of the day, broken down.
struct LocalTime {
    int32_t year = 0;
    int32_t month = 0;      // 1..12
    int32_t day = 0;        // 1..31
    int32_t dayOfWeek = 0;  // 0 Sunday .. 6 Saturday
    int32_t hour = 0;
    int32_t minute = 0;
    int32_t second = 0;
    int32_t millisecond = 0;
};
LocalTime CurrentLocalTime();

// The current universal time as a file time: 100-nanosecond intervals
// since 1 January 1601.
uint64_t UniversalFileTime();

// Seconds to add to universal time to get local time, now.
int32_t LocalOffsetFromUniversal();

}  // namespace os
