// Automatic relations over the indexed table: the related record found
// through the related field's index (none without one), the modes of a
// field against the structure's flags, a table entered once per load, and
// the log's 12-byte entries.
#include "engine/query/AutomaticRelations.h"

#include <gtest/gtest.h>

#include "engine/records/CurrentRecord.h"
#include "engine/records/RecordBuffers.h"
#include "tests/support/IndexedTableWorld.h"

namespace automatic_relations_test {

constexpr int16_t kT = IndexedTableWorld::kTable;

class AutomaticRelationsTest : public ::testing::Test {
protected:
    IndexedTableWorld fWorld;
    // Runs before fWorld is destroyed, so modes and switches set by one test are reset while its
    // table still stands.
    void TearDown() override { ResetAutomaticRelations(); }

    // Field 2 (real) of the table related to its field 1 (long), automatic.
    static void RelateRealToLong(uint16_t flags) {
        FieldDefinition d = IndexedTableWorld::Field(IndexedTableWorld::kRealField);
        d.relatedTable = kT;
        d.relatedField = IndexedTableWorld::kLongField;
        // The flags are added to the attributes the field already has, so a mark set earlier is
        // kept; PutField then writes the changed copy back.
        d.attributes |= flags;
        IndexedTableWorld::PutField(IndexedTableWorld::kRealField, d);
    }
};

TEST_F(AutomaticRelationsTest, TheRelatedRecordIsFoundThroughTheIndexOnly) {
    // Record i holds the long i, so the 13 sought below does exist in record 13. The -1 therefore
    // comes from the field having no index, not from a missing value.
    for (int32_t i = 0; i < 20; ++i) fWorld.Add(i, 0, 0, "x");
    Handle buffer = 0;
    // This buffer only carries the value to look for. It is not added to the table, and the test
    // must dispose of it.
    NewRecordBuffer(IndexedTableWorld::Definitions(), &buffer, true);
    FieldValue v;
    v.number = 13;
    SetRecordFieldValue(IndexedTableWorld::Definitions(), buffer, IndexedTableWorld::kLongField, v);
    const Handle definitions = IndexedTableWorld::Definitions();
    EXPECT_EQ(
        FindRecordByIndexedValue(kT, IndexedTableWorld::kLongField, definitions, buffer, IndexedTableWorld::kLongField),
        -1);
    DisposeRecord(definitions, buffer);
}

TEST_F(AutomaticRelationsTest, AnIndexedRelatedFieldGivesItsRecord) {
    fWorld.IndexField(IndexedTableWorld::kLongField);
    // The values run from 100 to 119 in records 0 to 19, so value and record number differ: 113
    // has to give 13, and returning the value itself would fail.
    for (int32_t i = 0; i < 20; ++i) fWorld.Add(100 + i);
    const Handle definitions = IndexedTableWorld::Definitions();
    Handle buffer = 0;
    NewRecordBuffer(definitions, &buffer, true);
    FieldValue v;
    v.number = 113;
    SetRecordFieldValue(definitions, buffer, IndexedTableWorld::kLongField, v);
    EXPECT_EQ(
        FindRecordByIndexedValue(kT, IndexedTableWorld::kLongField, definitions, buffer, IndexedTableWorld::kLongField),
        13);
    // A type that differs from the related field's: no lookup.
    EXPECT_EQ(FindRecordByIndexedValue(kT, IndexedTableWorld::kLongField, definitions, buffer,
                                       IndexedTableWorld::kAlphaField),
              -1);
    DisposeRecord(definitions, buffer);
}

TEST_F(AutomaticRelationsTest, ModesOverrideTheStructureAndTheSwitchesOverrideBoth) {
    RelateRealToLong(kFieldRelationAutomatic);
    const Handle d = IndexedTableWorld::Definitions();
    const int16_t f = IndexedTableWorld::kRealField;
    EXPECT_TRUE(IsManyToOneAutomatic(d, kT, f));
    EXPECT_FALSE(IsOneToManyAutomatic(d, kT, f));
    // These modes reverse both answers the structure gave: many to one goes from true to false,
    // one to many from false to true.
    ASSERT_TRUE(SetFieldRelationModes(kT, f, 2, 3));
    EXPECT_FALSE(IsManyToOneAutomatic(d, kT, f));
    EXPECT_TRUE(IsOneToManyAutomatic(d, kT, f));
    // Only the real field was given a relation, so setting modes on the long field is refused.
    EXPECT_FALSE(SetFieldRelationModes(kT, IndexedTableWorld::kLongField, 2, 2));
    // The field's modes are still in place here, so the true below can only come from the switch.
    SetAllRelationsAutomatic(true, false);
    EXPECT_TRUE(IsManyToOneAutomatic(d, kT, f));
}

TEST_F(AutomaticRelationsTest, ATableIsEnteredOncePerLoad) {
    fWorld.IndexField(IndexedTableWorld::kLongField);
    // With both flags set, either direction leads from the table back to itself.
    RelateRealToLong(kFieldRelationAutomatic | kFieldOneToManyAutomatic);
    for (int32_t i = 0; i < 5; ++i) fWorld.Add(i, double(i));
    StartAutomaticRelations();
    StartAutoRelationLog();
    // The table relates to itself both ways: the walk ends at once.
    LoadRecordAsCurrent(2, kT, true, true, 0, 0, 0);
    // Record 2 holds the long 2 and is still the current one after the walk.
    EXPECT_EQ(IndexedTableWorld::CurrentLong(), 2);
    EXPECT_TRUE(TakeAutoRelationLog().empty());
}

TEST(AutoRelationLog, EntriesAreTwelveBytesInTheOrderGiven) {
    // 70000 is 0x00011170 and ends at byte 11, high byte first: 01, 11, 70 in bytes 9 to 11. The
    // -1 shows as 0xFF from byte 2.
    std::vector<AutoRelationLogEntry> log(2, AutoRelationLogEntry{3, -1, 1, 70000});
    const std::vector<uint8_t> bytes = AutoRelationLogBytes(log, true);
    ASSERT_EQ(bytes.size(), 24u);
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(bytes[1], 3);
    EXPECT_EQ(bytes[2], 0xFF);
    EXPECT_EQ(bytes[7], 1);
    EXPECT_EQ(bytes[9], 0x01);
    EXPECT_EQ(bytes[10], 0x11);
    EXPECT_EQ(bytes[11], 0x70);
}

}  // namespace automatic_relations_test
