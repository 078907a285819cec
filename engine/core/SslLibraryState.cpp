// The secure-socket library's binding state and its release.
#include "engine/core/SslLibraryState.h"

#include <cstring>

// Holds the one binding state and takes it down in an order that matters: the library's release
// entry and the Security object's deletion come while the module is still in place, and only then
// does the hook free it.
Security::~Security() = default;

namespace {

SslBindingState gSslState;

// Stands in for a missing hook, so gFreeLibrary is never null and is called untested; the setter
// and getter translate it to null outside.
void FreeNothing(void*) {}

FreeSslLibraryFunction gFreeLibrary = FreeNothing;

}  // namespace

SslBindingState& GetSslBindingState() { return gSslState; }

bool IsSslLibraryLoaded() { return gSslState.loaded; }

Security* GetSecurityObject() { return gSslState.security; }

void UnloadSslLibrary() {
    if (!gSslState.loaded) return;
    if (SslEntryAddress release = gSslState.entries[kSslReleaseEntry].address) release();
    delete gSslState.security;
    gSslState.security = nullptr;
    gFreeLibrary(gSslState.libraryHandle);
    gSslState.loaded = false;
}

void ClearSslTextBuffers() {
    std::memset(gSslState.certificatePath, 0, sizeof gSslState.certificatePath);
    std::memset(gSslState.privateKeyPath, 0, sizeof gSslState.privateKeyPath);
}

FreeSslLibraryFunction SetFreeSslLibraryHook(FreeSslLibraryFunction hook) {
    FreeSslLibraryFunction previous = gFreeLibrary;
    gFreeLibrary = hook ? hook : FreeNothing;
    return previous == FreeNothing ? nullptr : previous;
}
FreeSslLibraryFunction GetFreeSslLibraryHook() { return gFreeLibrary == FreeNothing ? nullptr : gFreeLibrary; }
