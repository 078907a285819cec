// Folders of the file system seen through their path, and the iterator over
// the entries of one folder. A folder's path text always ends with '/'.
// Tree walks (deleting contents, listing file paths) never pass through a
// symbolic link: a link met inside a tree is an entry of its own, removed or
// listed as itself, so a walk cannot leave the tree or run in a cycle.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/toolbox/Memory.h"
#include "toolbox/files/VPath.h"

class VFileFilter;
class LangLongArray;
class LangTextArray;

namespace os {
class FolderReader;
struct FolderEntry;
}  // namespace os

// Special folders of VFolder(long) and SetToSpecialFolder.
inline constexpr int32_t kSpecialFolderDocuments = 0;
inline constexpr int32_t kSpecialFolderCommonStartup = 1;
// Any other value gives the user's application-data folder.

// Makes each missing folder along path (a text ending with '/' or not) and
// answers a new VFolder for the last one, which the caller deletes; null
// when a folder along it cannot be made or something else is in its place.
class VString;
class VFolder;
VFolder* CreateFolderPath(const VString& path);

// Options of the folder iterator.
inline constexpr int32_t kIterateFolders = 2;
inline constexpr int32_t kIterateFiles = 4;
inline constexpr int32_t kIterateHidden = 8;
inline constexpr int32_t kIterateResolveShortcuts = 16;
inline constexpr int32_t kIterateFlag32 = 32;

// Modes of VFolder::ListEntries.
inline constexpr int32_t kListFilesAndFolders = 0;
inline constexpr int32_t kListFilesOnly = 1;
inline constexpr int32_t kListFoldersOnly = 2;

// The operating-system side of a folder; the bindings have nothing to do on
// this system and answer 0.
class VFolder_Win : public VObject {
public:
    explicit VFolder_Win(VFolder* owner) : fOwner(owner) {}

    virtual int32_t SetToSpecialFolder(int32_t which);
    virtual int32_t BindToParentAndName(const VFolder& parent, const VString& name);
    virtual int32_t BindToPath(const VString& text);
    virtual int32_t BindToCopy(const VFolder_Win& other);

private:
    VFolder* fOwner;
};

class VFolder : public VPath {
public:
    VFolder();
    explicit VFolder(const VString& path);
    VFolder(const uint8_t* pascal, int32_t charset);
    VFolder(const char* text, int32_t charset);
    explicit VFolder(const uint16_t* text);
    VFolder(const VFolder& other);
    VFolder(const VFolder& parent, const VString& name);
    explicit VFolder(int32_t specialFolder);
    ~VFolder() override;

    VFolder& operator=(const VFolder&) = delete;

    // --- the path operations, as a folder answers them
    // A folder whose text could not be made (memory ran out) is missing.
    bool Resolve() override;
    // The folder's own name (the trailing separator dropped).
    void GetPathPart(VString& out) const override;
    // The path with every link and "." / ".." resolved by the OS; the current
    // folder when this one cannot be reached. Ends with '/'.
    void GetFullPath(VString& out) const override;
    VFolder* GetParentFolder() const override;
    bool IsFolder() const override { return true; }
    bool HasGenericType() const override { return false; }

    // False when the path text could not be made; such a folder is missing
    // for every operation and never stands for the root.
    bool HasValidPath() const { return !fBroken; }

    // A new folder for name inside this one (caller owns); null when out of memory.
    VFolder* GetSubFolder(const VString& name) const;

    // File error codes (0 on success, 208 missing, 209 creation failed, 210
    // removal failed, 216 not empty, 217 exists, 219 bad name).
    int16_t Create(bool replace);
    int16_t Delete();
    int16_t DeleteContents(bool recursive);
    int16_t DeleteAll(bool keepFolder);
    // False when missing; true when the folder holds no entry at all.
    bool IsEmpty();
    int16_t Rename(const VString& newName);
    void SetPath(const VString& path);

    // Current folder of the process: 0, or -1.
    int32_t MakeCurrent();
    int32_t MakeCurrentRemembering();
    int32_t RestoreCurrent();
    int32_t SetToCurrentFolder();

    // The toolbox layer's location of the folder; 401 when it has none.
    int16_t GetToolboxLocation(int32_t* directory, int16_t* volume, int32_t reserved);
    // No meaning on this system; answers false.
    bool SetPlatformInfo(int32_t a, int32_t b);

    // Creates every missing folder along path and answers the deepest one
    // (caller owns); null when a step fails (a file in the way, a path too
    // long for the system).
    static VFolder* CreatePath(const VString& path);

    // Full paths of the files under base (this folder when null); folders are
    // walked when recursive but never listed, and a folder reached through a
    // link is never walked. Null when out of memory or when base is empty.
    std::unique_ptr<LangTextArray> ListFilePaths(bool recursive, const VString* base);
    // Full paths of the visible entries, by mode (kList...), files filtered by
    // the type their extension maps to when kinds is given. Null when nothing
    // was taken.
    std::unique_ptr<LangTextArray> ListEntries(int32_t mode, const LangLongArray* kinds);

    // A new handle holding the flat form of the folder's full path; 0 when
    // out of memory.
    Handle ToHandle() const;

private:
    friend class VFolder_Win;

    void EnsureTrailingSeparator();
    // Ends construction: a text that is empty although sourceLength units
    // were given, or that lacks its separator, marks the folder broken.
    void Seal(int32_t sourceLength);
    // The full path, or the path text when the folder cannot be reached.
    void GetFullPathOrText(VString& out) const;

    VFolder* fSavedCurrent = nullptr;
    VFolder_Win fNative;
    bool fBroken = false;
};

// The root of folder iterators: the filter and the option flags.
class VFileIterator_Root : public VObject {
public:
    explicit VFileIterator_Root(int32_t options);
    ~VFileIterator_Root() override;

    VFileIterator_Root(const VFileIterator_Root&) = delete;
    VFileIterator_Root& operator=(const VFileIterator_Root&) = delete;

    virtual VPath* Next() = 0;
    virtual VPath* First() = 0;
    virtual int32_t GetIndex() const = 0;
    // Deletes the current filter and takes filter (null for none).
    virtual void SetFilter(VFileFilter* filter);
    virtual bool IsEnded() const = 0;

protected:
    VFileFilter* fFilter = nullptr;
    bool fResolveShortcuts;
    bool fIncludeHidden;
    bool fIncludeFolders;
    bool fIncludeFiles;
    bool fFlag32;
};

// Walks the entries of one folder. Names beginning with "." are the hidden
// entries, returned only with kIterateHidden. A symbolic link is a file
// entry (a shortcut): with kIterateResolveShortcuts it gives the object at
// the end of its chain instead. Each returned object is a new VFile or
// VFolder the caller owns.
class VFileIterator : public VFileIterator_Root {
public:
    // A type other than 0 filters the files by that type.
    VFileIterator(const VFolder& folder, int32_t options, uint32_t type);
    ~VFileIterator() override;

    // Starts a new search and answers its first entry; null when none.
    VPath* First() override;
    // The next entry; null at the end and before First.
    VPath* Next() override;
    // Entries returned since First.
    int32_t GetIndex() const override { return fReturned; }
    bool IsEnded() const override { return fPosition < 0; }

    // About the entry returned last: a folder; a symbolic link itself; the
    // object a link resolved to (a folder reached so is never walked into).
    bool LastEntryWasFolder() const { return fLastWasFolder; }
    bool LastEntryWasLink() const { return fLastWasLink; }
    bool LastEntryWasShortcutTarget() const { return fLastWasShortcutTarget; }

private:
    VPath* BuildEntry(const os::FolderEntry& raw);

    VText fFolderPath;
    std::string fNativePath;  // empty when the path is too long for the system
    bool fLastWasFolder = false;
    bool fLastWasLink = false;
    bool fLastWasShortcutTarget = false;
    std::unique_ptr<os::FolderReader> fReader;
    int32_t fPosition = -1;
    int32_t fReturned = 0;
};
