// The archive's compression filter over the engine's real block codecs, as
// installed at start-up: both methods shrink and restore blocks,
// incompressible blocks are stored, and damage is found.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/toolbox/streams/archive/ArchiveTestStreams.h"
#include "toolbox/streams/archive/BlockCodecHooks.h"
#include "toolbox/streams/archive/BlockCodecInstaller.h"
#include "toolbox/streams/archive/VCompressStream.h"

namespace {

struct BlockInfo {
    uint32_t method, stored, plain;
};

// Walks the written bytes block by block. Each header gives the stored length, which leads to the
// next header, so the payload is never decoded.
std::vector<BlockInfo> Blocks(const std::vector<uint8_t>& b) {
    std::vector<BlockInfo> out;
    for (size_t at = 0; at + kCompressHeaderSize <= b.size();) {
        BlockInfo i{LoadLE32(b, at + 4), LoadLE32(b, at + 8), LoadLE32(b, at + 12)};
        out.push_back(i);
        at += kCompressHeaderSize + i.stored;
    }
    return out;
}

class ArchiveCodecTest : public ::testing::TestWithParam<int32_t> {
protected:
    void SetUp() override { InstallBlockCodecs(); }
    // The codec table is shared by the whole program, so it is removed again to keep one test from
    // affecting the next.
    void TearDown() override { SetBlockCodecTable(nullptr); }
};

TEST_P(ArchiveCodecTest, CompressibleBlocksShrinkAndComeBack) {
    const int32_t method = GetParam();
    std::vector<uint8_t> data = PatternBytes(70000);
    ArchiveMemoryStream medium;
    VCompressStream filter(&medium, method);
    ASSERT_EQ(WriteAllAndClose(filter, data, 10000), kStreamNoErr);
    std::vector<BlockInfo> blocks = Blocks(medium.bytes);
    ASSERT_EQ(blocks.size(), 3u);
    // The filter cuts its input into blocks of 32768 whatever the size of the writes: 70000 = 2 *
    // 32768 + 4464.
    const uint32_t lengths[] = {32768, 32768, 4464};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(blocks[i].method, uint32_t(method));
        EXPECT_EQ(blocks[i].plain, lengths[i]);
        EXPECT_LT(blocks[i].stored, blocks[i].plain);
    }
    // Single bytes make reads stop and resume inside blocks, while one read of 70000 spans all
    // three. The medium must be rewound before each pass.
    for (size_t piece : {size_t(1), size_t(70000)}) {
        medium.readPos = 0;
        int16_t err;
        EXPECT_TRUE(ReadAll(filter, data.size(), piece, &err) == data);
        EXPECT_EQ(err, kStreamNoErr);
    }
}

TEST_P(ArchiveCodecTest, RandomBytesAreStored) {
    std::vector<uint8_t> data = RandomBytes(40000, 17);
    ArchiveMemoryStream medium;
    VCompressStream filter(&medium, GetParam());
    ASSERT_EQ(WriteAllAndClose(filter, data, 40000), kStreamNoErr);
    // Equal lengths mark a block that was stored as it is, since compressing would not have made
    // it smaller.
    for (const BlockInfo& b : Blocks(medium.bytes)) EXPECT_EQ(b.stored, b.plain);
    EXPECT_EQ(std::memcmp(medium.bytes.data() + 16, medium.bytes.data() + 32, 16), 0);
    int16_t err;
    EXPECT_TRUE(ReadAll(filter, data.size(), 4096, &err) == data);
    EXPECT_EQ(err, kStreamNoErr);
}

TEST_P(ArchiveCodecTest, AFlippedPayloadByteGives220) {
    std::vector<uint8_t> data = PatternBytes(40000);
    ArchiveMemoryStream written;
    VCompressStream writer(&written, GetParam());
    ASSERT_EQ(WriteAllAndClose(writer, data, 40000), kStreamNoErr);
    // Limits the damage to the first block: its first, middle and last payload bytes are flipped
    // in turn, each time in a fresh copy.
    const uint32_t firstStored = Blocks(written.bytes)[0].stored;
    for (size_t at :
         {kCompressHeaderSize, kCompressHeaderSize + firstStored / 2, kCompressHeaderSize + firstStored - 1}) {
        ArchiveMemoryStream medium;
        medium.bytes = written.bytes;
        medium.bytes[at] ^= 0x01;
        VCompressStream reader(&medium, 0);
        int16_t err;
        // The returned data does not matter here; the error does.
        ReadAll(reader, data.size(), 40000, &err);
        EXPECT_EQ(err, kStreamErrDamaged) << at;
    }
}

// Runs every test of the suite twice, once for method 0 and once for method 1.
INSTANTIATE_TEST_SUITE_P(CompactAndFast, ArchiveCodecTest, ::testing::Values(0, 1));

TEST(ArchiveCodecHooksTest, TheInstalledTableFollowsTheMethod) {
    InstallBlockCodecs();
    std::vector<uint8_t> data = PatternBytes(32768);
    // The packed buffer is twice the block size, so lack of room cannot be the reason for a result
    // of 0.
    std::vector<uint8_t> packed(65536), back(32768);
    for (int32_t method : {0, 1, 2}) {
        // The result is the packed length, which must be passed to the expander. A result of 0
        // means that the block was not compressed.
        int32_t n = EngineCompressBlock(method, data.data(), int32_t(data.size()), packed.data(), 65536);
        ASSERT_GT(n, 0);
        ASSERT_LT(n, 32768);
        EXPECT_EQ(EngineExpandBlock(method, packed.data(), n, back.data(), 32768), 32768);
        EXPECT_TRUE(back == data);
    }
    // A destination too small for the fast codec's worst case: stored.
    EXPECT_EQ(EngineCompressBlock(1, data.data(), 1000, packed.data(), 1000), 0);
    SetBlockCodecTable(nullptr);
    // With no table installed both calls answer 0, even though this destination is large enough.
    EXPECT_EQ(EngineCompressBlock(1, data.data(), 1000, packed.data(), 65536), 0);
    EXPECT_EQ(EngineExpandBlock(1, packed.data(), 10, back.data(), 1000), 0);
}

}  // namespace
