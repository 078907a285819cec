// Copies, moves and whole-file writes that never leave a half-written file
// behind: every new file is written under a temporary name beside its
// destination and renamed into place. Paths are UTF-8 C strings; every call
// answers 0 or an errno value and changes nothing when it fails.
#pragma once

#include <cstddef>
#include <cstdint>

namespace os {

// Copies a regular file (data, permission bits and "user." attributes) to
// destination. An existing destination is replaced only with replace (and
// never when it is a folder); otherwise EEXIST.
int32_t CopyFileAtomically(const char* source, const char* destination, bool replace);

// Moves a file, a folder or a link to destination, across file systems
// too (copied whole, then the source removed). Never replaces: EEXIST when
// anything is at destination.
int32_t MoveEntry(const char* source, const char* destination);

// Writes data as the whole content of path with the permission bits mode
// (0600 for private files), synced before the rename that puts it in place.
int32_t WriteFileAtomically(const char* path, const void* data, size_t size, uint32_t mode);

// Sets the access and modification times (nanoseconds since 1970-01-01
// UTC) of the object at path, links followed.
int32_t SetFileTimes(const char* path, int64_t accessed, int64_t modified);

}  // namespace os
