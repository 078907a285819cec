// Sizing and allocating the cache zone when a database opens: the size from
// the structure's 'mem!' settings and the machine's physical memory, the
// reservation through the shell's memory calls, and the minimum amount a
// purge releases.
#pragma once

#include <cstdint>

inline constexpr int32_t kLowestCacheSize = 0x400000;  // 4 MB
inline constexpr int64_t kPhysicalMemoryCap = 0x7D000000;

// 'mem!' ids and their defaults.
inline constexpr int16_t kMemAdaptiveId = -8;
inline constexpr int16_t kMemFixedSizeId = -7;
inline constexpr int16_t kMemMaximumId = -2;
inline constexpr int16_t kMemMinimumId = -3;
inline constexpr int16_t kMemReserveId = -5;
inline constexpr int16_t kMemPercentId = -6;
inline constexpr int32_t kMemAdaptiveDefault = 1;
inline constexpr int32_t kMemFixedSizeDefault = 0x1000000;
inline constexpr int32_t kMemMaximumDefault = 0x6400000;
inline constexpr int32_t kMemMinimumDefault = 0x1000000;
inline constexpr int32_t kMemReserveDefault = 0x8000000;
inline constexpr int32_t kMemPercentDefault = 50;

bool InitDatabaseCache();
bool ReallocateCache(bool useMinimum, int32_t minimum);
int32_t ComputeCacheSize();
int32_t ComputeAutomaticCacheSize(int32_t maximum, int32_t minimum, int32_t reserve, int32_t percent);
// Size obtained (a multiple of the page size), 0 when none.
int32_t AllocateCacheZone(int32_t wanted, int32_t lowest);
void FreeCacheZone();

int64_t GetPhysicalMemorySize();
int32_t GetMemoryPageSize();
int32_t MinimumPurgeAmount(int32_t cacheSize);
// The purge minimum of the zone now laid out (0 without one).
int32_t CurrentMinimumPurgeAmount();
int32_t CurrentCacheSize();
// Bytes locked in physical memory (0 when not locked).
int32_t CacheLockedSize();

// Asks whether to go on with a smaller cache; headless: goes on, logged.
bool ShowCacheAlert(int32_t bestMegabytes, int32_t realMegabytes);

void ResetCacheSizing();
