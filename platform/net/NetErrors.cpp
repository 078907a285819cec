// The errno to WinSock mapping.
#include "platform/net/NetErrors.h"

#include <cerrno>
#include <cstring>

namespace net {

int32_t WinSockErrorOf(int posixError) {
    switch (posixError) {
        case 0: return 0;
        case EAGAIN: return kWouldBlock;
        case EINPROGRESS: return kInProgress;
        case EALREADY: return kAlready;
        case ENOTSOCK:
        case EBADF: return kNotSocket;
        case EMSGSIZE: return kMessageSize;
        case EINVAL: return kInvalid;
        case EMFILE:
        case ENFILE: return kTooManyFiles;
        case EADDRINUSE: return kAddressInUse;
        case EADDRNOTAVAIL: return kAddressNotAvailable;
        case ENETDOWN: return kNetworkDown;
        case ENETUNREACH: return kNetworkUnreachable;
        case ECONNABORTED: return kConnectionAborted;
        case ECONNRESET:
        case EPIPE: return kConnectionReset;
        case ENOBUFS:
        case ENOMEM: return kNoBuffers;
        case EISCONN: return kIsConnected;
        case ENOTCONN: return kNotConnected;
        case ETIMEDOUT: return kTimedOut;
        case ECONNREFUSED: return kConnectionRefused;
        case EHOSTUNREACH: return kHostUnreachable;
        default: return 10000 + posixError;
    }
}

std::string SocketErrorText(int32_t winsockError) {
    if (winsockError == 0) return {};
    // The errno each code stands for; the first of a pair where two share one.
    static constexpr int kCandidates[] = {EAGAIN,      EINPROGRESS,  EALREADY,     ENOTSOCK,      EMSGSIZE,
                                          EINVAL,      EMFILE,       EADDRINUSE,   EADDRNOTAVAIL, ENETDOWN,
                                          ENETUNREACH, ECONNABORTED, ECONNRESET,   ENOBUFS,       EISCONN,
                                          ENOTCONN,    ETIMEDOUT,    ECONNREFUSED, EHOSTUNREACH};
    int posix = 0;
    for (const int e : kCandidates) {
        if (WinSockErrorOf(e) == winsockError) {
            posix = e;
            break;
        }
    }
    if (posix == 0 && winsockError > 10000 && winsockError < 11000) posix = winsockError - 10000;
    if (winsockError == kHostNotFound) return "host not found";
    if (posix == 0) return "socket error " + std::to_string(winsockError);
    return std::strerror(posix);
}

}  // namespace net
