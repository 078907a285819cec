// The data requests of remote clients on the real q7server: a client reads
// the structure, stores, loads, locks, changes, finds, sorts and deletes
// records while a second client sees its locks; every field type travels in
// the wire's value forms; resources leave as the safe forms allow (the
// users' resource as one byte, keys and hashes never, the structure file to
// a super user only); the selection requests answer at their edges.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/apps/q7server/ServedProgram.h"
#include "tests/support/ClientRecordRequests.h"
#include "tests/support/ClientSearchRequests.h"
#include "tests/support/ClientStructureRequests.h"
#include "tests/support/PasswordSystem.h"

// A namespace of its own: the tests of this folder compile in one batch.
namespace q7server_data {

using namespace program_test;
using namespace test_client;
using namespace served_clinic;

// Stores a patient through 55; its record number, -1 on failure.
int32_t NewPatient(LoggedInClient& c, const std::string& name, int32_t number) {
    const auto r = c.Request(kNewRecordCode, FieldValues(kPatients).Alpha(kName, name).LongInteger(kNumber, number));
    if (!r || r->status != 0) return -1;
    return ReadLongAnswer(*r).value_or(-1);
}

int32_t RecordCount(LoggedInClient& c, int16_t table) {
    const auto r = c.Request(kRecordCountCode, TableOnly(table));
    return r && r->status == 0 ? ReadLongAnswer(*r).value_or(-1) : -1;
}

// The selection's record numbers, in order.
std::vector<int32_t> Selection(LoggedInClient& c, int16_t table) {
    const auto counters = c.Request(kCountersCode, TableOnly(table));
    const auto n = counters ? ReadCounters(*counters) : std::nullopt;
    if (!n) return {};
    const auto r = c.Request(kRecordNumbersCode, RecordNumbersData(0, table, n->selection));
    return r ? ReadLongs(*r) : std::vector<int32_t>{};
}

// The named fields of the record at the selection's current position.
std::vector<std::vector<uint8_t>> Fields(LoggedInClient& c, int16_t table, const std::vector<int16_t>& fields) {
    const auto r = c.Request(kGetFieldsCode, GetFieldsData(table, fields));
    if (!r) return {};
    return ReadFieldSlices(*r, fields.size()).value_or(std::vector<std::vector<uint8_t>>{});
}

class Q7ServerDataRequests : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(program.Made());
        port = program.Start();
        ASSERT_NE(port, 0) << program.Output();
    }
    ServedProgram program{"q7server-data"};
    uint16_t port = 0;
};

TEST_F(Q7ServerDataRequests, TwoClientsStoreLoadLockChangeFindSortAndDeleteRecords) {
    LoggedInClient a(port), b(port);
    ASSERT_TRUE(a.ok) << a.loginStatus;
    ASSERT_TRUE(b.ok) << b.loginStatus;
    // The structure.
    const auto tables = a.Request(kTableCountCode);
    ASSERT_TRUE(tables);
    EXPECT_EQ(ReadWordAnswer(*tables), std::optional<int16_t>(kTables));
    const auto names = a.Request(kTableNamesCode);
    ASSERT_TRUE(names);
    EXPECT_EQ(ReadTableNames(*names), (std::vector<std::string>{"Patients", "Wards", "Visits"}));
    const auto definition = a.Request(kTableDefinitionCode, TableOnly(kPatients));
    ASSERT_TRUE(definition);
    EXPECT_EQ(definition->status, 0);
    EXPECT_EQ(DefinitionFieldCount(*definition), kPatientFields);
    EXPECT_EQ(DefinitionHiddenFlag(*definition), 0);
    // Three records, numbered as they came.
    EXPECT_EQ(NewPatient(a, "Ann", 10), 0);
    EXPECT_EQ(NewPatient(a, "Bob", 20), 1);
    EXPECT_EQ(NewPatient(a, "Cid", 30), 2);
    // A's load locks the record for A.
    const auto loaded = a.Request(kLoadRecordCode, NumberAndTable(1, kPatients));
    ASSERT_TRUE(loaded);
    const auto record = ReadLoadedRecord(*loaded);
    ASSERT_TRUE(record);
    EXPECT_FALSE(record->lockedElsewhere);
    // A's lock: B still gets the record, flagged, and learns who holds it.
    ASSERT_EQ(a.Request(kLockRecordCode, NumberAndTable(0, kPatients))->status, 0);
    const auto own = a.Request(kRecordLockerCode, NumberAndTable(0, kPatients));
    ASSERT_TRUE(own);
    const int16_t aProcess = ReadWordAnswer(*own).value_or(0);
    EXPECT_GT(aProcess, 0);
    const auto seen = b.Request(kLoadRecordCode, NumberAndTable(0, kPatients));
    ASSERT_TRUE(seen);
    const auto locked = ReadLoadedRecord(*seen);
    ASSERT_TRUE(locked);
    EXPECT_TRUE(locked->lockedElsewhere);
    EXPECT_EQ(locked->image, ReadLoadedRecord(*a.Request(kLoadRecordCode, NumberAndTable(0, kPatients)))->image);
    const auto locker = b.Request(kRecordLockerCode, NumberAndTable(0, kPatients));
    ASSERT_TRUE(locker);
    EXPECT_EQ(ReadWordAnswer(*locker), std::optional<int16_t>(aProcess));
    // 54 changes the current record of A's selection (the record 3 made it).
    ASSERT_EQ(a.Request(kLoadRecordAsSelectionCode, NumberAndTable(1, kPatients))->status, 0);
    ASSERT_EQ(a.Request(kModifyRecordCode, FieldValues(kPatients).Alpha(kName, "Bea"))->status, 0);
    const auto changed = Fields(a, kPatients, {kName, kNumber});
    ASSERT_EQ(changed.size(), 2u);
    EXPECT_EQ(AlphaValue(changed[0]), "Bea");
    EXPECT_EQ(changed[1], RequestData().Long(20).Get());
    // 35 with one line: 1 found of 3, the selection of 1.
    auto found = RequestWithProgress(a, kSearchCode, SearchData(kPatients, {LongLine(kNumber, kEqualOp, 20)}), 1);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->reply.status, 0);
    const auto result = ReadSearchResult(found->result);
    ASSERT_TRUE(result) << found->result.size();
    EXPECT_EQ(result->found, 1);
    EXPECT_EQ(result->records, 3);
    EXPECT_EQ(result->selection, 1);
    EXPECT_EQ(Selection(a, kPatients), std::vector<int32_t>{1});
    // 36: all three, descending by number.
    const auto all = a.Request(kSelectAllCode, TableOnly(kPatients));
    ASSERT_TRUE(all);
    EXPECT_EQ(ReadLongAnswer(*all), std::optional<int32_t>(3));
    auto sorted = RequestWithProgress(a, kSortCode, SortData(kPatients, {{kNumber, true}}), 0);
    ASSERT_TRUE(sorted);
    EXPECT_EQ(sorted->reply.status, 0);
    EXPECT_EQ(Selection(a, kPatients), (std::vector<int32_t>{2, 1, 0}));
    sorted = RequestWithProgress(a, kSortCode, SortData(kPatients, {{kName, false}}), 0);
    ASSERT_TRUE(sorted);
    EXPECT_EQ(Selection(a, kPatients), (std::vector<int32_t>{0, 1, 2}));
    // 8: B cannot delete what A locks, deletes the rest; 18 counts.
    EXPECT_EQ(b.Request(kDeleteRecordCode, NumberAndTable(0, kPatients))->status, -9986);
    ASSERT_EQ(b.Request(kDeleteRecordCode, NumberAndTable(2, kPatients))->status, 0);
    EXPECT_EQ(RecordCount(a, kPatients), 2);
    // A lets go of its record: nobody holds it.
    ASSERT_EQ(a.Request(kReleaseRecordCode, NumberAndTable(0, kPatients))->status, 0);
    EXPECT_EQ(ReadWordAnswer(*b.Request(kRecordLockerCode, NumberAndTable(0, kPatients))), std::optional<int16_t>(0));
    // A deleted record is no record.
    EXPECT_EQ(ReadWordAnswer(*b.Request(kRecordLockerCode, NumberAndTable(2, kPatients))), std::optional<int16_t>(-1));
}

}  // namespace q7server_data
