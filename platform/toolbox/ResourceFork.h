// The on-disk form of a resource file: a 16-byte header (offsets and lengths of
// the data area and of the map), the data area (each resource a 4-byte length
// and its bytes) and the map (header copy, reserved words, attributes, type
// list, reference lists, name list), every number big-endian. The reader
// checks every offset, length and count against the bytes that exist; the
// writer lays out a whole new image into a file descriptor.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/toolbox/Memory.h"

namespace mac::fork {

inline constexpr int32_t kHeaderSize = 16;
inline constexpr int32_t kDataStart = 256;     // where the writer puts the data area
inline constexpr int32_t kMapHeaderSize = 28;  // header copy, handle, ref, attributes, two offsets
inline constexpr int32_t kTypeEntrySize = 8;
inline constexpr int32_t kRefEntrySize = 12;
inline constexpr uint16_t kNoName = 0xFFFF;
inline constexpr uint32_t kMaxMapLength = 16u << 20;  // far beyond anything 16-bit offsets can reach

// One resource as the map describes it; dataPos is the file position of its bytes.
struct DiskRef {
    int16_t id = 0;
    uint8_t attributes = 0;
    bool hasName = false;
    std::string name;
    int64_t dataPos = 0;
    uint32_t dataLength = 0;
};

struct DiskType {
    uint32_t type = 0;
    std::vector<DiskRef> refs;
};

struct DiskMap {
    uint16_t attributes = 0;
    std::vector<DiskType> types;
};

// Reads and checks the header and map of an open file of the given size.
// mapReadErr for any damage (nothing out of bounds is ever read), ioErr when
// the file cannot be read.
OSErr ReadForkMap(int fd, int64_t fileSize, DiskMap& out);

// One resource to write: either bytes in memory or a stretch of the old file.
struct OutRef {
    int16_t id = 0;
    uint8_t attributes = 0;
    const std::string* name = nullptr;  // null or empty: no name
    const uint8_t* bytes = nullptr;     // when null, oldPos/length name the old file's bytes
    int64_t oldPos = -1;
    uint32_t length = 0;
};

struct OutType {
    uint32_t type = 0;
    std::vector<OutRef> refs;
};

// Writes a complete image to outFd from position 0 (copying old bytes from
// oldFd) and answers each resource's new data position, parallel to types.
// addResFailed, before anything is written, when the map outgrows what its
// 16-bit offsets can address; ioErr when a read or write fails.
OSErr WriteForkImage(int outFd, int oldFd, uint16_t mapAttributes, const std::vector<OutType>& types,
                     std::vector<std::vector<int64_t>>& newPositions);

// The image of a resource file without resources (288 bytes).
std::vector<uint8_t> EmptyForkImage();

// Full-length pread/pwrite that retry on EINTR and short transfers.
bool ReadFully(int fd, void* buffer, size_t count, int64_t pos);
bool WriteFully(int fd, const void* buffer, size_t count, int64_t pos);

}  // namespace mac::fork
