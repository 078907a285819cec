// Randomized test of opening damaged data files: a data file of two
// segments with a link identifier and a preferences block, its bytes
// mutated where the header, the segment table, the table of tables, the
// preferences block and the second segment's head lie, then opened. Every
// open must answer 0 or an error without a fault (the sanitizers watch), and
// a refused file must leave nothing open.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "database/datafile/DataFileHeader.h"
#include "database/datafile/DataFileLink.h"
#include "database/datafile/DataSegments.h"
#include "database/datafile/OpenDataFile.h"
#include "engine/core/DataSegmentIO.h"
#include "engine/datafile/DataFileSpace.h"
#include "platform/toolbox/ByteOrder.h"
#include "tests/support/DataFileWorld.h"
#include "tests/support/TempFolder.h"
#include "xml/XmlDataPrefs.h"

using Bytes = std::vector<uint8_t>;

namespace {

// Spots worth hitting: the header, the segment table, the table of tables,
// the bitmap list and page, and the preferences block.
size_t PickSpot(std::mt19937& rng, const Bytes& file, uint32_t prefsAt) {
    static const size_t kSpots[] = {0, 4, 6, 8, 12, 16, 20, 22, 24, 28, 640, 17024, 17536, 17536 + 300, 17920, 17926};
    const size_t which = rng() % (std::size(kSpots) + 2);
    if (which < std::size(kSpots)) return kSpots[which] + rng() % 8;
    if (which == std::size(kSpots) && prefsAt + 64 < file.size()) return prefsAt + rng() % 64;
    return rng() % file.size();
}

}  // namespace

TEST(DataFileFuzzTest, DamagedDataFilesOpenOrAreRefused) {
    test_support::DataFileWorld world("datafuzz");
    ASSERT_TRUE(world.Ok());
    xml::InstallDataPrefsDocuments();
    uint8_t id[] =
        "\x08"
        "Clinic-7";
    ASSERT_EQ(datafile::SetStructureLinkId(id), 0);
    const std::string path = world.Path("Base.Q7D");
    ASSERT_EQ(world.Create(path), 0);
    ASSERT_EQ(::AddDataSegment(), 0);
    world.Close();
    const Bytes good = ReadWholeBytes(path);
    const Bytes second = ReadWholeBytes(world.Path("Base.Q7S"));
    const uint32_t prefsAt = mac::LoadLE32(good.data() + datafile::kHeaderPrefsAddress);
    std::mt19937 rng(20261216);
    int opened = 0;
    for (int round = 0; round < 400; ++round) {
        Bytes file = good;
        Bytes other = second;
        const int changes = 1 + int(rng() % 4);
        for (int c = 0; c < changes; ++c) {
            const bool inSecond = rng() % 6 == 0;
            Bytes& target = inSecond ? other : file;
            const size_t at = inSecond ? rng() % 600 : PickSpot(rng, file, prefsAt);
            if (at >= target.size()) continue;
            // Small values and all-ones make counts and addresses that lead
            // somewhere.
            const uint32_t pick = rng() % 4;
            target[at] = pick == 0 ? uint8_t(rng() % 4) : pick == 1 ? uint8_t(0xFF) : uint8_t(rng());
        }
        if (rng() % 10 == 0) file.resize(rng() % file.size());
        ASSERT_TRUE(WriteWholeFile(path, file));
        ASSERT_TRUE(WriteWholeFile(world.Path("Base.Q7S"), other));
        const int16_t err = world.Open(path);
        if (err == 0) {
            ++opened;
        } else {
            EXPECT_TRUE(TheDataFile().segments.empty()) << round;
        }
        world.Close();
    }
    // Most single changes leave a file that still opens.
    EXPECT_GT(opened, 0);
}
