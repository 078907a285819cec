// The socket layer's error words: the callers above were written against
// WinSock's numbers, so every POSIX errno a socket call leaves is mapped to
// the WinSock code of the same meaning.
#pragma once

#include <cstdint>
#include <string>

namespace net {

inline constexpr int32_t kWouldBlock = 10035;    // EAGAIN, EWOULDBLOCK
inline constexpr int32_t kInProgress = 10036;    // EINPROGRESS
inline constexpr int32_t kAlready = 10037;       // EALREADY
inline constexpr int32_t kNotSocket = 10038;     // ENOTSOCK, EBADF
inline constexpr int32_t kMessageSize = 10040;   // EMSGSIZE
inline constexpr int32_t kInvalid = 10022;       // EINVAL
inline constexpr int32_t kTooManyFiles = 10024;  // EMFILE, ENFILE
inline constexpr int32_t kAddressInUse = 10048;  // EADDRINUSE
inline constexpr int32_t kAddressNotAvailable = 10049;
inline constexpr int32_t kNetworkDown = 10050;
inline constexpr int32_t kNetworkUnreachable = 10051;
inline constexpr int32_t kConnectionAborted = 10053;  // ECONNABORTED
inline constexpr int32_t kConnectionReset = 10054;    // ECONNRESET, EPIPE
inline constexpr int32_t kNoBuffers = 10055;          // ENOBUFS, ENOMEM, a full socket table
inline constexpr int32_t kIsConnected = 10056;        // EISCONN
inline constexpr int32_t kNotConnected = 10057;       // ENOTCONN
inline constexpr int32_t kTimedOut = 10060;           // ETIMEDOUT
inline constexpr int32_t kConnectionRefused = 10061;  // ECONNREFUSED
inline constexpr int32_t kHostUnreachable = 10065;    // EHOSTUNREACH
inline constexpr int32_t kHostNotFound = 11001;

// The WinSock code of an errno; unknown ones keep 10000 + errno so that
// nothing reads as success.
int32_t WinSockErrorOf(int posixError);
// What a WinSock code means, as the system says it ("Address already in
// use"); empty for 0.
std::string SocketErrorText(int32_t winsockError);

}  // namespace net
