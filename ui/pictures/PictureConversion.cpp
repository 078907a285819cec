// The picture conversion and repair in least form (see PictureConversion.h).
#include "ui/pictures/PictureConversion.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/media/Codecs.h"
#include "platform/media/MediaLayer.h"

#include "ui/graphics/VPainterKinds.h"
#include "ui/pictures/OffscreenPict.h"
#include "ui/pictures/PictParser.h"
#include "ui/pictures/VImageData.h"

namespace {

// The picture played into pixels and recorded as one bit copy of them in
// an enhanced metafile over its frame; the metafile's bits in a new
// handle.
Handle PictToEmf(const uint8_t* data, int32_t size) {
    std::vector<uint8_t> pict(data, data + size);
    for (int32_t i = 0; i < kPictHeaderSize; i += 2) std::swap(pict[size_t(i)], pict[size_t(i) + 1]);
    media::Image pixels;
    if (media::DecodePict(pict, &pixels) != media::kMediaNoError) return 0;
    const gdi::HDC dc = gdi::CreateEnhMetaFileW(0, nullptr, nullptr, kRecordedPictureDescription);
    if (!dc) return 0;
    gdi::BitmapInfo info{};
    info.header.size = 40;
    info.header.width = pixels.width;
    info.header.height = -pixels.height;
    info.header.planes = 1;
    info.header.bitCount = 32;
    gdi::StretchDIBits(dc, 0, 0, pixels.width, pixels.height, 0, 0, pixels.width, pixels.height,
                       pixels.pixels.data(), &info, gdi::kDibRgbColors, gdi::kSrcCopy);
    const gdi::HENHMETAFILE metafile = gdi::CloseEnhMetaFile(dc);
    if (!metafile) return 0;
    const uint32_t length = gdi::GetEnhMetaFileBits(metafile, 0, nullptr);
    Handle out = length > 0 ? mac::NewHandle(int32_t(length)) : 0;
    if (out && gdi::GetEnhMetaFileBits(metafile, length, mac::HandleData(out)) != length) {
        mac::DisposeHandle(out);
        out = 0;
    }
    gdi::DeleteEnhMetaFile(metafile);
    return out;
}

}  // namespace

Handle ConvertPictToFormat(Handle picture, uint32_t target, uint32_t subformat) {
    const mac::HandleBytes bytes = mac::BytesOfHandle(picture);
    if (!bytes.data || bytes.size < kPictHeaderSize) return 0;
    if (target == kTargetEmf) return PictToEmf(bytes.data, bytes.size);
    if (target != kTargetConverter) return 0;
    Handle copy = 0;
    if (subformat == kFormatPict) {
        if (mac::PtrToHand(bytes.data, &copy, bytes.size) != mac::noErr) return 0;
        return copy;
    }
    // Any other subtype through the media layer's exporter of it: the
    // picture goes big-endian, the file's bytes come back.
    if (!media::HasImageComponent(media::kExporterType, subformat)) return 0;
    std::vector<uint8_t> pict(bytes.data, bytes.data + bytes.size);
    for (int32_t i = 0; i < kPictHeaderSize; i += 2) std::swap(pict[size_t(i)], pict[size_t(i) + 1]);
    std::vector<uint8_t> file;
    if (media::ExportPicture(subformat, pict, &file) != media::kMediaNoError || file.empty()) return 0;
    if (mac::PtrToHand(file.data(), &copy, int32_t(file.size())) != mac::noErr) return 0;
    return copy;
}

Handle PictOfMetafile(Handle emf) {
    const mac::HandleBytes bytes = mac::BytesOfHandle(emf);
    if (!bytes.data || bytes.size <= 0) return 0;
    const gdi::HENHMETAFILE metafile = gdi::SetEnhMetaFileBits(uint32_t(bytes.size), bytes.data);
    if (!metafile) return 0;
    Handle out = 0;
    gdi::Rect frame;
    if (gdi::GetEnhMetaFileFrame(metafile, &frame)) {
        const int32_t w = frame.right - frame.left, h = frame.bottom - frame.top;
        // A PICT frame is 16-bit.
        if (w > 0 && h > 0 && w <= 32767 && h <= 32767) {
            VOffscreenPainter painter(w, h, 32);
            if (const gdi::HDC dc = painter.GetDC()) {
                gdi::FillRect(dc, gdi::Rect{0, 0, std::max(w, 8), h}, gdi::HBRUSH(gdi::GetStockObject(gdi::kWhiteBrush)));
                const gdi::Rect all{0, 0, w, h};
                if (gdi::PlayEnhMetaFile(dc, metafile, &all)) {
                    gdi::GdiFlush();
                    if (VPictData* pict = GetPictData(painter)) {
                        out = pict->DetachData();
                        delete pict;
                    }
                }
            }
        }
    }
    gdi::DeleteEnhMetaFile(metafile);
    return out;
}

bool LimitPictComponentSize(Handle picture, bool* ok) {
    const mac::HandleBytes bytes = mac::BytesOfHandle(picture);
    *ok = bytes.data != nullptr && bytes.size >= kPictHeaderSize;
    return *ok && CapPictComponentSize(picture);
}

