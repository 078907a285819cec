// Variables of another process (370, 371) between two real engine
// processes: values stored into the other's variables in their kinds, its
// variables copied into ours in our kinds, a negative process number, and
// the odd pair that raises 54 once the complete pairs are done.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "language/commands/DeclarationCommands.h"
#include "language/values/LangValueOps.h"
#include "language/values/RuntimeErrors.h"
#include "language/values/VQ7Variables.h"
#include "tests/language/commands/ValueCommandCall.h"
#include "tests/support/LangValues.h"
#include "tests/support/ProcessHarness.h"

namespace lang {
namespace process_variable_test {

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
    ASSERT_TRUE(WriteTableVariable(table, Name(name), &value, nullptr, nullptr));
}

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
    SetProcessVariablesOf(CurrentProcessRecord(), table);
    return table;
}

void RunCommand(int16_t number, std::initializer_list<LangValue> arguments) {
    ValueCall call(number, arguments, kKindLongint);
    call.Run(&ProcessVariableCommand);
}

TEST(ProcessVariableCommands, ValuesMoveBetweenTwoProcessesInTheReceiversKinds) {
    TheShared() = Shared{};
    ProcessHarness harness;
    TheShared().target = harness.Launch([] {
        TheShared().targetTable = GiveProcessTable();
        Write(TheShared().targetTable, "count", test_values::Longint(5));
        Write(TheShared().targetTable, "rate", test_values::Real(1.5));
        TheShared().ready = true;
        ProcessHarness::WaitUntil([] { return TheShared().done; });
        SetProcessVariablesOf(CurrentProcessRecord(), nullptr);
    });
    ASSERT_NE(TheShared().target, 0);
    harness.Launch([] {
        ProcessHarness::WaitUntil([] { return TheShared().ready; });
        TheShared().ownTable = GiveProcessTable();
        Write(TheShared().ownTable, "mine", test_values::Real(0));
        const int16_t target = TheShared().target;
        // 2.7 stored into the other's long integer keeps its kind; the
        // negative number names the same process.
        RunCommand(370, {test_values::Longint(-target), ProcessDesignator("count"), test_values::Real(2.7),
                         ProcessDesignator("rate"), test_values::Longint(4)});
        EXPECT_EQ(PendingRuntimeError(), 0);
        // The other's long integer copied into our real.
        RunCommand(371, {test_values::Longint(target), ProcessDesignator("count"), ProcessDesignator("mine")});
        EXPECT_EQ(PendingRuntimeError(), 0);
        // An odd pair: the first pair is done, then 54.
        RunCommand(370, {test_values::Longint(target), ProcessDesignator("rate"), test_values::Real(9),
                         ProcessDesignator("count")});
        TheShared().oddPairError = PendingRuntimeError();
        ClearPendingRuntimeError();
        // A process number no process has changes nothing.
        RunCommand(370, {test_values::Longint(999), ProcessDesignator("count"), test_values::Longint(77)});
        EXPECT_EQ(PendingRuntimeError(), 0);
        SetProcessVariablesOf(CurrentProcessRecord(), nullptr);
        TheShared().done = true;
    });
    ASSERT_TRUE(harness.RunUntil([] { return TheShared().done; }));
    harness.RunUntil([] { return false; }, 5);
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

}  // namespace process_variable_test
}  // namespace lang
