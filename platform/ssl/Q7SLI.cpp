// The secure-socket library "Q7SLI.so": RSA keys, certificates, signing
// requests, digests and TLS sockets over OpenSSL, behind the 13 entries and
// the method tables of SecureLibraryInterface.h. Built as a module of its
// own and loaded by the server at start-up from the extensions folder.
//
// Safe forms throughout: TLS 1.2 or later, outgoing connections verify the
// chain and the host name, RSA keys have at least 2,048 bits, a private-key
// file that others may read is refused, and no key material is ever put in
// an error text.
#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/ssl/SecureLibraryInterface.h"

// Implements a C-style plug-in interface over OpenSSL: exported functions create and release
// objects, and each object starts with a pointer to a table of functions that do its work. The
// caller sees just that leading base, and the functions cast it back to the full struct. Keys and
// certificates are loaded into their own objects and then handed to a request for signing or to a
// socket for its TLS context. A socket goes from descriptor and settings through context and
// session to the handshake, which the first send or receive starts if the caller has not. Failures
// come back as negative numbers, and sockets also keep a text for the last one.
#define Q7SLI_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Keys ----------------------------------------------------------------------

struct RsaKey {
    // Must stay the first member: KeyOf turns a pointer to the base into a pointer to the whole
    // object by a plain cast.
    SLRsaKey base;
    EVP_PKEY* key = nullptr;
    bool hasPrivate = false;
};

RsaKey* KeyOf(SLRsaKey* self) { return reinterpret_cast<RsaKey*>(self); }

// Takes over the caller's reference to `key` and frees the one held before. A null key empties the
// object, which is how SLDTRSAKey cleans up.
void SetKey(RsaKey* k, EVP_PKEY* key, bool hasPrivate) {
    if (k->key) EVP_PKEY_free(k->key);
    k->key = key;
    k->hasPrivate = hasPrivate;
}

// Keys of servers and all new encryption need 2,048 bits; older, shorter
// keys are still taken for decrypting what was stored with them.
constexpr int kOldestRsaBits = 512;

bool AcceptableKey(EVP_PKEY* key, int minimumBits = kSLMinimumRsaBits) {
    // Also answers false for null, so callers can pass a failed parse straight in; freeing a null
    // key afterwards does nothing.
    return key && EVP_PKEY_base_id(key) == EVP_PKEY_RSA && EVP_PKEY_bits(key) >= minimumBits;
}

int32_t KeyIsValid(SLRsaKey* self) { return KeyOf(self)->key ? 1 : 0; }

// The modulus length in bytes, 256 for a 2048-bit key, which is also the size of one encrypted
// block; 0 without a key.
int32_t KeySize(SLRsaKey* self) { return KeyOf(self)->key ? EVP_PKEY_get_size(KeyOf(self)->key) : 0; }

// A private-key file must be a regular file that only its owner (and
// group) may read.
bool PrivateFileIsGuarded(const char* path) {
    struct stat st {};
    if (!path || stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    // Mode 0640 passes and 0644 is refused. stat follows symbolic links, so the target's mode is
    // the one that counts.
    return (st.st_mode & (S_IROTH | S_IWOTH)) == 0;
}

int32_t KeyLoadFile(SLRsaKey* self, const char* path) {
    if (!PrivateFileIsGuarded(path)) return -1;
    FILE* f = std::fopen(path, "rb");
    if (!f) return -1;
    EVP_PKEY* key = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
    std::fclose(f);
    // A key loaded from a file must meet the full minimum, unlike imported ones, which may be as
    // short as kOldestRsaBits. The object keeps its earlier key when the new one is refused.
    if (!AcceptableKey(key)) {
        EVP_PKEY_free(key);
        return -1;
    }
    SetKey(KeyOf(self), key, true);
    return 0;
}

// Meant for two calls: with `out` null, *length receives the size needed; with a buffer, *length
// gives its capacity and then receives the bytes written. A buffer that is too small gives -1 and
// leaves *length alone.
int32_t ExportDer(EVP_PKEY* key, bool privatePart, uint8_t* out, int32_t* length) {
    if (!key || !length) return -1;
    const int n = privatePart ? i2d_PrivateKey(key, nullptr) : i2d_PUBKEY(key, nullptr);
    if (n <= 0) return -1;
    if (!out) {
        *length = n;
        return 0;
    }
    if (*length < n) return -1;
    // The i2d functions advance the pointer they are given, so they get a copy.
    uint8_t* p = out;
    const int written = privatePart ? i2d_PrivateKey(key, &p) : i2d_PUBKEY(key, &p);
    *length = written > 0 ? written : 0;
    return written > 0 ? 0 : -1;
}

int32_t KeyExportPublic(SLRsaKey* self, uint8_t* out, int32_t* length) {
    return ExportDer(KeyOf(self)->key, false, out, length);
}

int32_t KeyExportPrivate(SLRsaKey* self, uint8_t* out, int32_t* length) {
    // ExportDer does not know whether the private half is present, so the check has to be made
    // here.
    if (!KeyOf(self)->hasPrivate) return -1;
    return ExportDer(KeyOf(self)->key, true, out, length);
}

int32_t KeyImportPrivate(SLRsaKey* self, const uint8_t* data, int32_t length) {
    if (!data || length <= 0) return -1;
    const uint8_t* p = data;
    // DER is tried first, then PEM from the start of the same data. The parser may move p, which
    // is why the PEM attempt goes back to `data`.
    EVP_PKEY* key = d2i_AutoPrivateKey(nullptr, &p, length);
    if (!key) {
        BIO* bio = BIO_new_mem_buf(data, length);
        key = bio ? PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr) : nullptr;
        BIO_free(bio);
    }
    // The failed DER attempt leaves entries in the thread's OpenSSL error queue. SSL_get_error
    // looks at that queue, so leftovers could make a later socket call on this thread seem to have
    // failed.
    ERR_clear_error();
    if (!AcceptableKey(key, kOldestRsaBits)) {
        EVP_PKEY_free(key);
        return -1;
    }
    SetKey(KeyOf(self), key, true);
    return 0;
}

int32_t KeyImportPublic(SLRsaKey* self, const uint8_t* data, int32_t length) {
    if (!data || length <= 0) return -1;
    const uint8_t* p = data;
    EVP_PKEY* key = d2i_PUBKEY(nullptr, &p, length);
    if (!key) {
        BIO* bio = BIO_new_mem_buf(data, length);
        key = bio ? PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr) : nullptr;
        BIO_free(bio);
    }
    ERR_clear_error();
    if (!AcceptableKey(key, kOldestRsaBits)) {
        EVP_PKEY_free(key);
        return -1;
    }
    // Replaces any private key held before; from then on signing, decrypting and private export
    // are refused.
    SetKey(KeyOf(self), key, false);
    return 0;
}

enum class RsaOperation { kSign, kEncrypt, kDecrypt, kRecover };

// One block of PKCS #1 v1.5: sign (private "encrypt"), encrypt (public),
// decrypt (private), recover (public "decrypt").
bool RsaBlock(EVP_PKEY* key, RsaOperation op, const uint8_t* in, size_t inLength, uint8_t* out, size_t* outLength) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
    if (!ctx) return false;
    bool ok = false;
    switch (op) {
        case RsaOperation::kSign: ok = EVP_PKEY_sign_init(ctx) > 0; break;
        case RsaOperation::kEncrypt: ok = EVP_PKEY_encrypt_init(ctx) > 0; break;
        case RsaOperation::kDecrypt: ok = EVP_PKEY_decrypt_init(ctx) > 0; break;
        case RsaOperation::kRecover: ok = EVP_PKEY_verify_recover_init(ctx) > 0; break;
    }
    // The padding can be set only after an init call has fixed the operation, so the order of the
    // two steps matters.
    ok = ok && EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) > 0;
    if (ok) {
        switch (op) {
            case RsaOperation::kSign: ok = EVP_PKEY_sign(ctx, out, outLength, in, inLength) > 0; break;
            case RsaOperation::kEncrypt: ok = EVP_PKEY_encrypt(ctx, out, outLength, in, inLength) > 0; break;
            case RsaOperation::kDecrypt: ok = EVP_PKEY_decrypt(ctx, out, outLength, in, inLength) > 0; break;
            case RsaOperation::kRecover: ok = EVP_PKEY_verify_recover(ctx, out, outLength, in, inLength) > 0; break;
        }
    }
    EVP_PKEY_CTX_free(ctx);
    ERR_clear_error();
    return ok;
}

// Cuts the input into blocks, runs each through RsaBlock and joins the results. *outLength stays 0
// unless every block succeeds, although `out` may already hold the earlier ones. With a 2048-bit
// key, 500 bytes to encrypt make blocks of 245, 245 and 10 bytes and give 768 bytes of output.
int32_t RsaBlocks(RsaKey* k, RsaOperation op, SLProgressRoutine progress, int32_t arg, const uint8_t* data,
                  int32_t length, uint8_t* out, int32_t* outLength) {
    if (!outLength) return -1;
    *outLength = 0;
    // Encrypting and recovering use the public half, which a private key also contains, so they
    // work with either kind of key.
    const bool needsPrivate = op == RsaOperation::kSign || op == RsaOperation::kDecrypt;
    if (!k->key || (needsPrivate && !k->hasPrivate) || !data || length <= 0 || !out) return -1;
    const size_t size = size_t(EVP_PKEY_get_size(k->key));
    const bool forward = op == RsaOperation::kSign || op == RsaOperation::kEncrypt;
    // Short keys pass the import for the sake of old data, but nothing new may be signed or
    // encrypted with them.
    if (forward && !AcceptableKey(k->key)) return -1;
    // PKCS #1 v1.5 padding takes at least 11 bytes of a block, which leaves 245 of 256 for data.
    const size_t inBlock = forward ? size - 11 : size;
    // Signed or encrypted input consists of whole blocks, so any remainder means that it was cut
    // or belongs to a key of another size.
    if (!forward && size_t(length) % size != 0) return -1;
    size_t written = 0;
    std::vector<uint8_t> block(size);
    for (size_t at = 0; at < size_t(length); at += inBlock) {
        const size_t n = std::min(inBlock, size_t(length) - at);
        // Goes in as the capacity of the scratch block and comes back as the length produced, so
        // it must be reset for each block.
        size_t produced = size;
        if (!RsaBlock(k->key, op, data + at, n, block.data(), &produced)) return -1;
        std::memcpy(out + written, block.data(), produced);
        written += produced;
        if (progress) progress(arg);
    }
    OPENSSL_cleanse(block.data(), block.size());
    *outLength = int32_t(written);
    return 0;
}

int32_t KeyEncryptPrivate(SLRsaKey* self, SLProgressRoutine p, int32_t a, const uint8_t* d, int32_t n, uint8_t* o,
                          int32_t* on) {
    // No digest is set on the context, so the data itself is padded and signed; KeyDecryptPublic
    // gets it back with the public key.
    return RsaBlocks(KeyOf(self), RsaOperation::kSign, p, a, d, n, o, on);
}
int32_t KeyEncryptPublic(SLRsaKey* self, SLProgressRoutine p, int32_t a, const uint8_t* d, int32_t n, uint8_t* o,
                         int32_t* on) {
    return RsaBlocks(KeyOf(self), RsaOperation::kEncrypt, p, a, d, n, o, on);
}
int32_t KeyDecryptPrivate(SLRsaKey* self, SLProgressRoutine p, int32_t a, const uint8_t* d, int32_t n, uint8_t* o,
                          int32_t* on) {
    return RsaBlocks(KeyOf(self), RsaOperation::kDecrypt, p, a, d, n, o, on);
}
int32_t KeyDecryptPublic(SLRsaKey* self, SLProgressRoutine p, int32_t a, const uint8_t* d, int32_t n, uint8_t* o,
                         int32_t* on) {
    return RsaBlocks(KeyOf(self), RsaOperation::kRecover, p, a, d, n, o, on);
}

// The slots are filled by position and must follow the order of the struct's declaration. Several
// neighbours, such as the two exports, share a signature, so the compiler would not notice a swap.
const SLRsaKeyMethods kKeyMethods = {
    nullptr,           &KeyIsValid,      &KeySize,           &KeyLoadFile,      &KeyExportPublic,   &KeyExportPrivate,
    &KeyImportPrivate, &KeyImportPublic, &KeyEncryptPrivate, &KeyEncryptPublic, &KeyDecryptPrivate, &KeyDecryptPublic};

// Certificates --------------------------------------------------------------

struct Certificate {
    SLCertificate base;
    X509* x509 = nullptr;
};

Certificate* CertOf(SLCertificate* self) { return reinterpret_cast<Certificate*>(self); }

void SetCert(Certificate* c, X509* x) {
    if (c->x509) X509_free(c->x509);
    c->x509 = x;
}

int32_t CertIsValid(SLCertificate* self) { return CertOf(self)->x509 ? 1 : 0; }

int32_t CertLoadFile(SLCertificate* self, const char* path) {
    FILE* f = path ? std::fopen(path, "rb") : nullptr;
    if (!f) return -1;
    X509* x = PEM_read_X509(f, nullptr, nullptr, nullptr);
    std::fclose(f);
    ERR_clear_error();
    // SetCert is reached only with a parsed certificate, so a failed load keeps the previous one.
    if (!x) return -1;
    SetCert(CertOf(self), x);
    return 0;
}

int32_t CertLoadData(SLCertificate* self, const uint8_t* data, int32_t length) {
    if (!data || length <= 0) return -1;
    BIO* bio = BIO_new_mem_buf(data, length);
    X509* x = bio ? PEM_read_bio_X509(bio, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(bio);
    // Here PEM comes first and DER second; both start from the same bytes.
    if (!x) {
        const uint8_t* p = data;
        x = d2i_X509(nullptr, &p, length);
    }
    ERR_clear_error();
    if (!x) return -1;
    SetCert(CertOf(self), x);
    return 0;
}

const SLCertificateMethods kCertMethods = {nullptr, &CertIsValid, nullptr, &CertLoadFile, &CertLoadData};

// Certificate requests ------------------------------------------------------

struct Request {
    SLRequest base;
    X509_REQ* req = nullptr;
    X509_NAME* name = nullptr;
    // Lets ReqExport refuse a request that has no signature yet; a failed ReqSign sets it back to
    // false.
    bool signedOnce = false;
};

Request* ReqOf(SLRequest* self) { return reinterpret_cast<Request*>(self); }

int32_t ReqAddEntry(SLRequest* self, int32_t code, const char* text, int32_t length) {
    static const char* const kFields[] = {nullptr, "C", "ST", "L", "O", "OU", "CN", "emailAddress"};
    // The code indexes kFields, whose entry 0 is null, so the range check must come before the
    // lookup. Code 6, for instance, adds a "CN" entry.
    if (code < 1 || code > 7 || !text || length <= 0 || length > 80) return -1;
    const int ok = X509_NAME_add_entry_by_txt(ReqOf(self)->name, kFields[code], MBSTRING_UTF8,
                                              reinterpret_cast<const unsigned char*>(text), length, -1, 0);
    ERR_clear_error();
    return ok == 1 ? 0 : -1;
}

int32_t ReqSign(SLRequest* self, SLRsaKey* keyObject) {
    Request* r = ReqOf(self);
    RsaKey* k = keyObject ? KeyOf(keyObject) : nullptr;
    if (!k || !k->key || !k->hasPrivate) return -1;
    // The request receives a copy of the collected name, so entries added after signing appear
    // only once ReqSign runs again. The signature comes last because it covers the version,
    // subject and public key set before it.
    const bool ok = X509_REQ_set_version(r->req, 0) == 1 && X509_REQ_set_subject_name(r->req, r->name) == 1 &&
                    X509_REQ_set_pubkey(r->req, k->key) == 1 && X509_REQ_sign(r->req, k->key, EVP_sha256()) > 0;
    ERR_clear_error();
    r->signedOnce = ok;
    return ok ? 0 : -1;
}

int32_t ReqExport(SLRequest* self, uint8_t* out, int32_t* length) {
    Request* r = ReqOf(self);
    if (!r->signedOnce || !length) return -1;
    BIO* bio = BIO_new(BIO_s_mem());
    if (!bio || PEM_write_bio_X509_REQ(bio, r->req) != 1) {
        BIO_free(bio);
        return -1;
    }
    char* data = nullptr;
    // The pointer leads into the BIO's own buffer and is valid only until BIO_free, so the bytes
    // are copied out first. The PEM text is delivered without a closing NUL.
    const long n = BIO_get_mem_data(bio, &data);
    int32_t answer = -1;
    if (!out) {
        *length = int32_t(n);
        answer = 0;
    } else if (n <= *length) {
        std::memcpy(out, data, size_t(n));
        *length = int32_t(n);
        answer = 0;
    }
    BIO_free(bio);
    return answer;
}

const SLRequestMethods kReqMethods = {nullptr, &ReqAddEntry, &ReqSign, &ReqExport};

// Digests -------------------------------------------------------------------

struct Digest {
    SLDigest base;
    EVP_MD_CTX* ctx = nullptr;
};

int32_t DigestUpdate(SLDigest* self, const uint8_t* data, int32_t length) {
    Digest* d = reinterpret_cast<Digest*>(self);
    // Null data is accepted with length 0, so an empty piece leaves the digest unchanged.
    if (length < 0 || (!data && length > 0)) return -1;
    return EVP_DigestUpdate(d->ctx, data, size_t(length)) == 1 ? 0 : -1;
}

int32_t DigestFinish(SLDigest* self, uint8_t* out, int32_t* length) {
    Digest* d = reinterpret_cast<Digest*>(self);
    unsigned int n = 0;
    // The digest goes into a buffer large enough for any algorithm first, so the caller's memory
    // is written only when its length suffices.
    uint8_t buffer[EVP_MAX_MD_SIZE];
    if (!out || !length || EVP_DigestFinal_ex(d->ctx, buffer, &n) != 1 || int32_t(n) > *length) return -1;
    std::memcpy(out, buffer, n);
    *length = int32_t(n);
    return 0;
}

const SLDigestMethods kDigestMethods = {nullptr, &DigestUpdate, &DigestFinish};

// Secure sockets ------------------------------------------------------------

struct Socket {
    SLSocket base;
    // Owned by the object once set: SLDTSSLSocket closes it. -1 means that there is none.
    int fd = -1;
    bool server = true;
    bool handshaken = false;
    SSL_CTX* ctx = nullptr;
    SSL* ssl = nullptr;
    std::string peerName;
    std::string trustFile;
    std::string lastError;
};

Socket* SockOf(SLSocket* self) { return reinterpret_cast<Socket*>(self); }

void RecordError(Socket* s, const char* what) {
    // The queue's texts name the failing check, never key material.
    char detail[256] = {};
    // Takes the oldest entry of the queue, usually the root cause, and drops the rest. The text
    // reads "what: detail", or just "what" when the queue is empty.
    const unsigned long code = ERR_get_error();
    if (code) ERR_error_string_n(code, detail, sizeof detail);
    s->lastError = std::string(what) + (code ? ": " : "") + detail;
    ERR_clear_error();
}

int32_t SockSetDescriptor(SLSocket* self, int fd) {
    // Set this before the session is made: MakeSession hands the descriptor to OpenSSL once, and
    // an existing session does not follow a later change.
    SockOf(self)->fd = fd;
    return 0;
}

int32_t SockInitialise(SLSocket* self, int32_t serverRole) {
    Socket* s = SockOf(self);
    // The first call fixes the role; once a context exists, further calls succeed without changing
    // anything.
    if (s->ctx) return 0;
    s->server = serverRole != 0;
    s->ctx = SSL_CTX_new(s->server ? TLS_server_method() : TLS_client_method());
    if (!s->ctx) return RecordError(s, "no context"), -1;
    SSL_CTX_set_min_proto_version(s->ctx, TLS1_2_VERSION);
    SSL_CTX_set_options(s->ctx, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION);
    // These modes suit non-blocking use: a repeated write may pass the same data at another
    // address, and a write may return after sending only part of it.
    SSL_CTX_set_mode(s->ctx, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER | SSL_MODE_ENABLE_PARTIAL_WRITE);
    return 0;
}

int32_t SockSetPeerName(SLSocket* self, const char* host) {
    SockOf(self)->peerName = host ? host : "";
    return 0;
}

int32_t SockSetTrustFile(SLSocket* self, const char* path) {
    SockOf(self)->trustFile = path ? path : "";
    return 0;
}

int32_t SockSetKeyAndCertificate(SLSocket* self, SLRsaKey* key, SLCertificate* certificate, int32_t) {
    Socket* s = SockOf(self);
    // Without a context this call creates one for the server role, so a client that presents a
    // certificate must be initialised as a client first.
    if (!s->ctx && SockInitialise(self, 1) != 0) return -1;
    RsaKey* k = key ? KeyOf(key) : nullptr;
    Certificate* c = certificate ? CertOf(certificate) : nullptr;
    if (!k || !k->key || !k->hasPrivate || !c || !c->x509) return s->lastError = "no key or certificate", -1;
    // The context takes its own references, so the caller may release both objects afterwards. A
    // session copies these settings when it is made, so this has to happen before SockStart or the
    // handshake.
    if (SSL_CTX_use_certificate(s->ctx, c->x509) != 1 || SSL_CTX_use_PrivateKey(s->ctx, k->key) != 1 ||
        SSL_CTX_check_private_key(s->ctx) != 1) {
        return RecordError(s, "key and certificate refused"), -1;
    }
    return 0;
}

bool MakeSession(Socket* s) {
    if (s->ssl) return true;
    if (!s->ctx && SockInitialise(&s->base, s->server ? 1 : 0) != 0) return false;
    if (!s->server) {
        // Verification is configured on the context before SSL_new, because the new session
        // inherits it from there.
        SSL_CTX_set_verify(s->ctx, SSL_VERIFY_PEER, nullptr);
        const bool roots = s->trustFile.empty()
                               ? SSL_CTX_set_default_verify_paths(s->ctx) == 1
                               : SSL_CTX_load_verify_locations(s->ctx, s->trustFile.c_str(), nullptr) == 1;
        if (!roots) return RecordError(s, "no trusted roots"), false;
        // Without a name the chain could still be verified, but not that the certificate belongs
        // to the intended host, so the connection is refused.
        if (s->peerName.empty()) return s->lastError = "no peer name to verify", false;
    }
    s->ssl = SSL_new(s->ctx);
    if (!s->ssl || SSL_set_fd(s->ssl, s->fd) != 1) return RecordError(s, "no session"), false;
    if (!s->server) {
        // An address is checked against the certificate's IP entries, a
        // name against its DNS entries (and sent as the server name).
        in6_addr probe{};
        // The parsed address is thrown away; only the success matters. An in6_addr has room for
        // both families.
        const bool isAddress = inet_pton(AF_INET, s->peerName.c_str(), &probe) == 1 ||
                               inet_pton(AF_INET6, s->peerName.c_str(), &probe) == 1;
        if (isAddress) {
            if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(s->ssl), s->peerName.c_str()) != 1)
                return RecordError(s, "bad peer address"), false;
        } else {
            // A wildcard must stand for a whole label: "*.host" may match, "f*.host" may not.
            SSL_set_hostflags(s->ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
            if (SSL_set1_host(s->ssl, s->peerName.c_str()) != 1) return RecordError(s, "bad peer name"), false;
            SSL_set_tlsext_host_name(s->ssl, s->peerName.c_str());
        }
        SSL_set_connect_state(s->ssl);
    } else {
        SSL_set_accept_state(s->ssl);
    }
    return true;
}

// 1 with *want set while the call must wait, -1 on failure.
int32_t Pending(Socket* s, int result, int32_t* want, const char* what) {
    // SSL_get_error needs the result of the call just made on this thread and the error queue as
    // that call left it, so nothing may come between them.
    const int error = SSL_get_error(s->ssl, result);
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
        // The direction need not match the operation: a read may have to wait until the socket can
        // be written, and the reverse. Callers must poll for what *want says.
        if (want) *want = error == SSL_ERROR_WANT_READ ? kSLWantRead : kSLWantWrite;
        ERR_clear_error();
        return 1;
    }
    // The peer ended the TLS stream in an orderly way. SockReceive passes this 0 on as the end of
    // data; the other callers answer -1.
    if (error == SSL_ERROR_ZERO_RETURN) return 0;
    RecordError(s, what);
    return -1;
}

// Answers 0 when finished, also on repeated calls, 1 when the caller must wait as *want says and
// then call again, and -1 on failure.
int32_t SockHandshake(SLSocket* self, int32_t* want) {
    Socket* s = SockOf(self);
    if (want) *want = 0;
    if (s->handshaken) return 0;
    if (!MakeSession(s)) return -1;
    const int r = SSL_do_handshake(s->ssl);
    if (r == 1) {
        s->handshaken = true;
        return 0;
    }
    const int32_t p = Pending(s, r, want, "handshake failed");
    return p == 1 ? 1 : -1;
}

// Prepares the session without any traffic; the handshake follows with SockHandshake or the first
// send or receive.
int32_t SockStart(SLSocket* self, int32_t, int32_t) { return MakeSession(SockOf(self)) ? 0 : -1; }

int32_t SockSend(SLSocket* self, const uint8_t* data, int32_t length, int32_t* want) {
    Socket* s = SockOf(self);
    if (want) *want = 0;
    if (!s->handshaken) {
        const int32_t h = SockHandshake(self, want);
        // A handshake that must wait also answers -1 here. The caller tells it from a failure by
        // *want, and the old error text is cleared so that it is not mistaken for a new one.
        if (h != 0) return h == 1 ? (s->lastError.clear(), -1) : -1;
    }
    // Checked after the handshake, so a send of length 0 can be used to drive it. SSL_write is not
    // called with 0 bytes, for which its behaviour is undefined.
    if (length <= 0) return 0;
    const int r = SSL_write(s->ssl, data, length);
    // May be less than `length`, since partial writes are enabled; the caller sends the rest.
    if (r > 0) return r;
    Pending(s, r, want, "send failed");
    return -1;
}

int32_t SockReceive(SLSocket* self, uint8_t* into, int32_t length, int32_t* want) {
    Socket* s = SockOf(self);
    if (want) *want = 0;
    if (!s->handshaken) {
        const int32_t h = SockHandshake(self, want);
        if (h != 0) return -1;
    }
    const int r = SSL_read(s->ssl, into, length);
    if (r > 0) return r;
    // 0 means that the peer closed the stream; -1 is either a wait, with *want set, or an error.
    return Pending(s, r, want, "receive failed") == 0 ? 0 : -1;
}

int32_t SockShutdown(SLSocket* self) {
    Socket* s = SockOf(self);
    // Sends the closing notice but does not wait for the peer's, and the descriptor stays open.
    // Before the handshake is complete there is nothing to announce.
    if (s->ssl && s->handshaken) SSL_shutdown(s->ssl);
    ERR_clear_error();
    return 0;
}

int32_t SockDescriptor(SLSocket* self) { return SockOf(self)->fd; }

int32_t SockProtocolVersion(SLSocket* self) {
    Socket* s = SockOf(self);
    return s->ssl && s->handshaken ? SSL_version(s->ssl) : 0;
}

int32_t SockLastError(SLSocket* self, char* text, int32_t size) {
    Socket* s = SockOf(self);
    // The answer is the full length of the text, even when it is cut. A text of 30 characters with
    // size 16 copies 15 and a NUL and returns 30, so a call without a buffer tells how much room
    // is needed.
    if (!text || size <= 0) return int32_t(s->lastError.size());
    std::snprintf(text, size_t(size), "%s", s->lastError.c_str());
    return int32_t(s->lastError.size());
}

int32_t SockIsEncrypted(SLSocket* self) { return SockOf(self)->handshaken ? 1 : 0; }

int32_t SockOption(SLSocket* self, int32_t code) {
    // Selects the client role for the case where MakeSession creates the context itself. Other
    // codes are accepted and have no effect.
    if (code == 5) SockOf(self)->server = false;
    return 0;
}

const SLSocketMethods kSockMethods = {nullptr,
                                      &SockSetDescriptor,
                                      &SockInitialise,
                                      &SockSetPeerName,
                                      &SockSetTrustFile,
                                      &SockSetKeyAndCertificate,
                                      &SockHandshake,
                                      &SockStart,
                                      &SockSend,
                                      &SockReceive,
                                      &SockShutdown,
                                      &SockDescriptor,
                                      &SockProtocolVersion,
                                      &SockLastError,
                                      &SockIsEncrypted,
                                      &SockOption};

}  // namespace

// Entries -------------------------------------------------------------------

Q7SLI_EXPORT int32_t SLInitialize() {
    OPENSSL_init_ssl(0, nullptr);
    return 0;
}

Q7SLI_EXPORT void SLRelease() {}

Q7SLI_EXPORT SLRsaKey* SLCTRSAKey(int32_t bits) {
    auto* k = new RsaKey{};
    k->base.methods = &kKeyMethods;
    // 0 gives an empty object, to be filled by a load or an import.
    if (bits != 0) {
        // Short keys are made at the smallest safe size instead.
        EVP_PKEY* key = EVP_RSA_gen(unsigned(bits < kSLMinimumRsaBits ? kSLMinimumRsaBits : bits));
        ERR_clear_error();
        // When generation fails, the caller still gets an object, but an empty one; KeyIsValid
        // tells the difference.
        if (key) SetKey(k, key, true);
    }
    return &k->base;
}

Q7SLI_EXPORT void SLDTRSAKey(SLRsaKey* key) {
    if (!key) return;
    RsaKey* k = KeyOf(key);
    SetKey(k, nullptr, false);
    delete k;
}

Q7SLI_EXPORT SLRequest* SLCTx509CSR() {
    auto* r = new Request{};
    r->base.methods = &kReqMethods;
    r->req = X509_REQ_new();
    r->name = X509_NAME_new();
    return &r->base;
}

Q7SLI_EXPORT void SLDTx509CSR(SLRequest* request) {
    if (!request) return;
    Request* r = ReqOf(request);
    X509_REQ_free(r->req);
    X509_NAME_free(r->name);
    delete r;
}

Q7SLI_EXPORT SLDigest* SLCTDigest(int32_t kind) {
    // 2 selects SHA-512 and 3 SHA-1; any other kind, unknown ones included, gives SHA-256.
    const EVP_MD* md = kind == 2 ? EVP_sha512() : kind == 3 ? EVP_sha1() : EVP_sha256();
    auto* d = new Digest{};
    d->base.methods = &kDigestMethods;
    d->ctx = EVP_MD_CTX_new();
    if (!d->ctx || EVP_DigestInit_ex(d->ctx, md, nullptr) != 1) {
        // Unlike the other constructors this one answers null on failure, having released
        // everything itself.
        EVP_MD_CTX_free(d->ctx);
        delete d;
        return nullptr;
    }
    return &d->base;
}

#ifndef Q7SLI_LACK_DIGEST_RELEASE  // the loader's tests build a copy without this entry
Q7SLI_EXPORT void SLDTDigest(SLDigest* digest) {
    if (!digest) return;
    auto* d = reinterpret_cast<Digest*>(digest);
    EVP_MD_CTX_free(d->ctx);
    delete d;
}
#endif

Q7SLI_EXPORT SLSocket* SLCTSSLSocket() {
    auto* s = new Socket{};
    s->base.methods = &kSockMethods;
    return &s->base;
}

Q7SLI_EXPORT SLSocket* SLCTSSLSocketFromSock(int fd) {
    SLSocket* s = SLCTSSLSocket();
    // The descriptor now belongs to the object and is closed with it, so the caller must not close
    // it as well.
    SockOf(s)->fd = fd;
    return s;
}

Q7SLI_EXPORT void SLDTSSLSocket(SLSocket* socket) {
    if (!socket) return;
    Socket* s = SockOf(socket);
    // SSL_free neither sends a closing notice nor closes the descriptor, which SSL_set_fd leaves
    // to its owner. Call SockShutdown first for an orderly end; the descriptor is closed
    // separately below.
    if (s->ssl) SSL_free(s->ssl);
    if (s->ctx) SSL_CTX_free(s->ctx);
    if (s->fd >= 0) close(s->fd);
    delete s;
}

Q7SLI_EXPORT SLCertificate* SLCTx509(int32_t) {
    auto* c = new Certificate{};
    c->base.methods = &kCertMethods;
    return &c->base;
}

Q7SLI_EXPORT void SLDTx509(SLCertificate* certificate) {
    if (!certificate) return;
    Certificate* c = CertOf(certificate);
    SetCert(c, nullptr);
    delete c;
}
