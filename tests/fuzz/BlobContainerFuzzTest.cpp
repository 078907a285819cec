// Randomized test of expanding compressed BLOBs: valid containers of both
// codecs damaged at random, some with their checksums made to match again
// so that the codecs themselves meet the damage, and random bytes behind
// the container's tag. The expander must answer 0 with exactly the size
// its header gives, or an error with the bytes as they were. Built with
// Q7_LIBFUZZER the same check is a libFuzzer target.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "language/commands/support/BlobContainer.h"
#include "language/commands/support/BlockChecksum.h"
#include "platform/toolbox/ByteOrder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Far below the default, so a damaged size cannot ask for much memory.
constexpr int64_t kContainerSizeLimit = 1 << 22;

void CheckContainer(const uint8_t* data, size_t size) {
    Bytes bytes(data, data + size);
    const Bytes before = bytes;
    BlobContainerHeader header;
    const bool hasHeader = ReadBlobContainerHeader(bytes, header);
    const int16_t result = ExpandBlobBytes(bytes, kContainerSizeLimit);
    if (result == 0) {
        if (!hasHeader || bytes.size() != header.uncompressedSize) __builtin_trap();
    } else if (bytes != before) {
        __builtin_trap();
    }
}

// The checksums of every compressed block recomputed over its bytes.
void FixContainerChecksums(Bytes& c) {
    for (size_t at = kBlobContainerHeaderSize; at + kBlobBlockHeaderSize <= c.size();) {
        const uint32_t stored = mac::LoadBE32(c.data() + at);
        if (at + kBlobBlockHeaderSize + stored > c.size()) return;
        const uint8_t* bytes = c.data() + at + kBlobBlockHeaderSize;
        if (mac::LoadBE32(c.data() + at + 12) == 1)
            mac::StoreBE32(c.data() + at + 8, BlockChecksum(0, bytes, int32_t(stored)));
        at += kBlobBlockHeaderSize + stored;
    }
}

Bytes ContainerSample(std::mt19937& random, size_t n) {
    Bytes v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = (i > 8 && random() % 3 != 0) ? v[i - 1 - random() % 8] : uint8_t('a' + random() % 20);
    return v;
}

}  // namespace

#ifdef Q7_LIBFUZZER
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CheckContainer(data, size);
    return 0;
}
#endif

TEST(BlobContainerFuzzTest, DamagedAndRandomContainers) {
    std::mt19937 random(535);
    std::vector<Bytes> seeds;
    for (const BlobCodec codec : {BlobCodec::kCompact, BlobCodec::kFast})
        for (const size_t n : {size_t(40), size_t(3000), size_t(33000)}) {
            Bytes packed = ContainerSample(random, n);
            if (CompressBlobBytes(packed, codec) == 0) seeds.push_back(packed);
        }
    ASSERT_EQ(seeds.size(), 6u);
    for (int round = 0; round < 4000; ++round) {
        Bytes input;
        if (round % 5 == 0) {
            input = {'D', 'a', 'R', 'u', 'L', 'Z', random() % 2 ? uint8_t('S') : uint8_t('3'),
                     random() % 2 ? uint8_t('S') : uint8_t('a')};
            const uint32_t total = random() % 70000;
            input.resize(12);
            mac::StoreBE32(input.data() + 8, total);
            const size_t n = random() % 200;
            for (size_t i = 0; i < n; ++i) input.push_back(uint8_t(random()));
        } else {
            input = seeds[random() % seeds.size()];
            const int flips = 1 + int(random() % 4);
            for (int i = 0; i < flips; ++i) input[random() % input.size()] = uint8_t(random());
            if (random() % 4 == 0) input.resize(random() % input.size());
            if (random() % 2 == 0) FixContainerChecksums(input);
        }
        CheckContainer(input.data(), input.size());
    }
}
