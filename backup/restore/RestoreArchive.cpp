// Restoring a backup archive (see RestoreArchive.h).
#include "backup/restore/RestoreArchive.h"

#include "toolbox/files/VPath.h"
#include "toolbox/streams/archive/VFileFolderUnStream.h"

namespace backup {

namespace {

RestoreHooks& InstalledRestoreHooks() {
    static RestoreHooks hooks;
    return hooks;
}

VText PathText(const std::string& path) {
    VText text;
    NativeToPathText(path.c_str(), text);
    return text;
}

}  // namespace

void SetRestoreHooks(const RestoreHooks& hooks) { InstalledRestoreHooks() = hooks; }
const RestoreHooks& GetRestoreHooks() { return InstalledRestoreHooks(); }

std::string DefaultRestoreFolder(const std::string& archivePath) {
    const size_t slash = archivePath.find_last_of('/');
    const size_t dot = archivePath.find_last_of('.');
    const bool extension = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
    return (extension ? archivePath.substr(0, dot) : archivePath) + "-Restore";
}

int16_t RestoreArchive(const std::string& archivePath, std::string* destination) {
    std::string folder = DefaultRestoreFolder(archivePath);
    if (const auto choose = InstalledRestoreHooks().chooseDestination; choose && !choose(&folder))
        return kRestoreCancelled;
    VFileFolderUnStream unpacker;
    if (const int16_t error = unpacker.SetArchivePath(PathText(archivePath)); error != 0) return error;
    VText target = PathText(folder);
    if (const int16_t error = unpacker.SetDestinationFolder(target); error != 0) return error;
    const int16_t error = unpacker.Restore();
    if (error == 0) *destination = folder;
    return error;
}

}  // namespace backup
