// Record bit tables word by word against a plain bit-by-bit reading: the
// members listed from any start, in runs of any length, over sparse sets
// whose empty words the walk passes in groups, and tables of odd sizes.
#include "engine/selection/BitTables.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace bit_tables_test {

std::vector<uint32_t> PlainMembers(const std::vector<uint8_t>& bytes, int32_t from, int32_t bits) {
    std::vector<uint32_t> out;
    for (int32_t i = from; i < bits; ++i)
        if ((bytes[size_t(i >> 3)] >> (i & 7)) & 1) out.push_back(uint32_t(i));
    return out;
}

TEST(BitTables, MembersAreListedAsABitByBitReadingListsThem) {
    struct Case {
        int32_t bits;
        std::vector<int32_t> members;
    };
    const std::vector<Case> cases = {
        {1000003, {999999}},                          // one record near the end of a million
        {1000003, {0, 63, 64, 255, 256, 319, 320}},   // word edges and group edges
        {100000, {5, 70000}},                         // a long empty stretch between two
        {4096, {}},                                   // none
        {700, {1, 2, 3, 640, 641, 699}},              // the last partial word
        {321, {320}},                                 // the last bit of an odd table
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes(size_t((c.bits + 7) / 8) + 8, 0);
        for (const int32_t m : c.members) bytes[size_t(m >> 3)] |= uint8_t(1u << (m & 7));
        for (const int32_t from : {0, 1, 64, 300, c.bits / 2}) {
            const std::vector<uint32_t> want = PlainMembers(bytes, from, c.bits);
            std::vector<uint32_t> got(want.size() + 1, 0xFFFFFFFFu);
            EXPECT_EQ(bittable::ListMembers(bytes.data(), from, c.bits, got.data(), int32_t(got.size()), nullptr),
                      int32_t(want.size()))
                << c.bits << " from " << from;
            got.resize(want.size());
            EXPECT_EQ(got, want) << c.bits << " from " << from;
            // In runs of one, each call going on where the last stopped.
            std::vector<uint32_t> runs;
            int32_t next = from;
            for (uint32_t one = 0; bittable::ListMembers(bytes.data(), next, c.bits, &one, 1, &next) == 1;)
                runs.push_back(one);
            EXPECT_EQ(runs, want) << c.bits << " from " << from;
        }
    }
}

}  // namespace bit_tables_test
