// The three forms of a current selection and the moves between them.
#include "engine/selection/Selections.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>
#include <string>
#include <vector>

#include "engine/cache/CacheZone.h"
#include "engine/process/Scheduler.h"
#include "engine/records/RecordAddressTables.h"
#include "engine/records/RecordBuffers.h"
#include "engine/selection/BitTables.h"
#include "engine/selection/NamedSelections.h"
#include "engine/selection/SelectionFiles.h"
#include "toolbox/system/memory/CheckedMemory.h"

namespace {

int32_t gTemporarySelections = 0;

int32_t SelLoad32(const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
void SelStore32(uint8_t* p, int32_t v) { std::memcpy(p, &v, 4); }

int32_t SelLastPage(int32_t count) { return count > 0 ? (count - 1) / kPagePositions : -1; }

void SelForgetWalk(TableSelectionEntry& e) { e.walkPosition = -1; }

// A bit table of the records 0 to leadingCount - 1 may be held in an empty
// block, without its bits: selecting a whole table then writes none of a
// million bits that nothing may read. Its positions are their own numbers;
// whatever reads it as bits has them written first (WriteHeldSelectionBits).
bool SelBitsHeld(const TableSelectionEntry& e) {
    return e.bitTable && e.selection != 0 && e.leadingCount > 0 && RecordBlockSize(e.selection) == 0;
}

// The bits of the records 0 to count - 1 into a block of size bytes.
void SelWriteLeadingBits(uint8_t* p, int32_t size, int32_t count) {
    std::memset(p, 0xFF, size_t(count / 8));
    std::memset(p + count / 8, 0, size_t(size - count / 8));
    if (count % 8) p[count / 8] = uint8_t((1u << (count % 8)) - 1);
}

// The bit table's position: below the leading count a position is its own
// number; an in-order walk goes on from the last answer.
int32_t SelBitTablePosition(TableSelectionEntry& e, int32_t position) {
    const int32_t leading = std::max(e.leadingCount, 0);
    if (position < leading) return position;
    if (SelBitsHeld(e)) return -1;
    const uint8_t* bytes = CacheHandleData(e.selection);
    const bool walking = e.walkPosition >= 0 && e.walkChanges == e.selectionChanges;
    if (walking && position == e.walkPosition) return e.walkRecord;
    int32_t record;
    if (walking && position == e.walkPosition + 1) {
        record = bittable::NextMember(bytes, e.walkRecord + 1, e.walkBits);
    } else if (walking && position == e.walkPosition - 1) {
        // A walk back from the end, as a deletion of the selection goes.
        record = bittable::PreviousMember(bytes, e.walkRecord - 1, e.walkBits);
    } else {
        e.walkBits = RecordBlockSize(e.selection) * 8;
        record = bittable::NthMember(bytes, leading, position - leading, e.walkBits);
    }
    e.walkPosition = record >= 0 ? position : -1;
    e.walkRecord = record;
    e.walkChanges = e.selectionChanges;
    return record;
}

// The run of a bit table from position from: below the leading count the
// positions themselves, then the members after the walk's record. The walk
// is left on the last member handed out, so the next run goes straight on.
void SelBitTableRun(TableSelectionEntry& e, int32_t from, std::span<int32_t> out) {
    const int32_t leading = std::max(e.leadingCount, 0);
    size_t i = 0;
    for (; i < out.size() && from + int32_t(i) < leading; ++i) out[i] = from + int32_t(i);
    if (i == out.size()) return;
    if (SelBitsHeld(e)) {
        std::fill(out.begin() + std::ptrdiff_t(i), out.end(), -1);
        return;
    }
    const int32_t first = SelBitTablePosition(e, from + int32_t(i));
    out[i++] = first;
    size_t listed = 0;
    if (first >= 0 && i < out.size()) {
        listed = size_t(bittable::ListMembers(CacheHandleData(e.selection), first + 1, e.walkBits,
                                              reinterpret_cast<uint32_t*>(out.data() + i), int32_t(out.size() - i),
                                              nullptr));
        if (listed > 0) {
            e.walkPosition = from + int32_t(i + listed - 1);
            e.walkRecord = out[i + listed - 1];
        }
    }
    // Past the last member every position answers none, as one by one.
    std::fill(out.begin() + std::ptrdiff_t(i + listed), out.end(), -1);
}

// A bit table is a form for reading: before any change but truncation it
// becomes the plain array of its members (at most count of them, the rest
// of count zero), so that positions written afterwards mean what they say.
// False when memory runs out; the bit table then stays.
bool SelLeaveBitTableForm(TableSelectionEntry& e, int32_t count) {
    if (!e.bitTable) return true;
    const int32_t bytes = PlainSelectionBytes(count);
    Handle plain = NewRecordBlock(bytes, kSelectionBlockKind);
    if (!plain && bytes > 0) return false;
    if (!plain) plain = NewRecordBlock(0, kSelectionBlockKind);
    if (!plain) return false;
    if (bytes > 0) {
        std::memset(CacheHandleData(plain), 0, size_t(bytes));
        const int32_t members = std::min(count, e.recordCount);
        if (members > 0) {
            // The numbers are read before the block they land in can move.
            std::vector<int32_t> numbers(static_cast<size_t>(members));
            SelBitTableRun(e, 0, numbers);
            std::memcpy(CacheHandleData(plain), numbers.data(), size_t(members) * 4);
        }
    }
    DisposeRecordBlock(e.selection);
    e.selection = plain;
    e.bitTable = 0;
    e.leadingCount = -1;
    SelForgetWalk(e);
    return true;
}

void SelDisposePages(Handle pages) {
    const int32_t n = PageTableEntries(pages);
    for (int32_t p = 0; p < n; ++p) DisposeRecordBlock(PageAt(pages, p));
    DisposeRecordBlock(pages);
}

// Empties a paged selection: its file goes, the storage becomes plain.
void SelLeavePagedForm(TableSelectionEntry& e, int16_t table) {
    const SelectionFileHooks& f = GetSelectionFileHooks();
    f.closeSelectionFile(table);
    f.deleteSelectionFile(table);
    SelDisposePages(e.selection);
    e.selection = NewRecordBlock(0, kSelectionBlockKind);
    e.paged = 0;
}

bool SelGrowPagedForm(TableSelectionEntry& e, int16_t table, int32_t newLast) {
    const SelectionFileHooks& f = GetSelectionFileHooks();
    if (f.openSelectionFile(table) != 0) return false;
    const int32_t had = PageTableEntries(e.selection);
    if (newLast + 1 > had && !SetRecordBlockSize(e.selection, (newLast + 1) * 4)) return false;
    for (int32_t p = had; p <= newLast; ++p) SetPageAt(e.selection, p, 0);
    static const uint8_t zeros[kPageBlockBytes] = {};
    for (int32_t p = had; p <= newLast; ++p) {
        Handle page = NewRecordBlock(kPageBlockBytes, kSelectionBlockKind);
        if (!page) return false;
        std::memset(CacheHandleData(page), 0, kPageBlockBytes);
        SetPageAt(e.selection, p, page);
        if (f.writeOpenFile(int64_t(p) * kPageFileBytes, zeros, kPageFileBytes) != 0) return false;
    }
    return f.writeOpenFile(int64_t(newLast + 1) * kPageFileBytes, zeros, 10) == 0;
}

void SelResizeOne(int16_t table, int32_t count) {
    TableSelectionEntry* e = TableEntryOf(table);
    if (!e) return;
    count = std::max(count, 0);
    ++e->selectionChanges;
    SelForgetWalk(*e);
    e->resizing = 1;
    bool done = true;
    if (e->bitTable && count == 0) {
        DisposeRecordBlock(e->selection);
        e->selection = NewRecordBlock(4, kSelectionBlockKind);
        e->bitTable = 0;
        e->leadingCount = -1;
    } else if (e->bitTable) {
        // Its members take the first positions, already in a block of the
        // count's size; the new positions after them hold 0.
        done = SelLeaveBitTableForm(*e, count);
    } else if (e->paged) {
        const int32_t oldLast = SelLastPage(e->recordCount);
        const int32_t newLast = SelLastPage(count);
        if (count == 0) {
            SelLeavePagedForm(*e, table);
        } else if (newLast > oldLast) {
            done = SelGrowPagedForm(*e, table, newLast);
        }
    } else if (count == 1) {
        // The first number stays (0 when there was none). A block already of one position's
        // size is left as it is: a method finding or saving record after record selects one
        // at each.
        const int32_t first = e->recordCount > 0 ? SelLoad32(CacheHandleData(e->selection)) : 0;
        const int32_t bytes = PlainSelectionBytes(1);
        done = RecordBlockSize(e->selection) == bytes || SetRecordBlockSize(e->selection, bytes);
        if (done) SelStore32(CacheHandleData(e->selection), first);
    } else if (count > 1) {
        if (!SetRecordBlockSize(e->selection, PlainSelectionBytes(count))) {
            // No room in memory: the selection moves to its file.
            done = GetSelectionFileHooks().swapSelectionToFile(table, count) == 0;
        }
    }
    // A selection that could not take the count keeps the one it holds,
    // so that no position ever reads past its storage.
    if (done) {
        e->recordCount = count;
    } else {
        SetLastToolboxError(uint16_t(-108));
        RecordErrors().lastError = -108;
    }
    e->resizing = 0;
}

}  // namespace

int32_t PlainSelectionBytes(int32_t count) {
    if (count <= 0) return 0;
    if (count == 1) return 8;
    return (count * 4 + 512) / 512 * 512;
}

int32_t PageTableEntries(Handle pages) { return pages ? RecordBlockSize(pages) / 4 : 0; }
Handle PageAt(Handle pages, int32_t page) {
    if (page < 0 || page >= PageTableEntries(pages)) return 0;
    return Handle(SelLoad32(CacheHandleData(pages) + page * 4));
}
void SetPageAt(Handle pages, int32_t page, Handle block) {
    if (page >= 0 && page < PageTableEntries(pages)) SelStore32(CacheHandleData(pages) + page * 4, int32_t(block));
}

Handle SelectionPage(TableSelectionEntry& e, int16_t table, int32_t page, bool clearModified) {
    Handle h = PageAt(e.selection, page);
    if (h || page < 0 || page >= PageTableEntries(e.selection)) return h;
    h = NewRecordBlock(kPageBlockBytes, kSelectionBlockKind);
    if (!h) return 0;
    std::memset(CacheHandleData(h), 0, kPageBlockBytes);
    const SelectionFileHooks& f = GetSelectionFileHooks();
    if (f.openSelectionFile(table) == 0) {
        const int64_t at = int64_t(page) * kPageFileBytes;
        int32_t n = int32_t(std::clamp<int64_t>(f.openFileLength() - at, 0, kPageFileBytes));
        if (n > 0) f.readOpenFile(at, CacheHandleData(h), &n);
    }
    if (clearModified) SelStore32(CacheHandleData(h) + kPageFileBytes, 0);
    SetPageAt(e.selection, page, h);
    return h;
}

void WriteChangedPages(TableSelectionEntry& e, int16_t table) {
    const SelectionFileHooks& f = GetSelectionFileHooks();
    for (int32_t p = 0, n = PageTableEntries(e.selection); p < n; ++p) {
        Handle h = PageAt(e.selection, p);
        if (!h || SelLoad32(CacheHandleData(h) + kPageFileBytes) == 0) continue;
        if (f.openSelectionFile(table) != 0) return;
        if (f.writeOpenFile(int64_t(p) * kPageFileBytes, CacheHandleData(h), kPageFileBytes) == 0) {
            SelStore32(CacheHandleData(h) + kPageFileBytes, 0);
        }
    }
}

int32_t GetSelectedRecordNumber(int32_t position, int16_t table) {
    TableSelectionEntry* e = TableEntryOf(table);
    return e ? SelectedRecordNumberOf(*e, table, position) : -1;
}

int32_t SelectedRecordNumberOf(TableSelectionEntry& e, int16_t table, int32_t position) {
    if (position < 0 || position >= e.recordCount) return -1;
    if (e.bitTable) return SelBitTablePosition(e, position);
    if (e.paged) {
        Handle page = SelectionPage(e, table, position / kPagePositions, true);
        return page ? SelLoad32(CacheHandleData(page) + (position % kPagePositions) * 4) : -1;
    }
    return SelLoad32(CacheHandleData(e.selection) + position * 4);
}

int32_t ReadSelectedRecordNumbers(int16_t table, int32_t from, std::span<int32_t> out) {
    TableSelectionEntry* e = TableEntryOf(table);
    if (!e || from < 0 || from >= e->recordCount) return 0;
    const int32_t n = int32_t(std::min<int64_t>(int64_t(out.size()), e->recordCount - from));
    const std::span<int32_t> run = out.first(size_t(n));
    if (e->bitTable) {
        SelBitTableRun(*e, from, run);
    } else if (e->paged) {
        for (int32_t i = 0; i < n;) {
            const int32_t position = from + i;
            const int32_t inPage = std::min(n - i, kPagePositions - position % kPagePositions);
            const Handle page = SelectionPage(*e, table, position / kPagePositions, true);
            for (int32_t k = 0; k < inPage; ++k) {
                run[size_t(i + k)] = page ? SelLoad32(CacheHandleData(page) + (position % kPagePositions + k) * 4) : -1;
            }
            i += inPage;
        }
    } else {
        std::memcpy(run.data(), CacheHandleData(e->selection) + int64_t(from) * 4, size_t(n) * 4);
    }
    return n;
}

void SetSelectedRecordNumber(int32_t position, int16_t table, int32_t record) {
    TableSelectionEntry* e = TableEntryOf(table);
    if (!e || position < 0 || position >= e->recordCount) return;
    if (!SelLeaveBitTableForm(*e, e->recordCount)) return;
    if (e->paged) {
        Handle page = SelectionPage(*e, table, position / kPagePositions, true);
        if (!page) return;
        SelStore32(CacheHandleData(page) + (position % kPagePositions) * 4, record);
        SelStore32(CacheHandleData(page) + kPageFileBytes, 1);
        return;
    }
    SelStore32(CacheHandleData(e->selection) + position * 4, record);
}

void WriteSelectedRecordNumbers(int16_t table, int32_t from, std::span<const int32_t> records) {
    TableSelectionEntry* e = TableEntryOf(table);
    if (!e || records.empty() || from < 0 || from >= e->recordCount) return;
    if (!SelLeaveBitTableForm(*e, e->recordCount)) return;
    const int32_t n = int32_t(std::min<int64_t>(int64_t(records.size()), e->recordCount - from));
    if (!e->paged) {
        std::memcpy(CacheHandleData(e->selection) + int64_t(from) * 4, records.data(), size_t(n) * 4);
        return;
    }
    for (int32_t i = 0; i < n;) {
        const int32_t position = from + i;
        const int32_t inPage = std::min(n - i, kPagePositions - position % kPagePositions);
        const Handle page = SelectionPage(*e, table, position / kPagePositions, true);
        if (!page) return;
        std::memcpy(CacheHandleData(page) + (position % kPagePositions) * 4, records.data() + i, size_t(inPage) * 4);
        SelStore32(CacheHandleData(page) + kPageFileBytes, 1);
        i += inPage;
    }
}

void ResizeSelection(int16_t table, int32_t count) {
    if (table != 0) {
        SelResizeOne(table, count);
        return;
    }
    for (int16_t t = 1; t <= kTableEntryCount; ++t) {
        if (ExistingTableEntry(t)) SelResizeOne(t, count);
    }
}

bool RemoveLastSelectedRecord(int16_t table, int32_t record) {
    TableSelectionEntry* e = TableEntryOf(table);
    if (!e || !e->bitTable || e->recordCount < 1 || record < 0) return false;
    const int32_t last = e->recordCount - 1;
    if (GetSelectedRecordNumber(last, table) != record) return false;
    const int32_t leading = std::max(e->leadingCount, 0);
    if (record < leading) {
        // The last of the leading records, which are their own positions.
        e->leadingCount = record;
        if (!SelBitsHeld(*e)) ClearBit(CacheHandleData(e->selection), record);
        SelForgetWalk(*e);
    } else {
        ClearBit(CacheHandleData(e->selection), record);
        // The walk stays on the place the member had, so that the next one
        // back is found from it.
        e->walkPosition = last;
        e->walkRecord = record;
    }
    e->recordCount = last;
    ++e->selectionChanges;
    e->walkChanges = e->selectionChanges;
    return true;
}

void TruncateSelection(int16_t table, int32_t count) {
    TableSelectionEntry* e = TableEntryOf(table);
    if (!e) return;
    e->currentPosition = 0;
    if (count >= e->recordCount) return;
    if (count < 1) {
        ResizeSelection(table, 0);
        return;
    }
    if (SelBitsHeld(*e)) {
        // Fewer leading records, still without bits.
        e->leadingCount = count;
    } else if (e->bitTable) {
        uint8_t* bytes = CacheHandleData(e->selection);
        const int32_t size = RecordBlockSize(e->selection);
        if (e->leadingCount >= count) {
            // The members left are the first count, every one of them leading.
            if (count % 8) bytes[count / 8] &= uint8_t((1u << (count % 8)) - 1);
            const int32_t whole = (count + 7) / 8;
            if (size > whole) std::memset(bytes + whole, 0, size_t(size - whole));
            e->leadingCount = count;
        } else {
            for (int32_t r = bittable::NthMember(bytes, 0, count, size * 8); r >= 0;
                 r = bittable::NextMember(bytes, r + 1, size * 8)) {
                ClearBit(bytes, r);
            }
        }
    } else if (e->paged) {
        const int32_t last = SelLastPage(count);
        for (int32_t p = last + 1, n = PageTableEntries(e->selection); p < n; ++p) {
            DisposeRecordBlock(PageAt(e->selection, p));
            SetPageAt(e->selection, p, 0);
        }
    } else {
        SetRecordBlockSize(e->selection, PlainSelectionBytes(count));
    }
    e->recordCount = count;
    ++e->selectionChanges;
    SelForgetWalk(*e);
}

namespace {

// The numbers of the first marks set, high bit first, into out; answers how
// many were written. Whole words of marks are taken at once.
int32_t SelListMarked(std::span<const uint8_t> marks, int32_t from, std::span<int32_t> out, int32_t* next) {
    int32_t n = 0;
    const int32_t max = int32_t(out.size());
    const int32_t bits = int32_t(std::min<size_t>(marks.size(), size_t(INT32_MAX / 8))) * 8;
    int32_t i = from;
    while (n < max && i < bits) {
        const int32_t base = i & ~63;
        if (base + 64 > bits) break;
        uint64_t w;
        std::memcpy(&w, marks.data() + (base >> 3), 8);
        w = __builtin_bswap64(w) & (~uint64_t(0) >> (i & 63));
        if (w == ~uint64_t(0) && n + 64 <= max) {
            for (int32_t k = 0; k < 64; ++k) out[size_t(n + k)] = base + k;
            n += 64;
            i = base + 64;
            continue;
        }
        while (w && n < max) {
            const int32_t lead = std::countl_zero(w);
            out[size_t(n++)] = base + lead;
            i = base + lead + 1;
            w ^= uint64_t(1) << (63 - lead);
        }
        if (w) break;
        i = base + 64;
    }
    for (; n < max && i < bits; ++i)
        if (marks[size_t(i >> 3)] & (0x80 >> (i & 7))) out[size_t(n++)] = i;
    *next = i;
    return n;
}

// The marks of the records 0 to count - 1 and of no other.
bool SelMarksArePrefix(std::span<const uint8_t> marks, int32_t count) {
    const size_t whole = size_t(count / 8);
    if (whole > marks.size()) return false;
    // 64 bytes a step, combined before they are tested.
    size_t b = 0;
    for (; b + 64 <= whole; b += 64) {
        uint64_t all = ~uint64_t(0);
        for (size_t k = 0; k < 64; k += 8) {
            uint64_t w;
            std::memcpy(&w, marks.data() + b + k, 8);
            all &= w;
        }
        if (all != ~uint64_t(0)) return false;
    }
    for (; b < whole; ++b)
        if (marks[b] != 0xFF) return false;
    size_t rest = whole;
    if (count % 8) {
        if (rest >= marks.size() || marks[rest] != uint8_t(0xFF << (8 - count % 8))) return false;
        ++rest;
    }
    for (; rest + 64 <= marks.size(); rest += 64) {
        uint64_t any = 0;
        for (size_t k = 0; k < 64; k += 8) {
            uint64_t w;
            std::memcpy(&w, marks.data() + rest + k, 8);
            any |= w;
        }
        if (any != 0) return false;
    }
    for (; rest < marks.size(); ++rest)
        if (marks[rest] != 0) return false;
    return true;
}

// The block of a bit table full from its start over the table's bits.
Handle SelNewLeadingBits(int16_t table, int32_t count) {
    Handle bits = NewRecordBlock(BitTableBytes(std::max(count, TableBitCount(table))), kSelectionBlockKind);
    if (bits) SelWriteLeadingBits(CacheHandleData(bits), RecordBlockSize(bits), count);
    return bits;
}

// Every position is its own number: a bit table full from its start, its
// bits written or held (see SelBitsHeld). False when there is no memory for it.
bool SelMakeLeadingBitTable(TableSelectionEntry& e, int16_t table, int32_t count, bool held) {
    Handle bits = held ? NewRecordBlock(0, kSelectionBlockKind) : SelNewLeadingBits(table, count);
    if (!bits) return false;
    DisposeRecordBlock(e.selection);
    e.selection = bits;
    e.bitTable = 1;
    e.leadingCount = count;
    e.recordCount = count;
    ++e.selectionChanges;
    SelForgetWalk(e);
    return true;
}

// The numbers 0 to count - 1 written into a selection resized to count.
void SelWriteLeadingNumbers(int16_t table, int32_t count) {
    ResizeSelection(table, count);
    const TableSelectionEntry* e = TableEntryOf(table);
    if (!e || e->recordCount != count) return;
    std::vector<int32_t> run(size_t(std::min(count, 1 << 16)));
    for (int32_t position = 0; position < count;) {
        const int32_t n = std::min<int32_t>(count - position, int32_t(run.size()));
        for (int32_t i = 0; i < n; ++i) run[size_t(i)] = position + i;
        WriteSelectedRecordNumbers(table, position, std::span(run).first(size_t(n)));
        position += n;
    }
}

}  // namespace

void SelectLeadingRecords(int16_t table, int32_t count) {
    TableSelectionEntry* e = TableEntryOf(table);
    if (e && count > 0 && e->bitTable && !e->paged && e->selection && e->leadingCount == count &&
        e->recordCount == count &&
        (SelBitsHeld(*e) || RecordBlockSize(e->selection) == BitTableBytes(std::max(count, TableBitCount(table))))) {
        // Its bits are those of the records 0 to count - 1 and no other.
        ++e->selectionChanges;
        SelForgetWalk(*e);
        return;
    }
    ResizeSelection(table, 0);
    e = TableEntryOf(table);
    if (!e || count <= 0) return;
    if (!SelMakeLeadingBitTable(*e, table, count, true)) SelWriteLeadingNumbers(table, count);
}

void SelectMarkedRecords(int16_t table, std::span<const uint8_t> marks, int32_t count) {
    ResizeSelection(table, 0);
    TableSelectionEntry* e = TableEntryOf(table);
    if (!e || count <= 0) return;
    if (SelMarksArePrefix(marks, count) && SelMakeLeadingBitTable(*e, table, count, false)) return;
    ResizeSelection(table, count);
    if (e->recordCount != count) return;
    std::vector<int32_t> run(size_t(std::min(count, 1 << 16)));
    int32_t from = 0;
    for (int32_t position = 0; position < count;) {
        const int32_t n = SelListMarked(
            marks, from, std::span(run).first(size_t(std::min<int32_t>(count - position, int32_t(run.size())))), &from);
        if (n == 0) break;
        WriteSelectedRecordNumbers(table, position, std::span(run).first(size_t(n)));
        position += n;
    }
}

bool WriteHeldSelectionBits(int16_t table) {
    TableSelectionEntry* e = TableEntryOf(table);
    if (!e || !SelBitsHeld(*e)) return true;
    const Handle bits = SelNewLeadingBits(table, e->leadingCount);
    if (!bits) return false;
    DisposeRecordBlock(e->selection);
    e->selection = bits;
    SelForgetWalk(*e);
    return true;
}

bool SelectionIsWholeTable(int16_t table) {
    const TableSelectionEntry* e = ExistingTableEntry(table);
    if (!e || !e->bitTable || e->recordCount < 1 || e->leadingCount < e->recordCount || InTransaction()) return false;
    const int32_t head = TableFreeHead(table);
    return e->recordCount == TableSlotCount(table) && (head < 0 || head >= kEmptyFreeChain);
}

void SelectOneRecord(int16_t table, int32_t record) {
    // A plain selection whose block already holds one position takes the record in place, as
    // emptying it, sizing it for one and writing the number leave it: a method saving new
    // records one after another selects each in turn.
    if (TableSelectionEntry* e = table != 0 ? TableEntryOf(table) : nullptr;
        e != nullptr && !e->bitTable && !e->paged && RecordBlockSize(e->selection) == PlainSelectionBytes(1)) {
        e->selectionChanges += 2;
        SelForgetWalk(*e);
        SelStore32(CacheHandleData(e->selection), record);
        e->recordCount = 1;
        e->resizing = 0;
        return;
    }
    ResizeSelection(table, 0);
    ResizeSelection(table, 1);
    SetSelectedRecordNumber(0, table, record);
}

namespace {

// How many bits from the first are all set, of the first n.
int32_t SelLeadingMembers(const uint8_t* bytes, int32_t n) {
    int32_t at = 0;
    for (; at + 64 <= n; at += 64) {
        uint64_t word;
        std::memcpy(&word, bytes + at / 8, 8);
        if (word != ~uint64_t(0)) return at + std::countr_one(word);
    }
    while (at < n && (bytes[at / 8] >> (at % 8)) & 1) ++at;
    return at;
}

// The block of a set's bits, copied over n bits, becomes the selection.
void SelAdoptBits(TableSelectionEntry& e, Handle block, int32_t n, int32_t members) {
    DisposeRecordBlock(e.selection);
    e.selection = block;
    e.bitTable = 1;
    e.leadingCount = std::min(SelLeadingMembers(CacheHandleData(block), n), members);
    e.recordCount = members;
    ++e.selectionChanges;
    SelForgetWalk(e);
}

// A set of many members becomes the selection as a copy of its bits, the
// smaller form then (4 bytes a member against a bit a record): read in
// order of record numbers as the array of its members would be. False when
// the set is sparse or memory runs out; nothing changed then.
bool SelTakeDenseSet(TableSelectionEntry& e, int32_t tableBits, Handle bits, int32_t members) {
    const int32_t bytes = BitTableBytes(tableBits);
    if (int64_t(members) * 4 < bytes || e.paged) return false;
    Handle block = NewRecordBlock(bytes, kSelectionBlockKind);
    if (!block) return false;
    uint8_t* to = CacheHandleData(block);
    const int32_t n = int32_t(std::min<int64_t>(tableBits, int64_t(RecordBlockSize(bits)) * 8));
    const int32_t whole = n / 8;
    std::memcpy(to, CacheHandleData(bits), size_t(whole));
    std::memset(to + whole, 0, size_t(bytes - whole));
    if (n % 8) to[whole] = uint8_t(CacheHandleData(bits)[whole] & ((1u << (n % 8)) - 1));
    SelAdoptBits(e, block, n, members);
    return true;
}

// The same for a set spanning a large table, its bits copied and counted
// in one pass. Its first part is counted first, so that a set that is
// plainly sparse takes no block of the table's size from the cache; one
// found sparse after all leaves its count in *members and changes nothing.
bool SelTakeDenseSetInOnePass(TableSelectionEntry& e, int16_t table, Handle bits, int32_t* members) {
    constexpr int32_t kLeastWords = 1024;
    const int32_t tableBits = TableBitCount(table);
    const int32_t bytes = BitTableBytes(tableBits);
    const int32_t n = int32_t(std::min<int64_t>(tableBits, int64_t(RecordBlockSize(bits)) * 8));
    if (e.paged || n / 64 < kLeastWords) return false;
    const int32_t firstBits = std::max(kLeastWords / 4, n / 64 / 16) * 64;
    const int32_t firstMembers = bittable::Count(CacheHandleData(bits), firstBits);
    // Half the dense form's least density: a guess from a sixteenth only.
    if (int64_t(firstMembers) * 64 < firstBits) return false;
    Handle block = NewRecordBlock(bytes, kSelectionBlockKind);
    if (!block) return false;
    uint8_t* to = CacheHandleData(block);
    const uint8_t* from = CacheHandleData(bits);
    std::memcpy(to, from, size_t(firstBits / 8));
    const int32_t count = firstMembers + bittable::CopyAndCount(to + firstBits / 8, from + firstBits / 8, n - firstBits);
    if (int64_t(count) * 4 < bytes || count == 0) {
        DisposeRecordBlock(block);
        *members = count;
        return false;
    }
    const int32_t copied = (n + 7) / 8;
    std::memset(to + copied, 0, size_t(bytes - copied));
    SelAdoptBits(e, block, n, count);
    return true;
}

// A set spanning the one record first into a plain selection whose block already holds one
// position: the record written in place, as emptying the selection, counting the set, sizing
// it for one and listing the member leave it. False, nothing changed, for any other case (a
// clear bit, a table so small that the set's bits become the selection).
bool SelTakeOneInPlace(Handle bits, int16_t table, int32_t first, int32_t endMember) {
    // An empty span can start at the largest number: compared without overflow.
    if (bits == 0 || table == 0 || int64_t(endMember) != int64_t(first) + 1) return false;
    TableSelectionEntry* e = TableEntryOf(table);
    if (!e || e->bitTable || e->paged || RecordBlockSize(e->selection) != PlainSelectionBytes(1)) return false;
    const int32_t tableBits = TableBitCount(table);
    const int32_t n = std::min<int64_t>(tableBits, int64_t(RecordBlockSize(bits)) * 8);
    if (first >= n || ((CacheHandleData(bits)[first / 8] >> (first % 8)) & 1) == 0 ||
        4 >= BitTableBytes(tableBits))
        return false;
    e->selectionChanges += 2;
    SelForgetWalk(*e);
    SelStore32(CacheHandleData(e->selection), first);
    e->recordCount = 1;
    e->resizing = 0;
    return true;
}

}  // namespace

void SelectionFromSet(Handle bits, int16_t table, int32_t firstMember, int32_t endMember) {
    if (table > kTransactionTableOffset) {
        table = int16_t(table - kTransactionTableOffset);
        const RecordStateHooks& h = GetRecordStateHooks();
        if (InTransaction() && h.transactionRecord && bits) {
            uint8_t* bytes = CacheHandleData(bits);
            const int32_t n = std::min<int64_t>(TableBitCount(table), int64_t(RecordBlockSize(bits)) * 8);
            for (int32_t r = bittable::NextMember(bytes, 0, n); r >= 0; r = bittable::NextMember(bytes, r + 1, n)) {
                if (h.transactionRecord(table, r) == kDeletedTransactionRecord) ClearBit(bytes, r);
            }
        }
    }
    if (SelTakeOneInPlace(bits, table, std::max(firstMember, 0), endMember)) return;
    ResizeSelection(table, 0);
    TableSelectionEntry* e = TableEntryOf(table);
    if (!e || !bits) return;
    // The table's count found once: a find of one record asked it four times.
    const int32_t tableBits = TableBitCount(table);
    const int32_t n = std::min<int64_t>(tableBits, int64_t(RecordBlockSize(bits)) * 8);
    const int32_t first = std::max(firstMember, 0);
    int32_t members = -1;
    if (firstMember <= 0 && endMember >= tableBits && SelTakeDenseSetInOnePass(*e, table, bits, &members)) return;
    // A span of one record, as a find by a unique key leaves: its bit is the whole count, and
    // the record the one member.
    const bool one = int64_t(endMember) == int64_t(first) + 1;
    if (members < 0 && one) {
        members = first < n && (CacheHandleData(bits)[first / 8] >> (first % 8)) & 1 ? 1 : 0;
    } else if (members < 0) {
        // As CountBitTableWithin: from the byte holding first.
        const int32_t covered = std::min(n, std::max(endMember, 0));
        const int32_t from = first / 8 * 8;
        members = from < covered ? bittable::Count(CacheHandleData(bits) + from / 8, covered - from) : 0;
    }
    if (members == 0) return;
    if (SelTakeDenseSet(*e, tableBits, bits, members)) return;
    ResizeSelection(table, members);
    if (e->recordCount != members) return;
    const uint8_t* bytes = CacheHandleData(bits);
    if (!e->paged && one && members == 1) {
        SelStore32(CacheHandleData(e->selection), first);
        return;
    }
    if (!e->paged) {
        bittable::ListMembers(bytes, first, n, reinterpret_cast<uint32_t*>(CacheHandleData(e->selection)), members,
                              nullptr);
        return;
    }
    Handle scratch = NewRecordBlock(kPageBlockBytes, kSelectionBlockKind);
    if (!scratch) return;
    const SelectionFileHooks& f = GetSelectionFileHooks();
    int32_t from = first;
    LockCacheHandle(bits);
    for (int32_t p = 0, left = members; left > 0; ++p) {
        const int32_t take = std::min(left, kPagePositions);
        bittable::ListMembers(CacheHandleData(bits), from, n, reinterpret_cast<uint32_t*>(CacheHandleData(scratch)),
                              take, &from);
        left -= take;
        // Other processes run between pages; outside every process there are none to let run.
        if (GetCurrentProcessNumber() != 0) Yield();
        if (f.openSelectionFile(table) != 0 ||
            f.writeOpenFile(int64_t(p) * kPageFileBytes, CacheHandleData(scratch), kPageFileBytes) != 0) {
            break;
        }
    }
    UnlockCacheHandle(bits);
    DisposeRecordBlock(scratch);
}

bool SelectionTakesFoundSet(Handle& bits, int16_t table) {
    if (bits == 0 || table <= 0 || table > kTransactionTableOffset || IsCacheHandleLocked(bits)) return false;
    TableSelectionEntry* e = TableEntryOf(table);
    const int32_t tableBits = TableBitCount(table);
    const int32_t bytes = BitTableBytes(tableBits);
    if (!e || e->paged || bytes <= 4 || RecordBlockSize(bits) != bytes) return false;
    uint8_t* p = CacheHandleData(bits);
    const int32_t members = bittable::Count(p, tableBits);
    if (members == 0 || int64_t(members) * 4 < bytes) return false;
    // The bits past the table's last record are not members: cleared, as the copy leaves them.
    const int32_t whole = tableBits / 8;
    if (tableBits % 8) p[whole] = uint8_t(p[whole] & ((1u << (tableBits % 8)) - 1));
    const int32_t used = (tableBits + 7) / 8;
    std::memset(p + used, 0, size_t(bytes - used));
    ResizeSelection(table, 0);
    assert(!e->paged);
    SelAdoptBits(*e, bits, tableBits, members);
    bits = 0;
    return true;
}

void AppendTransactionRecords(Handle companion, int16_t table) {
    const RecordStateHooks& h = GetRecordStateHooks();
    TableSelectionEntry* e = TableEntryOf(table);
    if (!InTransaction() || !h.transactionRecord || !companion || !e) return;
    const int32_t bits = std::min<int64_t>(e->transactionRecordCount, int64_t(RecordBlockSize(companion)) * 8);
    for (int32_t n = bittable::NextMember(CacheHandleData(companion), 0, bits); n >= 0;
         n = bittable::NextMember(CacheHandleData(companion), n + 1, bits)) {
        const Handle image = h.transactionRecord(table, kTransactionRecordBase + n);
        if (image == 0 || image == kDeletedTransactionRecord) continue;
        const int32_t at = e->recordCount;
        ResizeSelection(table, at + 1);
        if (e->recordCount != at + 1) return;
        SetSelectedRecordNumber(at, table, kTransactionRecordBase + n);
    }
}

namespace {
void SelTemporaryName(int32_t number, uint8_t* name) {
    const std::string text = "zzsel" + std::to_string(number);
    name[0] = uint8_t(text.size());
    std::memcpy(name + 1, text.data(), text.size());
}
}  // namespace

int32_t SaveSelectionTemporarily(int16_t table) {
    const int32_t number = ++gTemporarySelections;
    uint8_t name[32];
    SelTemporaryName(number, name);
    CutToNamedSelection(name, table);
    return number;
}

void RestoreTemporarySelection(int32_t number) {
    uint8_t name[32];
    SelTemporaryName(number, name);
    UseNamedSelection(name);
}

void ReleaseSelectionStorage(int16_t table, TableSelectionEntry& entry) {
    if (entry.paged) {
        SelLeavePagedForm(entry, table);
    }
    DisposeRecordBlock(entry.selection);
    entry.selection = 0;
}

void ResetSelections() { gTemporarySelections = 0; }
