// The class of a URL (served in the web process's own context or in a
// session's), the type of a file by its extension, and the file of the
// web folder a URL names, never outside that folder.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace web {

// File type flags.
inline constexpr uint32_t kTypePage = 16;
inline constexpr uint32_t kTypeImage = 32;
inline constexpr uint32_t kTypeXml = 64;
inline constexpr uint32_t kTypeAlwaysExpanded = 128;
inline constexpr uint32_t kTypeProgram = 256;
inline constexpr uint32_t kTypeIsapi = 512;
inline constexpr uint32_t kTypeScript = 1024;
inline constexpr uint32_t kTypePhp = 2048;
inline constexpr uint32_t kTypeGateway = kTypeProgram | kTypeIsapi | kTypeScript | kTypePhp;

// URL classes.
inline constexpr int32_t kUrlStatic = 0;
inline constexpr int32_t kUrlMethod = 1;
inline constexpr int32_t kUrlContextual = 2;
inline constexpr int32_t kUrlServer = 3;
inline constexpr int32_t kUrlRefresh = 5;
inline constexpr int32_t kUrlAction = 6;
int32_t UrlClassOf(std::string_view url);

uint32_t GetFileType(std::string_view url, std::string* mime);

// The web folder (empty path: invalid). SetUpWebFolder makes it from the
// 'path' setting relative to the database folder; creating, a plain name
// that does not exist is made beside the database with an index page.
void SetUpWebFolder(bool creating);
const std::filesystem::path& WebFolder();
void SetWebFolder(const std::filesystem::path& folder);
void ForgetWebFolder();

// The file a URL path names inside the web folder: 0, or -43 when it does
// not exist, is a folder, or would lead outside the web folder (through
// "..", a symbolic link, or an escape the path held).
int16_t ResolveWebFile(std::string_view urlPath, std::filesystem::path* file);

// A file of the web folder opened for reading, by the same rules. Files
// served lately stay open (a few dozen at most): the next request for the
// same path only checks that the path still names the same unchanged file.
class WebFile {
public:
    int Descriptor() const { return descriptor_ ? descriptor_->fd : -1; }
    // The path inside the web folder, as walked (the cache's key).
    const std::string& Name() const { return name_; }
    int64_t Size() const { return size_; }
    std::time_t Modified() const { return modified_; }
    // What tells this file's contents from any other's or an earlier
    // state of its own: the inode with its size and both dates to the
    // nanosecond (what a kept page is keyed by).
    struct Version {
        uint64_t device = 0, inode = 0;
        int64_t size = 0;
        int64_t modifiedSeconds = 0, modifiedNanoseconds = 0, changedSeconds = 0, changedNanoseconds = 0;
        bool operator==(const Version&) const = default;
    };
    const Version& FileVersion() const { return version_; }
    // The whole file (at most its size when opened); false on a read error.
    bool ReadAll(std::string* data) const;
    // The same behind what data holds already (left as it was on an error).
    bool AppendAll(std::string* data) const;

    // The open file, closed with its last holder.
    struct OpenDescriptor {
        int fd = -1;
        explicit OpenDescriptor(int f) : fd(f) {}
        ~OpenDescriptor();
        OpenDescriptor(const OpenDescriptor&) = delete;
        OpenDescriptor& operator=(const OpenDescriptor&) = delete;
    };

private:
    friend int16_t OpenWebFile(std::string_view urlPath, WebFile* file);
    std::shared_ptr<const OpenDescriptor> descriptor_;
    std::string name_;
    int64_t size_ = 0;
    std::time_t modified_ = 0;
    Version version_;
};
int16_t OpenWebFile(std::string_view urlPath, WebFile* file);

}  // namespace web
