// Reading and writing the on-disk resource-file image. The reader trusts no
// number it reads: every stretch it touches is first checked to lie inside
// the file, the map or the data area.
#include "platform/toolbox/ResourceFork.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <utility>

#include "platform/toolbox/ByteOrder.h"

namespace mac::fork {

// Converts between a resource file on disk and lists of types and their resources. ReadForkMap
// checks the header and map and records where each resource's bytes lie, without loading them.
// WriteForkImage first computes all offsets, then writes header, data, map and names front to
// back, taking each resource from memory or from the old file. EmptyForkImage builds an image with
// no types in memory. File access goes through ReadFully and WriteFully, which take explicit
// positions and leave the descriptor's own offset alone.
inline constexpr OSErr kMapErr = -199;                // mapReadErr
inline constexpr OSErr kIoErr = -36;                  // ioErr
inline constexpr OSErr kAddFailed = -194;             // addResFailed
inline constexpr uint32_t kMaxDataOffset = 0xFFFFFF;  // data offsets are 24-bit

bool ReadFully(int fd, void* buffer, size_t count, int64_t pos) {
    auto* p = static_cast<uint8_t*>(buffer);
    while (count > 0) {
        // A read may return fewer bytes than asked, so the loop goes on from there. An interrupted
        // call is repeated; end of file before count bytes is a failure.
        ssize_t n = ::pread(fd, p, count, off_t(pos));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        count -= size_t(n);
        pos += n;
    }
    return true;
}

bool WriteFully(int fd, const void* buffer, size_t count, int64_t pos) {
    auto* p = static_cast<const uint8_t*>(buffer);
    while (count > 0) {
        ssize_t n = ::pwrite(fd, p, count, off_t(pos));
        if (n < 0 && errno == EINTR) continue;
        // Zero bytes written also counts as failure, otherwise the loop might never end.
        if (n <= 0) return false;
        p += n;
        count -= size_t(n);
        pos += n;
    }
    return true;
}

OSErr ReadForkMap(int fd, int64_t fileSize, DiskMap& out) {
    // Cleared first, but a later error can leave the types read so far in out, so its contents
    // count only with noErr.
    out = DiskMap{};
    if (fileSize < kHeaderSize) return kMapErr;
    uint8_t header[kHeaderSize];
    if (!ReadFully(fd, header, sizeof header, 0)) return kIoErr;
    // Kept in 64 bits so that an offset plus a length, each up to 32 bits, cannot wrap past the
    // checks below.
    const int64_t dataOff = LoadBE32(header);
    const int64_t mapOff = LoadBE32(header + 4);
    const int64_t dataLen = LoadBE32(header + 8);
    const int64_t mapLen = LoadBE32(header + 12);
    if (dataOff + dataLen > fileSize || mapOff + mapLen > fileSize) return kMapErr;
    // Checked before the buffer is allocated, so a bad header cannot demand an arbitrary amount of
    // memory.
    if (mapLen < kMapHeaderSize || mapLen > int64_t(kMaxMapLength)) return kMapErr;

    std::vector<uint8_t> map(static_cast<size_t>(mapLen));
    if (!ReadFully(fd, map.data(), map.size(), mapOff)) return kIoErr;
    const uint8_t* m = map.data();
    const int64_t typeList = LoadBE16(m + 24);
    const int64_t nameList = LoadBE16(m + 26);
    // The type list needs room for its count word; the name list may begin exactly at the map's
    // end, as it does when there are no names.
    if (typeList + 2 > mapLen || nameList > mapLen) return kMapErr;

    out.attributes = LoadBE16(m + 22);
    // The count is stored less one, so 0xFFFF wraps to 0 types. The reference count below is not
    // masked: there 0xFFFF means 65536, and a type has at least one resource.
    const int64_t typeCount = (int64_t(LoadBE16(m + typeList)) + 1) & 0xFFFF;
    if (typeList + 2 + typeCount * kTypeEntrySize > mapLen) return kMapErr;
    std::set<uint32_t> seenTypes;
    out.types.reserve(size_t(typeCount));
    for (int64_t t = 0; t < typeCount; ++t) {
        const uint8_t* e = m + typeList + 2 + t * kTypeEntrySize;
        DiskType type;
        type.type = LoadBE32(e);
        const int64_t refCount = int64_t(LoadBE16(e + 4)) + 1;
        // Reference lists are located from the start of the type list, not of the map.
        const int64_t refStart = typeList + LoadBE16(e + 6);
        if (refStart + refCount * kRefEntrySize > mapLen) return kMapErr;
        if (!seenTypes.insert(type.type).second) return kMapErr;
        std::set<int16_t> seenIds;
        type.refs.reserve(size_t(refCount));
        for (int64_t r = 0; r < refCount; ++r) {
            const uint8_t* re = m + refStart + r * kRefEntrySize;
            DiskRef ref;
            ref.id = int16_t(LoadBE16(re));
            if (!seenIds.insert(ref.id).second) return kMapErr;
            const uint16_t nameOff = LoadBE16(re + 2);
            ref.attributes = re[4];
            // The word shares its top byte with the attributes: 0x20000100 is attributes 0x20 and
            // offset 0x100.
            const int64_t resOff = LoadBE32(re + 4) & kMaxDataOffset;  // below the attributes byte
            if (nameOff != kNoName) {
                const int64_t p = nameList + nameOff;
                if (p >= mapLen) return kMapErr;
                // A length byte precedes the name, so both that byte and the text after it must
                // lie inside the map.
                const int64_t len = m[p];
                if (p + 1 + len > mapLen) return kMapErr;
                ref.hasName = true;
                ref.name.assign(reinterpret_cast<const char*>(m + p + 1), size_t(len));
            }
            if (resOff + 4 > dataLen) return kMapErr;
            uint8_t lenBytes[4];
            if (!ReadFully(fd, lenBytes, 4, dataOff + resOff)) return kIoErr;
            const int64_t len = LoadBE32(lenBytes);
            // The check above keeps the remaining room from going negative: with dataLen 100 and
            // resOff 90, at most 6 bytes may follow the length word.
            if (len > dataLen - resOff - 4 || len > kMaxBlockSize) return kMapErr;
            // An absolute file position, just past the length word.
            ref.dataPos = dataOff + resOff + 4;
            ref.dataLength = uint32_t(len);
            type.refs.push_back(std::move(ref));
        }
        out.types.push_back(std::move(type));
    }
    return noErr;
}

namespace {

// Appends to a file through a buffer, remembering the first failure.
class BufferedWriter {
public:
    explicit BufferedWriter(int fd) : fFd(fd) { fBuffer.reserve(kChunk); }
    void Put(const void* p, size_t n) {
        auto* b = static_cast<const uint8_t*>(p);
        while (n > 0 && fOk) {
            // Room can be 0 when CopyFrom has left the buffer full; that turn takes nothing,
            // drains, and the loop goes on.
            size_t room = kChunk - fBuffer.size();
            size_t take = n < room ? n : room;
            fBuffer.insert(fBuffer.end(), b, b + take);
            b += take;
            n -= take;
            if (fBuffer.size() == kChunk) Drain();
        }
    }
    void PutBE16(uint16_t v) {
        uint8_t b[2];
        StoreBE16(b, v);
        Put(b, 2);
    }
    void PutBE32(uint32_t v) {
        uint8_t b[4];
        StoreBE32(b, v);
        Put(b, 4);
    }
    // Copies a stretch of another file through the buffer.
    void CopyFrom(int fd, int64_t pos, int64_t n) {
        while (n > 0 && fOk) {
            if (fBuffer.size() == kChunk) Drain();
            size_t room = kChunk - fBuffer.size();
            size_t take = size_t(n) < room ? size_t(n) : room;
            size_t at = fBuffer.size();
            fBuffer.resize(at + take);
            // Reads straight into the buffer, a chunk at a time, so a large resource is never held
            // whole. After a failed read the stretched buffer holds no valid data, but fOk stops
            // it from being written.
            if (!ReadFully(fd, fBuffer.data() + at, take, pos)) fOk = false;
            pos += int64_t(take);
            n -= int64_t(take);
        }
    }
    bool Finish() {
        // The last partial chunk reaches the file only here, so a writer must be finished before
        // its result counts.
        Drain();
        return fOk;
    }
    // Includes the bytes still buffered, so it is the file offset of the next byte put.
    int64_t Position() const { return fWritten + int64_t(fBuffer.size()); }

private:
    static constexpr size_t kChunk = 1u << 20;
    void Drain() {
        if (fOk && !fBuffer.empty() && !WriteFully(fFd, fBuffer.data(), fBuffer.size(), fWritten)) fOk = false;
        fWritten += int64_t(fBuffer.size());
        fBuffer.clear();
    }
    int fFd;
    std::vector<uint8_t> fBuffer;
    int64_t fWritten = 0;
    bool fOk = true;
};

// An empty name is written as no name at all.
bool HasName(const OutRef& r) { return r.name && !r.name->empty(); }

}  // namespace

// newPositions runs parallel to types and their refs, and holds for the new file only on noErr.
// Output starts at offset 0 while oldFd is still being read, so entries copied from it need outFd
// to be a different file. outFd is not truncated here.
OSErr WriteForkImage(int outFd, int oldFd, uint16_t mapAttributes, const std::vector<OutType>& types,
                     std::vector<std::vector<int64_t>>& newPositions) {
    // Lay out first so that an image the format cannot address is refused
    // before a byte is written.
    const int64_t typeCount = int64_t(types.size());
    if (typeCount > 0x10000) return kAddFailed;
    int64_t refsBefore = 0;
    int64_t nameBytes = 0;
    int64_t dataBytes = 0;
    for (const OutType& t : types) {
        // Counts are stored less one in 16 bits, so a type without resources cannot be expressed
        // and 0x10000 is the largest count.
        if (t.refs.empty() || t.refs.size() > 0x10000) return kAddFailed;
        // Tests where this type's reference list starts, before its own entries are added, because
        // only the start is stored. Name and data offsets below are likewise tested by their
        // start, so the last item may run past the limit.
        if (2 + typeCount * kTypeEntrySize + refsBefore * kRefEntrySize > 0xFFFF) return kAddFailed;
        refsBefore += int64_t(t.refs.size());
        for (const OutRef& r : t.refs) {
            if (HasName(r)) {
                if (nameBytes > 0xFFFE) return kAddFailed;
                nameBytes += 1 + int64_t(r.name->size());
            }
            if (dataBytes > kMaxDataOffset) return kAddFailed;
            dataBytes += 4 + int64_t(r.length);
        }
    }
    // Must equal the bytes written below: one type with one resource gives 28 + 2 + 8 + 12 = 50.
    const int64_t nameListOff = kMapHeaderSize + 2 + typeCount * kTypeEntrySize + refsBefore * kRefEntrySize;
    if (nameListOff > 0xFFFF) return kAddFailed;
    const int64_t mapLen = nameListOff + nameBytes;
    const int64_t mapOff = kDataStart + dataBytes;
    if (mapOff + mapLen > 0xFFFFFFFFll) return kAddFailed;

    BufferedWriter w(outFd);
    uint8_t header[kHeaderSize];
    StoreBE32(header, uint32_t(kDataStart));
    StoreBE32(header + 4, uint32_t(mapOff));
    StoreBE32(header + 8, uint32_t(dataBytes));
    StoreBE32(header + 12, uint32_t(mapLen));
    w.Put(header, sizeof header);
    const uint8_t zeros[kDataStart - kHeaderSize] = {};
    w.Put(zeros, sizeof zeros);

    newPositions.assign(types.size(), {});
    for (size_t t = 0; t < types.size(); ++t) {
        newPositions[t].reserve(types[t].refs.size());
        for (const OutRef& r : types[t].refs) {
            w.PutBE32(r.length);
            // Taken after the length word, so it points at the resource's bytes, as dataPos does
            // when reading.
            newPositions[t].push_back(w.Position());
            if (r.bytes)
                w.Put(r.bytes, r.length);
            else
                w.CopyFrom(oldFd, r.oldPos, r.length);
        }
    }

    // The map opens with a copy of the file header.
    w.Put(header, sizeof header);
    w.Put(zeros, 6);  // reserved map handle and file reference
    w.PutBE16(mapAttributes);
    w.PutBE16(uint16_t(kMapHeaderSize));
    w.PutBE16(uint16_t(nameListOff));
    // With no types this stores 0xFFFF, which ReadForkMap turns back into 0.
    w.PutBE16(uint16_t(typeCount - 1));
    // Counted from the type list's start, including its count word: with one type the first list
    // is at 2 + 8 = 10.
    int64_t refListOff = 2 + typeCount * kTypeEntrySize;
    for (const OutType& t : types) {
        w.PutBE32(t.type);
        w.PutBE16(uint16_t(t.refs.size() - 1));
        w.PutBE16(uint16_t(refListOff));
        refListOff += int64_t(t.refs.size()) * kRefEntrySize;
    }
    // These offsets are rebuilt rather than remembered, so this loop must visit the resources in
    // the same order as the data loop above and the name loop below, and step by the same sizes.
    int64_t nameOff = 0;
    int64_t dataOff = 0;
    for (const OutType& t : types) {
        for (const OutRef& r : t.refs) {
            w.PutBE16(uint16_t(r.id));
            if (HasName(r)) {
                w.PutBE16(uint16_t(nameOff));
                nameOff += 1 + int64_t(r.name->size());
            } else {
                w.PutBE16(kNoName);
            }
            w.PutBE32(uint32_t(r.attributes) << 24 | (uint32_t(dataOff) & kMaxDataOffset));
            w.Put(zeros, 4);
            dataOff += 4 + int64_t(r.length);
        }
    }
    for (const OutType& t : types) {
        for (const OutRef& r : t.refs) {
            if (!HasName(r)) continue;
            const uint8_t len = uint8_t(r.name->size());
            w.Put(&len, 1);
            w.Put(r.name->data(), len);
        }
    }
    // Earlier read and write failures surface only here; by then part of the image may be in the
    // file.
    if (!w.Finish()) return kIoErr;
    return noErr;
}

std::vector<uint8_t> EmptyForkImage() {
    std::vector<uint8_t> image(288, 0);
    for (int copy = 0; copy < 2; ++copy) {
        // There is no data, so the map, with its header copy, begins right at kDataStart.
        uint8_t* h = image.data() + (copy ? kDataStart : 0);
        StoreBE32(h, uint32_t(kDataStart));
        StoreBE32(h + 4, uint32_t(kDataStart));
        StoreBE32(h + 8, 0);
        StoreBE32(h + 12, 30);
    }
    // The map's type list offset, name list offset and type count. The type list at 28 plus its
    // count word ends at 30, the map's length, and 0xFFFF stands for no types.
    StoreBE16(image.data() + 280, 28);
    StoreBE16(image.data() + 282, 30);
    StoreBE16(image.data() + 284, 0xFFFF);
    return image;
}

}  // namespace mac::fork
