// ImageMagick as an independent reader of the PICT pictures we write: a
// picture is written to a file with the 512-byte header PICT files carry
// and read back by the tool as plain RGB, for the tests that hold our
// player's pixels against someone else's (standard library only).
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace test_support {

// The converter by the names the packages install (a tool merely called
// "convert" may be something else); empty when it is not installed.
inline std::string ImageMagickTool() {
    for (const char* tool : {"convert-im6.q16", "convert-im6", "magick"}) {
        const std::string probe = std::string("command -v ") + tool + " >/dev/null 2>&1";
        if (std::system(probe.c_str()) == 0) return tool;
    }
    return {};
}

// What the tool read: 8-bit red, green and blue from the top left.
struct MagickPixels {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> rgb;
    // Red, green and blue of pixel (x, y) as 0xRRGGBB.
    uint32_t At(int32_t x, int32_t y) const {
        const uint8_t* p = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
        return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
    }
};

// A PICT (big-endian throughout, without its file header) as the tool reads
// it; nothing (width 0) when the tool refuses it.
inline MagickPixels ReadPictWithImageMagick(const std::vector<uint8_t>& pict) {
    const std::string stem = "/tmp/q7-magick-" + std::to_string(::getpid());
    const std::string file = stem + ".pict", out = stem + ".ppm";
    std::vector<uint8_t> bytes(512, 0);
    bytes.insert(bytes.end(), pict.begin(), pict.end());
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    const std::string command = ImageMagickTool() + " PICT:" + file + " -alpha off -depth 8 ppm:" + out + " 2>/dev/null";
    MagickPixels read;
    if (std::system(command.c_str()) == 0) {
        std::ifstream in(out, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        std::istringstream head(text);
        std::string magic;
        int32_t width = 0, height = 0, maxval = 0;
        head >> magic >> width >> height >> maxval;
        const size_t start = size_t(head.tellg()) + 1;
        const size_t size = size_t(width) * size_t(height) * 3;
        if (magic == "P6" && maxval == 255 && width > 0 && height > 0 && text.size() >= start + size) {
            read.width = width;
            read.height = height;
            read.rgb.assign(text.begin() + std::ptrdiff_t(start), text.begin() + std::ptrdiff_t(start + size));
        }
    }
    ::unlink(file.c_str());
    ::unlink(out.c_str());
    return read;
}

}  // namespace test_support
