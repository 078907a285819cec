// A pseudo resource file as a whole: construction, opening, creating,
// writing back, closing, purging and the map reports (see PseudoResFile.h).
#include "engine/resources/PseudoResFile.h"

#include <fcntl.h>

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstring>
#include <utility>
#include <vector>

#include "engine/resources/AlternateResFile.h"
#include "engine/resources/BitArrays.h"
#include "engine/resources/PseudoResFileInternal.h"
#include "engine/resources/ResourceByteOrder.h"
#include "platform/os/Clock.h"
#include "platform/toolbox/HandleLock.h"

using namespace pseudo;
using namespace pseudo::detail;

// Holds a resource file's map in memory as nested handles, reads it through a checked header and
// page directory, and writes changes back so that the header on disk changes last. fTypeList leads
// to one block of entries per type; fIndex and fHandleIndex are caches of it and must change with
// it. A writer locks the file from opening to closing, while a reader takes no lock and compares
// header bytes before and after reading. UpdateResFile stores records, map, pages and directory,
// syncs them, and only then stores the header. Most failures are reported through PseudoResError.
int16_t PseudoResError = 0;
int16_t PseudoResLoad = 1;
// The reference the next file object gets; the constructor steps it and skips values below 1.
int16_t gPseudoFileRefCounter = 1;

namespace {

// Callbacks set by the embedding program. Any of them may be null, so the calls in this file test
// a hook before using it.
PseudoResHooks gPseudoResHooks;

// Seconds from 1 January 1601 (file time origin) to 1 January 1904.
constexpr int64_t kSeconds1601To1904 = 9561628800LL;

// Nine 32-bit words at offsets 0 to 32, in the order DecodeHeader reads them: the flags lie at 20
// and the change stamp at 28. The two lists must stay in step, since SameContents and SetSignature
// also rely on these places.
void EncodeHeader(const PseudoFileHeader& h, bool native, uint8_t out[kHeaderSize]) {
    const uint32_t fields[9] = {h.signature, h.logicalSize, h.mapOffset, h.directoryOffset, h.mapSize, h.flags,
                                h.magic,     h.changeStamp, h.zero};
    for (int i = 0; i < 9; ++i) Put32(out + 4 * i, fields[i], native);
}

PseudoFileHeader DecodeHeader(const uint8_t in[kHeaderSize], bool native) {
    PseudoFileHeader h;
    h.signature = Get32(in, native);
    h.logicalSize = Get32(in + 4, native);
    h.mapOffset = Get32(in + 8, native);
    h.directoryOffset = Get32(in + 12, native);
    h.mapSize = Get32(in + 16, native);
    h.flags = Get32(in + 20, native);
    h.magic = Get32(in + 24, native);
    h.changeStamp = Get32(in + 28, native);
    h.zero = Get32(in + 32, native);
    return h;
}

// Entry index e (1-based) of a type block.
constexpr int32_t MapEntryOffset(int16_t e) { return kTypeBlockHead + kMapEntrySize * (e - 1); }

// How often a reader reads the map again while write-backs keep coming
// between the first and the last byte of it.
constexpr int32_t kMapReadAttempts = 8;
// How often a read that found the file changed is tried on a new map.
constexpr int32_t kReadAttempts = 4;

// Whether two header images (file order) describe the same stored contents:
// every byte but the flags word, which holds only the writer's open mark. A
// writer changes the header with every write-back: the map moves and the
// change stamp (offset 28) grows, so a map, sizes and offsets that come back
// to earlier numbers are still told apart.
bool SameContents(const uint8_t a[kHeaderSize], const uint8_t b[kHeaderSize]) {
    constexpr int32_t kAfterFlags = kHeaderFlagsAt + 4;
    return std::memcmp(a, b, kHeaderFlagsAt) == 0 &&
           std::memcmp(a + kAfterFlags, b + kAfterFlags, size_t(kHeaderSize - kAfterFlags)) == 0;
}

}  // namespace

void SetPseudoResHooks(const PseudoResHooks& hooks) { gPseudoResHooks = hooks; }
const PseudoResHooks& GetPseudoResHooks() { return gPseudoResHooks; }

// File time counts 100 ns units, so the division gives seconds since 1601. For midnight UTC on 1
// January 1970 that is 11644473600; less 9561628800 it is 2082844800 seconds since 1904, to which
// the local offset is added. The result is therefore local time, cut to 32 bits.
uint32_t PseudoDateTimeNow() {
    int64_t universal = int64_t(os::UniversalFileTime() / 10000000ull);
    return uint32_t(universal - kSeconds1601To1904 + os::LocalOffsetFromUniversal());
}

// ---------------------------------------------------------------- lifecycle

CPseudoResFile::CPseudoResFile(const mac::FSSpec& fileSpec, bool readOnly) : fFileSpec(fileSpec), fReadOnly(readOnly) {
    int16_t ref;
    // After 32767 the counter wraps to -32768, and the next construction loops through the
    // negative numbers and 0 until it reaches 1 again. A reference is thus always positive.
    do {
        ref = gPseudoFileRefCounter;
        gPseudoFileRefCounter = ref == INT16_MAX ? int16_t(INT16_MIN) : int16_t(ref + 1);
    } while (ref < 1);
    fFileRef = ref;
    if (gPseudoResHooks.registerFile) gPseudoResHooks.registerFile(this);
}

// The object is unlinked while its map still exists and unregistered only after map, pages and
// fork are gone.
CPseudoResFile::~CPseudoResFile() {
    // Dropped without a close: its alternate file goes too, unwritten.
    if (fAlternateFile != nullptr) {
        // The links in both directions are cut before the delete, so neither object points to the
        // other while the alternate is being destroyed.
        CPseudoCustResFile* alternate = fAlternateFile;
        fAlternateFile = nullptr;
        alternate->SetOwner(nullptr);
        delete alternate;
    }
    if (gPseudoResHooks.unlinkFile) gPseudoResHooks.unlinkFile(this);
    DisposeMap();
    DisposePages();
    if (fForkRef != 0) CloseFork();  // dropped without a close: nothing more is written
    if (gPseudoResHooks.unregisterFile) gPseudoResHooks.unregisterFile(this);
    for (Handle* h : {&fHolders, &fPendingFrees, &fFreshSpace}) {
        if (*h != 0) mac::DisposeHandle(*h);
        *h = 0;
    }
}

// Frees the cached pages and the directory without writing anything: a page still marked dirty
// loses its changes. The cache is an array of 4-byte handles, one for each directory entry, with 0
// for a page that was not loaded.
void CPseudoResFile::DisposePages() {
    if (fPageCache != 0) {
        int32_t n = mac::GetHandleSize(fPageCache) / 4;
        for (int32_t p = 0; p < n; ++p) {
            Handle page = LoadAt<uint32_t>(fPageCache, 4 * p);
            if (page != 0) mac::DisposeHandle(page);
        }
        mac::DisposeHandle(fPageCache);
    }
    if (fPageDirectory != 0) mac::DisposeHandle(fPageDirectory);
    fPageCache = 0;
    fPageDirectory = 0;
}

// Frees the data handles along with the blocks, so a handle obtained from this map is dead
// afterwards. Code that must keep the handles alive, as ReloadMap does, has to take fTypeList away
// first.
void CPseudoResFile::DisposeMap() {
    InvalidateIndex();
    if (fTypeList == 0) return;
    for (int16_t t = TypeCount(); t >= 1; --t) {
        Handle block = TypeBlock(t);
        if (block == 0) continue;
        for (int16_t e = LoadAt<int16_t>(block, 0); e >= 1; --e) {
            // Reads the first four bytes of the entry, which are its dataHandle; the field has to
            // stay first in PseudoMapEntry.
            Handle data = LoadAt<uint32_t>(block, MapEntryOffset(e));
            if (data != 0) mac::DisposeHandle(data);
        }
        mac::DisposeHandle(block);
    }
    mac::DisposeHandle(fTypeList);
    fTypeList = 0;
}

// ---------------------------------------------------------------- map image

int16_t CPseudoResFile::TypeCount() const { return fTypeList ? LoadAt<int16_t>(fTypeList, 0) : 0; }

// The map is read at every look-up: each of these looks a block up once.
Handle CPseudoResFile::TypeBlock(int16_t typeIndex) const {
    const mac::HandleBytes list = mac::BytesOfHandle(fTypeList);
    if (list.data == nullptr || typeIndex < 1) return 0;
    int16_t types;
    std::memcpy(&types, list.data, sizeof types);
    if (typeIndex > types) return 0;
    uint32_t block;
    // The list starts with a 4-byte head (the type count in bytes 0 and 1, the changed mark in
    // byte 2), so the 1-based type index times 4 is the place of its handle: type 1 at 4, type 2
    // at 8.
    std::memcpy(&block, list.data + 4 * typeIndex, sizeof block);
    return block;
}

namespace {

// A type block's data and entry count (0 without a block).
struct BlockEntries {
    uint8_t* data = nullptr;
    int16_t count = 0;
};

BlockEntries EntriesOf(Handle block) {
    const mac::HandleBytes b = mac::BytesOfHandle(block);
    BlockEntries entries;
    if (b.data == nullptr) return entries;
    entries.data = b.data;
    std::memcpy(&entries.count, b.data, sizeof entries.count);
    return entries;
}

}  // namespace

int16_t CPseudoResFile::EntryCount(int16_t typeIndex) const { return EntriesOf(TypeBlock(typeIndex)).count; }

uint32_t CPseudoResFile::TypeOfBlock(int16_t typeIndex) const {
    Handle block = TypeBlock(typeIndex);
    return block ? LoadAt<uint32_t>(block, 2) : 0;
}

// Gives a copy, so a change has to go back through PutEntry. On false the caller's entry is left
// as it was.
bool CPseudoResFile::GetEntry(int16_t typeIndex, int16_t entryIndex, PseudoMapEntry* entry) const {
    const BlockEntries block = EntriesOf(TypeBlock(typeIndex));
    // A bad type index ends here too: TypeBlock gives 0 for it, EntriesOf then counts 0 entries,
    // and no entry index passes.
    if (entryIndex < 1 || entryIndex > block.count) return false;
    std::memcpy(entry, block.data + MapEntryOffset(entryIndex), sizeof *entry);
    return true;
}

// Stores an entry and keeps both indexes in step with it. Writing an id or a data handle straight
// into the block would leave the look-ups answering from old values.
void CPseudoResFile::PutEntry(int16_t typeIndex, int16_t entryIndex, const PseudoMapEntry& entry) {
    const BlockEntries block = EntriesOf(TypeBlock(typeIndex));
    if (entryIndex < 1 || entryIndex > block.count) return;
    PseudoMapEntry old;
    std::memcpy(&old, block.data + MapEntryOffset(entryIndex), sizeof old);
    // The new entry is stored before the index is touched, because IndexDropId may scan the block
    // for the old id and must no longer find it in this entry.
    std::memcpy(block.data + MapEntryOffset(entryIndex), &entry, sizeof entry);
    if (!IndexValid()) return;
    if (old.id != entry.id) {
        IndexDropId(typeIndex, old.id, entryIndex);
        IndexAddId(typeIndex, entry.id, entryIndex);
    }
    // The handle index stores type and id under the handle, so a new id alone also calls for
    // taking the old pair out and putting the new one in.
    if (old.dataHandle != entry.dataHandle || old.id != entry.id) {
        const uint32_t type = fIndex[size_t(typeIndex - 1)].type;
        IndexDropHandle(old.dataHandle, type, old.id);
        if (entry.dataHandle != 0) fHandleIndex[entry.dataHandle] = {type, entry.id};
    }
}

// ---------------------------------------------------------------- index

void CPseudoResFile::BuildIndex() {
    fIndex.clear();
    fHandleIndex.clear();
    const int16_t types = TypeCount();
    fIndex.resize(size_t(types));
    for (int16_t t = 1; t <= types; ++t) {
        const Handle block = TypeBlock(t);
        TypeSlot& slot = fIndex[size_t(t - 1)];
        // A type without a block keeps its empty slot, so that fIndex[t - 1] still belongs to type
        // t.
        if (block == 0) continue;
        slot.type = LoadAt<uint32_t>(block, 2);
        const int16_t n = LoadAt<int16_t>(block, 0);
        slot.ids.reserve(size_t(n));
        for (int16_t e = 1; e <= n; ++e) {
            const auto entry = LoadAt<PseudoMapEntry>(block, MapEntryOffset(e));
            IdSlot& id = slot.ids[entry.id];
            // Duplicate ids share a slot that names the first entry and counts them all. Entries
            // with the ids 5, 7, 5 give id 5 entry 1 and count 2, and id 7 entry 2 and count 1.
            if (id.count++ == 0) id.entry = e;
            if (entry.dataHandle != 0) fHandleIndex.try_emplace(entry.dataHandle, slot.type, entry.id);
        }
    }
    // Notes which type list the index was built from, since fTypeList can be replaced by another
    // list, as ReloadMap does.
    fIndexedList = fTypeList;
    fIndexValid = true;
}

// Walks the block in order and returns the lowest entry with this id, or 0. IndexDropId uses it to
// find the next of several duplicates.
int16_t CPseudoResFile::ScanForId(int16_t typeIndex, int16_t id) const {
    const Handle block = TypeBlock(typeIndex);
    if (block == 0) return 0;
    const int16_t n = LoadAt<int16_t>(block, 0);
    for (int16_t e = 1; e <= n; ++e)
        if (LoadAt<PseudoMapEntry>(block, MapEntryOffset(e)).id == id) return e;
    return 0;
}

// Counts one more entry under the id and keeps the lowest entry index. If id 5 stands at entry 4
// and entry 2 takes it as well, the slot becomes entry 2 with count 2.
void CPseudoResFile::IndexAddId(int16_t typeIndex, int16_t id, int16_t entryIndex) {
    assert(typeIndex >= 1 && size_t(typeIndex) <= fIndex.size());
    IdSlot& slot = fIndex[size_t(typeIndex - 1)].ids[id];
    if (slot.count++ == 0 || entryIndex < slot.entry) slot.entry = entryIndex;
}

void CPseudoResFile::IndexDropHandle(Handle h, uint32_t type, int16_t id) {
    if (h == 0) return;
    const auto it = fHandleIndex.find(h);
    // Erased only while the handle is still recorded for this type and id; if it has since been
    // recorded for another resource, that record stays.
    if (it != fHandleIndex.end() && it->second == std::pair{type, id}) fHandleIndex.erase(it);
}

// The entry no longer carries id (already stored): when it was the first
// of several, the next one is looked for.
void CPseudoResFile::IndexDropId(int16_t typeIndex, int16_t id, int16_t entryIndex) {
    assert(typeIndex >= 1 && size_t(typeIndex) <= fIndex.size());
    auto& ids = fIndex[size_t(typeIndex - 1)].ids;
    const auto it = ids.find(id);
    if (it == ids.end()) {
        InvalidateIndex();  // never expected: build again rather than answer wrong
        return;
    }
    // The count tells whether a duplicate is left. With the id at entries 1 and 3, dropping entry
    // 1 leaves count 1 and the scan moves the slot to 3; dropping entry 3 only lowers the count.
    if (--it->second.count == 0) {
        ids.erase(it);
    } else if (it->second.entry == entryIndex) {
        it->second.entry = ScanForId(typeIndex, id);
        if (it->second.entry == 0) InvalidateIndex();
    }
}

// Byte 2 of the type list is the changed mark. It makes the next UpdateResFile write the map to
// the file, and WriteMap clears it once the bytes are written.
void CPseudoResFile::SetMapChanged() {
    if (fTypeList) mac::HandleData(fTypeList)[2] = 1;
}

bool CPseudoResFile::IsMapChanged() const { return fTypeList && mac::HandleData(fTypeList)[2] != 0; }

// Adds an empty block for the type at the end of the list and returns its 1-based index, or 0 with
// PseudoResError set. It does not look for an existing block of that type, nor does it mark the
// map changed.
int16_t CPseudoResFile::AppendType(uint32_t type) {
    int16_t n = TypeCount();
    if (n == INT16_MAX) {
        PseudoResError = mac::memFullErr;
        return 0;
    }
    Handle block = mac::NewHandleClear(kTypeBlockHead);
    if (block == 0) {
        PseudoResError = mac::memFullErr;
        return 0;
    }
    StoreAt<uint32_t>(block, 2, type);
    // The block is made first and the list grown second, so either failure leaves the list as it
    // was. With n = 3 the new size is 20 bytes: the 4-byte head and four handles, the new one at
    // offset 16.
    mac::SetHandleSize(fTypeList, 4 * (n + 2));
    if (mac::MemError() != mac::noErr) {
        mac::DisposeHandle(block);
        PseudoResError = mac::memFullErr;
        return 0;
    }
    StoreAt<uint32_t>(fTypeList, 4 * (n + 1), block);
    StoreAt<int16_t>(fTypeList, 0, int16_t(n + 1));
    if (IndexValid()) fIndex.push_back(TypeSlot{type, {}});
    return int16_t(n + 1);
}

// Adds a cleared entry at the end of the type's block and returns its index, or 0 with
// PseudoResError set. The caller fills the entry through PutEntry.
int16_t CPseudoResFile::AppendEntry(int16_t typeIndex) {
    Handle block = TypeBlock(typeIndex);
    int16_t n = EntryCount(typeIndex);
    if (block == 0 || n == INT16_MAX) {
        PseudoResError = mac::memFullErr;
        return 0;
    }
    // MapEntryOffset(n + 2) is the place just behind entry n + 1, and so the size of a block that
    // holds n + 1 entries.
    mac::SetHandleSize(block, MapEntryOffset(int16_t(n + 2)));
    if (mac::MemError() != mac::noErr) {
        PseudoResError = mac::memFullErr;
        return 0;
    }
    StoreAt<int16_t>(block, 0, int16_t(n + 1));
    StoreAt(block, MapEntryOffset(int16_t(n + 1)), PseudoMapEntry{});
    // The cleared entry has id 0 and is indexed as such; the PutEntry that gives it its real id
    // then moves it out of that slot.
    if (IndexValid()) IndexAddId(typeIndex, 0, int16_t(n + 1));
    return int16_t(n + 1);
}

// Removes an entry from its block; an emptied block leaves the type list.
void CPseudoResFile::CloseEntryGap(int16_t typeIndex, int16_t entryIndex) {
    Handle block = TypeBlock(typeIndex);
    int16_t n = EntryCount(typeIndex);
    if (block == 0 || entryIndex < 1 || entryIndex > n) return;
    uint8_t* data = mac::HandleData(block);
    const auto removed = LoadAt<PseudoMapEntry>(block, MapEntryOffset(entryIndex));
    const int16_t removedId = removed.id;
    // Only the index forgets the handle. The data handle itself is not disposed, so it outlives
    // the entry.
    if (IndexValid()) IndexDropHandle(removed.dataHandle, fIndex[size_t(typeIndex - 1)].type, removedId);
    // Moves the n - entryIndex entries behind the gap down by one: with n = 5 and entryIndex = 2,
    // entries 3, 4 and 5 become 2, 3 and 4. Entry indexes held from before are stale after this.
    std::memmove(data + MapEntryOffset(entryIndex), data + MapEntryOffset(int16_t(entryIndex + 1)),
                 size_t(kMapEntrySize) * size_t(n - entryIndex));
    if (n > 1) {
        StoreAt<int16_t>(block, 0, int16_t(n - 1));
        mac::SetHandleSize(block, MapEntryOffset(n));  // shrinking never fails
        if (IndexValid()) {
            // Entries past the gap moved down one place.
            for (auto& [id, slot] : fIndex[size_t(typeIndex - 1)].ids)
                if (slot.entry > entryIndex) --slot.entry;
            // Dropped after the other slots were shifted and the block closed up. For the ids 5,
            // 7, 5 with entry 1 removed, the scan now sees 7, 5 and finds the remaining 5 at entry
            // 2.
            IndexDropId(typeIndex, removedId, entryIndex);
        }
        return;
    }
    // That was the last entry, so the type goes as well. Its slot leaves fIndex just as its handle
    // leaves the list, and the types behind it move down one index in both.
    if (IndexValid()) fIndex.erase(fIndex.begin() + (typeIndex - 1));
    mac::DisposeHandle(block);
    int16_t types = TypeCount();
    uint8_t* list = mac::HandleData(fTypeList);
    std::memmove(list + 4 * typeIndex, list + 4 * (typeIndex + 1), size_t(4) * size_t(types - typeIndex));
    StoreAt<int16_t>(fTypeList, 0, int16_t(types - 1));
    // The size for the types - 1 handles that are left plus the 4-byte head.
    mac::SetHandleSize(fTypeList, 4 * types);
}

// Counts 2 bytes for the number of types, then a head for each type and a fixed size for each
// entry. WriteMap allocates its image from this number and fills it without further checks, so the
// two must agree on the layout.
uint32_t CPseudoResFile::ComputeMapSize() const {
    uint32_t size = 2;
    for (int16_t t = 1; t <= TypeCount(); ++t) size += kTypeBlockHead + kMapEntrySize * uint32_t(EntryCount(t));
    return size;
}

int32_t CPseudoResFile::GetPageCount() const { return fPageDirectory ? mac::GetHandleSize(fPageDirectory) / 4 : 0; }

uint16_t CPseudoResFile::CurrentProcess() const {
    return gPseudoResHooks.currentProcess ? gPseudoResHooks.currentProcess() : 0;
}

// ---------------------------------------------------------------- file calls

OSErr CPseudoResFile::OpenFork(bool readOnly) {
    int16_t ref = 0;
    OSErr err = mac::fnfErr;
    if (!readOnly) err = mac::FSpOpenDF(fFileSpec, mac::fsRdWrPerm, &ref);
    // A file that refuses writing is opened for reading: the object then
    // never writes it.
    if (readOnly || err == mac::permErr || err == mac::wPrErr || err == mac::wrPermErr) {
        if (!readOnly) fReadOnly = true;
        err = mac::FSpOpenDF(fFileSpec, mac::fsRdPerm, &ref);
    }
    // A reference of 0 stands for no open fork, which is what CloseFork, UpdateResFile and the
    // destructor test.
    fForkRef = err == mac::noErr ? ref : 0;
    return err;
}

void CPseudoResFile::CloseFork() {
    if (fForkRef != 0) mac::FSClose(fForkRef);  // closing the descriptor ends the writer's lock
    fForkRef = 0;
    fLocked = false;
    // The known end and the staged bytes belong to the descriptor just closed; kept, they would
    // answer for whatever is opened next. -1 means unknown in both positions.
    fKnownEnd = -1;
    fStaged.clear();
    fStagedAt = -1;
}

bool CPseudoResFile::LockForWriting() {
    int32_t fd = mac::GetRefNumHandle(fForkRef);
    if (fd < 0) return false;
    // Cleared as a whole, because the open-file-description lock calls require l_pid to be 0.
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    // Start 0 and length 0 cover the file to its end however far it grows.
    lock.l_len = 0;
    // F_OFD_SETLK does not wait: when another open of the file holds a lock in conflict, it fails
    // at once. The lock belongs to the open file description, so two opens within one process
    // exclude each other as well.
    fLocked = fcntl(fd, F_OFD_SETLK, &lock) == 0;
    return fLocked;
}

// Moves the file position and fMark together. PseudoResError is overwritten on success too, so a
// caller that needs an earlier error must save it first, as ReadHeaderBytes does.
OSErr CPseudoResFile::SeekTo(uint32_t offset) {
    OSErr err = mac::SetFPos(fForkRef, mac::fsFromStart, int64_t(offset));
    if (err == mac::noErr) fMark = offset;
    PseudoResError = err;
    return err;
}

OSErr CPseudoResFile::ReadBytes(void* buffer, int32_t count) {
    if (count == 0) return mac::noErr;
    // Served from memory only when the whole range is staged. With 1000 bytes staged at 4096, a
    // read of 100 at 4990 ends at 5090 and is copied; one at 5000 would end at 5100, past 5096,
    // and goes to the file.
    if (fStagedAt >= 0 && fMark >= fStagedAt && fMark + count <= fStagedAt + int64_t(fStaged.size())) {
        std::memcpy(buffer, fStaged.data() + (fMark - fStagedAt), size_t(count));
        fMark += count;
        // The file position follows fMark even though nothing was read, so that a later FSRead
        // starts at the right place.
        return mac::SetFPos(fForkRef, mac::fsFromStart, fMark);
    }
    int32_t n = count;
    OSErr err = mac::FSRead(fForkRef, &n, buffer);
    fMark += n;
    // A short read becomes an error, so noErr means that the buffer holds exactly count bytes.
    if (err == mac::noErr && n != count) err = mac::eofErr;
    return err;
}

OSErr CPseudoResFile::WriteBytes(const void* buffer, int32_t count) {
    if (count == 0) return mac::noErr;
    // The gate is asked before anything changes: a refusal leaves the position, the staged bytes
    // and the file as they were.
    if (fWriteGate != nullptr && !fWriteGate->AllowWrite()) return mac::ioErr;
    // Staged bytes are a copy of part of the file, which this write may be about to change.
    fStaged.clear();
    fStagedAt = -1;
    int32_t n = count;
    OSErr err = mac::FSWrite(fForkRef, &n, buffer);
    fMark += n;
    // The remembered end only grows, and only when the write went past it; a write inside the file
    // leaves it alone.
    if (fKnownEnd >= 0 && fMark > fKnownEnd) fKnownEnd = fMark;
    if (err != mac::noErr) fKnownEnd = -1;  // a failed write may have moved it
    if (err == mac::noErr && n != count) err = mac::ioErr;
    return err;
}

// The end of the file on disk, or -1 when it cannot be had. It may lie before the header's logical
// size when the file was cut short.
int64_t CPseudoResFile::PhysicalEnd() {
    if (fKnownEnd >= 0) return fKnownEnd;
    int64_t end = -1;
    if (mac::GetEOF(fForkRef, &end) != mac::noErr) return -1;
    // Remembered only under the writer's lock. A reader asks again each time, since a writer
    // elsewhere may have lengthened the file.
    if (!fReadOnly && fLocked) fKnownEnd = end;
    return end;
}

OSErr CPseudoResFile::Flush() {
    if (fWriteGate != nullptr && !fWriteGate->AllowWrite()) return mac::ioErr;
    // With fSyncedByCaller the sync is left to the caller, and the ordering that UpdateResFile
    // gets from its two flushes then rests on that caller.
    if (fSyncedByCaller) return mac::noErr;
    return mac::FlushFile(fForkRef);
}

// Writes the header without syncing it. UpdateResFile follows it with Flush; marking the file open
// or closed does not.
OSErr CPseudoResFile::WriteHeader(const PseudoFileHeader& header) {
    uint8_t bytes[kHeaderSize];
    EncodeHeader(header, fNative, bytes);
    OSErr err = SeekTo(0);
    if (err == mac::noErr) err = WriteBytes(bytes, kHeaderSize);
    return err;
}

// Describes the state in memory, which can be ahead of the file during a write-back. fStoredHeader
// is the counterpart for what the file last stored.
PseudoFileHeader CPseudoResFile::BuildHeader(uint32_t flags) const {
    PseudoFileHeader h;
    h.signature = fSignature;
    h.logicalSize = fLogicalSize;
    h.mapOffset = fMapOffset;
    h.directoryOffset = fDirectoryOffset;
    h.mapSize = fMapSize;
    h.flags = flags;
    h.changeStamp = fChangeStamp;
    return h;
}

// Takes over sizes and places only. The change stamp is not among them, so the code that opens a
// file sets fChangeStamp itself.
void CPseudoResFile::SetHeaderFields(const PseudoFileHeader& header) {
    fSignature = header.signature;
    fLogicalSize = header.logicalSize;
    fMapOffset = header.mapOffset;
    fDirectoryOffset = header.directoryOffset;
    fMapSize = header.mapSize;
}

void CPseudoResFile::SetSignature(uint32_t signature) {
    fSignature = signature;
    // CloseResFile writes the header from fStoredHeader, so without this line closing would put
    // the old signature back.
    fStoredHeader.signature = signature;
    if (fReadOnly || fForkRef == 0) return;
    uint8_t bytes[4];
    Put32(bytes, signature, fNative);
    if (SeekTo(0) == mac::noErr) PseudoResError = WriteBytes(bytes, 4);
    fDirectoryChanged = true;  // the next write-back syncs it
}

// ---------------------------------------------------------------- opening

// Checks the header's numbers against each other before anything is read
// through them.
static bool HeaderIsSound(const PseudoFileHeader& h) {
    // The size is tested first: it must be at least one block before 1 is subtracted from it
    // below.
    if (h.logicalSize < kBlockSize || h.logicalSize % kBlockSize != 0 || h.logicalSize > kMaxLogicalSize) return false;
    // One page accounts for 2^18 = 262144 bytes. A logical size of 262144 gives (262143 >> 18) + 1
    // = 1 page, and one block more gives 2.
    uint64_t pages = ((uint64_t(h.logicalSize) - 1) >> 18) + 1;
    // Block 0 holds the header, so neither directory nor map may start before kBlockSize. The sums
    // are done in 64 bits, as a large offset could wrap round in 32 and seem to fit.
    if (h.directoryOffset < kBlockSize || uint64_t(h.directoryOffset) + 4 * pages > h.logicalSize) return false;
    if (h.mapOffset < kBlockSize || h.mapSize < 2 || uint64_t(h.mapOffset) + h.mapSize > h.logicalSize) return false;
    return true;
}

OSErr CPseudoResFile::ReadDirectory() {
    int32_t pages = int32_t(((fLogicalSize - 1) >> 18) + 1);
    // Both handles have local owners until each offset has been checked. An error on the way frees
    // them and leaves fPageDirectory and fPageCache untouched.
    HandleOwner directory(mac::NewHandle(4 * pages));
    HandleOwner cache(mac::NewHandleClear(4 * pages));
    if (directory.Get() == 0 || cache.Get() == 0) return mac::memFullErr;
    OSErr err = SeekTo(fDirectoryOffset);
    if (err == mac::noErr) {
        // Locked while a raw pointer into it is in use, since a handle's block may move otherwise.
        mac::HLock(directory.Get());
        err = ReadBytes(mac::HandleData(directory.Get()), 4 * pages);
        mac::HUnlock(directory.Get());
    }
    if (err != mac::noErr) return err;
    for (int32_t p = 0; p < pages; ++p) {
        uint32_t at = Get32(mac::HandleData(directory.Get()) + 4 * p, fNative);
        // A page must start on a block boundary behind the header and lie wholly within the
        // logical size, because WriteDirtyPages later writes to this offset as it stands.
        if (at < kBlockSize || at % kBlockSize != 0 || uint64_t(at) + kPageBytes > fLogicalSize)
            return kErrMapUnreadable;
        // Kept in the machine's byte order from here on; WriteDirectory converts back.
        StoreAt<uint32_t>(directory.Get(), 4 * p, at);
    }
    fPageDirectory = directory.Release();
    fPageCache = cache.Release();
    return mac::noErr;
}

// Tests against the real length of the file, not the header's claim, and counts an unknown length
// as not fitting.
bool CPseudoResFile::FitsInFile(uint32_t offset, uint32_t length) {
    const int64_t end = PhysicalEnd();
    return end >= 0 && int64_t(offset) + int64_t(length) <= end;
}

OSErr CPseudoResFile::ReadMap(uint32_t noteTime, bool version1) {
    // Never allocate for more than the file holds.
    if (!FitsInFile(fMapOffset, fMapSize)) return kErrMapUnreadable;
    HandleOwner raw(mac::NewHandle(int32_t(fMapSize)));
    if (raw.Get() == 0) return mac::memFullErr;
    OSErr err = SeekTo(fMapOffset);
    if (err == mac::noErr) {
        mac::HLock(raw.Get());
        err = ReadBytes(mac::HandleData(raw.Get()), int32_t(fMapSize));
        mac::HUnlock(raw.Get());
    }
    if (err != mac::noErr) return err;
    const int32_t entrySize = version1 ? kVersion1EntrySize : kMapEntrySize;
    const uint32_t size = fMapSize;
    uint32_t pos = 0;
    // Tells whether n more bytes are left in the map; each head and each run of entries is checked
    // this way before it is read.
    auto need = [&](uint32_t n) { return uint64_t(pos) + n <= size; };
    const uint8_t* map = mac::HandleData(raw.Get());
    auto types = int16_t(Get16(map, fNative));
    pos = 2;
    // The count is read as signed, so 32768 and above come out negative and are refused. The two
    // bytes are there because HeaderIsSound demands a map size of at least 2.
    if (types < 0) return kErrMapUnreadable;
    // The index describes the list that is about to be replaced.
    InvalidateIndex();
    fTypeList = mac::NewHandleClear(4 * (int32_t(types) + 1));
    if (fTypeList == 0) return mac::memFullErr;
    for (int16_t t = 1; t <= types; ++t) {
        // Fetched again on each round: allocating a block may have moved the unlocked raw map.
        map = mac::HandleData(raw.Get());
        if (!need(kTypeBlockHead)) return kErrMapUnreadable;
        auto n = int16_t(Get16(map + pos, fNative));
        uint32_t type = Get32(map + pos + 2, fNative);
        pos += kTypeBlockHead;
        if (n < 0 || !need(uint32_t(n) * uint32_t(entrySize))) return kErrMapUnreadable;
        Handle block = mac::NewHandleClear(MapEntryOffset(int16_t(n + 1)));
        if (block == 0) return mac::memFullErr;
        StoreAt<uint32_t>(fTypeList, 4 * t, block);
        StoreAt<int16_t>(fTypeList, 0, t);  // what DisposeMap frees if a later step fails
        StoreAt<int16_t>(block, 0, n);
        StoreAt<uint32_t>(block, 2, type);
        map = mac::HandleData(raw.Get());
        for (int16_t e = 1; e <= n; ++e, pos += uint32_t(entrySize)) {
            PseudoMapEntry entry;
            entry.offset = Get32(map + pos + 4, fNative);
            entry.length = Get32(map + pos + 8, fNative);
            // Bits outside the stored mask describe a loaded handle and must not be taken from the
            // file.
            entry.attributes = uint16_t(Get16(map + pos + 12, fNative) & kAttrStoredMask);
            entry.id = int16_t(Get16(map + pos + 14, fNative));
            entry.stamp = version1 ? kUnknownStamp : Get32(map + pos + 16, fNative);
            // Entries without a recorded stamp, which includes those of the version 1 layout, take
            // the time this open began.
            if (entry.stamp == kUnknownStamp) entry.stamp = noteTime;
            if (entry.length != 0) {
                // A stored record needs at least its head, starts on a block boundary behind the
                // header, ends within the logical size, and has data small enough for one handle.
                // Later reads and frees use these numbers without checking them again.
                bool sound = entry.length >= uint32_t(kRecordHeadSize) && entry.offset >= kBlockSize &&
                             entry.offset % kBlockSize == 0 && uint64_t(entry.offset) + entry.length <= fLogicalSize &&
                             entry.length - kRecordHeadSize <= uint32_t(mac::kMaxBlockSize);
                if (!sound) return kErrMapUnreadable;
            } else {
                // Length 0 means that nothing is stored, and the offset is cleared to match.
                entry.offset = 0;
            }
            StoreAt(block, MapEntryOffset(e), entry);
        }
    }
    return mac::noErr;
}

// Opens the fork, reads directory and map, and links the file only when that succeeded. Failing to
// write the open mark does not fail the open by itself: AskAboutOpenMark decides whether to go on.
bool CPseudoResFile::Open(bool force) {
    PseudoResError = kErrNotPseudoFile;
    uint32_t now = PseudoDateTimeNow();
    OSErr err = OpenFork(fReadOnly);
    if (err != mac::noErr) {
        PseudoResError = err;
        return false;
    }
    bool headerWriteFailed = false;
    err = OpenAndReadMap(force, now, &headerWriteFailed);
    if (err != mac::noErr) {
        DisposeMap();
        DisposePages();
        CloseFork();
        PseudoResError = err;
        return false;
    }
    if (gPseudoResHooks.linkFile) gPseudoResHooks.linkFile(this);
    PseudoResError = mac::noErr;
    if (headerWriteFailed) fDirectoryChanged = true;  // the next write-back tries the open mark again
    if (headerWriteFailed && (err = AskAboutOpenMark()) != mac::noErr) {
        // Declined: the caller deletes the object, which unlinks it.
        DisposeMap();
        DisposePages();
        CloseFork();
        PseudoResError = err;
        return false;
    }
    return true;
}

bool CPseudoResFile::ReadHeaderBytes(uint8_t out[kHeaderSize]) {
    // SeekTo overwrites PseudoResError, and this check must not disturb an error a caller is still
    // to see.
    int16_t saved = PseudoResError;
    bool ok = fForkRef != 0 && SeekTo(0) == mac::noErr && ReadBytes(out, kHeaderSize) == mac::noErr;
    PseudoResError = saved;
    return ok;
}

bool CPseudoResFile::MapMatchesFile() {
    // A writer holds the lock and changes the header itself, so its map counts as current. For a
    // reader, a header that cannot be read counts as changed.
    if (!fReadOnly) return true;
    uint8_t now[kHeaderSize];
    return ReadHeaderBytes(now) && SameContents(now, fMapHeader);
}

// A reader reads the header again after the map: the directory and the map
// belong to the header only when no write-back came in between (a second
// one may have reused the room of the map it began to read).
OSErr CPseudoResFile::OpenAndReadMap(bool force, uint32_t now, bool* headerWriteFailed) {
    for (int32_t attempt = 1;; ++attempt) {
        uint8_t before[kHeaderSize];
        if (!ReadHeaderBytes(before)) return kErrNotPseudoFile;
        OSErr err = ReadMapUnder(before, force, now, headerWriteFailed);
        // A reader does not act on err yet: a write-back during the reading can make a good map
        // look damaged, so the error counts only if the header stayed the same.
        if (!fReadOnly) return err;
        uint8_t after[kHeaderSize];
        if (ReadHeaderBytes(after) && SameContents(before, after)) {
            // These bytes are what MapMatchesFile compares with later to notice a write-back.
            if (err == mac::noErr) std::memcpy(fMapHeader, before, kHeaderSize);
            return err;
        }
        // The header changed, so what was read may be a mixture of two states. It is dropped whole
        // before the next attempt.
        DisposeMap();
        DisposePages();
        if (attempt == kMapReadAttempts) return kErrFileChanged;
    }
}

OSErr CPseudoResFile::ReadMapUnder(const uint8_t bytes[kHeaderSize], bool force, uint32_t now,
                                   bool* headerWriteFailed) {
    // The signature settles the byte order: it is read in the machine's order first, and when that
    // gives no known signature, the header is decoded again in the other order.
    PseudoFileHeader header = DecodeHeader(bytes, true);
    fNative = IsPseudoSignature(header.signature);
    if (!fNative) header = DecodeHeader(bytes, false);
    fSwapMode = fNative ? -1 : 0;
    // Without the magic number the flags word is not believed, so such a file counts as not marked
    // open.
    if (header.magic != kHeaderMagic) {
        header.flags = 0;
        header.magic = kHeaderMagic;
    }
    fOpenFlagSeen = (header.flags & kHeaderFlagOpen) != 0;
    if (!IsPseudoSignature(header.signature)) return kErrNotPseudoFile;
    // A file still marked open is refused unless the caller forces it. Version 1 files get an
    // error code of their own, so the caller can tell the cases apart.
    if (!force && fOpenFlagSeen) return header.signature == kSignatureVersion1 ? kErrVersion1Open : kErrNotPseudoFile;
    if (!HeaderIsSound(header)) return kErrMapUnreadable;
    // The lock comes before the directory and the map are read, so that no other writer that takes
    // this lock can change them in between. On a later error the caller's CloseFork gives it up.
    if (!fReadOnly && !LockForWriting()) return kErrFileBusy;
    SetHeaderFields(header);
    fStoredHeader = header;
    // The stored header is kept with cleared flags, which is the form CloseResFile writes.
    fStoredHeader.flags = 0;
    fChangeStamp = header.changeStamp;
    fDirectoryChanged = false;
    OSErr err = ReadDirectory();
    if (err == mac::noErr) err = ReadMap(now, false);
    // Any failure of the two reads, a lack of memory included, is reported as an unreadable map.
    if (err != mac::noErr) return kErrMapUnreadable;
    fDirectoryArea = DirectoryArea(GetPageCount());
    // Marked open only once its directory and map have been read: a file
    // refused as damaged or cut short stays byte for byte as it was.
    if (!fReadOnly && !fOpenFlagSeen) {
        PseudoFileHeader marked = header;
        marked.flags |= kHeaderFlagOpen;
        // Not synced: see the open mark in PseudoResFile.h.
        *headerWriteFailed = WriteHeader(marked) != mac::noErr;
    }
    return mac::noErr;
}

// Looks in the file for an 'RWDB' resource with id -2 and asks only when its first byte is 0; a
// missing or empty one, or another first byte, lets the open go on. It reads through the map, so
// the map must be loaded. Without a confirm hook the answer is yes.
int16_t CPseudoResFile::AskAboutOpenMark() {
    constexpr uint32_t kRWDB = 0x52574442;  // 'RWDB'
    PseudoResError = mac::noErr;
    Handle h = Get1Resource(kRWDB, -2, true);
    bool ask = h != 0 && mac::GetHandleSize(h) > 0 && mac::HandleData(h) != nullptr && mac::HandleData(h)[0] == 0;
    if (!ask) return mac::noErr;
    return gPseudoResHooks.confirm ? gPseudoResHooks.confirm(1017, 39) : int16_t(mac::noErr);
}

// Opens a file only if it has the version 1 signature in the machine's byte order, and reads its
// map in the older entry layout. The open mark is neither tested nor written here.
bool CPseudoResFile::OpenVersion1() {
    PseudoResError = kErrNotPseudoFile;
    uint32_t now = PseudoDateTimeNow();
    OSErr err = OpenFork(fReadOnly);
    if (err != mac::noErr) {
        PseudoResError = err;
        return false;
    }
    uint8_t bytes[kHeaderSize];
    err = kErrNotPseudoFile;
    fNative = true;
    fSwapMode = -1;
    if (SeekTo(0) == mac::noErr && ReadBytes(bytes, kHeaderSize) == mac::noErr) {
        PseudoFileHeader header = DecodeHeader(bytes, true);
        if (header.signature == kSignatureVersion1) {
            err = HeaderIsSound(header) ? mac::noErr : kErrMapUnreadable;
            if (err == mac::noErr && !fReadOnly && !LockForWriting()) err = kErrFileBusy;
            if (err == mac::noErr) {
                SetHeaderFields(header);
                fStoredHeader = header;
                fStoredHeader.flags = 0;
                fStoredHeader.magic = kHeaderMagic;
                fChangeStamp = header.changeStamp;
                err = ReadDirectory();
                if (err == mac::noErr) err = ReadMap(now, true);
                if (err != mac::noErr) err = kErrMapUnreadable;
                fDirectoryArea = DirectoryArea(GetPageCount());
                // A reader: the map belongs to the header only when no
                // write-back came between (see OpenAndReadMap).
                uint8_t after[kHeaderSize];
                if (err == mac::noErr && fReadOnly && !(ReadHeaderBytes(after) && SameContents(bytes, after)))
                    err = kErrFileChanged;
                std::memcpy(fMapHeader, bytes, kHeaderSize);
            }
        }
    }
    if (err != mac::noErr) {
        DisposeMap();
        DisposePages();
        CloseFork();
        PseudoResError = err;
        return false;
    }
    // The signature stays that of version 1 in memory; changing it is left to SetSignature.
    fSignature = kSignatureVersion1;
    SetMapChanged();  // the next update writes the map with 20-byte entries
    if (gPseudoResHooks.linkFile) gPseudoResHooks.linkFile(this);
    PseudoResError = mac::noErr;
    return true;
}

// ---------------------------------------------------------------- a reader's file changed

bool CPseudoResFile::HasUnsavedChanges() const {
    // The cheap tests come first. Frees that still wait and room that is still fresh count as
    // changes too, since only a write-back settles them.
    if (IsMapChanged() || fDirectoryChanged || fPendingFrees != 0 || fFreshSpace != 0) return true;
    // Asked at every write-back: the blocks are walked as bytes.
    const int16_t types = TypeCount();
    for (int16_t t = 1; t <= types; ++t) {
        const Handle block = TypeBlock(t);
        const uint8_t* bytes = block != 0 ? mac::HandleData(block) : nullptr;
        if (bytes == nullptr) continue;
        const int16_t entries = LoadAt<int16_t>(block, 0);
        for (int16_t e = 1; e <= entries; ++e) {
            uint16_t attributes = 0;
            std::memcpy(&attributes, bytes + MapEntryOffset(e) + offsetof(PseudoMapEntry, attributes), 2);
            if (attributes & kAttrChanged) return true;
        }
    }
    for (int32_t p = 0; fPageCache != 0 && p < mac::GetHandleSize(fPageCache) / 4; ++p) {
        Handle page = LoadAt<uint32_t>(fPageCache, 4 * p);
        // The low bit of this byte marks a page whose bits have not been written yet;
        // WriteDirtyPages clears it.
        if (page != 0 && (mac::HandleData(page)[kPageDirtyByte] & 1) != 0) return true;
    }
    return false;
}

// Returns a new handle that the caller owns; the entry itself is not changed. An entry without
// stored data gives an empty handle, while a failure gives 0 with PseudoResError set.
Handle CPseudoResFile::ReadEntryData(const PseudoMapEntry& entry, uint32_t type) {
    int32_t size = entry.length >= uint32_t(kRecordHeadSize) ? int32_t(entry.length - kRecordHeadSize) : 0;
    if (size > 0 && !FitsInFile(entry.offset, entry.length)) {
        PseudoResError = mac::eofErr;
        return 0;
    }
    HandleOwner data(mac::NewHandle(size));
    if (data.Get() == 0) {
        PseudoResError = mac::memFullErr;
        return 0;
    }
    if (size > 0) {
        OSErr err = SeekTo(entry.offset + kRecordHeadSize);
        mac::HLock(data.Get());
        if (err == mac::noErr) err = ReadBytes(mac::HandleData(data.Get()), size);
        // Scrambling was the last step before the bytes were stored, so it is undone first and the
        // byte order is converted after it.
        if (err == mac::noErr) ScrambleResourceData(mac::HandleData(data.Get()), size, entry, type);
        mac::HUnlock(data.Get());
        if (err != mac::noErr) {
            PseudoResError = err;
            return 0;
        }
    }
    SwapToNative(type, data.Get());
    return data.Release();
}

// True means that the map in memory can be used: it still matches, or it was read again. It
// returns at once for a writer or a file that is not open.
bool CPseudoResFile::RefreshIfChanged() {
    PseudoResError = mac::noErr;
    if (!fReadOnly || fForkRef == 0 || MapMatchesFile()) return true;
    return ReloadMap();
}

bool CPseudoResFile::ReloadAfterChange(int32_t* attempt) {
    // The caller keeps the counter across its retries. Calls 1 to 4 read the map again and the
    // fifth gives up, and any error other than a changed file is not retried at all.
    if (PseudoResError != kErrFileChanged || ++*attempt > kReadAttempts) return false;
    return ReloadMap();
}

// The new map is read beside the old one; then the new data of every handle
// the old map holds is read, and only when the header still matches after
// that are the handles given their new data and the old map dropped. Until
// then nothing a caller holds changes, so a write-back in the middle only
// means reading again.
bool CPseudoResFile::ReloadMap() {
    // With unsaved changes in memory the new map cannot simply replace the old one, so the reload
    // is refused.
    if (!fReadOnly || fForkRef == 0 || fTypeList == 0 || HasUnsavedChanges()) {
        PseudoResError = kErrFileChanged;
        return false;
    }
    const uint32_t now = PseudoDateTimeNow();
    // What reading a map sets, kept to put back when the new one fails.
    const Handle oldTypes = fTypeList, oldDirectory = fPageDirectory, oldCache = fPageCache;
    const uint32_t oldSize = fLogicalSize, oldMapOffset = fMapOffset, oldDirectoryOffset = fDirectoryOffset,
                   oldMapSize = fMapSize, oldSignature = fSignature, oldArea = fDirectoryArea, oldStamp = fChangeStamp;
    const int32_t oldSwap = fSwapMode;
    const bool oldNative = fNative, oldOpenFlag = fOpenFlagSeen;
    const PseudoFileHeader oldStored = fStoredHeader;
    uint8_t oldHeader[kHeaderSize];
    std::memcpy(oldHeader, fMapHeader, kHeaderSize);
    // Undoes an attempt. The new map and pages must be disposed while the members still point to
    // them; only then are the old handles and numbers put back.
    auto putBack = [&] {
        DisposeMap();
        DisposePages();
        fTypeList = oldTypes;
        fPageDirectory = oldDirectory;
        fPageCache = oldCache;
        fLogicalSize = oldSize;
        fMapOffset = oldMapOffset;
        fDirectoryOffset = oldDirectoryOffset;
        fMapSize = oldMapSize;
        fSignature = oldSignature;
        fDirectoryArea = oldArea;
        fChangeStamp = oldStamp;
        fSwapMode = oldSwap;
        fNative = oldNative;
        fOpenFlagSeen = oldOpenFlag;
        fStoredHeader = oldStored;
        std::memcpy(fMapHeader, oldHeader, kHeaderSize);
    };
    // Every loaded handle of the old map, with its entry in the new one.
    auto forEachHeld = [&](auto&& visit) {
        // Walks the old list directly, because fTypeList already holds the new map, the one
        // FindEntry searches. Both walks visit the held handles in the same order, which lets the
        // second match its handles with the records of the first.
        for (int16_t t = 1; t <= LoadAt<int16_t>(oldTypes, 0); ++t) {
            Handle block = LoadAt<uint32_t>(oldTypes, 4 * t);
            if (block == 0) continue;
            const uint32_t type = LoadAt<uint32_t>(block, 2);
            for (int16_t e = 1; e <= LoadAt<int16_t>(block, 0); ++e) {
                const auto old = LoadAt<PseudoMapEntry>(block, MapEntryOffset(e));
                if (old.dataHandle == 0) continue;
                int16_t nt = 0, ne = 0;
                const bool found = FindEntry(type, old.id, &nt, &ne, true);
                visit(type, old, found, nt, ne);
            }
        }
    };
    OSErr err = kErrFileChanged;
    for (int32_t attempt = 1; attempt <= kMapReadAttempts && err == kErrFileChanged; ++attempt) {
        // Emptied so that the disposing inside OpenAndReadMap cannot reach the old map, whose
        // handles callers still hold.
        fTypeList = 0;
        fPageDirectory = 0;
        fPageCache = 0;
        bool unused = false;
        err = OpenAndReadMap(true, now, &unused);
        // (held handle, its new data or 0), in the order forEachHeld visits.
        HandleOwner fresh(err == mac::noErr ? mac::NewHandle(0) : 0);
        if (err == mac::noErr && fresh.Get() == 0) err = mac::memFullErr;
        if (err == mac::noErr) {
            forEachHeld([&](uint32_t type, const PseudoMapEntry& old, bool found, int16_t nt, int16_t ne) {
                // An emptied handle gets no record: it has no data to renew, and the next get
                // fills it from the new map.
                if (err != mac::noErr || !found || mac::IsEmptyHandle(old.dataHandle)) return;
                PseudoMapEntry entry;
                GetEntry(nt, ne, &entry);
                // Data that cannot be read does not stop the reload. The record then carries 0,
                // and the commit below empties the handle or, if it is locked, detaches it.
                const uint32_t record[2] = {old.dataHandle, ReadEntryData(entry, type)};  // 0: unreadable
                if (mac::PtrAndHand(record, fresh.Get(), 8) != mac::noErr) {
                    if (record[1] != 0) mac::DisposeHandle(record[1]);
                    err = mac::memFullErr;
                }
            });
        }
        // Checked once more after the data was read, since a write-back in the meantime may have
        // reused the room it came from.
        if (err == mac::noErr && !MapMatchesFile()) err = kErrFileChanged;
        if (err != mac::noErr) {
            // Each record is 8 bytes, the held handle and then its new data. Only the new data is
            // freed here; the held handle still belongs to the old map.
            for (int32_t i = 0; fresh.Get() != 0 && i < mac::GetHandleSize(fresh.Get()) / 8; ++i)
                if (Handle h = LoadAt<uint32_t>(fresh.Get(), 8 * i + 4)) mac::DisposeHandle(h);
            putBack();
            continue;
        }
        // Committed: the held handles move to the new map with their new data.
        int32_t next = 0;
        const int32_t records = mac::GetHandleSize(fresh.Get()) / 8;
        forEachHeld([&](uint32_t type, const PseudoMapEntry& old, bool found, int16_t nt, int16_t ne) {
            Handle h = old.dataHandle;
            if (!found) {
                DropHolder(type, old.id);  // gone from the file: h is its holder's
                return;
            }
            PseudoMapEntry entry;
            GetEntry(nt, ne, &entry);
            // Locked and purgeable states exist in memory only, so they carry over from the old
            // entry, while the stored attributes come from the new one.
            auto memory = uint16_t(old.attributes & (kAttrLocked | kAttrPurgeable | kAttrWasPurgeable));
            const bool locked = (mac::HGetState(h) & mac::kHandleLocked) != 0;
            entry.dataHandle = h;
            Handle data = 0;
            // Handles that were empty earlier have no record, so next moves on only when the
            // handle matches.
            if (next < records && LoadAt<uint32_t>(fresh.Get(), 8 * next) == h) {
                data = LoadAt<uint32_t>(fresh.Get(), 8 * next + 4);
                // The slot is cleared as its data is taken over, so that the sweep after the walk
                // does not dispose it a second time.
                StoreAt<uint32_t>(fresh.Get(), 8 * next + 4, 0);
                ++next;
            }
            if (mac::IsEmptyHandle(h)) {
                if (data != 0) mac::DisposeHandle(data);
            } else {
                const int32_t size = data != 0 ? mac::GetHandleSize(data) : 0;
                // Data of the same size is copied in even when the handle is locked, as nothing
                // moves. If 100 bytes become 120, an unlocked handle is resized; a locked one
                // keeps its 100 bytes and the entry takes the new handle instead.
                bool fits = data != 0 && mac::GetHandleSize(h) == size;
                if (data != 0 && !fits && !locked) {
                    mac::SetHandleSize(h, size);
                    fits = mac::MemError() == mac::noErr;
                }
                if (fits) {
                    if (size > 0) std::memcpy(mac::HandleData(h), mac::HandleData(data), size_t(size));
                } else if (!locked) {
                    mac::EmptyHandle(h);  // purged: the next get reads it
                } else {
                    // Locked at another size (or unreadable): its holder
                    // keeps the old data; the entry takes the new.
                    entry.dataHandle = data;
                    // The lock belonged to the handle left behind, not to the new one.
                    memory = uint16_t(memory & ~kAttrLocked);
                    // The entry owns it now, so the dispose below must not see it.
                    data = 0;
                }
                if (data != 0) mac::DisposeHandle(data);
            }
            entry.attributes = uint16_t((entry.attributes & kAttrStoredMask) | memory);
            PutEntry(nt, ne, entry);
        });
        for (int32_t i = next; i < records; ++i)  // none is left unless a handle was given twice
            if (Handle data = LoadAt<uint32_t>(fresh.Get(), 8 * i + 4)) mac::DisposeHandle(data);
        // Only the blocks and the list go. DisposeMap would free the data handles as well, and the
        // new map now holds those.
        for (int16_t t = 1; t <= LoadAt<int16_t>(oldTypes, 0); ++t)
            if (Handle block = LoadAt<uint32_t>(oldTypes, 4 * t)) mac::DisposeHandle(block);
        mac::DisposeHandle(oldTypes);
        for (int32_t p = 0; oldCache != 0 && p < mac::GetHandleSize(oldCache) / 4; ++p)
            if (Handle page = LoadAt<uint32_t>(oldCache, 4 * p)) mac::DisposeHandle(page);
        if (oldCache != 0) mac::DisposeHandle(oldCache);
        if (oldDirectory != 0) mac::DisposeHandle(oldDirectory);
        PseudoResError = mac::noErr;
        return true;
    }
    PseudoResError = err;
    return false;
}

// ---------------------------------------------------------------- creating

bool CPseudoResFile::Create(uint32_t creator, uint32_t fileType) {
    PseudoResError = mac::noErr;
    OSErr err = mac::FSpCreate(fFileSpec, creator, fileType);
    // The file is already there: it is opened instead, even if it is marked open, and any failure
    // to do so is reported as the duplicate name.
    if (err == mac::dupFNErr) {
        if (!Open(true)) PseudoResError = mac::dupFNErr;
        return PseudoResError == mac::noErr;
    }
    if (err != mac::noErr) {
        PseudoResError = err;
        return false;
    }
    fReadOnly = false;
    err = OpenFork(false);
    if (err == mac::noErr && !LockForWriting()) err = kErrFileBusy;
    if (err == mac::noErr) err = WriteNewFile();
    // Handles that WriteNewFile had already stored in the members are freed here; it returns on an
    // error without cleaning up.
    if (err != mac::noErr) {
        DisposeMap();
        DisposePages();
        CloseFork();
        PseudoResError = err;
        return false;
    }
    if (gPseudoResHooks.linkFile) gPseudoResHooks.linkFile(this);
    PseudoResError = mac::noErr;
    return true;
}

// Builds the whole file as one cleared image and stores it with a single write and a sync. The
// members are set to describe the same state, so the object can be used without reading the file
// back.
OSErr CPseudoResFile::WriteNewFile() {
    fNative = true;
    fSwapMode = -1;
    fSignature = kSignatureNew;
    fLogicalSize = kNewFileSize;
    fMapOffset = kNewFileMapOffset;
    fDirectoryOffset = kInitialDirectoryOffset;
    // An empty map is just its type count of 0, which the cleared image already holds.
    fMapSize = 2;
    fDirectoryChanged = false;
    fPageDirectory = mac::NewHandle(4);
    fPageCache = mac::NewHandleClear(4);
    InvalidateIndex();
    fTypeList = mac::NewHandleClear(4);
    HandleOwner image(mac::NewHandleClear(int32_t(kNewFileSize)));
    if (fPageDirectory == 0 || fPageCache == 0 || fTypeList == 0 || image.Get() == 0) return mac::memFullErr;
    StoreAt<uint32_t>(fPageDirectory, 0, kNewFilePageOffset);
    fDirectoryArea = kInitialDirectoryArea;
    uint8_t* bytes = mac::HandleData(image.Get());
    // The file is written open (flags 1) like every header a writer stores.
    fStoredHeader = BuildHeader(0);
    EncodeHeader(BuildHeader(kHeaderFlagOpen), true, bytes);
    Put32(bytes + kInitialDirectoryOffset, kNewFilePageOffset, true);
    // A set bit marks a block as taken. The first kNewFileBlocks blocks are those the new file
    // itself occupies.
    for (int32_t b = 0; b < kNewFileBlocks; ++b) mac::SetBitLsbFirst(bytes + kNewFilePageOffset, uint32_t(b));
    mac::HLock(image.Get());
    OSErr err = SeekTo(0);
    if (err == mac::noErr) err = WriteBytes(mac::HandleData(image.Get()), int32_t(kNewFileSize));
    mac::HUnlock(image.Get());
    if (err == mac::noErr) err = Flush();
    return err;
}

// ---------------------------------------------------------------- writing back

uint32_t CPseudoResFile::KeyFor(const PseudoMapEntry& entry, uint32_t type) const {
    constexpr uint32_t kSecondSchemeFactor = 7;
    uint32_t key = 0;
    if (fModuleMgr != nullptr && gPseudoResHooks.moduleKey) key = gPseudoResHooks.moduleKey(fModuleMgr, type, entry.id);
    // A key of 0 from the hook means that it has none, and the entry's stamp is used instead,
    // times 7 for the second scheme. A stamp of 3 then gives 21, or 0x15, which byte swapping
    // turns into 0x15000000. A protected record can be read back only while its entry keeps the
    // same stamp.
    if (key == 0) key = (entry.attributes & kAttrProtectedSecond) ? entry.stamp * kSecondSchemeFactor : entry.stamp;
    return mac::SwapU32(key);
}

// Obfuscation only, not access control: the key is stored beside the data.
void CPseudoResFile::ScrambleResourceData(uint8_t* data, int32_t size, const PseudoMapEntry& entry, uint32_t type) {
    static constexpr uint32_t kTable[16] = {0x9E3779B9, 0x7F4A7C15, 0xF39CC060, 0x5CEDC834, 0x2545F491, 0x8C6B1E2D,
                                            0xD1B54A32, 0x3C6EF372, 0xA54FF53A, 0x510E527F, 0x1F83D9AB, 0x5BE0CD19,
                                            0x6A09E667, 0xBB67AE85, 0xCBBB9D5D, 0x629A292A};
    // Records without the protected attribute pass through unchanged.
    if (data == nullptr || (entry.attributes & kAttrProtected) == 0) return;
    uint32_t key = KeyFor(entry, type);
    // Each 32-bit word is combined by exclusive or, so the same call with the same entry scrambles
    // and restores. Bytes behind the last whole word stay as they are: of 10 bytes, the first 8
    // change.
    for (int32_t i = 0; i < size / 4; ++i)
        Put32(data + 4 * i, Get32(data + 4 * i, true) ^ (kTable[i % 16] ^ key), true);
}

// Converts data from the file's byte order in place. A file in the machine's own order needs
// nothing, and a hook, where set, takes the place of the built-in conversion.
void CPseudoResFile::SwapToNative(uint32_t type, Handle h) {
    if (fNative || h == 0 || mac::HandleData(h) == nullptr) return;
    auto size = uint32_t(mac::GetHandleSize(h));
    if (gPseudoResHooks.swapToNative)
        gPseudoResHooks.swapToNative(true, type, size, mac::HandleData(h));
    else
        SwapResourceToNative(true, type, std::span<uint8_t>(mac::HandleData(h), size));
}

// The reverse of SwapToNative. The two must be called in pairs around a write, or the handle is
// left in the file's order.
void CPseudoResFile::SwapToStored(uint32_t type, Handle h) {
    if (fNative || h == 0 || mac::HandleData(h) == nullptr) return;
    auto size = uint32_t(mac::GetHandleSize(h));
    if (gPseudoResHooks.swapToStored)
        gPseudoResHooks.swapToStored(true, type, size, mac::HandleData(h));
    else
        SwapResourceToStored(true, type, std::span<uint8_t>(mac::HandleData(h), size));
}

// Writes the head (tag, type and id in 2 + 4 + 2 bytes) and then the data at the entry's offset.
// With no data handle only the head is written, for instance to correct an id.
OSErr CPseudoResFile::WriteRecord(const PseudoMapEntry& entry, uint32_t type, Handle data) {
    uint8_t head[kRecordHeadSize];
    Put16(head, kPseudoRecordTag, fNative);
    Put32(head + 2, type, fNative);
    Put16(head + 6, uint16_t(entry.id), fNative);
    OSErr err = SeekTo(entry.offset);
    if (err == mac::noErr) err = WriteBytes(head, kRecordHeadSize);
    if (err != mac::noErr || data == 0) return err;
    int32_t size = int32_t(entry.length) - kRecordHeadSize;
    mac::HandleLock lock(data);
    // The caller's own handle is converted in place, written, and converted back in the opposite
    // order. The way back is taken after a failed write as well, so the handle holds its proper
    // data again.
    SwapToStored(type, data);
    ScrambleResourceData(lock.Data(), size, entry, type);
    err = WriteBytes(lock.Data(), size);
    ScrambleResourceData(lock.Data(), size, entry, type);
    SwapToNative(type, data);
    return err;
}

// Gives the bytes WriteRecord would store, but in memory, so that several records can go out in
// one write. out needs room for entry.length bytes, and that length must be the head plus the
// handle's size.
void CPseudoResFile::StoredRecordBytes(const PseudoMapEntry& entry, uint32_t type, Handle data, uint8_t* out) {
    Put16(out, kPseudoRecordTag, fNative);
    Put32(out + 2, type, fNative);
    Put16(out + 6, uint16_t(entry.id), fNative);
    const int32_t size = int32_t(entry.length) - kRecordHeadSize;
    if (size <= 0) return;
    mac::HandleLock lock(data);
    SwapToStored(type, data);
    ScrambleResourceData(lock.Data(), size, entry, type);
    std::memcpy(out + kRecordHeadSize, lock.Data(), size_t(size));
    ScrambleResourceData(lock.Data(), size, entry, type);
    SwapToNative(type, data);
}

// Every changed record goes to room of its own allocated since the last
// stored header: the records that need new room get it in one run, and
// records that lie end to end are written in one write.
bool CPseudoResFile::WriteChangedResources() {
    if (fForkRef == 0) {
        PseudoResError = kErrNoFile;
        return false;
    }
    PseudoResError = mac::noErr;
    struct Changed {
        int16_t t, e;
        uint32_t type;
        Handle data;
        uint32_t length;
    };
    std::vector<Changed> changed;
    const int16_t types = TypeCount();
    for (int16_t t = 1; t <= types; ++t) {
        const uint32_t type = TypeOfBlock(t);
        const int16_t entries = EntryCount(t);
        for (int16_t e = 1; e <= entries; ++e) {
            PseudoMapEntry entry;
            GetEntry(t, e, &entry);
            if ((entry.attributes & kAttrChanged) == 0) continue;
            Handle data = entry.dataHandle;
            // The length is taken from the handle as it is now, since its size may have changed
            // since the entry was stored.
            if (data != 0 && !mac::IsEmptyHandle(data)) {
                changed.push_back({t, e, type, data, uint32_t(mac::GetHandleSize(data)) + kRecordHeadSize});
                continue;
            }
            // Marked as changed but with no data in memory: there is nothing to write, so only the
            // mark is cleared.
            entry.attributes &= uint16_t(~kAttrChanged);
            PutEntry(t, e, entry);
        }
    }
    if (changed.empty()) return true;

    // Room: kept where it is of the same size and free to overwrite, else new.
    std::vector<size_t> moving;
    std::vector<uint32_t> lengths;
    for (size_t i = 0; i < changed.size(); ++i) {
        PseudoMapEntry entry;
        GetEntry(changed[i].t, changed[i].e, &entry);
        if (MayRewriteInPlace(entry, changed[i].length)) continue;
        moving.push_back(i);
        lengths.push_back(changed[i].length);
    }
    std::vector<uint32_t> offsets;
    if (moving.size() > 1) {
        // The old room is given back first, while few spans are fresh: a
        // record never stored frees its blocks at once, for the run to take.
        for (size_t i : moving) {
            PseudoMapEntry entry;
            GetEntry(changed[i].t, changed[i].e, &entry);
            if (entry.length != 0 && entry.offset != 0) FreeSpace(entry.offset, entry.length);
            // Offset and length are cleared once the room is given back. If no single run can be
            // found, PlaceChangedRecord handles these entries, and it would free the same room
            // again if it still saw it.
            entry.offset = 0;
            entry.length = 0;
            PutEntry(changed[i].t, changed[i].e, entry);
        }
        // Set already here, because the entries no longer match the stored map even if the
        // allocation below fails.
        SetMapChanged();
    }
    if (moving.size() > 1 && AllocateRecordRun(lengths, &offsets)) {
        for (size_t k = 0; k < moving.size(); ++k) {
            const Changed& c = changed[moving[k]];
            PseudoMapEntry entry;
            GetEntry(c.t, c.e, &entry);
            entry.offset = offsets[k];
            entry.length = c.length;
            PutEntry(c.t, c.e, entry);
        }
    } else {
        // Reached for a single record or when no run was found: each record then gets room of its
        // own.
        for (size_t i : moving) {
            PseudoMapEntry entry;
            GetEntry(changed[i].t, changed[i].e, &entry);
            if (OSErr err = PlaceChangedRecord(changed[i].t, changed[i].e, &entry, changed[i].data); err != mac::noErr) {
                PseudoResError = err;
                return false;
            }
        }
    }

    // The bytes, in file order, a run of neighbours at a time.
    constexpr uint32_t kMostRun = 1u << 20;
    std::vector<std::pair<uint32_t, size_t>> order;  // offset, index in changed
    order.reserve(changed.size());
    for (size_t i = 0; i < changed.size(); ++i) {
        PseudoMapEntry entry;
        GetEntry(changed[i].t, changed[i].e, &entry);
        order.emplace_back(entry.offset, i);
    }
    std::sort(order.begin(), order.end());
    std::vector<uint8_t> run;
    for (size_t first = 0; first < order.size();) {
        const uint32_t start = order[first].first;
        size_t last = first;
        uint32_t end = start + RoundUp(changed[order[first].second].length, kBlockSize);
        // Joins records as long as the next one starts at the block where the last one ends. A
        // record in blocks 10 to 12 is joined by one at 13, but one at 14 starts a new run. The
        // size limit is not applied to the first record, so a larger one is still written, alone.
        while (last + 1 < order.size() && order[last + 1].first == end &&
               end - start + RoundUp(changed[order[last + 1].second].length, kBlockSize) <= kMostRun) {
            ++last;
            end += RoundUp(changed[order[last].second].length, kBlockSize);
        }
        // The last record ends the write; the padding before the others is
        // in blocks of their own.
        const uint32_t bytes = end - start - (RoundUp(changed[order[last].second].length, kBlockSize) -
                                              changed[order[last].second].length);
        // Filled with zeros, which is what the padding between joined records holds in the file.
        run.assign(bytes, 0);
        for (size_t k = first; k <= last; ++k) {
            const Changed& c = changed[order[k].second];
            PseudoMapEntry entry;
            GetEntry(c.t, c.e, &entry);
            StoredRecordBytes(entry, c.type, c.data, run.data() + (order[k].first - start));
        }
        OSErr err = SeekTo(start);
        if (err == mac::noErr) err = WriteBytes(run.data(), int32_t(bytes));
        if (err != mac::noErr) {
            PseudoResError = err;
            return false;
        }
        // The marks are cleared only after this run was written, so after a failure the records
        // not yet written are still marked for the next try.
        for (size_t k = first; k <= last; ++k) {
            const Changed& c = changed[order[k].second];
            PseudoMapEntry entry;
            GetEntry(c.t, c.e, &entry);
            entry.attributes &= uint16_t(~kAttrChanged);
            PutEntry(c.t, c.e, entry);
        }
        first = last + 1;
    }
    return true;
}

// A record the stored map may still point to is never overwritten: changed
// data goes to room allocated since the last stored header.
OSErr CPseudoResFile::PlaceChangedRecord(int16_t t, int16_t e, PseudoMapEntry* entry, Handle data) {
    uint32_t length = uint32_t(mac::GetHandleSize(data)) + kRecordHeadSize;
    if (MayRewriteInPlace(*entry, length)) return mac::noErr;
    int64_t at = AllocateSpace(length);
    // The new room is found before the old is given up, so a failed allocation leaves the entry
    // pointing to its stored record.
    if (at < 0) return PseudoResError;
    if (entry->length != 0 && entry->offset != 0) FreeSpace(entry->offset, entry->length);
    entry->offset = uint32_t(at);
    entry->length = length;
    PutEntry(t, e, *entry);
    SetMapChanged();
    return mac::noErr;
}

// Writes at the current file position, so the caller seeks first. The changed mark is cleared only
// when the write succeeded.
bool CPseudoResFile::WriteMap() {
    uint32_t size = ComputeMapSize();
    HandleOwner image(mac::NewHandle(int32_t(size)));
    if (image.Get() == 0) {
        PseudoResError = mac::memFullErr;
        return false;
    }
    uint8_t* out = mac::HandleData(image.Get());
    Put16(out, uint16_t(TypeCount()), fNative);
    uint32_t pos = 2;
    for (int16_t t = 1; t <= TypeCount(); ++t) {
        Put16(out + pos, uint16_t(EntryCount(t)), fNative);
        Put32(out + pos + 2, TypeOfBlock(t), fNative);
        pos += kTypeBlockHead;
        for (int16_t e = 1; e <= EntryCount(t); ++e, pos += kMapEntrySize) {
            PseudoMapEntry entry;
            GetEntry(t, e, &entry);
            // The place of the data handle, which means nothing outside this process; ReadMap
            // skips these four bytes.
            Put32(out + pos, 0, fNative);
            Put32(out + pos + 4, entry.offset, fNative);
            Put32(out + pos + 8, entry.length, fNative);
            Put16(out + pos + 12, entry.attributes, fNative);
            Put16(out + pos + 14, uint16_t(entry.id), fNative);
            Put32(out + pos + 16, entry.stamp, fNative);
        }
    }
    mac::HLock(image.Get());
    OSErr err = WriteBytes(mac::HandleData(image.Get()), int32_t(size));
    mac::HUnlock(image.Get());
    PseudoResError = err;
    if (err != mac::noErr) return false;
    mac::HandleData(fTypeList)[2] = 0;
    return true;
}

// Room of a moved page directory for a count of entries: 32 KB, doubled as
// often as needed (the directory grows past 32 KB instead of stopping).
uint32_t CPseudoResFile::DirectoryArea(int32_t entries) const {
    // The header does not store the size of this area, so it is worked out from the entry count
    // when a file is opened. For a moved directory, 9000 entries need 36000 bytes, more than
    // 32768, and the area is 65536.
    if (fDirectoryOffset == kInitialDirectoryOffset) return kInitialDirectoryArea;
    uint32_t area = kMovedDirectoryArea;
    while (area < uint32_t(entries) * 4) area *= 2;
    return area;
}

OSErr CPseudoResFile::MoveDirectoryIfFull() {
    for (;;) {
        int32_t entries = GetPageCount();
        bool atStart = fDirectoryOffset == kInitialDirectoryOffset;
        // The initial area is left at a fixed entry count, a moved one when its entries no longer
        // fit. The test runs again after each move because the allocation may itself have added a
        // page.
        bool full = atStart ? entries >= kDirectoryMoveEntries : uint32_t(entries) * 4 > fDirectoryArea;
        if (!full) return mac::noErr;
        uint32_t area = kMovedDirectoryArea;
        while (area < uint32_t(entries + 1) * 4) area *= 2;
        int64_t at = AllocateSpace(area);
        if (at < 0) return PseudoResError;
        // The old area is given up only when the new one is certain; until the next header is
        // stored, the file still refers to the old one.
        FreeSpace(fDirectoryOffset, fDirectoryArea);
        fDirectoryOffset = uint32_t(at);
        fDirectoryArea = area;
        fDirectoryChanged = true;
    }
}

// Writes each changed page over its old place. The dirty bit is cleared only after its write, so
// pages not reached before an error stay marked.
OSErr CPseudoResFile::WriteDirtyPages() {
    for (int32_t p = 0; p < GetPageCount(); ++p) {
        Handle page = LoadAt<uint32_t>(fPageCache, 4 * p);
        if (page == 0 || (mac::HandleData(page)[kPageDirtyByte] & 1) == 0) continue;
        OSErr err = SeekTo(LoadAt<uint32_t>(fPageDirectory, 4 * p));
        if (err == mac::noErr) {
            mac::HLock(page);
            err = WriteBytes(mac::HandleData(page), kPageBytes);
            mac::HUnlock(page);
        }
        if (err != mac::noErr) return err;
        mac::HandleData(page)[kPageDirtyByte] &= uint8_t(~1);
    }
    return mac::noErr;
}

OSErr CPseudoResFile::WriteDirectory() {
    int32_t pages = GetPageCount();
    HandleOwner image(mac::NewHandle(4 * pages));
    if (image.Get() == 0) return mac::memFullErr;
    for (int32_t p = 0; p < pages; ++p)
        Put32(mac::HandleData(image.Get()) + 4 * p, LoadAt<uint32_t>(fPageDirectory, 4 * p), fNative);
    OSErr err = SeekTo(fDirectoryOffset);
    mac::HLock(image.Get());
    if (err == mac::noErr) err = WriteBytes(mac::HandleData(image.Get()), 4 * pages);
    mac::HUnlock(image.Get());
    return err;
}

bool CPseudoResFile::UpdateResFile() {
    PseudoResError = mac::noErr;
    if (fForkRef == 0 || fReadOnly) {
        PseudoResError = fForkRef == 0 ? kErrNoFile : mac::wrPermErr;
        return false;
    }
    // Nothing changed since the header last written and synced: the file
    // already holds this state with its open mark, so a write-back would only
    // cost three syncs. Every failed write-back and every unsynced header
    // write marks the directory changed, so nothing owed is skipped.
    const PseudoFileHeader now = BuildHeader(0);
    const bool sameHeader = now.signature == fStoredHeader.signature && now.logicalSize == fStoredHeader.logicalSize &&
                            now.mapOffset == fStoredHeader.mapOffset &&
                            now.directoryOffset == fStoredHeader.directoryOffset &&
                            now.mapSize == fStoredHeader.mapSize && now.changeStamp == fStoredHeader.changeStamp;
    // The real length is tested too: a file shorter than its logical size still has to be
    // extended, even with nothing changed in memory.
    if (sameHeader && !HasUnsavedChanges() && PhysicalEnd() >= int64_t(fLogicalSize)) return true;
    if (!WriteChangedResources()) {
        fDirectoryChanged = true;  // what was written before the failure is synced by the next try
        return false;
    }
    OSErr err = mac::noErr;
    // The map follows the records because it holds the offsets they were just given. Pages and
    // directory follow the map, since finding room for it changes them in turn.
    if (IsMapChanged()) err = WriteMapToNewArea();
    if (err == mac::noErr) err = MoveDirectoryIfFull();
    if (err == mac::noErr) err = WriteDirtyPages();
    if (err == mac::noErr && fDirectoryChanged) err = WriteDirectory();
    if (err == mac::noErr) err = ExtendToLogicalSize();
    // Without this sync the header could reach the disk before the data it points to.
    if (err == mac::noErr) err = Flush();
    // Everything the new header points to is on disk: now the header, with
    // a new change stamp (also after a failed try, whose header may be out).
    const bool headerTried = err == mac::noErr;
    if (headerTried) ++fChangeStamp;
    PseudoFileHeader header = BuildHeader(kHeaderFlagOpen);
    if (headerTried) err = WriteHeader(header);
    if (err == mac::noErr) err = Flush();
    if (err != mac::noErr) {
        // A header whose write or flush failed may still have reached the
        // file, and a reader may have read its map: the room it points to
        // must no longer be rewritten in place or given back at once.
        if (headerTried) ForgetFreshSpace();
        fDirectoryChanged = true;  // the next try writes and syncs everything again
        PseudoResError = err;
        return false;
    }
    fStoredHeader = header;
    fStoredHeader.flags = 0;
    fDirectoryChanged = false;
    // Room used by the previous state is released only now: until the new header was synced, the
    // file could still fall back on the old map.
    ReleasePendingFrees();
    // The pages now describe the stored state; writing them is optional,
    // and they only give room back (every bit they set went out before the
    // header), so a crash that keeps any of their old bits only leaves room
    // unused: no sync. The next write-back syncs them with its records.
    WriteDirtyPages();
    PseudoResError = mac::noErr;
    return true;
}

// Writes the map to a new area, unless the old one has the same rounded size and may be
// overwritten. fMapOffset and fMapSize change only after the write succeeded, so on an error they
// still name the previous map.
OSErr CPseudoResFile::WriteMapToNewArea() {
    uint32_t size = ComputeMapSize();
    uint32_t area = RoundUp(size, kMapAreaUnit);
    uint32_t oldArea = RoundUp(fMapSize, kMapAreaUnit);
    uint32_t at = fMapOffset;
    // A working copy's stored header needs no old map either (see FreeSpace).
    bool inPlace = area == oldArea && (IsFresh(fMapOffset) || fSyncedByCaller);
    if (!inPlace) {
        int64_t room = AllocateSpace(area);
        if (room < 0) return PseudoResError;
        at = uint32_t(room);
    }
    OSErr err = SeekTo(at);
    if (err == mac::noErr && !WriteMap()) err = PseudoResError;
    if (err != mac::noErr) {
        // The area just allocated goes back; the old map was not touched.
        if (!inPlace) FreeSpace(at, area);
        SetMapChanged();
        return err;
    }
    if (!inPlace) FreeSpace(fMapOffset, oldArea);
    fMapOffset = at;
    fMapSize = size;
    return mac::noErr;
}

// The last write can stop short of the logical size, as padding behind the last record is not
// written. The file is lengthened so that everything up to the logical size exists.
OSErr CPseudoResFile::ExtendToLogicalSize() {
    int64_t end = 0;
    OSErr err = mac::GetEOF(fForkRef, &end);
    if (err != mac::noErr || end >= int64_t(fLogicalSize)) return err;
    if (fWriteGate != nullptr && !fWriteGate->AllowWrite()) return mac::ioErr;
    // Forgotten before the call, so that a failure does not leave a wrong end behind.
    fKnownEnd = -1;
    return mac::SetEOF(fForkRef, fLogicalSize);
}

// Closes the file and deletes the object, so the caller must not use its pointer or the handles of
// its map afterwards. Without update, changes in memory are lost and the file keeps its last
// stored state.
void CPseudoResFile::CloseResFile(bool update) {
    if (update && fForkRef != 0 && !fReadOnly) UpdateResFile();
    DisposePages();
    if (!fReadOnly && fForkRef != 0) {
        // Only what the last update stored: never a header for unwritten
        // state. The cleared mark is not synced (see PseudoResFile.h).
        PseudoFileHeader header = fStoredHeader;
        header.flags = 0;
        header.magic = kHeaderMagic;
        WriteHeader(header);
    }
    CloseFork();
    DisposeMap();
    if (fAlternateFile != nullptr && gPseudoResHooks.closeAlternateFile)
        gPseudoResHooks.closeAlternateFile(fAlternateFile);
    // The hook has taken care of the alternate file; cleared here, it is not deleted once more by
    // the destructor.
    fAlternateFile = nullptr;
    delete this;
}

// ---------------------------------------------------------------- purging

int32_t CPseudoResFile::PurgeHandles(int32_t byteCount) {
    int32_t freed = 0;
    for (int16_t t = 1; t <= TypeCount(); ++t) {
        for (int16_t e = 1; e <= EntryCount(t); ++e) {
            PseudoMapEntry entry;
            GetEntry(t, e, &entry);
            Handle h = entry.dataHandle;
            // Changed data is passed over because the handle may be its only copy.
            if (h == 0 || (entry.attributes & kAttrPurgeable) == 0 || (entry.attributes & kAttrChanged) != 0) continue;
            if (mac::IsEmptyHandle(h) || (mac::HGetState(h) & mac::kHandleLocked) != 0) continue;
            // Emptied, not disposed: holders keep a valid handle that the next
            // get fills again.
            freed += mac::GetHandleSize(h);
            mac::EmptyHandle(h);
            // Stops only once more than byteCount bytes are freed. Asked for 100 with handles of
            // 60, 40 and 30, it goes on after 100 and returns 130.
            if (freed > byteCount) return freed;
        }
    }
    return freed;
}

// ---------------------------------------------------------------- reports

Handle CPseudoResFile::FindDuplicateIds(PseudoProgressProc progress, int32_t refValue) {
    PseudoResError = mac::noErr;
    Handle out = mac::NewHandle(0);
    if (out == 0) {
        PseudoResError = mac::memFullErr;
        return 0;
    }
    int32_t total = 0;
    for (int16_t t = 1; t <= TypeCount(); ++t) total += EntryCount(t);
    int32_t k = 0;
    // A result other than 0 from progress cancels the search. It is called with 0 at the start,
    // then before each entry is compared, and with the total at the end.
    auto cancelled = [&](int32_t done) { return progress != nullptr && progress(done, total, refValue) != 0; };
    if (cancelled(0)) goto cancel;
    for (int16_t t = 1; t <= TypeCount(); ++t) {
        for (int16_t e = 1; e <= EntryCount(t); ++e) {
            if (cancelled(++k)) goto cancel;
            PseudoMapEntry first;
            GetEntry(t, e, &first);
            for (int16_t later = int16_t(e + 1); later <= EntryCount(t); ++later) {
                PseudoMapEntry second;
                GetEntry(t, later, &second);
                // One record is added for each matching pair, so an id used by three entries gives
                // three: 1 with 2, 1 with 3 and 2 with 3.
                if (second.id != first.id) continue;
                PseudoResourceIndexRecord record{TypeOfBlock(t), first.id, second.length - kRecordHeadSize,
                                                 first.offset, first.stamp};
                if (mac::PtrAndHand(&record, out, sizeof record) != mac::noErr) {
                    mac::DisposeHandle(out);
                    PseudoResError = mac::memFullErr;
                    return 0;
                }
            }
        }
    }
    if (cancelled(total)) goto cancel;
    return out;
cancel:
    // A cancelled search gives no partial list.
    mac::DisposeHandle(out);
    PseudoResError = kErrCancelled;
    return 0;
}

Handle CPseudoResFile::BuildResourceIndex() {
    int32_t total = 0;
    for (int16_t t = 1; t <= TypeCount(); ++t) total += EntryCount(t);
    // Allocated once for the total number of entries; the walk below visits the same entries and
    // fills it exactly.
    Handle out = mac::NewHandle(total * int32_t(sizeof(PseudoResourceIndexRecord)));
    if (out == 0) {
        PseudoResError = mac::memFullErr;
        return 0;
    }
    int32_t at = 0;
    for (int16_t t = 1; t <= TypeCount(); ++t) {
        for (int16_t e = 1; e <= EntryCount(t); ++e, at += int32_t(sizeof(PseudoResourceIndexRecord))) {
            PseudoMapEntry entry;
            GetEntry(t, e, &entry);
            PseudoResourceIndexRecord record{TypeOfBlock(t), entry.id, entry.length - kRecordHeadSize, entry.offset,
                                             entry.stamp};
            StoreAt(out, at, record);
        }
    }
    PseudoResError = mac::noErr;
    return out;
}

// Lists the types with their ids and stamps, in the machine's byte order. A type with two entries
// takes 2 + 4 + 2 * 2 + 2 * 4 = 18 bytes after the leading type count. Without a map the result is
// just a count of 0.
Handle CPseudoResFile::SerializeMap() {
    Handle out = mac::NewHandleClear(2);
    if (out == 0) {
        PseudoResError = mac::memFullErr;
        return 0;
    }
    if (fTypeList == 0) return out;
    auto append = [&](const void* p, int32_t n) { return mac::PtrAndHand(p, out, n) == mac::noErr; };
    // Emptied because append adds at the end, and the two zero bytes would otherwise come first.
    mac::SetHandleSize(out, 0);
    auto types = uint16_t(TypeCount());
    bool ok = append(&types, 2);
    for (int16_t t = 1; ok && t <= TypeCount(); ++t) {
        auto n = uint16_t(EntryCount(t));
        uint32_t type = TypeOfBlock(t);
        ok = append(&n, 2) && append(&type, 4);
        for (int16_t e = 1; ok && e <= EntryCount(t); ++e) {
            PseudoMapEntry entry;
            GetEntry(t, e, &entry);
            ok = append(&entry.id, 2);
        }
        // A second pass, so that the stamps of a type follow all of its ids instead of alternating
        // with them.
        for (int16_t e = 1; ok && e <= EntryCount(t); ++e) {
            PseudoMapEntry entry;
            GetEntry(t, e, &entry);
            ok = append(&entry.stamp, 4);
        }
    }
    if (!ok) {
        mac::DisposeHandle(out);
        PseudoResError = mac::memFullErr;
        return 0;
    }
    return out;
}
