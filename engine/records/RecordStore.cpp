// Storing records (see RecordStore.h). Every store runs inside the process
// exclusive section; a failure frees the data-file space it took, leaves the
// engine's error flag set and a new record without number, and never loses
// what the user typed: the record stays modified.
#include "engine/records/RecordStore.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <type_traits>

#include "engine/cache/CacheFlush.h"
#include "engine/cache/CachePurge.h"
#include "engine/cache/CacheZone.h"
#include "engine/cache/ChangeJournal.h"
#include "engine/core/DataSegmentIO.h"
#include "engine/core/DateTimeText.h"
#include "engine/core/EngineSecurityHooks.h"
#include "engine/core/RecordLocks.h"
#include "engine/core/Semaphores.h"
#include "engine/core/StructureEpoch.h"
#include "engine/core/TableContexts.h"
#include "engine/core/WindowHelpers.h"
#include "engine/datafile/DataFileSpace.h"
#include "engine/process/ProcessRecords.h"
#include "engine/process/Scheduler.h"
#include "engine/records/RecordAddressTables.h"
#include "engine/records/RecordBuffers.h"
#include "engine/records/RecordCaches.h"
#include "engine/records/RecordImages.h"
#include "engine/records/TableDefinition.h"
#include "engine/records/TableEntries.h"
#include "platform/toolbox/ByteOrder.h"
#include "platform/toolbox/FileManager.h"
#include "toolbox/streams/ExtendedReal.h"

namespace {

// Storing is bracketed by the purge's scope: a purge that came short while
// the store was under way (it cannot flush a change half done) is made up
// once the store is over, when the flush may run.
class StorePurgeScope {
public:
    StorePurgeScope() : fCounter(CachePurgeCounter()) {}
    ~StorePurgeScope() { EndCachePurgeScope(fCounter); }
    StorePurgeScope(const StorePurgeScope&) = delete;
    StorePurgeScope& operator=(const StorePurgeScope&) = delete;

private:
    uint16_t fCounter;
};

constexpr uint32_t kExclusiveWaitTicks = 10;
constexpr int32_t kRoomSlack = 1024;
constexpr int64_t kUnknownVolumeRoom = 0x7FFFFFFE;
// A damaged chain of deleted numbers ends a walk here rather than looping.
constexpr int32_t kMaxChainWalk = kRecordNumberLimit;
// A damaged list of sub-records ends a walk here.
constexpr int32_t kMaxRecordCacheWalk = 1 << 24;

// The most fields a record packed in place from its values has.
constexpr int32_t kPlacedFieldsAtMost = 32;

struct StoreState {
    RecordStoreHooks hooks;
    bool hooksSet = false;
    // The main fiber's failure; a process's is in its record.
    bool failed = false;
    int16_t lastError = 0;
    int64_t transactionBytes = 0;  // written inside transactions, kept in reserve
    Handle givenBuffer = 0;        // the buffer whose image was given (GivenStoreImage)
    std::span<const uint8_t> givenImage;
    // The old values a caller unpacked already (GivenStoredValues).
    Handle givenStored = 0;
    Handle givenStoredDefinitions = 0;
    int16_t givenStoredTable = 0;
    int32_t givenStoredRecord = -1;
    uint32_t givenStoredAdditions = 0;  // the record cache's additions when they were loaded
    // The last store's packing found no field of its table naming a
    // related table, under these definitions, with this many slices opened.
    struct {
        int16_t table = 0;
        Handle definitions = 0;
        uint64_t slices = 0;
    } unrelated;
    // What the last packing in place learnt from the walk of its table's
    // field definitions, which depends on their bytes alone: it holds for
    // the next record under them while the structure's epoch stands and
    // they lie where they lay.
    struct {
        uint32_t epoch = 0;
        Handle definitions = 0;
        const uint8_t* at = nullptr;
        int32_t count = -1;
        int32_t room = 0;  // the data area's bytes at most
        uint16_t relatedTables = 0;
        std::array<uint8_t, kPlacedFieldsAtMost> types{};
    } placed;
};

StoreState& Store() {
    static StoreState state;
    return state;
}

// The running process's failure, set by its store and read by its caller:
// another process's save in between must neither clear nor set it.
bool Failed() {
    const taskuser* p = CurrentProcessRecord();
    return p != nullptr ? p->storeFailed != 0 : Store().failed;
}

int16_t FailureCode() {
    const taskuser* p = CurrentProcessRecord();
    return p != nullptr ? p->storeError : Store().lastError;
}

void SetFailure(bool failed, int16_t code) {
    if (taskuser* p = CurrentProcessRecord()) {
        p->storeFailed = failed ? 1 : 0;
        p->storeError = code;
        return;
    }
    Store().failed = failed;
    Store().lastError = code;
}

TableRuntimeEntry* Runtime(int16_t table) {
    auto hook = GetRecordTableHooks().runtimeEntry;
    return hook ? hook(table) : nullptr;
}

// --- the defaults

// The running process's transaction: the record state's view, else the
// process record's word that the transactions keep.
bool StoreInTransaction() { return InTransaction() || CurrentProcessInTransaction(); }

PendingRecordEntry* PendingEntries(const TableRuntimeEntry& t) {
    return reinterpret_cast<PendingRecordEntry*>(mac::HandleData(t.pending.entries));
}

int32_t FindPending(const TableRuntimeEntry& t, int32_t record) {
    if (t.pending.entries == 0) return -1;
    for (int32_t i = t.pending.count - 1; i >= 0; --i)
        if (PendingEntries(t)[i].recordNumber == record) return i;
    return -1;
}

bool DefaultAddPending(int16_t table, int32_t record, TableRuntimeEntry* entry) {
    TableRuntimeEntry* t = entry != nullptr ? entry : Runtime(table);
    if (t == nullptr) return false;
    if (t->pending.count >= t->pending.capacity) {
        const int32_t capacity = t->pending.capacity + kPendingRecordGrowth;
        const int32_t bytes = capacity * int32_t(sizeof(PendingRecordEntry));
        if (t->pending.entries == 0) {
            t->pending.entries = mac::NewHandle(bytes);
            if (t->pending.entries == 0) return false;
        } else {
            mac::SetHandleSize(t->pending.entries, bytes);
            if (mac::MemError() != mac::noErr) return false;
        }
        t->pending.capacity = capacity;
    }
    PendingEntries(*t)[t->pending.count++] = PendingRecordEntry{record, int16_t(GetCurrentProcessNumber())};
    return true;
}

bool DefaultIsPending(int16_t table, int32_t record) {
    const TableRuntimeEntry* t = Runtime(table);
    return t != nullptr && FindPending(*t, record) >= 0;
}

void DefaultRemovePending(int16_t table, int32_t record) {
    TableRuntimeEntry* t = Runtime(table);
    if (t == nullptr) return;
    const int32_t i = FindPending(*t, record);
    if (i < 0) return;
    PendingEntries(*t)[i] = PendingEntries(*t)[t->pending.count - 1];
    --t->pending.count;
}

// Through the hooks in place: a list kept above this folder answers for itself.
bool DefaultTakePending(int16_t table, int32_t record, TableRuntimeEntry*);

bool DefaultCheckUnique(int16_t, Handle, Handle, int32_t) { return true; }
bool DefaultReplaceKeys(int16_t, Handle, Handle, Handle, int32_t) { return true; }
bool DefaultImageKeys(int16_t, int32_t, std::span<const uint8_t>) { return true; }
int16_t DefaultCountIndexed(int16_t) { return 0; }
SaveIndexWork DefaultSaveIndexWork(int16_t, Handle) { return SaveIndexWork{}; }
int16_t DefaultTrigger(int16_t, int16_t) { return 0; }
int16_t DefaultGroup(int16_t) { return 0; }
bool DefaultLogEnabled() { return false; }
int64_t DefaultLogFree() { return kUnknownVolumeRoom; }
void DefaultWriteLog(int16_t, int16_t, int32_t, std::span<const uint8_t>, uint32_t) {}
int64_t DefaultSegmentFree(int32_t segment) {
    uint64_t bytes = 0;
    const auto hook = GetDataFileSpaceHooks().volumeFreeBytes;
    if (hook == nullptr || hook(segment, &bytes) != mac::noErr) return -1;
    return int64_t(std::min<uint64_t>(bytes, uint64_t(INT64_MAX)));
}
// A store sleeps while a flush runs, so that a long flush ends.
void DefaultWriteDelay() { WaitWhileFlushing(); }
bool DefaultDataFileBusy() { return false; }

RecordStoreHooks DefaultStoreHooks() {
    RecordStoreHooks h;
    h.checkUniqueValues = DefaultCheckUnique;
    h.replaceIndexKeys = DefaultReplaceKeys;
    h.indexError = [] { return int16_t(0); };
    h.addImageIndexKeys = DefaultImageKeys;
    h.countIndexedFields = DefaultCountIndexed;
    h.saveIndexWork = DefaultSaveIndexWork;
    h.saveTrigger = DefaultTrigger;
    h.saveGroup = DefaultGroup;
    h.createGroup = DefaultGroup;
    h.addPending = DefaultAddPending;
    h.isPending = DefaultIsPending;
    h.removePending = DefaultRemovePending;
    h.takePending = DefaultTakePending;
    h.logEnabled = DefaultLogEnabled;
    h.logVolumeFreeBytes = DefaultLogFree;
    h.writeLogEntry = DefaultWriteLog;
    h.segmentVolumeFreeBytes = DefaultSegmentFree;
    h.writeDelay = DefaultWriteDelay;
    h.dataFileBusy = DefaultDataFileBusy;
    return h;
}

const RecordStoreHooks& Hooks() {
    StoreState& s = Store();
    if (!s.hooksSet) {
        s.hooks = DefaultStoreHooks();
        s.hooksSet = true;
    }
    return s.hooks;
}

bool DefaultTakePending(int16_t table, int32_t record, TableRuntimeEntry*) {
    const RecordStoreHooks& hooks = Hooks();
    if (!hooks.isPending(table, record)) return false;
    hooks.removePending(table, record);
    return true;
}

// --- errors

void Report(int16_t kind, int16_t code, int16_t table, int32_t record) {
    SetFailure(true, code);
    RecordErrors().lastError = code;
    RecordErrors().failed = 1;
    if (auto report = GetRecordTableHooks().reportDatabaseError) report(kind, code, table, record);
}

void SetFailed(int16_t code) {
    SetFailure(true, code);
    RecordErrors().failed = 1;
}

void MarkTableModified() {
    if (auto mark = GetRecordTableHooks().setCacheModified) mark();
}

// The exclusive section, entered once no other process holds the database
// for itself.
class ExclusiveStore {
public:
    ExclusiveStore() {
        while (ProcessExclusiveOwner() != 0 && ProcessExclusiveOwner() != GetCurrentProcessNumber() &&
               !StoreInTransaction())
            Pause();
        EnterProcessExclusive();
    }
    // Leaving is a yield point; the scheduler's own fiber has no one to
    // yield to.
    ~ExclusiveStore() {
        if (GetCurrentProcessNumber() != 0) LeaveProcessExclusive();
    }
    ExclusiveStore(const ExclusiveStore&) = delete;
    ExclusiveStore& operator=(const ExclusiveStore&) = delete;

    static void Pause() {
        const uint16_t me = GetCurrentProcessNumber();
        if (me == 0) return;
        PutProcessToSleep(int16_t(me), kExclusiveWaitTicks);
        YieldAbsolute();
    }
};

// --- definitions

bool DefinitionHeader(Handle definitions, TableDefinition* out) {
    if (definitions == 0 || !IsValidCacheHandle(definitions) ||
        GetCacheHandleSize(definitions) < kTableDefinitionHeaderSize)
        return false;
    std::memcpy(out, CacheHandleData(definitions), sizeof *out);
    return true;
}

bool Definition(Handle definitions, int32_t field, FieldDefinition* out) {
    TableDefinition t;
    if (!DefinitionHeader(definitions, &t) || field < 1 || field > t.fieldCount ||
        FieldDefinitionOffset(field) + kFieldDefinitionRecordSize > GetCacheHandleSize(definitions))
        return false;
    std::memcpy(out, CacheHandleData(definitions) + FieldDefinitionOffset(field), sizeof *out);
    return true;
}

uint8_t DefinedType(const FieldDefinition& d) {
    return d.type == uint8_t(FieldType::olderPicture) ? uint8_t(FieldType::picture) : d.type;
}

constexpr bool ExternalType(uint8_t type) {
    return type == uint8_t(FieldType::text) || type == uint8_t(FieldType::picture) || type == uint8_t(FieldType::blob);
}

// The buffer's header where it lies, checked (the error words left as the
// size query leaves them); null when the buffer holds none. A step that
// reads or writes a word or two of it does so there.
// The buffer's block, where it holds a header (else empty).
std::span<uint8_t> HeaderBlockInPlace(Handle buffer) {
    if (buffer == 0) return {};
    const std::span<uint8_t> block = CheckedCacheBlock(buffer);
    if (block.data() == nullptr) return {};
    if (IsCacheZoneHandle(buffer)) SetLastToolboxError(uint16_t(mac::noErr));
    if (block.size() < size_t(kRecordHeaderSize)) return {};
    return block;
}

uint8_t* HeaderInPlace(Handle buffer) { return HeaderBlockInPlace(buffer).data(); }

bool LoadHeader(Handle buffer, RecordBufferHeader* h) {
    const uint8_t* at = HeaderInPlace(buffer);
    if (at == nullptr) return false;
    std::memcpy(h, at, sizeof *h);
    return true;
}

void StoreHeader(Handle buffer, const RecordBufferHeader& h) { std::memcpy(CacheHandleData(buffer), &h, sizeof h); }

// The header of the record a store writes, found once: the packing, the
// placeholder test and the clearing of the marks each look at it, and find
// it where it lay while no block has moved or changed size since (the error
// words left as HeaderInPlace leaves them).
class StoredHeader {
public:
    uint8_t* In(Handle buffer) { return BlockIn(buffer).data(); }
    // The whole block the header opens.
    std::span<uint8_t> BlockIn(Handle buffer) {
        if (fAt != nullptr && buffer == fBuffer && mac::BlockChanges() == fChanges) {
            if (fZone) SetLastToolboxError(uint16_t(mac::noErr));
            return {fAt, fSize};
        }
        fBuffer = buffer;
        const std::span<uint8_t> block = HeaderBlockInPlace(buffer);
        fAt = block.data();
        fSize = block.size();
        fChanges = mac::BlockChanges();
        fZone = IsCacheZoneHandle(buffer);
        return block;
    }

private:
    Handle fBuffer = 0;
    uint8_t* fAt = nullptr;
    size_t fSize = 0;
    uint64_t fChanges = 0;
    bool fZone = false;
};

// A header's change marks cleared, the last byte's two marks kept.
void ClearMarksAt(uint8_t* header) {
    uint8_t* changedA = header + offsetof(RecordBufferHeader, changedA);
    const uint8_t marks = changedA[63] & 0xC0;
    std::memset(changedA, 0, sizeof RecordBufferHeader::changedA);
    std::memset(header + offsetof(RecordBufferHeader, changedB), 0, sizeof RecordBufferHeader::changedB);
    changedA[63] = marks;
}

bool HeldEntry(const RecordBufferHeader& h, int32_t field, RecordFieldEntry* out) {
    if (h.entries == 0 || field < 1 || field > h.fieldCount ||
        field * int32_t(sizeof(RecordFieldEntry)) > GetCacheHandleSize(h.entries))
        return false;
    std::memcpy(out, CacheHandleData(h.entries) + (field - 1) * int32_t(sizeof *out), sizeof *out);
    return true;
}

Handle NextSubrecord(Handle sub) {
    RecordBufferHeader h;
    return LoadHeader(sub, &h) ? h.next : 0;
}

// --- packing

void Put16(std::vector<uint8_t>& out, size_t at, int16_t v) { std::memcpy(out.data() + at, &v, 2); }

// Whether a field, by its definition's words where they lie, names a one
// record the cascade of a save stores: an automatic relation of its own
// (a sub-table field has none).
bool RelatesAutomatically(const uint8_t* d) {
    if (d[offsetof(FieldDefinition, type)] == uint8_t(FieldType::subtable)) return false;
    auto word = [d](size_t at) {
        int16_t w;
        std::memcpy(&w, d + at, sizeof w);
        return w;
    };
    return word(offsetof(FieldDefinition, relatedTable)) != 0 && word(offsetof(FieldDefinition, relatedField)) != 0 &&
           word(offsetof(FieldDefinition, relationDepth)) == 0 &&
           (uint16_t(word(offsetof(FieldDefinition, attributes))) & kFieldRelationAutomatic) != 0;
}

// An image's header at at: its version, data size, field count and flags.
[[gnu::always_inline]] inline void WriteImageHeader(uint8_t* at, int32_t count, int32_t dataSize, bool hasOutside,
                                                    bool hasSub) {
    const int16_t words[3] = {1, int16_t(dataSize), int16_t(count)};
    std::memcpy(at, words, sizeof words);
    at[6] = hasOutside ? 1 : 0;
    at[7] = hasSub ? 1 : 0;
}

// An image's room made at the end of out, zeroed, its header written; where it starts.
// Inlined: every record stored starts its image here.
[[gnu::always_inline]] inline size_t StartImage(std::vector<uint8_t>& out, int32_t count, int32_t dataSize,
                                                bool hasOutside, bool hasSub) {
    const size_t start = out.size();
    // Grown as made (its bytes zero), not filled as an insertion of zeros: every record stored comes here.
    out.resize(start + size_t(kImageHeaderSize + kImageEntrySize * count + dataSize));
    WriteImageHeader(out.data() + start, count, dataSize, hasOutside, hasSub);
    return start;
}

int32_t FixedWidth(uint8_t type, const FieldValue& v) {
    if (type == uint8_t(FieldType::alpha)) return (1 + std::min<int32_t>(v.alpha[0], kMaxAlphaValueLength) + 1) & ~1;
    return EmptyFieldDataSize(type);
}

int32_t ValueBytes(Handle h) { return h != 0 && IsValidCacheHandle(h) ? GetCacheHandleSize(h) : 0; }

// The last packing failed on a record (or sub-record) that lost a value to
// a set short of memory.
bool& PackedValueLost() {
    static bool lost = false;
    return lost;
}

// A record of no sub-table and no value outside the record (as most are)
// packed from its values where they lie, none read out: the same image as
// the field-by-field packing below. False, nothing written, where a field
// is not read so; that packing then runs. The walk of the definitions
// also tells, in *related, whether a field may relate automatically: one
// that names a related table, as the cascade's walk looks at first.
// block: the buffer's, as the caller has just checked it. forStore: packed
// for a store, under its table's definitions, whose walk is kept for the
// next store (any other packing's definitions may be let go at once).
bool PackInPlace(Handle definitions, Handle buffer, std::span<const uint8_t> block, int16_t heldCount,
                 const TableDefinition& table, int32_t count, std::vector<uint8_t>& out, bool* related, bool forStore,
                 uint8_t* placed = nullptr, size_t* placedSize = nullptr) {
    constexpr int32_t kPlacedAtMost = kPlacedFieldsAtMost;
    // No data area of so few fields outgrows an image's: its size is not checked.
    static_assert(kPlacedAtMost * (1 + kMaxAlphaValueLength + 1) <= 32767);
    // A table that says it has values outside its records goes to the other
    // packing at once (the types below decide for one that does not say so).
    if (table.hasSubtables != 0 || table.hasOutsideData != 0 || count > kPlacedAtMost) return false;
    // The types first: a table with a text or a picture is passed to the
    // other packing before any block is looked at. The walk also learns the
    // room the widest values of the types take.
    const FieldDefinitionsView defs(definitions);
    if (defs.HeldFields() < count) return false;
    auto& kept = Store().placed;
    const uint32_t epoch = StructureEpoch();
    if (!forStore || kept.definitions != definitions || kept.epoch != epoch || kept.at != defs.Data() ||
        kept.count != count) {
        // Forgotten first: a walk that stops part way leaves no answer.
        kept.definitions = 0;
        // An alpha value's room is its length byte and characters, even.
        constexpr int32_t kWidestAlpha = (1 + kMaxAlphaValueLength + 1) & ~1;
        int32_t room = 0;
        uint16_t relatedTables = 0;
        const uint8_t* d = count > 0 ? defs.Data() + FieldDefinitionOffset(1) : nullptr;
        for (int32_t f = 0; f < count; ++f, d += kFieldDefinitionRecordSize) {
            const uint8_t stated = d[offsetof(FieldDefinition, type)];
            const uint8_t type = stated == uint8_t(FieldType::olderPicture) ? uint8_t(FieldType::picture) : stated;
            if (type == uint8_t(FieldType::subtable) || ExternalType(type)) return false;
            kept.types[size_t(f)] = type;
            room += type == uint8_t(FieldType::alpha) ? kWidestAlpha : EmptyFieldDataSize(type);
            uint16_t relatedTable;
            std::memcpy(&relatedTable, d + offsetof(FieldDefinition, relatedTable), sizeof relatedTable);
            relatedTables |= relatedTable;
        }
        kept.epoch = epoch;
        kept.definitions = forStore ? definitions : 0;
        kept.at = defs.Data();
        kept.count = count;
        kept.room = room;
        kept.relatedTables = relatedTables;
    }
    // Made with room for the widest values and cut to the values packed:
    // where the caller gives its room (as large as any image here), written
    // there whole, none of it cleared first; else grown in out, zeroed.
    const size_t start = placed != nullptr ? 0 : StartImage(out, count, kept.room, false, false);
    uint8_t* const image = placed != nullptr ? placed : out.data() + start;
    if (placed != nullptr) WriteImageHeader(image, count, kept.room, false, false);
    uint8_t* const entries = image + kImageHeaderSize;
    const int32_t held = std::clamp<int32_t>(heldCount, 0, count);
    const int32_t dataSize =
        RecordFieldReader::PackFirst(definitions, buffer, defs.Block(), block, kept.types.data(), held, count,
                                     entries, {entries + size_t(kImageEntrySize * count), size_t(kept.room)});
    // Cut by an erase: a shorter size needs no fill.
    if (dataSize < 0) {
        if (placed == nullptr) out.erase(out.begin() + std::ptrdiff_t(start), out.end());
        return false;
    }
    // The error word left as the field-by-field walk leaves it past the fields held.
    if (held < count) defs.At(count);
    const size_t size = size_t(kImageHeaderSize + kImageEntrySize * count + dataSize);
    if (placed != nullptr)
        *placedSize = size;
    else
        out.erase(out.begin() + std::ptrdiff_t(start + size), out.end());
    const int16_t packedSize = int16_t(dataSize);
    std::memcpy(image + 2, &packedSize, 2);
    if (related != nullptr) *related = kept.relatedTables != 0;
    return true;
}

// The most bytes a packing in place writes: a header, the entries and the
// widest values of as many fields as it takes.
constexpr size_t kPlacedImageAtMost =
    size_t(kImageHeaderSize + kPlacedFieldsAtMost * (kImageEntrySize + ((1 + kMaxAlphaValueLength + 1) & ~1)));

// What a store hands the packing of its record: the header it finds it by,
// the definitions' header it has just read (null: read here), where to
// tell whether a field names a related table, and where to tell that the
// record holds no sub-table: every field it holds packed where it lies.
struct StorePacking {
    StoredHeader* header = nullptr;
    const TableDefinition* table = nullptr;
    bool* related = nullptr;
    bool* flat = nullptr;
    // Room of kPlacedImageAtMost bytes the packing in place writes the image
    // into instead of out (null: out), its size then in *placedSize.
    uint8_t* placed = nullptr;
    size_t* placedSize = nullptr;
};

// *store.related (where asked, for the record itself) says when the packing
// found no field naming a related table: false then; left as it was otherwise.
bool PackOne(Handle definitions, Handle buffer, std::vector<uint8_t>& out, int32_t depth,
             const StorePacking& store = {}) {
    if (depth > kMaxSubrecordDepth) return false;
    // The header's words read where it lies; copied whole only for the
    // field-by-field packing (the packing in place moves no block).
    const std::span<const uint8_t> block =
        store.header == nullptr ? HeaderBlockInPlace(buffer) : store.header->BlockIn(buffer);
    const uint8_t* const at = block.data();
    if (at == nullptr) return false;
    if (at[offsetof(RecordBufferHeader, valueLost)] != 0) {
        PackedValueLost() = true;
        return false;
    }
    int16_t heldCount;
    std::memcpy(&heldCount, at + offsetof(RecordBufferHeader, fieldCount), sizeof heldCount);
    TableDefinition read{};
    const TableDefinition* const defined =
        store.table != nullptr ? store.table : (DefinitionHeader(definitions, &read) ? &read : nullptr);
    const int32_t count = std::clamp<int32_t>(defined ? defined->fieldCount : heldCount, 0, kMaxImageFields);
    if (defined && PackInPlace(definitions, buffer, block, heldCount, *defined, count, out, store.related,
                               store.header != nullptr, store.placed, store.placedSize)) {
        if (store.flat != nullptr) *store.flat = heldCount <= count;
        return true;
    }
    RecordBufferHeader h;
    std::memcpy(&h, at, sizeof h);
    const TableDefinition table = defined ? *defined : TableDefinition{};

    struct Field {
        uint8_t type = 0;
        FieldValue value;
        Handle sub = 0;
        Handle subDefinitions = 0;
        int32_t external = 0;
    };
    // A record's fields without a trip to the heap when they are few, as
    // in most tables: every record stored is packed here.
    constexpr int32_t kFieldsInPlace = 8;
    static_assert(std::is_trivially_destructible_v<Field>);
    alignas(Field) unsigned char inPlace[sizeof(Field) * kFieldsInPlace];
    std::vector<Field> onHeap;
    std::span<Field> fields;
    if (count <= kFieldsInPlace) {
        std::uninitialized_value_construct_n(reinterpret_cast<Field*>(inPlace), count);
        fields = {std::launder(reinterpret_cast<Field*>(inPlace)), size_t(count)};
    } else {
        onHeap.resize(size_t(count));
        fields = onHeap;
    }
    bool hasOutside = false, hasSub = defined && table.hasSubtables != 0;
    int32_t dataSize = 0;
    RecordFieldReader reader(defined ? definitions : kHeldTypes, buffer);
    FieldDefinitionsView defs(definitions);
    for (int32_t f = 1; f <= count; ++f) {
        Field& x = fields[size_t(f - 1)];
        FieldDefinition d{};
        RecordFieldEntry e{};
        if (defined && defs.Load(f, &d)) {
            x.type = DefinedType(d);
        } else if (HeldEntry(h, f, &e)) {
            x.type = e.type;
        }
        const bool held = f <= h.fieldCount;
        if (x.type == uint8_t(FieldType::subtable)) {
            hasSub = true;
            // A field that is a sub-table in the record only when the
            // definitions say so; otherwise an empty slot.
            if (held && HeldEntry(h, f, &e) && e.type == uint8_t(FieldType::subtable))
                x.sub = GetSubrecordList(definitions, buffer, f);
            if (defined) x.subDefinitions = SubtableDefinitionsOf(d);
        } else if (held && !reader.Read(f, &x.value)) {
            defs.Recheck();
        }
        if (ExternalType(x.type)) {
            x.external = x.value.handle != 0 ? ValueBytes(x.value.handle) : 0;
            if (x.value.handle != 0) hasOutside = true;
        }
        dataSize += FixedWidth(x.type, x.value);
    }
    if (dataSize > 32767) return false;
    const size_t start = StartImage(out, count, dataSize, hasOutside, hasSub);
    const size_t data = start + size_t(kImageHeaderSize + kImageEntrySize * count);
    int32_t offset = 0;
    for (int32_t f = 1; f <= count; ++f) {
        const Field& x = fields[size_t(f - 1)];
        const size_t entry = start + size_t(kImageHeaderSize + kImageEntrySize * (f - 1));
        out[entry] = x.type;
        out[entry + 1] = ExternalType(x.type) && x.value.handle != 0 ? 1 : 0;
        Put16(out, entry + 2, int16_t(offset));
        uint8_t* p = out.data() + data + size_t(offset);
        switch (FieldType(x.type)) {
            case FieldType::alpha: {
                const uint8_t n = uint8_t(std::min<int32_t>(x.value.alpha[0], kMaxAlphaValueLength));
                p[0] = n;
                std::memcpy(p + 1, x.value.alpha + 1, n);
                break;
            }
            case FieldType::real: DoubleToExtended80(&x.value.real, p); break;
            case FieldType::date: std::memcpy(p, &x.value.date, 6); break;
            case FieldType::boolean:
            case FieldType::integer: std::memcpy(p, &x.value.word, 2); break;
            case FieldType::longInteger:
            case FieldType::time: std::memcpy(p, &x.value.number, 4); break;
            case FieldType::number8: std::memcpy(p, &x.value.number8, 8); break;
            default: break;  // sub-table: 8 zero bytes; text, picture, blob: none
        }
        offset += FixedWidth(x.type, x.value);
    }
    if (hasSub) {
        for (const Field& x : fields) {
            if (x.type != uint8_t(FieldType::subtable)) continue;
            int32_t n = 0;
            for (Handle sub = x.sub; sub != 0 && n < kMaxRecordCacheWalk; sub = NextSubrecord(sub), ++n)
                if (!PackOne(x.subDefinitions, sub, out, depth + 1)) return false;
            const size_t end = out.size();
            out.resize(end + 2, 0);
        }
    }
    if (hasOutside) {
        for (const Field& x : fields) {
            if (!ExternalType(x.type) || x.value.handle == 0) continue;
            const size_t at = out.size();
            out.resize(at + 4 + size_t(x.external));
            const int32_t length = x.external;
            std::memcpy(out.data() + at, &length, 4);
            if (length > 0) std::memcpy(out.data() + at + 4, CacheHandleData(x.value.handle), size_t(length));
        }
    }
    return true;
}

// The size PackOne gives, without packing.
int32_t MeasureOne(Handle definitions, Handle buffer, int32_t depth) {
    RecordBufferHeader h;
    if (depth > kMaxSubrecordDepth || !LoadHeader(buffer, &h)) return 0;
    TableDefinition table{};
    const bool defined = DefinitionHeader(definitions, &table);
    const int32_t count = std::clamp<int32_t>(defined ? table.fieldCount : h.fieldCount, 0, kMaxImageFields);
    int32_t size = kImageHeaderSize + kImageEntrySize * count;
    RecordFieldReader reader(defined ? definitions : kHeldTypes, buffer);
    FieldDefinitionsView defs(definitions);
    for (int32_t f = 1; f <= count; ++f) {
        FieldDefinition d{};
        RecordFieldEntry e{};
        uint8_t type = 0;
        Handle subDefinitions = 0;
        if (defined && defs.Load(f, &d)) {
            type = DefinedType(d);
            subDefinitions = SubtableDefinitionsOf(d);
        } else if (HeldEntry(h, f, &e)) {
            type = e.type;
        }
        const bool held = f <= h.fieldCount;
        if (type == uint8_t(FieldType::subtable)) {
            size += EmptyFieldDataSize(type) + 2;
            if (held && HeldEntry(h, f, &e) && e.type == uint8_t(FieldType::subtable)) {
                int32_t n = 0;
                for (Handle sub = GetSubrecordList(definitions, buffer, f); sub != 0 && n < kMaxRecordCacheWalk;
                     sub = NextSubrecord(sub), ++n)
                    size += MeasureOne(defined ? subDefinitions : 0, sub, depth + 1);
                reader.Recheck();
                defs.Recheck();
            }
            continue;
        }
        FieldValue v;
        if (held && !reader.Read(f, &v)) defs.Recheck();
        size += FixedWidth(type, v);
        if (ExternalType(type) && v.handle != 0) size += 4 + ValueBytes(v.handle);
    }
    return size;
}

void ClearChangeMarks(Handle definitions, Handle buffer, int32_t depth, StoredHeader* header = nullptr,
                      bool flat = false);

// The sub-records' marks cleared, of the fields the entries name sub-tables
// (looked at once, as HeldEntry's size query would at each field, and again
// after a sub-table's records, which may move blocks; only a sub-table's
// entry needs more than its type byte).
[[gnu::noinline]] void ClearSubrecordMarks(Handle definitions, Handle buffer, int32_t depth, Handle entryTable,
                                           int16_t fieldCount) {
    constexpr int32_t kEntry = int32_t(sizeof(RecordFieldEntry));
    mac::HandleBytes entries = SizedCacheBlock(entryTable);
    int32_t held = std::min<int32_t>(fieldCount, entries.size / kEntry);
    for (int32_t f = 1; f <= held; ++f) {
        if (entries.data[(f - 1) * kEntry + offsetof(RecordFieldEntry, type)] != uint8_t(FieldType::subtable))
            continue;
        FieldDefinition d{};
        const Handle sub = Definition(definitions, f, &d) ? SubtableDefinitionsOf(d) : 0;
        int32_t n = 0;
        for (Handle r = GetSubrecordList(definitions, buffer, f); r != 0 && n < kMaxRecordCacheWalk;
             r = NextSubrecord(r), ++n)
            ClearChangeMarks(sub, r, depth + 1);
        if (f < fieldCount) {
            entries = SizedCacheBlock(entryTable);
            held = std::min<int32_t>(fieldCount, entries.size / kEntry);
        }
    }
}

// Clears the change marks of a stored record and its sub-records, and drops
// its image of the values before the changes: the next change makes a new
// one from the values now stored. A record its packing found flat has no
// sub-records to walk to.
void ClearChangeMarks(Handle definitions, Handle buffer, int32_t depth, StoredHeader* header, bool flat) {
    if (depth > kMaxSubrecordDepth) return;
    uint8_t* at = header != nullptr ? header->In(buffer) : HeaderInPlace(buffer);
    if (at == nullptr) return;
    int32_t previous;
    std::memcpy(&previous, at + offsetof(RecordBufferHeader, previous), sizeof previous);
    Handle entries;
    int16_t fieldCount;
    if (previous != 0 && previous != kEmptyPreviousMark) [[unlikely]] {
        // A previous state to free: the header as it was read goes back.
        RecordBufferHeader h;
        std::memcpy(&h, at, sizeof h);
        DropPreviousRecordState(definitions, h);
        ClearMarksAt(reinterpret_cast<uint8_t*>(&h));
        StoreHeader(buffer, h);
        entries = h.entries;
        fieldCount = h.fieldCount;
    } else {
        // Every record stored clears its marks: in place, where dropping the
        // previous state is only clearing its mark.
        if (previous != 0) std::memset(at + offsetof(RecordBufferHeader, previous), 0, sizeof previous);
        ClearMarksAt(at);
        std::memcpy(&entries, at + offsetof(RecordBufferHeader, entries), sizeof entries);
        std::memcpy(&fieldCount, at + offsetof(RecordBufferHeader, fieldCount), sizeof fieldCount);
    }
    if (entries == 0 || fieldCount < 1) return;
    // A flat record's entries are looked at only as the walk's first size query leaves the error words.
    if (flat) {
        (void)SizedCacheBlock(entries);
        return;
    }
    ClearSubrecordMarks(definitions, buffer, depth, entries, fieldCount);
}

// Both marks of a field, set where the header lies (twice a field of every
// record stored).
void SetFieldMark(Handle buffer, int32_t f, bool on) {
    if (buffer == 0) return;
    const std::span<uint8_t> block = CheckedCacheBlock(buffer);
    if (block.data() == nullptr) return;
    if (IsCacheZoneHandle(buffer)) SetLastToolboxError(uint16_t(mac::noErr));  // as the size query leaves it
    if (block.size() < size_t(kRecordHeaderSize) || f < 1 || f > kMaxImageFields) return;
    SetBitValue(block.data() + offsetof(RecordBufferHeader, changedA), f, on);
    SetBitValue(block.data() + offsetof(RecordBufferHeader, changedB), f, on);
}

// The marks a walk of one record gives its fields, held until the walk ends
// and then written where the header lies in one look: what SetFieldMark
// would leave, field by field.
class HeldFieldMarks {
public:
    explicit HeldFieldMarks(Handle buffer) : fBuffer(buffer) {}
    void Set(int32_t f, bool on) {
        fAny = true;
        if (f < 1 || f > kMaxImageFields) return;
        SetBit(fTouched, f);
        SetBitValue(fOn, f, on);
    }
    void Write() {
        if (!fAny || fBuffer == 0) return;
        fAny = false;
        const std::span<uint8_t> block = CheckedCacheBlock(fBuffer);
        if (block.data() == nullptr) return;
        if (IsCacheZoneHandle(fBuffer)) SetLastToolboxError(uint16_t(mac::noErr));  // as the size query leaves it
        if (block.size() < size_t(kRecordHeaderSize)) return;
        for (const size_t at : {offsetof(RecordBufferHeader, changedA), offsetof(RecordBufferHeader, changedB)}) {
            uint8_t* marks = block.data() + at;
            for (size_t i = 0; i < sizeof fOn; ++i) marks[i] = uint8_t((marks[i] & ~fTouched[i]) | fOn[i]);
        }
        std::memset(fTouched, 0, sizeof fTouched);
        std::memset(fOn, 0, sizeof fOn);
    }

private:
    static_assert(sizeof(RecordBufferHeader::changedA) == 64 && (kMaxImageFields + 7) / 8 <= 64);
    Handle fBuffer;
    bool fAny = false;
    uint8_t fTouched[64] = {};
    uint8_t fOn[64] = {};
};

bool SameValue(uint8_t type, const FieldValue& a, const FieldValue& b) {
    switch (FieldType(type)) {
        case FieldType::alpha:
            return a.alpha[0] == b.alpha[0] && std::memcmp(a.alpha + 1, b.alpha + 1, a.alpha[0]) == 0;
        case FieldType::real: return a.real == b.real;
        case FieldType::date: return std::memcmp(&a.date, &b.date, sizeof a.date) == 0;
        case FieldType::boolean:
        case FieldType::integer: return a.word == b.word;
        case FieldType::longInteger:
        case FieldType::time: return a.number == b.number;
        case FieldType::number8: return a.number8 == b.number8;
        default: return false;
    }
}

void MarkChanged(Handle definitions, Handle buffer, Handle previous, int32_t depth) {
    RecordBufferHeader h;
    TableDefinition t;
    if (depth > kMaxSubrecordDepth || !LoadHeader(buffer, &h) || !DefinitionHeader(definitions, &t)) return;
    RecordFieldReader nowReader(definitions, buffer);
    RecordFieldReader beforeReader(definitions, previous);
    FieldDefinitionsView defs(definitions);
    // Every field of every record changed is marked in both: each field's
    // bits are its own, so they are written once, at the walk's end.
    HeldFieldMarks bufferMarks(buffer), previousMarks(previous);
    for (int32_t f = 1; f <= t.fieldCount; ++f) {
        FieldDefinition d;
        if (!defs.Load(f, &d)) continue;
        const uint8_t type = DefinedType(d);
        if (type == uint8_t(FieldType::subtable)) {
            Handle a = GetSubrecordList(definitions, buffer, f);
            Handle b = previous ? GetSubrecordList(definitions, previous, f) : 0;
            for (int32_t n = 0; (a != 0 || b != 0) && n < kMaxRecordCacheWalk; ++n) {
                if (a != 0 && b != 0) {
                    MarkChanged(SubtableDefinitionsOf(d), a, b, depth + 1);
                } else {
                    SetFieldMark(buffer, f, true);
                }
                a = NextSubrecord(a);
                b = NextSubrecord(b);
            }
            nowReader.Recheck();
            beforeReader.Recheck();
            defs.Recheck();
            continue;
        }
        if (previous == 0 || f > h.fieldCount) {
            bufferMarks.Set(f, true);
            continue;
        }
        if (ExternalType(type)) {
            bufferMarks.Set(f, true);
            previousMarks.Set(f, true);
            continue;
        }
        // Values as they lie compare without being read out.
        if (const std::optional<bool> same = nowReader.SameValueAs(beforeReader, f)) {
            bufferMarks.Set(f, !*same);
            previousMarks.Set(f, !*same);
            continue;
        }
        FieldValue now, before;
        // A read that made a block may have moved the others.
        if (!nowReader.Read(f, &now)) {
            beforeReader.Recheck();
            defs.Recheck();
        }
        if (!beforeReader.Read(f, &before)) {
            nowReader.Recheck();
            defs.Recheck();
        }
        const bool differs = !SameValue(type, now, before);
        bufferMarks.Set(f, differs);
        previousMarks.Set(f, differs);
    }
    bufferMarks.Write();
    previousMarks.Write();
}

// --- the data file

int32_t BlockSpan(int32_t bytes) { return RoundToAllocationUnit(bytes); }

// The data file's space hook (the allocator of the open data file).
int32_t AllocateBlock(int32_t bytes) {
    uint32_t address = 0;
    const auto allocate = GetDataFileHooks().allocateSpace;
    if (allocate == nullptr || !allocate(bytes, &address) || int32_t(address) == -1) return -1;
    return int32_t(address);
}

bool HasRoomWithIndexedFields(int32_t size, int32_t indexedFields);

// What the index side answered a store about its table's index work, and
// when. Every store counts the indexed fields for its room test before it
// checks unique values and replaces keys: one walk of the definitions
// answers all three. Only another process can add an index or change the
// definitions between those steps, so the answer holds while none has run
// since; else it is asked again where it is used.
class IndexWorkAnswer {
public:
    // The count for the room test: the answer, where it is known and the
    // definitions are still the table's (else -1: the count hook's); a
    // caller that knows they are (no trigger and no other process has run
    // since it took them) says so, and they are not looked up again.
    int32_t RoomCount(int16_t table, Handle definitions, bool stillTheTables = false) {
        if (!stillTheTables && StateTableDefinitions(table) != definitions) return -1;
        Ask(table, definitions);
        return fWork.indexedFields;
    }
    // Whether the unique check, or the keys' replacement, has anything to
    // do; where it has not, the error words are left as its walk leaves them.
    bool HasUniqueWork(int16_t table, Handle definitions) {
        if (!fAsked || fSlices != KernelSlicesOpened()) Ask(table, definitions);
        return fWork.indexedFields != 0 && fWork.uniqueFields ? true : AsTheWalkLeavesIt(definitions);
    }
    bool HasKeyWork(int16_t table, Handle definitions) {
        if (!fAsked || fSlices != KernelSlicesOpened()) Ask(table, definitions);
        return fWork.indexedFields != 0 ? true : AsTheWalkLeavesIt(definitions);
    }

private:
    void Ask(int16_t table, Handle definitions) {
        fWork = Hooks().saveIndexWork(table, definitions);
        fSlices = KernelSlicesOpened();
        fAsked = true;
    }
    static bool AsTheWalkLeavesIt(Handle definitions) {
        // The size query only clears its error word: one clear already (as
        // the unique check's question leaves it for the keys') needs none.
        const bool zone = IsCacheZoneHandle(definitions);
        if ((zone ? LastToolboxError() : uint16_t(mac::MemError())) == mac::noErr) return false;
        if (definitions != 0 && IsValidCacheHandle(definitions)) GetCacheHandleSize(definitions);
        return false;
    }
    SaveIndexWork fWork;
    uint64_t fSlices = 0;
    bool fAsked = false;
};

// Space for a block of the image that passes the room test: first in any
// segment, then (after the report) once more directly in the segments. The
// table's indexed fields are counted unless the caller knows their number.
int32_t AllocateRecordBlock(int16_t table, int32_t record, int32_t size, int32_t indexedFields = -1) {
    const int32_t block = size + kRecordBlockHeaderSize;
    if (indexedFields < 0) indexedFields = Hooks().countIndexedFields(table);
    int32_t address = AllocateBlock(block);
    if (address != -1 && HasRoomWithIndexedFields(-size, indexedFields)) return address;
    if (address != -1) FreeDataFileSpace(address, block);
    Report(kStoreReportKind, kNoRoomCode, table, record);
    address = AllocateInSegments(block, 0, kAnySegment);
    if (address != -1 && HasRoomWithIndexedFields(-size, indexedFields)) {
        SetFailure(false, 0);
        RecordErrors().failed = 0;
        return address;
    }
    if (address != -1) FreeDataFileSpace(address, block);
    SetFailed(kNoRoomCode);
    return -1;
}

// The cached form of an image: flags, use count, the data address, then
// the image. Inline: every image a store writes is copied here.
[[gnu::always_inline]] inline Handle CachedImageOf(std::span<const uint8_t> image, int32_t address, uint8_t flags) {
    const Handle block = NewCacheHandle(kRecordImagePrefix + int32_t(image.size()), kCacheKindRecordImage);
    if (block == 0) return 0;
    uint8_t* p = CacheHandleData(block);
    p[0] = flags;
    p[1] = 0;
    std::memcpy(p + 2, &address, 4);
    if (!image.empty()) std::memcpy(p + kRecordImagePrefix, image.data(), image.size());
    return block;
}

void ClearBeingWritten(int16_t table, int32_t record) {
    const Handle cached = FindCachedRecord(record, table);
    if (cached != 0) CacheHandleData(cached)[0] &= uint8_t(~kCachedImageBeingWritten);
}

// ClearBeingWritten for the image the store itself cached, without finding
// it again: while it is marked, every other add or removal of the slot
// waits on it, and the purge leaves a modified image, so the slot still
// holds that block.
void ClearBeingWrittenOf(int16_t table, int32_t record, Handle cached) {
    assert(FindCachedRecord(record, table) == cached);
    (void)table;
    (void)record;
    CacheHandleData(cached)[0] &= uint8_t(~kCachedImageBeingWritten);
}

// Whether no journal holds the running store's change. Every store begins
// journaled (the main fiber's inside a process's on its own), but a
// process's store that yields part way may be run by the main fiber from
// inside its own change, which has set the process's aside: the rest of it
// goes unjournaled, and its failure undoes here what it can of what a
// journal would put back.
bool StoreUnjournaled() { return !ChangeJournalActive(); }

// The image such a store cached goes at once: left marked as being
// written, a process's later add or removal of the slot would wait on it
// for ever, and the flush would never write it. The image the slot held
// before, which a journal would put back, the cache has freed: the record
// is read from the file again.
void DropUnjournaledImage(int16_t table, int32_t record) {
    if (!StoreUnjournaled()) return;
    ClearBeingWritten(table, record);
    RemoveCachedRecord(record, table);
}

// The record as stored, unpacked (0 for none or on failure).
Handle StoredRecordOf(Handle definitions, int16_t table, int32_t record) {
    int32_t size = 0;
    bool notKept = false;
    const Handle image = FetchRecordImage(definitions, record, table, &size, &notKept);
    if (image == 0) return 0;
    const RecordImageCursor saved = CurrentRecordImage();
    SetCurrentRecordImage(image, kRecordImagePrefix + size);
    Handle out = 0;
    UnpackRecordImage(definitions, &out, record, table);
    CurrentRecordImage() = saved;
    if (notKept) DisposeRecordBlock(image);
    return out;
}

// When the stored image cannot be read: the values the record had before
// its changes (its previous state), else its values as they stand, so that
// the old keys are still the ones removed.
Handle ValuesBeforeChanges(Handle definitions, Handle buffer) {
    RecordBufferHeader h;
    if (!LoadHeader(buffer, &h)) return 0;
    const Handle previous = PreviousRecordState(definitions, buffer);
    Handle copy = 0;
    CopyRecordBuffer(definitions, previous != 0 ? previous : buffer, &copy, true, false);
    return copy;
}

// A new record's number reserved at the end of the table and at the head
// of its chain of free numbers (as taking it left it) is given back: the
// table ends before it again.
void GiveBackLastRecordNumber(int16_t table, int32_t record) {
    if (record < 0 || TableFreeHead(table) != record || record != TableSlotCount(table) - 1) return;
    int32_t size = 0;
    const int32_t link = GetRecordAddress(record, table, &size);
    if (RecordTableIOError() || link >= 0) return;
    SetTableFreeHead(table, -link - 1);
    SetTableSlotCount(table, record);
    if (TableRuntimeEntry* r = Runtime(table)) r->cachedRecordCount = -1;
}

// A store inside a transaction that failed part way leaves its private
// image or keys half made: the transaction cannot be validated.
void TransactionStoreFailed() {
    if (auto failed = Hooks().transactionStoreFailed) failed();
}

// A record that could not be packed is refused: damaged, or short of a
// value a set lost for want of memory, which also refuses the transaction
// it belongs to.
void RefuseUnpacked(int16_t table, int32_t record) {
    if (!PackedValueLost()) return Report(kStoreReportKind, kDamagedRecord, table, record);
    Report(kStoreReportKind, mac::memFullErr, table, record);
    if (StoreInTransaction()) TransactionStoreFailed();
}

// Packs the current record, checks its unique values, and hands its image
// to the record cache at address with its keys (to the transaction's
// images inside one, as the caller found it); false on a failure, which
// is reported. The image's cache block goes to *cachedOut, when asked. A
// table the index side has no work in is neither checked nor keyed.
// entries: the table's entries as a step before found them (or null).
bool PackAndWriteRecord(int16_t table, Handle definitions, TableSelectionEntry& e, int32_t record, int32_t address,
                        Handle stored, std::span<const uint8_t> image, int16_t logKind, IndexWorkAnswer& indexWork,
                        StoredHeader& found, bool inTransaction, Handle* cachedOut = nullptr,
                        const FoundTableEntries* entries = nullptr) {
    const uint8_t* header = found.In(e.recordBuffer);
    int32_t previous = 0;
    if (header != nullptr) std::memcpy(&previous, header + offsetof(RecordBufferHeader, previous), sizeof previous);
    if (header == nullptr || previous == kPlaceholderMarkA) return false;
    const RecordStoreHooks& hooks = Hooks();
    if (indexWork.HasUniqueWork(table, definitions) &&
        !hooks.checkUniqueValues(table, definitions, e.recordBuffer, record)) {
        if (!Failed()) SetFailed(kDuplicateValueCode);
        return false;
    }
    const uint8_t flags = inTransaction ? 0 : uint8_t(kCachedImageModified | kCachedImageBeingWritten);
    const Handle cached = CachedImageOf(image, inTransaction ? 0 : address, flags);
    if (cached == 0) {
        Report(kStoreReportKind, mac::memFullErr, table, record);
        return false;
    }
    TableRuntimeEntry* const runtime = entries != nullptr && entries->StillThere() ? entries->runtime : nullptr;
    const bool kept =
        inTransaction ? SetTransactionRecord(record, table, cached) : AddCachedRecord(record, table, cached, runtime);
    if (!kept) {
        DisposeCacheHandle(cached);
        Report(kStoreReportKind, mac::memFullErr, table, record);
        return false;
    }
    // Keys half replaced make the store fail: the caller puts back what it
    // changed (a transaction's store marks the transaction bad). The cache
    // may have let another process run, which may have added an index.
    if (indexWork.HasKeyWork(table, definitions) &&
        !hooks.replaceIndexKeys(table, definitions, e.recordBuffer, stored, record)) {
        const int16_t cause = hooks.indexError();
        if (!Failed()) SetFailed(cause != 0 ? cause : kIndexPageDamagedErr);
        if (!inTransaction) DropUnjournaledImage(table, record);
        return false;
    }
    if (auto* p = CurrentProcessRecord(); p != nullptr && p->transactionId != -1) RenewStructureStamp();
    if (hooks.logEnabled()) hooks.writeLogEntry(logKind, table, record, image, inTransaction ? 0 : uint32_t(address));
    MarkTableModified();
    if (cachedOut != nullptr) *cachedOut = cached;
    return true;
}

// A store under way forgets what an earlier one found; one that stored
// notes what its packing found (related: a field names a related table, or
// nothing was walked).
void ForgetRelationsFound() { Store().unrelated = {}; }
void NoteRelationsFound(int16_t table, Handle definitions, bool related) {
    if (related) return ForgetRelationsFound();
    Store().unrelated = {table, definitions, KernelSlicesOpened()};
}

// Whether the store of table just made found no field naming a related
// table under these definitions, no other process having run since (only
// another could change them): the cascade then has nothing to save. The
// answer is taken once.
bool StoredWithoutRelations(int16_t table, Handle definitions) {
    auto& found = Store().unrelated;
    const bool none = definitions != 0 && found.definitions == definitions && found.table == table &&
                      found.slices == KernelSlicesOpened();
    found = {};
    return none;
}

void AfterStored(Handle definitions, TableSelectionEntry& e, int32_t size, int32_t address, StoredHeader& header,
                 bool flat) {
    ClearChangeMarks(definitions, e.recordBuffer, 0, &header, flat);
    e.modified = 0;
    e.loaded = 1;
    e.storedSize = size;
    e.storedAddress = address;
    ++e.recordChanges;
}

bool UserInGroup(int16_t group) { return group == 0 || SecurityIsCurrentUserInGroup(group); }

// The definitions' header a store reads for its trigger, kept for its
// packing where no trigger ran in between (one that ran may have changed
// what the packing reads).
struct HeldDefinitionHeader {
    TableDefinition table{};
    bool held = false;
};

int16_t TriggerCode(int16_t table, Handle definitions, int16_t event, HeldDefinitionHeader& read) {
    TableDefinition& t = read.table;
    if (!DefinitionHeader(definitions, &t)) return 0;
    const uint8_t wanted = event == kSaveNewEvent ? t.triggerOnSaveNew : t.triggerOnSaveExisting;
    read.held = wanted == 0;
    if (wanted == 0) return 0;
    return Hooks().saveTrigger(table, event);
}

void AddVisited(uint8_t visited[32], int16_t table) {
    if (table >= 0 && table < 256) visited[31 - table / 8] |= uint8_t(1u << (table % 8));
}
bool Visited(const uint8_t visited[32], int16_t table) {
    return table >= 0 && table < 256 && (visited[31 - table / 8] & (1u << (table % 8))) != 0;
}

void SaveRelatedOneRecords(Handle definitions, uint8_t visited[32], int32_t depth);

// The one records of the table's automatic relations saved after its
// store; where the store found none, nothing is walked and the error word
// is left as the walk's look at the definitions leaves it.
void SaveRelatedAfterStore(int16_t table, uint8_t visited[32], int32_t depth) {
    const Handle definitions = StateTableDefinitions(table);
    if (!StoredWithoutRelations(table, definitions) || depth > kMaxTables)
        return SaveRelatedOneRecords(definitions, visited, depth);
    if (IsCacheZoneHandle(definitions)) {
        SetLastToolboxError(uint16_t(mac::noErr));
    } else {
        mac::GetHandleSize(definitions);
    }
}

void SaveOneRecordCascade(uint8_t visited[32], int16_t table, int32_t depth) {
    AddVisited(visited, table);
    TableSelectionEntry* e = ExistingTableEntry(table);
    if (e == nullptr || !e->loaded || !e->modified) return;
    if (e->currentRecord == kNewRecord) {
        if (!UserInGroup(Hooks().createGroup(table))) {
            Report(kCreateGroupReportKind, kNoTableAccessCode, table, e->currentRecord);
            return;
        }
        StoreNewRecord(table, -1);
    } else {
        if (!UserInGroup(Hooks().saveGroup(table))) {
            Report(kSaveGroupReportKind, kNoTableAccessCode, table, e->currentRecord);
            return;
        }
        StoreModifiedRecord(table);
    }
    if (!Failed()) SaveRelatedAfterStore(table, visited, depth + 1);
}

void SaveRelatedOneRecords(Handle definitions, uint8_t visited[32], int32_t depth) {
    if (depth > kMaxTables) return;
    // The block checked once, and the fields it holds counted once: every
    // record saved walks its fields here, most of them with no relation.
    // The view checks it as a copy of its header would; a toolbox handle's
    // memory error is left as that copy's size query left it.
    FieldDefinitionsView defs(definitions);
    if (definitions != 0 && !IsCacheZoneHandle(definitions) &&
        (defs.Data() != nullptr || mac::IsValidHandle(definitions)))
        mac::GetHandleSize(definitions);
    int32_t held = defs.HeldFields();
    if (held < 1) return;
    int16_t fieldCount;
    std::memcpy(&fieldCount, defs.Data() + offsetof(TableDefinition, fieldCount), sizeof fieldCount);
    for (int32_t f = 1; f <= held; ++f) {
        // The words a relation needs, read where they lie.
        const uint8_t* d = defs.Data() + FieldDefinitionOffset(f);
        if (!RelatesAutomatically(d)) continue;
        int16_t relatedTable;
        std::memcpy(&relatedTable, d + offsetof(FieldDefinition, relatedTable), sizeof relatedTable);
        if (Visited(visited, relatedTable)) continue;
        SaveOneRecordCascade(visited, relatedTable, depth);
        // The cascade's store makes blocks, which may move this one.
        defs.Recheck();
        // Counted again only when a field follows, as its look-up would.
        if (f < held) held = std::min<int32_t>(fieldCount, defs.HeldFields());
    }
}

}  // namespace

void SetRecordStoreHooks(const RecordStoreHooks& hooks) {
    Hooks();
    RecordStoreHooks& h = Store().hooks;
    auto take = [](auto& mine, auto theirs) {
        if (theirs) mine = theirs;
    };
    take(h.checkUniqueValues, hooks.checkUniqueValues);
    take(h.replaceIndexKeys, hooks.replaceIndexKeys);
    take(h.indexError, hooks.indexError);
    take(h.addImageIndexKeys, hooks.addImageIndexKeys);
    take(h.countIndexedFields, hooks.countIndexedFields);
    take(h.saveIndexWork, hooks.saveIndexWork);
    take(h.saveTrigger, hooks.saveTrigger);
    take(h.saveGroup, hooks.saveGroup);
    take(h.createGroup, hooks.createGroup);
    take(h.addPending, hooks.addPending);
    take(h.isPending, hooks.isPending);
    take(h.removePending, hooks.removePending);
    take(h.takePending, hooks.takePending);
    take(h.logEnabled, hooks.logEnabled);
    take(h.logVolumeFreeBytes, hooks.logVolumeFreeBytes);
    take(h.writeLogEntry, hooks.writeLogEntry);
    take(h.segmentVolumeFreeBytes, hooks.segmentVolumeFreeBytes);
    take(h.writeDelay, hooks.writeDelay);
    take(h.dataFileBusy, hooks.dataFileBusy);
    take(h.transactionStoreFailed, hooks.transactionStoreFailed);
}

const RecordStoreHooks& GetRecordStoreHooks() { return Hooks(); }
const RecordStoreHooks& DefaultRecordStoreHooks() {
    static const RecordStoreHooks defaults = DefaultStoreHooks();
    return defaults;
}

bool StoreFailed() { return Failed(); }
int16_t LastStoreError() { return FailureCode(); }
void ClearStoreError() {
    SetFailure(false, 0);
}

// --- numbers

int32_t TakeDeletedRecordNumber(int16_t table, int32_t wanted) {
    const int32_t head = TableFreeHead(table);
    if (head < 0 || head >= kEmptyFreeChain) return -1;
    const RecordStoreHooks& hooks = Hooks();
    int32_t previous = -1;
    int32_t number = head;
    for (int32_t walked = 0; number >= 0 && number < kEmptyFreeChain && walked < kMaxChainWalk; ++walked) {
        int32_t size = 0;
        const int32_t link = GetRecordAddress(number, table, &size);
        if (RecordTableIOError() || link >= 0) return -1;  // not a chain slot: damage, take nothing
        const bool fits = wanted < 0 || number == wanted;
        if (fits && !hooks.isPending(table, number)) {
            if (previous < 0) {
                SetTableFreeHead(table, -link - 1);
            } else {
                SetRecordAddress(previous, table, link, 0);
            }
            if (TableRuntimeEntry* r = Runtime(table)) r->cachedRecordCount = -1;
            return number;
        }
        if (wanted >= 0 && number == wanted) return -1;
        previous = number;
        number = -link - 1;
    }
    return -1;
}

std::vector<int32_t> ReservedRecordNumbers(int16_t table) {
    std::vector<int32_t> numbers;
    const TableRuntimeEntry* t = Runtime(table);
    if (t == nullptr || t->pending.entries == 0) return numbers;
    const int32_t held = mac::GetHandleSize(t->pending.entries) / int32_t(sizeof(PendingRecordEntry));
    // Entries of 6 bytes: the numbers are read byte-wise, as they lie.
    const uint8_t* bytes = mac::HandleData(t->pending.entries);
    const int32_t count = t->pending.count;
    for (int32_t i = 0; i < count && i < held; ++i) {
        int32_t number = 0;
        std::memcpy(&number, bytes + size_t(i) * sizeof(PendingRecordEntry), sizeof number);
        numbers.push_back(number);
    }
    return numbers;
}

namespace {

// A reserved number off the free chain, wherever it lies in it.
void WalkOffFreeChain(int16_t table, int32_t record) {
    int32_t previous = -1;
    int32_t number = TableFreeHead(table);
    for (int32_t walked = 0; number >= 0 && number < kEmptyFreeChain && walked < kMaxChainWalk; ++walked) {
        int32_t size = 0;
        const int32_t link = GetRecordAddress(number, table, &size);
        if (RecordTableIOError() || link >= 0) return;
        if (number == record) {
            if (previous < 0) {
                SetTableFreeHead(table, -link - 1);
            } else {
                SetRecordAddress(previous, table, link, 0);
            }
            return;
        }
        previous = number;
        number = -link - 1;
    }
}

// The reserved number off the chain and its slot given the stored block;
// where the number heads the chain and its slot lies in memory, both at once
// and the record counted too (true: the caller counts it otherwise).
// *taken: whether the number was pending, and so taken off the list.
// found: the table's entries as the number's reservation found them, used
// where they are still there.
bool StoreAtReservedNumber(int16_t table, int32_t record, int32_t address, int32_t size, bool* taken = nullptr,
                           const FoundTableEntries* found = nullptr) {
    const RecordStoreHooks& hooks = Hooks();
    const bool inHand = found != nullptr && found->StillThere();
    // Nothing between the take and the slot's write can move the runtime
    // entries: one look-up serves both.
    TableRuntimeEntry* const runtime = inHand ? found->runtime : Runtime(table);
    assert(runtime == Runtime(table));
    const bool pending = hooks.takePending(table, record, runtime);
    if (taken != nullptr) *taken = pending;
    if (pending) {
        if (record < kTransactionRecordBase) {
            uint8_t* const tableEntry = inHand ? found->directoryEntry : nullptr;
            if (runtime != nullptr &&
                UnlinkFreeHeadAndSet(table, record, address, size, runtime, tableEntry, inHand ? found : nullptr))
                return true;
            if (!UnlinkFreeHead(table, record)) WalkOffFreeChain(table, record);
        }
    }
    SetRecordAddress(record, table, address, size);
    return false;
}

// The stored record in the table's cached count, where one is kept.
void CountStoredRecord(int16_t table) {
    if (TableRuntimeEntry* r = Runtime(table); r != nullptr && r->cachedRecordCount >= 0) ++r->cachedRecordCount;
}

}  // namespace

void UnlinkReservedRecordNumber(int16_t table, int32_t record) {
    if (!Hooks().takePending(table, record, nullptr)) return;
    if (record >= kTransactionRecordBase || UnlinkFreeHead(table, record)) return;
    WalkOffFreeChain(table, record);
}

namespace {

// AllocateRecordNumber; *found: the table's entries where a slot was added
// at the chain's head (otherwise left as it was).
int32_t ReserveRecordNumber(int16_t table, int32_t wanted, FoundTableEntries* found) {
    if (!UserInGroup(Hooks().createGroup(table))) {
        Report(kCreateGroupReportKind, kNoTableAccessCode, table, kNewRecord);
        return kNewRecord;
    }
    ExclusiveStore section;
    const RecordStoreHooks& hooks = Hooks();
    int16_t code = 0;
    int32_t number = kNewRecord;
    if (StoreInTransaction()) {
        TableSelectionEntry* e = TableEntryOf(table);
        if (e != nullptr && TableSlotCount(table) + e->transactionRecordCount < kRecordNumberLimit) {
            number = kTransactionRecordBase + e->transactionRecordCount++;
            if (!hooks.addPending(table, number, nullptr)) code = mac::memFullErr;
        } else {
            code = kTableFullCode;
        }
    } else if (FoundTableEntries own, &added = found != nullptr ? *found : own;
               (number = AddSlotAtFreeHead(table, kRecordNumberLimit, &added)) >= 0) {
        // The common case, a slot added and reserved at once: the steps below
        // in another order, which nothing between them looks at. A new range
        // of lock slots allocates, which may move the runtime entries.
        TableRuntimeEntry* runtime = added.runtime;
        if ((number + 1) % kRecordsPerLockPage == 1) {
            FitRecordLockDirectory(table);
            runtime = nullptr;
            added = {};
        }
        MarkTableModified();
        assert(runtime == nullptr || runtime == Runtime(table));
        if (!hooks.addPending(table, number, runtime)) code = mac::memFullErr;
    } else {
        number = TakeDeletedRecordNumber(table, wanted);
        if (number < 0) {
            number = AddTableSlot(table, kRecordNumberLimit);
            if (number >= kRecordNumberLimit) {
                code = kTableFullCode;
                number = kNewRecord;
            } else {
                // The count is number + 1 now: only a new range of lock
                // slots makes the directory look at it again.
                if ((number + 1) % kRecordsPerLockPage == 1) FitRecordLockDirectory(table);
                MarkTableModified();
            }
        }
        if (code == 0) {
            if (!hooks.addPending(table, number, nullptr)) code = mac::memFullErr;
            // Reserved at the head of the chain until it is stored, so a cut
            // before the store leaves a free number, not a hole; a number
            // left unreserved goes back there too, free for the next store.
            LinkAtFreeHead(table, number);
            if (TableRuntimeEntry* r = Runtime(table)) r->cachedRecordCount = -1;
        }
    }
    if (code != 0) {
        Report(kNewRecordReportKind, code, table, kNewRecord);
        return kNewRecord;
    }
    return number;
}

}  // namespace

int32_t AllocateRecordNumber(int16_t table, int32_t wanted) { return ReserveRecordNumber(table, wanted, nullptr); }

// --- images

namespace {
// PackRecordImage with what a store hands its packing.
bool PackImageTelling(Handle definitions, Handle buffer, std::vector<uint8_t>* out, const StorePacking& store) {
    out->clear();
    PackedValueLost() = false;
    if (!PackOne(definitions, buffer, *out, 0, store)) {
        out->clear();
        return false;
    }
    return true;
}
}  // namespace

bool PackRecordImage(Handle definitions, Handle buffer, std::vector<uint8_t>* out) {
    return PackImageTelling(definitions, buffer, out, {});
}

int32_t PackedRecordImageSize(Handle definitions, Handle buffer) { return MeasureOne(definitions, buffer, 0); }

GivenStoreImage::GivenStoreImage(Handle buffer, std::span<const uint8_t> image) {
    assert(buffer != 0 && !image.empty());
    Store().givenBuffer = buffer;
    Store().givenImage = image;
}
GivenStoreImage::~GivenStoreImage() {
    Store().givenBuffer = 0;
    Store().givenImage = {};
}

bool RecordLoadsAsStored(Handle definitions) {
    TableDefinition t;
    return DefinitionHeader(definitions, &t) && t.triggerOnLoad == 0 && t.triggerOnSaveExisting == 0 &&
           !StoreInTransaction();
}

GivenStoredValues::GivenStoredValues(int16_t table, int32_t record, Handle definitions, Handle values,
                                     uint32_t additionsWhenLoaded)
    : fDefinitions(definitions), fValues(values) {
    StoreState& s = Store();
    fGiven = values != 0 && s.givenStored == 0 && RecordLoadsAsStored(definitions);
    if (!fGiven) return;
    s.givenStored = values;
    s.givenStoredDefinitions = definitions;
    s.givenStoredTable = table;
    s.givenStoredRecord = record;
    s.givenStoredAdditions = additionsWhenLoaded;
}

GivenStoredValues::~GivenStoredValues() {
    StoreState& s = Store();
    if (fGiven && s.givenStored != fValues) return;  // a store took them
    if (fGiven) s.givenStored = 0;
    if (fValues != 0) DisposeRecord(fDefinitions, fValues);
}

namespace {
// The given old values of the record, taken over by the store; 0 when none
// were given for it, or a trigger or a transaction began meanwhile, or an
// image entered the record cache since they were loaded (any store of the
// record does that: the stored image is read again).
Handle TakeGivenStoredValues(Handle definitions, int16_t table, int32_t record) {
    StoreState& s = Store();
    if (s.givenStored == 0 || s.givenStoredTable != table || s.givenStoredRecord != record ||
        s.givenStoredDefinitions != definitions || s.givenStoredAdditions != RecordCacheAdditions() ||
        !RecordLoadsAsStored(definitions))
        return 0;
    const Handle values = s.givenStored;
    s.givenStored = 0;
    return values;
}
}  // namespace

namespace {

// PacksAsItStands with the definitions' header read.
bool PacksAsItStandsUnder(const TableDefinition& table, Handle definitions, std::span<const uint8_t> image) {
    if (table.hasSubtables != 0) return false;
    // The checks of OpenPlainStoredImage are made in the layout's own walk:
    // each field's data beginning where the one before it ends, and the
    // last ending at the data size, keep every field within the data area.
    const uint8_t* bytes = image.data();
    const int32_t size = int32_t(image.size());
    if (bytes == nullptr || size < kImageHeaderSize) return false;
    int16_t marker = 0, fixed = 0, count = 0;
    std::memcpy(&marker, bytes, 2);
    std::memcpy(&fixed, bytes + 2, 2);
    std::memcpy(&count, bytes + 4, 2);
    if (marker != 1 || count != table.fieldCount || count < 0 || count > kMaxImageFields || fixed < 0 ||
        bytes[7] != 0)
        return false;
    const int32_t dataAt = kImageHeaderSize + kImageEntrySize * count;
    if (dataAt + fixed > size) return false;
    const uint8_t* data = bytes + dataAt;
    // Every record loaded or replayed asks: the definitions' type bytes are
    // read where they lie.
    const FieldDefinitionsView defs(definitions);
    int32_t offset = 0;
    uint8_t outside = 0;
    if (count >= 1 && defs.HeldFields() < count) return false;
    const uint8_t* typeAt =
        count >= 1 ? defs.Data() + FieldDefinitionOffset(1) + offsetof(FieldDefinition, type) : nullptr;
    const uint8_t* entry = bytes + kImageHeaderSize;
    // The outside values follow the data area in the fields' order: each
    // one's length is read as its field is met.
    int32_t end = dataAt + fixed;
    for (int32_t f = 1; f <= count; ++f, typeAt += kFieldDefinitionRecordSize, entry += kImageEntrySize) {
        const uint8_t type = *typeAt == uint8_t(FieldType::olderPicture) ? uint8_t(FieldType::picture) : *typeAt;
        const PackedFieldStep step = kPackedFieldSteps[type];
        int16_t at = 0;
        std::memcpy(&at, entry + 2, 2);
        if (entry[0] != type || at != offset || step.size == kRefusedStep || (!step.outside && entry[1] != 0))
            return false;
        outside |= entry[1];
        if (entry[1] != 0) {
            if (end + 4 > size) return false;
            int32_t length = 0;
            std::memcpy(&length, bytes + end, 4);
            // An empty outside value may unpack as none, which packs shorter.
            if (length <= 0 || length > size - end - 4) return false;
            end += 4 + length;
        }
        if (step.size == kAlphaStep) {
            if (at >= fixed || data[at] > kMaxAlphaValueLength) return false;
            offset += (1 + data[at] + 1) & ~1;
        } else {
            offset += step.size;
        }
    }
    // Nothing may follow the outside values: packing writes none.
    return offset == fixed && (bytes[6] != 0) == (outside != 0) && end == size;
}

}  // namespace

bool PacksAsItStands(Handle definitions, std::span<const uint8_t> image) {
    TableDefinition table{};
    return DefinitionHeader(definitions, &table) && PacksAsItStandsUnder(table, definitions, image);
}

std::vector<uint8_t> RecordBlockOf(int32_t record, int16_t table, std::span<const uint8_t> image) {
    std::vector<uint8_t> block(size_t(kRecordBlockHeaderSize) + image.size());
    uint16_t sum = 0;
    for (size_t i = 0; i + 2 <= image.size(); i += 2) sum ^= mac::LoadLE16(image.data() + i);
    uint16_t date = 0;
    PackedCurrentDate(&date);
    mac::StoreLE16(block.data(), kNativeRecordTag);
    mac::StoreLE16(block.data() + 2, sum);
    mac::StoreLE16(block.data() + 4, date);
    mac::StoreLE32(block.data() + 6, uint32_t(record) * 256u + uint32_t(uint8_t(table)));
    mac::StoreLE32(block.data() + 10, uint32_t(image.size()));
    if (!image.empty()) std::memcpy(block.data() + kRecordBlockHeaderSize, image.data(), image.size());
    return block;
}

void MarkChangedFields(Handle definitions, Handle buffer, Handle previous) {
    MarkChanged(definitions, buffer, previous, 0);
}

bool HasRoomToWrite(int16_t table, int32_t size) {
    return HasRoomWithIndexedFields(size, Hooks().countIndexedFields(table));
}

namespace {
// HasRoomToWrite with the count the store's answer gives, where known.
bool HasRoomToWriteCounted(int16_t table, int32_t size, int32_t indexedFields) {
    return HasRoomWithIndexedFields(size, indexedFields >= 0 ? indexedFields : Hooks().countIndexedFields(table));
}

// HasRoomToWrite with the table's indexed fields counted already: a store
// that knows the table has none asks no index side.
bool HasRoomWithIndexedFields(int32_t size, int32_t indexedFields) {
    const RecordStoreHooks& hooks = Hooks();
    int64_t reserve = int64_t(kRoomPerIndexedField) * indexedFields + Store().transactionBytes;
    if (size > 0) reserve += size;
    const int64_t wanted = size < 0 ? -int64_t(size) : size;
    const bool log = hooks.logEnabled();
    bool found = false;
    const std::vector<SegmentEntry>& segments = TheDataFile().segments;
    for (size_t n = 0; n < segments.size() && !found; ++n) {
        const SegmentEntry& s = segments[n];
        // The length the allocator last saw: files only grow while open, so
        // room found on it is there; room short on it is asked of the file.
        int64_t length = SegmentFileLength(int32_t(n + 1));
        if (length >= 0 && length - s.size <= wanted + reserve + kRoomSlack)
            length = SegmentFileLength(int32_t(n + 1), true);
        int64_t room = length < 0 ? 0 : length - s.size;
        if (room <= wanted + reserve + kRoomSlack) {
            int64_t free = hooks.segmentVolumeFreeBytes(int32_t(n + 1));
            if (free < 0) free = kUnknownVolumeRoom;
            room = free - kVolumeMargin;
        }
        if (log) room -= kRoomSlack + wanted;
        if (s.value3 > 0) room = std::min<int64_t>(room, int64_t(s.value3) - s.size);
        found = room > reserve;
    }
    if (!found) return false;
    if (log) {
        int64_t free = hooks.logVolumeFreeBytes();
        if (free < 0) free = kUnknownVolumeRoom;
        if (free - kVolumeMargin < wanted + kRoomSlack) return false;
    }
    return true;
}
}  // namespace

// --- storing

// The buffer's image: the one given for it (taken once), else packed. A
// save trigger of the table may have changed the buffer since the image
// was given: then it is packed, finding the header by the store's look and
// with the definitions' header the trigger's look kept, else read here
// (*related and *flat as PackOne tells them). Inlined, the kept header read
// where it lies: every record stored comes here.
[[gnu::always_inline]] inline bool PackOrTakeImage(Handle definitions, Handle buffer, std::vector<uint8_t>& image,
                                                   int16_t event, bool* related, bool* flat, StoredHeader& header,
                                                   const HeldDefinitionHeader& read, uint8_t* placed = nullptr,
                                                   size_t* placedSize = nullptr) {
    StoreState& s = Store();
    TableDefinition t;
    const TableDefinition* const table = read.held ? &read.table : DefinitionHeader(definitions, &t) ? &t : nullptr;
    const bool triggered =
        table == nullptr || (event == kSaveNewEvent ? table->triggerOnSaveNew : table->triggerOnSaveExisting) != 0;
    if (s.givenBuffer != 0 && s.givenBuffer == buffer && !triggered) {
        image.assign(s.givenImage.begin(), s.givenImage.end());
        s.givenBuffer = 0;
        s.givenImage = {};
        return true;
    }
    return PackImageTelling(definitions, buffer, &image, {&header, table, related, flat, placed, placedSize});
}

// The packed image of the store under way, in a buffer kept from store to
// store: every record stored is packed, and its buffer would otherwise be
// made and freed each time. A store that finds it taken (by a process that
// yielded inside its own) packs into one of its own.
class StoreImage {
public:
    // Inline: every store makes one.
    [[gnu::always_inline]] StoreImage() : fKept(!gKeptTaken) {
        if (fKept) gKeptTaken = true;
    }
    [[gnu::always_inline]] ~StoreImage() {
        if (!fKept) return;
        // A very large image does not stay.
        if (gKept.capacity() > kKeepAtMost) [[unlikely]]
            std::vector<uint8_t>().swap(gKept);
        gKeptTaken = false;
    }
    StoreImage(const StoreImage&) = delete;
    StoreImage& operator=(const StoreImage&) = delete;
    std::vector<uint8_t>& Bytes() { return fKept ? gKept : fOwn; }
    // Room for an image packed in place, where the kept buffer is this
    // store's (null otherwise: it packs into Bytes()).
    uint8_t* Placed() { return fKept ? gPlaced : nullptr; }

private:
    static constexpr size_t kKeepAtMost = 64 * 1024;
    static inline uint8_t gPlaced[kPlacedImageAtMost];
    // Made before any store (no guard to test at each one).
    static constinit inline std::vector<uint8_t> gKept{};
    static constinit inline bool gKeptTaken = false;
    bool fKept;
    std::vector<uint8_t> fOwn;
};

// A backup taking the database as one state holds the stores that begin
// meanwhile, before they count as writes under way (which the backup waits
// to end); a transaction's own stores go on, as none is open then.
namespace {
void WaitWhileDataFileBusy() {
    const RecordStoreHooks& hooks = Hooks();
    while (hooks.dataFileBusy() && !StoreInTransaction() && GetCurrentProcessNumber() != 0) ExclusiveStore::Pause();
}
}  // namespace

void StoreNewRecord(int16_t table, int32_t wanted) {
    ForgetRelationsFound();
    WaitWhileDataFileBusy();
    TableSelectionEntry* e = TableEntryOf(table);
    if (e == nullptr || !e->loaded || e->recordBuffer == 0) return;
    const Handle definitions = StateTableDefinitions(table);
    const uint64_t definitionsTaken = KernelSlicesOpened();
    const RecordStoreHooks& hooks = Hooks();
    hooks.writeDelay();
    const bool numberedHere = e->currentRecord < 0;
    // Where this store reserves the number: the table's entries it found,
    // for the store at it while nothing has moved them.
    FoundTableEntries found;
    if (numberedHere) {
        const int32_t number = ReserveRecordNumber(table, wanted, &found);
        if (number < 0) return;
        e = TableEntryOf(table);
        e->currentRecord = number;
    }
    const int32_t record = e->currentRecord;
    ExclusiveStore section;
    e = TableEntryOf(table);
    auto withoutNumber = [&] {
        hooks.removePending(table, record);
        if (TableSelectionEntry* x = TableEntryOf(table)) x->currentRecord = kNewRecord;
    };
    HeldDefinitionHeader read;
    if (const int16_t refusal = TriggerCode(table, definitions, kSaveNewEvent, read); refusal != 0) {
        Report(kNewRecordReportKind, refusal, table, record);
        withoutNumber();
        return;
    }
    e = TableEntryOf(table);
    if (e == nullptr || e->currentRecord != record || !e->loaded) return;
    // From here the store changes the cache, the space and the indexes: a
    // flush asked for meanwhile waits for the whole of it, and a failure
    // puts all of it back (in a transaction, refuses the transaction).
    StorePurgeScope purges;
    WriteInProgressScope storing;
    // Only the process itself begins or ends its transaction: the answer
    // holds for the whole store.
    const bool inTransaction = StoreInTransaction();
    ChangeScope change(!inTransaction);
    // Put back last: the number the store took at the end of the table
    // goes, rather than stay a free slot.
    NoteUndo([table, record] { GiveBackLastRecordNumber(table, record); });
    StoreImage packed;
    bool related = true;
    bool flat = false;
    StoredHeader header;
    // Packed in place into the kept room, when it can be: copied from there
    // only once, into the image's cache block.
    size_t placedSize = 0;
    if (!PackOrTakeImage(definitions, e->recordBuffer, packed.Bytes(), kSaveNewEvent, &related, &flat, header, read,
                         packed.Placed(), &placedSize)) {
        RefuseUnpacked(table, record);
        withoutNumber();
        return;
    }
    const std::span<const uint8_t> image = placedSize != 0 ? std::span<const uint8_t>(packed.Placed(), placedSize)
                                                           : std::span<const uint8_t>(packed.Bytes());
    const int32_t size = int32_t(image.size());
    IndexWorkAnswer indexWork;
    if (inTransaction) {
        if (!HasRoomToWriteCounted(table, size, indexWork.RoomCount(table, definitions))) {
            Report(kStoreReportKind, kNoRoomCode, table, record);
            withoutNumber();
            return;
        }
        if (!PackAndWriteRecord(table, definitions, *e, record, record, 0, image, kLogImageKind, indexWork, header,
                                true)) {
            TransactionStoreFailed();
            withoutNumber();
            return;
        }
        UnlinkReservedRecordNumber(table, record);
        Store().transactionBytes += size + 1024;
        ++TableEntryOf(table)->transactionCountChange;
        AfterStored(definitions, *TableEntryOf(table), size, 0, header, flat);
        NoteRelationsFound(table, definitions, related);
        return;
    }
    // Where no journal holds the change, the number goes back here as the
    // journal's last step would.
    auto failed = [&] {
        change.Fail();
        if (StoreUnjournaled()) GiveBackLastRecordNumber(table, record);
        DecrementBusyLevel();
        withoutNumber();
    };
    IncrementBusyLevel();
    const bool stillTheTables = read.held && KernelSlicesOpened() == definitionsTaken;
    const int32_t address =
        AllocateRecordBlock(table, record, size, indexWork.RoomCount(table, definitions, stillTheTables));
    if (address == -1) return failed();
    Handle cached = 0;
    if (!PackAndWriteRecord(table, definitions, *e, record, address, 0, image, kLogImageKind, indexWork, header,
                            false, &cached, &found)) {
        // Given back here too when the change is not journaled (a
        // process's, set aside by the main fiber's).
        FreeDataFileSpace(address, size + kRecordBlockHeaderSize);
        return failed();
    }
    bool taken = false;
    const bool counted =
        StoreAtReservedNumber(table, record, address, size + kRecordBlockHeaderSize, &taken, &found);
    if (RecordTableIOError()) {
        SetFailed(RecordTableLastError());
        DropUnjournaledImage(table, record);
        return failed();
    }
    LockRecord(table, record);
    if (!counted) CountStoredRecord(table);
    ClearBeingWrittenOf(table, record, cached);
    AfterStored(definitions, *TableEntryOf(table), size, address, header, flat);
    NoteRelationsFound(table, definitions, related);
    // A number this store reserved is pending once, this process's (only a
    // number pending nowhere is handed out), so its take left none behind.
    // One reserved before may have been listed again: it is looked for.
    if (!numberedHere || !taken) hooks.removePending(table, record);
    DecrementBusyLevel();
}

namespace {
// A changed record's slot pointed at its image written at address, the old
// space given back when the image moved; false (the store failed) on the
// address table's error. The slot is written first: one that cannot take
// the new block keeps the old, which must then be neither freed nor zeroed
// (a journal would put both back; a store without one could not). The
// cached image goes where no journal holds the change.
bool PointSlotAtWrittenImage(int16_t table, int32_t record, bool moves, int32_t oldAddress, int32_t oldSize,
                             int32_t address, int32_t block) {
    if (moves || block != oldSize) SetRecordAddress(record, table, address, block);
    if (RecordTableIOError()) {
        SetFailed(RecordTableLastError());
        DropUnjournaledImage(table, record);
        return false;
    }
    if (moves && oldAddress > 0) {
        FreeDataFileSpace(oldAddress, oldSize);
        // The old image is zeroed at the next flush while its space stays free.
        NoteReleasedRecord(uint32_t(oldAddress), oldSize);
    }
    return true;
}
}  // namespace

void StoreModifiedRecord(int16_t table) {
    ForgetRelationsFound();
    WaitWhileDataFileBusy();
    TableSelectionEntry* e = TableEntryOf(table);
    if (e == nullptr || !e->loaded || e->recordBuffer == 0 || e->currentRecord < 0) return;
    const Handle definitions = StateTableDefinitions(table);
    const RecordStoreHooks& hooks = Hooks();
    hooks.writeDelay();
    ExclusiveStore section;
    e = TableEntryOf(table);
    const int32_t record = e->currentRecord;
    if (!UserInGroup(hooks.saveGroup(table))) {
        Report(kSaveGroupReportKind, kNoTableAccessCode, table, record);
        return;
    }
    // Saving a record another process holds would overwrite its changes.
    if (e->lockedElsewhere) {
        Report(kStoreReportKind, kReadOnlySaveCode, table, record);
        return;
    }
    // The header is read again for the packing: loading the stored record
    // may let another process run.
    HeldDefinitionHeader read;
    if (const int16_t refusal = TriggerCode(table, definitions, kSaveExistingEvent, read); refusal != 0) {
        Report(kStoreReportKind, refusal, table, record);
        return;
    }
    e = TableEntryOf(table);
    if (e == nullptr || e->currentRecord != record || !e->loaded) {
        Report(kStoreReportKind, kTriggerRefusedCode, table, record);
        return;
    }
    StorePurgeScope purges;
    WriteInProgressScope storing;
    const bool inTransaction = StoreInTransaction();
    ChangeScope change(!inTransaction);
    int32_t oldSize = 0;
    const int32_t oldAddress = inTransaction ? 0 : GetRecordAddress(record, table, &oldSize);
    if (!inTransaction && (oldAddress < 0 || RecordTableIOError())) {
        // Deleted meanwhile: nothing to rewrite, and the changes stay.
        Report(kStoreReportKind, kDeletedMeanwhileCode, table, record);
        return;
    }
    Handle stored = TakeGivenStoredValues(definitions, table, record);
    if (stored == 0) stored = StoredRecordOf(definitions, table, record);
    e = TableEntryOf(table);
    if (stored == 0) stored = ValuesBeforeChanges(definitions, e->recordBuffer);
    if (stored == 0) {
        Report(kStoreReportKind, RecordErrors().lastError != 0 ? RecordErrors().lastError : kDamagedRecord, table,
               record);
        return;
    }
    MarkChangedFields(definitions, e->recordBuffer, stored);
    StoreImage packed;
    std::vector<uint8_t>& image = packed.Bytes();
    bool related = true;
    bool flat = false;
    StoredHeader header;
    if (!PackOrTakeImage(definitions, e->recordBuffer, image, kSaveExistingEvent, &related, &flat, header, {})) {
        if (stored) DisposeRecord(definitions, stored);
        RefuseUnpacked(table, record);
        return;
    }
    const int32_t size = int32_t(image.size());
    auto done = [&](bool ok, int32_t address) {
        if (stored) DisposeRecord(definitions, stored);
        if (!ok) return;
        AfterStored(definitions, *TableEntryOf(table), size, address, header, flat);
        NoteRelationsFound(table, definitions, related);
    };
    IndexWorkAnswer indexWork;
    if (inTransaction) {
        if (!HasRoomToWriteCounted(table, size, indexWork.RoomCount(table, definitions))) {
            Report(kStoreReportKind, kNoRoomCode, table, record);
            return done(false, 0);
        }
        const bool ok = PackAndWriteRecord(table, definitions, *e, record, record, stored, image, kLogStoreKind,
                                           indexWork, header, true);
        if (ok) Store().transactionBytes += size + 1024;
        if (!ok) TransactionStoreFailed();
        return done(ok, 0);
    }
    IncrementBusyLevel();
    const int32_t block = size + kRecordBlockHeaderSize;
    const bool moves = oldAddress == 0 || BlockSpan(block) != BlockSpan(oldSize);
    int32_t address = oldAddress;
    if (moves) {
        address = AllocateRecordBlock(table, record, size, indexWork.RoomCount(table, definitions));
        if (address == -1) {
            change.Fail();
            DecrementBusyLevel();
            return done(false, 0);
        }
    } else if (!HasRoomToWriteCounted(table, -size, indexWork.RoomCount(table, definitions))) {
        Report(kStoreReportKind, kNoRoomCode, table, record);
        DecrementBusyLevel();
        return done(false, 0);
    }
    if (!PackAndWriteRecord(table, definitions, *e, record, address, stored, image, kLogStoreKind, indexWork,
                            header, false)) {
        if (moves) FreeDataFileSpace(address, block);
        change.Fail();
        DecrementBusyLevel();
        return done(false, 0);
    }
    if (!PointSlotAtWrittenImage(table, record, moves, oldAddress, oldSize, address, block)) {
        change.Fail();
        DecrementBusyLevel();
        return done(false, 0);
    }
    ClearBeingWritten(table, record);
    DecrementBusyLevel();
    done(true, address);
}

void SaveCurrentRecord(int16_t table, bool cascade) {
    ClearStoreError();
    RecordErrors().failed = 0;
    TableSelectionEntry* e = TableEntryOf(table);
    if (e == nullptr || !e->loaded) return;
    // A current record whose buffer could not be made (no memory) has no
    // values to store: the save is refused, not taken for done.
    if (e->recordBuffer == 0) {
        Report(kStoreReportKind, mac::memFullErr, table, e->currentRecord);
        if (StoreInTransaction()) TransactionStoreFailed();
        return;
    }
    const bool isNew = e->currentRecord == kNewRecord || e->currentRecord < 0;
    if (isNew) {
        StoreNewRecord(table, -1);
    } else {
        StoreModifiedRecord(table);
    }
    e = TableEntryOf(table);
    if (Failed() || e == nullptr || !e->loaded || !cascade) return;
    uint8_t visited[32] = {};
    AddVisited(visited, table);
    SaveRelatedAfterStore(table, visited, 0);
}

int32_t StoreRecordImageAsNew(int16_t table, std::span<const uint8_t> image, bool withIndexes) {
    const RecordStoreHooks& hooks = Hooks();
    while ((ProcessExclusiveOwner() != 0 && ProcessExclusiveOwner() != GetCurrentProcessNumber()) ||
           (hooks.dataFileBusy() && !StoreInTransaction())) {
        if (GetCurrentProcessNumber() == 0) break;
        ExclusiveStore::Pause();
    }
    ExclusiveStore section;
    WriteInProgressScope storing;
    ChangeScope change;
    IncrementBusyLevel();
    ClearStoreError();
    const int32_t nextBefore = TableSlotCount(table);
    int32_t record = TakeDeletedRecordNumber(table, -1);
    const bool newSlot = record < 0 || record == nextBefore;
    if (newSlot) {
        record = nextBefore;
        if (record >= kRecordNumberLimit) {
            Report(kNewRecordReportKind, kTableFullCode, table, kNewRecord);
            DecrementBusyLevel();
            return -1;
        }
        SetTableSlotCount(table, record + 1);
        FitRecordLockDirectory(table);
    }
    const int32_t size = int32_t(image.size());
    const int32_t block = size + kRecordBlockHeaderSize;
    const bool test = withIndexes || hooks.logEnabled();
    int32_t address = AllocateBlock(block);
    if (address == -1 || (test && !HasRoomToWrite(table, size))) {
        if (address != -1) FreeDataFileSpace(address, block);
        Report(kStoreReportKind, kNoRoomCode, table, record);
        address = AllocateInSegments(block, 0, kAnySegment);
        if (address != -1 && (!test || HasRoomToWrite(table, size))) {
            ClearStoreError();
            RecordErrors().lastError = 0;
        } else {
            if (address != -1) FreeDataFileSpace(address, block);
            SetFailed(kNoRoomCode);
            address = -1;
        }
    }
    if (address != -1) {
        if (withIndexes && !hooks.addImageIndexKeys(table, record, image)) SetFailed(kIndexPageDamagedErr);
        const Handle cached = CachedImageOf(image, address, uint8_t(kCachedImageModified | kCachedImageBeingWritten));
        const bool added = cached != 0 && AddCachedRecord(record, table, cached);
        if (!added) {
            if (cached) DisposeCacheHandle(cached);
            SetFailed(mac::memFullErr);
        } else {
            if (auto* p = CurrentProcessRecord(); p != nullptr && p->transactionId != -1) RenewStructureStamp();
            if (hooks.logEnabled()) hooks.writeLogEntry(kLogImageKind, table, record, image, uint32_t(address));
            SetRecordAddress(record, table, address, block);
            if (RecordTableIOError()) {
                // Cleared first: a process's removal would wait on its own
                // store's mark for ever.
                ClearBeingWritten(table, record);
                RemoveCachedRecord(record, table);
                SetFailed(RecordTableLastError());
            } else {
                if (TableRuntimeEntry* r = Runtime(table); r != nullptr && r->cachedRecordCount >= 0)
                    ++r->cachedRecordCount;
                MarkTableModified();
                ClearBeingWritten(table, record);
            }
        }
        if (Failed()) FreeDataFileSpace(address, block);
        // Its keys failing, the image was cached all the same.
        if (Failed() && added) DropUnjournaledImage(table, record);
    }
    // Keys half added, or anything else half done, goes back whole.
    if (Failed()) change.Fail();
    if (Failed()) {
        if (newSlot) {
            SetTableSlotCount(table, nextBefore);
        } else {
            // The taken number goes back to the head of the chain.
            SetRecordAddress(record, table, ~TableFreeHead(table), 0);
            SetTableFreeHead(table, record);
        }
        if (TableRuntimeEntry* r = Runtime(table)) r->cachedRecordCount = -1;
        MarkTableModified();
    }
    DecrementBusyLevel();
    return Failed() ? -1 : record;
}

namespace {
bool TableStoresImagesAlone(int16_t table, const TableDefinition& t) {
    return t.triggerOnLoad == 0 && t.triggerOnSaveNew == 0 && t.triggerOnSaveExisting == 0 && t.hasSubtables == 0 &&
           !StoreInTransaction() && Hooks().countIndexedFields(table) == 0;
}
}  // namespace

bool StoresImagesAlone(int16_t table, Handle definitions) {
    TableDefinition t;
    return DefinitionHeader(definitions, &t) && TableStoresImagesAlone(table, t);
}

bool StoresImageAlone(int16_t table, Handle definitions, std::span<const uint8_t> image) {
    TableDefinition t;
    // The table first: an indexed one is refused before any walk of the image.
    return !image.empty() && DefinitionHeader(definitions, &t) && TableStoresImagesAlone(table, t) &&
           PacksAsItStandsUnder(t, definitions, image);
}

namespace {

// PackAndWriteRecord for an image alone: with no index there are no unique
// values to check and no keys to replace.
// The image's cached block, marked as being written; 0 on a failure.
// found: the table's entries as a step before found them (or null).
Handle WriteImageAlone(int16_t table, int32_t record, int32_t address, std::span<const uint8_t> image,
                       int16_t logKind, const FoundTableEntries* found = nullptr) {
    const Handle cached = CachedImageOf(image, address, uint8_t(kCachedImageModified | kCachedImageBeingWritten));
    if (cached == 0) {
        Report(kStoreReportKind, mac::memFullErr, table, record);
        return 0;
    }
    TableRuntimeEntry* const runtime = found != nullptr && found->StillThere() ? found->runtime : nullptr;
    if (!AddCachedRecord(record, table, cached, runtime)) {
        DisposeCacheHandle(cached);
        Report(kStoreReportKind, mac::memFullErr, table, record);
        return 0;
    }
    if (auto* p = CurrentProcessRecord(); p != nullptr && p->transactionId != -1) RenewStructureStamp();
    const RecordStoreHooks& hooks = Hooks();
    if (hooks.logEnabled()) hooks.writeLogEntry(logKind, table, record, image, uint32_t(address));
    MarkTableModified();
    return cached;
}

ImageStoreResult ImageStoreFailed(int32_t record) {
    ImageStoreResult r;
    r.outcome = ImageStoreOutcome::kFailed;
    r.record = record;
    return r;
}

// Whether the table still stores images alone after the waits: only
// another process can have changed it since the caller's look.
bool StillStoresImagesAlone(int16_t table, uint64_t checkedAt) {
    return KernelSlicesOpened() == checkedAt || StoresImagesAlone(table, StateTableDefinitions(table));
}

}  // namespace

ImageStoreResult StoreImageAsNewRecord(int16_t table, int32_t wanted, std::span<const uint8_t> image,
                                       uint64_t checkedAt) {
    assert(!image.empty());
    WaitWhileDataFileBusy();
    const RecordStoreHooks& hooks = Hooks();
    hooks.writeDelay();
    FoundTableEntries found;
    const int32_t record = ReserveRecordNumber(table, wanted, &found);
    if (record < 0) return ImageStoreFailed(kNewRecord);
    ExclusiveStore section;
    // Where StoreNewRecord asks for the trigger: what was waited for may
    // have changed the table. The number stays free for the buffer's store.
    if (!StillStoresImagesAlone(table, checkedAt)) {
        hooks.removePending(table, record);
        return ImageStoreResult{};
    }
    StorePurgeScope purges;
    WriteInProgressScope storing;
    ChangeScope change(true);
    NoteUndo([table, record] { GiveBackLastRecordNumber(table, record); });
    const int32_t size = int32_t(image.size());
    const int32_t block = size + kRecordBlockHeaderSize;
    auto failed = [&] {
        change.Fail();
        if (StoreUnjournaled()) GiveBackLastRecordNumber(table, record);
        DecrementBusyLevel();
        hooks.removePending(table, record);
        return ImageStoreFailed(kNewRecord);
    };
    IncrementBusyLevel();
    const int32_t address = AllocateRecordBlock(table, record, size, 0);
    if (address == -1) return failed();
    const Handle cached = WriteImageAlone(table, record, address, image, kLogImageKind, &found);
    if (cached == 0) {
        FreeDataFileSpace(address, block);
        return failed();
    }
    const bool counted = StoreAtReservedNumber(table, record, address, block, nullptr, &found);
    if (RecordTableIOError()) {
        SetFailed(RecordTableLastError());
        DropUnjournaledImage(table, record);
        return failed();
    }
    // No lock: the buffer's store takes one that its unload gives back.
    // The number is no longer pending: the store at it took it off.
    if (!counted) CountStoredRecord(table);
    ClearBeingWrittenOf(table, record, cached);
    DecrementBusyLevel();
    return ImageStoreResult{ImageStoreOutcome::kStored, record, address, size};
}

ImageStoreResult StoreImageOverRecord(int16_t table, int32_t record, std::span<const uint8_t> image,
                                      uint64_t checkedAt) {
    assert(!image.empty());
    WaitWhileDataFileBusy();
    const RecordStoreHooks& hooks = Hooks();
    hooks.writeDelay();
    ExclusiveStore section;
    if (!StillStoresImagesAlone(table, checkedAt)) return ImageStoreResult{};
    if (!UserInGroup(hooks.saveGroup(table))) {
        Report(kSaveGroupReportKind, kNoTableAccessCode, table, record);
        return ImageStoreFailed(record);
    }
    StorePurgeScope purges;
    WriteInProgressScope storing;
    ChangeScope change(true);
    int32_t oldSize = 0;
    const int32_t oldAddress = GetRecordAddress(record, table, &oldSize);
    if (oldAddress < 0 || RecordTableIOError()) {
        Report(kStoreReportKind, kDeletedMeanwhileCode, table, record);
        return ImageStoreFailed(record);
    }
    const int32_t size = int32_t(image.size());
    IncrementBusyLevel();
    const int32_t block = size + kRecordBlockHeaderSize;
    const bool moves = oldAddress == 0 || BlockSpan(block) != BlockSpan(oldSize);
    int32_t address = oldAddress;
    if (moves) {
        address = AllocateRecordBlock(table, record, size, 0);
        if (address == -1) {
            change.Fail();
            DecrementBusyLevel();
            return ImageStoreFailed(record);
        }
    } else if (!HasRoomWithIndexedFields(-size, 0)) {
        Report(kStoreReportKind, kNoRoomCode, table, record);
        DecrementBusyLevel();
        return ImageStoreFailed(record);
    }
    const Handle cached = WriteImageAlone(table, record, address, image, kLogStoreKind);
    if (cached == 0) {
        if (moves) FreeDataFileSpace(address, block);
        change.Fail();
        DecrementBusyLevel();
        return ImageStoreFailed(record);
    }
    if (!PointSlotAtWrittenImage(table, record, moves, oldAddress, oldSize, address, block)) {
        change.Fail();
        DecrementBusyLevel();
        return ImageStoreFailed(record);
    }
    ClearBeingWrittenOf(table, record, cached);
    DecrementBusyLevel();
    return ImageStoreResult{ImageStoreOutcome::kStored, record, address, size};
}

void ResetRecordStore() { Store() = StoreState{}; }
