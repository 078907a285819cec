// The plug-in file finder. A name is one entry of the folder: a name with
// a separator, "." or "..", or an entry that is a link or not a plain file
// is answered as a file that cannot be opened, so that nothing outside the
// folder is ever read.
#include "server/FileFinderRequest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "database/open/EngineFolderRef.h"
#include "platform/toolbox/FourCharCode.h"
#include "server/ArgumentReader.h"
#include "server/ReplyPath.h"

namespace clientserver {

namespace {

constexpr uint32_t kWindowsPluginType = mac::FourCharCode("WQ7X");
constexpr uint32_t kMacPluginType = mac::FourCharCode("MQ7X");

// Kinds the request names by their older numbers.
int16_t FolderKindOf(uint32_t flags) {
    const int16_t kind = int16_t(flags & 0xF);
    switch (kind) {
        case 5: return 6;
        case 3: return 7;
        case 8: return 9;
        default: return kind;
    }
}

bool IsPlainEntryName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// The bytes of folder/name when it is a plain file of the folder itself.
bool ReadEntry(const std::string& folder, const std::string& name, std::vector<uint8_t>* bytes) {
    bytes->clear();
    if (folder.empty() || !IsPlainEntryName(name)) return false;
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return false;
    const int fd = ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    ::close(dir);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= INT32_MAX;
    if (ok) {
        bytes->resize(size_t(st.st_size));
        size_t done = 0;
        while (ok && done < bytes->size()) {
            const ssize_t n = ::read(fd, bytes->data() + done, bytes->size() - done);
            if (n < 0 && errno == EINTR) continue;
            ok = n > 0;
            if (ok) done += size_t(n);
        }
    }
    ::close(fd);
    if (!ok) bytes->clear();
    return ok;
}

void SendBlocks(const std::vector<uint8_t>& bytes) {
    for (size_t at = 0; at < bytes.size(); at += size_t(kFileFinderBlock))
        SendReplyData(bytes.data() + at, int32_t(std::min(size_t(kFileFinderBlock), bytes.size() - at)));
}

}  // namespace

std::string CompanionFileName(const std::string& name) {
    const size_t dot = name.rfind('.');
    return (dot == std::string::npos || dot == 0 ? name : name.substr(0, dot)) + ".rsr";
}

void HandleFileFinder() {
    const ArgumentReader a = ArgumentReader::Current();
    if (!a.Has(5) || !a.Has(5 + size_t(a.Byte(4)))) return ReplyStatus(kShortRequestData);
    const uint32_t flags = uint32_t(a.Long(0));
    const size_t length = std::min<size_t>(a.Byte(4), kFileFinderNameLimit);
    const std::span<const uint8_t> text = a.Rest(5);
    const std::string name(text.begin(), text.begin() + std::ptrdiff_t(length));
    const bool windows = (flags & kFileFinderWindowsBit) != 0;
    const uint32_t type = windows ? kWindowsPluginType : kMacPluginType;
    const int16_t engineKind = openfolders::EngineFolderKindOf(FolderKindOf(flags), type);
    const std::string folder = engineKind < 0 ? std::string() : openfolders::EngineFolderPath(engineKind);
    std::vector<uint8_t> file, companion;
    const bool hasFile = ReadEntry(folder, name, &file);
    const bool hasCompanion = !windows && ReadEntry(folder, CompanionFileName(name), &companion);
    ReplyBytes reply;
    reply.Long(hasFile ? int32_t(file.size()) : -1).Long(hasCompanion ? int32_t(companion.size()) : -1);
    reply.Bytes(std::vector<uint8_t>(size_t(kFileFinderReplySize) - 8, 0));
    reply.Send(0);
    SendBlocks(file);
    SendBlocks(companion);
}

}  // namespace clientserver
