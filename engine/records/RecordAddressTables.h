// Record address tables and index-page address tables: record number (or
// index page number) to the data address and size of its block, through a
// directory of pages kept in the data file and cached page by page. Deleted
// record slots chain the free record numbers through the same table. Also
// the engine's cache statistics these lookups count in.
//
// A table's persistent counts live in its 32-byte entry of the table
// directory (DataFileHooks::tableDirectory, machine order); its in-memory
// copies in its TableRuntimeEntry. Missing memory never loses a write: the
// setter purges the cache and retries, writing to the file directly where
// memory is still missing.
#pragma once

#include <cstdint>
#include <span>

#include "engine/records/TableDefinition.h"
#include "platform/toolbox/BlockChanges.h"
#include "platform/toolbox/Memory.h"

inline constexpr int32_t kRecordPageEntries = 4096;
inline constexpr int32_t kRecordDirectoryPages = 4096;
inline constexpr int32_t kIndexBlockEntries = 512;
inline constexpr int32_t kMaxIndexPages = 262144;
inline constexpr int32_t kAddressEntrySize = 8;
inline constexpr int32_t kRecordPageBytes = kRecordPageEntries * kAddressEntrySize;  // 32,768
inline constexpr int32_t kEmptyFreeChain = 17000000;

inline constexpr int16_t kRecordOutsideTableErr = -10503;
inline constexpr int16_t kIndexPageDamagedErr = -10504;
inline constexpr int16_t kUnreportedTableErr = -9999;

// Cache kinds of the blocks made here.
inline constexpr int16_t kAddressTableBlockKind = 12;
inline constexpr int16_t kRecordCacheLevelKind = 11;
inline constexpr int16_t kIndexCacheLevelKind = 23;

// Offsets in a table's 32-byte entry of the table directory.
inline constexpr int32_t kTableSlotCountOffset = 0;
inline constexpr int32_t kTableDirectoryAddressOffset = 4;
inline constexpr int32_t kTablePageCountOffset = 8;
inline constexpr int32_t kTableFreeHeadOffset = 12;
inline constexpr int32_t kTableSequenceOffset = 16;
inline constexpr int32_t kTablePreferredSegmentOffset = 20;

// An index's address-table members (the rest of its entry belongs to the
// index table): page count, directory address and the in-memory copies.
struct IndexAddressEntry {
    int32_t pageCount = 0;
    int32_t blockCount = 0;  // address blocks in the directory
    uint32_t directoryAddress = 0;
    Handle directoryCopy = 0;
    Handle loadedBlocks = 0;
    int16_t directoryChanged = 0;
    int16_t preferredSegment = 0;
};

struct CacheStatistics {
    uint32_t lookups = 0;
    uint32_t hits = 0;
    uint32_t addressPageLookups = 0, addressPageHits = 0;
    uint32_t indexBlockLookups = 0, indexBlockHits = 0;
    uint32_t bitmapPageLookups = 0, bitmapPageHits = 0;
    uint32_t indexPageLookups = 0, indexPageHits = 0;
    uint32_t recordLookups = 0, recordHits = 0;
};
CacheStatistics& TheCacheStatistics();

// What the tables ask of the engine around them; every member has a neutral
// default (no table, no transaction records, no purge, no report).
struct RecordTableHooks {
    TableRuntimeEntry* (*runtimeEntry)(int16_t table) = nullptr;
    // Records a transaction has created in a table (numbered from 18,000,000).
    int32_t (*transactionRecordCount)(int16_t table) = nullptr;
    IndexAddressEntry* (*indexEntry)(int16_t index) = nullptr;
    // Missing: the cache's own purge by its minimum amount, and its flush.
    void (*purgeCache)(int32_t amount) = nullptr;
    void (*flushDataCache)(int16_t how) = nullptr;
    void (*reportDatabaseError)(int16_t action, int16_t error, int16_t table, int32_t number) = nullptr;
    void (*reportRecordIOError)(int16_t action, int16_t error) = nullptr;
    // Raised whenever a cached block changes that the flush must write.
    void (*setCacheModified)() = nullptr;
};
void SetRecordTableHooks(const RecordTableHooks& hooks);
const RecordTableHooks& GetRecordTableHooks();

// The flush's address-table steps: the changed pages and directories, their
// marks cleared once in place.
class FlushPieces;
OSErr GatherRecordAddressTables(FlushPieces& pieces);
OSErr GatherIndexAddressTables(FlushPieces& pieces);

// Start installs the tables' and record caches' purge and flush steps in the
// cache; reset forgets the engine-wide state (bit locks, flags, statistics,
// hooks).
// The blocks hung on the runtime entries are their owners'.
void StartRecordTables();
void ResetRecordTables();

// The I/O-error flag the last operation left, and its last error.
bool RecordTableIOError();
int16_t RecordTableLastError();

// The table's persistent counts (0 when the table is not in the directory).
int32_t TableSlotCount(int16_t table);
void SetTableSlotCount(int16_t table, int32_t count);
int32_t TableFreeHead(int16_t table);
// Both counts a found set is checked against, through one directory look-up.
struct TableSlotsAndHead {
    int32_t slots = 0;
    int32_t freeHead = 0;
};
TableSlotsAndHead TableSlotsAndFreeHead(int16_t table);
void SetTableFreeHead(int16_t table, int32_t head);
uint32_t TableAddressDirectory(int16_t table);
void SetTableAddressDirectory(int16_t table, uint32_t address);
int32_t TableAddressPageCount(int16_t table);
// The table's sequence counter (the next number a new record draws).
int32_t TableSequenceCounter(int16_t table);
void SetTableSequenceCounter(int16_t table, int32_t value);

// Address of a record's block and its size; 0 and size 0 for a record of
// the running transaction; -2 on error; a deleted slot's free-chain value.
int32_t GetRecordAddress(int32_t number, int16_t table, int32_t* size);
// The line of the record's address entry asked of the memory ahead, where its page lies in
// the zone, for a read of it about to come (a found record the cache does not hold): nothing
// is read that must wait for the entry, nothing changes or is counted.
void PrefetchRecordAddressEntry(int32_t number, int16_t table);
// The same for many records at once, one answer each in order: the table's
// locks are taken once and a page already loaded serves the records after
// the first that reach it, so a walk over a whole table stays cheap.
void GetRecordAddresses(int16_t table, std::span<const int32_t> numbers, std::span<int32_t> addresses,
                        std::span<int32_t> sizes);
// Writes a slot; nothing while the current process is in a transaction.
void SetRecordAddress(int32_t number, int16_t table, int32_t address, int32_t size);
// A new slot at the end of the table: the count it had, raised by one only
// while below limit (the count is then the caller's to refuse).
int32_t AddTableSlot(int16_t table, int32_t limit);
// Number put at the head of the table's free chain, its slot linking to the
// head before it: SetRecordAddress of ~head, then SetTableFreeHead.
void LinkAtFreeHead(int16_t table, int32_t number);
// A table's directory entry and runtime entry as a step of a store found
// them, for its later steps: they lie where they lay while no block has
// been resized, moved or freed since (the directory and the runtime array
// another process made or let go included).
struct FoundTableEntries {
    uint8_t* directoryEntry = nullptr;
    TableRuntimeEntry* runtime = nullptr;
    uint64_t changes = 0;
    bool StillThere() const { return runtime != nullptr && changes == mac::BlockChanges(); }
    // The slot AddSlotAtFreeHead gave number and its page (the page block's
    // data and its directory address), with the address tables' shape
    // stamp and the zone's layout then: UnlinkFreeHeadAndSet writes that
    // slot without looking for it again while all of them still hold.
    int32_t number = -1;
    uint8_t* slot = nullptr;
    uint8_t* pageData = nullptr;
    uint32_t pageAddress = 0;
    uint32_t shape = 0;
    uint32_t layout = 0;
};
// AddTableSlot then LinkAtFreeHead of the new slot, through one look at
// the directory entry and one at the slot's page, the table's count of
// records left to be counted again: the new number, or -1 with nothing
// done when the chain holds a free slot to take first, the table has limit
// slots, the slot's page is not in memory or the process is in a
// transaction (the caller then takes the steps one by one). The page found
// is kept for UnlinkFreeHeadAndSet at the new number and for the next new
// number, which write their slots without looking again while nothing can
// have moved it. *found: the table's entries it went through.
int32_t AddSlotAtFreeHead(int16_t table, int32_t limit, FoundTableEntries* found = nullptr);
// When number heads the free chain, the chain starts at the slot it links
// to; true once that is done or number's slot holds no link. False (nothing
// done) when number is not the head or its slot is not in memory: the
// caller walks the chain.
bool UnlinkFreeHead(int16_t table, int32_t number);
// UnlinkFreeHead, then number's slot written as SetRecordAddress writes it,
// through the same look-ups, and the record counted in the table's cached
// count where one is kept. False (nothing done) as UnlinkFreeHead, or in a
// transaction. runtime, tableEntry: the table's runtime entry and its
// directory entry, where the caller has just looked them up (then not looked
// up again); added: what the number's AddSlotAtFreeHead found, where the
// caller knows no block has changed since.
bool UnlinkFreeHeadAndSet(int16_t table, int32_t number, int32_t address, int32_t size,
                          TableRuntimeEntry* runtime = nullptr, uint8_t* tableEntry = nullptr,
                          const FoundTableEntries* added = nullptr);
// Slot count minus the free slots, cached in the runtime entry.
int32_t CountTableRecords(int16_t table);

int32_t GetIndexPageAddress(int32_t page, int16_t index, int32_t* size);
void SetIndexPageAddress(int32_t page, int16_t index, int32_t address, int32_t size);

// At database open: every table's record lock directory, one pointer per
// 512 slots. False when memory runs out.
bool PrepareRecordLockTables();
// After a new record number: when it opened a new range of 512, the table's
// lock directory grows to cover it.
bool FitRecordLockDirectory(int16_t table);

// Frees a table's (an index's) in-memory directory and pages. Changed pages
// are the flush's to write first.
void DropAddressTableMemory(int16_t table);
void DropIndexAddressMemory(int16_t index);
