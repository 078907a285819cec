// The array primitives: new arrays of each kind, appending across kinds
// (and appends that run out of memory, which must leave the array as it
// was), setting, reading, searching, deleting, and the byte helpers.
#include "language/values/ArrayValueHelpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "language/values/LangValueOps.h"
#include "platform/toolbox/ByteOrder.h"
#include "platform/toolbox/Memory.h"
#include "tests/support/HandleBytes.h"
#include "tests/support/LangValues.h"

namespace lang {
namespace {

using test_support::HandleBytes;
using test_support::TextHandle;
using test_values::P;
using test_values::StringOf;

// Doubles as a leak check: the live handle count taken before the test must be back once the kept
// values and handles are released. A value that owns a handle therefore has to come from Value().
// Plain LangValue locals are never cleared, so they may not be left as the owner of one.
class ArrayHelpers : public ::testing::Test {
protected:
    void SetUp() override { baseline_ = mac::LiveHandleCount(); }
    void TearDown() override {
        // Values and kept handles are released separately, which works because the appends copy
        // what they are given. A handle that was kept and also owned by a value would be disposed
        // twice here.
        for (auto& v : values_) ClearValue(*v);
        for (Handle h : handles_) mac::DisposeHandle(h);
        EXPECT_EQ(mac::LiveHandleCount(), baseline_);
    }
    // A value freed at the end of the test.
    LangValue& Value() {
        // Each value sits in its own heap allocation, so references handed out earlier stay valid
        // when the vector grows.
        values_.push_back(std::make_unique<LangValue>(UndefinedValue()));
        return *values_.back();
    }
    // elementSize matters for string arrays; the other kinds are created with 0. The check is an
    // EXPECT because ASSERT macros can't be used in a function that returns a value.
    LangValue& NewOfKind(uint8_t kind, int16_t elementSize = 0) {
        LangValue& v = Value();
        EXPECT_TRUE(NewArrayValueOfKind(v, kind, elementSize));
        return v;
    }
    // For handles the test itself owns. Don't pass one that a value or an array element already
    // owns.
    Handle Keep(Handle h) {
        handles_.push_back(h);
        return h;
    }
    // Size of the whole block: element 0 is included, and so is the two-byte header of a string
    // array. A longint array with 4 elements gives 5 * 4 = 20.
    static int32_t BlockBytes(const LangValue& a) { return mac::GetHandleSize(a.HandleAt(kOffArrayBlock)); }
    static int32_t Count(const LangValue& a) { return a.I32(kOffArrayCount); }
    static std::string TextAt(const LangValue& a, int32_t i) {
        // One length byte plus at most 255 characters.
        uint8_t out[256];
        GetArrayElementText(a, i, out, 255);
        return StringOf(out);
    }
    static std::string HandleString(Handle h) {
        const std::vector<uint8_t> bytes = HandleBytes(h);
        return std::string(bytes.begin(), bytes.end());
    }
    // Reads the elements one by one from 1, so element 0 never shows up in the comparisons.
    static std::vector<bool> Bits(const LangValue& a) {
        std::vector<bool> out;
        for (int32_t i = 1; i <= Count(a); ++i) out.push_back(GetBooleanArrayElement(a, i));
        return out;
    }

    std::vector<std::unique_ptr<LangValue>> values_;
    std::vector<Handle> handles_;
    int32_t baseline_ = 0;
};

// A new array has count 0, yet its block already holds one zeroed element, element 0. The sizes
// listed are therefore the size of one element, with two exceptions: a string array adds its
// header (2 + 12 = 14), and booleans are bits packed in 16-bit words, so the smallest block is 2
// bytes.
TEST_F(ArrayHelpers, NewArraysHoldElementZeroOnly) {
    struct Case {
        uint8_t kind;
        int16_t elementSize;
        int32_t bytes;
    };
    for (const Case& c :
         {Case{kKindRealArray, 0, 8}, Case{kKindIntegerArray, 0, 4}, Case{kKindLongintArray, 0, 4},
          Case{kKindDateArray, 0, 6}, Case{kKindTextArray, 0, 6}, Case{kKindPictureArray, 0, 4},
          Case{kKindPointerArray, 0, 42}, Case{kKindStringArray, 12, 14}, Case{kKindBooleanArray, 0, 2}}) {
        // The cast makes the trace print a number; a uint8_t would come out as a character.
        SCOPED_TRACE(int(c.kind));
        LangValue& a = NewOfKind(c.kind, c.elementSize);
        EXPECT_EQ(a.Kind(), c.kind);
        EXPECT_EQ(GetArrayValueSize(a), 0);
        EXPECT_EQ(a.I16(kOffArrayCurrent), 0);
        // Fatal on a mismatch, because the reads below go through the raw block and rely on this
        // size.
        ASSERT_EQ(BlockBytes(a), c.bytes);
        const uint8_t* data = mac::HandleData(a.HandleAt(kOffArrayBlock));
        // A string array stores its element size in the first two bytes, low byte first, so 12 is
        // stored as 12, 0. The zero check has to start after it.
        const int32_t header = c.kind == kKindStringArray ? 2 : 0;
        if (header) {
            EXPECT_EQ(data[0] | data[1] << 8, c.elementSize);
        }
        EXPECT_TRUE(
            AllBytesZero(std::span<const uint8_t>(data + header, size_t(c.bytes - header)), int16_t(c.bytes - header)));
    }
    // Kinds without a constructor, and a string size no element can have.
    for (uint8_t kind : {uint8_t(kKindArray2D), uint8_t(kKindLongint), uint8_t(kKindTimeArray)}) {
        LangValue& v = Value();
        // A refused kind must leave the value undefined, not half made.
        EXPECT_FALSE(NewArrayValueOfKind(v, kind, 0));
        EXPECT_EQ(v.Kind(), kKindUndefined);
    }
    EXPECT_FALSE(NewStringArrayValue(Value(), 300));
    // -1 tells a value that isn't an array from an empty array, which gives 0.
    EXPECT_EQ(GetArrayValueSize(test_values::Longint(4)), -1);
    {
        mac::ScopedAllocationFailure fail(1);
        LangValue& v = Value();
        EXPECT_FALSE(NewTextArrayValue(v));
        EXPECT_EQ(v.Kind(), kKindUndefined);
    }
}

TEST_F(ArrayHelpers, StringArraysKeepWhatTheirElementsHold) {
    // The element size counts the length byte, so size 11 holds 10 characters. All three appends
    // succeed; longer text is cut, not refused.
    LangValue& strings = NewOfKind(kKindStringArray, 11);
    const Handle long300 = Keep(TextHandle(std::string(150, 'a') + std::string(150, 'b')));
    ASSERT_TRUE(AppendTextHandleToArray(strings, long300));
    ASSERT_TRUE(AppendTextToArray(strings, P(std::string(255, 'c')).data()));
    ASSERT_TRUE(AppendTextToArray(strings, P("short").data()));
    EXPECT_EQ(Count(strings), 3);
    EXPECT_EQ(TextAt(strings, 1), std::string(10, 'a'));
    EXPECT_EQ(TextAt(strings, 2), std::string(10, 'c'));
    EXPECT_EQ(TextAt(strings, 3), "short");
    // The header, then element 0 and the three appended: 2 + 44 = 46 bytes.
    EXPECT_EQ(BlockBytes(strings), 2 + 4 * 11);

    // A longer handle set into element 1 of size 8 leaves element 2 intact.
    LangValue& eight = NewOfKind(kKindStringArray, 8);
    ASSERT_TRUE(AppendTextToArray(eight, P("one").data()));
    ASSERT_TRUE(AppendTextToArray(eight, P("two").data()));
    // Element 2 starts 8 bytes after element 1, so the 20 characters must be cut to 7 before they
    // are copied.
    SetTextArrayElementFromHandle(eight, 1, Keep(TextHandle(std::string(20, 'x'))));
    EXPECT_EQ(TextAt(eight, 1), std::string(7, 'x'));
    EXPECT_EQ(TextAt(eight, 2), "two");
    // Handle 0 stands for empty text: the element is emptied, not left as it was.
    SetTextArrayElementFromHandle(eight, 2, 0);
    EXPECT_EQ(TextAt(eight, 2), "");
    SetTextArrayElement(eight, 2, P("three-four").data());
    EXPECT_EQ(TextAt(eight, 2), "three-f");

    uint8_t out[256];
    // The caller's limit applies as well: the element holds 10 characters, but only 4 fit the
    // request.
    GetStringArrayElement(strings, 1, out, 4);
    EXPECT_EQ(StringOf(out), "aaaa");
}

// The array's kind decides how a number is stored, whichever appender is called. Longint arrays
// drop the fraction towards zero (-2.9 becomes -2), integer arrays also keep just the low 16 bits
// (70000 - 65536 = 4464), and boolean arrays store whether the number is nonzero.
TEST_F(ArrayHelpers, NumbersGoToTheAppenderOfTheArraysKind) {
    LangValue& longs = NewOfKind(kKindLongintArray);
    LangValue& reals = NewOfKind(kKindRealArray);
    LangValue& shorts = NewOfKind(kKindIntegerArray);
    LangValue& bools = NewOfKind(kKindBooleanArray);
    LangValue& texts = NewOfKind(kKindTextArray);
    for (LangValue* a : {&longs, &reals, &shorts, &bools}) {
        ASSERT_TRUE(AppendNumberToArray(*a, 70000));
        ASSERT_TRUE(AppendRealToArray(*a, -2.9));
        ASSERT_TRUE(AppendIntegerToArray(*a, 0));
        ASSERT_TRUE(AppendBooleanToArray(*a, true));
    }
    // A text array takes no numbers: the append returns false and the count stays 0.
    EXPECT_FALSE(AppendNumberToArray(texts, 1));
    EXPECT_FALSE(AppendRealToArray(texts, 1.5));
    EXPECT_FALSE(AppendBooleanToArray(texts, true));
    EXPECT_EQ(Count(texts), 0);

    const std::vector<int32_t> longExpected{70000, -2, 0, 1};
    const std::vector<int32_t> shortExpected{4464, -2, 0, 1};
    // Array elements count from 1, the expected vectors from 0.
    for (int32_t i = 1; i <= 4; ++i) {
        EXPECT_EQ(GetArrayElementNumber(longs, i), longExpected[size_t(i - 1)]);
        EXPECT_EQ(GetIntegerArrayElement(shorts, i), shortExpected[size_t(i - 1)]);
        EXPECT_EQ(GetArrayElementNumber(shorts, i), shortExpected[size_t(i - 1)]);
    }
    EXPECT_DOUBLE_EQ(GetArrayElementReal(reals, 2), -2.9);  // reals keep their fraction
    EXPECT_EQ(GetArrayElementNumber(reals, 2), -2);
    EXPECT_DOUBLE_EQ(GetArrayElementReal(longs, 1), 70000.0);
    EXPECT_EQ(Bits(bools), (std::vector<bool>{true, true, false, true}));
    // Exactly one element more each time, element 0 included.
    EXPECT_EQ(BlockBytes(longs), 5 * 4);
    EXPECT_EQ(BlockBytes(reals), 5 * 8);
    // Four elements and element 0 take 5 bits, which fit in one 16-bit word.
    EXPECT_EQ(BlockBytes(bools), 2);
    // Brings the count to 16. With element 0 that makes 17 bits, one more than a word holds.
    for (int32_t i = 0; i < 12; ++i) ASSERT_TRUE(AppendBooleanToArray(bools, false));
    EXPECT_EQ(BlockBytes(bools), 4);  // element 16 needs a second word

    // Out of range and other kinds read as zero.
    EXPECT_EQ(GetArrayElementNumber(longs, 5), 0);
    EXPECT_EQ(GetArrayElementNumber(longs, -1), 0);
    // This reader accepts integer arrays only, so even an element that exists reads as 0 from a
    // longint array.
    EXPECT_EQ(GetIntegerArrayElement(longs, 1), 0);
    EXPECT_FALSE(GetBooleanArrayElement(longs, 1));
    EXPECT_EQ(GetArrayElementNumber(texts, 0), 0);

    // Setting converts like appending does: 70001 - 65536 = 4465.
    SetArrayElementNumber(shorts, 1, 70001);
    SetArrayElementNumber(reals, 1, 3);
    SetArrayElementNumber(longs, 9, 3);  // beyond the count: nothing
    EXPECT_EQ(GetIntegerArrayElement(shorts, 1), 4465);
    EXPECT_DOUBLE_EQ(GetArrayElementReal(reals, 1), 3.0);
    EXPECT_EQ(Count(longs), 4);
}

// AppendValueToArray picks the appender from the kind of the scalar, and the array then converts
// or refuses as in the direct calls. Times and booleans count as numbers; an undefined value or an
// alpha is refused by a longint array.
TEST_F(ArrayHelpers, ScalarValuesAppendByTheirKind) {
    LangValue& texts = NewOfKind(kKindTextArray);
    LangValue alpha = UndefinedValue();
    alpha.SetKind(kKindAlpha);
    // The alpha's characters sit in the value itself, as a length byte and five letters, hence 6
    // bytes.
    std::memcpy(alpha.bytes + kOffPayload, P("alpha").data(), 6);
    LangValue string = UndefinedValue();
    // The limit of 3 cuts "string" to "str" before it ever reaches the array.
    SetValueToString(string, 3, P("string").data());
    // Unlike the two values above, a text value owns a handle, so the fixture has to clear it.
    LangValue& text = Value();
    text = test_values::Text("text");
    ASSERT_TRUE(AppendValueToArray(texts, alpha));
    ASSERT_TRUE(AppendValueToArray(texts, string));
    ASSERT_TRUE(AppendValueToArray(texts, text));
    EXPECT_EQ(TextAt(texts, 1), "alpha");
    EXPECT_EQ(TextAt(texts, 2), "str");
    EXPECT_EQ(TextAt(texts, 3), "text");

    LangValue& longs = NewOfKind(kKindLongintArray);
    LangValue time = UndefinedValue();
    time.SetKind(kKindTime);
    time.SetU32(kOffPayload, 3600);
    LangValue yes = UndefinedValue();
    SetValueToBoolean(yes, true);
    ASSERT_TRUE(AppendValueToArray(longs, time));
    ASSERT_TRUE(AppendValueToArray(longs, yes));
    ASSERT_TRUE(AppendValueToArray(longs, test_values::Integer(-7)));
    EXPECT_EQ(GetArrayElementNumber(longs, 1), 3600);
    EXPECT_EQ(GetArrayElementNumber(longs, 2), 1);
    EXPECT_EQ(GetArrayElementNumber(longs, 3), -7);
    EXPECT_FALSE(AppendValueToArray(longs, UndefinedValue()));
    EXPECT_FALSE(AppendValueToArray(longs, alpha));

    LangValue& dates = NewOfKind(kKindDateArray);
    LangValue date = UndefinedValue();
    date.SetKind(kKindDate);
    date.SetU16(kOffDateDay, 31);
    date.SetU16(kOffDateMonth, 12);
    date.SetU16(kOffDateYear, 1999);
    ASSERT_TRUE(AppendValueToArray(dates, date));
    DateRecord read{};
    GetDateArrayElement(dates, 1, &read);
    EXPECT_EQ(read.day, 31);
    EXPECT_EQ(read.month, 12);
    EXPECT_EQ(read.year, 1999);
    // Reading a date from an array of another kind writes nothing, so the caller's record keeps
    // its old contents. Initialise it before the call.
    DateRecord untouched{1, 2, 3};
    GetDateArrayElement(longs, 1, &untouched);
    EXPECT_EQ(untouched.year, 3);

    // Pictures and BLOBs are copied, the value keeps its own handle.
    LangValue& pictures = NewOfKind(kKindPictureArray);
    LangValue& blob = Value();
    blob.SetKind(kKindBlob);
    blob.SetHandleAt(kOffBlockHandle, TextHandle("blob"));
    blob.SetU32(kOffBlockSize, 4);
    // A picture array takes a BLOB value too.
    ASSERT_TRUE(AppendValueToArray(pictures, blob));
    ASSERT_TRUE(AppendPictureToArray(pictures, 0));
    // Elements are 4-byte handles and element 0 comes first, so element 1 is at offset 4 and
    // element 2 at offset 8.
    const Handle copy = Handle(mac::LoadLE32(mac::HandleData(pictures.HandleAt(kOffArrayBlock)) + 4));
    EXPECT_NE(copy, blob.HandleAt(kOffBlockHandle));
    EXPECT_EQ(HandleBytes(copy), HandleBytes(blob.HandleAt(kOffBlockHandle)));
    SetPictureArrayElement(pictures, 1, copy);  // its own handle: copied before the old one goes
    // Read from the block again, because the set disposed the handle in copy; copy must not be
    // used from here on.
    const Handle replaced = Handle(mac::LoadLE32(mac::HandleData(pictures.HandleAt(kOffArrayBlock)) + 4));
    EXPECT_EQ(HandleString(replaced), "blob");
    // The picture appended with handle 0 is stored as 0, with no empty handle allocated for it.
    EXPECT_EQ(mac::LoadLE32(mac::HandleData(pictures.HandleAt(kOffArrayBlock)) + 8), 0u);

    LangValue& pointers = NewOfKind(kKindPointerArray);
    LangValue& pointer = Value();
    pointer.SetKind(kKindPointer);
    // Two nonzero bytes make the record differ from the zeroed elements around it, so the
    // comparison below shows that it was really copied.
    std::string record(kPointerRecordSize, '\0');
    record[0] = 1;
    record[2] = 3;
    pointer.SetHandleAt(kOffPayload, TextHandle(record));
    ASSERT_TRUE(AppendValueToArray(pointers, pointer));
    LangValue nil = UndefinedValue();
    nil.SetKind(kKindPointer);
    ASSERT_TRUE(AppendPointerToArray(pointers, nil));
    // Fetched after the last append, since growing the block can move its data.
    const uint8_t* elements = mac::HandleData(pointers.HandleAt(kOffArrayBlock));
    EXPECT_EQ(std::memcmp(elements + kPointerRecordSize, record.data(), kPointerRecordSize), 0);
    EXPECT_TRUE(AllBytesZero(std::span<const uint8_t>(elements + 2 * kPointerRecordSize, kPointerRecordSize),
                             kPointerRecordSize));
}

// For each kind, the array is filled to the point where one more element needs a larger block,
// then the append is retried with a later allocation failing each time. After each failure the
// count, the block's bytes and the number of live handles must be as before.
TEST_F(ArrayHelpers, AnAppendThatRunsOutOfMemoryChangesNothing) {
    // Memory fails at each allocation in turn until the append goes through.
    struct Case {
        const char* name;
        uint8_t kind;
        std::function<bool(LangValue&)> append;
        int32_t prefill = 40;  // the next element needs a larger block
    };
    // One handle serves all the appends of its cases: each element gets its own copy, and the
    // fixture disposes the source once.
    const Handle source = Keep(TextHandle("characters"));
    // Booleans need their own prefill: 47 elements and element 0 fill 48 bits, exactly three
    // words, so the next one needs a fourth. After 40 there would still be room, and nothing would
    // be allocated.
    const std::vector<Case> cases{
        {"text", kKindTextArray, [](LangValue& a) { return AppendTextToArray(a, P("new text").data()); }},
        {"text handle", kKindTextArray, [source](LangValue& a) { return AppendTextHandleToArray(a, source); }},
        {"picture", kKindPictureArray, [source](LangValue& a) { return AppendPictureToArray(a, source); }},
        {"longint", kKindLongintArray, [](LangValue& a) { return AppendNumberToArray(a, 5); }},
        {"boolean", kKindBooleanArray, [](LangValue& a) { return AppendBooleanToArray(a, true); }, 47},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LangValue& a = NewOfKind(c.kind);
        for (int32_t i = 0; i < c.prefill; ++i) ASSERT_TRUE(c.append(a));
        int32_t failures = 0;
        // An append that makes two allocations fails for n = 1 and n = 2 and goes through at n =
        // 3, which ends the loop.
        for (int32_t n = 1;; ++n) {
            const std::vector<uint8_t> before = HandleBytes(a.HandleAt(kOffArrayBlock));
            const int32_t live = mac::LiveHandleCount();
            bool appended = false;
            {
                // The guard covers the append alone, so the snapshots and checks around it run
                // with memory working normally.
                mac::ScopedAllocationFailure fail(n);
                appended = c.append(a);
            }
            if (appended) break;
            ++failures;
            EXPECT_EQ(Count(a), c.prefill);
            EXPECT_EQ(HandleBytes(a.HandleAt(kOffArrayBlock)), before);
            // Catches a copy of the characters or picture that was made before the block failed to
            // grow and was then not freed.
            EXPECT_EQ(mac::LiveHandleCount(), live);
            // Stops the test if the append never succeeds; otherwise the loop would have no end.
            ASSERT_LT(n, 10);
        }
        // Proves that the append did allocate. With a prefill that leaves spare room, no failure
        // would have been exercised.
        EXPECT_GE(failures, 1);
        EXPECT_EQ(Count(a), c.prefill + 1);
    }
}

TEST_F(ArrayHelpers, TextElementsOwnTheirCharacters) {
    LangValue& texts = NewOfKind(kKindTextArray);
    ASSERT_TRUE(AppendTextToArray(texts, P("first").data()));
    ASSERT_TRUE(AppendTextToArray(texts, P("").data()));
    // Handle 0 appends an empty element; it isn't an error, and the count still goes up.
    ASSERT_TRUE(AppendTextHandleToArray(texts, 0));
    const uint8_t* e = mac::HandleData(texts.HandleAt(kOffArrayBlock));
    // An element is 6 bytes with its handle at offset 2, so the handle of element 2 is at 2 * 6 +
    // 2 = 14.
    EXPECT_EQ(mac::LoadLE32(e + 2 * kTextElementSize + 2), 0u);  // empty: no handle
    // The setters must free the characters they replace, or the handle count at teardown will be
    // too high.
    SetTextArrayElement(texts, 1, P("replaced").data());
    SetTextArrayElementFromHandle(texts, 2, Keep(TextHandle("from a handle")));
    SetTextArrayElement(texts, 4, P("beyond").data());  // nothing
    EXPECT_EQ(TextAt(texts, 1), "replaced");
    EXPECT_EQ(TextAt(texts, 2), "from a handle");
    EXPECT_EQ(TextAt(texts, 3), "");
    EXPECT_EQ(TextAt(texts, 4), "");

    uint8_t out[256];
    GetArrayElementText(texts, 2, out, 4);
    EXPECT_EQ(StringOf(out), "from");
    const Handle h = Keep(TextHandle("old contents"));
    // Replaces the contents of the caller's handle, which stays the caller's to dispose.
    GetArrayElementTextHandle(texts, 1, h);
    EXPECT_EQ(HandleString(h), "replaced");
    // A missing element empties the handle, so text from an earlier read can't be taken for a
    // result.
    GetArrayElementTextHandle(texts, 9, h);
    EXPECT_EQ(mac::GetHandleSize(h), 0);
    GetArrayElementTextHandle(NewOfKind(kKindLongintArray), 0, h);
    EXPECT_EQ(mac::GetHandleSize(h), 0);
}

// The third argument is the first element to look at, itself included, and a start of 0 means 1.
// The result is an element number, or -1 if nothing matches, if the start is past the count, or if
// the array is of the wrong kind.
TEST_F(ArrayHelpers, SearchesRunFromElementOneToTheCount) {
    LangValue& longs = NewOfKind(kKindLongintArray);
    for (int32_t n : {7, 3, 7}) ASSERT_TRUE(AppendNumberToArray(longs, n));
    SetArrayElementNumber(longs, 0, 3);  // element 0 is never searched
    EXPECT_EQ(FindLongInArray(longs, 3, 0), 2);
    EXPECT_EQ(FindLongInArray(longs, 7, 2), 3);
    EXPECT_EQ(FindLongInArray(longs, 7, 4), -1);
    EXPECT_EQ(FindLongInArray(longs, 9, 1), -1);
    // For a longint array the searched value loses its fraction, so 7.8 looks for 7.
    EXPECT_EQ(FindRealInArray(longs, 7.8, 1), 1);  // truncated
    EXPECT_EQ(FindIntegerInArray(longs, 3, 1), 2);

    LangValue& reals = NewOfKind(kKindRealArray);
    for (double d : {1.5, 2.0}) ASSERT_TRUE(AppendRealToArray(reals, d));
    EXPECT_EQ(FindRealInArray(reals, 1.5, 0), 1);
    EXPECT_EQ(FindLongInArray(reals, 2, 0), 2);
    // Here the elements aren't truncated: 1.5 doesn't match 1, while 2.0 above matches 2.
    EXPECT_EQ(FindLongInArray(reals, 1, 0), -1);  // reals compare exactly

    LangValue& shorts = NewOfKind(kKindIntegerArray);
    ASSERT_TRUE(AppendIntegerToArray(shorts, -4));
    EXPECT_EQ(FindLongInArray(shorts, -4, 1), 1);
    EXPECT_EQ(FindRealInArray(shorts, -4.9, 1), 1);

    LangValue& texts = NewOfKind(kKindTextArray);
    for (const char* s : {"apple", "", "pear"}) ASSERT_TRUE(AppendTextToArray(texts, P(s).data()));
    EXPECT_EQ(FindTextInArray(texts, P("pear").data(), 0), 3);
    // Empty text matches an empty element and isn't treated as the start of "apple".
    EXPECT_EQ(FindTextInArray(texts, P("").data(), 0), 2);  // only the empty element
    EXPECT_EQ(FindTextInArray(texts, P("plum").data(), 0), -1);
    LangValue& strings = NewOfKind(kKindStringArray, 6);
    for (const char* s : {"apple", "pear"}) ASSERT_TRUE(AppendTextToArray(strings, P(s).data()));
    EXPECT_EQ(FindTextInArray(strings, P("pear").data(), 2), 2);
    EXPECT_EQ(FindTextInArray(longs, P("7").data(), 0), -1);
}

// Deletion takes a first element and a number of elements, and fits both to the array: a start
// below 1 becomes 1 and a number that is too large stops at the count. Later elements move down,
// the block shrinks, and whatever the deleted elements owned is freed.
TEST_F(ArrayHelpers, DeletingMovesTheLaterElementsDown) {
    LangValue& bools = NewOfKind(kKindBooleanArray);
    for (bool b : {true, false, false, true}) ASSERT_TRUE(AppendBooleanToArray(bools, b));
    // Booleans share a word, so the later elements have to move down bit by bit. The 4 bits left,
    // element 0 included, still need one word.
    ASSERT_TRUE(DeleteArrayElements(bools, 2, 1));
    EXPECT_EQ(Bits(bools), (std::vector<bool>{true, false, true}));
    EXPECT_EQ(BlockBytes(bools), 2);

    auto longs = [&](std::initializer_list<int32_t> values) -> LangValue& {
        LangValue& a = NewOfKind(kKindLongintArray);
        for (int32_t n : values) EXPECT_TRUE(AppendNumberToArray(a, n));
        return a;
    };
    auto numbers = [](const LangValue& a) {
        std::vector<int32_t> out;
        for (int32_t i = 1; i <= Count(a); ++i) out.push_back(GetArrayElementNumber(a, i));
        return out;
    };
    LangValue& beyond = longs({1, 2, 3});
    // A start past the count still returns true; there is just nothing to delete.
    EXPECT_TRUE(DeleteArrayElements(beyond, 5, 1));
    EXPECT_EQ(numbers(beyond), (std::vector<int32_t>{1, 2, 3}));
    LangValue& tail = longs({1, 2, 3});
    EXPECT_TRUE(DeleteArrayElements(tail, 2, 10));
    EXPECT_EQ(numbers(tail), (std::vector<int32_t>{1}));
    // Elements 2 and 3 are gone, leaving element 0 and element 1 at 4 bytes each.
    EXPECT_EQ(BlockBytes(tail), 8);
    LangValue& head = longs({1, 2, 3, 4});
    head.SetI16(kOffArrayCurrent, 4);
    // Raising the start from -3 to 1 doesn't shorten the number: two elements, 1 and 2, are still
    // deleted.
    EXPECT_TRUE(DeleteArrayElements(head, -3, 2));  // from element 1, never 0
    EXPECT_EQ(numbers(head), (std::vector<int32_t>{3, 4}));
    // The current element was 4 and only two are left, so it goes back to 0.
    EXPECT_EQ(head.I16(kOffArrayCurrent), 0);

    // Deleted texts and rows are freed (the fixture counts the handles).
    LangValue& texts = NewOfKind(kKindTextArray);
    for (const char* s : {"a", "b", "c", "d"}) ASSERT_TRUE(AppendTextToArray(texts, P(s).data()));
    EXPECT_TRUE(DeleteArrayElements(texts, 2, 2));
    EXPECT_EQ(TextAt(texts, 1), "a");
    EXPECT_EQ(TextAt(texts, 2), "d");
    EXPECT_EQ(BlockBytes(texts), 3 * kTextElementSize);
    LangValue& strings = NewOfKind(kKindStringArray, 4);
    for (const char* s : {"x", "y", "z"}) ASSERT_TRUE(AppendTextToArray(strings, P(s).data()));
    EXPECT_TRUE(DeleteArrayElements(strings, 1, 1));
    EXPECT_EQ(TextAt(strings, 1), "y");
    EXPECT_EQ(TextAt(strings, 2), "z");
    // The header stays in place: 2 + 3 * 4 = 14 bytes for element 0, "y" and "z".
    EXPECT_EQ(BlockBytes(strings), 2 + 3 * 4);
    // Built by hand, because NewArrayValueOfKind refuses this kind. The block holds one value head
    // per row, with row 0 in front.
    LangValue& rows = Value();
    rows.SetKind(kKindArray2D);
    rows.SetI32(kOffArrayCount, 3);
    rows.SetHandleAt(kOffArrayBlock, mac::NewHandle(4 * kValueHeadSize));
    // Every head gets a defined kind first, including row 0, which the loop below doesn't fill.
    for (int32_t r = 0; r <= 3; ++r)
        std::memcpy(mac::HandleData(rows.HandleAt(kOffArrayBlock)) + r * kValueHeadSize, UndefinedValue().bytes,
                    kValueHeadSize);
    for (int32_t r = 1; r <= 3; ++r) {
        // Copying the head hands the row's block over to rows. The local must not be cleared
        // afterwards, or the same handles would be freed twice.
        LangValue row = UndefinedValue();
        ASSERT_TRUE(NewTextArrayValue(row));
        ASSERT_TRUE(AppendTextToArray(row, P("row").data()));
        std::memcpy(mac::HandleData(rows.HandleAt(kOffArrayBlock)) + r * kValueHeadSize, row.bytes, kValueHeadSize);
    }
    // Each deleted row owns a block that in turn owns a text handle, and both must be freed. The
    // row that is left goes when the fixture clears rows.
    EXPECT_TRUE(DeleteArrayElements(rows, 1, 2));
    EXPECT_EQ(Count(rows), 1);
    EXPECT_FALSE(DeleteArrayElements(Value(), 1, 1));  // not an array
}

TEST_F(ArrayHelpers, ByteHelpers) {
    uint8_t block[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    // Towards lower addresses within one block.
    CopyBytesForward(std::span<const uint8_t>(block + 2, 8), std::span<uint8_t>(block, 10), 5);
    // Source and destination overlap here. Copying from the lowest address up reads each byte
    // before it is overwritten; in the other order, bytes 2 to 4 would be lost before they were
    // read.
    EXPECT_EQ(std::vector<uint8_t>(block, block + 10), (std::vector<uint8_t>{3, 4, 5, 6, 7, 6, 7, 8, 9, 10}));
    // The count is in 16-bit words, so 2 moves four bytes.
    CopyWordsForward(std::span<const uint8_t>(block + 4, 6), std::span<uint8_t>(block, 10), 2);
    EXPECT_EQ(std::vector<uint8_t>(block, block + 4), (std::vector<uint8_t>{7, 6, 7, 8}));
    // Only two bytes of the destination are left, so 9 is cut to 2 and block[9] receives block[1],
    // which is 6.
    CopyBytesForward(std::span<const uint8_t>(block, 10), std::span<uint8_t>(block + 8, 2), 9);  // kept in the span
    EXPECT_EQ(block[9], 6);
    CopyBytesForward(std::span<const uint8_t>(block, 10), std::span<uint8_t>(block, 10), -1);

    uint8_t zeros[40] = {};
    EXPECT_TRUE(AllBytesZero(zeros, 40));
    // A length of 0 counts as all zero, although block starts with a nonzero byte.
    EXPECT_TRUE(AllBytesZero(block, 0));
    EXPECT_TRUE(AllLongsZero(zeros, 10));
    zeros[39] = 1;
    EXPECT_FALSE(AllLongsZero(zeros, 10));
    // The set byte, 39, belongs to the tenth long (bytes 36 to 39); nine longs end at byte 35.
    EXPECT_TRUE(AllLongsZero(zeros, 9));
    EXPECT_FALSE(AllBytesZero(zeros, 40));

    uint8_t pascal[258];
    CStringToPString("abc", pascal);
    // A zero byte follows the characters, so the destination needs two bytes more than the text: 5
    // for "abc".
    EXPECT_EQ(std::vector<uint8_t>(pascal, pascal + 5), (std::vector<uint8_t>{3, 'a', 'b', 'c', 0}));
    char c[257];
    PStringToCString(pascal, c);
    EXPECT_STREQ(c, "abc");
    // An empty string still writes its terminator, which replaces the "abc" left in the buffer.
    PStringToCString(P("").data(), c);
    EXPECT_STREQ(c, "");
}

}  // namespace
}  // namespace lang
