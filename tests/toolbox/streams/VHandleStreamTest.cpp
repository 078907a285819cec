// The handle stream and the pointer stream: growth and trimming of the block,
// opening and closing rules, reads past the end, positions and searches.
#include "toolbox/streams/VHandleStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/toolbox/Memory.h"
#include "toolbox/streams/VPtrStream.h"

namespace {

// Exercises the two memory streams through their public calls, looking at the handle block itself
// for its size, contents and lock. The usual path is opening, transferring data and closing, after
// which the block must be unlocked unless someone else holds a lock on it. Errors during transfers
// stay with the stream until a seek, a close or a new opening deals with them, so the order of the
// calls in these tests matters. Blocks made for the caller are disposed of by the test.
bool Locked(Handle h) { return (mac::HGetState(h) & mac::kHandleLocked) != 0; }

TEST(VHandleStream, TrimmingOnCloseAndTheSlackWithout) {
    const char ten[] = "0123456789";
    for (bool trim : {true, false}) {
        // A zero handle makes the stream allocate a block and store it in the caller's variable.
        Handle h = 0;
        VHandleStream s(&h);
        ASSERT_NE(h, 0u);
        ASSERT_EQ(s.OpenWriting(), 0);
        EXPECT_EQ(s.PutData(ten, 10), 0);
        EXPECT_EQ(s.CloseWriting(trim), 0);
        // Growing adds 1024 bytes beyond what is needed, so 10 bytes leave a block of 1034 unless
        // closing trims it.
        EXPECT_EQ(mac::GetHandleSize(h), trim ? 10 : 1034);
        EXPECT_FALSE(Locked(h));
        EXPECT_EQ(std::memcmp(mac::HandleData(h), ten, 10), 0);
        mac::DisposeHandle(h);
    }

    // An older, longer block: written over from the start, length kept.
    Handle h = mac::NewHandleClear(100);
    VHandleStream s(&h);
    ASSERT_EQ(s.OpenWriting(), 0);
    EXPECT_EQ(s.GetSize(), 100);
    s.PutData(ten, 10);
    EXPECT_EQ(s.CloseWriting(true), 0);
    // Trimming cuts to the end of data, which was already 100 at opening; writing 10 bytes does
    // not lower it.
    EXPECT_EQ(mac::GetHandleSize(h), 100);
    EXPECT_EQ(std::memcmp(mac::HandleData(h), ten, 10), 0);
    EXPECT_EQ(mac::HandleData(h)[10], 0);
    mac::DisposeHandle(h);
}

TEST(VHandleStream, ManyWritesSurviveMovesAndReadBack) {
    Handle h = 0;
    VHandleStream s(&h);
    ASSERT_EQ(s.OpenWriting(), 0);
    // 5000 longs outgrow the block repeatedly, and every growth may move it, so the stream must
    // not hold on to an old address.
    for (int32_t i = 0; i < 5000; ++i) ASSERT_EQ(s.PutLong(i), 0);
    EXPECT_EQ(s.CloseWriting(true), 0);
    EXPECT_EQ(mac::GetHandleSize(h), 20000);
    mac::CompactMemory();
    ASSERT_EQ(s.OpenReading(), 0);
    for (int32_t i = 0; i < 5000; ++i) ASSERT_EQ(s.GetLong(), i);
    EXPECT_EQ(s.CloseReading(), 0);
    mac::DisposeHandle(h);
}

TEST(VHandleStream, ReadPastTheEndDeliversWhatExists) {
    Handle h = mac::NewHandle(5);
    std::memcpy(mac::HandleData(h), "abcde", 5);
    VHandleStream s(&h);
    ASSERT_EQ(s.OpenReading(), 0);
    char buf[8] = {};
    // The count goes in as the bytes wanted and comes back as the bytes delivered, here 8 and then
    // 5.
    int32_t n = 8;
    EXPECT_EQ(s.GetData(buf, &n), kStreamErrEndOfData);
    EXPECT_EQ(n, 5);
    EXPECT_EQ(std::memcmp(buf, "abcde", 5), 0);
    for (int32_t ask : {1, 8}) {
        n = ask;
        EXPECT_EQ(s.GetData(buf, &n), kStreamErrEndOfData);
        EXPECT_EQ(n, 0);
    }
    EXPECT_EQ(s.GetPos(), 5);
    // Closing hands back the error left by the reads, although the stream does get closed.
    EXPECT_EQ(s.CloseReading(), kStreamErrEndOfData);
    EXPECT_EQ(s.GetError(), kStreamErrNotOpen);
    EXPECT_EQ(s.GetPos(), -1);
    // Reopening starts again.
    ASSERT_EQ(s.OpenReading(), 0);
    EXPECT_EQ(s.GetByte(), 'a');
    EXPECT_EQ(s.CloseReading(), 0);
    mac::DisposeHandle(h);
}

TEST(VHandleStream, OpeningAndClosingRules) {
    {
        VHandleStream s(nullptr);  // a block of its own
        ASSERT_NE(s.GetBlock(), 0u);
        ASSERT_EQ(s.OpenWriting(), 0);
        EXPECT_EQ(s.OpenWriting(), kStreamErrAlreadyOpen);
        EXPECT_EQ(s.OpenReading(), kStreamErrAlreadyOpen);
        // A refused opening does not disturb the stream that is already open, nor does it set its
        // error.
        EXPECT_EQ(s.GetError(), 0);
        EXPECT_EQ(s.CloseReading(), kStreamErrOpenForWriting);
        EXPECT_EQ(s.PutByte(1), 0);  // still open for writing
        EXPECT_EQ(s.CloseWriting(true), 0);
        EXPECT_EQ(s.CloseWriting(true), kStreamErrNotOpen);

        ASSERT_EQ(s.OpenReading(), 0);
        EXPECT_EQ(s.CloseWriting(true), kStreamErrNotWriting);
        EXPECT_EQ(s.PutByte(1), kStreamErrNotWriting);
        // The refusal above stays with the stream, so closing returns that code instead of 0.
        EXPECT_EQ(s.CloseReading(), kStreamErrNotWriting);
    }

    // A block locked by someone else: writing is refused, reading is allowed
    // and leaves their lock in place.
    Handle h = mac::NewHandleClear(4);
    mac::HLock(h);
    VHandleStream s(&h);
    EXPECT_EQ(s.OpenWriting(), kStreamErrLockedElsewhere);
    ASSERT_EQ(s.OpenReading(), 0);
    EXPECT_EQ(s.CloseReading(), 0);
    EXPECT_TRUE(Locked(h));
    mac::HUnlock(h);
    mac::DisposeHandle(h);
}

TEST(VHandleStream, OwnBlocksAreNotLeaked) {
    int32_t before = mac::LiveHandleCount();
    {
        VHandleStream s(nullptr);
        ASSERT_EQ(s.OpenWriting(), 0);
        s.PutLong(1);
    }  // destroyed while open
    // The destructor of an open stream frees the block it made for itself. A block stored in the
    // caller's variable, as below, survives the stream.
    EXPECT_EQ(mac::LiveHandleCount(), before);

    Handle h = 0;
    { VHandleStream s(&h); }
    EXPECT_EQ(mac::LiveHandleCount(), before + 1);  // the caller's
    mac::DisposeHandle(h);
}

TEST(VHandleStream, GrowthFailureStopsWritingAndLeavesTheBlock) {
    Handle h = mac::NewHandleClear(4);
    VHandleStream s(&h);
    ASSERT_EQ(s.OpenWriting(), 0);
    EXPECT_EQ(s.PutLong(0x11111111), 0);  // fits
    {
        // The block has 4 bytes and they are used up, so the next write has to grow it and meets
        // the failing allocation.
        mac::ScopedAllocationFailure fail(1);
        EXPECT_EQ(s.PutLong(2), kStreamErrCannotGrow);
    }
    // Memory is available again at this point, but the error persists until the stream is closed.
    // Position and searches give no answer either, though the byte 0x11 is in the block.
    EXPECT_EQ(s.PutLong(3), kStreamErrCannotGrow);
    EXPECT_EQ(s.GetPos(), -1);
    EXPECT_EQ(s.FindByte(0x11), 0);
    EXPECT_EQ(s.CloseWriting(true), kStreamErrCannotGrow);
    EXPECT_EQ(mac::GetHandleSize(h), 4);
    EXPECT_FALSE(Locked(h));
    ASSERT_EQ(s.OpenWriting(), 0);  // usable again
    EXPECT_EQ(s.CloseWriting(true), 0);
    mac::DisposeHandle(h);
}

TEST(VHandleStream, PositionsSizesAndSkippedBytes) {
    Handle h = 0;
    VHandleStream s(&h);
    ASSERT_EQ(s.OpenWriting(), 0);
    s.PutData("ab", 2);
    EXPECT_EQ(s.SetPos(6), 0);  // beyond the end while writing is allowed
    s.PutData("z", 1);
    // The two bytes, the gap up to 6 and the "z" make 7.
    EXPECT_EQ(s.GetSize(), 7);
    EXPECT_EQ(s.SetPosByOffset(-7), 0);
    EXPECT_EQ(s.GetPos(), 0);
    EXPECT_EQ(s.SetPosByOffset(-1), kStreamErrEndOfData);
    EXPECT_EQ(s.SetPos(7), 0);  // an end-of-data error is cleared by a seek

    // Reserving room keeps the end of data; cutting below it lowers it.
    EXPECT_EQ(s.SetSize(5000), 0);
    EXPECT_EQ(s.GetSize(), 7);
    EXPECT_EQ(s.SetSize(3), 0);
    EXPECT_EQ(s.GetSize(), 3);
    // No slack remains even without trimming, because SetSize(3) has cut the block itself.
    EXPECT_EQ(s.CloseWriting(false), 0);
    ASSERT_EQ(mac::GetHandleSize(h), 3);
    EXPECT_EQ(std::memcmp(mac::HandleData(h), "ab\0", 3), 0);

    ASSERT_EQ(s.OpenWriting(), 0);
    s.SetPos(5);
    s.PutData("z", 1);
    EXPECT_EQ(s.CloseWriting(true), 0);
    ASSERT_EQ(mac::GetHandleSize(h), 6);
    // Bytes 3 and 4 were skipped by the seek and must read as zero, not as whatever the grown
    // memory held.
    EXPECT_EQ(std::memcmp(mac::HandleData(h), "ab\0\0\0z", 6), 0);
    EXPECT_EQ(s.SetSize(10), kStreamErrNotOpen);
    mac::DisposeHandle(h);
}

TEST(VHandleStream, FindScansFromThePositionWithoutMoving) {
    Handle h = mac::NewHandle(6);
    std::memcpy(mac::HandleData(h), "\x41\x42\x43\x41\x42\x43", 6);
    VHandleStream s(&h);
    EXPECT_EQ(s.FindByte(0x42), 0);  // closed
    ASSERT_EQ(s.OpenReading(), 0);
    // Results are one-based, so offset 1 is reported as 2, and 0 is left to mean not found.
    EXPECT_EQ(s.FindByte(0x42), 2);
    EXPECT_EQ(s.FindByte(0x44), 0);
    EXPECT_EQ(s.FindWord(0x4342), 2);  // memory order: 42 43
    EXPECT_EQ(s.FindLong(0x44434241), 0);
    // In memory order the value is 42 43 41 42, which starts at offset 1.
    EXPECT_EQ(s.FindLong(0x42414342), 2);
    s.SetPos(2);
    // The search begins at position 2, but the result still counts from the start of the block:
    // offset 4 gives 5.
    EXPECT_EQ(s.FindByte(0x42), 5);
    EXPECT_EQ(s.FindWord(0x4342), 5);
    EXPECT_EQ(s.GetPos(), 2);
    s.SetPos(5);
    EXPECT_EQ(s.FindWord(0x4342), 0);  // one byte left
    EXPECT_EQ(s.CloseReading(), 0);
    mac::DisposeHandle(h);
}

TEST(VPtrStream, ReadsTheCallersBlockOnly) {
    uint8_t data[40];
    for (int i = 0; i < 40; ++i) data[i] = uint8_t(i);
    VPtrStream s(data, 40);
    EXPECT_EQ(s.OpenWriting(), kStreamErrNotSupported);
    ASSERT_EQ(s.OpenReading(), 0);
    EXPECT_EQ(s.OpenReading(), kStreamErrAlreadyOpen);
    EXPECT_EQ(s.CloseWriting(true), kStreamErrNotSupported);
    EXPECT_EQ(s.SetSize(80), kStreamErrNotSupported);
    EXPECT_EQ(s.DoPutData(data, 1), kStreamErrNotSupported);
    // Refused operations return their code without marking the stream, so reading can go on.
    EXPECT_EQ(s.GetError(), 0);
    EXPECT_EQ(s.GetSize(), 40);
    EXPECT_EQ(s.FindByte(39), 40);
    EXPECT_EQ(s.FindWord(0x0201), 2);

    EXPECT_EQ(s.SetPos(50), kStreamErrEndOfData);
    // The seek reports the end of data and moves the position all the same; a later seek within
    // the block clears the error.
    EXPECT_EQ(s.GetPos(), 50);
    uint8_t b = 0;
    int32_t n = 1;
    EXPECT_EQ(s.GetData(&b, &n), kStreamErrEndOfData);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(s.SetPos(38), 0);
    // Bytes 38 and 39 are 0x26 and 0x27, read with the low byte first.
    EXPECT_EQ(s.GetWord(), 0x2726);
    EXPECT_EQ(s.GetByte(), 0);
    EXPECT_EQ(s.GetError(), kStreamErrEndOfData);
    // This stream closes with 0 even though an end-of-data error is pending, unlike the handle
    // stream, which returns it.
    EXPECT_EQ(s.CloseReading(), 0);
    EXPECT_EQ(s.GetError(), kStreamErrNotOpen);
    EXPECT_EQ(s.CloseReading(), kStreamErrNotOpen);

    VPtrStream none(nullptr, 10);  // no block: an empty stream
    // The stated length of 10 is ignored when there is no block.
    EXPECT_EQ(none.GetSize(), 0);
    ASSERT_EQ(none.OpenReading(), 0);
    EXPECT_EQ(none.GetLong(), 0);
    EXPECT_EQ(none.GetError(), kStreamErrEndOfData);
}

}  // namespace
