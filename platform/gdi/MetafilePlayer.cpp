// The player of enhanced metafiles: each record of the set the recorder
// writes (libuemf's layouts) becomes the call it stands for on the target
// context, through the metafile's own object table; a record of another
// kind, or one whose parts do not fit in it, is skipped by its size. The
// picture's frame maps onto the destination: at the recorded size the
// records play straight onto the target, moved; at another size they play
// into two scratch bitmaps (over white and over black) and what they drew
// is stretched onto the target, what they left keeping the target's pixels.
#include <uemf.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/gdi/Gdi.h"

namespace gdi {

namespace {

// Covers the fixed part of the header up to and including the device's size in pixels and
// millimetres, the last fields read here.
constexpr uint32_t kEmfHeaderMinimum = 88;
// A type word and a size word, four bytes each.
constexpr uint32_t kRecordMinimum = 8;
constexpr uint32_t kWhiteColour = 0x00FFFFFF;
constexpr int32_t kMostFrameSide = 32767;
// 65534 either way; Limits clamps its range to this however large the frame is.
constexpr int64_t kMostCoordinate = 2 * 32767;
constexpr int64_t kMostFontPixels = 2048;
// 16,777,216 pixels: a line of text measuring 4096 x 4096 is just allowed.
constexpr int64_t kMostTextPixels = int64_t(16) << 20;

// Coordinates of a picture's records stay within its frame widened by its
// largest side on every edge, and pens and corners within that side: a
// record beyond (a hostile one) would have the layer rasterise lines and
// shapes far larger than anything it can show.
class Limits {
public:
    // One range serves both x and y. A frame of 0, 0, 100, 50 has a span of 100, so positions from
    // -100 to 200 pass, and lengths from -100 to 100. The span is at least 1, even for an empty
    // frame.
    explicit Limits(const Rect& frame) {
        fSpan = std::max<int64_t>({int64_t(frame.right) - frame.left, int64_t(frame.bottom) - frame.top, 1});
        fLow = std::max<int64_t>(std::min(frame.left, frame.top) - fSpan, -kMostCoordinate);
        fHigh = std::min<int64_t>(std::max(frame.right, frame.bottom) + fSpan, kMostCoordinate);
    }
    // Tests a position. The 64-bit parameter lets a large unsigned value arrive as itself:
    // 0xFFFFFFFF is compared as 4294967295 and fails, not as -1.
    bool Sane(int64_t v) const { return v >= fLow && v <= fHigh; }
    bool Sane(const U_POINTL& p) const { return Sane(p.x) && Sane(p.y); }
    bool Sane(const U_RECTL& r) const { return Sane(r.left) && Sane(r.top) && Sane(r.right) && Sane(r.bottom); }
    // Tests a length: widths, heights, pen widths and corner sizes. Negative ones pass within the
    // span, since a copy may be mirrored.
    bool Small(int64_t v) const { return v >= -fSpan && v <= fSpan; }

private:
    int64_t fSpan = 1, fLow = 0, fHigh = 0;
};
// 67,108,864 pixels, so 8192 x 8192 is the largest square frame. A scratch bitmap takes four bytes
// a pixel, 256 MiB at this limit, and a stretched play makes three of them.
constexpr int64_t kMostFramePixels = int64_t(64) << 20;

// The reserved byte is left out, so a record cannot set the flag byte that marks a
// palette-relative colour.
COLORREF ColourOf(const U_COLORREF& c) { return Rgb(c.Red, c.Green, c.Blue); }
// A colour reference as its record holds it: red, green, blue, reserved.
COLORREF ColourOfBits(uint32_t v) { return Rgb(uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16)); }
Rect RectOf(const U_RECTL& r) { return Rect{r.left, r.top, r.right, r.bottom}; }

// One record's bytes, read only within them.
class RecordView {
public:
    // Keeps a pointer and copies nothing, so the metafile's bytes must outlive the view.
    RecordView(const uint8_t* data, uint32_t size) : fData(data), fSize(size) {}
    uint32_t Size() const { return fSize; }
    template <typename T>
    bool Read(T* out) const {
        // All of T or nothing: a record shorter than the structure fails, a longer one is fine and
        // its tail is reached through At. Copying avoids reading a T in place at an address that
        // may not be aligned for it.
        if (sizeof(T) > fSize) return false;
        std::memcpy(out, fData, sizeof(T));
        return true;
    }
    // Subtracts instead of adding, so huge values from a record cannot wrap. With a size of 120
    // and an offset of 100, the length is compared with 20. An empty range right at the end is
    // held.
    bool Holds(uint64_t offset, uint64_t length) const { return offset <= fSize && length <= fSize - offset; }
    // Does no check of its own: call Holds for the range first.
    const uint8_t* At(uint32_t offset) const { return fData + offset; }

private:
    const uint8_t* fData;
    uint32_t fSize;
};

// The bytes of a DIB inside a record: its header (and colours) and bits,
// both held by the record and the bits long enough for the header.
struct DibParts {
    std::vector<uint8_t> info;  // header and colours, aligned copy
    // The bits, copied: a record may place them at any offset, and the
    // layer reads pixels a word at a time.
    std::vector<uint32_t> aligned;
    // Points into `aligned`, so a copy of this struct would still refer to the vector of the one
    // it was copied from.
    const uint8_t* bits = nullptr;
    // Valid once DibOf has filled `info`, which it pads to at least one whole BitmapInfo.
    const BitmapInfo* Info() const { return reinterpret_cast<const BitmapInfo*>(info.data()); }
};

// Copies the two parts out of the record after checking them against it. On false `out` may be
// partly filled, and callers drop it.
bool DibOf(const RecordView& r, uint32_t offBmi, uint32_t cbBmi, uint32_t offBits, uint32_t cbBits, DibParts* out) {
    if (cbBmi < sizeof(BitmapInfoHeader) || !r.Holds(offBmi, cbBmi) || !r.Holds(offBits, cbBits)) return false;
    out->info.assign(r.At(offBmi), r.At(offBmi) + cbBmi);
    // A bare 40-byte header grows to the 44 bytes of BitmapInfo, whose one colour entry would
    // otherwise lie past the end of the vector.
    out->info.resize(std::max<size_t>(out->info.size(), sizeof(BitmapInfo)), 0);
    const BitmapInfoHeader& h = out->Info()->header;
    // Uncompressed pixels in one plane have a size that follows from the header, which the length
    // test below relies on.
    if (h.width <= 0 || h.height == 0 || h.compression != 0 || h.planes != 1) return false;
    if (h.bitCount != 1 && h.bitCount != 24 && h.bitCount != 32) return false;
    // Rows are padded to whole 32-bit words: 3 pixels of 24 bits are 72 bits, which round up to 3
    // words, or 12 bytes.
    const uint64_t stride = (uint64_t(h.width) * h.bitCount + 31) / 32 * 4;
    // Widened before the sign is changed, because the most negative 32-bit height has no positive
    // 32-bit counterpart.
    const uint64_t rows = uint64_t(h.height < 0 ? -int64_t(h.height) : int64_t(h.height));
    // The product cannot wrap: the longest stride is just under 2^33 bytes, and 2^31 such rows
    // stay below 2^64. Past this test it is also bounded by the 32-bit cbBits.
    if (stride * rows > cbBits) return false;
    // One-bit pixels index two colours of four bytes each, so the header part must reach 48 bytes.
    // The padding above would otherwise stand in for colours the record does not give.
    if (h.bitCount == 1 && cbBmi < sizeof(BitmapInfoHeader) + 8) return false;
    out->aligned.resize(size_t((stride * rows + 3) / 4));
    std::memcpy(out->aligned.data(), r.At(offBits), size_t(stride * rows));
    out->bits = reinterpret_cast<const uint8_t*>(out->aligned.data());
    return true;
}

// A DIB section holding the record's DIB, selected into a memory context.
class DibContext {
public:
    // Any failure leaves the context 0, so callers test Get() before drawing from it.
    DibContext(HDC like, const DibParts& dib) {
        void* bits = nullptr;
        fBitmap = CreateDIBSection(like, dib.Info(), kDibRgbColors, &bits);
        if (!fBitmap || !bits) return;
        const BitmapInfoHeader& h = dib.Info()->header;
        // The same row length as in DibOf, so the copy below reads exactly the bytes placed in
        // `aligned`. Negating the height cannot overflow: the most negative one would need 2^33
        // bytes even at 4 bytes a row, which DibOf refuses.
        const size_t stride = (size_t(h.width) * h.bitCount + 31) / 32 * 4;
        std::memcpy(bits, dib.bits, stride * size_t(h.height < 0 ? -h.height : h.height));
        fDC = CreateCompatibleDC(like);
        if (fDC) fOld = SelectObject(fDC, fBitmap);
    }
    // The bitmap is deselected and its context deleted before the bitmap goes, since GDI does not
    // delete a bitmap that is still selected.
    ~DibContext() {
        if (fDC) {
            SelectObject(fDC, fOld);
            DeleteDC(fDC);
        }
        if (fBitmap) DeleteObject(fBitmap);
    }
    DibContext(const DibContext&) = delete;
    DibContext& operator=(const DibContext&) = delete;
    HDC Get() const { return fDC; }

private:
    HBITMAP fBitmap = 0;
    HDC fDC = 0;
    HGDIOBJ fOld = 0;
};

// The state of one play onto one target.
class Player {
public:
    // Saves the context first and moves its viewport origin last, so the destructor's restore
    // undoes that move along with whatever the records do. Records then draw in their own
    // coordinates and land shifted by the offset.
    Player(HDC dc, Point offset, const Rect& frame) : fDC(dc), fOffset(offset), fLimits(frame) {
        // Everything the records change is put back at the end.
        fSaved = SaveDC(dc);
        // GetClipRgn fills an existing region, hence the empty one. It answers 1 when the context
        // has a clip; otherwise the handle goes back to 0, which Clip reads as "the target is not
        // clipped".
        fInitialClip = CreateRectRgn(0, 0, 0, 0);
        if (fInitialClip && GetClipRgn(dc, fInitialClip) != 1) {
            DeleteObject(fInitialClip);
            fInitialClip = 0;
        }
        // Until a record sets an origin, the target's own counts as the recording's. With an
        // origin of (10, 0) and an offset of (5, 5) the context gets (15, 5).
        GetViewportOrgEx(dc, &fViewport);
        SetViewportOrgEx(dc, fViewport.x + offset.x, fViewport.y + offset.y, nullptr);
    }
    ~Player() {
        // The target's states first, so that no object of the metafile is
        // still selected in one of them when it goes.
        RestoreDC(fDC, fSaved);
        // Objects whose deletion was refused during the play get another try here, now that the
        // restore has dropped the states that still held them.
        fPending.insert(fPending.end(), fTable.begin(), fTable.end());
        for (HGDIOBJ o : fPending) {
            if (!o) continue;
            // An object still current after the restore is replaced by a stock one of its kind
            // before it is deleted.
            if (GetCurrentObject(fDC, GetObjectType(o)) == o) SelectObject(fDC, Stock(GetObjectType(o)));
            DeleteObject(o);
        }
        if (fInitialClip) DeleteObject(fInitialClip);
    }
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    // False at the end record.
    bool Play(uint32_t type, const RecordView& r);

private:
    static HGDIOBJ Stock(ObjectType kind) {
        switch (kind) {
            case ObjectType::kPen: return GetStockObject(kBlackPen);
            case ObjectType::kBrush: return GetStockObject(kWhiteBrush);
            case ObjectType::kFont: return GetStockObject(kSystemFont);
            default: return 0;
        }
    }
    // Takes ownership: the object ends up either in the table or deleted, so callers can pass a
    // creation's result straight in, a failed one (0) included.
    void Keep(uint32_t index, HGDIOBJ object) {
        // Table indexes beyond any sane metafile are not kept.
        if (!object) return;
        // Index 0 belongs to the metafile itself in this format. The upper bound keeps the table
        // to 65,536 slots, whatever index a record names.
        if (index == 0 || index > 0xFFFF) {
            DeleteObject(object);
            return;
        }
        if (index >= fTable.size()) fTable.resize(size_t(index) + 1, 0);
        // A record may reuse a slot without deleting its object first; the old one is released
        // here so that it does not leak.
        if (fTable[index]) Forget(index);
        fTable[index] = object;
    }
    // Empties a slot. The object is deselected first, because a current object would refuse
    // deletion. The slot is cleared even when the deletion fails, so the index can be used again
    // while fPending owns the old object.
    void Forget(uint32_t index) {
        if (index >= fTable.size() || !fTable[index]) return;
        const HGDIOBJ o = fTable[index];
        if (GetCurrentObject(fDC, GetObjectType(o)) == o) SelectObject(fDC, Stock(GetObjectType(o)));
        // Still selected in a state the records saved: deleted at the end.
        if (!DeleteObject(o)) fPending.push_back(o);
        fTable[index] = 0;
    }
    void Select(uint32_t index) {
        // The flag marks a stock object, whose number is in the low byte: 0x80000007 selects
        // number 7, kBlackPen. Such objects bypass the table.
        if (index & U_STOCK_OBJECT) {
            if (const HGDIOBJ o = GetStockObject(int32_t(index & 0xFF))) SelectObject(fDC, o);
            return;
        }
        // An index that is empty or out of range leaves the current selection as it is.
        if (index < fTable.size() && fTable[index]) SelectObject(fDC, fTable[index]);
    }
    // A region of the record's region data; 0 when it does not fit.
    HRGN Region(const RecordView& r, uint32_t offset, uint32_t size) const {
        if (!r.Holds(offset, size) || size < sizeof(U_RGNDATAHEADER)) return 0;
        U_RGNDATAHEADER header;
        std::memcpy(&header, r.At(offset), sizeof header);
        if (!Sane(header.rclBounds)) return 0;
        // The record's header and rectangles are handed over in the layout ExtCreateRegion reads.
        // The caller owns the result and must delete it.
        return ExtCreateRegion(r.At(offset), size);
    }
    // Reads a counted array of points, 16-bit or 32-bit according to the template type, and widens
    // them. A single point out of range empties the whole answer, so a shape is drawn complete or
    // not at all.
    template <typename Point16>
    std::vector<Point> Points(const RecordView& r, uint32_t countAt, uint32_t pointsAt) const {
        uint32_t count = 0;
        if (!r.Holds(countAt, 4)) return {};
        std::memcpy(&count, r.At(countAt), 4);
        // The count is checked against the record before the vector is sized, so a false count
        // cannot cause a huge allocation.
        if (!r.Holds(pointsAt, uint64_t(count) * sizeof(Point16))) return {};
        std::vector<Point> out(count);
        for (uint32_t i = 0; i < count; ++i) {
            Point16 p;
            std::memcpy(&p, r.At(pointsAt + i * uint32_t(sizeof(Point16))), sizeof p);
            if (!Sane(p.x) || !Sane(p.y)) return {};
            out[i] = Point{int32_t(p.x), int32_t(p.y)};
        }
        return out;
    }
    void Clip(const RecordView& r);
    void Text(const RecordView& r);
    void Blit(uint32_t type, const RecordView& r);

    bool Sane(int64_t v) const { return fLimits.Sane(v); }
    bool Sane(const U_POINTL& p) const { return fLimits.Sane(p); }
    bool Sane(const U_RECTL& r) const { return fLimits.Sane(r); }
    bool Small(int64_t v) const { return fLimits.Small(v); }

    HDC fDC;
    // Applies to device coordinates: the viewport origin, the brush origin and clip regions.
    // Logical coordinates in drawing records are passed on unchanged.
    Point fOffset;
    Limits fLimits;
    // The viewport origin as recorded, without fOffset; users add the offset themselves, so
    // storing the sum would move the picture twice.
    Point fViewport;
    // The target's clip when the play began, owned here; 0 when it had none.
    HRGN fInitialClip = 0;
    int32_t fSaved = 0;
    // The states the records saved and have not restored.
    int32_t fDepth = 0;
    // Indexed by the handle numbers in the records; 0 marks an empty slot.
    std::vector<HGDIOBJ> fTable;
    // Objects out of the table but not yet deletable, because a saved state still uses them.
    std::vector<HGDIOBJ> fPending;
};

// Applies a clip record and then narrows the result to the target's own clip, so the modes that
// can enlarge a clip cannot open up what the target had closed.
void Player::Clip(const RecordView& r) {
    U_EMREXTSELECTCLIPRGN rec;
    if (!r.Read(&rec)) return;
    HRGN region = 0;
    if (rec.cbRgnData > 0) {
        region = Region(r, uint32_t(offsetof(U_EMREXTSELECTCLIPRGN, RgnData)), rec.cbRgnData);
        // Data that does not fit drops the record. Going on without a region would be taken in
        // copy mode as a request to reset the clip.
        if (!region) return;
        // Device coordinates of the recording, moved with the picture.
        OffsetRgn(region, fViewport.x + fOffset.x, fViewport.y + fOffset.y);
    }
    if (rec.iMode == U_RGN_COPY) {
        // The metafile's clip never reaches beyond the target's own.
        if (!region) {
            // Copy mode without a region means "no clip" to the recording; here it brings back the
            // target's initial clip, or none when that is 0.
            SelectClipRgn(fDC, fInitialClip);
            return;
        }
        if (fInitialClip) CombineRgn(region, region, fInitialClip, kRgnAnd);
        SelectClipRgn(fDC, region);
    } else if (region) {
        // Or and xor may reach outside the initial clip, so it is intersected in again afterwards.
        ExtSelectClipRgn(fDC, region, int32_t(rec.iMode));
        if (fInitialClip) ExtSelectClipRgn(fDC, fInitialClip, kRgnAnd);
    }
    // GDI clips with a copy of the region, so this one can go once it has been selected.
    if (region) DeleteObject(region);
}

// Decodes one text record, measures the line with the font and context as the earlier records left
// them, and draws it if it is of a plausible size.
void Player::Text(const RecordView& r) {
    U_EMREXTTEXTOUTW rec;
    if (!r.Read(&rec)) return;
    const U_EMRTEXT& t = rec.emrtext;
    if (!Sane(t.ptlReference)) return;
    uint32_t at = uint32_t(offsetof(U_EMREXTTEXTOUTW, emrtext) + sizeof(U_EMRTEXT));
    Rect rect;
    // This flag says the rectangle is absent from the record, not merely unused. The word holding
    // the offset of the advances therefore follows 16 bytes earlier, and `at` moves only when the
    // rectangle is there.
    const bool hasRect = !(t.fOptions & U_ETO_NO_RECT);
    if (hasRect) {
        U_RECTL rl;
        if (!r.Holds(at, sizeof rl)) return;
        std::memcpy(&rl, r.At(at), sizeof rl);
        if (!Sane(rl)) return;
        rect = RectOf(rl);
        at += uint32_t(sizeof rl);
    }
    uint32_t offDx = 0;
    if (!r.Holds(at, 4)) return;
    std::memcpy(&offDx, r.At(at), 4);
    const uint32_t count = t.nChars;
    // Counted in 64 bits, as two bytes a unit could wrap in 32. Since the text must fit in the
    // record, the count also fits the int32_t it is cast to below.
    if (!r.Holds(t.offString, uint64_t(count) * 2)) return;
    std::vector<char16_t> text(count);
    if (count) std::memcpy(text.data(), r.At(t.offString), size_t(count) * 2);
    std::vector<int32_t> dx;
    // Advances that are missing or do not fit are not an error: the text is drawn with the font's
    // own spacing.
    if (offDx && r.Holds(offDx, uint64_t(count) * 4)) {
        dx.resize(count);
        if (count) std::memcpy(dx.data(), r.At(offDx), size_t(count) * 4);
    }
    // The line is rendered whole before it is clipped: one wider or taller
    // than a picture can be (hostile advances, a hostile font) is skipped.
    Size extent{0, 0};
    if (count && !GetTextExtentPoint32W(fDC, text.data(), int32_t(count), &extent)) return;
    int64_t width = extent.cx;
    if (!dx.empty()) {
        width = 0;
        // Magnitudes are summed so that advances back and forth do not cancel: 100 and -100 count
        // as 200. The wider of this sum and the measured extent is what gets tested.
        for (const int32_t a : dx) width += std::abs(int64_t(a));
        width = std::max<int64_t>(width, extent.cx);
    }
    // Both sides are tested before they are multiplied, and the area is limited as well, since two
    // sides within the span can still make a very large line.
    if (!Small(width) || !Small(extent.cy) || width * extent.cy > kMostTextPixels) return;
    // The no-rectangle flag describes the record's layout, so it is removed before the options
    // reach the drawing call.
    ExtTextOutW(fDC, t.ptlReference.x, t.ptlReference.y, t.fOptions & ~uint32_t(U_ETO_NO_RECT), hasRect ? &rect : nullptr,
                text.data(), int32_t(count), dx.empty() ? nullptr : dx.data());
}

// Plays the four bit-copy records. Plain and stretched copies draw straight from the record's
// pixels; blended and transparent ones need a source context, which DibContext provides for the
// length of the call.
void Player::Blit(uint32_t type, const RecordView& r) {
    if (type == U_EMR_BITBLT || type == U_EMR_STRETCHBLT) {
        U_EMRSTRETCHBLT rec{};
        if (type == U_EMR_BITBLT) {
            U_EMRBITBLT b;
            if (!r.Read(&b)) return;
            // The shorter record is the beginning of the stretching one and lacks the source size.
            // Taking the destination size for it makes a copy at scale 1, so one path serves both.
            std::memcpy(&rec, &b, sizeof b);
            rec.cSrc = b.cDest;
        } else if (!r.Read(&rec)) {
            return;
        }
        if (!Sane(rec.Dest) || !Small(rec.cDest.x) || !Small(rec.cDest.y)) return;
        // Without a source bitmap the operation involves just the brush and the destination, as
        // with kPatCopy or kDstInvert.
        if (rec.cbBmiSrc == 0) {
            PatBlt(fDC, rec.Dest.x, rec.Dest.y, rec.cDest.x, rec.cDest.y, rec.dwRop);
            return;
        }
        DibParts dib;
        if (!DibOf(r, rec.offBmiSrc, rec.cbBmiSrc, rec.offBitsSrc, rec.cbBitsSrc, &dib)) return;
        StretchDIBits(fDC, rec.Dest.x, rec.Dest.y, rec.cDest.x, rec.cDest.y, rec.Src.x, rec.Src.y, rec.cSrc.x,
                      rec.cSrc.y, dib.bits, dib.Info(), kDibRgbColors, rec.dwRop);
        return;
    }
    // The blended and the transparent copies share their layout but for
    // one field.
    U_EMRALPHABLEND rec;
    if (!r.Read(&rec) || !Sane(rec.Dest) || !Small(rec.cDest.x) || !Small(rec.cDest.y)) return;
    DibParts dib;
    if (!DibOf(r, rec.offBmiSrc, rec.cbBmiSrc, rec.offBitsSrc, rec.cbBitsSrc, &dib)) return;
    const DibContext source(fDC, dib);
    if (!source.Get()) return;
    if (type == U_EMR_ALPHABLEND) {
        BlendFunction blend;
        blend.op = rec.Blend.Operation;
        blend.flags = rec.Blend.Flags;
        blend.sourceConstantAlpha = rec.Blend.Global;
        // The record's fourth blend byte, called Op in its structure, is the alpha format;
        // Operation is the first byte.
        blend.alphaFormat = rec.Blend.Op;
        AlphaBlend(fDC, rec.Dest.x, rec.Dest.y, rec.cDest.x, rec.cDest.y, source.Get(), rec.Src.x, rec.Src.y,
                   rec.cSrc.x, rec.cSrc.y, blend);
    } else {
        U_EMRTRANSPARENTBLT t;
        // The same bytes seen through the other layout: where one record has its blend settings,
        // this one has the colour that is not copied.
        std::memcpy(&t, &rec, sizeof t);
        TransparentBlt(fDC, t.Dest.x, t.Dest.y, t.cDest.x, t.cDest.y, source.Get(), t.Src.x, t.Src.y, t.cSrc.x,
                       t.cSrc.y, t.TColor);
    }
}

// Turns one record into its call. Values missing from the record or outside the limits make it a
// no-op that still returns true, so one bad record does not end the picture.
bool Player::Play(uint32_t type, const RecordView& r) {
    // Records of one 32-bit argument after their type and size.
    uint32_t arg = 0;
    const bool hasArg = r.Holds(8, 4);
    if (hasArg) std::memcpy(&arg, r.At(8), 4);
    // Reads x at byte 8 and y at byte 12. On false the point may have been written but must not be
    // used.
    const auto point = [&](Point* p) {
        if (!r.Holds(8, 8)) return false;
        std::memcpy(&p->x, r.At(8), 4);
        std::memcpy(&p->y, r.At(12), 4);
        return Sane(p->x) && Sane(p->y);
    };
    const auto box = [&](U_RECTL* b) {
        if (!r.Holds(8, sizeof *b)) return false;
        std::memcpy(b, r.At(8), sizeof *b);
        return Sane(*b);
    };
    Point p;
    U_RECTL b;
    switch (type) {
        case U_EMR_EOF: return false;
        case U_EMR_SETTEXTCOLOR:
            if (hasArg) SetTextColor(fDC, ColourOfBits(arg));
            break;
        case U_EMR_SETBKCOLOR:
            if (hasArg) SetBkColor(fDC, ColourOfBits(arg));
            break;
        case U_EMR_SETBKMODE:
            if (hasArg) SetBkMode(fDC, int32_t(arg));
            break;
        case U_EMR_SETROP2:
            if (hasArg) SetROP2(fDC, int32_t(arg));
            break;
        case U_EMR_SETTEXTALIGN:
            if (hasArg) SetTextAlign(fDC, arg);
            break;
        case U_EMR_SETPOLYFILLMODE:
            if (hasArg) SetPolyFillMode(fDC, int32_t(arg));
            break;
        case U_EMR_SETSTRETCHBLTMODE:
            if (hasArg) SetStretchBltMode(fDC, int32_t(arg));
            break;
        case U_EMR_SETBRUSHORGEX:
            // The brush origin is in device coordinates, so it moves with the picture and patterns
            // stay aligned to the shapes they fill.
            if (point(&p)) SetBrushOrgEx(fDC, p.x + fOffset.x, p.y + fOffset.y, nullptr);
            break;
        case U_EMR_SETVIEWPORTORGEX:
            if (point(&p)) {
                // Remembered without the offset, because Clip adds both when it moves a region.
                fViewport = p;
                SetViewportOrgEx(fDC, p.x + fOffset.x, p.y + fOffset.y, nullptr);
            }
            break;
        case U_EMR_SETWINDOWORGEX:
            // The window origin is logical and takes no offset; the viewport already carries it.
            if (point(&p)) SetWindowOrgEx(fDC, p.x, p.y, nullptr);
            break;
        case U_EMR_MOVETOEX:
            if (point(&p)) MoveToEx(fDC, p.x, p.y, nullptr);
            break;
        case U_EMR_LINETO:
            if (point(&p)) LineTo(fDC, p.x, p.y);
            break;
        case U_EMR_SETPIXELV: {
            U_EMRSETPIXELV rec;
            if (r.Read(&rec) && Sane(rec.ptlPixel)) SetPixel(fDC, rec.ptlPixel.x, rec.ptlPixel.y, ColourOf(rec.crColor));
            break;
        }
        case U_EMR_EXTFLOODFILL: {
            U_EMREXTFLOODFILL rec;
            if (r.Read(&rec) && Sane(rec.ptlStart)) ExtFloodFill(fDC, rec.ptlStart.x, rec.ptlStart.y, ColourOf(rec.crColor), rec.iMode);
            break;
        }
        case U_EMR_SAVEDC:
            // Counts successful saves alone, so fDepth matches the states that can really be
            // restored.
            if (SaveDC(fDC)) ++fDepth;
            break;
        // The argument is relative: with two states saved, -1 restores the latest and leaves one,
        // while -3 or any positive number is ignored. Otherwise a record could restore the state
        // the constructor saved and undo the offset in mid-play. The depth drops only if the
        // restore succeeds.
        case U_EMR_RESTOREDC:
            // Only states the records saved, never the target's own.
            if (hasArg && int32_t(arg) < 0 && -int64_t(int32_t(arg)) <= fDepth && RestoreDC(fDC, int32_t(arg)))
                fDepth += int32_t(arg);
            break;
        case U_EMR_BEGINPATH: BeginPath(fDC); break;
        case U_EMR_ENDPATH: EndPath(fDC); break;
        case U_EMR_ABORTPATH: AbortPath(fDC); break;
        case U_EMR_CLOSEFIGURE: CloseFigure(fDC); break;
        case U_EMR_STROKEPATH: StrokePath(fDC); break;
        case U_EMR_FILLPATH: FillPath(fDC); break;
        case U_EMR_STROKEANDFILLPATH: StrokeAndFillPath(fDC); break;
        case U_EMR_RECTANGLE:
            if (box(&b)) Rectangle(fDC, b.left, b.top, b.right, b.bottom);
            break;
        case U_EMR_ELLIPSE:
            if (box(&b)) Ellipse(fDC, b.left, b.top, b.right, b.bottom);
            break;
        case U_EMR_ROUNDRECT: {
            U_EMRROUNDRECT rec;
            if (r.Read(&rec) && Sane(rec.rclBox) && Small(rec.szlCorner.cx) && Small(rec.szlCorner.cy))
                RoundRect(fDC, rec.rclBox.left, rec.rclBox.top, rec.rclBox.right, rec.rclBox.bottom, rec.szlCorner.cx,
                          rec.szlCorner.cy);
            break;
        }
        case U_EMR_ARC:
        case U_EMR_PIE:
        case U_EMR_CHORD: {
            U_EMRARC rec;
            if (!r.Read(&rec) || !Sane(rec.rclBox) || !Sane(rec.ptlStart) || !Sane(rec.ptlEnd)) break;
            // The three records share one layout and the three calls one signature, so only the
            // function differs.
            const auto draw = type == U_EMR_ARC ? &Arc : type == U_EMR_PIE ? &Pie : &Chord;
            draw(fDC, rec.rclBox.left, rec.rclBox.top, rec.rclBox.right, rec.rclBox.bottom, rec.ptlStart.x,
                 rec.ptlStart.y, rec.ptlEnd.x, rec.ptlEnd.y);
            break;
        }
        case U_EMR_POLYGON16:
        case U_EMR_POLYLINE16: {
            // The count is at byte 24, after type, size and a 16-byte bounds rectangle, and the
            // points start at byte 28.
            const std::vector<Point> points = Points<U_POINT16>(r, 24, 28);
            if (points.empty()) break;
            if (type == U_EMR_POLYGON16)
                Polygon(fDC, points);
            else
                Polyline(fDC, points);
            break;
        }
        case U_EMR_POLYGON:
        case U_EMR_POLYLINE: {
            const std::vector<Point> points = Points<U_POINTL>(r, 24, 28);
            if (points.empty()) break;
            if (type == U_EMR_POLYGON)
                Polygon(fDC, points);
            else
                Polyline(fDC, points);
            break;
        }
        case U_EMR_FILLRGN:
        case U_EMR_FRAMERGN: {
            // A fill record has no stroke size, so its region data starts earlier. Its fields are
            // copied into the frame record's structure, letting the rest of the case handle both.
            U_EMRFRAMERGN rec{};
            const uint32_t dataAt = type == U_EMR_FILLRGN ? uint32_t(offsetof(U_EMRFILLRGN, RgnData))
                                                          : uint32_t(offsetof(U_EMRFRAMERGN, RgnData));
            if (type == U_EMR_FILLRGN) {
                U_EMRFILLRGN f;
                if (!r.Read(&f)) break;
                rec.cbRgnData = f.cbRgnData;
                rec.ihBrush = f.ihBrush;
            } else if (!r.Read(&rec)) {
                break;
            }
            const HRGN region = Region(r, dataAt, rec.cbRgnData);
            if (!region) break;
            // Resolves the index as Select does, stock flag included, but without changing the
            // context's current brush. An empty or unknown index gives 0 and nothing is drawn.
            const HGDIOBJ brush = (rec.ihBrush & U_STOCK_OBJECT) ? GetStockObject(int32_t(rec.ihBrush & 0xFF))
                                  : rec.ihBrush < fTable.size()  ? fTable[rec.ihBrush]
                                                                 : 0;
            if (brush && type == U_EMR_FILLRGN) FillRgn(fDC, region, HBRUSH(brush));
            if (brush && type == U_EMR_FRAMERGN) FrameRgn(fDC, region, HBRUSH(brush), rec.szlStroke.cx, rec.szlStroke.cy);
            DeleteObject(region);
            break;
        }
        case U_EMR_INVERTRGN:
        case U_EMR_PAINTRGN: {
            U_EMRINVERTRGN rec;
            if (!r.Read(&rec)) break;
            const HRGN region = Region(r, uint32_t(offsetof(U_EMRINVERTRGN, RgnData)), rec.cbRgnData);
            if (!region) break;
            if (type == U_EMR_INVERTRGN)
                InvertRgn(fDC, region);
            else
                PaintRgn(fDC, region);
            DeleteObject(region);
            break;
        }
        case U_EMR_EXTSELECTCLIPRGN: Clip(r); break;
        case U_EMR_INTERSECTCLIPRECT:
            if (box(&b)) IntersectClipRect(fDC, b.left, b.top, b.right, b.bottom);
            break;
        case U_EMR_EXCLUDECLIPRECT:
            if (box(&b)) ExcludeClipRect(fDC, b.left, b.top, b.right, b.bottom);
            break;
        case U_EMR_BITBLT:
        case U_EMR_STRETCHBLT:
        case U_EMR_ALPHABLEND:
        case U_EMR_TRANSPARENTBLT: Blit(type, r); break;
        case U_EMR_EXTTEXTOUTW: Text(r); break;
        case U_EMR_CREATEPEN: {
            U_EMRCREATEPEN rec;
            // The pen's width is taken from x alone. It is bounded because a very wide pen would
            // be as costly to rasterise as an oversized shape.
            if (r.Read(&rec) && Small(rec.lopn.lopnWidth.x))
                Keep(rec.ihPen, CreatePen(rec.lopn.lopnStyle, rec.lopn.lopnWidth.x, ColourOf(rec.lopn.lopnColor)));
            break;
        }
        case U_EMR_EXTCREATEPEN: {
            U_EMREXTCREATEPEN rec;
            if (!r.Read(&rec) || !Small(rec.elp.elpWidth)) break;
            LogBrush brush;
            brush.style = rec.elp.elpBrushStyle;
            brush.color = ColourOf(rec.elp.elpColor);
            brush.hatch = rec.elp.elpHatch;
            Keep(rec.ihPen, ExtCreatePen(rec.elp.elpPenStyle, int32_t(rec.elp.elpWidth), brush));
            break;
        }
        case U_EMR_CREATEBRUSHINDIRECT: {
            U_EMRCREATEBRUSHINDIRECT rec;
            if (!r.Read(&rec)) break;
            const COLORREF c = ColourOf(rec.lb.lbColor);
            // Hatched and null brushes are told apart; any other style becomes a solid brush of
            // the record's colour.
            Keep(rec.ihBrush, rec.lb.lbStyle == kBrushHatched ? CreateHatchBrush(rec.lb.lbHatch, c)
                              : rec.lb.lbStyle == kBrushNull  ? HBRUSH(GetStockObject(kNullBrush))
                                                              : CreateSolidBrush(c));
            break;
        }
        // Both records have the same layout. The DIB is copied into a plain bitmap, and the
        // pattern brush is made from that.
        case U_EMR_CREATEMONOBRUSH:
        case U_EMR_CREATEDIBPATTERNBRUSHPT: {
            U_EMRCREATEMONOBRUSH rec;
            if (!r.Read(&rec)) break;
            DibParts dib;
            if (!DibOf(r, rec.offBmi, rec.cbBmi, rec.offBits, rec.cbBits, &dib)) break;
            const DibContext pattern(fDC, dib);
            if (!pattern.Get()) break;
            const BitmapInfoHeader& h = dib.Info()->header;
            const int32_t w = h.width, hgt = h.height < 0 ? -h.height : h.height;
            // A one-bit pattern stays monochrome, so that GDI paints it in the text and background
            // colours current at the time of use. Deeper ones become 32-bit.
            const HBITMAP bitmap = CreateBitmap(w, hgt, 1, h.bitCount == 1 ? 1 : 32, nullptr);
            if (!bitmap) break;
            const HDC to = CreateCompatibleDC(fDC);
            if (to) {
                const HGDIOBJ old = SelectObject(to, bitmap);
                BitBlt(to, 0, 0, w, hgt, pattern.Get(), 0, 0, kSrcCopy);
                // Deselected before the brush is made, so the bitmap is no longer tied to a
                // context when it is read and then deleted.
                SelectObject(to, old);
                DeleteDC(to);
                Keep(rec.ihBrush, CreatePatternBrush(bitmap));
            }
            DeleteObject(bitmap);
            break;
        }
        case U_EMR_EXTCREATEFONTINDIRECTW: {
            U_EMREXTCREATEFONTINDIRECTW rec;
            // Font records come in several lengths. The 12 bytes before the logical font and the
            // font itself are required; whatever else the structure has stays zero when the record
            // is shorter.
            if (!r.Holds(0, 12 + sizeof(U_LOGFONT))) break;
            std::memset(&rec, 0, sizeof rec);
            std::memcpy(&rec, r.At(0), std::min<size_t>(r.Size(), sizeof rec));
            LogFont font;
            // LogFont is asserted to be 92 bytes with its name at byte 28, which lets the record's
            // font be copied over it whole.
            std::memcpy(static_cast<void*>(&font), &rec.elfw.elfLogFont, sizeof font);
            // Glyphs are rendered whole: a hostile size would take gigabytes.
            if (std::abs(int64_t(font.height)) > kMostFontPixels || std::abs(int64_t(font.width)) > kMostFontPixels)
                break;
            Keep(rec.ihFont, CreateFontIndirectW(font));
            break;
        }
        case U_EMR_SELECTOBJECT:
            if (hasArg) Select(arg);
            break;
        case U_EMR_DELETEOBJECT:
            if (hasArg) Forget(arg);
            break;
        default: break;  // a record of no call here: skipped by its size
    }
    return true;
}

// The records of the bytes, played in order until the end record or the
// first record whose size does not fit.
void PlayRecords(HDC dc, std::span<const uint8_t> bytes, uint32_t recordsAt, Point offset, const Rect& frame) {
    // Lives for this call, so the target's state is put back and the metafile's objects are
    // deleted however the loop ends.
    Player player(dc, offset, frame);
    for (size_t at = recordsAt; at + kRecordMinimum <= bytes.size();) {
        uint32_t type = 0, size = 0;
        std::memcpy(&type, bytes.data() + at, 4);
        std::memcpy(&size, bytes.data() + at + 4, 4);
        // The size is the only way to the next record, so a bad one ends the play; what was drawn
        // before it remains. The minimum also guarantees progress: a size of 0 would repeat the
        // same record forever.
        if (size < kRecordMinimum || size % 4 != 0 || size > bytes.size() - at) break;
        if (!player.Play(type, RecordView(bytes.data() + at, size))) break;
        at += size;
    }
}

// A 32-bit top-down scratch bitmap of one colour in a memory context.
class Scratch {
public:
    // Width and height must be positive, which PlayEnhMetaFile checks. If a step fails, Get()
    // answers 0 and the pixels are not set.
    Scratch(HDC like, int32_t width, int32_t height, uint32_t fill) {
        BitmapInfo info{};
        info.header.width = width;
        // Negative for a top-down bitmap: the first pixel is the top left one. Rows of 32-bit
        // pixels need no padding, so pixel (x, y) is at y * width + x.
        info.header.height = -height;
        info.header.bitCount = 32;
        void* bits = nullptr;
        fBitmap = CreateDIBSection(like, &info, kDibRgbColors, &bits);
        fDC = fBitmap ? CreateCompatibleDC(like) : 0;
        if (!fDC) return;
        fOld = SelectObject(fDC, fBitmap);
        fPixels = static_cast<uint32_t*>(bits);
        std::fill_n(fPixels, size_t(width) * size_t(height), fill);
    }
    ~Scratch() {
        if (fDC) {
            SelectObject(fDC, fOld);
            DeleteDC(fDC);
        }
        if (fBitmap) DeleteObject(fBitmap);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    HDC Get() const { return fDC; }
    // Belongs to the bitmap and is valid as long as this object lives.
    uint32_t* Pixels() const { return fPixels; }

private:
    HBITMAP fBitmap = 0;
    HDC fDC = 0;
    HGDIOBJ fOld = 0;
    uint32_t* fPixels = nullptr;
};

}  // namespace

// Answers the picture's rectangle in pixels, right and bottom exclusive. It is false when the
// metafile is too short or gives neither a usable frame nor usable bounds.
bool GetEnhMetaFileFrame(HENHMETAFILE metafile, Rect* pixels) {
    U_EMRHEADER header;
    std::memset(&header, 0, sizeof header);
    // With no buffer the call answers the size needed; the second call must then deliver exactly
    // that many bytes.
    const uint32_t size = GetEnhMetaFileBits(metafile, 0, nullptr);
    if (size < kEmfHeaderMinimum) return false;
    std::vector<uint8_t> bytes(size);
    if (GetEnhMetaFileBits(metafile, size, bytes.data()) != size) return false;
    // A header shorter than the structure leaves the remaining fields at zero.
    std::memcpy(&header, bytes.data(), std::min<size_t>(size, sizeof header));
    // The frame, in hundredths of a millimetre, in the reference device's
    // pixels; the bounds drawn when it gives none.
    const U_RECTL& f = header.rclFrame;
    // Both millimetre sizes are divisors below. As an example, a right edge of 21000 (210 mm) on a
    // device 1920 pixels and 508 mm wide gives 21000 * 1920 / 50800 = 793.7, rounded to 794.
    if (f.right > f.left && f.bottom > f.top && header.szlMillimeters.cx > 0 && header.szlMillimeters.cy > 0) {
        // Rounded: a frame written from whole pixels comes back to them.
        const auto px = [](int64_t v, int64_t device, int64_t mm) {
            return int32_t(std::llround(double(v) * double(device) / (double(mm) * 100.0)));
        };
        *pixels = Rect{px(f.left, header.szlDevice.cx, header.szlMillimeters.cx),
                       px(f.top, header.szlDevice.cy, header.szlMillimeters.cy),
                       px(f.right, header.szlDevice.cx, header.szlMillimeters.cx),
                       px(f.bottom, header.szlDevice.cy, header.szlMillimeters.cy)};
        // A very thin frame can round to no pixels at all; the bounds are then used instead.
        if (pixels->right > pixels->left && pixels->bottom > pixels->top) return true;
    }
    const U_RECTL& b = header.rclBounds;
    // The bounds include their last pixel, unlike Rect: 0 to 99 is 100 pixels wide, and equal
    // edges still mean one pixel. Hence the 1 added below.
    if (b.right < b.left || b.bottom < b.top) return false;
    *pixels = Rect{b.left, b.top, b.right + 1, b.bottom + 1};
    return true;
}

// Returns false when the metafile or its frame is unusable or scratch memory cannot be had.
// Records that were skipped, or a play that stopped early, do not make it false.
bool PlayEnhMetaFile(HDC dc, HENHMETAFILE metafile, const Rect* destination) {
    if (!dc || !destination) return false;
    const uint32_t size = GetEnhMetaFileBits(metafile, 0, nullptr);
    if (size < kEmfHeaderMinimum) return false;
    std::vector<uint8_t> bytes(size);
    if (GetEnhMetaFileBits(metafile, size, bytes.data()) != size) return false;
    // The header is itself a record with its size at byte 4, and the records to play begin right
    // after it.
    uint32_t headerSize = 0;
    std::memcpy(&headerSize, bytes.data() + 4, 4);
    if (headerSize < kEmfHeaderMinimum || headerSize > size) return false;
    Rect frame;
    if (!GetEnhMetaFileFrame(metafile, &frame)) return false;
    const int32_t fw = frame.right - frame.left, fh = frame.bottom - frame.top;
    // The frame comes from the metafile: no scratch beyond a picture's limits.
    if (fw <= 0 || fh <= 0 || fw > kMostFrameSide || fh > kMostFrameSide || int64_t(fw) * fh > kMostFramePixels)
        return false;
    const int32_t dw = destination->right - destination->left, dh = destination->bottom - destination->top;
    // An empty destination counts as success with nothing to draw. Negative sizes go on to the
    // stretching path, where they mirror the picture.
    if (dw == 0 || dh == 0) return true;
    if (dw == fw && dh == fh) {
        // The offset carries the frame's corner to the destination's: a frame starting at 10 and a
        // destination at 50 give 40.
        PlayRecords(dc, bytes, headerSize, Point{destination->left - frame.left, destination->top - frame.top}, frame);
        return true;
    }
    // Guards the stretch mode set further down; every return after this point restores it.
    const int32_t saved = SaveDC(dc);
    // Another size: what the records draw, found by playing them over white
    // and over black, is stretched over the target.
    const Scratch overWhite(dc, fw, fh, 0x00FFFFFF), overBlack(dc, fw, fh, 0);
    // Receives white where the target is to be kept and black where the picture goes.
    const Scratch mask(dc, fw, fh, 0);
    if (!overWhite.Get() || !overBlack.Get() || !mask.Get()) {
        RestoreDC(dc, saved);
        return false;
    }
    // Both plays must be identical, with the frame's corner at (0, 0), so that a difference
    // between the two bitmaps comes from the background alone.
    PlayRecords(overWhite.Get(), bytes, headerSize, Point{-frame.left, -frame.top}, frame);
    PlayRecords(overBlack.Get(), bytes, headerSize, Point{-frame.left, -frame.top}, frame);
    const size_t n = size_t(fw) * size_t(fh);
    for (size_t i = 0; i < n; ++i) {
        // A pixel nothing drew on still has both backgrounds. One painted white is white over
        // black too, and one painted black is black over white, so either counts as drawn. The
        // mask drops the top byte, which carries no colour.
        const bool untouched = (overWhite.Pixels()[i] & kWhiteColour) == kWhiteColour && (overBlack.Pixels()[i] & kWhiteColour) == 0;
        mask.Pixels()[i] = untouched ? kWhiteColour : 0;
        // overBlack is reused as the picture to paste: black where nothing was drawn, elsewhere
        // the colour found over white.
        if (untouched) overBlack.Pixels()[i] = 0;
        else overBlack.Pixels()[i] = overWhite.Pixels()[i];
    }
    // This mode drops or repeats pixels without mixing them, so the mask stays pure black and
    // white and scales in step with the picture.
    SetStretchBltMode(dc, kStretchColorOnColor);
    // The order matters. And-ing with the mask keeps the target under white and blackens it where
    // the picture goes; or-ing then adds the picture's colours there and leaves the rest alone, as
    // its other pixels are 0. Without the first step the new colours would mix with the old.
    StretchBlt(dc, destination->left, destination->top, dw, dh, mask.Get(), 0, 0, fw, fh, kSrcAnd);
    StretchBlt(dc, destination->left, destination->top, dw, dh, overBlack.Get(), 0, 0, fw, fh, kSrcPaint);
    RestoreDC(dc, saved);
    return true;
}

}  // namespace gdi
