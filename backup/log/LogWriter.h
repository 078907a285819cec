// The database log file's writer: the one open log shared by every engine
// process, an entry appended for every change, the structure snapshot, the
// file header kept current at offset 0, and closing.
//
// Write-ahead: entries wait in a buffer of ours and go to the file in one
// write, then one sync, when SyncLogFile makes them durable before what
// depends on them: the reply path, each validation, the cache flush's start
// (before its redo record, unless the record carries them) and closing call
// it; a sync once a minute stays as a floor. A reader of the file (WritePendingLogHeader) and a full buffer
// write them out unsynced. Entries a commit carries go out as they pile up,
// and at the commit, on a thread of the writer's own, which everything
// that syncs, reads or closes the file waits for first (a commit's few,
// when nothing waits there, it writes itself). The file header goes out
// with each sync (and before the file is read or closed), not after every
// entry: whole entries it does not count yet are counted again when the
// log is next opened. A write or sync that fails
// is never cleared: the log is marked broken, the failure reported (alert,
// journal line, a backup requested) and no entry is written to it again
// (changes go on, as the log never refuses one for its own failure).
// Positions are 64-bit; past kLogRefuseOffset changes are refused (the
// record store sees no room) until a backup starts a new log.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "backup/log/LogFormat.h"
#include "engine/cache/RedoFile.h"

namespace backup {

// A log reaching this size asks for a backup, once.
inline constexpr int64_t kLogBackupRequestSize = 2042626048;
// The file header's offsets are 32-bit: changes stop well before.
inline constexpr int64_t kLogRefuseOffset = 4000000000LL;
// Entries wait in memory until a sync (or a reader of the file) needs them
// on disk, and go out in one write; an entry larger than this, or one the
// buffer has no room for, sends out what waits at once.
inline constexpr size_t kLogBufferBytes = size_t(64) << 10;
// Entries waiting for a commit to carry them go out to the file when more
// than this waits, up to a multiple of kLogWriteOutAlign in the file (the
// rest waits on): the kernel takes aligned writes into its cache in large
// pieces, at half the cost of small unaligned ones. A commit's worth of
// large records mostly waits for the commit, whose writes the writer's
// thread then does while the commit's sync holds the saves anyway.
inline constexpr size_t kLogCarriedWriteBytes = size_t(1) << 20;
inline constexpr int64_t kLogWriteOutAlign = int64_t(128) << 10;
// The volume is flushed at least this often (ticks).
inline constexpr uint32_t kLogFlushTicks = 3600;
// Entries waiting for a commit to carry them past this are synced.
inline constexpr size_t kLogCarryBytes = size_t(16) << 20;

struct LogWriterHooks {
    // The current process's changes are logged (its participation is not
    // -1). Missing: every process's are.
    bool (*processTakesPart)() = nullptr;
    // User number of the current process's token (0 outside a process).
    uint16_t (*currentUser)() = nullptr;
    // The structure snapshot that follows a kind 7 or 12 entry header.
    bool (*structureSnapshot)(std::vector<uint8_t>* out) = nullptr;
    // A write or sync of the log failed (error is an errno value).
    void (*logFailed)(int32_t error, const std::string& path) = nullptr;
    // The log reached kLogBackupRequestSize: a backup is asked for.
    void (*requestBackup)() = nullptr;
    // A backup was already asked for or runs.
    bool (*backupPending)() = nullptr;
    // The cache flush's record in the redo file carries the entries not
    // yet synced (CarryLogEntriesInCommits), so the flush's start needs no
    // sync of the log.
    bool carriedByCommits = false;
};
void SetLogWriterHooks(const LogWriterHooks& hooks);
const LogWriterHooks& GetLogWriterHooks();
void ResetLogWriterHooks();

// The integration mark, log part number (0 reads as 1) and log-ready flag
// of the open data file, kept in its header's reserved bytes.
int64_t DatabaseIntegrationMark();
void SetDatabaseIntegrationMark(int64_t mark);
uint32_t DatabaseLogPartNumber();
void SetDatabaseLogPartNumber(uint32_t part);
bool DatabaseLogReady();
void SetDatabaseLogReady(bool ready);
// The database requires a log file (it does not run without one).
bool DatabaseUsesLog();
void SetDatabaseUsesLog(bool uses);

// A fresh header for a new log of the open data file: no entries, both
// marks the data file's, its stamp, the given part number.
LogFileHeader FreshLogHeader(uint32_t part);

// Reads the 36-byte header of the file at path; 0 or an errno value (EIO
// for a short file).
int32_t ReadLogHeader(const std::string& path, LogFileHeader* out);
// Creates a log file at path holding only header (0600). A file already
// there is never deleted: it is renamed aside with the date and time
// inserted before its extension. 0 or an errno value.
int32_t CreateLogFileAt(const std::string& path, const LogFileHeader& header);
// Writes a log's file header at its start and syncs it (create: make the
// file when missing). 0 or the error.
int32_t WriteLogHeaderAt(const std::string& path, const LogFileHeader& header, bool create);
// The name with " YYYY-MM-DD HHhMMmSS" (now, local) before its extension.
std::string TimeStampedName(const std::string& path);

// Makes the file at path the open log file. Its entries are read: a torn
// or damaged entry is reported through logFailed, the whole file copied
// beside it (its name with the date and time) and then cut after the last
// whole entry, and the header is put right when it does not tell the
// entries read. 0 or an errno value (EIO for an unreadable log).
int32_t UseLogFile(const std::string& path);
// The opening reads a log it integrates only once, in the integration:
// the header of the log at path when the entry it counts last is whole and
// ends the file (what a recovery carried for it put back first), so that
// no torn end waits for the opening to cut; false otherwise.
bool ReadLogHeaderEndingFile(const std::string& path, LogFileHeader* out);
// The integration of the log at path is to read it whole (taken once).
void ExpectWholeLogReading(const std::string& path);
bool TakeWholeLogReadingExpected(const std::string& path);
// That reading went to the file's end, every entry whole and the header
// counting them as they lie: the next use of the log takes it for its own
// while the file stands as it was when expected.
void KeepWholeLogReading(const std::string& path, const LogFileHeader& header, int64_t validEnd);
void ForgetWholeLogReading();
bool IsLogFileOpen();
const std::string& OpenLogPath();
const LogFileHeader& OpenLogHeader();
int64_t OpenLogSize();
// Bytes the log may still grow by: 0 at the offset limit.
int64_t LogRoomLeft();
bool LogBroken();

// Where an entry's data lies in the data file too, once the flush writes
// it (segment 0: nowhere): a commit carrying the entry refers to it there
// when the flush holds the same bytes.
struct LogDataPlace {
    int32_t segment = 0;
    int64_t position = 0;
};

// Appends one entry to the open log; nothing when none is open or the
// current process takes no part. False when the entry could not be written.
bool WriteJournalEntry(uint8_t kind, std::span<const uint8_t> data, uint16_t table = 0, uint32_t record = 0,
                       LogDataPlace place = {});
// A kind 7 (atLogStart) or 12 entry followed by the structure snapshot.
bool WriteStructureToJournal(bool atLogStart);
// Makes every entry written so far durable (one sync for all of them);
// false when the sync failed (the log is then broken).
bool SyncLogFile();
bool LogSyncPending();
// Also the entries only the redo file's records hold so far: before those
// records are given up.
bool SyncCarriedLogEntries();
// Begins that sync on the writer's thread, for a checkpoint to overlap
// with its own writes; SyncCarriedLogEntries then waits for it (and syncs
// itself what was carried after it began).
void BeginSyncCarriedLogEntries();

// The entries since the last durable point ride in each cache flush's
// redo record: gathered (queued to the file, unsynced), then durable with
// the record's sync, and written out to the disk in the background, the
// disk's cache flushed after them; synced in the
// log itself before the redo file's records are given up (begun with the
// checkpoint that gives them up), or the log
// closed. An entry's data with a place
// in the data file is gathered as a piece of its own naming it, so that a
// record holding the same bytes there refers to them. An opening writes
// back what the records carried while the log lacks it.
void CarryLogEntriesInCommits();
bool GatherCarriedLogEntries(std::string* path, uint64_t* identity, std::vector<CarriedPiece>* pieces);
void LogEntriesCarried();
// What the records carried for a log, written into the log at path (and
// synced) when it is that log (the same file, its start mark, part and
// stamp) and counts fewer entries; true when done or not needed there.
bool WriteBackCarriedLogEntries(const CarriedFile& carried, const std::string& path);
// Brings the open log's header on disk up to the entries written (no
// sync), for a reader of the file; false when the log is broken.
bool WritePendingLogHeader();
// Writes a kind 8 entry, the header, syncs and closes; nothing when none
// is open.
void CloseLogFile();
// Closes without a closing entry (the file is being replaced).
void DropLogFile();

}  // namespace backup
