// Structure file paths and the stored backup paths (see StructurePaths.h).
#include "database/structure/StructurePaths.h"

#include <cstring>
#include <string>

#include "engine/core/ResourceValues.h"
#include "platform/toolbox/FourCharCode.h"
#include "toolbox/files/VPath.h"
#include "toolbox/strings/VString.h"

namespace {

// Turns toolbox file references into full paths and back, and keeps two paths as resources of the
// structure. The stored paths share one reader and one writer that take the resource type as a
// parameter, so both have the same block layout. The extension change works on a plain path string
// and makes a file reference again from the result.
constexpr uint32_t kLastBackupPathType = mac::FourCharCode("LBKP");
constexpr uint32_t kBackupSettingsPathType = mac::FourCharCode("BXPP");
constexpr int16_t kStoredPathId = 1;

// How far back from the end a dot still starts the extension.
constexpr size_t kExtensionLookBack = 4;

int16_t ReadStoredPath(uint32_t type, VString& out) {
    out.SetEmpty(false);
    uint8_t block[kStoredPathBlockSize] = {};
    const int16_t error = ReadResourceBytes(type, kStoredPathId, block, kStoredPathBlockSize, true);
    if (error != 0) return error;
    // The length byte comes from the file. The block has 254 bytes after it, so a stored 255 would
    // make the decoding read one byte past the end.
    if (block[0] > kStoredPathMaxLength) block[0] = kStoredPathMaxLength;
    out.FromPStringInCharSet(block, kCharSetMac);
    ConvertStoredPath(out);
    return 0;
}

int16_t WriteStoredPath(uint32_t type, const VString& path) {
    uint8_t block[kStoredPathBlockSize] = {};
    path.ToPString(block, kStoredPathMaxLength, kCharSetMac);
    return WriteResourceBytes(type, kStoredPathId, block, kStoredPathBlockSize, true);
}

}  // namespace

void FileSpecToPath(const mac::FSSpec& fileSpec, char* out) {
    out[0] = 0;
    std::string path;
    if (mac::GetPathFromToolboxSpec(fileSpec, &path) != mac::noErr) return;
    // The final zero needs a byte too: 259 characters fit, 260 leave out empty.
    if (path.size() >= size_t(kFileSpecPathSize)) return;
    std::memcpy(out, path.c_str(), path.size() + 1);
}

OSErr ReplaceFileExtension(const mac::FSSpec& fileSpec, const char* extension, mac::FSSpec* out) {
    std::string path;
    const OSErr error = mac::GetPathFromToolboxSpec(fileSpec, &path);
    if (error != mac::noErr) return error;
    for (size_t back = 1; back <= kExtensionLookBack && back <= path.size(); ++back) {
        const char c = path[path.size() - back];
        // Stops at the folder's edge: for "/a.b/cd" the third step back meets the slash, so the
        // dot in the folder's name is not taken for an extension.
        if (c == '/') break;
        if (c == '.') {
            path.resize(path.size() - back);
            break;
        }
    }
    path += ".";
    path += extension;
    const OSErr made = mac::GetToolboxSpecFromPath(path.c_str(), out);
    return made == mac::fnfErr ? mac::noErr : made;
}

int16_t GetLastBackupPath(VString& out) { return ReadStoredPath(kLastBackupPathType, out); }
int16_t SetLastBackupPath(const VString& path) { return WriteStoredPath(kLastBackupPathType, path); }
int16_t GetBackupSettingsPath(VString& out) { return ReadStoredPath(kBackupSettingsPathType, out); }
int16_t SetBackupSettingsPath(const VString& path) { return WriteStoredPath(kBackupSettingsPathType, path); }
