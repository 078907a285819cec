// The structure layouts' helpers: sizes of definitions and the table list,
// and the data-area sizes of the field types.
#include "engine/records/TableDefinition.h"

#include <gtest/gtest.h>

#include <cstring>

// A definition is a 30-byte header followed by 66 bytes for each field, so five fields take 30 + 5
// * 66 = 360. Field numbers start at 1, and field 1 begins right behind the header at 30.
TEST(TableDefinitionLayout, SizesFollowTheCounts) {
    EXPECT_EQ(TableDefinitionSize(0), 30);
    EXPECT_EQ(TableDefinitionSize(5), 360);
    EXPECT_EQ(FieldDefinitionOffset(1), 30);
    EXPECT_EQ(FieldDefinitionOffset(3), 30 + 2 * 66);
    EXPECT_EQ(TableListSize(0), 78);
    EXPECT_EQ(TableListEntryOffset(2), 92);
}

TEST(TableDefinitionLayout, FieldTypesTakeTheirDataBytes) {
    struct Case {
        FieldType type;
        int32_t bytes;
        bool outside;
    };
    const Case cases[] = {
        {FieldType::alpha, 2, false},       {FieldType::real, 10, false},   {FieldType::text, 0, true},
        {FieldType::picture, 0, true},      {FieldType::date, 6, false},    {FieldType::boolean, 2, false},
        {FieldType::subtable, 8, false},    {FieldType::integer, 2, false}, {FieldType::longInteger, 4, false},
        {FieldType::olderPicture, 0, true}, {FieldType::time, 4, false},    {FieldType::number8, 8, false},
        {FieldType::blob, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.type));
        EXPECT_TRUE(IsKnownFieldType(uint8_t(c.type)));
        EXPECT_EQ(EmptyFieldDataSize(uint8_t(c.type)), c.bytes);
        EXPECT_EQ(IsOutsideDataType(uint8_t(c.type)), c.outside);
    }
    // Unknown types answer 0 bytes, the same as the types whose data lies outside the record, so a
    // size of 0 alone does not tell the two apart. IsKnownFieldType has to be asked as well.
    for (uint8_t unknown : {uint8_t(5), uint8_t(12), uint8_t(26), uint8_t(255)}) {
        EXPECT_FALSE(IsKnownFieldType(unknown));
        EXPECT_EQ(EmptyFieldDataSize(unknown), 0);
    }
}

TEST(TableDefinitionLayout, SubtableHandleSpansTheRelationWords) {
    FieldDefinition field{};
    SetSubtableDefinitions(field, 0x12345678u);
    EXPECT_EQ(SubtableDefinitionsOf(field), 0x12345678u);
    uint8_t bytes[66];
    std::memcpy(bytes, &field, sizeof bytes);
    // The four bytes at offset 40 are copied into an integer of their own, which avoids an
    // unaligned read. Comparing without a swap pins that the handle is stored in the machine's own
    // byte order.
    uint32_t stored;
    std::memcpy(&stored, bytes + 40, 4);
    EXPECT_EQ(stored, 0x12345678u);
}
