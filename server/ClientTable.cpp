// The server's globals and the client table's upkeep.
#include "server/ClientTable.h"

#include <algorithm>

#include "engine/process/ProcessRecords.h"
#include "engine/process/Scheduler.h"
#include "server/ProgressDials.h"
#include "server/RegisteredClients.h"
#include "server/RequestLogs.h"
#include "server/ResourceCache.h"
#include "server/SharedRequestRoutines.h"

namespace clientserver {

// Keeps the server's state in one static object, built on the first call, with two views of a
// connection: the client table, whose entries list process numbers, and a map from process number
// to link state. Lookups in both go through shortcuts, a pointer to the last state and an entry
// hint per process number; the pointer is dropped when its state is erased, the hint is checked at
// each use. When a process leaves and its entry goes with it, the shared names and the
// registration are released through its state, so LeaveClientEntry has to run before
// ForgetClientState.
ServerGlobals& Server() {
    static ServerGlobals globals;
    return globals;
}

void ResetClientServer() {
    ServerGlobals& s = Server();
    // The logger is held by a raw pointer, so it is deleted before the assignment below overwrites
    // that pointer. The assignment also clears lastState together with the map it points into.
    delete s.requestLogger;
    s = ServerGlobals();
    ResetProgressDials();
    resourcecache::ForgetCacheMemory();
    DeleteAllClientsAndProcedures();
}

namespace {

// ClientStateOf of another process than the one last asked for: out of line, so that the
// common answer saves no registers for the map's search.
[[gnu::noinline]] ClientProcessState* LookUpClientState(ServerGlobals& s, int16_t process) {
    s.lastStateProcess = process;
    // The index operator creates a default state for a number not seen before, which is how a
    // state comes into being on first use.
    s.lastState = &s.processes[process];
    return s.lastState;
}

}  // namespace

ClientProcessState* ClientStateOf(int16_t process) {
    if (process <= 0) return nullptr;
    ServerGlobals& s = Server();
    if (s.lastState != nullptr && s.lastStateProcess == process) [[likely]]
        return s.lastState;
    return LookUpClientState(s, process);
}

ClientProcessState* CurrentClientState() {
    const int16_t process = int16_t(GetCurrentProcessNumber());
    if (process == 0) return nullptr;
    ClientProcessState* state = ClientStateOf(process);
    // Having neither component nor link is what marks API mode. The flag is raised here but not
    // lowered when a link appears later.
    if (state->component == 0 && state->link == 0) state->apiMode = 1;
    return state;
}

void ForgetClientState(int16_t process) {
    ServerGlobals& s = Server();
    // The remembered pointer must go with the element, or ClientStateOf would hand out freed
    // memory the next time this number is asked for. Pointers that callers kept from earlier calls
    // end here too.
    if (s.lastStateProcess == process) s.lastState = nullptr;
    s.processes.erase(process);
}

void CopyClientStateToRecord(int16_t process, const ClientProcessState& p) {
    taskuser* r =
        process == int16_t(GetCurrentProcessNumber()) ? CurrentProcessRecord() : GetProcessRecordByNumber(process);
    if (!r) return;
    r->networkComponent = p.component;
    r->linkId = p.link;
    r->clientId = p.clientId;
    r->clientIdCopy = p.clientIdCopy;
    r->peerAddress = p.peerAddress;
    r->inRequest = p.inRequest;
    r->endOfConnection = p.endOfConnection;
    r->secondEnd = p.secondEnd;
    r->requestCode = p.requestCode;
    r->requestLength = p.requestLength;
    r->connectionTick = p.connectionTick;
    r->accepted = p.accepted;
    r->apiMode = p.apiMode;
    r->requestTimeout = p.requestTimeout;
    r->requestCounter = p.requestCounter;
    r->bytesSentForRequest = p.bytesSentForRequest;
    r->scrambleKey = p.scrambleKey;
    r->shortNoticePending = p.shortNoticePending;
    r->shortNoticeValue = p.shortNoticeValue;
}

void ResetServerGlobals() {
    ServerGlobals& s = Server();
    s.quitTimeout = -2;
    s.shuttingDown = 0;
    s.windowRefresh[0] = s.windowRefresh[1] = 0;
    std::fill(std::begin(s.cacheSynchronised), std::end(s.cacheSynchronised), uint8_t(0));
    resourcecache::ForgetCacheMemory();
    s.startingClients = 0;
    // One client and three processes match the single entry that CreateClientTable makes.
    s.clientCount = 1;
    s.serverProcessCount = 3;
    s.totalRequests = 0;
    s.windowRequests = s.lastWindowRequests = 0;
    s.windowBytesIn = s.windowBytesOut = s.lastWindowBytesIn = s.lastWindowBytesOut = 0;
}

void CreateClientTable() {
    ServerGlobals& s = Server();
    s.clients.clear();
    auto entry = std::make_unique<ClientEntry>();
    entry->processes = {1, 2, 3};
    entry->expanded = 1;
    entry->acceptsNotices = 0;
    s.clients.push_back(std::move(entry));
}

int16_t FindClientOfProcess(int16_t process) {
    ServerGlobals& s = Server();
    const auto& clients = s.clients;
    auto lists = [&](size_t i) {
        const auto& p = clients[i]->processes;
        return std::find(p.begin(), p.end(), process) != p.end();
    };
    // A negative number becomes a slot of 32768 or more, beyond what the hints can reach, so it
    // goes straight to the scan.
    const size_t slot = size_t(uint16_t(process));
    if (slot < s.entryHints.size()) {
        const int16_t hint = s.entryHints[slot];
        // Erasing an entry shifts the later ones down, so a hint of 4 may now name another client
        // or lie past the end. It counts only if that entry still lists the process; otherwise the
        // scan finds the right one and rewrites the hint.
        if (hint >= 1 && size_t(hint) <= clients.size() && lists(size_t(hint - 1))) return hint;
    }
    for (size_t i = 0; i < clients.size(); ++i) {
        if (!lists(i)) continue;
        if (process > 0) {
            if (s.entryHints.size() <= slot) s.entryHints.resize(slot + 1, 0);
            s.entryHints[slot] = int16_t(i + 1);
        }
        return int16_t(i + 1);
    }
    return 0;
}

ClientEntry* ClientAt(int16_t index) {
    auto& clients = Server().clients;
    if (index < 1 || size_t(index) > clients.size()) return nullptr;
    return clients[size_t(index - 1)].get();
}

int16_t CountLiveClients() {
    int16_t live = 0;
    for (const auto& entry : Server().clients) {
        if (entry->processes.empty()) continue;
        const int16_t first = entry->processes.front();
        if (!IsProcessAlive(first)) continue;
        // Searched with find, since counting must not create states.
        const auto it = Server().processes.find(first);
        if (it != Server().processes.end() && it->second.component == kLostLinkComponent) continue;
        ++live;
    }
    return live;
}

bool LeaveClientEntry(int16_t process) {
    if (process == 0) process = int16_t(GetCurrentProcessNumber());
    auto& clients = Server().clients;
    bool removed = false;
    for (size_t i = 0; i < clients.size();) {
        auto& p = clients[i]->processes;
        p.erase(std::remove(p.begin(), p.end(), process), p.end());
        // The server's own entry stays even if it were emptied.
        if (p.empty() && i != 0) {
            // The next entry moves into position i, so the index is not advanced.
            clients.erase(clients.begin() + std::ptrdiff_t(i));
            removed = true;
            continue;
        }
        ++i;
    }
    // What the client's processes shared goes with the last of them.
    if (removed) {
        if (const auto it = Server().processes.find(process); it != Server().processes.end()) {
            DropClientSharedNames(it->second);
            WithdrawRegisteredClient(it->second.clientId);
        }
    }
    return removed;
}

void ForceEndProcess(int16_t process) {
    if (!IsProcessAlive(process)) return;
    // The process ends itself: a pending network call of its own gives up
    // at the stop request, its close path closes the link and leaves the
    // client table, and no other fiber's stack is freed under it.
    if (taskuser* record = GetProcessRecordByNumber(process)) record->stopRequested = 1;
    // Both flags are set before the process is unfrozen, so it finds them when it runs again.
    if (auto it = Server().processes.find(process); it != Server().processes.end()) it->second.endOfConnection = 1;
    UnfreezeProcess(process);
    PutProcessToSleep(process, 0);
}

}  // namespace clientserver
