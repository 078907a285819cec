// The file requests (see FileRequests.h). The folder is opened once and
// every component below it with O_NOFOLLOW, so that a link placed inside
// the folder cannot lead out of it; a write goes to a temporary file of the
// same folder and replaces the old file only once it is whole on disk.
#include "server/FileRequests.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <string_view>
#include <vector>

#include "platform/toolbox/FileManager.h"
#include "platform/toolbox/Resources.h"
#include "server/ArgumentReader.h"
#include "server/DatabaseServices.h"
#include "server/SystemText.h"
#include "toolbox/strings/Utf8.h"

namespace clientserver::filerequests {

namespace {

constexpr size_t kMaxPathUnits = 255;
constexpr size_t kMaxNameLength = kNameSlot - 1;

// Extensions of the database's own files: structure, data, its resource
// file and segments, redo file, log file and backups.
constexpr std::string_view kKeptExtensions[] = {".q7b", ".q7d", ".q7r", ".q7s", ".q7w", ".q7l", ".qbk", ".qbl"};
constexpr std::string_view kKeptNames[] = {"cert.pem", "key.pem"};

std::string Lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

std::vector<std::string> Components(const std::string& path) {
    std::vector<std::string> parts;
    size_t at = 0;
    while (at <= path.size()) {
        const size_t slash = path.find('/', at);
        const size_t end = slash == std::string::npos ? path.size() : slash;
        if (end > at) parts.push_back(path.substr(at, end - at));
        if (slash == std::string::npos) break;
        at = slash + 1;
    }
    return parts;
}

// UTF-16 units to UTF-8; false on a lone surrogate or a NUL inside.
bool Utf16ToUtf8(std::span<const uint16_t> units, std::string* out) {
    for (size_t i = 0; i < units.size(); ++i) {
        uint32_t c = units[i];
        if (c == 0) return false;
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF) return false;
            c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
        AppendUtf8(*out, c);
    }
    return true;
}

std::string StructureFolder() {
    const std::string structure = shell::OpenStructurePath();
    const size_t slash = structure.rfind('/');
    return slash == std::string::npos ? std::string() : structure.substr(0, slash + 1);
}

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fFd(fd) {}
    ~Descriptor() {
        if (fFd >= 0) ::close(fFd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor(Descriptor&& other) noexcept : fFd(other.fFd) { other.fFd = -1; }
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            if (fFd >= 0) ::close(fFd);
            fFd = other.fFd;
            other.fFd = -1;
        }
        return *this;
    }
    int Get() const { return fFd; }
    bool Ok() const { return fFd >= 0; }

private:
    int fFd;
};

// A link met on the way is a refusal, not a missing file.
int16_t OpenError(int error) { return error == ELOOP ? kFileRefused : int16_t(mac::ErrorFromErrno(error)); }

// The folder that holds the path's last component, opened without
// following a link; its name in *leaf. 0 or the error.
int16_t OpenParent(const std::string& path, Descriptor* parent, std::string* leaf) {
    const std::string folder = StructureFolder();
    if (folder.empty()) return mac::fnfErr;
    const std::vector<std::string> parts = Components(path);
    if (parts.empty()) return kFileRefused;
    Descriptor at(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!at.Ok()) return int16_t(mac::ErrorFromErrno(errno));
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        if (parts[i] == ".") continue;
        Descriptor next(::openat(at.Get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.Ok()) return errno == ENOTDIR ? kFileRefused : OpenError(errno);
        at = std::move(next);
    }
    *parent = std::move(at);
    *leaf = parts.back();
    return 0;
}

// The opened file is not the structure itself (whatever its name).
bool IsStructureFile(int fd) {
    struct stat file{}, structure{};
    const std::string path = shell::OpenStructurePath();
    if (path.empty() || ::fstat(fd, &file) != 0 || ::stat(path.c_str(), &structure) != 0) return false;
    return file.st_dev == structure.st_dev && file.st_ino == structure.st_ino;
}

// The request's path checked and its folder opened: 0 or the refusal.
int16_t Resolve(std::span<const uint8_t> request, Descriptor* parent, std::string* leaf, size_t* dataAt) {
    std::string path;
    if (!ReadRequestedPath(request, &path, dataAt)) return kShortRequestData;
    if (!PathAllowed(path)) return kFileRefused;
    return OpenParent(path, parent, leaf);
}

int16_t ReadWhole(int fd, std::vector<uint8_t>* out) {
    struct stat info{};
    if (::fstat(fd, &info) != 0) return int16_t(mac::ErrorFromErrno(errno));
    if (!S_ISREG(info.st_mode)) return kFileRefused;
    if (info.st_size > INT32_MAX) return mac::memFullErr;
    try {
        out->resize(size_t(info.st_size));
    } catch (const std::bad_alloc&) {
        return mac::memFullErr;
    }
    size_t done = 0;
    while (done < out->size()) {
        const ssize_t n = ::read(fd, out->data() + done, out->size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return int16_t(mac::ErrorFromErrno(errno));
        if (n == 0) break;
        done += size_t(n);
    }
    out->resize(done);
    return 0;
}

int16_t WriteAll(int fd, std::span<const uint8_t> data) {
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return int16_t(mac::ErrorFromErrno(errno));
        done += size_t(n);
    }
    return ::fsync(fd) == 0 ? int16_t(0) : int16_t(mac::ErrorFromErrno(errno));
}

// A temporary file beside leaf, created exclusively; its name in *name.
Descriptor CreateTemporary(int folder, const std::string& leaf, mode_t mode, std::string* name) {
    static std::minstd_rand random{std::random_device{}()};
    for (int attempt = 0; attempt < 16; ++attempt) {
        // Appended in place: the optimiser misreads the chain of "+".
        name->assign(1, '.');
        name->append(leaf, 0, 64);
        name->append(".writing-");
        name->append(std::to_string(random()));
        Descriptor fd(::openat(folder, name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (fd.Ok() || errno != EEXIST) return fd;
    }
    return Descriptor();
}

}  // namespace

bool ReadRequestedPath(std::span<const uint8_t> request, std::string* path, size_t* dataAt) {
    const ArgumentReader a(request);
    if (!a.Has(kFileRequestHeader)) return false;
    const uint8_t length = a.Byte(0);
    if (length > 0) {
        uint8_t name[256] = {};
        name[0] = uint8_t(std::min<size_t>(length, kMaxNameLength));
        std::memcpy(name + 1, a.At(1, name[0]), name[0]);
        *path = shell::MacToUtf8(name);
        *dataAt = kFileRequestHeader;
        return true;
    }
    // The path's stream form: its unit count, then (when not empty) the
    // character set code, the units and a closing NUL.
    if (!a.Has(kFileRequestHeader, 4)) return false;
    const int32_t units = a.Long(kFileRequestHeader);
    if (units < 0 || size_t(units) > kMaxPathUnits) return false;
    if (units == 0) {
        path->clear();
        *dataAt = kFileRequestHeader + 4;
        return true;
    }
    const size_t at = kFileRequestHeader + 8;
    if (!a.Has(at, (size_t(units) + 1) * 2)) return false;
    std::vector<uint16_t> text(static_cast<size_t>(units));
    for (size_t i = 0; i < text.size(); ++i) text[i] = uint16_t(a.Word(at + 2 * i));
    path->clear();
    if (!Utf16ToUtf8(text, path)) return false;
    *dataAt = at + (size_t(units) + 1) * 2;
    // A path that begins with "." loses that character: the client's way
    // of saying "from the structure's folder".
    if (!path->empty() && (*path)[0] == '.' && !(path->size() >= 2 && (*path)[1] == '.')) path->erase(0, 1);
    return true;
}

bool PathAllowed(const std::string& path) {
    if (path.empty() || path[0] == '/' || path.find('\0') != std::string::npos) return false;
    const std::vector<std::string> parts = Components(path);
    if (parts.empty()) return false;
    for (const std::string& part : parts)
        if (part == "..") return false;
    const std::string leaf = Lower(parts.back());
    if (leaf == ".") return false;
    for (std::string_view kept : kKeptNames)
        if (leaf == kept) return false;
    for (std::string_view extension : kKeptExtensions)
        if (leaf.size() >= extension.size() && leaf.ends_with(extension)) return false;
    // The structure's resource file beside it (its name and ".rsr").
    const std::string structure = shell::OpenStructurePath();
    const size_t slash = structure.rfind('/');
    std::string base = Lower(structure.substr(slash == std::string::npos ? 0 : slash + 1));
    if (const size_t dot = base.rfind('.'); dot != std::string::npos) base.erase(dot);
    return base.empty() || (leaf != base + ".rsr" && leaf != base);
}

void HandleReadFile() {
    const ClientProcessState* p = CurrentClientState();
    if (p == nullptr) return;
    Descriptor folder;
    std::string leaf;
    size_t dataAt = 0;
    if (const int16_t refusal = Resolve(p->requestData, &folder, &leaf, &dataAt); refusal != 0)
        return ReplyStatus(refusal);
    Descriptor file(::openat(folder.Get(), leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!file.Ok()) return ReplyStatus(OpenError(errno));
    if (IsStructureFile(file.Get())) return ReplyStatus(kFileRefused);
    std::vector<uint8_t> bytes;
    if (const int16_t error = ReadWhole(file.Get(), &bytes); error != 0) return ReplyStatus(error);
    SendReply(bytes.data(), int32_t(bytes.size()), 0);
}

void HandleWriteFile() {
    const ClientProcessState* p = CurrentClientState();
    if (p == nullptr) return;
    Descriptor folder;
    std::string leaf;
    size_t dataAt = 0;
    if (const int16_t refusal = Resolve(p->requestData, &folder, &leaf, &dataAt); refusal != 0)
        return ReplyStatus(refusal);
    mode_t mode = 0600;
    struct stat old{};
    if (::fstatat(folder.Get(), leaf.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISREG(old.st_mode)) return ReplyStatus(kFileRefused);
        Descriptor existing(::openat(folder.Get(), leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
        if (existing.Ok() && IsStructureFile(existing.Get())) return ReplyStatus(kFileRefused);
        mode = old.st_mode & 07777;
    } else if (errno != ENOENT) {
        return ReplyStatus(OpenError(errno));
    }
    std::string temporary;
    Descriptor out = CreateTemporary(folder.Get(), leaf, mode, &temporary);
    if (!out.Ok()) return ReplyStatus(int16_t(mac::ErrorFromErrno(errno)));
    const std::span<const uint8_t> data = std::span<const uint8_t>(p->requestData).subspan(dataAt);
    int16_t error = WriteAll(out.Get(), data);
    out = Descriptor();
    if (error == 0 && ::renameat(folder.Get(), temporary.c_str(), folder.Get(), leaf.c_str()) != 0)
        error = int16_t(mac::ErrorFromErrno(errno));
    if (error != 0) ::unlinkat(folder.Get(), temporary.c_str(), 0);
    if (error == 0) ::fsync(folder.Get());
    ReplyStatus(error);
}

void HandleFileExists() {
    const ClientProcessState* p = CurrentClientState();
    if (p == nullptr) return;
    Descriptor folder;
    std::string leaf;
    size_t dataAt = 0;
    if (const int16_t refusal = Resolve(p->requestData, &folder, &leaf, &dataAt); refusal != 0) {
        // A folder on the way that is missing means the file is missing.
        return ReplyStatus(refusal == mac::fnfErr || refusal == -120 ? int16_t(0) : refusal);
    }
    struct stat info{};
    if (::fstatat(folder.Get(), leaf.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) return ReplyStatus(kFileExists);
    ReplyStatus(0);
}

}  // namespace clientserver::filerequests
