// Design and server-side work of remote clients on the real q7server: a
// clerk's whole session (structure, a record, the users, the clock, a method
// on the server and its variable) while a designer adds a resource; a
// method launched on the server with a parameter, its interprocess
// variable read back and written, another client's reach into it; the
// structure changed by the Designer and every other client told, a clerk
// refused; files beside the structure read, written and tested, nothing
// outside the structure's folder reached; the server side of a plug-in of
// the database's "Plugins" folder exchanging data blocks with a client; a
// table's definitions changed under records stored before; a method's
// access group held for clients, for code and for plug-ins.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "database/open/SettingResources.h"
#include "database/opening/OpenDatabase.h"
#include "platform/toolbox/FourCharCode.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"
#include "tests/program/ProgramDatabase.h"
#include "tests/program/RuntimePluginBundle.h"
#include "tests/program/ServedProgram.h"
#include "tests/support/ClientDesignRequests.h"
#include "tests/support/ClientRecordRequests.h"
#include "tests/support/ClientSearchRequests.h"
#include "tests/support/ClientSetRequests.h"
#include "tests/support/ClientStructureRequests.h"
#include "tests/support/ClientUserRequests.h"
#include "tests/support/PasswordSystem.h"
#include "tests/support/ProcessHarness.h"
#include "tests/support/PluginBundles.h"

// A namespace of its own: the tests of this folder compile in one batch.
namespace q7server_design {

using namespace program_test;
using namespace test_client;

constexpr int16_t kDataPluginId = 12300;
constexpr int16_t kFirstMethodId = 30100;

// Runs until the client's <>vStop is set, after noting its parameter.
const char* const kWaiterMethod = "<>vStop:=0\n<>vFromClient:=$1+1\nWhile (<>vStop=0)\n<>vTurns:=1\nEnd while\n";
// Ends at once, before its client can be answered.
const char* const kQuickMethod = "<>vQuick:=$1\n";

// The method list entry: the name in 32 bytes, the code's id and the
// access group (0: everybody).
std::vector<uint8_t> MethodEntry(const std::string& name, int16_t id, int16_t group = 0) {
    std::vector<uint8_t> entry(44, 0);
    entry[0] = uint8_t(name.size());
    std::memcpy(entry.data() + 1, name.data(), name.size());
    std::memcpy(entry.data() + 32, &id, 2);
    std::memcpy(entry.data() + 36, &group, 2);
    return entry;
}

// Stores the choice list "Wards" from an array.
const char* const kSaveWardsMethod = "Array text(atWards;2)\natWards{1}:=\"Cardiology\"\n"
                                     "atWards{2}:=\"Radiology\"\nArray to list(atWards;\"Wards\")\n";

// An older structure's choice list: entries of a 32-bit value and the text
// as a Pascal string in 30 bytes.
constexpr int16_t kOlderListId = 5;
std::vector<uint8_t> OlderListEntries(const std::vector<std::string>& texts) {
    std::vector<uint8_t> entries;
    for (size_t i = 0; i < texts.size(); ++i) {
        std::vector<uint8_t> entry(34, 0);
        const uint32_t value = uint32_t(100 + i);
        std::memcpy(entry.data(), &value, 4);
        entry[4] = uint8_t(texts[i].size());
        std::memcpy(entry.data() + 5, texts[i].data(), texts[i].size());
        entries.insert(entries.end(), entry.begin(), entry.end());
    }
    return entries;
}

// "Relay" (everybody's) calls "Marked" from its code and has the runtime
// plug-in call "Doubler" by number, both for the first group's members
// only; its error method "Noted" keeps the error, and the plug-in's answer
// is kept beside it in process variables. It waits for its client's vStop.
const char* const kRelayMethod = R"(vStop:=0
vNoted:=0
<>vMarked:=0
<>vDoubled:=0
On err call("Noted")
Marked(5)
vMarked:=<>vMarked
Double in plugin
vDoubled:=<>vDoubled
vDoubleError:=<>vDoubleError
vRelayed:=1
While (vStop=0)
Delay process(Current process;1)
End while
)";

// The structure's project methods "Waiter" and "Guarded", the same code,
// the second for the members of the first group only, "SaveWards",
// "Quick", and "Relay" with the methods it calls; an older choice list
// ('ENQ7') that the opening takes into the lists.
void AddWaiterMethod(const std::string& structure) {
    ASSERT_TRUE(StartSystem());
    {
        ProcessHarness harness;
        ASSERT_EQ(opening::OpenDatabase(structure), 0);
        database_detail::StoreMethod(kFirstMethodId, kWaiterMethod);
        database_detail::StoreMethod(kFirstMethodId + 1, kSaveWardsMethod);
        database_detail::StoreMethod(kFirstMethodId + 2, kQuickMethod);
        database_detail::StoreMethod(kFirstMethodId + 3, "<>vMarked:=$1\n");
        database_detail::StoreMethod(kFirstMethodId + 5, "vNoted:=Error\n");
        database_detail::StoreMethod(kFirstMethodId + 6, "$0:=$1*2\n");
        std::vector<uint8_t> methods;
        for (const std::vector<uint8_t>& entry :
             {MethodEntry("Waiter", kFirstMethodId), MethodEntry("Guarded", kFirstMethodId, 1),
              MethodEntry("SaveWards", int16_t(kFirstMethodId + 1)), MethodEntry("Quick", int16_t(kFirstMethodId + 2)),
              MethodEntry("Marked", int16_t(kFirstMethodId + 3), 1), MethodEntry("Relay", int16_t(kFirstMethodId + 4)),
              MethodEntry("Noted", int16_t(kFirstMethodId + 5)), MethodEntry("Doubler", int16_t(kFirstMethodId + 6), 1)})
            methods.insert(methods.end(), entry.begin(), entry.end());
        ASSERT_EQ(openfolders::WriteSetting(mac::FourCharCode("TPQ7"), 0, methods), 0);
        ASSERT_EQ(openfolders::WriteSetting(mac::FourCharCode("ENQ7"), kOlderListId,
                                            OlderListEntries({"Ward A", "Ward B"})),
                  0);
        // Opened again, so that "Relay" may name the methods and the plug-in's commands.
        opening::CloseOpenedDatabase();
        ASSERT_EQ(opening::OpenDatabase(structure), 0);
        DatabaseLayout layout;
        layout.pluginCommands = kRuntimeCommands;
        database_detail::InstallNames(layout);
        database_detail::StoreMethod(kFirstMethodId + 4, kRelayMethod);
        opening::CloseOpenedDatabase();
    }
    ResetSystem();
}

// The data plug-in as a bundle of the "Plugins" folder.
void MakeDataBundle(const std::string& pluginsFolder) {
    ASSERT_TRUE(StartSystem());
    test_support::MakePluginBundle(pluginsFolder, "Data", Q7_DATA_PLUGIN, kDataPluginId, {"Data plugin idle"});
    ResetSystem();
}

// Asks 149 until the process's interprocess variable holds want.
bool AwaitVariable(LoggedInClient& c, int16_t process, const std::string& name, int32_t want) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
        const auto r = c.Request(kGetVariablesCode, GetVariables(process, {{name, kScopeInterprocess}}));
        if (!r) return false;
        if (r->status == 0 && ReadLongValues(*r) == std::vector<std::optional<int32_t>>{want}) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Lets go of the table's records the client holds: an index build waits
// for every record a client locks.
void ReleasePatients(LoggedInClient& c) {
    c.Request(kReleaseRecordCode, NumberAndTable(0, int16_t(-served_clinic::kPatients)));
}

// The named fields of a record, made the selection's current one and let go.
std::vector<std::vector<uint8_t>> RecordFields(LoggedInClient& c, int32_t record, const std::vector<int16_t>& fields) {
    const auto selected = c.Request(kLoadRecordAsSelectionCode, NumberAndTable(record, served_clinic::kPatients));
    if (!selected || selected->status != 0) return {};
    const auto r = c.Request(kGetFieldsCode, GetFieldsData(served_clinic::kPatients, fields));
    ReleasePatients(c);
    if (!r) return {};
    return ReadFieldSlices(*r, fields.size()).value_or(std::vector<std::vector<uint8_t>>{});
}

// Asks 79 until the field's index answers the key; the notices that came
// with the replies are kept when asked for.
bool KeyFound(LoggedInClient& c, int16_t field, const std::string& key, std::vector<Notice>* notices = nullptr) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
        const auto r = c.Request(kFindKeyCode, FindKeyData(served_clinic::kPatients, field, key));
        if (!r) return false;
        if (notices) notices->insert(notices->end(), r->notices.begin(), r->notices.end());
        if (r->status == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

class Q7ServerDesignRequests : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(program.Made());
        AddWaiterMethod(program.Database());
        ASSERT_TRUE(password_system::GivePasswordSystem(
            program.Database(), {{"Designer", "sesame"}, {"Administrator", "admin"}, {"Clerk", "clerk"}}));
        MakeDataBundle(Beside("Plugins"));
        MakeRuntimeBundle(Beside("Plugins"));
        const std::string ini = program.Folder().Join("ini");
        std::filesystem::create_directories(ini);
        std::ofstream(ini + "/Q7.INI") << "[Q7_Server]\nDATABASECODE=1\n";
        port = program.Start({"Q7_INI_DIR=" + ini});
        ASSERT_NE(port, 0) << program.Output();
    }
    // Whatever the clients did, the server stops cleanly.
    void TearDown() override { EXPECT_EQ(program.Stop(), std::optional<int>(0)) << program.Output(); }
    std::string Beside(const std::string& name) const { return program.Folder().Join("var/" + name); }
    ServedProgram program{"q7server-design"};
    uint16_t port = 0;
};

TEST_F(Q7ServerDesignRequests, AClerksSessionRunsEndToEndWhileTheDesignerAddsAResource) {
    using namespace served_clinic;
    LoggedInClient a(port, "Clerk", "clerk"), b(port, "Designer", "sesame");
    ASSERT_TRUE(a.ok) << a.loginStatus;
    ASSERT_TRUE(b.ok) << b.loginStatus;
    for (LoggedInClient* c : {&a, &b})
        ASSERT_EQ(c->Request(kNotificationsCode, RequestData().Long(kEnableNoticesValue))->status, 0);
    ASSERT_EQ(b.Request(kNewRecordCode, FieldValues(kPatients).Alpha(kName, "Ann").LongInteger(kNumber, 10))->status, 0);
    b.Request(kReleaseRecordCode, NumberAndTable(0, int16_t(-kPatients)));
    // The structure and a record.
    EXPECT_EQ(ReadWordAnswer(*a.Request(kTableCountCode)), std::optional<int16_t>(kTables));
    EXPECT_EQ(ReadTableNames(*a.Request(kTableNamesCode)), (std::vector<std::string>{"Patients", "Wards", "Visits"}));
    EXPECT_EQ(DefinitionFieldCount(*a.Request(kTableDefinitionCode, TableOnly(kPatients))), kPatientFields);
    const auto ann = RecordFields(a, 0, {kName, kNumber});
    ASSERT_EQ(ann.size(), 2u);
    EXPECT_EQ(AlphaValue(ann[0]), "Ann");
    EXPECT_EQ(ann[1], RequestData().Long(10).Get());
    // The users: the format word, the counts, every password area masked.
    const auto users = a.Request(kUserListCode, RequestData().Word(0));
    ASSERT_TRUE(users);
    ASSERT_EQ(users->status, 0);
    ASSERT_GE(users->data.size(), 2u);
    EXPECT_EQ(int16_t(Little16(users->data.data())), -24416);
    const auto lists = ReadUsersAndGroups(users->data);
    ASSERT_TRUE(lists);
    ASSERT_EQ(lists->users.size(), 3u);
    for (const UserRecordFields& u : lists->users) EXPECT_EQ(u.passwordArea, PasswordAreaPlaceholder()) << u.name;
    // The server's clock.
    EXPECT_TRUE(sets::DateOf(*a.Request(sets::kCurrentDate)).has_value());
    const auto seconds = sets::LongOf(*a.Request(sets::kCurrentTime));
    ASSERT_TRUE(seconds);
    EXPECT_GE(*seconds, 0);
    EXPECT_LT(*seconds, 86400);
    // A method on the server sets an interprocess variable that 149 reads.
    const auto launched = a.Request(kExecuteOnServerCode, LaunchBlock("Waiter", "Session", {41}));
    ASSERT_TRUE(launched);
    const int16_t process = int16_t(ReadLongAnswer(*launched).value_or(0));
    ASSERT_GT(process, 0);
    EXPECT_TRUE(AwaitVariable(a, process, "vFromClient", 42));
    // B adds a resource: A's next reply brings the notice, B's none.
    const uint32_t file = StructureReference(b);
    ASSERT_EQ(b.Request(kAddResourceCode, ResourceWrite(file, FourCC("TEST"), 300, {7, 8, 9}))->status, 0);
    const auto next = a.Request(kTableCountCode);
    ASSERT_TRUE(next);
    ASSERT_EQ(next->notices.size(), 1u);
    EXPECT_EQ(next->notices[0].kind, 3);
    ASSERT_EQ(next->notices[0].data.size(), 24u);
    ReplyData notice(next->notices[0].data);
    EXPECT_EQ(uint32_t(notice.Long()), FourCC("TEST"));
    EXPECT_EQ(notice.Word(), 300);
    notice.Skip(4);
    EXPECT_EQ(notice.Byte(), 2);
    EXPECT_TRUE(b.Request(kTableCountCode)->notices.empty());
    EXPECT_EQ(a.Request(kSetVariablesCode, SetLongVariable(process, "vStop", kScopeInterprocess, 1))->status, 0);
}

// A method on the server saves a choice list: the other connected client
// hears of its 'List' resource and reads it. The older list of the
// structure was taken into the lists at opening, under its id.
TEST_F(Q7ServerDesignRequests, ASavedChoiceListReachesTheOtherClientAsANoticeOfItsResource) {
    LoggedInClient a(port, "Clerk", "clerk"), b(port, "Designer", "sesame");
    ASSERT_TRUE(a.ok) << a.loginStatus;
    ASSERT_TRUE(b.ok) << b.loginStatus;
    for (LoggedInClient* c : {&a, &b})
        ASSERT_EQ(c->Request(kNotificationsCode, RequestData().Long(kEnableNoticesValue))->status, 0);
    const uint32_t file = StructureReference(b);
    EXPECT_FALSE(StoredResource(b, file, "List", kOlderListId).empty());
    EXPECT_TRUE(StoredResource(b, file, "ENQ7", kOlderListId).empty());
    const auto launched = a.Request(kExecuteOnServerCode, LaunchBlock("SaveWards", "Saving", {}));
    // The method may have ended before the answer: its number all the same.
    ASSERT_TRUE(launched);
    ASSERT_EQ(launched->status, 0);
    std::optional<int16_t> id;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!id && std::chrono::steady_clock::now() < until) {
        const auto r = b.Request(kTableCountCode);
        ASSERT_TRUE(r);
        for (const Notice& n : r->notices) {
            ReplyData notice(n.data);
            const uint32_t type = uint32_t(notice.Long());
            const int16_t listId = notice.Word();
            if (n.kind == 3 && type == FourCC("List")) id = listId;
        }
        if (!id) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(id.has_value());
    EXPECT_NE(*id, kOlderListId);
    const std::vector<uint8_t> stored = StoredResource(b, file, "List", *id);
    const std::string bytes(stored.begin(), stored.end());
    EXPECT_NE(bytes.find("Cardiology"), std::string::npos);
    EXPECT_NE(bytes.find("Radiology"), std::string::npos);
}

TEST_F(Q7ServerDesignRequests, AMethodRunsOnTheServerAndItsVariablesAreReachedByItsClient) {
    LoggedInClient clerk(port, "Clerk", "clerk"), other(port, "Clerk", "clerk");
    ASSERT_TRUE(clerk.ok) << clerk.loginStatus;
    ASSERT_TRUE(other.ok) << other.loginStatus;
    const auto launched = clerk.Request(kExecuteOnServerCode, LaunchBlock("Waiter", "Waiting", {41}));
    ASSERT_TRUE(launched);
    ASSERT_EQ(launched->status, 0);
    const int16_t process = int16_t(ReadLongAnswer(*launched).value_or(0));
    ASSERT_GT(process, 0);
    // The method set the interprocess variable from its parameter.
    EXPECT_TRUE(AwaitVariable(clerk, process, "vFromClient", 42));
    // 147 finds it by name; 146 with the unique byte answers it and starts nothing.
    const auto found = clerk.Request(kFindServerProcessCode, RequestData().PString("Waiting"));
    ASSERT_TRUE(found);
    EXPECT_EQ(ReadWordAnswer(*found), std::optional<int16_t>(process));
    const auto again = clerk.Request(kExecuteOnServerCode, LaunchBlock("Waiter", "Waiting", {7}, true));
    ASSERT_TRUE(again);
    EXPECT_EQ(ReadLongAnswer(*again), std::optional<int32_t>(process));
    EXPECT_TRUE(AwaitVariable(clerk, process, "vFromClient", 42));
    // An unknown method starts nothing; a number past the process table or
    // of no process reaches nothing.
    const auto unknown = clerk.Request(kExecuteOnServerCode, LaunchBlock("Nobody", "X", {}));
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->status, 0);
    EXPECT_EQ(ReadLongAnswer(*unknown), std::optional<int32_t>(0));
    // A method that ends before the answer is sent was still launched: its
    // number is answered, not the 0 of a method not found.
    const auto quick = clerk.Request(kExecuteOnServerCode, LaunchBlock("Quick", "Quick", {3}));
    ASSERT_TRUE(quick);
    EXPECT_EQ(quick->status, 0);
    EXPECT_GT(ReadLongAnswer(*quick).value_or(0), 0);
    for (int16_t beyond : {int16_t(0), int16_t(999), int16_t(-3)}) {
        const auto r = clerk.Request(kGetVariablesCode, GetVariables(beyond, {{"vFromClient", kScopeInterprocess}}));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, -1) << beyond;
        EXPECT_TRUE(r->data.empty());
    }
    // Its client writes and reads the process's own variables; another
    // client (not a super user) reaches its interprocess variables only.
    ASSERT_EQ(clerk.Request(kSetVariablesCode, SetLongVariable(process, "vLocal", kScopeProcess, 5))->status, 0);
    const auto mine = clerk.Request(kGetVariablesCode, GetVariables(process, {{"vLocal", kScopeProcess}}));
    ASSERT_TRUE(mine);
    EXPECT_EQ(mine->status, 0);
    EXPECT_EQ(ReadLongValues(*mine), std::vector<std::optional<int32_t>>{5});
    const auto theirs = other.Request(kGetVariablesCode, GetVariables(process, {{"vLocal", kScopeProcess}}));
    ASSERT_TRUE(theirs);
    EXPECT_EQ(theirs->status, -1);
    EXPECT_TRUE(theirs->data.empty());
    EXPECT_EQ(other.Request(kSetVariablesCode, SetLongVariable(process, "vLocal", kScopeProcess, 6))->status, -1);
    EXPECT_TRUE(AwaitVariable(other, process, "vFromClient", 42));
    EXPECT_EQ(ReadLongValues(*clerk.Request(kGetVariablesCode, GetVariables(process, {{"vLocal", kScopeProcess}}))),
              std::vector<std::optional<int32_t>>{5});
    // Cut short: a launch block, a reference, a value.
    EXPECT_EQ(clerk.Request(kExecuteOnServerCode, RequestData().Zeros(75))->status, -50);
    std::vector<uint8_t> cut = GetVariables(process, {{"vFromClient", kScopeInterprocess}});
    cut.resize(cut.size() - 1);
    EXPECT_EQ(clerk.Request(kGetVariablesCode, cut)->status, -50);
    cut = SetLongVariable(process, "vFromClient", kScopeInterprocess, 9);
    cut.resize(cut.size() - 2);
    EXPECT_EQ(clerk.Request(kSetVariablesCode, cut)->status, -50);
    EXPECT_TRUE(AwaitVariable(clerk, process, "vFromClient", 42));
    // The program's own resources: the bytes, then the attributes.
    const auto texts = clerk.Request(kProgramResourceCode, RequestData().Code(FourCC("STR ")).Word(100));
    ASSERT_TRUE(texts);
    EXPECT_EQ(texts->status, 0);
    ASSERT_EQ(texts->data.size(), 1u + 9u + 2u);
    EXPECT_EQ(std::string(texts->data.begin() + 1, texts->data.begin() + 10), "Q7 Server");
    EXPECT_NE(clerk.Request(kProgramResourceCode, RequestData().Code(FourCC("ZZZZ")).Word(1))->status, 0);
    // 148 stops the method: the process ends and is reached no more.
    ASSERT_EQ(clerk.Request(kSetVariablesCode, SetLongVariable(process, "vStop", kScopeInterprocess, 1))->status, 0);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int16_t status = 0;
    while (status != -1 && std::chrono::steady_clock::now() < until) {
        status = clerk.Request(kGetVariablesCode, GetVariables(process, {{"vStop", kScopeInterprocess}}))->status;
        if (status != -1) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(status, -1);
}

TEST_F(Q7ServerDesignRequests, AMethodsAccessGroupDecidesWhoLaunchesIt) {
    LoggedInClient clerk(port, "Clerk", "clerk"), admin(port, "Administrator", "admin"),
        designer(port, "Designer", "sesame");
    ASSERT_TRUE(clerk.ok && admin.ok && designer.ok);
    // The first group holds the Administrator (user 2) alone.
    ASSERT_EQ(designer.Request(kWriteGroupsCode, WriteGroupsData({{"Night", {2}}}))->status, 0);
    auto launch = [](LoggedInClient& c, const std::string& name) {
        const auto r = c.Request(kExecuteOnServerCode, LaunchBlock("Guarded", name, {1}));
        return r && r->status == 0 ? int16_t(ReadLongAnswer(*r).value_or(-1)) : int16_t(-1);
    };
    auto stop = [](LoggedInClient& c, int16_t process) {
        EXPECT_EQ(c.Request(kSetVariablesCode, SetLongVariable(process, "vStop", kScopeInterprocess, 1))->status, 0);
    };
    // Not a member: nothing starts, whoever asks 147 finds no such process.
    EXPECT_EQ(launch(clerk, "ByClerk"), 0);
    EXPECT_EQ(ReadWordAnswer(*clerk.Request(kFindServerProcessCode, RequestData().PString("ByClerk"))),
              std::optional<int16_t>(0));
    const int16_t byAdmin = launch(admin, "ByAdmin");
    ASSERT_GT(byAdmin, 0);
    EXPECT_TRUE(AwaitVariable(admin, byAdmin, "vFromClient", 2));
    stop(admin, byAdmin);
    // The Designer belongs to every group; a group written anew applies at once.
    const int16_t byDesigner = launch(designer, "ByDesigner");
    ASSERT_GT(byDesigner, 0);
    stop(designer, byDesigner);
    ASSERT_EQ(designer.Request(kWriteGroupsCode, WriteGroupsData({{"Night", {2, 3}}}))->status, 0);
    const int16_t byClerk = launch(clerk, "ByClerk");
    ASSERT_GT(byClerk, 0);
    EXPECT_TRUE(AwaitVariable(clerk, byClerk, "vFromClient", 2));
    stop(clerk, byClerk);
}

// The launched process's variable once it holds want (149 asked until then).
bool AwaitOwnVariable(LoggedInClient& c, int16_t process, const std::string& name, int32_t want) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
        const auto r = c.Request(kGetVariablesCode, GetVariables(process, {{name, kScopeProcess}}));
        if (!r) return false;
        if (r->status == 0 && ReadLongValues(*r) == std::vector<std::optional<int32_t>>{want}) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// The group holds for the calls a method makes, from its code and through
// a plug-in: a clerk outside it runs neither callee, the error method sees
// the refusal and the plug-in its error word; a member runs both.
TEST_F(Q7ServerDesignRequests, AMethodsAccessGroupHoldsForCallsFromCodeAndFromPlugins) {
    LoggedInClient clerk(port, "Clerk", "clerk"), admin(port, "Administrator", "admin"),
        designer(port, "Designer", "sesame");
    ASSERT_TRUE(clerk.ok && admin.ok && designer.ok);
    ASSERT_EQ(designer.Request(kWriteGroupsCode, WriteGroupsData({{"Night", {2}}}))->status, 0);
    struct Case {
        LoggedInClient* client;
        int32_t marked, noted, doubled, doubleError;
    };
    for (const Case& c : {Case{&clerk, 0, -9991, 0, -9991}, Case{&admin, 5, 0, 42, 0}}) {
        const auto r = c.client->Request(kExecuteOnServerCode, LaunchBlock("Relay", "Relay", {}));
        ASSERT_TRUE(r && r->status == 0);
        const int16_t process = int16_t(ReadLongAnswer(*r).value_or(0));
        ASSERT_GT(process, 0) << program.Output();
        ASSERT_TRUE(AwaitOwnVariable(*c.client, process, "vRelayed", 1)) << program.Output();
        const auto values = c.client->Request(
            kGetVariablesCode, GetVariables(process, {{"vMarked", kScopeProcess}, {"vNoted", kScopeProcess},
                                                      {"vDoubled", kScopeProcess}, {"vDoubleError", kScopeProcess}}));
        ASSERT_TRUE(values);
        EXPECT_EQ(ReadLongValues(*values),
                  (std::vector<std::optional<int32_t>>{c.marked, c.noted, c.doubled, c.doubleError}));
        EXPECT_EQ(c.client->Request(kSetVariablesCode, SetLongVariable(process, "vStop", kScopeProcess, 1))->status, 0);
    }
}

TEST_F(Q7ServerDesignRequests, TheDesignerChangesTheStructureAndTheOtherClientsAreTold) {
    LoggedInClient clerk(port, "Clerk", "clerk"), designer(port, "Designer", "sesame");
    ASSERT_TRUE(clerk.ok) << clerk.loginStatus;
    ASSERT_TRUE(designer.ok) << designer.loginStatus;
    for (LoggedInClient* c : {&clerk, &designer})
        ASSERT_EQ(c->Request(kNotificationsCode, RequestData().Long(kEnableNoticesValue))->status, 0);
    const uint32_t file = StructureReference(designer);
    ASSERT_NE(file, 0u);
    const std::vector<uint8_t> bytes = {1, 2, 3, 4, 5};
    // A clerk changes nothing.
    for (int16_t code : {kAddResourceCode, kWriteResourceCode, kRemoveResourceCode}) {
        const auto refused = clerk.Request(code, ResourceWrite(file, FourCC("TEST"), 300, bytes));
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->status, kNoDesignRightsStatus) << code;
    }
    EXPECT_NE(designer.Request(kGetResourceCode, ResourceRecord(file, FourCC("TEST"), 300))->status, 0);
    // Cut short: -50 before the rights are even asked.
    EXPECT_EQ(clerk.Request(kAddResourceCode, RequestData().Code(file).Code(FourCC("TEST")))->status, -50);
    // The Designer's add: the clerk's next reply brings the notice (one
    // record and the closing one), the Designer's none.
    ASSERT_EQ(designer.Request(kAddResourceCode, ResourceWrite(file, FourCC("TEST"), 300, bytes))->status, 0);
    const auto next = clerk.Request(kTableCountCode);
    ASSERT_TRUE(next);
    ASSERT_EQ(next->notices.size(), 1u);
    EXPECT_EQ(next->notices[0].kind, 3);
    ASSERT_EQ(next->notices[0].data.size(), 24u);
    ReplyData notice(next->notices[0].data);
    EXPECT_EQ(uint32_t(notice.Long()), FourCC("TEST"));
    EXPECT_EQ(notice.Word(), 300);
    notice.Skip(4);
    EXPECT_EQ(notice.Byte(), 2);
    EXPECT_TRUE(designer.Request(kTableCountCode)->notices.empty());
    const auto read = clerk.Request(kGetResourceCode, ResourceRecord(file, FourCC("TEST"), 300));
    ASSERT_TRUE(read);
    ASSERT_EQ(read->status, 0);
    EXPECT_EQ(std::vector<uint8_t>(read->data.begin(), read->data.begin() + 5), bytes);
    // A method list of ten entries: the tenth is found by 146.
    std::vector<uint8_t> methods = MethodEntry("Waiter", kFirstMethodId);
    for (int i = 2; i <= 10; ++i) {
        const std::vector<uint8_t> e = MethodEntry("Waiter" + std::to_string(i), kFirstMethodId);
        methods.insert(methods.end(), e.begin(), e.end());
    }
    ASSERT_EQ(methods.size(), 440u);
    EXPECT_EQ(clerk.Request(kExecuteOnServerCode, LaunchBlock("Waiter10", "W10", {1}))->data,
              RequestData().Long(0).Get());
    ASSERT_EQ(designer.Request(kWriteResourceCode, ResourceWrite(file, FourCC("TPQ7"), 0, methods))->status, 0);
    const auto tenth = clerk.Request(kExecuteOnServerCode, LaunchBlock("Waiter10", "W10", {1}));
    ASSERT_TRUE(tenth);
    const int16_t process = int16_t(ReadLongAnswer(*tenth).value_or(0));
    EXPECT_GT(process, 0);
    EXPECT_EQ(tenth->notices.size(), 1u);
    EXPECT_TRUE(AwaitVariable(clerk, process, "vFromClient", 2));
    clerk.Request(kSetVariablesCode, SetLongVariable(process, "vStop", kScopeInterprocess, 1));
    // Removed: the clerk hears it, and the resource is gone.
    ASSERT_EQ(designer.Request(kRemoveResourceCode, ResourceWrite(file, FourCC("TEST"), 300, {}))->status, 0);
    const auto removed = clerk.Request(kGetResourceCode, ResourceRecord(file, FourCC("TEST"), 300));
    ASSERT_TRUE(removed);
    EXPECT_NE(removed->status, 0);
    ASSERT_EQ(removed->notices.size(), 1u);
    EXPECT_EQ(removed->notices[0].data[10], 3);
    // The table list the database runs on is not removed under it.
    EXPECT_EQ(designer.Request(kRemoveResourceCode, ResourceWrite(file, FourCC("PRQ7"), 0, {}))->status, -9976);
    // 170 names a resource: a clerk's refused, the Designer's told to the
    // clerk as a change of the names list.
    const std::vector<uint8_t> rename = RequestData().Code(FourCC("TPQ7")).Word(0).PString("Methods");
    EXPECT_EQ(clerk.Request(kSetResourceNameCode, rename)->status, kNoDesignRightsStatus);
    EXPECT_EQ(designer.Request(kSetResourceNameCode, RequestData().Code(FourCC("TPQ7")).Word(0).Byte(9))->status, -50);
    ASSERT_EQ(designer.Request(kSetResourceNameCode, rename)->status, 0);
    const auto named = clerk.Request(kTableCountCode);
    ASSERT_TRUE(named);
    ASSERT_EQ(named->notices.size(), 1u);
    ReplyData names(named->notices[0].data);
    EXPECT_EQ(uint32_t(names.Long()), FourCC("NAM#"));
    EXPECT_EQ(names.Word(), 128);
    // 172 reads a parameter for anyone; a change is a super user's.
    const auto parameter = clerk.Request(kDatabaseParameterCode, RequestData().Byte(0).Byte(0).Word(0).Long(9).Long(0));
    ASSERT_TRUE(parameter);
    EXPECT_EQ(parameter->status, 0);
    EXPECT_EQ(parameter->data.size(), 4u);
    EXPECT_EQ(clerk.Request(kDatabaseParameterCode, RequestData().Byte(1).Byte(0).Word(0).Long(9).Long(1))->status,
              kNoDesignRightsStatus);
    EXPECT_EQ(clerk.Request(kDatabaseParameterCode, RequestData().Byte(0).Byte(0).Word(0))->status, -50);
    // 66 adds a table: a clerk's refused; the Designer's told to everyone.
    EXPECT_EQ(clerk.Request(kNewTableCode)->status, kNoDesignRightsStatus);
    EXPECT_EQ(ReadWordAnswer(*clerk.Request(kTableCountCode)), std::optional<int16_t>(served_clinic::kTables));
    ASSERT_EQ(designer.Request(kNewTableCode, RequestData().Long(40).Long(60))->status, 0);
    const auto grown = clerk.Request(kTableCountCode);
    ASSERT_TRUE(grown);
    EXPECT_EQ(ReadWordAnswer(*grown), std::optional<int16_t>(served_clinic::kTables + 1));
    ASSERT_EQ(grown->notices.size(), 1u);
    EXPECT_EQ(grown->notices[0].data.size(), 5u * 12u);
    EXPECT_EQ(grown->notices[0].data[10], 2);
    // A file reference that names no open file changes nothing.
    EXPECT_EQ(designer.Request(kAddResourceCode, ResourceWrite(file ^ 0x5A5A5A5Au, FourCC("TEST"), 301, bytes))->status,
              -9976);
}

TEST_F(Q7ServerDesignRequests, FilesBesideTheStructureAreReachedAndNothingOutsideIt) {
    LoggedInClient clerk(port, "Clerk", "clerk");
    ASSERT_TRUE(clerk.ok) << clerk.loginStatus;
    std::filesystem::create_directories(Beside("x"));
    std::ofstream(Beside("x/y")) << "inside";
    // Outside the folder: a file a link inside could lead to.
    const std::string outside = program.Folder().Join("outside");
    std::filesystem::create_directories(outside);
    std::ofstream(outside + "/secret") << "secret";
    std::filesystem::create_directory_symlink(outside, Beside("out"));
    std::filesystem::create_symlink(outside + "/secret", Beside("link"));
    std::ofstream(Beside("cert.pem")) << "certificate";
    // Read by path: the leading "." goes.
    const auto read = clerk.Request(kReadFileCode, FileByPath(u".x/y"));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->status, 0);
    EXPECT_EQ(std::string(read->data.begin(), read->data.end()), "inside");
    // Refused whatever the request: nothing read, nothing written.
    const std::string dataFile = std::filesystem::path(program.DataFile()).filename().string();
    const std::vector<std::vector<uint8_t>> refused = {
        FileByPath(u"../x"),  FileByPath(u"/etc/passwd"), FileByPath(u"./etc/passwd"), FileByPath(u"x/../../y"),
        FileByName("../x"),   FileByName("link"),         FileByPath(u"out/secret"),   FileByName(dataFile),
        FileByName("Clinic.Q7B"), FileByName("cert.pem"), FileByName("KEY.PEM"),       FileByPath(u"out/new")};
    for (size_t i = 0; i < refused.size(); ++i) {
        for (int16_t code : {kReadFileCode, kWriteFileCode}) {
            std::vector<uint8_t> request = refused[i];
            if (code == kWriteFileCode) request.insert(request.end(), {'b', 'a', 'd'});
            const auto r = clerk.Request(code, request);
            ASSERT_TRUE(r);
            EXPECT_EQ(r->status, kFileRefusedStatus) << i << " " << code;
            EXPECT_TRUE(r->data.empty()) << i;
        }
    }
    EXPECT_EQ(program_test::FileBytes(outside + "/secret"), std::vector<uint8_t>({'s', 'e', 'c', 'r', 'e', 't'}));
    EXPECT_FALSE(std::filesystem::exists(outside + "/new"));
    EXPECT_EQ(program_test::FileBytes(Beside("cert.pem")).size(), 11u);
    // Written whole over the old file, read back; no temporary left.
    const std::vector<uint8_t> text(100000, 'z');
    ASSERT_EQ(clerk.Request(kWriteFileCode, FileByName("notes.txt", {'o', 'l', 'd'}))->status, 0);
    ASSERT_EQ(clerk.Request(kWriteFileCode, FileByPath(u".x/notes.txt", text))->status, 0);
    EXPECT_EQ(clerk.Request(kReadFileCode, FileByName("notes.txt"))->data, (std::vector<uint8_t>{'o', 'l', 'd'}));
    EXPECT_EQ(clerk.Request(kReadFileCode, FileByPath(u"x/notes.txt"))->data, text);
    for (const auto& e : std::filesystem::directory_iterator(Beside("x")))
        EXPECT_TRUE(e.path().filename() == "y" || e.path().filename() == "notes.txt") << e.path();
    // 133: -1 for a file there, 0 for one missing, and no file left.
    EXPECT_EQ(clerk.Request(kFileExistsCode, FileByName("notes.txt"))->status, -1);
    EXPECT_EQ(clerk.Request(kFileExistsCode, FileByName("missing.txt"))->status, 0);
    EXPECT_FALSE(std::filesystem::exists(Beside("missing.txt")));
    EXPECT_EQ(clerk.Request(kFileExistsCode, FileByName("../outside"))->status, kFileRefusedStatus);
    // A missing file is the file error, with no data.
    const auto missing = clerk.Request(kReadFileCode, FileByName("missing.txt"));
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, -43);
    EXPECT_TRUE(missing->data.empty());
}

TEST_F(Q7ServerDesignRequests, ThePluginsServerSideExchangesDataWithAClient) {
    LoggedInClient clerk(port, "Clerk", "clerk");
    ASSERT_TRUE(clerk.ok) << clerk.loginStatus;
    // A plug-in that is not loaded: no data, status 0.
    const auto none = clerk.Request(kPluginReadDataCode, PluginData(kDataPluginId + 1, 1, 2));
    ASSERT_TRUE(none);
    EXPECT_EQ(none->status, 0);
    EXPECT_TRUE(none->data.empty());
    // Cut short: -50, and the plug-in is not called.
    EXPECT_EQ(clerk.Request(kPluginWriteDataCode, RequestData().Word(kDataPluginId).Long(1))->status, -50);
    // 110 hands it the bytes after the first 8; 109 gets them back with
    // the values sent, after which the plug-in is told to release its block.
    ASSERT_EQ(clerk.Request(kPluginWriteDataCode, PluginData(kDataPluginId, 9, 9, {'a', 'b', 'c'}))->status, 0);
    for (int32_t released : {0, 1}) {
        const auto r = clerk.Request(kPluginReadDataCode, PluginData(kDataPluginId, 77, 5));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 0);
        ReplyData d(r->data);
        EXPECT_EQ(d.Long(), 77);
        EXPECT_EQ(d.Word(), 5);
        EXPECT_EQ(d.Long(), released);
        EXPECT_EQ(d.Bytes(3), (std::vector<uint8_t>{'a', 'b', 'c'}));
        EXPECT_TRUE(d.ok && d.AtEnd()) << program.Output();
    }
}

TEST_F(Q7ServerDesignRequests, ATablesDefinitionsChangeUnderRecordsStoredBefore) {
    using namespace served_clinic;
    LoggedInClient clerk(port, "Clerk", "clerk"), designer(port, "Designer", "sesame");
    ASSERT_TRUE(clerk.ok) << clerk.loginStatus;
    ASSERT_TRUE(designer.ok) << designer.loginStatus;
    ASSERT_EQ(clerk.Request(kNotificationsCode, RequestData().Long(kEnableNoticesValue))->status, 0);
    const std::vector<std::tuple<std::string, int32_t, int16_t>> patients = {{"Ann", 10, 3}, {"Bob", 20, -7}, {"Cid", 30, 12}};
    for (const auto& [name, number, visits] : patients) {
        const auto made = designer.Request(
            kNewRecordCode,
            FieldValues(kPatients).Alpha(kName, name).LongInteger(kNumber, number).Integer(kVisitCount, visits));
        ASSERT_TRUE(made);
        ASSERT_EQ(made->status, 0);
    }
    ReleasePatients(designer);
    const uint32_t file = StructureReference(designer);
    const int16_t id = DefinitionsId(designer, file, kPatients);
    const std::vector<uint8_t> stored = StoredResource(designer, file, "FIQ7", id);
    ASSERT_EQ(stored.size(), 30u + 66u * kPatientFields);
    // The new form: [Patients]Number indexed, the visit count a long
    // integer, and a twelfth field "Ward" (alpha 10) indexed.
    std::vector<uint8_t> block = stored;
    SetWord(block.data() + 6, uint16_t(kPatients));
    SetWord(FieldRecord(block, kNumber) + 48, uint16_t(Little16(FieldRecord(block, kNumber) + 48) | 0x8000));
    FieldRecord(block, kVisitCount)[32] = 9;
    std::vector<uint8_t> ward(66, 0);
    ward[0] = 4;
    std::memcpy(ward.data() + 1, "Ward", 4);
    SetWord(ward.data() + 34, 10);
    SetWord(ward.data() + 44, 0xFFFF);
    SetWord(ward.data() + 48, 0x8000);
    block.insert(block.end(), ward.begin(), ward.end());
    SetWord(block.data(), uint16_t(kPatientFields + 1));
    // Refused, nothing changed: a clerk; a block its count does not fit; a
    // field taken away; a sub-table field made something else; a table
    // that does not exist; the 'FIQ7' resource written with a field less.
    std::vector<uint8_t> cut = block;
    cut.resize(cut.size() - 1);
    std::vector<uint8_t> fewer = stored;
    SetWord(fewer.data() + 6, uint16_t(kPatients));
    SetWord(fewer.data(), uint16_t(kPatientFields - 1));
    fewer.resize(fewer.size() - 66);
    const int16_t wardsId = DefinitionsId(designer, file, kWards);
    std::vector<uint8_t> wards = StoredResource(designer, file, "FIQ7", wardsId);
    ASSERT_GE(wards.size(), 30u + 66u * 2u);
    SetWord(wards.data() + 6, uint16_t(kWards));
    FieldRecord(wards, kBeds)[32] = 9;
    std::vector<uint8_t> nowhere = block;
    SetWord(nowhere.data() + 6, 40);
    EXPECT_EQ(clerk.Request(kChangeTableCode, block)->status, kNoDesignRightsStatus);
    EXPECT_EQ(designer.Request(kChangeTableCode, cut)->status, -50);
    EXPECT_EQ(designer.Request(kChangeTableCode, RequestData().Zeros(29))->status, -50);
    EXPECT_NE(designer.Request(kChangeTableCode, fewer)->status, 0);
    EXPECT_NE(designer.Request(kChangeTableCode, wards)->status, 0);
    EXPECT_NE(designer.Request(kChangeTableCode, nowhere)->status, 0);
    EXPECT_NE(designer.Request(kWriteResourceCode, ResourceWrite(file, FourCC("FIQ7"), id, fewer))->status, 0);
    EXPECT_EQ(StoredResource(designer, file, "FIQ7", id), stored);
    EXPECT_TRUE(clerk.Request(kTableCountCode)->notices.empty());
    // The Designer's change: the clerk is told, the structure follows.
    ASSERT_EQ(designer.Request(kChangeTableCode, block)->status, 0);
    const auto told = clerk.Request(kTableCountCode);
    ASSERT_TRUE(told);
    ASSERT_EQ(told->notices.size(), 1u);
    ReplyData notice(told->notices[0].data);
    EXPECT_EQ(uint32_t(notice.Long()), FourCC("FIQ7"));
    EXPECT_EQ(notice.Word(), id);
    notice.Skip(4);
    EXPECT_EQ(notice.Byte(), 2);
    const auto definition = clerk.Request(kTableDefinitionCode, TableOnly(kPatients));
    ASSERT_TRUE(definition);
    EXPECT_EQ(DefinitionFieldCount(*definition), kPatientFields + 1);
    EXPECT_EQ(StoredResource(designer, file, "FIQ7", id).size(), block.size());
    // The indexes are built for the records there and the ones to come; the
    // clerk hears of the table's definitions as each build ends.
    std::vector<Notice> built = told->notices;
    built.insert(built.end(), definition->notices.begin(), definition->notices.end());
    EXPECT_TRUE(KeyFound(clerk, kNumber, "30", &built));
    EXPECT_TRUE(KeyFound(clerk, int16_t(kPatientFields + 1), "", &built));
    bool toldOfBuild = false;
    for (const Notice& n : built) {
        for (size_t at = 0; n.kind == 3 && at + 12 <= n.data.size(); at += 12) {
            const std::vector<uint8_t> bytes(n.data.begin() + long(at), n.data.begin() + long(at) + 12);
            ReplyData record(bytes);
            const uint32_t type = uint32_t(record.Long());
            const int16_t changed = record.Word();
            record.Skip(4);
            toldOfBuild = toldOfBuild || (type == FourCC("FIQ7") && changed == id && record.Byte() == 1);
        }
    }
    EXPECT_TRUE(toldOfBuild);
    // Records stored before are read through the new form; the new field empty.
    const std::vector<int16_t> fields = {kName, kNumber, kVisitCount, int16_t(kPatientFields + 1)};
    const auto bob = RecordFields(clerk, 1, fields);
    ASSERT_EQ(bob.size(), fields.size());
    EXPECT_EQ(AlphaValue(bob[0]), "Bob");
    EXPECT_EQ(bob[1], RequestData().Long(20).Get());
    EXPECT_EQ(bob[2], RequestData().Long(-7).Get());
    EXPECT_EQ(AlphaValue(bob[3]), "");
    const auto dee = designer.Request(
        kNewRecordCode, FieldValues(kPatients).Alpha(kName, "Dee").LongInteger(kNumber, 40).Alpha(kPatientFields + 1, "East"));
    ASSERT_TRUE(dee);
    ASSERT_EQ(dee->status, 0);
    ReleasePatients(designer);
    EXPECT_TRUE(KeyFound(clerk, int16_t(kPatientFields + 1), "East"));
    EXPECT_TRUE(KeyFound(clerk, kNumber, "40"));
    // Stopped and started: the definitions and every record are back.
    ASSERT_EQ(program.Stop(), std::optional<int>(0)) << program.Output();
    port = program.Start({"Q7_INI_DIR=" + program.Folder().Join("ini")});
    ASSERT_NE(port, 0) << program.Output();
    LoggedInClient again(port, "Clerk", "clerk");
    ASSERT_TRUE(again.ok) << again.loginStatus;
    EXPECT_EQ(DefinitionFieldCount(*again.Request(kTableDefinitionCode, TableOnly(kPatients))), kPatientFields + 1);
    const auto ann = RecordFields(again, 0, fields);
    ASSERT_EQ(ann.size(), fields.size());
    EXPECT_EQ(AlphaValue(ann[0]), "Ann");
    EXPECT_EQ(ann[2], RequestData().Long(3).Get());
    EXPECT_EQ(AlphaValue(RecordFields(again, 3, fields).at(3)), "East");
    EXPECT_TRUE(KeyFound(again, kNumber, "10"));
    EXPECT_TRUE(KeyFound(again, int16_t(kPatientFields + 1), "East"));
}

}  // namespace q7server_design
