// Paths around the structure file: the full path of a toolbox file
// reference, the sibling file named by another extension (the data
// file and its segments are named after the structure so), and the two
// paths of the backup machinery that the structure keeps: the last backup
// ('LBKP' 1) and the backup settings file ('BXPP' 1), each a Pascal string
// in the Mac character set in a 255-byte block.
#pragma once

#include <cstdint>

#include "platform/toolbox/FileManager.h"

class VString;

inline constexpr int32_t kFileSpecPathSize = 260;
inline constexpr int32_t kStoredPathBlockSize = 255;
inline constexpr int32_t kStoredPathMaxLength = 254;

// The full path of the file reference into out (kFileSpecPathSize bytes),
// zero-terminated; empty when the path cannot be built or does not fit
// whole (never a part of it).
void FileSpecToPath(const mac::FSSpec& fileSpec, char* out);

// *out: the file beside fileSpec whose name is fileSpec's with its extension (a "."
// among its last four characters) replaced by "." and extension; a longer
// extension stays and the new one follows it. 0 (the file need not exist),
// or the toolbox error (a name too long for a file reference).
OSErr ReplaceFileExtension(const mac::FSSpec& fileSpec, const char* extension, mac::FSSpec* out);

// Reads empty out and answer the error of a missing (-2) or short (-3)
// resource, or -1 without a structure; stored '\' paths come back as '/'
// paths. Writes store at most 254 characters.
int16_t GetLastBackupPath(VString& out);
int16_t SetLastBackupPath(const VString& path);
int16_t GetBackupSettingsPath(VString& out);
int16_t SetBackupSettingsPath(const VString& path);
