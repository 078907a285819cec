// Byte-order conversion of resource data by type, the reversal primitives and
// the array forms of the extended-real conversion.
#include "toolbox/resources/ResourceConversion.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "platform/toolbox/FourCharCode.h"
#include "toolbox/resources/VResourceFile.h"

namespace {

// Data in a block of exactly its size, so that a stray access past the end
// is caught by the address sanitizer.
class Exact {
public:
    explicit Exact(const std::vector<uint8_t>& bytes) : fSize(bytes.size()), fData(new uint8_t[bytes.size()]) {
        if (fSize) std::memcpy(fData.get(), bytes.data(), fSize);
    }
    uint8_t* data() { return fData.get(); }
    uint32_t size() const { return uint32_t(fSize); }
    std::vector<uint8_t> bytes() const { return std::vector<uint8_t>(fData.get(), fData.get() + fSize); }

private:
    size_t fSize;
    std::unique_ptr<uint8_t[]> fData;
};

void PutHost16(std::vector<uint8_t>& v, size_t at, uint16_t x) { std::memcpy(&v[at], &x, 2); }
void PutHost32(std::vector<uint8_t>& v, size_t at, uint32_t x) { std::memcpy(&v[at], &x, 4); }

bool Reversed16(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after, size_t at) {
    return after[at] == before[at + 1] && after[at + 1] == before[at];
}

std::vector<uint8_t> Converted(uint8_t fromOther, uint32_t type, const std::vector<uint8_t>& in) {
    Exact e(in);
    EXPECT_TRUE(ConvertResourceData(fromOther, type, e.size(), e.data()));
    return e.bytes();
}

const char* const kTypes[] = {
    "7SAM", "BLFI", "DOCK", "FGET", "FMAP", "FPUT", "MACU", "WINU", "UMAC", "UWIN", "TIPS", "XBAR", "XBUT", "XCAT",
    "XCCH", "XCHK", "XCOM", "XDLC", "XDLN", "XDOK", "XDRE", "XDRP", "XDVE", "XEDT", "XIC#", "XICO", "XKEY", "XKLI",
    "XMBA", "XMBR", "XMBU", "XMNU", "XPRF", "XPRO", "XRAD", "XTH#", "XTHM", "XTXT", "char", "diac", "lowr", "lwra",
    "lwrn", "sort", "uppr", "upra", "uprn", "uset", "macu", "winu", "umac", "uwin", "xVER",
};

using mac::FourCharCode;

}  // namespace

TEST(ResourceConversion, ReversalPrimitives) {
    uint8_t l[4] = {1, 2, 3, 4};
    EXPECT_EQ(ReverseLongBytes(l), static_cast<void*>(l));
    EXPECT_EQ(std::vector<uint8_t>(l, l + 4), (std::vector<uint8_t>{4, 3, 2, 1}));

    uint8_t w[2] = {1, 2};
    ReverseWordBytes(w);
    EXPECT_EQ(w[0], 2);
    EXPECT_EQ(w[1], 1);

    uint8_t e[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    Reverse8Bytes(e);
    EXPECT_EQ(std::vector<uint8_t>(e, e + 8), (std::vector<uint8_t>{8, 7, 6, 5, 4, 3, 2, 1}));

    uint8_t a[16];
    for (int i = 0; i < 16; ++i) a[i] = uint8_t(i);
    ReverseWordArray(a, 0);
    ReverseLongArray(a, -3);
    Reverse8ByteArray(a, 0);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(a[i], i);
    ReverseWordArray(a, 2);
    EXPECT_EQ(std::vector<uint8_t>(a, a + 5), (std::vector<uint8_t>{1, 0, 3, 2, 4}));
    ReverseWordArray(a, 2);
    ReverseLongArray(a, 2);
    EXPECT_EQ(std::vector<uint8_t>(a, a + 9), (std::vector<uint8_t>{3, 2, 1, 0, 7, 6, 5, 4, 8}));
    ReverseLongArray(a, 2);
    Reverse8ByteArray(a, 2);
    EXPECT_EQ(a[0], 7);
    EXPECT_EQ(a[8], 15);
}

TEST(ResourceConversion, DoublesToExtendedAndBack) {
    const double in[2] = {1.0, -2.0};
    uint8_t ext[20];
    DoublesToExtended80(in, ext, 2);
    const uint8_t expected[20] = {0x3F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0x00, 0x80, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(ext, expected, 20));
    double out[2] = {0, 0};
    Extended80ToDoubles(ext, out, 2);
    EXPECT_EQ(out[0], 1.0);
    EXPECT_EQ(out[1], -2.0);
}

// There and back is the identity for every known type, whatever the data
// (counts larger than the data included), and no byte outside it is touched.
TEST(ResourceConversion, RoundTripIsIdentityForEveryType) {
    std::mt19937 random(20261215);
    const size_t sizes[] = {0, 1, 2, 3, 4, 5, 7, 12, 13, 44, 67, 200, 1001, 140000};
    for (const char* typeText : kTypes) {
        const uint32_t type = FourCharCode(typeText);
        for (size_t size : sizes) {
            for (int variant = 0; variant < 2; ++variant) {
                std::vector<uint8_t> data(size);
                for (auto& b : data) b = uint8_t(random());
                // Small counts wherever a count may sit, so records are walked
                // one by one as well as up to the end.
                if (variant == 1)
                    for (size_t i = 0; i + 1 < size; i += 2) {
                        data[i] = 0;
                        data[i + 1] = uint8_t(random() % 4);
                    }
                const std::vector<uint8_t> there = Converted(0, type, data);
                EXPECT_EQ(Converted(1, type, there), data) << typeText << " size " << size;
                const std::vector<uint8_t> back = Converted(0, type, Converted(1, type, data));
                EXPECT_EQ(back, data) << typeText << " size " << size;
            }
        }
    }
}

// Every type but 'DOCK' changes something, so the identity above is not that
// of a converter that does nothing.
TEST(ResourceConversion, EveryTypeButDockConvertsItsHead) {
    std::vector<uint8_t> data(300);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 37 + 11);
    // Kinds of the character tables: 1 (and 2 for the 'MACU' family).
    for (const char* typeText : kTypes) {
        std::vector<uint8_t> in = data;
        if (std::strcmp(typeText, "UMAC") == 0 || std::strcmp(typeText, "UWIN") == 0) in.resize(12);
        const std::vector<uint8_t> out = Converted(0, FourCharCode(typeText), in);
        if (std::strcmp(typeText, "DOCK") == 0)
            EXPECT_EQ(out, in);
        else
            EXPECT_NE(out, in) << typeText;
    }
}

TEST(ResourceConversion, UnknownTypeAnswersFalseAndLeavesData) {
    std::vector<uint8_t> data{1, 2, 3, 4, 5, 6};
    Exact e(data);
    EXPECT_FALSE(ConvertResourceData(0, FourCharCode("ABCD"), e.size(), e.data()));
    EXPECT_FALSE(ConvertResourceData(1, FourCharCode("STR#"), e.size(), e.data()));
    EXPECT_EQ(e.bytes(), data);
    EXPECT_TRUE(ConvertResourceData(0, FourCharCode("DOCK"), e.size(), e.data()));
    EXPECT_EQ(e.bytes(), data);
}

TEST(ResourceConversion, KeyListReversesOnlyCountAndCommands) {
    // count 2, then (command, key, flags) twice, then bytes past the count.
    std::vector<uint8_t> data(2 + 6 * 2 + 6);
    PutHost16(data, 0, 2);
    PutHost32(data, 2, 0x11223344);
    data[6] = 'a', data[7] = 1;
    PutHost32(data, 8, 0x55667788);
    data[12] = 'b', data[13] = 2;
    for (size_t i = 14; i < data.size(); ++i) data[i] = uint8_t(0xA0 + i);

    const std::vector<uint8_t> out = Converted(0, FourCharCode("XKEY"), data);
    std::vector<uint8_t> expected = data;
    std::swap(expected[0], expected[1]);
    for (size_t at : {size_t(2), size_t(8)}) {
        std::swap(expected[at], expected[at + 3]);
        std::swap(expected[at + 1], expected[at + 2]);
    }
    EXPECT_EQ(out, expected);
    // From the other order the count is read after its reversal.
    EXPECT_EQ(Converted(1, FourCharCode("XKEY"), expected), data);
}

TEST(ResourceConversion, CharacterTableSizes) {
    struct Case {
        const char* type;
        uint16_t kind;
        size_t converted;  // entries from offset 12 that are reversed
    };
    const Case cases[] = {{"MACU", 2, 65535}, {"WINU", 1, 255}, {"MACU", 0, 255}, {"UMAC", 2, 65535}, {"UWIN", 1, 0}};
    for (const Case& c : cases) {
        std::vector<uint8_t> data(12 + 2 * (c.converted + 1));
        for (size_t i = 12; i < data.size(); ++i) data[i] = uint8_t(i * 37 + 11);
        PutHost16(data, 8, c.kind);
        const std::vector<uint8_t> out = Converted(0, FourCharCode(c.type), data);
        size_t reversed = 0;
        for (size_t e = 0; e <= c.converted; ++e) reversed += Reversed16(data, out, 12 + 2 * e) ? 1 : 0;
        EXPECT_EQ(reversed, c.converted) << c.type << " kind " << c.kind;
        const size_t last = 12 + 2 * c.converted;
        EXPECT_EQ(out[last], data[last]);
        EXPECT_EQ(out[last + 1], data[last + 1]);
    }

    // 'macu' kind 1: 256 entries from 2, the 257th stays.
    std::vector<uint8_t> lower(2 + 2 * 257);
    for (size_t i = 2; i < lower.size(); ++i) lower[i] = uint8_t(i * 37 + 11);
    PutHost16(lower, 0, 1);
    std::vector<uint8_t> out = Converted(0, FourCharCode("macu"), lower);
    EXPECT_TRUE(Reversed16(lower, out, 2 + 2 * 255));
    EXPECT_EQ(out[2 + 2 * 256], lower[2 + 2 * 256]);

    // Kind 3: each record is a word and 4 kept bytes.
    std::vector<uint8_t> records(4 + 2 * 6);
    PutHost16(records, 0, 3);
    PutHost16(records, 2, 2);
    for (size_t i = 4; i < records.size(); ++i) records[i] = uint8_t(i * 37 + 11);
    out = Converted(0, FourCharCode("winu"), records);
    std::vector<uint8_t> expected = records;
    for (size_t at : {size_t(0), size_t(2), size_t(4), size_t(10)}) std::swap(expected[at], expected[at + 1]);
    EXPECT_EQ(out, expected);
}

TEST(ResourceConversion, ShortAndOverlongData) {
    // A 4-byte field that does not fit stays.
    for (const char* t : {"XDVE", "xVER"}) {
        std::vector<uint8_t> three{1, 2, 3};
        EXPECT_EQ(Converted(0, FourCharCode(t), three), three);
        EXPECT_EQ(Converted(0, FourCharCode(t), {1, 2, 3, 4}), (std::vector<uint8_t>{4, 3, 2, 1}));
    }
    // A count beyond the data converts the records that are there, and the
    // half record at the end only where its fields fit.
    std::vector<uint8_t> tips(2 + 4 * 2 + 3);
    for (size_t i = 0; i < tips.size(); ++i) tips[i] = uint8_t(i * 37 + 11);
    PutHost16(tips, 0, 100);
    std::vector<uint8_t> out = Converted(0, FourCharCode("TIPS"), tips);
    for (size_t at : {size_t(0), size_t(2), size_t(4), size_t(6), size_t(8), size_t(10)})
        EXPECT_TRUE(Reversed16(tips, out, at)) << at;
    EXPECT_EQ(out[12], tips[12]);
    // The whole data as words: an odd last byte stays.
    std::vector<uint8_t> odd{1, 2, 3, 4, 5};
    EXPECT_EQ(Converted(0, FourCharCode("sort"), odd), (std::vector<uint8_t>{2, 1, 4, 3, 5}));
    // No data at all.
    EXPECT_TRUE(ConvertResourceData(0, FourCharCode("XMNU"), 0, nullptr));
}
