// The main fiber's change inside a process's: journaled on its own, it is
// put back or let go alone, and the process's change then ends as it would
// have, its own steps only; a process that ended while set aside (the main
// fiber ran it from inside its change) ends once the main fiber's has. A
// change's steps it did not run are let go with it.
#include <gtest/gtest.h>

#include <vector>

#include "engine/cache/ChangeJournal.h"
#include "tests/support/ProcessHarness.h"

namespace {

std::vector<int>& Ran() {
    static std::vector<int> steps;
    return steps;
}

// Undo steps are numbered n, release steps 10 n.
void Note(int n) {
    NoteUndo([n] { Ran().push_back(n); });
    NoteRelease([n] { Ran().push_back(10 * n); });
}

TEST(ChangeJournal, TheMainFibersChangeInsideAProcessesEndsAloneAndTheProcessesAfterIt) {
    enum class ProcessEnd : uint8_t { kAfter, kWhileSetAside, kKilledWhileSetAside };
    struct Case {
        const char* name;
        bool mainFails;
        bool processFails;
        ProcessEnd end;
        std::vector<int> atMainsEnd;  // what ran when the main fiber's change ended
        std::vector<int> atTheEnd;
    };
    const Case cases[] = {
        {"both end well", false, false, ProcessEnd::kAfter, {20}, {20, 10, 30}},
        {"the main fiber's fails", true, false, ProcessEnd::kAfter, {2}, {2, 10, 30}},
        {"the process's fails", false, true, ProcessEnd::kAfter, {20}, {20, 3, 1}},
        {"both fail", true, true, ProcessEnd::kAfter, {2}, {2, 3, 1}},
        {"the process's ends well while set aside", false, false, ProcessEnd::kWhileSetAside, {20, 10}, {20, 10}},
        {"the process's fails while set aside", true, true, ProcessEnd::kWhileSetAside, {2, 1}, {2, 1}},
        {"the process killed while set aside", false, false, ProcessEnd::kKilledWhileSetAside, {20, 1}, {20, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetChangeJournal();
        Ran().clear();
        ProcessHarness harness;
        bool noted = false, release = false, done = false;
        const int16_t process = harness.Launch([&] {
            {
                ChangeScope change;
                Note(1);
                noted = true;
                ProcessHarness::WaitUntil([&] { return release; });
                // Set aside, it notes nothing.
                Note(3);
                if (c.processFails) change.Fail();
                EXPECT_EQ(change.Failed(), c.processFails);
            }
            done = true;
        });
        ASSERT_TRUE(harness.RunUntil([&] { return noted; }));
        {
            ChangeScope change;
            EXPECT_TRUE(ChangeJournalActive());
            Note(2);
            if (c.mainFails) change.Fail();
            if (c.end == ProcessEnd::kWhileSetAside) {
                release = true;
                EXPECT_TRUE(harness.RunUntil([&] { return done; }, 20));
            } else if (c.end == ProcessEnd::kKilledWhileSetAside) {
                DropChangeOf(uint16_t(process));
            }
            EXPECT_EQ(change.Failed(), c.mainFails);
            EXPECT_TRUE(Ran().empty());
        }
        EXPECT_EQ(Ran(), c.atMainsEnd);
        if (c.end == ProcessEnd::kAfter) {
            EXPECT_FALSE(ChangeJournalActive());
            EXPECT_TRUE(ChangeHeldByOther()) << "the process's change goes on";
            release = true;
            EXPECT_TRUE(harness.RunUntil([&] { return done; }, 20));
        }
        EXPECT_EQ(Ran(), c.atTheEnd);
        EXPECT_FALSE(ChangeHeldByOther());
        if (c.end == ProcessEnd::kKilledWhileSetAside) {
            release = true;
            harness.RunUntil([&] { return done; }, 20);
        }
    }
    ResetChangeJournal();
}

// A change ends running only one of its lists: the other is let go with it,
// and never runs at the end of a later change.
TEST(ChangeJournal, StepsAChangeDidNotRunAreNotRunByTheNext) {
    struct Case {
        const char* name;
        bool undo, release;  // what the first change notes
        bool firstFails, nextFails;
        std::vector<int> ran;
    };
    const Case cases[] = {
        {"kept, undo only", true, false, false, true, {}},
        {"put back, release only", false, true, true, false, {}},
        {"kept, both", true, true, false, true, {10}},
        {"put back, both", true, true, true, false, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetChangeJournal();
        Ran().clear();
        {
            ChangeScope change;
            if (c.undo) NoteUndo([] { Ran().push_back(1); });
            if (c.release) NoteRelease([] { Ran().push_back(10); });
            if (c.firstFails) change.Fail();
        }
        {
            ChangeScope next;
            if (c.nextFails) next.Fail();
        }
        EXPECT_EQ(Ran(), c.ran);
        EXPECT_FALSE(ChangeJournalActive());
    }
    ResetChangeJournal();
}

}  // namespace
