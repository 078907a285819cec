// The web server's slots that plug-ins fill through the executor: six
// listener procedures (170), the request and page filters with their
// release routine and flag word (171), and the web time-out in ticks
// (177). The web server reads them. A filter travels as the id its
// plug-in registered for it, never as an address; an id of another kind,
// or none, finds no routine.
#pragma once

#include <array>
#include <cstdint>

inline constexpr int32_t kNoWebTimeout = 0x7FFFFFFE;

// A filter is handed bytes and their length and may answer new bytes of
// its own (left null for none), which the server gives back to the
// release routine once it has copied them.
using WebFilterRoutine = void(const uint8_t* data, int32_t length, uint8_t** newData, int32_t* newLength);
using WebReleaseRoutine = void(uint8_t* data, int32_t length);

struct WebSlots {
    std::array<uint32_t, 6> listeners{};
    uint32_t requestFilter = 0;  // registry ids of the plug-in's routines
    uint32_t pageFilter = 0;
    uint32_t releaseFilter = 0;
    uint16_t filterFlags = 0;    // not 0: pages are filtered before their conversion
    int32_t timeoutTicks = kNoWebTimeout;
};

const WebSlots& CurrentWebSlots();
