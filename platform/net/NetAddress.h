// The IPv4 address record the network component hands its callers: 32
// bytes, made by resolution and freed by its owner. Ports and addresses are
// kept in network order as they travel; the record is never sent.
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace net {

struct NetAddress {
    uint16_t family = AF_INET;
    uint16_t port = 0;     // network order
    uint32_t address = 0;  // network order
    uint8_t unspecified[20] = {};
    uint16_t portCopy = 0;  // network order from a text, host order from discovery
    uint16_t protocol = 6;  // TCP
};
static_assert(sizeof(NetAddress) == 32);
static_assert(offsetof(NetAddress, port) == 2 && offsetof(NetAddress, address) == 4);
static_assert(offsetof(NetAddress, portCopy) == 28 && offsetof(NetAddress, protocol) == 30);

sockaddr_in SocketAddressOf(const NetAddress& a);
NetAddress NetAddressOf(const sockaddr_in& s);

// Dotted decimal of an address in network order.
std::string DottedAddress(uint32_t networkOrder);
// Texts of digits and dots only; anything else is the none address
// (0xFFFFFFFF), as is a malformed one.
uint32_t ParseDottedAddress(const char* text);

}  // namespace net
