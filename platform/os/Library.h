// Shared libraries over dlopen: loading by absolute path only (no search of
// any library path), looking up a symbol, unloading.
#pragma once

#include <string>

namespace os {

// Null, with *error the loader's message when given, for a relative path
// or a file that is not a loadable library. Symbols are bound at once and
// kept private to the library.
void* OpenLibrary(const char* path, std::string* error);
// Null when the library does not export the name.
void* FindLibrarySymbol(void* library, const char* name);
void CloseLibrary(void* library);

}  // namespace os
