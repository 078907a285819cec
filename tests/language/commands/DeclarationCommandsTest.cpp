// Tests of the variable and array commands on the variables of a process:
// type declarations and their conversions, array declarations in one and
// two dimensions, element searches, appending, clearing and the sorts of
// several arrays.
#include "language/commands/DeclarationCommands.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "language/commands/ArrayCommands.h"
#include "language/commands/VariableArguments.h"
#include "language/tokens/TokenizedCode.h"
#include "language/values/ArrayValueHelpers.h"
#include "language/values/ArrayValues.h"
#include "language/values/LangValueOps.h"
#include "language/values/RuntimeErrors.h"
#include "language/values/RuntimeState.h"
#include "language/values/VQ7Variables.h"
#include "language/values/ValueHelpers.h"
#include "platform/toolbox/Memory.h"
#include "tests/language/commands/ValueCommandCall.h"
#include "tests/support/ProcessVariables.h"

namespace lang {
namespace {

using namespace test_values;

// Builds by hand the token a command receives for a variable: kind 1 and flag 1, then the name
// with a length byte in front, so "a" is stored as 1 followed by the letter. An element of -1
// means the whole variable, while 1 or more picks an array element. The name is copied without a
// length check, so keep it short enough for the value's name field.
LangValue VariableDesignator(const char* name, int32_t element = -1, uint8_t scope = kScopeLocal) {
    LangValue d = UndefinedValue();
    std::memset(d.bytes, 0, sizeof d.bytes);
    d.SetKind(1);
    d.SetU8(kOffFlags, 1);
    d.SetU8(kOffPtrName, uint8_t(std::strlen(name)));
    std::memcpy(d.bytes + kOffPtrName + 1, name, std::strlen(name));
    d.SetI32(kOffPtrElement, element);
    d.SetU8(kOffPtrScope, scope);
    return d;
}

// Builds the token of a sort operator: the kind byte stays at the zero memset leaves, and the code
// goes into the payload. In the sort tests below, 4 sorts descending, 5 ascending, and 6 is
// refused.
LangValue OperatorArgument(uint16_t code) {
    LangValue d = UndefinedValue();
    std::memset(d.bytes, 0, sizeof d.bytes);
    d.SetU8(kOffFlags, 1);
    d.SetU16(kOffPayload, code);
    return d;
}

// Gives each test a fresh table of process variables, hung on the process record of the base
// fixture. Commands run through Run and leave their numeric result in fLong, while tests read and
// write variables with the Load and Store they inherit.
class DeclarationCommandsTest : public ProcessVariablesTest {
protected:
    // The base runs first because fRecord, which the new table is attached to, comes from it.
    void SetUp() override {
        ProcessVariablesTest::SetUp();
        fProcess = VQ7Variables::Create();
        SetProcessVariablesOf(fRecord.get(), fProcess);
    }
    void TearDown() override {
        // Frees what the five usual variables own, then stores an undefined value so that the
        // table keeps no handle to a freed block. A test that uses another name has to remove that
        // variable itself.
        for (const char* name : {"a", "b", "c", "s", "t"}) {
            LangValue v = Load(name);
            ClearValue(v);
            Store(name, UndefinedValue());
        }
        // The record lets go of the table before the table is released, so it never points at a
        // released one, and the base is torn down last because it owns the record.
        SetProcessVariablesOf(fRecord.get(), nullptr);
        fProcess->Release();
        ProcessVariablesTest::TearDown();
    }
    // Runs one command with a longint result slot and copies that slot to fLong, also for commands
    // that give no result. fLong therefore speaks for the latest Run alone and has to be read
    // before the next one.
    void Run(int16_t number, std::initializer_list<LangValue> arguments, void (*body)(CommandCall&)) {
        ValueCall call(number, arguments, kKindLongint);
        call.Run(body);
        fLong = call.Long();
    }
    // Appends the elements in order, so the first becomes element 1. The value is not cleared
    // after Store, since the variable now holds its block. A failing ASSERT here leaves this
    // helper but not the calling test.
    void StoreLongArray(const char* name, std::initializer_list<int32_t> elements) {
        LangValue v = UndefinedValue();
        ASSERT_TRUE(NewLongArrayValue(v));
        for (int32_t e : elements) ASSERT_TRUE(AppendNumberToArray(v, e));
        Store(name, v);
    }
    // Reads elements 1 to the count and skips element 0, which arrays also have. The elements are
    // longs and own no block, so they need no clearing.
    std::vector<int32_t> LongElements(const char* name) {
        const LangValue v = Load(name);
        std::vector<int32_t> out;
        for (int32_t i = 1; i <= v.I32(kOffArrayCount); ++i) {
            LangValue e = UndefinedValue();
            GetArrayElement(v, i, -1, true, e);
            out.push_back(GetValueAsLong(e));
        }
        return out;
    }
    VQ7Variables* fProcess = nullptr;
    int32_t fLong = 0;
};

TEST_F(DeclarationCommandsTest, ArrayBlocksHaveTheExactSizeOfTheirElements) {
    // A size of 0 still leaves element 0, so the block holds one 4-byte long.
    Run(221, {VariableDesignator("a"), Longint(0)}, DeclareArrayCommand);
    LangValue a = Load("a");
    EXPECT_EQ(a.Kind(), kKindLongintArray);
    EXPECT_EQ(mac::GetHandleSize(a.HandleAt(kOffArrayBlock)), 4);

    // An element takes the capacity plus a length byte, rounded up to an even size: 10 gives 11
    // and then 12, and 0 gives 1 and then 2. A capacity of 300 ends at 256, the same as 255.
    const struct {
        int32_t capacity;
        int16_t elementSize;
    } strings[] = {{300, 256}, {0, 2}, {10, 12}, {255, 256}};
    for (const auto& c : strings) {
        // The string form takes the capacity before the variable and the size after it. Every pass
        // redeclares the same variable, so from the second on an existing string array changes its
        // element size.
        Run(218, {Longint(c.capacity), VariableDesignator("s"), Longint(2)}, DeclareArrayCommand);
        const LangValue s = Load("s");
        ASSERT_EQ(s.Kind(), kKindStringArray) << c.capacity;
        int16_t size = 0;
        std::memcpy(&size, mac::HandleData(s.HandleAt(kOffArrayBlock)), 2);
        EXPECT_EQ(size, c.elementSize) << c.capacity;
        // The block starts with the 2-byte element size, followed by elements 0 to 2: for capacity
        // 10 that is 2 + 3 * 12 = 38 bytes.
        EXPECT_EQ(mac::GetHandleSize(s.HandleAt(kOffArrayBlock)), 2 + 3 * c.elementSize);
    }
}

TEST_F(DeclarationCommandsTest, TwoDimensionsMakeRowsZeroToSizeOfElementsZeroToSecondSize) {
    Run(221, {VariableDesignator("a"), Longint(3), Longint(4)}, DeclareArrayCommand);
    const LangValue a = Load("a");
    ASSERT_EQ(a.Kind(), kKindArray2D);
    EXPECT_EQ(a.I32(kOffArrayCount), 3);
    // The outer block holds a value head for each of rows 0 to 3, which makes four heads for a
    // size of 3.
    EXPECT_EQ(mac::GetHandleSize(a.HandleAt(kOffArrayBlock)), 4 * kValueHeadSize);
    for (int32_t r = 0; r <= 3; ++r) {
        LangValue row = UndefinedValue();
        // Row heads lie end to end, so row r starts at r * kValueHeadSize. The copy shares the
        // row's block with the array and must not be cleared here.
        std::memcpy(row.bytes, mac::HandleData(a.HandleAt(kOffArrayBlock)) + r * kValueHeadSize, kValueHeadSize);
        EXPECT_EQ(row.Kind(), kKindLongintArray);
        EXPECT_EQ(row.I32(kOffArrayCount), 4);
        // Each row counts 4 elements but stores 5 with element 0, so its block is 5 * 4 = 20
        // bytes.
        EXPECT_EQ(mac::GetHandleSize(row.HandleAt(kOffArrayBlock)), 5 * 4);
    }
    // Redeclared smaller, the removed rows' blocks go with them (the
    // fixture counts every block).
    Run(221, {VariableDesignator("a"), Longint(1), Longint(2)}, DeclareArrayCommand);
    EXPECT_EQ(Load("a").I32(kOffArrayCount), 1);
}

TEST_F(DeclarationCommandsTest, RedeclaringKeepsOrReplacesElements) {
    Run(222, {VariableDesignator("t"), Longint(10)}, DeclareArrayCommand);
    LangValue t = Load("t");
    for (int32_t i = 1; i <= 10; ++i) SetTextArrayElement(t, i, P("x" + std::to_string(i)).data());
    Store("t", t);
    Run(222, {VariableDesignator("t"), Longint(5)}, DeclareArrayCommand);  // frees 6..10
    EXPECT_EQ(Load("t").I32(kOffArrayCount), 5);

    StoreLongArray("a", {7, 8});
    Run(221, {VariableDesignator("a"), Longint(4)}, DeclareArrayCommand);
    // Growing from 2 to 4 keeps 7 and 8 in place and fills the new elements with 0.
    EXPECT_EQ(LongElements("a"), (std::vector<int32_t>{7, 8, 0, 0}));
    // Outside compiled code the same variable may take another element type: the longint array
    // becomes a real array.
    Run(219, {VariableDesignator("a"), Longint(1)}, DeclareArrayCommand);
    EXPECT_EQ(Load("a").Kind(), kKindRealArray);

    // Compiled code never changes an array's type.
    LangValue a = Load("a");
    // The flag is global, so it is put back before the results are checked. DeclareArray works
    // directly on the loaded value, and as it refuses, that value needs no storing back.
    SetCompiledCodeLoaded(true);
    EXPECT_FALSE(DeclareArray(kKindLongintArray, 1, 0, a));
    SetCompiledCodeLoaded(false);
    EXPECT_EQ(PendingRuntimeError(), kErrCompiledArrayChange);
    EXPECT_EQ(a.Kind(), kKindRealArray);
}

TEST_F(DeclarationCommandsTest, TypeDeclarationsConvert) {
    Store("s", StringValue(20, "abcdefghijklmnopqrst"));
    // As with string arrays, the capacity comes before the variable. Going from 20 to 10 cuts the
    // text after its tenth character.
    Run(293, {Longint(10), VariableDesignator("s")}, DeclareTypeCommand);
    const LangValue s = Load("s");
    EXPECT_EQ(s.Kind(), kKindString);
    EXPECT_EQ(s.U16(kOffStringCapacity), 10);
    EXPECT_EQ(TextOf(s), "abcdefghij");
    bool declared = false;
    // Whether a variable was declared is kept with the variable, not in its value, so it is read
    // from the table. The outputs the test does not want are passed as null.
    ReadTableVariable(fLocals, Name("s"), nullptr, &declared, nullptr, nullptr);
    EXPECT_TRUE(declared);

    Store("a", Real(-2.75));
    Run(282, {VariableDesignator("a")}, DeclareTypeCommand);
    EXPECT_EQ(Load("a").Kind(), kKindLongint);
    // The fraction is dropped toward zero: -2.75 becomes -2, where rounding or flooring would give
    // -3.
    EXPECT_EQ(Load("a").I32(kOffPayload), -2);
    Run(285, {VariableDesignator("a")}, DeclareTypeCommand);
    // Going back to real does not recover the fraction, because the longint in between kept just
    // -2.
    EXPECT_EQ(Load("a").Real(kOffPayload), -2.0);

    Store("t", StringValue(5, "hey"));
    Run(284, {VariableDesignator("t")}, DeclareTypeCommand);
    EXPECT_EQ(Load("t").Kind(), kKindText);
    EXPECT_EQ(TextOf(Load("t")), "hey");
    Run(307, {VariableDesignator("t")}, DeclareTypeCommand);  // the text's block is freed
    EXPECT_EQ(Load("t").Kind(), kKindDate);
}

// A variable that holds nothing declared a date, a longint, a pointer, a
// picture or a BLOB holds the empty value of that kind: the null date, 0, no
// pointer, no block; and so does an integer made of nothing.
TEST_F(DeclarationCommandsTest, DeclaringAVariableThatHoldsNothingGivesTheEmptyValue) {
    const struct {
        int16_t command;
        uint8_t kind;
    } cases[] = {{307, kKindDate}, {283, kKindLongint}, {285, kKindReal},    {305, kKindBoolean},
                 {306, kKindTime}, {301, kKindPointer}, {286, kKindPicture}, {604, kKindBlob}};
    for (const auto& c : cases) {
        Store("a", UndefinedValue());
        Run(c.command, {VariableDesignator("a")}, DeclareTypeCommand);
        const LangValue a = Load("a");
        EXPECT_EQ(a.Kind(), c.kind) << c.command;
        // All eight payload bytes are checked one by one, so bytes left over behind a short value
        // such as a boolean would show. A real of 0.0 has all its bytes zero as well.
        for (int32_t off = kOffPayload; off < kOffPayload + 8; ++off) EXPECT_EQ(a.U8(off), 0) << c.command << " " << off;
    }
    LangValue integer = UndefinedValue();
    // None of the commands in the table above makes an integer, so this kind is checked through
    // the conversion itself.
    ConvertToDeclaredKind(integer, kKindInteger, 0);
    EXPECT_EQ(integer.Kind(), kKindInteger);
    EXPECT_EQ(integer.I16(kOffPayload), 0);
}

TEST_F(DeclarationCommandsTest, TypeOfVariablesAndElements) {
    StoreLongArray("a", {1});
    Run(295, {VariableDesignator("a")}, TypeOfCommand);
    EXPECT_EQ(fLong, kKindLongintArray);
    // With an element number the command answers for the element, giving longint where the whole
    // variable gave longint array.
    Run(295, {VariableDesignator("a", 1)}, TypeOfCommand);
    EXPECT_EQ(fLong, kKindLongint);
    // A name that was never stored answers with the undefined kind.
    Run(295, {VariableDesignator("nothing")}, TypeOfCommand);
    EXPECT_EQ(fLong, kKindUndefined);
    Run(274, {VariableDesignator("a")}, ArraySizeCommand);
    // The size leaves out element 0, so an array with one appended element answers 1.
    EXPECT_EQ(fLong, 1);
    Store("b", Longint(4));
    Run(274, {VariableDesignator("b")}, ArraySizeCommand);
    EXPECT_EQ(PendingRuntimeError(), kErrNotAnArray);
}

TEST_F(DeclarationCommandsTest, SearchesCountAndStartWhereAsked) {
    StoreLongArray("a", {5, 3, 5, 1});
    const struct {
        int16_t command;
        int32_t start;
        int32_t expected;
    } cases[] = {{230, 1, 1}, {230, 2, 3}, {230, -1, -1}, {907, 1, 2}, {907, 4, 0}, {907, -1, 0}};
    for (const auto& c : cases) {
        Run(c.command, {VariableDesignator("a"), Longint(5), Longint(c.start)}, FindInArrayCommand);
        EXPECT_EQ(fLong, c.expected) << c.command << " from " << c.start;
    }
    // The text "5" is not converted to match a long array; the search stops with an error.
    Run(230, {VariableDesignator("a"), Text("5")}, FindInArrayCommand);
    EXPECT_EQ(PendingRuntimeError(), kErrWrongElementKind);
}

TEST_F(DeclarationCommandsTest, AppendingMakesOrGrowsTheArray) {
    // The variable holds nothing yet, so the first append makes an array of the appended value's
    // kind, here text, and the second one grows it.
    Run(911, {VariableDesignator("t"), Text("one")}, AppendToArrayCommand);
    Run(911, {VariableDesignator("t"), Text("two")}, AppendToArrayCommand);
    const LangValue t = Load("t");
    ASSERT_EQ(t.Kind(), kKindTextArray);
    EXPECT_EQ(t.I32(kOffArrayCount), 2);
    Run(911, {VariableDesignator("t"), Longint(2)}, AppendToArrayCommand);
    EXPECT_EQ(PendingRuntimeError(), kErrWrongElementKind);
    // The refused append must leave the array as it was, with no empty third element.
    EXPECT_EQ(Load("t").I32(kOffArrayCount), 2);
}

TEST_F(DeclarationCommandsTest, ClearingAVariableOrAProcessVariableByName) {
    Store("t", Text("gone"));
    Run(89, {VariableDesignator("t")}, ClearVariableCommand);
    // A designator empties the variable, which then reads as undefined.
    EXPECT_EQ(Load("t").Kind(), kKindUndefined);

    LangValue v = Longint(3);
    ASSERT_TRUE(WriteTableVariable(fProcess, Name("p"), &v, nullptr, nullptr));
    // A text argument names a process variable. That one is removed from the table altogether, so
    // reading it afterwards reports failure rather than an undefined value.
    Run(89, {Text("p")}, ClearVariableCommand);
    EXPECT_FALSE(ReadTableVariable(fProcess, Name("p"), nullptr, nullptr, nullptr, nullptr));
}

// A whole variable that exists is cleared on its record: it must leave, byte
// for byte, what reading it through its reference, clearing that and writing
// it back leave (change count, flags, the process's declared note and
// pending reference), and free what the value owned.
TEST_F(DeclarationCommandsTest, ClearingAWholeVariableLeavesWhatItsReadClearAndWriteLeave) {
    // The third scope of the loop has no table to test until the interprocess variables are
    // started.
    ASSERT_TRUE(StartInterprocessVariables());
    // A maker rather than a ready value, since it is called once for each of the twins "a" and "b"
    // and each must own its own block.
    struct Case {
        const char* kind;
        LangValue (*make)();
    };
    // The cases mix values that own a block, such as text and the array, with plain ones, and add
    // an undefined value that still notes an array kind.
    const Case cases[] = {
        {"undefined", [] { return UndefinedValue(); }},
        {"undefined of a declared array kind",
         [] {
             LangValue v = UndefinedValue();
             v.SetU8(kOffUndefinedArrayKind, kKindLongintArray);
             return v;
         }},
        {"longint", [] { return Longint(7); }},
        {"real", [] { return Real(2.5); }},
        {"text", [] { return Text("gone"); }},
        {"string",
         [] {
             LangValue v = UndefinedValue();
             SetValueToString(v, 20, P("abc").data());
             return v;
         }},
        {"array",
         [] {
             LangValue v = UndefinedValue();
             NewLongArrayValue(v);
             AppendNumberToArray(v, 4);
             return v;
         }},
    };
    // Three scopes, seven values and both declared states make 42 rounds. In each, "a" is cleared
    // by the command and its twin "b" by reading, clearing and writing, and then the two outcomes
    // are compared.
    for (const uint8_t scope : {uint8_t(kScopeLocal), uint8_t(kScopeProcess), uint8_t(kScopeInterprocess)}) {
        VQ7Variables* table = GetVariableTable(nullptr, scope);
        ASSERT_NE(table, nullptr);
        for (const Case& c : cases) {
            for (const bool declared : {false, true}) {
                SCOPED_TRACE(std::string(c.kind) + " scope " + std::to_string(scope) + (declared ? " declared" : ""));
                for (const char* name : {"a", "b"}) {
                    LangValue v = c.make();
                    ASSERT_TRUE(WriteTableVariable(table, Name(name), &v, nullptr, nullptr));
                    if (!declared) continue;
                    // The declared flag is set straight on the record, which leaves the change
                    // count at the one write made so far.
                    const Handle record = FindVariableRecord(table, Name(name));
                    SetVariableRecordFlags(record, VariableRecordFlags(record) | kVarDeclaredType);
                }
                const PendingReference elsewhere{kScopeInterprocess, 5, 6};
                // Both pieces of process state start from values unlike the expected ones: the
                // note is the opposite of the variable's flag, and the reference points at an
                // unrelated element 5, 6. A path that failed to update them would then differ from
                // one that did.
                SetLastReadDeclared(fRecord.get(), !declared);
                SetPendingReference(elsewhere);
                Run(89, {VariableDesignator("a", -1, scope)}, ClearVariableCommand);
                // Saved now, because the second path is about to overwrite the same process state.
                const bool commandDeclared = LastReadDeclared(fRecord.get());
                const PendingReference commandPending = GetPendingReference();

                // Both paths must start from the same state, or the comparison would say nothing.
                SetLastReadDeclared(fRecord.get(), !declared);
                SetPendingReference(elsewhere);
                {
                    // The long way round, on the twin. The inner block ends the argument's life
                    // before anything is compared, so whatever its destruction does is part of the
                    // outcome.
                    VariableArgument v(VariableDesignator("b", -1, scope));
                    ClearValue(v.Value());
                    v.Write();
                }
                EXPECT_EQ(commandDeclared, LastReadDeclared(fRecord.get()));
                EXPECT_EQ(commandPending.scope, GetPendingReference().scope);
                EXPECT_EQ(commandPending.index, GetPendingReference().index);
                EXPECT_EQ(commandPending.secondIndex, GetPendingReference().secondIndex);
                const Handle cleared = FindVariableRecord(table, Name("a"));
                const Handle expected = FindVariableRecord(table, Name("b"));
                // The sizes must match first, since the comparison below takes its length from one
                // record and reads both.
                ASSERT_EQ(mac::GetHandleSize(cleared), mac::GetHandleSize(expected));
                // Compares from the flags to the end of the record. What lies before that offset
                // is left out, as the two records belong to variables of different names.
                EXPECT_EQ(0, std::memcmp(mac::HandleData(cleared) + kOffVarFlags, mac::HandleData(expected) + kOffVarFlags,
                                         size_t(mac::GetHandleSize(cleared) - kOffVarFlags)));
                // One change for the first write and one for the clearing, so the command must
                // count exactly once.
                EXPECT_EQ(VariableRecordChangeCount(cleared), 2u);
                // Both go, so that the next round creates new records and its change count starts
                // over.
                DeleteVariable(table, Name("a"));
                DeleteVariable(table, Name("b"));
            }
        }
    }
    CloseInterprocessVariables(true);
}

// The variable Clear variable names is taken from where its caller last
// found it only while the table the name is looked up in keeps that place,
// and only for the argument the place was kept for; otherwise it is looked
// up, and the place keeps what was found.
TEST_F(DeclarationCommandsTest, ClearingAVariableTakesItsKeptPlaceOnlyWhileItHolds) {
    VQ7Variables* locals = GetVariableTable(nullptr, kScopeLocal);
    VQ7Variables* process = GetVariableTable(nullptr, kScopeProcess);
    const auto record = [](VQ7Variables* table, const char* name) { return FindVariableRecord(table, Name(name)); };
    struct Case {
        const char* what;
        // The place as the caller left it; false when it is kept for another argument.
        bool (*aim)(VariablePlace& place, VQ7Variables* locals, VQ7Variables* process);
    };
    // In the last three cases the place leads to a variable other than the local "a", so a command
    // that used it wrongly would clear one of the variables checked afterwards.
    const Case cases[] = {
        {"nothing kept", [](VariablePlace&, VQ7Variables*, VQ7Variables*) { return true; }},
        {"kept where it is",
         [](VariablePlace& place, VQ7Variables* locals, VQ7Variables*) {
             // A place is a record together with the generation its table had when the record was
             // found; it holds as long as that table still has this generation.
             place = {locals->Generation(), FindVariableRecord(locals, Name("a"))};
             return true;
         }},
        {"kept in another scope's table",
         [](VariablePlace& place, VQ7Variables*, VQ7Variables* process) {
             // The name is the same but the table is not: using this place would clear the process
             // variable "a", which must still be 9.
             place = {process->Generation(), FindVariableRecord(process, Name("a"))};
             return true;
         }},
        {"kept before a variable was added",
         [](VariablePlace& place, VQ7Variables* locals, VQ7Variables*) {
             // The generation is taken before "c" is added, and adding a variable moves the table
             // on. The place is thus out of date, and its record is that of "b", so using it would
             // wipe the 8.
             place = {locals->Generation(), FindVariableRecord(locals, Name("b"))};
             const LangValue c = Longint(3);
             EXPECT_TRUE(WriteTableVariable(locals, Name("c"), &c, nullptr, nullptr));
             return true;
         }},
        {"kept for another argument",
         [](VariablePlace& place, VQ7Variables* locals, VQ7Variables*) {
             // The place itself is up to date but leads to "b"; what rules it out is that it
             // belongs to another argument.
             place = {locals->Generation(), FindVariableRecord(locals, Name("b"))};
             return false;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each variable gets its own number, so the checks below can tell which one was touched.
        // They are written before the place is aimed, because the cases look up their records and
        // generations.
        for (const auto& [table, name, n] : {std::tuple{locals, "a", 7}, {locals, "b", 8}, {process, "a", 9}}) {
            const LangValue v = Longint(n);
            ASSERT_TRUE(WriteTableVariable(table, Name(name), &v, nullptr, nullptr));
        }
        VariablePlace place;
        const bool forThisArgument = c.aim(place, locals, process);
        // The call is built here rather than through Run, because the places have to be put on its
        // block before the command starts.
        ValueCall call(89, {VariableDesignator("a", -1, kScopeLocal)});
        const LangValue other = UndefinedValue();
        // An entry ties a place to an argument by the argument's address. The address of the
        // unrelated value matches no argument of this call.
        const OutputPlace kept{forThisArgument ? &call.Argument(1) : &other, &place};
        call.Block().outputPlaces = &kept;
        call.Block().outputPlaceCount = 1;
        call.Run(ClearVariableCommand);
        LangValue value = UndefinedValue();
        ASSERT_TRUE(ReadTableVariable(locals, Name("a"), &value, nullptr, nullptr, nullptr));
        EXPECT_EQ(value.Kind(), kKindUndefined);
        for (const auto& [table, name, n] : {std::tuple{locals, "b", 8}, {process, "a", 9}}) {
            ASSERT_TRUE(ReadTableVariable(table, Name(name), &value, nullptr, nullptr, nullptr));
            EXPECT_EQ(value.Kind(), kKindLongint) << name;
            EXPECT_EQ(value.I32(kOffPayload), n) << name;
        }
        // Whether the place was empty, valid or out of date, it must afterwards lead to the local
        // "a" under the table's present generation. When it was kept for another argument, its
        // content is not checked.
        if (forThisArgument) {
            EXPECT_EQ(place.record, record(locals, "a"));
            EXPECT_EQ(place.generation, locals->Generation());
        }
        // Just one case adds "c"; in the others this deletes a name that is not there.
        for (const char* name : {"a", "b", "c"}) DeleteVariable(locals, Name(name));
        DeleteVariable(process, Name("a"));
    }
}

TEST_F(DeclarationCommandsTest, CopyingAnArrayCopiesEveryElement) {
    StoreLongArray("a", {4, 5});
    Run(226, {VariableDesignator("a"), VariableDesignator("b")}, CopyArrayCommand);
    EXPECT_EQ(LongElements("b"), (std::vector<int32_t>{4, 5}));
    // The copy must have a block of its own. With a shared one, changing either array would change
    // both, and TearDown would free the same block twice.
    EXPECT_NE(Load("a").HandleAt(kOffArrayBlock), Load("b").HandleAt(kOffArrayBlock));
}

TEST_F(DeclarationCommandsTest, SortingArraysTogether) {
    StoreLongArray("a", {3, 1, 2});
    StoreLongArray("b", {30, 10, 20});
    // The first array gives the order and the second follows it: sorting 3, 1, 2 downward gives 3,
    // 2, 1 and carries 30, 10, 20 along to 30, 20, 10.
    Run(229, {VariableDesignator("a"), VariableDesignator("b"), OperatorArgument(4)}, SortArrayCommand);
    EXPECT_EQ(LongElements("a"), (std::vector<int32_t>{3, 2, 1}));
    EXPECT_EQ(LongElements("b"), (std::vector<int32_t>{30, 20, 10}));

    // Here an operator follows the array it applies to. The second array has none, so it does not
    // take part in the ordering and just moves with the first, now upward.
    Run(718, {VariableDesignator("a"), OperatorArgument(5), VariableDesignator("b")}, SortArraysCommand);
    EXPECT_EQ(LongElements("a"), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(LongElements("b"), (std::vector<int32_t>{10, 20, 30}));
}

TEST_F(DeclarationCommandsTest, SortOfSeveralArraysRefusesWhatItCannotSort) {
    StoreLongArray("a", {1, 2, 3, 4, 5});
    StoreLongArray("b", {1, 2, 3, 4, 5, 6});
    Store("c", Longint(1));
    // Each row has one reason to be refused: 5 elements against 6, a longint in place of an array,
    // an unknown operator, no operator at all, and no arguments.
    const struct {
        std::vector<LangValue> arguments;
        int16_t error;
    } cases[] = {
        {{VariableDesignator("a"), OperatorArgument(5), VariableDesignator("b")}, kErrSortCounts},
        {{VariableDesignator("a"), OperatorArgument(5), VariableDesignator("c")}, kErrSortNotArray},
        {{VariableDesignator("a"), OperatorArgument(6)}, kErrSortOperator},
        {{VariableDesignator("a")}, kErrSortOperator},
        {{}, kErrNotAnArray},
    };
    for (const auto& c : cases) {
        // The error of the row before would otherwise still be pending and could pass for this
        // one's.
        ClearPendingRuntimeError();
        // The command takes pointers to values it may change, so it gets copies and the table of
        // cases stays constant.
        std::vector<LangValue> arguments = c.arguments;
        std::vector<LangValue*> pointers;
        for (LangValue& a : arguments) pointers.push_back(&a);
        LangValue result = Slot(kKindLongint);
        // The call is put together by hand because the number of arguments varies by row, down to
        // none.
        CommandCall call;
        call.commandNumber = 718;
        call.result = &result;
        call.arguments = pointers.data();
        call.argumentCount = int16_t(pointers.size());
        SortArraysCommand(call);
        EXPECT_EQ(PendingRuntimeError(), c.error);
    }
    // None of the refused sorts may have moved an element.
    EXPECT_EQ(LongElements("a"), (std::vector<int32_t>{1, 2, 3, 4, 5}));
}

namespace compiled_parameters {

// The running method's parameters as the two sources give them: the
// interpreter's frame holds $1 a text, the compiled method's call $1 a real
// 2.75 and $2 a long 7 ($0 the result in both).
std::vector<LangValue>& InterpretedSlots() {
    static std::vector<LangValue> slots;
    return slots;
}
std::vector<LangValue>& CompiledSlots() {
    static std::vector<LangValue> slots;
    return slots;
}
// Slot 0 is the result and does not count as a parameter, so three slots mean two parameters. The
// vector must hold at least that slot, as an empty one would give -1.
int16_t Count(std::vector<LangValue>& slots) { return int16_t(slots.size()) - 1; }
// Gives null for a number outside the slots, which is how a parameter that was not received shows:
// with three slots, 3 has none.
LangValue* Slot(std::vector<LangValue>& slots, int32_t n) {
    return n >= 0 && n < int32_t(slots.size()) ? &slots[size_t(n)] : nullptr;
}

// Builds the token for $n, with the number in both the payload and the element field. A negative
// number stands for a range: -1 means every parameter from $1 on.
LangValue ParameterDesignator(int16_t n) {
    LangValue d = UndefinedValue();
    d.SetKind(tkParameter);
    d.SetU8(kOffFlags, 1);
    d.SetI16(kOffPayload, n);
    d.SetI32(kOffPtrElement, n);
    return d;
}

// Compiled code loaded for the span of a test, the sources installed.
class CompiledParameters {
public:
    // The slots are filled before the source is installed, so nothing can ask for parameters that
    // are not there yet. The source takes the count and slot functions of the interpreter first
    // and those of the compiled method second.
    CompiledParameters() {
        InterpretedSlots() = {UndefinedValue(), Text("interpreted")};
        CompiledSlots() = {UndefinedValue(), Real(2.75), Longint(7)};
        SetMethodParameterSource(
            {[] { return Count(InterpretedSlots()); }, [](int32_t n) { return Slot(InterpretedSlots(), n); },
             [] { return Count(CompiledSlots()); }, [](int32_t n) { return Slot(CompiledSlots(), n); }});
        SetCompiledCodeLoaded(true);
    }
    // The flag and the source are reset before the values are cleared, so no lookup can reach a
    // cleared slot. The vectors are static and outlive the test, so the block of the text has to
    // be freed here.
    ~CompiledParameters() {
        SetCompiledCodeLoaded(false);
        SetMethodParameterSource({});
        for (auto* slots : {&InterpretedSlots(), &CompiledSlots()})
            for (LangValue& v : *slots) ClearValue(v);
    }
    // A copy would reset the global state and clear the slots a second time when destroyed.
    CompiledParameters(const CompiledParameters&) = delete;
    CompiledParameters& operator=(const CompiledParameters&) = delete;
};

// While compiled code is loaded, $n and the parameter count are the running
// compiled method's: counted, typed and declared there, never in the
// interpreter's frame.
TEST_F(DeclarationCommandsTest, CompiledCodeCountsTypesAndDeclaresItsOwnParameters) {
    CompiledParameters parameters;
    Run(259, {}, ParameterCountCommand);
    // The compiled call has two parameters; the interpreter's frame would have answered 1.
    EXPECT_EQ(fLong, 2);
    Run(295, {ParameterDesignator(1)}, TypeOfCommand);
    EXPECT_EQ(fLong, kKindReal);
    Run(295, {ParameterDesignator(2)}, TypeOfCommand);
    EXPECT_EQ(fLong, kKindLongint);
    Run(295, {ParameterDesignator(3)}, TypeOfCommand);
    EXPECT_EQ(fLong, kKindUndefined);  // not received
    // Declared long integer: $1 truncated, $3 (not received) left alone.
    Run(282, {ParameterDesignator(1), ParameterDesignator(3)}, DeclareTypeCommand);
    EXPECT_EQ(CompiledSlots()[1].Kind(), kKindLongint);
    // The real 2.75 loses its fraction, just as a declared variable would.
    EXPECT_EQ(CompiledSlots()[1].I32(kOffPayload), 2);
    // ${-1}: every parameter from $1 on becomes real.
    Run(285, {ParameterDesignator(-1)}, DeclareTypeCommand);
    EXPECT_EQ(CompiledSlots()[1].Kind(), kKindReal);
    EXPECT_EQ(CompiledSlots()[2].Kind(), kKindReal);
    // The second parameter keeps its value through the change of kind, from the long 7 to the real
    // 7.0.
    EXPECT_EQ(CompiledSlots()[2].Real(kOffPayload), 7.0);
    EXPECT_EQ(InterpretedSlots()[1].Kind(), kKindText) << "the interpreter's frame is not the running method";
    EXPECT_EQ(PendingRuntimeError(), 0);
    // Without a compiled call running: no parameters.
    SetMethodParameterSource(
        {[] { return Count(InterpretedSlots()); }, [](int32_t n) { return Slot(InterpretedSlots(), n); }});
    Run(259, {}, ParameterCountCommand);
    // Compiled code still counts as loaded but the source has no compiled functions now, so the
    // answer is 0 and not the interpreter's 1.
    EXPECT_EQ(fLong, 0);
    Run(295, {ParameterDesignator(1)}, TypeOfCommand);
    EXPECT_EQ(fLong, kKindUndefined);
}

}  // namespace compiled_parameters

}  // namespace
}  // namespace lang
