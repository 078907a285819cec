// Blocks standing in for the record images an insert leaves in a full
// cache zone: the tests fill the zone's free room with them, and the purge
// hook PurgeZoneFillers gives them back, last first, as a large request
// asks for room.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/cache/CacheZone.h"

namespace zone_fillers {

inline std::vector<Handle>& ZoneFillers() {
    static std::vector<Handle> fillers;
    return fillers;
}

// A purge of record caches: fillers freed until wanted bytes are.
inline int32_t PurgeZoneFillers(int16_t, int32_t wanted) {
    int32_t freed = 0;
    while (freed < wanted && !ZoneFillers().empty()) {
        freed += GetCacheBlockPhysicalSize(ZoneFillers().back());
        DisposeCacheHandle(ZoneFillers().back());
        ZoneFillers().pop_back();
    }
    return freed;
}

}  // namespace zone_fillers
