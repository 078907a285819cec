// The POSIX calls behind paths: what exists at a path and when it changed,
// the access this process has, the shared-access mode bits, the absolute
// form of a path and handing a path to the desktop. Paths are UTF-8 C
// strings; no call searches PATH. Failures are results (errno values).
#pragma once

#include <cstdint>

namespace os {

// Longest path (bytes, without the NUL) and component the calls accept.
inline constexpr int32_t kPathMaxBytes = 4095;
inline constexpr int32_t kNameMaxBytes = 255;

// True when path is not empty, at most kPathMaxBytes long and no component
// is longer than kNameMaxBytes.
bool IsPathLengthValid(const char* path);

enum class PathKind : int32_t { kNone = 0, kFile = 1, kFolder = 2 };

// A point in time: seconds and nanoseconds since 1970-01-01 UTC.
struct PathTime {
    int64_t seconds = 0;
    int32_t nanoseconds = 0;
};

struct PathInfo {
    PathKind kind = PathKind::kNone;
    int64_t size = 0;
    uint32_t mode = 0;
    PathTime modified;
    PathTime accessed;
    // Birth time where the file system records it, else the change time.
    PathTime created;
};

// Follows symbolic links. 0, or the errno (ENAMETOOLONG for a path that
// fails IsPathLengthValid); out is cleared on failure.
int32_t GetPathInfo(const char* path, PathInfo* out);
// GetPathInfo of a path IsPathLengthValid has accepted, not measured again.
int32_t GetCheckedPathInfo(const char* path, PathInfo* out);
// The kind and size alone of a path IsPathLengthValid has accepted, asked of the file system
// with no more than they need; 0 or the errno (the answers then left alone).
int32_t GetCheckedPathKindAndSize(const char* path, PathKind* kind, int64_t* size);

// May this process (its effective ids) read, or read and write, the object?
bool CanRead(const char* path);
bool CanWrite(const char* path);

// The group that shared objects are given: -1 keeps each object's group.
// SetSharedGroup takes a group name or a decimal gid; null or empty resets
// to -1. False (setting unchanged) when the name or number is unknown.
bool SetSharedGroup(const char* nameOrId);
int64_t GetSharedGroup();

// Makes path readable and writable by its owner and group (folders also
// searchable), never writable by others, and gives it the shared group when
// one is set. 0, or the errno.
int32_t GrantSharedAccess(const char* path);

// The absolute, symlink-free form of an existing path (realpath). 0, or the
// errno; dest is emptied on failure.
int32_t RealPath(const char* path, char* dest, int32_t size);

// The current directory. 0, or the errno.
int32_t CurrentDirectory(char* dest, int32_t size);

// True when a desktop session is there and its opener is installed.
bool DesktopAvailable();
// Hands path to the desktop's opener (one argument, no shell); true when it
// was started. Earlier openers that ended are reaped.
bool OpenOnDesktop(const char* path);

}  // namespace os
