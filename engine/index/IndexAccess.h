// The engine's index table and the bracket every index operation runs in.
// An access marks the index in use (one process at a time), records in the
// process's access state which index, key type and page capacity the page
// layer works on, and stamps the index's page count, root and free chain
// head so that a changed header is saved by the next flush.
//
// A page found damaged during an access raises the index's damage mark,
// which is kept apart from its use mark: a waiting process may enter as
// soon as the holder ends, and the index is queued for deletion then.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "engine/process/Scheduler.h"
#include "engine/records/RecordAddressTables.h"

inline constexpr uint8_t kDeletedIndexType = 5;
inline constexpr uint8_t kIndexInUse = 16;
inline constexpr uint8_t kIndexHeaderChanged = 0x02;
inline constexpr uint8_t kIndexToBeWritten = 0x01;
inline constexpr int32_t kNoIndexPage = -1;
inline constexpr int16_t kIndexErrorCategory = 11;
inline constexpr int16_t kIndexPageMissingErr = -10500;
inline constexpr int16_t kIndexPageCountErr = -10501;
inline constexpr int16_t kTransactionPageMissingErr = -9975;
// An entry of the data file's index table.
inline constexpr int32_t kStoredIndexEntryBytes = 44;

// The field path of an indexed field: field, table, depth and five
// sub-field numbers.
struct IndexFieldPath {
    int16_t words[8] = {};
    int16_t Field() const { return words[0]; }
    int16_t Table() const { return words[1]; }
    int16_t Depth() const { return words[2]; }
};

struct IndexEntry {
    IndexAddressEntry address;  // its pageCount is the next new page number
    int32_t root = kNoIndexPage;
    int32_t firstFree = kNoIndexPage;
    uint8_t keyType = 0;
    uint8_t useMark = 0;
    uint8_t damaged = 0;  // a damaged page was met; kept apart from the mark
    uint8_t flags = 0;
    uint8_t half = 64;    // a page holds at most 2 x half keys
    uint16_t holder = 0;  // the process whose access holds the use mark
    IndexFieldPath path;
    std::vector<int32_t> dirtyPages;  // pages the flush must write
    // The entry as the data file holds it (machine order), so that a flush
    // writes only the entries that changed.
    std::array<uint8_t, kStoredIndexEntryBytes> onDisk{};
    bool onDiskKnown = false;
};

// Keys per page of an index on a field of this type (alpha: its length).
int16_t IndexPageCapacity(uint8_t fieldType, int16_t alphaLength);
// True for the types an index can be made on.
bool IndexableFieldType(uint8_t fieldType);

// The index table and the last process's access, read in place: the tree
// code asks for both many times a key.
struct IndexAccessState;
namespace index_access {
extern std::vector<IndexEntry> gEntries;
extern uint16_t gLastProcess;
extern IndexAccessState* gLastAccess;  // null until asked, and when it goes
// The error flag of the index layer and its last error, tested after
// every page call.
extern bool gIoError;
extern int16_t gLastError;
IndexAccessState& FindIndexAccess(uint16_t process);
}  // namespace index_access

// The index table, numbered from 1.
inline int16_t IndexCount() { return int16_t(index_access::gEntries.size()); }
inline IndexEntry* GetIndexEntry(int16_t index) {
    std::vector<IndexEntry>& entries = index_access::gEntries;
    if (index < 1 || index > int16_t(entries.size())) return nullptr;
    return &entries[size_t(index - 1)];
}
// Forgets every entry with its tables and pages in memory (the data
// file's table is read in anew).
void ClearIndexTable();
// A new entry (a deleted one reused): its number.
int16_t AddIndexEntry(uint8_t keyType, int16_t alphaLength, const IndexFieldPath& path);

// The running process's access.
struct IndexAccessState {
    int16_t index = 0;
    uint16_t capacity = 0;
    uint8_t keyType = 0;
    int32_t stampPages = 0, stampRoot = kNoIndexPage, stampFree = kNoIndexPage;
    uint8_t backwardReadAhead = 0;
    uint8_t noPriority = 0;
    // Page operations go to the transaction's private trees while raised.
    uint8_t privateSwitch = 0;
    // The index hooks' transaction answer as the access began: nothing within an access
    // opens or ends the process's transaction.
    uint8_t inTransaction = 0;
    // Per index: a word kept at 0, the added-keys root, the removed-keys root.
    std::vector<int32_t> transactionTrees;
};
// Always inline: every page call of every key asks for it, and the batched build's large
// units leave it out of line otherwise.
[[gnu::always_inline]] inline IndexAccessState& CurrentIndexAccess() {
    const uint16_t process = GetCurrentProcessNumber();
    if (index_access::gLastAccess == nullptr || index_access::gLastProcess != process) [[unlikely]]
        return index_access::FindIndexAccess(process);
    return *index_access::gLastAccess;
}

// What the index layer asks of the engine around it.
struct IndexHooks {
    bool (*inTransaction)() = nullptr;
    // Data-file space for pages: an address, or -1 when none can be had.
    int32_t (*allocateSpace)(int32_t size) = nullptr;
    void (*freeSpace)(int32_t address, int32_t size) = nullptr;
    void (*reportError)(int16_t category, int16_t error, int16_t index) = nullptr;
    // An index found damaged, at the end of its access.
    void (*indexDamaged)(int16_t index) = nullptr;
};
// Defaults: the process's transaction, the data file's allocator, a logged
// report, and the damaged index queued for deletion.
void SetIndexHooks(const IndexHooks& hooks);
const IndexHooks& GetIndexHooks();
// What this library has in an entry nothing took.
const IndexHooks& DefaultIndexHooks();

bool BeginTableIndexAccess(int16_t index);
void EndTableIndexAccess();
// At a process's end: the use marks it holds are released and its private
// pages dropped, so no other process waits for it for ever.
void ReleaseProcessIndexAccess(uint16_t process);

// The engine-wide I/O error flag of the index layer, and its last error.
inline bool IndexIOError() { return index_access::gIoError; }
inline int16_t IndexLastError() { return index_access::gLastError; }
inline void ClearIndexIOError() {
    index_access::gIoError = false;
    index_access::gLastError = 0;
}
// Reports an error (category 11), raising the flag; a damaged page also
// raises the damage mark of the index under access.
void ReportIndexError(int16_t error);

// Installs the index table as the address tables' index entries and the
// index layer's page release in the page cache; reset forgets everything.
void StartIndexes();
void ResetIndexes();
