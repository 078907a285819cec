// Folders over the POSIX folder calls: creating, removing, renaming, the
// current folder, the special folders, the listings, and the iterator.
#include "toolbox/files/VFolder.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/os/Folders.h"
#include "platform/os/Paths.h"
#include "platform/toolbox/FileManager.h"
#include "toolbox/files/VFile.h"
#include "toolbox/files/VFileFilter.h"
#include "toolbox/files/VFileKinds.h"
#include "toolbox/streams/StreamErrors.h"
#include "toolbox/system/hooks/EngineCallbacks.h"
#include "toolbox/values/LangArrays.h"

namespace {

// Room for a native path and its NUL.

// False when text was not empty but nothing could be stored (memory ran
// out): an empty result must never be taken for a path, it would become
// the root.
bool SetFromNative(VString& out, const char* text) {
    int32_t n = int32_t(std::strlen(text));
    out.SetFromChars(text, 0, n, kCharSetUTF8, nullptr);
    // An empty text counts as success and leaves out empty, so a caller that needs a name must
    // test out as well, as GetFullPath does.
    return n == 0 || !out.IsEmpty();
}

// Reports no failure. Callers find a lost part afterwards: ListEntries compares lengths, and
// BuildEntry checks the finished object with NamesEntry.
void AppendNative(VString& out, const std::string& text) {
    VText part;
    part.SetFromChars(text.c_str(), 0, int32_t(text.size()), kCharSetUTF8, nullptr);
    out.AppendString(part);
}

bool EndsWithSeparator(const VString& text) {
    // Text positions count from 1, so the character at n is the last one; the test for n > 0 keeps
    // an empty text from being read.
    int32_t n = text.GetLength();
    return n > 0 && text.GetUniCharAt(n) == kPathSeparator;
}

// Does object stand for the entry at expected? A path object whose text
// could not be built in full must never stand for another one (its folder,
// the root) in a walk that deletes.
bool NamesEntry(const VPath& object, const std::string& expected) {
    char native[kNativePathSize];
    if (!object.GetNativePath(native, sizeof native)) return false;
    // A folder's text ends in a separator but expected does not, so trailing slashes are dropped
    // before comparing: "/a/b/" shrinks from 5 to 4 characters and matches "/a/b". A lone "/"
    // keeps its one character.
    size_t n = std::strlen(native);
    while (n > 1 && native[n - 1] == '/') --n;
    return expected.size() == n && std::memcmp(expected.data(), native, n) == 0;
}

// Removes the link at object's path itself. Kept out of line so that the
// recursive walk's frames stay small.
[[gnu::noinline]] int16_t RemoveLink(const VPath& object) {
    char native[kNativePathSize];
    if (!object.GetNativePath(native, sizeof native) || os::RemoveEntry(native) != 0) return kFileErrDelete;
    return kFileNoErr;
}

// Lets the engine's other processes run between two listed entries.
void YieldToEngine() { EngineYield(1); }

// The type the file-kind table registers for the characters after the last
// "." of name; 0 when the name has no extension or the table none for it.
uint32_t TypeOfNameExtension(const VString& name) {
    int32_t dot = name.FindUniChar(u'.', name.GetLength(), true);
    // No dot at all, or a dot as the last character, means no extension.
    if (dot <= 0 || dot == name.GetLength()) return 0;
    uint32_t code = 0;
    for (int32_t i = 0; i < 4; ++i) {
        int32_t pos = dot + 1 + i;
        // Packs four characters, the first in the highest byte, with zeros after a short
        // extension: "txt" becomes 0x74787400. Longer extensions are cut, so "xhtml" is looked up
        // as "xhtm".
        uint8_t c = pos <= name.GetLength() ? uint8_t(name.GetUniCharAt(pos) & 0xFF) : 0;
        code = (code << 8) | c;
    }
    VFileKindTable* kinds = GetFileKindTable();
    if (!kinds) return 0;
    VFileKindTable::NormalizeExtension(code);
    return kinds->GetTypeOfExtension(code);
}

}  // namespace

// --- the native part

int32_t VFolder_Win::SetToSpecialFolder(int32_t which) {
    char buffer[kNativePathSize];
    // The application-data folder first; a missing second one leaves it.
    bool found = os::GetSpecialFolder(-1, buffer, sizeof buffer) == 0;
    // Any other value of which keeps the application-data folder found above.
    if (which == kSpecialFolderDocuments || which == kSpecialFolderCommonStartup) {
        char second[kNativePathSize];
        if (os::GetSpecialFolder(which, second, sizeof second) == 0) {
            // The second lookup has its own buffer, so a failed one cannot spoil the path already
            // found.
            std::memcpy(buffer, second, sizeof second);
            found = true;
        }
    }
    // Nothing to name: the current folder stands in.
    if (!found && os::CurrentDirectory(buffer, sizeof buffer) != 0) buffer[0] = 0;
    VText text;
    if (!SetFromNative(text, buffer)) buffer[0] = 0;
    // The path is set twice: first as found, then in its resolved form. When it cannot be
    // resolved, GetFullPath answers the current folder, and that becomes the path.
    fOwner->SetPath(text);
    VText full;
    fOwner->GetFullPath(full);
    fOwner->SetPath(full);
    // Not even a current folder: a folder that names nothing, never the root.
    if (buffer[0] == 0 || full.GetLength() <= 1) {
        // This has to follow the last SetPath, since SetPath ends in Seal, which computes fBroken
        // afresh and would clear the mark.
        fOwner->fBroken = true;
        fOwner->SetState(kPathMissing);
    }
    // The result is 0 even on failure; callers see a failure through fBroken and the missing
    // state.
    return 0;
}

// The three Bind calls have nothing to do here: the stored path text carries everything the folder
// needs.
int32_t VFolder_Win::BindToParentAndName(const VFolder&, const VString&) { return 0; }
int32_t VFolder_Win::BindToPath(const VString&) { return 0; }
int32_t VFolder_Win::BindToCopy(const VFolder_Win&) { return 0; }

// --- construction

VFolder::VFolder() : fNative(this) { Seal(0); }

VFolder::VFolder(const VString& path) : VPath(path), fNative(this) {
    fNative.BindToPath(path);
    Seal(path.GetLength());
}

VFolder::VFolder(const uint8_t* pascal, int32_t charset) : VPath(pascal, charset), fNative(this) {
    fNative.BindToPath(fPathText);
    // The first byte of a Pascal string is its length; a null pointer counts as an empty source.
    Seal(pascal ? pascal[0] : 0);
}

VFolder::VFolder(const char* text, int32_t charset) : VPath(text, charset), fNative(this) {
    fNative.BindToPath(fPathText);
    Seal(text ? int32_t(std::strlen(text)) : 0);
}

VFolder::VFolder(const uint16_t* text) : VPath(text), fNative(this) {
    fNative.BindToPath(fPathText);
    // Seal only asks whether the source had any text, so 1 stands for every non-empty length.
    Seal(text && text[0] ? 1 : 0);
}

VFolder::VFolder(const VFolder& other) : VPath(other), fNative(this) {
    fNative.BindToCopy(other.fNative);
    Seal(other.fPathText.GetLength());
    // The mark must be inherited. Seal gives an empty text a separator, so a broken folder may
    // hold just "/", and its copy would otherwise pass for the root.
    fBroken = fBroken || other.fBroken;
}

VFolder::VFolder(const VFolder& parent, const VString& name) : VPath(parent, name), fNative(this) {
    fNative.BindToParentAndName(parent, name);
    Seal(parent.fPathText.GetLength() + name.GetLength());
    // Catches a name that was not appended in full. For parent "/a/" and name "b" at least 4
    // characters are due; a text still at 3 would name the parent itself.
    fBroken = fBroken || parent.fBroken || fPathText.GetLength() < parent.fPathText.GetLength() + name.GetLength();
}

VFolder::VFolder(int32_t specialFolder) : fNative(this) {
    Seal(0);
    fNative.SetToSpecialFolder(specialFolder);
}

// Frees the remembered folder without going back to it; that takes a call to RestoreCurrent.
VFolder::~VFolder() { delete fSavedCurrent; }

void VFolder::EnsureTrailingSeparator() {
    if (!EndsWithSeparator(fPathText)) fPathText.AppendUniChar(kPathSeparator);
}

// Each constructor and path change ends here. sourceLength is the length of the text asked for,
// not of the one stored: text was wanted but none arrived means the copy failed. That test has to
// come before the separator is added, because afterwards the text is no longer empty. A source
// length of 0 is accepted and leaves the separator alone as the path.
void VFolder::Seal(int32_t sourceLength) {
    fBroken = sourceLength > 0 && fPathText.IsEmpty();
    EnsureTrailingSeparator();
    // The separator itself may fail to be appended; a text without it is unusable, since names are
    // added directly behind it.
    if (!EndsWithSeparator(fPathText)) fBroken = true;
    if (fBroken) SetState(kPathMissing);
}

bool VFolder::Resolve() {
    // Stops a broken folder before the disk is looked at, as its text may name some other folder.
    if (fBroken) {
        SetState(kPathMissing);
        return false;
    }
    return VPath::Resolve();
}

// The caller owns the result. A name that could not be added in full gives a folder marked broken
// rather than null.
VFolder* VFolder::GetSubFolder(const VString& name) const { return new VFolder(*this, name); }

// --- the path operations

void VFolder::GetPathPart(VString& out) const { ExtractPathName(fPathText, out, false, EndsWithSeparator(fPathText)); }

void VFolder::GetFullPath(VString& out) const {
    char native[kNativePathSize];
    char full[kNativePathSize];
    bool ok = !fBroken && GetNativePath(native, sizeof native) && os::RealPath(native, full, sizeof full) == 0;
    // A path that is broken or cannot be resolved yields the current folder here. Callers that
    // must not be led to an unrelated folder use GetFullPathOrText.
    if (!ok && os::CurrentDirectory(full, sizeof full) != 0) full[0] = 0;
    // The separator is added only to a non-empty text, so that a failure leaves out empty instead
    // of turning it into the root.
    if (SetFromNative(out, full) && !out.IsEmpty() && !EndsWithSeparator(out)) out.AppendUniChar(kPathSeparator);
}

void VFolder::GetFullPathOrText(VString& out) const {
    char native[kNativePathSize];
    char full[kNativePathSize];
    // Storing the text is part of the condition, so a resolved path that does not fit in memory
    // falls back to the stored text too.
    if (!fBroken && GetNativePath(native, sizeof native) && os::RealPath(native, full, sizeof full) == 0 &&
        SetFromNative(out, full)) {
        if (!out.IsEmpty() && !EndsWithSeparator(out)) out.AppendUniChar(kPathSeparator);
    } else if (fBroken) {
        out.SetEmpty(false);
    } else {
        out.CopyFrom(fPathText);
    }
}

VFolder* VFolder::GetParentFolder() const {
    VText parent;
    ExtractParentPath(fPathText, parent, 0);
    // A path without a parent gives null; otherwise the caller owns the new folder.
    if (parent.IsEmpty()) return nullptr;
    return new VFolder(parent);
}

// --- creating and removing

int16_t VFolder::Create(bool replace) {
    char native[kNativePathSize];
    if (Resolve()) {
        if (!replace) return kFileErrAlreadyExists;
        // Replacing does not empty the folder first: one that still has entries stays as it is and
        // its own error is passed on, while other failures become kFileErrDelete.
        int16_t removed = Delete();
        if (removed == kFileErrFolderNotEmpty) return removed;
        if (removed != kFileNoErr) return kFileErrDelete;
    }
    // Drops the state noted above, so that the Resolve after EEXIST judges what is on the disk by
    // then.
    Invalidate();
    if (!GetNativePath(native, sizeof native)) return kFileErrCreateFolder;
    int32_t error = os::MakeFolder(native);
    // Someone may have made it meanwhile; that is as good.
    if (error != 0 && !(error == EEXIST && Resolve())) return kFileErrCreateFolder;
    SetState(kPathExists);
    return kFileNoErr;
}

int16_t VFolder::Delete() {
    char native[kNativePathSize];
    if (!Resolve()) return kFileErrNotFound;
    if (!GetNativePath(native, sizeof native)) return kFileErrDelete;
    // A link standing for a folder is removed itself, never its target.
    int32_t error = os::EntryIsSymbolicLink(native) ? os::RemoveEntry(native) : os::RemoveFolder(native);
    if (error == ENOTEMPTY) return kFileErrFolderNotEmpty;
    if (error != 0) return kFileErrDelete;
    SetState(kPathMissing);
    return kFileNoErr;
}

int16_t VFolder::DeleteContents(bool recursive) {
    if (!Resolve()) return kFileErrNotFound;
    // Hidden entries are included because a single one left behind would keep the folder from
    // being removed. Shortcuts are not resolved, so a link arrives as itself and not as its
    // target.
    VFileIterator it(*this, kIterateFolders | kIterateFiles | kIterateHidden, 0);
    int16_t result = kFileNoErr;
    // Stops at the first failure; what was deleted before that stays deleted. Each entry belongs
    // to this loop and is freed before the next one is fetched.
    for (VPath* entry = it.First(); entry; entry = result == kFileNoErr ? it.Next() : nullptr) {
        if (it.LastEntryWasLink()) {
            // Never followed: the link goes, whatever it points to.
            result = RemoveLink(*entry);
        } else if (it.LastEntryWasFolder()) {
            auto* folder = static_cast<VFolder*>(entry);
            // Without recursive an empty subfolder is still removed, but one with entries fails in
            // Delete and ends the walk with kFileErrFolderNotEmpty.
            if (recursive) result = folder->DeleteContents(true);
            if (result == kFileNoErr) result = folder->Delete();
        } else {
            result = static_cast<VFile*>(entry)->Delete();
        }
        delete entry;
    }
    return result;
}

int16_t VFolder::DeleteAll(bool keepFolder) {
    if (!Resolve()) return kFileErrNotFound;
    if (!keepFolder) {
        char native[kNativePathSize];
        // Deleting a link deletes the link only.
        if (GetNativePath(native, sizeof native) && os::EntryIsSymbolicLink(native)) return Delete();
    }
    int16_t result = DeleteContents(true);
    if (result == kFileNoErr && !keepFolder) result = Delete();
    return result;
}

bool VFolder::IsEmpty() {
    char native[kNativePathSize];
    // A folder that is missing or has no usable path also gives false, so false does not prove
    // that there are entries.
    if (!Resolve() || !GetNativePath(native, sizeof native)) return false;
    return os::IsFolderEmpty(native);
}

int16_t VFolder::Rename(const VString& newName) {
    if (!Resolve()) return kFileErrNotFound;
    Invalidate();
    // A plain name keeps the folder under the same parent; renaming cannot move it.
    if (!IsPlainPathName(newName)) return kFileErrBadName;
    // The parent's text, up to and including the separator before the last element.
    VText newPath(fPathText);
    // For "/a/old/" end starts at 6 and walks back to the separator at 3. Cutting there leaves
    // "/a/", and adding "new" gives "/a/new".
    int32_t end = newPath.GetLength() - 1;  // before the trailing separator
    while (end > 0 && newPath.GetUniCharAt(end) != kPathSeparator) --end;
    newPath.SetLength(end);
    newPath.AppendString(newName);
    // A text that came out short would rename the folder to some other name, so the length must be
    // exact: 3 + 3 = 6 in the example.
    if (newPath.GetLength() != end + newName.GetLength()) return kFileErrNotFound;
    VFolder target(newPath);
    char from[kNativePathSize], to[kNativePathSize];
    if (!GetNativePath(from, sizeof from) || !target.GetNativePath(to, sizeof to)) return kFileErrNotFound;
    if (os::RenameEntry(from, to) != 0) return kFileErrNotFound;
    // The object takes its new path only after the rename succeeded; on every earlier return it
    // still holds the old one.
    fPathText.CopyFrom(target.GetPathText());
    Seal(target.GetPathText().GetLength());
    return kFileNoErr;
}

void VFolder::SetPath(const VString& path) {
    fNative.BindToPath(path);
    fPathText.CopyFrom(path);
    ConvertStoredPath(fPathText);
    // Invalidate comes before Seal, because Seal may set the missing state and that must survive.
    Invalidate();
    Seal(path.GetLength());
}

// --- the current folder

int32_t VFolder::MakeCurrent() {
    char native[kNativePathSize];
    if (!Resolve() || !GetNativePath(native, sizeof native)) return -1;
    return os::ChangeDirectory(native) == 0 ? 0 : -1;
}

int32_t VFolder::MakeCurrentRemembering() {
    if (!Resolve()) return -1;
    char current[kNativePathSize];
    if (os::CurrentDirectory(current, sizeof current) != 0) return -1;
    VText text;
    if (!SetFromNative(text, current)) return -1;
    VFolder* saved = new VFolder(text);
    if (!saved) return -1;
    // The old memory is given up only once the new one exists. There is one level: a second call
    // replaces the folder remembered by the first.
    delete fSavedCurrent;
    fSavedCurrent = saved;
    return MakeCurrent();
}

int32_t VFolder::RestoreCurrent() {
    if (!fSavedCurrent) return -1;
    // The remembered folder is kept, so this may be called again.
    return fSavedCurrent->MakeCurrent();
}

int32_t VFolder::SetToCurrentFolder() {
    char current[kNativePathSize];
    if (os::CurrentDirectory(current, sizeof current) != 0) return -1;
    VText text;
    if (!SetFromNative(text, current)) return -1;
    // Only this object changes, not the process's current folder. Returns above this point leave
    // the object untouched.
    VFolder folder(text);
    fNative.BindToCopy(folder.fNative);
    // The path becomes the current folder's.
    fPathText.CopyFrom(folder.GetPathText());
    Invalidate();
    Seal(folder.GetPathText().GetLength());
    return fBroken ? -1 : 0;
}

int16_t VFolder::GetToolboxLocation(int32_t* directory, int16_t* volume, int32_t) {
    // The toolbox layer numbers the folder of a dummy file "a" inside it.
    char native[kNativePathSize];
    mac::FSSpec fsSpec;
    // Leaves room for the added "a" and the closing NUL.
    bool named = !fBroken && GetNativePath(native, kNativePathSize - 1) && std::strlen(native) + 2 < sizeof native;
    if (named) {
        std::strcat(native, "a");
        mac::GetToolboxSpecFromPath(native, &fsSpec);
    }
    // Both outputs are written even when an error is returned, as 0 when the folder could not be
    // named.
    if (directory) *directory = named ? fsSpec.parID : 0;
    if (volume) *volume = named ? fsSpec.vRefNum : 0;
    // vRefNum is signed; without the cast it would be widened to a negative number and could not
    // equal 0xEEEE.
    if (!named || uint16_t(fsSpec.vRefNum) == 0xEEEE || fsSpec.parID == 0) return kFileErrNoToolboxLocation;
    return kFileNoErr;
}

bool VFolder::SetPlatformInfo(int32_t, int32_t) { return false; }

// --- paths and listings

VFolder* VFolder::CreatePath(const VString& path) {
    VText text(path);
    if (text.GetLength() != path.GetLength()) return nullptr;  // memory ran out
    ConvertStoredPath(text);
    if (!EndsWithSeparator(text)) text.AppendUniChar(kPathSeparator);
    if (!EndsWithSeparator(text)) return nullptr;
    // A path the system cannot take is refused before anything is made.
    char native[kNativePathSize];
    if (!VFolder(text).GetNativePath(native, sizeof native)) return nullptr;
    VFolder* last = nullptr;
    const int32_t n = text.GetLength();
    // With the trailing separator in place every element ends at one. For "/a/b/" position 1 is
    // the root and is skipped, position 3 gives "/a" and position 5 gives "/a/b". On failure the
    // result is null, and folders made so far remain.
    for (int32_t pos = 1; pos <= n; ++pos) {
        if (text.GetUniCharAt(pos) != kPathSeparator || pos == 1) continue;
        VText prefix(text);
        delete last;
        last = nullptr;
        if (prefix.GetLength() != n || !prefix.SetLength(pos - 1)) return nullptr;
        last = new VFolder(prefix);
        if (!last || !last->HasValidPath()) {
            delete last;
            return nullptr;
        }
        int16_t error = kFileNoErr;
        // Asked before Resolve, so that a file standing where a folder is needed is refused rather
        // than creation being tried over it.
        if (last->ExistsAsOtherKind()) {
            error = kFileErrAlreadyExists;
        } else if (!last->Resolve()) {
            error = last->Create(false);
        }
        if (error != kFileNoErr) {
            delete last;
            return nullptr;
        }
    }
    // A path that was only "/" names the root.
    if (!last) last = new VFolder(text);
    return last;
}

std::unique_ptr<LangTextArray> VFolder::ListFilePaths(bool recursive, const VString* base) {
    const VString& source = base ? *base : static_cast<const VString&>(fPathText);
    VText baseText(source);
    int32_t n = baseText.GetLength();
    // An empty base would name the root; a short copy means memory ran out.
    if (n == 0 || n != source.GetLength() || (!base && fBroken)) return nullptr;
    if (n > 1) {
        uint16_t last = baseText.GetUniCharAt(n);
        // One trailing separator in any of the three styles is dropped; a text of one character is
        // left alone, as it may be the root.
        if (last == u'/' || last == u'\\' || last == u':') baseText.SetLength(n - 1);
    }
    std::unique_ptr<LangTextArray> result = NewLangTextArray();
    if (!result) return nullptr;
    VFolder folder(baseText);
    VFileIterator it(folder,
                     kIterateFolders | kIterateFiles | kIterateHidden | kIterateResolveShortcuts | kIterateFlag32, 0);
    for (VPath* entry = it.First(); entry; entry = it.Next()) {
        if (!entry->IsFolder()) {
            VText* full = new VText;
            if (full) {
                // The array takes over the text; nothing here frees it after the append.
                entry->GetFullPath(*full);
                result->AppendText(full, false);
            }
        } else if (recursive && !it.LastEntryWasShortcutTarget()) {
            // A folder reached through a link is not entered: it may lie
            // outside the tree or contain it.
            VText full;
            // GetFullPath would answer the current folder for a path that cannot be resolved, and
            // the recursion would then list an unrelated tree.
            static_cast<VFolder*>(entry)->GetFullPathOrText(full);
            std::unique_ptr<LangTextArray> inner;
            if (!full.IsEmpty()) inner = static_cast<VFolder*>(entry)->ListFilePaths(true, &full);
            if (inner) {
                // The inner list is added from its end to its start, so the order is turned round
                // at each level and callers cannot count on a sorted result.
                for (int32_t i = inner->GetCount(); i >= 1; --i) {
                    const VString* s = inner->GetElementPointer(i);
                    // The elements belong to inner, which is freed at the end of this block, so
                    // each one is copied.
                    VText* copy = s ? new VText(*s) : nullptr;
                    if (copy) result->AppendText(copy, false);
                }
            }
        }
        delete entry;
        YieldToEngine();
    }
    // A folder that is empty or cannot be opened gives an empty array, whereas ListEntries gives
    // null when nothing matched.
    return result;
}

std::unique_ptr<LangTextArray> VFolder::ListEntries(int32_t mode, const LangLongArray* kinds) {
    std::unique_ptr<LangTextArray> result;
    char native[kNativePathSize];
    if (fBroken || !GetNativePath(native, sizeof native)) return nullptr;
    os::FolderReader reader;
    if (reader.Open(native) != 0) return nullptr;
    os::FolderEntry entry;
    while (reader.Next(entry)) {
        // Skips hidden names, and with them "." and "..".
        if (entry.name.empty() || entry.name[0] == '.') continue;
        if (entry.isFolder ? mode == kListFilesOnly : mode == kListFoldersOnly) continue;
        // fPathText ends in a separator, so the name can follow directly. Folders are listed
        // without a trailing separator.
        VText* full = new VText(fPathText);
        if (!full) continue;
        AppendNative(*full, entry.name);
        if (full->GetLength() <= fPathText.GetLength()) {  // memory ran out
            delete full;
            continue;
        }
        if (!entry.isFolder && kinds) {
            VText name;
            SetFromNative(name, entry.name.c_str());
            uint32_t type = TypeOfNameExtension(name);
            // Applies to files only. A file without a known extension has type 0 and is kept only
            // if kinds contains 0.
            if (kinds->FindValue(int32_t(type), 1, true, 0) < 0) {
                delete full;
                continue;
            }
        }
        // Made at the first match, so null can mean that nothing matched as well as that the
        // folder could not be read.
        if (!result) result = NewLangTextArray();
        if (!result) {
            delete full;
            return nullptr;
        }
        result->AppendText(full, false);
    }
    return result;
}

Handle VFolder::ToHandle() const {
    if (fBroken) return 0;
    VText full;
    GetFullPathOrText(full);
    return NewFlatPathHandle(full, true);
}

// --- the iterator

VFileIterator_Root::VFileIterator_Root(int32_t options)
    : fResolveShortcuts((options & kIterateResolveShortcuts) != 0),
      fIncludeHidden((options & kIterateHidden) != 0),
      fIncludeFolders((options & kIterateFolders) != 0),
      fIncludeFiles((options & kIterateFiles) != 0),
      fFlag32((options & kIterateFlag32) != 0) {}

VFileIterator_Root::~VFileIterator_Root() { delete fFilter; }

void VFileIterator_Root::SetFilter(VFileFilter* filter) {
    // Setting the same filter again must not free it. The iterator owns its filter, and null
    // removes it.
    if (filter == fFilter) return;
    delete fFilter;
    fFilter = filter;
}

VFileIterator::VFileIterator(const VFolder& folder, int32_t options, uint32_t type) : VFileIterator_Root(options) {
    if (type != 0) fFilter = new VFileFilter(VText(), type, 0);
    folder.GetPath(fFolderPath);
    char native[kNativePathSize];
    // For an unusable folder fNativePath stays empty, and Next then ends the walk at once.
    if (folder.HasValidPath() && !fFolderPath.IsEmpty() && folder.GetNativePath(native, sizeof native)) {
        fNativePath = native;
        if (fNativePath.back() != '/') fNativePath += '/';
    }
}

VFileIterator::~VFileIterator() = default;

VPath* VFileIterator::First() {
    // Position 0 makes Next open a new reader, so a walk can be restarted at any time, even after
    // its end.
    fPosition = 0;
    fReturned = 0;
    return Next();
}

VPath* VFileIterator::Next() {
    // 0 means not started, a positive value counts the raw entries read, and -1 means ended; after
    // the end Next gives null until First is called.
    if (fPosition < 0) return nullptr;
    os::FolderEntry raw;
    bool fetched;
    if (fPosition == 0 || !fReader) {
        fReader.reset();
        fReader.reset(new (std::nothrow) os::FolderReader);
        // A folder that cannot be opened looks the same to the caller as one without entries.
        if (!fReader || fNativePath.empty() || fReader->Open(fNativePath.c_str()) != 0) {
            fPosition = -1;
            return nullptr;
        }
        fPosition = 1;
    } else {
        ++fPosition;
    }
    fetched = fReader->Next(raw);
    while (fetched) {
        if (VPath* entry = BuildEntry(raw)) {
            ++fReturned;
            return entry;
        }
        // Rejected entries count in fPosition but not in fReturned: with ".x" and then "a", hidden
        // names excluded, returning "a" leaves 2 and 1.
        ++fPosition;
        fetched = fReader->Next(raw);
    }
    fPosition = -1;
    return nullptr;
}

// Null means skip this entry; Next then reads on. An object that is returned belongs to the
// caller.
VPath* VFileIterator::BuildEntry(const os::FolderEntry& raw) {
    if (raw.name.empty()) return nullptr;
    // Dot names are this system's hidden entries.
    if (raw.name[0] == '.' && !fIncludeHidden) return nullptr;
    VText path(fFolderPath);
    AppendNative(path, raw.name);
    fLastWasLink = false;
    fLastWasShortcutTarget = false;
    const std::string expected = fNativePath + raw.name;
    // A link to a folder does not count as a folder here: it takes the file branch below and so
    // depends on fIncludeFiles.
    if (raw.isFolder && !raw.isLink) {
        if (!fIncludeFolders) return nullptr;
        fLastWasFolder = true;
        VFolder* folder = new VFolder(path);
        if (folder && !NamesEntry(*folder, expected)) {
            delete folder;
            return nullptr;
        }
        // Plain folders return before the filter is asked, so a type filter does not hold them
        // back.
        return folder;
    }
    if (!fIncludeFiles) return nullptr;
    VFile* file = new VFile(path);
    if (!file) return nullptr;
    if (!NamesEntry(*file, expected)) {
        delete file;
        return nullptr;
    }
    VPath* entry = file;
    fLastWasFolder = false;
    fLastWasLink = raw.isLink;
    uint32_t type = 0;
    if (fResolveShortcuts && file->IsShortcut()) {
        entry = file->ResolveShortcut();
        // The link's own object is freed whether or not a target was found; from here on entry is
        // the target or null.
        delete file;
        if (!entry && raw.isFolder) {
            // A file object does not resolve a link to a folder; the
            // folder's full path is the end of its chain.
            char native[kNativePathSize], full[kNativePathSize];
            VFolder linked(path);
            if (linked.GetNativePath(native, sizeof native) && os::RealPath(native, full, sizeof full) == 0) {
                VText text;
                if (SetFromNative(text, full)) entry = new VFolder(text);
            }
        }
        // With shortcuts resolved, a link that leads nowhere is left out of the walk.
        if (!entry) return nullptr;
        // The entry is now the target, so it no longer counts as a link; code that deletes links
        // themselves must iterate without resolving.
        fLastWasLink = false;
        fLastWasShortcutTarget = true;
        fLastWasFolder = entry->IsFolder();
        if (!fLastWasFolder) type = static_cast<VFile*>(entry)->GetType();
    } else {
        type = file->GetType();
    }
    // A folder reached through a shortcut is put to the filter with type 0.
    if (fFilter && !fFilter->Accepts(type)) {
        delete entry;
        return nullptr;
    }
    return entry;
}

VFolder* CreateFolderPath(const VString& path) {
    VText text;
    text.AppendString(path);
    if (!EndsWithSeparator(text)) text.AppendUniChar(kPathSeparator);
    auto last = std::make_unique<VFolder>(text);
    char native[kNativePathSize];
    if (!last->HasValidPath() || !last->GetNativePath(native, sizeof native) || native[0] == 0) return nullptr;
    // Each prefix ending at a separator, from the top down; the root exists.
    const size_t n = std::strlen(native);
    for (size_t i = 1; i <= n; ++i) {
        // For "/a/b" the prefixes are "/a" at i = 2 and "/a/b" at i = 4, where the end of the text
        // counts as a separator.
        if (i < n && native[i] != '/') continue;
        const std::string prefix(native, i);
        struct stat info {};
        // stat follows links, so a link to a folder serves as a folder on the way down.
        if (::stat(prefix.c_str(), &info) == 0) {
            if (!S_ISDIR(info.st_mode)) return nullptr;
            continue;
        }
        const int32_t error = os::MakeFolder(prefix.c_str());
        // Another process may have made the folder since the stat; that is accepted if it really
        // is a folder.
        if (error != 0 && !(error == EEXIST && ::stat(prefix.c_str(), &info) == 0 && S_ISDIR(info.st_mode)))
            return nullptr;
    }
    // The folders were made without going through last, so any state it holds is dropped before it
    // is asked again.
    last->Invalidate();
    return last->Resolve() ? last.release() : nullptr;
}
