// The server's side of the secure-socket library: loading "Q7SLI.so" from
// the extensions folder into the engine's binding state, the certificate
// and key paths of the open database, and the Security manager through
// which the network component makes secure sockets and the key and BLOB
// commands do their work.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/SslLibraryState.h"
#include "language/values/CommandCall.h"
#include "platform/ssl/SecureLibraryInterface.h"

inline constexpr const char* kSecurityLibraryFileName = "Q7SLI.so";
// The server's certificate and private key in the database folder.
inline constexpr const char* kCertificateFileName = "cert.pem";
inline constexpr const char* kPrivateKeyFileName = "key.pem";

class SecurityManager : public Security {
public:
    SecurityManager() = default;

    SLRsaKey* CreateRSAKey(int32_t bits);
    void DeleteRSAKey(SLRsaKey* key);
    SLSocket* CreateSSLSocket();
    SLSocket* CreateSSLSocketFromSocket(int fd);
    void DeleteSSLSocket(SLSocket* socket);
    SLRequest* CreateCertificateRequest();
    void DeleteCertificateRequest(SLRequest* request);
    SLDigest* CreateDigest(int32_t kind);
    void DeleteDigest(SLDigest* digest);
    SLCertificate* CreateCertificate();
    void DeleteCertificate(SLCertificate* certificate);

    // The server's certificate and key: from the files of the database
    // folder (the database's own resources are not read here). A key file
    // that others may read is refused and logged. Empty objects when none.
    SLCertificate* GetServerCertificateFromFile();
    SLRsaKey* GetServerPrivateKeyFromFile();
    // The same, from the open database's resources 'CERT' and 'PKEY' 485
    // when it has them, else from the files.
    SLCertificate* GetServerCertificate();
    SLRsaKey* GetServerPrivateKey();
    static bool FileExists(const char* path);

    bool IsServerSslEnabled() const;
    bool IsClientSslRequested() const;
    bool IsWebSslEnabled() const;

    // The parameters of the key and BLOB commands (n from 1). A BLOB
    // parameter names a BLOB variable or element (or is a BLOB value when
    // only read). An import answers null when the parameter holds no data
    // or not a key; an export stores the key's or request's whole form,
    // however long, and answers whether it was stored.
    SLRsaKey* ImportPrivateKeyParameter(const lang::CommandCall& params, int32_t n);
    SLRsaKey* ImportPublicKeyParameter(const lang::CommandCall& params, int32_t n);
    bool ExportPrivateKeyParameter(SLRsaKey* key, const lang::CommandCall& params, int32_t n);
    bool ExportPublicKeyParameter(SLRsaKey* key, const lang::CommandCall& params, int32_t n);
    bool ExportRequestParameter(SLRequest* request, const lang::CommandCall& params, int32_t n);
    // 0 when the command has fewer than n parameters.
    static int32_t GetLongParameter(const lang::CommandCall& params, int32_t n);
    // False when parameter n holds no BLOB (bytes then empty).
    static bool GetBlobParameter(const lang::CommandCall& params, int32_t n, std::vector<uint8_t>* bytes);
    // Replaces the BLOB of the variable parameter n names (or assigns one to
    // a variable still undefined); false when it names none or on a memory
    // shortage, the variable unchanged.
    static bool SetBlobParameter(const std::vector<uint8_t>& bytes, const lang::CommandCall& params, int32_t n);
    static int16_t GetParameterCount(const lang::CommandCall& params);

    // GetEncryptedSize and GetDecryptedBound of the BLOB commands.
    int32_t GetEncryptedSize(SLRsaKey* key, int32_t dataSize);
    static int32_t GetDecryptedBound(int32_t dataSize) { return dataSize; }
};

// Loads, binds the 13 entries and initialises the library found in folder
// (a '/' path ending in '/'); true only when it did so now. Without folder,
// the extensions folder.
bool LoadSecurityLibrary();
bool LoadSecurityLibraryFrom(const std::string& folder);
// The manager while the library is loaded, else null.
SecurityManager* GetSecurityManager();

// Certificate and key paths in the database folder ("cert.pem", "key.pem")
// and the client/server TLS switch from the database's preference.
void InitSecurityPaths(const std::string& databaseFolder, bool serverSslEnabled);
void SetServerSslEnabled(bool on);
void SetWebSslEnabled(bool on);
void SetClientSslRequested(int32_t value);
int32_t GetClientSslRequested();
// Trusted roots for outgoing connections (a PEM file; empty: the system's).
void SetSecurityTrustFile(const std::string& path);
const std::string& GetSecurityTrustFile();
// Puts the switches, the trust file and the log back to their defaults.
void ResetSecuritySettings();

// How the manager reads a resource of the open database (data as stored);
// false when there is none. Default: none.
using SecurityResourceFunction = bool (*)(uint32_t type, int16_t id, std::vector<uint8_t>* data);
void SetSecurityResourceFunction(SecurityResourceFunction read);
inline constexpr uint32_t kCertificateResourceType = 0x43455254;  // 'CERT'
inline constexpr uint32_t kPrivateKeyResourceType = 0x504B4559;   // 'PKEY'
inline constexpr int16_t kServerSecurityResourceId = 485;

// Where the library's refusals go (a line of text, never key material);
// the default writes to standard error. Answers the previous one.
using SecurityLogFunction = void (*)(const char* line);
SecurityLogFunction SetSecurityLogFunction(SecurityLogFunction log);
void LogSecurityEvent(const char* line);

// The BLOB commands' work on bytes, the command binding aside. Each answers
// 0 and sets out, or 113 leaving out untouched. EncryptBlob with one key
// (private key DER/PEM) writes 01 02 00 and the private-key blocks; with a
// second key (public) the private-key output is encrypted for it.
// DecryptBlob undoes it: public key first, then (with two keys) the
// private key of the second step.
inline constexpr int16_t kSecurityActionError = 113;
int16_t EncryptBlob(const std::vector<uint8_t>& data, const std::vector<uint8_t>& privateKey,
                    const std::vector<uint8_t>* publicKey, std::vector<uint8_t>* out);
int16_t DecryptBlob(const std::vector<uint8_t>& data, const std::vector<uint8_t>& publicKey,
                    const std::vector<uint8_t>* privateKey, std::vector<uint8_t>* out);
// GenerateKeyPair: bits below 2,048 (0 included) make 2,048. DER keys.
int16_t GenerateKeyPair(int32_t bits, std::vector<uint8_t>* privateKey, std::vector<uint8_t>* publicKey);
// GenerateCertificateRequest: entries (code, text) signed with the key; PEM.
int16_t GenerateCertificateRequest(const std::vector<uint8_t>& privateKey,
                                   const std::vector<std::pair<int32_t, std::string>>& entries,
                                   std::vector<uint8_t>* request);

// The key and BLOB commands over their parameters, by the library's
// operation number: the status word (and OK) 1 on success; a failure
// reports action error 113 with code 1 and leaves the parameters as they
// were. False, with nothing done, while no library is loaded.
inline constexpr int32_t kSecurityGenerateKeyPair = 12;
inline constexpr int32_t kSecurityEncryptBlob = 13;
inline constexpr int32_t kSecurityDecryptBlob = 14;
inline constexpr int32_t kSecurityCertificateRequest = 15;
inline constexpr int16_t kSecurityFailureCode = 1;
bool RunSecurityOperation(int32_t operation, lang::CommandCall& params);
