// Preference documents bound to a file (see VXmlPrefsFile.h).
#include "xml/VXmlPrefsFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

namespace xml {

// Moves the document between memory and fPath, which stays fixed from construction on. Load reads
// the whole file and leaves its content to Parse; Save has Serialize refill the byte buffer held
// by the base class and then writes out that same buffer.
VXmlPrefsFile::VXmlPrefsFile(std::string path, const char* namespaceUri) : fPath(std::move(path)) {
    if (namespaceUri != nullptr) SetNamespace(namespaceUri);
}

bool VXmlPrefsFile::Load() {
    if (fPath.empty()) return false;
    std::ifstream in(fPath, std::ios::binary);
    if (!in) return ParseText(nullptr);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return false;
    // The zero keeps data() non-null but is not counted: an empty file passes length 0, which
    // releases the document.
    bytes.push_back(0);
    return Parse(bytes.data(), int32_t(bytes.size() - 1));
}

bool VXmlPrefsFile::Save() {
    Serialize(true, nullptr);
    const std::string temporary = fPath + ".new";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    // A temporary left by an earlier run keeps its mode through O_TRUNC.
    if (::fchmod(fd, 0600) != 0) {
        ::close(fd);
        std::remove(temporary.c_str());
        return false;
    }
    const std::vector<uint8_t>& bytes = SerializedBytes();
    size_t done = 0;
    // write may take fewer bytes than asked, so the loop goes on from done.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += size_t(n);
    }
    const bool written = done == bytes.size() && ::fsync(fd) == 0;
    ::close(fd);
    // The rename waits for fsync, so fPath never names unsynced contents.
    if (!written || std::rename(temporary.c_str(), fPath.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace xml
