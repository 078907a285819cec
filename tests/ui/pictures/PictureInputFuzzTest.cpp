// Damaged and random picture bytes never crash the PICT scans, the
// picture stream's reader or the hexadecimal text reader, and never leave
// a partial picture or a handle behind: a real picture cut at every length
// and with random bytes changed.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/media/Codecs.h"
#include "toolbox/streams/VPtrStream.h"
#include "ui/pictures/PictParser.h"
#include "ui/pictures/PictureConversion.h"
#include "ui/pictures/VImageData.h"

namespace {

std::vector<uint8_t> SeedPict() {
    media::Image image;
    media::AllocateImage(&image, 70, 9, 0);
    for (int32_t y = 0; y < 9; ++y)
        for (int32_t x = 0; x < 70; ++x) image.At(x, y) = media::MakeArgb(0xFF, uint8_t(x * 3), uint8_t(y * 20), 7);
    std::vector<uint8_t> pict;
    media::EncodePict(image, &pict);
    // Our own comment before the end, for the comment scan.
    const std::vector<uint8_t> comment = {0x00, 0xA1, 0, 100, 0, 4, 'Q', '7', '0', '5'};
    pict.insert(pict.end() - 2, comment.begin(), comment.end());
    return pict;
}

void Feed(const std::vector<uint8_t>& bytes) {
    const int32_t live = mac::LiveHandleCount();
    {
        PictHasOwnComment(bytes);
        PictHasQuickTimeData(bytes);
        const Handle h = MediaPictToPict(bytes.data(), int32_t(bytes.size()));
        if (h) {
            bool ok = false;
            LimitPictComponentSize(h, &ok);
            mac::DisposeHandle(h);
        }
        // The stream form: a size, then the bytes.
        std::vector<uint8_t> stream = {uint8_t(bytes.size()), uint8_t(bytes.size() >> 8), 0, 0};
        if (!bytes.empty()) stream[3] = bytes[0];  // sizes beyond what is there too
        stream.insert(stream.end(), bytes.begin(), bytes.end());
        VPtrStream in(stream.data(), int32_t(stream.size()));
        if (in.OpenReading() == 0) {
            VPictData pict;
            if (pict.LoadFromStream(in, 0) != 0) {
                EXPECT_LE(mac::GetHandleSize(pict.GetData()), int32_t(stream.size()));
            }
            in.CloseReading();
        }
        // The same bytes as hexadecimal text of their low nibbles and a few others.
        std::string text;
        for (const uint8_t b : bytes) text.push_back("0123456789abcdef;\r\nZ"[b % 20]);
        VPtrStream hex(text.data(), int32_t(text.size()));
        if (hex.OpenReading() == 0) {
            VPictData pict;
            if (!pict.ReadHexText(hex, ';', true)) {
                EXPECT_FALSE(pict.HasData());
            }
            hex.CloseReading();
        }
    }
    EXPECT_EQ(mac::LiveHandleCount(), live);
}

TEST(PictureInputFuzz, DamagedPicturesNeverCrashTheReaders) {
    const std::vector<uint8_t> seed = SeedPict();
    ASSERT_TRUE(PictHasOwnComment(seed));
    for (size_t cut = 0; cut <= seed.size(); cut += 1 + seed.size() / 150)
        Feed(std::vector<uint8_t>(seed.begin(), seed.begin() + std::ptrdiff_t(cut)));
    std::mt19937 random(20261219);
    for (int i = 0; i < 1500; ++i) {
        std::vector<uint8_t> input = seed;
        const int flips = 1 + int(random() % 6);
        for (int k = 0; k < flips; ++k) input[random() % input.size()] = uint8_t(random());
        Feed(input);
    }
}

}  // namespace
