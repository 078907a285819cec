// POSIX files: open with advisory sharing locks, pread/pwrite loops, sizes,
// sync, rename, unlink, extended attributes, links, times and free space.
#include "platform/os/Files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/uio.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

namespace os {

namespace {

// Countdown of the write-failure test hook; 0 = off, 1 = the next write fails.
int32_t gFailWritesIn = 0;
// Errno that GetVolumeSpace answers while the space hook is set; 0 = off.
int32_t gFailVolumeSpace = 0;

// The bytes a write of count may lay down: all of them, or, once the failure hook's
// countdown reaches this write, half (injected), the write then failing as a full disk would.
size_t WriteLimit(size_t count, bool& injected) {
    // A write of no bytes neither uses up the countdown nor fails. With FailWritesAfter(3), two
    // writes pass in full while the counter goes 3, 2, 1. The third write, if it has 5 bytes, may
    // lay down 2. The counter then stays at 1, so later writes are cut as well until the hook is
    // set again.
    injected = false;
    if (gFailWritesIn <= 0 || count == 0) return count;
    if (gFailWritesIn == 1) {
        injected = true;
        return count / 2;
    }
    --gFailWritesIn;
    return count;
}

}  // namespace

// Call this straight after the failing call, before a close or another call can change errno. A
// nonzero fallback keeps a failure from being answered as 0, which callers take for success.
int32_t ErrnoOr(int32_t fallback) { return errno != 0 ? errno : fallback; }

// Opens first, then looks at what was opened through the descriptor itself, so the kind check and
// the lock concern the very object that was opened. *fd is -1 on each failing path and set only
// once the lock step has passed.
int32_t OpenFile(const char* path, FileAccess access, FileSharing sharing, bool createNew, int32_t* fd) {
    *fd = -1;
    if (path == nullptr || *path == 0) return ENOENT;
    int flags = O_CLOEXEC;
    if (createNew) flags |= O_CREAT | O_EXCL;
    int descriptor = -1;
    switch (access) {
        case FileAccess::kRead: descriptor = ::open(path, flags | O_RDONLY, 0600); break;
        case FileAccess::kWrite:
            // Reading back through a writer's descriptor lets a reading stream
            // on the same file see what a writing stream holds.
            descriptor = ::open(path, flags | O_RDWR, 0600);
            // Only a refused permission on an existing file leads to the second try. Reads through
            // such a write-only descriptor then fail, though writes work.
            if (descriptor < 0 && errno == EACCES && !createNew) descriptor = ::open(path, flags | O_WRONLY, 0600);
            break;
        case FileAccess::kReadWrite: descriptor = ::open(path, flags | O_RDWR, 0600); break;
    }
    if (descriptor < 0) return ErrnoOr(EIO);
    struct stat st {};
    if (::fstat(descriptor, &st) != 0) {
        // The errno is kept before close, which may set its own.
        int32_t e = ErrnoOr(EIO);
        ::close(descriptor);
        return e;
    }
    // A read-only open of a folder succeeds on POSIX systems, so folders have to be turned away
    // here.
    if (S_ISDIR(st.st_mode)) {
        ::close(descriptor);
        return EISDIR;
    }
    // kAll takes no lock at all, so it neither blocks nor is blocked. kShareWriters takes a shared
    // lock, which goes with other shared ones but not with the exclusive lock of kDenyWrite.
    // LOCK_NB makes a conflict answer at once instead of waiting. The lock belongs to the open
    // descriptor and goes when that is closed.
    if (sharing != FileSharing::kAll && S_ISREG(st.st_mode)) {
        int op = (sharing == FileSharing::kDenyWrite ? LOCK_EX : LOCK_SH) | LOCK_NB;
        if (::flock(descriptor, op) != 0) {
            int32_t e = ErrnoOr(EIO);
            // File systems without locks share everything.
            if (e != ENOLCK && e != EOPNOTSUPP && e != EINVAL) {
                ::close(descriptor);
                return e == EAGAIN ? EWOULDBLOCK : e;
            }
        }
    }
    *fd = descriptor;
    return 0;
}

int32_t CloseFile(int32_t fd) {
    if (fd < 0) return EBADF;
    // The descriptor is gone even when close reports an error: never retry.
    return ::close(fd) == 0 ? 0 : ErrnoOr(EIO);
}

// Loops because pread may answer fewer bytes than asked. The descriptor's own position is neither
// used nor moved. When an error comes after some bytes, *done still counts what reached the
// buffer.
int32_t ReadFileAt(int32_t fd, void* buffer, size_t count, int64_t offset, size_t* done) {
    *done = 0;
    if (offset < 0) return EINVAL;
    auto* out = static_cast<uint8_t*>(buffer);
    while (*done < count) {
        ssize_t n = ::pread(fd, out + *done, count - *done, static_cast<off_t>(offset + int64_t(*done)));
        if (n < 0) {
            if (errno == EINTR) continue;
            return ErrnoOr(EIO);
        }
        // Zero is the end of the file: the call succeeds and *done < count tells the caller so.
        if (n == 0) break;
        *done += size_t(n);
    }
    return 0;
}

// Goes on after short writes until the limit is reached, without moving the descriptor's position.
// On failure *done tells how many bytes from offset were written, and these stay in the file.
int32_t WriteFileAt(int32_t fd, const void* buffer, size_t count, int64_t offset, size_t* done) {
    *done = 0;
    if (offset < 0) return EINVAL;
    const auto* in = static_cast<const uint8_t*>(buffer);
    bool injected = false;
    const size_t limit = WriteLimit(count, injected);
    while (*done < limit) {
        ssize_t n = ::pwrite(fd, in + *done, limit - *done, static_cast<off_t>(offset + int64_t(*done)));
        if (n < 0) {
            if (errno == EINTR) continue;
            return ErrnoOr(EIO);
        }
        // A write that takes nothing sets no errno; going round again could loop forever.
        if (n == 0) return ENOSPC;
        *done += size_t(n);
    }
    // The injected half is really written before the failure is answered, so callers meet a partly
    // written range as on a full disk.
    return injected ? ENOSPC : 0;
}

// Sends the parts with pwritev and, after each call, moves past what was taken. The work is done
// on a copy of the part list, since bases and lengths change on the way; the caller's array stays
// as it was.
int32_t WriteFileGatheredAt(int32_t fd, const struct iovec* parts, int32_t count, int64_t offset, size_t* done) {
    *done = 0;
    if (offset < 0 || count < 0) return EINVAL;
    size_t total = 0;
    for (int32_t i = 0; i < count; ++i) total += parts[i].iov_len;
    bool injected = false;
    const size_t limit = WriteLimit(total, injected);
    // The parts still to go, the first of them perhaps begun.
    std::vector<struct iovec> left(parts, parts + count);
    size_t first = 0;
    while (*done < limit) {
        size_t wanted = 0;
        int32_t n = 0;
        // Gathers parts for one call: at most IOV_MAX, the system's bound for a single pwritev,
        // and no more bytes than the limit leaves. Further parts wait for the next round.
        while (first + size_t(n) < left.size() && n < IOV_MAX && wanted < limit - *done) {
            struct iovec& part = left[first + size_t(n)];
            // Cuts a part only when the failure hook has lowered the limit. For parts of 3, 5 and
            // 4 bytes the limit is then 6: the first goes whole, the second is cut to 3 and the
            // third is not taken.
            part.iov_len = std::min(part.iov_len, limit - *done - wanted);
            wanted += part.iov_len;
            ++n;
        }
        const ssize_t moved =
            ::pwritev(fd, left.data() + first, n, static_cast<off_t>(offset + int64_t(*done)));
        if (moved < 0) {
            if (errno == EINTR) continue;
            return ErrnoOr(EIO);
        }
        if (moved == 0) return ENOSPC;
        *done += size_t(moved);
        // Takes the moved bytes off the front of the list. If parts of 3, 5 and 4 bytes saw 4
        // bytes moved, the first is used up and the second begins one byte further in with 4 left.
        // Empty parts are then passed over, so the next call starts at a part with bytes to write.
        for (size_t m = size_t(moved); m > 0;) {
            struct iovec& part = left[first];
            const size_t take = std::min(m, part.iov_len);
            part.iov_base = static_cast<uint8_t*>(part.iov_base) + take;
            part.iov_len -= take;
            m -= take;
            if (part.iov_len == 0) ++first;
        }
        while (first < left.size() && left[first].iov_len == 0) ++first;
    }
    return injected ? ENOSPC : 0;
}

int32_t GetFileSize(int32_t fd, int64_t* size) {
    *size = 0;
    struct stat st {};
    if (::fstat(fd, &st) != 0) return ErrnoOr(EIO);
    *size = int64_t(st.st_size);
    return 0;
}

// Shortening drops the bytes past size; lengthening adds bytes that read as zeros. An interrupted
// call is simply made again.
int32_t SetFileSize(int32_t fd, int64_t size) {
    if (size < 0) return EINVAL;
    while (::ftruncate(fd, static_cast<off_t>(size)) != 0) {
        if (errno != EINTR) return ErrnoOr(EIO);
    }
    return 0;
}

int32_t SyncFile(int32_t fd) {
    if (::fsync(fd) == 0) return 0;
    // Descriptors of devices and pipes have nothing to sync.
    return errno == EINVAL || errno == EROFS ? 0 : ErrnoOr(EIO);
}

// As SyncFile, a descriptor that cannot be synced counts as done, while a real write error is
// passed on.
int32_t SyncFileData(int32_t fd) {
    if (::fdatasync(fd) == 0) return 0;
    return errno == EINVAL || errno == EROFS ? 0 : ErrnoOr(EIO);
}

int32_t StartWritingOut(int32_t fd, int64_t offset, int64_t count) {
    // A count of 0 must not get through: sync_file_range takes it as "to the end of the file".
    if (offset < 0 || count <= 0) return 0;
    if (::sync_file_range(fd, static_cast<off_t>(offset), static_cast<off_t>(count), SYNC_FILE_RANGE_WRITE) == 0)
        return 0;
    // Pipes and objects without this kind of write-out have nothing to start, so they answer
    // success.
    return errno == ESPIPE || errno == EINVAL ? 0 : ErrnoOr(EIO);
}

int32_t WriteOutAndWait(int32_t fd, int64_t offset, int64_t count) {
    if (offset < 0 || count <= 0) return 0;
    // Waits for pages already on their way out, starts the dirty ones, then waits for those too.
    // Without the first wait, a page changed while it was being written could be missed.
    constexpr unsigned kWhole = SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER;
    if (::sync_file_range(fd, static_cast<off_t>(offset), static_cast<off_t>(count), kWhole) == 0) return 0;
    return errno == ESPIPE || errno == EINVAL ? 0 : ErrnoOr(EIO);
}

// The folder is opened for reading rather than with O_PATH, because a sync refuses an O_PATH
// descriptor. *fd is -1 on failure.
int32_t OpenFolderToSync(const char* path, int32_t* fd) {
    *fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return *fd >= 0 ? 0 : ErrnoOr(ENOENT);
}

int32_t DropCachedPages(int32_t fd, int64_t offset, int64_t count) {
    // To posix_fadvise too a length of 0 means the rest of the file, so an empty range stops here.
    if (offset < 0 || count <= 0) return 0;
    // posix_fadvise returns its error and leaves errno alone, so ErrnoOr has no place here.
    const int e = ::posix_fadvise(fd, static_cast<off_t>(offset), static_cast<off_t>(count), POSIX_FADV_DONTNEED);
    return e == 0 || e == ESPIPE || e == EINVAL ? 0 : e;
}

int32_t GetFileSizeOfPath(const char* path, int64_t* size) {
    *size = 0;
    struct stat st {};
    if (::stat(path, &st) != 0) return ErrnoOr(ENOENT);
    if (S_ISDIR(st.st_mode)) return EISDIR;
    *size = int64_t(st.st_size);
    return 0;
}

// An existing file at to is replaced in one step: others see either the old file or the new one.
// Both paths must be on one file system, else EXDEV.
int32_t RenameFile(const char* from, const char* to) { return ::rename(from, to) == 0 ? 0 : ErrnoOr(EIO); }

// The kernel checks and renames in one step where it can. Only EINVAL and ENOSYS lead to the
// two-step way; EEXIST and other errors are answered as they are.
int32_t RenameFileNoReplace(const char* from, const char* to) {
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return ErrnoOr(EIO);
    // File systems without the flag: check first (a narrow race remains).
    struct stat st {};
    // lstat, so that a link leading nowhere also counts as something at to.
    if (::lstat(to, &st) == 0) return EEXIST;
    return RenameFile(from, to);
}

int32_t DeleteFile(const char* path) { return ::unlink(path) == 0 ? 0 : ErrnoOr(EIO); }

// With size 0 the system only reports the length, so the call succeeds with *got set and nothing
// in the buffer.
int32_t GetAttribute(const char* path, const char* name, void* buffer, size_t size, size_t* got) {
    *got = 0;
    ssize_t n = ::getxattr(path, name, buffer, size);
    if (n < 0) {
        int32_t e = ErrnoOr(EIO);
        // The value did not fit: a second call asks for its length, so the caller can come back
        // with a larger buffer. *got stays 0 if that call fails, and the value may have grown by
        // the next try.
        if (e == ERANGE) {
            ssize_t whole = ::getxattr(path, name, nullptr, 0);
            if (whole > 0) *got = size_t(whole);
        }
        return e;
    }
    *got = size_t(n);
    return 0;
}

// Flags of 0 create the attribute or replace its value, whichever applies.
int32_t SetAttribute(const char* path, const char* name, const void* data, size_t size) {
    return ::setxattr(path, name, data, size, 0) == 0 ? 0 : ErrnoOr(EIO);
}

int32_t SetAttributeOfFile(int32_t fd, const char* name, const void* data, size_t size) {
    return ::fsetxattr(fd, name, data, size, 0) == 0 ? 0 : ErrnoOr(EIO);
}

bool IsSymbolicLink(const char* path) {
    struct stat st {};
    return path != nullptr && ::lstat(path, &st) == 0 && S_ISLNK(st.st_mode);
}

int32_t ReadLink(const char* path, std::string* target) {
    target->clear();
    struct stat st {};
    if (::lstat(path, &st) != 0) return ErrnoOr(ENOENT);
    if (!S_ISLNK(st.st_mode)) return EINVAL;
    // The link may change between lstat and readlink: grow until it fits.
    size_t capacity = st.st_size > 0 ? size_t(st.st_size) + 1 : 256;
    // readlink cuts a long target without saying so, so a result that fills the buffer is taken as
    // cut. A 10-byte target gets 11 bytes of room; if 11 come back, the next try has 22. A link
    // that reports size 0 starts at 256, and the eighth try has 32768.
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::string buffer(capacity, '\0');
        ssize_t n = ::readlink(path, buffer.data(), capacity);
        if (n < 0) return ErrnoOr(EIO);
        if (size_t(n) < capacity) {
            buffer.resize(size_t(n));
            *target = std::move(buffer);
            return 0;
        }
        capacity *= 2;
    }
    return ENAMETOOLONG;
}

int32_t MakeSymbolicLink(const char* target, const char* linkPath) {
    return ::symlink(target, linkPath) == 0 ? 0 : ErrnoOr(EIO);
}

int32_t GetFileTimes(const char* path, FileTimes* out) {
    *out = FileTimes{};
    struct statx sx {};
    // The birth time has to be asked for, and stx_mask tells below whether the file system
    // supplied it.
    if (::statx(AT_FDCWD, path, 0, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) return ErrnoOr(ENOENT);
    // Nanoseconds count forward even before 1970: half a second before it is stored as -1 s and
    // 500000000 ns, which gives -500000000.
    auto ns = [](const struct statx_timestamp& t) { return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec; };
    out->modified = ns(sx.stx_mtime);
    out->accessed = ns(sx.stx_atime);
    out->created = (sx.stx_mask & STATX_BTIME) != 0 ? ns(sx.stx_btime) : ns(sx.stx_ctime);
    return 0;
}

int32_t GetVolumeSpace(const char* path, uint64_t* freeBytes, uint64_t* totalBytes) {
    *freeBytes = 0;
    *totalBytes = 0;
    if (gFailVolumeSpace != 0) return gFailVolumeSpace;
    struct statvfs vs {};
    if (::statvfs(path, &vs) != 0) return ErrnoOr(EIO);
    // Block counts are in units of f_frsize; f_bsize stands in where that is 0. With 1000
    // available blocks of 4096 bytes, 4096000 bytes are free.
    uint64_t unit = vs.f_frsize != 0 ? vs.f_frsize : vs.f_bsize;
    *freeBytes = uint64_t(vs.f_bavail) * unit;
    *totalBytes = uint64_t(vs.f_blocks) * unit;
    return 0;
}

std::string ErrorText(int32_t error) {
    char buffer[256];
    buffer[0] = 0;
    // The GNU form answers a pointer that may or may not be the buffer.
    const char* text = ::strerror_r(error, buffer, sizeof buffer);
    return text != nullptr ? std::string(text) : std::string();
}

// Negative counts turn the hook off just as 0 does.
void FailWritesAfter(int32_t n) { gFailWritesIn = n > 0 ? n : 0; }

void FailVolumeSpaceWith(int32_t error) { gFailVolumeSpace = error; }

}  // namespace os
