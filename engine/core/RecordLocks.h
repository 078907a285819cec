// Record locks: which process holds each record of a table for modification.
// Kept in memory only, per table: a directory handle of 32-bit slots, one per
// page of 512 owner words (0 free, +n process n, -n process n in the second
// mode). Pages come with the first lock in their range and go when they are
// found empty; a table's one lock while it has no page is held beside the
// directory, with no page, until a page is asked for or another lock comes
// (a find after a find locks one record at a time). Records of 18,000,000
// and above (created inside a transaction) are never locked. A caller asks
// for the second mode by passing record r as -(r + 1).
#pragma once

#include <cstdint>

#include "platform/toolbox/Memory.h"

inline constexpr int32_t kRecordsPerLockPage = 512;
inline constexpr int32_t kLockPageBytes = kRecordsPerLockPage * 2;
inline constexpr int32_t kFirstTransactionRecord = 18000000;

// What record locking asks of the database engine and of the alerts. Missing
// entries answer neutrally: no lock counts, no transaction, no current
// record, no table read-only, nothing shown.
struct RecordLockHooks {
    // The count of locks the process holds in the table, or null.
    int32_t* (*lockCount)(int16_t process, int16_t table) = nullptr;
    // The running process's transaction has touched the record: it stays locked.
    bool (*transactionHoldsRecord)(int16_t table, int32_t record) = nullptr;
    // The running process's current record of the table when it is loaded
    // read-write, else -1.
    int32_t (*keptRecord)(int16_t table) = nullptr;
    // The running process's current record of the table (loaded or not), or -1.
    int32_t (*currentRecord)(int16_t table) = nullptr;
    bool (*tableReadOnly)(int16_t table) = nullptr;
    bool (*recordReadable)(int16_t table, int32_t record) = nullptr;
    // Number of tables; by default the highest table given a directory.
    int16_t (*tableCount)() = nullptr;
    // Alert of the given 'STR#' list and item.
    void (*alert)(int16_t list, int16_t item) = nullptr;
    // The record-busy dialog with the item and the owner's Pascal name (or null).
    void (*recordBusyDialog)(int16_t list, int16_t item, const uint8_t* processName) = nullptr;
};
void SetRecordLockHooks(const RecordLockHooks& hooks);
const RecordLockHooks& GetRecordLockHooks();

// 'STR#' list of the record-busy texts and its items.
inline constexpr int16_t kRecordBusyStrings = 176;
inline constexpr int16_t kRecordBusyReadOnlyItem = 2;
inline constexpr int16_t kRecordBusyLockedItem = 3;
inline constexpr int16_t kRecordBusyGoneItem = 4;

// Creates or grows the table's directory to cover recordCount records. A
// table given no directory is not locked at all; once it has one (even of
// size 0) every lock beyond it grows it. False when memory runs out (the
// directory is left as it was).
bool LockDirectory(int16_t table, int32_t recordCount);
// Slots of the table's directory (0 without one).
int32_t LockDirectorySlots(int16_t table);
// The page handle behind slot p, 0 when missing.
Handle LockPageOf(int16_t table, int32_t page);
// Drops every directory and page (the database closes).
void DropLockDirectories();

// True when the running process now holds the lock. A record beyond the
// directory grows it; when that fails, or another process holds the record,
// false with LockBlocker holding the blocking owner entry (the negated
// number for the second mode; 0: memory, or no running process).
bool LockRecord(int16_t table, int32_t record);
void UnlockRecord(int32_t record, int16_t table);
// The same by a caller holding the count the lockCount hook answers for
// the running process and the table: the lock's change is made there, the
// hook not asked (every find locks one record and unlocks another).
bool LockRecord(int16_t table, int32_t record, int32_t& lockCount);
void UnlockRecord(int32_t record, int16_t table, int32_t& lockCount);
// UnlockRecord(from, table) then LockRecord(table, to) in one, where both
// records lie in one page, the running process holds from's lock (in the
// first mode, outside a transaction) and no one holds to's: true, done;
// false, nothing done.
bool MoveRecordLock(int16_t table, int32_t from, int32_t to);
uint16_t LockBlocker();
// Owner's process number (positive), 0 when unlocked.
int16_t GetRecordLockOwner(int16_t table, int32_t record);
// LockRecord with the caller's count of a record (first mode) that no process
// holds, the running one included: false, nothing done, when one holds it
// (GetRecordLockOwner answers it) or the lock is refused.
bool LockUnheldRecord(int16_t table, int32_t record, int32_t& lockCount);
// Process 0: every lock; own: the process's locks in both modes; otherwise
// the locks of everyone else.
int32_t CountLockedRecords(int16_t table, int16_t process, bool own);
// Frees the first-mode locks of a process, but the running process's kept
// current record and the records its transaction holds.
void ReleaseProcessLocks(int16_t table, int16_t process);
// Table 0: every table.
void ReleaseProcessLocksAll(int16_t table, int16_t process);
// Sets the process's count of locks in the table to the entries it holds in
// the table's lock pages, both modes: the locked-record state brought back to
// the locks themselves after a lock error was reported. Nothing for a table
// without locks or a process that has ended.
void RecountProcessLocks(int16_t table, int16_t process);
// Clears every entry of the process in both modes, whatever keeps them, and
// frees the pages left empty (the process ends).
void ClearLockOwnerEntries(int16_t table, int16_t process);
// Tells the user why the current record of the table could not be loaded
// for modification.
void ReportRecordBusy(int16_t table);
