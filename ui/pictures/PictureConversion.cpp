// The picture conversion and repair in least form (see PictureConversion.h).
#include "ui/pictures/PictureConversion.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include <uwmf.h>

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
    // Works on a copy because the header is about to be reordered, and the caller's handle must
    // keep its host order.
    std::vector<uint8_t> pict(data, data + size);
    // Swaps the two bytes of each 16-bit header word, so 64 00 becomes 00 64, the big-endian order
    // the decoder reads. The size check in ConvertPictToFormat keeps the loop inside the data.
    for (int32_t i = 0; i < kPictHeaderSize; i += 2) std::swap(pict[size_t(i)], pict[size_t(i) + 1]);
    media::Image pixels;
    if (media::DecodePict(pict, &pixels) != media::kMediaNoError) return 0;
    const gdi::HDC dc = gdi::CreateEnhMetaFileW(0, nullptr, nullptr, kRecordedPictureDescription);
    if (!dc) return 0;
    gdi::BitmapInfo info{};
    info.header.size = 40;
    info.header.width = pixels.width;
    // A negative height tells GDI that the first row is the top one, matching the order of the
    // decoded pixels.
    info.header.height = -pixels.height;
    info.header.planes = 1;
    info.header.bitCount = 32;
    gdi::StretchDIBits(dc, 0, 0, pixels.width, pixels.height, 0, 0, pixels.width, pixels.height,
                       pixels.pixels.data(), &info, gdi::kDibRgbColors, gdi::kSrcCopy);
    // Closing ends the recording and uses up the device context, so only the metafile is left to
    // release.
    const gdi::HENHMETAFILE metafile = gdi::CloseEnhMetaFile(dc);
    if (!metafile) return 0;
    // Asked without a buffer, the call only gives the length needed; the second call below does
    // the copying.
    const uint32_t length = gdi::GetEnhMetaFileBits(metafile, 0, nullptr);
    Handle out = length > 0 ? mac::NewHandle(int32_t(length)) : 0;
    if (out && gdi::GetEnhMetaFileBits(metafile, length, mac::HandleData(out)) != length) {
        mac::DisposeHandle(out);
        out = 0;
    }
    // The handle has its own copy of the bits, so the metafile goes whether or not the copy
    // succeeded.
    gdi::DeleteEnhMetaFile(metafile);
    return out;
}

// Bytes of a record libuemf made (null: none), freed.
bool AppendWmfRecord(char* record, std::vector<uint8_t>* out, uint32_t* largestWords) {
    if (!record) return false;
    // The size is in bytes, while the metafile header counts 16-bit words: a 10-byte window record
    // counts as 5.
    const uint32_t size = U_wmr_size(reinterpret_cast<const U_METARECORD*>(record));
    out->insert(out->end(), reinterpret_cast<uint8_t*>(record), reinterpret_cast<uint8_t*>(record) + size);
    *largestWords = std::max(*largestWords, size / 2);
    // The record came from malloc inside the library, so it is released with free, and only after
    // its bytes have been copied.
    std::free(record);
    return true;
}

// Stores a word low byte first, whatever the host's order: 0x0300 becomes 00 03. The vector must
// already reach past at + 1.
void PutWord(std::vector<uint8_t>& out, size_t at, uint16_t v) {
    out[at] = uint8_t(v);
    out[at + 1] = uint8_t(v >> 8);
}

// The picture played into pixels and written as a Windows metafile (a
// standard header, no placeable one) of libuemf's records: the window of
// the picture's size and one stretched DIB of its pixels (24 bits, rows
// from the bottom).
Handle PictToWmf(const uint8_t* data, int32_t size) {
    std::vector<uint8_t> pict(data, data + size);
    for (int32_t i = 0; i < kPictHeaderSize; i += 2) std::swap(pict[size_t(i)], pict[size_t(i) + 1]);
    media::Image pixels;
    if (media::DecodePict(pict, &pixels) != media::kMediaNoError) return 0;
    // The records' coordinates are 16-bit.
    if (pixels.width <= 0 || pixels.height <= 0 || pixels.width > 32767 || pixels.height > 32767) return 0;
    const int32_t w = pixels.width, h = pixels.height;
    // DIB rows are padded to a multiple of 4 bytes: a width of 5 needs 15 bytes and takes 16. The
    // padding stays zero from the vector's initial fill.
    const size_t stride = (size_t(w) * 3 + 3) / 4 * 4;
    std::vector<char> rows(stride * size_t(h), 0);
    for (int32_t y = 0; y < h; ++y) {
        // The bottom row comes first in the DIB, so picture row 0 lands in the last stored row, h
        // - 1.
        char* row = rows.data() + size_t(h - 1 - y) * stride;
        for (int32_t x = 0; x < w; ++x) {
            const media::Argb c = pixels.At(x, y);
            row[x * 3] = char(media::BlueOf(c));
            row[x * 3 + 1] = char(media::GreenOf(c));
            row[x * 3 + 2] = char(media::RedOf(c));
        }
    }
    // The positive height marks the rows as bottom-up; it has to agree with the row order written
    // above.
    const U_BITMAPINFOHEADER header =
        bitmapinfoheader_set(w, h, 1, 24, U_BI_RGB, uint32_t(rows.size()), 2835, 2835, 0, 0);
    PU_BITMAPINFO info = bitmapinfo_set(header, nullptr);
    if (!info) return 0;
    constexpr size_t kHeaderBytes = 18;
    // Room for the header is kept free at the front and filled in last, when the total and the
    // largest record are known.
    std::vector<uint8_t> out(kHeaderBytes, 0);
    uint32_t largest = 0;
    const int16_t sw = int16_t(w), sh = int16_t(h);
    // The records are appended in playing order, and the chain stops at the first one that could
    // not be made. The end record must stay last.
    const bool made = AppendWmfRecord(U_WMRSETWINDOWORG_set(U_POINT16{0, 0}), &out, &largest) &&
                      AppendWmfRecord(U_WMRSETWINDOWEXT_set(U_POINT16{sw, sh}), &out, &largest) &&
                      AppendWmfRecord(U_WMRSTRETCHDIB_set(U_POINT16{0, 0}, U_POINT16{sw, sh}, U_POINT16{0, 0},
                                                          U_POINT16{sw, sh}, U_DIB_RGB_COLORS, U_SRCCOPY, info,
                                                          uint32_t(rows.size()), rows.data()),
                                      &out, &largest) &&
                      AppendWmfRecord(U_WMREOF_set(), &out, &largest);
    // Freed on success and failure alike, but not before the stretch record that reads it has been
    // built.
    std::free(info);
    if (!made) return 0;
    // The header: a disk metafile of version 3, its size in words.
    const uint32_t words = uint32_t(out.size() / 2);
    PutWord(out, 0, 1);
    PutWord(out, 2, uint16_t(kHeaderBytes / 2));
    PutWord(out, 4, 0x0300);
    // The 32-bit word count is split, low word first: 0x00012345 puts 0x2345 at offset 6 and
    // 0x0001 at offset 8. It includes the header's own 9 words.
    PutWord(out, 6, uint16_t(words));
    PutWord(out, 8, uint16_t(words >> 16));
    // The object count is zero because none of the records creates a pen, brush or other object.
    PutWord(out, 10, 0);
    PutWord(out, 12, uint16_t(largest));
    PutWord(out, 14, uint16_t(largest >> 16));
    PutWord(out, 16, 0);
    Handle h2 = 0;
    if (mac::PtrToHand(out.data(), &h2, int32_t(out.size())) != mac::noErr) return 0;
    return h2;
}

}  // namespace

Handle ConvertPictToFormat(Handle picture, uint32_t target, uint32_t subformat) {
    const mac::HandleBytes bytes = mac::BytesOfHandle(picture);
    // The converters below swap the header without checking the length again, so shorter data must
    // stop here.
    if (!bytes.data || bytes.size < kPictHeaderSize) return 0;
    if (target == kTargetEmf) return PictToEmf(bytes.data, bytes.size);
    if (target == kTargetWmf) return PictToWmf(bytes.data, bytes.size);
    if (target != kTargetConverter) return 0;
    Handle copy = 0;
    // This copy keeps its header in host order, like the handle it came from; just the exporter
    // path needs the swap.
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
    // An exporter that reports success but yields no bytes counts as a failure, so no empty handle
    // is returned.
    if (media::ExportPicture(subformat, pict, &file) != media::kMediaNoError || file.empty()) return 0;
    if (mac::PtrToHand(file.data(), &copy, int32_t(file.size())) != mac::noErr) return 0;
    return copy;
}

Handle PictOfMetafile(Handle emf) {
    const mac::HandleBytes bytes = mac::BytesOfHandle(emf);
    if (!bytes.data || bytes.size <= 0) return 0;
    const gdi::HENHMETAFILE metafile = gdi::SetEnhMetaFileBits(uint32_t(bytes.size), bytes.data);
    if (!metafile) return 0;
    // From here on the checks are nested rather than returning early, so that each path reaches
    // the metafile's deletion at the end.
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
                    // GDI may still hold drawing calls in a batch; the flush finishes them before
                    // the painter's contents are turned into a picture.
                    gdi::GdiFlush();
                    if (VPictData* pict = GetPictData(painter)) {
                        // The handle is taken out first so that it outlives the object deleted on
                        // the next line.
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
    // False means either unchanged or not a usable picture, so callers need *ok to tell them
    // apart. A block that is too short never reaches the repair.
    return *ok && CapPictComponentSize(picture);
}

