// The data requests of remote clients on the real q7server: a client reads
// the structure, stores, loads, locks, changes, finds, sorts and deletes
// records while a second client sees its locks; every field type travels in
// the wire's value forms; resources leave as the safe forms allow (the
// users' resource as one byte, keys and hashes never, the structure file to
// a super user only); the selection requests answer at their edges.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/program/ServedProgram.h"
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

// Asks 79 until the field's index answers (the build runs after 48's answer).
bool IndexBuilt(LoggedInClient& c, int16_t table, int16_t field, const std::string& key) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
        const auto r = c.Request(kFindKeyCode, FindKeyData(table, field, key));
        if (!r) return false;
        if (r->status == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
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

// A value of every type stored by 55 comes back from 52 in its wire form;
// 54 cuts an alpha value to its field's length and refuses field 0 without
// changing anything.
TEST_F(Q7ServerDataRequests, EveryFieldTypeTravelsInItsWireFormAndBadChangesChangeNothing) {
    LoggedInClient a(port);
    ASSERT_TRUE(a.ok);
    const std::vector<uint8_t> photo = {0x89, 'P', 'N', 'G', 0, 1, 2};
    const std::vector<uint8_t> scan(3000, 0x5C);
    const auto made = a.Request(kNewRecordCode, FieldValues(kPatients)
                                                    .Alpha(kName, "Ann")
                                                    .Real(kWeight, 61.25)
                                                    .Text(kNotes, "allergic to penicillin")
                                                    .Block(kPhoto, WireType::picture, photo)
                                                    .Date(kBorn, 14, 3, 1961)
                                                    .Boolean(kActive, true)
                                                    .Integer(kVisitCount, -7)
                                                    .LongInteger(kNumber, 123456)
                                                    .Time(kArrival, 3600 * 9 + 30)
                                                    .Number8(kBig, int64_t(1) << 40)
                                                    .Block(kScan, WireType::blob, scan));
    ASSERT_TRUE(made);
    ASSERT_EQ(made->status, 0);
    ASSERT_EQ(ReadLongAnswer(*made), std::optional<int32_t>(0));
    const std::vector<int16_t> all = {kName, kWeight, kNotes, kPhoto, kBorn, kActive,
                                      kVisitCount, kNumber, kArrival, kBig, kScan};
    const auto values = Fields(a, kPatients, all);
    ASSERT_EQ(values.size(), all.size());
    EXPECT_EQ(AlphaValue(values[0]), "Ann");
    ASSERT_EQ(values[1].size(), 10u);
    EXPECT_EQ(GetExtended(values[1].data()), 61.25);
    const std::string notes = "allergic to penicillin";
    EXPECT_EQ(BlockValue(values[2]), std::vector<uint8_t>(notes.begin(), notes.end()));
    EXPECT_EQ(BlockValue(values[3]), photo);
    EXPECT_EQ(values[4], RequestData().Word(14).Word(3).Word(1961).Get());
    EXPECT_EQ(values[5], RequestData().Word(1).Get());
    EXPECT_EQ(values[6], RequestData().Word(-7).Get());
    EXPECT_EQ(values[7], RequestData().Long(123456).Get());
    EXPECT_EQ(values[8], RequestData().Long(3600 * 9 + 30).Get());
    EXPECT_EQ(values[9], RequestData().Long8(int64_t(1) << 40).Get());
    EXPECT_EQ(BlockValue(values[10]), scan);
    // The packed record saved back by 4 under its number keeps every value.
    const auto loaded = ReadLoadedRecord(*a.Request(kLoadRecordCode, NumberAndTable(0, kPatients)));
    ASSERT_TRUE(loaded);
    const auto saved = a.Request(kSaveRecordCode, SaveRecordData(0, kPatients, loaded->image));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->status, 0);
    EXPECT_EQ(ReadSavedRecord(*saved).value_or(SavedRecord{}).record, 0);
    // ... and saved as new (a negative number), it is a second record.
    const auto copy = a.Request(kSaveRecordCode, SaveRecordData(-1, kPatients, loaded->image));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->status, 0);
    EXPECT_EQ(ReadSavedRecord(*copy).value_or(SavedRecord{}).record, 1);
    ASSERT_EQ(a.Request(kLoadRecordAsSelectionCode, NumberAndTable(1, kPatients))->status, 0);
    EXPECT_EQ(Fields(a, kPatients, all), values);
    // 89 loads it with options: the packed record behind the word of the
    // load's list (empty).
    const auto options = a.Request(kLoadRecordWithOptionsCode, LoadWithOptionsData(1, kPatients));
    ASSERT_TRUE(options);
    const auto withOptions = ReadLoadedRecord(*options, true);
    ASSERT_TRUE(withOptions);
    EXPECT_EQ(withOptions->listBytes, 0);
    EXPECT_EQ(withOptions->image, loaded->image);

    // An alpha value longer than its field is cut to the field's length.
    ASSERT_EQ(a.Request(kModifyRecordCode, FieldValues(kPatients).Alpha(kName, std::string(30, 'x')))->status, 0);
    EXPECT_EQ(AlphaValue(Fields(a, kPatients, {kName})[0]), std::string(kNameLength, 'x'));
    // Field 0, a field past the last, a wrong type, a value cut short: refused whole.
    const std::vector<std::pair<FieldValues, int16_t>> refused = {
        {FieldValues(kPatients).Alpha(kName, "Zed").Alpha(0, "Zed"), -9971},
        {FieldValues(kPatients).Alpha(kName, "Zed").LongInteger(kPatientFields + 1, 1), -9971},
        {FieldValues(kPatients).Alpha(kName, "Zed").LongInteger(kWeight, 1), -9966},
        {FieldValues(kPatients).Alpha(kName, "Zed").Raw(kNumber, 9, {1, 2}), -50},
        {FieldValues(kPatients).Alpha(kName, "Zed").Raw(kNotes, 2, {9, 0, 0, 0, 'a'}), -50},
    };
    for (const auto& [list, status] : refused) {
        const auto r = a.Request(kModifyRecordCode, list);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, status);
        EXPECT_TRUE(r->data.empty());
    }
    EXPECT_EQ(AlphaValue(Fields(a, kPatients, {kName})[0]), std::string(kNameLength, 'x'));
    // A table with sub-tables is loaded and packed with them.
    const auto ward = a.Request(kNewRecordCode, FieldValues(kWards).Alpha(kWardName, "East"));
    ASSERT_TRUE(ward);
    ASSERT_EQ(ward->status, 0);
    const auto wardRecord = a.Request(kLoadRecordCode, NumberAndTable(0, kWards));
    ASSERT_TRUE(wardRecord);
    EXPECT_TRUE(ReadLoadedRecord(*wardRecord));
}

// The selection requests at their edges: 5 at the selection's size answers
// -1; 20 over 9 records answers 2 + 2 bytes; 23 of table 0 is refused; the
// bit tables go both ways; positions move, grow and shrink the selection.
TEST_F(Q7ServerDataRequests, SelectionsAnswerAtTheirEdges) {
    LoggedInClient a(port);
    ASSERT_TRUE(a.ok);
    for (int i = 0; i < 9; ++i) ASSERT_EQ(NewPatient(a, "P" + std::to_string(i), 100 + i), i);
    ASSERT_EQ(ReadLongAnswer(*a.Request(kSelectAllCode, TableOnly(kPatients))), std::optional<int32_t>(9));
    const auto past = a.Request(kRecordAtPositionCode, NumberAndTable(9, kPatients));
    ASSERT_TRUE(past);
    EXPECT_EQ(ReadLongAnswer(*past), std::optional<int32_t>(-1));
    EXPECT_EQ(ReadLongAnswer(*a.Request(kRecordAtPositionCode, NumberAndTable(8, kPatients))),
              std::optional<int32_t>(8));
    const auto bits = a.Request(kSelectionToBitsCode, TableOnly(kPatients));
    ASSERT_TRUE(bits);
    EXPECT_EQ(bits->data, (std::vector<uint8_t>{0xFF, 0x01, 0, 0}));
    const auto zero = a.Request(kCountersCode, TableOnly(0));
    ASSERT_TRUE(zero);
    EXPECT_EQ(zero->status, -9972);
    EXPECT_TRUE(zero->data.empty());
    EXPECT_EQ(a.Request(kCountersCode, TableOnly(kTables + 1))->status, -9972);
    EXPECT_EQ(a.Request(kCountersCode, TableOnly(-1))->data.size(), size_t(12 * kTables));
    // Records 1, 3 and 8 from a bit table; the trailer's count bounds it.
    ASSERT_EQ(a.Request(kBitsToSelectionCode, BitsToSelectionData(BitTable({1, 3, 8}, 16), kPatients, 9))->status, 0);
    EXPECT_EQ(Selection(a, kPatients), (std::vector<int32_t>{1, 3, 8}));
    ASSERT_EQ(a.Request(kBitsToSelectionCode, BitsToSelectionData(BitTable({1, 3, 8}, 16), kPatients, 4))->status, 0);
    EXPECT_EQ(Selection(a, kPatients), (std::vector<int32_t>{1, 3}));
    // Appended, put at a position, found, moved to, cut down.
    ASSERT_EQ(a.Request(kAppendToSelectionCode, NumberAndTable(6, kPatients))->status, 0);
    ASSERT_EQ(a.Request(kPutRecordAtPositionCode, PutRecordAtPositionData(0, kPatients, 5))->status, 0);
    EXPECT_EQ(Selection(a, kPatients), (std::vector<int32_t>{5, 3, 6}));
    EXPECT_EQ(ReadLongAnswer(*a.Request(kPositionOfRecordCode, TableAndRecord(kPatients, 6))),
              std::optional<int32_t>(2));
    EXPECT_EQ(a.Request(kGotoPositionCode, NumberAndTable(3, kPatients))->status, -9968);
    ASSERT_EQ(a.Request(kGotoPositionCode, NumberAndTable(1, kPatients))->status, 0);
    EXPECT_EQ(ReadCounters(*a.Request(kCountersCode, TableOnly(kPatients)))->recordAtPosition, 3);
    const auto range = a.Request(kSelectionRangeBitsCode, RangeBitsData(kPatients, 3, 2));
    ASSERT_TRUE(range);
    EXPECT_EQ(MarkedRecords(std::vector<uint8_t>(range->data.begin(), range->data.end() - 2)),
              (std::vector<int32_t>{3, 6}));
    ASSERT_EQ(a.Request(kRemoveFromSelectionCode, NumberAndTable(0, kPatients))->status, 0);
    EXPECT_EQ(Selection(a, kPatients), (std::vector<int32_t>{3, 6}));
    ASSERT_EQ(a.Request(kReduceSelectionCode, NumberAndTable(1, kPatients))->status, 0);
    EXPECT_EQ(Selection(a, kPatients), std::vector<int32_t>{3});
    ASSERT_EQ(a.Request(kSelectOneRecordCode, SelectOneRecordData(kPatients, 7))->status, 0);
    EXPECT_EQ(Selection(a, kPatients), std::vector<int32_t>{7});
    ASSERT_EQ(a.Request(kSetSelectionSizeCode, SetSelectionSizeData(kPatients, 0))->status, 0);
    EXPECT_TRUE(Selection(a, kPatients).empty());
    // 52 past the selection's end: no current record.
    EXPECT_EQ(a.Request(kGetFieldsCode, GetFieldsData(kPatients, {kName}))->status, -9982);
    // Deleting the marked records of the selection, then a position of it,
    // then the whole of it.
    ASSERT_EQ(ReadLongAnswer(*a.Request(kSelectAllCode, TableOnly(kPatients))), std::optional<int32_t>(9));
    ASSERT_EQ(a.Request(kDeleteMarkedCode, DeleteMarkedData(BitTable({0, 2}, 8), 8, kPatients))->status, 0);
    EXPECT_EQ(RecordCount(a, kPatients), 7);
    EXPECT_EQ(Selection(a, kPatients), (std::vector<int32_t>{1, 3, 4, 5, 6, 7, 8}));
    ASSERT_EQ(a.Request(kDeleteRecordAtPositionCode, NumberAndTable(0, kPatients))->status, 0);
    EXPECT_EQ(RecordCount(a, kPatients), 6);
    ASSERT_EQ(a.Request(kLoadRecordAsSelectionCode, NumberAndTable(8, kPatients))->status, 0);
    ASSERT_EQ(a.Request(kDeleteSelectionCode, TableOnly(kPatients))->status, 0);
    EXPECT_EQ(RecordCount(a, kPatients), 5);
    EXPECT_TRUE(Selection(a, kPatients).empty());
    EXPECT_EQ(ReadLongAnswer(*a.Request(kNewRecordsCountCode, TableOnly(kPatients))), std::optional<int32_t>(0));
}

// The structure's resources as a client reads them: an empty resource is
// one byte and its stamp; a resource locked by one client is answered to
// another with -4444 and its holder; names and ids resolve both ways; the
// whole structure file goes in blocks of 512 (a database without passwords
// is used with full rights); name pairs resolve to numbers.
TEST_F(Q7ServerDataRequests, ResourcesAndDefinitionsAreReadAsTheClientsCacheThem) {
    LoggedInClient a(port), b(port);
    ASSERT_TRUE(a.ok && b.ok);
    const auto empty = a.Request(kGetResourceCode, ResourceRecord(0, kEmptyType, kEmptyId));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->status, 0);
    EXPECT_EQ(empty->data.size(), 5u);
    EXPECT_EQ(empty->data[0], 0);
    const auto missing = a.Request(kGetResourceCode, ResourceRecord(0, kEmptyType, kEmptyId + 1));
    ASSERT_TRUE(missing);
    EXPECT_NE(missing->status, 0);
    EXPECT_TRUE(missing->data.empty());
    // The definitions resource, by id, by index, all of the type.
    const uint32_t definitions = FourCC("FIQ7");
    const auto first = a.Request(kGetIndexedResourceCode, ResourceRecord(0, definitions, 1));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->status, 0);
    EXPECT_FALSE(first->data.empty());
    const auto listed = a.Request(kAllResourcesOfTypeCode, AllResourcesData(0, definitions, 2, true, true));
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->status, 0);
    const auto entries = ReadAllResources(*listed, 2, true, true);
    ASSERT_TRUE(entries);
    EXPECT_EQ((*entries)[0].bytes, first->data);
    const auto byId = ReadResourceAnswer(*a.Request(kGetResourceCode, ResourceRecord(0, definitions, (*entries)[0].id)));
    EXPECT_EQ(byId.bytes, first->data);
    // A claim by A: B gets the data with -4444 and learns A holds it;
    // released by A, nobody does.
    const auto claimed = a.Request(kGetLockedResourceCode, ResourceRecord(0, kEmptyType, kEmptyId));
    ASSERT_TRUE(claimed);
    EXPECT_EQ(claimed->status, 0);
    const auto busy = b.Request(kGetLockedResourceCode, ResourceRecord(0, kEmptyType, kEmptyId));
    ASSERT_TRUE(busy);
    EXPECT_EQ(busy->status, -4444);
    EXPECT_EQ(busy->data.size(), 5u);
    const auto holder = b.Request(kResourceLockerCode, ResourceRecord(0, kEmptyType, kEmptyId));
    ASSERT_TRUE(holder);
    EXPECT_GT(ReadWordAnswer(*holder).value_or(0), 0);
    ASSERT_EQ(a.Request(kUnloadResourceCode, ResourceRecord(0, kEmptyType, kEmptyId))->status, 0);
    EXPECT_EQ(ReadWordAnswer(*b.Request(kResourceLockerCode, ResourceRecord(0, kEmptyType, kEmptyId))),
              std::optional<int16_t>(0));
    // An unknown file: 33 answers 1, 32 refuses.
    EXPECT_EQ(ReadWordAnswer(*a.Request(kUniqueIdCode, UniqueIdData(0x5EED, kEmptyType))), std::optional<int16_t>(1));
    const auto map = GetResourceMap(a, 0x5EED);
    ASSERT_TRUE(map);
    EXPECT_EQ(map->status, -1);
    EXPECT_EQ(map->replyBytes, 0u);
    // The check value, made once and then kept.
    const auto check = a.Request(kCheckValueCode);
    ASSERT_TRUE(check);
    EXPECT_EQ(check->status, 0);
    EXPECT_EQ(ReadLongAnswer(*check), ReadLongAnswer(*b.Request(kCheckValueCode)));
    // The structure file: its length, then blocks of 512, the last shorter.
    const auto structure = GetStructureFile(a);
    ASSERT_TRUE(structure);
    ASSERT_EQ(structure->status, 0);
    ASSERT_GT(structure->length, 512);
    EXPECT_EQ(structure->bytes.size(), size_t(structure->length));
    for (size_t i = 0; i + 1 < structure->blocks.size(); ++i) EXPECT_EQ(structure->blocks[i], 512u);
    EXPECT_LE(structure->blocks.back(), 512u);
    EXPECT_EQ(structure->blocks.size(), (size_t(structure->length) + 511) / 512);
    EXPECT_EQ(a.Request(kStructureFileCode, RequestData().Word(2))->status, 0);
    // Name pairs: one unknown answers its numbers as 0 and -9981.
    const auto numbers =
        a.Request(kFieldNumbersCode, FieldNumbersData({{"Patients", "Number"}, {"Visits", "Nobody"}, {"Wards", "Beds"}}));
    ASSERT_TRUE(numbers);
    EXPECT_EQ(numbers->status, -9981);
    EXPECT_EQ(ReadFieldNumbers(*numbers),
              (std::optional<std::vector<std::pair<int16_t, int16_t>>>{{{kPatients, kNumber}, {0, 0}, {kWards, kBeds}}}));
    const auto known = a.Request(kFieldNumbersCode, FieldNumbersData({{"Visits", "Day"}}));
    ASSERT_TRUE(known);
    EXPECT_EQ(known->status, 0);
    // A bad table number.
    EXPECT_EQ(a.Request(kTableDefinitionCode, TableOnly(0))->status, -9972);
    EXPECT_EQ(a.Request(kTableDefinitionCode, TableOnly(kTables + 1))->status, -9972);
    // The package and extension tables of a database without plug-ins.
    const auto packages = a.Request(kPackageTableCode);
    ASSERT_TRUE(packages);
    EXPECT_EQ(packages->status, 0);
    EXPECT_EQ(a.Request(kExtensionTableCode)->status, 0);
}

// Notices: after B's 34 with -4444, A's 163 with two records reaches B as
// a kind-5 block of 100 bytes ahead of B's next reply, and nothing of it
// reaches A; any other value of 34 answers -32000.
TEST_F(Q7ServerDataRequests, StructureInformationReachesTheOtherClientsThatAskedForNotices) {
    LoggedInClient a(port), b(port);
    ASSERT_TRUE(a.ok && b.ok);
    const auto on = b.Request(kNotificationsCode, RequestData().Long(kEnableNoticesValue));
    ASSERT_TRUE(on);
    EXPECT_EQ(on->status, 0);
    EXPECT_TRUE(on->data.empty());
    EXPECT_EQ(ReadWordAnswer(*a.Request(kNotificationsCode, RequestData().Long(7))), std::optional<int16_t>(-32000));
    const std::vector<uint8_t> one(50, 0x11), two(50, 0x22);
    ASSERT_EQ(a.Request(kStructureInfoCode, StructureInfoData({one, two}))->status, 0);
    const auto next = b.Request(kTableCountCode);
    ASSERT_TRUE(next);
    ASSERT_EQ(next->notices.size(), 1u);
    EXPECT_EQ(next->notices[0].kind, kStructureInfoNotice);
    EXPECT_EQ(next->notices[0].value, 100);
    std::vector<uint8_t> both = one;
    both.insert(both.end(), two.begin(), two.end());
    EXPECT_EQ(next->notices[0].data, both);
    const auto mine = a.Request(kTableCountCode);
    ASSERT_TRUE(mine);
    EXPECT_TRUE(mine->notices.empty());
    EXPECT_EQ(a.Request(kHelloCode, RequestData().Word(1))->status, 0);
}

// With a password system: the users' resource leaves as the one byte 0
// whatever it holds, the hashes, keys and certificates not at all, and the
// structure file only to a user with full rights.
TEST(Q7ServerSecretResources, PasswordsKeysAndTheStructureFileStayOnTheServer) {
    ServedProgram program("q7server-secrets");
    ASSERT_TRUE(program.Made());
    ASSERT_TRUE(password_system::GivePasswordSystem(program.Database(), {{"Designer", "sesame"}, {"Administrator", "admin"}, {"Clerk", "clerk"}}));
    const uint16_t port = program.Start();
    ASSERT_NE(port, 0) << program.Output();
    LoggedInClient clerk(port, "Clerk", "clerk"), designer(port, "Designer", "sesame");
    ASSERT_TRUE(clerk.ok) << clerk.loginStatus;
    ASSERT_TRUE(designer.ok) << designer.loginStatus;
    for (LoggedInClient* c : {&clerk, &designer}) {
        const auto passwords = c->Request(kGetResourceCode, ResourceRecord(0, FourCC("PAQ7"), 0));
        ASSERT_TRUE(passwords);
        EXPECT_EQ(passwords->status, 0);
        EXPECT_EQ(passwords->data, std::vector<uint8_t>{0});
        const auto locked = c->Request(kGetLockedResourceCode, ResourceRecord(0, FourCC("PAQ7"), 0));
        ASSERT_TRUE(locked);
        EXPECT_EQ(locked->data, std::vector<uint8_t>{0});
        ASSERT_EQ(c->Request(kUnloadResourceCode, ResourceRecord(0, FourCC("PAQ7"), 0))->status, 0);
        EXPECT_EQ(c->Request(kGetIndexedResourceCode, ResourceRecord(0, FourCC("PAQ7"), 1))->data,
                  std::vector<uint8_t>{0});
        const auto all = c->Request(kAllResourcesOfTypeCode, AllResourcesData(0, FourCC("PAQ7"), 1, false, false));
        ASSERT_TRUE(all);
        EXPECT_EQ(all->data, (std::vector<uint8_t>{1, 0, 0, 0, 0}));
        for (const char* secret : {"PHQ7", "PKEY", "CERT"}) {
            for (int16_t code : {kGetResourceCode, kGetIndexedResourceCode, kGetLockedResourceCode}) {
                const auto r = c->Request(code, ResourceRecord(0, FourCC(*reinterpret_cast<const char(*)[5]>(secret)),
                                                                code == kGetIndexedResourceCode ? 1 : 0));
                ASSERT_TRUE(r);
                EXPECT_EQ(r->status, -1) << secret << " " << code;
                EXPECT_TRUE(r->data.empty());
            }
        }
    }
    const auto refused = GetStructureFile(clerk);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, -1);
    EXPECT_EQ(refused->length, -1);
    const auto given = GetStructureFile(designer);
    ASSERT_TRUE(given);
    EXPECT_EQ(given->status, 0);
    EXPECT_GT(given->length, 0);
    // A client that has not logged in gets none of them.
    TransportConnection stranger(port);
    ClientSession s(stranger, 1);
    ASSERT_TRUE(s.Open());
    ASSERT_EQ(s.ReadAdmission(), std::optional<int16_t>(-1));
    EXPECT_EQ(s.Request(kGetResourceCode, ResourceRecord(0, FourCC("PAQ7"), 0))->status, -1);
    EXPECT_EQ(s.Request(kStructureFileCode, RequestData().Word(1))->status, -1);
}

// Searches, indexes, relations and arrays: 97 searches within the
// selection; an index made by 48 (waiting for its build) serves 79, 124 and
// the index form of 166; 94 and 166 give the distinct values as one packed
// array; 122 and 93 follow the relation between visits and patients; 91
// streams columns after its count and 92 writes arrays back into records.
TEST_F(Q7ServerDataRequests, SearchesIndexesRelationsAndArraysWorkOverTheSelection) {
    LoggedInClient a(port);
    ASSERT_TRUE(a.ok);
    const std::vector<std::string> names = {"Kim", "Ann", "Lou", "Ann", "Bo"};
    for (size_t i = 0; i < names.size(); ++i) ASSERT_EQ(NewPatient(a, names[i], int32_t(10 * (i + 1))), int32_t(i));
    for (int32_t patient : {20, 20, 40})
        ASSERT_EQ(a.Request(kNewRecordCode, FieldValues(kVisits).LongInteger(kVisitPatient, patient).Date(kVisitDay, 1, 2, 2024))
                      ->status,
                  0);
    // A search within the selection narrows what the search over the table found.
    auto wide = RequestWithProgress(a, kSearchCode, SearchData(kPatients, {LongLine(kNumber, kGreaterOp, 25)}), 1);
    ASSERT_TRUE(wide);
    EXPECT_EQ(ReadSearchResult(wide->result).value_or(SearchResult{}).found, 3);
    auto narrow =
        RequestWithProgress(a, kSearchInSelectionCode, SearchData(kPatients, {AlphaLine(kName, kEqualOp, "Ann")}), 1);
    ASSERT_TRUE(narrow);
    const auto narrowed = ReadSearchResult(narrow->result);
    ASSERT_TRUE(narrowed);
    EXPECT_EQ(narrowed->found, 1);
    EXPECT_EQ(Selection(a, kPatients), std::vector<int32_t>{3});
    // Two lines joined by "or"; a line with a bad operator is refused.
    auto either = RequestWithProgress(
        a, kSearchCode,
        SearchData(kPatients, {LongLine(kNumber, kEqualOp, 10), LongLine(kNumber, kEqualOp, 50, kOrLine)}), 1);
    ASSERT_TRUE(either);
    EXPECT_EQ(Selection(a, kPatients), (std::vector<int32_t>{0, 4}));
    const auto bad = a.Request(kSearchCode, SearchData(kPatients, {LongLine(kNumber, 99, 10)}));
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->status, -50);
    EXPECT_EQ(Selection(a, kPatients), (std::vector<int32_t>{0, 4}));
    // A line count marked for argument entries, with data of another
    // length than the entries': the plain form.
    std::vector<uint8_t> marked = SearchData(kPatients, {LongLine(kNumber, kEqualOp, 30)});
    marked[0] = 0xFF;
    marked[1] = 0xFF;
    marked.insert(marked.end(), 5, 0xEE);
    auto plain = RequestWithProgress(a, kSearchCode, marked, 1);
    ASSERT_TRUE(plain);
    EXPECT_EQ(ReadSearchResult(plain->result).value_or(SearchResult{}).found, 1);
    EXPECT_EQ(Selection(a, kPatients), std::vector<int32_t>{2});
    // No index yet: 79 and 124 say so. 48 builds one and answers once it is built.
    EXPECT_EQ(a.Request(kFindKeyCode, FindKeyData(kPatients, kName, "Lou"))->status, -9970);
    EXPECT_EQ(a.Request(kScanIndexCode, ScanIndexData(2, kPatients, kName))->status, -9970);
    // The build keys every record: it waits for those the client locks.
    ASSERT_EQ(a.Request(kReleaseRecordCode, NumberAndTable(0, int16_t(-kPatients)))->status, 0);
    ASSERT_EQ(a.Request(kReleaseRecordCode, NumberAndTable(0, int16_t(-kVisits)))->status, 0);
    ASSERT_EQ(a.Request(kCreateIndexCode, CreateIndexData(kPatients, kName, true))->status, 0);
    ASSERT_TRUE(IndexBuilt(a, kPatients, kName, "Ann"));
    const auto key = a.Request(kFindKeyCode, FindKeyData(kPatients, kName, "Lou"));
    ASSERT_TRUE(key);
    EXPECT_EQ(key->status, 0);
    EXPECT_EQ(ReadLongAnswer(*key), std::optional<int32_t>(2));
    const auto keyBack = a.Request(kFindKeyCode, FindKeyData(kPatients, int16_t(-kName), "Lou"));
    ASSERT_TRUE(keyBack);
    EXPECT_EQ(keyBack->data.size(), 86u);
    ASSERT_EQ(a.Request(kScanIndexCode, ScanIndexData(2, kPatients, kName))->status, 0);
    EXPECT_EQ(Selection(a, kPatients).size(), 2u);
    // Distinct names over all the records, from the values and from the index.
    ASSERT_EQ(ReadLongAnswer(*a.Request(kSelectAllCode, TableOnly(kPatients))), std::optional<int32_t>(5));
    for (const bool fromIndex : {false, true}) {
        const auto distinct = RequestDistinct(a, kDistinctValuesCode, DistinctData(kPatients, kName, fromIndex));
        ASSERT_TRUE(distinct);
        ASSERT_EQ(distinct->exchange.reply.status, 0);
        const auto array = ReadPackedArray(distinct->values);
        ASSERT_TRUE(array) << distinct->values.size();
        EXPECT_EQ(array->kind, kTextArray);
        EXPECT_EQ(array->texts, (std::vector<std::string>{"Ann", "Bo", "Kim", "Lou"}));
    }
    const auto old = RequestDistinct(a, kDistinctValuesOldCode, DistinctData(kPatients, kName));
    ASSERT_TRUE(old);
    EXPECT_EQ(ReadPackedArray(old->values).value_or(PackedArray{}).texts.size(), 4u);
    // Without an index, the index form is refused before any work.
    EXPECT_EQ(a.Request(kDistinctValuesCode, DistinctData(kPatients, kNumber, true))->status, -9970);
    // The index dropped: 79 says so again.
    ASSERT_EQ(a.Request(kDropIndexCode, IndexFieldData(kPatients, kName))->status, 0);
    EXPECT_EQ(a.Request(kFindKeyCode, FindKeyData(kPatients, kName, "Lou"))->status, -9970);
    EXPECT_EQ(a.Request(kRemoveIndexBeingBuiltCode, IndexFieldData(kPatients, kName))->status, 0);

    // Relations: the patients of all visits (122), the visits of the
    // selected patients through the visits' related field (93). A
    // selection is related through the index of the field it reaches.
    ASSERT_EQ(a.Request(kCreateIndexCode, CreateIndexData(kPatients, kNumber, false))->status, 0);
    ASSERT_TRUE(IndexBuilt(a, kPatients, kNumber, "20"));
    ASSERT_EQ(ReadLongAnswer(*a.Request(kSelectAllCode, TableOnly(kVisits))), std::optional<int32_t>(3));
    auto joined = RequestWithProgress(a, kJoinCode, RequestData().Word(kVisits).Word(kPatients), 1);
    ASSERT_TRUE(joined);
    const auto join = ReadJoinResult(joined->result);
    ASSERT_TRUE(join) << joined->reply.status << " " << joined->finalError;
    EXPECT_EQ(join->selection, 2);
    EXPECT_EQ(join->records, 5);
    std::vector<int32_t> patients = Selection(a, kPatients);
    std::sort(patients.begin(), patients.end());
    EXPECT_EQ(patients, (std::vector<int32_t>{1, 3}));
    ASSERT_EQ(a.Request(kLoadRecordAsSelectionCode, NumberAndTable(1, kPatients))->status, 0);
    auto related = RequestWithProgress(a, kRelatedSelectionCode, RelatedSelectionData(kVisits, kVisitPatient), 0);
    ASSERT_TRUE(related);
    EXPECT_EQ(related->reply.status, 0);
    EXPECT_EQ(Selection(a, kVisits), (std::vector<int32_t>{0, 1}));
    // The related patient's fields from a visit (64), and as texts (141).
    ASSERT_EQ(a.Request(kLoadRecordAsSelectionCode, NumberAndTable(2, kVisits))->status, 0);
    const auto other = a.Request(kRelatedFieldsCode, RelatedFieldsData(kVisits, {{kPatients, kName}, {kVisits, kVisitPatient}}));
    ASSERT_TRUE(other);
    const auto slices = ReadFieldSlices(*other, 2);
    ASSERT_TRUE(slices);
    EXPECT_EQ(AlphaValue((*slices)[0]), "Ann");
    EXPECT_EQ((*slices)[1], RequestData().Long(40).Get());
    const std::vector<std::string> formats = {"", ""};
    const auto texts =
        a.Request(kRelatedFieldsFormattedCode, RelatedFieldsData(kVisits, {{kPatients, kName}, {kVisits, kVisitPatient}}, &formats));
    ASSERT_TRUE(texts);
    const auto textSlices = ReadFieldSlices(*texts, 2);
    ASSERT_TRUE(textSlices);
    EXPECT_EQ(AlphaValue((*textSlices)[0]), "Ann");
    EXPECT_EQ(AlphaValue((*textSlices)[1]), "40");

    // Columns out (91), then written back with one row more (92).
    ASSERT_EQ(ReadLongAnswer(*a.Request(kSelectAllCode, TableOnly(kPatients))), std::optional<int32_t>(5));
    const auto columns = SelectionToArrays(a, SelectionToArraysData(kPatients, {{kPatients, kName}, {kPatients, kNumber}}),
                                           {WireType::alpha, WireType::longInteger});
    ASSERT_TRUE(columns);
    ASSERT_EQ(columns->records, 5);
    EXPECT_EQ(AlphaValue(columns->rows[2][0]), "Lou");
    EXPECT_EQ(columns->rows[2][1], RequestData().Long(30).Get());
    const auto ranged = SelectionToArrays(
        a, SelectionToArraysData(kPatients, {{kPatients, kNumber}}, std::make_pair(int32_t(3), int32_t(9))),
        {WireType::longInteger});
    ASSERT_TRUE(ranged);
    EXPECT_EQ(ranged->records, 2);
    RequestData rows;
    for (int32_t i = 0; i < 6; ++i) rows.Long(1000 + i);
    const auto written =
        a.Request(kArraysToSelectionCode, ArraysToSelectionData(kPatients, {{kNumber, WireType::longInteger}}, 6, rows));
    ASSERT_TRUE(written);
    EXPECT_EQ(written->status, 0);
    EXPECT_EQ(RecordCount(a, kPatients), 6);
    const auto after = SelectionToArrays(a, SelectionToArraysData(kPatients, {{kPatients, kNumber}}), {WireType::longInteger});
    ASSERT_TRUE(after);
    ASSERT_EQ(after->records, 6);
    for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(after->rows[size_t(i)][0], RequestData().Long(1000 + i).Get()) << i;
    // Rows cut short change nothing.
    const auto cut = a.Request(kArraysToSelectionCode,
                               ArraysToSelectionData(kPatients, {{kNumber, WireType::longInteger}}, 7, rows));
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->status, -50);
    EXPECT_EQ(RecordCount(a, kPatients), 6);
    EXPECT_EQ(a.Request(kFlushCacheCode)->status, 0);
}

// Locks by the current position and lock modes; read-only tables lend
// records without locking them.
TEST_F(Q7ServerDataRequests, LocksFollowPositionsModesAndReadOnlyTables) {
    LoggedInClient a(port), b(port);
    ASSERT_TRUE(a.ok && b.ok);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(NewPatient(a, "P", i), i);
    // A reads record 1 read-only: B's load is not flagged.
    ASSERT_EQ(a.Request(kReadOnlyTablesCode, TableOnly(kPatients))->status, 0);
    ASSERT_TRUE(ReadLoadedRecord(*a.Request(kLoadRecordCode, NumberAndTable(1, kPatients))));
    EXPECT_FALSE(ReadLoadedRecord(*b.Request(kLoadRecordCode, NumberAndTable(1, kPatients)))->lockedElsewhere);
    ASSERT_EQ(b.Request(kReleaseRecordCode, NumberAndTable(1, kPatients))->status, 0);
    // Read-write again: A's load locks it.
    ASSERT_EQ(a.Request(kReadWriteTablesCode, TableOnly(-1))->status, 0);
    ASSERT_TRUE(ReadLoadedRecord(*a.Request(kLoadRecordCode, NumberAndTable(1, kPatients))));
    EXPECT_TRUE(ReadLoadedRecord(*b.Request(kLoadRecordCode, NumberAndTable(1, kPatients)))->lockedElsewhere);
    // The lock swaps mode and back, and stays A's.
    ASSERT_EQ(a.Request(kLockToSecondModeCode, NumberAndTable(1, kPatients))->status, 0);
    ASSERT_EQ(a.Request(kLockToFirstModeCode, NumberAndTable(1, kPatients))->status, 0);
    EXPECT_GT(ReadWordAnswer(*b.Request(kRecordLockerCode, NumberAndTable(1, kPatients))).value_or(0), 0);
    // Unlocked by the selection's current position.
    ASSERT_EQ(a.Request(kLoadRecordAsSelectionCode, NumberAndTable(1, kPatients))->status, 0);
    ASSERT_EQ(a.Request(kUnlockAtPositionCode, TableOnly(kPatients))->status, 0);
    EXPECT_EQ(ReadWordAnswer(*b.Request(kRecordLockerCode, NumberAndTable(1, kPatients))), std::optional<int16_t>(0));
    EXPECT_EQ(a.Request(kReadOnlyTablesCode, TableOnly(0))->status, -9972);
}

// A's current record keeps what A loaded across its lock's swaps, whatever B tries on it
// meanwhile.
TEST_F(Q7ServerDataRequests, ACurrentRecordReadsAsLoadedAcrossItsLockSwaps) {
    LoggedInClient a(port), b(port);
    ASSERT_TRUE(a.ok && b.ok);
    for (int i = 0; i < 2; ++i) ASSERT_EQ(NewPatient(a, "P", i), i);
    ASSERT_EQ(a.Request(kLoadRecordAsSelectionCode, NumberAndTable(1, kPatients))->status, 0);
    for (const int16_t swap : {kLockToSecondModeCode, kLockToFirstModeCode}) {
        ASSERT_EQ(a.Request(swap, NumberAndTable(1, kPatients))->status, 0);
        ASSERT_EQ(b.Request(kLoadRecordAsSelectionCode, NumberAndTable(1, kPatients))->status, 0);
        b.Request(kModifyRecordCode, FieldValues(kPatients).Alpha(kName, "Q"));
        const auto fields = Fields(a, kPatients, {kName, kNumber});
        ASSERT_EQ(fields.size(), 2u) << swap;
        EXPECT_EQ(AlphaValue(fields[0]), "P") << swap;
        EXPECT_EQ(fields[1], RequestData().Long(1).Get()) << swap;
    }
}

// A request the server must refuse, with the status it answers.
struct Refused {
    const char* what;
    int16_t code;
    std::vector<uint8_t> data;
    int16_t status;
};

// Every cut of a request's data at its field boundaries before the end.
void AddCuts(std::vector<Refused>& out, const char* what, int16_t code, const std::vector<uint8_t>& whole,
             const std::vector<size_t>& boundaries) {
    for (const size_t at : boundaries)
        out.push_back({what, code, std::vector<uint8_t>(whole.begin(), whole.begin() + std::ptrdiff_t(at)),
                       int16_t(-50)});
}

// Malformed structure, record, selection, search and index requests: data
// cut at every field boundary, counts past what came, tables 0 and n + 1,
// fields 0 and n + 1, a wrong type, records -1, past the last and of a
// transaction that is not running. Each answers its status without data,
// and no record, selection, lock, index or byte of the data file changes.
TEST_F(Q7ServerDataRequests, MalformedRequestsAreRefusedAndChangeNothing) {
    {
        LoggedInClient a(port);
        ASSERT_TRUE(a.ok);
        for (int i = 0; i < 3; ++i) ASSERT_EQ(NewPatient(a, "P" + std::to_string(i), 10 * i), i);
    }
    // What a stop and a start leave of the data file: the reference.
    program.Stop();
    ASSERT_NE(program.Start(), 0);
    program.Stop();
    const std::vector<uint8_t> before = FileBytes(program.DataFile());
    ASSERT_FALSE(before.empty());
    port = program.Start();
    ASSERT_NE(port, 0);
    LoggedInClient c(port), other(port);
    ASSERT_TRUE(c.ok && other.ok);
    ASSERT_EQ(ReadLongAnswer(*c.Request(kSelectAllCode, TableOnly(kPatients))), std::optional<int32_t>(3));

    const int16_t pastTable = kTables + 1;
    const int16_t pastField = kPatientFields + 1;
    std::vector<Refused> cases;
    // Structure and resources.
    const std::vector<uint8_t> resource = ResourceRecord(0, kEmptyType, kEmptyId);
    for (const int16_t code : {kGetResourceCode, kGetIndexedResourceCode, kGetLockedResourceCode, kUnloadResourceCode,
                               kResourceLockerCode})
        AddCuts(cases, "resource record", code, resource, {0, 4, 8, 9});
    AddCuts(cases, "unique id", kUniqueIdCode, UniqueIdData(0, kEmptyType), {0, 4, 7});
    AddCuts(cases, "map", kGetResourceMapCode, RequestData().Long(0), {0, 3});
    for (const int16_t code : {kResourceIdOfNameCode, kResourceNameOfIdCode})
        AddCuts(cases, "name record", code, NameRecord(kEmptyType, kEmptyId, "x"), {0, 4, 6, 37});
    AddCuts(cases, "id by name", kResourceIdByNameCode, ResourceIdByNameData(kEmptyType, "xy"), {0, 4, 5, 6});
    AddCuts(cases, "structure file", kStructureFileCode, RequestData().Word(1), {0, 1});
    AddCuts(cases, "all of a type", kAllResourcesOfTypeCode, AllResourcesData(0, kEmptyType, 1, true, true),
            {0, 4, 8, 10, 11});
    AddCuts(cases, "notices", kNotificationsCode, RequestData().Long(-4444), {0, 3});
    AddCuts(cases, "definition", kTableDefinitionCode, TableOnly(kPatients), {0, 1});
    AddCuts(cases, "name pairs", kFieldNumbersCode, FieldNumbersData({{"Patients", "Name"}}), {0, 1, 2, 65});
    std::vector<uint8_t> pairs = FieldNumbersData({{"Patients", "Name"}});
    pairs[0] = 2;
    cases.push_back({"name pairs counted past the data", kFieldNumbersCode, pairs, -50});
    pairs[0] = 0xFF;
    pairs[1] = 0xFF;
    cases.push_back({"name pairs counted below 0", kFieldNumbersCode, pairs, -50});
    // Records and selections.
    for (const int16_t code : {kLoadRecordCode, kLoadRecordAsSelectionCode, kDeleteRecordCode,
                               kDeleteRecordAtPositionCode, kReleaseRecordCode, kLockToSecondModeCode,
                               kLockToFirstModeCode, kRecordLockerCode, kRecordAtPositionCode, kGotoPositionCode,
                               kRemoveFromSelectionCode, kAppendToSelectionCode})
        AddCuts(cases, "number and table", code, NumberAndTable(0, kPatients), {0, 4, 5});
    AddCuts(cases, "load with options", kLoadRecordWithOptionsCode, LoadWithOptionsData(0, kPatients), {0, 4, 6, 8, 39});
    AddCuts(cases, "save", kSaveRecordCode, SaveRecordData(0, kPatients, {1, 2, 3, 4}), {0, 4, 5, 6});
    const std::vector<uint8_t> values = FieldValues(kPatients).Alpha(kName, "Ann").LongInteger(kNumber, 7);
    for (const int16_t code : {kModifyRecordCode, kNewRecordCode})
        AddCuts(cases, "field values", code, values, {0, 1, 3, 4, 6, 10, 12, 15});
    AddCuts(cases, "put at position", kPutRecordAtPositionCode, PutRecordAtPositionData(0, kPatients, 1), {0, 4, 6, 9});
    AddCuts(cases, "selection size", kSetSelectionSizeCode, SetSelectionSizeData(kPatients, 1), {0, 2, 5});
    AddCuts(cases, "select one", kSelectOneRecordCode, SelectOneRecordData(kPatients, 1), {0, 4, 6, 9});
    for (const int16_t code : {kSelectAllCode, kRecordCountCode, kSelectionToBitsCode, kCountersCode,
                               kUnlockAtPositionCode, kDeleteSelectionCode, kNewRecordsCountCode, kReadOnlyTablesCode,
                               kReadWriteTablesCode})
        AddCuts(cases, "table", code, TableOnly(kPatients), {0, 1});
    AddCuts(cases, "position of", kPositionOfRecordCode, TableAndRecord(kPatients, 1), {0, 2, 5});
    AddCuts(cases, "record numbers", kRecordNumbersCode, RecordNumbersData(0, kPatients, 3), {0, 4, 6, 9});
    AddCuts(cases, "bits to selection", kBitsToSelectionCode, BitsToSelectionData({}, kPatients, 0), {0, 5});
    AddCuts(cases, "delete marked", kDeleteMarkedCode, DeleteMarkedData({}, 0, kPatients), {0, 5});
    AddCuts(cases, "range bits", kSelectionRangeBitsCode, RangeBitsData(kPatients, 1, 2), {0, 2, 6, 9});
    AddCuts(cases, "get fields", kGetFieldsCode, GetFieldsData(kPatients, {kName, kNumber}), {0, 2, 4, 6, 7});
    AddCuts(cases, "related fields", kRelatedFieldsCode, RelatedFieldsData(kVisits, {{kPatients, kName}}),
            {0, 2, 4, 6, 7});
    const std::vector<std::string> formats = {"##"};
    AddCuts(cases, "formatted fields", kRelatedFieldsFormattedCode,
            RelatedFieldsData(kVisits, {{kPatients, kName}}, &formats), {0, 2, 4, 8, 9, 10});
    std::vector<uint8_t> fields = GetFieldsData(kPatients, {kName});
    fields[0] = 2;
    cases.push_back({"fields counted past the data", kGetFieldsCode, fields, -50});
    // Searches, sorts, relations, values, arrays and indexes.
    for (const int16_t code : {kSearchCode, kSearchInSelectionCode})
        AddCuts(cases, "query", code, SearchData(kPatients, {LongLine(kNumber, kEqualOp, 10)}), {0, 2, 4, 99});
    AddCuts(cases, "sort", kSortCode, SortData(kPatients, {SortCriterion{kName, true, 0}}), {0, 2, 4, 99});
    AddCuts(cases, "find key", kFindKeyCode, FindKeyData(kPatients, kName, "Ann"), {0, 2, 86, 88, 89});
    AddCuts(cases, "join", kJoinCode, RequestData().Word(kVisits).Word(kPatients), {0, 2, 3});
    AddCuts(cases, "scan", kScanIndexCode, ScanIndexData(2, kPatients, kName), {0, 4, 6, 7});
    AddCuts(cases, "related selection", kRelatedSelectionCode, RelatedSelectionData(kVisits, kVisitPatient),
            {0, 2, 4, 5});
    for (const int16_t code : {kDistinctValuesCode, kDistinctValuesOldCode})
        AddCuts(cases, "distinct", code, DistinctData(kPatients, kName), {0, 2, 4, 6, 7});
    AddCuts(cases, "selection to arrays", kSelectionToArraysCode,
            SelectionToArraysData(kPatients, {{kPatients, kName}}, std::make_pair(int32_t(0), int32_t(2))),
            {0, 2, 4, 6, 8, 12, 15});
    RequestData row;
    row.Long(1).Long(2);
    const std::vector<uint8_t> arrays = ArraysToSelectionData(kPatients, {{kNumber, WireType::longInteger}}, 2, row);
    AddCuts(cases, "arrays to selection", kArraysToSelectionCode, arrays, {0, 2, 4, 6, 8, 10, 13, 14, 17});
    AddCuts(cases, "create index", kCreateIndexCode, CreateIndexData(kPatients, kName), {0, 2, 4, 6, 7});
    for (const int16_t code : {kDropIndexCode, kRemoveIndexBeingBuiltCode})
        AddCuts(cases, "index field", code, IndexFieldData(kPatients, kName), {0, 2, 3});
    std::vector<uint8_t> lines = SearchData(kPatients, {LongLine(kNumber, kEqualOp, 10)});
    lines[0] = 2;
    cases.push_back({"query counted past the data", kSearchCode, lines, -50});
    lines[0] = 0;
    cases.push_back({"query of no lines", kSearchCode, lines, -50});
    std::vector<uint8_t> rows = arrays;
    rows[10] = 3;
    cases.push_back({"rows counted past the data", kArraysToSelectionCode, rows, -50});

    // Tables 0 and past the last.
    for (const int16_t t : {int16_t(0), pastTable}) {
        cases.push_back({"definition table", kTableDefinitionCode, TableOnly(t), -9972});
        for (const int16_t code : {kLoadRecordCode, kLoadRecordAsSelectionCode, kDeleteRecordCode,
                                   kDeleteRecordAtPositionCode, kReleaseRecordCode, kLockToSecondModeCode,
                                   kRecordLockerCode, kRecordAtPositionCode, kGotoPositionCode,
                                   kRemoveFromSelectionCode, kAppendToSelectionCode})
            cases.push_back({"number and table", code, NumberAndTable(0, t), -9972});
        for (const int16_t code : {kSelectAllCode, kRecordCountCode, kSelectionToBitsCode, kCountersCode,
                                   kUnlockAtPositionCode, kDeleteSelectionCode, kNewRecordsCountCode,
                                   kReadOnlyTablesCode, kReadWriteTablesCode})
            cases.push_back({"table", code, TableOnly(t), -9972});
        cases.push_back({"load with options table", kLoadRecordWithOptionsCode, LoadWithOptionsData(0, t), -9972});
        cases.push_back({"save table", kSaveRecordCode, SaveRecordData(0, t, {1, 2, 3, 4}), -9972});
        cases.push_back({"change table", kModifyRecordCode, FieldValues(t).Alpha(kName, "Ann"), -9972});
        cases.push_back({"new table", kNewRecordCode, FieldValues(t).Alpha(kName, "Ann"), -9972});
        cases.push_back({"put table", kPutRecordAtPositionCode, PutRecordAtPositionData(0, t, 1), -9972});
        cases.push_back({"select one table", kSelectOneRecordCode, SelectOneRecordData(t, 1), -9972});
        cases.push_back({"position of table", kPositionOfRecordCode, TableAndRecord(t, 1), -9972});
        cases.push_back({"numbers table", kRecordNumbersCode, RecordNumbersData(0, t, 1), -9972});
        cases.push_back({"bits table", kBitsToSelectionCode, BitsToSelectionData({0xFF}, t, 8), -9972});
        cases.push_back({"marked table", kDeleteMarkedCode, DeleteMarkedData({0xFF}, 8, t), -9972});
        cases.push_back({"range table", kSelectionRangeBitsCode, RangeBitsData(t, 1, 2), -9972});
        cases.push_back({"fields table", kGetFieldsCode, GetFieldsData(t, {kName}), -9972});
        cases.push_back({"related table", kRelatedFieldsCode, RelatedFieldsData(t, {{kPatients, kName}}), -9972});
        cases.push_back({"related pair table", kRelatedFieldsCode, RelatedFieldsData(kVisits, {{t, kName}}), -9972});
        cases.push_back({"query table", kSearchCode, SearchData(t, {LongLine(kNumber, kEqualOp, 10)}), -9972});
        cases.push_back({"sort table", kSortCode, SortData(t, {SortCriterion{kName, true, 0}}), -9972});
        cases.push_back({"find key table", kFindKeyCode, FindKeyData(t, kName, "Ann"), -9972});
        cases.push_back({"join from", kJoinCode, RequestData().Word(t).Word(kPatients), -9972});
        cases.push_back({"join to", kJoinCode, RequestData().Word(kVisits).Word(t), -9972});
        cases.push_back({"scan table", kScanIndexCode, ScanIndexData(2, t, kName), -9972});
        cases.push_back({"related selection table", kRelatedSelectionCode, RelatedSelectionData(t, 1), -9972});
        cases.push_back({"distinct table", kDistinctValuesCode, DistinctData(t, kName), -9972});
        cases.push_back({"arrays out table", kSelectionToArraysCode, SelectionToArraysData(t, {{t, kName}}), -9972});
        cases.push_back({"arrays in table", kArraysToSelectionCode,
                         ArraysToSelectionData(t, {{kNumber, WireType::longInteger}}, 2, row), -9972});
        cases.push_back({"create index table", kCreateIndexCode, CreateIndexData(t, kName), -9972});
        cases.push_back({"drop index table", kDropIndexCode, IndexFieldData(t, kName), -9972});
    }
    cases.push_back({"counters below -1", kCountersCode, TableOnly(-2), -9972});
    cases.push_back({"selection size table", kSetSelectionSizeCode, SetSelectionSizeData(pastTable, 0), -9972});
    // Fields 0 and past the last.
    for (const int16_t f : {int16_t(0), pastField}) {
        cases.push_back({"change field", kModifyRecordCode, FieldValues(kPatients).Alpha(f, "Ann"), -9971});
        cases.push_back({"new field", kNewRecordCode, FieldValues(kPatients).Alpha(kName, "A").Alpha(f, "B"), -9971});
        cases.push_back({"fields field", kGetFieldsCode, GetFieldsData(kPatients, {kName, f}), -9971});
        cases.push_back({"related field", kRelatedFieldsCode, RelatedFieldsData(kVisits, {{kPatients, f}}), -9971});
        cases.push_back({"sort field", kSortCode, SortData(kPatients, {SortCriterion{f, true, 0}}), -9971});
        cases.push_back({"find key field", kFindKeyCode, FindKeyData(kPatients, f, "Ann"), -9971});
        cases.push_back({"scan field", kScanIndexCode, ScanIndexData(2, kPatients, f), -9971});
        cases.push_back({"related selection field", kRelatedSelectionCode, RelatedSelectionData(kVisits, f), -9971});
        cases.push_back({"distinct field", kDistinctValuesCode, DistinctData(kPatients, f), -9971});
        cases.push_back({"arrays out field", kSelectionToArraysCode,
                         SelectionToArraysData(kPatients, {{kPatients, f}}), -9971});
        cases.push_back({"arrays in field", kArraysToSelectionCode,
                         ArraysToSelectionData(kPatients, {{f, WireType::longInteger}}, 2, row), -9971});
        cases.push_back({"create index field", kCreateIndexCode, CreateIndexData(kPatients, f), -9971});
        cases.push_back({"drop index field", kDropIndexCode, IndexFieldData(kPatients, f), -9971});
    }
    // A field of the wrong type.
    cases.push_back({"change of another type", kModifyRecordCode,
                     FieldValues(kPatients).Raw(kNumber, uint8_t(WireType::alpha), {1, 'x'}), -9966});
    cases.push_back({"new of another type", kNewRecordCode,
                     FieldValues(kPatients).Raw(kName, uint8_t(WireType::longInteger), {1, 0, 0, 0}), -9966});
    cases.push_back({"array of another type", kArraysToSelectionCode,
                     ArraysToSelectionData(kPatients, {{kNumber, WireType::alpha}}, 2, RequestData().PString("a").PString("b")),
                     -9966});
    cases.push_back({"index of a text", kCreateIndexCode, CreateIndexData(kPatients, kNotes), -9966});
    // Records -1, past the last and of a transaction that is not running.
    for (const int32_t r : {int32_t(-1), int32_t(3), int32_t(18000000)}) {
        const int16_t past = r == 3 ? int16_t(-39) : int16_t(-9963);
        cases.push_back({"load record", kLoadRecordCode, NumberAndTable(r, kPatients), past});
        cases.push_back({"load as selection record", kLoadRecordAsSelectionCode, NumberAndTable(r, kPatients), past});
        cases.push_back({"load with options record", kLoadRecordWithOptionsCode, LoadWithOptionsData(r, kPatients), past});
        cases.push_back({"delete record", kDeleteRecordCode, NumberAndTable(r, kPatients), -9963});
        cases.push_back({"lock mode record", kLockToSecondModeCode, NumberAndTable(r, kPatients), -9963});
        cases.push_back({"put record", kPutRecordAtPositionCode, PutRecordAtPositionData(0, kPatients, r), -9963});
        cases.push_back({"select one record", kSelectOneRecordCode, SelectOneRecordData(kPatients, r), -9963});
        cases.push_back({"append record", kAppendToSelectionCode, NumberAndTable(r, kPatients), -9963});
        if (r >= 0) cases.push_back({"save record", kSaveRecordCode, SaveRecordData(r, kPatients, {1, 2, 3, 4}), -9963});
    }
    // Positions outside the selection.
    for (const int32_t position : {int32_t(-1), int32_t(3)}) {
        cases.push_back({"delete at position", kDeleteRecordAtPositionCode, NumberAndTable(position, kPatients), -9963});
        cases.push_back({"go to position", kGotoPositionCode, NumberAndTable(position, kPatients), -9968});
        cases.push_back({"remove at position", kRemoveFromSelectionCode, NumberAndTable(position, kPatients), -9968});
        cases.push_back({"put at position", kPutRecordAtPositionCode, PutRecordAtPositionData(position, kPatients, 1),
                         -9968});
    }
    // Sizes and starts below 0 or past every record; a damaged record image.
    cases.push_back({"selection size past the records", kSetSelectionSizeCode, SetSelectionSizeData(kPatients, 4), -50});
    cases.push_back({"selection size below 0", kSetSelectionSizeCode, SetSelectionSizeData(kPatients, -1), -50});
    cases.push_back({"numbers from below 0", kRecordNumbersCode, RecordNumbersData(-1, kPatients, 1), -50});
    cases.push_back({"numbers counted below 0", kRecordNumbersCode, RecordNumbersData(0, kPatients, -1), -50});
    cases.push_back({"damaged image", kSaveRecordCode, SaveRecordData(1, kPatients, {1, 2, 3, 4}), -10502});
    cases.push_back({"transaction bits outside one", kBitsToSelectionCode,
                     BitsToSelectionData({0xFF}, int16_t(-kPatients), 8), -9963});

    for (const Refused& r : cases) {
        const auto reply = c.Request(r.code, r.data);
        ASSERT_TRUE(reply) << r.what << " (" << r.code << ", " << r.data.size() << " bytes)";
        EXPECT_EQ(reply->status, r.status) << r.what << " (" << r.code << ", " << r.data.size() << " bytes)";
        EXPECT_TRUE(reply->data.empty()) << r.what << " (" << r.code << ", " << r.data.size() << " bytes)";
    }
    // Nothing changed: the records, the selection, the locks, the indexes.
    EXPECT_EQ(RecordCount(c, kPatients), 3);
    EXPECT_EQ(Selection(c, kPatients), (std::vector<int32_t>{0, 1, 2}));
    for (int32_t record = 0; record < 3; ++record)
        EXPECT_EQ(ReadWordAnswer(*other.Request(kRecordLockerCode, NumberAndTable(record, kPatients))),
                  std::optional<int16_t>(0))
            << record;
    EXPECT_EQ(c.Request(kFindKeyCode, FindKeyData(kPatients, kName, "P1"))->status, -9970);
    ASSERT_EQ(c.Request(kSelectAllCode, TableOnly(kPatients))->status, 0);
    const auto names = Fields(c, kPatients, {kName, kNumber});
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(AlphaValue(names[0]), "P0");
    EXPECT_EQ(names[1], RequestData().Long(0).Get());
    c.connection.Close();
    other.connection.Close();
    program.Stop();
    EXPECT_TRUE(FileBytes(program.DataFile()) == before) << "the data file changed";
}

// The locks of a client that vanishes go with it: a record it loaded and
// one it locked are free for the others once its connection is gone.
TEST_F(Q7ServerDataRequests, AVanishedClientsRecordLocksAreReleased) {
    LoggedInClient b(port);
    ASSERT_TRUE(b.ok);
    {
        LoggedInClient a(port);
        ASSERT_TRUE(a.ok);
        ASSERT_EQ(NewPatient(a, "Ann", 1), 0);
        ASSERT_EQ(NewPatient(a, "Bob", 2), 1);
        ASSERT_TRUE(ReadLoadedRecord(*a.Request(kLoadRecordCode, NumberAndTable(0, kPatients))));
        ASSERT_EQ(a.Request(kLockRecordCode, NumberAndTable(1, kPatients))->status, 0);
        for (const int32_t record : {0, 1})
            ASSERT_GT(ReadWordAnswer(*b.Request(kRecordLockerCode, NumberAndTable(record, kPatients))).value_or(0), 0)
                << record;
        a.connection.Close();
    }
    auto unlocked = [&] {
        for (const int32_t record : {0, 1})
            if (ReadWordAnswer(*b.Request(kRecordLockerCode, NumberAndTable(record, kPatients))) !=
                std::optional<int16_t>(0))
                return false;
        return true;
    };
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!unlocked() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(unlocked());
    const auto loaded = b.Request(kLoadRecordCode, NumberAndTable(0, kPatients));
    ASSERT_TRUE(loaded);
    const auto record = ReadLoadedRecord(*loaded);
    ASSERT_TRUE(record);
    EXPECT_FALSE(record->lockedElsewhere);
}

// Before a login a client may read the table definitions to learn the
// structure, and then its connection ends.
TEST_F(Q7ServerDataRequests, AClientThatHasNotLoggedInIsLetGoAfterTheTableDefinitions) {
    LoggedInClient a(port);
    ASSERT_TRUE(a.ok);
    const auto listed = a.Request(kAllResourcesOfTypeCode, AllResourcesData(0, FourCC("FIQ7"), 1, true, false));
    ASSERT_TRUE(listed);
    const auto entries = ReadAllResources(*listed, 1, true, false);
    ASSERT_TRUE(entries);
    TransportConnection connection(port);
    ClientSession session(connection, 1);
    ASSERT_TRUE(session.Open());
    ASSERT_EQ(session.ReadAdmission(), std::optional<int16_t>(-1));
    const auto definitions = session.Request(kGetResourceCode, ResourceRecord(0, FourCC("FIQ7"), (*entries)[0].id));
    ASSERT_TRUE(definitions);
    EXPECT_EQ(definitions->status, 0);
    EXPECT_EQ(ReadResourceAnswer(*definitions).bytes, (*entries)[0].bytes);
    EXPECT_FALSE(session.Request(kGetResourceCode, ResourceRecord(0, kEmptyType, kEmptyId)));
    // The logged-in client is served on.
    EXPECT_EQ(a.Request(kTableCountCode)->status, 0);
}

}  // namespace q7server_data
