// Feeds outside bytes to the drawing layer's metafile player: the bytes
// are taken as an enhanced metafile (refused unless its header holds) and
// played onto a small canvas at its frame's size and at half of it.
// Whatever the bytes, the play ends with no object of the layer left
// behind. Shared by the randomized test and the libFuzzer target.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "platform/gdi/Gdi.h"

namespace metafile_fuzz {

inline constexpr int32_t kCanvasSide = 64;

// Answers whether the bytes were a metafile that played.
inline bool FeedMetafile(const uint8_t* data, size_t size) {
    const gdi::HENHMETAFILE metafile = gdi::SetEnhMetaFileBits(uint32_t(size), data);
    if (!metafile) return false;
    const gdi::HDC dc = gdi::CreateCompatibleDC(0);
    gdi::BitmapInfo info{};
    info.header.width = kCanvasSide;
    info.header.height = -kCanvasSide;
    info.header.bitCount = 32;
    void* bits = nullptr;
    const gdi::HBITMAP bitmap = gdi::CreateDIBSection(dc, &info, gdi::kDibRgbColors, &bits);
    const gdi::HGDIOBJ old = gdi::SelectObject(dc, bitmap);
    const int32_t live = gdi::LiveObjectCount();
    bool played = false;
    gdi::Rect frame;
    if (gdi::GetEnhMetaFileFrame(metafile, &frame)) {
        const gdi::Rect natural{0, 0, frame.right - frame.left, frame.bottom - frame.top};
        const gdi::Rect half{0, 0, natural.right / 2 + 1, natural.bottom / 2 + 1};
        played = gdi::PlayEnhMetaFile(dc, metafile, &natural);
        gdi::PlayEnhMetaFile(dc, metafile, &half);
    }
    if (gdi::LiveObjectCount() != live) std::abort();
    gdi::SelectObject(dc, old);
    gdi::DeleteObject(bitmap);
    gdi::DeleteDC(dc);
    gdi::DeleteEnhMetaFile(metafile);
    return played;
}

}  // namespace metafile_fuzz
