// The kinds of painter (see VPainterKinds.h).
#include "ui/graphics/VPainterKinds.h"

#include <algorithm>
#include <cstdint>

#include "platform/gdi/Gdi.h"
#include "platform/toolbox/ObjectRegistry.h"
#include "ui/graphics/PainterModule.h"
#include "ui/graphics/VFrameGeometry.h"
#include "ui/graphics/VRegion.h"
#include "ui/graphics/VShape.h"

namespace {

// Goes into both resolution fields of the DIB header. 2800 pixels per metre is 71.12 per inch
// (2800 x 0.0254).
constexpr int32_t kOffscreenPixelsPerMetre = 2800;
// Widens the bitmap but not the size reported: a painter asked for 3 pixels gets an 8-pixel-wide
// bitmap, while GetBufferWidth still answers 3.
constexpr int32_t kMinimumBitmapWidth = 8;
constexpr int32_t kHundredthsPerMillimetre = 100;

// The buffering records, below any temporary selection.
constexpr int32_t kBufferRecords = 7;

}  // namespace

// ---------------------------------------------------------------- screen

VScreenPainter::VScreenPainter(gdi::HDC dc) : VPainter(dc, true) {}

// A buffer still open here is dropped without being copied to the window. It has to go before the
// base is destroyed, while the saved records and the clip stack still exist.
VScreenPainter::~VScreenPainter() {
    if (IsBuffering()) EndBuffering();
}

// Redirects drawing to a memory bitmap of the frame's size by swapping fDC; fOwnDC stays the
// window's context. If the context or the bitmap can't be made, the painter simply goes on drawing
// straight to the window, so callers need no error path. A later Flush without keep, or
// EndBuffering, undoes everything done here.
void VScreenPainter::BeginBuffering(VFrameGeometry* frame) {
    if (!frame) return;
    int32_t wx = 0, wy = 0;
    frame->GetWindowOrigin(&wx, &wy);
    fTextRemainder = 0;
    // Buffering does not nest. A second call resets the text remainder and keeps the first buffer,
    // and the first closing call ends it for both callers.
    if (IsBuffering()) return;
    gdi::GdiFlush();
    const gdi::HDC memory = gdi::CreateCompatibleDC(fOwnDC);
    if (!memory) return;
    // Stays 0 when the painter has no palette of its own, and the closing code takes 0 to mean
    // that there is nothing to select back. UnrealizeObject makes the following RealizePalette map
    // the palette afresh for the memory context.
    gdi::HPALETTE replacedPalette = 0;
    if (PaletteCount() >= 1) {
        const gdi::HPALETTE palette = gdi::HPALETTE(gdi::GetCurrentObject(fOwnDC, gdi::ObjectType::kPalette));
        replacedPalette = gdi::SelectPalette(memory, palette, false);
        gdi::UnrealizeObject(palette);
        gdi::RealizePalette(memory);
    }
    int32_t width = 0, height = 0;
    frame->GetFrameSize(&width, &height);
    // Made from the window's context and not from the memory one: a new memory context holds a 1 x
    // 1 monochrome bitmap, so a bitmap compatible with it would be monochrome too.
    const gdi::HBITMAP buffer = gdi::CreateCompatibleBitmap(fOwnDC, width, height);
    if (!buffer) {
        if (replacedPalette) gdi::SelectPalette(memory, replacedPalette, false);
        gdi::DeleteDC(memory);
        return;
    }
    // A new context starts with top alignment and leaves the current position alone. DrawChars
    // passes 0, 0 to the text calls and reads the pen back from the context, so it depends on both
    // of these flags.
    gdi::SetTextAlign(memory, gdi::kTextAlignBaseline | gdi::kTextAlignUpdateCp);
    // Nothing reaches the window inside the clip's box while buffering.
    SaveClip(true);
    const gdi::HGDIOBJ replacedBitmap = gdi::SelectObject(memory, buffer);
    fDC = memory;
    PushOrigin(-wx, -wy);
    // Seven values, counted by kBufferRecords. Flush and EndBuffering pop them in exactly the
    // reverse order, so a value added or moved here must be changed in both of them. The frame
    // goes in as a registered id, which the closing code has to unregister.
    fSavedObjects.Push(int32_t(replacedPalette));
    fSavedObjects.Push(int32_t(replacedBitmap));
    fSavedObjects.Push(int32_t(mac::RegisterPointer(frame)));
    fSavedObjects.Push(width);
    fSavedObjects.Push(height);
    fSavedObjects.Push(wx);
    fSavedObjects.Push(wy);
    fBufferOriginX = wx;
    fBufferOriginY = wy;
    // The memory context has none of the painter's pen, brushes or font selected, so all of them
    // must be set up again before the next drawing.
    fPenDirty = fFillDirty = fEraseDirty = true;
    fFontDirty = kFontDirtyAll;
    fPreparedKind = kPreparedNothing;
    gdi::IntersectClipRect(memory, 0, 0, width, height);
}

// Selecting a stock object hands back whatever was selected before, which can then be deleted; GDI
// won't delete an object still selected in a context. Each member that held a deleted handle is
// cleared, so it is not used or deleted a second time. Deleting a stock object that was still
// selected does no harm.
void VScreenPainter::ReleaseBufferObjects(gdi::HDC memory) {
    const gdi::HGDIOBJ brush = gdi::SelectObject(memory, gdi::GetStockObject(gdi::kWhiteBrush));
    const gdi::HGDIOBJ pen = gdi::SelectObject(memory, gdi::GetStockObject(gdi::kBlackPen));
    const gdi::HGDIOBJ font = gdi::SelectObject(memory, gdi::GetStockObject(gdi::kDefaultGuiFont));
    for (gdi::HGDIOBJ replaced : {brush, pen, font}) {
        if (!replaced) continue;
        if (replaced == fPen) fPen = 0;
        if (replaced == fFillBrush) fFillBrush = 0;
        if (replaced == fEraseBrush) fEraseBrush = 0;
        if (replaced == fFrameBrush) fFrameBrush = 0;
        gdi::DeleteObject(replaced);
    }
    fPenDirty = fFillDirty = fEraseDirty = true;
    fFontDirty = kFontDirtyAll;
    fPreparedKind = kPreparedNothing;
}

// Copies the buffer, or a part of it, to the window. With keep the buffer stays open and drawing
// goes on in it; without keep it is torn down after the copy. An area or a region limits the
// rectangle copied, and a region also clips the copy to its shape. With neither, the whole bitmap
// is copied.
void VScreenPainter::Flush(const VRect* area, const VRegion* region, bool keep) {
    fTextRemainder = 0;
    if (!IsBuffering() || fSavedObjects.GetCount() < kBufferRecords) return;
    gdi::GdiFlush();
    const gdi::HDC memory = fDC;
    if (!keep) ReleaseBufferObjects(memory);
    const int32_t wy = fSavedObjects.Pop();
    const int32_t wx = fSavedObjects.Pop();
    const int32_t height = fSavedObjects.Pop();
    const int32_t width = fSavedObjects.Pop();
    const mac::PointerId frameId = mac::PointerId(fSavedObjects.Pop());
    // The id may no longer lead to a frame; the scroll position then counts as 0, 0.
    VFrameGeometry* frame = mac::PointerFromId<VFrameGeometry>(frameId);
    int32_t sx = 0, sy = 0;
    if (frame && frame->IsScrolledView()) frame->GetScrollPosition(&sx, &sy);
    gdi::HGDIOBJ replacedBitmap = 0;
    gdi::HPALETTE replacedPalette = 0;
    // The replaced bitmap and palette were not popped yet, so pushing these five back in their
    // first order leaves the stack just as BeginBuffering left it.
    if (keep) {
        fSavedObjects.Push(int32_t(frameId));
        fSavedObjects.Push(width);
        fSavedObjects.Push(height);
        fSavedObjects.Push(wx);
        fSavedObjects.Push(wy);
    } else {
        replacedBitmap = gdi::HGDIOBJ(fSavedObjects.Pop());
        replacedPalette = gdi::HPALETTE(fSavedObjects.Pop());
        mac::UnregisterPointer(frameId);
    }
    fDC = fOwnDC;
    const gdi::HRGN savedClip = gdi::HRGN(fClipStack.Pop());
    if (region) {
        // Works on a copy, so the caller's region is not moved. The offset takes it from the
        // painter's coordinates to the window's: with fOrgX 5, a scroll of 20 and wx 40 it moves
        // 25 to the right. SelectClipRgn takes its own copy, so this one can be deleted at once.
        const gdi::HRGN moved = gdi::CreateRectRgn(0, 0, 0, 0);
        gdi::CombineRgn(moved, region->GetRegion(), 0, gdi::kRgnCopy);
        gdi::OffsetRgn(moved, fOrgX - sx + wx, fOrgY - sy + wy);
        if (savedClip) gdi::CombineRgn(moved, moved, savedClip, gdi::kRgnAnd);
        gdi::SelectClipRgn(fOwnDC, moved);
        gdi::DeleteObject(moved);
    } else {
        gdi::SelectClipRgn(fOwnDC, savedClip);
    }
    if (keep) {
        fClipStack.Push(int32_t(savedClip));
    } else if (savedClip) {
        gdi::DeleteObject(savedClip);
    }
    // The rectangle copied, in the buffer's coordinates.
    gdi::Rect copy{0, 0, width, height};
    if (area || region) {
        // The bounding box is in scrolled coordinates, the bitmap is not. With fOrgX 0, a shape at
        // x 130 and a scroll of 100, the copy starts at column 30 of the buffer, and with wx 40 it
        // lands at column 70 of the window.
        const VShape& shape = area ? static_cast<const VShape&>(*area) : static_cast<const VShape&>(*region);
        copy.left = fOrgX + shape.GetX() - sx;
        copy.top = fOrgY + shape.GetY() - sy;
        copy.right = copy.left + shape.GetWidth();
        copy.bottom = copy.top + shape.GetHeight();
    }
    gdi::BitBlt(fOwnDC, copy.left + wx, copy.top + wy, copy.right - copy.left, copy.bottom - copy.top, memory,
                copy.left, copy.top, gdi::kSrcCopy);
    if (keep) {
        fDC = memory;
        return;
    }
    if (replacedPalette) gdi::SelectPalette(memory, replacedPalette, false);
    // The buffer must be out of the context before it is deleted, and the context goes last.
    // PopOrigin waits until after the copy, because the clip and the rectangle above are worked
    // out with the buffer's origin.
    const gdi::HGDIOBJ buffer = gdi::SelectObject(memory, replacedBitmap);
    gdi::DeleteObject(buffer);
    gdi::DeleteDC(memory);
    PopOrigin();
    fBufferOriginX = fBufferOriginY = 0;
    fPreparedKind = kPreparedNothing;
}

void VScreenPainter::FlushBuffer(bool keep) { Flush(nullptr, nullptr, keep); }
void VScreenPainter::FlushBufferRect(const VRect* area, bool keep) { Flush(area, nullptr, keep); }
void VScreenPainter::FlushBufferRegion(const VRegion* region, bool keep) { Flush(nullptr, region, keep); }

// Closes the buffer without copying it: what was drawn since the last flush is lost. It undoes
// BeginBuffering step by step, and restores the clip after fDC is the window's context again.
void VScreenPainter::EndBuffering() {
    fTextRemainder = 0;
    if (!IsBuffering() || fSavedObjects.GetCount() < kBufferRecords) return;
    const gdi::HDC memory = fDC;
    fSavedObjects.Pop();  // the window origin and the frame's size
    fSavedObjects.Pop();
    fSavedObjects.Pop();
    fSavedObjects.Pop();
    mac::UnregisterPointer(mac::PointerId(fSavedObjects.Pop()));
    const gdi::HGDIOBJ replacedBitmap = gdi::HGDIOBJ(fSavedObjects.Pop());
    const gdi::HPALETTE replacedPalette = gdi::HPALETTE(fSavedObjects.Pop());
    if (replacedPalette) gdi::SelectPalette(memory, replacedPalette, false);
    ReleaseBufferObjects(memory);
    const gdi::HGDIOBJ buffer = gdi::SelectObject(memory, replacedBitmap);
    gdi::DeleteObject(buffer);
    gdi::DeleteDC(memory);
    PopOrigin();
    fDC = fOwnDC;
    fBufferOriginX = fBufferOriginY = 0;
    RestoreClip();
}

// The buffer is dropped first, so the base resets the painter with the window's context in fDC.
bool VScreenPainter::ResetState() {
    if (IsBuffering()) EndBuffering();
    return VPainter::ResetState();
}

// ---------------------------------------------------------------- printer

VPrinterPainter::VPrinterPainter(gdi::HDC dc) : VPainter(dc, true) {}

VPrinterPainter::VPrinterPainter(gdi::HDC dc, double scaleX, double scaleY) : VPainter(dc, true) {
    SetDeviceScale(scaleX, scaleY);
}

// ---------------------------------------------------------------- off-screen

namespace {

// 0 stands for direct pixels and for any depth not listed. Both the header's clrUsed and
// GetIndexedColours go by this count, so they agree on which bitmaps have a table.
int32_t ColorCountOf(int32_t bits) {
    switch (bits) {
        case 1: return 2;
        case 2: return 4;
        case 4: return 16;
        case 8: return 256;
        default: return 0;
    }
}

// The colours of an indexed bitmap: the layer keeps no palette, so the
// default palette's twenty, a 6 x 6 x 6 cube and a grey ramp fill the table.
void FillIndexedColors(gdi::RgbQuad* colors, int32_t count) {
    gdi::PaletteEntry defaults[gdi::kDefaultPaletteEntries];
    gdi::GetPaletteEntries(gdi::HPALETTE(gdi::GetStockObject(gdi::kDefaultPalette)), 0, defaults);
    // The two short tables return early. What follows writes all twenty default entries without
    // checking the count, so it needs a count of at least 20; from ColorCountOf that leaves 256.
    if (count == 4) {
        const uint8_t greys[4] = {0, 0x80, 0xC0, 0xFF};
        for (int32_t i = 0; i < 4; ++i) colors[i] = gdi::RgbQuad{greys[i], greys[i], greys[i], 0};
        return;
    }
    int32_t n = 0;
    // Sixteen: the eight dark and the eight bright colours of the twenty.
    const int32_t order16[16] = {0, 1, 2, 3, 4, 5, 6, 7, 12, 13, 14, 15, 16, 17, 18, 19};
    if (count == 16) {
        for (int32_t i : order16) colors[n++] = gdi::RgbQuad{defaults[i].blue, defaults[i].green, defaults[i].red, 0};
        return;
    }
    for (const gdi::PaletteEntry& e : defaults) colors[n++] = gdi::RgbQuad{e.blue, e.green, e.red, 0};
    for (int32_t r = 0; r < 6 && n < count; ++r)
        for (int32_t g = 0; g < 6 && n < count; ++g)
            for (int32_t b = 0; b < 6 && n < count; ++b)
                colors[n++] = gdi::RgbQuad{uint8_t(b * 51), uint8_t(g * 51), uint8_t(r * 51), 0};
    // At 256 colours, 20 defaults and 216 cube entries leave 20 places, so i runs from 0 to 19 and
    // the greys from 8 to 236, which fits a byte.
    for (int32_t i = 0; n < count; ++i, ++n) {
        const uint8_t v = uint8_t(8 + i * 12);
        colors[n] = gdi::RgbQuad{v, v, v, 0};
    }
}

}  // namespace

// The base starts without a context and gets one from AttachDC at the very end. If the context or
// the bitmap fails, the painter is left with none, and GetBitmap gives 0.
VOffscreenPainter::VOffscreenPainter(int32_t width, int32_t height, int16_t bitsPerPixel) : VPainter(0, true) {
    fRequestedWidth = width;
    fRequestedHeight = height;
    const gdi::HDC port = gdi::GetPortDeviceContext();
    const gdi::HDC memory = gdi::CreateCompatibleDC(port);
    gdi::ReleasePortDeviceContext();
    if (!memory) return;
    const int32_t bits = bitsPerPixel == 0 ? gdi::GetDeviceCaps(memory, gdi::kCapsBitsPixel) : bitsPerPixel;
    // Room for a full colour table directly behind the header, where CreateDIBSection looks for
    // it.
    struct {
        gdi::BitmapInfoHeader header;
        gdi::RgbQuad colors[256];
    } info{};
    info.header.width = std::max(width, kMinimumBitmapWidth);
    // A negative height makes the rows run top down, so fPixelBits points at the top row of the
    // picture.
    info.header.height = -std::max(height, 1);
    info.header.bitCount = uint16_t(bits);
    info.header.xPelsPerMeter = info.header.yPelsPerMeter = kOffscreenPixelsPerMetre;
    const int32_t colors = ColorCountOf(bits);
    info.header.clrUsed = uint32_t(colors);
    if (colors == 2) {
        info.colors[0] = gdi::RgbQuad{255, 255, 255, 0};
        info.colors[1] = gdi::RgbQuad{0, 0, 0, 0};
    } else if (colors > 0) {
        FillIndexedColors(info.colors, colors);
    }
    fDibBitmap = gdi::CreateDIBSection(memory, reinterpret_cast<gdi::BitmapInfo*>(&info), gdi::kDibRgbColors,
                                       &fPixelBits);
    if (!fDibBitmap) {
        gdi::DeleteDC(memory);
        return;
    }
    fReplacedBitmap = gdi::SelectObject(memory, fDibBitmap);
    AttachDC(memory);
}

// Builds the table again by the constructor's rules instead of reading it from the bitmap, so the
// two must be changed together. A capacity below the full count gives 0 and writes nothing.
int32_t VOffscreenPainter::GetIndexedColours(gdi::RgbQuad* colours, int32_t capacity) const {
    gdi::BitmapDescription d;
    if (!fDibBitmap || gdi::GetObject(fDibBitmap, sizeof d, &d) == 0) return 0;
    const int32_t count = ColorCountOf(d.bitsPixel);
    if (count == 0 || count > capacity) return 0;
    if (count == 2) {
        colours[0] = gdi::RgbQuad{255, 255, 255, 0};
        colours[1] = gdi::RgbQuad{0, 0, 0, 0};
    } else {
        FillIndexedColors(colours, count);
    }
    return count;
}

VOffscreenPainter::~VOffscreenPainter() {
    // Taken first, since the context is still needed after ReleaseDC to let go of the bitmap and
    // be deleted.
    const gdi::HDC memory = fOwnDC;
    if (fReplacedPalette) gdi::SelectPalette(memory, fReplacedPalette, false);
    ReleaseDC(true);
    if (fReplacedBitmap) gdi::SelectObject(memory, fReplacedBitmap);
    if (fDibBitmap) gdi::DeleteObject(fDibBitmap);
    // The painter's pen and brushes are deleted by the base; the context
    // lets go of them first.
    if (memory) {
        gdi::SelectObject(memory, gdi::GetStockObject(gdi::kBlackPen));
        gdi::SelectObject(memory, gdi::GetStockObject(gdi::kWhiteBrush));
        gdi::DeleteDC(memory);
    }
}

// ---------------------------------------------------------------- measuring

VComputingPainter::VComputingPainter() : VPainter(0, true) {
    const gdi::HDC memory = gdi::CreateCompatibleDC(0);
    if (memory) {
        // Text can be measured without real pixels, so one pixel in the device's own format is
        // enough.
        fBitmap = gdi::CreateBitmap(1, 1, uint32_t(gdi::GetDeviceCaps(memory, gdi::kCapsPlanes)),
                                    uint32_t(gdi::GetDeviceCaps(memory, gdi::kCapsBitsPixel)), nullptr);
        if (fBitmap) fReplacedBitmap = gdi::SelectObject(memory, fBitmap);
    }
    AttachDC(memory);
}

VComputingPainter::~VComputingPainter() {
    const gdi::HDC memory = fOwnDC;
    if (fReplacedPalette) gdi::SelectPalette(memory, fReplacedPalette, false);
    ReleaseDC(true);
    if (fBitmap) {
        gdi::SelectObject(memory, fReplacedBitmap);
        gdi::DeleteObject(fBitmap);
    }
    if (memory) {
        gdi::SelectObject(memory, gdi::GetStockObject(gdi::kBlackPen));
        gdi::SelectObject(memory, gdi::GetStockObject(gdi::kWhiteBrush));
        gdi::DeleteDC(memory);
    }
}

// ---------------------------------------------------------------- recorder

VPictureRecorder::VPictureRecorder(gdi::HDC metafile) : VPainter(metafile, true) {}

VPictureRecorder::VPictureRecorder(gdi::HDC reference, int32_t x, int32_t y, int32_t width, int32_t height,
                                   bool useScreen)
    : VPainter(0, true) {
    fRecording = true;
    gdi::HDC device = reference;
    bool portHeld = false;
    gdi::HDC screen = 0;
    if (!device) {
        device = gdi::GetPortDeviceContext();
        portHeld = true;
        if (device == gdi::GetLayerDefaultDeviceContext() && useScreen) device = screen = gdi::GetDC(0);
    }
    // The frame in hundredths of a millimetre of the reference device.
    const int64_t hs = gdi::GetDeviceCaps(device, gdi::kCapsHorzSize);
    const int64_t vs = gdi::GetDeviceCaps(device, gdi::kCapsVertSize);
    // At least 1, as both are divisors below. On a device 320 mm and 1280 pixels wide a pixel is
    // 25 hundredths, so x 10 with width 100 gives a frame from 250 to 2750. The products are
    // formed in 64 bits to keep large coordinates from overflowing.
    const int64_t hr = std::max(gdi::GetDeviceCaps(device, gdi::kCapsHorzRes), 1);
    const int64_t vr = std::max(gdi::GetDeviceCaps(device, gdi::kCapsVertRes), 1);
    const int64_t k = kHundredthsPerMillimetre;
    const gdi::Rect frame{int32_t(hs * k * x / hr), int32_t(vs * k * y / vr), int32_t(hs * k * (int64_t(x) + width) / hr),
                          int32_t(vs * k * (int64_t(y) + height) / vr)};
    const gdi::HDC metafile = gdi::CreateEnhMetaFileW(device, nullptr, &frame, kRecordedPictureDescription);
    // GDI reports -1 colours for devices of more than 8 bits per pixel, which need no palette.
    if (metafile && gdi::GetDeviceCaps(device, gdi::kCapsNumColors) != -1) {
        // The current palette is learnt by selecting another one and putting it back at once, so
        // the device ends up unchanged.
        const gdi::HPALETTE palette =
            gdi::SelectPalette(device, gdi::HPALETTE(gdi::GetStockObject(gdi::kDefaultPalette)), false);
        gdi::SelectPalette(device, palette, false);
        if (palette) {
            fReplacedPalette = gdi::SelectPalette(metafile, palette, false);
            gdi::UnrealizeObject(palette);
            gdi::RealizePalette(metafile);
        }
    }
    // Held until the metafile is made and the palette read. Only contexts obtained here are
    // released; the caller's reference is left alone.
    if (screen) gdi::ReleaseDC(0, screen);
    if (portHeld) gdi::ReleasePortDeviceContext();
    if (!metafile) {
        fRecording = false;
        return;
    }
    AttachDC(metafile);
    gdi::SetGraphicsMode(metafile, gdi::kGraphicsAdvanced);
    gdi::SetMapMode(metafile, gdi::kMapText);
    // Puts the frame's corner at the origin, so callers draw in the same coordinates they gave for
    // the frame.
    gdi::SetWindowOrgEx(metafile, x, y, nullptr);
    gdi::SetWindowExtEx(metafile, width, height, nullptr);
    gdi::IntersectClipRect(metafile, x, y, x + width, y + height);
}

VPictureRecorder::~VPictureRecorder() {
    // Nobody has asked for the recording, so it is closed and deleted. A recorder on the caller's
    // own metafile has fRecording false and closes nothing.
    if (fRecording) gdi::DeleteEnhMetaFile(StopRecording());
}

// Ends the recording once; later calls give 0. The context is read before ReleaseDC and is gone
// after CloseEnhMetaFile, so the palette must be selected back in between.
gdi::HENHMETAFILE VPictureRecorder::StopRecording() {
    if (!fRecording) return 0;
    const gdi::HDC metafile = fDC;
    ReleaseDC(true);
    if (fReplacedPalette) gdi::SelectPalette(metafile, fReplacedPalette, false);
    const gdi::HENHMETAFILE recorded = gdi::CloseEnhMetaFile(metafile);
    fRecording = false;
    return recorded;
}
