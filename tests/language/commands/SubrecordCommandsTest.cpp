// The sub-record commands and the field statistics over sub-records, on a
// new record of a table whose fifth field is a sub-table of a real and a
// long sub-field; and query lines on a sub-field over stored records.
#include "language/commands/SubrecordCommands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/cache/CacheZone.h"
#include "engine/query/QueryLines.h"
#include "engine/records/RecordBuffers.h"
#include "engine/records/TableDefinition.h"
#include "language/commands/QueryCommands.h"
#include "tests/language/commands/DataCommandCall.h"
#include "tests/support/RecordImageBuilders.h"

namespace lang::test_data {
namespace {

constexpr int16_t kSubtable = 5;
constexpr int16_t kSubReal = 1, kSubLong = 2;

class SubrecordCommandsTest : public DataCommandsTest {
protected:
    void SetUp() override {
        DataCommandsTest::SetUp();
        fSub = record_test::MakeDefinitions({{FieldType::real, 0}, {FieldType::longInteger, 10}}, 14);
        fOwn = record_test::MakeDefinitions({{FieldType::longInteger, 0},
                                             {FieldType::real, 4},
                                             {FieldType::number8, 14},
                                             {FieldType::alpha, 22},
                                             {FieldType::subtable, 44, fSub}},
                                            48);
        fSaved = W::Definitions();
        W::Definitions() = fOwn;
        ASSERT_EQ(Run(68, {TableArg(kT)}), 0);
    }
    void TearDown() override {
        Run(212, {TableArg(kT)});
        W::Definitions() = fSaved;
        mac::DisposeHandle(fOwn);
        mac::DisposeHandle(fSub);
        DataCommandsTest::TearDown();
    }
    // Appends sub-records holding the values (real and long alike).
    void Add(const std::vector<double>& values) {
        for (const double x : values) {
            ASSERT_EQ(Run(72, {FieldArg(kT, kSubtable)}), 0);
            const Handle s = GetCurrentSubrecord(kT, kSubtable);
            ASSERT_NE(s, 0u);
            FieldValue v;
            v.real = x;
            SetRecordFieldValue(fSub, s, kSubReal, v);
            v.number = int32_t(x);
            SetRecordFieldValue(fSub, s, kSubLong, v);
        }
    }
    // The real sub-field of the sub-selection, walked with 61 and 62 until 37.
    std::vector<double> Walk() {
        std::vector<double> out;
        Run(61, {FieldArg(kT, kSubtable)});
        for (int guard = 0; guard < 100; ++guard) {
            LangValue end = UndefinedValue();
            Run(37, {FieldArg(kT, kSubtable)}, &end);
            if (end.U8(kOffPayload)) break;
            FieldValue v;
            GetRecordFieldValue(fSub, GetCurrentSubrecord(kT, kSubtable), kSubReal, &v);
            out.push_back(v.real);
            Run(62, {FieldArg(kT, kSubtable)});
        }
        return out;
    }
    // Writes a record whose long field is number and whose sub-records hold
    // the values (real and long alike) to the file; answers its number.
    static int32_t Store(int32_t number, const std::vector<int32_t>& values) {
        record_test::ImageWriter w(false);
        w.Field(FieldType::longInteger, 0, 0);
        w.Field(FieldType::real, 0, 4);
        w.Field(FieldType::number8, 0, 14);
        w.Field(FieldType::alpha, 0, 22);
        w.Field(FieldType::subtable, 0, 44);
        record_test::ImageBytes d(52, 0);  // the sub-table field's 8 bytes end at 52
        record_test::Put32(d, 0, number, false);
        w.Data(d);
        for (const int32_t x : values) {
            record_test::ImageWriter s(false);
            s.Field(FieldType::real, 0, 0);
            s.Field(FieldType::longInteger, 0, 10);
            record_test::ImageBytes sd(14, 0);
            record_test::PutReal(sd, 0, x);
            record_test::Put32(sd, 10, x, false);
            s.Data(sd);
            w.Sub(s.Bytes(0, 0));
        }
        w.EndSubList();
        const int32_t record = TableSlotCount(kT);
        const record_test::ImageBytes block = record_test::MakeBlock(w.Bytes(0, 1), false, record * 256 + kT);
        uint32_t address = 0;
        EXPECT_TRUE(GetDataFileHooks().allocateSpace(int32_t(block.size()), &address));
        const int16_t ref = TheDataFile().segments[0].fileRef;
        int32_t count = int32_t(block.size());
        EXPECT_EQ(mac::SetFPos(ref, mac::fsFromStart, address), mac::noErr);
        EXPECT_EQ(mac::FSWrite(ref, &count, block.data()), mac::noErr);
        return W::AppendRecord(int32_t(address), int32_t(block.size()));
    }

    Handle fSub = 0, fOwn = 0, fSaved = 0;
};

TEST_F(SubrecordCommandsTest, WalkingPastTheLastSubrecordEnds) {
    LangValue end = UndefinedValue();
    Run(37, {FieldArg(kT, kSubtable)}, &end);
    EXPECT_EQ(end.U8(kOffPayload), 1);
    Add({3, -1, 2});
    EXPECT_EQ(Walk(), (std::vector<double>{3, -1, 2}));
    // Past the last: 37 is true and a further 62 does nothing.
    ASSERT_EQ(Run(62, {FieldArg(kT, kSubtable)}), 0);
    Run(37, {FieldArg(kT, kSubtable)}, &end);
    EXPECT_EQ(end.U8(kOffPayload), 1);
    // 109 makes every sub-record the sub-selection again, the first current.
    ASSERT_EQ(Run(109, {FieldArg(kT, kSubtable)}), 0);
    Run(199, {FieldArg(kT, kSubtable)}, &end);
    EXPECT_EQ(end.U8(kOffPayload), 0);
    EXPECT_EQ(RunReal(7, {FieldArg(kT, kSubtable)}), 3);
    // A field that is no sub-table field: error 6.
    EXPECT_EQ(Run(61, {FieldArg(kT, W::kLongField)}), 6);
}

// The dispatcher's 96, 111 and 201 through their service.
bool RunListCommand(int16_t number, std::initializer_list<LangValue> arguments) {
    static bool answered = false;
    test_values::ValueCall call(number, arguments);
    call.Run([](CommandCall& c) { answered = SubrecordListCommand(c.commandNumber, c); });
    return answered;
}

TEST_F(SubrecordCommandsTest, DeletingAndMovingBackThroughTheSubselection) {
    const auto current = [this] {
        FieldValue v;
        const Handle s = GetCurrentSubrecord(kT, kSubtable);
        if (s == 0) return -1.0;
        GetRecordFieldValue(fSub, s, kSubReal, &v);
        return v.real;
    };
    // Nothing to delete or make current yet.
    EXPECT_TRUE(RunListCommand(96, {FieldArg(kT, kSubtable)}));
    EXPECT_TRUE(RunListCommand(201, {FieldArg(kT, kSubtable)}));
    EXPECT_EQ(current(), -1);
    Add({1, 2, 3, 4});
    E().modified = 0;
    // 201: the last; 111 walks back and ends with none before the first.
    EXPECT_TRUE(RunListCommand(201, {FieldArg(kT, kSubtable)}));
    EXPECT_EQ(current(), 4);
    EXPECT_TRUE(RunListCommand(111, {FieldArg(kT, kSubtable)}));
    EXPECT_EQ(current(), 3);
    EXPECT_TRUE(RunListCommand(96, {FieldArg(kT, kSubtable)}));
    EXPECT_EQ(current(), -1);
    EXPECT_EQ(E().modified, 1);
    EXPECT_EQ(Walk(), (std::vector<double>{1, 2, 4}));
    Run(61, {FieldArg(kT, kSubtable)});
    EXPECT_TRUE(RunListCommand(111, {FieldArg(kT, kSubtable)}));
    EXPECT_EQ(current(), -1);
    // A deleted first sub-record leaves the others in order.
    Run(61, {FieldArg(kT, kSubtable)});
    EXPECT_TRUE(RunListCommand(96, {FieldArg(kT, kSubtable)}));
    EXPECT_EQ(Walk(), (std::vector<double>{2, 4}));
    Run(109, {FieldArg(kT, kSubtable)});
    EXPECT_EQ(Walk(), (std::vector<double>{2, 4}));
    // A current sub-record outside the sub-selection: 111 makes its last current.
    Run(61, {FieldArg(kT, kSubtable)});
    const Handle first = GetCurrentSubrecord(kT, kSubtable);
    RecordBufferHeader header{};
    std::memcpy(&header, CacheHandleData(first), sizeof header);
    SetSubrecordList(fOwn, E().recordBuffer, kSubtable, header.selectionNext);
    EXPECT_TRUE(RunListCommand(111, {FieldArg(kT, kSubtable)}));
    EXPECT_EQ(current(), 4);
    // A field of another type is refused (the dispatcher raises error 6);
    // an argument that names no field is left alone.
    EXPECT_FALSE(RunListCommand(111, {FieldArg(kT, W::kLongField)}));
    EXPECT_TRUE(RunListCommand(201, {Longint(3)}));
    EXPECT_EQ(PendingRuntimeError(), 0);
}

TEST_F(SubrecordCommandsTest, SortingBySubfields) {
    Add({5, 1, 5, 3});
    ASSERT_EQ(Run(107, {FieldArg(kT, kSubtable), FieldArg(kT, kSubtable, kSubReal)}), 0);
    EXPECT_EQ(Walk(), (std::vector<double>{1, 3, 5, 5}));
    ASSERT_EQ(Run(107, {FieldArg(kT, kSubtable), FieldArg(kT, kSubtable, kSubLong), OperatorArg(kArgOpLess)}), 0);
    EXPECT_EQ(Walk(), (std::vector<double>{5, 5, 3, 1}));
    // A sort argument that is no direct sub-field: error 22, the others sort.
    EXPECT_EQ(Run(107, {FieldArg(kT, kSubtable), FieldArg(kT, W::kLongField), FieldArg(kT, kSubtable, kSubReal)}), 22);
    EXPECT_EQ(Walk(), (std::vector<double>{1, 3, 5, 5}));
}

TEST_F(SubrecordCommandsTest, StatisticsOverSubrecords) {
    // No sub-records: every answer 0.
    for (int16_t command = 1; command <= 4; ++command)
        EXPECT_EQ(RunReal(command, {FieldArg(kT, kSubtable, kSubReal)}), 0) << command;
    Add({-4, -2.5, -9});
    struct Case {
        int16_t command;
        double value;
    };
    for (const Case& c : {Case{1, -15.5}, Case{2, -15.5 / 3}, Case{3, -2.5}, Case{4, -9}, Case{28, 16 + 6.25 + 81}})
        EXPECT_NEAR(RunReal(c.command, {FieldArg(kT, kSubtable, kSubReal)}), c.value, 1e-12) << c.command;
    const double n = 3, s = -15.5, q = 16 + 6.25 + 81;
    EXPECT_NEAR(RunReal(27, {FieldArg(kT, kSubtable, kSubReal)}), (n * q - s * s) / ((n - 1) * n), 1e-12);
}

TEST_F(SubrecordCommandsTest, AQueryLineOnASubfieldFindsTheRecordsOfMatchingSubrecords) {
    // Records 0 to 3, long fields 100 to 103.
    const std::vector<std::vector<int32_t>> subrecords = {{1, 2}, {}, {5, 2}, {7}};
    for (size_t i = 0; i < subrecords.size(); ++i) ASSERT_EQ(Store(100 + int32_t(i), subrecords[i]), int32_t(i));
    // A line left waiting names the sub-table field and the path to the sub-field.
    ASSERT_EQ(
        Run(277, {TableArg(kT), FieldArg(kT, kSubtable, kSubLong), Text("="), Longint(2), OperatorArg(kArgOpStar)}), 0);
    const QueryDescription* q = PendingQueryLines(kT);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(QueryLineAt(*q, 1)->field, -kSubtable);
    EXPECT_EQ(QueryLineAt(*q, 1)->type, uint8_t(FieldType::longInteger));
    EXPECT_EQ(QueryPathAt(*q, 1)->count, 1);
    EXPECT_EQ(QueryPathAt(*q, 1)->fields[0], kSubLong);
    ResetQueryCommands();
    struct Case {
        std::vector<LangValue> first;
        std::vector<LangValue> second;  // joined with OR, none when empty
        std::vector<int32_t> found;
    };
    const std::vector<Case> cases = {
        {{FieldArg(kT, kSubtable, kSubLong), Text("="), Longint(2)}, {}, {0, 2}},
        {{FieldArg(kT, kSubtable, kSubLong), Text(">"), Longint(4)}, {}, {2, 3}},
        {{FieldArg(kT, kSubtable, kSubReal), Text("<"), test_values::Real(1.5)}, {}, {0}},
        {{FieldArg(kT, kSubtable, kSubLong), Text("="), Longint(7)},
         {FieldArg(kT, W::kLongField), Text("="), Longint(100)},
         {0, 3}},
    };
    for (const Case& c : cases) {
        if (c.second.empty()) {
            ASSERT_EQ(Run(277, {TableArg(kT), c.first[0], c.first[1], c.first[2]}), 0);
        } else {
            ASSERT_EQ(Run(277, {TableArg(kT), c.first[0], c.first[1], c.first[2], OperatorArg(kArgOpStar)}), 0);
            ASSERT_EQ(Run(277, {TableArg(kT), OperatorArg(kArgOpOr), c.second[0], c.second[1], c.second[2]}), 0);
        }
        std::vector<int32_t> found = Selection();
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, c.found) << c.found.size();
    }
    // No such sub-field, or a path through a field that is no sub-table field:
    // refused, and the selection stays.
    const std::vector<int32_t> before = Selection();
    for (const LangValue& f : {FieldArg(kT, kSubtable, 9), FieldArg(kT, W::kLongField, kSubLong)})
        EXPECT_EQ(Run(277, {TableArg(kT), f, Text("="), Longint(2)}), kErrWrongArrayKind);
    EXPECT_EQ(Selection(), before);
}

}  // namespace
}  // namespace lang::test_data
