// The errno to WinSock mapping.
#include "platform/net/NetErrors.h"

#include <cerrno>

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

}  // namespace net
