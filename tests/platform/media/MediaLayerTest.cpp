// The media layer against the outside codecs: a fixture encoded by the
// outside tools and imported here draws the pixels the outside decoders
// give; our exports read back through the outside decoders; hostile files
// (cut, claiming huge sizes, with negative lengths) end in an error with
// nothing kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/media/Codecs.h"
#include "platform/media/MediaLayer.h"
#include "platform/toolbox/ByteOrder.h"
#include "tests/support/ImageMagick.h"
#include "tests/platform/media/MediaFixtures.h"

namespace {

using namespace media_test;
using media::Bytes;

struct LogCapture {
    std::vector<std::string> lines;
    LogCapture() {
        media::SetMediaLogHook([this](std::string_view line) { lines.emplace_back(line); });
    }
    ~LogCapture() { media::SetMediaLogHook(nullptr); }
};

// The frame of a PICT (top, left, bottom, right).
std::vector<int32_t> FrameOf(const std::vector<uint8_t>& pict) {
    if (pict.size() < 10) return {};
    return {int16_t(mac::LoadBE16(&pict[2])), int16_t(mac::LoadBE16(&pict[4])), int16_t(mac::LoadBE16(&pict[6])),
            int16_t(mac::LoadBE16(&pict[8]))};
}

struct OutsideCodec {
    const char* name;
    uint32_t subType;
    int32_t colourBits;     // of the fixture the tool is given
    const char* encode;     // {in} a PPM (or PAM for PNG), {out} the file
    const char* decode;     // {in} the file, to a PPM on standard output
    int32_t tolerance;
};

std::string Expand(std::string command, const std::string& in, const std::string& out) {
    for (auto [key, value] : {std::pair<std::string, std::string>{"{in}", in}, {"{out}", out}}) {
        for (size_t at = command.find(key); at != std::string::npos; at = command.find(key))
            command.replace(at, key.size(), value);
    }
    return command;
}

const OutsideCodec kOutsideCodecs[] = {
    {"jpeg", media::kSubtypeJpeg, 8, "cjpeg -quality 90 -dct int {in} > {out}", "djpeg -dct int -ppm {in}", 1},
    {"png", media::kSubtypePng, 8, "pamtopng {in} > {out}", "pngtopnm {in}", 0},
    {"gif", media::kSubtypeGif, 3, "pamtogif {in} > {out}", "giftopnm {in}", 0},
    {"tiff", media::kSubtypeTiff, 8, "pamtotiff -lzw {in} > {out}", "tifftopnm {in}", 0},
    {"bmp", media::kSubtypeBmp, 8, "ppmtobmp {in} > {out}", "bmptopnm {in}", 0},
};

TEST(MediaLayer, ImportsDrawWhatTheOutsideDecodersGive) {
    for (const OutsideCodec& codec : kOutsideCodecs) {
        SCOPED_TRACE(codec.name);
        const Image fixture = MakeFixture(codec.colourBits);
        const std::string source = TempPath(std::string(codec.name) + ".pnm");
        const std::string file = TempPath(std::string(codec.name) + ".file");
        const std::string decoded = TempPath(std::string(codec.name) + ".ppm");
        WriteFile(source, codec.subType == media::kSubtypePng ? ToPam(fixture) : ToPpm(fixture));
        ASSERT_TRUE(RunShell(Expand(codec.encode, source, file))) << "the outside tools (scripts/install-deps)";
        ASSERT_TRUE(RunShell(Expand(codec.decode, file, "") + " > " + decoded));
        const Image outside = FromPnm(ReadFile(decoded));
        ASSERT_EQ(outside.width, kFixtureWidth);

        const std::vector<uint8_t> bytes = ReadFile(file);
        EXPECT_EQ(media::SubtypeOfPictureBytes(bytes), codec.subType);
        std::vector<uint8_t> pict;
        ASSERT_EQ(media::ImportPictureBytes(codec.subType, bytes, &pict), media::kMediaNoError);
        EXPECT_EQ(FrameOf(pict), (std::vector<int32_t>{0, 0, kFixtureHeight, kFixtureWidth}));
        // One packed 32-bit direct-bits opcode, two-byte counts at this width.
        ASSERT_GT(pict.size(), 62u);
        EXPECT_EQ(mac::LoadBE16(&pict[54]), 0x009A);
        EXPECT_EQ(mac::LoadBE16(&pict[60]), 0x8000 | (kFixtureWidth * 4));
        Image ours;
        ASSERT_EQ(media::PictToImage(pict, &ours), media::kMediaNoError);
        EXPECT_LE(LargestColourDifference(ours, outside), codec.tolerance);
        if (codec.subType == media::kSubtypePng) {
            // The transparent edge came through as alpha.
            EXPECT_EQ(media::AlphaOf(ours.At(kFixtureWidth - 1, 5)), 0);
            EXPECT_EQ(media::AlphaOf(ours.At(5, 5)), 0xFF);
        }
        for (const auto& path : {source, file, decoded}) ::unlink(path.c_str());
    }
}

// Our exports, read back by the outside decoders: exact where the format
// is lossless; a lossy one equals our own decoding of it within a step.
// ImageMagick reads each as the outside decoder does.
TEST(MediaLayer, ExportsReadBackThroughTheOutsideDecoders) {
    struct Case {
        const char* name;
        uint32_t subType;
        int32_t colourBits;
        const char* decode;
        bool exact;  // equal to the fixture, else to our decoding of the export
        int32_t tolerance;
        double meanBound = 0;  // of a lossy export from the fixture
    };
    const Case cases[] = {
        {"png", media::kSubtypePng, 8, "pngtopnm {in}", true, 0},
        {"tiff", media::kSubtypeTiff, 8, "tifftopnm {in}", true, 0},
        {"bmp", media::kSubtypeBmp, 8, "bmptopnm {in}", true, 0},
        {"gif", media::kSubtypeGif, 8, "giftopnm {in}", false, 0, 10.0},
        {"jpeg", media::kSubtypeJpeg, 8, "djpeg -dct int -ppm {in}", false, 1, 4.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only PNG is read back with its alpha.
        const Image fixture = MakeFixture(c.colourBits, c.subType == media::kSubtypePng);
        std::vector<uint8_t> pict;
        ASSERT_EQ(media::ImageToPict(fixture, &pict), media::kMediaNoError);
        std::vector<uint8_t> file;
        ASSERT_EQ(media::ExportPicture(c.subType, pict, &file), media::kMediaNoError);
        const std::string path = TempPath(std::string("export.") + c.name);
        const std::string decoded = TempPath(std::string("export-") + c.name + ".ppm");
        WriteFile(path, file);
        ASSERT_TRUE(RunShell(Expand(c.decode, path, "") + " > " + decoded));
        const Image outside = FromPnm(ReadFile(decoded));
        if (c.exact) {
            EXPECT_EQ(LargestColourDifference(outside, fixture), 0);
        } else {
            std::vector<uint8_t> back;
            ASSERT_EQ(media::ImportPictureBytes(c.subType, file, &back), media::kMediaNoError);
            Image ours;
            ASSERT_EQ(media::PictToImage(back, &ours), media::kMediaNoError);
            EXPECT_LE(LargestColourDifference(outside, ours), c.tolerance);
            EXPECT_LT(MeanColourDifference(outside, fixture), c.meanBound);  // still the same picture
        }
        // ImageMagick, a second reader, sees what the format's own tool sees.
        if (const std::string magick = test_support::ImageMagickTool(); !magick.empty()) {
            ASSERT_TRUE(RunShell(magick + " " + path + " -alpha off -depth 8 ppm:" + decoded));
            EXPECT_LE(LargestColourDifference(FromPnm(ReadFile(decoded)), outside), c.tolerance);
        }
        if (c.subType == media::kSubtypePng) {
            ASSERT_TRUE(RunShell("pngtopnm -alpha " + path + " > " + decoded));
            const Image alpha = FromPnm(ReadFile(decoded));
            ASSERT_EQ(alpha.width, kFixtureWidth);
            EXPECT_EQ(media::RedOf(alpha.At(kFixtureWidth - 1, 3)), 0);
            EXPECT_EQ(media::RedOf(alpha.At(3, 3)), 255);
        }
        ::unlink(path.c_str());
        ::unlink(decoded.c_str());
    }
}

// Colour-table BMPs of 1, 4 and 8 bits as ppmtobmp writes them.
TEST(MediaLayer, PaletteBmpsOfEachDepthDecode) {
    for (const auto& [bits, colours] : {std::pair{1, 2}, {4, 16}, {8, 200}}) {
        SCOPED_TRACE(bits);
        const Image fixture = MakePaletteFixture(colours);
        const std::string source = TempPath("palette.ppm");
        const std::string file = TempPath("palette.bmp");
        WriteFile(source, ToPpm(fixture));
        ASSERT_TRUE(RunShell("ppmtobmp -bpp=" + std::to_string(bits) + " " + source + " > " + file));
        Image ours;
        ASSERT_EQ(media::DecodeBmp(ReadFile(file), &ours), media::kMediaNoError);
        EXPECT_EQ(LargestColourDifference(ours, fixture), 0);
        ::unlink(source.c_str());
        ::unlink(file.c_str());
    }
}

// Our own BMPs of 32 bits, plain and through bit fields, top-down too.
TEST(MediaLayer, ThirtyTwoBitBmpsWithAndWithoutBitFields) {
    auto make = [](bool bitFields, bool topDown) {
        std::vector<uint8_t> f(14 + 40 + 12 + 2 * 2 * 4, 0);
        f[0] = 'B';
        f[1] = 'M';
        mac::StoreLE32(&f[10], 14 + 40 + 12);
        mac::StoreLE32(&f[14], 40);
        mac::StoreLE32(&f[18], 2);
        mac::StoreLE32(&f[22], uint32_t(topDown ? -2 : 2));
        mac::StoreLE16(&f[26], 1);
        mac::StoreLE16(&f[28], 32);
        mac::StoreLE32(&f[30], bitFields ? 3 : 0);
        // Masks that put red in the low byte.
        mac::StoreLE32(&f[54], 0x000000FF);
        mac::StoreLE32(&f[58], 0x0000FF00);
        mac::StoreLE32(&f[62], 0x00FF0000);
        const uint32_t pixels[4] = {0x00112233, 0x00445566, 0x00778899, 0x00AABBCC};
        for (int i = 0; i < 4; ++i) mac::StoreLE32(&f[66 + size_t(i) * 4], pixels[i]);
        return f;
    };
    Image image;
    ASSERT_EQ(media::DecodeBmp(make(false, false), &image), media::kMediaNoError);
    EXPECT_EQ(image.At(0, 1), 0xFF112233u);  // bottom-up: the first row is the last
    ASSERT_EQ(media::DecodeBmp(make(false, true), &image), media::kMediaNoError);
    EXPECT_EQ(image.At(0, 0), 0xFF112233u);
    ASSERT_EQ(media::DecodeBmp(make(true, true), &image), media::kMediaNoError);
    EXPECT_EQ(image.At(1, 0), 0xFF665544u);
    // Compressed rows are refused.
    std::vector<uint8_t> rle = make(false, false);
    mac::StoreLE32(&rle[30], 1);
    EXPECT_EQ(media::DecodeBmp(rle, &image), media::kMediaFailure);
    EXPECT_TRUE(image.pixels.empty());
}

// Our PICT keeps every pixel and its alpha, at the widths where rows stop
// being packed (under 8 row bytes) and where counts become words (past 250).
TEST(MediaLayer, PictRoundTripKeepsEveryPixel) {
    for (const int32_t width : {1, 2, 62, 63, 257}) {
        SCOPED_TRACE(width);
        Image image;
        media::AllocateImage(&image, width, 5, 0);
        for (int32_t y = 0; y < 5; ++y)
            for (int32_t x = 0; x < width; ++x)
                image.At(x, y) = media::MakeArgb(uint8_t(x == 0 ? 0x80 : 0xFF), uint8_t(x), uint8_t(y * 40),
                                                 uint8_t(x / 4));
        std::vector<uint8_t> pict;
        ASSERT_EQ(media::EncodePict(image, &pict), media::kMediaNoError);
        EXPECT_EQ(pict.size() % 2, 0u);
        EXPECT_EQ(mac::LoadBE16(&pict[pict.size() - 2]), 0x00FF);
        Image back;
        ASSERT_EQ(media::DecodePict(pict, &back), media::kMediaNoError);
        EXPECT_EQ(back.pixels, image.pixels);
    }
}

// A pixel map drawn at its own size where the frame starts inside it: only
// the part within the frame and the clip lands, each pixel where it was.
TEST(MediaLayer, PixelsAtTheirOwnSizeLandClippedToTheFrame) {
    Image image;
    media::AllocateImage(&image, 20, 10, 0);
    for (int32_t y = 0; y < 10; ++y)
        for (int32_t x = 0; x < 20; ++x) image.At(x, y) = media::MakeArgb(0xFF, uint8_t(x * 10), uint8_t(y * 20), 9);
    std::vector<uint8_t> pict;
    ASSERT_EQ(media::EncodePict(image, &pict), media::kMediaNoError);
    // The frame moved to (3, 5, 13, 25); the pixels stay at (0, 0, 10, 20).
    for (const auto& [at, value] : {std::pair{2, 3}, {4, 5}, {6, 13}, {8, 25}}) mac::StoreBE16(&pict[size_t(at)], uint16_t(value));
    Image played;
    ASSERT_EQ(media::DecodePict(pict, &played), media::kMediaNoError);
    ASSERT_EQ(played.width, 20);
    ASSERT_EQ(played.height, 10);
    for (int32_t y = 0; y < 10; ++y)
        for (int32_t x = 0; x < 20; ++x) {
            const bool covered = x + 5 < 20 && y + 3 < 10;
            EXPECT_EQ(played.At(x, y), covered ? image.At(x + 5, y + 3) : media::MakeArgb(0xFF, 0xFF, 0xFF, 0xFF))
                << x << ", " << y;
        }
}

TEST(MediaLayer, ComponentsAndAbsentSubtypes) {
    EXPECT_EQ(media::MediaLayerVersion(), 0x04000000);
    for (const uint32_t type : {media::kImporterType, media::kExporterType}) {
        std::vector<uint32_t> subtypes;
        for (const auto& info : media::ListImageComponents(type)) subtypes.push_back(info.subType);
        EXPECT_EQ(subtypes, (std::vector<uint32_t>{media::kSubtypePict, media::kSubtypeJpeg, media::kSubtypePng,
                                                   media::kSubtypeGif, media::kSubtypeTiff, media::kSubtypeBmp}));
        EXPECT_FALSE(media::HasImageComponent(type, media::kSubtypePhotoshop));
    }
    EXPECT_TRUE(media::ListImageComponents(media::FourCc('x', 'x', 'x', 'x')).empty());
    LogCapture log;
    std::vector<uint8_t> pict;
    ASSERT_EQ(media::ImageToPict(MakeFixture(), &pict), media::kMediaNoError);
    std::vector<uint8_t> out{1, 2, 3};
    EXPECT_EQ(media::ExportPicture(media::kSubtypePhotoshop, pict, &out), media::kMediaFailure);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(media::ImportPictureBytes(media::kSubtypePhotoshop, pict, &out), media::kMediaFailure);
    EXPECT_EQ(media::ConvertQTFile("/tmp/x", nullptr, 0, 0), media::kMediaFailure);
    // A PICT file exports with its zeroed 512-byte header and imports back.
    ASSERT_EQ(media::ExportPicture(media::kSubtypePict, pict, &out), media::kMediaNoError);
    ASSERT_EQ(out.size(), pict.size() + 512);
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + 512, out.end()), pict);
    EXPECT_EQ(media::SubtypeOfPictureBytes(out), media::kSubtypePict);
    std::vector<uint8_t> back;
    ASSERT_EQ(media::ImportPictureBytes(media::kSubtypePict, out, &back), media::kMediaNoError);
    EXPECT_EQ(back, pict);
}

// Hostile files of every format: cut at half their length, or claiming
// 100,000 pixels a side (or the most the format can say, when that is
// less, and still over 32767): an error, the reason logged, nothing kept.
TEST(MediaLayer, HostileFilesEndInAnErrorWithNothingKept) {
    const Image fixture = MakeFixture(3);
    using Encode = std::function<int32_t(const Image&, std::vector<uint8_t>*)>;
    using Decode = int32_t (*)(Bytes, Image*);
    auto crc = [](const uint8_t* p, size_t n) {
        uint32_t c = 0xFFFFFFFFu;
        for (size_t i = 0; i < n; ++i) {
            c ^= p[i];
            for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
        }
        return ~c;
    };
    struct Case {
        const char* name;
        Encode encode;
        Decode decode;
        std::function<void(std::vector<uint8_t>&)> claimHuge;
    };
    const Case cases[] = {
        {"jpeg", [](const Image& i, std::vector<uint8_t>* o) { return media::EncodeJpeg(i, 80, o); },
         media::DecodeJpeg,
         [](std::vector<uint8_t>& f) {
             for (size_t i = 2; i + 9 < f.size(); ++i)
                 if (f[i] == 0xFF && f[i + 1] == 0xC0) {  // the frame's height and width
                     mac::StoreBE16(&f[i + 5], 65000);
                     mac::StoreBE16(&f[i + 7], 65000);
                     return;
                 }
         }},
        {"png", media::EncodePng, media::DecodePng,
         [&](std::vector<uint8_t>& f) {
             mac::StoreBE32(&f[16], 100000);
             mac::StoreBE32(&f[20], 100000);
             mac::StoreBE32(&f[29], crc(&f[12], 17));
         }},
        {"gif", media::EncodeGif, media::DecodeGif,
         [](std::vector<uint8_t>& f) {
             mac::StoreLE16(&f[6], 65000);
             mac::StoreLE16(&f[8], 65000);
         }},
        {"tiff", media::EncodeTiff, media::DecodeTiff,
         [](std::vector<uint8_t>& f) {
             // The width and length entries of the first directory.
             const uint32_t ifd = mac::LoadLE32(&f[4]);
             const uint16_t count = mac::LoadLE16(&f[ifd]);
             for (uint16_t e = 0; e < count; ++e) {
                 uint8_t* entry = &f[ifd + 2 + size_t(e) * 12];
                 const uint16_t tag = mac::LoadLE16(entry);
                 if (tag == 256 || tag == 257) {
                     mac::StoreLE16(entry + 2, 4);  // a long
                     mac::StoreLE32(entry + 8, 100000);
                 }
             }
         }},
        {"bmp", media::EncodeBmp, media::DecodeBmp,
         [](std::vector<uint8_t>& f) {
             mac::StoreLE32(&f[18], 100000);
             mac::StoreLE32(&f[22], 100000);
         }},
        {"pict", media::EncodePict, media::DecodePict,
         [](std::vector<uint8_t>& f) {
             // The frame cannot say more than 32767: the pixel map's bounds
             // claim a negative size instead.
             mac::StoreBE16(&f[6], 0x8001);
             mac::StoreBE16(&f[8], 0x8001);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> file;
        ASSERT_EQ(c.encode(fixture, &file), media::kMediaNoError);
        Image image;
        ASSERT_EQ(c.decode(file, &image), media::kMediaNoError);
        {
            LogCapture log;
            const std::vector<uint8_t> half(file.begin(), file.begin() + std::ptrdiff_t(file.size() / 2));
            EXPECT_EQ(c.decode(half, &image), media::kMediaFailure);
            EXPECT_TRUE(image.pixels.empty());
            EXPECT_EQ(image.width, 0);
            EXPECT_FALSE(log.lines.empty());
        }
        {
            LogCapture log;
            std::vector<uint8_t> huge = file;
            c.claimHuge(huge);
            EXPECT_EQ(c.decode(huge, &image), media::kMediaFailure);
            EXPECT_TRUE(image.pixels.empty());
            ASSERT_FALSE(log.lines.empty());
        }
        for (size_t cut = 0; cut < file.size(); cut += 1 + file.size() / 97) {
            const std::vector<uint8_t> part(file.begin(), file.begin() + std::ptrdiff_t(cut));
            LogCapture quiet;
            c.decode(part, &image);
        }
    }
}

// A PICT whose opcode claims a negative length (a region of size -4), a
// size under its own, or a length past its end is refused.
TEST(MediaLayer, PictLengthsOutsideTheDataEndTheScan) {
    auto picture = [](std::vector<uint8_t> opcodes) {
        std::vector<uint8_t> p = {0, 0, 0, 0, 0, 0, 0, 4, 0, 4, 0x00, 0x11, 0x02, 0xFF};
        p.insert(p.end(), opcodes.begin(), opcodes.end());
        return p;
    };
    LogCapture log;
    Image image;
    EXPECT_EQ(media::DecodePict(picture({0x00, 0x01, 0xFF, 0xFC, 0, 0, 0, 0}), &image), media::kMediaFailure);
    EXPECT_TRUE(image.pixels.empty());
    EXPECT_EQ(media::DecodePict(picture({0x00, 0xA1, 0, 100, 0x7F, 0xFF, 0, 0}), &image), media::kMediaFailure);
    EXPECT_EQ(media::DecodePict(picture({0x00, 0x70, 0x00, 0x01}), &image), media::kMediaFailure);
    EXPECT_EQ(media::DecodePict(picture({0x81, 0x00, 0xFF, 0xFF, 0xFF, 0xF0}), &image), media::kMediaFailure);
    // A comment, then the end: a white 4 x 4 picture.
    ASSERT_EQ(media::DecodePict(picture({0x00, 0xA0, 0, 7, 0x00, 0xFF}), &image), media::kMediaNoError);
    EXPECT_EQ(image.width, 4);
    EXPECT_EQ(image.At(3, 3), 0xFFFFFFFFu);
    // Without its end opcode the picture is cut.
    EXPECT_EQ(media::DecodePict(picture({0x00, 0xA0, 0, 7}), &image), media::kMediaFailure);
}

// The setting "maximum picture pixels" refuses what is over it before any
// allocation, and a value below 1 restores 64 million.
TEST(MediaLayer, MaximumPicturePixelsRefusesLargerPictures) {
    std::vector<uint8_t> png;
    ASSERT_EQ(media::EncodePng(MakeFixture(), &png), media::kMediaNoError);
    media::SetMaximumPicturePixels(kFixtureWidth * kFixtureHeight - 1);
    LogCapture log;
    Image image;
    EXPECT_EQ(media::DecodePng(png, &image), media::kMediaFailure);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find("maximum picture pixels"), std::string::npos) << log.lines[0];
    media::SetMaximumPicturePixels(0);
    EXPECT_EQ(media::MaximumPicturePixels(), 64'000'000);
    EXPECT_EQ(media::DecodePng(png, &image), media::kMediaNoError);
}

}  // namespace

// The largest difference of a colour channel between ImageMagick's reading
// and our player's pixels; -1 when the sizes differ.
int32_t DifferenceFromMagick(const test_support::MagickPixels& theirs, const Image& ours) {
    if (theirs.width != ours.width || theirs.height != ours.height) return -1;
    int32_t most = 0;
    for (int32_t y = 0; y < ours.height; ++y)
        for (int32_t x = 0; x < ours.width; ++x) {
            const uint32_t t = theirs.At(x, y);
            const Argb o = ours.At(x, y);
            most = std::max({most, std::abs(int32_t(t >> 16) - media::RedOf(o)),
                             std::abs(int32_t((t >> 8) & 0xFF) - media::GreenOf(o)),
                             std::abs(int32_t(t & 0xFF) - media::BlueOf(o))});
        }
    return most;
}

// Every PICT the layer writes, read back by ImageMagick with our player's
// pixels: pictures encoded at widths around where the rows' counts become
// words, with alpha, every import, and a JPEG kept compressed (0x8200, read
// by ImageMagick's own JPEG decoder: within a step). Left out are widths
// beyond ImageMagick: it judges by 3 bytes a pixel where the picture's row
// bytes hold 4, so it takes counts as words only past 200 (refusing widths
// 63 to 66, whose 252 to 264 row bytes make them words) and reads rows of
// one or two pixels as unpacked planes (ours: unpacked 4-byte pixels below
// 8 row bytes, packed from 8).
TEST(MediaLayer, ImageMagickReadsEveryPictWrittenWithOurPixels) {
    if (test_support::ImageMagickTool().empty()) GTEST_SKIP() << "ImageMagick is not installed (scripts/install-deps)";
    media::InstallMediaLayer();  // our player draws 0x8200 through the layer's hook
    struct Written {
        std::string name;
        std::vector<uint8_t> pict;
        int32_t tolerance = 0;
    };
    std::vector<Written> written;
    for (const int32_t width : {3, 62, 67, 257}) {
        Image image;
        media::AllocateImage(&image, width, 5, 0);
        for (int32_t y = 0; y < 5; ++y)
            for (int32_t x = 0; x < width; ++x)
                image.At(x, y) = media::MakeArgb(0xFF, uint8_t(x), uint8_t(y * 40), uint8_t(255 - x / 4));
        written.push_back({"encoded " + std::to_string(width), {}});
        ASSERT_EQ(media::EncodePict(image, &written.back().pict), media::kMediaNoError);
    }
    written.push_back({"encoded with alpha", {}});
    ASSERT_EQ(media::ImageToPict(MakeFixture(), &written.back().pict), media::kMediaNoError);
    written.push_back({"compressed", {}, 1});
    ASSERT_EQ(media::EncodeCompressedImagePict(MakeFixture(8, false), 90, &written.back().pict), media::kMediaNoError);
    for (const OutsideCodec& codec : kOutsideCodecs) {
        const std::string source = TempPath(std::string(codec.name) + ".pnm");
        const std::string file = TempPath(std::string(codec.name) + ".file");
        const Image fixture = MakeFixture(codec.colourBits);
        WriteFile(source, codec.subType == media::kSubtypePng ? ToPam(fixture) : ToPpm(fixture));
        ASSERT_TRUE(RunShell(Expand(codec.encode, source, file))) << codec.name;
        written.push_back({std::string("imported ") + codec.name, {}});
        ASSERT_EQ(media::ImportPictureBytes(codec.subType, ReadFile(file), &written.back().pict), media::kMediaNoError);
        ::unlink(source.c_str());
        ::unlink(file.c_str());
    }
    for (const Written& w : written) {
        SCOPED_TRACE(w.name);
        Image ours;
        ASSERT_EQ(media::PictToImage(w.pict, &ours), media::kMediaNoError);
        const int32_t difference = DifferenceFromMagick(test_support::ReadPictWithImageMagick(w.pict), ours);
        EXPECT_GE(difference, 0) << "ImageMagick read no picture of our size";
        EXPECT_LE(difference, w.tolerance);
    }
}
