// What a file carries beside its data: dates, the Finder information
// attribute, shortcuts (symbolic links), the flat path form in a handle, the
// empty resource file, and the running-application look-ups.
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "platform/os/Files.h"
#include "platform/os/Paths.h"
#include "platform/toolbox/ByteOrder.h"
#include "platform/toolbox/FileManager.h"
#include "toolbox/files/VFile.h"
#include "toolbox/files/VFileKinds.h"
#include "toolbox/files/VFileStream.h"
#include "toolbox/files/VFolder.h"
#include "toolbox/system/memory/VMemoryMgr.h"
#include "toolbox/values/VDate.h"
#include "toolbox/values/VHour.h"

namespace {

// First four bytes of a flat path block, stored little-endian. ReadFlatPathHandle refuses a block
// that does not begin with it.
constexpr uint32_t kFlatPathMagic = 4096;
// Four bytes of magic and two for the folder flag, so the text begins at byte 6.
constexpr int32_t kFlatHeaderSize = 6;
// Longest chain of links followed before giving up (a loop, or a chain no
// one made on purpose).
constexpr int32_t kMaxLinkHops = 40;
// Seconds from 1601-01-01 to 1970-01-01.
constexpr int64_t kFileTimeEpochShift = 11644473600;
constexpr uint32_t kExtensionLNK = 0x4C4E4B00;  // 'LNK' and a zero byte

// Nanoseconds since 1970 as a file time (100 ns units since 1601); 0 for
// times the unsigned count cannot hold.
uint64_t ToFileTime(int64_t ns) {
    // An ns of 0 gives 116444736000000000. A time at or before the start of 1601 gives no positive
    // count and becomes 0, which callers can't tell from a failed look-up.
    int64_t units = ns / 100 + kFileTimeEpochShift * 10000000;
    return units > 0 ? uint64_t(units) : 0;
}

// Splits the time in the local time zone. Either output may be null, and when localtime_r fails
// both keep the zeros ClearOutputs gave them.
void FillLocal(int64_t ns, VDate* date, VHour* time) {
    if (date == nullptr && time == nullptr) return;
    time_t seconds = time_t(ns / 1000000000);
    // Division rounds toward zero, so a time before 1970 with a fraction must step down one
    // second: -1500000000 ns divides to -1 and becomes -2, while -2000000000 stays at -2.
    if (ns < 0 && ns % 1000000000 != 0) --seconds;
    struct tm local {};
    if (localtime_r(&seconds, &local) == nullptr) return;
    if (date != nullptr) {
        date->SetDay(int16_t(local.tm_mday));
        // struct tm counts months from 0 and years from 1900.
        date->SetMonth(int16_t(local.tm_mon + 1));
        date->SetYear(int16_t(local.tm_year + 1900));
    }
    if (time != nullptr) {
        time->SetHours(int16_t(local.tm_hour));
        time->SetMinutes(int16_t(local.tm_min));
        time->SetSeconds(int16_t(local.tm_sec));
    }
}

// Runs before a path or date look-up can fail, so a caller that ignores the result finds zeros and
// not the values of an earlier call.
void ClearOutputs(VDate* date, VHour* time) {
    if (date != nullptr) {
        date->SetDay(0);
        date->SetMonth(0);
        date->SetYear(0);
    }
    if (time != nullptr) {
        time->SetHours(0);
        time->SetMinutes(0);
        time->SetSeconds(0);
    }
}

// Gives 0 both when no table is installed and when the type has no row.
uint32_t ExtensionOfType(uint32_t type) {
    VFileKindTable* kinds = GetFileKindTable();
    return kinds != nullptr ? kinds->GetExtensionOfType(type) : 0;
}

// The folder part of a native path, with its trailing '/'; "" for a bare name.
std::string FolderOf(const std::string& path) {
    // "/a/b/link" gives "/a/b/". A bare name gives "", which leaves a relative link target
    // relative when the two are joined.
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

// ---- dates

uint64_t VFile::GetCreationDate(VDate* date, VHour* time) {
    ClearOutputs(date, time);
    char native[kNativePathSize];
    os::FileTimes times;
    if (!NativePath(native, kNativePathSize) || os::GetFileTimes(native, &times) != 0) return 0;
    // The two objects receive local time, while the returned count is independent of the time
    // zone.
    FillLocal(times.created, date, time);
    return ToFileTime(times.created);
}

// Works as GetCreationDate does, from the other time stamp: 0 and cleared outputs on failure.
uint64_t VFile::GetModificationDate(VDate* date, VHour* time) {
    ClearOutputs(date, time);
    char native[kNativePathSize];
    os::FileTimes times;
    if (!NativePath(native, kNativePathSize) || os::GetFileTimes(native, &times) != 0) return 0;
    FillLocal(times.modified, date, time);
    return ToFileTime(times.modified);
}

// ---- Finder information

int32_t VFile::WriteFinderInfo(const VString& path, OSType type, OSType creator, bool* written) {
    *written = false;
    char native[kNativePathSize];
    if (!PathTextToNative(path, native, kNativePathSize)) return -1;
    return mac::SetFileTypeAndCreator(native, type, creator, written) == mac::noErr ? 0 : -1;
}

int16_t VFile::ReadFinderInfo(OSType* type, OSType* creator) {
    *type = 0;
    *creator = 0;
    char native[kNativePathSize];
    if (!NativePath(native, kNativePathSize)) return ReportError(ENAMETOOLONG);
    bool stored = false;
    OSErr err = mac::GetFileTypeAndCreator(native, type, creator, &stored);
    // A missing file and a missing folder on the way to it give the same code; other failures
    // become kFileErrSystem.
    if (err == mac::fnfErr || err == mac::dirNFErr) return kFileErrNotFound;
    if (err != mac::noErr) return kFileErrSystem;
    // Without a stored type, the name's extension decides through the installed kind table. The
    // type is 0 when the name has no extension or the table has no row for it.
    if (!stored) {
        VText full;
        GetFullPath(full);
        *type = VFileKindTable::GetTypeOfName(full);
    }
    return kFileNoErr;
}

// ---- shortcuts

bool VFile::IsShortcut() {
    char native[kNativePathSize];
    if (NativePath(native, kNativePathSize) && os::IsSymbolicLink(native)) return true;
    // What is not a symbolic link can still count as a shortcut by its extension or type, but only
    // if it exists.
    if (GetState() < kPathExists) return false;
    // An extension settles the answer either way; the type is consulted only for a file without
    // one.
    if (const VText* ext = GetExtensionText()) {
        VStr<8> lnk("LNK");
        return ext->CompareStrings(lnk, false) == 0;
    }
    return fType != 0 && ExtensionOfType(fType) == kExtensionLNK;
}

// Follows the chain one link at a time and returns a new VFolder or VFile, which the caller must
// delete. Returns null when this path is no link, the chain is too long or broken, or its end
// can't be resolved.
VPath* VFile::ResolveShortcut() {
    // The link itself must exist; where it leads is checked at the end.
    char native[kNativePathSize];
    if (!NativePath(native, kNativePathSize) || !os::IsSymbolicLink(native)) return nullptr;
    std::string current(native);
    int32_t hops = 0;
    while (os::IsSymbolicLink(current.c_str())) {
        // The fortieth link is still followed; a forty-first ends the search, so a loop can't run
        // forever.
        if (++hops > kMaxLinkHops) return nullptr;
        std::string target;
        if (os::ReadLink(current.c_str(), &target) != 0 || target.empty()) return nullptr;
        // A relative target counts from the folder of the link that holds it, not from the working
        // directory: "../c" read from "/a/b/link" becomes "/a/b/../c".
        current = target[0] == '/' ? target : FolderOf(current) + target;
        if (!os::IsPathLengthValid(current.c_str())) return nullptr;
    }
    os::PathInfo info;
    // A link to something missing also ends the loop, since a missing name is no link; this
    // look-up is what rejects it.
    if (os::GetPathInfo(current.c_str(), &info) != 0) return nullptr;
    VText text;
    NativeToPathText(current.c_str(), text);
    if (info.kind == os::PathKind::kFolder) {
        EnsureTrailingSeparator(text, true);
        return new VFolder(text);
    }
    auto* file = new VFile(text);
    if (file != nullptr && !file->Resolve()) {
        delete file;
        return nullptr;
    }
    return file;
}

int32_t VFile::CreateShortcutTo(const VPath& target) {
    if (GetState() >= kPathExists) return kFileErrAlreadyExists;
    VText targetPath;
    target.GetFullPath(targetPath);
    char to[kNativePathSize];
    char at[kNativePathSize];
    // The link is made at this object's path and points to target.
    if (!PathTextToNative(targetPath, to, kNativePathSize) || !NativePath(at, kNativePathSize)) return -1;
    // The link holds the target without a folder's trailing separator.
    size_t n = std::strlen(to);
    while (n > 1 && to[n - 1] == '/') to[--n] = 0;
    // GetState found nothing at this path, which stops being true once the link is made.
    Invalidate();
    return ReportError(os::MakeSymbolicLink(to, at)) == kFileNoErr ? 0 : -1;
}

// ---- flat path form

Handle NewFlatPathHandle(const VString& fullPath, bool isFolder) {
    int32_t n = fullPath.GetLength();
    // Keeps the size below, 2n + 8 bytes, within INT32_MAX.
    if (n < 0 || n > (INT32_MAX - kFlatHeaderSize - 2) / 2) return 0;
    // Header, two bytes for each unit and a zero unit: "ab" takes 6 + 2 * 3 = 12 bytes.
    uint32_t size = uint32_t(kFlatHeaderSize + 2 * (n + 1));
    Handle h = DefaultMemoryMgr()->NewBlock(size, 0);
    if (h == 0) return 0;
    uint8_t* p = mac::HandleData(h);
    if (p == nullptr) {
        DefaultMemoryMgr()->DisposeBlock(h);
        return 0;
    }
    mac::StoreLE32(p, kFlatPathMagic);
    mac::StoreLE16(p + 4, isFolder ? 1 : 0);
    // Characters are counted from 1 in the string and from 0 in the block.
    for (int32_t i = 0; i < n; ++i) mac::StoreLE16(p + kFlatHeaderSize + 2 * i, fullPath.GetUniCharAt(i + 1));
    mac::StoreLE16(p + kFlatHeaderSize + 2 * n, 0);
    return h;
}

bool ReadFlatPathHandle(Handle h, VString& path, bool* isFolder) {
    // Both outputs are reset first, so a block refused for its form leaves an empty path and
    // false.
    path.SetEmpty(false);
    *isFolder = false;
    if (h == 0) return false;
    int32_t size = mac::GetHandleSize(h);
    const uint8_t* p = mac::HandleData(h);
    // The shortest valid block is the header with a zero unit, 8 bytes, and stands for an empty
    // path.
    if (p == nullptr || size < kFlatHeaderSize + 2) return false;
    if (mac::LoadLE32(p) != kFlatPathMagic) return false;
    uint16_t kind = mac::LoadLE16(p + 4);
    // An odd last byte is ignored: 13 bytes leave room for 3 units.
    int32_t available = (size - kFlatHeaderSize) / 2;
    std::vector<uint16_t> units;
    bool terminated = false;
    for (int32_t i = 0; i < available; ++i) {
        uint16_t u = mac::LoadLE16(p + kFlatHeaderSize + 2 * i);
        if (u == 0) {
            terminated = true;
            break;
        }
        units.push_back(u);
    }
    // The text must end inside the block.
    if (!terminated) return false;
    path.SetFromUniChars(units.data(), 0, int32_t(units.size()), nullptr);
    *isFolder = kind == 1;
    // Fails when the string did not take the whole text; path then holds what it took.
    return int32_t(units.size()) == path.GetLength();
}

Handle VFile::ToHandle() const {
    VText full;
    GetFullPath(full);
    return NewFlatPathHandle(full, false);
}

// Builds the object from the text alone, without the Resolve that ResolveShortcut does. The caller
// owns the result.
VPath* VFile::FromHandle(Handle h) {
    VText text;
    bool isFolder = false;
    if (!ReadFlatPathHandle(h, text, &isFolder)) return nullptr;
    if (isFolder) return new VFolder(text);
    return new VFile(text);
}

// Tests only for a null handle; the contents are first examined by ReadFlatPathHandle.
int16_t VFile::CheckHandle(Handle h, int32_t /*unused*/) { return h != 0 ? kFileNoErr : kFileErrNullFlatPath; }

// ---- the empty resource file

int16_t VFile::CreateResourceFile(bool keepOpen, bool replace) {
    int16_t code = Create(replace);
    if (code != kFileNoErr) return code;
    // Header, 240 reserved bytes, then the map: a copy of the header, the
    // reserved handle, reference and attributes, the two list offsets and
    // the type count less one. Numbers are big-endian.
    uint8_t image[kEmptyResourceFileSize] = {};
    // Data offset, map offset, data length, map length: no data, and a 30-byte map at 256.
    const uint32_t header[4] = {256, 256, 0, 30};
    for (int i = 0; i < 4; ++i) {
        mac::StoreBE32(image + 4 * i, header[i]);
        mac::StoreBE32(image + 256 + 4 * i, header[i]);
    }
    // Offsets of the type list and the name list, counted from the start of the map. The type list
    // at 28 is thus byte 284 of the file.
    mac::StoreBE16(image + 280, 28);
    mac::StoreBE16(image + 282, 30);
    // The count is stored less one, so zero types is 0xFFFF.
    mac::StoreBE16(image + 284, 0xFFFF);

    int16_t result = kFileNoErr;
    {
        // The scope ends the stream before the file is closed below. The stream closes only an
        // opening of its own, so a file that Create left open for writing survives it for
        // keepOpen.
        VFileStream stream(this, false);
        result = stream.OpenWriting();
        if (result == kFileNoErr) result = stream.PutData(image, kEmptyResourceFileSize);
        // Runs even after a failed write, to detach the stream; the first error is the one
        // reported.
        int16_t closing = stream.CloseWriting(true);
        if (result == kFileNoErr) result = closing;
    }
    if (!keepOpen) {
        int16_t closing = Close(true);
        if (result == kFileNoErr) result = closing;
    }
    return result;
}

// ---- running applications

int16_t FindProcessBySignature(OSType /*creator*/, ProcessSerialNumber* /*out*/) { return kProcNotFound; }

// The out parameter is not written, so a caller must test the code before reading it.
int16_t FindProcessByTypeAndSignature(ProcessSerialNumber* /*out*/, OSType /*type*/, OSType /*creator*/) {
    return kProcNotFound;
}
