// The compressed-BLOB container, block by block (see BlobContainer.h).
#include "language/commands/support/BlobContainer.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "language/commands/support/BlockChecksum.h"
#include "language/commands/support/CodecErrors.h"
#include "language/commands/support/CompactCodec.h"
#include "language/commands/support/FastCodec.h"
#include "platform/toolbox/ByteOrder.h"

namespace {

struct BlockHeader {
    uint32_t storedLength = 0;
    uint32_t uncompressedChecksum = 0;
    uint32_t compressedChecksum = 0;
    uint32_t compressed = 0;
};

void PutBlockHeader(uint8_t* at, const BlockHeader& h) {
    mac::StoreBE32(at, h.storedLength);
    mac::StoreBE32(at + 4, h.uncompressedChecksum);
    mac::StoreBE32(at + 8, h.compressedChecksum);
    mac::StoreBE32(at + 12, h.compressed);
}

BlockHeader GetBlockHeader(const uint8_t* at) {
    return {mac::LoadBE32(at), mac::LoadBE32(at + 4), mac::LoadBE32(at + 8), mac::LoadBE32(at + 12)};
}

// The codec's output in work, or 0 when it did not shrink the block enough
// to pay for its header; kCodecNoMemory passes through.
int32_t RunCompressor(BlobCodec codec, const uint8_t* source, std::span<uint8_t> work, int32_t length) {
    const int32_t room = length - kBlobBlockHeaderSize;
    if (room <= 0) return 0;
    if (codec == BlobCodec::kFast) {
        if (int64_t(work.size()) < int64_t(length) + kFastFlagBytes) return 0;
        const int32_t n = CompressFast(source, work.data(), length);
        return n <= room && work[0] == kFastFlagCompressed ? n : 0;
    }
    const int32_t n = CompressCompact(source, work.data(), length, std::min<int32_t>(room, int32_t(work.size())));
    return n == kCodecNoMemory ? n : std::max(n, 0);
}

// Expands stored bytes into exactly length bytes at out; false when the
// stream is damaged or of another length.
bool RunExpander(BlobCodec codec, const uint8_t* stored, int32_t storedLength, uint8_t* out, int32_t length) {
    if (codec == BlobCodec::kFast) return ExpandFast(stored, storedLength, out, length) == length;
    if (codec == BlobCodec::kCompact) return ExpandCompact(stored, out, storedLength, length) == length;
    return false;
}

// One block from its header at in[source] to out[destination]. The two may
// be one buffer (the output then behind the block's end); work, when given,
// takes the codec's output first, since it would overwrite the unread bytes
// of a block it shares a buffer with; without it the codec writes straight
// into out. The positions move as ExpandBlobBlock says.
int16_t ExpandBlockBetween(BlobCodec codec, std::span<const uint8_t> in, int32_t& source, std::span<uint8_t> out,
                           int32_t& destination, std::span<uint8_t> work, bool shared, int32_t blockLength) {
    const int64_t size = int64_t(in.size());
    if (blockLength <= 0 || blockLength > kBlobBlockSize || source < 0 || destination < 0 ||
        int64_t(source) + kBlobBlockHeaderSize > size || int64_t(destination) + blockLength > int64_t(out.size()))
        return kBlobBadBlock;
    const BlockHeader header = GetBlockHeader(in.data() + source);
    const int64_t start = int64_t(source) + kBlobBlockHeaderSize;
    const int64_t stored = header.storedLength;
    // The block must lie inside the buffer, and in a shared buffer its
    // output behind its end, so that no unread block is overwritten.
    if (stored > kBlobBlockSize + kBlobBlockHeaderSize || start + stored > size ||
        (shared && int64_t(destination) + blockLength > start + stored))
        return kBlobBadBlock;
    source = int32_t(start);
    const uint8_t* bytes = in.data() + start;
    uint8_t* const target = out.data() + destination;
    if (header.compressed == 1) {
        if (BlockChecksum(0, bytes, int32_t(stored)) != header.compressedChecksum) return kBlobBadChecksum;
        bool expanded = false;
        if (!shared) {
            expanded = RunExpander(codec, bytes, int32_t(stored), target, blockLength);
        } else if (blockLength <= int32_t(work.size())) {
            expanded = RunExpander(codec, bytes, int32_t(stored), work.data(), blockLength);
            if (expanded) std::memcpy(target, work.data(), size_t(blockLength));
        }
        source += int32_t(stored);
        destination += blockLength;
        if (!expanded || BlockChecksum(0, target, blockLength) != header.uncompressedChecksum) return kBlobBadBlock;
        return 0;
    }
    if (header.compressed != 0 || stored != blockLength) return kBlobBadBlock;
    if (BlockChecksum(0, bytes, blockLength) != header.uncompressedChecksum) return kBlobBadChecksum;
    std::memmove(target, bytes, size_t(blockLength));
    source += blockLength;
    destination += blockLength;
    return 0;
}

int32_t BlockCount(int64_t size) { return int32_t((size + kBlobBlockSize - 1) / kBlobBlockSize); }

}  // namespace

uint32_t CodecTagOf(BlobCodec codec) {
    switch (codec) {
        case BlobCodec::kCompact: return kCompactCodecTag;
        case BlobCodec::kFast: return kFastCodecTag;
        default: return 0;
    }
}

BlobCodec CodecOfTag(uint32_t tag) {
    if (tag == kCompactCodecTag) return BlobCodec::kCompact;
    if (tag == kFastCodecTag) return BlobCodec::kFast;
    return BlobCodec::kNone;
}

bool ReadBlobContainerHeader(std::span<const uint8_t> bytes, BlobContainerHeader& header) {
    header = {};
    if (bytes.size() < size_t(kBlobContainerHeaderSize) || mac::LoadBE32(bytes.data()) != kBlobContainerTag)
        return false;
    header.codecTag = mac::LoadBE32(bytes.data() + 4);
    header.codec = CodecOfTag(header.codecTag);
    header.uncompressedSize = mac::LoadBE32(bytes.data() + 8);
    return true;
}

int64_t CompressedRoomFor(int64_t size) {
    return size + int64_t(kBlobBlockHeaderSize) * (size / kBlobBlockSize) + 28;
}

int16_t CompressBlobBlock(BlobCodec codec, int32_t& source, int32_t& destination, std::span<uint8_t> buffer,
                          std::span<uint8_t> work, int32_t blockLength, int32_t& remaining) {
    const int64_t size = int64_t(buffer.size());
    if (blockLength <= 0 || destination < 0 || destination > source || blockLength > remaining ||
        int64_t(source) + remaining > size)
        return kBlobBadBlock;
    uint8_t* data = buffer.data();
    BlockHeader header;
    header.uncompressedChecksum = BlockChecksum(0, data + source, blockLength);
    const int32_t packed = RunCompressor(codec, data + source, work, blockLength);
    if (packed < 0) return int16_t(packed);
    if (packed > 0) {
        // destination + 16 + packed <= source + blockLength: only the
        // consumed block is overwritten.
        std::memcpy(data + destination + kBlobBlockHeaderSize, work.data(), size_t(packed));
        header.storedLength = uint32_t(packed);
        header.compressedChecksum = BlockChecksum(0, work.data(), packed);
        header.compressed = 1;
        PutBlockHeader(data + destination, header);
        destination += packed + kBlobBlockHeaderSize;
        source += blockLength;
    } else {
        const int32_t at = destination;
        if (destination + kBlobBlockHeaderSize >= source) {
            // No gap left for the header: the unread rest moves up with it.
            if (int64_t(destination) + kBlobBlockHeaderSize + remaining > size) return kBlobBadBlock;
            std::memmove(data + destination + kBlobBlockHeaderSize, data + source, size_t(remaining));
            destination += kBlobBlockHeaderSize + blockLength;
            source = destination;
        } else {
            std::memmove(data + destination + kBlobBlockHeaderSize, data + source, size_t(blockLength));
            destination += blockLength + kBlobBlockHeaderSize;
            source += blockLength;
        }
        header.storedLength = uint32_t(blockLength);
        header.compressedChecksum = header.uncompressedChecksum;
        PutBlockHeader(data + at, header);
    }
    remaining -= blockLength;
    return 0;
}

int16_t ExpandBlobBlock(BlobCodec codec, int32_t& source, int32_t& destination, std::span<uint8_t> buffer,
                        std::span<uint8_t> work, int32_t blockLength) {
    return ExpandBlockBetween(codec, buffer, source, buffer, destination, work, true, blockLength);
}

int16_t CompressBlobBytes(std::vector<uint8_t>& bytes, BlobCodec codec) {
    if (codec != BlobCodec::kCompact && codec != BlobCodec::kFast) return kBlobUnknownCodec;
    const int64_t size = int64_t(bytes.size());
    const int64_t room = CompressedRoomFor(size);
    if (room > INT32_MAX) return kBlobBadBlock;
    // The data goes to the end of the grown block rather than just behind
    // the header: the room of every block's header then lies between the
    // two positions from the start, and a run of blocks that do not shrink
    // never moves the unread rest (which costs a pass over it a block).
    std::vector<uint8_t> buffer(size_t(room), 0);
    const int32_t start = int32_t(room - size);
    if (!bytes.empty()) std::memcpy(buffer.data() + start, bytes.data(), bytes.size());
    mac::StoreBE32(buffer.data(), kBlobContainerTag);
    mac::StoreBE32(buffer.data() + 4, CodecTagOf(codec));
    mac::StoreBE32(buffer.data() + 8, uint32_t(size));
    std::vector<uint8_t> work(kBlobCompressWorkSize);
    int32_t source = start;
    int32_t destination = kBlobContainerHeaderSize;
    int32_t remaining = int32_t(size);
    while (remaining > 0) {
        const int32_t length = std::min(remaining, kBlobBlockSize);
        const int16_t error = CompressBlobBlock(codec, source, destination, buffer, work, length, remaining);
        if (error != 0) return error;
    }
    buffer.resize(size_t(destination));
    bytes.swap(buffer);
    return 0;
}

int16_t ExpandBlobInto(std::span<const uint8_t> bytes, std::vector<uint8_t>& out, int64_t sizeLimit) {
    BlobContainerHeader header;
    if (!ReadBlobContainerHeader(bytes, header)) return kBlobNotContainer;
    if (header.codec == BlobCodec::kNone) return kBlobUnknownCodec;
    const int64_t total = header.uncompressedSize;
    if (total > sizeLimit || total > INT32_MAX) return kBlobBadBlock;
    // The block headers are walked first: their count must match the size
    // and they must end with the data, before anything grows.
    const int64_t packedSize = int64_t(bytes.size());
    const int32_t blocks = BlockCount(total);
    int64_t at = kBlobContainerHeaderSize;
    for (int32_t i = 0; i < blocks; ++i) {
        if (at + kBlobBlockHeaderSize > packedSize) return kBlobBadBlock;
        const int64_t stored = mac::LoadBE32(bytes.data() + at);
        if (stored > kBlobBlockSize + kBlobBlockHeaderSize) return kBlobBadBlock;
        at += kBlobBlockHeaderSize + stored;
        if (at > packedSize) return kBlobBadBlock;
    }
    if (at != packedSize) return kBlobBadBlock;
    // Every byte of the output is written, so what out held may stay until
    // then; each codec writes straight into it.
    out.resize(static_cast<size_t>(total));
    int32_t source = kBlobContainerHeaderSize;
    int32_t destination = 0;
    while (destination < total) {
        const int32_t length = int32_t(std::min<int64_t>(kBlobBlockSize, total - destination));
        const int16_t error = ExpandBlockBetween(header.codec, bytes, source, out, destination, {}, false, length);
        if (error != 0) return error;
    }
    assert(destination == total);
    return 0;
}

int16_t ExpandBlobBytes(std::vector<uint8_t>& bytes, int64_t sizeLimit) {
    // The blocks come out into a buffer of their own, which takes the place
    // of the bytes only once every block has come out whole: an error
    // leaves the BLOB as it was.
    std::vector<uint8_t> expanded;
    const int16_t error = ExpandBlobInto(bytes, expanded, sizeLimit);
    if (error == 0) bytes.swap(expanded);
    return error;
}
