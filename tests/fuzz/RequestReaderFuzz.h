// Feeds outside bytes to the server's request reader and dispatcher: the
// first byte chooses whether the process has logged in and whether a link
// key is set, the next six are the request header, the rest is what came
// of its data. Runs inside an engine process in API mode (nothing is
// sent). Shared by the randomized test and the libFuzzer target.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/process/ProcessHooks.h"
#include "engine/records/TableEntries.h"
#include "server/ClientTable.h"
#include "server/RequestDispatcher.h"
#include "server/ServerMain.h"

namespace request_fuzz {

// While it lives, the table entries a request made for its process go
// with the process, as on the started system.
class EntriesEndWithProcesses {
public:
    EntriesEndWithProcesses() : fSaved(GetProcessHooks()) {
        ProcessHooks hooks = fSaved;
        hooks.disposeRecordContexts = DisposeTableEntries;
        SetProcessHooks(hooks);
    }
    ~EntriesEndWithProcesses() { SetProcessHooks(fSaved); }
    EntriesEndWithProcesses(const EntriesEndWithProcesses&) = delete;
    EntriesEndWithProcesses& operator=(const EntriesEndWithProcesses&) = delete;

private:
    ProcessHooks fSaved;
};

inline void FeedRequest(const uint8_t* data, size_t size) {
    clientserver::ClientProcessState* p = clientserver::CurrentClientState();
    if (p == nullptr || size < 7) return;
    p->loggedIn = data[0] & 1;
    p->scrambleKey = (data[0] & 2) ? 0x5A5A5A5Au : 0;
    p->endOfConnection = 0;
    const std::span<const uint8_t, 6> header(data + 1, 6);
    if (!clientserver::TakeRequestHeader(*p, header)) return;
    std::vector<uint8_t> came(data + 7, data + size);
    if (came.size() > size_t(p->requestLength)) came.resize(size_t(p->requestLength));
    clientserver::TakeRequestData(*p, std::move(came));
    clientserver::DispatchRequest();
}

// What the process's end does on the started system: a transaction the
// requests left open (they do not nest) is cancelled, through the
// dispatcher as a client would.
inline void CancelOpenTransaction() {
    constexpr int16_t kCancelTransaction = 13;
    uint8_t request[7] = {1, uint8_t(kCancelTransaction), 0, 0, 0, 0, 0};
    FeedRequest(request, sizeof request);
}

}  // namespace request_fuzz
