// Shared helpers for tests that need a scratch folder on disk: TempFolder
// makes a fresh folder under the scratch root (ScratchRoot) when it is built
// and removes the whole tree when it goes away, WriteWholeFile /
// ReadWholeFile put a file's content down or read it back in one call, and
// ReadFolderTree reads every file below a folder. Header-only, standard
// library only.
#pragma once

#include <stdlib.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

// Where scratch folders go: the memory file system when it is there with
// room to spare, else /tmp. The tests' files are small and short-lived, and
// a sync there waits on no disk that other work on the machine keeps busy
// (the crash tests sync thousands of times).
inline const std::string& ScratchRoot() {
    static const std::string root = [] {
        constexpr uint64_t kRoomWanted = uint64_t(2) << 30;
        struct statvfs fs {};
        const bool roomy = ::statvfs("/dev/shm", &fs) == 0 && uint64_t(fs.f_bavail) * fs.f_frsize >= kRoomWanted;
        return std::string(roomy && ::access("/dev/shm", W_OK | X_OK) == 0 ? "/dev/shm" : "/tmp");
    }();
    return root;
}

class TempFolder {
public:
    explicit TempFolder(const std::string& prefix) {
        std::string pattern = ScratchRoot() + "/q7-" + prefix + "-XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr) fPath = pattern;
    }
    ~TempFolder() {
        std::error_code ec;
        if (!fPath.empty()) std::filesystem::remove_all(fPath, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    bool Ok() const { return !fPath.empty(); }
    const std::string& Path() const { return fPath; }
    std::string Join(const std::string& name) const { return fPath + "/" + name; }

private:
    std::string fPath;
};

inline bool WriteWholeFile(const std::string& path, std::string_view content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), std::streamsize(content.size()));
    return bool(out);
}

inline bool WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    return WriteWholeFile(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

inline std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Read in one block: byte by byte through a stream iterator costs seconds
// for the files of several megabytes some tests compare.
inline std::vector<uint8_t> ReadWholeBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return {};
    const std::streamoff size = in.tellg();
    if (size <= 0) return {};
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), size);
    bytes.resize(static_cast<size_t>(in.gcount()));
    return bytes;
}

// Every regular file below root, by path relative to it, with its content,
// in path order; empty when root does not exist.
inline std::vector<std::pair<std::string, std::string>> ReadFolderTree(const std::string& root) {
    std::vector<std::pair<std::string, std::string>> out;
    if (!std::filesystem::exists(root)) return out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
        if (e.is_regular_file())
            out.emplace_back(std::filesystem::relative(e.path(), root).string(), ReadWholeFile(e.path()));
    }
    std::sort(out.begin(), out.end());
    return out;
}
