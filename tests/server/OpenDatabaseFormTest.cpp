// The open-database dialog on its form in a real engine process: the recent
// rows with their data files, acceptance by choice, the recent list saved
// when the form changed it, a chosen file accepted (an archive without a
// recent row) and the options stored.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "backup/restore/RestoreArchive.h"
#include "database/open/NewDatabase.h"
#include "database/open/OpenDatabaseForm.h"
#include "engine/process/ProcessRecords.h"
#include "engine/process/Scheduler.h"
#include "engine/resources/PseudoResManager.h"
#include "language/enginecalls/EngineCallsStart.h"
#include "platform/toolbox/FourCharCode.h"
#include "platform/toolbox/Windows.h"
#include "server/SystemStart.h"
#include "tests/support/DialogFixtures.h"
#include "tests/support/TempFolder.h"
#include "toolbox/files/VFile.h"
#include "toolbox/streams/archive/VFileFolderStream.h"
#include "toolbox/strings/VUniString.h"

namespace {

using namespace openfolders;

// Converts to UTF-8 through a fixed buffer whose size is passed along. Zeroing it first makes the
// returned text empty if nothing is written.
std::string Native(const VString& s) {
    char buffer[1100] = {};
    s.ToCString(buffer, sizeof buffer, kCharSetUTF8);
    return buffer;
}

VText Text(const std::string& s) {
    VText t;
    t.FromCString(s.c_str(), kCharSetUTF8);
    return t;
}

// The hooks set in SetUp capture nothing, so they reach the tests through these globals. This one
// is input: the dialog gets a copy of it as the recent list. SetUp does not clear it, so a test
// must assign it before building a dialog.
RecentRows gRecent;
// One entry per save, so a test can check both how often the list was saved and what it held.
std::vector<RecentRows> gSaved;
std::vector<std::pair<std::string, int32_t>> gAdded;
std::vector<std::pair<int16_t, uint8_t>> gOptions;
// The path the file chooser answers with. Under the hooks of SetUp an empty text stands for a
// cancelled choice.
std::string gChosen;

// Runs the dialog inside an engine process, with a temporary structure holding the form and with
// hooks in place of the stored recent list, the options and the file chooser. A test sets the
// input globals, runs its body through RunInProcess and then reads what the hooks recorded.
class OpenDatabaseForm : public ::testing::Test {
protected:
    void SetUp() override {
        StartSystem();
        BindEngineLayerToExecutor(1033);
        fStructure = std::make_unique<test_support::StructureWithForms>();
        ASSERT_TRUE(fStructure->Ok());
        // The dialog finds its form by name in this structure, so the form has to exist before a
        // test body runs.
        ASSERT_TRUE(fStructure->AddForm(kOpenDatabaseFormName, 20));
        gSaved.clear();
        gAdded.clear();
        gOptions.clear();
        gChosen.clear();
        OpenDialogHooks hooks;
        hooks.recentItems = [] { return gRecent; };
        hooks.saveRecentItems = [](const RecentRows& rows) { gSaved.push_back(rows); };
        hooks.addRecentItem = [](const std::string& path, int32_t mark) { gAdded.emplace_back(path, mark); };
        // Answers whatever default the dialog proposes, so stored settings of the machine cannot
        // change a result.
        hooks.readOption = [](int16_t, uint8_t defaultValue) { return defaultValue; };
        hooks.writeOption = [](int16_t id, uint8_t value) { gOptions.emplace_back(id, value); };
        hooks.chooseFile = [](FileChoice, const std::string&, std::string* path, bool*) {
            *path = gChosen;
            return !gChosen.empty();
        };
        // A test may install another set afterwards, as the archive test does. That replaces the
        // whole set, so hooks it does not name are then left at their defaults.
        SetOpenDialogHooks(hooks);
    }
    void TearDown() override {
        // The order matters: the structure goes first, then the windows left over, and the system
        // they rely on last.
        fStructure.reset();
        mac::DisposeAllWindows();
        ResetSystem();
    }

    // A structure on disk whose data-file link names dataPath.
    std::string MakeStructure(const std::string& name, const std::string& dataPath) {
        const std::string path = fFolder.Join(name);
        // Making a structure changes which resource file is current, so the former one is
        // remembered and selected again below, where it was a real one. Otherwise the engine could
        // look for its resources in the wrong file.
        const int16_t former = PseudoCurResFile();
        const int16_t ref = PseudoCreateResFileAt(path.c_str(), kStructureFileType, kStructureCreator);
        EXPECT_GT(ref, 0);
        PseudoCloseResFile(ref, true);
        if (former > 0) PseudoUseResFile(former);
        // The link is written only after the new file has been closed, and by path, so no open
        // reference to it is involved.
        EXPECT_EQ(LinkDataFileToStructure(path, dataPath), 0);
        return path;
    }

    // Launches a process that runs the body and turns the scheduler until the body is done. False
    // means that the launch failed or that 400 rounds were not enough. A failed ASSERT inside the
    // body only leaves the body: this still returns true, while the test is marked as failed.
    static bool RunInProcess(std::function<void()> body) {
        Body() = std::move(body);
        Done() = false;
        // A Pascal string: the length byte 6, then six letters. The literal is split because "d"
        // is a hexadecimal digit and would otherwise be read as part of the escape.
        const uint8_t name[] =
            "\x06"
            "dialog";
        if (LaunchProcess(&Entry, -1, 0, name, false, kOrdinaryProcessKind) == 0) return false;
        for (int32_t i = 0; i < 400 && !Done(); ++i) RunSchedulerRound(true);
        return Done();
    }

    TempFolder fFolder{"opendbform"};
    std::unique_ptr<test_support::StructureWithForms> fStructure;

private:
    // The process entry is a plain function without arguments, so the body and the done flag are
    // handed over through these two statics. Only one body can be under way at a time.
    static std::function<void()>& Body() {
        static std::function<void()> body;
        return body;
    }
    static bool& Done() {
        static bool done = false;
        return done;
    }
    static void Entry() {
        {
            YieldAbsolute();
            // The body is moved into a local inside an inner block, so it and its captures are
            // destroyed before the process is ended below.
            std::function<void()> body = std::move(Body());
            if (body) body();
            Done() = true;
        }
        EndCurrentProcess();
    }
};

TEST_F(OpenDatabaseForm, RecentRowsShowTheirDataFilesAndAcceptanceFollowsTheChoice) {
    // The leading colon marks a data path relative to the structure's folder. The row keeps it as
    // written in "_base_data" and shows it resolved to a full path in "_base_data2".
    const std::string linked = MakeStructure("Clinic.Q7B", ":Clinic data.Q7D");
    const std::string missing = fFolder.Join("Gone.Q7B");
    // Three entries make two rows: the third repeats the first path and is dropped. The first
    // occurrence counts, so row 1 keeps the mark 1 and not the later 0, as "_base_type" shows
    // below.
    gRecent = {{linked, 1}, {missing, 0}, {linked, 0}};
    ASSERT_TRUE(RunInProcess([&] {
        std::string result;
        VOpenDatabaseDialog dialog(&result, 0, 3);
        EXPECT_TRUE(OpenDatabaseDialogShowing());
        ASSERT_TRUE(dialog.InitDialog());
        ASSERT_EQ(dialog.GetArraySize("_base_name"), 2);  // the repeated path is one row
        VText text;
        dialog.GetArrayText("_base_structure", 1, text);
        EXPECT_EQ(Native(text), linked);
        dialog.GetArrayText("_base_data", 1, text);
        EXPECT_EQ(Native(text), ":Clinic data.Q7D");
        dialog.GetArrayText("_base_data2", 1, text);
        EXPECT_EQ(Native(text), fFolder.Join("Clinic data.Q7D"));
        EXPECT_EQ(dialog.GetArrayLong("_base_type", 1), 1);
        EXPECT_EQ(dialog.GetArrayLong("_base_nature", 1), 1);
        EXPECT_EQ(dialog.GetArrayLong("_base_nature", 2), 3);  // cannot be opened
        VStr<255> name;
        dialog.GetArrayString("_base_name", 2, name);
        // The row of a file that does not exist still shows its name, taken from the last part of
        // the path.
        EXPECT_EQ(Native(name), "Gone.Q7B");
        // The page is the third argument given to the dialog's constructor.
        EXPECT_EQ(dialog.GetLong("nodb_startup_page"), 3);
        EXPECT_EQ(dialog.GetLong("chkFolder"), 1);

        // Choice 0 opens the structure in the field and needs an existing file, so the empty and
        // the missing path are refused. Choice 2 takes the typed path as it stands:
        // "/typed/Base.Q7B" is accepted although the test never creates it.
        const struct {
            int32_t choice;
            std::string structure, typed;
            bool accepted;
            std::string result;
        } cases[] = {{0, "", "", false, ""},
                     {0, missing, "", false, ""},
                     {0, linked, "", true, linked},
                     {2, "", "/typed/Base.Q7B", true, "/typed/Base.Q7B"}};
        for (const auto& c : cases) {
            // Emptied before each case, so a refused one also shows that CanAccept leaves the
            // result untouched.
            result.clear();
            dialog.SetLong("bNewDatabase", c.choice);
            dialog.SetText("base_struct_file", Text(c.structure));
            dialog.SetString("dbw_path", Text(c.typed));
            EXPECT_EQ(dialog.CanAccept(), c.accepted) << c.choice << " " << c.structure;
            EXPECT_EQ(result, c.result) << c.choice;
            EXPECT_EQ(dialog.Mode(), 0);
        }
    }));
    // The dialog was a local of the body, so it is destroyed by now and the showing flag must have
    // gone with it.
    EXPECT_FALSE(OpenDatabaseDialogShowing());
}

TEST_F(OpenDatabaseForm, ChangedRowsAreSavedAndAChosenFileIsAccepted) {
    const std::string base = MakeStructure("Base.Q7B", "");
    gRecent = {{base, 0}};
    ASSERT_TRUE(RunInProcess([&] {
        std::string result;
        VOpenDatabaseDialog dialog(&result, 0, 1);
        ASSERT_TRUE(dialog.InitDialog());
        // The form removed every row and marked the change.
        for (const char* array : {"_base_name", "_base_structure", "_base_type"})
            dialog.DeleteArrayElements(array, 1, 1);
        // This flag is how the form reports an edited list. The next object event, whatever its
        // object, saves the remaining rows once and sets the flag back to 0, so a further event
        // does not save again.
        dialog.SetLong("odb_change_favorite", 1);
        dialog.DoObjectEvent(Text("list"), 1);
        EXPECT_EQ(dialog.GetLong("odb_change_favorite"), 0);
        ASSERT_EQ(gSaved.size(), 1u);
        // The saved list is built from the form's arrays and not from the hook, which would still
        // answer one row.
        EXPECT_TRUE(gSaved[0].empty());

        // The options are stored as the check boxes set them.
        dialog.SetLong("chkFolder", 0);
        dialog.DoObjectEvent(Text("chkFolder"), 1);
        EXPECT_FALSE(CreateFolderOption());
        dialog.SetLong("chkUpdateClientResources", 1);
        dialog.DoObjectEvent(Text("chkUpdateClientResources"), 1);
        // This option goes into the open request and not to the option store, which is why the
        // check after the process finds just the folder option written.
        EXPECT_TRUE(TheOpenRequest().updateClientResources);

        // An archive chosen through "bOther" is accepted without a row.
        gChosen = fFolder.Join("Monday.QBK");
        // No file of this name exists in the folder. The choice alone is enough to accept the
        // archive, and the recent list is not touched.
        dialog.DoObjectEvent(Text("bOther"), 1);
        EXPECT_TRUE(dialog.Accepted());
        EXPECT_EQ(result, gChosen);
        EXPECT_TRUE(gAdded.empty());
    }));
    EXPECT_EQ(gOptions, (std::vector<std::pair<int16_t, uint8_t>>{{kCreateFolderOption, 0}}));

    // A structure chosen the same way is remembered.
    ASSERT_TRUE(RunInProcess([&] {
        std::string result;
        // The first dialog has already been accepted, so the second choice gets a new dialog in a
        // new process.
        VOpenDatabaseDialog dialog(&result, 0, 1);
        ASSERT_TRUE(dialog.InitDialog());
        gChosen = fFolder.Join("Other.Q7B");
        dialog.DoObjectEvent(Text("bOther"), 1);
        EXPECT_EQ(result, gChosen);
        EXPECT_EQ(TheOpenRequest().openModeRequest, 1);
    }));
    // Exactly one entry: the earlier archive added none, and the structure is added with the mark
    // 0.
    EXPECT_EQ(gAdded, (std::vector<std::pair<std::string, int32_t>>{{fFolder.Join("Other.Q7B"), 0}}));
}

TEST_F(OpenDatabaseForm, ANewDatabaseGetsAFolderOfItsOwnAndAShortName) {
    gRecent = {};
    // The folder of this name already exists, so the new one gets a "1" at its end. The file name
    // is cut to 26 letters, which with the four characters of ".Q7B" makes 30.
    const std::string longName(30, 'n');
    std::filesystem::create_directory(fFolder.Join(longName));
    gChosen = fFolder.Join(longName + ".Q7B");
    ASSERT_TRUE(RunInProcess([&] {
        std::string result;
        VOpenDatabaseDialog dialog(&result, 0, 1);
        ASSERT_TRUE(dialog.InitDialog());
        dialog.SetLong("bNewDatabase", 1);
        EXPECT_TRUE(dialog.CanAccept());
        // The mode is 1 for a new database, where opening an existing one leaves it at 0.
        EXPECT_EQ(dialog.Mode(), 1);
        EXPECT_EQ(result, fFolder.Join(longName + "1/" + longName.substr(0, 26) + ".Q7B"));
        gChosen.clear();
        EXPECT_FALSE(dialog.CanAccept());  // nothing chosen
    }));
}

// The restored archive itself names the structure that opens, whatever the
// form shows as the archive; headless, the dialog ends with nothing chosen.
TEST_F(OpenDatabaseForm, ARestoredArchiveOpensTheStructureItTagged) {
    gRecent = {};
    std::filesystem::create_directory(fFolder.Join("db"));
    ASSERT_TRUE(WriteWholeFile(fFolder.Join("db/Base.Q7B"), std::string("structure")));
    const std::string archive = fFolder.Join("Monday.QBK");
    {
        // The block ends the packer's life before the archive is restored, so the stream no longer
        // holds the file. The "StructFile" tag given to the item is what the dialog later goes by
        // to find the structure.
        VFileFolderStream packer;
        ASSERT_EQ(packer.SetBaseFolder(Text(fFolder.Join("db/"))), 0);
        ASSERT_EQ(packer.AddItem(new VFile(Text(fFolder.Join("db/Base.Q7B"))), nullptr, Text("StructFile")), 0);
        ASSERT_EQ(packer.SetArchivePath(Text(archive)), 0);
        ASSERT_EQ(packer.Pack(), 0);
    }
    OpenDialogHooks hooks;
    // The real restore routine runs here; just the questions to the user are replaced. The chooser
    // accepts for archives alone and reports any other kind of choice as cancelled.
    hooks.restoreArchive = backup::RestoreArchive;
    hooks.confirm = [](int16_t, int16_t) { return true; };
    hooks.chooseFile = [](FileChoice kind, const std::string&, std::string* path, bool*) {
        *path = gChosen;
        return kind == FileChoice::kBackupArchive;
    };
    SetOpenDialogHooks(hooks);
    gChosen = archive;
    int16_t headless = 0;
    ASSERT_TRUE(RunInProcess([&] {
        std::string result;
        VOpenDatabaseDialog dialog(&result, 0, 1);
        ASSERT_TRUE(dialog.InitDialog());
        // A different archive name in the field: had the dialog gone by it, the result would not
        // be the Base.Q7B packed above.
        dialog.SetText("QBK_path", Text(fFolder.Join("Other.QBK")));
        dialog.DoObjectEvent(Text("bBrowseBckp"), 1);
        EXPECT_TRUE(dialog.Accepted());
        EXPECT_EQ(result, backup::DefaultRestoreFolder(archive) + "/Base.Q7B");
        // Reading the content back shows that the structure was really unpacked and not merely
        // named.
        EXPECT_EQ(ReadWholeFile(result), "structure");
        std::string path;
        headless = RunOpenDatabaseDialog(0, 1, &path);
    }));
    // The answer 1 means that the dialog ended without a choice.
    EXPECT_EQ(headless, 1);
}

}  // namespace
