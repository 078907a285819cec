// What a painter draws with bitmaps rather than pens and brushes: colour
// icons in their four appearances, the grow box, pixel copies between
// painters (raster operations, stretching, a constant-alpha blend), copies
// with white left out, blended boxes, bitmap copies and colour blends.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/gdi/Gdi.h"
#include "platform/toolbox/QuickDrawText.h"
#include "toolbox/system/memory/VMemoryMgr.h"
#include "ui/graphics/PainterModule.h"
#include "ui/graphics/VIcon.h"
#include "ui/graphics/VLookHandler.h"
#include "ui/graphics/VPainter.h"
#include "ui/graphics/VPainterKinds.h"
#include "ui/graphics/VRegion.h"
#include "ui/graphics/VShape.h"

namespace {

// Look colours the icons and grow box are drawn in.
constexpr int16_t kIconBackLook = 0;
// These indices are looked up through GetLookColor when an icon is drawn, so an icon takes the
// colours of the painter's current look.
constexpr int16_t kIconTextLook = 10;
constexpr int16_t kIconDisabledLook = 21;
constexpr int16_t kGrowBoxLook = 18;
constexpr int32_t kGrowBoxSize = 16;

constexpr gdi::COLORREF kWhiteColour = 0x00FFFFFF;

// System version codes on which icons keep their bitmaps after drawing.
bool KeepsIconBitmaps(int32_t version) { return version == 2 || version == 4 || version == 6 || version == 7; }

// Copies the two rectangles plainly when they have one size, else stretched
// colour on colour (the stretching mode put back afterwards).
void CopyRect(gdi::HDC dest, const gdi::Rect& to, gdi::HDC src, const gdi::Rect& from, uint32_t rop) {
    // Widths and heights are differences of edges and are passed on with their sign. The plain
    // copy needs both to agree, since BitBlt cannot resize.
    const int32_t tw = to.right - to.left, th = to.bottom - to.top;
    const int32_t fw = from.right - from.left, fh = from.bottom - from.top;
    if (tw == fw && th == fh) {
        gdi::BitBlt(dest, to.left, to.top, tw, th, src, from.left, from.top, rop);
        return;
    }
    // In this mode GDI drops surplus rows and columns when shrinking instead of combining them, so
    // colours are not mixed. The call returns the previous mode, which the last line of the
    // function puts back.
    const int32_t mode = gdi::SetStretchBltMode(dest, gdi::kStretchColorOnColor);
    gdi::StretchBlt(dest, to.left, to.top, tw, th, src, from.left, from.top, fw, fh, rop);
    gdi::SetStretchBltMode(dest, mode);
}

}  // namespace

// Turns a copy mode into the raster operation that GDI expects. CopyToPainter handles kCopyBlended
// before it gets here, because a blend has no raster operation.
uint32_t PainterCopyOperation(int32_t mode) {
    switch (mode) {
        case kCopySource: return gdi::kSrcCopy;
        case kCopyOr: return gdi::kSrcPaint;
        case kCopyXor: return gdi::kSrcInvert;
        case kCopyErase: return gdi::kSrcErase;
        case kCopyNotSource: return gdi::kNotSrcCopy;
        case kCopyMergePaint: return gdi::kMergePaint;
        case kCopyNotErase: return gdi::kNotSrcErase;
        case kCopyAnd: return gdi::kSrcAnd;
        // A value outside the table is taken to be a raster operation code already, so callers may
        // pass one directly.
        default: return uint32_t(mode);
    }
}

// Copies pixels from this painter's context into the window port of a frame, clipped to the part
// of the frame that is visible. The copy leaves quietly when there is no frame, no context, no
// visible area or no port.
void VPainter::CopyToFrame(const VRect& srcRect, VFrameGeometry* frame, const VRect& destRect, int32_t mode) {
    if (!frame || !fDC) return;
    VRegion visible;
    frame->GetVisibleRegion(visible);
    if (visible.IsEmpty()) return;
    mac::GrafPort* port = frame->GetPort();
    if (!port) return;
    // The destination in window coordinates, the source moved by this
    // painter's origin; neither zoomed nor scaled.
    int32_t wx = 0, wy = 0;
    // Scrolling shifts the content against the window. With a window origin of 100, a scroll
    // position of 30 and a destination x of 10, wx becomes 70 and the copy lands at 80.
    frame->GetWindowOrigin(&wx, &wy);
    if (frame->IsScrolledView()) {
        int32_t sx = 0, sy = 0;
        frame->GetScrollPosition(&sx, &sy);
        wx -= sx;
        wy -= sy;
    }
    const gdi::Rect into{destRect.GetX() + wx, destRect.GetY() + wy, destRect.GetX() + wx + destRect.GetWidth(),
                         destRect.GetY() + wy + destRect.GetHeight()};
    const gdi::Rect from{srcRect.GetX() + fOrgX, srcRect.GetY() + fOrgY, srcRect.GetX() + fOrgX + srcRect.GetWidth(),
                         srcRect.GetY() + fOrgY + srcRect.GetHeight()};
    // GetPortDeviceContext takes no port, so the frame's port must be current before the call and
    // until the release. Only then may the caller's port come back.
    mac::GrafPort* const saved = mac::GetPort();
    mac::SetPort(port);
    const gdi::HDC to = gdi::GetPortDeviceContext();
    if (to) {
        // GetClipRgn fills an existing region and returns 1 only if the context had a clip, so an
        // empty region is made first. The result decides whether the end of the copy restores that
        // clip or removes clipping altogether.
        const gdi::HRGN savedClip = gdi::CreateRectRgn(0, 0, 0, 0);
        const bool hadClip = savedClip && gdi::GetClipRgn(to, savedClip) == 1;
        gdi::SelectClipRgn(to, visible.GetRegion());
        const bool tabled = (mode >= kCopySource && mode <= kCopyMergePaint) || mode == kCopyNotErase;
        // GDI uses the destination's two colours when it expands a monochrome source: 1 bits take
        // the background colour and 0 bits the text colour. They are therefore set on the target,
        // although the values come from this painter.
        const gdi::COLORREF oldBack = gdi::SetBkColor(to, fCopyBackColor);
        const gdi::COLORREF oldText = gdi::SetTextColor(to, fCopyForeColor);
        // GDI may hold drawing calls in a batch. Flushing before and after the copy completes
        // pending drawing into the source first, and then the copy itself before the port is
        // released.
        gdi::GdiFlush();
        CopyRect(to, into, fDC, from, tabled ? PainterCopyOperation(mode) : uint32_t(mode));
        gdi::GdiFlush();
        gdi::SetBkColor(to, oldBack);
        gdi::SetTextColor(to, oldText);
        // SelectClipRgn keeps its own copy of the region, so savedClip can be deleted straight
        // afterwards. A null region means no clipping.
        gdi::SelectClipRgn(to, hadClip ? savedClip : gdi::HRGN(0));
        if (savedClip) gdi::DeleteObject(savedClip);
    }
    gdi::ReleasePortDeviceContext();
    mac::SetPort(saved);
}

// Mixes two colours channel by channel: c1 weighs alpha and c2 weighs 255 - alpha, and the sum is
// truncated. With channels 200 and 100 and alpha 128, 100.4 + 49.8 gives 150. With keepOverWhite
// set, a white c2 yields c1 unmixed.
gdi::COLORREF BlendColors(gdi::COLORREF c1, gdi::COLORREF c2, uint8_t alpha, bool keepOverWhite) {
    if (keepOverWhite && (c2 & 0xFFFFFFu) == 0xFFFFFFu) return c1;
    constexpr float k = 1.0f / 255.0f;
    gdi::COLORREF out = 0;
    // Only the three colour bytes are visited, so a mixed result has a zero top byte. The early
    // return above hands back c1 with its top byte as it was.
    for (int shift = 0; shift < 24; shift += 8) {
        const float a = float((c1 >> shift) & 0xFF), b = float((c2 >> shift) & 0xFF);
        const auto v = uint32_t(a * float(alpha) * k + b * float(255 - alpha) * k);
        out |= (v & 0xFF) << shift;
    }
    return out;
}

// Draws the icon at its own position and returns false if there is no context or its bitmaps
// cannot be had. Bitmaps are made on demand from the icon's data and may be freed again after
// drawing, so a later call can have to rebuild them.
bool VPainter::DrawIcon(VIcon& icon, int32_t mode) {
    if (!fDC) return false;
    // All three bitmaps are required whatever the mode, although each mode selects only some of
    // them.
    const auto complete = [&] { return icon.GetImageBitmap() && icon.GetMaskBitmap() && icon.GetColorBitmap(); };
    if (!complete() && icon.GetIconData()) {
        VMemoryMgr* m = DefaultMemoryMgr();
        // The pointer is used only between LockBlock and UnlockBlock, so MakeBitmaps has to finish
        // with it before the block is unlocked.
        const void* data = m->LockBlock(icon.GetIconData());
        icon.MakeBitmaps(*this, data);
        m->UnlockBlock(icon.GetIconData());
    }
    // Success is judged by the bitmaps themselves, which also covers an icon that has neither
    // bitmaps nor data.
    if (!complete()) return false;
    // The memory context is created on first use and kept in the painter for later icons. Only the
    // bitmap selected into it changes from call to call.
    if (!fIconDC) {
        fIconDC = gdi::CreateCompatibleDC(fDC);
        if (!fIconDC) return false;
        // On a palette device both contexts must use the same palette, or the same index could
        // mean different colours in each. The palette replaced here is remembered in
        // fIconDCPalette, and unrealizing first makes RealizePalette map the entries afresh.
        if (PaletteCount() > 0) {
            const auto palette = gdi::HPALETTE(gdi::GetCurrentObject(fDC, gdi::ObjectType::kPalette));
            fIconDCPalette = gdi::SelectPalette(fIconDC, palette, false);
            gdi::UnrealizeObject(palette);
            gdi::RealizePalette(fIconDC);
        }
    }
    // A monochrome source is mapped through these two colours; without a
    // look that has them, white and black.
    const auto lookOr = [&](int16_t index, gdi::COLORREF otherwise) {
        const gdi::COLORREF c = GetLookColor(index);
        return c == kNoLookColor ? otherwise : c;
    };
    const gdi::COLORREF oldBack = gdi::SetBkColor(fDC, lookOr(kIconBackLook, kWhiteColour));
    const gdi::COLORREF oldText = gdi::SetTextColor(fDC, lookOr(kIconTextLook, 0));
    const int32_t w = icon.GetWidth(), h = icon.GetHeight();
    // The offset is added in the icon's own coordinates, so the embossed shift grows with the
    // zoom. Scaled sizes are truncated: a width of 32 at a factor of 1.3 becomes 41.
    const auto copy = [&](int32_t offset, uint32_t rop) {
        const int32_t x = icon.GetX() + offset, y = icon.GetY() + offset;
        if (!Scaled()) {
            gdi::BitBlt(fDC, x + fOrgX, y + fOrgY, w, h, fIconDC, 0, 0, rop);
            return;
        }
        gdi::StretchBlt(fDC, CornerX(x), CornerY(y), int32_t(std::trunc(w * Kx())), int32_t(std::trunc(h * Ky())),
                        fIconDC, 0, 0, w, h, rop);
    };
    gdi::HGDIOBJ replaced = 0;
    // Merge paint ORs the destination with the inverted source, so black mask pixels turn the
    // destination white and white ones leave it alone. ANDing the colour bitmap then puts its
    // colours into the whitened shape. Over 0x808080, a black mask pixel gives 0xFFFFFF, and
    // ANDing 0x0000FF gives 0x0000FF. Outside the shape the colour bitmap must be white to leave
    // the destination unchanged.
    if (mode <= kIconNormal) {
        replaced = gdi::SelectObject(fIconDC, icon.GetMaskBitmap());
        copy(0, gdi::kMergePaint);
        gdi::SelectObject(fIconDC, icon.GetColorBitmap());
        copy(0, gdi::kSrcAnd);
    } else {
        // These appearances are built from the image bitmap alone. Embossing first whitens the
        // shape one unit right and down, which remains as a highlight; the shape itself is then
        // whitened and, when disabled or embossed, ANDed with the disabled colour. Any other mode
        // here stops at the white shape.
        replaced = gdi::SelectObject(fIconDC, icon.GetImageBitmap());
        if (mode == kIconEmbossed) copy(1, gdi::kMergePaint);
        copy(0, gdi::kMergePaint);
        if (mode == kIconDisabled || mode == kIconEmbossed) {
            gdi::SetTextColor(fDC, GetLookColor(kIconDisabledLook));
            copy(0, gdi::kSrcAnd);
        }
    }
    // The object that was in the context before the first selection goes back in. This must
    // precede FreeBitmaps, because GDI does not delete a bitmap that is still selected into a
    // context.
    gdi::SelectObject(fIconDC, replaced);
    gdi::SetBkColor(fDC, oldBack);
    gdi::SetTextColor(fDC, oldText);
    // Few icons hold the layer's bitmaps at a time where the system is short of them.
    if (!KeepsIconBitmaps(PainterSystemVersion())) icon.FreeBitmaps();
    return true;
}

// Paints the square background first and the icon over it, so without a grow box icon the plain
// square remains. The fill colour chosen here stays set in the painter afterwards.
void VPainter::DrawGrowIcon(int32_t x, int32_t y) {
    SetFillLookColor(kGrowBoxLook);
    PaintRect(x, y, kGrowBoxSize, kGrowBoxSize);
    if (VIcon* icon = GrowBoxIcon()) {
        icon->SetPosition(x, y);
        DrawIcon(*icon, kIconNormal);
    }
}

// Copies between two painters' contexts and does nothing if either is missing. The copy colours
// and the blend alpha are this painter's, the source's, and not those of dest.
void VPainter::CopyToPainter(const VRect& srcRect, VPainter& dest, const VRect& destRect, int32_t mode) {
    const gdi::HDC to = dest.GetDC();
    if (!fDC || !to) return;
    // Device rectangles moved by each painter's origin, neither zoomed nor scaled.
    const gdi::Rect from{srcRect.GetX() + fOrgX, srcRect.GetY() + fOrgY, srcRect.GetX() + fOrgX + srcRect.GetWidth(),
                         srcRect.GetY() + fOrgY + srcRect.GetHeight()};
    const gdi::Rect into{destRect.GetX() + dest.fOrgX, destRect.GetY() + dest.fOrgY,
                         destRect.GetX() + dest.fOrgX + destRect.GetWidth(),
                         destRect.GetY() + dest.fOrgY + destRect.GetHeight()};
    const gdi::COLORREF oldBack = gdi::SetBkColor(to, fCopyBackColor);
    const gdi::COLORREF oldText = gdi::SetTextColor(to, fCopyForeColor);
    gdi::GdiFlush();
    if (mode == kCopyBlended) {
        // No blending function: nothing is drawn.
        if (AlphaBlendFunction()) {
            // The alpha applies evenly to the whole source: 0 leaves the destination as it is and
            // 255 replaces it. The two rectangles may differ in size, since both are passed in
            // full.
            gdi::BlendFunction blend;
            blend.sourceConstantAlpha = fBlendAlpha;
            AlphaBlendCopy(to, into.left, into.top, into.right - into.left, into.bottom - into.top, fDC, from.left,
                           from.top, from.right - from.left, from.bottom - from.top, blend);
        }
    } else {
        CopyRect(to, into, fDC, from, PainterCopyOperation(mode));
    }
    gdi::GdiFlush();
    gdi::SetBkColor(to, oldBack);
    gdi::SetTextColor(to, oldText);
}

// Copies a rectangle at its own size and leaves out pure white source pixels. It uses the system's
// transparent copy where there is one, and otherwise composes the result with a mask and three
// raster operations. The result is true on every path, so it does not tell whether pixels were
// drawn.
bool VPainter::TransparentCopy(gdi::HDC dest, int32_t dx, int32_t dy, int32_t width, int32_t height, gdi::HDC src,
                               int32_t sx, int32_t sy) {
    if (gdi::TransparentBltProc f = TransparentBltFunction()) {
        f(dest, dx, dy, width, height, src, sx, sy, width, height, kWhiteColour);
        return true;
    }
    // An empty area counts as done, and no zero-sized bitmaps are requested.
    if (width <= 0 || height <= 0) return true;
    // The composition happens on a scratch copy of the destination area where
    // that area can be read back; on the destination itself otherwise.
    gdi::HDC target = dest;
    int32_t tx = dx, ty = dy;
    gdi::HDC scratch = 0;
    gdi::HBITMAP scratchBitmap = 0;
    gdi::HGDIOBJ scratchReplaced = 0;
    // Composing off screen keeps the inverted in-between pixels from showing on the destination,
    // which then receives just one finished copy.
    if (!IsBuffering() && !IsPrinterPainter() && !IsPictureRecorder()) {
        scratch = gdi::CreateCompatibleDC(dest);
        scratchBitmap = scratch ? gdi::CreateCompatibleBitmap(dest, width, height) : 0;
        if (scratchBitmap) {
            scratchReplaced = gdi::SelectObject(scratch, scratchBitmap);
            // The scratch bitmap must start with the destination's pixels, as those under white
            // source pixels have to come out unchanged.
            gdi::BitBlt(scratch, 0, 0, width, height, dest, dx, dy, gdi::kSrcCopy);
            target = scratch;
            tx = ty = 0;
        } else if (scratch) {
            // If the bitmap cannot be made, target still names the destination and the composition
            // goes there directly.
            gdi::DeleteDC(scratch);
            scratch = 0;
        }
    }
    // The mask: white source pixels 1, all others 0.
    const gdi::HDC maskDC = gdi::CreateCompatibleDC(dest);
    const gdi::HBITMAP mask = maskDC ? gdi::CreateBitmap(width, height, 1, 1, nullptr) : 0;
    gdi::HGDIOBJ maskReplaced = 0;
    // Every drawing step depends on the mask, so if it cannot be made the destination stays
    // untouched.
    if (mask) {
        maskReplaced = gdi::SelectObject(maskDC, mask);
        // When GDI copies colour to monochrome, pixels equal to the source context's background
        // colour become 1 and the rest 0. Setting that colour to white is what makes the mask
        // select white.
        const gdi::COLORREF srcBack = gdi::SetBkColor(src, kWhiteColour);
        gdi::BitBlt(maskDC, 0, 0, width, height, src, sx, sy, gdi::kSrcCopy);
        gdi::SetBkColor(src, srcBack);
        const gdi::COLORREF back = gdi::SetBkColor(target, 0);
        const gdi::COLORREF text = gdi::SetTextColor(target, kWhiteColour);
        // For a colour source the three steps are XOR, AND with the mask, XOR. Take a destination
        // of 0x204060. Under source 0x0000FF the mask clears the pixel and the last XOR leaves
        // 0x0000FF. Under white the mask keeps 0xDFBF9F, and the last XOR brings back 0x204060.
        gdi::BitBlt(target, tx, ty, width, height, src, sx, sy, gdi::kSrcInvert);
        // The mask is monochrome, so the target's colours decide how it expands: 1 bits must
        // become white to keep a pixel and 0 bits black to clear it.
        gdi::SetBkColor(target, kWhiteColour);
        gdi::SetTextColor(target, 0);
        gdi::BitBlt(target, tx, ty, width, height, maskDC, 0, 0, gdi::kSrcAnd);
        gdi::SetBkColor(target, 0);
        gdi::SetTextColor(target, kWhiteColour);
        gdi::BitBlt(target, tx, ty, width, height, src, sx, sy, gdi::kSrcInvert);
        // This matters when the target is the destination itself, whose colours belong to the
        // caller.
        gdi::SetBkColor(target, back);
        gdi::SetTextColor(target, text);
        if (scratch) gdi::BitBlt(dest, dx, dy, width, height, scratch, 0, 0, gdi::kSrcCopy);
        gdi::SelectObject(maskDC, maskReplaced);
        gdi::DeleteObject(mask);
    }
    if (maskDC) gdi::DeleteDC(maskDC);
    // The scratch bitmap is taken out of its context before it is deleted, and the context goes
    // last.
    if (scratch) {
        gdi::SelectObject(scratch, scratchReplaced);
        gdi::DeleteObject(scratchBitmap);
        gdi::DeleteDC(scratch);
    }
    return true;
}

// Paints the box opaque on an offscreen painter and then blends it onto this one. An alpha of 64
// lets about a quarter of the colour through. CopyToPainter does not scale, so neither position
// nor size follows the zoom.
void VPainter::PaintRectBlended(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t alpha,
                                int16_t lookColor) {
    if (width <= 0 || height <= 0) return;
    VOffscreenPainter box(width, height, 0);
    if (!box.GetDC()) return;
    // The look comes first, so that the colour index is resolved in this painter's look. The alpha
    // is set on the box because CopyToPainter reads it from the source.
    box.SetLook(GetLook());
    box.SetFillLookColor(lookColor);
    box.SetBlendAlpha(alpha);
    box.PaintRect(0, 0, width, height);
    box.CopyToPainter(VRect(0, 0, width, height), *this, VRect(x, y, width, height), kCopyBlended);
}

void VPainter::PaintRectBlended(const VRect& r, uint8_t alpha, int16_t lookColor) {
    PaintRectBlended(r.GetX(), r.GetY(), r.GetWidth(), r.GetHeight(), alpha, lookColor);
}

// Returns a new bitmap that the caller must delete, or 0 if the description cannot be read or any
// later step fails.
gdi::HBITMAP VPainter::CopyBitmap(gdi::HBITMAP bitmap) {
    if (!bitmap) return 0;
    gdi::BitmapDescription d;
    if (gdi::GetObject(bitmap, sizeof d, &d) == 0 || d.width <= 0 || d.height == 0) return 0;
    // The height can be negative for a bitmap stored top row first, so its magnitude is used for
    // sizes and row counts.
    const int32_t height = std::abs(d.height);
    // Only DIB sections carry a bits pointer, and above 8 bits per pixel they need no colour
    // table. Those of 8 bits or fewer take the general path below.
    if (d.bits && d.bitsPixel > 8) {
        // A direct DIB section stays one, read row by row from the top, even
        // while the bitmap is selected into a painter's context.
        gdi::BitmapInfo info{};
        info.header.width = d.width;
        // A negative height asks for rows stored from the top down.
        info.header.height = -height;
        info.header.planes = 1;
        info.header.bitCount = d.bitsPixel;
        void* bits = nullptr;
        gdi::HBITMAP copy = gdi::CreateDIBSection(0, &info, gdi::kDibRgbColors, &bits);
        // GetDIBits returns the number of rows it read. Anything short of the full height counts
        // as failure, and the partial copy is deleted.
        if (copy && (!bits || gdi::GetDIBits(0, bitmap, 0, uint32_t(height), bits, &info, gdi::kDibRgbColors) != height)) {
            gdi::DeleteObject(copy);
            copy = 0;
        }
        return copy;
    }
    const gdi::HDC from = gdi::CreateCompatibleDC(0);
    const gdi::HDC to = from ? gdi::CreateCompatibleDC(0) : 0;
    gdi::HBITMAP copy = to ? gdi::CreateBitmap(d.width, height, d.planes, d.bitsPixel, nullptr) : 0;
    if (copy) {
        // Selecting fails with null if the bitmap is already selected into another context, in
        // which case its pixels cannot be read this way.
        const gdi::HGDIOBJ a = gdi::SelectObject(from, bitmap);
        const gdi::HGDIOBJ b = gdi::SelectObject(to, copy);
        if (a)
            gdi::BitBlt(to, 0, 0, d.width, height, from, 0, 0, gdi::kSrcCopy);
        // The copy leaves its context before it is deleted or returned, so the caller can select
        // it elsewhere.
        gdi::SelectObject(to, b);
        if (a) {
            gdi::SelectObject(from, a);
        } else {
            // Unreadable: no copy.
            gdi::DeleteObject(copy);
            copy = 0;
        }
    }
    if (to) gdi::DeleteDC(to);
    if (from) gdi::DeleteDC(from);
    return copy;
}
