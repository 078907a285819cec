// Variables of another process (370, 371) between two real engine
// processes: values stored into the other's variables in their kinds, its
// variables copied into ours in our kinds, a negative process number, and
// the odd pair that raises 54 once the complete pairs are done.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "language/commands/DeclarationCommands.h"
#include "language/commands/VariableArguments.h"
#include "language/values/ActionErrors.h"
#include "language/values/LangValueOps.h"
#include "language/values/RuntimeErrors.h"
#include "language/values/RuntimeState.h"
#include "language/values/VQ7Variables.h"
#include "tests/language/commands/ValueCommandCall.h"
#include "tests/support/LangValues.h"
#include "tests/support/ProcessHarness.h"

namespace lang {
namespace process_variable_test {

// Names a variable of process scope. What the designator means depends on the command and its
// place in the list: the variable may belong to the other process or to the calling one.
LangValue ProcessDesignator(const char* name) {
    LangValue d = UndefinedValue();
    std::memset(d.bytes, 0, sizeof d.bytes);
    d.SetKind(1);
    d.SetU8(kOffFlags, 1);
    d.SetU8(kOffPtrName, uint8_t(std::strlen(name)));
    std::memcpy(d.bytes + kOffPtrName + 1, name, std::strlen(name));
    d.SetI32(kOffPtrElement, -1);
    d.SetU8(kOffPtrScope, kScopeProcess);
    return d;
}

// The name is built in one static buffer, so the result holds until the next call and two names
// cannot be in use at once. With its length byte the buffer takes at most 31 characters.
const uint8_t* Name(const char* name) {
    static uint8_t buffer[32];
    buffer[0] = uint8_t(std::strlen(name));
    std::memcpy(buffer + 1, name, buffer[0]);
    return buffer;
}

LangValue Read(VQ7Variables* table, const char* name) {
    LangValue v = UndefinedValue();
    ReadTableVariable(table, Name(name), &v, nullptr, nullptr, nullptr);
    return v;
}

void Write(VQ7Variables* table, const char* name, const LangValue& value) {
    // A failed assertion leaves this helper and not the test that called it, so the test goes on
    // and its later checks fail as well.
    ASSERT_TRUE(WriteTableVariable(table, Name(name), &value, nullptr, nullptr));
}

// The meeting point of the two processes and the test body. The target sets ready once its
// variables exist; the other process waits for that, runs the commands and sets done; the target
// stays until done, so that its number keeps naming a live process.
struct Shared {
    int16_t target = 0;
    VQ7Variables* targetTable = nullptr;
    VQ7Variables* ownTable = nullptr;
    bool done = false;
    bool ready = false;
    int16_t oddPairError = 0;
};

Shared& TheShared() {
    static Shared s;
    return s;
}

// Each process gets a process table of its own, freed when the test ends.
VQ7Variables* GiveProcessTable() {
    VQ7Variables* table = VQ7Variables::Create();
    // The record is only lent the table: each process sets it back to null before it ends, and the
    // test body releases the table after reading it.
    SetProcessVariablesOf(CurrentProcessRecord(), table);
    return table;
}

void RunCommand(int16_t number, std::initializer_list<LangValue> arguments) {
    ValueCall call(number, arguments, kKindLongint);
    call.Run(&ProcessVariableCommand);
}

TEST(ProcessVariableCommands, ValuesMoveBetweenTwoProcessesInTheReceiversKinds) {
    // The state is static and would outlast a first run, so a repeated run would otherwise start
    // with done already true.
    TheShared() = Shared{};
    ProcessHarness harness;
    // The number is stored before the second process is launched, as that one reads it to address
    // the commands.
    TheShared().target = harness.Launch([] {
        TheShared().targetTable = GiveProcessTable();
        Write(TheShared().targetTable, "count", test_values::Longint(5));
        Write(TheShared().targetTable, "rate", test_values::Real(1.5));
        TheShared().ready = true;
        ProcessHarness::WaitUntil([] { return TheShared().done; });
        // Taking the table out of the record lets it outlive the process, so the test body can
        // still read its variables.
        SetProcessVariablesOf(CurrentProcessRecord(), nullptr);
    });
    ASSERT_NE(TheShared().target, 0);
    harness.Launch([] {
        ProcessHarness::WaitUntil([] { return TheShared().ready; });
        TheShared().ownTable = GiveProcessTable();
        // A real variable as the receiver shows that 371 converts: the long integer 2 has to
        // arrive as the real 2.0, with the kind unchanged.
        Write(TheShared().ownTable, "mine", test_values::Real(0));
        const int16_t target = TheShared().target;
        // 2.7 stored into the other's long integer keeps its kind; the
        // negative number names the same process.
        RunCommand(370, {test_values::Longint(-target), ProcessDesignator("count"), test_values::Real(2.7),
                         ProcessDesignator("rate"), test_values::Longint(4)});
        // Both pairs are done by now: count went from 5 to 2, as 2.7 is cut and not rounded, and
        // rate went from 1.5 to the real 4.
        EXPECT_EQ(PendingRuntimeError(), 0);
        // The other's long integer copied into our real.
        RunCommand(371, {test_values::Longint(target), ProcessDesignator("count"), ProcessDesignator("mine")});
        EXPECT_EQ(PendingRuntimeError(), 0);
        // An odd pair: the first pair is done, then 54.
        RunCommand(370, {test_values::Longint(target), ProcessDesignator("rate"), test_values::Real(9),
                         ProcessDesignator("count")});
        // The error is kept for the check in the test body and then cleared, because the command
        // that follows is expected to leave no error pending.
        TheShared().oddPairError = PendingRuntimeError();
        ClearPendingRuntimeError();
        // A process number no process has changes nothing.
        RunCommand(370, {test_values::Longint(999), ProcessDesignator("count"), test_values::Longint(77)});
        // An unknown process number raises nothing. That 77 was stored nowhere shows at the end,
        // where count is still 2.
        EXPECT_EQ(PendingRuntimeError(), 0);
        SetProcessVariablesOf(CurrentProcessRecord(), nullptr);
        // Set last, after the table has left the record, because this flag lets both the target
        // process and the test body go on.
        TheShared().done = true;
    });
    ASSERT_TRUE(harness.RunUntil([] { return TheShared().done; }));
    // The condition is never true, so this runs on until its limit. It gives the target the turns
    // it needs to notice done and to detach its table before the table is read and released.
    harness.RunUntil([] { return false; }, 5);
    // Stops here when the target never got as far as making its table, since the reads below would
    // be given a null pointer.
    ASSERT_NE(TheShared().targetTable, nullptr);
    LangValue count = Read(TheShared().targetTable, "count");
    EXPECT_EQ(count.Kind(), kKindLongint);
    EXPECT_EQ(count.I32(kOffPayload), 2);
    LangValue rate = Read(TheShared().targetTable, "rate");
    EXPECT_EQ(rate.Kind(), kKindReal);
    EXPECT_EQ(rate.Real(kOffPayload), 9.0);  // 4, then 9 by the odd call's complete pair
    LangValue mine = Read(TheShared().ownTable, "mine");
    EXPECT_EQ(mine.Kind(), kKindReal);
    EXPECT_EQ(mine.Real(kOffPayload), 2.0);
    EXPECT_EQ(TheShared().oddPairError, kErrWrongElementKind);
    TheShared().targetTable->Release();
    TheShared().ownTable->Release();
}

// ---- While compiled code is loaded ----

// Compiled variables as a test stands them in: numbers kept per context
// (0 holds the interprocess ones), each process's context, and the one the
// current process borrows.
struct CompiledWorld {
    // The key is the context number with the variable's name, so the same name can stand in
    // several contexts with different values.
    std::map<std::pair<uint32_t, std::string>, LangValue> variables;
    std::map<const taskuser*, uint32_t> contexts;
    // Zero means that nothing is borrowed, which is why no process may have 0 as its context.
    uint32_t borrowed = 0;
    // Counts the borrowings and leaves out the calls that give a context back.
    uint32_t borrowsSeen = 0;
};

CompiledWorld& World() {
    static CompiledWorld w;
    return w;
}

std::string NameOf(const uint8_t* pascal) { return std::string(reinterpret_cast<const char*>(pascal + 1), pascal[0]); }

// A record that was never entered gives 0, the same answer as for a process without a context.
uint32_t ContextOfRecord(const taskuser* record) {
    const auto it = World().contexts.find(record);
    return it == World().contexts.end() ? 0 : it->second;
}

// Process number 0 asks for the current process, and there a borrowed context goes before its own:
// while 0xA000 is borrowed, a process owning 0xC000 gets 0xA000. Any other number gives that
// process's own context, whatever is borrowed.
uint32_t CurrentContext(int16_t process) {
    if (process != 0) return ContextOfRecord(GetProcessRecordByNumber(process));
    return World().borrowed != 0 ? World().borrowed : ContextOfRecord(CurrentProcessRecord());
}

LangValue* CompiledVariable(uint32_t context, uint8_t scope, const uint8_t* name) {
    // Without this test a process variable asked for in context 0 would be looked up among the
    // interprocess ones, which are kept under 0, and a process without a context would seem to
    // share them by the wrong scope.
    if (scope != kScopeInterprocess && context == 0) return nullptr;
    // The interprocess scope looks under 0 whichever context was passed. The address returned
    // points into the map, where it stays valid while other entries come and go.
    const auto it = World().variables.find({scope == kScopeInterprocess ? 0u : context, NameOf(name)});
    return it == World().variables.end() ? nullptr : &it->second;
}

void InstallCompiledWorld() {
    // Starts from the hooks already installed, so that those not replaced below stay as they are.
    VariableHooks hooks = GetVariableHooks();
    // The hooks answer 1 when the variable was found and -1 when it was not. The -1 is the error
    // the test later expects in the action report. A plain assignment is enough to copy the
    // values, as they are all numbers.
    hooks.getCompiledVariable = [](CompiledContextAddress context, uint8_t scope, const uint8_t* name,
                                   LangValue* value) -> int32_t {
        const LangValue* v = CompiledVariable(context, scope, name);
        if (!v) return -1;
        *value = *v;
        return 1;
    };
    hooks.setCompiledVariableByName = [](CompiledContextAddress context, uint8_t scope, const uint8_t* name,
                                         const LangValue* value) -> int32_t {
        LangValue* v = CompiledVariable(context, scope, name);
        if (!v) return -1;
        *v = *value;
        return 1;
    };
    hooks.assignCompiledVariable = [](CompiledContextAddress context, uint8_t scope, const uint8_t* name,
                                      const LangValue* value, bool) -> int32_t {
        LangValue* v = CompiledVariable(context, scope, name);
        if (!v) return -1;
        *v = *value;
        return 1;
    };
    hooks.processContextPointer = CurrentContext;
    SetVariableHooks(hooks);
    // The first function tells which context is in force. The second takes the context to borrow,
    // where 0 gives the borrowed one back and is therefore not counted.
    SetCompiledContextSource({[](int16_t process) { return CurrentContext(process); },
                              [](uint32_t context) {
                                  World().borrowed = context;
                                  World().borrowsSeen += context != 0 ? 1 : 0;
                              }});
    // Switched on last, when the hooks and the context source are in place; RemoveCompiledWorld
    // switches it off first for the same reason.
    SetCompiledCodeLoaded(true);
}

void RemoveCompiledWorld() {
    SetCompiledCodeLoaded(false);
    SetCompiledContextSource({});
    VariableHooks hooks = GetVariableHooks();
    hooks.getCompiledVariable = nullptr;
    hooks.setCompiledVariableByName = nullptr;
    hooks.assignCompiledVariable = nullptr;
    hooks.processContextPointer = nullptr;
    SetVariableHooks(hooks);
    // This empties the variables too, so whatever a test still wants to check has to be copied out
    // beforehand.
    World() = CompiledWorld{};
}

// A designator as compiled code passes it: a longint with the flag set.
LangValue CompiledDesignator(const char* name, uint8_t scope) {
    LangValue d = ProcessDesignator(name);
    d.SetKind(kKindLongint);
    d.SetU8(kOffPtrScope, scope);
    return d;
}

// Stored apart from the world, which is reset while the commands' process is still running; the
// test body does its checks later, from this copy.
std::map<std::pair<uint32_t, std::string>, LangValue>& Kept() {
    static std::map<std::pair<uint32_t, std::string>, LangValue> kept;
    return kept;
}
uint32_t& KeptBorrowsCount() {
    static uint32_t n = 0;
    return n;
}
uint32_t KeptBorrows() { return KeptBorrowsCount(); }

// The hooks removed; what the variables hold is kept for the checks.
void RemoveCompiledWorldButKeepValues() {
    Kept() = World().variables;
    KeptBorrowsCount() = World().borrowsSeen;
    RemoveCompiledWorld();
}

// The two values only have to differ from each other and from 0, which means no context.
constexpr uint32_t kOwnContext = 0xC000, kTargetContext = 0xA000;

struct CompiledShared {
    int16_t withContext = 0, without = 0;
    bool done = false;
    test_values::ActionReport toContextless, fromContextless;
    // Starts at 1 so that the final check for 0 cannot pass unless the process really stored what
    // it found.
    uint32_t borrowedAfter = 1;
};

CompiledShared& TheCompiled() {
    static CompiledShared s;
    return s;
}

// 370 and 371 reach the other process's compiled variables through its
// context, borrowed for each pair and given back; a process without a
// context of its own shares only the interprocess variables, and naming
// any other is the error -1, reported as the command's action error.
TEST(ProcessVariableCommands, CompiledCodeReachesTheOtherProcessThroughItsContext) {
    TheCompiled() = CompiledShared{};
    ProcessHarness harness;
    // Keeps a process alive until the commands are done and then takes its record out of the map,
    // as the key is an address that means nothing once the process is gone. Erasing a record that
    // has no entry does nothing.
    auto wait = [] {
        ProcessHarness::WaitUntil([] { return TheCompiled().done; });
        World().contexts.erase(CurrentProcessRecord());
    };
    TheCompiled().withContext = harness.Launch([wait] {
        World().contexts[CurrentProcessRecord()] = kTargetContext;
        wait();
    });
    TheCompiled().without = harness.Launch(wait);
    ASSERT_NE(TheCompiled().withContext, 0);
    ASSERT_NE(TheCompiled().without, 0);
    // The name count stands in both contexts with different values, so a store that went to the
    // wrong one would show: the target's 5 has to become 2 while our own stays 1.
    World().variables[{kTargetContext, "count"}] = test_values::Longint(5);
    World().variables[{kOwnContext, "count"}] = test_values::Longint(1);
    World().variables[{kOwnContext, "mine"}] = test_values::Real(0);
    World().variables[{0, "shared"}] = test_values::Longint(0);
    harness.Launch([] {
        World().contexts[CurrentProcessRecord()] = kOwnContext;
        InstallCompiledWorld();
        // The reporter in place is saved and put back before the process ends, so the recording
        // one serves these commands alone.
        const ActionErrorReporter saved = SetActionErrorReporter(test_values::RecordActionError);
        const int16_t target = TheCompiled().withContext, contextless = TheCompiled().without;
        RunCommand(370,
                   {test_values::Longint(target), CompiledDesignator("count", kScopeProcess), test_values::Real(2.7)});
        // Reads the 2 that the command before stored and converts it for the real variable mine,
        // which becomes 2.0. The negative number addresses the same process as the positive one.
        RunCommand(371, {test_values::Longint(-target), CompiledDesignator("count", kScopeProcess),
                         CompiledDesignator("mine", kScopeProcess)});
        EXPECT_EQ(PendingRuntimeError(), 0);
        // Emptied before each of the next commands, so that a report copied afterwards belongs to
        // that command and not to an earlier one.
        test_values::gActionReport = {};
        RunCommand(370, {test_values::Longint(contextless), CompiledDesignator("count", kScopeProcess),
                         test_values::Longint(9)});
        TheCompiled().toContextless = test_values::gActionReport;
        test_values::gActionReport = {};
        RunCommand(371, {test_values::Longint(contextless), CompiledDesignator("count", kScopeProcess),
                         CompiledDesignator("mine", kScopeProcess)});
        TheCompiled().fromContextless = test_values::gActionReport;
        test_values::gActionReport = {};
        // The interprocess scope needs no context, so the same process that refused count accepts
        // this store, and shared becomes 4 without a report.
        RunCommand(370, {test_values::Longint(contextless), CompiledDesignator("shared", kScopeInterprocess),
                         test_values::Longint(4)});
        EXPECT_EQ(test_values::gActionReport.calls, 0);
        // Has to be read before the world is removed, because the removal sets the borrowed
        // context to 0 in any case.
        TheCompiled().borrowedAfter = World().borrowed;
        SetActionErrorReporter(saved);
        RemoveCompiledWorldButKeepValues();
        TheCompiled().done = true;
    });
    ASSERT_TRUE(harness.RunUntil([] { return TheCompiled().done; }));
    harness.RunUntil([] { return false; }, 5);
    EXPECT_EQ(Kept().at({kTargetContext, "count"}).Kind(), kKindLongint);
    EXPECT_EQ(Kept().at({kTargetContext, "count"}).I32(kOffPayload), 2) << "2.7 in the other's long integer";
    EXPECT_EQ(Kept().at({kOwnContext, "count"}).I32(kOffPayload), 1) << "our own variable of that name untouched";
    EXPECT_EQ(Kept().at({kOwnContext, "mine"}).Real(kOffPayload), 2.0);
    EXPECT_EQ(Kept().at({0, "shared"}).I32(kOffPayload), 4);
    // Storing with 370 is reported as action 29 and copying with 371 as action 30, both with the
    // -1 that the variable hooks answered.
    EXPECT_EQ(TheCompiled().toContextless.action, 29);
    EXPECT_EQ(TheCompiled().toContextless.error, -1);
    EXPECT_EQ(TheCompiled().fromContextless.action, 30);
    EXPECT_EQ(TheCompiled().fromContextless.error, -1);
    EXPECT_EQ(TheCompiled().borrowedAfter, 0u) << "the context is given back";
    EXPECT_EQ(KeptBorrows(), 2u) << "borrowed for the two pairs on the process with a context";
}

}  // namespace process_variable_test
}  // namespace lang
