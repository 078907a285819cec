// Tests of the UTF-16 storages: capacity and truncation, appends with
// conversion, range editing, the in-memory views, and the growable text's
// handle, including memory failures and moved blocks.
#include "toolbox/strings/VUniString.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/toolbox/Memory.h"
#include "tests/support/ToolboxTexts.h"

namespace {

using test_support::Utf16Of;

// The units as stored, the NUL after them included.
std::u16string Stored(const VString& s) {
    // The buffer is read only between LockBuffer and UnlockBuffer, and the units are copied into
    // an owned string before the lock ends. One unit more than GetLength() is taken, so "abc"
    // comes back as four units and a lost NUL shows up in a comparison.
    const auto* p = static_cast<const uint16_t*>(s.LockBuffer());
    std::u16string out(reinterpret_cast<const char16_t*>(p), size_t(s.GetLength()) + 1);
    s.UnlockBuffer();
    return out;
}

}  // namespace

TEST(VStr, FixedCapacityTruncatesSilently) {
    VStr<8> s("abcdefghij");
    EXPECT_EQ(Utf16Of(s), u"abcdefgh");
    EXPECT_EQ(Stored(s), std::u16string(u"abcdefgh") + u'\0');

    VStr<255> big;
    // The appends after the 255th are dropped without an error, so the length stops at the
    // capacity.
    for (int i = 0; i < 300; ++i) big.AppendUniChar(uint16_t('0' + i % 10));
    EXPECT_EQ(big.GetLength(), 255);
    // Unlike an append, a length beyond the capacity is reported: SetLength returns false and
    // leaves the old length.
    EXPECT_FALSE(big.SetLength(256));
    EXPECT_EQ(big.GetLength(), 255);
    // Positions run from 1 to the length. 0 and 256 lie just outside on either side and read as 0
    // rather than as a stray unit.
    EXPECT_EQ(big.GetUniCharAt(0), 0);
    EXPECT_EQ(big.GetUniCharAt(256), 0);
    EXPECT_EQ(big.GetStringClassId(), kStrClassUniInMem);
}

TEST(VStr, AppendsConvertBySet) {
    VStr<31> s;
    // The same letter has different bytes in the two sets: 0xE9 in ANSI and 0x8E in Mac both
    // become U+00E9, so a mixed-up table would show in the first two units.
    s.AppendCString("\xE9", kCharSetNative);  // -1 on UTF-16 storage is ANSI
    s.AppendCString("\x8E", kCharSetMac);
    s.AppendChar('\x80', kCharSetAnsi);  // the euro sign in ANSI
    // A Pascal string begins with its length, here 2, and has no NUL to stop at.
    const uint8_t pascal[] = {2, 'o', 'k'};
    s.AppendPString(pascal, kCharSetMac);
    const uint16_t units[] = {0x263A, 0};
    s.AppendUniCString(units);
    EXPECT_EQ(Utf16Of(s), u"\u00E9\u00E9\u20ACok\u263A");

    VStr<31> utf8;
    // Eight bytes become four units: "x" gives one, the three-byte euro sign one, and the
    // four-byte emoji a surrogate pair. GetLength counts units, not characters, hence the 4 below.
    const char bytes[] = "x\xE2\x82\xAC\xF0\x9F\x98\x80";
    utf8.SetFromChars(bytes, 0, int32_t(std::strlen(bytes)), kCharSetUTF8, nullptr);
    EXPECT_EQ(Utf16Of(utf8), u"x\u20AC\U0001F600");
    utf8.SetFromChars("zz", 0, 2, kCharSetUnicode, nullptr);  // UTF-16 set: unchanged
    EXPECT_EQ(utf8.GetLength(), 4);
}

TEST(VStr, RangeOperations) {
    // Positions are 1-based and the second number is a count: SubString(3, 4) of "abcdefghij"
    // starts at "c" and keeps "cdef". In "insert self" the source is also the target, so its text
    // has to survive the shifting of the tail: "a", then all ten units, then "bcdefghij".
    struct Case {
        const char* name;
        void (*edit)(VString&);
        const char16_t* result;
    } cases[] = {
        {"sub", [](VString& s) { s.SubString(3, 4); }, u"cdef"},
        {"sub past end", [](VString& s) { s.SubString(9, 4); }, u"ij"},
        {"sub beyond", [](VString& s) { s.SubString(11, 1); }, u""},
        {"remove", [](VString& s) { s.Remove(2, 3); }, u"aefghij"},
        {"remove tail", [](VString& s) { s.Remove(9, 50); }, u"abcdefgh"},
        {"remove beyond", [](VString& s) { s.Remove(11, 1); }, u"abcdefghij"},
        {"insert", [](VString& s) { s.Insert(VStr<8>("XY"), 3); }, u"abXYcdefghij"},
        {"insert clamps", [](VString& s) { s.Insert(VStr<8>("XY"), 99); }, u"abcdefghijXY"},
        {"insert char", [](VString& s) { s.InsertUniChar('-', 1); }, u"-abcdefghij"},
        {"insert char beyond", [](VString& s) { s.InsertUniChar('-', 12); }, u"abcdefghij"},
        {"replace", [](VString& s) { s.Replace(VStr<8>("XYZ"), 2, 1); }, u"aXYZcdefghij"},
        {"replace shrinks", [](VString& s) { s.Replace(VStr<8>("-"), 2, 8); }, u"a-j"},
        {"replace beyond", [](VString& s) { s.Replace(VStr<8>("-"), 11, 1); }, u"abcdefghij"},
        {"insert self", [](VString& s) { s.Insert(s, 2); }, u"aabcdefghijbcdefghij"},
    };
    for (const Case& c : cases) {
        // The longest result has 20 units, so a capacity of 63 never cuts one and both storages
        // must agree.
        VStr<63> fixed("abcdefghij");
        c.edit(fixed);
        EXPECT_EQ(Utf16Of(fixed), c.result) << c.name;
        VText text(VStr<16>("abcdefghij"));
        c.edit(text);
        EXPECT_EQ(Utf16Of(text), c.result) << c.name << " (text)";
        EXPECT_EQ(Stored(text).back(), u'\0') << c.name;
    }
}

TEST(VStr, CapacityRulesOfInsertAndReplace) {
    VStr<8> s("abcdef");
    // Nine units are needed and eight fit, so "f" is lost.
    s.Insert(VStr<8>("XYZ"), 2);  // the inserted text stays whole, the tail is cut
    EXPECT_EQ(Utf16Of(s), u"aXYZbcde");
    VStr<8> t("abcdefg");
    // The two units before position 3 stay, which leaves room for six: "012345" goes in and the
    // old tail "cdefg" is lost whole.
    t.Insert(VStr<16>("0123456789"), 3);  // only when s itself does not fit is it cut
    EXPECT_EQ(Utf16Of(t), u"ab012345");
    VStr<8> r("abcdefgh");
    // Taking one unit out and putting three in would need 8 - 1 + 3 = 10 units.
    r.Replace(VStr<8>("XYZ"), 1, 1);  // would not fit: nothing changes
    EXPECT_EQ(Utf16Of(r), u"abcdefgh");
    r.InsertUniChar('x', 1);
    EXPECT_EQ(Utf16Of(r), u"abcdefgh");
}

TEST(VStr, FindUniCharBothWays) {
    VStr<31> s("abcabc");
    // "b" stands at 2 and 5. The second argument is where the search begins and the third turns it
    // backwards; 0 means not found. A forward start past the end finds nothing, while a backward
    // start past the end begins at the last unit, so 99 still finds "c" at 6.
    EXPECT_EQ(s.FindUniChar('b', 1, false), 2);
    EXPECT_EQ(s.FindUniChar('b', 3, false), 5);
    EXPECT_EQ(s.FindUniChar('b', 7, false), 0);
    EXPECT_EQ(s.FindUniChar('b', 4, true), 2);
    EXPECT_EQ(s.FindUniChar('c', 99, true), 6);
    EXPECT_EQ(s.FindUniChar('z', 6, true), 0);
}

TEST(VStrInMem, CloneIsASecondViewAndVStrCloneACopy) {
    // Unit 0 holds the length and the text starts at unit 1, so a capacity of 10 needs more than
    // 10 units of memory.
    uint16_t buffer[12] = {};
    VStrInMem view(buffer, 10, true);
    view.FromCString("abc", 1);
    VValue* clone = view.Clone();
    ASSERT_NE(clone, nullptr);
    // Writing through the clone changes the shared buffer, which the first view then reads.
    static_cast<VString*>(clone)->SetUniCharAt(1, 'X');
    EXPECT_EQ(Utf16Of(view), u"Xbc");
    EXPECT_EQ(buffer[0], 3);
    delete clone;

    VStr<31> own("abc");
    VValue* copy = own.Clone();
    ASSERT_NE(copy, nullptr);
    static_cast<VString*>(copy)->SetUniCharAt(1, 'X');
    EXPECT_EQ(Utf16Of(own), u"abc");
    EXPECT_EQ(Utf16Of(*static_cast<VString*>(copy)), u"Xbc");
    delete copy;

    uint16_t bad[6] = {40, 'a', 'b', 'c', 'd', 'e'};
    VStrInMem taken(bad, 4, false);  // a length beyond the capacity is cut to it
    EXPECT_EQ(taken.GetLength(), 4);
}

TEST(VText, HandleSizesFollowTheText) {
    // The count is taken before the block and compared after it, when the texts inside have been
    // destroyed, so a handle that is leaked or freed twice would upset the balance.
    int32_t live = mac::LiveHandleCount();
    {
        VText t;
        t.FromCString("hello", 1);
        // Two bytes a unit with the NUL included: "hello" takes (5 + 1) * 2 = 12, and a length of
        // 3 takes 8. An emptied text still keeps 4 bytes.
        EXPECT_EQ(mac::GetHandleSize(t.GetHandle()), 12);
        t.SetEmpty(true);
        EXPECT_EQ(mac::GetHandleSize(t.GetHandle()), 4);
        EXPECT_TRUE(t.SetLength(3));
        EXPECT_EQ(mac::GetHandleSize(t.GetHandle()), 8);

        // Ten bytes are five units; the last counts as the NUL, so the text has length 4.
        Handle h = mac::NewHandleClear(10);
        VText lent(h, true);
        EXPECT_EQ(lent.GetLength(), 4);
        VText owned(VStr<8>("copy"));
        owned.AssignText(t);
        EXPECT_EQ(owned.GetLength(), 3);
        EXPECT_NE(owned.GetHandle(), t.GetHandle());
        // The text has to let go of the handle before it is disposed, or its destructor would meet
        // a dead one.
        lent.SetHandle(0, false);
        mac::DisposeHandle(h);
    }
    EXPECT_EQ(mac::LiveHandleCount(), live);
}

TEST(VText, SurvivesMovedBlocksAndFailedGrowth) {
    VText t;
    // Compacting may move the block between two appends, so a pointer into it kept from an earlier
    // append would go stale.
    for (int i = 0; i < 2000; ++i) {
        t.AppendUniChar(uint16_t('a' + i % 26));
        if (i % 100 == 0) mac::CompactMemory();
    }
    EXPECT_EQ(t.GetLength(), 2000);
    EXPECT_EQ(t.GetUniCharAt(2000), uint16_t('a' + 1999 % 26));

    VText small(VStr<8>("abc"));
    VText big;
    for (int i = 0; i < 3000; ++i) big.AppendUniChar('x');
    {
        // The braces end the forced failure before the self-append below, which has to grow the
        // same handle.
        mac::ScopedAllocationFailure fail(1);
        small.AppendString(big);  // its handle cannot grow: nothing is appended
    }
    EXPECT_EQ(Utf16Of(small), u"abc");
    // Growing may move the block that is also the source here, so the source must be read from its
    // new place.
    small.AppendString(small);
    EXPECT_EQ(Utf16Of(small), u"abcabc");

    VText copy(small);
    VValue* clone = copy.Clone();
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(Utf16Of(*static_cast<VString*>(clone)), u"abcabc");
    delete clone;
}
