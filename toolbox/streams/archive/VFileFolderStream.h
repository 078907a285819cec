// The packer of the folder archive: single files, files given as objects
// with a tag, and whole folder trees become one archive on the segment
// stream. A compressed catalogue of every entry comes first, then every
// file's bytes through the filters the owner chose (compression,
// redundancy, interlacing). VFileFolderUnStream reads such an archive back.
//
// Archive layout: the catalogue as compact-method compression blocks, then
// without a gap the data part: for each entry 'File' and its D data bytes,
// and when S > 0 'File' again and its S resource bytes. Catalogue: 'VFFS',
// version 2, a compressed flag byte, R, N, the entry count, then per entry
// the archive name (string stream form), creator, type, D and S.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "toolbox/files/VFile.h"
#include "toolbox/objects/VObject.h"
#include "toolbox/streams/archive/VFileStreamCutter.h"
#include "toolbox/strings/VUniString.h"
#include "toolbox/values/LangArrays.h"

inline constexpr int32_t kFolderArchiveTag = 0x56464653;          // 'VFFS'
inline constexpr int32_t kFolderArchiveTagReversed = 0x53464656;  // 'SFFV'
inline constexpr int32_t kFolderFileTag = 0x46696C65;             // 'File'
inline constexpr int32_t kFolderFileTagReversed = 0x656C6946;     // 'eliF'
inline constexpr int32_t kFolderArchiveVersion = 2;

// Compression settings of the packer.
inline constexpr int32_t kFolderCompressionNone = 0;
inline constexpr int32_t kFolderCompressionFast = 1;
inline constexpr int32_t kFolderCompressionCompact = 2;

// The answer for a file the format cannot carry (2 GiB or more), with this
// message on the packer's error stack.
inline constexpr int16_t kFolderErrFileTooLarge = -1;
inline constexpr const char* kFolderFileTooLargeMessage =
    "The file size exceeds the limit allowed and cannot be saved.";

// A symbolic link met in a folder being added is archived only when it leads
// to a file inside that folder, under the link's own path (with the file's
// bytes). Any other link is left out, and a VFileError with this code, this
// message and the link's path is put on the packer's error stack: the pack
// still succeeds, and its owner learns from the stack which links it lacks.
inline constexpr int16_t kFolderLinkSkipped = -2;
inline constexpr const char* kFolderLinkSkippedMessage =
    "The symbolic link was not saved: it does not lead to a file inside the folder.";

// Largest data or resource size an entry can state.
inline constexpr int64_t kFolderMaxForkSize = 0x7FFFFFFF;

// Progress: phase 0 once at the start, 1 after every chunk of file data, 2
// once at the end. Setting *stop interrupts (218).
using VFileFolderProgressHook = void (*)(int32_t phase, uint64_t done, uint64_t total, bool* stop);

class VFileFolderStream : public VObject {
public:
    VFileFolderStream();
    ~VFileFolderStream() override;
    VFileFolderStream(const VFileFolderStream&) = delete;
    VFileFolderStream& operator=(const VFileFolderStream&) = delete;

    void SetCreator(OSType creator) { fCreator = creator; }
    void SetFileType(OSType type) { fFileType = type; }
    int16_t SetCompression(int32_t compression);
    int16_t SetRedundancy(int32_t redundancy);
    int16_t SetInterlacing(int32_t interlacing);
    int16_t SetSegmentSize(int32_t segmentSize);
    int16_t SetProgressHook(VFileFolderProgressHook hook);
    // Handed to the segment stream unchanged.
    int16_t SetNamingHook(VSegmentNamingHook hook);
    // An empty text clears the base folder.
    int16_t SetBaseFolder(const VString& folder);
    void GetFirstPath(VString& out) const;

    // Creates the archive's folder with every missing one above it: 0, or 100.
    int16_t SetArchivePath(const VString& path);
    // The packer owns both file objects from now on (resource may be null):
    // 0, or 208 when data is null.
    int16_t AddItem(VFile* data, VFile* resource, const VString& tag);
    // 0, 208 when the file does not exist, 100.
    int16_t AddFile(const VString& path);
    // Every file below path, except ".DS_Store" and folder-icon files: 0, 208
    // for an empty or missing folder, 100. A '/' is appended to path. Links
    // are taken as kFolderLinkSkipped says; folders are never entered
    // through one.
    int16_t AddFolder(VString& path);
    // The file goes into the archive as archiveFolder + its name; the
    // caller's archiveFolder becomes that archive name.
    int16_t AddFileAs(const VString& path, VString& archiveFolder);

    // Writes the archive: 0, or the first error met.
    int16_t Pack();

    VFileErrorStack& GetErrorStack() { return fErrorStack; }
    uint64_t GetBytesDone() const { return fBytesDone; }
    uint64_t GetBytesTotal() const { return fBytesTotal; }

    // A name holding '/' after its first character becomes "./" and the text
    // after its last '/'.
    static void MakeRelativeName(VString& name);

private:
    bool HasLists() const;
    // Appends the files below folderPath to out: each folder's files, then
    // the lists of its sub-folders from their last file to their first.
    // rootReal is the real path of the folder added. False when memory ran out.
    bool ListFolder(const VString& folderPath, const std::string& rootReal, LangTextArray& out);
    // Puts the note of a link left out on the error stack; false when
    // memory ran out.
    bool NoteSkippedLink(const VString& path);
    int16_t WriteCatalogue(VStream& out);
    int16_t WriteItemEntries(VStream& out);
    int16_t WriteNamedFileEntries(VStream& out);
    int16_t WriteFilePathEntries(VStream& out);
    // Takes file over and writes its entry; refuses a fork the format cannot carry.
    int16_t AddEntry(VStream& out, const VString& name, std::unique_ptr<VFile> file);
    int16_t WriteEntry(VStream& out, const VString& name, VFile& data, VFile* resource);
    int16_t CheckForkSize(VFile& file, int64_t size);
    void NameFromFilePath(const VString& path, VString& name) const;
    int16_t WriteData();
    int16_t WriteFork(VFile* file, int32_t fork, VStream* out, void* buffer, int64_t size);
    void AppendItem(VFile* data, VFile* resource);
    VFile* ItemFile(int32_t index) const;
    VFile* ItemResourceFile(int32_t index) const;
    void CopyLastError(VFile& file);
    bool Report(int32_t phase, uint64_t done, uint64_t total);

    OSType fCreator = 0;
    OSType fFileType = 0;
    int32_t fVersion = kFolderArchiveVersion;
    int32_t fCompression = kFolderCompressionCompact;
    int32_t fRedundancy = 0;
    int32_t fInterlacing = 0;
    int32_t fSegmentSize = 0;
    std::unique_ptr<VFile> fArchiveFile;
    VText fBaseFolder;
    std::unique_ptr<LangTextArray> fFilePaths;
    std::unique_ptr<LangTextArray> fRootFolders;
    // Ids of the owned VFile objects (object registry), 0 for none.
    std::unique_ptr<LangLongArray> fItemFiles;
    std::unique_ptr<LangLongArray> fItemResourceFiles;
    std::unique_ptr<LangTextArray> fItemNames;
    std::unique_ptr<LangTextArray> fNamedFilePaths;
    std::unique_ptr<LangTextArray> fNamedFileArchiveNames;
    // The sizes each entry states, in the order of the item files.
    std::unique_ptr<LangLongArray> fDataSizes;
    std::unique_ptr<LangLongArray> fResourceSizes;
    VFileFolderProgressHook fProgressHook = nullptr;
    uint64_t fBytesDone = 0;
    uint64_t fBytesTotal = 0;
    VText fFirstPath;
    VFileErrorStack fErrorStack;
    VSegmentNamingHook fNamingHook = nullptr;
    VFileStreamCutter* fSegmentStream = nullptr;
    bool fStop = false;
};
