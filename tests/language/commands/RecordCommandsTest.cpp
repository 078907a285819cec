// The current record and selection commands over records in a data file
// on disk: walking the selection past both ends, creating, saving and
// duplicating records, going to a record by number or position, reducing
// the selection, and the table each command chooses.
#include "language/commands/RecordCommands.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/records/RecordBuffers.h"
#include "tests/language/commands/DataCommandCall.h"

namespace lang::test_data {
namespace {

class RecordCommandsTest : public DataCommandsTest {
protected:
    void SetUp() override {
        DataCommandsTest::SetUp();
        for (int32_t i = 0; i < 4; ++i) W::AddRecord(100 + i, i * 1.5, 0, "R" + std::to_string(i));
    }
};

TEST_F(RecordCommandsTest, WalkingPastEitherEndLeavesNoRecordAndComesBack) {
    ASSERT_EQ(Run(47, {TableArg(kT)}), 0);
    EXPECT_EQ(Selection(), (std::vector<int32_t>{0, 1, 2, 3}));
    EXPECT_EQ(Current(), 0);
    EXPECT_EQ(W::CurrentLong(), 100);
    struct Step {
        int16_t command;
        int32_t record;  // -1: none
    };
    // Last, past the end, back to the last; first, before it, forward again.
    for (const Step s : {Step{200, 3}, Step{51, -1}, Step{51, -1}, Step{110, 3}, Step{110, 2}, Step{50, 0},
                         Step{110, -1}, Step{110, -1}, Step{51, 0}, Step{51, 1}}) {
        ASSERT_EQ(Run(s.command, {TableArg(kT)}), 0);
        EXPECT_EQ(Current(), s.record) << s.command;
    }
    // Past the last the position is the count.
    Run(200, {TableArg(kT)});
    Run(51, {TableArg(kT)});
    EXPECT_EQ(E().currentPosition, 4);
}

TEST_F(RecordCommandsTest, WithoutATableTheDefaultTableOrErrorFive) {
    fRecord->defaultTable = 0;
    EXPECT_EQ(Run(50, {}), kErrNoTableChosen);
    // "*" means every table: table 1 when there is no default.
    std::vector<std::pair<int16_t, bool>> calls;
    static std::vector<std::pair<int16_t, bool>>* record = nullptr;
    record = &calls;
    DataCommandHooks hooks;
    hooks.setReadOnly = [](int16_t table, bool readOnly) { record->emplace_back(table, readOnly); };
    SetDataCommandHooks(hooks);
    EXPECT_EQ(Run(145, {OperatorArg(kArgOpStar)}), 0);
    EXPECT_EQ(Run(146, {TableArg(kT)}), 0);
    EXPECT_EQ(calls, (std::vector<std::pair<int16_t, bool>>{{1, true}, {1, false}}));
    fRecord->defaultTable = kT;
    EXPECT_EQ(Run(47, {}), 0);
    EXPECT_EQ(E().recordCount, 4);
}

TEST_F(RecordCommandsTest, ANewRecordSavedBecomesTheOnlyRecordOfTheSelection) {
    Run(47, {TableArg(kT)});
    // Saving with nothing loaded does nothing.
    Run(212, {TableArg(kT)});
    ASSERT_EQ(Run(53, {TableArg(kT)}), 0);
    EXPECT_EQ(E().recordCount, 4);
    ASSERT_EQ(Run(68, {TableArg(kT)}), 0);
    EXPECT_EQ(E().currentRecord, kNewRecord);
    FieldValue v;
    v.number = 777;
    SetRecordFieldValue(W::Definitions(), E().recordBuffer, W::kLongField, v);
    ASSERT_EQ(Run(53, {TableArg(kT)}), 0);
    EXPECT_EQ(Current(), 4);
    EXPECT_EQ(Selection(), (std::vector<int32_t>{4}));
    // Loaded again from the file it holds the saved value.
    Run(212, {TableArg(kT)});
    ASSERT_EQ(Run(52, {TableArg(kT)}), 0);
    EXPECT_EQ(W::CurrentLong(), 777);
}

TEST_F(RecordCommandsTest, ADuplicateIsSavedUnderANewNumber) {
    Run(47, {TableArg(kT)});
    Run(51, {TableArg(kT)});
    ASSERT_EQ(Current(), 1);
    ASSERT_EQ(Run(225, {TableArg(kT)}), 0);
    EXPECT_EQ(E().currentRecord, kNewRecord);
    ASSERT_EQ(Run(53, {TableArg(kT)}), 0);
    EXPECT_EQ(Current(), 4);
    Run(212, {TableArg(kT)});
    Run(52, {TableArg(kT)});
    EXPECT_EQ(W::CurrentLong(), 101);
    // The original is still there.
    Run(242, {TableArg(kT), test_values::Longint(1)});
    EXPECT_EQ(W::CurrentLong(), 101);
}

TEST_F(RecordCommandsTest, GoingToARecordByNumberChecksTheNumber) {
    Run(47, {TableArg(kT)});
    ASSERT_EQ(Run(242, {TableArg(kT), test_values::Longint(2)}), 0);
    EXPECT_EQ(Current(), 2);
    EXPECT_EQ(Selection(), (std::vector<int32_t>{2}));
    for (const int32_t bad : {-1, 4, 17999999, 18000000}) {
        Report() = {};
        ASSERT_EQ(Run(242, {TableArg(kT), test_values::Longint(bad)}), 0);
        EXPECT_EQ(Report().action, kActionGotoRecord) << bad;
        EXPECT_EQ(Report().error, kErrRecordOutOfRange) << bad;
        EXPECT_EQ(Current(), -1) << bad;
        // Nothing else changed: the selection is the one of before.
        EXPECT_EQ(Selection(), (std::vector<int32_t>{2})) << bad;
    }
}

TEST_F(RecordCommandsTest, GoingToAPositionOfTheSelection) {
    Run(47, {TableArg(kT)});
    ASSERT_EQ(Run(245, {TableArg(kT), test_values::Longint(3)}), 0);
    EXPECT_EQ(Current(), 2);
    // Beyond the count: the record at the unchanged position again.
    ASSERT_EQ(Run(245, {TableArg(kT), test_values::Longint(9)}), 0);
    EXPECT_EQ(Current(), 2);
    ASSERT_EQ(Run(245, {TableArg(kT), test_values::Longint(0)}), 0);
    EXPECT_EQ(Current(), -1);
    EXPECT_EQ(E().currentPosition, -1);
    EXPECT_EQ(E().recordCount, 4);
}

TEST_F(RecordCommandsTest, ReducingKeepsTheFirstRecords) {
    struct Case {
        int32_t count;
        std::vector<int32_t> kept;
    };
    for (const Case& c : {Case{9, {0, 1, 2, 3}}, Case{2, {0, 1}}, Case{0, {}}, Case{-3, {}}}) {
        Run(47, {TableArg(kT)});
        Run(200, {TableArg(kT)});
        ASSERT_EQ(Run(351, {TableArg(kT), test_values::Longint(c.count)}), 0);
        EXPECT_EQ(Selection(), c.kept) << c.count;
        EXPECT_EQ(Current(), c.kept.empty() ? -1 : 0) << c.count;
    }
    fRecord->defaultTable = 0;
    EXPECT_EQ(Run(351, {test_values::Longint(1)}), kErrNoTableForSelection);
}

TEST_F(RecordCommandsTest, OneRecordSelectAndPushPop) {
    Run(47, {TableArg(kT)});
    Run(245, {TableArg(kT), test_values::Longint(3)});
    ASSERT_EQ(Run(189, {TableArg(kT)}), 0);
    EXPECT_EQ(Selection(), (std::vector<int32_t>{2}));
    ASSERT_EQ(Run(176, {TableArg(kT)}), 0);
    Run(212, {TableArg(kT)});
    EXPECT_EQ(Current(), -1);
    ASSERT_EQ(Run(177, {TableArg(kT)}), 0);
    EXPECT_EQ(Current(), 2);
    EXPECT_EQ(W::CurrentLong(), 102);
    // Nothing to push: error 42; popping an empty stack does nothing.
    Run(212, {TableArg(kT)});
    EXPECT_EQ(Run(176, {TableArg(kT)}), kErrNoRecordLoaded);
    EXPECT_EQ(Run(177, {TableArg(kT)}), 0);
    EXPECT_EQ(Current(), -1);
    // With no current record the selection is emptied.
    ASSERT_EQ(Run(189, {TableArg(kT)}), 0);
    EXPECT_TRUE(Selection().empty());
}

// The deletion is the interpreter's: the commands ask it for the current
// record or the selection, then leave no current record.
TEST_F(RecordCommandsTest, DeletingAsksForTheRightRecords) {
    static std::vector<int32_t> deleted;
    deleted.clear();
    DataCommandHooks hooks;
    hooks.deleteRecord = [](int16_t, int32_t record, bool, bool) {
        deleted.push_back(record);
        return true;
    };
    hooks.deleteSelection = [](int16_t table, bool) {
        for (int32_t p = 0; p < TableEntryOf(table)->recordCount; ++p)
            deleted.push_back(GetSelectedRecordNumber(p, table));
        return int32_t(0);
    };
    SetDataCommandHooks(hooks);
    Run(47, {TableArg(kT)});
    Run(51, {TableArg(kT)});
    ASSERT_EQ(Run(58, {TableArg(kT)}), 0);
    EXPECT_EQ(deleted, (std::vector<int32_t>{1}));
    EXPECT_EQ(Current(), -1);
    // A new record is not deleted.
    Run(68, {TableArg(kT)});
    Run(58, {TableArg(kT)});
    EXPECT_EQ(deleted.size(), 1u);
    Run(47, {TableArg(kT)});
    deleted.clear();
    ASSERT_EQ(Run(66, {TableArg(kT)}), 0);
    EXPECT_EQ(deleted, (std::vector<int32_t>{0, 1, 2, 3}));
    EXPECT_TRUE(Selection().empty());
    EXPECT_EQ(Current(), -1);
}

TEST_F(RecordCommandsTest, WebRecordEntryOutsideAWebProcessRaises67) {
    struct Case {
        std::vector<LangValue> arguments;
        int16_t error;
    };
    fRecord->defaultTable = 0;
    const std::vector<Case> cases = {
        {{TableArg(kT)}, kErrNotInteractive},
        {{}, kErrNoTableChosen},
        {{OperatorArg(kArgOpStar)}, kErrNotInteractive},
        {{TableArg(kT), test_values::Longint(5)}, kErrBadMode},
        {{TableArg(kT), test_values::Longint(1), test_values::Longint(1)}, kErrBadMode},
    };
    for (const Case& c : cases) {
        std::vector<LangValue> args = c.arguments;
        std::vector<LangValue*> pointers;
        for (LangValue& a : args) pointers.push_back(&a);
        CommandCall raw;
        raw.commandNumber = 59;
        raw.arguments = pointers.data();
        raw.argumentCount = int16_t(pointers.size());
        WebRecordEntryCommand(raw);
        EXPECT_EQ(PendingRuntimeError(), c.error);
        ClearPendingRuntimeError();
    }
}

}  // namespace
}  // namespace lang::test_data
