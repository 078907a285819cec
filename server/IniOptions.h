// The switches of section "All" of "Q7.INI" (drawing, clipboard and
// PostScript printing), the journal checks that run before the log file is
// written or stopped, and the forwarders through which the backup and the
// command dispatcher reach the database chooser and the server window.
#pragma once

#include <cstdint>

namespace shell {

// The values read from section "All"; the layer's drawing flags and its
// option 157 as this code last set them.
struct IniOptions {
    uint32_t dibFlags = 0x1000;  // gDibFlags
    bool delayClipConversion = true;
    bool clipPrintLayout = true;
    bool printEps = true;
    uint32_t layerDrawingFlags = 0;
    int32_t layerOption157 = 0;
};
IniOptions& GetIniOptions();

// Reads section "All" of "Q7.INI" key by key, each drawing key applied as
// soon as it is read (the last of DIB, DIB16 and DIB8 that is set wins).
void ReadClipboardOptions();

// A journal time stamp: compared by its first word as a signed number, then
// by its second as an unsigned one.
struct JournalStamp {
    int32_t high = 0;
    uint32_t low = 0;
};
// What a journal file's header and the open database both record.
struct JournalIdentity {
    uint32_t databaseId = 0;
    uint32_t sequence = 0;
    JournalStamp first;
    JournalStamp second;
};

// 1 other database, 2 sequence more than one ahead, 0 same first stamp,
// 5 first stamp not later, else 3 (second stamp later) or 4.
int16_t CompareLogWithDatabase(const JournalIdentity& header, const JournalIdentity& database);
// The same against the open database's journal information (code 1 when
// no database is open).
int16_t CompareLogWithDatabase(const JournalIdentity& header);
// Strings 11, 12, 6 and 8 of 'STR#' 171 for codes 1, 2, 4 and 5.
void ReportLogMismatch(int16_t code);

// What the forwarders reach; a missing entry answers false (and nothing
// happens).
struct ShellForwardHooks {
    bool (*chooseDatabase)(int16_t mode) = nullptr;
    void (*refreshServerWindow)(int16_t flag) = nullptr;
    bool (*anyTransactionOpen)() = nullptr;
    bool (*databaseJournal)(JournalIdentity* out) = nullptr;
};
void SetShellForwardHooks(const ShellForwardHooks& hooks);
const ShellForwardHooks& GetShellForwardHooks();

// The chooser in its mode 3; whether it succeeded.
bool ChooseDatabaseQuietly();
void RequestServerWindowRefresh(int16_t flag);
bool IsAnyTransactionOpen();

// Back to the state at load.
void ResetIniOptions();

}  // namespace shell
