// The folder archive's unpacker: the catalogue through a compression filter
// on the segment stream, then the data part through the filters the
// catalogue names, written under the destination or only checked.
#include "toolbox/streams/VFileFolderUnStream.h"

#include <algorithm>
#include <vector>

#include "platform/os/Files.h"
#include "toolbox/files/VFolder.h"
#include "toolbox/streams/VCompressStream.h"
#include "toolbox/streams/VInterlacingStream.h"
#include "toolbox/streams/VRedundancyStream.h"

namespace {

// Restores a folder archive in two passes over one segment stream. ReadCatalogue reads the header
// and the entries into parallel lists and leaves the segment stream in place; Unpack then stacks
// the filters the header asks for on that stream, walks the lists in catalogue order and deletes
// the stream at the end. The destination has to be set before the catalogue is read, because the
// target paths are built then; with an empty destination the data is only read through and
// checked.
constexpr int32_t kRestoreBufferSize = 32768;

int32_t FindText(const VString& text, const char* pattern) {
    VStr<32> p(pattern);
    return text.Find(p, 1, true);
}

// A path below the destination: elements neither empty nor "..", no NUL.
bool IsSafeRelativePath(const VString& path) {
    int32_t n = path.GetLength();
    if (n == 0) return false;
    int32_t start = 1;
    for (int32_t i = 1; i <= n + 1; ++i) {
        // The extra pass at n + 1 acts as a closing separator, so the last element is checked like
        // the others. It also means that a path ending in a separator is refused, since its last
        // element has length 0.
        uint16_t c = i <= n ? path.GetUniCharAt(i) : kPathSeparator;
        if (c == 0) return false;
        if (c != kPathSeparator) continue;
        int32_t length = i - start;
        if (length == 0) return false;
        if (length == 2 && path.GetUniCharAt(start) == u'.' && path.GetUniCharAt(start + 1) == u'.') return false;
        start = i + 1;
    }
    return true;
}

}  // namespace

VFileFolderUnStream::VFileFolderUnStream()
    : fDataSizes(NewLangLongArray()),
      fCreators(NewLangLongArray()),
      fTypes(NewLangLongArray()),
      fResourceSizes(NewLangLongArray()),
      fTaggedNames(NewLangTextArray()),
      fAllNames(NewLangTextArray()),
      fLocalPaths(NewLangTextArray()) {}

VFileFolderUnStream::~VFileFolderUnStream() {
    // The segment stream was built on the archive file, so it goes first.
    DeleteSegmentStream();
    if (fOwnsArchiveFile) delete fArchiveFile;
}

// A list is null when it could not be allocated; ReadCatalogue and Unpack ask here before they
// touch the lists.
bool VFileFolderUnStream::HasLists() const {
    return fDataSizes && fCreators && fTypes && fResourceSizes && fTaggedNames && fAllNames && fLocalPaths;
}

void VFileFolderUnStream::DeleteSegmentStream() {
    delete fSegmentStream;
    fSegmentStream = nullptr;
}

int16_t VFileFolderUnStream::SetProgressHook(VFileFolderProgressHook hook) {
    fProgressHook = hook;
    return 0;
}

int16_t VFileFolderUnStream::SetNamingHook(VSegmentNamingHook hook) {
    fNamingHook = hook;
    return 0;
}

// The caller keeps ownership of the file; one made earlier by SetArchivePath is deleted.
int16_t VFileFolderUnStream::SetArchiveFile(VFile* file) {
    if (!file) return kStreamErrMissing;
    if (fOwnsArchiveFile) delete fArchiveFile;
    fArchiveFile = file;
    fOwnsArchiveFile = false;
    return 0;
}

int16_t VFileFolderUnStream::SetArchivePath(const VString& path) {
    if (fOwnsArchiveFile) delete fArchiveFile;
    fArchiveFile = new VFile(path);
    fOwnsArchiveFile = fArchiveFile != nullptr;
    return fArchiveFile ? 0 : kStreamErrMemory;
}

int16_t VFileFolderUnStream::SetDestinationFolder(VString& path) {
    // This changes the caller's string as well. ResolveName appends names directly to the folder,
    // so without the separator the first element would run into the folder's name.
    EnsureTrailingSeparator(path, true);
    fDestinationFolder.CopyFrom(path);
    std::unique_ptr<VFolder> folder(VFolder::CreatePath(fDestinationFolder));
    return folder ? 0 : kStreamErrMissing;
}

// Phase 0 comes before the data is opened, 1 after each block and 2 at the end. The hook stops the
// run by setting fStop, which nothing here resets before the next Unpack.
bool VFileFolderUnStream::Report(int32_t phase, uint64_t done, uint64_t total) {
    if (fProgressHook) fProgressHook(phase, done, total, &fStop);
    return !fStop;
}

void VFileFolderUnStream::CopyLastError(VFile& file) {
    if (VFileError* last = file.GetErrorStack().GetLastError()) fErrorStack.PushCopy(*last);
}

int16_t VFileFolderUnStream::Restore() {
    int16_t error = ReadCatalogue();
    return error == 0 ? Unpack() : error;
}

// ---- the catalogue

void VFileFolderUnStream::ClearCatalogue() {
    fDataSizes->Clear();
    fCreators->Clear();
    fTypes->Clear();
    fResourceSizes->Clear();
    fTaggedNames->Clear();
    fAllNames->Clear();
    fLocalPaths->Clear();
    fEntryCount = 0;
}

int16_t VFileFolderUnStream::ReadCatalogue() {
    if (!HasLists()) return kStreamErrMemory;
    if (!fArchiveFile || !fArchiveFile->Resolve()) return kStreamErrMissing;
    DeleteSegmentStream();
    ClearCatalogue();
    fSegmentStream = new VFileStreamCutter(fArchiveFile, 0);
    if (!fSegmentStream) return kStreamErrMemory;
    fSegmentStream->SetNamingHook(fNamingHook);
    std::unique_ptr<VCompressStream> catalogue(new VCompressStream(fSegmentStream, 0));
    int16_t error = catalogue ? catalogue->OpenReading() : kStreamErrMemory;
    if (error == 0) {
        error = ReadHeader(*catalogue);
        // ReadHeader sets fEntryCount last, after its checks, so after a bad header the count is
        // still the 0 left by ClearCatalogue.
        for (uint32_t i = 0; i < fEntryCount && error == 0; ++i) error = ReadEntry(*catalogue);
        int16_t closing = catalogue->CloseReading();
        if (error == 0) error = closing;
    }
    catalogue.reset();
    if (error != 0) {
        CopyLastError(*fArchiveFile);
        if (VFileError* last = fSegmentStream->GetErrorStack().GetLastError()) fErrorStack.PushCopy(*last);
        // Nothing may be unpacked from a catalogue that was not read whole.
        DeleteSegmentStream();
    }
    return error;
}

int16_t VFileFolderUnStream::ReadHeader(VStream& in) {
    int32_t tag = in.GetLong();
    if (in.GetError() == 0) {
        // The tag also tells the byte order: if it reads as the reversed constant, the order is
        // switched before any other field is read.
        if (tag == kFolderArchiveTagReversed) {
            in.SetByteOrder(-2, -3);
        } else if (tag != kFolderArchiveTag) {
            return kStreamErrDamaged;
        }
    }
    // The fields are read without a check in between, because the stream holds its first error;
    // the single test after the last one covers them all.
    int32_t version = in.GetLong();
    int32_t compressed = int8_t(in.GetByte());
    int32_t redundancy = in.GetLong();
    int32_t interlacing = in.GetLong();
    int32_t count = in.GetLong();
    if (in.GetError() != 0) return in.GetError();
    if (version != fExpectedVersion || redundancy < 0 || interlacing < 0 || count < 0) return kStreamErrDamaged;
    fCompressed = compressed;
    fRedundancy = redundancy;
    fInterlacing = interlacing;
    fEntryCount = uint32_t(count);
    return 0;
}

// Leaves the name empty and succeeds when the stored length is below 1; no character set or text
// follows in that case. Such an entry is later read past, not restored.
int16_t VFileFolderUnStream::ReadName(VStream& in, VText& name) {
    name.SetEmpty(false);
    int32_t length = in.GetLong();
    if (in.GetError() != 0) return in.GetError();
    if (length < 1) return 0;
    if (length > kFolderMaxNameLength) return kStreamErrDamaged;
    int32_t charset = in.GetLong();
    if (in.GetError() != 0) return in.GetError();
    // One unit more than the name holds is read and then left out of the text, so a length of 3
    // takes 4 units from the stream. Reading only 3 would put every later field out of step.
    int32_t count = length + 1;
    if (charset == kCharSetUnicode) {
        std::vector<uint16_t> units(size_t(count), 0);
        in.GetWords(units.data(), &count);
        if (in.GetError() != 0) return in.GetError();
        name.SetFromUniChars(units.data(), 0, length, nullptr);
    } else if (charset == kCharSetMac || charset == kCharSetAnsi) {
        std::vector<char> bytes(size_t(count), 0);
        in.GetData(bytes.data(), &count);
        if (in.GetError() != 0) return in.GetError();
        name.SetFromChars(bytes.data(), 0, length, charset, nullptr);
    } else {
        return kStreamErrDamaged;
    }
    // At least one unit was read here, so an empty result is reported as a lack of memory.
    return name.IsEmpty() ? kStreamErrMemory : 0;
}

// Makes two forms of a name: the full one keeps any "::" part, the local one is cut before it and
// is the path written to. For "./a::StructFile::b" the rest is "a::StructFile::b", the "::" is
// found at 2, and the local path becomes the destination plus "a". Only that local part goes
// through the path check.
int16_t VFileFolderUnStream::ResolveName(const VText& archiveName, VText& fullName, VText& localPath) const {
    fullName.SetEmpty(false);
    localPath.SetEmpty(false);
    if (archiveName.IsEmpty()) return 0;
    // Only names relative to the destination are restored, and never above it.
    VStr<4> relative("./");
    if (!archiveName.BeginsWith(relative, true)) return kStreamErrDamaged;
    VText rest(archiveName);
    rest.Remove(1, 2);
    VText restPath(rest);
    int32_t tag = FindText(rest, "::");
    if (tag > 0) restPath.SetLength(tag - 1);
    if (!IsSafeRelativePath(restPath)) return kStreamErrDamaged;
    fullName.CopyFrom(fDestinationFolder);
    fullName.AppendString(rest);
    localPath.CopyFrom(fDestinationFolder);
    localPath.AppendString(restPath);
    return 0;
}

int16_t VFileFolderUnStream::ReadEntry(VStream& in) {
    VText archiveName;
    int16_t error = ReadName(in, archiveName);
    if (error != 0) return error;
    int32_t creator = in.GetLong();
    int32_t type = in.GetLong();
    int32_t dataSize = in.GetLong();
    int32_t resourceSize = in.GetLong();
    if (in.GetError() != 0) return in.GetError();
    if (dataSize < 0 || resourceSize < 0) return kStreamErrDamaged;
    VText fullName;
    VText localPath;
    error = ResolveName(archiveName, fullName, localPath);
    if (error != 0) return error;
    // Empty names are appended too. Entry i must have the same index in these two lists and in the
    // four number lists below; fTaggedNames holds only some entries and does not share that index.
    if (!AppendTextCopy(*fAllNames, fullName) || !AppendTextCopy(*fLocalPaths, localPath)) return kStreamErrMemory;
    if (FindText(fullName, "::") > 0 && !AppendTextCopy(*fTaggedNames, fullName)) return kStreamErrMemory;
    fCreators->AppendLong(creator, false);
    fTypes->AppendLong(type, false);
    fDataSizes->AppendLong(dataSize, false);
    fResourceSizes->AppendLong(resourceSize, false);
    // Each size is widened before the addition, as two 32-bit sizes of 2,000,000,000 would
    // overflow a 32-bit sum.
    fBytesTotal += uint64_t(dataSize) + uint64_t(resourceSize);
    return 0;
}

// ---- the data part

int16_t VFileFolderUnStream::Unpack() {
    bool checkOnly = fDestinationFolder.IsEmpty();
    int16_t error = fSegmentStream && HasLists() ? 0 : kStreamErrMemory;
    VStream* top = fSegmentStream;
    std::unique_ptr<VInterlacingStream> interlacing;
    std::unique_ptr<VRedundancyStream> redundancy;
    std::unique_ptr<VCompressStream> compression;
    // Each filter reads from the one set up before it, so bytes pass from the segments through
    // interlacing, then redundancy, then decompression. This order has to mirror the archive's
    // layout; a filter whose header field is 0 is left out.
    if (error == 0 && fInterlacing != 0) {
        interlacing.reset(new VInterlacingStream(top, fInterlacing));
        top = interlacing.get();
    }
    if (top && error == 0 && fRedundancy != 0) {
        redundancy.reset(new VRedundancyStream(top, fRedundancy));
        top = redundancy.get();
    }
    if (top && error == 0 && fCompressed != 0) {
        compression.reset(new VCompressStream(top, 0));
        top = compression.get();
    }
    if (!top) error = kStreamErrMemory;
    fStop = false;
    if (error == 0 && !Report(0, 0, 0)) error = kStreamErrInterrupted;
    if (error == 0) {
        error = top->OpenReading();
        uint8_t* buffer = static_cast<uint8_t*>(mac::NewPtrClear(kRestoreBufferSize));
        if (error == 0 && !buffer) error = kStreamErrMemory;
        if (error == 0) error = UnpackEntries(*top, buffer, checkOnly);
        // The close runs even if opening or unpacking failed, but its code counts only when there
        // was no earlier error.
        int16_t closing = top->CloseReading();
        if (error == 0) error = closing;
        if (buffer) mac::DisposePtr(buffer);
    }
    if (error != 0 && fSegmentStream) {
        if (VFileError* last = fSegmentStream->GetErrorStack().GetLastError()) fErrorStack.PushCopy(*last);
    }
    // Taken down from the top, because each filter holds a pointer to the stream below it. With
    // the segment stream gone as well, another Unpack needs a new ReadCatalogue.
    compression.reset();
    redundancy.reset();
    interlacing.reset();
    DeleteSegmentStream();
    // The final report is made after failures too, and a stop replaces whatever error was held.
    if (!Report(2, 0, 0)) error = kStreamErrInterrupted;
    return error;
}

// The byte order is detected again here, since the data comes through a different stream object
// from the catalogue's.
int16_t VFileFolderUnStream::ReadTag(VStream& in) {
    int32_t tag = in.GetLong();
    if (in.GetError() != 0) return in.GetError();
    if (tag == kFolderFileTagReversed) {
        in.SetByteOrder(-2, -3);
        return 0;
    }
    return tag == kFolderFileTag ? 0 : kStreamErrDamaged;
}

int16_t VFileFolderUnStream::UnpackEntries(VStream& in, uint8_t* buffer, bool checkOnly) {
    int32_t count = fLocalPaths->GetCount();
    int16_t error = 0;
    for (int32_t i = 1; i <= count && error == 0; ++i) {
        const VString* local = fLocalPaths->GetElementPointer(i);
        const VString* full = fAllNames->GetElementPointer(i);
        int32_t dataSize = fDataSizes->GetLong(i);
        int32_t resourceSize = fResourceSizes->GetLong(i);
        error = ReadTag(in);
        if (error != 0) break;
        // Forks that are not restored are still read to their end, because the next tag is found
        // only by using up the bytes before it.
        if (checkOnly || !local || local->IsEmpty() || !full) {
            error = SkipFork(in, buffer, dataSize);
            // A resource fork has a tag only when its size is above 0, whereas the data fork's tag
            // is read even for a size of 0.
            if (error == 0 && resourceSize > 0) error = ReadTag(in);
            if (error == 0 && resourceSize > 0) error = SkipFork(in, buffer, resourceSize);
            continue;
        }
        VText localPath(*local);
        // A data size of 0 still goes through here and yields an empty file.
        error = RestoreFork(in, buffer, localPath, OSType(fCreators->GetLong(i)), OSType(fTypes->GetLong(i)),
                            dataSize);
        if (error == 0 && resourceSize > 0) {
            error = ReadTag(in);
            VText resourcePath;
            ResourcePathOf(localPath, *full, resourcePath);
            if (error == 0) error = RestoreFork(in, buffer, resourcePath, 0, 0, resourceSize);
        }
    }
    return error;
}

void VFileFolderUnStream::ResourcePathOf(const VText& dataPath, const VString& fullName, VText& out) {
    out.CopyFrom(dataPath);
    if (FindText(fullName, "::StructFile::") == 0) {
        out.AppendCString(".rsr", kCharSetAnsi);
        return;
    }
    // The structure file's resources sit beside it under its name with ".RSR".
    int32_t n = out.GetLength();
    int32_t slash = out.FindUniChar(kPathSeparator, n, true);
    int32_t dot = out.FindUniChar(u'.', n, true);
    // Cuts the extension only if the dot lies in the last element and does not start it. In
    // "dir/base.x", with "/" as separator, the slash is at 4 and the dot at 9, so 8 characters
    // stay and the result is "dir/base.RSR"; "dir/.x" keeps its whole name and becomes
    // "dir/.x.RSR".
    if (dot > slash + 1) out.SetLength(dot - 1);
    out.AppendCString(".RSR", kCharSetAnsi);
}

int16_t VFileFolderUnStream::SkipFork(VStream& in, uint8_t* buffer, int32_t size) {
    return CopyFork(in, buffer, nullptr, size);
}

int16_t VFileFolderUnStream::CopyFork(VStream& in, uint8_t* buffer, VFile* file, int32_t size) {
    int32_t remaining = size;
    while (remaining > 0) {
        // A fork of 70000 bytes moves as 32768, 32768 and 4464.
        int32_t count = std::min(remaining, kRestoreBufferSize);
        int16_t error = in.DoGetData(buffer, &count);
        // End of data is let through because a short read can still have delivered bytes. They are
        // used first; if the fork is still incomplete, a later read that brings nothing ends it as
        // damaged.
        if (error != 0 && error != kStreamErrEndOfData) return error;
        // Fewer bytes than the catalogue states: the archive is cut short.
        if (count <= 0) return kStreamErrDamaged;
        fBytesDone += uint64_t(count);
        remaining -= count;
        if (file) {
            error = file->Write(buffer, count);
            if (error != 0) return error;
        }
        if (!Report(1, fBytesDone, fBytesTotal)) return kStreamErrInterrupted;
    }
    return 0;
}

int16_t VFileFolderUnStream::RestoreFork(VStream& in, uint8_t* buffer, const VText& path, OSType creator,
                                         OSType type, int32_t size) {
    VText folderPath;
    ExtractParentPath(path, folderPath, 2);
    std::unique_ptr<VFolder> folder(VFolder::CreatePath(folderPath));
    if (!folder) return kStreamErrMissing;
    // Written beside its place and renamed over it once whole, so that a
    // failure leaves the file that was there.
    VText temporaryPath(path);
    temporaryPath.AppendCString(kFolderRestoreSuffix, kCharSetAnsi);
    std::unique_ptr<VFile> file(new VFile(temporaryPath));
    if (!file) return kStreamErrMemory;
    file->SetCreator(creator);
    file->SetType(type);
    int16_t error = file->Create(true);
    if (error == 0) error = file->Close(true);
    if (error == 0) error = file->Open(kFileOpenWrite, 0);
    if (error == 0) error = CopyFork(in, buffer, file.get(), size);
    // The file is closed before the rename, and a failed close prevents it, so a file not fully
    // written never takes the final name.
    int16_t closing = file->Close(false);
    if (error == 0) error = closing;
    char from[kMaxPathBytes + 1];
    char to[kMaxPathBytes + 1];
    if (error == 0) {
        // A path that cannot be converted into its buffer is handled like a failed rename.
        if (!PathTextToNative(temporaryPath, from, sizeof from) || !PathTextToNative(path, to, sizeof to) ||
            os::RenameFile(from, to) != 0) {
            error = kFileErrSystem;
            VFileError* failure = new VFileError;
            if (failure) {
                failure->SetFilePath(path);
                failure->SetCode(kFileErrSystem);
                fErrorStack.Push(failure);
            }
        }
    }
    if (error != 0) {
        CopyLastError(*file);
        // Removes the temporary file only. Forks renamed into place earlier in the run stay,
        // including the data file whose resource fork failed.
        file->Delete();
    }
    return error;
}
