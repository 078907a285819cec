// The server-window process, its pages, its chores and its menus (see
// ServerWindow.h); the shutdown it runs is in ServerShutdown.cpp.
#include "server/ServerWindow.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "backup/log/LogWriter.h"
#include "database/opening/OpenDatabase.h"
#include "database/security/UsersAndGroups.h"
#include "engine/cache/CacheProcess.h"
#include "engine/cache/CacheSizing.h"
#include "engine/index/IndexingProcess.h"
#include "engine/process/ProcessEvents.h"
#include "engine/process/ProcessRecords.h"
#include "engine/process/Scheduler.h"
#include "engine/process/SchedulerControl.h"
#include "engine/resources/PseudoResFile.h"
#include "engine/resources/PseudoResManager.h"
#include "forms/objects/HListOperations.h"
#include "language/interpreter/RuntimeSupport.h"
#include "language/values/DialogObjects.h"
#include "language/values/DialogVariables.h"
#include "language/values/FormDialogs.h"
#include "platform/toolbox/Memory.h"
#include "server/ClientTable.h"
#include "server/DatabaseServices.h"
#include "server/DialogAvailability.h"
#include "server/IniOptions.h"
#include "server/NetworkHost.h"
#include "server/ProcessKinds.h"
#include "server/RegisteredClients.h"
#include "server/RequestLogs.h"
#include "server/ServerForms.h"
#include "server/ServerMain.h"
#include "server/ServerWindowState.h"
#include "server/ApplicationMenuBars.h"
#include "server/ClipboardWindow.h"

namespace clientserver {

namespace {

// A refresh nobody asked for runs once more than this many ticks have passed since the last one.
constexpr uint32_t kRefreshTicks = 600;
// With no event coming in, a pass of the window loop waits up to this long, so it also bounds how
// late the chores and the countdown notice a change.
constexpr uint32_t kEventWaitTicks = 120;
// The shortest wait: an event already queued is still handled (0 would wait
// without limit).
constexpr uint32_t kQuitEventWaitTicks = 1;
// Half the positive range of a signed 32-bit counter: halving above it leaves about as much again
// to count before an overflow.
constexpr int32_t kCounterCeiling = 0x40000000;
// Row texts are cut to this many bytes, and the lists that hold them are created with the same
// length.
constexpr uint16_t kTaskTextLength = 31;
constexpr int16_t kServerWindowKind = 8;
constexpr int16_t kCacheWindowKind = 4;
// Kinds stored on process records; RowColour picks a row's colour by them.
constexpr int16_t kIndexingKind = -5;
constexpr int16_t kWebProcessKind = -6;
constexpr uint32_t kQuitCommand = 0x51554954;  // 'QUIT'
constexpr uint32_t kPreferencesCommand = 0x50524546;  // 'PREF'


bool DialogsPossible() { return shell::CanShowDialogs() && !shell::ServiceWithoutDesktop(); }

// Cuts the window process's sleep short so that it sees a flag its caller has just set. Nothing is
// done when no such process exists or when the caller is that process, whose next pass reads the
// flag anyway.
void WakeServerWindowProcess() {
    const int16_t process = Server().windowProcess;
    if (process > 0 && process != WindowSelf()) PutProcessToSleep(process, 0);
}

// ---- The chores

// The structure's pseudo resource file: the open database's, else the one
// the resource layer names.
int16_t ServedStructure() {
    if (const int16_t opened = opening::StructurePseudoFile(); opened != 0) return opened;
    const CPseudoResFile* file = StructureFile();
    return file ? file->GetFileRef() : 0;
}

// Reads the users and groups again after MarkServerUsersChanged. The request is dropped, not
// retried, when there is no structure or it has no password resource.
void ReloadUsersIfChanged() {
    WindowState& w = TheWindowState();
    if (!w.usersChanged) return;
    const int16_t structure = ServedStructure();
    if (structure != 0) {
        // The current resource file is shared state, so it is remembered here and put back below,
        // whether or not the resource was found.
        const int16_t previous = PseudoCurResFile();
        PseudoUseResFile(structure);
        // The copy only tests that the resource exists; it is released at once and
        // ReadUsersAndGroups does the real reading.
        Handle passwords = PseudoGetResourceCopy(kPasswordResourceType, 0, nullptr);
        if (passwords != 0) {
            mac::DisposeHandle(passwords);
            ReadUsersAndGroups();
            ++w.userReloads;
            // A reload also asks for a structure write, which RunChores carries out in the same
            // pass.
            w.structureChanged = 1;
        }
        PseudoUseResFile(previous);
    }
    w.usersChanged = 0;
}

void WriteStructureIfChanged() {
    WindowState& w = TheWindowState();
    if (!w.structureChanged) return;
    // Cleared before the writing, so a change marked while the write runs stays set for the next
    // pass. With no structure to write, the request is simply dropped.
    w.structureChanged = 0;
    const int16_t structure = ServedStructure();
    if (structure == 0) return;
    PseudoUpdateResFile(structure);
    lang::FlushDatabaseVolumes();
    ++w.structureWrites;
}

// Turns a process slot into its process number; 0 stands for a slot that is not positive or has no
// record.
int16_t NumberOfSlot(int16_t slot) {
    const TaskUserBasic* record = slot > 0 ? GetProcessRecordBySlot(slot) : nullptr;
    return record ? int16_t(record->processNumber) : 0;
}

// Keeps to one indexing process: a live one is only marked with its kind, and a new one is started
// when none lives, a database is open or ready, the server runs and requests are queued.
void StartIndexingIfPending() {
    const int16_t running = IndexingProcessNumber();
    // The number alone is not enough: one left by a process that has ended falls through, so that
    // a new process can be started.
    if (running != 0 && IsProcessAlive(running)) {
        // Started by a request: it is the indexing process all the same.
        shell::SetProcessKind(running, kIndexingKind);
        return;
    }
    const bool open = opening::IsDatabaseOpen() || Server().databaseReady;
    if (!open || !Server().running || IndexRequests().empty()) return;
    // Refresh follows the chores in the window loop, so the new process can appear in the list
    // during this same pass.
    Server().windowRefresh[0] = 1;
    // StartIndexingProcess answers with a slot, while the alive test and the kind setter take a
    // process number.
    const int16_t process = NumberOfSlot(StartIndexingProcess());
    if (process > 0 && IsProcessAlive(process)) shell::SetProcessKind(process, kIndexingKind);
}

// The order matters: a user reload sets the structure flag that the next call consumes.
void RunChores() {
    ReloadUsersIfChanged();
    WriteStructureIfChanged();
    StartIndexingIfPending();
}

// ---- The monitor page

uint32_t CappedAt(uint32_t ticks, uint32_t interval) { return std::min(ticks, interval); }

// The tests run by priority. An ending connection is red even for an indexing or web process, and
// those two kinds win over the local-mode green. A process without a record is black.
int32_t RowColour(int16_t process) {
    const taskuser* record = GetProcessRecordByNumber(process);
    if (record == nullptr) return kRowBlack;
    const auto it = Server().processes.find(process);
    if (it != Server().processes.end() && (it->second.endOfConnection || it->second.secondEnd)) return kRowRed;
    if (record->kind == kIndexingKind) return kRowBlue;
    if (record->kind == kWebProcessKind) return kRowCyan;
    if (it != Server().processes.end() && it->second.localMode) return kRowGreen;
    return kRowBlack;
}

// The first byte holds the length and the characters follow without a terminator, so 3,'a','b','c'
// gives "abc".
std::string PascalText(const uint8_t* pascal) {
    return std::string(reinterpret_cast<const char*>(pascal + 1), pascal[0]);
}

std::string ProcessRowText(int16_t process) {
    const taskuser* record = GetProcessRecordByNumber(process);
    std::string text = "Process " + std::to_string(process);
    if (record != nullptr && record->name[0] != 0) text.append(": ").append(PascalText(record->name));
    return text;
}

// Names a client by the machine name of its first process, or by "Client n" when there is none,
// and adds the peer address when it is not zero. Entry 1 is the server itself.
std::string ClientRowText(int16_t client, const ClientEntry& entry) {
    if (client == 1) return "Server";
    const int16_t first = entry.processes.empty() ? 0 : entry.processes.front();
    const auto it = Server().processes.find(first);
    std::string name;
    if (it != Server().processes.end() && it->second.machineName[0] != 0) name = PascalText(it->second.machineName);
    if (name.empty()) name = "Client " + std::to_string(client);
    if (it != Server().processes.end() && it->second.peerAddress != 0) {
        // The address is printed from its highest byte down, so the top byte becomes the first
        // number.
        const uint32_t a = it->second.peerAddress;
        name.append(" (")
            .append(std::to_string(a >> 24))
            .append(".")
            .append(std::to_string((a >> 16) & 0xFF))
            .append(".")
            .append(std::to_string((a >> 8) & 0xFF))
            .append(".")
            .append(std::to_string(a & 0xFF))
            .append(")");
    }
    return name;
}

// Makes a list item from the first 31 bytes of the text, so a 40-byte text loses its last 9. The
// reference is the client number or the process row, which ReadTaskSelection reads back from the
// item.
Handle NewTaskItem(HListRecord* list, const std::string& text, uint32_t reference) {
    uint8_t pascal[256] = {};
    pascal[0] = uint8_t(std::min<size_t>(text.size(), kTaskTextLength));
    std::memcpy(pascal + 1, text.data(), pascal[0]);
    return HListNewItem(list, pascal, reference);
}

// Keeps the counters from overflowing without changing the hit rates: all twelve are halved
// together. For example, 900,000,000 hits in 1,200,000,000 lookups become 450,000,000 in
// 600,000,000, still 75 percent. Only the overall lookup count is tested.
void RescaleCacheCounters(CacheHitCounters& c) {
    int32_t* all[12] = {&c.hits, &c.lookups};
    // The totals take places 0 and 1; the five pairs by kind fill places 2 to 11.
    for (int i = 0; i < 5; ++i) {
        all[2 + 2 * i] = &c.kindHits[i];
        all[3 + 2 * i] = &c.kindLookups[i];
    }
    // A negative total cannot be a count, so all the rates start again from zero.
    if (c.lookups < 0) {
        for (int32_t* v : all) *v = 0;
    } else if (c.lookups > kCounterCeiling) {
        for (int32_t* v : all) *v /= 2;
    }
}

// The divisor is at least 1, so no lookups at all gives 0 percent instead of a division by zero.
double HitPercent(int32_t hits, int32_t lookups) {
    return double(std::max(hits, 0)) * 100.0 / double(std::max(lookups, 1));
}

// Rebuilds the two-level task list and the flat rows beside it, each client followed by its
// processes, then adds up the activity. The interval must not be 0, since it divides. Without a
// list it returns before writing busyTicks, so the caller has to set that first.
void RebuildTasks(uint32_t interval, uint32_t* busyTicks) {
    WindowState& w = TheWindowState();
    if (w.tasks == nullptr) w.tasks = NewHList(kTaskTextLength);
    if (w.tasks == nullptr) return;
    HListClear(w.tasks);
    w.rows.clear();
    // Client numbers start at 1, one above the index in the table.
    for (int16_t client = 1; client <= int16_t(Server().clients.size()); ++client) {
        const ClientEntry& entry = *Server().clients[size_t(client - 1)];
        MonitorRow clientRow;
        clientRow.client = client;
        clientRow.process = entry.processes.empty() ? 0 : entry.processes.front();
        clientRow.colour = RowColour(clientRow.process);
        // A client line does not turn red; that colour is left to its process lines. Blue, cyan
        // and green carry over from the client's first process.
        if (clientRow.colour == kRowRed || clientRow.colour == kRowBlack) clientRow.colour = kRowBlack;
        clientRow.text = ClientRowText(client, entry);
        std::vector<MonitorRow> children;
        int16_t row = 0;
        for (const int16_t process : entry.processes) {
            // This value marks a missing interval time. If it is still there after the call it
            // counts as 0; otherwise the cap would turn it into the whole interval and the row
            // would show 100 percent.
            uint32_t intervalTicks = uint32_t(-2);
            const uint32_t run = GetProcessTimes(process, &intervalTicks);
            if (intervalTicks == uint32_t(-2)) intervalTicks = 0;
            MonitorRow r;
            r.client = client;
            r.row = ++row;
            r.process = process;
            r.runTicks = run;
            r.intervalTicks = CappedAt(intervalTicks, interval);
            // The product is taken in 64 bits, as 32 would overflow above about 42.9 million
            // ticks. 150 ticks out of 600 give 25.
            r.percent = int32_t(uint64_t(r.intervalTicks) * 100 / interval);
            r.colour = RowColour(process);
            r.text = ProcessRowText(process);
            clientRow.runTicks += run;
            // The uncapped time is summed and the cap comes after the loop. With an interval of
            // 600, two processes at 400 show 66 percent each, and their client's 800 is cut to
            // 600, which is 100 percent.
            clientRow.intervalTicks += intervalTicks;
            children.push_back(r);
        }
        clientRow.intervalTicks = CappedAt(clientRow.intervalTicks, interval);
        clientRow.percent = int32_t(uint64_t(clientRow.intervalTicks) * 100 / interval);
        Handle item = NewTaskItem(w.tasks, clientRow.text, uint32_t(client));
        // A client whose item cannot be made is left out of both the list and the rows, together
        // with its processes.
        if (item == 0) continue;
        HListAppendToTop(w.tasks, item);
        w.rows.push_back(clientRow);
        if (!children.empty()) {
            HListRecord* sub = NewHList(kTaskTextLength);
            if (sub != nullptr) {
                for (const MonitorRow& r : children) {
                    if (Handle child = NewTaskItem(sub, r.text, uint32_t(r.row))) HListAppendToTop(sub, child);
                }
                // The expanded state is kept on the client entry, so it outlives the rebuilding of
                // the list. A sublist that was not attached still belongs to this code and is
                // deleted here.
                if (!HListAttachSubList(w.tasks, item, sub, entry.expanded != 0)) DeleteHList(sub);
            }
        }
        // The process rows are kept even if their sublist could not be made or attached.
        w.rows.insert(w.rows.end(), children.begin(), children.end());
    }
    // The activity: every live process's share of the interval.
    uint32_t busy = 0;
    // This walk goes by process number, not by client, so processes that belong to no client count
    // as activity too.
    for (int16_t n = 1; n <= GetProcessCount(); ++n) {
        if (!IsProcessAlive(n)) continue;
        uint32_t intervalTicks = uint32_t(-2);
        GetProcessTimes(n, &intervalTicks);
        if (intervalTicks != uint32_t(-2)) busy += intervalTicks;
    }
    *busyTicks = CappedAt(busy, interval);
}

// ---- Menu state

struct MenuItemState {
    bool enabled = true;
    std::string text;
};

}  // namespace

// The one state of the window, built on first use. ResetServerWindow assigns over it rather than
// replacing the object, so references to it stay valid.
WindowState& TheWindowState() {
    static WindowState state;
    return state;
}

// Asks for a redraw of the monitor page; a kind other than 0 also asks for the backup and
// information pages. Only flags are set here, and the window process does the drawing.
void RequestServerWindowRefresh(int16_t kind) {
    Server().windowRefresh[0] = 1;
    if (kind != 0) Server().windowRefresh[1] = 1;
    WakeServerWindowProcess();
}

// Leaves a request for the window process, whose loop then calls ShowQuitDialog. It does nothing
// once the server is quitting or a shutdown is under way.
void RaiseServerQuitRequest() {
    ServerGlobals& s = Server();
    if (s.quit || ShutdownInProgress()) return;
    // Without the process nobody runs the sequence: the server quits as it is.
    if (s.windowProcess <= 0 || !IsProcessAlive(s.windowProcess)) {
        if (s.running) RequestServerQuit();
        return;
    }
    TheWindowState().quitRequest = 1;
    WakeServerWindowProcess();
}

bool ServerQuitRequestPending() { return TheWindowState().quitRequest != 0; }

// Only sets a flag; the reading is done by the window process in its chores.
void MarkServerUsersChanged() {
    TheWindowState().usersChanged = 1;
    WakeServerWindowProcess();
}

void MarkServerStructureChanged() {
    TheWindowState().structureChanged = 1;
    WakeServerWindowProcess();
}

CacheHitCounters& ServerCacheCounters() { return TheWindowState().counters; }

// Every lookup counts in the totals, but a kind outside 1 to 5 goes no further, so the five kinds
// can add up to less than the total. Kind 3 is kept at index 2.
void CountCacheLookup(int16_t kind, bool hit) {
    CacheHitCounters& c = TheWindowState().counters;
    ++c.lookups;
    if (hit) ++c.hits;
    if (kind < 1 || kind > 5) return;
    ++c.kindLookups[kind - 1];
    if (hit) ++c.kindHits[kind - 1];
}

// The span looks straight into the stored rows, so it must not be kept across a RebuildTasks or a
// leaving of the window, which clear them.
std::span<const MonitorRow> MonitorRows() { return TheWindowState().rows; }
HListRecord* ServerTasksList() { return TheWindowState().tasks; }
int16_t SelectedClient() { return TheWindowState().selectedClient; }
// 0 means that the client line itself is selected, or nothing at all; process rows count from 1.
int16_t SelectedProcessRow() { return TheWindowState().selectedRow; }

lang::FormDialogContext* ServerWindowContext() { return TheWindowState().window; }
lang::FormDialogContext* CacheWindowContext() { return TheWindowState().cache; }
bool ServerWindowShown() { return TheWindowState().window != nullptr && TheWindowState().shown; }

namespace {
ServerBackupPageSource gBackupPageSource;
}  // namespace

void SetServerBackupPageSource(const ServerBackupPageSource& source) { gBackupPageSource = source; }
const ServerBackupPageSource& GetServerBackupPageSource() { return gBackupPageSource; }

namespace {

// Takes the column positions from four marker objects in the form. The first is kept as it is and
// the others as distances from it: marks at 10, 210, 290 and 370 give 10 and then 200, 280, 360.
void UpdateColumnMarks() {
    WindowState& w = TheWindowState();
    if (w.window == nullptr) return;
    int16_t rects[4][4] = {};
    for (int i = 0; i < 4; ++i)
        lang::GetDialogVariableRect(w.window, FormVariable(serverforms::kColumnMarks[i]), rects[i]);
    w.firstColumn = rects[0][1];
    for (int i = 0; i < 3; ++i) w.columns[i] = int16_t(rects[i + 1][1] - rects[0][1]);
    w.columnsKnown = true;
}

// Declared ahead because the opening functions register these handlers before their definitions.
bool ServerWindowEvent(uint32_t dialog, const mac::EventRecord* event);
bool CacheWindowEvent(uint32_t dialog, const mac::EventRecord* event);

}  // namespace

// Works out the selection from the item references. An item without a parent holds a client
// number; one with a parent holds a process row, and its parent holds the client. No list or no
// current item leaves both at 0.
void ReadTaskSelection() {
    WindowState& w = TheWindowState();
    w.selectedClient = 0;
    w.selectedRow = 0;
    HListRecord* list = w.tasks;
    if (list == nullptr) return;
    Handle item = HListGetCurrentItem(list);
    if (item == 0) return;
    Handle parent = HListParentOf(list, item);
    if (parent == 0) {
        w.selectedClient = int16_t(ReadHListItem(item).reference);
    } else {
        w.selectedClient = int16_t(ReadHListItem(parent).reference);
        w.selectedRow = int16_t(ReadHListItem(item).reference);
    }
}

// Returns null when dialogs are not possible or the form does not open; in the second case the new
// context is released here.
lang::FormDialogContext* OpenServerWindow() {
    WindowState& w = TheWindowState();
    if (!DialogsPossible()) return nullptr;
    if (w.tasks == nullptr) w.tasks = NewHList(kTaskTextLength);
    lang::FormDialogContext* dialog = lang::NewFormDialogContext(true);
    if (dialog == nullptr) return nullptr;
    if (!lang::OpenFormDialogByName(serverforms::kServerWindowForm, nullptr, nullptr, kServerWindowKind, 0, true, dialog, true)) {
        lang::DisposeFormDialogContext(dialog, false);
        return nullptr;
    }
    lang::RegisterModelessDialog(dialog, &ServerWindowEvent);
    // Must be stored before UpdateColumnMarks, which returns at once without a window.
    w.window = dialog;
    w.shown = true;
    UpdateColumnMarks();
    w.cache = nullptr;
    w.selectedClient = w.selectedRow = 0;
    return dialog;
}

void UpdateMonitorPage() {
    WindowState& w = TheWindowState();
    if (w.window == nullptr) return;
    UpdateColumnMarks();
    ReadTaskSelection();
    lang::BeginFormDialogUpdate(w.window);
    // The difference is taken in whichever direction is positive, so the unsigned subtraction
    // cannot wrap, and the result is raised to at least 1 because the percentages divide by it.
    const uint64_t span = w.currentRefresh > w.lastRefresh ? w.currentRefresh - w.lastRefresh
                                                            : w.lastRefresh - w.currentRefresh;
    const uint32_t interval = uint32_t(std::max<uint64_t>(span, 1));
    // Done before the hit rate is worked out, so a negative lookup total does not reach the
    // display.
    RescaleCacheCounters(w.counters);
    lang::SetDialogRealVariable(w.window, FormVariable(serverforms::kCacheHit), HitPercent(w.counters.hits, w.counters.lookups));
    lang::SetDialogLongVariable(w.window, FormVariable(serverforms::kCountTask), GetProcessCount());
    // The first entry is the server itself and is not counted as a user.
    lang::SetDialogLongVariable(w.window, FormVariable(serverforms::kCountUser), int32_t(Server().clients.size()) - 1);
    // Stays 0 if RebuildTasks finds no list to fill.
    uint32_t busy = 0;
    RebuildTasks(interval, &busy);
    if (w.tasks != nullptr)
        lang::SetDialogLongVariable(w.window, FormVariable(serverforms::kTasks), int32_t(HListReference(w.tasks)));
    // The rebuild has thrown away the items that the earlier reading looked at.
    ReadTaskSelection();
    lang::SetDialogRealVariable(w.window, FormVariable(serverforms::kActivity), double(busy) * 100.0 / double(interval));
    lang::EndFormDialogUpdate(w.window);
}

void UpdateServerInfoPage() {
    WindowState& w = TheWindowState();
    if (w.window == nullptr) return;
    lang::BeginFormDialogUpdate(w.window);
    lang::SetDialogLongVariable(w.window, FormVariable(serverforms::kTotalMemory), int32_t(mac::FreeMem() / 1024));
    auto text = [&](const char* name, const std::string& value) {
        uint8_t pascal[256] = {};
        // A Pascal string holds at most 255 bytes, as its length is a single byte; longer values
        // are cut.
        pascal[0] = uint8_t(std::min<size_t>(value.size(), 255));
        std::memcpy(pascal + 1, value.data(), pascal[0]);
        lang::SetDialogTextVariable(w.window, FormVariable(name), pascal);
    };
    if (opening::IsDatabaseOpen()) {
        const std::string structure = shell::OpenStructurePath();
        std::string data = shell::OpenDataFilePath();
        // A data file beside the structure is shown by its name alone.
        const size_t slash = structure.rfind('/');
        // Beside means the same folder and no further slash: with the structure /db/App, the data
        // file /db/App.data is shown as App.data, while /db/sub/App.data keeps its full path. The
        // size test also makes sure that a name remains after the cut.
        const bool beside = slash != std::string::npos && data.size() > slash + 1 &&
                            data.compare(0, slash + 1, structure, 0, slash + 1) == 0 &&
                            data.find('/', slash + 1) == std::string::npos;
        if (beside) data.erase(0, slash + 1);
        text(serverforms::kDatabase, structure);
        text(serverforms::kDataFile, data);
        text(serverforms::kLogFile, backup::IsLogFileOpen() ? backup::OpenLogPath() : std::string());
        lang::SetDialogLongVariable(w.window, FormVariable(serverforms::kCacheMemory), CurrentCacheSize() / 1024);
    } else {
        // Without an open database the fields are emptied, so the values of one closed earlier do
        // not linger.
        text(serverforms::kDatabase, "");
        text(serverforms::kDataFile, "");
        text(serverforms::kLogFile, "");
        lang::SetDialogLongVariable(w.window, FormVariable(serverforms::kCacheMemory), 0);
    }
    lang::EndFormDialogUpdate(w.window);
}

// Both early returns come before the update begins, so a missing source or a failed read leaves
// the page as it was and no update half open.
void UpdateBackupPage() {
    WindowState& w = TheWindowState();
    if (w.window == nullptr || gBackupPageSource.read == nullptr) return;
    ServerBackupPage page;
    if (!gBackupPageSource.read(&page)) return;
    lang::BeginFormDialogUpdate(w.window);
    // The three status fields show only for a status above 0; otherwise they are hidden and their
    // old text is left alone.
    const bool status = page.lastStatus > 0;
    for (const char* name : {serverforms::kLastStatusLabel, serverforms::kLastStatusNumber, serverforms::kLastStatusText})
        lang::ShowHideDialogVariable(w.window, FormVariable(name), status);
    auto text = [&](const char* name, const std::string& value) {
        uint8_t pascal[256] = {};
        pascal[0] = uint8_t(std::min<size_t>(value.size(), 255));
        std::memcpy(pascal + 1, value.data(), pascal[0]);
        lang::SetDialogTextVariable(w.window, FormVariable(name), pascal);
    };
    if (status) {
        text(serverforms::kLastStatusNumber, std::to_string(page.lastStatus));
        text(serverforms::kLastStatusText, page.lastStatusText);
    }
    text(serverforms::kLastSaveDate, page.lastDate);
    text(serverforms::kLastSaveTime, page.lastTime);
    text(serverforms::kLastArchive, page.lastArchive);
    text(serverforms::kLastLogArchive, page.lastLogArchive);
    text(serverforms::kNextSaveDate, page.nextDate);
    text(serverforms::kNextSaveTime, page.nextTime);
    lang::EndFormDialogUpdate(w.window);
}

// Keeps to one cache window: a second call brings the open one to the front. After a failed
// opening the stored pointer stays null, so a later call tries again.
void OpenCacheWindow() {
    WindowState& w = TheWindowState();
    if (w.cache != nullptr) {
        if (w.cache->entry.window) mac::SelectWindow(w.cache->entry.window);
        return;
    }
    if (!DialogsPossible()) return;
    lang::FormDialogContext* dialog = lang::NewFormDialogContext(true);
    if (dialog == nullptr) return;
    if (!lang::OpenFormDialogByName(serverforms::kCacheWindowForm, nullptr, nullptr, kCacheWindowKind, 0, true, dialog, false)) {
        lang::DisposeFormDialogContext(dialog, false);
        return;
    }
    lang::RegisterModelessDialog(dialog, &CacheWindowEvent);
    w.cache = dialog;
    // Fills in the rates now rather than at the next refresh.
    UpdateCacheWindow();
}

void UpdateCacheWindow() {
    WindowState& w = TheWindowState();
    if (w.cache == nullptr) return;
    lang::BeginFormDialogUpdate(w.cache);
    for (int n = 1; n <= 5; ++n) {
        // A kind that has not been looked up divides by 1 and shows 0 percent.
        const int32_t lookups = w.counters.kindLookups[n - 1] == 0 ? 1 : w.counters.kindLookups[n - 1];
        lang::SetDialogRealVariable(w.cache, FormVariable(serverforms::kCacheHitByKind[n - 1]),
                                    double(w.counters.kindHits[n - 1]) * 100.0 / double(lookups));
    }
    lang::EndFormDialogUpdate(w.cache);
}

// Only the visibility changes; the dialog and its context stay open. The flag is switched even
// when the dialog has no platform window.
void ToggleServerWindow() {
    WindowState& w = TheWindowState();
    if (w.window == nullptr) return;
    mac::WindowRef window = w.window->entry.window;
    if (w.shown) {
        w.shown = false;
        if (window) mac::HideWindow(window);
        return;
    }
    w.shown = true;
    if (window) {
        mac::ShowWindow(window);
        mac::SelectWindow(window);
    }
}

namespace {

// Unregisters first, so that events are no longer routed to a dialog being closed, and releases
// the context last because closing still needs it. The caller's pointer is set to null, which
// makes a second call harmless.
void CloseDialog(lang::FormDialogContext*& dialog) {
    if (dialog == nullptr) return;
    lang::UnregisterModelessDialog(dialog);
    lang::CloseFormDialog(dialog);
    lang::DisposeFormDialogContext(dialog, false);
    dialog = nullptr;
}

// Answers false for a dialog other than the current server window, otherwise whatever the form
// dispatcher says about having taken the event.
bool ServerWindowEvent(uint32_t reference, const mac::EventRecord* event) {
    WindowState& w = TheWindowState();
    lang::FormDialogContext* dialog = lang::FormDialogFromRef(reference);
    if (dialog == nullptr || dialog != w.window) return false;
    uint8_t hit[32] = {};
    bool ended = false;
    const bool taken = lang::DispatchFormDialogEvent(dialog, event, hit, &ended, nullptr);
    if (ended) {
        // The close box hides the window; only the server's end closes it.
        dialog->entry.finished = false;
        w.shown = false;
        if (dialog->entry.window) mac::HideWindow(dialog->entry.window);
        // The menu item must now offer to show the window again.
        w.menuTexts[MenuItemCode(401, 6)] = "Show Server Window";
    } else if (HitNamed(hit, serverforms::kTasks)) {
        ReadTaskSelection();
        RequestServerWindowRefresh(0);
    } else if (HitNamed(hit, serverforms::kShowCache)) {
        OpenCacheWindow();
    }
    return taken;
}

bool CacheWindowEvent(uint32_t reference, const mac::EventRecord* event) {
    WindowState& w = TheWindowState();
    lang::FormDialogContext* dialog = lang::FormDialogFromRef(reference);
    if (dialog == nullptr || dialog != w.cache) return false;
    uint8_t hit[32] = {};
    bool ended = false;
    const bool taken = lang::DispatchFormDialogEvent(dialog, event, hit, &ended, nullptr);
    // Unlike the server window, this one is really closed, and the null pointer lets
    // OpenCacheWindow build a new one. The local dialog pointer is not usable after this.
    if (ended) CloseDialog(w.cache);
    return taken;
}

// Runs when a refresh was requested or the last is more than 600 ticks old: with the last at 1000,
// a pass at 1600 returns and one at 1601 goes on.
void Refresh(bool& firstShow) {
    WindowState& w = TheWindowState();
    const uint64_t now = WindowNow();
    if (!Server().windowRefresh[0] && now - w.lastRefresh <= kRefreshTicks) return;
    // The window opens hidden and shows with the first requested refresh
    // (the connection process starting to serve).
    if (firstShow && Server().windowRefresh[0] && w.window != nullptr) {
        // Toggling would hide a window that is already shown, hence the test.
        if (!w.shown) ToggleServerWindow();
        firstShow = false;
    }
    if (w.window != nullptr && w.shown) {
        // UpdateMonitorPage measures its interval from lastRefresh to currentRefresh, so the first
        // is moved on only after the call. Moved before it, the interval would shrink to 1 tick.
        w.currentRefresh = now;
        UpdateMonitorPage();
        w.lastRefresh = now;
        // These pages are redrawn only on request, not by the passing of time.
        if (Server().windowRefresh[1]) {
            UpdateBackupPage();
            UpdateServerInfoPage();
            Server().windowRefresh[1] = 0;
        }
        Server().windowRefresh[0] = 0;
    } else {
        // Nothing to draw: the request is taken all the same.
        w.lastRefresh = now;
        Server().windowRefresh[0] = 0;
        Server().windowRefresh[1] = 0;
    }
    // The cache window follows the refreshes even while the server window is hidden.
    if (w.cache != nullptr) UpdateCacheWindow();
    ++w.refreshes;
}

void HandleEngineCommand(const mac::EventRecord& event) {
    if (event.message == kQuitCommand) {
        // The quit message carries its timeout in the modifiers field; it is stored before
        // ShowQuitDialog runs.
        SetQuitTimeoutWord(int16_t(event.modifiers));
        ShowQuitDialog();
    } else if (event.message == kPreferencesCommand) {
        // The database properties need a desktop: nothing headless.
    }
}

void HandleEvent(const mac::EventRecord& event) {
    // The first event of any sort marks the database as ready, which lets StartIndexingIfPending
    // go ahead.
    Server().databaseReady = 1;
    // Process messages are commands to the server and are not passed on to the dialogs.
    if (event.what == kProcessMessageEvent) {
        HandleEngineCommand(event);
        return;
    }
    lang::FilterFormDialogEvent(&event, 0);
}

// Undoes what the window process set up, in an order that matters: the server window closes before
// the task list is deleted, because the form holds a reference to that list.
void LeaveServerWindow() {
    WindowState& w = TheWindowState();
    CloseShutdownDialog();
    DeleteAllClientsAndProcedures();
    CloseDialog(w.window);
    w.shown = false;
    if (w.tasks != nullptr) DeleteHList(w.tasks);
    w.tasks = nullptr;
    w.rows.clear();
    w.columnsKnown = false;
    std::fill(std::begin(w.columns), std::end(w.columns), int16_t(0));
    CloseDialog(w.cache);
    int32_t last = 0;
    // Components are numbered from 1, and only the result of the last one is kept.
    for (int16_t i = 1; i <= CountNetworkComponents(); ++i) last = NetUnpublish(i);
    w.lastUnpublishResult = last;
}

}  // namespace

// The body of the window process. Each pass does the chores, the countdown, the refresh, a pending
// quit request, one event and the menus, then tests whether to end.
void ServerWindowProcess() {
    WindowState& w = TheWindowState();
    ServerGlobals& s = Server();
    s.quit = 0;
    BeginShutdownRun();
    YieldAbsolute();
    YieldAbsolute();
    bool firstShow = true;
    // A quit already requested by now skips the window and the loop, and so LeaveServerWindow as
    // well.
    if (!w.quitRequest) {
        OpenServerWindow();
        w.lastRefresh = WindowNow();
        // Without a desktop the database counts as ready at once instead of from the first event.
        if (shell::ServiceWithoutDesktop()) s.databaseReady = 1;
        for (;;) {
            RunChores();
            RunShutdownCountdown();
            Refresh(firstShow);
            if (w.quitRequest) {
                // Taken before the dialog is shown, so a request raised meanwhile is not wiped
                // out.
                w.quitRequest = 0;
                ShowQuitDialog();
                // The clients hear of a delay at once, not an event wait later.
                RunShutdownCountdown();
            }
            // A quit with nobody left to wait for ends at this pass's end, not
            // a whole event wait later: a stop signal closes the database at
            // once.
            const uint32_t wait = ShutdownFinalStepsDue() ? kQuitEventWaitTicks : kEventWaitTicks;
            mac::EventRecord event{};
            if (WaitNextProcessEvent(0xFFFF, &event, wait, 0) != 0 && event.what != 0) HandleEvent(event);
            UpdateServerMenus();
            ++w.passes;
            // The final steps are tried first, so they get their chance even when the quit flag is
            // already set.
            if (RunShutdownFinalStepsIfDue() || s.quit || WindowStopAsked()) break;
        }
        LeaveServerWindow();
    }
    s.quit = 1;
    // Cleared before the process ends, so that wake-ups and quit requests no longer aim at it.
    s.windowProcess = 0;
    EndCurrentProcess();
}

// ---- Menus

void UpdateServerMenus() {
    WindowState& w = TheWindowState();
    // Read again on each pass, so the items follow the current selection.
    ReadTaskSelection();
    const bool open = opening::IsDatabaseOpen();
    const bool shutting = ShutdownInProgress();
    // Only the items listed here get an entry; ServerMenuItemEnabled takes the rest as enabled.
    auto set = [&](int16_t menu, int16_t item, bool enabled) { w.menuEnabled[MenuItemCode(menu, item)] = enabled; };
    set(401, 7, open && !shutting);
    set(262, 11, open && !shutting);
    set(400, 8, !shutting);
    set(401, 1, w.selectedClient > 1);
    set(401, 3, ServerWindowShown());
    set(401, 4, ServerWindowShown());
    w.menuTexts[MenuItemCode(401, 6)] = ServerWindowShown() ? "Hide Server Window" : "Show Server Window";
}

bool ServerMenuItemEnabled(uint32_t item) {
    const auto& enabled = TheWindowState().menuEnabled;
    const auto it = enabled.find(item);
    return it == enabled.end() || it->second;
}

// An empty answer means that no text was set for the item.
std::string ServerMenuItemText(uint32_t item) {
    const auto& texts = TheWindowState().menuTexts;
    const auto it = texts.find(item);
    return it == texts.end() ? std::string() : it->second;
}

void HandleServerMenuCommand(uint32_t item) {
    WindowState& w = TheWindowState();
    ServerGlobals& s = Server();
    switch (item) {
        case MenuItemCode(401, 1): {
            // Client 1 is the server itself and cannot be disconnected, even if the command
            // arrives while the menu state is out of date.
            if (w.selectedClient <= 1) break;
            ClientEntry* entry = ClientAt(w.selectedClient);
            if (entry == nullptr) break;
            for (size_t i = 0; i < entry->processes.size(); ++i) {
                // Row 0 stands for the whole client and ends all its processes; row 2 ends only
                // the one at index 1.
                if (w.selectedRow != 0 && int16_t(i + 1) != w.selectedRow) continue;
                if (ClientProcessState* p = ClientStateOf(entry->processes[i])) {
                    // Set before the process is ended, so its row is drawn red for as long as it
                    // remains in the list.
                    p->endOfConnection = 1;
                    p->secondEnd = 1;
                }
                ForceEndProcess(entry->processes[i]);
            }
            w.selectedClient = w.selectedRow = 0;
            RequestServerWindowRefresh(0);
            break;
        }
        case MenuItemCode(401, 3):
        case MenuItemCode(401, 4):
            // Only the entries change here; the list follows when RebuildTasks attaches the
            // sublists again.
            for (auto& entry : s.clients) entry->expanded = item == MenuItemCode(401, 3) ? 1 : 0;
            RequestServerWindowRefresh(1);
            break;
        case MenuItemCode(401, 6): ToggleServerWindow(); break;
        // The flush is made due before the wake-up, so the cache process finds it waiting.
        case MenuItemCode(403, 1): MakeCacheFlushDue(); WakeCacheProcess(); break;
        case MenuItemCode(400, 8): ShowQuitDialog(); break;
        default: break;
    }
}

// Each set of hooks is read, changed in one place and written back, so hooks installed by others
// are kept. The cache and indexing processes ask for the monitor page alone, while the shell's
// flag is passed through.
void InstallServerWindow() {
    CacheProcessHooks cache = GetCacheProcessHooks();
    cache.refreshServerWindow = [] { RequestServerWindowRefresh(0); };
    SetCacheProcessHooks(cache);
    IndexingHooks indexing = GetIndexingHooks();
    indexing.refreshServerWindow = [] { RequestServerWindowRefresh(0); };
    SetIndexingHooks(indexing);
    shell::ShellForwardHooks forward = shell::GetShellForwardHooks();
    forward.refreshServerWindow = [](int16_t flag) { RequestServerWindowRefresh(flag); };
    shell::SetShellForwardHooks(forward);
}

void ResetServerWindow() {
    WindowState& w = TheWindowState();
    // The list is deleted before the state is overwritten, since its pointer is lost after that.
    // Open dialogs are not closed here; LeaveServerWindow does that.
    if (w.tasks != nullptr) DeleteHList(w.tasks);
    w = WindowState{};
    gBackupPageSource = ServerBackupPageSource{};
    ResetShutdown();
    shell::ResetApplicationMenuBars();
    shell::ResetClipboardWindow();
}

}  // namespace clientserver
