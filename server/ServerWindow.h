// The server-window process: one of the server's three standing processes.
// It keeps what an administrator sees of the server (the "Server Window"
// form with its monitor, information and backup pages, the "Cache Window",
// the server menus), refreshes the pages on a timer and whenever another
// part of the server asks, runs the server's chores (users reloaded after a
// change of the password resources, a changed structure written back, the
// indexing process started for pending index jobs) and runs the shutdown:
// the quit request, the countdown announced to the clients and the final
// steps that raise the server quit flag.
//
// Headless, or as a service without a desktop, no form is opened: every
// page update does nothing, and chores, menus, events and the shutdown
// still run.
#pragma once

#include <cstdint>
#include <span>
#include <string>

struct HListRecord;

namespace lang {
struct FormDialogContext;
}

namespace clientserver {

// ---- The process and who talks to it

void ServerWindowProcess();
// Asks for a refresh of the monitor page (kind not 0: the information and
// backup pages too) and wakes the process.
void RequestServerWindowRefresh(int16_t kind);
// The quit entry: anyone who wants the server to quit (the stop signals,
// the quit command, the menu) raises the quit request; the process then
// runs the shutdown with the quit time-out word. Nothing while a shutdown
// is in progress or the server is quitting already.
void RaiseServerQuitRequest();
bool ServerQuitRequestPending();
// Raised by the requests that store the password resources and by every
// write of the structure's resources: the process reloads the users and
// writes the structure file back at its next pass.
void MarkServerUsersChanged();
void MarkServerStructureChanged();

// ---- The pages (nothing while the server window is not open)

// Opens "Server Window" hidden (null headless, as a service without a
// desktop, or when no form of that name exists).
lang::FormDialogContext* OpenServerWindow();
lang::FormDialogContext* ServerWindowContext();
lang::FormDialogContext* CacheWindowContext();
bool ServerWindowShown();
void UpdateMonitorPage();
void UpdateServerInfoPage();
void UpdateBackupPage();
void OpenCacheWindow();
void UpdateCacheWindow();
void ToggleServerWindow();

// The twelve cache counters the monitor and the cache window show: hits
// and lookups overall, then a pair for each of the cache's five kinds of
// blocks. Rescaled by the monitor page (halved past 0x40000000 lookups,
// cleared when negative).
struct CacheHitCounters {
    int32_t hits = 0;
    int32_t lookups = 0;
    int32_t kindHits[5] = {};
    int32_t kindLookups[5] = {};
};
CacheHitCounters& ServerCacheCounters();
// Counts one lookup of the cache (kind 1 to 5; other kinds count only
// overall).
void CountCacheLookup(int16_t kind, bool hit);

// One row of the "tasks" list as the last monitor refresh made it: a
// client row (row 0) or a process row of that client.
struct MonitorRow {
    int16_t client = 0;   // 1-based entry of the client table
    int16_t row = 0;      // 0 for the client row, else 1..n
    int16_t process = 0;  // the process of a process row (the first one for a client row)
    uint32_t runTicks = 0;
    uint32_t intervalTicks = 0;  // capped at the interval
    int32_t percent = 0;         // of the interval, 0..100
    int32_t colour = 0;          // see the colours below
    std::string text;            // the first column
};
inline constexpr int32_t kRowBlack = 0;
inline constexpr int32_t kRowRed = 1;
inline constexpr int32_t kRowBlue = 2;
inline constexpr int32_t kRowCyan = 3;
inline constexpr int32_t kRowGreen = 4;
std::span<const MonitorRow> MonitorRows();
HListRecord* ServerTasksList();
// The selection of the "tasks" list: the client (0 none) and the row
// within it (0 the client row).
void ReadTaskSelection();
int16_t SelectedClient();
int16_t SelectedProcessRow();

// ---- The backup page
//
// The backup fills this in when asked; the page shows it. Dates and times
// are already texts in the user's format.
struct ServerBackupPage {
    int32_t lastStatus = 0;  // 0 or negative: no status line
    std::string lastStatusText;
    std::string lastDate, lastTime;
    std::string lastArchive, lastLogArchive;
    std::string nextDate, nextTime;
};
struct ServerBackupPageSource {
    // Fills the page; false when there are no backup settings (the page is
    // left alone). Missing: no backup page.
    bool (*read)(ServerBackupPage* page) = nullptr;
};
void SetServerBackupPageSource(const ServerBackupPageSource& source);
const ServerBackupPageSource& GetServerBackupPageSource();

// ---- Menus
//
// Items are coded menu number << 16 | item number.
inline constexpr uint32_t MenuItemCode(int16_t menu, int16_t item) { return uint32_t(menu) << 16 | uint16_t(item); }
void UpdateServerMenus();
void HandleServerMenuCommand(uint32_t item);
// The state UpdateServerMenus gave an item (enabled when never set) and
// its title (empty when not retitled).
bool ServerMenuItemEnabled(uint32_t item);
std::string ServerMenuItemText(uint32_t item);

// ---- The shutdown

// Starts the sequence with the quit time-out word (-2 ask, -1 wait until
// every client has left, 0..65534 disconnect after that many minutes).
void ShowQuitDialog();
// The quit time-out word, and the setting it takes where the operator
// would be asked (minutes, -1 waits for the clients; default 0).
int32_t QuitTimeoutWord();
void SetQuitTimeoutWord(int32_t word);
void SetQuitTimeoutSetting(int32_t minutes);
int32_t QuitTimeoutSetting();
// A pass's parts of the sequence: the countdown (every 300 ticks while a
// shutdown is in progress), and at the pass's end the final steps when
// their time has come (true once they ran).
void RunShutdownCountdown();
bool RunShutdownFinalStepsIfDue();
// True while a shutdown is in progress whose final steps would start now.
bool ShutdownFinalStepsDue();
bool ShutdownInProgress();
bool ShutdownDelayMode();
int32_t ShutdownMinutes();
lang::FormDialogContext* ShutdownDialogContext();
// The "bCancel" of "Shutting Down Server": every client is told -1 and new
// connections are accepted again.
void CancelShutdown();
// The final steps had to end the shutdown method or the indexing process
// by force.
bool ShutdownEndedByForce();
// That process was one of them (the server's stop retires it at once).
bool ShutdownEndedProcessByForce(int16_t process);
// The tick at which the final steps raised the server quit flag (0: they
// did not run).
uint64_t ShutdownQuitTick();

// Database method kind of the shutdown method.
inline constexpr int16_t kServerShutdownMethod = 4;
// The bound on each wait of the final steps.
inline constexpr uint32_t kShutdownWaitTicks = 600;

// The program's start and reset.
void InstallServerWindow();
void ResetServerWindow();

}  // namespace clientserver
