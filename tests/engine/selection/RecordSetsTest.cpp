// Named sets: their layout, growth, combination, use as the selection, the
// check of a client's set, and the interprocess list seen by two processes.
#include "engine/selection/RecordSets.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/selection/NamedSelections.h"
#include "engine/selection/Selections.h"
#include "tests/support/ProcessHarness.h"
#include "tests/support/RecordStateWorld.h"

namespace record_sets_test {

constexpr int16_t kT = RecordStateWorld::kTable;
// Takes a literal whose first byte is the length. Names that start with a hex digit, such as "a"
// or "cut", are kept in a separate literal, or the \x escape would swallow the letter.
const uint8_t* P(const char* pascal) { return reinterpret_cast<const uint8_t*>(pascal); }

class RecordSetsTest : public ::testing::Test {
protected:
    RecordStateWorld fWorld;

    // Leaves the table's current position alone; the tests that save a record pass the position to
    // CreateSetFromSelection themselves.
    static void Select(const std::vector<int32_t>& records) {
        ResizeSelection(kT, int32_t(records.size()));
        for (size_t i = 0; i < records.size(); ++i) SetSelectedRecordNumber(int32_t(i), kT, records[i]);
    }
    static std::vector<int32_t> Selection() {
        std::vector<int32_t> out;
        for (int32_t p = 0; p < TableEntryOf(kT)->recordCount; ++p) out.push_back(GetSelectedRecordNumber(p, kT));
        return out;
    }
};

TEST_F(RecordSetsTest, ARecordIsItsBitAfterTheHeader) {
    SetTableSlotCount(kT, 20);
    Select({9});
    ASSERT_EQ(CreateSetFromSelection(P("\x01s"), kT, 0), 0);
    const Handle set = FindNamedSet(P("\x01s"));
    ASSERT_NE(set, 0u);
    // The bits start after a header of 96 bytes, lowest bit first. Record 9 is bit 9 % 8 = 1 of
    // byte 9 / 8 = 1, which is 0x02 at offset 97.
    EXPECT_EQ(mac::HandleData(set)[97], 0x02);
    const NamedSetHeader h = ReadSetHeader(set);
    EXPECT_EQ(int32_t(h.savedRecord), 9);
    EXPECT_EQ(int16_t(h.table), kT);
    EXPECT_EQ(int32_t(h.bitCount), 20);
    EXPECT_EQ(CountNamedSet(P("\x01s")), 1);
    EXPECT_TRUE(IsRecordInNamedSet(P("\x01s"), 9));
    EXPECT_FALSE(IsRecordInNamedSet(P("\x01s"), 8));
    // The set has bits 0 to 19, so 20 is the first number outside it and must answer false.
    EXPECT_FALSE(IsRecordInNamedSet(P("\x01s"), 20));
}

TEST_F(RecordSetsTest, GrowingASetLeavesTheNewRecordsOut) {
    SetTableSlotCount(kT, 100);
    Select({3, 99});
    ASSERT_EQ(CreateSetFromSelection(P("\x01g"), kT, 0), 0);
    // The table grows but the set still has 100 bits, so the higher records have to read as absent
    // without a bit of their own.
    SetTableSlotCount(kT, 200);
    for (int32_t r : {100, 150, 199}) EXPECT_FALSE(IsRecordInNamedSet(P("\x01g"), r));
    // Adding record 150 (the current position's) grows the set.
    Select({150});
    ASSERT_EQ(ChangeSetMembership(P("\x01g"), kT, true), 0);
    // 100 bits end inside a byte, at bit 4 of the thirteenth. Growing must leave the spare bits of
    // that byte zero as well as the new bytes, or records from 100 on would appear as members.
    for (int32_t r = 100; r < 200; ++r) EXPECT_EQ(IsRecordInNamedSet(P("\x01g"), r), r == 150) << r;
    // Records 3, 99 and the added 150.
    EXPECT_EQ(CountNamedSet(P("\x01g")), 3);
    EXPECT_EQ(ChangeSetMembership(P("\x07missing"), kT, true), kNoSuchSet);
}

TEST_F(RecordSetsTest, CombinationsOfOneTable) {
    SetTableSlotCount(kT, 50);
    Select({1, 2, 3, 40});
    CreateSetFromSelection(P("\x01"
                             "a"),
                           kT, 0);
    Select({2, 3, 4});
    CreateSetFromSelection(P("\x01"
                             "b"),
                           kT, 0);
    CreateEmptySet(P("\x01"
                     "e"),
                   kT);
    struct Case {
        int16_t op;
        const char* first;
        const char* second;
        int32_t count;
    };
    // Operation 1 keeps the common records {2, 3}, 2 joins the sets into {1, 2, 3, 4, 40}, and 3
    // takes the second from the first, leaving {1, 40}. The cases with one set on both sides, and
    // with the empty set, check the limits: 4, 0 and 4.
    for (const Case& c : {Case{1,
                               "\x01"
                               "a",
                               "\x01"
                               "b",
                               2},
                          Case{2,
                               "\x01"
                               "a",
                               "\x01"
                               "b",
                               5},
                          Case{3,
                               "\x01"
                               "a",
                               "\x01"
                               "b",
                               2},
                          Case{1,
                               "\x01"
                               "a",
                               "\x01"
                               "a",
                               4},
                          Case{3,
                               "\x01"
                               "a",
                               "\x01"
                               "a",
                               0},
                          Case{2,
                               "\x01"
                               "a",
                               "\x01"
                               "e",
                               4}}) {
        // The cases share one result name, so each combination also has to replace what the one
        // before it left.
        ASSERT_EQ(CombineNamedSets(c.op, P(c.first), P(c.second), P("\x01r")), 0);
        EXPECT_EQ(CountNamedSet(P("\x01r")), c.count) << c.op << c.first[1] << c.second[1];
    }
    // The first set's saved record 1 is not in a ∩ b: it becomes 0.
    CombineNamedSets(1,
                     P("\x01"
                       "a"),
                     P("\x01"
                       "b"),
                     P("\x01r"));
    EXPECT_EQ(int32_t(ReadSetHeader(FindNamedSet(P("\x01r"))).savedRecord), 0);
    EXPECT_EQ(CopyNamedSet(P("\x01"
                             "a"),
                           P("\x01"
                             "c")),
              0);
    EXPECT_EQ(CountNamedSet(P("\x01"
                              "c")),
              4);
    EXPECT_EQ(CopyNamedSet(P("\x01z"), P("\x01"
                                         "c")),
              kNoSuchSet);
    ClearNamedSet(
        P("\x01"
          "c"));
    EXPECT_EQ(FindNamedSet(P("\x01"
                             "c")),
              0u);
}

// Inside a transaction that created records 18,000,000 to 18,000,009.
class RecordSetsInTransactionTest : public RecordSetsTest {
protected:
    void SetUp() override {
        // Starts from the hooks in place and changes two of them, so the fixture's other answers
        // stay as they were.
        RecordStateHooks hooks = GetRecordStateHooks();
        hooks.inTransaction = [] { return true; };
        // Every record has a copy in the transaction; none is deleted.
        hooks.transactionRecord = [](int16_t, int32_t) { return Handle(0x100); };
        SetRecordStateHooks(hooks);
        SetTableSlotCount(kT, 50);
        // Makes Own(0) to Own(9) the records that exist in the transaction.
        TableEntryOf(kT)->transactionRecordCount = 10;
    }
    // Turns a small index into a transaction record number, far above the 50 slots of the table:
    // Own(2) is 18,000,002.
    static int32_t Own(int32_t n) { return kTransactionRecordBase + n; }
};

TEST_F(RecordSetsInTransactionTest, TheTransactionsRecordsLiveInTheCompanionSet) {
    // Two records of the data file and two of the transaction in mixed order; the order matters
    // again when the set is used.
    Select({1, Own(2), 3, Own(7)});
    ASSERT_EQ(CreateSetFromSelection(P("\x01"
                                       "a"),
                                     kT, 0),
              0);
    EXPECT_EQ(CountNamedSet(P("\x01"
                              "a")),
              4);
    for (const int32_t r : {1, 3, Own(2), Own(7)})
        EXPECT_TRUE(IsRecordInNamedSet(P("\x01"
                                         "a"),
                                       r))
            << r;
    // Own(3) exists in the transaction but was not selected, so it must be told apart from Own(2)
    // beside it.
    EXPECT_FALSE(IsRecordInNamedSet(P("\x01"
                                      "a"),
                                    Own(3)));
    // The ordinary set holds no bit of them.
    EXPECT_EQ(bittable::Count(SetBits(FindNamedSet(P("\x01"
                                                     "a"))),
                              50),
              2);
    // Adding the record at the current position: one of the transaction's.
    Select({Own(9)});
    ASSERT_EQ(ChangeSetMembership(P("\x01"
                                    "a"),
                                  kT, true),
              0);
    EXPECT_TRUE(IsRecordInNamedSet(P("\x01"
                                     "a"),
                                   Own(9)));
    // Using the set: the data file's records in order, then the transaction's.
    int16_t table = 0;
    int32_t position = 0;
    // The selection holds just Own(9) at this point, so the five records must all come from the
    // set and its companion.
    ASSERT_EQ(UseNamedSet(P("\x01"
                            "a"),
                          &table, &position),
              0);
    EXPECT_EQ(Selection(), (std::vector<int32_t>{1, 3, Own(2), Own(7), Own(9)}));
}

TEST_F(RecordSetsInTransactionTest, CombiningAndCopyingTakeTheCompanionsAlong) {
    Select({1, 2, Own(0), Own(4)});
    CreateSetFromSelection(P("\x01"
                             "a"),
                           kT, 0);
    Select({2, 5, Own(4), Own(5)});
    CreateSetFromSelection(P("\x01"
                             "b"),
                           kT, 0);
    struct Case {
        int16_t op;
        int32_t count;
        std::vector<int32_t> members;
    };
    // From a = {1, 2, Own(0), Own(4)} and b = {2, 5, Own(4), Own(5)}, each operation has to be
    // applied to the ordinary bits and to the companion's. Ignoring the companion would give
    // counts of 1, 3 and 1.
    const Case cases[] = {
        {1, 2, {2, Own(4)}},
        {2, 6, {1, 2, 5, Own(0), Own(4), Own(5)}},
        {3, 2, {1, Own(0)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.op);
        ASSERT_EQ(CombineNamedSets(c.op,
                                   P("\x01"
                                     "a"),
                                   P("\x01"
                                     "b"),
                                   P("\x01r")),
                  0);
        // The count equals the number of members listed, so together with the loop below it proves
        // that there are no others.
        EXPECT_EQ(CountNamedSet(P("\x01r")), c.count);
        for (const int32_t r : c.members) EXPECT_TRUE(IsRecordInNamedSet(P("\x01r"), r)) << r;
    }
    // The first set's saved record stays inside a transaction.
    EXPECT_EQ(int32_t(ReadSetHeader(FindNamedSet(P("\x01r"))).savedRecord), 1);
    ASSERT_EQ(CopyNamedSet(P("\x01"
                             "a"),
                           P("\x01"
                             "c")),
              0);
    EXPECT_EQ(CountNamedSet(P("\x01"
                              "c")),
              4);
    // The companion has to go with its set. If it stayed, Own(0) could still be found under the
    // name afterwards.
    ClearNamedSet(
        P("\x01"
          "c"));
    EXPECT_FALSE(IsRecordInNamedSet(P("\x01"
                                      "c"),
                                    Own(0)));
    // A name without a set counts as 0.
    EXPECT_EQ(CountNamedSet(P("\x01"
                              "c")),
              0);
}

TEST_F(RecordSetsTest, ACombinationReplacesTheResultInPlaceOrAnOperand) {
    SetTableSlotCount(kT, 200);
    Select({1, 64, 65, 199});
    CreateSetFromSelection(P("\x01"
                             "a"),
                           kT, 0);
    Select({64, 100, 199});
    CreateSetFromSelection(P("\x01"
                             "b"),
                           kT, 0);
    // A result set already there (larger than the operands) is written over.
    SetTableSlotCount(kT, 400);
    // Both records lie beyond the 200 slots that the table has again when the sets are combined,
    // so any old bit left in the result would show in its count.
    Select({300, 399});
    CreateSetFromSelection(P("\x01r"), kT, 0);
    SetTableSlotCount(kT, 200);
    ASSERT_EQ(CombineNamedSets(3,
                               P("\x01"
                                 "a"),
                               P("\x01"
                                 "b"),
                               P("\x01r")),
              0);
    EXPECT_EQ(CountNamedSet(P("\x01r")), 2);
    // The difference of {1, 64, 65, 199} and {64, 100, 199}. The records sit next to each other
    // and at the end of the table, so a shifted or unmasked word would be noticed.
    for (int32_t r = 0; r < 200; ++r) EXPECT_EQ(IsRecordInNamedSet(P("\x01r"), r), r == 1 || r == 65) << r;
    // The first operand as the result: it becomes the union.
    ASSERT_EQ(CombineNamedSets(2,
                               P("\x01"
                                 "a"),
                               P("\x01"
                                 "b"),
                               P("\x01"
                                 "a")),
              0);
    // The union is {1, 64, 65, 100, 199}. Writing into an operand works only if a bit of it is
    // read before it is overwritten.
    EXPECT_EQ(CountNamedSet(P("\x01"
                              "a")),
              5);
    // The second operand is not the result and must keep its three records.
    EXPECT_EQ(CountNamedSet(P("\x01"
                              "b")),
              3);
}

TEST_F(RecordSetsTest, SetsOfTwoTablesDoNotCombine) {
    RecordStateHooks hooks = GetRecordStateHooks();
    // The second table has to exist for the set "b" to be made for it.
    hooks.tableCount = [] { return int16_t(2); };
    SetRecordStateHooks(hooks);
    SetTableSlotCount(kT, 50);
    CreateEmptySet(P("\x01"
                     "a"),
                   kT);
    CreateEmptySet(P("\x01"
                     "b"),
                   2);
    Select({7});
    // A result set that exists already, so that the checks after the refused combination can show
    // it untouched, with its one member and its saved record.
    CreateSetFromSelection(P("\x01r"), kT, 0);
    EXPECT_EQ(CombineNamedSets(2,
                               P("\x01"
                                 "a"),
                               P("\x01"
                                 "b"),
                               P("\x01r")),
              kSetsOfOtherTables);
    EXPECT_EQ(CountNamedSet(P("\x01r")), 1);
    EXPECT_EQ(int32_t(ReadSetHeader(FindNamedSet(P("\x01r"))).savedRecord), 7);
}

TEST_F(RecordSetsTest, UsingASetDropsDeletedRecordsAndFindsTheSavedRecord) {
    SetTableSlotCount(kT, 10);
    Select({6, 2, 8, 5});
    CreateSetFromSelection(P("\x01u"), kT, 2);  // saved record 8
    // Records 5 and 2 are deleted: the free chain 5 -> 2 -> end.
    SetTableFreeHead(kT, 5);
    SetRecordAddress(5, kT, ~2, 0);
    SetRecordAddress(2, kT, ~kEmptyFreeChain, 0);
    // Emptied, so that the records found afterwards cannot be those of the old selection.
    ResizeSelection(kT, 0);
    int16_t table = 0;
    int32_t position = -1;
    ASSERT_EQ(UseNamedSet(P("\x01u"), &table, &position), 0);
    EXPECT_EQ(table, kT);
    // A set keeps no order. The selection was 6, 2, 8, 5 and comes back in ascending order, less
    // the two deleted records.
    EXPECT_EQ(Selection(), (std::vector<int32_t>{6, 8}));
    // The saved record is 8, found at position 1 of {6, 8}; the position it was saved from, 2, no
    // longer applies.
    EXPECT_EQ(position, 1);
    EXPECT_EQ(UseNamedSet(P("\x01n"), &table, &position), kNoSuchSet);
    // A missing set resets the table, which still held kT from the call before.
    EXPECT_EQ(table, 0);
}

TEST_F(RecordSetsTest, RecordNumbersBecomeASelectionANamedSelectionOrASet) {
    SetTableSlotCount(kT, 30);
    const int32_t numbers[] = {7, 3, 29};
    // The third argument chooses the destination: 0 the selection, 1 a named selection, 2 a named
    // set. The first two keep the order of the numbers given.
    RecordNumbersToSelection(kT, P("\x00"), 0, 3, numbers);
    EXPECT_EQ(Selection(), (std::vector<int32_t>{7, 3, 29}));
    RecordNumbersToSelection(kT, P("\x02ns"), 1, 3, numbers);
    ResizeSelection(kT, 0);
    EXPECT_EQ(UseNamedSelection(P("\x02ns")), kT);
    EXPECT_EQ(Selection(), (std::vector<int32_t>{7, 3, 29}));
    RecordNumbersToSelection(kT, P("\x02st"), 2, 3, numbers);
    EXPECT_EQ(CountNamedSet(P("\x02st")), 3);
    // Numbers given as a plain list have no current record, so -1 is saved.
    EXPECT_EQ(int32_t(ReadSetHeader(FindNamedSet(P("\x02st"))).savedRecord), -1);
    // "LockedSet" holds the records an operation found locked, and is empty without them.
    UpdateLockedSet(kT, numbers, 2);
    EXPECT_TRUE(IsRecordInNamedSet(P("\x09LockedSet"), 3));
    EXPECT_EQ(CountNamedSet(P("\x09LockedSet")), 2);
    // No records and a null pointer still leave a set under the name, so code that asks for it
    // finds an empty one.
    UpdateLockedSet(kT, nullptr, 0);
    EXPECT_NE(FindNamedSet(P("\x09LockedSet")), 0u);
    EXPECT_EQ(CountNamedSet(P("\x09LockedSet")), 0);
}

TEST_F(RecordSetsTest, AClientsSetIsCheckedBeforeItIsTaken) {
    SetTableSlotCount(kT, 16);
    struct Case {
        int32_t bitCount;
        uint8_t nameLength;
        int16_t table;
        int32_t bytes;
        bool accepted;
    };
    // 16 bits need two bytes after the header, so 98 bytes fit exactly and 96 fit a set without
    // bits. The others break one rule each: a 17th bit without a byte for it, a negative count, a
    // name over 80 characters, a table the fixture does not have, and a size below the header's.
    for (const Case& c : {Case{16, 3, kT, 98, true}, Case{0, 0, kT, 96, true}, Case{17, 3, kT, 98, false},
                          Case{-1, 3, kT, 98, false}, Case{16, 81, kT, 98, false}, Case{16, 3, 2, 98, false},
                          Case{16, 3, 0, 98, false}, Case{0, 3, kT, 95, false}}) {
        Handle set = mac::NewHandleClear(c.bytes);
        // The 95-byte case has no room for a header, so none is written into it.
        if (c.bytes >= kNamedSetHeaderSize) {
            NamedSetHeader h{};
            h.table = c.table;
            h.bitCount = c.bitCount;
            h.name[0] = c.nameLength;
            // Fills at most 80 characters, so the case with a length of 81 claims too long a name
            // without writing past the field.
            std::memset(h.name + 1, 'k', std::min<size_t>(c.nameLength, 80));
            WriteSetHeader(set, h);
        }
        EXPECT_EQ(AcceptClientNamedSet(set) == 0, c.accepted) << c.bitCount << " " << int(c.nameLength);
        // An accepted handle becomes one of the named sets and must not be disposed of here; a
        // refused one is still the caller's.
        if (!c.accepted) mac::DisposeHandle(set);
    }
    // Of the cases with a name of three characters, the first alone was accepted.
    EXPECT_NE(FindNamedSet(P("\x03kkk")), 0u);
}

TEST_F(RecordSetsTest, ALozengeNameIsTheInterprocessSetInEveryProcess) {
    ProcessHarness harness;
    SetTableSlotCount(kT, 30);
    bool made = false, seen = false;
    // Stays -1 until the second process has counted; a finished count is never negative, as a
    // missing set gives 0.
    int32_t count = -1;
    harness.Launch([&] {
        TableEntryOf(kT);
        ResizeSelection(kT, 1);
        SetSelectedRecordNumber(0, kT, 12);
        EXPECT_EQ(CreateSetFromSelection(P("\x02\xD7x"), kT, 0), 0);
        CreateEmptySet(P("\x03own"), kT);
        // Set last, so that the process waiting for it finds both sets already made.
        made = true;
    });
    harness.Launch([&] {
        ProcessHarness::WaitUntil([&] { return made; });
        // The set was made with the prefix byte D7 and is looked up with "<>", so the two
        // spellings must lead to the same one.
        count = CountNamedSet(P("\x03<>x"));
        seen = FindNamedSet(P("\x03own")) != 0;
    });
    ASSERT_TRUE(harness.RunUntil([&] { return count != -1; }));
    EXPECT_EQ(count, 1);
    EXPECT_FALSE(seen);  // a process set stays its process's
    EXPECT_TRUE(IsInterprocessName(P("\x02\xD7x")));
}

}  // namespace record_sets_test
