// Real data files for the engine's tests: segment 1 laid out on disk as a
// new data file is (64-byte header, the bitmap-page list at 640, the first
// bitmap page at 17024, the segment table at 17536, the table of tables at
// 17920, used size 18048), in either byte order, opened into TheDataFile()
// with its header in machine order. More bitmap pages can be given; their
// bytes are written where the list says. Header-only.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/DataSegmentIO.h"
#include "platform/toolbox/BitOrder.h"
#include "platform/toolbox/ByteOrder.h"
#include "platform/toolbox/FileManager.h"
#include "tests/support/TempFolder.h"

namespace test_support {

inline constexpr int32_t kDataFileUnit = 128;
inline constexpr int32_t kDataFileListAt = 640;
inline constexpr int32_t kDataFileFirstPageAt = 17024;
inline constexpr int32_t kDataFileSegmentTableAt = 17536;
inline constexpr int32_t kDataFileTablesAt = 17920;
inline constexpr int32_t kDataFileUsedEnd = 18048;
inline constexpr int32_t kDataFileZeroBytes = 18432;

using BitmapPage = std::array<uint8_t, 512>;

struct DataFileLayout {
    bool native = true;
    int32_t usedEnd = kDataFileUsedEnd;
    int32_t maximumSize = 0;
    // Pages and their file positions (segment 1, so the address is the
    // position); empty: one page with every block below usedEnd marked.
    std::vector<BitmapPage> pages;
    std::vector<uint32_t> pageAt;
};

inline BitmapPage MarkedPage(int32_t fromUnit, int32_t toUnit) {
    BitmapPage page{};
    for (int32_t u = fromUnit; u < toUnit; ++u) mac::SetBitLsbFirst(page.data(), uint32_t(u));
    return page;
}

inline void StoreInOrder32(uint8_t* p, uint32_t v, bool native) {
    native ? mac::StoreLE32(p, v) : mac::StoreBE32(p, v);
}
inline void StoreInOrder16(uint8_t* p, uint16_t v, bool native) {
    native ? mac::StoreLE16(p, v) : mac::StoreBE16(p, v);
}
inline uint32_t LoadInOrder32(const uint8_t* p, bool native) { return native ? mac::LoadLE32(p) : mac::LoadBE32(p); }
inline uint16_t LoadInOrder16(const uint8_t* p, bool native) { return native ? mac::LoadLE16(p) : mac::LoadBE16(p); }

// The header fields in machine order.
inline void FillNewDataFileHeader(uint8_t* header, int32_t segmentCount) {
    std::memset(header, 0, kDataFileHeaderSize);
    mac::StoreLE32(header, 0xFEFFFFFF);
    mac::StoreLE16(header + kHeaderStateOffset, 0);
    mac::StoreLE32(header + kHeaderDirectoryOffset, kDataFileTablesAt);
    mac::StoreLE32(header + kHeaderSegmentCountOffset, uint32_t(segmentCount));
    mac::StoreLE32(header + kHeaderSegmentTableOffset, kDataFileSegmentTableAt);
    mac::StoreLE16(header + 20, 1);
    mac::StoreLE16(header + 22, 3);
}

// The file's bytes as a new data file has them.
inline std::vector<uint8_t> DataFileBytes(const std::string& path, const DataFileLayout& layout) {
    const bool n = layout.native;
    std::vector<BitmapPage> pages = layout.pages;
    std::vector<uint32_t> at = layout.pageAt;
    if (pages.empty()) {
        pages.push_back(MarkedPage(0, layout.usedEnd / kDataFileUnit));
        at.push_back(kDataFileFirstPageAt);
    }
    size_t size = size_t(std::max(kDataFileZeroBytes, layout.usedEnd));
    for (uint32_t a : at) size = std::max<size_t>(size, a + 512);
    std::vector<uint8_t> bytes(size, 0);
    uint8_t* b = bytes.data();
    StoreInOrder32(b, 0xFEFFFFFF, n);
    StoreInOrder16(b + kHeaderStateOffset, 0, n);
    StoreInOrder32(b + kHeaderDirectoryOffset, kDataFileTablesAt, n);
    StoreInOrder32(b + kHeaderSegmentCountOffset, 1, n);
    StoreInOrder32(b + kHeaderSegmentTableOffset, kDataFileSegmentTableAt, n);
    StoreInOrder16(b + 20, 1, n);
    StoreInOrder16(b + 22, 3, n);
    for (size_t i = 0; i < pages.size(); ++i) {
        StoreInOrder32(b + kDataFileListAt + 4 * i, at[i], n);
        std::memcpy(b + at[i], pages[i].data(), 512);
    }
    uint8_t* record = b + kDataFileSegmentTableAt;
    StoreInOrder32(record + kDescriptorSizeOffset, uint32_t(layout.usedEnd), n);
    record[kDescriptorPathOffset] = uint8_t(std::min<size_t>(path.size(), 255));
    std::memcpy(record + kDescriptorPathOffset + 1, path.data(), record[kDescriptorPathOffset]);
    StoreInOrder32(record + kDescriptorValue1Offset, kDataFileUnit, n);
    StoreInOrder16(record + kDescriptorValue2Offset, 7, n);
    StoreInOrder32(record + kDescriptorValue3Offset, uint32_t(layout.maximumSize), n);
    return bytes;
}

// Writes the file and opens it as the data file's only segment.
inline bool OpenNewDataFile(const std::string& path, const DataFileLayout& layout) {
    if (!WriteWholeFile(path, DataFileBytes(path, layout))) return false;
    DataFileContext& data = TheDataFile();
    data = DataFileContext{};
    data.native = layout.native;
    FillNewDataFileHeader(data.header, 1);
    SegmentEntry entry;
    entry.size = layout.usedEnd;
    entry.path[0] = uint8_t(path.size());
    std::memcpy(entry.path + 1, path.data(), path.size());
    entry.value1 = kDataFileUnit;
    entry.value2 = 7;
    entry.value3 = layout.maximumSize;
    if (mac::OpenFileByPath(path.c_str(), mac::fsRdWrPerm, &entry.fileRef) != mac::noErr) return false;
    data.segments.push_back(entry);
    return true;
}

// Closes every segment's file and forgets the data file. As the opening's
// close does, what the flush still holds is written in place first.
inline void CloseDataFile() {
    if (!TheDataFile().segments.empty()) GuardDirectWrite();
    for (const SegmentEntry& s : TheDataFile().segments)
        if (s.fileRef != 0) mac::FSClose(s.fileRef);
    TheDataFile() = DataFileContext{};
}

}  // namespace test_support
