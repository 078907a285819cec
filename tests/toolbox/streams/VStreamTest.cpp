// The typed layer of VStream, driven through handle and pointer streams:
// byte orders, reals, the kept error, the progress object, handles and
// counts read from the stream.
#include "toolbox/streams/VStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/toolbox/Memory.h"
#include "tests/support/StreamBytes.h"
#include "toolbox/streams/VHandleStream.h"
#include "toolbox/streams/VProgressCallBack.h"
#include "toolbox/streams/VPtrStream.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A handle stream whose error a test can set, as a file layer would.
class TestStream : public VHandleStream {
public:
    // Exposes SetError, so a test can plant an error without provoking it through real input or
    // output.
    explicit TestStream(Handle* h) : VHandleStream(h) {}
    using VStream::SetError;
};

class Stopper : public VProgressCallBack {
public:
    // The count is recorded before the answer, so a refused request also appears in fCounts.
    // Returning true stops the transfer.
    bool Advance(int32_t byteCount) override {
        fCounts.push_back(byteCount);
        return fStop;
    }
    bool fStop = false;
    std::vector<int32_t> fCounts;
};

TEST(VStream, IntegersFollowTheByteOrders) {
    struct Case {
        int32_t stream, host;
        Bytes expected;
    };
    // Bytes are reversed when the two orders differ, and a stream order of 0 acts as 1 for
    // integers. So {0, 2} gives the same bytes as {1, 2}, and {0, 1} the same as {1, 1}. The
    // unswapped rows start with 0x04, because the test machine itself is little-endian.
    const Case cases[] = {
        {2, 2, {0x04, 0x03, 0x02, 0x01, 0x06, 0x05, 0x0F, 0x0E, 0x0D, 0x0C, 0x0B, 0x0A, 0x09, 0x08}},
        {1, 2, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F}},
        {0, 2, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F}},
        // A host of the other order holds its numbers reversed already.
        {2, 1, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F}},
        {1, 1, {0x04, 0x03, 0x02, 0x01, 0x06, 0x05, 0x0F, 0x0E, 0x0D, 0x0C, 0x0B, 0x0A, 0x09, 0x08}},
        {0, 1, {0x04, 0x03, 0x02, 0x01, 0x06, 0x05, 0x0F, 0x0E, 0x0D, 0x0C, 0x0B, 0x0A, 0x09, 0x08}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "orders " << c.stream << "," << c.host);
        // The three values have different bytes throughout and widths of 4, 2 and 8, so a wrong
        // width or a missed swap shows up at a particular byte.
        Bytes bytes = WrittenBytes(c.stream, c.host, [](VStream& s) {
            s.PutLong(0x01020304);
            s.PutWord(0x0506);
            s.PutLong8(0x08090A0B0C0D0E0Fll);
        });
        EXPECT_EQ(bytes, c.expected);

        // The same bytes are read back under the same pair of orders. This checks that reading
        // undoes what writing did, also where the host order is not the machine's own.
        VPtrStream r(bytes.data(), int32_t(bytes.size()));
        r.SetByteOrder(c.stream, c.host);
        ASSERT_EQ(r.OpenReading(), 0);
        EXPECT_EQ(r.GetLong(), 0x01020304);
        EXPECT_EQ(r.GetWord(), 0x0506);
        EXPECT_EQ(r.GetLong8(), 0x08090A0B0C0D0E0Fll);
        EXPECT_EQ(r.GetError(), 0);
    }
}

TEST(VStream, SetByteOrderMapsItsArguments) {
    Handle h = 0;
    VHandleStream s(&h);
    int32_t so = 0, ho = 0;
    // Negative arguments are replaced when they are set: the getter answers 1 for -2 and 2 for -3,
    // not the values passed in. Since 1 and 2 differ, a swap is needed.
    s.SetByteOrder(-2, -3);
    s.GetByteOrder(&so, &ho);
    EXPECT_EQ(so, 1);
    EXPECT_EQ(ho, 2);
    EXPECT_TRUE(s.NeedsSwap());
    s.SetByteOrder(-1, -1);
    s.GetByteOrder(&so, &ho);
    EXPECT_EQ(so, 2);
    EXPECT_EQ(ho, 2);
    // The numbers 0 and 1 differ, yet no swap is needed, because stream order 0 counts as order 1
    // here. Comparing the raw arguments would give the wrong answer.
    s.SetByteOrder(0, 1);
    EXPECT_FALSE(s.NeedsSwap());
    s.SetCharKinds(2, -2);
    s.GetCharKinds(&so, &ho);
    EXPECT_EQ(so, 2);
    EXPECT_EQ(ho, 1);
    mac::DisposeHandle(h);
}

TEST(VStream, RealsInEachOrder) {
    // Stream order 0 stores a real in ten bytes, the 80-bit extended format. For 1.0 the biased
    // exponent is 0x3FFF, and the leading 1 of the mantissa is stored explicitly as 0x80.
    EXPECT_EQ(WrittenBytes(0, 2, [](VStream& s) { s.PutReal(1.0); }), (Bytes{0x3F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0}));
    // Orders 1 and 2 keep the 8-byte double, 0x3FF0000000000000 for 1.0, and differ just in which
    // end comes first.
    EXPECT_EQ(WrittenBytes(1, 2, [](VStream& s) { s.PutReal(1.0); }), (Bytes{0x3F, 0xF0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(WrittenBytes(2, 2, [](VStream& s) { s.PutReal(1.0); }), (Bytes{0, 0, 0, 0, 0, 0, 0xF0, 0x3F}));
    // A big-endian host's double is reversed before it is widened.
    double bigEndianOne;
    const uint8_t be[] = {0x3F, 0xF0, 0, 0, 0, 0, 0, 0};
    // The bytes are copied in because this variable must hold the reversed pattern. Read as a
    // number on a little-endian machine it is a tiny denormal, not 1.0.
    std::memcpy(&bigEndianOne, be, 8);
    EXPECT_EQ(WrittenBytes(0, 1, [&](VStream& s) { s.PutReal(bigEndianOne); }),
              (Bytes{0x3F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0}));

    // These values strain the widening to 80 bits and back: a plain fraction, a large exponent,
    // the smallest denormal, which has no implicit leading 1, and a zero that differs from 0.0 in
    // its sign bit alone.
    const double values[] = {-2.5, 1e300, 5e-324, -0.0};
    for (int32_t order : {0, 1, 2}) {
        SCOPED_TRACE(order);
        Bytes bytes = WrittenBytes(order, 2, [&](VStream& s) {
            // Each value is written twice, first by the array form and then singly, so the array
            // and single paths can be compared within one stream.
            s.PutReals(values, 4);
            for (double v : values) s.WriteReal(v);
        });
        // Eight reals were written: 8 * 10 = 80 bytes in the extended form of order 0, and 8 * 8 =
        // 64 bytes as doubles.
        ASSERT_EQ(bytes.size(), size_t(order == 0 ? 80 : 64));
        VPtrStream r(bytes.data(), int32_t(bytes.size()));
        r.SetByteOrder(order, 2);
        ASSERT_EQ(r.OpenReading(), 0);
        double back[4] = {};
        int32_t n = 4;
        // Takes the first four reals, which leaves the position at the singly written ones that
        // ReadReal fetches in the loop below.
        EXPECT_EQ(r.GetReals(back, &n), 0);
        EXPECT_EQ(n, 4);
        for (int i = 0; i < 4; ++i) {
            // Compares bits rather than values, because -0.0 == 0.0 holds and a lost sign would
            // pass unnoticed.
            EXPECT_EQ(std::memcmp(&back[i], &values[i], 8), 0) << i;
            double one = 0;
            EXPECT_EQ(r.ReadReal(&one), 0);
            EXPECT_EQ(std::memcmp(&one, &values[i], 8), 0) << i;
        }
    }
}

TEST(VStream, ArraysConvertAndAShortReadConvertsWhatArrived) {
    const uint16_t words[] = {0x0102, 0x0304, 0x0506};
    const uint32_t longs[] = {0x01020304, 0x05060708};
    Bytes bytes = WrittenBytes(1, 2, [&](VStream& s) {
        s.PutWords(words, 3);
        s.PutLongs(longs, 2);
    });
    EXPECT_EQ(bytes, (Bytes{1, 2, 3, 4, 5, 6, 1, 2, 3, 4, 5, 6, 7, 8}));

    VPtrStream r(bytes.data(), 5);  // two whole words and a half
    r.SetByteOrder(1, 2);
    ASSERT_EQ(r.OpenReading(), 0);
    uint16_t back[3] = {};
    // The count goes in as the number of elements wanted and comes back as the number of whole
    // elements read. Five bytes hold two words, so 3 becomes 2 and the odd byte is not counted.
    int32_t n = 3;
    EXPECT_EQ(r.GetWords(back, &n), kStreamErrEndOfData);
    EXPECT_EQ(n, 2);
    // The elements that did arrive must be swapped despite the error; unconverted, this one would
    // read 0x0201.
    EXPECT_EQ(back[0], 0x0102);
    EXPECT_EQ(back[1], 0x0304);

    const double reals[] = {1.5, -3.0};
    Bytes realBytes = WrittenBytes(1, 2, [&](VStream& s) { s.PutReals(reals, 2); });
    // Twelve bytes hold one 8-byte real and half of the next, so the count drops from 2 to 1.
    VPtrStream rr(realBytes.data(), 12);
    rr.SetByteOrder(1, 2);
    ASSERT_EQ(rr.OpenReading(), 0);
    double realBack[2] = {};
    n = 2;
    EXPECT_EQ(rr.GetReals(realBack, &n), kStreamErrEndOfData);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(realBack[0], 1.5);
}

TEST(VStream, ConversionCopyThatCannotBeAllocatedGives100) {
    const uint32_t longs[] = {1, 2};
    Handle h = 0;
    VHandleStream s(&h);
    // The orders must differ here. The caller's array is const, so swapping needs a converted
    // copy, and that copy is the allocation that is made to fail.
    s.SetByteOrder(1, 2);
    ASSERT_EQ(s.OpenWriting(), 0);
    {
        mac::ScopedAllocationFailure fail(1);
        EXPECT_EQ(s.PutLongs(longs, 2), kStreamErrMemory);
    }
    // The failure comes before any byte reaches the stream, so no partial array is left behind.
    EXPECT_EQ(s.GetSize(), 0);
    // The allocation failure ended with the scope above, so this error is the kept one and not a
    // second failure.
    EXPECT_EQ(s.PutLong(1), kStreamErrMemory);
    // Closing reports the kept error, so a caller that checks just the close still learns of the
    // failed write. After that the stream is closed and GetError answers kStreamErrNotOpen.
    EXPECT_EQ(s.CloseWriting(true), kStreamErrMemory);
    EXPECT_EQ(s.GetError(), kStreamErrNotOpen);
    mac::DisposeHandle(h);
}

TEST(VStream, PutHexWritesUpperCaseDigits) {
    const uint8_t data[] = {0x0A, 0xFF};
    // Two digits per byte, high half first: 0x0A becomes the characters 0 and A (0x30, 0x41), and
    // 0xFF becomes 0x46 twice.
    EXPECT_EQ(WrittenBytes(2, 2, [&](VStream& s) { s.PutHex(data, 2); }), (Bytes{0x30, 0x41, 0x46, 0x46}));
}

TEST(VStream, TheFirstErrorIsKept) {
    const uint8_t data[] = {1, 2, 3, 4, 5};
    VPtrStream r(data, 5);
    EXPECT_EQ(r.GetLong(), 0);  // not open
    EXPECT_EQ(r.GetError(), kStreamErrNotOpen);
    // Opening succeeds although the earlier read on the closed stream reported kStreamErrNotOpen.
    ASSERT_EQ(r.OpenReading(), 0);
    uint8_t buf[8] = {};
    int32_t count = 8;
    // Eight bytes are asked for and five exist: those five are delivered and counted, and the call
    // still reports the end of the data.
    EXPECT_EQ(r.GetData(buf, &count), kStreamErrEndOfData);
    EXPECT_EQ(count, 5);
    EXPECT_EQ(std::memcmp(buf, data, 5), 0);
    count = 1;
    // With an error kept, GetData moves nothing and sets the count to 0. The forms that return a
    // value then answer 0, so a caller must look at GetError to tell a real zero from a failure.
    EXPECT_EQ(r.GetData(buf, &count), kStreamErrEndOfData);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(r.GetByte(), 0);
    EXPECT_EQ(r.GetReal(), 0.0);

    // A short typed read answers 0 and keeps 200.
    VPtrStream r2(data, 3);
    ASSERT_EQ(r2.OpenReading(), 0);
    EXPECT_EQ(r2.GetLong(), 0);
    EXPECT_EQ(r2.GetError(), kStreamErrEndOfData);
    // The 9 is a marker that would be overwritten if ReadWord stored anything.
    int16_t w = 9;
    EXPECT_EQ(r2.ReadWord(&w), kStreamErrEndOfData);
    EXPECT_EQ(w, 9);  // a kept error stops the read forms before they store
}

TEST(VStream, ANegativeErrorStopsPutButNotGet) {
    Handle h = mac::NewHandleClear(8);
    // With the first byte 7 and the rest zero, the first four bytes read as 7 in little-endian
    // order, which is how the stream reads them here with no order set.
    mac::HandleData(h)[0] = 7;
    TestStream s(&h);
    ASSERT_EQ(s.OpenReading(), 0);
    s.SetError(-1);
    EXPECT_EQ(s.GetLong(), 7);
    EXPECT_EQ(s.GetError(), -1);
    uint8_t b = 0;
    // ReadByte refuses under an error of either sign, while GetLong went ahead under -1. The
    // position stays at 4, where GetLong left it.
    EXPECT_EQ(s.ReadByte(&b), -1);  // a "zero" form
    EXPECT_EQ(s.GetPos(), 4);
    // A positive error replaces the negative one.
    int32_t n = 8;
    uint8_t buf[8];
    s.SetError(0);
    EXPECT_EQ(s.GetData(buf, &n), kStreamErrEndOfData);
    // The end-of-data error must be cleared first, because closing would return it.
    s.SetError(0);
    ASSERT_EQ(s.CloseReading(), 0);

    ASSERT_EQ(s.OpenWriting(), 0);
    s.SetError(-1);
    EXPECT_EQ(s.PutLong(1), -1);
    // The size is still 8: opening for writing kept the old contents, and the refused PutLong
    // added nothing.
    EXPECT_EQ(s.GetSize(), 8);
    s.WriteLong(0x11223344);  // the chainable twin acts on a negative error
    s.WriteByte(0x55);        // except WriteByte
    s.SetError(0);
    EXPECT_EQ(s.CloseWriting(true), 0);
    // WriteLong overwrote the first four bytes, low byte 0x44 first. Byte 4, where WriteByte would
    // have put 0x55, is still zero.
    EXPECT_EQ(mac::HandleData(h)[0], 0x44);
    EXPECT_EQ(mac::HandleData(h)[4], 0);
    mac::DisposeHandle(h);
}

TEST(VStream, ProgressIsAskedAndCanStop) {
    Handle h = 0;
    Handle block = mac::NewHandleClear(6);
    VHandleStream s(&h);
    Stopper progress;
    s.SetProgressCallBack(&progress);
    s.SetByteOrder(0, 2);
    ASSERT_EQ(s.OpenWriting(), 0);
    s.PutLong(1);
    s.PutReal(2.0);
    s.PutHandle(block);
    const uint8_t hex[] = {1, 2, 3};
    s.PutHex(hex, 3);
    // One request per call, counted in stream bytes: 4 for the long, 10 for the extended real of
    // order 0, 4 + 6 for the handle with its length, and 2 * 3 hex digits.
    EXPECT_EQ(progress.fCounts, (std::vector<int32_t>{4, 10, 10, 6}));
    EXPECT_EQ(s.GetSize(), 4 + 10 + 10 + 6);
    progress.fStop = true;
    EXPECT_EQ(s.PutLong(1), kStreamErrInterrupted);
    // The refused long left the size at 30, so a stop takes effect before the bytes are written.
    EXPECT_EQ(s.GetSize(), 30);
    EXPECT_EQ(s.CloseWriting(true), kStreamErrInterrupted);
    // The lock is gone even after the stop.
    EXPECT_FALSE(mac::HGetState(h) & mac::kHandleLocked);

    // A stopped block read: GetData reports 0 bytes, ReadBlock leaves the count.
    ASSERT_EQ(s.OpenReading(), 0);
    uint8_t buf[4];
    int32_t n = 4;
    EXPECT_EQ(s.ReadBlock(buf, &n), kStreamErrInterrupted);
    // The count is untouched by ReadBlock, so the same variable can be passed on to GetData, which
    // does set it to 0.
    EXPECT_EQ(n, 4);
    EXPECT_EQ(s.GetData(buf, &n), kStreamErrInterrupted);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(s.CloseReading(), kStreamErrInterrupted);
    mac::DisposeHandle(h);
    mac::DisposeHandle(block);
}

TEST(VStream, HandlesRoundTripAndBadLengthsAreRefused) {
    Handle a = mac::NewHandle(3);
    std::memcpy(mac::HandleData(a), "abc", 3);
    Handle empty = mac::NewHandle(0);
    Bytes bytes = WrittenBytes(1, 2, [&](VStream& s) {
        s.PutHandle(a);
        s.WriteHandle(empty);
    });
    // A handle is stored as a 4-byte length in stream order followed by its bytes. An empty handle
    // is a zero length with nothing after it.
    EXPECT_EQ(bytes, (Bytes{0, 0, 0, 3, 'a', 'b', 'c', 0, 0, 0, 0}));
    mac::DisposeHandle(a);
    mac::DisposeHandle(empty);

    {
        VPtrStream r(bytes.data(), int32_t(bytes.size()));
        r.SetByteOrder(1, 2);
        ASSERT_EQ(r.OpenReading(), 0);
        Handle back[3] = {};
        int32_t n = 3;
        // Three handles are asked for and two are present. The two complete ones are still
        // delivered, n says how many, and they belong to the caller, who disposes of them.
        EXPECT_EQ(r.GetHandles(back, &n), kStreamErrEndOfData);
        ASSERT_EQ(n, 2);
        EXPECT_EQ(mac::GetHandleSize(back[0]), 3);
        EXPECT_EQ(std::memcmp(mac::HandleData(back[0]), "abc", 3), 0);
        EXPECT_EQ(mac::GetHandleSize(back[1]), 0);
        mac::DisposeHandle(back[0]);
        mac::DisposeHandle(back[1]);
    }

    // A length beyond the data, a negative length, data that ends early:
    // nothing is allocated and nothing is kept.
    struct Case {
        Bytes data;
        int16_t error;
    };
    // The lengths read as 0x7FFFFF00, far beyond the two bytes that follow, and as -2. In the last
    // case the length itself is cut after two of its four bytes.
    const Case cases[] = {
        {{0x7F, 0xFF, 0xFF, 0x00, 1, 2}, kStreamErrEndOfData},
        {{0xFF, 0xFF, 0xFF, 0xFE, 1, 2}, kStreamErrDamaged},
        {{0, 0}, kStreamErrEndOfData},
    };
    for (const Case& c : cases) {
        int32_t before = mac::LiveHandleCount();
        VPtrStream r(c.data.data(), int32_t(c.data.size()));
        r.SetByteOrder(1, 2);
        ASSERT_EQ(r.OpenReading(), 0);
        // A nonzero start value shows that ReadHandle clears its result on failure, unlike
        // ReadWord, which leaves the variable alone once an error is kept.
        Handle h = 7;
        EXPECT_EQ(r.ReadHandle(&h), c.error);
        EXPECT_EQ(h, 0u);
        EXPECT_EQ(mac::LiveHandleCount(), before);
    }
}

TEST(VStream, GetHandleOnUnknownSizeDisposesAPartBlock) {
    // A stream that cannot tell its size: the length is trusted, the read
    // comes up short, and the block is not returned.
    class Unsized : public VPtrStream {
    public:
        using VPtrStream::VPtrStream;
        // Without a position the remaining bytes cannot be worked out, so the length check has
        // nothing to compare against.
        int32_t GetPos() override { return -1; }
    };
    // The length says 9 but two bytes follow, so the shortage is found during the read, after the
    // block was allocated. An unchanged handle count then proves that the block was disposed of.
    const uint8_t data[] = {0, 0, 0, 9, 1, 2};
    int32_t before = mac::LiveHandleCount();
    Unsized r(data, 6);
    r.SetByteOrder(1, 2);
    ASSERT_EQ(r.OpenReading(), 0);
    EXPECT_EQ(r.GetHandle(), 0u);
    EXPECT_EQ(r.GetError(), kStreamErrEndOfData);
    EXPECT_EQ(mac::LiveHandleCount(), before);
}

TEST(VStream, CountsAreCheckedAgainstTheData) {
    const uint8_t data[10] = {};
    VPtrStream r(data, 10);
    EXPECT_EQ(r.GetBytesAvailable(), -1);  // closed
    ASSERT_EQ(r.OpenReading(), 0);
    r.SetPos(4);
    EXPECT_EQ(r.GetBytesAvailable(), 6);
    // 3 * 2 = 6 fits the six remaining bytes exactly, while 4 * 2 = 8 does not.
    EXPECT_TRUE(r.IsCountAvailable(3, 2));
    EXPECT_FALSE(r.IsCountAvailable(4, 2));
    EXPECT_FALSE(r.IsCountAvailable(-1, 1));
    // 0x40000000 * 4 is 2^32, which wraps to 0 in 32 bits and would then seem to fit.
    EXPECT_FALSE(r.IsCountAvailable(0x40000000, 4));
}

TEST(VStream, CharactersMoveOnlyBetweenEqualKinds) {
    uint16_t unit = 0x0041;
    Bytes same = WrittenBytes(2, 2, [&](VStream& s) {
        s.SetCharKinds(2, 2);
        s.PutChar(&unit);
    });
    EXPECT_EQ(same, (Bytes{0x41, 0}));
    Bytes differ = WrittenBytes(2, 2, [&](VStream& s) {
        s.SetCharKinds(2, 1);
        // A mismatch of kinds is not an error: the call answers 0 and writes nothing, so the
        // return value alone does not show that a character was stored.
        EXPECT_EQ(s.PutChar(&unit), 0);
    });
    EXPECT_TRUE(differ.empty());

    VPtrStream r(same.data(), 2);
    r.SetCharKinds(2, 1);
    ASSERT_EQ(r.OpenReading(), 0);
    uint16_t got = 0;
    EXPECT_EQ(r.ReadChar(&got), 0);
    EXPECT_EQ(got, 0);
    // The skipped read consumed nothing, so the same character can still be read below once the
    // kinds agree.
    EXPECT_EQ(r.GetPos(), 0);
    r.SetCharKinds(1, 1);
    EXPECT_EQ(r.ReadChar(&got), 0);
    EXPECT_EQ(got, 0x41);
}

TEST(VStream, PutCStringDoesNotKeepItsError) {
    const uint8_t data[] = {1};
    VPtrStream r(data, 1);
    ASSERT_EQ(r.OpenReading(), 0);
    // A stream over fixed memory cannot be written. The result of this call is the sole sign of
    // that, because GetError stays 0, whereas PutByte keeps the same error.
    EXPECT_EQ(r.PutCString("abc"), kStreamErrNotSupported);
    EXPECT_EQ(r.GetError(), 0);
    EXPECT_EQ(r.PutByte(1), kStreamErrNotSupported);
    EXPECT_EQ(r.GetError(), kStreamErrNotSupported);

    // The characters go out bare, with neither a length in front nor a terminating zero.
    EXPECT_EQ(WrittenBytes(2, 2, [](VStream& s) { s.PutCString("hi"); }), (Bytes{'h', 'i'}));
}

}  // namespace
