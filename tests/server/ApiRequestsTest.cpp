// Requests in API mode, on a database opened by the system's own start-up:
// a process without a link runs 91 and 92 through the dispatcher; 91's
// description message reads a range of the selection into arrays (record
// numbers and fields of every kind) answered in one reply, 92's values
// message writes arrays into the selection and makes the records past its
// end, leaving a record another process holds as it is. Malformed messages
// answer their status and change nothing; a process with a link gets no
// API answer.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/EngineSecurityHooks.h"
#include "engine/core/RecordLocks.h"
#include "engine/selection/ACVCritArray.h"
#include "engine/selection/RecordSets.h"
#include "engine/selection/Selections.h"
#include "language/values/ArrayValueHelpers.h"
#include "language/values/LangValueOps.h"
#include "platform/toolbox/ByteOrder.h"
#include "server/ApiRequests.h"
#include "server/SearchRequests.h"
#include "tests/support/DataRequestsDatabase.h"
#include "tests/support/TempFolder.h"
#include "toolbox/values/PackedValues.h"

namespace api_requests_test {

using namespace data_requests_db;
using lang::LangValue;

// Gives records 0 to 4. The tests rely on a position in the leading selection being the record
// number too.
constexpr int32_t kStored = 5;

// Low byte first, whatever the host's order: 0x1234 goes in as 34 12. Masking keeps the two's
// complement of a negative value, so -1 becomes FF FF.
void Put16(std::vector<uint8_t>& b, int32_t v) {
    b.push_back(uint8_t(v & 0xFF));
    b.push_back(uint8_t((v >> 8) & 0xFF));
}
// Low half first, so the four bytes are little-endian as a whole: 99 becomes 63 00 00 00.
void Put32(std::vector<uint8_t>& b, int32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, (v >> 16) & 0xFFFF);
}

// One column as 91 asks for it. Table 0 stands for the message's own table, field 0 for the record
// number, and length matters to the string column alone here, being 0 in the others.
struct Column {
    int16_t table, field, kind, length;
};

// 91's message: the range, the table, the columns.
std::vector<uint8_t> Description(int32_t first, int32_t last, int16_t table, const std::vector<Column>& columns) {
    // Layout: first and last (4 bytes each, 0-based, both included), the table at offset 8, the
    // column count at offset 10, then 8 bytes a column from offset 12. Zeros then fill a short
    // message up to the minimum, so one with no columns still has an acceptable length.
    std::vector<uint8_t> b;
    Put32(b, first);
    Put32(b, last);
    Put16(b, table);
    Put16(b, int16_t(columns.size()));
    for (const Column& c : columns) {
        Put16(b, c.table);
        Put16(b, c.field);
        Put16(b, c.kind);
        Put16(b, c.length);
    }
    while (b.size() < size_t(kDescriptionRequestMinimum)) b.push_back(0);
    return b;
}

// 92's message: the columns (table, field) and one packed array each.
std::vector<uint8_t> Values(int16_t table, const std::vector<std::pair<int16_t, int16_t>>& columns,
                            const std::vector<LangValue>& arrays) {
    // Layout: column count, table and a zero word (6 bytes), 4 bytes a column, then the packed
    // arrays. With one column the first array starts at offset 10.
    std::vector<uint8_t> b;
    Put16(b, int16_t(columns.size()));
    Put16(b, table);
    Put16(b, 0);
    for (const auto& [t, f] : columns) {
        Put16(b, t);
        Put16(b, f);
    }
    // Nothing in the message ties an array to its column but the order, so arrays must come in the
    // order of columns. The counts are not compared here, which lets a test send columns without
    // arrays.
    PackedMemoryChannel channel(false);
    for (const LangValue& a : arrays) BufferTempPutValue(channel, a);
    b.insert(b.end(), channel.Output().begin(), channel.Output().end());
    return b;
}

// Unpacks values until the bytes run out or one fails to read. A damaged reply therefore shows as
// a shorter list, which is why callers assert the size before indexing. The caller clears the
// values.
std::vector<LangValue> ReadValues(const std::vector<uint8_t>& bytes) {
    std::vector<LangValue> values;
    PackedMemoryChannel channel(std::span<const uint8_t>(bytes), false);
    while (channel.Remaining() > 0) {
        LangValue v;
        v.MakeUndefined();
        if (BufferTempGetValue(channel, v) != 0) break;
        values.push_back(v);
    }
    return values;
}

// Element i, counted from 1, comes back as a length byte and its text; 255 characters and that
// byte fill the 256 exactly.
std::string StringElement(const LangValue& a, int32_t i) {
    uint8_t p[256] = {};
    lang::GetStringArrayElement(a, i, p, 255);
    return std::string(reinterpret_cast<const char*>(p + 1), p[0]);
}

// Elements keep the order of numbers. The caller clears the array.
LangValue LongArray(const std::vector<int32_t>& numbers) {
    LangValue a;
    lang::NewLongArrayValue(a);
    for (int32_t n : numbers) lang::AppendNumberToArray(a, n);
    return a;
}

LangValue TextArray(const std::vector<std::string>& texts) {
    LangValue a;
    lang::NewTextArrayValue(a);
    for (const std::string& t : texts) {
        // A length byte followed by the text, without a terminator, so a text may have at most 255
        // characters.
        std::vector<uint8_t> p(t.size() + 1);
        p[0] = uint8_t(t.size());
        std::memcpy(p.data() + 1, t.data(), t.size());
        lang::AppendTextToArray(a, p.data());
    }
    return a;
}

// The number and name stored in record r.
std::pair<int32_t, std::string> Stored(int32_t r) {
    // Set for this one load and reset right after it, so that a record held by another process can
    // still be read and later loads behave as usual. Needs a running engine process, and leaves
    // the table with no current record.
    TableEntryOf(kPatients)->readOnlyLoad = 1;
    LoadRecordAsCurrent(r, kPatients, false, false, 0, 0, 0);
    TableSelectionEntry* e = TableEntryOf(kPatients);
    e->readOnlyLoad = 0;
    FieldValue number, name;
    if (e != nullptr && e->loaded) {
        GetRecordFieldValue(StateTableDefinitions(kPatients), e->recordBuffer, kNumber, &number);
        GetRecordFieldValue(StateTableDefinitions(kPatients), e->recordBuffer, kName, &name);
    }
    UnloadCurrentRecord(kPatients);
    return {number.number, std::string(reinterpret_cast<const char*>(name.alpha + 1), name.alpha[0])};
}

class ApiRequests : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fFolder.Ok());
        fPath = fFolder.Join("Api.Q7B");
        MakeDatabase(fPath, kStored);
        // A fatal failure inside MakeDatabase returns only from that helper, so SetUp has to ask
        // for it before going on.
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(StartSystem());
        fHarness = std::make_unique<ProcessHarness>();
        ASSERT_EQ(opening::OpenDatabase(fPath), 0);
    }
    // Undoes SetUp in reverse: the database closes while the harness and the system still exist.
    // GoogleTest calls this even after a fatal failure in SetUp, when fHarness may still be null.
    void TearDown() override {
        opening::CloseOpenedDatabase();
        fHarness.reset();
        ResetSystem();
    }
    // Runs body in a process of its own, to its end.
    void InProcess(const std::function<void()>& body, const char* name = "api") {
        // An ASSERT that fails in body returns from body alone, so done is still set and the test
        // ends at once with that failure instead of waiting out the bound.
        bool done = false;
        // The process runs as the engine's own processes do, with the
        // system's token: a process with no user is served only what a
        // client may ask before its login.
        ASSERT_GT(fHarness->Launch(
                      [&] {
                          if (taskuser* record = CurrentProcessRecord()) SecurityGiveSystemToken(*record);
                          body();
                          done = true;
                      },
                      name),
                  0);
        ASSERT_TRUE(fHarness->RunUntil([&] { return done; }, 20000));
    }

    TempFolder fFolder{"api-requests"};
    std::string fPath;
    std::unique_ptr<ProcessHarness> fHarness;
};

TEST_F(ApiRequests, SelectionToArraysAnswersTheRangeInOneReply) {
    InProcess([] {
        // Record 2 holds a picture of three bytes.
        LoadRecordAsCurrent(2, kPatients, false, false, 0, 0, 0);
        FieldValue photo;
        photo.handle = mac::NewHandle(3);
        photo.length = 3;
        // The field is written straight into the record buffer, so the test sets the modified mark
        // itself before saving.
        SetRecordFieldValue(StateTableDefinitions(kPatients), TableEntryOf(kPatients)->recordBuffer, kPhoto, photo);
        TableEntryOf(kPatients)->modified = 1;
        SaveCurrentRecord(kPatients, false);
        ASSERT_FALSE(StoreFailed());
        // Unloaded before the request, so that the later checks for no current record and no lock
        // on record 2 tell about the request alone.
        UnloadCurrentRecord(kPatients);
        SelectLeadingRecords(kPatients, kStored);
        // Positions 1 to 3 (0-based); the name column names no table.
        const std::vector<Column> columns = {{kPatients, 0, lang::kKindLongintArray, 0},
                                             {kPatients, kNumber, lang::kKindLongintArray, 0},
                                             {0, kName, lang::kKindStringArray, 20},
                                             {kPatients, kWeight, lang::kKindRealArray, 0},
                                             {kPatients, kVisitsCount, kNoArrayElementType, 0},
                                             {kPatients, kPhoto, lang::kKindPictureArray, 0}};
        // kNoArrayElementType leaves the array kind to the field, which gives an integer array for
        // kVisitsCount. The other columns name the kind they want.
        const clientserver::ApiReply reply =
            clientserver::RunApiRequest(clientserver::kSelectionToArraysRequest, Description(1, 3, kPatients, columns));
        ASSERT_TRUE(reply.answered);
        EXPECT_EQ(reply.status, 0);
        std::vector<LangValue> arrays = ReadValues(reply.data);
        ASSERT_EQ(arrays.size(), columns.size());
        EXPECT_EQ(arrays[0].Kind(), lang::kKindLongintArray);
        EXPECT_EQ(arrays[2].Kind(), lang::kKindStringArray);
        EXPECT_EQ(arrays[3].Kind(), lang::kKindRealArray);
        EXPECT_EQ(arrays[4].Kind(), lang::kKindIntegerArray);
        for (const LangValue& a : arrays) EXPECT_EQ(lang::GetArrayValueSize(a), 3);
        // The picture of position 2 (element 2), a handle of its own.
        ASSERT_EQ(arrays[5].Kind(), lang::kKindPictureArray);
        // The array's block is itself a handle to 4-byte handles, with element n at byte n * 4:
        // element 2 is read at byte 8.
        const Handle pictures = arrays[5].HandleAt(lang::kOffArrayBlock);
        ASSERT_NE(pictures, 0u);
        EXPECT_EQ(mac::GetHandleSize(Handle(mac::LoadLE32(mac::HandleData(pictures) + 2 * 4))), 3);
        // Record 1 was given no picture, so its element is the null handle.
        EXPECT_EQ(mac::LoadLE32(mac::HandleData(pictures) + 1 * 4), 0u);
        // Elements count from 1 and the range starts at position 1, so element i is position i and
        // also record i.
        for (int32_t i = 1; i <= 3; ++i) {
            const int32_t r = i;  // the selection holds records 0 to 4 in order
            EXPECT_EQ(lang::GetArrayElementNumber(arrays[0], i), r) << i;
            EXPECT_EQ(lang::GetArrayElementNumber(arrays[1], i), NumberOf(r)) << i;
            EXPECT_EQ(StringElement(arrays[2], i), NameOf(r)) << i;
            EXPECT_EQ(lang::GetArrayElementReal(arrays[3], i), WeightOf(r)) << i;
            EXPECT_EQ(lang::GetIntegerArrayElement(arrays[4], i), r % 4) << i;
        }
        // The records were read without their locks and none is left current.
        EXPECT_FALSE(TableEntryOf(kPatients)->loaded);
        EXPECT_EQ(GetRecordLockOwner(kPatients, 2), 0);
        // Cleared before the vector is assigned the next reply's values.
        for (LangValue& a : arrays) lang::ClearValue(a);
        // A range past the selection is cut to it; one before it is empty.
        const auto clipped = clientserver::RunApiRequest(
            clientserver::kSelectionToArraysRequest,
            Description(3, 99, kPatients, {{kPatients, kNumber, lang::kKindLongintArray, 0}}));
        arrays = ReadValues(clipped.data);
        ASSERT_EQ(arrays.size(), 1u);
        // Positions 3 to 99 of five records become 3 to 4: two elements, the second being record
        // 4.
        EXPECT_EQ(lang::GetArrayValueSize(arrays[0]), 2);
        EXPECT_EQ(lang::GetArrayElementNumber(arrays[0], 2), NumberOf(4));
        lang::ClearValue(arrays[0]);
        const auto empty = clientserver::RunApiRequest(
            clientserver::kSelectionToArraysRequest,
            Description(4, 2, kPatients, {{kPatients, kNumber, lang::kKindLongintArray, 0}}));
        arrays = ReadValues(empty.data);
        ASSERT_EQ(arrays.size(), 1u);
        // An empty range still answers one array for the column, with no elements.
        EXPECT_EQ(lang::GetArrayValueSize(arrays[0]), 0);
        lang::ClearValue(arrays[0]);
    });
}

TEST_F(ApiRequests, ArraysToSelectionUpdatesInOrderAndMakesTheRestLeavingAHeldRecord) {
    // Another process holds record 2.
    bool holding = false, release = false, released = false;
    ASSERT_GT(fHarness->Launch(
                  [&] {
                      // A plain load, without the read-only mark, so this process keeps the record
                      // to itself until it unloads it.
                      LoadRecordAsCurrent(2, kPatients, false, false, 0, 0, 0);
                      holding = true;
                      while (!release) YieldAbsolute();
                      UnloadCurrentRecord(kPatients);
                      released = true;
                  },
                  "holder"),
              0);
    // Without this wait the request could run before the record is held, and would then write it.
    ASSERT_TRUE(fHarness->RunUntil([&] { return holding; }, 20000));
    InProcess([] {
        SelectLeadingRecords(kPatients, kStored);
        LangValue numbers = LongArray({101, 102, 103, 104, 105, 106, 107});
        LangValue names = TextArray({"a", "b", "c", "d", "e", "f", "a name longer than the field's twenty"});
        const auto reply = clientserver::RunApiRequest(
            clientserver::kArraysToSelectionRequest,
            Values(kPatients, {{kPatients, kNumber}, {0, kName}}, {numbers, names}));
        // The message already holds the packed copies. Clearing comes before the first ASSERT so
        // that a failure does not skip it.
        lang::ClearValue(numbers);
        lang::ClearValue(names);
        ASSERT_TRUE(reply.answered);
        EXPECT_EQ(reply.status, 0);
        EXPECT_TRUE(reply.data.empty());
        // The selection grew by the two new records, in their order.
        const TableSelectionEntry* e = TableEntryOf(kPatients);
        ASSERT_EQ(e->recordCount, kStored + 2);
        // Positions count from 0, so 5 and 6 are the two added records. Their record numbers are
        // looked up, not assumed.
        const int32_t sixth = GetSelectedRecordNumber(5, kPatients);
        const int32_t seventh = GetSelectedRecordNumber(6, kPatients);
        EXPECT_EQ(Stored(sixth), std::make_pair(106, std::string("f")));
        // The 37 characters sent are cut to the field's 20.
        EXPECT_EQ(Stored(seventh).second, std::string("a name longer than t"));
        // Record r takes element r + 1, held record or not: 103 and "c" are dropped, and record 3
        // still gets 104 and "d".
        for (int32_t r : {0, 1, 3, 4})
            EXPECT_EQ(Stored(r), std::make_pair(101 + r, std::string(1, char('a' + r)))) << r;
        // The held record kept its values and is the locked set.
        EXPECT_EQ(Stored(2), std::make_pair(NumberOf(2), NameOf(2)));
        // A length byte of 9, then the nine letters of the name.
        const uint8_t locked[] = "\x09LockedSet";
        EXPECT_EQ(CountNamedSet(locked), 1);
        EXPECT_TRUE(IsRecordInNamedSet(locked, 2));
    });
    release = true;
    // The holder uses this test's local flags by reference, so it must finish before the test
    // returns.
    ASSERT_TRUE(fHarness->RunUntil([&] { return released; }, 20000));
}

TEST_F(ApiRequests, MalformedMessagesAnswerTheirStatusAndChangeNothing) {
    InProcess([] {
        SelectLeadingRecords(kPatients, kStored);
        const auto number = [](int16_t table, int16_t field) {
            return std::vector<Column>{{table, field, lang::kKindLongintArray, 0}};
        };
        std::vector<uint8_t> shortDescription = Description(0, 1, kPatients, number(kPatients, kNumber));
        // One byte under the minimum.
        shortDescription.resize(size_t(kDescriptionRequestMinimum) - 1);
        std::vector<uint8_t> countPastData = Description(0, 1, kPatients, number(kPatients, kNumber));
        // Offset 10 is the low byte of the column count: the message now claims nine columns and
        // carries one.
        countPastData[10] = 9;
        LangValue numbers = LongArray({7, 8});
        const std::vector<uint8_t> goodValues = Values(kPatients, {{kPatients, kNumber}}, {numbers});
        lang::ClearValue(numbers);
        std::vector<uint8_t> cutValue = goodValues;
        // The header and column list take the first 10 bytes and stay whole; only the packed array
        // loses its end.
        cutValue.resize(cutValue.size() - 3);
        struct Case {
            const char* what;
            int16_t code;
            std::vector<uint8_t> data;
            int16_t status;
        };
        const int16_t s2a = clientserver::kSelectionToArraysRequest, a2s = clientserver::kArraysToSelectionRequest;
        // The 92 rows with a wrong table or field carry no arrays at all, yet expect the table's
        // or field's status: columns are judged before values are read. Field 0, readable through
        // 91, cannot be written. The row cut to 7 bytes ends inside its column list.
        const std::vector<Case> cases = {
            {"description cut", s2a, shortDescription, -50},
            {"columns past the data", s2a, countPastData, -50},
            {"table 0", s2a, Description(0, 1, 0, number(kPatients, kNumber)), -9972},
            {"table n + 1", s2a, Description(0, 1, kTables + 1, number(kPatients, kNumber)), -9972},
            {"column table n + 1", s2a, Description(0, 1, kPatients, number(kTables + 1, kNumber)), -9972},
            {"field n + 1", s2a, Description(0, 1, kPatients, number(kPatients, kPatientFields + 1)), -9971},
            {"not an array kind", s2a, Description(0, 1, kPatients, {{kPatients, kNumber, lang::kKindLongint, 0}}),
             -9966},
            {"values cut", a2s, std::vector<uint8_t>(goodValues.begin(), goodValues.begin() + 7), -50},
            {"value cut", a2s, cutValue, -1},
            {"values table 0", a2s, Values(0, {{kPatients, kNumber}}, {}), -9972},
            {"values of another table", a2s, Values(kPatients, {{kVisits, kVisitPatient}}, {}), -9972},
            {"field 0 written", a2s, Values(kPatients, {{kPatients, 0}}, {}), -9971},
        };
        for (const Case& c : cases) {
            const auto reply = clientserver::RunApiRequest(c.code, c.data);
            ASSERT_TRUE(reply.answered) << c.what;
            // In the table -1 stands for any status but 0; that row does not pin the code.
            if (c.status == -1) {
                EXPECT_NE(reply.status, 0) << c.what;
            } else {
                EXPECT_EQ(reply.status, c.status) << c.what;
            }
            EXPECT_TRUE(reply.data.empty()) << c.what;
        }
        // All the cases ran on one selection, so a write or a new record from any of them would
        // show here.
        for (int32_t r = 0; r < kStored; ++r) EXPECT_EQ(Stored(r), std::make_pair(NumberOf(r), NameOf(r))) << r;
        EXPECT_EQ(TableEntryOf(kPatients)->recordCount, kStored);
    });
}

TEST_F(ApiRequests, AProcessWithoutAUserOrWithALinkIsNotServedInApiMode) {
    bool refused = false;
    // Launched directly and not through InProcess, which would give it the system's token.
    ASSERT_GT(fHarness->Launch(
                  [&] {
                      refused = clientserver::RunApiRequest(clientserver::kSelectionToArraysRequest,
                                                            Description(0, 1, kPatients, {}))
                                    .status == -1;
                  },
                  "nobody"),
              0);
    // refused turns true only on status -1; any other answer leaves the wait to reach its bound
    // and fail.
    ASSERT_TRUE(fHarness->RunUntil([&] { return refused; }, 20000));
    InProcess([] {
        // This process has the token, so the link set below is what keeps it from being served.
        clientserver::ClientProcessState* p = clientserver::ClientStateOf(int16_t(GetCurrentProcessNumber()));
        p->component = 1;
        p->link = 77;
        const auto reply = clientserver::RunApiRequest(clientserver::kSelectionToArraysRequest,
                                                       Description(0, 1, kPatients, {}));
        EXPECT_FALSE(reply.answered);
        EXPECT_EQ(reply.status, -1);
        // The state is kept by process number, so it is undone here, while that number is still
        // this process's.
        p->component = 0;
        p->link = 0;
        clientserver::ForgetClientState(int16_t(GetCurrentProcessNumber()));
    });
}

}  // namespace api_requests_test
