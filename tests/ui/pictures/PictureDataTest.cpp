// The picture data beyond PICT and EMF bytes: WMF and pixel data's fixed
// answers, the media layer's PICT, hexadecimal text, metafile sizes, the
// picture shape, pictures imported from file bytes and files, and a
// stream size beyond the bytes left.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/media/Codecs.h"
#include "tests/support/HandleBytes.h"
#include "tests/support/StreamBytes.h"
#include "toolbox/files/VFile.h"
#include "toolbox/streams/VHandleStream.h"
#include "toolbox/streams/VPtrStream.h"
#include "ui/graphics/VPainterKinds.h"
#include "ui/pictures/PictureValuesStart.h"
#include "ui/pictures/RecordedPictures.h"
#include "ui/pictures/VImageData.h"
#include "ui/pictures/VPicture.h"

namespace {

using test_support::HandleBytes;
using test_support::MakeHandle;

std::vector<uint8_t> HostPictBytes() { return {12, 0, 2, 0, 3, 0, 52, 0, 103, 0, 0x00, 0xFF}; }

class PictureDataTest : public ::testing::Test {
protected:
    void SetUp() override { InstallPictureValues(); }
};

TEST_F(PictureDataTest, WmfAndPixelDataGiveTheirFixedAnswers) {
    VWmfData wmf;
    const std::vector<uint8_t> written =
        WrittenBytes(kByteOrderLittle, kByteOrderLittle, [&](VStream& s) { wmf.SaveToStream(s, kTagVVAL); });
    EXPECT_EQ(written, (std::vector<uint8_t>{10, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(wmf.HasData());
    EXPECT_EQ(wmf.GetData(), 0u);
    EXPECT_EQ(wmf.Clone(), nullptr);
    int32_t w = 7, h = 7;
    wmf.GetSize(&w, &h);
    EXPECT_EQ(w + h, 14);  // untouched

    int cell = 0;
    VPixelData pixels(&cell, true);
    EXPECT_EQ(pixels.GetFormat(), kImageFormatPixels);
    EXPECT_TRUE(pixels.HasData());
    Handle out = 0;
    {
        VHandleStream stream(&out);
        EXPECT_EQ(pixels.SaveToStream(stream, kTagVVAL), kPictureErrNotSupported);
        EXPECT_EQ(pixels.LoadFromStream(stream, kTagVVAL), kPictureErrNotSupported);
    }
    mac::DisposeHandle(out);
    EXPECT_EQ(pixels.DetachPixels(), &cell);
    EXPECT_FALSE(pixels.HasData());
    std::unique_ptr<VValue> clone(pixels.Clone());
    EXPECT_EQ(static_cast<VImageData&>(*clone).GetFormat(), kImageFormatPixels);
}

// The media layer's PICT is big-endian throughout: its size comes from
// there, a PICT copied to it and back keeps every byte.
TEST_F(PictureDataTest, MediaPictKeepsEveryByteThroughTheCopies) {
    const std::vector<uint8_t> host = HostPictBytes();
    VPictData pict(host.data(), int32_t(host.size()));
    VQTimeData media(&pict);
    ASSERT_TRUE(media.HasData());
    EXPECT_EQ(HandleBytes(media.GetData()), (std::vector<uint8_t>{0, 12, 0, 2, 0, 3, 0, 52, 0, 103, 0x00, 0xFF}));
    EXPECT_EQ(media.GetWidth(), 100);
    EXPECT_EQ(media.GetHeight(), 50);
    VPictData back(&media);
    EXPECT_FALSE(back.HasData());  // a media PICT turns into a PICT only through the media layer
    const Handle round = MediaPictToPict(mac::HandleData(media.GetData()), mac::GetHandleSize(media.GetData()));
    EXPECT_EQ(HandleBytes(round), host);
    mac::DisposeHandle(round);
    // Its stream form is the bytes as they are; it cannot be read back.
    const std::vector<uint8_t> written =
        WrittenBytes(kByteOrderLittle, kByteOrderLittle, [&](VStream& s) { media.SaveToStream(s, 0); });
    EXPECT_EQ(written.size(), 4u + host.size());
    EXPECT_EQ(written[5], 12);
}

TEST_F(PictureDataTest, HexTextStopsAtItsTerminatorAndRejectsOtherCharacters) {
    struct Case {
        std::string text;
        bool ok;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"0A\r\n1b;", true, {0x0A, 0x1B}},
        {"0A;FF", true, {0x0A}},
        {"ff00", true, {0xFF, 0x00}},  // the end of the stream ends it too
        {"0G;", false, {}},
        {"0A 1B;", false, {}},
        {"0A1;", false, {}},  // an odd count of digits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        VPtrStream stream(c.text.data(), int32_t(c.text.size()));
        ASSERT_EQ(stream.OpenReading(), 0);
        VPictData pict(HostPictBytes().data(), 12);
        EXPECT_EQ(pict.ReadHexText(stream, ';', false), c.ok);
        if (c.ok) {
            EXPECT_EQ(HandleBytes(pict.GetData()), c.bytes);
        } else {
            EXPECT_FALSE(pict.HasData());
        }
        stream.CloseReading();
    }
    // The header turned from big-endian when asked.
    const std::string header = "000C000200030034006700FF;";
    VPtrStream stream(header.data(), int32_t(header.size()));
    ASSERT_EQ(stream.OpenReading(), 0);
    VPictData pict;
    ASSERT_TRUE(pict.ReadHexText(stream, ';', true));
    EXPECT_EQ(HandleBytes(pict.GetData()), HostPictBytes());
    stream.CloseReading();
}

TEST_F(PictureDataTest, MetafileFramesMeasureUpToTheNextPixel) {
    EXPECT_EQ(MetafileFrameToPixels(2540, 1280, 320), 102);  // 101.6
    EXPECT_EQ(MetafileFrameToPixels(2500, 1280, 320), 100);
    EXPECT_EQ(MetafileFrameToPixels(2540, 1280, 0), 0);
    // The header's frame (left 0, top 0, right 2540, bottom 1270).
    std::vector<uint8_t> header(88, 0);
    header[0] = 1;
    header[32] = 0xEC, header[33] = 0x09;  // 2540
    header[36] = 0xF6, header[37] = 0x04;  // 1270
    VEmfData emf(header.data(), int32_t(header.size()));
    EXPECT_GT(emf.GetWidth(), 0);
    EXPECT_NEAR(double(emf.GetWidth()) / double(emf.GetHeight()), 2.0, 0.05);
    VEmfData none;
    EXPECT_EQ(none.GetWidth(), 0);
}

TEST_F(PictureDataTest, PictureShapesAreSizedToTheirImage) {
    const std::vector<uint8_t> host = HostPictBytes();
    VPicture pict(host.data(), int32_t(host.size()), kImageFormatPict);
    ASSERT_TRUE(pict.GetImage());
    EXPECT_EQ(pict.GetWidth(), 100);
    EXPECT_EQ(pict.GetHeight(), 50);
    EXPECT_EQ(pict.GetDisplayFormat(), 1);
    EXPECT_EQ(pict.GetTransferMode(), 0);
    for (const int32_t format : {3, 4, 107}) {
        VPicture none(host.data(), int32_t(host.size()), format);
        EXPECT_EQ(none.GetImage(), nullptr);
        EXPECT_EQ(none.GetWidth(), 0);
        EXPECT_EQ(none.GetHeight(), 0);
    }
    pict.SetImage(new VPictData);
    EXPECT_FALSE(pict.GetImage()->HasData());
}

// A stream size of 2^31 - 1 with ten bytes left: refused before any
// allocation with -39, the picture empty.
TEST_F(PictureDataTest, StreamSizesBeyondTheBytesLeftAnswerEndOfData) {
    std::vector<uint8_t> bytes = {0xFF, 0xFF, 0xFF, 0x7F};
    bytes.resize(14, 1);
    VPtrStream stream(bytes.data(), int32_t(bytes.size()));
    ASSERT_EQ(stream.OpenReading(), 0);
    const int32_t live = mac::LiveHandleCount();
    VPictData pict;
    EXPECT_EQ(pict.LoadFromStream(stream, 0), kPictureErrEndOfData);
    EXPECT_FALSE(pict.HasData());
    EXPECT_EQ(mac::LiveHandleCount(), live);
    stream.CloseReading();
}

// File bytes of a format, and files, come in through the media layer as a
// PICT framed by the picture's size; what it cannot read records 600.
TEST_F(PictureDataTest, ImportsThroughTheMediaLayer) {
    media::Image image;
    media::AllocateImage(&image, 5, 4, media::MakeArgb(0xFF, 9, 8, 7));
    std::vector<uint8_t> png;
    ASSERT_EQ(media::EncodePng(image, &png), 0);
    VPictData pict;
    pict.ImportFromBytes(png.data(), int32_t(png.size()), 107);
    ASSERT_TRUE(pict.HasData());
    EXPECT_EQ(pict.GetWidth(), 5);
    EXPECT_EQ(pict.GetHeight(), 4);
    EXPECT_EQ(pict.GetFirstError(), 0);

    media::SetMediaLogHook([](std::string_view) {});
    VPictData bad;
    bad.ImportFromBytes(png.data(), int32_t(png.size() / 2), 107);
    EXPECT_FALSE(bad.HasData());
    EXPECT_EQ(bad.GetLastError(), kPictureErrMedia);
    VPictData unknown;
    unknown.ImportFromBytes(png.data(), int32_t(png.size()), 108);  // no Photoshop importer
    EXPECT_EQ(unknown.GetLastError(), kPictureErrMedia);

    const std::string path = "/tmp/q7-picture-data-" + std::to_string(::getpid()) + ".png";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    VFile file(path.c_str(), 0);
    VPictData fromFile(&file);
    ::unlink(path.c_str());
    ASSERT_TRUE(fromFile.HasData());
    EXPECT_EQ(fromFile.GetWidth(), 5);
    // A missing file records 600.
    VPictData missing(&file);
    EXPECT_FALSE(missing.HasData());
    EXPECT_EQ(missing.GetLastError(), kPictureErrMedia);
    media::SetMediaLogHook(nullptr);
}

}  // namespace

namespace {

// A recording ends as a metafile picture of the frame's size; a second stop
// has nothing to give.
TEST(RecordedPictures, ARecordingBecomesAMetafilePicture) {
    VPictureRecorder recorder(0, 0, 0, 64, 32, true);
    recorder.PaintRect(2, 2, 10, 10);
    std::unique_ptr<VPicture> picture(StopRecordingAsPicture(recorder));
    ASSERT_TRUE(picture);
    ASSERT_TRUE(picture->GetImage());
    EXPECT_EQ(picture->GetImage()->GetFormat(), kImageFormatEmf);
    EXPECT_NEAR(picture->GetWidth(), 64, 1);
    EXPECT_NEAR(picture->GetHeight(), 32, 1);
    EXPECT_EQ(StopRecordingAsEmf(recorder), nullptr);
}

}  // namespace
