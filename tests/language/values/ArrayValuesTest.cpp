// Array values: sizing and its block sizes, element reads and writes with
// their kind rules and errors, two-dimensional rows, the search, compiled
// mode's declared arrays, result arrays and memory failures.
#include "language/values/ArrayValues.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/NumberText.h"
#include "engine/process/ProcessRecords.h"
#include "language/values/ActionErrors.h"
#include "language/values/LangValueOps.h"
#include "language/values/RuntimeErrors.h"
#include "language/values/RuntimeState.h"
#include "language/values/VariableRefs.h"
#include "platform/toolbox/ByteOrder.h"
#include "platform/toolbox/Memory.h"
#include "tests/support/LangValues.h"

namespace lang {
namespace {

using test_values::Integer;
using test_values::Longint;
using test_values::P;
using test_values::Real;
using test_values::Text;
using test_values::TextOf;

// Holds the last reported action error. Both fields at zero mean that nothing has been reported
// since the last reset.
struct Reported {
    int16_t action = 0;
    int16_t error = 0;
};
// Lives at namespace scope so that the reporter lambda installed in SetUp can write to it without
// capturing anything.
Reported gReported;

class ArrayValues : public ::testing::Test {
protected:
    void SetUp() override {
        // The count is taken before the test allocates anything, and TearDown expects exactly this
        // number again. A handle that a test forgets to clear, or that the array code fails to
        // free, therefore fails the test.
        baseline_ = mac::LiveHandleCount();
        ResetRuntimeState();
        // Index errors are recorded only while a method is running, so a nonzero reference is
        // needed for TakeError to see them.
        SetRunningMethodRef(1);
        ClearPendingRuntimeError();
        gReported = {};
        previous_ = SetActionErrorReporter([](int16_t action, int16_t error) { gReported = {action, error}; });
        SetCurrentProcessRecord(&record_);
    }
    void TearDown() override {
        // The values are cleared before the handle count is compared, because their blocks and
        // element handles are still live when the test body ends.
        for (LangValue* v : owned_) ClearValue(*v);
        SetCurrentProcessRecord(nullptr);
        SetActionErrorReporter(previous_);
        ClearPendingRuntimeError();
        ResetRuntimeState();
        EXPECT_EQ(mac::LiveHandleCount(), baseline_);
    }

    // An array of the requested type, cleared at the end of the test.
    LangValue& Array(uint8_t type, int32_t count, int16_t stringLength = 0) {
        // Each value has its own heap allocation, so the references returned earlier stay valid
        // when the vector grows during a test.
        values_.emplace_back(std::make_unique<LangValue>(UndefinedValue()));
        LangValue& a = *values_.back();
        owned_.push_back(&a);
        EXPECT_TRUE(ResizeArrayValue(a, type, count, false, stringLength, false));
        return a;
    }
    // Takes the second index last, unlike SetArrayElementAt, so that plain arrays can leave it
    // out. The value -1 stands for no second index.
    void Set(LangValue& a, int32_t index, const LangValue& v, int32_t second = -1) {
        SetArrayElementAt(a, index, second, v);
    }
    // Reads with the copy flag set. A text, picture or pointer element then comes back with a
    // handle of its own, which the caller must clear. Numbers, dates and booleans need no
    // clearing. A whole row of a two-dimensional array is still shared, not copied.
    LangValue Get(const LangValue& a, int32_t index, int32_t second = -1) {
        LangValue out = UndefinedValue();
        GetArrayElement(a, index, second, true, out);
        return out;
    }
    // Reading also clears the pending error, so a second call in a row gives 0 and one check
    // cannot see the error of an earlier one.
    int16_t TakeError() {
        const int16_t e = PendingRuntimeError();
        ClearPendingRuntimeError();
        return e;
    }

    // A member rather than a local, since it stays installed as the current process record until
    // TearDown takes it out.
    taskuser record_;
    int32_t baseline_ = 0;
    ActionErrorReporter previous_ = nullptr;
    std::vector<std::unique_ptr<LangValue>> values_;
    std::vector<LangValue*> owned_;
};

TEST_F(ArrayValues, SizingGivesKindAndBlockSizes) {
    LangValue& longs = Array(9, 3);
    EXPECT_EQ(longs.Kind(), kKindLongintArray);
    EXPECT_EQ(longs.I32(kOffArrayCount), 3);
    // Arrays have an element 0 besides the counted ones: 3 longints need (3 + 1) * 4 = 16 bytes.
    EXPECT_EQ(mac::GetHandleSize(longs.HandleAt(kOffArrayBlock)), 16);
    for (int32_t i = 0; i <= 3; ++i) EXPECT_EQ(Get(longs, i).I32(kOffPayload), 0);

    // Booleans are packed as bits in two-byte words. 15 elements plus element 0 fill 16 bits, or 2
    // bytes; one more makes 17 bits and takes a second word, so 4 bytes.
    EXPECT_EQ(mac::GetHandleSize(Array(6, 15).HandleAt(kOffArrayBlock)), 2);
    EXPECT_EQ(mac::GetHandleSize(Array(6, 16).HandleAt(kOffArrayBlock)), 4);

    // Declared length 10: 12-byte elements holding at most 11 characters.
    LangValue& strings = Array(0, 2, 10);
    EXPECT_EQ(strings.Kind(), kKindStringArray);
    // A string array's block starts with a 2-byte header, followed by elements 0 to 2 of 12 bytes
    // each, 38 bytes in all.
    EXPECT_EQ(mac::GetHandleSize(strings.HandleAt(kOffArrayBlock)), 2 + 3 * 12);
    // The 20 characters exceed the element. One of its 12 bytes is the length, so the text is cut
    // after the eleventh character, "k".
    LangValue longText = Text("abcdefghijklmnopqrst");
    Set(strings, 1, longText);
    ClearValue(longText);
    LangValue back = Get(strings, 1);
    EXPECT_EQ(TextOf(back), "abcdefghijk");
    ClearValue(back);

    struct Case {
        uint8_t type;
        uint8_t kind;
    };
    // The type number passed in and the resulting kind are separate codes. Several types may lead
    // to one kind: pictures are made with 30 here and with 10 in a later test.
    for (const Case& c : {Case{1, kKindRealArray}, Case{2, kKindTextArray}, Case{4, kKindDateArray},
                          Case{8, kKindIntegerArray}, Case{11, kKindLongintArray}, Case{23, kKindPointerArray},
                          Case{30, kKindPictureArray}, Case{25, kKindInt64Array}, Case{32, kKindTimeArray}})
        EXPECT_EQ(Array(c.type, 1).Kind(), c.kind) << int(c.type);

    // Refused types, and undefined with nothing to keep.
    LangValue v = UndefinedValue();
    // A refusal must leave the value as it was, so the same variable can serve for the whole list
    // and is still undefined after it.
    for (uint8_t type : {5, 7, 12, 13, 27}) EXPECT_FALSE(ResizeArrayValue(v, type, 1, false, 0, false));
    EXPECT_EQ(v.Kind(), kKindUndefined);
}

TEST_F(ArrayValues, ResizingInPlaceFreesAndClearsElements) {
    LangValue& texts = Array(2, 5);
    for (int32_t i = 1; i <= 5; ++i) {
        LangValue t = Text("t" + std::to_string(i));
        Set(texts, i, t);
        ClearValue(t);
    }
    const Handle block = texts.HandleAt(kOffArrayBlock);
    // Selects element 4, which the cut to 2 elements removes. The current element must then be
    // back at 0 and not point past the end.
    texts.SetI16(kOffArrayCurrent, 4);
    const int32_t before = mac::LiveHandleCount();
    ASSERT_TRUE(ResizeArrayValue(texts, 2, 2, false, 0, false));
    // Elements 3, 4 and 5 each owned a text handle. The three are freed, while the block itself
    // keeps its handle.
    EXPECT_EQ(mac::LiveHandleCount(), before - 3);
    EXPECT_EQ(texts.HandleAt(kOffArrayBlock), block);
    EXPECT_EQ(texts.I16(kOffArrayCurrent), 0);
    // Growing over the space just given up must produce empty texts. Old bytes left there would
    // look like handles that have already been freed.
    ASSERT_TRUE(ResizeArrayValue(texts, 2, 5, false, 0, false));
    LangValue kept = Get(texts, 2), grown = Get(texts, 4);
    EXPECT_EQ(TextOf(kept), "t2");
    EXPECT_EQ(grown.Kind(), kKindText);
    EXPECT_EQ(grown.U16(kOffTextLength), 0);
    ClearValue(kept);
    ClearValue(grown);

    // Growing a boolean array clears the new bits even where the old word had them set.
    LangValue& flags = Array(6, 3);
    LangValue on = UndefinedValue();
    SetValueToBoolean(on, true);
    Set(flags, 3, on);
    ASSERT_TRUE(ResizeArrayValue(flags, 6, 1, false, 0, false));
    // Sets the bits of the first byte by hand, although the array now has only elements 0 and 1.
    // The following resize to 20 has to clear elements 2 and up while keeping element 1 set.
    mac::HandleData(flags.HandleAt(kOffArrayBlock))[0] = 0xFF;
    ASSERT_TRUE(ResizeArrayValue(flags, 22, 20, false, 0, false));
    for (int32_t i = 2; i <= 20; ++i) EXPECT_EQ(Get(flags, i).U8(kOffPayload), 0) << i;
    EXPECT_EQ(Get(flags, 1).U8(kOffPayload), 1);

    // forceNew and a change of kind rebuild.
    ASSERT_TRUE(ResizeArrayValue(texts, 1, 2, false, 0, false));
    // The texts still held by the old array must be freed by the rebuild, or the handle count in
    // TearDown would not match.
    EXPECT_EQ(texts.Kind(), kKindRealArray);
    EXPECT_EQ(Get(texts, 2).Real(kOffPayload), 0.0);
}

TEST_F(ArrayValues, ReadsOutsideTheArrayRaise53) {
    LangValue& longs = Array(9, 2);
    Set(longs, 2, Longint(7));
    // Index 0 is a valid element, so it gives a longint and no error, even though the count covers
    // only 1 and 2.
    EXPECT_EQ(Get(longs, 0).Kind(), kKindLongint);
    EXPECT_EQ(TakeError(), 0);
    EXPECT_EQ(Get(longs, 2).I32(kOffPayload), 7);
    // These are the nearest indexes outside the array: count + 1 and one below element 0.
    for (int32_t index : {3, -1}) {
        // Starts with a value so that the check proves the failed read has overwritten it with
        // undefined.
        LangValue out = Longint(1);
        GetArrayElement(longs, index, -1, true, out);
        EXPECT_EQ(out.Kind(), kKindUndefined);
        EXPECT_EQ(TakeError(), kErrIndexOutOfRange) << index;
    }
    // Not an array: undefined without error.
    LangValue out = Longint(1);
    GetArrayElement(Longint(5), 0, -1, true, out);
    EXPECT_EQ(out.Kind(), kKindUndefined);
    EXPECT_EQ(TakeError(), 0);
    // Without a running method nothing is recorded.
    SetRunningMethodRef(0);
    Get(longs, 9);
    EXPECT_EQ(TakeError(), 0);
}

TEST_F(ArrayValues, WritesFollowEachArraysKindRules) {
    LangValue& reals = Array(1, 2);
    // A real array refuses an integer but converts a longint, as the next write shows.
    Set(reals, 1, Integer(5));
    EXPECT_EQ(TakeError(), kErrWrongElementKind);
    Set(reals, 1, Longint(5));
    EXPECT_EQ(TakeError(), 0);
    EXPECT_EQ(Get(reals, 1).Real(kOffPayload), 5.0);
    Set(reals, 3, Real(1));
    EXPECT_EQ(TakeError(), kErrIndexOutOfRange);
    Set(reals, -2, Real(1));
    EXPECT_EQ(TakeError(), kErrIndexOutOfRange);

    LangValue& shorts = Array(8, 2);
    // Only the low 16 bits are stored: 70000 - 65536 = 4464, and -70000 becomes -4464. The read
    // widens the stored value again with its sign.
    Set(shorts, 1, Real(70000.0));
    Set(shorts, 2, Longint(-70000));
    EXPECT_EQ(Get(shorts, 1).I32(kOffPayload), int16_t(70000));
    EXPECT_EQ(Get(shorts, 2).I32(kOffPayload), int16_t(-70000));

    LangValue& longs = Array(9, 2);
    Set(longs, 1, Real(2.5));  // rounded in the current direction, to even
    Set(longs, 2, Real(-7.6));
    EXPECT_EQ(Get(longs, 1).I32(kOffPayload), 2);
    EXPECT_EQ(Get(longs, 2).I32(kOffPayload), -8);
    // A date has no conversion to a longint, so the write is refused with the kind error.
    LangValue date = UndefinedValue();
    date.SetKind(kKindDate);
    Set(longs, 1, date);
    EXPECT_EQ(TakeError(), kErrWrongElementKind);

    LangValue& times = Array(32, 1);
    LangValue t = UndefinedValue();
    t.SetKind(kKindTime);
    t.SetU32(kOffPayload, 3600);
    Set(times, 1, t);
    EXPECT_EQ(Get(times, 1).Kind(), kKindTime);
    EXPECT_EQ(Get(times, 1).U32(kOffPayload), 3600u);

    LangValue& flags = Array(6, 20);
    LangValue on = UndefinedValue();
    SetValueToBoolean(on, true);
    // Element 17 is bit 1 of the second 16-bit word. Checking element 16 next to it shows that the
    // write changes a single bit.
    Set(flags, 17, on);
    EXPECT_EQ(Get(flags, 17).U8(kOffPayload), 1);
    EXPECT_EQ(Get(flags, 16).U8(kOffPayload), 0);
    // A boolean array accepts no number, not even 1.
    Set(flags, 1, Longint(1));
    EXPECT_EQ(TakeError(), kErrWrongElementKind);
    EXPECT_EQ(TakeError(), 0);
}

TEST_F(ArrayValues, TextElementsOwnTheirHandles) {
    LangValue& texts = Array(2, 2);
    LangValue s = UndefinedValue();
    // A string value, not a text. The write must convert it and give the element a text handle of
    // its own.
    SetValueToString(s, 20, P("from a string").data());
    Set(texts, 1, s);
    LangValue shared = UndefinedValue();
    // Without the copy flag the result borrows the element's handle. It must not be cleared, since
    // that would free the text under the array.
    GetArrayElement(texts, 1, -1, false, shared);
    LangValue copy = Get(texts, 1);
    EXPECT_EQ(TextOf(shared), "from a string");
    EXPECT_NE(copy.HandleAt(kOffTextHandle), shared.HandleAt(kOffTextHandle));
    // Writing an element its own shared handle back keeps the text.
    Set(texts, 1, shared);
    LangValue again = Get(texts, 1);
    EXPECT_EQ(TextOf(again), "from a string");
    ClearValue(copy);
    ClearValue(again);

    // Element without handle: an empty text, with a new empty handle when copied.
    LangValue empty = Get(texts, 2);
    EXPECT_EQ(empty.U16(kOffTextLength), 0);
    EXPECT_NE(empty.HandleAt(kOffTextHandle), 0u);
    ClearValue(empty);
    LangValue none = UndefinedValue();
    GetArrayElement(texts, 2, -1, false, none);
    EXPECT_EQ(none.HandleAt(kOffTextHandle), 0u);

    // A string array read without copy is a string of the element's size.
    LangValue& strings = Array(21, 1, 5);
    // Length 5 gives a 6-byte element, one length byte and five characters, so "from a string" is
    // cut to "from " with its space.
    Set(strings, 1, s);
    LangValue asString = UndefinedValue();
    GetArrayElement(strings, 1, -1, false, asString);
    EXPECT_EQ(asString.Kind(), kKindString);
    EXPECT_EQ(asString.U16(kOffStringCapacity), 6);
    EXPECT_EQ(TextOf(asString), "from ");
}

TEST_F(ArrayValues, PicturesPointersAndBlobBytes) {
    LangValue& pictures = Array(10, 1);
    LangValue pic = UndefinedValue();
    pic.SetKind(kKindPicture);
    const Handle h = mac::NewHandle(9);
    pic.SetU32(kOffBlockSize, 9);
    pic.SetHandleAt(kOffBlockHandle, h);
    // The element takes its own copy of the 9 bytes. The original is cleared right after, and the
    // later read still finds the picture.
    Set(pictures, 1, pic);
    ClearValue(pic);
    LangValue back = Get(pictures, 1);
    EXPECT_EQ(back.Kind(), kKindPicture);
    EXPECT_EQ(back.U32(kOffBlockSize), 9u);
    ClearValue(back);
    // An element without a picture gives handle 0 even when copied, so there is nothing to clear,
    // unlike an empty text.
    EXPECT_EQ(Get(pictures, 0).HandleAt(kOffBlockHandle), 0u);

    LangValue& pointers = Array(23, 1);
    LangValue ptr = UndefinedValue();
    ptr.SetKind(kKindPointer);
    // Builds a pointer record by hand: 3 in the first byte, then the name as a length byte of 1
    // and the character "x".
    const Handle record = mac::NewHandleClear(kPointerRecordSize);
    mac::HandleData(record)[0] = 3;
    mac::HandleData(record)[kOffPtrName] = 1;
    mac::HandleData(record)[kOffPtrName + 1] = 'x';
    ptr.SetHandleAt(kOffPayload, record);
    Set(pointers, 1, ptr);
    LangValue copied = Get(pointers, 1);
    ASSERT_NE(copied.HandleAt(kOffPayload), 0u);
    EXPECT_EQ(std::memcmp(mac::HandleData(copied.HandleAt(kOffPayload)), mac::HandleData(record), 42), 0);
    // The sought pointer has another handle than the array, so the match must come from the
    // content of the record.
    EXPECT_EQ(FindInArray(pointers, ptr, 0, nullptr), 1);
    ClearValue(copied);
    ClearValue(ptr);
    // Pointer records lie inside the array block, with no handle of their own to lend. A read
    // without copy therefore gives a pointer with handle 0.
    LangValue nil = UndefinedValue();
    GetArrayElement(pointers, 1, -1, false, nil);
    EXPECT_EQ(nil.Kind(), kKindPointer);
    EXPECT_EQ(nil.HandleAt(kOffPayload), 0u);

    // A BLOB value is an array of bytes.
    LangValue blob = UndefinedValue();
    blob.SetKind(kKindBlob);
    blob.SetU32(kOffBlockSize, 4);
    blob.SetHandleAt(kOffBlockHandle, mac::NewHandleClear(4));
    owned_.push_back(&blob);
    // Bytes count from 0, so 3 is the last index of a 4-byte BLOB. Of 0x1FF only the low byte,
    // 0xFF, is stored.
    Set(blob, 3, Longint(0x1FF));
    EXPECT_EQ(Get(blob, 3).I32(kOffPayload), 0xFF);
    LangValue out = UndefinedValue();
    GetArrayElement(blob, 4, -1, true, out);
    EXPECT_EQ(out.Kind(), kKindUndefined);
    EXPECT_EQ(TakeError(), kErrIndexOutOfRange);
    // Reading past the end of a BLOB depends on the receiver. An undefined one gets the range
    // error, as above, while one that already has a value keeps it and no error is recorded.
    out = Longint(42);
    GetArrayElement(blob, 4, -1, true, out);
    EXPECT_EQ(out.I32(kOffPayload), 42);
    EXPECT_EQ(TakeError(), 0);
    Set(blob, 4, Longint(1));
    EXPECT_EQ(TakeError(), kErrIndexOutOfRange);
    ClearValue(blob);
}

TEST_F(ArrayValues, TwoDimensionalRows) {
    LangValue grid = UndefinedValue();
    owned_.push_back(&grid);
    SetCompiledCodeLoaded(true);
    // With compiled code loaded, an undefined value can carry a declared array kind. This makes
    // type 5 acceptable here, though it is refused for a plain undefined value.
    grid.SetU8(kOffUndefinedArrayKind, kKindArray2D);
    ASSERT_TRUE(ResizeArrayValue(grid, 5, 2, false, 0, false));
    SetCompiledCodeLoaded(false);
    EXPECT_EQ(grid.Kind(), kKindArray2D);
    EXPECT_EQ(Get(grid, 2).Kind(), kKindUndefined);

    // A whole array given to a row becomes the row (it takes over the block).
    LangValue row = UndefinedValue();
    ASSERT_TRUE(ResizeArrayValue(row, 2, 3, false, 0, false));
    // The grid now owns the block of row, so row must not be cleared afterwards.
    Set(grid, 1, row);
    LangValue word = Text("cell");
    // With a second index the write goes into the row: element 2 of the text array in row 1.
    Set(grid, 1, word, 2);
    ClearValue(word);
    LangValue cell = Get(grid, 1, 2);
    EXPECT_EQ(TextOf(cell), "cell");
    ClearValue(cell);
    // Without a second index the row comes back sharing its block, even though a copy was asked
    // for. This result must not be cleared either.
    LangValue shared = Get(grid, 1);
    EXPECT_EQ(shared.Kind(), kKindTextArray);
    EXPECT_EQ(shared.HandleAt(kOffArrayBlock), row.HandleAt(kOffArrayBlock));

    // A scalar on a row that is an array, without second index: 52.
    Set(grid, 1, Longint(3));
    EXPECT_EQ(TakeError(), kErrNotAnArray);
    EXPECT_EQ(Get(grid, 1).Kind(), kKindTextArray);
    // With this setting on, the same write replaces the whole row by the number. The row's block
    // and its text must be freed then, and row and shared may no longer be used.
    SetIndexedNameCompatibility(true);
    Set(grid, 1, Longint(3));
    EXPECT_EQ(TakeError(), 0);
    EXPECT_EQ(Get(grid, 1).I32(kOffPayload), 3);

    // A row that is not an array is copied deeply.
    LangValue t = Text("deep");
    Set(grid, 2, t);
    LangValue deep = Get(grid, 2);
    // Both the write and the read copy the text, so clearing t and deep leaves the grid's own text
    // alone.
    EXPECT_NE(deep.HandleAt(kOffTextHandle), t.HandleAt(kOffTextHandle));
    ClearValue(t);
    ClearValue(deep);
}

TEST_F(ArrayValues, FindInArray) {
    LangValue& longs = Array(9, 3);
    Set(longs, 1, Longint(1));
    Set(longs, 2, Longint(2));
    Set(longs, 3, Longint(1));
    int32_t count = -1;
    // Asking for a count changes the result: all matches are counted and the last one is returned.
    // Without a count the search stops at the first. For 1, 2, 1 this gives 3 and 1.
    EXPECT_EQ(FindInArray(longs, Longint(1), 0, &count), 3);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(FindInArray(longs, Longint(1), 0, nullptr), 1);
    EXPECT_EQ(FindInArray(longs, Longint(1), 2, nullptr), 3);
    EXPECT_EQ(FindInArray(longs, Real(2.0), 0, nullptr), 2);
    // A start past the last element finds nothing and must still set the count, which held 2 from
    // before, to 0.
    EXPECT_EQ(FindInArray(longs, Longint(1), 4, &count), -1);
    EXPECT_EQ(count, 0);
    LangValue one = Text("1");
    // A text key is not converted to a number, so "1" does not match the longint 1.
    EXPECT_EQ(FindInArray(longs, one, 0, nullptr), -1);
    ClearValue(one);

    LangValue& texts = Array(2, 3);
    for (int32_t i = 1; i <= 2; ++i) {
        LangValue t = Text(i == 1 ? "Apple" : "pear");
        Set(texts, i, t);
        ClearValue(t);
    }
    LangValue pear = Text("pear");
    EXPECT_EQ(FindInArray(texts, pear, 0, nullptr), 2);
    ClearValue(pear);
    LangValue empty = Text("");
    // Element 3 was not written and counts as an empty text. The search starts at 1 because
    // element 0 is empty too and would match first.
    EXPECT_EQ(FindInArray(texts, empty, 1, nullptr), 3);
    ClearValue(empty);
    LangValue s = UndefinedValue();
    SetValueToString(s, 10, P("pear").data());
    LangValue& strings = Array(21, 2, 8);
    Set(strings, 2, s);
    EXPECT_EQ(FindInArray(strings, s, 0, nullptr), 2);

    LangValue& reals = Array(1, 2);
    // 0.1 + 0.2 differs from 0.3 in its last binary digits, so an exact comparison would miss it.
    Set(reals, 2, Real(0.1 + 0.2));
    EXPECT_EQ(FindInArray(reals, Real(0.3), 0, nullptr), 2);
    // No key kind for time arrays.
    EXPECT_EQ(FindInArray(Array(32, 2), Longint(0), 0, nullptr), -1);
}

// Each kind's search: elements 2 and 4 hold the sought value, 1, 3 and 5
// another; the key is of another form the search converts (a string for a
// text, a real within the tolerance). A head counting more elements than its block
// holds finds nothing past the block.
TEST_F(ArrayValues, FindInArrayOfEveryKind) {
    auto date = [](int16_t day, int16_t month, int16_t year) {
        LangValue v = UndefinedValue();
        v.SetKind(kKindDate);
        v.SetI16(kOffDateDay, day);
        v.SetI16(kOffDateMonth, month);
        v.SetI16(kOffDateYear, year);
        return v;
    };
    auto boolean = [](bool on) {
        LangValue v = UndefinedValue();
        v.SetKind(kKindBoolean);
        v.SetU8(kOffPayload, on ? 1 : 0);
        return v;
    };
    auto pointer = [](char name) {
        LangValue v = UndefinedValue();
        v.SetKind(kKindPointer);
        const Handle record = mac::NewHandleClear(kPointerRecordSize);
        mac::HandleData(record)[0] = 3;
        mac::HandleData(record)[kOffPtrName] = 1;
        mac::HandleData(record)[kOffPtrName + 1] = uint8_t(name);
        v.SetHandleAt(kOffPayload, record);
        return v;
    };
    auto string = [](const char* s) {
        LangValue v = UndefinedValue();
        SetValueToString(v, 20, P(s).data());
        return v;
    };
    struct Case {
        const char* name;
        uint8_t type;
        int16_t stringLength;
        // Functions instead of values, because text and pointer values own handles. Each call
        // gives a fresh value that the loop can clear independently.
        std::function<LangValue()> sought, other, key;
    };
    // The unwanted values are close to the sought ones: the same number with the other sign, day
    // and month exchanged, or a text that is one letter shorter or longer. A comparison that looks
    // at only part of a value would fail.
    const Case cases[] = {
        {"real", 1, 0, [] { return Real(0.3); }, [] { return Real(0.5); }, [] { return Real(0.1 + 0.2); }},
        {"integer", 8, 0, [] { return Integer(-7); }, [] { return Integer(7); }, [] { return Longint(-7); }},
        {"longint", 9, 0, [] { return Longint(70000); }, [] { return Longint(-70000); }, [] { return Real(70000.0); }},
        {"date", 4, 0, [&] { return date(3, 4, 2021); }, [&] { return date(4, 3, 2021); }, [&] { return date(3, 4, 2021); }},
        {"text", 2, 0, [] { return Text("pear"); }, [] { return Text("pea"); }, [&] { return string("pear"); }},
        {"string", 21, 8, [] { return Text("pear"); }, [] { return Text("pears"); }, [] { return Text("pear"); }},
        {"pointer", 23, 0, [&] { return pointer('x'); }, [&] { return pointer('y'); }, [&] { return pointer('x'); }},
        {"boolean", 6, 0, [&] { return boolean(true); }, [&] { return boolean(false); }, [&] { return boolean(true); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LangValue& a = Array(c.type, 5, c.stringLength);
        for (int32_t i = 1; i <= 5; ++i) {
            LangValue v = i % 2 == 0 ? c.sought() : c.other();
            Set(a, i, v);
            ClearValue(v);
        }
        LangValue key = c.key();
        int32_t count = -1;
        EXPECT_EQ(FindInArray(a, key, 0, nullptr), 2);
        // A negative start is treated like 0.
        EXPECT_EQ(FindInArray(a, key, -3, nullptr), 2);
        // The start index is itself searched: from 2 the match at 2 is found, from 3 the next one
        // at 4.
        EXPECT_EQ(FindInArray(a, key, 2, nullptr), 2);
        EXPECT_EQ(FindInArray(a, key, 3, nullptr), 4);
        EXPECT_EQ(FindInArray(a, key, 5, nullptr), -1);
        EXPECT_EQ(FindInArray(a, key, 6, &count), -1);
        EXPECT_EQ(count, 0);
        EXPECT_EQ(FindInArray(a, key, 0, &count), 4);
        EXPECT_EQ(count, 2);
        EXPECT_EQ(FindInArray(a, key, 3, &count), 4);
        EXPECT_EQ(count, 1);
        LangValue other = c.other();
        EXPECT_EQ(FindInArray(a, other, 2, nullptr), 3);
        EXPECT_EQ(FindInArray(a, other, 0, &count), 5);
        EXPECT_EQ(count, c.type == 6 ? 4 : 3);  // a boolean array's element 0 is false too
        ClearValue(other);
        const int32_t held = a.I32(kOffArrayCount);
        // The block still holds elements 0 to 5. The search has to stop at the block's size, since
        // going by the count of 64 would read beyond it.
        a.SetI32(kOffArrayCount, 64);
        EXPECT_EQ(FindInArray(a, key, 5, nullptr), -1);
        EXPECT_EQ(FindInArray(a, key, 0, &count), 4);
        a.SetI32(kOffArrayCount, held);
        // Booleans are left out because their elements are bits, and a width in bytes cannot be
        // worked out for them.
        if (c.type != 6) {
            // The block cut to elements 0..3 under a head still counting 5.
            const Handle block = a.HandleAt(kOffArrayBlock);
            const int32_t header = c.type == 21 ? kStringArrayHeader : 0;
            // Divides by 6 for elements 0 to 5. For longints this is 24 / 6 = 4 bytes; for strings
            // of length 8 it is 60 / 6 = 10 after the header.
            const int32_t width = (mac::GetHandleSize(block) - header) / 6;
            // A text array's elements 4 and 5 are left owning their texts.
            std::vector<Handle> cutOff;
            if (c.type == 2)
                for (int32_t i = 4; i <= 5; ++i)
                    cutOff.push_back(Handle(mac::LoadLE32(mac::HandleData(block) + i * width + 2)));
            // The handles of a text array's last two elements had to be collected before this
            // call, because the cut removes the only other record of them.
            mac::SetHandleSize(block, header + 4 * width);
            EXPECT_EQ(FindInArray(a, key, 3, nullptr), -1);
            // Element 4 is gone, so the last match is now 2 and the only one.
            EXPECT_EQ(FindInArray(a, key, 0, &count), 2);
            EXPECT_EQ(count, 1);
            // Makes the head agree with the shortened block again before TearDown clears the
            // array.
            a.SetI32(kOffArrayCount, 3);
            for (Handle h : cutOff) mac::DisposeHandle(h);
        }
        ClearValue(key);
    }
}

// Texts are compared exactly, case and all, never as patterns; reals within
// the tolerance the settings hold.
TEST_F(ArrayValues, FindInArrayComparisonRules) {
    for (const uint8_t type : {uint8_t(2), uint8_t(21)}) {
        SCOPED_TRACE(int(type));
        LangValue& texts = Array(type, 3, type == 21 ? 8 : 0);
        // "pe@" shows that @ is an ordinary character here: as a pattern, the key "@" would find
        // an element. The empty key gives 0 and not 3, because element 0 is empty and comes first.
        const char* held[] = {"pe@", "pear", ""};
        for (int32_t i = 1; i <= 3; ++i) {
            LangValue t = Text(held[i - 1]);
            Set(texts, i, t);
            ClearValue(t);
        }
        struct Case {
            const char* key;
            int32_t found;
        };
        for (const Case& k : {Case{"pe@", 1}, Case{"PE@", -1}, Case{"@", -1}, Case{"pear", 2}, Case{"Pear", -1}, Case{"pea", -1},
                              Case{"pear ", -1}, Case{"", 0}}) {
            SCOPED_TRACE(k.key);
            LangValue key = Text(k.key);
            EXPECT_EQ(FindInArray(texts, key, 0, nullptr), k.found);
            ClearValue(key);
        }
    }
    LangValue& reals = Array(1, 2);
    Set(reals, 1, Real(1.0));
    Set(reals, 2, Real(2.0));
    // The tolerance is shared state outside the fixture, so it is saved here and put back after
    // the loop.
    const double saved = NumberTextState().realEpsilon;
    struct Case {
        double epsilon, key;
        int32_t found;
    };
    // Element 0 holds 0.0 and takes part. With tolerance 2.0 the key 1.5 already matches it,
    // giving 0; with 0.6 the first match is 1.0 at index 1, a difference of 0.5. Tolerance 0.0
    // still finds equal values.
    for (const Case& c : {Case{1e-6, 2.0 + 1e-7, 2}, Case{1e-6, 2.0 + 1e-4, -1}, Case{1e-3, 2.0 + 1e-4, 2},
                          Case{0.0, 2.0, 2}, Case{2.0, 1.5, 0}, Case{0.6, 1.5, 1}}) {
        NumberTextState().realEpsilon = c.epsilon;
        EXPECT_EQ(FindInArray(reals, Real(c.key), 0, nullptr), c.found) << c.epsilon << " " << c.key;
    }
    NumberTextState().realEpsilon = saved;
}

TEST_F(ArrayValues, CompiledModeKeepsKindsAndMaterializesDeclaredArrays) {
    LangValue& longs = Array(9, 2);
    SetCompiledCodeLoaded(true);
    EXPECT_FALSE(ResizeArrayValue(longs, 2, 2, false, 0, false));
    EXPECT_EQ(TakeError(), kErrCompiledArrayChange);
    // The fourth argument silences the error: the change is refused as before, but nothing becomes
    // pending.
    EXPECT_FALSE(ResizeArrayValue(longs, 2, 2, true, 0, false));
    EXPECT_EQ(TakeError(), 0);
    // Compiled mode fixes the kind, not the count, so growing a longint array stays allowed.
    EXPECT_TRUE(ResizeArrayValue(longs, 9, 5, false, 0, false));
    EXPECT_EQ(longs.Kind(), kKindLongintArray);

    LangValue& strings = Array(0, 1, 10);
    EXPECT_FALSE(ResizeArrayValue(strings, 24, 1, false, 20, false));
    EXPECT_EQ(TakeError(), kErrCompiledArrayChange);

    struct Case {
        uint8_t kind;
        int16_t size;
        int32_t bytes;
    };
    // A declared array starts with no counted elements, so the bytes are those of element 0 alone.
    // For strings the declared size is the element size itself, 12, plus the 2-byte header.
    for (const Case& c : {Case{kKindArray2D, 0, 12}, Case{kKindTextArray, 0, 6}, Case{kKindPictureArray, 0, 4},
                          Case{kKindStringArray, 12, 14}, Case{kKindRealArray, 0, 8}, Case{kKindPointerArray, 0, 42}}) {
        LangValue v = UndefinedValue();
        v.SetU8(kOffUndefinedArrayKind, c.kind);
        v.SetI16(kOffUndefinedElementSize, c.size);
        ASSERT_TRUE(MaterializeDeclaredArray(v));
        EXPECT_EQ(v.Kind(), c.kind);
        EXPECT_EQ(v.I32(kOffArrayCount), 0);
        EXPECT_EQ(mac::GetHandleSize(v.HandleAt(kOffArrayBlock)), c.bytes);
        ClearValue(v);
    }
    LangValue plain = UndefinedValue();
    EXPECT_FALSE(MaterializeDeclaredArray(plain));
    SetCompiledCodeLoaded(false);
    // A declared kind alone is not enough: once compiled code is no longer loaded, the value is
    // not turned into an array.
    plain.SetU8(kOffUndefinedArrayKind, kKindRealArray);
    EXPECT_FALSE(MaterializeDeclaredArray(plain));
}

TEST_F(ArrayValues, MemoryFailuresAreReportedAndLeaveConsistentValues) {
    LangValue& texts = Array(2, 2);
    {
        // The failure is confined to this block, so the checks and calls after it can allocate
        // normally.
        mac::ScopedAllocationFailure fail(1);
        EXPECT_FALSE(ResizeArrayValue(texts, 2, 1000, false, 0, false));
    }
    EXPECT_EQ(gReported.action, kActionMemory);
    EXPECT_EQ(gReported.error, mac::memFullErr);
    // A failed growth leaves the old array usable with its old count.
    EXPECT_EQ(texts.I32(kOffArrayCount), 2);
    gReported = {};
    {
        // A change of kind gives up the old array before the new one exists, so this failure
        // leaves the value undefined. The fourth argument again keeps it from being reported.
        mac::ScopedAllocationFailure fail(1);
        EXPECT_FALSE(ResizeArrayValue(texts, 1, 3, true, 0, false));
    }
    EXPECT_EQ(gReported.action, 0);
    EXPECT_EQ(texts.Kind(), kKindUndefined);
    // Copies that cannot be made give empty values.
    ASSERT_TRUE(ResizeArrayValue(texts, 2, 1, false, 0, false));
    LangValue full = Text("full");
    Set(texts, 1, full);
    ClearValue(full);
    for (uint8_t kind : {kKindTextArray, kKindPointerArray}) {
        LangValue& a = kind == kKindTextArray ? texts : Array(23, 1);
        LangValue out = UndefinedValue();
        {
            mac::ScopedAllocationFailure fail(1);
            // The caller gets an element of the right form but without content: text length 0, or
            // pointer handle 0. A length without a handle behind it would mislead later readers.
            GetArrayElement(a, 1, -1, true, out);
        }
        if (kind == kKindTextArray)
            EXPECT_EQ(out.U16(kOffTextLength), 0);
        else
            EXPECT_EQ(out.HandleAt(kOffPayload), 0u);
        ClearValue(out);
    }
    ClearValue(texts);
    // A text element whose copy cannot be made stays empty.
    ASSERT_TRUE(ResizeArrayValue(texts, 2, 1, false, 0, false));
    LangValue t = Text("text");
    {
        mac::ScopedAllocationFailure fail(1);
        Set(texts, 1, t);
    }
    ClearValue(t);
    LangValue back = Get(texts, 1);
    EXPECT_EQ(back.U16(kOffTextLength), 0);
    ClearValue(back);
}

TEST_F(ArrayValues, ResultArraysAreEmptiedOrMade) {
    LangValue& texts = Array(2, 4);
    ResetTextArrayResult(texts);
    EXPECT_EQ(texts.Kind(), kKindTextArray);
    EXPECT_EQ(texts.I32(kOffArrayCount), 0);
    LangValue& other = Array(9, 3);
    // A longint array cannot take texts, so it is replaced by a text array. An array that already
    // fits, like texts above, keeps its kind and is only emptied.
    ResetTextArrayResult(other);
    EXPECT_EQ(other.Kind(), kKindTextArray);
    ResetNumberArrayResult(other);
    EXPECT_EQ(other.Kind(), kKindLongintArray);
    LangValue& reals = Array(1, 3);
    // Real arrays count as number arrays and keep their kind; the longint array is made only where
    // the kind does not fit.
    ResetNumberArrayResult(reals);
    EXPECT_EQ(reals.Kind(), kKindRealArray);
    EXPECT_EQ(reals.I32(kOffArrayCount), 0);

    SetCompiledCodeLoaded(true);
    LangValue declared = UndefinedValue();
    owned_.push_back(&declared);
    // A declared string array is accepted as a text result. It is made with its declared element
    // size, so element 0 and the header take 8 + 2 bytes.
    declared.SetU8(kOffUndefinedArrayKind, kKindStringArray);
    declared.SetI16(kOffUndefinedElementSize, 8);
    ResetTextArrayResult(declared);
    EXPECT_EQ(declared.Kind(), kKindStringArray);
    EXPECT_EQ(mac::GetHandleSize(declared.HandleAt(kOffArrayBlock)), 2 + 8);
    // In compiled mode a value that is not an array is left alone, not turned into one.
    LangValue number = Longint(4);
    ResetTextArrayResult(number);
    EXPECT_EQ(number.Kind(), kKindLongint);
    LangValue wrongDeclared = UndefinedValue();
    // A declared date array does not fit a number result, so the value stays undefined.
    wrongDeclared.SetU8(kOffUndefinedArrayKind, kKindDateArray);
    ResetNumberArrayResult(wrongDeclared);
    EXPECT_EQ(wrongDeclared.Kind(), kKindUndefined);
}

}  // namespace
}  // namespace lang
