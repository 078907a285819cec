// Requests served in API mode: a server process without a link, one that
// serves the engine's programming interface rather than a client, runs a
// request through the dispatcher in its own process. Nothing goes on a
// network (every send of the reply path is skipped, notices are dropped);
// the reply the request gives comes back to the code that ran it. The
// request is served with the process's own user, as a client's would be:
// without one only the requests a client may send before its login.
#pragma once

#include <cstdint>
#include <span>

#include "server/ClientTable.h"

namespace clientserver {

// The request's reply; not answered (status -1, no data) when the running
// process has a link, is on the scheduler fiber or is inside a request.
ApiReply RunApiRequest(int16_t code, std::span<const uint8_t> data);

}  // namespace clientserver
