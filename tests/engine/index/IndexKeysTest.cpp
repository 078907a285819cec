// The keys of a record: a field's key by type, one key a sub-record for an
// index on a sub-table field, the field's index number, and keys sorted in
// the tree's order.
#include "engine/index/IndexKeys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/engine/index/IndexTestWorld.h"
#include "tests/support/RecordImageBuilders.h"

using namespace record_test;

namespace {

void SetLong(Handle definitions, Handle buffer, int32_t field, int32_t value) {
    FieldValue v;
    v.number = value;
    SetRecordFieldValue(definitions, buffer, field, v);
}

TEST(IndexKeys, FieldValuesBecomeKeysOfTheIndexType) {
    FieldValue v;
    v.alpha[0] = 90;
    std::memset(v.alpha + 1, 'x', 81);
    v.real = 2.5;
    v.date = {3, 4, 2026};
    v.word = -7;
    v.number = -70000;
    v.number8 = -(int64_t(1) << 50);
    EXPECT_EQ(FieldIndexKey(v, 0).alpha[0], kMaxAlphaKey);
    EXPECT_EQ(FieldIndexKey(v, 1).real, 2.5);
    EXPECT_EQ(FieldIndexKey(v, 4).date[2], 2026);
    EXPECT_EQ(FieldIndexKey(v, 8).integer, -7);
    EXPECT_EQ(FieldIndexKey(v, 11).integer, -70000);
    EXPECT_EQ(FieldIndexKey(v, 25).integer, -(int64_t(1) << 50));
}

TEST(IndexKeys, ASubtableFieldIndexTakesAKeyASubrecord) {
    IndexTestWorld world(9);
    const Handle sub = MakeDefinitions({{FieldType::longInteger, 0}}, 4);
    const Handle main = MakeDefinitions({{FieldType::longInteger, 0}, {FieldType::subtable, 4, sub}}, 12);
    Handle buffer = 0;
    NewRecordBuffer(main, &buffer, true);
    ASSERT_NE(buffer, 0u);
    SetLong(main, buffer, 1, 7);
    Handle first = 0, second = 0;
    NewRecordBuffer(sub, &first, true);
    NewRecordBuffer(sub, &second, true);
    SetLong(sub, first, 1, 20);
    SetLong(sub, second, 1, 10);
    RecordBufferHeader h;
    std::memcpy(&h, mac::HandleData(first), sizeof h);
    h.next = second;
    std::memcpy(mac::HandleData(first), &h, sizeof h);
    SetSubrecordList(main, buffer, 2, first);

    IndexFieldPath path;
    path.words[0] = 2;  // the sub-table field
    path.words[1] = 1;
    path.words[2] = 1;  // one level down
    path.words[3] = 1;  // its long field
    world.Entry().path = path;
    // A save's walks reach an index that only a field of the sub-table has:
    // counted, and the replace gives it a key a sub-record.
    FieldDefinition d;
    std::memcpy(&d, mac::HandleData(sub) + FieldDefinitionOffset(1), sizeof d);
    d.attributes = kFieldIndexed;
    d.indexNumber = uint16_t(world.Index());
    std::memcpy(mac::HandleData(sub) + FieldDefinitionOffset(1), &d, sizeof d);
    EXPECT_EQ(CountIndexedFields(main), 1);
    ASSERT_TRUE(ReplaceRecordIndexKeys(1, main, buffer, 0, 5));
    world.Access([&] {
        std::vector<IndexKeyRecord> all;
        IndexTestWorld::Collect(world.Entry().root, &all);
        ASSERT_EQ(all.size(), 2u);
        EXPECT_EQ(all[0].integer, 10);
        DeleteRecordIndexKeys(main, buffer, path, 5);
        EXPECT_EQ(world.Entry().root, kNoIndexPage);
    });
    world.Access([&] {
        AddRecordIndexKeys(main, buffer, path, 5);
        std::vector<IndexKeyRecord> all;
        IndexTestWorld::Collect(world.Entry().root, &all);
        ASSERT_EQ(all.size(), 2u);
        EXPECT_EQ(all[0].integer, 10);
        EXPECT_EQ(all[1].integer, 20);
        EXPECT_EQ(all[0].record, 5);
        EXPECT_EQ(all[1].record, 5);
        int32_t count = 0;
        EXPECT_TRUE(VerifyIndexTree(world.Entry().root, &count));
        DeleteRecordIndexKeys(main, buffer, path, 5);
        EXPECT_EQ(world.Entry().root, kNoIndexPage);
        // The field itself: one key.
        IndexFieldPath own;
        own.words[0] = 1;
        own.words[1] = 1;
        AddRecordIndexKeys(main, buffer, own, 6);
        all.clear();
        IndexTestWorld::Collect(world.Entry().root, &all);
        ASSERT_EQ(all.size(), 1u);
        EXPECT_EQ(all[0].integer, 7);
    });
    // The sub-records are the test's: unlinked and freed one by one.
    SetSubrecordList(main, buffer, 2, 0);
    std::memcpy(&h, mac::HandleData(first), sizeof h);
    h.next = 0;
    std::memcpy(mac::HandleData(first), &h, sizeof h);
    DisposeRecord(sub, first);
    DisposeRecord(sub, second);
    DisposeRecord(main, buffer);
    mac::DisposeHandle(main);
    mac::DisposeHandle(sub);
}

TEST(IndexKeys, OnlyIndexedFieldsOfIndexableTypesHaveAnIndexNumber) {
    Handle defs = MakeDefinitions({{FieldType::longInteger, 0}, {FieldType::text, 4}, {FieldType::real, 4}}, 14);
    auto set = [&](int32_t field, uint16_t attributes, uint16_t number) {
        FieldDefinition d;
        std::memcpy(&d, mac::HandleData(defs) + FieldDefinitionOffset(field), sizeof d);
        d.attributes = attributes;
        d.indexNumber = number;
        std::memcpy(mac::HandleData(defs) + FieldDefinitionOffset(field), &d, sizeof d);
    };
    set(1, kFieldIndexed, 3);
    set(2, kFieldIndexed, 4);
    set(3, kFieldIndexed | kFieldIndexToBuild, 5);
    EXPECT_EQ(FieldIndexNumber(defs, 1), 3);
    EXPECT_EQ(FieldIndexNumber(defs, 2), -1);
    EXPECT_EQ(FieldIndexNumber(defs, 3), -1);
    EXPECT_EQ(FieldIndexNumber(defs, 4), -1);
    mac::DisposeHandle(defs);
}

// The count the room test asks for: the indexed fields with an index, at
// every sub-table level, and none of the others.
TEST(IndexKeys, TheIndexedFieldsCountedAreThoseWithAnIndexAtEveryLevel) {
    IndexTestWorld world(9);
    auto set = [](Handle defs, int32_t field, uint16_t attributes, uint16_t number) {
        FieldDefinition d;
        std::memcpy(&d, mac::HandleData(defs) + FieldDefinitionOffset(field), sizeof d);
        d.attributes = attributes;
        d.indexNumber = number;
        std::memcpy(mac::HandleData(defs) + FieldDefinitionOffset(field), &d, sizeof d);
    };
    const Handle inner = MakeDefinitions({{FieldType::longInteger, 0}}, 4);
    set(inner, 1, kFieldIndexed, 1);
    const Handle sub = MakeDefinitions(
        {{FieldType::longInteger, 0}, {FieldType::real, 4}, {FieldType::subtable, 14, inner}}, 22);
    set(sub, 1, kFieldIndexed, 1);
    set(sub, 2, kFieldIndexed | kFieldIndexToBuild, 1);
    const Handle main = MakeDefinitions({{FieldType::longInteger, 0},
                                         {FieldType::text, 4},
                                         {FieldType::real, 4},
                                         {FieldType::subtable, 14, sub},
                                         {FieldType::longInteger, 22}},
                                        26);
    set(main, 1, kFieldIndexed, 1);
    set(main, 2, kFieldIndexed, 1);  // not of an indexable type
    set(main, 5, kFieldIndexed, 7);  // no such index
    EXPECT_EQ(CountIndexedFields(main), 3);
    EXPECT_EQ(CountIndexedFields(sub), 2);
    EXPECT_EQ(CountIndexedFields(0), 0);
    for (Handle h : {main, sub, inner}) mac::DisposeHandle(h);
}

// Sorted for a removal as the tree orders them: by key as the comparison
// has it (texts by their weights, not their bytes; equal texts, numbers
// and reals by record, the signs of both counted), for texts repeated as a
// run of records repeats them and for other keys.
TEST(IndexKeys, KeysSortInTheTreesOrder) {
    IndexTestWorld world(0, 80);
    const std::vector<std::string> texts = {"b", "AB", "a", "ab", "Ab", "", "\x8A" "b", std::string(80, 'z'), "B"};
    std::mt19937 rng(5);
    const auto record = [&] { return int32_t(rng() % 2000) - (rng() % 9 == 0 ? 1000 : 0); };
    std::vector<std::vector<IndexKeyRecord>> cases(3);
    for (int32_t i = 0; i < 3000; ++i) {
        IndexKeyRecord text = AlphaKey(texts[rng() % texts.size()]);
        text.record = record();
        cases[0].push_back(text);
        IndexKeyRecord number = TypedKey(9, int32_t(rng() % 50) - 25);
        number.record = record();
        cases[1].push_back(number);
        IndexKeyRecord real = TypedKey(1, 0);
        real.real = (int32_t(rng() % 40) - 20) / 4.0;
        real.record = record();
        cases[2].push_back(real);
    }
    for (std::vector<IndexKeyRecord>& keys : cases) {
        std::vector<IndexKeyRecord> expected = keys;
        std::stable_sort(expected.begin(), expected.end(), [](const IndexKeyRecord& a, const IndexKeyRecord& b) {
            return CompareIndexKey(a, b, a.record, true) == 2;
        });
        SortKeysInTreeOrder(keys);
        ASSERT_EQ(keys.size(), expected.size());
        for (size_t i = 0; i < keys.size(); ++i) {
            ASSERT_EQ(keys[i].record, expected[i].record) << int(keys[i].type) << " at " << i;
            ASSERT_EQ(CompareIndexKey(keys[i], expected[i], -1, true), 0) << int(keys[i].type) << " at " << i;
        }
    }
}

}  // namespace
