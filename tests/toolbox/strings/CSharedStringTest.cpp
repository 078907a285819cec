// Tests of CSharedString: size classes, copy on write and locked blocks,
// substrings, conversions, searches, edits, control runs, tags, formatting,
// and what a failed allocation leaves behind.
#include "toolbox/strings/CSharedString.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/toolbox/Memory.h"
#include "toolbox/system/memory/VMemoryMgr.h"

namespace {

// Built from the stored length, not up to a terminator, so a 0 unit inside the text counts in
// comparisons.
std::u16string Text(const CSharedString& s) { return std::u16string(s.GetChars(), size_t(s.GetLength())); }

class CSharedStringTest : public ::testing::Test {
protected:
    // TearDown runs after the locals of the test body are destroyed, so a string declared in a
    // test has given its block back by then. A pointer block still alive raises the count above
    // this starting value and fails the test.
    void SetUp() override { fLivePtrs = mac::LivePtrCount(); }
    // Every block a test takes is given back.
    void TearDown() override { EXPECT_EQ(mac::LivePtrCount(), fLivePtrs); }

private:
    int32_t fLivePtrs = 0;
};

// ---- storage and sharing ----------------------------------------------------------------

TEST_F(CSharedStringTest, SizeClassesGiveTheirCapacities) {
    // A new string takes a capacity above its unit count: 63 units fit in 64, but 64 units already
    // move up to 128. From 512 units on the doubling ends and the block is about a fifth larger
    // than the text: 512 gives 613, 1000 gives 1199.
    const struct {
        int32_t units, capacity;
    } cases[] = {
        {1, 64},    {63, 64},   {64, 128},  {127, 128}, {128, 256},
        {255, 256}, {256, 512}, {511, 512}, {512, 613}, {1000, 1199},
    };
    for (const auto& c : cases) {
        CSharedString s(u'x', c.units);
        EXPECT_EQ(s.GetLength(), c.units);
        EXPECT_EQ(s.GetCapacity(), c.capacity) << c.units << " units";
        // The unit just past the length must be 0, since callers may read GetChars as a terminated
        // text.
        EXPECT_EQ(s.GetChars()[c.units], 0);
    }
    // No units means a capacity of 0 and not the smallest class of 64.
    EXPECT_EQ(CSharedString(u'x', 0).GetCapacity(), 0);
}

TEST_F(CSharedStringTest, CopiesShareUntilOneIsWritten) {
    CSharedString a(u"hello");
    CSharedString b(a);
    CSharedString c;
    c = a;
    // Equal addresses prove that the three strings use one block. Equal text alone would also pass
    // if each had its own copy.
    EXPECT_EQ(a.GetChars(), b.GetChars());
    EXPECT_EQ(a.GetChars(), c.GetChars());
    EXPECT_EQ(a.GetShareCount(), 3);

    // Writing to a shared block must first give the writer its own copy. SetAt splits off b and
    // Append splits off c, so the count seen by a falls from 3 to 1 and its text stays "hello".
    ASSERT_NE(b.SetAt(0, u'j'), nullptr);
    c.Append(u"!");
    EXPECT_EQ(Text(a), u"hello");
    EXPECT_EQ(Text(b), u"jello");
    EXPECT_EQ(Text(c), u"hello!");
    EXPECT_EQ(a.GetShareCount(), 1);
    EXPECT_EQ(b.GetShareCount(), 1);

    // The cast to an rvalue reference selects the move, which takes over the text and leaves the
    // source empty.
    CSharedString moved(static_cast<CSharedString&&>(c));
    EXPECT_TRUE(c.IsEmpty());
    EXPECT_EQ(Text(moved), u"hello!");
}

TEST_F(CSharedStringTest, LockedBlockIsCopiedNotSharedAndKeptOnAssign) {
    CSharedString locked(u"abc");
    char16_t* chars = locked.LockText();
    ASSERT_NE(chars, nullptr);
    // A share count of -1 marks a locked block. Its address has been handed out, so the string has
    // to stay in this block while the lock lasts.
    EXPECT_EQ(locked.GetShareCount(), -1);

    // A copy must not share a locked block, because a write through chars would then change the
    // copy too. It gets its own block with count 1.
    CSharedString copy(locked);
    EXPECT_NE(copy.GetChars(), locked.GetChars());
    EXPECT_EQ(copy.GetShareCount(), 1);
    EXPECT_EQ(locked.GetShareCount(), -1);

    CSharedString other(u"xyz12");
    locked = other;  // fits: written into the locked block
    EXPECT_EQ(locked.GetChars(), chars);
    EXPECT_EQ(locked.GetShareCount(), -1);
    EXPECT_EQ(Text(locked), u"xyz12");
    EXPECT_EQ(other.GetShareCount(), 1);

    // Emptying keeps the locked block and sets the length to 0, so chars stays valid. After
    // UnlockText the block is an ordinary one with a single owner.
    locked.Empty();
    EXPECT_EQ(locked.GetChars(), chars);
    EXPECT_EQ(locked.GetLength(), 0);
    locked.UnlockText();
    EXPECT_EQ(locked.GetShareCount(), 1);
    // A locked string that is destroyed frees its block: the fixture checks.
    CSharedString dying(u"z");
    dying.LockText();
}

TEST_F(CSharedStringTest, BufferControl) {
    CSharedString s(u"abc");
    CSharedString shared(s);
    // The string shares its block here, so asking for a writable buffer also splits it from its
    // copy. 200 units land in the 256 class, and the old text is carried over.
    char16_t* buffer = s.GetBuffer(200);
    EXPECT_EQ(s.GetCapacity(), 256);
    EXPECT_EQ(Text(s), u"abc");
    // This overwrites the terminator, and the string still counts 3 units. GetBufferSetLength must
    // follow with 4, otherwise the added unit stays outside the text.
    buffer[3] = u'd';
    ASSERT_NE(s.GetBufferSetLength(4), nullptr);
    EXPECT_EQ(Text(s), u"abcd");
    EXPECT_EQ(Text(shared), u"abc");
    // Giving back the spare room puts the 4 units into the smallest class, 256 down to 64. The
    // pointer in buffer belongs to the time before this call and is not used again.
    s.FreeExtra();
    EXPECT_EQ(s.GetCapacity(), 64);
    EXPECT_EQ(Text(s), u"abcd");

    // A null text is treated as an empty one, both when assigned and when appended.
    s.AssignText(nullptr);
    EXPECT_TRUE(s.IsEmpty());
    s.Append(static_cast<const char16_t*>(nullptr));
    EXPECT_TRUE(s.IsEmpty());
    s.AssignChar(u'q');
    EXPECT_EQ(Text(s), u"q");
    // Assigning a part of its own text.
    s = u"hello world";
    // The source lies inside the string's own block: 5 units starting at index 6 of 11. They have
    // to be read before the block is overwritten or released.
    s.AssignText(s.GetChars() + 6);
    EXPECT_EQ(Text(s), u"world");
}

TEST_F(CSharedStringTest, SubstringsClipAndShareWholeText) {
    CSharedString s(u"abcde");
    // A negative count is taken as 0.
    EXPECT_TRUE(s.Left(-5).IsEmpty());
    {
        // Left(5) and Right(8) both cover the whole 5-unit text, so they share its block instead
        // of copying, which makes the count 3. The inner scope drops both before the next checks.
        CSharedString left = s.Left(5);
        CSharedString right = s.Right(8);
        EXPECT_EQ(left.GetChars(), s.GetChars());
        EXPECT_EQ(right.GetChars(), s.GetChars());
        EXPECT_EQ(s.GetShareCount(), 3);
    }
    EXPECT_EQ(Text(s.Left(2)), u"ab");
    EXPECT_EQ(Text(s.Right(2)), u"de");
    // A count that runs past the end is cut to what is left, here 3 units. A start at or beyond
    // the end gives an empty text.
    EXPECT_EQ(Text(s.Mid(2, 100)), u"cde");
    EXPECT_TRUE(s.Mid(7, 1).IsEmpty());
    EXPECT_TRUE(s.Mid(5, 3).IsEmpty());
    // A negative start moves to 0 but does not shorten the count: Mid(-3, 2) still gives 2 units.
    EXPECT_EQ(Text(s.Mid(-3, 2)), u"ab");
    EXPECT_EQ(s.Mid(0, 5).GetChars(), s.GetChars());
    EXPECT_EQ(Text(s.MidFrom(3)), u"de");
    EXPECT_EQ(Text(s.MidFrom(-1)), u"abcde");
    EXPECT_EQ(Text(CSharedString(u"aab\x0100x").SpanIncluding(u"ab")), u"aab");
    // A unit above 0xFF is not matched even when the set names it, so the span is empty here.
    // FindOneOf shows the same rule with U+0162.
    EXPECT_EQ(Text(CSharedString(u"\x0100").SpanIncluding(u"\x0100")), u"");
}

TEST_F(CSharedStringTest, Concatenation) {
    int32_t before = mac::LivePtrCount();
    // Joining two empty strings must not take a block. The count is compared while the result is
    // still alive, so a block held by it would show.
    CSharedString none = Concat(CSharedString(), CSharedString());
    EXPECT_TRUE(none.IsEmpty());
    EXPECT_EQ(mac::LivePtrCount(), before);

    CSharedString a(u"ab");
    EXPECT_EQ(Text(a + CSharedString(u"cd")), u"abcd");
    EXPECT_EQ(Text(a + u"x"), u"abx");
    EXPECT_EQ(Text(u"x" + a), u"xab");
    EXPECT_EQ(Text(a + u'!'), u"ab!");
    EXPECT_EQ(Text(u'!' + a), u"!ab");
    EXPECT_EQ(Text(a), u"ab");

    // The argument is the string being changed, so its 2 units must be read as they were before
    // the append.
    a.Append(a);
    EXPECT_EQ(Text(a), u"abab");
    // 63 units fill a 64-unit block, and doubling them to 126 needs the 128 class. The old block
    // is also the source, so it has to outlive the copy into the new one.
    CSharedString big(u'y', 63);
    big.Append(big);  // grows out of its block while appending itself
    EXPECT_EQ(Text(big), std::u16string(126, u'y'));
    EXPECT_EQ(big.GetCapacity(), 128);
}

TEST_F(CSharedStringTest, AllocationFailureLeavesTheStringAsItWas) {
    CSharedString s(u"abc");
    CSharedString shared(s);
    // 300 units growing inside their 512-unit block need heap scratch.
    CSharedString roomy(std::u16string(299, u'x').append(u"a").c_str());
    // A new string of 64 units would get a capacity of 128, but appending may fill a block right
    // up to its capacity. So full holds 64 units in a 64-unit block, and the next append must
    // allocate.
    CSharedString full(u'z', 63);
    full.AppendChar(u'z');
    ASSERT_EQ(full.GetCapacity(), 64);
    {
        mac::ScopedAllocationFailure fail(1);
        // The guard above would fail just the first allocation. This makes all of them fail until
        // the scope ends, so each call below meets the failure by itself.
        mac::FailAllAllocations(true);
        // The block is shared with s, so even a change of one unit needs a new block. Without one
        // the call answers null and the sharing stays.
        EXPECT_EQ(shared.SetAt(0, u'x'), nullptr);
        EXPECT_FALSE(shared.AssignCopy(200, full.GetChars()));
        full.Append(u"more");
        // InsertChar answers the resulting length, so a failure shows as the unchanged 3 and not
        // as a special value.
        EXPECT_EQ(shared.InsertChar(0, u'x'), 3);
        // Both arguments are built while memory fails, so they are empty themselves. With an empty
        // search text there is nothing to replace, and the count is 0.
        EXPECT_EQ(shared.Replace(CSharedString(u"b"), CSharedString(u"x")), 0);
        EXPECT_FALSE(shared.Format("%d", 5));
        EXPECT_EQ(shared.GetBuffer(500), nullptr);
        EXPECT_EQ(shared.GetBufferSetLength(2), nullptr);
        // Locking a shared text would need a block of its own first, so this fails as well.
        EXPECT_EQ(shared.LockText(), nullptr);
        EXPECT_EQ(shared.GetCapacity(), 64);
        EXPECT_TRUE(s.Left(1).IsEmpty());
        EXPECT_EQ(shared.NewMacHandle(), Handle(0));
        EXPECT_EQ(roomy.ReplaceText(u"a", u"bb"), 0);
    }
    EXPECT_EQ(roomy.GetLength(), 300);
    // The same call works once memory is back, which shows that the earlier 0 came from the failed
    // scratch block and not from a missing match.
    EXPECT_EQ(roomy.ReplaceText(u"a", u"bb"), 1);
    EXPECT_EQ(roomy.GetLength(), 301);
    EXPECT_EQ(Text(shared), u"abc");
    // Failed changes must not split the sharing either: the address is the same and the count is
    // still 2.
    EXPECT_EQ(shared.GetChars(), s.GetChars());
    EXPECT_EQ(s.GetShareCount(), 2);
    EXPECT_EQ(Text(full), std::u16string(64, u'z'));
}

// A string that could not be made answers memFullErr from GetError, so the
// caller can tell it from an empty text; copies and moves carry the state
// and the first change that succeeds ends it.
TEST_F(CSharedStringTest, AFailedConstructionIsReportedByTheString) {
    const std::u16string longText(300, u'q');
    // These strings are made before memory fails, so the failures below come from what is done
    // with them and not from their own construction.
    CSharedString locked(u"locked");
    ASSERT_NE(locked.LockText(), nullptr);
    CSharedString source(u"abcdef");
    EXPECT_EQ(CSharedString().GetError(), 0);
    EXPECT_EQ(source.GetError(), 0);
    {
        mac::ScopedAllocationFailure fail(1);
        mac::FailAllAllocations(true);
        CSharedString text(u"abc");
        CSharedString counted(u"abc", 3);
        CSharedString repeated(u'x', 5);
        CSharedString ansi("abc");
        // A locked text is copied instead of shared, so this copy needs a block and can fail,
        // unlike the copy of source further down.
        CSharedString copyOfLocked(locked);
        const CSharedString* made[] = {&text, &counted, &repeated, &ansi, &copyOfLocked};
        for (const CSharedString* s : made) {
            EXPECT_TRUE(s->IsEmpty());
            EXPECT_EQ(s->GetError(), mac::memFullErr);
            // Even a failed string points to a readable terminator, so callers may use GetChars
            // without checking the error first.
            EXPECT_EQ(s->GetChars()[0], 0);
        }
        // Results made by value.
        EXPECT_EQ(source.Left(2).GetError(), mac::memFullErr);
        EXPECT_EQ(source.Mid(1, 2).GetError(), mac::memFullErr);
        EXPECT_EQ(source.Right(3).GetError(), mac::memFullErr);
        EXPECT_EQ(Concat(source, u"x").GetError(), mac::memFullErr);
        EXPECT_EQ((source + source).GetError(), mac::memFullErr);
        // What needs no block does not fail.
        EXPECT_EQ(CSharedString(u"").GetError(), 0);
        EXPECT_EQ(CSharedString(source).GetError(), 0);
        EXPECT_EQ(source.Left(100).GetError(), 0);
        EXPECT_EQ(source.Left(0).GetError(), 0);

        // Copies and moves of a failed string are failed too.
        CSharedString copy(text);
        EXPECT_EQ(copy.GetError(), mac::memFullErr);
        CSharedString assigned(u"");
        assigned = text;
        EXPECT_EQ(assigned.GetError(), mac::memFullErr);
        // A move takes the failed state along and leaves the source as a plain empty string with
        // error 0. A copy leaves its source failed.
        CSharedString moved(static_cast<CSharedString&&>(copy));
        EXPECT_EQ(moved.GetError(), mac::memFullErr);
        EXPECT_EQ(copy.GetError(), 0);
        // A change that fails leaves it failed.
        text.Append(u"more");
        EXPECT_EQ(text.GetError(), mac::memFullErr);
    }
    // A change that succeeds ends the state.
    CSharedString text(u'x', 1);
    {
        // One failure is set up here, and the construction of failed uses it up. Allocations after
        // that succeed.
        mac::ScopedAllocationFailure fail(1);
        CSharedString failed(longText.c_str());
        EXPECT_EQ(failed.GetError(), mac::memFullErr);
        // Assigning a failed string replaces the old "x" with an empty failed text. That is why
        // the later append gives "abc" and not "xabc".
        text = failed;
        EXPECT_EQ(text.GetError(), mac::memFullErr);
        CSharedString made(longText.c_str());  // only the first allocation failed
        EXPECT_EQ(made.GetError(), 0);
        EXPECT_EQ(made.GetLength(), 300);
    }
    text.Append(u"abc");
    EXPECT_EQ(text.GetError(), 0);
    EXPECT_EQ(Text(text), u"abc");
    CSharedString emptied;
    {
        mac::ScopedAllocationFailure fail(1);
        // The temporary fails to allocate, and the assignment hands its error on to a string that
        // was fine before.
        emptied = CSharedString(u"abc");
    }
    EXPECT_EQ(emptied.GetError(), mac::memFullErr);
    // Emptying counts as a successful change although it puts no text in. Assigning an empty text
    // ends the state in the same way.
    emptied.Empty();
    EXPECT_EQ(emptied.GetError(), 0);
    {
        mac::ScopedAllocationFailure fail(1);
        emptied = CSharedString(u"abc");
    }
    emptied.AssignText(u"");
    EXPECT_EQ(emptied.GetError(), 0);
    // A locked string stays its owner's: a failed text copied into it leaves
    // it empty and locked, not failed.
    {
        mac::ScopedAllocationFailure fail(1);
        CSharedString failed(u"abc");
        locked = failed;
    }
    EXPECT_EQ(locked.GetShareCount(), -1);
    EXPECT_TRUE(locked.IsEmpty());
    EXPECT_EQ(locked.GetError(), 0);
    locked.UnlockText();
}

// ---- character sets ---------------------------------------------------------------------

TEST_F(CSharedStringTest, ConversionsIn) {
    CSharedString s;
    // The answer is the number of units stored. In the Windows set 0xE9 is é and 0x80 is €, one
    // unit each, which makes 6.
    EXPECT_EQ(s.AssignAnsiCString("caf\xE9 \x80"), 6);
    EXPECT_EQ(Text(s), u"café €");
    // The first byte is the length of a Pascal string. The same two characters have other codes in
    // the Mac set: 0x8E is é and 0xDB is €.
    const uint8_t mac[] = {3, 'a', 0x8E, 0xDB};
    EXPECT_EQ(s.AssignMacPString(mac), 3);
    EXPECT_EQ(Text(s), u"aé€");
    const uint8_t ansi[] = {2, 0xE9, 'b'};
    EXPECT_EQ(s.AssignAnsiPString(ansi), 2);
    EXPECT_EQ(Text(s), u"éb");
    EXPECT_EQ(s.AssignMacCString("x\x8E"), 2);
    EXPECT_EQ(Text(s), u"xé");
    EXPECT_EQ(Text(CSharedString("\xE9t\xE9")), u"été");

    const char16_t units[] = {u'a', 0, u'b'};
    // With a given count the text is not cut at a 0 unit, so the length is 3.
    ASSERT_NE(s.AssignChars(units, 3, CSharedString::kCharsetUTF16), nullptr);
    EXPECT_EQ(s.GetLength(), 3);
    ASSERT_NE(s.AssignChars("\x8E", 1, CSharedString::kCharsetMac), nullptr);
    EXPECT_EQ(Text(s), u"é");
    // A charset value of 7 gives an empty text but a non-null answer, so a caller cannot see it as
    // a failure from the return value.
    ASSERT_NE(s.AssignChars("ab", 2, 7), nullptr);
    EXPECT_TRUE(s.IsEmpty());
}

TEST_F(CSharedStringTest, ConversionsOutStayInsideTheBuffer) {
    CSharedString s(u"0123456789");
    uint8_t pascal[8];
    // The fill pattern makes a write beyond the given size visible.
    std::memset(pascal, 0xAA, sizeof pascal);
    // The size counts the length byte, so 5 leaves room for 4 characters. Byte 5 of the buffer
    // must still hold the fill.
    s.ToAnsiPString(pascal, 5);
    EXPECT_EQ(pascal[0], 4);
    EXPECT_EQ(std::memcmp(pascal + 1, "0123", 4), 0);
    EXPECT_EQ(pascal[5], 0xAA);

    char c[8];
    std::memset(c, 'Z', sizeof c);
    // The size counts the NUL: of the 4 characters 3 are stored, and the returned pointer stands
    // on the NUL at c + 3.
    char* end = CSharedString(u"\u00E9t\u00E9!").ToMacCString(c, 4);
    EXPECT_EQ(end, c + 3);
    EXPECT_STREQ(c, "\x8Et\x8E");
    EXPECT_EQ(c[4], 'Z');
    // With size 0 there is no room even for the NUL, and the answer is null.
    EXPECT_EQ(s.ToAnsiCString(c, 0), nullptr);

    // Line and paragraph separators are each set's line end.
    end = CSharedString(u"a\u2028b").ToAnsiCString(c, 8);
    EXPECT_STREQ(c, "a\r\nb");
    // The Mac line end is a single CR, where the Windows one is CR LF. A character missing from
    // the Mac set becomes '?', so 3 units give 3 bytes.
    CSharedString(u"a\u2029\u4E00").ToMacPString(pascal, 8);
    EXPECT_EQ(pascal[0], 3);
    EXPECT_EQ(std::memcmp(pascal + 1, "a\r?", 3), 0);
}

TEST_F(CSharedStringTest, NewMacHandleHoldsTheConvertedText) {
    VMemoryMgr* manager = DefaultMemoryMgr();
    Handle empty = CSharedString().NewMacHandle();
    // An empty text still gives a real handle of size 0. A null handle is the answer when memory
    // fails, so the two can be told apart.
    ASSERT_NE(empty, Handle(0));
    EXPECT_EQ(manager->GetBlockSize(empty), 0u);
    manager->DisposeBlock(empty);

    Handle h = CSharedString(u"caf\u00E9").NewMacHandle();
    ASSERT_NE(h, Handle(0));
    // The handle holds the 4 converted bytes alone, without a length byte or NUL, so its size is
    // the text length. The caller disposes of it.
    ASSERT_EQ(manager->GetBlockSize(h), 4u);
    EXPECT_EQ(std::memcmp(mac::HandleData(h), "caf\x8E", 4), 0);
    manager->DisposeBlock(h);
}

// ---- searching ----------------------------------------------------------------------------

TEST_F(CSharedStringTest, UnitAndSetSearches) {
    CSharedString s(u"A\u00E9b\u00E9");
    EXPECT_EQ(s.Find(u'\u00E9'), 1);
    EXPECT_EQ(s.Find(u'\u00E9', 2), 3);
    EXPECT_EQ(s.Find(u'\u00E9', 4), -1);
    // The low byte of U+0141 is 0x41, the code of 'A'. A search that compared low bytes would
    // wrongly find it at 0.
    EXPECT_EQ(s.Find(u'\u0141'), -1);
    EXPECT_EQ(s.ReverseFind(u'\u00E9'), 3);
    EXPECT_EQ(CSharedString().Find(u'a'), -1);
    // The result is the first position in the text that holds a unit of the set, not the position
    // of the first set unit: é at 1 comes before b at 2.
    EXPECT_EQ(s.FindOneOf(u"b\u00E9"), 1);
    // The low byte of U+0162 is 0x62, the code of 'b'. The -1 shows that it matches neither itself
    // at 0 nor the b at 1.
    EXPECT_EQ(CSharedString(u"\u0162b").FindOneOf(u"\u0162"), -1);

    const char16_t zero[] = {u'a', 0, u'b'};
    CSharedString withZero(zero, 3);
    EXPECT_EQ(withZero.Find(u'b'), -1);  // searches stop at the first 0 unit
    EXPECT_EQ(withZero.FindText(u"b"), -1);
}

TEST_F(CSharedStringTest, TextSearchesMissNothing) {
    // The first try matches "aa" and fails on the third unit. The search must go back to index 1,
    // since skipping the units already matched would miss the hit.
    EXPECT_EQ(CSharedString(u"aaab").FindText(u"aab"), 1);
    EXPECT_EQ(CSharedString(u"abababc").FindText(u"ababc"), 2);
    EXPECT_EQ(CSharedString(u"xabcab").FindText(u"ab", 2), 4);
    EXPECT_EQ(CSharedString(u"ab").FindText(u"ab", 3), -1);
    EXPECT_EQ(CSharedString(u"ab").FindText(u"abc"), -1);

    // The pattern is 300 q and an r, the text 500 q and an r. The r can match just at index 500,
    // so the hit starts at 200 after many near misses.
    std::u16string longPattern(300, u'q');
    longPattern += u'r';
    CSharedString hay(std::u16string(500, u'q').append(u"r").c_str());
    EXPECT_EQ(hay.FindText(longPattern.c_str()), 200);
    EXPECT_EQ(hay.FindNoCase(CSharedString(longPattern.c_str()), 0), 200);

    CSharedString text(u"xxabc");
    EXPECT_EQ(text.FindNoCase(CSharedString(u"ABC"), 0), 2);
    EXPECT_EQ(CSharedString(u"xAAAB").FindNoCase(CSharedString(u"aab"), 0), 2);
    // Case is ignored for accented letters too, but the accent counts: À matches à, while a does
    // not.
    EXPECT_EQ(CSharedString(u"\u00C0x").FindNoCase(CSharedString(u"\u00E0X"), 0), 0);
    EXPECT_EQ(CSharedString(u"ax").FindNoCase(CSharedString(u"\u00E0"), 0), -1);
    // An empty pattern answers 0 whatever the start is, and not the start itself. A start past the
    // end, 6 in a text of 5 units, gives -1.
    for (int32_t start = 0; start <= text.GetLength(); ++start) EXPECT_EQ(text.FindNoCase(CSharedString(), start), 0);
    EXPECT_EQ(text.FindNoCase(CSharedString(u"x"), 6), -1);
}

TEST_F(CSharedStringTest, CompareUnitsOrdersSigned) {
    EXPECT_EQ(CompareUnits(u"abc", u"abc"), 0);
    EXPECT_EQ(CompareUnits(u"abc", u"abd"), -1);
    EXPECT_EQ(CompareUnits(u"ab", u"a"), 1);
    // Units compare as signed 16-bit values: 0x8000 is -32768 and so sorts before 'A', which is
    // 65. Code that relies on this order must not switch to an unsigned comparison.
    EXPECT_EQ(CompareUnits(u"\u8000", u"A"), -1);
    EXPECT_EQ(CompareUnits(nullptr, u""), 0);
}

// ---- editing ----------------------------------------------------------------------------------

TEST_F(CSharedStringTest, ReplaceIgnoresCaseReplaceTextDoesNot) {
    CSharedString a(u"ABxab");
    // Both "AB" and "ab" match here and become x on either side of the x already there.
    // ReplaceText on the same text changes just the lower-case pair.
    EXPECT_EQ(a.Replace(CSharedString(u"ab"), CSharedString(u"x")), 2);
    EXPECT_EQ(Text(a), u"xxx");
    CSharedString b(u"ABxab");
    EXPECT_EQ(b.ReplaceText(u"ab", u"x"), 1);
    EXPECT_EQ(Text(b), u"ABxx");

    const struct {
        const char16_t *text, *oldText, *newText, *result;
        int32_t count;
    } cases[] = {
        {u"aaa", u"aa", u"b", u"ba", 1},               // no overlaps
        {u"abab", u"ab", u"<tag>", u"<tag><tag>", 2},  // grows
        {u"a-b-c", u"-", nullptr, u"abc", 2},          // null removes
        {u"abc", u"", u"x", u"abc", 0},
        {u"abc", u"d", u"x", u"abc", 0},
    };
    for (const auto& c : cases) {
        CSharedString s(c.text);
        // The failure label narrows the first three units of the text, so each case needs a text
        // of at least three units.
        EXPECT_EQ(s.ReplaceText(c.oldText, c.newText), c.count) << std::string(c.text, c.text + 3);
        EXPECT_EQ(Text(s), c.result);
    }

    // Zero units inside the text are passed over.
    const char16_t zero[] = {u'a', 0, u'a'};
    CSharedString z(zero, 3);
    // The text after the 0 unit is changed too, unlike in Find, which stops there. Two
    // replacements add one unit each, so 3 units become 5.
    EXPECT_EQ(z.ReplaceText(u"a", u"bc"), 2);
    EXPECT_EQ(z.GetLength(), 5);

    // Growing in place keeps a locked block.
    CSharedString locked(u"a.b");
    char16_t* chars = locked.LockText();
    // The result has 5 units and fits the locked block, so the address handed out earlier stays
    // valid.
    EXPECT_EQ(locked.ReplaceText(u".", u"..."), 1);
    EXPECT_EQ(locked.GetChars(), chars);
    EXPECT_EQ(Text(locked), u"a...b");

    // The new text may be the string itself.
    CSharedString self(u"ab");
    // The new text points into the block being edited. It must be read as the old "ab" throughout,
    // which turns "ab" into "aab".
    EXPECT_EQ(self.ReplaceText(u"b", self.GetChars()), 1);
    EXPECT_EQ(Text(self), u"aab");
    EXPECT_EQ(self.ReplaceAnsi("a", "\xE9"), 2);
    EXPECT_EQ(Text(self), u"ééb");
}

TEST_F(CSharedStringTest, UnitEdits) {
    CSharedString s(u"abcab");
    CSharedString shared(s);
    // Replacing a unit by itself counts as no change, so the block stays shared. The next call
    // does change the text and has to split it.
    EXPECT_EQ(s.ReplaceChar(u'a', u'a'), 0);
    EXPECT_EQ(s.GetChars(), shared.GetChars());
    EXPECT_EQ(s.ReplaceChar(u'a', u'z'), 2);
    EXPECT_EQ(Text(s), u"zbczb");
    EXPECT_EQ(Text(shared), u"abcab");
    EXPECT_EQ(s.RemoveChar(u'b'), 2);
    EXPECT_EQ(Text(s), u"zcz");
    s.Reverse();
    EXPECT_EQ(Text(s), u"zcz");

    CSharedString d(u"abcde");
    d.Delete(3, 100);
    EXPECT_EQ(Text(d), u"abc");
    // A negative start is moved to 0 and the count stays 1, so the a goes.
    d.Delete(-2, 1);
    EXPECT_EQ(Text(d), u"bc");
    // A start past the end and a count of 0 both leave the text alone.
    d.Delete(5, 1);
    d.Delete(0, 0);
    EXPECT_EQ(Text(d), u"bc");

    // Positions outside the text are moved to its nearest end, and the answer is the new length: 2
    // units become 3, then 4, then 6.
    EXPECT_EQ(d.InsertChar(-4, u'<'), 3);
    EXPECT_EQ(d.InsertChar(99, u'>'), 4);
    EXPECT_EQ(d.InsertText(1, u"12"), 6);
    EXPECT_EQ(Text(d), u"<12bc>");
    // The inserted text is the tail "c>" of the string itself, from index 4. Moving the units to
    // make room must not disturb it before it is copied.
    EXPECT_EQ(d.InsertText(0, d.GetChars() + 4), 8);
    EXPECT_EQ(Text(d), u"c><12bc>");
    EXPECT_EQ(d.InsertText(0, nullptr), 8);

    CSharedString r(u"abc");
    r.Reverse();
    EXPECT_EQ(Text(r), u"cba");
}

TEST_F(CSharedStringTest, Trims) {
    const struct {
        const char16_t *text, *right, *left;
    } cases[] = {
        {u"ab  ", u"ab", u"ab  "},
        {u"   ", u"", u""},
        {u" \t\u3000x\n", u" \t\u3000x", u"x\n"},
        {u"", u"", u""},
    };
    for (const auto& c : cases) {
        CSharedString right(c.text), left(c.text);
        right.TrimRight();
        left.TrimLeft();
        EXPECT_EQ(Text(right), c.right);
        EXPECT_EQ(Text(left), c.left);
    }
    CSharedString s(u"--x--");
    s.TrimRightChar(u'-');
    s.TrimLeftChar(u'-');
    EXPECT_EQ(Text(s), u"x");
    CSharedString t(u".;a.;");
    // The order of units in the set does not matter: both "." and ";" go from the left end until a
    // unit outside the set is met.
    t.TrimLeftSet(u";.");
    EXPECT_EQ(Text(t), u"a.;");
    t.TrimRightSet(u";.");
    EXPECT_EQ(Text(t), u"a");
}

TEST_F(CSharedStringTest, ControlCharsMadeVisible) {
    CSharedString s(u"a\tb\rc\x1F");
    // A control character becomes its decimal code in parentheses, so a tab gives (9) and 0x1F
    // gives (31). The text grows by several units for each one.
    s.MakeControlCharsVisible();
    EXPECT_EQ(Text(s), u"a(9)b(13)c(31)");
    CSharedString plain(u"abc");
    plain.MakeControlCharsVisible();
    EXPECT_EQ(Text(plain), u"abc");
}

// ---- control runs ------------------------------------------------------------------------------

TEST_F(CSharedStringTest, ControlRunsAreSkippedWhole) {
    // A run opens with a low control unit and ends with the next unit of the same value. Here 2 x
    // y 2 is hidden, which leaves a and b visible.
    const char16_t units[] = {u'a', 2, u'x', u'y', 2, u'b'};
    CSharedString s(units, 6);
    EXPECT_EQ(s.VisibleCount(), 2);
    EXPECT_EQ(Text(s.StripControlRuns()), u"ab");
    EXPECT_EQ(s.FindSkippingRuns(u'x'), -1);
    EXPECT_EQ(s.FindSkippingRuns(u'b'), 5);
    EXPECT_EQ(s.RawIndexOfVisible(0), 0);
    // Visible index 1 is the b at raw index 5, past the 4 units of the run. An index beyond the
    // visible text gives the raw length.
    EXPECT_EQ(s.RawIndexOfVisible(1), 5);
    EXPECT_EQ(s.RawIndexOfVisible(7), 6);
    // Before raw index 3 lies the a and part of a run, so the count is 1. An end beyond the text
    // is cut.
    EXPECT_EQ(s.VisibleCountBefore(3), 1);
    EXPECT_EQ(s.VisibleCountBefore(99), 2);
    EXPECT_EQ(s.SkipRuns(1), 5);
    EXPECT_EQ(s.SkipRuns(0), 0);
    EXPECT_EQ(CSharedString().RawIndexOfVisible(3), 0);

    const char16_t five[] = {5, 0, 0};
    CSharedString visible(five, 3);  // 5 is visible; 0 0 is an empty run
    EXPECT_EQ(visible.VisibleCount(), 1);
    // A run cut off by the end of the text is not read past it.
    const char16_t cut[] = {u'a', 4, u'x'};
    EXPECT_EQ(CSharedString(cut, 3).SkipRuns(1), 3);
    EXPECT_EQ(Text(CSharedString(cut, 3).StripControlRuns()), u"a");
}

// A range appended without its runs holds what the stripped substring holds, for every
// range of texts with runs at the start, inside, at the end and cut off; to an empty text, to
// a text with room and to one whose block is shared.
TEST_F(CSharedStringTest, ARangeAppendedStrippedIsItsStrippedSubstring) {
    const std::vector<std::u16string> sources = {
        std::u16string(u"plain"),
        std::u16string({u'a', 2, u'x', u'y', 2, u'b', u'c'}),
        std::u16string({1, u'q', 1, u'd', u'e', 0, 0, u'f'}),
        std::u16string({u'g', 4, u'x'}),
        std::u16string({5, u'h', 3, u'i', u'j', u'k', 3}),
        std::u16string(),
    };
    for (const std::u16string& units : sources) {
        const CSharedString source(units.data(), int32_t(units.size()));
        const int32_t n = int32_t(units.size());
        // The ranges also start before the text, start after it and have negative counts, so
        // AppendStripped has to clip them as Mid does.
        for (int32_t first = -1; first <= n + 1; ++first) {
            for (int32_t count = -1; count <= n + 2; ++count) {
                for (int before = 0; before < 3; ++before) {
                    CSharedString head = before == 0 ? CSharedString() : CSharedString(u"<>");
                    CSharedString shared;
                    // The copy makes the block of head shared, so the append has to split it and
                    // leave the "<>" in shared alone.
                    if (before == 1) shared = head;
                    if (before == 2) {
                        ASSERT_NE(head.GetBuffer(64), nullptr);
                    }
                    // The counted constructor builds a separate text. A plain copy would share the
                    // block of head and spoil the cases that need it unshared.
                    CSharedString expected(head.GetChars(), head.GetLength());
                    expected.Append(source.Mid(first, count).StripControlRuns());
                    // Runs are judged from the start of the range, not of the source. In the
                    // second source, first 3 and count 4 take y 2 b c: the 2 now opens a run that
                    // is not closed, so just y remains.
                    head.AppendStripped(source, first, count);
                    EXPECT_EQ(Text(head), Text(expected)) << first << " " << count << " " << before;
                    if (before == 1) {
                        EXPECT_EQ(Text(shared), u"<>");
                    }
                }
            }
        }
    }
}

// ---- tags ------------------------------------------------------------------------------------

TEST_F(CSharedStringTest, FindTagAndExtractTagged) {
    CSharedString s(u"<ITEM;3>x</item>");
    ASSERT_EQ(s.GetLength(), 16);
    // Starting values that are not valid results show whether the call writes its outputs.
    int32_t length = -1, number = -1;
    // The tag name matches without regard to case. The call answers the tag's position, its length
    // of 8 for "<ITEM;3>" and the number after the semicolon.
    EXPECT_EQ(s.FindTag(0, CSharedString(u"item"), &length, false, &number, false), 0);
    EXPECT_EQ(length, 8);
    EXPECT_EQ(number, 3);

    CSharedString content(u"old");
    number = -1;
    // The answer is the index just past the closing tag, here the full 16, so a caller can go on
    // searching from there. The old content is replaced.
    EXPECT_EQ(s.ExtractTagged(0, CSharedString(u"item"), &number, &content, false), 16);
    EXPECT_EQ(Text(content), u"x");
    EXPECT_EQ(number, 3);

    const struct {
        const char16_t* text;
        int32_t position;
    } cases[] = {
        {u"<item >ab<Item>", 9},  // a space before > is not a tag
        {u"<item2><item>", 7},   {u"<item;1;2><item;12>", 10}, {u"<item;>", 0}, {u"<item", -1}, {u"<ite>", -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CSharedString(c.text).FindTag(0, CSharedString(u"item"), &length, false, nullptr, false), c.position)
            << std::string(c.text, c.text + 5);
    }

    CSharedString comment(u"<!--item;2-->y<!--/ITEM-->");
    // The last argument selects tags written as comments. The opening tag takes 13 units, the
    // content 1 and the closing tag 12, which gives 26.
    EXPECT_EQ(comment.ExtractTagged(0, CSharedString(u"item"), &number, &content, true), 26);
    EXPECT_EQ(Text(content), u"y");
    EXPECT_EQ(number, 2);
    EXPECT_EQ(CSharedString(u"<!--item--").FindTag(0, CSharedString(u"item"), &length, false, nullptr, true), -1);

    // -2 means that the opening tag was found but no closing one, and -1 that there was no opening
    // tag. In the first case the content is emptied.
    EXPECT_EQ(CSharedString(u"<item>x").ExtractTagged(0, CSharedString(u"item"), nullptr, &content, false), -2);
    EXPECT_TRUE(content.IsEmpty());
    EXPECT_EQ(CSharedString(u"x").ExtractTagged(0, CSharedString(u"item"), nullptr, &content, false), -1);

    // The content may be the searched string itself.
    CSharedString self(u"<a>in</a>");
    // The output is also the text being searched, so the content must be taken out before the
    // string is overwritten.
    EXPECT_EQ(self.ExtractTagged(0, CSharedString(u"a"), nullptr, &self, false), 9);
    EXPECT_EQ(Text(self), u"in");
}

// ---- formatting ------------------------------------------------------------------------------

TEST_F(CSharedStringTest, FormatConversions) {
    CSharedString s;
    // The format is a narrow string, while %s takes UTF-16 text.
    ASSERT_TRUE(s.Format("%d-%s", 7, u"ab"));
    EXPECT_EQ(Text(s), u"7-ab");

    auto check = [&](const char16_t* expected, auto... args) {
        CSharedString out;
        EXPECT_TRUE(out.Format(args...));
        EXPECT_EQ(Text(out), expected);
    };
    check(u"100%", "%d%%", 100);
    check(u"[   42][42   ][00042][+42][ 42]", "[%5d][%-5d][%05d][%+d][% d]", 42, 42, 42, 42, 42);
    // The l keeps 64-bit values whole, as the ten F digits show. Without it %x prints -1 as 32
    // bits.
    check(u"-7|ffffffff|FFFFFFFFFF|0X1F|017|007", "%i|%x|%lX|%#X|%#o|%.3d", -7, -1, int64_t(0xFFFFFFFFFF), 31, 15, 7);
    // The h cuts the argument to 16 bits before printing: 0x1FFFF gives 65535 as unsigned, and
    // 0xFFFF gives -1 as signed.
    check(u"4294967295|65535|-1", "%u|%hu|%hd", -1, 0x1FFFF, 0xFFFF);
    // The precision cuts "abc" to 2 units before the width pads it to 4. %S takes narrow ANSI text
    // and converts it.
    check(u"[x][  ab][é]", "[%c][%4.2s][%S]", u'x', u"abc", "\xE9");
    check(u"(null)|ab", "%s|%s", static_cast<const char16_t*>(nullptr), CSharedString(u"ab"));
    // A width taken from the arguments may be negative, which means left alignment: -5 pads the 7
    // on the right.
    check(u"[    7][7    ]", "[%*d][%*d]", 5, 7, -5, 7);
    check(u"1.500000|2.5e+00|0.25|  3.1", "%f|%.1e|%g|%5.1f", 1.5, 2.5, 0.25, 3.14159);
    check(u"0000ABCD", "%p", reinterpret_cast<const void*>(uintptr_t(0xABCD)));
    // An unknown conversion writes its letter and drops the percent sign.
    check(u"y", "%y");
    check(u"é", "\xE9");
}

TEST_F(CSharedStringTest, FormatIsSafeWithOutsideFormats) {
    CSharedString s(u"keep");
    // Missing arguments and arguments of the wrong kind write nothing.
    ASSERT_TRUE(s.Format("%d|%s|%d|%s", 1, 2));
    EXPECT_EQ(Text(s), u"1|||");
    int32_t target = 5;
    // %n must not store through the pointer it is given, so target keeps its 5.
    ASSERT_TRUE(s.Format("a%nb", &target));
    EXPECT_EQ(Text(s), u"ab");
    EXPECT_EQ(target, 5);
    ASSERT_TRUE(s.Format("%s%s%s%s%s%s%s%s%s%s%s%s%s%s%s%s%s%s"));
    EXPECT_TRUE(s.IsEmpty());
    // Huge widths are bounded.
    ASSERT_TRUE(s.Format("%999999999d", 1));
    EXPECT_EQ(s.GetLength(), 32767);
    // The first two percent signs make one, and the lone third one at the end is dropped.
    ASSERT_TRUE(s.Format("%%%"));
    EXPECT_EQ(Text(s), u"%");
    ASSERT_TRUE(s.Format(nullptr));
    EXPECT_TRUE(s.IsEmpty());

    // The arguments may be the string's own text; a 0 unit ends the result.
    s = u"ab";
    // Both arguments read the string being assigned, so the result must be complete before the old
    // text is replaced.
    ASSERT_TRUE(s.Format("%s-%s", s, s.GetChars()));
    EXPECT_EQ(Text(s), u"ab-ab");
    ASSERT_TRUE(s.Format("x%cy", 0));
    EXPECT_EQ(Text(s), u"x");
    // More than sixteen arguments.
    ASSERT_TRUE(s.Format("%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d", 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1, 2, 3, 4, 5, 6, 7, 8));
    EXPECT_EQ(Text(s), u"123456789012345678");
}

}  // namespace
