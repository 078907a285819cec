// The unpacker of the folder archive that VFileFolderStream writes: reads
// the catalogue and hands its lists to the owner, then rebuilds the files
// under a destination folder or, without one, reads and checks the whole
// archive without writing anything.
//
// A restore never writes outside its destination: an archive name that is
// not relative ("./..."), or that holds a ".." element, makes the catalogue
// damaged (220) before anything is written. Folders and files below the
// destination are reached one name at a time from the destination's
// descriptor without following a link, and a symbolic link met on the way
// to a file, or at its name, is damage too (220): found before anything is
// written, or when it appears during the restore, before that file is
// written. Each file is written under a new temporary name beside its place
// (made exclusively, so never one of the user's files) and renamed over it
// only once complete, so a failed restore leaves the file that was there as
// it was.
#pragma once

#include <cstdint>
#include <memory>

#include "toolbox/files/VFile.h"
#include "toolbox/objects/VObject.h"
#include "toolbox/streams/archive/VFileFolderStream.h"
#include "toolbox/strings/VUniString.h"
#include "toolbox/values/LangArrays.h"

// Longest archive name the reader takes, in characters.
inline constexpr int32_t kFolderMaxNameLength = 32767;
// Start of the name of the file a restore writes before renaming it into
// place; random letters make each name one that did not exist.
inline constexpr const char* kFolderRestorePrefix = ".q7-restoring-";

class VFileFolderUnStream : public VObject {
public:
    VFileFolderUnStream();
    ~VFileFolderUnStream() override;
    VFileFolderUnStream(const VFileFolderUnStream&) = delete;
    VFileFolderUnStream& operator=(const VFileFolderUnStream&) = delete;

    int16_t SetProgressHook(VFileFolderProgressHook hook);
    int16_t SetNamingHook(VSegmentNamingHook hook);
    // file is used, not owned: 0, or 208 when null.
    int16_t SetArchiveFile(VFile* file);
    // 0, or 100.
    int16_t SetArchivePath(const VString& path);
    // Appends a '/' to path when missing and creates the folder: 0, or 208.
    int16_t SetDestinationFolder(VString& path);

    LangTextArray& GetAllNames() { return *fAllNames; }
    LangTextArray& GetTaggedNames() { return *fTaggedNames; }
    LangTextArray& GetLocalPaths() { return *fLocalPaths; }
    LangLongArray& GetDataSizes() { return *fDataSizes; }

    int16_t ReadCatalogue();
    int16_t Unpack();
    // ReadCatalogue, then Unpack when it answered 0.
    int16_t Restore();

    VFileErrorStack& GetErrorStack() { return fErrorStack; }
    uint64_t GetBytesDone() const { return fBytesDone; }
    uint64_t GetBytesTotal() const { return fBytesTotal; }

private:
    bool HasLists() const;
    void ClearCatalogue();
    int16_t ReadHeader(VStream& in);
    int16_t ReadEntry(VStream& in);
    int16_t ReadName(VStream& in, VText& name);
    // Full name, local path and the path below the destination of an
    // archive name; 220 for one that could lead outside the destination.
    int16_t ResolveName(const VText& archiveName, VText& fullName, VText& localPath, VText& below) const;
    int16_t ReadTag(VStream& in);
    // 220 when a path an entry restores to meets a symbolic link.
    int16_t CheckForLinks(int32_t destination);
    int16_t CheckForLink(int32_t destination, const VText& below);
    // destination is the destination folder's descriptor, -1 to check only.
    int16_t UnpackEntries(VStream& in, uint8_t* buffer, int32_t destination);
    // Writes size bytes as the file at below (a path under the destination).
    int16_t RestoreFork(VStream& in, uint8_t* buffer, int32_t destination, const VText& below, OSType creator,
                        OSType type, int32_t size);
    // Copies size bytes to the file open at fd, or drops them when fd is -1;
    // below names the file in a failure.
    int16_t CopyFork(VStream& in, uint8_t* buffer, int32_t fd, const VText& below, int32_t size);
    int16_t SkipFork(VStream& in, uint8_t* buffer, int32_t size);
    static void ResourcePathOf(const VText& dataPath, const VString& fullName, VText& out);
    // Pushes the failure of the file at below and answers code.
    int16_t Failure(const VText& below, int32_t systemError, int16_t code);
    void CopyLastError(VFile& file);
    bool Report(int32_t phase, uint64_t done, uint64_t total);
    void DeleteSegmentStream();

    int32_t fExpectedVersion = kFolderArchiveVersion;
    VText fDestinationFolder;
    VFile* fArchiveFile = nullptr;
    bool fOwnsArchiveFile = false;
    std::unique_ptr<LangLongArray> fDataSizes;
    std::unique_ptr<LangLongArray> fCreators;
    std::unique_ptr<LangLongArray> fTypes;
    std::unique_ptr<LangLongArray> fResourceSizes;
    std::unique_ptr<LangTextArray> fTaggedNames;
    std::unique_ptr<LangTextArray> fAllNames;
    std::unique_ptr<LangTextArray> fLocalPaths;
    // Each entry's path below the destination ('/' between elements).
    std::unique_ptr<LangTextArray> fPathsBelow;
    VFileStreamCutter* fSegmentStream = nullptr;
    uint32_t fEntryCount = 0;
    int32_t fCompressed = 0;
    int32_t fRedundancy = 0;
    int32_t fInterlacing = 0;
    VFileFolderProgressHook fProgressHook = nullptr;
    uint64_t fBytesDone = 0;
    uint64_t fBytesTotal = 0;
    VSegmentNamingHook fNamingHook = nullptr;
    VFileErrorStack fErrorStack;
    bool fStop = false;
};
