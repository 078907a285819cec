// Sizing and allocating the cache zone (see CacheSizing.h).
#include "engine/cache/CacheSizing.h"

bool InitDatabaseCache() { return true; }
bool ReallocateCache(bool, int32_t) { return true; }
int32_t ComputeCacheSize() { return kMemFixedSizeDefault; }
int32_t ComputeAutomaticCacheSize(int32_t, int32_t minimum, int32_t, int32_t) { return minimum; }
int32_t AllocateCacheZone(int32_t, int32_t) { return 0; }
void FreeCacheZone() {}
int64_t GetPhysicalMemorySize() { return 0; }
int32_t GetMemoryPageSize() { return 4096; }
int32_t MinimumPurgeAmount(int32_t size) { return size / 4; }
int32_t CurrentMinimumPurgeAmount() { return 0; }
int32_t CurrentCacheSize() { return 0; }
int32_t CacheLockedSize() { return 0; }
bool ShowCacheAlert(int32_t, int32_t) { return true; }
void ResetCacheSizing() {}
