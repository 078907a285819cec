// Users, groups, processes, semaphores and registered clients on the real
// q7server: what a client reads of the users never holds a password, only
// a super user changes users, groups or their resource, a change is saved
// (it outlives a restart) and counted, a password written is a password a
// login then takes; the process list and user information; server-wide
// semaphores between two clients; procedures posted for registered
// clients reach each of them once.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/program/ServedProgram.h"
#include "tests/support/ClientUserRequests.h"
#include "tests/support/PasswordSystem.h"

// A namespace of its own: the tests of this folder compile in one batch.
namespace q7server_users {

using namespace program_test;
using namespace test_client;

// Takes a reply of exactly four bytes as the count, lowest byte first. No reply or another length
// gives -1. Tests read it before and after a write and compare the two.
int32_t Counter(LoggedInClient& c) {
    const auto r = c.Request(kUsersCounterCode);
    return r && r->data.size() == 4 ? int32_t(Little32(r->data.data())) : -1;
}

// Asks with word 0, which brings one set of users and groups, and insists that the parser stops
// exactly at the last byte. A reply with bytes left over therefore gives nullopt, just like a
// failed request or unreadable lists.
std::optional<UsersAndGroups> FirstLists(LoggedInClient& c) {
    const auto r = c.Request(kUserListCode, RequestData().Word(0));
    if (!r || r->status != 0) return std::nullopt;
    auto lists = ReadUsersAndGroups(r->data);
    if (lists && lists->end != r->data.size()) return std::nullopt;
    return lists;
}

// Keeps the order of the list, which is also the order of the user numbers: index 0 is user 1, so
// the Clerk at index 2 is written and read as user 3.
std::vector<std::string> UserNames(const UsersAndGroups& lists) {
    std::vector<std::string> names;
    for (const UserRecordFields& u : lists.users) names.push_back(u.name);
    return names;
}

// GoogleTest builds a new fixture object for each test, so each has its own database and server,
// and users added in one test are not seen in another. The three users made here get the numbers 1
// to 3 that the requests below use.
class Q7ServerUsers : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(program.Made());
        // The password system goes into the structure before the server is started on it; the
        // logins of all the tests depend on these names and passwords.
        ASSERT_TRUE(password_system::GivePasswordSystem(
            program.Database(), {{"Designer", "sesame"}, {"Administrator", "admin"}, {"Clerk", "clerk"}}));
        // Port 0 means the start failed. The fatal assertion then keeps GoogleTest from running
        // the test body, so no test tries to connect to it.
        port = program.Start();
        ASSERT_NE(port, 0) << program.Output();
    }
    ServedProgram program{"q7server-users"};
    // Not a constant: a test that restarts the server has to store the port of the new start here
    // before it connects again.
    uint16_t port = 0;
};

TEST_F(Q7ServerUsers, UsersTravelMaskedAndOnlySuperUsersChangeThemForGood) {
    LoggedInClient designer(port, "Designer", "sesame"), clerk(port, "Clerk", "clerk");
    ASSERT_TRUE(designer.ok) << designer.loginStatus;
    ASSERT_TRUE(clerk.ok) << clerk.loginStatus;
    // Before any login the server says it asks for a password.
    {
        TransportConnection link(port);
        ClientSession s(link, 1);
        ASSERT_TRUE(s.Open());
        ASSERT_EQ(s.ReadAdmission(), std::optional<int16_t>(-1));
        const auto asks = s.Request(kAsksForPasswordCode);
        ASSERT_TRUE(asks);
        EXPECT_EQ(asks->data, (std::vector<uint8_t>{1, 0}));
    }
    // 74: the format word, the three users, every password area the placeholder.
    auto lists = FirstLists(clerk);
    ASSERT_TRUE(lists);
    EXPECT_EQ(lists->formatWord, kUsersFormatWord);
    EXPECT_EQ(UserNames(*lists), (std::vector<std::string>{"Designer", "Administrator", "Clerk"}));
    for (const UserRecordFields& u : lists->users) EXPECT_EQ(u.passwordArea, PasswordAreaPlaceholder()) << u.name;
    const auto both = clerk.Request(kUserListCode, RequestData().Word(2));
    ASSERT_TRUE(both);
    const auto first = ReadUsersAndGroups(both->data);
    ASSERT_TRUE(first);
    // With word 2 the reply carries two sets back to back, so the second is parsed from the offset
    // where the first ended.
    const auto second = ReadUsersAndGroups(both->data, first->end);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->formatWord, kUsersFormatWord);
    // Four more bytes follow the second set. Their presence is checked, not their value.
    EXPECT_EQ(both->data.size(), second->end + 4);
    EXPECT_EQ(clerk.Request(kUserListCode, RequestData().Word(3))->status, -1);
    // 76 of a user: the record, masked; of nobody: no data.
    const auto read = clerk.Request(kReadUserCode, RequestData().Word(3));
    ASSERT_TRUE(read);
    ASSERT_EQ(read->data.size(), kUserRecordBytes);
    EXPECT_EQ(ReadUserRecordFields(read->data).name, "Clerk");
    EXPECT_EQ(ReadUserRecordFields(read->data).passwordArea, PasswordAreaPlaceholder());
    EXPECT_TRUE(clerk.Request(kReadUserCode, RequestData().Word(99))->data.empty());
    // 73: a wrong password answers nothing, the right one 1.
    std::vector<uint8_t> guess = RequestData().PStringSlot("guess", 16).Word(3);
    const auto wrong = clerk.Request(kTestPasswordCode, guess);
    ASSERT_TRUE(wrong);
    // The refusal shows in the missing data alone: the status is 0 for a wrong password too, so a
    // caller that looked only at the status would take it for a match.
    EXPECT_EQ(wrong->status, 0);
    EXPECT_TRUE(wrong->data.empty());
    EXPECT_EQ(clerk.Request(kTestPasswordCode, RequestData().PStringSlot("clerk", 16).Word(3))->data,
              (std::vector<uint8_t>{1, 0}));

    // A user without the rights changes nothing.
    const int32_t before = Counter(designer);
    UserRecordFields nurse;
    nurse.name = "Nurse";
    // A new password travels as a Pascal string, a length byte of 5 and then the letters, in the
    // same area where a record read from the server carries the placeholder.
    nurse.passwordArea = Pascal("nurse");
    // Pairs of request code and data. The first entry sends the very bytes the Designer sends
    // further down with status 0, so its refusal comes from the Clerk's rights and not from a
    // malformed record.
    const std::vector<std::pair<int16_t, std::vector<uint8_t>>> refused = {
        {kWriteUserCode, WriteUserData(nurse, -1)},
        {kWriteGroupsCode, WriteGroupsData({{"Night", {3}}})},
        {kWriteSecondGroupsCode, WriteGroupsData({{"Night", {3}}})},
        {kReadPasswordResourceCode, RequestData().Word(0)},
        {kWritePasswordResourceCode, RequestData().Word(-24416).Word(0).Word(0).Word(0)},
    };
    for (const auto& [code, data] : refused) {
        const auto r = clerk.Request(code, data);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, kNotPermitted) << code;
        // The empty reply matters most for the read of the password resource: a status of refusal
        // beside the data would still have given the data away.
        EXPECT_TRUE(r->data.empty()) << code;
    }
    // Both checks go through the Designer's connection, so they show the state of the server and
    // not merely what the Clerk was told.
    EXPECT_EQ(Counter(designer), before);
    EXPECT_EQ(FirstLists(designer)->users.size(), 3u);

    // The Designer adds a user with a password and a group; each write counts.
    ASSERT_EQ(designer.Request(kWriteUserCode, WriteUserData(nurse, -1))->status, 0);
    EXPECT_EQ(Counter(designer), before + 1);
    // Member 4 is the Nurse, who became the fourth user by the write just above, so the user has
    // to be written before the group.
    ASSERT_EQ(designer.Request(kWriteGroupsCode, WriteGroupsData({{"Night", {3, 4}}}))->status, 0);
    // Read through the Clerk although the Designer wrote: the counter belongs to the server and is
    // not kept per connection.
    EXPECT_EQ(Counter(clerk), before + 2);
    lists = FirstLists(designer);
    ASSERT_TRUE(lists);
    EXPECT_EQ(UserNames(*lists), (std::vector<std::string>{"Designer", "Administrator", "Clerk", "Nurse"}));
    EXPECT_EQ(lists->users[3].passwordArea, PasswordAreaPlaceholder());
    ASSERT_EQ(lists->groups.size(), 1u);
    EXPECT_EQ(lists->groups[0].name, "Night");
    EXPECT_EQ(lists->groups[0].members, (std::vector<int16_t>{3, 4}));
    // A record written back as read keeps its password; a cut group list,
    // a taken name and damaged lists change nothing.
    UserRecordFields clerkRecord = ReadUserRecordFields(read->data);
    // Only the method changes. The password area still holds the placeholder that came with the
    // read, and the logins at the end of the test show that it was not stored as the Clerk's
    // password.
    clerkRecord.method = "Greet";
    ASSERT_EQ(designer.Request(kWriteUserCode, WriteUserData(clerkRecord, 3))->status, 0);
    // The new baseline, taken after the good write. The three bad writes that follow must leave
    // the counter at this value.
    const int32_t written = Counter(designer);
    std::vector<uint8_t> cut = WriteGroupsData({{"Day", {1, 2}}});
    // One byte less than the list needs. The whole request is refused with -50, and the group
    // count checked below shows that no part of it was kept.
    cut.resize(cut.size() - 1);
    EXPECT_EQ(designer.Request(kWriteGroupsCode, cut)->status, -50);
    UserRecordFields twin;
    twin.name = "Clerk";
    // Number -1 asks for a new user, so the name collides with the existing user 3. Written to
    // number 3 itself, the same name is accepted, as with clerkRecord above.
    EXPECT_NE(designer.Request(kWriteUserCode, WriteUserData(twin, -1))->status, 0);
    EXPECT_NE(designer.Request(kWritePasswordResourceCode, RequestData().Word(-24416).Word(5).Word(0).Word(0))->status,
              0);
    EXPECT_EQ(Counter(designer), written);
    EXPECT_EQ(FirstLists(designer)->users.size(), 4u);
    EXPECT_EQ(FirstLists(designer)->groups.size(), 1u);
    // The same request the Clerk was refused above; for the Designer it succeeds and brings data.
    const auto stored = designer.Request(kReadPasswordResourceCode, RequestData().Word(0));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->status, 0);
    EXPECT_FALSE(stored->data.empty());

    // Another super user changes the Clerk but not the Designer, whose
    // password would make it the Designer.
    LoggedInClient administrator(port, "Administrator", "admin");
    ASSERT_TRUE(administrator.ok);
    // Index 0 is user 1. The placeholder in the record is replaced by a real password, so this
    // write would change the login if it were let through.
    UserRecordFields designerRecord = FirstLists(designer)->users[0];
    designerRecord.passwordArea = Pascal("taken");
    EXPECT_EQ(administrator.Request(kWriteUserCode, WriteUserData(designerRecord, 1))->status, kNotPermitted);
    EXPECT_EQ(administrator.Request(kWritePasswordResourceCode, RequestData().Word(-24416).Word(0).Word(0).Word(0))
                  ->status,
              kNotPermitted);
    EXPECT_EQ(Counter(designer), written);
    // The same kind of request from the same user, now for user 3, succeeds. This shows that the
    // refusal above depended on the record being changed and not on a lack of rights to write
    // users.
    ASSERT_EQ(administrator.Request(kWriteUserCode, WriteUserData(clerkRecord, 3))->status, 0);

    // The new password logs in, the Clerk's still does; after a restart too.
    for (int run = 0; run < 2; ++run) {
        // The four logins check the earlier writes: the Nurse's password was stored, the Clerk's
        // password does not open her account, the Clerk's own survived two writes with the
        // placeholder, and the Designer's was not replaced by "taken".
        LoggedInClient newUser(port, "Nurse", "nurse"), wrong(port, "Nurse", "clerk"), again(port, "Clerk", "clerk"),
            unchanged(port, "Designer", "sesame");
        EXPECT_TRUE(newUser.ok) << run << " " << newUser.loginStatus;
        EXPECT_TRUE(unchanged.ok) << run;
        EXPECT_FALSE(wrong.ok) << run;
        EXPECT_TRUE(again.ok) << run;
        if (run == 0) {
            // Stopping the server ends the service behind the earlier connections too, so
            // designer, clerk and administrator are not used from here on. The second round logs
            // in afresh on the new port.
            ASSERT_EQ(program.Stop(), std::optional<int>(0)) << program.Output();
            port = program.Start();
            ASSERT_NE(port, 0) << program.Output();
        } else {
            const auto kept = FirstLists(again);
            ASSERT_TRUE(kept);
            // Read after the restart, so the method and the group must have come from the saved
            // database and not from the memory of the first run.
            EXPECT_EQ(kept->users[2].method, "Greet");
            EXPECT_EQ(kept->groups.size(), 1u);
        }
    }
}

TEST_F(Q7ServerUsers, ProcessesShowTheirUsersAndSemaphoresAreShared) {
    LoggedInClient a(port, "Clerk", "clerk"), b(port, "Designer", "sesame");
    ASSERT_TRUE(a.ok);
    ASSERT_TRUE(b.ok);
    // 46 outside the table: 66 bytes, no name, user -1.
    for (int16_t process : {int16_t(0), int16_t(-3), int16_t(30000)}) {
        const auto r = a.Request(kUserInfoCode, RequestData().Word(process));
        ASSERT_TRUE(r);
        const auto info = ReadUserInfo(*r);
        ASSERT_TRUE(info) << process;
        EXPECT_EQ(info->user, "") << process;
        EXPECT_EQ(info->userNumber, -1) << process;
    }
    // 69: the clients' processes under their users; the server's own nameless.
    const auto listed = a.Request(kProcessListCode);
    ASSERT_TRUE(listed);
    const auto processes = ReadProcessList(*listed);
    ASSERT_TRUE(processes);
    ASSERT_GT(processes->size(), 3u);
    // The first three entries are the server's own, which is why the list must be longer than
    // three before they are indexed.
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ((*processes)[i].name, "") << i;
    int16_t clerkProcess = 0;
    // Process numbers start at 1 and list indexes at 0: an entry at index 3 is process 4. If no
    // entry belongs to the Clerk, the number stays 0 and the assertion after the loop fails.
    for (size_t i = 0; i < processes->size(); ++i)
        if ((*processes)[i].user == "Clerk") clerkProcess = int16_t(i + 1);
    ASSERT_GT(clerkProcess, 3);
    // The number was found in A's list and is asked about by B, so both connections must mean the
    // same process by it.
    const auto info = ReadUserInfo(*b.Request(kUserInfoCode, RequestData().Word(clerkProcess)));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->user, "Clerk");
    EXPECT_EQ(info->userNumber, 3);
    EXPECT_EQ(info->process, (*processes)[size_t(clerkProcess - 1)].name);
    // A semaphore A takes is busy for B until A clears it.
    auto word = [](const std::optional<Reply>& r) { return r && r->data.size() == 2 ? int(Little16(r->data.data())) : -99; };
    // The helper gives -99 for a missing reply or one that is not two bytes long, so such a
    // failure cannot pass for either of the expected answers, 0 and 1.
    EXPECT_EQ(word(a.Request(kSetSemaphoreCode, SetSemaphoreData("ward", 0, 1))), 0);
    EXPECT_EQ(word(b.Request(kSetSemaphoreCode, SetSemaphoreData("ward", 0, 1))), 1);
    EXPECT_EQ(word(b.Request(kSetSemaphoreCode, SetSemaphoreData("ward", 0, 0))), 1);
    // The same request got 1 for B on the line before. The answer depends on who asks: a semaphore
    // is not busy for the client that holds it.
    EXPECT_EQ(word(a.Request(kSetSemaphoreCode, SetSemaphoreData("ward", 0, 0))), 0);
    ASSERT_EQ(a.Request(kClearSemaphoreCode, ClearSemaphoreData("ward"))->status, 0);
    // Byte for byte the request that B was refused above; the clearing by A is what turns the
    // answer from 1 to 0.
    EXPECT_EQ(word(b.Request(kSetSemaphoreCode, SetSemaphoreData("ward", 0, 1))), 0);
    std::vector<uint8_t> shortRecord = SetSemaphoreData("ward", 0, 1);
    // A record one byte short is refused as a whole with -50 and no data, so it cannot be mistaken
    // for an answer about the semaphore.
    shortRecord.pop_back();
    const auto refused = a.Request(kSetSemaphoreCode, shortRecord);
    EXPECT_EQ(refused->status, -50);
    EXPECT_TRUE(refused->data.empty());
}

TEST_F(Q7ServerUsers, ProceduresPostedForRegisteredClientsReachEachOnce) {
    // A and B log in as the same user and below register under the same name, so a procedure
    // posted for that name has two receivers, and what is pending must be kept per client and not
    // per user or name.
    LoggedInClient a(port, "Clerk", "clerk"), b(port, "Clerk", "clerk"), poster(port, "Designer", "sesame");
    ASSERT_TRUE(a.ok && b.ok && poster.ok);
    // Fetches a new list at each call, through the poster, which does not register itself and so
    // does not add to the counts.
    auto registered = [&]() { return ReadRegisteredClients(*poster.Request(kRegisteredClientsCode)); };
    EXPECT_EQ(a.Request(kRegisterClientCode, RegistrationData("A", 7))->data, std::vector<uint8_t>{1});
    EXPECT_EQ(b.Request(kRegisterClientCode, RegistrationData("A", 8))->data, std::vector<uint8_t>{1});
    // A second registration on the same connection is no error, but the missing data byte tells it
    // from a first one, and the list still has two entries.
    const auto twice = a.Request(kRegisterClientCode, RegistrationData("A"));
    EXPECT_EQ(twice->status, 0);
    EXPECT_TRUE(twice->data.empty());
    ASSERT_EQ(registered()->size(), 2u);
    // A pattern that matches nobody leaves nothing to fetch.
    ASSERT_EQ(poster.Request(kExecuteOnClientCode, ProcedureData("Z", "nobody"))->status, 0);
    EXPECT_TRUE(a.Request(kProcedureToExecuteCode)->data.empty());
    ASSERT_EQ(poster.Request(kExecuteOnClientCode, ProcedureData("A", "refresh"))->status, 0);
    const auto targeted = registered();
    ASSERT_TRUE(targeted);
    // One posting counts once for each matching client; it is not a single entry that the first to
    // fetch would take from the other.
    for (const RegisteredClient& c : *targeted) EXPECT_EQ(c.pending, 1) << c.name;
    const auto forA = a.Request(kProcedureToExecuteCode);
    const auto forB = b.Request(kProcedureToExecuteCode);
    ASSERT_TRUE(forA && forB);
    ASSERT_EQ(forA->data.size(), ProcedureData("A", "refresh").size());
    EXPECT_EQ(forA->data, forB->data);
    const uint32_t serial = Little32(forA->data.data() + kProcedureSerialOffset);
    EXPECT_GT(serial, 0u);
    // The server hands on the posted record with nothing changed but the serial. Patching that
    // field into a fresh copy lets the whole record be compared.
    std::vector<uint8_t> expected = ProcedureData("A", "refresh");
    PutLittle32(expected.data() + kProcedureSerialOffset, serial);
    EXPECT_EQ(forA->data, expected);
    // Fetching takes the procedure off the client's queue, so a second request comes back empty,
    // and the pending counts below are 0 again.
    EXPECT_TRUE(a.Request(kProcedureToExecuteCode)->data.empty());
    EXPECT_TRUE(b.Request(kProcedureToExecuteCode)->data.empty());
    const auto served = registered();
    ASSERT_TRUE(served);
    ASSERT_EQ(served->size(), 2u);
    for (const RegisteredClient& c : *served) EXPECT_EQ(c.pending, 0) << c.name;
    // A client that leaves with a procedure pending frees its slot; B unregisters.
    ASSERT_EQ(poster.Request(kExecuteOnClientCode, ProcedureData("A", "later"))->status, 0);
    a.Request(1);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The entry of the client that left may go a little later than its last request, so the list
    // is polled for up to 20 seconds. If it never shrinks, the assertion below fails and the test
    // does not hang.
    while (registered()->size() != 1 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto left = registered();
    ASSERT_EQ(left->size(), 1u);
    // The remaining entry is B, whose own copy of "later" is still waiting although A left without
    // fetching.
    EXPECT_EQ((*left)[0].pending, 1);
    const auto later = b.Request(kProcedureToExecuteCode);
    ASSERT_EQ(later->data.size(), ProcedureData("A", "later").size());
    EXPECT_GT(Little32(later->data.data() + kProcedureSerialOffset), serial);
    ASSERT_EQ(b.Request(kUnregisterClientCode)->status, 0);
    EXPECT_TRUE(registered()->empty());
}

// 144 reads a plug-in file and its companion from the plug-in folder
// beside the structure, and nothing that is not a plain file of it.
TEST_F(Q7ServerUsers, PluginFilesLeaveOnlyFromTheirFolder) {
    namespace fs = std::filesystem;
    // The fixture has already started the server, so the files made here are found only if the
    // folders are looked at after its start.
    const fs::path folder = fs::path(program.Database()).parent_path();
    fs::create_directories(folder / "WinQ7X");
    fs::create_directories(folder / "MacQ7X");
    std::vector<uint8_t> tool(3000);
    // The value wraps at 256, so byte 37 is 259 - 256 = 3, and the pattern repeats only every 256
    // bytes. A piece lost or moved by another distance makes the comparison fail.
    for (size_t i = 0; i < tool.size(); ++i) tool[i] = uint8_t(i * 7);
    const std::vector<uint8_t> resources = {'r', 's', 'r'};
    // The stream is a temporary that closes at the end of the statement, so the bytes are on disk
    // before a client asks for the file.
    auto write = [](const fs::path& path, const std::vector<uint8_t>& bytes) {
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    };
    write(folder / "WinQ7X" / "Tool.q7x", tool);
    write(folder / "MacQ7X" / "Tool.bundle", tool);
    write(folder / "MacQ7X" / "Tool.rsr", resources);
    fs::create_symlink("/etc/passwd", folder / "WinQ7X" / "passwd");
    fs::create_directories(folder / "WinQ7X" / "sub");
    LoggedInClient c(port, "Clerk", "clerk");
    ASSERT_TRUE(c.ok);
    const auto windows = FindFiles(c, kWindowsFileFinder, "Tool.q7x");
    ASSERT_TRUE(windows);
    EXPECT_EQ(windows->fileSize, 3000);
    // -1 means there is no companion, as opposed to an empty one. The Tool.rsr in the other folder
    // must not be picked up for this file.
    EXPECT_EQ(windows->companionSize, -1);
    EXPECT_EQ(windows->file, tool);
    // With 0 in place of kWindowsFileFinder the search goes to MacQ7X, where the file and its
    // companion share the name before the extension.
    const auto macFile = FindFiles(c, 0, "Tool.bundle");
    ASSERT_TRUE(macFile);
    EXPECT_EQ(macFile->file, tool);
    EXPECT_EQ(macFile->companionSize, 3);
    EXPECT_EQ(macFile->companion, resources);
    // A link out of the folder, a subfolder, paths that climb or start at the root, an empty name
    // and a missing file all get the same answer, a size of -1 and no bytes, so the reply does not
    // tell which of these it was.
    for (const std::string name : {"passwd", "sub", "../Clinic.Q7B", "..", "", "missing.q7x", "/etc/passwd"}) {
        const auto none = FindFiles(c, kWindowsFileFinder, name);
        ASSERT_TRUE(none) << name;
        EXPECT_EQ(none->fileSize, -1) << name;
        EXPECT_TRUE(none->file.empty()) << name;
    }
    // The connection still answers in step.
    EXPECT_EQ(c.Request(kUsersCounterCode)->data.size(), 4u);
}

}  // namespace q7server_users
