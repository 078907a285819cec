// The pictures the media tests start from, made in code: a 257 x 131
// gradient with lettering and a transparent edge; and the netpbm files
// through which the outside codecs read and write them.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/media/MediaImage.h"

namespace media_test {

using media::Argb;
using media::Image;

inline constexpr int32_t kFixtureWidth = 257;
inline constexpr int32_t kFixtureHeight = 131;

// Five-by-seven letters, a row a byte (bit 4 on the left).
inline constexpr uint8_t kLetterQ[7] = {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D};
inline constexpr uint8_t kLetter7[7] = {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08};

inline void DrawLetter(Image* image, const uint8_t (&rows)[7], int32_t left, int32_t top, int32_t scale) {
    for (int32_t r = 0; r < 7; ++r)
        for (int32_t c = 0; c < 5; ++c)
            if (rows[r] & (0x10 >> c))
                for (int32_t y = 0; y < scale; ++y)
                    for (int32_t x = 0; x < scale; ++x)
                        image->At(left + c * scale + x, top + r * scale + y) = media::MakeArgb(0xFF, 20, 10, 0);
}

// `colourBits` below 8 keeps that many high bits of each channel, for the
// formats of at most 256 colours. `transparentEdge` clears the alpha of the
// outer column and row on the right and bottom.
inline Image MakeFixture(int32_t colourBits = 8, bool transparentEdge = true) {
    Image image;
    media::AllocateImage(&image, kFixtureWidth, kFixtureHeight, 0);
    const uint8_t keep = uint8_t(0xFF << (8 - colourBits));
    for (int32_t y = 0; y < kFixtureHeight; ++y)
        for (int32_t x = 0; x < kFixtureWidth; ++x)
            image.At(x, y) = media::MakeArgb(0xFF, uint8_t(x * 255 / 256) & keep, uint8_t(y * 255 / 130) & keep,
                                             uint8_t((x + 2 * y) & 0xFF) & keep);
    DrawLetter(&image, kLetterQ, 30, 40, 6);
    DrawLetter(&image, kLetter7, 70, 40, 6);
    if (transparentEdge) {
        for (int32_t y = 0; y < kFixtureHeight; ++y) image.At(kFixtureWidth - 1, y) &= 0x00FFFFFF;
        for (int32_t x = 0; x < kFixtureWidth; ++x) image.At(x, kFixtureHeight - 1) &= 0x00FFFFFF;
    }
    return image;
}

// A picture of `colours` colours (a small palette repeated in bands).
inline Image MakePaletteFixture(int32_t colours) {
    Image image;
    media::AllocateImage(&image, 37, 23, 0);
    for (int32_t y = 0; y < image.height; ++y)
        for (int32_t x = 0; x < image.width; ++x) {
            const uint32_t i = uint32_t((x / 3 + y * 5) % colours);
            image.At(x, y) = media::MakeArgb(0xFF, uint8_t(i * 37), uint8_t(255 - i * 11), uint8_t(i * 97));
        }
    return image;
}

inline std::string TempPath(const std::string& name) {
    return "/tmp/q7-media-" + std::to_string(::getpid()) + "-" + name;
}

inline void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Runs a shell command; true when it exits 0.
inline bool RunShell(const std::string& command) { return std::system((command + " 2>/dev/null").c_str()) == 0; }

// The pixels as a binary PPM (P6), alpha dropped, or as the PAM with
// alpha that pamtopng reads.
inline std::vector<uint8_t> ToPpm(const Image& image) {
    std::string head = "P6\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n255\n";
    std::vector<uint8_t> out(head.begin(), head.end());
    for (const Argb p : image.pixels) out.insert(out.end(), {media::RedOf(p), media::GreenOf(p), media::BlueOf(p)});
    return out;
}
inline std::vector<uint8_t> ToPam(const Image& image) {
    std::string head = "P7\nWIDTH " + std::to_string(image.width) + "\nHEIGHT " + std::to_string(image.height) +
                       "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    std::vector<uint8_t> out(head.begin(), head.end());
    for (const Argb p : image.pixels)
        out.insert(out.end(), {media::RedOf(p), media::GreenOf(p), media::BlueOf(p), media::AlphaOf(p)});
    return out;
}

// Reads a binary PPM (P6) or PGM (P5) of 8-bit samples; a PGM's grey goes
// to every channel. An empty image when the bytes are not one.
inline Image FromPnm(const std::vector<uint8_t>& bytes) {
    Image image;
    std::string text(bytes.begin(), bytes.end());
    std::istringstream in(text);
    std::string magic;
    int32_t width = 0, height = 0, maxval = 0;
    in >> magic >> width >> height >> maxval;
    if ((magic != "P6" && magic != "P5") || maxval != 255 || width < 1 || height < 1) return image;
    const size_t start = size_t(in.tellg()) + 1;
    const size_t channels = magic == "P6" ? 3 : 1;
    if (bytes.size() < start + size_t(width) * size_t(height) * channels) return image;
    media::AllocateImage(&image, width, height, 0);
    for (size_t i = 0; i < image.pixels.size(); ++i) {
        const uint8_t* s = &bytes[start + i * channels];
        image.pixels[i] = channels == 3 ? media::MakeArgb(0xFF, s[0], s[1], s[2]) : media::MakeArgb(0xFF, s[0], s[0], s[0]);
    }
    return image;
}

// The largest difference of a colour channel between two pictures of one
// size (alpha left out); -1 when the sizes differ.
inline int32_t LargestColourDifference(const Image& a, const Image& b) {
    if (a.width != b.width || a.height != b.height || a.pixels.size() != b.pixels.size()) return -1;
    int32_t most = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i) {
        const Argb p = a.pixels[i], q = b.pixels[i];
        most = std::max({most, std::abs(media::RedOf(p) - media::RedOf(q)),
                         std::abs(media::GreenOf(p) - media::GreenOf(q)),
                         std::abs(media::BlueOf(p) - media::BlueOf(q))});
    }
    return most;
}

// The mean difference of the colour channels of two pictures of one size.
inline double MeanColourDifference(const Image& a, const Image& b) {
    if (a.width != b.width || a.height != b.height || a.pixels.empty()) return 255;
    double sum = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i) {
        const Argb p = a.pixels[i], q = b.pixels[i];
        sum += std::abs(media::RedOf(p) - media::RedOf(q)) + std::abs(media::GreenOf(p) - media::GreenOf(q)) +
               std::abs(media::BlueOf(p) - media::BlueOf(q));
    }
    return sum / double(a.pixels.size() * 3);
}

}  // namespace media_test
