// Conversions of the address record and of dotted-decimal texts.
#include "platform/net/NetAddress.h"

#include <cstdio>

namespace net {

sockaddr_in SocketAddressOf(const NetAddress& a) {
    sockaddr_in s{};
    s.sin_family = AF_INET;
    s.sin_port = a.port;
    s.sin_addr.s_addr = a.address;
    return s;
}

NetAddress NetAddressOf(const sockaddr_in& s) {
    NetAddress a;
    a.port = s.sin_port;
    a.portCopy = s.sin_port;
    a.address = s.sin_addr.s_addr;
    return a;
}

std::string DottedAddress(uint32_t networkOrder) {
    const auto* b = reinterpret_cast<const uint8_t*>(&networkOrder);
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    return text;
}

uint32_t ParseDottedAddress(const char* text) {
    constexpr uint32_t kNone = 0xFFFFFFFFu;
    if (!text || !*text) return kNone;
    uint8_t parts[4] = {};
    int part = 0;
    uint32_t value = 0;
    int digits = 0;
    for (const char* p = text;; ++p) {
        if (*p >= '0' && *p <= '9') {
            value = value * 10 + uint32_t(*p - '0');
            if (++digits > 3 || value > 255) return kNone;
        } else if (*p == '.' || *p == 0) {
            if (digits == 0 || part > 3) return kNone;
            parts[part++] = uint8_t(value);
            value = 0;
            digits = 0;
            if (*p == 0) break;
        } else {
            return kNone;
        }
    }
    if (part != 4) return kNone;
    uint32_t out;
    static_assert(sizeof out == sizeof parts);
    __builtin_memcpy(&out, parts, 4);
    return out;
}

}  // namespace net
