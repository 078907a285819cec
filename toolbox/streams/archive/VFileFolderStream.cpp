// The folder archive's packer: gathers the files, writes the catalogue
// through a compact-method compression filter on the segment stream, then
// every fork through the data filters on the same segment stream.
#include "toolbox/streams/archive/VFileFolderStream.h"

#include <sys/stat.h>

#include <algorithm>
#include <string_view>

#include "platform/os/Paths.h"
#include "platform/toolbox/ObjectRegistry.h"
#include "toolbox/files/VFolder.h"
#include "toolbox/streams/archive/VCompressStream.h"
#include "toolbox/streams/archive/VInterlacingStream.h"
#include "toolbox/streams/archive/VRedundancyStream.h"
#include "toolbox/system/hooks/EngineCallbacks.h"

namespace {

// Paths and ready file objects are first collected in lists, and no archive bytes are written
// until Pack runs. While the catalogue is written, each path becomes a file object appended to the
// same list as the ready ones, with its sizes kept beside it. The data pass then walks these lists
// by index, so the forks follow in the order of the catalogue's entries. Settings are only stored
// by their setters and take effect in Pack, so they have to be made before it. The listed files
// belong to this object and are deleted with it.
constexpr int32_t kPackBufferSize = 65536;
constexpr uint16_t kFolderIconMark = 0xF00D;

// The lists hold 32-bit ids in place of pointers. AppendItem stores an id as a signed number, so
// it is turned back to unsigned here.
VFile* FileFromId(int32_t id) { return mac::PointerFromId<VFile>(uint32_t(id)); }

// The id leaves the registry before the file is deleted, so that it cannot lead to a dead object.
// An id without a file, as for an item with no resource part, is passed over.
void DeleteFileWithId(int32_t id) {
    VFile* file = FileFromId(id);
    if (!file) return;
    mac::UnregisterPointer(uint32_t(id));
    // A file the owner opened stays open for it.
    if (file->GetState() > kPathExists) file->DetachHandle();
    delete file;
}

// "Icon" followed by U+F00D, the folder-icon file of a Mac folder.
bool HoldsFolderIconName(const VString& path) {
    VStr<8> icon("Icon");
    // The search goes on after a plain "Icon": in /a/Icons/Icon followed by the mark, the hit at 4
    // fails on the s at 8, and the hit at 10 finds the mark at 14.
    for (int32_t at = path.Find(icon, 1, true); at > 0; at = path.Find(icon, at + 1, true)) {
        if (path.GetUniCharAt(at + 4) == kFolderIconMark) return true;
    }
    return false;
}

void SlashesForBackslashes(VString& name) {
    // Positions in these strings count from 1 up to and including the length.
    for (int32_t i = 1; i <= name.GetLength(); ++i) {
        if (name.GetUniCharAt(i) == u'\\') name.SetUniCharAt(i, u'/');
    }
}

int32_t CountSeparators(const VString& text) {
    int32_t n = 0;
    for (int32_t i = 1; i <= text.GetLength(); ++i) n += text.GetUniCharAt(i) == kPathSeparator;
    return n;
}

// The real path of the folder at path; empty when it cannot be reached.
std::string RealFolderPath(const VString& path) {
    char native[kMaxPathBytes + 1];
    char real[kMaxPathBytes + 1];
    // An empty result makes LeadsToFileInside refuse every link, so a folder without a real path
    // can still be listed, but its links are left out.
    if (!PathTextToNative(path, native, sizeof native) || os::RealPath(native, real, sizeof real) != 0) return {};
    return real;
}

// Whether the link at path ends at a regular file inside the folder whose
// real path is rootReal.
bool LeadsToFileInside(const VString& path, const std::string& rootReal) {
    if (rootReal.empty()) return false;
    char native[kMaxPathBytes + 1];
    char real[kMaxPathBytes + 1];
    os::PathInfo info;
    // The link is followed to its end before it is judged. Only a regular file passes; a link to a
    // folder is refused, so links cannot lead the listing round in a circle.
    if (!PathTextToNative(path, native, sizeof native) || os::RealPath(native, real, sizeof real) != 0 ||
        os::GetPathInfo(real, &info) != 0 || (info.mode & S_IFMT) != S_IFREG)
        return false;
    // The closing slash keeps a neighbour out: /data/pics2/x starts with /data/pics but not with
    // /data/pics/. A root of / already ends in one.
    const std::string prefix = rootReal.back() == '/' ? rootReal : rootReal + '/';
    return std::string_view(real).starts_with(prefix);
}

}  // namespace

// A constructor has no result to report a list that could not be made, so the public calls that
// fill or read the lists ask HasLists first.
VFileFolderStream::VFileFolderStream()
    : fFilePaths(NewLangTextArray()),
      fRootFolders(NewLangTextArray()),
      fItemFiles(NewLangLongArray()),
      fItemResourceFiles(NewLangLongArray()),
      fItemNames(NewLangTextArray()),
      fNamedFilePaths(NewLangTextArray()),
      fNamedFileArchiveNames(NewLangTextArray()),
      fDataSizes(NewLangLongArray()),
      fResourceSizes(NewLangLongArray()) {}

// The segment stream was given a plain pointer to the archive file, so it goes here, while the
// members still live. The lists are tested one by one because the constructor may have left only
// some of them.
VFileFolderStream::~VFileFolderStream() {
    delete fSegmentStream;
    if (fItemFiles) {
        for (int32_t i = 1; i <= fItemFiles->GetCount(); ++i) DeleteFileWithId(fItemFiles->GetLong(i));
    }
    if (fItemResourceFiles) {
        for (int32_t i = 1; i <= fItemResourceFiles->GetCount(); ++i) DeleteFileWithId(fItemResourceFiles->GetLong(i));
    }
}

bool VFileFolderStream::HasLists() const {
    return fFilePaths && fRootFolders && fItemFiles && fItemResourceFiles && fItemNames && fNamedFilePaths &&
           fNamedFileArchiveNames && fDataSizes && fResourceSizes;
}

// ---- settings

int16_t VFileFolderStream::SetCompression(int32_t compression) {
    fCompression = compression;
    return 0;
}

// A value of 0 leaves this filter out of the data pass; any other is handed to the filter as it
// is. The catalogue states the value either way. The same holds for interlacing.
int16_t VFileFolderStream::SetRedundancy(int32_t redundancy) {
    fRedundancy = redundancy;
    return 0;
}

int16_t VFileFolderStream::SetInterlacing(int32_t interlacing) {
    fInterlacing = interlacing;
    return 0;
}

int16_t VFileFolderStream::SetSegmentSize(int32_t segmentSize) {
    fSegmentSize = segmentSize;
    return 0;
}

int16_t VFileFolderStream::SetProgressHook(VFileFolderProgressHook hook) {
    fProgressHook = hook;
    return 0;
}

int16_t VFileFolderStream::SetNamingHook(VSegmentNamingHook hook) {
    fNamingHook = hook;
    return 0;
}

// The folder is kept exactly as given, with no separator added, and its text is replaced by "./"
// in the names: with /work/ as the base, /work/a/b is archived as ./a/b. An empty folder turns
// this off.
int16_t VFileFolderStream::SetBaseFolder(const VString& folder) {
    if (folder.IsEmpty()) {
        fBaseFolder.SetEmpty(false);
    } else {
        fBaseFolder.CopyFrom(folder);
    }
    return 0;
}

void VFileFolderStream::GetFirstPath(VString& out) const { out.CopyFrom(fFirstPath); }

int16_t VFileFolderStream::SetArchivePath(const VString& path) {
    // The earlier file is dropped before anything can fail, so after an error no archive file is
    // set.
    fArchiveFile.reset();
    VText parent;
    ExtractParentPath(path, parent, 2);
    std::unique_ptr<VFolder> folder(VFolder::CreatePath(parent));
    if (!folder) return kStreamErrMemory;
    fArchiveFile.reset(new VFile(path));
    return fArchiveFile ? 0 : kStreamErrMemory;
}

// ---- what goes into the archive

int16_t VFileFolderStream::AddItem(VFile* data, VFile* resource, const VString& tag) {
    // Both files belong to this object from the call on, so each failing path deletes them and the
    // caller must not.
    if (!data) {
        delete resource;
        return kStreamErrMissing;
    }
    // The tag goes in before the files: if that fails, the file lists are unchanged, and tag i
    // still belongs to item i.
    if (!HasLists() || !AppendTextCopy(*fItemNames, tag)) {
        delete data;
        delete resource;
        return kStreamErrMemory;
    }
    AppendItem(data, resource);
    return 0;
}

// Both lists grow together, with an id stored even for a null resource, so that one index finds
// both parts of an item.
void VFileFolderStream::AppendItem(VFile* data, VFile* resource) {
    fItemFiles->AppendLong(int32_t(mac::RegisterPointer(data)), false);
    fItemResourceFiles->AppendLong(int32_t(mac::RegisterPointer(resource)), false);
}

VFile* VFileFolderStream::ItemFile(int32_t index) const { return FileFromId(fItemFiles->GetLong(index)); }

VFile* VFileFolderStream::ItemResourceFile(int32_t index) const {
    return FileFromId(fItemResourceFiles->GetLong(index));
}

int16_t VFileFolderStream::AddFile(const VString& path) {
    if (!HasLists()) return kStreamErrMemory;
    // This object only proves that the path can be resolved now. Packing makes and resolves a new
    // one from the stored path, so a file that has gone by then ends the pack with
    // kStreamErrMissing.
    std::unique_ptr<VFile> file(new VFile(path));
    if (!file) return kStreamErrMemory;
    if (!file->Resolve()) return kStreamErrMissing;
    return AppendTextCopy(*fFilePaths, path) ? 0 : kStreamErrMemory;
}

int16_t VFileFolderStream::AddFolder(VString& path) {
    if (!HasLists()) return kStreamErrMemory;
    std::unique_ptr<LangTextArray> list = NewLangTextArray();
    if (!list || !ListFolder(path, RealFolderPath(path), *list)) return kStreamErrMemory;
    // Nothing has been recorded yet, so a folder that yields no files leaves no root behind.
    if (list->GetCount() == 0) return kStreamErrMissing;
    // With the separator in place, NameFromFilePath can cut the root off and leave none at the
    // head of the rest. The caller's own string is changed as well.
    EnsureTrailingSeparator(path, true);
    if (!AppendTextCopy(*fRootFolders, path)) return kStreamErrMemory;
    VStr<16> desktopStore(".DS_Store");
    for (int32_t i = 1; i <= list->GetCount(); ++i) {
        const VString* listed = list->GetElementPointer(i);
        // The names are looked for in the whole path, so whatever lies below a folder with such a
        // name is left out too.
        if (!listed || listed->Find(desktopStore, 1, true) > 0 || HoldsFolderIconName(*listed)) continue;
        if (!AppendTextCopy(*fFilePaths, *listed)) return kStreamErrMemory;
    }
    return 0;
}

// Folders get no entry of their own, so an empty one leaves no trace in the archive. The recursion
// passes rootReal on unchanged, so a link deep down may lead to a file anywhere below the folder
// that was added. A failure at any depth fails the whole listing.
bool VFileFolderStream::ListFolder(const VString& folderPath, const std::string& rootReal, LangTextArray& out) {
    VFolder folder(folderPath);
    if (!folder.HasValidPath()) return false;
    // Links are seen as themselves, never as what they lead to.
    VFileIterator it(folder, kIterateFolders | kIterateFiles | kIterateHidden | kIterateFlag32, 0);
    for (VPath* entry = it.First(); entry; entry = it.Next()) {
        std::unique_ptr<VPath> owned(entry);
        VText path;
        entry->GetPath(path);
        if (path.IsEmpty()) return false;
        if (entry->IsFolder()) {
            std::unique_ptr<LangTextArray> inner = NewLangTextArray();
            if (!inner || !ListFolder(path, rootReal, *inner)) return false;
            // A subfolder's list is taken over backwards at each level: files listed as a, b two
            // levels down become b, a one level down and a, b again at the top.
            for (int32_t i = inner->GetCount(); i >= 1; --i) {
                const VString* listed = inner->GetElementPointer(i);
                if (!listed || !AppendTextCopy(out, *listed)) return false;
            }
        } else if (!it.LastEntryWasLink() || LeadsToFileInside(path, rootReal)) {
            if (!AppendTextCopy(out, path)) return false;
        } else if (!NoteSkippedLink(path)) {
            return false;
        }
        EngineYield(1);
    }
    return true;
}

bool VFileFolderStream::NoteSkippedLink(const VString& path) {
    VFileError* note = new VFileError;
    if (!note) return false;
    VText message;
    message.FromCString(kFolderLinkSkippedMessage, kCharSetAnsi);
    note->SetMessage(message);
    note->SetFilePath(path);
    note->SetCode(kFolderLinkSkipped);
    // A skipped link is only noted and the listing goes on. It fails just when the note could not
    // be kept, which shows in a count that has not grown.
    int32_t before = fErrorStack.Count();
    fErrorStack.Push(note);
    return fErrorStack.Count() > before;
}

int16_t VFileFolderStream::AddFileAs(const VString& path, VString& archiveFolder) {
    if (!HasLists()) return kStreamErrMemory;
    // The caller's string is used to build the name: docs\old becomes docs/old, gets a closing
    // separator and then the file's name, and so holds the whole archive name afterwards.
    SlashesForBackslashes(archiveFolder);
    EnsureTrailingSeparator(archiveFolder, true);
    std::unique_ptr<VFile> file(new VFile(path));
    if (!file) return kStreamErrMemory;
    if (!file->Resolve()) return kStreamErrMissing;
    VText name;
    file->GetFileName(name);
    archiveFolder.AppendString(name);
    if (!AppendTextCopy(*fNamedFilePaths, path) || !AppendTextCopy(*fNamedFileArchiveNames, archiveFolder))
        return kStreamErrMemory;
    return 0;
}

void VFileFolderStream::MakeRelativeName(VString& name) {
    int32_t last = name.FindUniChar(kPathSeparator, name.GetLength(), true);
    // Keeps only what follows the last separator: in a path of 10 characters with that separator
    // at 5, the 5 characters from 6 on are put behind "./". A name with none, or with its only one
    // at the front, stays as it is.
    if (last <= 1) return;
    VText rest(name);
    rest.SubString(last + 1, name.GetLength() - last);
    name.FromCString("./", kCharSetAnsi);
    name.AppendString(rest);
}

// ---- packing

bool VFileFolderStream::Report(int32_t phase, uint64_t done, uint64_t total) {
    // The hook asks for a stop by setting fStop through the pointer. Without a hook nothing sets
    // it during a pack, so the answer is to go on.
    if (fProgressHook) fProgressHook(phase, done, total, &fStop);
    return !fStop;
}

void VFileFolderStream::CopyLastError(VFile& file) {
    if (VFileError* last = file.GetErrorStack().GetLastError()) fErrorStack.PushCopy(*last);
}

int16_t VFileFolderStream::Pack() {
    fStop = false;
    // Phase 0 marks the start, 1 the bytes written and 2 the end. The end is reported even after a
    // stop right here, so the hook gets one for each start.
    if (!Report(0, 0, 0)) {
        Report(2, 0, 0);
        return kStreamErrInterrupted;
    }
    int16_t error = HasLists() ? 0 : kStreamErrMemory;
    if (error == 0) {
        fSegmentStream = new VFileStreamCutter(fArchiveFile.get(), fSegmentSize);
        if (!fSegmentStream) error = kStreamErrMemory;
    }
    if (error == 0) {
        fSegmentStream->SetCreator(fCreator);
        fSegmentStream->SetFileType(fFileType);
        fSegmentStream->SetNamingHook(fNamingHook);
        // The catalogue itself carries the flag that tells whether the data is compressed, so its
        // own filter cannot depend on it and uses method 0 whatever fCompression says.
        std::unique_ptr<VCompressStream> catalogue(new VCompressStream(fSegmentStream, 0));
        error = catalogue ? catalogue->OpenWriting() : kStreamErrMemory;
        if (error == 0) {
            error = WriteCatalogue(*catalogue);
            // Closing writes the last block, short or empty, so the catalogue has to be closed
            // before WriteData puts its own blocks on the same stream. It is done after an error
            // too, and the earlier error is the one kept.
            int16_t closing = catalogue->CloseWriting(true);
            if (error == 0) error = closing;
        }
    }
    if (error == 0) error = WriteData();
    if (fSegmentStream) {
        // The first path and the last error have to be copied out before the stream is deleted
        // below. The path is taken after a failed pack as well.
        fSegmentStream->GetFirstPath(fFirstPath);
        if (error != 0) {
            if (VFileError* last = fSegmentStream->GetErrorStack().GetLastError()) fErrorStack.PushCopy(*last);
        }
        delete fSegmentStream;
        // The destructor deletes this pointer too, so it must not keep the old value.
        fSegmentStream = nullptr;
    }
    // A stop still set after this last call wins over any other error.
    bool stopped = !Report(2, 0, 0);
    return stopped ? kStreamErrInterrupted : error;
}

int16_t VFileFolderStream::WriteCatalogue(VStream& out) {
    // The count has to be taken before the entries are written, since AddEntry appends to
    // fItemFiles. With 2 items, 1 named file and 3 paths it is 6; taken afterwards it would be 6 +
    // 1 + 3.
    int32_t count = fFilePaths->GetCount() + fItemFiles->GetCount() + fNamedFilePaths->GetCount();
    out.PutLong(kFolderArchiveTag);
    out.PutLong(fVersion);
    // Only whether the data is compressed is stated here; the method stands in the header of each
    // compressed block.
    out.PutByte(fCompression != kFolderCompressionNone ? 1 : 0);
    out.PutLong(fRedundancy);
    out.PutLong(fInterlacing);
    out.PutLong(count);
    int16_t error = out.GetError();
    // The items must go first: the other two steps append their files to fItemFiles, and this one
    // would then write those files a second time.
    if (error == 0) error = WriteItemEntries(out);
    if (error == 0) error = WriteNamedFileEntries(out);
    if (error == 0) error = WriteFilePathEntries(out);
    return error;
}

int16_t VFileFolderStream::WriteItemEntries(VStream& out) {
    VStr<4> relative("./");
    int32_t items = fItemFiles->GetCount();
    for (int32_t i = 1; i <= items; ++i) {
        VFile* data = ItemFile(i);
        VText name;
        data->GetFullPath(name);
        int32_t at = fBaseFolder.IsEmpty() ? 0 : name.Find(fBaseFolder, 1, true);
        if (at > 0) {
            name.Replace(relative, at, fBaseFolder.GetLength());
            SlashesForBackslashes(name);
        } else {
            MakeRelativeName(name);
        }
        const VString* tag = fItemNames->GetElementPointer(i);
        // The tag is added after the slashes are set, so its own backslashes stay. With the tag x,
        // ./a.txt becomes ./a.txt::x::.
        if (tag && !tag->IsEmpty()) {
            name.AppendCString("::", kCharSetAnsi);
            name.AppendString(*tag);
            name.AppendCString("::", kCharSetAnsi);
        }
        int16_t error = WriteEntry(out, name, *data, ItemResourceFile(i));
        if (error != 0) return error;
    }
    return 0;
}

int16_t VFileFolderStream::WriteNamedFileEntries(VStream& out) {
    for (int32_t i = 1; i <= fNamedFilePaths->GetCount(); ++i) {
        const VString* path = fNamedFilePaths->GetElementPointer(i);
        // The name goes out as AddFileAs built it; neither the base folder nor the root folders
        // touch it.
        const VString* name = fNamedFileArchiveNames->GetElementPointer(i);
        if (!path || !name) return kStreamErrMemory;
        std::unique_ptr<VFile> file(new VFile(*path));
        int16_t error = AddEntry(out, *name, std::move(file));
        if (error != 0) return error;
    }
    return 0;
}

void VFileFolderStream::NameFromFilePath(const VString& path, VString& name) const {
    name.CopyFrom(path);
    int32_t at = fBaseFolder.IsEmpty() ? 0 : name.Find(fBaseFolder, 1, true);
    if (at > 0) {
        VStr<4> relative("./");
        name.Replace(relative, at, fBaseFolder.GetLength());
        return;
    }
    // The base folder has had its turn, so the roots count only where it was not found. They are
    // tried from the last added to the first, and the first one found in the path decides.
    for (int32_t r = fRootFolders->GetCount(); r >= 1; --r) {
        const VString* root = fRootFolders->GetElementPointer(r);
        if (!root || root->IsEmpty()) continue;
        at = path.Find(*root, 1, true);
        if (at == 0) continue;
        // A root with fewer than two separators, such as a lone /, has no folder name to put in
        // front, so the path is kept whole.
        if (CountSeparators(*root) < 2) return;
        VText rootName;
        ExtractPathName(*root, rootName, false, true);
        VText below(path);
        // With / as the separator, the root /data/pics/ has 11 characters, so for
        // /data/pics/a/b.jpg the 7 characters from 12 on remain, and the name becomes
        // ./pics/a/b.jpg.
        below.SubString(at + root->GetLength(), path.GetLength() - (at + root->GetLength()) + 1);
        name.FromCString("./", kCharSetAnsi);
        name.AppendString(rootName);
        name.AppendUniChar(kPathSeparator);
        name.AppendString(below);
        return;
    }
    MakeRelativeName(name);
}

int16_t VFileFolderStream::WriteFilePathEntries(VStream& out) {
    for (int32_t i = 1; i <= fFilePaths->GetCount(); ++i) {
        const VString* path = fFilePaths->GetElementPointer(i);
        if (!path) return kStreamErrMemory;
        VText name;
        NameFromFilePath(*path, name);
        SlashesForBackslashes(name);
        std::unique_ptr<VFile> file(new VFile(*path));
        int16_t error = AddEntry(out, name, std::move(file));
        if (error != 0) return error;
    }
    return 0;
}

int16_t VFileFolderStream::AddEntry(VStream& out, const VString& name, std::unique_ptr<VFile> file) {
    if (!file) return kStreamErrMemory;
    if (!file->Resolve()) return kStreamErrMissing;
    // The resource part of a file named by path is its fork, which this
    // system's files do not have.
    VFile* data = file.release();
    // From here the list owns the file, so it is deleted with this object even if writing the
    // entry fails. It has to stay alive in any case, because WriteData reads from it later.
    AppendItem(data, nullptr);
    return WriteEntry(out, name, *data, nullptr);
}

int16_t VFileFolderStream::CheckForkSize(VFile& file, int64_t size) {
    // A negative size means that it could not be read. Resolving again tells a file that has gone
    // from one that is there but gives no size.
    if (size < 0) {
        if (!file.Resolve()) return kStreamErrMissing;
        CopyLastError(file);
        return kStreamErrNoFileSize;
    }
    if (size <= kFolderMaxForkSize) return 0;
    // The catalogue states sizes in 31 bits: refusing is the only answer that
    // does not lose the file.
    VFileError* error = new VFileError;
    if (error) {
        VText message;
        message.FromCString(kFolderFileTooLargeMessage, kCharSetAnsi);
        VText path;
        file.GetFullPath(path);
        error->SetMessage(message);
        error->SetFilePath(path);
        error->SetCode(kFolderErrFileTooLarge);
        fErrorStack.Push(error);
    }
    return kFolderErrFileTooLarge;
}

int16_t VFileFolderStream::WriteEntry(VStream& out, const VString& name, VFile& data, VFile* resource) {
    int64_t dataSize = data.GetSize(kDataFork);
    int16_t error = CheckForkSize(data, dataSize);
    // An item's resource part is a file of its own here: its bytes are its data.
    int64_t resourceSize = resource ? resource->GetSize(kDataFork) : 0;
    if (error == 0 && resource) error = CheckForkSize(*resource, resourceSize);
    // Both sizes are checked before the first byte goes out, so a refused file leaves no half
    // entry in the catalogue.
    if (error != 0) return error;
    VText stored(name);
    // A copy of another length than the name is taken as one that ran out of memory.
    if (stored.GetLength() != name.GetLength()) return kStreamErrMemory;
    stored.SaveToStream(out, 0);
    out.PutLong(int32_t(data.GetCreator()));
    out.PutLong(int32_t(data.GetType()));
    out.PutLong(int32_t(dataSize));
    out.PutLong(int32_t(resourceSize));
    // A size is appended for both parts, 0 for a missing resource, so that index i here matches
    // index i in the file lists. The total is what the progress reports count towards.
    fDataSizes->AppendLong(int32_t(dataSize), false);
    fResourceSizes->AppendLong(int32_t(resourceSize), false);
    fBytesTotal += uint64_t(dataSize) + uint64_t(resourceSize);
    return out.GetError();
}

int16_t VFileFolderStream::WriteData() {
    uint8_t* buffer = reinterpret_cast<uint8_t*>(mac::NewPtrClear(kPackBufferSize));
    if (!buffer) return kStreamErrMemory;
    // Each filter is built on the one before it, so the bytes run the other way: compression
    // first, then redundancy, then interlacing, then the segments. A filter that is switched off
    // is simply not in the chain.
    VStream* top = fSegmentStream;
    std::unique_ptr<VInterlacingStream> interlacing;
    std::unique_ptr<VRedundancyStream> redundancy;
    std::unique_ptr<VCompressStream> compression;
    int16_t error = 0;
    if (fInterlacing != 0) {
        interlacing.reset(new VInterlacingStream(top, fInterlacing));
        top = interlacing.get();
    }
    if (top && fRedundancy != 0) {
        redundancy.reset(new VRedundancyStream(top, fRedundancy));
        top = redundancy.get();
    }
    if (top && fCompression != kFolderCompressionNone) {
        compression.reset(new VCompressStream(top, fCompression == kFolderCompressionFast ? 1 : 0));
        top = compression.get();
    }
    if (!top) error = kStreamErrMemory;
    if (error == 0) error = top->OpenWriting();
    if (error == 0) {
        // Only the entries the catalogue stated are written.
        int32_t count = std::min(fItemFiles->GetCount(), fDataSizes->GetCount());
        for (int32_t i = 1; i <= count && error == 0; ++i) {
            error = WriteFork(ItemFile(i), kDataFork, top, buffer, fDataSizes->GetLong(i));
            int32_t resourceSize = fResourceSizes->GetLong(i);
            // An empty resource part gets no tag at all, while an empty data fork still gets its
            // tag from WriteFork.
            if (error == 0 && resourceSize > 0)
                error = WriteFork(ItemResourceFile(i), kResourceFork, top, buffer, resourceSize);
        }
        // Closing pushes out what the filters still hold, such as the last short block, so it is
        // needed after an error too; the first error is kept.
        int16_t closing = top->CloseWriting(true);
        if (error == 0) error = closing;
    }
    mac::DisposePtr(reinterpret_cast<Ptr>(buffer));
    // The filters go before the segment stream they sit on, the topmost first.
    compression.reset();
    redundancy.reset();
    interlacing.reset();
    return error;
}

int16_t VFileFolderStream::WriteFork(VFile* file, int32_t fork, VStream* out, void* buffer, int64_t size) {
    if (!file) return kStreamErrMissing;
    // A file that is already open is in use by its owner: it is read from the start and its
    // position is put back at the end.
    bool openedHere = file->GetState() <= kPathExists;
    int64_t ownerPosition = 0;
    int16_t error = 0;
    if (openedHere) {
        error = file->Open(kFileOpenRead, fork);
    } else {
        ownerPosition = file->GetPosition();
        error = file->SetPosition(0);
    }
    if (error == 0) error = out->PutLong(kFolderFileTag);
    int64_t expected = 0;
    int32_t lastCount = kPackBufferSize;
    while (size > 0 && error == 0) {
        if (lastCount == 0) {
            error = kStreamErrNoBytes;  // the file shrank while it was packed
            break;
        }
        // A fork of 150,000 bytes is asked for as 65,536, 65,536 and 18,928. After a short read
        // the next request is no larger than what that read gave, and a read of 0 ends the loop on
        // the next pass.
        int32_t request = int32_t(std::min<int64_t>(size, lastCount));
        // expected is where the last read ended. If the owner has moved the file since, that newer
        // position is the one to restore.
        int64_t position = file->GetPosition();
        if (position != expected) {
            // Someone else using the same file object moved it meanwhile.
            if (!openedHere) ownerPosition = position;
            file->SetPosition(expected);
        }
        int32_t count = request;
        int16_t read = file->Read(buffer, &count);
        // Reaching the end of the file is no failure yet: the bytes that came with it are still
        // written, and only a fork left short of its stated size becomes an error.
        if (read != 0 && read != kFileErrEndOfFile) {
            error = read;
            break;
        }
        if (count > 0) error = out->DoPutData(buffer, count);
        fBytesDone += uint64_t(count);
        size -= count;
        expected += count;
        lastCount = count;
        // A stop takes the place of a write error from the same pass.
        if (!Report(1, fBytesDone, fBytesTotal)) error = kStreamErrInterrupted;
    }
    if (error != 0) CopyLastError(*file);
    if (openedHere) {
        file->Close(false);
    } else {
        file->SetPosition(ownerPosition);
        file->DetachHandle();
    }
    return error;
}
