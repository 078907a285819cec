// The file requests of a remote client: a file beside the structure read
// whole, written whole or tested. Only files inside the structure's folder
// are reached: a name or path is resolved there component by component
// without following any link, and "..", absolute paths, the database's own
// files (structure, data, redo, log, backups) and the server's certificate
// and key are refused with -5000 before anything is read or written.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace clientserver {

inline constexpr int16_t kReadFileRequest = 107;
inline constexpr int16_t kWriteFileRequest = 108;
inline constexpr int16_t kFileExistsRequest = 133;

// A name or path that leaves the structure's folder or names a file no
// client may touch.
inline constexpr int16_t kFileRefused = -5000;
// Code 133's answer for a file that exists.
inline constexpr int16_t kFileExists = -1;

namespace filerequests {

// The file request: a Pascal name in 34 bytes, type and creator, then the
// data (108) or, with an empty name, the UTF-16 relative path.
inline constexpr size_t kNameSlot = 34;
inline constexpr size_t kFileRequestHeader = 42;

// The relative path the request names (UTF-8) and where its data starts;
// false when the request is cut short or its path is damaged.
bool ReadRequestedPath(std::span<const uint8_t> request, std::string* path, size_t* dataAt);
// True when the relative path may be reached: no "..", not absolute, not
// empty and not one of the files kept from clients.
bool PathAllowed(const std::string& path);

void HandleReadFile();
void HandleWriteFile();
void HandleFileExists();

}  // namespace filerequests
using filerequests::HandleFileExists;
using filerequests::HandleReadFile;
using filerequests::HandleWriteFile;

}  // namespace clientserver
