// Deleting records: the deletion trigger's answer (all 32 bits of it), a
// record locked by another process, the free chain, deleting a selection
// (its cost in looks at the selection, its runs of gathered keys, a record
// selected twice), and selecting all records of a table around its free
// slots.
#include "language/interpreter/RecordDeletion.h"

#include <algorithm>
#include <numeric>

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

// Deleting a selection looks at each of its positions a bounded number of
// times, not a walk of the selection per record; a few records locked
// elsewhere stay behind at its end and add a look each.
TEST_F(Deletion, DeletingASelectionLooksAtEachRecordABoundedNumberOfTimes) {
    constexpr int32_t kCount = 3000;
    FakeTable& t = fRecords.Table(1);
    t.plainDeletion = true;
    t.lockedElsewhere = {7, 1500, 2999};
    for (int32_t r = 0; r < kCount; ++r) {
        fRecords.AddRecord(1, r, false);
        t.listed.push_back(r);
    }
    fRecords.selectionVisits = 0;
    fProcesses.Run([] {
        EXPECT_EQ(DeleteSelectionOfTable(1, false), 3);
        EXPECT_EQ(PendingRuntimeError(), 0);
    });
    EXPECT_LE(fRecords.selectionVisits, 8 * kCount);
    EXPECT_EQ(t.lockedSet, std::vector<int32_t>({2999, 1500, 7}));
    EXPECT_EQ(t.records.size(), 3u);
    EXPECT_TRUE(t.listed.empty());
}

// A selection's keys go a run at a time, and a large selection in few
// runs: each run's removal walks the leaves its keys lie in, which for a
// selection in record order are nearly all the index's, so runs of a fixed
// length made the deletion grow faster than the selection.
TEST_F(Deletion, ALargeSelectionsKeysGoInABoundedNumberOfRuns) {
    struct Case {
        int32_t selected;
        size_t mostRuns;
        size_t longestRun;
    };
    for (const Case c : {Case{3000, 2, 2048}, Case{100000, 16, 16384}}) {
        fRecords = FakeRecords{};
        fRecords.gathersKeys = true;
        FakeTable& t = fRecords.Table(1);
        t.fields = {{kFieldReal, 0}};
        t.plainDeletion = true;
        for (int32_t r = 0; r < c.selected; ++r) {
            fRecords.AddRecord(1, r, false);
            t.listed.push_back(r);
        }
        fProcesses.Run([] {
            EXPECT_EQ(DeleteSelectionOfTable(1, false), 0);
            EXPECT_EQ(PendingRuntimeError(), 0);
        });
        const std::vector<size_t>& runs = fRecords.gatheredRuns;
        EXPECT_TRUE(t.records.empty()) << c.selected;
        EXPECT_EQ(std::accumulate(runs.begin(), runs.end(), size_t(0)), size_t(c.selected));
        EXPECT_LE(runs.size(), c.mostRuns) << c.selected;
        EXPECT_LE(*std::max_element(runs.begin(), runs.end()), c.longestRun) << c.selected;
    }
}

// A record selected twice is deleted once and leaves both its places.
TEST_F(Deletion, ARecordSelectedTwiceLeavesTheSelectionWhole) {
    FakeTable& t = fRecords.Table(1);
    t.plainDeletion = true;
    t.listed = {0, 3, 2, 3, 5};
    fProcesses.Run([] {
        EXPECT_EQ(DeleteSelectionOfTable(1, false), 0);
        EXPECT_EQ(PendingRuntimeError(), 0);
    });
    EXPECT_EQ(t.records.size(), 2u);  // 1 and 4 are left
    EXPECT_TRUE(t.records.count(1) && t.records.count(4));
    EXPECT_TRUE(t.listed.empty());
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

// [1] patients, numbered 100 + the record in their longint field; [2]
// visits whose longint field relates to it: records 0, 1 and 3 are
// patient 102's, record 2 patient 103's.
class RelatedDeletion : public Deletion {
protected:
    void SetUp() override {
        Deletion::SetUp();
        Build();
    }
    static void Build() {
        fRecords = FakeRecords{};
        FakeTable& patients = fRecords.Table(1);
        patients.fields = {{kFieldLongint, 0}};
        for (int32_t r = 0; r < 6; ++r) {
            fRecords.AddRecord(1, r, false);
            patients.records[r][0].longint = 100 + r;
        }
        FakeTable& visits = fRecords.Table(2);
        visits.fields = {{kFieldLongint, 0}};
        const int32_t patientOf[] = {102, 102, 103, 102};
        for (int32_t r = 0; r < 4; ++r) {
            fRecords.AddRecord(2, r, false);
            visits.records[r][0].longint = patientOf[r];
        }
        fRecords.deletionControl = true;
    }
    static void Relate(uint16_t flags) { fRecords.Table(2).relations[1] = {1, 1, flags}; }
    static std::vector<int32_t> Left(int16_t table) {
        std::vector<int32_t> out;
        for (const auto& [r, fields] : fRecords.Table(table).records)
            if (!fRecords.Table(table).deletedInTransaction.count(r)) out.push_back(r);
        return out;
    }
};

TEST_F(RelatedDeletion, DeletionControlRefusesOrDeletesTheRelatedRecords) {
    const uint16_t kControl = kRelationRelated | kRelationDeletionControl;
    const struct {
        uint16_t flags;
        bool deleted;
        std::vector<int32_t> visitsLeft;
        std::vector<int16_t> reported;
        std::vector<bool> transactions;
    } cases[] = {
        {uint16_t(kControl | kRelationRefuses), false, {0, 1, 2, 3}, {kErrRelatedRecords}, {}},
        {kControl, true, {2}, {}, {true}},
        {kRelationRelated, true, {0, 1, 2, 3}, {}, {}},  // no deletion control
        {kRelationDeletionControl, true, {0, 1, 2, 3}, {}, {}},
    };
    for (const auto& c : cases) {
        Build();
        Relate(c.flags);
        bool deleted = false;
        fProcesses.Run([&] {
            deleted = DeleteRecordOfTable(1, 2, true, false);
            // A refusal is the pending error, reported once.
            EXPECT_EQ(PendingRuntimeError(), c.deleted ? 0 : kErrRelatedRecords) << c.flags;
            ClearPendingRuntimeError();
        });
        EXPECT_EQ(deleted, c.deleted) << c.flags;
        EXPECT_EQ(fRecords.Table(1).records.count(2), c.deleted ? 0u : 1u) << c.flags;
        EXPECT_EQ(Left(2), c.visitsLeft) << c.flags;
        EXPECT_EQ(fRecords.reported, c.reported) << c.flags;
        EXPECT_EQ(fRecords.validated, c.transactions) << c.flags;
        EXPECT_FALSE(fRecords.inTransaction) << c.flags;
        EXPECT_EQ(fRecords.exclusive, 0) << c.flags;
    }
}

// A sub-table's field related with deletion control: [3] invoices, whose
// sub-records name patients (invoice 0: 101 and 102, 1: 103, 2: 102 twice,
// 3: none). Deleting patient 102 is refused, or deletes invoices 0 and 2.
TEST_F(RelatedDeletion, DeletionControlSearchesTheSubTablesOfTheOtherTables) {
    constexpr uint32_t kLines = FakeRecords::kSubTableDescriptors + 1;
    const uint16_t kControl = kRelationRelated | kRelationDeletionControl;
    for (const bool refuses : {true, false}) {
        SCOPED_TRACE(refuses ? "refuses" : "deletes");
        Build();
        FakeTable& invoices = fRecords.Table(3);
        invoices.fields = {{kFieldLongint, 0}, {kFieldSubTable, 0}};
        invoices.subTables[2] = kLines;
        for (int32_t r = 0; r < 4; ++r) fRecords.AddRecord(3, r, false);
        FakeTable& lines = fRecords.Level(kLines);
        lines.fields = {{kFieldLongint, 0}};
        lines.relations[1] = {1, 1, uint16_t(refuses ? kControl | kRelationRefuses : kControl)};
        for (const auto& [invoice, patient] : {std::pair{0, 101}, {0, 102}, {1, 103}, {2, 102}, {2, 102}}) {
            std::vector<FieldContent> fields(1);
            fields[0].longint = patient;
            lines.subRecords.emplace_back(invoice, fields);
        }
        bool deleted = false;
        fProcesses.Run([&] {
            deleted = DeleteRecordOfTable(1, 2, true, false);
            EXPECT_EQ(PendingRuntimeError(), refuses ? kErrRelatedRecords : 0);
            ClearPendingRuntimeError();
        });
        EXPECT_EQ(deleted, !refuses);
        EXPECT_EQ(fRecords.Table(1).records.count(2), refuses ? 1u : 0u);
        EXPECT_EQ(Left(3), refuses ? std::vector<int32_t>({0, 1, 2, 3}) : std::vector<int32_t>({1, 3}));
        EXPECT_EQ(fRecords.reported, refuses ? std::vector<int16_t>{kErrRelatedRecords} : std::vector<int16_t>{});
        EXPECT_EQ(fRecords.validated, refuses ? std::vector<bool>{} : std::vector<bool>{true});
        // The visits relate to nothing here: all stay.
        EXPECT_EQ(Left(2), std::vector<int32_t>({0, 1, 2, 3}));
    }
}

TEST_F(RelatedDeletion, ARelatedRecordLockedElsewhereCancelsTheCascade) {
    Relate(kRelationRelated | kRelationDeletionControl);
    fRecords.Table(2).lockedElsewhere = {1};
    fProcesses.Run([] {
        EXPECT_FALSE(DeleteRecordOfTable(1, 2, true, false));
        EXPECT_EQ(PendingRuntimeError(), kErrRecordLocked);
        ClearPendingRuntimeError();
    });
    // Visit 0 was deleted inside the cascade's transaction, which is cancelled.
    EXPECT_EQ(fRecords.validated, std::vector<bool>({false}));
    EXPECT_EQ(Left(2), std::vector<int32_t>({0, 1, 2, 3}));
    EXPECT_TRUE(fRecords.Table(1).records.count(2));
}

// Inside the process's transaction the deletions stay the transaction's,
// the cascade opens none of its own, and selecting all records sees the
// transaction's view: its deletions gone, its new records at the end.
TEST_F(RelatedDeletion, InATransactionTheDeletionsAndSelectionsAreTheTransactions) {
    Relate(kRelationRelated | kRelationDeletionControl);
    fRecords.inTransaction = true;
    fRecords.Table(1).createdInTransaction = {kFirstTransactionRecord, kFirstTransactionRecord + 1};
    fProcesses.Run([] {
        EXPECT_TRUE(DeleteRecordOfTable(1, 2, true, false));
        EXPECT_EQ(PendingRuntimeError(), 0);
        // A record the transaction has deleted is not deleted twice.
        EXPECT_FALSE(DeleteRecordOfTable(1, 2, true, false));
        EXPECT_EQ(SelectAllRecords(1), 7);
        EXPECT_EQ(fRecords.Table(1).listed,
                  std::vector<int32_t>({0, 1, 3, 4, 5, kFirstTransactionRecord, kFirstTransactionRecord + 1}));
    });
    EXPECT_EQ(fRecords.transactionsStarted, 0);
    EXPECT_EQ(Left(1), std::vector<int32_t>({0, 1, 3, 4, 5}));
    EXPECT_EQ(Left(2), std::vector<int32_t>({2}));
    fRecords.EndTransaction(true);
    EXPECT_EQ(fRecords.Table(1).records.count(2), 0u);
    EXPECT_EQ(fRecords.Table(2).records.size(), 1u);
}

}  // namespace
}  // namespace interpreter_test
