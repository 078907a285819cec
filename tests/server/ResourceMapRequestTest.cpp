// A client's resource map request over a real server on 127.0.0.1, at the
// edge of the reply block: a map that fits the 10,240-byte block with its
// 4-byte prefix goes whole behind a prefix of 0; one byte more and the
// block is full, the prefix counts what follows it in raw pieces. A map
// grows by 6 bytes an entry, so the edge is met at 10,232 and 10,238. The
// file named by its reference serves the reads by id, by index and the
// unused id.
#include <gtest/gtest.h>

#include <vector>

#include "engine/resources/PseudoResFile.h"
#include "engine/resources/PseudoResManager.h"
#include "platform/toolbox/FourCharCode.h"
#include "platform/toolbox/Memory.h"
#include "tests/server/ServerDriver.h"
#include "tests/support/ClientRequests.h"
#include "tests/support/ClientRecordRequests.h"
#include "tests/support/ClientStructureRequests.h"

namespace {

using namespace test_client;
using spine_test::ServerDriver;

constexpr uint32_t kFillerType = mac::FourCharCode("MAPF");
constexpr size_t kBlock = 10240;

int32_t MapSize(CPseudoResFile* file) {
    const Handle map = file->SerializeMap();
    if (map == 0) return -1;
    const int32_t size = mac::GetHandleSize(map);
    mac::DisposeHandle(map);
    return size;
}

// Adds resources of the filler type until the map is size bytes; false when
// it cannot be met.
bool GrowMapTo(CPseudoResFile* file, int32_t size, int16_t* nextId) {
    const uint8_t byte = 7;
    for (int32_t now = MapSize(file); now >= 0 && now < size; now = MapSize(file))
        if (!file->AddResourceData(&byte, 1, kFillerType, (*nextId)++, 0)) return false;
    return MapSize(file) == size;
}

TEST(ResourceMapRequestTest, AMapThatFitsTheBlockGoesWholeAndALargerOneGoesOnInRawPieces) {
    ServerDriver driver;
    driver.Run([&](uint16_t port) {
        LoggedInClient c(port);
        ASSERT_TRUE(c.ok) << c.loginStatus;
        uint32_t reference = 0;
        int16_t nextId = 128;
        bool grown = false;
        driver.OnServer([&] {
            CPseudoResFile* file = StructureFile();
            reference = PseudoFileIdentity(file);
            grown = GrowMapTo(file, int32_t(kBlock) - 8, &nextId);
        });
        ASSERT_NE(reference, 0u);
        ASSERT_TRUE(grown);
        const auto whole = GetResourceMap(c, reference);
        ASSERT_TRUE(whole);
        EXPECT_EQ(whole->status, 0);
        EXPECT_EQ(whole->replyBytes, kBlock - 4);
        EXPECT_EQ(whole->prefix, 0u);
        EXPECT_TRUE(whole->rawPieces.empty());
        EXPECT_EQ(whole->map.size(), kBlock - 8);

        driver.OnServer([&] { grown = GrowMapTo(StructureFile(), int32_t(kBlock) - 2, &nextId); });
        ASSERT_TRUE(grown);
        const auto split = GetResourceMap(c, reference);
        ASSERT_TRUE(split);
        EXPECT_EQ(split->status, 0);
        EXPECT_EQ(split->replyBytes, kBlock);
        EXPECT_EQ(split->prefix, 2u);
        EXPECT_EQ(split->rawPieces, std::vector<size_t>{2});
        ASSERT_EQ(split->map.size(), kBlock - 2);
        // The map is the file's, byte for byte: its type count first.
        std::vector<uint8_t> expected;
        driver.OnServer([&] {
            const Handle map = StructureFile()->SerializeMap();
            expected.assign(mac::HandleData(map), mac::HandleData(map) + mac::GetHandleSize(map));
            mac::DisposeHandle(map);
        });
        EXPECT_EQ(split->map, expected);
        // The file named by its reference serves the reads by id and by index.
        const auto one = c.Request(kGetResourceCode, ResourceRecord(reference, kFillerType, 128));
        ASSERT_TRUE(one);
        EXPECT_EQ(one->status, 0);
        ASSERT_EQ(one->data.size(), 5u);
        EXPECT_EQ(one->data[0], 7);
        const auto listed = c.Request(kAllResourcesOfTypeCode, AllResourcesData(reference, kFillerType, 2, true, false));
        ASSERT_TRUE(listed);
        const auto entries = ReadAllResources(*listed, 2, true, false);
        ASSERT_TRUE(entries);
        EXPECT_EQ((*entries)[0].bytes, std::vector<uint8_t>{7});
        EXPECT_EQ((*entries)[1].bytes, std::vector<uint8_t>{7});
        const auto unused = c.Request(kUniqueIdCode, UniqueIdData(reference, kFillerType));
        ASSERT_TRUE(unused);
        const int16_t id = ReadWordAnswer(*unused).value_or(0);
        EXPECT_TRUE(id < 128 || id >= nextId) << id;
        // A reference the server never gave: no map.
        const auto unknown = GetResourceMap(c, reference + 1);
        ASSERT_TRUE(unknown);
        EXPECT_EQ(unknown->status, -1);
    });
}

}  // namespace
