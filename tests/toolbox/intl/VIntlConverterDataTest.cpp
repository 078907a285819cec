// Tests of the converters built from the compiled-in resource tables: the
// language families, known code points of every family, a round trip of every
// mapping, the search decoder and encoder at their limits, and the refusal of
// resources whose counts overrun them.
#include "toolbox/intl/VIntlConverterData.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "toolbox/intl/VCharsetTable.h"

namespace {

TEST(VIntlConverterData, ConverterIdForLanguage) {
    const struct {
        int32_t language, id;
    } cases[] = {{0x0409, 0},
                 {0x0C0C, 0},
                 {0x500A, 0},
                 {0x0411, 1},
                 {0x0C04, 2},
                 {0x1004, 2},
                 {0x0804, 3},
                 {0x0812, 4},
                 {0x4001, 5},
                 {0x040D, 6},
                 {0x0408, 7},
                 {0x0419, 8},
                 {0x0C1A, 8},
                 {0x081A, 9},
                 {0x0424, 10},
                 {0x0438, 11},
                 {0x0418, 13},
                 {0x041E, 14},
                 {0x042A, 15},
                 {0x041F, 16},
                 {0, -1},
                 {0x0400, -1},
                 {0x0809 | 0x10000, -1},
                 {0x0C1F, -1},
                 {-1, -1}};
    for (const auto& c : cases) EXPECT_EQ(ConverterIdForLanguage(c.language), c.id) << std::hex << c.language;
}

TEST(VIntlConverterData, EveryUsedIdHasCompleteResourceTables) {
    for (uint32_t id = 0; id < uint32_t(kIntlConverterCount); ++id) {
        VIntlConverterData converter(id);
        EXPECT_EQ(converter.IsComplete(), id != 12) << id;
        EXPECT_TRUE(converter.OwnsTables());
        EXPECT_FALSE(converter.HasFileTables());
        EXPECT_EQ(converter.GetDecodeFunction(), &DecodeTableSearch);
        EXPECT_EQ(converter.GetEncodeFunction(), &EncodeRangeSearch);
        const uint16_t kind = (id >= 1 && id <= 4) ? 2 : id == 12 ? 0 : 1;
        EXPECT_EQ(converter.GetKind(), kind) << id;
        // Resource tables mark no lead bytes, even in double-byte sets.
        const uint8_t lead = 0x82;
        EXPECT_FALSE(converter.IsLeadByte(&lead, true));
    }
}

// Decodes one character of the converter's Mac or Windows set; bytes are
// copied into a block of their exact size to catch over-reads.
std::vector<uint16_t> Decode(const VIntlConverterData& c, bool windows, const std::vector<uint8_t>& bytes,
                             size_t* consumed = nullptr) {
    std::unique_ptr<uint8_t[]> in(new uint8_t[bytes.size()]);
    std::memcpy(in.get(), bytes.data(), bytes.size());
    const uint8_t* src = in.get();
    uint16_t out[4];
    uint16_t* dst = out;
    c.GetDecodeFunction()(windows ? c.GetWinToUniTable() : c.GetMacToUniTable(), &src, src + bytes.size(), &dst);
    if (consumed != nullptr) *consumed = size_t(src - in.get());
    return std::vector<uint16_t>(out, dst);
}

std::vector<uint8_t> Encode(const VIntlConverterData& c, bool windows, uint16_t unit, size_t room = 4) {
    uint8_t out[4] = {};
    uint8_t* dst = out;
    const uint16_t* src = &unit;
    c.GetEncodeFunction()(windows ? c.GetUniToWinTable() : c.GetUniToMacTable(), &src, &dst, out + room, windows);
    return std::vector<uint8_t>(out, dst);
}

TEST(VIntlConverterData, KnownCodePoints) {
    const struct {
        uint32_t id;
        bool windows;
        std::vector<uint8_t> bytes;
        uint16_t unit;
    } cases[] = {
        {0, true, {0x80}, 0x20AC},        {0, false, {0xDB}, 0x20AC},       {0, false, {0x8E}, 0x00E9},
        {0, true, {0xE9}, 0x00E9},        {0, false, {0xF0}, 0xF8FF},       {1, true, {0x82, 0xA0}, 0x3042},
        {1, false, {0x82, 0xA0}, 0x3042}, {1, true, {0xB1}, 0xFF71},        {2, true, {0xA4, 0x40}, 0x4E00},
        {3, true, {0xD2, 0xBB}, 0x4E00},  {3, false, {0xD2, 0xBB}, 0x4E00}, {4, true, {0xB0, 0xA1}, 0xAC00},
        {5, true, {0xC7}, 0x0627},        {6, true, {0xE0}, 0x05D0},        {7, true, {0xC1}, 0x0391},
        {7, false, {0xB0}, 0x0391},       {8, true, {0xC0}, 0x0410},        {8, false, {0x80}, 0x0410},
        {9, true, {0x8A}, 0x0160},        {9, false, {0x80}, 0x00C4},       {11, false, {0xDE}, 0x00DE},
        {14, true, {0xA1}, 0x0E01},       {15, true, {0xC3}, 0x0102},       {16, true, {0xD0}, 0x011E},
        {16, false, {0xDA}, 0x011E},      {0, true, {0x41}, 0x0041},        {1, true, {0x41}, 0x0041},
    };
    for (const auto& c : cases) {
        VIntlConverterData converter(c.id);
        size_t consumed = 0;
        EXPECT_EQ(Decode(converter, c.windows, c.bytes, &consumed), std::vector<uint16_t>{c.unit})
            << c.id << " " << c.windows;
        EXPECT_EQ(consumed, c.bytes.size());
        EXPECT_EQ(Encode(converter, c.windows, c.unit), c.bytes) << c.id << " " << c.windows;
    }
}

// The published Mac Icelandic set, bytes 80 to FF: Mac Roman with Ý, Ð, ð,
// Þ, þ and ý at A0, DC, DD, DE, DF and E0.
constexpr uint16_t kMacIcelandic[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1,  // 80
    0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8,
    0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,  // 90
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC,
    0x00DD, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF,  // A0
    0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211,  // B0
    0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8,
    0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,  // C0
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153,
    0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA,  // D0
    0x00FF, 0x0178, 0x2044, 0x20AC, 0x00D0, 0x00F0, 0x00DE, 0x00FE,
    0x00FD, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,  // E0
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4,
    0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,  // F0
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

TEST(VIntlConverterData, MacIcelandicIsThePublishedSet) {
    VIntlConverterData converter(11);
    for (uint32_t byte = 0x80; byte <= 0xFF; ++byte) {
        const uint16_t unit = kMacIcelandic[byte - 0x80];
        EXPECT_EQ(Decode(converter, false, {uint8_t(byte)}), std::vector<uint16_t>{unit}) << std::hex << byte;
        EXPECT_EQ(Encode(converter, false, unit), std::vector<uint8_t>{uint8_t(byte)}) << std::hex << byte;
    }
    // The Mac Roman symbols the six letters replace have no byte here.
    for (uint16_t unit : {0x2020, 0x2021, 0x2039, 0x203A, 0xFB01, 0xFB02})
        EXPECT_TRUE(Encode(converter, false, unit).empty()) << std::hex << unit;
}

// Every two-way mapping of every set decodes and encodes back through the
// resource tables.
TEST(VIntlConverterData, EveryMappingRoundTrips) {
    for (uint32_t id = 0; id < uint32_t(kIntlConverterCount); ++id) {
        if (id == 12) continue;
        VIntlConverterData converter(id);
        for (bool windows : {false, true}) {
            const VCharsetTable& set = *BuiltInCharset(id, windows);
            int failures = 0;
            for (uint32_t i = 0; i < set.count && failures < 5; ++i) {
                const VCharsetMapping& m = set.mappings[i];
                std::vector<uint8_t> bytes;
                if (m.code > 0xFF) bytes.push_back(uint8_t(m.code >> 8));
                bytes.push_back(uint8_t(m.code));
                if (m.direction & kCharsetDecode) {
                    if (Decode(converter, windows, bytes) != std::vector<uint16_t>{m.unit}) ++failures;
                }
                if (m.direction & kCharsetEncode) {
                    if (Encode(converter, windows, m.unit) != bytes) ++failures;
                }
            }
            EXPECT_EQ(failures, 0) << set.name;
        }
    }
}

TEST(VIntlConverterData, SearchCodecsAtTheirLimits) {
    VIntlConverterData japanese(1);
    size_t consumed = 0;
    // A lead byte with no known trail is dropped alone; the next byte stays.
    EXPECT_TRUE(Decode(japanese, false, {0x85, 0x40}, &consumed).empty());
    EXPECT_EQ(consumed, 1u);
    // A lead byte at the end of the input is not completed from beyond it.
    EXPECT_TRUE(Decode(japanese, true, {0x82}, &consumed).empty());
    EXPECT_EQ(consumed, 1u);
    // Nothing to read.
    const uint8_t none = 0;
    const uint8_t* src = &none;
    uint16_t unit;
    uint16_t* dst = &unit;
    EXPECT_FALSE(DecodeTableSearch(japanese.GetWinToUniTable(), &src, src, &dst));
    // A unit with no counterpart writes nothing but is consumed.
    EXPECT_TRUE(Encode(japanese, true, 0x0E01).empty());
    // A double-byte character with room for one byte is not begun.
    const uint16_t a = 0x3042;
    const uint16_t* in = &a;
    uint8_t out[2];
    uint8_t* o = out;
    EXPECT_FALSE(EncodeRangeSearch(japanese.GetUniToWinTable(), &in, &o, out + 1, true));
    EXPECT_EQ(in, &a);
    EXPECT_EQ(o, out);
}

// Serves given bytes as resources, and no table file folder.
class FakeResources : public VIntlTableSource {
public:
    std::map<uint32_t, std::vector<uint8_t>> data;
    std::string GetTableFolder() const override { return std::string(); }
    Handle GetResource(uint32_t type, int16_t id) const override {
        const auto it = data.find(type);
        if (it == data.end()) {
            return BuiltInIntlTableSource().GetResource(type, id);
        }
        Handle h = 0;
        mac::PtrToHand(it->second.data(), &h, int32_t(it->second.size()));
        return h;
    }
    void ReleaseResource(Handle h) const override { mac::DisposeHandle(h); }
};

std::vector<uint8_t> Words(std::initializer_list<uint16_t> words) {
    std::vector<uint8_t> v(words.size() * 2);
    std::memcpy(v.data(), std::data(words), v.size());
    return v;
}

TEST(VIntlConverterData, ResourcesWhoseCountsOverrunThemAreRefused) {
    const struct {
        uint32_t type;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {kResTypeMacToUni, Words({1, 0x41})},                 // 256 entries promised
        {kResTypeMacToUni, Words({2, 3, 0x3042, 0x8282})},    // three keys, one present
        {kResTypeMacToUni, Words({0, 0})},                    // no bytes per character
        {kResTypeUniToMac, Words({1, 1, 0x80, 0x90, 0x41})},  // 17 entries, one present
        {kResTypeUniToMac, Words({1, 2, 0x80, 0x80, 0x41})},  // second range missing
        {kResTypeUniToWin, Words({1, 1, 0x90, 0x80, 0x41})},  // first after last
        {kResTypeWinToUni, {0x01}},                           // shorter than its count
    };
    const int32_t handles = mac::LiveHandleCount();
    const int32_t ptrs = mac::LivePtrCount();
    for (const auto& c : cases) {
        FakeResources source;
        source.data[c.type] = c.bytes;
        VIntlConverterData converter(0, source);
        EXPECT_FALSE(converter.IsComplete());
        const void* tables[] = {converter.GetMacToUniTable(), converter.GetUniToMacTable(),
                                converter.GetWinToUniTable(), converter.GetUniToWinTable()};
        const uint32_t types[] = {kResTypeMacToUni, kResTypeUniToMac, kResTypeWinToUni, kResTypeUniToWin};
        for (int i = 0; i < 4; ++i) EXPECT_EQ(tables[i] == nullptr, types[i] == c.type);
    }
    // A well-formed small table is taken.
    FakeResources source;
    source.data[kResTypeUniToMac] = Words({1, 1, 0x80, 0x81, 0x00C4, 0x00A5});
    {
        VIntlConverterData converter(0, source);
        EXPECT_TRUE(converter.IsComplete());
        EXPECT_EQ(Encode(converter, false, 0x81), std::vector<uint8_t>{0xA5});
        EXPECT_TRUE(Encode(converter, false, 0xE9).empty());
    }
    EXPECT_EQ(mac::LiveHandleCount(), handles);
    EXPECT_EQ(mac::LivePtrCount(), ptrs);
}

TEST(VIntlConverterData, MemoryFailureLeavesTablesOutWithoutLeaks) {
    const int32_t handles = mac::LiveHandleCount();
    const int32_t ptrs = mac::LivePtrCount();
    for (int32_t n = 1; n <= 10; ++n) {
        mac::ScopedAllocationFailure failure(n);
        VIntlConverterData converter(0);
        EXPECT_FALSE(converter.IsComplete()) << n;
    }
    EXPECT_EQ(mac::LiveHandleCount(), handles);
    EXPECT_EQ(mac::LivePtrCount(), ptrs);
}

}  // namespace
