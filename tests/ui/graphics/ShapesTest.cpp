// Points and shapes: normalisation, hit tests, union and intersection, the
// foreign rectangle forms, lines and their slope, polygons and their 'POLY'
// stream form.
#include <gtest/gtest.h>

#include "toolbox/streams/StreamErrors.h"
#include "toolbox/streams/VHandleStream.h"
#include "toolbox/system/memory/VMemoryMgr.h"
#include "ui/graphics/VShape.h"

namespace {

// Shapes are built or changed in one step, and ExpectShape then compares position and size
// together, with a label that tells which case failed. The tests pin down edge rules that callers
// may depend on: which edges count as inside, what stays fixed when a size is negative, and what
// an empty shape does. The polygon tests go on from bounds to single points, and finally through a
// handle stream and back.
void ExpectShape(const VShape& s, int32_t x, int32_t y, int32_t w, int32_t h, const char* what) {
    EXPECT_EQ(s.GetX(), x) << what;
    EXPECT_EQ(s.GetY(), y) << what;
    EXPECT_EQ(s.GetWidth(), w) << what;
    EXPECT_EQ(s.GetHeight(), h) << what;
}

TEST(Shapes, RectanglesNormaliseTheirSizeAndConvertToTheForeignForms) {
    // Only the size changes sign; the origin stays at 10, 10 and does not move to the far corner.
    // The edges in the next case follow the same rule.
    ExpectShape(VRect(10, 10, -5, -3), 10, 10, 5, 3, "negative size");
    ExpectShape(VRect::FromEdges(10, 10, 0, 0), 10, 10, 10, 10, "edges the wrong way round");
    // A toolbox point holds the vertical value first, so {10, 20} is x 20, y 10.
    ExpectShape(VRect(mac::Point{10, 20}, mac::Point{5, 30}), 20, 10, 10, 5, "toolbox corners");
    mac::Rect q;
    VRect(40000, 7, 10, 3).ToQDRect(q);
    // The toolbox rectangle has 16-bit edges, so 40000 wraps to 40000 - 65536 = -25536.
    EXPECT_EQ(q.left, -25536);
    EXPECT_EQ(q.right, -25526);
    EXPECT_EQ(q.top, 7);
    gdi::Rect w;
    VRect(1, 2, 3, 4).ToRECT(w);
    EXPECT_EQ(w.right, 4);
    EXPECT_EQ(w.bottom, 6);
    VShape s;
    // The base shape keeps a negative size as given, unlike VRect's constructor, and counts as
    // empty.
    s.SetSize(-4, 2);
    EXPECT_EQ(s.GetWidth(), -4);
    EXPECT_TRUE(s.IsEmpty());
}

TEST(Shapes, HitTestsOverlapsUnionsAndIntersections) {
    const VRect r(0, 0, 10, 10);
    EXPECT_TRUE(r.ContainsPoint(VPoint(0, 0)));
    EXPECT_TRUE(r.ContainsPoint(VPoint(9, 9)));
    // The right and bottom edges lie outside for points.
    EXPECT_FALSE(r.ContainsPoint(VPoint(10, 5)));
    EXPECT_FALSE(r.ContainsPoint(VPoint(5, 10)));
    // Overlaps is looser than the point test: rectangles that merely touch at 10 count, and a gap
    // of one does not. Intersect still gives nothing for the touching pair.
    EXPECT_TRUE(r.Overlaps(VRect(10, 0, 5, 5)));
    EXPECT_FALSE(r.Overlaps(VRect(11, 0, 5, 5)));
    VRect touching(0, 0, 10, 10);
    touching.Intersect(VRect(10, 0, 5, 5));
    ExpectShape(touching, 0, 0, 0, 0, "touching intersection");
    VRect meeting(0, 0, 10, 10);
    meeting.Intersect(VRect(5, 2, 10, 10));
    ExpectShape(meeting, 5, 2, 5, 8, "intersection");
    VRect empty;
    // An empty rectangle still adds its origin, so the result spans 0 to 15 and not 10 to 15.
    empty.Union(VRect(10, 10, 5, 5));
    ExpectShape(empty, 0, 0, 15, 15, "union with an empty rectangle at the origin");
    VRect grown(5, 5, 10, 10);
    grown.Inset(-2, -2);
    ExpectShape(grown, 3, 3, 14, 14, "inset");
}

TEST(Shapes, LinesKeepTheirLeftEndAndSlope) {
    struct Case {
        int32_t x1, y1, x2, y2;
        int32_t x, y, w, h;
        bool slope;
    };
    // The slope is true when the line runs down, or level, from its left end to its right.
    // Swapping the ends changes nothing, as the first two rows show; the third rises from 0, 20 to
    // 10, 5.
    const Case cases[] = {
        {0, 5, 10, 20, 0, 5, 10, 15, true},
        {10, 20, 0, 5, 0, 5, 10, 15, true},
        {10, 5, 0, 20, 0, 5, 10, 15, false},
        {0, 7, 10, 7, 0, 7, 10, 0, true},
    };
    for (const Case& c : cases) {
        const VLine line(c.x1, c.y1, c.x2, c.y2);
        ExpectShape(line, c.x, c.y, c.w, c.h, "line");
        EXPECT_EQ(line.GetSlope(), c.slope) << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
    }
    VLine line;
    // The sign of the height goes into the slope and the stored height is positive.
    line.SetSize(10, -15);
    EXPECT_EQ(line.GetHeight(), 15);
    EXPECT_FALSE(line.GetSlope());
    line.SetSize(10, 15);
    EXPECT_TRUE(line.GetSlope());
}

TEST(Shapes, PolygonsTrackTheirBoundsMoveAndScale) {
    VPolygon p;
    p.AddPoint(0, 0);
    p.AddPoint(10, 0);
    p.AddPoint(10, 10);
    EXPECT_EQ(p.GetCount(), 3);
    ExpectShape(p, 0, 0, 10, 10, "three points");
    // Closing repeats the first point at the end, which takes the count from 3 to 4.
    p.Close();
    EXPECT_EQ(p.GetCount(), 4);
    int32_t x = -1, y = -1;
    p.GetPointAt(3, &x, &y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    p.SetPosition(5, 5);
    p.GetPointAt(2, &x, &y);
    EXPECT_EQ(x, 15);
    EXPECT_EQ(y, 15);
    // Scaling keeps the corner at 5, 5: the point 10, 10 away from it moves to 5 + 10 * 20 / 10 =
    // 25 and 5 + 10 * 5 / 10 = 10.
    p.SetSize(20, 5);
    p.GetPointAt(2, &x, &y);
    EXPECT_EQ(x, 25);
    EXPECT_EQ(y, 10);
    VPolygon two;
    two.AddPoint(0, 0);
    two.AddPoint(1, 1);
    // Two points enclose nothing, so closing adds none.
    two.Close();
    EXPECT_EQ(two.GetCount(), 2);
    VPolygon relative;
    relative.AddRelativePoint(5, 5);
    // Each relative point counts from the one before it, and the first from 0, 0.
    relative.AddRelativePoint(1, 0);
    relative.GetPointAt(1, &x, &y);
    EXPECT_EQ(x, 6);
    EXPECT_EQ(y, 5);
    VPolygon line;
    line.AddPoint(3, 0);
    line.AddPoint(3, 9);
    // A width of 0 gives no ratio to scale by, so it stays 0.
    line.SetSize(7, 7);
    EXPECT_EQ(line.GetWidth(), 0);
    VPolygon none;
    none.SetPosition(4, 4);
    ExpectShape(none, 0, 0, 0, 0, "an empty polygon stays");
}

TEST(Shapes, APolygonSurvivesItsStreamFormAndBadCountsAreRefused) {
    VPolygon p;
    p.AddPoint(-3, 4);
    p.AddPoint(100, 7);
    p.AddPoint(50, -20);
    Handle block = 0;
    {
        // The stream is given the handle's address and fills it in; the test owns the block and
        // disposes of it at the end.
        VHandleStream out(&block);
        out.OpenWriting();
        EXPECT_EQ(p.SaveToStream(out, 0), 0);
        out.CloseWriting(true);
    }
    VPolygon q;
    {
        VHandleStream in(&block);
        in.OpenReading();
        EXPECT_EQ(q.LoadFromStream(in, 0), 0);
        in.CloseReading();
    }
    ASSERT_EQ(q.GetCount(), 3);
    // x runs from -3 to 100 and y from -20 to 7, which gives 103 by 27.
    ExpectShape(q, -3, -20, 103, 27, "read back");
    for (int32_t i = 0; i < 3; ++i) {
        int32_t ax, ay, bx, by;
        p.GetPointAt(i, &ax, &ay);
        q.GetPointAt(i, &bx, &by);
        EXPECT_EQ(ax, bx);
        EXPECT_EQ(ay, by);
    }
    // A negative count reads no point; a count the form cannot hold is refused.
    const uint8_t negative[] = {0x59, 0x4C, 0x4F, 0x50, 0xFF, 0xFF};
    Handle bad = DefaultMemoryMgr()->NewBlockFromData(negative, sizeof negative);
    {
        VHandleStream in(&bad);
        in.OpenReading();
        VPolygon r;
        // A point is present before loading, so the count of 0 also shows that loading drops the
        // old points.
        r.AddPoint(1, 1);
        r.LoadFromStream(in, 0);
        EXPECT_EQ(r.GetCount(), 0);
        in.CloseReading();
    }
    VPolygon huge;
    // The <= adds one point more than the form can hold.
    for (int32_t i = 0; i <= VPolygon::kMaxStreamedPoints; ++i) huge.AddPoint(i, i);
    Handle refused = 0;
    {
        VHandleStream out(&refused);
        out.OpenWriting();
        EXPECT_EQ(huge.SaveToStream(out, 0), kStreamErrNotSupported);
        // The refusal has to come before anything is written, or a broken start would be left in
        // the stream.
        EXPECT_EQ(out.GetSize(), 0);
        out.CloseWriting(true);
    }
    for (Handle h : {block, bad, refused}) DefaultMemoryMgr()->DisposeBlock(h);
}

}  // namespace
