// The backup commands (see BackupCommands.h).
#include "server/BackupCommands.h"

#include <array>
#include <string>

#include "backup/journal/BackupProcess.h"
#include "backup/settings/BackupObjects.h"
#include "design/transactions/ProcessTransactions.h"
#include "engine/cache/CacheProcess.h"
#include "engine/core/DateTimeText.h"
#include "engine/core/ResourceStrings.h"
#include "engine/process/ProcessRecords.h"
#include "engine/process/Scheduler.h"
#include "engine/process/SchedulerControl.h"
#include "language/commands/VariableArguments.h"
#include "language/values/VQ7Variables.h"
#include "language/values/VariableRefs.h"
#include "server/BackupRun.h"
#include "server/ServerWindow.h"

namespace shell {
namespace {

// How long a backup may take to begin once asked for (ticks).
constexpr uint64_t kBackupStartTicks = 60 * 60;
constexpr int16_t kStatusTextList = 3100;
// Both information commands take selectors 0 and 2; 4 is handled by BackupInfoCommand alone.
// Another value leaves the caller's variables as they were.
constexpr int32_t kSelectorLast = 0;
constexpr int32_t kSelectorStatus = 2;
constexpr int32_t kSelectorNext = 4;

// Does nothing when there is no current process record. BackupCommand calls UpdateOKVariable after
// its last write here on each path out.
void SetBackupCommandStatus(int16_t status) {
    if (taskuser* record = CurrentProcessRecord()) lang::SetProcessStatusWord(record, status);
}

// A process number alone is not enough: the number must also belong to a live process, so one left
// by an ended backup does not count.
bool BackupProcessRuns() {
    const int16_t process = BackupProcessNumber();
    return process != 0 && IsProcessAlive(process);
}

// Asks for the backup and waits for it: its start bounded (no cache
// process to start it answers at the bound), its end without one.
void BackupCommand(lang::CommandCall&) {
    // Cleared first, so both early returns leave 0; only the end of the command can raise it to 1.
    SetBackupCommandStatus(0);
    if (transactions::InTransaction()) {
        backup::SetLastBackupStatus(kBackupInTransaction);
        lang::UpdateOKVariable();
        return;
    }
    if (BackupProcessRuns()) {
        YieldAbsolute();
        backup::SetLastBackupStatus(kBackupAlreadyRunning);
        lang::UpdateOKVariable();
        return;
    }
    // A non-zero status is set before asking. If no backup starts to replace it, the test at the
    // end still reads non-zero and gives 0.
    backup::SetLastBackupStatus(kBackupAlreadyRunning);
    // Read before the request is made: a count taken afterwards could already include this
    // backup's end, and the wait would miss it.
    const uint32_t ended = backup::BackupsEnded();
    backup::StartBackupNow();
    WakeCacheProcess();
    // Counted, not polled: a backup that starts and ends between two looks
    // is not missed, and one that never starts ends the wait.
    if (GetCurrentProcessNumber() == 0 || !WaitForBackupEnd(ended, kBackupStartTicks)) {
        // Withdraws the request, so that a backup nobody waits for any more is not started later.
        // Process number 0 comes here without waiting at all.
        if (backup::VBackupScheduler* scheduler = backup::TheBackupScheduler()) scheduler->SetBackupRequested(false);
    }
    SetBackupCommandStatus(backup::LastBackupStatus() == 0 ? 1 : 0);
    lang::UpdateOKVariable();
}

// The variable argument n names, or nothing.
bool VariableArgument(const lang::CommandCall& call, int32_t n, lang::VariableRef* ref) {
    // On false, ref is left untouched, so callers use it only after a true answer.
    const lang::LangValue* a = lang::CommandArgument(call, n);
    if (a == nullptr || !lang::IsVariableDesignator(*a)) return false;
    *ref = lang::RefFromDesignator(*a);
    return true;
}

// Maps a status to its item in kStatusTextList: 1404 gives 102 and 1413 gives 111, just below 112
// for success. Codes outside the cases, such as -1 or 1403, give 0, which callers take as no text.
int16_t StatusTextItem(int16_t status) {
    switch (status) {
        case 0: return 112;
        case 1401: return 127;
        default: return status >= 1404 && status <= 1413 ? int16_t(status - 1404 + 102) : int16_t(0);
    }
}

// Argument 2 receives the date and argument 3 the time, each on its own: if one is not a variable,
// the other is still written. Negative seconds become 0 before the unsigned cast, which would turn
// -1 into 4294967295.
void WriteDateAndTime(const lang::CommandCall& call, VDateRecord date, int32_t seconds) {
    lang::VariableRef first, second;
    if (VariableArgument(call, 2, &first))
        lang::SetVariableByRefToDate(first, uint16_t(date.day), uint16_t(date.month), uint16_t(date.year));
    if (VariableArgument(call, 3, &second)) lang::SetVariableByRefToTime(second, uint32_t(std::max(seconds, 0)));
}

void BackupInfoCommand(lang::CommandCall& call) {
    if (call.argumentCount != 3) return;
    const int32_t selector = int32_t(lang::RealArgument(call, 1));
    const backup::BackupSettings* s = backup::TheBackupSettings();
    if (selector == kSelectorLast) {
        // Without settings or a numbered backup set, an empty date and time 0 are written, so the
        // variables don't keep older values.
        if (s == nullptr || s->currentBackupSet == 0)
            WriteDateAndTime(call, VDateRecord{}, 0);
        else
            WriteDateAndTime(call, s->lastBackupDate, s->lastBackupTime);
    } else if (selector == kSelectorStatus) {
        // Read once, so the number and the text describe the same status.
        const int16_t status = backup::LastBackupStatus();
        lang::VariableRef first, second;
        if (VariableArgument(call, 2, &first)) lang::SetVariableByRefToNumber(first, status);
        // The first byte is the length, so the zeroed buffer is already a valid empty text when
        // the status has no item.
        uint8_t text[256] = {};
        if (const int16_t item = StatusTextItem(status); item != 0) GetResourceString(text, kStatusTextList, item);
        if (VariableArgument(call, 3, &second)) lang::SetVariableByRefToText(second, text);
    } else if (selector == kSelectorNext) {
        // Without a scheduler both variables stay unchanged, unlike selector 0, which writes empty
        // values.
        if (backup::VBackupScheduler* scheduler = backup::TheBackupScheduler()) {
            VDateRecord date;
            int32_t time = 0;
            scheduler->ComputeNextBackup(date, time, false);
            WriteDateAndTime(call, date, time);
        }
    }
}

void LogIntegrationInfoCommand(lang::CommandCall& call) {
    if (call.argumentCount != 3) return;
    const int32_t selector = int32_t(lang::RealArgument(call, 1));
    if (selector == kSelectorLast) {
        VDateRecord date;
        int32_t time = 0;
        backup::LastIntegration(&date, &time);
        WriteDateAndTime(call, date, time);
    } else if (selector == kSelectorStatus) {
        // The status answer here is fixed: number 0 and an empty text, whatever the last
        // integration did.
        lang::VariableRef first, second;
        const uint8_t empty[1] = {0};
        if (VariableArgument(call, 2, &first)) lang::SetVariableByRefToNumber(first, 0);
        if (VariableArgument(call, 3, &second)) lang::SetVariableByRefToText(second, empty);
    }
}

}  // namespace

std::span<const lang::CommandBodyEntry> BackupCommandBodies() {
    // Static storage keeps the returned span valid after the call; a local array would leave it
    // dangling.
    static constexpr std::array<lang::CommandBodyEntry, 3> kBodies{{
        {kBackupCommand, BackupCommand},
        {kBackupInfoCommand, BackupInfoCommand},
        {kLogIntegrationInfoCommand, LogIntegrationInfoCommand},
    }};
    return kBodies;
}

namespace {

// Takes p[0] as the length and the characters from p + 1: bytes 3, 'a', 'b', 'c' give "abc". No
// terminating zero is needed.
std::string BackupPageText(const uint8_t* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

std::string DateText(VDateRecord date) {
    uint8_t text[256] = {};
    DateToText(&date, text, 0);
    return BackupPageText(text);
}

std::string TimeText(int32_t seconds) {
    uint8_t text[256] = {};
    TimeToText(seconds, text, 0);
    return BackupPageText(text);
}

}  // namespace

// Uses the same mapping as selector 2 of BackupInfoCommand, so the page and the language show the
// same text.
std::string LastBackupStatusText() {
    uint8_t text[256] = {};
    if (const int16_t item = StatusTextItem(backup::LastBackupStatus()); item != 0)
        GetResourceString(text, kStatusTextList, item);
    return BackupPageText(text);
}

// Both checks come before any write, so false leaves the page untouched. On true, the parts
// without a value are not cleared: a reused page would keep its older texts.
bool ReadServerBackupPage(clientserver::ServerBackupPage* page) {
    const backup::BackupSettings* s = backup::TheBackupSettings();
    if (s == nullptr || page == nullptr) return false;
    page->lastStatus = backup::LastBackupStatus();
    page->lastStatusText = LastBackupStatusText();
    if (s->currentBackupSet != 0) {
        page->lastDate = DateText(s->lastBackupDate);
        page->lastTime = TimeText(s->lastBackupTime);
        page->lastArchive = s->lastBackupPath;
        page->lastLogArchive = s->lastLogBackupPath;
    }
    if (backup::VBackupScheduler* scheduler = backup::TheBackupScheduler()) {
        VDateRecord date;
        int32_t time = 0;
        scheduler->ComputeNextBackup(date, time, false);
        // Year 0 means that no next backup was computed, so the page's next date and time are not
        // filled in.
        if (date.year != 0) {
            page->nextDate = DateText(date);
            page->nextTime = TimeText(time);
        }
    }
    return true;
}

}  // namespace shell
