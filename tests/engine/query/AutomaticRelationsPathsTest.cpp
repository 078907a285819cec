// Relation paths over a structure of four tables: 1 relates to 2, 2 to 3
// and 3 back to 1 (a cycle), 4 stands apart. A path through a third table
// holds the four descriptors of its two relations, from the target's end
// when kept in order; the cycle ends; no path answers false.
#include "engine/query/AutomaticRelationsPaths.h"

#include <gtest/gtest.h>

#include <array>

#include "engine/records/TableDefinition.h"
#include "engine/records/TableEntries.h"
#include "tests/support/RecordImageBuilders.h"

namespace automatic_relations_paths_test {

std::array<Handle, 4>& Tables() {
    static std::array<Handle, 4> tables{};
    return tables;
}

void Relate(int16_t table, int16_t field, int16_t relatedTable, int16_t relatedField) {
    FieldDefinition d;
    const Handle h = Tables()[size_t(table - 1)];
    std::memcpy(&d, mac::HandleData(h) + FieldDefinitionOffset(field), sizeof d);
    d.relatedTable = relatedTable;
    d.relatedField = relatedField;
    std::memcpy(mac::HandleData(h) + FieldDefinitionOffset(field), &d, sizeof d);
}

class AutomaticRelationsPathsTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (int16_t t = 1; t <= 4; ++t)
            Tables()[size_t(t - 1)] =
                record_test::MakeDefinitions({{FieldType::longInteger, 0}, {FieldType::longInteger, 4}}, 8, t);
        Relate(1, 1, 2, 1);
        Relate(2, 2, 3, 1);
        Relate(3, 2, 1, 1);
        RecordStateHooks hooks;
        hooks.tableCount = [] { return int16_t(4); };
        hooks.tableDefinitions = [](int16_t t) { return t >= 1 && t <= 4 ? Tables()[size_t(t - 1)] : Handle(0); };
        SetRecordStateHooks(hooks);
    }
    void TearDown() override {
        SetRecordStateHooks(RecordStateHooks{});
        for (Handle& h : Tables()) {
            mac::DisposeHandle(h);
            h = 0;
        }
    }
};

TEST_F(AutomaticRelationsPathsTest, TablesJoinedThroughAThirdHaveAPathOfFourDescriptors) {
    FieldDescriptorArray sorted;
    ASSERT_TRUE(RelationPathExists(1, 3, &sorted));
    EXPECT_EQ(sorted.items, (std::vector<uint32_t>{MakeFieldDescriptor(1, 1), MakeFieldDescriptor(2, 1),
                                                   MakeFieldDescriptor(2, 2), MakeFieldDescriptor(3, 1)}));
    // In the order found: the target's relation first, each related field
    // before the field relating to it.
    FieldDescriptorArray found;
    found.keepSorted = false;
    RelationPathSearch search;
    search.Prepare(3, &found);
    ASSERT_TRUE(FindRelationPath(1, search));
    EXPECT_EQ(found.items, (std::vector<uint32_t>{MakeFieldDescriptor(3, 1), MakeFieldDescriptor(2, 2),
                                                  MakeFieldDescriptor(2, 1), MakeFieldDescriptor(1, 1)}));
    // The path's tables leave the exclusion set; the others stay in it.
    EXPECT_FALSE(search.excluded.test(2));
    EXPECT_FALSE(search.excluded.test(3));
    EXPECT_TRUE(search.excluded.test(4));
}

TEST_F(AutomaticRelationsPathsTest, ACycleEndsAndAnUnrelatedTableHasNoPath) {
    struct Case {
        int16_t from, to;
        bool exists;
        size_t descriptors;
    };
    const Case cases[] = {
        {3, 2, true, 4},   // round the cycle: 3 to 1 to 2
        {2, 1, true, 4},   // 2 to 3 to 1
        {1, 2, true, 2},   // one relation
        {1, 4, false, 0},  // every table visited once, then no path
        {4, 1, false, 0},  // relations are followed only from their table
        {2, 2, false, 0},  // a table to itself: no relation on the path
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " to " << c.to);
        FieldDescriptorArray path;
        EXPECT_EQ(RelationPathExists(c.from, c.to, &path), c.exists);
        EXPECT_EQ(path.items.size(), c.descriptors);
    }
}

}  // namespace automatic_relations_paths_test
