// The registry of live area records (see AreaRegistry.h).
#include "plugins/tonemap/AreaRegistry.h"

#include <map>
#include <new>

namespace tonemap {

namespace area_registry {

struct Live {
    AreaKind kind;
    PA_Handle record;
    void* pinned = nullptr;
};

struct Registry {
    std::map<int32_t, Live> live;
    int32_t lastId = 0;
};

Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

}  // namespace area_registry

int32_t RegisterArea(AreaKind kind, PA_Handle record) {
    area_registry::Registry& r = area_registry::TheRegistry();
    if (record == 0 || r.lastId == INT32_MAX) return 0;
    try {
        const int32_t id = ++r.lastId;
        r.live.emplace(id, area_registry::Live{kind, record});
        return id;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

PA_Handle AreaRecord(int32_t id, AreaKind kind) {
    const area_registry::Registry& r = area_registry::TheRegistry();
    const auto it = r.live.find(id);
    return it != r.live.end() && it->second.kind == kind ? it->second.record : 0;
}

void UnregisterArea(int32_t id) { area_registry::TheRegistry().live.erase(id); }

void PinAreaRecord(int32_t id, void* bytes) {
    const auto it = area_registry::TheRegistry().live.find(id);
    if (it != area_registry::TheRegistry().live.end()) it->second.pinned = bytes;
}

void* PinnedAreaRecord(int32_t id, AreaKind kind) {
    const area_registry::Registry& r = area_registry::TheRegistry();
    const auto it = r.live.find(id);
    return it != r.live.end() && it->second.kind == kind ? it->second.pinned : nullptr;
}

std::vector<int32_t> LiveAreasOfKind(AreaKind kind) {
    std::vector<int32_t> ids;
    for (const auto& [id, live] : area_registry::TheRegistry().live)
        if (live.kind == kind) ids.push_back(id);
    return ids;
}

int32_t LiveAreaCount() { return int32_t(area_registry::TheRegistry().live.size()); }

}  // namespace tonemap
