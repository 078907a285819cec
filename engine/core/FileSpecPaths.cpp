// File-reference paths through the toolbox layer's file manager.
#include "engine/core/FileSpecPaths.h"

#include <cstring>
#include <string>

#include "toolbox/system/memory/CheckedMemory.h"

namespace {

// Turns file records and folder ids into Pascal strings by building the whole path in a
// std::string and storing it last. Each routine empties its output first, so an early return
// leaves an empty string. The two folder-id routines also pass their lookup result to
// SetLastToolboxError, on success too; the two file-record routines don't.
constexpr int32_t kPathLimit = 255;

void StorePath(uint8_t* out, const std::string& path) {
    out[0] = 0;
    // Too long a path is dropped, not cut: 254 characters are stored, 255 give an empty string.
    if (int32_t(path.size()) >= kPathLimit) return;
    out[0] = uint8_t(path.size());
    std::memcpy(out + 1, path.data(), path.size());
}

bool FullPath(const mac::FSSpec& file, std::string* path) {
    return mac::GetPathFromToolboxSpec(file, path) == mac::noErr;
}

}  // namespace

void FileSpecToPathName(uint8_t* out, const mac::FSSpec& file) {
    out[0] = 0;
    std::string path;
    if (FullPath(file, &path)) StorePath(out, path);
}

void RelativePathOfFileSpec(uint8_t* out, int16_t baseVolume, int32_t baseDirectory, const mac::FSSpec& file) {
    out[0] = 0;
    std::string path, base;
    if (!FullPath(file, &path)) return;
    // A base that fails or isn't a prefix leaves the full path.
    if (mac::GetDirectoryPath(baseVolume, baseDirectory, &base) == mac::noErr && base.size() < path.size() &&
        path.compare(0, base.size(), base) == 0)
        path.erase(0, base.size());
    StorePath(out, path);
}

void DirectoryToPathName(int32_t directory, uint8_t* out) {
    out[0] = 0;
    std::string path;
    const OSErr err = mac::GetDirectoryPath(mac::kOnlyVolume, directory, &path);
    SetLastToolboxError(uint16_t(err));
    if (err == mac::noErr) StorePath(out, path);
}

void DirectoryAndNameToPathName(uint8_t* out, const uint8_t* name, int32_t directory) {
    out[0] = 0;
    std::string path;
    const OSErr err = mac::GetDirectoryPath(mac::kOnlyVolume, directory, &path);
    SetLastToolboxError(uint16_t(err));
    if (err != mac::noErr) return;
    // No separator is put in between; a null name gives the folder's path alone.
    if (name) path.append(reinterpret_cast<const char*>(name + 1), name[0]);
    StorePath(out, path);
}
