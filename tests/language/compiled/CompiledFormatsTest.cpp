// The layout readers on damaged bytes: every read stays inside its block and
// refuses what does not fit, whatever the bytes say.
#include <gtest/gtest.h>

#include <cstring>

#include "language/compiled/CompiledFormats.h"
#include "language/compiled/CompiledSegments.h"
#include "tests/language/compiled/CompiledFixture.h"
#include "tests/support/RandomData.h"

namespace {

using namespace compiled;
using namespace compiled_test;

TEST(CompiledFormats, RandomBytesNeverReadOutsideTheirBlock) {
    for (uint32_t seed = 1; seed <= 300; ++seed) {
        const size_t size = seed % 97;
        Bytes bytes = test_support::RandomBytes(size, seed);
        if (const auto h = ReadCodeHeader(bytes)) {
            EXPECT_EQ(h->routineCount, kRoutineCount);
            EXPECT_LE(h->AreaSize(), kMaxAreaSize);
        }
        VariableTableFits(bytes, seed % 5, -100, 100, 0, 10);
        const Bytes before = bytes;
        if (!ApplyFixups(bytes, seed)) {
            EXPECT_EQ(bytes, before);
        }
        if (const auto d = LocateParameterDescriptor(bytes)) {
            EXPECT_LE(uint64_t(d->specsOffset) + 2ull * d->declaredCount, bytes.size());
        }
    }
}

TEST(CompiledFormats, TheParameterDescriptorLiesInsideTheSegment) {
    // Code part: 4 bytes of code, then the descriptor (D = 2), then the
    // signed word that points back at it.
    Bytes code = {0x90, 0x90, 0x90, 0x90, 2, 0, 0x09, 0x00, 0x01, 0x00, 0x18, 0x0A, 0x02, 0x00, 0, 0};
    const int16_t back = -12;
    std::memcpy(code.data() + 14, &back, 2);
    const Bytes segment = Segment(code, {0});
    const auto d = LocateParameterDescriptor(segment);
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->declaredCount, 2);
    EXPECT_EQ(d->resultType, 9);
    EXPECT_EQ(d->restType, 1);
    EXPECT_EQ(d->SpecAt(segment, 0), 0x0A18);
    EXPECT_EQ(d->SpecAt(segment, 1), 2);
    // A word pointing before the segment, or a count running past it.
    Bytes early = code;
    const int16_t tooFar = -100;
    std::memcpy(early.data() + 14, &tooFar, 2);
    EXPECT_FALSE(LocateParameterDescriptor(Segment(early, {0})).has_value());
    Bytes many = code;
    many[4] = 200;
    EXPECT_FALSE(LocateParameterDescriptor(Segment(many, {0})).has_value());
}

TEST(CompiledFormats, HeaderCountsAreCheckedInSixtyFourBits) {
    HeaderFields huge;
    huge.globalSize = 0xFFFFFFF0u;  // would wrap in 32 bits with the jump table
    EXPECT_FALSE(ReadCodeHeader(Header(huge)).has_value());
    HeaderFields offset;
    offset.headerOffset = 0xFFFFFFF0u;
    EXPECT_FALSE(ReadCodeHeader(Header(offset)).has_value());
    HeaderFields block;
    block.processBlockOffset = 0xFFFFFFF0u;
    EXPECT_FALSE(ReadCodeHeader(Header(block)).has_value());
    EXPECT_TRUE(ReadCodeHeader(Header(HeaderFields{})).has_value());
    EXPECT_FALSE(ReadCodeHeader(std::span<const uint8_t>(Header(HeaderFields{})).first(63)).has_value());
}

}  // namespace
