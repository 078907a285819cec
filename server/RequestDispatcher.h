// The request dispatcher: the wait on the exclusive transaction lock, the
// request counters and per-second statistics, the short list served before
// a login, and the switch over the request codes.
#pragma once

#include <cstdint>

namespace clientserver {

// Dispatches the current process's request (its code and data are in its
// client state); every path answers exactly once.
void DispatchRequest();

// True when code is served to a process that has not logged in (data: the
// request's data, for the resource reads that may not touch secrets).
bool ServedBeforeLogin(int16_t code, const uint8_t* data, int32_t length);

// Statistics of the runtime explorer's watch view.
void SetRequestStatistics(bool on);
// Requests and bytes per second of the last 3-second window.
uint32_t RequestsPerSecond();
uint32_t BytesInPerSecond();
uint32_t BytesOutPerSecond();
uint64_t TotalRequests();

}  // namespace clientserver
