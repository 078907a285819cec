// The two access operations of paths and the shared-access group setting,
// over the POSIX access calls of the platform layer.
#include "toolbox/files/AccessRights.h"

#include "platform/os/Paths.h"
#include "toolbox/files/VPath.h"

bool SetSharedAccessGroup(const VString& nameOrId) {
    char name[256];
    if (nameOrId.IsEmpty()) return os::SetSharedGroup(nullptr);
    if (!PathTextToNative(nameOrId, name, sizeof name)) return false;
    return os::SetSharedGroup(name);
}

int64_t GetSharedAccessGroup() { return os::GetSharedGroup(); }

int32_t VPath::GrantFullAccess() {
    char native[kMaxPathBytes + 1];
    if (!GetNativePath(native, sizeof native)) return -1;
    return os::GrantSharedAccess(native) == 0 ? 0 : -1;
}

bool VPath::HasWriteAccess() {
    if (!Resolve()) return false;
    char native[kMaxPathBytes + 1];
    if (!GetNativePath(native, sizeof native)) return false;
    return os::CanWrite(native);
}
