// WBMP pictures: the header's multi-byte sizes, rows padded to bytes, sides
// cut to 255, and a pattern read back pixel by pixel by netpbm's reader.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/media/MediaLayer.h"
#include "web/WbmpEncoder.h"

namespace wbmp_encoder_test {

using Bytes = std::vector<uint8_t>;

// A 32-bit map of width by height, white where white(x, y) says.
template <typename F>
Bytes Map(int32_t width, int32_t height, F white) {
    Bytes map(size_t(width) * size_t(height) * 4, 0);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            if (white(x, y)) map[(size_t(y) * size_t(width) + size_t(x)) * 4 + 2] = 0x10;
    return map;
}

TEST(WbmpEncoder, HeaderAndRowsFollowTheFormat) {
    const Bytes white = Map(10, 3, [](int32_t, int32_t) { return true; });
    const Bytes ten = web::PackWbmpRows(3, 10, {white, 40, 4});
    EXPECT_EQ(ten, (Bytes{0, 0, 10, 3, 0xFF, 0xC0, 0xFF, 0xC0, 0xFF, 0xC0}));

    const struct {
        uint32_t value;
        Bytes coded;
    } kIntegers[] = {{0, {0}}, {127, {0x7F}}, {128, {0x81, 0x00}}, {200, {0x81, 0x48}}, {255, {0x81, 0x7F}}};
    for (const auto& c : kIntegers) {
        Bytes out;
        web::AppendWbmpInteger(out, c.value);
        EXPECT_EQ(out, c.coded) << c.value;
    }

    // Wider than 255: cut to 255 columns of 32 bytes a row.
    const Bytes wide = Map(300, 2, [](int32_t, int32_t) { return false; });
    const Bytes cut = web::PackWbmpRows(2, 300, {wide, 1200, 4});
    EXPECT_EQ(Bytes(cut.begin(), cut.begin() + 6), (Bytes{0, 0, 0x81, 0x7F, 2, 0}));
    EXPECT_EQ(cut.size(), 5u + 2 * 32);

    // Without a picture: one white pixel.
    const Handle none = web::EncodeWbmp(0);
    ASSERT_NE(none, Handle(0));
    const mac::HandleBytes b = mac::BytesOfHandle(none);
    EXPECT_EQ(Bytes(b.data, b.data + b.size), (Bytes{0, 0, 1, 1, 0x80}));
    mac::DisposeHandle(none);
}

TEST(WbmpEncoder, APictureIsPlayedOntoWhite) {
    // Ten by three: black on the left half, white on the right, and one
    // transparent pixel, which the white shows through.
    media::Image image;
    image.width = 10;
    image.height = 3;
    image.pixels.assign(30, media::MakeArgb(0xFF, 0, 0, 0));
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 5; x < 10; ++x) image.At(x, y) = media::MakeArgb(0xFF, 0xFF, 0xFF, 0xFF);
    image.At(0, 2) = media::MakeArgb(0, 0, 0, 0);
    std::vector<uint8_t> pict;
    ASSERT_EQ(media::ImageToPict(image, &pict), media::kMediaNoError);
    // A picture handle keeps its header in host order.
    for (size_t i = 0; i < 10; i += 2) std::swap(pict[i], pict[i + 1]);
    Handle picture = 0;
    ASSERT_EQ(mac::PtrToHand(pict.data(), &picture, int32_t(pict.size())), mac::noErr);
    const Handle wbmp = web::EncodeWbmp(picture);
    ASSERT_NE(wbmp, Handle(0));
    const mac::HandleBytes b = mac::BytesOfHandle(wbmp);
    EXPECT_EQ(Bytes(b.data, b.data + b.size), (Bytes{0, 0, 10, 3, 0x07, 0xC0, 0x07, 0xC0, 0x87, 0xC0}));
    mac::DisposeHandle(wbmp);
    mac::DisposeHandle(picture);
}

TEST(WbmpEncoder, NetpbmReadsThePixelsBack) {
    ASSERT_EQ(::access("/usr/bin/wbmptopbm", X_OK), 0) << "netpbm (scripts/install-deps) is missing";
    const auto white = [](int32_t x, int32_t y) { return (x * 3 + y * 5) % 7 < 3; };
    const Bytes map = Map(21, 9, white);
    const Bytes wbmp = web::PackWbmpRows(9, 21, {map, 84, 4});
    char name[] = "/tmp/q7-wbmp-XXXXXX";
    const int fd = ::mkstemp(name);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, wbmp.data(), wbmp.size()), ssize_t(wbmp.size()));
    ::close(fd);
    std::string pbm;
    if (FILE* f = ::popen(("wbmptopbm " + std::string(name) + " | pnmtoplainpnm 2>/dev/null").c_str(), "r")) {
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) pbm.append(buffer, n);
        ::pclose(f);
    }
    ::unlink(name);
    // A plain PBM: "P1", the sizes, then one digit a pixel, 1 black.
    std::string digits;
    size_t at = pbm.find("21 9");
    ASSERT_NE(at, std::string::npos) << pbm;
    for (const char c : pbm.substr(at + 4))
        if (c == '0' || c == '1') digits += c;
    ASSERT_EQ(digits.size(), 21u * 9u) << pbm;
    for (int32_t y = 0; y < 9; ++y)
        for (int32_t x = 0; x < 21; ++x)
            EXPECT_EQ(digits[size_t(y * 21 + x)], white(x, y) ? '0' : '1') << x << "," << y;
}

}  // namespace wbmp_encoder_test
