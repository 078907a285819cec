// The command-argument accessors on locals and fields (through their
// hooks) and command 635's argument walk.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "language/compiled/ArgumentAccessors.h"
#include "language/values/LangValueOps.h"
#include "language/values/RuntimeErrors.h"
#include "language/values/RuntimeState.h"
#include "language/values/VQ7Variables.h"
#include "tests/support/LangValues.h"
#include "tests/support/ProcessHarness.h"

namespace {

using namespace compiled;

// A static behind a function, so that the captureless hook lambdas can reach the slots. The
// localSlot hook hands out pointers into this vector, so it must not be resized while a call is
// using one.
std::vector<lang::LangValue>& Locals() {
    static std::vector<lang::LangValue> locals;
    return locals;
}

uint8_t& FieldType() {
    static uint8_t type = 0;
    return type;
}

class AccessorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Three undefined slots, numbered 0 to 2. The localSlot hook answers null for any other
        // number, which is how a test asks for a slot the frame lacks.
        Locals().assign(3, lang::UndefinedValue());
        ArgumentHooks hooks;
        hooks.localSlot = [](int32_t n) -> lang::LangValue* {
            return n >= 0 && n < int32_t(Locals().size()) ? &Locals()[size_t(n)] : nullptr;
        };
        // Every field argument resolves, whatever it holds, to the type the test put in
        // FieldType().
        hooks.resolveField = [](CommandCall&, const lang::LangValue&, uint8_t* type) {
            *type = FieldType();
            return true;
        };
        hooks.readField = [](CommandCall&, lang::LangValue& v) {
            v.MakeUndefined();
            return true;
        };
        // Field writes are accepted and dropped, so a test on a field can observe the raised error
        // and the handle count, but no stored value.
        hooks.writeField = [](CommandCall&, const lang::LangValue&) { return true; };
        SetArgumentHooks(hooks);
    }
    void TearDown() override {
        for (lang::LangValue& v : Locals()) lang::ClearValue(v);
        SetArgumentHooks(ArgumentHooks{});
    }
    // A call whose argument 1 is local slot n.
    CommandCall LocalCall(int16_t slot) {
        // The slot number is stored at byte 2 of the argument. The returned call points at the
        // fixture's own fArgument and fList, so the next LocalCall also changes what an earlier
        // call refers to; only the latest one may be used.
        fArgument.MakeUndefined();
        fArgument.SetKind(kArgumentLocal);
        fArgument.SetI16(2, slot);
        fList[0] = &fArgument;
        CommandCall call;
        call.arguments = fList;
        call.argumentCount = 1;
        return call;
    }
    lang::LangValue fArgument;
    lang::LangValue* fList[1] = {};
};

TEST_F(AccessorTest, ATextFromAHandleIsCutTo32000) {
    CommandCall call = LocalCall(1);
    // 40000 exceeds both the limit of 32000 and what the signed 16-bit length field could hold,
    // 32767. The length field and the size of the handle must both show the cut.
    Handle h = mac::NewHandleClear(40000);
    SetArgumentTextFromHandle(call, 1, h);
    EXPECT_EQ(Locals()[1].Kind(), lang::kKindText);
    EXPECT_EQ(Locals()[1].I16(lang::kOffTextLength), 32000);
    EXPECT_EQ(mac::GetHandleSize(Locals()[1].HandleAt(lang::kOffTextHandle)), 32000);
    EXPECT_NE(Locals()[1].HandleAt(lang::kOffTextHandle), h);  // a copy
    // The slot holds its own copy, so the source still belongs to the test.
    mac::DisposeHandle(h);
}

TEST_F(AccessorTest, NumbersKeepALongLocalAndMakeOthersReal) {
    CommandCall call = LocalCall(0);
    lang::SetValueToLongint(Locals()[0], 1);
    SetArgumentNumber(call, 1, 7);
    EXPECT_EQ(Locals()[0].Kind(), lang::kKindLongint);
    EXPECT_EQ(Locals()[0].I32(2), 7);
    // This slot holds a text, so the number replaces it as the real 7.0, whereas the longint slot
    // above kept its kind and took 7.
    Locals()[2] = lang::test_values::Text("old");
    call = LocalCall(2);
    SetArgumentNumber(call, 1, 7);
    EXPECT_EQ(Locals()[2].Kind(), lang::kKindReal);
    EXPECT_EQ(Locals()[2].Real(2), 7.0);
    // A slot the frame does not have: nothing happens.
    call = LocalCall(9);
    SetArgumentNumber(call, 1, 7);
    EXPECT_EQ(GetArgumentType(call, 1), lang::kKindUndefined);
}

TEST_F(AccessorTest, APictureIntoATextFieldRaises64AndIsFreed) {
    // Set up by hand because LocalCall makes local arguments only. No field number is needed,
    // since the resolveField hook ignores the argument.
    fArgument.MakeUndefined();
    fArgument.SetKind(kArgumentField);
    fList[0] = &fArgument;
    CommandCall call;
    call.arguments = fList;
    call.argumentCount = 1;
    FieldType() = 2;  // a text field
    lang::SetRunningMethodRef(1);
    // Counted before the picture is allocated, so an equal count afterwards proves that the
    // refusing setter disposed of it.
    const int32_t handles = mac::LiveHandleCount();
    SetArgumentPicture(call, 1, mac::NewHandle(10));
    EXPECT_EQ(mac::LiveHandleCount(), handles);
    EXPECT_EQ(lang::PendingRuntimeError(), kErrWrongHandleType);
    // The pending error outlives the call and would otherwise be seen by later checks.
    lang::ClearPendingRuntimeError();
    // A picture local takes it over.
    call = LocalCall(0);
    Handle picture = mac::NewHandle(10);
    SetArgumentPicture(call, 1, picture);
    EXPECT_EQ(Locals()[0].Kind(), lang::kKindPicture);
    // The same handle, not a copy: the slot now owns the picture, so the test must not dispose of
    // it. The read below returns that handle too, still owned by the slot.
    EXPECT_EQ(Locals()[0].HandleAt(lang::kOffBlockHandle), picture);
    lang::LangValue read = lang::UndefinedValue();
    EXPECT_EQ(GetArgumentHandle(call, 1, 10, read), picture);
}

TEST_F(AccessorTest, CommandSixThreeFiveNeedsALiveProcessAndPairs) {
    // Process 0 and processes that do not exist: nothing happens.
    for (const int32_t process : {0, 5, -5}) {
        lang::LangValue number = lang::test_values::Longint(process);
        lang::LangValue target = lang::UndefinedValue(), source = lang::UndefinedValue();
        target.SetKind(kArgumentDesignator);
        source.SetKind(kArgumentDesignator);
        lang::LangValue* list[] = {&number, &target, &source};
        CommandCall call;
        call.arguments = list;
        call.argumentCount = 3;
        CopyVariablesToProcess(call);
        EXPECT_EQ(lang::PendingRuntimeError(), 0);
    }
}

// A designator argument naming a process variable.
lang::LangValue Designator(const char* name) {
    lang::LangValue v = lang::UndefinedValue();
    // Clearing comes before SetKind, which it would otherwise undo. The name goes in as a Pascal
    // string from byte 2 and must end before byte 34, so it may have at most 31 characters.
    std::memset(v.bytes, 0, sizeof v.bytes);
    v.SetKind(kArgumentDesignator);
    const auto p = lang::test_values::P(name);
    std::memcpy(v.bytes + 2, p.data(), size_t(p[0]) + 1);
    v.SetI32(34, -1);
    v.bytes[38] = lang::kScopeProcess;
    return v;
}

TEST_F(AccessorTest, CommandSixThreeFiveCopiesIntoAnotherProcessAndIgnoresAnOddLast) {
    lang::InstallProcessVariableHooks();
    ProcessHarness harness;
    using lang::test_values::P;
    // The flags order the two processes: the target sets ready, the sender copies and sets copied,
    // then the target reads and sets checked. The starting values of seen and oddWritten would
    // fail the final checks if they were never assigned.
    bool ready = false, copied = false, checked = false;
    int32_t seen = 0;
    bool oddWritten = true;
    const int16_t target = harness.Launch([&] {
        // x must exist as a longint beforehand, since the copy converts to the kind the target
        // variable already has.
        lang::LangValue zero = lang::test_values::Longint(0);
        lang::SetVariable(lang::kScopeProcess, P("x").data(), &zero, 0);
        ready = true;
        ProcessHarness::WaitUntil([&] { return copied; });
        lang::LangValue v = lang::UndefinedValue();
        lang::GetVariable(lang::kScopeProcess, P("x").data(), &v, 0);
        // -1 stands for a changed kind, so 42 confirms both the kind and the value.
        seen = v.Kind() == lang::kKindLongint ? v.I32(2) : -1;
        oddWritten = lang::GetVariable(lang::kScopeProcess, P("z").data(), &v, 0);
        checked = true;
    });
    ASSERT_GT(target, 0);
    harness.Launch([&] {
        ProcessHarness::WaitUntil([&] { return ready; });
        lang::LangValue y = lang::test_values::Real(42);
        lang::SetVariable(lang::kScopeProcess, P("y").data(), &y, 0);
        lang::LangValue z = lang::test_values::Longint(9);
        lang::SetVariable(lang::kScopeProcess, P("z").data(), &z, 0);
        lang::LangValue number = lang::test_values::Longint(-target);
        lang::LangValue to = Designator("x"), from = Designator("y"), odd = Designator("z");
        // After the number come pairs of target and source: x takes y, and z is left without a
        // partner. The target process must therefore not gain a z.
        lang::LangValue* list[] = {&number, &to, &from, &odd};
        CommandCall call;
        call.arguments = list;
        call.argumentCount = 4;
        CopyVariablesToProcess(call);
        copied = true;
    });
    // Asserted, because the results mean something only once the target has done its reading.
    ASSERT_TRUE(harness.RunUntil([&] { return checked; }, 1000));
    EXPECT_EQ(seen, 42);  // converted to the target's longint
    EXPECT_FALSE(oddWritten);
}

}  // namespace
