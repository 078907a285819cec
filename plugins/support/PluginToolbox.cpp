// The plug-in-side drawing and text-measure layer (see PluginToolbox.h).
#include "plugins/support/PluginToolbox.h"

#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>

namespace ptoolbox {

namespace {

// PICT version 2: the size word and frame, the version opcode, the header
// opcode and its 24 bytes; the body; the end opcode.
constexpr int32_t kPictHeaderSize = 10 + 2 + 2 + 2 + 24;
constexpr uint16_t kOpVersion = 0x0011, kVersion2 = 0x02FF, kOpHeader = 0x0C00, kOpEnd = 0x00FF;
constexpr uint16_t kOpClipRegion = 0x0001, kOpOrigin = 0x000C;
// 72 as a 16.16 fixed-point number: 0x0048 is 72 and the fraction is 0.
constexpr uint32_t kResolution72 = 0x00480000;

constexpr uint16_t kOpPenSize = 0x0007, kOpRgbForeColor = 0x001A, kOpRgbBackColor = 0x001B, kOpLine = 0x0020,
                   kOpLineFrom = 0x0021, kOpShortLine = 0x0022, kOpShortLineFrom = 0x0023, kOpLongText = 0x0028,
                   kOpDhText = 0x0029, kOpDvText = 0x002A, kOpDhDvText = 0x002B, kOpNop = 0x0000,
                   kOpDefHilite = 0x001E, kOpShortComment = 0x00A0, kOpLongComment = 0x00A1;

struct Rgb {
    uint16_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

// What a picture's player starts with: a black pen one pixel square.
struct PenState {
    int16_t width = 1, height = 1;
    Rgb colour{};
    bool operator==(const PenState&) const = default;
};

// The picture being recorded. The body holds only the opcodes between header and end opcode, which
// ClosePicture adds, and its length is kept even so that each opcode starts at an even offset.
struct Recording {
    bool open = false;
    PA_Rect frame{};
    std::vector<uint8_t> body;
    PenState recorded{};  // the pen as the picture's drawing so far leaves it
};

// The port: where the pen stands and how it draws.
struct Port {
    int16_t h = 0, v = 0;
    PenState pen{};
};

// The port outlives any one picture: its position, pen size and colour carry over from one
// recording to the next.
Port& CurrentPort() {
    static Port port;
    return port;
}

Recording& CurrentRecording() {
    static Recording recording;
    return recording;
}

PA_Rect& ClipRect() {
    static PA_Rect clip{};
    return clip;
}

// Writes the high byte first whatever the host's byte order; the size word and frame at the front
// go through PutHostWord instead.
void PutWord(std::vector<uint8_t>& out, uint16_t w) {
    out.push_back(uint8_t(w >> 8));
    out.push_back(uint8_t(w));
}

void PutRect(std::vector<uint8_t>& out, const PA_Rect& r) {
    for (int16_t v : {r.top, r.left, r.bottom, r.right}) PutWord(out, uint16_t(v));
}

int16_t WordAt(const uint8_t* p) { return int16_t(uint16_t(p[0] << 8 | p[1])); }

// A picture's size word and frame lie in host order while it is held, as
// the engine holds its pictures; the rest is big-endian.
int16_t HostWordAt(const uint8_t* p) {
    int16_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}
void PutHostWord(std::vector<uint8_t>& out, uint16_t w) {
    const size_t at = out.size();
    out.resize(at + sizeof w);
    std::memcpy(&out[at], &w, sizeof w);
}
// Reads bytes 2 to 9 unchecked, so the caller must first know that there are at least ten.
PA_Rect HeaderFrame(const std::vector<uint8_t>& pict) {
    return PA_Rect{HostWordAt(&pict[2]), HostWordAt(&pict[4]), HostWordAt(&pict[6]), HostWordAt(&pict[8])};
}

// Takes a copy so that no lock is held while the picture is parsed. A null handle, an empty one or
// a failed lock all come back as no bytes, which the callers' size checks then refuse.
std::vector<uint8_t> BytesOf(PA_Handle h) {
    std::vector<uint8_t> bytes;
    const int32_t size = h ? PA_GetHandleSize(h) : 0;
    if (size <= 0) return bytes;
    bytes.resize(size_t(size));
    if (const char* data = PA_LockHandle(h)) std::memcpy(bytes.data(), data, bytes.size());
    else bytes.clear();
    PA_UnlockHandle(h);
    return bytes;
}

// The size test comes first because it makes the fixed offsets and the last two bytes readable: 40
// bytes of header and 2 of end opcode. The end opcode must be the very last word, which lets
// CopyMapped stop two bytes before the end.
bool IsVersion2(const std::vector<uint8_t>& pict) {
    return pict.size() >= size_t(kPictHeaderSize) + 2 && uint16_t(WordAt(&pict[10])) == kOpVersion &&
           uint16_t(WordAt(&pict[12])) == kVersion2 && uint16_t(WordAt(&pict[14])) == kOpHeader &&
           uint16_t(WordAt(&pict[pict.size() - 2])) == kOpEnd;
}

}  // namespace

void SetStandardClipRect(const PA_Rect& rect) { ClipRect() = rect; }
PA_Rect StandardClipRect() { return ClipRect(); }

// Only one picture can be open; a second call answers false and leaves the running one as it is.
// The clip rectangle is read here, so a later SetStandardClipRect acts on the next picture.
bool OpenPicture(const PA_Rect& frame) {
    Recording& r = CurrentRecording();
    if (r.open) return false;
    // The recorded pen goes back to the player's default, so a port pen that differs from it is
    // written out by the first LineTo.
    r = Recording{true, frame, {}};
    const PA_Rect clip = ClipRect();
    if (clip.bottom > clip.top && clip.right > clip.left) {
        PutWord(r.body, kOpClipRegion);
        PutWord(r.body, 10);  // a rectangular region: its size and bounds
        PutRect(r.body, clip);
    }
    return true;
}

namespace {

// Takes h before v but writes v first, the order in which PICT data stores a point.
void PutPoint(std::vector<uint8_t>& out, int16_t h, int16_t v) {
    PutWord(out, uint16_t(v));
    PutWord(out, uint16_t(h));
}

// Version 2 opcodes stand at even offsets (the header is of even size).
void PadToWord(std::vector<uint8_t>& out) {
    if (out.size() & 1) out.push_back(0);
}

void PutColour(std::vector<uint8_t>& out, const Rgb& c) {
    PutWord(out, kOpRgbForeColor);
    PutWord(out, c.r);
    PutWord(out, c.g);
    PutWord(out, c.b);
}

// The source picture's points onto the destination: moved by the origin
// changes it made, then scaled from its frame onto the rectangle.
struct Mapping {
    // The size of the from rectangle is a divisor in all four mappings, so it must not be empty;
    // DrawPicture refuses such frames before it builds a Mapping.
    PA_Rect from, to;
    int32_t originH = 0, originV = 0;
    // Works in 64 bits so that the product cannot overflow, then clamps to what a picture's word
    // can hold. With a source of 10 to 110 and a target of 0 to 50, the point 60 gives 0 + 50 * 50
    // / 100 = 25.
    static int16_t Axis(int64_t p, int64_t fromLow, int64_t fromSize, int64_t toLow, int64_t toSize) {
        const int64_t mapped = toLow + (p - fromLow) * toSize / fromSize;
        return int16_t(std::clamp<int64_t>(mapped, INT16_MIN, INT16_MAX));
    }
    int16_t H(int32_t h) const {
        return Axis(int64_t(h) - originH, from.left, from.right - from.left, to.left, to.right - to.left);
    }
    int16_t V(int32_t v) const {
        return Axis(int64_t(v) - originV, from.top, from.bottom - from.top, to.top, to.bottom - to.top);
    }
    // A size is scaled but not moved. A pen that had any width keeps at least one pixel, so width
    // 1 at half scale stays 1 and does not round away to 0; width 0 stays 0.
    int16_t Width(int32_t w) const {
        const int64_t scaled = int64_t(w) * (to.right - to.left) / (from.right - from.left);
        return int16_t(std::clamp<int64_t>(w > 0 ? std::max<int64_t>(scaled, 1) : 0, 0, INT16_MAX));
    }
    int16_t Height(int32_t h) const {
        const int64_t scaled = int64_t(h) * (to.bottom - to.top) / (from.bottom - from.top);
        return int16_t(std::clamp<int64_t>(h > 0 ? std::max<int64_t>(scaled, 1) : 0, 0, INT16_MAX));
    }
};

// Walks the body of a version 2 picture, putting each opcode it knows into
// out with its points mapped; false at an opcode it does not know or at
// data cut short.
bool CopyMapped(const std::vector<uint8_t>& pict, Mapping map, std::vector<uint8_t>& out) {
    size_t at = size_t(kPictHeaderSize);
    const size_t end = pict.size() - 2;
    // The word lambda does no checking of its own, so each case must ask has for its full operand
    // length before it reads.
    auto has = [&](size_t n) { return at + n <= end; };
    auto word = [&]() {
        const int16_t w = WordAt(&pict[at]);
        at += 2;
        return w;
    };
    // Pen and text positions are kept in the source's coordinates. Relative opcodes add to them
    // there and only the result is mapped, so rounding does not build up along a chain of short
    // lines.
    int32_t penH = 0, penV = 0, textH = 0, textV = 0;
    // Every line form of the source is written as one full line with both ends, so the output does
    // not depend on a pen position before it.
    auto line = [&](int32_t toH, int32_t toV) {
        PutWord(out, kOpLine);
        PutPoint(out, map.H(penH), map.V(penV));
        PutPoint(out, map.H(toH), map.V(toV));
        penH = toH;
        penV = toV;
    };
    // Writes each text form as a long text with its own mapped start. Only the start is mapped,
    // the characters are copied as they are; count comes from a single byte, so it fits the one
    // written here.
    auto text = [&](size_t count) {
        PutWord(out, kOpLongText);
        PutPoint(out, map.H(textH), map.V(textV));
        out.push_back(uint8_t(count));
        out.insert(out.end(), pict.begin() + std::ptrdiff_t(at), pict.begin() + std::ptrdiff_t(at + count));
        at += count;
        PadToWord(out);
    };
    while (at < end) {
        // Skips the filler byte after odd-length data. The header is 40 bytes long, so parity in
        // the whole picture is parity in the body; fewer than two bytes left then end the walk as
        // complete.
        if (at & 1) ++at;
        if (!has(2)) break;
        const uint16_t op = uint16_t(word());
        switch (op) {
            case kOpNop:
            case kOpDefHilite: break;
            case kOpClipRegion: {
                if (!has(2)) return false;
                // The region's size includes its own word, which is why size - 2 bytes remain. The
                // lower limit of 10 also refuses a value that reads as negative, before it is
                // turned into a size_t.
                const int16_t size = word();
                if (size < 10 || !has(size_t(size) - 2)) return false;
                // A clip of another shape than a rectangle is left out: the
                // destination's clip holds.
                if (size == 10) {
                    // Each declarator is finished before the next starts, so the four reads happen
                    // in the order in which the data has them.
                    const int16_t top = word(), left = word(), bottom = word(), right = word();
                    PutWord(out, kOpClipRegion);
                    PutWord(out, 10);
                    PutRect(out, PA_Rect{map.V(top), map.H(left), map.V(bottom), map.H(right)});
                } else {
                    at += size_t(size) - 2;
                }
                break;
            }
            case kOpOrigin: {
                if (!has(4)) return false;
                // Here the horizontal amount comes first, unlike in a point. Nothing is written:
                // after a move of 20, the source's h of 50 is mapped as 30, and further moves add
                // up.
                map.originH += word();
                map.originV += word();
                break;
            }
            case kOpPenSize: {
                if (!has(4)) return false;
                const int16_t v = word(), h = word();
                PutWord(out, kOpPenSize);
                PutPoint(out, map.Width(h), map.Height(v));
                break;
            }
            case kOpRgbForeColor:
            case kOpRgbBackColor:
                if (!has(6)) return false;
                PutWord(out, op);
                for (int i = 0; i < 3; ++i) PutWord(out, uint16_t(word()));
                break;
            case kOpLine:
            case kOpShortLine: {
                // Eight bytes are two points; six are one point and two signed byte offsets.
                if (!has(op == kOpLine ? 8 : 6)) return false;
                penV = word();
                penH = word();
                if (op == kOpLine) {
                    const int16_t v = word(), h = word();
                    line(h, v);
                } else {
                    // The offsets are signed, so a byte of 0xFE moves by -2.
                    const int8_t dh = int8_t(pict[at]), dv = int8_t(pict[at + 1]);
                    at += 2;
                    line(penH + dh, penV + dv);
                }
                break;
            }
            case kOpLineFrom: {
                if (!has(4)) return false;
                const int16_t v = word(), h = word();
                line(h, v);
                break;
            }
            case kOpShortLineFrom: {
                if (!has(2)) return false;
                const int8_t dh = int8_t(pict[at]), dv = int8_t(pict[at + 1]);
                at += 2;
                line(penH + dh, penV + dv);
                break;
            }
            case kOpLongText:
            case kOpDhText:
            case kOpDvText:
            case kOpDhDvText: {
                // The bytes that place the text: a whole point, both offsets or just one. The
                // extra 1 in the check below is the count byte.
                const size_t moves = op == kOpLongText ? 4 : op == kOpDhDvText ? 2 : 1;
                if (!has(moves + 1)) return false;
                if (op == kOpLongText) {
                    textV = word();
                    textH = word();
                } else {
                    // Offsets count from where the last text started, not from where it ended, and
                    // the horizontal one comes first when both are there.
                    if (op != kOpDvText) textH += int8_t(pict[at++]);
                    if (op != kOpDhText) textV += int8_t(pict[at++]);
                }
                const size_t count = pict[at++];
                if (!has(count)) return false;
                text(count);
                break;
            }
            case kOpShortComment:
                if (!has(2)) return false;
                PutWord(out, op);
                PutWord(out, uint16_t(word()));
                break;
            case kOpLongComment: {
                if (!has(4)) return false;
                // The size is read unsigned, so comment data of up to 65535 bytes is stepped over
                // correctly; has then checks it against what is left.
                const uint16_t kind = uint16_t(word()), size = uint16_t(word());
                if (!has(size)) return false;
                PutWord(out, op);
                PutWord(out, kind);
                PutWord(out, size);
                out.insert(out.end(), pict.begin() + std::ptrdiff_t(at), pict.begin() + std::ptrdiff_t(at + size));
                at += size;
                PadToWord(out);
                break;
            }
            // The length of an unknown opcode's data is unknown too, so the walk cannot step over
            // it to the next one.
            default: return false;
        }
    }
    return true;
}

}  // namespace

// Refused without writing anything when no picture is open, the source is not version 2 or its
// frame is empty. After that the drawing goes straight into the open body, so a false answer from
// CopyMapped still leaves part of it there.
bool DrawPicture(PA_Handle picture, const PA_Rect& destination) {
    Recording& r = CurrentRecording();
    const std::vector<uint8_t> pict = BytesOf(picture);
    if (!r.open || !IsVersion2(pict)) return false;
    const PA_Rect frame = HeaderFrame(pict);
    if (frame.bottom <= frame.top || frame.right <= frame.left) return false;
    // The picture's drawing starts with the player's pen; the one this
    // picture leaves is not known after it, so the next line says its own.
    PutWord(r.body, kOpPenSize);
    PutPoint(r.body, 1, 1);
    PutColour(r.body, Rgb{});
    const bool whole = CopyMapped(pict, Mapping{frame, destination}, r.body);
    // PenSize never lets a negative width through, so -1 cannot match the port's pen and makes the
    // next LineTo write both size and colour.
    r.recorded = PenState{int16_t(-1), int16_t(-1), Rgb{}};
    return whole;
}

namespace {

// Black has no case of its own: it comes out of the default, as does any constant not listed.
Rgb ColourOf(int32_t colour) {
    switch (colour) {
        case kWhiteColor: return {0xFFFF, 0xFFFF, 0xFFFF};
        case kRedColor: return {0xFFFF, 0, 0};
        case kGreenColor: return {0, 0xFFFF, 0};
        case kBlueColor: return {0, 0, 0xFFFF};
        case kCyanColor: return {0, 0xFFFF, 0xFFFF};
        case kMagentaColor: return {0xFFFF, 0, 0xFFFF};
        case kYellowColor: return {0xFFFF, 0xFFFF, 0};
        default: return {};
    }
}

}  // namespace

// Negative sizes become 0. This also keeps -1 free as DrawPicture's mark for an unknown pen.
void PenSize(int16_t width, int16_t height) {
    CurrentPort().pen.width = std::max<int16_t>(width, 0);
    CurrentPort().pen.height = std::max<int16_t>(height, 0);
}

void ForeColor(int32_t colour) { CurrentPort().pen.colour = ColourOf(colour); }

void MoveTo(int16_t h, int16_t v) {
    CurrentPort().h = h;
    CurrentPort().v = v;
}

// Moves the pen whether or not a picture is open, so lines drawn one after another join up.
// Several lines with the same pen record its size and colour at most once.
void LineTo(int16_t h, int16_t v) {
    Port& port = CurrentPort();
    Recording& r = CurrentRecording();
    if (r.open) {
        // Only what changed since the picture last drew is recorded.
        if (port.pen.width != r.recorded.width || port.pen.height != r.recorded.height) {
            PutWord(r.body, kOpPenSize);
            PutPoint(r.body, port.pen.width, port.pen.height);
        }
        // The width test is needed after DrawPicture: the colour stored with the -1 mark is black,
        // so a black pen would compare equal and not be written. It must run before recorded is
        // replaced below.
        if (!(port.pen.colour == r.recorded.colour) || r.recorded.width < 0) PutColour(r.body, port.pen.colour);
        r.recorded = port.pen;
        PutWord(r.body, kOpLine);
        PutPoint(r.body, port.h, port.v);
        PutPoint(r.body, h, v);
    }
    port.h = h;
    port.v = v;
}

// Builds the finished picture from header, body and end opcode, and hands the new handle to the
// caller.
PA_Handle ClosePicture() {
    Recording& r = CurrentRecording();
    if (!r.open) return 0;
    std::vector<uint8_t> out;
    // Holds the place of the size word, which is known only once the whole picture is put together
    // and is filled in at the end.
    PutHostWord(out, 0);
    for (int16_t v : {r.frame.top, r.frame.left, r.frame.bottom, r.frame.right}) PutHostWord(out, uint16_t(v));
    PutWord(out, kOpVersion);
    PutWord(out, kVersion2);
    PutWord(out, kOpHeader);
    // From here to the body are the header opcode's 24 bytes: two words, two resolutions of 4
    // bytes, the frame again in 8 bytes and two zero words. IsVersion2 and CopyMapped count on
    // this length.
    PutWord(out, 0xFFFE);
    PutWord(out, 0);
    for (uint32_t v : {kResolution72, kResolution72}) {
        PutWord(out, uint16_t(v >> 16));
        PutWord(out, uint16_t(v));
    }
    PutRect(out, r.frame);
    PutWord(out, 0);
    PutWord(out, 0);
    out.insert(out.end(), r.body.begin(), r.body.end());
    PutWord(out, kOpEnd);
    // The word keeps only the low 16 bits: a picture of 70000 bytes records 4464. The handle's own
    // size is the full length, and that is what BytesOf goes by.
    const uint16_t size = uint16_t(out.size());
    std::memcpy(&out[0], &size, sizeof size);
    // Recording ends before memory is asked for, so even when no handle can be had the next
    // OpenPicture succeeds; the drawing is then gone.
    r = Recording{};
    const PA_Handle h = PA_NewHandle(int32_t(out.size()));
    if (h == 0) return 0;
    if (char* data = PA_LockHandle(h)) std::memcpy(data, out.data(), out.size());
    PA_UnlockHandle(h);
    return h;
}

// Looks only at the length, since the frame needs just the first ten bytes; the opcodes are not
// examined. On false the caller's rectangle is left untouched.
bool PictureFrame(PA_Handle picture, PA_Rect* frame) {
    const std::vector<uint8_t> pict = BytesOf(picture);
    if (pict.size() < 10 || !frame) return false;
    *frame = HeaderFrame(pict);
    return true;
}

// ---- resources ---------------------------------------------------------------------

namespace {

std::string& ResourcePath() {
    static std::string path;
    return path;
}

// This reader and the two after it do no bounds check; FindResource compares each offset with the
// file's size before it calls them.
uint32_t BigEndian32(const std::vector<uint8_t>& f, size_t at) {
    return uint32_t(f[at]) << 24 | uint32_t(f[at + 1]) << 16 | uint32_t(f[at + 2]) << 8 | f[at + 3];
}
uint16_t BigEndian16(const std::vector<uint8_t>& f, size_t at) { return uint16_t(f[at] << 8 | f[at + 1]); }
uint32_t BigEndian24(const std::vector<uint8_t>& f, size_t at) {
    return uint32_t(f[at]) << 16 | uint32_t(f[at + 1]) << 8 | f[at + 2];
}

// The data of the first resource of the type that the test accepts (its
// id and name); false when there is none or the file is damaged. Every
// offset is checked against the file's size.
template <typename Test>
bool FindResource(uint32_t type, Test accepts, std::vector<uint8_t>* data) {
    // The file is read afresh at each call, so a changed path or file takes effect at once. A file
    // that cannot be opened reads as empty and fails the size test below.
    std::ifstream in(CurrentResourceFile(), std::ios::binary);
    const std::vector<uint8_t> f((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (f.size() < 16) return false;
    // Offsets are held in 64 bits so that sums such as mapStart + 28 cannot wrap round and slip
    // past the size checks.
    const uint64_t dataStart = BigEndian32(f, 0), mapStart = BigEndian32(f, 4);
    if (mapStart + 28 > f.size() || dataStart > f.size()) return false;
    const uint64_t typeList = mapStart + BigEndian16(f, size_t(mapStart) + 24);
    const uint64_t nameList = mapStart + BigEndian16(f, size_t(mapStart) + 26);
    if (typeList + 2 > f.size()) return false;
    // The format stores counts less one. Read as signed, 0xFFFF is -1 and gives 0 types, so the
    // loop does not run; the resource count below works the same way.
    const int32_t types = int16_t(BigEndian16(f, size_t(typeList))) + 1;
    for (int32_t t = 0; t < types; ++t) {
        // Type entries are 8 bytes each, after the count word: the type, its count less one and
        // the offset of its references, measured from the start of the type list.
        const uint64_t entry = typeList + 2 + uint64_t(t) * 8;
        if (entry + 8 > f.size()) return false;
        if (BigEndian32(f, size_t(entry)) != type) continue;
        const int32_t count = int16_t(BigEndian16(f, size_t(entry) + 4)) + 1;
        const uint64_t refs = typeList + BigEndian16(f, size_t(entry) + 6);
        for (int32_t r = 0; r < count; ++r) {
            // A reference takes 12 bytes: the id at 0, the name's offset at 2 and a three-byte
            // data offset at 5. The remaining bytes are not used here.
            const uint64_t ref = refs + uint64_t(r) * 12;
            if (ref + 12 > f.size()) return false;
            const int16_t id = int16_t(BigEndian16(f, size_t(ref)));
            const uint16_t nameOffset = BigEndian16(f, size_t(ref) + 2);
            std::string name;
            // 0xFFFF marks a resource without a name, which is passed to the test as an empty one.
            if (nameOffset != 0xFFFF) {
                const uint64_t at = nameList + nameOffset;
                // The first half makes sure the length byte itself can be read before the second
                // half uses it to check the characters.
                if (at >= f.size() || at + 1 + f[size_t(at)] > f.size()) return false;
                name.assign(reinterpret_cast<const char*>(&f[size_t(at) + 1]), f[size_t(at)]);
            }
            // The test is called once for each resource in file order until it accepts one.
            // CountResources and GetIndexedResource depend on this, as they count the calls.
            if (!accepts(id, name)) continue;
            // The data is preceded by a four-byte length. With dataStart 256 and an offset of 100,
            // the length is at 356 and the data starts at 360.
            const uint64_t at = dataStart + BigEndian24(f, size_t(ref) + 5);
            if (at + 4 > f.size()) return false;
            const uint64_t length = BigEndian32(f, size_t(at));
            if (at + 4 + length > f.size()) return false;
            data->assign(f.begin() + std::ptrdiff_t(at + 4), f.begin() + std::ptrdiff_t(at + 4 + length));
            return true;
        }
    }
    return false;
}

PA_Handle HandleOf(const std::vector<uint8_t>& data) {
    const PA_Handle h = PA_NewHandle(int32_t(data.size()));
    if (h == 0) return 0;
    if (!data.empty()) {
        if (char* at = PA_LockHandle(h)) std::memcpy(at, data.data(), data.size());
        PA_UnlockHandle(h);
    }
    return h;
}

}  // namespace

void UseResourceFile(const std::string& path) { ResourcePath() = path; }

// A path set with UseResourceFile wins, and setting an empty one goes back to the default.
// Otherwise dladdr names the library that contains this code; if it cannot, the empty answer makes
// every lookup fail.
std::string CurrentResourceFile() {
    if (!ResourcePath().empty()) return ResourcePath();
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&UseResourceFile), &info) == 0 || info.dli_fname == nullptr) return {};
    std::string path = info.dli_fname;
    const size_t dot = path.find_last_of('.'), slash = path.find_last_of('/');
    // A dot counts as the start of an extension only after the last slash: /x/menu.q7x becomes
    // /x/menu.rsr, while /v1.2/menu keeps its whole path and becomes /v1.2/menu.rsr.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) path.resize(dot);
    return path + ".rsr";
}

PA_Handle GetResource(uint32_t type, int16_t id) {
    std::vector<uint8_t> data;
    return FindResource(type, [id](int16_t found, const std::string&) { return found == id; }, &data) ? HandleOf(data)
                                                                                                       : 0;
}

PA_Handle GetNamedResource(uint32_t type, const std::string& name) {
    std::vector<uint8_t> data;
    return FindResource(type, [&](int16_t, const std::string& found) { return found == name; }, &data)
               ? HandleOf(data)
               : 0;
}

PA_Handle GetPicture(int16_t id) {
    constexpr uint32_t kPictType = 0x50494354;  // 'PICT'
    std::vector<uint8_t> data;
    if (!FindResource(kPictType, [id](int16_t found, const std::string&) { return found == id; }, &data)) return 0;
    // The file keeps the header big-endian; held, it is in host order.
    for (size_t i = 0; i + 1 < std::min<size_t>(data.size(), 10); i += 2) {
        // Built from its two bytes and stored as a native word, this is right on a host of either
        // byte order: the bytes 00 48 become the number 72. The other resource calls return the
        // file's bytes unchanged.
        const uint16_t w = uint16_t(data[i] << 8 | data[i + 1]);
        std::memcpy(&data[i], &w, sizeof w);
    }
    return HandleOf(data);
}

// The test counts each resource and refuses it, which drives FindResource through all of the type
// and leaves data empty. If a bad offset stops the walk, the count reached so far is returned.
int32_t CountResources(uint32_t type) {
    int32_t count = 0;
    std::vector<uint8_t> data;
    FindResource(
        type,
        [&count](int16_t, const std::string&) {
            ++count;
            return false;
        },
        &data);
    return count;
}

// The name pointer must not be null: it is cleared before anything else, so it is empty whenever
// no resource is found.
PA_Handle GetIndexedResource(uint32_t type, int32_t index, std::string* name) {
    name->clear();
    if (index < 1) return 0;
    int32_t seen = 0;
    std::vector<uint8_t> data;
    const bool found = FindResource(
        type,
        [&](int16_t, const std::string& resourceName) {
            if (++seen != index) return false;
            *name = resourceName;
            return true;
        },
        &data);
    // The test stores the name before FindResource has checked the data's offsets, so a failure
    // after that would otherwise leave a name with no data.
    if (!found) name->clear();
    return found ? HandleOf(data) : 0;
}

// ---- text -------------------------------------------------------------------------

int16_t FontNumber(const std::string& name) {
    struct Known {
        const char* name;
        int16_t number;
    };
    // The names are in lower case because the search compares them with a lowered copy, so the
    // caller's capitals do not matter.
    static const Known kKnown[] = {{"chicago", 0}, {"new york", 2}, {"geneva", 3}, {"monaco", 4},
                                   {"times", 20},  {"helvetica", 21}, {"courier", 22}, {"symbol", 23}};
    std::string lower = name;
    // The character goes in as unsigned char because std::tolower is undefined for negative
    // values, which a plain char beyond ASCII can have.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    for (const Known& k : kKnown)
        if (lower == k.name) return k.number;
    return kDefaultFont;
}

// Ascent and descent are both rounded up: size 12 gives 9 and 3, size 10 gives 8 and 3. widMax is
// one more than a character's usual width, so 7 at size 12 and 8 in bold. A size of 0 or less
// counts as 12.
FontInfo GetFontInfo(int16_t, int16_t size, int16_t style) {
    const int16_t s = size > 0 ? size : 12;
    return FontInfo{int16_t((s * 3 + 3) / 4), int16_t((s + 3) / 4), int16_t(s / 2 + ((style & kBold) ? 1 : 0) + 1),
                    0};
}

// Every character has the same width whatever the font: 6 at size 12, 7 in bold. The floor of 1
// matters at size 1, where half the size would be 0.
int32_t CharWidth(char, int16_t, int16_t size, int16_t style) {
    const int32_t s = size > 0 ? size : 12;
    return std::max<int32_t>(1, s / 2) + ((style & kBold) ? 1 : 0);
}

// Walks the text once, keeping the width of the current line and its last space. At size 12 and
// width 24 four characters fit, so "ab cd" breaks when it reaches the d and gives starts 0 and 3.
std::vector<int32_t> LineStarts(const std::string& text, int32_t width, int16_t font, int16_t size, int16_t style) {
    std::vector<int32_t> starts{0};
    const int32_t n = int32_t(text.size());
    int32_t lineStart = 0, lineWidth = 0, lastBreak = -1;
    for (int32_t i = 0; i < n; ++i) {
        const char c = text[size_t(i)];
        if (c == '\r') {
            lineStart = i + 1;
            // A return at the very end of the text adds no start for the empty line after it, so
            // each start listed is the index of a real character.
            if (lineStart < n) starts.push_back(lineStart);
            lineWidth = 0;
            lastBreak = -1;
            continue;
        }
        const int32_t w = CharWidth(c, font, size, style);
        // A space never starts a new line but may hang past the width. The test against lineStart
        // gives each line at least one character, even when the width is smaller than that
        // character.
        if (c != ' ' && lineWidth + w > width && i > lineStart) {
            // Back to after the last space that fits, else within the word.
            lineStart = lastBreak >= lineStart ? lastBreak + 1 : i;
            starts.push_back(lineStart);
            lineWidth = 0;
            lastBreak = -1;
            // The characters between the new start and i were counted on the old line, so their
            // width is added up again for the new one; the current character is added below.
            for (int32_t j = lineStart; j < i; ++j) lineWidth += CharWidth(text[size_t(j)], font, size, style);
        }
        lineWidth += w;
        if (c == ' ') lastBreak = i;
    }
    return starts;
}

}  // namespace ptoolbox

// ---- the utility that draws ------------------------------------------------------

#include "plugins/support/Utilities.h"

// The rectangle as ReduceRect leaves it is both the new picture's frame and the target of the
// drawing, so the source is scaled to fill it. The caller gets a separate new handle; the answer
// is 0 when a picture is already open. DrawPicture's result is not looked at, so a source it stops
// in gives a picture of what came before.
PA_Handle ResizePICT(PA_Handle picture, PA_Rect* frame) {
    if (picture == 0 || frame == nullptr) return 0;
    ReduceRect(frame);
    if (!ptoolbox::OpenPicture(*frame)) return 0;
    ptoolbox::DrawPicture(picture, *frame);
    return ptoolbox::ClosePicture();
}
