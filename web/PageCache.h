// The page cache (small pages of the web folder kept in memory, ordered by
// hits within the cache size) and the sending of a static file: from the
// cache, with a 304 when the browser's copy is current, whole when small,
// streamed in blocks when large.
#pragma once

#include <cstdint>
#include <ctime>
#include <list>
#include <string>
#include <string_view>

#include "web/WebProcess.h"

namespace web {

// Files up to this size are read whole (and cached when their type is).
inline constexpr int64_t kMostWholeFile = 32000;
inline constexpr uint32_t kCacheEntryOverhead = 293;
inline constexpr uint32_t kHitsHalvedAt = 0x3FFFFFFF;

struct CacheEntry {
    std::string name;      // the file's path, compared without case
    std::time_t modified;  // its modification date when read
    std::time_t checked;   // the last look at the disk
    uint32_t hits = 1;
    std::string data;
};

class PageCache {
public:
    void Reset(uint32_t limit, bool on);
    void Empty();
    // nullptr when absent; a hit counts and moves the entry forward.
    CacheEntry* Lookup(std::string_view name, std::time_t now);
    void Insert(std::string_view name, std::time_t modified, std::string data, std::time_t now);
    bool MakeRoom(uint32_t size);
    void Statistics(int32_t* count, int32_t* percent) const;
    // From 1; false out of range.
    bool EntryAt(int32_t n, std::string* name, uint32_t* hits) const;
    uint32_t Used() const { return used_; }
    int32_t Count() const { return int32_t(entries_.size()); }

private:
    static uint32_t EntrySize(size_t dataSize) { return uint32_t((dataSize + kCacheEntryOverhead) & ~size_t(3)); }
    void Remove(std::list<CacheEntry>::iterator it);
    std::list<CacheEntry> entries_;
    uint32_t limit_ = 0;
    uint32_t used_ = 0;
    bool on_ = false;
};

PageCache& ThePageCache();
// The cache as the settings ask (size when on, else 0).
void CacheApplySettings();

// Empties the cache when memory runs short; answers the bytes it held.
int32_t ReleaseWebCache();

// 0 sent; -43 not found; -108 out of memory; or the network's error.
int16_t SendStaticFile(WebProcessState& p, std::string_view urlPath);
// The same for a name whose type (GetFileType's flags and MIME type) the
// caller has already looked up.
int16_t SendStaticFile(WebProcessState& p, std::string_view urlPath, uint32_t flags, const std::string& mime);

}  // namespace web
