// Randomized test of the data file's opening and record loads over damaged
// bytes (DataFileLoadsFuzz.h), under a memory budget far below what a
// damaged size could ask for: every open and load answers without a fault
// (the sanitizers watch), and a size larger than the segment holds is
// refused as damage before anything is allocated for it.
#include <gtest/gtest.h>

#include <random>

#include "engine/records/RecordImages.h"
#include "platform/toolbox/Memory.h"
#include "tests/fuzz/DataFileLoadsFuzz.h"

namespace data_file_loads_fuzz_test {
namespace {

using namespace data_file_loads_fuzz;

constexpr int64_t kBudget = 64 << 20;

class DataFileLoadsFuzzTest : public ::testing::Test {
protected:
    void SetUp() override {
        made = MakeFile(world);
        ASSERT_FALSE(made.good.empty());
        ASSERT_GE(made.entries.size(), size_t(kRecords));
        mac::SetMemoryBudget(kBudget);
    }
    void TearDown() override { mac::SetMemoryBudget(-1); }

    W world{"loadsfuzz"};
    Made made;
};

// Every entry's size made near the block maximum, its address left or
// moved to a segment the file does not have: each load is refused with the
// error of the damage, not the memory error a block of that size would
// have met under the budget.
TEST_F(DataFileLoadsFuzzTest, ASizeBeyondItsSegmentIsRefusedBeforeABlockIsMade) {
    struct Case {
        const char* what;
        uint32_t segmentBits;
        int16_t error;
    };
    for (const Case& c : {Case{"in its segment", 0, kDamagedRecord}, Case{"in no segment", 5, mac::eofErr}}) {
        SCOPED_TRACE(c.what);
        Bytes file = made.good;
        for (const size_t at : made.entries) {
            mac::StoreLE32(file.data() + at, mac::LoadLE32(file.data() + at) | c.segmentBits);
            mac::StoreLE32(file.data() + at + 4, uint32_t(mac::kMaxBlockSize - 64));
        }
        WriteWholeFile(world.Path(), file);
        ASSERT_EQ(world.Open(), 0);
        for (int32_t r = 0; r < kRecords; ++r) {
            LoadRecordAsCurrent(r, W::kT, false, false, 0, 0, 0);
            EXPECT_EQ(LastLoadError(), c.error) << r;
            UnloadCurrentRecord(W::kT);
        }
        LetGo(world);
    }
}

TEST_F(DataFileLoadsFuzzTest, DamagedFilesOpenAndLoadOrAreRefused) {
    std::mt19937 random(6204);
    int opened = 0;
    // The good file once, so that what making it kept is let go of before
    // the blocks are counted.
    ASSERT_TRUE(OpenAndLoad(world, made.good));
    for (int round = 0; round < 300; ++round) {
        Bytes input(5 * (1 + random() % 8));
        for (uint8_t& b : input) b = uint8_t(random());
        // Sizes, counts and addresses that lead somewhere: small values and
        // all ones.
        for (size_t i = 4; i < input.size(); i += 5) {
            const uint32_t pick = random() % 4;
            if (pick == 0) input[i] = uint8_t(random() % 4);
            if (pick == 1) input[i] = 0xFF;
        }
        const int32_t handles = mac::LiveHandleCount(), pointers = mac::LivePtrCount();
        if (OpenAndLoad(world, Damaged(made, input.data(), input.size()))) ++opened;
        // Whatever was opened is let go of whole, refused or not.
        EXPECT_EQ(mac::LiveHandleCount(), handles) << round;
        EXPECT_EQ(mac::LivePtrCount(), pointers) << round;
    }
    EXPECT_GT(opened, 0);
}

}  // namespace
}  // namespace data_file_loads_fuzz_test
