// File access rights: whether this process may write an object, and making
// an object usable by every user of the server. Access is the POSIX owner,
// group and mode bits: shared objects become readable and writable by their
// owner and by one group (folders also searchable), never by everyone.
#pragma once

#include <cstdint>

class VString;

// The group that GrantFullAccess gives objects: a group name or a decimal
// gid; an empty text keeps each object's own group (the default, so that
// only the mode bits change). False, with the setting unchanged, when no
// such group exists.
bool SetSharedAccessGroup(const VString& nameOrId);
// The gid set, or -1 when objects keep their own group.
int64_t GetSharedAccessGroup();
