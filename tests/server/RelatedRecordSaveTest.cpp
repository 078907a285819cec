// Saving a record with its related one record: a visit saved with the
// cascade asked for stores the changed new patient its automatic relation
// names, and without it leaves that patient unsaved; the relation is found
// on whichever field holds it.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/cache/CacheZone.h"
#include "engine/records/CurrentRecord.h"
#include "engine/records/RecordBuffers.h"
#include "engine/records/RecordStore.h"
#include "engine/records/TableDefinition.h"
#include "engine/records/TableEntries.h"
#include "tests/support/OwnProcess.h"
#include "tests/support/ServedClinic.h"
#include "tests/support/TempFolder.h"

namespace related_record_save_test {
namespace {

using served_clinic::kNumber;
using served_clinic::kPatients;
using served_clinic::kVisitDay;
using served_clinic::kVisitPatient;
using served_clinic::kVisits;

// A served clinic made in the folder's "db" and opened.
bool OpenClinicIn(const TempFolder& folder) {
    std::filesystem::create_directories(folder.Join("db"));
    return served_clinic::OpenServedClinic(served_clinic::MakeServedClinic(folder.Join("db")));
}

// A new current record of the table with the long field set, marked changed.
void NewWithNumber(int16_t table, int16_t field, int32_t number) {
    LoadRecordAsCurrent(kNewRecord, table, false, false, 0, 0, 0);
    TableSelectionEntry* e = TableEntryOf(table);
    ASSERT_TRUE(e != nullptr && e->recordBuffer != 0);
    FieldValue v;
    v.number = number;
    SetRecordFieldValue(StateTableDefinitions(table), e->recordBuffer, field, v);
    e->modified = 1;
}

TEST(RelatedRecordSave, TheCascadeStoresTheChangedRelatedOneRecord) {
    const struct {
        bool cascade;
        int32_t patientsStored;
    } cases[] = {{true, 1}, {false, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cascade ? "cascade" : "no cascade");
        TempFolder folder("relatedsave");
        ASSERT_TRUE(folder.Ok());
        ASSERT_TRUE(OpenClinicIn(folder));
        RunInOwnProcess(
            [&] {
                NewWithNumber(kPatients, kNumber, 7);
                NewWithNumber(kVisits, kVisitPatient, 7);
                SaveCurrentRecord(kVisits, c.cascade);
                EXPECT_FALSE(StoreFailed());
                EXPECT_EQ(TableSlotCount(kVisits), 1);
                EXPECT_EQ(TableSlotCount(kPatients), c.patientsStored);
                UnloadCurrentRecord(kVisits);
                UnloadCurrentRecord(kPatients);
            },
            "\x05" "saver");
        served_clinic::CloseServedClinic();
    }
}

// Where the open database holds the definition of a field of [Visits].
uint8_t* VisitFieldBytes(int16_t field) {
    const Handle definitions = StateTableDefinitions(kVisits);
    if (definitions == 0 || !IsValidCacheHandle(definitions)) return nullptr;
    return CacheHandleData(definitions) + FieldDefinitionOffset(field);
}

// The visits' relation moved to the field (the first then relates to
// nothing when it is another), automatic or manual.
void RelateVisitsBy(int16_t field, bool automatic) {
    uint8_t* firstAt = VisitFieldBytes(kVisitPatient);
    uint8_t* toAt = VisitFieldBytes(field);
    ASSERT_TRUE(firstAt != nullptr && toAt != nullptr);
    FieldDefinition first, to;
    std::memcpy(&first, firstAt, sizeof first);
    const FieldDefinition relation = first;
    first.relatedTable = first.relatedField = 0;
    std::memcpy(firstAt, &first, sizeof first);
    std::memcpy(&to, toAt, sizeof to);
    to.relatedTable = relation.relatedTable;
    to.relatedField = relation.relatedField;
    to.relationDepth = 0;
    to.attributes = uint16_t(automatic ? to.attributes | kFieldRelationAutomatic
                                       : to.attributes & ~kFieldRelationAutomatic);
    std::memcpy(toAt, &to, sizeof to);
}

// A save tells whether its table relates automatically as it packs the
// record: the relation found on any field, made automatic after an earlier
// save of the table, or where the store writes an image given rather than
// packed, the related one record is still stored.
TEST(RelatedRecordSave, TheCascadeFollowsTheRelationWhereverTheStoreFindsIt) {
    enum class Made { onLastField, automaticAfterASave, imageGiven };
    const Made cases[] = {Made::onLastField, Made::automaticAfterASave, Made::imageGiven};
    for (const Made made : cases) {
        SCOPED_TRACE(int(made));
        TempFolder folder("relatedfound");
        ASSERT_TRUE(folder.Ok());
        ASSERT_TRUE(OpenClinicIn(folder));
        RunInOwnProcess(
            [&] {
                if (made == Made::onLastField) RelateVisitsBy(kVisitDay, true);
                if (made == Made::automaticAfterASave) {
                    RelateVisitsBy(kVisitPatient, false);
                    NewWithNumber(kPatients, kNumber, 6);
                    NewWithNumber(kVisits, kVisitPatient, 6);
                    SaveCurrentRecord(kVisits, true);
                    EXPECT_EQ(TableSlotCount(kPatients), 0);
                    RelateVisitsBy(kVisitPatient, true);
                    UnloadCurrentRecord(kPatients);
                }
                const int32_t visitsBefore = TableSlotCount(kVisits);
                NewWithNumber(kPatients, kNumber, 7);
                NewWithNumber(kVisits, kVisitPatient, 7);
                std::vector<uint8_t> image;
                if (made == Made::imageGiven) {
                    ASSERT_TRUE(PackRecordImage(StateTableDefinitions(kVisits), TableEntryOf(kVisits)->recordBuffer,
                                                &image));
                    const GivenStoreImage given(TableEntryOf(kVisits)->recordBuffer, image);
                    SaveCurrentRecord(kVisits, true);
                } else {
                    SaveCurrentRecord(kVisits, true);
                }
                EXPECT_FALSE(StoreFailed());
                EXPECT_EQ(TableSlotCount(kVisits), visitsBefore + 1);
                EXPECT_EQ(TableSlotCount(kPatients), 1);
                UnloadCurrentRecord(kVisits);
                UnloadCurrentRecord(kPatients);
            },
            "\x05" "saver");
        served_clinic::CloseServedClinic();
    }
}

}  // namespace
}  // namespace related_record_save_test
