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
#include "tests/support/PasswordSystem.h"

// A namespace of its own: the tests of this folder compile in one batch.
namespace q7server_user_commands {

using namespace program_test;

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
    m += PutLong(std::to_string(kDone)) + "BLOB to document(\"" + results + "\";vOut)\n";
    // The last statement: users 1 and 2 are never deleted.
    m += "Delete user(1)\n";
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
        kDone};
    EXPECT_EQ(got, expected) << server.Stderr();
    // The refused deletion is the method's last error.
    EXPECT_NE(server.Stderr().find("err# -9937"), std::string::npos) << server.Stderr();
    server.Signal(SIGTERM);
    EXPECT_EQ(server.WaitForExit(Ms(30000)), std::optional<int>(0)) << server.Stderr();
}

}  // namespace q7server_user_commands
