// Arrays lent from the cache zone (see CacheLentArrays.h).
#include "engine/cache/CacheLentArrays.h"

#include "engine/cache/CacheZone.h"

void* TakeCacheLentBytes(size_t bytes) {
    if (bytes < kCacheLentMinimumBytes || bytes > UINT32_MAX / 2 || !CacheZoneExists()) return nullptr;
    // A lending leaves the toolbox error as it found it, whether the zone
    // had room or the heap serves instead.
    const uint16_t error = LastToolboxError();
    void* data = LendCachePointer(uint32_t(bytes));
    SetLastToolboxError(error);
    return data;
}

void GiveBackCacheLentBytes(void* data) {
    const uint16_t error = LastToolboxError();
    GiveBackCachePointer(data);
    SetLastToolboxError(error);
}

bool IsCacheLentBytes(const void* data) { return data != nullptr && InCacheZoneRange(data); }
