// The sub-record commands and the field statistics over sub-records, on a
// new record of a table whose fifth field is a sub-table of a real and a
// long sub-field.
#include "language/commands/SubrecordCommands.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/records/TableDefinition.h"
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

}  // namespace
}  // namespace lang::test_data
