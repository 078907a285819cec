// The POSIX calls behind files: opening with a sharing mode, transfers at
// 64-bit offsets, sizes, flushing, renaming and deleting, extended
// attributes, symbolic links, file times and free space. Paths are UTF-8 C
// strings; no call searches PATH. Every call answers 0 or an errno value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct iovec;

namespace os {

enum class FileAccess : int32_t { kRead = 0, kWrite = 1, kReadWrite = 2 };

// How an open shares the file with other opens (advisory locks between the
// processes and objects that use this layer): kAll lets others read and
// write; kDenyWrite refuses a second writer; kShareWriters is a writer that
// accepts other kShareWriters writers but no kDenyWrite one.
enum class FileSharing : int32_t { kAll = 0, kDenyWrite = 1, kShareWriters = 2 };

// Opens an existing file (createNew false) or creates one that must not
// exist (createNew true, private permissions 0600 widened by nothing). A
// write-only request also asks for reading, falling back to write-only when
// the file may not be read. The descriptor is close-on-exec. A sharing
// conflict answers EWOULDBLOCK with nothing left open.
// The errno of the call that just failed, or fallback when it set none.
int32_t ErrnoOr(int32_t fallback);

int32_t OpenFile(const char* path, FileAccess access, FileSharing sharing, bool createNew, int32_t* fd);
int32_t CloseFile(int32_t fd);

// Reads up to count bytes at offset; *done receives the bytes read (fewer at
// the end of the file, which is not an error).
int32_t ReadFileAt(int32_t fd, void* buffer, size_t count, int64_t offset, size_t* done);
// Writes all count bytes at offset; *done receives the bytes written. A
// write that stops short without an errno answers ENOSPC.
int32_t WriteFileAt(int32_t fd, const void* buffer, size_t count, int64_t offset, size_t* done);
// The same for the bytes of count parts one after another from offset, in
// as few calls as the system allows: no copy into one buffer first.
int32_t WriteFileGatheredAt(int32_t fd, const struct iovec* parts, int32_t count, int64_t offset, size_t* done);

int32_t GetFileSize(int32_t fd, int64_t* size);
int32_t SetFileSize(int32_t fd, int64_t size);
int32_t SyncFile(int32_t fd);      // data and metadata
int32_t SyncFileData(int32_t fd);  // data only
// Asks the system to begin writing the range's dirty pages out, without
// waiting: a later sync finds less to wait for. It makes nothing durable,
// and a write-out error is still reported by the next sync.
int32_t StartWritingOut(int32_t fd, int64_t offset, int64_t count);
// Writes the range's dirty pages out and waits until the disk has taken
// them (into its cache: nothing is durable before a sync).
int32_t WriteOutAndWait(int32_t fd, int64_t offset, int64_t count);
// Opens a folder to sync (SyncFileData). A sync of a folder whose entries
// did not change is the disk's cache flush alone: what the disk was given
// is made stable without a journal commit, and no file's size or blocks
// become durable by it.
int32_t OpenFolderToSync(const char* path, int32_t* fd);
// Lets the system give up the range's cached pages that are already on
// disk (those still dirty or being written stay): a file written once and
// read seldom then takes no more memory than it is being written through.
// Nothing about the file's bytes changes.
int32_t DropCachedPages(int32_t fd, int64_t offset, int64_t count);

// A regular file's size by path, links followed.
int32_t GetFileSizeOfPath(const char* path, int64_t* size);
int32_t RenameFile(const char* from, const char* to);
// As RenameFile, but EEXIST when something is at to already.
int32_t RenameFileNoReplace(const char* from, const char* to);
int32_t DeleteFile(const char* path);

// Extended attributes (links followed). GetAttribute answers ENODATA when
// the attribute is absent, ERANGE when it is larger than size, ENOTSUP when
// the file system keeps none; *got is the attribute's length.
int32_t GetAttribute(const char* path, const char* name, void* buffer, size_t size, size_t* got);
int32_t SetAttribute(const char* path, const char* name, const void* data, size_t size);
// As SetAttribute, on the file open at fd.
int32_t SetAttributeOfFile(int32_t fd, const char* name, const void* data, size_t size);

// Symbolic links. IsSymbolicLink answers false for anything else or a
// missing path. ReadLink answers the stored target text as it is.
bool IsSymbolicLink(const char* path);
int32_t ReadLink(const char* path, std::string* target);
int32_t MakeSymbolicLink(const char* target, const char* linkPath);

// Times of the object at path (links followed): nanoseconds since
// 1970-01-01 UTC. Creation is the birth time where the file system records
// it, else the change time.
struct FileTimes {
    int64_t created = 0;
    int64_t modified = 0;
    int64_t accessed = 0;
};
int32_t GetFileTimes(const char* path, FileTimes* out);

// Free bytes (for an unprivileged user) and total bytes of the volume that
// holds path.
int32_t GetVolumeSpace(const char* path, uint64_t* freeBytes, uint64_t* totalBytes);

// The system's text for an errno value.
std::string ErrorText(int32_t error);

// Test hook: the n-th write from now (1 = the next) and every later one
// stops after writing half its bytes, as a full disk does; 0 turns it off.
void FailWritesAfter(int32_t n);
// Test hook: GetVolumeSpace answers error (a drive without its medium:
// ENOMEDIUM) until it is called with 0.
void FailVolumeSpaceWith(int32_t error);

}  // namespace os
