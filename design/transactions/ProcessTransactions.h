// Process transactions: one open transaction a process, its records kept
// in the engine's private maps (RecordCaches.h) and its transaction file
// ("$<process>$.trs"), and the three operations the rest of the system
// calls. A validation replays the kept records into the data file in
// ascending record order, inside the engine's exclusive section and with
// the flush held off until the replay is whole; a cancel throws them away.
//
// The record operations of the replay are reached through
// TransactionReplayHooks; the real forms save through the record store
// (below) and delete through the interpreter's deletion. Without them, a
// least form replays through the storage core: an image takes new space,
// its address and a modified place in the record cache; a deletion frees
// the block and puts the number on the free chain, without triggers or
// index keys.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/toolbox/Memory.h"

namespace transactions {

inline constexpr int16_t kValidationFailed = 9444;
inline constexpr int16_t kTransactionWasBad = 9445;
inline constexpr int16_t kMemoryFullAction = 80;
inline constexpr uint32_t kTransactionFileType = 0x54524E53;  // 'TRNS'

struct TransactionReplayHooks {
    // Tables of the database (1 to n).
    int16_t (*tableCount)() = nullptr;
    // Writes record n of table t from its kept image (the cache's form: a
    // 6-byte prefix, then the packed image); answers the engine error.
    int16_t (*replayModified)(int16_t table, int32_t number, Handle image) = nullptr;
    // Stores a record created in the transaction; *assigned takes its real
    // number.
    int16_t (*replayNew)(int16_t table, Handle image, int32_t* assigned) = nullptr;
    // Deletes record n for real (the interpreter's deletion, with triggers).
    int16_t (*replayDelete)(int16_t table, int32_t number) = nullptr;
    // Empties a table's current selection (a cancel of created records;
    // default: the process's selection of the table).
    void (*emptySelection)(int16_t table) = nullptr;
    // Pushes and pops the current record of every table around a replay
    // (default: the process's table entries, with or without buffers).
    void (*saveCurrentRecords)(bool withBuffers) = nullptr;
    void (*restoreCurrentRecords)(bool withBuffers) = nullptr;
    // A backup or a log operation holds the database; the override lets a
    // validation through.
    bool (*databaseFrozen)() = nullptr;
    bool (*freezeOverride)() = nullptr;
    // The log's entries (kinds 4, 5, 6) when one is open.
    void (*writeJournalEntry)(int16_t kind, std::span<const uint8_t> data) = nullptr;
    // The memory-full report of MarkTransactionBad.
    void (*reportActionError)(int16_t action, int16_t error) = nullptr;
};
void SetTransactionReplayHooks(const TransactionReplayHooks& hooks);
const TransactionReplayHooks& GetTransactionReplayHooks();

// The replay through the record store, as the hooks' real forms: the kept
// values become the table's current record and are saved as a change of
// record n, or as a new record taking an ordinary number, with the save
// trigger, the access groups, the unique checks and the index keys.
int16_t ReplayModifiedThroughStore(int16_t table, int32_t number, Handle image);
int16_t ReplayNewThroughStore(int16_t table, Handle image, int32_t* assigned);

// The operations (see the file comment). Results: the process's OK word
// and the current error.
void StartTransaction(bool exclusive, bool renewStamp);
void ValidateTransaction(bool withBuffers);
void CancelTransaction(bool renewStamp);
// The end of a process cancels its transaction, also when the clean-up of
// a process ended by force runs on another one: nothing waits, what it
// kept is thrown away with its file and the exclusive lock, and its state
// goes whole, so that a later process given the same number starts with
// no transaction. The second form is the process-end hook: the process
// whose record is current (the clean-up borrows the ended one's).
void CancelEndedProcessTransaction(uint16_t process);
void CancelEndingProcessTransaction();
// The end of every process, a transaction open or not (the hook above runs
// only for an open one): its exclusive lock given up and its state gone,
// a closed transaction's OK and error words too.
void ForgetEndedProcess(int16_t process);
void MarkTransactionBad();
int16_t OpenTransactionFile();
void SaveCurrentRecords(bool withBuffers);
void RestoreCurrentRecords(bool withBuffers);
void ReleaseTransactionData();

// The running process's state (no transaction while its validation
// replays it into the data file).
bool InTransaction();
bool TransactionEnding();
// The running process's validation is replaying its transaction into the
// data file.
bool TransactionValidating();
// The running process's changes reach the log (its participation is not
// -1, as while its validation replays the records already logged).
bool ProcessTakesPartInJournal();
int16_t TransactionOK();
int16_t TransactionCurrentError();
// The process holding the exclusive lock (0 none); validations running.
uint16_t ExclusiveTransactionOwner();
int32_t ValidationsInProgress();
// The running process's transaction file (empty before it is made).
std::string TransactionFilePath();
// Its end: -1 before the file is made, else the next block's position.
int32_t TransactionFileEnd();
// Appends a block (32-bit length, then the bytes) at the even end;
// answers its position, or -1.
int32_t AppendTransactionBlock(std::span<const uint8_t> bytes);

// The folder of the transaction files (the temporary folder by default).
void SetTransactionFolder(const std::string& folder);

// Installs the transaction file as the record maps' file and the
// transaction flag the storage core reads; reset forgets every process's
// transaction (files closed, not deleted).
void StartProcessTransactions();
void ResetProcessTransactions();
// The reads of a process see its transaction: the record state and the
// indexes ask InTransaction, a record's copy is the transaction's (its
// image, or deleted), and the record tables count the records it created
// (numbered from 18,000,000).
void InstallTransactionReads();

}  // namespace transactions
