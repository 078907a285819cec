// The archive's compression, redundancy and interlacing filters over a memory
// stream: their framing, what they refuse, the repair of damaged blocks and
// reads of any piece size. The real block codecs are tested with the command
// support; here the compression filter runs without them (every block
// stored) or with a small stand-in table.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/toolbox/Memory.h"
#include "tests/toolbox/streams/archive/ArchiveTestStreams.h"
#include "toolbox/files/VChecksumMD5.h"
#include "toolbox/streams/archive/BlockCodecHooks.h"
#include "toolbox/streams/archive/VCompressStream.h"
#include "toolbox/streams/archive/VInterlacingStream.h"
#include "toolbox/streams/archive/VRedundancyStream.h"

namespace {

// The N of each 'Comp' block, walking the headers.
std::vector<uint32_t> CompressBlockLengths(const std::vector<uint8_t>& b, std::vector<uint32_t>* stored) {
    // The walk relies on the frame layout: tag at 0, stored length L at 8, uncompressed length N
    // at 12, then L payload bytes after the header. L, not N, gives the step to the next header,
    // so a compressed block is stepped over correctly. Fewer bytes than a header at the end stop
    // the loop unreported.
    std::vector<uint32_t> lengths;
    for (size_t at = 0; at + kCompressHeaderSize <= b.size();) {
        EXPECT_EQ(LoadLE32(b, at), uint32_t(kCompressTag));
        uint32_t l = LoadLE32(b, at + 8);
        lengths.push_back(LoadLE32(b, at + 12));
        if (stored) stored->push_back(l);
        at += kCompressHeaderSize + l;
    }
    return lengths;
}

// A stand-in compressor: a block of one repeated byte becomes that byte.
int32_t RunCompress(int32_t, const void* src, int32_t n, void* dst, int32_t) {
    // Returns the compressed size, always 1 on success. Returning 0 for a block with two different
    // bytes makes the filter store that block as it is, which lets a test choose block by block
    // between the two forms.
    auto* s = static_cast<const uint8_t*>(src);
    for (int32_t i = 1; i < n; ++i)
        if (s[i] != s[0]) return 0;
    *static_cast<uint8_t*>(dst) = s[0];
    return 1;
}
// Accepts just the one-byte form that RunCompress makes. The result is the number of bytes
// produced, and -1 reports a failure. Any byte value expands without complaint, so a changed
// payload has to be caught by the block's digests.
int32_t RunExpand(int32_t, const void* src, int32_t stored, void* dst, int32_t expected) {
    if (stored != 1) return -1;
    std::memset(dst, *static_cast<const uint8_t*>(src), size_t(expected));
    return expected;
}
const VBlockCodecTable kRunCodec = {RunCompress, RunExpand};

// Installs a codec table for the life of a scope. The table is global to the filters, and the
// destructor sets it to null instead of the previous table, so scopes must not be nested: the
// inner one's end would leave the outer one without codecs.
struct CodecScope {
    explicit CodecScope(const VBlockCodecTable* t) { SetBlockCodecTable(t); }
    ~CodecScope() { SetBlockCodecTable(nullptr); }
};

// ---- compression

TEST(ArchiveCompressTest, BlocksOfAFullBlockSizeAndAnEmptyClosingBlock) {
    struct Case {
        size_t size;
        std::vector<uint32_t> lengths;
    };
    // A block shorter than 32768 bytes ends the stream. 70000 = 2 * 32768 + 4464 ends with a short
    // block of its own, while 65536 fills two blocks exactly and needs an empty third one to mark
    // the end. No data at all still gives that one empty block.
    const Case cases[] = {
        {70000, {32768, 32768, 4464}},
        {65536, {32768, 32768, 0}},
        {0, {0}},
    };
    for (const Case& c : cases) {
        ArchiveMemoryStream medium;
        VCompressStream filter(&medium, 1);
        std::vector<uint8_t> data = RandomBytes(c.size, 7);
        // Pieces of 1000 bytes do not divide 32768, so the filter has to gather and split blocks
        // across calls.
        ASSERT_EQ(WriteAllAndClose(filter, data, 1000), kStreamNoErr);
        std::vector<uint32_t> stored;
        EXPECT_EQ(CompressBlockLengths(medium.bytes, &stored), c.lengths) << c.size;
        // Without codecs every block is stored: L = N and equal digests.
        EXPECT_EQ(stored, c.lengths);
        // The first block's two digests lie at offsets 16 and 32 of its header, 16 bytes each.
        EXPECT_EQ(std::memcmp(medium.bytes.data() + 16, medium.bytes.data() + 32, 16), 0);
        // One byte at a time, a size that straddles block edges, and a size above every case,
        // which ReadInPieces cuts down to a single read of all the data.
        for (size_t piece : {size_t(1), size_t(4097), size_t(100000)}) {
            // The medium keeps its read position across closes, so each pass has to rewind it.
            medium.readPos = 0;
            int16_t err;
            EXPECT_TRUE(ReadAll(filter, c.size, piece, &err) == data);
            EXPECT_EQ(err, kStreamNoErr);
        }
    }
}

// 40000 equal bytes make blocks of 32768 and 7232, each stored as a single byte. The codec scope
// ends before the second reader is opened, and that reader meets compressed blocks it cannot
// expand.
TEST(ArchiveCompressTest, CompressedBlocksNeedTheCodecToExpand) {
    std::vector<uint8_t> data(40000, 'q');
    ArchiveMemoryStream medium;
    {
        CodecScope codecs(&kRunCodec);
        VCompressStream filter(&medium, 0);
        ASSERT_EQ(WriteAllAndClose(filter, data, 40000), kStreamNoErr);
        std::vector<uint32_t> stored;
        EXPECT_EQ(CompressBlockLengths(medium.bytes, &stored), (std::vector<uint32_t>{32768, 7232}));
        EXPECT_EQ(stored, (std::vector<uint32_t>{1, 1}));
        int16_t err;
        EXPECT_TRUE(ReadAll(filter, data.size(), 5000, &err) == data);
        EXPECT_EQ(err, kStreamNoErr);
    }
    medium.readPos = 0;
    VCompressStream filter(&medium, 0);
    int16_t err;
    // The very first block already fails, so no byte is delivered and the error is the same as for
    // damaged data.
    EXPECT_TRUE(ReadAll(filter, data.size(), 5000, &err).empty());
    EXPECT_EQ(err, kStreamErrDamaged);
}

TEST(ArchiveCompressTest, DamageAndImpossibleHeadersGive220) {
    std::vector<uint8_t> data = RandomBytes(40000, 3);
    ArchiveMemoryStream written;
    {
        CodecScope codecs(&kRunCodec);
        VCompressStream filter(&written, 1);
        // The random data gets a run of 'z' over exactly its first 32768 bytes. Block one
        // therefore takes one stored byte, and the remaining 7232 random bytes are stored
        // unchanged.
        std::vector<uint8_t> mixed = data;
        std::memset(mixed.data(), 'z', 32768);  // first block compressed, second stored
        data = mixed;
        ASSERT_EQ(WriteAllAndClose(filter, data, 40000), kStreamNoErr);
    }
    // The first frame is a header and its one compressed byte, so the second header starts right
    // behind them.
    const size_t second = kCompressHeaderSize + 1;
    struct Case {
        const char* what;
        size_t at;
        uint8_t value;
    };
    // Each value is an XOR mask, with 0 standing for 0xFF. Offset 14 is the third byte of N, so
    // mask 0x01 turns 32768 into 98304, above a block. Offset 9 of the second header is the second
    // byte of L: 7232 is 0x1C40, and 0x1C ^ 0x7F = 0x63 makes it 0x6340 = 25408, above N.
    const Case cases[] = {
        {"compressed payload", kCompressHeaderSize, 'y'},
        {"uncompressed digest of a compressed block", 16, 0},
        {"stored payload", second + kCompressHeaderSize + 100, 0},
        {"stored digest", second + 20, 0},
        {"tag", 1, 'x'},
        {"uncompressed length above a block", 14, 0x01},
        {"stored length above the uncompressed", second + 9, 0x7F},
    };
    CodecScope codecs(&kRunCodec);
    for (const Case& c : cases) {
        ArchiveMemoryStream medium;
        // Each case damages a fresh copy, so one hit cannot hide or cause the error of another.
        medium.bytes = written.bytes;
        medium.bytes[c.at] ^= c.value ? c.value : 0xFF;
        VCompressStream filter(&medium, 1);
        int16_t err;
        ReadAll(filter, data.size(), 1000, &err);
        EXPECT_EQ(err, kStreamErrDamaged) << c.what;
    }
}

TEST(ArchiveCompressTest, BigEndianWriterReads) {
    std::vector<uint8_t> data = RandomBytes(33000, 11);
    ArchiveMemoryStream medium;
    medium.SetByteOrder(kByteOrderBig, kByteOrderLittle);
    VCompressStream filter(&medium, 1);
    ASSERT_EQ(WriteAllAndClose(filter, data, 33000), kStreamNoErr);
    // Compared as raw bytes, because the tag's characters stand in reading order only when the
    // number is written high byte first.
    EXPECT_EQ(std::memcmp(medium.bytes.data(), "Comp", 4), 0);
    int16_t err;
    EXPECT_TRUE(ReadAll(filter, data.size(), 999, &err) == data);
    EXPECT_EQ(err, kStreamNoErr);
}

// The reader asks for exactly the 32768 bytes of the one full block and never asks for more. The
// empty closing block behind it must still be consumed by the filter, or the next reader of the
// medium would find its header instead of the number put there.
TEST(ArchiveCompressTest, ReaderStoppingAfterAFullBlockTakesTheClosingBlock) {
    std::vector<uint8_t> data = RandomBytes(32768, 5);
    ArchiveMemoryStream medium;
    VCompressStream filter(&medium, 0);
    ASSERT_EQ(WriteAllAndClose(filter, data, 32768), kStreamNoErr);
    // Opening the medium again succeeds only because closing the filter closed it too. New bytes
    // are appended after the closing block.
    ASSERT_EQ(medium.OpenWriting(), kStreamNoErr);
    medium.PutLong(0x12345678);  // what follows the filter's part
    medium.CloseWriting(true);
    int16_t err;
    EXPECT_TRUE(ReadAll(filter, data.size(), 32768, &err) == data);
    EXPECT_EQ(err, kStreamNoErr);
    // The read position is deliberately not reset here: where the filter left it is what is being
    // tested.
    ASSERT_EQ(medium.OpenReading(), kStreamNoErr);
    EXPECT_EQ(medium.GetLong(), 0x12345678);
}

// Blocks are read ahead and checked in batches: whatever the batch's edges,
// the reader stops at the closing block, so what follows on the underlying
// stream is where the writer left it; compressed and stored blocks alike.
TEST(ArchiveCompressTest, BatchesNeverReadPastTheClosingBlock) {
    const size_t full = kCompressBlockSize;
    const size_t batch = kCompressBatchBlocks * full;
    CodecScope codecs(&kRunCodec);
    // The sizes move the last block around the batch edge. With exactly one batch the empty
    // closing block falls into the next batch, with one block more it follows a batch of a single
    // full block, 2 * batch + 5 ends with a short block at the start of the third batch, and batch
    // - 1 makes the batch's own last block the short one.
    for (const size_t size : {batch, batch + full, 2 * batch + 5, batch - 1}) {
        std::vector<uint8_t> data = RandomBytes(size, 13);
        // Every third block, starting with the first, becomes a run that is stored as one byte.
        // Frames then differ in size, so the reader cannot work out their positions from the block
        // count.
        for (size_t at = 0; at + full <= size; at += 3 * full) std::memset(data.data() + at, 'r', full);
        ArchiveMemoryStream medium;
        VCompressStream filter(&medium, 1);
        ASSERT_EQ(WriteAllAndClose(filter, data, 70001), kStreamNoErr);
        ASSERT_EQ(medium.OpenWriting(), kStreamNoErr);
        medium.PutLong(0x0BADF00D);
        medium.CloseWriting(true);
        for (const size_t piece : {size_t(1000), size, size + 1}) {
            medium.readPos = 0;
            int16_t err;
            // Opened and closed by hand, since ReadAll drops the result of CloseReading and this
            // test checks it.
            ASSERT_EQ(filter.OpenReading(), kStreamNoErr);
            EXPECT_TRUE(ReadInPieces(filter, size, piece, &err) == data)
                << size << " " << piece;
            EXPECT_EQ(err, kStreamNoErr);
            EXPECT_EQ(filter.CloseReading(), kStreamNoErr);
            ASSERT_EQ(medium.OpenReading(), kStreamNoErr);
            EXPECT_EQ(medium.GetLong(), 0x0BADF00D) << size << " " << piece;
            // Without this close the filter's next OpenReading would be refused, as the medium
            // opens only from the closed state.
            medium.CloseReading();
        }
    }
}

// A damaged block deep in a batch read ahead: every byte before it arrives
// whole, and the damage is told only when the reader reaches it.
TEST(ArchiveCompressTest, DamageReadAheadIsToldWhereItLies) {
    // 40 full blocks and one of 77 bytes. No codec scope is active, so each block is stored and
    // all full frames have equal length.
    const size_t full = kCompressBlockSize;
    std::vector<uint8_t> data = RandomBytes(40 * full + 77, 21);
    ArchiveMemoryStream medium;
    VCompressStream filter(&medium, 1);
    ASSERT_EQ(WriteAllAndClose(filter, data, 65536), kStreamNoErr);
    const size_t damaged = 21;  // stored blocks: every frame has the same size
    // Skips 21 whole frames and one header, then flips a bit in payload byte 500 of the block with
    // index 21.
    medium.bytes[damaged * (kCompressHeaderSize + full) + kCompressHeaderSize + 500] ^= 0x40;
    int16_t err;
    const std::vector<uint8_t> got = ReadAll(filter, data.size(), 5000, &err);
    EXPECT_EQ(err, kStreamErrDamaged);
    // 21 * 32768 = 688128 bytes are intact. Read in pieces of 5000, that is 137 whole pieces and
    // 3128 bytes more, so the call that reports the damage must also return a count of 3128 for
    // the bytes ahead of it.
    ASSERT_EQ(got.size(), damaged * full);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), data.begin()));
}

TEST(ArchiveCompressTest, ModesMemoryAndMissingStream) {
    ArchiveMemoryStream medium;
    VCompressStream none(nullptr, 0);
    EXPECT_EQ(none.OpenWriting(), kStreamErrMissing);
    VCompressStream filter(&medium, 0);
    uint8_t byte = 1;
    int32_t one = 1;
    EXPECT_EQ(filter.DoPutData(&byte, 1), kStreamErrNotOpen);
    EXPECT_EQ(filter.CloseWriting(true), kStreamErrNotOpen);
    {
        // The failed opening must leave both the filter and the medium closed. If either stayed
        // open, the OpenWriting after this scope would not succeed.
        mac::ScopedAllocationFailure fail(2);
        EXPECT_EQ(filter.OpenWriting(), kStreamErrMemory);
    }
    ASSERT_EQ(filter.OpenWriting(), kStreamNoErr);
    EXPECT_EQ(filter.OpenWriting(), kStreamErrAlreadyOpen);
    // The error for a wrong call depends on the mode: reading calls on a stream open for writing
    // name that state, while writing calls on a stream open for reading say it is not writing.
    EXPECT_EQ(filter.DoGetData(&byte, &one), kStreamErrOpenForWriting);
    EXPECT_EQ(filter.CloseReading(), kStreamErrOpenForWriting);
    EXPECT_EQ(filter.CloseWriting(true), kStreamNoErr);
    ASSERT_EQ(filter.OpenReading(), kStreamNoErr);
    EXPECT_EQ(filter.DoPutData(&byte, 1), kStreamErrNotWriting);
    EXPECT_EQ(filter.CloseWriting(true), kStreamErrNotWriting);
    EXPECT_EQ(filter.CloseReading(), kStreamNoErr);
    // The filter still exists at this point, so its buffers must have been released by closing,
    // not by its destructor.
    EXPECT_EQ(mac::LivePtrCount(), 0);
}

// ---- redundancy

constexpr size_t kGroupHead = 4;

// A group is a 4-byte tag, r data blocks and one parity block. For r = 8 that is 4 + 9 * 2048 =
// 18436 bytes.
size_t GroupBytes(uint32_t r) { return kGroupHead + (r + 1) * kSecuredBlockSize; }

// Offset of data block i of group g.
size_t BlockAt(uint32_t r, size_t g, size_t i) { return g * GroupBytes(r) + kGroupHead + i * kSecuredBlockSize; }

TEST(ArchiveRedundancyTest, GroupsOfRBlocksAndTheirParity) {
    struct Case {
        size_t size;
        size_t groups;
    };
    // Eight blocks of 2024 bytes hold 16192. 20000 bytes need a second group for the remaining
    // 3808. Exactly 16192 also gives two, because a completely full group must be followed by an
    // empty closing one, while a single byte less leaves the last block short and ends the stream
    // there.
    const Case cases[] = {{20000, 2}, {8 * 2024, 2}, {0, 1}, {2024 * 8 - 1, 1}};
    for (const Case& c : cases) {
        ArchiveMemoryStream medium;
        VRedundancyStream filter(&medium, 8);
        std::vector<uint8_t> data = RandomBytes(c.size, 2);
        ASSERT_EQ(WriteAllAndClose(filter, data, 3000), kStreamNoErr);
        ASSERT_EQ(medium.bytes.size(), c.groups * GroupBytes(8)) << c.size;
        for (size_t g = 0; g < c.groups; ++g) {
            EXPECT_EQ(LoadLE32(medium.bytes, g * GroupBytes(8)), uint32_t(kRedundancyTag));
            // The bound includes index 8, the parity block, which carries the same tag as the data
            // blocks.
            for (size_t i = 0; i <= 8; ++i)
                EXPECT_EQ(LoadLE32(medium.bytes, BlockAt(8, g, i)), uint32_t(kSecuredBlockTag));
        }
        int16_t err;
        EXPECT_TRUE(ReadAll(filter, c.size, 777, &err) == data);
        EXPECT_EQ(err, kStreamNoErr);
    }
    // 20,000 bytes: the second group holds a full block, 1,784 bytes, then empty blocks.
    ArchiveMemoryStream medium;
    VRedundancyStream filter(&medium, 8);
    ASSERT_EQ(WriteAllAndClose(filter, RandomBytes(20000, 2), 20000), kStreamNoErr);
    EXPECT_EQ(medium.bytes.size(), 36872u);
    EXPECT_EQ(LoadLE32(medium.bytes, BlockAt(8, 1, 0) + 4), 2024u);
    EXPECT_EQ(LoadLE32(medium.bytes, BlockAt(8, 1, 1) + 4), 1784u);
    EXPECT_EQ(LoadLE32(medium.bytes, BlockAt(8, 1, 2) + 4), 0u);
    // The parity block's count field is the XOR of the data blocks' counts, so a lost count can be
    // restored like lost data. The empty blocks add 0 to it.
    EXPECT_EQ(LoadLE32(medium.bytes, BlockAt(8, 1, 8) + 4), 2024u ^ 1784u);
}

TEST(ArchiveRedundancyTest, OneDamagedBlockPerGroupIsRepaired) {
    std::vector<uint8_t> data = RandomBytes(40000, 9);
    ArchiveMemoryStream written;
    VRedundancyStream writer(&written, 8);
    ASSERT_EQ(WriteAllAndClose(writer, data, 40000), kStreamNoErr);
    // One hit in every group, each in another part of a block.
    struct Hit {
        size_t group, block, offset;
    };
    // 40000 bytes fill two groups and part of a third. Within a 2048-byte block the tag is at 0,
    // the used count at 4, the data from 8 to 2031 and the digest from 2032. A hit on the parity
    // block costs no data and must not stop the reader.
    const std::vector<std::vector<Hit>> damage = {
        {{0, 3, 100}, {1, 0, 4}, {2, 7, 2040}},  // data area, used count, digest
        {{0, 0, 0}, {1, 8, 500}, {2, 2, 2031}},  // tag, the parity block, last data byte
    };
    for (const auto& hits : damage) {
        ArchiveMemoryStream medium;
        medium.bytes = written.bytes;
        for (const Hit& h : hits) medium.bytes[BlockAt(8, h.group, h.block) + h.offset] ^= 0x5A;
        VRedundancyStream reader(&medium, 8);
        int16_t err;
        EXPECT_TRUE(ReadAll(reader, data.size(), 1000, &err) == data);
        EXPECT_EQ(err, kStreamNoErr);
    }
}

TEST(ArchiveRedundancyTest, TwoDamagedBlocksOrAForeignGroupGive220) {
    std::vector<uint8_t> data = RandomBytes(20000, 4);
    ArchiveMemoryStream written;
    VRedundancyStream writer(&written, 8);
    ASSERT_EQ(WriteAllAndClose(writer, data, 20000), kStreamNoErr);
    // XOR parity can rebuild one missing block per group, so two bad ones are beyond repair, even
    // when one of them is the parity itself. The group's tag lies outside all blocks and has no
    // parity to restore it.
    const std::vector<std::vector<size_t>> damage = {
        {BlockAt(8, 0, 1) + 50, BlockAt(8, 0, 5) + 60},  // two data blocks
        {BlockAt(8, 1, 0) + 9, BlockAt(8, 1, 8) + 9},    // a data block and the parity
        {GroupBytes(8) + 1},                             // the second group's tag
    };
    for (const auto& hits : damage) {
        ArchiveMemoryStream medium;
        medium.bytes = written.bytes;
        for (size_t at : hits) medium.bytes[at] ^= 0x33;
        VRedundancyStream reader(&medium, 8);
        int16_t err;
        ReadAll(reader, data.size(), 1000, &err);
        EXPECT_EQ(err, kStreamErrDamaged);
    }
}

void PutLE(std::vector<uint8_t>& v, uint32_t x, int bytes) {
    for (int i = 0; i < bytes; ++i) v.push_back(uint8_t(x >> (8 * i)));
}

TEST(ArchiveRedundancyTest, OlderBlockLayoutIsReadAndRepaired) {
    // R = 2: two 'SCBK' blocks (16-bit number and count) and an 'SCB2' parity.
    const std::vector<uint8_t> a = RandomBytes(2024, 30), b = RandomBytes(700, 31);
    // Built by hand in the old layout, byte for byte: tag, 16-bit number, 16-bit used count, 2024
    // data bytes and a digest, which again makes 2048 bytes.
    std::vector<uint8_t> group;
    PutLE(group, uint32_t(kRedundancyTag), 4);
    std::vector<uint8_t> parity(2024, 0);
    uint32_t countParity = 0;
    uint16_t number = 1;
    for (const auto* part : {&a, &b}) {
        // The short part is padded with zeros to the full 2024 bytes, because both the digest and
        // the parity cover the whole area.
        std::vector<uint8_t> area(2024, 0);
        std::copy(part->begin(), part->end(), area.begin());
        const uint16_t used = uint16_t(part->size());
        std::vector<uint8_t> block;
        PutLE(block, uint32_t(kOldSecuredBlockTag), 4);
        PutLE(block, number, 2);
        PutLE(block, used, 2);
        block.insert(block.end(), area.begin(), area.end());
        // The digest takes the data area first and then number and count, although both stand
        // before the data in the block.
        std::vector<uint8_t> hashed = area;
        PutLE(hashed, number, 2);
        PutLE(hashed, used, 2);
        uint8_t digest[16];
        VChecksumMD5().Compute(hashed.data(), int32_t(hashed.size()), digest);
        block.insert(block.end(), digest, digest + 16);
        group.insert(group.end(), block.begin(), block.end());
        for (size_t i = 0; i < 2024; ++i) parity[i] ^= area[i];
        countParity ^= used;
        ++number;
    }
    // The parity block has a 32-bit count and no number. Its count is 2024 ^ 700 = 1364, and its
    // digest covers the parity area followed by that count.
    std::vector<uint8_t> hashed = parity;
    PutLE(hashed, countParity, 4);
    uint8_t digest[16];
    VChecksumMD5().Compute(hashed.data(), int32_t(hashed.size()), digest);
    PutLE(group, uint32_t(kSecuredBlockTag), 4);
    PutLE(group, countParity, 4);
    group.insert(group.end(), parity.begin(), parity.end());
    group.insert(group.end(), digest, digest + 16);
    ASSERT_EQ(group.size(), GroupBytes(2));

    std::vector<uint8_t> expected = a;
    expected.insert(expected.end(), b.begin(), b.end());
    // 0 stands for no damage. The other position hits the second data block, which is rebuilt from
    // the parity and the first: its count comes back as 1364 ^ 2024 = 700, and that short count
    // also ends the stream.
    for (size_t hit : {size_t(0), BlockAt(2, 0, 1) + 1000}) {
        ArchiveMemoryStream medium;
        medium.bytes = group;
        if (hit) medium.bytes[hit] ^= 0x77;
        VRedundancyStream reader(&medium, 2);
        int16_t err;
        EXPECT_TRUE(ReadAll(reader, expected.size(), 500, &err) == expected) << hit;
        EXPECT_EQ(err, kStreamNoErr);
    }
}

TEST(ArchiveRedundancyTest, BigEndianWriterAndFactorBounds) {
    std::vector<uint8_t> data = RandomBytes(5000, 8);
    ArchiveMemoryStream medium;
    medium.SetByteOrder(kByteOrderBig, kByteOrderLittle);
    VRedundancyStream filter(&medium, 3);
    ASSERT_EQ(WriteAllAndClose(filter, data, 5000), kStreamNoErr);
    // 5000 bytes fit into one group of three blocks. The hit forces a repair, so parity and
    // digests are tested in this byte order as well as plain reading.
    medium.bytes[BlockAt(3, 0, 1) + 30] ^= 1;
    int16_t err;
    EXPECT_TRUE(ReadAll(filter, data.size(), 5000, &err) == data);
    EXPECT_EQ(err, kStreamNoErr);

    // An impossible factor is refused by either opening, but with different errors: not supported
    // when writing, damaged data when reading.
    VRedundancyStream none(&medium, 0);
    EXPECT_EQ(none.OpenWriting(), kStreamErrNotSupported);
    VRedundancyStream huge(&medium, int32_t(kRedundancyMaxFactor) + 1);
    EXPECT_EQ(huge.OpenReading(), kStreamErrDamaged);
    // Counted just before the failing opening, so the comparison below shows that whatever it had
    // allocated was given back.
    const int32_t live = mac::LivePtrCount();
    {
        mac::ScopedAllocationFailure fail(2);
        EXPECT_EQ(filter.OpenReading(), kStreamErrMemory);
    }
    EXPECT_EQ(mac::LivePtrCount(), live);
}

// ---- interlacing

TEST(ArchiveInterlaceTest, UnitsGoToTheirSlots) {
    // Factor 2 gives groups of 3 * 2 + 1 = 7 units. Each unit is filled with its own number plus
    // one, so one byte of a slot tells which unit landed there.
    std::vector<uint8_t> data(7 * kInterlaceUnitSize);
    for (size_t j = 0; j < 7; ++j) std::memset(data.data() + j * kInterlaceUnitSize, int(j + 1), kInterlaceUnitSize);
    ArchiveMemoryStream medium;
    VInterlacingStream filter(&medium, 2);
    ASSERT_EQ(WriteAllAndClose(filter, data, 3000), kStreamNoErr);
    // A full group, then the closing group with nothing valid.
    ASSERT_EQ(medium.bytes.size(), 2 * (kInterlaceHeaderSize + 7 * kInterlaceUnitSize));
    EXPECT_EQ(LoadLE32(medium.bytes, 0), uint32_t(kInterlaceTag));
    EXPECT_EQ(LoadLE32(medium.bytes, 4), 1u);
    EXPECT_EQ(LoadLE32(medium.bytes, 8), 14336u);
    // Unit j goes to slot 2j mod 7: units 0 to 3 take the even slots, and unit 4 wraps round from
    // 8 to slot 1.
    const uint32_t slots[] = {0, 2, 4, 6, 1, 3, 5};
    for (uint32_t j = 0; j < 7; ++j) {
        EXPECT_EQ(filter.SlotOfUnit(j), slots[j]);
        EXPECT_EQ(medium.bytes[kInterlaceHeaderSize + slots[j] * kInterlaceUnitSize], j + 1) << j;
    }
    const size_t second = kInterlaceHeaderSize + 7 * kInterlaceUnitSize;
    // Group numbers start at 1 and go up by one, and the closing group is written at full size
    // with a valid count of 0.
    EXPECT_EQ(LoadLE32(medium.bytes, second + 4), 2u);
    EXPECT_EQ(LoadLE32(medium.bytes, second + 8), 0u);
    for (size_t piece : {size_t(1), size_t(2047), size_t(14336)}) {
        medium.readPos = 0;
        int16_t err;
        EXPECT_TRUE(ReadAll(filter, data.size(), piece, &err) == data) << piece;
        EXPECT_EQ(err, kStreamNoErr);
    }
}

TEST(ArchiveInterlaceTest, EveryFactorPermutesTheSlotsAndSizesTheGroup) {
    // Two units sharing a slot would overwrite each other. With k units and k slots, finding every
    // slot marked proves that none is shared. No stream is needed, as only the mapping is asked
    // for.
    for (int32_t n = 1; n <= 64; ++n) {
        VInterlacingStream filter(nullptr, n);
        const uint32_t k = filter.GetUnitsPerGroup();
        ASSERT_EQ(k, uint32_t(3 * n + 1));
        std::vector<bool> seen(k);
        for (uint32_t j = 0; j < k; ++j) seen[filter.SlotOfUnit(j)] = true;
        EXPECT_EQ(std::count(seen.begin(), seen.end(), true), int64_t(k)) << n;
    }
    ArchiveMemoryStream medium;
    VInterlacingStream filter(&medium, 16);
    std::vector<uint8_t> data = RandomBytes(100, 1);
    ASSERT_EQ(WriteAllAndClose(filter, data, 100), kStreamNoErr);
    // 100 bytes still cost a whole group: a 12-byte header and 49 units of 2048 bytes. Only the
    // valid count tells the data from the filling.
    EXPECT_EQ(medium.bytes.size(), 100364u);
    EXPECT_EQ(LoadLE32(medium.bytes, 8), 100u);
}

TEST(ArchiveInterlaceTest, ForeignTagsGapsAndImpossibleCountsGive220) {
    std::vector<uint8_t> data = RandomBytes(3 * 7 * kInterlaceUnitSize + 5, 6);
    ArchiveMemoryStream written;
    VInterlacingStream writer(&written, 2);
    ASSERT_EQ(WriteAllAndClose(writer, data, 10000), kStreamNoErr);
    const size_t group = kInterlaceHeaderSize + 7 * kInterlaceUnitSize;
    struct Case {
        const char* what;
        size_t at;
        uint8_t mask;
    };
    // The second group's number 2 becomes 2 ^ 7 = 5, a gap in the sequence. In the third group the
    // mask hits the count's third byte and adds 65536 to 14336, more than a group can hold.
    const Case cases[] = {
        {"tag", group + 2, 0x40},
        {"group number", group + 4, 0x07},
        {"valid count", 2 * group + 10, 0x01},
    };
    for (const Case& c : cases) {
        ArchiveMemoryStream medium;
        medium.bytes = written.bytes;
        medium.bytes[c.at] ^= c.mask;
        VInterlacingStream reader(&medium, 2);
        int16_t err;
        ReadAll(reader, data.size(), 4096, &err);
        EXPECT_EQ(err, kStreamErrDamaged) << c.what;
    }
    ArchiveMemoryStream cut;
    // The medium ends 100 bytes into the second group, behind its header but within its units.
    // Missing bytes are reported as the end of data, not as damage.
    cut.bytes.assign(written.bytes.begin(), written.bytes.begin() + group + 100);
    VInterlacingStream reader(&cut, 2);
    int16_t err;
    ReadAll(reader, data.size(), 4096, &err);
    EXPECT_EQ(err, kStreamErrEndOfData);
}

TEST(ArchiveInterlaceTest, BigEndianWriterAndFactorBounds) {
    std::vector<uint8_t> data = RandomBytes(30000, 12);
    ArchiveMemoryStream medium;
    medium.SetByteOrder(kByteOrderBig, kByteOrderLittle);
    VInterlacingStream filter(&medium, 3);
    ASSERT_EQ(WriteAllAndClose(filter, data, 30000), kStreamNoErr);
    // The medium goes back to little-endian before reading, so the reader has to recognise the
    // writer's order from the bytes themselves.
    medium.SetByteOrder(kByteOrderLittle, kByteOrderLittle);
    int16_t err;
    EXPECT_TRUE(ReadAll(filter, data.size(), 30000, &err) == data);
    EXPECT_EQ(err, kStreamNoErr);

    VInterlacingStream none(&medium, 0);
    EXPECT_EQ(none.OpenWriting(), kStreamErrNotSupported);
    EXPECT_EQ(none.OpenReading(), kStreamErrDamaged);
    VInterlacingStream good(&medium, 2);
    // The same filter is opened in each round, so every failed opening has to undo itself
    // completely before the next one.
    for (int32_t n = 1; n <= 3; ++n) {
        mac::ScopedAllocationFailure fail(n);
        EXPECT_EQ(good.OpenWriting(), kStreamErrMemory) << n;
    }
    EXPECT_EQ(mac::LivePtrCount(), 0);
}

// ---- the whole data stack

TEST(ArchiveFilterStackTest, DamageOnTheMediumIsRepaired) {
    // Data written to the top filter is cut into compression blocks, then secured with parity,
    // then spread over interlacing slots. Reading runs the other way: units return to their
    // places, damaged blocks are repaired, and only then are the compression digests checked.
    // Opening and closing the top filter carries through to the medium.
    std::vector<uint8_t> data = RandomBytes(300000, 21);
    ArchiveMemoryStream medium;
    VInterlacingStream interlace(&medium, 16);
    VRedundancyStream redundancy(&interlace, 8);
    VCompressStream compress(&redundancy, 1);
    ASSERT_EQ(WriteAllAndClose(compress, data, 65536), kStreamNoErr);
    // A run of 1,000 bytes in one unit of each of the first two interlacing
    // groups; each lands in one secured block of its own group.
    const size_t group = size_t(kInterlaceHeaderSize) + 49 * kInterlaceUnitSize;
    // The run covers bytes 500 to 1499 of a 2048-byte unit. The margin on both sides matters
    // because group tags shift secured blocks against the units, so a unit can hold the end of one
    // block and the start of the next.
    for (size_t at : {size_t(kInterlaceHeaderSize + 5 * kInterlaceUnitSize),
                      group + kInterlaceHeaderSize + 20 * kInterlaceUnitSize})
        for (size_t i = 500; i < 1500; ++i) medium.bytes[at + i] ^= 0xA5;
    int16_t err;
    EXPECT_TRUE(ReadAll(compress, data.size(), 12345, &err) == data);
    EXPECT_EQ(err, kStreamNoErr);
}

}  // namespace
