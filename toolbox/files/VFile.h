// A disk file seen through its path: its type and creator codes, opening,
// reading, writing, positioning, sizing, creating, deleting, renaming and
// copying, and an error stack that keeps every operating-system failure
// with its text so that a caller can report after a sequence of calls.
// Also its metadata: dates, the Finder information kept in an extended
// attribute, shortcuts (symbolic links), the flat path form held in a
// handle and the empty resource file.
//
// Sizes and positions are 64-bit; counts of one transfer are 32-bit.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/toolbox/Memory.h"
#include "toolbox/files/VPath.h"
#include "toolbox/objects/VObject.h"
#include "toolbox/streams/StreamErrors.h"
#include "toolbox/strings/VUniString.h"
#include "toolbox/values/LangArrays.h"

class VFileStream;
class VFolder;
class VDate;
class VHour;
class VString;

using OSType = uint32_t;  // four-character code, first character in the high byte

namespace mac {
struct FSSpec;
}

// A running application as the toolbox layer numbers it.
struct ProcessSerialNumber {
    uint32_t highLongOfPSN = 0;
    uint32_t lowLongOfPSN = 0;
};

// The error codes are those of StreamErrors.h (kFileErr...), shared with
// folders and streams. Answer of the process look-ups when nothing matches:
inline constexpr int16_t kProcNotFound = -600;

// Open modes.
inline constexpr int32_t kFileOpenAny = 0;        // tries 4, 3, 2, 1
inline constexpr int32_t kFileOpenRead = 1;       // others may read and write
inline constexpr int32_t kFileOpenWrite = 2;      // others may read
inline constexpr int32_t kFileOpenReadWrite = 3;  // others may read
inline constexpr int32_t kFileOpenShared = 4;     // read and write, others too

// States of an open file (VPath's state while open = 3 + mode).
inline constexpr int32_t kFileStateRead = 4;
inline constexpr int32_t kFileStateWrite = 5;
inline constexpr int32_t kFileStateReadWrite = 6;
inline constexpr int32_t kFileStateShared = 7;

// Forks for GetSize.
inline constexpr int32_t kDataFork = 0;
inline constexpr int32_t kResourceFork = 1;

// The kind that marks a file untyped whatever its type.
inline constexpr int32_t kFileKindGeneric = 1;

inline constexpr OSType kTypeUnknown = 0x3F3F3F3F;  // '????'

// One failure: the file concerned, the system's text, its error number and
// the file error code it gave.
class VFileError : public VObject {
public:
    VFileError();
    ~VFileError() override;
    VFileError(const VFileError&) = delete;
    VFileError& operator=(const VFileError&) = delete;

    void GetFilePath(VString& out) const;
    void SetFilePath(const VString& path);
    void GetMessage(VString& out) const;
    void SetMessage(const VString& message);
    int32_t GetSystemError() const { return fSystemError; }
    void SetSystemError(int32_t error) { fSystemError = error; }
    int32_t GetCode() const { return fCode; }
    void SetCode(int32_t code) { fCode = code; }

private:
    VText fFilePath;
    VText fMessage;
    int32_t fSystemError = 0;
    int32_t fCode = 0;
};

// The failures of a file, oldest first; the stack owns its errors. They are
// kept as 32-bit ids in a language array of longs.
class VFileErrorStack : public VObject {
public:
    VFileErrorStack();
    ~VFileErrorStack() override;
    VFileErrorStack(const VFileErrorStack&) = delete;
    VFileErrorStack& operator=(const VFileErrorStack&) = delete;

    // Takes ownership (the error is deleted when it cannot be kept).
    void Push(VFileError* error);
    void PushCopy(const VFileError& error);
    int32_t Count() const;
    // 1-based, oldest first; null outside 1..Count().
    VFileError* GetError(int32_t index) const;
    // The newest error, null when empty.
    VFileError* GetLastError() const { return GetError(Count()); }
    // Deletes every error, newest first.
    void Clear();

private:
    std::unique_ptr<LangLongArray> fErrors;
};

class VFile;

// Consulted when a written file is closed; false refuses the file (215).
class VFileCloseHook : public VObject {
public:
    virtual bool AcceptWrittenFile(VFile& file) = 0;
};

// The operating-system side of a file: the descriptor and the position.
class VFileNative : public VObject {
public:
    VFileNative(VFile* owner, VFileErrorStack* errors) : fOwner(owner), fErrors(errors) {}
    ~VFileNative() override = default;
    VFileNative(const VFileNative&) = delete;
    VFileNative& operator=(const VFileNative&) = delete;

    VFile* fOwner;
    int32_t fDescriptor = -1;  // -1 when closed
    bool fBorrowed = false;    // the toolbox layer's reference owns the descriptor
    int64_t fPosition = 0;
    VFileErrorStack* fErrors;
};

class VFile : public VPath {
public:
    explicit VFile(const VString& path, OSType type = 0, OSType creator = 0, int32_t kind = 0);
    VFile(const VFolder& parent, const VString& name, OSType type = 0, OSType creator = 0, int32_t kind = 0);
    VFile(const uint8_t* pascal, int32_t charset, OSType type = 0, OSType creator = 0, int32_t kind = 0);
    VFile(const char* text, int32_t charset, OSType type = 0, OSType creator = 0, int32_t kind = 0);
    explicit VFile(const uint16_t* text, OSType type = 0, OSType creator = 0, int32_t kind = 0);
    explicit VFile(const mac::FSSpec& fsSpec, OSType type = 0, OSType creator = 0);
    // Copies path, type, creator and kind; the copy is closed, without hook,
    // stream or errors.
    VFile(const VFile& other);
    VFile& operator=(const VFile&) = delete;
    // Closes a descriptor still open (without flushing or reporting); a
    // borrowed one is left to its owner.
    ~VFile() override;

    // --- VPath's operations
    void GetFullPath(VString& out) const override;
    VFolder* GetParentFolder() const override;
    bool IsFolder() const override { return false; }
    bool HasGenericType() const override;

    // --- the four operations a file adds
    virtual int16_t ReadAt(void* buffer, int32_t* count, int64_t position);
    virtual int16_t Read(void* buffer, int32_t* count);
    virtual int16_t Write(const void* buffer, int32_t count);
    virtual int16_t WriteAt(const void* buffer, int32_t count, int64_t position);

    // --- codes and fields
    OSType GetType() const { return fType; }
    void SetType(OSType type) { fType = type; }
    OSType GetCreator() const { return fCreator; }
    void SetCreator(OSType creator) { fCreator = creator; }
    int32_t GetKind() const { return fKind; }
    void SetKind(int32_t kind) { fKind = kind; }
    bool IsOpen() { return GetState() >= kFileStateRead; }
    bool IsWritable() { return GetState() >= kFileStateWrite; }

    // --- operations (file error codes)
    int16_t Open(int32_t mode, int32_t flags = 0);
    int16_t Close(bool mustBeOpen);
    int16_t Create(bool replace);
    int16_t Delete();
    // newName must be a plain name: no '/', '\', and not "", "." or "..".
    int16_t Rename(const VString& newName);
    int64_t GetPosition() const;  // -1 when closed
    int16_t SetPosition(int64_t position);
    int16_t SetEndOfFile(int64_t size);
    // Asks the system to begin writing count bytes at offset out to the disk
    // without waiting for them, so that a later close's sync finds less
    // to wait on. Nothing for a file not open for writing.
    int16_t StartWritingOut(int64_t offset, int64_t count);
    // -1 when closed and missing or when the size cannot be read.
    int64_t GetSize(int32_t fork = kDataFork);
    int16_t ReadAtCount(void* buffer, int32_t count, int64_t position);
    // Null detaches; 202 when another stream is attached.
    int16_t AttachStream(VFileStream* stream);
    VFileStream* GetAttachedStream() const { return fStream; }
    void SetCloseHook(VFileCloseHook* hook, bool owns);
    int16_t AttachRefNum(int16_t refNum);
    int16_t DetachHandle();
    int16_t Copy(VFile& destination, bool replace, bool intoExisting);
    int16_t CopyToPath(const VString& path, bool replace, bool intoExisting);
    int16_t CopyFrom(VFile& source, bool replace);
    int16_t GetDiskSpace(uint64_t* freeBytes, uint64_t* totalBytes);
    VFileErrorStack& GetErrorStack() { return fErrorStack; }
    int16_t GetFSSpec(mac::FSSpec* out);
    bool GetVariantFlag() const;

    // --- metadata (VFileInfo.cpp)
    // Local date and time of the creation or last write; the result is the
    // raw file time (100 ns units since 1601-01-01 UTC), 0 on failure.
    uint64_t GetCreationDate(VDate* date, VHour* time);
    uint64_t GetModificationDate(VDate* date, VHour* time);
    // The 60-byte Finder information of the file at path, kept in the
    // "user.AFP_AfpInfo" attribute: written whole when new, else only the
    // type and creator change. A file system without user attributes keeps
    // none and still succeeds. 0, or -1 after a failure.
    static int32_t WriteFinderInfo(const VString& path, OSType type, OSType creator, bool* written);
    // The type and creator kept on disk; without an attribute, the type the
    // file-kind table gives the extension and creator 0. 0, or a file error.
    int16_t ReadFinderInfo(OSType* type, OSType* creator);
    bool IsShortcut();
    // The end of the link chain: a VFolder or an existing VFile (caller
    // owns), null when the chain is dangling or too long.
    VPath* ResolveShortcut();
    // This file becomes a link to target: 0, 217 when this file exists, -1.
    int32_t CreateShortcutTo(const VPath& target);
    Handle ToHandle() const;
    static VPath* FromHandle(Handle h);
    static int16_t CheckHandle(Handle h, int32_t unused);
    int16_t CreateResourceFile(bool keepOpen, bool replace);

private:
    friend class VFileStream;
    void InitFile(OSType type, OSType creator, int32_t kind);
    // Records the failure errno gave: 0 for none, 203 for a full disk, else -1.
    int16_t ReportError(int32_t error);
    int16_t OpenInMode(int32_t mode);
    int16_t CreateNew();
    int16_t CopyStreams(VFile& source, VFile& destination, bool flag);
    bool NativePath(char* dest, int32_t size) const;

    OSType fType = 0;
    OSType fCreator = 0;
    VFileCloseHook* fCloseHook = nullptr;
    VFileStream* fStream = nullptr;
    bool fOwnsCloseHook = false;
    int32_t fKind = 0;
    VFileErrorStack fErrorStack;
    VFileNative fNative;
};

// The flat form of a full path in a new handle: the 32-bit value 4,096 and
// a 16-bit kind (1 folder, 0 file), both little-endian, then the UTF-16
// units (little-endian) and one zero unit. 0 when it cannot be allocated.
Handle NewFlatPathHandle(const VString& fullPath, bool isFolder);
// Reads a flat form back: false for a null or malformed handle.
bool ReadFlatPathHandle(Handle h, VString& path, bool* isFolder);

// The toolbox layer keeps no list of running applications here: both
// answer kProcNotFound.
int16_t FindProcessBySignature(OSType creator, ProcessSerialNumber* out);
int16_t FindProcessByTypeAndSignature(ProcessSerialNumber* out, OSType type, OSType creator);

// The 288 bytes of a resource file without resources.
inline constexpr int32_t kEmptyResourceFileSize = 288;
