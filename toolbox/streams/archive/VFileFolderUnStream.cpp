// The folder archive's unpacker: the catalogue through a compression filter
// on the segment stream, then the data part through the filters the
// catalogue names, written under the destination or only checked.
#include "toolbox/streams/archive/VFileFolderUnStream.h"

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/os/Files.h"
#include "platform/os/FolderDescriptors.h"
#include "platform/toolbox/FileManager.h"
#include "toolbox/files/VFileKinds.h"
#include "toolbox/files/VFolder.h"
#include "toolbox/streams/archive/VCompressStream.h"
#include "toolbox/streams/archive/VInterlacingStream.h"
#include "toolbox/streams/archive/VRedundancyStream.h"

namespace {

// Upper bound of one read in CopyFork, and so the distance between two progress calls. Unpack
// allocates one buffer of this size and shares it among all forks.
constexpr int32_t kRestoreBufferSize = 32768;

// Gives the 1-based position of the first match, or 0 when pattern does not occur. The pattern has
// to fit the 32-character local string; the longest one used here has 14 characters.
int32_t FindText(const VString& text, const char* pattern) {
    VStr<32> p(pattern);
    return text.Find(p, 1, true);
}

// A path below the destination: elements neither empty nor "..", no NUL.
bool IsSafeRelativePath(const VString& path) {
    int32_t n = path.GetLength();
    if (n == 0) return false;
    int32_t start = 1;
    // Runs one step past the end and treats that step as a separator, so the last element is
    // checked like the others. "a//b" fails at i = 3, where start is 3 and the length 0; a leading
    // or trailing '/' fails in the same way.
    for (int32_t i = 1; i <= n + 1; ++i) {
        uint16_t c = i <= n ? path.GetUniCharAt(i) : kPathSeparator;
        if (c == 0) return false;
        if (c != kPathSeparator) continue;
        int32_t length = i - start;
        if (length == 0) return false;
        // Only an element of exactly two dots is refused; names that merely contain dots, such as
        // "..a" or "a..b", pass.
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
      fLocalPaths(NewLangTextArray()),
      fPathsBelow(NewLangTextArray()) {}

// The segment stream goes first because it was built on the archive file. The file itself is
// deleted only when SetArchivePath created it.
VFileFolderUnStream::~VFileFolderUnStream() {
    DeleteSegmentStream();
    if (fOwnsArchiveFile) delete fArchiveFile;
}

// The constructor cannot report a list that failed to allocate, so ReadCatalogue and Unpack ask
// here before they touch one.
bool VFileFolderUnStream::HasLists() const {
    return fDataSizes && fCreators && fTypes && fResourceSizes && fTaggedNames && fAllNames && fLocalPaths &&
           fPathsBelow;
}

void VFileFolderUnStream::DeleteSegmentStream() {
    delete fSegmentStream;
    fSegmentStream = nullptr;
}

int16_t VFileFolderUnStream::SetProgressHook(VFileFolderProgressHook hook) {
    fProgressHook = hook;
    return 0;
}

// ReadCatalogue hands the hook to the segment stream it creates, so a hook set after that call
// takes effect only with the next ReadCatalogue.
int16_t VFileFolderUnStream::SetNamingHook(VSegmentNamingHook hook) {
    fNamingHook = hook;
    return 0;
}

// The file stays the caller's and must outlive its use here. A null file is refused before
// anything changes, so the earlier archive file remains set.
int16_t VFileFolderUnStream::SetArchiveFile(VFile* file) {
    if (!file) return kStreamErrMissing;
    if (fOwnsArchiveFile) delete fArchiveFile;
    fArchiveFile = file;
    fOwnsArchiveFile = false;
    return 0;
}

// The object made here belongs to the unpacker and is deleted by the next setter call or the
// destructor.
int16_t VFileFolderUnStream::SetArchivePath(const VString& path) {
    if (fOwnsArchiveFile) delete fArchiveFile;
    fArchiveFile = new VFile(path);
    fOwnsArchiveFile = fArchiveFile != nullptr;
    return fArchiveFile ? 0 : kStreamErrMemory;
}

// Call this before ReadCatalogue, since ResolveName builds the full names from the folder while
// the entries are read. Names are appended without adding a separator, which is why the text has
// to end in one; the caller's path is changed too. If no folder is ever set, Unpack only checks
// the archive.
int16_t VFileFolderUnStream::SetDestinationFolder(VString& path) {
    EnsureTrailingSeparator(path, true);
    fDestinationFolder.CopyFrom(path);
    std::unique_ptr<VFolder> folder(VFolder::CreatePath(fDestinationFolder));
    return folder ? 0 : kStreamErrMissing;
}

// False means stop. fStop stays set once the hook has raised it, so later reports also answer
// false until Unpack clears it.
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
    // The lists are parallel and have to be emptied together; entry i is found at index i in all
    // of them except fTaggedNames, which holds only names with "::". The zero count also keeps
    // ReadCatalogue's entry loop from running when the header fails.
    fDataSizes->Clear();
    fCreators->Clear();
    fTypes->Clear();
    fResourceSizes->Clear();
    fTaggedNames->Clear();
    fAllNames->Clear();
    fLocalPaths->Clear();
    fPathsBelow->Clear();
    fEntryCount = 0;
}

// Reads the header and all entries through a temporary compression filter. On success the segment
// stream is kept, because Unpack goes on to read the data part from it; on failure it is deleted,
// and Unpack then refuses to run.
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
        for (uint32_t i = 0; i < fEntryCount && error == 0; ++i) error = ReadEntry(*catalogue);
        // The filter is closed even after a failed entry, but its error counts only when nothing
        // failed before, so the first cause is what the caller gets.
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

// The tag is read before the byte order is known. If it arrives reversed, the stream is switched
// so that the numbers after it come out right. The fields are stored only once all have passed, so
// a refused header leaves the entry count at 0.
int16_t VFileFolderUnStream::ReadHeader(VStream& in) {
    int32_t tag = in.GetLong();
    if (in.GetError() == 0) {
        if (tag == kFolderArchiveTagReversed) {
            in.SetByteOrder(-2, -3);
        } else if (tag != kFolderArchiveTag) {
            return kStreamErrDamaged;
        }
    }
    int32_t version = in.GetLong();
    int32_t compressed = int8_t(in.GetByte());
    int32_t redundancy = in.GetLong();
    int32_t interlacing = in.GetLong();
    int32_t count = in.GetLong();
    if (in.GetError() != 0) return in.GetError();
    // The count must not be negative: cast to unsigned below, -1 would become 4294967295 entries.
    if (version != fExpectedVersion || redundancy < 0 || interlacing < 0 || count < 0) return kStreamErrDamaged;
    fCompressed = compressed;
    fRedundancy = redundancy;
    fInterlacing = interlacing;
    fEntryCount = uint32_t(count);
    return 0;
}

int16_t VFileFolderUnStream::ReadName(VStream& in, VText& name) {
    name.SetEmpty(false);
    int32_t length = in.GetLong();
    if (in.GetError() != 0) return in.GetError();
    // An empty name consists of its length alone, with no character set or text after it, so
    // reading on here would eat the creator field.
    if (length < 1) return 0;
    // Checked before the buffers are sized from it, which bounds the allocation and keeps length +
    // 1 from overflowing.
    if (length > kFolderMaxNameLength) return kStreamErrDamaged;
    int32_t charset = in.GetLong();
    if (in.GetError() != 0) return in.GetError();
    // The stored text is one unit longer than its length says. For length 5, six units are read
    // and five go into the name; leaving the sixth unread would shift every later field.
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
    // The length was at least 1 here, so an empty result is taken as a failure to store the text.
    return name.IsEmpty() ? kStreamErrMemory : 0;
}

// Splits an archive name into the full name with its "::" tag, the local path without it, and the
// path below the destination. With destination "/out/", "./docs/a.txt::x" gives
// "/out/docs/a.txt::x", "/out/docs/a.txt" and "docs/a.txt". An empty name gives three empty texts
// and no error, and its entry is later skipped.
int16_t VFileFolderUnStream::ResolveName(const VText& archiveName, VText& fullName, VText& localPath,
                                         VText& below) const {
    fullName.SetEmpty(false);
    localPath.SetEmpty(false);
    below.SetEmpty(false);
    if (archiveName.IsEmpty()) return 0;
    // Only names relative to the destination are restored, and never above it.
    VStr<4> relative("./");
    if (!archiveName.BeginsWith(relative, true)) return kStreamErrDamaged;
    VText rest(archiveName);
    rest.Remove(1, 2);
    VText restPath(rest);
    int32_t tag = FindText(rest, "::");
    // Positions start at 1: in "docs/a.txt::x" the tag is found at 11, so 10 characters stay. A
    // name that is all tag leaves an empty path, which the next check refuses.
    if (tag > 0) restPath.SetLength(tag - 1);
    if (!IsSafeRelativePath(restPath)) return kStreamErrDamaged;
    fullName.CopyFrom(fDestinationFolder);
    fullName.AppendString(rest);
    localPath.CopyFrom(fDestinationFolder);
    localPath.AppendString(restPath);
    below.CopyFrom(restPath);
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
    // Sizes are signed 32-bit values, so a stated size of 2 GiB or more shows up as negative and
    // is refused.
    if (dataSize < 0 || resourceSize < 0) return kStreamErrDamaged;
    VText fullName;
    VText localPath;
    VText below;
    error = ResolveName(archiveName, fullName, localPath, below);
    if (error != 0) return error;
    // Entries with an empty name are added as well, because the data part holds their bytes and
    // UnpackEntries finds entry i by its index.
    if (!AppendTextCopy(*fAllNames, fullName) || !AppendTextCopy(*fLocalPaths, localPath) ||
        !AppendTextCopy(*fPathsBelow, below))
        return kStreamErrMemory;
    if (FindText(fullName, "::") > 0 && !AppendTextCopy(*fTaggedNames, fullName)) return kStreamErrMemory;
    fCreators->AppendLong(creator, false);
    fTypes->AppendLong(type, false);
    fDataSizes->AppendLong(dataSize, false);
    fResourceSizes->AppendLong(resourceSize, false);
    // Each size is widened before adding, since two forks of 2147483647 bytes make 4294967294, too
    // much for 32 signed bits.
    fBytesTotal += uint64_t(dataSize) + uint64_t(resourceSize);
    return 0;
}

// ---- the data part

int16_t VFileFolderUnStream::Unpack() {
    bool checkOnly = fDestinationFolder.IsEmpty();
    int16_t error = fSegmentStream && HasLists() ? 0 : kStreamErrMemory;
    // Everything is written from the destination's descriptor, and only
    // when no path of the archive meets a link.
    os::Descriptor destination;
    if (error == 0 && !checkOnly) {
        char native[kMaxPathBytes + 1];
        if (!PathTextToNative(fDestinationFolder, native, sizeof native) || os::OpenFolder(native, &destination) != 0)
            error = kStreamErrMissing;
        if (error == 0) error = CheckForLinks(destination.Get());
    }
    // The filters are stacked from the segment stream upwards: interlacing, redundancy,
    // compression, each only if the header names it. Reading from top therefore undoes compression
    // last. Another order would hand a filter bytes that are not in its form.
    VStream* top = fSegmentStream;
    std::unique_ptr<VInterlacingStream> interlacing;
    std::unique_ptr<VRedundancyStream> redundancy;
    std::unique_ptr<VCompressStream> compression;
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
        // A destination of -1 makes UnpackEntries read every fork and write none, so a check
        // covers the tags and sizes just as a restore does.
        if (error == 0) error = UnpackEntries(*top, buffer, checkOnly ? -1 : destination.Get());
        int16_t closing = top->CloseReading();
        if (error == 0) error = closing;
        if (buffer) mac::DisposePtr(buffer);
    }
    if (error != 0 && fSegmentStream) {
        if (VFileError* last = fSegmentStream->GetErrorStack().GetLastError()) fErrorStack.PushCopy(*last);
    }
    // Each filter was built on the one below it, so they are released from the top down and the
    // segment stream goes last.
    compression.reset();
    redundancy.reset();
    interlacing.reset();
    DeleteSegmentStream();
    // The end is reported after a failure too. A stop raised here, or still set from an earlier
    // report, makes the result kStreamErrInterrupted whatever the error was before.
    if (!Report(2, 0, 0)) error = kStreamErrInterrupted;
    return error;
}

// Stands before each stored fork and shows that the reader is still in step with the catalogue's
// sizes. A reversed tag also switches the byte order for what follows.
int16_t VFileFolderUnStream::ReadTag(VStream& in) {
    int32_t tag = in.GetLong();
    if (in.GetError() != 0) return in.GetError();
    if (tag == kFolderFileTagReversed) {
        in.SetByteOrder(-2, -3);
        return 0;
    }
    return tag == kFolderFileTag ? 0 : kStreamErrDamaged;
}

// Goes through all entries before the first byte is written, so a link met by the last entry stops
// the restore while the destination's files are still untouched. A resource path is checked only
// when the entry has resource bytes, as no such file is written otherwise.
int16_t VFileFolderUnStream::CheckForLinks(int32_t destination) {
    for (int32_t i = 1; i <= fPathsBelow->GetCount(); ++i) {
        const VString* below = fPathsBelow->GetElementPointer(i);
        const VString* full = fAllNames->GetElementPointer(i);
        if (!below || below->IsEmpty() || !full) continue;
        VText path(*below);
        int16_t error = CheckForLink(destination, path);
        if (error == 0 && fResourceSizes->GetLong(i) > 0) {
            VText resourcePath;
            ResourcePathOf(path, *full, resourcePath);
            error = CheckForLink(destination, resourcePath);
        }
        if (error != 0) return error;
    }
    return 0;
}

int16_t VFileFolderUnStream::CheckForLink(int32_t destination, const VText& below) {
    char native[kMaxPathBytes + 1];
    if (!PathTextToNative(below, native, sizeof native)) return Failure(below, ENAMETOOLONG, kStreamErrMissing);
    return os::HasLinkBelow(destination, native) ? Failure(below, ELOOP, kStreamErrDamaged) : 0;
}

// Follows the order of the archive: a tag and the data bytes for every entry, even with D = 0,
// then a second tag and the resource bytes only when S > 0. An entry that is not written must
// still be read through, or the next tag would be looked for in the middle of its bytes.
int16_t VFileFolderUnStream::UnpackEntries(VStream& in, uint8_t* buffer, int32_t destination) {
    int32_t count = fPathsBelow->GetCount();
    int16_t error = 0;
    for (int32_t i = 1; i <= count && error == 0; ++i) {
        const VString* below = fPathsBelow->GetElementPointer(i);
        const VString* full = fAllNames->GetElementPointer(i);
        int32_t dataSize = fDataSizes->GetLong(i);
        int32_t resourceSize = fResourceSizes->GetLong(i);
        error = ReadTag(in);
        if (error != 0) break;
        if (destination < 0 || !below || below->IsEmpty() || !full) {
            error = SkipFork(in, buffer, dataSize);
            if (error == 0 && resourceSize > 0) error = ReadTag(in);
            if (error == 0 && resourceSize > 0) error = SkipFork(in, buffer, resourceSize);
            continue;
        }
        VText path(*below);
        error = RestoreFork(in, buffer, destination, path, OSType(fCreators->GetLong(i)), OSType(fTypes->GetLong(i)),
                            dataSize);
        if (error == 0 && resourceSize > 0) {
            error = ReadTag(in);
            VText resourcePath;
            ResourcePathOf(path, *full, resourcePath);
            // Zero creator and type keep RestoreFork from setting either on the resource file.
            if (error == 0) error = RestoreFork(in, buffer, destination, resourcePath, 0, 0, resourceSize);
        }
    }
    return error;
}

// The full name is needed besides the path because only it still carries the tag. An ordinary
// "docs/a.txt" gives "docs/a.txt.rsr".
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
    // Only an extension of the last element is cut. "db/main.xyz" has its slash at 3 and its dot
    // at 8, so 7 characters stay and the result is "db/main.RSR". In "db/.xyz" the dot directly
    // follows the slash and is part of the name, giving "db/.xyz.RSR".
    if (dot > slash + 1) out.SetLength(dot - 1);
    out.AppendCString(".RSR", kCharSetAnsi);
}

int16_t VFileFolderUnStream::SkipFork(VStream& in, uint8_t* buffer, int32_t size) {
    VText none;
    return CopyFork(in, buffer, -1, none, size);
}

// Moves exactly size bytes or fails; a negative fd reads and drops them. A fork of 100000 bytes
// takes at least four rounds, three of 32768 and one of 1696, and a short read just adds rounds.
// Size 0 does nothing and reports no progress.
int16_t VFileFolderUnStream::CopyFork(VStream& in, uint8_t* buffer, int32_t fd, const VText& below, int32_t size) {
    int32_t remaining = size;
    int64_t offset = 0;
    while (remaining > 0) {
        int32_t count = std::min(remaining, kRestoreBufferSize);
        int16_t error = in.DoGetData(buffer, &count);
        // The end of data may be reported along with the last bytes, so it is no failure by
        // itself; the count decides below.
        if (error != 0 && error != kStreamErrEndOfData) return error;
        // Fewer bytes than the catalogue states: the archive is cut short.
        if (count <= 0) return kStreamErrDamaged;
        fBytesDone += uint64_t(count);
        remaining -= count;
        if (fd >= 0) {
            size_t done = 0;
            int32_t e = os::WriteFileAt(fd, buffer, size_t(count), offset, &done);
            if (e != 0) return Failure(below, e, e == ENOSPC || e == EDQUOT ? kFileErrDiskFull : kFileErrSystem);
            // Advances by what was really read, which can be less than a full buffer, so the next
            // chunk joins on without a gap.
            offset += count;
        }
        if (!Report(1, fBytesDone, fBytesTotal)) return kStreamErrInterrupted;
    }
    return 0;
}

// Records the error with the destination's full path and returns code unchanged, so callers can
// note and return a failure in one statement.
int16_t VFileFolderUnStream::Failure(const VText& below, int32_t systemError, int16_t code) {
    VFileError* failure = new VFileError;
    if (!failure) return code;
    VText path(fDestinationFolder);
    path.AppendString(below);
    VText message;
    std::string text = os::ErrorText(systemError);
    if (!text.empty()) message.SetFromChars(text.data(), 0, int32_t(text.size()), kCharSetUTF8, nullptr);
    failure->SetFilePath(path);
    failure->SetMessage(message);
    failure->SetSystemError(systemError);
    failure->SetCode(code);
    fErrorStack.Push(failure);
    return code;
}

// Writes one fork to a file below the destination, creating an empty file for size 0. It works
// from folder descriptors rather than full paths and tests for links again, since the folder may
// have changed after CheckForLinks ran.
int16_t VFileFolderUnStream::RestoreFork(VStream& in, uint8_t* buffer, int32_t destination, const VText& below,
                                         OSType creator, OSType type, int32_t size) {
    char native[kMaxPathBytes + 1];
    if (!PathTextToNative(below, native, sizeof native)) return Failure(below, ENAMETOOLONG, kStreamErrMissing);
    std::string parent(native);
    size_t slash = parent.rfind('/');
    std::string name = slash == std::string::npos ? parent : parent.substr(slash + 1);
    // "docs/a.txt" becomes parent "docs" and name "a.txt"; a name without a slash leaves an empty
    // parent, the destination itself.
    parent.resize(slash == std::string::npos ? 0 : slash);
    os::Descriptor folder;
    int32_t e = os::OpenFolderBelow(destination, parent.c_str(), true, &folder);
    if (e != 0) return Failure(below, e, e == ELOOP ? kStreamErrDamaged : kStreamErrMissing);
    os::EntryKind kind = os::EntryKind::kMissing;
    e = os::GetEntryKindAt(folder.Get(), name.c_str(), &kind);
    // The last element is tested separately because only its parent was opened above. A missing
    // entry is the normal case and goes on.
    if (e == 0 && kind == os::EntryKind::kLink) e = ELOOP;
    if (e != 0) return Failure(below, e, e == ELOOP ? kStreamErrDamaged : kFileErrSystem);
    // Written beside its place and renamed over it once whole, so that a
    // failure leaves the file that was there.
    std::string temporary;
    os::Descriptor file;
    e = os::CreateUniqueFileAt(folder.Get(), kFolderRestorePrefix, &temporary, &file);
    if (e != 0) return Failure(below, e, e == ENOSPC || e == EDQUOT ? kFileErrDiskFull : kFileErrSystem);
    VFileKindTable* kinds = GetFileKindTable();
    // Type and creator are set only when both are nonzero and the kind table has a second type for
    // this type. Whether setting them worked does not affect the restore.
    if (type != 0 && creator != 0 && kinds && kinds->GetSecondTypeOfType(type) != 0) {
        bool written = false;
        mac::SetNewFileTypeAndCreator(file.Get(), type, creator, &written);
    }
    int16_t error = CopyFork(in, buffer, file.Get(), below, size);
    // Closed before the rename because a close can still report a failed write; the old file must
    // not be replaced in that case.
    e = file.Close();
    if (error == 0 && e != 0) error = Failure(below, e, kFileErrClose);
    if (error == 0) {
        e = os::RenameAt(folder.Get(), temporary.c_str(), name.c_str());
        if (e != 0) error = Failure(below, e, kFileErrSystem);
    }
    // Covers a failed copy, close or rename and an interruption by the hook, so no partial file
    // stays in the folder.
    if (error != 0) os::RemoveFileAt(folder.Get(), temporary.c_str());
    return error;
}
