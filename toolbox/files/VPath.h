// A file-system path held as UTF-16 text, with a cached answer to whether
// it exists and as what: the common base of files and folders. It owns the
// path syntax ('/' separators, folder texts ending in '/', the extension of
// a typed file kept apart from its name), the check against the disk, the
// conversions to names, extensions and C strings, and the two access rights
// operations. The text becomes UTF-8 only at the OS edge.
#pragma once

#include <cstdint>

#include "toolbox/objects/VObject.h"
#include "toolbox/strings/VUniString.h"

class VFolder;
class VFile;
class VDate;
class VHour;

// Cached states of a path (files use 4..7 while open).
inline constexpr int32_t kPathUnresolved = 0;
inline constexpr int32_t kPathMissing = 1;
inline constexpr int32_t kPathOtherKind = 2;
inline constexpr int32_t kPathExists = 3;

// The separator of the path texts.
inline constexpr uint16_t kPathSeparator = u'/';

// Longest path (bytes of UTF-8, without the NUL) and component the OS takes.
inline constexpr int32_t kMaxPathBytes = 4095;
inline constexpr int32_t kMaxNameBytes = 255;
// Size of a buffer that holds any native path with its NUL.
inline constexpr int32_t kNativePathSize = kMaxPathBytes + 1;

class VPath : public VObject {
public:
    VPath();
    VPath(const VPath& other);
    VPath(const uint8_t* pascal, int32_t charset);
    VPath(const char* text, int32_t charset);
    explicit VPath(const uint16_t* text);
    explicit VPath(const VString& text);
    VPath(const VFolder& parent, const VString& name);
    ~VPath() override;

    VPath& operator=(const VPath&) = delete;

    // --- virtual operations, in slot order after the VObject ones
    // Checks the disk and sets the state; true when it exists as its kind.
    virtual bool Resolve();
    // Resolve, then true when something of the other kind is there.
    virtual bool ExistsAsOtherKind();
    // The last element of the path.
    virtual void GetPathPart(VString& out) const;
    virtual void GetFullPath(VString& out) const = 0;
    // A new folder for the containing folder (caller owns); null here.
    virtual VFolder* GetParentFolder() const;
    virtual bool IsFolder() const = 0;
    virtual bool HasGenericType() const;
    // Makes the object readable and writable by the server's users: 0, or -1.
    virtual int32_t GrantFullAccess();
    // May this process write the object? False when it does not exist.
    virtual bool HasWriteAccess();

    // --- queries and conversions
    VText& GetPathText() { return fPathText; }
    const VText& GetPathText() const { return fPathText; }
    // The extension text (without its dot), null when none was made.
    const VText* GetExtensionText() const { return fExtension; }
    int32_t GetState();
    void Invalidate() { fState = kPathUnresolved; }
    // The path text followed, for a file, by its extension.
    void GetPath(VString& out) const;
    // Empty, or the dot and extension GetPath appends.
    void GetExtension(VString& out) const;
    // GetPathPart followed by the dot and extension text when there is one.
    void GetFileName(VString& out) const;
    // GetPath as a NUL-terminated byte string of at most size bytes.
    int32_t GetPathCString(char* dest, int32_t size, int32_t charset) const;
    // GetPath as NUL-terminated UTF-16, at most capacity units with the NUL.
    void GetPathUniCString(uint16_t* dest, int32_t capacity) const;
    // The text handed to the OS (UTF-8 of GetPath). False, with an empty
    // result, when the path or one of its components is too long.
    bool GetNativePath(char* dest, int32_t size) const;
    // Splits a file's extension off its path text into the extension text.
    void SplitExtension();

    // --- dates (universal time) and the desktop
    void GetModificationDate(VDate& date, VHour& time) const;
    void GetCreationDate(VDate& date, VHour& time) const;
    void GetLastAccessDate(VDate& date, VHour& time) const;
    // Shows the object in the desktop's file manager, where there is one.
    bool RevealInShell(bool descend);

protected:
    void SetState(int32_t state) { fState = state; }
    // The extension text, made when missing; null when out of memory.
    VText* MakeExtensionText();
    // Deletes the extension text.
    void DropExtensionText();

    int32_t fState = kPathUnresolved;
    VText fPathText;
    VText* fExtension = nullptr;

private:
    // The dot and extension GetPath appends to the text; nothing for folders.
    void AppendExtension(VString& out) const;
    // For a typed file: the dot and the extension the file-kind table gives
    // its type, spelled as the path gave it when the two differ only in
    // case (the disk tells case apart), else in lower case.
    void AppendTypeExtension(VString& out) const;

    // The extension a typed file's text had, as spelt there (only one short
    // enough to be a table's); empty when none.
    VStr<8> fGivenExtension;
    // There was no memory to keep the extension apart: it stayed in the text.
    bool fExtensionInText = false;
};

// --- path-text functions on any string

// The last element of path (all of it when it has no separator). With
// dropTrailingSeparator a final '/' is ignored first; withoutExtension ends
// the name before its last dot, unless that dot starts the name.
void ExtractPathName(const VString& path, VString& out, bool withoutExtension, bool dropTrailingSeparator);
// The text before the last separator; empty when there is none.
void ExtractFolderPath(const VString& path, VString& folder);
// The text before the last separator, a trailing one ignored; the whole
// text when there is none. The separator is ':' for style 1 (where one in
// the first position does not count) and '/' otherwise, where the parent
// of "/a" or "/a/" is the root "/" and the root's is itself.
void ExtractParentPath(const VString& path, VString& out, int32_t style);

// Any path text as the OS takes it (UTF-8, NUL-terminated, at most size
// bytes). False, with an empty result, when it does not fit, is longer than
// kMaxPathBytes or has a component longer than kMaxNameBytes.
bool PathTextToNative(const VString& path, char* dest, int32_t size);
// The OS's UTF-8 path as text.
void NativeToPathText(const char* native, VString& out);

// True when path ends with the separator; with add, one is appended when not.
bool EnsureTrailingSeparator(VString& path, bool add);

// A name that may stand as one element of a path (what a rename may give):
// not empty, no separator of either kind, no NUL, not "." or "..".
bool IsPlainPathName(const VString& name);

// Converts a stored Windows-style text in place: a text holding '\' and no
// '/' has its '\' made '/', and a leading drive "X:" is dropped.
void ConvertStoredPath(VString& path);

// Copies count bytes, source first; overlapping ranges are handled.
void MoveBytes(const void* source, void* destination, uint32_t count);
