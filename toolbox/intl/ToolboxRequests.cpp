// The table of toolbox request handlers. It is small and fixed: only a handful
// of requests are answered by the toolbox.
#include "toolbox/intl/ToolboxRequests.h"

#include <array>

#include "toolbox/intl/RealArrays.h"

namespace {

void AnswerExtendedRealsFromDoubles(int16_t, ToolboxRequestFields& fields) {
    // The conversion takes the address of a local handle, and whatever it leaves there goes back
    // into the fields even when the error is not zero.
    Handle h = fields.handle;
    fields.error = ExtendedRealsFromDoubles(&h);
    fields.handle = h;
}

void AnswerDoublesFromExtendedReals(int16_t, ToolboxRequestFields& fields) {
    Handle h = fields.handle;
    fields.error = DoublesFromExtendedReals(&h);
    fields.handle = h;
}

struct Entry {
    int16_t request = 0;
    // A null handler marks a free slot, so a request number of 0 needs no special meaning.
    ToolboxRequestHandler handler = nullptr;
};

// The built-in requests take two slots, which leaves 14 for registered ones.
constexpr size_t kMaxRequests = 16;

// The requests the toolbox answers itself; the others are registered.
std::array<Entry, kMaxRequests> BuiltInRequests() {
    std::array<Entry, kMaxRequests> t{};
    t[0] = {kRequestExtendedRealsFromDoubles, AnswerExtendedRealsFromDoubles};
    t[1] = {kRequestDoublesFromExtendedReals, AnswerDoublesFromExtendedReals};
    return t;
}

std::array<Entry, kMaxRequests>& Table() {
    static std::array<Entry, kMaxRequests> table = BuiltInRequests();
    return table;
}

}  // namespace

ToolboxRequestHandler RegisterToolboxRequest(int16_t request, ToolboxRequestHandler handler) {
    Entry* free = nullptr;
    for (Entry& e : Table()) {
        if (e.handler && e.request == request) {
            ToolboxRequestHandler old = e.handler;
            e.handler = handler;
            return old;
        }
        // The first free slot is only noted here. The loop must run on, because the request may
        // sit in a later slot, and filling the gap at once would enter it twice.
        if (!e.handler && !free) free = &e;
    }
    if (handler && free) *free = {request, handler};
    return nullptr;
}

// Overwrites the whole table, so registered handlers go and replaced built-in ones come back.
void ResetToolboxRequests() { Table() = BuiltInRequests(); }

ToolboxRequestHandler FindToolboxRequest(int16_t request) {
    for (const Entry& e : Table())
        if (e.handler && e.request == request) return e.handler;
    return nullptr;
}

bool ExecuteToolboxRequest(int16_t request, ToolboxRequestFields& fields) {
    ToolboxRequestHandler handler = FindToolboxRequest(request);
    if (!handler) return false;
    handler(request, fields);
    return true;
}
