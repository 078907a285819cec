// Pumping the program's display from a test until what it waits for has
// come: the X server answers when it will, so tests wait on a condition,
// never a fixed time.
#pragma once

#include <poll.h>

#include <chrono>
#include <functional>

#include "platform/display/Display.h"
#include "platform/toolbox/Events.h"

namespace test_support {

// Pumps the display until the condition holds; false after 10 s.
inline bool PumpDisplayUntil(const std::function<bool()>& condition) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
        display::PumpDisplay();
        if (condition()) return true;
        pollfd p{mac::EventWakeDescriptor(), POLLIN, 0};
        ::poll(&p, 1, 20);
    }
    display::PumpDisplay();
    return condition();
}

}  // namespace test_support
