// Files and folders reached from an open folder, one name at a time and
// never through a symbolic link: what writing below a folder needs when
// others may change the tree meanwhile (a link put in place of a folder
// cannot lead the writer out of it). Relative paths use '/' between their
// elements; every call answers 0 or an errno value.
#pragma once

#include <cstdint>
#include <string>

namespace os {

// Owns an open descriptor and closes it when it goes.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int32_t fd) : fFd(fd) {}
    ~Descriptor() { Close(); }
    Descriptor(Descriptor&& other) noexcept : fFd(other.Release()) {}
    Descriptor& operator=(Descriptor&& other) noexcept;
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int32_t Get() const { return fFd; }
    bool IsOpen() const { return fFd >= 0; }
    int32_t Release();
    void Reset(int32_t fd);
    // Closes now: 0, or close's errno (0 as well when nothing was open).
    int32_t Close();

private:
    int32_t fFd = -1;
};

// Opens the folder at path, links followed: the caller chose that path.
int32_t OpenFolder(const char* path, Descriptor* out);

// Opens the folder at relative below root, stepping one element at a time
// without following any link; with create, each missing element is made
// (owner only). ELOOP when an element is a symbolic link, ENOTDIR when it is
// something else than a folder, EINVAL for an absolute path or a ".."
// element. Empty and "." elements stay where they are, so "" opens root.
int32_t OpenFolderBelow(int32_t root, const char* relative, bool create, Descriptor* out);

// Whether an element of relative below root, the last one included, exists
// as a symbolic link. The walk goes down through folders only and stops at
// the first element that is missing or not a folder.
bool HasLinkBelow(int32_t root, const char* relative);

enum class EntryKind : int32_t { kMissing, kFile, kFolder, kLink, kOther };

// The kind of the entry name in folder, a link seen as itself. A missing
// entry answers 0 with kMissing.
int32_t GetEntryKindAt(int32_t folder, const char* name, EntryKind* kind);

// Creates the file name in folder for writing; it must not exist (a link
// there counts as existing: EEXIST). Private permissions (0600).
int32_t CreateFileAt(int32_t folder, const char* name, Descriptor* out);

// Creates a new file in folder named prefix followed by random letters and
// digits, as mkstemp does: exclusively (O_EXCL), so that it is never a file
// or link that was there, with private permissions; *name receives the
// name. EINVAL when prefix holds a '/'.
int32_t CreateUniqueFileAt(int32_t folder, const char* prefix, std::string* name, Descriptor* out);

// Renames from to to within folder, replacing what is at to (a link there is
// replaced, never followed).
int32_t RenameAt(int32_t folder, const char* from, const char* to);
// Removes the file or link name of folder.
int32_t RemoveFileAt(int32_t folder, const char* name);

}  // namespace os
