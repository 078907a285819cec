// The system services behind the language's system and document commands:
// the computer's and the user's names, folders, volumes and their space,
// folder searches, file sizes, dates and attributes, copies and moves,
// libraries, the platform, locked memory, sound and the document types.
// Strings are Pascal strings in the internal (Mac) set, converted to and
// from the system's UTF-8 at this boundary; paths are full paths. Errors:
// 0, -43 (not found, or the operation failed), -35 (no such volume), -60
// (the volume cannot be reached); a failed call changes nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace os {
class DirectorySearch;
}

namespace shell {

inline constexpr int16_t kPathNotFound = -43;
inline constexpr int16_t kNoSuchVolume = -35;
inline constexpr int16_t kVolumeOffLine = -60;

// Local time, milliseconds dropped.
struct DateTimeRecord {
    uint16_t year = 0;
    uint16_t month = 0;  // 1..12
    uint16_t day = 0;
    uint16_t hour = 0;
    uint16_t minute = 0;
    uint16_t second = 0;
};
static_assert(sizeof(DateTimeRecord) == 12);

// Strings and names. cString is UTF-8; at most 255 characters are kept.
void WinCStringToPString(const char* cString, uint8_t* pstringOut);
// Item index of 'STR#' listId as a zero-terminated system string (UTF-8;
// the internal bytes unchanged on a double-byte system), cut to fit
// destination; the bytes stored before the zero.
int32_t GetIndCString(std::span<char> destination, int16_t listId, int16_t index);
void GetComputerNamePString(uint8_t* pstringOut);
void GetUserNamePString(uint8_t* pstringOut);
// The folder of the program's profile files (the program's own folder),
// the temporary folder and the program file itself; folders end with '/'.
void GetWindowsFolderPath(uint8_t* pstringOut);
void GetTempFolderPath(uint8_t* pstringOut);
void GetApplicationFilePath(uint8_t* pstringOut);

// Volumes: the file system that holds the path.
bool VolumeExists(const uint8_t* volumePath);
int16_t GetVolumeSpace(const uint8_t* volumePath, double* totalBytesOut, double* freeBytesOut);

// Searches. The search stays open in *searchOut while entries remain.
int16_t FindFirstDirectoryEntry(const uint8_t* pattern, uint8_t* nameOut, bool wantFolders,
                                std::unique_ptr<os::DirectorySearch>* searchOut, uint8_t* foundOut);
// At the end the search is closed (searchHandle reset) and false answered.
bool FindNextDirectoryEntry(std::unique_ptr<os::DirectorySearch>* searchHandle, uint8_t* nameOut, bool wantFolders);

// Files and folders.
int16_t GetFileSizeByPath(const uint8_t* path, double* sizeOut);
int16_t GetFileDates(const uint8_t* path, DateTimeRecord* createdOut, DateTimeRecord* modifiedOut);
// The system keeps no settable creation date: created is checked, then the
// access and modification times both become modified.
int16_t SetFileDates(const uint8_t* path, const DateTimeRecord* created, const DateTimeRecord* modified);
// locked: no write permission; invisible: the invisible flag of the file's
// Finder information, or a name that starts with '.'.
int16_t GetFileLockedAndInvisible(const uint8_t* path, uint8_t* lockedOut, uint8_t* invisibleOut);
inline constexpr int16_t kAttributeLocked = 1;
inline constexpr int16_t kAttributeInvisible = 2;
int16_t SetFileAttributeBit(const uint8_t* path, int16_t attributeMask, bool on);
int16_t SetFileInvisible(const uint8_t* path, bool on);
int16_t SetFileLocked(const uint8_t* path, bool on);
int16_t CopyFileByPath(const uint8_t* source, const uint8_t* destination, bool replace);
int16_t MoveFileByPath(const uint8_t* source, const uint8_t* destination);

// Libraries (full paths only); null when missing.
void* LoadLibraryQuiet(const char* cPath);
void* LoadLibraryQuietPString(const uint8_t* pathPString);
void* GetLibraryProcAddress(void* module, const char* name);

// The platform: always the NT family here.
bool DetectWindowsPlatform();  // false: not Windows 9x
bool IsWin32s();
int32_t GetProcessorType();
int32_t GetFullScreenWidth();
int32_t GetFullScreenHeight();
bool CanCreateProcessDisplayContexts();

// Memory.
int32_t GetMemoryPageSize();
void* AllocateLockedMemory(size_t size, size_t* lockedSizeOut);
void FreeLockedMemory(void* block, size_t size, size_t lockedSize);

// Sound: a 'snd ' resource of that name (8-bit mono sampled sound), else a
// WAVE file at that path. A synchronous play ends before the answer; an
// other play stays open until StopSoundFile or the next play.
int16_t PlaySoundByName(const uint8_t* name, bool synchronous);
void StopSoundFile();
bool IsSoundFileOpen();
// The ALSA device sounds go to ("default" at start; tests use "null").
void SetSoundDevice(const std::string& device);

// Registers the document types of 'STR#' 181 (groups of extension, type
// name, description, icon suffix) with the desktop, when there is one.
void RegisterDocumentTypes();
// The same into the data folder given, desktop or not; 0 or the errno.
int32_t RegisterDocumentTypesIn(const std::string& dataFolder);

// Back to the state at load: no sound open, the default device.
void ResetPlatformServices();

}  // namespace shell
