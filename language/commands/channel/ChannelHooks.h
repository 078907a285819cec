// What the channel commands need of the program above them, installed at
// start-up (server/SerialPorts): the serial-port functions the program
// exports to plug-ins (the same functions, keyed by the process number),
// the waits on a port, the ports the machine has, and the bound on what a
// transfer may receive. A missing entry answers as a machine without
// serial ports: nothing opens, nothing waits, nothing is listed.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/os/SerialPorts.h"

namespace lang {

// How a wait on a port ended.
enum class PortWait : int32_t {
    kReady = 0,
    kFailed = -1,   // no port, or the wait could not be made
    kStopped = 1,   // the process was asked to stop
    kTimedOut = 2,  // nothing moved within the ticks given
};

// The largest value or record a transfer receives, by default.
inline constexpr int32_t kDefaultReceivedValueLimit = 16 * 1024 * 1024;

struct ChannelHooks {
    // The exported functions, with their own argument types.
    void (*openPort)(short key, int channel, int configuration) = nullptr;
    void (*closePort)(short key) = nullptr;
    void (*readPort)(short key, unsigned long* count, char* buffer) = nullptr;
    void (*bytesWaiting)(short key, unsigned long* count) = nullptr;
    int (*portError)(int* operation, int* error, char** name) = nullptr;
    // Clears the error state the exported functions record.
    void (*clearPortError)() = nullptr;
    // Writes count bytes, waiting (up to maxTicks each time the line takes
    // nothing, 0 for no bound) through the scheduler; *written the bytes
    // that went. kReady when all went; the error state says why not.
    PortWait (*writePort)(short key, const uint8_t* data, uint32_t count, uint32_t maxTicks,
                          uint32_t* written) = nullptr;
    // Waits until the port has bytes to read (or room to write); the
    // waits of one transfer end with endPortWaits.
    PortWait (*waitForPort)(short key, bool forWriting, uint32_t maxTicks) = nullptr;
    void (*endPortWaits)(short key) = nullptr;
    // The ports a method may open, by number and name ("COM<n>").
    std::vector<os::SerialPort> (*listPorts)() = nullptr;
    // The bound on a received value, frame or record (bytes).
    int32_t (*receivedValueLimit)() = nullptr;
};
void SetChannelHooks(const ChannelHooks& hooks);
const ChannelHooks& GetChannelHooks();

}  // namespace lang
