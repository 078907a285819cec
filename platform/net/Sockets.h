// Non-blocking BSD sockets behind a table of 511 slots, in place of the
// WinSock calls the network component was written for. Every call answers
// at once; the last error (a WinSock code, see NetErrors.h) of the latest
// call is kept, 0 after a success. Nothing here blocks: readiness is
// waited for by the scheduler through a WakeSet.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <span>

namespace net {

inline constexpr int32_t kSocketSlots = 512;  // slot 0 is never handed out
inline constexpr int32_t kProtocolTcp = 6;
inline constexpr int32_t kProtocolUdp = 17;

// The last error of the latest call (WinSock code).
int32_t LastSocketError();
void SetLastSocketError(int32_t code);

// A stream (type 1 or 3) or datagram (type 2) socket, non-blocking and
// close-on-exec. The slot (1..511), or -1 with kNoBuffers when the table is
// full.
int32_t CreateSocket(int32_t type, int32_t protocol);
// Takes an accepted or otherwise made descriptor into the table; -1 (and
// the descriptor closed) when the table is full.
int32_t AdoptDescriptor(int fd, int32_t protocol);
// The descriptor of a slot, -1 for a free or bad one.
int DescriptorOf(int32_t slot);
int32_t ProtocolOf(int32_t slot);
int32_t OpenSocketCount();
// Shuts the sending side, drains what the peer already sent (at most 64
// KiB, never waiting) and closes.
void CloseSocket(int32_t slot);
// Frees the slot and answers the descriptor without closing it (for a
// socket handed to the secure-socket library).
int DetachSocket(int32_t slot);

// 0 or -1 (last error set). A stream socket gets SO_REUSEADDR first, so
// that a port whose last connections linger in TIME_WAIT binds at once
// (another listener on it is still refused).
int32_t BindSocket(int32_t slot, uint32_t addressNetworkOrder, uint16_t portNetworkOrder);
// Listens with the given backlog.
int32_t ListenSocket(int32_t slot, int32_t backlog);
// The new slot, 0 when none waits (kWouldBlock), -1 on failure; peer and
// local are filled when not null.
int32_t AcceptSocket(int32_t slot, sockaddr_in* peer, sockaddr_in* local);
// 0 connected (also for EISCONN), -1 with the last error otherwise
// (kInProgress, kAlready, kWouldBlock while under way).
int32_t ConnectSocket(int32_t slot, const sockaddr_in& to);
// Bytes moved, -1 with the last error (kWouldBlock when not ready). A
// receive of 0 is the peer's close. Sends never raise SIGPIPE.
int64_t SendSocket(int32_t slot, std::span<const uint8_t> data);
int64_t ReceiveSocket(int32_t slot, std::span<uint8_t> into);
int64_t SendDatagram(int32_t slot, std::span<const uint8_t> data, const sockaddr_in& to);
int64_t ReceiveDatagram(int32_t slot, std::span<uint8_t> into, sockaddr_in* from);
// TCP_NODELAY and SO_BROADCAST; 0 or -1.
int32_t SetNoDelay(int32_t slot, bool on);
int32_t GetNoDelay(int32_t slot, bool* on);
int32_t SetBroadcast(int32_t slot, bool on);
// The local IPv4 address and port (network order); false on failure.
bool LocalAddressOf(int32_t slot, uint32_t* address, uint16_t* port);
// The IPv4 addresses of the machine's interfaces that are up, loopback
// last; at most out.size() (network order). Answers the count.
int32_t LocalAddresses(std::span<uint32_t> out);

// Closes every socket of the table (the layer's reset).
void ResetSockets();

}  // namespace net
