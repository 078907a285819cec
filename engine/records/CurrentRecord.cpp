// Loading, starting and releasing the current record of a table.
#include "engine/records/CurrentRecord.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <span>

#include "engine/cache/CacheZone.h"
#include "engine/core/EngineSecurityHooks.h"
#include "engine/core/RecordLocks.h"
#include "engine/core/StructureEpoch.h"
#include "engine/process/Scheduler.h"
#include "engine/records/RecordAddressTables.h"
#include "engine/records/RecordBuffers.h"
#include "engine/records/RecordCaches.h"
#include "engine/records/RecordImageSize.h"
#include "engine/records/RecordImages.h"
#include "engine/records/RecordStore.h"
#include "engine/records/TableEntries.h"

namespace {

struct CurrentLoadState {
    int16_t lastLoadError = 0;
    uint32_t secondAttempts = 0;
};
CurrentLoadState& CurrentLoads() {
    static CurrentLoadState state;
    return state;
}

void NoMemoryToLoad() {
    RecordErrors().failed = 1;
    CurrentLoads().lastLoadError = mac::memFullErr;
}

void AddVisitedTable(uint8_t visited[32], int16_t table) {
    if (table >= 0 && table < 256) visited[31 - table / 8] |= uint8_t(1u << (table % 8));
}

void MakeEmptyCurrentRecord(Handle definitions, Handle* buffer) {
    if (!*buffer) NewRecordBuffer(definitions, buffer, false);
}

// The size packing the record unpacked from a cached image gives, when the
// image is in the table's own layout (it is that image's); else -1, to be
// measured.
int32_t PackedSizeOf(Handle definitions, Handle cached, int32_t size) {
    if (cached == 0 || size <= 0 || !IsValidCacheHandle(cached) || kRecordImagePrefix + size > GetCacheHandleSize(cached))
        return -1;
    const std::span<const uint8_t> image(CacheHandleData(cached) + kRecordImagePrefix, size_t(size));
    return PacksAsItStands(definitions, image) ? size : -1;
}

// ResetSubRecordStates with the table's entry at hand. Inlined: every load asks, and most
// entries hold no states.
[[gnu::always_inline]] inline void ResetEntrySubRecordStates(int16_t table, TableSelectionEntry& e) {
    if (!e.fieldStates.empty()) ResetFieldStates(e.fieldStates, StateTableDefinitions(table));
}

// What follows an unpack: an empty record when none was built, else the
// lock, the stored size (packedSize when known, else measured) and the
// on-load trigger.
void AfterCurrentUnpack(Handle definitions, Handle* buffer, int32_t record, int16_t table, bool trigger,
                        TableSelectionEntry& e, int32_t packedSize, RecordErrorWords& w) {
    if (!*buffer) {
        NewRecordBuffer(definitions, buffer, false);
        e.lockedElsewhere = 1;
        return;
    }
    ResetEntrySubRecordStates(table, e);
    // The entry is the running process's: its count is the one locks keep.
    e.lockedElsewhere = e.readOnlyLoad ? 1 : !LockRecord(table, record, e.recordLockCount);
    e.storedSize = packedSize >= 0 ? packedSize : ConvertRecordImage(definitions, *buffer, table, kImageSizeMode);
    const RecordStateHooks& h = GetRecordStateHooks();
    if (trigger && h.onLoadTrigger) {
        const int32_t savedRecord = e.currentRecord;
        const Handle savedBuffer = e.recordBuffer;
        const uint8_t savedLoaded = e.loaded;
        e.loaded = 1;
        e.currentRecord = record;
        e.recordBuffer = *buffer;
        const int16_t refusal = h.onLoadTrigger(table, definitions);
        e.loaded = savedLoaded;
        e.currentRecord = savedRecord;
        e.recordBuffer = savedBuffer;
        if (refusal != 0) {
            const RecordTableHooks& t = GetRecordTableHooks();
            if (t.reportDatabaseError) t.reportDatabaseError(kTriggerAction, refusal, table, record);
            w.failed = 1;
            // A refused record is not kept: the lock taken for it goes too.
            if (!e.lockedElsewhere) UnlockRecord(record, table);
            e.lockedElsewhere = 1;
        }
    }
}

// UnloadCurrentRecord of table t with its entry at hand; unlock false keeps
// the record's lock. kept: the buffer is handed there instead of freed
// (0 when there is none), for the caller to use again or free. Inlined in a
// load, whose new record follows the one saved last.
[[gnu::always_inline]] inline void UnloadEntryRecordInline(int16_t t, TableSelectionEntry& e, bool unlock,
                                                           Handle* kept) {
    e.modified = 0;
    if (e.loaded) {
        ReleaseStandingRecordImage(e.recordBuffer);
        if (kept != nullptr)
            *kept = e.recordBuffer;
        else if (e.recordBuffer)
            // The definitions only if the buffer holds sub-records to free.
            DisposeRecordOfTable(t, e.recordBuffer, StateTableDefinitions);
        e.recordBuffer = 0;
        if (e.currentRecord >= 0 && !e.lockedElsewhere && unlock) UnlockRecord(e.currentRecord, t, e.recordLockCount);
        e.currentRecord = kNoRecord;
        e.loaded = 0;
        e.lockedElsewhere = 0;
        ++e.recordChanges;
    }
    ResetEntrySubRecordStates(t, e);
}

void UnloadEntryRecord(int16_t t, TableSelectionEntry& e, bool unlock, Handle* kept = nullptr) {
    UnloadEntryRecordInline(t, e, unlock, kept);
}

void DisposeCurrentBuffer(Handle definitions, Handle* buffer) {
    if (*buffer) DisposeRecord(definitions, *buffer);
    *buffer = 0;
}

[[gnu::always_inline]] inline void FetchEntryRecordBuffer(Handle definitions, Handle* buffer, int32_t record,
                                                          int16_t table, bool trigger, TableSelectionEntry& e,
                                                          RecordErrorWords& w, bool mayStand = false);

// The pause before the second read: the process sleeps and others run.
void PauseBeforeSecondRead() {
    const int16_t me = int16_t(GetCurrentProcessNumber());
    if (me == 0) return;  // the scheduler fiber never sleeps
    PutProcessToSleep(me, kRetryTicks);
    YieldAbsolute();
}

}  // namespace

int16_t LastLoadError() { return CurrentLoads().lastLoadError; }
bool LoadFailed() { return RecordErrors().failed != 0; }
uint32_t SecondAttemptReads() { return CurrentLoads().secondAttempts; }
void ResetCurrentRecords() { CurrentLoads() = CurrentLoadState{}; }

namespace {

// The relatesNothing hook's answer, asked again only when the hook, the definitions or the
// structure's epoch changed: every record left standing on its image asks, of the same few tables.
bool RelatesNothingKept(const RecordStateHooks& h, Handle definitions) {
    struct Kept {
        bool (*hook)(Handle) = nullptr;
        Handle definitions = 0;
        uint32_t epoch = 0;
        bool answer = false;
    };
    static constinit Kept kept;
    const uint32_t epoch = StructureEpoch();
    if (kept.hook != h.relatesNothing || kept.definitions != definitions || kept.epoch != epoch) {
        const bool answer = h.relatesNothing(definitions);
        kept = Kept{h.relatesNothing, definitions, epoch, answer};
    }
    return kept.answer;
}

// MakeRecordCurrent's work with the table's entry at hand; alternate: the options of an alternate
// field's load (their definitions and buffer are related in place of the record's), else null.
// False when the load is not to count as a change of the entry's record.
// Inlined: a found record's load makes no call for it.
[[gnu::always_inline]] inline bool LoadIntoEntry(TableSelectionEntry& e, int32_t record, int16_t table,
                                                 bool relateOne, bool relateMany, bool reportAccess,
                                                 const LoadRecordOptions* alternate) {
    const RecordStateHooks& h = GetRecordStateHooks();
    e.missing = 0;
    const Handle definitions = StateTableDefinitions(table);
    if (alternate == nullptr) {
        // The record unloaded gives its blocks to the one loaded in its place.
        const RecordBlockReuseScope reuse;
        // The entry at hand: after a query it is most often unloaded already.
        // A new record takes the buffer unloaded, made empty in place (a
        // method creating records one after another unloads the last saved).
        Handle unloaded = 0;
        if (record != kKeepCurrentRecord) {
            if (e.loaded || !e.fieldStates.empty())
                UnloadEntryRecordInline(table, e, true, record < kKeepCurrentRecord ? &unloaded : nullptr);
            else
                e.modified = 0;  // all the unload would do
        }
        if (record >= 0) {
            if (SecurityIsCurrentUserInGroup(StateTableLoadGroup(table))) {
                e.loaded = 1;
                e.currentRecord = record;
                e.modified = 0;
                RecordErrorWords& w = RecordErrors();
                FetchEntryRecordBuffer(definitions, &e.recordBuffer, record, table, true, e, w, true);
                if (w.failed) UnloadCurrentRecord(table);
            } else if (reportAccess) {
                RecordErrors().failed = 1;
                CurrentLoads().lastLoadError = kNoLoadAccess;
            }
        } else if (record < kKeepCurrentRecord) {
            e.loaded = 1;
            e.currentRecord = kNewRecord;
            e.sequenceReset = 1;
            e.sequenceTaken = 0;
            if (unloaded != 0 && RenewRecordBuffer(definitions, &unloaded)) {
                e.recordBuffer = unloaded;
            } else {
                if (unloaded != 0) DisposeRecord(definitions, unloaded);
                NewRecordBuffer(definitions, &e.recordBuffer, true);
            }
            // Without a buffer the new record stays current, empty: its
            // save is refused with the same error.
            if (e.recordBuffer == 0) NoMemoryToLoad();
            MarkPreviousStateEmpty(e.recordBuffer);
            e.modified = 1;
            e.lockedElsewhere = 0;
        }
    }
    bool counted = true;
    if (relateOne && h.relateOne) {
        if (alternate != nullptr) {
            counted = false;
            h.relateOne(table, alternate->alternateDefinitions, alternate->alternateBuffer);
        } else if (e.recordBuffer.StandingImage() == 0 || h.relatesNothing == nullptr ||
                   !RelatesNothingKept(h, definitions)) {
            h.relateOne(table, definitions, e.recordBuffer);
        }
    }
    if (relateMany && h.relateMany) h.relateMany(table);
    return counted;
}

// A table of the structure without its entry: no memory for one.
void NoEntryToLoad(int16_t table) {
    if (table >= 1 && table <= StateTableCount()) NoMemoryToLoad();
}

}  // namespace

void LoadRecordAsCurrent(int32_t record, int16_t table, bool relateOne, bool relateMany, Handle alternateDefinitions,
                         Handle alternateBuffer, int16_t alternateField) {
    if (alternateField != 0) {
        LoadRecordOptions options;
        options.reportAccess = 1;
        options.alternateField = alternateField;
        options.alternateDefinitions = alternateDefinitions;
        options.alternateBuffer = alternateBuffer;
        MakeRecordCurrent(record, table, relateOne, relateMany, options);
        return;
    }
    // The options such a load would be handed are its own: nothing reads them after it.
    if (TableSelectionEntry* e = TableEntryOf(table))
        LoadEntryRecordAsCurrent(*e, record, table, relateOne, relateMany);
    else
        NoEntryToLoad(table);
}

void LoadEntryRecordAsCurrent(TableSelectionEntry& e, int32_t record, int16_t table, bool relateOne,
                              bool relateMany) {
    assert(&e == TableEntryOf(table));
    if (LoadIntoEntry(e, record, table, relateOne, relateMany, true, nullptr) && record != kKeepCurrentRecord)
        ++e.recordChanges;
}

void MakeRecordCurrent(int32_t record, int16_t table, bool relateOne, bool relateMany, LoadRecordOptions& options) {
    TableSelectionEntry* e = TableEntryOf(table);
    if (!e) {
        NoEntryToLoad(table);
        return;
    }
    const bool reportAccess = options.reportAccess != 0;
    options.reportAccess = 0;
    options.bumpChangeCounter = 1;
    AddVisitedTable(options.visitedTables, table);
    const bool fromAlternate = reportAccess && options.alternateField != 0;
    if (!LoadIntoEntry(*e, record, table, relateOne, relateMany, reportAccess, fromAlternate ? &options : nullptr))
        options.bumpChangeCounter = 0;
    if (reportAccess) options.alternateField = 0;
    if (record != kKeepCurrentRecord && options.bumpChangeCounter) ++e->recordChanges;
}

bool AdoptNewCurrentRecord(int16_t table, Handle buffer) {
    TableSelectionEntry* e = TableEntryOf(table);
    if (e == nullptr) {
        if (buffer != 0) DisposeRecord(StateTableDefinitions(table), buffer);
        return false;
    }
    UnloadCurrentRecord(table);
    e = TableEntryOf(table);
    e->missing = 0;
    e->loaded = 1;
    e->currentRecord = kNewRecord;
    e->sequenceReset = 1;
    e->sequenceTaken = 0;
    e->recordBuffer = buffer;
    e->modified = 1;
    e->lockedElsewhere = 0;
    ++e->recordChanges;
    return true;
}

namespace {

// The slot's look of StandingImageHeld, out of line: a find after a find never needs it.
[[gnu::noinline]] bool StandingImageInSlot(const RecordBufferSlot& slot) {
    const Handle image = slot.StandingImage();
    return CachedImageInSlot(slot.StandingRecord(), slot.StandingTable()) == image && IsValidCacheHandle(image) &&
           IsCacheHandleLocked(image);
}

// Whether the image pinned for a record standing on it still lies in the
// record's slot: nothing entered or left a slot since it was pinned (the
// purge passes a locked image), or the slot holds it yet, locked.
[[gnu::always_inline]] inline bool StandingImageHeld(const RecordBufferSlot& slot) {
    return RecordCacheSlotChanges() == slot.StandingStamp() || StandingImageInSlot(slot);
}

// The record made current stands on its cached image, its buffer made only
// when something asks for it, where the unpack would only copy the image (no
// sub-records, no values outside it, laid out as packing lays it: what it
// holds is the buffer's whole content) and the record's lock is this
// process's to take: no other process may change it then. Otherwise false,
// nothing done. What the load leaves besides is AfterCurrentUnpack's. data: the copy's bytes
// as they stand (size of them); h: the record state's hooks, looked up by the fetch.
[[gnu::always_inline]] inline bool StandOnCachedImage(const RecordStateHooks& h, Handle definitions, Handle copy,
                                                      uint8_t* data, int32_t size, int32_t record,
                                                      int16_t table, bool trigger, TableSelectionEntry& e,
                                                      RecordErrorWords& w) {
    if (size < kRecordImagePrefix + kImageHeaderSize || IsCacheBlockLockedAt(copy, data) ||
        !UnpacksAsPlainCopy(table, definitions, {data + kRecordImagePrefix, size_t(size - kRecordImagePrefix)}))
        return false;
    // Pinned before the lock, which may make blocks.
    LockCacheBlockAt(copy, data);
    // The entry is the running process's: its count is the one locks keep.
    if (!LockUnheldRecord(table, record, e.recordLockCount)) {
        // Held (by this process too: the unload would release it), or refused for want of
        // room: the load's usual way.
        UnlockCacheHandle(copy);
        return false;
    }
    ResetEntrySubRecordStates(table, e);
    e.recordBuffer.Stand(copy, record, table, RecordCacheSlotChanges());
    e.lockedElsewhere = 0;
    e.storedSize = size - kRecordImagePrefix;
    // The entry stands as loaded already: the trigger reads it as the load leaves it.
    if (trigger && h.onLoadTrigger) {
        const int16_t refusal = h.onLoadTrigger(table, definitions);
        if (refusal != 0) {
            const RecordTableHooks& t = GetRecordTableHooks();
            if (t.reportDatabaseError) t.reportDatabaseError(kTriggerAction, refusal, table, record);
            w.failed = 1;
            UnlockRecord(record, table);
            e.lockedElsewhere = 1;
        }
    }
    return true;
}

void ReadAndLoadRecord(Handle definitions, int32_t record, uint32_t address, int32_t size, bool trigger,
                       int16_t table, Handle* buffer, const RecordStateHooks* standWith);

// FetchEntryRecordBuffer's read of a record the cache does not hold, out of line: the cached
// record's load, inlined, saves nothing for it. standWith: as ReadAndLoadRecord's.
[[gnu::noinline]] void ReadEntryRecordBuffer(Handle definitions, Handle* buffer, int32_t record, int16_t table,
                                             bool trigger, TableSelectionEntry& e, RecordErrorWords& w,
                                             const RecordStateHooks* standWith) {
    int32_t size = 0;
    const int32_t address = GetRecordAddress(record, table, &size);
    e.storedAddress = address;
    if (address < 0) {
        MakeEmptyCurrentRecord(definitions, buffer);
        e.lockedElsewhere = 1;
        e.missing = 1;
        // A freed slot (its entry links the free chain, with no error) holds no record: the load
        // finds none there, as past the table's end, and nothing is made current.
        if (!RecordTableIOError()) {
            w.failed = 1;
            if (w.databaseError == 0) w.databaseError = kRecordMissing;
        }
        return;
    }
    ReadAndLoadRecord(definitions, record, uint32_t(address), size, trigger, table, buffer, standWith);
    if (w.databaseError != 0 || w.dataFileError != 0) {
        w.failed = 0;
        w.databaseError = 0;
        w.dataFileError = 0;
        DisposeCurrentBuffer(definitions, buffer);
        PauseBeforeSecondRead();
        ReadAndLoadRecord(definitions, record, uint32_t(address), size, trigger, table, buffer, standWith);
        if (w.databaseError == 0 && w.dataFileError == 0 && !w.failed) ++CurrentLoads().secondAttempts;
    }
}

// FetchRecordBuffer with the table's entry and the error words at hand: a
// record made current has looked up both already. mayStand: buffer is the
// entry's own, which may stand on the cached image (StandOnCachedImage).
// Inlined, with the stand: a found record's load makes no call for either.
[[gnu::always_inline]] inline void FetchEntryRecordBuffer(Handle definitions, Handle* buffer, int32_t record,
                                                          int16_t table, bool trigger, TableSelectionEntry& e,
                                                          RecordErrorWords& w, bool mayStand) {
    const RecordStateHooks& h = GetRecordStateHooks();
    w.failed = 0;
    w.dataFileError = 0;
    w.databaseError = 0;
    e.missing = 0;
    e.lockedElsewhere = e.readOnlyLoad;
    // InTransaction's answer, from the hooks at hand.
    const bool transaction = h.inTransaction && h.inTransaction() && h.transactionRecord;
    Handle copy = 0;
    mac::HandleBytes image{};  // the copy's bytes, when its look-up gave them
    if (record >= TableSlotCount(table)) {
        // Beyond the addresses only a transaction's copy can exist (a
        // number it reserved holds none): the file is never read there.
        if (transaction) copy = h.transactionRecord(table, record);
        if (copy == 0) w.failed = 1;
    } else if (transaction) {
        // A record the transaction has not touched is the file's, which
        // may still be only in the cache.
        copy = h.transactionRecord(table, record);
        if (copy == 0 && record >= 0) copy = FindCachedRecord(record, table);
    } else if (record >= 0) {
        copy = FindCachedRecord(record, table, &image);
    } else {
        w.failed = 1;
    }
    if (copy == kDeletedTransactionRecord) {
        MakeEmptyCurrentRecord(definitions, buffer);
        e.lockedElsewhere = 0;
        e.missing = 1;
        w.failed = 1;
    } else if (copy) {
        // The cache's images are its zone's blocks, measured as the zone measures them.
        const bool looked = image.data != nullptr;
        const int32_t size = looked ? image.size : RecordBlockSize(copy);
        int32_t address = 0;
        uint8_t* data = nullptr;
        if (size >= kRecordImagePrefix) {
            data = looked ? image.data : CacheHandleData(copy);
            std::memcpy(&address, data + 2, 4);
        }
        e.storedAddress = address;
        if (mayStand && !transaction && !e.readOnlyLoad &&
            StandOnCachedImage(h, definitions, copy, data, size, record, table, trigger, e, w)) {
            if (w.databaseError == 0 && w.dataFileError != 0) w.databaseError = w.dataFileError;
            if (w.failed || w.databaseError) e.lockedElsewhere = 1;
            CurrentLoads().lastLoadError = w.databaseError;
            return;
        }
        // The image's size, judged in the unpack's walk before its blocks
        // may move or purge the copy, when it packs as it stands.
        int32_t packedSize = -1;
        UnpackImageBlock(definitions, copy, size, buffer, record, table, &packedSize);
        AfterCurrentUnpack(definitions, buffer, record, table, trigger, e, packedSize, w);
    } else if (w.failed) {
        // No disk read for a number the table has no address for.
        MakeEmptyCurrentRecord(definitions, buffer);
        w.databaseError = kRecordMissing;
    } else {
        ReadEntryRecordBuffer(definitions, buffer, record, table, trigger, e, w,
                              mayStand && !transaction && !e.readOnlyLoad ? &h : nullptr);
    }
    if (w.databaseError == 0 && w.dataFileError != 0) w.databaseError = w.dataFileError;
    if (w.failed || w.databaseError) e.lockedElsewhere = 1;
    CurrentLoads().lastLoadError = w.databaseError;
}

}  // namespace

Handle MakeStandingRecordBuffer(RecordBufferSlot& slot) {
    const Handle image = slot.StandingImage();
    assert(image != 0);
    Handle buffer = 0;
    // The words as they stand: the load that left the record standing has answered already.
    const RecordErrorWords saved = RecordErrors();
    const int32_t record = slot.StandingRecord();
    const int16_t table = slot.StandingTable();
    int32_t packedSize = -1;
    if (StandingImageHeld(slot)) {
        // A plain image unpacks alike whatever the definitions: none are looked at.
        UnpackImageBlock(0, image, RecordBlockSize(image), &buffer, record, table, &packedSize);
        UnlockCacheHandle(image);
    } else {
        // Taken from its slot by a change that passed the buffer by (the record's changes go by
        // it, and its lock keeps other processes' away): the record as it is stored now.
        const Handle definitions = StateTableDefinitions(table);
        int32_t size = 0;
        int32_t address = 0;
        if (const Handle copy = FindCachedRecord(record, table); copy != 0) {
            UnpackImageBlock(definitions, copy, RecordBlockSize(copy), &buffer, record, table, &packedSize);
        } else if ((address = GetRecordAddress(record, table, &size)) > 0) {
            bool notKept = false;
            if (const Handle read = ReadRecordImage(definitions, record, table, uint32_t(address), &size, &notKept)) {
                LockCacheHandle(read);
                UnpackImageBlock(definitions, read, size + kRecordImagePrefix, &buffer, record, table, &packedSize);
                UnlockCacheHandle(read);
                if (notKept) DisposeRecordBlock(read);
            }
        }
        if (buffer == 0) NewRecordBuffer(definitions, &buffer, false);
    }
    RecordErrors() = saved;
    slot.EndStanding(buffer);
    return buffer;
}

void MakeCurrentRecordBuffer(int16_t table) {
    if (TableSelectionEntry* e = ExistingTableEntry(table); e != nullptr && e->recordBuffer.StandingImage() != 0)
        MakeStandingRecordBuffer(e->recordBuffer);
}

void ReleaseStandingRecordImage(RecordBufferSlot& slot) {
    if (slot.StandingImage() == 0) return;
    if (StandingImageHeld(slot)) UnlockCacheHandle(slot.StandingImage());
    slot.EndStanding(0);
}

void FetchRecordBuffer(Handle definitions, Handle* buffer, int32_t record, int16_t table, bool trigger) {
    TableSelectionEntry* e = TableEntryOf(table);
    if (!e) return;
    FetchEntryRecordBuffer(definitions, buffer, record, table, trigger, *e, RecordErrors());
}

namespace {

// Whether a record may be read in place as far as its table's state and
// locks tell: no transaction, no record of the table loaded, the number
// within the table's slots, and no lock on it (one held by another process
// is reported by the load; one held by this process would be released by
// the unload).
bool InPlaceAllowed(const TableSelectionEntry& e, int32_t record, int32_t slots, int16_t lockOwner) {
    return !InTransaction() && !e.loaded && record >= 0 && record < slots && (e.readOnlyLoad || lockOwner == 0);
}

// The cached copy of a record whose load would take only the unpack and
// a lock no one holds (or the caller has just taken), and its size; 0 otherwise.
Handle CachedCopyInPlace(int16_t table, int32_t record, int32_t* size, bool lockedByCaller = false) {
    const TableSelectionEntry* e = TableEntryOf(table);
    if (e == nullptr || !InPlaceAllowed(*e, record, TableSlotCount(table),
                                        lockedByCaller ? int16_t(0) : GetRecordLockOwner(table, record)))
        return 0;
    const Handle copy = FindCachedRecord(record, table);
    if (copy == 0) return 0;
    *size = RecordBlockSize(copy);
    return *size >= kRecordImagePrefix ? copy : 0;
}

}  // namespace

namespace {

bool OpenCachedCopyInPlace(int16_t table, int32_t record, bool lockedByCaller, RecordInPlace* out) {
    int32_t size = 0;
    const Handle copy = CachedCopyInPlace(table, record, &size, lockedByCaller);
    if (copy == 0) return false;
    const uint8_t* bytes = CacheHandleData(copy);
    if (!OpenPlainStoredImage(bytes + kRecordImagePrefix, size - kRecordImagePrefix, &out->plain)) return false;
    // An image of an older layout is measured packed again by the load.
    out->storedSize = PackedSizeOf(StateTableDefinitions(table), copy, size - kRecordImagePrefix);
    if (out->storedSize < 0) return false;
    std::memcpy(&out->storedAddress, bytes + 2, 4);
    return true;
}

// OpenRecordInPlace of a record whose lock the caller holds.
bool OpenRecordInPlaceLocked(int16_t table, int32_t record, RecordInPlace* out) {
    return OpenCachedCopyInPlace(table, record, true, out);
}

}  // namespace

bool OpenRecordInPlace(int16_t table, int32_t record, RecordInPlace* out) {
    return OpenCachedCopyInPlace(table, record, false, out);
}

namespace {

// PacksAsItStands of an image whose header and entries are those of model,
// an image that packs as it stands: what is left to check are the alphas'
// lengths (each keeping the next field where it is), the data area's end
// and the outside values.
bool LaidOutAs(const uint8_t* image, int32_t size, std::span<const uint8_t> model, PlainStoredImage* out) {
    if (model.size() < size_t(kImageHeaderSize)) return false;
    int16_t fixed = 0, count = 0;
    std::memcpy(&fixed, model.data() + 2, 2);
    std::memcpy(&count, model.data() + 4, 2);
    const int32_t dataAt = kImageHeaderSize + kImageEntrySize * count;
    if (size < dataAt + fixed || std::memcmp(image, model.data(), size_t(dataAt)) != 0) return false;
    const uint8_t* data = image + dataAt;
    const uint8_t* modelData = model.data() + dataAt;
    for (int32_t f = 0; f < count; ++f) {
        const uint8_t* entry = image + kImageHeaderSize + kImageEntrySize * f;
        if (entry[0] != uint8_t(FieldType::alpha)) continue;
        int16_t at = 0;
        std::memcpy(&at, entry + 2, 2);
        if (data[at] > kMaxAlphaValueLength || ((2 + data[at]) & ~1) != ((2 + modelData[at]) & ~1)) return false;
    }
    int32_t end = dataAt + fixed;
    for (int32_t f = 0; f < count && image[6] != 0; ++f) {
        if (image[kImageHeaderSize + kImageEntrySize * f + 1] == 0) continue;
        if (end + 4 > size) return false;
        int32_t length = 0;
        std::memcpy(&length, image + end, 4);
        if (length <= 0 || length > size - end - 4) return false;
        end += 4 + length;
    }
    if (end != size) return false;
    *out = PlainStoredImage{image, data, count, fixed};
    return true;
}

}  // namespace

bool LaidOutLike(std::span<const uint8_t> image, std::span<const uint8_t> model) {
    PlainStoredImage plain;
    return !image.empty() && LaidOutAs(image.data(), int32_t(image.size()), model, &plain);
}

void KeepImageLayout(KeptImageLayout* kept, std::span<const uint8_t> model) {
    kept->model.assign(model.begin(), model.end());
    kept->alphaAt.clear();
    kept->outsideValues = 0;
    if (model.size() < size_t(kImageHeaderSize)) return;
    int16_t count = 0;
    std::memcpy(&count, model.data() + 4, 2);
    for (int32_t f = 0; f < count && size_t(kImageHeaderSize + kImageEntrySize * (f + 1)) <= model.size(); ++f) {
        const uint8_t* entry = model.data() + kImageHeaderSize + kImageEntrySize * f;
        if (entry[0] == uint8_t(FieldType::alpha)) {
            int16_t at = 0;
            std::memcpy(&at, entry + 2, 2);
            kept->alphaAt.push_back(at);
        }
        if (model[6] != 0 && entry[1] != 0) ++kept->outsideValues;
    }
}

// LaidOutAs's checks, the entries to walk taken from the kept model.
bool LaidOutLike(std::span<const uint8_t> image, const KeptImageLayout& kept) {
    const std::vector<uint8_t>& model = kept.model;
    if (image.empty() || model.size() < size_t(kImageHeaderSize)) return false;
    int16_t fixed = 0, count = 0;
    std::memcpy(&fixed, model.data() + 2, 2);
    std::memcpy(&count, model.data() + 4, 2);
    const int32_t dataAt = kImageHeaderSize + kImageEntrySize * count;
    const int32_t size = int32_t(image.size());
    if (size_t(dataAt) > model.size() || size < dataAt + fixed ||
        std::memcmp(image.data(), model.data(), size_t(dataAt)) != 0)
        return false;
    const uint8_t* data = image.data() + dataAt;
    const uint8_t* modelData = model.data() + dataAt;
    for (const int16_t at : kept.alphaAt)
        if (data[at] > kMaxAlphaValueLength || ((2 + data[at]) & ~1) != ((2 + modelData[at]) & ~1)) return false;
    int32_t end = dataAt + fixed;
    for (int32_t v = 0; v < kept.outsideValues; ++v) {
        if (end + 4 > size) return false;
        int32_t length = 0;
        std::memcpy(&length, image.data() + end, 4);
        if (length <= 0 || length > size - end - 4) return false;
        end += 4 + length;
    }
    return end == size;
}

bool OpenRecordInPlaceLike(int16_t table, int32_t record, std::span<const uint8_t> model, RecordInPlace* out) {
    int32_t size = 0;
    const Handle copy = CachedCopyInPlace(table, record, &size);
    if (copy == 0) return false;
    const uint8_t* bytes = CacheHandleData(copy);
    if (!LaidOutAs(bytes + kRecordImagePrefix, size - kRecordImagePrefix, model, &out->plain))
        return OpenRecordInPlace(table, record, out);
    out->storedSize = size - kRecordImagePrefix;
    std::memcpy(&out->storedAddress, bytes + 2, 4);
    return true;
}

bool RecordInPlaceOpener::Open(int16_t table, int32_t record, RecordInPlace* out) {
    const TableSelectionEntry* e = TableEntryOf(table);
    return e != nullptr && Open(*e, table, record, out);
}

bool RecordInPlaceOpener::Open(const TableSelectionEntry& e, int16_t table, int32_t record, RecordInPlace* out) {
    return OpenWithOwner(e, table, record, false, out);
}

bool RecordInPlaceOpener::OpenLocked(const TableSelectionEntry& e, int16_t table, int32_t record, RecordInPlace* out) {
    return OpenWithOwner(e, table, record, true, out);
}

bool RecordInPlaceOpener::OpenWithOwner(const TableSelectionEntry& e, int16_t table, int32_t record,
                                        bool lockedByCaller, RecordInPlace* out) {
    if (table != table_ || layout_.empty()) {
        Interrupted();
        if (lockedByCaller ? !OpenRecordInPlaceLocked(table, record, out) : !OpenRecordInPlace(table, record, out))
            return false;
        KeepLayout(table, out->plain.image);
        return true;
    }
    if (slots_ < 0) slots_ = TableSlotCount(table);
    if (!InPlaceAllowed(e, record, slots_, e.readOnlyLoad || lockedByCaller ? int16_t(0) : LockOwner(table, record)))
        return false;
    // The walk's next record is most often in the leaf of the last one.
    const Handle copy = FindCachedRecord(record, table, leaf_);
    if (copy == 0) return false;
    return OpenFoundCopy(table, record, copy, lockedByCaller, out);
}

bool RecordInPlaceOpener::OpenLockedCopy(const TableSelectionEntry& e, int16_t table, int32_t record, Handle copy,
                                         RecordInPlace* out) {
    if (!KeepsLayoutOf(table)) return OpenLocked(e, table, record, out);
    if (slots_ < 0) slots_ = TableSlotCount(table);
    // The caller's look left of InPlaceAllowed only the record's place within the slots.
    if (e.loaded || record < 0 || record >= slots_) return false;
    return OpenFoundCopy(table, record, copy, true, out);
}

// Inline: only the walk's look, made for each record it passes, calls it.
inline bool RecordInPlaceOpener::LookAtCopy(int16_t table, int32_t record, Handle copy, RecordInPlace* out) {
    if (!KeepsLayoutOf(table)) return false;
    if (slots_ < 0) slots_ = TableSlotCount(table);
    if (record < 0 || record >= slots_) return false;
    const mac::HandleBytes block = SizedCacheBlock(copy);
    return block.data != nullptr && block.size >= kRecordImagePrefix &&
           OpenInKeptLayout(block.data + kRecordImagePrefix, block.size - kRecordImagePrefix, out);
}

bool RecordInPlaceOpener::LookAtStored(int16_t table, int32_t record, const uint8_t* image, int32_t size,
                                        RecordInPlace* out) {
    if (!KeepsLayoutOf(table) || image == nullptr || size <= 0) return false;
    if (slots_ < 0) slots_ = TableSlotCount(table);
    return record >= 0 && record < slots_ && OpenInKeptLayout(image, size, out);
}

bool RecordInPlaceOpener::OpenFoundCopy(int16_t table, int32_t record, Handle copy, bool lockedByCaller,
                                        RecordInPlace* out) {
    // Its bytes and size in one look-up: the image is a block of the cache.
    const mac::HandleBytes block = SizedCacheBlock(copy);
    if (block.data == nullptr || block.size < kRecordImagePrefix) return false;
    const uint8_t* bytes = block.data;
    if (OpenInKeptLayout(bytes + kRecordImagePrefix, block.size - kRecordImagePrefix, out)) {
        std::memcpy(&out->storedAddress, bytes + 2, 4);
        return true;
    }
    if (lockedByCaller ? !OpenRecordInPlaceLocked(table, record, out) : !OpenRecordInPlace(table, record, out))
        return false;
    KeepLayout(table, out->plain.image);
    return true;
}

bool RecordInPlaceOpener::OpenLockedStored(const TableSelectionEntry& e, int16_t table, int32_t record,
                                            const uint8_t* image, int32_t size, uint32_t address,
                                            RecordInPlace* out) {
    if (image == nullptr || size <= 0) return false;
    if (table != table_) {
        layout_.clear();
        ForgetShiftedSeen();
        Interrupted();
    }
    if (slots_ < 0) slots_ = TableSlotCount(table);
    if (!InPlaceAllowed(e, record, slots_, 0)) return false;
    if (layout_.empty() || !OpenInKeptLayout(image, size, out)) {
        // A layout not met yet: every check, and the load's measure of its packed size.
        if (!OpenPlainStoredImage(image, size, &out->plain) ||
            !PacksAsItStands(StateTableDefinitions(table), std::span<const uint8_t>(image, size_t(size))))
            return false;
        out->storedSize = size;
        KeepLayout(table, image);
    }
    out->storedAddress = int32_t(address);
    return true;
}

// GetRecordLockOwner's answer, from the lock page of the record's range as
// it was when first asked since the walk was last interrupted.
int16_t RecordInPlaceOpener::LockOwner(int16_t table, int32_t record) {
    if (record < 0) return 0;
    if (const int32_t page = record / kRecordsPerLockPage; page != lockPage_) {
        lockPage_ = page;
        lockEntries_ = LockPageOf(table, page);
    }
    if (lockEntries_ == 0) return 0;
    int16_t owner;
    std::memcpy(&owner, mac::HandleData(lockEntries_) + size_t(record % kRecordsPerLockPage) * 2, 2);
    return int16_t(owner < 0 ? -owner : owner);
}

// An image found in plain layout, opened where it lies.
static bool FillOpened(const uint8_t* image, const uint8_t* data, int16_t fixed, int32_t size, RecordInPlace* out) {
    out->plain.image = image;
    out->plain.data = data;
    std::memcpy(&out->plain.count, image + 4, 2);
    out->plain.fixed = fixed;
    out->storedSize = size;
    return true;
}

// Inline: a walk opens most of its images here.
[[gnu::always_inline]] inline bool RecordInPlaceOpener::OpenAsShiftedSeen(const uint8_t* image, int32_t size,
                                                                          RecordInPlace* out) const {
    if (size < int32_t(8 * kSeenWords)) return false;
    int16_t fixed;
    std::memcpy(&fixed, image + 2, 2);
    const ShiftedSeen& seen = shiftedSeen_[size_t(uint16_t(fixed)) % kShiftedSeen];
    // The data size is among the bytes compared: the kept image's size is this one's.
    if (seen.known == 0 || size != int32_t(seen.known) + fixed) return false;
    uint64_t differ = 0;
    for (size_t w = 0; w < kSeenWords; ++w) {
        uint64_t word;
        std::memcpy(&word, image + 8 * w, 8);
        differ |= (word ^ seen.bytes[w]) & seen.mask[w];
    }
    if (differ != 0) return false;
    const uint8_t* data = image + seen.known;
    for (size_t a = 0; a < seen.alphas; ++a) {
        const int32_t length = data[seen.alphaAt[a]];
        if (length > kMaxAlphaValueLength || ((length + 2) & ~1) != seen.taken[a]) return false;
    }
    return FillOpened(image, data, fixed, size, out);
}

// The checks of OpenPlainStoredImage and PacksAsItStands that the kept
// layout leaves: the image ends with its data, each alpha's length fills
// the bytes to the next field (rounded up to even) and stays within the
// longest an alpha holds.
bool RecordInPlaceOpener::OpenInKeptLayout(const uint8_t* image, int32_t size, RecordInPlace* out) const {
    // Alphas of other lengths than the kept one's are the common case of a walk: its check at once.
    if (!alphas_.empty()) return OpenAsShiftedSeen(image, size, out) || OpenInShiftedLayout(image, size, out);
    const size_t known = layout_.size();
    if (size < int32_t(known) || std::memcmp(image, layout_.data(), 2) != 0) return false;
    if (std::memcmp(image + 4, layout_.data() + 4, known - 4) != 0)
        return OpenAsShiftedSeen(image, size, out) || OpenInShiftedLayout(image, size, out);
    int16_t fixed;
    std::memcpy(&fixed, image + 2, 2);
    if (int32_t(known) + fixed != size) return false;
    const uint8_t* data = image + known;
    int32_t wanted = fixed_;
    for (const Alpha& a : alphas_) {
        if (a.offset >= fixed) return false;
        const int32_t length = data[a.offset];
        const int32_t taken = (length + 2) & ~1;
        if (length > kMaxAlphaValueLength) return false;
        if (a.span == 0)
            wanted = a.offset + taken;
        else if (taken != a.span)
            return false;
    }
    if (fixed != wanted) return false;
    return FillOpened(image, data, fixed, size, out);
}

// An image whose fields are the kept layout's in order, type and flags, those after an alpha of
// another length moved by the difference: PacksAsItStands's walk of the offsets and the alphas'
// lengths, the rest of its checks made on the kept one.
bool RecordInPlaceOpener::OpenInShiftedLayout(const uint8_t* image, int32_t size, RecordInPlace* out) const {
    const size_t known = layout_.size();
    if (size < int32_t(known) || std::memcmp(image, layout_.data(), 2) != 0 ||
        std::memcmp(image + 4, layout_.data() + 4, 4) != 0)
        return false;
    int16_t fixed;
    std::memcpy(&fixed, image + 2, 2);
    if (fixed < 0 || int32_t(known) + fixed != size) return false;
    const uint8_t* data = image + known;
    const uint8_t* entry = image + kImageHeaderSize;
    // The offsets are found in range by the last check alone: they only grow, and the last must be
    // the data size.
    uint32_t start = 0;  // where the run of the entry begins, in the offset's half of a word
    for (const uint32_t word : words_) {
        if (mac::LoadLE32(entry) != word + start) return false;
        entry += kImageEntrySize;
        if (uint8_t(word) != uint8_t(FieldType::alpha)) continue;
        const int32_t offset = int32_t(start >> 16) + int32_t(word >> 16);
        if (offset >= fixed || data[offset] > kMaxAlphaValueLength) return false;
        start = uint32_t(offset + ((data[offset] + 2) & ~1)) << 16;
    }
    const int32_t offset = int32_t(start >> 16) + tail_;
    if (offset != fixed) return false;
    KeepShiftedSeen(image, fixed);
    return FillOpened(image, data, fixed, size, out);
}

void RecordInPlaceOpener::KeepShiftedSeen(const uint8_t* image, int16_t fixed) const {
    ShiftedSeen& seen = shiftedSeen_[size_t(uint16_t(fixed)) % kShiftedSeen];
    seen.known = 0;
    const size_t known = layout_.size();
    if (known > 8 * kSeenWords) return;
    const uint8_t* data = image + known;
    const uint8_t* entry = image + kImageHeaderSize;
    uint8_t alphas = 0;
    for (size_t f = 0; f < words_.size(); ++f, entry += kImageEntrySize) {
        if (entry[0] != uint8_t(FieldType::alpha)) continue;
        if (alphas == kSeenAlphas) return;
        int16_t offset;
        std::memcpy(&offset, entry + 2, 2);
        assert(offset >= 0 && offset < fixed);
        seen.alphaAt[alphas] = offset;
        seen.taken[alphas] = uint8_t((data[offset] + 2) & ~1);
        ++alphas;
    }
    std::array<uint8_t, 8 * kSeenWords> bytes{}, mask{};
    std::memcpy(bytes.data(), image, known);
    std::fill_n(mask.begin(), known, uint8_t(0xFF));
    std::memcpy(seen.bytes.data(), bytes.data(), bytes.size());
    std::memcpy(seen.mask.data(), mask.data(), mask.size());
    seen.alphas = alphas;
    seen.known = int16_t(known);
}

void RecordInPlaceOpener::ForgetShiftedSeen() {
    for (ShiftedSeen& seen : shiftedSeen_) seen.known = 0;
}

void RecordInPlaceOpener::KeepLayout(int16_t table, const uint8_t* image) {
    layout_.clear();
    ForgetShiftedSeen();
    alphas_.clear();
    words_.clear();
    tail_ = 0;
    fixed_ = 0;
    table_ = table;
    int16_t count;
    std::memcpy(&count, image + 4, 2);
    // Outside values' lengths vary image by image: every check for those.
    if (image[6] != 0 || count < 1) return;
    const int32_t entriesEnd = kImageHeaderSize + kImageEntrySize * count;
    layout_.assign(image, image + entriesEnd);
    for (int32_t f = 0; f < count; ++f) {
        const uint8_t* entry = image + kImageHeaderSize + kImageEntrySize * f;
        int16_t offset;
        std::memcpy(&offset, entry + 2, 2);
        const bool last = f + 1 == count;
        int16_t next = 0;
        if (!last) std::memcpy(&next, entry + kImageEntrySize + 2, 2);
        if (entry[0] == uint8_t(FieldType::alpha))
            alphas_.push_back(Alpha{offset, int16_t(last ? 0 : next - offset)});
        else if (last)
            fixed_ = int16_t(offset + EmptyFieldDataSize(entry[0]));
        words_.push_back(uint32_t(entry[0]) | uint32_t(entry[1]) << 8 | uint32_t(uint16_t(tail_)) << 16);
        // An alpha ends its run; the next begins after it.
        tail_ = entry[0] == uint8_t(FieldType::alpha) ? 0 : tail_ + EmptyFieldDataSize(entry[0]);
        // A run no image's offsets can hold: no image is then opened in this layout.
        if (tail_ > INT16_MAX) {
            words_.assign(size_t(count), 0xFFFFFFFFu);
            tail_ = INT16_MAX + 1;
            return;
        }
    }
}

void LeaveRecordReadInPlace(int16_t table, const RecordInPlace& read) {
    if (TableSelectionEntry* e = TableEntryOf(table)) LeaveRecordReadInPlace(*e, table, read);
}

void LeaveRecordReadInPlace(TableSelectionEntry& e, int16_t table, const RecordInPlace& read) {
    RecordErrorWords& w = RecordErrors();
    w.failed = 0;
    w.dataFileError = 0;
    w.databaseError = 0;
    CurrentLoads().lastLoadError = 0;
    e.missing = 0;
    e.storedAddress = read.storedAddress;
    e.storedSize = read.storedSize;
    e.currentRecord = kNoRecord;
    e.lockedElsewhere = 0;
    e.modified = 0;
    // One change for the load, one for the unload.
    e.recordChanges += 2;
    ResetSubRecordStates(table);
}

void RecordsInPlaceAsCurrent::CountPassed() {
    looking_ = false;
    if (passed_ == 0) return;
    if (TableSelectionEntry* e = TableEntryOf(table_)) e->recordChanges += passed_;
    passed_ = 0;
}

bool RecordsInPlaceAsCurrent::MayLook(int32_t record) {
    // Only looks since the last one allowed, in its slice: what it looked at holds.
    if (looking_ && openedSlices_ == KernelSlicesOpened()) return record >= 0;
    // As Open's hand-over of the lock would open it; a lock another holds changes only what
    // stands, which the record's own opening settles, not what the image reads.
    if (standing_ == kNoRecordInPlace || !locked_ || record < 0 || !opener_.KeepsLayoutOf(table_)) return false;
    const TableSelectionEntry* e = TableEntryOf(table_);
    if (e == nullptr || e->loaded || e->readOnlyLoad != 0 || InTransaction()) return false;
    if (openedSlices_ != KernelSlicesOpened()) opener_.Interrupted();
    openedSlices_ = KernelSlicesOpened();
    looking_ = true;
    return true;
}

bool RecordsInPlaceAsCurrent::Look(int32_t record, const PlainStoredImage** image) {
    if (!MayLook(record)) return false;
    const Handle copy = FindCachedRecord(record, table_, cachedLeaf_);
    if (copy == 0 || !opener_.LookAtCopy(table_, record, copy, &looked_)) return false;
    *image = &looked_.plain;
    return true;
}

bool RecordsInPlaceAsCurrent::LookStored(int32_t record, const uint8_t* image, int32_t size,
                                         const PlainStoredImage** plain) {
    if (!MayLook(record) || !opener_.LookAtStored(table_, record, image, size, &looked_)) return false;
    *plain = &looked_.plain;
    return true;
}

bool RecordsInPlaceAsCurrent::Open(int32_t record) {
    CountPassed();
    // The record standing in place hands its lock to the next one of its lock page: its release
    // and the lock of the next in one step, nothing made or freed between them.
    Handle copy = 0;
    bool uncached = false;
    if (TableSelectionEntry* e = TableEntryOf(table_);
        e != nullptr && standing_ != kNoRecordInPlace && locked_ && !e->loaded && e->readOnlyLoad == 0 &&
        record >= 0 && !InTransaction() && MovedLockFound(record, &copy, &uncached)) {
        // The release's marks (the sub-records' states are reset by the opening).
        e->readInPlace = nullptr;
        ++e->recordChanges;
        standing_ = kNoRecordInPlace;
        locked_ = false;
        // The slot count and lock page the opener read hold while no other slice has opened.
        if (openedSlices_ != KernelSlicesOpened()) opener_.Interrupted();
        openedSlices_ = KernelSlicesOpened();
        if (copy != 0 ? !opener_.OpenLockedCopy(*e, table_, record, copy, &read_)
                      : !opener_.OpenLocked(*e, table_, record, &read_)) {
            // As the release and the refused opening leave it.
            e->modified = 0;
            e->lockedElsewhere = 0;
            UnlockRecord(record, table_);
            ResetSubRecordStates(table_);
            return false;
        }
        StandOpened(*e, record, true);
        return true;
    }
    Release();
    // Found not cached by the look above: the load's.
    if (uncached) return false;
    TableSelectionEntry* e = TableEntryOf(table_);
    // A record the cache does not hold is the load's, which gives up the one loaded itself.
    if (e == nullptr || record < 0 || InTransaction() || !RecordImageCached(record, table_, cachedLeaf_)) return false;
    if (e->loaded) UnloadCurrentRecord(table_);
    // The lock first, as the load would take it (a read-only load takes none): nothing made
    // after the image is found could move it then. A lock another holds is the load's to report.
    const bool readOnly = e->readOnlyLoad != 0;
    const bool locked = !readOnly && LockRecord(table_, record);
    if (!readOnly && !locked) return false;
    opener_.Interrupted();
    openedSlices_ = KernelSlicesOpened();
    if (!(readOnly ? opener_.Open(*e, table_, record, &read_) : opener_.OpenLocked(*e, table_, record, &read_))) {
        if (locked) UnlockRecord(record, table_);
        return false;
    }
    StandOpened(*e, record, locked);
    return true;
}

bool RecordsInPlaceAsCurrent::MovedLockFound(int32_t record, Handle* copy, bool* uncached) {
    if (!opener_.KeepsLayoutOf(table_))
        return RecordImageCached(record, table_, cachedLeaf_) && MoveRecordLock(table_, standing_, record);
    // The image found once where the opener keeps the layout (its look-up is then this one), after
    // the lock: a record the cache does not hold lets it go, which leaves the locks as the
    // standing record's release would (it is released with no lock left to give up).
    if (!MoveRecordLock(table_, standing_, record)) return false;
    *copy = FindCachedRecord(record, table_, cachedLeaf_);
    if (*copy != 0) return true;
    UnlockRecord(record, table_);
    locked_ = false;
    *uncached = true;
    return false;
}

bool RecordsInPlaceAsCurrent::OpenStored(int32_t record, const uint8_t* image, int32_t size, uint32_t address) {
    CountPassed();
    // The standing record's lock handed to this one where both lie in one lock page: its release
    // and this lock in one step.
    TableSelectionEntry* e = TableEntryOf(table_);
    bool moved = false;
    if (e != nullptr && standing_ != kNoRecordInPlace && locked_ && !e->loaded && e->readOnlyLoad == 0 &&
        record >= 0 && !InTransaction() && MoveRecordLock(table_, standing_, record)) {
        locked_ = false;
        moved = true;
    }
    Release();
    e = TableEntryOf(table_);
    if (e == nullptr || record < 0 || InTransaction()) {
        if (moved) UnlockRecord(record, table_);
        return false;
    }
    if (e->loaded) UnloadCurrentRecord(table_);
    const bool readOnly = e->readOnlyLoad != 0;
    const bool locked = moved || (!readOnly && LockRecord(table_, record));
    if (!readOnly && !locked) return false;
    // The slot count the opener read holds while no other slice has opened (a locked opening
    // reads no lock page).
    if (openedSlices_ != KernelSlicesOpened()) opener_.Interrupted();
    openedSlices_ = KernelSlicesOpened();
    if (!opener_.OpenLockedStored(*e, table_, record, image, size, address, &read_)) {
        if (locked) UnlockRecord(record, table_);
        return false;
    }
    StandOpened(*e, record, locked);
    return true;
}

void RecordsInPlaceAsCurrent::StandOpened(TableSelectionEntry& entry, int32_t record, bool locked) {
    TableSelectionEntry* e = &entry;
    standing_ = record;
    locked_ = locked;
    // What the load leaves: its words, the stored place and size, the lock's mark, one change.
    RecordErrorWords& w = RecordErrors();
    w.failed = 0;
    w.dataFileError = 0;
    w.databaseError = 0;
    CurrentLoads().lastLoadError = 0;
    e->missing = 0;
    e->storedAddress = read_.storedAddress;
    e->storedSize = read_.storedSize;
    e->lockedElsewhere = locked ? 0 : 1;
    e->modified = 0;
    ++e->recordChanges;
    ResetSubRecordStates(table_);
    if (read_.definitions == 0 || definitionsSlices_ != KernelSlicesOpened()) {
        read_.definitions = StateTableDefinitions(table_);
        definitionsSlices_ = KernelSlicesOpened();
    }
    e->readInPlace = &read_;
}

void RecordsInPlaceAsCurrent::Close() {
    if (TableSelectionEntry* e = TableEntryOf(table_)) e->readInPlace = nullptr;
}

void RecordsInPlaceAsCurrent::Release() {
    CountPassed();
    if (standing_ == kNoRecordInPlace) return;
    TableSelectionEntry* e = TableEntryOf(table_);
    // As the unload of the record loaded.
    if (e != nullptr) {
        e->readInPlace = nullptr;
        e->modified = 0;
        e->lockedElsewhere = 0;
        ++e->recordChanges;
    }
    if (locked_) UnlockRecord(standing_, table_);
    standing_ = kNoRecordInPlace;
    locked_ = false;
    ResetSubRecordStates(table_);
}

void RecordsInPlaceAsCurrent::Finish() {
    CountPassed();
    if (standing_ == kNoRecordInPlace) return;
    const int32_t record = standing_;
    const bool locked = locked_;
    standing_ = kNoRecordInPlace;
    locked_ = false;
    TableSelectionEntry* e = TableEntryOf(table_);
    if (e == nullptr) {
        if (locked) UnlockRecord(record, table_);
        return;
    }
    e->readInPlace = nullptr;
    // Its load past what its opening made (the change counted, the lock taken): the buffer
    // unpacked, no trigger run again.
    e->loaded = 1;
    e->currentRecord = record;
    e->modified = 0;
    FetchRecordBuffer(StateTableDefinitions(table_), &e->recordBuffer, record, table_, false);
    if (!RecordErrors().failed) return;
    const bool unlocked = !e->lockedElsewhere;
    UnloadCurrentRecord(table_);
    if (locked && !unlocked) UnlockRecord(record, table_);
}

namespace {

// A record the cache does not hold, read and made current. With standWith (the fetch's hooks,
// where the entry's own buffer may stand) a plain image the cache keeps is stood on, as a
// record found in the cache is: its buffer is made only when something asks for it.
void ReadAndLoadRecord(Handle definitions, int32_t record, uint32_t address, int32_t size, bool trigger,
                       int16_t table, Handle* buffer, const RecordStateHooks* standWith) {
    TableSelectionEntry* e = TableEntryOf(table);
    if (!e) return;
    RecordErrorWords& w = RecordErrors();
    bool notKept = false;
    Handle image = ReadRecordImage(definitions, record, table, address, &size, &notKept);
    if (!image) {
        w.failed = 1;
        if (w.databaseError == 0) w.databaseError = w.dataFileError ? w.dataFileError : kRecordMissing;
        MakeEmptyCurrentRecord(definitions, buffer);
        return;
    }
    e->storedSize = size;
    if (standWith != nullptr && !notKept &&
        StandOnCachedImage(*standWith, definitions, image, CacheHandleData(image), size + kRecordImagePrefix, record,
                           table, trigger, *e, w))
        return;
    LockCacheHandle(image);
    int32_t packedSize = -1;
    UnpackImageBlock(definitions, image, size + kRecordImagePrefix, buffer, record, table, &packedSize);
    if (!*buffer && w.databaseError == 0) w.databaseError = w.dataFileError ? w.dataFileError : kDamagedRecord;
    UnlockCacheHandle(image);
    AfterCurrentUnpack(definitions, buffer, record, table, trigger, *e, packedSize, w);
    if (notKept) DisposeRecordBlock(image);
}

}  // namespace

void ReadAndUnpackRecord(Handle definitions, int32_t record, uint32_t address, int32_t size, bool trigger,
                         int16_t table, Handle* buffer) {
    ReadAndLoadRecord(definitions, record, address, size, trigger, table, buffer, nullptr);
}

void UnloadCurrentRecord(int16_t table) {
    const int16_t t = int16_t(std::abs(table));
    if (TableSelectionEntry* e = TableEntryOf(t)) UnloadEntryRecord(t, *e, table > 0);
}

void UnloadEntryCurrentRecord(TableSelectionEntry& e, int16_t table) {
    assert(table >= 1 && &e == TableEntryOf(table));
    UnloadEntryRecordInline(table, e, true, nullptr);
}

void ResetSubRecordStates(int16_t table) {
    if (std::vector<FieldStateEntry>* states = ExistingFieldStates(table); states && !states->empty())
        ResetFieldStates(*states, StateTableDefinitions(table));
}

