// Tests of byte-buffer records converted by the engine's own byte-swap
// templates once the runtime has installed them.
#include "language/values/ByteSwapTemplates.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/toolbox/Memory.h"
#include "toolbox/values/BufferByteSwap.h"
#include "toolbox/values/CBufferTemp.h"

using Bytes = std::vector<uint8_t>;

namespace {

constexpr int16_t kTableListEntry = 203;  // six words, then two bytes

class BufferBytesConvertedTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test converts without the
    // templates in place.
    void SetUp() override { ASSERT_EQ(lang::InstallByteSwapTemplates(), 0); }
    // The interface is shared by the whole process, so null is put back after each test and the
    // converter does not carry over into the next one.
    void TearDown() override { InstallBufferByteSwapInterface(nullptr); }
};

TEST_F(BufferBytesConvertedTest, RecordsTravelBigEndianAndComeBack) {
    // The words are written low byte first, as the machine holds them. The closing two bytes are
    // plain bytes and stay put in either form.
    const Bytes entry = {1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 'x', 'y'};
    const Bytes stored = {0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 'x', 'y'};
    // Swap 0 has to leave the record in machine order and swap 1 has to store it turned. Reading
    // with the same flag must give back the entry in both cases.
    for (uint8_t swap : {0, 1}) {
        CBufferTemp buffer(swap);
        ASSERT_EQ(BufferTempPutBytesConverted(buffer.Record(), entry.data(), 14, kTableListEntry), 0);
        // Fetched after the put, because growing a handle can move its block.
        const uint8_t* p = mac::HandleData(buffer.Record()->handle);
        EXPECT_EQ(Bytes(p, p + 14), swap ? stored : entry);

        BufferTempRec reader;
        // The reader is a second record over the same handle, so it needs the flag the data was
        // written with; with the other one the six words would come back turned.
        BufferTempInitOnHandle(&reader, swap, buffer.GetHandle());
        Bytes back(14);
        ASSERT_EQ(BufferTempGetBytesConverted(&reader, back.data(), 14, kTableListEntry), 0);
        EXPECT_EQ(back, entry);
    }
}

TEST_F(BufferBytesConvertedTest, ShortRecordsAndUnknownTemplatesAreRefused) {
    // Data may end between two items; ending inside one is an overrun.
    const Bytes entry(14, 1);
    CBufferTemp buffer(1);
    // Eleven bytes are five whole words and half of the sixth, so the end falls inside an item.
    // Ten or twelve bytes would end between two.
    EXPECT_EQ(BufferTempPutBytesConverted(buffer.Record(), entry.data(), 11, kTableListEntry), kBufferSwapOverrun);
    // A refused put adds nothing, not even the five words that did fit.
    EXPECT_EQ(buffer.GetLength(), 0);
    // A fresh buffer keeps this result independent of the put refused above.
    CBufferTemp other(1);
    EXPECT_EQ(BufferTempPutBytesConverted(other.Record(), entry.data(), 14, 30000), kBufferSwapNoTemplate);
    EXPECT_EQ(other.GetLength(), 0);
}

}  // namespace
