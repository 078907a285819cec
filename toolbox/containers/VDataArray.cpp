// Byte-range operations of the byte buffer.
#include "toolbox/containers/VDataArray.h"

#include "toolbox/system/memory/VMemoryMgr.h"

// Appends, inserts, reads and cuts byte ranges in one resizable block. Growing paths go through
// MakeRoomFor before a byte moves, so a refusal leaves the content as it was; removal lowers
// fCount and gives no room back.
bool VDataArray::MakeRoomFor(int32_t n) {
    if (n < 0) return false;
    int64_t needed = int64_t(fCount) + n;
    if (needed <= fAllocated) return true;
    // A step of 100 turns a need of 100 or of 150 bytes into 200, so an exact multiple still gets
    // a full step of slack.
    int64_t room = fGrowthStep > 0 ? (needed / fGrowthStep + 1) * fGrowthStep : needed;
    if (room > mac::kMaxBlockSize) room = needed;
    if (room > mac::kMaxBlockSize) return false;
    return ResizeRoom(int32_t(room));
}

int32_t VDataArray::AppendBytes(const void* data, int32_t n) {
    // Set up before MakeRoomFor, which may move the block while data points into it.
    VStableSource source(data, n, fBlock);
    if (n < 0 || !source.IsValid() || !MakeRoomFor(n)) return -1;
    int32_t offset = fCount;
    if (n > 0) MoveBytes(source.Get(), GetItemPtr(offset), n);
    fCount += n;
    return offset;
}

bool VDataArray::InsertBytes(const void* data, int32_t offset, int32_t n) {
    if (offset >= fCount) return AppendBytes(data, n) >= 0;
    VStableSource source(data, n, fBlock);
    if (n < 0 || !source.IsValid() || !MakeRoomFor(n)) return false;
    if (offset < 0) offset = 0;
    if (n == 0) return true;
    uint8_t* at = GetItemPtr(offset);
    // The tail moves up before the new bytes land on its old place; the two ranges can overlap.
    MoveBytes(at, at + n, fCount - offset);
    MoveBytes(source.Get(), at, n);
    fCount += n;
    return true;
}

void VDataArray::DeleteBytes(int32_t offset, int32_t n) {
    if (offset < 0 || n <= 0 || int64_t(offset) + n > fCount) return;
    uint8_t* at = GetItemPtr(offset);
    MoveBytes(at + n, at, fCount - offset - n);
    fCount -= n;
}

void VDataArray::GetBytes(void* destination, int32_t offset, int32_t n) {
    if (!destination || offset < 0 || n <= 0 || int64_t(offset) + n > fCount) return;
    MoveBytes(GetItemPtr(offset), destination, n);
}

void VDataArray::TruncateBy(int32_t n) {
    if (n <= 0) return;
    fCount = n >= fCount ? 0 : fCount - n;
}
