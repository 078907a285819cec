// The call interface of the secure-socket library "Q7SLI.so": its 13
// entries, bound by name, and the objects they make. The server calls an
// object's methods by position, so each object starts with a pointer to its
// table of methods; the positions below are fixed. The library does the
// cryptography (over OpenSSL); the server only holds the objects.
#pragma once

#include <cstdint>

extern "C" {

// Yields to the scheduler when arg is not 0; answers 0.
using SLProgressRoutine = int32_t (*)(int32_t arg);

struct SLRsaKey;
struct SLRsaKeyMethods {
    void* reserved0;
    int32_t (*isValid)(SLRsaKey* self);                                             // 1
    int32_t (*size)(SLRsaKey* self);                                                // 2: bytes of the modulus
    int32_t (*loadFile)(SLRsaKey* self, const char* path);                          // 3: 0 or -1
    int32_t (*exportPublic)(SLRsaKey* self, uint8_t* out, int32_t* length);         // 4: DER; null out asks the length
    int32_t (*exportPrivate)(SLRsaKey* self, uint8_t* out, int32_t* length);        // 5
    int32_t (*importPrivate)(SLRsaKey* self, const uint8_t* data, int32_t length);  // 6: DER or PEM
    int32_t (*importPublic)(SLRsaKey* self, const uint8_t* data, int32_t length);   // 7
    // 8 to 11: PKCS #1 v1.5 over blocks of size - 11 bytes; out holds
    // ceil(length / (size - 11)) * size bytes. 0, or -1 (*outLength 0).
    int32_t (*encryptPrivate)(SLRsaKey* self, SLProgressRoutine progress, int32_t arg, const uint8_t* data,
                              int32_t length, uint8_t* out, int32_t* outLength);
    int32_t (*encryptPublic)(SLRsaKey* self, SLProgressRoutine progress, int32_t arg, const uint8_t* data,
                             int32_t length, uint8_t* out, int32_t* outLength);
    int32_t (*decryptPrivate)(SLRsaKey* self, SLProgressRoutine progress, int32_t arg, const uint8_t* data,
                              int32_t length, uint8_t* out, int32_t* outLength);
    int32_t (*decryptPublic)(SLRsaKey* self, SLProgressRoutine progress, int32_t arg, const uint8_t* data,
                             int32_t length, uint8_t* out, int32_t* outLength);
};
struct SLRsaKey {
    const SLRsaKeyMethods* methods;
};

struct SLCertificate;
struct SLCertificateMethods {
    void* reserved0;
    int32_t (*isValid)(SLCertificate* self);  // 1
    void* reserved2;
    int32_t (*loadFile)(SLCertificate* self, const char* path);                     // 3
    int32_t (*loadData)(SLCertificate* self, const uint8_t* data, int32_t length);  // 4: PEM or DER
};
struct SLCertificate {
    const SLCertificateMethods* methods;
};

struct SLRequest;
struct SLRequestMethods {
    void* reserved0;
    // 1: code 1 country, 2 state, 3 locality, 4 organisation, 5 unit,
    // 6 common name, 7 e-mail address.
    int32_t (*addEntry)(SLRequest* self, int32_t code, const char* text, int32_t length);
    int32_t (*sign)(SLRequest* self, SLRsaKey* key);                       // 2
    int32_t (*exportPem)(SLRequest* self, uint8_t* out, int32_t* length);  // 3: null out asks the length
};
struct SLRequest {
    const SLRequestMethods* methods;
};

struct SLDigest;
struct SLDigestMethods {
    void* reserved0;
    int32_t (*update)(SLDigest* self, const uint8_t* data, int32_t length);  // 1
    int32_t (*finish)(SLDigest* self, uint8_t* out, int32_t* length);        // 2: at most 64 bytes
};
struct SLDigest {
    const SLDigestMethods* methods;
};

// What a secure-socket call wants before it can go on.
inline constexpr int32_t kSLWantRead = 1;
inline constexpr int32_t kSLWantWrite = 2;
// The would-block word of a secure socket.
inline constexpr int32_t kSLWouldBlock = -3179;

struct SLSocket;
struct SLSocketMethods {
    void* reserved0;
    int32_t (*setDescriptor)(SLSocket* self, int fd);           // 1: the socket takes the descriptor
    int32_t (*initialise)(SLSocket* self, int32_t serverRole);  // 2
    int32_t (*setPeerName)(SLSocket* self, const char* host);   // 3: checked against the certificate
    int32_t (*setTrustFile)(SLSocket* self, const char* path);  // 4: trusted roots (null: the system's)
    int32_t (*setKeyAndCertificate)(SLSocket* self, SLRsaKey* key, SLCertificate* certificate, int32_t kind);  // 5
    int32_t (*handshake)(SLSocket* self, int32_t* want);     // 6: 0 done, 1 under way, -1 failed
    int32_t (*start)(SLSocket* self, int32_t a, int32_t b);  // 7
    int32_t (*send)(SLSocket* self, const uint8_t* data, int32_t length, int32_t* want);  // 8: bytes, or -1
    int32_t (*receive)(SLSocket* self, uint8_t* into, int32_t length, int32_t* want);     // 9: bytes, 0 closed, -1
    int32_t (*shutdown)(SLSocket* self);                                                  // 10
    int32_t (*descriptor)(SLSocket* self);                                                // 11
    int32_t (*protocolVersion)(SLSocket* self);                                           // 12: 0x0303 for TLS 1.2
    int32_t (*lastError)(SLSocket* self, char* text, int32_t size);  // 13: the last failure, no secrets
    int32_t (*isEncrypted)(SLSocket* self);                          // 14: handshake done
    int32_t (*option)(SLSocket* self, int32_t code);                 // 15: 5 = client role
};
struct SLSocket {
    const SLSocketMethods* methods;
};

using SLInitializeEntry = int32_t (*)();
using SLReleaseEntry = void (*)();
using SLCTRSAKeyEntry = SLRsaKey* (*)(int32_t bits);
using SLDTRSAKeyEntry = void (*)(SLRsaKey*);
using SLCTx509CSREntry = SLRequest* (*)();
using SLDTx509CSREntry = void (*)(SLRequest*);
using SLCTDigestEntry = SLDigest* (*)(int32_t kind);  // 1 SHA-256, 2 SHA-512, 3 SHA-1
using SLDTDigestEntry = void (*)(SLDigest*);
using SLCTSSLSocketEntry = SLSocket* (*)();
using SLDTSSLSocketEntry = void (*)(SLSocket*);
using SLCTx509Entry = SLCertificate* (*)(int32_t);
using SLDTx509Entry = void (*)(SLCertificate*);
using SLCTSSLSocketFromSockEntry = SLSocket* (*)(int fd);

}  // extern "C"

// The smallest RSA key the library makes or accepts, in bits.
inline constexpr int32_t kSLMinimumRsaBits = 2048;
