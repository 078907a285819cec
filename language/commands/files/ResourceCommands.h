// The resource file and resource commands: resource files opened, created
// and closed by methods (the list of them lives from a database's opening
// to its closing), resources of any type read, written, listed, renamed
// and deleted as texts, strings, string lists, pictures, icons and BLOBs,
// the types of a file listed, and the structure's named picture library.
//
// A command given the reference of a file it opened searches that file
// alone; otherwise the chain from the last file it opened (or the
// structure's resources) down. The current file is put back after every
// command.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "language/commands/ValueArguments.h"

namespace lang {

inline constexpr int16_t kActionDeleteResource = 44;
inline constexpr int16_t kActionOpenResourceFile = 75;
inline constexpr int16_t kActionCreateResourceFile = 76;
inline constexpr int16_t kActionReadPicture = 111;
inline constexpr int16_t kActionWriteResource = 112;
inline constexpr int16_t kActionReadResource = 113;
// A picture value's data ends with this many bytes the resource has not.
inline constexpr int32_t kPictureTrailerSize = 6;
inline constexpr uint32_t kPictureType = 0x50494354;  // 'PICT'
// The structure's named picture library: 'PIC#' 128, a count and 34-byte
// entries (a name of at most 31 characters in 32 bytes, the picture's id).
inline constexpr uint32_t kPictureLibraryType = 0x50494323;  // 'PIC#'
inline constexpr int16_t kPictureLibraryId = 128;
inline constexpr int32_t kPictureLibraryEntrySize = 34;
inline constexpr uint8_t kPictureNameLimit = 30;

// The open list: made when a database opens, its files flushed and (those
// the commands opened) closed when it closes.
void CreateOpenResourceFileList();
void CloseOpenResourceFiles();
// The reference is in the list; alreadyOpen (may be null) receives whether
// the file was open before the command opened it.
bool IsListedResourceFile(int16_t reference, bool* alreadyOpen = nullptr);
int32_t ListedResourceFileCount();
// Opens (with create: makes, replacing a file there) the resource file at
// path for the commands and lists it: its reference, or kNoResFile with the
// error (-39 for a damaged file). The current file stays as it was.
int16_t OpenCommandResourceFile(const std::string& path, bool create, int16_t* error);

// The resource file the commands work on for a call: argument n's file
// when it names a listed one (that file alone), else the chain from the
// application's file; the former current file comes back at the end.
class ResourceFileSelection {
public:
    ResourceFileSelection(const CommandCall& call, int32_t n);
    ~ResourceFileSelection();
    ResourceFileSelection(const ResourceFileSelection&) = delete;
    ResourceFileSelection& operator=(const ResourceFileSelection&) = delete;
    bool SingleFile() const { return fSingle; }

private:
    int16_t fSaved;
    bool fSingle = false;
};

// The id of the first library entry whose name equals name (Pascal, cut to
// 30 characters); -1 when none.
int16_t FindNamedPicture(const uint8_t* name);

std::span<const CommandBodyEntry> ResourceCommandBodies();

}  // namespace lang
