// The shell's system services over the POSIX layer (see PlatformServices.h).
#include "server/PlatformServices.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

#include "engine/core/TextComparison.h"
#include "platform/os/DirectorySearch.h"
#include "platform/os/DocumentTypes.h"
#include "platform/os/FileTransfer.h"
#include "platform/os/Files.h"
#include "platform/os/Folders.h"
#include "platform/os/Library.h"
#include "platform/os/Paths.h"
#include "platform/os/Sound.h"
#include "platform/os/SystemInfo.h"
#include "platform/toolbox/FileManager.h"
#include "platform/toolbox/HandleLock.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/SystemLayer.h"
#include "server/ShellServices.h"
#include "server/SystemText.h"

namespace shell {

namespace {

// Sounds asked for by name are looked up under this resource type first; the same name is tried as
// a file path when no such resource exists.
constexpr mac::ResType kSoundType = 0x736E6420;  // 'snd '
constexpr int16_t kDocumentTypesList = 181;
constexpr const char* kDefaultSoundDevice = "default";

// The Finder information's flags word (big-endian) and its invisible bit.
constexpr size_t kFinderFlagsOffset = 24;
// Tested after the two bytes at offset 24 are joined high byte first, so on disk the bit is 0x40
// of byte 24.
constexpr uint16_t kInvisibleFlag = 0x4000;

// The sound state: the playback that stays open after an asynchronous play.
struct SoundState {
    // Null when no asynchronous play is held. Destroying the object is how a sound is ended, so
    // stopping is a plain reset.
    std::unique_ptr<os::PcmPlayback> playback;
    std::string device = kDefaultSoundDevice;
};
// Shared by the sound functions below without a lock of its own. The device is read when a
// playback is opened, so a change of device leaves an open playback where it is.
SoundState gSound;

bool OnDoubleByteSystem() { return TextComparisonState().doubleByteSystem; }

// A Pascal string in the internal set as a UTF-8 full path; false for an
// empty or relative path or one holding a NUL.
bool SystemPathOf(const uint8_t* pstring, std::string* path) {
    // The NUL check matters because the path later travels as a C string: a name with an embedded
    // zero would be cut there and reach a different file.
    if (!pstring || pstring[0] == 0 || std::memchr(pstring + 1, 0, pstring[0])) return false;
    *path = MacToUtf8(pstring);
    return !path->empty() && (*path)[0] == '/';
}

void SystemToPString(const std::string& text, uint8_t* out) { Utf8ToMac(text, out); }

// An empty path becomes "/", "/tmp" becomes "/tmp/", and a path that already ends in a slash is
// left alone.
std::string AsFolderPath(std::string path) {
    if (path.empty() || path.back() != '/') path += '/';
    return path;
}

// These four readers join single bytes, so neither the host's byte order nor the alignment of p
// matters. The caller vouches for the 2 or 4 bytes at p.
uint16_t SoundBE16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
uint32_t SoundBE32(const uint8_t* p) { return uint32_t(SoundBE16(p)) << 16 | SoundBE16(p + 2); }
uint16_t SoundLE16(const uint8_t* p) { return uint16_t(p[1] << 8 | p[0]); }
uint32_t SoundLE32(const uint8_t* p) { return uint32_t(SoundLE16(p + 2)) << 16 | SoundLE16(p); }

// Converts nanoseconds since the epoch to local calendar fields; the fraction of a second is
// dropped downwards.
DateTimeRecord RecordFromNanoseconds(int64_t ns) {
    std::time_t seconds = std::time_t(ns / 1000000000);
    // Integer division rounds towards zero, which is a second too late before 1970. For -1 ns the
    // quotient is 0 and the remainder -1, so the result becomes second -1, the one that holds that
    // moment.
    if (ns < 0 && ns % 1000000000 != 0) --seconds;
    std::tm local{};
    localtime_r(&seconds, &local);
    DateTimeRecord r;
    r.year = uint16_t(local.tm_year + 1900);
    r.month = uint16_t(local.tm_mon + 1);
    r.day = uint16_t(local.tm_mday);
    r.hour = uint16_t(local.tm_hour);
    r.minute = uint16_t(local.tm_min);
    r.second = uint16_t(local.tm_sec);
    return r;
}

// False for a record that names no moment (a month of 13, a 31st of June).
bool NanosecondsFromRecord(const DateTimeRecord& r, int64_t* ns) {
    // Rough field ranges come first; a day that its month does not have passes here and is caught
    // after mktime. Second 60 is let through for leap seconds.
    if (r.month < 1 || r.month > 12 || r.day < 1 || r.day > 31 || r.hour > 23 || r.minute > 59 || r.second > 60 ||
        r.year < 1601)
        return false;
    std::tm local{};
    local.tm_year = r.year - 1900;
    local.tm_mon = r.month - 1;
    local.tm_mday = r.day;
    local.tm_hour = r.hour;
    local.tm_min = r.minute;
    local.tm_sec = r.second;
    // A negative value makes mktime work out whether daylight saving time applies on that date; 0
    // would read summer times as standard time.
    local.tm_isdst = -1;
    const std::time_t t = std::mktime(&local);
    // mktime does not refuse a day past the month's end but carries it over: 31 June becomes 1
    // July, so tm_mday comes back as 1 instead of 31 and the record is rejected.
    if (t == std::time_t(-1) || local.tm_mday != r.day) return false;
    *ns = int64_t(t) * 1000000000;
    return true;
}

// The Finder information record, read whole; false when the file keeps
// none (or another size).
bool ReadFinderInfo(const std::string& path, uint8_t record[mac::kFinderInfoSize]) {
    size_t got = 0;
    return os::GetAttribute(path.c_str(), mac::kFinderInfoAttribute, record, mac::kFinderInfoSize, &got) == 0 &&
           got == size_t(mac::kFinderInfoSize);
}

// The last path component decides. A path without a slash works too, since npos + 1 wraps to 0,
// and a path that ends in a slash has an empty last component and answers false.
bool IsDotName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return path.size() > slash + 1 && path[slash + 1] == '.';
}

// Changes one bit of the Finder information and writes the whole record back, so the type, creator
// and other flags already stored survive.
int16_t SetInvisibleFlag(const std::string& path, bool on) {
    uint8_t record[mac::kFinderInfoSize];
    const bool stored = ReadFinderInfo(path, record);
    const bool flagged = stored && (SoundBE16(record + kFinderFlagsOffset) & kInvisibleFlag) != 0;
    // Clearing the flag on a file without a record ends here, so no attribute is created just to
    // say that the file is visible.
    if (flagged == on) return 0;
    // Reached when the flag is to be set and no full-size record was read; a new one is built so
    // that the remaining bytes are defined before it is stored.
    if (!stored) mac::MakeFinderInfo(0, 0, record);
    uint16_t flags = SoundBE16(record + kFinderFlagsOffset);
    flags = on ? uint16_t(flags | kInvisibleFlag) : uint16_t(flags & ~kInvisibleFlag);
    // Stored high byte first, matching the reader: flags 0x0100 with the bit set are 0x4100,
    // written as 0x41, 0x00.
    record[kFinderFlagsOffset] = uint8_t(flags >> 8);
    record[kFinderFlagsOffset + 1] = uint8_t(flags);
    return os::SetAttribute(path.c_str(), mac::kFinderInfoAttribute, record, mac::kFinderInfoSize) == 0 ? 0
                                                                                                        : kPathNotFound;
}

int16_t SetLockedMode(const std::string& path, bool on) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return kPathNotFound;
    // Locked means that owner, group and others all lack write permission; one remaining write bit
    // makes the file count as unlocked.
    const bool locked = (st.st_mode & 0222) == 0;
    if (locked == on) return 0;
    // Locking clears three write bits, but unlocking gives back the owner's alone. Mode 0664
    // becomes 0444 when locked and 0644 when unlocked again.
    const mode_t mode = on ? (st.st_mode & ~mode_t(0222)) : (st.st_mode | S_IWUSR);
    // st_mode also carries the file type, which is masked off here; the set-id and sticky bits are
    // kept.
    return ::chmod(path.c_str(), mode & 07777) == 0 ? 0 : kPathNotFound;
}

// The sampled sound of a 'snd ' resource: format 1, one sampled-sound data
// format, one buffer command with an offset; samples from byte 42. The
// resource comes in its stored (big-endian) order or converted.
bool SampledSound(std::span<const uint8_t> data, uint32_t* rate, std::span<const uint8_t>* samples) {
    // Recognises one fixed layout and refuses others, so the offsets below hold without walking
    // the resource. On success the samples point into data and live no longer than it does.
    constexpr size_t kSamplesOffset = 42;
    constexpr size_t kRateOffset = 28;
    // Besides demanding at least one sample byte, this keeps the fixed-offset reads below, the
    // last of which ends at byte 31, inside the data.
    if (data.size() <= kSamplesOffset) return false;
    const uint8_t* p = data.data();
    // The first word is the format number 1, so it reveals the byte order: 00 01 is the stored
    // order, 01 00 the converted one. The later fields are read in the order found here.
    const bool big = SoundBE16(p) == 1;
    if (!big && SoundLE16(p) != 1) return false;
    auto u16 = [&](size_t at) { return big ? SoundBE16(p + at) : SoundLE16(p + at); };
    if (u16(2) != 1 || u16(4) != 5 || u16(10) != 1 || u16(12) != 0x8051) return false;
    *rate = (big ? SoundBE32(p + kRateOffset) : SoundLE32(p + kRateOffset)) >> 16;
    *samples = data.subspan(kSamplesOffset);
    // The rate is 16.16 fixed point and its fraction has been shifted away: 0x56EE8BA3 gives
    // 0x56EE, or 22254 samples a second. A rate below 1 becomes 0 and is refused.
    return *rate != 0;
}

int16_t PlaySoundResource(Handle h) {
    // The handle's state is noted before the lock and put back after the inner block has released
    // it, so the caller finds the resource as it was.
    const int8_t state = mac::HGetState(h);
    {
        // The samples point straight into the handle's block, so it must stay locked until Write
        // and Drain are done with it.
        mac::HandleLock lock(h);
        const uint8_t* data = lock.Data();
        uint32_t rate = 0;
        std::span<const uint8_t> samples;
        if (data && SampledSound({data, size_t(mac::GetHandleSize(h))}, &rate, &samples)) {
            os::PcmPlayback playback;
            // The playback is local and is drained before it goes out of scope; nothing is left in
            // gSound for StopSoundFile to end.
            if (playback.Open(gSound.device, {rate, 1, 8}) == 0 && playback.Write(samples) == 0) playback.Drain();
        }
    }
    mac::HSetState(h, state);
    return 0;  // this branch reports nothing
}

int16_t PlaySoundFile(const std::string& path, bool synchronous) {
    // The previous sound ends before the new file is even opened, so it stays stopped when the new
    // one cannot be played.
    StopSoundFile();
    int32_t fd = -1;
    if (os::OpenFile(path.c_str(), os::FileAccess::kRead, os::FileSharing::kAll, false, &fd) != 0) return kPathNotFound;
    int64_t size = 0;
    std::vector<uint8_t> bytes;
    size_t done = 0;
    // A sound file larger than this is not one the commands play.
    constexpr int64_t kMaxSoundFile = 256ll << 20;
    // The size is checked before the buffer is resized, so a huge file costs no memory.
    bool read = os::GetFileSize(fd, &size) == 0 && size <= kMaxSoundFile;
    if (read) {
        bytes.resize(size_t(size));
        read = os::ReadFileAt(fd, bytes.data(), bytes.size(), 0, &done) == 0 && done == bytes.size();
    }
    // Closed on success and failure alike, because the failure test comes after this line.
    os::CloseFile(fd);
    os::PcmFormat format;
    std::span<const uint8_t> samples;
    if (!read || !os::ParseWaveFile(bytes, &format, &samples)) return kPathNotFound;
    auto playback = std::make_unique<os::PcmPlayback>();
    if (int32_t e = playback->Open(gSound.device, format); e != 0) return int16_t(e);
    int32_t e = playback->Write(samples);
    // A failed Write takes this way out too, even for an asynchronous play, so a playback that
    // could not be filled is destroyed and never kept.
    if (synchronous || e != 0) {
        if (e == 0) e = playback->Drain();
        return int16_t(e);
    }
    // Ownership moves to the shared state; otherwise the playback would be destroyed on return and
    // the sound cut off.
    gSound.playback = std::move(playback);
    return 0;
}

std::vector<os::DocumentType> DocumentTypesOfResources() {
    std::vector<os::DocumentType> types;
    // Items are read in groups of four, starting at 1, 5, 9 and so on. The second type thus takes
    // its extension from item 5, its type name from 6 and its description from 7.
    for (int16_t n = 1; n > 0 && n < 32000; n = int16_t(n + 4)) {
        uint8_t items[4][256];
        for (int16_t k = 0; k < 4; ++k) mac::GetListString(items[k], kDocumentTypesList, int16_t(n + k));
        // An empty extension marks the end of the list, so a gap in the middle hides the groups
        // after it.
        if (items[0][0] == 0) break;
        auto text = [](const uint8_t* p) { return MacToUtf8(p); };
        os::DocumentType type;
        type.extension = text(items[0]);
        type.typeName = text(items[1]);
        type.description = text(items[2]);
        type.opensWithProgram = type.extension == ".Q7B" || type.extension == ".Q7C";
        types.push_back(type);
    }
    return types;
}

}  // namespace

void WinCStringToPString(const char* cString, uint8_t* pstringOut) {
    if (!pstringOut) return;
    // Set first, so a null cString yields an empty Pascal string rather than leaving the buffer as
    // it was.
    pstringOut[0] = 0;
    if (cString) SystemToPString(cString, pstringOut);
}

int32_t GetIndCString(std::span<char> destination, int16_t listId, int16_t index) {
    if (destination.empty()) return 0;
    uint8_t item[256];
    mac::GetListString(item, listId, index);
    std::string text;
    if (OnDoubleByteSystem()) {
        text.assign(reinterpret_cast<const char*>(item + 1), item[0]);
    } else {
        text = MacToUtf8(item);
    }
    // One byte is held back for the zero: a destination of 10 bytes takes at most 9 bytes of text.
    // The empty check above keeps the subtraction from wrapping.
    const size_t n = std::min(text.size(), destination.size() - 1);
    std::memcpy(destination.data(), text.data(), n);
    destination[n] = 0;
    return int32_t(n);
}

void GetComputerNamePString(uint8_t* pstringOut) { SystemToPString(os::ComputerName(), pstringOut); }
void GetUserNamePString(uint8_t* pstringOut) { SystemToPString(os::UserName(), pstringOut); }

void GetWindowsFolderPath(uint8_t* pstringOut) { SystemToPString(AsFolderPath(ProgramFolderPath()), pstringOut); }

void GetTempFolderPath(uint8_t* pstringOut) { SystemToPString(AsFolderPath(os::TemporaryFolder()), pstringOut); }

void GetApplicationFilePath(uint8_t* pstringOut) {
    std::string path;
    // A failed lookup answers an empty string, whatever the call may have left in path.
    if (!mac::GetApplicationPath(&path)) path.clear();
    SystemToPString(path, pstringOut);
}

bool VolumeExists(const uint8_t* volumePath) {
    std::string path;
    if (!SystemPathOf(volumePath, &path)) return false;
    os::PathInfo info;
    return os::GetPathInfo(path.c_str(), &info) == 0;
}

int16_t GetVolumeSpace(const uint8_t* volumePath, double* totalBytesOut, double* freeBytesOut) {
    *totalBytesOut = 0;
    *freeBytesOut = 0;
    std::string path;
    if (!SystemPathOf(volumePath, &path)) return kNoSuchVolume;
    uint64_t freeBytes = 0, totalBytes = 0;
    // Error numbers that say the volume is there but cannot be reached or read become
    // kVolumeOffLine; the rest become kNoSuchVolume. With no medium in the drive the answer is
    // success with both sizes 0.
    switch (os::GetVolumeSpace(path.c_str(), &freeBytes, &totalBytes)) {
        case 0:
            *totalBytesOut = double(totalBytes);
            *freeBytesOut = double(freeBytes);
            return 0;
        // An empty drive is not an error.
        case ENOMEDIUM: return 0;
        case EACCES:
        case EIO:
        case ENOTCONN:
        case EHOSTDOWN:
        case EHOSTUNREACH:
        case ENETUNREACH:
        case ETIMEDOUT:
        case ESTALE: return kVolumeOffLine;
        default: return kNoSuchVolume;
    }
}

int16_t FindFirstDirectoryEntry(const uint8_t* pattern, uint8_t* nameOut, bool wantFolders,
                                std::unique_ptr<os::DirectorySearch>* searchOut, uint8_t* foundOut) {
    std::string text;
    if (!SystemPathOf(pattern, &text)) return kPathNotFound;
    auto search = std::make_unique<os::DirectorySearch>();
    if (search->Open(text) != 0) return kPathNotFound;
    os::DirectorySearch::Entry entry;
    // No match is a success with *foundOut 0. The search object is destroyed on return and
    // *searchOut is not touched, so callers must look at *foundOut before using the name or the
    // search.
    if (!search->Next(wantFolders, &entry)) {
        *foundOut = 0;
        return 0;
    }
    SystemToPString(entry.name, nameOut);
    *searchOut = std::move(search);
    *foundOut = 1;
    return 0;
}

bool FindNextDirectoryEntry(std::unique_ptr<os::DirectorySearch>* searchHandle, uint8_t* nameOut, bool wantFolders) {
    if (!searchHandle || !*searchHandle) return false;
    os::DirectorySearch::Entry entry;
    if (!(*searchHandle)->Next(wantFolders, &entry)) {
        // Closing here makes a further call harmless: the empty pointer is caught by the first
        // test and answers false again.
        searchHandle->reset();
        return false;
    }
    SystemToPString(entry.name, nameOut);
    return true;
}

int16_t GetFileSizeByPath(const uint8_t* path, double* sizeOut) {
    std::string text;
    os::PathInfo info;
    // A folder is answered as not found, since its size would not be that of a file's contents.
    if (!SystemPathOf(path, &text) || os::GetPathInfo(text.c_str(), &info) != 0 || info.kind != os::PathKind::kFile)
        return kPathNotFound;
    *sizeOut = double(info.size);
    return 0;
}

int16_t GetFileDates(const uint8_t* path, DateTimeRecord* createdOut, DateTimeRecord* modifiedOut) {
    std::string text;
    os::PathInfo info;
    if (!SystemPathOf(path, &text) || os::GetPathInfo(text.c_str(), &info) != 0) return kPathNotFound;
    *createdOut = RecordFromNanoseconds(info.created.seconds * 1000000000 + info.created.nanoseconds);
    *modifiedOut = RecordFromNanoseconds(info.modified.seconds * 1000000000 + info.modified.nanoseconds);
    return 0;
}

int16_t SetFileDates(const uint8_t* path, const DateTimeRecord* created, const DateTimeRecord* modified) {
    std::string text;
    int64_t createdNs = 0, modifiedNs = 0;
    // Both dates and the path are checked before anything is written, so an impossible creation
    // date also stops the change of the modification date.
    if (!created || !modified || !SystemPathOf(path, &text) || !NanosecondsFromRecord(*created, &createdNs) ||
        !NanosecondsFromRecord(*modified, &modifiedNs))
        return kPathNotFound;
    return os::SetFileTimes(text.c_str(), modifiedNs, modifiedNs) == 0 ? 0 : kPathNotFound;
}

int16_t GetFileLockedAndInvisible(const uint8_t* path, uint8_t* lockedOut, uint8_t* invisibleOut) {
    std::string text;
    struct stat st {};
    if (!SystemPathOf(path, &text) || ::stat(text.c_str(), &st) != 0) return kPathNotFound;
    uint8_t record[mac::kFinderInfoSize];
    *lockedOut = (st.st_mode & 0222) == 0 ? 1 : 0;
    *invisibleOut =
        IsDotName(text) || (ReadFinderInfo(text, record) && (SoundBE16(record + kFinderFlagsOffset) & kInvisibleFlag));
    return 0;
}

// Several bits may be given at once: mask 3 handles the invisible flag and then the lock, while
// mask 0 merely checks that the file exists.
int16_t SetFileAttributeBit(const uint8_t* path, int16_t attributeMask, bool on) {
    std::string text;
    struct stat st {};
    if (!SystemPathOf(path, &text) || ::stat(text.c_str(), &st) != 0) return kPathNotFound;
    if (attributeMask & kAttributeInvisible)
        if (int16_t e = SetInvisibleFlag(text, on); e != 0) return e;
    if (attributeMask & kAttributeLocked) return SetLockedMode(text, on);
    return 0;
}

int16_t SetFileInvisible(const uint8_t* path, bool on) { return SetFileAttributeBit(path, kAttributeInvisible, on); }
int16_t SetFileLocked(const uint8_t* path, bool on) { return SetFileAttributeBit(path, kAttributeLocked, on); }

int16_t CopyFileByPath(const uint8_t* source, const uint8_t* destination, bool replace) {
    std::string from, to;
    if (!SystemPathOf(source, &from) || !SystemPathOf(destination, &to)) return kPathNotFound;
    return os::CopyFileAtomically(from.c_str(), to.c_str(), replace) == 0 ? 0 : kPathNotFound;
}

int16_t MoveFileByPath(const uint8_t* source, const uint8_t* destination) {
    std::string from, to;
    if (!SystemPathOf(source, &from) || !SystemPathOf(destination, &to)) return kPathNotFound;
    return os::MoveEntry(from.c_str(), to.c_str()) == 0 ? 0 : kPathNotFound;
}

void* LoadLibraryQuiet(const char* cPath) {
    // A bare name is refused, so a library is never picked up from a search path.
    if (!cPath || cPath[0] != '/') return nullptr;
    std::string error;
    return os::OpenLibrary(cPath, &error);
}

void* LoadLibraryQuietPString(const uint8_t* pathPString) {
    std::string path;
    return SystemPathOf(pathPString, &path) ? LoadLibraryQuiet(path.c_str()) : nullptr;
}

void* GetLibraryProcAddress(void* module, const char* name) {
    return module && name ? os::FindLibrarySymbol(module, name) : nullptr;
}

bool DetectWindowsPlatform() { return false; }
bool IsWin32s() { return false; }
int32_t GetProcessorType() { return os::ProcessorType(); }

int32_t GetFullScreenWidth() {
    int32_t width = 0, height = 0;
    mac::GetScreenSize(&width, &height);
    return width;
}

int32_t GetFullScreenHeight() {
    int32_t width = 0, height = 0;
    mac::GetScreenSize(&width, &height);
    return height;
}

bool CanCreateProcessDisplayContexts() { return true; }

int32_t GetMemoryPageSize() { return SystemPageSize(); }

void* AllocateLockedMemory(size_t size, size_t* lockedSizeOut) {
    *lockedSizeOut = 0;
    if (size == 0) return nullptr;
    bool locked = false;
    // The block may come back without being locked; that is still a success, reported by a locked
    // size of 0.
    void* block = AllocateCacheMemory(size, &locked);
    if (block && locked) *lockedSizeOut = size;
    return block;
}

// Takes the locked size given at allocation. Any value above 0 says that the block was locked, so
// callers must keep that number with the block.
void FreeLockedMemory(void* block, size_t size, size_t lockedSize) { FreeCacheMemory(block, size, lockedSize > 0); }

int16_t PlaySoundByName(const uint8_t* name, bool synchronous) {
    if (!name || name[0] == 0) return kPathNotFound;
    // A resource wins over a file, and once one is found the file path is not tried, even if the
    // resource cannot be played.
    if (const Handle h = mac::GetNamedResource(kSoundType, name)) return PlaySoundResource(h);
    std::string path;
    if (!SystemPathOf(name, &path)) return kPathNotFound;
    return PlaySoundFile(path, synchronous);
}

void StopSoundFile() { gSound.playback.reset(); }
bool IsSoundFileOpen() { return gSound.playback != nullptr; }
void SetSoundDevice(const std::string& device) { gSound.device = device.empty() ? kDefaultSoundDevice : device; }

int32_t RegisterDocumentTypesIn(const std::string& dataFolder) {
    const std::vector<os::DocumentType> types = DocumentTypesOfResources();
    // Without types nothing is written and the answer is 0, the same as for a successful
    // registration.
    if (types.empty()) return 0;
    std::string program;
    if (!mac::GetApplicationPath(&program)) return ENOENT;
    return os::WriteDocumentTypes(dataFolder, program, types);
}

void RegisterDocumentTypes() {
    if (OnDoubleByteSystem() || !os::DesktopAvailable()) return;
    std::string folder;
    if (os::GetDataFolderPath(false, &folder) != 0) return;
    RegisterDocumentTypesIn(folder);  // a failed write leaves the desktop as it was
}

void ResetPlatformServices() {
    gSound.playback.reset();
    gSound.device = kDefaultSoundDevice;
}

}  // namespace shell
