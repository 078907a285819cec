// The process-wide binding state of the secure-socket library that the
// server loads by name: whether it is loaded, its module handle, its entry
// table, the one Security object through which the server calls it, and the
// certificate and private-key paths. This file answers its queries,
// releases the library at quit and clears the two paths. The loader that
// fills it does not exist yet (it comes with the start-up sequence): until
// then nothing loads the library, IsSslLibraryLoaded answers false and
// GetSecurityObject null, and only tests fill the state.
#pragma once

#include <cstdint>

// The server's interface to the library's functions; the loader makes the
// one instance, the state owns it and deletes it on release.
class Security {
public:
    Security() = default;
    Security(const Security&) = delete;
    Security& operator=(const Security&) = delete;
    virtual ~Security();
};

using SslEntryAddress = void (*)();

struct SslEntry {
    const char* name;
    SslEntryAddress address;
};

inline constexpr int32_t kSslEntryCount = 13;
// Row of the entry that the release calls (0-based).
inline constexpr int32_t kSslReleaseEntry = 1;

struct SslBindingState {
    bool loaded = false;
    void* libraryHandle = nullptr;
    SslEntry entries[kSslEntryCount] = {
        {"SLInitialize", nullptr},
        {"SLRelease", nullptr},
        {"SLCTRSAKey", nullptr},
        {"SLDTRSAKey", nullptr},
        {"SLCTx509CSR", nullptr},
        {"SLDTx509CSR", nullptr},
        {"SLCTDigest", nullptr},
        {"SLDTDigest", nullptr},
        {"SLCTSSLSocket", nullptr},
        {"SLDTSSLSocket", nullptr},
        {"SLCTx509", nullptr},
        {"SLDTx509", nullptr},
        {"SLCTSSLSocketFromSock", nullptr},
    };
    Security* security = nullptr;
    char certificatePath[256] = {};
    char privateKeyPath[256] = {};
};

// The one state (static storage); the loader, once it exists, writes it.
SslBindingState& GetSslBindingState();

bool IsSslLibraryLoaded();
// Null before the first load, after a release, or when the object could not
// be made at load.
Security* GetSecurityObject();
// Tells the library to release, deletes the Security object, frees the
// library and clears the flag, in that order; nothing without a library.
void UnloadSslLibrary();
// Empties the two paths, loaded or not.
void ClearSslTextBuffers();

// How the library's module is freed: the platform's library layer installs
// it with the loader. The default frees nothing.
using FreeSslLibraryFunction = void (*)(void* libraryHandle);
// Installs the function (null puts the default back); answers the previous one.
FreeSslLibraryFunction SetFreeSslLibraryHook(FreeSslLibraryFunction hook);
// Null while the library frees nothing.
FreeSslLibraryFunction GetFreeSslLibraryHook();
