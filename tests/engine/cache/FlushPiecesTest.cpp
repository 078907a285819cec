// The flush's pieces in the order they go in place: by segment and
// position, and of two pieces at one place the one added later last.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "engine/cache/CacheFlush.h"

namespace {

TEST(FlushPieces, SortByPlaceKeepingTheOrderOfPiecesAtOnePlace) {
    std::mt19937 seeded(5);
    for (int32_t round = 0; round < 50; ++round) {
        FlushPieces pieces;
        struct Added {
            int32_t segment;
            int64_t position;
            int32_t order;
        };
        std::vector<Added> added;
        // Sorted already in some rounds (nothing to move), with repeated places in all.
        const int32_t count = int32_t(seeded() % 300);
        for (int32_t i = 0; i < count; ++i) {
            const int32_t segment = round % 3 == 0 ? 1 : 1 + int32_t(seeded() % 3);
            const int64_t position = round % 3 == 0 ? int64_t(i / 2) * 64 : int64_t(seeded() % 40) * 64;
            const uint8_t bytes[2] = {uint8_t(i), uint8_t(i >> 8)};
            pieces.AddAt(segment, position, bytes);
            added.push_back({segment, position, i});
        }
        std::stable_sort(added.begin(), added.end(), [](const Added& a, const Added& b) {
            return a.segment != b.segment ? a.segment < b.segment : a.position < b.position;
        });
        pieces.Sort();
        ASSERT_EQ(pieces.Pieces().size(), added.size());
        for (size_t i = 0; i < added.size(); ++i) {
            const FlushPiece& p = pieces.Pieces()[i];
            EXPECT_EQ(p.segment, added[i].segment) << round << " " << i;
            EXPECT_EQ(p.position, added[i].position) << round << " " << i;
            EXPECT_EQ(p.bytes[0] | (p.bytes[1] << 8), added[i].order) << round << " " << i;
        }
    }
}

}  // namespace
