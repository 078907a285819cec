// Requests served in API mode (see ApiRequests.h).
#include "server/ApiRequests.h"

#include "engine/process/ProcessRecords.h"
#include "engine/process/Scheduler.h"
#include "server/RequestDispatcher.h"
#include "server/RequestWire.h"

namespace clientserver {

ApiReply RunApiRequest(int16_t code, std::span<const uint8_t> data) {
    ApiReply refused;
    refused.status = kNotServed;
    const int16_t self = int16_t(GetCurrentProcessNumber());
    if (self == 0) return refused;
    ClientProcessState* p = ClientStateOf(self);
    // A process with a link is its client's to serve; a request does not
    // run inside another.
    if (p == nullptr || p->component != 0 || p->link != 0 || p->inRequest) return refused;
    p->apiMode = 1;
    const taskuser* record = CurrentProcessRecord();
    p->loggedIn = record != nullptr && record->securityToken != 0 ? 1 : 0;
    p->requestCode = code;
    p->requestLength = int32_t(data.size());
    p->requestData.assign(data.begin(), data.end());
    p->apiReply = ApiReply{};
    DispatchRequest();
    // The dispatch may have yielded: the state is looked up again.
    p = ClientStateOf(self);
    ApiReply reply = std::move(p->apiReply);
    p->apiReply = ApiReply{};
    p->requestData.clear();
    p->requestCode = 0;
    p->requestLength = 0;
    if (!reply.answered) return refused;
    return reply;
}

}  // namespace clientserver
