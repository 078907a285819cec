// Table tree of the sparse indexed list: store and clear with freeing of
// emptied tables, ordered searches, the all-or-nothing moves, and the
// iterator.
#include "toolbox/containers/VIndexedList.h"

#include <new>

#include "platform/toolbox/ObjectRegistry.h"
#include "toolbox/system/memory/VMemoryMgr.h"

namespace {

// Maps an index to an element through up to four levels of 256-entry tables, each level taking one
// byte of the index, highest first. Callers use positions from 1, the tables indexes from 0, and
// fShift is the bit offset of the root's byte. Entries hold registry ids, with 0 for empty. Store
// and ClearEntry maintain the used counts that Prune goes by, so a list without elements has no
// root. Moves build a second tree and swap it in; the iterator steps by position through NextFrom
// and PreviousFrom.
constexpr int32_t kMaxLevels = 4;

VIndexTable* TableOf(uint32_t id) { return mac::PointerFromId<VIndexTable>(id); }
VObject* ElementOf(uint32_t id) { return mac::PointerFromId<VObject>(id); }
uint8_t ByteAt(uint32_t index, int32_t bit) { return uint8_t(index >> bit); }

VIndexTable* NewTable() {
    return static_cast<VIndexTable*>(DefaultMemoryMgr()->NewClearedPointer(sizeof(VIndexTable)));
}

void DisposeTable(VIndexTable* table) { DefaultMemoryMgr()->DisposePointer(table); }

// Frees table and every table below it; the elements are deleted unless keep.
void FreeTree(VIndexTable* table, int32_t bit, bool keep) {
    for (uint32_t id : table->entries) {
        if (!id) continue;
        if (bit == 0) {
            if (!keep) delete ElementOf(id);
        } else {
            FreeTree(TableOf(id), bit - 8, keep);
        }
        mac::UnregisterPointer(id);
    }
    DisposeTable(table);
}

// The tables from the root down to one index, and the byte taken at each.
struct Path {
    VIndexTable* tables[kMaxLevels];
    uint8_t bytes[kMaxLevels];
    int32_t depth = 0;  // level of the deepest table reached
};

// Frees the emptied tables of a path, from its deepest table upwards.
void Prune(VIndexTable*& root, Path& path) {
    // Stops at the first table still in use. Freeing a table takes an entry from its parent, which
    // may empty that one in turn.
    for (int32_t level = path.depth; level >= 0; --level) {
        VIndexTable* table = path.tables[level];
        if (table->used != 0) break;
        if (level == 0) {
            root = nullptr;
        } else {
            VIndexTable* parent = path.tables[level - 1];
            uint32_t& entry = parent->entries[path.bytes[level - 1]];
            mac::UnregisterPointer(entry);
            entry = 0;
            --parent->used;
        }
        DisposeTable(table);
    }
}

bool Store(VIndexTable*& root, int32_t shift, int32_t& count, uint32_t index, VObject* element) {
    if (!root && !(root = NewTable())) return false;
    Path path;
    path.tables[0] = root;
    bool ok = true;
    // With shift 16, index 70000 (0x11170) takes byte 1 in the root, 17 in the next table and 112
    // in the bottom one.
    for (int32_t bit = shift; bit > 0; bit -= 8) {
        VIndexTable* table = path.tables[path.depth];
        uint8_t byte = ByteAt(index, bit);
        path.bytes[path.depth] = byte;
        VIndexTable* child = TableOf(table->entries[byte]);
        if (!child) {
            child = NewTable();
            uint32_t id = child ? mac::RegisterPointer(child) : 0;
            if (!id) {
                if (child) DisposeTable(child);
                ok = false;
                break;
            }
            table->entries[byte] = id;
            ++table->used;
        }
        path.tables[++path.depth] = child;
    }
    if (ok) {
        // The new id is obtained before the old entry is touched, so a failure leaves the stored
        // element in place.
        uint32_t id = mac::RegisterPointer(element);
        if (id) {
            VIndexTable* bottom = path.tables[path.depth];
            uint32_t& entry = bottom->entries[ByteAt(index, 0)];
            if (entry) {
                // Replacing gives up the old id but does not delete the old element, and neither
                // count changes.
                mac::UnregisterPointer(entry);
            } else {
                ++bottom->used;
                ++count;
            }
            entry = id;
            return true;
        }
    }
    // Leave no empty table behind a store that could not be made.
    Prune(root, path);
    return false;
}

// Answers the removed element without deleting it, or null when the index was empty.
VObject* ClearEntry(VIndexTable*& root, int32_t shift, int32_t& count, uint32_t index) {
    if (!root) return nullptr;
    Path path;
    path.tables[0] = root;
    for (int32_t bit = shift; bit > 0; bit -= 8) {
        uint8_t byte = ByteAt(index, bit);
        path.bytes[path.depth] = byte;
        VIndexTable* child = TableOf(path.tables[path.depth]->entries[byte]);
        if (!child) return nullptr;
        path.tables[++path.depth] = child;
    }
    VIndexTable* bottom = path.tables[path.depth];
    uint32_t& entry = bottom->entries[ByteAt(index, 0)];
    if (!entry) return nullptr;
    VObject* element = ElementOf(entry);
    mac::UnregisterPointer(entry);
    entry = 0;
    --bottom->used;
    --count;
    Prune(root, path);
    return element;
}

VObject* Get(const VIndexTable* table, int32_t shift, uint32_t index) {
    if (!table) return nullptr;
    for (int32_t bit = shift; bit > 0; bit -= 8) {
        table = TableOf(table->entries[ByteAt(index, bit)]);
        if (!table) return nullptr;
    }
    return ElementOf(table->entries[ByteAt(index, 0)]);
}

// Lowest occupied index >= start below table (bounded: still on start's path).
bool FindAtOrAfter(const VIndexTable* table, int32_t bit, uint32_t prefix, uint32_t start, bool bounded,
                   uint32_t* found) {
    uint32_t first = bounded ? ByteAt(start, bit) : 0;
    for (uint32_t byte = first; byte < 256; ++byte) {
        uint32_t id = table->entries[byte];
        if (!id) continue;
        uint32_t index = prefix | (byte << bit);
        if (bit == 0) {
            *found = index;
            return true;
        }
        // The bound holds only along the path of start. From 0x0205, with 0x0201 and 0x0300
        // occupied, table 2 is searched from byte 5 without success, then table 3 from byte 0
        // gives 0x0300.
        if (FindAtOrAfter(TableOf(id), bit - 8, index, start, bounded && byte == first, found)) return true;
    }
    return false;
}

// Highest occupied index <= start below table.
bool FindAtOrBefore(const VIndexTable* table, int32_t bit, uint32_t prefix, uint32_t start, bool bounded,
                    uint32_t* found) {
    int32_t last = bounded ? ByteAt(start, bit) : 255;
    for (int32_t byte = last; byte >= 0; --byte) {
        uint32_t id = table->entries[byte];
        if (!id) continue;
        uint32_t index = prefix | (uint32_t(byte) << bit);
        if (bit == 0) {
            *found = index;
            return true;
        }
        // From 0x0305, with 0x0210 and 0x0309 occupied, table 3 has nothing at or below 5, so
        // table 2 is searched from 255 down and gives 0x0210.
        if (FindAtOrBefore(TableOf(id), bit - 8, index, start, bounded && byte == last, found)) return true;
    }
    return false;
}

// Calls visit(index, element) in increasing index order until it answers false.
template <typename F>
bool Visit(const VIndexTable* table, int32_t bit, uint32_t prefix, F& visit) {
    for (uint32_t byte = 0; byte < 256; ++byte) {
        uint32_t id = table->entries[byte];
        if (!id) continue;
        uint32_t index = prefix | (byte << bit);
        // A false answer passes up through the levels and ends the walk; visit must not change the
        // tree being walked.
        if (bit == 0 ? !visit(index, ElementOf(id)) : !Visit(TableOf(id), bit - 8, index, visit)) return false;
    }
    return true;
}

}  // namespace

// Finds the bit offset of the highest nonzero byte, and with it the depth: 200 gives 0 and a
// single table, 70000 gives 16 and three levels.
int32_t VIndexedList::ShiftFor(uint32_t largestIndex) {
    if (largestIndex & 0xFF000000u) return 24;
    if (largestIndex & 0x00FF0000u) return 16;
    if (largestIndex & 0x0000FF00u) return 8;
    return 0;
}

// The limit is what the tables can hold, not the index asked for: a list made for index 100 takes
// positions up to 256. At shift 24 the product would not fit an int32_t.
int32_t VIndexedList::LargestPositionFor(int32_t shift) { return shift == 24 ? INT32_MAX : int32_t(256) << shift; }

VIndexedList::VIndexedList(uint32_t largestIndex) : VValueMultiple(-1), fShift(ShiftFor(largestIndex)) {}

// Copies the tables, not the elements, so both lists refer to the same objects. A copy that fails
// part way ends up empty.
VIndexedList::VIndexedList(const VIndexedList& other) : VValueMultiple(other.GetListTag()), fShift(other.fShift) {
    if (!other.fRoot) return;
    auto copy = [this](uint32_t index, VObject* element) { return Store(fRoot, fShift, fCount, index, element); };
    if (!Visit(other.fRoot, other.fShift, 0, copy)) RemoveAll(true);
}

VIndexedList::~VIndexedList() { RemoveAll(true); }

VObject* VIndexedList::GetAt(int32_t position) const {
    if (position < 1 || position > GetLargestPosition()) return nullptr;
    return Get(fRoot, fShift, uint32_t(position - 1));
}

bool VIndexedList::SetAt(VObject* element, int32_t position) {
    if (position < 1 || position > GetLargestPosition()) return false;
    if (!element) {
        // Storing null empties the position without deleting the element, and succeeds even when
        // it was empty already.
        ClearEntry(fRoot, fShift, fCount, uint32_t(position - 1));
        return true;
    }
    return Store(fRoot, fShift, fCount, uint32_t(position - 1), element);
}

void VIndexedList::RemoveAt(int32_t position, bool keep) {
    if (position < 1 || position > GetLargestPosition()) return;
    VObject* element = ClearEntry(fRoot, fShift, fCount, uint32_t(position - 1));
    if (!keep) delete element;
}

void VIndexedList::RemoveAll(bool keep) {
    // The list is made empty before the tree is freed, so an element's destructor that looks at
    // the list finds no entries.
    VIndexTable* root = fRoot;
    fRoot = nullptr;
    fCount = 0;
    if (root) FreeTree(root, fShift, keep);
}

// Walks the tree in index order, so the cost grows with the list. An element stored twice is found
// at its lowest position; 0 means absent.
int32_t VIndexedList::IndexOf(VObject* element) const {
    if (!element || !fRoot) return 0;
    int32_t position = 0;
    auto match = [&](uint32_t index, VObject* candidate) {
        if (candidate != element) return true;
        position = int32_t(index) + 1;
        return false;
    };
    Visit(fRoot, fShift, 0, match);
    return position;
}

VObject* VIndexedList::FindItem(VObject* element) const { return IndexOf(element) ? element : nullptr; }

void VIndexedList::RemoveItem(VObject* element, bool keep) {
    if (int32_t position = IndexOf(element)) RemoveAt(position, keep);
}

int32_t VIndexedList::FirstPosition() const {
    uint32_t index;
    return fRoot && FindAtOrAfter(fRoot, fShift, 0, 0, false, &index) ? int32_t(index) + 1 : 0;
}

int32_t VIndexedList::LastPosition() const {
    uint32_t index;
    return fRoot && FindAtOrBefore(fRoot, fShift, 0, 0, false, &index) ? int32_t(index) + 1 : 0;
}

VObject* VIndexedList::GetFirst() const { return GetAt(FirstPosition()); }
VObject* VIndexedList::GetLast() const { return GetAt(LastPosition()); }

VObject* VIndexedList::NextFrom(int32_t* cursor) const {
    // Positions above the cursor are the indexes from the cursor on.
    int32_t from = *cursor < 0 ? 0 : *cursor;
    uint32_t index;
    // The limit is checked before the search because ByteAt drops higher bits: in a list of 256
    // positions, cursor 256 would wrap to byte 0 and start over.
    if (!fRoot || from >= GetLargestPosition() || !FindAtOrAfter(fRoot, fShift, 0, uint32_t(from), true, &index))
        return nullptr;
    *cursor = int32_t(index) + 1;
    return GetAt(*cursor);
}

VObject* VIndexedList::PreviousFrom(int32_t* cursor) const {
    if (!fRoot || *cursor <= 1) return nullptr;
    // Cursor 5 is index 4, so the search starts at index 3, which is position 4. A cursor past the
    // end is lowered to the last index.
    int64_t below = int64_t(*cursor) - 2;
    if (below > GetLargestPosition() - 1) below = GetLargestPosition() - 1;
    uint32_t index;
    if (!FindAtOrBefore(fRoot, fShift, 0, uint32_t(below), true, &index)) return nullptr;
    *cursor = int32_t(index) + 1;
    return GetAt(*cursor);
}

VObject* VIndexedList::GetNextOf(VObject* element) const {
    int32_t cursor = IndexOf(element);
    // Null, or an element that is not in the list, starts from the front; GetPreviousOf answers
    // null instead.
    return cursor ? NextFrom(&cursor) : GetFirst();
}

VObject* VIndexedList::GetPreviousOf(VObject* element) const {
    int32_t cursor = IndexOf(element);
    return cursor ? PreviousFrom(&cursor) : nullptr;
}

// Overwrites whatever stands right after the reference; nothing moves up, and a null element
// clears that position.
void VIndexedList::SetNextOf(VObject* element, VObject* reference) {
    int32_t position = IndexOf(reference);
    if (position > 0 && position < GetLargestPosition()) SetAt(element, position + 1);
}

void VIndexedList::SetPreviousOf(VObject* element, VObject* reference) {
    int32_t position = IndexOf(reference);
    if (position > 1) SetAt(element, position - 1);
}

// Builds a complete second tree at the positions newPosition gives, then swaps it in. An answer of
// 0 drops the element; any other answer outside the new range fails the whole move.
template <typename F>
bool VIndexedList::Rebuild(int32_t newShift, F newPosition, bool keep) {
    VIndexTable* root = nullptr;
    int32_t count = 0;
    int32_t largest = LargestPositionFor(newShift);
    if (fRoot) {
        auto restore = [&](uint32_t index, VObject* element) {
            int64_t position = newPosition(int64_t(index) + 1);
            if (position == 0) return true;
            return position > 0 && position <= largest && Store(root, newShift, count, uint32_t(position - 1), element);
        };
        if (!Visit(fRoot, fShift, 0, restore)) {
            // The old tree is untouched at this point, so freeing the partial one with its
            // elements kept leaves the list unchanged.
            if (root) FreeTree(root, newShift, true);
            return false;
        }
        // Deleting waits until the new tree is complete, as a failure could not bring elements
        // back.
        if (!keep) {
            auto drop = [&](uint32_t index, VObject* element) {
                if (newPosition(int64_t(index) + 1) == 0) delete element;
                return true;
            };
            Visit(fRoot, fShift, 0, drop);
        }
        FreeTree(fRoot, fShift, true);
    }
    fRoot = root;
    fShift = newShift;
    fCount = count;
    return true;
}

bool VIndexedList::InsertGap(int32_t position, int32_t distance) {
    if (position < 1) position = 1;
    if (distance <= 0 || LastPosition() < position) return true;
    // Position 3 with distance 2 sends 3 to 5 and leaves 2 alone. The sums are 64-bit, so a large
    // distance goes past the limit and fails instead of overflowing.
    return Rebuild(
        fShift, [=](int64_t p) { return p >= position ? p + distance : p; }, true);
}

bool VIndexedList::RemoveRange(int32_t position, int32_t n, bool keep) {
    if (n <= 0) return true;
    int64_t end = int64_t(position) + n;  // first position after the range
    // Removing 2 from position 3 gives an end of 5: positions 3 and 4 map to 0 and are dropped,
    // and 5 moves to 3.
    return Rebuild(
        fShift, [=](int64_t p) -> int64_t { return p < position ? p
                                                   : p < end    ? 0
                                                                : p - n; }, keep);
}

bool VIndexedList::SetLargestIndex(uint32_t largestIndex) {
    int32_t shift = ShiftFor(largestIndex);
    if (shift == fShift) return true;
    // Fails and changes nothing when an element stands beyond a smaller limit, such as position
    // 300 on going down to a single table.
    return Rebuild(
        shift, [](int64_t p) { return p; }, true);
}

VIndexedIterator* VIndexedList::NewIterator() { return new (std::nothrow) VIndexedIterator(this); }

// fPosition is -1 before the first step, 0 once finished or without a list, and otherwise the
// position of the current element.
VIndexedIterator::VIndexedIterator(VIndexedList* list) : fList(list), fPosition(list ? -1 : 0) {}

void VIndexedIterator::SetList(VIndexedList* list) {
    fList = list;
    fPosition = list ? -1 : 0;
}

VObject* VIndexedIterator::Next() {
    VObject* element = nullptr;
    if (fList && fPosition != 0) {
        int32_t cursor = fPosition < 0 ? 0 : fPosition;
        element = fList->NextFrom(&cursor);
        if (element) fPosition = cursor;
    }
    // Once this is 0, both directions answer null until First, Last or SetList starts again.
    if (!element) fPosition = 0;
    return element;
}

VObject* VIndexedIterator::Previous() {
    VObject* element = nullptr;
    if (fList && fPosition < 0) {
        fPosition = fList->LastPosition();
        element = fList->GetAt(fPosition);
    } else if (fList && fPosition > 1) {
        int32_t cursor = fPosition;
        element = fList->PreviousFrom(&cursor);
        if (element) fPosition = cursor;
    }
    if (!element) fPosition = 0;
    return element;
}

VObject* VIndexedIterator::First() {
    fPosition = fList ? -1 : 0;
    return Next();
}

VObject* VIndexedIterator::Last() {
    fPosition = fList ? -1 : 0;
    return Previous();
}

// Looks the position up afresh, so it answers null when that element has since been removed.
VObject* VIndexedIterator::Current() const { return fList && fPosition >= 1 ? fList->GetAt(fPosition) : nullptr; }
