// Loading the secure-socket library and the Security manager's operations
// (see SecurityLibrary.h).
#include "server/SecurityLibrary.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>

#include "engine/core/EngineUtilities.h"
#include "engine/process/ProcessRecords.h"
#include "engine/process/Scheduler.h"
#include "language/commands/VariableArguments.h"
#include "language/commands/support/errors/ErrorReporters.h"
#include "language/values/ArrayValueHelpers.h"
#include "language/values/CommandArguments.h"
#include "language/values/LangValueOps.h"
#include "language/values/RuntimeState.h"
#include "language/values/VQ7Variables.h"
#include "language/values/VariableRefs.h"
#include "platform/os/Library.h"
#include "platform/toolbox/Memory.h"
#include "server/SystemText.h"

namespace {

// Loads the secure-socket library, resolves its entry points into the shared SslBindingState table
// and builds key, blob and certificate request operations on them. LoadSecurityLibraryFrom must
// succeed first, since the SecurityManager wrappers call straight through that table.
// RunSecurityOperation is the way in for language commands: it reads parameters into byte vectors,
// runs EncryptBlob, DecryptBlob, GenerateKeyPair or GenerateCertificateRequest, and writes the
// result back into a variable with SetBlobParameter. The process's status word then tells success
// from failure. Flags, trust file and resource reader live in one settings object that the setters
// change and ResetSecuritySettings restores.
struct SecuritySettings {
    bool serverSsl = false;
    bool webSsl = true;
    int32_t clientRequested = 0;
    std::string trustFile;
    SecurityResourceFunction readResource = nullptr;
};

// The object is built on the first call, so code that runs during static initialization can use it
// too.
SecuritySettings& Settings() {
    static SecuritySettings settings;
    return settings;
}

void LogToStandardError(const char* line) { std::fprintf(stderr, "Q7 security: %s\n", line); }

// Never null: SetSecurityLogFunction puts the default back when given null, and LogSecurityEvent
// calls it without a check.
SecurityLogFunction gLog = LogToStandardError;

// Turns a row of the binding table into a callable pointer. T must be the signature of that very
// row, as the cast checks nothing, and the address is null until the library is loaded.
template <typename T>
T Entry(int32_t row) {
    return reinterpret_cast<T>(GetSslBindingState().entries[row].address);
}

void CloseLibraryHook(void* library) { os::CloseLibrary(library); }

// Handed to the RSA calls so that other processes get a turn during a long one. RunRsa passes 1 as
// arg, which asks for the yield; process number 0 does not yield.
int32_t YieldProgress(int32_t arg) {
    if (arg != 0 && GetCurrentProcessNumber() != 0) YieldAbsolute();
    return 0;
}

// An RSA key object owned for the length of a call.
struct KeyHolder {
    SecurityManager* sm;
    SLRsaKey* key;
    // Lets the operations return early at any step without leaking the key. The null test matters
    // because a failed ImportKey is stored here as well.
    ~KeyHolder() {
        if (key) sm->DeleteRSAKey(key);
    }
};

// Gives a key the caller must delete, or null when the data is empty, no object can be made or the
// import returns nonzero. A half-made key never leaves here, so callers test only for null.
SLRsaKey* ImportKey(SecurityManager* sm, const std::vector<uint8_t>& data, bool privatePart) {
    if (data.empty()) return nullptr;
    SLRsaKey* key = sm->CreateRSAKey(0);
    if (!key) return nullptr;
    const int32_t r = privatePart ? key->methods->importPrivate(key, data.data(), int32_t(data.size()))
                                  : key->methods->importPublic(key, data.data(), int32_t(data.size()));
    if (r != 0) {
        sm->DeleteRSAKey(key);
        return nullptr;
    }
    return key;
}

using RsaMethod = int32_t (*)(SLRsaKey*, SLProgressRoutine, int32_t, const uint8_t*, int32_t, uint8_t*, int32_t*);

// Runs one RSA method into a buffer of bound bytes and trims it to what was produced. The method
// is not told the buffer's size, so bound must cover all it can write. Empty input, input over
// INT32_MAX / 2, a nonzero return or no output gives false.
bool RunRsa(SLRsaKey* key, RsaMethod method, const uint8_t* data, size_t length, size_t bound,
            std::vector<uint8_t>* out) {
    if (length == 0 || length > size_t(INT32_MAX / 2)) return false;
    out->assign(bound, 0);
    int32_t produced = 0;
    if (method(key, &YieldProgress, 1, data, int32_t(length), out->data(), &produced) != 0 || produced <= 0 ||
        size_t(produced) > bound) {
        out->clear();
        return false;
    }
    out->resize(size_t(produced));
    return true;
}

// The export method is called twice: with a null buffer it only reports the length, then it fills
// a buffer of that size. The second call may lower the length, hence the last resize.
bool ExportKey(SLRsaKey* key, bool privatePart, std::vector<uint8_t>* out) {
    int32_t length = 0;
    auto method = privatePart ? key->methods->exportPrivate : key->methods->exportPublic;
    if (method(key, nullptr, &length) != 0 || length <= 0) return false;
    out->assign(size_t(length), 0);
    if (method(key, out->data(), &length) != 0) return false;
    out->resize(size_t(length));
    return true;
}

// Argument a names a variable (rather than holding a value).
bool DesignatesVariable(const lang::LangValue& a) {
    // The mark differs by mode: with compiled code loaded it is a longint with flags of exactly 1,
    // otherwise nonzero flags on other kinds than alpha and reference. When this is false,
    // GetBlobParameter uses the argument's own value and SetBlobParameter refuses to write.
    if (lang::CompiledCodeLoaded()) return a.Kind() == lang::kKindLongint && a.Flags() == 1;
    return a.Flags() != 0 && a.Kind() != lang::kKindAlpha && a.Kind() != lang::kKindReference;
}

// The bytes of a BLOB value, bounded by its block.
bool BytesOfBlob(const lang::LangValue& value, std::vector<uint8_t>* bytes) {
    bytes->clear();
    if (value.Kind() != lang::kKindBlob) return false;
    const Handle block = value.HandleAt(lang::kOffBlockHandle);
    if (block && mac::IsValidHandle(block)) {
        // The recorded size can differ from the block's real size, and the smaller one wins: a
        // recorded 100 over a block of 64 copies 64 bytes. A BLOB with no valid block still
        // returns true, with no bytes; false means only that the value is not a BLOB.
        const int64_t size = std::min<int64_t>(value.U32(lang::kOffBlockSize), mac::GetHandleSize(block));
        const uint8_t* data = mac::HandleData(block);
        if (size > 0) bytes->assign(data, data + size);
    }
    return true;
}

// Zeroes before clearing, because clear() alone would leave the old bytes in the vector's
// allocation.
void Wipe(std::vector<uint8_t>* bytes) {
    std::fill(bytes->begin(), bytes->end(), uint8_t(0));
    bytes->clear();
}

}  // namespace

// From here to CreateSSLSocketFromSocket, the number in parentheses is a row of the binding table,
// so it must change together with the table's order. What a Create method returns goes back
// through the matching Delete method, as the library made it.
SLRsaKey* SecurityManager::CreateRSAKey(int32_t bits) { return Entry<SLCTRSAKeyEntry>(2)(bits); }
void SecurityManager::DeleteRSAKey(SLRsaKey* key) { Entry<SLDTRSAKeyEntry>(3)(key); }
SLRequest* SecurityManager::CreateCertificateRequest() { return Entry<SLCTx509CSREntry>(4)(); }
void SecurityManager::DeleteCertificateRequest(SLRequest* r) { Entry<SLDTx509CSREntry>(5)(r); }
SLDigest* SecurityManager::CreateDigest(int32_t kind) { return Entry<SLCTDigestEntry>(6)(kind); }
void SecurityManager::DeleteDigest(SLDigest* d) { Entry<SLDTDigestEntry>(7)(d); }
SLSocket* SecurityManager::CreateSSLSocket() { return Entry<SLCTSSLSocketEntry>(8)(); }
void SecurityManager::DeleteSSLSocket(SLSocket* s) { Entry<SLDTSSLSocketEntry>(9)(s); }
SLCertificate* SecurityManager::CreateCertificate() { return Entry<SLCTx509Entry>(10)(0); }
void SecurityManager::DeleteCertificate(SLCertificate* c) { Entry<SLDTx509Entry>(11)(c); }
SLSocket* SecurityManager::CreateSSLSocketFromSocket(int fd) { return Entry<SLCTSSLSocketFromSockEntry>(12)(fd); }

// Opens the file for reading rather than asking for its attributes, so a file this process cannot
// read counts as absent.
bool SecurityManager::FileExists(const char* path) {
    if (!path || !*path) return false;
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    std::fclose(f);
    return true;
}

// The caller owns the result. It comes back even when the file is absent or does not load, so a
// non-null certificate may hold nothing.
SLCertificate* SecurityManager::GetServerCertificateFromFile() {
    SLCertificate* c = CreateCertificate();
    const char* path = GetSslBindingState().certificatePath;
    if (c && FileExists(path)) c->methods->loadFile(c, path);
    return c;
}

SLRsaKey* SecurityManager::GetServerPrivateKeyFromFile() {
    SLRsaKey* key = CreateRSAKey(0);
    const char* path = GetSslBindingState().privateKeyPath;
    if (!key || !FileExists(path)) return key;
    struct stat st {};
    // Mode 0644 has the read bit for others and is refused; 0600 and 0640 have neither bit and go
    // on to loading. A refused key object is returned without the file's key, so callers cannot
    // take non-null to mean a usable key.
    if (stat(path, &st) == 0 && (st.st_mode & (S_IROTH | S_IWOTH)) != 0) {
        LogSecurityEvent((std::string("private key file refused: others may read it: ") + path).c_str());
        return key;
    }
    if (key->methods->loadFile(key, path) != 0) {
        LogSecurityEvent(
            (std::string("private key file refused: not a usable RSA key of 2048 bits or more: ") + path).c_str());
    }
    return key;
}

SLCertificate* SecurityManager::GetServerCertificate() {
    std::vector<uint8_t> data;
    // The database resource comes before the file. The file is used only when no reader is set,
    // the reader fails or the resource is empty; a resource that is present but does not load does
    // not lead back to the file.
    if (Settings().readResource &&
        Settings().readResource(kCertificateResourceType, kServerSecurityResourceId, &data) && !data.empty()) {
        SLCertificate* c = CreateCertificate();
        if (c) c->methods->loadData(c, data.data(), int32_t(data.size()));
        return c;
    }
    return GetServerCertificateFromFile();
}

SLRsaKey* SecurityManager::GetServerPrivateKey() {
    std::vector<uint8_t> data;
    if (Settings().readResource && Settings().readResource(kPrivateKeyResourceType, kServerSecurityResourceId, &data) &&
        !data.empty()) {
        SLRsaKey* key = CreateRSAKey(0);
        // A failed import is logged and the key object returned all the same, with no second try
        // from the file.
        if (key && key->methods->importPrivate(key, data.data(), int32_t(data.size())) != 0)
            LogSecurityEvent("the database's private key resource is not a usable RSA key");
        // The raw private key is no longer needed once imported, so its copy is zeroed whether or
        // not the import worked.
        std::fill(data.begin(), data.end(), 0);
        return key;
    }
    return GetServerPrivateKeyFromFile();
}

int16_t SecurityManager::GetParameterCount(const lang::CommandCall& params) { return params.argumentCount; }

// Parameters count from 1. One that is absent or out of range reads as 0, which GenerateKeyPair
// then raises to its minimum key size.
int32_t SecurityManager::GetLongParameter(const lang::CommandCall& params, int32_t n) {
    if (n < 1 || n > params.argumentCount || !lang::CommandArgument(params, n)) return 0;
    return lang::GetLongParameter(params, int16_t(n));
}

bool SecurityManager::GetBlobParameter(const lang::CommandCall& params, int32_t n, std::vector<uint8_t>* bytes) {
    bytes->clear();
    const lang::LangValue* a = lang::CommandArgument(params, n);
    if (!a) return false;
    // An argument that holds its value is read directly; one that names a variable goes through a
    // reference.
    if (!DesignatesVariable(*a)) return BytesOfBlob(*a, bytes);
    lang::VariableRef ref;
    lang::MakeVariableRef(std::span<const uint8_t, lang::kPointerRecordSize>(a->bytes, lang::kPointerRecordSize), ref);
    lang::SetPendingFromRef(ref);
    lang::LangValue value = lang::UndefinedValue();
    lang::ReadVariableByRef(ref, value, ref.frameKey);
    // The bytes are copied out before the value is released below, so the caller's vector does not
    // depend on the variable's block.
    const bool found = BytesOfBlob(value, bytes);
    lang::ReleaseValueFromRef(ref, value);
    return found;
}

// Writes only to an argument that names a variable, and only when that variable holds a BLOB or is
// undefined. Every other case returns false.
bool SecurityManager::SetBlobParameter(const std::vector<uint8_t>& bytes, const lang::CommandCall& params, int32_t n) {
    const lang::LangValue* a = lang::CommandArgument(params, n);
    if (!a || !DesignatesVariable(*a) || bytes.size() > size_t(INT32_MAX)) return false;
    lang::VariableRef ref;
    lang::MakeVariableRef(std::span<const uint8_t, lang::kPointerRecordSize>(a->bytes, lang::kPointerRecordSize), ref);
    lang::SetPendingFromRef(ref);
    lang::LangValue value = lang::UndefinedValue();
    lang::ReadVariableByRef(ref, value, ref.frameKey);
    const int32_t size = int32_t(bytes.size());
    bool written = false;
    // A variable of another kind owns what it holds: it is not replaced.
    if (value.Kind() == lang::kKindBlob || value.Kind() == lang::kKindUndefined) {
        const Handle own = value.Kind() == lang::kKindBlob ? value.HandleAt(lang::kOffBlockHandle) : 0;
        // Only a whole variable has its block resized in place. An array element, or a variable
        // without a valid block, gets a new block in the other branch.
        if (ref.index == lang::kWholeVariable && own && mac::IsValidHandle(own)) {
            // The variable's own block, resized: nothing to free afterwards.
            mac::SetHandleSize(own, size);
            // Resizing can fail for lack of memory, so the size is read back before copying; on a
            // mismatch nothing is copied and the result stays false.
            if (mac::GetHandleSize(own) == size) {
                if (size > 0) std::memcpy(mac::HandleData(own), bytes.data(), size_t(size));
                value.SetU32(lang::kOffBlockSize, uint32_t(size));
                written = lang::WriteVariableByRef(ref, value, ref.frameKey);
            }
        } else {
            lang::LangValue blob = lang::UndefinedValue();
            blob.SetKind(lang::kKindBlob);
            blob.SetU32(lang::kOffBlockSize, uint32_t(size));
            // Zero bytes need no block: the BLOB is written with size 0 and a null handle, which
            // empties the variable and still counts as written.
            Handle block = size > 0 ? mac::NewHandle(size) : 0;
            if (size == 0 || block) {
                if (size > 0) std::memcpy(mac::HandleData(block), bytes.data(), size_t(size));
                blob.SetHandleAt(lang::kOffBlockHandle, block);
                // A whole variable takes the new block; an element a copy.
                written = lang::WriteVariableByRef(ref, blob, ref.frameKey);
                // The new block is freed here unless a whole variable has taken it. Clearing it in
                // that case would leave the variable pointing at a freed block.
                if (!written || ref.index != lang::kWholeVariable) lang::ClearValue(blob);
            }
        }
    }
    lang::ReleaseValueFromRef(ref, value);
    return written;
}

SLRsaKey* SecurityManager::ImportPrivateKeyParameter(const lang::CommandCall& params, int32_t n) {
    std::vector<uint8_t> data;
    // The result needs no test: when the read fails the vector is empty, and ImportKey answers
    // null for empty data.
    GetBlobParameter(params, n, &data);
    SLRsaKey* key = ImportKey(this, data, true);
    Wipe(&data);
    return key;
}

SLRsaKey* SecurityManager::ImportPublicKeyParameter(const lang::CommandCall& params, int32_t n) {
    std::vector<uint8_t> data;
    GetBlobParameter(params, n, &data);
    return ImportKey(this, data, false);
}

bool SecurityManager::ExportPrivateKeyParameter(SLRsaKey* key, const lang::CommandCall& params, int32_t n) {
    std::vector<uint8_t> data;
    // The chain stops at the first failure, and the wipe below runs in either case, so the
    // exported private key does not stay in the buffer.
    const bool stored = key && ExportKey(key, true, &data) && SetBlobParameter(data, params, n);
    Wipe(&data);
    return stored;
}

bool SecurityManager::ExportPublicKeyParameter(SLRsaKey* key, const lang::CommandCall& params, int32_t n) {
    std::vector<uint8_t> data;
    return key && ExportKey(key, false, &data) && SetBlobParameter(data, params, n);
}

bool SecurityManager::ExportRequestParameter(SLRequest* request, const lang::CommandCall& params, int32_t n) {
    if (!request) return false;
    int32_t length = 0;
    if (request->methods->exportPem(request, nullptr, &length) != 0 || length <= 0) return false;
    std::vector<uint8_t> pem(static_cast<size_t>(length));
    // The second call may report a shorter text but not a longer one than the buffer sized by the
    // first; the resize below then drops the unused tail.
    if (request->methods->exportPem(request, pem.data(), &length) != 0 || length <= 0 || size_t(length) > pem.size())
        return false;
    pem.resize(size_t(length));
    return SetBlobParameter(pem, params, n);
}

void SetSecurityResourceFunction(SecurityResourceFunction read) { Settings().readResource = read; }

bool SecurityManager::IsServerSslEnabled() const { return Settings().serverSsl; }
bool SecurityManager::IsClientSslRequested() const { return Settings().clientRequested != 0; }
bool SecurityManager::IsWebSslEnabled() const { return Settings().webSsl; }

// Upper bound for an encrypted result, used to size RunRsa's buffer. Each block carries 11 bytes
// less than the key size and is counted as 11 more. With a key size of 256, 100 bytes give 267,
// and 1000 bytes give (1000 / 245 + 1) * 267 = 1335. A key size of 11 or less, or a negative data
// size, gives 0.
int32_t SecurityManager::GetEncryptedSize(SLRsaKey* key, int32_t dataSize) {
    const int32_t s = key->methods->size(key);
    const int32_t b = s - 11;
    if (b <= 0 || dataSize < 0) return 0;
    if (dataSize < b) return s + 11;
    // The product is computed in 64 bits because it can pass the 32-bit range, then capped at the
    // same limit RunRsa sets for its input.
    return int32_t(std::min<int64_t>(INT32_MAX / 2, (int64_t(dataSize) / b + 1) * (s + 11)));
}

bool LoadSecurityLibrary() {
    std::string folder;
    if (!GetExtensionsFolderPath(&folder)) return false;
    return LoadSecurityLibraryFrom(folder);
}

bool LoadSecurityLibraryFrom(const std::string& folder) {
    SslBindingState& state = GetSslBindingState();
    // A second call after a successful load also returns false, so false does not mean that the
    // library is unavailable; GetSecurityManager tells that.
    if (state.loaded || folder.empty()) return false;
    const std::string path = (folder.back() == '/' ? folder : folder + "/") + kSecurityLibraryFileName;
    if (path.size() > 4095) return false;
    void* library = os::OpenLibrary(path.c_str(), nullptr);
    if (!library) return false;
    for (SslEntry& e : state.entries)
        e.address = reinterpret_cast<SslEntryAddress>(os::FindLibrarySymbol(library, e.name));
    // All or nothing: one missing symbol rejects the library. The whole table is cleared before
    // closing, or the rows already found would point into unloaded code.
    for (const SslEntry& e : state.entries) {
        if (e.address) continue;
        for (SslEntry& clear : state.entries) clear.address = nullptr;
        os::CloseLibrary(library);
        return false;
    }
    // The library is initialized before loaded is set, so other code does not see it as ready too
    // early.
    Entry<SLInitializeEntry>(0)();
    state.libraryHandle = library;
    state.security = new SecurityManager;
    state.loaded = true;
    // Closing goes through a hook, so the code that frees the binding state needs no direct call
    // into this one.
    SetFreeSslLibraryHook(&CloseLibraryHook);
    return true;
}

// Null until a load has succeeded, which the blob and key operations report as
// kSecurityActionError.
SecurityManager* GetSecurityManager() {
    return IsSslLibraryLoaded() ? dynamic_cast<SecurityManager*>(GetSecurityObject()) : nullptr;
}

void InitSecurityPaths(const std::string& databaseFolder, bool serverSslEnabled) {
    SslBindingState& state = GetSslBindingState();
    ClearSslTextBuffers();
    std::string folder = databaseFolder;
    if (!folder.empty() && folder.back() != '/') folder += '/';
    const std::string cert = folder + kCertificateFileName;
    const std::string key = folder + kPrivateKeyFileName;
    // With an empty folder no path is stored, yet the server flag below is still set.
    if (!folder.empty() && key.size() < sizeof state.privateKeyPath) {
        std::memcpy(state.certificatePath, cert.c_str(), cert.size() + 1);
        std::memcpy(state.privateKeyPath, key.c_str(), key.size() + 1);
    }
    Settings().serverSsl = serverSslEnabled;
}

void SetServerSslEnabled(bool on) { Settings().serverSsl = on; }
void SetWebSslEnabled(bool on) { Settings().webSsl = on; }
void SetClientSslRequested(int32_t value) { Settings().clientRequested = value; }
int32_t GetClientSslRequested() { return Settings().clientRequested; }
void SetSecurityTrustFile(const std::string& path) { Settings().trustFile = path; }
const std::string& GetSecurityTrustFile() { return Settings().trustFile; }

void ResetSecuritySettings() {
    // Also drops the resource reader and the trust file, and turns web SSL back on, its default.
    // The log function is kept outside the settings and so needs its own reset.
    Settings() = SecuritySettings{};
    gLog = LogToStandardError;
}

// Returns the function in use before, which is never null, so a caller can put it back later.
SecurityLogFunction SetSecurityLogFunction(SecurityLogFunction log) {
    SecurityLogFunction previous = gLog;
    gLog = log ? log : LogToStandardError;
    return previous;
}

void LogSecurityEvent(const char* line) { gLog(line); }

// Encrypts with the private key and then, if a public key is given, encrypts that result with it.
// DecryptBlob undoes the layers in reverse, so the order must stay the same in both. The output is
// assigned only on success.
int16_t EncryptBlob(const std::vector<uint8_t>& data, const std::vector<uint8_t>& privateKey,
                    const std::vector<uint8_t>* publicKey, std::vector<uint8_t>* out) {
    SecurityManager* sm = GetSecurityManager();
    if (!sm || data.empty()) return kSecurityActionError;
    KeyHolder a{sm, ImportKey(sm, privateKey, true)};
    if (!a.key) return kSecurityActionError;
    std::vector<uint8_t> first;
    if (!RunRsa(a.key, a.key->methods->encryptPrivate, data.data(), data.size(),
                size_t(sm->GetEncryptedSize(a.key, int32_t(data.size()))), &first)) {
        return kSecurityActionError;
    }
    std::vector<uint8_t> body = std::move(first);
    // The second layer takes the first one's output as its input, so its buffer is sized from body
    // and not from data.
    if (publicKey) {
        KeyHolder b{sm, ImportKey(sm, *publicKey, false)};
        if (!b.key) return kSecurityActionError;
        std::vector<uint8_t> second;
        if (!RunRsa(b.key, b.key->methods->encryptPublic, body.data(), body.size(),
                    size_t(sm->GetEncryptedSize(b.key, int32_t(body.size()))), &second)) {
            return kSecurityActionError;
        }
        body = std::move(second);
    }
    // The second byte is 2, not 1, so DecryptBlob reads this as a header of 3 bytes and starts at
    // the first encrypted byte.
    std::vector<uint8_t> result = {0x01, 0x02, 0x00};
    result.insert(result.end(), body.begin(), body.end());
    *out = std::move(result);
    return 0;
}

int16_t DecryptBlob(const std::vector<uint8_t>& data, const std::vector<uint8_t>& publicKey,
                    const std::vector<uint8_t>* privateKey, std::vector<uint8_t>* out) {
    SecurityManager* sm = GetSecurityManager();
    if (!sm || data.empty()) return kSecurityActionError;
    // The header is 4 bytes when its second byte is 1, else 3; data no
    // longer than its header carries nothing to decrypt.
    const size_t header = data.size() >= 2 && data[1] == 1 ? 4 : 3;
    // Data starting 01 02 00 has a header of 3 bytes, so at least 4 bytes are needed; with 1 as
    // its second byte the header is 4 and at least 5 are needed. A single byte takes the 3-byte
    // case and is refused.
    if (data.size() <= header) return kSecurityActionError;
    KeyHolder a{sm, ImportKey(sm, publicKey, false)};
    if (!a.key) return kSecurityActionError;
    const uint8_t* input = data.data() + header;
    size_t length = data.size() - header;
    // Declared outside the block below because input points into it after the private-key step,
    // and the last RunRsa still reads from there.
    std::vector<uint8_t> first;
    if (privateKey) {
        KeyHolder b{sm, ImportKey(sm, *privateKey, true)};
        if (!b.key) return kSecurityActionError;
        // The output bound is the input length, as removing a layer does not make the data longer.
        if (!RunRsa(b.key, b.key->methods->decryptPrivate, input, length, length, &first)) return kSecurityActionError;
        input = first.data();
        length = first.size();
    }
    std::vector<uint8_t> plain;
    if (!RunRsa(a.key, a.key->methods->decryptPublic, input, length, length, &plain)) return kSecurityActionError;
    *out = std::move(plain);
    return 0;
}

int16_t GenerateKeyPair(int32_t bits, std::vector<uint8_t>* privateKey, std::vector<uint8_t>* publicKey) {
    SecurityManager* sm = GetSecurityManager();
    if (!sm) return kSecurityActionError;
    // Requests below kSLMinimumRsaBits are raised to it, including the 0 that stands for a missing
    // parameter.
    KeyHolder key{sm, sm->CreateRSAKey(bits < kSLMinimumRsaBits ? kSLMinimumRsaBits : bits)};
    // A key object can exist without holding a usable key, so both the pointer and isValid are
    // tested.
    if (!key.key || !key.key->methods->isValid(key.key)) return kSecurityActionError;
    std::vector<uint8_t> priv;
    std::vector<uint8_t> pub;
    // Both halves are exported before either output is assigned, so a failure leaves the caller's
    // vectors as they were.
    if (!ExportKey(key.key, true, &priv) || !ExportKey(key.key, false, &pub)) return kSecurityActionError;
    *privateKey = std::move(priv);
    *publicKey = std::move(pub);
    return 0;
}

int16_t GenerateCertificateRequest(const std::vector<uint8_t>& privateKey,
                                   const std::vector<std::pair<int32_t, std::string>>& entries,
                                   std::vector<uint8_t>* request) {
    SecurityManager* sm = GetSecurityManager();
    if (!sm) return kSecurityActionError;
    KeyHolder key{sm, ImportKey(sm, privateKey, true)};
    // An unusable key returns 0 with the request untouched. The caller tells this from success by
    // the request being empty.
    if (!key.key || !key.key->methods->isValid(key.key)) return 0;
    if (entries.empty()) return kSecurityActionError;
    SLRequest* r = sm->CreateCertificateRequest();
    if (!r) return kSecurityActionError;
    // From here to the deletion of the request, failures go into ok instead of returning, so the
    // request object is freed on every path. Once ok is false, the later library calls are
    // skipped.
    bool ok = true;
    for (const auto& [code, text] : entries) {
        // Cuts at 80 bytes. Texts from ArrayParameter already fit, so this matters only to other
        // callers.
        const std::string cut = text.substr(0, 80);
        ok = ok && r->methods->addEntry(r, code, cut.c_str(), int32_t(cut.size())) == 0;
    }
    ok = ok && r->methods->sign(r, key.key) == 0;
    int32_t length = 0;
    ok = ok && r->methods->exportPem(r, nullptr, &length) == 0 && length > 0;
    // After a failure length may hold anything, even a negative number, so the size is then taken
    // as 0.
    std::vector<uint8_t> pem(size_t(ok ? length : 0));
    ok = ok && r->methods->exportPem(r, pem.data(), &length) == 0;
    sm->DeleteCertificateRequest(r);
    if (!ok) return kSecurityActionError;
    pem.resize(size_t(length));
    *request = std::move(pem);
    return 0;
}

namespace {

// The array of parameter n: a variable it names, or the value itself.
class ArrayParameter {
public:
    ArrayParameter(const lang::CommandCall& params, int32_t n) {
        const lang::LangValue* a = lang::CommandArgument(params, n);
        if (!a) return;
        if (lang::IsVariableDesignator(*a)) {
            fVariable.emplace(*a);
            // fValue points at what fVariable gives out, so the two must live together; a copy of
            // this object would carry the first one's pointer.
            fValue = &fVariable->Value();
        } else {
            fValue = a;
        }
    }
    // A missing parameter counts as 0 elements. Number and Text use fValue without a test, so they
    // may be called only with an index from 1 to Count().
    int32_t Count() const { return fValue ? std::max(lang::GetArrayValueSize(*fValue), int32_t(0)) : 0; }
    int32_t Number(int32_t i) const { return lang::GetArrayElementNumber(*fValue, i); }
    // At most 80 characters, as UTF-8 of at most 80 bytes.
    std::string Text(int32_t i) const {
        uint8_t text[256] = {};
        lang::GetArrayElementText(*fValue, i, text, kRequestTextLimit);
        std::string utf8 = shell::MacToUtf8(text);
        // Accented letters take more than one byte in UTF-8, so 80 characters can exceed 80 bytes.
        // The cut must not leave part of a character: with 81 bytes ending in a two-byte letter,
        // the second byte goes, then its lead byte, leaving 79.
        while (utf8.size() > size_t(kRequestTextLimit)) {
            utf8.pop_back();
            while (!utf8.empty() && (uint8_t(utf8.back()) & 0xC0) == 0x80) utf8.pop_back();
            if (!utf8.empty() && (uint8_t(utf8.back()) & 0x80) != 0) utf8.pop_back();
        }
        return utf8;
    }

private:
    static constexpr int16_t kRequestTextLimit = 80;
    std::optional<lang::VariableArgument> fVariable;
    const lang::LangValue* fValue = nullptr;
};

// Does nothing when there is no current process record.
void SetSecurityStatusWord(int16_t status) {
    if (taskuser* record = CurrentProcessRecord()) record->statusWord = status;
}

void ReportSecurityFailure() { ReportActionError(kSecurityActionError, kSecurityFailureCode); }

// Parameter 1 replaced by the bytes: status 1, or the failure reported.
void StoreResult(int16_t error, const std::vector<uint8_t>& bytes, const lang::CommandCall& params) {
    if (error == 0 && SecurityManager::SetBlobParameter(bytes, params, 1))
        SetSecurityStatusWord(1);
    else
        ReportSecurityFailure();
}

// Parameter 1 receives the private key, parameter 2 the public key, and parameter 3 is the size in
// bits. Failing to store either one is reported like a failed generation.
void GenerateKeyPairCommand(const lang::CommandCall& params) {
    std::vector<uint8_t> privateKey, publicKey;
    if (GenerateKeyPair(SecurityManager::GetLongParameter(params, 3), &privateKey, &publicKey) == 0 &&
        SecurityManager::SetBlobParameter(privateKey, params, 1) &&
        SecurityManager::SetBlobParameter(publicKey, params, 2))
        SetSecurityStatusWord(1);
    else
        ReportSecurityFailure();
    std::fill(privateKey.begin(), privateKey.end(), 0);
}

// Parameter 1 is both the input and the place of the result. Parameter 2 is the private key when
// encrypting and the public key when decrypting; the optional parameter 3 is the other kind.
void CryptBlobCommand(const lang::CommandCall& params, bool encrypt) {
    std::vector<uint8_t> data, first, second, out;
    SecurityManager::GetBlobParameter(params, 1, &data);
    if (data.empty()) {
        // Decrypting nothing is only shown, not recorded.
        if (encrypt)
            ReportSecurityFailure();
        else
            ShowActionErrorDialog(kSecurityActionError, kSecurityFailureCode);
        return;
    }
    SecurityManager::GetBlobParameter(params, 2, &first);
    // The number of parameters decides, not their content: an empty third one still asks for two
    // keys, and the operation then fails at its import instead of going on with one key.
    const bool twoKeys = SecurityManager::GetParameterCount(params) >= 3;
    if (twoKeys) SecurityManager::GetBlobParameter(params, 3, &second);
    const int16_t error = encrypt ? EncryptBlob(data, first, twoKeys ? &second : nullptr, &out)
                                  : DecryptBlob(data, first, twoKeys ? &second : nullptr, &out);
    StoreResult(error, out, params);
    std::fill(first.begin(), first.end(), 0);
    std::fill(second.begin(), second.end(), 0);
}

void GenerateCertificateRequestCommand(const lang::CommandCall& params) {
    std::vector<uint8_t> privateKey, request;
    SecurityManager::GetBlobParameter(params, 1, &privateKey);
    std::vector<std::pair<int32_t, std::string>> entries;
    {
        // The inner block ends the life of both array holders before the request is made and
        // parameter 2 is written.
        const ArrayParameter codes(params, 3), texts(params, 4);
        // The codes set the number of entries: 3 codes with 2 texts give a third entry with empty
        // text, and texts beyond the last code are ignored.
        for (int32_t i = 1; i <= codes.Count(); ++i)
            entries.emplace_back(codes.Number(i), i <= texts.Count() ? texts.Text(i) : std::string());
    }
    const int16_t error = GenerateCertificateRequest(privateKey, entries, &request);
    std::fill(privateKey.begin(), privateKey.end(), 0);
    // No usable key: nothing is made and nothing reported.
    if (error == 0 && request.empty()) return;
    if (error == 0 && SecurityManager::SetBlobParameter(request, params, 2))
        SetSecurityStatusWord(1);
    else
        ReportSecurityFailure();
}

}  // namespace

// False means that the library is not loaded or the operation is unknown. True means only that the
// command ran; whether it worked is in the status word.
bool RunSecurityOperation(int32_t operation, lang::CommandCall& params) {
    if (!GetSecurityManager()) return false;
    // Cleared first, so that a 1 left by an earlier command cannot pass for this one's success. A
    // certificate request with an unusable key relies on this, as it returns without setting any
    // status.
    SetSecurityStatusWord(0);
    switch (operation) {
        case kSecurityGenerateKeyPair: GenerateKeyPairCommand(params); break;
        case kSecurityEncryptBlob: CryptBlobCommand(params, true); break;
        case kSecurityDecryptBlob: CryptBlobCommand(params, false); break;
        case kSecurityCertificateRequest: GenerateCertificateRequestCommand(params); break;
        default: return false;
    }
    // Runs after the command, once the status word has its final value.
    lang::UpdateOKVariable();
    return true;
}
