// Sizing and allocating the cache zone (see CacheSizing.h).
#include "engine/cache/CacheSizing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/cache/CacheZone.h"
#include "engine/core/Alerts.h"
#include "engine/core/ResourceValues.h"
#include "engine/process/ShellHooks.h"
#include "platform/toolbox/DebugMessage.h"
#include "platform/toolbox/FourCharCode.h"

namespace {

inline constexpr int16_t kCacheMessageList = 91;
inline constexpr int16_t kNoCacheMessage = 123;

// Memory, reserved and locked are kept together because FreeCacheMemory needs all three to take
// the block back. FreeCacheZone leaves cacheSize and minimumPurge as they were, so their readers
// ask CacheZoneExists first.
struct CacheSizingState {
    void* memory = nullptr;
    size_t reserved = 0;
    bool locked = false;
    int32_t cacheSize = 0;
    int32_t lockedSize = 0;
    int32_t minimumPurge = 0;
    int32_t pageSize = 0;
};
CacheSizingState gSizing;

int32_t MemSetting(int16_t id, int32_t defaultValue) {
    return ReadResourceLong(mac::FourCharCode("mem!"), id, defaultValue);
}

void LogCacheNotice(const char* text) {
    // A length byte and then the characters, with no terminating zero; one byte counts to 255, so
    // longer text is cut.
    uint8_t message[256];
    const size_t n = std::min<size_t>(std::strlen(text), 255);
    message[0] = uint8_t(n);
    std::memcpy(message + 1, text, n);
    mac::ShowDebugMessage(message);
}

}  // namespace

int64_t GetPhysicalMemorySize() { return GetSystemPhysicalMemory(); }

int32_t GetMemoryPageSize() {
    if (gSizing.pageSize <= 0) {
        const int32_t page = GetSystemPageSize();
        gSizing.pageSize = page > 0 ? page : 4096;
    }
    return gSizing.pageSize;
}

// With 1,000,000,000 bytes of memory, a reserve of 200,000,000 and 50 percent, the size is
// 400,000,000 before the bounds apply. Memory not above the reserve gives the minimum. The minimum
// is applied last, so it wins over a smaller maximum.
int32_t ComputeAutomaticCacheSize(int32_t maximum, int32_t minimum, int32_t reserve, int32_t percent) {
    if (maximum == minimum) return minimum;
    int64_t physical = GetPhysicalMemorySize();
    if (physical > kPhysicalMemoryCap) physical = kPhysicalMemoryCap;
    int64_t size = minimum;
    if (physical > reserve) size = (physical - reserve) / 100 * percent;
    if (size > maximum) size = maximum;
    if (size < minimum) size = minimum;
    return int32_t(size);
}

int32_t ComputeCacheSize() {
    if (MemSetting(kMemAdaptiveId, kMemAdaptiveDefault) == 0) return MemSetting(kMemFixedSizeId, kMemFixedSizeDefault);
    return ComputeAutomaticCacheSize(
        MemSetting(kMemMaximumId, kMemMaximumDefault), MemSetting(kMemMinimumId, kMemMinimumDefault),
        MemSetting(kMemReserveId, kMemReserveDefault), MemSetting(kMemPercentId, kMemPercentDefault));
}

int32_t MinimumPurgeAmount(int32_t size) {
    // Up to 2 MB the amount is a quarter of the zone, so 2 MB gives 512 KB. Above that it is the
    // natural logarithm of the megabytes, again in megabytes, and grows slowly: 100 MB gives about
    // 4.6 MB.
    if (size <= 0x200000) return size / 4;
    const double megabytes = std::ldexp(double(size), -20);
    const auto amount = int32_t(std::log(megabytes) * 1048576.0);
    return amount < 0x80000 ? 0x80000 : amount;
}

// The old zone goes first, so a result of 0 leaves no zone at all.
int32_t AllocateCacheZone(int32_t wanted, int32_t lowest) {
    FreeCacheZone();
    const int64_t page = GetMemoryPageSize();
    // Read for the properties dialog's sake; locking follows the platform.
    (void)ReadResourceByte(mac::FourCharCode("LCKM"), -1, 0);
    if (wanted <= 0) return 0;
    // Rounded up to whole pages: 10,000 bytes with 4,096-byte pages become 12,288. The cap below
    // keeps the size within int32_t.
    int64_t size = (int64_t(wanted) + page - 1) / page * page;
    if (size > 0x7FFFFFFF) size = 0x7FFFFFFF / page * page;
    for (;;) {
        bool locked = false;
        void* memory = AllocateCacheMemory(size_t(size), &locked);
        if (memory) {
            // The block is not yet in gSizing, so FreeCacheZone could not release it; it is given
            // back here, and no smaller size is tried.
            if (!SetUpCacheZone({static_cast<uint8_t*>(memory), size_t(size)})) {
                FreeCacheMemory(memory, size_t(size), locked);
                return 0;
            }
            gSizing.memory = memory;
            gSizing.reserved = size_t(size);
            gSizing.locked = locked;
            gSizing.lockedSize = locked ? int32_t(size) : 0;
            gSizing.cacheSize = int32_t(size);
            gSizing.minimumPurge = MinimumPurgeAmount(int32_t(size));
            return int32_t(size);
        }
        size -= page;
        // The first size is tried whatever lowest is; later ones must stay above it. From 12,288
        // with lowest 4,096, the tries are 12,288 and 8,192.
        if (size <= lowest || size <= 0) return 0;
    }
}

void FreeCacheZone() {
    // The zone lies inside the memory, so it is torn down before the memory is released.
    TearDownCacheZone();
    if (gSizing.memory) FreeCacheMemory(gSizing.memory, gSizing.reserved, gSizing.locked);
    gSizing.memory = nullptr;
    gSizing.reserved = 0;
    gSizing.locked = false;
    gSizing.lockedSize = 0;
}

bool ReallocateCache(bool useMinimum, int32_t minimum) {
    FreeCacheZone();
    // Without useMinimum the search may go below minimum, so false can still leave a smaller zone
    // in place; InitDatabaseCache relies on this.
    const int32_t lowest = useMinimum ? minimum : kLowestCacheSize;
    const int32_t obtained = AllocateCacheZone(ComputeCacheSize(), lowest);
    return obtained >= minimum;
}

bool ShowCacheAlert(int32_t best, int32_t real) {
    const AlertHooks& hooks = GetAlertHooks();
    // With nobody to answer a form, the notice is logged and the answer is to go on.
    if (!hooks.runForm || (hooks.headless && hooks.headless())) {
        char text[128];
        std::snprintf(text, sizeof text, "CacheAlert: cache of %d MB instead of %d MB, going on", int(real), int(best));
        LogCacheNotice(text);
        return true;
    }
    AlertTextObject objects[2];
    objects[0].name = "bestcachesize";
    objects[1].name = "realcache";
    const int32_t values[2] = {best, real};
    for (int i = 0; i < 2; ++i) {
        char digits[16];
        const int n = std::snprintf(digits, sizeof digits, "%d", int(values[i]));
        // Length byte first, as in LogCacheNotice: 128 is stored as 3, '1', '2', '8'.
        objects[i].text[0] = uint8_t(n);
        std::memcpy(objects[i].text + 1, digits, size_t(n));
    }
    AlertFormRun run;
    run.form = "CacheAlert";
    run.objects = objects;
    const bool cancelled = hooks.runForm(run);
    return !cancelled;
}

bool InitDatabaseCache() {
    const bool adaptive = MemSetting(kMemAdaptiveId, kMemAdaptiveDefault) != 0;
    // The least size accepted without asking; in adaptive mode ReallocateCache may try for more.
    const int32_t wanted =
        adaptive ? MemSetting(kMemMinimumId, kMemMinimumDefault) : MemSetting(kMemFixedSizeId, kMemFixedSizeDefault);
    if (ReallocateCache(false, wanted)) return true;
    if (!CacheZoneExists()) {
        ShowAlertStrings(kCacheMessageList, kNoCacheMessage, 0, 0);
        return false;
    }
    // A smaller zone exists, so the user decides whether to go on; the shift turns bytes into
    // megabytes.
    return ShowCacheAlert(wanted >> 20, gSizing.cacheSize >> 20);
}

int32_t CurrentMinimumPurgeAmount() { return CacheZoneExists() ? gSizing.minimumPurge : 0; }
int32_t CurrentCacheSize() { return CacheZoneExists() ? gSizing.cacheSize : 0; }
int32_t CacheLockedSize() { return gSizing.lockedSize; }

void ResetCacheSizing() {
    // Must precede the assignment, which would lose the only pointer to the memory.
    FreeCacheZone();
    gSizing = CacheSizingState{};
}
