// The hook registry: entries read as they stand (a library's placeholder
// counts as empty until something takes its place), the audit against the
// list of unowned hooks, and the system as the program starts it with a
// database open: every entry installed or listed, and nothing listed that
// is installed.
#include "server/HookRegistry.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "database/open/NewDatabase.h"
#include "database/opening/OpenDatabase.h"
#include "engine/core/Alerts.h"
#include "engine/records/RecordStore.h"
#include "server/EngineStartup.h"
#include "server/SystemStart.h"
#include "tests/support/TempFolder.h"

namespace shell {
namespace {

std::optional<bool> EntryInstalled(const std::string& table, const std::string& entry) {
    for (const HookTableState& t : ReadHookRegistry()) {
        if (table != t.name) continue;
        for (const HookEntryState& e : t.entries)
            if (entry == e.name) return e.installed;
    }
    return std::nullopt;
}

std::string OnePerLine(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += "  " + name + "\n";
    return text;
}

bool AcceptNothing(AlertFormRun&) { return false; }
int16_t NoTrigger(int16_t, int16_t) { return 0; }

TEST(HookRegistry, ReadsEachEntryAsItStandsAndTellsAPlaceholderFromAnInstall) {
    EXPECT_EQ(EntryInstalled("AlertHooks", "runForm"), std::optional<bool>(false));
    AlertHooks alerts;
    alerts.runForm = &AcceptNothing;
    SetAlertHooks(alerts);
    EXPECT_EQ(EntryInstalled("AlertHooks", "runForm"), std::optional<bool>(true));
    EXPECT_EQ(EntryInstalled("AlertHooks", "headless"), std::optional<bool>(false));

    // The store fills every entry; its pending list works on its own, its
    // "no trigger" waits for the owner.
    EXPECT_EQ(EntryInstalled("RecordStoreHooks", "addPending"), std::optional<bool>(true));
    EXPECT_EQ(EntryInstalled("RecordStoreHooks", "saveTrigger"), std::optional<bool>(false));
    RecordStoreHooks store;
    store.saveTrigger = &NoTrigger;
    SetRecordStoreHooks(store);
    EXPECT_EQ(EntryInstalled("RecordStoreHooks", "saveTrigger"), std::optional<bool>(true));
    EXPECT_EQ(EntryInstalled("RecordStoreHooks", "noSuchEntry"), std::nullopt);
}

TEST(HookRegistry, TheAuditNamesTheEmptyTheWronglyListedAndTheUnreadable) {
    const std::vector<HookTableState> tables = {
        {"A", "SetA", "a.h", {{"one", true}, {"two", false}, {"three", false}}},
        {"B", "SetB", "b.h", {{"x", false}, {"y", false}}},
        {"C", "SetC", "c.h", {{"z", true}}},
    };
    const UnownedHookList list = ParseUnownedHooks(
        "# a comment\n"
        "\n"
        "A.two | the dialogs | not built yet   # a note\n"
        "B | the web server | not built yet\n"
        "A.one | someone | it is installed\n"
        "C | someone | it is installed\n"
        "D | someone | no such table\n"
        "A.four | someone | no such entry\n"
        "A.three the owner without a bar\n"
        "A three | words | one hook per line\n");
    EXPECT_EQ(list.badLines, (std::vector<int32_t>{9, 10}));
    ASSERT_EQ(list.hooks.size(), 6u);
    EXPECT_EQ(list.hooks[0].hook, "A.two");
    EXPECT_EQ(list.hooks[0].owner, "the dialogs");
    EXPECT_EQ(list.hooks[0].reason, "not built yet");
    EXPECT_EQ(list.hooks[0].line, 3);

    const HookAudit audit = AuditHooks(tables, list);
    EXPECT_EQ(audit.entries, 6);
    EXPECT_EQ(audit.installed, 2);
    EXPECT_EQ(audit.unowned, 3);
    EXPECT_EQ(audit.missing, (std::vector<std::string>{"A.three"}));
    EXPECT_EQ(audit.listedButInstalled, (std::vector<std::string>{"A.one", "C"}));
    EXPECT_EQ(audit.listedUnknown, (std::vector<std::string>{"D", "A.four"}));
    EXPECT_FALSE(audit.Holds());
    EXPECT_EQ(HookAuditLine(audit),
              "hooks: 2 of 6 entries installed, 3 listed as unowned; 1 empty and not listed: A.three; "
              "2 listed but installed: A.one, C; 2 listed but unknown: D, A.four; unreadable list line 9");

    const HookAudit clean = AuditHooks(tables, ParseUnownedHooks("A.two | o | r\nA.three | o | r\nB | o | r\n"));
    EXPECT_TRUE(clean.Holds());
    EXPECT_EQ(HookAuditLine(clean), "hooks: 2 of 6 entries installed, 4 listed as unowned");
}

TEST(HookRegistry, TheBuiltInListReads) {
    EXPECT_TRUE(UnownedHooks().badLines.empty()) << "UnownedHooks.txt line " << UnownedHooks().badLines.front();
}

// The start the program runs, a database made and open: the one list is
// exactly what is left empty.
TEST(HookRegistry, AfterTheStartAndAnOpeningEveryEntryIsInstalledOrListed) {
    ASSERT_TRUE(StartSystem());
    TempFolder folder("hookregistry");
    InitEngine(folder.Path());
    ASSERT_EQ(openfolders::CreateNewDatabase({}, true, folder.Join("Hooks"), 0), 0);
    ASSERT_TRUE(opening::IsDatabaseOpen());
    HookAudit audit = AuditHooks();
    // What the program itself sets once StartSystem is done: its exit, the
    // poll of its tray notice and its "ready" once it listens. The
    // program's own test sees them set.
    for (const char* programs : {"ProcessHooks.quitApplication", "ProcessEventServices.idleWork", "ServerHooks.serving"})
        std::erase(audit.missing, programs);
    EXPECT_TRUE(audit.missing.empty()) << "Left empty, and not in server/UnownedHooks.txt (install them at the "
                                          "start-up, or list them with their owner):\n"
                                       << OnePerLine(audit.missing);
    EXPECT_TRUE(audit.listedButInstalled.empty())
        << "In server/UnownedHooks.txt, but installed (take them off the list):\n"
        << OnePerLine(audit.listedButInstalled);
    EXPECT_TRUE(audit.listedUnknown.empty()) << "In server/UnownedHooks.txt, but no table or entry:\n"
                                             << OnePerLine(audit.listedUnknown);
    opening::CloseOpenedDatabase();
    ResetSystem();
}

}  // namespace
}  // namespace shell
