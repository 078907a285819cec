// The plug-in's request and page filters (see WebFilters.h). The routines
// are found by the ids the plug-in registered; what a filter answers is
// taken only when it is there and bounded, and is always given back to the
// release routine.
#include "web/WebFilters.h"

#include "language/enginecalls/WebSlots.h"
#include "platform/toolbox/ObjectRegistry.h"
#include "web/WebProcess.h"
#include "web/WebSessions.h"

namespace web {

namespace {

// The filter's answer copied into `out`; false when there was none to take.
// It runs as the context process the request is served for: its engine
// context, its rights, and the web process's kind.
bool RunFilter(const WebProcessState& p, uint32_t filterId, const std::string& in, std::string* out) {
    WebFilterRoutine* filter = mac::PointerFromId<WebFilterRoutine>(filterId);
    if (filter == nullptr || in.empty() || in.size() > size_t(kMaxFilteredBytes)) return false;
    uint8_t* answer = nullptr;
    int32_t length = 0;
    {
        BorrowedContext borrowed(p.targetProcess);
        taskuser* record = CurrentProcessRecord();
        const int32_t kind = record ? record->kind : 0;
        if (record) record->kind = kWebProcessKind;
        filter(reinterpret_cast<const uint8_t*>(in.data()), int32_t(in.size()), &answer, &length);
        if (record) record->kind = kind;
    }
    if (answer == nullptr) return false;
    const bool taken = length > 0 && length <= kMaxFilteredBytes;
    if (taken) out->assign(reinterpret_cast<const char*>(answer), size_t(length));
    if (WebReleaseRoutine* release = mac::PointerFromId<WebReleaseRoutine>(CurrentWebSlots().releaseFilter))
        release(answer, length);
    return taken;
}

}  // namespace

bool FiltersApply(const WebProcessState& p) { return ServesContextProcess(p); }

bool PageFilterInstalled() { return CurrentWebSlots().pageFilter != 0; }

bool FiltersTakeRawText(const WebProcessState& p) { return CurrentWebSlots().filterFlags != 0 && FiltersApply(p); }

void ApplyRequestFilter(WebProcessState& p) {
    if (!FiltersApply(p)) return;
    std::string filtered;
    if (RunFilter(p, CurrentWebSlots().requestFilter, p.rawRequest, &filtered)) p.rawRequest = std::move(filtered);
}

bool ApplyPageFilter(const WebProcessState& p, std::string& data) {
    if (!FiltersApply(p)) return false;
    std::string filtered;
    if (!RunFilter(p, CurrentWebSlots().pageFilter, data, &filtered)) return false;
    data = std::move(filtered);
    return true;
}

}  // namespace web
