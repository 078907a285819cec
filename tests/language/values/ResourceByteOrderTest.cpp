// Tests of the byte-order conversion of stored resources: the rule table, the
// fallbacks by code pattern, the layouts of their own and the failure flag.
// The conversion is the engine's; it runs here over the language's installed
// byte-swap templates, as it does in the program.
#include "engine/resources/ResourceByteOrder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "language/values/ByteSwapTemplates.h"
#include "platform/toolbox/ByteOrder.h"
#include "platform/toolbox/FourCharCode.h"

using Bytes = std::vector<uint8_t>;

namespace {

using mac::FourCharCode;

Bytes Sequence(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(i + 1);
    return b;
}

void Put16(Bytes& b, size_t at, uint16_t v) { mac::StoreBE16(b.data() + at, v); }

uint16_t Get16Le(const Bytes& b, size_t at) { return mac::LoadLE16(b.data() + at); }

bool ToNative(uint32_t type, Bytes& data) { return SwapResourceToNative(true, type, data); }
bool ToStored(uint32_t type, Bytes& data) { return SwapResourceToStored(true, type, data); }

class ResourceByteOrderTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(lang::InstallByteSwapTemplates(), 0); }
    void TearDown() override { SetPasswordScrambleKey(kDefaultPasswordScrambleKey); }
};

// Every type of the table and of the fallback patterns, with data of many
// sizes: converting to the stored order and back gives the bytes back.
const char* const kTypes[] = {
    "****", "STR ", "xmd@", "Q7Co", "xchr", "#GMO", "xfon", "Q7Q7", "offs", "tim!", "PICT", "MEPI", "cdQ7", "FIQ7",
    "TFQ7", "LEQ7", "ENQ7", "WLQ7", "MENQ", "BAQ7", "STQ7", "StyS", "SCD#", "TAB#", "FGps", "FGS#", "FGls", "FGpp",
    "FGlp", "FGdl", "FGb#", "FGa#", "PRQ7", "TPQ7", "LiHe", "Q7HE", "BAHE", "MEHE", "FON#", "NAM#", "PAQ7", "PIC#",
    "plpr", "PIWZ", "clut", "Styl", "Stlx", "CCQ7", "ccq7", "QTab", "Fixx", "fmt1", "lxyz", "mxyz", "xabc", "FOQ7",
};

}  // namespace

TEST_F(ResourceByteOrderTest, NoSwapNeededLeavesAnyDataAlone) {
    for (const char* type : {"offs", "zzzz", "CCQ7"}) {
        Bytes data = Sequence(12);
        gSwapFailed = 1;
        EXPECT_TRUE(SwapResourceToNative(false, FourCharCode(type), data));
        EXPECT_TRUE(SwapResourceToStored(false, FourCharCode(type), data));
        EXPECT_EQ(data, Sequence(12));
        EXPECT_EQ(gSwapFailed, 0);
    }
}

TEST_F(ResourceByteOrderTest, StoredThenNativeRestoresEveryRule) {
    std::mt19937 rng(11);
    for (const char* name : kTypes) {
        const uint32_t type = FourCharCode(name);
        for (size_t size : {0u, 1u, 4u, 8u, 9u, 10u, 14u, 38u, 48u, 100u, 380u, 1000u}) {
            Bytes original(size);
            for (auto& c : original) c = uint8_t(rng() % 4 == 0 ? 0 : rng());
            // The old form layout makes its first two bytes equal.
            if (type == FourCharCode("FOQ7") && size >= 2) original[1] = original[0];
            Bytes data = original;
            const bool known = ToStored(type, data);
            EXPECT_EQ(ToNative(type, data), known);
            EXPECT_EQ(data, original) << name << " size " << size;
        }
    }
}

TEST_F(ResourceByteOrderTest, UnitRules) {
    const struct {
        const char* type;
        size_t size;
        Bytes expected;
    } cases[] = {
        {"offs", 8, {4, 3, 2, 1, 8, 7, 6, 5}},
        {"offs", 6, {4, 3, 2, 1, 5, 6}},
        {"#GMO", 5, {2, 1, 4, 3, 5}},
        {"Q7Co", 6, {4, 3, 2, 1, 5, 6}},
        {"****", 4, {1, 2, 3, 4}},
        {"PICT", 12, {2, 1, 4, 3, 6, 5, 8, 7, 10, 9, 11, 12}},
        {"cdQ7", 14, {4, 3, 2, 1, 8, 7, 6, 5, 10, 9, 14, 13, 12, 11}},
        {"lxyz", 14, {2, 1, 4, 3, 6, 5, 8, 7, 10, 9, 12, 11, 14, 13}},
        {"mxyz", 8, {2, 1, 4, 3, 6, 5, 8, 7}},
        {"QTab", 6, {4, 3, 2, 1, 5, 6}},
        {"Fixx", 4, {1, 2, 3, 4}},
    };
    for (const auto& c : cases) {
        for (bool native : {true, false}) {
            Bytes data = Sequence(c.size);
            const uint32_t type = FourCharCode(c.type);
            EXPECT_TRUE(native ? ToNative(type, data) : ToStored(type, data)) << c.type;
            EXPECT_EQ(data, c.expected) << c.type << (native ? " to native" : " to stored");
        }
    }
}

TEST_F(ResourceByteOrderTest, LayoutShorterThanItsShapeSetsTheFlag) {
    for (const char* type : {"Q7Co", "PICT", "cdQ7", "plpr", "PIWZ", "QTzz"}) {
        Bytes data = {1, 2, 3};
        EXPECT_TRUE(ToNative(FourCharCode(type), data));
        EXPECT_EQ(gSwapFailed, 1) << type;
    }
    Bytes data = Sequence(16);
    EXPECT_TRUE(ToNative(FourCharCode("plpr"), data));
    EXPECT_EQ(gSwapFailed, 0);
}

TEST_F(ResourceByteOrderTest, TypesOutsideTheTable) {
    const struct {
        const char* type;
        size_t size;
        bool known;
        bool changed;
    } cases[] = {
        {"fxyz", 48, true, true},  {"fxyz", 47, false, false}, {"Fixy", 20, true, false}, {"Fxyz", 20, false, false},
        {"axyz", 8, false, false}, {"lxyz", 13, false, false}, {"xxyz", 9, false, false}, {"QTxx", 100, true, true},
    };
    for (const auto& c : cases) {
        Bytes data = Sequence(c.size);
        EXPECT_EQ(ToNative(FourCharCode(c.type), data), c.known) << c.type;
        EXPECT_EQ(data != Sequence(c.size), c.changed) << c.type;
        EXPECT_EQ(gSwapFailed, 0) << c.type;
    }
    // The "QT" record is 38 bytes whatever the resource's size.
    Bytes data = Sequence(100);
    const Bytes before = data;
    ToNative(FourCharCode("QTxx"), data);
    EXPECT_EQ(Bytes(data.begin() + 38, data.end()), Bytes(before.begin() + 38, before.end()));
}

TEST_F(ResourceByteOrderTest, MethodListConvertsWholeEntriesOnly) {
    Bytes data = Sequence(100);
    EXPECT_TRUE(ToNative(FourCharCode("TPQ7"), data));
    const Bytes before = Sequence(100);
    for (size_t entry : {0u, 44u}) {
        EXPECT_EQ(data[entry + 32], before[entry + 33]);
        EXPECT_EQ(data[entry + 33], before[entry + 32]);
        EXPECT_EQ(data[entry + 0], before[entry + 0]);
    }
    EXPECT_EQ(Bytes(data.begin() + 88, data.end()), Bytes(before.begin() + 88, before.end()));
    EXPECT_EQ(gSwapFailed, 0);
}

TEST_F(ResourceByteOrderTest, StructureRecordNeedsTenBytes) {
    Bytes nine = Sequence(9);
    EXPECT_TRUE(ToNative(FourCharCode("PRQ7"), nine));
    EXPECT_EQ(nine, Sequence(9));
    Bytes ten = Sequence(10);
    EXPECT_TRUE(ToNative(FourCharCode("PRQ7"), ten));
    EXPECT_EQ(ten, (Bytes{2, 1, 4, 3, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(gSwapFailed, 0);
}

TEST_F(ResourceByteOrderTest, TemplateRuleWithoutTemplatesFails) {
    InstallByteSwapTemplateInterface(nullptr);
    Bytes data = Sequence(40);
    EXPECT_TRUE(ToNative(FourCharCode("FIQ7"), data));
    EXPECT_EQ(gSwapFailed, 1);
    EXPECT_EQ(data, Sequence(40));
    Bytes unit = Sequence(8);
    EXPECT_TRUE(ToNative(FourCharCode("offs"), unit));
    EXPECT_EQ(gSwapFailed, 0);
}

TEST_F(ResourceByteOrderTest, ShellTypesGoToTheInstalledConverter) {
    Bytes data = Sequence(6);
    EXPECT_TRUE(ToNative(FourCharCode("SYNT"), data));
    EXPECT_EQ(gSwapFailed, 1);
    static int32_t seenDirection = -1;
    InstallShellResourceConverter([](int32_t direction, uint32_t type, std::span<uint8_t> d) {
        seenDirection = type == FourCharCode("SYNT") ? direction : -1;
        d[0] = 0xAA;
    });
    EXPECT_TRUE(ToStored(FourCharCode("SYNT"), data));
    EXPECT_EQ(gSwapFailed, 0);
    EXPECT_EQ(seenDirection, kToStoredOrder);
    EXPECT_EQ(data[0], 0xAA);
    InstallShellResourceConverter(nullptr);
}

TEST_F(ResourceByteOrderTest, ConvertEntryTakesTheDirection) {
    Bytes data = Sequence(4);
    EXPECT_TRUE(ConvertResourceByteOrder(FourCharCode("offs"), 128, data, kToMachineOrder));
    EXPECT_EQ(data, (Bytes{4, 3, 2, 1}));
    EXPECT_TRUE(ConvertResourceByteOrder(FourCharCode("offs"), 128, data, kToStoredOrder));
    EXPECT_EQ(data, Sequence(4));
    EXPECT_FALSE(ConvertResourceByteOrder(FourCharCode("zzzz"), 1, data, kToMachineOrder));
}

TEST_F(ResourceByteOrderTest, NameNumberTableNeedsAMatchingCount) {
    Bytes data(2 + 34, 0);
    Put16(data, 0, 1);
    Put16(data, 2 + 32, 0x0102);
    EXPECT_TRUE(ToNative(FourCharCode("PIC#"), data));
    EXPECT_EQ(Get16Le(data, 0), 1);
    EXPECT_EQ(Get16Le(data, 34), 0x0102);
    Bytes mismatch(2 + 35, 7);
    Put16(mismatch, 0, 1);
    Bytes expected = mismatch;
    std::swap(expected[0], expected[1]);
    EXPECT_TRUE(ToNative(FourCharCode("PIC#"), mismatch));
    EXPECT_EQ(mismatch, expected);
    EXPECT_EQ(gSwapFailed, 0);
}

TEST_F(ResourceByteOrderTest, OldFormLayoutStreamsAreLeftAlone) {
    for (std::string head : {"FORM", "MROF"}) {
        Bytes data(head.begin(), head.end());
        data.resize(20, 3);
        const Bytes before = data;
        EXPECT_TRUE(ToNative(FourCharCode("FOQ7"), data));
        EXPECT_EQ(data, before);
    }
    // Otherwise: one list holding a kind 2 object (34 bytes by template) and its end.
    Bytes data = {13, 0, 0, 1, 2, 0};
    Bytes object = Sequence(34);
    data.insert(data.end(), object.begin(), object.end());
    data.insert(data.end(), {7, 0});
    EXPECT_TRUE(ToNative(FourCharCode("FOQ7"), data));
    EXPECT_EQ(gSwapFailed, 0);
    EXPECT_EQ(data[1], 13);
    EXPECT_EQ(data[6], 2);
    EXPECT_EQ(data[7], 1);
    Bytes truncated(data.begin(), data.begin() + 20);
    EXPECT_TRUE(ToStored(FourCharCode("FOQ7"), truncated));
    EXPECT_EQ(gSwapFailed, 1);
}

TEST_F(ResourceByteOrderTest, NestedObjectListsAreBounded) {
    auto nested = [](int depth) {
        Bytes data = {13, 13, 0, 1};
        for (int i = 0; i < depth; ++i) data.insert(data.end(), {18, 0, 0, 1, 0, 2, 0, 3, 0, 4});
        for (int i = 0; i <= depth; ++i) data.insert(data.end(), {7, 0});
        return data;
    };
    Bytes shallow = nested(10);
    EXPECT_TRUE(ToNative(FourCharCode("FOQ7"), shallow));
    EXPECT_EQ(gSwapFailed, 0);
    EXPECT_EQ(shallow[6], 1);
    Bytes deep = nested(1000);
    EXPECT_TRUE(ToNative(FourCharCode("FOQ7"), deep));
    EXPECT_EQ(gSwapFailed, 1);
}

TEST_F(ResourceByteOrderTest, HelpResourceOfFourBytes) {
    Bytes data = Sequence(4);
    EXPECT_TRUE(ToNative(FourCharCode("Q7HE"), data));
    EXPECT_EQ(data, (Bytes{4, 3, 2, 1}));
    EXPECT_EQ(gSwapFailed, 0);
}

TEST_F(ResourceByteOrderTest, HelpResourceListVariant) {
    // 'H' as the first character of the leading code, one 20-byte entry.
    Bytes data = {'H', 'L', 'S', 'T', 0, 0, 0, 1, 0, 0, 0, 2, 0, 1};
    Bytes entry = Sequence(20);
    data.insert(data.end(), entry.begin(), entry.end());
    data.insert(data.end(), {0, 0, 0, 9});
    EXPECT_TRUE(ToNative(FourCharCode("Q7HE"), data));
    EXPECT_EQ(gSwapFailed, 0);
    EXPECT_EQ(data[3], 'H');
    EXPECT_EQ(data[14], 4);
    EXPECT_EQ(data[data.size() - 4], 9);
    EXPECT_TRUE(ToStored(FourCharCode("Q7HE"), data));
    EXPECT_EQ(data[0], 'H');
    EXPECT_EQ(gSwapFailed, 0);
}

TEST_F(ResourceByteOrderTest, ColorTableAndStyleSheets) {
    Bytes clut = {0, 0, 0, 1, 0, 0, 0, 1};
    for (int i = 0; i < 16; ++i) clut.push_back(uint8_t(i));
    EXPECT_TRUE(ToNative(FourCharCode("clut"), clut));
    EXPECT_EQ(gSwapFailed, 0);
    EXPECT_EQ(clut[8], 1);
    EXPECT_EQ(clut[23], 14);
    clut.resize(20);
    EXPECT_TRUE(ToStored(FourCharCode("clut"), clut));
    EXPECT_EQ(gSwapFailed, 1);

    // One 376-byte style sheet holding 5 records.
    Bytes styles(4 + 376, 0);
    Put16(styles, 0, 1);
    Put16(styles, 4 + 32, 0x0102);
    Put16(styles, 4 + 34, 5);
    EXPECT_TRUE(ToNative(FourCharCode("Styl"), styles));
    EXPECT_EQ(gSwapFailed, 0);
    EXPECT_EQ(Get16Le(styles, 4 + 32), 0x0102);
    EXPECT_EQ(Get16Le(styles, 4 + 34), 5);
}

TEST_F(ResourceByteOrderTest, PasswordsAreUnscrambledConvertedAndScrambledAgain) {
    const std::string key(kDefaultPasswordScrambleKey);
    auto scramble = [&](Bytes& b) {
        for (size_t i = 0; i < b.size(); ++i) b[i] ^= uint8_t(key[i % key.size()]);
    };
    // Marker, one user, one group of two members, in stored order.
    Bytes plain = {0xA0, 0xA0, 0, 1, 0, 1};
    Bytes user(112, 0);
    user[3] = 7;  // state
    plain.insert(plain.end(), user.begin(), user.end());
    Bytes group = {0, 2};
    group.resize(2 + 32, 0);
    group.insert(group.end(), {0, 2, 0, 0, 0, 1, 0, 2});
    plain.insert(plain.end(), group.begin(), group.end());
    Bytes data = plain;
    scramble(data);
    EXPECT_TRUE(ToNative(FourCharCode("PAQ7"), data));
    EXPECT_EQ(gSwapFailed, 0);
    scramble(data);
    EXPECT_EQ(data[6], 7);
    EXPECT_EQ(Get16Le(data, 2), 1);
    EXPECT_EQ(Get16Le(data, 6 + 112), 2);
    EXPECT_EQ(Get16Le(data, data.size() - 2), 2);

    // Bytes left after the groups: flagged, and the resource is still scrambled.
    Bytes longer = plain;
    longer.push_back(0);
    longer.push_back(0);
    scramble(longer);
    EXPECT_TRUE(ToNative(FourCharCode("PAQ7"), longer));
    EXPECT_EQ(gSwapFailed, 1);
    scramble(longer);
    EXPECT_EQ(longer[6], 7);

    // Fewer than 6 bytes: untouched, not even unscrambled.
    Bytes tiny = Sequence(5);
    EXPECT_TRUE(ToNative(FourCharCode("PAQ7"), tiny));
    EXPECT_EQ(tiny, Sequence(5));
}

TEST_F(ResourceByteOrderTest, PasswordScrambleKeyIsASetting) {
    EXPECT_EQ(PasswordScrambleKey(), kDefaultPasswordScrambleKey);
    EXPECT_EQ(kDefaultPasswordScrambleKey.size(), 10u);
    Bytes data = {0, 0, 0, 0, 0, 0};
    SetPasswordScrambleKey("K");
    // Unscrambled with "K": two counts of 0x4B4B, no records fit, bytes left.
    EXPECT_TRUE(ToNative(FourCharCode("PAQ7"), data));
    EXPECT_EQ(data, Bytes(6, 0));
    EXPECT_EQ(gSwapFailed, 1);
}
