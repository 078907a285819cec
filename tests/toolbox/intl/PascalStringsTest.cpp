// Tests of Pascal-string assembly: part copies and item lists, with the
// destination's size respected and the destination usable as a source.
#include "tests/support/ToolboxTexts.h"
#include "toolbox/intl/PascalStrings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using test_support::PascalText;

// Holds a string of up to 255 characters behind its length byte.
struct PStr {
    uint8_t bytes[256] = {};
    explicit PStr(const std::string& s) {
        bytes[0] = uint8_t(s.size());
        std::memcpy(bytes + 1, s.data(), s.size());
    }
    operator const uint8_t*() const { return bytes; }
    // C++ applies at most one user-defined conversion implicitly, so without this a PStr could not
    // go straight into a braced item list.
    operator PStringItem() const { return PStringItem(bytes); }
};

TEST(CopyPStringPart, TakesTheSmallestOfCountRestAndRoom) {
    // The size includes the length byte, so size 4 leaves room for "hel". Positions count from 1,
    // and 0 or -7 act as 1 without shortening the count. A start past the end or a count below 1
    // gives an empty string.
    struct Case {
        int16_t destSize;
        int16_t first;
        int32_t count;
        const char* expected;
    } cases[] = {
        {256, 2, 3, "ell"}, {256, 4, 100, "lo"}, {256, 6, 1, ""}, {256, 200, 1, ""}, {256, 3, 0, ""},
        {256, 3, -4, ""},   {4, 1, 10, "hel"},   {1, 1, 10, ""},  {256, 0, 2, "he"}, {256, -7, 2, "he"},
    };
    PStr src("hello");
    for (const Case& c : cases) {
        // One byte more than the largest size tried, so the guard byte at dest[destSize] exists
        // even for 256.
        uint8_t dest[257];
        std::memset(dest, 0xEE, sizeof dest);
        CopyPStringPart(dest, c.destSize, src, c.first, c.count);
        EXPECT_EQ(PascalText(dest), c.expected) << c.destSize << " " << c.first << " " << c.count;
        EXPECT_EQ(dest[c.destSize], 0xEE) << "wrote past the destination's size";
    }
}

TEST(CopyPStringPart, NoRoomLeavesDestinationAloneAndOverlapIsSafe) {
    uint8_t dest[4] = {3, 'x', 'y', 'z'};
    // With size 0 there is no room even for a length byte.
    CopyPStringPart(dest, 0, PStr("hello"), 1, 5);
    EXPECT_EQ(PascalText(dest), "xyz");

    PStr s("abcdef");
    CopyPStringPart(s.bytes, 256, s, 3, 3);
    EXPECT_EQ(PascalText(s), "cde");
}

TEST(ConcatPStringList, BuildsFromStringsAndCharacters) {
    uint8_t dest[64];
    // The temporary strings live until the end of the full statement, so their bytes stay valid
    // throughout the call.
    ConcatPStringList(dest, 64, {PStr("12"), '$', PStr("3"), PStr(".sel")});
    EXPECT_EQ(PascalText(dest), "12$3.sel");

    // The cast makes this item a string pointer; a null one adds nothing, just like an empty
    // string.
    ConcatPStringList(dest, 64, {static_cast<const uint8_t*>(nullptr), 'a', PStr("")});
    EXPECT_EQ(PascalText(dest), "a");
}

TEST(ConcatPStringList, AppendsToItself) {
    PStr dest("12$3");
    ConcatPStringList(dest.bytes, 64, {dest.bytes, PStr(".sel")});
    EXPECT_EQ(PascalText(dest), "12$3.sel");

    PStr twice("abc");
    // The last item must still give "abc", the text as it was before the call, although the result
    // is built in the same buffer.
    ConcatPStringList(twice.bytes, 64, {twice.bytes, '-', twice.bytes});
    EXPECT_EQ(PascalText(twice), "abc-abc");
}

TEST(ConcatPStringList, NeverExceedsTheRoom) {
    uint8_t small[5];
    std::memset(small, 0xEE, sizeof small);
    ConcatPStringList(small, 4, {PStr("abc"), 'd'});
    EXPECT_EQ(PascalText(small), "abc");
    EXPECT_EQ(small[4], 0xEE);

    // Three characters fit: "ab" and the c of the second string. An item is cut where the room
    // ends, and the items after it are dropped.
    ConcatPStringList(small, 4, {PStr("ab"), PStr("cdef"), 'g'});
    EXPECT_EQ(PascalText(small), "abc");

    // A size beyond 256 still gives a Pascal string of at most 255 characters.
    uint8_t big[400];
    std::memset(big, 0xEE, sizeof big);
    const std::string s200(200, 'q');
    // The second string gives 55 of its 200 characters, filling bytes 1 to 255, so byte 256 must
    // keep its guard value.
    ConcatPStringList(big, 400, {PStr(s200), PStr(s200), 'z'});
    EXPECT_EQ(big[0], 255);
    EXPECT_EQ(big[256], 0xEE);

    uint8_t untouched[2] = {1, 'k'};
    ConcatPStringList(untouched, 0, {PStr("abc")});
    EXPECT_EQ(PascalText(untouched), "k");
}

}  // namespace
