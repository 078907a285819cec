// The call block every network-component call carries: fifteen 32-bit
// words. Words that name objects (contexts, links, buffers, texts, the
// security manager) hold ids of the object registry, never addresses, so
// the block keeps its layout on a 64-bit build.
#pragma once

#include <cstdint>

#include "platform/toolbox/ObjectRegistry.h"

struct NetworkCallBlock {
    int32_t selector = 0;
    int32_t result = 0;
    uint32_t context = 0;  // id
    uint32_t link = 0;     // id
    uint32_t aux = 0;      // id
    uint32_t address = 0;  // id, or a peer address, or a count
    uint32_t text = 0;     // id of a Pascal string, or an out value
    uint32_t name = 0;     // id of a Pascal string
    uint32_t buffer = 0;   // id of bytes
    int32_t length = 0;
    uint32_t marker = 0;
    uint32_t security = 0;  // id of the security manager, or the activity probe, or a time-out
    uint32_t option = 0;
    int32_t value = 0;
    int32_t extra = 0;
};
static_assert(sizeof(NetworkCallBlock) == 60);

using NetworkComponentEntryPoint = void (*)(NetworkCallBlock* block);

inline constexpr uint32_t kMarkerNewerHost = 0x4D4D4D4D;  // 'MMMM'
inline constexpr int32_t kActivityProbe = 42;
inline constexpr int32_t kTcpKind = 2;
// The host's interface version word.
inline constexpr int32_t kHostVersionWord = 0x0680;

// Network error words.
inline constexpr int32_t kNetFailed = -10001;
inline constexpr int32_t kNetLost = -10002;
inline constexpr int32_t kNetCancelled = -10020;
inline constexpr int32_t kNetUnresolved = -10021;
inline constexpr int32_t kNetNotIdle = -10030;
inline constexpr int32_t kNetRawSendBusy = -10031;
inline constexpr int32_t kNetSizeMismatch = -10033;
inline constexpr int32_t kNetUnknownOption = -10050;
inline constexpr int32_t kNetResumed = -10066;

constexpr uint32_t FourChar(const char (&c)[5]) {
    return uint32_t(uint8_t(c[0])) << 24 | uint32_t(uint8_t(c[1])) << 16 | uint32_t(uint8_t(c[2])) << 8 |
           uint32_t(uint8_t(c[3]));
}
