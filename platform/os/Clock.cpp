// The monotonic and wall clocks on clock_gettime and localtime_r.
#include "platform/os/Clock.h"

#include <ctime>

namespace os {

// Reads the system clocks afresh on each call and keeps no state. The tick count is derived from
// the monotonic milliseconds, so both share one time base, while the calendar functions follow the
// real-time clock, which can be set. A failed clock_gettime or localtime_r shows as zeros, not as
// an error.
uint64_t MonotonicMilliseconds() {
    timespec ts{};
    if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return 0;
    return uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
}

uint64_t MonotonicTicks() { return TicksFromMilliseconds(MonotonicMilliseconds()); }

LocalTime CurrentLocalTime() {
    LocalTime out;
    timespec ts{};
    if (clock_gettime(CLOCK_REALTIME, &ts) != 0) return out;
    const time_t seconds = ts.tv_sec;
    tm parts{};
    if (!localtime_r(&seconds, &parts)) return out;
    // struct tm counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1.
    out.year = parts.tm_year + 1900;
    out.month = parts.tm_mon + 1;
    out.day = parts.tm_mday;
    out.dayOfWeek = parts.tm_wday;
    out.hour = parts.tm_hour;
    out.minute = parts.tm_min;
    out.second = parts.tm_sec;
    out.millisecond = int32_t(ts.tv_nsec / 1000000);
    return out;
}

uint64_t UniversalFileTime() {
    // Seconds from 1601-01-01 to 1970-01-01.
    constexpr uint64_t kEpochDifference = 11644473600ull;
    timespec ts{};
    if (clock_gettime(CLOCK_REALTIME, &ts) != 0) return 0;
    // One second is 10,000,000 units of 100 ns, and 250 ns add 2.
    return (uint64_t(ts.tv_sec) + kEpochDifference) * 10000000ull + uint64_t(ts.tv_nsec) / 100u;
}

int32_t LocalOffsetFromUniversal() {
    const time_t now = time(nullptr);
    tm parts{};
    if (!localtime_r(&now, &parts)) return 0;
    return int32_t(parts.tm_gmtoff);
}

}  // namespace os
