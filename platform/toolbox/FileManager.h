// The toolbox layer's file calls: file FSSpecs (volume, folder id and
// name), 16-bit file reference numbers opened by path or FSSpec with
// a permission, reads and writes at the mark, marks and ends of file (64-bit),
// flushing, closing, the type and creator of a file, and creating, deleting
// and renaming by FSSpec. Tests can make the n-th read, write or flush fail.
//
// One volume (-1) holds the whole file system; folder ids are handed out as
// folders are named (2 is the root) and stay valid while the process runs.
// Names in an FSSpec are UTF-8 Pascal strings of at most 63 bytes.
// The type and creator are the file's "user.AFP_AfpInfo" attribute: the
// 60-byte Finder information record whose bytes 16-19 and 20-23 hold the
// type and creator, big-endian.
#pragma once

#include <cstdint>
#include <string>

#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"

struct iovec;

using OSType = uint32_t;  // four-character code, first character in the high byte

namespace mac {

// Errors beyond those of Resources.h (ioErr, eofErr, tmfoErr, fnfErr,
// dupFNErr, wrPermErr).
inline constexpr OSErr dskFulErr = -34;
inline constexpr OSErr nsvErr = -35;    // no such volume
inline constexpr OSErr bdNamErr = -37;  // bad name
inline constexpr OSErr fnOpnErr = -38;  // file not open
inline constexpr OSErr posErr = -40;    // position before the start
inline constexpr OSErr wPrErr = -44;    // volume write-protected
inline constexpr OSErr fBsyErr = -47;   // file busy (a sharing conflict)
inline constexpr OSErr opWrErr = -49;
inline constexpr OSErr paramErr = -50;
inline constexpr OSErr rfNumErr = -51;   // unknown reference number
inline constexpr OSErr permErr = -54;    // permission refused
inline constexpr OSErr dirNFErr = -120;  // folder not found
inline constexpr OSErr notAFileErr = -1302;

// Permissions.
inline constexpr int8_t fsCurPerm = 0;  // the widest that succeeds
inline constexpr int8_t fsRdPerm = 1;
inline constexpr int8_t fsWrPerm = 2;
inline constexpr int8_t fsRdWrPerm = 3;
inline constexpr int8_t fsRdWrShPerm = 4;  // others may write too

// Mark modes of SetFPos.
inline constexpr int16_t fsAtMark = 0;
inline constexpr int16_t fsFromStart = 1;
inline constexpr int16_t fsFromLEOF = 2;
inline constexpr int16_t fsFromMark = 3;

inline constexpr int16_t kOnlyVolume = -1;
inline constexpr int32_t fsRtDirID = 2;

#pragma pack(push, 2)
struct FSSpec {
    int16_t vRefNum = 0;
    int32_t parID = 0;
    uint8_t name[64] = {};  // Pascal string
};
#pragma pack(pop)
static_assert(sizeof(FSSpec) == 70);

inline constexpr int32_t kFinderInfoSize = 60;
inline constexpr const char* kFinderInfoAttribute = "user.AFP_AfpInfo";

// The errno of a failed system call as a toolbox error.
OSErr ErrorFromErrno(int32_t error);

// --- FSSpecs
// The id of an existing folder (its absolute form), made on first use.
OSErr GetDirectoryID(const char* folderPath, int32_t* dirID);
// The absolute folder of an id, ending with '/'.
OSErr GetDirectoryPath(int16_t vRefNum, int32_t dirID, std::string* path);
// An FSSpec for path; its folder must exist. fnfErr (with the
// FSSpec filled) when the file itself does not.
OSErr GetToolboxSpecFromPath(const char* path, FSSpec* fsSpec);
OSErr GetPathFromToolboxSpec(const FSSpec& fsSpec, std::string* path);

// --- references
OSErr OpenFileByPath(const char* path, int8_t permission, int16_t* refNum);
OSErr FSpOpenDF(const FSSpec& fsSpec, int8_t permission, int16_t* refNum);
// *count receives the bytes moved; a read that meets the end answers eofErr.
OSErr FSRead(int16_t refNum, int32_t* count, void* buffer);
// SetFPos from the start, then FSRead, as one call: the mark ends after the
// bytes moved; an offset below 0 answers posErr, nothing read.
OSErr FSReadAt(int16_t refNum, int64_t offset, int32_t* count, void* buffer);
OSErr FSWrite(int16_t refNum, int32_t* count, const void* buffer);
// The bytes of count parts one after another at the mark, as one write
// (an injected failure counts it once); *written receives the bytes moved.
OSErr FSWriteGathered(int16_t refNum, const struct iovec* parts, int32_t count, int64_t* written);
OSErr GetFPos(int16_t refNum, int64_t* position);
OSErr SetFPos(int16_t refNum, int16_t mode, int64_t offset);
OSErr GetEOF(int16_t refNum, int64_t* size);
// The mark is kept unless it lies beyond the new end.
OSErr SetEOF(int16_t refNum, int64_t size);
OSErr FlushFile(int16_t refNum);
OSErr FSClose(int16_t refNum);
// The operating system's descriptor of a reference; -1 for an unknown one.
// It stays the reference's: FSClose closes it.
int32_t GetRefNumHandle(int16_t refNum);
// The permission a reference was opened with; -1 for an unknown one.
int8_t GetRefNumPermission(int16_t refNum);

// --- type, creator and the catalogue
// stored is false (type and creator 0) when the file keeps no Finder
// information or its file system keeps no attributes.
OSErr GetFileTypeAndCreator(const char* path, OSType* type, OSType* creator, bool* stored);
// Writes the record whole when new, else only the type and creator. On a
// file system without attributes nothing is written and *written is false.
OSErr SetFileTypeAndCreator(const char* path, OSType type, OSType creator, bool* written);
// Writes a whole record on a file just made, open for writing at fd.
OSErr SetNewFileTypeAndCreator(int32_t fd, OSType type, OSType creator, bool* written);
OSErr FSpGetFInfo(const FSSpec& fsSpec, OSType* type, OSType* creator);
OSErr FSpSetFInfo(const FSSpec& fsSpec, OSType type, OSType creator);
// A new empty file with the type and creator; dupFNErr when it exists.
OSErr FSpCreate(const FSSpec& fsSpec, OSType creator, OSType type);
OSErr FSpDelete(const FSSpec& fsSpec);
// newName is a plain name (no '/', not "", "." or ".."); dupFNErr when taken.
OSErr FSpRename(const FSSpec& fsSpec, const uint8_t* newName);

// The 60-byte record written for a new file.
void MakeFinderInfo(OSType type, OSType creator, uint8_t out[kFinderInfoSize]);

// --- fault injection for tests
// The n-th call of a kind from now (1 = the next one) and the times - 1 calls
// of that kind after it fail with err, moving no bytes and leaving the mark;
// n <= 0 disarms that kind. Only calls on an open reference count.
enum class FileCallKind : uint8_t { kRead, kWrite, kFlush };
void FailFileCallAfter(FileCallKind kind, int32_t n, OSErr err, int32_t times = 1);
void ClearFileCallFailures();

// Back to the state at load: every reference still open is closed, the
// folder ids are forgotten and no failure is armed.
void ResetFileManager();

class ScopedFileCallFailure {
public:
    ScopedFileCallFailure(FileCallKind kind, int32_t n, OSErr err, int32_t times = 1) {
        FailFileCallAfter(kind, n, err, times);
    }
    ~ScopedFileCallFailure() { ClearFileCallFailures(); }
    ScopedFileCallFailure(const ScopedFileCallFailure&) = delete;
    ScopedFileCallFailure& operator=(const ScopedFileCallFailure&) = delete;
};

// What a file, memory or resource error means, for the messages an
// administrator reads ("file not found"); empty for a code it does not know.
std::string ErrorMeaning(OSErr err);

}  // namespace mac
