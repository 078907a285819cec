// PackBits rows: literal and repeated runs unpacked, and runs that would
// read or write past their bounds stopped there.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "platform/toolbox/PackBits.h"

namespace {

TEST(PackBits, RunsUnpackAndAdvanceBothPositions) {
    const uint8_t packed[] = {2, 'a', 'b', 'c', 0xFE, 'x', 0x80, 0, 'z'};
    uint8_t out[16] = {};
    const uint8_t* s = packed;
    uint8_t* d = out;
    ASSERT_TRUE(mac::UnpackBitsRow(&s, packed + sizeof packed, &d, out + sizeof out, int32_t(sizeof packed)));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), size_t(d - out)), "abcxxxz");
    EXPECT_EQ(s, packed + sizeof packed);
}

TEST(PackBits, NothingIsReadOrWrittenPastTheBounds) {
    struct Case {
        const char* what;
        std::vector<uint8_t> packed;
        int32_t length;
        size_t room;
    };
    const Case cases[] = {
        {"a literal longer than the destination", {5, 1, 2, 3, 4, 5, 6}, 7, 4},
        {"a repeat longer than the destination", {0x81, 9}, 2, 100},
        {"a literal past the packed length", {5, 1, 2}, 3, 16},
        {"a packed length past the source", {0, 1}, 40, 16},
        {"a negative packed length", {0, 1}, -1, 16},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> out(c.room + 8, 0xEE);
        const uint8_t* s = c.packed.data();
        uint8_t* d = out.data();
        EXPECT_FALSE(mac::UnpackBitsRow(&s, c.packed.data() + c.packed.size(), &d, out.data() + c.room, c.length))
            << c.what;
        EXPECT_LE(d, out.data() + c.room) << c.what;
        for (size_t i = c.room; i < out.size(); ++i) EXPECT_EQ(out[i], 0xEE) << c.what;
    }
}

}  // namespace

// Packed rows unpack to the same bytes and stay within the bound, for rows
// of runs, of no runs, of runs cut at 128 and of two-byte pairs.
TEST(PackBits, PackedRowsUnpackToTheSameBytes) {
    std::vector<std::vector<uint8_t>> rows = {{}, {7}, {1, 2}, {5, 5, 5}, {1, 2, 2, 3, 3, 3, 4}};
    std::vector<uint8_t> ramp(300);
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = uint8_t(i * 7);
    rows.push_back(ramp);
    rows.push_back(std::vector<uint8_t>(1000, 9));
    std::vector<uint8_t> pairs(257);
    for (size_t i = 0; i < pairs.size(); ++i) pairs[i] = uint8_t(i / 2);
    rows.push_back(pairs);
    // Runs of four and five: more runs begin in a 64-byte stretch than the
    // search for runs takes at once.
    for (const size_t length : {size_t(4), size_t(5)}) {
        std::vector<uint8_t> runs(600);
        for (size_t i = 0; i < runs.size(); ++i) runs[i] = uint8_t(i / length);
        rows.push_back(runs);
    }
    // Random rows of every density of runs, around the sixteen-byte steps
    // of the search for runs.
    std::mt19937 random(90);
    for (int i = 0; i < 200; ++i) {
        std::vector<uint8_t> row(random() % 300);
        const uint32_t alphabet = 1 + random() % 4 * 60;
        for (uint8_t& b : row) b = uint8_t(random() % alphabet);
        rows.push_back(row);
    }
    for (const auto& row : rows) {
        std::vector<uint8_t> packed;
        mac::PackBitsRow(row, &packed);
        EXPECT_LE(packed.size(), row.size() + (row.size() + 127) / 128);
        std::vector<uint8_t> back(row.size());
        const uint8_t* s = packed.data();
        uint8_t* d = back.data();
        EXPECT_TRUE(mac::UnpackBitsRow(&s, packed.data() + packed.size(), &d, back.data() + back.size(),
                                       int32_t(packed.size())));
        EXPECT_EQ(d, back.data() + back.size());
        EXPECT_EQ(back, row);
    }
    std::vector<uint8_t> packed;
    mac::PackBitsRow(std::vector<uint8_t>(1000, 9), &packed);
    EXPECT_EQ(packed.size(), 16u);  // eight repeats of at most 128 bytes
}
