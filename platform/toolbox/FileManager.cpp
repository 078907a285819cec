// The toolbox layer's file calls over platform/os: the reference table, the
// folder-id table and the Finder information attribute.
#include "platform/toolbox/FileManager.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <limits>
#include <string_view>
#include <vector>

#include "platform/os/Files.h"
#include "platform/os/Paths.h"
#include "platform/toolbox/ByteOrder.h"

namespace mac {

namespace {

// Serves file calls by 16-bit reference and by FSSpec, on top of descriptors and paths from
// platform/os. Opening fills a slot of the reference table, and the calls that take a reference
// find that slot again through EntryOf and work at the mark kept there. FSSpec calls first build a
// path from the folder table and then go on by path. Errno results become toolbox errors in
// ErrorFromErrno. The tables and the armed test failures are process-wide statics used without a
// lock, and ResetFileManager puts them back.
struct OpenFileEntry {
    int32_t fd = -1;
    int8_t permission = 0;
    int64_t mark = 0;
};

// Slot i is reference i + 1; a closed slot has fd -1 and is taken again.
std::vector<OpenFileEntry>& OpenFiles() {
    static std::vector<OpenFileEntry> table;
    return table;
}

// Slot i is folder id i + fsRtDirID; slot 0 is the root.
std::vector<std::string>& Folders() {
    // The root must stay the first entry: fsRtDirID is 2 and maps to slot 0, so the first other
    // folder named gets id 3.
    static std::vector<std::string> table{"/"};
    return table;
}

// Checks the range before indexing, so 0, negative and too large references give null, as does a
// closed slot. The pointer goes into the vector's storage: an OpenFileByPath that grows the table
// makes it dangle, so look it up anew in each call.
OpenFileEntry* EntryOf(int16_t refNum) {
    auto& table = OpenFiles();
    if (refNum < 1 || size_t(refNum) > table.size()) return nullptr;
    OpenFileEntry& e = table[size_t(refNum) - 1];
    return e.fd >= 0 ? &e : nullptr;
}

struct InjectedFailure {
    int32_t countdown = 0;  // this many calls from now, the first fails
    int32_t remaining = 0;  // failures still to give; 0 = disarmed
    OSErr error = noErr;
};

InjectedFailure& InjectedFailureOf(FileCallKind kind) {
    // One slot per FileCallKind, indexed by its value; a new kind needs a larger array and a place
    // in ClearFileCallFailures.
    static InjectedFailure failures[3];
    return failures[size_t(kind)];
}

// The injected error for this call, or noErr.
OSErr TakeInjectedFailure(FileCallKind kind) {
    InjectedFailure& f = InjectedFailureOf(kind);
    if (f.remaining <= 0) return noErr;
    if (f.countdown > 1) {
        --f.countdown;
        return noErr;
    }
    --f.remaining;
    return f.error;
}

// A name must stay one component of its folder: a '/' or ".." would lead elsewhere, and a NUL
// would cut the path short once it is passed on as a C string.
bool IsPlainName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

// A view into the caller's bytes, not a copy. The length byte is taken as it is, up to 255, so
// callers holding a 64-byte name check it against 63 first.
std::string_view NameOf(const uint8_t* pascal) {
    return std::string_view(reinterpret_cast<const char*>(pascal + 1), pascal[0]);
}

}  // namespace

// 0 maps to noErr, so callers can pass an os result straight through. Callers that know more about
// the failure translate before coming here, as OpenFileByPath and GetDirectoryID do.
OSErr ErrorFromErrno(int32_t error) {
    switch (error) {
        case 0: return noErr;
        case ENOENT: return fnfErr;
        case ENOTDIR: return dirNFErr;
        case EEXIST: return dupFNErr;
        case EACCES:
        case EPERM: return permErr;
        // A file that may grow no further is full, as a full disk is: no
        // retry can help either.
        case ENOSPC:
        case EDQUOT:
        case EFBIG: return dskFulErr;
        case EWOULDBLOCK: return fBsyErr;
        case ENAMETOOLONG: return bdNamErr;
        case EISDIR: return notAFileErr;
        case EROFS: return wPrErr;
        case EMFILE:
        case ENFILE: return tmfoErr;
        case EBADF: return rfNumErr;
        case EINVAL: return paramErr;
        default: return ioErr;
    }
}

OSErr GetDirectoryID(const char* folderPath, int32_t* dirID) {
    *dirID = 0;
    char absolute[os::kPathMaxBytes + 1];
    int32_t e = os::RealPath(folderPath, absolute, int32_t(sizeof absolute));
    // ENOENT here concerns the folder itself, so it is dirNFErr and not the fnfErr that
    // ErrorFromErrno would give.
    if (e != 0) return e == ENOENT ? dirNFErr : ErrorFromErrno(e);
    os::PathInfo info;
    if (os::GetPathInfo(absolute, &info) != 0 || info.kind != os::PathKind::kFolder) return dirNFErr;
    std::string key(absolute);
    // Keys end in exactly one '/', so GetPathFromToolboxSpec can append a name directly. The root
    // is already "/" and gets no second one.
    if (key.empty() || key.back() != '/') key.push_back('/');
    auto& folders = Folders();
    // Looks for the key among the known folders first, so naming a folder again gives the same id.
    // Entries are only ever appended, short of a reset, which keeps earlier ids valid.
    for (size_t i = 0; i < folders.size(); ++i) {
        if (folders[i] == key) {
            *dirID = int32_t(i) + fsRtDirID;
            return noErr;
        }
    }
    // Keeps slot + fsRtDirID within int32_t.
    if (folders.size() >= size_t(INT32_MAX - fsRtDirID)) return tmfoErr;
    folders.push_back(std::move(key));
    *dirID = int32_t(folders.size() - 1) + fsRtDirID;
    return noErr;
}

OSErr GetDirectoryPath(int16_t vRefNum, int32_t dirID, std::string* path) {
    path->clear();
    // Volume 0 is accepted as well as the only real volume, -1.
    if (vRefNum != kOnlyVolume && vRefNum != 0) return nsvErr;
    auto& folders = Folders();
    // Ids below 2 are refused before the subtraction, which would overflow for the lowest int32_t
    // values.
    if (dirID < fsRtDirID || size_t(dirID - fsRtDirID) >= folders.size()) return dirNFErr;
    *path = folders[size_t(dirID - fsRtDirID)];
    return noErr;
}

// Splits the path at its last '/', after dropping trailing ones: "/a/b/" gives folder "/a/" and
// name "b", and a bare "b" gives folder "." and so the current one. "/" leaves an empty name and
// answers bdNamErr, so the root has no FSSpec here.
OSErr GetToolboxSpecFromPath(const char* path, FSSpec* fsSpec) {
    *fsSpec = FSSpec{};
    if (path == nullptr || !os::IsPathLengthValid(path)) return bdNamErr;
    std::string_view text(path);
    while (text.size() > 1 && text.back() == '/') text.remove_suffix(1);
    size_t slash = text.rfind('/');
    // The slash stays with the folder, so that "/b" gives "/" and not an empty folder.
    std::string folder = slash == std::string_view::npos ? std::string(".") : std::string(text.substr(0, slash + 1));
    std::string_view name = slash == std::string_view::npos ? text : text.substr(slash + 1);
    // 63 bytes is what fits in name behind its length byte.
    if (!IsPlainName(name) || name.size() > 63) return bdNamErr;
    int32_t dirID = 0;
    OSErr err = GetDirectoryID(folder.c_str(), &dirID);
    if (err != noErr) return err;
    fsSpec->vRefNum = kOnlyVolume;
    fsSpec->parID = dirID;
    fsSpec->name[0] = uint8_t(name.size());
    std::memcpy(fsSpec->name + 1, name.data(), name.size());
    os::PathInfo info;
    std::string full;
    GetPathFromToolboxSpec(*fsSpec, &full);
    // The FSSpec is complete by now, so after fnfErr the caller can still hand it to FSpCreate.
    return os::GetPathInfo(full.c_str(), &info) == 0 ? noErr : fnfErr;
}

OSErr GetPathFromToolboxSpec(const FSSpec& fsSpec, std::string* path) {
    path->clear();
    // The length is tested first, since NameOf would otherwise view bytes past the end of name.
    if (fsSpec.name[0] > 63 || !IsPlainName(NameOf(fsSpec.name))) return bdNamErr;
    std::string folder;
    OSErr err = GetDirectoryPath(fsSpec.vRefNum, fsSpec.parID, &folder);
    if (err != noErr) return err;
    folder.append(NameOf(fsSpec.name));
    // Folder and name may each be short enough and still be too long together. path is set only
    // after this check, so it is empty after any error.
    if (!os::IsPathLengthValid(folder.c_str())) return bdNamErr;
    *path = std::move(folder);
    return noErr;
}

OSErr OpenFileByPath(const char* path, int8_t permission, int16_t* refNum) {
    *refNum = 0;
    // Relies on the permissions being the consecutive values 0 to 4.
    if (permission < fsCurPerm || permission > fsRdWrShPerm) return paramErr;
    if (path == nullptr || !os::IsPathLengthValid(path)) return bdNamErr;
    auto& table = OpenFiles();
    size_t slot = 0;
    while (slot < table.size() && table[slot].fd >= 0) ++slot;
    // References are slot + 1 in an int16_t, so the last usable slot is 32766, reference 32767.
    if (slot >= size_t(INT16_MAX)) return tmfoErr;

    // Widest access first, for fsCurPerm. A specific permission matches one entry and is tried
    // once, with no fallback to a narrower one.
    static constexpr int8_t kTryOrder[] = {fsRdWrShPerm, fsRdWrPerm, fsWrPerm, fsRdPerm};
    int32_t fd = -1;
    int32_t e = 0;
    int8_t used = permission;
    for (int8_t p : kTryOrder) {
        if (permission != fsCurPerm && p != permission) continue;
        os::FileAccess access = p == fsRdPerm   ? os::FileAccess::kRead
                                : p == fsWrPerm ? os::FileAccess::kWrite
                                                : os::FileAccess::kReadWrite;
        // Plain reading shares with everyone and fsRdWrShPerm shares with other writers; fsWrPerm
        // and fsRdWrPerm ask that others be denied writing.
        os::FileSharing sharing = p == fsRdPerm       ? os::FileSharing::kAll
                                  : p == fsRdWrShPerm ? os::FileSharing::kShareWriters
                                                      : os::FileSharing::kDenyWrite;
        e = os::OpenFile(path, access, sharing, false, &fd);
        if (e == 0) {
            // Keeps the permission that worked, so an entry opened with fsCurPerm holds a real one
            // of 1 to 4 for the later permission checks.
            used = p;
            break;
        }
    }
    // After fsCurPerm, e is the error of the last try, the read-only one. A sharing conflict on
    // opening is opWrErr here, where ErrorFromErrno would say fBsyErr.
    if (e != 0) return e == EWOULDBLOCK ? opWrErr : ErrorFromErrno(e);
    // The table grows only once the file is open, so a failed open leaves it unchanged.
    if (slot == table.size()) table.emplace_back();
    table[slot] = OpenFileEntry{fd, used, 0};
    *refNum = int16_t(slot + 1);
    return noErr;
}

OSErr FSpOpenDF(const FSSpec& fsSpec, int8_t permission, int16_t* refNum) {
    *refNum = 0;
    std::string path;
    OSErr err = GetPathFromToolboxSpec(fsSpec, &path);
    if (err != noErr) return err;
    return OpenFileByPath(path.c_str(), permission, refNum);
}

namespace {

// The read of both calls, at the entry's mark.
OSErr ReadAtMark(OpenFileEntry* e, int32_t* count, void* buffer) {
    // count is both input and output: the wanted size is saved before it is zeroed, so each early
    // return reports no bytes moved.
    const int32_t wanted = *count;
    *count = 0;
    // Taken before the other checks, so a call with a bad size or permission still uses up one of
    // the counted calls.
    if (OSErr injected = TakeInjectedFailure(FileCallKind::kRead); injected != noErr) return injected;
    if (wanted < 0) return paramErr;
    if (e->permission == fsWrPerm) return permErr;
    size_t done = 0;
    int32_t err = os::ReadFileAt(e->fd, buffer, size_t(wanted), e->mark, &done);
    // The mark follows the bytes that did arrive, even when an error came after them, so mark and
    // *count agree.
    e->mark += int64_t(done);
    *count = int32_t(done);
    if (err != 0) return ErrorFromErrno(err);
    // With 4 bytes left and 10 wanted, *count is 4, the mark moves on by 4 and the answer is
    // eofErr. A read of 0 bytes is never short and answers noErr.
    return done < size_t(wanted) ? eofErr : noErr;
}

}  // namespace

OSErr FSRead(int16_t refNum, int32_t* count, void* buffer) {
    OpenFileEntry* e = EntryOf(refNum);
    if (e == nullptr) {
        *count = 0;
        return rfNumErr;
    }
    return ReadAtMark(e, count, buffer);
}

OSErr FSReadAt(int16_t refNum, int64_t offset, int32_t* count, void* buffer) {
    OpenFileEntry* e = EntryOf(refNum);
    if (e == nullptr || offset < 0) {
        *count = 0;
        return e == nullptr ? rfNumErr : posErr;
    }
    // ReadAtMark reads at the entry's mark, so the offset has to be stored first.
    e->mark = offset;
    return ReadAtMark(e, count, buffer);
}

OSErr FSWrite(int16_t refNum, int32_t* count, const void* buffer) {
    OpenFileEntry* e = EntryOf(refNum);
    int32_t wanted = *count;
    *count = 0;
    // Checked ahead of the injected failure, so that calls on an unknown reference are not
    // counted.
    if (e == nullptr) return rfNumErr;
    if (OSErr injected = TakeInjectedFailure(FileCallKind::kWrite); injected != noErr) return injected;
    if (wanted < 0) return paramErr;
    if (e->permission == fsRdPerm) return wrPermErr;
    size_t done = 0;
    int32_t err = os::WriteFileAt(e->fd, buffer, size_t(wanted), e->mark, &done);
    // A partly done write still advances the mark by the bytes written; the caller sees them in
    // *count along with the error.
    e->mark += int64_t(done);
    *count = int32_t(done);
    return ErrorFromErrno(err);
}

// count is the number of parts, not of bytes. Otherwise this follows FSWrite: same order of
// checks, same advance of the mark by what was written.
OSErr FSWriteGathered(int16_t refNum, const struct iovec* parts, int32_t count, int64_t* written) {
    OpenFileEntry* e = EntryOf(refNum);
    *written = 0;
    if (e == nullptr) return rfNumErr;
    if (OSErr injected = TakeInjectedFailure(FileCallKind::kWrite); injected != noErr) return injected;
    if (count < 0) return paramErr;
    if (e->permission == fsRdPerm) return wrPermErr;
    size_t done = 0;
    int32_t err = os::WriteFileGatheredAt(e->fd, parts, count, e->mark, &done);
    e->mark += int64_t(done);
    *written = int64_t(done);
    return ErrorFromErrno(err);
}

OSErr GetFPos(int16_t refNum, int64_t* position) {
    *position = 0;
    OpenFileEntry* e = EntryOf(refNum);
    if (e == nullptr) return rfNumErr;
    *position = e->mark;
    return noErr;
}

// Works out a base from the mode and adds offset. The new mark may lie beyond the end of the file;
// only one before the start is refused, and then the old mark stays.
OSErr SetFPos(int16_t refNum, int16_t mode, int64_t offset) {
    OpenFileEntry* e = EntryOf(refNum);
    if (e == nullptr) return rfNumErr;
    int64_t base = 0;
    switch (mode) {
        // offset is ignored in this mode.
        case fsAtMark: return noErr;
        case fsFromStart: base = 0; break;
        case fsFromMark: base = e->mark; break;
        case fsFromLEOF: {
            int32_t err = os::GetFileSize(e->fd, &base);
            if (err != 0) return ErrorFromErrno(err);
            break;
        }
        default: return paramErr;
    }
    // The first test keeps the sum from overflowing. Marks are never negative, so a negative
    // offset cannot overflow it: mark 10 with fsFromMark and -12 gives -2, hence posErr.
    if ((offset > 0 && base > std::numeric_limits<int64_t>::max() - offset) || base + offset < 0) return posErr;
    e->mark = base + offset;
    return noErr;
}

OSErr GetEOF(int16_t refNum, int64_t* size) {
    *size = 0;
    OpenFileEntry* e = EntryOf(refNum);
    if (e == nullptr) return rfNumErr;
    return ErrorFromErrno(os::GetFileSize(e->fd, size));
}

OSErr SetEOF(int16_t refNum, int64_t size) {
    OpenFileEntry* e = EntryOf(refNum);
    if (e == nullptr) return rfNumErr;
    if (size < 0) return paramErr;
    if (e->permission == fsRdPerm) return wrPermErr;
    int32_t err = os::SetFileSize(e->fd, size);
    if (err != 0) return ErrorFromErrno(err);
    // Cutting a file to 40 bytes with the mark at 100 moves the mark to 40. Growing the file
    // leaves it alone.
    if (e->mark > size) e->mark = size;
    return noErr;
}

OSErr FlushFile(int16_t refNum) {
    OpenFileEntry* e = EntryOf(refNum);
    if (e == nullptr) return rfNumErr;
    // Flushes have a countdown of their own, apart from reads and writes.
    if (OSErr injected = TakeInjectedFailure(FileCallKind::kFlush); injected != noErr) return injected;
    return ErrorFromErrno(os::SyncFileData(e->fd));
}

OSErr FSClose(int16_t refNum) {
    OpenFileEntry* e = EntryOf(refNum);
    if (e == nullptr) return rfNumErr;
    // The slot is released before the close is tried, so the reference is gone even when CloseFile
    // reports an error, and must not be closed again. The next open may hand out the same number.
    int32_t fd = e->fd;
    *e = OpenFileEntry{};
    return ErrorFromErrno(os::CloseFile(fd));
}

int32_t GetRefNumHandle(int16_t refNum) {
    OpenFileEntry* e = EntryOf(refNum);
    return e != nullptr ? e->fd : -1;
}

int8_t GetRefNumPermission(int16_t refNum) {
    OpenFileEntry* e = EntryOf(refNum);
    // -1 cannot be mistaken for a permission, as open entries hold 1 to 4.
    return e != nullptr ? e->permission : int8_t(-1);
}

void FailFileCallAfter(FileCallKind kind, int32_t n, OSErr err, int32_t times) {
    InjectedFailure& f = InjectedFailureOf(kind);
    // Arming replaces whatever was armed for this kind, and the early return below thus leaves it
    // disarmed.
    f = InjectedFailure{};
    if (n <= 0 || times <= 0) return;
    f.countdown = n;
    f.remaining = times;
    f.error = err;
}

void ClearFileCallFailures() {
    for (FileCallKind kind : {FileCallKind::kRead, FileCallKind::kWrite, FileCallKind::kFlush})
        InjectedFailureOf(kind) = InjectedFailure{};
}

void ResetFileManager() {
    // Descriptors are closed before the table that holds them is emptied; errors from closing are
    // dropped.
    for (OpenFileEntry& e : OpenFiles())
        if (e.fd >= 0) os::CloseFile(e.fd);
    OpenFiles().clear();
    // Ids given out earlier are void from here on, and may come to name other folders as new ones
    // are added.
    Folders() = {"/"};
    ClearFileCallFailures();
}

// Clearing first gives record[3] its 0, which GetFileTypeAndCreator requires after "AFP", and
// zeroes every byte not set below. Type and creator are big-endian so that they read as text:
// "TEXT" is stored as 54 45 58 54 in bytes 16 to 19.
void MakeFinderInfo(OSType type, OSType creator, uint8_t out[kFinderInfoSize]) {
    std::memset(out, 0, kFinderInfoSize);
    out[0] = 'A';
    out[1] = 'F';
    out[2] = 'P';
    StoreLE32(out + 4, 0x00010000);
    StoreLE32(out + 12, 0x80000000);
    StoreBE32(out + 16, type);
    StoreBE32(out + 20, creator);
    out[48] = 4;
}

OSErr GetFileTypeAndCreator(const char* path, OSType* type, OSType* creator, bool* stored) {
    *type = 0;
    *creator = 0;
    *stored = false;
    os::PathInfo info;
    int32_t e = os::GetPathInfo(path, &info);
    if (e != 0) return ErrorFromErrno(e);
    // Folders and other kinds are refused before their attributes are looked at.
    if (info.kind != os::PathKind::kFile) return notAFileErr;
    uint8_t record[kFinderInfoSize];
    size_t got = 0;
    e = os::GetAttribute(path, kFinderInfoAttribute, record, sizeof record, &got);
    // No record, or no attributes on this file system, is a normal answer: noErr with stored still
    // false.
    if (e == ENODATA || e == ENOTSUP || e == EOPNOTSUPP) return noErr;
    if (e == ERANGE) return ioErr;  // longer than a record: not ours
    if (e != 0) return ErrorFromErrno(e);
    // Only a record of full length with the "AFP" signature is believed. On anything else the
    // outputs keep their zeros.
    if (got != kFinderInfoSize || record[0] != 'A' || record[1] != 'F' || record[2] != 'P' || record[3] != 0)
        return ioErr;
    *type = LoadBE32(record + 16);
    *creator = LoadBE32(record + 20);
    *stored = true;
    return noErr;
}

OSErr SetFileTypeAndCreator(const char* path, OSType type, OSType creator, bool* written) {
    *written = false;
    uint8_t record[kFinderInfoSize];
    size_t got = 0;
    // The present record is read first, so that an update changes 8 bytes and writes the other 52
    // back as they were.
    int32_t e = os::GetAttribute(path, kFinderInfoAttribute, record, sizeof record, &got);
    if (e == ENOTSUP || e == EOPNOTSUPP) return noErr;
    if (e == ENODATA) {
        MakeFinderInfo(type, creator, record);
    } else if (e != 0 || got != kFinderInfoSize) {
        // A record of another length is not one we can update in place.
        return e != 0 && e != ERANGE ? ErrorFromErrno(e) : ioErr;
    } else {
        StoreBE32(record + 16, type);
        StoreBE32(record + 20, creator);
    }
    e = os::SetAttribute(path, kFinderInfoAttribute, record, sizeof record);
    // The write can find attributes unsupported even when the read only found none; both end as
    // noErr with *written false.
    if (e == ENOTSUP || e == EOPNOTSUPP) return noErr;
    if (e != 0) return ErrorFromErrno(e);
    *written = true;
    return noErr;
}

// Takes a descriptor and does not look for an old record, as a new file has none to preserve.
OSErr SetNewFileTypeAndCreator(int32_t fd, OSType type, OSType creator, bool* written) {
    *written = false;
    uint8_t record[kFinderInfoSize];
    MakeFinderInfo(type, creator, record);
    int32_t e = os::SetAttributeOfFile(fd, kFinderInfoAttribute, record, sizeof record);
    if (e == ENOTSUP || e == EOPNOTSUPP) return noErr;
    if (e != 0) return ErrorFromErrno(e);
    *written = true;
    return noErr;
}

OSErr FSpGetFInfo(const FSSpec& fsSpec, OSType* type, OSType* creator) {
    *type = 0;
    *creator = 0;
    std::string path;
    OSErr err = GetPathFromToolboxSpec(fsSpec, &path);
    if (err != noErr) return err;
    bool stored = false;
    // stored is dropped here: a file without a record answers noErr with type and creator 0, just
    // like a record holding zeros.
    return GetFileTypeAndCreator(path.c_str(), type, creator, &stored);
}

OSErr FSpSetFInfo(const FSSpec& fsSpec, OSType type, OSType creator) {
    std::string path;
    OSErr err = GetPathFromToolboxSpec(fsSpec, &path);
    if (err != noErr) return err;
    // Likewise dropped: noErr does not tell the caller whether the file system could keep the type
    // and creator.
    bool written = false;
    return SetFileTypeAndCreator(path.c_str(), type, creator, &written);
}

// Mind the order: creator comes before type here, the reverse of the other calls.
OSErr FSpCreate(const FSSpec& fsSpec, OSType creator, OSType type) {
    std::string path;
    OSErr err = GetPathFromToolboxSpec(fsSpec, &path);
    if (err != noErr) return err;
    int32_t fd = -1;
    int32_t e = os::OpenFile(path.c_str(), os::FileAccess::kReadWrite, os::FileSharing::kAll, true, &fd);
    if (e != 0) return ErrorFromErrno(e);
    // The descriptor was needed only to make the file; the record is then written by path. If that
    // fails, the error is returned and the new file stays.
    os::CloseFile(fd);
    bool written = false;
    return SetFileTypeAndCreator(path.c_str(), type, creator, &written);
}

OSErr FSpDelete(const FSSpec& fsSpec) {
    std::string path;
    OSErr err = GetPathFromToolboxSpec(fsSpec, &path);
    if (err != noErr) return err;
    return ErrorFromErrno(os::DeleteFile(path.c_str()));
}

OSErr FSpRename(const FSSpec& fsSpec, const uint8_t* newName) {
    // The length limit also guards the copy below, which moves length + 1 bytes into the 64-byte
    // name.
    if (newName == nullptr || newName[0] > 63 || !IsPlainName(NameOf(newName))) return bdNamErr;
    std::string from;
    OSErr err = GetPathFromToolboxSpec(fsSpec, &from);
    if (err != noErr) return err;
    // Volume and folder are kept from the source, so a rename never moves a file to another
    // folder.
    FSSpec target = fsSpec;
    std::memcpy(target.name, newName, size_t(newName[0]) + 1);
    std::string to;
    err = GetPathFromToolboxSpec(target, &to);
    if (err != noErr) return err;
    os::PathInfo info;
    // A taken name is refused before RenameFile is reached. This includes the file's own present
    // name.
    if (os::GetPathInfo(to.c_str(), &info) == 0) return dupFNErr;
    return ErrorFromErrno(os::RenameFile(from.c_str(), to.c_str()));
}

std::string ErrorMeaning(OSErr err) {
    switch (err) {
        case dskFulErr: return "disk full";
        case nsvErr: return "no such volume";
        case ioErr: return "input/output error";
        case bdNamErr: return "bad file name";
        case fnOpnErr: return "file not open";
        case eofErr: return "end of file reached (file cut short)";
        case posErr: return "position before the start of the file";
        case tmfoErr: return "too many files open";
        case fnfErr: return "file not found";
        case wPrErr: return "volume write-protected";
        case fBsyErr: return "file busy";
        case dupFNErr: return "file already exists";
        case opWrErr: return "file already open for writing";
        case paramErr: return "bad parameter";
        case rfNumErr: return "unknown file reference";
        case permErr: return "permission denied";
        case wrPermErr: return "no permission to write";
        case memFullErr: return "not enough memory";
        case dirNFErr: return "folder not found";
        case resNotFound: return "resource not found";
        case resFNotFound: return "resource file not found";
        case mapReadErr: return "the file's header or map is damaged";
        case notAFileErr: return "not a file";
        // An empty text also for noErr, so callers can test for it and show the number instead.
        default: return {};
    }
}

}  // namespace mac
