// Conversion between doubles and 10-byte big-endian extended reals: exact
// widening, round-to-nearest narrowing, and the special values.
#include "toolbox/streams/ExtendedReal.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

using Ext = std::vector<uint8_t>;

// Wraps the in-memory conversions so the tests can compare whole values: Widen yields the ten
// bytes of a double, Narrow the bit pattern of the double read back. The tests check them against
// a fixed table, against each other and against the host's own extended type. The conversion of
// whole runs is checked against Widen, so Widen itself must be right for that test to mean
// anything.
Ext Widen(double d) {
    Ext out(10);
    DoubleToExtended80(&d, out.data());
    return out;
}

// Returns bits because comparing doubles would hide errors: -0.0 equals 0.0, and a NaN does not
// even equal itself.
uint64_t Narrow(const Ext& ext) {
    double d;
    Extended80ToDouble(ext.data(), &d);
    return std::bit_cast<uint64_t>(d);
}

TEST(ExtendedReal, KnownForms) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double value;
        Ext ext;
    };
    // The exponent is biased by 16383 and the leading one of the significand is stored. 0.1 has
    // exponent -4, so 16383 - 4 = 0x3FFB. The smallest subnormal, 2^-1074, becomes a normal number
    // with exponent 16383 - 1074 = 0x3BCD.
    const Case cases[] = {
        {1.0, {0x3F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0}},
        {-2.0, {0xC0, 0x00, 0x80, 0, 0, 0, 0, 0, 0, 0}},
        {0.1, {0x3F, 0xFB, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xD0, 0x00}},
        {0.0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {-0.0, {0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {inf, {0x7F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0}},
        {-inf, {0xFF, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0}},
        {std::numeric_limits<double>::max(), {0x43, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xF8, 0x00}},
        {std::numeric_limits<double>::min(), {0x3C, 0x01, 0x80, 0, 0, 0, 0, 0, 0, 0}},
        {std::numeric_limits<double>::denorm_min(), {0x3B, 0xCD, 0x80, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(Widen(c.value), c.ext);
        EXPECT_EQ(Narrow(c.ext), std::bit_cast<uint64_t>(c.value));
    }
}

TEST(ExtendedReal, EveryDoubleSurvivesTheRoundTrip) {
    std::mt19937_64 random(7);
    std::vector<uint64_t> patterns = {0x7FF8000000000000ull, 0xFFF0000000000001ull /* signalling NaN */,
                                      0x000FFFFFFFFFFFFFull, 0x8000000000000001ull};
    for (int i = 0; i < 200000; ++i) patterns.push_back(random());
    for (uint64_t bits : patterns) {
        double d = std::bit_cast<double>(bits);
        ASSERT_EQ(Narrow(Widen(d)), bits) << std::hex << bits;
    }
    // In place: the ten bytes overwrite the double and the two after it.
    uint8_t buffer[10] = {};
    double one = 1.0;
    std::memcpy(buffer, &one, 8);
    // Source and destination are the same memory, so the whole double has to be read before the
    // first byte is written.
    DoubleToExtended80(reinterpret_cast<const double*>(buffer), buffer);
    EXPECT_EQ(Ext(buffer, buffer + 10), Widen(1.0));
}

TEST(ExtendedReal, RunsOfDoublesWidenAsEachAlone) {
    std::mt19937_64 random(11);
    const uint64_t unusual[] = {
        0, 0x8000000000000000ull, 1, 0x000FFFFFFFFFFFFFull, 0x7FF0000000000000ull, 0xFFF8000000000001ull};
    for (int run = 0; run < 3000; ++run) {
        // Short runs, including empty ones, come first; the later ones reach 4999 doubles.
        const size_t count = run < 2000 ? size_t(random() % 40) : size_t(random() % 5000);
        // The offsets make both blocks start at arbitrary alignments, which is why the doubles are
        // copied in and out with memcpy.
        const size_t inOffset = random() % 8, outOffset = random() % 16;
        // The fill value marks the bytes around the output. The 64 behind it reveal a conversion
        // that writes beyond its last element.
        std::vector<uint8_t> in(inOffset + count * 8), out(outOffset + count * 10 + 64, 0xA5);
        for (size_t i = 0; i < count; ++i) {
            uint64_t bits = random();
            // Random bits rarely produce zeros, infinities or subnormals, so about one value in
            // sixteen is taken from the list and lands among ordinary neighbours.
            if (random() % 16 == 0) bits = unusual[random() % 6];
            std::memcpy(in.data() + inOffset + 8 * i, &bits, 8);
        }
        DoublesToExtended80(in.data() + inOffset, out.data() + outOffset, count);
        for (size_t i = 0; i < count; ++i) {
            double d;
            std::memcpy(&d, in.data() + inOffset + 8 * i, 8);
            const uint8_t* got = out.data() + outOffset + 10 * i;
            ASSERT_EQ(Ext(got, got + 10), Widen(d)) << run << " " << i;
        }
        for (size_t i = 0; i < outOffset; ++i) ASSERT_EQ(out[i], 0xA5);                        // nothing before
        for (size_t i = outOffset + count * 10; i < out.size(); ++i) ASSERT_EQ(out[i], 0xA5);  // or after
    }
}

// The x87 unit of this host is the reference for narrowing.
TEST(ExtendedReal, NarrowingMatchesTheFloatingPointUnit) {
    static_assert(std::numeric_limits<long double>::digits == 64, "needs the x87 extended type");
    std::mt19937_64 random(11);
    for (int i = 0; i < 200000; ++i) {
        // Setting the top bit keeps the number in normal form, where the leading one is explicit.
        uint64_t significand = random() | (uint64_t(1) << 63);
        // Exponents around the whole double range, its edges and beyond.
        uint32_t exponent = uint32_t(16383 - 1100 + int(random() % 2200));
        // A double keeps 53 of the 64 bits, so 11 are dropped in its normal range. 0x400 is
        // exactly half of that part, and the tie must go to the even neighbour.
        if (i % 4 == 0) significand = (significand & ~uint64_t(0x7FF)) | 0x400;  // exact ties
        bool negative = random() & 1;
        Ext ext(10);
        uint16_t head = uint16_t((negative ? 0x8000 : 0) | exponent);
        ext[0] = uint8_t(head >> 8);
        ext[1] = uint8_t(head);
        for (int b = 0; b < 8; ++b) ext[2 + b] = uint8_t(significand >> (56 - 8 * b));

        uint8_t little[16] = {};
        // The x87 format in memory has its lowest byte first, the reverse of the big-endian form
        // under test.
        for (int b = 0; b < 10; ++b) little[b] = ext[9 - b];
        long double x;
        std::memcpy(&x, little, 10);
        double expected = double(x);
        ASSERT_EQ(Narrow(ext), std::bit_cast<uint64_t>(expected)) << "exponent " << exponent;
    }
}

TEST(ExtendedReal, OutOfRangeAndOddForms) {
    // Far too large: infinity; far too small: signed zero.
    EXPECT_EQ(Narrow({0x7F, 0x00, 0x80, 0, 0, 0, 0, 0, 0, 0}),
              std::bit_cast<uint64_t>(std::numeric_limits<double>::infinity()));
    EXPECT_EQ(Narrow({0x80, 0x01, 0x80, 0, 0, 0, 0, 0, 0, 0}), std::bit_cast<uint64_t>(-0.0));
    // Denormal and unnormal forms keep their value.
    EXPECT_EQ(Narrow({0x00, 0x00, 0x80, 0, 0, 0, 0, 0, 0, 0}), 0u);  // 2^-16382 underflows
    // The leading bit is clear, so the significand is worth one half at exponent 0, giving 0.5.
    EXPECT_EQ(Narrow({0x3F, 0xFF, 0x40, 0, 0, 0, 0, 0, 0, 0}), std::bit_cast<uint64_t>(0.5));
    // A NaN whose payload lies below the double's precision stays a NaN.
    double nan;
    Ext low = {0x7F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0x01};
    // Dropping the low 11 bits would leave an empty fraction, which is the pattern of infinity.
    Extended80ToDouble(low.data(), &nan);
    EXPECT_TRUE(std::isnan(nan));
}

}  // namespace
