// The database log's entries and the backup scheduler, as the engine and
// the transactions reach them. Until the log and the backup are built the
// least forms hold: no log is open, so an entry is written nowhere, and no
// backup is ever due. The real ones are installed over the hooks.
#pragma once

#include <cstdint>
#include <span>

namespace backup {

// Entry kinds the engine writes.
inline constexpr int16_t kJournalTransactionStart = 4;
inline constexpr int16_t kJournalTransactionValidated = 5;
inline constexpr int16_t kJournalTransactionCancelled = 6;
inline constexpr int16_t kJournalFlushBegin = 9;
inline constexpr int16_t kJournalFlushEnd = 10;

struct JournalHooks {
    // A log file is open.
    bool (*logOpen)() = nullptr;
    // Writes one entry of kind with its data (numbers big-endian).
    void (*writeEntry)(int16_t kind, std::span<const uint8_t> data) = nullptr;
    // A backup is due now.
    bool (*backupDue)() = nullptr;
};
void SetJournalHooks(const JournalHooks& hooks);
const JournalHooks& GetJournalHooks();
void ResetJournalHooks();

bool IsJournalOpen();
// Nothing when no log is open or the process takes no part (participation
// -1, which the caller passes as takesPart = false).
void WriteJournalEntry(int16_t kind, std::span<const uint8_t> data, bool takesPart = true);
bool IsBackupDue();

}  // namespace backup
