// The multi-array sort: a stable merge sort of a permutation of the
// positions, then every array rearranged by it once.
//
// Between yields nothing else runs, so the keys' element addresses are
// taken once and taken again after every yield. Every duplicate block of
// the rearranging step is made before the first array changes, so running
// out of memory there changes nothing.
#include "language/values/MultiArraySort.h"

#include <algorithm>
#include <cassert>
#include <cstring>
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
        case kKindBooleanArray: layout.bits = true; layout.usable = true; return layout;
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

template <typename T>
uint8_t SortOrderOf(T x, T y) {
    if (x > y) return kOrderGreater;
    if (x < y) return kOrderLess;
    return kOrderEqual;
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

// One array to rearrange and the copy of its block it reads from.
struct SortRearranging {
    Handle block = 0;
    SortElementLayout layout;
    Handle copy = 0;
};

void SortPermute(const SortRearranging& r, const uint32_t* order, int32_t count) {
    uint8_t* to = mac::HandleData(r.block) + r.layout.header;
    const uint8_t* from = mac::HandleData(r.copy) + r.layout.header;
    if (r.layout.bits) {
        for (int32_t i = 1; i <= count; ++i) {
            const uint32_t j = order[i];
            if (mac::TestBitLsbFirst(from, j)) mac::SetBitLsbFirst(to, uint32_t(i));
            else mac::ClearBitLsbFirst(to, uint32_t(i));
        }
        return;
    }
    const size_t w = size_t(r.layout.width);
    switch (w) {
        // The common widths as whole loads, the others byte by byte.
        case 4:
            for (int32_t i = 1; i <= count; ++i) std::memcpy(to + 4 * size_t(i), from + 4 * size_t(order[i]), 4);
            return;
        case 8:
            for (int32_t i = 1; i <= count; ++i) std::memcpy(to + 8 * size_t(i), from + 8 * size_t(order[i]), 8);
            return;
        default:
            for (int32_t i = 1; i <= count; ++i) std::memcpy(to + w * size_t(i), from + w * size_t(order[i]), w);
            return;
    }
}

}  // namespace

// A key as the comparisons read it, valid until the next yield.
struct QSortMultiArray::KeyView {
    uint8_t kind = kKindUndefined;
    bool descending = false;
    const uint8_t* data = nullptr;  // element 0 (after a string array's header)
    int64_t held = 0;               // elements the block holds
    int32_t width = 0;
};

QSortMultiArray::QSortMultiArray(SortRequest& request)
    : fRequest(request),
      fKeys(new KeyView[request.keys.size()]),
      fKeyCount(int32_t(request.keys.size())) {}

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
        KeyView& view = fKeys[k];
        view = KeyView();
        view.descending = fRequest.keys[size_t(k)].direction == 0;
        LangValue head;
        if (!ReadSortHead(fRequest, fRequest.keys[size_t(k)].arrayIndex, head)) continue;
        const Handle block = head.HandleAt(kOffArrayBlock);
        const SortElementLayout layout = SortLayoutOf(head.Kind(), block);
        view.held = SortElementsHeld(layout, block);
        if (view.held == 0) continue;
        view.kind = head.Kind();
        view.width = layout.width;
        view.data = mac::HandleData(block) + layout.header;
    }
}

void QSortMultiArray::YieldAndRefresh() {
    Yield();
    RefreshKeys();
}

uint8_t QSortMultiArray::CompareElements(uint32_t x, uint32_t y) const {
    if (x == y) return kOrderEqual;
    for (int32_t k = 0; k < fKeyCount; ++k) {
        const KeyView& key = fKeys[k];
        if (int64_t(x) >= key.held || int64_t(y) >= key.held) continue;
        const uint8_t* a = key.data + size_t(x) * size_t(key.width);
        const uint8_t* b = key.data + size_t(y) * size_t(key.width);
        uint8_t order = kOrderEqual;
        switch (key.kind) {
            case kKindRealArray: {
                double dx, dy;
                std::memcpy(&dx, a, 8);
                std::memcpy(&dy, b, 8);
                order = SortOrderOf(dx, dy);
                break;
            }
            case kKindIntegerArray: order = SortOrderOf(int16_t(mac::LoadLE16(a)), int16_t(mac::LoadLE16(b))); break;
            case kKindLongintArray: order = SortOrderOf(int32_t(mac::LoadLE32(a)), int32_t(mac::LoadLE32(b))); break;
            case kKindDateArray: order = SortOrderOf(SortDateKey(a), SortDateKey(b)); break;
            case kKindTextArray: order = SortCompareTexts(a, b); break;
            case kKindStringArray: order = SortCompareStrings(a, b, key.width); break;
            case kKindBooleanArray:
                order = SortOrderOf(mac::TestBitLsbFirst(key.data, x), mac::TestBitLsbFirst(key.data, y));
                break;
            default: break;  // no order of its own
        }
        if (order == kOrderEqual) continue;
        if (key.descending) order = order == kOrderGreater ? kOrderLess : kOrderGreater;
        return order;
    }
    return kOrderEqual;
}

uint8_t QSortMultiArray::ComparePositions(int32_t a, int32_t b) const {
    if (a == b) return kOrderEqual;
    assert(fPositions != nullptr && a >= 0 && b >= 0 && a < fRequest.count && b < fRequest.count);
    return CompareElements(fPositions[a], fPositions[b]);
}

void QSortMultiArray::SortRange(int32_t lo, int32_t hi) {
    if (hi - lo < kSortInsertionRun) {
        for (int32_t i = lo + 1; i <= hi; ++i) {
            const uint32_t v = fPositions[i];
            int32_t j = i - 1;
            while (j >= lo && CompareElements(fPositions[j], v) == kOrderGreater) {
                fPositions[j + 1] = fPositions[j];
                --j;
            }
            fPositions[j + 1] = v;
        }
        return;
    }
    const int32_t mid = lo + (hi - lo) / 2;
    SortRange(lo, mid);
    SortRange(mid + 1, hi);
    Merge(lo, mid + 1, hi);
    if (hi - lo > kSortYieldSpan) YieldAndRefresh();
}

// Runs lo..m - 1 and m..hi into one; on equal keys the left one comes first.
void QSortMultiArray::Merge(int32_t lo, int32_t m, int32_t hi) {
    uint32_t* p = fPositions;
    if (CompareElements(p[m - 1], p[m]) != kOrderGreater) return;  // already in order
    uint32_t* left = static_cast<uint32_t*>(fMerge);
    const int32_t leftCount = m - lo;
    std::memcpy(left, p + lo, size_t(leftCount) * 4);
    int32_t i = 0, j = m, k = lo;
    while (i < leftCount && j <= hi) {
        if (CompareElements(left[i], p[j]) == kOrderGreater) p[k++] = p[j++];
        else p[k++] = left[i++];
    }
    if (i < leftCount) std::memcpy(p + k, left + i, size_t(leftCount - i) * 4);
}

int16_t QSortMultiArray::Rearrange() {
    const int32_t count = fRequest.count;
    std::vector<SortRearranging> arrays;
    auto release = [&arrays] {
        for (const SortRearranging& r : arrays)
            if (r.copy != 0) mac::DisposeHandle(r.copy);
    };
    for (int32_t i = 0; i < fRequest.arrayCount; ++i) {
        LangValue head;
        if (!ReadSortHead(fRequest, i, head) || head.I32(kOffArrayCount) < count) continue;
        SortRearranging r;
        r.block = head.HandleAt(kOffArrayBlock);
        r.layout = SortLayoutOf(head.Kind(), r.block);
        // An array that no longer holds the sorted elements is left alone;
        // one named twice is rearranged once.
        if (SortElementsHeld(r.layout, r.block) < int64_t(count) + 1) continue;
        if (std::any_of(arrays.begin(), arrays.end(), [&r](const SortRearranging& o) { return o.block == r.block; }))
            continue;
        const int32_t bytes = mac::GetHandleSize(r.block);
        r.copy = NewHandleNoReserve(bytes);
        if (r.copy == 0) {
            release();
            if (LastToolboxError() == 0) SetLastToolboxError(uint16_t(mac::memFullErr));
            return int16_t(LastToolboxError());
        }
        std::memcpy(mac::HandleData(r.copy), mac::HandleData(r.block), size_t(bytes));
        arrays.push_back(r);
    }
    const uint32_t* order = fPositions - 1;  // entry i for element i
    for (const SortRearranging& r : arrays) SortPermute(r, order, count);
    release();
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

    RefreshKeys();
    const int32_t n = count - 1;
    SortRange(0, n / 2);
    SortRange(n / 2 + 1, n);
    Merge(0, n / 2 + 1, n);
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
