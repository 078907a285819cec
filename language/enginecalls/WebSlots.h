// The web server's slots that plug-ins fill through the executor: the
// connection provider's routines (170), the request and page filters with
// their release routine and flag word (171), and the web time-out in ticks
// (177). The web server reads them. A routine travels as the id its
// plug-in registered for it, never as an address; an id of another kind,
// or none, finds no routine.
#pragma once

#include <cstdint>

inline constexpr int32_t kNoWebTimeout = 0x7FFFFFFE;

// A filter is handed bytes and their length and may answer new bytes of
// its own (left null for none), which the server gives back to the
// release routine once it has copied them.
using WebFilterRoutine = void(const uint8_t* data, int32_t length, uint8_t** newData, int32_t* newLength);
using WebReleaseRoutine = void(uint8_t* data, int32_t length);

// A connection provider: the server's connections come from the plug-in
// instead of the network. Each call that may take time has a wait word
// preset to 1, which the provider clears (or sets to 0 or below) once it is
// done; the caller waits meanwhile, calling the idle routine and yielding.
// accept: a connection other than 0 once the word is 0. receive: *length
// holds the room of buffer and becomes the bytes put there; send and
// receive answer 0 (or 1024) for success.
using WebAcceptRoutine = void(int16_t* wait, uint32_t* connection);
using WebCloseRoutine = void(uint32_t connection, int32_t* wait);
using WebReceiveRoutine = int32_t(uint32_t connection, uint8_t* buffer, int32_t* length, int32_t* wait);
using WebSendRoutine = int32_t(uint32_t connection, const uint8_t* data, int32_t length, int32_t* wait);
using WebIdleRoutine = void();
// Told of a connection whose request no session could be started for.
using WebNotifyRoutine = void(uint32_t connection, int32_t state);

struct WebSlots {
    // The connection provider's routines (registry ids).
    uint32_t acceptRoutine = 0;
    uint32_t closeRoutine = 0;
    uint32_t receiveRoutine = 0;
    uint32_t sendRoutine = 0;
    uint32_t idleRoutine = 0;
    uint32_t notifyRoutine = 0;
    uint32_t requestFilter = 0;  // registry ids of the plug-in's routines
    uint32_t pageFilter = 0;
    uint32_t releaseFilter = 0;
    uint16_t filterFlags = 0;    // not 0: pages are filtered before their conversion
    int32_t timeoutTicks = kNoWebTimeout;
};

const WebSlots& CurrentWebSlots();
