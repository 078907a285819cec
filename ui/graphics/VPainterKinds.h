// The kinds of painter: a screen painter that can buffer one frame in an
// off-screen bitmap and copy it to its window in one bit copy, a printer
// painter with a device scale, an off-screen painter over a DIB section, a
// measuring painter with a one-pixel bitmap, and a recorder of enhanced
// metafiles.
#pragma once

#include <cstdint>

#include "ui/graphics/VPainter.h"

class VScreenPainter : public VPainter {
public:
    explicit VScreenPainter(gdi::HDC dc);
    ~VScreenPainter() override;

    void BeginBuffering(VFrameGeometry* frame) override;
    void FlushBufferRegion(const VRegion* region, bool keep) override;
    void FlushBufferRect(const VRect* area, bool keep) override;
    void FlushBuffer(bool keep) override;
    bool ResetState() override;
    void EndBuffering() override;

private:
    void Flush(const VRect* area, const VRegion* region, bool keep);
    // The stock objects back into the buffer's context, deleting the
    // painter's own.
    void ReleaseBufferObjects(gdi::HDC memory);
};

class VPrinterPainter : public VPainter {
public:
    explicit VPrinterPainter(gdi::HDC dc);
    VPrinterPainter(gdi::HDC dc, double scaleX, double scaleY);
    int32_t IsPrinterPainter() const override { return 1; }
};

class VOffscreenPainter : public VPainter {
public:
    // 0 bits per pixel: the screen's depth. The bitmap is at least 8 x 1.
    VOffscreenPainter(int32_t width, int32_t height, int16_t bitsPerPixel);
    ~VOffscreenPainter() override;

    int32_t GetBufferWidth() const override { return fRequestedWidth; }
    int32_t GetBufferHeight() const override { return fRequestedHeight; }
    void* GetPixelBits() const { return fPixelBits; }
    gdi::HBITMAP GetBitmap() const { return fDibBitmap; }
    // The colours of an indexed bitmap's entries, as it was made (white
    // then black at 1 bit); the number given, 0 for direct pixels.
    int32_t GetIndexedColours(gdi::RgbQuad* colours, int32_t capacity) const;

private:
    void* fPixelBits = nullptr;
    gdi::HBITMAP fDibBitmap = 0;
    gdi::HPALETTE fLayerPalette = 0;
    gdi::HGDIOBJ fReplacedBitmap = 0;
    gdi::HPALETTE fReplacedPalette = 0;
    int32_t fRequestedWidth = 0;
    int32_t fRequestedHeight = 0;
};

class VComputingPainter : public VPainter {
public:
    VComputingPainter();
    ~VComputingPainter() override;

private:
    gdi::HGDIOBJ fReplacedBitmap = 0;
    gdi::HBITMAP fBitmap = 0;
    gdi::HPALETTE fReplacedPalette = 0;
};

class VPictureRecorder : public VPainter {
public:
    // Records: the frame (x, y, width, height) in the reference device's
    // pixels, drawn in those coordinates.
    VPictureRecorder(gdi::HDC reference, int32_t x, int32_t y, int32_t width, int32_t height, bool useScreen);
    // A painter on a metafile context the caller made and closes.
    explicit VPictureRecorder(gdi::HDC metafile);
    ~VPictureRecorder() override;

    bool IsPictureRecorder() const override { return true; }
    // The metafile, owned by the caller; 0 when not recording.
    gdi::HENHMETAFILE StopRecording();
    bool IsRecording() const { return fRecording; }

private:
    gdi::HPALETTE fReplacedPalette = 0;
    bool fRecording = false;
};

// The description every recorded metafile carries.
inline constexpr char16_t kRecordedPictureDescription[] = u"Orvelle\0Temporary picture\0";
