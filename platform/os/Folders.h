// The POSIX calls behind folders: reading a folder's entries without
// following links, making, removing and renaming folders, links met inside
// a tree, the current directory and the user's special folders. Paths are
// UTF-8 C strings; failures are results (errno values).
#pragma once

#include <cstdint>
#include <string>

namespace os {

// One entry of a folder ("." and ".." are never delivered).
struct FolderEntry {
    std::string name;
    // The entry is a folder, or a symbolic link whose target is a folder.
    bool isFolder = false;
    // The entry itself is a symbolic link (isFolder then tells its target).
    bool isLink = false;
};

// Reads the entries of one folder, in the order the file system gives them.
class FolderReader {
public:
    FolderReader() = default;
    ~FolderReader();
    FolderReader(const FolderReader&) = delete;
    FolderReader& operator=(const FolderReader&) = delete;

    // 0, or the errno (ENAMETOOLONG for a path that is too long).
    int32_t Open(const char* path);
    // True with entry filled; false at the end or on a read error (Error()).
    bool Next(FolderEntry& entry);
    void Close();
    bool IsOpen() const { return fDir != nullptr; }
    int32_t Error() const { return fError; }

private:
    void* fDir = nullptr;  // DIR*
    int32_t fError = 0;
};

// Creates one folder, readable only by its owner. 0, or the errno.
int32_t MakeFolder(const char* path);
// Removes an empty folder. 0, or the errno (ENOTEMPTY when it holds entries).
int32_t RemoveFolder(const char* path);
// Removes a file or a symbolic link itself, never what a link points to.
int32_t RemoveEntry(const char* path);
// Moves from to to; fails with EEXIST when something is at to already.
int32_t RenameEntry(const char* from, const char* to);

// Is the object at path (a trailing '/' ignored) itself a symbolic link?
bool EntryIsSymbolicLink(const char* path);
// True when path is a folder with no entries; false when it is not a folder
// or cannot be read.
bool IsFolderEmpty(const char* path);

// Makes path the process's current directory. 0, or the errno.
int32_t ChangeDirectory(const char* path);

// The user's special folders: 0 documents, 1 the shared start-up folder,
// anything else the application-data folder. 0 with dest filled, or the
// errno (dest empty) when the folder cannot be named.
int32_t GetSpecialFolder(int32_t which, char* dest, int32_t size);

// The application-data folder of the user (XDG_DATA_HOME, else
// ~/.local/share) or the one shared by all users (the first absolute entry of
// XDG_DATA_DIRS, else /usr/local/share), named whether it exists or not.
// 0 with out set, or the errno (out empty).
int32_t GetDataFolderPath(bool shared, std::string* out);

// The user's state folder (XDG_STATE_HOME, else ~/.local/state), where a
// program keeps what it writes of its own accord and that should outlive
// it (recent lists, locks); named whether it exists or not. 0 with out
// set, or the errno (out empty).
int32_t GetStateFolderPath(std::string* out);

}  // namespace os
