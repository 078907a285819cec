// Tests of the pointer commands: pointers to variables and elements by
// name, the nil test, resolving pointers into names and numbers, and the
// table and field commands over a small structure double.
#include "language/commands/PointerCommands.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/process/ProcessRecords.h"
#include "language/values/LangValueOps.h"
#include "language/values/RuntimeErrors.h"
#include "language/values/ValueHelpers.h"
#include "platform/toolbox/Memory.h"
#include "tests/language/commands/ValueCommandCall.h"
#include "tests/support/ProcessVariables.h"

namespace lang {
namespace {

using namespace test_values;

// Two tables: [1] of 3 fields (field 2 a sub-table of 2 fields), [2] of 1.
int16_t Tables() { return 2; }
// Every table but 1 has one field here, even numbers that name no table, so refusing table 3 has
// to rest on the count that Tables gives.
int16_t Fields(int16_t table) { return table == 1 ? 3 : 1; }
// The answer -1 marks a field that is no sub-table, which is every field but field 2 of table 1.
int16_t SubFields(int16_t table, int16_t field) { return table == 1 && field == 2 ? 2 : -1; }
// Writes the name as a length byte and its characters without a terminating zero; table 2 gives
// the bytes 2, T, 2. The caller's buffer has to hold one byte more than the name.
void TableName(int16_t table, uint8_t* out) {
    const std::string name = "T" + std::to_string(table);
    out[0] = uint8_t(name.size());
    std::memcpy(out + 1, name.data(), name.size());
}
// The name spells out the three numbers it was asked for, so a test can read from the text which
// table, field and subfield the command passed on.
void FieldName(int16_t table, int16_t field, int16_t sub, uint8_t* out) {
    const std::string name = "F" + std::to_string(table) + "." + std::to_string(field) + "." + std::to_string(sub);
    out[0] = uint8_t(name.size());
    std::memcpy(out + 1, name.data(), name.size());
}

// Builds the argument that names a local variable for a command to write into. The name is stored
// with a length byte in front, and the element -1 means the whole variable.
LangValue Designator(const char* name) {
    LangValue d = UndefinedValue();
    std::memset(d.bytes, 0, sizeof d.bytes);
    d.SetKind(1);
    d.SetU8(kOffFlags, 1);
    d.SetU8(kOffPtrName, uint8_t(std::strlen(name)));
    std::memcpy(d.bytes + kOffPtrName + 1, name, std::strlen(name));
    d.SetI32(kOffPtrElement, -1);
    d.SetU8(kOffPtrScope, kScopeLocal);
    return d;
}

class PointerCommandsTest : public ProcessVariablesTest {
protected:
    void SetUp() override {
        ProcessVariablesTest::SetUp();
        SetStructureNames({Tables, Fields, SubFields, TableName, FieldName, nullptr});
    }
    void TearDown() override {
        // The structure names and the variables are dealt with before the base fixture is torn
        // down, since Load and Store still need its process variables.
        SetStructureNames({});
        // These are the variables that the resolving test writes. Storing an undefined value after
        // the clearing keeps the variable from referring to a value that has been cleared.
        for (const char* name : {"n", "x", "y"}) {
            LangValue v = Load(name);
            ClearValue(v);
            Store(name, UndefinedValue());
        }
        ProcessVariablesTest::TearDown();
    }
    // The pointer record a call answered.
    static std::string RecordOf(const ValueCall& call) {
        // Checks the kind and then copies the block's bytes into a string, so the record can be
        // examined without holding on to the handle. A null handle gives an empty string.
        const LangValue& r = call.Result();
        EXPECT_EQ(r.Kind(), kKindPointer);
        const Handle h = r.HandleAt(kOffPayload);
        if (!h) return {};
        return std::string(reinterpret_cast<const char*>(mac::HandleData(h)), size_t(mac::GetHandleSize(h)));
    }
};

TEST_F(PointerCommandsTest, PointerToAVariableOrElementByName) {
    {
        ValueCall call(304, {Text("a{3}")}, kKindUndefined);
        call.Run(PointerToVariableCommand);
        const std::string record = RecordOf(call);
        ASSERT_EQ(record.size(), size_t(kPointerRecordSize));
        EXPECT_EQ(record[kOffPtrKind], 1);
        // The literal is split because a is a hexadecimal digit: written together, \x01a would be
        // the single character 0x1A. The 2 bytes compared are the length 1 and the letter.
        EXPECT_EQ(record.substr(kOffPtrName, 2), std::string("\x01"
                                                             "a",
                                                             2));
        int32_t element = 0;
        // The element is copied out byte by byte, as its offset in the string need not be aligned
        // for a 32-bit integer.
        std::memcpy(&element, record.data() + kOffPtrElement, 4);
        EXPECT_EQ(element, 3);
        EXPECT_EQ(record[kOffPtrScope], kScopeProcess);
    }
    {
        // The leading byte D7 selects the interprocess scope and is not kept as part of the name,
        // which is therefore stored with length 6. Without braces the element is -1.
        ValueCall call(304, {Text("\xD7shared")}, kKindUndefined);
        call.Run(PointerToVariableCommand);
        const std::string record = RecordOf(call);
        EXPECT_EQ(record[kOffPtrScope], kScopeInterprocess);
        EXPECT_EQ(record.substr(kOffPtrName, 7), std::string("\x06shared"));
        int32_t element = 0;
        std::memcpy(&element, record.data() + kOffPtrElement, 4);
        EXPECT_EQ(element, -1);
    }
    // The suffixes fail for different reasons: a letter after the digits, no closing brace, no
    // digits at all, and a number above 2147483647, which does not fit the 32-bit element.
    for (const char* bad : {"a{3x}", "a{3", "a{}", "a{99999999999}"}) {
        // An error left by the previous round would make the next check pass without the command
        // having raised anything.
        ClearPendingRuntimeError();
        ValueCall call(304, {Text(bad)}, kKindUndefined);
        call.Run(PointerToVariableCommand);
        EXPECT_EQ(PendingRuntimeError(), kErrBadElementSuffix) << bad;
        EXPECT_EQ(call.Result().Kind(), kKindUndefined) << bad;
    }
}

TEST_F(PointerCommandsTest, NilPointersAndTheDefaultTable) {
    fRecord->defaultTable = 0;
    ValueCall none(363, {}, kKindUndefined);
    none.Run(DefaultTablePointerCommand);
    ValueCall nil(315, {none.Result()}, kKindBoolean);
    nil.Run(IsNilPointerCommand);
    EXPECT_EQ(nil.Result().U8(kOffPayload), 1);
    // The argument took a copy of the block: the call frees both.
    nil.Argument(1) = UndefinedValue();

    fRecord->defaultTable = 2;
    ValueCall table(363, {}, kKindUndefined);
    table.Run(DefaultTablePointerCommand);
    LangValue pointer = UndefinedValue();
    // The value refers to a block that its call frees, so the pointer passed on to another call
    // has to be a duplicate with a block of its own.
    DuplicateValue(table.Result(), pointer);
    ValueCall test(315, {pointer}, kKindBoolean);
    test.Run(IsNilPointerCommand);
    EXPECT_EQ(test.Result().U8(kOffPayload), 0);
    ValueCall number(252, {table.Result()}, kKindLongint);
    // The argument list above shares the result's block. Overwriting the argument without clearing
    // it leaves that block to its first holder, and the duplicate then gives this call its own;
    // otherwise the block would be freed twice.
    number.Argument(1) = UndefinedValue();
    DuplicateValue(table.Result(), number.Argument(1));
    number.Run(TableCommand);
    EXPECT_EQ(number.Long(), 2);
    fRecord->defaultTable = 0;
}

TEST_F(PointerCommandsTest, TablesAndFieldsByNumberAndPointer) {
    ValueCall count(255, {Longint(1)}, kKindLongint);
    count.Run(TableCommand);
    EXPECT_EQ(count.Long(), 3);
    // The real number is cut and not rounded: 2.9 names table 2, while 3 would be beyond the two
    // tables of the structure.
    ValueCall name(256, {Real(2.9)}, kKindText);
    name.Run(TableCommand);
    EXPECT_EQ(name.Text(), "T2");

    // Table 1, field 2, subfield 1. The name asked for through the resulting pointer is F1.2.1, so
    // all three numbers have to survive in the pointer.
    ValueCall pointer(253, {Longint(1), Longint(2), Longint(1)}, kKindUndefined);
    pointer.Run(FieldCommand);
    LangValue copy = UndefinedValue();
    DuplicateValue(pointer.Result(), copy);
    ValueCall fieldName(257, {copy}, kKindText);
    fieldName.Run(FieldCommand);
    EXPECT_EQ(fieldName.Text(), "F1.2.1");

    // Declared outside the block because the call that makes the pointer ends there; the duplicate
    // outlives it.
    LangValue tablePointer = UndefinedValue();
    {
        ValueCall make(252, {Longint(1)}, kKindUndefined);
        make.Run(TableCommand);
        DuplicateValue(make.Result(), tablePointer);
    }
    // A pointer to a table names no field, and its field name is the empty text.
    ValueCall none(257, {tablePointer}, kKindText);
    none.Run(FieldCommand);
    EXPECT_EQ(none.Text(), "");

    // The cases step just over each limit: table 0, table 3 of two, field 4 of three, a subfield
    // of field 1, which is no sub-table, and subfield 3 of two.
    const struct {
        int16_t command;
        std::vector<LangValue> arguments;
    } bad[] = {{252, {Longint(0)}},
               {255, {Longint(3)}},
               {253, {Longint(1), Longint(4)}},
               {253, {Longint(1), Longint(1), Longint(1)}},
               {257, {Longint(1), Longint(2), Longint(3)}}};
    for (const auto& c : bad) {
        ClearPendingRuntimeError();
        std::vector<LangValue> arguments = c.arguments;
        // The addresses are taken once the argument vector is complete and it is not resized
        // afterwards, since growing it would leave these pointers dangling.
        std::vector<LangValue*> pointers;
        for (LangValue& a : arguments) pointers.push_back(&a);
        LangValue result = Slot(kKindLongint);
        CommandCall call;
        call.commandNumber = c.command;
        call.result = &result;
        call.arguments = pointers.data();
        call.argumentCount = int16_t(pointers.size());
        (c.command == 252 || c.command == 255) ? TableCommand(call) : FieldCommand(call);
        EXPECT_EQ(PendingRuntimeError(), kErrBadTableOrField) << c.command;
        ClearValue(result);
    }
}

TEST_F(PointerCommandsTest, ResolvingIntoThreeVariables) {
    // The pointer is to element 7 of a, so resolving it puts the name "a" into n, 7 into x and 0
    // into y.
    ValueCall make(304, {Text("a{7}")}, kKindUndefined);
    make.Run(PointerToVariableCommand);
    LangValue pointer = UndefinedValue();
    DuplicateValue(make.Result(), pointer);
    ValueCall resolve(394, {pointer, Designator("n"), Designator("x"), Designator("y")}, kKindUndefined);
    resolve.Run(ResolvePointerCommand);
    EXPECT_EQ(TextOf(Load("n")), "a");
    EXPECT_EQ(GetValueAsLong(Load("x")), 7) << int(Load("x").Kind());
    EXPECT_EQ(GetValueAsLong(Load("y")), 0);
}

}  // namespace
}  // namespace lang
