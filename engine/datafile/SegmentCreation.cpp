// The least form of segment creation (see SegmentCreation.h).
#include "engine/datafile/SegmentCreation.h"

#include <cstring>
#include <string>

#include "engine/cache/CacheZone.h"
#include "engine/core/DataSegmentIO.h"
#include "engine/datafile/DataFileSpace.h"
#include "engine/datafile/DataFileWrites.h"
#include "platform/toolbox/BitOrder.h"
#include "platform/toolbox/ByteOrder.h"
#include "platform/toolbox/FileManager.h"
#include "platform/toolbox/FourCharCode.h"
#include "toolbox/system/memory/CheckedMemory.h"

namespace {

constexpr uint32_t kSegmentFileType = mac::FourCharCode("dax5");
constexpr uint32_t kEngineCreator = mac::FourCharCode("BAS5");
constexpr int32_t kNewSegmentLayoutEnd = kNewSegmentBitmapAt + kBitmapPageBytes + 4;

// The order follows the fields of DataSegmentLayer: create, lay out, rewrite the table.
constexpr DataSegmentLayer kLeastSegmentLayer{CreateDataSegmentFile, LayOutNewDataSegment, RewriteSegmentTable};
DataSegmentLayer gSegmentLayer = kLeastSegmentLayer;

// The error is kept as its 16 bits and cast back to OSErr when read: -43 is stored as 65493 and
// comes back as -43.
OSErr KeepSegmentError(OSErr err) {
    SetLastToolboxError(uint16_t(err));
    return err;
}

// The entry's path is a counted string: byte 0 holds the length, so "Base.Q7S" is an 8 followed by
// eight characters.
std::string SegmentPathOfEntry(const SegmentEntry& entry) {
    return std::string(reinterpret_cast<const char*>(entry.path + 1), entry.path[0]);
}

bool SegmentFileExists(const std::string& path) {
    int16_t ref = 0;
    if (mac::OpenFileByPath(path.c_str(), mac::fsRdPerm, &ref) != mac::noErr) return false;
    mac::FSClose(ref);
    return true;
}

// "Base.Q7S" for the second segment, then "Base2.Q7S", "Base3.Q7S", ...,
// skipping names that are taken.
std::string NextSegmentPath(int32_t count) {
    // Needs count to be at least 1, since segment count is read at position count - 1.
    const std::string last = SegmentPathOfEntry(TheDataFile().segments[size_t(count) - 1]);
    const size_t slash = last.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : last.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? last : last.substr(slash + 1);
    // The folder is already split off, so a dot in a folder name is never cut at; a name whose
    // only dot comes first keeps it.
    if (const size_t dot = base.rfind('.'); dot != std::string::npos && dot > 0) base.resize(dot);
    for (int32_t i = count;; ++i) {
        const std::string path = folder + base + (i > 1 ? std::to_string(i) : std::string()) + ".Q7S";
        if (!SegmentFileExists(path)) return path;
    }
}

// A size of 2 stores two bytes and any other size stores four. The value 2 in two bytes is 02 00
// in a native file and 00 02 otherwise.
void StoreSegmentOrdered(uint8_t* p, uint32_t value, int32_t size) {
    if (TheDataFile().native)
        size == 2 ? mac::StoreLE16(p, uint16_t(value)) : mac::StoreLE32(p, value);
    else
        size == 2 ? mac::StoreBE16(p, uint16_t(value)) : mac::StoreBE32(p, value);
}

OSErr WriteSegmentBytesAt(int16_t ref, int64_t position, const void* bytes, int32_t count) {
    OSErr err = mac::SetFPos(ref, mac::fsFromStart, position);
    if (err != mac::noErr) return err;
    WriteFileChecked(bytes, count, ref);
    return OSErr(LastToolboxError());
}

}  // namespace

// A null member selects the least form, not the function set before, so a partly filled layer also
// resets the others.
void SetDataSegmentLayer(const DataSegmentLayer& layer) {
    gSegmentLayer.createDataSegment = layer.createDataSegment ? layer.createDataSegment : CreateDataSegmentFile;
    gSegmentLayer.openNewDataSegment = layer.openNewDataSegment ? layer.openNewDataSegment : LayOutNewDataSegment;
    gSegmentLayer.refreshSegmentFiles = layer.refreshSegmentFiles ? layer.refreshSegmentFiles : RewriteSegmentTable;
}

const DataSegmentLayer& GetDataSegmentLayer() { return gSegmentLayer; }

void ResetDataSegmentLayer() { gSegmentLayer = kLeastSegmentLayer; }

// Segment 2 gives 16896 + 1 + 128 + 511 = 17536, already a multiple of 128, so it stays; the mask
// rounds other sums down. The result is never below the end of the bitmap page and the four bytes
// after it.
int32_t NewSegmentUsedEnd(int32_t number) {
    const int32_t marked = (kNewSegmentBitmapAt + number - 1 + kNewSegmentUnit + 511) & ~(kNewSegmentUnit - 1);
    return marked < kNewSegmentLayoutEnd ? kNewSegmentLayoutEnd : marked;
}

bool CreateDataSegmentFile(int32_t count, int32_t number, bool) {
    DataFileContext& data = TheDataFile();
    // Segments are only appended in sequence: with one segment in the table, count must be 1 and
    // number 2.
    if (count < 1 || size_t(count) != data.segments.size() || number != count + 1 || number > kMaxDataSegments)
        return false;
    const std::string path = NextSegmentPath(count);
    SegmentEntry entry;
    // The length has to fit the path's single count byte.
    if (path.size() > 255) return KeepSegmentError(mac::bdNamErr), false;
    entry.path[0] = uint8_t(path.size());
    std::memcpy(entry.path + 1, path.data(), path.size());
    mac::FSSpec fileSpec;
    OSErr err = mac::GetToolboxSpecFromPath(path.c_str(), &fileSpec);
    // fnfErr is the expected answer for a name not yet taken, and the spec is then used to create
    // the file.
    if (err == mac::fnfErr) err = mac::FSpCreate(fileSpec, kEngineCreator, kSegmentFileType);
    if (err == mac::noErr) err = mac::OpenFileByPath(path.c_str(), mac::fsRdWrPerm, &entry.fileRef);
    if (err == mac::noErr) {
        Ptr zeros = mac::NewPtrClear(kNewSegmentZeroBytes);
        err = zeros == nullptr ? mac::memFullErr : WriteSegmentBytesAt(entry.fileRef, 0, zeros, kNewSegmentZeroBytes);
        if (zeros != nullptr) mac::DisposePtr(zeros);
    }
    if (err == mac::noErr) {
        uint8_t own[2];
        StoreSegmentOrdered(own, uint32_t(number), 2);
        err = WriteSegmentBytesAt(entry.fileRef, 0, own, 2);
    }
    // The entry is not in the table yet, so undoing a failure only means closing and deleting the
    // file.
    if (err != mac::noErr) {
        if (entry.fileRef != 0) mac::FSClose(entry.fileRef);
        mac::FSpDelete(fileSpec);
        return KeepSegmentError(err), false;
    }
    // A provisional end, at the start of the bitmap page; LayOutNewDataSegment raises it once the
    // layout is written.
    entry.size = kNewSegmentBitmapAt;
    entry.value1 = kNewSegmentUnit;
    // The shift matches the unit: 1 << 7 is 128.
    entry.value2 = kNewSegmentShift;
    data.segments.push_back(entry);
    SegmentSpace& space = SegmentSpaceOf(number);
    space = SegmentSpace{};
    space.available = 0;  // until its layout is written
    KeepSegmentError(mac::noErr);
    return true;
}

void LayOutNewDataSegment(int32_t number, int32_t) {
    DataFileContext& data = TheDataFile();
    // Segment 1 is refused here, as is a number whose entry CreateDataSegmentFile has not
    // appended.
    if (number < 2 || size_t(number) > data.segments.size()) {
        KeepSegmentError(mac::eofErr);
        return;
    }
    SegmentEntry& entry = data.segments[size_t(number) - 1];
    const int16_t ref = entry.fileRef;
    uint8_t word[4];
    // The bitmap page's position is a multiple of 128, so number - 1 goes into its low bits:
    // segment 2 stores 16897.
    StoreSegmentOrdered(word, uint32_t(kNewSegmentBitmapAt + number - 1), 4);
    OSErr err = WriteSegmentBytesAt(ref, kNewSegmentListAt, word, 4);
    uint8_t page[kBitmapPageBytes] = {};
    const int32_t usedEnd = NewSegmentUsedEnd(number);
    // With a used end of 17536, blocks 0 to 136 are marked, 137 in all.
    for (int32_t block = 0; block < usedEnd / kNewSegmentUnit; ++block) mac::SetBitLsbFirst(page, uint32_t(block));
    if (err == mac::noErr) err = WriteSegmentBytesAt(ref, kNewSegmentBitmapAt, page, kBitmapPageBytes);
    const uint8_t none[4] = {};
    if (err == mac::noErr) err = WriteSegmentBytesAt(ref, kNewSegmentBitmapAt + kBitmapPageBytes, none, 4);
    // The layout is on disk before any table names the segment.
    if (err == mac::noErr) err = mac::FlushFile(ref);
    if (err == mac::noErr) {
        // The used end covers the layout, so nothing is ever placed over the
        // first bitmap page.
        entry.size = usedEnd;
        SegmentSpaceOf(number).available = 1;
    }
    KeepSegmentError(err);
}

void DiscardNewSegments(int32_t keptCount, bool deleteFiles) {
    DataFileContext& data = TheDataFile();
    // Segments go from the back, so the table's size is also the number of the one being removed.
    // A keptCount below 1 removes nothing.
    while (int32_t(data.segments.size()) > keptCount && keptCount >= 1) {
        SegmentEntry& entry = data.segments.back();
        if (entry.fileRef != 0) mac::FSClose(entry.fileRef);
        const std::string path = SegmentPathOfEntry(entry);
        mac::FSSpec fileSpec;
        if (deleteFiles && mac::GetToolboxSpecFromPath(path.c_str(), &fileSpec) == mac::noErr) mac::FSpDelete(fileSpec);
        SegmentSpace& space = SegmentSpaceOf(int32_t(data.segments.size()));
        // The cached pages must be disposed of before the space record is reset, which drops the
        // only handles used here to reach them.
        for (Handle page : space.pages)
            if (page != 0) DisposeCacheHandle(page);
        space = SegmentSpace{};
        data.segments.pop_back();
    }
    // The current segment may have been among those removed, and its number would then point past
    // the table.
    if (data.currentSegment > int32_t(data.segments.size())) {
        data.currentSegment = 0;
        data.currentDataFile = 0;
    }
}

void RewriteSegmentTable(int32_t oldCount) {
    DataFileContext& data = TheDataFile();
    // The mark comes before any change to the header, so a failure here leaves the header in
    // memory as it was.
    if (OSErr err = MarkDataFileDirty(); err != mac::noErr) {
        KeepSegmentError(err);
        return;
    }
    const uint32_t oldAddress = mac::LoadLE32(data.header + kHeaderSegmentTableOffset);
    // The old address is taken out of the header before the save, and kept in oldAddress for the
    // way back or the release.
    mac::StoreLE32(data.header + kHeaderSegmentTableOffset, kUnsetDataAddress2);
    mac::StoreLE32(data.header + kHeaderSegmentCountOffset, uint32_t(data.segments.size()));
    SaveSegmentTable();
    if (LastToolboxError() != 0) {
        // The header on disk still names the old table, which is untouched.
        mac::StoreLE32(data.header + kHeaderSegmentTableOffset, oldAddress);
        // The count goes back together with the address, so the header in memory again describes
        // the old table.
        mac::StoreLE32(data.header + kHeaderSegmentCountOffset, uint32_t(oldCount));
        return;
    }
    // Given back only once the new table and header are written, so the
    // new table never lands on the one the file still names.
    if (oldAddress != kUnsetDataAddress1 && oldAddress != kUnsetDataAddress2)
        FreeDataFileSpace(int32_t(oldAddress), kSegmentDescriptorSize * oldCount);
    // Callers learn the result only from the last toolbox error, so success is set explicitly,
    // replacing whatever the release left there.
    KeepSegmentError(mac::noErr);
}
