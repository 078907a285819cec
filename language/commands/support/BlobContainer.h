// The compressed-BLOB container: a 12-byte header ('DaRu', the codec's tag,
// the uncompressed size) and then one block per 32,000 bytes of data, each
// behind a 16-byte header (stored length, checksum of the uncompressed
// block, checksum of the compressed data, compressed flag); every number is
// big-endian. A block the codec does not shrink is stored as it is.
//
// Both directions work in place in one buffer, positions being offsets into
// it: compression reads ahead of where it writes, expansion writes behind
// where it reads. Nothing trusts the data it reads: every length is checked
// against the buffer before a byte moves.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

inline constexpr uint32_t kBlobContainerTag = 0x44615275;  // 'DaRu'
inline constexpr uint32_t kCompactCodecTag = 0x4C5A5353;   // 'LZSS'
inline constexpr uint32_t kFastCodecTag = 0x4C5A3361;      // 'LZ3a'
inline constexpr int32_t kBlobContainerHeaderSize = 12;
inline constexpr int32_t kBlobBlockHeaderSize = 16;
inline constexpr int32_t kBlobBlockSize = 32000;
inline constexpr int32_t kBlobCompressWorkSize = 64000;
inline constexpr int32_t kBlobExpandWorkSize = kBlobBlockSize;
// The largest uncompressed size an expansion accepts unless told otherwise.
inline constexpr int32_t kDefaultBlobExpandLimit = 1 << 30;

// The compression methods as the language numbers them.
enum class BlobCodec : int16_t { kNone = 0, kCompact = 1, kFast = 2 };

// Results of the block routines and the drivers.
inline constexpr int16_t kBlobNotContainer = -1;   // no 'DaRu' header
inline constexpr int16_t kBlobUnknownCodec = -2;   // a codec tag of no codec
inline constexpr int16_t kBlobBadChecksum = -3;    // stored bytes damaged
inline constexpr int16_t kBlobBadBlock = -4;       // a block or size that does not fit

uint32_t CodecTagOf(BlobCodec codec);
// kNone for a tag of no codec.
BlobCodec CodecOfTag(uint32_t tag);

// The container's header, when the bytes start with one; false otherwise.
struct BlobContainerHeader {
    BlobCodec codec = BlobCodec::kNone;
    uint32_t codecTag = 0;
    uint32_t uncompressedSize = 0;
};
bool ReadBlobContainerHeader(std::span<const uint8_t> bytes, BlobContainerHeader& header);

// The room compression in place needs for size bytes of data: the data, a
// header per block and the container's header.
int64_t CompressedRoomFor(int64_t size);

// Compresses the block of blockLength bytes at source into the container at
// destination (destination <= source); remaining counts the data bytes not
// yet consumed, this block included. Both positions advance past the block.
// 0, or kCodecNoMemory, or kBlobBadBlock when the positions do not fit the
// buffer (nothing is then written).
int16_t CompressBlobBlock(BlobCodec codec, int32_t& source, int32_t& destination, std::span<uint8_t> buffer,
                          std::span<uint8_t> work, int32_t blockLength, int32_t& remaining);

// Expands the block whose header is at source into blockLength bytes at
// destination, never past the next block's header. 0, kBlobBadChecksum
// (source stays past the header, destination unchanged) or kBlobBadBlock.
int16_t ExpandBlobBlock(BlobCodec codec, int32_t& source, int32_t& destination, std::span<uint8_t> buffer,
                        std::span<uint8_t> work, int32_t blockLength);

// The whole BLOB compressed in place with the codec; 0 or an error, the
// bytes unchanged on an error.
int16_t CompressBlobBytes(std::vector<uint8_t>& bytes, BlobCodec codec);
// A container expanded in place; 0, or an error with the bytes unchanged.
// The header and every block header are checked before the data grows.
int16_t ExpandBlobBytes(std::vector<uint8_t>& bytes, int64_t sizeLimit = kDefaultBlobExpandLimit);
// The same into out, which must not hold bytes: resized to the data, its
// room used again (after an error it holds no data); bytes is only read.
int16_t ExpandBlobInto(std::span<const uint8_t> bytes, std::vector<uint8_t>& out,
                       int64_t sizeLimit = kDefaultBlobExpandLimit);
