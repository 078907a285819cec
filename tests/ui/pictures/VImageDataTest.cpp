// The picture data: the stream form of PICT and EMF data (header order,
// empty pictures, short PICTs, borrowed handles, sizes the stream cannot
// hold), the error record, sizes, copies and the factories installed for
// the toolbox's reader and the engine object layer.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/objects/EngineValueHooks.h"
#include "platform/toolbox/FourCharCode.h"
#include "tests/support/HandleBytes.h"
#include "tests/support/StreamBytes.h"
#include "toolbox/streams/VHandleStream.h"
#include "ui/graphics/VBlob.h"
#include "ui/pictures/PictureValuesStart.h"
#include "ui/pictures/VImageData.h"

namespace {

using test_support::HandleBytes;
using test_support::MakeHandle;

// A PICT in host order: size 12, frame (top 2, left 3, bottom 52, right 103), two opcodes.
std::vector<uint8_t> HostPict() { return {12, 0, 2, 0, 3, 0, 52, 0, 103, 0, 0x00, 0xFF}; }

// Reads the value the bytes hold through the toolbox's value reader.
std::unique_ptr<VValue> ReadValue(const std::vector<uint8_t>& bytes) {
    Handle h = MakeHandle(bytes);
    std::unique_ptr<VValue> value;
    {
        VHandleStream s(&h);
        EXPECT_EQ(s.OpenReading(), 0);
        value.reset(s.GetValue());
        s.CloseReading();
    }
    // The stream was given the handle's address, so its scope ends before the handle goes. The
    // value outlives both, so whatever a test then reads from it must be bytes the value holds
    // itself.
    mac::DisposeHandle(h);
    return value;
}

class VImageDataTest : public ::testing::Test {
protected:
    // Runs before each test, so the installation is repeated within one process and has to bear
    // that. ReadValue and the New...Value calls below depend on it.
    void SetUp() override { InstallPictureValues(); }
};

TEST_F(VImageDataTest, PictHeaderIsBigEndianInTheStreamOnly) {
    const std::vector<uint8_t> host = HostPict();
    VPictData pict(host.data(), int32_t(host.size()));
    // The frame gives the size: 103 - 3 = 100 across and 52 - 2 = 50 down.
    EXPECT_EQ(pict.GetWidth(), 100);
    EXPECT_EQ(pict.GetHeight(), 50);
    const std::vector<uint8_t> written =
        WrittenBytes(kByteOrderBig, kByteOrderLittle, [&](VStream& s) { pict.SaveToStream(s, kTagVVAL); });
    // The three leading longs follow the stream's order, big-endian here: kind 10, format 1, size
    // 12. Then the header's five 16-bit words appear swapped, so the host's 12, 0 becomes 0, 12.
    // The two opcode bytes after them stay as they were.
    const std::vector<uint8_t> expected = {0, 0,  0, 10, 0, 0, 0, 1,  0, 0,   0,    12,
                                           0, 12, 0, 2,  0, 3, 0, 52, 0, 103, 0x00, 0xFF};
    EXPECT_EQ(written, expected);
    EXPECT_EQ(HandleBytes(pict.GetData()), host);  // the handle keeps host order

    // The numbers are little-endian this time, yet reading must bring back the same host-order
    // header.
    std::unique_ptr<VValue> back = ReadValue(
        WrittenBytes(kByteOrderLittle, kByteOrderLittle, [&](VStream& s) { pict.SaveToStream(s, kTagVVAL); }));
    ASSERT_TRUE(back);
    auto& read = static_cast<VPictData&>(*back);
    EXPECT_EQ(read.GetFormat(), kImageFormatPict);
    EXPECT_EQ(HandleBytes(read.GetData()), host);
    EXPECT_TRUE(read.OwnsData());
}

TEST_F(VImageDataTest, ShortPictsAndEmptyPictures) {
    const std::vector<uint8_t> shortPict = {1, 2, 3};
    VPictData pict(shortPict.data(), 3);
    const std::vector<uint8_t> written =
        WrittenBytes(kByteOrderLittle, kByteOrderLittle, [&](VStream& s) { pict.SaveToStream(s, 0); });
    // Three bytes cannot hold the ten-byte header, so nothing is swapped. With tag 0 neither kind
    // nor format is written: the size 3 comes first, then the bytes.
    EXPECT_EQ(written, (std::vector<uint8_t>{3, 0, 0, 0, 1, 2, 3}));
    EXPECT_EQ(pict.GetWidth(), 0);

    VPictData empty;
    std::unique_ptr<VValue> back = ReadValue(
        WrittenBytes(kByteOrderLittle, kByteOrderLittle, [&](VStream& s) { empty.SaveToStream(s, kTagVVAL); }));
    ASSERT_TRUE(back);
    // An empty picture comes back as a value without data, not as a null value.
    EXPECT_FALSE(static_cast<VImageData&>(*back).HasData());
    // Starting from -1 shows that GetSize writes both results even when there is no picture.
    int32_t w = -1, h = -1;
    empty.GetSize(&w, &h);
    EXPECT_EQ(w + h, 0);
}

TEST_F(VImageDataTest, ReadingIntoABorrowedHandleLeavesItAlone) {
    const Handle borrowed = MakeHandle({9, 9});
    // The false marks the handle as borrowed: the picture may use it but neither change nor free
    // it.
    VPictData pict(borrowed, false);
    const std::vector<uint8_t> host = HostPict();
    VPictData source(host.data(), int32_t(host.size()));
    Handle h = 0;
    {
        VHandleStream out(&h);
        out.OpenWriting();
        // Tag 0 here is matched by the 0 passed to LoadFromStream, as the saved form has no
        // leading kind or format.
        source.SaveToStream(out, 0);
        out.CloseWriting(true);
    }
    {
        VHandleStream in(&h);
        in.OpenReading();
        EXPECT_EQ(pict.LoadFromStream(in, 0), 0);
        in.CloseReading();
    }
    EXPECT_EQ(HandleBytes(borrowed), (std::vector<uint8_t>{9, 9}));
    // Loading must put a new handle in place rather than resize or overwrite the old one, which
    // still belongs to the test and is disposed of below.
    EXPECT_NE(pict.GetData(), borrowed);
    EXPECT_EQ(HandleBytes(pict.GetData()), host);
    mac::DisposeHandle(borrowed);
    mac::DisposeHandle(h);
}

TEST_F(VImageDataTest, SizesBeyondTheStreamAreRefused) {
    // Kind 10, PICT, a size of 2 GB and four bytes: nothing is allocated.
    const std::vector<uint8_t> bytes = {10, 0, 0, 0, 1, 0, 0, 0, 0xF0, 0xFF, 0xFF, 0x7F, 1, 2, 3, 4};
    // Counted before reading and again while the value is still alive, so a handle kept by the
    // empty value would show as well as a leaked one.
    const int32_t live = mac::LiveHandleCount();
    std::unique_ptr<VValue> back = ReadValue(bytes);
    ASSERT_TRUE(back);
    // The size read is 0x7FFFFFF0 with only four bytes behind it. The reader still returns a
    // value, but one without data.
    EXPECT_FALSE(static_cast<VImageData&>(*back).HasData());
    EXPECT_EQ(mac::LiveHandleCount(), live);
}

TEST_F(VImageDataTest, EmfDataStreamsAsItIs) {
    const std::vector<uint8_t> bits = {1, 0, 0, 0, 0x20, 0x45, 0x4D, 0x46};
    VEmfData emf(bits.data(), int32_t(bits.size()));
    std::unique_ptr<VValue> back =
        ReadValue(WrittenBytes(kByteOrderLittle, kByteOrderLittle, [&](VStream& s) { emf.SaveToStream(s, kTagVVAL); }));
    ASSERT_TRUE(back);
    auto& read = static_cast<VImageData&>(*back);
    EXPECT_EQ(read.GetFormat(), kImageFormatEmf);
    EXPECT_EQ(HandleBytes(read.GetData()), bits);
    // Another format's data is not converted here.
    VPictData pict(&emf);
    EXPECT_FALSE(pict.HasData());
}

TEST_F(VImageDataTest, ErrorsKeepTheFirstAndFollowTheLast) {
    VPictData pict;
    pict.SetError(600);
    pict.SetError(0);
    EXPECT_EQ(pict.GetFirstError(), 600);
    // Setting 0 clears neither record, so after 600 and 0 both still give 600.
    EXPECT_EQ(pict.GetLastError(), 600);
    VPictData other;
    other.SetError(100);
    other.SetError(600);
    // Of 100 and then 600, the first error stays 100 while the last moves on to 600.
    EXPECT_EQ(other.GetFirstError(), 100);
    EXPECT_EQ(other.GetLastError(), 600);
}

TEST_F(VImageDataTest, CopiesDetachingAndAttaching) {
    const std::vector<uint8_t> host = HostPict();
    VPictData pict(host.data(), int32_t(host.size()));
    std::unique_ptr<VValue> clone(pict.Clone());
    ASSERT_TRUE(clone);
    auto& copy = static_cast<VPictData&>(*clone);
    EXPECT_NE(copy.GetData(), pict.GetData());
    EXPECT_EQ(HandleBytes(copy.GetData()), host);
    // Even pictures with identical bytes are not comparable, so equality has to be checked on the
    // handles' bytes, as above.
    EXPECT_EQ(copy.CompareTo(pict, true, -1), kCompareNotComparable);

    copy.SetCachedEmf(new VEmfData);
    const Handle taken = copy.DetachData();
    EXPECT_FALSE(copy.HasData());
    // Detaching drops the cached EMF along with the handle, so no cached form remains for data the
    // picture has given up.
    EXPECT_EQ(copy.GetCachedEmf(), nullptr);
    // Passing true hands ownership back to the copy, which is why the test does not dispose of the
    // handle.
    copy.AttachData(taken, true);
    EXPECT_EQ(copy.GetData(), taken);
    // No data object is made for this format; callers get null and must check for it.
    EXPECT_EQ(NewImageData(kImageFormatWmf), nullptr);
}

TEST_F(VImageDataTest, InstalledForTheEngineObjectLayer) {
    const std::vector<uint8_t> bytes = {5, 6, 7};
    std::unique_ptr<VValue> blob(NewBlobValue(bytes.data(), 3));
    ASSERT_TRUE(blob);
    EXPECT_EQ(blob->GetValueKind(), kValueKindBlob);
    EXPECT_EQ(BlobValueSize(*blob), 3u);
    // The pointer is used only between the lock and the unlock.
    const auto* p = static_cast<const uint8_t*>(LockBlobValue(*blob));
    ASSERT_TRUE(p);
    EXPECT_EQ(p[2], 7);
    UnlockBlobValue(*blob);

    std::unique_ptr<VValue> picture(NewPictureValue(kPictureFormatPict, MakeHandle(HostPict())));
    ASSERT_TRUE(picture);
    EXPECT_EQ(PictureValueFormat(*picture), kPictureFormatPict);
    // Detaching passes the handle to the caller: the value then reports 0 and the test disposes of
    // the data.
    const Handle data = DetachPictureValueData(*picture);
    EXPECT_EQ(HandleBytes(data), HostPict());
    EXPECT_EQ(PictureValueData(*picture), 0u);
    mac::DisposeHandle(data);
}

}  // namespace
