// Element access to language arrays in place: the conversions of the
// numeric getters and setters, resizing (string arrays without a block,
// texts of dropped elements), deletion, booleans in whole words, dates,
// texts, and the rows of two-dimensional arrays.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/objects/EngineValues.h"
#include "engine/objects/LangArrayAccess.h"
#include "platform/toolbox/ByteOrder.h"
#include "tests/support/HandleBytes.h"
#include "tests/support/RawLangValues.h"
#include "tests/support/ToolboxTexts.h"
#include "toolbox/strings/VUniString.h"

namespace {

using namespace lang;
using test_support::AnsiText;
using test_support::FreeRawValue;
using test_support::HandleBytes;
using test_support::Narrow;

// An array value of the type with count elements in a cleared block.
LangValue ArrayOf(uint8_t type, int32_t count) {
    // The caller owns the block and frees it with FreeRawValue. Arrays have an element 0 besides
    // the counted ones, so 3 longints take 4 * 4 = 16 bytes. The size is worked out in 64 bits so
    // that the product is not cut before the final cast.
    LangValue a;
    a.MakeUndefined();
    a.SetKind(type);
    a.SetI32(kOffArrayCount, count);
    int64_t size = (int64_t(count) + 1) * ArrayElementSize(type);
    // Booleans are packed as bits, so a size per element does not apply to them.
    if (type == kKindBooleanArray) size = BooleanBlockSize(count);
    a.SetHandleAt(kOffArrayBlock, mac::NewHandleClear(int32_t(size)));
    return a;
}

// A two-dimensional array of rows of the type, each with count elements.
LangValue TwoDimensional(uint8_t type, int32_t rows, int32_t count) {
    LangValue a;
    a.MakeUndefined();
    a.SetKind(kKindArray2D);
    a.SetI32(kOffArrayCount, rows);
    // Row 0 exists like element 0 does, so there is one head more than there are rows.
    const Handle block = mac::NewHandleClear(kValueHeadSize * (rows + 1));
    a.SetHandleAt(kOffArrayBlock, block);
    for (int32_t r = 0; r <= rows; ++r) {
        LangValue row = ArrayOf(type, count);
        // Copying the head moves the ownership of the row's block into the outer block; the local
        // row is not freed. FreeTwoDimensional releases it later.
        std::memcpy(mac::HandleData(block) + kValueHeadSize * r, row.bytes, kValueHeadSize);
    }
    return a;
}

void FreeTwoDimensional(LangValue& a) {
    const Handle block = a.HandleAt(kOffArrayBlock);
    // The rows go first, row 0 included, because their handles can be reached only through the
    // outer block, which is disposed after the loop.
    for (int32_t r = 0; r <= a.I32(kOffArrayCount); ++r) {
        LangValue row;
        // Only the head is stored in the block, so the bytes behind it are given a defined state
        // before the copy.
        row.MakeUndefined();
        std::memcpy(row.bytes, mac::HandleData(block) + kValueHeadSize * r, kValueHeadSize);
        FreeRawValue(row);
    }
    mac::DisposeHandle(block);
    a.MakeUndefined();
}

TEST(LangArrayAccess, NumericElementsConvertByType) {
    LangValue longs = ArrayOf(kKindLongintArray, 3);
    LangArraySetLong(longs, 2, 0x00012345);
    // A word read from a longint is its low 16 bits, here 0x2345 of 0x00012345.
    EXPECT_EQ(LangArrayGetWord(longs, 2), 0x2345);
    EXPECT_EQ(LangArrayGetLong(longs, 2), 0x00012345);
    EXPECT_EQ(LangArrayGetReal(longs, 2), double(0x00012345));
    LangArraySetWord(longs, 1, -7);
    EXPECT_EQ(LangArrayGetLong(longs, 1), -7);  // sign-extended

    LangValue words = ArrayOf(kKindIntegerArray, 2);
    LangArraySetReal(words, 1, -2.7);
    // Reals are cut toward zero, not rounded: -2.7 gives -2, where rounding would give -3.
    EXPECT_EQ(LangArrayGetWord(words, 1), -2);
    LangArraySetLong(words, 2, 70000);
    // 70000 does not fit into 16 bits and wraps to 70000 - 65536 = 4464; it is not clamped to the
    // largest word.
    EXPECT_EQ(LangArrayGetWord(words, 2), int16_t(70000 & 0xFFFF));

    LangValue reals = ArrayOf(kKindRealArray, 2);
    LangArraySetReal(reals, 0, 9.75);  // element 0 exists
    EXPECT_EQ(LangArrayGetReal(reals, 0), 9.75);
    EXPECT_EQ(LangArrayGetLong(reals, 0), 9);

    // Outside 0..count, or another type: 0 and nothing written.
    EXPECT_EQ(LangArrayGetLong(longs, 4), 0);
    EXPECT_EQ(LangArrayGetLong(longs, -1), 0);
    // Writing at 4 in an array of 3 must not grow it: the block stays at 4 elements of 4 bytes.
    LangArraySetLong(longs, 4, 1);
    EXPECT_EQ(mac::GetHandleSize(longs.HandleAt(kOffArrayBlock)), 16);
    LangValue dates = ArrayOf(kKindDateArray, 1);
    // A date array is not numeric for these accessors, so the setter writes nothing and the getter
    // answers 0.
    LangArraySetLong(dates, 1, 5);
    EXPECT_EQ(LangArrayGetLong(dates, 1), 0);
    for (LangValue* v : {&longs, &words, &reals, &dates}) FreeRawValue(*v);
}

TEST(LangArrayAccess, ElementsAreReadWithinTheBlock) {
    // A count larger than the block holds reads nothing past it.
    LangValue longs = ArrayOf(kKindLongintArray, 2);
    // The block holds three longints, 12 bytes, while element 500 would lie at byte 2000. Access
    // has to be checked against the size of the handle and not against the count alone.
    longs.SetI32(kOffArrayCount, 1000);
    EXPECT_EQ(LangArrayGetLong(longs, 500), 0);
    LangArraySetLong(longs, 500, 1);
    // Moving the rest down by this count would run far past the block, so the deletion is refused
    // and the count stays.
    LangArrayDeleteElements(longs, 1, 1);
    EXPECT_EQ(longs.I32(kOffArrayCount), 1000);
    FreeRawValue(longs);
}

TEST(LangArrayAccess, StringArrayWithoutBlockGetsEightyByteElements) {
    for (int32_t n : {0, 1, 7}) {
        LangValue a;
        a.MakeUndefined();
        a.SetKind(kKindStringArray);
        a.SetI32(kOffArrayCount, 0);
        // The first two bytes of the block hold the element size and the elements follow, element
        // 0 included. For 7 elements that is 8 * 80 + 2 = 642 bytes, and even 0 elements give a
        // block of 82.
        LangArrayResize(a, n);
        const std::vector<uint8_t> bytes = HandleBytes(a.HandleAt(kOffArrayBlock));
        ASSERT_EQ(bytes.size(), size_t((n + 1) * 80 + 2)) << n;
        EXPECT_EQ(mac::LoadLE16(bytes.data()), 80);
        EXPECT_TRUE(std::all_of(bytes.begin() + 2, bytes.end(), [](uint8_t b) { return b == 0; }));
        EXPECT_EQ(LangArrayGetCount(a), n);
        if (n > 0) {
            // One byte of the 80 is the length of the Pascal string, which leaves 79 for
            // characters; the rest of the 100 is cut off.
            LangArraySetText(a, n, AnsiText(std::string(100, 'x')));
            VText out;
            LangArrayGetText(a, n, out);
            EXPECT_EQ(Narrow(out), std::string(79, 'x'));  // element size - 1
        }
        FreeRawValue(a);
    }
}

TEST(LangArrayAccess, ShrinkingATextArrayDisposesTheDroppedTexts) {
    LangValue a = ArrayOf(kKindTextArray, 5);
    for (int32_t i = 1; i <= 5; ++i) LangArraySetText(a, i, AnsiText("t" + std::to_string(i)));
    // Counted after the texts are stored. The array block itself is resized and not replaced by an
    // additional one, so the difference is exactly the texts of elements 3, 4 and 5.
    const int32_t live = mac::LiveHandleCount();
    LangArrayResize(a, 2);
    EXPECT_EQ(mac::LiveHandleCount(), live - 3);
    EXPECT_EQ(mac::GetHandleSize(a.HandleAt(kOffArrayBlock)), 3 * 6);
    VText out;
    LangArrayGetText(a, 2, out);
    EXPECT_EQ(Narrow(out), "t2");
    // Growing again brings empty texts back.
    LangArrayResize(a, 4);
    LangArrayGetText(a, 4, out);
    EXPECT_EQ(Narrow(out), "");
    FreeRawValue(a);
}

TEST(LangArrayAccess, DeletingCutsToTheCountAndMovesTheRestDown) {
    LangValue a = ArrayOf(kKindRealArray, 4);
    for (int32_t i = 1; i <= 4; ++i) LangArraySetReal(a, i, i * 1.5);
    // Ten elements are asked for from 3 on but just 3 and 4 exist, so two go and the block shrinks
    // to 3 * 8 bytes, element 0 included.
    LangArrayDeleteElements(a, 3, 10);
    EXPECT_EQ(LangArrayGetCount(a), 2);
    EXPECT_EQ(mac::GetHandleSize(a.HandleAt(kOffArrayBlock)), 3 * 8);
    EXPECT_EQ(LangArrayGetReal(a, 2), 3.0);
    LangArrayDeleteElements(a, 3, 1);  // past the count: nothing
    EXPECT_EQ(LangArrayGetCount(a), 2);
    // The former element 2, with 2 * 1.5 = 3.0, takes the place of element 1.
    LangArrayDeleteElements(a, 1, 1);
    EXPECT_EQ(LangArrayGetReal(a, 1), 3.0);
    FreeRawValue(a);

    LangValue texts = ArrayOf(kKindTextArray, 3);
    // The texts are "b", "c" and "d". Deleting the second disposes the handle of "c" alone, and
    // the entry of "d" moves down with its handle.
    for (int32_t i = 1; i <= 3; ++i) LangArraySetText(texts, i, AnsiText(std::string(1, char('a' + i))));
    const int32_t live = mac::LiveHandleCount();
    LangArrayDeleteElements(texts, 2, 1);
    EXPECT_EQ(mac::LiveHandleCount(), live - 1);
    VText out;
    LangArrayGetText(texts, 2, out);
    EXPECT_EQ(Narrow(out), "d");
    FreeRawValue(texts);
}

TEST(LangArrayAccess, BooleansAreBitsInWholeWords) {
    LangValue a = ArrayOf(kKindBooleanArray, 3);
    LangArrayResize(a, 20);
    EXPECT_EQ(mac::GetHandleSize(a.HandleAt(kOffArrayBlock)), BooleanBlockSize(20));
    for (int32_t i : {1, 5, 16, 20}) LangArraySetBoolean(a, i, true);
    // Element i is bit i counted from the lowest bit of the first byte, and bit 0 belongs to
    // element 0. So 1 and 5 give 0x02 + 0x20 = 0x22.
    EXPECT_EQ(HandleBytes(a.HandleAt(kOffArrayBlock))[0], 0x22);  // bits 1 and 5
    LangArrayDeleteElements(a, 2, 4);                             // 2..5 go: 16 becomes 12, 20 becomes 16
    EXPECT_EQ(LangArrayGetCount(a), 16);
    EXPECT_TRUE(LangArrayGetBoolean(a, 1));
    EXPECT_FALSE(LangArrayGetBoolean(a, 2));
    EXPECT_TRUE(LangArrayGetBoolean(a, 12));
    EXPECT_TRUE(LangArrayGetBoolean(a, 16));
    EXPECT_FALSE(LangArrayGetBoolean(a, 17));
    // Shrinking then growing brings elements back false.
    LangArrayResize(a, 11);
    LangArrayResize(a, 16);
    EXPECT_FALSE(LangArrayGetBoolean(a, 12));
    FreeRawValue(a);
}

TEST(LangArrayAccess, DatesTextsAndElementValues) {
    LangValue dates = ArrayOf(kKindDateArray, 2);
    LangArraySetDate(dates, 2, VDateRecord{3, 4, 2026});
    // Filled with nines first, so that the zero year of an unset date is seen to be written by the
    // getter.
    VDateRecord d{9, 9, 9};
    LangArrayGetDate(dates, 1, d);
    EXPECT_EQ(d.year, 0);
    LangArrayGetDate(dates, 2, d);
    EXPECT_EQ(d.day * 10000 + d.month * 1000 + d.year, 3 * 10000 + 4 * 1000 + 2026);
    // The caller owns the new value. It is a single value and not an array, which is why it is
    // read with the index -1.
    std::unique_ptr<VValue> v(LangArrayNewElementValue(dates, 2));
    ASSERT_TRUE(v);
    EXPECT_EQ(v->GetValueKind(), kValueKindDate);
    EXPECT_EQ(v->GetDate(-1).month, 4);

    LangValue longs = ArrayOf(kKindLongintArray, 1);
    LangArraySetLong(longs, 1, 42);
    v.reset(LangArrayNewElementValue(longs, 1));
    ASSERT_TRUE(v);
    EXPECT_EQ(v->GetValueKind(), kValueKindLong);
    EXPECT_EQ(v->GetLong(-1), 42);
    // Picture elements have no value form here, so the result is null and callers must check for
    // it.
    LangValue pictures = ArrayOf(kKindPictureArray, 1);
    EXPECT_EQ(LangArrayNewElementValue(pictures, 1), nullptr);

    LangValue texts = ArrayOf(kKindTextArray, 1);
    LangArraySetText(texts, 1, AnsiText("caf\xE9"));
    // Element 1 starts at byte 6, after the 6 bytes of element 0. The text is stored in Mac Roman,
    // where the accented letter is 0x8E, and turns back into Unicode 0xE9 when it is read as a
    // value.
    const TextRef ref = LoadTextRef(mac::HandleData(texts.HandleAt(kOffArrayBlock)) + 6);
    EXPECT_EQ(ref.length, 4);
    EXPECT_EQ(HandleBytes(ref.handle), (std::vector<uint8_t>{'c', 'a', 'f', 0x8E}));  // Mac Roman
    v.reset(LangArrayNewElementValue(texts, 1));
    ASSERT_TRUE(v);
    VText out;
    v->GetText(out, nullptr, -1);
    EXPECT_EQ(out.GetUniCharAt(4), 0xE9);
    for (LangValue* a : {&dates, &longs, &pictures, &texts}) FreeRawValue(*a);
}

TEST(LangArrayAccess, AppendsGrowByOne) {
    // A count of 0 still has a block with element 0, so the first append lands at element 1.
    LangValue a = ArrayOf(kKindLongintArray, 0);
    LangArraySetCurrent(a, 0);
    LangArrayAppendLong(a, 5);
    LangArrayAppendWord(a, -1);
    // The appended value is converted to the element type like in the setters: 7.9 is stored as 7.
    LangArrayAppendReal(a, 7.9);
    EXPECT_EQ(LangArrayGetCount(a), 3);
    EXPECT_EQ(LangArrayGetLong(a, 1), 5);
    EXPECT_EQ(LangArrayGetLong(a, 2), -1);
    EXPECT_EQ(LangArrayGetLong(a, 3), 7);
    EXPECT_EQ(LangArrayGetCurrent(a), 0);
    FreeRawValue(a);
}

TEST(LangArrayAccess, FailedGrowthChangesNothing) {
    LangValue a = ArrayOf(kKindRealArray, 2);
    LangArraySetReal(a, 2, 1.25);
    {
        mac::ScopedAllocationFailure fail(1);
        LangArrayResize(a, 1000);
    }
    // The count may change only after the block has grown; otherwise it would announce elements
    // that the block does not hold.
    EXPECT_EQ(LangArrayGetCount(a), 2);
    EXPECT_EQ(LangArrayGetReal(a, 2), 1.25);
    LangValue s;
    s.MakeUndefined();
    s.SetKind(kKindStringArray);
    s.SetI32(kOffArrayCount, 0);
    {
        mac::ScopedAllocationFailure fail(1);
        LangArrayResize(s, 3);
    }
    // The array keeps neither a block nor a count, so there is nothing to free for it below.
    EXPECT_EQ(s.HandleAt(kOffArrayBlock), 0u);
    EXPECT_EQ(LangArrayGetCount(s), 0);
    FreeRawValue(a);
}

TEST(LangArrayAccess, RowsOfTwoDimensionalArrays) {
    LangValue a = TwoDimensional(kKindIntegerArray, 2, 3);
    EXPECT_EQ(LangArray2DGetRowType(a), kKindIntegerArray);
    EXPECT_EQ(LangArray2DGetRowCount(a, 2), 3);
    // A row outside the array counts as empty and is not an error.
    EXPECT_EQ(LangArray2DGetRowCount(a, 3), 0);
    LangArray2DSetWord(a, 2, 1, 11);
    LangArray2DSetWord(a, 2, 0, 99);  // setters start at 1
    EXPECT_EQ(LangArray2DGetWord(a, 2, 0), 0);
    EXPECT_EQ(LangArray2DGetWord(a, 2, 1), 11);
    EXPECT_EQ(LangArray2DGetLong(a, 2, 1), 11);
    // Each row has its own block: writing to row 2 leaves row 1 at 0.
    EXPECT_EQ(LangArray2DGetWord(a, 1, 1), 0);
    // Rows may differ in length, so row 1 can grow to 5 by itself.
    LangArray2DResizeRow(a, 1, 5);
    EXPECT_EQ(LangArray2DGetRowCount(a, 1), 5);
    LangArray2DSetReal(a, 1, 5, 3.9);
    EXPECT_EQ(LangArray2DGetWord(a, 1, 5), 3);
    // Element 0 of a row is read by the getters.
    const Handle rows = a.HandleAt(kOffArrayBlock);
    // The row setters refuse column 0, so the word is written straight into the block. The head of
    // row 2 lies at twice the head size, and its block handle at kOffArrayBlock within it.
    const Handle row2 = mac::LoadLE32(mac::HandleData(rows) + 2 * kValueHeadSize + kOffArrayBlock);
    mac::StoreLE16(mac::HandleData(row2), 77);
    EXPECT_EQ(LangArray2DGetWord(a, 2, 0), 77);
    FreeTwoDimensional(a);

    LangValue texts = TwoDimensional(kKindTextArray, 1, 2);
    // A preset text tells an untouched output from one that was set to empty. The numeric row
    // getters have no such output and answer 0 instead.
    VText out = AnsiText("kept");
    LangArray2DGetText(texts, 1, 3, out);  // outside: unchanged
    EXPECT_EQ(Narrow(out), "kept");
    LangArray2DSetText(texts, 1, 2, AnsiText("row"));
    LangArray2DGetText(texts, 1, 2, out);
    EXPECT_EQ(Narrow(out), "row");
    FreeTwoDimensional(texts);

    LangValue single = ArrayOf(kKindLongintArray, 1);
    // A one-dimensional array has no rows: the type is -1, which no type byte can equal, and the
    // row count is 0.
    EXPECT_EQ(LangArray2DGetRowType(single), -1);
    EXPECT_EQ(LangArray2DGetRowCount(single, 1), 0);
    FreeRawValue(single);
}

}  // namespace
