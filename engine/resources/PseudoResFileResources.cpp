// Single resources of a pseudo resource file: finding and loading entries,
// adding and rewriting, removing, names in 'NAM#' 128, attributes and handle
// states, stamps, listings and claims by engine processes.
#include <algorithm>
#include <cassert>
#include <cstring>
#include <vector>

#include "engine/resources/PseudoResFile.h"
#include "engine/resources/PseudoResFileInternal.h"
#include "platform/toolbox/HandleLock.h"
#include "platform/toolbox/SystemLayer.h"
#include "toolbox/containers/VListOf.h"
#include "toolbox/containers/VLongArray.h"
#include "toolbox/containers/VWordArray.h"

using namespace pseudo;
using namespace pseudo::detail;

namespace {
// Raised on every attempt to change a resource of any file, so that what
// was derived from resources (compiled expression texts) is made again.
uint32_t gEditStamp = 0;
}  // namespace

// Compare stamps for equality alone: one call may raise the count more than once, as
// AddResourceFromHandle does by passing through AddResourceData.
uint32_t PseudoResourceEditStamp() { return gEditStamp; }

namespace {

// GetResInfo hands out this type and the id below for a handle that no entry of the file owns.
constexpr uint32_t kNoResourceType = 0x21212121;  // '!!!!'
constexpr int16_t kNoResourceId = -10000;
// Packed in machine order without padding: type at 0, id at 4, process at 6. The claim methods at
// the end of the file read and write these offsets directly.
constexpr int32_t kHolderRecord = 8;  // u32 type, i16 id, i16 process

// Rounds up, so 0 bytes take 0 blocks, 1 byte and kBlockSize bytes take 1, and kBlockSize + 1 take
// 2. The sum is made in 64 bits because a length near 2^32 would wrap in 32.
constexpr int32_t BlocksOf(uint32_t length) { return int32_t((uint64_t(length) + kBlockSize - 1) / kBlockSize); }

// Pascal names compared as the engine compares names: same length, letters
// of either case equal.
bool NamesEqual(const uint8_t* a, const uint8_t* b) {
    // Byte 0 is the length. Once the two agree, a[0] bounds the loop for both strings.
    if (a[0] != b[0]) return false;
    for (int i = 1; i <= a[0]; ++i) {
        uint8_t x = a[i], y = b[i];
        // Just the 26 plain letters are folded ('a' 0x61 becomes 'A' 0x41); accented letters above
        // 0x7F must match byte for byte.
        if (x >= 'a' && x <= 'z') x = uint8_t(x - 32);
        if (y >= 'a' && y <= 'z') y = uint8_t(y - 32);
        if (x != y) return false;
    }
    return true;
}

// The codes sent from here are 1 for a changed resource, 2 for one being added and 3 for one being
// removed. Codes 2 and 3 go out before the map is altered, so a listener to 3 can still find the
// entry.
void Notify(int16_t code, uint32_t type, int16_t id) {
    if (GetPseudoResHooks().notifyListeners) GetPseudoResHooks().notifyListeners(code, type, id);
}

// Moves the purgeable mark into "was purgeable": a resource in use is not purgeable.
uint16_t MarkInUse(uint16_t attributes) {
    // Shifting right by two brings bit 0x4000 to 0x1000, and 0xAFFF clears both places in the old
    // value first. So 0x4000 becomes 0x1000, and a value that already holds 0x1000 alone becomes
    // 0. The other bits pass unchanged.
    return uint16_t(((attributes >> 2) & kAttrWasPurgeable) | (attributes & 0xAFFF));
}

}  // namespace

// ---------------------------------------------------------------- finding

bool CPseudoResFile::FindEntry(uint32_t type, int16_t id, int16_t* typeIndex, int16_t* entryIndex,
                               bool includeProtected) {
    *typeIndex = 0;
    *entryIndex = 0;
    // A false result still carries news: *typeIndex is nonzero when the type has a block but the
    // id was not found in it. AddResource and AddResourceData rely on this to append an entry to
    // the existing block instead of making a second block for the type.
    if (fTypeList == 0) return false;
    // The index is built lazily, so a lookup after the map's shape has changed may pay for a
    // rebuild.
    if (!IndexValid()) BuildIndex();
    assert(fIndex.size() == size_t(TypeCount()));
    // The last block of the type, and in it the first entry of the id.
    for (size_t k = fIndex.size(); k >= 1; --k) {
        // Slots count from 0 and type blocks from 1, so slot k - 1 describes block k.
        const TypeSlot& slot = fIndex[k - 1];
        if (slot.type != type) continue;
        const auto t = int16_t(k);
        *typeIndex = t;
        const auto it = slot.ids.find(id);
        // The search ends with this block; an earlier block of the same type is not tried.
        if (it == slot.ids.end()) return false;
        PseudoMapEntry entry;
        const bool there = GetEntry(t, it->second.entry, &entry);
        // The index must agree with the map. A mismatch means that the map was altered without the
        // index being updated or made invalid.
        assert(there && entry.id == id);
        if (!there) return false;
        // To a caller that did not ask for protected resources, such an entry looks the same as a
        // missing one: false, with *entryIndex 0.
        if ((entry.attributes & kAttrProtected) && !includeProtected) return false;
        *entryIndex = it->second.entry;
        return true;
    }
    return false;
}

// Turns a data handle back into its map position. fHandleIndex gives the type and id, FindEntry
// gives the position, and the entry's own handle has to confirm it before the answer counts.
bool CPseudoResFile::FindEntryByHandle(Handle h, int16_t* typeIndex, int16_t* entryIndex) {
    *typeIndex = 0;
    *entryIndex = 0;
    // Entries that are not loaded have a data handle of 0, so a search for 0 would match the first
    // of them.
    if (h == 0 || fTypeList == 0) return false;
    if (!IndexValid()) BuildIndex();
    const auto it = fHandleIndex.find(h);
    // A handle missing from the index is taken as foreign at once, without walking the map.
    if (it == fHandleIndex.end()) return false;
    int16_t at = 0, in = 0;
    PseudoMapEntry found;
    // Protected entries are included here, since whoever holds the handle already has the
    // resource.
    if (FindEntry(it->second.first, it->second.second, &at, &in, true) && GetEntry(at, in, &found) &&
        found.dataHandle == h) {
        *typeIndex = at;
        *entryIndex = in;
        return true;
    }
    // An entry that shares its id with an earlier one of its type: walked to.
    for (int16_t t = 1; t <= TypeCount(); ++t) {
        // Say two entries of a type share id 128 and h belongs to the second. FindEntry returns
        // the first, the handle comparison above fails, and just this walk reaches the right one.
        for (int16_t e = 1; e <= EntryCount(t); ++e) {
            PseudoMapEntry entry;
            GetEntry(t, e, &entry);
            if (entry.dataHandle != h) continue;
            *typeIndex = t;
            *entryIndex = e;
            return true;
        }
    }
    return false;
}

// Takes the first block of the type, while FindEntry takes the last; the two agree as long as a
// type has a single block. Returns 0 for a missing type, which callers test before using the
// index.
int16_t CPseudoResFile::FindTypeIndex(uint32_t type) {
    for (int16_t t = 1; t <= TypeCount(); ++t)
        if (TypeOfBlock(t) == type) return t;
    return 0;
}

// ---------------------------------------------------------------- getting

Handle CPseudoResFile::LoadEntry(int16_t typeIndex, int16_t entryIndex) {
    // Data in memory is handed out as it is and just marked in use. A missing or purged handle is
    // first filled from the file or, with PseudoResLoad at 0, left empty. A result of 0 comes with
    // the reason in PseudoResError.
    PseudoMapEntry entry;
    if (!GetEntry(typeIndex, entryIndex, &entry)) {
        PseudoResError = kErrNotFound;
        return 0;
    }
    uint32_t type = TypeOfBlock(typeIndex);
    Handle h = entry.dataHandle;
    bool read = false;
    // A purged handle stays with its holders and is filled again here.
    if (h == 0 || mac::IsEmptyHandle(h)) {
        // Tells the two failure paths apart: a handle made here may be disposed of, but a purged
        // one is still held by others and may only be emptied again.
        bool fresh = h == 0;
        // The length in the map counts the record's head too. A length below kRecordHeadSize is
        // taken as a resource without data, which keeps the subtraction from wrapping.
        int32_t size = entry.length >= uint32_t(kRecordHeadSize) ? int32_t(entry.length - kRecordHeadSize) : 0;
        OSErr err = mac::noErr;
        // Checked before memory is asked for, so that a damaged length in the map ends in eofErr
        // and not in a huge allocation.
        if (PseudoResLoad != 0 && size > 0 && !FitsInFile(entry.offset, entry.length)) err = mac::eofErr;
        if (PseudoResLoad == 0) {
            // With loading off, the caller gets an empty handle that stands for the resource; a
            // later load finds it empty and fills that same handle.
            if (fresh) h = mac::NewEmptyHandle();
            if (h == 0) err = mac::memFullErr;
        } else {
            if (err == mac::noErr && fresh) {
                h = mac::NewHandle(size);
                if (h == 0) err = mac::memFullErr;
            } else if (err == mac::noErr) {
                // Fills the existing handle instead of making a new one, so that the copies of it
                // held elsewhere refer to the data again.
                mac::ReallocateHandle(h, size);
                err = mac::MemError();
            }
            if (err == mac::noErr && size > 0) {
                // The data begins behind the record's head, which is skipped.
                err = SeekTo(entry.offset + kRecordHeadSize);
                // The block must not move while its address is in use for reading.
                mac::HandleLock lock(h);
                if (err == mac::noErr) err = ReadBytes(lock.Data(), size);
                if (err == mac::noErr) ScrambleResourceData(lock.Data(), size, entry, type);
            }
            // A reader's bytes count only while the file is the one its map
            // was read from: after two write-backs the room may hold others.
            if (size > 0 && err != mac::memFullErr && !MapMatchesFile()) err = kErrFileChanged;
            read = true;
        }
        if (err != mac::noErr) {
            if (fresh && h != 0)
                mac::DisposeHandle(h);
            else if (h != 0)
                mac::EmptyHandle(h);
            if (fresh) entry.dataHandle = 0;
            // These marks describe data in memory, and after a failed load there is none.
            entry.attributes &= uint16_t(~(kAttrLocked | kAttrPurgeable | kAttrChanged));
            PutEntry(typeIndex, entryIndex, entry);
            PseudoResError = err;
            return 0;
        }
        entry.dataHandle = h;
        // Drops the top three bits and marks the entry purgeable. MarkInUse below then moves that
        // mark on, so a resource just loaded ends up not purgeable but with "was purgeable" set.
        entry.attributes = uint16_t((entry.attributes & 0x1FFF) | kAttrPurgeable);
    }
    // Reached for data that was already in memory as well, so each successful load moves the mark.
    entry.attributes = MarkInUse(entry.attributes);
    PutEntry(typeIndex, entryIndex, entry);
    // Done just for bytes fresh from the file. Data already in memory is in native order, and
    // swapping it once more would spoil it.
    if (read) SwapToNative(type, h);
    PseudoResError = mac::noErr;
    return h;
}

// Loads a type's missing resources with few large reads. The records wanted are sorted by place,
// joined into runs, and each run is staged in fStaged while LoadEntry makes the handles. It works
// on a best-effort basis: what can't be loaded here is left for a later get, and the result is the
// number loaded.
int32_t CPseudoResFile::PreloadType(uint32_t type) {
    // Records closer than this are read together, gap and all; a run stops
    // growing at kMostRun bytes.
    constexpr int64_t kMostGap = 4096, kMostRun = 1 << 20;
    // Nothing to do is not an error: 0 is returned and PseudoResError keeps its value.
    if (fReadOnly || fForkRef == 0 || PseudoResLoad == 0) return 0;
    const int16_t t = FindTypeIndex(type);
    if (t == 0) return 0;
    struct Wanted {
        int16_t entry;
        int64_t from, to;
    };
    std::vector<Wanted> wanted;
    for (int16_t e = 1; e <= EntryCount(t); ++e) {
        PseudoMapEntry entry;
        GetEntry(t, e, &entry);
        // Skips entries that have a handle, even a purged one, and resources without data, for
        // which there is nothing to read.
        if (entry.dataHandle != 0 || entry.length <= uint32_t(kRecordHeadSize)) continue;
        if (!FitsInFile(entry.offset, entry.length)) continue;  // left to the load, which reports it
        // The range leaves out the head: offset 1000 and length 300 give 1000 + kRecordHeadSize up
        // to 1300. The sums are made in 64 bits so that large offsets don't wrap.
        wanted.push_back({e, int64_t(entry.offset) + kRecordHeadSize, int64_t(entry.offset) + entry.length});
    }
    // The order of entries in the map need not be their order in the file, and the joining below
    // looks just at the next neighbour.
    std::sort(wanted.begin(), wanted.end(), [](const Wanted& a, const Wanted& b) { return a.from < b.from; });
    int32_t loaded = 0;
    for (size_t first = 0; first < wanted.size();) {
        size_t last = first;
        int64_t to = wanted[first].to;
        // A run ending at 10,000 takes in a record whose data starts at 14,096 (gap 4,096) but not
        // one at 14,097. Overlapping records give a negative gap and are joined. The size limit
        // holds back growth alone: a single record above 1 MB still makes a run of its own.
        while (last + 1 < wanted.size() && wanted[last + 1].from - to <= kMostGap &&
               std::max(to, wanted[last + 1].to) - wanted[first].from <= kMostRun) {
            // The maximum keeps the run's end from moving back when a record lies wholly inside
            // the one before it.
            to = std::max(to, wanted[++last].to);
        }
        const int64_t from = wanted[first].from;
        fStaged.resize(size_t(to - from));
        int32_t n = int32_t(to - from);
        // A failed or short read skips the whole run; its entries stay unloaded and are read
        // singly when asked for.
        if (SeekTo(uint32_t(from)) == mac::noErr && mac::FSRead(fForkRef, &n, fStaged.data()) == mac::noErr &&
            n == int32_t(to - from)) {
            // Set once the buffer is completely filled, for until then fStagedAt must not claim
            // that the bytes are there. A value of -1 means that nothing is staged.
            fStagedAt = from;
            for (size_t k = first; k <= last; ++k) {
                if (LoadEntry(t, wanted[k].entry) == 0) continue;
                // Loaded ahead of any use: it stays purgeable until it is asked for.
                PseudoMapEntry entry;
                // Fetched anew, because LoadEntry has just stored a handle and new attributes in
                // the map.
                GetEntry(t, wanted[k].entry, &entry);
                // Undoes the move made by MarkInUse within LoadEntry.
                entry.attributes = uint16_t((entry.attributes & ~kAttrWasPurgeable) | kAttrPurgeable);
                PutEntry(t, wanted[k].entry, entry);
                ++loaded;
            }
        }
        // The staged bytes stand for this run alone and must be gone before other reads take
        // place.
        fStaged.clear();
        fStagedAt = -1;
        first = last + 1;
    }
    // Errors of single entries were left in PseudoResError by LoadEntry; the caller learns of them
    // just through a lower count.
    PseudoResError = mac::noErr;
    return loaded;
}

// Every get below that reads from the disk is tried again on a map read
// anew when a reader's file changed under it (kErrFileChanged).

Handle CPseudoResFile::Get1Resource(uint32_t type, int16_t id, bool includeProtected) {
    // The counter lives outside the loop and is handed to ReloadAfterChange, which ends the tries
    // by returning false. The entry is looked up again in each round because its indexes may
    // differ in a map read anew.
    for (int32_t attempt = 0;;) {
        int16_t t, e;
        if (!FindEntry(type, id, &t, &e, includeProtected)) {
            PseudoResError = kErrNotFound;
            return 0;
        }
        Handle h = LoadEntry(t, e);
        if (h != 0 || !ReloadAfterChange(&attempt)) return h;
    }
}

// The index counts from 1 over the whole block. The last parameter is ignored, so protected
// entries are counted and returned as well.
Handle CPseudoResFile::Get1IndResource(uint32_t type, int16_t index, bool) {
    for (int32_t attempt = 0;;) {
        int16_t t = FindTypeIndex(type);
        PseudoMapEntry entry;
        if (t == 0 || !GetEntry(t, index, &entry)) {
            PseudoResError = kErrNotFound;
            return 0;
        }
        // A handle got while loading was off is filled now.
        Handle h = entry.dataHandle;
        // Such a handle has size 0 although the map records data. Emptying it makes LoadEntry
        // treat it like a purged one and fill it in place. A locked handle is left alone, since a
        // locked block must not be purged.
        if (h != 0 && PseudoResLoad != 0 && mac::GetHandleSize(h) == 0 && entry.length > uint32_t(kRecordHeadSize) &&
            (mac::HGetState(h) & mac::kHandleLocked) == 0)
            mac::EmptyHandle(h);
        h = LoadEntry(t, index);
        if (h != 0 || !ReloadAfterChange(&attempt)) return h;
    }
}

// Lends the loaded resource to the visitor and then puts the purgeable mark back as it was, so
// that a look at a resource does not keep it in memory. True means that the visit took place,
// false that there was nothing to show.
bool CPseudoResFile::VisitResource(uint32_t type, int16_t id, bool includeProtected, PseudoResourceVisitor* visitor) {
    int16_t t, e;
    uint16_t purgeable = 0;
    Handle h = 0;
    for (int32_t attempt = 0; h == 0;) {
        if (!FindEntry(type, id, &t, &e, includeProtected)) {
            PseudoResError = kErrNotFound;
            return false;
        }
        PseudoMapEntry entry;
        GetEntry(t, e, &entry);
        // Taken before LoadEntry, which clears the mark.
        purgeable = entry.attributes & kAttrPurgeable;
        h = LoadEntry(t, e);
        if (h == 0 && !ReloadAfterChange(&attempt)) return false;
    }
    if (visitor != nullptr) visitor->Visit(this, t, e, h);
    PseudoMapEntry now;
    // The visitor may have added or removed entries, so the old position is trusted no longer than
    // it still shows the same type and id. If the resource itself is gone there is no mark to
    // restore, and the visit still counts.
    if (!GetEntry(t, e, &now) || TypeOfBlock(t) != type || now.id != id) {
        if (!FindEntry(type, id, &t, &e, true)) return true;
        GetEntry(t, e, &now);
    }
    // Puts back this one bit and keeps whatever else the visitor changed in the attributes.
    now.attributes = uint16_t((now.attributes & ~kAttrPurgeable) | purgeable);
    PutEntry(t, e, now);
    return true;
}

// Reads the stored bytes into a new handle that belongs to the caller. The map entry and a handle
// already in memory are left alone, so edits made in that handle but not yet written do not show
// in the copy. PseudoResLoad has no say here.
Handle CPseudoResFile::GetResourceCopy(uint32_t type, int16_t id, uint32_t* stamp) {
    for (int32_t attempt = 0;;) {
        int16_t t, e;
        if (!FindEntry(type, id, &t, &e, true)) {
            PseudoResError = kErrNotFound;
            return 0;
        }
        PseudoMapEntry entry;
        GetEntry(t, e, &entry);
        // Set before the data is read, so the caller has it even if the read fails; a retry sets
        // it again from the new map.
        if (stamp) *stamp = entry.stamp;
        int32_t size = entry.length >= uint32_t(kRecordHeadSize) ? int32_t(entry.length - kRecordHeadSize) : 0;
        // Never allocate for more than the file holds.
        bool fits = size == 0 || FitsInFile(entry.offset, entry.length);
        // The owner disposes of the copy on a failed or repeated round; Release gives it up just
        // on success.
        HandleOwner copy(fits ? mac::NewHandle(size) : 0);
        if (fits && copy.Get() == 0) {
            PseudoResError = mac::memFullErr;
            return 0;
        }
        OSErr err = fits ? OSErr(mac::noErr) : OSErr(mac::eofErr);
        if (err == mac::noErr && size > 0) err = SeekTo(entry.offset + kRecordHeadSize);
        if (err == mac::noErr) {
            mac::HLock(copy.Get());
            err = ReadBytes(mac::HandleData(copy.Get()), size);
            mac::HUnlock(copy.Get());
        }
        if (size > 0 && !MapMatchesFile()) err = kErrFileChanged;  // see LoadEntry
        if (err == mac::noErr) {
            SwapToNative(type, copy.Get());
            PseudoResError = mac::noErr;
            return copy.Release();
        }
        PseudoResError = err;
        if (!ReloadAfterChange(&attempt)) return 0;
    }
}

// Does not load anything. A result of 0 with noErr means that the resource exists but has no
// handle yet, and a handle returned here may be a purged one.
Handle CPseudoResFile::GetLoadedHandle(uint32_t type, int16_t id) {
    int16_t t, e;
    if (!FindEntry(type, id, &t, &e, true)) {
        PseudoResError = kErrNotFound;
        return 0;
    }
    PseudoMapEntry entry;
    GetEntry(t, e, &entry);
    PseudoResError = mac::noErr;
    return entry.dataHandle;
}

// The size comes from the map without loading. A handle that was resized by its holder counts with
// its old size until ChangedResource has run.
int32_t CPseudoResFile::GetResourceSize(uint32_t type, int16_t id) {
    int16_t t, e;
    if (!FindEntry(type, id, &t, &e, true)) {
        PseudoResError = kErrNotFound;
        return -1;
    }
    PseudoMapEntry entry;
    GetEntry(t, e, &entry);
    PseudoResError = mac::noErr;
    return int32_t(entry.length) - kRecordHeadSize;
}

// ---------------------------------------------------------------- adding

bool CPseudoResFile::AddResource(Handle h, uint32_t type, int16_t id, int16_t) {
    // On success the file takes over h as the resource's data handle; on failure it stays with the
    // caller. The data is not written here: space is set aside and the entry is marked changed.
    // The last parameter is ignored.
    ++gEditStamp;
    PseudoResError = mac::noErr;
    if (fTypeList == 0) {
        PseudoResError = kErrNoFile;
        return false;
    }
    Notify(2, type, id);
    int16_t t, e;
    bool found = FindEntry(type, id, &t, &e, true);
    SetMapChanged();
    uint32_t now = PseudoDateTimeNow();
    PseudoMapEntry entry;
    if (!found) {
        // FindEntry leaves t set when the type has a block, so a new block is appended just for a
        // type the file lacks.
        if (t == 0 && (t = AppendType(type)) == 0) return false;
        if ((e = AppendEntry(t)) == 0) return false;
        entry.id = id;
    } else {
        GetEntry(t, e, &entry);
    }
    entry.stamp = now;
    // Without a handle, a new entry is made with no data, while an existing one keeps its data and
    // gets a new stamp and the changed mark.
    if (h == 0) {
        if (found) entry.attributes |= kAttrChanged;
        PutEntry(t, e, entry);
        return true;
    }
    if (found) {
        // The comparison with h matters when a resource is added again with its own handle, which
        // must survive.
        if (entry.dataHandle != 0 && entry.dataHandle != h) mac::DisposeHandle(entry.dataHandle);
        // Freed before the new space is sought, so that the new data may reuse it. The price is
        // that a failure below leaves the existing entry without its stored data.
        if (entry.length != 0) FreeSpace(entry.offset, entry.length);
    }
    uint32_t length = uint32_t(mac::GetHandleSize(h)) + kRecordHeadSize;
    int64_t at = AllocateSpace(length);
    if (at < 0) {
        // Saved because the map calls below may overwrite PseudoResError.
        OSErr err = PseudoResError;
        if (found) {
            entry.dataHandle = 0;
            entry.length = 0;
            entry.offset = 0;
            PutEntry(t, e, entry);
        } else {
            // A new entry is taken out again, whereas one that existed before stays with length 0.
            CloseEntryGap(t, e);
        }
        PseudoResError = err;
        return false;
    }
    entry.dataHandle = h;
    entry.length = length;
    entry.offset = uint32_t(at);
    entry.attributes |= kAttrChanged;
    PutEntry(t, e, entry);
    PseudoResError = mac::noErr;
    return true;
}

// Unlike AddResource it writes the record at once, takes the stamp from the caller and keeps no
// handle: the next get reads the new bytes from the file. The caller's data is just read.
bool CPseudoResFile::AddResourceData(const void* data, int32_t size, uint32_t type, int16_t id, uint32_t stamp) {
    ++gEditStamp;
    PseudoResError = mac::noErr;
    // The fork must be open too, since the record is written within this call.
    if (fTypeList == 0 || fForkRef == 0) {
        PseudoResError = kErrNoFile;
        return false;
    }
    if (size < 0 || (size > 0 && data == nullptr)) {
        PseudoResError = mac::paramErr;
        return false;
    }
    // The bytes may lie in the entry's old data handle: work on a copy.
    HandleOwner copy(mac::NewHandle(size));
    if (copy.Get() == 0) {
        PseudoResError = mac::memFullErr;
        return false;
    }
    if (size > 0) std::memcpy(mac::HandleData(copy.Get()), data, size_t(size));
    int16_t t, e;
    bool found = FindEntry(type, id, &t, &e, true);
    SetMapChanged();
    PseudoMapEntry entry;
    Handle old = 0;
    if (found) {
        GetEntry(t, e, &entry);
        if (entry.length != 0) FreeSpace(entry.offset, entry.length);
        old = entry.dataHandle;
    } else {
        if (t == 0 && (t = AppendType(type)) == 0) return false;
        if ((e = AppendEntry(t)) == 0) return false;
    }
    // New data lifts the protection of the old. The changed mark is set as a precaution and goes
    // away below once the record has been written.
    entry.attributes = uint16_t((entry.attributes & ~(kAttrProtected | kAttrProtectedSecond)) | kAttrChanged);
    entry.stamp = stamp;
    entry.dataHandle = 0;
    entry.id = id;
    entry.length = uint32_t(size) + kRecordHeadSize;
    int64_t at = AllocateSpace(entry.length);
    if (at < 0) {
        OSErr err = PseudoResError;
        entry.length = 0;
        entry.offset = 0;
        PutEntry(t, e, entry);
        // Disposed of after PutEntry, when the map no longer names the handle.
        if (old != 0) mac::DisposeHandle(old);
        PseudoResError = err;
        return false;
    }
    entry.offset = uint32_t(at);
    PutEntry(t, e, entry);
    OSErr err = WriteRecord(entry, type, copy.Get());
    if (err == mac::noErr) {
        // After a failed write the mark stays, so the entry is not taken for one that is stored.
        entry.attributes &= uint16_t(~kAttrChanged);
        PutEntry(t, e, entry);
    }
    if (old != 0) mac::DisposeHandle(old);
    PseudoResError = err;
    return err == mac::noErr;
}

bool CPseudoResFile::AddResourceFromHandle(Handle h, uint32_t type, int16_t id, uint32_t stamp) {
    ++gEditStamp;
    if (h == 0 || !mac::IsValidHandle(h)) {
        PseudoResError = mac::nilHandleErr;
        return false;
    }
    // The caller keeps its handle, even when it is the resource's own.
    int16_t t, e;
    PseudoMapEntry entry;
    if (FindEntry(type, id, &t, &e, true) && GetEntry(t, e, &entry) && entry.dataHandle == h) {
        // Once the entry has let go of h, AddResourceData finds no old handle to dispose of, and
        // the caller's handle survives.
        entry.dataHandle = 0;
        PutEntry(t, e, entry);
    }
    // AddResourceData allocates memory while it still needs this address, and an unlocked block
    // could move meanwhile.
    mac::HandleLock lock(h);
    // A stamp of 0 asks for the present time.
    if (stamp == 0) stamp = PseudoDateTimeNow();
    return AddResourceData(lock.Data(), mac::GetHandleSize(h), type, id, stamp);
}

// To be called after the data of a handle was edited or resized: it fits the stored space to the
// new size, sets the stamp and marks the entry for writing. With 0 for either index the entry is
// found through h; with both given, h may be 0 and the entry's own handle is used.
bool CPseudoResFile::ChangedResource(Handle h, int16_t typeIndex, int16_t entryIndex) {
    ++gEditStamp;
    if ((typeIndex == 0 || entryIndex == 0) && !FindEntryByHandle(h, &typeIndex, &entryIndex)) {
        PseudoResError = kErrNotOwned;
        return false;
    }
    PseudoMapEntry entry;
    if (!GetEntry(typeIndex, entryIndex, &entry)) {
        PseudoResError = kErrNotOwned;
        return false;
    }
    uint32_t type = TypeOfBlock(typeIndex);
    // A change by a process that does not hold a claimed resource is refused
    // whole: no new stamp without its data.
    int16_t holder = GetHolderOf(type, entry.id);
    // A holder of 0 means that nobody claims the resource, and then each process may change it.
    if (holder != 0 && holder != int16_t(CurrentProcess())) {
        PseudoResError = kErrResourceBusy;
        return false;
    }
    if (h == 0) h = entry.dataHandle;
    if (h != 0 && mac::IsEmptyHandle(h)) {  // purged: the data is the stored one
        if (LoadEntry(typeIndex, entryIndex) == 0) return false;
        // LoadEntry has updated the entry in the map; going on with the older copy would write the
        // former attributes back.
        GetEntry(typeIndex, entryIndex, &entry);
    }
    PseudoResError = mac::noErr;
    entry.stamp = PseudoDateTimeNow();
    SetMapChanged();
    if (GetPseudoResHooks().noteResourceChange) GetPseudoResHooks().noteResourceChange(type, entry.id);
    Notify(1, type, entry.id);
    uint32_t length = uint32_t(h != 0 ? mac::GetHandleSize(h) : 0) + kRecordHeadSize;
    // Space is given out in whole blocks, so a record that still needs the same number stays where
    // it is. Growing from 1 byte to kBlockSize keeps the place, one byte more moves it. An entry
    // of length 0 has no place yet and needs one.
    if (entry.length == 0 || BlocksOf(entry.length) != BlocksOf(length)) {
        if (entry.length != 0) FreeSpace(entry.offset, entry.length);
        int64_t at = AllocateSpace(length);
        if (at < 0) {
            OSErr err = PseudoResError;
            // The old space is already free, so the entry must not go on pointing to it.
            entry.length = 0;
            entry.offset = 0;
            PutEntry(typeIndex, entryIndex, entry);
            PseudoResError = err;
            return false;
        }
        entry.offset = uint32_t(at);
    }
    entry.attributes |= kAttrChanged;
    entry.length = length;
    PutEntry(typeIndex, entryIndex, entry);
    PseudoResError = mac::noErr;
    return true;
}

// ---------------------------------------------------------------- removing

bool CPseudoResFile::RemoveEntry(int16_t entryIndex, int16_t typeIndex) {
    // Note the order of the parameters: entry first, then type. Callers set PseudoResError to
    // noErr beforehand, because the result is drawn from it and an earlier error would count as
    // this call's failure.
    PseudoMapEntry entry;
    if (entryIndex == 0 || !GetEntry(typeIndex, entryIndex, &entry)) return PseudoResError == mac::noErr;
    uint32_t type = TypeOfBlock(typeIndex);
    Notify(3, type, entry.id);
    DropHolder(type, entry.id);
    CloseEntryGap(typeIndex, entryIndex);
    // Works from the copy fetched at the start, as the entry itself has just been closed up.
    if (entry.length != 0) FreeSpace(entry.offset, entry.length);
    SetMapChanged();
    // Keeps the outcome of the removal proper apart from what the work on the name table does to
    // PseudoResError.
    OSErr before = PseudoResError;
    // When the name table itself was removed, there is no table left in which to look for a name.
    if (type == kNameTableType && entry.id == kNameTableId) return before == mac::noErr;
    Handle names = NameTable();
    int32_t typeAt = -1;
    int32_t at = names ? FindNameRecord(names, type, entry.id, &typeAt) : -1;
    if (at >= 0) {
        int32_t size = mac::GetHandleSize(names);
        uint8_t* data = mac::HandleData(names);
        // Bounded, so that no record past the table's end is moved.
        const int32_t after = size - at - kNameRecordSize;
        if (after > 0) std::memmove(data + at, data + at + kNameRecordSize, size_t(after));
        mac::SetHandleSize(names, size - kNameRecordSize);
        // The count stands 4 bytes into the type's record, ahead of the removed name, so the move
        // did not shift it. A count that reaches 0 is left standing, and SetResName can insert
        // into that record later.
        StoreAt<uint32_t>(names, typeAt + 4, LoadAt<uint32_t>(names, typeAt + 4) - 1);
        // The table is a resource like the others and has now shrunk, so its own entry needs a new
        // length and the changed mark.
        ChangedResource(names, 0, 0);
    }
    // The error of the removal goes first. A resource that had no name to remove is not a failure.
    if (before != mac::noErr)
        PseudoResError = before;
    else if (PseudoResError == kErrNotFound)
        PseudoResError = mac::noErr;
    return PseudoResError == mac::noErr;
}

bool CPseudoResFile::RemoveResource(uint32_t type, int16_t id, bool includeProtected) {
    ++gEditStamp;
    int16_t t, e;
    if (!FindEntry(type, id, &t, &e, includeProtected)) {
        PseudoResError = kErrNotOwned;
        return false;
    }
    // Needed because RemoveEntry reports failure when it finds an earlier error here.
    PseudoResError = mac::noErr;
    return RemoveEntry(e, t);
}

bool CPseudoResFile::RemoveResourceByHandle(Handle h) {
    ++gEditStamp;
    int16_t t, e;
    if (!FindEntryByHandle(h, &t, &e)) {
        PseudoResError = kErrNotOwned;
        return false;
    }
    PseudoResError = mac::noErr;
    return RemoveEntry(e, t);
}

bool CPseudoResFile::RemoveAllOfType(uint32_t type) {
    ++gEditStamp;
    PseudoResError = mac::noErr;
    int16_t t = FindTypeIndex(type);
    // A type that is not in the file counts as removed already.
    if (t == 0) return true;
    bool ok = true;
    // Goes from the last entry to the first, because closing a gap shifts the entries behind it:
    // after entry 3 is removed, 2 and 1 are still where they were. RemoveEntry stands before && so
    // that it also runs after an earlier failure.
    for (int16_t e = EntryCount(t); e >= 1; --e) ok = RemoveEntry(e, t) && ok;
    return ok;
}

// Takes the entry out quietly: unlike RemoveEntry it tells no listeners and leaves the name record
// in the table. The claim is dropped even if the resource is not found.
bool CPseudoResFile::DropResource(uint32_t type, int16_t id) {
    DropHolder(type, id);
    int16_t t, e;
    if (!FindEntry(type, id, &t, &e, true)) {
        PseudoResError = kErrNotFound;
        return false;
    }
    PseudoMapEntry entry;
    GetEntry(t, e, &entry);
    SetMapChanged();
    CloseEntryGap(t, e);
    if (entry.length != 0) FreeSpace(entry.offset, entry.length);
    PseudoResError = mac::noErr;
    return true;
}

// ---------------------------------------------------------------- names

Handle CPseudoResFile::NameTable() {
    // Looking for names is a side matter for the callers, so a file without a name table must not
    // disturb the error they are about to report. Such a file gives 0.
    int16_t saved = PseudoResError;
    Handle h = Get1Resource(kNameTableType, kNameTableId, true);
    PseudoResError = saved;
    return h;
}

// Offset of the record of (type, id) in a name table, or -1; *typeRecordAt
// receives the offset of the type's record, or -1. Every count is checked
// against the handle's size.
int32_t CPseudoResFile::FindNameRecord(Handle names, uint32_t type, int16_t id, int32_t* typeRecordAt) {
    *typeRecordAt = -1;
    // The table starts with the number of types as a u32. For each type follow the type, the
    // number n of its names, both u32, and n records of kNameRecordSize bytes that start with the
    // i16 id. All of it is in machine order.
    int32_t size = mac::GetHandleSize(names);
    if (size < 4 || mac::HandleData(names) == nullptr) return -1;
    uint32_t types = LoadAt<uint32_t>(names, 0);
    // Kept in 64 bits, since a damaged count such as 0xFFFFFFFF times the record size would wrap
    // in 32.
    int64_t pos = 4;
    for (uint32_t k = 0; k < types; ++k) {
        if (pos + 8 > size) return -1;
        uint32_t recordType = LoadAt<uint32_t>(names, int32_t(pos));
        uint32_t n = LoadAt<uint32_t>(names, int32_t(pos + 4));
        // The whole group of records is checked before its offset is given out. GetIDByName
        // depends on this when it walks the n records without further checks.
        if (pos + 8 + int64_t(n) * kNameRecordSize > size) return -1;
        if (recordType == type) {
            *typeRecordAt = int32_t(pos);
            for (uint32_t r = 0; r < n; ++r) {
                auto at = int32_t(pos + 8 + int64_t(r) * kNameRecordSize);
                if (LoadAt<int16_t>(names, at) == id) return at;
            }
            // The type was found but not the id: -1 together with a valid *typeRecordAt tells
            // SetResName where to insert.
            return -1;
        }
        pos += 8 + int64_t(n) * kNameRecordSize;
    }
    return -1;
}

// The buffer needs room for the length byte and kMaxNameLength characters. A resource without a
// name gives an empty string and true; false means that the resource itself is missing.
bool CPseudoResFile::GetResName(uint32_t type, int16_t id, uint8_t* name) {
    name[0] = 0;
    int16_t t, e;
    if (!FindEntry(type, id, &t, &e, true)) {
        PseudoResError = kErrNotFound;
        return false;
    }
    PseudoResError = mac::noErr;
    Handle names = NameTable();
    int32_t typeAt;
    int32_t at = names ? FindNameRecord(names, type, id, &typeAt) : -1;
    if (at >= 0) {
        const uint8_t* stored = mac::HandleData(names) + at + 2;
        // A damaged length byte must not make the copy run past the record or the caller's buffer.
        uint8_t length = stored[0] > kMaxNameLength ? uint8_t(kMaxNameLength) : stored[0];
        name[0] = length;
        std::memcpy(name + 1, stored + 1, length);
    }
    return true;
}

// Writes the id at 0, the length at 2 and the characters from 3. For id 128 and "Cat", byte 2 is
// 3, bytes 3 to 5 hold the letters and the rest is zero. Clearing first keeps the end of a longer
// former name out of the file.
static void StoreNameRecord(uint8_t* at, int16_t id, const uint8_t* name) {
    std::memset(at, 0, kNameRecordSize);
    std::memcpy(at, &id, 2);
    uint8_t length = name[0] > kMaxNameLength ? uint8_t(kMaxNameLength) : name[0];
    at[2] = length;
    std::memcpy(at + 3, name + 1, length);
}

bool CPseudoResFile::SetResName(uint32_t type, int16_t id, const uint8_t* name) {
    ++gEditStamp;
    int16_t t, e;
    if (!FindEntry(type, id, &t, &e, true)) {
        PseudoResError = kErrNotFound;
        return false;
    }
    PseudoResError = mac::noErr;
    Handle names = NameTable();
    if (names == 0) {
        // The 12 bytes in front of the first record are the number of types, the type and its
        // number of names.
        Handle h = mac::NewHandleClear(12 + kNameRecordSize);
        if (h == 0) {
            PseudoResError = mac::memFullErr;
            return false;
        }
        StoreAt<uint32_t>(h, 0, 1);
        StoreAt<uint32_t>(h, 4, type);
        StoreAt<uint32_t>(h, 8, 1);
        StoreNameRecord(mac::HandleData(h) + 12, id, name);
        // Once added, the handle belongs to the file; until then it has to be disposed of here.
        if (!AddResource(h, kNameTableType, kNameTableId, 0)) {
            mac::DisposeHandle(h);
            return false;
        }
        return true;
    }
    int32_t typeAt;
    int32_t at = FindNameRecord(names, type, id, &typeAt);
    int32_t size = mac::GetHandleSize(names);
    // The type already has a group: the new record goes to its front, and everything behind, later
    // types included, moves up by one record.
    if (at < 0 && typeAt >= 0) {
        mac::SetHandleSize(names, size + kNameRecordSize);
        if (mac::MemError() != mac::noErr) {
            PseudoResError = mac::memFullErr;
            return false;
        }
        at = typeAt + 8;
        // Fetched after the resize, which may have moved the block.
        uint8_t* data = mac::HandleData(names);
        // size is still the old size here. With the group at 4, at is 12, and the size - 12 old
        // bytes from there move up.
        if (size > at) std::memmove(data + at + kNameRecordSize, data + at, size_t(size - at));
        StoreAt<uint32_t>(names, typeAt + 4, LoadAt<uint32_t>(names, typeAt + 4) + 1);
    } else if (at < 0) {
        if (size < 4) {
            PseudoResError = kErrMapUnreadable;  // a damaged name table is left alone
            return false;
        }
        // A type without a group gets one at the end of the table: 8 bytes of type and count, then
        // the record.
        mac::SetHandleSize(names, size + 8 + kNameRecordSize);
        if (mac::MemError() != mac::noErr) {
            PseudoResError = mac::memFullErr;
            return false;
        }
        StoreAt<uint32_t>(names, size, type);
        StoreAt<uint32_t>(names, size + 4, 1);
        StoreAt<uint32_t>(names, 0, LoadAt<uint32_t>(names, 0) + 1);
        at = size + 8;
    }
    // A name that existed already comes straight here and is overwritten in place.
    StoreNameRecord(mac::HandleData(names) + at, id, name);
    return ChangedResource(names, 0, 0);
}

// An id of 0 may be a real answer, so callers must look at PseudoResError to tell whether a name
// was found.
int16_t CPseudoResFile::GetIDByName(uint32_t type, const uint8_t* name, bool includeProtected) {
    const PseudoResHooks& hooks = GetPseudoResHooks();
    Handle names = hooks.getChainResource ? hooks.getChainResource(kNameTableType, kNameTableId, true) : NameTable();
    int32_t typeAt = -1;
    // Just the offset of the type's group is wanted, so the id passed is a filler and the result
    // is ignored.
    if (names != 0) FindNameRecord(names, type, INT16_MIN, &typeAt);
    if (typeAt < 0) {
        PseudoResError = kErrNotFound;
        return 0;
    }
    uint32_t n = LoadAt<uint32_t>(names, typeAt + 4);
    for (uint32_t r = 0; r < n; ++r) {
        const uint8_t* record = mac::HandleData(names) + typeAt + 8 + r * kNameRecordSize;
        uint8_t stored[kNameRecordSize];
        // Copied out so that the length can be limited without touching the table, and so that the
        // id can be read whatever its alignment.
        std::memcpy(stored, record, kNameRecordSize);
        if (stored[2] > kMaxNameLength) stored[2] = kMaxNameLength;
        if (!NamesEqual(stored + 2, name)) continue;
        int16_t id;
        std::memcpy(&id, stored, 2);
        int16_t t, e;
        // The first record with the name decides: if its resource is protected or missing, the
        // search ends without trying later records of the same name.
        if (!includeProtected && !FindEntry(type, id, &t, &e, false)) break;
        PseudoResError = mac::noErr;
        return id;
    }
    PseudoResError = kErrNotFound;
    return 0;
}

// Gives the names in slots of 32 bytes, in the order of GetIDsOfType: the name of the third id
// starts at byte 64. The caller owns the handle.
Handle CPseudoResFile::GetNamesOfType(uint32_t type) {
    VWordArray* ids = GetIDsOfType(type);
    if (ids == nullptr) return 0;
    int32_t count = ids->GetCount();
    Handle out = mac::NewHandleClear(count * 32);
    if (out == 0) {
        delete ids;
        PseudoResError = mac::memFullErr;
        return 0;
    }
    for (int32_t k = 0; k < count; ++k) {
        uint8_t name[32];
        GetResName(type, ids->GetWord(k), name);
        // The address is fetched anew in each round, because GetResName may load the name table
        // and move memory.
        std::memcpy(mac::HandleData(out) + 32 * k, name, 32);
    }
    delete ids;
    PseudoResError = mac::noErr;
    return out;
}

// ---------------------------------------------------------------- listings

int16_t CPseudoResFile::CountTypes() { return TypeCount(); }

// Types count from 1. An index out of range gives kUnknownType and leaves PseudoResError as it
// was.
uint32_t CPseudoResFile::GetIndType(int16_t index) {
    return index >= 1 && index <= TypeCount() ? TypeOfBlock(index) : kUnknownType;
}

// The array belongs to the caller, who deletes it; nullptr means that memory ran out.
VLongArray* CPseudoResFile::GetTypes() {
    auto* types = new VLongArray(16, 0);
    if (types == nullptr) {
        PseudoResError = mac::memFullErr;
        return nullptr;
    }
    for (int16_t t = 1; t <= TypeCount(); ++t) {
        if (types->AddLong(int32_t(TypeOfBlock(t))) < 0) {
            delete types;
            PseudoResError = mac::memFullErr;
            return nullptr;
        }
    }
    PseudoResError = mac::noErr;
    return types;
}

// Lists the ids in map order, protected ones included. The caller deletes the array.
VWordArray* CPseudoResFile::GetIDsOfType(uint32_t type) {
    auto* ids = new VWordArray(16, 0);
    if (ids == nullptr) {
        PseudoResError = mac::memFullErr;
        return nullptr;
    }
    int16_t t = FindTypeIndex(type);
    for (int16_t e = 1; e <= EntryCount(t); ++e) {
        PseudoMapEntry entry;
        GetEntry(t, e, &entry);
        if (ids->AddWord(entry.id) < 0) {
            delete ids;
            PseudoResError = mac::memFullErr;
            return nullptr;
        }
    }
    PseudoResError = mac::noErr;
    return ids;
}

// Get1IndResource steps over protected entries as well, so the count to loop with is the one taken
// with includeProtected true.
int16_t CPseudoResFile::Count1Resources(uint32_t type, bool includeProtected) {
    int16_t t = FindTypeIndex(type);
    if (t == 0) {
        PseudoResError = kErrNotFound;
        return 0;
    }
    int16_t n = 0;
    for (int16_t e = 1; e <= EntryCount(t); ++e) {
        PseudoMapEntry entry;
        GetEntry(t, e, &entry);
        if (includeProtected || (entry.attributes & kAttrProtected) == 0) ++n;
    }
    PseudoResError = mac::noErr;
    return n;
}

// Finds a free id from 1 to 32,767 but does not reserve it: until an entry is added, a second call
// may return the same one.
int16_t CPseudoResFile::Unique1ID(uint32_t type) {
    PseudoResError = mac::noErr;
    int32_t used = 0;
    int16_t t = FindTypeIndex(type);
    for (int16_t e = 1; e <= EntryCount(t); ++e) {
        PseudoMapEntry entry;
        GetEntry(t, e, &entry);
        // Ids of 0 and below do not compete for the range given out here.
        if (entry.id > 0) ++used;
    }
    // Without this test the loop below would not end in a full type.
    if (used >= INT16_MAX) {  // every id from 1 to 32,767 is taken
        PseudoResError = kErrNotPseudoFile;
        return 0;
    }
    for (;;) {
        // The mask gives 0 to 32,767, and the search goes up from the next number: 127 tries 128
        // first. If there is no free id up to the end, or 32,767 itself was drawn, a new start is
        // drawn.
        int32_t r = mac::Random() & 0x7FFF;
        for (int32_t candidate = r + 1; candidate <= INT16_MAX; ++candidate) {
            int16_t ti, ei;
            if (!FindEntry(type, int16_t(candidate), &ti, &ei, true)) return int16_t(candidate);
        }
    }
}

void CPseudoResFile::GetIndResAttrs(uint16_t* attributes, uint32_t type, int16_t index, int16_t* id) {
    *id = 0;
    // Set in advance for the early return, which leaves *id at 0 and *attributes untouched.
    PseudoResError = kErrNotPseudoFile;
    PseudoMapEntry entry;
    int16_t t = FindTypeIndex(type);
    if (t == 0 || !GetEntry(t, index, &entry)) return;
    *attributes = entry.attributes;
    *id = entry.id;
    PseudoResError = mac::noErr;
}

// Appends exactly count items to each list given, so that the same position in each means the same
// resource; a failed get leaves 0 or nullptr in its place. The file asked is the hook's current
// one, if the hook is set, and not necessarily this one.
int16_t CPseudoResFile::ListResourcesOfType(uint32_t type, int16_t count, VListOf<Handle>* handles,
                                            VListOf<int16_t>* ids, VListOf<char*>* names) {
    if (handles == nullptr) return 0;
    const PseudoResHooks& hooks = GetPseudoResHooks();
    CPseudoResFile* current = hooks.currentFile ? hooks.currentFile() : this;
    for (int16_t index = 1; index <= count; ++index) {
        if (current == nullptr) {
            PseudoResError = kErrNoFile;
            handles->AddTail(0);
            if (ids) ids->AddTail(0);
            if (names) names->AddTail(nullptr);
            continue;
        }
        Handle h = current->Get1IndResource(type, index, true);
        handles->AddTail(h);
        if (h == 0) {
            if (ids) ids->AddTail(0);
            if (names) names->AddTail(nullptr);
            continue;
        }
        int16_t id = 0;
        uint32_t resType = 0;
        current->GetResInfo(h, &id, &resType);
        if (ids) ids->AddTail(id);
        if (names) {
            uint8_t name[32];
            current->GetResName(type, id, name);
            // The names go out as C strings: "Cat" takes 4 cleared bytes, the last of which ends
            // it. The memory passes to the owner of the list, and a failed allocation puts nullptr
            // there.
            auto* copy = static_cast<char*>(mac::NewPtrClear(name[0] + 1));
            if (copy != nullptr) std::memcpy(copy, name + 1, name[0]);
            names->AddTail(copy);
        }
    }
    return count;
}

// ---------------------------------------------------------------- attributes

bool CPseudoResFile::SetHandleState(Handle h, int16_t operation) {
    // The single place where states are changed; the short methods below just pick an operation. 1
    // to 5 concern the data in memory, 6 to 8 the protection, which also affects the stored form.
    int16_t t, e;
    PseudoMapEntry entry;
    if (!FindEntryByHandle(h, &t, &e) || !GetEntry(t, e, &entry)) {
        PseudoResError = kErrNotOwned;
        return false;
    }
    if (operation >= 6 && operation <= 8 && mac::IsEmptyHandle(h)) {
        // The data is rewritten in its new form: it must be in memory.
        if (LoadEntry(t, e) == 0) return false;
        GetEntry(t, e, &entry);
    }
    // Refers to the local copy, so nothing reaches the map before PutEntry, and an unknown
    // operation leaves the entry unchanged.
    uint16_t& a = entry.attributes;
    switch (operation) {
        case 1:
            a |= kAttrLocked;
            // The lock is set on the handle itself and noted in the entry; operation 2 undoes
            // both.
            mac::HLock(h);
            break;
        case 2:
            a &= uint16_t(~kAttrLocked);
            mac::HUnlock(h);
            break;
        case 3: a |= kAttrPurgeable; break;
        case 4: a &= uint16_t(~kAttrPurgeable); break;
        case 5:
            // Detaching gives the handle to the caller. The changed mark goes too, so edits in it
            // no longer count as the file's, and the next get loads a new handle from the stored
            // data.
            a &= uint16_t(~(kAttrLocked | kAttrPurgeable | kAttrChanged));
            entry.dataHandle = 0;
            break;
        case 6: a |= kAttrChanged | kAttrProtected | kAttrProtectedSecond; break;
        // Protects with the second mark off, where 6 sets both marks and 8 clears both.
        case 7: a = uint16_t((a & ~kAttrProtectedSecond) | kAttrChanged | kAttrProtected); break;
        case 8: a = uint16_t((a & ~(kAttrProtected | kAttrProtectedSecond)) | kAttrChanged); break;
        default: PseudoResError = mac::paramErr; return false;
    }
    // Lock, purge and detach states are no reason to write the map back; a change of protection
    // is.
    if (operation >= 6) SetMapChanged();
    PutEntry(t, e, entry);
    PseudoResError = mac::noErr;
    return true;
}

bool CPseudoResFile::LockResource(Handle h) { return SetHandleState(h, 1); }
bool CPseudoResFile::UnlockResource(Handle h) { return SetHandleState(h, 2); }
bool CPseudoResFile::MakePurgeable(Handle h) { return SetHandleState(h, 3); }
bool CPseudoResFile::MakeNonPurgeable(Handle h) { return SetHandleState(h, 4); }
bool CPseudoResFile::DetachResource(Handle h) { return SetHandleState(h, 5); }
bool CPseudoResFile::ProtectResource(Handle h) { return SetHandleState(h, 6); }
bool CPseudoResFile::UnprotectResource(Handle h) { return SetHandleState(h, 8); }

// Tells whether the resource was purgeable before it was last got, so that a caller who is done
// with it can decide whether to call MakePurgeable. Data just loaded by a get answers true.
bool CPseudoResFile::WasPurgeable(Handle h) {
    int16_t t, e;
    PseudoMapEntry entry;
    if (!FindEntryByHandle(h, &t, &e) || !GetEntry(t, e, &entry)) {
        PseudoResError = kErrNotOwned;
        return false;
    }
    PseudoResError = mac::noErr;
    return (entry.attributes & kAttrWasPurgeable) != 0;
}

// False stands for an unprotected resource and for an unknown handle alike; PseudoResError tells
// them apart. secondScheme may be null.
bool CPseudoResFile::IsResourceProtected(Handle h, bool* secondScheme) {
    int16_t t, e;
    PseudoMapEntry entry;
    if (secondScheme) *secondScheme = false;
    if (!FindEntryByHandle(h, &t, &e) || !GetEntry(t, e, &entry)) {
        PseudoResError = kErrNotOwned;
        return false;
    }
    PseudoResError = mac::noErr;
    if (secondScheme) *secondScheme = (entry.attributes & kAttrProtectedSecond) != 0;
    return (entry.attributes & kAttrProtected) != 0;
}

uint32_t CPseudoResFile::GetResourceStamp(uint32_t type, int16_t id, bool includeProtected) {
    int16_t t, e;
    PseudoMapEntry entry;
    if (!FindEntry(type, id, &t, &e, includeProtected) || !GetEntry(t, e, &entry)) {
        PseudoResError = kErrNotFound;
        return 0;
    }
    PseudoResError = mac::noErr;
    return entry.stamp;
}

uint32_t CPseudoResFile::GetResourceStampByHandle(Handle h) {
    int16_t t, e;
    PseudoMapEntry entry;
    if (!FindEntryByHandle(h, &t, &e) || !GetEntry(t, e, &entry)) {
        PseudoResError = kErrNotFound;
        return 0;
    }
    PseudoResError = mac::noErr;
    return entry.stamp;
}

bool CPseudoResFile::GetResInfo(Handle h, int16_t* id, uint32_t* type) {
    int16_t t, e;
    PseudoMapEntry entry;
    if (!FindEntryByHandle(h, &t, &e) || !GetEntry(t, e, &entry)) {
        *type = kNoResourceType;
        *id = kNoResourceId;
        PseudoResError = kErrNotFound;
        return false;
    }
    *id = entry.id;
    *type = TypeOfBlock(t);
    PseudoResError = mac::noErr;
    return true;
}

// Accepts whatever handle it is given and does nothing except clear the error.
bool CPseudoResFile::TouchResource(Handle) {
    PseudoResError = mac::noErr;
    return true;
}

// ---------------------------------------------------------------- claims

int16_t CPseudoResFile::GetHolderOf(uint32_t type, int16_t id) const {
    // fHolders stays 0 until the first claim. A result of 0 means unclaimed, so 0 can't serve as a
    // holder's number.
    int32_t n = fHolders ? mac::GetHandleSize(fHolders) / kHolderRecord : 0;
    for (int32_t i = 0; i < n; ++i)
        if (LoadAt<uint32_t>(fHolders, i * kHolderRecord) == type &&
            LoadAt<int16_t>(fHolders, i * kHolderRecord + 4) == id)
            return LoadAt<int16_t>(fHolders, i * kHolderRecord + 6);
    return 0;
}

void CPseudoResFile::SetHolder(uint32_t type, int16_t id, int16_t process) {
    // Dropping the old record first keeps at most one per resource, on which GetHolderOf and
    // DropHolder rely when they stop at the first match. With process 0 the call is a plain
    // release.
    DropHolder(type, id);
    if (process == 0) return;
    uint8_t record[kHolderRecord];
    std::memcpy(record, &type, 4);
    std::memcpy(record + 4, &id, 2);
    std::memcpy(record + 6, &process, 2);
    if (fHolders == 0)
        mac::PtrToHand(record, &fHolders, kHolderRecord);
    else
        mac::PtrAndHand(record, fHolders, kHolderRecord);
}

void CPseudoResFile::DropHolder(uint32_t type, int16_t id) {
    int32_t n = fHolders ? mac::GetHandleSize(fHolders) / kHolderRecord : 0;
    for (int32_t i = 0; i < n; ++i) {
        if (LoadAt<uint32_t>(fHolders, i * kHolderRecord) != type ||
            LoadAt<int16_t>(fHolders, i * kHolderRecord + 4) != id)
            continue;
        uint8_t* data = mac::HandleData(fHolders);
        // With 3 records and i = 1, the 8 bytes at 16 move to 8 and the handle shrinks from 24 to
        // 16. For the last record nothing is moved.
        std::memmove(data + i * kHolderRecord, data + (i + 1) * kHolderRecord, size_t(n - i - 1) * kHolderRecord);
        mac::SetHandleSize(fHolders, (n - 1) * kHolderRecord);
        return;
    }
}

// Returns 0 for an unclaimed and for a missing resource; PseudoResError is kErrNotFound just for
// the latter.
int16_t CPseudoResFile::GetHolder(uint32_t type, int16_t id) {
    int16_t t, e;
    if (!FindEntry(type, id, &t, &e, true)) {
        PseudoResError = kErrNotFound;
        return 0;
    }
    PseudoResError = mac::noErr;
    return GetHolderOf(type, id);
}

// Gets the resource and claims it for the current process. If another process holds it, *busy is
// set and the claim stays where it was, but the handle is returned all the same, for reading;
// ChangedResource would refuse a change.
Handle CPseudoResFile::GetAndClaim(uint32_t type, int16_t id, bool* busy, bool includeProtected) {
    *busy = false;
    Handle h = 0;
    for (int32_t attempt = 0;;) {
        int16_t t, e;
        PseudoMapEntry entry;
        if (!FindEntry(type, id, &t, &e, includeProtected) || !GetEntry(t, e, &entry)) {
            PseudoResError = kErrNotFound;
            return 0;
        }
        h = entry.dataHandle;
        // Data in memory needs no load, just the move of the purgeable mark that LoadEntry would
        // otherwise make.
        if (h != 0 && !mac::IsEmptyHandle(h)) {
            entry.attributes = MarkInUse(entry.attributes);
            PutEntry(t, e, entry);
            break;
        }
        h = LoadEntry(t, e);  // moves the mark itself
        if (h != 0 || !ReloadAfterChange(&attempt)) break;
    }
    // Cut to 16 bits because claims are stored that way; ChangedResource and ReleaseClaim compare
    // the same form.
    auto self = int16_t(CurrentProcess());
    int16_t holder = GetHolderOf(type, id);
    *busy = holder != 0 && holder != self;
    // Claims are not counted: claiming twice replaces the process's own record, and one
    // ReleaseClaim ends it.
    if (!*busy) SetHolder(type, id, self);
    return h;
}

bool CPseudoResFile::ReleaseClaim(uint32_t type, int16_t id) {
    int16_t t, e;
    if (!FindEntry(type, id, &t, &e, true)) {
        PseudoResError = kErrNotFound;
        return false;
    }
    // A claim of another process is left standing, and the call still returns true, as it does
    // when there is no claim.
    if (GetHolderOf(type, id) == int16_t(CurrentProcess())) DropHolder(type, id);
    PseudoResError = mac::noErr;
    return true;
}
