// Record locks taken by real processes: owners, modes, pages, counts,
// directory growth, release and the busy report.
#include "engine/core/RecordLocks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/CheckedMemory.h"
#include "tests/support/ProcessHarness.h"

namespace {

constexpr int16_t kTable = 3;

struct LockWorld {
    std::map<std::pair<int16_t, int16_t>, int32_t> counts;  // (process, table) -> locks
    std::vector<int32_t> transactionRecords;
    int32_t current = -1;
    bool readOnly = false;
    bool readable = false;
    std::vector<std::string> shown;
    int32_t step = 0;
    int32_t done = 0;
};
LockWorld gWorld;

RecordLockHooks WorldHooks() {
    RecordLockHooks h;
    h.lockCount = [](int16_t process, int16_t table) { return &gWorld.counts[{process, table}]; };
    h.transactionHoldsRecord = [](int16_t, int32_t record) {
        for (int32_t r : gWorld.transactionRecords)
            if (r == record) return true;
        return false;
    };
    h.keptRecord = [](int16_t) { return gWorld.current; };
    h.currentRecord = [](int16_t) { return gWorld.current; };
    h.tableReadOnly = [](int16_t) { return gWorld.readOnly; };
    h.recordReadable = [](int16_t, int32_t) { return gWorld.readable; };
    h.alert = [](int16_t list, int16_t item) {
        gWorld.shown.push_back("alert " + std::to_string(list) + "/" + std::to_string(item));
    };
    h.recordBusyDialog = [](int16_t list, int16_t item, const uint8_t* name) {
        std::string who = name ? std::string(name + 1, name + 1 + name[0]) : "-";
        gWorld.shown.push_back("busy " + std::to_string(list) + "/" + std::to_string(item) + " " + who);
    };
    return h;
}

class RecordLocksTest : public ::testing::Test {
protected:
    void SetUp() override {
        gWorld = LockWorld{};
        SetRecordLockHooks(WorldHooks());
        ASSERT_TRUE(LockDirectory(kTable, 1000));
        ASSERT_EQ(LockDirectorySlots(kTable), 2);
    }
    void TearDown() override {
        DropLockDirectories();
        SetRecordLockHooks(RecordLockHooks{});
    }
    // Runs body in a new process to its end; answers the process number.
    int16_t RunProcess(std::function<void()> body, const char* name = "locker") {
        int16_t p = fKernel.Launch(std::move(body), name);
        EXPECT_GT(p, 0);
        EXPECT_TRUE(fKernel.RunUntil([&] { return !IsProcessAlive(p); }));
        return p;
    }
    // Starts a process that runs body, then stays alive until step 9.
    int16_t StartProcess(std::function<void()> body, const char* name = "holder") {
        int32_t target = gWorld.done + 1;
        int16_t p = fKernel.Launch(
            [body] {
                body();
                ++gWorld.done;
                ProcessHarness::WaitUntil([] { return gWorld.step >= 9; });
            },
            name);
        EXPECT_GT(p, 0);
        EXPECT_TRUE(fKernel.RunUntil([target] { return gWorld.done >= target; }));
        return p;
    }
    ProcessHarness fKernel;
};

TEST_F(RecordLocksTest, OwnersModesAndTheBlocker) {
    int16_t a = StartProcess([] {
        EXPECT_TRUE(LockRecord(kTable, kFirstTransactionRecord));  // never stored
        EXPECT_TRUE(LockRecord(kTable, 7));
        EXPECT_TRUE(LockRecord(kTable, 7));          // held already: count unchanged
        EXPECT_FALSE(LockRecord(kTable, -(7 + 1)));  // the other mode
        EXPECT_EQ(LockBlocker(), GetCurrentProcessNumber());
        EXPECT_TRUE(LockRecord(kTable, -(8 + 1)));
    });
    EXPECT_EQ(GetRecordLockOwner(kTable, kFirstTransactionRecord), 0);
    EXPECT_EQ(GetRecordLockOwner(kTable, 7), a);
    EXPECT_EQ(GetRecordLockOwner(kTable, 8), a);  // positive in either mode
    EXPECT_EQ((gWorld.counts[{a, kTable}]), 2);

    int16_t b = StartProcess([] {
        EXPECT_FALSE(LockRecord(kTable, 7));
        gWorld.shown.push_back("blocker " + std::to_string(LockBlocker()));
        EXPECT_TRUE(LockRecord(kTable, 9));
        EXPECT_FALSE(LockRecord(kTable, -(8 + 1)));
        gWorld.shown.push_back("blocker " + std::to_string(LockBlocker()));
        UnlockRecord(7, kTable);  // not its lock: nothing
    });
    EXPECT_EQ(gWorld.shown,
              (std::vector<std::string>{"blocker " + std::to_string(a), "blocker " + std::to_string(-a & 0xFFFF)}));
    EXPECT_EQ(GetRecordLockOwner(kTable, 7), a);
    EXPECT_EQ(CountLockedRecords(kTable, 0, false), 3);  // both modes, every process
    EXPECT_EQ(CountLockedRecords(kTable, a, true), 2);
    EXPECT_EQ(CountLockedRecords(kTable, a, false), 1);
    EXPECT_EQ(CountLockedRecords(kTable, b, true), 1);
    EXPECT_EQ(CountLockedRecords(kTable, -1, true), 0);
    EXPECT_EQ(CountLockedRecords(kTable, 200, true), 0);
    gWorld.step = 9;
    ASSERT_TRUE(fKernel.RunUntil([&] { return !IsProcessAlive(a) && !IsProcessAlive(b); }));
    EXPECT_EQ(CountLockedRecords(kTable, a, true), 0);  // its record has ended
}

TEST_F(RecordLocksTest, PageOfTheLastUnlockIsFreedByALockElsewhere) {
    RunProcess([] {
        EXPECT_TRUE(LockRecord(kTable, 511));
        EXPECT_NE(LockPageOf(kTable, 0), 0u);
        UnlockRecord(511, kTable);
        EXPECT_NE(LockPageOf(kTable, 0), 0u);  // kept until a lock in another page
        EXPECT_TRUE(LockRecord(kTable, 512));
        EXPECT_EQ(LockPageOf(kTable, 0), 0u);
        EXPECT_NE(LockPageOf(kTable, 1), 0u);
        int16_t me = int16_t(GetCurrentProcessNumber());
        EXPECT_EQ((gWorld.counts[{me, kTable}]), 1);
        UnlockRecord(512, kTable);
        EXPECT_EQ((gWorld.counts[{me, kTable}]), 0);
    });
}

// The page a lock elsewhere finds emptied by the last unlock serves the
// lock's own page, in the directory or beyond it (which grows first), and
// holds only the new lock.
TEST_F(RecordLocksTest, AnEmptiedPageServesTheNextLockInOrBeyondTheDirectory) {
    RunProcess([] {
        const int32_t slots = LockDirectorySlots(kTable);
        for (const int32_t next : {kRecordsPerLockPage + 3, slots * kRecordsPerLockPage + 5}) {
            SCOPED_TRACE(next);
            ASSERT_TRUE(LockRecord(kTable, 7));
            UnlockRecord(7, kTable);
            ASSERT_TRUE(LockRecord(kTable, next));
            const int32_t page = next / kRecordsPerLockPage;
            EXPECT_GT(LockDirectorySlots(kTable), page);
            EXPECT_EQ(LockPageOf(kTable, 0), 0u);
            ASSERT_NE(LockPageOf(kTable, page), 0u);
            for (int32_t r = page * kRecordsPerLockPage; r < (page + 1) * kRecordsPerLockPage; ++r)
                ASSERT_EQ(GetRecordLockOwner(kTable, r), r == next ? int16_t(GetCurrentProcessNumber()) : 0) << r;
            EXPECT_EQ(GetRecordLockOwner(kTable, 7), 0);
            UnlockRecord(next, kTable);
        }
    });
}

// A page whose last unlock left a lock anywhere in it stays: whichever
// entry still holds one, a lock elsewhere keeps the page and its owner.
TEST_F(RecordLocksTest, APageStillHoldingALockAnywhereIsKept) {
    RunProcess([] {
        for (const int32_t held : {0, 1, 3, 4, 255, 508, 510, 511}) {
            SCOPED_TRACE(held);
            const int32_t other = held == 7 ? 8 : 7;
            ASSERT_TRUE(LockRecord(kTable, held));
            ASSERT_TRUE(LockRecord(kTable, other));
            UnlockRecord(other, kTable);
            ASSERT_TRUE(LockRecord(kTable, 600));
            EXPECT_NE(LockPageOf(kTable, 0), 0u);
            EXPECT_EQ(GetRecordLockOwner(kTable, held), int16_t(GetCurrentProcessNumber()));
            UnlockRecord(held, kTable);
            ASSERT_TRUE(LockRecord(kTable, 601));
            EXPECT_EQ(LockPageOf(kTable, 0), 0u);
            UnlockRecord(600, kTable);
            UnlockRecord(601, kTable);
        }
    });
}

// A page emptied by unlocks or by a release, then one made for another
// range: to another process the new page holds only its new lock, and the
// emptied range none, whether the emptied block was kept or freed.
TEST_F(RecordLocksTest, APageMadeAfterOneWasEmptiedHoldsOnlyItsOwnLocks) {
    for (const bool released : {false, true}) {
        SCOPED_TRACE(released);
        gWorld.step = 0;
        const int16_t a = StartProcess([released] {
            for (int32_t r = 0; r < kRecordsPerLockPage; ++r) ASSERT_TRUE(LockRecord(kTable, r));
            if (released) {
                ReleaseProcessLocks(kTable, int16_t(GetCurrentProcessNumber()));
            } else {
                for (int32_t r = 0; r < kRecordsPerLockPage; ++r) UnlockRecord(r, kTable);
            }
            ASSERT_TRUE(LockRecord(kTable, 700));
            EXPECT_EQ(LockPageOf(kTable, 0), 0u);
            ASSERT_NE(LockPageOf(kTable, 1), 0u);
        });
        StartProcess([a] {
            for (int32_t r = 0; r < 2 * kRecordsPerLockPage; ++r)
                ASSERT_EQ(GetRecordLockOwner(kTable, r), r == 700 ? a : 0) << r;
            EXPECT_FALSE(LockRecord(kTable, 700));
            EXPECT_EQ(LockBlocker(), a);
            EXPECT_TRUE(LockRecord(kTable, 188));
            EXPECT_TRUE(LockRecord(kTable, 701));
        });
        EXPECT_EQ(CountLockedRecords(kTable, 0, false), 3);
        EXPECT_EQ(CountLockedRecords(kTable, a, true), 1);
        gWorld.step = 9;
        ASSERT_TRUE(fKernel.RunUntil([&] { return !IsProcessAlive(a); }));
        for (int16_t process = 1; process <= GetProcessCount(); ++process) ClearLockOwnerEntries(kTable, process);
        EXPECT_EQ(CountLockedRecords(kTable, 0, false), 0);
        // Emptied, the pages go.
        EXPECT_EQ(LockPageOf(kTable, 0), 0u);
        EXPECT_EQ(LockPageOf(kTable, 1), 0u);
    }
}

TEST_F(RecordLocksTest, RecordsBeyondTheDirectoryGrowItOrAreRefused) {
    int16_t a = StartProcess([] {
        EXPECT_TRUE(LockRecord(kTable, 5000));  // page 9 of a 2-slot directory
        EXPECT_TRUE(LockRecord(7, 1));          // a table given no directory takes no locks
    });
    EXPECT_EQ(LockDirectorySlots(kTable), 10);
    EXPECT_EQ(GetRecordLockOwner(kTable, 5000), a);
    EXPECT_EQ(GetRecordLockOwner(7, 1), 0);
    StartProcess([] {
        EXPECT_FALSE(LockRecord(kTable, 5000));  // really locked: the second process is refused
        {
            mac::ScopedAllocationFailure fail(1);
            EXPECT_FALSE(LockRecord(kTable, 9000));  // growth fails: refused, blocker 0
            EXPECT_EQ(LockBlocker(), 0);
        }
        EXPECT_EQ(LockDirectorySlots(kTable), 10);
        {
            mac::ScopedAllocationFailure fail(1);
            EXPECT_FALSE(LockRecord(kTable, 100));  // the page cannot be made
            EXPECT_EQ(LockBlocker(), 0);
            EXPECT_EQ(LastToolboxError(), uint16_t(mac::memFullErr));
        }
        EXPECT_EQ(GetRecordLockOwner(kTable, 100), 0);
    });
    // A directory of size 0 still locks: it grows.
    ASSERT_TRUE(LockDirectory(4, 0));
    int16_t c = StartProcess([] { EXPECT_TRUE(LockRecord(4, 0)); });
    EXPECT_EQ(GetRecordLockOwner(4, 0), c);
    gWorld.step = 9;
}

TEST_F(RecordLocksTest, ReleaseKeepsTheCurrentRecordAndTransactionRecords) {
    int16_t a = StartProcess([] {
        for (int32_t r : {3, 4, 5, 600}) EXPECT_TRUE(LockRecord(kTable, r));
        EXPECT_TRUE(LockRecord(kTable, -(6 + 1)));  // second mode: not released
        gWorld.current = 4;
        gWorld.transactionRecords = {5};
        CurrentProcessRecord()->transactionId = 1;
        UnlockRecord(5, kTable);  // held by the transaction
        ReleaseProcessLocks(kTable, int16_t(GetCurrentProcessNumber()));
        CurrentProcessRecord()->transactionId = -1;
    });
    EXPECT_EQ(GetRecordLockOwner(kTable, 3), 0);
    EXPECT_EQ(GetRecordLockOwner(kTable, 4), a);
    EXPECT_EQ(GetRecordLockOwner(kTable, 5), a);
    EXPECT_EQ(GetRecordLockOwner(kTable, 6), a);
    EXPECT_EQ(LockPageOf(kTable, 1), 0u);  // emptied page freed
    EXPECT_EQ((gWorld.counts[{a, kTable}]), 3);

    // From the scheduler fiber the current record is not a's to keep.
    ReleaseProcessLocksAll(0, a);
    EXPECT_EQ(GetRecordLockOwner(kTable, 4), 0);
    EXPECT_EQ(GetRecordLockOwner(kTable, 5), 0);
    EXPECT_EQ(GetRecordLockOwner(kTable, 6), a);
    EXPECT_EQ(LockRecord(kTable, 20), false);  // the scheduler fiber cannot hold a lock
    gWorld.step = 9;
}

TEST_F(RecordLocksTest, BusyReportNamesTheOwnerOrSaysWhy) {
    int16_t a = StartProcess([] { EXPECT_TRUE(LockRecord(kTable, 10)); }, "Owner A");
    ASSERT_GT(a, 0);
    RunProcess([] {
        gWorld.current = 10;
        ReportRecordBusy(kTable);
        gWorld.current = 11;
        gWorld.readable = true;
        ReportRecordBusy(kTable);
        gWorld.readable = false;
        ReportRecordBusy(kTable);
        gWorld.readOnly = true;
        ReportRecordBusy(kTable);
    });
    EXPECT_EQ(gWorld.shown,
              (std::vector<std::string>{"busy 176/3 Owner A", "busy 176/3 -", "alert 176/4", "alert 176/2"}));
    gWorld.step = 9;
}

}  // namespace

// After a lock error the process's count of locks in the table is brought
// back to the locks it holds, in both modes; another process's count, a
// table without locks and a process that has ended are left alone.
TEST_F(RecordLocksTest, ARecountBringsTheLockCountBackToTheLocksHeld) {
    const int16_t a = StartProcess([] {
        EXPECT_TRUE(LockRecord(kTable, 4));
        EXPECT_TRUE(LockRecord(kTable, -(600 + 1)));
    });
    const int16_t b = StartProcess([] { EXPECT_TRUE(LockRecord(kTable, 5)); });
    gWorld.counts[{a, kTable}] = 17;  // out of step with the pages
    gWorld.counts[{b, kTable}] = 9;
    RecountProcessLocks(kTable, a);
    EXPECT_EQ((gWorld.counts[{a, kTable}]), 2);
    EXPECT_EQ((gWorld.counts[{b, kTable}]), 9);
    gWorld.counts[{a, 7}] = 4;
    RecountProcessLocks(7, a);  // a table that takes no locks
    EXPECT_EQ((gWorld.counts[{a, 7}]), 4);
    gWorld.step = 9;
    ASSERT_TRUE(fKernel.RunUntil([&] { return !IsProcessAlive(a) && !IsProcessAlive(b); }));
    gWorld.counts[{a, kTable}] = 3;
    RecountProcessLocks(kTable, a);
    EXPECT_EQ((gWorld.counts[{a, kTable}]), 3);
}

// A find after a find: the lock taken once the unlock before it emptied the
// table's only page. Whatever looks at it, from another process or the
// scheduler fiber, finds it as any lock: its owner, refused to others in
// either mode, counted, in its page, beside the others' locks, and freed by a
// release or a clearing; left alone, its owner gives it back.
TEST_F(RecordLocksTest, ALockTakenOnceTheOnlyPageEmptiedIsSeenAsAnyLock) {
    struct Look {
        const char* what;
        void (*other)(int16_t owner);  // run by another process
        void (*fiber)(int16_t owner);  // then on the scheduler fiber
        bool freed;
        int32_t countLeft;  // the owner's count after the look
    };
    static const Look kLooks[] = {
        {"owner and refusals",
         [](int16_t owner) {
             EXPECT_EQ(GetRecordLockOwner(kTable, 600), owner);
             EXPECT_FALSE(LockRecord(kTable, 600));
             EXPECT_EQ(LockBlocker(), uint16_t(owner));
             EXPECT_FALSE(LockRecord(kTable, -(600 + 1)));
             UnlockRecord(600, kTable);  // not its lock: nothing
         },
         nullptr, false, 1},
        {"counts",
         [](int16_t owner) {
             EXPECT_EQ(CountLockedRecords(kTable, 0, false), 1);
             EXPECT_EQ(CountLockedRecords(kTable, owner, true), 1);
             EXPECT_EQ(CountLockedRecords(kTable, int16_t(GetCurrentProcessNumber()), false), 1);
         },
         nullptr, false, 1},
        {"its page",
         [](int16_t owner) {
             const Handle page = LockPageOf(kTable, 1);
             ASSERT_NE(page, 0u);
             int16_t entry = 0;
             std::memcpy(&entry, mac::HandleData(page) + (600 % kRecordsPerLockPage) * 2, 2);
             EXPECT_EQ(entry, owner);
         },
         nullptr, false, 1},
        {"locks beside it",
         [](int16_t) {
             EXPECT_TRUE(LockRecord(kTable, 601));
             EXPECT_TRUE(LockRecord(kTable, 5));
         },
         nullptr, false, 1},
        {"a release", nullptr, [](int16_t owner) { ReleaseProcessLocks(kTable, owner); }, true, 0},
        // An ending process's entries go; its count with it.
        {"a clearing", nullptr, [](int16_t owner) { ClearLockOwnerEntries(kTable, owner); }, true, 1},
    };
    for (const Look& look : kLooks) {
        SCOPED_TRACE(look.what);
        gWorld = LockWorld{};
        const int16_t owner = fKernel.Launch(
            [] {
                EXPECT_TRUE(LockRecord(kTable, 7));
                UnlockRecord(7, kTable);
                EXPECT_TRUE(LockRecord(kTable, 600));
                gWorld.step = 1;
                ProcessHarness::WaitUntil([] { return gWorld.step == 2; });
                UnlockRecord(600, kTable);
                gWorld.step = 3;
            },
            "finder");
        ASSERT_TRUE(fKernel.RunUntil([] { return gWorld.step == 1; }));
        EXPECT_EQ(LockPageOf(kTable, 0), 0u);  // the emptied page gone
        if (look.other) RunProcess([&look, owner] { look.other(owner); });
        if (look.fiber) look.fiber(owner);
        EXPECT_EQ(GetRecordLockOwner(kTable, 600), look.freed ? 0 : owner);
        EXPECT_EQ((gWorld.counts[{owner, kTable}]), look.countLeft);
        gWorld.step = 2;
        ASSERT_TRUE(fKernel.RunUntil([owner] { return !IsProcessAlive(owner); }));
        EXPECT_EQ(GetRecordLockOwner(kTable, 600), 0);
        EXPECT_EQ((gWorld.counts[{owner, kTable}]), look.freed ? look.countLeft : 0);
        for (int16_t process = 1; process <= GetProcessCount(); ++process) ClearLockOwnerEntries(kTable, process);
        EXPECT_EQ(CountLockedRecords(kTable, 0, false), 0);
    }
}

TEST_F(RecordLocksTest, ALockInThePageOfTheLastUnlockReadsThatPageAsItStands) {
    const int16_t a = StartProcess([] { EXPECT_TRUE(LockRecord(kTable, 20)); });
    RunProcess([a] {
        const int16_t me = int16_t(GetCurrentProcessNumber());
        EXPECT_TRUE(LockRecord(kTable, 10));
        UnlockRecord(10, kTable);
        // Another's lock in the page just unlocked refuses this one.
        EXPECT_FALSE(LockRecord(kTable, 20));
        EXPECT_EQ(LockBlocker(), uint16_t(a));
        EXPECT_TRUE(LockRecord(kTable, 30));
        EXPECT_EQ(GetRecordLockOwner(kTable, 30), me);
        EXPECT_EQ((gWorld.counts[{me, kTable}]), 1);
        UnlockRecord(30, kTable);
    });
    gWorld.step = 9;
    ASSERT_TRUE(fKernel.RunUntil([&] { return !IsProcessAlive(a); }));
    ClearLockOwnerEntries(kTable, a);
    RunProcess([] {
        const int16_t me = int16_t(GetCurrentProcessNumber());
        EXPECT_TRUE(LockRecord(kTable, 10));
        UnlockRecord(10, kTable);
        // The release frees the emptied page: the next lock in it makes one anew.
        ReleaseProcessLocks(kTable, me);
        EXPECT_EQ(LockPageOf(kTable, 0), 0u);
        EXPECT_TRUE(LockRecord(kTable, 11));
        EXPECT_NE(LockPageOf(kTable, 0), 0u);
        EXPECT_EQ(GetRecordLockOwner(kTable, 11), me);
        EXPECT_EQ(CountLockedRecords(kTable, me, true), 1);
        UnlockRecord(11, kTable);
    });
}

// A lock taken only when no process holds the record, this one included: the
// table with no lock at all answers without looking, a lone lock and a page's
// entries in either mode refuse it; the caller's count moves with the lock only.
TEST_F(RecordLocksTest, AnUnheldRecordsLockIsTakenOnlyWhereNoOneHoldsIt) {
    // Taken in a table with no lock held, then refused as the process's own.
    RunProcess([] {
        int32_t count = 0;
        EXPECT_TRUE(LockUnheldRecord(kTable, 9, count));
        EXPECT_FALSE(LockUnheldRecord(kTable, 9, count));
        EXPECT_EQ(count, 1);
        UnlockRecord(9, kTable, count);
        EXPECT_EQ(count, 0);
    });
    const int16_t a = StartProcess([] {
        EXPECT_TRUE(LockRecord(kTable, 7));         // the table's lone lock
        EXPECT_TRUE(LockRecord(kTable, -(600 + 1)));  // then pages, the second mode in the next
    });
    RunProcess([a] {
        int32_t count = 0;
        struct Case {
            int16_t table;
            int32_t record;
            bool taken;
        };
        for (const Case c : {Case{kTable, 7, false}, Case{kTable, 600, false}, Case{kTable, -1, false},
                             Case{kTable, 8, true}, Case{kTable, 8, false}, Case{kTable, 601, true},
                             Case{kTable + 1, 9, true}}) {
            const int32_t before = count;
            const int16_t owner = GetRecordLockOwner(c.table, c.record);
            EXPECT_EQ(LockUnheldRecord(c.table, c.record, count), c.taken) << c.table << "/" << c.record;
            // A table with no directory takes no lock and counts none.
            const bool locks = c.table == kTable;
            EXPECT_EQ(count - before, c.taken && locks ? 1 : 0) << c.record;
            if (c.record >= 0 && locks) {
                EXPECT_EQ(GetRecordLockOwner(c.table, c.record), c.taken ? GetCurrentProcessNumber() : owner);
            }
        }
        EXPECT_EQ(GetRecordLockOwner(kTable, 7), a);
        EXPECT_EQ(GetRecordLockOwner(kTable, 600), a);
        const int16_t me = int16_t(GetCurrentProcessNumber());
        EXPECT_EQ((gWorld.counts[{me, kTable}]), 0);  // the hook's count left alone
        UnlockRecord(8, kTable, count);
        UnlockRecord(601, kTable, count);
        EXPECT_EQ(count, 0);
    });
    gWorld.step = 9;
    ASSERT_TRUE(fKernel.RunUntil([&] { return !IsProcessAlive(a); }));
}
