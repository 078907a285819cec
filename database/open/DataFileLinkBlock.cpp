// A data file's preferences block read from disk (see DataFileLinkBlock.h).
#include "database/open/DataFileLinkBlock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace openfolders {

namespace {

// The data file header's words, in the file's byte order.
constexpr uint32_t kSignature = 0xFEFFFFFF;
constexpr size_t kPrefsSizeAt = 24, kPrefsAddressAt = 28, kHeaderRead = 32;
constexpr uint32_t kNoAddress = 0xFFFFFFFF, kSegmentBits = 63;
constexpr int32_t kLargestBlock = 1 << 20;

uint32_t Long(const uint8_t* b, bool swapped) {
    uint32_t v = 0;
    std::memcpy(&v, b, 4);
    return swapped ? __builtin_bswap32(v) : v;
}

bool ReadAt(int fd, void* to, size_t size, off_t at) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, static_cast<uint8_t*>(to) + done, size - done, at + off_t(done));
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

struct FileCloser {
    int fd;
    ~FileCloser() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

bool ReadDataFilePrefsBlock(const std::string& dataPath, std::vector<uint8_t>* block) {
    block->clear();
    const FileCloser file{::open(dataPath.c_str(), O_RDONLY | O_CLOEXEC)};
    struct stat info {};
    if (file.fd < 0 || ::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode)) return false;
    uint8_t header[kHeaderRead] = {};
    if (!ReadAt(file.fd, header, sizeof header, 0)) return false;
    bool swapped = false;
    if (Long(header, false) != kSignature) {
        if (Long(header, true) != kSignature) return false;
        swapped = true;
    }
    const uint32_t address = Long(header + kPrefsAddressAt, swapped);
    const int32_t size = int32_t(Long(header + kPrefsSizeAt, swapped));
    // Only the first segment is read here; the others need the data file open.
    if (address == kNoAddress || (address & kSegmentBits) != 0 || size <= 0 || size > kLargestBlock) return false;
    const off_t position = off_t(address & ~kSegmentBits);
    if (position < off_t(kHeaderRead) || position + size > info.st_size) return false;
    block->resize(size_t(size));
    if (!ReadAt(file.fd, block->data(), block->size(), position)) {
        block->clear();
        return false;
    }
    return true;
}

}  // namespace openfolders
