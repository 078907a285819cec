// Creating a database on disk: the names, the structure's first resources
// and settings, the empty data file beside it, both reopened by another
// process; a failed creation and a creation killed at any moment leave no
// database, or a whole one.
#include "database/open/NewDatabase.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "database/datafile/DataFileLink.h"
#include "database/datafile/DataFileStart.h"
#include "database/datafile/DataSegments.h"
#include "database/datafile/NewDataFile.h"
#include "database/datafile/OpenDataFile.h"
#include "database/open/LifecycleHooks.h"
#include "database/open/SettingResources.h"
#include "database/opening/OpenDatabase.h"
#include "database/packages/PackageTable.h"
#include "database/packages/PluginLoader.h"
#include "database/structure/StructureStart.h"
#include "database/structure/TableDefinitions.h"
#include "engine/datafile/DataFileSpace.h"
#include "engine/lifecycle/QuitSequence.h"
#include "engine/resources/PseudoResManager.h"
#include "platform/toolbox/FileManager.h"
#include "platform/toolbox/FourCharCode.h"
#include "tests/support/DataFileWorld.h"
#include "tests/support/HandleBytes.h"
#include "tests/support/TempFolder.h"

namespace {

using namespace openfolders;
using mac::FourCharCode;
namespace fs = std::filesystem;

// The paths handed to the rememberOpenedDatabase hook, in order of arrival; SetUp empties the list
// for each test.
std::vector<std::string> gRemembered;
// Any value but 0 makes MakeDataFile fail with that code before it creates anything.
int16_t gDataFileError = 0;

int16_t MakeDataFile(const std::string& path) {
    if (gDataFileError != 0) return gDataFileError;
    // CreateDataFile takes no path, so the name has to be left here before the call.
    datafile::TheOpenDataFile().namedInAdvance = path;
    return datafile::CreateDataFile(false);
}

// Brings up the resource manager, the structure and the data file, then sets the hooks that join
// them. The fixture uses it, and so does the child in ReopenInChild.
void StartLayers() {
    InitPseudoResManager();
    structure::StartDatabaseStructure();
    StartDataFileSpace();
    datafile::StartDataFile();
    datafile::SetDataPrefsDocumentMaker(test_support::MakePlainPrefs);
    datafile::DataSegmentHooks segments;
    // Agrees at once and leaves the path as it is, so no test waits for a user to pick a file.
    segments.askFileToSave = [](uint32_t, std::string*) { return true; };
    datafile::SetDataSegmentHooks(segments);
    LifecycleHooks hooks;
    hooks.createDataFile = MakeDataFile;
    hooks.closeDataFile = datafile::CloseDataFile;
    hooks.rememberOpenedDatabase = [](const std::string& path) { gRemembered.push_back(path); };
    SetLifecycleHooks(hooks);
}

// Takes the layers down roughly from the top: opening and packages first, the resource manager
// close to the end. The data file is closed by a direct call, since the lifecycle hooks are
// already cleared by then, and before its own state is reset.
void StopLayers() {
    opening::ResetOpening();
    opening::SetOpenDatabaseHooks({});
    packages::ResetPackageTable();
    packages::ResetPluginLoader();
    SetLifecycleHooks({});
    ResetNewDatabase();
    datafile::CloseDataFile();
    datafile::ResetDataFile();
    ResetDataFileSpace();
    structure::ResetDatabaseStructure();
    ShutdownPseudoResManager();
    mac::ResetFileManager();
}

// A field that would reach past the end reads as 0. A missing or short resource thus fails the
// comparison with a nonzero value instead of reading beyond the bytes.
int16_t Word(const std::vector<uint8_t>& b, size_t at) {
    int16_t v = 0;
    if (at + 2 <= b.size()) std::memcpy(&v, b.data() + at, 2);
    return v;
}
int32_t Long(const std::vector<uint8_t>& b, size_t at) {
    int32_t v = 0;
    if (at + 4 <= b.size()) std::memcpy(&v, b.data() + at, 4);
    return v;
}

// A missing resource gives an empty vector. It equals none of the contents expected in
// ReopenInChild, so absence fails a check there just as wrong bytes do.
std::vector<uint8_t> Resource(uint32_t type, int16_t id) {
    const Handle h = PseudoGet1Resource(type, id);
    return h ? test_support::HandleBytes(h) : std::vector<uint8_t>();
}

// What another process finds of a database: 0 when its structure and data
// file open and hold what a new database holds, else the first check that
// failed. Runs in a child that starts its layers from nothing.
constexpr std::string_view kNotePath = "/PreferencesQ7/PreferencesDatabase/Note";

// Each check has its own exit code from 10 to 23, so the number in a failed expectation names the
// check. The child leaves through _exit, which skips the test program's own exit handlers and
// buffered output inherited from the parent.
int ReopenInChild(const std::string& structurePath, const std::string& dataPath, const std::string& note = {}) {
    const pid_t child = ::fork();
    if (child == 0) {
        StartLayers();
        const int16_t ref = PseudoOpenResFileAt(structurePath.c_str());
        if (ref <= 0) ::_exit(10);
        SetStructureFile(FindPseudoFileByRef(ref));
        PseudoUseResFile(ref);
        const std::vector<uint8_t> prq7 = Resource(structure::kTableListType, 0);
        // The size is checked before the bytes are indexed directly; the loop below reads up to
        // byte 77, the last of the 78.
        if (prq7.size() != 78) ::_exit(11);
        if (Word(prq7, 0) != 0 || uint16_t(Word(prq7, 2)) != 0x190E || prq7[4] != 15 || prq7[5] != 15) ::_exit(12);
        if (Word(prq7, 10) != 4444 || Long(prq7, 44) != 54000 || Word(prq7, 68) != 80) ::_exit(13);
        for (size_t i = 70; i <= 77; ++i)
            if (prq7[i] != 1) ::_exit(14);
        if (Resource(FourCharCode("DICS"), -1) != std::vector<uint8_t>(2, 0)) ::_exit(15);
        if (Long(Resource(FourCharCode("RTOL"), -1), 0) != 1) ::_exit(16);
        if (Resource(FourCharCode("SHCW"), -1) != std::vector<uint8_t>{1}) ::_exit(17);
        // The 34-byte list with '+' and '*' is the same default that the settings upgrade writes
        // when a structure has no list. A new database has it from the start.
        std::vector<uint8_t> allowAll(34, 0);
        allowAll[0] = '+';
        allowAll[2] = 1;
        allowAll[3] = '*';
        if (Resource(FourCharCode("ALDN"), -1) != allowAll) ::_exit(18);
        if (Resource(FourCharCode("DBPR"), 0) != std::vector<uint8_t>(20, 0xFF)) ::_exit(19);
        if (Resource(FourCharCode("LEQ7"), 0) != std::vector<uint8_t>(50, 0)) ::_exit(20);
        uint32_t type = 0, creator = 0;
        bool stored = false;
        // Type and creator are compared only if the call reports them as stored, so a file without
        // them passes this check.
        mac::GetFileTypeAndCreator(structurePath.c_str(), &type, &creator, &stored);
        if (stored && (type != kStructureFileType || creator != kStructureCreator)) ::_exit(21);
        bool rebuild = false;
        int16_t index = -1;
        if (datafile::OpenDataFile(dataPath, &rebuild, &index) != 0) ::_exit(22);
        std::string storedNote;
        // An empty note skips the check. Otherwise missing preferences, a missing text and a
        // different text all end in code 23.
        if (!note.empty() &&
            (!datafile::DataPrefs() || !datafile::DataPrefs()->GetText(kNotePath, &storedNote) || storedNote != note))
            ::_exit(23);
        datafile::CloseDataFile();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child ended by a signal has no exit code and counts as 100, which none of the checks uses.
    // A crash is thus told apart from a failed check.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

std::vector<std::string> FolderNames(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    // A directory is listed in no fixed order, so the names are sorted before they are compared.
    // Names that start with a dot are listed too, so a work folder left behind would show up.
    std::sort(names.begin(), names.end());
    return names;
}

// The folder is a member, so it outlives TearDown: the layers are stopped, and with them the files
// closed, before the folder object is destroyed.
class NewDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fFolder.Ok());
        gRemembered.clear();
        gDataFileError = 0;
        StartLayers();
    }
    void TearDown() override { StopLayers(); }
    TempFolder fFolder{"newdatabase"};
};

TEST(NewDatabaseNames, StructureAndDataNames) {
    const std::string forty(40, 'n');
    // An ending of up to three characters is replaced, as with ".txt" and ".y", while the four of
    // ".cdef" stay part of the name. The stem is then cut to 26 characters, so the 40-letter name
    // ends up 30 long with ".Q7B".
    const struct {
        std::string chosen, structure;
    } names[] = {
        {"Sales", "Sales.Q7B"},
        {"Sales.txt", "Sales.Q7B"},
        {"Sales.Q7B", "Sales.Q7B"},
        {"a.b.cdef", "a.b.cdef.Q7B"},
        {"x.y", "x.Q7B"},
        {forty, forty.substr(0, 26) + ".Q7B"},
        {forty + ".Q7B", forty.substr(0, 26) + ".Q7B"},
    };
    for (const auto& n : names) EXPECT_EQ(NewStructureFileName(n.chosen), n.structure) << n.chosen;
    // A single ".Q7B" at the end gives way to ".Q7D", and the folder is kept. A name without it
    // gets ".Q7D" added, and so does "a.Q7B.Q7B", where neither ending is taken off.
    const struct {
        std::string structure, data;
    } data[] = {{"x.Q7B", "x.Q7D"}, {"x", "x.Q7D"}, {"a.Q7B.Q7B", "a.Q7B.Q7B.Q7D"}, {"/d/b.Q7B", "/d/b.Q7D"}};
    for (const auto& d : data) EXPECT_EQ(DataFileNameFromStructure(d.structure), d.data) << d.structure;
}

TEST_F(NewDatabaseTest, LongNameMakesBothFilesThatAnotherProcessOpens) {
    const std::string stem(26, 'c');
    ASSERT_EQ(CreateNewDatabase({}, true, fFolder.Join(std::string(40, 'c')), 0), 0);
    // The whole folder is compared, so this also shows that nothing but these three files is left,
    // all with the same shortened stem.
    EXPECT_EQ(FolderNames(fFolder.Path()), (std::vector<std::string>{stem + ".Q7B", stem + ".Q7D", stem + ".Q7R"}));
    EXPECT_EQ(CreatedStructurePath(), fFolder.Join(stem + ".Q7B"));
    EXPECT_EQ(gRemembered, std::vector<std::string>{fFolder.Join(stem + ".Q7B")});
    // No openDatabase hook is set in this test, and after the creation no structure file is
    // current.
    EXPECT_EQ(StructureFile(), nullptr);
    EXPECT_EQ(ReopenInChild(fFolder.Join(stem + ".Q7B"), fFolder.Join(stem + ".Q7D")), 0);
}

TEST_F(NewDatabaseTest, FailuresLeaveNoDatabaseAndNoRecentEntry) {
    gDataFileError = mac::ioErr;
    // The data file's own error code is passed on unchanged, and the structure does not remain
    // without its data file. The path of the created structure stays empty as well.
    EXPECT_EQ(CreateNewDatabase({}, true, fFolder.Join("Clinic"), 0), mac::ioErr);
    EXPECT_TRUE(FolderNames(fFolder.Path()).empty());
    EXPECT_TRUE(gRemembered.empty());
    EXPECT_TRUE(CreatedStructurePath().empty());
    EXPECT_NE(CreateNewDatabase({}, true, fFolder.Join("missing/Clinic"), 0), 0);
    EXPECT_TRUE(FolderNames(fFolder.Path()).empty());
}

TEST_F(NewDatabaseTest, ExistingFilesAreNeverReplaced) {
    // Either file alone is enough to refuse the name. In both rounds the existing three bytes must
    // survive and no partner file may appear beside them.
    for (const char* existing : {"Clinic.Q7B", "Clinic.Q7D"}) {
        WriteWholeFile(fFolder.Join(existing), std::vector<uint8_t>{1, 2, 3});
        EXPECT_EQ(CreateNewDatabase({}, true, fFolder.Join("Clinic"), 0), -48) << existing;
        EXPECT_EQ(ReadWholeBytes(fFolder.Join(existing)), (std::vector<uint8_t>{1, 2, 3}));
        EXPECT_EQ(FolderNames(fFolder.Path()), std::vector<std::string>{std::string(existing)});
        // Removed so that the second round meets only the data file and not both.
        fs::remove(fFolder.Join(existing));
    }
    EXPECT_TRUE(gRemembered.empty());
}

// A creation killed at seeded moments: the folder then holds no database, or
// one that opens whole; a new creation of the same name succeeds after it.
TEST_F(NewDatabaseTest, KilledCreationLeavesNoDatabaseOrAWholeOne) {
    for (const int delayUs : {0, 50, 200, 500, 1000, 2000, 4000, 8000, 20000, 100000}) {
        const pid_t child = ::fork();
        if (child == 0) {
            ::_exit(CreateNewDatabase({}, true, fFolder.Join("Clinic"), 0) == 0 ? 0 : 1);
        }
        // If the child has already finished, the kill changes nothing. Its process id stays taken
        // until waitpid collects it, so the signal cannot reach another process.
        std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        const std::string structure = fFolder.Join("Clinic.Q7B");
        // The structure file decides whether there is a database. Whatever else an interrupted
        // creation leaves is not judged here and is cleared below.
        if (fs::exists(structure)) {
            EXPECT_EQ(ReopenInChild(structure, fFolder.Join("Clinic.Q7D")), 0) << delayUs;
        }
        // Each round needs an empty folder, because a creation refuses a name whose files exist.
        // remove_all is used since a work folder may be among the names.
        for (const std::string& name : FolderNames(fFolder.Path())) fs::remove_all(fFolder.Join(name));
        if (delayUs == 2000) {
            // A work folder left behind does not stand in the way.
            fs::create_directory(fFolder.Join(".Clinic.creating"));
            // The leftover holds a one-byte structure. The creation must neither stop at it nor
            // take it over, which the reopening below confirms.
            WriteWholeFile(fFolder.Join(".Clinic.creating/Clinic.Q7B"), std::vector<uint8_t>{9});
            ASSERT_EQ(CreateNewDatabase({}, true, fFolder.Join("Clinic"), 0), 0);
            EXPECT_EQ(ReopenInChild(structure, fFolder.Join("Clinic.Q7D")), 0);
            for (const std::string& name : FolderNames(fFolder.Path())) fs::remove_all(fFolder.Join(name));
        }
    }
}

// The two killing tests call this in the child after the fork, so the parent's hooks stay as
// StartLayers set them.
void UseTheOpenProcedure() {
    opening::OpenDatabaseHooks open;
    open.openDataFile = datafile::OpenDataFile;
    open.closeDataFile = datafile::CloseDataFile;
    opening::SetOpenDatabaseHooks(open);
}

// An open killed at seeded moments (the open writes settings to the
// structure and marks the data file): another process then opens both
// whole.
TEST_F(NewDatabaseTest, KilledOpeningLeavesAWholeDatabase) {
    const std::string structure = fFolder.Join("Clinic.Q7B"), data = fFolder.Join("Clinic.Q7D");
    ASSERT_EQ(CreateNewDatabase({}, true, fFolder.Join("Clinic"), 0), 0);
    // Closed before the first fork so that the children do not inherit an open data file.
    datafile::CloseDataFile();
    // The last round is not killed: the open itself succeeds.
    for (const int delayUs : {0, 100, 300, 700, 1500, 3000, 6000, 12000, 30000, -1}) {
        const pid_t child = ::fork();
        if (child == 0) {
            UseTheOpenProcedure();
            ::_exit(opening::OpenDatabase(structure) == 0 ? 0 : 1);
        }
        if (delayUs >= 0) {
            std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
            ::kill(child, SIGKILL);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        if (delayUs < 0) {
            // Only the round without a kill has to exit with 0. In the others the child may have
            // been stopped or may have finished first, and both are allowed.
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        }
        EXPECT_EQ(ReopenInChild(structure, data), 0) << delayUs;
    }
}

// A quit killed at seeded moments after the data file took a change: the
// next opening finds the database whole, the change in it.
TEST_F(NewDatabaseTest, KilledQuitLeavesAWholeDatabaseWithWhatWasWritten) {
    const std::string structure = fFolder.Join("Clinic.Q7B"), data = fFolder.Join("Clinic.Q7D");
    ASSERT_EQ(CreateNewDatabase({}, true, fFolder.Join("Clinic"), 0), 0);
    datafile::CloseDataFile();
    int round = 0;
    // The last round is not killed: the quit itself reaches its last stage.
    for (const int delayUs : {0, 20, 50, 100, 200, 500, 1000, 3000, -1}) {
        // The text differs in every round, so a note left from an earlier round cannot pass for
        // the one just written.
        const std::string note = "written before the quit " + std::to_string(++round);
        int ready[2];
        // The child reports through this pipe when the note is set. The delay is counted from
        // then, so the kill falls into the quit and not into the opening before it.
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(ready[0]);
            UseTheOpenProcedure();
            if (opening::OpenDatabase(structure) != 0) ::_exit(1);
            if (!datafile::DataPrefs() || !datafile::DataPrefs()->SetText(kNotePath, note)) ::_exit(2);
            // The quit closes the data file and the structure through these hooks, so they must be
            // set before QuitEngine runs.
            lifecycle::QuitHooks quit;
            quit.closeDataFile = datafile::CloseDataFile;
            quit.closeStructure = opening::CloseOpenedDatabase;
            lifecycle::SetQuitHooks(quit);
            const char mark = 1;
            // Sent after the note is set and the hooks are in place, with only the quit still to
            // come. The exit codes 1 to 4 tell which step of the child failed.
            if (::write(ready[1], &mark, 1) != 1) ::_exit(3);
            lifecycle::QuitEngine(true);
            ::_exit(lifecycle::GetQuitState().lastStage == 5 ? 0 : 4);
        }
        ::close(ready[1]);
        char mark = 0;
        // Waits for the child's byte. The parent has closed its own writing end, so if the child
        // exits early the read returns 0 instead of waiting for ever.
        const bool wrote = ::read(ready[0], &mark, 1) == 1;
        ::close(ready[0]);
        if (delayUs >= 0) {
            std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
            ::kill(child, SIGKILL);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        if (delayUs < 0) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        }
        // Checked only after waitpid, so that a failure here leaves no child behind and can print
        // how the child ended.
        ASSERT_TRUE(wrote) << delayUs << " status " << status;
        // The note is passed along, so the database must not only open but also hold the text set
        // just before the quit.
        EXPECT_EQ(ReopenInChild(structure, data, note), 0) << delayUs;
    }
}

// The server's own open procedure on what its creation made: the database
// opens with its data file, closes, and opens again.
TEST_F(NewDatabaseTest, ACreatedDatabaseOpensThroughTheOpenProcedure) {
    opening::OpenDatabaseHooks open;
    open.openDataFile = datafile::OpenDataFile;
    open.closeDataFile = datafile::CloseDataFile;
    opening::SetOpenDatabaseHooks(open);
    // Starts from the hooks that StartLayers set and adds one. A fresh set would lack
    // createDataFile, which the creation below needs.
    LifecycleHooks hooks = GetLifecycleHooks();
    hooks.openDatabase = opening::OpenDatabase;
    SetLifecycleHooks(hooks);
    const std::string structure = fFolder.Join("Clinic.Q7B");
    ASSERT_EQ(CreateNewDatabase({}, true, fFolder.Join("Clinic"), 0), 0);
    for (int round = 0; round < 2; ++round) {
        // With the openDatabase hook set, the creation opens the new database itself. Round 0
        // therefore finds it open, and only round 1 opens it by a call.
        if (round > 0) {
            ASSERT_EQ(opening::OpenDatabase(structure), 0);
        }
        EXPECT_TRUE(opening::IsDatabaseOpen()) << round;
        EXPECT_TRUE(datafile::TheOpenDataFile().open) << round;
        EXPECT_EQ(datafile::TheOpenDataFile().path, fFolder.Join("Clinic.Q7D")) << round;
        ASSERT_NE(StructureFile(), nullptr);
        // The current structure file must be the very one that the open procedure reports, so that
        // settings go to the right file.
        EXPECT_EQ(StructureFile(), FindPseudoFileByRef(opening::StructurePseudoFile()));
        EXPECT_EQ(opening::StructureResFile(), mac::kNoResFile);  // no companion file
        // The settings the open wrote went to the structure itself.
        std::vector<uint8_t> name;
        EXPECT_TRUE(ReadSetting(FourCharCode("PBNM"), -1, &name));
        EXPECT_EQ(std::string(name.begin() + 1, name.end()), "Q7 Server");
        EXPECT_EQ(Resource(FourCharCode("Look"), 128).size(), 1u);
        EXPECT_EQ(Resource(FourCharCode("DBPR"), 0).size(), 20u);
        // Closing ends every round: round 1 has to open from a closed state, and the child below
        // reads the files after this process has let go of them.
        opening::CloseOpenedDatabase();
        EXPECT_FALSE(opening::IsDatabaseOpen());
        EXPECT_FALSE(datafile::TheOpenDataFile().open);
        EXPECT_EQ(StructureFile(), nullptr);
    }
    // What the open wrote reached the file: another process reads it whole.
    EXPECT_EQ(ReopenInChild(structure, fFolder.Join("Clinic.Q7D")), 0);
}

}  // namespace
