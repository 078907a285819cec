// The log entries and the backup scheduler (see JournalEntries.h).
#include "backup/journal/JournalEntries.h"

namespace backup {

namespace {

// Keeps one set of hooks for the whole program and puts each question to it; an unset hook answers
// as no open log or no backup due.
JournalHooks& Journal() {
    static JournalHooks hooks;
    return hooks;
}

}  // namespace

void SetJournalHooks(const JournalHooks& hooks) { Journal() = hooks; }
const JournalHooks& GetJournalHooks() { return Journal(); }
void ResetJournalHooks() { Journal() = JournalHooks{}; }

bool IsJournalOpen() { return Journal().logOpen != nullptr && Journal().logOpen(); }

void WriteJournalEntry(int16_t kind, std::span<const uint8_t> data, bool takesPart) {
    // logOpen is asked anew for each entry that takes part.
    if (!takesPart || !IsJournalOpen() || Journal().writeEntry == nullptr) return;
    Journal().writeEntry(kind, data);
}

bool IsBackupDue() { return Journal().backupDue != nullptr && Journal().backupDue(); }

}  // namespace backup
