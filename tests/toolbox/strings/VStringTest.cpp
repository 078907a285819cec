// Tests of the operations every string shares: the stream and flat forms,
// searching, replacing, comparing, the conversions out and the factory.
#include "toolbox/strings/VString.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/toolbox/Memory.h"
#include "tests/support/ToolboxTexts.h"
#include "toolbox/streams/StreamErrors.h"
#include "toolbox/streams/VHandleStream.h"
#include "toolbox/strings/VUniString.h"
#include "toolbox/system/memory/VMemoryMgr.h"

namespace {

using test_support::Utf16Of;

// The bytes are copied into a vector, so the result stays valid after the caller disposes the
// handle. The caller vouches that size bytes are there; nothing compares it with the handle's own
// size.
std::vector<uint8_t> Bytes(Handle h, int32_t size) {
    const uint8_t* p = mac::HandleData(h);
    return std::vector<uint8_t>(p, p + size);
}

// Writes with the given stream; answers the bytes.
template <typename Fn>
std::vector<uint8_t> Written(Fn&& write) {
    // The stream gets the address of h, so the block it writes is reached through this variable
    // once the stream is closed, and is disposed of here.
    Handle h = 0;
    std::vector<uint8_t> out;
    {
        VHandleStream s(&h);
        // Both orders are fixed to little-endian so that the expected byte lists can be written
        // out literally.
        s.SetByteOrder(kByteOrderLittle, kByteOrderLittle);
        EXPECT_EQ(s.OpenWriting(), 0);
        write(s);
        // The position is read while the stream is still open and counts the bytes written; the
        // block itself is copied only after closing.
        int32_t size = s.GetPos();
        EXPECT_EQ(s.CloseWriting(true), 0);
        out = Bytes(h, size);
    }
    mac::DisposeHandle(h);
    return out;
}

}  // namespace

TEST(VStringStream, VValFormOfAShortStringIsExact) {
    VStr<255> s("ab");
    auto bytes = Written([&](VStream& st) { EXPECT_EQ(s.SaveToStream(st, kTagVVAL), 0); });
    // Four little-endian longs come first: 8, 1, the length 2 and the set 2. Then follow the units
    // 0x61 and 0x62 and a zero unit that the length doesn't count, 22 bytes in all.
    const std::vector<uint8_t> expected = {0x08, 0,    0, 0, 0x01, 0,    0, 0,    0x02, 0, 0,
                                           0,    0x02, 0, 0, 0,    0x61, 0, 0x62, 0,    0, 0};
    EXPECT_EQ(bytes, expected);
}

TEST(VStringStream, RoundTripsThroughTheValueReader) {
    VText original;
    original.FromCString("caf\xE9 au lait", kCharSetAnsi);
    Handle h = 0;
    {
        VHandleStream s(&h);
        ASSERT_EQ(s.OpenWriting(), 0);
        ASSERT_EQ(original.SaveToStream(s, kTagVVAL), 0);
        ASSERT_EQ(s.CloseWriting(true), 0);
        ASSERT_EQ(s.OpenReading(), 0);
        // GetValue consumes the tagged form and builds the matching object itself. The caller owns
        // it, hence the delete below.
        VValue* v = s.GetValue();
        ASSERT_NE(v, nullptr);
        ASSERT_EQ(v->GetValueKind(), kValueKindString);
        // The downcast relies on the kind checked just above; ASSERT leaves the test before a
        // wrong cast could be used.
        auto* str = static_cast<VString*>(v);
        EXPECT_EQ(str->GetStringClassId(), kStrClassUniText);
        EXPECT_EQ(str->CompareStrings(original, true), 0);
        EXPECT_EQ(Utf16Of(*str), u"caf\u00E9 au lait");
        delete v;
        s.CloseReading();
    }
    mac::DisposeHandle(h);
}

TEST(VStringStream, TooLongIsSkippedExactlyAndTheStringKept) {
    VText longText;
    // 300 units fit the growing VText but not the 255 of the target that reads them back.
    for (int i = 0; i < 300; ++i) longText.AppendUniChar(uint16_t('a' + i % 26));
    Handle h = 0;
    {
        VHandleStream s(&h);
        ASSERT_EQ(s.OpenWriting(), 0);
        longText.SaveToStream(s, 0);
        // A marker right behind the string: it reads back correctly only if the skipped load stops
        // exactly at the string's end.
        s.PutLong(0x12345678);
        ASSERT_EQ(s.CloseWriting(true), 0);
        ASSERT_EQ(s.OpenReading(), 0);
        VStr<255> target("keep");
        EXPECT_EQ(target.LoadFromStream(s, 0), kStringLoadTooLong);
        // Without the tag the form starts at the length: 4 bytes of length and 4 of set, then 300
        // units and the closing zero unit, 301 * 2 = 602.
        EXPECT_EQ(s.GetPos(), 8 + 602);
        EXPECT_EQ(Utf16Of(target), u"keep");
        EXPECT_EQ(s.GetLong(), 0x12345678);
        s.CloseReading();
    }
    mac::DisposeHandle(h);
}

TEST(VStringStream, EmptyAndDamagedInput) {
    VStr<31> empty;
    auto bytes = Written([&](VStream& st) { empty.SaveToStream(st, kTagVVAL); });
    // An empty string ends at its length: 8, 1 and 0 are written, with neither a set nor a closing
    // zero unit.
    EXPECT_EQ(bytes, (std::vector<uint8_t>{8, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}));

    // A length 0 clears; an unknown set or a length beyond the data changes nothing.
    struct Case {
        // The untagged form: length, set, text. Set 2 holds two-byte units and set 1 single bytes,
        // so the last case reads "xy" from just two text bytes and a zero. The third claims 65535
        // units, more than both the data and the 31-unit target hold, and the missing data decides
        // the answer.
        std::vector<uint8_t> data;
        int32_t answer;
        std::u16string after;
    } cases[] = {
        {{0, 0, 0, 0}, kStringLoadEmpty, u""},
        {{2, 0, 0, 0, 9, 0, 0, 0, 'x', 'y', 0}, kStreamErrDamaged, u"old"},
        {{0xFF, 0xFF, 0, 0, 2, 0, 0, 0, 'x', 0}, kStreamErrEndOfData, u"old"},
        {{2, 0, 0, 0, 1, 0, 0, 0, 'x', 'y', 0}, 0, u"xy"},
    };
    for (const Case& c : cases) {
        Handle h = 0;
        mac::PtrToHand(c.data.data(), &h, int32_t(c.data.size()));
        // The byte order is left at the stream's default, which has to agree with the
        // little-endian data of the cases.
        VHandleStream s(&h);
        ASSERT_EQ(s.OpenReading(), 0);
        VStr<31> target("old");
        EXPECT_EQ(target.LoadFromStream(s, 0), c.answer);
        EXPECT_EQ(Utf16Of(target), c.after);
        s.CloseReading();
        mac::DisposeHandle(h);
    }
}

TEST(VStringFlat, SizeAndAdvanceMatchWhatIsWritten) {
    VStr<31> s("abc");
    // The flat size is 2 bytes of count, 3 * 2 of text and one spare unit of 2, so it is larger
    // than the 8 bytes ToBytes really uses.
    EXPECT_EQ(s.GetFlatSize(), 10);
    uint8_t buf[64];
    // The filler makes an untouched byte recognizable, which the check of buf[8] depends on.
    std::memset(buf, 0xEE, sizeof buf);
    auto* end = static_cast<uint8_t*>(s.ToBytes(buf, -1));
    EXPECT_EQ(end - buf, 8);  // count and three units; the spare is not written
    EXPECT_EQ(buf[8], 0xEE);
    VStr<2> small;
    // Only two of the three units fit, yet the advance covers the full 8 bytes; otherwise a reader
    // would start the next flat value in the middle of this one.
    EXPECT_EQ(static_cast<const uint8_t*>(small.FromBytes(buf, -1)) - buf, 8);
    EXPECT_EQ(Utf16Of(small), u"ab");
    VText back;
    back.FromBytes(buf, -1);
    EXPECT_EQ(Utf16Of(back), u"abc");
}

TEST(VStringFind, EveryOccurrenceIsFound) {
    // Positions count from 1 and 0 means not found. In "aaab" the try at 1 fails on its third
    // character and the match starts inside it, at 2. A start of 4 in "abc" lies past the end and
    // finds nothing, while an empty pattern answers the start itself.
    struct Case {
        const char* text;
        const char* pattern;
        int32_t start;
        bool strict;
        int32_t answer;
    } cases[] = {
        {"aaab", "aab", 1, true, 2},    {"hello world", "o", 6, true, 8}, {"Hello", "hELLO", 1, false, 1},
        {"Hello", "hELLO", 1, true, 0}, {"abc", "abcd", 1, true, 0},      {"abc", "c", 4, true, 0},
        {"abcabc", "cab", 1, true, 3},  {"xxABCxx", "abc", 2, false, 3},  {"abc", "", 2, true, 2},
    };
    for (const Case& c : cases) {
        VStr<255> text(c.text);
        VStr<255> pattern(c.pattern);
        EXPECT_EQ(text.Find(pattern, c.start, c.strict), c.answer) << c.text << " / " << c.pattern;
    }
    VStr<255> s("path\\file.txt");
    EXPECT_TRUE(s.BeginsWith(VStr<8>("PATH"), false));
    EXPECT_TRUE(s.EndsWith(VStr<8>(".txt"), true));
    // An empty ending fits any text, while ".tx" below occurs in the text but not at its end.
    EXPECT_TRUE(s.EndsWith(VStr<8>(), true));
    EXPECT_FALSE(s.EndsWith(VStr<8>(".tx"), true));
}

TEST(VStringFind, PatternsLongerThan255) {
    VText text;
    // Steps of 7 modulo 26 visit all the letters before repeating, so the text has a period of 26
    // units and the pattern occurs many times.
    for (int i = 0; i < 1000; ++i) text.AppendUniChar(uint16_t('a' + (i * 7) % 26));
    VText pattern(text);
    pattern.SubString(401, 300);
    ASSERT_EQ(pattern.GetLength(), 300);
    // The pattern was cut at 401, but the period puts its first occurrence at 11 (400 % 26 = 10,
    // counted from 0). That is why the text found is compared below, not the position.
    int32_t at = text.Find(pattern, 1, true);
    ASSERT_NE(at, 0);
    VText window(text);
    window.SubString(at, 300);
    EXPECT_EQ(window.CompareStrings(pattern, true), 0);
    // A search from the next position may find nothing or a later repeat, but must not answer the
    // same place or an earlier one.
    EXPECT_EQ(text.Find(pattern, at + 1, true) == 0 || text.Find(pattern, at + 1, true) > at, true);
}

TEST(VStringFind, TenUnitPatternInAMegabyteKeepsPace) {
    std::u16string hay;
    // A fixed seed and wrapping 32-bit arithmetic give the same letters on each run, so the timing
    // always covers the same text.
    uint32_t seed = 12345;
    while (hay.size() < 1000000) {
        seed = seed * 1103515245u + 12345u;
        hay.push_back(char16_t('a' + (seed >> 16) % 26));
    }
    const std::u16string needle = u"qzxwvutsrp";
    // The needle goes last, so the search has to cross the whole text unless the letters happen to
    // form it earlier. The expected place is therefore taken from the standard search.
    hay += needle;
    VText text;
    text.SetFromUniChars(reinterpret_cast<const uint16_t*>(hay.data()), 0, int32_t(hay.size()), nullptr);
    VText pattern;
    pattern.SetFromUniChars(reinterpret_cast<const uint16_t*>(needle.data()), 0, 10, nullptr);

    // Returns the total of five runs, which evens out some noise; both searches go through it, so
    // their totals compare directly.
    auto time = [](auto&& fn) {
        auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < 5; ++i) fn();
        return std::chrono::steady_clock::now() - t0;
    };
    size_t expected = std::u16string_view(hay).find(needle);
    int32_t found = 0;
    auto ours = time([&] { found = text.Find(pattern, 1, true); });
    size_t theirs = 0;
    auto std_time = time([&] { theirs = std::u16string_view(hay).find(needle); });
    // Find counts from 1, the standard search from 0.
    EXPECT_EQ(size_t(found), expected + 1);
    EXPECT_EQ(theirs, expected);
    // Generous here (sanitizer builds); the benchmark holds the 2x target.
    EXPECT_LT(ours.count(), std_time.count() * 20 + 1);
}

TEST(VStringEdit, ReplaceStringCountsAndResumes) {
    // A limit of 0 replaces nothing, 1 only the first match, and -1 all of them.
    struct Case {
        int32_t maxCount;
        const char16_t* result;
    } cases[] = {{0, u"a.b.c"}, {1, u"a::b.c"}, {-1, u"a::b::c"}};
    for (const Case& c : cases) {
        VStr<63> s("a.b.c");
        s.ReplaceString(VStr<4>("."), VStr<4>("::"), 1, c.maxCount);
        EXPECT_EQ(Utf16Of(s), c.result);
    }
    VStr<63> grow("aa");
    // If the search went back into the inserted "aa" it would find "a" again without end; going on
    // behind it gives two replacements and four letters.
    grow.ReplaceString(VStr<4>("a"), VStr<4>("aa"), 1, -1);  // resumes after each replacement
    EXPECT_EQ(Utf16Of(grow), u"aaaa");
    VStr<63> same("abc");
    same.ReplaceString(VStr<4>(), VStr<4>("x"), 1, -1);  // an empty pattern replaces nothing
    EXPECT_EQ(Utf16Of(same), u"abc");
}

TEST(VStringEdit, BackslashAndExtension) {
    VStr<63> s("C:\\dir");
    EXPECT_FALSE(s.EnsureTrailingBackslash(true));
    EXPECT_TRUE(s.EnsureTrailingBackslash(false));
    EXPECT_EQ(Utf16Of(s), u"C:\\dir\\");
    VStr<63> f("report.v2.txt");
    // Only the part from the last dot goes, so ".v2" stays. A name without a dot, as below, is
    // left whole.
    f.RemoveExtension();
    EXPECT_EQ(Utf16Of(f), u"report.v2");
    VStr<63> none("README");
    none.RemoveExtension();
    EXPECT_EQ(Utf16Of(none), u"README");
    VStr<8> empty;
    // An empty path stays empty; adding a backslash would turn it into a different path.
    EXPECT_FALSE(empty.EnsureTrailingBackslash(false));
    EXPECT_EQ(empty.GetLength(), 0);
}

TEST(VStringCompare, CollationCaseAndLengths) {
    VStr<31> a("apple");
    EXPECT_EQ(a.CompareStrings(VStr<31>("APPLE"), false), 0);
    EXPECT_NE(a.CompareStrings(VStr<31>("APPLE"), true), 0);
    EXPECT_EQ(a.CompareStrings(VStr<31>("banana"), false), -1);
    EXPECT_EQ(a.CompareToCString("apples", 1, true), -1);
    // Length decides before the letters: five against four answers 1, although "ZZZZ" would sort
    // after "apple". Equal lengths answer 0 below in spite of the different case.
    EXPECT_EQ(a.CompareCStringByLength("ZZZZ"), 1);
    EXPECT_EQ(a.CompareCStringByLength("APPLE"), 0);
    EXPECT_EQ(a.CountChar('p'), 2);
    // A Pascal string carries its length in the first byte and has no closing zero.
    const uint8_t pascal[] = {5, 'a', 'p', 'p', 'l', 'e'};
    EXPECT_EQ(a.CompareToPString(pascal, 0, true), 0);
    EXPECT_EQ(a.CompareTo(VStr<8>("apple"), true, -1), 0);
}

TEST(VStringCompare, ContainsFindsARunStartingInsideAFailedOne) {
    // For "aab" the run from the first "a" breaks at the third character, so the scan must go back
    // to the second "a" and not continue behind the break. "AB" shows that case is ignored.
    VStr<31> s("aaab");
    EXPECT_TRUE(s.ContainsCString("aab"));
    EXPECT_TRUE(s.ContainsCString("AB"));
    EXPECT_FALSE(s.ContainsCString("abc"));
    EXPECT_FALSE(s.ContainsCString("aaaab"));
}

TEST(VStringConvert, OutToPascalCUtf8AndHandles) {
    VStr<31> s;
    s.FromCString("caf\xE9", kCharSetAnsi);
    uint8_t p[8] = {};
    // The limit of 3 counts characters without the length byte, so "caf" fits whole.
    s.ToPString(p, 3, kCharSetMac);
    EXPECT_EQ(p[0], 3);
    EXPECT_EQ(std::memcmp(p + 1, "caf", 3), 0);
    // The limit is far above the 8-byte buffer; it works because four characters and the length
    // byte take only five.
    s.ToPString(p, 255, kCharSetMac);
    EXPECT_EQ(p[0], 4);
    EXPECT_EQ(p[4], 0x8E);  // é in Mac Roman
    char c[8];
    // Here the limit includes the closing zero: 4 leaves room for three characters.
    s.ToCString(c, 4, kCharSetAnsi);
    EXPECT_STREQ(c, "caf");
    uint8_t utf8[8] = {};
    // Three single bytes and the pair C3 A9 for U+00E9 make five bytes out of four characters.
    EXPECT_EQ(s.ToBlock(utf8, 0, 8, kCharSetUTF8), 5);
    EXPECT_EQ(utf8[3], 0xC3);
    EXPECT_EQ(utf8[4], 0xA9);

    Handle h = s.ToNewHandle(kCharSetAnsi, true);
    ASSERT_NE(h, 0u);
    // Four ANSI bytes plus the closing zero that the true argument asks for. FromHandle below
    // doesn't take that zero as text, or the comparison would fail.
    EXPECT_EQ(mac::GetHandleSize(h), 5);
    VText back;
    back.FromHandle(h, kCharSetAnsi);
    EXPECT_EQ(back.CompareStrings(s, true), 0);
    mac::DisposeHandle(h);

    Handle u = s.ToNewHandle(kCharSetUnicode, false);
    // Four units of two bytes and no closing zero.
    EXPECT_EQ(mac::GetHandleSize(u), 8);
    VStr<31> fromUnits;
    fromUnits.FromHandle(u, kCharSetUnicode);
    EXPECT_EQ(Utf16Of(fromUnits), u"caf\u00E9");
    mac::DisposeHandle(u);
}

TEST(VStringValue, NullFlagsAndValueBase) {
    VStr<31> s("text");
    // Setting null also drops the text, as the length shows; assigning new text afterwards clears
    // the flag again.
    s.SetNull(true, -1);
    EXPECT_TRUE(s.IsNull(-1));
    EXPECT_EQ(s.GetLength(), 0);
    s.FromCString("x", 1);
    EXPECT_FALSE(s.IsNull(-1));
    VStr<31> target("old");
    target.FromValue(s, -1);
    EXPECT_EQ(Utf16Of(target), u"x");
    VStr<31> nullOne;
    nullOne.SetNull(true, -1);
    // Null passes from the source to the target, which held "x" before.
    target.FromValue(nullOne, -1);
    EXPECT_TRUE(target.IsNull(-1));
    EXPECT_EQ(s.GetValueKind(), kValueKindString);

    VValue* made = VValue::NewValueForStream(kValueKindString, kStrClassUniInMem);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(static_cast<VString*>(made)->GetCapacity(), 255);
    delete made;
    // Class numbers without a string type answer null, so a caller has to test the result before
    // using it.
    EXPECT_EQ(VString::NewStringOfClass(0), nullptr);
    EXPECT_EQ(VString::NewStringOfClass(7), nullptr);
}

TEST(VStringCase, UpperAndLowerInPlace) {
    VStr<31> s;
    // The literal is split because "\xDFe" would be read as one longer hex escape, "e" being a hex
    // digit too.
    s.FromCString(
        "Stra\xDF"
        "e \xE9t\xE9",
        kCharSetAnsi);
    s.ToUpperCase(false);
    EXPECT_EQ(s.GetUniCharAt(1), 'S');
    // The first accented letter still stands at 8, so the sharp s before it kept its single unit;
    // growing to "SS" would have moved it to 9.
    EXPECT_EQ(s.GetUniCharAt(8), 0xC9);
    s.ToLowerCase(false);
    EXPECT_EQ(s.GetUniCharAt(1), 's');
    EXPECT_EQ(s.GetUniCharAt(8), 0xE9);
}
