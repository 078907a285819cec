// The boolean language array.
#include "engine/objects/VArrayBoolean.h"

#include <cstring>

#include "platform/toolbox/BitOrder.h"

// Keeps one bit per element behind the header bytes of the base class's block and turns typed
// reads and writes into a test or change of that bit. The public accessors pass their 1-based
// index through CheckIndex, then Bit and SetBit do the address arithmetic unchecked, so internal
// loops must keep their own bounds. Neighbours share a byte, so moves and permutations go element
// by element.
VArrayBoolean::VArrayBoolean(int32_t count) { SetCount(count, false); }

VArrayBoolean::VArrayBoolean(const VArrayBoolean& source) : VArrayValue() { CopyStorage(source); }

VArrayBoolean& VArrayBoolean::operator=(const VArrayBoolean& source) {
    CopyStorage(source);
    return *this;
}

VValue* VArrayBoolean::Clone() const {
    VArrayBoolean* copy = new VArrayBoolean(*this);
    // A count that differs from the source's is how a failed storage copy shows; the caller then
    // gets null, not a short array.
    if (copy && copy->GetCount() != GetCount()) {
        delete copy;
        copy = nullptr;
    }
    return copy;
}

int64_t VArrayBoolean::BlockSizeFor(int64_t count) const {
    // Nine elements need (9 + 7) / 8 = 2 bytes after the header. The 64-bit sum lets a huge count
    // reach the limit test without wrapping.
    const int64_t size = int64_t(fHeaderBytes) + (count + 7) / 8;
    return count < 0 || size > mac::kMaxBlockSize ? -1 : size;
}

bool VArrayBoolean::Bit(int32_t i) const {
    const uint8_t* data = BlockData();
    // Element 1 is bit 0. Without a block every element reads as false.
    return data && mac::TestBitLsbFirst(data + fHeaderBytes, uint32_t(i - 1));
}

void VArrayBoolean::SetBit(int32_t i, bool on) {
    uint8_t* data = BlockData();
    if (!data) return;
    if (on)
        mac::SetBitLsbFirst(data + fHeaderBytes, uint32_t(i - 1));
    else
        mac::ClearBitLsbFirst(data + fHeaderBytes, uint32_t(i - 1));
}

void VArrayBoolean::ZeroElements(int32_t first, int32_t last) {
    for (int32_t i = first; i <= last; ++i) SetBit(i, false);
}

// CheckIndex takes the index by address, so Bit must read it afterwards.
bool VArrayBoolean::GetBoolean(int32_t index) const { return CheckIndex(&index) && Bit(index); }

void VArrayBoolean::CopyToValue(VValue& target, int32_t index) const { target.FromLong(GetLong(index), -1); }
void VArrayBoolean::GetValue(VValue& target, int32_t index) const { target.FromBoolean(GetBoolean(index), -1); }

void VArrayBoolean::FromBoolean(bool v, int32_t index) {
    if (CheckIndex(&index)) SetBit(index, v);
}
void VArrayBoolean::FromValue(const VValue& source, int32_t index) { FromBoolean(source.GetLong(-1) != 0, index); }
void VArrayBoolean::FromValueSameKind(const VValue& source, int32_t index) {
    FromBoolean(source.GetBoolean(-1), index);
}
void VArrayBoolean::FromValueOrNull(const VValue& source, int32_t index) { FromBoolean(source.GetBoolean(-1), index); }

int32_t VArrayBoolean::CompareTo(const VValue& other, bool, int32_t index) const {
    const bool element = GetBoolean(index);
    if (element == other.GetBoolean(-1)) return 0;
    return element ? 1 : -1;
}

void VArrayBoolean::MoveElements(int32_t from, int32_t to, int32_t n) {
    if (from < 1 || from > fCount || to < 1 || to > fCount || from == to || n <= 0) return;
    // The far end is held to the capacity, not the count, so a run may move into spare room past
    // the last element.
    if (int64_t(from > to ? from : to) + n - 1 > int64_t(fCapacity)) return;
    if (to > from) {
        // Ranges may overlap, so an upward move copies from the top: from 2 to 4 with n 3 writes
        // 6, 5, 4, then clears 2 and 3.
        for (int32_t k = n - 1; k >= 0; --k) SetBit(to + k, Bit(from + k));
        ZeroElements(from, to - 1);
    } else {
        // A downward move copies from the bottom: from 4 to 2 with n 3 writes 2, 3, 4, then clears
        // 5 and 6.
        for (int32_t k = 0; k < n; ++k) SetBit(to + k, Bit(from + k));
        ZeroElements(to + n, from + n - 1);
    }
}

void VArrayBoolean::ApplyPermutation(const int32_t* order) {
    if (!IsPermutation(order, fCount)) return;
    Handle copy = fBlock;
    // HandToHand puts a duplicate's handle in copy; reading from it keeps bits already overwritten
    // in fBlock available. On failure the array stays unchanged.
    if (mac::HandToHand(&copy) != mac::noErr) return;
    const uint8_t* source = mac::HandleData(copy) + fHeaderBytes;
    for (int32_t i = 0; i < fCount; ++i) {
        const int32_t from = order[i];
        // Order entries are 0-based sources: with 2, 0, 1 the new element 1 is the old element 3.
        SetBit(i + 1, mac::TestBitLsbFirst(source, uint32_t(from)));
    }
    mac::DisposeHandle(copy);
}

int32_t VArrayBoolean::FindElement(const VValue& value, int32_t start, bool forward, int32_t comparison) const {
    return FindValue(value.GetBoolean(-1), start, forward, comparison);
}

int32_t VArrayBoolean::FindValue(bool value, int32_t start, bool forward, int32_t) const {
    if (fCount == 0 || start < 1 || start > fCount) return -1;
    for (int32_t i = start; i >= 1 && i <= fCount; i += forward ? 1 : -1) {
        if (Bit(i) == value) return i;
    }
    return -1;
}

namespace {
int64_t PackedBytes(int64_t count) { return (count + 7) / 8; }
}  // namespace

int32_t VArrayBoolean::SaveToStream(VStream& stream, int32_t tag) {
    return SaveBlockToStream(stream, tag, 1, PackedBytes);
}

int32_t VArrayBoolean::LoadFromStream(VStream& stream, int32_t) { return LoadBlockFromStream(stream, 1, PackedBytes); }
