// Variables holding numbers read and written in their records: declared
// kinds hold, a change of kind goes the by-name way, every write counts as a
// change, and many variables in turn are each found again.
#include "tests/language/interpreter/InterpreterFixture.h"

namespace interpreter_test {
namespace {

using VariableAccess = InterpreterTest;

void Declare(const char* name, uint8_t scope = kScopeProcess) {
    VQ7Variables* table = GetVariableTable(nullptr, scope);
    const Handle record = FindVariableRecord(table, *PName(name));
    ASSERT_NE(record, 0u) << name;
    SetVariableRecordFlags(record, uint16_t(VariableRecordFlags(record) | kVarDeclaredType));
}

uint32_t Changes(const char* name) {
    return VariableRecordChangeCount(FindVariableRecord(GetVariableTable(nullptr, kScopeProcess), *PName(name)));
}

TEST_F(VariableAccess, DeclaredKindsHoldAndOthersChangeKind) {
    fProcesses.Run([] {
        SetLong("count", 0);
        Declare("count");
        RunMethodText("count:=3.6\nafter:=count");
        EXPECT_EQ(Variable("count").Kind(), kKindLongint);
        EXPECT_EQ(Variable("count").I32(kOffPayload), 4);
        EXPECT_EQ(Variable("after").I32(kOffPayload), 4);
        // A text into a declared longint is refused; the variable keeps its value.
        RunMethodText("count:=\"x\"");
        EXPECT_NE(PendingRuntimeError(), 0);
        ClearPendingRuntimeError();
        EXPECT_EQ(Variable("count").I32(kOffPayload), 4);
        // Undeclared, the variable takes the new kind and back again.
        SetLong("free", 7);
        RunMethodText("free:=\"seven\"");
        EXPECT_EQ(Variable("free").Kind(), kKindText);
        RunMethodText("free:=2.5\nfree:=free*2");
        EXPECT_EQ(Real("free"), 5.0);
        // A loop over a declared longint keeps its kind.
        RunMethodText("For (count;1;3)\nEnd for");
        EXPECT_EQ(Variable("count").Kind(), kKindLongint);
        EXPECT_EQ(Variable("count").I32(kOffPayload), 4);
        EXPECT_EQ(PendingRuntimeError(), 0);
    });
}

TEST_F(VariableAccess, EveryWriteCountsAsAChange) {
    fProcesses.Run([] {
        SetReal("r", 1);
        const uint32_t before = Changes("r");
        RunMethodText("r:=1\nr:=2\nr:=r");
        EXPECT_EQ(Changes("r"), before + 3);
        EXPECT_EQ(Real("r"), 2.0);
    });
}

TEST_F(VariableAccess, ManyVariablesInTurnAreEachFoundAgain) {
    ASSERT_TRUE(StartInterprocessVariables());
    fProcesses.Run([] {
        std::string text = "sum:=0\n";
        for (int i = 1; i <= 20; ++i) text += "v" + std::to_string(i) + ":=" + std::to_string(i) + "\n";
        text += "For ($k;1;3)\n";
        for (int i = 1; i <= 20; ++i) text += "sum:=sum+v" + std::to_string(i) + "\n";
        text += "End for\n$local:=sum\n<>shared:=$local+1\ncopy:=<>shared";
        RunMethodText(text);
        EXPECT_EQ(Real("sum"), 630.0);
        EXPECT_EQ(Real("copy"), 631.0);
        EXPECT_EQ(Variable("shared", kScopeInterprocess).Real(kOffPayload), 631.0);
        EXPECT_EQ(PendingRuntimeError(), 0);
    });
    CloseInterprocessVariables(true);
}

TEST_F(VariableAccess, ATextOverATextFreesTheOldOneDeclaredOrNot) {
    fProcesses.Run([] {
        auto TextOf = [](const char* name) {
            uint8_t text[256];
            if (!GetValueString255(Variable(name), text)) return std::string("?");
            return std::string(reinterpret_cast<const char*>(text + 1), text[0]);
        };
        const std::string loop = "t:=\"abcdefghijklmnopqrst\"\nFor ($i;1;5)\ns:=t+\"x\"\n$s:=s\n$s:=$s+\"y\"\nEnd for";
        RunMethodText(loop);
        ASSERT_EQ(PendingRuntimeError(), 0);
        EXPECT_EQ(TextOf("s"), "abcdefghijklmnopqrstx");
        Declare("s");
        // Warmed up, the same runs leave no handle behind.
        const int32_t handles = mac::LiveHandleCount();
        for (int round = 0; round < 3; ++round) RunMethodText(loop);
        EXPECT_EQ(mac::LiveHandleCount(), handles);
        EXPECT_EQ(TextOf("s"), "abcdefghijklmnopqrstx");
        EXPECT_EQ(TextOf("t"), "abcdefghijklmnopqrst");
        EXPECT_EQ(PendingRuntimeError(), 0);
        // A number over the declared text is still refused.
        RunMethodText("s:=1");
        EXPECT_NE(PendingRuntimeError(), 0);
        ClearPendingRuntimeError();
        EXPECT_EQ(TextOf("s"), "abcdefghijklmnopqrstx");
    });
}

}  // namespace
}  // namespace interpreter_test
