// The multi-array sort: a stable merge sort of a permutation of the
// positions, then every array rearranged by it in place.
//
// Between yields nothing else runs, so the keys' element addresses are
// taken once and taken again after every yield. All the memory the sort
// needs is had before anything changes: the arrays are rearranged through
// the merge buffer, without copies of their own, so running out of memory
// can only stop a sort that has not yet changed any array.
#include "language/values/MultiArraySort.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <type_traits>
#include <vector>

#include "engine/core/CheckedMemory.h"
#include "engine/core/TextComparison.h"
#include "engine/process/Scheduler.h"
#include "platform/toolbox/BitOrder.h"
#include "platform/toolbox/ByteOrder.h"
#include "toolbox/system/memory/CheckedMemory.h"

namespace lang {
namespace {

// Merges of more positions than this are followed by a yield.
constexpr int32_t kSortYieldSpan = 1000;
// Runs this short are put in order by insertion, which is stable too.
constexpr int32_t kSortInsertionRun = 12;
constexpr int32_t kSortMaxStringElement = 256;

int32_t SortBlockBytes(Handle h) { return h != 0 && mac::IsValidHandle(h) ? mac::GetHandleSize(h) : 0; }

// A string array's element size as its block declares it; 0 when unusable.
int32_t SortStringElementSize(Handle block) {
    if (SortBlockBytes(block) < kStringArrayHeader) return 0;
    const int32_t s = int16_t(mac::LoadLE16(mac::HandleData(block)));
    return s >= 2 && s <= kSortMaxStringElement ? s : 0;
}

// How an array's elements sit in its block: header bytes, then elements of
// width bytes (booleans: width 0, one bit each).
struct SortElementLayout {
    int32_t header = 0;
    int32_t width = 0;
    bool bits = false;
    bool usable = false;
};

// The kinds the rearranging moves. The 8-byte integer, BLOB and time arrays
// are moved too: leaving them would part them from the other arrays.
SortElementLayout SortLayoutOf(uint8_t kind, Handle block) {
    SortElementLayout layout;
    switch (kind) {
        case kKindBooleanArray:
            layout.bits = true;
            layout.usable = true;
            return layout;
        case kKindStringArray:
            layout.header = kStringArrayHeader;
            layout.width = SortStringElementSize(block);
            layout.usable = layout.width > 0;
            return layout;
        default:
            if (!IsArrayKind(kind)) return layout;
            layout.width = ArrayElementSize(kind);
            layout.usable = layout.width > 0;
            return layout;
    }
}

// Elements 0..n - 1 that the block really holds.
int64_t SortElementsHeld(const SortElementLayout& layout, Handle block) {
    const int64_t bytes = SortBlockBytes(block) - layout.header;
    if (!layout.usable || bytes <= 0) return 0;
    return layout.bits ? bytes * 8 : bytes / layout.width;
}

// Head i of the request, read now through its handle; false when the
// request's block does not hold it.
bool ReadSortHead(const SortRequest& request, int32_t i, LangValue& head) {
    head.MakeUndefined();
    if (i < 0 || i >= request.arrayCount) return false;
    if ((int64_t(i) + 1) * kValueHeadSize > SortBlockBytes(request.arrays)) return false;
    std::memcpy(head.bytes, mac::HandleData(request.arrays) + int64_t(i) * kValueHeadSize, kValueHeadSize);
    return true;
}

int64_t SortDateKey(const uint8_t* e) {
    return int64_t(mac::LoadLE16(e + 4)) * 10000 + int64_t(mac::LoadLE16(e + 2)) * 100 + mac::LoadLE16(e);
}

uint8_t SortCompareTexts(const uint8_t* a, const uint8_t* b) {
    const Handle ha = Handle(mac::LoadLE32(a + 2)), hb = Handle(mac::LoadLE32(b + 2));
    const bool hasA = ha != 0 && mac::IsValidHandle(ha), hasB = hb != 0 && mac::IsValidHandle(hb);
    if (!hasA || !hasB) return hasA ? kOrderGreater : hasB ? kOrderLess : kOrderEqual;
    // The comparison allocates nothing, so neither block moves during it.
    const int32_t la = std::min<int32_t>(mac::GetHandleSize(ha), INT16_MAX);
    const int32_t lb = std::min<int32_t>(mac::GetHandleSize(hb), INT16_MAX);
    return uint8_t(CompareTexts(mac::HandleData(ha), mac::HandleData(hb), int16_t(la), int16_t(lb), false));
}

uint8_t SortCompareStrings(const uint8_t* a, const uint8_t* b, int32_t width) {
    const int32_t limit = width - 1;
    if (a[0] == 0 || b[0] == 0) return a[0] != 0 ? kOrderGreater : b[0] != 0 ? kOrderLess : kOrderEqual;
    if (a[0] <= limit && b[0] <= limit) return uint8_t(ComparePStringsIntl(a, b, false));
    // A length beyond the element is read as the element's room.
    uint8_t ca[kSortMaxStringElement], cb[kSortMaxStringElement];
    ca[0] = uint8_t(std::min<int32_t>(a[0], limit));
    cb[0] = uint8_t(std::min<int32_t>(b[0], limit));
    std::memcpy(ca + 1, a + 1, ca[0]);
    std::memcpy(cb + 1, b + 1, cb[0]);
    return uint8_t(ComparePStringsIntl(ca, cb, false));
}

// Element i of the array becomes its old element order[i], i = 1..count.
// The elements are taken in lanes of up to four bytes: a lane of every
// element is copied out into the scratch (the merge buffer, free once the
// positions are sorted), then gathered back in the new order; the other
// lanes stay in place meanwhile. So the arrays need no memory of their own.
void SortPermuteByLanes(Handle block, const SortElementLayout& layout, const uint32_t* order, int32_t count,
                        uint32_t* scratch) {
    uint8_t* base = mac::HandleData(block) + layout.header;
    if (layout.bits) {
        for (int32_t i = 0; i <= count; ++i) scratch[i] = mac::TestBitLsbFirst(base, uint32_t(i)) ? 1 : 0;
        for (int32_t i = 1; i <= count; ++i) {
            if (scratch[order[i]] != 0)
                mac::SetBitLsbFirst(base, uint32_t(i));
            else
                mac::ClearBitLsbFirst(base, uint32_t(i));
        }
        return;
    }
    const size_t w = size_t(layout.width);
    auto lane = [&](size_t offset, auto bytes) {
        for (int32_t i = 0; i <= count; ++i) {
            uint32_t v = 0;
            std::memcpy(&v, base + w * size_t(i) + offset, bytes);
            scratch[i] = v;
        }
        for (int32_t i = 1; i <= count; ++i) std::memcpy(base + w * size_t(i) + offset, &scratch[order[i]], bytes);
    };
    size_t offset = 0;
    for (; offset + 4 <= w; offset += 4) lane(offset, std::integral_constant<size_t, 4>());
    if (offset + 2 <= w) {
        lane(offset, std::integral_constant<size_t, 2>());
        offset += 2;
    }
    if (offset < w) lane(offset, std::integral_constant<size_t, 1>());
}

}  // namespace

// A key as the comparisons read it, valid until the next yield.
// A key as the comparisons read it, valid until the next yield.
// (No field has the type of the positions, so writing them does not make
// the compiler read the key again.)
struct SortKeyView {
    uint8_t kind = kKindUndefined;
    bool descending = false;
    const uint8_t* data = nullptr;  // element 0 (after a string array's header)
    int64_t held = 0;               // elements the block holds
    size_t width = 0;
};

namespace {

constexpr uint8_t kAnyKeyKind = 0;  // the kind is looked at for each comparison
constexpr uint8_t kNoFurtherKey = 0xFF;

template <typename T>
inline int SortSign(T a, T b) {
    return int(a > b) - int(a < b);
}
inline int SignOfOrder(uint8_t order) { return order == kOrderGreater ? 1 : order == kOrderLess ? -1 : 0; }

// One key's order of elements x and y, its direction applied: above 0 when
// x sorts after y. Kind is the key's kind when the caller knows it,
// kAnyKeyKind otherwise. A key without data compares everything equal.
template <uint8_t Kind>
[[gnu::always_inline]] inline int KeySign(const SortKeyView& key, uint32_t x, uint32_t y) {
    if constexpr (Kind == kAnyKeyKind) {
        switch (key.kind) {
            case kKindRealArray: return KeySign<kKindRealArray>(key, x, y);
            case kKindIntegerArray: return KeySign<kKindIntegerArray>(key, x, y);
            case kKindLongintArray: return KeySign<kKindLongintArray>(key, x, y);
            case kKindDateArray: return KeySign<kKindDateArray>(key, x, y);
            case kKindTextArray: return KeySign<kKindTextArray>(key, x, y);
            case kKindStringArray: return KeySign<kKindStringArray>(key, x, y);
            case kKindBooleanArray: return KeySign<kKindBooleanArray>(key, x, y);
            default: return 0;  // no order of its own
        }
    } else {
        if (key.data == nullptr) return 0;
        // The fixed widths are known here; the others are the block's.
        constexpr size_t kWidth = Kind == kKindRealArray      ? 8
                                  : Kind == kKindLongintArray ? 4
                                  : Kind == kKindIntegerArray ? 2
                                  : Kind == kKindDateArray    ? 6
                                                              : 0;
        const size_t width = kWidth != 0 ? kWidth : key.width;
        const uint8_t* a = key.data + size_t(x) * width;
        const uint8_t* b = key.data + size_t(y) * width;
        int sign = 0;
        if constexpr (Kind == kKindRealArray) {
            double dx, dy;
            std::memcpy(&dx, a, 8);
            std::memcpy(&dy, b, 8);
            sign = SortSign(dx, dy);
        } else if constexpr (Kind == kKindIntegerArray) {
            sign = SortSign(int16_t(mac::LoadLE16(a)), int16_t(mac::LoadLE16(b)));
        } else if constexpr (Kind == kKindLongintArray) {
            sign = SortSign(int32_t(mac::LoadLE32(a)), int32_t(mac::LoadLE32(b)));
        } else if constexpr (Kind == kKindDateArray) {
            sign = SortSign(SortDateKey(a), SortDateKey(b));
        } else if constexpr (Kind == kKindTextArray) {
            sign = SignOfOrder(SortCompareTexts(a, b));
        } else if constexpr (Kind == kKindStringArray) {
            sign = SignOfOrder(SortCompareStrings(a, b, int32_t(key.width)));
        } else if constexpr (Kind == kKindBooleanArray) {
            sign = SortSign(mac::TestBitLsbFirst(key.data, x), mac::TestBitLsbFirst(key.data, y));
        }
        return key.descending ? -sign : sign;
    }
}

// The order of x and y by keys from..count - 1: the first unequal key decides.
int CompareFromKey(const SortKeyView* keys, int32_t count, int32_t from, uint32_t x, uint32_t y) {
    for (int32_t k = from; k < count; ++k)
        if (const int sign = KeySign<kAnyKeyKind>(keys[k], x, y)) return sign;
    return 0;
}

// "x sorts after y", with the kinds of the first two keys known to the
// compiler where they are the common fixed-width ones.
template <uint8_t First, uint8_t Second>
struct SortsAfter {
    const SortKeyView* keys;
    int32_t count;
    // Inlined into the merges: a call per comparison costs more than it.
    [[gnu::always_inline]] bool operator()(uint32_t x, uint32_t y) const {
        if (const int sign = KeySign<First>(keys[0], x, y)) return sign > 0;
        if constexpr (Second == kNoFurtherKey) {
            return false;
        } else {
            if (const int sign = KeySign<Second>(keys[1], x, y)) return sign > 0;
            return count > 2 && CompareFromKey(keys, count, 2, x, y) > 0;
        }
    }
};

// The kinds worth a comparison of their own.
uint8_t SpecialisedKind(uint8_t kind) {
    switch (kind) {
        case kKindRealArray:
        case kKindIntegerArray:
        case kKindLongintArray:
        case kKindDateArray:
        case kKindBooleanArray: return kind;
        default: return kAnyKeyKind;
    }
}

template <uint8_t First, typename Run>
void WithSecondKind(uint8_t second, const Run& run) {
    switch (second) {
        case kNoFurtherKey: return run(SortsAfter<First, kNoFurtherKey>{});
        case kKindRealArray: return run(SortsAfter<First, kKindRealArray>{});
        case kKindIntegerArray: return run(SortsAfter<First, kKindIntegerArray>{});
        case kKindLongintArray: return run(SortsAfter<First, kKindLongintArray>{});
        case kKindDateArray: return run(SortsAfter<First, kKindDateArray>{});
        case kKindBooleanArray: return run(SortsAfter<First, kKindBooleanArray>{});
        default: return run(SortsAfter<First, kAnyKeyKind>{});
    }
}

template <typename Run>
void WithKeyKinds(uint8_t first, uint8_t second, const Run& run) {
    switch (first) {
        case kKindRealArray: return WithSecondKind<kKindRealArray>(second, run);
        case kKindIntegerArray: return WithSecondKind<kKindIntegerArray>(second, run);
        case kKindLongintArray: return WithSecondKind<kKindLongintArray>(second, run);
        case kKindDateArray: return WithSecondKind<kKindDateArray>(second, run);
        case kKindBooleanArray: return WithSecondKind<kKindBooleanArray>(second, run);
        default: return WithSecondKind<kAnyKeyKind>(second, run);
    }
}

}  // namespace

QSortMultiArray::QSortMultiArray(SortRequest& request)
    : fRequest(request), fKeys(new SortKeyView[request.keys.size()]), fKeyCount(int32_t(request.keys.size())) {}

QSortMultiArray::~QSortMultiArray() {
    if (fRequest.permutation != 0) {
        mac::HUnlock(fRequest.permutation);
        mac::DisposeHandle(fRequest.permutation);
        fRequest.permutation = 0;
    }
    if (fMerge != nullptr) mac::DisposePtr(fMerge);
}

void QSortMultiArray::RefreshKeys() {
    for (int32_t k = 0; k < fKeyCount; ++k) {
        SortKeyView& view = fKeys[k];
        view = SortKeyView();
        view.descending = fRequest.keys[size_t(k)].direction == 0;
        LangValue head;
        if (!ReadSortHead(fRequest, fRequest.keys[size_t(k)].arrayIndex, head)) continue;
        const Handle block = head.HandleAt(kOffArrayBlock);
        const SortElementLayout layout = SortLayoutOf(head.Kind(), block);
        // A key whose block no longer holds every sorted element orders
        // nothing more.
        if (SortElementsHeld(layout, block) <= int64_t(fRequest.count)) continue;
        view.kind = head.Kind();
        view.width = size_t(layout.width);
        view.data = mac::HandleData(block) + layout.header;
    }
}

void QSortMultiArray::YieldAndRefresh() {
    Yield();
    RefreshKeys();
}

uint8_t QSortMultiArray::ComparePositions(int32_t a, int32_t b) const {
    if (a == b) return kOrderEqual;
    assert(fPositions != nullptr && a >= 0 && b >= 0 && a < fRequest.count && b < fRequest.count);
    const uint32_t x = fPositions[a], y = fPositions[b];
    const int sign = x == y ? 0 : CompareFromKey(fKeys.get(), fKeyCount, 0, x, y);
    return sign > 0 ? kOrderGreater : sign < 0 ? kOrderLess : kOrderEqual;
}

// Sorts positions lo..hi into `to`; `from` holds the same positions there
// and is the scratch of the two halves, which are sorted into it.
template <typename After>
void QSortMultiArray::SortInto(const After& after, uint32_t* to, uint32_t* from, int32_t lo, int32_t hi) {
    if (hi - lo < kSortInsertionRun) {
        for (int32_t i = lo + 1; i <= hi; ++i) {
            const uint32_t v = to[i];
            int32_t j = i - 1;
            while (j >= lo && after(to[j], v)) {
                to[j + 1] = to[j];
                --j;
            }
            to[j + 1] = v;
        }
        return;
    }
    const int32_t mid = lo + (hi - lo) / 2;
    SortInto(after, from, to, lo, mid);
    SortInto(after, from, to, mid + 1, hi);
    MergeInto(after, to, from, lo, mid + 1, hi);
    if (hi - lo > kSortYieldSpan) YieldAndRefresh();
}

// The runs lo..m - 1 and m..hi of `from` merged into `to`; on equal keys
// the left one comes first.
template <typename After>
void QSortMultiArray::MergeInto(const After& after, uint32_t* to, const uint32_t* from, int32_t lo, int32_t m,
                                int32_t hi) {
    if (!after(from[m - 1], from[m])) {  // already in order
        std::memcpy(to + lo, from + lo, size_t(hi - lo + 1) * 4);
        return;
    }
    int32_t i = lo, j = m, k = lo;
    while (i < m && j <= hi) to[k++] = after(from[i], from[j]) ? from[j++] : from[i++];
    if (i < m) std::memcpy(to + k, from + i, size_t(m - i) * 4);
    if (j <= hi) std::memcpy(to + k, from + j, size_t(hi - j + 1) * 4);
}

int16_t QSortMultiArray::Rearrange() {
    const int32_t count = fRequest.count;
    const uint32_t* order = fPositions - 1;  // entry i for element i
    uint32_t* scratch = static_cast<uint32_t*>(fMerge);
    std::vector<Handle> done;
    for (int32_t i = 0; i < fRequest.arrayCount; ++i) {
        LangValue head;
        if (!ReadSortHead(fRequest, i, head) || head.I32(kOffArrayCount) < count) continue;
        const Handle block = head.HandleAt(kOffArrayBlock);
        const SortElementLayout layout = SortLayoutOf(head.Kind(), block);
        // An array that no longer holds the sorted elements is left alone;
        // one named twice is rearranged once.
        if (SortElementsHeld(layout, block) <= int64_t(count)) continue;
        if (std::find(done.begin(), done.end(), block) != done.end()) continue;
        done.push_back(block);
        SortPermuteByLanes(block, layout, order, count, scratch);
    }
    return 0;
}

int16_t QSortMultiArray::Sort() {
    SetLastToolboxError(0);
    fRequest.count = 0;
    if (fKeyCount == 0) return 0;
    LangValue first;
    if (!ReadSortHead(fRequest, fRequest.keys[0].arrayIndex, first) || !IsArrayKind(first.Kind())) return 0;
    // Never more than the key's block holds.
    const Handle firstBlock = first.HandleAt(kOffArrayBlock);
    const int64_t held = SortElementsHeld(SortLayoutOf(first.Kind(), firstBlock), firstBlock);
    const int32_t count = int32_t(std::clamp<int64_t>(first.I32(kOffArrayCount), 0, std::max<int64_t>(held - 1, 0)));
    fRequest.count = count;
    if (count < 2) return 0;

    // All the memory the sort needs, before anything changes.
    const int64_t bytes = (int64_t(count) + 1) * 4;
    if (bytes > mac::kMaxBlockSize) {
        SetLastToolboxError(uint16_t(mac::memFullErr));
        return int16_t(LastToolboxError());
    }
    fRequest.permutation = NewHandleChecked(int32_t(bytes));
    if (fRequest.permutation == 0) return int16_t(LastToolboxError());
    mac::HLock(fRequest.permutation);
    uint32_t* entries = reinterpret_cast<uint32_t*>(mac::HandleData(fRequest.permutation));
    for (int32_t i = 0; i <= count; ++i) entries[i] = uint32_t(i);
    fPositions = entries + 1;
    fMerge = mac::NewPtr(int32_t(bytes));
    if (fMerge == nullptr) {
        SetLastToolboxError(uint16_t(mac::memFullErr));
        return int16_t(LastToolboxError());
    }
    uint32_t* scratch = static_cast<uint32_t*>(fMerge);
    std::memcpy(scratch, fPositions, size_t(count) * 4);

    RefreshKeys();
    const int32_t n = count - 1;
    const uint8_t second = fKeyCount > 1 ? SpecialisedKind(fKeys[1].kind) : kNoFurtherKey;
    WithKeyKinds(SpecialisedKind(fKeys[0].kind), second, [&](auto after) {
        after.keys = fKeys.get();
        after.count = fKeyCount;
        // The halves into the scratch, merged back into the permutation.
        SortInto(after, scratch, fPositions, 0, n / 2);
        SortInto(after, scratch, fPositions, n / 2 + 1, n);
        MergeInto(after, fPositions, scratch, 0, n / 2 + 1, n);
    });
    if (n > kSortYieldSpan) YieldAndRefresh();
    return Rearrange();
}

int16_t SortArrays(SortRequest& request) {
    QSortMultiArray sorter(request);
    return sorter.Sort();
}

int16_t SortArray(LangValue& array, uint8_t direction) {
    if (array.Kind() < kKindArray2D || array.Kind() > kKindBooleanArray) return 0;
    const Handle head = NewHandleChecked(kValueHeadSize);
    if (head == 0) return int16_t(LastToolboxError());
    std::memcpy(mac::HandleData(head), array.bytes, kValueHeadSize);
    const SortKey key{0, direction};
    SortRequest request;
    request.arrayCount = 1;
    request.arrays = head;
    request.keys = std::span<const SortKey>(&key, 1);
    const int16_t result = SortArrays(request);
    mac::DisposeHandle(head);
    return result;
}

uint8_t CompareSortPositions(const QSortMultiArray& sorter, int32_t a, int32_t b) {
    return sorter.ComparePositions(a, b);
}

}  // namespace lang
