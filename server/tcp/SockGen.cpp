// The socket object's reads and sends (see SockGen.h).
#include "server/tcp/SockGen.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "platform/net/NetErrors.h"
#include "platform/net/Sockets.h"
#include "platform/net/WakeSet.h"
#include "server/NetworkCallBlock.h"
#include "server/SecurityLibrary.h"
#include "server/tcp/SendWorkers.h"

namespace tcp {

namespace {

// Compared with a strict greater-than: 1200 ticks after the first attempt a connect may still go
// on, at 1201 it is given up.
constexpr uint64_t kConnectLimitTicks = 1200;

// Whatever is not a write want counts as a read want, so the caller always gets a flag to wait on.
uint32_t WantOf(int32_t sslWant) { return sslWant == kSLWantWrite ? net::kWantWrite : net::kWantRead; }

}  // namespace

SockGen::~SockGen() { Close(); }

// The old socket goes before the new one is made, so a failed Open leaves the object closed.
int32_t SockGen::Open(int32_t type) {
    Close();
    fSlot = net::CreateSocket(type == 2 ? 2 : 1, type == 2 ? net::kProtocolUdp : net::kProtocolTcp);
    if (fSlot < 0) return kNetFailed;
    if (type == 1) net::SetNoDelay(fSlot, true);
    // Close leaves the connect clock alone, so a reused object would otherwise count from its
    // previous attempt.
    fConnectStart = 0;
    fConnected = false;
    return 0;
}

void SockGen::Attach(int32_t slot) {
    Close();
    fSlot = slot;
    // An accepted socket has its peer already; Connect then answers 0 without a call.
    fConnected = true;
}

// The descriptor is handed over as the last step, so each failure before it deletes only the
// secure socket and leaves the plain one open in its slot.
bool SockGen::MakeSecure(SecurityManager* security, bool serverRole, const char* peerName, bool keysFromFiles) {
    if (!security || fSlot <= 0 || fSecure) return false;
    SLSocket* s = security->CreateSSLSocket();
    if (!s) return false;
    if (s->methods->initialise(s, serverRole ? 1 : 0) != 0) {
        security->DeleteSSLSocket(s);
        return false;
    }
    if (serverRole) {
        SLRsaKey* key = keysFromFiles ? security->GetServerPrivateKeyFromFile() : security->GetServerPrivateKey();
        SLCertificate* certificate =
            keysFromFiles ? security->GetServerCertificateFromFile() : security->GetServerCertificate();
        const bool ok = s->methods->setKeyAndCertificate(s, key, certificate, 5) == 0;
        // Both are deleted whether or not the library accepted them, before the result is looked
        // at, so neither exit has to do it.
        security->DeleteRSAKey(key);
        security->DeleteCertificate(certificate);
        if (!ok) {
            char why[256] = {};
            s->methods->lastError(s, why, sizeof why);
            LogSecurityEvent((std::string("secure socket not offered: ") + why).c_str());
            security->DeleteSSLSocket(s);
            return false;
        }
    } else {
        s->methods->option(s, 5);
        s->methods->setPeerName(s, peerName ? peerName : "");
        const std::string& trust = GetSecurityTrustFile();
        s->methods->setTrustFile(s, trust.empty() ? nullptr : trust.c_str());
    }
    // The secure socket owns the descriptor from here on.
    s->methods->setDescriptor(s, net::DetachSocket(fSlot));
    // The table no longer holds the socket; with the slot cleared, Close ends it through the
    // secure socket alone.
    fSlot = -1;
    fSecure = s;
    fSecurity = security;
    return true;
}

// A finished handshake is not enough: at 0x0302 (TLS 1.1) this still answers false.
bool SockGen::Encrypted() const {
    return fSecure && fSecure->methods->isEncrypted(fSecure) && fSecure->methods->protocolVersion(fSecure) >= 0x0303;
}

SockGen::SockGen() = default;

// Does nothing for a secure or closed socket or one that has a queue. If the descriptor can't be
// duplicated, fQueue stays null and SendAll goes on writing directly.
void SockGen::SendThroughWorkers() {
    if (fSecure || fSlot <= 0 || fQueue) return;
    auto queue = std::make_unique<SendQueue>(Descriptor());
    if (queue->Valid()) fQueue = std::move(queue);
}

// Can block the caller for up to 200 ms while the queue drains. A worker still writing holds its
// own reference to the outbox, and with it the duplicate descriptor, so dropping the queue here
// doesn't pull the socket from under it.
void SockGen::Close() {
    if (fQueue) {
        // What was queued goes out before the end of the stream.
        constexpr int32_t kCloseDrainMs = 200;
        fQueue->Drain(kCloseDrainMs);
        fQueue.reset();
    }
    if (fSecure) {
        fSecure->methods->shutdown(fSecure);
        fSecurity->DeleteSSLSocket(fSecure);
        fSecure = nullptr;
    }
    if (fSlot > 0) net::CloseSocket(fSlot);
    fSlot = -1;
    fBuffered = fDelivered = fSent = 0;
    fWants = 0;
    fConnected = false;
    // Both start as true so that the next socket's first read or send really tries; left false, it
    // would answer pending without a system call.
    readable = writable = true;
}

// Received bytes move along, but the progress of a transfer under way (fDelivered, fSent) does
// not: both are 0 here afterwards. Take over between whole transfers, not in the middle of one.
void SockGen::TakeFrom(SockGen& other) {
    Close();
    fSlot = other.fSlot;
    fSecure = other.fSecure;
    fSecurity = other.fSecurity;
    fBuffered = other.fBuffered;
    std::memcpy(fBuffer.data(), other.fBuffer.data(), size_t(other.fBuffered));
    fConnected = other.fConnected;
    fQueue = std::move(other.fQueue);
    // Cleared before other.Close(), which would otherwise close the socket just taken over. Its
    // queue has already been moved out, so nothing is drained either.
    other.fSlot = -1;
    other.fSecure = nullptr;
    other.Close();
}

int SockGen::Descriptor() const {
    if (fSecure) return fSecure->methods->descriptor(fSecure);
    return net::DescriptorOf(fSlot);
}

// Address and port come in host order and are converted here.
int32_t SockGen::Listen(uint16_t port, uint32_t bindAddressHostOrder) {
    if (fSlot <= 0) return kNetLost;
    if (net::BindSocket(fSlot, htonl(bindAddressHostOrder), htons(port)) != 0) return kNetLost;
    // A queue of five drops the connections of a burst of clients (their
    // handshake completes, the server never sees them): the system's maximum.
    if (net::ListenSocket(fSlot, SOMAXCONN) != 0) return kNetLost;
    return 0;
}

// Meant to be called again while it answers 1. The first call starts the clock: begun at tick
// 5000, a call at 6200 still tries, one at 6201 closes the socket and answers 2.
int32_t SockGen::Connect(const sockaddr_in& to, uint64_t nowTicks) {
    if (!IsOpen()) return -1;
    if (fConnected) return 0;
    if (fConnectStart == 0) fConnectStart = nowTicks ? nowTicks : 1;
    if (nowTicks - fConnectStart > kConnectLimitTicks) {
        Close();
        return 2;
    }
    // Only a plain socket can be connected here; one made secure before it was connected gets -1.
    if (fSlot > 0) {
        if (net::ConnectSocket(fSlot, to) == 0) {
            fConnected = true;
            return 0;
        }
        const int32_t e = net::LastSocketError();
        if (e == net::kInProgress || e == net::kAlready || e == net::kWouldBlock || e == net::kInvalid) {
            // A connect under way shows its end by the socket becoming writable.
            fWants = net::kWantWrite;
            return 1;
        }
        return -1;
    }
    return -1;
}

// Leaves fBuffered as it is; the caller adds the count returned. A full buffer answers -2, the
// same as a failure, so callers make room first.
int64_t SockGen::Fill() {
    uint8_t* at = fBuffer.data() + fBuffered;
    const int32_t room = kReceiveBufferSize - fBuffered;
    if (room <= 0) return -2;
    if (!readable) {
        fWants |= net::kWantRead;
        return -1;
    }
    if (fSecure) {
        int32_t want = 0;
        const int32_t n = fSecure->methods->receive(fSecure, at, room, &want);
        if (n > 0) return n;
        if (n == 0) return 0;
        if (want) {
            // A secure read may need to write first, as in a handshake, so the flag cleared
            // follows what the library wants and not the direction of the call.
            fWants |= WantOf(want);
            if (want == kSLWantRead) readable = false;
            if (want == kSLWantWrite) writable = false;
            return -1;
        }
        return -2;
    }
    const int64_t n = net::ReceiveSocket(fSlot, std::span<uint8_t>(at, size_t(room)));
    // A short read emptied the kernel's buffer; the wake set reports more.
    if (n > 0 && n < room) readable = false;
    if (n > 0) return n;
    if (n == 0) return 0;
    if (net::LastSocketError() == net::kWouldBlock) {
        readable = false;
        fWants |= net::kWantRead;
        return -1;
    }
    return -2;
}

// Bytes are handed over as they come and counted in fDelivered, so after a 1 the call must be
// repeated with the same into and n. With n = 10 and 4 buffered, those 4 are copied; if Fill then
// brings 8, round two takes 6, moves the other 2 to the front and answers 0. If it brings 3,
// fDelivered is 7 and the answer is 1. A null into skips the bytes.
int32_t SockGen::ReadExact(uint8_t* into, int32_t n) {
    if (!IsOpen()) return -1;
    const bool hadBytes = fBuffered > 0;
    for (int round = 0; round < 2; ++round) {
        const int32_t needed = n - fDelivered;
        if (fBuffered >= needed) {
            if (into) std::memcpy(into + fDelivered, fBuffer.data(), size_t(needed));
            std::memmove(fBuffer.data(), fBuffer.data() + needed, size_t(fBuffered - needed));
            fBuffered -= needed;
            fDelivered = 0;
            return 0;
        }
        if (fBuffered > 0) {
            if (into) std::memcpy(into + fDelivered, fBuffer.data(), size_t(fBuffered));
            fDelivered += fBuffered;
            fBuffered = 0;
            if (round == 1) return 1;
        }
        const int64_t got = Fill();
        if (got == -1) {
            // Counts as waiting only if the call began with an empty buffer; one that used up
            // buffered bytes made progress.
            if (tracking && !hadBytes) waited = true;
            return 1;
        }
        if (got <= 0) {
            fDelivered = 0;
            return -1;
        }
        fBuffered += int32_t(got);
    }
    return 1;
}

// Nothing there yet is 0 with a count of 0, not 1 as in the other reads. Buffered bytes are given
// out without a receive, and into needs room for kReceiveBufferSize bytes.
int32_t SockGen::ReadAvailable(uint8_t* into, int32_t* n) {
    *n = 0;
    if (!IsOpen()) return -1;
    if (fBuffered == 0) {
        const int64_t got = Fill();
        if (got == -1) {
            if (tracking) waited = true;
            return 0;
        }
        if (got <= 0) return -1;
        fBuffered = int32_t(got);
    }
    std::memcpy(into, fBuffer.data(), size_t(fBuffered));
    *n = fBuffered;
    fBuffered = 0;
    return 0;
}

// The unfinished line is kept in into, with fDelivered as its length, so the same buffer of
// kReceiveBufferSize bytes must be passed until the line ends. The count includes CR LF.
int32_t SockGen::ReadLine(uint8_t* into, int32_t* n) {
    *n = 0;
    if (!IsOpen()) return -1;
    const bool hadBytes = fBuffered > 0;
    for (int round = 0; round < 2; ++round) {
        int32_t used = 0;
        while (used < fBuffered) {
            // A line that fills all 30,000 bytes without CR LF fails when one more byte comes.
            if (fDelivered >= kReceiveBufferSize) {
                *n = kReceiveBufferSize;
                fDelivered = 0;
                return -1;
            }
            into[fDelivered++] = fBuffer[size_t(used++)];
            // Looks at into and not at the receive buffer, so a CR LF split between two receives
            // is found: "GET\r" and then "\nX" gives a line of 5 bytes and leaves "X" buffered.
            if (fDelivered >= 2 && into[fDelivered - 2] == '\r' && into[fDelivered - 1] == '\n') {
                std::memmove(fBuffer.data(), fBuffer.data() + used, size_t(fBuffered - used));
                fBuffered -= used;
                *n = fDelivered;
                fDelivered = 0;
                return 0;
            }
        }
        fBuffered = 0;
        if (round == 1) return 1;
        const int64_t got = Fill();
        if (got == -1) {
            if (tracking && !hadBytes) waited = true;
            return 1;
        }
        if (got <= 0) {
            fDelivered = 0;
            return -1;
        }
        fBuffered = int32_t(got);
    }
    return 1;
}

int64_t SockGen::SendSome(const uint8_t* data, int32_t n) {
    if (!writable) {
        fWants |= net::kWantWrite;
        return -1;
    }
    if (fSecure) {
        int32_t want = 0;
        const int32_t sent = fSecure->methods->send(fSecure, data, n, &want);
        if (sent >= 0) return sent;
        if (want) {
            fWants |= WantOf(want);
            if (want == kSLWantRead) readable = false;
            if (want == kSLWantWrite) writable = false;
            return -1;
        }
        return -2;
    }
    const int64_t sent = net::SendSocket(fSlot, std::span<const uint8_t>(data, size_t(n)));
    if (sent >= 0) return sent;
    if (net::LastSocketError() == net::kWouldBlock) {
        writable = false;
        fWants |= net::kWantWrite;
        return -1;
    }
    // Too large a block for the system's buffers is tried once more with its first 1,000,000
    // bytes. That size fails the test here, so the call nests only once; SendAll's loop sends the
    // rest.
    if (net::LastSocketError() == net::kNoBuffers && n > 1000000) return SendSome(data, 1000000);
    return -2;
}

// After a 1 from a direct send, repeat the call with the same data and n: of 5000 bytes with 3000
// sent, the next call starts at data + 3000.
int32_t SockGen::SendAll(const uint8_t* data, int32_t n) {
    if (!IsOpen()) return -1;
    if (fQueue) {
        fSent = 0;
        // The queue copies the whole block or, answering 1, takes none of it, so there is no
        // offset to keep. A 0 means queued, not written; a failed write shows as -1 from a later
        // send.
        return fQueue->Send(data, n);
    }
    bool moved = false;
    while (fSent < n) {
        const int64_t sent = SendSome(data + fSent, n - fSent);
        if (sent == -1) {
            // Only a call that moved nothing counts as waiting.
            if (tracking && !moved) waited = true;
            return 1;
        }
        moved = moved || sent > 0;
        if (sent < 0) {
            fSent = 0;
            return -1;
        }
        fSent += int32_t(sent);
    }
    fSent = 0;
    return 0;
}

}  // namespace tcp
