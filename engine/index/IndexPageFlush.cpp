// The flush's index-page step (see IndexPageFlush.h).
#include "engine/index/IndexPageFlush.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "engine/cache/CacheFlush.h"
#include "engine/cache/CacheZone.h"
#include "engine/core/DataSegmentIO.h"
#include "engine/index/IndexAccess.h"
#include "engine/index/IndexPages.h"
#include "engine/records/RecordAddressTables.h"
#include "engine/records/RecordCaches.h"
#include "platform/toolbox/ByteOrder.h"

OSErr GatherChangedIndexPages(FlushPieces& pieces) {
    for (int16_t index = 1; index <= IndexCount(); ++index) {
        IndexEntry* entry = GetIndexEntry(index);
        if (entry == nullptr || entry->dirtyPages.empty()) continue;
        std::vector<int32_t> pages = entry->dirtyPages;
        std::sort(pages.begin(), pages.end());
        pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
        std::vector<std::pair<int32_t, Handle>> written;
        for (const int32_t number : pages) {
            const Handle page = FindCachedIndexPage(number, index, false);
            if (page == 0 || CacheHandleData(page)[kPageDirty] == 0) continue;
            // A page an open access holds is half changed: the flush waits.
            if (mac::LoadLE16(CacheHandleData(page) + kPageUseCount) != 0 && entry->useMark != 0) return kFlushItemBusy;
            if (!UnpackIndexPage(page)) return kIndexPageDamagedErr;
            // The page's block is its stored size in whole blocks (a page
            // grows within it without moving): the rest is the piece's slack.
            const int32_t stored = mac::LoadLE16(CacheHandleData(page) + kPageStoredSize);
            const int32_t block = (stored + kIndexPageBlock - 1) / kIndexPageBlock * kIndexPageBlock;
            const uint32_t address = mac::LoadLE32(CacheHandleData(page) + kPageAddress);
            const auto slackOf = [&](size_t size) { return stored == int32_t(size) ? block - stored : 0; };
            // The entries lent by the page's block, which the flush holds
            // unchanged until its pieces are written; its head and offsets,
            // or every byte of any other page, written straight into the
            // flush's storage.
            const bool lent = StoredIndexPageAroundEntries(
                page, TheDataFile().native, [&](size_t head, std::span<const uint8_t> entries, size_t tail) {
                    const auto room = pieces.AddRoomAroundLent(address, 0, head, entries, tail,
                                                               slackOf(head + entries.size() + tail), page);
                    return std::pair{room.head.data(), room.tail.data()};
                });
            const bool made = lent || StoredIndexPageBytesInto(page, TheDataFile().native, [&](size_t size) {
                                  return pieces.AddRoomToFill(address, 0, size, slackOf(size)).data();
                              });
            if (!made) return kIndexPageDamagedErr;
            written.emplace_back(number, page);
        }
        // One clearing per index: the list of dirty pages is walked once,
        // not once a page.
        pieces.OnInPlace([index, written = std::move(written)] {
            std::vector<int32_t> clean;
            for (const auto& [number, page] : written) {
                if (FindCachedIndexPage(number, index, false) != page) continue;
                CacheHandleData(page)[kPageDirty] = 0;
                NoteIndexPageCleaned();
                clean.push_back(number);
            }
            std::sort(clean.begin(), clean.end());
            if (IndexEntry* again = GetIndexEntry(index))
                std::erase_if(again->dirtyPages,
                              [&](int32_t n) { return std::binary_search(clean.begin(), clean.end(), n); });
        });
    }
    return mac::noErr;
}

void StartIndexPageFlush() { SetCacheFlushStep(kFlushIndexPages, GatherChangedIndexPages); }
