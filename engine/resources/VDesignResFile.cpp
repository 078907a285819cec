// The structure file's requests: each operation builds a fresh block with
// the file's reference in the table field and sends one request, negated as
// every request of the engine object layer is.
#include "engine/resources/VDesignResFile.h"

#include <algorithm>
#include <cstring>

#include "engine/objects/EngineBinding.h"
#include "engine/objects/EngineBlock.h"
#include "platform/toolbox/HandleLock.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"
#include "toolbox/strings/VString.h"
#include "toolbox/strings/VUniString.h"
#include "toolbox/values/LangArrays.h"

namespace {

// Turns resource operations into request blocks: a method fills a fresh EngineFrame, Send adds the
// file's reference, and the answer is read from fields of the same block. The constructors obtain
// the two references; without the engine one, methods that need the file return before sending.
// fLoadedHandles keeps the handles loaded for callers that passed isCopy: Release and ReleaseByID
// unlock those, while Remove and Detach just drop them from the list. fUsedFiles stacks the files
// that were current before each BeginUse, so EndUse has to be called in matching number. Listings
// arrive as handles that are unpacked into arrays and disposed here.
constexpr int16_t kRequestCreateResource = -310;
constexpr int16_t kRequestRemoveResource = -311;
constexpr int16_t kRequestGetResource = -312;
constexpr int16_t kRequestGetOwnResource = -313;
constexpr int16_t kRequestReleaseResource = -314;
constexpr int16_t kRequestDetachResource = -315;
constexpr int16_t kRequestWriteResource = -316;
constexpr int16_t kRequestCountResources = -317;
constexpr int16_t kRequestGetResourceInfo = -318;
constexpr int16_t kRequestSetResourceName = -319;
constexpr int16_t kRequestLockResourceHandle = -322;
constexpr int16_t kRequestCurrentFileOnly = -323;
constexpr int16_t kRequestIdList = -324;
constexpr int16_t kRequestNameList = -325;
constexpr int16_t kRequestTypeList = -326;
constexpr int16_t kRequestOpenResFile = -342;
constexpr int16_t kRequestCloseResFile = -343;
constexpr int16_t kRequestCreateResFile = -346;
constexpr int16_t kRequestDatabaseResFile = -347;
constexpr int16_t kRequestUpdateResFile = -348;
constexpr int16_t kRequestUseResFile = -384;
constexpr int16_t kRequestUniqueId = -392;
constexpr int16_t kRequestTimeStamp = -417;
constexpr int16_t kRequestUnlockResource = -439;

// Names go to the block as Pascal strings: at most 80 characters where the
// request takes a short name, 255 elsewhere.
constexpr int32_t kShortName = 80;
constexpr int32_t kLongName = 255;
constexpr int32_t kListedNameBytes = 32;

// Zero and negative answers all become kNoDesignFile, so one comparison tells whether there is a
// file: 5 stays 5, while 0 and -7 both give 0xFFFF.
uint16_t AsReference(int16_t answer) { return answer <= 0 ? kNoDesignFile : uint16_t(answer); }

// maxLength may be at most 255, since the buffer holds the length byte and 255 characters.
void PutName(EngineBlock& b, const VString& name, int32_t maxLength) {
    uint8_t pascal[256] = {};
    name.ToPString(pascal, maxLength, kCharSetMac);
    // The length byte and the characters it counts are copied, nothing after them: "Main" copies 5
    // bytes.
    std::memcpy(b.name, pascal, size_t(pascal[0]) + 1);
}

// Takes a name that is already a Pascal string in the block's character set. A null name counts as
// empty, and a longer one is cut: 100 characters with a limit of 80 give length 80.
void PutPName(EngineBlock& b, const uint8_t* name, int32_t maxLength) {
    const uint8_t length = uint8_t(std::min<int32_t>(name ? name[0] : 0, maxLength));
    b.name[0] = length;
    if (length) std::memcpy(b.name + 1, name + 1, length);
}

// A path travels by registry id of its bytes for the span of the request.
struct PathForBlock {
    // The registry takes a non-const pointer, hence the cast. The object has to outlive the Send
    // that carries its id, because the id is what the engine uses to find the path.
    explicit PathForBlock(const char* path) : id(const_cast<char*>(path)) {}
    ScopedPointerId<char> id;
};

}  // namespace

// --- life

VDesignResFile::VDesignResFile() {
    // On an error both references keep their 0xFFFF defaults. fOwned stays false either way, which
    // is what keeps the destructor from closing the shared structure file.
    EngineFrame frame;
    Send(kRequestDatabaseResFile, frame.block);
    if (frame.block.error == 0) TakeReferences(frame.block);
}

VDesignResFile::VDesignResFile(const char* path) {
    if (!path) return;
    EngineFrame frame;
    PathForBlock p(path);
    // p is a local of the constructor, so the id stays registered until after the request has
    // returned.
    frame.block.handle = p.id.Id();
    Send(kRequestOpenResFile, frame.block);
    // Whether the file opened is judged from the references alone: 0 or less becomes
    // kNoDesignFile, and the later methods and the destructor test for that.
    TakeReferences(frame.block);
    fOwned = true;
}

VDesignResFile::VDesignResFile(const char* path, uint32_t fileType, uint32_t creator) {
    if (!path) return;
    EngineFrame frame;
    PathForBlock p(path);
    frame.block.handle = p.id.Id();
    // The two codes travel in signed fields; the casts keep their 32 bits unchanged.
    frame.block.param1 = int32_t(fileType);
    frame.block.param2 = int32_t(creator);
    frame.block.manyToOne = 1;
    Send(kRequestCreateResFile, frame.block);
    TakeReferences(frame.block);
    fOwned = true;
}

// The two references are tested separately, as either may be missing without the other. The
// engine's file is closed first, then the toolbox file under it.
VDesignResFile::~VDesignResFile() {
    if (fOwned) {
        if (HasFile()) {
            // Closed with its changes written, so nothing added is lost.
            EngineFrame frame;
            frame.block.tableNumber = int16_t(fFileRef);
            frame.block.param1 = 1;
            Send(kRequestCloseResFile, frame.block);
        }
        if (fToolboxRef != kNoDesignFile) mac::CloseResourceFile(int16_t(fToolboxRef));
    }
}

// An open answers with two references in the block: the engine's in the table field and the
// toolbox's in the field number.
void VDesignResFile::TakeReferences(const EngineBlock& b) {
    fFileRef = AsReference(b.tableNumber);
    fToolboxRef = AsReference(b.fieldNumber);
}

// Four requests are exempt from the stamp. Three of them obtain the file, so there is no reference
// to give yet. kRequestUseResFile names the file to make current, which in EndUse is a different
// one; stamping it would make this file current again instead of the previous one. Answers, the
// error included, come back in b.
void VDesignResFile::Send(int16_t request, EngineBlock& b) const {
    if (request != kRequestDatabaseResFile && request != kRequestOpenResFile && request != kRequestCreateResFile &&
        request != kRequestUseResFile)
        b.tableNumber = int16_t(fFileRef);
    SendEngineRequest(request, b);
}

// --- adding and removing

int16_t VDesignResFile::AddData(uint32_t type, int16_t id, const VString* name, const void* data, uint32_t size) {
    // The bytes go into a new handle that the file takes over when the request succeeds. Answers
    // the resource's id, or kNoResID when nothing was added. `data` must hold `size` bytes and may
    // be null when size is 0.
    ResetStringCache();
    // Handle sizes are signed 32-bit numbers, so a larger size would turn negative in the cast
    // below.
    if (!HasFile() || size > uint32_t(INT32_MAX)) return kNoResID;
    Handle h = mac::NewHandle(int32_t(size));
    if (!h) return kNoResID;
    if (size) std::memcpy(mac::HandleData(h), data, size);
    EngineFrame frame;
    EngineBlock& b = frame.block;
    b.param1 = int32_t(type);
    b.param2 = id;
    // With kNoResID as the id the flag is set, and the id is then read from param2 after the
    // request, which is why the answer is param2 and not the argument.
    b.manyToOne = id == kNoResID ? 1 : 0;
    if (name) PutName(b, *name, kShortName);
    b.handle = h;
    Send(kRequestCreateResource, b);
    if (b.error == 0) return int16_t(b.param2);
    // Added but not named: the file owns the handle now, and the resource
    // stays under its id rather than being freed behind the file's back.
    EngineFrame owner;
    owner.block.handle = h;
    Send(kRequestGetResourceInfo, owner.block);
    if (owner.block.error == 0) return int16_t(b.param2);
    // The engine does not know the handle as a resource, so it is still ours and would leak if it
    // were not disposed.
    if (mac::IsValidHandle(h)) mac::DisposeHandle(h);
    return kNoResID;
}

// On success h is gone and must not be used again; on failure it is left undisposed.
bool VDesignResFile::Remove(ResHandle h) {
    ResetStringCache();
    if (!HasFile() || !h) return false;
    // Dropped before the handle is disposed, so that the list cannot hold a dead handle whose
    // value might later match a new one.
    ForgetLoadedHandle(h);
    EngineFrame frame;
    frame.block.handle = h;
    Send(kRequestRemoveResource, frame.block);
    if (frame.block.error != 0) return false;
    // The engine leaves the handle to whoever removed the resource.
    if (mac::IsValidHandle(h)) mac::DisposeHandle(h);
    return true;
}

// By type and id through the resource's handle, so that its data is freed
// with it; only this file's resource is removed.
bool VDesignResFile::RemoveByID(uint32_t type, int16_t id) {
    ResetStringCache();
    if (!HasFile()) return false;
    // With a null isCopy the handle is not put in the loaded list, as it is about to be removed
    // anyway.
    const ResHandle h = GetOwnResource(type, id, nullptr);
    return h != kNoResHandle && Remove(h);
}

// The name is turned into an id first, and a resource with that id must then be in this file
// itself, or the answer is false.
bool VDesignResFile::RemoveByName(uint32_t type, const VString& name) {
    const int16_t id = GetIDByName(type, name);
    return id != kNoResID && RemoveByID(type, id);
}

// Works from a list of ids taken before the first removal, so removing does not shift what is
// still to be visited. No list counts as success, as there is nothing to remove. It stops at the
// first id that cannot be removed; those before it stay removed.
bool VDesignResFile::RemoveType(uint32_t type) {
    std::unique_ptr<LangWordArray> ids = GetIDs(type);
    if (!ids) return true;
    for (int32_t i = 1; i <= ids->GetCount(); ++i)
        if (!RemoveByID(type, ids->GetWord(i))) return false;
    return true;
}

// --- getting

bool VDesignResFile::ForgetLoadedHandle(Handle h) {
    // The answer tells the caller whether this object loaded the handle and so owes an unlock. One
    // erase is enough, because GetResourceFrom never enters a handle twice.
    auto it = std::find(fLoadedHandles.begin(), fLoadedHandles.end(), h);
    if (it == fLoadedHandles.end()) return false;
    fLoadedHandles.erase(it);
    return true;
}

// Shared by the chain lookup and the lookup in this file alone; the request code is the
// difference. A handle goes into the loaded list just when the caller passed isCopy and the engine
// reports that it was not loaded before.
ResHandle VDesignResFile::GetResourceFrom(int16_t request, uint32_t type, int16_t id, bool* isCopy) {
    // The structure's resources are the file's own handles, never copies.
    if (isCopy) *isCopy = false;
    if (!HasFile()) return kNoResHandle;
    EngineFrame frame;
    EngineBlock& b = frame.block;
    b.param1 = int32_t(type);
    b.param2 = id;
    // The flag works both ways: set, it asks for the loaded state; after the request, non-zero
    // means the resource was in memory already.
    b.manyToOne = isCopy ? 1 : 0;
    Send(request, b);
    const Handle h = b.handle;  // by value: the block's fields are not aligned
    if (b.error != 0 || !h) return kNoResHandle;
    // Loaded by this request: kept so that releasing it lets it go again.
    const bool wasLoaded = b.manyToOne != 0;
    // A second get of the same handle adds no second entry, so a single Release settles it however
    // often it was fetched.
    if (isCopy && !wasLoaded && std::find(fLoadedHandles.begin(), fLoadedHandles.end(), h) == fLoadedHandles.end())
        fLoadedHandles.push_back(h);
    return h;
}

ResHandle VDesignResFile::GetByID(uint32_t type, int16_t id, bool* isCopy) {
    return GetResourceFrom(kRequestGetResource, type, id, isCopy);
}

ResHandle VDesignResFile::GetOwnResource(uint32_t type, int16_t id, bool* isCopy) {
    return GetResourceFrom(kRequestGetOwnResource, type, id, isCopy);
}

// Asks for a resource's info by type and name, with the id field at 0, and reads the id from the
// same field. An answer of 0 counts as not found, and an empty or null name is not sent at all.
int16_t VDesignResFile::IdOfName(uint32_t type, const uint8_t* name) {
    if (!HasFile() || !name || name[0] == 0) return kNoResID;
    EngineFrame frame;
    frame.block.param1 = int32_t(type);
    frame.block.param2 = 0;
    PutPName(frame.block, name, kLongName);
    Send(kRequestGetResourceInfo, frame.block);
    return frame.block.error == 0 && frame.block.param2 != 0 ? int16_t(frame.block.param2) : kNoResID;
}

ResHandle VDesignResFile::GetByPName(uint32_t type, const uint8_t* name, bool* isCopy) {
    // Cleared here too, because a name that is not found returns before GetResourceFrom could do
    // it.
    if (isCopy) *isCopy = false;
    const int16_t id = IdOfName(type, name);
    return id == kNoResID ? kNoResHandle : GetByID(type, id, isCopy);
}

// The text is read as ANSI and turned into a Mac Pascal string, the form in which names are looked
// up. A null name becomes an empty one and finds nothing.
ResHandle VDesignResFile::GetByCName(uint32_t type, const char* name, bool* isCopy) {
    VStr<255> text;
    text.FromCString(name ? name : "", kCharSetAnsi);
    uint8_t pascal[256] = {};
    text.ToPString(pascal, kLongName, kCharSetMac);
    return GetByPName(type, pascal, isCopy);
}

// A text that is exactly a 16-bit number is taken as an id, anything else as a name. The number is
// written back and compared, so "128" is looked up as id 128, while "0128" gives "128", differs
// and is looked up by name. "40000" survives the comparison but is above 32767, so it is a name
// too.
ResHandle VDesignResFile::GetByText(uint32_t type, const VString& text, bool* isCopy) {
    if (isCopy) *isCopy = false;
    const int32_t number = text.GetLong(-1);
    VStr<32> numberText;
    numberText.FromLong(number, -1);
    if (number >= INT16_MIN && number <= INT16_MAX && numberText.CompareStrings(text, false) == 0)
        return GetByID(type, int16_t(number), isCopy);
    uint8_t pascal[256] = {};
    text.ToPString(pascal, kLongName, kCharSetMac);
    return GetByPName(type, pascal, isCopy);
}

// Finds the id at a 1-based position in the type's id list, then fetches it from this file alone
// and not through the chain.
ResHandle VDesignResFile::GetAt(uint32_t type, int16_t index, bool* isCopy) {
    if (isCopy) *isCopy = false;
    const int16_t id = GetIDAt(type, index);
    return id == kNoResID ? kNoResHandle : GetOwnResource(type, id, isCopy);
}

// Fetches through the chain, so a resource that the chain supplies counts as well, and releases
// what it fetched.
bool VDesignResFile::Exists(uint32_t type, int16_t id) {
    ResHandle h = GetByID(type, id, nullptr);
    if (!h) return false;
    Release(h);
    return true;
}

// --- ids and names

int16_t VDesignResFile::GetID(ResHandle h) {
    if (!HasFile() || !h) return kNoResID;
    EngineFrame frame;
    frame.block.handle = h;
    Send(kRequestGetResourceInfo, frame.block);
    return frame.block.error == 0 ? int16_t(frame.block.param2) : kNoResID;
}

// Positions run from 1 to the count: with ids 128 and 130, index 2 gives 130, while 0 and 3 give
// kNoResID. The list is built anew for each call, so a loop over positions is better served by one
// GetIDs.
int16_t VDesignResFile::GetIDAt(uint32_t type, int16_t index) {
    std::unique_ptr<LangWordArray> ids = GetIDs(type);
    if (!ids || index < 1 || index > ids->GetCount()) return kNoResID;
    return ids->GetWord(index);
}

int16_t VDesignResFile::GetIDByPName(uint32_t type, const uint8_t* name) { return IdOfName(type, name); }

int16_t VDesignResFile::GetIDByCName(uint32_t type, const char* name) {
    VStr<255> text;
    text.FromCString(name ? name : "", kCharSetAnsi);
    return GetIDByName(type, text);
}

int16_t VDesignResFile::GetIDByName(uint32_t type, const VString& name) {
    uint8_t pascal[256] = {};
    name.ToPString(pascal, kLongName, kCharSetMac);
    return IdOfName(type, pascal);
}

// Failure is 0 here, not kNoResID as in the other id lookups.
int16_t VDesignResFile::GetUniqueID(uint32_t type) {
    if (!HasFile()) return 0;
    EngineFrame frame;
    frame.block.param1 = int32_t(type);
    Send(kRequestUniqueId, frame.block);
    return frame.block.error == 0 ? int16_t(frame.block.param2) : int16_t(0);
}

void VDesignResFile::GetNameByID(VString& out, uint32_t type, int16_t id) {
    // Emptied first, so a missing file or resource leaves an empty name and not the caller's old
    // text.
    out.Clear();
    if (!HasFile()) return;
    EngineFrame frame;
    frame.block.param1 = int32_t(type);
    frame.block.param2 = id;
    Send(kRequestGetResourceInfo, frame.block);
    if (frame.block.error == 0) out.FromPStringInCharSet(frame.block.name, kCharSetMac);
}

void VDesignResFile::GetName(VString& out, ResHandle h) {
    out.Clear();
    if (!HasFile() || !h) return;
    EngineFrame frame;
    frame.block.handle = h;
    Send(kRequestGetResourceInfo, frame.block);
    if (frame.block.error == 0) out.FromPStringInCharSet(frame.block.name, kCharSetMac);
}

void VDesignResFile::SetName(uint32_t type, int16_t id, const VString& name) {
    ResetStringCache();
    if (!HasFile()) return;
    EngineFrame frame;
    frame.block.param1 = int32_t(type);
    frame.block.param2 = id;
    // A name longer than 80 characters is cut, as in AddData.
    PutName(frame.block, name, kShortName);
    Send(kRequestSetResourceName, frame.block);
}

uint32_t VDesignResFile::GetSizeByID(uint32_t type, int16_t id) {
    if (!HasFile()) return 0;
    EngineFrame frame;
    frame.block.param1 = int32_t(type);
    frame.block.param2 = id;
    Send(kRequestGetResourceInfo, frame.block);
    // The info request puts the size in param3; a negative one is answered as 0.
    return frame.block.error == 0 && frame.block.param3 > 0 ? uint32_t(frame.block.param3) : 0;
}

int32_t VDesignResFile::Count(uint32_t type) {
    if (!HasFile()) return 0;
    EngineFrame frame;
    frame.block.param1 = int32_t(type);
    Send(kRequestCountResources, frame.block);
    return frame.block.error == 0 ? frame.block.param3 : 0;
}

// --- listings

Handle VDesignResFile::IdListHandle(uint32_t type) {
    if (!HasFile()) return 0;
    EngineFrame frame;
    frame.block.param1 = int32_t(type);
    Send(kRequestIdList, frame.block);
    return frame.block.error == 0 ? frame.block.handle : 0;
}

// The handle holds 4-byte type codes one after another. Null means no file, an error or no list;
// an empty list gives an array with no elements.
std::unique_ptr<LangLongArray> VDesignResFile::GetTypes() {
    if (!HasFile()) return nullptr;
    EngineFrame frame;
    Send(kRequestTypeList, frame.block);
    const Handle h = frame.block.error == 0 ? frame.block.handle : 0;
    if (!h) return nullptr;
    std::unique_ptr<LangLongArray> types = NewLangLongArray();
    if (types) {
        mac::HandleLock lock(h);
        // A handle of 12 bytes holds 3 types; leftover bytes that do not fill a code are dropped.
        const int32_t n = mac::GetHandleSize(h) / 4;
        types->SetCount(n);
        for (int32_t i = 0; i < n; ++i) {
            uint32_t code = 0;
            std::memcpy(&code, lock.Data() + 4 * i, 4);
            // The array counts from 1 and the handle's entries from 0, hence i + 1.
            types->FromLong(int32_t(code), i + 1);
        }
    }
    // The lock's scope has ended above, so the handle is unlocked before it is disposed.
    mac::DisposeHandle(h);
    return types;
}

// Names come in fixed slots of 32 bytes, a length byte and up to 31 characters, so a 96-byte
// handle gives 3 names and longer names arrive cut.
std::unique_ptr<LangTextArray> VDesignResFile::GetNames(uint32_t type) {
    if (!HasFile()) return nullptr;
    EngineFrame frame;
    frame.block.param1 = int32_t(type);
    Send(kRequestNameList, frame.block);
    const Handle h = frame.block.error == 0 ? frame.block.handle : 0;
    if (!h) return nullptr;
    std::unique_ptr<LangTextArray> names = NewLangTextArray();
    if (names) {
        mac::HandleLock lock(h);
        const int32_t n = mac::GetHandleSize(h) / kListedNameBytes;
        names->SetCount(n);
        for (int32_t i = 0; i < n; ++i) {
            uint8_t pascal[kListedNameBytes + 1] = {};
            std::memcpy(pascal, lock.Data() + kListedNameBytes * i, kListedNameBytes);
            // A length byte above 31 would make the conversion read beyond the slot, so it is held
            // to what the slot can carry.
            if (pascal[0] > kListedNameBytes - 1) pascal[0] = kListedNameBytes - 1;
            auto* s = new VStr<255>;
            if (!s) continue;
            s->FromPStringInCharSet(pascal, kCharSetMac);
            // The array is handed the string object itself; nothing here deletes it afterwards.
            names->SetElementObject(s, i + 1);
        }
    }
    mac::DisposeHandle(h);
    return names;
}

// Ids are 2-byte numbers in machine order, copied out one by one: 6 bytes give 3 ids, stored at
// positions 1 to 3.
std::unique_ptr<LangWordArray> VDesignResFile::GetIDs(uint32_t type) {
    const Handle h = IdListHandle(type);
    if (!h) return nullptr;
    std::unique_ptr<LangWordArray> ids = NewLangWordArray();
    if (ids) {
        mac::HandleLock lock(h);
        const int32_t n = mac::GetHandleSize(h) / 2;
        ids->SetCount(n);
        for (int32_t i = 0; i < n; ++i) {
            int16_t id = 0;
            std::memcpy(&id, lock.Data() + 2 * i, 2);
            ids->FromWord(id, i + 1);
        }
    }
    mac::DisposeHandle(h);
    return ids;
}

// --- releasing

void VDesignResFile::ReleaseByID(uint32_t type, int16_t id) {
    ResetStringCache();
    if (!HasFile()) return;
    // The release request goes by type and id, but the loaded list is kept by handle, so the
    // handle is fetched first to see whether an unlock is due. With an empty list that detour is
    // skipped.
    if (!fLoadedHandles.empty()) {
        EngineFrame off;
        off.block.manyToOne = 0;
        Send(kRequestCurrentFileOnly, off.block);
        // The request answers with the setting it replaced. It is put back right after the lookup,
        // before the result is examined, so it is restored even when the resource is not found.
        const uint8_t previous = off.block.manyToOne;
        EngineFrame get;
        get.block.param1 = int32_t(type);
        get.block.param2 = id;
        Send(kRequestGetResource, get.block);
        EngineFrame back;
        back.block.manyToOne = previous;
        Send(kRequestCurrentFileOnly, back.block);
        if (get.block.error == 0 && get.block.handle && ForgetLoadedHandle(get.block.handle)) {
            EngineFrame unlock;
            unlock.block.handle = get.block.handle;
            Send(kRequestUnlockResource, unlock.block);
        }
    }
    EngineFrame frame;
    frame.block.param1 = int32_t(type);
    frame.block.param2 = id;
    Send(kRequestReleaseResource, frame.block);
}

// Handles that this object loaded are unlocked before the release; for others the release request
// is sent alone.
void VDesignResFile::Release(ResHandle h) {
    ResetStringCacheFor(h);
    if (!HasFile() || !h) return;
    if (ForgetLoadedHandle(h)) {
        EngineFrame unlock;
        unlock.block.handle = h;
        Send(kRequestUnlockResource, unlock.block);
    }
    EngineFrame frame;
    frame.block.handle = h;
    Send(kRequestReleaseResource, frame.block);
}

int16_t VDesignResFile::Update() {
    if (!HasFile()) return kDesignFileNotOpen;
    EngineFrame frame;
    Send(kRequestUpdateResFile, frame.block);
    // The engine's own error code, 0 when the changes were written.
    return frame.block.error;
}

// Stricter than HasFile: the toolbox reference has to be there as well.
bool VDesignResFile::IsOpen() const { return fFileRef != kNoDesignFile && fToolboxRef != kNoDesignFile; }

// --- data

void* VDesignResFile::Lock(ResHandle h) {
    if (!HasFile() || !h) return nullptr;
    EngineFrame frame;
    frame.block.manyToOne = 1;
    frame.block.handle = h;
    Send(kRequestLockResourceHandle, frame.block);
    return mac::IsValidHandle(h) ? mac::HandleData(h) : nullptr;
}

void VDesignResFile::Unlock(ResHandle h) {
    if (!HasFile() || !h) return;
    EngineFrame frame;
    frame.block.manyToOne = 0;
    frame.block.handle = h;
    Send(kRequestLockResourceHandle, frame.block);
}

uint32_t VDesignResFile::GetSize(ResHandle h) {
    const int32_t size = h ? mac::GetHandleSize(h) : 0;
    return size > 0 ? uint32_t(size) : 0;
}

// The handle's state is saved, the handle unlocked so that its block may move, and the state put
// back after the resize. Pointers taken from Lock before the call may therefore be stale
// afterwards, even if the handle was locked.
bool VDesignResFile::SetSize(ResHandle h, uint32_t size) {
    ResetStringCacheFor(h);
    if (!h || !mac::IsValidHandle(h) || size > uint32_t(INT32_MAX)) return false;
    const int8_t state = mac::HGetState(h);
    mac::HUnlock(h);
    mac::SetHandleSize(h, int32_t(size));
    mac::HLock(h);
    mac::HSetState(h, state);
    // Success is judged from the size the handle really has, which stays smaller when memory ran
    // out.
    return uint32_t(mac::GetHandleSize(h)) >= size;
}

// After success the handle belongs to the caller and the file no longer counts it as a resource.
// It leaves the loaded list first, so a later Release sends no unlock for it.
Handle VDesignResFile::Detach(ResHandle h) {
    ResetStringCacheFor(h);
    if (!HasFile() || !h) return 0;
    ForgetLoadedHandle(h);
    EngineFrame frame;
    frame.block.handle = h;
    Send(kRequestDetachResource, frame.block);
    return frame.block.error == 0 ? Handle(h) : Handle(0);
}

void VDesignResFile::Save(ResHandle h) {
    ResetStringCacheFor(h);
    if (!HasFile() || !h) return;
    EngineFrame frame;
    frame.block.handle = h;
    Send(kRequestWriteResource, frame.block);
}

uint32_t VDesignResFile::GetTimeStamp(ResHandle h) {
    if (!HasFile() || !h) return 0;
    EngineFrame frame;
    frame.block.handle = h;
    Send(kRequestTimeStamp, frame.block);
    return uint32_t(frame.block.param1);
}

uint32_t VDesignResFile::GetTimeStampByID(uint32_t type, int16_t id) {
    if (!HasFile()) return 0;
    EngineFrame frame;
    // By type and id this request reads longValue and shortValue, not param1 and param2 as the
    // other lookups by id do; param1 carries the answer.
    frame.block.longValue = int32_t(type);
    frame.block.shortValue = id;
    Send(kRequestTimeStamp, frame.block);
    return uint32_t(frame.block.param1);
}

// --- the current file

void VDesignResFile::BeginUse() {
    if (!HasFile()) return;
    EngineFrame frame;
    frame.block.tableNumber = int16_t(fFileRef);
    Send(kRequestUseResFile, frame.block);
    // The request has replaced the reference in the table field with that of the file current
    // until now.
    fUsedFiles.Push(frame.block.tableNumber);
}

void VDesignResFile::EndUse() {
    // Without a file BeginUse pushes nothing, so its EndUse finds an empty stack and leaves the
    // current file alone.
    if (fUsedFiles.GetCount() == 0) return;
    EngineFrame frame;
    frame.block.tableNumber = fUsedFiles.Pop();
    Send(kRequestUseResFile, frame.block);
}

int32_t VDesignResFile::GetCharSet() const { return kCharSetMac; }
