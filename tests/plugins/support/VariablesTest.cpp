// Language value records, array elements in place, pointers, variables by
// name with their interprocess prefix, new records and array resizing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "plugins/support/PluginApi.h"
#include "tests/plugins/support/FakeEngine.h"

namespace plugin_variable_tests {

using fake_engine::FakeEngine;
using q7plugin::EngineBlock;

// Runs the plugin variable calls against the fake engine and checks each outcome twice over where
// it matters: through the PA_ getters, and in the raw bytes, log and handle count the engine
// keeps. SetUp gives every test a reset engine with ANSI characters and C strings chosen. TearDown
// runs after the test body and expects no handle left, so a test has to clear the records it
// makes, and also the copies the engine holds by name.
class PluginVariables : public ::testing::Test {
protected:
    void SetUp() override {
        FakeEngine::Get().Reset();
        FakeEngine::Get().Initialise();
        FakeEngine::Get().ClearLog();
        PA_UseAnsiCharacters();
        PA_UseCStrings();
        PA_ReturnNullTerminatedText(0);
    }
    void TearDown() override {
        EXPECT_EQ(FakeEngine::Get().AddressCount(), 0u);
        EXPECT_EQ(FakeEngine::Get().HandleCount(), 0u) << "a handle was left";
    }
};

// Copies the four bytes at offset 6, where an array record keeps its data handle. The offset is no
// multiple of four, hence memcpy instead of a uint32_t read in place. A record without data gives
// 0.
uint32_t DataOf(const PA_Variable& v) {
    uint32_t h = 0;
    std::memcpy(&h, reinterpret_cast<const uint8_t*>(&v) + 6, 4);
    return h;
}

TEST_F(PluginVariables, EveryArrayHoldsElementZeroAndRefusesOutsideZeroToCount) {
    PA_Variable a = PA_CreateVariable(16, 0);
    EXPECT_EQ(PA_GetArrayNbElements(a), 0);
    PA_SetLongintInArray(a, 0, 42);
    EXPECT_EQ(PA_GetLongintInArray(a, 0), 42);
    EXPECT_EQ(PA_GetLongintInArray(a, 1), 0);
    EXPECT_EQ(PA_GetLongintInArray(a, -1), 0);
    PA_SetLongintInArray(a, 1, 9);  // past the count: nothing written
    // Four bytes are one longint, element 0 alone: the refused write did not grow the block. The
    // reads above cannot show this, as they answer 0 outside the count either way.
    EXPECT_EQ(FakeEngine::Get().Bytes(DataOf(a)).size(), 4u);
    PA_Variable plain{};
    PA_SetLongintVariable(&plain, 3);
    // -1 tells a record that is no array from an array with a count of 0.
    EXPECT_EQ(PA_GetArrayNbElements(plain), -1);
    EXPECT_EQ(PA_GetArrayCurrent(plain), -1);
    EXPECT_EQ(PA_GetArrayStringSize(a), 0);
    PA_ClearVariable(&a);
}

TEST_F(PluginVariables, BooleanElementsAreBitsAndDatesOutOfRangeReadZero) {
    PA_Variable flags = PA_CreateVariable(22, 0);
    PA_ResizeArray(&flags, 20);
    PA_SetBooleanInArray(flags, 9, 1);
    // Element 9 sits in byte 9 / 8 = 1 at bit 9 % 8 = 1, lowest bit first, so the byte reads 1 <<
    // 1 = 2.
    EXPECT_EQ(FakeEngine::Get().Bytes(DataOf(flags))[1], 2);
    EXPECT_EQ(PA_GetBooleanInArray(flags, 9), 1);
    PA_SetBooleanInArray(flags, 9, 0);
    EXPECT_EQ(PA_GetBooleanInArray(flags, 9), 0);
    PA_Variable dates = PA_CreateVariable(17, 0);
    int16_t d = 7, m = 7, y = 7;
    PA_GetDateInArray(dates, 3, &d, &m, &y);
    // An index past the count overwrites the sevens with zeros, whereas the record of another kind
    // below leaves the caller's value alone.
    EXPECT_EQ(d + m + y, 0);
    PA_Variable notDate{};
    PA_SetLongintVariable(&notDate, 1);
    d = 7;
    PA_GetDateVariable(notDate, &d, nullptr, nullptr);
    EXPECT_EQ(d, 7);
    PA_Variable b{};
    PA_SetBooleanVariable(&b, 2);
    // The value comes back as it was given, not reduced to 1.
    EXPECT_EQ(PA_GetBooleanVariable(b), 2);
    PA_ClearVariable(&flags);
    PA_ClearVariable(&dates);
}

TEST_F(PluginVariables, StringArraysKeepTheirElementSize) {
    PA_Variable strings = PA_CreateVariable(21, 80);
    const std::vector<uint8_t> data = FakeEngine::Get().Bytes(DataOf(strings));
    // Two bytes for the element size, then 80 for element 0, which exists at a count of 0.
    ASSERT_EQ(data.size(), 82u);
    int16_t element = 0;
    std::memcpy(&element, data.data(), 2);
    EXPECT_EQ(element, 80);
    EXPECT_EQ(PA_GetArrayStringSize(strings), 80);
    PA_ResizeArray(&strings, 2);
    PA_SetStringInArray(strings, 2, std::string(200, 'z').c_str());
    char out[256];
    PA_GetStringInArray(strings, 2, out);
    EXPECT_EQ(std::string(out).size(), 79u);  // the element keeps its size less the length byte
    EXPECT_EQ(FakeEngine::Get().Bytes(DataOf(strings)).size(), 2u + 3 * 80);
    PA_ClearVariable(&strings);
}

TEST_F(PluginVariables, ResizingGivesBackAndMakesElements) {
    PA_Variable texts = PA_CreateVariable(18, 0);
    PA_ResizeArray(&texts, 3);
    EXPECT_EQ(PA_GetArrayNbElements(texts), 3);
    EXPECT_EQ(PA_GetTextInArray(texts, 3, nullptr), 0);  // a new element has no text
    PA_SetTextInArray(texts, 2, "two", 3);
    char out[4] = {};
    EXPECT_EQ(PA_GetTextInArray(texts, 2, out), 3);
    EXPECT_STREQ(out, "two");
    const size_t before = FakeEngine::Get().HandleCount();
    PA_ResizeArray(&texts, 1);  // element 2's text given back
    // The array shrinks by two elements but loses one handle, because element 3 never received a
    // text.
    EXPECT_EQ(FakeEngine::Get().HandleCount(), before - 1);
    // To the same count, a negative one or a record that is no array: nothing.
    FakeEngine::Get().ClearLog();
    PA_ResizeArray(&texts, 1);
    PA_ResizeArray(&texts, -4);
    // An empty log shows that both calls returned before they reached the engine.
    EXPECT_TRUE(FakeEngine::Get().Log().empty());
    EXPECT_EQ(PA_GetArrayNbElements(texts), 1);
    // Two dimensions: new rows take row 0's kind and string size.
    // (A new record of kind 13 has no data: the test lays out row 0.)
    const PA_Variable row0 = PA_CreateVariable(21, 20);
    // One row is a 12-byte record. Copying row0's bytes hands its data handle to the grid, so row0
    // is not cleared by itself; clearing the grid frees it.
    std::vector<uint8_t> rows(12);
    std::memcpy(rows.data(), &row0, 12);
    PA_Variable grid{};
    grid.kind = 13;
    const uint32_t gridData = FakeEngine::Get().NewHandle(rows);
    std::memcpy(reinterpret_cast<uint8_t*>(&grid) + 6, &gridData, 4);
    PA_ResizeArray(&grid, 2);
    // The grid still owns this row's handle, so row2 must not be cleared here.
    const PA_Variable row2 = PA_GetArrayInArray(grid, 2);
    EXPECT_EQ(row2.kind, 21);
    EXPECT_EQ(PA_GetArrayStringSize(row2), 20);
    // A row past the count of 2 answers with a record of kind 5, as a missing variable does.
    EXPECT_EQ(PA_GetArrayInArray(grid, 3).kind, 5);
    // A row of another kind than row 0 changes nothing.
    PA_Variable other = PA_CreateVariable(16, 0);
    PA_SetArrayInArray(grid, 1, other);
    EXPECT_EQ(PA_GetArrayInArray(grid, 1).kind, 21);
    // The refused row was not taken over by the grid, so its handle is still the test's to free.
    PA_ClearVariable(&other);
    PA_ClearVariable(&grid);
    PA_ClearVariable(&texts);
}

TEST_F(PluginVariables, NamesWithThePrefixReachInterprocessVariables) {
    PA_Variable seven{}, eight{};
    PA_SetLongintVariable(&seven, 7);
    PA_SetLongintVariable(&eight, 8);
    FakeEngine::Get().SetVariable("x", seven, true);
    FakeEngine::Get().SetVariable("<>", eight);
    EXPECT_EQ(PA_GetLongintVariable(PA_GetVariable("<>x")), 7);
    EXPECT_EQ(FakeEngine::Get().Requests().back(), -125);
    // With nothing after the prefix, "<>" is looked up as an ordinary name: request -19, not the
    // -125 used for "<>x".
    EXPECT_EQ(PA_GetLongintVariable(PA_GetVariable("<>")), 8);
    EXPECT_EQ(FakeEngine::Get().Requests().back(), -19);
    EXPECT_EQ(PA_GetVariable("missing").kind, 5);
    EXPECT_EQ(PA_GetLastError(), 0);
}

TEST_F(PluginVariables, SettingAVariableFreesItsOldValueOnlyWhenAsked) {
    PA_Variable text{};
    PA_SetTextVariable(&text, "first", 5);
    PA_SetVariable("vNote", text, 0);
    PA_ClearVariable(&text);  // the engine took a copy
    PA_Variable second{};
    PA_SetTextVariable(&second, "second", 6);
    // Counts two handles: the text of `second` and the engine's copy of "first".
    const size_t before = FakeEngine::Get().HandleCount();
    PA_SetVariable("vNote", second, 1);
    EXPECT_EQ(FakeEngine::Get().Log().back().before.clearFirst, 1);
    EXPECT_EQ(FakeEngine::Get().HandleCount(), before);  // the old copy freed, the new one made
    PA_ClearVariable(&second);
    PA_Variable read = PA_GetVariable("vNote");
    char out[8] = {};
    EXPECT_EQ(PA_GetTextVariable(read, out), 6);
    EXPECT_STREQ(out, "second");
    PA_ClearVariable(&read);
    // In a compiled database the name's bytes go unconverted.
    FakeEngine::Get().SetCompiled(true);
    PA_Variable n{};
    PA_SetLongintVariable(&n, 1);
    PA_SetVariable("v\xE9", n, 0);
    // The name's characters start at index 1, so the second one, 0xE9, is at index 2.
    EXPECT_EQ(FakeEngine::Get().Log().back().before.name[2], 0xE9);
    // The engine still holds its own copy of vNote's text, which would fail TearDown's handle
    // count if it were not freed here.
    PA_Variable left = FakeEngine::Get().Variable("vNote");
    FakeEngine::Get().ClearValue(left);
}

TEST_F(PluginVariables, PointersReachTheVariablesTheyName) {
    // Lays out a pointer to the variable vN by hand: byte 2 counts the name's characters, which
    // start at byte 3, and the element number is the 32-bit value at byte 34. That number is what
    // comes back in `index`.
    PA_PointerRecord p{};
    p.bytes[0] = 1;
    p.bytes[2] = 2;
    p.bytes[3] = 'v';
    p.bytes[4] = 'N';
    const int32_t element = 4;
    std::memcpy(p.bytes + 34, &element, 4);
    PA_Variable five{};
    PA_SetLongintVariable(&five, 5);
    PA_SetPointerVariable(&p, five);
    int32_t index = 0;
    EXPECT_EQ(PA_GetLongintVariable(PA_GetPointerVariable(&p, &index)), 5);
    EXPECT_EQ(index, 4);
    EXPECT_EQ(PA_GetPointerKind(&p), 0);
    EXPECT_EQ(PA_GetPointerValueKind(&p), 9);
    // A table pointer; null pointers refuse with 4012 and send nothing.
    PA_PointerRecord table{};
    table.bytes[4] = 3;
    EXPECT_EQ(PA_GetPointerKind(&table), 1);
    int16_t t = 0, f = 9;
    PA_GetPointerTableField(&table, &t, &f);
    EXPECT_EQ(t, 3);
    // The field started at 9, so 0 was written: the pointer names a whole table.
    EXPECT_EQ(f, 0);
    FakeEngine::Get().ClearLog();
    PA_SetPointerValue(nullptr, five);
    EXPECT_EQ(PA_GetLastError(), 4012);
    // A table pointer names no variable, so it is refused with the same error as a null one.
    PA_SetPointerVariable(&table, five);
    EXPECT_EQ(PA_GetLastError(), 4012);
    EXPECT_TRUE(FakeEngine::Get().Log().empty());
    EXPECT_EQ(PA_GetPointerKind(nullptr), -1);
}

TEST_F(PluginVariables, NewRecordsOwnFreshHandlesUntilCleared) {
    // Each kind is cleared within its own pass, so the count of 0 speaks for that kind alone. Kind
    // 13 is not in the list because a new record of it has no data.
    for (uint32_t kind : {2u, 10u, 30u, 14u, 15u, 16u, 17u, 18u, 19u, 21u, 22u}) {
        PA_Variable v = PA_CreateVariable(kind, 10);
        EXPECT_EQ(v.kind, kind);
        EXPECT_GT(FakeEngine::Get().HandleCount(), 0u) << kind;
        PA_ClearVariable(&v);
        EXPECT_EQ(FakeEngine::Get().HandleCount(), 0u) << kind;
    }
    // A failed allocation leaves a null handle and writes no element.
    FakeEngine::Get().FailAllocations(1);
    // Needs no clearing, since its handle is null.
    const PA_Variable none = PA_CreateVariable(16, 0);
    EXPECT_EQ(DataOf(none), 0u);
    // Blobs: a null source keeps no handle and the length given.
    PA_Variable blob{};
    PA_SetBlobVariable(&blob, nullptr, 10);
    EXPECT_EQ(PA_GetBlobHandleVariable(blob), 0u);
    int32_t size = 0;
    std::memcpy(&size, reinterpret_cast<uint8_t*>(&blob) + 2, 4);
    // The length at offset 2 can be 10 while the handle is null, so a length above zero does not
    // prove there is data to read.
    EXPECT_EQ(size, 10);
}

}  // namespace plugin_variable_tests
