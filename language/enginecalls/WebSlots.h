// The web server's slots that plug-ins fill through the executor: six
// listener procedures (170), three filter procedures with their mode (171)
// and the web time-out in ticks (177). The web server reads them.
#pragma once

#include <array>
#include <cstdint>

inline constexpr int32_t kNoWebTimeout = 0x7FFFFFFE;

struct WebSlots {
    std::array<uint32_t, 6> listeners{};
    std::array<uint32_t, 3> filters{};
    uint16_t filterMode = 0;
    int32_t timeoutTicks = kNoWebTimeout;
};

const WebSlots& CurrentWebSlots();
