// Tests of the MD5 digests: the published test suite, inputs past 64 KiB, the
// same digest whatever pieces the bytes are fed in, and many taken at once.
#include "toolbox/files/VChecksumMD5.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/FileKinds.h"

namespace {

// Turns a digest into the lower-case form in which the expected values are written. The width of
// two keeps leading zeros, so 0x0c becomes "0c"; the third character of the buffer is for the
// closing zero.
std::string Hex(const uint8_t digest[16]) {
    std::string s;
    char two[3];
    for (int i = 0; i < 16; ++i) {
        std::snprintf(two, sizeof two, "%02x", digest[i]);
        s += two;
    }
    return s;
}

// Takes the digest in a single Compute call on a new object, which makes it the reference for
// ComputeMany below.
std::string DigestOf(const void* data, int32_t count) {
    VChecksumMD5 md5;
    uint8_t digest[16];
    md5.Compute(data, count, digest);
    return Hex(digest);
}

// 70,000 bytes i*31+7; digest taken once with another MD5 implementation.
std::vector<uint8_t> LongInput() {
    std::vector<uint8_t> v(70000);
    // The cast keeps the low byte: i = 8 gives 255 and i = 9 gives 286, stored as 30.
    for (size_t i = 0; i < v.size(); ++i) v[i] = uint8_t(i * 31 + 7);
    return v;
}
const char kLongInputDigest[] = "108bb843b8c91d35f8112a02fdc6c77f";

TEST(VChecksumMD5Test, PublishedTestSuite) {
    struct Case {
        const char* text;
        const char* digest;
    };
    // The lengths run from 0 to 80. The 62-character text leaves no room for the padding in its
    // 64-byte block, and the 80-character one fills more than a block by itself.
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"1234567890123456789012345678901234567890"
         "1234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DigestOf(c.text, int32_t(std::strlen(c.text))), c.digest) << '"' << c.text << '"';
}

TEST(VChecksumMD5Test, InputPast64KiBInOneFeed) {
    const std::vector<uint8_t> input = LongInput();
    EXPECT_EQ(DigestOf(input.data(), int32_t(input.size())), kLongInputDigest);
}

TEST(VChecksumMD5Test, ManyAtOnceGiveTheDigestsOfEach) {
    // Lengths about the padding's edges and of the archive's blocks, in
    // runs too short and long enough to keep every lane at work, so that
    // lanes end at different blocks and are refilled.
    const std::vector<uint8_t> input = LongInput();
    // Padding takes at least 9 bytes, one marker and an 8-byte length. So 55 bytes still fit one
    // block, 55 + 9 = 64, while 56 need a second; 119 and 120 are the same edge one block later.
    const int32_t lengths[] = {0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 128, 1000, 32768, 70000};
    for (const int32_t count : {1, 3, 8, 9, 40}) {
        std::vector<const uint8_t*> data;
        std::vector<int32_t> sizes;
        for (int32_t i = 0; i < count; ++i) {
            // A step of 5 through 14 lengths reaches each of them once in 14 items, so the run of
            // 40 covers all. A run of 3 takes indexes 3, 8 and 13: lengths 56, 119 and 70000.
            const int32_t size = lengths[size_t(i * 5 + count) % std::size(lengths)];
            sizes.push_back(size);
            // Even items start at the beginning of the input and odd ones end at its last byte, so
            // items of equal length can differ in content. Both stay inside the 70000 bytes.
            data.push_back(input.data() + (70000 - size) * (i % 2));
        }
        std::vector<uint8_t> bytes(size_t(count) * 16);
        std::vector<uint8_t*> digests;
        // The pointers stay valid because bytes got its full size beforehand and is not resized.
        for (int32_t i = 0; i < count; ++i) digests.push_back(bytes.data() + 16 * i);
        VChecksumMD5::ComputeMany(data.data(), sizes.data(), count, digests.data());
        for (int32_t i = 0; i < count; ++i)
            EXPECT_EQ(Hex(digests[size_t(i)]), DigestOf(data[size_t(i)], sizes[size_t(i)])) << count << " " << sizes[size_t(i)];
    }
    uint8_t published[16];
    uint8_t* out = published;
    const uint8_t* abc = reinterpret_cast<const uint8_t*>("abc");
    const int32_t three = 3;
    // The loop only compares two routes through the same class; this ties ComputeMany to a
    // published digest.
    VChecksumMD5::ComputeMany(&abc, &three, 1, &out);
    EXPECT_EQ(Hex(published), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(VChecksumMD5Test, AnySplitGivesTheSameDigest) {
    // Piece sizes, repeated until the input is used up.
    const std::vector<std::vector<int32_t>> splits = {
        {1}, {63}, {64}, {65}, {63, 64, 65}, {55, 1, 8}, {65536}, {65537}, {1, 65536}, {0, 700}, {69999}, {3, 4096, 56},
    };
    const std::vector<uint8_t> input = LongInput();
    for (const auto& pieces : splits) {
        VChecksumMD5 md5;
        size_t pos = 0;
        // The position moves by the bytes fed, so a piece of 0 is harmless as long as its list
        // also has a larger one. For {1, 65536} the feeds are 1, 65536, 1 and a last one cut to
        // 4462.
        for (size_t k = 0; pos < input.size(); ++k) {
            const size_t want = size_t(pieces[k % pieces.size()]);
            const size_t n = want < input.size() - pos ? want : input.size() - pos;
            md5.Update(input.data() + pos, int32_t(n));
            pos += n;
        }
        uint8_t digest[16];
        md5.Final(digest);
        EXPECT_EQ(Hex(digest), kLongInputDigest) << "first piece " << pieces[0];
    }
}

TEST(VChecksumMD5Test, RefusedArgumentsChangeNothing) {
    VChecksumMD5 md5;
    md5.Update("ab", 2);
    // A null pointer with a count, a zero count and a negative count must each add nothing. The
    // final digest is therefore that of "ab" and "c" alone.
    md5.Update(nullptr, 5);
    md5.Update("zzz", 0);
    md5.Update("zzz", -3);
    md5.Final(nullptr);  // must not pad or touch the context
    md5.Update("c", 1);
    uint8_t digest[16];
    md5.Final(digest);
    EXPECT_EQ(Hex(digest), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(VChecksumMD5Test, ResetStartsANewMessage) {
    VChecksumMD5 md5;
    uint8_t digest[16];
    md5.Update("something else entirely", 23);
    md5.Final(digest);
    // After Final the context is used up, so Reset has to come before the next Update.
    md5.Reset();
    md5.Update("abc", 3);
    md5.Final(digest);
    EXPECT_EQ(Hex(digest), "900150983cd24fb0d6963f7d28e17f72");

    // Compute needs no Reset, even straight after a Final.
    md5.Compute("", 0, digest);
    EXPECT_EQ(Hex(digest), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(VChecksumMD5Test, DigestsEqual) {
    uint8_t a[16], b[16];
    VChecksumMD5 md5;
    md5.Compute("abc", 3, a);
    std::memcpy(b, a, 16);
    EXPECT_TRUE(VChecksumMD5::DigestsEqual(a, b));
    // One bit in the last byte: a comparison that stopped early would still call the two equal.
    b[15] ^= 1;
    EXPECT_FALSE(VChecksumMD5::DigestsEqual(a, b));
    EXPECT_FALSE(VChecksumMD5::DigestsEqual(a, nullptr));
}

}  // namespace
