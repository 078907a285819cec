// The user, process and registered-client commands run by the real
// q7server's start-up method on a database with a password system: users
// and groups written and read back (never a password), a user who is not a
// super user changing only his own record and keeping his groups,
// membership through nested groups that loop, passwords checked and
// changed, deletion, semaphores and process questions. A refused deletion
// of a built-in user ends the method with its error. Under an error
// method: a wrong password, a name taken, a record and a semaphore held by
// a second process, table forms closed to a user's groups, the users kept
// from a user without rights; and an outside password module that keeps
// the users to itself.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/program/ProgramDatabase.h"
#include "tests/program/ProgramRunner.h"
#include "tests/support/ClientUserRequests.h"
#include "tests/support/PasswordSystem.h"

// A namespace of its own: the tests of this folder compile in one batch.
namespace q7server_user_commands {

using namespace program_test;
using namespace test_client;

constexpr int32_t kDone = -1234567;

std::vector<int32_t> ResultLongs(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int32_t> out(bytes.size() / 4);
    if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * 4);
    return out;
}

// Lines that append 1 or 0 to the results as the condition holds.
std::string Put(const std::string& condition) {
    return "If (" + condition + ")\nLongint to BLOB(1;vOut;2;*)\nElse\nLongint to BLOB(0;vOut;2;*)\nEnd if\n";
}
std::string PutLong(const std::string& expression) { return "Longint to BLOB(" + expression + ";vOut;2;*)\n"; }

std::string UserMethod(const std::string& results) {
    // The start-up method runs as nobody until it logs in.
    std::string m = "Declare BLOB(vOut)\nChange current user(\"Designer\";\"sesame\")\n" + PutLong("OK");
    // The lists: three users, no group yet.
    m += "Array text(aNames;0)\nArray longint(aIds;0)\nGet user list(aNames;aIds)\n";
    m += PutLong("Size of array(aIds)") + PutLong("aIds{3}");
    // A new user with a password; it checks, a wrong one does not, and the
    // password read back is always empty.
    m += "vNurse:=Set user properties(-1;\"Nurse\";\"\";\"nurse\";0;Current date)\n" + PutLong("vNurse");
    m += Put("Validate password(vNurse;\"nurse\")") + Put("Validate password(vNurse;\"wrong\")");
    m += "vKept:=Set user properties(vNurse;\"Nurse\";\"Start\";*;7;Current date)\n" + PutLong("vKept");
    m += Put("Validate password(vNurse;\"nurse\")");
    m += "vR:=Set user properties(vNurse;\"Nurse\";\"Start\";\"\";7;Current date)\n";
    m += Put("Validate password(vNurse;\"\")") + Put("Validate password(vNurse;\"nurse\")");
    m += "Get user properties(vNurse;vName;vStart;vPass;vLogins;vDate)\n";
    m += Put("(vName=\"Nurse\") & (vStart=\"Start\") & (vPass=\"\") & (vLogins=7)");
    // Groups: Night holds Staff, Staff holds Nurse and Night (a loop).
    m += "vStaff:=Set group properties(-1;\"Staff\";vNurse)\nvNight:=Set group properties(-1;\"Night\";1)\n";
    m += PutLong("vStaff") + PutLong("vNight");
    m += "Array longint(aMembers;1)\naMembers{1}:=vStaff\nvR:=Set group properties(vNight;\"Night\";1;aMembers)\n";
    m += "Array longint(aMembers;2)\naMembers{1}:=vNurse\naMembers{2}:=vNight\n";
    m += "vR:=Set group properties(vStaff;\"Staff\";vNurse;aMembers)\n";
    m += Put("User in group(\"Nurse\";\"Night\")") + Put("User in group(\"Clerk\";\"Night\")");
    m += "Get group properties(vStaff;vName;vOwner;aMembers)\n" + PutLong("vOwner") + PutLong("Size of array(aMembers)");
    // Who may use a plug-in: anyone, a group, not a group that is none.
    m += "Set plugin access(808465209;\"\")\n" + PutLong("OK");
    m += "vG:=Get plugin access(808465209)\n" + PutLong("OK") + Put("vG=\"\"");
    m += "vG:=Get plugin access(12345)\n" + PutLong("OK");
    m += "Set plugin access(808465209;\"Night\")\n" + PutLong("OK");
    m += "vG:=Get plugin access(808465209)\n" + Put("vG=\"Night\"");
    m += "Set plugin access(808465209;\"Day\")\n" + PutLong("OK");
    m += "vG:=Get plugin access(808465209)\n" + Put("vG=\"Night\"");
    // The users into a BLOB, by a super user.
    m += "Users to BLOB(vUsers)\n" + PutLong("OK") + Put("BLOB size(vUsers)>100");
    m += "vDesk:=Set group properties(-1;\"Desk\";3)\n";
    // The clerk (no super user) changes his own record only; his groups stay;
    // he renames the group he owns.
    m += "Change current user(\"Clerk\";\"clerk\")\n" + PutLong("OK");
    m += "vR:=Set group properties(vDesk;\"Front desk\";3)\n" + Put("vR=vDesk");
    m += "Array longint(aGroups;1)\naGroups{1}:=vNight\n";
    m += "vR:=Set user properties(3;\"Clerk\";\"Desk\";*;0;Current date;aGroups)\n" + PutLong("vR");
    m += "Get user properties(3;vName;vStart;vPass;vLogins;vDate;aGroups)\n";
    m += Put("vStart=\"Desk\"") + PutLong("Size of array(aGroups)");
    m += Put("Validate password(3;\"clerk\")");
    // Back to the designer, who deletes the nurse.
    m += "Change current user(1;\"sesame\")\n" + PutLong("OK");
    m += Put("Is user deleted(vNurse)") + "Delete user(vNurse)\n" + Put("Is user deleted(vNurse)");
    m += Put("Is user deleted(3)") + Put("Is user deleted(99)");
    // Semaphores of one process, process questions.
    m += Put("Semaphore(\"door\")") + Put("Semaphore(\"door\")") + Put("Test semaphore(\"door\")");
    m += "Clear semaphore(\"door\")\n" + Put("Test semaphore(\"door\")");
    m += "Process properties(0;vName;vState;vTime)\n" + PutLong("vState") + Put("vName=\"\"");
    m += PutLong("Process state(0)") + PutLong("New process(\"no such method\";100)");
    m += PutLong("Module resource number(\"no such module\";\"TEXT\";77)");
    m += "Display notification(\"Q7\";\"Backup done\")\n" + PutLong("OK");
    m += "Set index([Patient]Name;True;*)\nSet index([Patient]Name;True)\n" + PutLong("OK");
    // The clients' method runs as a process of its own once the server serves;
    // a second start of that name in the unique mode finds it.
    m += "vP:=New process(\"Clients\";100;\"clients\")\n" + Put("vP>2");
    m += "vQ:=New process(\"Clients\";0;\"clients\";*)\n" + Put("vQ=vP");
    m += PutLong(std::to_string(kDone)) + "BLOB to document(\"" + results + "\";vOut)\n";
    // The last statement: users 1 and 2 are never deleted.
    m += "Delete user(1)\n";
    return m;
}

// The two clients of the test register; the method lists them, counts the
// connections and processes, and queues a method with two values for B.
std::string ClientsMethod(const std::string& results) {
    std::string m = "Declare BLOB(vOut)\nArray text(aClients;0)\nArray longint(aPending;0)\nvWait:=0\n";
    m += "While ((Size of array(aClients)<2) & (vWait<3000))\nDelay process(Current process;2)\n";
    m += "Get registered clients(aClients;aPending)\nvWait:=vWait+1\nEnd while\n";
    m += PutLong("Size of array(aClients)") + PutLong("Count client connections") + PutLong("Count user processes");
    m += "Execute on client(\"B\";\"refresh\";5;\"text\")\n" + PutLong("OK");
    m += "Get registered clients(aClients;aPending)\n" + PutLong("OK");
    m += PutLong("aPending{Find in array(aClients;\"B\")}") + PutLong("aPending{Find in array(aClients;\"A\")}");
    m += PutLong(std::to_string(kDone)) + "BLOB to document(\"" + results + "\";vOut)\n";
    return m;
}

TEST(Q7ServerUserCommands, MethodsManageUsersUnderTheirRights) {
    ScratchFolder folder("q7server-user-commands");
    ASSERT_TRUE(InstallProgram(folder.Join("bin")));
    std::filesystem::create_directories(folder.Join("db"));
    const std::string structure = folder.Join("db/Clinic.Q7B");
    const std::string results = folder.Join("results.bin");
    DatabaseLayout layout;
    layout.tables = {{"Patient", {{"Name", FieldType::alpha}}}};
    layout.startupMethod = UserMethod(results);
    const std::string clientsResults = folder.Join("clients.bin");
    layout.projectMethods = {{"Clients", ClientsMethod(clientsResults)}};
    MakeDatabase(structure, layout);
    ASSERT_TRUE(password_system::GivePasswordSystem(
        structure, {{"Designer", "sesame"}, {"Administrator", "admin"}, {"Clerk", "clerk"}}));
    RunningProgram server(folder.Join("bin"), {structure}, {"Q7_SERVER_ADDRESS=127.0.0.1", "Q7_SERVER_PORT=0"});
    ASSERT_TRUE(server.WaitForLine("ready:", Ms(60000))) << server.Stderr();
    std::vector<int32_t> got;
    for (int i = 0; i < 6000 && (got.empty() || got.back() != kDone); ++i) {
        server.WaitForLine("\x01", Ms(20));
        got = ResultLongs(results);
    }
    const std::vector<int32_t> expected{
        1, 3, 3,                  // the list
        4, 1, 0, 4, 1, 1, 0,   // the nurse, her password, kept by *, emptied
        1,                     // nothing read back
        15001, 15002, 1, 0,    // the groups, membership through the loop
        4, 2,                  // Staff's owner and members
        1, 1, 1, 0,            // plug-in access: anyone
        1, 1, 0, 1,            // a group; no group of that name changes nothing
        1, 1,                  // the users in a BLOB
        1, 1,                  // the clerk, who renames the group he owns
        3, 1, 0, 1,            // his own record, his groups kept, his password
        1, 0, 1, 0, 1,         // the designer deletes the nurse
        0, 0, 1, 0,            // semaphores
        -100, 1, -100, 0, 77,  // processes and modules
        1, 1,                  // the notice, the index
        1, 1,                  // the clients' process, found again by name
        kDone};
    std::string all;
    for (const int32_t v : got) all += std::to_string(v) + " ";
    EXPECT_EQ(got, expected) << all << "\n" << server.Stderr();
    // Two clients register; the clients' method sees both.
    std::smatch m;
    static const std::regex ready("ready: .* on [0-9.]+:([0-9]+)");
    const std::string text = server.Stderr();
    ASSERT_TRUE(std::regex_search(text, m, ready)) << text;
    const uint16_t port = uint16_t(std::stoi(m[1].str()));
    LoggedInClient a(port, "Designer", "sesame"), b(port, "Clerk", "clerk");
    ASSERT_TRUE(a.ok && b.ok) << a.loginStatus << " " << b.loginStatus;
    ASSERT_EQ(a.Request(kRegisterClientCode, RegistrationData("A"))->data, std::vector<uint8_t>{1});
    ASSERT_EQ(b.Request(kRegisterClientCode, RegistrationData("B"))->data, std::vector<uint8_t>{1});
    std::vector<int32_t> clients;
    for (int i = 0; i < 6000 && (clients.empty() || clients.back() != kDone); ++i) {
        server.WaitForLine("\x01", Ms(20));
        clients = ResultLongs(clientsResults);
    }
    // Two clients, two connections, the processes of the two clients and
    // the method's own (the engine's and the server's standing ones left
    // out); B has the procedure pending, A nothing.
    ASSERT_EQ(clients.size(), 8u) << server.Stderr();
    EXPECT_EQ(clients[0], 2);
    EXPECT_EQ(clients[1], 2);
    EXPECT_GE(clients[2], 3);
    EXPECT_EQ(std::vector<int32_t>(clients.begin() + 3, clients.end()), (std::vector<int32_t>{1, 1, 1, 0, kDone}));
    // B fetches the procedure once; A has none.
    const auto forB = b.Request(kProcedureToExecuteCode);
    ASSERT_TRUE(forB);
    ASSERT_GE(forB->data.size(), 64u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(forB->data.data() + 1), forB->data[0]), "refresh");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(forB->data.data() + 33), forB->data[32]), "B");
    EXPECT_TRUE(b.Request(kProcedureToExecuteCode)->data.empty());
    EXPECT_TRUE(a.Request(kProcedureToExecuteCode)->data.empty());
    // The refused deletion is the method's last error.
    EXPECT_NE(server.Stderr().find("err# -9937"), std::string::npos) << server.Stderr();
    server.Signal(SIGTERM);
    EXPECT_EQ(server.WaitForExit(Ms(30000)), std::optional<int>(0)) << server.Stderr();
}

// The results a program's method wrote, once its last value is there.
std::vector<int32_t> AwaitResults(RunningProgram& server, const std::string& results) {
    std::vector<int32_t> got;
    for (int i = 0; i < 6000 && (got.empty() || got.back() != kDone); ++i) {
        server.WaitForLine("\x01", Ms(20));
        got = ResultLongs(results);
    }
    return got;
}

std::string Listed(const std::vector<int32_t>& values) {
    std::string all;
    for (const int32_t v : values) all += std::to_string(v) + " ";
    return all;
}

// Errors are taken by the error method, so the method goes on after each;
// ERROR tells which.
std::string RightsMethod(const std::string& results) {
    std::string m = "Declare BLOB(vOut)\nOn err call(\"Catcher\")\n";
    m += "Change current user(\"Designer\";\"sesame\")\n" + PutLong("OK");
    // A wrong password changes nothing and says so.
    m += "Change current user(1;\"wrong\")\n" + PutLong("OK") + PutLong("ERROR");
    // Staff (group index 1) holds the administrator.
    m += "vStaff:=Set group properties(-1;\"Staff\";1)\nArray longint(aMembers;1)\naMembers{1}:=2\n";
    m += "vR:=Set group properties(vStaff;\"Staff\";1;aMembers)\n";
    // '0049' is a plug-in of its own beside '0039'.
    m += "Set plugin access(808465465;\"Staff\")\n" + PutLong("OK");
    m += "vG:=Get plugin access(808465465)\n" + Put("vG=\"Staff\"");
    m += "vG:=Get plugin access(808465209)\n" + Put("vG=\"\"");
    // Another user's name is refused, a user's own name is not.
    // (The failing call's result is not assigned: the error ends its statement.)
    m += "vR:=Set user properties(3;\"Administrator\";\"\";*;0;Current date)\n" + PutLong("ERROR");
    m += "Get user properties(3;vName;vStart;vPass;vLogins;vDate)\n" + Put("vName=\"Clerk\"");
    m += "vR:=Set user properties(3;\"Clerk\";\"\";*;0;Current date)\n" + PutLong("vR");
    // The engine's two standing processes are never paused.
    m += "Pause process(1)\nPause process(2)\n" + Put("Process state(1)#5") + Put("Process state(2)#5");
    // A second process holds a record and a semaphore.
    m += "Create record([Patient])\n[Patient]Name:=\"Ann\"\nSave record([Patient])\nUnload record([Patient])\n";
    m += "<>vHeld:=0\n<>vDone:=0\nvH:=New process(\"Holder\";0;\"holder\")\n";
    m += "While (<>vHeld=0)\nDelay process(Current process;1)\nEnd while\n";
    m += "vT:=Current time\n" + Put("Semaphore(\"desk\";90)") + "vElapsed:=Current time-vT\n" + PutLong("vElapsed");
    m += "All records([Patient])\nLocked by([Patient];vP;vU;vM;vN)\n" + Put("vP=vH") + Put("vN=\"holder\"");
    m += "<>vDone:=1\nWhile (Process state(vH)>=0)\nDelay process(Current process;1)\nEnd while\n";
    m += Put("Semaphore(\"desk\")");
    // Forms: open to Staff only, one without a layout, one missing.
    m += "Change current user(\"Administrator\";\"admin\")\nCheck table form([Patient];\"Entry\")\n" + PutLong("OK");
    m += "Change current user(\"Clerk\";\"clerk\")\nCheck table form([Patient];\"Entry\")\n" + PutLong("OK") +
         PutLong("ERROR");
    m += "Check table form([Patient];\"Ledger\")\n" + PutLong("OK") + PutLong("ERROR");
    m += "Check table form([Patient];\"Nowhere\")\n" + PutLong("OK") + PutLong("ERROR");
    // Back to the designer: user 2 is never deleted, a number of no user
    // is refused.
    m += "Change current user(\"Designer\";\"sesame\")\nDelete user(2)\n" + PutLong("ERROR") +
         Put("Is user deleted(2)");
    m += "Delete user(99)\n" + PutLong("ERROR");
    m += "Change current user(\"Clerk\";\"clerk\")\n";
    // The clerk may not take the users out: the BLOB stays as it was.
    m += "Set BLOB size(vUsers;5)\nUsers to BLOB(vUsers)\n" + PutLong("OK") + PutLong("ERROR") +
         PutLong("BLOB size(vUsers)");
    m += PutLong(std::to_string(kDone)) + "BLOB to document(\"" + results + "\";vOut)\n";
    return m;
}

const char* const kHolderMethod = R"(Read write([Patient])
All records([Patient])
Load record([Patient])
vGot:=Semaphore("desk")
<>vHeld:=1
While (<>vDone=0)
Delay process(Current process;2)
End while
Clear semaphore("desk")
Unload record([Patient])
)";

TEST(Q7ServerUserCommands, RightsPasswordsFormsAndASecondProcessAsTheyShouldBe) {
    ScratchFolder folder("q7server-user-rights");
    ASSERT_TRUE(InstallProgram(folder.Join("bin")));
    std::filesystem::create_directories(folder.Join("db"));
    const std::string structure = folder.Join("db/Clinic.Q7B");
    const std::string results = folder.Join("results.bin");
    DatabaseLayout layout;
    layout.tables = {{"Patient", {{"Name", FieldType::alpha}}, "", {{"Entry", 1, true}, {"Ledger", 0, false}}}};
    layout.startupMethod = RightsMethod(results);
    layout.projectMethods = {{"Holder", kHolderMethod}, {"Catcher", "vCaught:=1\n"}};
    MakeDatabase(structure, layout);
    ASSERT_TRUE(password_system::GivePasswordSystem(
        structure, {{"Designer", "sesame"}, {"Administrator", "admin"}, {"Clerk", "clerk"}}));
    RunningProgram server(folder.Join("bin"), {structure}, {"Q7_SERVER_ADDRESS=127.0.0.1", "Q7_SERVER_PORT=0"});
    ASSERT_TRUE(server.WaitForLine("ready:", Ms(60000))) << server.Stderr();
    const std::vector<int32_t> got = AwaitResults(server, results);
    ASSERT_FALSE(got.empty()) << server.Stderr();
    ASSERT_EQ(got.back(), kDone) << Listed(got) << "\n" << server.Stderr();
    const std::vector<int32_t> expected{
        1, 0, 10978,  // logged in; a wrong password (-9978 as the error word keeps it)
        1, 1, 1,      // '0049' restricted, '0039' not
        -9979, 1, 3,  // a name taken by another user, his own kept; his own again
        1, 1,         // the standing processes not paused
        1,            // the semaphore held by the other process
    };
    ASSERT_GE(got.size(), expected.size() + 1) << Listed(got);
    EXPECT_EQ(std::vector<int32_t>(got.begin(), got.begin() + 12), expected) << Listed(got) << "\n" << server.Stderr();
    // It waited its 90 ticks before it answered.
    EXPECT_GE(got[12], 1) << Listed(got);
    const std::vector<int32_t> rest{
        1, 1,           // the locker and its name
        0,              // free again once the holder let it go
        1,              // a member of the form's group
        0, -9751,       // the clerk is not
        0, -9750,       // no layout
        0, -9753,       // no such form
        -9937, 0,       // user 2 kept
        -9979,          // no user 99
        0, -9949, 5,    // the users kept from the clerk
        kDone};
    EXPECT_EQ(std::vector<int32_t>(got.begin() + 13, got.end()), rest) << Listed(got) << "\n" << server.Stderr();
    server.Signal(SIGTERM);
    EXPECT_EQ(server.WaitForExit(Ms(30000)), std::optional<int>(0)) << server.Stderr();
}

// With an outside password module the module keeps the users: the lists
// are empty and a new user is not made. (The structure keeps the module's
// binding from then on and opens only with it.)
TEST(Q7ServerUserCommands, AnOutsidePasswordModuleKeepsTheUsersToItself) {
    ScratchFolder folder("q7server-user-module");
    ASSERT_TRUE(InstallProgram(folder.Join("bin")));
    std::filesystem::copy_file(test_support::InBuild(Q7_TEST_PASSCODE_MODULE), folder.Join("bin/PassCode.386"));
    std::filesystem::create_directories(folder.Join("db"));
    const std::string structure = folder.Join("db/Clinic.Q7B");
    const std::string results = folder.Join("results.bin");
    DatabaseLayout layout;
    layout.tables = {{"Patient", {{"Name", FieldType::alpha}}}};
    std::string m = "Declare BLOB(vOut)\nArray text(aNames;0)\nArray longint(aIds;0)\n";
    m += "Get user list(aNames;aIds)\n" + PutLong("Size of array(aNames)") + PutLong("Size of array(aIds)");
    m += "Get group list(aNames;aIds)\n" + PutLong("Size of array(aNames)") + PutLong("Size of array(aIds)");
    m += "vR:=Set user properties(-1;\"Ghost\";\"\";\"ghost\";0;Current date)\n" + PutLong("vR");
    m += "Get user list(aNames;aIds)\n" + PutLong("Size of array(aNames)");
    m += PutLong(std::to_string(kDone)) + "BLOB to document(\"" + results + "\";vOut)\n";
    layout.startupMethod = m;
    MakeDatabase(structure, layout);
    ASSERT_TRUE(password_system::GivePasswordSystem(structure, {{"Designer", "sesame"}, {"Clerk", "clerk"}}));
    RunningProgram server(folder.Join("bin"), {structure}, {"Q7_SERVER_ADDRESS=127.0.0.1", "Q7_SERVER_PORT=0"});
    ASSERT_TRUE(server.WaitForLine("ready:", Ms(60000))) << server.Stderr();
    const std::vector<int32_t> got = AwaitResults(server, results);
    EXPECT_EQ(got, (std::vector<int32_t>{0, 0, 0, 0, 0, 0, kDone})) << Listed(got) << "\n" << server.Stderr();
    server.Signal(SIGTERM);
    EXPECT_EQ(server.WaitForExit(Ms(30000)), std::optional<int>(0)) << server.Stderr();
}

// A super user's method asks the server to quit: it ends by itself, and a
// second ask while it quits changes nothing.
TEST(Q7ServerUserCommands, ASuperUsersMethodQuitsTheServerOnce) {
    ScratchFolder folder("q7server-quit-command");
    ASSERT_TRUE(InstallProgram(folder.Join("bin")));
    std::filesystem::create_directories(folder.Join("db"));
    const std::string structure = folder.Join("db/Clinic.Q7B");
    DatabaseLayout layout;
    layout.tables = {{"Patient", {{"Name", FieldType::alpha}}}};
    layout.startupMethod = "Change current user(\"Designer\";\"sesame\")\nQuit server(0)\nQuit server(3)\n";
    MakeDatabase(structure, layout);
    ASSERT_TRUE(password_system::GivePasswordSystem(structure, {{"Designer", "sesame"}, {"Clerk", "clerk"}}));
    RunningProgram server(folder.Join("bin"), {structure}, {"Q7_SERVER_ADDRESS=127.0.0.1", "Q7_SERVER_PORT=0"});
    EXPECT_EQ(server.WaitForExit(Ms(60000)), std::optional<int>(0)) << server.Stderr();
    const std::string log = server.Stderr();
    size_t asks = 0;
    for (size_t at = log.find("asked by a method"); at != std::string::npos; at = log.find("asked by a method", at + 1))
        ++asks;
    EXPECT_EQ(asks, 1u) << log;
}

}  // namespace q7server_user_commands
