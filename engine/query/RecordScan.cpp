// Sequential record reading (see RecordScan.h).
#include "engine/query/RecordScan.h"

#include <algorithm>

#include "engine/cache/CacheZone.h"
#include "engine/records/RecordAddressTables.h"
#include "engine/records/RecordBuffers.h"
#include "engine/records/RecordCaches.h"
#include "engine/records/RecordImages.h"
#include "engine/records/TableEntries.h"
#include "engine/selection/BitTables.h"

namespace {

// Turns a set or an array of record numbers into a reading order and hands out the records' stored
// images one at a time. A set is walked once through its bits, and the walk is written down as
// signed 16-bit entries from which later walks are rebuilt without reading the set again. Both
// scan starts fill the places and then make the reader, so NextScannedRecord yields nothing before
// one of them has run. SortRecordsByAddress works apart from the scans, on the caller's own array.
constexpr int16_t kLongestAdvance = 32767;

void RecordAdvance(SetVisit& v, int32_t distance) {
    // A longer gap is split to fit 16 bits: 40000 becomes -32767 and -7233, which the replay adds
    // up before it returns a record.
    while (distance > kLongestAdvance) {
        v.visits.push_back(int16_t(-kLongestAdvance));
        distance -= kLongestAdvance;
    }
    v.visits.push_back(int16_t(-distance));
}

// Members 3, 4 and 9 are recorded as -3, 2, -5, 1: each advance counts from the last member
// returned, and the run after it includes the record it leads to.
int32_t RecordNextMember(SetVisit& v) {
    const int32_t from = v.current < 0 ? 0 : v.current + 1;
    const int32_t member = v.set ? bittable::NextMember(CacheHandleData(v.set), from, v.bits) : -1;
    if (member < 0) return -1;
    if (v.previous >= 0 && member == v.previous + 1 && !v.visits.empty() && v.visits.back() > 0 &&
        v.visits.back() < kLongestAdvance) {
        ++v.visits.back();
    } else if (v.previous >= 0 && member == v.previous + 1) {
        // The run before is full at 32767. A new one without an advance lets the replay go on at
        // current + 1.
        v.visits.push_back(1);
    } else {
        // The first distance counts from record 0. Member 0 gives an advance of 0, which still
        // sets afterAdvance, so the replay returns 0 and not 1.
        RecordAdvance(v, member - (v.previous < 0 ? 0 : v.previous));
        v.visits.push_back(1);
    }
    v.previous = v.current = member;
    return member;
}

int32_t ReplayNextMember(SetVisit& v) {
    while (v.replayLeft == 0) {
        if (v.replayIndex >= v.visits.size()) return -1;
        const int16_t e = v.visits[v.replayIndex++];
        if (e <= 0) {
            v.current += -e;
            v.afterAdvance = true;
        } else {
            v.replayLeft = e;
        }
    }
    --v.replayLeft;
    // A run begins where the advances led, or goes on from the run before.
    if (v.afterAdvance) {
        v.afterAdvance = false;
        return v.current;
    }
    return ++v.current;
}

}  // namespace

void StartSetVisit(SetVisit& v, Handle set, int16_t table) {
    v = SetVisit{};
    v.set = set;
    v.table = table;
    // Widened before the multiplication, which could overflow 32 bits. A null set has no bits, so
    // its walk ends at once.
    const int64_t held = set ? int64_t(RecordBlockSize(set)) * 8 : 0;
    v.bits = int32_t(std::min<int64_t>(held, TableBitCount(table)));
}

int32_t NextSetVisit(SetVisit& v) {
    const int32_t r = v.recording ? RecordNextMember(v) : ReplayNextMember(v);
    if (r < 0) {
        ++v.walks;
        v.recording = false;
        v.replayIndex = 0;
        v.replayLeft = 0;
        // Recorded advances start from record 0, so each replay must too.
        v.current = 0;
        v.afterAdvance = false;
    }
    return r;
}

// Both bounds are inclusive, and records of equal keys may change places.
void SortByKeys(int32_t* items, uint32_t* keys, int32_t* companion, int32_t first, int32_t last) {
    while (first < last) {
        const uint32_t pivot = keys[first + (last - first) / 2];
        int32_t i = first, j = last;
        while (i <= j) {
            while (keys[i] < pivot) ++i;
            while (keys[j] > pivot) --j;
            // Equal indexes must step past each other as well, or the loop would never end.
            if (i <= j) {
                std::swap(keys[i], keys[j]);
                std::swap(items[i], items[j]);
                if (companion) std::swap(companion[i], companion[j]);
                ++i;
                --j;
            }
        }
        // The smaller part recursively, so the depth stays logarithmic.
        if (j - first < last - i) {
            SortByKeys(items, keys, companion, first, j);
            first = i;
        } else {
            SortByKeys(items, keys, companion, i, last);
            last = j;
        }
    }
}

void SortRecordsByAddress(int16_t table, int32_t* records, int32_t count, std::vector<int32_t>* permutation) {
    if (permutation) {
        permutation->resize(size_t(std::max(count, 0)));
        for (int32_t i = 0; i < count; ++i) (*permutation)[size_t(i)] = i;
    }
    // The permutation is already the identity here, so it holds for the early returns too.
    if (InTransaction() || count < 2) return;
    const size_t n = size_t(count);
    std::vector<int32_t> addresses(n), sizes(n);
    GetRecordAddresses(table, std::span(records, n), addresses, sizes);
    std::vector<uint32_t> keys(n);
    // Keys are unsigned so that records without a positive address sort last: addresses 500,
    // cached, -1, 200 give the permutation 1, 3, 0, 2.
    for (size_t i = 0; i < n; ++i)
        keys[i] =
            FindCachedRecord(records[i], table) != 0 ? 0 : (addresses[i] > 0 ? uint32_t(addresses[i]) : 0xFFFFFFFFu);
    // Records already in address order stay as they are.
    if (std::is_sorted(keys.begin(), keys.end())) return;
    SortByKeys(records, keys.data(), permutation ? permutation->data() : nullptr, 0, count - 1);
}

namespace {

void StartReader(RecordScan& s) {
    PlaceRecordsInFileOrder(s.table, s.places);
    s.reader = std::make_unique<StoredImageReader>(s.definitions, s.table, s.places);
}

}  // namespace

void StartSetScan(RecordScan& s, int16_t table, Handle definitions, Handle set) {
    s = RecordScan{};
    s.table = table;
    s.setMode = true;
    s.definitions = definitions;
    StartSetVisit(s.visit, set, table);
    // Walking on to -1 completes the visit list, so the next NextSetVisit call replays it.
    for (int32_t r = NextSetVisit(s.visit); r >= 0; r = NextSetVisit(s.visit))
        s.places.push_back(StoredRecordPlace{r, 0, 0});
    StartReader(s);
}

void StartArrayScan(RecordScan& s, int16_t table, Handle definitions, const int32_t* records, int32_t count) {
    s = RecordScan{};
    s.table = table;
    s.definitions = definitions;
    // A negative count gives an empty scan. The caller's array is only read, its order kept.
    s.places.resize(size_t(std::max(count, 0)));
    for (size_t i = 0; i < s.places.size(); ++i) s.places[i].record = records[i];
    StartReader(s);
}

int32_t NextScannedRecord(RecordScan& s, const uint8_t** image, int32_t* size) {
    *image = nullptr;
    *size = 0;
    return s.reader ? s.reader->Next(image, size) : -1;
}

// Drops the recorded visit list with the reader, so a replay has to come before this.
void EndScan(RecordScan& s) { s = RecordScan{}; }
