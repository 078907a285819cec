// Shared libraries over dlopen (see Library.h).
#include "platform/os/Library.h"

#include <dlfcn.h>

namespace os {

void* OpenLibrary(const char* path, std::string* error) {
    if (error) error->clear();
    // dlopen searches the library paths for a name without a slash; this test keeps that search
    // out.
    if (!path || path[0] != '/') {
        if (error) *error = "not an absolute path";
        return nullptr;
    }
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!library && error) {
        // dlerror hands over the pending message and clears it, and it may answer null, hence the
        // fixed text.
        const char* text = dlerror();
        *error = text ? text : "cannot load";
    }
    return library;
}

void* FindLibrarySymbol(void* library, const char* name) {
    if (!library || !name) return nullptr;
    return dlsym(library, name);
}

void CloseLibrary(void* library) {
    // Pointers got from FindLibrarySymbol must not be used after this when it unloads the library.
    if (library) dlclose(library);
}

}  // namespace os
