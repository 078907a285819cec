// Tests of the Pascal string routines: lengths and positions clamped to the
// strings, comparison by length, joining with the destination as a piece.
#include "server/PStringRoutines.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

using PStringBuffer = std::array<uint8_t, 256>;

// Puts the length in byte 0 and the characters after it, with the rest zero. The text must be at
// most 255 characters long, because the length byte wraps: 256 would be stored as 0.
PStringBuffer MakePString(const std::string& text) {
    PStringBuffer b{};
    b[0] = uint8_t(text.size());
    for (size_t i = 0; i < text.size() && i < 255; ++i) b[i + 1] = uint8_t(text[i]);
    return b;
}

// Takes as many bytes as the length byte says, so zero bytes inside the text are kept and
// leftovers behind it are ignored.
std::string PStringText(const uint8_t* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

TEST(PStringRoutinesTest, CopiesKeepWithinTheirSize) {
    const PStringBuffer source = MakePString("hello");
    PStringBuffer out = MakePString("xyz");
    // The size counts the length byte too. A size of 1 therefore leaves room for no character and
    // gives an empty string, and 4 gives the three letters "hel". Sizes of 0 or less do not even
    // write the length, so "xyz" stays.
    shell::CopyPStringMax(source.data(), out.data(), 1);
    EXPECT_EQ(PStringText(out.data()), "");
    out = MakePString("xyz");
    shell::CopyPStringMax(source.data(), out.data(), 0);
    EXPECT_EQ(PStringText(out.data()), "xyz");
    shell::CopyPStringMax(source.data(), out.data(), -4);
    EXPECT_EQ(PStringText(out.data()), "xyz");
    shell::CopyPStringMax(source.data(), out.data(), 4);
    EXPECT_EQ(PStringText(out.data()), "hel");
    shell::CopyPStringMax(source.data(), out.data(), 256);
    EXPECT_EQ(PStringText(out.data()), "hello");

    // Longer than the largest count asked for below, so the copy of 280 has real bytes to read
    // before it is cut.
    const std::string bytes(300, 'b');
    shell::CopyBytesToPString(out.data(), reinterpret_cast<const uint8_t*>(bytes.data()), 2, 3);
    EXPECT_EQ(PStringText(out.data()), "bbb");
    // A count past a string's room is cut to 255; a negative one gives empty.
    shell::CopyBytesToPString(out.data(), reinterpret_cast<const uint8_t*>(bytes.data()), 0, 280);
    EXPECT_EQ(shell::PStringLength(out.data()), 255);
    shell::CopyBytesToPString(out.data(), reinterpret_cast<const uint8_t*>(bytes.data()), 0, -1);
    EXPECT_EQ(shell::PStringLength(out.data()), 0);
}

TEST(PStringRoutinesTest, FindsAndComparesAsUnsignedBytes) {
    // Positions count from 1, and 0 means not found. An empty pattern is found at 1, even in an
    // empty text, and of two matches the first one counts: "bc" in "abcbc" gives 2.
    struct Case {
        const char *pattern, *text;
        int16_t position;
    };
    for (const Case& c : {Case{"", "abc", 1}, Case{"abcd", "abc", 0}, Case{"bc", "abcbc", 2}, Case{"x", "abc", 0},
                          Case{"abc", "abc", 1}, Case{"", "", 1}}) {
        const PStringBuffer pattern = MakePString(c.pattern), text = MakePString(c.text);
        EXPECT_EQ(shell::FindPString(pattern.data(), text.data()), c.position) << c.pattern << " in " << c.text;
    }
    // The size of the answer tells the reason: 1 or -1 when a byte differs, 2 or -2 when one
    // string is the beginning of the other. "abd" against "abcde" gives 1, since the third byte
    // decides before the lengths do.
    struct Compare {
        std::string a, b;
        int16_t answer;
    };
    // The byte 0xE9 is 233 unsigned and so above "a", which is 97. Read as signed it would be -23
    // and the answer would turn round.
    for (const Compare& c : {Compare{"abc", "abcde", -2}, Compare{"abcde", "abc", 2}, Compare{"abc", "abc", 0},
                             Compare{"abd", "abcde", 1}, Compare{"a", "\xE9", -1}, Compare{"", "", 0}}) {
        const PStringBuffer a = MakePString(c.a), b = MakePString(c.b);
        EXPECT_EQ(shell::ComparePStrings(a.data(), b.data()), c.answer) << c.a << " / " << c.b;
    }
}

TEST(PStringRoutinesTest, InsertionIsClampedToPositionAndRoom) {
    PStringBuffer destination = MakePString(std::string(250, 'd'));
    const PStringBuffer ten = MakePString("0123456789");
    // 250 characters leave room for 5, so just "01234" goes in. It is the inserted text that is
    // cut, never the end of the destination.
    EXPECT_EQ(shell::InsertPString(ten.data(), destination.data(), 1), 255);
    EXPECT_EQ(PStringText(destination.data()), "01234" + std::string(250, 'd'));

    struct Case {
        int16_t position;
        const char* result;
    };
    // Positions below 1 insert at the front, and those past the end, here above 4, append. 32767
    // is the largest 16-bit value, so adding to the position in 16 bits would overflow.
    for (const Case& c : {Case{1, "XYabc"}, Case{2, "aXYbc"}, Case{4, "abcXY"}, Case{0, "XYabc"}, Case{-7, "XYabc"},
                          Case{9, "abcXY"}, Case{32767, "abcXY"}}) {
        PStringBuffer d = MakePString("abc");
        PStringBuffer guard = MakePString("XY");
        EXPECT_EQ(shell::InsertPString(guard.data(), d.data(), c.position), 5);
        EXPECT_EQ(PStringText(d.data()), c.result) << c.position;
    }
    // Source and destination are the same buffer. The inserted piece must be the string as it was
    // before the call: "a", then "ab", then "b".
    PStringBuffer self = MakePString("ab");
    shell::InsertPString(self.data(), self.data(), 2);
    EXPECT_EQ(PStringText(self.data()), "aabb");
}

TEST(PStringRoutinesTest, DeletionStopsAtTheEnd) {
    struct Case {
        int16_t position, count;
        const char* result;
    };
    // A count running past the end is cut, so 100 from position 3 leaves "ab". Position 0,
    // position 7 in a text of six, and counts of 0 or less delete nothing. The routine answers the
    // new length in either case.
    for (const Case& c : {Case{2, 2, "adef"}, Case{3, 100, "ab"}, Case{1, 6, ""}, Case{0, 2, "abcdef"},
                          Case{7, 1, "abcdef"}, Case{2, 0, "abcdef"}, Case{2, -3, "abcdef"}}) {
        PStringBuffer text = MakePString("abcdef");
        EXPECT_EQ(shell::DeletePStringChars(text.data(), c.position, c.count), int16_t(std::string(c.result).size()));
        EXPECT_EQ(PStringText(text.data()), c.result) << c.position << "," << c.count;
    }
}

TEST(PStringRoutinesTest, JoinsCutAt255AndAcceptTheDestinationAsAPiece) {
    const PStringBuffer a = MakePString(std::string(200, 'a')), b = MakePString(std::string(200, 'b'));
    PStringBuffer out{};
    shell::ConcatPStringPair(out.data(), a.data(), b.data());
    EXPECT_EQ(PStringText(out.data()), std::string(200, 'a') + std::string(55, 'b'));

    PStringBuffer d = MakePString("cd");
    const PStringBuffer ab = MakePString("ab"), ef = MakePString("ef");
    // The destination is also the second piece. Writing "ab" into it first would destroy the "cd"
    // still to be appended and give "abab".
    shell::ConcatPStringPair(d.data(), ab.data(), d.data());
    EXPECT_EQ(PStringText(d.data()), "abcd");
    shell::ConcatPStringPair(d.data(), d.data(), ef.data());
    EXPECT_EQ(PStringText(d.data()), "abcdef");
    // Here the destination is both pieces, so its old length of 6 has to be used for each of them
    // even after the length byte changes.
    shell::ConcatPStringPair(d.data(), d.data(), d.data());
    EXPECT_EQ(PStringText(d.data()), "abcdefabcdef");

    const PStringBuffer x = MakePString("x"), y = MakePString("y"), z = MakePString("z");
    PStringBuffer e = MakePString("E");
    shell::ConcatPString3(e.data(), x.data(), y.data(), e.data());
    EXPECT_EQ(PStringText(e.data()), "xyE");
    shell::ConcatPString4(e.data(), e.data(), x.data(), y.data(), z.data());
    EXPECT_EQ(PStringText(e.data()), "xyExyz");
    // The buffer still holds 255 characters from the first join. The short result shows that the
    // length is set anew.
    shell::ConcatPString5(out.data(), x.data(), y.data(), z.data(), x.data(), y.data());
    EXPECT_EQ(PStringText(out.data()), "xyzxy");
    PStringBuffer f = MakePString("F");
    // The destination stands at the fourth and the sixth place, and both must give the old "F"
    // although three pieces are written before the first of them.
    shell::ConcatPString8(f.data(), x.data(), y.data(), z.data(), f.data(), x.data(), f.data(), z.data(), y.data());
    EXPECT_EQ(PStringText(f.data()), "xyzFxFzy");
}

}  // namespace
