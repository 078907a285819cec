// Copies through a temporary file and a rename, moves that fall back on a
// whole copy between file systems, and atomic whole-file writes.
#include "platform/os/FileTransfer.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/os/Files.h"

namespace os {

namespace {

// The seconds-and-nanoseconds pair of the file time calls.
using FileTime = decltype(stat::st_mtim);

// Closes a descriptor when it goes out of scope.
class TransferFd {
public:
    explicit TransferFd(int fd = -1) : fFd(fd) {}
    ~TransferFd() { Reset(); }
    TransferFd(const TransferFd&) = delete;
    TransferFd& operator=(const TransferFd&) = delete;
    int Get() const { return fFd; }
    void Reset(int fd = -1) {
        if (fFd >= 0) ::close(fFd);
        fFd = fd;
    }
    int Release() {
        const int fd = fFd;
        fFd = -1;
        return fd;
    }

private:
    int fFd;
};

std::string TransferFolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string TransferNameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A temporary file beside path that nobody else can see: created 0600 with
// a name that starts with a dot. *fd is open for writing.
int32_t MakeTemporaryFile(const std::string& path, std::string* temporary, int* fd) {
    std::string name = TransferFolderOf(path) + "/." + TransferNameOf(path) + ".q7tmp-XXXXXX";
    const int descriptor = ::mkostemp(name.data(), O_CLOEXEC);
    if (descriptor < 0) return ErrnoOr(EIO);
    *temporary = name;
    *fd = descriptor;
    return 0;
}

// A copy goes a step at a time, each step's writing to the disk started
// behind it: the sync that makes the copy durable then waits for the last
// step only, not for the whole file at once.
constexpr size_t kCopyStepBytes = size_t(32) << 20;
// The buffer of a copy the system cannot make itself.
constexpr size_t kCopyBufferBytes = size_t(1) << 20;

// Starts the writing of a copy's bytes to the disk a whole step at a time.
// Only a hint: a file system with nothing to write back (a memory one) or a
// refusal changes nothing, as the sync at the end makes the copy durable in
// any case; a copy shorter than a step is left to that sync alone.
class StepWriteback {
public:
    explicit StepWriteback(int fd) : fFd(fd) {}
    void Copied(int64_t bytes) {
        fCopied += bytes;
        if (fCopied - fStarted < int64_t(kCopyStepBytes)) return;
        ::sync_file_range(fFd, off_t(fStarted), off_t(fCopied - fStarted), SYNC_FILE_RANGE_WRITE);
        fStarted = fCopied;
    }

private:
    int fFd;
    int64_t fCopied = 0;
    int64_t fStarted = 0;
};

// The bytes left at from copied to to through a buffer.
int32_t CopyThroughBuffer(int from, int to, StepWriteback& writeback) {
    std::vector<char> buffer(kCopyBufferBytes);
    for (;;) {
        const ssize_t got = ::read(from, buffer.data(), buffer.size());
        if (got == 0) return 0;
        if (got < 0) {
            if (errno == EINTR) continue;
            return ErrnoOr(EIO);
        }
        ssize_t written = 0;
        while (written < got) {
            const ssize_t n = ::write(to, buffer.data() + written, size_t(got - written));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return n < 0 ? ErrnoOr(EIO) : ENOSPC;
            written += n;
        }
        writeback.Copied(got);
    }
}

int32_t CopyData(int from, int to) {
    // Read ahead further, as the whole file is read in order.
    ::posix_fadvise(from, 0, 0, POSIX_FADV_SEQUENTIAL);
    StepWriteback writeback(to);
    for (;;) {
        const ssize_t moved = ::copy_file_range(from, nullptr, to, nullptr, kCopyStepBytes, 0);
        if (moved > 0) {
            writeback.Copied(moved);
            continue;
        }
        if (moved == 0) return 0;
        if (errno == EINTR) continue;
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return ErrnoOr(EIO);
        break;
    }
    // The system cannot copy between these two: the rest through a buffer.
    return CopyThroughBuffer(from, to, writeback);
}

// The "user." attributes (type and creator among them); a file system that
// keeps none on either side copies none.
void CopyUserAttributes(int from, int to) {
    const ssize_t listSize = ::flistxattr(from, nullptr, 0);
    if (listSize <= 0) return;
    std::vector<char> names(static_cast<size_t>(listSize));
    const ssize_t got = ::flistxattr(from, names.data(), names.size());
    if (got <= 0) return;
    for (size_t i = 0; i < size_t(got);) {
        const char* name = names.data() + i;
        const size_t length = std::strlen(name);
        i += length + 1;
        if (std::strncmp(name, "user.", 5) != 0) continue;
        const ssize_t valueSize = ::fgetxattr(from, name, nullptr, 0);
        if (valueSize < 0) continue;
        std::vector<char> value(static_cast<size_t>(valueSize));
        if (::fgetxattr(from, name, value.data(), value.size()) == valueSize)
            ::fsetxattr(to, name, value.data(), value.size(), 0);
    }
}

// A copy of the regular file at source under a new temporary name beside
// destination, synced; keepTimes carries the modification time over.
int32_t CopyToTemporary(const char* source, const std::string& destination, bool keepTimes, std::string* temporary) {
    // A link as the source copies what it leads to, as copies do; a pipe
    // or a device must not hold the open.
    TransferFd from(::open(source, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (from.Get() < 0) return ErrnoOr(EIO);
    struct stat st {};
    if (::fstat(from.Get(), &st) != 0) return ErrnoOr(EIO);
    if (!S_ISREG(st.st_mode)) return S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    int fd = -1;
    if (int32_t e = MakeTemporaryFile(destination, temporary, &fd); e != 0) return e;
    TransferFd to(fd);
    int32_t e = CopyData(from.Get(), to.Get());
    if (e == 0) {
        CopyUserAttributes(from.Get(), to.Get());
        if (::fchmod(to.Get(), st.st_mode & 07777) != 0) e = ErrnoOr(EIO);
    }
    if (e == 0 && keepTimes) {
        const FileTime times[2] = {st.st_atim, st.st_mtim};
        ::futimens(to.Get(), times);
    }
    if (e == 0 && ::fsync(to.Get()) != 0) e = ErrnoOr(EIO);
    if (e != 0) ::unlink(temporary->c_str());
    return e;
}

bool EntryExists(const char* path) {
    struct stat st {};
    return ::lstat(path, &st) == 0;
}

int32_t RemoveTree(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return ErrnoOr(EIO);
    if (!S_ISDIR(st.st_mode)) return ::unlink(path.c_str()) == 0 ? 0 : ErrnoOr(EIO);
    DIR* dir = ::opendir(path.c_str());
    if (!dir) return ErrnoOr(EIO);
    int32_t e = 0;
    while (dirent* entry = ::readdir(dir)) {
        if (!std::strcmp(entry->d_name, ".") || !std::strcmp(entry->d_name, "..")) continue;
        if (int32_t r = RemoveTree(path + "/" + entry->d_name); r != 0 && e == 0) e = r;
    }
    ::closedir(dir);
    if (e == 0 && ::rmdir(path.c_str()) != 0) e = ErrnoOr(EIO);
    return e;
}

// Copies the tree at source to target (which must not exist): folders,
// files with their times and attributes, links as links.
int32_t CopyTree(const std::string& source, const std::string& target) {
    struct stat st {};
    if (::lstat(source.c_str(), &st) != 0) return ErrnoOr(EIO);
    if (S_ISLNK(st.st_mode)) {
        std::string link;
        if (int32_t e = ReadLink(source.c_str(), &link); e != 0) return e;
        return ::symlink(link.c_str(), target.c_str()) == 0 ? 0 : ErrnoOr(EIO);
    }
    if (S_ISREG(st.st_mode)) {
        std::string temporary;
        if (int32_t e = CopyToTemporary(source.c_str(), target, true, &temporary); e != 0) return e;
        if (int32_t e = RenameFileNoReplace(temporary.c_str(), target.c_str()); e != 0) {
            ::unlink(temporary.c_str());
            return e;
        }
        return 0;
    }
    if (!S_ISDIR(st.st_mode)) return EINVAL;  // devices and pipes do not travel
    if (::mkdir(target.c_str(), 0700) != 0) return ErrnoOr(EIO);
    DIR* dir = ::opendir(source.c_str());
    if (!dir) return ErrnoOr(EIO);
    int32_t e = 0;
    while (dirent* entry = ::readdir(dir)) {
        if (!std::strcmp(entry->d_name, ".") || !std::strcmp(entry->d_name, "..")) continue;
        e = CopyTree(source + "/" + entry->d_name, target + "/" + entry->d_name);
        if (e != 0) break;
    }
    ::closedir(dir);
    if (e == 0) {
        ::chmod(target.c_str(), st.st_mode & 07777);
        const FileTime times[2] = {st.st_atim, st.st_mtim};
        ::utimensat(AT_FDCWD, target.c_str(), times, 0);
    }
    return e;
}

}  // namespace

int32_t CopyFileAtomically(const char* source, const char* destination, bool replace) {
    if (!source || !*source || !destination || !*destination) return ENOENT;
    struct stat target {};
    if (::stat(destination, &target) == 0) {
        if (S_ISDIR(target.st_mode)) return EISDIR;
        if (!replace) return EEXIST;
    }
    std::string temporary;
    if (int32_t e = CopyToTemporary(source, destination, false, &temporary); e != 0) return e;
    const int32_t e =
        replace ? RenameFile(temporary.c_str(), destination) : RenameFileNoReplace(temporary.c_str(), destination);
    if (e != 0) ::unlink(temporary.c_str());
    return e;
}

int32_t MoveEntry(const char* source, const char* destination) {
    if (!source || !*source || !destination || !*destination) return ENOENT;
    if (!EntryExists(source)) return ENOENT;
    if (EntryExists(destination)) return EEXIST;
    const int32_t e = RenameFileNoReplace(source, destination);
    if (e != EXDEV) return e;
    // Another file system: a whole copy under a temporary name, put in
    // place without replacing, then the source goes.
    const std::string target(destination);
    std::string staging = TransferFolderOf(target) + "/." + TransferNameOf(target) + ".q7move-XXXXXX";
    if (!::mkdtemp(staging.data())) return ErrnoOr(EIO);
    const std::string copy = staging + "/" + TransferNameOf(target);
    int32_t r = CopyTree(source, copy);
    if (r == 0) r = RenameFileNoReplace(copy.c_str(), destination);
    RemoveTree(staging);
    if (r != 0) return r;
    return RemoveTree(source);
}

int32_t WriteFileAtomically(const char* path, const void* data, size_t size, uint32_t mode) {
    if (!path || !*path) return ENOENT;
    std::string temporary;
    int fd = -1;
    if (int32_t e = MakeTemporaryFile(path, &temporary, &fd); e != 0) return e;
    TransferFd file(fd);
    size_t done = 0;
    int32_t e = WriteFileAt(file.Get(), data, size, 0, &done);
    if (e == 0 && ::fchmod(file.Get(), mode & 07777) != 0) e = ErrnoOr(EIO);
    if (e == 0 && ::fsync(file.Get()) != 0) e = ErrnoOr(EIO);
    file.Reset();
    if (e == 0) e = RenameFile(temporary.c_str(), path);
    if (e != 0) ::unlink(temporary.c_str());
    return e;
}

int32_t SetFileTimes(const char* path, int64_t accessed, int64_t modified) {
    if (!path || !*path) return ENOENT;
    auto split = [](int64_t ns) {
        FileTime t{};
        t.tv_sec = ns / 1000000000;
        t.tv_nsec = ns % 1000000000;
        if (t.tv_nsec < 0) {
            t.tv_nsec += 1000000000;
            --t.tv_sec;
        }
        return t;
    };
    const FileTime times[2] = {split(accessed), split(modified)};
    return ::utimensat(AT_FDCWD, path, times, 0) == 0 ? 0 : ErrnoOr(EIO);
}

}  // namespace os
