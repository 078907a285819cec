// A database for the data requests' tests of the real program, made by the
// system's own code in the test's process: a table of patients with a
// field of every type (its number indexed, and a sub-table of readings), a
// table of visits left without records, and the patients' records stored,
// the marked indexes built over them and flushed. Everything is closed and the libraries put back before the
// program is started on the files.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "database/open/NewDatabase.h"
#include "database/opening/OpenDatabase.h"
#include "database/structure/TableDefinitions.h"
#include "engine/cache/CacheFlush.h"
#include "engine/cache/CachePurge.h"
#include "engine/index/IndexingProcess.h"
#include "engine/records/CurrentRecord.h"
#include "engine/records/RecordBuffers.h"
#include "engine/records/RecordStore.h"
#include "engine/records/TableDefinition.h"
#include "engine/records/TableEntries.h"
#include "server/SystemStart.h"
#include "tests/support/ProcessHarness.h"

namespace data_requests_db {

// The tables and their fields, as numbered in the structure.
inline constexpr int16_t kPatients = 1;
inline constexpr int16_t kVisits = 2;
inline constexpr int16_t kNumber = 1;   // long integer, indexed
inline constexpr int16_t kName = 2;     // alpha 20, indexed
inline constexpr int16_t kWeight = 3;   // real
inline constexpr int16_t kNotes = 4;    // text
inline constexpr int16_t kPhoto = 5;    // picture
inline constexpr int16_t kBorn = 6;     // date
inline constexpr int16_t kActive = 7;   // boolean
inline constexpr int16_t kVisitsCount = 8;  // integer
inline constexpr int16_t kArrival = 9;  // time
inline constexpr int16_t kBig = 10;     // 8-byte integer
inline constexpr int16_t kScan = 11;    // blob
inline constexpr int16_t kReadings = 12;  // sub-table
inline constexpr int16_t kPatientFields = 12;
inline constexpr int16_t kVisitPatient = 1;
inline constexpr int16_t kVisitDay = 2;
inline constexpr int16_t kTables = 2;

// Record r of the patients (0 to count - 1): its number is r + 1, its
// weight 50 + 2.5 r, its name "P" and the number.
inline int32_t NumberOf(int32_t r) { return r + 1; }
inline double WeightOf(int32_t r) { return 50 + 2.5 * r; }
inline std::string NameOf(int32_t r) { return "P" + std::to_string(NumberOf(r)); }

namespace detail {

inline std::vector<uint8_t> Pascal(const std::string& s) {
    std::vector<uint8_t> p(s.size() + 1);
    p[0] = uint8_t(s.size());
    std::memcpy(p.data() + 1, s.data(), s.size());
    return p;
}

inline void AddField(int16_t file, int16_t table, const std::string& name, FieldType type, uint16_t attributes = 0,
                     int16_t subtableField = 0) {
    int16_t added = 0;
    ASSERT_EQ(structure::AddFieldDefinition(file, Pascal(name).data(), table, subtableField, uint8_t(type), 20,
                                            attributes, &added),
              0)
        << name;
}

inline void AddTables() {
    const int16_t file = opening::StructurePseudoFile();
    int16_t patients = 0, visits = 0;
    ASSERT_EQ(structure::CreateTableDefinition(file, Pascal("Patient").data(), false, true, 10, 10, &patients), 0);
    ASSERT_EQ(patients, kPatients);
    AddField(file, patients, "Number", FieldType::longInteger, kFieldIndexed);
    AddField(file, patients, "Name", FieldType::alpha, kFieldIndexed);
    AddField(file, patients, "Weight", FieldType::real);
    AddField(file, patients, "Notes", FieldType::text);
    AddField(file, patients, "Photo", FieldType::picture);
    AddField(file, patients, "Born", FieldType::date);
    AddField(file, patients, "Active", FieldType::boolean);
    AddField(file, patients, "Visits", FieldType::integer);
    AddField(file, patients, "Arrival", FieldType::time);
    AddField(file, patients, "Big", FieldType::number8);
    AddField(file, patients, "Scan", FieldType::blob);
    AddField(file, patients, "Readings", FieldType::subtable);
    AddField(file, patients, "Value", FieldType::longInteger, 0, kReadings);
    ASSERT_EQ(structure::CreateTableDefinition(file, Pascal("Visit").data(), false, true, 10, 10, &visits), 0);
    ASSERT_EQ(visits, kVisits);
    AddField(file, visits, "Patient", FieldType::longInteger, kFieldIndexed);
    AddField(file, visits, "Day", FieldType::longInteger);
}

inline void StorePatients(int32_t count) {
    for (int32_t r = 0; r < count; ++r) {
        LoadRecordAsCurrent(kNewRecord, kPatients, false, false, 0, 0, 0);
        TableSelectionEntry* e = TableEntryOf(kPatients);
        ASSERT_NE(e, nullptr);
        const Handle definitions = StateTableDefinitions(kPatients);
        FieldValue number;
        number.number = NumberOf(r);
        SetRecordFieldValue(definitions, e->recordBuffer, kNumber, number);
        FieldValue name;
        const std::vector<uint8_t> text = Pascal(NameOf(r));
        std::memcpy(name.alpha, text.data(), text.size());
        SetRecordFieldValue(definitions, e->recordBuffer, kName, name);
        FieldValue weight;
        weight.real = WeightOf(r);
        SetRecordFieldValue(definitions, e->recordBuffer, kWeight, weight);
        FieldValue visits;
        visits.word = int16_t(r % 4);
        SetRecordFieldValue(definitions, e->recordBuffer, kVisitsCount, visits);
        SaveCurrentRecord(kPatients, false);
        ASSERT_FALSE(StoreFailed()) << LastStoreError();
        UnloadCurrentRecord(kPatients);
    }
}

}  // namespace detail

// Makes the structure (and its data file) at path with count patients.
inline void MakeDatabase(const std::string& path, int32_t patients) {
    ASSERT_TRUE(StartSystem());
    {
        ProcessHarness harness;
        ASSERT_EQ(openfolders::CreateNewDatabase({}, true, path, 0), 0);
        detail::AddTables();
        opening::CloseOpenedDatabase();
        ASSERT_EQ(opening::OpenDatabase(path), 0);
        bool done = false;
        ASSERT_GT(harness.Launch([&] {
            detail::StorePatients(patients);
            // The indexes the open found marked are built over the records.
            IndexingProcessMain();
            done = true;
        }),
                  0);
        ASSERT_TRUE(harness.RunUntil([&] { return done; }, 10000));
        FlushDataCache(true);
        EXPECT_EQ(LastCacheFlushError(), mac::noErr);
        opening::CloseOpenedDatabase();
    }
    ResetSystem();
}

}  // namespace data_requests_db
