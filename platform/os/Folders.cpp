// Folder calls over POSIX: directory streams read with fstatat so that a
// link's own kind is known without following it, renames that never replace,
// and the XDG places standing for the user's special folders.
#include "platform/os/Folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/os/Paths.h"

namespace os {

namespace {

// The tests stop at the terminator, so a one-character name is never read past its end; "..." and
// ".config" do not match.
bool IsDotOrDotDot(const char* name) { return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)); }

// Copies path without its trailing '/' (the root keeps its one); false when
// it does not fit.
bool WithoutTrailingSlash(const char* path, char* dest, size_t size) {
    // "/a/b//" becomes "/a/b" and "///" becomes "/", since the loop stops at one character.
    size_t n = std::strlen(path);
    while (n > 1 && path[n - 1] == '/') --n;
    // The 1 is the terminator's byte; dest is untouched when the answer is false.
    if (n + 1 > size) return false;
    std::memcpy(dest, path, n);
    dest[n] = 0;
    return true;
}

// Runs ahead of the system calls, so that they get a path that is neither null nor empty and of
// valid length.
int32_t CheckedPath(const char* path) {
    if (!path || !*path) return ENOENT;
    if (!IsPathLengthValid(path)) return ENAMETOOLONG;
    return 0;
}

// stat follows links, so a link whose target is a folder counts as one.
bool IsFolderAt(const char* path) {
    struct stat st;
    return ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// The user's home folder: $HOME when absolute, else the password entry.
bool HomeFolder(std::string& out) {
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') {
        out = home;
        return true;
    }
    // The entry's strings lie in buffer, which ends with this call, so the folder is copied into
    // out.
    struct passwd pw;
    struct passwd* found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(::getuid(), &pw, buffer, sizeof buffer, &found) == 0 && found && pw.pw_dir &&
        pw.pw_dir[0] == '/') {
        out = pw.pw_dir;
        return true;
    }
    return false;
}

}  // namespace

FolderReader::~FolderReader() { Close(); }

int32_t FolderReader::Open(const char* path) {
    // Lets a reader be opened again without leaking the stream it still holds.
    Close();
    fError = CheckedPath(path);
    if (fError) return fError;
    // O_DIRECTORY makes the open itself refuse anything but a folder, which leaves no gap between
    // a check and the use.
    int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return fError = errno;
    // On success the stream takes over fd, and closedir later closes both. On failure fd is still
    // ours: it is closed here, after errno is saved, because close may change it.
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        fError = errno;
        ::close(fd);
        return fError;
    }
    fDir = dir;
    return 0;
}

bool FolderReader::Next(FolderEntry& entry) {
    if (!fDir) return false;
    DIR* dir = static_cast<DIR*>(fDir);
    for (;;) {
        // readdir answers null both at the end and on an error, and only errno tells them apart.
        // It is cleared on each round because the fstatat calls below may have set it.
        errno = 0;
        struct dirent* d = ::readdir(dir);
        if (!d) {
            fError = errno;
            return false;
        }
        if (IsDotOrDotDot(d->d_name)) continue;
        // The folder's own entry type saves a stat per entry; a file
        // system that gives none is asked.
        mode_t type = 0;
        // Sockets, pipes and devices match none of these tests either, so they take the fstatat
        // path along with the entries of unknown type.
        if (d->d_type == DT_REG)
            type = S_IFREG;
        else if (d->d_type == DT_DIR)
            type = S_IFDIR;
        else if (d->d_type == DT_LNK)
            type = S_IFLNK;
        struct stat st;
        if (type == 0) {
            // Without AT_SYMLINK_NOFOLLOW a link would be reported as its target and isLink would
            // stay false.
            if (::fstatat(::dirfd(dir), d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone meanwhile
            type = st.st_mode & S_IFMT;
        }
        entry.name = d->d_name;
        entry.isLink = S_ISLNK(type);
        if (entry.isLink) {
            struct stat target;
            // Flag 0 follows the link. When the target is missing the call fails, and the link is
            // still delivered, with isFolder false.
            entry.isFolder = ::fstatat(::dirfd(dir), d->d_name, &target, 0) == 0 && S_ISDIR(target.st_mode);
        } else {
            entry.isFolder = S_ISDIR(type);
        }
        return true;
    }
}

void FolderReader::Close() {
    // Clearing fDir afterwards makes a second Close, such as the destructor's, do nothing. fError
    // is kept, so Error() still answers after closing.
    if (fDir) ::closedir(static_cast<DIR*>(fDir));
    fDir = nullptr;
}

int32_t MakeFolder(const char* path) {
    if (int32_t e = CheckedPath(path)) return e;
    // Only the last element is made: a missing parent gives ENOENT, and an entry already there
    // gives EEXIST.
    return ::mkdir(path, 0700) == 0 ? 0 : errno;
}

int32_t RemoveFolder(const char* path) {
    if (int32_t e = CheckedPath(path)) return e;
    if (::rmdir(path) == 0) return 0;
    // POSIX allows either value for a folder that holds entries; callers see just ENOTEMPTY.
    return errno == EEXIST ? ENOTEMPTY : errno;
}

int32_t RemoveEntry(const char* path) {
    if (int32_t e = CheckedPath(path)) return e;
    char bare[kPathMaxBytes + 1];
    // A trailing '/' would make the system resolve a link to its target folder, so "link/" is cut
    // to "link" to remove the link itself.
    if (!WithoutTrailingSlash(path, bare, sizeof bare)) return ENAMETOOLONG;
    // With flags 0 unlinkat does not remove folders; those go through RemoveFolder.
    return ::unlinkat(AT_FDCWD, bare, 0) == 0 ? 0 : errno;
}

int32_t RenameEntry(const char* from, const char* to) {
    if (int32_t e = CheckedPath(from)) return e;
    if (int32_t e = CheckedPath(to)) return e;
    char a[kPathMaxBytes + 1], b[kPathMaxBytes + 1];
    if (!WithoutTrailingSlash(from, a, sizeof a) || !WithoutTrailingSlash(to, b, sizeof b)) return ENAMETOOLONG;
    // The kernel does the check for an existing target and the move as one step, so nothing can
    // appear at b in between.
    if (::renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_NOREPLACE) == 0) return 0;
    // These two values can mean that the flag or the call is not supported; every other errno is
    // the real answer and ends here.
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // File systems without the no-replace flag: check, then move.
    struct stat st;
    // lstat sees a link with no target as an existing entry, where stat would report it missing
    // and let rename replace it.
    if (::lstat(b, &st) == 0) return EEXIST;
    return ::rename(a, b) == 0 ? 0 : errno;
}

bool EntryIsSymbolicLink(const char* path) {
    if (CheckedPath(path)) return false;
    char bare[kPathMaxBytes + 1];
    if (!WithoutTrailingSlash(path, bare, sizeof bare)) return false;
    struct stat st;
    return ::lstat(bare, &st) == 0 && S_ISLNK(st.st_mode);
}

bool IsFolderEmpty(const char* path) {
    FolderReader reader;
    if (reader.Open(path) != 0) return false;
    FolderEntry entry;
    // One delivered entry settles the answer, so a large folder is not read to its end.
    if (reader.Next(entry)) return false;
    // Next also answers false on a read error, and a folder that could not be read must not pass
    // for an empty one.
    return reader.Error() == 0;
}

int32_t ChangeDirectory(const char* path) {
    if (int32_t e = CheckedPath(path)) return e;
    // The current directory belongs to the whole process, so relative paths used by its other
    // threads change meaning too.
    return ::chdir(path) == 0 ? 0 : errno;
}

int32_t GetSpecialFolder(int32_t which, char* dest, int32_t size) {
    if (!dest || size <= 0) return EINVAL;
    // Emptied before anything can fail, so that each error below leaves an empty string.
    dest[0] = 0;
    std::string path;
    if (which == 1) {
        path = "/etc/xdg/autostart";
    } else {
        std::string home;
        if (which == 0) {
            if (!HomeFolder(home)) return ENOENT;
            path = home + "/Documents";
        } else {
            const char* data = std::getenv("XDG_DATA_HOME");
            if (data && data[0] == '/') {
                path = data;
            } else {
                if (!HomeFolder(home)) return ENOENT;
                path = home + "/.local/share";
            }
        }
    }
    // Unlike GetDataFolderPath, this call answers only for a folder that exists.
    if (!IsFolderAt(path.c_str())) return ENOENT;
    // A path that does not fit is refused whole, never cut short.
    if (path.size() + 1 > size_t(size)) return ENAMETOOLONG;
    std::memcpy(dest, path.c_str(), path.size() + 1);
    return 0;
}

int32_t GetDataFolderPath(bool shared, std::string* out) {
    out->clear();
    if (shared) {
        const char* dirs = std::getenv("XDG_DATA_DIRS");
        std::string list = dirs ? dirs : "";
        size_t start = 0;
        // With "rel:/opt/share:/usr/share", the first round takes 0 to 3, "rel", and skips it as
        // relative; the second takes 4 to 14, "/opt/share", and stops. For the last entry find
        // gives npos, which min turns into the list's length, so start then passes the end and the
        // loop finishes.
        while (start <= list.size()) {
            const size_t end = std::min(list.find(':', start), list.size());
            const std::string entry = list.substr(start, end - start);
            if (!entry.empty() && entry[0] == '/') {
                *out = entry;
                break;
            }
            start = end + 1;
        }
        // Reached when the variable is unset, empty or holds relative entries only.
        if (out->empty()) *out = "/usr/local/share";
    } else {
        const char* data = std::getenv("XDG_DATA_HOME");
        // A relative value is ignored as if unset; it would depend on the current directory.
        if (data && data[0] == '/') {
            *out = data;
        } else {
            std::string home;
            if (!HomeFolder(home)) return ENOENT;
            *out = home + "/.local/share";
        }
    }
    while (out->size() > 1 && out->back() == '/') out->pop_back();
    return 0;
}

int32_t GetStateFolderPath(std::string* out) {
    out->clear();
    const char* state = std::getenv("XDG_STATE_HOME");
    // Same rule as for the data folder: only an absolute value counts. The trim further down turns
    // "/state/" into "/state" but keeps a lone "/".
    if (state && state[0] == '/') {
        *out = state;
    } else {
        std::string home;
        if (!HomeFolder(home)) return ENOENT;
        *out = home + "/.local/state";
    }
    while (out->size() > 1 && out->back() == '/') out->pop_back();
    return 0;
}

}  // namespace os
