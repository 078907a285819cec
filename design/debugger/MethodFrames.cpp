// The processes' call chains (see MethodFrames.h).
#include "design/debugger/MethodFrames.h"

#include <map>
#include <vector>

#include "engine/process/ProcessRecords.h"

namespace debugger {

namespace {

// Keeps the frames of each process's running methods in one shared map, keyed by the number in the
// process record's callChain. A push starts a chain when the record names none, a pop erases it
// with its last frame, and EndProcessCallChain erases what is left.
struct ChainStore {
    std::map<uint32_t, std::vector<MethodFrame>> chains;
    uint32_t lastId = 0;
};
ChainStore& Store() {
    static ChainStore store;
    return store;
}

void Push(const MethodFrame& frame) {
    taskuser* record = CurrentProcessRecord();
    if (record == nullptr) return;
    ChainStore& s = Store();
    // A number whose chain is gone counts as no chain, so a new one is made.
    if (record->callChain == 0 || s.chains.count(record->callChain) == 0) {
        // Never 0, and not one still in use after the counter wraps.
        do {
            ++s.lastId;
        } while (s.lastId == 0 || s.chains.count(s.lastId) != 0);
        record->callChain = s.lastId;
    }
    s.chains[record->callChain].push_back(frame);
}

void Forget(taskuser& record) {
    // Erasing comes first because it needs the number cleared next.
    Store().chains.erase(record.callChain);
    record.callChain = 0;
}

}  // namespace

void PushDatabaseMethodFrame(int16_t kind) { Push(MethodFrame{FrameKind::kDatabaseMethod, kind, 0}); }

void PushProjectMethodFrame(int16_t method, int32_t argument) {
    Push(MethodFrame{FrameKind::kProjectMethod, method, argument});
}

void PopMethodFrame() {
    taskuser* record = CurrentProcessRecord();
    if (record == nullptr || record->callChain == 0) return;
    auto it = Store().chains.find(record->callChain);
    if (it == Store().chains.end()) {
        // The number can outlive its chain, as after ResetMethodFrames.
        record->callChain = 0;
        return;
    }
    if (!it->second.empty()) it->second.pop_back();
    if (it->second.empty()) Forget(*record);
}

// The span views the stored vector without copying, so it must not be used after a push or pop on
// that chain or a reset.
std::span<const MethodFrame> CallChainFrames(uint32_t chain) {
    const auto it = Store().chains.find(chain);
    if (chain == 0 || it == Store().chains.end()) return {};
    return it->second;
}

int32_t CallChainDepth(uint32_t chain) { return int32_t(CallChainFrames(chain).size()); }

void EndProcessCallChain(int16_t process) {
    if (taskuser* record = GetProcessRecordByNumber(process); record && record->callChain != 0) Forget(*record);
}

void ResetMethodFrames() { Store() = ChainStore{}; }

}  // namespace debugger
