// The sort core (see SortCore.h). Values are gathered first, then the
// positions are ordered by a comparison that is a total order (levels,
// then the record number), so the result does not depend on the sort's
// own steps.
#include "engine/sort/SortCore.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstring>
#include <memory>
#include <numeric>

#include "engine/core/TextComparison.h"
#include "engine/process/ProcessTable.h"
#include "engine/process/Scheduler.h"
#include "engine/records/CurrentRecord.h"
#include "engine/records/RecordAddressTables.h"
#include "engine/records/RecordBuffers.h"
#include "engine/records/RecordCaches.h"
#include "engine/records/RecordImages.h"
#include "engine/records/TableDefinition.h"
#include "engine/records/TableEntries.h"
#include "engine/selection/EngineStop.h"
#include "engine/selection/Selections.h"
#include "platform/os/HeapMemory.h"
#include "platform/toolbox/ShortCopy.h"
#include "toolbox/streams/ExtendedReal.h"

namespace {

struct SortCoreGlobals {
    SortFormulaHooks formulas;
    int32_t (*stackProbe)() = nullptr;
};

SortCoreGlobals& CoreGlobals() {
    static SortCoreGlobals globals;
    return globals;
}

constexpr int32_t kSortStackMinimum = 4000;
constexpr uint8_t kNoSortValue = 5;

bool StackShort() {
    const int32_t free = CoreGlobals().stackProbe ? CoreGlobals().stackProbe() : GetFreeStackSpace();
    if (free >= kSortStackMinimum) return false;
    RaiseEngineStop();
    SetStatusWord(0);
    SetPendingErrorWord(kStackFullError);
    return true;
}

int16_t LevelTable(const SortContext& c, const SortCriterion& k) { return k.table == 0 ? c.table : k.table; }

// The level's storage by the field's type (formulas: mixed values).
void PrepareLevel(SortLevelValues& v, const SortContext& c, const SortCriterion& k, size_t n) {
    v = SortLevelValues(c.LendsArrays());
    if (!k.isField) {
        v.kind = SortLevelValues::Kind::mixed;
        v.mixed.resize(n);
        return;
    }
    FieldDefinition d{};
    LoadRecordFieldDefinition(StateTableDefinitions(LevelTable(c, k)), k.field, &d);
    v.fieldType = d.type;
    switch (FieldType(d.type)) {
        case FieldType::alpha:
        case FieldType::text:
            v.kind = SortLevelValues::Kind::alpha;
            v.width = d.type == uint8_t(FieldType::alpha) ? std::clamp((d.alphaLength + 2) & ~1, 2, 82) : 82;
            if (d.type == uint8_t(FieldType::alpha) && d.alphaLength <= 0) v.width = 82;
            v.PrepareTexts(n);
            break;
        case FieldType::real:
            v.kind = SortLevelValues::Kind::real;
            v.reals.assign(n, 0);
            break;
        default:
            v.kind = SortLevelValues::Kind::integer;
            v.integers.assign(n, 0);
            break;
    }
}

void StoreFieldValue(SortLevelValues& v, size_t p, const FieldValue& f) {
    switch (v.kind) {
        case SortLevelValues::Kind::alpha:
            v.StoreText(p, f.alpha + 1, std::min<int32_t>(f.alpha[0], v.width - 1));
            break;
        case SortLevelValues::Kind::real: v.reals[p] = f.real; break;
        case SortLevelValues::Kind::integer:
            switch (FieldType(v.fieldType)) {
                case FieldType::date:
                    v.integers[p] = (int64_t(f.date.year) * 100 + f.date.month) * 100 + f.date.day;
                    break;
                case FieldType::boolean:
                case FieldType::integer: v.integers[p] = f.word; break;
                case FieldType::number8: v.integers[p] = f.number8; break;
                default: v.integers[p] = f.number; break;
            }
            break;
        case SortLevelValues::Kind::mixed: break;
    }
}

// A text field's first 80 characters as the alpha value.
void TextAsAlpha(Handle definitions, Handle buffer, int16_t field, FieldValue* v) {
    GetRecordFieldValue(definitions, buffer, field, v);
    if (v->handle != 0 && v->length > 0) {
        const int32_t n = std::min<int32_t>(v->length, 80);
        v->alpha[0] = uint8_t(n);
        std::memcpy(v->alpha + 1, CacheHandleData(v->handle), size_t(n));
    }
}

// A field's value straight from a packed image in machine order (the
// record cache's, or one just read) into the level, when the image holds
// it with the type the definitions give; false sends the record to the
// full unpack, which reads it the same way.
bool LevelValueFromImage(const uint8_t* image, int32_t size, int16_t field, SortLevelValues& v, size_t p) {
    if (size < kImageHeaderSize || field < 1) return false;
    uint16_t fixed, count;
    std::memcpy(&fixed, image + 2, 2);
    std::memcpy(&count, image + 4, 2);
    const int32_t entry = kImageHeaderSize + (field - 1) * kImageEntrySize;
    const int32_t data = kImageHeaderSize + count * kImageEntrySize;
    if (field > count || data + fixed > size || image[entry] != v.fieldType) return false;
    int16_t offset;
    std::memcpy(&offset, image + entry + 2, 2);
    if (offset < 0) return false;
    const uint8_t* at = image + data + offset;
    const auto fits = [&](int32_t width) { return offset + width <= fixed; };
    switch (FieldType(v.fieldType)) {
        case FieldType::alpha: {
            if (!fits(1) || !fits(1 + at[0])) return false;
            v.StoreText(p, at + 1, std::min({int32_t(at[0]), kMaxAlphaValueLength, v.width - 1}));
            return true;
        }
        case FieldType::real:
            if (!fits(10)) return false;
            Extended80ToDouble(at, &v.reals[p]);
            return true;
        case FieldType::date: {
            if (!fits(6)) return false;
            DateRecord d;
            std::memcpy(&d, at, 6);
            v.integers[p] = (int64_t(d.year) * 100 + d.month) * 100 + d.day;
            return true;
        }
        case FieldType::boolean:
        case FieldType::integer: {
            if (!fits(2)) return false;
            int16_t x;
            std::memcpy(&x, at, 2);
            v.integers[p] = x;
            return true;
        }
        case FieldType::longInteger:
        case FieldType::time: {
            if (!fits(4)) return false;
            int32_t x;
            std::memcpy(&x, at, 4);
            v.integers[p] = x;
            return true;
        }
        case FieldType::number8: {
            if (!fits(8)) return false;
            int64_t x;
            std::memcpy(&x, at, 8);
            v.integers[p] = x;
            return true;
        }
        default: return false;
    }
}

// Every level's value from a record's stored image; false when a level
// needs the record unpacked.
bool LevelValuesFromImage(const uint8_t* image, int32_t size, const std::vector<SortCriterion>& criteria,
                          std::vector<SortLevelValues>& levels, size_t p) {
    bool direct = image != nullptr;
    for (size_t l = 0; direct && l < levels.size(); ++l)
        direct = LevelValueFromImage(image, size, criteria[l].field, levels[l], p);
    return direct;
}

constexpr int32_t kGatherSlice = 65536;

// The positions whose values are still to be read, a bit each (a byte each
// would be 1 MB at a million records), walked a word at a time.
class PendingPositions {
public:
    static constexpr size_t kNone = SIZE_MAX;
    explicit PendingPositions(size_t n) : fWords((n + 63) / 64, ~uint64_t(0)) {
        if (n % 64 != 0) fWords.back() = (uint64_t(1) << (n % 64)) - 1;
    }
    void Done(size_t p) { fWords[p / 64] &= ~(uint64_t(1) << (p % 64)); }
    // The first still pending at or past p, kNone when none is.
    size_t NextFrom(size_t p) const {
        size_t w = p / 64;
        if (w >= fWords.size()) return kNone;
        uint64_t bits = fWords[w] & (~uint64_t(0) << (p % 64));
        while (bits == 0) {
            if (++w == fWords.size()) return kNone;
            bits = fWords[w];
        }
        return w * 64 + size_t(std::countr_zero(bits));
    }

private:
    std::vector<uint64_t> fWords;
};

// The levels of the records of the data file read straight from their
// stored images, in data-file order and a run of adjacent blocks a read,
// a slice of record numbers at a time (a file about in record order is
// still read in runs, and no place is held for every record at once).
// The positions it could not serve (a record read twice, damaged, deleted,
// or a level the image does not hold plainly) stay marked in pending;
// false on a stop.
bool GatherFromImages(SortContext& c, std::vector<SortLevelValues>& levels, Handle definitions,
                      PendingPositions& pending) {
    const size_t n = c.records.size();
    const int32_t slots = TableSlotCount(c.table);
    const auto valid = [slots](int32_t record) { return record >= 0 && record < slots; };
    // The positions grouped by the slice their record falls in.
    const size_t sliceCount = size_t(std::max(slots, 0) / kGatherSlice) + 1;
    std::vector<int32_t> sliceStart(sliceCount + 1, 0);
    for (const int32_t record : c.records)
        if (valid(record)) ++sliceStart[size_t(record / kGatherSlice) + 1];
    for (size_t i = 1; i <= sliceCount; ++i) sliceStart[i] += sliceStart[i - 1];
    // Records in ascending order (every record of a table, as a build
    // sorts them) are grouped already: the valid ones follow those below
    // the first slot, and no list of positions is made (4 bytes a record).
    const bool ascending = std::is_sorted(c.records.begin(), c.records.end());
    const int32_t firstValid =
        ascending ? int32_t(std::lower_bound(c.records.begin(), c.records.end(), 0) - c.records.begin()) : 0;
    std::vector<int32_t> bySlice(ascending ? 0 : static_cast<size_t>(sliceStart[sliceCount]));
    if (!ascending) {
        std::vector<int32_t> fill(sliceStart.begin(), sliceStart.end() - 1);
        for (size_t p = 0; p < n; ++p)
            if (valid(c.records[p])) bySlice[size_t(fill[size_t(c.records[p] / kGatherSlice)]++)] = int32_t(p);
    }
    const auto positionAt = [&](int32_t i) { return ascending ? firstValid + i : bySlice[size_t(i)]; };
    std::vector<int32_t> positionOf(static_cast<size_t>(kGatherSlice));
    std::vector<StoredRecordPlace> places;
    places.reserve(size_t(std::min<int32_t>(kGatherSlice, sliceStart[sliceCount])));
    StoredImageReader reader(definitions, c.table, places);
    RecordErrorWords& errors = RecordErrors();
    // Whether the progress update would only yield, asked again once another slice may have
    // opened a dial: the yield is then made without it.
    bool onlyYields = false, walkYield = false;
    uint64_t asked = UINT64_MAX;
    int32_t step = 0;
    for (size_t slice = 0; slice < sliceCount; ++slice) {
        if (sliceStart[slice] == sliceStart[slice + 1]) continue;
        const int32_t low = int32_t(slice) * kGatherSlice;
        std::fill(positionOf.begin(), positionOf.end(), -1);
        places.clear();
        for (int32_t i = sliceStart[slice]; i < sliceStart[slice + 1]; ++i) {
            const int32_t p = positionAt(i);
            const int32_t record = c.records[size_t(p)];
            if (positionOf[size_t(record - low)] >= 0) continue;
            positionOf[size_t(record - low)] = p;
            places.push_back(StoredRecordPlace{record, 0, 0});
        }
        PlaceRecordsInFileOrder(c.table, places);
        reader.Restart(places);
        for (;; ++step) {
            if (const uint64_t slices = SlicesOpened(); slices != asked) {
                onlyYields = ProgressOnlyYields(&walkYield);
                asked = slices;
            }
            if (onlyYields) {
                if (walkYield)
                    YieldInWalk();
                else
                    Yield();
                if (EngineStopRaised()) return false;
            } else if (UpdateProgress(step, int32_t(n))) {
                return false;
            }
            const uint8_t* image = nullptr;
            int32_t size = 0;
            // A record the reader passes over is read again by the full
            // path, which leaves its error words.
            const RecordErrorWords saved = errors;
            const int32_t record = reader.Next(&image, &size);
            errors = saved;
            if (record < 0) break;
            const size_t p = size_t(positionOf[size_t(record - low)]);
            if (LevelValuesFromImage(image, size, c.criteria, levels, p)) pending.Done(p);
        }
    }
    return true;
}

// Levels on fields of the sorted table read from each record's buffer, in
// data-file order; the other levels through the record made current.
bool GatherValues(SortContext& c, std::vector<SortLevelValues>& levels) {
    const size_t n = c.records.size();
    const Handle definitions = StateTableDefinitions(c.table);
    bool needsCurrent = false;
    for (const SortCriterion& k : c.criteria) needsCurrent = needsCurrent || !k.isField || LevelTable(c, k) != c.table;
    // Inside a transaction a record reads through its copy, so every one
    // takes the full path.
    PendingPositions pending(n);
    if (!needsCurrent && !InTransaction() && !GatherFromImages(c, levels, definitions, pending)) return false;
    for (size_t p = pending.NextFrom(0); p != PendingPositions::kNone; p = pending.NextFrom(p + 1)) {
        const int32_t record = c.records[p];
        if (UpdateProgress(int32_t(p), int32_t(n))) return false;
        if (!needsCurrent) {
            Handle buffer = 0;
            FetchRecordBuffer(definitions, &buffer, record, c.table, false);
            for (size_t l = 0; l < levels.size(); ++l) {
                FieldValue v;
                if (buffer) TextAsAlpha(definitions, buffer, c.criteria[l].field, &v);
                StoreFieldValue(levels[l], p, v);
            }
            if (buffer) DisposeRecord(definitions, buffer);
            continue;
        }
        LoadRecordAsCurrent(record, c.table, c.relateOne, c.relateMany, 0, 0, 0);
        for (size_t l = 0; l < levels.size(); ++l) {
            const SortCriterion& k = c.criteria[l];
            if (!k.isField) {
                IndexKeyRecord value;
                value.type = kNoSortValue;
                if (!CoreGlobals().formulas.evaluate || !CoreGlobals().formulas.evaluate(c.table, k, &value)) {
                    RaiseEngineStop();
                    return false;
                }
                levels[l].mixed[p] = value;
                continue;
            }
            const int16_t t = LevelTable(c, k);
            const TableSelectionEntry* e = ExistingTableEntry(t);
            FieldValue v;
            if (e && e->recordBuffer) TextAsAlpha(StateTableDefinitions(t), e->recordBuffer, k.field, &v);
            StoreFieldValue(levels[l], p, v);
        }
    }
    return true;
}

template <typename T>
int16_t Order(T a, T b) {
    return a == b ? kTextsEqual : (a > b ? kTextAfter : kTextBefore);
}

int16_t CompareMixed(const IndexKeyRecord& a, const IndexKeyRecord& b) {
    if (a.type == kNoSortValue || b.type == kNoSortValue || a.type != b.type) return kTextsEqual;
    switch (a.type) {
        case 0: return ComparePStringsIntl(a.alpha, b.alpha, false);
        case 1: return Order(a.real, b.real);
        case 4: {
            const int64_t x = (int64_t(a.date[2]) * 100 + a.date[1]) * 100 + a.date[0];
            const int64_t y = (int64_t(b.date[2]) * 100 + b.date[1]) * 100 + b.date[0];
            return Order(x, y);
        }
        default: return Order(a.integer, b.integer);
    }
}

int16_t CompareAt(const SortLevelValues& v, size_t a, size_t b) {
    switch (v.kind) {
        case SortLevelValues::Kind::alpha:
            return ComparePStringsIntl(v.TextAt(a), v.TextAt(b), false);
        case SortLevelValues::Kind::real: return Order(v.reals[a], v.reals[b]);
        case SortLevelValues::Kind::integer: return Order(v.integers[a], v.integers[b]);
        case SortLevelValues::Kind::mixed: return CompareMixed(v.mixed[a], v.mixed[b]);
    }
    return kTextsEqual;
}

void Permute(SortLevelValues& v, const std::vector<size_t>& order) {
    const size_t n = order.size();
    switch (v.kind) {
        case SortLevelValues::Kind::alpha: {
            if (!v.textIds.empty()) {
                CacheLentVector<uint32_t> out(n, v.textIds.get_allocator());
                for (size_t i = 0; i < n; ++i) out[i] = v.textIds[order[i]];
                v.textIds.swap(out);
                break;
            }
            std::vector<uint8_t> out(v.alpha.size());
            for (size_t i = 0; i < n; ++i)
                std::memcpy(out.data() + i * size_t(v.width), v.alpha.data() + order[i] * size_t(v.width),
                            size_t(v.width));
            v.alpha.swap(out);
            break;
        }
        case SortLevelValues::Kind::real: {
            std::vector<double> out(n);
            for (size_t i = 0; i < n; ++i) out[i] = v.reals[order[i]];
            v.reals.swap(out);
            break;
        }
        case SortLevelValues::Kind::integer: {
            CacheLentVector<int64_t> out(n, v.integers.get_allocator());
            for (size_t i = 0; i < n; ++i) out[i] = v.integers[order[i]];
            v.integers.swap(out);
            break;
        }
        case SortLevelValues::Kind::mixed: {
            std::vector<IndexKeyRecord> out(n);
            for (size_t i = 0; i < n; ++i) out[i] = v.mixed[order[i]];
            v.mixed.swap(out);
            break;
        }
    }
}

// One level of numbers: the value at a position as an unsigned key that
// orders as the values do (reals compared exactly, -0 as 0).
struct OrderedKeys {
    static constexpr uint64_t kSign = uint64_t(1) << 63;
    const SortLevelValues& level;
    uint64_t operator()(size_t i) const {
        if (level.kind == SortLevelValues::Kind::integer) return uint64_t(level.integers[i]) ^ kSign;
        const uint64_t bits = std::bit_cast<uint64_t>(level.reals[i] == 0 ? 0.0 : level.reals[i]);
        return (bits & kSign) ? ~bits : bits ^ kSign;
    }
    // Reals with a NaN have no order to keep: the comparison sort takes them.
    bool Usable() const {
        if (level.kind == SortLevelValues::Kind::integer) return true;
        if (level.kind != SortLevelValues::Kind::real) return false;
        return std::none_of(level.reals.begin(), level.reals.end(), [](double x) { return std::isnan(x); });
    }
};

// Records from which a sort's freed buffers are given back to the system
// before it takes others (a megabyte of record numbers).
constexpr size_t kGiveBackFrom = size_t(1) << 18;

constexpr int kRadixDigitBits = 11;
constexpr uint32_t kRadixBuckets = 1u << kRadixDigitBits;

// A least significant digit radix sort of the n items by the bits digit
// gives, 11 bits a pass (passes whose digit every item shares are
// skipped), between items and spare; answers the one that holds the
// result. The buffers are the caller's, left uninitialised: each pass
// writes every item.
template <typename Item, typename Digit>
Item* RadixSortItems(Item* items, Item* spare, size_t n, int bits, Digit digit) {
    if (n == 0) return items;
    const int passes = (bits + kRadixDigitBits - 1) / kRadixDigitBits;
    std::vector<uint32_t> counts(size_t(passes) * kRadixBuckets, 0);
    for (size_t i = 0; i < n; ++i)
        for (int d = 0; d < passes; ++d) ++counts[size_t(d) * kRadixBuckets + digit(items[i], d)];
    for (int d = 0; d < passes; ++d) {
        uint32_t* c = counts.data() + size_t(d) * kRadixBuckets;
        if (c[digit(items[0], d)] == n) continue;
        uint32_t at = 0;
        for (uint32_t b = 0; b < kRadixBuckets; ++b) {
            const uint32_t k = c[b];
            c[b] = at;
            at += k;
        }
        for (size_t i = 0; i < n; ++i) spare[c[digit(items[i], d)]++] = items[i];
        std::swap(items, spare);
    }
    return items;
}

// Words from which a sort takes a spare of half their count: each half is
// sorted alone, then the first, held in the spare, merged with the second.
constexpr size_t kHalfSpareFrom = size_t(1) << 12;

// A sort's scratch of n items, left uninitialised, taken where from takes
// its arrays (the cache zone for a build's sort) and freed with the scope.
template <typename T>
class LentBuffer {
public:
    LentBuffer(size_t n, CacheLentAllocator<T> from) : fFrom(from), fCount(n), fData(fFrom.allocate(n)) {}
    ~LentBuffer() { fFrom.deallocate(fData, fCount); }
    LentBuffer(const LentBuffer&) = delete;
    LentBuffer& operator=(const LentBuffer&) = delete;
    T* get() const { return fData; }

private:
    CacheLentAllocator<T> fFrom;
    size_t fCount;
    T* fData;
};

// The n words sorted ascending (each word says its key and record, no two
// alike but for a record listed twice) by sort(items, spare, count), which
// answers where the sorted items lie; for many words with a spare of half
// of them rather than of all (4 bytes a word less at the peak).
template <typename Sort>
void SortWordsWithHalfSpare(uint64_t* words, size_t n, CacheLentAllocator<uint64_t> from, Sort sort) {
    const auto sortAt = [&](uint64_t* items, uint64_t* spare, size_t count) {
        const uint64_t* sorted = sort(items, spare, count);
        if (sorted != items) std::memcpy(items, sorted, count * sizeof(uint64_t));
    };
    if (n < kHalfSpareFrom) {
        const LentBuffer<uint64_t> spare(n, from);
        sortAt(words, spare.get(), n);
        return;
    }
    const size_t first = n / 2;
    const LentBuffer<uint64_t> spare(n - first, from);
    sortAt(words, spare.get(), first);
    sortAt(words + first, spare.get(), n - first);
    // The first half held in the spare; the merge writes no further than
    // it has read of the second, which lies at the end of the words.
    std::memcpy(spare.get(), words, first * sizeof(uint64_t));
    const uint64_t* a = spare.get();
    const uint64_t* const aEnd = a + first;
    const uint64_t* b = words + first;
    const uint64_t* const bEnd = words + n;
    uint64_t* out = words;
    while (a < aEnd && b < bEnd) {
        const bool second = *b < *a;
        *out++ = second ? *b : *a;
        b += second;
        a += !second;
    }
    while (a < aEnd) *out++ = *a++;
}

// A one-level sort of numbers: the records ordered by key, then by record
// (ascending; descending is the exact reverse), through a radix sort of
// each key and record taken from their smallest values, so that only the
// bits that vary are sorted. The records are reordered in the context and,
// when keys are wanted, the level's values with them; key gives each
// position's key as an unsigned number.
template <typename KeyOf>
bool RadixSortBy(SortContext& c, SortLevelValues& level, bool ascending, KeyOf key) {
    const size_t n = c.records.size();
    if (n == 0) return true;
    uint64_t keyLow = key(0), keyHigh = keyLow;
    uint32_t recordLow = uint32_t(c.records[0]), recordHigh = recordLow;
    for (size_t i = 1; i < n; ++i) {
        const uint64_t k = key(i);
        keyLow = std::min(keyLow, k);
        keyHigh = std::max(keyHigh, k);
        recordLow = std::min(recordLow, uint32_t(c.records[i]));
        recordHigh = std::max(recordHigh, uint32_t(c.records[i]));
    }
    const int keyBits = std::bit_width(keyHigh - keyLow);
    const int recordBits = std::bit_width(recordHigh - recordLow);
    // Records already in ascending order (every record of a table, as a
    // build sorts them) keep it through the stable passes: only the key's
    // bits need sorting.
    const bool inRecordOrder = std::is_sorted(c.records.begin(), c.records.end());
    const int skip = inRecordOrder ? recordBits : 0;
    const auto at = [&](size_t i) { return ascending ? i : n - 1 - i; };
    if (keyBits + recordBits <= 64 && level.kind == SortLevelValues::Kind::integer) {
        // Key and record in one word: the word says both after the sort.
        // The words take the numbers' own array, each made from the number
        // it replaces, and the records are let go while the sort runs: at
        // most the words and a spare of half of them are held.
        static_assert(sizeof(uint64_t) == sizeof(int64_t));
        assert(level.integers.size() == n);
        uint64_t* words = reinterpret_cast<uint64_t*>(level.integers.data());
        for (size_t i = 0; i < n; ++i)
            words[i] = ((key(i) - keyLow) << recordBits) | (uint32_t(c.records[i]) - recordLow);
        CacheLentVector<int32_t>(c.records.get_allocator()).swap(c.records);
        // Freed inside the heap, the records' pages would stay resident
        // beside the spare taken past them.
        if (n >= kGiveBackFrom) os::GiveBackFreeHeapPages();
        const auto sortWords = [&](uint64_t* items, uint64_t* spare, size_t count) {
            return RadixSortItems(items, spare, count, keyBits + recordBits - skip, [skip](uint64_t w, int d) {
                return uint32_t(w >> (skip + kRadixDigitBits * d)) & (kRadixBuckets - 1);
            });
        };
        SortWordsWithHalfSpare(words, n, c.records.get_allocator(), sortWords);
        c.records.resize(n);
        const uint64_t recordMask = recordBits == 0 ? 0 : (uint64_t(-1) >> (64 - recordBits));
        // Read and written at the same place, then turned round when descending.
        for (size_t i = 0; i < n; ++i) {
            const uint64_t w = words[i];
            c.records[i] = int32_t(uint32_t(w & recordMask) + recordLow);
            level.integers[i] = int64_t(((recordBits == 64 ? 0 : w >> recordBits) + keyLow) ^ OrderedKeys::kSign);
        }
        if (!ascending) {
            std::reverse(c.records.begin(), c.records.end());
            std::reverse(level.integers.begin(), level.integers.end());
        }
        return true;
    }
    if (inRecordOrder && keyBits <= 32 && level.kind != SortLevelValues::Kind::integer) {
        // A short key (a text's rank) and its position in one word: ties
        // stay in position order, which is the records' own.
        const LentBuffer<uint64_t> buffers(2 * n, c.records.get_allocator());
        uint64_t* words = buffers.get();
        for (size_t i = 0; i < n; ++i) words[i] = ((key(i) - keyLow) << 32) | i;
        words = RadixSortItems(words, words + n, n, keyBits, [](uint64_t w, int d) {
            return uint32_t(w >> (32 + kRadixDigitBits * d)) & (kRadixBuckets - 1);
        });
        const bool inPlace = c.keysWanted && c.textKeysInPlace && level.kind == SortLevelValues::Kind::alpha;
        CacheLentVector<int32_t> sorted(n, c.records.get_allocator());
        std::vector<size_t> order(c.keysWanted && !inPlace ? n : 0);
        if (inPlace) c.keyOrder.resize(n);
        for (size_t i = 0; i < n; ++i) {
            const uint32_t p = uint32_t(words[i]);
            sorted[at(i)] = c.records[p];
            if (inPlace)
                c.keyOrder[at(i)] = p;
            else if (c.keysWanted)
                order[at(i)] = p;
        }
        c.records.swap(sorted);
        if (!order.empty()) Permute(level, order);
        return true;
    }
    struct Item {
        uint64_t key;
        uint32_t record;
        uint32_t position;
    };
    const LentBuffer<Item> buffers(2 * n, c.records.get_allocator());
    Item* items = buffers.get();
    for (size_t i = 0; i < n; ++i) items[i] = {key(i) - keyLow, uint32_t(c.records[i]) - recordLow, uint32_t(i)};
    items = RadixSortItems(items, items + n, n, keyBits + recordBits - skip, [recordBits, skip](const Item& it, int d) {
        const unsigned __int128 v = (static_cast<unsigned __int128>(it.key) << recordBits) | it.record;
        return uint32_t(v >> (skip + kRadixDigitBits * d)) & (kRadixBuckets - 1);
    });
    if (c.keysWanted && c.textKeysInPlace && level.kind == SortLevelValues::Kind::alpha) {
        c.keyOrder.resize(n);
        for (size_t i = 0; i < n; ++i) c.keyOrder[at(i)] = items[i].position;
    } else if (c.keysWanted) {
        std::vector<size_t> order(n);
        for (size_t i = 0; i < n; ++i) order[at(i)] = items[i].position;
        Permute(level, order);
    }
    for (size_t i = 0; i < n; ++i) c.records[at(i)] = int32_t(items[i].record + recordLow);
    return true;
}

// False when the level is not of numbers.
bool RadixSortOneLevel(SortContext& c, SortLevelValues& level, bool ascending) {
    const OrderedKeys key{level};
    return key.Usable() && RadixSortBy(c, level, ascending, key);
}

// A hash of n bytes (1 to 255) read as a few words, those past the eighth
// overlapping the ones before when n is not a multiple of eight.
uint64_t HashOfShortBytes(const uint8_t* s, size_t n) {
    constexpr uint64_t kMix = 0x9E3779B97F4A7C15ull;
    const auto word = [s](size_t at) {
        uint64_t w;
        std::memcpy(&w, s + at, 8);
        return w;
    };
    uint64_t h = n * kMix;
    if (n >= 8) {
        for (size_t i = 0; i + 8 < n; i += 8) h = (h ^ word(i)) * kMix;
        h = (h ^ word(n - 8)) * kMix;
    } else {
        uint64_t w = 0;
        for (size_t i = 0; i < n; ++i) w |= uint64_t(s[i]) << (8 * i);
        h = (h ^ w) * kMix;
    }
    return h ^ (h >> 29);
}

// The rank of each of count distinct texts (slotOf gives its slot) by the
// text comparison, texts it finds equal sharing one.
template <typename SlotOf>
std::vector<uint64_t> RanksOfTexts(size_t count, SlotOf slotOf) {
    std::vector<uint32_t> byText(count);
    std::iota(byText.begin(), byText.end(), uint32_t(0));
    const auto compare = [&](uint32_t a, uint32_t b) { return ComparePStringsIntl(slotOf(a), slotOf(b), false); };
    std::sort(byText.begin(), byText.end(), [&](uint32_t a, uint32_t b) { return compare(a, b) == kTextBefore; });
    std::vector<uint64_t> rankOf(count);
    uint64_t rank = 0;
    for (size_t j = 0; j < byText.size(); ++j) {
        if (j > 0 && compare(byText[j], byText[j - 1]) != kTextsEqual) ++rank;
        rankOf[byText[j]] = rank;
    }
    return rankOf;
}

// The records ordered by the ranks of their texts (idAt gives a position's
// text, rankOf its rank). Records in ascending order (every record of a
// table, as a build sorts them) are counted into place by rank, ties in
// position order, which is the records' own: no more than a position a
// record is needed beside them. Others are radix sorted with their
// records, as numbers are.
template <typename IdAt>
void SortByRanks(SortContext& c, SortLevelValues& level, bool ascending, const std::vector<uint64_t>& rankOf,
                 IdAt idAt) {
    const size_t n = c.records.size();
    const auto rankAt = [&](size_t p) { return rankOf[idAt(p)]; };
    if (n == 0 || n > UINT32_MAX || !std::is_sorted(c.records.begin(), c.records.end())) {
        RadixSortBy(c, level, ascending, rankAt);
        return;
    }
    const uint64_t ranks = rankOf.empty() ? 0 : *std::max_element(rankOf.begin(), rankOf.end()) + 1;
    std::vector<uint32_t> next(size_t(ranks) + 1, 0);
    for (size_t p = 0; p < n; ++p) ++next[size_t(rankAt(p)) + 1];
    for (size_t r = 1; r < next.size(); ++r) next[r] += next[r - 1];
    // Sorted position i holds position order[i].
    CacheLentVector<uint32_t> order(n, c.records.get_allocator());
    for (size_t p = 0; p < n; ++p) order[next[size_t(rankAt(p))]++] = uint32_t(p);
    std::vector<uint32_t>().swap(next);
    if (!ascending) std::reverse(order.begin(), order.end());
    const int32_t first = c.records.front();
    if (int64_t(c.records.back()) - first == int64_t(n) - 1 &&
        std::adjacent_find(c.records.begin(), c.records.end()) == c.records.end()) {
        // Every record from the first on (a table none was deleted from):
        // a position's record is the first's number past it, so the
        // records are put in order where they lie, with no second list.
        for (size_t i = 0; i < n; ++i) c.records[i] = first + int32_t(order[i]);
    } else {
        CacheLentVector<int32_t> sorted(n, c.records.get_allocator());
        for (size_t i = 0; i < n; ++i) sorted[i] = c.records[order[i]];
        c.records.swap(sorted);
    }
    if (c.keysWanted && c.textKeysInPlace) {
        c.keyOrder = std::move(order);
    } else if (c.keysWanted) {
        Permute(level, std::vector<size_t>(order.begin(), order.end()));
    }
}

// One level of texts: texts repeat (a table holds few distinct ones a
// field), so each distinct text is ranked once by the text comparison,
// texts it finds equal sharing a rank, and the records are then sorted
// by rank as numbers are. Texts of the same bytes are equal under every
// setting, so the order is the comparison's own.
void SortOneAlphaLevelByRanks(SortContext& c, SortLevelValues& level, bool ascending) {
    assert(level.kind == SortLevelValues::Kind::alpha);
    if (!level.textIds.empty()) {
        // Kept once each as they were gathered: the slots are the distinct texts.
        const size_t distinct = level.alpha.size() / size_t(level.width);
        const auto slotOf = [&](uint32_t id) { return level.alpha.data() + size_t(id) * size_t(level.width); };
        const std::vector<uint64_t> rankOf = RanksOfTexts(distinct, slotOf);
        SortByRanks(c, level, ascending, rankOf, [&](size_t p) { return level.textIds[p]; });
        return;
    }
    const size_t n = c.records.size();
    const auto slot = [&](size_t p) { return level.alpha.data() + p * size_t(level.width); };
    std::vector<size_t> firstOf;  // a position holding each distinct text
    std::vector<uint32_t> idOf(n);
    // The distinct texts in an open-addressed table of their ids, a text
    // hashed and compared on its length byte and characters.
    constexpr uint32_t kEmpty = UINT32_MAX;
    std::vector<uint32_t> table(64, kEmpty);
    for (size_t p = 0; p < n; ++p) {
        const uint8_t* s = slot(p);
        const size_t bytes = size_t(s[0]) + 1;
        size_t at = size_t(HashOfShortBytes(s, bytes)) & (table.size() - 1);
        while (table[at] != kEmpty && std::memcmp(slot(firstOf[table[at]]), s, bytes) != 0)
            at = (at + 1) & (table.size() - 1);
        if (table[at] != kEmpty) {
            idOf[p] = table[at];
            continue;
        }
        idOf[p] = table[at] = uint32_t(firstOf.size());
        firstOf.push_back(p);
        if (2 * firstOf.size() > table.size()) {
            // Grown to twice the size, every text placed again.
            table.assign(2 * table.size(), kEmpty);
            for (uint32_t id = 0; id < firstOf.size(); ++id) {
                const uint8_t* t = slot(firstOf[id]);
                size_t to = size_t(HashOfShortBytes(t, size_t(t[0]) + 1)) & (table.size() - 1);
                while (table[to] != kEmpty) to = (to + 1) & (table.size() - 1);
                table[to] = id;
            }
        }
    }
    const std::vector<uint64_t> rankOf = RanksOfTexts(firstOf.size(), [&](uint32_t id) { return slot(firstOf[id]); });
    SortByRanks(c, level, ascending, rankOf, [&](size_t p) { return idOf[p]; });
}

void ReadSelection(SortContext& c) {
    TableSelectionEntry* e = TableEntryOf(c.table);
    const int32_t n = e ? e->recordCount : 0;
    c.records.resize(size_t(std::max(n, 0)));
    if (n > 0) c.records.resize(size_t(std::max(ReadSelectedRecordNumbers(c.table, 0, c.records), 0)));
}

void WriteSelection(const SortContext& c) {
    TableSelectionEntry* e = TableEntryOf(c.table);
    if (!e) return;
    const int32_t n = int32_t(c.records.size());
    if (e->bitTable) {
        // The bit table becomes the array of its numbers in their new order.
        ResizeSelection(c.table, 0);
        ResizeSelection(c.table, n);
    }
    WriteSelectedRecordNumbers(c.table, 0, c.records);
}

}  // namespace

IndexKeyRecord SortLevelValues::KeyAt(size_t p, uint8_t keyType) const {
    IndexKeyRecord k;
    k.type = keyType;
    switch (kind) {
        case Kind::alpha: {
            const uint8_t* slot = TextAt(p);
            k.alpha[0] = std::min<uint8_t>(slot[0], kMaxAlphaKey);
            std::memcpy(k.alpha + 1, slot + 1, k.alpha[0]);
            break;
        }
        case Kind::real: k.real = reals[p]; break;
        case Kind::integer:
            if (keyType == 4) {
                const int64_t v = integers[p];
                k.date[0] = int16_t(v % 100);
                k.date[1] = int16_t(v / 100 % 100);
                k.date[2] = int16_t(v / 10000);
            } else {
                k.integer = integers[p];
            }
            break;
        case Kind::mixed: k = mixed[p]; break;
    }
    return k;
}

// Past this many stores with more than half of them distinct, the texts
// are no longer kept once each: their ids and table would only add to them.
constexpr size_t kTextStoresJudged = 4096;

void SortLevelValues::PrepareTexts(size_t n) {
    alpha.clear();
    textIds.clear();
    fTextTable.clear();
    fTextStores = 0;
    if (n == 0) return;
    textIds.assign(n, 0);
    alpha.assign(size_t(width), 0);  // id 0, the empty text
    fTextTable.assign(64, UINT32_MAX);
    const uint8_t* empty = alpha.data();
    fTextTable[size_t(HashOfShortBytes(empty, 1)) & 63] = 0;
}

void SortLevelValues::StoreText(size_t p, const uint8_t* text, int32_t length) {
    assert(length >= 0 && length < width);
    if (textIds.empty()) {
        uint8_t* slot = alpha.data() + p * size_t(width);
        slot[0] = uint8_t(length);
        mac::CopyShortBytes(slot + 1, text, size_t(length));
        return;
    }
    uint8_t slot[256];
    slot[0] = uint8_t(length);
    std::memcpy(slot + 1, text, size_t(length));
    InternText(p, slot);
    if (++fTextStores >= kTextStoresJudged && 2 * (alpha.size() / size_t(width)) > fTextStores) StoreTextsInPositions();
}

void SortLevelValues::InternText(size_t p, const uint8_t* slot) {
    const size_t bytes = size_t(slot[0]) + 1;
    const size_t mask = fTextTable.size() - 1;
    size_t at = size_t(HashOfShortBytes(slot, bytes)) & mask;
    const auto slotOf = [&](uint32_t id) { return alpha.data() + size_t(id) * size_t(width); };
    while (fTextTable[at] != UINT32_MAX && std::memcmp(slotOf(fTextTable[at]), slot, bytes) != 0)
        at = (at + 1) & mask;
    if (fTextTable[at] != UINT32_MAX) {
        textIds[p] = fTextTable[at];
        return;
    }
    const auto id = uint32_t(alpha.size() / size_t(width));
    alpha.resize(alpha.size() + size_t(width), 0);
    std::memcpy(slotOf(id), slot, bytes);
    textIds[p] = fTextTable[at] = id;
    if (2 * (size_t(id) + 1) <= fTextTable.size()) return;
    // Grown to twice the size, every text placed again.
    fTextTable.assign(2 * fTextTable.size(), UINT32_MAX);
    for (uint32_t t = 0; t <= id; ++t) {
        const uint8_t* s = slotOf(t);
        size_t to = size_t(HashOfShortBytes(s, size_t(s[0]) + 1)) & (fTextTable.size() - 1);
        while (fTextTable[to] != UINT32_MAX) to = (to + 1) & (fTextTable.size() - 1);
        fTextTable[to] = t;
    }
}

void SortLevelValues::StoreTextsInPositions() {
    std::vector<uint8_t> slots(textIds.size() * size_t(width));
    for (size_t p = 0; p < textIds.size(); ++p)
        std::memcpy(slots.data() + p * size_t(width), TextAt(p), size_t(width));
    alpha.swap(slots);
    CacheLentVector<uint32_t>(textIds.get_allocator()).swap(textIds);
    EndTextGathering();
}

void SetSortFormulaHooks(const SortFormulaHooks& hooks) { CoreGlobals().formulas = hooks; }
const SortFormulaHooks& GetSortFormulaHooks() { return CoreGlobals().formulas; }
bool SortFormulasAvailable() { return CoreGlobals().formulas.evaluate != nullptr; }
void SetSortStackProbe(int32_t (*probe)()) { CoreGlobals().stackProbe = probe; }

int32_t SortProgressMaximum(int32_t n) {
    return int32_t(std::lround(double(n) / std::log(2.0) * std::log(double(n) + 1.0))) + 1;
}

bool RunSort(SortContext& c) {
    UnloadCurrentRecord(c.table);
    ReadSelection(c);
    if (!SortRecordList(c)) return false;
    WriteSelection(c);
    return true;
}

bool SortRecordList(SortContext& c) {
    const size_t n = c.records.size();
    c.progressCounter = 1;
    c.progressMaximum = SortProgressMaximum(int32_t(n));
    if (StackShort()) return false;
    std::vector<SortLevelValues> levels(c.criteria.size(), SortLevelValues(c.LendsArrays()));
    for (size_t l = 0; l < levels.size(); ++l) PrepareLevel(levels[l], c, c.criteria[l], n);
    OpenProgress(12, 64);
    const bool gathered = GatherValues(c, levels);
    for (SortLevelValues& level : levels) level.EndTextGathering();
    CloseProgress();
    if (!gathered || EngineStopRaised()) {
        if (StatusWord() != 0) SetStatusWord(0);
        return false;
    }
    const bool ascending = levels.size() == 1 && c.criteria[0].ascending;
    const bool oneAlphaLevel = levels.size() == 1 && levels[0].kind == SortLevelValues::Kind::alpha;
    if (oneAlphaLevel) {
        SortOneAlphaLevelByRanks(c, levels[0], ascending);
    } else if (levels.size() != 1 || !RadixSortOneLevel(c, levels[0], ascending)) {
        std::vector<size_t> order(n);
        std::iota(order.begin(), order.end(), size_t(0));
        // One ascending level: ties by record up; otherwise ties by record down.
        std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            for (size_t l = 0; l < levels.size(); ++l) {
                const int16_t r = CompareAt(levels[l], a, b);
                if (r == kTextsEqual) continue;
                return c.criteria[l].ascending ? r == kTextBefore : r == kTextAfter;
            }
            return ascending ? c.records[a] < c.records[b] : c.records[a] > c.records[b];
        });
        CacheLentVector<int32_t> sorted(n, c.records.get_allocator());
        for (size_t i = 0; i < n; ++i) sorted[i] = c.records[order[i]];
        c.records.swap(sorted);
        if (c.keysWanted && !levels.empty()) {
            if (c.textKeysInPlace && levels[0].kind == SortLevelValues::Kind::alpha)
                c.keyOrder.assign(order.begin(), order.end());
            else
                Permute(levels[0], order);
        }
    }
    if (c.keysWanted && !levels.empty()) c.keys = std::move(levels[0]);
    c.progressCounter = c.progressMaximum;
    return true;
}
