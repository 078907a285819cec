// Descriptor-relative file calls: openat with O_NOFOLLOW one element at a
// time from a folder's descriptor (folders held as O_PATH descriptors, which
// need no read permission), exclusive creation under given or random names,
// renameat and unlinkat.
#include "platform/os/FolderDescriptors.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/os/Files.h"

namespace os {

namespace {

// O_NOFOLLOW alone would let O_PATH open a link itself; with O_DIRECTORY the open fails instead.
// That failure does not name the link as its cause, hence the look with IsLinkAt afterwards.
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

bool IsLinkAt(int32_t folder, const char* name) {
    struct stat st {};
    return ::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

// The elements of relative that move (neither empty nor "."); EINVAL for an
// absolute path or a ".." element.
int32_t SplitRelative(const char* relative, std::vector<std::string>* elements) {
    // "a//b/./c/" gives a, b and c; "" and "." give no elements, which stands for the root itself.
    // Refusing ".." keeps a walk from climbing above its root. After EINVAL the list may hold the
    // elements before the bad one, so callers must look at the answer first.
    if (relative == nullptr) return EINVAL;
    std::string_view rest(relative);
    if (!rest.empty() && rest.front() == '/') return EINVAL;
    while (!rest.empty()) {
        size_t slash = rest.find('/');
        std::string_view element = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (element.empty() || element == ".") continue;
        if (element == "..") return EINVAL;
        elements->emplace_back(element);
    }
    return 0;
}

// Random bytes from the kernel; should it fail, a mix of the clock and the
// caller's salt, which the exclusive creation makes enough.
void FillRandom(uint8_t* bytes, size_t size, uint64_t salt) {
    // GRND_NONBLOCK fails rather than waits while the kernel's pool is not ready yet.
    if (::getrandom(bytes, size, GRND_NONBLOCK) == ssize_t(size)) return;
    struct timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // The salt sets tries within one clock tick apart; adding 1 lets salt 0 contribute as well.
    uint64_t state = uint64_t(now.tv_nsec) ^ (uint64_t(now.tv_sec) << 32) ^ ((salt + 1) * 0x9E3779B97F4A7C15ull);
    for (size_t i = 0; i < size; ++i) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        // The top byte is taken because the low bits of such a generator repeat after short
        // periods.
        bytes[i] = uint8_t(state >> 56);
    }
}

// Gives the walks a descriptor of their own to replace and close, so the caller's folder stays
// open.
int32_t DuplicateFolder(int32_t folder, Descriptor* out) {
    int fd = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return ErrnoOr(EBADF);
    out->Reset(fd);
    return 0;
}

// Opens the folder name inside folder without following a link; a link
// there answers ELOOP whatever openat said.
int32_t OpenChildFolder(int32_t folder, const std::string& name, bool create, Descriptor* out) {
    int fd = ::openat(folder, name.c_str(), kFolderFlags);
    if (fd < 0 && errno == ENOENT && create) {
        // EEXIST is no failure: another process may have made the folder since the first open. The
        // second open uses the same flags, so a link put there meanwhile is still refused.
        if (::mkdirat(folder, name.c_str(), 0700) != 0 && errno != EEXIST) return ErrnoOr(EIO);
        fd = ::openat(folder, name.c_str(), kFolderFlags);
    }
    if (fd < 0) {
        // Kept before IsLinkAt, whose own call may change errno.
        int32_t e = ErrnoOr(EIO);
        return IsLinkAt(folder, name.c_str()) ? ELOOP : e;
    }
    out->Reset(fd);
    return 0;
}

}  // namespace

// Takes the descriptor over from other, leaving it with -1, and closes the one held before.
Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
}

int32_t Descriptor::Release() {
    int32_t fd = fFd;
    fFd = -1;
    return fd;
}

void Descriptor::Reset(int32_t fd) {
    // Being handed the descriptor it already holds must not close it.
    if (fFd >= 0 && fFd != fd) ::close(fFd);
    fFd = fd;
}

// Unlike Reset, this reports the error of close. The field is cleared even then, since the number
// may already belong to another open and must not be closed twice.
int32_t Descriptor::Close() {
    if (fFd < 0) return 0;
    int32_t e = ::close(fFd) == 0 ? 0 : ErrnoOr(EIO);
    fFd = -1;
    return e;
}

// Without O_NOFOLLOW, links in path are followed here; the refusal of links starts below the
// folder this opens.
int32_t OpenFolder(const char* path, Descriptor* out) {
    if (path == nullptr || *path == 0) return ENOENT;
    int fd = ::open(path, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return ErrnoOr(EIO);
    out->Reset(fd);
    return 0;
}

// Walks down one element at a time, each opened relative to the descriptor of the folder before,
// so renaming a folder above cannot divert the walk. An empty relative answers a second descriptor
// of root. *out changes only on success, but folders created before a failure stay.
int32_t OpenFolderBelow(int32_t root, const char* relative, bool create, Descriptor* out) {
    std::vector<std::string> elements;
    int32_t e = SplitRelative(relative, &elements);
    Descriptor current;
    if (e == 0) e = DuplicateFolder(root, &current);
    for (size_t i = 0; i < elements.size() && e == 0; ++i) {
        Descriptor next;
        e = OpenChildFolder(current.Get(), elements[i], create, &next);
        // Closes the parent, so a deep path does not pile up open descriptors. After a failure the
        // loop ends and current is not used again.
        current = std::move(next);
    }
    if (e == 0) *out = std::move(current);
    return e;
}

// Looks at each element before entering it and stops at the first link. False also covers a bad
// path, a missing element or a folder that cannot be opened, so it does not prove that the path
// exists.
bool HasLinkBelow(int32_t root, const char* relative) {
    std::vector<std::string> elements;
    Descriptor current;
    if (SplitRelative(relative, &elements) != 0 || DuplicateFolder(root, &current) != 0) return false;
    for (size_t i = 0; i < elements.size(); ++i) {
        struct stat st {};
        if (::fstatat(current.Get(), elements[i].c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
        if (S_ISLNK(st.st_mode)) return true;
        // The last element is only looked at, not opened, so it may be a plain file. A file in the
        // middle ends the walk, as nothing can lie below it.
        if (i + 1 == elements.size() || !S_ISDIR(st.st_mode)) return false;
        Descriptor next;
        if (OpenChildFolder(current.Get(), elements[i], false, &next) != 0) return false;
        current = std::move(next);
    }
    return false;
}

int32_t GetEntryKindAt(int32_t folder, const char* name, EntryKind* kind) {
    *kind = EntryKind::kMissing;
    struct stat st {};
    // A missing name is an answer, not an error: 0 with kMissing. Other failures give their errno,
    // and kind then stays kMissing too, so check the result first.
    if (::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT ? 0 : ErrnoOr(EIO);
    *kind = S_ISLNK(st.st_mode)   ? EntryKind::kLink
            : S_ISDIR(st.st_mode) ? EntryKind::kFolder
            : S_ISREG(st.st_mode) ? EntryKind::kFile
                                  : EntryKind::kOther;
    return 0;
}

// O_EXCL makes the creation fail with EEXIST if the name is taken, even by a link leading nowhere.
// Only the owner gets access, and the descriptor is for writing only.
int32_t CreateFileAt(int32_t folder, const char* name, Descriptor* out) {
    int fd = ::openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return ErrnoOr(EIO);
    out->Reset(fd);
    return 0;
}

int32_t CreateUniqueFileAt(int32_t folder, const char* prefix, std::string* name, Descriptor* out) {
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    constexpr size_t kRandomLetters = 10;
    constexpr int kAttempts = 100;
    // A slash would let the new name land in another folder.
    if (prefix == nullptr || std::strchr(prefix, '/') != nullptr) return EINVAL;
    // Starts as EEXIST to enter the loop. Only a taken name leads to another try; other errors end
    // it at once, and after 100 taken names EEXIST is the answer.
    int32_t e = EEXIST;
    for (int attempt = 0; attempt < kAttempts && e == EEXIST; ++attempt) {
        uint8_t random[kRandomLetters];
        FillRandom(random, sizeof random, uint64_t(attempt));
        std::string candidate(prefix);
        // sizeof counts the closing zero, hence the minus 1: 62 letters. Byte 200 gives index 14,
        // the letter O.
        for (uint8_t byte : random) candidate += kLetters[byte % (sizeof kLetters - 1)];
        e = CreateFileAt(folder, candidate.c_str(), out);
        if (e == 0) *name = std::move(candidate);
    }
    return e;
}

// Both names are taken in the same folder, and an existing file at to is replaced in one step.
int32_t RenameAt(int32_t folder, const char* from, const char* to) {
    return ::renameat(folder, from, folder, to) == 0 ? 0 : ErrnoOr(EIO);
}

// Flags of 0 mean folders are refused; a link is removed itself, not what it leads to.
int32_t RemoveFileAt(int32_t folder, const char* name) { return ::unlinkat(folder, name, 0) == 0 ? 0 : ErrnoOr(EIO); }

}  // namespace os
