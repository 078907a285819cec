// Releasing cache space (see CachePurge.h). When dropping what is clean is
// not enough, the purge flushes in its own process (the flush is atomic
// wherever it runs, and a purge need not wait for the cache process's
// turn) and drops again; then the layers that own transactions and
// selections swap them to their files.
#include "engine/cache/CachePurge.h"

#include <algorithm>

#include "engine/cache/CacheFlush.h"
#include "engine/cache/CacheSizing.h"
#include "engine/cache/CacheZone.h"

namespace {

struct CachePurgeState {
    CachePurgeHooks hooks;
    bool running = false;
    uint16_t counter = 0;
};
CachePurgeState gPurge;

inline constexpr int16_t kPurgeBounds[] = {1, 2, 3, 4, 32767};
inline constexpr int32_t kAheadRounds = 8;

// Runs one step while released is short of target.
template <typename Step>
void PurgeStep(int32_t target, int64_t& released, Step step) {
    if (released >= target) return;
    const int32_t got = step(int32_t(target - released));
    if (got > 0) released += got;
}

// What can be read again from the data file: record images, then index
// pages (the least used first in both), address tables, bitmap pages.
void DropWhatIsClean(int32_t target, int64_t& released) {
    const CachePurgeHooks& hooks = gPurge.hooks;
    if (hooks.purgeRecordCaches)
        for (const int16_t bound : kPurgeBounds)
            PurgeStep(target, released, [&](int32_t wanted) { return hooks.purgeRecordCaches(bound, wanted); });
    if (hooks.purgeIndexPages) {
        // Most pages are dirty while records are added: a bound below every
        // priority the last walk passed would walk them all to free nothing,
        // and nothing changes a page between one bound's walk and the next.
        int32_t lowestLeft = 0;
        for (const int16_t bound : kPurgeBounds)
            if (bound >= lowestLeft)
                PurgeStep(target, released,
                          [&](int32_t wanted) { return hooks.purgeIndexPages(bound, wanted, &lowestLeft); });
    }
    if (hooks.purgeAddressTables) PurgeStep(target, released, hooks.purgeAddressTables);
    if (hooks.purgeSegmentBitmaps) PurgeStep(target, released, hooks.purgeSegmentBitmaps);
}

}  // namespace

void SetCachePurgeHooks(const CachePurgeHooks& hooks) { gPurge.hooks = hooks; }
const CachePurgeHooks& GetCachePurgeHooks() { return gPurge.hooks; }

int32_t PurgeCache(int32_t target) {
    if (gPurge.running) return 0;
    ++gPurge.counter;
    gPurge.running = true;
    const CachePurgeHooks& hooks = gPurge.hooks;
    int64_t released = 0;
    DropWhatIsClean(target, released);
    // Still short: new records' images written ahead a batch at a time and
    // dropped, where the flush would copy every modified image the zone
    // holds at once beside the zone. Only between changes, as the flush.
    if (hooks.writeRecordImagesAhead != nullptr && WritesInProgress() == 0 && CurrentCacheManager() == nullptr &&
        !IsCacheFlushRunning())
        for (int32_t round = 0; released < target && round < kAheadRounds; ++round) {
            // Twice the shortfall: a block written frees less of the zone than its padded size.
            if (hooks.writeRecordImagesAhead(int32_t(std::min<int64_t>(2 * (target - released), INT32_MAX)), 0) <= 0)
                break;
            DropWhatIsClean(target, released);
        }
    // Still short: what the flush writes becomes purgeable. Not while a
    // change is half done, which the flush would only put off.
    if (released < target && WritesInProgress() == 0 && CurrentCacheManager() == nullptr) {
        const int32_t flushes = CacheFlushCount();
        FlushDataCache(true);
        if (CacheFlushCount() != flushes && LastCacheFlushError() == 0 && !LastCacheFlushDeferred())
            DropWhatIsClean(target, released);
    }
    for (auto swap : {hooks.swapTransactionImages, hooks.swapTransactionIndexPages, hooks.pageOutSelections})
        if (swap != nullptr) PurgeStep(target, released, swap);
    if (hooks.ageRecordCaches) hooks.ageRecordCaches();
    if (hooks.ageIndexPages) hooks.ageIndexPages();
    gPurge.running = false;
    return released > 0x7FFFFFFF ? 0x7FFFFFFF : int32_t(released);
}

bool IsCachePurgeRunning() { return gPurge.running; }
uint16_t CachePurgeCounter() { return gPurge.counter; }

void EndCachePurgeScope(uint16_t savedCounter) {
    if (savedCounter == gPurge.counter || !CacheZoneExists()) return;
    const int64_t minimum = CurrentMinimumPurgeAmount();
    const int64_t shortfall = minimum - int64_t(GetCacheZoneFreeBytes());
    if (shortfall > minimum / 10) PurgeCache(int32_t(shortfall));
}

void ResetCachePurge() { gPurge = CachePurgeState{}; }
