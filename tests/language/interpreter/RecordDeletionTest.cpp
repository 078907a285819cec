// Deleting records: the deletion trigger's answer (all 32 bits of it), a
// record locked by another process, the free chain, and selecting all
// records of a table around its free slots.
#include "language/interpreter/RecordDeletion.h"
#include "tests/language/interpreter/FakeRecords.h"
#include "tests/language/interpreter/InterpreterFixture.h"

namespace interpreter_test {
namespace {

class Deletion : public InterpreterTest {
protected:
    void SetUp() override {
        InterpreterTest::SetUp();
        fRecords = FakeRecords{};
        fRecords.Table(1).fields = {{kFieldReal, 0}};
        for (int32_t r = 0; r < 6; ++r) fRecords.AddRecord(1, r, false);
        SetRecordAccess(&fRecords);
    }
    void TearDown() override {
        if (fTrigger) DisposeLineList(fTrigger, 1);
        fTrigger = 0;
        SetRecordAccess(nullptr);
        InterpreterTest::TearDown();
    }
    void Trigger(const std::string& line) {
        if (fTrigger) DisposeLineList(fTrigger, 1);
        fTrigger = LineList({ParseLine(line)});
        FakeTable& t = fRecords.Table(1);
        t.deleteTrigger = true;
        t.triggerLines = fTrigger;
        t.triggerCount = -1;
    }
    static std::vector<int32_t> Selected(const FakeTable& t) {
        std::vector<int32_t> out;
        for (int32_t r = 0; r < t.slots; ++r)
            if (t.selection[size_t(r / 8)] & (0x80 >> (r % 8))) out.push_back(r);
        return out;
    }

    static FakeRecords fRecords;
    Handle fTrigger = 0;
};
FakeRecords Deletion::fRecords;

TEST_F(Deletion, TheTriggersAnswerDecides) {
    Trigger("$0:=1234");
    fProcesses.Run([] {
        EXPECT_FALSE(DeleteRecordOfTable(1, 2, true, false));
        EXPECT_EQ(PendingRuntimeError(), 1234);
        EXPECT_TRUE(fRecords.Table(1).records.count(2));
        EXPECT_EQ(fRecords.exclusive, 0);
        EXPECT_TRUE(fRecords.readOnly.empty());
        ClearPendingRuntimeError();
    });
    // 65,536 refuses: the whole answer is tested, not its low 16 bits.
    Trigger("$0:=65536");
    fProcesses.Run([] {
        EXPECT_FALSE(DeleteRecordOfTable(1, 2, true, false));
        EXPECT_NE(PendingRuntimeError(), 0);
        EXPECT_TRUE(fRecords.Table(1).records.count(2));
        ClearPendingRuntimeError();
    });
    Trigger("$0:=0");
    fProcesses.Run([] {
        EXPECT_TRUE(DeleteRecordOfTable(1, 2, true, false));
        EXPECT_EQ(PendingRuntimeError(), 0);
        EXPECT_FALSE(fRecords.Table(1).records.count(2));
        EXPECT_EQ(CurrentLanguageState().triggerDepth, 0);
    });
}

TEST_F(Deletion, ARecordLockedElsewhere) {
    fRecords.Table(1).plainDeletion = true;
    fRecords.Table(1).lockedElsewhere = {3};
    fProcesses.Run([] {
        EXPECT_FALSE(DeleteRecordOfTable(1, 3, false, false));
        EXPECT_EQ(PendingRuntimeError(), 0);
        EXPECT_FALSE(DeleteRecordOfTable(1, 3, true, false));
        EXPECT_EQ(PendingRuntimeError(), kErrRecordLocked);
        EXPECT_EQ(fRecords.reported, std::vector<int16_t>({kErrRecordLocked}));
        RaiseRuntimeError(1, 0, 0, -1, nullptr, 0);
        EXPECT_EQ(PendingRuntimeError(), 10986);
        ClearPendingRuntimeError();
        EXPECT_TRUE(DeleteRecordOfTable(1, 4, true, false));
        EXPECT_TRUE(fRecords.Table(1).lockedHere.empty());
    });
}

TEST_F(Deletion, ASelectionWithTwoLockedRecordsLeavesThemInTheLockedSet) {
    fRecords.Table(1).plainDeletion = true;
    fRecords.Table(1).lockedElsewhere = {1, 4};
    fRecords.Table(1).listed = {0, 1, 2, 4, 5};
    fProcesses.Run([] {
        EXPECT_EQ(DeleteSelectionOfTable(1, false), 2);
        EXPECT_EQ(PendingRuntimeError(), 0);
    });
    EXPECT_EQ(fRecords.Table(1).lockedSet, std::vector<int32_t>({4, 1}));
    EXPECT_TRUE(fRecords.Table(1).listed.empty());
    EXPECT_EQ(fRecords.Table(1).records.size(), 3u);  // 1, 3 and 4 are left
}

TEST_F(Deletion, SelectAllRecordsSkipsTheFreeSlots) {
    fRecords.Table(1).plainDeletion = true;
    fProcesses.Run([] {
        for (int32_t r : {0, 2, 4}) EXPECT_TRUE(DeleteRecordOfTable(1, r, true, false));
        EXPECT_EQ(SelectAllRecords(1), 3);
        EXPECT_EQ(Selected(fRecords.Table(1)), std::vector<int32_t>({1, 3, 5}));
        // A chain that loops back on itself ends the walk.
        fRecords.Table(1).links[0] = 0;
        fRecords.Table(1).freeHead = 0;
        EXPECT_EQ(SelectAllRecords(1), 5);
    });
}

}  // namespace
}  // namespace interpreter_test
