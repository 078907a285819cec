// The table-state commands: the selection's position and count answers at
// both ends, the current record's kind and number, its sequence number,
// the table's records, a field's properties and the error method's name.
#include "language/commands/TableStateCommands.h"

#include <gtest/gtest.h>

#include "engine/core/RecordLocks.h"
#include "engine/records/CurrentRecord.h"
#include "engine/records/TableEntries.h"
#include "tests/language/commands/DataCommandCall.h"
#include "tests/support/ProcessHarness.h"

namespace lang::test_data {
namespace {

using test_values::Longint;
using test_values::Text;

// Three records are added before each test and kT is made the default table, so a command run with
// an empty argument list has a table to work on.
class TableStateCommandsTest : public DataCommandsTest {
protected:
    void SetUp() override {
        DataCommandsTest::SetUp();
        for (int32_t i = 0; i < 3; ++i) W::AddRecord(i);
        fRecord->defaultTable = kT;
    }
    // Asks for a longint result and drops the status Run returns, so a command that fails shows
    // only through the number compared.
    int32_t Long(int16_t command) {
        LangValue r = UndefinedValue();
        Run(command, {}, &r, kKindLongint);
        return r.I32(kOffPayload);
    }
    // An answer of any kind but Boolean reads as false, so a true here vouches for the kind as
    // well as the value.
    bool Flag(int16_t command) {
        LangValue r = UndefinedValue();
        Run(command, {}, &r);
        return r.Kind() == kKindBoolean && r.U8(kOffPayload) != 0;
    }
};

TEST_F(TableStateCommandsTest, PositionsAndCountsAtBothEnds) {
    Run(47, {});
    struct Case {
        int16_t move;
        int32_t selected, record;
        bool end, before;
    };
    // First; last; past the end (position = count); before the first.
    for (const Case& c : {Case{50, 1, 0, false, false}, Case{200, 3, 2, false, false}, Case{51, 4, -1, true, false},
                          Case{50, 1, 0, false, false}, Case{110, 0, -1, false, true}}) {
        // Each move starts where the case before left the selection, so the order of the cases
        // matters. Command 246 answers one more than the position kept: past the end of three
        // records the position is 3 and the answer 4, before the first it is -1 and the answer 0.
        // In both places 243 answers -1, no record.
        Run(c.move, {});
        EXPECT_EQ(Long(246), c.selected) << c.move;
        EXPECT_EQ(Long(243), c.record) << c.move;
        EXPECT_EQ(Flag(36), c.end) << c.move;
        EXPECT_EQ(Flag(198), c.before) << c.move;
    }
    // The last move left no current record, yet both counts still answer 3.
    EXPECT_EQ(Long(76), 3);
    EXPECT_EQ(Long(83), 3);
    EXPECT_EQ(Long(254), 1);
    Run(68, {});
    EXPECT_TRUE(Flag(668));
    EXPECT_TRUE(Flag(669));
    Run(212, {});
    EXPECT_FALSE(Flag(668));
    EXPECT_FALSE(Flag(669));
    // With no default table and no argument there is no table to count, and Run hands back the
    // error.
    fRecord->defaultTable = 0;
    EXPECT_EQ(Run(76, {}), kErrNoTableChosen);
}

TEST_F(TableStateCommandsTest, ASequenceNumberIsTakenOnceARecord) {
    Run(68, {});
    // Read before 244 is first run, since that run moves the counter. From a counter of 3, the
    // first answer would be 4, the second 4 again, and the counter would stay at 4.
    const int32_t counter = TableSequenceCounter(kT);
    const int32_t first = Long(244);
    EXPECT_EQ(first, counter + 1);
    EXPECT_EQ(Long(244), first);
    EXPECT_EQ(TableSequenceCounter(kT), counter + 1);
}

// The command gives up the process's other locks of the table, named or the default one, but
// not its current record's, standing on its cached image: another process loads that one
// read-only and may not change it, and it reads as it was loaded.
TEST_F(TableStateCommandsTest, TheLocksReleasedLeaveTheCurrentRecordLockedAndAsLoaded) {
    for (const bool byTable : {false, true}) {
        ProcessHarness harness;
        // The locals are shared by both processes, and step passes the turn: 1 once the locks are
        // released, 2 once the other process has tried both records, 3 once the first has read its
        // record again and unloaded it. An ASSERT that fails inside a process leaves only its
        // lambda, so step then never reaches 3.
        int step = 0;
        bool stood = false;
        int32_t read = 0;
        // 9 is neither answer expected, so a flag that was never written fails the test.
        uint8_t currentElsewhere = 9, otherElsewhere = 9;
        harness.Launch([&] {
            ASSERT_TRUE(W::CachePackedImage(1, 10));
            // The lock the command has to give up; record 1, loaded next, is the one it must keep.
            ASSERT_TRUE(LockRecord(kT, 2));
            LoadRecordAsCurrent(1, kT, false, false, 0, 0, 0);
            // Noted before the command runs, to prove that the record really stands on its cached
            // image.
            stood = TableEntryOf(kT)->recordBuffer.StandingImage() != 0;
            CurrentProcessRecord()->defaultTable = kT;
            if (byTable)
                Run(662, {TableArg(kT)});
            else
                Run(662, {});
            step = 1;
            ProcessHarness::WaitUntil([&] { return step == 2; });
            // Read only after the other process has loaded the same record, so a change made to
            // the image by then would show.
            read = W::CurrentLong();
            UnloadCurrentRecord(kT);
            step = 3;
        });
        harness.Launch([&] {
            ProcessHarness::WaitUntil([&] { return step == 1; });
            LoadRecordAsCurrent(1, kT, false, false, 0, 0, 0);
            // Copied at once, because loading record 2 into the same table entry sets the flag
            // anew.
            currentElsewhere = TableEntryOf(kT)->lockedElsewhere;
            LoadRecordAsCurrent(2, kT, false, false, 0, 0, 0);
            otherElsewhere = TableEntryOf(kT)->lockedElsewhere;
            UnloadCurrentRecord(kT);
            step = 2;
        });
        ASSERT_TRUE(harness.RunUntil([&] { return step == 3; }, 500)) << byTable;
        EXPECT_TRUE(stood) << byTable;
        EXPECT_EQ(currentElsewhere, 1) << byTable;
        EXPECT_EQ(otherElsewhere, 0) << byTable;
        EXPECT_EQ(read, 10) << byTable;
    }
}

TEST_F(TableStateCommandsTest, FieldPropertiesAndTheErrorMethod) {
    // Builds by hand a value that refers to a variable by name, stored as a length byte and then
    // the letters: "type" is a 4 and four bytes, with no closing zero. Command 258 writes its
    // answers to such variables, and Load reads them back.
    const auto variable = [](const char* name) {
        LangValue v = UndefinedValue();
        std::memset(v.bytes, 0, sizeof v.bytes);
        v.SetKind(1);
        v.SetU8(kOffFlags, 1);
        v.SetU8(kOffPtrName, uint8_t(std::strlen(name)));
        std::memcpy(v.bytes + kOffPtrName + 1, name, std::strlen(name));
        v.SetI32(kOffPtrElement, -1);
        return v;
    };
    // An alpha field of length 20.
    FieldDefinition alpha;
    // The definition is copied out, given its new length and copied back whole, so the field's
    // other properties stay as they were.
    std::memcpy(&alpha, mac::HandleData(W::Definitions()) + FieldDefinitionOffset(W::kAlphaField), sizeof alpha);
    alpha.alphaLength = 20;
    std::memcpy(mac::HandleData(W::Definitions()) + FieldDefinitionOffset(W::kAlphaField), &alpha, sizeof alpha);
    ASSERT_EQ(
        Run(258, {Longint(kT), Longint(W::kAlphaField), variable("type"), variable("length"), variable("indexed")}), 0);
    EXPECT_EQ(Load("type").I32(kOffPayload), 0);
    EXPECT_EQ(Load("length").I32(kOffPayload), 20);
    EXPECT_EQ(Load("indexed").U8(kOffPayload), 0);
    // One field argument can stand for the table and field numbers, and the later variables may be
    // left out.
    ASSERT_EQ(Run(258, {FieldArg(kT, W::kRealField), variable("type")}), 0);
    EXPECT_EQ(Load("type").I32(kOffPayload), 1);
    // A table outside the structure writes nothing.
    Store("type", Longint(-7));
    // The call still succeeds; the -7 stored beforehand shows that the variable was not touched.
    ASSERT_EQ(Run(258, {Longint(9), Longint(1), variable("type")}), 0);
    EXPECT_EQ(Load("type").I32(kOffPayload), -7);
    ASSERT_EQ(Run(155, {Text("Handler")}), 0);
    EXPECT_EQ(fRecord->handlerArmed, 1);
    LangValue name = UndefinedValue();
    Run(704, {}, &name);
    EXPECT_EQ(test_values::TextOf(name), "Handler");
    // The text is released before the same variable takes the next answer.
    ClearValue(name);
    ASSERT_EQ(Run(155, {Text("")}), 0);
    EXPECT_EQ(fRecord->handlerArmed, 0);
    Run(704, {}, &name);
    EXPECT_EQ(test_values::TextOf(name), "");
    ClearValue(name);
}

}  // namespace
}  // namespace lang::test_data
