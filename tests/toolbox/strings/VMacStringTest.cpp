// Tests of the Mac Roman strings and of what every 8-bit storage shares:
// conversion between the sets, the capacity cut, range editing, the stream
// form of all six string classes, the flat form, and the C-string and
// Pascal-string routines.
#include "toolbox/strings/VMacString.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/toolbox/Memory.h"
#include "tests/support/HandleBytes.h"
#include "tests/support/ToolboxTexts.h"
#include "toolbox/streams/StreamErrors.h"
#include "toolbox/streams/VHandleStream.h"
#include "toolbox/strings/VAnsiString.h"
#include "toolbox/strings/VUniString.h"

namespace {

using test_support::HandleBytes;

using test_support::StoredBytes;

std::vector<uint8_t> SavedVVal(VString& s) {
    Handle h = 0;
    std::vector<uint8_t> out;
    {
        VHandleStream st(&h);
        EXPECT_EQ(st.OpenWriting(), 0);
        EXPECT_EQ(s.SaveToStream(st, kTagVVAL), 0);
        EXPECT_EQ(st.CloseWriting(true), 0);
        // The bytes are copied out while the handle is alive. The stream refers to h, so its scope
        // ends before the handle is disposed of.
        out = HandleBytes(h);
    }
    mac::DisposeHandle(h);
    return out;
}

// Reads one 'VVAL' value from bytes; the caller owns it.
VValue* ReadValue(const std::vector<uint8_t>& bytes) {
    Handle h = 0;
    mac::PtrToHand(bytes.data(), &h, int32_t(bytes.size()));
    VValue* v = nullptr;
    {
        VHandleStream st(&h);
        EXPECT_EQ(st.OpenReading(), 0);
        v = st.GetValue();
        EXPECT_EQ(st.GetError(), 0);
        // The position must stand at the end of the data, which proves that the value read as many
        // bytes as saving wrote.
        EXPECT_EQ(st.GetPos(), int32_t(bytes.size()));
        st.CloseReading();
    }
    mac::DisposeHandle(h);
    return v;
}

}  // namespace

TEST(VMacString, AnsiAndMacConvertBothWays) {
    VMacStr<255> mac;
    mac.AppendCString("\xE9", kCharSetAnsi);
    EXPECT_EQ(StoredBytes(mac), "\x8E");
    // Native text is stored as it comes, so 0xE9 stays. Just text marked ANSI is converted for a
    // Mac string.
    mac.AppendCString("\xE9", kCharSetNative);
    EXPECT_EQ(StoredBytes(mac), "\x8E\xE9");

    // Every copy between the sets converts; the character reads as U+00E9.
    VMacText text;
    text.FromCString("caf\xE9", kCharSetAnsi);
    EXPECT_EQ(StoredBytes(text), "caf\x8E");
    // Character positions start at 1, so 4 is the é. It reads as U+00E9 whichever 8-bit code is
    // stored.
    EXPECT_EQ(text.GetUniCharAt(4), 0xE9);
    VAnsiStr<31> ansi(text);
    EXPECT_EQ(StoredBytes(ansi), "caf\xE9");
    EXPECT_EQ(ansi.GetUniCharAt(4), 0xE9);
    VAnsiText ansiText(ansi);
    VMacStr<8> back(ansiText);
    EXPECT_EQ(StoredBytes(back), "caf\x8E");
    VStr<31> uni(back);
    EXPECT_EQ(uni.GetUniCharAt(4), 0xE9);

    // In from UTF-16 and UTF-8.
    VMacStr<31> fromUni;
    const uint16_t units[] = {'x', 0xE9, 'y'};
    fromUni.SetFromUniChars(units, 0, 3, nullptr);
    EXPECT_EQ(StoredBytes(fromUni), "x\x8Ey");
    // The count is in bytes: the é takes two in UTF-8, so 5 bytes become 4 characters.
    fromUni.SetFromChars("caf\xC3\xA9", 0, 5, kCharSetUTF8, nullptr);
    EXPECT_EQ(StoredBytes(fromUni), "caf\x8E");
    fromUni.SetUniCharAt(1, 0xE9);
    EXPECT_EQ(StoredBytes(fromUni),
              "\x8E"
              "af\x8E");
    // Positions outside 1 to the length, here 0 and 5, answer 0 instead of reading beyond the
    // text.
    EXPECT_EQ(fromUni.GetUniCharAt(0), 0);
    EXPECT_EQ(fromUni.GetUniCharAt(5), 0);
}

TEST(VMacString, FixedStoragesCutAtTheirCapacity) {
    VMacStr<4> four("abcdef");
    EXPECT_EQ(StoredBytes(four), "abcd");
    // SetLength refuses a length over the capacity and leaves the text alone, while constructing
    // and appending cut theirs to fit.
    EXPECT_FALSE(four.SetLength(5));
    EXPECT_EQ(StoredBytes(four), "abcd");

    VMacStr<255> full;
    std::string many(300, 'q');
    full.AppendCString(many.c_str(), kCharSetMac);
    EXPECT_EQ(full.GetLength(), 255);
    EXPECT_FALSE(full.SetLength(256));

    // A caller's buffer: a capacity beyond the length byte is cut to 255, and
    // a length byte beyond the capacity is cut when taken over.
    char buffer[300] = {};
    VMacStrInMem wide(buffer, 1000, true);
    EXPECT_EQ(wide.GetCapacity(), 255);
    char small[8] = {'\x09', 'a', 'b', 'c', 'd', 'e', 'f', 'g'};
    // With false the buffer's present content is taken over. Its length byte of 9 is cut to the
    // capacity of 4, and the NUL goes to byte 5, over the e.
    VMacStrInMem taken(small, 4, false);
    EXPECT_EQ(StoredBytes(taken), "abcd");
    EXPECT_EQ(small[5], 0);
}

TEST(VMacString, RangeEditing) {
    struct Case {
        const char* name;
        void (*edit)(VString&);
        const char* expected;
    } cases[] = {
        {"insert", [](VString& s) { s.Insert(VStr<8>("XY"), 3); }, "abXYcdef"},
        {"insert clamps pos", [](VString& s) { s.Insert(VAnsiStr<8>("\xE9"), 99); }, "abcdef\x8E"},
        {"replace", [](VString& s) { s.Replace(VMacStr<8>("Z"), 2, 3); }, "aZef"},
        {"replace cut at end", [](VString& s) { s.Replace(VMacStr<8>("Z"), 5, 9); }, "abcdZ"},
        {"replace beyond", [](VString& s) { s.Replace(VMacStr<8>("Z"), 7, 1); }, "abcdef"},
        {"remove", [](VString& s) { s.Remove(2, 2); }, "adef"},
        {"remove cut", [](VString& s) { s.Remove(5, 50); }, "abcd"},
        {"substring", [](VString& s) { s.SubString(3, 2); }, "cd"},
        {"substring cut", [](VString& s) { s.SubString(4, 99); }, "def"},
        {"substring beyond", [](VString& s) { s.SubString(9, 1); }, ""},
        {"insert char", [](VString& s) { s.InsertUniChar(0xE9, 1); },
         "\x8E"
         "abcdef"},
        {"insert char beyond", [](VString& s) { s.InsertUniChar('x', 8); }, "abcdef"},
        {"self insert", [](VString& s) { s.Insert(s, 4); }, "abcabcdefdef"},
    };
    for (const Case& c : cases) {
        // The same edits run on a growing handle and on a fixed buffer, since both must give the
        // same text while there is room.
        VMacText text;
        text.FromCString("abcdef", kCharSetMac);
        c.edit(text);
        EXPECT_EQ(StoredBytes(text), c.expected) << c.name << " (text)";
        VMacStr<255> fixed("abcdef");
        c.edit(fixed);
        EXPECT_EQ(StoredBytes(fixed), c.expected) << c.name << " (fixed)";
    }

    // In a full fixed storage the inserted text stays whole and the tail
    // gives way; a replacement that would not fit changes nothing.
    VMacStr<6> six("abcdef");
    six.Insert(VMacStr<8>("XY"), 2);
    EXPECT_EQ(StoredBytes(six), "aXYbcd");
    // One character replaced by four would make 9 in a storage of 6, so nothing happens.
    // InsertUniChar is refused in a full storage too, unlike Insert, which drops the tail.
    six.Replace(VMacStr<8>("1234"), 1, 1);
    EXPECT_EQ(StoredBytes(six), "aXYbcd");
    six.InsertUniChar('z', 1);
    EXPECT_EQ(StoredBytes(six), "aXYbcd");

    // The backwards flag has no effect on 8-bit text.
    VMacStr<31> find("abcabc");
    // Even with the flag set, the search from 3 runs forward and finds the b at 5. A start past
    // the end answers 0, which is no valid position.
    EXPECT_EQ(find.FindUniChar('b', 3, true), 5);
    EXPECT_EQ(find.FindUniChar('b', 7, false), 0);
}

TEST(VMacString, StreamFormOfEveryClassRoundTripsExactly) {
    for (int32_t id = kStrClassUniInMem; id <= kStrClassAnsiText; ++id) {
        VString* s = VString::NewStringOfClass(id);
        // Each of the two makers covers a part of the class ids, so the second is asked when the
        // first answers null.
        if (!s) s = NewByteStringOfClass(id);
        ASSERT_NE(s, nullptr) << id;
        s->FromCString("caf\xE9!", kCharSetAnsi);
        std::vector<uint8_t> saved = SavedVVal(*s);
        VValue* loaded = ReadValue(saved);
        ASSERT_NE(loaded, nullptr) << id;
        ASSERT_EQ(loaded->GetValueKind(), kValueKindString);
        auto* str = static_cast<VString*>(loaded);
        EXPECT_EQ(str->GetStringClassId(), id);
        EXPECT_EQ(str->CompareStrings(*s, true), 0) << id;
        // Saving the loaded string again must give the same bytes, which also catches differences
        // that the text comparison would not show.
        EXPECT_EQ(SavedVVal(*str), saved) << id;
        delete loaded;
        delete s;
    }

    // A Mac string writes its own set and its bytes with the NUL.
    VMacStr<8> mac("\xE9");
    // The length is stored low byte first and leaves out the NUL: 1, 0, 0, 0 stands for the single
    // character 0x8E, and the NUL follows it.
    const std::vector<uint8_t> expected = {8, 0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0x8E, 0};
    EXPECT_EQ(SavedVVal(mac), expected);
}

TEST(VMacString, StoredTextTooLongOrCutIsRefused) {
    VAnsiText longText;
    for (int i = 0; i < 300; ++i) longText.AppendChar(char('a' + i % 26), kCharSetAnsi);
    Handle h = 0;
    {
        VHandleStream st(&h);
        ASSERT_EQ(st.OpenWriting(), 0);
        longText.SaveToStream(st, 0);
        VMacStr<4>("abcde").SaveToStream(st, 0);
        // This marker follows the two strings. Reading it back correctly at the end shows that a
        // refused load still moves past its whole text.
        st.PutLong(0x5A5A5A5A);
        ASSERT_EQ(st.CloseWriting(true), 0);
        ASSERT_EQ(st.OpenReading(), 0);
        VMacStr<255> keep("keep");
        EXPECT_EQ(keep.LoadFromStream(st, 0), kStringLoadTooLong);
        EXPECT_EQ(StoredBytes(keep), "keep");
        // 8 bytes come before the text, then 300 characters and the NUL.
        EXPECT_EQ(st.GetPos(), 8 + 301);
        VMacStr<3> small("ab");
        EXPECT_EQ(small.LoadFromStream(st, 0), kStringLoadTooLong);
        EXPECT_EQ(StoredBytes(small), "ab");
        EXPECT_EQ(st.GetLong(), 0x5A5A5A5A);
        st.CloseReading();
    }
    mac::DisposeHandle(h);

    // A length beyond the stored bytes changes nothing.
    const uint8_t cut[] = {50, 0, 0, 0, 0, 0, 0, 0, 'x', 'y', 0};
    mac::PtrToHand(cut, &h, sizeof cut);
    {
        VHandleStream st(&h);
        ASSERT_EQ(st.OpenReading(), 0);
        VMacText text;
        text.FromCString("old", kCharSetMac);
        EXPECT_NE(text.LoadFromStream(st, 0), 0);
        EXPECT_EQ(StoredBytes(text), "old");
        st.CloseReading();
    }
    mac::DisposeHandle(h);
}

TEST(VMacString, FlatFormIsAnAnsiPascalString) {
    VMacStr<31> s("ab\xE9");
    // The size is one more than the 4 bytes ToBytes writes, which are the length byte and 3
    // characters. The fill byte after them must survive.
    EXPECT_EQ(s.GetFlatSize(), 5);
    uint8_t buf[16];
    std::memset(buf, 0xEE, sizeof buf);
    auto* end = static_cast<uint8_t*>(s.ToBytes(buf, -1));
    EXPECT_EQ(end - buf, 4);
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 5), (std::vector<uint8_t>{3, 'a', 'b', 0xE9, 0xEE}));

    VMacText back;
    // The answer is the position after the bytes read, the same one that ToBytes returned. The
    // ANSI 0xE9 is converted back to the Mac 0x8E.
    EXPECT_EQ(back.FromBytes(buf, -1), buf + 4);
    EXPECT_EQ(StoredBytes(back), "ab\x8E");
    EXPECT_FALSE(back.IsNull(-1));
}

TEST(VMacText, HandlesAndCopies) {
    int32_t handles = mac::LiveHandleCount();
    {
        VMacText empty;
        // A new empty text has a handle of 2 bytes, and SetEmpty(true) further down shrinks back
        // to this size.
        EXPECT_EQ(mac::GetHandleSize(empty.GetHandle()), 2);
        EXPECT_TRUE(empty.IsGrowable());
        EXPECT_EQ(empty.GetCapacity(), kGrowableCapacity);

        Handle h = 0;
        mac::PtrToHand("abcdefghi", &h, 10);
        VMacText taken(h, false);
        EXPECT_EQ(taken.GetLength(), 9);
        taken.SetLength(3);
        // Shortening the text also shrinks the handle, to 3 characters and the NUL.
        EXPECT_EQ(mac::GetHandleSize(h), 4);
        taken.SetEmpty(true);
        EXPECT_EQ(mac::GetHandleSize(h), 2);

        // A lent handle stays the lender's.
        Handle lent = 0;
        mac::PtrToHand("xyz", &lent, 4);
        {
            // With true the handle is only borrowed, so the destructor must leave it valid. The
            // test disposes of it itself.
            VMacText borrower(lent, true);
            EXPECT_EQ(StoredBytes(borrower), "xyz");
        }
        EXPECT_TRUE(mac::IsValidHandle(lent));
        mac::DisposeHandle(lent);

        // Copies are independent; the in-memory clone is a second view.
        VMacText original;
        original.FromCString("one", kCharSetMac);
        VValue* clone = original.Clone();
        original.SetUniCharAt(1, 'O');
        EXPECT_EQ(StoredBytes(*static_cast<VString*>(clone)), "one");
        delete clone;
        VMacText assigned;
        assigned = original;
        EXPECT_EQ(StoredBytes(assigned), "One");

        char buffer[10] = {};
        VMacStrInMem view(buffer, 8, true);
        view.FromCString("ab", kCharSetMac);
        // A clone of an in-memory string refers to the same buffer, so writing through it changes
        // view. Deleting it must not touch the buffer, which is on the stack.
        VValue* second = view.Clone();
        static_cast<VString*>(second)->SetUniCharAt(1, 'A');
        EXPECT_EQ(StoredBytes(view), "Ab");
        delete second;

        // Moving every unlocked block does not disturb the text.
        mac::CompactMemory();
        original.Insert(VMacStr<8>("--"), 2);
        EXPECT_EQ(StoredBytes(original), "O--ne");
    }
    EXPECT_EQ(mac::LiveHandleCount(), handles);
}

TEST(VMacText, FailedMemoryChangesNothing) {
    VMacText text;
    text.FromCString("abc", kCharSetMac);
    {
        mac::ScopedAllocationFailure fail(1);
        text.AppendCString("def", kCharSetMac);
    }
    EXPECT_EQ(StoredBytes(text), "abc");

    // A conversion whose scratch block cannot be had leaves the text.
    std::vector<uint16_t> units(2000, 'u');
    {
        mac::ScopedAllocationFailure fail(1);
        // The 2000 units are valid input, as the repeated call after the scope shows, so the
        // unchanged text is due to the failed allocation alone.
        text.SetFromUniChars(units.data(), 0, int32_t(units.size()), nullptr);
    }
    EXPECT_EQ(StoredBytes(text), "abc");
    text.SetFromUniChars(units.data(), 0, int32_t(units.size()), nullptr);
    EXPECT_EQ(text.GetLength(), 2000);
}

TEST(ByteStringRoutines, BoundsAndResults) {
    EXPECT_EQ(CStringLength("abc"), 3u);
    const uint16_t uni[] = {'a', 'b', 0};
    EXPECT_EQ(UniCStringLength(uni), 2u);
    char copy[8];
    CStringCopy("hey", copy);
    EXPECT_STREQ(copy, "hey");

    uint8_t twenty[21] = {20};
    for (int i = 1; i <= 20; ++i) twenty[i] = uint8_t('a' + i - 1);
    uint8_t dest[32] = {7, 'x'};
    // Size 0 leaves no room even for the length byte, so the destination stays as it is.
    PStringCopyBounded(twenty, dest, 0);
    EXPECT_EQ(dest[0], 7);
    // The size counts the length byte: 11 gives 10 of the 20 characters.
    PStringCopyBounded(twenty, dest, 11);
    EXPECT_EQ(dest[0], 10);
    EXPECT_EQ(std::memcmp(dest + 1, "abcdefghij", 10), 0);

    uint8_t range[8];
    // The start is 1-based, so 3 and 2 take "cd". The result points just past the last byte
    // written.
    EXPECT_EQ(PStringFromRange(range, twenty, 3, 2), range + 3);
    EXPECT_EQ(std::vector<uint8_t>(range, range + 3), (std::vector<uint8_t>{2, 'c', 'd'}));

    char cstr[8] = "zzzzzzz";
    // The size of 4 includes the NUL and leaves 3 characters. With size 0 the buffer is not
    // touched.
    PStringToCStringBounded(twenty, cstr, 4);
    EXPECT_STREQ(cstr, "abc");
    PStringToCStringBounded(twenty, cstr, 0);
    EXPECT_STREQ(cstr, "abc");

    const uint8_t ab[] = {2, 'a', 'b'}, abc[] = {3, 'a', 'b', 'c'}, ac[] = {2, 'a', 'c'};
    EXPECT_EQ(PStringCompareBytes(ab, abc), -1);
    EXPECT_EQ(PStringCompareBytes(abc, ab), 1);
    EXPECT_EQ(PStringCompareBytes(ab, ac), -1);
    const uint8_t empty[] = {0}, five[] = {5, 'a', 'b', 'c', 'd', 'e'};
    // When one string begins with the other, the result is the difference of the lengths, 5 - 0
    // here. Callers should test the sign and not compare with 1.
    EXPECT_EQ(PStringCompareBytes(five, empty), 5);

    uint8_t p[8] = {9};
    CStringToPStringBounded("abc", p, 3);
    EXPECT_EQ(std::vector<uint8_t>(p, p + 3), (std::vector<uint8_t>{2, 'a', 'b'}));
    // A size of 1 holds just the length byte, so the result is an empty string and not an
    // untouched buffer.
    CStringToPStringBounded("abc", p, 1);
    EXPECT_EQ(p[0], 0);
}
