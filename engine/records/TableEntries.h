// The per-process, per-table entries: each engine process holds an array of
// 255 entry pointers (table number - 1), made when the process first touches
// a table, switched with the process through ProcessContext::recordContexts.
// An entry carries the table's current selection and its current record;
// the selection's operations live in engine/selection, the current record's
// in CurrentRecord.h.
//
// What the entries need of the subsystems above (the structure, the security
// manager, the transactions, the relations and triggers) comes through
// RecordStateHooks, whose defaults answer as an engine with no structure, no
// transaction running, relations and triggers that accept and do nothing.
#pragma once

#include <cassert>
#include <cstdint>

#include <vector>

#include "engine/process/KernelState.h"
#include "engine/records/FieldStates.h"
#include "platform/toolbox/Memory.h"

inline constexpr int16_t kTableEntryCount = 255;
inline constexpr int32_t kNoRecord = -1;
inline constexpr int32_t kKeepCurrentRecord = -2;
inline constexpr int32_t kNewRecord = -3;
inline constexpr int32_t kFreeChainEnd = 17000000;
inline constexpr int32_t kSelectionBlockKind = 3;

class VUserSet;
struct RecordInPlace;
class RecordBufferSlot;

// The buffer of a current record standing only as its cached image (see
// RecordBufferSlot), made as its load would have made it.
Handle MakeStandingRecordBuffer(RecordBufferSlot& slot);
// The image a record stands on let go (unpinned), no buffer made: the record
// is being unloaded.
void ReleaseStandingRecordImage(RecordBufferSlot& slot);

// The current record's buffer. A record made current from a cached image
// that the process holds locked may stand on that image alone, pinned in the
// cache (locked, so that no purge or compaction takes it), until something
// asks for its buffer: the first read of the handle makes it, so that every
// reader sees a buffer as a load leaves it, and only the reads that know the
// image (StandingImage) pass it by.
class RecordBufferSlot {
public:
    RecordBufferSlot() = default;
    RecordBufferSlot(const RecordBufferSlot&) = delete;
    RecordBufferSlot& operator=(const RecordBufferSlot&) = delete;
    operator Handle() const {
        return image_ != 0 ? MakeStandingRecordBuffer(const_cast<RecordBufferSlot&>(*this)) : handle_;
    }
    Handle* operator&() {
        if (image_ != 0) MakeStandingRecordBuffer(*this);
        return &handle_;
    }
    // A buffer given replaces the image standing (which the giver has let go).
    RecordBufferSlot& operator=(Handle buffer) {
        if (image_ != 0) ReleaseStandingRecordImage(*this);
        handle_ = buffer;
        return *this;
    }
    // The pinned cached image standing for the buffer, 0 when there is none.
    Handle StandingImage() const { return image_; }
    int32_t StandingRecord() const { return record_; }
    int16_t StandingTable() const { return table_; }
    uint32_t StandingStamp() const { return stamp_; }
    // The image stands for the buffer (none made yet): its record and table,
    // and the record cache's change stamp when it was pinned.
    void Stand(Handle image, int32_t record, int16_t table, uint32_t stamp) {
        assert(handle_ == 0 && image != 0);
        image_ = image;
        record_ = record;
        table_ = table;
        stamp_ = stamp;
    }
    // What MakeStandingRecordBuffer and the unload leave: the image no
    // longer stands, the buffer (0 for none) is the record's.
    void EndStanding(Handle buffer) {
        image_ = 0;
        handle_ = buffer;
    }

private:
    Handle handle_ = 0;
    Handle image_ = 0;
    int32_t record_ = 0;
    int16_t table_ = 0;
    uint32_t stamp_ = 0;
};

struct TableSelectionEntry {
    // The selection: its storage (numbers, page array or bit table) and form.
    Handle selection = 0;
    uint8_t paged = 0;
    uint8_t bitTable = 0;
    int16_t swapVolume = 0;  // where the paged form's file lies
    int32_t swapFolder = 0;
    int32_t leadingCount = -1;  // bit table: the first k numbers all selected
    int32_t recordLockCount = 0;
    // The current record.
    int32_t currentRecord = kNoRecord;
    RecordBufferSlot recordBuffer;
    int32_t recordCount = 0;
    int32_t currentPosition = 0;
    int32_t storedSize = 0;
    int32_t storedAddress = -1;
    uint8_t loaded = 0;
    // A record read in place stands as the current one for the reads of its
    // number fields (none loaded meanwhile): its image and the table's
    // definitions while they run.
    const RecordInPlace* readInPlace = nullptr;
    uint8_t lockedElsewhere = 0;
    uint8_t readOnlyLoad = 0;
    uint8_t modified = 0;
    // A client asked that the current record stay locked past the end of
    // its transaction.
    uint8_t keepLocked = 0;
    uint8_t resizing = 0;
    uint32_t selectionChanges = 0;
    uint32_t recordChanges = 0;
    uint8_t missing = 0;
    // Sequence numbers of a new record.
    uint8_t sequenceReset = 0;
    uint8_t sequenceTaken = 0;
    uint8_t sequenceNoCount = 0;
    int32_t sequenceNumber = 0;
    // Records the running transaction has numbered (from 18,000,000), and
    // the records it created less those it deleted: the process counts the
    // table's records as the file's plus this change.
    int32_t transactionRecordCount = 0;
    int32_t transactionCountChange = 0;
    // The sort description the sort collects.
    Handle structureContext = 0;
    Handle sortList = 0;
    int16_t sortCount = 0;
    uint8_t sortStale = 0;
    // Walking a bit-table selection in order: the last position answered
    // and its record (-1: none); any change of the selection forgets it.
    int32_t walkPosition = -1;
    int32_t walkRecord = -1;
    uint32_t walkChanges = 0;
    int32_t walkBits = 0;  // the bits of the bit table the walk goes over
    VUserSet* userSet = nullptr;
    // One a field, made when the process first touches one.
    std::vector<FieldStateEntry> fieldStates;
};

// The process's lists of named sets, companion sets and named selections
// (linked through their first word), which go with the process.
struct ProcessRecordLists {
    Handle namedSets = 0;
    Handle companionSets = 0;
    Handle namedSelections = 0;
    // The print and break accumulators of the process's print job.
    Handle printAccumulators = 0;
    int16_t printCount = 0;
    Handle breakAccumulators = 0;
    int16_t breakCount = 0;
    int16_t highestBreakLevel = 0;
    uint8_t breakResetMark = 0;
    Handle breakLevelBlock = 0;
};

struct RecordStateHooks {
    // Tables of the structure and their definitions (default: the table
    // contexts' hooks).
    int16_t (*tableCount)() = nullptr;
    Handle (*tableDefinitions)(int16_t table) = nullptr;
    // The group index that may load the table's records (default 0: all).
    int16_t (*loadGroup)(int16_t table) = nullptr;
    // The running transaction; none by default.
    bool (*inTransaction)() = nullptr;
    // The transaction's copy of a record: 0 none, 0xFFFFFFFF deleted.
    Handle (*transactionRecord)(int16_t table, int32_t record) = nullptr;
    // The automatic relations and the on-load trigger (0 = accepted), which is
    // handed the table's definitions the load read the record with.
    void (*relateOne)(int16_t table, Handle definitions, Handle buffer) = nullptr;
    // Whether relateOne would follow nothing for a record of these
    // definitions (it is then not asked: a record standing on its image
    // keeps it); default none, relateOne always asked. Its answer is the
    // definitions' alone while the structure's epoch stays: the load keeps it.
    bool (*relatesNothing)(Handle definitions) = nullptr;
    void (*relateMany)(int16_t table) = nullptr;
    int16_t (*onLoadTrigger)(int16_t table, Handle definitions) = nullptr;
    // The user set of a new entry and its release (default: none).
    VUserSet* (*newUserSet)(int16_t table) = nullptr;
    void (*disposeUserSet)(VUserSet* set) = nullptr;
    // The selection's storage when the entry goes (default: freed).
    void (*releaseSelection)(int16_t table, TableSelectionEntry& entry) = nullptr;
    // The process's lists when its entries go (default: left alone).
    void (*releaseProcessLists)(ProcessRecordLists& lists) = nullptr;
    // The entry's record structure context when the entry goes (default:
    // left alone).
    void (*releaseStructureContext)(Handle context) = nullptr;
};
// A null entry takes its default.
void SetRecordStateHooks(const RecordStateHooks& hooks);
const RecordStateHooks& GetRecordStateHooks();

inline constexpr Handle kDeletedTransactionRecord = 0xFFFFFFFF;
bool InTransaction();
int16_t StateTableCount();
Handle StateTableDefinitions(int16_t table);
// The group that may load the table's records (the loadGroup hook's answer), kept while the
// structure's epoch stays: every load asks.
int16_t StateTableLoadGroup(int16_t table);

namespace table_entries_detail {
// The last entry TableEntryOf answered, the process's contexts it was
// answered for, and the table: forgotten whenever an array goes.
struct LastTableEntry {
    uint32_t contexts = 0;
    int16_t table = 0;
    TableSelectionEntry* entry = nullptr;
};
extern LastTableEntry gLastTableEntry;
TableSelectionEntry* LookUpTableEntry(int16_t table);
TableSelectionEntry* LookUpExistingTableEntry(int16_t table);

// The last entry answered, when it is table's in the contexts standing.
[[gnu::always_inline]] inline TableSelectionEntry* LastTableEntryFor(int16_t table) {
    const LastTableEntry& last = gLastTableEntry;
    if (last.entry && last.table == table && last.contexts == Kernel().recordContexts && last.contexts != 0)
        return last.entry;
    return nullptr;
}
}  // namespace table_entries_detail

// The current process's entry of a table, made when first asked for; null
// for a table outside the structure or when memory runs out. The last one
// answered is answered inline: a save asks for its table's some twenty
// times.
[[gnu::always_inline]] inline TableSelectionEntry* TableEntryOf(int16_t table) {
    using namespace table_entries_detail;
    if (TableSelectionEntry* entry = LastTableEntryFor(table)) return entry;
    return LookUpTableEntry(table);
}
// The current process's lists; null when memory runs out.
ProcessRecordLists* CurrentProcessLists();
// The entry when it exists, without making one.
[[gnu::always_inline]] inline TableSelectionEntry* ExistingTableEntry(int16_t table) {
    using namespace table_entries_detail;
    // The last entry TableEntryOf answered exists until its array goes.
    if (TableSelectionEntry* entry = LastTableEntryFor(table)) return entry;
    return LookUpExistingTableEntry(table);
}

// The process hooks' allocation and disposal of an array, and the table
// contexts' and record locks' views of the entries; installed by
// StartTableEntries.
uint32_t AllocateTableEntries();
void DisposeTableEntries(uint32_t entries);
void StartTableEntries();
// Frees the entries kept for the scheduler fiber and forgets the hooks.
void ResetTableEntries();
