// The user, process and registered-client commands run by the real
// q7server's start-up method on a database with a password system: users
// and groups written and read back (never a password), a user who is not a
// super user changing only his own record and keeping his groups,
// membership through nested groups that loop, passwords checked and
// changed, deletion, semaphores and process questions. A refused deletion
// of a built-in user ends the method with its error.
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
    // The clerk (no super user) changes his own record only; his groups stay.
    m += "Change current user(\"Clerk\";\"clerk\")\n" + PutLong("OK");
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
        4, 1, 0, 4, 1, 1,      // the nurse, her password, kept by *, nothing read back
        15001, 15002, 1, 0,    // the groups, membership through the loop
        4, 2,                  // Staff's owner and members
        1, 3, 1, 0, 1,         // the clerk: his own record, his groups kept, his password
        1, 0, 1, 0, 1,         // the designer deletes the nurse
        0, 0, 1, 0,            // semaphores
        -100, 1, -100, 0, 77,  // processes and modules
        1, 1,                  // the clients' process, found again by name
        kDone};
    EXPECT_EQ(got, expected) << server.Stderr();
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

}  // namespace q7server_user_commands
