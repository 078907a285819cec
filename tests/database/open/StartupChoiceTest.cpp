// Choosing the database at start-up: launch documents by their file kinds
// (the last one naming a database wins, a data file stands for the
// structure its link names), the open command's form, the reopen request of
// later calls, the dialog shown until a database opens, the headless start
// and the cancelled login.
#include "database/open/StartupChoice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database/open/LifecycleHooks.h"
#include "platform/toolbox/FileManager.h"
#include "tests/support/TempFolder.h"

namespace {

using namespace openfolders;

struct World {
    std::vector<std::string> documents;
    std::string commandText;
    bool dialogs = false;
    std::vector<int16_t> dialogAnswers;  // taken in turn; 1 when none left
    std::string dialogPath;
    int32_t dialogRuns = 0;
    std::vector<std::string> opened;
    std::string openable;  // the one path whose open succeeds (empty: any)
    bool open = false;
    bool token = true;
    std::string linkedStructure;
    bool backupStarted = false;
};
World gWorld;

void InstallWorld() {
    LifecycleHooks hooks;
    hooks.takeLaunchDocuments = [] { return gWorld.documents; };
    hooks.openCommandText = [](std::string* text) {
        *text = gWorld.commandText;
        return !text->empty();
    };
    hooks.canShowDialogs = [] { return gWorld.dialogs; };
    hooks.runOpenDatabaseDialog = [](uint8_t, int32_t, std::string* path) {
        ++gWorld.dialogRuns;
        *path = gWorld.dialogPath;
        if (gWorld.dialogAnswers.empty()) return int16_t(1);
        const int16_t answer = gWorld.dialogAnswers.front();
        gWorld.dialogAnswers.erase(gWorld.dialogAnswers.begin());
        return answer;
    };
    hooks.openDatabase = [](const std::string& path) {
        gWorld.opened.push_back(path);
        gWorld.open = gWorld.openable.empty() || gWorld.openable == path;
        return int16_t(gWorld.open ? 0 : -43);
    };
    hooks.databaseOpen = [] { return gWorld.open; };
    hooks.processHasToken = [] { return gWorld.token; };
    hooks.structureOfDataFile = [](const std::string&, std::string* structure) {
        *structure = gWorld.linkedStructure;
        return !structure->empty();
    };
    hooks.setBackupStartFlag = [] { gWorld.backupStarted = true; };
    SetLifecycleHooks(hooks);
}

class StartupChoiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fFolder.Ok());
        gWorld = World{};
        InstallWorld();
    }
    void TearDown() override {
        SetLifecycleHooks({});
        ResetStartupChoice();
        mac::ResetFileManager();
    }
    std::string MakeFile(const std::string& name) {
        const std::string path = fFolder.Join(name);
        EXPECT_TRUE(WriteWholeFile(path, std::string("x")));
        return path;
    }
    TempFolder fFolder{"startupchoice"};
};

TEST_F(StartupChoiceTest, FileKindsByStoredTypeElseByExtension) {
    const std::string typed = MakeFile("typed.bin");
    bool written = false;
    ASSERT_EQ(mac::SetFileTypeAndCreator(typed.c_str(), kOlderStructureType, 0, &written), 0);
    const struct {
        std::string path;
        uint32_t kind;
    } kinds[] = {
        {MakeFile("a.Q7B"), kStructureType},     {MakeFile("a.q7d"), kDataFileKind},
        {MakeFile("a.QBK"), kBackupArchiveType}, {MakeFile("a.txt"), 0},
        {fFolder.Join("none.Q7B"), 0},           {typed, written ? kOlderStructureType : 0},
    };
    for (const auto& k : kinds) EXPECT_EQ(DatabaseFileKind(k.path), k.kind) << k.path;
}

TEST_F(StartupChoiceTest, OpenCommandCountsOnlyInItsBracketedForm) {
    const struct {
        const char* text;
        const char* path;
    } commands[] = {
        {"[open(/d/Base.Q7B)]", "/d/Base.Q7B"},
        {"[open()]", ""},
        {"[open(x)", ""},
        {"open(/d/Base.Q7B)]", ""},
        {"[OPEN(/d/b)]", ""},
        {"[open(a)]", "a"},
    };
    for (const auto& c : commands) EXPECT_EQ(PathOfOpenCommand(c.text), c.path) << c.text;
}

TEST_F(StartupChoiceTest, LastLaunchDocumentNamingADatabaseOpensWithoutDialog) {
    const std::string first = MakeFile("First.Q7B"), second = MakeFile("Second.Q7B");
    gWorld.documents = {first, second, MakeFile("notes.txt"), fFolder.Join("gone.Q7B")};
    gWorld.dialogs = true;
    EXPECT_TRUE(ChooseDatabaseAtStartup());
    EXPECT_EQ(gWorld.opened, std::vector<std::string>{second});
    EXPECT_EQ(gWorld.dialogRuns, 0);
    EXPECT_TRUE(gWorld.backupStarted);
    EXPECT_EQ(StartupChoiceCalls(), 1u);
}

TEST_F(StartupChoiceTest, LaunchDataFileOpensItsLinkedStructure) {
    const std::string structure = MakeFile("Clinic.Q7B"), data = MakeFile("Clinic.Q7D");
    gWorld.documents = {data};
    gWorld.linkedStructure = structure;
    gWorld.dialogs = true;
    EXPECT_TRUE(ChooseDatabaseAtStartup());
    EXPECT_EQ(gWorld.opened, std::vector<std::string>{structure});
    EXPECT_EQ(ExistingDataFileLocation(), data);
    EXPECT_EQ(gWorld.dialogRuns, 0);
}

TEST_F(StartupChoiceTest, DataFileWithoutUsableStructureFallsToTheDialog) {
    const std::string data = MakeFile("Clinic.Q7D"), other = MakeFile("Other.Q7B");
    for (const std::string& linked : {std::string(), fFolder.Join("gone.Q7B"), MakeFile("notes.txt")}) {
        ResetStartupChoice();
        gWorld.opened.clear();
        gWorld.documents = {other, data};  // the data file clears the earlier answer
        gWorld.linkedStructure = linked;
        gWorld.dialogRuns = 0;
        EXPECT_FALSE(ChooseDatabaseAtStartup()) << linked;
        EXPECT_TRUE(gWorld.opened.empty());
        EXPECT_TRUE(ExistingDataFileLocation().empty());
    }
}

TEST_F(StartupChoiceTest, HeadlessWithNothingNamedAnswersFalse) {
    gWorld.dialogAnswers = {2};
    gWorld.dialogPath = MakeFile("Chosen.Q7B");
    EXPECT_FALSE(ChooseDatabaseAtStartup());
    EXPECT_EQ(gWorld.dialogRuns, 0);
    EXPECT_TRUE(gWorld.opened.empty());
    std::string path;
    bool create = true;
    EXPECT_FALSE(ChooseDatabaseToOpen(&path, &create, 3));
    EXPECT_FALSE(create);
}

TEST_F(StartupChoiceTest, DialogShownAgainUntilADatabaseOpens) {
    gWorld.dialogs = true;
    gWorld.dialogPath = MakeFile("Chosen.Q7B");
    gWorld.openable = "nothing opens";
    gWorld.dialogAnswers = {2, 2, 1};
    EXPECT_FALSE(ChooseDatabaseAtStartup());
    EXPECT_EQ(gWorld.dialogRuns, 3);
    EXPECT_EQ(gWorld.opened.size(), 2u);
    gWorld.openable.clear();
    gWorld.dialogRuns = 0;
    gWorld.dialogAnswers = {2, 2};
    EXPECT_TRUE(ChooseDatabaseAtStartup());
    EXPECT_EQ(gWorld.dialogRuns, 1);
}

TEST_F(StartupChoiceTest, LaterCallsTakeTheReopenRequestOnce) {
    gWorld.documents = {MakeFile("First.Q7B")};
    EXPECT_TRUE(ChooseDatabaseAtStartup());
    const std::string next = MakeFile("Next.Q7B");
    SetPendingReopenRequest(next, false);
    gWorld.documents = {MakeFile("Ignored.Q7B")};  // launch documents count only once
    EXPECT_TRUE(ChooseDatabaseAtStartup());
    EXPECT_EQ(gWorld.opened.back(), next);
    std::string path;
    bool create = false;
    EXPECT_FALSE(TakePendingReopenRequest(&path, &create));
    gWorld.open = false;
    EXPECT_FALSE(ChooseDatabaseAtStartup());  // no request, no dialog allowed
    EXPECT_EQ(gWorld.opened.size(), 2u);
}

TEST_F(StartupChoiceTest, CancelledLoginAfterAnOpenAnswersFalse) {
    gWorld.documents = {MakeFile("Clinic.Q7B")};
    gWorld.token = false;
    EXPECT_FALSE(ChooseDatabaseAtStartup());
    EXPECT_TRUE(gWorld.open);
}

TEST_F(StartupChoiceTest, StartupMethodRunsOnceAndIsMarked) {
    EXPECT_FALSE(StartupMethodHasRun());
    EXPECT_EQ(RunServerStartupMethod(), 0);
    EXPECT_TRUE(StartupMethodHasRun());
}

}  // namespace
