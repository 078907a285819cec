// Resource files of the toolbox layer: each operation is a short sequence of
// the layer's resource-manager calls inside a bracket that makes this file
// current and restores the previous one on every path.
#include "toolbox/resources/VMacResFile.h"

#include <string_view>

#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"
#include "toolbox/files/VPath.h"
#include "toolbox/resources/ResourceConversion.h"
#include "toolbox/strings/VString.h"
#include "toolbox/strings/VUniString.h"
#include "toolbox/system/memory/VMemoryMgr.h"
#include "toolbox/values/LangArrays.h"

namespace {

// Makes a file current for a scope.
class CurrentFile {
public:
    // The member initializer runs before the body, so the former current file is read before
    // UseResFile replaces it. Nested brackets unwind in reverse order, each restoring what it
    // found.
    explicit CurrentFile(int16_t reference) : fSaved(mac::CurResFile()) { mac::UseResFile(reference); }
    ~CurrentFile() { mac::UseResFile(fSaved); }
    CurrentFile(const CurrentFile&) = delete;
    CurrentFile& operator=(const CurrentFile&) = delete;

private:
    int16_t fSaved;
};

// Lookups that need no data answer empty handles while this lives.
class LoadingOff {
public:
    // Saves the former setting instead of assuming that loading was on, so a nested use leaves
    // loading off until the outermost one ends.
    LoadingOff() : fWas(mac::ResourceLoading()) { mac::SetResourceLoading(false); }
    ~LoadingOff() { mac::SetResourceLoading(fWas); }
    LoadingOff(const LoadingOff&) = delete;
    LoadingOff& operator=(const LoadingOff&) = delete;

private:
    bool fWas;
};

// The array reference fixes the buffer at 256 bytes, a length byte and up to 255 characters. The
// length is zeroed first, so a null name gives an empty string.
void ToMacPString(const VString* name, uint8_t (&pascal)[256]) {
    pascal[0] = 0;
    if (name) name->ToPString(pascal, 255, kCharSetMac);
}

// The lookups answer the resource's own handle, never a duplicate, so the flag is always set to
// false. They call this before any early return, so the caller's variable is set on failure too.
void SetIsCopy(bool* isCopy) {
    if (isCopy) *isCopy = false;
}

int16_t IdOf(Handle h) {
    // Preset so that the answer is kNoResID should GetResourceInfo store no id.
    int16_t id = kNoResID;
    mac::ResType type = 0;
    uint8_t name[256];
    mac::GetResourceInfo(h, &id, &type, name);
    return id;
}

}  // namespace

VMacResFile::VMacResFile(int16_t reference) : fRefNum(reference) {}

VMacResFile::VMacResFile(const VPath& path, bool create) {
    VText text;
    path.GetFullPath(text);
    OpenByPath(text, create);
}

VMacResFile::VMacResFile(const VString& path, bool create) { OpenByPath(path, create); }

VMacResFile::~VMacResFile() { CloseStore(); }

// The string cache is dropped before the open test, so it goes even when the reference was closed
// elsewhere. Changes are flushed for borrowed files too, but only an owned file is closed. fRefNum
// keeps its old value, so a caller that goes on using the object must assign a new one, as
// OpenByPath and SetFileRef do.
void VMacResFile::CloseStore() {
    ResetStringCache();
    if (!IsOpen()) return;
    Update();
    if (fOwnsFile) mac::CloseResourceFile(fRefNum);
}

// Replaces a short extension with ".RSR", or appends ".RSR" when there is none. out receives the
// name even when the answer is false, so the caller must test the answer before using it.
bool VMacResFile::ResourcePathOf(const VString& path, VString& out) {
    VStr<259> name;
    name.CopyFrom(path);
    // Tests the given path and not the copy, whose capacity of 259 could already have shortened
    // it.
    const bool cut = path.GetLength() > 255;
    if (cut) name.SetLength(255);
    const int32_t n = name.GetLength();
    // Positions count from 1, and only the last four characters are examined, so an extension of
    // at most three characters is found. "Plugin.dll" becomes "Plugin.RSR", but "page.html"
    // becomes "page.html.RSR". Stopping at a separator keeps a dot in a folder name from being
    // taken: "/a.b/c" becomes "/a.b/c.RSR".
    for (int32_t pos = n; pos >= 1 && pos >= n - 3; --pos) {
        const uint16_t c = name.GetUniCharAt(pos);
        // Stored paths may still hold the other separator.
        if (c == u'/' || c == u'\\') break;
        if (c == u'.') {
            name.SetLength(pos - 1);
            break;
        }
    }
    // 251 characters plus the four of ".RSR" make 255, the longest name accepted. A 255-character
    // path ending in ".dll" still fits, since its extension has gone by now.
    const bool appended = name.GetLength() <= 251;
    if (appended) name.AppendCString(".RSR", kCharSetMac);
    out.CopyFrom(name);
    return appended && !cut;
}

void VMacResFile::OpenByPath(const VString& path, bool create) {
    CloseStore();
    // The object is put into the closed state first, so each early or failed way out leaves it
    // closed and not holding the old reference.
    fRefNum = mac::kNoResFile;
    fOwnsFile = 1;
    // Read after CloseStore, because closing a file can change which one is current. Opening can
    // change it too, so both ways out restore this value.
    const int16_t saved = mac::CurResFile();
    VStr<259> name;
    // A path cut at 255 characters names some other file, and one left
    // without ".RSR" names the data file itself: neither is opened, so no
    // update can ever rewrite a file that is not a resource file.
    if (!ResourcePathOf(path, name)) {
        mac::UseResFile(saved);
        return;
    }
    // A UTF-16 unit needs at most three bytes in UTF-8 (a surrogate pair takes four for two
    // units), so 259 units fit in 777 bytes, with one to spare.
    char utf8[259 * 3 + 1];
    const int32_t bytes = name.ToBlock(utf8, 0, int32_t(sizeof utf8), kCharSetUTF8);
    // A result of 0 or less gives an empty view, which skips the opening and leaves fRefNum at
    // kNoResFile.
    const std::string_view osPath(utf8, size_t(bytes > 0 ? bytes : 0));
    if (!osPath.empty()) {
        // Opening is tried before creating, so an existing file that opens is never created anew.
        // A failed creation shows in the second open, which then answers kNoResFile.
        int16_t reference = mac::OpenResourceFile(osPath);
        if (reference == mac::kNoResFile && create) {
            mac::CreateResourceFile(osPath);
            reference = mac::OpenResourceFile(osPath);
        }
        // The converter is installed before the reference is stored in fRefNum, so no lookup
        // through this object can come before it.
        if (reference != mac::kNoResFile) mac::SetResourceFileConverter(reference, ConvertResourceData);
        fRefNum = reference;
    }
    mac::UseResFile(saved);
}

// Passing the reference already held changes nothing, ownership included. Any other value closes
// the old store first, and the new file is only borrowed: CloseStore will flush it but leave it
// open.
void VMacResFile::SetFileRef(int16_t reference) {
    if (reference == fRefNum) return;
    CloseStore();
    fRefNum = reference;
    fOwnsFile = 0;
}

int16_t VMacResFile::AddData(uint32_t type, int16_t id, const VString* name, const void* data, uint32_t size) {
    // A file that is not open adds nothing; that is a failure, not id 0.
    if (!IsOpen()) return kNoResID;
    // Handle sizes are signed 32-bit values, so a larger size would turn negative in the
    // conversion below.
    if (size > uint32_t(INT32_MAX)) return kNoResID;
    ResetStringCache();
    CurrentFile current(fRefNum);
    // kNoResID as the argument asks for a free id. With fSearchAll set the id is unused in all the
    // files searched, so the new resource neither hides nor is hidden by one elsewhere.
    if (id == kNoResID) {
        id = fSearchAll ? mac::UniqueIDInAllFiles(type) : mac::UniqueIDInCurrentFile(type);
        if (id == kNoResID) return kNoResID;
    }
    // The copy is made before an old resource of the id goes, so a failed
    // allocation loses nothing and data may even be the old resource's own.
    Handle block = mac::NewHandle(int32_t(size));
    if (!block) return kNoResID;
    if (data && size) mac::BlockMove(data, mac::HandleData(block), int32_t(size));
    Handle old;
    {
        // The old resource is only removed, so its data need not be read from disk. The inner
        // scope turns loading back to its former state at once.
        LoadingOff off;
        // Only this file's resource is replaced, whatever the search flag.
        old = mac::GetResourceFromCurrentFile(type, id);
    }
    if (old) {
        // The old resource has to leave the file before the new one takes its id. If it cannot be
        // removed, it stays in place and only the new block is freed.
        mac::RemoveResourceFromFile(old);
        if (mac::ResError() != 0) {
            mac::DisposeHandle(block);
            return kNoResID;
        }
        mac::DisposeHandle(old);
    }
    uint8_t pascal[256];
    ToMacPString(name, pascal);
    // After a successful add the block belongs to the resource file and must not be disposed of
    // here; only a failed add leaves it to this method.
    mac::AddResourceToFile(block, type, id, pascal);
    if (mac::ResError() != 0) {
        mac::DisposeHandle(block);
        return kNoResID;
    }
    return id;
}

// On success the handle is disposed of, so the caller must not use h again. On failure h stays
// valid and still belongs to its file.
bool VMacResFile::Remove(ResHandle h) {
    if (!IsOpen() || !h) return false;
    ResetStringCache();
    mac::RemoveResourceFromFile(h);
    if (mac::ResError() != 0) return false;
    // The layer leaves the handle to whoever removed the resource.
    mac::DisposeHandle(h);
    return true;
}

bool VMacResFile::RemoveByID(uint32_t type, int16_t id) {
    if (!IsOpen()) return false;
    ResetStringCache();
    CurrentFile current(fRefNum);
    Handle h;
    {
        LoadingOff off;
        // Removing reaches only this file, whatever the search flag.
        h = mac::GetResourceFromCurrentFile(type, id);
    }
    if (!h) return false;
    mac::RemoveResourceFromFile(h);
    if (mac::ResError() != 0) return false;
    mac::DisposeHandle(h);
    return true;
}

bool VMacResFile::RemoveByName(uint32_t type, const VString& name) {
    const int16_t id = GetIDByName(type, name);
    return id != kNoResID && RemoveByID(type, id);
}

// Looks the name up as an id and then fetches by that id, so the name search itself loads no data.
ResHandle VMacResFile::GetByCName(uint32_t type, const char* name, bool* isCopy) {
    SetIsCopy(isCopy);
    const int16_t id = GetIDByCName(type, name);
    return id == kNoResID ? kNoResHandle : GetByID(type, id, isCopy);
}

ResHandle VMacResFile::GetByPName(uint32_t type, const uint8_t* name, bool* isCopy) {
    SetIsCopy(isCopy);
    const int16_t id = GetIDByPName(type, name);
    return id == kNoResID ? kNoResHandle : GetByID(type, id, isCopy);
}

ResHandle VMacResFile::GetByText(uint32_t type, const VString& text, bool* isCopy) {
    SetIsCopy(isCopy);
    // Text counts as an id only if writing the parsed number back gives the same text. "128" is
    // fetched as id 128; "0128" comes back as "128", differs, and is looked up as a name. "70000"
    // is outside the 16-bit range, so it is treated as a name too.
    const int32_t number = text.GetLong(-1);
    VStr<32> numberText;
    numberText.FromLong(number, -1);
    int16_t id;
    if (number >= INT16_MIN && number <= INT16_MAX && numberText.CompareStrings(text, false) == 0)
        id = int16_t(number);
    else
        id = GetIDByName(type, text);
    return id == kNoResID ? kNoResHandle : GetByID(type, id, isCopy);
}

ResHandle VMacResFile::GetByID(uint32_t type, int16_t id, bool* isCopy) {
    SetIsCopy(isCopy);
    if (!IsOpen()) return kNoResHandle;
    CurrentFile current(fRefNum);
    // Pictures go through the layer's own picture call, which is used whatever fSearchAll says.
    if (type == kResTypePicture) return mac::GetPicture(id);
    return fSearchAll ? mac::GetResource(type, id) : mac::GetResourceFromCurrentFile(type, id);
}

int16_t VMacResFile::GetID(ResHandle h) {
    if (!IsOpen() || !h) return kNoResID;
    CurrentFile current(fRefNum);
    return IdOf(h);
}

// index counts from 1, as the loops in GetNames and GetIDs do. Loading is off during the lookup
// because only the id is wanted; GetAt is the variant that leaves loading as it was.
int16_t VMacResFile::GetIDAt(uint32_t type, int16_t index) {
    if (!IsOpen()) return kNoResID;
    CurrentFile current(fRefNum);
    Handle h;
    {
        LoadingOff off;
        h = fSearchAll ? mac::GetIndexedResourceFromAllFiles(type, index)
                       : mac::GetIndexedResourceFromCurrentFile(type, index);
    }
    return h ? IdOf(h) : kNoResID;
}

// All the name lookups end here. GetIDByCName turns its text into a VString, GetIDByName turns
// that into a Mac Roman Pascal string, and this method alone applies the search flag.
int16_t VMacResFile::GetIDByPName(uint32_t type, const uint8_t* name) {
    if (!IsOpen() || !name) return kNoResID;
    CurrentFile current(fRefNum);
    LoadingOff off;
    Handle h = fSearchAll ? mac::GetNamedResource(type, name) : mac::GetNamedResourceFromCurrentFile(type, name);
    return h ? IdOf(h) : kNoResID;
}

int16_t VMacResFile::GetIDByCName(uint32_t type, const char* name) {
    VStr<255> text;
    // A null name is not refused: text stays empty, and the search goes on with an empty name.
    if (name) text.FromCString(name, kCharSetAnsi);
    return GetIDByName(type, text);
}

int16_t VMacResFile::GetIDByName(uint32_t type, const VString& name) {
    uint8_t pascal[256];
    ToMacPString(&name, pascal);
    return GetIDByPName(type, pascal);
}

// Null means that the file is not open or the array could not be made; an open file without
// resources gives an array of count 0.
std::unique_ptr<LangLongArray> VMacResFile::GetTypes() {
    if (!IsOpen()) return nullptr;
    CurrentFile current(fRefNum);
    const int16_t n = fSearchAll ? mac::CountTypesInAllFiles() : mac::CountTypesInCurrentFile();
    std::unique_ptr<LangLongArray> types = NewLangLongArray();
    if (!types) return nullptr;
    types->SetCount(n > 0 ? n : 0);
    for (int16_t i = n; i >= 1; --i) {
        mac::ResType type = 0;
        if (fSearchAll)
            mac::GetIndexedTypeFromAllFiles(&type, i);
        else
            mac::GetIndexedTypeFromCurrentFile(&type, i);
        // The four-character code is stored as a signed 32-bit value, so a caller has to convert
        // it back to unsigned before comparing it with a type.
        types->FromLong(int32_t(type), i);
    }
    return types;
}

// Unlike AddData, this looks at all files whatever fSearchAll says. It answers 0, not kNoResID,
// when the file is not open.
int16_t VMacResFile::GetUniqueID(uint32_t type) {
    if (!IsOpen()) return 0;
    CurrentFile current(fRefNum);
    return mac::UniqueIDInAllFiles(type);
}

std::unique_ptr<LangTextArray> VMacResFile::GetNames(uint32_t type) {
    if (!IsOpen()) return nullptr;
    std::unique_ptr<LangTextArray> names = NewLangTextArray();
    if (!names) return nullptr;
    CurrentFile current(fRefNum);
    LoadingOff off;
    const int16_t n = fSearchAll ? mac::CountResourcesInAllFiles(type) : mac::CountResourcesInCurrentFile(type);
    names->SetCount(n > 0 ? n : 0);
    for (int16_t i = 1; i <= n; ++i) {
        Handle h =
            fSearchAll ? mac::GetIndexedResourceFromAllFiles(type, i) : mac::GetIndexedResourceFromCurrentFile(type, i);
        uint8_t name[256];
        // A missing handle leaves this empty name in its slot instead of dropping it. Slot i
        // therefore matches slot i of GetIDs for the same type, as long as the resources and the
        // search flag do not change in between.
        name[0] = 0;
        if (h) {
            int16_t id;
            mac::ResType t;
            mac::GetResourceInfo(h, &id, &t, name);
        }
        auto* s = new VStr<255>;
        if (!s) continue;
        s->FromPStringInCharSet(name, kCharSetMac);
        names->SetElementObject(s, i);
    }
    return names;
}

std::unique_ptr<LangWordArray> VMacResFile::GetIDs(uint32_t type) {
    if (!IsOpen()) return nullptr;
    std::unique_ptr<LangWordArray> ids = NewLangWordArray();
    if (!ids) return nullptr;
    CurrentFile current(fRefNum);
    LoadingOff off;
    const int16_t n = fSearchAll ? mac::CountResourcesInAllFiles(type) : mac::CountResourcesInCurrentFile(type);
    ids->SetCount(n > 0 ? n : 0);
    for (int16_t i = 1; i <= n; ++i) {
        Handle h =
            fSearchAll ? mac::GetIndexedResourceFromAllFiles(type, i) : mac::GetIndexedResourceFromCurrentFile(type, i);
        // kNoResID fills the slot of a resource that could not be had, so later ids keep their
        // places.
        ids->FromWord(h ? IdOf(h) : kNoResID, i);
    }
    return ids;
}

void VMacResFile::ReleaseByID(uint32_t type, int16_t id) {
    if (!IsOpen()) return;
    CurrentFile current(fRefNum);
    // A resource that is not in memory should not be read from disk just to be released.
    LoadingOff off;
    Handle h = fSearchAll ? mac::GetResource(type, id) : mac::GetResourceFromCurrentFile(type, id);
    if (!h) return;
    // Changed data stays until it is written, as Release keeps it.
    if (mac::GetResourceAttributes(h) & mac::resChanged) return;
    // The cache is told while the handle is still valid; after the release the handle must not be
    // used.
    ResetStringCacheFor(h);
    mac::ReleaseResource(h);
}

void VMacResFile::Release(ResHandle h) {
    if (!h) return;
    // Releasing would throw away changes not yet written, so a changed resource stays in memory
    // until Save or Update has written it. The caller gets no sign that nothing was released.
    if (mac::GetResourceAttributes(h) & mac::resChanged) return;
    ResetStringCacheFor(h);
    mac::ReleaseResource(h);
}

// ResError is read right after the flush, before another resource call can replace it. A result of
// 0 means success.
int16_t VMacResFile::Update() {
    if (!IsOpen()) return kResFileNotOpen;
    mac::FlushResourceFile(fRefNum);
    return mac::ResError();
}

ResHandle VMacResFile::GetAt(uint32_t type, int16_t index, bool* isCopy) {
    SetIsCopy(isCopy);
    if (!IsOpen()) return kNoResHandle;
    CurrentFile current(fRefNum);
    return fSearchAll ? mac::GetIndexedResourceFromAllFiles(type, index)
                      : mac::GetIndexedResourceFromCurrentFile(type, index);
}

// Names are read back in the character set they were written in.
void VMacResFile::GetNameByID(VString& out, uint32_t type, int16_t id) {
    // Cleared first, so a closed file or an unknown id answers an empty name and not the caller's
    // old text.
    out.Clear();
    if (!IsOpen()) return;
    CurrentFile current(fRefNum);
    LoadingOff off;
    Handle h = fSearchAll ? mac::GetResource(type, id) : mac::GetResourceFromCurrentFile(type, id);
    if (!h) return;
    uint8_t name[256];
    name[0] = 0;
    int16_t ignoredId;
    mac::ResType ignoredType;
    mac::GetResourceInfo(h, &ignoredId, &ignoredType, name);
    out.FromPStringInCharSet(name, kCharSetMac);
}

void VMacResFile::GetName(VString& out, ResHandle h) {
    out.Clear();
    if (!IsOpen() || !h) return;
    CurrentFile current(fRefNum);
    uint8_t name[256];
    name[0] = 0;
    int16_t ignoredId;
    mac::ResType ignoredType;
    mac::GetResourceInfo(h, &ignoredId, &ignoredType, name);
    out.FromPStringInCharSet(name, kCharSetMac);
}

bool VMacResFile::IsOpen() const {
    // A reference closed elsewhere would let the bracket leave another file
    // current, and lookups would answer that file's resources.
    return fRefNum != mac::kNoResFile && !mac::ResourceFilePath(fRefNum).empty();
}

int32_t VMacResFile::Count(uint32_t type) {
    if (!IsOpen()) return 0;
    CurrentFile current(fRefNum);
    return fSearchAll ? mac::CountResourcesInAllFiles(type) : mac::CountResourcesInCurrentFile(type);
}

void* VMacResFile::Lock(ResHandle h) {
    if (!h || !mac::IsValidHandle(h)) return nullptr;
    // An empty handle stands for a resource whose data is not in memory, for instance one looked
    // up with loading off. It is loaded on demand, and the second test catches a load that failed.
    if (mac::IsEmptyHandle(h)) mac::LoadResourceData(h);
    if (mac::IsEmptyHandle(h)) return nullptr;
    // The block has to be locked before its address is taken, because an unlocked block may move.
    // The pointer holds only until Unlock.
    mac::HLock(h);
    return mac::HandleData(h);
}

void VMacResFile::Unlock(ResHandle h) {
    if (h) mac::HUnlock(h);
}

// Measures the block in memory; GetSizeByID answers the size on disk without loading the data. A
// negative result is turned into 0.
uint32_t VMacResFile::GetSize(ResHandle h) {
    if (!h) return 0;
    const int32_t size = mac::GetHandleSize(h);
    return size > 0 ? uint32_t(size) : 0;
}

bool VMacResFile::SetSize(ResHandle h, uint32_t size) {
    if (!IsOpen() || !h || size > uint32_t(INT32_MAX)) return false;
    ResetStringCache();
    {
        CurrentFile current(fRefNum);
        mac::SetHandleSize(h, int32_t(size));
        // The mark makes Release and ReleaseByID keep the resized data and lets the next Update
        // write it.
        mac::MarkResourceChanged(h);
    }
    // Success is judged by the size the block has now, so a resize that failed to grow it answers
    // false.
    return GetSize(h) >= size;
}

Handle VMacResFile::Detach(ResHandle h) {
    if (!IsOpen() || !h) return 0;
    // Done while h still belongs to the file, before DetachResource cuts that link.
    ResetStringCacheFor(h);
    CurrentFile current(fRefNum);
    mac::DetachResource(h);
    if (mac::ResError() != 0) return 0;
    // Once detached, the block is no longer a resource, so it is handed to the memory manager. The
    // caller must go on with the handle answered here, not with h.
    return DefaultMemoryMgr()->ImportHandle(h, true);
}

void VMacResFile::Save(ResHandle h) {
    if (!IsOpen() || !h) return;
    ResetStringCache();
    CurrentFile current(fRefNum);
    mac::MarkResourceChanged(h);
    // Writes this one resource at once, while Update flushes the whole file. Nothing is written if
    // the resource could not be marked as changed, and the caller is not told.
    if (mac::ResError() == 0) mac::WriteResourceData(h);
}

uint32_t VMacResFile::GetSizeByID(uint32_t type, int16_t id) {
    if (!IsOpen()) return 0;
    CurrentFile current(fRefNum);
    LoadingOff off;
    Handle h = fSearchAll ? mac::GetResource(type, id) : mac::GetResourceFromCurrentFile(type, id);
    if (!h) return 0;
    // The size is taken from the file because loading is off and the handle may be empty. For a
    // resource changed in memory it can differ from GetSize.
    const int32_t size = mac::GetResourceSizeOnDisk(h);
    return size > 0 ? uint32_t(size) : 0;
}

bool VMacResFile::RemoveType(uint32_t type) {
    if (!IsOpen()) return false;
    ResetStringCache();
    CurrentFile current(fRefNum);
    LoadingOff off;
    // Only this file's resources are removed, whatever the search flag; the
    // count bounds the loop should a removal leave its resource in place.
    const int32_t count = mac::CountResourcesInCurrentFile(type);
    for (int32_t i = 0; i < count; ++i) {
        // Index 1 is asked for each time because the remaining resources move down after a
        // removal. With three resources, a rising index would skip the second and find nothing at
        // 3.
        Handle h = mac::GetIndexedResourceFromCurrentFile(type, 1);
        if (!h) break;
        mac::RemoveResourceFromFile(h);
        // Stops at the first failure; the resources already removed stay removed. A type without
        // resources answers true.
        if (mac::ResError() != 0) return false;
        mac::DisposeHandle(h);
    }
    return true;
}

void VMacResFile::SetName(uint32_t type, int16_t id, const VString& name) {
    if (!IsOpen()) return;
    ResetStringCache();
    CurrentFile current(fRefNum);
    LoadingOff off;
    Handle h = mac::GetResource(type, id);
    if (!h) return;
    uint8_t pascal[256];
    ToMacPString(&name, pascal);
    // The same id is passed back, so only the name changes.
    mac::SetResourceInfo(h, id, pascal);
}

bool VMacResFile::Exists(uint32_t type, int16_t id) {
    if (!IsOpen()) return false;
    CurrentFile current(fRefNum);
    // Existence shows in the handle alone: with loading off, a resource that is not in memory
    // answers an empty but nonzero handle, and no data is read.
    LoadingOff off;
    return (fSearchAll ? mac::GetResource(type, id) : mac::GetResourceFromCurrentFile(type, id)) != 0;
}

// For a stretch that spans several calls, where the scoped bracket cannot be used. The former file
// goes on a stack, so uses may nest, but each BeginUse needs its own EndUse, in reverse order.
void VMacResFile::BeginUse() {
    fPrevious.Push(mac::CurResFile());
    mac::UseResFile(fRefNum);
}

void VMacResFile::EndUse() {
    // An EndUse without a matching BeginUse does nothing.
    if (fPrevious.GetCount() == 0) return;
    const int16_t previous = fPrevious.Pop();
    // If no file was current at BeginUse, the entry is still taken off the stack, but the current
    // file is left as it is.
    if (previous != mac::kNoResFile) mac::UseResFile(previous);
}

// Matches ToMacPString and the name readers, which use the same character set for each resource
// name.
int32_t VMacResFile::GetCharSet() const { return kCharSetMac; }
