// Aggregates scanned over a selection and fed into print accumulators.
#include "engine/selection/Aggregates.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/process/Scheduler.h"
#include "engine/process/SchedulerControl.h"
#include "engine/selection/Selections.h"
#include "tests/support/ProcessHarness.h"
#include "tests/support/RecordStateWorld.h"

namespace aggregates_test {

constexpr int16_t kT = RecordStateWorld::kTable;
using W = RecordStateWorld;

class AggregatesTest : public ::testing::Test {
protected:
    RecordStateWorld fWorld;

    // Puts record i at position i, so positions and record numbers are the same in these tests.
    static void SelectAll() {
        const int32_t n = TableSlotCount(kT);
        ResizeSelection(kT, n);
        for (int32_t i = 0; i < n; ++i) SetSelectedRecordNumber(i, kT, i);
    }
    // Prints every record of the selection through the accumulators.
    static void PrintSelection() {
        for (int32_t p = 0; p < TableEntryOf(kT)->recordCount; ++p) {
            LoadRecordAsCurrent(GetSelectedRecordNumber(p, kT), kT, false, false, 0, 0, 0);
            AccumulatePrintRecord();
        }
    }
};

// Tokenised code read by the installed reader: a list of tokens.
std::vector<RecordCodeToken>& Code() {
    static std::vector<RecordCodeToken> code;
    return code;
}
RecordCodeToken Token(uint8_t kind, int16_t function = 0, int16_t field = 0, int16_t table = 0) {
    RecordCodeToken t;
    t.kind = kind;
    t.function = function;
    t.field = field;
    t.table = table;
    return t;
}
void InstallCodeReader() {
    RecordLanguageHooks hooks;
    // The offset counts tokens of the list, not bytes, and the handle is ignored, so tests can
    // register with an empty one. Past the end the reader gives kind 8, the same token that closes
    // the lists, so a scan that runs on still meets an end.
    hooks.readCodeToken = [](Handle, RecordCodeToken* token, int16_t* offset) {
        *token = *offset < int16_t(Code().size()) ? Code()[size_t(*offset)] : Token(8);
        ++*offset;
    };
    SetRecordLanguageHooks(hooks);
}

// Both values are negative because a maximum that started from 0 would come out as 0 instead of
// -3.
TEST_F(AggregatesTest, MaximumAndMinimumOfNegativeValuesScannedAndPrinted) {
    W::AddRecord(-5, -5.5, -5);
    W::AddRecord(-3, -3.5, -3);
    SelectAll();
    for (int16_t field : {W::kLongField, W::kRealField, W::kNumber8Field}) {
        // The real field holds -5.5 and -3.5, half below the others. Its maximum is -3 - 0.5 =
        // -3.5, its sum -8 - 1 = -9 and its average -4 - 0.5 = -4.5.
        const double bias = field == W::kRealField ? -0.5 : 0;
        EXPECT_EQ(ComputeSelectionAggregate(kAggregateMaximum, kT, field, -1, 0), -3 + bias) << field;
        EXPECT_EQ(ComputeSelectionAggregate(kAggregateMinimum, kT, field, -1, 0), -5 + bias) << field;
        EXPECT_EQ(ComputeSelectionAggregate(kAggregateSum, kT, field, -1, 0), -8 + 2 * bias) << field;
        EXPECT_EQ(ComputeSelectionAggregate(kAggregateAverage, kT, field, -1, 0), -4 + bias) << field;
    }
    InstallCodeReader();
    // A call is three tokens: the function, a kind 4, and the field. Function 3 ends up in
    // accumulator kind 4, the maximum, and function 4 in kind 3, the minimum. The field's table 0
    // stands for the table passed to the registration, as the lookups under kT show.
    Code() = {Token(1, 3), Token(4), Token(3, 0, W::kLongField, 0),
              Token(1, 4), Token(4), Token(3, 0, W::kLongField, 0),
              Token(8)};
    // Accumulators are kept between tests; without the reset the count of 2 could include older
    // ones.
    ResetPrintAccumulators();
    const Handle code = mac::NewHandle(0);
    RegisterPrintAccumulators(&code, 1, kT);
    // Registration has read the code by now; accumulating and reading the results do not need it.
    mac::DisposeHandle(code);
    EXPECT_EQ(PrintAccumulatorCount(), 2);
    PrintSelection();
    EXPECT_EQ(GetPrintAccumulator(4, W::kLongField, kT, nullptr), -3);
    EXPECT_EQ(GetPrintAccumulator(3, W::kLongField, kT, nullptr), -5);
}

TEST_F(AggregatesTest, AnExcludedRecordCountsWithItsEditedValue) {
    W::AddRecord(10);
    W::AddRecord(20);
    W::AddRecord(30);
    SelectAll();
    EXPECT_EQ(ComputeSelectionAggregate(kAggregateSum, kT, W::kLongField, 1, 25), 60 - 20 + 25);
    // The edited 25 takes the place of record 1's stored 20 and still counts as a value, so the
    // divisor stays 3.
    EXPECT_EQ(ComputeSelectionAggregate(kAggregateAverage, kT, W::kLongField, 1, 25), 65.0 / 3);
    // Record 2 holds the stored maximum of 30. With 5 in its place the values are 10, 20 and 5.
    EXPECT_EQ(ComputeSelectionAggregate(kAggregateMaximum, kT, W::kLongField, 2, 5), 20);
}

TEST_F(AggregatesTest, OneScanGivesTheFourAnswersOfTheSingleOnes) {
    W::AddRecord(-7);
    W::AddRecord(20);
    W::AddRecord(3);
    SelectAll();
    // No record replaced, then the first, then the middle one, which holds the stored maximum.
    for (const int32_t excluded : {-1, 0, 1}) {
        SelectionAggregates all;
        ASSERT_TRUE(ComputeSelectionAggregates(kT, W::kLongField, excluded, 11, all)) << excluded;
        EXPECT_EQ(all.sum, ComputeSelectionAggregate(kAggregateSum, kT, W::kLongField, excluded, 11));
        EXPECT_EQ(all.average, ComputeSelectionAggregate(kAggregateAverage, kT, W::kLongField, excluded, 11));
        EXPECT_EQ(all.maximum, ComputeSelectionAggregate(kAggregateMaximum, kT, W::kLongField, excluded, 11));
        EXPECT_EQ(all.minimum, ComputeSelectionAggregate(kAggregateMinimum, kT, W::kLongField, excluded, 11));
        EXPECT_EQ(all.combined, 3);
    }
    SelectionAggregates all;
    ASSERT_TRUE(ComputeSelectionAggregates(kT, W::kLongField, 1, 11, all));
    EXPECT_EQ(all.maximum, 11);
    EXPECT_EQ(all.minimum, -7);
    EXPECT_EQ(all.sum, -7 + 11 + 3);
    EXPECT_FALSE(ComputeSelectionAggregates(kT, W::kAlphaField, -1, 7, all));  // not numeric
    // A failed call still fills the answers, here with the edited value that was passed in.
    EXPECT_EQ(all.maximum, 7);
}

TEST_F(AggregatesTest, UnreadableRecordsAndEmptySelectionsCountNothing) {
    W::AddRecord(10);
    W::AddRecord(30);
    SelectAll();
    // Record 1 is deleted: the average is of the one value read.
    SetRecordAddress(1, kT, ~kEmptyFreeChain, 0);
    // Dividing by the selection's size would give 5; the unread record must not count in the
    // divisor.
    EXPECT_EQ(ComputeSelectionAggregate(kAggregateAverage, kT, W::kLongField, -1, 0), 10);
    EXPECT_EQ(ComputeSelectionAggregate(kAggregateSum, kT, W::kAlphaField, -1, 7), 7);  // not numeric
    EXPECT_EQ(ComputeSelectionAggregate(kAggregateSum, 0, W::kLongField, -1, 7), 0);
    ResizeSelection(kT, 0);
    for (int16_t op : {kAggregateSum, kAggregateAverage, kAggregateMaximum, kAggregateMinimum}) {
        // With nothing read, the maximum and minimum must not show their start values, nor the
        // average divide by zero.
        EXPECT_EQ(ComputeSelectionAggregate(op, kT, W::kLongField, -1, 0), 0) << op;
    }
}

TEST_F(AggregatesTest, RegistrationMakesOneAccumulatorOfEachKind) {
    InstallCodeReader();
    Code() = {
        Token(1, 26), Token(4), Token(3, 0, W::kRealField, 0),  Token(1, 27), Token(4), Token(3, 0, W::kRealField, kT),
        Token(1, 1),  Token(4), Token(3, 0, W::kAlphaField, 0), Token(1, 3),  Token(4), Token(9),
        Token(8)};
    // Token 11 is the kind 9 one, the variable given to function 3. Its name has to be set after
    // the list is assigned and before the registration reads it.
    Code()[11].name[0] = 1, Code()[11].name[1] = 'v';
    ResetPrintAccumulators();
    const Handle code = mac::NewHandle(0);
    RegisterPrintAccumulators(&code, -1, kT);
    mac::DisposeHandle(code);
    EXPECT_EQ(PrintAccumulatorCount(), 3);  // kinds 0 and 1 of the real, the variable's maximum
    // The result is a position counted from 1, and 0 means not found. The second field token names
    // kT outright and the first leaves it 0, yet both are found under kT.
    EXPECT_EQ(FindPrintAccumulator(0, W::kRealField, kT, 0, nullptr), 1);
    EXPECT_EQ(FindPrintAccumulator(1, W::kRealField, kT, 0, nullptr), 2);
    EXPECT_EQ(FindPrintAccumulator(0, W::kAlphaField, kT, 0, nullptr), 0);
    // Without a value the maximum stays below every real value.
    AccumulatePrintRecord();
    EXPECT_EQ(GetPrintAccumulator(4, 0, 0, Code()[11].name), kPrintMaximumStart);
    EXPECT_EQ(GetPrintAccumulator(0, W::kAlphaField, kT, nullptr), 0);
}

TEST_F(AggregatesTest, AScanInAProcessLetsTheOthersRun) {
    for (int32_t i = 0; i < 100; ++i) W::AddRecord(i);
    ProcessHarness harness;
    // A clock that moves on every reading, so that slices end inside the scan
    // (the scan's yields read it, its own look at it is every few records).
    SetSchedulerClock([] {
        static uint64_t ms = 5000000;
        return ms += 2;
    });
    // Negative until the scan is done, which a sum of 0 to 99 cannot be. The second process and
    // RunUntil both wait on it.
    double sum = -1;
    int32_t rounds = 0;
    harness.Launch([&] {
        SelectAll();
        sum = ComputeSelectionAggregate(kAggregateSum, kT, W::kLongField, -1, 0);
    });
    harness.Launch([&] {
        while (sum < 0) {
            ++rounds;
            YieldAbsolute();
        }
    });
    ASSERT_TRUE(harness.RunUntil([&] { return sum >= 0; }, 5000));
    EXPECT_EQ(sum, 99 * 100 / 2);
    // A round ends by yielding, so this many need a scan that gave way again and again before its
    // sum was set.
    EXPECT_GT(rounds, 10);
}

TEST_F(AggregatesTest, BreakLevelsSumFromTheFirstChangedLevel) {
    W::AddRecord(4);
    InstallCodeReader();
    Code() = {Token(1, 97), Token(4), Token(3, 0, W::kLongField, 0), Token(8)};
    SetHighestBreakLevel(2);
    ResetBreakAccumulators();
    const Handle code = mac::NewHandle(0);
    RegisterBreakAccumulators(&code, 1, kT);
    mac::DisposeHandle(code);
    LoadRecordAsCurrent(0, kT, false, false, 0, 0, 0);
    AccumulateBreakLevels(0);
    AccumulateBreakLevels(2);
    // Both calls add the record's 4 to level 0, which makes 8, while level 2 is left with a single
    // 4.
    EXPECT_EQ(GetBreakAccumulator(0, W::kLongField, kT, 0, nullptr), 8);
    EXPECT_EQ(GetBreakAccumulator(0, W::kLongField, kT, 2, nullptr), 4);
    // A level above the highest one set gives 0.
    EXPECT_EQ(GetBreakAccumulator(0, W::kLongField, kT, 21, nullptr), 0);
}

}  // namespace aggregates_test
