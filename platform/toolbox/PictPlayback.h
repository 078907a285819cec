// The playing of PICT pictures (versions 1 and 2): the opcodes are walked
// by their lengths within the picture's bytes and what they draw is handed
// to a sink: pixel maps and bit maps decoded (PackBits rows, colour tables,
// 16- and 32-bit direct pixels), rectangles, round rectangles, ovals, arcs,
// polygons and regions in their verbs, lines with the pen's size, colours,
// the clip's bounds and text. Comments and the drawing the sink does not
// take are skipped. A length negative or past the data ends the play as a
// damaged picture; nothing read is trusted before it is checked.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace mac {

inline constexpr int32_t kPictMaxSide = 32767;

// Results of a play, as the media layer's error words.
inline constexpr int32_t kPictPlayed = 0;
inline constexpr int32_t kPictOutOfMemory = 100;
inline constexpr int32_t kPictDamaged = 600;
inline constexpr int32_t kPictTooLarge = 601;

struct PictRect {
    int32_t top = 0, left = 0, bottom = 0, right = 0;
    int32_t Width() const { return right - left; }
    int32_t Height() const { return bottom - top; }
};

// Decoded pixels, 0xAARRGGBB, rows top-down.
struct PictPixels {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> argb;
};

// The verbs of the shape opcodes.
enum class PictVerb : uint8_t { kFrame = 0, kPaint = 1, kErase = 2, kInvert = 3, kFill = 4 };

struct PictPoint {
    int32_t h = 0, v = 0;
};

// Regions hold at most this many boxes once decoded; more is damage.
inline constexpr size_t kPictMostRegionBoxes = size_t(1) << 20;

class PictSink {
public:
    virtual ~PictSink() = default;
    // Pixels whose map covers `bounds`: its `source` part goes to
    // `destination`, both in picture coordinates.
    virtual void Pixels(const PictPixels& pixels, const PictRect& bounds, const PictRect& source,
                        const PictRect& destination) = 0;
    virtual void Rectangle(PictVerb, const PictRect&) {}
    // Frames and lines are drawn with the pen, width by height, which hangs
    // below and right of the points it passes.
    virtual void PenSize(int32_t /*width*/, int32_t /*height*/) {}
    virtual void Line(const PictPoint& /*from*/, const PictPoint& /*to*/) {}
    virtual void RoundRect(PictVerb, const PictRect&, int32_t /*ovalWidth*/, int32_t /*ovalHeight*/) {}
    virtual void Oval(PictVerb, const PictRect&) {}
    // Degrees from twelve o'clock, clockwise; the rectangle's oval's wedge.
    virtual void Arc(PictVerb, const PictRect&, int32_t /*startAngle*/, int32_t /*arcAngle*/) {}
    virtual void Polygon(PictVerb, const std::vector<PictPoint>&) {}
    // The region as disjoint boxes (rows of equal spans), inside its bounds.
    virtual void Region(PictVerb, const PictRect& /*bounds*/, const std::vector<PictRect>& /*boxes*/) {}
    // Colours as 8-bit channels.
    virtual void ForeColour(uint8_t, uint8_t, uint8_t) {}
    virtual void BackColour(uint8_t, uint8_t, uint8_t) {}
    virtual void Clip(const PictRect&) {}
    // Mac Roman text at a point (the base line's start).
    virtual void Text(int32_t /*h*/, int32_t /*v*/, std::string_view) {}
};

// The images compressed by a codec inside a picture (opcodes 0x8200 and
// 0x8201): the hook gets the opcode's data (after its 32-bit length) and
// answers the image's pixels and where they go in picture coordinates;
// false skips the opcode by its length (a codec it does not know). The
// application installs it at start-up; none skips every such image.
inline constexpr uint16_t kPictOpCompressedImage = 0x8200;
inline constexpr uint16_t kPictOpUncompressedImage = 0x8201;
using CompressedImageHook = bool (*)(uint16_t opcode, std::span<const uint8_t> data, int64_t maxPixels,
                                     PictPixels* pixels, PictRect* destination);
void SetCompressedImageHook(CompressedImageHook hook);
CompressedImageHook GetCompressedImageHook();

// Plays the picture (its 10-byte header in host order when `hostHeader`,
// else big-endian, no 512-byte file header) into the sink. *frame gets the
// picture's frame. Pixel maps over kPictMaxSide a side or maxPixels in all
// answer kPictTooLarge before anything is allocated; a cut or damaged
// picture kPictDamaged.
int32_t PlayPict(std::span<const uint8_t> picture, bool hostHeader, int64_t maxPixels, PictSink& sink,
                 PictRect* frame);

}  // namespace mac
