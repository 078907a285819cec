// Metafiles recorded by a context: the header's frame, bounds, counts and
// description, the records in their order, objects made once in the
// metafile's table, and an independent reader (emf2svg-conv) that
// converts every one without error with the shapes at their coordinates.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/platform/gdi/GdiTestSupport.h"

// Records drawing calls into enhanced metafiles and checks the resulting bytes. Closing the
// recording context turns it into a metafile handle, BytesOf copies its contents out, and Word and
// Records read fields at fixed offsets or step through the record chain. One test hands the same
// bytes to a converter in a child process, through temporary files, and searches the SVG it
// writes. The context ends with CloseEnhMetaFile, but the metafile handle has to be released
// separately.
extern char** environ;

namespace {

using namespace gdi_test;

// Type numbers as they stand in the first word of each record. They are written out here rather
// than taken from the layer, so a wrong number in the layer cannot agree with itself.
constexpr uint32_t kHeaderRecord = 1;
constexpr uint32_t kEndRecord = 14;
constexpr uint32_t kRectangleRecord = 43;
constexpr uint32_t kSelectObjectRecord = 37;
constexpr uint32_t kCreatePenRecord = 38;
constexpr uint32_t kLineToRecord = 54;
constexpr uint32_t kTextOutWRecord = 84;

std::vector<uint8_t> BytesOf(gdi::HENHMETAFILE metafile) {
    // The first call has no buffer and only returns the size; the second fills the vector.
    std::vector<uint8_t> bytes(gdi::GetEnhMetaFileBits(metafile, 0, nullptr));
    gdi::GetEnhMetaFileBits(metafile, uint32_t(bytes.size()), bytes.data());
    return bytes;
}

uint32_t Word(const std::vector<uint8_t>& b, size_t at) {
    uint32_t v = 0;
    // memcpy avoids an unaligned read from the byte buffer. The bounds are not checked, so at + 4
    // must lie within b.
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

// The records' types in order.
std::vector<uint32_t> Records(const std::vector<uint8_t>& b) {
    std::vector<uint32_t> out;
    // A record starts with its type and its size in bytes, so at least 8 bytes must remain to read
    // both.
    for (size_t at = 0; at + 8 <= b.size();) {
        out.push_back(Word(b, at));
        const uint32_t size = Word(b, at + 4);
        // A size below 8 cannot hold the record's own header, and 0 would keep the loop in place
        // for ever.
        if (size < 8) break;
        at += size;
    }
    return out;
}

// emf2svg-conv's SVG of the metafile, with its exit status.
bool ConvertWithReader(const std::vector<uint8_t>& bytes, std::string* svg) {
    // mkdtemp replaces the X's in place, so this has to be a writable array and not a pointer to a
    // literal.
    char folder[] = "/tmp/q7-emf-XXXXXX";
    if (!::mkdtemp(folder)) return false;
    const std::string in = std::string(folder) + "/in.emf", out = std::string(folder) + "/out.svg";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the converter starts.
    std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    const char* argv[] = {"emf2svg-conv", "-i", in.c_str(), "-o", out.c_str(), nullptr};
    pid_t pid = 0;
    // Returns an error number directly, 0 for success. A program that cannot be run may also show
    // up only as a failing exit status, which the last line catches.
    if (posix_spawnp(&pid, "emf2svg-conv", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return false;
    int status = 0;
    ::waitpid(pid, &status, 0);
    std::stringstream text;
    text << std::ifstream(out).rdbuf();
    *svg = text.str();
    ::unlink(in.c_str());
    ::unlink(out.c_str());
    ::rmdir(folder);
    // The exit status means something only after a normal exit; a converter ended by a signal
    // counts as a failure.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(GdiMetafiles, TheHeaderHoldsTheFrameTheBoundsAndTheDescription) {
    gdi::DeviceMetrics device;
    // 1280 pixels over 320 mm and 960 over 240 mm both give 4 pixels per millimetre.
    device.horzRes = 1280;
    device.vertRes = 960;
    device.horzSizeMm = 320;
    device.vertSizeMm = 240;
    const gdi::HDC reference = gdi::CreateInformationContext(device);
    // In hundredths of a millimetre: 25 by 12.5 mm, or 100 by 50 pixels on this device.
    const gdi::Rect frame{0, 0, 2500, 1250};
    const char16_t description[] = u"Orvelle\0Temporary picture\0";
    const gdi::HDC dc = gdi::CreateEnhMetaFileW(reference, nullptr, &frame, description);
    ASSERT_NE(dc, 0u);
    EXPECT_EQ(gdi::GetDeviceCaps(dc, gdi::kCapsHorzRes), 1280);
    gdi::Rectangle(dc, 10, 20, 30, 40);
    const gdi::HENHMETAFILE metafile = gdi::CloseEnhMetaFile(dc);
    ASSERT_NE(metafile, 0u);
    EXPECT_EQ(gdi::GetObjectType(dc), gdi::ObjectType::kNone);
    const std::vector<uint8_t> b = BytesOf(metafile);
    EXPECT_EQ(Word(b, 0), kHeaderRecord);
    // Bounds (inclusive), frame, signature, size, records.
    EXPECT_EQ(Word(b, 8), 10u);
    EXPECT_EQ(Word(b, 12), 20u);
    // The rectangle's exclusive edges 30 and 40 become the last pixels touched, 29 and 39.
    EXPECT_EQ(Word(b, 16), 29u);
    EXPECT_EQ(Word(b, 20), 39u);
    EXPECT_EQ(Word(b, 32), 2500u);
    EXPECT_EQ(Word(b, 36), 1250u);
    EXPECT_EQ(Word(b, 40), 0x464D4520u);
    EXPECT_EQ(Word(b, 48), b.size());
    // The count includes the header and the end record.
    EXPECT_EQ(Word(b, 52), Records(b).size());
    EXPECT_EQ(Records(b).back(), kEndRecord);
    // The description: the application and the picture, each ended, and the end.
    const uint32_t units = Word(b, 60), offset = Word(b, 64);
    // 7 + 1 for the application, 17 + 1 for the picture, and the literal's own terminator make 27
    // units of 16 bits.
    ASSERT_EQ(units, 27u);
    std::u16string text(units, 0);
    std::memcpy(text.data(), b.data() + offset, units * 2);
    // The length is given because the text has zeros inside, where the constructor would otherwise
    // stop.
    EXPECT_EQ(text, std::u16string(u"Orvelle\0Temporary picture\0\0", 27));
    // The reference device in pixels and millimetres.
    EXPECT_EQ(Word(b, 72), 1280u);
    EXPECT_EQ(Word(b, 80), 320u);
    gdi::DeleteEnhMetaFile(metafile);
    gdi::DeleteDC(reference);
}

TEST(GdiMetafiles, AnObjectIsMadeOnceAndEverySelectionAndCallIsRecorded) {
    const gdi::HDC dc = gdi::CreateEnhMetaFileW(0, nullptr, nullptr, nullptr);
    const gdi::HPEN pen = gdi::CreatePen(gdi::kPenSolid, 1, gdi::Rgb(255, 0, 0));
    const gdi::HGDIOBJ old = gdi::SelectObject(dc, pen);
    gdi::MoveToEx(dc, 0, 0, nullptr);
    gdi::LineTo(dc, 11, 3);
    gdi::SelectObject(dc, old);
    gdi::SelectObject(dc, pen);
    gdi::Rectangle(dc, 0, 0, 5, 5);
    gdi::TextOutW(dc, 1, 1, u"dB", 2);
    gdi::SelectObject(dc, old);
    const gdi::HENHMETAFILE metafile = gdi::CloseEnhMetaFile(dc);
    gdi::DeleteObject(pen);
    const std::vector<uint32_t> records = Records(BytesOf(metafile));
    EXPECT_EQ(std::count(records.begin(), records.end(), kCreatePenRecord), 1);
    // Pen, old, pen, old: each selection leaves a record, while the pen selected twice is created
    // only once.
    EXPECT_EQ(std::count(records.begin(), records.end(), kSelectObjectRecord), 4);
    EXPECT_EQ(std::count(records.begin(), records.end(), kLineToRecord), 1);
    EXPECT_EQ(std::count(records.begin(), records.end(), kRectangleRecord), 1);
    EXPECT_EQ(std::count(records.begin(), records.end(), kTextOutWRecord), 1);
    gdi::DeleteEnhMetaFile(metafile);
}

TEST(GdiMetafiles, AnIndependentReaderConvertsTheRecordingWithItsShapesWhereTheyWereRecorded) {
    const gdi::HDC dc = gdi::CreateEnhMetaFileW(0, nullptr, nullptr, u"Orvelle\0Temporary picture\0");
    const gdi::HBRUSH brush = gdi::CreateSolidBrush(gdi::Rgb(0, 128, 255));
    const gdi::HGDIOBJ oldBrush = gdi::SelectObject(dc, brush);
    gdi::Rectangle(dc, 10, 10, 110, 60);
    gdi::Ellipse(dc, 120, 10, 170, 60);
    gdi::MoveToEx(dc, 0, 80, nullptr);
    gdi::LineTo(dc, 200, 80);
    const gdi::HRGN region = gdi::CreateRectRgn(20, 100, 40, 120);
    gdi::FillRgn(dc, region, brush);
    gdi::TextOutW(dc, 10, 130, u"250 Hz", 6);
    gdi::SelectObject(dc, oldBrush);
    const gdi::HENHMETAFILE metafile = gdi::CloseEnhMetaFile(dc);
    std::string svg;
    ASSERT_TRUE(ConvertWithReader(BytesOf(metafile), &svg)) << svg;
    EXPECT_NE(svg.find("<svg"), std::string::npos);
    // The width is 110 - 10 = 100 and the height 60 - 10 = 50.
    EXPECT_NE(svg.find(R"(<rect x="10.0000" y="10.0000" width="100.0000" height="50.0000")"), std::string::npos) << svg;
    // The box 120 to 170 by 10 to 60 gives the centre (145, 35) and a radius of 25 both ways.
    EXPECT_NE(svg.find(R"(cx="145.0000" cy="35.0000" rx="25.0000" ry="25.0000")"), std::string::npos) << svg;
    EXPECT_NE(svg.find("M 0.0000,80.0000 L 200.0000,80.0000"), std::string::npos) << svg;
    EXPECT_NE(svg.find("250 Hz"), std::string::npos) << svg;
    EXPECT_NE(svg.find("#0080FF"), std::string::npos) << svg;
    gdi::DeleteEnhMetaFile(metafile);
    gdi::DeleteObject(region);
    gdi::DeleteObject(brush);
}

TEST(GdiMetafiles, BytesThatAreNoMetafileAreRefused) {
    // The first word is a valid header type and the rest is zero, so the type alone must not be
    // enough to accept the bytes.
    const uint8_t junk[100] = {1, 0, 0, 0};
    EXPECT_EQ(gdi::SetEnhMetaFileBits(sizeof junk, junk), 0u);
    // Eight bytes are too short for a header.
    EXPECT_EQ(gdi::SetEnhMetaFileBits(8, junk), 0u);
    EXPECT_EQ(gdi::CreateEnhMetaFileW(0, u"file.emf", nullptr, nullptr), 0u);
}

}  // namespace
