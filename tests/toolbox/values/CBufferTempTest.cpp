// Tests of the growable byte buffer: growth, byte order, the sticky error,
// line reading, memory failures and the two wrappers.
#include "toolbox/values/CBufferTemp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/toolbox/Memory.h"
#include "tests/support/HandleBytes.h"
#include "tests/toolbox/values/ValueBytes.h"
#include "toolbox/system/memory/CheckedMemory.h"

namespace {

using test_support::RecordBytes;
using test_support::TextHandle;

constexpr uint16_t kMemFull = uint16_t(mac::memFullErr);

TEST(CBufferTempTest, GrowsByWholeGrainsAndKeepsData) {
    BufferTempRec rec;
    BufferTempInit(&rec, 0, true);
    ASSERT_EQ(rec.error, 0);
    EXPECT_EQ(rec.size, 4096);
    EXPECT_EQ(rec.length, 0);

    std::vector<uint8_t> data(4097);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7);
    EXPECT_EQ(BufferTempPutBytes(&rec, data.data(), uint32_t(data.size())), 0);
    EXPECT_EQ(rec.size, 16384);  // (4097 + 2 * 4096 + 4095) rounded down
    mac::CompactMemory();
    EXPECT_EQ(RecordBytes(rec), data);

    // Reserving is exact: only as many grains as the new bytes need.
    EXPECT_TRUE(BufferTempReserve(&rec, 16384 - 4097));
    EXPECT_EQ(rec.size, 16384);
    EXPECT_TRUE(BufferTempReserve(&rec, 16384 - 4097 + 1));
    EXPECT_EQ(rec.size, 28672);  // (16384 + 12288 + 4095) rounded down
    EXPECT_TRUE(BufferTempReserve(&rec, 0));
    EXPECT_TRUE(BufferTempReserve(&rec, -5));
    EXPECT_EQ(RecordBytes(rec), data);
    EXPECT_EQ(BufferTempDispose(&rec), 0);
    EXPECT_EQ(rec.handle, 0u);
    EXPECT_EQ(rec.length, 0);
}

TEST(CBufferTempTest, NumbersFollowTheSwapFlag) {
    struct Case {
        uint8_t swap;
        std::vector<uint8_t> expected;
    };
    for (const Case& c :
         {Case{1, {0x01, 0x02, 0x0A, 0x0B, 0x0C, 0x0D, 0x7F}}, Case{0, {0x02, 0x01, 0x0D, 0x0C, 0x0B, 0x0A, 0x7F}}}) {
        BufferTempRec rec;
        BufferTempInit(&rec, c.swap, false);
        BufferTempPutWord(&rec, 0x0102);
        BufferTempPutLong(&rec, 0x0A0B0C0D);
        EXPECT_EQ(BufferTempPutByte(&rec, 0x7F), 0);
        EXPECT_EQ(RecordBytes(rec), c.expected) << int(c.swap);

        uint16_t err = 1;
        EXPECT_EQ(BufferTempGetWord(&rec, &err), 0x0102);
        EXPECT_EQ(err, 0);
        EXPECT_EQ(BufferTempGetLong(&rec, &err), 0x0A0B0C0Du);
        EXPECT_EQ(BufferTempGetReadPos(&rec), 6);
        BufferTempDispose(&rec);
    }
}

TEST(CBufferTempTest, ReadingPastTheEndIsStickyAndTouchesNothing) {
    Handle h = TextHandle("abc");
    BufferTempRec rec;
    BufferTempInitOnHandle(&rec, 0, h);
    uint16_t err = 0;
    EXPECT_EQ(BufferTempGetLong(&rec, &err), 0u);
    EXPECT_EQ(err, kBufferReadPastEnd);
    EXPECT_EQ(BufferTempGetReadPos(&rec), 0);
    uint8_t target = 0x55;
    EXPECT_EQ(BufferTempGetBytes(&rec, &target, 1), kBufferReadPastEnd);
    EXPECT_EQ(target, 0x55);
    EXPECT_EQ(BufferTempPutByte(&rec, 1), kBufferReadPastEnd);

    // A Pascal string whose length byte promises more than is there.
    Handle short_ = TextHandle(
        "\x05"
        "ab");
    BufferTempInitOnHandle(&rec, 0, short_);
    uint8_t pascal[256] = {9, 'z'};
    EXPECT_EQ(BufferTempGetPString(&rec, pascal), kBufferReadPastEnd);
    EXPECT_EQ(pascal[0], 9);
    EXPECT_EQ(BufferTempGetReadPos(&rec), 0);

    mac::DisposeHandle(h);
    mac::DisposeHandle(short_);
}

TEST(CBufferTempTest, PascalStringsRoundTrip) {
    CBufferTemp buffer(0, true);
    const uint8_t text[] = {3, 'x', 'y', 'z'};
    EXPECT_EQ(BufferTempPutPString(buffer.Record(), text), 0);
    EXPECT_EQ(buffer.PutCString(""), 0);
    EXPECT_EQ(buffer.PutCString(nullptr), 0);
    EXPECT_EQ(buffer.PutCString("!"), 0);
    EXPECT_EQ(buffer.GetLength(), 5);
    uint8_t back[256] = {};
    EXPECT_EQ(BufferTempGetPString(buffer.Record(), back), 0);
    EXPECT_EQ(std::string(back + 1, back + 1 + back[0]), "xyz");
}

TEST(CBufferTempTest, ReadLineSplitsOnEitherTerminator) {
    struct Case {
        std::string data;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"ab\r\ncd", {"ab", "cd"}},
        {"ab\n\rcd\n", {"ab", "cd"}},
        {"a\r\rb", {"a", "", "b"}},
        {"a\n\nb\r", {"a", "", "b"}},
        {std::string(300, 'x') + "\ny", {std::string(255, 'x'), "y"}},
    };
    for (const Case& c : cases) {
        Handle h = TextHandle(c.data);
        CReadBufferHandle reader(h, 0);
        uint8_t line[256];
        for (const std::string& expected : c.lines) {
            ASSERT_EQ(BufferTempReadLine(reader.Record(), line), 0) << c.data;
            EXPECT_EQ(std::string(line + 1, line + 1 + line[0]), expected) << c.data;
        }
        EXPECT_TRUE(reader.IsAtEnd());
        EXPECT_EQ(BufferTempReadLine(reader.Record(), line), kBufferReadPastEnd) << c.data;
        mac::DisposeHandle(h);
    }
}

TEST(CBufferTempTest, FailedAllocationAtStartLeavesAnInertBuffer) {
    int32_t handles = mac::LiveHandleCount();
    mac::ScopedAllocationFailure fail(1);
    CBufferTemp buffer(0, true);
    EXPECT_EQ(buffer.GetError(), kMemFull);
    EXPECT_EQ(buffer.Record()->size, 0);
    EXPECT_EQ(buffer.PutLong(1), kMemFull);
    EXPECT_EQ(buffer.GetLength(), 0);
    EXPECT_EQ(buffer.DetachHandle(), 0u);
    EXPECT_EQ(mac::LiveHandleCount(), handles);
}

TEST(CBufferTempTest, FailedGrowthKeepsWhatWasWritten) {
    CBufferTemp buffer(0, true);
    std::vector<uint8_t> data(4096, 0xAB);
    ASSERT_EQ(buffer.PutBytes(data.data(), 4096), 0);
    {
        mac::ScopedAllocationFailure fail(1);
        EXPECT_EQ(buffer.PutWord(7), kMemFull);
    }
    EXPECT_EQ(buffer.Record()->size, 4096);
    EXPECT_EQ(RecordBytes(*buffer.Record()), data);
    EXPECT_EQ(buffer.PutWord(7), kMemFull);  // sticky
    EXPECT_FALSE(BufferTempReserve(buffer.Record(), 1));

    // Counts no block can hold fail the same way, without touching the data.
    CBufferTemp other;
    uint8_t byte = 1;
    EXPECT_EQ(BufferTempPutBytes(other.Record(), &byte, 0xFFFFFFFFu), kMemFull);
    EXPECT_EQ(other.GetLength(), 0);
    CBufferTemp third;
    EXPECT_EQ(third.PutBytes(&byte, -1), kMemFull);
    EXPECT_EQ(third.GetError(), 0);
    EXPECT_FALSE(BufferTempReserve(third.Record(), 0x7FFFFFFF));
    EXPECT_EQ(third.GetError(), kMemFull);
}

TEST(CBufferTempTest, DetachHandsTheBlockOverOnce) {
    int32_t handles = mac::LiveHandleCount();
    Handle h = 0;
    {
        CBufferTemp buffer;
        buffer.PutCString("hello");
        Handle kept = buffer.GetHandle();
        EXPECT_EQ(mac::GetHandleSize(kept), 5);
        EXPECT_EQ(buffer.PutCString("!"), 0);
        h = buffer.DetachHandle();
        EXPECT_EQ(h, kept);
        EXPECT_EQ(buffer.DetachHandle(), 0u);
        EXPECT_EQ(buffer.PutCString("x"), 0);  // without a block nothing happens
    }
    ASSERT_TRUE(mac::IsValidHandle(h));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(mac::HandleData(h)), 6), "hello!");
    mac::DisposeHandle(h);
    EXPECT_EQ(mac::LiveHandleCount(), handles);

    // The record's own detach keeps the block for its dispose.
    BufferTempRec rec;
    BufferTempInit(&rec, 0, true);
    BufferTempPutCString(&rec, "ab");
    EXPECT_EQ(mac::GetHandleSize(BufferTempDetachHandle(&rec)), 2);
    EXPECT_EQ(rec.size, 2);
    uint8_t* p = BufferTempLock(&rec);
    EXPECT_EQ(p[1], 'b');
    EXPECT_EQ(BufferTempDispose(&rec), 0);
    EXPECT_EQ(mac::LiveHandleCount(), handles);
}

TEST(CBufferTempTest, ReadersStayWithinTheCallersBlock) {
    Handle h = TextHandle("0123456789");
    {
        CReadBufferHandle reader(h, 1);
        EXPECT_EQ(reader.GetWord(), ('0' << 8) | '1');
        char out[8] = {};
        EXPECT_EQ(reader.GetBytes(out, 8), 8);
        EXPECT_TRUE(reader.IsAtEnd());
        EXPECT_EQ(reader.GetBytes(out, 1), 0);
        EXPECT_EQ(reader.GetLong(), 0u);
        EXPECT_EQ(reader.GetError(), kBufferReadPastEnd);
    }
    EXPECT_TRUE(mac::IsValidHandle(h));

    BufferTempRec rec;
    BufferTempInitOnHandleWithLength(&rec, 0, h, 4);
    EXPECT_EQ(rec.size, 10);
    EXPECT_EQ(rec.length, 4);
    BufferTempInitOnHandleWithLength(&rec, 0, h, 1000);  // claims more than the block
    EXPECT_EQ(rec.length, 10);
    BufferTempInitOnHandleAt(&rec, 0, h, 8);
    char pair[3] = {};
    EXPECT_EQ(BufferTempGetBytes(&rec, pair, 2), 0);
    EXPECT_STREQ(pair, "89");
    BufferTempInitOnHandleAt(&rec, 0, h, 11);
    EXPECT_EQ(rec.error, kBufferReadPastEnd);
    BufferTempInitOnHandle(&rec, 0, 0);
    EXPECT_EQ(rec.length, 0);
    EXPECT_EQ(BufferTempGetWord(&rec, nullptr), 0);
    mac::DisposeHandle(h);
}

TEST(CBufferTempTest, CheckedWrappersKeepTheLastError) {
    Handle h = NewHandleChecked(16);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(LastToolboxError(), 0);
    {
        mac::ScopedAllocationFailure fail(1);
        SetHandleSizeChecked(h, 1 << 20);
        EXPECT_EQ(LastToolboxError(), kMemFull);
    }
    EXPECT_EQ(mac::GetHandleSize(h), 16);
    EXPECT_EQ(NewHandleChecked(-1), 0u);
    EXPECT_NE(LastToolboxError(), 0);
    EXPECT_EQ(DisposeHandleChecked(h), 0);
    EXPECT_EQ(LastToolboxError(), 0);
}

}  // namespace
