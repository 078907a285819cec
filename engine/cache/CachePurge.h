// Releasing cache space when the zone finds no room: the purge drops what
// can be read again from the data file (unmodified record images, clean
// index pages, clean address-table pages, clean bitmap pages) and ages the
// record and index-page caches. The
// structures it walks belong to the record and data-file layers above, which
// install their steps here.
#pragma once

#include <cstdint>

// Each step answers the bytes it released; it may stop once wanted bytes are
// released. A missing step releases nothing.
struct CachePurgeHooks {
    // Unmodified cached record images with a use count at most bound, for
    // every table (bounds 1, 2, 3, 4, then 32767).
    int32_t (*purgeRecordCaches)(int16_t bound, int32_t wanted) = nullptr;
    // Clean index pages that nothing holds, priority at most bound, for
    // every index (bounds 1, 2, 3, 4, then 32767). A walk of every page
    // sets *lowestLeft to the lowest priority it passed a higher bound
    // would free (above 32767 when none), else to 0.
    int32_t (*purgeIndexPages)(int16_t bound, int32_t wanted, int32_t* lowestLeft) = nullptr;
    // Clean pages of the record and index address tables and unchanged
    // directories.
    int32_t (*purgeAddressTables)(int32_t wanted) = nullptr;
    // Unmodified bitmap pages of the data segments and their emptied lists.
    int32_t (*purgeSegmentBitmaps)(int32_t wanted) = nullptr;
    // Still short of it: modified record images no state an opening
    // restores reaches (new records past the used end) written where they
    // belong ahead of the flush, blocks of about wanted bytes, none when
    // they come short of least bytes, so that they can be dropped; answers
    // the bytes written (0: none was, the rest is left to the flush). The
    // flush writes them so too before its passes, when they are many.
    int32_t (*writeRecordImagesAhead)(int32_t wanted, int32_t least) = nullptr;
    // Ageing at the end of every purge: use counts above 1 lose 1; the
    // index pages' priorities lose 1 too.
    void (*ageRecordCaches)() = nullptr;
    void (*ageIndexPages)() = nullptr;
    // Still short after the flush: the open transactions' record images,
    // then their index pages, written to their transaction files; then the
    // processes' selections paged out to their swap files.
    int32_t (*swapTransactionImages)(int32_t wanted) = nullptr;
    int32_t (*swapTransactionIndexPages)(int32_t wanted) = nullptr;
    int32_t (*pageOutSelections)(int32_t wanted) = nullptr;
};
void SetCachePurgeHooks(const CachePurgeHooks& hooks);
const CachePurgeHooks& GetCachePurgeHooks();

// Releases at least target bytes when it can; answers the bytes released.
// Not re-entered: a purge inside a purge answers 0.
int32_t PurgeCache(int32_t target);
bool IsCachePurgeRunning();
// Incremented by every purge.
uint16_t CachePurgeCounter();

// Closes a stretch of work begun with counter = CachePurgeCounter(): when
// purges happened since and the free bytes fall short of the minimum purge
// amount by more than a tenth of it, purges the shortfall.
void EndCachePurgeScope(uint16_t savedCounter);

// Writes the modified cache to the data file (see CacheFlush.h); nothing
// when nothing is modified or a flush is running.
void FlushDataCache(bool immediately);

void ResetCachePurge();
