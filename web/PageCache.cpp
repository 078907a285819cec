// The page cache and static file sending (see PageCache.h).
#include "web/PageCache.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "forms/misc/HttpDates.h"
#include "web/WebFiles.h"
#include "web/WebResponse.h"
#include "web/WebSettings.h"

namespace web {

namespace {

// Answers requests for static files and keeps the bodies of pages and images in memory, in a list
// ordered by hits and bounded in size. SendStaticFile opens the file first, compares its date with
// the cached entry, and then sends a 304, the cached bytes, the file read whole, or a stream. One
// PageCache serves all requests, and used_ has to equal the summed EntrySize of its entries, so
// entries are added and dropped only together with that count. Applying the settings starts over
// with an empty cache.
constexpr size_t kStreamChunk = 8 * size_t(kSendBlock);

// Names as the file system compares them: on one that tells letter case
// apart, "A.html" and "a.html" are two pages.
bool SameName(std::string_view a, std::string_view b) { return a == b; }

}  // namespace

PageCache& ThePageCache() {
    static PageCache cache;
    return cache;
}

int32_t ReleaseWebCache() {
    PageCache& cache = ThePageCache();
    // Read before Empty sets it to 0; the answer is capped because the count is unsigned and the
    // result is not.
    const uint32_t held = cache.Used();
    cache.Empty();
    return int32_t(std::min<uint32_t>(held, uint32_t(INT32_MAX)));
}

void CacheApplySettings() {
    const WebSettings& s = TheWebSettings();
    ThePageCache().Reset(s.cacheOn > 0 ? uint32_t(s.cacheSize) : 0, s.cacheOn > 0);
}

void PageCache::Reset(uint32_t limit, bool on) {
    Empty();
    limit_ = limit;
    on_ = on && limit > 0;
}

void PageCache::Empty() {
    entries_.clear();
    used_ = 0;
}

void PageCache::Remove(std::list<CacheEntry>::iterator it) {
    // The size comes from the entry, so it has to be subtracted before the erase.
    used_ -= EntrySize(it->data.size());
    entries_.erase(it);
}

// The pointer leads into the list and holds until that entry is removed. Finding an entry counts
// as a hit and may move it: with hits 5, 3, 3 a hit on the last makes it 4 and the order 5, 4, 3.
CacheEntry* PageCache::Lookup(std::string_view name, std::time_t now) {
    if (!on_) return nullptr;
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (!SameName(it->name, name)) continue;
        ++it->hits;
        // Ahead of every entry with fewer hits: the list stays by hits.
        auto to = it;
        while (to != entries_.begin() && std::prev(to)->hits < it->hits) --to;
        // splice relinks the node without copying the page, so iterators and pointers to it stay
        // valid.
        if (to != it) entries_.splice(to, entries_, it);
        // Halving them all keeps the relative order and lets formerly popular pages lose their
        // lead over time.
        if (entries_.front().hits >= kHitsHalvedAt)
            for (CacheEntry& e : entries_) e.hits /= 2;
        (void)now;
        return &*it;
    }
    return nullptr;
}

bool PageCache::MakeRoom(uint32_t size) {
    const uint32_t needed = EntrySize(size);
    // Checked before evicting, so a page that could never fit does not empty the cache for
    // nothing.
    if (needed > limit_) return false;
    while (!entries_.empty() && limit_ - used_ < needed) Remove(std::prev(entries_.end()));
    return limit_ - used_ >= needed;
}

// Replaces an entry of the same name and carries its hit count over. The old entry is gone even
// when the new data finds no room.
void PageCache::Insert(std::string_view name, std::time_t modified, std::string data, std::time_t now) {
    if (!on_ || limit_ == 0 || name.empty()) return;
    uint32_t hits = 1;
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (SameName(it->name, name)) {
            hits = it->hits;
            // The iterator steps on before Remove erases the node it pointed to.
            Remove(it++);
        } else {
            ++it;
        }
    }
    if (!MakeRoom(uint32_t(data.size()))) return;
    used_ += EntrySize(data.size());
    entries_.push_back(CacheEntry{std::string(name), modified, now, hits, std::move(data)});
}

void PageCache::Statistics(int32_t* count, int32_t* percent) const {
    // Below 1024 the division by limit_ / 1024 would be by zero. Counting in whole KB also keeps
    // the product with 100 within 32 bits: 2600 bytes used of 10240 give 2 * 100 / 10 = 20
    // percent.
    if (limit_ < 1024) {
        *count = *percent = 0;
        return;
    }
    *count = int32_t(entries_.size());
    *percent = int32_t((used_ / 1024) * 100 / (limit_ / 1024));
}

// n counts from 1 in list order; reading an entry here is not a hit.
bool PageCache::EntryAt(int32_t n, std::string* name, uint32_t* hits) const {
    if (!on_ || n < 1 || n > int32_t(entries_.size())) return false;
    auto it = entries_.begin();
    std::advance(it, n - 1);
    *name = it->name;
    *hits = it->hits;
    return true;
}

int16_t SendStaticFile(WebProcessState& p, std::string_view urlPath) {
    std::string mime;
    const uint32_t flags = GetFileType(urlPath, &mime);
    return SendStaticFile(p, urlPath, flags, mime);
}

int16_t SendStaticFile(WebProcessState& p, std::string_view urlPath, uint32_t flags, const std::string& mime) {
    VWebContext& c = *p.context;
    if (c.unsafePath) return kResultNotFound;
    while (!urlPath.empty() && urlPath.front() == '/') urlPath.remove_prefix(1);
    // Programs, libraries and scripts are run by the gateways, never sent.
    if ((flags & kTypeGateway) != 0) return kResultNotFound;
    const bool cacheable = (flags & (kTypePage | kTypeImage)) != 0;
    WebFile file;
    // Opened even when the page is cached, because the date on disk decides whether the entry may
    // be used.
    if (const int16_t e = OpenWebFile(urlPath, &file); e != 0) return e;
    const std::time_t now = std::time(nullptr);
    PageCache& cache = ThePageCache();
    const std::string* data = nullptr;
    int64_t size = file.Size();
    std::time_t modified = file.Modified();
    if (cacheable) {
        if (CacheEntry* hit = cache.Lookup(file.Name(), now)) {
            // A page changed on disk is read again, never served stale.
            if (hit->modified == modified) {
                hit->checked = now;
                data = &hit->data;
                size = int64_t(hit->data.size());
            }
        }
    }
    // A file this large is never put into the cache, as only the branch that reads it whole calls
    // Insert.
    const bool stream = data == nullptr && size > kMostWholeFile;
    std::string since;
    std::time_t sinceMoment = 0;
    // An equal date counts as unchanged. A missing or unreadable date falls through to the full
    // answer.
    if (c.GetRequestField("If-Modified-Since", &since) && forms::ParseHttpDate(since, &sinceMoment) &&
        modified <= sinceMoment) {
        c.header.SetStatus(304);
        c.header.SetField("Last-Modified", forms::FormatHttpDate(modified), true);
        c.header.SetField("Connection", KeepAliveAllowed(p) ? "Keep-Alive" : "close", true);
        c.header.WriteHeader(&p.response, &DatabaseName);
        const int16_t r = int16_t(SendData(p, p.response));
        p.response.clear();
        p.answerSent = r == 0;
        return r;
    }
    // May run twice for one answer: the setters replace, so the second call overwrites the first
    // length.
    const auto writeHead = [&](int64_t length) {
        if (!mime.empty()) c.header.SetField("Content-Type", mime, true);
        c.header.SetContentLength(length);
        c.header.SetField("Last-Modified", forms::FormatHttpDate(modified), true);
        c.header.SetField("Connection", KeepAliveAllowed(p) ? "Keep-Alive" : "close", true);
        c.header.WriteHeader(&p.response, &DatabaseName);
    };
    int16_t r = 0;
    if (data != nullptr || !stream) {
        // One send for a small page: head and body together, the file read
        // straight behind the head.
        const size_t start = p.response.size();
        writeHead(size);
        if (data != nullptr) {
            // Copied before SendData, so the pointer into the cache is not needed once sending
            // starts.
            p.response.append(*data);
        } else {
            const size_t head = p.response.size();
            if (!file.AppendAll(&p.response)) {
                // Takes back the head and its fields, so that the error answer does not carry the
                // length and type of the file.
                p.response.resize(start);
                for (const char* name : {"Content-Type", "Content-Length", "Last-Modified", "Connection"})
                    c.header.RemoveField(name);
                return kResultNotFound;
            }
            const size_t got = p.response.size() - head;
            // Stored under the date read at opening: if the file's date has changed since, the
            // next request sees the difference and reads it again.
            if (cacheable) cache.Insert(file.Name(), modified, p.response.substr(head), now);
            // With 5000 bytes announced and 4200 read, the head is written again with 4200 and the
            // body put back behind it.
            if (int64_t(got) != size) {
                // Cut meanwhile: the head says what is sent.
                std::string body = p.response.substr(head);
                p.response.resize(start);
                writeHead(int64_t(got));
                p.response.append(body);
            }
        }
        r = int16_t(SendData(p, p.response));
        p.response.clear();
    } else {
        writeHead(size);
        r = int16_t(SendData(p, p.response));
        p.response.clear();
        // Tried only once the head has gone out. The loop below starts at offset 0, so
        // kCannotSendFile has to mean that no byte of the body was sent.
        int32_t sent = r == 0 ? SendFileData(p, file.Descriptor(), size) : r;
        if (sent != kCannotSendFile) r = int16_t(sent);
        // Allocated only when the loop below is needed.
        std::string chunk(sent == kCannotSendFile ? kStreamChunk : 0, '\0');
        int64_t at = 0;
        while (sent == kCannotSendFile && r == 0 && at < size) {
            const ssize_t n =
                ::pread(file.Descriptor(), chunk.data(), size_t(std::min<int64_t>(size - at, int64_t(chunk.size()))),
                        off_t(at));
            // A read interrupted by a signal took nothing, so the same offset is tried again.
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            at += n;
            r = int16_t(SendDataInBlocks(p, std::string_view(chunk.data(), size_t(n))));
        }
    }
    p.answerSent = true;
    return r;
}

}  // namespace web
