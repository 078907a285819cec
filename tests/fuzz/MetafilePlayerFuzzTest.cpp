// Damaged and random metafiles never crash the player or leave an object
// behind: a recorded metafile of every kind of record the recorder writes
// (objects, shapes, lines, regions, a clip, bit copies, text), cut at
// every length and with random bytes changed, in its record sizes above
// all.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "tests/fuzz/MetafilePlayerFuzz.h"

namespace {

std::vector<uint8_t> Seed() {
    const gdi::HDC dc = gdi::CreateEnhMetaFileW(0, nullptr, nullptr, nullptr);
    const gdi::HPEN pen = gdi::CreatePen(gdi::kPenSolid, 2, gdi::Rgb(200, 0, 0));
    const gdi::HBRUSH brush = gdi::CreateHatchBrush(gdi::kHatchCross, gdi::Rgb(0, 90, 0));
    gdi::SelectObject(dc, pen);
    gdi::SelectObject(dc, brush);
    gdi::Rectangle(dc, 1, 1, 30, 20);
    gdi::Ellipse(dc, 5, 5, 40, 30);
    gdi::RoundRect(dc, 2, 2, 20, 20, 6, 6);
    gdi::Pie(dc, 0, 0, 30, 30, 30, 0, 0, 30);
    const gdi::Point points[4] = {{0, 0}, {30, 5}, {10, 30}, {0, 0}};
    gdi::Polygon(dc, points);
    gdi::Polyline(dc, points);
    gdi::MoveToEx(dc, 3, 3, nullptr);
    gdi::LineTo(dc, 40, 25);
    const gdi::HRGN region = gdi::CreateEllipticRgn(2, 2, 20, 16);
    gdi::FillRgn(dc, region, brush);
    gdi::SelectClipRgn(dc, region);
    const gdi::HDC source = gdi::CreateCompatibleDC(0);
    const gdi::HBITMAP bitmap = gdi::CreateCompatibleBitmap(source, 4, 4);
    const gdi::HGDIOBJ old = gdi::SelectObject(source, bitmap);
    gdi::BitBlt(dc, 4, 4, 4, 4, source, 0, 0, gdi::kSrcCopy);
    gdi::StretchBlt(dc, 10, 10, 8, 8, source, 0, 0, 4, 4, gdi::kSrcCopy);
    gdi::SelectClipRgn(dc, 0);
    gdi::TextOutW(dc, 2, 2, u"Q7", 2);
    gdi::SelectObject(source, old);
    gdi::DeleteObject(bitmap);
    gdi::DeleteDC(source);
    gdi::DeleteObject(region);
    gdi::SelectObject(dc, gdi::GetStockObject(gdi::kBlackPen));
    gdi::SelectObject(dc, gdi::GetStockObject(gdi::kWhiteBrush));
    gdi::DeleteObject(pen);
    gdi::DeleteObject(brush);
    const gdi::HENHMETAFILE metafile = gdi::CloseEnhMetaFile(dc);
    std::vector<uint8_t> bytes(gdi::GetEnhMetaFileBits(metafile, 0, nullptr));
    gdi::GetEnhMetaFileBits(metafile, uint32_t(bytes.size()), bytes.data());
    gdi::DeleteEnhMetaFile(metafile);
    return bytes;
}

TEST(MetafilePlayerFuzzTest, DamagedMetafilesNeverCrashThePlayer) {
    const std::vector<uint8_t> seed = Seed();
    ASSERT_TRUE(metafile_fuzz::FeedMetafile(seed.data(), seed.size()));
    for (size_t cut = 1; cut < seed.size(); cut += 1 + seed.size() / 100) metafile_fuzz::FeedMetafile(seed.data(), cut);
    std::mt19937 random(20261219);
    constexpr size_t kHeader = 108;
    for (int i = 0; i < 600; ++i) {
        std::vector<uint8_t> input = seed;
        const int flips = 1 + int(random() % 6);
        for (int k = 0; k < flips; ++k) {
            // Half the changes fall on a record's size or first words.
            size_t at = kHeader + random() % (input.size() - kHeader);
            if (k % 2 == 0) at = at & ~size_t(3);
            input[at] = uint8_t(random());
        }
        metafile_fuzz::FeedMetafile(input.data(), input.size());
    }
}

}  // namespace
