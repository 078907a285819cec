// Ports, pictures, printed documents and text-edit records of the headless
// layer (see QuickDrawPorts.h).
#include "platform/toolbox/QuickDrawPorts.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#include "platform/raster/PixelMap.h"
#include "platform/text/Text.h"
#include "platform/toolbox/ByteOrder.h"
#include "platform/toolbox/MacRoman.h"
#include "platform/toolbox/PictPlayback.h"
#include "platform/toolbox/PictShapes.h"
#include "platform/toolbox/Scrap.h"
#include "platform/toolbox/SystemLayer.h"
#include "platform/toolbox/WindowSystem.h"

namespace mac {

namespace {

// Draws rectangles and text into the current port and, while a picture is open, also writes those
// calls as opcodes into its handle. A rectangle is recorded first, then cut by the port's clip
// region, then applied to the port's pixel map with its damage noted, or to its one-bit map.
// DrawPicture goes the other way, playing stored bytes through a sink that leads back to the same
// drawing code. The picture being recorded, the mute count and the counters live in one shared
// state.
struct PortsState {
    PicHandle recording = 0;
    // Calls made by a recorded call (a frame's four sides) are not recorded again.
    int32_t muted = 0;
    int32_t picturesDrawn = 0;
    int32_t documentsOpen = 0;
};

PortsState& Ports() {
    static PortsState state;
    return state;
}

// The selection within the text, as byte offsets.
void Selection(const TERecord& record, int32_t* start, int32_t* end) {
    // A missing or invalid text handle counts as length 0. The end is then held at or after the
    // start, so selStart 5 with selEnd 2 gives an empty selection at 5.
    const int32_t length = record.text && IsValidHandle(record.text) ? GetHandleSize(record.text) : 0;
    *start = std::clamp<int32_t>(record.selStart, 0, length);
    *end = std::clamp<int32_t>(record.selEnd, *start, length);
}

// ---- the recorder: the port's calls as version 2 opcodes

inline constexpr uint16_t kOpFrameRect = 0x0030;
inline constexpr uint16_t kOpPaintRect = 0x0031;
inline constexpr uint16_t kOpEraseRect = 0x0032;
inline constexpr uint16_t kOpInvertRect = 0x0033;
inline constexpr uint16_t kOpForeColour = 0x001A;
inline constexpr uint16_t kOpBackColour = 0x001B;
inline constexpr uint16_t kOpLongText = 0x0028;
inline constexpr uint16_t kOpEndOfPicture = 0x00FF;

// An open picture isn't enough: inside a call that has already recorded itself, the mute count
// holds further records back.
bool Recording() { return Ports().recording != 0 && Ports().muted == 0; }

void Append(const std::vector<uint8_t>& bytes) {
    const PicHandle picture = Ports().recording;
    if (!picture || bytes.empty()) return;
    // Out of memory the picture simply stops growing.
    PtrAndHand(bytes.data(), picture, int32_t(bytes.size()));
}

// High byte first, whatever the host's order.
void PutWord(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

void RecordRect(uint16_t op, const Rect& r) {
    if (!Recording()) return;
    // Ten bytes, an even number, so the next opcode needs no padding. The order is top, left,
    // bottom, right.
    std::vector<uint8_t> out;
    PutWord(out, op);
    for (const int16_t v : {r.top, r.left, r.bottom, r.right}) PutWord(out, uint16_t(v));
    Append(out);
}

void RecordColour(uint16_t op, const RGBColor& c) {
    if (!Recording()) return;
    std::vector<uint8_t> out;
    PutWord(out, op);
    for (const uint16_t v : {c.red, c.green, c.blue}) PutWord(out, v);
    Append(out);
}

void RecordText(int16_t h, int16_t v, const uint8_t* text, int16_t count) {
    if (!Recording()) return;
    std::vector<uint8_t> out;
    PutWord(out, kOpLongText);
    // The vertical position comes before the horizontal one, unlike in the parameters.
    PutWord(out, uint16_t(v));
    PutWord(out, uint16_t(h));
    // The length is stored in one byte, so a record holds at most 255 characters.
    const uint8_t n = uint8_t(std::min<int16_t>(count, 255));
    // Opcode, position and length take 7 bytes: from an even start, 3 characters make 10 bytes and
    // 4 make 11, which gets a zero byte added.
    out.push_back(n);
    out.insert(out.end(), text, text + n);
    // The next opcode stands at an even offset, as the picture's length is.
    if ((GetHandleSize(Ports().recording) + int32_t(out.size())) & 1) out.push_back(0);
    Append(out);
}

// A count rather than a flag, so mutes can nest; the destructor lifts one on every way out of the
// scope.
struct Mute {
    Mute() { ++Ports().muted; }
    ~Mute() { --Ports().muted; }
};

}  // namespace

void OpenPort(GrafPort* port) {
    if (!port) return;
    // A port opened again keeps no clip of its earlier life.
    if (port->clipRgn != 0 && IsValidHandle(port->clipRgn)) DisposeRgn(port->clipRgn);
    *port = GrafPort{};
    int32_t width = 0;
    int32_t height = 0;
    GetScreenSize(&width, &height);
    // Port coordinates are 16 bits, so a larger screen is cut to 32767.
    port->portRect = Rect{0, 0, int16_t(std::min(height, 32767)), int16_t(std::min(width, 32767))};
    SetPort(port);
}

void ClosePort(GrafPort* port) {
    if (!port) return;
    if (port->clipRgn != 0 && IsValidHandle(port->clipRgn)) DisposeRgn(port->clipRgn);
    // Zeroed so that closing or opening the port again doesn't dispose of the same region twice.
    port->clipRgn = 0;
    // A closed port must not stay current, as its storage may go away next; PrCloseDoc deletes it
    // at once.
    if (GetPort() == port) SetPort(nullptr);
}

void SetClip(RgnHandle rgn) {
    GrafPort* port = GetPort();
    // The port owns its clip region, made at the first SetClip. The caller's region is copied into
    // it, so the caller keeps and frees its own.
    if (port->clipRgn == 0 || !IsValidHandle(port->clipRgn)) {
        const RgnHandle own = NewRgn();
        // Out of memory the port goes on without a clip region.
        if (!own) return;
        port->clipRgn = own;
    }
    if (rgn && IsValidHandle(rgn)) {
        CopyRgn(rgn, port->clipRgn);
    } else {
        // A null or invalid region leaves an empty clip, which is not the same as a port without a
        // clip region, whose drawing isn't cut at all.
        SetEmptyRgn(port->clipRgn);
    }
}

void GetClip(RgnHandle rgn) {
    const GrafPort* port = GetPort();
    if (!rgn || !IsValidHandle(rgn)) return;
    if (port->clipRgn == 0 || !IsValidHandle(port->clipRgn)) {
        // A port without a region of its own answers the wide-open one, so the usual saving and
        // later restoring of the clip works for it too.
        RectRgn(rgn, kWideOpenRect);
    } else {
        CopyRgn(port->clipRgn, rgn);
    }
}

void ClipRect(const Rect& rect) {
    const RgnHandle r = NewRgn();
    if (!r) return;
    RectRgn(r, rect);
    SetClip(r);
    // SetClip has copied the region, so the temporary one can go.
    DisposeRgn(r);
}

void RGBForeColor(const RGBColor& color) {
    // The full 16 bits of each part are recorded, even though drawing uses only the high byte.
    RecordColour(kOpForeColour, color);
    GetPort()->foreColor = color;
}
void RGBBackColor(const RGBColor& color) {
    RecordColour(kOpBackColour, color);
    GetPort()->backColor = color;
}

void GetForeColor(RGBColor* color) {
    if (color) *color = GetPort()->foreColor;
}

void GetBackColor(RGBColor* color) {
    if (color) *color = GetPort()->backColor;
}

void MoveTo(int16_t h, int16_t v) {
    // Moving the pen isn't recorded; each text record carries its own position.
    GetPort()->penH = h;
    GetPort()->penV = v;
}

void GetPen(int16_t* h, int16_t* v) {
    if (h) *h = GetPort()->penH;
    if (v) *v = GetPort()->penV;
}

namespace {

// In a pixel map, clear and set fill with the port's back and fore colours; in a one-bit map they
// write 0 and 1 bits.
enum class PixelOp { kInvert, kClear, kSet };

// The parts of the rectangle (local) inside the current port's clip
// region, disjoint as the region's rectangles are.
std::vector<Rect> ClippedPieces(const Rect& rect) {
    std::vector<Rect> pieces;
    if (rect.bottom <= rect.top || rect.right <= rect.left) return pieces;
    const RgnHandle clip = GetPort()->clipRgn;
    // Without a clip region the whole rectangle is the only piece.
    if (clip == 0 || !IsValidHandle(clip)) {
        pieces.push_back(rect);
        return pieces;
    }
    // A region's handle is read as a plain array of rectangles, so its size gives their number.
    const int32_t count = GetHandleSize(clip) / int32_t(sizeof(Rect));
    for (int32_t i = 0; i < count; ++i) {
        Rect piece;
        std::memcpy(&piece, HandleData(clip) + size_t(i) * sizeof(Rect), sizeof piece);
        Rect common;
        if (SectRect(rect, piece, &common)) pieces.push_back(common);
    }
    return pieces;
}

// Applies op to the pixels of the rectangle (local) within the pixel map.
void ApplyToRect(const Rect& rect, PixelOp op) {
    // The last cut before memory is written: the rectangle is held within the map's bounds, so the
    // row and bit numbers below can't be negative.
    const BitMap& bits = GetPort()->portBits;
    if (!bits.baseAddr || bits.rowBytes <= 0) return;
    const int32_t top = std::max(rect.top, bits.bounds.top);
    const int32_t bottom = std::min(rect.bottom, bits.bounds.bottom);
    const int32_t left = std::max(rect.left, bits.bounds.left);
    // A row is also limited by its bytes: with rowBytes 2 no more than 16 pixels are touched, even
    // if the bounds are 20 wide.
    const int32_t right =
        std::min<int32_t>(std::min(rect.right, bits.bounds.right), bits.bounds.left + int32_t(bits.rowBytes) * 8);
    for (int32_t y = top; y < bottom; ++y) {
        uint8_t* row = bits.baseAddr + size_t(y - bits.bounds.top) * size_t(bits.rowBytes);
        for (int32_t x = left; x < right; ++x) {
            const int32_t bit = x - bits.bounds.left;
            // The leftmost pixel is the high bit: bit 10 lies in byte 1 under mask 0x20.
            const auto mask = uint8_t(0x80 >> (bit % 8));
            if (op == PixelOp::kInvert) row[bit / 8] ^= mask;
            if (op == PixelOp::kClear) row[bit / 8] &= uint8_t(~mask);
            if (op == PixelOp::kSet) row[bit / 8] |= mask;
        }
    }
}

// The high byte of each 16-bit part is its 8-bit value, so 0xFFFF gives 0xFF.
raster::Pixel PixelOf(const RGBColor& c) { return raster::MakePixel(uint8_t(c.red >> 8), uint8_t(c.green >> 8), uint8_t(c.blue >> 8)); }

// The order changes here: a Rect begins with top, a Box with left.
raster::Box BoxOf(const Rect& r) { return raster::Box{r.left, r.top, r.right, r.bottom}; }

// A colour port draws into its pixel map and records the damage; any other
// port into its one-bit map.
void DrawRect(const Rect& rect, PixelOp op) {
    GrafPort* port = GetPort();
    raster::PixelMap* pixels = GetPortPixelMap(port);
    // The pieces have to be disjoint for inversion, since a pixel met twice would return to its
    // old colour.
    for (const Rect& piece : ClippedPieces(rect)) {
        if (!pixels) {
            ApplyToRect(piece, op);
            continue;
        }
        if (op == PixelOp::kInvert) pixels->Invert(BoxOf(piece));
        if (op == PixelOp::kClear) pixels->Fill(BoxOf(piece), PixelOf(port->backColor));
        if (op == PixelOp::kSet) pixels->Fill(BoxOf(piece), PixelOf(port->foreColor));
        // Damage is noted piece by piece, so parts hidden by the clip aren't marked.
        AddPortDamage(port, piece);
    }
}

// The port's font as the text layer takes it.
struct PortFont {
    std::string family;
    text::FontRequest request;
};

void FontOfPort(const GrafPort* port, PortFont* out) {
    out->family = port->txFont == 0 ? std::string() : GetFontNameOfNumber(port->txFont);
    out->request.family = out->family;
    out->request.pointSize = port->txSize;
    out->request.style = uint16_t(port->txFace);
}

// Keeps text measures between 0 and 32767 for the 16-bit results of the port's calls.
int16_t ClampWidth(int32_t width) { return int16_t(std::clamp<int32_t>(width, 0, 32767)); }

}  // namespace

void InvertRect(const Rect& rect) {
    // The rectangle is recorded as given, before any cutting, so a picture doesn't depend on the
    // clip region in force while it was recorded.
    RecordRect(kOpInvertRect, rect);
    DrawRect(rect, PixelOp::kInvert);
}
void EraseRect(const Rect& rect) {
    RecordRect(kOpEraseRect, rect);
    DrawRect(rect, PixelOp::kClear);
}
void PaintRect(const Rect& rect) {
    RecordRect(kOpPaintRect, rect);
    DrawRect(rect, PixelOp::kSet);
}

void FrameRect(const Rect& rect) {
    // An empty rectangle leaves before the record, so no opcode is written for it.
    if (rect.bottom <= rect.top || rect.right <= rect.left) return;
    RecordRect(kOpFrameRect, rect);
    // Has to come after the frame's own record and before the four sides: played back, the picture
    // then holds one frame and not four extra painted rectangles.
    Mute mute;
    // The sides share their corner pixels, which does no harm when painting.
    PaintRect(Rect{rect.top, rect.left, int16_t(rect.top + 1), rect.right});
    PaintRect(Rect{int16_t(rect.bottom - 1), rect.left, rect.bottom, rect.right});
    PaintRect(Rect{rect.top, rect.left, rect.bottom, int16_t(rect.left + 1)});
    PaintRect(Rect{rect.top, int16_t(rect.right - 1), rect.bottom, rect.right});
}

int16_t TextWidth(const uint8_t* text, int16_t first, int16_t count) {
    if (!text || count <= 0 || first < 0) return 0;
    PortFont font;
    FontOfPort(GetPort(), &font);
    return ClampWidth(text::TextWidth(MacRomanTextToUnicode(text + first, count), font.request));
}

int16_t CharWidth(uint8_t character) { return TextWidth(&character, 0, 1); }

// The first byte is the length, so the characters start at index 1.
int16_t StringWidth(const uint8_t* pascalText) { return pascalText ? TextWidth(pascalText, 1, pascalText[0]) : 0; }

void DrawText(const uint8_t* text, int16_t first, int16_t count) {
    if (!text || count <= 0 || first < 0) return;
    GrafPort* port = GetPort();
    // Recorded with the pen where the text starts, before the last line moves it.
    RecordText(port->penH, port->penV, text + first, count);
    PortFont font;
    FontOfPort(port, &font);
    const std::u32string unicode = MacRomanTextToUnicode(text + first, count);
    raster::PixelMap* pixels = GetPortPixelMap(port);
    int32_t width = 0;
    if (pixels) {
        const text::DrawMode mode = port->txMode == kSrcCopy  ? text::DrawMode::kCopy
                                    : port->txMode == kSrcXor ? text::DrawMode::kXor
                                                              : text::DrawMode::kOver;
        width = text::TextWidth(unicode, font.request);
        const text::FontMetrics m = text::GetFontMetrics(font.request);
        // The text's reach within the port: each piece of the clip draws
        // what falls inside it.
        const auto edge = [](int32_t v) { return int16_t(std::clamp<int32_t>(v, -32768, 32767)); };
        // A generous reach on all sides, used only to find the clip pieces worth drawing into.
        // With a widest advance of 10, ascent 12 and descent 3 it is 26 pixels.
        const int32_t reachSlack = m.widestAdvance + m.ascent + m.descent + 1;
        Rect reach;
        // The sides are clamped before they become 16-bit, as a pen near the limit would otherwise
        // wrap to the other side.
        if (SectRect(port->portRect,
                     Rect{edge(port->penV - reachSlack), edge(port->penH - reachSlack), edge(port->penV + reachSlack),
                          edge(port->penH + width + reachSlack)},
                     &reach)) {
            for (const Rect& piece : ClippedPieces(reach))
                text::DrawText(*pixels, port->penH, port->penV, unicode, font.request, mode, PixelOf(port->foreColor),
                               PixelOf(port->backColor), BoxOf(piece));
        }
        // Glyphs may reach a little past their advances.
        const int32_t slack = m.widestAdvance / 2 + 1;
        // The damage follows the font's ascent and descent and so is tighter than the reach above.
        AddPortDamage(port, Rect{int16_t(std::clamp<int32_t>(port->penV - m.ascent, -32768, 32767)),
                                 int16_t(std::clamp<int32_t>(port->penH - slack, -32768, 32767)),
                                 int16_t(std::clamp<int32_t>(port->penV + m.descent + 1, -32768, 32767)),
                                 int16_t(std::clamp<int32_t>(port->penH + width + slack, -32768, 32767))});
    } else {
        // Without a pixel map the text is only measured, so the pen still moves on as it would in
        // a colour port.
        width = text::TextWidth(unicode, font.request);
    }
    // The pen stops at 32767 and doesn't wrap to a negative position.
    port->penH = int16_t(std::min<int32_t>(port->penH + ClampWidth(width), 32767));
}

void DrawChar(uint8_t character) { DrawText(&character, 0, 1); }

void DrawString(const uint8_t* pascalText) {
    if (pascalText) DrawText(pascalText, 1, pascalText[0]);
}

void GetFontInfo(FontInfo* info) {
    if (!info) return;
    PortFont font;
    FontOfPort(GetPort(), &font);
    const text::FontMetrics m = text::GetFontMetrics(font.request);
    info->ascent = ClampWidth(m.ascent);
    info->descent = ClampWidth(m.descent);
    info->widMax = ClampWidth(m.widestAdvance);
    info->leading = ClampWidth(m.leading);
}

PicHandle OpenPicture(const Rect& frame) {
    // One picture at a time: a second call answers 0 and leaves the first one recording.
    if (Ports().recording) return 0;
    const PicHandle picture = NewHandleClear(kPictureHeaderSize);
    if (!picture) return 0;
    uint8_t* p = HandleData(picture);
    const int16_t size = int16_t(kPictureHeaderSize);
    // The size word and the frame are in host order, unlike the opcodes after them, which PutWord
    // writes high byte first.
    std::memcpy(p, &size, 2);
    std::memcpy(p + 2, &frame, sizeof frame);
    static_assert(sizeof(Rect) == 8);
    // Set before the header is appended, because Append writes to the picture being recorded.
    Ports().recording = picture;
    // Version 2 with its extended header: 72 dots an inch over the frame.
    std::vector<uint8_t> head;
    for (const uint16_t v : {uint16_t(0x0011), uint16_t(0x02FF), uint16_t(0x0C00), uint16_t(0xFFFE), uint16_t(0),
                             uint16_t(72), uint16_t(0), uint16_t(72), uint16_t(0), uint16_t(frame.top),
                             uint16_t(frame.left), uint16_t(frame.bottom), uint16_t(frame.right), uint16_t(0),
                             uint16_t(0), uint16_t(0x001E)})
        PutWord(head, v);
    Append(head);
    return picture;
}

void ClosePicture() {
    const PicHandle picture = Ports().recording;
    if (!picture) return;
    std::vector<uint8_t> end;
    PutWord(end, kOpEndOfPicture);
    // The end opcode goes in first, so that the size taken next includes it.
    Append(end);
    // The size word holds the low 16 bits of the length, in host order.
    const int16_t size = int16_t(GetHandleSize(picture) & 0xFFFF);
    // The data pointer is fetched only now, since growing the handle may have moved its bytes. A
    // length of 70000 is stored as 4464.
    std::memcpy(HandleData(picture), &size, 2);
    // Only the recording ends; the handle stays with the caller until KillPicture.
    Ports().recording = 0;
}

bool GetPictureFrameOf(PicHandle picture, Rect* frame) {
    if (!picture || !frame || !IsValidHandle(picture) || GetHandleSize(picture) < kPictureHeaderSize) return false;
    // The frame follows the two-byte size word.
    std::memcpy(frame, HandleData(picture) + 2, sizeof *frame);
    return true;
}

namespace {

// Plays a picture into the current port: its frame mapped onto the
// destination, pixels scaled by nearest pixel into the port's pixel map
// (into its one-bit map, dark pixels set), rectangles, colours and text
// through the port's own calls, the other shapes' spans mapped as pixels
// are. The port's colours and pen are kept.
class PortSink : public PictShapeSink {
public:
    PortSink(const PictRect& frame, const Rect& destination)
        : PictShapeSink(frame), fFrame(frame), fDestination(destination) {
        // The port is taken once, but the colour, pen and text calls go to the current port, so
        // the current port must not change while the sink lives.
        fPort = GetPort();
        fFore = fPort->foreColor;
        fBack = fPort->backColor;
        fPenH = fPort->penH;
        fPenV = fPort->penV;
        fClip = destination;
    }
    ~PortSink() override {
        // The fields are written directly and not through the port's calls, so restoring them adds
        // nothing to a picture being recorded.
        fPort->foreColor = fFore;
        fPort->backColor = fBack;
        fPort->penH = fPenH;
        fPort->penV = fPenV;
    }

    void Pixels(const PictPixels& pixels, const PictRect& bounds, const PictRect& src,
                const PictRect& dst) override {
        if (src.Width() <= 0 || src.Height() <= 0) return;
        const Rect to = Clipped(Map(dst));
        // Scaling is measured from the whole mapped rectangle while the loops run over the cut
        // one, so a clip hides pixels without shifting the others.
        const Rect whole = Map(dst);
        if (whole.right <= whole.left || whole.bottom <= whole.top) return;
        raster::PixelMap* map = GetPortPixelMap(fPort);
        for (const Rect& piece : ClippedPieces(to)) {
            for (int32_t y = piece.top; y < piece.bottom; ++y) {
                // The source row for a destination row: a source 100 high drawn 50 high takes row
                // 20 for row 10. Subtracting bounds.top turns picture coordinates into a row of
                // the pixel data.
                const int64_t sy =
                    src.top + int64_t(y - whole.top) * src.Height() / (whole.bottom - whole.top) - bounds.top;
                // Destination pixels whose source lies outside the data are left as they were.
                if (sy < 0 || sy >= pixels.height) continue;
                for (int32_t x = piece.left; x < piece.right; ++x) {
                    const int64_t sx =
                        src.left + int64_t(x - whole.left) * src.Width() / (whole.right - whole.left) - bounds.left;
                    if (sx < 0 || sx >= pixels.width) continue;
                    const uint32_t p = pixels.argb[size_t(sy) * size_t(pixels.width) + size_t(sx)];
                    if (map) {
                        // A port without a clip region can give pieces beyond the map, so each
                        // pixel is checked. The top byte is dropped, leaving the colour alone.
                        if (x >= 0 && y >= 0 && x < map->Width() && y < map->Height()) map->Row(y)[x] = p & 0x00FFFFFF;
                    } else {
                        // The plain mean of the three parts decides: pure red gives 255 / 3 = 85,
                        // below 128, and sets the bit.
                        const uint32_t grey = (((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF)) / 3;
                        ApplyToRect(Rect{int16_t(y), int16_t(x), int16_t(y + 1), int16_t(x + 1)},
                                    grey < 128 ? PixelOp::kSet : PixelOp::kClear);
                    }
                }
            }
            if (map) AddPortDamage(fPort, piece);
        }
    }

    void Rectangle(PictVerb verb, const PictRect& r) override {
        // Mapped first, then cut, since fClip is in the port's coordinates.
        const Rect mapped = Clipped(Map(r));
        switch (verb) {
            case PictVerb::kFrame: FrameRect(mapped); break;
            case PictVerb::kPaint:
            case PictVerb::kFill: PaintRect(mapped); break;
            case PictVerb::kErase: EraseRect(mapped); break;
            case PictVerb::kInvert: InvertRect(mapped); break;
        }
    }
    void ForeColour(uint8_t r, uint8_t g, uint8_t b) override { RGBForeColor(Wide(r, g, b)); }
    void BackColour(uint8_t r, uint8_t g, uint8_t b) override { RGBBackColor(Wide(r, g, b)); }
    void Clip(const PictRect& clip) override {
        // Two clips are kept: the base class cuts spans in picture coordinates, while fClip holds
        // the same area mapped into the port.
        PictShapeSink::Clip(clip);
        const Rect c = Map(clip);
        // Always cut to the destination as well, so a picture can't widen its clip beyond the
        // place it is drawn in.
        fClip = Rect{std::max(c.top, fDestination.top), std::max(c.left, fDestination.left),
                     std::min(c.bottom, fDestination.bottom), std::min(c.right, fDestination.right)};
    }
    void Text(int32_t h, int32_t v, std::string_view text) override {
        // A rectangle without size serves to map a single point.
        const Rect at = Map(PictRect{v, h, v, h});
        MoveTo(at.left, at.top);
        DrawText(reinterpret_cast<const uint8_t*>(text.data()), 0, int16_t(text.size()));
    }

protected:
    // A span of picture pixels covers the destination's pixels it maps
    // onto; painted or erased, at least one, so that thin lines stay when
    // the picture is drawn smaller.
    void Span(int32_t y, int32_t x0, int32_t x1, PictInk ink) override {
        Rect mapped = Map(PictRect{y, x0, y + 1, x1});
        // Drawn at half size, picture row 2 maps to 1..1 and row 3 to 1..2; the first is widened,
        // so both land on row 1. Painting twice is harmless, but inverting twice would undo
        // itself, so inverted spans are not widened.
        if (ink != PictInk::kInvert) {
            if (mapped.bottom == mapped.top) mapped.bottom = int16_t(std::min(mapped.top + 1, 32767));
            if (mapped.right == mapped.left) mapped.right = int16_t(std::min(mapped.left + 1, 32767));
        }
        const Rect to = Clipped(mapped);
        if (to.bottom <= to.top || to.right <= to.left) return;
        DrawRect(to, ink == PictInk::kFore ? PixelOp::kSet : ink == PictInk::kBack ? PixelOp::kClear : PixelOp::kInvert);
    }

private:
    static RGBColor Wide(uint8_t r, uint8_t g, uint8_t b) {
        // Multiplying by 0x101 repeats the byte: 0x80 becomes 0x8080 and 0xFF becomes 0xFFFF, and
        // the high byte gives the old value back.
        return RGBColor{uint16_t(r * 0x101), uint16_t(g * 0x101), uint16_t(b * 0x101)};
    }
    int16_t MapH(int32_t x) const {
        const int32_t w = fFrame.Width();
        // With a frame from 0 to 200 and a destination from 10 to 110, x = 50 gives 10 + 50 * 100
        // / 200 = 35. Edges are mapped, not widths, so neighbouring spans still meet after
        // rounding. A frame without width puts everything at the left edge.
        const int64_t v = w > 0 ? fDestination.left + int64_t(x - fFrame.left) * (fDestination.right - fDestination.left) / w
                                : fDestination.left;
        return int16_t(std::clamp<int64_t>(v, -32768, 32767));
    }
    int16_t MapV(int32_t y) const {
        const int32_t h = fFrame.Height();
        const int64_t v = h > 0 ? fDestination.top + int64_t(y - fFrame.top) * (fDestination.bottom - fDestination.top) / h
                                : fDestination.top;
        return int16_t(std::clamp<int64_t>(v, -32768, 32767));
    }
    Rect Map(const PictRect& r) const { return Rect{MapV(r.top), MapH(r.left), MapV(r.bottom), MapH(r.right)}; }
    // The result may be inverted when nothing is left; the drawing calls take that as empty.
    Rect Clipped(const Rect& r) const {
        return Rect{std::max(r.top, fClip.top), std::max(r.left, fClip.left), std::min(r.bottom, fClip.bottom),
                    std::min(r.right, fClip.right)};
    }

    GrafPort* fPort;
    PictRect fFrame;
    Rect fDestination;
    Rect fClip;
    RGBColor fFore, fBack;
    int16_t fPenH, fPenV;
};

// The largest pixel map a played picture may hold.
inline constexpr int64_t kPlayedPixelsMost = 64'000'000;

}  // namespace

void DrawPicture(PicHandle picture, const Rect& destination) {
    if (!picture || !IsValidHandle(picture)) return;
    // Counted before the size check, so a valid handle too short to hold a picture counts too.
    ++Ports().picturesDrawn;
    const int32_t size = GetHandleSize(picture);
    if (size < kPictureHeaderSize) return;
    // The bytes are copied: drawing may move or grow handles, this one too
    // when it is the picture being recorded.
    std::vector<uint8_t> bytes(HandleData(picture), HandleData(picture) + size);
    PictRect frame;
    {
        Rect f;
        std::memcpy(&f, bytes.data() + 2, sizeof f);
        frame = PictRect{f.top, f.left, f.bottom, f.right};
    }
    // Made only now, so it remembers the port's colours and pen just before playing; they return
    // when it goes out of scope.
    PortSink sink(frame, destination);
    PlayPict(bytes, true, kPlayedPixelsMost, sink, &frame);
}

void KillPicture(PicHandle picture) {
    if (!picture) return;
    // Recording has to stop before the handle is freed, or the next drawing call would append to
    // it.
    if (Ports().recording == picture) Ports().recording = 0;
    DisposeHandle(picture);
}

int32_t DrawnPictureCount() { return Ports().picturesDrawn; }

int16_t PrGeneral(int16_t operation) {
    (void)operation;
    return 0;
}

PrintPort* PrOpenDoc(Handle printRecord) {
    (void)printRecord;
    auto* port = new (std::nothrow) PrintPort;
    if (!port) return nullptr;
    // This also makes the print port current, so the drawing that follows goes to it until another
    // port is set.
    OpenPort(&port->port);
    ++Ports().documentsOpen;
    return port;
}

void PrCloseDoc(PrintPort* port) {
    if (!port) return;
    // Closed before the delete, as this frees the clip region and takes the port out of use.
    ClosePort(&port->port);
    --Ports().documentsOpen;
    delete port;
}

void PrOpenPage(PrintPort* port, const Rect* frame) {
    if (!port) return;
    ++port->pagesOpened;
    port->pageOpen = true;
    // Without a frame the page takes the port's whole rectangle.
    port->lastPageFrame = frame ? *frame : port->port.portRect;
}

void PrClosePage(PrintPort* port) {
    // Closing a page that isn't open changes nothing, so pagesClosed doesn't grow by a second
    // close.
    if (!port || !port->pageOpen) return;
    ++port->pagesClosed;
    port->pageOpen = false;
}

int32_t PrintDocumentsOpen() { return Ports().documentsOpen; }

void TECopy(TERecord* record) {
    if (!record) return;
    int32_t start = 0;
    int32_t end = 0;
    Selection(*record, &start, &end);
    // An empty selection passes null with length 0, so the text pointer isn't formed from a handle
    // that may be missing.
    SetTextScrap(start < end ? HandleData(record->text) + start : nullptr, end - start);
}

void TECut(TERecord* record) {
    if (!record) return;
    // The scrap has to be filled before the bytes are overwritten below.
    TECopy(record);
    int32_t start = 0;
    int32_t end = 0;
    Selection(*record, &start, &end);
    if (start == end) return;
    const int32_t length = GetHandleSize(record->text);
    uint8_t* text = HandleData(record->text);
    // The ranges can overlap, hence memmove, and the tail moves before the handle shrinks, or its
    // end would be lost. With 10 bytes and a selection from 2 to 5, five bytes move down to 2 and
    // 7 remain.
    std::memmove(text + start, text + end, size_t(length - end));
    SetHandleSize(record->text, length - (end - start));
    record->selStart = record->selEnd = int16_t(start);
}

// A picture still being recorded belongs to its caller.
void ResetQuickDrawPorts() { Ports() = PortsState{}; }

}  // namespace mac
