// The project methods of the opened structure as the started system reaches
// them: its method list ('TPQ7' 0) and their code ('CCQ7') on disk, a method
// calling another by name, and nothing of it left once another database
// without those methods is open.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "database/open/NewDatabase.h"
#include "database/open/SettingResources.h"
#include "database/opening/OpenDatabase.h"
#include "database/opening/StructureLoading.h"
#include "server/SystemStart.h"
#include "tests/support/MethodRunner.h"
#include "tests/support/TempFolder.h"

namespace project_methods_wiring_test {
namespace {

using namespace method_runner;

constexpr mac::ResType kMethodListType = mac::FourCharCode("TPQ7");

struct StoredMethod {
    const char* name;
    int16_t id;
    const char* text;
};

// The methods named in the open structure's list, then their code stored:
// the list first, so that the parser knows every name while it reads the
// code.
void StoreMethods(const std::string& structure, const std::vector<StoredMethod>& methods) {
    std::vector<uint8_t> list(methods.size() * kMethodEntrySize, 0);
    for (size_t i = 0; i < methods.size(); ++i) {
        uint8_t* entry = list.data() + i * kMethodEntrySize;
        const PName name(methods[i].name);
        std::memcpy(entry + kMethodOffName, name.bytes, size_t(name.bytes[0]) + 1);
        std::memcpy(entry + kMethodOffId, &methods[i].id, 2);
    }
    ASSERT_EQ(openfolders::WriteSetting(kMethodListType, 0, list), 0);
    opening::CloseOpenedDatabase();
    ASSERT_EQ(opening::OpenDatabase(structure), 0);
    ASSERT_EQ(opening::ProjectMethodCount(), int16_t(methods.size()));
    for (const StoredMethod& m : methods) {
        std::vector<CodeHandle> codes;
        for (const std::string& line : SplitLines(m.text)) codes.push_back(ParseLine(line));
        const std::vector<Handle> handles(codes.begin(), codes.end());
        const std::vector<uint8_t> bytes = design::MethodResourceFromLines(handles);
        for (CodeHandle c : codes) mac::DisposeHandle(c);
        ASSERT_EQ(openfolders::WriteSetting(design::kMethodResourceType, m.id, bytes), 0);
    }
}

// Runs the parsed line in a process of its own: the error it left and vR.
struct Outcome {
    int16_t error = 0;
    double result = 0;
};
Outcome RunLine(Processes& processes, CodeHandle line) {
    Outcome out;
    processes.Run([&] {
        const Handle lines = mac::NewHandle(4);
        const uint32_t id = uint32_t(line);
        std::memcpy(mac::HandleData(lines), &id, 4);
        const Handle parameters = NewParameterArray();
        CallMethod(lines, -1, 0, 0, 0, 0, 0, -1, parameters, 0);
        LangValue none;
        FinishParameterArray(parameters, 0, &none);
        ClearValue(none);
        mac::DisposeHandle(lines);
        out.error = PendingRuntimeError();
        LangValue v;
        GetVariable(lang::kScopeProcess, *PName("vR"), &v, 0);
        out.result = v.Kind() == kKindReal ? v.Real(kOffPayload) : -1;
        ClearValue(v);
    });
    return out;
}

TEST(ProjectMethodsWiring, AMethodOfTheOpenedStructureCallsAnotherByNameUntilItCloses) {
    ASSERT_TRUE(StartSystem());
    // The names are indexed whenever the opening loads them.
    EXPECT_EQ(opening::GetStructureLoadHooks().buildMethodIndexes, &lang::BuildMethodIndexes);
    {
        ProcessHarness harness;
        Processes processes(harness);
        TempFolder folder("projectmethods");
        const std::string clinic = folder.Join("Clinic.Q7B"), other = folder.Join("Other.Q7B");
        ASSERT_EQ(openfolders::CreateNewDatabase({}, true, folder.Join("Clinic"), 0), 0);
        // Twice comes first in the list and last by name: the name index
        // is not the list's order.
        StoreMethods(clinic, {{"Twice", 1001, "$0:=$1*2"}, {"AddOne", 1002, "$0:=Twice($1)+1"}});
        opening::CloseOpenedDatabase();
        ASSERT_EQ(opening::OpenDatabase(clinic), 0);
        const CodeHandle call = ParseLine("vR:=AddOne(20)");
        Outcome got = RunLine(processes, call);
        EXPECT_EQ(got.error, 0);
        EXPECT_EQ(got.result, 41);

        // Closed: no list is left to reach.
        opening::CloseOpenedDatabase();
        EXPECT_EQ(opening::ProjectMethodNames(), Handle(0));
        EXPECT_EQ(opening::ProjectMethodCount(), 0);
        // Another database: its one method has the id Twice had, its own code.
        ASSERT_EQ(openfolders::CreateNewDatabase({}, true, folder.Join("Other"), 0), 0);
        StoreMethods(other, {{"Other", 1001, "$0:=$1-1"}});
        got = RunLine(processes, call);
        EXPECT_EQ(got.error, 44);
        const CodeHandle otherCall = ParseLine("vR:=Other(20)");
        got = RunLine(processes, otherCall);
        EXPECT_EQ(got.error, 0);
        EXPECT_EQ(got.result, 19);
        mac::DisposeHandle(call);
        mac::DisposeHandle(otherCall);
        opening::CloseOpenedDatabase();
    }
    ResetSystem();
}

}  // namespace
}  // namespace project_methods_wiring_test
