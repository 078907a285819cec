// Tests of the compressed-BLOB container: data compressed in place block by
// block and expanded back with both codecs at the sizes around a block,
// random data stored, damage found by the checksums and the framing, and
// the compact codec's blocks decoded by an independent LHA decoder.
#include "language/commands/support/BlobContainer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "language/commands/support/BlockChecksum.h"
#include "platform/toolbox/ByteOrder.h"
#include "tests/language/commands/support/CodecTestData.h"

#ifdef Q7_HAVE_LHASA
#include <lhasa.h>
#endif

namespace {

using Bytes = std::vector<uint8_t>;

// The block headers of a container, in order.
struct Block {
    uint32_t stored, plainSum, packedSum, flag;
    size_t at;
};
std::vector<Block> Blocks(const Bytes& c) {
    std::vector<Block> blocks;
    for (size_t at = kBlobContainerHeaderSize; at + kBlobBlockHeaderSize <= c.size();) {
        const uint8_t* h = c.data() + at;
        blocks.push_back({mac::LoadBE32(h), mac::LoadBE32(h + 4), mac::LoadBE32(h + 8), mac::LoadBE32(h + 12), at});
        at += kBlobBlockHeaderSize + blocks.back().stored;
    }
    return blocks;
}

// Compression in place as the BLOB commands lay it out: the block grown by
// a header a block and the container's, the data moved up behind the
// 12-byte header, one call a block, the block cut to what was written.
int16_t CompressJustBehindTheHeader(Bytes& bytes, BlobCodec codec) {
    const int32_t size = int32_t(bytes.size());
    bytes.resize(size_t(CompressedRoomFor(size)), 0);
    std::memmove(bytes.data() + kBlobContainerHeaderSize, bytes.data(), size_t(size));
    mac::StoreBE32(bytes.data(), kBlobContainerTag);
    mac::StoreBE32(bytes.data() + 4, CodecTagOf(codec));
    mac::StoreBE32(bytes.data() + 8, uint32_t(size));
    Bytes work(kBlobCompressWorkSize);
    int32_t source = kBlobContainerHeaderSize, destination = kBlobContainerHeaderSize, remaining = size;
    while (remaining > 0)
        if (const int16_t error = CompressBlobBlock(codec, source, destination, bytes, work,
                                                    std::min(remaining, kBlobBlockSize), remaining))
            return error;
    bytes.resize(size_t(destination));
    return 0;
}

// Expansion in place as the BLOB commands lay it out: the block grown to
// the uncompressed size and a header a block, the container moved to its
// end, one call a block written from the start, the block cut to the size.
int16_t ExpandInPlace(Bytes& bytes) {
    BlobContainerHeader header;
    if (!ReadBlobContainerHeader(bytes, header)) return kBlobNotContainer;
    const int32_t total = int32_t(header.uncompressedSize);
    const size_t packed = bytes.size();
    const size_t room = std::max<size_t>(size_t(CompressedRoomFor(total)), packed);
    bytes.resize(room, 0);
    std::memmove(bytes.data() + (room - packed), bytes.data(), packed);
    Bytes work(kBlobExpandWorkSize);
    int32_t source = int32_t(room - packed) + kBlobContainerHeaderSize, destination = 0;
    while (destination < total)
        if (const int16_t error = ExpandBlobBlock(header.codec, source, destination, bytes, work,
                                                  std::min(total - destination, kBlobBlockSize)))
            return error;
    bytes.resize(size_t(total));
    return 0;
}

TEST(BlobContainer, RoundTripsAtTheSizesAroundABlockWithBothCodecs) {
    for (const BlobCodec codec : {BlobCodec::kCompact, BlobCodec::kFast}) {
        for (const size_t size : {size_t(255), size_t(31999), size_t(32000), size_t(32001), size_t(100000)}) {
            SCOPED_TRACE(std::to_string(int(codec)) + " " + std::to_string(size));
            const Bytes original = TextLikeBytes(size, uint32_t(size));
            Bytes bytes = original;
            ASSERT_EQ(CompressBlobBytes(bytes, codec), 0);
            ASSERT_LT(bytes.size(), original.size());
            EXPECT_EQ(mac::LoadBE32(bytes.data()), kBlobContainerTag);
            EXPECT_EQ(mac::LoadBE32(bytes.data() + 4), CodecTagOf(codec));
            EXPECT_EQ(mac::LoadBE32(bytes.data() + 8), size);
            const std::vector<Block> blocks = Blocks(bytes);
            EXPECT_EQ(blocks.size(), (size + kBlobBlockSize - 1) / kBlobBlockSize);
            // A block of a few bytes cannot pay for compression.
            for (size_t i = 0; i < blocks.size(); ++i)
                EXPECT_EQ(blocks[i].flag, size - i * kBlobBlockSize >= 255 ? 1u : 0u);
            // Laid out just behind the header, the container is the same.
            Bytes behind = original;
            ASSERT_EQ(CompressJustBehindTheHeader(behind, codec), 0);
            EXPECT_EQ(behind, bytes);
            ASSERT_EQ(ExpandInPlace(behind), 0);
            EXPECT_EQ(behind, original);
            ASSERT_EQ(ExpandBlobBytes(bytes), 0);
            EXPECT_EQ(bytes, original);
        }
    }
}

TEST(BlobContainer, RandomDataIsStoredAndComesBack) {
    for (const BlobCodec codec : {BlobCodec::kCompact, BlobCodec::kFast}) {
        for (const size_t size : {size_t(10), size_t(32000), size_t(70001)}) {
            const Bytes original = RandomBytes(size, uint32_t(size) + 7);
            Bytes bytes = original;
            ASSERT_EQ(CompressBlobBytes(bytes, codec), 0);
            const std::vector<Block> blocks = Blocks(bytes);
            ASSERT_FALSE(blocks.empty());
            for (const Block& b : blocks) {
                EXPECT_EQ(b.flag, 0u);
                EXPECT_EQ(b.plainSum, BlockChecksum(0, bytes.data() + b.at + kBlobBlockHeaderSize, int32_t(b.stored)));
            }
            EXPECT_EQ(bytes.size(), size + kBlobContainerHeaderSize + kBlobBlockHeaderSize * blocks.size());
            Bytes behind = original;
            ASSERT_EQ(CompressJustBehindTheHeader(behind, codec), 0);
            EXPECT_EQ(behind, bytes);
            ASSERT_EQ(ExpandInPlace(behind), 0);
            EXPECT_EQ(behind, original);
            ASSERT_EQ(ExpandBlobBytes(bytes), 0);
            EXPECT_EQ(bytes, original);
        }
    }
}

TEST(BlobContainer, MixedStoredAndCompressedBlocksInPlace) {
    // Random blocks between text blocks: a stored block right after a
    // compressed one must not overrun the data still to be read.
    Bytes original = RandomBytes(40000, 3);
    const Bytes text = TextLikeBytes(50000, 4);
    original.insert(original.begin() + 20000, text.begin(), text.end());
    const Bytes tail = RandomBytes(33000, 5);
    original.insert(original.end(), tail.begin(), tail.end());
    for (const BlobCodec codec : {BlobCodec::kCompact, BlobCodec::kFast}) {
        Bytes bytes = original;
        ASSERT_EQ(CompressBlobBytes(bytes, codec), 0);
        Bytes behind = original;
        ASSERT_EQ(CompressJustBehindTheHeader(behind, codec), 0);
        EXPECT_EQ(behind, bytes);
        ASSERT_EQ(ExpandInPlace(behind), 0);
        EXPECT_EQ(behind, original);
        ASSERT_EQ(ExpandBlobBytes(bytes), 0);
        EXPECT_EQ(bytes, original);
    }
}

TEST(BlobContainer, DamageIsFoundAndTheBytesStayAsTheyWere) {
    Bytes packed = TextLikeBytes(70000, 11);
    ASSERT_EQ(CompressBlobBytes(packed, BlobCodec::kFast), 0);
    const std::vector<Block> blocks = Blocks(packed);
    ASSERT_EQ(blocks.size(), 3u);
    struct Case {
        const char* what;
        void (*damage)(Bytes&, const std::vector<Block>&);
        int16_t result;
    };
    const Case cases[] = {
        {"a stored byte flipped", [](Bytes& c, const auto& b) { c[b[1].at + kBlobBlockHeaderSize + 5] ^= 0x10; },
         kBlobBadChecksum},
        {"the uncompressed checksum wrong", [](Bytes& c, const auto& b) { c[b[0].at + 4] ^= 1; }, kBlobBadBlock},
        {"no tag", [](Bytes& c, const auto&) { c[0] = 'X'; }, kBlobNotContainer},
        {"an unknown codec", [](Bytes& c, const auto&) { c[7] = '?'; }, kBlobUnknownCodec},
        {"a size above the limit", [](Bytes& c, const auto&) { mac::StoreBE32(c.data() + 8, 0x7FFFFFFF); },
         kBlobBadBlock},
        {"a size of one block more", [](Bytes& c, const auto&) { mac::StoreBE32(c.data() + 8, 100000); },
         kBlobBadBlock},
        {"a size of one block less", [](Bytes& c, const auto&) { mac::StoreBE32(c.data() + 8, 60000); },
         kBlobBadBlock},
        {"a stored length past the data", [](Bytes& c, const auto& b) { mac::StoreBE32(c.data() + b[2].at, 60000); },
         kBlobBadBlock},
        {"a stored length above a block", [](Bytes& c, const auto& b) { mac::StoreBE32(c.data() + b[0].at, 32017); },
         kBlobBadBlock},
        {"cut short", [](Bytes& c, const auto&) { c.resize(c.size() - 1); }, kBlobBadBlock},
        {"a byte too many", [](Bytes& c, const auto&) { c.push_back(0); }, kBlobBadBlock},
        {"only the header", [](Bytes& c, const auto&) { c.resize(kBlobContainerHeaderSize); }, kBlobBadBlock},
        {"a flag of neither kind", [](Bytes& c, const auto& b) { c[b[0].at + 15] = 2; }, kBlobBadBlock},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Bytes bytes = packed;
        k.damage(bytes, blocks);
        const Bytes damaged = bytes;
        EXPECT_EQ(ExpandBlobBytes(bytes), k.result);
        EXPECT_EQ(bytes, damaged);
    }
    // Block by block in place, the checksums answer the same.
    Bytes flipped = packed;
    flipped[blocks[1].at + kBlobBlockHeaderSize + 5] ^= 0x10;
    EXPECT_EQ(ExpandInPlace(flipped), kBlobBadChecksum);
    Bytes wrongSum = packed;
    wrongSum[blocks[0].at + 4] ^= 1;
    EXPECT_EQ(ExpandInPlace(wrongSum), kBlobBadBlock);
}

TEST(BlobContainer, ExpandingIntoAGivenBufferUsesItAtTheDataSize) {
    const Bytes data = TextLikeBytes(70000, 5);
    for (const BlobCodec codec : {BlobCodec::kCompact, BlobCodec::kFast}) {
        Bytes packed = data;
        ASSERT_EQ(CompressBlobBytes(packed, codec), 0);
        // A longer buffer full of other bytes, then a shorter one.
        Bytes out(100000, 0xEE);
        ASSERT_EQ(ExpandBlobInto(packed, out), 0);
        EXPECT_EQ(out, data);
        out.assign(10, 0xEE);
        ASSERT_EQ(ExpandBlobInto(packed, out), 0);
        EXPECT_EQ(out, data);
        packed[packed.size() - 3] ^= 0x40;
        EXPECT_EQ(ExpandBlobInto(packed, out), kBlobBadChecksum);
    }
}

TEST(BlobContainer, ExpandingOneBlockReportsChecksumsAsTheCallerSeesThem) {
    Bytes packed = TextLikeBytes(5000, 2);
    const Bytes original = packed;
    ASSERT_EQ(CompressBlobBytes(packed, BlobCodec::kCompact), 0);
    Bytes work(kBlobExpandWorkSize);
    // A stored block whose uncompressed checksum is wrong is damage of the
    // stored bytes: -3, nothing written.
    Bytes stored = RandomBytes(100, 1);
    ASSERT_EQ(CompressBlobBytes(stored, BlobCodec::kCompact), 0);
    stored[kBlobContainerHeaderSize + 4] ^= 1;
    int32_t source = kBlobContainerHeaderSize;
    int32_t destination = 0;
    EXPECT_EQ(ExpandBlobBlock(BlobCodec::kCompact, source, destination, stored, work, 100), kBlobBadChecksum);
    EXPECT_EQ(destination, 0);
    // The caller's block length must match what the codec produces; the
    // container lies at the end of a larger block, as the expander puts it.
    Bytes grown(6000 + packed.size());
    std::memcpy(grown.data() + 6000, packed.data(), packed.size());
    source = 6000 + kBlobContainerHeaderSize;
    destination = 0;
    EXPECT_EQ(ExpandBlobBlock(BlobCodec::kCompact, source, destination, grown, work, 4999), kBlobBadBlock);
    source = 6000 + kBlobContainerHeaderSize;
    destination = 0;
    Bytes copy;
    // A destination that would overwrite the block before it is read.
    source = kBlobContainerHeaderSize;
    destination = 40;
    copy = packed;
    EXPECT_EQ(ExpandBlobBlock(BlobCodec::kCompact, source, destination, copy, work, 5000), kBlobBadBlock);
    EXPECT_EQ(copy, packed);
    std::memcpy(grown.data() + 6000, packed.data(), packed.size());
    source = 6000 + kBlobContainerHeaderSize;
    destination = 0;
    EXPECT_EQ(ExpandBlobBlock(BlobCodec::kCompact, source, destination, grown, work, 5000), 0);
    EXPECT_EQ(Bytes(grown.begin(), grown.begin() + 5000), original);
}

#ifdef Q7_HAVE_LHASA
// CRC-16 of the LHA format (polynomial 0xA001, reflected).
uint16_t Crc16(const Bytes& data) {
    uint16_t crc = 0;
    for (uint8_t b : data) {
        crc ^= b;
        for (int i = 0; i < 8; ++i) crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0xA001) : uint16_t(crc >> 1);
    }
    return crc;
}

// The compressed bytes of a block framed as a level-0 LHA member.
Bytes LhaMember(const uint8_t* packed, size_t packedLength, const Bytes& original) {
    const std::string name = "BLOCK";
    Bytes h(22 + name.size() + 2);
    h[0] = uint8_t(h.size() - 2);
    std::memcpy(h.data() + 2, "-lh5-", 5);
    mac::StoreLE32(h.data() + 7, uint32_t(packedLength));
    mac::StoreLE32(h.data() + 11, uint32_t(original.size()));
    mac::StoreLE32(h.data() + 15, 0x21000000);
    h[19] = 0x20;
    h[20] = 0;
    h[21] = uint8_t(name.size());
    std::memcpy(h.data() + 22, name.data(), name.size());
    mac::StoreLE16(h.data() + 22 + name.size(), Crc16(original));
    uint8_t sum = 0;
    for (size_t i = 2; i < h.size(); ++i) sum = uint8_t(sum + h[i]);
    h[1] = sum;
    h.insert(h.end(), packed, packed + packedLength);
    h.push_back(0);  // the archive's end
    return h;
}

TEST(BlobContainer, CompactBlocksDecodeWithAnIndependentLhaDecoder) {
    const Bytes original = TextLikeBytes(100000, 21);
    Bytes packed = original;
    ASSERT_EQ(CompressBlobBytes(packed, BlobCodec::kCompact), 0);
    size_t offset = 0;
    for (const Block& b : Blocks(packed)) {
        ASSERT_EQ(b.flag, 1u);
        const Bytes plain(original.begin() + ptrdiff_t(offset),
                          original.begin() + ptrdiff_t(std::min(offset + kBlobBlockSize, original.size())));
        Bytes archive = LhaMember(packed.data() + b.at + kBlobBlockHeaderSize, b.stored, plain);
        FILE* file = fmemopen(archive.data(), archive.size(), "rb");
        ASSERT_NE(file, nullptr);
        LHAInputStream* stream = lha_input_stream_from_FILE(file);
        LHAReader* reader = lha_reader_new(stream);
        ASSERT_NE(lha_reader_next_file(reader), nullptr);
        Bytes out(plain.size() + 16);
        size_t got = 0;
        while (size_t n = lha_reader_read(reader, out.data() + got, out.size() - got)) got += n;
        out.resize(got);
        EXPECT_EQ(out, plain);
        lha_reader_free(reader);
        lha_input_stream_free(stream);
        fclose(file);
        offset += plain.size();
    }
    EXPECT_EQ(offset, original.size());
}
#endif

}  // namespace
