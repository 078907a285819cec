// The program's tick clock set ahead by a test: Q7_TICK_CLOCK names a file
// holding a count of ticks by which the scheduler's clock runs ahead of the
// system's, so a test of the real program steps through the rules of 300,
// 600 and 1,200 ticks without waiting them out. The count only grows (a
// smaller one is ignored), so the clock never runs back. Without the
// variable the clock is the system's.
#pragma once

#include <cstdint>

namespace shell {

inline constexpr const char* kTickClockVariable = "Q7_TICK_CLOCK";

// Installs the clock when the variable names a file; true when it did.
bool InstallTickClock();
// The ticks the clock runs ahead (0 without the variable).
uint64_t TickClockShift();

}  // namespace shell
