// The kind-independent part of the language arrays: storage, moves, the
// quicksort, link groups and the append family.
#include "engine/objects/VArrayValue.h"

#include <cstring>

#include "engine/objects/VArrayString.h"
#include "platform/toolbox/ObjectRegistry.h"
#include "toolbox/containers/VChainListOf.h"
#include "toolbox/system/memory/VMemoryMgr.h"

using LinkGroup = VChainListOf<VArrayValue*>;

// Starts with a handle of size zero for SetCount to resize, since SetCount does nothing without
// one. Derived constructors set the element size.
VArrayValue::VArrayValue() : VValueMultiple(-1), fBlock(mac::NewHandle(0)) {}

// Leaves the link group first, because the group lists this array by bare pointer. Objects in the
// slots must already have been deleted by the derived destructor.
VArrayValue::~VArrayValue() {
    LinkTo(nullptr);
    if (fBlock) mac::DisposeHandle(fBlock);
    fBlock = 0;
}

void VArrayValue::Clear() { DeleteElements(1, fCount); }

// Works in 64 bits and answers -1 for a negative count or a size over the block limit; callers
// test that before casting to int32_t. A 4-byte header and 10 elements of 8 bytes give 84.
int64_t VArrayValue::BlockSizeFor(int64_t count) const {
    int64_t size = int64_t(fHeaderBytes) + int64_t(fElementSize) * count;
    return count < 0 || size > mac::kMaxBlockSize ? -1 : size;
}

// Numbers start at 1: with a 4-byte header and 8-byte elements, element 3 lies at 4 + 2 * 8 = 20.
// There is no range check, so the caller must have validated i.
uint8_t* VArrayValue::ElementAt(int32_t i) const {
    uint8_t* data = BlockData();
    return data ? data + fHeaderBytes + size_t(i - 1) * fElementSize : nullptr;
}

// Returns the first element, past the header. Pair it with UnlockElements once the pointer is no
// longer used.
void* VArrayValue::LockElements() const {
    if (!fBlock) return nullptr;
    uint8_t* data = static_cast<uint8_t*>(DefaultMemoryMgr()->LockBlock(fBlock));
    return data ? data + fHeaderBytes : nullptr;
}

void VArrayValue::UnlockElements() const {
    if (fBlock) DefaultMemoryMgr()->UnlockBlock(fBlock);
}

bool VArrayValue::AssignElements(const void* values, int32_t count) {
    // Raw bytes are refused for object arrays, whose slots own registered objects. Null values are
    // accepted only with a count of zero.
    if (HoldsObjects() || fElementSize == 0 || count < 0 || (count > 0 && !values)) return false;
    const int64_t size = BlockSizeFor(CapacityFor(count));
    if (size < 0) return false;
    // The old block goes only after the new one is filled, so a failed allocation leaves the array
    // unchanged.
    const Handle block = mac::NewHandle(int32_t(size));
    if (!block) return false;
    uint8_t* data = mac::HandleData(block);
    if (fHeaderBytes > 0 && BlockData()) std::memcpy(data, BlockData(), fHeaderBytes);
    if (count > 0) std::memcpy(data + fHeaderBytes, values, size_t(count) * fElementSize);
    const size_t used = fHeaderBytes + size_t(count) * fElementSize;
    if (size_t(size) > used) std::memset(data + used, 0, size_t(size) - used);
    if (fBlock) mac::DisposeHandle(fBlock);
    fBlock = block;
    fCapacity = uint32_t(CapacityFor(count));
    fCount = count;
    if (fCurrent > fCount) fCurrent = fCount;
    ResortIfKept();
    return true;
}

// Clears the slots first to last, both included, without deleting objects they name; use it only
// on slots that own nothing.
void VArrayValue::ZeroElements(int32_t first, int32_t last) {
    if (first > last || fElementSize == 0) return;
    if (uint8_t* p = ElementAt(first)) std::memset(p, 0, size_t(last - first + 1) * fElementSize);
}

// There is no return value: a missing block, a size over the limit or a failed resize leaves the
// count as it was, so callers compare the count afterwards. Lowering it deletes no objects;
// VArrayString does that before calling here.
void VArrayValue::SetCount(int32_t count, bool exact) {
    if (count < 0) count = 0;
    if (count == fCount) return;
    if (!fBlock) return;
    if (uint32_t(count) > fCapacity || exact) {
        const int64_t capacity = CapacityFor(count);
        const int64_t size = BlockSizeFor(capacity);
        if (size < 0) return;  // would not fit a block: refused
        const int32_t oldSize = mac::GetHandleSize(fBlock);
        mac::SetHandleSize(fBlock, int32_t(size));
        if (mac::MemError() != mac::noErr) return;
        // Bytes gained by a resize are not cleared by the handle call, and a stray value in an
        // object slot would be taken for an id.
        if (size > oldSize) std::memset(BlockData() + oldSize, 0, size_t(size - oldSize));
        fCapacity = uint32_t(capacity);
    }
    // Elements left behind by an earlier shrink come back as zero.
    if (count > fCount) ZeroElements(fCount + 1, count);
    fCount = count;
    if (fCurrent > fCount) fCurrent = fCount;
}

void VArrayValue::InsertElements(int32_t at, int32_t n, bool noSort) {
    if (n <= 0) return;
    const int32_t old = fCount;
    if (int64_t(old) + n > INT32_MAX) return;
    // Grows first, as MoveElements rejects targets past fCount. With 5 elements, inserting 2 at 3
    // makes 7, moves elements 3 to 5 up to 5 to 7 and leaves 3 and 4 zero.
    SetCount(old + n, false);
    if (old - at + 1 != 0) MoveElements(at, at + n, old - at + 1);
    // Callers that still have to fill the new elements pass noSort, since a sort now would carry
    // the empty ones away from their numbers.
    if (fKeepSorted && !noSort) Sort(false);
}

void VArrayValue::DeleteElements(int32_t from, int32_t n) {
    // Only elements that exist can go.
    if (from < 1 || from > fCount || n <= 0) return;
    // Compared by subtraction, so that a large n cannot overflow from + n.
    if (n > fCount - from + 1) n = fCount - from + 1;
    // Disposed before the move, which overwrites these slots and would lose their objects. The
    // tail is zero afterwards, so SetCount finds nothing there to delete a second time.
    DisposeElements(from, n);
    const int32_t rest = fCount - from - n + 1;
    if (rest > 0) MoveElements(from + n, from, rest);
    SetCount(fCount - n, true);
}

void VArrayValue::MoveElements(int32_t from, int32_t to, int32_t n) {
    if (from < 1 || from > fCount || to < 1 || to > fCount || from == to || n <= 0) return;
    const int64_t end = int64_t(from > to ? from : to) + n - 1;
    // After a refused growth the end of an insertion lies past the capacity, and nothing is moved.
    if (end > int64_t(fCapacity)) return;
    uint8_t* data = BlockData();
    if (!data || fElementSize == 0) return;
    uint8_t* src = ElementAt(from);
    uint8_t* dst = ElementAt(to);
    const size_t bytes = size_t(n) * fElementSize;
    std::memmove(dst, src, bytes);
    if (to > from) {
        // Clears what the move left behind, so that no object id stands in two slots.
        std::memset(src, 0, size_t(dst - src));
    } else {
        std::memset(dst + bytes, 0, size_t(src - dst));
    }
}

void VArrayValue::SetCurrentElement(int32_t index) { fCurrent = index < 0 ? 0 : (index > fCount ? fCount : index); }

// Turns -1 into the current element; a number outside 1 to fCount becomes -1 and the answer is
// false. Callers must stop on false, because passing that -1 on would name the current element
// instead.
bool VArrayValue::CheckIndex(int32_t* index) const {
    if (*index == -1) *index = fCurrent;
    if (*index < 1 || *index > fCount) *index = -1;
    return *index != -1;
}

void VArrayValue::SetKeepSorted(bool on) {
    // Only a change acts: switching on sorts ascending at once, switching off leaves the order
    // standing.
    if (on == (fKeepSorted != 0)) return;
    fKeepSorted = on ? 1 : 0;
    if (on) Sort(false);
}

void VArrayValue::ResortIfKept() {
    if (fKeepSorted) Sort(false);
}

// ---- link groups

void VArrayValue::LinkTo(VArrayValue* other) {
    // A group left with one member is dissolved. If a and b form a pair, a.LinkTo(b) therefore
    // clears b's group too, so other->fLinkGroup must be read after this step.
    if (fLinkGroup) {
        LinkGroup* group = fLinkGroup;
        group->Remove(this, true);
        fLinkGroup = nullptr;
        if (group->GetCount() <= 1) {
            if (group->GetCount() == 1) group->GetAt(1)->fLinkGroup = nullptr;
            group->RemoveAll(true);
            delete group;
        }
    }
    if (!other || other == this) return;
    if (!other->fLinkGroup) {
        LinkGroup* group = new (std::nothrow) LinkGroup(-1);
        if (!group) return;
        group->AddTail(other);
        if (group->GetCount() != 1) {
            delete group;
            return;
        }
        other->fLinkGroup = group;
    }
    const int32_t before = other->fLinkGroup->GetCount();
    other->fLinkGroup->AddTail(this);
    // Set only when the count shows that the list took this array in.
    if (other->fLinkGroup->GetCount() > before) fLinkGroup = other->fLinkGroup;
}

// Requires a link group, which Sort tests first. One shared permutation fits only arrays of equal
// count.
bool VArrayValue::LinkedCountsMatch() const {
    for (int32_t i = 1; i <= fLinkGroup->GetCount(); ++i) {
        if (fLinkGroup->GetAt(i)->GetCount() != fCount) return false;
    }
    return true;
}

// ---- sort, reversal, permutation

void VArrayValue::Exchange(int32_t p, int32_t q, uint8_t* data, int32_t* permutation) {
    if (p == q) return;
    // This buffer sets the limit on element size; Sort and Reverse turn away elements over 256
    // bytes before calling.
    uint8_t temp[256];
    uint8_t* a = data + fHeaderBytes + size_t(p) * fElementSize;
    uint8_t* b = data + fHeaderBytes + size_t(q) * fElementSize;
    std::memcpy(temp, a, fElementSize);
    std::memcpy(a, b, fElementSize);
    std::memcpy(b, temp, fElementSize);
    if (permutation) {
        const int32_t t = permutation[p];
        permutation[p] = permutation[q];
        permutation[q] = t;
    }
    // p and q count from 0 but fCurrent from 1, hence the + 1. The current element is followed to
    // its new place.
    if (fCurrent == p + 1) {
        fCurrent = q + 1;
    } else if (fCurrent == q + 1) {
        fCurrent = p + 1;
    }
}

// An in-place quicksort with its own stack of deferred ranges; equal elements may change places.
// In a link group, a count mismatch or a failed allocation leaves all arrays unsorted.
void VArrayValue::Sort(bool descending) {
    const int32_t sign = descending ? -1 : 1;
    if (fCount < 2 || fElementSize == 0 || fElementSize > 256) return;
    Ptr permutationBlock = nullptr;
    int32_t* permutation = nullptr;
    if (fLinkGroup) {
        if (!LinkedCountsMatch()) return;
        if (int64_t(fCount) * 4 > mac::kMaxBlockSize) return;
        permutationBlock = mac::NewPtr(fCount * 4);
        if (!permutationBlock) return;
        permutation = static_cast<int32_t*>(permutationBlock);
        // Starts as the identity and is swapped along with the elements, so entry i ends as the
        // old position of the element now at i: 30, 10, 20 sorts to 10, 20, 30 and gives 1, 2, 0.
        for (int32_t i = 0; i < fCount; ++i) permutation[i] = i;
    }
    // The data pointer is used throughout the sort, so the block must not move while
    // CompareElements runs.
    mac::HLock(fBlock);
    uint8_t* data = BlockData();
    auto element = [&](int32_t i) { return data + fHeaderBytes + size_t(i) * fElementSize; };
    auto compare = [&](int32_t a, int32_t b) { return sign * CompareElements(element(a), element(b)); };

    // The smaller part is always taken first, so the deferred ranges never
    // exceed one per halving: 32 pairs cover every count.
    int32_t stack[2 * 34];
    int32_t depth = 0;
    int32_t lo = 0;
    int32_t hi = fCount - 1;
    for (;;) {
        // From six elements on, the middle one becomes the pivot at hi, so a range that is already
        // sorted splits near its middle rather than at its end.
        if (hi - lo > 4) Exchange(hi, (lo + hi) / 2, data, permutation);
        while (hi > lo) {
            // i stops at an element greater than the pivot and j at a smaller one, and such a pair
            // is swapped. Once they have crossed, all before i are not greater and all from i on
            // not smaller, so the pivot moves to i, its final place.
            int32_t i = lo;
            int32_t j = hi - 1;
            for (;;) {
                while (i <= j && compare(i, hi) <= 0) ++i;
                while (j >= i && compare(j, hi) >= 0) --j;
                if (i < j) {
                    Exchange(i, j, data, permutation);
                    continue;
                }
                Exchange(i, hi, data, permutation);
                break;
            }
            const int32_t k = i;
            if (k - lo > hi - k) {
                stack[depth++] = lo;
                stack[depth++] = k - 1;
                lo = k + 1;
            } else {
                stack[depth++] = k + 1;
                stack[depth++] = hi;
                hi = k - 1;
            }
        }
        if (depth == 0) break;
        hi = stack[--depth];
        lo = stack[--depth];
    }
    mac::HUnlock(fBlock);
    if (permutation) {
        for (int32_t m = 1; m <= fLinkGroup->GetCount(); ++m) {
            VArrayValue* other = fLinkGroup->GetAt(m);
            // The other arrays are rearranged by position, without comparing their elements, which
            // keeps equal numbers across the group together.
            if (other != this) other->ApplyPermutation(permutation);
        }
        mac::DisposePtr(permutationBlock);
    }
}

void VArrayValue::Reverse() {
    if (fCount < 2 || fElementSize == 0 || fElementSize > 256) return;
    uint8_t* data = BlockData();
    if (!data) return;
    const int32_t saved = fCurrent;
    for (int32_t a = 0, b = fCount - 1; a < b; ++a, --b) Exchange(a, b, data, nullptr);
    // Exchange carries fCurrent along with its element; restoring it keeps the current number
    // instead.
    fCurrent = saved;
}

// Each position from 0 to count - 1 must occur exactly once: 2, 0, 1 passes and 0, 0, 1 fails. An
// empty order or a failed allocation also answers false.
bool VArrayValue::IsPermutation(const int32_t* order, int32_t count) {
    if (!order || count <= 0) return false;
    uint8_t* seen = static_cast<uint8_t*>(mac::NewPtrClear(count));
    if (!seen) return false;
    bool ok = true;
    for (int32_t i = 0; i < count && ok; ++i) {
        ok = order[i] >= 0 && order[i] < count && !seen[order[i]];
        if (ok) seen[order[i]] = 1;
    }
    mac::DisposePtr(seen);
    return ok;
}

void VArrayValue::ApplyPermutation(const int32_t* order) {
    // A repeated position would put one object id into two slots and lose another, so such an
    // order is refused whole.
    if (fElementSize == 0 || !IsPermutation(order, fCount)) return;
    Handle copy = fBlock;
    if (mac::HandToHand(&copy) != mac::noErr) return;
    const uint8_t* source = mac::HandleData(copy);
    uint8_t* data = BlockData();
    // Gathers from the untouched copy, since working in place would overwrite elements still
    // needed. Order 1, 2, 0 turns a, b, c into b, c, a.
    for (int32_t i = 0; i < fCount; ++i) {
        const int32_t from = order[i];
        std::memcpy(data + fHeaderBytes + size_t(i) * fElementSize, source + fHeaderBytes + size_t(from) * fElementSize,
                    fElementSize);
    }
    mac::DisposeHandle(copy);
}

// ---- copies

void VArrayValue::CopyFrom(const VArrayValue& source) {
    if (&source == this || source.GetElementKind() != GetElementKind()) return;
    if (fCount > 0) DisposeElements(1, fCount);
    // HandToHand puts a new handle into this local variable, so the source keeps its own block.
    Handle copy = source.fBlock;
    if (!copy || mac::HandToHand(&copy) != mac::noErr) {
        // No room for the copy: the array ends empty rather than half copied.
        SetCount(0, true);
        return;
    }
    fHeaderBytes = source.fHeaderBytes;
    fElementSize = source.fElementSize;
    fCapacity = source.fCapacity;
    fCount = source.fCount;
    fCurrent = source.fCurrent;
    if (fBlock) mac::DisposeHandle(fBlock);
    fBlock = copy;
    // Until this call the copied slots of an object array still name the source's objects.
    DuplicateElements();
}

// Replaces the block without disposing objects, so the caller empties the array before and calls
// DuplicateElements after, as VArrayString's assignment does.
void VArrayValue::CopyStorage(const VArrayValue& source) {
    if (&source == this) return;
    LinkTo(nullptr);  // a copy is never linked
    Handle copy = source.fBlock;
    if (!copy || mac::HandToHand(&copy) != mac::noErr) copy = mac::NewHandle(0);
    if (fBlock) mac::DisposeHandle(fBlock);
    fBlock = copy;
    // After a failed copy the empty fallback block differs in size from a source with data, and
    // the counts go to zero to match it.
    const bool copied = copy && mac::GetHandleSize(copy) == mac::GetHandleSize(source.fBlock);
    fHeaderBytes = source.fHeaderBytes;
    fElementSize = source.fElementSize;
    fKeepSorted = source.fKeepSorted;
    fCapacity = copied ? source.fCapacity : 0;
    fCount = copied ? source.fCount : 0;
    fCurrent = copied ? source.fCurrent : 0;
}

// ---- the append family

int32_t VArrayValue::OpenAppendedElement(bool sync, int32_t* savedCurrent) {
    *savedCurrent = fCurrent;
    if (fCount == INT32_MAX) return -1;  // no number left to give
    const int32_t number = fCount + 1;
    fCurrent = number;
    InsertElements(number, 1, true);
    if (fCurrent > fCount) fCurrent = fCount;
    // Linked arrays get an empty element under the same number, which keeps the counts equal as
    // Sort requires.
    if (sync && fLinkGroup) {
        for (int32_t m = 1; m <= fLinkGroup->GetCount(); ++m) {
            VArrayValue* other = fLinkGroup->GetAt(m);
            if (other != this) other->InsertElements(number, 1, true);
        }
    }
    return number;
}

// Each append opens an empty element, passes its number to the matching setter and puts the
// current element back. When no number is left the setter is skipped and -1 is returned.
#define Q7_APPEND(call)                                       \
    int32_t saved = 0;                                        \
    const int32_t number = OpenAppendedElement(sync, &saved); \
    if (number > 0) call;                                     \
    fCurrent = saved;                                         \
    return number

int32_t VArrayValue::AppendBoolean(bool value, bool sync) { Q7_APPEND(FromBoolean(value, number)); }
int32_t VArrayValue::AppendWord(int16_t value, bool sync) { Q7_APPEND(FromWord(value, number)); }
int32_t VArrayValue::AppendLong(int32_t value, bool sync) { Q7_APPEND(FromLong(value, number)); }
int32_t VArrayValue::AppendHour(int32_t seconds, bool sync) { Q7_APPEND(FromHour(seconds, number)); }
int32_t VArrayValue::AppendReal(double value, bool sync) { Q7_APPEND(FromReal(value, number)); }
int32_t VArrayValue::AppendDate(const VDateRecord* date, bool sync) { Q7_APPEND(FromDate(date, number)); }
int32_t VArrayValue::AppendValue(const VValue& value, bool sync) { Q7_APPEND(FromValueSameKind(value, number)); }
int32_t VArrayValue::AppendConvertedValue(const VValue& value, bool sync) { Q7_APPEND(FromValue(value, number)); }
// The caller gives text away whatever happens: a text array adopts it, and otherwise it is deleted
// here, also when no number was left.
int32_t VArrayValue::AppendText(VString* text, bool sync) {
    int32_t saved = 0;
    const int32_t number = OpenAppendedElement(sync, &saved);
    if (number > 0 && GetElementKind() == kValueKindString)
        static_cast<VArrayString*>(this)->AdoptElement(text, number);
    else
        delete text;  // only a text array takes strings
    fCurrent = saved;
    return number;
}

#undef Q7_APPEND

// The pointer is only lent; the array deletes the string when the element is replaced or removed.
VString* VArrayValue::GetElementPointer(int32_t index) const {
    if (GetElementKind() != kValueKindString) return nullptr;
    return static_cast<VString*>(ObjectAt(index));
}

int32_t VArrayValue::CompareElementsAt(int32_t a, int32_t b) const {
    // An invalid number gives 0, the same answer as equal elements.
    if (!CheckIndex(&a) || !CheckIndex(&b)) return 0;
    const uint8_t* x = ElementAt(a);
    const uint8_t* y = ElementAt(b);
    return x && y ? CompareElements(x, y) : 0;
}

// ---- pointer elements

bool VArrayValue::HoldsObjects() const {
    const int32_t kind = GetElementKind();
    // The size alone cannot decide, as longs and hours also take 4 bytes.
    return fElementSize == 4 && (kind == kValueKindString || kind == kValueKindPicture);
}

VValue* VArrayValue::ObjectAt(int32_t index) const {
    if (!CheckIndex(&index) || !HoldsObjects()) return nullptr;
    uint32_t id = 0;
    std::memcpy(&id, ElementAt(index), 4);
    return mac::PointerFromId<VValue>(id);
}

VValue* VArrayValue::ReleaseObject(int32_t index) {
    if (!CheckIndex(&index) || !HoldsObjects()) return nullptr;
    uint8_t* slot = ElementAt(index);
    uint32_t id = 0;
    std::memcpy(&id, slot, 4);
    std::memset(slot, 0, 4);
    // The lookup has to come before the id is unregistered. From here on the caller owns the
    // object.
    VValue* object = mac::PointerFromId<VValue>(id);
    if (id) mac::UnregisterPointer(id);
    return object;
}

// Takes ownership even when it fails, so callers read the slot back instead of trusting their
// pointer. The former object is deleted first, so object must not be the one already stored there.
void VArrayValue::StoreObject(int32_t index, VValue* object) {
    if (!CheckIndex(&index) || !HoldsObjects()) {
        delete object;
        return;
    }
    delete ReleaseObject(index);
    const uint32_t id = object ? mac::RegisterPointer<VValue>(object) : 0;
    if (object && id == 0) {
        delete object;  // no id: the element stays empty
        return;
    }
    std::memcpy(ElementAt(index), &id, 4);
}

void VArrayValue::DisposeObjects(int32_t from, int32_t n) {
    // The end is counted from the given start, in 64 bits: from 0 with n 3 covers elements 1 and
    // 2.
    const int64_t end = int64_t(from) + n;
    for (int64_t i = from < 1 ? 1 : from; i < end && i <= fCount; ++i) delete ReleaseObject(int32_t(i));
}

bool VArrayValue::DuplicateObjects() {
    uint8_t* data = BlockData();
    if (!data || !HoldsObjects()) return true;
    const int32_t size = mac::GetHandleSize(fBlock);
    bool complete = true;
    // Runs to the end of the block rather than to fCount, so spare slots are rewritten too.
    for (int32_t offset = int32_t(fHeaderBytes); offset + 4 <= size; offset += 4) {
        uint32_t id = 0;
        std::memcpy(&id, data + offset, 4);
        if (!id) continue;
        uint32_t copyId = 0;
        // After a failure the slots still naming the source's objects are
        // cleared, so that nothing here can ever delete them.
        if (complete) {
            const VValue* original = mac::PointerFromId<VValue>(id);
            VValue* copy = original ? original->Clone() : nullptr;
            copyId = copy ? mac::RegisterPointer<VValue>(copy) : 0;
            if (copy && !copyId) delete copy;
            // An id that leads to no object is not a failure; its slot simply becomes empty.
            complete = original == nullptr || copyId != 0;
            // Cloning may allocate, and allocation can move an unlocked block, so the address is
            // fetched again before the write.
            data = BlockData();
        }
        std::memcpy(data + offset, &copyId, 4);
    }
    return complete;
}
