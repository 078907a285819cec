// Tests of records converted by byte-swap template on their way into and out
// of the byte buffer, over a stand-in converter and with none installed.
#include "toolbox/values/BufferByteSwap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/toolbox/ByteOrder.h"
#include "platform/toolbox/Memory.h"
#include "tests/toolbox/values/ValueBytes.h"
#include "toolbox/values/CBufferTemp.h"

using Bytes = std::vector<uint8_t>;

namespace {

using test_support::RecordBytes;

constexpr int16_t kWordsTemplate = 1;  // the stand-in knows only this one

// Template 1: the data is 16-bit words; an odd length overruns it.
int16_t SwapWords(int16_t number, std::span<uint8_t> data) {
    if (number != kWordsTemplate) return int16_t(kBufferSwapNoTemplate);
    if (data.size() % 2) return int16_t(kBufferSwapOverrun);
    mac::SwapU16Array(data.data(), int32_t(data.size() / 2));
    return 0;
}

constexpr BufferByteSwapInterface kWords = {&SwapWords, &SwapWords};

class BytesConvertedTest : public ::testing::Test {
protected:
    void SetUp() override { InstallBufferByteSwapInterface(&kWords); }
    void TearDown() override { InstallBufferByteSwapInterface(nullptr); }
};

TEST_F(BytesConvertedTest, SwappedBufferHoldsStoredOrderAndReadsBack) {
    const Bytes record = {0x01, 0x02, 0x03, 0x04};
    struct Case {
        uint8_t swap;
        Bytes stored;
    };
    const Case cases[] = {{0, {0x01, 0x02, 0x03, 0x04}}, {1, {0x02, 0x01, 0x04, 0x03}}};
    for (const Case& c : cases) {
        CBufferTemp buffer(c.swap);
        BufferTempRec* rec = buffer.Record();
        ASSERT_EQ(BufferTempPutBytesConverted(rec, record.data(), 4, kWordsTemplate), 0);
        EXPECT_EQ(RecordBytes(*rec), c.stored) << int(c.swap);

        Bytes back(4);
        ASSERT_EQ(BufferTempGetBytesConverted(rec, back.data(), 4, kWordsTemplate), 0);
        EXPECT_EQ(back, record);
        EXPECT_EQ(BufferTempGetBytesConverted(rec, back.data(), 1, kWordsTemplate), kBufferReadPastEnd);
    }
}

TEST_F(BytesConvertedTest, FailedConversionTakesTheBytesBackAndSticks) {
    CBufferTemp buffer(1);
    BufferTempRec* rec = buffer.Record();
    const Bytes head = {0xAA, 0xBB};
    ASSERT_EQ(BufferTempPutBytes(rec, head.data(), 2), 0);
    const Bytes odd = {1, 2, 3};
    EXPECT_EQ(BufferTempPutBytesConverted(rec, odd.data(), 3, kWordsTemplate), kBufferSwapOverrun);
    EXPECT_EQ(RecordBytes(*rec), head);
    EXPECT_EQ(BufferTempPutByte(rec, 0), kBufferSwapOverrun);

    CBufferTemp other(1);
    EXPECT_EQ(BufferTempPutBytesConverted(other.Record(), head.data(), 2, 9), kBufferSwapNoTemplate);
    EXPECT_EQ(other.GetLength(), 0);
}

TEST_F(BytesConvertedTest, FailedReadLeavesTargetAndPosition) {
    Bytes data(300, 0x11);
    data[0] = 0x22;
    ::Handle h = mac::NewHandle(int32_t(data.size()));
    std::memcpy(mac::HandleData(h), data.data(), data.size());
    {
        CReadBufferHandle reader(h, 1);
        BufferTempRec* rec = reader.Record();
        Bytes target(3, 0x55);
        EXPECT_EQ(BufferTempGetBytesConverted(rec, target.data(), 3, kWordsTemplate), kBufferSwapOverrun);
        EXPECT_EQ(target, Bytes(3, 0x55));
        EXPECT_EQ(BufferTempGetReadPos(rec), 0);
        EXPECT_EQ(BufferTempGetBytesConverted(rec, target.data(), 2, kWordsTemplate), kBufferSwapOverrun);
    }
    {
        // A long record is converted in a block of its own, which can fail.
        CReadBufferHandle reader(h, 1);
        Bytes target(300, 0);
        {
            mac::ScopedAllocationFailure fail(1);
            EXPECT_EQ(BufferTempGetBytesConverted(reader.Record(), target.data(), 300, kWordsTemplate),
                      uint16_t(mac::memFullErr));
        }
        EXPECT_EQ(target, Bytes(300, 0));
    }
    {
        CReadBufferHandle reader(h, 1);
        Bytes target(300, 0);
        ASSERT_EQ(BufferTempGetBytesConverted(reader.Record(), target.data(), 300, kWordsTemplate), 0);
        EXPECT_EQ(target[0], 0x11);
        EXPECT_EQ(target[1], 0x22);
    }
    mac::DisposeHandle(h);
}

TEST(BytesConvertedWithoutTemplatesTest, OnlyUnswappedOrTemplateZeroPass) {
    ASSERT_EQ(InstalledBufferByteSwapInterface(), nullptr);
    const Bytes record = {1, 2};
    CBufferTemp plain(0);
    EXPECT_EQ(BufferTempPutBytesConverted(plain.Record(), record.data(), 2, kWordsTemplate), 0);
    EXPECT_EQ(plain.GetLength(), 2);

    CBufferTemp swapped(1);
    EXPECT_EQ(BufferTempPutBytesConverted(swapped.Record(), record.data(), 2, 0), 0);
    EXPECT_EQ(BufferTempPutBytesConverted(swapped.Record(), record.data(), 2, kWordsTemplate), kBufferSwapNoTemplate);
    EXPECT_EQ(swapped.GetLength(), 2);

    BufferTempRec reader;
    BufferTempInitOnHandle(&reader, 1, plain.GetHandle());
    Bytes back(2, 0);
    EXPECT_EQ(BufferTempGetBytesConverted(&reader, back.data(), 2, kWordsTemplate), kBufferSwapNoTemplate);
    EXPECT_EQ(back, Bytes(2, 0));
}

}  // namespace
