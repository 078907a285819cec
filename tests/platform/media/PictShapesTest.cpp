// The shapes a PICT draws, played into pixels: lines with thin and wide
// pens, ovals, round rectangles, arcs, polygons and regions in their
// verbs (and drawn again by the "same" opcodes), as pictures of '#' for
// drawn and '.' for white; polygons and regions whose data runs past their
// size end the picture as damaged.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/media/Codecs.h"

namespace {

// Builds small PICT byte streams by hand, decodes each with DecodePict and compares the result as
// text, so a failure shows the shape itself. Pict writes the fixed start in its constructor, the
// chained calls append opcodes and operands in stream order, and Done closes the stream and hands
// back the bytes. Drawn turns those bytes into rows of characters, or the word "damaged" when
// decoding fails. One test walks a table of good pictures, the other feeds sizes that don't fit
// their data.
constexpr int32_t kWidth = 12, kHeight = 8;

// A version 2 picture of the frame with the given opcodes, then the end.
class Pict {
public:
    Pict() {
        Word(0);
        Rect(0, 0, kHeight, kWidth);
        Word(0x0011);
        Word(0x02FF);
        Word(0x0C00);
        for (int i = 0; i < 12; ++i) Word(i == 0 ? 0xFFFE : 0);
    }
    // Big-endian, and only the low 16 bits are kept: 0x0C00 is stored as 0C then 00.
    Pict& Word(uint32_t v) {
        fBytes.push_back(uint8_t(v >> 8));
        fBytes.push_back(uint8_t(v));
        return *this;
    }
    Pict& Rect(int32_t top, int32_t left, int32_t bottom, int32_t right) {
        for (const int32_t v : {top, left, bottom, right}) Word(uint32_t(v) & 0xFFFF);
        return *this;
    }
    // Takes horizontal first but stores vertical first, as QuickDraw points lie in the data:
    // Point(6, 3) writes 3, then 6.
    Pict& Point(int32_t h, int32_t v) { return Word(uint32_t(v) & 0xFFFF).Word(uint32_t(h) & 0xFFFF); }
    std::vector<uint8_t> Done() {
        Word(0x00FF);
        return fBytes;
    }

private:
    std::vector<uint8_t> fBytes;
};

// Any colour but pure white counts as drawn, and the top byte of a pixel is ignored. Each row ends
// in a newline, so a picture of the wrong size fails the comparison too.
std::string Drawn(const std::vector<uint8_t>& pict) {
    media::Image image;
    if (media::DecodePict(pict, &image) != 0) return "damaged";
    std::string out;
    for (int32_t y = 0; y < image.height; ++y) {
        for (int32_t x = 0; x < image.width; ++x) out += (image.At(x, y) & 0xFFFFFF) == 0xFFFFFF ? '.' : '#';
        out += '\n';
    }
    return out;
}

struct Case {
    const char* name;
    std::vector<uint8_t> pict;
    const char* want;
};

TEST(PictShapes, EachShapeDrawsItsPixels) {
    // Bottom and right edges are exclusive: the round rectangle 1, 1, 7, 11 fills rows 1 to 6 and
    // columns 1 to 10. The pen hangs right and down from its point, height given first: 2 by 3
    // moved from column 2 to 8 covers columns 2 to 10 on rows 5 and 6. Polygon and region sizes
    // count their own word and the bounds, 10 bytes, before the data. Region rows list only the
    // columns where coverage flips: row 2 repeats 0 and 2 to end the first block and gives 4 and 6
    // to start the next.
    const std::vector<Case> cases = {
        {"line", Pict().Word(0x0020).Point(1, 1).Point(6, 3).Word(0x0021).Point(1, 6).Done(),
         "............\n"
         ".##.........\n"
         "...##.......\n"
         ".....##.....\n"
         "....##......\n"
         "..##........\n"
         ".#..........\n"
         "............\n"},
        {"wide pen", Pict().Word(0x0007).Word(2).Word(3).Word(0x0022).Point(2, 5).Word(0x0600).Done(),
         "............\n"
         "............\n"
         "............\n"
         "............\n"
         "............\n"
         "..#########.\n"
         "..#########.\n"
         "............\n"},
        {"wider pen sweeps", Pict().Word(0x0007).Word(2).Word(5).Word(0x0020).Point(1, 5).Point(5, 5).Done(),
         "............\n"
         "............\n"
         "............\n"
         "............\n"
         "............\n"
         ".#########..\n"
         ".#########..\n"
         "............\n"},
        {"paint oval", Pict().Word(0x0051).Rect(0, 0, 8, 8).Done(),
         "..####......\n"
         ".######.....\n"
         "########....\n"
         "########....\n"
         "########....\n"
         "########....\n"
         ".######.....\n"
         "..####......\n"},
        {"frame oval", Pict().Word(0x0050).Rect(0, 2, 8, 10).Done(),
         "....####....\n"
         "...#....#...\n"
         "..#......#..\n"
         "..#......#..\n"
         "..#......#..\n"
         "..#......#..\n"
         "...#....#...\n"
         "....####....\n"},
        {"invert the same oval", Pict().Word(0x0050).Rect(0, 2, 8, 10).Word(0x005B).Done(),
         "............\n"
         "....####....\n"
         "...######...\n"
         "...######...\n"
         "...######...\n"
         "...######...\n"
         "....####....\n"
         "............\n"},
        {"round rect", Pict().Word(0x000B).Word(4).Word(4).Word(0x0041).Rect(1, 1, 7, 11).Done(),
         "............\n"
         "..########..\n"
         ".##########.\n"
         ".##########.\n"
         ".##########.\n"
         ".##########.\n"
         "..########..\n"
         "............\n"},
        {"arc quarter", Pict().Word(0x0061).Rect(0, 0, 8, 8).Word(0).Word(90).Done(),
         "....##......\n"
         "....###.....\n"
         "....####....\n"
         "....####....\n"
         "............\n"
         "............\n"
         "............\n"
         "............\n"},
        {"polygon", Pict().Word(0x0071).Word(10 + 4 * 4).Rect(1, 1, 7, 9).Point(1, 1).Point(9, 1).Point(1, 7)
                        .Point(1, 1).Done(),
         "............\n"
         ".#######....\n"
         ".######.....\n"
         ".#####......\n"
         ".###........\n"
         ".##.........\n"
         ".#..........\n"
         "............\n"},
        {"region", Pict().Word(0x0081).Word(10 + 2 + 4 + 2 + 2 + 8 + 2 + 2 + 4 + 2 + 2)
                       .Rect(0, 0, 4, 6)
                       .Word(0).Word(0).Word(2).Word(0x7FFF)
                       .Word(2).Word(0).Word(2).Word(4).Word(6).Word(0x7FFF)
                       .Word(4).Word(4).Word(6).Word(0x7FFF)
                       .Word(0x7FFF)
                       .Word(0x0083).Word(10).Rect(6, 0, 8, 12)
                       .Done(),
         "##..........\n"
         "##..........\n"
         "....##......\n"
         "....##......\n"
         "............\n"
         "............\n"
         "############\n"
         "############\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(Drawn(c.pict), c.want) << c.name;
}

TEST(PictShapes, ShapeDataPastItsSizeIsDamage) {
    // A polygon claiming more points than its opcode holds, a region whose
    // rows never end, a polygon size not of whole points.
    std::vector<uint8_t> polygon = Pict().Word(0x0071).Word(400).Rect(0, 0, 2, 2).Point(0, 0).Done();
    // The size claims 400 bytes, but only the bounds, one point and the end opcode follow.
    EXPECT_EQ(Drawn(polygon), "damaged");
    std::vector<uint8_t> region = Pict().Word(0x0081).Word(16).Rect(0, 0, 2, 2).Word(0).Word(0).Word(2).Done();
    // 16 bytes are the 10 of size and bounds plus three words, so the data stops inside the first
    // row, before any 0x7FFF.
    EXPECT_EQ(Drawn(region), "damaged");
    std::vector<uint8_t> odd = Pict().Word(0x0071).Word(13).Rect(0, 0, 2, 2).Point(0, 0).Done();
    // 13 less the leading 10 leaves 3 bytes, and a point takes 4. The bytes are all present, so
    // the size alone must cause the refusal.
    EXPECT_EQ(Drawn(odd), "damaged");
}

}  // namespace
