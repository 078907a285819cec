// Files: construction, the error stack, opening with sharing modes, the
// positioned transfers, sizes, create, delete, rename and copy.
#include "toolbox/files/VFile.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/os/Files.h"
#include "platform/toolbox/FileManager.h"
#include "platform/toolbox/ObjectRegistry.h"
#include "toolbox/files/VFileKinds.h"
#include "toolbox/files/VFileStream.h"
#include "toolbox/files/VFolder.h"
#include "toolbox/system/memory/VMemoryMgr.h"

namespace {

constexpr int32_t kCopyBufferSize = 32768;

// Zero also when there is no kind table; CreateNew then writes no Finder information.
uint32_t SecondTypeOfType(uint32_t type) {
    VFileKindTable* kinds = GetFileKindTable();
    return kinds != nullptr ? kinds->GetSecondTypeOfType(type) : 0;
}

bool VariantFlagOfType(uint32_t type) {
    VFileKindTable* kinds = GetFileKindTable();
    return kinds != nullptr && kinds->GetVariantFlagOfType(type);
}

}  // namespace

// ---- errors

VFileError::VFileError() = default;
VFileError::~VFileError() = default;

void VFileError::GetFilePath(VString& out) const { out.CopyFrom(fFilePath); }
void VFileError::SetFilePath(const VString& path) { fFilePath.CopyFrom(path); }
void VFileError::GetMessage(VString& out) const { out.CopyFrom(fMessage); }
void VFileError::SetMessage(const VString& message) { fMessage.CopyFrom(message); }

VFileErrorStack::VFileErrorStack() : fErrors(NewLangLongArray()) {}

VFileErrorStack::~VFileErrorStack() { Clear(); }

// Takes ownership of the record on every path: it ends up on the stack or is deleted here, so the
// caller must not touch it afterwards. The array holds 32-bit ids, not pointers, which is why the
// record is registered first.
void VFileErrorStack::Push(VFileError* error) {
    if (error == nullptr) return;
    uint32_t id = fErrors ? mac::RegisterPointer(error) : 0;
    if (id == 0) {
        delete error;
        return;
    }
    int32_t before = fErrors->GetCount();
    fErrors->AppendLong(int32_t(id), false);
    // Growth by exactly one is the proof that the id was stored. Otherwise the registration is
    // undone too, or the id would stay in the registry with nothing left to release it.
    if (fErrors->GetCount() != before + 1) {
        mac::UnregisterPointer(id);
        delete error;
    }
}

// Duplicates the record field by field, so the original stays with its owner and may be deleted at
// once. CopyToPath relies on this to save the errors of a file object that is about to go away.
void VFileErrorStack::PushCopy(const VFileError& error) {
    auto* copy = new VFileError;
    if (copy == nullptr) return;
    VText text;
    error.GetFilePath(text);
    copy->SetFilePath(text);
    error.GetMessage(text);
    copy->SetMessage(text);
    copy->SetSystemError(error.GetSystemError());
    copy->SetCode(error.GetCode());
    Push(copy);
}

int32_t VFileErrorStack::Count() const { return fErrors ? fErrors->GetCount() : 0; }

// Indexes run from 1 to Count(); anything else gives null. The record still belongs to the stack
// and is gone after Clear.
VFileError* VFileErrorStack::GetError(int32_t index) const {
    if (index < 1 || index > Count()) return nullptr;
    return mac::PointerFromId<VFileError>(uint32_t(fErrors->GetLong(index)));
}

void VFileErrorStack::Clear() {
    for (int32_t i = Count(); i >= 1; --i) {
        uint32_t id = uint32_t(fErrors->GetLong(i));
        // The pointer has to be looked up before its id is unregistered, since the id is the only
        // way back to the record.
        delete mac::PointerFromId<VFileError>(id);
        mac::UnregisterPointer(id);
    }
    // Without an array Count() is 0 and the loop above does nothing, but the array itself still
    // has to be tested here.
    if (fErrors) fErrors->SetCount(0, 0);
}

// ---- construction

VFile::VFile(const VString& path, OSType type, OSType creator, int32_t kind)
    : VPath(path), fNative(this, &fErrorStack) {
    InitFile(type, creator, kind);
}

VFile::VFile(const VFolder& parent, const VString& name, OSType type, OSType creator, int32_t kind)
    : VPath(parent, name), fNative(this, &fErrorStack) {
    InitFile(type, creator, kind);
}

VFile::VFile(const uint8_t* pascal, int32_t charset, OSType type, OSType creator, int32_t kind)
    : VPath(pascal, charset), fNative(this, &fErrorStack) {
    InitFile(type, creator, kind);
}

VFile::VFile(const char* text, int32_t charset, OSType type, OSType creator, int32_t kind)
    : VPath(text, charset), fNative(this, &fErrorStack) {
    InitFile(type, creator, kind);
}

VFile::VFile(const uint16_t* text, OSType type, OSType creator, int32_t kind)
    : VPath(text), fNative(this, &fErrorStack) {
    InitFile(type, creator, kind);
}

VFile::VFile(const mac::FSSpec& fsSpec, OSType type, OSType creator) : fNative(this, &fErrorStack) {
    // The layer's names are UTF-8 already; the path stays empty on failure.
    std::string path;
    if (mac::GetPathFromToolboxSpec(fsSpec, &path) == mac::noErr) NativeToPathText(path.c_str(), fPathText);
    InitFile(type, creator, 0);
}

// Built field by field so that the object root's copy warning stays for
// real mistakes; a copy of an open file is a closed file.
VFile::VFile(const VFile& other)
    : VPath(other), fType(other.fType), fCreator(other.fCreator), fKind(other.fKind), fNative(this, &fErrorStack) {
    // A copy is never open: it has no descriptor of its own.
    fState = other.fState >= kFileStateRead ? kPathExists : other.fState;
}

// Not a substitute for Close: nothing is synced, a failure to close is not recorded and the close
// hook is not asked. A borrowed descriptor is left open for its owner.
VFile::~VFile() {
    if (fOwnsCloseHook) delete fCloseHook;
    if (fNative.fDescriptor >= 0 && !fNative.fBorrowed) os::CloseFile(fNative.fDescriptor);
    fNative.fDescriptor = -1;
}

// Shared tail of the constructors other than the copy constructor. A type of 0 asks for the type
// to be found from the file name, and the creator that was passed is then dropped, since it came
// without a type of its own.
void VFile::InitFile(OSType type, OSType creator, int32_t kind) {
    fType = type;
    fCreator = creator;
    fKind = kind;
    SplitExtension();
    if (type == 0) {
        VText full;
        GetFullPath(full);
        fType = VFileKindTable::GetTypeOfName(full);
        fCreator = 0;
    }
}

// ---- the path operations

void VFile::GetFullPath(VString& out) const { GetPath(out); }

// The caller owns the folder returned and must delete it. Null means that the path text names no
// parent.
VFolder* VFile::GetParentFolder() const {
    VText parent;
    ExtractParentPath(fPathText, parent, 2);
    // A bare name has no folder part: the whole text is not its parent.
    if (parent.IsEmpty() || parent.CompareStrings(fPathText, true) == 0) return nullptr;
    EnsureTrailingSeparator(parent, true);
    return new VFolder(parent);
}

bool VFile::HasGenericType() const { return fKind == kFileKindGeneric || fType == kTypeUnknown || fType == 0; }

bool VFile::NativePath(char* dest, int32_t size) const { return GetNativePath(dest, size); }

// ---- failures

int16_t VFile::ReportError(int32_t error) {
    if (error == 0) return kFileNoErr;
    int16_t code = (error == ENOSPC || error == EDQUOT) ? kFileErrDiskFull : kFileErrSystem;
    auto* record = new VFileError;
    if (record == nullptr) return code;
    std::string text = os::ErrorText(error);
    VText message;
    if (!text.empty()) message.SetFromChars(text.data(), 0, int32_t(text.size()), kCharSetUTF8, nullptr);
    VText path;
    GetFullPath(path);
    record->SetSystemError(error);
    record->SetCode(code);
    record->SetMessage(message);
    record->SetFilePath(path);
    fErrorStack.Push(record);
    return code;
}

// ---- opening and closing

int16_t VFile::OpenInMode(int32_t mode) {
    char native[kNativePathSize];
    if (!NativePath(native, kNativePathSize)) return ReportError(ENAMETOOLONG);
    // A mode that is neither read nor write, so read-write or shared, gets both kinds of access.
    os::FileAccess access = mode == kFileOpenRead    ? os::FileAccess::kRead
                            : mode == kFileOpenWrite ? os::FileAccess::kWrite
                                                     : os::FileAccess::kReadWrite;
    // Readers put up with everyone and the shared mode with other writers; the write and
    // read-write modes ask that others be kept from writing.
    os::FileSharing sharing = mode == kFileOpenRead     ? os::FileSharing::kAll
                              : mode == kFileOpenShared ? os::FileSharing::kShareWriters
                                                        : os::FileSharing::kDenyWrite;
    int32_t fd = -1;
    int32_t e = os::OpenFile(native, access, sharing, false, &fd);
    if (e != 0) return ReportError(e);
    fNative.fDescriptor = fd;
    fNative.fBorrowed = false;
    fNative.fPosition = 0;
    // The open states must stay numbered in the same order as the open modes, three above them.
    // Renumbering either set breaks the state tests in Read, Write and Close.
    SetState(3 + mode);
    return kFileNoErr;
}

int16_t VFile::Open(int32_t mode, int32_t /*flags*/) {
    if (fState >= kFileStateRead) return kFileErrBusy;
    if (!Resolve()) return kFileErrNotFound;
    if (mode == kFileOpenAny) {
        // Goes from shared access down to plain reading, so a file that may only be read still
        // opens at the last try. Each failed try leaves its record on the error stack, even when a
        // later one succeeds.
        for (int32_t m : {kFileOpenShared, kFileOpenReadWrite, kFileOpenWrite, kFileOpenRead}) {
            if (OpenInMode(m) == kFileNoErr) return kFileNoErr;
        }
        return kFileErrNoOpenMode;
    }
    if (mode < kFileOpenRead || mode > kFileOpenShared) return kFileErrBadOpenMode;
    return OpenInMode(mode);
}

// With mustBeOpen false, closing a file that is not open counts as success, which suits cleanup
// paths such as the one in Copy.
int16_t VFile::Close(bool mustBeOpen) {
    if (fState < kFileStateRead || fNative.fDescriptor < 0) return mustBeOpen ? kFileErrNotOpen : kFileNoErr;
    // Has to be read before SetState below, which wipes out the fact that the file was open for
    // writing.
    bool writable = fState >= kFileStateWrite;
    int16_t result = kFileNoErr;
    if (writable) result = ReportError(os::SyncFileData(fNative.fDescriptor));
    // The fields are cleared before the descriptor is closed, so the object counts as closed even
    // if the system call fails; the locals keep what is still needed.
    int32_t fd = fNative.fDescriptor;
    bool borrowed = fNative.fBorrowed;
    fNative.fDescriptor = -1;
    fNative.fBorrowed = false;
    fNative.fPosition = 0;
    SetState(kPathExists);
    // A borrowed descriptor belongs to its toolbox reference, which closes it.
    if (!borrowed) {
        int32_t e = os::CloseFile(fd);
        if (e != 0) {
            ReportError(e);
            return kFileErrClose;
        }
    }
    // Runs last, so the hook sees a file that is already closed. It is asked only after writable
    // opens, also when the sync failed, but not when closing the descriptor failed. Its refusal
    // replaces the sync result.
    if (writable && fCloseHook != nullptr && !fCloseHook->AcceptWrittenFile(*this)) return kFileErrCloseHookRefused;
    return result;
}

// On success the file is left open for reading and writing at position 0, and the caller has to
// close it; Copy and CopyFrom write through it straight away.
int16_t VFile::CreateNew() {
    SetState(kPathUnresolved);
    char native[kNativePathSize];
    if (!NativePath(native, kNativePathSize)) return ReportError(ENAMETOOLONG);
    int32_t fd = -1;
    int32_t e = os::OpenFile(native, os::FileAccess::kReadWrite, os::FileSharing::kDenyWrite, true, &fd);
    if (e != 0) return ReportError(e);
    fNative.fDescriptor = fd;
    fNative.fBorrowed = false;
    fNative.fPosition = 0;
    SetState(kFileStateReadWrite);
    // Only a file with a type, a creator and a second type in the kind table gets Finder
    // information. Whether it could be written does not affect the result.
    if (fType != 0 && fCreator != 0 && SecondTypeOfType(fType) != 0) {
        VText path;
        GetFullPath(path);
        bool written = false;
        WriteFinderInfo(path, fType, fCreator, &written);
    }
    return kFileNoErr;
}

int16_t VFile::Create(bool replace) {
    if (fState >= kFileStateRead) return kFileErrAlreadyExists;
    if (Resolve()) {
        if (!replace) return kFileErrAlreadyExists;
        // The known state is dropped before the file is deleted, so a failure further on does not
        // leave the object claiming that the file exists.
        SetState(kPathUnresolved);
        char native[kNativePathSize];
        if (!NativePath(native, kNativePathSize) || ReportError(os::DeleteFile(native)) != kFileNoErr)
            return kFileErrDelete;
    }
    return CreateNew();
}

int16_t VFile::Delete() {
    if (fState >= kFileStateRead) return kFileErrBusy;
    if (!Resolve()) return kFileErrNotFound;
    // Dropped before the attempt, so whatever its outcome the object no longer claims that the
    // file exists.
    SetState(kPathUnresolved);
    char native[kNativePathSize];
    if (!NativePath(native, kNativePathSize)) return ReportError(ENAMETOOLONG);
    int16_t code = ReportError(os::DeleteFile(native));
    return code;
}

int16_t VFile::Rename(const VString& newName) {
    if (fState >= kFileStateRead) return kFileErrBusy;
    if (!Resolve()) return kFileErrNotFound;
    // Set before the name is checked, so even a refused name leaves the path unresolved.
    SetState(kPathUnresolved);
    if (!IsPlainPathName(newName)) return kFileErrBadName;

    VText oldPath;
    GetFullPath(oldPath);
    VText newPath;
    int32_t n = oldPath.GetLength();
    int32_t slash = 0;
    // Positions count from 1, so slash stays 0 when there is no folder part. With '/' as
    // separator, "/a/b.txt" gives slash 3; the text is cut to "/a/" and the new name "c.txt" makes
    // "/a/c.txt". A bare name is simply replaced.
    for (int32_t p = n; p >= 1; --p) {
        if (oldPath.GetUniCharAt(p) == kPathSeparator) {
            slash = p;
            break;
        }
    }
    if (slash > 0) {
        newPath.CopyFrom(oldPath);
        newPath.SubString(1, slash);
    }
    newPath.AppendString(newName);

    char from[kNativePathSize];
    char to[kNativePathSize];
    if (!PathTextToNative(oldPath, from, kNativePathSize) || !PathTextToNative(newPath, to, kNativePathSize))
        return ReportError(ENAMETOOLONG);
    int16_t code = ReportError(os::RenameFileNoReplace(from, to));
    if (code != kFileNoErr) return code;

    // The object takes the new path only after the file has been renamed; on every earlier return
    // it still names the old file.
    fPathText.CopyFrom(newPath);
    SplitExtension();
    // A typed file whose new extension is not its type's keeps that
    // extension, so that the object still names the renamed file.
    VText check;
    GetFullPath(check);
    if (check.CompareStrings(newPath, true) != 0) {
        fPathText.CopyFrom(newPath);
        if (VText* ext = MakeExtensionText()) {
            ext->SetEmpty(false);
            SplitExtension();
        }
    }
    return kFileNoErr;
}

// ---- positions and sizes

int16_t VFile::StartWritingOut(int64_t offset, int64_t count) {
    // Counts as success: without a descriptor open for writing there is nothing to start writing
    // out.
    if (fState < kFileStateWrite || fNative.fDescriptor < 0) return kFileNoErr;
    return ReportError(os::StartWritingOut(fNative.fDescriptor, offset, count));
}

int64_t VFile::GetPosition() const { return fState >= kFileStateRead ? fNative.fPosition : -1; }

// Only notes the offset for the next transfer; no system call is made. A position past the end is
// accepted here, and a negative one is recorded as EINVAL.
int16_t VFile::SetPosition(int64_t position) {
    if (fState < kFileStateRead || fNative.fDescriptor < 0) return kFileErrNotOpen;
    if (position < 0) return ReportError(EINVAL);
    fNative.fPosition = position;
    return kFileNoErr;
}

// The current position is left alone, so after shortening the file it may lie past the new end.
int16_t VFile::SetEndOfFile(int64_t size) {
    if (fState < kFileStateWrite || fNative.fDescriptor < 0) return kFileErrNotOpenForWriting;
    return ReportError(os::SetFileSize(fNative.fDescriptor, size));
}

// Gives -1 on failure. An attached stream answers first, whatever fork is asked for; without one
// the resource fork counts as empty. An open file is measured through its descriptor, a closed one
// through its path.
int64_t VFile::GetSize(int32_t fork) {
    if (fState < kFileStateRead && !Resolve()) return -1;
    if (fStream != nullptr) return fStream->GetSize64();
    if (fork == kResourceFork) return 0;
    int64_t size = 0;
    if (fState >= kFileStateRead && fNative.fDescriptor >= 0)
        return os::GetFileSize(fNative.fDescriptor, &size) == 0 ? size : -1;
    char native[kNativePathSize];
    if (!NativePath(native, kNativePathSize)) return -1;
    return os::GetFileSizeOfPath(native, &size) == 0 ? size : -1;
}

// ---- transfers

int16_t VFile::Read(void* buffer, int32_t* count) {
    // On entry *count is the number of bytes wanted, on return the number read. It is cleared
    // right after being saved, so each early return reports 0 bytes.
    int32_t wanted = *count;
    *count = 0;
    if (fState < kFileStateRead || fNative.fDescriptor < 0) return kFileErrNotOpen;
    // Bytes still waiting in the stream go to the file first, otherwise the read could miss them.
    if (fStream != nullptr) {
        // The flush moves the file; the read stays where it was asked.
        int64_t position = fNative.fPosition;
        fStream->Flush();
        fNative.fPosition = position;
    }
    if (wanted <= 0) return wanted < 0 ? ReportError(EINVAL) : kFileNoErr;
    size_t done = 0;
    int32_t e = os::ReadFileAt(fNative.fDescriptor, buffer, size_t(wanted), fNative.fPosition, &done);
    // Moves by what was really read, even when the call failed part way, so position and *count
    // always agree.
    fNative.fPosition += int64_t(done);
    *count = int32_t(done);
    if (e != 0) return ReportError(e);
    // A short read still delivers its bytes. With 100 wanted and 40 left, *count is 40, the
    // position moves by 40 and the code is kFileErrEndOfFile.
    return done < size_t(wanted) ? kFileErrEndOfFile : kFileNoErr;
}

int16_t VFile::Write(const void* buffer, int32_t count) {
    if (fState < kFileStateWrite || fNative.fDescriptor < 0) return kFileErrNotOpenForWriting;
    if (count <= 0) return count < 0 ? ReportError(EINVAL) : kFileNoErr;
    size_t done = 0;
    int32_t e = os::WriteFileAt(fNative.fDescriptor, buffer, size_t(count), fNative.fPosition, &done);
    // After a partial write the position stands behind the bytes that did reach the file, and the
    // error is reported as well.
    fNative.fPosition += int64_t(done);
    return ReportError(e);
}

// Moves the file's own position: a plain Read or Write afterwards goes on behind these bytes, not
// where the file stood before.
int16_t VFile::ReadAt(void* buffer, int32_t* count, int64_t position) {
    int16_t code = SetPosition(position);
    if (code != kFileNoErr) {
        *count = 0;
        return code;
    }
    return Read(buffer, count);
}

int16_t VFile::WriteAt(const void* buffer, int32_t count, int64_t position) {
    int16_t code = SetPosition(position);
    if (code != kFileNoErr) return code;
    return Write(buffer, count);
}

// The count goes in by value, so the caller learns of a short read only from kFileErrEndOfFile,
// not how many bytes arrived.
int16_t VFile::ReadAtCount(void* buffer, int32_t count, int64_t position) { return ReadAt(buffer, &count, position); }

// ---- attachments

int16_t VFile::AttachStream(VFileStream* stream) {
    if (stream == nullptr) {
        fStream = nullptr;
        return kFileNoErr;
    }
    if (fStream != nullptr && fStream != stream) return kFileErrBusy;
    fStream = stream;
    return kFileNoErr;
}

void VFile::SetCloseHook(VFileCloseHook* hook, bool owns) {
    // Passing the current hook again does not delete it but only changes who owns it, so owns =
    // false hands it back to the caller.
    if (fOwnsCloseHook && fCloseHook != hook) delete fCloseHook;
    fCloseHook = hook;
    fOwnsCloseHook = owns;
}

// Reads through a descriptor that belongs to an open toolbox reference. Being marked as borrowed
// keeps Close and the destructor from closing it, and the read state makes Write refuse. The
// toolbox mark is taken over once, as the starting position.
int16_t VFile::AttachRefNum(int16_t refNum) {
    if (fNative.fDescriptor >= 0) return kFileErrNotOpen;
    int32_t fd = mac::GetRefNumHandle(refNum);
    if (fd < 0) return kFileErrNotOpen;
    int64_t mark = 0;
    mac::GetFPos(refNum, &mark);
    fNative.fDescriptor = fd;
    fNative.fBorrowed = true;
    fNative.fPosition = mark;
    SetState(kFileStateRead);
    return kFileNoErr;
}

// Lets go of the descriptor without closing it, syncing it or asking the close hook. Whoever
// detaches must see to it that a descriptor which was not borrowed gets closed elsewhere.
int16_t VFile::DetachHandle() {
    if (fNative.fDescriptor < 0) return kFileErrNotOpen;
    fNative.fDescriptor = -1;
    fNative.fBorrowed = false;
    fNative.fPosition = 0;
    SetState(kPathExists);
    return kFileNoErr;
}

// ---- copies

int16_t VFile::CopyStreams(VFile& source, VFile& destination, bool flag) {
    VFileStream reader(&source, flag);
    VFileStream writer(&destination, flag);
    int16_t result = reader.OpenReading();
    if (result == kFileNoErr) result = writer.OpenWriting();
    if (result != kFileNoErr) {
        reader.CloseReading();
        return result;
    }
    int64_t remaining = reader.GetSize64();
    // Files below 32768 bytes get a buffer of their own size. An empty file gets none, which skips
    // the loop and counts as success, not as lack of memory.
    int32_t bufferSize = remaining < kCopyBufferSize ? int32_t(remaining) : kCopyBufferSize;
    void* buffer = nullptr;
    if (bufferSize > 0) {
        buffer = DefaultMemoryMgr()->NewPointer(uint32_t(bufferSize));
        if (buffer == nullptr) result = kFileErrMemory;
    }
    int16_t code = kFileNoErr;
    // A source of 70000 bytes goes over in chunks of 32768, 32768 and 4464. The size was taken
    // once before the loop, so bytes added to the source meanwhile are not copied.
    while (buffer != nullptr && remaining > 0 && code <= kFileErrEndOfFile) {
        int32_t chunk = remaining < bufferSize ? int32_t(remaining) : bufferSize;
        int32_t got = chunk;
        code = reader.GetData(buffer, &got);
        if (code < kFileErrNotOpen && got > 0) code = writer.PutData(buffer, got);
        if (got == 0 && code == kFileNoErr) code = kFileErrEndOfFile;
        remaining -= chunk;
    }
    if (buffer != nullptr) DefaultMemoryMgr()->DisposePointer(buffer);
    // Running into the end of the source is not a failure here. A last code above
    // kFileErrEndOfFile, or a negative one, becomes the result.
    if (result == kFileNoErr && code > kFileErrEndOfFile) result = code;
    if (result == kFileNoErr && code < 0) result = code;
    // The streams are closed even when the copy failed. A failure to close counts only while the
    // result is below kFileErrNotOpen, so it does not hide an earlier error from there up.
    int16_t closing = writer.CloseWriting(true);
    if (result < kFileErrNotOpen && closing != kFileNoErr) result = closing;
    closing = reader.CloseReading();
    if (result < kFileErrNotOpen && closing != kFileNoErr) result = closing;
    return result;
}

// With intoExisting the destination must exist and is emptied and refilled in place, and replace
// is ignored; otherwise it is created anew. Either way it is closed on return. After a failure
// part way, the bytes already copied stay on disk.
int16_t VFile::Copy(VFile& destination, bool replace, bool intoExisting) {
    if (!Resolve()) return kFileErrNotFound;
    if (intoExisting) {
        if (!destination.Resolve()) return kFileErrNotFound;
        int16_t code = destination.Open(kFileOpenWrite);
        // Emptied first, or a longer old file would keep its tail: 100 new bytes over 300 old ones
        // would leave 200 behind.
        if (code == kFileNoErr) code = destination.SetEndOfFile(0);
        if (code != kFileNoErr) {
            // Open itself may be what failed, so this close must accept a file that is not open.
            destination.Close(false);
            return code;
        }
    } else {
        int16_t code = destination.Create(replace);
        if (code != kFileNoErr) return code;
    }
    int16_t result = CopyStreams(*this, destination, intoExisting);
    int16_t closing = destination.Close(true);
    if (result < kFileErrNotOpen && closing != kFileNoErr) result = closing;
    return result;
}

int16_t VFile::CopyToPath(const VString& path, bool replace, bool intoExisting) {
    if (!Resolve()) return kFileErrNotFound;
    // A temporary object of the same type and creator; its destructor clears its error stack.
    VFile destination(path, fType, fCreator);
    int16_t result = Copy(destination, replace, intoExisting);
    // The destination goes away with its errors: keep them here.
    for (int32_t i = 1; i <= destination.GetErrorStack().Count(); ++i)
        fErrorStack.PushCopy(*destination.GetErrorStack().GetError(i));
    return result;
}

int16_t VFile::CopyFrom(VFile& source, bool replace) {
    // Writing over a file that could not be created would leave its old
    // tail behind the copied bytes.
    int16_t code = Create(replace);
    if (code != kFileNoErr) return code;
    int16_t result = CopyStreams(source, *this, false);
    int16_t closing = Close(true);
    if (result < kFileErrNotOpen && closing != kFileNoErr) result = closing;
    return result;
}

int16_t VFile::GetDiskSpace(uint64_t* freeBytes, uint64_t* totalBytes) {
    *freeBytes = 0;
    *totalBytes = 0;
    char native[kNativePathSize];
    if (!NativePath(native, kNativePathSize)) return ReportError(ENAMETOOLONG);
    int32_t e = os::GetVolumeSpace(native, freeBytes, totalBytes);
    // Only this error leads to a second try, one level up; a folder that is missing as well is
    // reported as an error.
    if (e == ENOENT) {
        // A file not yet created: its folder's volume.
        char* slash = std::strrchr(native, '/');
        // The path is cut in place. "/new.txt" must keep its slash and becomes "/", "/a/new.txt"
        // becomes "/a", and a bare "new.txt" becomes ".", the current folder.
        if (slash == native) {
            slash[1] = 0;
        } else if (slash != nullptr) {
            *slash = 0;
        } else {
            native[0] = '.';
            native[1] = 0;
        }
        e = os::GetVolumeSpace(native, freeBytes, totalBytes);
    }
    return ReportError(e);
}

// Returns toolbox codes, not the file codes of the other methods, and records nothing on the error
// stack. A path that does not fit gives a zeroed spec.
int16_t VFile::GetFSSpec(mac::FSSpec* out) {
    char native[kNativePathSize];
    if (!NativePath(native, kNativePathSize)) {
        *out = mac::FSSpec{};
        return mac::bdNamErr;
    }
    return mac::GetToolboxSpecFromPath(native, out);
}

bool VFile::GetVariantFlag() const {
    // An unknown type is answered without asking the kind table.
    if (fType == kTypeUnknown) return false;
    return VariantFlagOfType(fType);
}
