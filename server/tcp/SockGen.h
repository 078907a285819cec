// The component's socket object: a plain socket of the table or a secure
// socket of the security library, a 30,000-byte receive buffer and the
// three read modes (exact count, up to CR LF, whatever arrived). Every
// operation answers at once: 0 done, 1 pending, -1 failed or closed.
#pragma once

#include <netinet/in.h>

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "platform/ssl/SecureLibraryInterface.h"

class SecurityManager;

namespace tcp {

class SendQueue;

inline constexpr int32_t kReceiveBufferSize = 30000;

class SockGen {
public:
    SockGen();
    ~SockGen();
    SockGen(const SockGen&) = delete;
    SockGen& operator=(const SockGen&) = delete;

    // A new socket of the table (type 1 stream with no-delay, 2 datagram,
    // 3 stream without options). 0, or -10001.
    int32_t Open(int32_t type);
    // Takes an accepted socket of the table.
    void Attach(int32_t slot);
    // Turns the plain socket into a secure one of the given role; false
    // when the library makes none. Clients name the peer to verify; a
    // server takes its certificate and key from the files (web listeners)
    // or from the database first.
    bool MakeSecure(SecurityManager* security, bool serverRole, const char* peerName, bool keysFromFiles = true);
    bool Secure() const { return fSecure != nullptr; }
    // True once a secure socket finished its handshake (TLS 1.2 or later).
    bool Encrypted() const;
    void Close();
    // Takes over other's socket and buffered bytes; other is left closed.
    void TakeFrom(SockGen& other);
    bool IsOpen() const { return fSlot > 0 || fSecure; }
    int Descriptor() const;
    int32_t Slot() const { return fSlot; }

    int32_t Listen(uint16_t port, uint32_t bindAddressHostOrder);
    int32_t Connect(const sockaddr_in& to, uint64_t nowTicks);
    void RestartConnectClock() { fConnectStart = 0; }

    int32_t ReadExact(uint8_t* into, int32_t n);
    int32_t ReadAvailable(uint8_t* into, int32_t* n);
    int32_t ReadLine(uint8_t* into, int32_t* n);
    int32_t SendAll(const uint8_t* data, int32_t n);
    // From here on a plain socket's sends are queued for the sender threads
    // (SendWorkers.h); a secure one sends as before.
    void SendThroughWorkers();
    bool SendsThroughWorkers() const { return fQueue != nullptr; }
    void ResetTransfer() {
        fDelivered = 0;
        fSent = 0;
    }
    int32_t Buffered() const { return fBuffered; }
    // Bytes of an exact read under way already delivered.
    int32_t Delivered() const { return fDelivered; }

    // What the socket waits for before its next step can move (net::kWant*).
    uint32_t Wants() const { return fWants; }
    void ClearWants() { fWants = 0; }

    // Whether the descriptor may have bytes to read or room to write: set
    // by the wake set's reports, cleared when a call finds it not ready, so
    // that sockets with nothing to do cost no system call.
    bool readable = true;
    bool writable = true;
    bool refuse = false;
    bool waited = false;
    bool tracking = false;

private:
    // Bytes received into the buffer's free end: >0, 0 closed, -1 not
    // ready, -2 failed.
    int64_t Fill();
    int64_t SendSome(const uint8_t* data, int32_t n);

    int32_t fSlot = -1;
    SLSocket* fSecure = nullptr;
    SecurityManager* fSecurity = nullptr;
    uint32_t fWants = 0;
    int32_t fBuffered = 0;
    int32_t fDelivered = 0;
    int32_t fSent = 0;
    uint64_t fConnectStart = 0;
    bool fConnected = false;
    std::unique_ptr<SendQueue> fQueue;
    std::array<uint8_t, kReceiveBufferSize> fBuffer{};
};

}  // namespace tcp
