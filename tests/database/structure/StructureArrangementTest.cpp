// The automatic arrangement of the table boxes on a structure file on disk:
// boxes that stood on one another stand apart, the related tables side by
// side, the top-left edge at 50, each box of its own size; a file that is
// not open or holds no tables; the overlap of a line with a box.
#include "database/structure/StructureArrangement.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "database/structure/StructureSettings.h"
#include "database/structure/StructureStart.h"
#include "database/structure/TableDefinitions.h"
#include "platform/toolbox/Resources.h"
#include "tests/support/StructureFiles.h"

namespace {

using namespace structure;

struct Box {
    int16_t top, left, bottom, right;
};

class StructureArrangement : public ::testing::Test {
protected:
    void SetUp() override {
        InitPseudoResManager();
        StartDatabaseStructure();
        fFile.Create();
        ASSERT_TRUE(CreateStructureResources(fFile.Ref()));
        PseudoUseResFile(fFile.Ref());
    }
    void TearDown() override {
        ResetDatabaseStructure();
        fFile.Close();
        ShutdownPseudoResManager();
    }
    int16_t Table(const std::string& name, int16_t fields) {
        uint8_t pascal[32];
        pascal[0] = uint8_t(name.size());
        std::memcpy(pascal + 1, name.data(), name.size());
        int16_t table = 0;
        EXPECT_EQ(CreateTableDefinition(fFile.Ref(), pascal, false, true, 10, 20, &table), 0);
        for (int16_t f = 0; f < fields; ++f) {
            int16_t field = 0;
            EXPECT_EQ(AddFieldDefinition(fFile.Ref(), pascal, table, 0, uint8_t(FieldType::longInteger), 0, 0, &field), 0);
        }
        return table;
    }
    Box BoxOf(int16_t table) const {
        const std::vector<uint8_t> list = fFile.Resource(kTableListType, 0);
        int16_t id = 0;
        std::memcpy(&id, list.data() + TableListEntryOffset(table), 2);
        const std::vector<uint8_t> defs = fFile.Resource(kDefinitionsType, id);
        Box b{};
        std::memcpy(&b, defs.data() + 14, sizeof b);
        return b;
    }
    test_support::StructureFile fFile{"arrange"};
};

bool Overlap(const Box& a, const Box& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

TEST_F(StructureArrangement, BoxesStandApartAndRelatedTablesSideBySide) {
    const int16_t patients = Table("Patients", 3);
    const int16_t visits = Table("Visits", 4);
    const int16_t drugs = Table("Drugs", 2);
    const int16_t rooms = Table("Rooms", 1);
    ASSERT_EQ(SetFieldRelation(fFile.Ref(), visits, 2, patients, 1), 0);
    ASSERT_EQ(SetFieldRelation(fFile.Ref(), visits, 3, rooms, 1), 0);
    std::vector<Box> before;
    for (int16_t t = 1; t <= 4; ++t) before.push_back(BoxOf(t));
    EXPECT_TRUE(Overlap(before[0], before[1]));  // made on top of one another

    ASSERT_EQ(ArrangeStructure(fFile.Ref()), 0);
    fFile.Reopen();
    std::vector<Box> after;
    for (int16_t t = 1; t <= 4; ++t) after.push_back(BoxOf(t));
    int16_t top = INT16_MAX, left = INT16_MAX;
    for (size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i].bottom - after[i].top, before[i].bottom - before[i].top) << i;
        EXPECT_EQ(after[i].right - after[i].left, before[i].right - before[i].left) << i;
        top = std::min(top, after[i].top);
        left = std::min(left, after[i].left);
        for (size_t j = i + 1; j < after.size(); ++j) EXPECT_FALSE(Overlap(after[i], after[j])) << i << " " << j;
    }
    EXPECT_EQ(top, 50);
    EXPECT_EQ(left, 50);
    // A related table stands beside the table it relates to, clear of it by
    // the clearance and not much more.
    for (const int16_t one : {patients, rooms}) {
        const Box& a = after[size_t(visits - 1)];
        const Box& b = after[size_t(one - 1)];
        const int32_t gapX = std::max(b.left - a.right, a.left - b.right);
        const int32_t gapY = std::max(b.top - a.bottom, a.top - b.bottom);
        EXPECT_LE(std::max(gapX, gapY), 80) << one;
        EXPECT_GT(std::max(gapX, gapY), 0) << one;
    }
    (void)drugs;
}

TEST_F(StructureArrangement, AFileNotOpenOrWithoutTablesChangesNothing) {
    EXPECT_EQ(ArrangeStructure(int16_t(fFile.Ref() + 40)), mac::resFNotFound);
    const std::vector<uint8_t> bytes = fFile.DiskBytes();
    EXPECT_EQ(ArrangeStructure(fFile.Ref()), 0);
    EXPECT_EQ(fFile.DiskBytes(), bytes);
}

TEST(StructureArrangementLines, TheOverlapOfALineWithABoxCountsItsEdges) {
    const int16_t box[4] = {10, 20, 50, 100};  // top, left, bottom, right
    struct Case {
        int32_t x1, x2, y1, y2, length;
    } cases[] = {
        {0, 200, 30, 30, 80},   // across
        {50, 60, 30, 30, 10},   // inside
        {0, 20, 30, 30, 0},     // touching the left edge only
        {0, 200, 10, 10, 80},   // along the top edge
        {0, 200, 51, 51, 0},    // below
        {60, 60, 0, 100, 40},   // vertical across
        {100, 100, 40, 5, 30},  // vertical along the right edge, upwards
        {101, 101, 0, 100, 0},  // beside it
    };
    for (const Case& c : cases) EXPECT_EQ(OverlapLength(c.x1, c.x2, c.y1, c.y2, box), c.length) << c.x1 << "," << c.y1;
}

}  // namespace
