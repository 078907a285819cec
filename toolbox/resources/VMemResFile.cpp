// The 'VRES' in-memory resource file: loading and checking an image, the
// sorted record index, handing out data blocks, and writing the image back.
#include "toolbox/resources/VMemResFile.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/toolbox/ByteOrder.h"
#include "platform/toolbox/SystemLayer.h"
#include "toolbox/resources/ResourceConversion.h"
#include "toolbox/strings/VString.h"
#include "toolbox/strings/VUniString.h"
#include "toolbox/system/hooks/SystemServiceHooks.h"
#include "toolbox/system/memory/VMemoryMgr.h"
#include "toolbox/values/LangArrays.h"

namespace {

// Turns one contiguous image, either a borrowed read-only view or a block handle, into an index of
// records sorted by type and id, and back into an image. Loading reads the headers only; a
// record's bytes are copied into a block of its own on the first get, which counts users and keeps
// the record in a linked list so that handles can be mapped back to records. Edits touch the index
// and blocks and set fModified, and the store changes only in Update. Update must still read
// unloaded records from the old store, so it builds the new image apart and then replaces the
// store's contents.
constexpr uint32_t kNoDataPos = 0xFFFFFFFFu;
// The block holds something the store may lack, so the last Release must keep it and Detach must
// hand out a duplicate.
constexpr uint8_t kFlagChanged = 0x80;
constexpr uint8_t kFlagConverted = 0x40;
// Set between making an empty block and copying the stored bytes into it; GetByID clears it once
// the copy has succeeded.
constexpr uint8_t kFlagToFill = 0x20;

// Ids GetUniqueID hands out: 1..kLastFreeID.
constexpr int16_t kLastFreeID = 31999;
// Random draws before the free id is searched for in order.
constexpr int32_t kRandomDraws = 64;

// A candidate id in 1..kLastFreeID from the system's random numbers (the
// toolbox layer's own before the system object exists).
int16_t RandomID() {
    if (const auto random = GetSystemServiceHooks().random) return int16_t(random(1, kLastFreeID + 1));
    // The cast to unsigned comes first so that a negative draw cannot give a negative remainder: a
    // draw of -1 becomes 65535, 65535 % 31999 is 1537, and the id is 1538.
    return int16_t(1 + uint16_t(mac::Random()) % uint16_t(kLastFreeID));
}

// Rounds up to a multiple of four: 5 gives 8, 8 stays 8, 0 stays 0. The 64-bit type keeps sizes
// close to 4 GB from wrapping to a small number.
uint64_t Padded(uint64_t size) { return (size + 3) & ~uint64_t(3); }

VMemoryMgr& Mgr() { return *DefaultMemoryMgr(); }

// Locks a block for a copy and puts its lock state back afterwards, so that
// a block the caller holds locked stays locked. Not mac::HandleLock: the
// block belongs to the memory manager, which may keep its blocks elsewhere
// than the layer's handles, so locking goes through the manager.
class ManagedBlockLock {
public:
    // The earlier lock state has to be read before LockBlock changes it. A null handle is accepted
    // and gives null data and no unlocking.
    explicit ManagedBlockLock(Handle h) : fHandle(h), fWasLocked(h && Mgr().IsBlockLocked(h)) {
        fData = h ? static_cast<uint8_t*>(Mgr().LockBlock(h)) : nullptr;
    }
    ~ManagedBlockLock() {
        if (fHandle && !fWasLocked) Mgr().UnlockBlock(fHandle);
    }
    // A copy would unlock the same block a second time when it is destroyed.
    ManagedBlockLock(const ManagedBlockLock&) = delete;
    ManagedBlockLock& operator=(const ManagedBlockLock&) = delete;
    uint8_t* Data() const { return fData; }

private:
    Handle fHandle;
    bool fWasLocked;
    uint8_t* fData;
};

// Clearing the whole field first keeps leftovers of a longer, earlier name out of the image, since
// Update writes all 32 bytes. A null name leaves an empty one.
void SetPName(uint8_t (&dest)[32], const VString* name) {
    std::memset(dest, 0, sizeof dest);
    if (name) name->ToPString(dest, kMemResMaxNameLength, kCharSetMac);
}

}  // namespace

// One resource: its header fields plus its state in memory. The file owns the record and its
// block. Without a block the bytes are found at dataPos in the store; with one, the block is what
// counts. A record can be in the loaded list with a loadCount of 0 (just added), and can keep a
// block after leaving the list (changed, then released).
struct VMemResFile::Record {
    // The stored header fields.
    uint32_t type = 0;
    // A length byte followed by the characters, in the Mac character set.
    uint8_t name[32] = {};
    uint32_t size = 0;
    int16_t id = 0;
    uint8_t reserved[2] = {};
    // Held in memory only.
    uint32_t dataPos = kNoDataPos;
    Handle block = 0;
    uint16_t loadCount = 0;
    uint8_t flags = 0;
    bool loaded = false;
    Record* prevLoaded = nullptr;
    Record* nextLoaded = nullptr;

    // Declaring only this form hides the ordinary new for Record, so each allocation has to use
    // std::nothrow and test for null.
    static void* operator new(std::size_t n, const std::nothrow_t& t) noexcept { return ::operator new(n, t); }
    static void operator delete(void* p) noexcept { ::operator delete(p); }
};

namespace {

// Types compare as unsigned and ids as signed numbers, so within a type id -5 comes before id 1.
// Sorting and searching must both use this order.
bool KeyLess(uint32_t typeA, int16_t idA, uint32_t typeB, int16_t idB) {
    return typeA != typeB ? typeA < typeB : idA < idB;
}

}  // namespace

// ---- construction

VMemResFile::VMemResFile(const void* data, uint32_t size)
    : fView(static_cast<const uint8_t*>(data)), fViewSize(size), fReadOnly(true) {
    // The view is not copied. GetByID reads from it later, so the caller's memory must outlive
    // this object.
    Load(fView, fViewSize);
}

VMemResFile::VMemResFile(Handle store, bool create) : fStore(store) {
    if (!store) return;
    if (create) {
        // The store's present contents are not read. Being modified from the start makes Update
        // write an image even if no record is ever added.
        fOpen = true;
        fModified = true;
        return;
    }
    uint32_t size = 0;
    const uint8_t* image = BeginStore(&size);
    Load(image, size);
    EndStore();
}

VMemResFile::~VMemResFile() {
    // Must come before FreeRecords, because Update writes from the index and the blocks. An error
    // has nowhere to go here, so a caller who needs the result calls Update beforehand.
    if (fOpen && fModified && !fReadOnly) Update();
    FreeRecords();
}

void VMemResFile::FreeRecords() {
    for (Record* r : fIndex) {
        // Handles given out by the get methods end here too; only blocks passed on by Detach
        // outlive the records.
        if (r->block) Mgr().DisposeBlock(r->block);
        delete r;
    }
    fIndex.clear();
    fLoadedHead = nullptr;
    ResetStringCache();
}

// Gives access to the image bytes until EndStore. The pointer must not be used after that. Calls
// must not nest: a second one would find the block already locked, record that as the owner's
// state, and EndStore would then leave it locked.
const uint8_t* VMemResFile::BeginStore(uint32_t* size) {
    if (fReadOnly) {
        *size = fView ? fViewSize : 0;
        return fView;
    }
    *size = 0;
    if (!fStore || !mac::IsValidHandle(fStore)) return nullptr;
    fStoreWasLocked = Mgr().IsBlockLocked(fStore);
    const uint8_t* p = static_cast<const uint8_t*>(Mgr().LockBlock(fStore));
    *size = p ? Mgr().GetBlockSize(fStore) : 0;
    fStoreLocked = true;
    return p;
}

void VMemResFile::EndStore() {
    if (fReadOnly || !fStoreLocked) return;
    fStoreLocked = false;
    // A store that its owner had locked stays locked.
    if (!fStoreWasLocked) Mgr().UnlockBlock(fStore);
}

// ---- loading

void VMemResFile::Load(const uint8_t* image, uint32_t size) {
    // A converter does not survive loading, so it has to be set after the image is in place.
    SetConverter(nullptr);
    FreeRecords();
    fOpen = fModified = fForeign = false;
    fLoadError = 0;
    if (!image || size < kMemResHeaderSize) {
        fLoadError = kMemResErrDamaged;
        return;
    }
    bool foreign;
    // The tag is read without swapping: if it matches only in swapped form, the numeric fields of
    // the image are in the other byte order.
    const uint32_t tag = mac::Load32(image, false);
    if (tag == kMemResTag)
        foreign = false;
    else if (tag == mac::SwapU32(kMemResTag))
        foreign = true;
    else {
        fLoadError = kMemResErrDamaged;
        return;
    }
    const uint32_t version = mac::Load32(image + 4, foreign);
    const uint32_t count = mac::Load32(image + 8, foreign);
    // The marker is swapped once here, so the loop can compare raw words without swapping each of
    // them.
    const uint32_t marker = foreign ? mac::SwapU32(kMemResMarker) : kMemResMarker;

    // Each repetition consumes at least 4 bytes, so a larger count cannot be
    // sound; checking it first also bounds the reservation below.
    if (count > (size - kMemResHeaderSize) / 4) {
        fLoadError = kMemResErrDamaged;
        return;
    }
    std::vector<Record*> records;
    auto discard = [&records](int16_t error, int16_t* out) {
        for (Record* r : records) delete r;
        records.clear();
        *out = error;
    };
    try {
        // A record takes at least kMemResRecordHeaderSize bytes, so no more than this many fit.
        // That keeps push_back in the loop from reallocating, and so from throwing outside this
        // try.
        records.reserve(std::min<uint32_t>(count, (size - kMemResHeaderSize) / kMemResRecordHeaderSize));
    } catch (const std::bad_alloc&) {
        discard(kMemResErrMemory, &fLoadError);
        return;
    }
    uint64_t pos = kMemResHeaderSize;
    for (uint32_t i = 0; i < count; ++i) {
        if (pos + 4 > size) return discard(kMemResErrDamaged, &fLoadError);
        if (mac::Load32(image + pos, false) != marker) {
            // Not at a record: passed by one word.
            pos += 4;
            continue;
        }
        pos += 4;
        if (pos + (kMemResRecordHeaderSize - 4) > size) return discard(kMemResErrDamaged, &fLoadError);
        const uint8_t* h = image + pos;
        const uint32_t dataSize = mac::Load32(h + 36, foreign);
        const uint64_t dataPos = pos + (kMemResRecordHeaderSize - 4);
        // The first name byte is its length and must fit the field. The sum is 64-bit: with
        // dataPos 100 and a size of 0xFFFFFFF0, 32 bits would wrap to 84 and pass the test.
        if (h[4] > kMemResMaxNameLength || dataPos + dataSize > size) return discard(kMemResErrDamaged, &fLoadError);
        Record* r = new (std::nothrow) Record;
        if (!r) return discard(kMemResErrMemory, &fLoadError);
        r->type = mac::Load32(h, foreign);
        std::memcpy(r->name, h + 4, 32);
        r->size = dataSize;
        r->id = int16_t(mac::Load16(h + 40, foreign));
        std::memcpy(r->reserved, h + 42, 2);
        // Only the position is kept; the bytes stay in the store until GetByID asks for them.
        r->dataPos = uint32_t(dataPos);
        records.push_back(r);  // capacity reserved above
        pos = dataPos + Padded(dataSize);
    }

    // Sorted, keeping the first of records with the same type and id.
    std::stable_sort(records.begin(), records.end(),
                     [](const Record* a, const Record* b) { return KeyLess(a->type, a->id, b->type, b->id); });
    // Compacts in place: equal keys are neighbours after the sort, so comparing with the last kept
    // record is enough. Ids 1, 1, 2 leave the first 1 and the 2, and kept ends at 2.
    size_t kept = 0;
    for (size_t i = 0; i < records.size(); ++i) {
        if (kept > 0 && records[kept - 1]->type == records[i]->type && records[kept - 1]->id == records[i]->id) {
            delete records[i];
            continue;
        }
        records[kept++] = records[i];
    }
    records.resize(kept);

    // The members are set only now, so each failure above leaves the file closed with an empty
    // index.
    fIndex.swap(records);
    fVersion = version;
    fForeign = foreign;
    fOpen = true;
    // An image of the other order is rewritten in host order by Update; a
    // host-order image stays as it is until something changes.
    fModified = foreign;
}

// ---- index

size_t VMemResFile::LowerBound(uint32_t type, int16_t id) const {
    // The searched key travels in the lambda's capture; the nullptr only fills the value argument
    // that lower_bound demands.
    auto it = std::lower_bound(fIndex.begin(), fIndex.end(), nullptr, [type, id](const Record* r, std::nullptr_t) {
        return KeyLess(r->type, r->id, type, id);
    });
    return size_t(it - fIndex.begin());
}

// Binary search by key. It also answers null for a file that is not open, which callers such as
// Exists and GetSizeByID rely on.
VMemResFile::Record* VMemResFile::Find(uint32_t type, int16_t id) const {
    if (!fOpen) return nullptr;
    const size_t i = LowerBound(type, id);
    if (i < fIndex.size() && fIndex[i]->type == type && fIndex[i]->id == id) return fIndex[i];
    return nullptr;
}

// Gives the half-open range [first, last) of a type in the index; both are equal when the type has
// no records. The highest type code is treated apart because type + 1 would wrap to 0.
void VMemResFile::TypeRange(uint32_t type, size_t* first, size_t* last) const {
    *first = LowerBound(type, INT16_MIN);
    // The end of the type: the first entry of the next type code.
    *last = type == UINT32_MAX ? fIndex.size() : LowerBound(type + 1, INT16_MIN);
}

// The handle is only compared, not used, so an unknown one gives null. A changed record that was
// released still has its block but is no longer in the list, so its old handle is not accepted
// until the next get.
VMemResFile::Record* VMemResFile::FindLoaded(ResHandle h) const {
    if (!fOpen || h == kNoResHandle) return nullptr;
    for (Record* r = fLoadedHead; r; r = r->nextLoaded)
        if (r->block == h) return r;
    return nullptr;
}

// Puts the record at the head of the list. Calling it for a record already there does nothing,
// which GetByID needs for records that AddData has joined.
void VMemResFile::JoinLoaded(Record* r) {
    if (r->loaded) return;
    r->loaded = true;
    r->prevLoaded = nullptr;
    r->nextLoaded = fLoadedHead;
    if (fLoadedHead) fLoadedHead->prevLoaded = r;
    fLoadedHead = r;
}

void VMemResFile::LeaveLoaded(Record* r) {
    if (!r->loaded) return;
    if (r->prevLoaded)
        r->prevLoaded->nextLoaded = r->nextLoaded;
    else
        fLoadedHead = r->nextLoaded;
    if (r->nextLoaded) r->nextLoaded->prevLoaded = r->prevLoaded;
    r->loaded = false;
    r->prevLoaded = r->nextLoaded = nullptr;
}

// Searches in id order, so among records of one type with equal names the lowest id wins.
VMemResFile::Record* VMemResFile::FindByName(uint32_t type, const VString& name) const {
    if (!fOpen) return nullptr;
    size_t first, last;
    TypeRange(type, &first, &last);
    VStr<255> stored;
    for (size_t i = first; i < last; ++i) {
        // Names are written in the Mac set, so they are read back in it.
        stored.FromPStringInCharSet(fIndex[i]->name, kCharSetMac);
        if (stored.CompareNoWildcard(name, false) == 0) return fIndex[i];
    }
    return nullptr;
}

void VMemResFile::RemoveRecord(Record* r) {
    fModified = true;
    ResetStringCache();
    if (r->block) Mgr().DisposeBlock(r->block);
    LeaveLoaded(r);
    // The position is looked up while the record still exists, because its type and id are the
    // key. Erasing shifts later entries, so indexes past this one are no longer valid afterwards.
    const size_t i = LowerBound(r->type, r->id);
    if (i < fIndex.size() && fIndex[i] == r) fIndex.erase(fIndex.begin() + std::ptrdiff_t(i));
    delete r;
}

// Converts in place. The converter that was set gets the first chance; when there is none or it
// answers false, the general conversion does the work.
void VMemResFile::ConvertFromOtherOrder(uint32_t type, uint32_t size, void* data) const {
    ResourceConverter converter = GetConverter();
    if (converter && converter(1, type, size, data)) return;
    ConvertResourceData(1, type, size, data);
}

// ---- adding and removing

int16_t VMemResFile::AddData(uint32_t type, int16_t id, const VString* name, const void* data, uint32_t size) {
    if (!CanChange()) return kNoResID;
    // A taken id is replaced, not refused: adding id 128 when it exists stores the data under
    // another id. Callers must therefore use the id that is returned.
    if (id == kNoResID || Find(type, id)) {
        id = GetUniqueID(type);
        if (id == kMemResErrNoFreeID) return kNoResID;
    }
    Record* r = new (std::nothrow) Record;
    if (!r) return kNoResID;
    r->type = type;
    r->id = id;
    SetPName(r->name, name);
    r->size = size;
    // Without data the resource starts as size zero bytes.
    r->block = data ? Mgr().NewBlockFromData(data, size) : Mgr().NewClearedBlock(size, 0);
    // There is no stored copy to read again, so the block must survive the last Release until
    // Update writes it.
    r->flags = kFlagChanged;
    if (!r->block) {
        delete r;
        return kNoResID;
    }
    try {
        // Inserting at the lower bound keeps the index sorted, and the check above has ruled out a
        // second record with this key.
        fIndex.insert(fIndex.begin() + std::ptrdiff_t(LowerBound(type, id)), r);
    } catch (const std::bad_alloc&) {
        Mgr().DisposeBlock(r->block);
        delete r;
        return kNoResID;
    }
    // The handle becomes known to FindLoaded although loadCount is still 0; a later GetByID raises
    // it to 1.
    JoinLoaded(r);
    fModified = true;
    ResetStringCache();
    return id;
}

bool VMemResFile::Remove(ResHandle h) {
    if (!CanChange()) return false;
    Record* r = FindLoaded(h);
    if (!r) return false;
    RemoveRecord(r);
    return true;
}

bool VMemResFile::RemoveByID(uint32_t type, int16_t id) {
    if (!CanChange()) return false;
    Record* r = Find(type, id);
    if (!r) return false;
    RemoveRecord(r);
    return true;
}

bool VMemResFile::RemoveByName(uint32_t type, const VString& name) {
    if (!CanChange()) return false;
    Record* r = FindByName(type, name);
    if (!r) return false;
    RemoveRecord(r);
    return true;
}

bool VMemResFile::RemoveType(uint32_t type) {
    if (!CanChange()) return false;
    size_t first, last;
    TypeRange(type, &first, &last);
    while (last > first) RemoveRecord(fIndex[--last]);
    return true;
}

// ---- getting data

ResHandle VMemResFile::GetByID(uint32_t type, int16_t id, bool* isCopy) {
    if (isCopy) *isCopy = false;
    Record* r = Find(type, id);
    if (!r) return kNoResHandle;
    // Remembers whether this call may have put the record in the list, so that a failure takes out
    // only what it put in.
    const bool joined = r->loadCount == 0;
    if (joined) JoinLoaded(r);
    bool madeBlock = false;
    if (!r->block) {
        r->block = Mgr().NewEmptyBlock();
        if (!r->block) {
            if (joined) LeaveLoaded(r);
            return kNoResHandle;
        }
        r->flags = kFlagToFill;
        madeBlock = true;
    }
    if (r->flags & kFlagToFill) {
        bool filled = false;
        if (r->dataPos != kNoDataPos && Mgr().SetBlockSize(r->block, r->size)) {
            uint32_t storeSize = 0;
            const uint8_t* store = BeginStore(&storeSize);
            // The limits are checked again because the store belongs to the caller and may have a
            // different size than when it was loaded.
            if (store && uint64_t(r->dataPos) + r->size <= storeSize) {
                ManagedBlockLock lock(r->block);
                if (r->size > 0) std::memcpy(lock.Data(), store + r->dataPos, r->size);
                // Only the block is converted; the store keeps its order until Update rewrites it.
                if (fForeign) {
                    ConvertFromOtherOrder(r->type, r->size, lock.Data());
                    r->flags |= kFlagConverted;
                }
                filled = true;
            }
            EndStore();
        }
        if (!filled) {
            // Nothing is handed out; the record is as it was before the call.
            if (madeBlock) {
                Mgr().DisposeBlock(r->block);
                r->block = 0;
                r->flags = 0;
            }
            if (joined) LeaveLoaded(r);
            return kNoResHandle;
        }
        // The block now equals the stored data, so the last Release may dispose of it.
        r->flags &= uint8_t(~(kFlagToFill | kFlagChanged));
    }
    // Saturates: a record got that often simply stays loaded.
    if (r->loadCount < UINT16_MAX) ++r->loadCount;
    return r->block;
}

ResHandle VMemResFile::GetByCName(uint32_t type, const char* name, bool* isCopy) {
    if (isCopy) *isCopy = false;
    if (!fOpen || !name) return kNoResHandle;
    VStr<255> s;
    // Names passed in are taken as ANSI, while stored names are in the Mac set; FindByName
    // compares them as strings, not as bytes.
    s.FromCString(name, kCharSetAnsi);
    Record* r = FindByName(type, s);
    return r ? GetByID(type, r->id, nullptr) : kNoResHandle;
}

ResHandle VMemResFile::GetByPName(uint32_t type, const uint8_t* name, bool* isCopy) {
    if (isCopy) *isCopy = false;
    if (!fOpen || !name) return kNoResHandle;
    VStr<255> s;
    s.FromPStringInCharSet(name, kCharSetAnsi);
    Record* r = FindByName(type, s);
    return r ? GetByID(type, r->id, nullptr) : kNoResHandle;
}

ResHandle VMemResFile::GetByText(uint32_t type, const VString& text, bool* isCopy) {
    if (isCopy) *isCopy = false;
    if (!fOpen) return kNoResHandle;
    // A number is a text that reads back as itself.
    const int32_t n = text.GetLong(-1);
    VStr<16> number;
    number.FromLong(n, -1);
    // "12" is looked up as id 12, and a missing id is not then tried as a name. "007" does not
    // read back the same and "40000" is beyond 16 bits, so both are searched for as names.
    if (n >= INT16_MIN && n <= INT16_MAX && number.CompareNoWildcard(text, false) == 0)
        return GetByID(type, int16_t(n), nullptr);
    Record* r = FindByName(type, text);
    return r ? GetByID(type, r->id, nullptr) : kNoResHandle;
}

ResHandle VMemResFile::GetAt(uint32_t type, int16_t index, bool* isCopy) {
    if (isCopy) *isCopy = false;
    if (!fOpen) return kNoResHandle;
    size_t first, last;
    TypeRange(type, &first, &last);
    // The index counts from 1 in id order: a type with three records accepts 1 to 3.
    if (index < 1 || size_t(index) > last - first) return kNoResHandle;
    return GetByID(type, fIndex[first + size_t(index) - 1]->id, nullptr);
}

// Counts down one get. After two gets the first Release only lowers the count to 1; the second
// takes the record off the list and, if it is unchanged, disposes of the block, after which the
// handle must not be used.
void VMemResFile::Release(ResHandle h) {
    Record* r = FindLoaded(h);
    if (!r || r->loadCount == 0) return;
    if (--r->loadCount > 0) return;
    LeaveLoaded(r);
    if (!(r->flags & kFlagChanged)) {
        // Read from the store again on the next get.
        ResetStringCache();
        Mgr().DisposeBlock(r->block);
        r->block = 0;
        r->flags = 0;
    }
}

void VMemResFile::ReleaseByID(uint32_t type, int16_t id) {
    Record* r = Find(type, id);
    // The block is tested as well because Detach can leave a record in the list without one, when
    // other gets are still counted.
    if (r && r->loaded && r->block) Release(r->block);
}

// The block returned belongs to the caller. For an unchanged record it is the record's own block,
// and the next get reads the store again.
Handle VMemResFile::Detach(ResHandle h) {
    Record* r = FindLoaded(h);
    if (!r) return 0;
    if (r->loadCount > 0) --r->loadCount;
    if (r->loadCount == 0) LeaveLoaded(r);
    // The file still needs its block for Update, since the store may not hold this data; the
    // caller gets a duplicate.
    if (r->flags & kFlagChanged) return Mgr().DuplicateBlock(r->block);
    ResetStringCache();
    r->flags &= uint8_t(~(kFlagConverted | kFlagToFill));
    const Handle block = r->block;
    r->block = 0;
    return block;
}

// ---- handles

int16_t VMemResFile::GetID(ResHandle h) {
    if (!fOpen) return 0;
    const Record* r = FindLoaded(h);
    return r ? r->id : kNoResID;
}

void VMemResFile::GetName(VString& out, ResHandle h) {
    out.Clear();
    if (const Record* r = FindLoaded(h)) out.FromPStringInCharSet(r->name, kCharSetMac);
}

void* VMemResFile::Lock(ResHandle h) {
    const Record* r = FindLoaded(h);
    return r ? Mgr().LockBlock(r->block) : nullptr;
}

void VMemResFile::Unlock(ResHandle h) {
    if (const Record* r = FindLoaded(h)) Mgr().UnlockBlock(r->block);
}

uint32_t VMemResFile::GetSize(ResHandle h) {
    const Record* r = FindLoaded(h);
    // Asks the block itself, whereas GetSizeByID answers the recorded size and needs no loaded
    // data.
    return r ? Mgr().GetBlockSize(r->block) : 0;
}

bool VMemResFile::SetSize(ResHandle h, uint32_t size) {
    if (!CanChange()) return false;
    Record* r = FindLoaded(h);
    if (!r || !Mgr().SetBlockSize(r->block, size)) return false;
    // Keeps GetSizeByID in step with the block. The changed flag stops Release from dropping the
    // resized block in favour of the stored data.
    r->size = size;
    r->flags |= kFlagChanged;
    // The new size must reach the store as well.
    fModified = true;
    ResetStringCache();
    return true;
}

// Marks the data as changed; nothing is written until Update. Edits made in a block without this
// call are lost when the last Release disposes of an unchanged block.
void VMemResFile::Save(ResHandle h) {
    if (!CanChange()) return;
    Record* r = FindLoaded(h);
    if (!r) return;
    r->flags |= kFlagChanged;
    fModified = true;
    ResetStringCache();
}

// ---- ids, names and lists

int16_t VMemResFile::GetIDAt(uint32_t type, int16_t index) {
    if (!fOpen) return kNoResID;
    size_t first, last;
    TypeRange(type, &first, &last);
    if (index < 1 || size_t(index) > last - first) return kNoResID;
    return fIndex[first + size_t(index) - 1]->id;
}

int16_t VMemResFile::GetIDByName(uint32_t type, const VString& name) {
    const Record* r = FindByName(type, name);
    return r ? r->id : kNoResID;
}

int16_t VMemResFile::GetIDByPName(uint32_t type, const uint8_t* name) {
    if (!fOpen || !name) return kNoResID;
    VStr<255> s;
    s.FromPStringInCharSet(name, kCharSetAnsi);
    return GetIDByName(type, s);
}

int16_t VMemResFile::GetIDByCName(uint32_t type, const char* name) {
    if (!fOpen || !name) return kNoResID;
    VStr<255> s;
    s.FromCString(name, kCharSetAnsi);
    return GetIDByName(type, s);
}

int16_t VMemResFile::GetUniqueID(uint32_t type) {
    if (!fOpen) return 0;
    if (fIndex.empty()) return 1;
    for (int32_t i = 0; i < kRandomDraws; ++i) {
        const int16_t id = RandomID();
        // The range is tested here as well, since the id may come from the system hook.
        if (id >= 1 && id <= kLastFreeID && !Find(type, id)) return id;
    }
    // A crowded type: the lowest free id, found in one pass over the sorted ids.
    size_t first, last;
    TypeRange(type, &first, &last);
    int32_t candidate = 1;
    for (size_t i = first; i < last && candidate <= kLastFreeID; ++i) {
        // With ids -5, 1, 2 and 4, -5 is passed over, 1 and 2 move the candidate to 3, and 4 is
        // greater than 3, so 3 is free.
        if (fIndex[i]->id < candidate) continue;
        if (fIndex[i]->id > candidate) break;
        ++candidate;
    }
    return candidate <= kLastFreeID ? int16_t(candidate) : kMemResErrNoFreeID;
}

std::unique_ptr<LangLongArray> VMemResFile::GetTypes() {
    if (!fOpen || fIndex.empty()) return nullptr;
    // Equal types are neighbours in the sorted index, so each change of type marks a new one. This
    // first pass counts them to size the list, and the second fills it.
    int32_t types = 0;
    for (size_t i = 0; i < fIndex.size(); ++i)
        if (i == 0 || fIndex[i]->type != fIndex[i - 1]->type) ++types;
    std::unique_ptr<LangLongArray> list = NewLangLongArray();
    if (!list) return nullptr;
    list->SetCount(types);
    int32_t element = 0;
    for (size_t i = 0; i < fIndex.size(); ++i)
        if (i == 0 || fIndex[i]->type != fIndex[i - 1]->type) list->FromLong(int32_t(fIndex[i]->type), ++element);
    return list;
}

std::unique_ptr<LangWordArray> VMemResFile::GetIDs(uint32_t type) {
    if (!fOpen) return nullptr;
    size_t first, last;
    TypeRange(type, &first, &last);
    if (first == last) return nullptr;
    std::unique_ptr<LangWordArray> list = NewLangWordArray();
    if (!list) return nullptr;
    list->SetCount(int32_t(last - first));
    // List elements count from 1, in the same order that GetIDAt and GetAt use.
    for (size_t i = first; i < last; ++i) list->FromWord(fIndex[i]->id, int32_t(i - first + 1));
    return list;
}

std::unique_ptr<LangTextArray> VMemResFile::GetNames(uint32_t type) {
    if (!fOpen) return nullptr;
    size_t first, last;
    TypeRange(type, &first, &last);
    if (first == last) return nullptr;
    std::unique_ptr<LangTextArray> list = NewLangTextArray();
    if (!list) return nullptr;
    list->SetCount(int32_t(last - first));
    for (size_t i = first; i < last; ++i) {
        VStr<63>* s = new VStr<63>;
        if (!s) continue;  // the element stays empty
        s->FromPStringInCharSet(fIndex[i]->name, kCharSetMac);
        list->SetElementObject(s, int32_t(i - first + 1));
    }
    return list;
}

int32_t VMemResFile::Count(uint32_t type) {
    if (!fOpen) return 0;
    size_t first, last;
    TypeRange(type, &first, &last);
    return int32_t(last - first);
}

bool VMemResFile::Exists(uint32_t type, int16_t id) { return Find(type, id) != nullptr; }

void VMemResFile::GetNameByID(VString& out, uint32_t type, int16_t id) {
    out.Clear();
    if (const Record* r = Find(type, id)) out.FromPStringInCharSet(r->name, kCharSetMac);
}

uint32_t VMemResFile::GetSizeByID(uint32_t type, int16_t id) {
    const Record* r = Find(type, id);
    return r ? r->size : 0;
}

void VMemResFile::SetName(uint32_t type, int16_t id, const VString& name) {
    if (!CanChange()) return;
    Record* r = Find(type, id);
    if (!r) return;
    // The name lives in the record, not in the block, so the data need not be loaded or flagged;
    // Update writes it from here.
    SetPName(r->name, &name);
    fModified = true;
    ResetStringCache();
}

int32_t VMemResFile::GetCharSet() const { return kCharSetMac; }

// ---- writing

int16_t VMemResFile::Update() {
    if (!fOpen) return kMemResErrNotOpen;
    if (fReadOnly || !fModified) return 0;

    // The size of the new image; a record held in memory is written from its block.
    uint64_t total = kMemResHeaderSize;
    for (Record* r : fIndex) {
        // The block's present size is used rather than r->size, because the holder of a handle may
        // have resized the block through the memory manager. The writing loop must take sizes the
        // same way, or it would run past the image.
        const uint32_t size = r->block ? Mgr().GetBlockSize(r->block) : r->size;
        total += kMemResRecordHeaderSize + Padded(size);
    }
    if (total > uint64_t(mac::kMaxBlockSize)) return kMemResErrMemory;
    // Cleared memory makes the padding bytes after each record zero.
    const Handle image = Mgr().NewClearedBlock(uint32_t(total), 0);
    if (!image) return kMemResErrMemory;

    int16_t error = 0;
    {
        ManagedBlockLock out(image);
        uint8_t* p = out.Data();
        mac::StoreLE32(p, kMemResTag);
        mac::StoreLE32(p + 4, fVersion);
        // Only indexed records are counted, so words passed over and duplicates dropped while
        // loading are gone from the new image.
        mac::StoreLE32(p + 8, uint32_t(fIndex.size()));
        uint32_t storeSize = 0;
        const uint8_t* store = BeginStore(&storeSize);
        uint64_t pos = kMemResHeaderSize;
        for (Record* r : fIndex) {
            const uint32_t size = r->block ? Mgr().GetBlockSize(r->block) : r->size;
            uint8_t* h = p + pos;
            mac::StoreLE32(h, kMemResMarker);
            mac::StoreLE32(h + 4, r->type);
            std::memcpy(h + 8, r->name, 32);
            mac::StoreLE32(h + 40, size);
            mac::StoreLE16(h + 44, uint16_t(r->id));
            std::memcpy(h + 46, r->reserved, 2);
            uint8_t* data = h + kMemResRecordHeaderSize;
            if (r->block) {
                // Blocks need no conversion: GetByID has already converted what it read from an
                // image of the other order.
                ManagedBlockLock in(r->block);
                if (size > 0) std::memcpy(data, in.Data(), size);
            } else {
                if (!store || uint64_t(r->dataPos) + size > storeSize) {
                    // The owner shrank the store under us.
                    error = kMemResErrDamaged;
                    break;
                }
                if (size > 0) std::memcpy(data, store + r->dataPos, size);
                if (fForeign) ConvertFromOtherOrder(r->type, size, data);
            }
            pos += kMemResRecordHeaderSize + Padded(size);
        }
        // Reached on the error path too, since break leaves only the loop. The store pointer must
        // not be used past here, because the resize below may move the block.
        EndStore();
    }
    // The store is first touched here, after the new image is complete, so a damaged record leaves
    // it as it was.
    if (!error && !Mgr().SetBlockSize(fStore, uint32_t(total))) error = kMemResErrMemory;
    if (!error) {
        ManagedBlockLock in(image);
        ManagedBlockLock out(fStore);
        std::memcpy(out.Data(), in.Data(), size_t(total));
        uint64_t pos = kMemResHeaderSize;
        for (Record* r : fIndex) {
            // Unloaded records must point into the new layout, or the next get would read bytes of
            // another record. This waits until the copy is done, as the old positions were needed
            // to build the image.
            r->dataPos = uint32_t(pos + kMemResRecordHeaderSize);
            // The size is refreshed before it is used for the next position; a block grown from 5
            // to 9 bytes now takes 12 bytes instead of 8.
            if (r->block) r->size = Mgr().GetBlockSize(r->block);
            pos += kMemResRecordHeaderSize + Padded(r->size);
        }
        fModified = false;
        // Everything in the store is now in host order; left set, this flag would make the next
        // GetByID swap the data again.
        fForeign = false;
    }
    Mgr().DisposeBlock(image);
    return error;
}
