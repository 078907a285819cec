// The POSIX side of paths: statx for kinds and dates, faccessat with the
// effective ids for access, chmod/chown for shared access, realpath and a
// posix_spawn of the desktop's opener.
#include "platform/os/Paths.h"

#include <fcntl.h>
#include <grp.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace os {

namespace {

constexpr const char* kOpenerPath = "/usr/bin/xdg-open";

// The one process-wide setting of this file: the group given to shared
// objects (-1: each object keeps its own).
int64_t gSharedGroup = -1;

// Openers started and not yet reaped; bounded so that a stuck desktop
// cannot pile up children.
constexpr int kMaxOpeners = 8;
// A slot holding 0 is free; any other value is a child that ReapOpeners has still to collect.
pid_t gOpeners[kMaxOpeners] = {};

PathTime FromStatx(const struct statx_timestamp& t) {
    PathTime r;
    r.seconds = t.tv_sec;
    r.nanoseconds = int32_t(t.tv_nsec);
    return r;
}

// A variable that is set but empty counts as absent.
bool HasEnv(const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
}

void ReapOpeners() {
    for (pid_t& pid : gOpeners) {
        if (pid > 0) {
            int status = 0;
            pid_t r = waitpid(pid, &status, WNOHANG);
            // WNOHANG answers 0 for a child that still runs, and its slot stays taken. ECHILD
            // means it was collected elsewhere, so the slot is freed too, or it would be lost for
            // good.
            if (r == pid || (r < 0 && errno == ECHILD)) pid = 0;
        }
    }
}

}  // namespace

// Both limits are in bytes, not characters; null and empty are not valid either.
bool IsPathLengthValid(const char* path) {
    if (!path || !*path) return false;
    size_t total = std::strlen(path);
    if (total > size_t(kPathMaxBytes)) return false;
    // Each name between slashes found at once: every document command asks this of its path.
    const char* name = path;
    const char* const end = path + total;
    for (;;) {
        const char* slash = static_cast<const char*>(std::memchr(name, '/', size_t(end - name)));
        // The last name has no slash after it and is measured to the end. "/ab/c" gives lengths 0,
        // 2 and 1; the empty names around slashes pass.
        if ((slash ? slash : end) - name > kNameMaxBytes) return false;
        if (!slash) return true;
        name = slash + 1;
    }
}

int32_t GetPathInfo(const char* path, PathInfo* out) {
    // Once out is known to be there, it is reset before path is looked at, so a failure leaves
    // default values and not those of an earlier call.
    if (!out) return EINVAL;
    *out = PathInfo{};
    if (!path || !*path) return ENOENT;
    if (!IsPathLengthValid(path)) return ENAMETOOLONG;
    return GetCheckedPathInfo(path, out);
}

int32_t GetCheckedPathInfo(const char* path, PathInfo* out) {
    // The checks are the caller's duty: in a build with NDEBUG this line does nothing.
    assert(out != nullptr && IsPathLengthValid(path));
    *out = PathInfo{};
    // Filled whole by a call that succeeds: not cleared first.
    struct statx stx;
    // Flags 0 follow links, so a link is described by its target and one without a target gives
    // ENOENT.
    if (statx(AT_FDCWD, path, 0, STATX_BASIC_STATS | STATX_BTIME, &stx) != 0) return errno;
    // Anything that is not a folder counts as a file here, devices and pipes included.
    out->kind = S_ISDIR(stx.stx_mode) ? PathKind::kFolder : PathKind::kFile;
    out->size = int64_t(stx.stx_size);
    out->mode = stx.stx_mode;
    out->modified = FromStatx(stx.stx_mtime);
    out->accessed = FromStatx(stx.stx_atime);
    // Not every file system records a birth time. The mask tells whether the field was filled; if
    // not, the time of the last status change stands in.
    out->created = (stx.stx_mask & STATX_BTIME) ? FromStatx(stx.stx_btime) : FromStatx(stx.stx_ctime);
    return 0;
}

int32_t GetCheckedPathKindAndSize(const char* path, PathKind* kind, int64_t* size) {
    assert(kind != nullptr && size != nullptr && IsPathLengthValid(path));
    struct statx stx;
    // Asks for just the two fields it needs. On failure kind and size keep the caller's values,
    // unlike in GetCheckedPathInfo, which resets its output.
    if (statx(AT_FDCWD, path, 0, STATX_TYPE | STATX_SIZE, &stx) != 0) return errno;
    *kind = S_ISDIR(stx.stx_mode) ? PathKind::kFolder : PathKind::kFile;
    *size = int64_t(stx.stx_size);
    return 0;
}

bool CanRead(const char* path) {
    if (!IsPathLengthValid(path)) return false;
    // AT_EACCESS tests the effective ids, the ones a later open is judged by; plain access would
    // use the real ids.
    return faccessat(AT_FDCWD, path, R_OK, AT_EACCESS) == 0;
}

bool CanWrite(const char* path) {
    if (!IsPathLengthValid(path)) return false;
    return faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) == 0;
}

// Null or empty goes back to no shared group. When the lookup fails, the group set before stays in
// force.
bool SetSharedGroup(const char* nameOrId) {
    if (!nameOrId || !*nameOrId) {
        gSharedGroup = -1;
        return true;
    }
    char buffer[4096];
    struct group entry;
    struct group* found = nullptr;
    bool digits = true;
    // A text of digits only is taken as an id and never looked up as a name.
    for (const char* p = nameOrId; *p; ++p) digits = digits && *p >= '0' && *p <= '9';
    if (digits) {
        errno = 0;
        char* end = nullptr;
        unsigned long long v = std::strtoull(nameOrId, &end, 10);
        // Refuses numbers that overflow or exceed 31 bits before the cast to gid_t could cut them
        // down to another group's id.
        if (errno != 0 || v > 0x7FFFFFFFull) return false;
        // The call answers 0 with found null when there is no such group, so both are tested.
        if (getgrgid_r(gid_t(v), &entry, buffer, sizeof buffer, &found) != 0 || !found) return false;
    } else if (getgrnam_r(nameOrId, &entry, buffer, sizeof buffer, &found) != 0 || !found) {
        return false;
    }
    gSharedGroup = int64_t(found->gr_gid);
    return true;
}

int64_t GetSharedGroup() { return gSharedGroup; }

int32_t GrantSharedAccess(const char* path) {
    if (!path || !*path) return ENOENT;
    if (!IsPathLengthValid(path)) return ENAMETOOLONG;
    struct stat st;
    if (stat(path, &st) != 0) return errno;
    if (gSharedGroup >= 0 && st.st_gid != gid_t(gSharedGroup)) {
        // An owner of -1 leaves the owner unchanged. The group comes before the mode, so that the
        // wider group rights are not first given to the old group.
        if (chown(path, uid_t(-1), gid_t(gSharedGroup)) != 0) return errno;
    }
    // Built from the mode read before chown, which may itself clear the set-id bits; chmod below
    // writes them again. A file of 0644 becomes 0664, one of 0666 becomes 0664 as others lose
    // writing, and a folder of 0700 becomes 0770.
    mode_t mode = st.st_mode & 07777;
    mode |= S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP;
    if (S_ISDIR(st.st_mode)) mode |= S_IXUSR | S_IXGRP;
    mode &= ~mode_t(S_IWOTH);
    if (chmod(path, mode) != 0) return errno;
    return 0;
}

int32_t RealPath(const char* path, char* dest, int32_t size) {
    if (!dest || size < 1) return EINVAL;
    dest[0] = 0;
    if (!path || !*path) return ENOENT;
    if (!IsPathLengthValid(path)) return ENAMETOOLONG;
    // realpath needs room for PATH_MAX bytes, so it writes here and not into a dest that may be
    // smaller.
    char buffer[PATH_MAX];
    if (!realpath(path, buffer)) return errno;
    size_t n = std::strlen(buffer);
    // Equality is refused as well, because the terminator needs one more byte.
    if (n >= size_t(size)) return ENAMETOOLONG;
    std::memcpy(dest, buffer, n + 1);
    return 0;
}

int32_t CurrentDirectory(char* dest, int32_t size) {
    if (!dest || size < 1) return EINVAL;
    dest[0] = 0;
    if (!getcwd(dest, size_t(size))) {
        int32_t e = errno;
        // What getcwd leaves in the buffer after a failure is undefined, so it is emptied again.
        dest[0] = 0;
        return e;
    }
    return 0;
}

bool DesktopAvailable() {
    if (!HasEnv("DISPLAY") && !HasEnv("WAYLAND_DISPLAY")) return false;
    return access(kOpenerPath, X_OK) == 0;
}

bool OpenOnDesktop(const char* path) {
    // Collects finished openers first, so that their slots are free for the search below.
    ReapOpeners();
    // Only absolute paths: a text starting with '-' would read as an option.
    if (!path || path[0] != '/' || !IsPathLengthValid(path)) return false;
    if (!DesktopAvailable()) return false;
    pid_t* slot = nullptr;
    for (pid_t& pid : gOpeners) {
        if (pid == 0) {
            slot = &pid;
            break;
        }
    }
    // With kMaxOpeners children still running the request is refused before anything is started.
    if (!slot) return false;

    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return false;
    posix_spawnattr_t attributes;
    if (posix_spawnattr_init(&attributes) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return false;
    }
    bool ok = true;
    // Input, output and error all go to /dev/null, so the opener neither reads from nor writes to
    // this process's terminal.
    for (int fd = 0; fd < 3 && ok; ++fd) {
        ok = posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0) == 0;
    }
    // In a session of its own the opener does not get signals that the terminal sends to this
    // process's group, such as an interrupt.
    ok = ok && posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID) == 0;
    pid_t pid = 0;
    if (ok) {
        char name[] = "xdg-open";
        char* argv[] = {name, const_cast<char*>(path), nullptr};
        // posix_spawn returns its error number directly, so it is compared with 0.
        ok = posix_spawn(&pid, kOpenerPath, &actions, &attributes, argv, environ) == 0;
    }
    // Both objects are released whether or not the spawn worked; the child no longer needs them.
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // The slot is filled only after success, so a failed start takes none.
    if (!ok) return false;
    *slot = pid;
    return true;
}

}  // namespace os
