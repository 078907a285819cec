// The upper-layer routines wired to the real system: the menu-bar sets of
// structure files on disk, read back after reopening, and the users and
// groups exported to a 'Q7UG' file and imported into another structure,
// passwords and all.
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "backup/log/LogFile.h"
#include "database/security/PasswordHashes.h"
#include "database/security/UsersAndGroups.h"
#include "engine/core/ResourceValues.h"
#include "engine/resources/PseudoResManager.h"
#include "language/values/ActionErrors.h"
#include "platform/toolbox/FileManager.h"
#include "platform/toolbox/FourCharCode.h"
#include "platform/toolbox/Memory.h"
#include "server/SystemStart.h"
#include "tests/support/HandleBytes.h"
#include "tests/support/StructureFiles.h"
#include "tests/support/TempFolder.h"
#include "toolbox/system/VFileDialogs.h"
#include "toolbox/upper/MenuBarSets.h"
#include "toolbox/upper/UpperForwarders.h"
#include "toolbox/upper/UpperLayerServices.h"
#include "toolbox/upper/UsersAndGroupsFile.h"

namespace {

using test_support::HandleBytes;
using test_support::StructureFile;

// Copies the two bytes in the machine's own byte order, which also works at an odd offset. There
// is no range check: the caller must know that at + 2 bytes exist.
int16_t Word(const std::vector<uint8_t>& b, size_t at) {
    int16_t v;
    std::memcpy(&v, b.data() + at, 2);
    return v;
}

// Builds a length byte followed by the characters, so "Ann" becomes 3, 'A', 'n', 'n'. The length
// has to fit one byte: at most 255 characters.
std::vector<uint8_t> PString(const std::string& s) {
    std::vector<uint8_t> out(s.size() + 1);
    out[0] = uint8_t(s.size());
    std::memcpy(out.data() + 1, s.data(), s.size());
    return out;
}

std::string ResName(uint32_t type, int16_t id) {
    // Zeroed first, so a resource without a name gives an empty string when the call writes
    // nothing.
    uint8_t name[256] = {};
    PseudoGetResName(type, id, name);
    return std::string(reinterpret_cast<const char*>(name + 1), name[0]);
}

// Starts the whole system for each test and resets it afterwards; Open then chooses the structure
// file the resource and account calls work on.
class UpperLayer : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(StartSystem());
        // The cheapest cost libsodium accepts, since hashing at a real cost would slow each test
        // that sets or verifies a password.
        SetPasswordHashCost({crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN});
    }
    // What the start made goes with the test, also when it runs last.
    void TearDown() override { ResetSystem(); }
    void Open(StructureFile& file) {
        // The file must exist before its reference can be looked up. Opening a second file in a
        // test makes that one current, which is how the import tests switch from source to target.
        file.Create();
        SetStructureFile(FindPseudoFileByRef(file.Ref()));
    }
};

TEST_F(UpperLayer, ANewStructureGetsItsDefaultMenuBarSet) {
    StructureFile structure("upper-menus");
    Open(structure);
    upper::CreateDefaultMenuBarSet();
    ASSERT_EQ(PseudoCount1Resources(upper::kMenuBarSetType, false), 1);
    ASSERT_EQ(PseudoCount1Resources(upper::kMenuBarType, false), 3);
    const Handle set = upper::MenuBarSetHandle(1);
    const int16_t setId = upper::MenuBarSetResourceId(1);
    const std::vector<uint8_t> bytes = HandleBytes(set);
    // The size is checked before Word reads at fixed offsets. The first word is the number of
    // bars, and the bars' resource IDs are at 12, 18 and 24, six bytes apart.
    ASSERT_EQ(bytes.size(), 36u);
    EXPECT_EQ(Word(bytes, 0), 3);
    EXPECT_EQ(Word(bytes, 2), 0);
    EXPECT_EQ(Word(bytes, 4), 1);
    for (size_t k = 0; k < 3; ++k) {
        const std::vector<uint8_t> bar = structure.Resource(upper::kMenuBarType, Word(bytes, 12 + 6 * k));
        // A bar's name starts at byte 3, behind its length byte, so a shorter resource would make
        // the string's range invalid.
        ASSERT_GE(bar.size(), 3u);
        EXPECT_EQ(std::string(bar.begin() + 3, bar.end()), "Menu Bar #" + std::to_string(k + 1));
    }
    EXPECT_EQ(ResName(upper::kMenuBarSetType, setId), "Menu bar set 1");

    // A second fill changes nothing; the set is on disk.
    upper::FillMenuBarSet(set);
    EXPECT_EQ(HandleBytes(set), bytes);
    // Reopening makes the next reads come from the file, so they prove that the set was written
    // and not just held in memory.
    structure.Reopen();
    EXPECT_EQ(structure.Resource(upper::kMenuBarSetType, setId), bytes);
    EXPECT_EQ(PseudoCount1Resources(upper::kMenuBarType, false), 3);
}

TEST_F(UpperLayer, ABarOfTheSameNameIsUsedNotCopied) {
    StructureFile structure("upper-reuse");
    Open(structure);
    // The structure's own bar, named through a ":" reference-free name like 129.
    const std::vector<uint8_t> bar = {0, 0, 11, 'M', 'e', 'n', 'u', ' ', 'B', 'a', 'r', ' ', '#', '2'};
    // Resource 7 is a bar named "Menu Bar #2": two zero bytes, the length 11, then the eleven
    // characters.
    ASSERT_TRUE(PseudoAddResourceData(bar.data(), int32_t(bar.size()), upper::kMenuBarType, 7, 0));
    upper::CreateDefaultMenuBarSet();
    // Three and not four: the default set needs bars 1 to 3, finds number 2 by its name and makes
    // only the other two.
    EXPECT_EQ(PseudoCount1Resources(upper::kMenuBarType, false), 3);
    // Offset 18 is 12 + 6 * 1, the second entry, which must point to the existing resource 7.
    EXPECT_EQ(Word(HandleBytes(upper::MenuBarSetHandle(1)), 18), 7);
}

TEST_F(UpperLayer, ASetThatCannotGrowStoresNoHalfEntry) {
    StructureFile structure("upper-nomemory");
    Open(structure);
    {
        // The failure is limited to this block, so the checks after it run with normal allocation.
        mac::ScopedAllocationFailure fail(1);
        EXPECT_EQ(upper::NewMenuBarSet(4), Handle(0));
    }
    // Both the highest set number and the stored resources must be as before, or a later call
    // would find a set that was never finished.
    EXPECT_EQ(upper::HighestMenuBarSet(), 0);
    EXPECT_EQ(PseudoCount1Resources(upper::kMenuBarSetType, false), 0);
}

// Accounts of the second list: Ann with a password, Bob without, and two
// groups, the first with the memberships given.
void MakeAccounts(const std::vector<int16_t>& memberships) {
    // Loads the lists of the current structure first, because the entries below are appended to
    // what is already in memory. Open must have been called before.
    ASSERT_EQ(ReadUsersAndGroups(), 0);
    UserGroupLists& lists = CurrentUserGroupLists();
    for (const char* name : {"Ann", "Bob"}) {
        const UserRecord record = NewUserRecord(PString(name).data());
        const Handle h = mac::NewHandle(kUserRecordSize);
        std::memcpy(mac::HandleData(h), &record, kUserRecordSize);
        // Once appended, the handle belongs to the list and is not disposed here.
        ASSERT_TRUE(AppendListEntry(&lists.secondaryUsers, &lists.secondaryUserCount, h));
    }
    for (int g = 0; g < 2; ++g) {
        const std::vector<int16_t> members = g == 0 ? memberships : std::vector<int16_t>{};
        // Cleared, because only the name, the member count and the members are written and the
        // rest of the head must be zero. Four members need the head plus 8 bytes.
        const Handle h = mac::NewHandleClear(kGroupRecordHeadSize + 2 * int32_t(members.size()));
        std::vector<uint8_t> name = PString(g == 0 ? "Nurses" : "Doctors");
        std::memcpy(mac::HandleData(h), name.data(), name.size());
        const int16_t n = int16_t(members.size());
        // The member count is a word at offset 32; the member IDs, two bytes each, follow from the
        // end of the head.
        std::memcpy(mac::HandleData(h) + 32, &n, 2);
        // An empty vector may give a null pointer, which must not go to memcpy.
        if (n) std::memcpy(mac::HandleData(h) + kGroupRecordHeadSize, members.data(), 2 * members.size());
        ASSERT_TRUE(AppendListEntry(&lists.secondaryGroups, &lists.secondaryGroupCount, h));
    }
    // Ann was appended first, so she is kFirstSecondaryUser; the password can be set only once her
    // entry is in the list. Saving comes last, so that the stored accounts and hashes include it.
    ASSERT_TRUE(SetUserPassword(kFirstSecondaryUser, PString("secret").data()));
    ASSERT_EQ(SaveUsersAndGroups(true), 0);
}

// Returns the bytes of resource 1 of this type in the current structure, or an empty vector if it
// cannot be read. The result depends on which file Open chose last.
std::vector<uint8_t> Stored(uint32_t type) {
    std::vector<uint8_t> out(1 << 16);
    Handle h = 0;
    if (GetResourceCopy(type, 1, &h, true) != 0) return {};
    out = HandleBytes(h);
    // The bytes are already in the vector, so the copied handle can go.
    mac::DisposeHandle(h);
    return out;
}

// The dialog hook is a plain function and cannot capture, so the test leaves the path for it here.
std::string gDialogPath;
bool AnswerWithPath(const FileDialogRequest&, FileDialogAnswer& answer) {
    answer.accepted = true;
    answer.paths = {gDialogPath};
    return true;
}

// Every reported action with its error, in order; the damaged-file test looks at the last one.
std::vector<std::pair<int16_t, int16_t>> gReports;
void Record(int16_t action, int16_t error) { gReports.push_back({action, error}); }

TEST_F(UpperLayer, AccountsTravelThroughAPrivateFileWithTheirPasswords) {
    TempFolder folder("upper-users");
    gDialogPath = folder.Join("Clinic users");
    // One hook answers both the export and the import dialog with the same path, so the import
    // reads exactly the file the export wrote.
    SetFileDialogHooks({&AnswerWithPath});
    StructureFile source("upper-source");
    Open(source);
    // Both memberships are valid and survive the import, which the byte-for-byte comparison of the
    // stored users depends on.
    MakeAccounts({-15002, 5});
    // A null argument goes through the dialog and a file; the other tests pass a vector and get
    // the same data in memory.
    ASSERT_EQ(upper::ExportUsersAndGroupsFile(nullptr), 0);
    // The method names' padding is filled anew at each store: the file holds
    // the bytes stored by the export.
    const std::vector<uint8_t> users = Stored(upper::kUsersResourceType);
    const std::vector<uint8_t> hashes = Stored(upper::kHashesResourceType);

    struct stat st {};
    ASSERT_EQ(::stat(gDialogPath.c_str(), &st), 0);
    // The file carries password hashes, so nobody but its owner may read or write it.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::vector<uint8_t> file = ReadWholeBytes(gDialogPath);
    std::vector<uint8_t> expected = users;
    // The file is the stored users followed directly by the stored hashes, with nothing before,
    // between or after them.
    expected.insert(expected.end(), hashes.begin(), hashes.end());
    EXPECT_EQ(file, expected);
    OSType type = 0, creator = 0;
    bool typed = false;
    mac::GetFileTypeAndCreator(gDialogPath.c_str(), &type, &creator, &typed);
    // The type is compared only when the call reports that the file has one.
    if (typed) {
        EXPECT_EQ(type, upper::kUsersFileType);
    }
    // No password travels in the clear.
    const std::string text(file.begin(), file.end());
    EXPECT_EQ(text.find("secret"), std::string::npos);

    StructureFile target("upper-target");
    // From here on Stored and the account calls look at the target, so the comparisons below are
    // between two different structures.
    Open(target);
    ASSERT_EQ(ReadUsersAndGroups(), 0);
    upper::UserEditorData data;
    ASSERT_EQ(upper::ImportUsersAndGroupsFile(data, nullptr), 0);
    EXPECT_EQ(Stored(upper::kUsersResourceType), users);
    EXPECT_EQ(Stored(upper::kHashesResourceType), hashes);
    // The right password must pass and a wrong one fail, which shows that the imported hash
    // belongs to this user and is really checked.
    EXPECT_TRUE(VerifyUserPassword(kFirstSecondaryUser, PString("secret").data(), false));
    EXPECT_FALSE(VerifyUserPassword(kFirstSecondaryUser, PString("guess").data(), false));
    upper::ResetUpperLayer();
    // The hooks are global; leaving them would answer the dialogs of later tests with a path that
    // is gone.
    SetFileDialogHooks({});
    // The import may leave a handle in data.editable, and the caller has to dispose it.
    if (data.editable) mac::DisposeHandle(data.editable);
}

TEST_F(UpperLayer, ImportedMembershipsBeyondTheListsGo) {
    StructureFile source("upper-members");
    Open(source);
    // Of these four memberships the import must drop -15003 and -15000 and keep -15002 and 5 in
    // their order.
    MakeAccounts({-15003, -15000, -15002, 5});
    std::vector<uint8_t> blob;
    ASSERT_EQ(upper::ExportUsersAndGroupsFile(&blob), 0);
    StructureFile target("upper-members-target");
    Open(target);
    ASSERT_EQ(ReadUsersAndGroups(), 0);
    // The export wrote all four IDs, so the filtering is expected of the import.
    upper::UserEditorData data;
    ASSERT_EQ(upper::ImportUsersAndGroupsFile(data, &blob), 0);
    const UserGroupLists& lists = CurrentUserGroupLists();
    ASSERT_EQ(lists.secondaryGroupCount, 2);
    EXPECT_EQ(GroupMembers(ListEntry(lists.secondaryGroups, 2, 0)), (std::vector<int16_t>{-15002, 5}));
    if (data.editable) mac::DisposeHandle(data.editable);
}

TEST_F(UpperLayer, ADamagedFileChangesNoAccount) {
    gReports.clear();
    // The reporter collects into gReports, cleared just before so that the check for an entry
    // cannot be met by an earlier test.
    lang::SetActionErrorReporter(&Record);
    StructureFile source("upper-damaged");
    Open(source);
    MakeAccounts({});
    std::vector<uint8_t> blob;
    ASSERT_EQ(upper::ExportUsersAndGroupsFile(&blob), 0);
    const std::vector<uint8_t> users = Stored(upper::kUsersResourceType);
    const std::vector<uint8_t> hashes = Stored(upper::kHashesResourceType);
    upper::UserEditorData data;
    // Cuts after three bytes, in the middle, and one byte before the end. The last is the hardest:
    // nearly everything has been read before the damage shows, yet nothing may be stored.
    for (const size_t cut : {size_t(3), blob.size() / 2, blob.size() - 1}) {
        std::vector<uint8_t> truncated(blob.begin(), blob.begin() + std::ptrdiff_t(cut));
        EXPECT_NE(upper::ImportUsersAndGroupsFile(data, &truncated), 0) << cut;
        EXPECT_EQ(Stored(upper::kUsersResourceType), users);
        EXPECT_EQ(Stored(upper::kHashesResourceType), hashes);
    }
    ASSERT_FALSE(gReports.empty());
    EXPECT_EQ(gReports.back().first, upper::kActionImportUsers);
    // The accounts in memory are tested too, not just the stored bytes: Ann's password still works
    // after three failed imports.
    EXPECT_TRUE(VerifyUserPassword(kFirstSecondaryUser, PString("secret").data(), false));
    // Takes the function out of the global reporter again, so later tests do not write to
    // gReports.
    lang::SetActionErrorReporter(nullptr);
}

TEST_F(UpperLayer, AccountsWithoutHashesComeWithoutPasswords) {
    StructureFile source("upper-nohash");
    Open(source);
    MakeAccounts({});
    // Ends exactly after the first part, which the import accepts, unlike a file that breaks off
    // inside a part.
    std::vector<uint8_t> blob = Stored(upper::kUsersResourceType);  // the users alone
    StructureFile target("upper-nohash-target");
    Open(target);
    ASSERT_EQ(ReadUsersAndGroups(), 0);
    upper::UserEditorData data;
    ASSERT_EQ(upper::ImportUsersAndGroupsFile(data, &blob), 0);
    UserRecord ann;
    ASSERT_TRUE(ReadUserRecord(GetUserHandle(kFirstSecondaryUser), &ann));
    // The password field begins with its length byte, so zero means an empty password. Together
    // with the missing hash this shows that nothing was made up for Ann.
    EXPECT_EQ(ann.password[0], 0);
    EXPECT_EQ(FindPasswordHash(kFirstSecondaryUser), nullptr);
    if (data.editable) mac::DisposeHandle(data.editable);
}

TEST_F(UpperLayer, TheLogFileIsKeptWhenNobodyCanConfirm) {
    TempFolder folder("stoplog");
    const std::string log = folder.Join("Base.Q7L");
    ASSERT_EQ(backup::CreateLogFileAt(log, backup::LogFileHeader{}), 0);
    ASSERT_EQ(backup::UseLogFile(log), 0);
    // Being open and being used are two separate states, and StopLogFile has to end both.
    backup::SetLogFileUsed(true);
    // Headless, the dialog asking first answers cancel.
    EXPECT_FALSE(upper::ConfirmStopLogFile());
    // A cancelled question must leave the log in use.
    EXPECT_TRUE(backup::IsLogFileUsed());
    // Stops without asking, so a caller that wants a confirmation must call ConfirmStopLogFile
    // first.
    upper::StopLogFile();
    EXPECT_FALSE(backup::IsLogFileOpen());
    EXPECT_FALSE(backup::IsLogFileUsed());
}

}  // namespace
