// The server's four forms as the program's resource file holds them: each
// loads and has every name the server binds in it (the server's own list),
// a form dialog opened by name finds it there and binds those variables,
// a damaged form of the program opens nothing, and the server window's
// information page names the open database's files and cache.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "database/opening/OpenDatabase.h"
#include "engine/cache/CacheSizing.h"
#include "forms/records/FormLoader.h"
#include "forms/records/FormRecords.h"
#include "language/values/DialogVariables.h"
#include "language/values/FormDialogs.h"
#include "platform/toolbox/Resources.h"
#include "server/DialogAvailability.h"
#include "server/ServerForms.h"
#include "server/ServerWindow.h"
#include "server/ServerWindowState.h"
#include "server/SystemStart.h"
#include "tests/support/BuildTree.h"
#include "tests/support/DialogFixtures.h"
#include "tests/support/MethodRunner.h"
#include "tests/support/ServedClinic.h"
#include "tests/support/TempFolder.h"

namespace {

namespace serverforms = clientserver::serverforms;
using clientserver::FormVariable;

// The program's resource file of this build, open while the test runs.
class ProgramResources {
public:
    // A failed opening leaves kNoResFile in fReference instead of ending the test, so each test
    // asks Ok() before it looks for a form.
    ProgramResources() : fReference(mac::OpenResourceFile(test_support::InBuild(Q7_PROGRAM_RESOURCES))) {}
    ~ProgramResources() {
        if (fReference != mac::kNoResFile) mac::CloseResourceFile(fReference);
    }
    // A copy would close the same file reference a second time in its destructor.
    ProgramResources(const ProgramResources&) = delete;
    ProgramResources& operator=(const ProgramResources&) = delete;
    bool Ok() const { return fReference != mac::kNoResFile; }

private:
    int16_t fReference;
};

// Writes the length byte and then the text into the caller's buffer, so "Broken" gives 6 followed
// by its six letters. Text beyond 255 characters is cut, since the length has one byte. Returning
// out lets the call stand inside an argument list.
uint8_t* Pascal(const char* text, uint8_t out[256]) {
    const size_t n = std::min<size_t>(std::char_traits<char>::length(text), 255);
    out[0] = uint8_t(n);
    std::copy(text, text + n, out + 1);
    return out;
}

// The variable names of a loaded form's active objects.
std::set<std::string> VariablesOf(Handle form) {
    std::set<std::string> names;
    forms::ForEachObject(form, [&](Handle record, int16_t) {
        // The offset of variableName belongs to ActiveObjectLayout, so records of another kind are
        // passed over before it is used.
        if (forms::RecordKind(record) == forms::kKindActive) {
            uint8_t name[32];
            forms::RecordName(record, offsetof(forms::ActiveObjectLayout, variableName), name);
            // The set drops repeats: two objects bound to the same variable count as one name.
            names.insert(std::string(reinterpret_cast<const char*>(name + 1), name[0]));
        }
        return true;
    });
    return names;
}

// The check goes one way: a name in the server's list must be in the form, while further variables
// in the form are not reported. A form that is missing or doesn't load ends the test, but missing
// names are each reported with their form.
TEST(ServerForms, EachFormLoadsFromTheProgramsResourcesWithEveryNameTheServerBinds) {
    ProgramResources resources;
    ASSERT_TRUE(resources.Ok());
    for (const serverforms::FormNames& entry : serverforms::kServerForms) {
        uint8_t name[256];
        const Handle stored = mac::GetNamedResource(lang::kFormResourceType, Pascal(entry.form, name));
        ASSERT_NE(stored, 0u) << entry.form;
        const forms::LoadedForm loaded = forms::LoadFormResource(stored);
        ASSERT_EQ(loaded.error, forms::FormLoadError::kNone) << entry.form;
        // The names are copied out as strings, so they outlive the form disposed of at the end of
        // the pass.
        const std::set<std::string> variables = VariablesOf(loaded.form);
        for (const char* bound : entry.names) EXPECT_TRUE(variables.count(bound)) << entry.form << ": " << bound;
        forms::DisposeForm(loaded.form);
    }
}

TEST(ServerForms, AFormDialogOpenedByNameComesFromTheProgramsResources) {
    ProgramResources resources;
    ASSERT_TRUE(resources.Ok());
    lang::InstallProcessVariableHooks();
    // The starting values are ones the checks at the end reject, so a dialog process that stops
    // early can't pass for a good one.
    bool opened = false, described = false;
    int32_t users = -1;
    int16_t pages = -1;
    ASSERT_TRUE(test_support::RunInDialogProcess([&] {
        lang::FormDialogContext* dialog = lang::NewFormDialogContext(true);
        opened = lang::OpenFormDialogByName(serverforms::kShuttingDownForm, nullptr, nullptr, 1, 0, false, dialog,
                                            true) != nullptr;
        // This return leaves the lambda, not the test; the failure shows in the check of opened
        // after the process has ended.
        if (!opened) return;
        const lang::DialogEntryContext& entry = dialog->entry;
        pages = entry.highestPage;
        // variableName is a Pascal string, so its length byte must be 8 before the eight letters
        // of vNbUsers are compared. A longer name with the same beginning doesn't match.
        described = entry.form != 0 && std::any_of(entry.objects.begin(), entry.objects.end(), [](auto& o) {
                        return o.kind == lang::kObjectActive && o.variableName[0] == 8 &&
                               std::equal(o.variableName + 1, o.variableName + 9, "vNbUsers");
                    });
        // Writing 3 and reading it back through the same name shows that the variable is bound in
        // this dialog.
        lang::SetDialogLongVariable(dialog, FormVariable(serverforms::kUsersLeft), 3);
        users = lang::GetDialogLongVariable(dialog, FormVariable(serverforms::kUsersLeft));
        lang::CloseFormDialog(dialog);
        lang::DisposeFormDialogContext(dialog, false);
    }));
    EXPECT_TRUE(opened);
    EXPECT_TRUE(described);
    EXPECT_EQ(pages, 1);
    EXPECT_EQ(users, 3);
}

TEST(ServerForms, ADamagedFormOfTheProgramOpensNothing) {
    TempFolder folder("forms");
    const std::string path = folder.Join("Broken.rsr");
    mac::CreateResourceFile(path);
    const int16_t reference = mac::OpenResourceFile(path);
    ASSERT_NE(reference, mac::kNoResFile);
    mac::UseResFile(reference);
    // A form whose object count runs past its bytes.
    const uint8_t bytes[] = {'F', 'O', 'R', 'M', 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                             0,   0,   0,   0,   0, 0, 1, 0, 1, 0, 0, 9};
    const Handle data = mac::NewHandle(int32_t(sizeof bytes));
    std::copy(bytes, bytes + sizeof bytes, mac::HandleData(data));
    uint8_t name[256];
    mac::AddResourceToFile(data, lang::kFormResourceType, 3000, Pascal("Broken", name));
    // Without this check the test could pass for the wrong reason: a form that was not added to
    // the file would not open either.
    ASSERT_EQ(mac::ResError(), 0);
    lang::InstallProcessVariableHooks();
    // Starts as true, so the test passes only when the opening really ran and returned null.
    bool opened = true;
    ASSERT_TRUE(test_support::RunInDialogProcess([&] {
        opened = lang::OpenFormDialogByName("Broken", nullptr, nullptr, 1, 0, false, nullptr, true) != nullptr;
    }));
    EXPECT_FALSE(opened);
    mac::CloseResourceFile(reference);
}

// With a database open: its structure's path, its data file by name alone
// (it lies beside the structure), no log file, the cache in kilobytes.
TEST(ServerForms, TheInformationPageNamesTheOpenDatabasesFilesAndItsCache) {
    TempFolder folder("serverinfo");
    const std::string database = served_clinic::MakeServedClinic(folder.Path());
    ASSERT_FALSE(database.empty());
    ProcessHarness harness;
    method_runner::Processes processes(harness);
    ASSERT_TRUE(StartSystem());
    ASSERT_EQ(opening::OpenDatabase(database), 0);
    ProgramResources resources;
    ASSERT_TRUE(resources.Ok());
    test_support::ScriptedDialogPresenter presenter;
    shell::SetInteractiveDesktop(true);
    std::string shown[3];
    int32_t cache = -1;
    processes.Run([&] {
        lang::FormDialogContext* window = clientserver::OpenServerWindow();
        // A failure here leaves only the lambda, so the desktop flag, the database and the system
        // are still put back below.
        ASSERT_NE(window, nullptr);
        // The page is filled after the window is open and before the variables are read, as the
        // values checked are those of the window's own variables.
        clientserver::UpdateServerInfoPage();
        const char* names[] = {serverforms::kDatabase, serverforms::kDataFile, serverforms::kLogFile};
        for (int i = 0; i < 3; ++i) {
            // The buffer is zeroed for each name, so a variable that writes nothing reads as an
            // empty text and not as the previous one.
            uint8_t text[256] = {};
            lang::GetDialogTextVariable(window, FormVariable(names[i]), text);
            shown[i].assign(reinterpret_cast<const char*>(text + 1), text[0]);
        }
        cache = lang::GetDialogLongVariable(window, FormVariable(serverforms::kCacheMemory));
        clientserver::ResetServerWindow();
    });
    shell::SetInteractiveDesktop(false);
    EXPECT_EQ(shown[0], database);
    EXPECT_EQ(shown[1], "Clinic.Q7D");
    EXPECT_EQ(shown[2], "");
    // Needed beside the next check, which alone would accept a cache of less than a kilobyte as 0
    // equal to 0.
    EXPECT_GT(cache, 0);
    // The division drops the remainder: a cache of 1,500,000 bytes would be shown as 1464.
    EXPECT_EQ(cache, CurrentCacheSize() / 1024);
    // The database is closed while the system it was opened under is still up; ResetSystem comes
    // after it, in the reverse order of the start.
    opening::CloseOpenedDatabase();
    ResetSystem();
}

}  // namespace
