// Saving a record with its related one record: a visit saved with the
// cascade asked for stores the changed new patient its automatic relation
// names, and without it leaves that patient unsaved.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "engine/records/CurrentRecord.h"
#include "engine/records/RecordBuffers.h"
#include "engine/records/RecordStore.h"
#include "engine/records/TableEntries.h"
#include "tests/support/OwnProcess.h"
#include "tests/support/ServedClinic.h"
#include "tests/support/TempFolder.h"

namespace related_record_save_test {
namespace {

using served_clinic::kNumber;
using served_clinic::kPatients;
using served_clinic::kVisitPatient;
using served_clinic::kVisits;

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
        std::filesystem::create_directories(folder.Join("db"));
        const std::string structure = served_clinic::MakeServedClinic(folder.Join("db"));
        ASSERT_TRUE(served_clinic::OpenServedClinic(structure));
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

}  // namespace
}  // namespace related_record_save_test
