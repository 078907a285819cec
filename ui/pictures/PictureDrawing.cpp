// Pictures drawn by a painter (see PictureDrawing.h).
#include "ui/pictures/PictureDrawing.h"

#include <cmath>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/media/Codecs.h"
#include "platform/toolbox/HandleLock.h"
#include "ui/graphics/VPainter.h"
#include "ui/pictures/VImageData.h"
#include "ui/pictures/VPicture.h"

namespace {

// Works out where a picture falls on the device and draws it there. DrawPicture gets the picture
// and area rectangles from GetPictureRects, then prepares either a metafile or decoded pixels,
// once for all tiles. Each tile goes straight to the device or, in transparent mode, through a
// white scratch bitmap whose white pixels are dropped in the copy. Clipping is set up only for
// formats that can spill over the area, and undone at the end.
inline constexpr gdi::COLORREF kWhite = 0x00FFFFFF;

// The image's pixels, its PICT played; empty for another format or a
// picture that does not play.
media::Image PixelsOf(const VImageData& image) {
    media::Image pixels;
    const Handle data = image.GetData();
    if (!data || (image.GetFormat() != kImageFormatPict && image.GetFormat() != kImageFormatQuickTime)) return pixels;
    mac::HandleLock lock(data);
    if (!lock.Data()) return pixels;
    // Copied so that the swap below leaves the image's own data alone.
    std::vector<uint8_t> bytes(lock.Data(), lock.Data() + mac::GetHandleSize(data));
    // A toolbox PICT holds its header in host order.
    if (image.GetFormat() == kImageFormatPict && bytes.size() >= size_t(kPictHeaderSize))
        for (size_t i = 0; i < size_t(kPictHeaderSize); i += 2) std::swap(bytes[i], bytes[i + 1]);
    // The result code is not looked at here; DrawPicture goes by whether there are any pixels.
    media::DecodePict(bytes, &pixels);
    return pixels;
}

void Blit(gdi::HDC dc, const gdi::Rect& to, const media::Image& pixels) {
    gdi::BitmapInfo info{};
    info.header.width = pixels.width;
    info.header.height = -pixels.height;  // top-down
    info.header.planes = 1;
    info.header.bitCount = 32;
    gdi::StretchDIBits(dc, to.left, to.top, to.right - to.left, to.bottom - to.top, 0, 0, pixels.width,
                       pixels.height, pixels.pixels.data(), &info, gdi::kDibRgbColors, gdi::kSrcCopy);
}

// `draw` over white into a scratch bitmap of the rectangle's size (given
// the scratch and its whole rectangle), then copied without its white
// pixels; straight into `dc` when no scratch can be made.
template <typename Draw>
void DrawWithoutWhite(gdi::HDC dc, const gdi::Rect& to, const Draw& draw) {
    const int32_t w = to.right - to.left, h = to.bottom - to.top;
    if (w <= 0 || h <= 0) return;
    const gdi::HDC scratch = gdi::CreateCompatibleDC(dc);
    gdi::BitmapInfo info{};
    info.header.width = w;
    info.header.height = -h;
    info.header.planes = 1;
    info.header.bitCount = 32;
    void* bits = nullptr;
    const gdi::HBITMAP bitmap = scratch ? gdi::CreateDIBSection(scratch, &info, gdi::kDibRgbColors, &bits) : 0;
    if (!bitmap) {
        if (scratch) gdi::DeleteDC(scratch);
        // Without a scratch bitmap the drawing still appears, but its white parts cover what is
        // underneath.
        draw(dc, to);
        return;
    }
    // GDI does not delete a bitmap that is selected into a device context, so the old one is kept
    // and put back before the deletions below.
    const gdi::HGDIOBJ old = gdi::SelectObject(scratch, bitmap);
    const gdi::Rect all{0, 0, w, h};
    // Whatever the drawing leaves untouched must be white too, or it would be copied as part of
    // the picture.
    gdi::FillRect(scratch, all, gdi::HBRUSH(gdi::GetStockObject(gdi::kWhiteBrush)));
    draw(scratch, all);
    // Only exact white is left out; a near-white such as 0x00FEFEFE is copied. Scaling has already
    // happened in the scratch, so this copy is one to one.
    gdi::TransparentBlt(dc, to.left, to.top, w, h, scratch, 0, 0, w, h, kWhite);
    gdi::SelectObject(scratch, old);
    gdi::DeleteObject(bitmap);
    gdi::DeleteDC(scratch);
}

// The pixels scaled into the rectangle without their white ones.
void BlitTransparent(gdi::HDC dc, const gdi::Rect& to, const media::Image& pixels) {
    DrawWithoutWhite(dc, to, [&](gdi::HDC into, const gdi::Rect& r) { Blit(into, r, pixels); });
}

// The metafile of an EMF image, made from its bits while it is drawn.
class Metafile {
public:
    // For another format, or bits that GDI refuses, the member stays 0, which DrawPicture reads as
    // no metafile to play.
    explicit Metafile(const VImageData& image) {
        if (image.GetFormat() != kImageFormatEmf) return;
        const mac::HandleBytes bytes = mac::BytesOfHandle(image.GetData());
        if (bytes.data && bytes.size > 0) fMetafile = gdi::SetEnhMetaFileBits(uint32_t(bytes.size), bytes.data);
    }
    ~Metafile() {
        if (fMetafile) gdi::DeleteEnhMetaFile(fMetafile);
    }
    // A copy would delete the same metafile a second time.
    Metafile(const Metafile&) = delete;
    Metafile& operator=(const Metafile&) = delete;
    gdi::HENHMETAFILE Get() const { return fMetafile; }

private:
    gdi::HENHMETAFILE fMetafile = 0;
};

// The metafile played into the rectangle; transparent, over white in a
// scratch bitmap first, then copied without its white pixels.
void PlayMetafile(gdi::HDC dc, const gdi::Rect& to, gdi::HENHMETAFILE metafile, bool transparent) {
    if (!transparent) {
        gdi::PlayEnhMetaFile(dc, metafile, &to);
        return;
    }
    DrawWithoutWhite(dc, to, [&](gdi::HDC into, const gdi::Rect& r) { gdi::PlayEnhMetaFile(into, metafile, &r); });
}

}  // namespace

void GetPictureRects(const VPainter& painter, const VPicture& picture, gdi::Rect* pictureRect,
                     gdi::Rect* areaRect, double scale) {
    const int32_t px = picture.GetX(), py = picture.GetY(), pw = picture.GetWidth(), ph = picture.GetHeight();
    int32_t w = 0, h = 0;
    if (picture.GetImage()) picture.GetImage()->GetSize(&w, &h);
    // The starting values are the image's own size at the area's corner. Natural size, replicated
    // and unknown formats keep them.
    int32_t x = px, y = py, sw = w, sh = h;
    const int16_t format = picture.GetDisplayFormat();
    if (!picture.GetImage()) {
        x = y = sw = sh = 0;
    } else if (format == kPictureCentred) {
        // With an area 200 wide at x 10 and an image 100 wide, scale 1 gives 50 + 10 = 60 and
        // scale 2 gives 110. A larger image gets a negative offset and starts left of the area.
        x = int32_t(((pw - w) / 2) * scale + px);
        y = int32_t(((ph - h) / 2) * scale + py);
    } else if (format == kPictureFitted || format == kPictureFittedCentred) {
        // An image of size 0 cannot be fitted: nothing is drawn.
        if (w <= 0 || h <= 0) {
            sw = sh = 0;
        } else {
            const float rx = float(pw) / float(w), ry = float(ph) / float(h);
            // The smaller ratio makes both sides fit: a 100 by 100 image in a 200 by 100 area has
            // ratios 2 and 1, so it stays 100 by 100.
            const float r = rx < ry ? rx : ry;
            sw = int32_t(float(w) * r);
            sh = int32_t(float(h) * r);
            if (format == kPictureFittedCentred) {
                // Only the direction with room to spare is centred. In the example above the
                // height is full, so x moves by (200 - 100) / 2 = 50 at scale 1.
                if (rx < ry)
                    y = int32_t(((ph - sh) / 2) * scale + py);
                else
                    x = int32_t(((pw - sw) / 2) * scale + px);
            }
        }
    } else if (format == kPictureStretched) {
        sw = pw;
        sh = ph;
    }
    int32_t orgX = 0, orgY = 0;
    painter.GetOrigin(&orgX, &orgY);
    double kx = 1, ky = 1;
    painter.GetZoom(&kx, &ky);
    // Zoom applies to positions and sizes, but scale only to sizes, since the centring offsets
    // already include it. Left 10 and width 20 with zoom 1.5, origin 5 and scale 2 give a left of
    // 20 and a right of 60 + 20 = 80.
    auto box = [&](int32_t left, int32_t top, int32_t width, int32_t height) {
        gdi::Rect r;
        r.left = int32_t(left * kx + orgX);
        r.top = int32_t(top * ky + orgY);
        r.right = int32_t(width * kx * scale + r.left);
        r.bottom = int32_t(height * ky * scale + r.top);
        return r;
    };
    *pictureRect = box(x, y, sw, sh);
    *areaRect = box(px, py, pw, ph);
}

void DrawPicture(VPainter& painter, const VPicture& picture, double scale) {
    const gdi::HDC dc = painter.GetDC();
    const VImageData* image = picture.GetImage();
    if (!dc || !image || !image->HasData()) return;
    gdi::Rect pictureRect, areaRect;
    GetPictureRects(painter, picture, &pictureRect, &areaRect, scale);
    const int32_t tileW = pictureRect.right - pictureRect.left, tileH = pictureRect.bottom - pictureRect.top;
    // The tile counts below divide by these sizes, so neither may be zero.
    if (tileW <= 0 || tileH <= 0) return;
    // A metafile plays its records; a PICT is played into pixels first.
    const Metafile metafile(*image);
    // An EMF image that gave no metafile ends up here as well; PixelsOf returns nothing for that
    // format, so the next line leaves without drawing.
    const media::Image pixels = metafile.Get() ? media::Image{} : PixelsOf(*image);
    if (!metafile.Get() && pixels.pixels.empty()) return;
    const int16_t format = picture.GetDisplayFormat();
    // Fitted and stretched pictures take their size from the area and need no clip; the others can
    // be larger than it.
    const bool clip = format == kPictureReplicated ||
                      ((format == kPictureNaturalSize || format == kPictureCentred) &&
                       (tileW > areaRect.right - areaRect.left || tileH > areaRect.bottom - areaRect.top));
    const int32_t saved = clip ? gdi::SaveDC(dc) : 0;
    if (clip) gdi::IntersectClipRect(dc, areaRect.left, areaRect.top, areaRect.right, areaRect.bottom);
    const bool transparent = picture.GetTransferMode() == kPictureTransparent;
    auto draw = [&](const gdi::Rect& at) {
        // Skips tiles that lie wholly outside the clip, before any scratch bitmap is made for
        // them.
        if (!gdi::RectVisible(dc, at)) return;
        if (metafile.Get())
            PlayMetafile(dc, at, metafile.Get(), transparent);
        else if (transparent)
            BlitTransparent(dc, at, pixels);
        else
            Blit(dc, at, pixels);
    };
    if (format == kPictureReplicated) {
        // The extra column covers the remainder: an area of 100 with tiles of 30 gives 3 + 1 = 4
        // columns, and the clip cuts off the last 20. When the tiles fit exactly, the extra one
        // falls outside the clip and is skipped.
        const int32_t columns = (areaRect.right - areaRect.left) / tileW + 1;
        const int32_t rows = (areaRect.bottom - areaRect.top) / tileH + 1;
        for (int32_t c = 0; c < columns; ++c)
            for (int32_t r = 0; r < rows; ++r) {
                const int32_t left = pictureRect.left + c * tileW, top = pictureRect.top + r * tileH;
                draw(gdi::Rect{left, top, left + tileW, top + tileH});
            }
    } else {
        draw(pictureRect);
    }
    // Takes the clip off again, so later drawing on this device context is not confined to the
    // area.
    if (clip) gdi::RestoreDC(dc, saved);
}
