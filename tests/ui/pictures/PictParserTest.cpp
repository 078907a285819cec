// The PICT scans: the component size of direct pixel maps capped at 8,
// our own comment and QuickTime opcodes found, scans starting after the
// header (and the file header), lengths outside the data ending a scan,
// and the parsers made by format.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/media/Codecs.h"
#include "platform/toolbox/ByteOrder.h"
#include "tests/support/HandleBytes.h"
#include "toolbox/streams/VPtrStream.h"
#include "ui/pictures/PictParser.h"
#include "ui/pictures/PictureConversion.h"
#include "ui/pictures/VImageData.h"

namespace {

using test_support::HandleBytes;

// A 3 x 2 picture of one packed 32-bit pixel map, big-endian throughout.
std::vector<uint8_t> DirectBitsPict() {
    media::Image image;
    media::AllocateImage(&image, 3, 2, media::MakeArgb(0xFF, 1, 2, 3));
    std::vector<uint8_t> pict;
    EXPECT_EQ(media::EncodePict(image, &pict), 0);
    return pict;
}

// The version 2 header (size, frame, version) and then the opcode bytes.
std::vector<uint8_t> PictOf(const std::vector<uint8_t>& opcodes) {
    std::vector<uint8_t> p = {0, 0, 0, 0, 0, 0, 0, 8, 0, 8, 0x00, 0x11, 0x02, 0xFF};
    p.insert(p.end(), opcodes.begin(), opcodes.end());
    p.insert(p.end(), {0x00, 0xFF});
    return p;
}

std::vector<uint8_t> LongComment(int16_t kind, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> op = {0x00, 0xA1, uint8_t(kind >> 8), uint8_t(kind), 0, uint8_t(data.size())};
    op.insert(op.end(), data.begin(), data.end());
    if (op.size() % 2) op.push_back(0);
    return op;
}

Handle HostHandle(const std::vector<uint8_t>& bigEndian) {
    return MediaPictToPict(bigEndian.data(), int32_t(bigEndian.size()));
}

TEST(PictParser, ComponentSizesAreCappedOnceAtEight) {
    std::vector<uint8_t> pict = DirectBitsPict();
    constexpr size_t kOpcodeAt = 54;  // after the header, version, extended header, highlight and clip
    ASSERT_EQ(mac::LoadBE16(&pict[kOpcodeAt]), 0x009A);
    ASSERT_EQ(mac::LoadBE16(&pict[kOpcodeAt + kComponentSizeOffset]), 8);
    mac::StoreBE16(&pict[kOpcodeAt + kComponentSizeOffset], 16);
    const Handle h = HostHandle(pict);
    bool ok = false;
    EXPECT_TRUE(LimitPictComponentSize(h, &ok));
    EXPECT_TRUE(ok);
    EXPECT_EQ(mac::LoadBE16(mac::HandleData(h) + kOpcodeAt + kComponentSizeOffset), 8);
    const std::vector<uint8_t> once = HandleBytes(h);
    EXPECT_FALSE(LimitPictComponentSize(h, &ok));
    EXPECT_EQ(HandleBytes(h), once);
    // The handle's lock state is what it was.
    EXPECT_EQ(mac::HGetState(h) & mac::kHandleLocked, 0);
    mac::DisposeHandle(h);

    // Without direct pixel maps nothing changes.
    const Handle plain = HostHandle(PictOf(LongComment(5, {1, 2})));
    const std::vector<uint8_t> before = HandleBytes(plain);
    EXPECT_FALSE(LimitPictComponentSize(plain, &ok));
    EXPECT_EQ(HandleBytes(plain), before);
    mac::DisposeHandle(plain);
}

TEST(PictParser, OwnCommentIsKind100WithOurCode) {
    struct Case {
        int16_t kind;
        std::vector<uint8_t> data;
        bool own;
    };
    const Case cases[] = {
        {100, {'Q', '7', '0', '5', 9, 9}, true},
        {100, {'Q', '7', '0', '6'}, false},
        {101, {'Q', '7', '0', '5'}, false},
        {100, {'Q', '7'}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        VPictData pict(HostHandle(PictOf(LongComment(c.kind, c.data))), true);
        EXPECT_EQ(pict.HasOwnComment(), c.own);
        VQTimeData media(&pict);
        EXPECT_EQ(media.HasOwnComment(), c.own);
    }
}

TEST(PictParser, QuickTimeOpcodesAreFound) {
    const std::vector<uint8_t> compressed = PictOf({0x82, 0x00, 0, 0, 0, 4, 1, 2, 3, 4});
    EXPECT_TRUE(PictHasQuickTimeData(compressed));
    EXPECT_FALSE(PictHasQuickTimeData(PictOf(LongComment(5, {1, 2}))));
    VPictData pict(HostHandle(compressed), true);
    EXPECT_TRUE(pict.HasQuickTimeData());
}

TEST(PictParser, ScansStartAfterTheHeaderOrTheFileHeader) {
    const std::vector<uint8_t> pict = PictOf({0x00, 0xA0, 0x00, 0x07});
    {
        VPtrStream stream(pict.data(), int32_t(pict.size()));
        VPictParser parser(&stream, false);
        EXPECT_EQ(parser.FindOpcode(0x00A0), -1);  // closed: nothing read
        ASSERT_EQ(parser.Open(), 0);
        EXPECT_EQ(parser.Open(), 202);
        EXPECT_EQ(parser.FindOpcode(0x00A0), 14);
        EXPECT_EQ(parser.FindOpcode(0x00A0), -1);  // continues where it stopped
    }
    std::vector<uint8_t> file(512, 0);
    file.insert(file.end(), pict.begin(), pict.end());
    VPtrStream stream(file.data(), int32_t(file.size()));
    VPictParser parser(&stream, true);
    ASSERT_EQ(parser.Open(), 0);
    EXPECT_EQ(parser.FindOpcode(0x0011), 522);
}

// Lengths read as negative, or beyond the data, end the scan at once.
TEST(PictParser, LengthsOutsideTheDataEndTheScan) {
    const std::vector<std::vector<uint8_t>> bodies = {
        {0x00, 0x01, 0x80, 0x00, 0x00, 0xA0, 0, 0},               // a region of size -32768
        {0x00, 0x24, 0xFF, 0xF0, 0x00, 0xA0, 0, 0},               // a reserved length of -16
        {0x00, 0xA1, 0, 1, 0x7F, 0xFF, 0x00, 0xA0, 0, 0},         // a comment past the end
        {0x81, 0x00, 0x7F, 0xFF, 0xFF, 0xFF, 0x00, 0xA0, 0, 0},   // a long length past the end
    };
    for (const auto& body : bodies) {
        const std::vector<uint8_t> pict = PictOf(body);
        VPtrStream stream(pict.data(), int32_t(pict.size()));
        VPictParser parser(&stream, false);
        ASSERT_EQ(parser.Open(), 0);
        EXPECT_EQ(parser.FindOpcode(0x00A0), -1);
        const int16_t opcodes[] = {0x00A0};
        EXPECT_FALSE(parser.ContainsAnyOpcode(opcodes));
    }
}

TEST(PictParser, ParsersByFormat) {
    const std::vector<uint8_t> pict = PictOf({});
    VPtrStream stream(pict.data(), int32_t(pict.size()));
    EXPECT_EQ(NewImageParser(kImageFormatPng, &stream, false), nullptr);
    EXPECT_EQ(NewImageParser(0, &stream, false), nullptr);
    for (const int32_t format : {1, 105}) {
        std::unique_ptr<VImageParser> parser(NewImageParser(format, &stream, false));
        ASSERT_TRUE(dynamic_cast<VPictParser*>(parser.get()));
    }
    for (const int32_t format : {2, 3, 4, 5, 100, 101, 102, 103, 104, 106}) {
        std::unique_ptr<VImageParser> parser(NewImageParser(format, &stream, false));
        ASSERT_TRUE(parser);
        EXPECT_EQ(parser->Open(), kParserNotSupported);
        EXPECT_EQ(parser->ParseAsPict(), nullptr);
    }
    EXPECT_EQ(ImageFormatOfFileType(0x4A504547), kImageFormatJpeg);  // 'JPEG'
    EXPECT_EQ(ImageFormatOfFileType(0x5154494D), kImageFormatQuickTime);  // 'QTIM'
    EXPECT_EQ(ImageFormatOfFileType(0x504E4766), 0);  // 'PNGf'
}

}  // namespace
