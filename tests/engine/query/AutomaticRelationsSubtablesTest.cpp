// Automatic relations into and out of sub-tables, over three tables whose
// records are real blocks in a data file on disk: patients (the indexed
// table: number), audiograms (the patient, a sub-table of readings with a
// frequency and the technician's patient number, and an indexed id) and
// requests (an audiogram id and a frequency, which relates into the
// audiogram's readings). A relation into a sub-table makes the matching
// reading current; a current reading's own relations are followed; a
// reading's field relating to the patients selects the audiograms through
// the sub-table's index; loading a record leaves it no current sub-record;
// selections are related through the relation into the readings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/index/IndexKeys.h"
#include "engine/query/AutomaticRelations.h"
#include "engine/query/AutomaticRelationsSelections.h"
#include "engine/records/CurrentRecord.h"
#include "engine/records/FieldStates.h"
#include "engine/records/RecordBuffers.h"
#include "engine/selection/Selections.h"
#include "tests/support/SubtableRelationWorld.h"

namespace automatic_relations_subtables_test {

using namespace subtable_relations;

std::vector<int32_t> Selected(int16_t table) {
    std::vector<int32_t> out;
    for (int32_t p = 0, n = TableEntryOf(table)->recordCount; p < n; ++p)
        out.push_back(GetSelectedRecordNumber(p, table));
    std::sort(out.begin(), out.end());
    return out;
}

TEST(AutomaticRelationsSubtables, ARelationIntoASubtableMakesTheMatchingSubrecordCurrent) {
    SubtableWorld world;
    Fill(world, false);
    // The request's audiogram is loaded in the first round, its reading of
    // the wanted frequency made current in the second.
    SubtableWorld::Relate(SubtableWorld::Table(kRequests), kAudiogramField, kAudiograms, kIdField,
                          kFieldRelationAutomatic);
    SubtableWorld::Relate(SubtableWorld::Table(kRequests), kWantedField, kAudiograms, kFrequencyField,
                          kFieldRelationAutomatic, 1, kReadingsField);
    SubtableWorld::Relate(SubtableWorld::Table(kAudiograms), kPatientField, kPatients, kNumber,
                          kFieldRelationAutomatic);
    struct Case {
        int32_t audiogram, frequency;
        int32_t record, current;
    };
    for (const Case c : {Case{11, 2000, 1, 2000}, Case{11, 4000, 1, 4000}, Case{10, 1000, 0, 1000},
                         Case{11, 1000, 1, -1}, Case{12, 500, 2, -1}}) {
        SCOPED_TRACE(c.audiogram * 10000 + c.frequency);
        const int32_t request = SubtableWorld::AddRequest(c.audiogram, c.frequency);
        const uint32_t before = FieldStateOf(kAudiograms, kReadingsField)->changeCounterB;
        LoadRecordAsCurrent(request, kRequests, true, false, 0, 0, 0);
        EXPECT_EQ(SubtableWorld::CurrentRecordOf(kAudiograms), c.record);
        EXPECT_EQ(SubtableWorld::CurrentFrequency(), c.current);
        EXPECT_GT(FieldStateOf(kAudiograms, kReadingsField)->changeCounterB, before);
        // The audiogram's own relation was followed from its load.
        EXPECT_EQ(SubtableWorld::CurrentRecordOf(kPatients), c.record + 1);
    }
    // Manual: the load leaves the audiogram's new record without a reading.
    FieldDefinition manual = SubtableWorld::FieldOf(SubtableWorld::Table(kRequests), kWantedField);
    manual.attributes = uint16_t(manual.attributes & ~kFieldRelationAutomatic);
    SubtableWorld::PutFieldOf(SubtableWorld::Table(kRequests), kWantedField, manual);
    LoadRecordAsCurrent(0, kRequests, true, false, 0, 0, 0);
    EXPECT_EQ(SubtableWorld::CurrentRecordOf(kAudiograms), 1);
    EXPECT_EQ(SubtableWorld::CurrentFrequency(), -1);
}

TEST(AutomaticRelationsSubtables, TheRelationsOfACurrentSubrecordAreFollowed) {
    SubtableWorld world;
    Fill(world, false);
    SubtableWorld::Relate(SubtableWorld::Readings(), kTechnicianField, kPatients, kNumber, kFieldRelationAutomatic);
    LoadRecordAsCurrent(1, kAudiograms, true, false, 0, 0, 0);
    // No current reading after the load: no technician is related.
    EXPECT_EQ(SubtableWorld::CurrentFrequency(), -1);
    EXPECT_EQ(SubtableWorld::CurrentRecordOf(kPatients), kNoRecord);
    for (const Reading r : {Reading{2000, 7}, Reading{4000, 3}, Reading{500, 9}}) {
        SetTableCurrentSubrecord(kAudiograms, kReadingsField, SubtableWorld::ReadingOf(r.frequency));
        LoadRecordAsCurrent(kKeepCurrentRecord, kAudiograms, true, false, 0, 0, 0);
        EXPECT_EQ(SubtableWorld::CurrentRecordOf(kPatients), r.technician);
        EXPECT_EQ(Selected(kPatients), std::vector<int32_t>{r.technician});
        EXPECT_EQ(SubtableWorld::CurrentFrequency(), r.frequency);
    }
}

TEST(AutomaticRelationsSubtables, ASubrecordFieldRelatingToTheOneTableSelectsThroughItsIndex) {
    for (const bool indexed : {true, false}) {
        SCOPED_TRACE(indexed);
        SubtableWorld world;
        Fill(world, indexed);
        SubtableWorld::Relate(SubtableWorld::Readings(), kTechnicianField, kPatients, kNumber,
                              kFieldOneToManyAutomatic);
        ResizeSelection(kAudiograms, 1);
        SetSelectedRecordNumber(0, kAudiograms, 2);
        LoadRecordAsCurrent(7, kPatients, false, true, 0, 0, 0);
        // Without an index the selection stays as it was.
        EXPECT_EQ(Selected(kAudiograms), indexed ? (std::vector<int32_t>{0, 1}) : std::vector<int32_t>{2});
        if (!indexed) continue;
        LoadRecordAsCurrent(3, kPatients, false, true, 0, 0, 0);
        EXPECT_EQ(Selected(kAudiograms), std::vector<int32_t>{1});
        LoadRecordAsCurrent(5, kPatients, false, true, 0, 0, 0);
        EXPECT_TRUE(Selected(kAudiograms).empty());
    }
}

TEST(AutomaticRelationsSubtables, ALoadedRecordHasNoCurrentSubrecord) {
    SubtableWorld world;
    Fill(world, false);
    LoadRecordAsCurrent(1, kAudiograms, false, false, 0, 0, 0);
    SetTableCurrentSubrecord(kAudiograms, kReadingsField, SubtableWorld::ReadingOf(4000));
    ASSERT_EQ(SubtableWorld::CurrentFrequency(), 4000);
    const uint32_t before = FieldStateOf(kAudiograms, kReadingsField)->changeCounterA;
    // The same record loaded again, then another.
    for (const int32_t record : {1, 0}) {
        LoadRecordAsCurrent(record, kAudiograms, false, false, 0, 0, 0);
        EXPECT_EQ(TableCurrentSubrecord(kAudiograms, kReadingsField), Handle(0));
        EXPECT_EQ(FieldStateOf(kAudiograms, kReadingsField)->currentSubrecord, Handle(0));
        SetTableCurrentSubrecord(kAudiograms, kReadingsField, SubtableWorld::ReadingOf(500));
        EXPECT_EQ(SubtableWorld::CurrentFrequency(), 500);
    }
    EXPECT_GE(FieldStateOf(kAudiograms, kReadingsField)->changeCounterA, before + 2);
    UnloadCurrentRecord(kAudiograms);
    EXPECT_EQ(FieldStateOf(kAudiograms, kReadingsField)->currentSubrecord, Handle(0));
}

void Select(int16_t table, const std::vector<int32_t>& records) {
    ResizeSelection(table, int32_t(records.size()));
    for (size_t p = 0; p < records.size(); ++p) SetSelectedRecordNumber(int32_t(p), table, records[p]);
}

// Requests 0..3 want 2000, 1000, 250 and 500 hertz; the wanted field
// relates into the audiograms' readings (indexed on their frequency or not).
void FillRequests(SubtableWorld& world, bool frequenciesIndexed, bool wantedIndexed) {
    Fill(world, false);
    SubtableWorld::Relate(SubtableWorld::Table(kRequests), kWantedField, kAudiograms, kFrequencyField, 0, 1,
                          kReadingsField);
    std::vector<int16_t> audiogramIndexes;
    if (frequenciesIndexed)
        audiogramIndexes.push_back(SubtableWorld::IndexOf(kAudiograms, SubtableWorld::Table(kAudiograms),
                                                          kReadingsField, kFrequencyField));
    const int16_t wanted =
        wantedIndexed ? SubtableWorld::IndexOf(kRequests, SubtableWorld::Table(kRequests), kWantedField) : 0;
    for (const int32_t frequency : {2000, 1000, 250, 500}) {
        const int32_t r = SubtableWorld::AddRequest(0, frequency);
        if (wanted) SubtableWorld::AddKeys(kRequests, r, {wanted});
    }
    for (int32_t r = 0; r < 3; ++r) SubtableWorld::AddKeys(kAudiograms, r, audiogramIndexes);
}

TEST(AutomaticRelationsSubtables, SelectionsRelateThroughARelationIntoASubtable) {
    struct Case {
        bool frequenciesIndexed, wantedIndexed;
    };
    for (const Case c : {Case{true, true}, Case{true, false}, Case{false, true}}) {
        SCOPED_TRACE(c.frequenciesIndexed * 10 + c.wantedIndexed);
        SubtableWorld world;
        FillRequests(world, c.frequenciesIndexed, c.wantedIndexed);
        // The audiograms holding a reading a selected request wants; with
        // no index on the readings' frequency, the audiograms stay.
        Select(kRequests, {0, 2});
        Select(kAudiograms, {2});
        EXPECT_TRUE(RelateOneSelection(kRequests, kAudiograms));
        EXPECT_EQ(Selected(kAudiograms), c.frequenciesIndexed ? std::vector<int32_t>{1} : std::vector<int32_t>{2});
        Select(kRequests, {1, 3});
        EXPECT_TRUE(RelateOneSelection(kRequests, kAudiograms));
        if (c.frequenciesIndexed) {
            EXPECT_EQ(Selected(kAudiograms), (std::vector<int32_t>{0, 1}));
        }
        // The requests wanting a reading of a selected audiogram.
        if (!c.wantedIndexed) continue;
        Select(kAudiograms, {0});
        EXPECT_EQ(RelateManySelection(kRequests, kWantedField), 0);
        EXPECT_EQ(Selected(kRequests), (std::vector<int32_t>{1, 3}));
        Select(kAudiograms, {1, 2});
        EXPECT_EQ(RelateManySelection(kRequests, kWantedField), 0);
        EXPECT_EQ(Selected(kRequests), (std::vector<int32_t>{0, 3}));
    }
}

}  // namespace automatic_relations_subtables_test
