// Insertion, removal, replacement and searching of variable-length items.
#include "toolbox/containers/VIndList.h"

// Stores items back to back in fData and their starts in fOffsets, so an item's length is the
// distance to the next offset or to the end of the data. A change in the bytes must therefore be
// matched by an equal shift of the later offsets. Insertion and appending undo the change to the
// first array when the second one fails. In an ordered list, Add gets the slot from BinarySearch,
// which relies on the overridable CompareItems.
VIndList::VIndList(int16_t offsetsGrowthStep, int16_t dataGrowthStep, uint16_t flags)
    : fOffsets(offsetsGrowthStep, 0), fData(dataGrowthStep), fFlags(flags) {}

int32_t VIndList::ItemLength(int32_t index) const {
    int32_t end = index + 1 < SlotCount() ? fOffsets.GetLong(index + 1) : fData.GetCount();
    return end - fOffsets.GetLong(index);
}

void VIndList::ShiftOffsetsAfter(int32_t index, int32_t delta) {
    if (delta == 0) return;
    for (int32_t i = index + 1; i < SlotCount(); ++i) fOffsets.SetLong(i, fOffsets.GetLong(i) + delta);
}

void VIndList::RemoveItemBytes(int32_t index) {
    int32_t length = ItemLength(index);
    if (length <= 0) return;
    fData.DeleteBytes(fOffsets.GetLong(index), length);
    ShiftOffsetsAfter(index, -length);
}

int32_t VIndList::Add(const void* bytes, int32_t length) {
    if (!IsOrdered()) return Append(bytes, length);
    int32_t index = 0;
    // When an equal item is found, its own index comes back, so the new item goes in front of it.
    BinarySearch(bytes, length, &index);
    return InsertItem(bytes, index, length) ? index : -1;
}

bool VIndList::InsertItem(const void* bytes, int32_t index, int32_t length) {
    int32_t count = SlotCount();
    if (index == count) return Append(bytes, length) >= 0;
    if (index < 0 || index > count || length < 0) return false;
    // The new item starts where the present one does. Inserting 3 bytes at index 1 into offsets 0,
    // 4, 9 gives 0, 4, 4, 9 and, after the shift, 0, 4, 7, 12.
    int32_t offset = fOffsets.GetLong(index);
    if (!fOffsets.InsertAt(&offset, index)) return false;
    if (!fData.InsertBytes(bytes, offset, length)) {
        fOffsets.DeleteAt(index);
        return false;
    }
    ShiftOffsetsAfter(index, length);
    return true;
}

void VIndList::GetItem(int32_t index, void* destination, int32_t maximum, int32_t* length) {
    if (index < 0 || index >= SlotCount()) return;
    int32_t n = ItemLength(index);
    // The length handed back is the count after this cut, not the full item length; a bad index
    // leaves it untouched.
    if (maximum < n) n = maximum < 0 ? 0 : maximum;
    if (n > 0) fData.GetBytes(destination, fOffsets.GetLong(index), n);
    if (length) *length = n;
}

void VIndList::DeleteItem(int32_t index) {
    if (index < 0 || index >= SlotCount()) return;
    RemoveItemBytes(index);
    fOffsets.DeleteAt(index);
}

void VIndList::DeleteLast() {
    int32_t last = SlotCount() - 1;
    if (last < 0) return;
    // The last item runs to the end of the data, so no other offset needs a shift.
    fData.TruncateBy(fData.GetCount() - fOffsets.GetLong(last));
    fOffsets.DeleteAt(last);
}

void VIndList::DeleteRange(int32_t first, int32_t n) {
    int32_t count = SlotCount();
    if (first < 0 || first >= count || n <= 0 || n > count - first) return;
    int32_t start = fOffsets.GetLong(first);
    int32_t end = first + n < count ? fOffsets.GetLong(first + n) : fData.GetCount();
    if (end > start) {
        fData.DeleteBytes(start, end - start);
        // The shift comes before the slots go, while the old indexes still hold. With offsets 0,
        // 5, 9, 12, removing items 1 and 2 takes out 7 bytes, so 12 becomes 5 and 0, 5 remain.
        ShiftOffsetsAfter(first + n - 1, start - end);
    }
    fOffsets.DeleteRange(first, n);
}

void VIndList::Clear(int32_t, int32_t) {
    fOffsets.Clear();
    fData.Clear();
}

// Room for the new bytes is made before anything is removed, so a shortage
// leaves the item as it was.
bool VIndList::ReplaceItem(int32_t index, const void* bytes, int32_t length) {
    if (index < 0 || index >= SlotCount() || length < 0) return false;
    // The new bytes may lie in this list's own data, which the deletion below shifts.
    VStableSource source(bytes, length, fData.GetBlock());
    if (!source.IsValid()) return false;
    int32_t oldLength = ItemLength(index);
    int32_t delta = length - oldLength;
    // Replacing 10 bytes by 25 asks for 15 more, and the later insertion then fits without
    // resizing.
    if (delta > 0 && !fData.MakeRoomFor(delta)) return false;
    int32_t offset = fOffsets.GetLong(index);
    fData.DeleteBytes(offset, oldLength);
    fData.InsertBytes(source.Get(), offset, length);
    ShiftOffsetsAfter(index, delta);
    return true;
}

int32_t VIndList::GetCount() const { return SlotCount(); }

int32_t VIndList::GetDataSize() const { return fData.GetCount(); }

void VIndList::Lock() {
    fOffsets.Lock();
    fData.Lock();
}

void VIndList::Unlock() {
    fOffsets.Unlock();
    fData.Unlock();
}

void VIndList::Reserve(int32_t items, int32_t bytes, bool slack) {
    fOffsets.Reserve(items, slack);
    fData.Reserve(bytes, slack);
}

const void* VIndList::GetItemPtr(int32_t index, int32_t* length) {
    if (index < 0 || index >= SlotCount()) {
        if (length) *length = 0;
        return nullptr;
    }
    if (length) *length = ItemLength(index);
    return fData.GetItemPtr(fOffsets.GetLong(index));
}

bool VIndList::BinarySearch(const void* bytes, int32_t length, int32_t* index) {
    int32_t low = 0;
    int32_t high = SlotCount();
    bool found = false;
    // The comparisons get raw addresses into the data block, so it must not move while the search
    // runs.
    Lock();
    while (high > low) {
        int32_t middle = low + (high - low) / 2;
        int32_t middleLength = 0;
        const void* item = GetItemPtr(middle, &middleLength);
        int32_t compare = CompareItems(bytes, length, item, middleLength);
        if (compare < 0) {
            high = middle;
        } else if (compare > 0) {
            low = middle + 1;
        } else {
            low = middle;
            found = true;
            break;
        }
    }
    Unlock();
    // Without a match, low is the insertion index: just after the smaller items, or the slot count
    // when all are smaller.
    if (index) *index = low;
    return found;
}

int32_t VIndList::CompareItems(const void* a, int32_t, const void* b, int32_t) {
    auto x = reinterpret_cast<uintptr_t>(a);
    auto y = reinterpret_cast<uintptr_t>(b);
    return x < y ? -1 : (x > y ? 1 : 0);
}

int32_t VIndList::Append(const void* bytes, int32_t length) {
    if (length < 0) return -1;
    int32_t offset = fData.AppendBytes(bytes, length);
    if (offset < 0) return -1;
    int32_t index = fOffsets.AppendItem(&offset);
    // Bytes without an offset would count as part of the previous item, so they are cut off again.
    if (index < 0) fData.TruncateBy(length);
    return index;
}
