// The relation commands through sub-tables, over the three tables of the
// sub-table relation world on disk: loading one along a relation into the
// audiograms' readings makes the matching reading current, loading or
// creating one appends a reading when none matches, and selecting many
// along a reading's field relating to the patients goes through the
// readings' index.
#include "language/commands/RelationCommands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tests/language/commands/DataCommandCall.h"
#include "tests/support/SubtableRelationWorld.h"

namespace lang::test_data {
namespace {

using namespace subtable_relations;
using test_values::Longint;

class RelationCommandsSubtablesTest : public DataCommandsTestOf<SubtableWorld> {
protected:
    void SetUp() override {
        DataCommandsTestOf<SubtableWorld>::SetUp();
        Fill(*fWorld, true);
        // The wanted frequency relates into the readings, manually.
        SubtableWorld::Relate(SubtableWorld::Table(kRequests), kWantedField, kAudiograms, kFrequencyField, 0, 1,
                              kReadingsField);
        SubtableWorld::Relate(SubtableWorld::Readings(), kTechnicianField, kPatients, kNumber, 0);
    }
    // The audiogram's readings, by frequency, and the current one's (-1 none).
    static std::vector<int32_t> Readings() {
        std::vector<int32_t> out;
        const TableSelectionEntry* e = ExistingTableEntry(kAudiograms);
        FieldValue list;
        GetRecordFieldValue(SubtableWorld::Table(kAudiograms), e->recordBuffer, kReadingsField, &list);
        for (Handle r = list.handle; r != 0 && out.size() < 100;) {
            out.push_back(SubtableWorld::LongOf(SubtableWorld::Readings(), r, kFrequencyField));
            RecordBufferHeader h;
            std::memcpy(&h, CacheHandleData(r), sizeof h);
            r = h.next;
        }
        return out;
    }
    void Load(int16_t table, int32_t record) { ASSERT_EQ(Run(242, {TableArg(table), Longint(record)}), 0); }
};

TEST_F(RelationCommandsSubtablesTest, LoadingOneMakesTheMatchingSubrecordCurrent) {
    for (const int32_t frequency : {2000, 1000, 4000}) SubtableWorld::AddRequest(11, frequency);
    Load(kAudiograms, 1);
    struct Case {
        int32_t request, current;
    };
    for (const Case c : {Case{0, 2000}, Case{1, -1}, Case{2, 4000}}) {
        SCOPED_TRACE(c.request);
        Load(kRequests, c.request);
        ASSERT_EQ(Run(42, {FieldArg(kRequests, kWantedField)}), 0);
        EXPECT_EQ(SubtableWorld::CurrentFrequency(), c.current);
        // The audiogram stays the current record.
        EXPECT_EQ(SubtableWorld::CurrentRecordOf(kAudiograms), 1);
    }
    // Saving the one record of a relation into a sub-table is refused.
    EXPECT_EQ(Run(43, {FieldArg(kRequests, kWantedField)}), kErrNoRelation);
}

TEST_F(RelationCommandsSubtablesTest, LoadingOrCreatingOneAppendsASubrecordWhenNoneMatches) {
    SubtableWorld::AddRequest(11, 8000);
    SubtableWorld::AddRequest(11, 4000);
    Load(kAudiograms, 1);
    Load(kRequests, 0);
    ASSERT_EQ(Run(65, {FieldArg(kRequests, kWantedField)}), 0);
    EXPECT_EQ(Readings(), (std::vector<int32_t>{500, 2000, 4000, 0}));
    const Handle added = TableCurrentSubrecord(kAudiograms, kReadingsField);
    ASSERT_NE(added, Handle(0));
    EXPECT_EQ(SubtableWorld::CurrentFrequency(), 0);
    EXPECT_EQ(ExistingTableEntry(kAudiograms)->modified, 1);
    // A match is made current; nothing is added.
    Load(kRequests, 1);
    ASSERT_EQ(Run(65, {FieldArg(kRequests, kWantedField)}), 0);
    EXPECT_EQ(SubtableWorld::CurrentFrequency(), 4000);
    EXPECT_EQ(Readings().size(), 4u);
}

TEST_F(RelationCommandsSubtablesTest, SelectingManyGoesThroughASubtablesField) {
    // The audiograms holding a reading by the technician.
    struct Case {
        int32_t patient;
        std::vector<int32_t> audiograms;
    };
    for (const Case& c : {Case{7, {0, 1}}, Case{3, {1}}, Case{5, {}}}) {
        SCOPED_TRACE(c.patient);
        Load(kPatients, c.patient);
        ASSERT_EQ(Run(262, {FieldArg(kPatients, kNumber)}), 0);
        std::vector<int32_t> selected;
        for (int32_t p = 0; p < TableEntryOf(kAudiograms)->recordCount; ++p)
            selected.push_back(GetSelectedRecordNumber(p, kAudiograms));
        std::sort(selected.begin(), selected.end());
        EXPECT_EQ(selected, c.audiograms);
    }
}

}  // namespace
}  // namespace lang::test_data
