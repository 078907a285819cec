// Region shapes over the drawing layer's regions: set operations and their
// bounds, moving, emptying owned and borrowed regions, and the 'Wrgn'
// handle form, read back only when its data is sound.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "toolbox/system/memory/VMemoryMgr.h"
#include "ui/graphics/VRegion.h"

namespace {

// Regions are combined, moved, lent and stored here, and then probed with points on both sides of
// their edges, because bounds alone would hide a gap or a hole. WordsOf copies a block while it is
// locked and unlocks it before returning, so the handle form can be compared word by word. The
// last two tests share one layout of seventeen words: the first proves the round trip, the second
// spoils the data one way at a time.
std::vector<int32_t> WordsOf(Handle h) {
    VMemoryMgr* m = DefaultMemoryMgr();
    std::vector<int32_t> out(m->GetBlockSize(h) / 4);
    std::memcpy(out.data(), m->LockBlock(h), out.size() * 4);
    m->UnlockBlock(h);
    return out;
}

TEST(Regions, AUnionHasTheBoundsOfBothAndTheHitsOfEach) {
    VRegion r(0, 0, 10, 10);
    // The parts cover x from 0 to 10 and from 20 to 30, so the bounds are 30 wide while 15 lies in
    // the gap and is no hit.
    r.UnionWith(VRect(20, 0, 10, 10));
    EXPECT_EQ(r.GetX(), 0);
    EXPECT_EQ(r.GetWidth(), 30);
    EXPECT_EQ(r.GetHeight(), 10);
    EXPECT_TRUE(r.ContainsPoint(VPoint(25, 5)));
    EXPECT_FALSE(r.ContainsPoint(VPoint(15, 5)));
    // Neither a new size nor an inset alters a region; the width stays 30.
    r.SetSize(100, 100);
    r.Inset(3, 3);
    EXPECT_EQ(r.GetWidth(), 30);
    // The two share just the pixel at 29, 9.
    EXPECT_TRUE(r.Overlaps(VRect(29, 9, 5, 5)));
    VRegion moved(0, 0, 10, 10);
    moved.SetPosition(5, 5);
    EXPECT_TRUE(moved.ContainsPoint(VPoint(14, 14)));
    EXPECT_FALSE(moved.ContainsPoint(VPoint(2, 2)));
    // Local points count from the region's own corner, so 0, 0 here is 5, 5 outside.
    EXPECT_TRUE(moved.ContainsLocalPoint(VPoint(0, 0)));
    VRegion gone(0, 0, 10, 10);
    gone.Subtract(VRect(0, 0, 10, 10));
    EXPECT_TRUE(gone.IsEmpty());
    EXPECT_EQ(gone.GetX(), 0);
    VRegion none;
    EXPECT_TRUE(none.IsEmpty());
    EXPECT_FALSE(none.ContainsPoint(VPoint(0, 0)));
}

TEST(Regions, OvalsPolygonsAndExclusiveOrCombine) {
    VRegion oval{VOval(0, 0, 20, 10)};
    EXPECT_TRUE(oval.ContainsPoint(VPoint(10, 5)));
    EXPECT_FALSE(oval.ContainsPoint(VPoint(0, 0)));
    VPolygon triangle;
    triangle.AddPoint(0, 0);
    triangle.AddPoint(20, 0);
    triangle.AddPoint(0, 20);
    VRegion r(triangle);
    EXPECT_TRUE(r.ContainsPoint(VPoint(2, 2)));
    EXPECT_FALSE(r.ContainsPoint(VPoint(18, 18)));
    // The square and the triangle both hold 2, 2, so it drops out; 12, 2 lies in the triangle
    // alone and stays.
    r.ExclusiveOrWith(0, 0, 10, 10);
    EXPECT_FALSE(r.ContainsPoint(VPoint(2, 2)));
    EXPECT_TRUE(r.ContainsPoint(VPoint(12, 2)));
}

TEST(Regions, DetachingAndBorrowing) {
    VRegion r(0, 0, 10, 10);
    // Passing true hands the region over: the shape is left empty and the test must delete the
    // handle itself.
    const gdi::HRGN taken = r.GetRegion(true);
    EXPECT_TRUE(r.IsEmpty());
    EXPECT_TRUE(gdi::PtInRegion(taken, 5, 5));
    {
        // Passing false only borrows the handle. The inner scope ends the borrower's life before
        // the checks, so its destructor is covered too.
        VRegion borrowed(taken, false);
        EXPECT_EQ(borrowed.GetWidth(), 10);
        borrowed.SetEmpty();
    }
    // Emptied in place, not deleted.
    EXPECT_EQ(gdi::GetObjectType(taken), gdi::ObjectType::kRegion);
    EXPECT_FALSE(gdi::PtInRegion(taken, 5, 5));
    gdi::DeleteObject(taken);
}

TEST(Regions, TheHandleFormIsTheTagAndTheRegionData) {
    VRegion r(0, 0, 10, 10);
    r.UnionWith(VRect(20, 0, 10, 10));
    const Handle h = r.ToHandle();
    ASSERT_NE(h, 0u);
    // 4 bytes of tag, 32 of header and two rectangles of 16 make 68.
    EXPECT_EQ(DefaultMemoryMgr()->GetBlockSize(h), 68u);
    const std::vector<int32_t> w = WordsOf(h);
    // After the tag come the header size, type, rectangle count, rectangle bytes and bounds, then
    // each rectangle as left, top, right, bottom.
    const std::vector<int32_t> expected = {VRegion::kTag, 32, 1, 2, 32, 0, 0, 30, 10, 0, 0, 10, 10, 20, 0, 30, 10};
    EXPECT_EQ(w, expected);
    VRegion back;
    back.FromHandle(h);
    EXPECT_EQ(back.GetWidth(), 30);
    EXPECT_TRUE(back.ContainsPoint(VPoint(25, 5)));
    EXPECT_FALSE(back.ContainsPoint(VPoint(15, 5)));
    DefaultMemoryMgr()->DisposeBlock(h);
}

TEST(Regions, UnsoundHandleDataLeavesTheRegionUnchanged) {
    struct Case {
        const char* what;
        size_t word;
        int32_t value;
        size_t size;
    };
    // Each row overwrites one word and gives the block's size. The huge count times 16 wraps to 0
    // in 32 bits, so a length check done in that width would miss it. Word 9 is the first left
    // edge, 11 against a right edge of 10. The last row keeps the good tag but loses half of the
    // second rectangle.
    const Case cases[] = {
        {"another tag", 0, 0x12345678, 68},  {"header size", 1, 28, 68},       {"type", 2, 2, 68},
        {"count past the data", 3, 3, 68},   {"huge count", 3, 0x40000000, 68}, {"left after right", 9, 11, 68},
        {"cut short", 0, VRegion::kTag, 60},
    };
    const std::vector<int32_t> good = {VRegion::kTag, 32, 1, 2, 32, 0, 0, 30, 10, 0, 0, 10, 10, 20, 0, 30, 10};
    for (const Case& c : cases) {
        std::vector<int32_t> words = good;
        words[c.word] = c.value;
        Handle h = DefaultMemoryMgr()->NewBlockFromData(words.data(), uint32_t(c.size));
        // Begins with distinct values, so that even a partial load would show in the checks below.
        VRegion r(1, 2, 3, 4);
        r.FromHandle(h);
        EXPECT_EQ(r.GetX(), 1) << c.what;
        EXPECT_EQ(r.GetWidth(), 3) << c.what;
        EXPECT_TRUE(r.ContainsPoint(VPoint(2, 3))) << c.what;
        DefaultMemoryMgr()->DisposeBlock(h);
    }
}

}  // namespace
