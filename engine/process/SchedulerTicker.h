// The ticker: a thread of its own beside the engine thread that publishes
// where the scheduler clock's latest 1/60 s tick began, so that a yield can
// tell without reading the clock whether a tick passed since its last
// reading (internal to this folder).
#pragma once

#include <atomic>
#include <cstdint>

namespace scheduler_ticker {
// The first millisecond of the latest tick the ticker saw on the coarse
// monotonic clock; 0 before it first looked. Computed from the clock at each
// wake, so a late wake never skips a tick, it only publishes it late. On a
// cache line of its own, which only the ticker writes.
struct alignas(64) PublishedTick {
    std::atomic<uint64_t> startMs{0};
};
extern PublishedTick gTick;
}  // namespace scheduler_ticker

inline uint64_t LatestTickStartMs() { return scheduler_ticker::gTick.startMs.load(std::memory_order_acquire); }

// Starts the thread (once; nothing when it runs already or cannot be made,
// the yields then count on their own bound alone).
void StartTicker();
// Stops and joins it. In a copy of the program made by fork, where the
// thread does not exist, only forgets it.
void StopTicker();
